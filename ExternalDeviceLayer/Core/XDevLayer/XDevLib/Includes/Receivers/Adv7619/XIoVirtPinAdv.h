// The two lines an ADV7619 receiver presents as I/O pins: the cable-detect
// input of its active HDMI port (XIoVirtPinAdv), fed by the receiver's
// interrupt handler, and the hot-plug output of that port (XIoHpdOutAdv),
// which drives the chip's hot-plug output. The receiver builds and owns both.
//
//   XIoPin* cable = adv.GetVirtPin();     // the connector's hot-plug pin
//   cable->SetInterruptState(1);          // the handler posts (pin, 1 or 2) and calls back
//
// No lock of their own: the owner session keeps two holders from driving the
// output at once; the cable state is written only by the interrupt handler,
// whose callers never run at the same time.
#pragma once

#include <atomic>

#include "XIoPin.h"

class XDevDecoderAdv7619;

class XIoVirtPinAdv : public XIoPin
{
public:
    XIoVirtPinAdv(XDevDecoderAdv7619& driver, OsServices& os, const CMString& name);
    ~XIoVirtPinAdv() override {}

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

    // The handler's side: the cable state it read, then the event (the post
    // and the callback) when the pin's interrupt state is on.
    void SetPinState(EPinState state) { m_eState = state; }
    EPinState GetPinState() const { return m_eState.load(); }
    void Notify();

private:
    XDevDecoderAdv7619* m_poDriver;
    std::atomic<int> m_iInterruptState;
    std::atomic<EPinState> m_eState;
    PFNInterruptCallBack m_pfnCallBack;
    void* m_pvCallBackData;
};

class XIoHpdOutAdv : public XIoPin
{
public:
    XIoHpdOutAdv(XDevDecoderAdv7619& driver, OsServices& os, const CMString& name);
    ~XIoHpdOutAdv() override {}

    // High (2) drives the active port's hot-plug output high, anything else low.
    LStatus SetState(unsigned int session, EPinState state) override;
    LStatus GetState(unsigned int session, EPinState& state) const override;
    LStatus SetDirection(unsigned int session, EPinDirection direction) override;
    LStatus GetDirection(unsigned int session, EPinDirection& direction) const override;
    using XIoPin::GetState;

private:
    XDevDecoderAdv7619* m_poDriver;
};
