// A line reached through a chip register of an XDevIoAccessStd: output,
// input, direction and interrupt-enable bits given by masks (0: the line has
// no such bit). Its interrupt is one registration with the interrupt manager
// (deferred by default); on each interrupt the line's level is read and
// (pin, level) posted to the event manager before the callback runs.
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

    LStatus GetAccessInfo(unsigned int& reg, unsigned int& outputMask, unsigned int& inputMask,
                          unsigned int& directionMask) const;
    unsigned int GetRegister() const { return m_uiRegister; }

    // Reached from the interrupt manager; 1.
    static int32_t OnInterrupt(XInterruptHandler& handler);
    LStatus OnInterrupt();

private:
    EPinState LevelOf(unsigned int value) const;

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
};
