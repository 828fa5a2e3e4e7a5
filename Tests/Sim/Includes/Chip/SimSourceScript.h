// A source script for the BrisaIn board: sources plugged into, changed on and
// unplugged from its HDMI connectors at given times, one event a line:
//
//   <ms after the start> plug|change|unplug <connector> [<width>x<height>p<rate> [pcm<kHz>]]
//
//   500 plug HDMI1 1920x1080p60     // cable detect up, the CEA timing offered
//   1500 change HDMI1 1280x720p60 pcm48  // lock lost, the new timing locked, with audio
//   2500 unplug HDMI1               // cable and lock gone
//
// plug and change take a progressive CEA-861 timing; unplug takes none.
// pcm<kHz> (32, 44.1, 48, 88.2, 96, 176.4 or 192) adds two-channel 16-bit
// PCM audio at that rate (SimAdv7619::AddPcmAudio: its IEC 60958 channel
// status and CTA-861 audio InfoFrame); without it the source has no audio. The
// connectors are "HDMI1" to "HDMI4": HDMIn is receiver (n - 1) % 2 behind
// board FPGA (n - 1) / 2, in front of that FPGA's decoder block (n - 1) % 2.
// The script is outside input: a line that does not parse (blank lines
// aside) is reported with its number and skipped.
//
//   std::vector<std::string> errors;
//   std::vector<SSimSourceEvent> events = SimSourceScript::Parse(text, errors);
//   SimSourceScript::Apply(board, events[0]);            // one event, now
//   SimSourceScript runner(board, events);               // all of them, on a thread
//   runner.Start();                                      // times count from here
//   runner.WaitUntilDone();                              // a hand-off: every event applied
//
// The runner's thread is an OsServices thread that waits with the OsServices
// sleeps, so under the virtual test clock the board's time moves the script
// on. Thread-safe: the runner's own state is atomic; the models guard theirs.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "LApiTypes.h"
#include "OsServices.h"

class SimKv5Board;

struct SSimSourceEvent
{
    enum EKind
    {
        ePlug,
        eChange,
        eUnplug,
    };
    uint64_t m_ulAtMs = 0;
    EKind m_eKind = ePlug;
    unsigned int m_uiConnector = 0; // 1 to 4: HDMI1 to HDMI4
    tagLVideo_VidParam m_oTiming = {};
    unsigned int m_uiPcmRateHz = 0; // 0: no audio
    unsigned int m_uiLine = 0;      // line number in the script, from 1
};

class SimSourceScript
{
public:
    static constexpr unsigned int sc_uiConnectors = 4;

    // The events of the script in their order of time (lines of one time
    // in script order); each line that does not parse adds
    // "line <n>: <reason>: <the line>" to errors.
    static std::vector<SSimSourceEvent> Parse(const std::string& text, std::vector<std::string>& errors);
    // The progressive CEA-861 timing of that size and rate; false when none.
    static bool FindTiming(unsigned int width, unsigned int height, unsigned int rateHz, tagLVideo_VidParam& timing);
    // The IEC 60958-3 channel-status code (byte 3 bits 0-3) of a PCM rate
    // the script takes; false for any other rate.
    static bool PcmRateCode(unsigned int rateHz, uint8_t& code);
    // The event on the board's models now; false when the board lacks the
    // connector's receiver or decoder block.
    static bool Apply(SimKv5Board& board, const SSimSourceEvent& event);

    SimSourceScript(SimKv5Board& board, const std::vector<SSimSourceEvent>& events);
    ~SimSourceScript(); // stops and joins the thread

    // Starts the thread; event times count from this call.
    bool Start();
    // Waits (OsServices sleeps) until every event is applied or the runner stops.
    void WaitUntilDone();
    unsigned int GetApplied() const { return m_uiApplied.load(); }

    SimSourceScript(const SimSourceScript&) = delete;
    SimSourceScript& operator=(const SimSourceScript&) = delete;

private:
    static unsigned Entry(void* runner);
    void Run();

    SimKv5Board& m_roBoard;
    const std::vector<SSimSourceEvent> m_aoEvents;
    OsServices m_oOs;
    SHCpuThread* m_poThread = nullptr;
    uint64_t m_ulStartMs = 0;
    std::atomic<bool> m_bStop{false};
    std::atomic<unsigned int> m_uiApplied{0};
    std::atomic<bool> m_bDone{false};
};
