/*
 * Locks several video outputs to one external pixel clock and a common reset. Outputs are
 * registered by group, and StartGenlock gathers the enabled ones that share a clock frequency. It
 * then stops them, moves them to the external clock, sends the reset and powers them up again, in
 * that order. The reset goes through the Tessaro FPGA when there is one, and otherwise through a
 * register pulse.
 */
#include "XDevGenlockKv5.h"

#include "CMString.h"
#include "OsServices.h"
#include "CMArrayTryAdd.h"
#include "VlnAssert.h"
#include "VlnStep.h"
#include "XDevCrtcRequester.h"
#include "XDevEncoder.h"
#include "XDevEncoderFpga.h"
#include "XDevFpga.h"
#include "XDevFpgaTessaro.h"
#include "XDevPixClock.h"
#include "XHwAccess.h"
#include "XServices.h"
#include "XServicesCore.h"
#include "XVideoOut.h"

XDevGenlockKv5::XDevGenlockKv5(XServices& services, XDevFpgaTessaro* tessaro)
    : m_roServices(services), m_poTessaro(tessaro)
{
}

XDevGenlockKv5::~XDevGenlockKv5() {}

LStatus XDevGenlockKv5::AddVideoOutInfo(unsigned int group, XVideoOut* output, XDevFpga* fpga)
{
    if (!VLN_ASSERT(output != nullptr) || !VLN_ASSERT(group < sc_uiGroupCount))
        return LStatus_INVALID_PARAM;
    if (!VLN_ASSERT(output->IsValid()))
        return LStatus_FAIL;
    CGroupMap& entries = m_aoGroups[group];
    // An output index may appear once per group; a second registration is refused instead of
    // replacing the first.
    if (!VLN_ASSERT(entries.PLookup(output->GetIndex()) == nullptr))
        return LStatus_FAIL;
    entries[output->GetIndex()] = SGenlockInfo{output, fpga};
    return LStatus_OK;
}

XVideoOut* XDevGenlockKv5::GetVideoOut(unsigned int outputIndex) const
{
    for (const CGroupMap& entries : m_aoGroups)
    {
        const CGroupMap::CMPair* pair = entries.PLookup(outputIndex);
        if (pair != nullptr)
            return pair->m_value.m_poVideoOut;
    }
    return nullptr;
}

// pixelClockKHz is both input and output. At zero, the first enabled output with a usable external
// clock sets it; after that every enabled output must match it exactly. With 148500 set, an output
// at 74250 fails the whole group. Each failure inside the loop empties the list, so the caller
// never sees a partial one.
LStatus XDevGenlockKv5::GetGenlockReadyIdx(unsigned int group, CInfoArray& ready, unsigned int& pixelClockKHz) const
{
    if (m_poTessaro != nullptr && !m_poTessaro->IsGenLockSupported())
        return LStatus_FAIL;
    if (!VLN_ASSERT(group < sc_uiGroupCount))
        return LStatus_FAIL;
    const CGroupMap& entries = m_aoGroups[group];
    for (const CGroupMap::CMPair* pair = entries.PGetFirstAssoc(); pair != nullptr; pair = entries.PGetNextAssoc(pair))
    {
        const SGenlockInfo& info = pair->m_value;
        XVideoOut* output = info.m_poVideoOut;
        if (output == nullptr || !output->IsEnabled())
            continue;
        tagLVideo_VidParam timing = {};
        if (!VLN_ASSERT(output->GetVideoParameters(timing) >= 0))
        {
            ready.RemoveAll();
            return LStatus_FAIL;
        }
        if (pixelClockKHz == 0)
        {
            XDevPixClock* external = output->GetPixelClockExt();
            // While no frequency is set, an output without an external clock cannot provide one
            // and is passed over.
            if (external == nullptr)
                continue;
            if (external->ValidateFreq(timing.uiPixelClockKHz) < 0)
            {
                ready.RemoveAll();
                return LStatus_FAIL;
            }
            if (!CMArray_TryAdd(ready, info))
            {
                ready.RemoveAll();
                return LStatus_OUT_OF_MEMORY;
            }
            pixelClockKHz = timing.uiPixelClockKHz;
        }
        else
        {
            if (timing.uiPixelClockKHz != pixelClockKHz)
            {
                ready.RemoveAll();
                return LStatus_FAIL;
            }
            if (!CMArray_TryAdd(ready, info))
            {
                ready.RemoveAll();
                return LStatus_OUT_OF_MEMORY;
            }
        }
    }
    return LStatus_OK;
}

