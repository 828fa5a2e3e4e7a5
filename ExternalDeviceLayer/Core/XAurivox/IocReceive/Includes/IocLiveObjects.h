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
// A value in use by a request stays alive until that request leaves. Each
// request pins every value it names (Enter, in the step of its check; a user
// count per entry) and unpins them when it ends (Leave). A release (a
// closing command, a session's close, a give-back) takes the value in one
// step: from then on it is not live, so new uses answer -2. A releasing
// request's own pin goes with the take (or with its revoke, below), so it
// never waits for itself. When
// no other request uses the value the releaser runs the release at once;
// else the release revokes first: still holding one use, the releaser ends
// every wait on the value (IocLSession::RevokeHandle: the device layer
// cancels its queue, an exclusive handle's channel stops, and the waits
// answer -12 at once; a wait on a signal the channel shares with other
// handles ends with the channel's next field or buffer: see there), so that
// no user waits on a value nobody will free.
// Then its use goes, and the last user to leave runs the release on its own
// thread, after its own call, holding no lock of this layer (the releaser
// itself when the others left meanwhile). A give-back is not left: its reply
// must be its own call's status (a give-back through a read-only handle or
// another input's handle fails, and the loan stays), so it waits for the
// buffer's other users to leave (AwaitOthers) and then makes its call.
//
//   uint64_t pin = IocLiveObjects::Enter(value, kinds);        // a request names it: 0 means refuse (-2)
//   IocLiveObjects::Leave(value, pin);                          // the request ends (may run a release left to it)
//   uint64_t generation = IocLiveObjects::Add(buffer, IocLSession::eBuffer);   // a reply hands it out
//   switch (IocLiveObjects::TakePinned(value, pin, kinds))     // a closing command
//   switch (IocLiveObjects::TakeGeneration(value, generation, kind))            // a session's close
//   switch (IocLiveObjects::WithdrawPinned(value, pin))        // a give-back command
//   IocLiveObjects::AwaitOthers(value, pin);                   // ... eLeft: its other users leave first
//   IocLiveObjects::Settle(value, pin, status != LStatus_OK);  // ... after the give-back's call
//   IocLiveObjects::Forget(buffer);                            // destroyed elsewhere
//
// One spin lock of the flat OS layer guards the entries (their user counts
// and the releases left in them) and the generation counter: any thread may
// call. Forget may run inside a live set's own lock: it runs nothing, and
// takes no other lock but, when it drops a buffer a give-back waits on, the
// give-back lock for an instant (whose holders take only the spin lock).
//
// The one wait, AwaitOthers: a give-back waits for the requests inside a
// call naming its buffer (buffer commands, a video or audio output given the
// buffer), holding its pins (the buffer's is gone, its input handle's stays)
// and no lock. No new use of the buffer begins meanwhile, and those calls
// end on their own: none waits for a request or a lock of this layer, nor
// for a give-back. A release of the input's handle that meets the waiting
// give-back is left to it (revoked first, as for any request).
//
// A take that leaves a release behind calls the device layer's cancel of the
// value's waits (holding no lock of this layer but a session's mutex on a
// session's close) and may then run the release as Leave does. Leave calls
// releasing functions of the interface, never under the spin lock; a
// channel's handle it releases through IocLSession::ReleaseHandle, under the
// lock of the handle's channel, so the release left to a request thread
// waits for another thread's open or release of a handle of that channel to
// leave the interface, and they for it.
#pragma once

#include <cstdint>
#include <mutex>

#include "IocLSession.h"
#include "LStatus.h"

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

    // The outcome of a take for a release.
    enum ETaken
    {
        eRefused, // not live (never, or already taken): answer -2, no call
        eNow,     // taken, no other request uses it: the releaser makes the call now
        eLeft,    // taken, its waits ended, the release left to the last request using it
    };

    // Pins the value when it is live with one of the kinds of the mask: the
    // pin (the entry's generation), else 0.
    static uint64_t Enter(const void* value, uint32_t kindMask);
    // Unpins it; the last user of a taken value runs the release left to it.
    // Nothing when the entry went meanwhile (forgotten, or another object
    // at the address: another generation).
    static void Leave(const void* value, uint64_t pin);

    // Hands the value out as kind and returns its entry's generation: a new
    // one for a value that was not live, the one it has for a live value
    // handed out again (the same object). 0, never a generation, for null
    // and when the entry cannot be stored (out of memory): the value is not
    // live then.
    static uint64_t Add(const void* value, IocLSession::EHandleType kind);
    // Takes the value out, whatever its kinds and users (the object is gone:
    // a release left to its last user is dropped).
    static void Forget(const void* value);
    // True for a value recorded with one of the kinds of the mask.
    static bool Contains(const void* value, uint32_t kindMask);
    // Takes the value out for a closing command that pinned it (the pin
    // goes with it unless refused). A release left to the last user first
    // ends the value's waits (IocLSession::RevokeHandle, on this thread),
    // then calls the releasing function of the value's kind (of the mask's
    // kinds the lowest), the one a session's close calls.
    static ETaken TakePinned(const void* value, uint64_t pin, uint32_t kindMask);
    // Takes the value out when its entry still has the generation (a
    // session's close, a maker undoing its object); a release left to the
    // last user ends the value's waits first, as TakePinned, and then calls
    // the releasing function of kind.
    static ETaken TakeGeneration(const void* value, uint64_t generation, IocLSession::EHandleType kind);
    // Takes a buffer out for a give-back that pinned it (the pin goes with
    // it unless refused): the entry stays, marked withdrawn, so that a failed
    // give-back can put it back; the step needs no memory. eNow: the caller
    // gives back and then calls Settle with its pin. eLeft: other requests
    // use it; the caller first waits for them with AwaitOthers, then gives
    // back and settles alike, so that its reply is its own call's status.
    // Meanwhile the value is not live; Forget drops the entry, a new Add of
    // the value makes it live anew with a new generation.
    static ETaken WithdrawPinned(const void* value, uint64_t pin);
    // Waits until no request uses the withdrawn buffer any more (none can
    // begin to), or its entry went or was made anew. The one wait of this
    // layer; see the thread rules above.
    static void AwaitOthers(const void* value, uint64_t generation);
    // The lock of that wait (never destroyed); a test holds a give-back at it.
    static std::mutex& GiveBackLock();
    // Ends a give-back: with restore the entry is live again, else it goes;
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
