/*
 * Turns a text script of plug, change and unplug lines into timed events and plays them on the
 * simulated board's HDMI receivers and decoder blocks. Parse returns the accepted events sorted by
 * time, with one message for each rejected line. Start takes the time origin and launches a thread
 * that sleeps until an event is due, hands it to Apply and counts it. The destructor sets an
 * atomic stop flag and joins the thread, after which no more events reach the board.
 */
#include "SimSourceScript.h"

#include <algorithm>
#include <cstdlib>
#include <sstream>

#include "CVidParamTables.h"
#include "SimKv5Board.h"

namespace
{
// Longest sleep of the runner between looks at its stop flag.
constexpr unsigned int sc_uiSliceMs = 50;
// Times beyond this (about 11.5 days) are refused as junk.
constexpr uint64_t sc_ulMaxMs = 1000000000ull;

// A decimal number filling the whole word, at most max.
bool ParseNumber(const std::string& word, uint64_t max, uint64_t& value)
{
    // Refuses signs, blanks and decimal points, which strtoull would accept or stop at. Ten digits
    // reach 9999999999 at most, which fits 64 bits, so the conversion cannot overflow before the
    // comparison with max.
    if (word.empty() || word.size() > 10 || word.find_first_not_of("0123456789") != std::string::npos)
        return false;
    value = std::strtoull(word.c_str(), nullptr, 10);
    return value <= max;
}

// <width>x<height>p<rate>
bool ParseMode(const std::string& word, unsigned int& width, unsigned int& height, unsigned int& rate)
{
    const size_t x = word.find('x');
    // The p is searched from the x on, so 1920x1080p60 splits into 1920, 1080 and 60. An empty
    // part, as in 1920xp60, is refused by ParseNumber.
    const size_t p = word.find('p', x == std::string::npos ? 0 : x);
    if (x == std::string::npos || p == std::string::npos)
        return false;
    uint64_t w = 0;
    uint64_t h = 0;
    uint64_t r = 0;
    if (!ParseNumber(word.substr(0, x), 16384, w) || !ParseNumber(word.substr(x + 1, p - x - 1), 16384, h) ||
        !ParseNumber(word.substr(p + 1), 1000, r))
        return false;
    width = static_cast<unsigned int>(w);
    height = static_cast<unsigned int>(h);
    rate = static_cast<unsigned int>(r);
    return true;
}

// "HDMI1" to "HDMI4": 1 to 4; 0 otherwise.
unsigned int ParseConnector(const std::string& word)
{
    // The size is tested first, so that word[4] exists and is the last character: HDMI and HDMI10
    // both give 0.
    if (word.size() != 5 || word.compare(0, 4, "HDMI") != 0 || word[4] < '1' ||
        word[4] > static_cast<char>('0' + SimSourceScript::sc_uiConnectors))
        return 0;
    return static_cast<unsigned int>(word[4] - '0');
}

// pcm<kHz>: the rate in Hz, 0 when the word is not one of the rates.
unsigned int ParsePcm(const std::string& word)
{
    static const struct
    {
        const char* m_szWord;
        unsigned int m_uiHz;
    } sc_aoRates[] = {{"pcm32", 32000},  {"pcm44.1", 44100},  {"pcm48", 48000}, {"pcm88.2", 88200},
                      {"pcm96", 96000}, {"pcm176.4", 176400}, {"pcm192", 192000}};
    for (const auto& rate : sc_aoRates)
    {
        if (word == rate.m_szWord)
            return rate.m_uiHz;
    }
    return 0;
}

// One line's reason for not parsing, empty when it parses.
std::string ParseLine(const std::string& line, SSimSourceEvent& event)
{
    // Words are split at any whitespace. The checks run from left to right and the first failure
    // gives the reason; event may be partly filled by then, so the caller must drop it.
    std::istringstream in(line);
    std::vector<std::string> words;
    for (std::string word; in >> word;)
        words.push_back(word);
    if (words.size() < 3)
        return "too few words";
    if (!ParseNumber(words[0], sc_ulMaxMs, event.m_ulAtMs))
        return "not a time in ms";
    if (words[1] == "plug")
        event.m_eKind = SSimSourceEvent::ePlug;
    else if (words[1] == "change")
        event.m_eKind = SSimSourceEvent::eChange;
    else if (words[1] == "unplug")
        event.m_eKind = SSimSourceEvent::eUnplug;
    else
        return "not plug, change or unplug";
    event.m_uiConnector = ParseConnector(words[2]);
    if (event.m_uiConnector == 0)
        return "not a connector (HDMI1 to HDMI4)";
    // The count must be exactly three here, so a pcm word after an unplug is refused like a
    // timing.
    if (event.m_eKind == SSimSourceEvent::eUnplug)
        return words.size() == 3 ? std::string() : "unplug takes no timing";
    if (words.size() != 4 && words.size() != 5)
        return "one timing <width>x<height>p<rate> expected";
    if (words.size() == 5)
    {
        event.m_uiPcmRateHz = ParsePcm(words[4]);
        if (event.m_uiPcmRateHz == 0)
            return "not pcm32, pcm44.1, pcm48, pcm88.2, pcm96, pcm176.4 or pcm192";
    }
    unsigned int width = 0;
    unsigned int height = 0;
    unsigned int rate = 0;
    if (!ParseMode(words[3], width, height, rate))
        return "not <width>x<height>p<rate>";
    // A well-formed mode is still refused without a table row, because the event needs the
    // porches, syncs and pixel clock as well.
    if (!SimSourceScript::FindTiming(width, height, rate, event.m_oTiming))
        return "no progressive CEA-861 timing of that size and rate";
    return std::string();
}
} // namespace

