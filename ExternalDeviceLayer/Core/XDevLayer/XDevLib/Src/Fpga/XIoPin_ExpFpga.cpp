/*
 * Adds interrupt control to an I/O line whose registers are reached over I2C. Enable and polarity
 * are changed by read-modify-write of the line's masked bit, so the other bits of the byte
 * survive. For the both-edges polarity the trigger level is set opposite to the current input, and
 * OnInterrupt turns it round after an event before passing the event on. The register accessors
 * refuse modes other than configurable and input-only.
 */
#include "XIoPin_ExpFpga.h"

#include "VlnAssert.h"

XIoPinExpFpga::XIoPinExpFpga(OsServices& os, XEventNotificationMgr& eventMgr, XI2cDev& device, const CMString& name,
                             unsigned int line, unsigned int mask, unsigned int directionReg, unsigned int outputReg,
                             unsigned int inputReg, unsigned int interruptEnableReg, unsigned int polarityReg,
                             EPinMode mode)
    : XIoPinExpLine(os, eventMgr, device, name, line, mask, directionReg, false, outputReg, inputReg, polarityReg,
                    mode),
      m_uiInterruptEnableReg(interruptEnableReg)
{
    // An output-only line takes no part in the interrupt: nothing to arm.
    if (IsValid() && mode != eModeOutputOnly)
        SetInterruptPolarity(ePolarityActiveHigh);
}

LStatus XIoPinExpFpga::ReadInterruptEnable(XI2cDevAuto& session, unsigned char& value) const
{
    // Register number 0 means the line has no interrupt enable register; both callers pass this
    // status on.
    if (m_uiInterruptEnableReg == 0)
        return LStatus_UNSUPPORTED;
    if (!VLN_ASSERT(m_eMode == eModeConfigurable || m_eMode == eModeInputOnly))
        return LStatus_FAIL;
    LStatus status = session.Read(m_uiInterruptEnableReg, value);
    VLN_ASSERT(status >= 0);
    return status;
}

LStatus XIoPinExpFpga::GetInterruptState(int& enabled) const
{
    XI2cDevAuto session(*m_poI2cDev);
    unsigned char value = 0;
    LStatus status = ReadInterruptEnable(session, value);
    if (status < 0)
        return status;
    enabled = (value & m_ucMask) != 0 ? 1 : 0;
    return status;
}

LStatus XIoPinExpFpga::SetInterruptState(int enable)
{
    XI2cDevAuto session(*m_poI2cDev);
    unsigned char value = 0;
    LStatus status = ReadInterruptEnable(session, value);
    if (status < 0)
        return status;
    // The rest of the byte goes back as it was read: with mask 0x04, enabling turns 0x01 into
    // 0x05.
    status = session.Write(m_uiInterruptEnableReg, XIoPinExpBus::SetBit(value, m_ucMask, enable != 0));
    VLN_ASSERT(status >= 0);
    return status;
}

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
        // A line that reads low gets the bit set, as for active high; one that reads high gets it
        // cleared.
        value = XIoPinExpBus::SetBit(value, m_ucMask, (input & m_ucMask) == 0);
    }
    else
    {
        value = XIoPinExpBus::SetBit(value, m_ucMask, polarity == ePolarityActiveHigh);
    }
    status = session.Write(m_uiPolarityReg, value);
    if (!VLN_ASSERT(status >= 0))
        return status;
    // Reached only after the register write succeeded, so the base class does not hear of a
    // polarity the hardware did not take.
    return XIoPin::SetInterruptPolarity(polarity);
}

LStatus XIoPinExpFpga::OnInterrupt(EPinState state)
{
    EPinsInterruptPolarity polarity = ePolarityActiveLow;
    // If the polarity cannot be obtained, active low is assumed, which skips the re-arming below.
    if (!VLN_ASSERT(GetInterruptPolarity(polarity) >= 0))
        polarity = ePolarityActiveLow;
    if (polarity == ePolarityBoth)
    {
        // Re-armed for the opposite level.
        XI2cDevAuto session(*m_poI2cDev);
        unsigned char value = 0;
        LStatus status = session.Read(m_uiPolarityReg, value);
        // A high state clears the bit, any other state sets it. A failure here is asserted, but
        // the event is still notified below.
        if (VLN_ASSERT(status >= 0))
            VLN_ASSERT(session.Write(m_uiPolarityReg, XIoPinExpBus::SetBit(value, m_ucMask, state != eStateHigh)) >= 0);
    }
    return NotifyInterrupt(state);
}
