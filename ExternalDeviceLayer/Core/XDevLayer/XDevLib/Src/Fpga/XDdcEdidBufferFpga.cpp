/*
 * Keeps one EDID in two places: a persistent copy in flash and the live copy in an FPGA buffer.
 * DDC Read and Write need an open session and reach only the flash, while GetEdidOverride and
 * SetEdidOverride reach only the FPGA buffer through its offset, data and control registers.
 * LoadEdid links the two by copying flash to buffer, so data written over DDC is not served until
 * the next load. SetEdidOverride also cycles the hot-plug line around the update.
 */
#include "XDdcEdidBufferFpga.h"

#include "OsServices.h"
#include "VlnAssert.h"
#include "XDevEeprom.h"
#include "XServicesCore.h"

namespace
{
// The buffer offset is written in one 2-byte transfer, low byte first.
constexpr unsigned int sc_uiOffsetSize = 2;
} // namespace

// The register addresses derive from registerBase alone; bufferIndex picks the buffer through bits
// of the control register. The services and flash objects are kept by pointer and must outlive
// this one.
XDdcEdidBufferFpga::XDdcEdidBufferFpga(XServicesCore& services, const CMString& name, XI2c& bus,
                                       unsigned int i2cAddress, unsigned int registerBase, unsigned int bufferIndex,
                                       XDevEeprom& flash, unsigned int flashOffset, unsigned int edidSize)
    : XDdcEdid(name, sc_uiMaxFrequencyHz), m_poServicesCore(&services), m_poOs(services.m_poOs),
      m_uiOffsetReg(registerBase + sc_uiRegOffset), m_uiDataReg(registerBase + sc_uiRegData),
      m_uiControlReg(registerBase + sc_uiRegControl), m_uiBufferIndex(bufferIndex),
      m_oI2cDev(bus, i2cAddress, sc_uiRegNumberSize), m_poFlash(&flash), m_uiFlashOffset(flashOffset),
      m_uiEdidSize(edidSize),
      m_oSession(services.m_poOs, "XDdcEdidBufferFpga:", XI2cOwnerSession::eFreeBusFirst, &m_iOpenCount)
{
    // LoadEdid reads the EDID into a stack array of sc_uiMaxEdidSize bytes, so a larger size must
    // not get past this point.
    if (!VLN_ASSERT(edidSize <= sc_uiMaxEdidSize))
    {
        // Nothing of the flash or the buffer is reachable through an invalid object.
        m_uiEdidSize = 0;
        m_bIsValid = 0;
        return;
    }
    if (!VLN_ASSERT(m_oSession.IsValid()))
        m_bIsValid = 0;
}

XDdcEdidBufferFpga::~XDdcEdidBufferFpga() {}

// ---------------------------------------------------------------------------
// DDC session

LStatus XDdcEdidBufferFpga::Open(unsigned int& session, unsigned int, unsigned int timeoutMs)
{
    // An object invalid by its EDID size has no session either.
    if (!m_bIsValid)
        return LStatus_FAIL;
    return m_oSession.Open(session, timeoutMs);
}

LStatus XDdcEdidBufferFpga::Close(unsigned int session)
{
    if (!m_bIsValid)
        return LStatus_FAIL;
    return m_oSession.Close(session);
}

// The sum is made in 64 bits so that a large offset cannot wrap round and pass: 0xFFFFFFFF plus 1
// stays above the limit. With a 256-byte EDID, offset 128 and length 128 is accepted, but offset
// 129 with the same length is not.
int XDdcEdidBufferFpga::IsInsideEdid(unsigned int offset, unsigned int length) const
{
    return static_cast<uint64_t>(offset) + length <= m_uiEdidSize ? 1 : 0;
}

// ---------------------------------------------------------------------------
// DDC access to the persistent EDID

LStatus XDdcEdidBufferFpga::CheckDdcAccess(unsigned int deviceAddress, unsigned int subAddress, const void* data,
                                           unsigned int count)
{
    // Another device address is refused without an assertion, unlike the argument checks below.
    if (deviceAddress != sc_uiDdcAddress)
        return LStatus_UNSUPPORTED;
    if (!VLN_ASSERT(m_oSession.GetOpenCount() > 0) || !VLN_ASSERT(data != nullptr) || !VLN_ASSERT(count != 0))
        return LStatus_INVALID_PARAM;
    // The rest of the flash (the other buffer's copy, anything below) stays out of reach.
    if (!VLN_ASSERT(IsInsideEdid(subAddress, count)))
        return LStatus_INVALID_PARAM;
    return LStatus_OK;
}

LStatus XDdcEdidBufferFpga::Write(unsigned int, unsigned int deviceAddress, unsigned int, unsigned int subAddress,
                                  unsigned char const* data, unsigned int count)
{
    const LStatus status = CheckDdcAccess(deviceAddress, subAddress, data, count);
    if (status != LStatus_OK)
        return status;
    // subAddress counts from the start of this EDID: with a flash offset of 65024, subaddress 16
    // lands at 65040. The served buffer is not changed.
    return m_poFlash->Write(m_uiFlashOffset + subAddress, data, count, 1);
}

