// One line of the I/O expander inside a board FPGA (see XDevIoAccess_ExpFpga.h
// for the banks): its direction (bit set for output), output, input,
// interrupt-enable and polarity bits, reached over the FPGA's I2C bus.
#pragma once

#include "XIoPinExpLine.h"

class XIoPinExpFpga : public XIoPinExpLine
{
public:
    // Writes the active-high polarity at once when valid (unless output
    // only). A register number of 0 means the line has no such register.
    XIoPinExpFpga(OsServices& os, XEventNotificationMgr& eventMgr, XI2cDev& device, const CMString& name,
                  unsigned int line, unsigned int mask, unsigned int directionReg, unsigned int outputReg,
                  unsigned int inputReg, unsigned int interruptEnableReg, unsigned int polarityReg, EPinMode mode);
    ~XIoPinExpFpga() override {}

    // Polarity 3 (both) arms the line for the next change of its level.
    LStatus SetInterruptPolarity(EPinsInterruptPolarity polarity) override;
    LStatus SetInterruptState(int enable) override;
    LStatus GetInterruptState(int& enabled) const override;

    // Called by the expander's service for a pending line: re-arms a line of
    // polarity 3, posts (this line, state), runs the callback (its result, 0
    // without one).
    LStatus OnInterrupt(EPinState state);

private:
    // The interrupt-enable register, when the line has one and takes part in
    // the interrupt.
    LStatus ReadInterruptEnable(XI2cDevAuto& session, unsigned char& value) const;

    unsigned int m_uiInterruptEnableReg;
};
