/*
 * Generates I2C by hand on two I/O pins: a line is pulled low by setting the pin low, and let go
 * by turning the pin to input. Open acquires both pins and sets the timing; the base class
 * transfers then call the start, stop and byte methods, which are built from the line helpers and
 * two waits. After a start or a completed byte SCL is left low, and data bits are changed only in
 * that state, since SDA moving under a high clock means a start or stop.
 */
#include "XI2cStdSw.h"

#include "VlnAssert.h"

XI2cStdSw::XI2cStdSw(OsServices& os, XIoPin& scl, XIoPin& sda, const CMString& name, unsigned int maxFrequencyHz)
    : XI2cStd(os, name, maxFrequencyHz), m_poOsServicesSw(os), m_poSclIoPin(scl), m_poSdaIoPin(sda),
      m_uiSdaPinSessionId(0), m_uiSclPinSessionId(0), m_uiFrequencyInHz(0), m_uiHalfPeriodInNs(0)
{
}

LStatus XI2cStdSw::Open(unsigned int& session, unsigned int frequencyHz, unsigned int timeoutMs)
{
    unsigned int sclSession = 0;
    if (!VLN_ASSERT(m_poSclIoPin.AcquireIOPin(sclSession, timeoutMs) != 0))
        return LStatus_TIMEOUT;
    unsigned int sdaSession = 0;
    if (!VLN_ASSERT(m_poSdaIoPin.AcquireIOPin(sdaSession, timeoutMs) != 0))
    {
        m_poSclIoPin.ReleaseIOPin(sclSession);
        return LStatus_TIMEOUT;
    }
    // Stored only once both pins are held, so a failed nested Open leaves the ids of the running
    // session alone.
    m_uiSclPinSessionId = sclSession;
    m_uiSdaPinSessionId = sdaSession;
    if (m_iOpenCount == 0)
    {
        m_uiSessionId = GenerateI2cBusSessionId();
        I2CFrequencyInit(frequencyHz);
    }
    session = m_uiSessionId;
    ++m_iOpenCount;
    return LStatus_OK;
}

LStatus XI2cStdSw::Close(unsigned int session)
{
    if (session != m_uiSessionId || m_uiSessionId == 0)
        return LStatus_FAIL;
    const unsigned int sdaSession = m_uiSdaPinSessionId;
    const unsigned int sclSession = m_uiSclPinSessionId;
    if (m_iOpenCount == 1)
    {
        m_uiSessionId = 0;
        m_uiSdaPinSessionId = 0;
        m_uiSclPinSessionId = 0;
    }
    --m_iOpenCount;
    LStatus status = LStatus_OK;
    if (!VLN_ASSERT(m_poSdaIoPin.ReleaseIOPin(sdaSession) != 0))
        status = LStatus_FAIL;
    if (!VLN_ASSERT(m_poSclIoPin.ReleaseIOPin(sclSession) != 0))
        status = LStatus_FAIL;
    return status;
}

unsigned int XI2cStdSw::GetSclSessionId(unsigned int session)
{
    // Gives the holder of the bus session the id that GetSclState and SetSclState take; a wrong or
    // closed session gets 0.
    return session != 0 && session == m_uiSessionId ? m_uiSclPinSessionId : 0;
}

unsigned int XI2cStdSw::GetSdaSessionId(unsigned int session)
{
    return session != 0 && session == m_uiSessionId ? m_uiSdaPinSessionId : 0;
}

LStatus XI2cStdSw::GetSclState(unsigned int pinSession, XIoPin::EPinState& state)
{
    return m_poSclIoPin.GetState(pinSession, state);
}

LStatus XI2cStdSw::SetSclState(unsigned int pinSession, XIoPin::EPinState state)
{
    return m_poSclIoPin.SetState(pinSession, state);
}

LStatus XI2cStdSw::GetSdaState(unsigned int pinSession, XIoPin::EPinState& state)
{
    return m_poSdaIoPin.GetState(pinSession, state);
}

LStatus XI2cStdSw::SetSdaState(unsigned int pinSession, XIoPin::EPinState state)
{
    return m_poSdaIoPin.SetState(pinSession, state);
}

LStatus XI2cStdSw::I2CFrequencyInit(unsigned int frequencyHz)
{
    m_uiFrequencyInHz = frequencyHz;
    // 100000 Hz gives 5000 ns. The 64-bit constants keep the doubled frequency from wrapping at
    // high values, and 0 Hz means no waits at all.
    m_uiHalfPeriodInNs = frequencyHz == 0 ? 0 : static_cast<unsigned int>(1000000000ull / (2ull * frequencyHz));
    return LStatus_OK;
}

