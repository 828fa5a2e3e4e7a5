// A consumer's queue of (source, code) events. Validators registered with the
// queue decide which posted events it keeps; the events wait in a ring of 256
// entries until the queue's one consumer thread takes them with
// WaitForNextEvent. Posting never blocks and never allocates; when more than
// 256 events are pending the oldest are lost.
//
// The spin lock guards the ring and the write count and is never held while
// the OS event is triggered; the read count belongs to the consumer thread.
#pragma once

#include <cstdint>

#include "CMArray.h"
#include "CMFixArray.h"
#include "XObject.h"

class OsServices;
struct SHSpinLock;
struct SHEvent;

// Filter of one queue: accepts an event of its source whose code shares a bit
// with the mask or equals one of the listed codes. Owned by the queue it is
// registered with.
class XEventValidator
{
public:
    XEventValidator() : m_pvSource(nullptr), m_uiCodeMask(0) {}
    XEventValidator(const void* source, uint32_t mask) : m_pvSource(source), m_uiCodeMask(mask) {}

    bool Accepts(const void* source, uint32_t code) const;

    const void* m_pvSource;
    uint32_t m_uiCodeMask;
    CMArray<uint32_t, uint32_t> m_auiCodes;
};

class XEventQueue : public XObject
{
public:
    static constexpr uint32_t sc_uiRingSize = 256;

    struct XSignalElem
    {
        const void* m_pvSource;
        uint32_t m_uiCode;
    };

    explicit XEventQueue(OsServices& os);
    ~XEventQueue() override;

    // -2 null, -1 already registered (same object), 0 registered; the queue owns it from then on.
    int RegisterValidator(XEventValidator* validator);
    // -2 null, -1 not registered, 0 removed; ownership goes back to the caller.
    int UnRegisterValidator(XEventValidator* validator);

    // Filters the event and stores it once when a validator accepts it.
    void EventNotification(const void* source, unsigned int code);

    // 0 with the oldest pending event; -3 time-out, -12 cancelled with nothing
    // pending. 0xFFFFFFFF waits without limit.
    int WaitForNextEvent(unsigned int timeoutMs, const void*& source, unsigned int& code);

    // 1 when a cancelled queue was re-activated, 0 when it was active.
    int Activate();
    // 1 when an active queue was cancelled, 0 when it was already cancelled.
    int Cancel();

    int IsActive() const { return m_bIsActive; }
    uint32_t GetWriteCount() const { return m_uiWriteCount; }
    uint32_t GetReadCount() const { return m_uiReadCount; }
    // Slot of the ring (index modulo the ring size).
    XSignalElem GetSlot(uint32_t index) const;

    XEventQueue(const XEventQueue&) = delete;
    XEventQueue& operator=(const XEventQueue&) = delete;

private:
    static constexpr unsigned int sc_uiWaitForever = 0xFFFFFFFF;

    // Events stored and not yet taken (may exceed the ring size).
    uint32_t PendingCount();

    OsServices& m_roOs;
    SHSpinLock* m_poSpinLock;
    SHEvent* m_poEvent;
    CMArray<XEventValidator*, XEventValidator* const&> m_dapoValidators;
    CMFixArray<sc_uiRingSize, XSignalElem> m_aoRing;
    int32_t m_bIsActive;     // changed by the owner's thread only
    uint32_t m_uiWriteCount; // under the spin lock
    uint32_t m_uiReadCount;  // the consumer's
};
