// The claim on a capture channel's set of buffers, held for a whole change
// of the set: a creation (its destroy of the old set included), a destroy,
// and the function interface's buffer objects made over the new set or
// detached from the old one. One change at a time: a change met by another
// thread's is refused at once, so that no two sets join one channel. The
// claiming thread may claim again (a creation's own destroy, the interface's
// change around the channel's), so one claim covers the whole. The function
// interface orders its handles' changes by its buffer-set lock
// (LCaptureBufferList.h) and takes the claim under it. A channel loans no
// buffer while another thread holds the claim (IsHeldElsewhere, read in the
// loan's own section): a new set joins before the function interface has
// made its objects over it, and a loan then would hand out a buffer whose
// object is still being written.
//
//   XBufferSetClaim::Scope claim(m_oBufferSetClaim);   // in the channel
//   if (!claim.IsHeld())
//       return LStatus_FAIL;          // another thread changes the set
//   ... destroy, create ...           // left when the scope ends
//
// Thread-safe: the owner is an atomic thread id taken by compare-and-swap
// and given back by its owner; the depth is touched by the owner only.
// Nothing waits.
#pragma once

#include <atomic>
#include <cstdint>

#include "OsServices.h"

class XBufferSetClaim
{
public:
    XBufferSetClaim() {}

    // True when the calling thread holds the claim now (taken, or held
    // already); false when another thread holds it.
    bool TryEnter()
    {
        const uint64_t self = OsServices::GetCurrentThreadId();
        uint64_t owner = 0;
        if (!m_uiOwner.compare_exchange_strong(owner, self, std::memory_order_acquire))
        {
            if (owner != self)
                return false;
        }
        ++m_uiDepth;
        return true;
    }
    // True while another thread holds the claim: its change of the set, and
    // of what is made over the set's buffers, is under way. Once it answers
    // false, everything the last holder wrote before leaving is seen (the
    // give-back is a release, this read an acquire).
    bool IsHeldElsewhere() const
    {
        const uint64_t owner = m_uiOwner.load(std::memory_order_acquire);
        return owner != 0 && owner != OsServices::GetCurrentThreadId();
    }
    // Ends one TryEnter that answered true.
    void Leave()
    {
        if (--m_uiDepth == 0)
            m_uiOwner.store(0, std::memory_order_release);
    }

    class Scope
    {
    public:
        explicit Scope(XBufferSetClaim& claim) : m_roClaim(claim), m_bHeld(claim.TryEnter()) {}
        ~Scope()
        {
            if (m_bHeld)
                m_roClaim.Leave();
        }
        bool IsHeld() const { return m_bHeld; }

        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        XBufferSetClaim& m_roClaim;
        const bool m_bHeld;
    };

    XBufferSetClaim(const XBufferSetClaim&) = delete;
    XBufferSetClaim& operator=(const XBufferSetClaim&) = delete;

private:
    std::atomic<uint64_t> m_uiOwner{0}; // 0: nobody changes the set
    uint32_t m_uiDepth = 0;
};