// Returns the first encoder that has another one behind it, or null if none does. RestartOutputs
// relies on this to find the FPGA encoder.
XDevEncoder* XDevGenlockKv5::ChainHead(const XVideoOut& output)
{
    const XVideoOut::CEncoderArray& encoders = output.GetEncoders();
    for (int i = 0; i < encoders.GetCount(); ++i)
    {
        if (encoders[i] != nullptr && encoders[i]->GetNextEncoder() != nullptr)
            return encoders[i];
    }
    return nullptr;
}

// Lists what the later steps dereference without checking: the requester and own clock for
// stopping, the external clock for routing, and the chain head and FPGA for restarting.
bool XDevGenlockKv5::HasGenlockDevices(const SGenlockInfo& info)
{
    const XVideoOut* output = info.m_poVideoOut;
    return output != nullptr && output->GetCrtcRequester() != nullptr && output->GetPixelClock() != nullptr &&
           output->GetPixelClockExt() != nullptr && ChainHead(*output) != nullptr && info.m_poFpga != nullptr;
}

LStatus XDevGenlockKv5::StartGenlock()
{
    CInfoArray list;
    unsigned int commonClockKHz = 0;
    for (unsigned int group = 0; group < sc_uiGroupCount; ++group)
    {
        CInfoArray groupList;
        // The group works on a copy, so one that fails after picking a frequency does not impose
        // it on the groups that follow.
        unsigned int clockKHz = commonClockKHz;
        // A failing group is left out and the others go on. Once a group has set the common clock,
        // a later group with another frequency fails here.
        if (GetGenlockReadyIdx(group, groupList, clockKHz) < 0)
            continue;
        // Nothing is started yet: a refused growth only fails the start.
        for (int i = 0; i < groupList.GetCount(); ++i)
            if (!CMArray_TryAdd(list, groupList[i]))
                return LStatus_OUT_OF_MEMORY;
        if (commonClockKHz == 0)
            commonClockKHz = clockKHz;
    }
    // One output alone has nothing to lock to, so at least two are required.
    if (commonClockKHz == 0 || list.GetCount() < 2)
        return LStatus_FAIL;

    CMString names;
    for (int i = 0; i < list.GetCount(); ++i)
        names.AppendFormat("Out#%d ", static_cast<int>(list[i].m_poVideoOut->GetIndex()));
    OsServices::WriteMsg("Genlock with outputs (0-based): %s @ %d KHz\n", static_cast<const char*>(names),
                         static_cast<int>(commonClockKHz));

    // Every output is checked before the first one is stopped: a board that
    // lacks a device for one of them keeps all of them running.
    for (int i = 0; i < list.GetCount(); ++i)
    {
        if (!VLN_ASSERT(HasGenlockDevices(list[i])))
            return LStatus_FAIL;
    }

    // The order matters: clocks are changed only on stopped outputs, and the reset is sent once
    // all of them run from the external clock.
    LStatus status = StopOutputs(list);
    if (status < 0)
        return status;
    status = RouteOutputs(list, commonClockKHz);
    if (status < 0)
        return status;
    status = SendCommonReset(list, commonClockKHz);
    if (status < 0)
        return status;
    return RestartOutputs(list);
}

LStatus XDevGenlockKv5::StopOutputs(const CInfoArray& list)
{
    LStatus status = LStatus_OK;
    bool externalStopped = false;
    for (int i = 0; i < list.GetCount(); ++i)
    {
        XVideoOut& output = *list[i].m_poVideoOut;
        XDevCrtcRequester& requester = *output.GetCrtcRequester();
        // The output goes to standby first, then its clock is stopped at the start of a field.
        VLN_STEP(output.SetPowerState(LVideoOut_PowerState_STANDBY), status);
        XDevPixClock* current = output.GetCurrentPixelClock();
        if (current == output.GetPixelClock())
        {
            VLN_STEP(requester.WaitForFieldStart(sc_uiFieldStartTimeoutMs), status);
            VLN_STEP(current->Disable(), status);
        }
        else if (current == output.GetPixelClockExt())
        {
            // The outputs already on the external clock share it: it stops once.
            if (!externalStopped)
            {
                VLN_STEP(requester.WaitForFieldStart(sc_uiFieldStartTimeoutMs), status);
                VLN_STEP(current->Disable(), status);
                externalStopped = true;
            }
        }
        else
        {
            VLN_ASSERT(false);
        }
    }
    return status;
}

