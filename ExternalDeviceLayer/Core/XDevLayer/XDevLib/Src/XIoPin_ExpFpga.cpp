/*
 * Drives I/O lines that sit as single bits in the registers of an FPGA reached over I2C. The bus
 * helpers pair the line's lock with a bus session and do the one-byte transfers; the pin class
 * adds modes, direction, level and interrupts on top. State and direction calls need the pin
 * acquired first, because they use the bus session stored then. The interrupt settings open their
 * own session instead. For a line that reports both edges, OnInterrupt flips the armed level each
 * time before it passes the event on.
 */
#include "XIoPin_ExpFpga.h"

#include "OsServices.h"
#include "VlnAssert.h"
#include "XEventNotificationMgr.h"

// Changes only the bits in the mask: 0x41 with mask 0x08 gives 0x49 when set, and 0x49 gives 0x41
// when cleared.
unsigned char XIoPinExpFpgaBus::SetBit(unsigned char value, unsigned char mask, bool set)
{
    return set ? static_cast<unsigned char>(value | mask) : static_cast<unsigned char>(value & ~mask);
}

// Opens the bus, then takes the line, and leaves either both held or neither. busSession refers to
// the pin's own member, so later register accesses find the session there.
int XIoPinExpFpgaBus::AcquireWithBus(XIoPin& pin, XI2cDev& device, unsigned int& busSession, unsigned int& session,
                                     unsigned int timeoutMs)
{
    unsigned int bus = 0;
    if (!VLN_ASSERT(device.m_poI2c->Open(bus, device.m_uiFreqInHz, timeoutMs) == LStatus_OK))
        return 0;
    busSession = bus;
    // The qualified name calls the base class lock directly; the pin's override calls this helper
    // and would recurse.
    if (!VLN_ASSERT(pin.XIoPin::AcquireIOPin(session, timeoutMs) != 0))
    {
        device.m_poI2c->Close(bus);
        busSession = 0;
        return 0;
    }
    return 1;
}

// Gives back the line first and the bus second, the reverse of the acquire. An invalid session is
// refused before either is touched. The bus session comes by value, so a new owner storing its own
// cannot change which one is closed here.
int XIoPinExpFpgaBus::ReleaseWithBus(XIoPin& pin, XI2cDev& device, unsigned int busSession, unsigned int session)
{
    if (!VLN_ASSERT(pin.IsSessionValid(session)))
        return 0;
    pin.XIoPin::ReleaseIOPin(session);
    if (!VLN_ASSERT(device.m_poI2c->Close(busSession) == LStatus_OK))
        return 0;
    return 1;
}

// A negative status is a failure; it is asserted here and returned, so callers only pass it on.
LStatus XIoPinExpFpgaBus::ReadByte(const XI2cDev& device, unsigned int busSession, unsigned int reg,
                                   unsigned char& value)
{
    LStatus status =
        device.m_poI2c->Read(busSession, device.m_uiDeviceAddress, device.m_uiSubAddressSize, reg, &value, 1);
    VLN_ASSERT(status >= 0);
    return status;
}

LStatus XIoPinExpFpgaBus::WriteByte(const XI2cDev& device, unsigned int busSession, unsigned int reg,
                                    unsigned char value)
{
    LStatus status =
        device.m_poI2c->Write(busSession, device.m_uiDeviceAddress, device.m_uiSubAddressSize, reg, &value, 1);
    VLN_ASSERT(status >= 0);
    return status;
}

// Stores the register numbers and narrows the mask to the 8 bits of a register. A line that can be
// an input starts with active-high polarity, which already uses the bus during construction; with
// polarity register 0 that step changes nothing.
XIoPinExpFpga::XIoPinExpFpga(OsServices& os, XEventNotificationMgr& eventMgr, XI2cDev& device, const CMString& name,
                             unsigned int line, unsigned int mask, unsigned int directionReg, unsigned int outputReg,
                             unsigned int inputReg, unsigned int interruptEnableReg, unsigned int polarityReg,
                             EPinMode mode)
    : XIoPin(os, name), m_poEventMgr(&eventMgr), m_poI2cDev(&device), m_uiLine(line),
      m_ucMask(static_cast<unsigned char>(mask)), m_uiDirectionReg(directionReg), m_uiOutputReg(outputReg),
      m_uiInputReg(inputReg), m_uiInterruptEnableReg(interruptEnableReg), m_uiPolarityReg(polarityReg),
      m_uiBusSessionId(0), m_eMode(mode), m_pfnCallBack(nullptr), m_pvCallBackData(nullptr)
{
    // An output-only line takes no part in the interrupt: nothing to arm.
    if (IsValid() && mode != eModeOutputOnly)
        SetInterruptPolarity(ePolarityActiveHigh);
}

