// The buffer objects a capture handle (video or audio input) knows: one
// object per capture buffer of its input, each holding one reference of the
// list. The capture buffers point back to their objects (the XBuffer's user
// slot), which is how a buffer the input hands out becomes the object the
// program receives (CLBuffer_FromXBuffer).
//
//   handle.m_oBuffers.AddChannelBuffers(input);                  // on open: the input's buffers, +1 each
//   LCaptureBuffers_Destroying(input, [&] { return input.CreateBuffers(...); });
//   handle.m_oBuffers.Rebuild(device, input);                    // after it succeeded: new objects
//   LCaptureBuffers_Destroying(input, [&] { return input.DestroyBuffers(); });
//   handle.m_oBuffers.DropAll();                                 // after it succeeded
//
// Whatever handle destroys an input's buffers, the objects over them are
// detached (no XBuffer, no planes) when the input has freed them, so another
// handle's list or a program still holding one never reaches freed memory.
//
// Deleting a list keeps its references: they stay with the capture buffers
// that point back to the objects, and are dropped when those buffers are
// destroyed (or the device object goes). The channel template parameter needs
// GetInternalBuffer(i) (null past the end). Not thread-safe: a handle and its
// list are used by one thread at a time.
//
// The buffer-set lock of a channel (a std::mutex, one per channel, kept by
// its handle manager) orders the handles of one channel against each other:
// it is held across every change of the channel's buffers made through a
// handle (the channel's create or destroy together with the objects built
// over the new buffers or detached from the old ones) and across the walk
// that lists the buffers for a handle being opened, so that an open never
// reads a buffer another handle's change is freeing, nor lists a set half
// made or not yet wrapped. Under it the channel's own locks are taken, never
// the reverse: no call holding a channel lock takes it, and its holder waits
// for no other thread.
#pragma once

#include <cstdint>

#include "CMArray.h"
#include "CMArrayTryAdd.h"
#include "LBufferClass.h"
#include "LStatus.h"
#include "VlnAssert.h"
#include "XBuffer.h"
#include "XBufferSetClaim.h"

class CAurivoxDevice;

typedef CMArray<CLBuffer*, CLBuffer* const&> CLBufferArray;

class LCaptureBufferList
{
public:
    LCaptureBufferList() {}
    // The list's references stay with the capture buffers (see above).
    ~LCaptureBufferList();

    // Appends the object of every capture buffer of the channel not listed
    // yet, with one more reference; a buffer without object is reported and
    // skipped.
    template <class X> void AddChannelBuffers(X& channel)
    {
        for (unsigned int i = 0;; ++i)
        {
            XBuffer* buffer = channel.GetInternalBuffer(i);
            if (buffer == nullptr)
                break;
            CLBuffer* object = CLBuffer_FromXBuffer(buffer);
            if (!VLN_ASSERT(object != nullptr))
                continue;
            // The list's reference goes with an entry it could not store.
            if (!Contains(object))
            {
                object->AddRef();
                if (!CMArray_TryAdd(m_dapoBuffers, object))
                    object->UnRef();
            }
        }
    }

    // Drops the list, then lists a new object (not owning its buffer) over
    // every capture buffer of the channel, in index order. False when a
    // buffer is left without a listed live object (out of memory).
    template <class X> bool Rebuild(CAurivoxDevice* device, X& channel)
    {
        DropAll();
        bool all = true;
        for (unsigned int i = 0;; ++i)
        {
            XBuffer* buffer = channel.GetInternalBuffer(i);
            if (buffer == nullptr)
                break;
            CLBuffer* object = new CLBuffer(device, buffer, 0);
            // Not live (out of memory): no program could use it.
            if (!VLN_ASSERT(object->IsValid()) || !VLN_ASSERT(CLBuffer_IsLive(object)))
            {
                object->UnRef();
                all = false;
                continue;
            }
            if (!Contains(object) && !CMArray_TryAdd(m_dapoBuffers, object))
            {
                object->UnRef();
                all = false;
            }
        }
        return all;
    }

    // Drops the list's reference of every object and empties it.
    void DropAll();

    bool Contains(const CLBuffer* object) const;
    int GetCount() const { return m_dapoBuffers.GetCount(); }
    CLBuffer* GetAt(int index) const { return m_dapoBuffers.GetAt(index); }

    LCaptureBufferList(const LCaptureBufferList&) = delete;
    LCaptureBufferList& operator=(const LCaptureBufferList&) = delete;

private:
    CLBufferArray m_dapoBuffers;
};

// The objects over a channel's capture buffers, taken before an operation
// that may free them; after it, every object whose buffer the channel no
// longer has is detached and the references freed lists left with it dropped.
class LCaptureBufferDetach
{
public:
    template <class X> explicit LCaptureBufferDetach(X& channel)
    {
        for (unsigned int i = 0;; ++i)
        {
            XBuffer* buffer = channel.GetInternalBuffer(i);
            if (buffer == nullptr)
                break;
            CLBuffer* object = CLBuffer_FromXBuffer(buffer);
            if (object != nullptr && !CMArray_TryAdd(m_dapoObjects, object))
                m_bComplete = false;
        }
    }

    // False when an object could not be taken: it would not be detached, so
    // the operation must not run.
    bool IsComplete() const { return m_bComplete; }

    // Detaches the objects whose buffer is not among the channel's buffers
    // now (a buffer made since at the same address has no object yet).
    template <class X> void Finish(X& channel)
    {
        for (int j = 0; j < m_dapoObjects.GetCount(); ++j)
        {
            CLBuffer* object = m_dapoObjects.GetAt(j);
            bool kept = false;
            for (unsigned int i = 0; !kept; ++i)
            {
                XBuffer* buffer = channel.GetInternalBuffer(i);
                if (buffer == nullptr)
                    break;
                kept = CLBuffer_FromXBuffer(buffer) == object;
            }
            if (!kept)
                DetachOne(object);
        }
        m_dapoObjects.RemoveAll();
    }

