// The claim on a capture channel's set of buffers, held for a whole change
// of the set: a creation (its destroy of the old set included) or a
// destroy. One change at a time: a change met by another thread's is
// refused at once, so that no two sets join one channel. The claiming
// thread may claim again (a creation's own destroy), so one claim covers
// the whole. The function interface orders its own changes, and the
// objects it builds over a set, by its buffer-set lock (LCaptureBufferList.h).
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
