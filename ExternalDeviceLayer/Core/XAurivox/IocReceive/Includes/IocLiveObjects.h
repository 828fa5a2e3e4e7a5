// The objects that IOC replies handed out, by kind. Handle, device and
// buffer values in a request are addresses in this process; a value reaches
// an interface function only when it is a live object of the kind the
// command expects: a board as Aurivox_GetDevice gives it, or a value an
// earlier reply handed out that no closing command (of any session) has
// taken back and that the device layer has not destroyed (its live sets
// tell Forget when an object leaves them), so an address reused by a new
// object is never taken for the old one.
//
//   IocLiveObjects::Add(buffer, IocLiveObjects::eBuffer);    // a reply hands it out
//   if (!IocLiveObjects::Contains(value, IocLiveObjects::sc_uiAnyBuffer)) ... // refuse: -2
//   IocLiveObjects::Forget(buffer);                           // closed or destroyed
//
// One spin lock of the flat OS layer guards the set: any thread may call it,
// and Forget may run inside a live set's own lock (it takes no other lock).
#pragma once

#include <cstdint>

class IocLiveObjects
{
public:
    // The first nine are the session's handle kinds.
    enum EKind : uint32_t
    {
        eVideoOut = 0,
        eVideoIn = 1,
        eBuffer = 2,
        eI2c = 3,
        eIo = 4,
        eHotPlugQueue = 5,
        eAudioIn = 6,
        eAudioOut = 7,
        eXBuffer = 8,
        eVideoCaptureBuffer = 9,
        eAudioCaptureBuffer = 10,
    };
    static uint32_t Bit(EKind kind) { return 1u << kind; }
    static constexpr uint32_t sc_uiAnyBuffer =
        (1u << eBuffer) | (1u << eXBuffer) | (1u << eVideoCaptureBuffer) | (1u << eAudioCaptureBuffer);
    // Buffer objects whose reference the host owns (not a capture buffer's).
    static constexpr uint32_t sc_uiOwnedBuffer = (1u << eBuffer) | (1u << eXBuffer);

    static void Add(const void* value, EKind kind);
    // Takes the value out, whatever its kinds.
    static void Forget(const void* value);
    // True for a value recorded with one of the kinds of the mask.
    static bool Contains(const void* value, uint32_t kindMask);
    // True for a board the library enumerates.
    static bool IsDevice(const void* value);
    static uint32_t GetCount();
    static void Clear();
};

// Forget as a plain function, for the device layer's live sets.
void IocLiveObjects_Forget(const void* value);
