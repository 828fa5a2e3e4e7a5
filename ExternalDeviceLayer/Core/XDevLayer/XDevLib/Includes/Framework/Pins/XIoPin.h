// A named digital line of the board (chip line, expander line, FPGA line or a
// virtual line of a driver): level, direction, interrupt polarity, interrupt
// callback, and an owner session that lets threads and drivers share it.
//
//   unsigned int session = 0;
//   if (pin.AcquireIOPin(session, 1000))      // 1: owned, session != 0
//   {
//       pin.SetState(session, XIoPin::eStateHigh);
//       pin.ReleaseIOPin(session);
//   }
//
// The owning thread may acquire again and gets the same id; the session ends
// with the last release. Level and direction operations refuse (-1, no
// hardware access) an id that is not the current one, or 0.
//
// XIoPinCtrl turns a pin into an enable control (power or reset line).
#pragma once

#include <cstdint>

#include "CMString.h"
#include "LStatus.h"
#include "OsServices.h"
#include "XObject.h"

class XInterruptMgr;

class XIoPin : public XObject
{
public:
    enum EPinState : int
    {
        eStateLow = 1,
        eStateHigh = 2,
    };
    enum EPinDirection : int
    {
        eDirectionInput = 1,
        eDirectionOutput = 2,
    };
    enum EPinsInterruptPolarity : int
    {
        ePolarityActiveLow = 1,
        ePolarityActiveHigh = 2,
        ePolarityBoth = 3,
    };

    // Called with (user data, the pin, its new level).
    typedef int (*PFNInterruptCallBack)(void* userData, XIoPin& pin, const EPinState& level);

    static constexpr unsigned int sc_uiInfinite = 0xFFFFFFFF;

    XIoPin(OsServices& os, const CMString& name);
    ~XIoPin() override;

    virtual LStatus SetState(unsigned int session, EPinState state) = 0;
    virtual LStatus GetState(unsigned int session, EPinState& state) const = 0;
    virtual LStatus SetDirection(unsigned int session, EPinDirection direction) = 0;
    virtual LStatus GetDirection(unsigned int session, EPinDirection& direction) const = 0;
    virtual LStatus SetInterruptPolarity(EPinsInterruptPolarity polarity);
    virtual LStatus GetInterruptPolarity(EPinsInterruptPolarity& polarity) const;
    virtual LStatus SetInterruptState(int enable);
    virtual LStatus GetInterruptState(int& enabled) const;
    virtual LStatus SetInterruptCallBack(PFNInterruptCallBack callback, void* userData, int deferred);
    virtual LStatus AddInterruptHandler(XInterruptMgr& manager);
    virtual LStatus RemoveInterruptHandler();
    // 1 and the session id, or 0 after the time-out (0xFFFFFFFF: no limit).
    virtual int AcquireIOPin(unsigned int& session, unsigned int timeoutMs);
    // 1 when one acquisition of the owner ended, else 0.
    virtual int ReleaseIOPin(unsigned int session);

    // Acquire without limit, read, release.
    LStatus GetState(EPinState& state);
    // pending = the line is at its active level (polarity 3: unsupported).
    LStatus IsInterruptPending(int& pending);

    static unsigned int GenerateIoPinSessionId();

    const CMString& GetName() const { return m_oName; }
    // The board description names a chip pin when it uses it.
    void SetName(const CMString& name) { m_oName = name; }
    // True when the session is the pin's current one and not 0.
    bool IsSessionValid(unsigned int session) const;

    XIoPin(const XIoPin&) = delete;
    XIoPin& operator=(const XIoPin&) = delete;

protected:
    OsServices* m_poOsServices;
    SHMutex* m_hSessionMutex;
    SHMutex* m_hDiagnosticsMutex;
    uint64_t m_ulOwnerThreadId;
    unsigned int m_uiSessionId;
    int m_iNestingCount;
    EPinsInterruptPolarity m_eInterruptPolarity;
    CMString m_oName;
    SStackTrace* m_poLastAcquireTrace;
    SStackTrace* m_poLastFailureTrace;
};

class XIoPinCtrl : public XObject
{
public:
    // Equal states make the control invalid.
    XIoPinCtrl(XIoPin& pin, XIoPin::EPinState enable, XIoPin::EPinState disable);
    ~XIoPinCtrl() override {}

    // Drives the line as an output at the enable (disable) level. 0, or the error.
    LStatus Enable();
    LStatus Disable();
    // 1 when the line reads at its enable level, else 0.
    int IsPowerEnable() const;

    XIoPin* GetPin() const { return m_poPin; }

private:
    LStatus Drive(XIoPin::EPinState state);

    XIoPin* m_poPin;
    XIoPin::EPinState m_eEnableState;
    XIoPin::EPinState m_eDisableState;
};
