// The monitor side of the video output: monitor information, the monitor and
// override EDIDs, DDC transfers, the refresh of the mode list and the default
// modes.
#include <cstring>

#include "OsServices.h"
#include "CMArrayTryAdd.h"
#include "VlnAssert.h"
#include "XDevEncoder.h"
#include "XI2c.h"
#include "XServices.h"
#include "XServicesCore.h"
#include "XVideoOut.h"

// Each row gives width, height, refresh rate in Hz and a timing family number, which
// AddDefaultMode casts to CVidParamTiming::EVidParamType. The rows are added to the mode list in
// this order, and a row that GetTiming cannot resolve stops the rows after it from being added.
const XVideoOut::SDefaultMode XVideoOut::g_oDefaultMode[13] = {
    {640, 480, 60, 1},   {800, 600, 60, 1},   {800, 600, 75, 1},   {1024, 768, 60, 1},  {1024, 768, 75, 1},
    {1280, 768, 60, 1},  {1280, 1024, 60, 1}, {1280, 1024, 75, 1}, {1360, 768, 60, 1},  {1440, 900, 60, 1},
    {1600, 1200, 60, 1}, {1680, 1050, 60, 1}, {1920, 1080, 60, 1},
};

namespace
{

// Byte 20 of an EDID's base block: the video input definition, bit 7 digital.
constexpr unsigned int sc_uiInputDefinition = 20;

// Works on the raw base block: 0x80 at byte 20 gives 1, 0x0E gives 0. UpdateInformation uses the
// answer to set or clear the DIGITAL flag.
int IsDigitalInput(const CEdid& edid)
{
    return (edid.GetBaseBlock()[sc_uiInputDefinition] & 0x80) != 0 ? 1 : 0;
}

} // namespace

LStatus XVideoOut::SetMonitorInfo(const tagLBoard_MonitorInfo& info)
{
    // The flags given here are the starting point of the next UpdateInformation. With the OVERRIDE
    // flag set, its mode flags are kept as passed in; without it they are recomputed from the
    // monitor EDID.
    m_oMonitorInfo = info;
    return LStatus_OK;
}

LStatus XVideoOut::SetEdidOverride(const unsigned char* data, unsigned int size)
{
    // Invalidation comes first and holds even when the buffer is refused, so the next
    // UpdateInformation reads the monitor again and rebuilds its flags.
    InvalidateInformation();
    return m_oOverrideEdid.SetEdidBuffer(data, size) ? LStatus_OK : LStatus_FAIL;
}

LStatus XVideoOut::DeleteEdidOverride()
{
    InvalidateInformation();
    m_oOverrideEdid.ClearEdidBuffer();
    return LStatus_OK;
}

LStatus XVideoOut::SetEdidPhysical(const unsigned char* data, unsigned int size)
{
    // Unlike the override setters, this leaves the read flag alone. If the flag is clear, the next
    // UpdateInformation replaces this buffer with the result of its own DDC read.
    return m_oMonitorEdid.SetEdidBuffer(data, size) ? LStatus_OK : LStatus_FAIL;
}

LStatus XVideoOut::ClearEdidPhysical()
{
    return m_oMonitorEdid.ClearEdidBuffer() ? LStatus_OK : LStatus_FAIL;
}

void XVideoOut::InvalidateInformation()
{
    // Only the two flags are cleared. The EDID buffers and the mode list keep their contents until
    // UpdateInformation runs again.
    m_bEdidRead.store(0);
    m_bInformationValid.store(0);
}

// Returns the first bus found in encoder order. An encoder whose interface has no bus is passed
// over, but a null encoder or one without a video interface ends the search with null.
XI2c* XVideoOut::GetDdcBus() const
{
    for (int i = 0; i < m_apoEncoders.GetCount(); ++i)
    {
        const XDevEncoder* encoder = m_apoEncoders[i];
        if (encoder == nullptr || encoder->GetVideoInterface() == nullptr)
            return nullptr;
        if (encoder->GetVideoInterface()->GetDdcBus() != nullptr)
            return encoder->GetVideoInterface()->GetDdcBus();
    }
    return nullptr;
}

LStatus XVideoOut::DdcReadData(unsigned int deviceAddress, unsigned int offset, unsigned int size, unsigned char* data)
{
    return DdcTransfer(deviceAddress, offset, size, data, nullptr);
}

LStatus XVideoOut::DdcWriteData(unsigned int deviceAddress, unsigned int offset, unsigned int size,
                                const unsigned char* data)
{
    return DdcTransfer(deviceAddress, offset, size, nullptr, data);
}