LStatus XDdcEdidBufferFpga::Read(unsigned int, unsigned int deviceAddress, unsigned int, unsigned int subAddress,
                                 unsigned char* data, unsigned int count)
{
    const LStatus status = CheckDdcAccess(deviceAddress, subAddress, data, count);
    if (status != LStatus_OK)
        return status;
    return m_poFlash->Read(m_uiFlashOffset + subAddress, data, count);
}

// ---------------------------------------------------------------------------
// The served buffer

LStatus XDdcEdidBufferFpga::GetEdidOverrideSize(unsigned int& size)
{
    // Reports the configured size, not the length of the last override; it is 0 for an object
    // rejected because of its size.
    size = m_uiEdidSize;
    return LStatus_OK;
}

LStatus XDdcEdidBufferFpga::GetEdidOverride(unsigned int length, unsigned char* data)
{
    if (!VLN_ASSERT(length == 0 || data != nullptr) || !VLN_ASSERT(IsInsideEdid(0, length)))
        return LStatus_INVALID_PARAM;

    XI2cDevAuto session(m_oI2cDev);
    if (!session.IsOpened())
        return LStatus_FAIL;
    // Reading uses control bit index + 3, so buffer 0 writes 0x08 and buffer 1 writes 0x10.
    // SetEdidOverride uses bit index + 1 instead, giving 0x02 and 0x04.
    if (!VLN_ASSERT(LSUCCESS(session.Write(m_uiControlReg, static_cast<unsigned char>(1u << (m_uiBufferIndex + 3))))))
        return LStatus_FAIL;
    // The offset is written before each byte, so the transfer does not depend on the FPGA
    // advancing it.
    for (unsigned int i = 0; i < length; ++i)
    {
        if (!VLN_ASSERT(LSUCCESS(session.WriteValue(m_uiOffsetReg, i, sc_uiOffsetSize))) ||
            !VLN_ASSERT(LSUCCESS(session.Read(m_uiDataReg, data[i]))))
            return LStatus_FAIL;
    }
    if (!VLN_ASSERT(LSUCCESS(session.Write(m_uiControlReg, 0))))
        return LStatus_FAIL;
    return LStatus_OK;
}

// A failure is asserted but not returned, so the hot-plug line cannot change the result of an EDID
// update.
void XDdcEdidBufferFpga::DriveHotPlug(XIoPin::EPinState state)
{
    const LStatus status = SetHpdOut(state);
    // No line attached is an ordinary configuration.
    if (status != LStatus_UNSUPPORTED)
        VLN_ASSERT(LSUCCESS(status));
}

LStatus XDdcEdidBufferFpga::SetEdidOverride(unsigned int length, const unsigned char* data)
{
    if (!VLN_ASSERT(length == 0 || data != nullptr) || !VLN_ASSERT(IsInsideEdid(0, length)))
        return LStatus_INVALID_PARAM;

    // Hot-plug goes low before the first byte changes, which tells the source to drop the old
    // EDID; the rising edge at the end makes it read the new one.
    DriveHotPlug(XIoPin::eStateLow);
    LStatus status = LStatus_OK;
    {
        // The scope closes the bus session before the hot-plug wait, so the bus is not held while
        // sleeping.
        XI2cDevAuto session(m_oI2cDev);
        if (!session.IsOpened())
            status = LStatus_FAIL;
        else if (!VLN_ASSERT(
                     LSUCCESS(session.Write(m_uiControlReg, static_cast<unsigned char>(1u << (m_uiBufferIndex + 1))))))
            status = LStatus_FAIL;
        // Errors are collected in status rather than returned, because every path from here must
        // reach the line that raises hot-plug.
        for (unsigned int i = 0; LSUCCESS(status) && i < length; ++i)
        {
            if (!VLN_ASSERT(LSUCCESS(session.WriteValue(m_uiOffsetReg, i, sc_uiOffsetSize))) ||
                !VLN_ASSERT(LSUCCESS(session.Write(m_uiDataReg, data[i]))))
                status = LStatus_FAIL;
        }
        if (LSUCCESS(status) && !VLN_ASSERT(LSUCCESS(session.Write(m_uiControlReg, 0))))
            status = LStatus_FAIL;
    }
    // The source must never be left without hot-plug: a failed write raises
    // the line at once.
    if (LSUCCESS(status))
        m_poOs->SleepMilliSeconds(sc_uiHotPlugLowMs);
    DriveHotPlug(XIoPin::eStateHigh);
    return status;
}

// Deleting an override means serving the flash copy again; the flash itself is not erased.
LStatus XDdcEdidBufferFpga::DeleteEdidOverride()
{
    return LoadEdid();
}

LStatus XDdcEdidBufferFpga::LoadEdid()
{
    unsigned char edid[sc_uiMaxEdidSize];
    // The whole EDID is read before anything is changed, so a flash failure leaves the served
    // buffer and the hot-plug line as they were.
    if (!VLN_ASSERT(LSUCCESS(m_poFlash->Read(m_uiFlashOffset, edid, m_uiEdidSize))))
        return LStatus_FAIL;
    if (!VLN_ASSERT(LSUCCESS(SetEdidOverride(m_uiEdidSize, edid))))
        return LStatus_FAIL;
    return LStatus_OK;
}