std::vector<SSimSourceEvent> SimSourceScript::Parse(const std::string& text, std::vector<std::string>& errors)
{
    std::vector<SSimSourceEvent> events;
    std::istringstream in(text);
    unsigned int number = 0;
    for (std::string line; std::getline(in, line);)
    {
        // Counted before blank lines are skipped, so that the number in a message is the line's
        // place in the text.
        ++number;
        // getline cuts at the newline only; with CRLF endings the carriage return would stay, make
        // an empty line look filled and end up in the messages.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.find_first_not_of(" \t") == std::string::npos)
            continue;
        SSimSourceEvent event;
        event.m_uiLine = number;
        const std::string reason = ParseLine(line, event);
        if (!reason.empty())
        {
            errors.push_back("line " + std::to_string(number) + ": " + reason + ": " + line);
            continue;
        }
        events.push_back(event);
    }
    // Run waits for one event at a time and so needs ascending times. The sort is stable: an
    // unplug and a plug both at 500 are played in the order they were written.
    std::stable_sort(events.begin(), events.end(),
                     [](const SSimSourceEvent& a, const SSimSourceEvent& b) { return a.m_ulAtMs < b.m_ulAtMs; });
    return events;
}

bool SimSourceScript::FindTiming(unsigned int width, unsigned int height, unsigned int rateHz,
                                 tagLVideo_VidParam& timing)
{
    for (const CVidParamCea::SCeaVidParam& row : CVidParamCea::msc_aoCea861FTable)
    {
        // Rows from 1000 on hold the 1000/1001 rates.
        if (row.uiCode >= 1000 || (row.uiFlags & eVidParamRowFlag_Interlaced) != 0 || row.uiHActive != width ||
            row.uiVActive != height || row.uiVRateHz != rateHz)
            continue;
        // Reset before filling, because the polarity flags below are only ORed in and a caller's
        // earlier bits would survive.
        timing = tagLVideo_VidParam();
        timing.uiHActive = row.uiHActive;
        timing.uiVActive = row.uiVActive;
        timing.uiHFrontPorch = row.uiHFrontPorch;
        timing.uiHSync = row.uiHSync;
        timing.uiHBackPorch = row.uiHBackPorch;
        timing.uiVFrontPorch = row.uiVFrontPorch;
        timing.uiVSync = row.uiVSync;
        timing.uiVBackPorch = row.uiVBackPorch;
        timing.uiPixelClockKHz = row.uiPixelClockKHz;
        timing.uiVRateHz = row.uiVRateHz;
        const uint32_t total = (row.uiHActive + row.uiHFrontPorch + row.uiHSync + row.uiHBackPorch);
        // Integer division drops the fraction: 148500 kHz over 2200 pixels gives 67, not 67.5.
        timing.uiHRateKHz = total != 0 ? row.uiPixelClockKHz / total : 0;
        if (row.uiFlags & eVidParamRowFlag_HSyncPositive)
            timing.uiFlags |= LVideo_VidParamFlag_HSYNC_POSITIVE;
        if (row.uiFlags & eVidParamRowFlag_VSyncPositive)
            timing.uiFlags |= LVideo_VidParamFlag_VSYNC_POSITIVE;
        return true;
    }
    return false;
}

bool SimSourceScript::PcmRateCode(unsigned int rateHz, uint8_t& code)
{
    // An unlisted rate leaves code untouched and returns false, which Apply takes as a source
    // without audio.
    switch (rateHz)
    {
        case 32000:
            code = 0x3;
            return true;
        case 44100:
            code = 0x0;
            return true;
        case 48000:
            code = 0x2;
            return true;
        case 88200:
            code = 0x8;
            return true;
        case 96000:
            code = 0xA;
            return true;
        case 176400:
            code = 0xC;
            return true;
        case 192000:
            code = 0xE;
            return true;
        default:
            return false;
    }
}

