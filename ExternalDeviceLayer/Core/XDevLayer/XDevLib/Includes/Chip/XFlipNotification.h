// Flip notification of a surface fetch: the value a caller waits for is
// written through its pointer once the field that shows the new surface has
// started. The owner's spin lock guards the pending notification, since the
// field interrupt delivers it while callers arm, withdraw or drop it.
#pragma once

#include <cstdint>

#include "LApiTypes.h"
#include "LStatus.h"
#include "OsServices.h"

class XFlipNotification
{
public:
    // lock refers to the owner's spin lock pointer, which the owner creates
    // and destroys; it stays null when its creation failed.
    XFlipNotification(OsServices& os, SHSpinLock* const& lock)
        : m_roOs(os), m_rpoLock(lock), m_uiValue(0), m_puiNotification(nullptr)
    {
    }

    // Shows a surface with show() and reports value through notification once
    // it is on screen: from the next field interrupt for a
    // LVideoOut_FlipType_NEXT_FIELD_WAIT flip, at once otherwise. The
    // notification is armed only once show() has programmed the surface, so
    // that a field interrupt while it is programmed cannot report it early
    // (one that comes between programming and arming reports it a field
    // late). A surface show() refuses is never shown: its notification never
    // arrives, and the one still pending for the surface shown before stays
    // pending.
    template <typename TShow>
    LStatus Show(LVideoOut_FlipType flip, uint32_t value, volatile uint32_t* notification, TShow show)
    {
        const LStatus status = show();
        if (status < 0)
            return status;
        if (flip == LVideoOut_FlipType_NEXT_FIELD_WAIT)
        {
            m_roOs.SpinLock_Lock(m_rpoLock);
            m_uiValue = value;
            m_puiNotification = notification;
            m_roOs.SpinLock_Unlock(m_rpoLock);
        }
        else if (notification != nullptr)
        {
            *notification = value;
        }
        return status;
    }

    // Writes the pending notification, if any; called on the field interrupt.
    void Deliver()
    {
        m_roOs.SpinLock_Lock(m_rpoLock);
        if (m_puiNotification != nullptr)
        {
            *m_puiNotification = m_uiValue;
            m_puiNotification = nullptr;
        }
        m_roOs.SpinLock_Unlock(m_rpoLock);
    }

    // Drops a pending notification that was not delivered.
    void Clear()
    {
        m_roOs.SpinLock_Lock(m_rpoLock);
        m_puiNotification = nullptr;
        m_roOs.SpinLock_Unlock(m_rpoLock);
    }

    XFlipNotification(const XFlipNotification&) = delete;
    XFlipNotification& operator=(const XFlipNotification&) = delete;

private:
    OsServices& m_roOs;
    SHSpinLock* const& m_rpoLock;
    uint32_t m_uiValue;
    volatile uint32_t* m_puiNotification;
};
