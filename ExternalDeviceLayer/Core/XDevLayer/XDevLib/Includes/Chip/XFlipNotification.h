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
        : m_roOs(os), m_rpoLock(lock), m_uiValue(0), m_uiFieldsLeft(0), m_uiMark(sc_uiNoFieldMark),
          m_puiNotification(nullptr)
    {
    }

    // The field mark of an owner that has none: every field call counts.
    static constexpr uint64_t sc_uiNoFieldMark = ~0ull;

    // Shows a surface with show() and reports value through notification once
    // it is on screen: from the next field interrupt for a
    // LVideoOut_FlipType_NEXT_FIELD_WAIT flip, at once otherwise. The
    // notification is armed only once show() has programmed the surface, so
    // that a field interrupt while it is programmed cannot report it early
    // (one that comes between programming and arming reports it a field
    // late). A surface show() refuses is never shown: its notification never
    // arrives, and the one still pending for the surface shown before stays
    // pending.
    //
    // mark() gives the owner's field mark (a value that changes with every
    // field start: the display's field count, the bridge's stamps), read at
    // the arming under the owner's spin lock: a field call that still finds
    // it is for a field that started before the arming, whose interrupt was
    // read before and dispatched after, and delivers nothing.
    template <typename TShow, typename TMark>
    LStatus Show(LVideoOut_FlipType flip, uint32_t value, volatile uint32_t* notification, TShow show, TMark mark)
    {
        return ShowAfterFields(
            flip, value, notification,
            [&](uint32_t& fields)
            {
                fields = 1;
                return show();
            },
            mark);
    }
    template <typename TShow>
    LStatus Show(LVideoOut_FlipType flip, uint32_t value, volatile uint32_t* notification, TShow show)
    {
        return Show(flip, value, notification, show, [] { return sc_uiNoFieldMark; });
    }

    // The same for a fetch that may leave the surface to a later interrupt:
    // show(fields) programs it and sets fields to the number of field
    // interrupts from now on after which it is on screen (1: the next one);
    // each must find a mark other than the one before it.
    template <typename TShow, typename TMark>
    LStatus ShowAfterFields(LVideoOut_FlipType flip, uint32_t value, volatile uint32_t* notification, TShow show,
                            TMark mark)
    {
        uint32_t fields = 1;
        const LStatus status = show(fields);
        if (status < 0)
            return status;
        if (flip == LVideoOut_FlipType_NEXT_FIELD_WAIT)
        {
            m_roOs.SpinLock_Lock(m_rpoLock);
            m_uiValue = value;
            m_uiFieldsLeft = fields != 0 ? fields : 1;
            m_uiMark = mark();
            m_puiNotification = notification;
            m_roOs.SpinLock_Unlock(m_rpoLock);
        }
        else if (notification != nullptr)
        {
            *notification = value;
        }
        return status;
    }
    template <typename TShow>
    LStatus ShowAfterFields(LVideoOut_FlipType flip, uint32_t value, volatile uint32_t* notification, TShow show)
    {
        return ShowAfterFields(flip, value, notification, show, [] { return sc_uiNoFieldMark; });
    }

    // Counts a field start and writes the pending notification once its
    // surface is on screen; called on the field interrupt with the field mark
    // the call found. A call that finds the mark of the arming, or of the
    // field counted last, started no field since: nothing is counted.
    void Deliver(uint64_t mark = sc_uiNoFieldMark)
    {
        m_roOs.SpinLock_Lock(m_rpoLock);
        const bool started = mark == sc_uiNoFieldMark || m_uiMark == sc_uiNoFieldMark || mark != m_uiMark;
        if (m_puiNotification != nullptr && started)
        {
            m_uiMark = mark;
            if (--m_uiFieldsLeft == 0)
            {
                *m_puiNotification = m_uiValue;
                m_puiNotification = nullptr;
            }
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
    uint32_t m_uiFieldsLeft; // field interrupts until the pending one is written
    uint64_t m_uiMark;       // the field mark at the arming, then of the field counted last
    volatile uint32_t* m_puiNotification;
};