void XI2cStdSw::HalfWait() const
{
    // The shift divides by 1024, close to the 1000 of an exact conversion and rounded down: 5000
    // ns waits 4 us, and a half period below 1024 ns waits 0 us.
    if (m_uiFrequencyInHz != 0)
        OsServices::WaitMicroSeconds(m_uiHalfPeriodInNs >> 10);
}

void XI2cStdSw::QuarterWait() const
{
    if (m_uiFrequencyInHz != 0)
        OsServices::WaitMicroSeconds((m_uiHalfPeriodInNs / 2) >> 10);
}

LStatus XI2cStdSw::ReadLine(XIoPin& pin, unsigned int session, EI2cState& level)
{
    // Reading first makes the pin an input, so the line is released as a side effect; don't call
    // this on a line that must stay driven low.
    if (pin.SetDirection(session, XIoPin::eDirectionInput) < 0)
        return LStatus_FAIL;
    XIoPin::EPinState state = XIoPin::eStateLow;
    if (pin.GetState(session, state) < 0)
        return LStatus_FAIL;
    if (state == XIoPin::eStateLow)
        level = eI2cLow;
    else if (state == XIoPin::eStateHigh)
        level = eI2cHigh;
    else
        return LStatus_INVALID_PARAM;
    return LStatus_OK;
}

LStatus XI2cStdSw::SdaLow()
{
    if (m_poSdaIoPin.SetState(m_uiSdaPinSessionId, XIoPin::eStateLow) < 0)
        return LStatus_FAIL;
    // Reads the line back until the low level shows; ten misses are an error here, while SclLow
    // carries on regardless.
    for (int i = 0; i < 10; ++i)
    {
        XIoPin::EPinState state = XIoPin::eStateHigh;
        if (m_poSdaIoPin.GetState(m_uiSdaPinSessionId, state) >= 0 && state == XIoPin::eStateLow)
            return LStatus_OK;
    }
    return LStatus_FAIL;
}

LStatus XI2cStdSw::SclLow()
{
    if (m_poSclIoPin.SetState(m_uiSclPinSessionId, XIoPin::eStateLow) < 0)
        return LStatus_FAIL;
    for (int i = 0; i < 10; ++i)
    {
        XIoPin::EPinState state = XIoPin::eStateHigh;
        if (m_poSclIoPin.GetState(m_uiSclPinSessionId, state) >= 0 && state == XIoPin::eStateLow)
            break;
    }
    return LStatus_OK;
}

LStatus XI2cStdSw::SdaHigh()
{
    // Not driven high: the bus pull-up raises the line, and a device can still hold it low for an
    // ack or data bit.
    return m_poSdaIoPin.SetDirection(m_uiSdaPinSessionId, XIoPin::eDirectionInput) < 0 ? LStatus_FAIL : LStatus_OK;
}

LStatus XI2cStdSw::SclHigh()
{
    if (m_poSclIoPin.SetDirection(m_uiSclPinSessionId, XIoPin::eDirectionInput) < 0)
        return LStatus_FAIL;
    // A device may stretch the clock: poll, then poll slowly, then go on.
    for (int i = 0; i < 100; ++i)
    {
        EI2cState level = eI2cLow;
        if (ReadLine(m_poSclIoPin, m_uiSclPinSessionId, level) >= 0 && level == eI2cHigh)
            return LStatus_OK;
    }
    for (int i = 0; i < 100; ++i)
    {
        EI2cState level = eI2cLow;
        if (ReadLine(m_poSclIoPin, m_uiSclPinSessionId, level) >= 0 && level == eI2cHigh)
            return LStatus_OK;
        OsServices::WaitMicroSeconds(1);
    }
    // A clock still held low after both rounds isn't an error here; WaitAckOrNack reads SCL itself
    // and fails on it.
    return LStatus_OK;
}

// Leaves the calling method with the first negative status and no cleanup, so the lines stay where
// they are until a later call moves them.
#define XI2CSW_TRY(expression)                                                                                         \
    do                                                                                                                 \
    {                                                                                                                  \
        LStatus tryStatus = (expression);                                                                              \
        if (tryStatus < 0)                                                                                             \
            return tryStatus;                                                                                          \
    } while (0)

LStatus XI2cStdSw::I2cStart()
{
    // For a repeated start SCL is low here, so raising SDA isn't taken for a stop.
    XI2CSW_TRY(SdaHigh());
    EI2cState level = eI2cLow;
    XI2CSW_TRY(ReadLine(m_poSdaIoPin, m_uiSdaPinSessionId, level));
    if (level != eI2cHigh)
        return LStatus_FAIL; // a device holds the bus
    HalfWait();
    XI2CSW_TRY(SclHigh());
    HalfWait();
    // SDA falling while SCL is high is the start condition; SCL then goes low to make room for the
    // first data bit.
    XI2CSW_TRY(SdaLow());
    HalfWait();
    return SclLow();
}

