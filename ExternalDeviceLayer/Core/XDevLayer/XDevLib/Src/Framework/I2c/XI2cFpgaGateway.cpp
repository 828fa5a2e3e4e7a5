/*
 * Drives a second I2C bus through FPGA registers that are themselves reached over an upstream I2C
 * bus. Open takes an upstream session and, on the first open, enables the gateway; transfers then
 * become start, write, read and stop commands, each issued through the data and command registers
 * and followed by polling for idle. The stored upstream session id is shared state: register
 * access uses it, and callers receive it as their own session. Close undoes one open and disables
 * the gateway on the last.
 */
#include "XI2cFpgaGateway.h"

#include "VlnAssert.h"

XI2cFpgaGateway::XI2cFpgaGateway(OsServices& os, XI2c& upstream, unsigned int fpgaAddress, unsigned int registerBase,
                                 const CMString& name, unsigned int maxFrequencyHz, unsigned char port)
    : XI2c(name, maxFrequencyHz), m_poOsServicesGtw(os), m_poUpstreamDev(new XI2cDev(upstream, fpgaAddress, 2)),
      m_uiRegisterBase(registerBase), m_uiUpstreamSessionId(0), m_ucPort(port)
{
}

XI2cFpgaGateway::~XI2cFpgaGateway()
{
    // The constructor allocated this wrapper, so it is released here; the upstream bus itself was
    // passed in by reference.
    delete m_poUpstreamDev;
}

// Register access needs m_uiUpstreamSessionId to be set already. The literal 2 is the sub-address
// size in bytes, matching the one given to the upstream device in the constructor.
LStatus XI2cFpgaGateway::WriteReg(unsigned int offset, unsigned char value)
{
    return m_poUpstreamDev->m_poI2c->Write(m_uiUpstreamSessionId, m_poUpstreamDev->m_uiDeviceAddress, 2,
                                           m_uiRegisterBase + offset, &value, 1);
}

LStatus XI2cFpgaGateway::ReadReg(unsigned int offset, unsigned char& value)
{
    return m_poUpstreamDev->m_poI2c->Read(m_uiUpstreamSessionId, m_poUpstreamDev->m_uiDeviceAddress, 2,
                                          m_uiRegisterBase + offset, &value, 1);
}

int XI2cFpgaGateway::WaitForIdle()
{
    // The bound is a number of polls, not a time. A failed status read counts as busy and is
    // retried, so a passing upstream error does not end the wait.
    for (int i = 0; i < 100; ++i)
    {
        unsigned char status = 0;
        if (ReadReg(sc_uiStatus, status) >= 0 && (status & 2) == 0)
            return 1;
    }
    return 0;
}

LStatus XI2cFpgaGateway::SendCommand(unsigned char data, ECommand command)
{
    // Waiting first keeps a command still in progress from having its data register overwritten.
    if (!WaitForIdle())
        return LStatus_FAIL;
    LStatus status = WriteReg(sc_uiData, data);
    if (status < 0)
        return status;
    // The data goes in before the command, since the command acts on what the data register holds.
    status = WriteReg(sc_uiCommand, static_cast<unsigned char>(command));
    if (status < 0)
        return status;
    // The second wait lets callers read the result register as soon as this returns.
    return WaitForIdle() ? LStatus_OK : LStatus_FAIL;
}

LStatus XI2cFpgaGateway::CheckAck()
{
    unsigned char result = 0;
    if (ReadReg(sc_uiResult, result) < 0)
        return LStatus_FAIL;
    // Bit 0 set in the result means the byte was not acknowledged, which is reported as a failure.
    return (result & 1) == 0 ? LStatus_OK : LStatus_FAIL;
}

LStatus XI2cFpgaGateway::CmdStart(unsigned char address)
{
    if (SendCommand(address, eCmdStart) < 0)
        return LStatus_FAIL;
    return CheckAck();
}

LStatus XI2cFpgaGateway::CmdWrite(unsigned char byte)
{
    if (!VLN_ASSERT(SendCommand(byte, eCmdWrite) >= 0))
        return LStatus_FAIL;
    return CheckAck();
}

LStatus XI2cFpgaGateway::CmdRead(bool last, unsigned char& byte)
{
    // The data byte carries the last-byte flag here. The result register then holds the received
    // byte, so CheckAck is not used after a read.
    if (SendCommand(last ? 1 : 0, eCmdRead) < 0)
        return LStatus_FAIL;
    return ReadReg(sc_uiResult, byte) < 0 ? LStatus_FAIL : LStatus_OK;
}

LStatus XI2cFpgaGateway::CmdStop()
{
    return SendCommand(0xFF, eCmdStop) < 0 ? LStatus_FAIL : LStatus_OK;
}

