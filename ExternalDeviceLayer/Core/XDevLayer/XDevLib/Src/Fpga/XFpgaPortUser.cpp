/*
 * Keeps track of which enables one user holds on an FPGA port and its I/O management, and gives
 * free helpers for bridge buffer ids, buffer time stamps and interrupt handler teardown. Both
 * enable methods record a hold only after success, and Release gives back what was recorded. The
 * stamp helpers share one test for bridge stamps, so they all switch source together.
 */
#include "XFpgaPortUser.h"

#include "VlnAssert.h"
#include "XCounterMgr.h"
#include "XDevFpga.h"
#include "XDevFpgaBrg.h"
#include "XDevFpgaIoMngt.h"
#include "XFpgaPortKv5.h"
#include "XInterruptHandler.h"
#include "XInterruptMgr.h"
#include "XServices.h"

XFpgaPortUser::XFpgaPortUser(XFpgaPortKv5& port, XDevFpgaIoMngt& ioMngt)
    : m_roPort(port), m_roIoMngt(ioMngt), m_bPortHeld(0), m_bIoMngtHeld(0)
{
}

LStatus XFpgaPortUser::EnablePort()
{
    // One user adds at most one enable to the port, so the single Disable in Release balances it.
    if (m_bPortHeld)
        return LStatus_OK;
    const LStatus status = m_roPort.Enable(0);
    if (status >= 0)
        m_bPortHeld = 1;
    return status;
}

LStatus XFpgaPortUser::EnableIoMngt()
{
    if (m_bIoMngtHeld)
        return LStatus_OK;
    const LStatus status = m_roIoMngt.Enable();
    if (status >= 0)
        m_bIoMngtHeld = 1;
    return status;
}

LStatus XFpgaPortUser::Release()
{
    LStatus first = LStatus_OK;
    if (m_bPortHeld)
    {
        const LStatus status = m_roPort.Disable();
        // A failed Disable does not stop the second release. The first failure is the one
        // returned, and the hold is dropped either way.
        if (!VLN_ASSERT(status >= 0) && first >= 0)
            first = status;
        m_bPortHeld = 0;
    }
    if (m_bIoMngtHeld)
    {
        const LStatus status = m_roIoMngt.Disable();
        if (!VLN_ASSERT(status >= 0) && first >= 0)
            first = status;
        m_bIoMngtHeld = 0;
    }
    return first;
}

bool XFpgaReleaseMemBufIds(XDevFpgaBrg& brg, uint32_t& count, uint32_t& first)
{
    const uint32_t held = count;
    const uint32_t start = first;
    // Cleared before releasing, so a repeated call finds count 0 and returns true without
    // releasing twice.
    count = 0;
    first = 0;
    if (held == 0 || brg.ReleaseMemBufId(held, start))
        return true;
    const unsigned int tableId = brg.GetTableMemBufId();
    // The block release failed, so the ids go back singly, sparing the table's own id: start 4,
    // held 3 and table 5 release 4 and 6.
    for (uint32_t id = start; id < start + held; ++id)
        if (id != tableId)
            brg.ReleaseMemBufId(1, id);
    return false;
}

bool XFpgaHasBufferStamps(const XDevFpga& fpga, const XDevFpgaBrg& brg)
{
    return fpga.IsTimeConversionSupported() && brg.HasTable();
}

uint64_t XFpgaBufferTimeStamp(XServices& services, XDevFpga& fpga, XDevFpgaBrg& brg, unsigned int index)
{
    if (XFpgaHasBufferStamps(fpga, brg))
        return fpga.FpgaTime2ReferenceTime(brg.GetTimeStamp(index));
    uint64_t ticks = 0;
    if (services.m_poCounterMgr != nullptr)
        services.m_poCounterMgr->GetReferenceCnt(ticks);
    return ticks;
}

bool XFpgaIsNewBufferEvent(XDevFpga& fpga, XDevFpgaBrg& brg, unsigned int index, uint64_t& last)
{
    if (!XFpgaHasBufferStamps(fpga, brg))
        return true;
    const uint64_t stamp = brg.GetTimeStamp(index);
    // An unchanged stamp means this buffer was already reported.
    if (stamp == last)
        return false;
    last = stamp;
    return true;
}

void XFpgaTakeLastBufferStamp(const XDevFpga& fpga, const XDevFpgaBrg& brg, unsigned int index, uint64_t& last)
{
    last = XFpgaHasBufferStamps(fpga, brg) ? brg.GetTimeStamp(index) : 0;
}

bool XFpgaTakeDownHandler(XInterruptMgr* manager, XInterruptHandler* handler)
{
    if (handler == nullptr)
        return true;
    if (!VLN_ASSERT(manager != nullptr))
        return false;
    manager->DisableHandler(handler);
    return VLN_ASSERT(manager->RemoveHandler(handler) >= 0);
}