bool SimSourceScript::Apply(SimKv5Board& board, const SSimSourceEvent& event)
{
    if (event.m_uiConnector == 0 || event.m_uiConnector > sc_uiConnectors)
        return false;
    // Each FPGA serves two connectors: HDMI3 has index 2, so FPGA 1 and receiver 0; HDMI4 has
    // index 3, so FPGA 1 and receiver 1.
    const unsigned int index = event.m_uiConnector - 1;
    SimKv5BoardFpga* fpga = board.GetFpga(index / 2);
    SimAdv7619* receiver = fpga != nullptr ? fpga->GetReceiver(index % 2) : nullptr;
    SimFpgaVideoDecoder* block = fpga != nullptr ? fpga->GetDecoder(index % 2) : nullptr;
    if (receiver == nullptr || block == nullptr)
        return false;
    SimAdv7619::SSource source = SimAdv7619::Hdmi(event.m_oTiming, event.m_oTiming.uiPixelClockKHz);
    uint8_t rateCode = 0;
    // Two channels: the audio InfoFrame's channel count code 1.
    if (PcmRateCode(event.m_uiPcmRateHz, rateCode))
        SimAdv7619::AddPcmAudio(source, rateCode, 1);
    switch (event.m_eKind)
    {
        case SSimSourceEvent::ePlug:
            receiver->SetSource(source);
            block->SetTiming(event.m_oTiming);
            block->Lock();
            break;
        case SSimSourceEvent::eChange:
        {
            // The old timing's lock goes, then the new one locks.
            block->Lose();
            // Differs from the new source in the lock bit only, so the receiver goes through an
            // unlocked state instead of having one locked source swapped for another.
            SimAdv7619::SSource unlocked = source;
            unlocked.m_bTmdsLocked = false;
            receiver->SetSource(unlocked);
            receiver->SetSource(source);
            receiver->VideoChange();
            block->SetTiming(event.m_oTiming);
            block->Lock();
            break;
        }
        case SSimSourceEvent::eUnplug:
            receiver->Unplug();
            block->Lose();
            break;
    }
    return true;
}

SimSourceScript::SimSourceScript(SimKv5Board& board, const std::vector<SSimSourceEvent>& events)
    : m_roBoard(board), m_aoEvents(events)
{
}

SimSourceScript::~SimSourceScript()
{
    // Set before the join, as Run leaves early only when it sees the flag. It looks between sleeps
    // of at most sc_uiSliceMs, so a distant event does not hold up the destructor.
    m_bStop.store(true);
    if (m_poThread != nullptr)
    {
        m_oOs.CpuThread_Join(m_poThread);
        m_oOs.CpuThread_Destroy(m_poThread);
    }
}

bool SimSourceScript::Start()
{
    // A finished thread also keeps its pointer, so an object plays its script once.
    if (m_poThread != nullptr)
        return false;
    // Taken before the thread exists, because Run measures the event times from it.
    m_ulStartMs = OsServices::GetTimeInMs();
    if (m_oOs.CpuThread_Create(Entry, this, m_poThread) == 0)
    {
        // With no thread the destructor must not join, and m_bDone must be set or WaitUntilDone
        // would wait for events that cannot come.
        m_poThread = nullptr;
        m_bDone.store(true);
        return false;
    }
    return true;
}

void SimSourceScript::WaitUntilDone()
{
    // Needs a preceding Start: m_bDone is set by Run or by a Start that failed.
    while (!m_bDone.load())
        m_oOs.SleepMilliSeconds(1);
}

unsigned SimSourceScript::Entry(void* runner)
{
    static_cast<SimSourceScript*>(runner)->Run();
    return 0;
}

void SimSourceScript::Run()
{
    for (const SSimSourceEvent& event : m_aoEvents)
    {
        for (;;)
        {
            // Tested before the due time, so after a stop even events already due are left out.
            if (m_bStop.load())
            {
                m_bDone.store(true);
                return;
            }
            const uint64_t now = OsServices::GetTimeInMs() - m_ulStartMs;
            if (now >= event.m_ulAtMs)
                break;
            // With 120 ms to go it asks for 50, 50 and then 20 ms, looking at the stop flag in
            // between.
            m_oOs.SleepMilliSeconds(static_cast<unsigned int>(std::min<uint64_t>(event.m_ulAtMs - now, sc_uiSliceMs)));
        }
        Apply(m_roBoard, event);
        // Raised after Apply returns, so a counted event has already had its effect; events that
        // Apply refuses are counted too.
        m_uiApplied.fetch_add(1);
    }
    m_bDone.store(true);
}