// Sends the most significant byte first: size 2 and value 0x1234 give 0x12, then 0x34. Size 0
// sends nothing and succeeds.
LStatus XI2cFpgaGateway::SendOffset(unsigned int size, unsigned int value)
{
    for (unsigned int i = size; i > 0; --i)
    {
        LStatus status = CmdWrite(static_cast<unsigned char>((value >> (8 * (i - 1))) & 0xFF));
        if (status < 0)
            return status;
    }
    return LStatus_OK;
}

LStatus XI2cFpgaGateway::EndFailed(LStatus status)
{
    // Releases the bus after a transfer broke off midway. The outcome of the stop is dropped so
    // that the caller sees the original error.
    if (status != LStatus_INVALID_PARAM)
        CmdStop();
    return status;
}

LStatus XI2cFpgaGateway::EnableGateway(unsigned int frequencyHz)
{
    LStatus status = WriteReg(sc_uiControl, 1);
    if (!VLN_ASSERT(status >= 0))
        return status;
    bool enabled = false;
    // Bit 1 of the control register reports the enabled state, which may lag behind the write.
    // Unlike WaitForIdle, a failed read ends this poll at once.
    for (int i = 0; i < 100 && !enabled; ++i)
    {
        unsigned char control = 0;
        status = ReadReg(sc_uiControl, control);
        if (!VLN_ASSERT(status >= 0))
            return status;
        enabled = (control & 2) != 0;
    }
    if (!VLN_ASSERT(enabled))
        return LStatus_FAIL;
    if (!VLN_ASSERT(WaitForIdle()))
        return LStatus_FAIL;
    status = WriteReg(sc_uiPort, m_ucPort);
    if (!VLN_ASSERT(status >= 0))
        return status;
    unsigned char speed = 0;
    status = ReadReg(sc_uiSpeed, speed);
    if (status < 0)
        return status;
    // Frequencies not listed below fall back to code 1.
    unsigned char code = 1;
    if (frequencyHz == 200000)
        code = 2;
    else if (frequencyHz == 400000)
        code = 3;
    else if (frequencyHz == 50000)
        code = 0;
    // Only the low two bits select the speed; the rest are preserved. A register value of 0xA5 at
    // 400000 Hz becomes 0xA7.
    return WriteReg(sc_uiSpeed, static_cast<unsigned char>((speed & ~3u) | code));
}

LStatus XI2cFpgaGateway::Open(unsigned int& session, unsigned int frequencyHz, unsigned int timeoutMs)
{
    unsigned int upstream = 0;
    if (!VLN_ASSERT(m_poUpstreamDev->m_poI2c->Open(upstream, m_poUpstreamDev->m_uiFreqInHz, timeoutMs) == LStatus_OK))
        return LStatus_FAIL;
    if (!VLN_ASSERT(upstream != 0))
        return LStatus_FAIL;
    // Must be stored before EnableGateway, whose register accesses use it.
    m_uiUpstreamSessionId = upstream;
    // Only the first open configures the hardware, so the frequency passed to a nested open has no
    // effect.
    if (m_iOpenCount == 0)
    {
        LStatus status = EnableGateway(frequencyHz);
        if (status < 0)
        {
            // Cleared while the upstream session still guards it: once that
            // session ends, another thread's open may store its own.
            m_uiUpstreamSessionId = 0;
            m_poUpstreamDev->m_poI2c->Close(upstream);
            return status;
        }
    }
    ++m_iOpenCount;
    session = m_uiUpstreamSessionId;
    return LStatus_OK;
}

LStatus XI2cFpgaGateway::Close(unsigned int session)
{
    // Closing a gateway that is not open is a failure.
    if (!VLN_ASSERT(m_iOpenCount > 0 && m_uiUpstreamSessionId != 0))
        return LStatus_FAIL;
    if (!VLN_ASSERT(session == m_uiUpstreamSessionId))
        return LStatus_FAIL;
    --m_iOpenCount;
    // Keeps the first error while shutdown carries on, so the upstream session is closed even when
    // disabling fails.
    LStatus result = LStatus_OK;
    if (m_iOpenCount == 0)
    {
        LStatus status = WriteReg(sc_uiControl, 0);
        if (!VLN_ASSERT(status >= 0) && result == LStatus_OK)
            result = status;
        bool disabled = false;
        for (int i = 0; i < 100 && !disabled; ++i)
        {
            unsigned char control = 0;
            status = ReadReg(sc_uiControl, control);
            if (!VLN_ASSERT(status >= 0))
            {
                if (result == LStatus_OK)
                    result = status;
                break;
            }
            disabled = (control & 2) == 0;
        }
        if (!VLN_ASSERT(disabled) && result == LStatus_OK)
            result = LStatus_FAIL;
        if (!VLN_ASSERT(WaitForIdle()) && result == LStatus_OK)
            result = LStatus_FAIL;
    }
    // Copied because the member is zeroed on the last close, before the upstream close needs the
    // id. That close comes last since the register accesses above run in this session.
    const unsigned int upstream = m_uiUpstreamSessionId;
    if (m_iOpenCount == 0)
        m_uiUpstreamSessionId = 0;
    m_poUpstreamDev->m_poI2c->Close(upstream);
    return result;
}