// Shared by the read and write paths, which pass null for the buffer they don't use. The range is
// moved in pieces of at most sc_uiDdcChunk bytes, each in its own bus session. A failed piece ends
// the attempt, and the next attempt starts again from the first byte.
LStatus XVideoOut::DdcTransfer(unsigned int deviceAddress, unsigned int offset, unsigned int size,
                               unsigned char* readData, const unsigned char* writeData)
{
    XI2c* bus = GetDdcBus();
    // Tested before the size, so even an empty transfer fails when there is no bus.
    if (bus == nullptr)
        return LStatus_FAIL;
    if (size == 0)
        return LStatus_OK;
    // The caller's buffer is indexed by register offset: every byte lands in
    // data[offset] to data[offset + size - 1].
    if (!VLN_ASSERT(readData != nullptr || writeData != nullptr) ||
        !VLN_ASSERT(uint64_t(offset) + size <= 0xFFFFFFFFull))
        return LStatus_INVALID_PARAM;
    // Cannot wrap, because the 64-bit check above has bounded the sum.
    const unsigned int end = offset + size;
    OsServices* os = (m_poServices != nullptr && m_poServices->m_poServicesCore != nullptr)
                         ? m_poServices->m_poServicesCore->m_poOs
                         : nullptr;

    LStatus status = LStatus_FAIL;
    for (unsigned int attempt = 0; attempt < sc_uiDdcAttempts; ++attempt)
    {
        status = LStatus_OK;
        for (unsigned int at = offset; at < end && status >= 0;)
        {
            // The last piece is shorter when the size is not a multiple of the chunk size.
            const unsigned int length = (end - at) < sc_uiDdcChunk ? (end - at) : sc_uiDdcChunk;
            unsigned char scratch[sc_uiDdcChunk] = {};
            if (writeData != nullptr)
                memcpy(scratch, writeData + at, length);
            unsigned int session = 0;
            if (bus->Open(session, bus->GetMaxFreqInHz(), sc_uiDdcTimeoutMs) == LStatus_OK)
            {
                status = writeData != nullptr ? bus->Write(session, deviceAddress, 1, at, scratch, length)
                                              : bus->Read(session, deviceAddress, 1, at, scratch, length);
                // Bytes reach the caller only after their piece has been read successfully. Pieces
                // already copied stay in the buffer if a later one fails, so its contents are
                // complete only when the whole call succeeds.
                if (status >= 0 && readData != nullptr)
                    memcpy(readData + at, scratch, length);
                bus->Close(session);
            }
            else
            {
                // A session that does not open moves no byte: the attempt failed.
                status = LStatus_FAIL;
            }
            // A failed yield ends the attempt: the transfer is not complete.
            if (os != nullptr && !VLN_ASSERT(os->SleepMilliSeconds(0)))
                status = LStatus_FAIL;
            // Advancing after a failure does no harm: the loop condition also tests the status, so
            // the next piece is not started.
            at += length;
        }
        // A non-negative status counts as success and is reported as plain LStatus_OK; the last
        // attempt's negative status is what a failed transfer returns.
        if (status >= 0)
            return LStatus_OK;
    }
    return status;
}

LStatus XVideoOut::MonitorReadEdid(unsigned int size, unsigned char* data)
{
    // With this flag set, UpdateInformation skips its own DDC read until the information is
    // invalidated. The bytes read here go to the caller's buffer, not into m_oMonitorEdid.
    m_bEdidRead.store(1);
    return DdcReadData(sc_uiEdidAddress, 0, size, data);
}

