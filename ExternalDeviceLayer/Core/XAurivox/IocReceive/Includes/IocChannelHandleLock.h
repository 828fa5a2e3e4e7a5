// The one lock under which this layer creates and releases the handles of
// the board channels (video and audio inputs and outputs). The interface
// lets one caller at a time create or release the handles of a channel: its
// handle managers keep their lists and counts without a lock. This layer is
// such a caller for every transport thread at once, so it keeps that rule
// itself, for the whole process (opens and releases are rare; one lock for
// all channels keeps the rule in one place):
//
//   the opens (770, 1025, 2049, 2305), the closing commands (771, 1026,
//   2050, 2306), a session's close, a release left to the last user of a
//   handle and a maker undoing a handle it could not register all make
//   their interface call holding it, and nothing else.
//
//   if (IocChannelHandleLock::Covers(kindMask)) { std::lock_guard<std::mutex> guard(IocChannelHandleLock::Get()); ... }
//
// Thread rules. Any request thread and the thread of LIoClose take it, only
// around the one interface call. A holder waits only inside the library: a
// release may wait there for its channel's callbacks (interrupt and deferred
// threads), which never enter this layer, and a creation may wait for the
// channel's buffer-set lock, whose holders never take this one. A holder
// may hold a session's mutex (a close releases under it) and takes the live
// objects' spin lock only through the library's Forget; it never takes a
// session's mutex nor waits for another request while holding this lock.
// A release left to a value's last user runs holding no other lock of this
// layer, so a request never waits for itself.
#pragma once

#include <cstdint>
#include <mutex>

#include "IocLSession.h"

class IocChannelHandleLock
{
public:
    // The channel kinds whose handles the interface creates and releases
    // under its one-caller rule.
    static constexpr uint32_t sc_uiChannels = (1u << IocLSession::eVideoOut) | (1u << IocLSession::eVideoIn) |
                                              (1u << IocLSession::eAudioIn) | (1u << IocLSession::eAudioOut);

    // True when a kind of the mask is a channel's.
    static bool Covers(uint32_t kindMask) { return (kindMask & sc_uiChannels) != 0; }
    static bool Covers(IocLSession::EHandleType kind) { return kind < 32 && Covers(1u << kind); }

    // The lock. Never destroyed: a session closed at the program's end (an
    // atexit function, a static object's destructor) still takes it.
    static std::mutex& Get()
    {
        static std::mutex* s_poLock = new std::mutex;
        return *s_poLock;
    }
};
