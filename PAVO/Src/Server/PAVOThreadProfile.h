// The pass profile a stream thread keeps while thread profiling is on: each
// pass marks the steps it went through in a progress mask and a failure
// mask; at the start of the next pass the masks are classified ("Ok" on the
// full path, "Wait" on an idle path, otherwise each set bit counts), and
// every 15 s one system-log line reports the counts and starts them again.
//
//   PAVOThreadProfile profile(sc_oVideoInProfile, id);
//   for (;;) { profile.BeginPass(OsServices::GetTimeInMs()); profile.Progress(0); ... }
//
// Owned by one thread; not thread-safe.
#pragma once

#include <cstdint>
#include <string>

struct PAVOThreadProfileKind
{
    const char* pszPrefix;
    uint32_t auiOk[2];
    uint32_t auiWait[2];
    uint32_t uiWaitCount; // idle values in use (1 or 2)
    uint32_t uiProgressCounters;
    uint32_t uiFailureCounters;
};

class PAVOThreadProfile
{
public:
    static const uint32_t sc_uiReportMs = 15000;
    static const uint32_t sc_uiMaxCounters = 32;

    PAVOThreadProfile(const PAVOThreadProfileKind& kind, uint64_t id);
    // Classifies the masks of the pass before, reports when due, clears them.
    void BeginPass(uint64_t nowMs);
    void Progress(uint32_t bit) { m_uiProgress |= 1u << bit; }
    void Failure(uint32_t bit) { m_uiFailure |= 1u << bit; }
    // The report line of the counts so far.
    std::string ReportLine() const;

private:
    void Classify();

    const PAVOThreadProfileKind& m_roKind;
    uint64_t m_ui64Id;
    uint32_t m_uiProgress;
    uint32_t m_uiFailure;
    bool m_bPassOpen;
    uint32_t m_uiOk;
    uint32_t m_uiWait;
    uint32_t m_auiProgress[sc_uiMaxCounters];
    uint32_t m_auiFailure[sc_uiMaxCounters];
    uint64_t m_ui64LastReportMs;
    bool m_bStarted;
};

// The video-input capture thread's kind.
extern const PAVOThreadProfileKind g_oVideoInProfileKind;
// The kinds of the three threads of an IP byte stream: receive, decoded
// picture and delay buffer.
extern const PAVOThreadProfileKind g_oIpStreamProfileKind;
extern const PAVOThreadProfileKind g_oDecoderProfileKind;
extern const PAVOThreadProfileKind g_oDelayBufferProfileKind;