// Refreshes everything derived from the EDIDs, in dependent steps: choose the signal type, read
// the monitor EDID if it was not read yet, derive the flags, rebuild the EDID modes from the
// source in force, then take the maximum size from the resulting list. The information is marked
// valid only at the end, so an early failure leaves that mark unset if it was unset before.
LStatus XVideoOut::UpdateInformation(LVideo_SignalType type)
{
    if (type == static_cast<LVideo_SignalType>(0) || type == sc_eNoSignalType)
    {
        // Replaces the unspecified type in place, so the later steps and the maximum size queries
        // use the type found here.
        if (!GetFirstSignalType(type))
            return LStatus_FAIL;
    }
    if (!VLN_ASSERT(m_oModeMgr.HasEntry(type)))
        return LStatus_FAIL;
    m_oModeMgr.SetCurrentSignalType(type);

    // An absent monitor is not read again until the information is invalidated.
    if (!m_bEdidRead.load())
    {
        m_bEdidRead.store(1);
        unsigned char edid[sc_uiEdidReadSize] = {};
        if (DdcReadData(sc_uiEdidAddress, 0, sc_uiEdidReadSize, edid) >= 0)
        {
            // After a failed transfer the buffer is emptied instead, and a size of 0 is what the
            // code below takes as no monitor present.
            if (!VLN_ASSERT(m_oMonitorEdid.SetEdidBuffer(edid, sc_uiEdidReadSize)))
                return LStatus_FAIL;
        }
        else if (!VLN_ASSERT(m_oMonitorEdid.ClearEdidBuffer()))
        {
            return LStatus_FAIL;
        }
    }

    uint32_t flags = m_oMonitorInfo.uiFlags;
    // While an override is in force, the monitor's coming and going changes only MONITOR_PRESENT;
    // the two mode flags stay as they were set.
    const bool overrideInForce = (flags & LBoard_MonitorInfoFlag_OVERRIDE) != 0;
    const uint32_t modeFlags = LBoard_MonitorInfoFlag_EDID_MODES | LBoard_MonitorInfoFlag_MONITOR_MODES;
    if (m_oMonitorEdid.GetSize() != 0)
    {
        if (!overrideInForce)
            flags |= modeFlags;
        flags |= LBoard_MonitorInfoFlag_MONITOR_PRESENT;
    }
    else
    {
        if (!overrideInForce)
            flags &= ~modeFlags;
        flags &= ~uint32_t(LBoard_MonitorInfoFlag_MONITOR_PRESENT);
    }
    // The override wins over the monitor. With neither source there is nothing to judge by, and
    // the DIGITAL flag keeps its earlier value.
    const CEdid* digitalSource = overrideInForce                                  ? &m_oOverrideEdid
                                 : (flags & LBoard_MonitorInfoFlag_MONITOR_PRESENT) ? &m_oMonitorEdid
                                                                                    : nullptr;
    if (digitalSource != nullptr)
    {
        flags = IsDigitalInput(*digitalSource) ? (flags | LBoard_MonitorInfoFlag_DIGITAL)
                                               : (flags & ~uint32_t(LBoard_MonitorInfoFlag_DIGITAL));
    }
    m_oMonitorInfo.uiFlags = flags;

    if (!(flags & LBoard_MonitorInfoFlag_EDID_MODES))
    {
        m_oModeMgr.ClearEdidMode();
        m_oModeMgr.ClearWholeListCaches();
        m_oModeMgr.ResetValidatorList();
    }
    else if (overrideInForce)
    {
        m_oModeMgr.AddEdidModes(m_oOverrideEdid);
    }
    else if (flags & LBoard_MonitorInfoFlag_MONITOR_MODES)
    {
        m_oModeMgr.AddEdidModes(m_oMonitorEdid);
    }

    // Must follow the mode list changes above, since the limits are computed from that list.
    m_oMonitorInfo.uiMaxWidth = m_oModeMgr.GetMaxWidth(&type);
    m_oMonitorInfo.uiMaxHeight = m_oModeMgr.GetMaxHeight(&type);
    m_bInformationValid.store(1);
    return LStatus_OK;
}

// Returns 1 when the whole table was added. On a timing that cannot be found it returns 0 at once,
// and the modes added before it stay in the list.
int XVideoOut::AddDefaultMode()
{
    for (const SDefaultMode& row : g_oDefaultMode)
    {
        CLVidParamMode mode;
        if (!CVidParamTimingFunc::GetTiming(row.m_uiWidth, row.m_uiHeight, row.m_uiRateHz,
                                            static_cast<CVidParamTiming::EVidParamType>(row.m_uiFamily),
                                            mode.m_oTiming))
            return 0;
        mode.m_uiFlags |= CLVidParamMode::eFlagDefault;
        m_oModeMgr.AddMode(mode);
    }
    return 1;
}

LStatus XVideoOut::RegisterModeValidator(XVidParamModeValidator* validator)
{
    if (validator == nullptr)
        return LStatus_INVALID_PARAM;
    // Validators are compared by address, so registering the same object twice fails and leaves
    // the list unchanged.
    for (int i = 0; i < m_apoValidators.GetCount(); ++i)
        if (!VLN_ASSERT(m_apoValidators[i] != validator))
            return LStatus_FAIL;
    return CMArray_TryAdd(m_apoValidators, validator) ? LStatus_OK : LStatus_OUT_OF_MEMORY;
}
