// The locks under which this layer creates and releases the handles of the
// board channels (video and audio inputs and outputs), one per channel. The
// interface lets one caller at a time create or release the handles of a
// channel: each channel's handle manager keeps its list and counts without a
// lock. This layer is such a caller for every transport thread at once, so it
// keeps that rule itself, per channel:
//
//   the opens (770, 1025, 2049, 2305), the closing commands (771, 1026,
//   2050, 2306), a session's close, a release left to the last user of a
//   handle and a maker undoing a handle it could not register all make
//   their interface call holding the lock of the handle's channel, and
//   nothing else.
//
//   std::mutex& lock = IocChannelHandleLock::Of(device, IocLSession::eVideoIn, index);  // an open
//   { std::lock_guard<std::mutex> guard(lock); ... LVideoIn_GetHandle ... }
//   IocChannelHandleLock::Remember(handle, lock);   // before the handle goes live
//   std::mutex& lock = IocChannelHandleLock::TakeFor(handle);   // a release: its channel's lock
//
// One lock per channel, because a holder waits inside the library as long as
// the call does: an exclusive open or release stops the channel's capture,
// playback or output, which waits for the channel's mutex (5 s) and may wait
// out a receiver's I2C time-outs (20 s each) while another client holds the
// bus. Only the opens and releases of that same channel wait behind it; those
// of other channels, boards or families never do.
//
// A channel's lock is made at its first open and kept to the end of the
// process. A handle's channel is noted when it is made (Remember) and taken
// back at the start of its release (TakeFor), before the release frees it,
// so a handle made at the same address afterwards, on another channel, keeps
// its own note. A handle without a note (its note could not be stored: out of
// memory, and its maker released it) is released under one fallback lock.
//
// Thread rules. Any request thread and the thread of LIoClose take a
// channel's lock, only around the one interface call, and never two at once.
// A holder waits only inside the library: a release may wait there for its
// channel's callbacks (interrupt and deferred threads), which never enter
// this layer, and a creation may wait for the channel's buffer-set lock,
// whose holders never take one of these. A holder may hold a session's mutex
// (a close releases under it) and takes the live objects' spin lock only
// through the library's Forget; it never takes a session's mutex nor waits
// for another request while holding the lock. The table of channels and
// notes has a mutex of its own, taken for the few steps of a look-up and
// never around a call.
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

    // The lock of the channel (the board, the family of the kind, the
    // channel's index); the fallback lock when it cannot be made.
    static std::mutex& Of(const void* device, IocLSession::EHandleType kind, uint32_t index);
    // Notes the channel lock of a handle just made under it; false when the
    // note cannot be stored (out of memory): the maker releases the handle.
    static bool Remember(const void* handle, std::mutex& lock);
    // The lock of the handle's channel, its note taken back (the fallback
    // lock for a handle without a note).
    static std::mutex& TakeFor(const void* handle);
};