LStatus XI2cFpgaGateway::Write(unsigned int session, unsigned int deviceAddress, unsigned int subAddressSize,
                               unsigned int subAddress, unsigned char const* data, unsigned int count)
{
    return WriteTransfer(session, nullptr, deviceAddress, subAddressSize, subAddress, data, count);
}

LStatus XI2cFpgaGateway::Read(unsigned int session, unsigned int deviceAddress, unsigned int subAddressSize,
                              unsigned int subAddress, unsigned char* data, unsigned int count)
{
    return ReadTransfer(session, nullptr, deviceAddress, subAddressSize, subAddress, data, count);
}

LStatus XI2cFpgaGateway::SendSegment(const SSegment* segment)
{
    // No segment is a valid case and sends nothing. When one is sent, no stop follows it, so the
    // device's start comes as a repeated start.
    if (segment == nullptr)
        return LStatus_OK;
    const LStatus status = CmdStart(static_cast<unsigned char>(segment->m_uiAddress & 0xFE));
    if (status < 0)
        return status;
    return CmdWrite(static_cast<unsigned char>(segment->m_uiSegment & 0xFF));
}

LStatus XI2cFpgaGateway::WriteTransfer(unsigned int session, const SSegment* segment, unsigned int deviceAddress,
                                       unsigned int subAddressSize, unsigned int subAddress, unsigned char const* data,
                                       unsigned int count)
{
    if (m_iOpenCount == 0)
    {
        CmdStop();
        return LStatus_FAIL;
    }
    // Parameter errors return directly, before any bus command, so there is no transfer to stop.
    if (!VLN_ASSERT(session == m_uiUpstreamSessionId))
        return LStatus_INVALID_PARAM;
    if (!VLN_ASSERT(session != 0) || !VLN_ASSERT(subAddressSize <= 4) || !VLN_ASSERT(deviceAddress <= 0xFF))
        return LStatus_INVALID_PARAM;
    LStatus status = SendSegment(segment);
    if (status < 0)
        return EndFailed(status);
    // Bit 0 of the address byte is the I2C direction, cleared for a write: 0xA1 is sent as 0xA0.
    status = CmdStart(static_cast<unsigned char>(deviceAddress & 0xFE));
    if (status < 0)
        return EndFailed(status);
    status = SendOffset(subAddressSize, subAddress);
    if (status < 0)
        return EndFailed(status);
    // With a count of 0, only the address and offset are sent before the stop.
    for (unsigned int i = 0; i < count; ++i)
    {
        status = CmdWrite(data[i]);
        if (status < 0)
            return EndFailed(status);
    }
    return CmdStop() < 0 ? LStatus_FAIL : LStatus_OK;
}

LStatus XI2cFpgaGateway::ReadTransfer(unsigned int session, const SSegment* segment, unsigned int deviceAddress,
                                      unsigned int subAddressSize, unsigned int subAddress, unsigned char* data,
                                      unsigned int count)
{
    if (m_iOpenCount == 0)
    {
        CmdStop();
        return LStatus_FAIL;
    }
    if (!VLN_ASSERT(session == m_uiUpstreamSessionId))
        return LStatus_INVALID_PARAM;
    if (!VLN_ASSERT(session != 0) || !VLN_ASSERT(data != nullptr) || !VLN_ASSERT(subAddressSize <= 4) ||
        !VLN_ASSERT(count != 0) || !VLN_ASSERT(deviceAddress <= 0xFF))
        return LStatus_INVALID_PARAM;
    LStatus status = SendSegment(segment);
    if (status < 0)
        return EndFailed(status);
    // The offset is sent in a write phase of its own. With a size of 0 that phase is skipped and
    // the read starts directly.
    if (subAddressSize != 0)
    {
        status = CmdStart(static_cast<unsigned char>(deviceAddress & 0xFE));
        if (status < 0)
            return EndFailed(status);
        status = SendOffset(subAddressSize, subAddress);
        if (status < 0)
            return EndFailed(status);
    }
    // Starts again without a stop, now with the direction bit set for reading: 0xA0 becomes 0xA1.
    status = CmdStart(static_cast<unsigned char>((deviceAddress | 1) & 0xFF));
    if (status < 0)
        return EndFailed(status);
    for (unsigned int i = 0; i < count; ++i)
    {
        // The last byte must be flagged, because an I2C master ends a read by not acknowledging
        // it. With a count of 3, the flag is set at i = 2.
        status = CmdRead(i + 1 == count, data[i]);
        if (status < 0)
            return EndFailed(status);
    }
    return CmdStop() < 0 ? LStatus_FAIL : LStatus_OK;
}
