/*
 * Operates a single line of an I2C port expander as an I/O pin. Using a line takes two nested
 * sessions, one on the bus and one on the line, which AcquireIOPin opens together and ReleaseIOPin
 * closes. In between, the state and direction methods check the line session and then reach the
 * expander's registers through the stored bus session. The lines share these registers, so a
 * change reads the whole byte and writes it back with one bit altered.
 */
#include "XIoPinExpLine.h"

#include "VlnAssert.h"
#include "XEventNotificationMgr.h"

// With value 0xA5, setting mask 0x02 gives 0xA7 and clearing mask 0x04 gives 0xA1; the other bits
// pass through.
unsigned char XIoPinExpBus::SetBit(unsigned char value, unsigned char mask, bool set)
{
    return set ? static_cast<unsigned char>(value | mask) : static_cast<unsigned char>(value & ~mask);
}

// Takes the bus first and the line second. With this one order, two threads coming through here
// cannot each hold one and wait for the other. Both steps get the full timeoutMs, so a call with
// 100 may wait about 200 ms.
int XIoPinExpBus::AcquireWithBus(XIoPin& pin, XI2cDev& device, unsigned int& busSession, unsigned int& session,
                                 unsigned int timeoutMs)
{
    unsigned int bus = 0;
    if (!VLN_ASSERT(device.m_poI2c->Open(bus, device.m_uiFreqInHz, timeoutMs) == LStatus_OK))
        return 0;
    busSession = bus;
    // The qualified call runs the base bookkeeping directly; the line's own AcquireIOPin leads
    // back to this function.
    if (!VLN_ASSERT(pin.XIoPin::AcquireIOPin(session, timeoutMs) != 0))
    {
        // The line is another thread's: give back only the bus session opened here.
        device.m_poI2c->Close(bus);
        busSession = 0;
        return 0;
    }
    return 1;
}

int XIoPinExpBus::ReleaseWithBus(XIoPin& pin, XI2cDev& device, unsigned int busSession, unsigned int session)
{
    // Checked before anything is given back: a stale session number must close neither the line
    // nor the bus session of the present owner.
    if (!VLN_ASSERT(pin.IsSessionValid(session)))
        return 0;
    pin.XIoPin::ReleaseIOPin(session);
    // The line is already free at this point, so a 0 returned from here must not be answered with
    // a second release.
    if (!VLN_ASSERT(device.m_poI2c->Close(busSession) == LStatus_OK))
        return 0;
    return 1;
}

LStatus XIoPinExpBus::ReadByte(const XI2cDev& device, unsigned int busSession, unsigned int reg, unsigned char& value)
{
    LStatus status =
        device.m_poI2c->Read(busSession, device.m_uiDeviceAddress, device.m_uiSubAddressSize, reg, &value, 1);
    VLN_ASSERT(status >= 0);
    return status;
}

LStatus XIoPinExpBus::WriteByte(const XI2cDev& device, unsigned int busSession, unsigned int reg, unsigned char value)
{
    LStatus status =
        device.m_poI2c->Write(busSession, device.m_uiDeviceAddress, device.m_uiSubAddressSize, reg, &value, 1);
    VLN_ASSERT(status >= 0);
    return status;
}

// Only stores its settings and does not touch the expander. The mask is cut to 8 bits: 0x100 would
// become 0 and select no line.
XIoPinExpLine::XIoPinExpLine(OsServices& os, XEventNotificationMgr& eventMgr, XI2cDev& device, const CMString& name,
                             unsigned int line, unsigned int mask, unsigned int directionReg, bool directionBitIsInput,
                             unsigned int outputReg, unsigned int inputReg, unsigned int polarityReg, EPinMode mode)
    : XIoPin(os, name), m_poEventMgr(&eventMgr), m_poI2cDev(&device), m_uiLine(line),
      m_ucMask(static_cast<unsigned char>(mask)), m_uiDirectionReg(directionReg),
      m_bDirectionBitIsInput(directionBitIsInput), m_uiOutputReg(outputReg), m_uiInputReg(inputReg),
      m_uiPolarityReg(polarityReg), m_uiBusSessionId(0), m_eMode(mode), m_pfnCallBack(nullptr),
      m_pvCallBackData(nullptr)
{
}

// Works only between AcquireIOPin and ReleaseIOPin, since it uses the bus session stored there.
// The session methods check the line session before they come here.
LStatus XIoPinExpLine::ReadReg(unsigned int reg, unsigned char& value) const
{
    return XIoPinExpBus::ReadByte(*m_poI2cDev, m_uiBusSessionId, reg, value);
}

LStatus XIoPinExpLine::WriteReg(unsigned int reg, unsigned char value) const
{
    return XIoPinExpBus::WriteByte(*m_poI2cDev, m_uiBusSessionId, reg, value);
}

LStatus XIoPinExpLine::WriteBit(unsigned int reg, bool set) const
{
    unsigned char value = 0;
    LStatus status = ReadReg(reg, value);
    // Without the old byte the bits of the other lines are unknown, so a failed read ends the
    // change with nothing written.
    if (status < 0)
        return status;
    return WriteReg(reg, XIoPinExpBus::SetBit(value, m_ucMask, set));
}

