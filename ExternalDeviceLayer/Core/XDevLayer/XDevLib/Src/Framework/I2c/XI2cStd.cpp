/*
 * Runs sub-addressed I2C reads and writes on top of start, stop and byte primitives that a derived
 * class supplies, and adds the open and close sequence for a hardware controller. A transfer needs
 * the session id given out by Open; it sends an optional segment, a start, the device address and
 * the sub-address, then moves the data and ends with a stop. XI2cStdHw ties that id to an open
 * count: the first Open brings the module up and the last Close shuts it down.
 */
#include "XI2cStd.h"

#include "VlnAssert.h"

XI2cStd::XI2cStd(OsServices& os, const CMString& name, unsigned int maxFrequencyHz)
    : XI2c(name, maxFrequencyHz), m_uiSessionId(0), m_poOsServices(&os)
{
}

unsigned int XI2cStd::GenerateI2cBusSessionId()
{
    // 0 means "no session": draw again.
    unsigned int id = OsServices::GetRandom();
    while (id == 0)
        id = OsServices::GetRandom();
    return id;
}

LStatus XI2cStd::I2CSendReadAddress(unsigned int address)
{
    // Addresses are in 8-bit form with the direction in bit 0: 0xA0 goes out as 0xA1 here and as
    // 0xA0 from I2CSendWriteAddress.
    return I2CSendByteWaitAck(static_cast<unsigned char>((address | 1) & 0xFF));
}

LStatus XI2cStd::I2CSendWriteAddress(unsigned int address)
{
    return I2CSendByteWaitAck(static_cast<unsigned char>(address & 0xFE));
}

LStatus XI2cStd::I2CSendOffset(unsigned int size, unsigned int value)
{
    // High byte first: size 2 and value 0x1234 send 0x12, then 0x34. Size 0 sends nothing, and the
    // transfers' limit of 4 keeps the shift within a 32-bit value.
    for (unsigned int i = size; i > 0; --i)
    {
        LStatus status = I2CSendByteWaitAck(static_cast<unsigned char>((value >> (8 * (i - 1))) & 0xFF));
        if (status < 0)
            return status;
    }
    return LStatus_OK;
}

// The result of the stop is dropped so that the caller sees the error that ended the transfer.
LStatus XI2cStd::EndFailed(LStatus status)
{
    if (status != LStatus_INVALID_PARAM)
        I2cStop();
    return status;
}

// No stop follows the segment byte: the start that the transfer issues next is then a repeated
// one, and the bus is not released in between.
LStatus XI2cStd::SendSegment(const SSegment& segment)
{
    LStatus status = I2cStart();
    if (status < 0)
        return status;
    status = I2CSendWriteAddress(segment.m_uiAddress);
    if (status < 0)
        return status;
    return I2CSendByteWaitAck(static_cast<unsigned char>(segment.m_uiSegment & 0xFF));
}

LStatus XI2cStd::Write(unsigned int session, unsigned int deviceAddress, unsigned int subAddressSize,
                       unsigned int subAddress, unsigned char const* data, unsigned int count)
{
    return WriteTransfer(session, nullptr, deviceAddress, subAddressSize, subAddress, data, count);
}

LStatus XI2cStd::Read(unsigned int session, unsigned int deviceAddress, unsigned int subAddressSize,
                      unsigned int subAddress, unsigned char* data, unsigned int count)
{
    return ReadTransfer(session, nullptr, deviceAddress, subAddressSize, subAddress, data, count);
}

LStatus XI2cStd::WriteTransfer(unsigned int session, const SSegment* segment, unsigned int deviceAddress,
                               unsigned int subAddressSize, unsigned int subAddress, unsigned char const* data,
                               unsigned int count)
{
    if (!VLN_ASSERT(m_iOpenCount != 0))
    {
        I2cStop();
        return LStatus_FAIL;
    }
    // A stale or foreign id is turned away before any bus activity, so it can't disturb the real
    // holder's transfer.
    if (session != m_uiSessionId)
        return LStatus_INVALID_PARAM;
    if (!VLN_ASSERT(session != 0) || !VLN_ASSERT(subAddressSize <= 4) || !VLN_ASSERT(deviceAddress <= 0xFF))
        return LStatus_INVALID_PARAM;

    LStatus status = segment != nullptr ? SendSegment(*segment) : LStatus_OK;
    if (status < 0)
        return EndFailed(status);
    status = I2cStart();
    if (status < 0)
        return EndFailed(status);
    status = I2CSendWriteAddress(deviceAddress);
    if (status < 0)
        return EndFailed(status);
    status = I2CSendOffset(subAddressSize, subAddress);
    if (status < 0)
        return EndFailed(status);
    // A count of 0 is allowed: only the addresses go out and data is not read.
    for (unsigned int i = 0; i < count; ++i)
    {
        status = I2CSendByteWaitAck(data[i]);
        if (status < 0)
            return EndFailed(status);
    }
    I2cStop();
    return LStatus_OK;
}

