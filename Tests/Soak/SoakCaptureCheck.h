// What a video-input thread of the soak knows of its capture's source, to
// tell which lent fields it may check whole and whose counters must go up.
// The world bumps an input's source epoch before and after each source
// change (odd while one is under way); a call's epochs are the ones read
// before and after it.
//
//   SoakCaptureCheck check;
//   check.Detected(before, after, width, height);   // a detection that found a source
//   check.Started(before, after);                   // a start that answered 0
//   if (check.Steady(before, after)) ... check.CounterGoesUp(counter, detail) ...
//
// A field is of the last detection's source only when the capture began in
// the same epoch as that detection, with the size it found: a detection
// stores the new timing but does not stop a capture, which goes on with the
// timing it started with (an earlier detection's, when the layer had not yet
// seen the source change) until the layer's source change stops it. The layer also stops a capture
// by itself (a source change, a detection that reports one) where the soak
// may not see it, so every start that answers 0 begins the counters afresh.
//
// Used by one thread (no lock).
#pragma once

#include <cstdint>
#include <string>

class SoakCaptureCheck
{
public:
    void Detected(uint32_t before, uint32_t after, uint32_t width, uint32_t height)
    {
        m_uiWidth = width;
        m_uiHeight = height;
        m_uiDetectEpoch = Settled(before, after);
    }

    void Started(uint32_t before, uint32_t after)
    {
        m_uiStartEpoch = Settled(before, after);
        m_uiStartWidth = m_uiWidth;
        m_uiStartHeight = m_uiHeight;
        m_ulLastCounter = 0;
    }

    // The source the input last detected, unchanged since the detection and
    // the capture's start, which assumed its size.
    bool Steady(uint32_t before, uint32_t after) const
    {
        const uint32_t epoch = Settled(before, after);
        return epoch % 2 == 0 && epoch == m_uiDetectEpoch && epoch == m_uiStartEpoch &&
               m_uiStartWidth == m_uiWidth && m_uiStartHeight == m_uiHeight;
    }

    // A lent field's counter: within a steady source it is above the last
    // one (false, with the detail, when it is not). Every counter is kept.
    bool CounterGoesUp(uint64_t counter, bool steady, std::string& detail)
    {
        const bool up = !steady || m_ulLastCounter == 0 || counter > m_ulLastCounter;
        if (!up)
            detail = "went from " + std::to_string(m_ulLastCounter) + " to " + std::to_string(counter);
        m_ulLastCounter = counter;
        return up;
    }

    uint32_t GetWidth() const { return m_uiWidth; }
    uint32_t GetHeight() const { return m_uiHeight; }
    uint32_t GetDetectEpoch() const { return m_uiDetectEpoch; }

private:
    // A call's epoch, odd (never steady) when a change began or ended during it.
    static uint32_t Settled(uint32_t before, uint32_t after) { return before == after ? before : (after | 1); }

    uint32_t m_uiWidth = 1920;
    uint32_t m_uiHeight = 1080;
    uint32_t m_uiDetectEpoch = 1; // odd: nothing detected yet
    uint32_t m_uiStartEpoch = 1;  // odd: not started yet
    uint32_t m_uiStartWidth = 0;  // the last detection's size at the start
    uint32_t m_uiStartHeight = 0;
    uint64_t m_ulLastCounter = 0;
};