LStatus XDevGenlockKv5::RouteOutputs(const CInfoArray& list, unsigned int pixelClockKHz)
{
    LStatus status = LStatus_OK;
    // Earlier only the output that set the frequency had its external clock validated, so each one
    // is validated here before being set and routed.
    for (int i = 0; i < list.GetCount(); ++i)
    {
        XVideoOut& output = *list[i].m_poVideoOut;
        XDevPixClock& external = *output.GetPixelClockExt();
        VLN_STEP(external.ValidateFreq(pixelClockKHz), status);
        VLN_STEP(external.SetFreq(pixelClockKHz), status);
        VLN_STEP(external.RouteOnCrtc(1, output.GetCrtc()), status);
        VLN_STEP(output.SetCurrentPixelClock(&external), status);
    }
    return status;
}

LStatus XDevGenlockKv5::SendCommonReset(const CInfoArray& list, unsigned int pixelClockKHz)
{
    LStatus status = LStatus_OK;
    // With a Tessaro FPGA the reset uses slot 0, and each output's own pixel clock is then set to
    // the common frequency as well.
    if (m_poTessaro != nullptr)
    {
        VLN_STEP(m_poTessaro->SendVidRst(0), status);
        for (int i = 0; i < list.GetCount(); ++i)
            VLN_STEP(list[i].m_poVideoOut->GetPixelClock()->SetFreq(pixelClockKHz), status);
        return status;
    }

    XServicesCore* core = m_roServices.m_poServicesCore;
    if (!VLN_ASSERT(core != nullptr && core->m_poHwAccess != nullptr && core->m_poHwAccess->m_poRegAccess != nullptr &&
                    core->m_poOs != nullptr))
        return LStatus_FAIL;
    XRegAccess& regs = *core->m_poHwAccess->m_poRegAccess;
    unsigned int value = 0;
    VLN_STEP(regs.Read(sc_uiRegGenMiscCtl5, value), status);
    // Both bits are raised and later lowered together in a value read beforehand, so the other
    // bits of the register are written back as they were.
    value |= sc_uiMiscOut4 | sc_uiMiscOut6;
    VLN_STEP(regs.Write(sc_uiRegGenMiscCtl5, value), status);
    if (!VLN_ASSERT(core->m_poOs->SleepMilliSeconds(sc_uiResetPulseMs) != 0))
        return LStatus_FAIL;
    value &= ~(sc_uiMiscOut4 | sc_uiMiscOut6);
    VLN_STEP(regs.Write(sc_uiRegGenMiscCtl5, value), status);
    return status;
}

// The phase is adjusted before power comes on, and only for outputs whose FPGA is a Brisa output
// board.
LStatus XDevGenlockKv5::RestartOutputs(const CInfoArray& list)
{
    LStatus status = LStatus_OK;
    for (int i = 0; i < list.GetCount(); ++i)
    {
        const SGenlockInfo& info = list[i];
        XDevEncoder* head = ChainHead(*info.m_poVideoOut);
        if (info.m_poFpga->IsBrisaOut())
        {
            // The phase may need a few rounds after the clock change; the
            // output runs either way, so the result is not looked at.
            XDevEncoderFpgaBrisaOut* brisa = dynamic_cast<XDevEncoderFpgaBrisaOut*>(head);
            // A chain head of another type is asserted and skipped, and its output is still
            // powered on below.
            if (VLN_ASSERT(brisa != nullptr))
                brisa->AdjustPhase();
        }
        VLN_STEP(info.m_poVideoOut->SetPowerState(LVideoOut_PowerState_ON), status);
    }
    return status;
}

LStatus XDevGenlockKv5::SyncVideoOut(XVideoOut&)
{
    return LStatus_UNSUPPORTED;
}
