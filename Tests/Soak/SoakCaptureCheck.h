// What a video-input thread of the soak knows of its capture's source, to
// tell which lent fields it may check whole and whose counters must go up.
// The world bumps an input's source epoch before and after each source
// change (odd while one is under way); a call's epochs are the ones read
// before and after it.
//
//   SoakCaptureCheck check;
//   check.Detected(before, after, width, height);   // a detection that found a source
//   check.Started(before, after, width, height);    // a start that answered 0, the capture's size
//   if (check.Steady(before, after)) ... check.CounterGoesUp(counter, detail) ...
//
// A capture writes the lines of the timing it started with (the input's
// capture timing, which the thread reads right after a start from idle),
// whatever a later detection stores: a detection does not stop a capture,
// which goes on until the layer's source change stops it. Its fields are
// checked whole only while the source is the one detected and started on
// (one epoch), and only with a known start size (0: a start that found the
// input capturing already, or no timing read). The layer also stops a capture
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

    void Started(uint32_t before, uint32_t after, uint32_t width, uint32_t height)
    {
        m_uiStartEpoch = Settled(before, after);
        m_uiStartWidth = width;
        m_uiStartHeight = height;
        m_ulLastCounter = 0;
    }

    // The source the input last detected and started on, unchanged since,
    // and the capture's size known.
    bool Steady(uint32_t before, uint32_t after) const
    {
        const uint32_t epoch = Settled(before, after);
        return epoch % 2 == 0 && epoch == m_uiDetectEpoch && epoch == m_uiStartEpoch && m_uiStartWidth != 0 &&
               m_uiStartHeight != 0;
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

    // The last detection's size (the buffers'), and the capture's.
    uint32_t GetWidth() const { return m_uiWidth; }
    uint32_t GetHeight() const { return m_uiHeight; }
    uint32_t GetCaptureWidth() const { return m_uiStartWidth; }
    uint32_t GetCaptureHeight() const { return m_uiStartHeight; }
    uint32_t GetDetectEpoch() const { return m_uiDetectEpoch; }

private:
    // A call's epoch, odd (never steady) when a change began or ended during it.
    static uint32_t Settled(uint32_t before, uint32_t after) { return before == after ? before : (after | 1); }

    uint32_t m_uiWidth = 1920;
    uint32_t m_uiHeight = 1080;
    uint32_t m_uiDetectEpoch = 1; // odd: nothing detected yet
    uint32_t m_uiStartEpoch = 1;  // odd: not started yet
    uint32_t m_uiStartWidth = 0; // the capture's size (0: not known)
    uint32_t m_uiStartHeight = 0;
    uint64_t m_ulLastCounter = 0;
};
