// One line of the I/O expander inside a board FPGA (see XDevIoAccess_ExpFpga.h
// for the banks): its direction, output, input, interrupt-enable and
// polarity bits, reached over the FPGA's I2C bus. A line's owner session
// also holds a session on that bus until the line is released.
#pragma once

#include "CMString.h"
#include "XI2cDev.h"
#include "XIoPin.h"

class XEventNotificationMgr;
class XInterruptMgr;

// Bus access shared by the expander's lines: ownership of a line together
// with a bus session, and single register bytes in that session.
struct XIoPinExpFpgaBus
{
    static unsigned char SetBit(unsigned char value, unsigned char mask, bool set);
    static int AcquireWithBus(XIoPin& pin, XI2cDev& device, unsigned int& busSession, unsigned int& session,
                              unsigned int timeoutMs);
    static int ReleaseWithBus(XIoPin& pin, XI2cDev& device, unsigned int busSession, unsigned int session);
    static LStatus ReadByte(const XI2cDev& device, unsigned int busSession, unsigned int reg, unsigned char& value);
    static LStatus WriteByte(const XI2cDev& device, unsigned int busSession, unsigned int reg, unsigned char value);
};

class XIoPinExpFpga : public XIoPin
{
public:
    enum EPinMode : int
    {
        eModeConfigurable = 0, // the direction register decides
        eModeOutputOnly = 1,
        eModeInputOnly = 2,
    };

    // Writes the active-high polarity at once when valid (unless output
    // only). A register number of 0 means the line has no such register.
    XIoPinExpFpga(OsServices& os, XEventNotificationMgr& eventMgr, XI2cDev& device, const CMString& name,
                  unsigned int line, unsigned int mask, unsigned int directionReg, unsigned int outputReg,
                  unsigned int inputReg, unsigned int interruptEnableReg, unsigned int polarityReg, EPinMode mode);
    ~XIoPinExpFpga() override {}

    LStatus SetState(unsigned int session, EPinState state) override;
    LStatus GetState(unsigned int session, EPinState& state) const override;
    LStatus SetDirection(unsigned int session, EPinDirection direction) override;
    LStatus GetDirection(unsigned int session, EPinDirection& direction) const override;
    // Polarity 3 (both) arms the line for the next change of its level.
    LStatus SetInterruptPolarity(EPinsInterruptPolarity polarity) override;
    LStatus SetInterruptState(int enable) override;
    LStatus GetInterruptState(int& enabled) const override;
    LStatus SetInterruptCallBack(PFNInterruptCallBack callback, void* userData, int deferred) override;
    // The expander services its lines itself.
    LStatus AddInterruptHandler(XInterruptMgr&) override { return LStatus_OK; }
    LStatus RemoveInterruptHandler() override { return LStatus_OK; }
    // The owner session together with a session on the expander's bus.
    int AcquireIOPin(unsigned int& session, unsigned int timeoutMs) override;
    int ReleaseIOPin(unsigned int session) override;
    using XIoPin::GetState;

    // Called by the expander's service for a pending line: re-arms a line of
    // polarity 3, posts (this line, state), runs the callback (its result, 0
    // without one).
    LStatus OnInterrupt(EPinState state);

    unsigned int GetLineNumber() const { return m_uiLine; }
    unsigned int GetMask() const { return m_ucMask; }
    EPinMode GetMode() const { return m_eMode; }

private:
    LStatus ReadReg(unsigned int reg, unsigned char& value) const;
    LStatus WriteReg(unsigned int reg, unsigned char value) const;

    XEventNotificationMgr* m_poEventMgr;
    XI2cDev* m_poI2cDev;
    unsigned int m_uiLine;
    unsigned char m_ucMask;
    unsigned int m_uiDirectionReg;
    unsigned int m_uiOutputReg;
    unsigned int m_uiInputReg;
    unsigned int m_uiInterruptEnableReg;
    unsigned int m_uiPolarityReg;
    unsigned int m_uiBusSessionId;
    EPinMode m_eMode;
    PFNInterruptCallBack m_pfnCallBack;
    void* m_pvCallBackData;
};
