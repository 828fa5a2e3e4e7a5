// The objects that IOC replies handed out, by kind: the one registry both
// the live check of request values and the sessions' records go by. Handle,
// device and buffer values in a request are addresses in this process; a
// value reaches an interface function only when it is a live object of the
// kind the command expects: a board as Aurivox_GetDevice gives it, or a
// value an earlier reply handed out that no closing command (of any session)
// has taken back and that the device layer has not destroyed (its live sets
// tell Forget when an object leaves them).
//
// Each entry carries a generation, new for every object that enters: a
// session records it with the value and releases the value only while the
// entry still has it, so an object made later at the same address (by
// another session, or after an unload and a new load) is never taken for
// the old one. Taking a value out is one step with its check: of two closes
// of one value, one takes it and the other is refused.
//
//   uint64_t generation = IocLiveObjects::Add(buffer, IocLSession::eBuffer);   // a reply hands it out
//   if (!IocLiveObjects::Contains(value, IocLiveObjects::sc_uiAnyBuffer)) ...   // refuse: -2
//   if (IocLiveObjects::Take(value, kinds)) ... close it                         // a closing command
//   if (IocLiveObjects::TakeGeneration(value, generation)) ... release it        // a session's close
//   uint64_t kept = IocLiveObjects::Withdraw(value, kinds);                      // a give-back command
//   IocLiveObjects::Settle(value, kept, status != LStatus_OK);                   // ... back when it failed
//   IocLiveObjects::Forget(buffer);                                              // destroyed elsewhere
//
// One spin lock of the flat OS layer guards the entries and the generation
// counter: any thread may call, and Forget may run inside a live set's own
// lock (it takes no other lock).
#pragma once

#include <cstdint>

#include "IocLSession.h"

class IocLiveObjects
{
public:
    // An entry's kinds are a mask of the handle types' bits.
    static uint32_t Bit(IocLSession::EHandleType kind) { return 1u << kind; }
    static constexpr uint32_t sc_uiAnyBuffer = (1u << IocLSession::eBuffer) | (1u << IocLSession::eXBuffer) |
                                               (1u << IocLSession::eVideoCaptureBuffer) |
                                               (1u << IocLSession::eAudioCaptureBuffer);
    // Buffer objects whose reference the host owns (not a capture buffer's).
    static constexpr uint32_t sc_uiOwnedBuffer = (1u << IocLSession::eBuffer) | (1u << IocLSession::eXBuffer);

    // Hands the value out as kind and returns its entry's generation: a new
    // one for a value that was not live, the one it has for a live value
    // handed out again (the same object). 0, never a generation, for null
    // and when the entry cannot be stored (out of memory): the value is not
    // live then.
    static uint64_t Add(const void* value, IocLSession::EHandleType kind);
    // Takes the value out, whatever its kinds.
    static void Forget(const void* value);
    // True for a value recorded with one of the kinds of the mask.
    static bool Contains(const void* value, uint32_t kindMask);
    // Takes the value out when it is live with one of the kinds of the mask;
    // true for the one caller that took it.
    static bool Take(const void* value, uint32_t kindMask);
    // Takes the value out when its entry still has the generation; true for
    // the one caller that took it.
    static bool TakeGeneration(const void* value, uint64_t generation);
    // Takes the value out for a call that may give it back: as Take (one
    // step with the check), but the entry stays, marked withdrawn, until
    // Settle; the step needs no memory, so a give-back is never refused for
    // want of it and Settle always finds the entry. Its generation for the
    // one caller that took it, else 0. Meanwhile the value is not live;
    // Forget drops the entry, a new Add of the value makes it live anew with
    // a new generation.
    static uint64_t Withdraw(const void* value, uint32_t kindMask);
    // Ends that Withdraw: with restore the entry is live again, else it goes;
    // nothing when the value was forgotten meanwhile or handed out anew.
    static void Settle(const void* value, uint64_t generation, bool restore);
    // True for a board the library enumerates.
    static bool IsDevice(const void* value);
    static uint32_t GetCount();
    // Every entry goes (the unload); generations are never given again.
    static void Clear();
};

// Forget as a plain function, for the device layer's live sets.
void IocLiveObjects_Forget(const void* value);