LStatus XIoPinExpFpga::ReadReg(unsigned int reg, unsigned char& value) const
{
    return XIoPinExpFpgaBus::ReadByte(*m_poI2cDev, m_uiBusSessionId, reg, value);
}

LStatus XIoPinExpFpga::WriteReg(unsigned int reg, unsigned char value) const
{
    return XIoPinExpFpgaBus::WriteByte(*m_poI2cDev, m_uiBusSessionId, reg, value);
}

// Passes the member itself as the place for the bus session, which ReadReg and WriteReg then use.
int XIoPinExpFpga::AcquireIOPin(unsigned int& session, unsigned int timeoutMs)
{
    return XIoPinExpFpgaBus::AcquireWithBus(*this, *m_poI2cDev, m_uiBusSessionId, session, timeoutMs);
}

int XIoPinExpFpga::ReleaseIOPin(unsigned int session)
{
    // Read before the release: the next owner stores its own.
    const unsigned int bus = m_uiBusSessionId;
    return XIoPinExpFpgaBus::ReleaseWithBus(*this, *m_poI2cDev, bus, session);
}

// Reads the level from the register that fits the line's direction. The caller's state is left
// alone on failure.
LStatus XIoPinExpFpga::GetState(unsigned int session, EPinState& state) const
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
            // A set direction bit means output here, so the level is the one in the output
            // register; a clear bit reads the input register.
            status = ReadReg((value & m_ucMask) != 0 ? m_uiOutputReg : m_uiInputReg, value);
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
    state = (value & m_ucMask) != 0 ? eStateHigh : eStateLow;
    return status;
}

LStatus XIoPinExpFpga::SetState(unsigned int session, EPinState state)
{
    if (!VLN_ASSERT(m_eMode != eModeInputOnly))
        return LStatus_FAIL;
    // The bus session in the pin belongs to the current holder, so a caller without a valid
    // session must not reach the registers.
    if (!IsSessionValid(session))
        return LStatus_FAIL;
    if (!VLN_ASSERT(state == eStateLow || state == eStateHigh))
        return LStatus_FAIL;
    unsigned char value = 0;
    LStatus status = ReadReg(m_uiOutputReg, value);
    if (status < 0)
        return status;
    // The register holds other lines too, so the value just read is written back with only this
    // line's bit changed.
    return WriteReg(m_uiOutputReg, XIoPinExpFpgaBus::SetBit(value, m_ucMask, state == eStateHigh));
}

LStatus XIoPinExpFpga::GetDirection(unsigned int session, EPinDirection& direction) const
{
    if (!IsSessionValid(session))
        return LStatus_FAIL;
    // A fixed mode is answered without a bus transfer.
    if (m_eMode != eModeConfigurable)
    {
        direction = m_eMode == eModeInputOnly ? eDirectionInput : eDirectionOutput;
        return LStatus_OK;
    }
    unsigned char value = 0;
    LStatus status = ReadReg(m_uiDirectionReg, value);
    if (status < 0)
        return status;
    direction = (value & m_ucMask) != 0 ? eDirectionOutput : eDirectionInput;
    return LStatus_OK;
}

LStatus XIoPinExpFpga::SetDirection(unsigned int session, EPinDirection direction)
{
    if (!IsSessionValid(session))
        return LStatus_FAIL;
    // Fixed lines accept only the direction they already have, as a success without a write.
    if (m_eMode == eModeInputOnly)
        return VLN_ASSERT(direction == eDirectionInput) ? LStatus_OK : LStatus_FAIL;
    if (m_eMode == eModeOutputOnly)
        return VLN_ASSERT(direction == eDirectionOutput) ? LStatus_OK : LStatus_FAIL;
    if (!VLN_ASSERT(m_eMode == eModeConfigurable))
        return LStatus_FAIL;
    if (!VLN_ASSERT(direction == eDirectionInput || direction == eDirectionOutput))
        return LStatus_FAIL;
    unsigned char value = 0;
    LStatus status = ReadReg(m_uiDirectionReg, value);
    if (status < 0)
        return status;
    // Output sets the bit: with mask 0x10, 0x02 becomes 0x12, and going back to input restores
    // 0x02.
    return WriteReg(m_uiDirectionReg, XIoPinExpFpgaBus::SetBit(value, m_ucMask, direction == eDirectionOutput));
}

LStatus XIoPinExpFpga::GetInterruptState(int& enabled) const
{
    XI2cDevAuto session(*m_poI2cDev);
    // Register number 0 means that the line has no interrupt enable register, which is reported as
    // unsupported and not as a failure.
    if (m_uiInterruptEnableReg == 0)
        return LStatus_UNSUPPORTED;
    if (!VLN_ASSERT(m_eMode == eModeConfigurable || m_eMode == eModeInputOnly))
        return LStatus_FAIL;
    unsigned char value = 0;
    LStatus status = session.Read(m_uiInterruptEnableReg, value);
    if (!VLN_ASSERT(status >= 0))
        return status;
    // Reduced to 0 or 1, so a mask such as 0x20 does not show through to the caller.
    enabled = (value & m_ucMask) != 0 ? 1 : 0;
    return status;
}