LStatus XI2cStd::ReadTransfer(unsigned int session, const SSegment* segment, unsigned int deviceAddress,
                              unsigned int subAddressSize, unsigned int subAddress, unsigned char* data,
                              unsigned int count)
{
    if (m_iOpenCount == 0)
    {
        I2cStop();
        return LStatus_FAIL;
    }
    if (session != m_uiSessionId)
        return LStatus_INVALID_PARAM;
    if (!VLN_ASSERT(session != 0) || !VLN_ASSERT(data != nullptr) || !VLN_ASSERT(subAddressSize <= 4) ||
        !VLN_ASSERT(count != 0) || !VLN_ASSERT(deviceAddress <= 0xFF))
        return LStatus_INVALID_PARAM;

    LStatus status = segment != nullptr ? SendSegment(*segment) : LStatus_OK;
    if (status < 0)
        return EndFailed(status);
    status = I2cStart();
    if (status < 0)
        return EndFailed(status);
    // The sub-address has to be written, so the device is first addressed for writing and then,
    // after a repeated start, for reading. Without a sub-address the first start leads straight to
    // the read address.
    if (subAddressSize != 0)
    {
        status = I2CSendWriteAddress(deviceAddress);
        if (status < 0)
            return EndFailed(status);
        status = I2CSendOffset(subAddressSize, subAddress);
        if (status < 0)
            return EndFailed(status);
        status = I2cStart();
        if (status < 0)
            return EndFailed(status);
    }
    status = I2CSendReadAddress(deviceAddress);
    if (status < 0)
        return EndFailed(status);
    for (unsigned int i = 0; i < count; ++i)
    {
        // The nack on the last byte tells the device to let go of SDA so the stop can be formed; a
        // count of 3 gives ack, ack, nack.
        status = i + 1 < count ? I2CGetByteSendAck(&data[i]) : I2CGetByteSendNack(&data[i]);
        if (status < 0)
            return EndFailed(status);
    }
    I2cStop();
    return LStatus_OK;
}

// ---------------------------------------------------------------------------

XI2cStdHw::XI2cStdHw(OsServices& os, XHwAccess& hwAccess, XIoPin& scl, XIoPin& sda, const CMString& name,
                     unsigned int maxFrequencyHz)
    : XI2cStd(os, name, maxFrequencyHz), m_poOsServicesHw(os), m_poHwAccess(hwAccess), m_poSclIoPin(scl),
      m_poSdaIoPin(sda), m_bStartPending(0), m_bInTransaction(0), m_uiSdaPinSessionId(0), m_uiSclPinSessionId(0)
{
}

LStatus XI2cStdHw::Open(unsigned int& session, unsigned int frequencyHz, unsigned int timeoutMs)
{
    unsigned int sclSession = 0;
    if (!VLN_ASSERT(m_poSclIoPin.AcquireIOPin(sclSession, timeoutMs) != 0))
        return LStatus_FAIL;
    m_uiSclPinSessionId = sclSession;
    unsigned int sdaSession = 0;
    if (!VLN_ASSERT(m_poSdaIoPin.AcquireIOPin(sdaSession, timeoutMs) != 0))
    {
        // SCL was taken first and must be given back, or it would stay held for an Open that
        // failed.
        m_poSclIoPin.ReleaseIOPin(sclSession);
        return LStatus_FAIL;
    }
    m_uiSdaPinSessionId = sdaSession;
    // Only the first Open sets the speed; a nested one gets the same id and its frequencyHz is
    // ignored.
    if (m_iOpenCount == 0)
    {
        m_uiSessionId = GenerateI2cBusSessionId();
        LStatus status = EnableMasterI2c();
        if (!VLN_ASSERT(status >= 0))
        {
            m_uiSessionId = 0;
            m_uiSdaPinSessionId = 0;
            m_uiSclPinSessionId = 0;
            m_poSdaIoPin.ReleaseIOPin(sdaSession);
            m_poSclIoPin.ReleaseIOPin(sclSession);
            return status;
        }
        I2CFrequencyInit(frequencyHz);
    }
    session = m_uiSessionId;
    ++m_iOpenCount;
    return LStatus_OK;
}

LStatus XI2cStdHw::Close(unsigned int session)
{
    if (session != m_uiSessionId || m_uiSessionId == 0)
        return LStatus_FAIL;
    // Copied first because the last Close clears the members before the pins are released.
    const unsigned int sdaSession = m_uiSdaPinSessionId;
    const unsigned int sclSession = m_uiSclPinSessionId;
    LStatus status = LStatus_OK;
    if (m_iOpenCount == 1)
    {
        // The module goes down while the pins are still held; a failure here doesn't stop the rest
        // of the close.
        status = DisableMasterI2c();
        m_uiSessionId = 0;
        m_uiSdaPinSessionId = 0;
        m_uiSclPinSessionId = 0;
    }
    --m_iOpenCount;
    if (!VLN_ASSERT(m_poSdaIoPin.ReleaseIOPin(sdaSession) != 0))
        status = LStatus_FAIL;
    if (!VLN_ASSERT(m_poSclIoPin.ReleaseIOPin(sclSession) != 0))
        status = LStatus_FAIL;
    return status;
}

LStatus XI2cStdHw::EnableMasterI2c()
{
    LStatus status = MaskMiscInterrupt();
    if (!VLN_ASSERT(status >= 0))
        return status;
    status = MaskI2cInterrupt();
    if (!VLN_ASSERT(status >= 0))
        return status;
    status = RestartI2cModule();
    if (!VLN_ASSERT(status >= 0))
        return status;
    status = UnMaskMiscInterrupt();
    if (!VLN_ASSERT(status >= 0))
        return status;
    return LStatus_OK;
}

LStatus XI2cStdHw::DisableMasterI2c()
{
    LStatus status = MaskMiscInterrupt();
    if (!VLN_ASSERT(status >= 0))
        return status;
    status = DisableI2cModule();
    if (!VLN_ASSERT(status >= 0))
        return status;
    return LStatus_OK;
}

LStatus XI2cStdHw::RestartI2cModule()
{
    // Going through disable first gives the module a fresh start even if it was already running.
    LStatus status = DisableI2cModule();
    if (!VLN_ASSERT(status >= 0))
        return status;
    OsServices::WaitMicroSeconds(1);
    status = EnableI2cModule();
    if (!VLN_ASSERT(status >= 0))
        return status;
    return LStatus_OK;
}
