// A process-wide set of the live objects of one kind of the function
// interface (handles, buffer objects), each with a 32-bit tag. Programs and
// IOC frames pass object values in; a value is read only once it was found
// here, so a freed object or a value never made is refused without a read.
//
//   static LLiveSet* s_poLive = new LLiveSet; // never destroyed (below)
//   if (!s_poLive->Add(object, tag)) ...   // in the object's constructor: out of memory, not live
//   uint32_t tag = 0;
//   if (s_poLive->Lookup(value, tag)) ...  // a live object with its tag
//   s_poLive->Remove(object);              // in its destructor
//
// A process-wide set is built once and never destroyed: the unload that
// removes the objects may run at the program's end, from an atexit function
// or a static object's destructor, after the destructors of the statics
// built later than the unload's caller.
//
// An object that could not be added is not live: its maker destroys it and
// answers LStatus_OUT_OF_MEMORY, so no value handed out with success is ever
// refused as not live.
//
// One spin lock of the flat OS layer guards the set: any thread may call it.
#pragma once

#include <atomic>
#include <cstdint>

#include "CMPointerTable.h"

class LLiveSet
{
public:
    LLiveSet();
    ~LLiveSet();

    // True when the object is in the set; false for a null object or when
    // the set cannot grow (out of memory).
    bool Add(const void* object, uint32_t tag);
    void Remove(const void* object);
    // Calls f(context) under the set's lock when the value is live with the
    // tag, and says whether it did: an object leaves the set before it is
    // freed, so f may read it. f takes no lock and calls no set.
    bool RunIfLive(const void* value, uint32_t tag, void (*f)(void* context), void* context) const;
    // Takes out of the set the first live object for which match(object,
    // context) is true and returns it, or null when there is none; the
    // removal is the one Remove makes (the hook is told), so no new use of
    // the object begins and its later Remove does nothing. match runs under
    // the set's lock: it may read the object, takes no lock and calls no set.
    const void* TakeFirst(bool (*match)(const void* object, void* context), void* context);
    // True with the tag of a live object.
    bool Lookup(const void* value, uint32_t& tag) const;
    bool Contains(const void* value) const;
    uint32_t GetCount() const;

    // One process-wide function told of every removal from any set (an
    // object in it taken out), inside
    // the set's lock (so it must take no lock that is held around a set's
    // call); null for none.
    typedef void (*PFN_RemovalHook)(const void* object);
    static void SetRemovalHook(PFN_RemovalHook hook);
    // Tells the hook that an object still in its set no longer stands for
    // what it was handed out as (a capture buffer's object whose input freed
    // the buffer).
    static void NotifyWithdrawn(const void* object);

    LLiveSet(const LLiveSet&) = delete;
    LLiveSet& operator=(const LLiveSet&) = delete;

private:
    // Under the lock.
    void RemoveLocked(const void* object);

    void* m_pvLock;
    CMPointerTable<uint32_t> m_oObjects; // grows with the live objects
    static std::atomic<PFN_RemovalHook> ms_pfnRemovalHook;
};
