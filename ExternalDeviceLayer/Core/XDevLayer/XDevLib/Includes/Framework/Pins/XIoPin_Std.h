// A line reached through a chip register of an XDevIoAccessStd: output,
// input, direction and interrupt-enable bits given by masks (0: the line has
// no such bit). Its interrupt is one registration with the interrupt manager
// (deferred by default); on each interrupt the line's level is read and
// (pin, level) posted to the event manager before the callback runs.
//
// The pin keeps what its owner last asked of its interrupt (SetInterruptState).
// The interrupt manager's Disable clears every handler and only the owners
// switch them on again; an owner that switches its interrupt on once, when it
// is built, would lose it at the next hardware initialisation or device reset.
// So the access device's Reset, which runs between the manager's Disable and
// Enable, re-arms (RearmInterrupt) every pin whose owner left its interrupt on
// and whose handler is no longer enabled; a pin its owner switched off stays
// off, and a pin whose handler is still enabled (the first initialisation) is
// not touched.
//
// Threads: SetInterruptState is called by the pin's owner, on whatever thread
// it runs; RearmInterrupt by the access device's Reset, on the thread that
// resets the devices. The interrupt-state mutex guards the recorded request;
// a switch on (the owner's or a re-arm) is made under it and waits for
// nothing, so the two never meet halfway. A switch off records the request
// under it, then, with it released, disables the handler, which waits as the
// interrupt manager's DisableHandler does for the thread it is made on: from
// an application thread for the pin's callbacks on both of the manager's
// threads, from a deferred callback (another pin's) for the pin's calls on
// the pass's thread, from a pass's callback for nothing; a callback may
// therefore switch its own pin, and a re-arm after the record finds the
// request off. A switch off made from a pass's callback returns while the
// pin's deferred callback may still be running: it frees and resets nothing
// that callback uses. The switch off then clears the interrupt-enable bit
// under it, unless a switch on came after its disable (the handler is
// enabled again), which stands; request, handler and bit always tell the
// same. After a switch on, the callback may get one call for an interrupt
// read or owed before the switch off: it reads its device's state and takes
// a call with nothing pending as nothing to do.
// Lock order: the interrupt-state mutex, then the access device's spin lock;
// nothing is called back while it is held.
#pragma once

#include "XInterruptHandler.h"
#include "XIoPin.h"

class XDevIoAccessStd;
class XEventNotificationMgr;
class XInterruptMgr;

class XIoPinStd : public XIoPin
{
public:
    // Interrupt type of a line without interrupt.
    static constexpr XInterruptHandler::EInterruptType sc_eNoInterrupt =
        static_cast<XInterruptHandler::EInterruptType>(18);

    XIoPinStd(OsServices& os, XEventNotificationMgr& eventMgr, const CMString& name, XDevIoAccessStd& access,
              unsigned int reg, unsigned int outputMask, unsigned int inputMask, unsigned int directionMask,
              unsigned int interruptEnableMask, XInterruptHandler::EInterruptType type, unsigned int source);
    ~XIoPinStd() override;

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

    // Switches the interrupt on again when the owner's last request was on
    // and the handler is not enabled: 1 when re-armed, 0 when nothing was to
    // be done, -1 when the register write failed.
    int RearmInterrupt();

    LStatus GetAccessInfo(unsigned int& reg, unsigned int& outputMask, unsigned int& inputMask,
                          unsigned int& directionMask) const;
    unsigned int GetRegister() const { return m_uiRegister; }

    // Reached from the interrupt manager; 1.
    static int32_t OnInterrupt(XInterruptHandler& handler);
    LStatus OnInterrupt();

private:
    EPinState LevelOf(unsigned int value) const;
    // The manager's handler and the interrupt-enable bit on; under the mutex.
    LStatus SwitchOnLocked();
    // The interrupt-enable bit alone; under the mutex.
    LStatus WriteInterruptEnable(int enable);

    XDevIoAccessStd* m_poAccess;
    unsigned int m_uiRegister;
    unsigned int m_uiOutputMask;
    unsigned int m_uiInputMask;
    unsigned int m_uiDirectionMask;
    unsigned int m_uiInterruptEnableMask;
    XInterruptMgr* m_poInterruptMgr;
    XInterruptHandler::EInterruptType m_eInterruptType;
    unsigned int m_uiSource;
    XInterruptHandler* m_poHandler;
    XEventNotificationMgr* m_poEventMgr;
    PFNInterruptCallBack m_pfnCallBack;
    void* m_pvUserData;
    SHMutex* m_hInterruptStateMutex;
    // The owner's last SetInterruptState: 1 on, 0 off (also before any, and
    // for a new handler record).
    int m_bInterruptRequested;
};
