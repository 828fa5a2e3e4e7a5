// The pass profile of the stream threads.
#include "PAVOThreadProfile.h"

#include <cstdio>
#include <cstring>

#include "OsServices.h"

// Sorts each finished pass of a thread by exact comparison with its kind's masks, and turns the
// counts into a periodic log line. BeginPass drives it: it classifies the previous pass, clears
// the masks and, when due, logs ReportLine and zeroes the counts. A pass is therefore counted only
// when the next one begins.
const PAVOThreadProfileKind g_oVideoInProfileKind = {"VidIn ", {0x7F, 0xBF}, {0, 7}, 2, 13, 11};
const PAVOThreadProfileKind g_oIpStreamProfileKind = {"IpStreamCapture", {0x3F8F83, 0x3FFF83}, {0, 0}, 1, 22, 24};
const PAVOThreadProfileKind g_oDecoderProfileKind = {"DecoderCapture ", {0x1EF, 0x1FF}, {0, 0}, 1, 9, 16};
const PAVOThreadProfileKind g_oDelayBufferProfileKind = {"DelayBufCapture", {0xFF, 0xFF}, {0x0F, 0x20F}, 2, 13, 13};

// Keeps a reference to kind, which must outlive the profile.
PAVOThreadProfile::PAVOThreadProfile(const PAVOThreadProfileKind& kind, uint64_t id)
    : m_roKind(kind), m_ui64Id(id), m_uiProgress(0), m_uiFailure(0), m_bPassOpen(false), m_uiOk(0), m_uiWait(0),
      m_auiProgress(), m_auiFailure(), m_ui64LastReportMs(0), m_bStarted(false)
{
}

void PAVOThreadProfile::Classify()
{
    if (m_uiFailure == 0 && (m_uiProgress == m_roKind.auiOk[0] || m_uiProgress == m_roKind.auiOk[1]))
    {
        ++m_uiOk;
        return;
    }
    for (uint32_t i = 0; m_uiFailure == 0 && i < m_roKind.uiWaitCount; ++i)
    {
        if (m_uiProgress == m_roKind.auiWait[i])
        {
            ++m_uiWait;
            return;
        }
    }
    // One pass can raise several counters: progress 0x03 without failure on the video-input kind
    // adds one to counters 0 and 1.
    for (uint32_t bit = 0; bit < sc_uiMaxCounters; ++bit)
    {
        if ((m_uiProgress >> bit) & 1u)
            ++m_auiProgress[bit];
        if ((m_uiFailure >> bit) & 1u)
            ++m_auiFailure[bit];
    }
}

void PAVOThreadProfile::BeginPass(uint64_t nowMs)
{
    // Starts the interval at the first pass; measured from 0, a large clock value would trigger an
    // empty report at once.
    if (!m_bStarted)
    {
        m_bStarted = true;
        m_ui64LastReportMs = nowMs;
    }
    // The first call has no earlier pass; its zero masks would otherwise count as Wait where 0 is
    // an idle value.
    if (m_bPassOpen)
        Classify();
    m_bPassOpen = true;
    m_uiProgress = 0;
    m_uiFailure = 0;
    if (nowMs - m_ui64LastReportMs > sc_uiReportMs)
    {
        OsServices::SysLog("%s", ReportLine().c_str());
        m_ui64LastReportMs = nowMs;
        m_uiOk = 0;
        m_uiWait = 0;
        memset(m_auiProgress, 0, sizeof(m_auiProgress));
        memset(m_auiFailure, 0, sizeof(m_auiFailure));
    }
}

namespace
{
void AppendCounters(std::string& line, const uint32_t* counters, uint32_t count)
{
    char text[16];
    for (uint32_t i = 0; i < count; ++i)
    {
        // Keeps zero counters two characters wide, like small counts.
        if (counters[i] == 0)
            snprintf(text, sizeof(text), "--");
        else
            snprintf(text, sizeof(text), "%2u", counters[i]);
        if (i != 0)
            line += ", ";
        line += text;
    }
}
} // namespace

std::string PAVOThreadProfile::ReportLine() const
{
    char text[96];
    // An all-ones id means the line carries no id.
    if (m_ui64Id == ~0ull)
        snprintf(text, sizeof(text), "%s - ", m_roKind.pszPrefix);
    else
        snprintf(text, sizeof(text), "%s[0x%016lx] - ", m_roKind.pszPrefix, static_cast<unsigned long>(m_ui64Id));
    std::string line = text;
    snprintf(text, sizeof(text), " Ok: %2u, Wait: %2u, Other: (", m_uiOk, m_uiWait);
    line += text;
    AppendCounters(line, m_auiProgress, m_roKind.uiProgressCounters);
    line += "), Fail: (";
    AppendCounters(line, m_auiFailure, m_roKind.uiFailureCounters);
    line += ")\n";
    return line;
}
