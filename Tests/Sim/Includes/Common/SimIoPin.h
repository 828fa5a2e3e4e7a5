// A simulated I/O line for drivers above the pins, with the owner sessions of
// XIoPin. The line reads the level the test drives (SetInputLevel; high, as
// if pulled up, by default) while it is an input, and the level it drives
// while it is an output. Setting a level makes it an output.
//
//   SimIoPin pin(os, "HPD");
//   pin.SetInputLevel(XIoPin::eStateLow);   // the line goes low; with the
//                                           // interrupt enabled and the
//                                           // polarity matching, the callback
//                                           // runs on the test's thread
//
// A change hook runs after every level or direction change the pin's user
// makes (the I2C pin slave is built on it). GetAccessCount counts the level
// and direction operations that passed the session check.
#pragma once

#include <atomic>
#include <functional>
#include <mutex>

#include "XIoPin.h"

class SimIoPin : public XIoPin
{
public:
    SimIoPin(OsServices& os, const CMString& name);

    LStatus SetState(unsigned int session, EPinState state) override;
    LStatus GetState(unsigned int session, EPinState& state) const override;
    LStatus SetDirection(unsigned int session, EPinDirection direction) override;
    LStatus GetDirection(unsigned int session, EPinDirection& direction) const override;
    LStatus SetInterruptState(int enable) override;
    LStatus GetInterruptState(int& enabled) const override;
    LStatus SetInterruptCallBack(PFNInterruptCallBack callback, void* userData, int deferred) override;
    LStatus AddInterruptHandler(XInterruptMgr& manager) override;
    LStatus RemoveInterruptHandler() override;
    using XIoPin::GetState;

    // Level seen while the pin is an input; may raise the callback.
    void SetInputLevel(EPinState level);
    // The same without raising the callback (an edge to be delivered later).
    void SetInputLevelQuietly(EPinState level) { m_eInputLevel = level; }
    EPinState GetInputLevel() const { return m_eInputLevel.load(); }
    // Level driven when an output; the direction.
    EPinState GetOutputLevel() const { return m_eOutputLevel.load(); }
    EPinDirection GetCurrentDirection() const { return m_eDirection.load(); }
    bool IsDrivenLow() const { return GetCurrentDirection() == eDirectionOutput && GetOutputLevel() == eStateLow; }

    void SetChangeHook(std::function<void(SimIoPin&)> hook);
    int GetAccessCount() const { return m_iAccessCount.load(); }
    PFNInterruptCallBack GetCallBack() const { return m_pfnCallBack; }
    void* GetCallBackUser() const { return m_pvUser; }
    int GetHandlerCount() const { return m_iHandlers.load(); }
    // Fails every level and direction operation with this status (0: none).
    void SetFailure(LStatus status) { m_eFailure = status; }

private:
    void Changed();

    std::atomic<EPinDirection> m_eDirection;
    std::atomic<EPinState> m_eOutputLevel;
    std::atomic<EPinState> m_eInputLevel;
    std::atomic<int> m_iAccessCount;
    std::atomic<int> m_bInterruptEnabled;
    std::atomic<int> m_iHandlers;
    std::atomic<LStatus> m_eFailure;
    PFNInterruptCallBack m_pfnCallBack;
    void* m_pvUser;
    std::function<void(SimIoPin&)> m_oChangeHook;
};