LStatus XIoPinExpFpga::SetInterruptState(int enable)
{
    XI2cDevAuto session(*m_poI2cDev);
    if (m_uiInterruptEnableReg == 0)
        return LStatus_UNSUPPORTED;
    if (!VLN_ASSERT(m_eMode == eModeConfigurable || m_eMode == eModeInputOnly))
        return LStatus_FAIL;
    unsigned char value = 0;
    LStatus status = session.Read(m_uiInterruptEnableReg, value);
    if (!VLN_ASSERT(status >= 0))
        return status;
    // Any nonzero enable sets this line's bit; the enables of the other lines are written back as
    // read.
    status = session.Write(m_uiInterruptEnableReg, XIoPinExpFpgaBus::SetBit(value, m_ucMask, enable != 0));
    VLN_ASSERT(status >= 0);
    return status;
}

// Writes the polarity bit, where set means active high, and then stores the polarity in the base
// class, from which OnInterrupt reads it back. The hardware has one bit per line, so "both" is
// made in software by arming for the level the line does not have.
LStatus XIoPinExpFpga::SetInterruptPolarity(EPinsInterruptPolarity polarity)
{
    XI2cDevAuto session(*m_poI2cDev);
    if (m_uiPolarityReg == 0)
        return LStatus_UNSUPPORTED;
    if (!VLN_ASSERT(m_eMode == eModeConfigurable || m_eMode == eModeInputOnly))
        return LStatus_FAIL;
    // An unknown polarity is refused before anything is written or stored.
    if (!VLN_ASSERT(polarity == ePolarityActiveLow || polarity == ePolarityActiveHigh || polarity == ePolarityBoth))
        return LStatus_FAIL;
    unsigned char value = 0;
    LStatus status = session.Read(m_uiPolarityReg, value);
    if (!VLN_ASSERT(status >= 0))
        return status;
    if (polarity == ePolarityBoth)
    {
        // Pending on the next change: armed for high while the line is low.
        unsigned char input = 0;
        status = session.Read(m_uiInputReg, input);
        if (!VLN_ASSERT(status >= 0))
            return status;
        // With mask 0x04, an input of 0x00 is low and sets the bit to wait for high; an input of
        // 0x04 is high and clears it to wait for low.
        value = XIoPinExpFpgaBus::SetBit(value, m_ucMask, (input & m_ucMask) == 0);
    }
    else
    {
        value = XIoPinExpFpgaBus::SetBit(value, m_ucMask, polarity == ePolarityActiveHigh);
    }
    status = session.Write(m_uiPolarityReg, value);
    if (!VLN_ASSERT(status >= 0))
        return status;
    // Last, so that the stored polarity changes only when the register was written.
    return XIoPin::SetInterruptPolarity(polarity);
}

LStatus XIoPinExpFpga::SetInterruptCallBack(PFNInterruptCallBack callback, void* userData, int)
{
    m_pfnCallBack = callback;
    m_pvCallBackData = userData;
    return LStatus_OK;
}

// Re-arms a both-edges line, then sends the event and then calls the callback, whose result is
// returned. A failed re-arm is only asserted: the event and the callback still follow.
LStatus XIoPinExpFpga::OnInterrupt(EPinState state)
{
    EPinsInterruptPolarity polarity = ePolarityActiveLow;
    // If the polarity cannot be read, the line is treated as active low, so no re-arming takes
    // place.
    if (!VLN_ASSERT(GetInterruptPolarity(polarity) >= 0))
        polarity = ePolarityActiveLow;
    if (polarity == ePolarityBoth)
    {
        // Re-armed for the opposite level.
        XI2cDevAuto session(*m_poI2cDev);
        // After a high level the bit is cleared to wait for low, after a low level it is set to
        // wait for high. The session object ends with this block, before the callback runs.
        unsigned char value = 0;
        LStatus status = session.Read(m_uiPolarityReg, value);
        if (VLN_ASSERT(status >= 0))
            VLN_ASSERT(session.Write(m_uiPolarityReg, XIoPinExpFpgaBus::SetBit(value, m_ucMask, state != eStateHigh)) >=
                       0);
    }
    m_poEventMgr->EventNotification(this, static_cast<unsigned int>(state));
    if (m_pfnCallBack != nullptr)
        return static_cast<LStatus>(m_pfnCallBack(m_pvCallBackData, *this, state));
    return LStatus_OK;
}