LStatus XI2cStdSw::I2cStop()
{
    // SCL goes low first, as SDA falling under a high clock would be a start. The last step, SDA
    // rising under a high clock, is the stop itself.
    XI2CSW_TRY(SclLow());
    XI2CSW_TRY(SdaLow());
    HalfWait();
    XI2CSW_TRY(SclHigh());
    HalfWait();
    return SdaHigh();
}

LStatus XI2cStdSw::SendByte(unsigned char byte)
{
    XI2CSW_TRY(SdaLow());
    // Highest bit first, set while SCL is low and held through the high phase: 0xA5 goes out as 1,
    // 0, 1, 0, 0, 1, 0, 1.
    for (int bit = 7; bit >= 0; --bit)
    {
        XI2CSW_TRY((byte >> bit) & 1 ? SdaHigh() : SdaLow());
        HalfWait();
        XI2CSW_TRY(SclHigh());
        HalfWait();
        XI2CSW_TRY(SclLow());
    }
    return LStatus_OK;
}

LStatus XI2cStdSw::ReceiveByte(unsigned char* byte)
{
    XI2CSW_TRY(SclLow());
    XI2CSW_TRY(SdaHigh());
    unsigned int value = 0;
    for (int i = 0; i < 8; ++i)
    {
        HalfWait();
        XI2CSW_TRY(SclHigh());
        // Two quarter waits put the sample in the middle of the high phase, when the device has to
        // keep SDA steady.
        QuarterWait();
        EI2cState level = eI2cLow;
        XI2CSW_TRY(ReadLine(m_poSdaIoPin, m_uiSdaPinSessionId, level));
        QuarterWait();
        XI2CSW_TRY(SclLow());
        // The first bit ends up highest: for 0xA5 the value grows 1, 2, 5, 10, 20, 41, 82, 165.
        value = (value << 1) | (level == eI2cHigh ? 1u : 0u);
    }
    if (byte != nullptr)
        *byte = static_cast<unsigned char>(value);
    return LStatus_OK;
}

LStatus XI2cStdSw::SendAck()
{
    XI2CSW_TRY(SclLow());
    XI2CSW_TRY(SdaLow());
    HalfWait();
    XI2CSW_TRY(SclHigh());
    HalfWait();
    XI2CSW_TRY(SclLow());
    HalfWait();
    // Released with SCL low so the device can put out the next byte's first bit; SendNack has no
    // such step as it doesn't pull SDA low.
    return SdaHigh();
}

LStatus XI2cStdSw::SendNack()
{
    XI2CSW_TRY(SclLow());
    XI2CSW_TRY(SdaHigh());
    HalfWait();
    XI2CSW_TRY(SclHigh());
    HalfWait();
    return SclLow();
}

LStatus XI2cStdSw::WaitAckOrNack(bool wantAck)
{
    XI2CSW_TRY(SclLow());
    XI2CSW_TRY(SdaHigh());
    HalfWait();
    EI2cState level = eI2cHigh;
    // The answer is taken before the clock rises, half a period after SDA was released.
    XI2CSW_TRY(ReadLine(m_poSdaIoPin, m_uiSdaPinSessionId, level));
    QuarterWait();
    const bool acked = level == eI2cLow;
    if (acked != wantAck)
    {
        SdaHigh();
        SclHigh();
        return LStatus_FAIL;
    }
    XI2CSW_TRY(SclHigh());
    QuarterWait();
    EI2cState scl = eI2cLow;
    XI2CSW_TRY(ReadLine(m_poSclIoPin, m_uiSclPinSessionId, scl));
    if (scl != eI2cHigh)
        return LStatus_FAIL;
    QuarterWait();
    XI2CSW_TRY(SclLow());
    QuarterWait();
    return LStatus_OK;
}

LStatus XI2cStdSw::I2CGetByteSendAck(unsigned char* byte)
{
    XI2CSW_TRY(ReceiveByte(byte));
    return SendAck();
}

LStatus XI2cStdSw::I2CGetByteSendNack(unsigned char* byte)
{
    XI2CSW_TRY(ReceiveByte(byte));
    return SendNack();
}

LStatus XI2cStdSw::I2CSendByteWaitAck(unsigned char byte)
{
    XI2CSW_TRY(SendByte(byte));
    return WaitAckOrNack(true);
}

LStatus XI2cStdSw::I2CSendByteWaitNack(unsigned char byte)
{
    // Succeeds when SDA stays high after the eighth bit, so a device that acknowledges makes this
    // fail.
    XI2CSW_TRY(SendByte(byte));
    return WaitAckOrNack(false);
}