int XIoPinExpLine::AcquireIOPin(unsigned int& session, unsigned int timeoutMs)
{
    // m_uiBusSessionId goes in by reference and receives the new bus session, which ReadReg and
    // WriteReg then use.
    return XIoPinExpBus::AcquireWithBus(*this, *m_poI2cDev, m_uiBusSessionId, session, timeoutMs);
}

int XIoPinExpLine::ReleaseIOPin(unsigned int session)
{
    // Read before the release: the next owner stores its own.
    const unsigned int bus = m_uiBusSessionId;
    return XIoPinExpBus::ReleaseWithBus(*this, *m_poI2cDev, bus, session);
}

LStatus XIoPinExpLine::GetState(unsigned int session, EPinState& state) const
{
    if (!IsSessionValid(session))
        return LStatus_FAIL;
    unsigned char value = 0;
    LStatus status;
    switch (m_eMode)
    {
        case eModeConfigurable:
            status = ReadReg(m_uiDirectionReg, value);
            if (status < 0)
                return status;
            // The direction byte in value picks the register and is then overwritten with the
            // level byte. An output line thus reports the level last written, not one measured at
            // the pin.
            status = ReadReg(IsInputBit(value) ? m_uiInputReg : m_uiOutputReg, value);
            break;
        case eModeOutputOnly:
            status = ReadReg(m_uiOutputReg, value);
            break;
        case eModeInputOnly:
            status = ReadReg(m_uiInputReg, value);
            break;
        default:
            VLN_ASSERT(false);
            return LStatus_FAIL;
    }
    if (status < 0)
        return status;
    // With mask 0x08 a byte of 0x0C reads as high and 0x04 as low. On failure state is left
    // unchanged.
    state = (value & m_ucMask) != 0 ? eStateHigh : eStateLow;
    return status;
}

LStatus XIoPinExpLine::SetState(unsigned int session, EPinState state)
{
    if (!VLN_ASSERT(m_eMode != eModeInputOnly))
        return LStatus_FAIL;
    if (!IsSessionValid(session))
        return LStatus_FAIL;
    if (!VLN_ASSERT(state == eStateLow || state == eStateHigh))
        return LStatus_FAIL;
    // The direction is neither checked nor changed; while a configurable line is an input,
    // GetState keeps reading the input register instead of this one.
    return WriteBit(m_uiOutputReg, state == eStateHigh);
}

LStatus XIoPinExpLine::GetDirection(unsigned int session, EPinDirection& direction) const
{
    if (!IsSessionValid(session))
        return LStatus_FAIL;
    // A line of fixed direction answers from its mode, without bus traffic.
    if (m_eMode != eModeConfigurable)
    {
        direction = m_eMode == eModeInputOnly ? eDirectionInput : eDirectionOutput;
        return LStatus_OK;
    }
    unsigned char value = 0;
    LStatus status = ReadReg(m_uiDirectionReg, value);
    if (status < 0)
        return status;
    direction = IsInputBit(value) ? eDirectionInput : eDirectionOutput;
    return LStatus_OK;
}

LStatus XIoPinExpLine::SetDirection(unsigned int session, EPinDirection direction)
{
    if (!IsSessionValid(session))
        return LStatus_FAIL;
    // Asking a fixed line for the direction it already has succeeds without a write, so XIoPinCtrl
    // can drive an output-only line like a configurable one.
    if (m_eMode == eModeInputOnly)
        return VLN_ASSERT(direction == eDirectionInput) ? LStatus_OK : LStatus_FAIL;
    if (m_eMode == eModeOutputOnly)
        return VLN_ASSERT(direction == eDirectionOutput) ? LStatus_OK : LStatus_FAIL;
    if (!VLN_ASSERT(m_eMode == eModeConfigurable))
        return LStatus_FAIL;
    if (!VLN_ASSERT(direction == eDirectionInput || direction == eDirectionOutput))
        return LStatus_FAIL;
    // Equality covers both register conventions. If a set bit means input, input sets the bit and
    // output clears it; otherwise output sets it and input clears it.
    return WriteBit(m_uiDirectionReg, (direction == eDirectionInput) == m_bDirectionBitIsInput);
}

// Holds a single callback: a new one replaces the old, and null removes it. The last argument has
// no effect here.
LStatus XIoPinExpLine::SetInterruptCallBack(PFNInterruptCallBack callback, void* userData, int)
{
    m_pfnCallBack = callback;
    m_pvCallBackData = userData;
    return LStatus_OK;
}

// The event goes out before the callback runs, and also without one. The callback's return value
// becomes the status, so a negative one reads as a failure.
LStatus XIoPinExpLine::NotifyInterrupt(EPinState state)
{
    m_poEventMgr->EventNotification(this, static_cast<unsigned int>(state));
    if (m_pfnCallBack != nullptr)
        return static_cast<LStatus>(m_pfnCallBack(m_pvCallBackData, *this, state));
    return LStatus_OK;
}