    LCaptureBufferDetach(const LCaptureBufferDetach&) = delete;
    LCaptureBufferDetach& operator=(const LCaptureBufferDetach&) = delete;

    // Detaches one object and drops the references freed lists left with it.
    static void DetachOne(CLBuffer* object);

private:

    CLBufferArray m_dapoObjects;
    bool m_bComplete = true;
};

// Every change of a channel's buffers through a handle is made under the
// channel's buffer-set lock (above), held by the caller: a change through
// another handle waits its turn, so a second set never joins and no object
// is made over a buffer another change frees. Under it the change holds the
// channel's buffer-set claim (XBufferSetClaim) across the channel's change
// and the objects' (detached, rebuilt): the channel loans nothing meanwhile,
// and a change made beside it without the lock is refused.

// Runs operation (returning LStatus), which may destroy the channel's
// capture buffers, with the objects over them detached after it; its result.
// LStatus_OUT_OF_MEMORY, the operation not run, when the objects could not
// all be taken beforehand.
template <class X, class F> LStatus LCaptureBuffers_Destroying(X& channel, F operation)
{
    LCaptureBufferDetach detach(channel);
    if (!detach.IsComplete())
        return LStatus_OUT_OF_MEMORY;
    const LStatus status = operation();
    detach.Finish(channel);
    return status;
}

// The channel's DestroyBuffers, the objects over its buffers detached once
// it freed them; its result.
template <class X> LStatus LCaptureBuffers_Destroy(X& channel)
{
    XBufferSetClaim::Scope claim(channel.GetBufferSetClaim());
    if (!claim.IsHeld())
        return LStatus_FAIL;
    return LCaptureBuffers_Destroying(channel, [&] { return channel.DestroyBuffers(); });
}

// The channel's DestroyBuffers through a handle: -1 when refused (the list
// kept), else the list's references dropped and 0.
template <class X> LStatus LCaptureBuffers_DestroyListed(LCaptureBufferList& list, X& channel)
{
    if (LCaptureBuffers_Destroy(channel) < 0)
        return LStatus_FAIL;
    list.DropAll();
    return LStatus_OK;
}

// A buffer-creating operation of the channel (which replaces its buffers):
// the objects over the old ones, in any handle's list, lose them; on
// success the list is rebuilt over the new buffers. The operation's failure,
// with the list unchanged, else 0. When not every new buffer gets a live
// object (out of memory) the new buffers go again, with the list, and the
// answer is LStatus_OUT_OF_MEMORY: a buffer without object could be loaned
// but never given back.
template <class X, class F>
LStatus LCaptureBuffers_Create(LCaptureBufferList& list, CAurivoxDevice* device, X& channel, F operation)
{
    XBufferSetClaim::Scope claim(channel.GetBufferSetClaim());
    if (!claim.IsHeld())
        return LStatus_FAIL;
    const LStatus status = LCaptureBuffers_Destroying(channel, operation);
    if (status < 0)
        return status;
    if (list.Rebuild(device, channel))
        return LStatus_OK;
    VLN_ASSERT(LCaptureBuffers_DestroyListed(list, channel) >= 0);
    return LStatus_OUT_OF_MEMORY;
}

// Asks the decoders of an input in list order until one answers 0; a missing
// decoder, or one without the side wanted (side(decoder) null), ends the
// walk. The last answer; `none` when no decoder was asked.
template <class X, class SIDE, class ASK> LStatus LCaptureDecoders_Ask(const X& input, SIDE side, ASK ask, LStatus none)
{
    LStatus status = none;
    for (int i = 0; i < input.GetDecoderCount(); ++i)
    {
        auto* wanted = side(input.GetDecoder(static_cast<unsigned int>(i)));
        if (wanted == nullptr)
            break;
        status = ask(*wanted);
        if (status == LStatus_OK)
            break;
    }
    return status;
}

// A capture input's GetCaptureState through a handle: the state (idle
// until the input answers) and its four buffer counts (requested, ready,
// loaned, allocated) go to the outputs given, any of which may be null. The
// input's failure, with no output written, else 0.
template <class X, class STATE>
LStatus LCaptureState_Get(X& input, STATE idle, STATE* state, uint32_t* requested, uint32_t* ready, uint32_t* loaned,
                          uint32_t* total)
{
    STATE current = idle;
    unsigned int counts[4] = {};
    const LStatus status = input.GetCaptureState(current, counts[0], counts[1], counts[2], counts[3]);
    if (status != LStatus_OK)
        return status;
    if (state != nullptr)
        *state = current;
    uint32_t* outputs[4] = {requested, ready, loaned, total};
    for (int i = 0; i < 4; ++i)
    {
        if (outputs[i] != nullptr)
            *outputs[i] = counts[i];
    }
    return LStatus_OK;
}

// Leaves the channel's capture buffers without objects: each object is
// detached and the references freed lists left with it dropped. Run when
// the handles that listed them are gone for good (the device object's end).
template <class X> void LCaptureBuffers_Forget(X& channel)
{
    // One buffer at a time: nothing to list, so nothing can be left out.
    for (unsigned int i = 0;; ++i)
    {
        XBuffer* buffer = channel.GetInternalBuffer(i);
        if (buffer == nullptr)
            break;
        CLBuffer* object = CLBuffer_FromXBuffer(buffer);
        buffer->m_pvUserData = nullptr;
        if (object != nullptr)
            LCaptureBufferDetach::DetachOne(object);
    }
}
