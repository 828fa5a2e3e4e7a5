// A line of an I/O expander with one-byte registers on an I2C bus: bit mask
// of its direction, output and input registers. A line's owner session also
// holds a session on the expander's bus until the line is released.
#pragma once

#include "CMString.h"
#include "XI2cDev.h"
#include "XIoPin.h"

class XEventNotificationMgr;
class XInterruptMgr;

// Bus access shared by expander lines: ownership of a line together with a
// bus session, and single register bytes in that session.
struct XIoPinExpBus
{
    static unsigned char SetBit(unsigned char value, unsigned char mask, bool set);
    static int AcquireWithBus(XIoPin& pin, XI2cDev& device, unsigned int& busSession, unsigned int& session,
                              unsigned int timeoutMs);
    static int ReleaseWithBus(XIoPin& pin, XI2cDev& device, unsigned int busSession, unsigned int session);
    static LStatus ReadByte(const XI2cDev& device, unsigned int busSession, unsigned int reg, unsigned char& value);
    static LStatus WriteByte(const XI2cDev& device, unsigned int busSession, unsigned int reg, unsigned char value);
};

class XIoPinExpLine : public XIoPin
{
public:
    enum EPinMode : int
    {
        eModeConfigurable = 0, // the direction register decides
        eModeOutputOnly = 1,
        eModeInputOnly = 2,
    };

    LStatus SetState(unsigned int session, EPinState state) override;
    LStatus GetState(unsigned int session, EPinState& state) const override;
    LStatus SetDirection(unsigned int session, EPinDirection direction) override;
    LStatus GetDirection(unsigned int session, EPinDirection& direction) const override;
    LStatus SetInterruptCallBack(PFNInterruptCallBack callback, void* userData, int deferred) override;
    // The expander services its lines itself.
    LStatus AddInterruptHandler(XInterruptMgr&) override { return LStatus_OK; }
    LStatus RemoveInterruptHandler() override { return LStatus_OK; }
    // The owner session together with a session on the expander's bus.
    int AcquireIOPin(unsigned int& session, unsigned int timeoutMs) override;
    int ReleaseIOPin(unsigned int session) override;
    using XIoPin::GetState;

    unsigned int GetLineNumber() const { return m_uiLine; }
    unsigned int GetMask() const { return m_ucMask; }
    EPinMode GetMode() const { return m_eMode; }

protected:
    // directionBitIsInput: a set bit of the direction register makes the line
    // an input (otherwise an output). A register number of 0 means the line
    // has no such register.
    XIoPinExpLine(OsServices& os, XEventNotificationMgr& eventMgr, XI2cDev& device, const CMString& name,
                  unsigned int line, unsigned int mask, unsigned int directionReg, bool directionBitIsInput,
                  unsigned int outputReg, unsigned int inputReg, unsigned int polarityReg, EPinMode mode);
    ~XIoPinExpLine() override {}

    // In the owner's bus session.
    LStatus ReadReg(unsigned int reg, unsigned char& value) const;
    LStatus WriteReg(unsigned int reg, unsigned char value) const;
    // Sets or clears the line's bit of reg, keeping the other lines' bits.
    LStatus WriteBit(unsigned int reg, bool set) const;
    // Posts (this line, state), then runs the callback: its result, 0 without one.
    LStatus NotifyInterrupt(EPinState state);

    XEventNotificationMgr* m_poEventMgr;
    XI2cDev* m_poI2cDev;
    unsigned int m_uiLine;
    unsigned char m_ucMask;
    unsigned int m_uiDirectionReg;
    bool m_bDirectionBitIsInput;
    unsigned int m_uiOutputReg;
    unsigned int m_uiInputReg;
    unsigned int m_uiPolarityReg;
    unsigned int m_uiBusSessionId;
    EPinMode m_eMode;
    PFNInterruptCallBack m_pfnCallBack;
    void* m_pvCallBackData;

private:
    bool IsInputBit(unsigned char direction) const { return ((direction & m_ucMask) != 0) == m_bDirectionBitIsInput; }
};
