// The hot-plug line of a DP501 output: its level is the one the transmitter's
// detection or hot-plug handling left (1 unplugged, 2 plugged), its events are
// posted by that handling while the event-enable flag is set. Reading the
// level or switching events on powers and initialises an unpowered
// transmitter first. Owned by the transmitter; its state and flag are guarded
// by the transmitter's driver mutex.
#pragma once

#include <atomic>

#include "XIoPin.h"

class XDevEncoderDP501;

class XIoVirtPinDp : public XIoPin
{
public:
    XIoVirtPinDp(OsServices& os, const CMString& name, XDevEncoderDP501& transmitter);
    ~XIoVirtPinDp() override {}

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

    // The transmitter's side: the level it found, and its event (the post and
    // the callback, when events are on).
    void SetPinState(EPinState state) { m_eState = state; }
    EPinState GetPinState() const { return m_eState.load(); }
    int IsEventEnabled() const { return m_bEventEnable.load(); }
    void Notify();

private:
    XDevEncoderDP501* m_poTransmitter;
    std::atomic<int> m_bEventEnable;
    std::atomic<EPinState> m_eState;
    PFNInterruptCallBack m_pfnCallBack;
    void* m_pvCallBackArg;
};
