// The audio input channel over the scripted audio decoder: signal types and
// detection, buffer creation and its counts, the start's hand-over and its
// refusals, the capture handler's reuse and shortage rules, loans, releases,
// discards, stop and source change.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "AudioChannelBoard.h"
#include "DestroyAgainstStart.h"
#include "MFCTypesTestSupport.h"
#include "SetChangeAgainstCreation.h"
#include "SimDisplayDoubles.h"
#include "SpinLockHold.h"

namespace XAudioInTests
{

typedef XAudioIn::ECaptureBufferState S;
constexpr S F = XAudioIn::eCaptureBufferFree;
constexpr S H = XAudioIn::eCaptureBufferInHardware;
constexpr S R = XAudioIn::eCaptureBufferReady;

int Reports(const std::string& out)
{
    int count = 0;
    for (size_t at = out.find("Assertion failed"); at != std::string::npos; at = out.find("Assertion failed", at + 1))
        ++count;
    return count;
}

class AudioInTest : public testing::Test
{
protected:
    XBuffer* Buffer(unsigned int index) { return channel.GetInternalBuffer(index); }
    // Loans with the wait flag given and no real wait (0 ms).
    XBuffer* Loan(int wait)
    {
        XBuffer* buffer = nullptr;
        unsigned int size = 0;
        uint64_t counter = 0, time = 0;
        EXPECT_EQ(LStatus_OK, channel.GetNextBuffer(wait, 0, &buffer, size, counter, time));
        EXPECT_EQ(AudioChannelBoard::sc_uiSize, size);
        return buffer;
    }
    uint32_t Ready()
    {
        LAudio_State state = LAudio_State_IDLE;
        unsigned int extra = 0, ready = 0, loaned = 0, total = 0;
        channel.GetCaptureState(state, extra, ready, loaned, total);
        return ready;
    }

    AudioChannelBoard board;
    ProbedAudioIn& channel = board.channel;
    SimScriptedAudioDecoder& decoder = board.decoder;
};


TEST_F(AudioInTest, SignalTypesAndDetection)
{
    ProbedAudioIn fresh(3, board.services, "Fresh");
    EXPECT_TRUE(fresh.IsValid());
    EXPECT_EQ(3u, fresh.GetIndex());
    EXPECT_STREQ("Fresh", fresh.GetName());
    LAudio_State state = LAudio_State_STARTED;
    fresh.GetCaptureState(state);
    EXPECT_EQ(LAudio_State_IDLE, state);
    int a = 7, b = 7;
    EXPECT_EQ(LStatus_FAIL, fresh.DetectSource(a, b)); // no decoder
    EXPECT_EQ(0, a);

    SimScriptedAudioDecoder second(board.services);
    second.AddSupportedAudioSignalType(static_cast<LAudio_SignalType>(4));
    second.AddSupportedAudioSignalType(AudioChannelBoard::sc_eType);
    EXPECT_EQ(LStatus_INVALID_PARAM, fresh.AddDecoder(nullptr));
    EXPECT_EQ(LStatus_OK, fresh.AddDecoder(&decoder));
    EXPECT_EQ(LStatus_OK, fresh.AddDecoder(&second));
    EXPECT_EQ(AudioChannelBoard::sc_eType, fresh.GetSignalType());
    LAudio_SignalType listed = LAudio_SignalType_INVALID;
    EXPECT_EQ(LStatus_INVALID_PARAM, fresh.GetSignalType(0, nullptr));
    EXPECT_EQ(LStatus_OK, fresh.GetSignalType(1, &listed));
    EXPECT_EQ(4u, static_cast<uint32_t>(listed));
    EXPECT_EQ(LStatus_NO_MORE_DATA, fresh.GetSignalType(2, &listed)); // no duplicate
    EXPECT_EQ(LStatus_INVALID_PARAM, fresh.AddSignalType(static_cast<LAudio_SignalType>(4)));

    struct SCase
    {
        uint32_t type;
        LStatus result;
        unsigned int decoder;
    };
    const SCase cases[] = {{4, LStatus_OK, 1}, {2, LStatus_OK, 0}, {9, LStatus_FAIL, 0}};
    for (const SCase& row : cases)
    {
        SCOPED_TRACE(row.type);
        unsigned int index = 99;
        EXPECT_EQ(row.result, fresh.ValidateSignalType(static_cast<LAudio_SignalType>(row.type), index));
        if (row.result == LStatus_OK)
        {
            EXPECT_EQ(row.decoder, index);
        }
        EXPECT_EQ(row.result, fresh.SetSignalType(static_cast<LAudio_SignalType>(row.type)));
    }

    // Detection posts 128 and records a source only with both flags.
    const int flags[][2] = {{1, 0}, {1, 1}};
    for (const auto& row : flags)
    {
        decoder.SetDetected(row[0], row[1]);
        EXPECT_EQ(LStatus_OK, channel.DetectSource(a, b));
        EXPECT_EQ(row[0], a);
        EXPECT_EQ(row[1], b);
        EXPECT_EQ(std::vector<unsigned int>{LAudioIn_Event_SOURCE_DETECTED}, board.Events());
    }
    decoder.SetResult(SimScriptedAudioDecoder::eOpDetect, LStatus_TIMEOUT);
    EXPECT_EQ(LStatus_TIMEOUT, channel.DetectSource(a, b));
    EXPECT_TRUE(board.Events().empty());
}

TEST_F(AudioInTest, StartRefusals)
{
    SimCallLog log;
    SimPixClockDouble clock(log);
    struct SCase
    {
        const char* name;
        bool detect;
        bool withClock;
        bool clockFreq;
        unsigned int depth;
        LStatus result;
        std::vector<std::string> clockCalls;
    };
    const SCase cases[] = {
        {"no source detected", false, false, false, 2, LStatus_FAIL, {}},
        {"clock, base clock frequency", true, true, false, 2, LStatus_UNSUPPORTED, {}},
        {"decoder needs three of two", true, false, false, 3, LStatus_FAIL, {}},
        {"clock in kHz", true, true, true, 2, LStatus_OK, {"clock.SetFreq 6144"}},
    };
    for (const SCase& row : cases)
    {
        SCOPED_TRACE(row.name);
        AudioChannelBoard fresh;
        if (row.withClock)
        {
            EXPECT_EQ(LStatus_INVALID_PARAM, fresh.channel.SetClock(nullptr));
            EXPECT_EQ(LStatus_OK, fresh.channel.SetClock(&clock));
        }
        if (row.clockFreq)
            fresh.decoder.SetClockFreq(6144999);
        fresh.decoder.SetQueueDepth(row.depth);
        if (row.detect)
            fresh.Detect();
        ASSERT_EQ(LStatus_OK, fresh.channel.CreateBuffers(AudioChannelBoard::sc_eFormat, 4096, 0));
        testing::internal::CaptureStdout();
        EXPECT_EQ(row.result, fresh.channel.StartCapture());
        testing::internal::GetCapturedStdout();
        const S expected = row.result == LStatus_OK ? H : F;
        EXPECT_EQ((std::vector<S>{expected, expected}), fresh.channel.States());
        EXPECT_EQ(row.clockCalls, log.Take());
    }
    // No buffer at all.
    board.Detect();
    EXPECT_EQ(LStatus_FAIL, channel.StartCapture());
}

TEST_F(AudioInTest, HandOverWithMinimumTwo)
{
    decoder.SetCounters(40, 0);
    board.Detect();
    board.Events();
    ASSERT_EQ(LStatus_OK, channel.CreateBuffers(AudioChannelBoard::sc_eFormat, 4096, 0));
    ASSERT_EQ(2u, channel.GetInternalBufferCount());
    decoder.ClearLog();
    ASSERT_EQ(LStatus_OK, channel.StartCapture());
    EXPECT_EQ((std::vector<std::string>{"ResetAudioCounters", "GetAudioCounters", "InitAudioBuffer", "SetAudioBuffer",
                                        "SetAudioBuffer", "StartAudio"}),
              decoder.GetLog());
    EXPECT_EQ((std::vector<const XBuffer*>{Buffer(0), Buffer(1)}), decoder.GetQueue());
    EXPECT_EQ(std::vector<unsigned int>{LAudioIn_Event_STARTED}, board.Events());
    EXPECT_EQ((std::vector<S>{H, H}), channel.States());
    // The counters follow the decoder's.
    EXPECT_EQ(41u, channel.Record(0).m_uiCounter);
    EXPECT_EQ(42u, channel.Record(1).m_uiCounter);
    EXPECT_EQ(LStatus_OK, channel.StartCapture()); // already capturing
    EXPECT_EQ(LStatus_FAIL, channel.DestroyBuffers());
    EXPECT_EQ(LStatus_FAIL, channel.CreateBuffers(AudioChannelBoard::sc_eFormat, 4096, 0));

    // A failed decoder start leaves no buffer in hardware.
    AudioChannelBoard failing;
    failing.decoder.SetResult(SimScriptedAudioDecoder::eOpStart, LStatus_HARDWARE_MALFUNCTION);
    EXPECT_EQ(LStatus_HARDWARE_MALFUNCTION, failing.Start(1));
    EXPECT_EQ((std::vector<S>{F, F, F}), failing.channel.States());
    LAudio_State state = LAudio_State_STARTED;
    failing.channel.GetCaptureState(state);
    EXPECT_EQ(LAudio_State_IDLE, state);
}

TEST_F(AudioInTest, ShortageReusesTheOldestUnloanedReadyBuffer)
{
    ASSERT_EQ(LStatus_OK, board.Start(1)); // b0, b1 in hardware, b2 free
    struct SCase
    {
        int returned;
        std::vector<unsigned int> events;
        std::vector<S> states;
    };
    const SCase cases[] = {
        {2, {}, {R, H, H}},                                                              // free b2 goes in
        {0, {LAudioIn_Event_OUT_OF_BUFFER, LAudioIn_Event_OUT_OF_BUFFER}, {H, R, H}},   // first of the shortage
        {1, {LAudioIn_Event_OUT_OF_BUFFER}, {H, H, R}},                                 // later ones once
        {2, {LAudioIn_Event_OUT_OF_BUFFER}, {R, H, H}},
    };
    for (size_t k = 0; k < sizeof(cases) / sizeof(cases[0]); ++k)
    {
        SCOPED_TRACE(k);
        const SCase& row = cases[k];
        testing::internal::CaptureStdout();
        XBuffer* next = board.Fill();
        EXPECT_EQ(0, Reports(testing::internal::GetCapturedStdout())); // every counter as expected
        EXPECT_EQ(Buffer(static_cast<unsigned int>(row.returned)), next);
        EXPECT_EQ(row.events, board.Events());
        EXPECT_EQ(row.states, channel.States());
        EXPECT_EQ(1u, Ready());
        EXPECT_EQ("", channel.CheckInvariants());
    }
    EXPECT_EQ(1u, channel.Record(0).m_uiReuseCount);
    EXPECT_EQ(1u, channel.Record(1).m_uiReuseCount);
    // A free buffer again ends the shortage: the next one posts twice.
    XBuffer* ready = Loan(1);
    EXPECT_EQ(Buffer(0), ready);
    EXPECT_EQ(LStatus_OK, channel.ReleaseBuffer(ready));
    board.Events();
    EXPECT_EQ(Buffer(0), board.Fill());
    EXPECT_TRUE(board.Events().empty());
    board.Fill();
    EXPECT_EQ(2u, board.Events().size());
    uint64_t counter = 0, time = 0;
    channel.GetLastCapturedBufferCounter(counter, time);
    EXPECT_EQ(6u, counter);
    EXPECT_EQ(6000u, time);
}

TEST_F(AudioInTest, NothingToReuseOverwritesTheBufferInHardware)
{
    ASSERT_EQ(LStatus_OK, board.Start(1));
    EXPECT_EQ(Buffer(2), board.Fill());
    XBuffer* loaned = Loan(1); // the only ready buffer, on loan
    EXPECT_EQ(Buffer(0), loaned);
    EXPECT_EQ(nullptr, board.Fill());
    EXPECT_EQ((std::vector<unsigned int>{LAudioIn_Event_OUT_OF_BUFFER, LAudioIn_Event_OUT_OF_BUFFER}), board.Events());
    EXPECT_EQ((std::vector<S>{R, H, H}), channel.States());
    EXPECT_EQ(1u, channel.Record(1).m_uiReuseCount);
    EXPECT_EQ(4u, channel.Record(1).m_uiCounter); // filled again, counted again
    testing::internal::CaptureStdout();
    EXPECT_EQ(nullptr, board.Fill()); // b2, counter 3, overwritten in turn
    EXPECT_EQ(0, Reports(testing::internal::GetCapturedStdout()));
    EXPECT_EQ(std::vector<unsigned int>{LAudioIn_Event_OUT_OF_BUFFER}, board.Events());
    EXPECT_EQ("", channel.CheckInvariants());
}

// The hand-off the engine has not answered: neither of its buffers is lent
// (nor does a reader wait less for it); a refusal puts the filled buffer back
// in hardware with the counter of the slot's next fill and the returned one
// where it was: a free one first in line (the free counters still the fills
// they are written in), a reused ready one ready with what it held. The test
// plays the engine's steps by hand.
TEST_F(AudioInTest, ARefusedHandOffIsUndoneAndLendsNothingMeanwhile)
{
    struct SRow
    {
        const char* m_szName;
        unsigned int m_uiExtra;
        bool m_bShortage; // one accepted fill first: no free buffer is left
        unsigned int m_uiReturned;
        std::vector<S> m_aeStates; // after the refusal
        std::vector<uint64_t> m_auiCounters;
        uint32_t m_uiReady;
    };
    const SRow rows[] = {
        // b0 (1), b1 (2) in hardware, b2 (3), b3 (4) free: b0 takes 3, b2 4, b3 5.
        {"free buffer returned", 2, false, 2, {H, H, F, F}, {3, 2, 4, 5}, 0},
        // b0 ready (1), b1 (2) and b2 (3) in hardware: b0 is reused with 4 and
        // refused; b1 takes 4, b0 is ready with 1 again.
        {"ready buffer reused", 1, true, 0, {R, H, H}, {1, 4, 3}, 1},
    };
    for (const SRow& row : rows)
    {
        SCOPED_TRACE(row.m_szName);
        AudioChannelBoard b;
        ASSERT_EQ(LStatus_OK, b.Start(row.m_uiExtra));
        if (row.m_bShortage)
        {
            ASSERT_EQ(b.channel.GetInternalBuffer(2), b.Fill());
        }
        XBuffer* returned = XAudioIn::DecoderCaptureHandler(&b.channel, b.GetFills() + 1, 7);
        ASSERT_EQ(b.channel.GetInternalBuffer(row.m_uiReturned), returned);
        const XBuffer* filled = b.channel.GetInternalBuffer(row.m_bShortage ? 1 : 0);
        XBuffer* lent = nullptr;
        unsigned int size = 0;
        uint64_t counter = 0, time = 0;
        // A reader waiting for a ready buffer waits (the first fill's wake-up
        // of the shortage row is still pending), and one taking whatever is
        // there is given neither buffer of the hand-off.
        if (!row.m_bShortage)
        {
            EXPECT_EQ(LStatus_TIMEOUT, b.channel.GetNextBuffer(1, 0, &lent, size, counter, time));
        }
        ASSERT_EQ(LStatus_OK, b.channel.GetNextBuffer(0, 0, &lent, size, counter, time));
        EXPECT_NE(filled, lent);
        EXPECT_NE(returned, lent);
        EXPECT_EQ(LStatus_OK, b.channel.ReleaseBuffer(lent));
        const std::string out = CaptureStdout([&] { XAudioIn::CaptureRefusedHandler(&b.channel, returned); });
        EXPECT_EQ(0, Reports(out));
        EXPECT_EQ(row.m_aeStates, b.channel.States());
        std::vector<uint64_t> counters;
        for (const XAudioIn::CaptureBuffer& record : b.channel.Records())
            counters.push_back(record.m_uiCounter);
        EXPECT_EQ(row.m_auiCounters, counters);
        LAudio_State state = LAudio_State_IDLE;
        unsigned int extra = 0, ready = 0, loaned = 0, total = 0;
        b.channel.GetCaptureState(state, extra, ready, loaned, total);
        EXPECT_EQ(row.m_uiReady, ready);
        EXPECT_EQ("", b.channel.CheckInvariants());
        // An answer for a hand-off already answered changes nothing.
        const auto before = b.channel.States();
        EXPECT_EQ(1, Reports(CaptureStdout([&] { XAudioIn::CaptureRefusedHandler(&b.channel, returned); })));
        EXPECT_EQ(1, Reports(CaptureStdout([&] { XAudioIn::CaptureAcceptedHandler(&b.channel, returned); })));
        XAudioIn::CaptureRefusedHandler(nullptr, returned);
        XAudioIn::CaptureAcceptedHandler(nullptr, returned);
        EXPECT_EQ(before, b.channel.States());
        EXPECT_EQ("", b.channel.CheckInvariants());
    }
}

TEST_F(AudioInTest, LoanWithoutWaitTakesTheOldestBufferInHardware)
{
    ASSERT_EQ(LStatus_OK, board.Start(1));
    XBuffer* loaned = Loan(0);
    EXPECT_EQ(Buffer(0), loaned);
    EXPECT_EQ(1u, channel.Record(0).m_bLoaned);
    // Giving it back only drops the loan: the hardware still writes it, it
    // was never ready, and it cannot be handed over a second time.
    EXPECT_EQ(LStatus_OK, channel.ReleaseBuffer(loaned));
    EXPECT_EQ(std::vector<unsigned int>{LAudioIn_Event_ALL_BUFFER_RELEASED}, board.Events());
    EXPECT_EQ((std::vector<S>{H, H, F}), channel.States());
    EXPECT_EQ(0u, channel.Record(0).m_bLoaned);
    EXPECT_EQ(0u, Ready());
    testing::internal::CaptureStdout();
    EXPECT_EQ(Buffer(2), board.Fill());
    EXPECT_EQ(Buffer(0), board.Fill()); // reused as ready buffer only now
    EXPECT_EQ(0, Reports(testing::internal::GetCapturedStdout()));
    EXPECT_EQ("", channel.CheckInvariants());

    EXPECT_EQ(LStatus_INVALID_PARAM, channel.ReleaseBuffer(nullptr));
    XBuffer stranger;
    EXPECT_EQ(LStatus_FAIL, channel.ReleaseBuffer(&stranger)); // not in the pool
    EXPECT_EQ(LStatus_FAIL, channel.ReleaseBuffer(Buffer(1))); // not on loan
}

// A buffer on loan from another input is not this one's to take back: the
// release is refused (-1) with nothing changed on either input, and the
// owner's release then ends the loan.
TEST_F(AudioInTest, ReleaseOfAnotherInputsBufferIsRefused)
{
    ProbedAudioIn other(1, board.services, "Other");
    ASSERT_EQ(LStatus_OK, other.AddDecoder(&decoder));
    ASSERT_EQ(LStatus_OK, other.CreateBuffers(AudioChannelBoard::sc_eFormat, AudioChannelBoard::sc_uiSize, 0));
    ASSERT_EQ(LStatus_OK, board.Start(1));
    board.Fill();
    XBuffer* loaned = Loan(1);
    ASSERT_EQ(Buffer(0), loaned);
    XBuffer* othersLoan = nullptr;
    unsigned int size = 0;
    uint64_t counter = 0, time = 0;
    ASSERT_EQ(LStatus_OK, other.GetNextBuffer(0, 0, &othersLoan, size, counter, time));
    const std::vector<XAudioIn::CaptureBuffer> before = channel.Records();
    const std::vector<XAudioIn::CaptureBuffer> othersBefore = other.Records();

    EXPECT_EQ(LStatus_FAIL, other.ReleaseBuffer(loaned));
    EXPECT_EQ(LStatus_FAIL, channel.ReleaseBuffer(othersLoan));
    EXPECT_TRUE(board.Events().empty());
    auto same = [](const std::vector<XAudioIn::CaptureBuffer>& a, const std::vector<XAudioIn::CaptureBuffer>& b)
    {
        if (a.size() != b.size())
            return false;
        for (size_t i = 0; i < a.size(); ++i)
            if (a[i].m_poBuffer != b[i].m_poBuffer || a[i].m_eState != b[i].m_eState ||
                a[i].m_bLoaned != b[i].m_bLoaned || a[i].m_uiCounter != b[i].m_uiCounter)
                return false;
        return true;
    };
    EXPECT_TRUE(same(before, channel.Records()));
    EXPECT_TRUE(same(othersBefore, other.Records()));
    EXPECT_EQ("", channel.CheckInvariants());
    EXPECT_EQ("", other.CheckInvariants());

    EXPECT_EQ(LStatus_OK, channel.ReleaseBuffer(loaned));
    EXPECT_EQ(LStatus_OK, other.ReleaseBuffer(othersLoan));
    EXPECT_EQ(LStatus_OK, channel.StopCapture());
    EXPECT_EQ(LStatus_OK, channel.DestroyBuffers());
    EXPECT_EQ(LStatus_OK, other.DestroyBuffers());
}

TEST_F(AudioInTest, LastReleasePostsAllReleased)
{
    ASSERT_EQ(LStatus_OK, board.Start(2));
    board.Fill();
    board.Fill();
    XBuffer* a = Loan(1);
    XBuffer* b = Loan(1);
    EXPECT_EQ(Buffer(0), a);
    EXPECT_EQ(Buffer(1), b);
    EXPECT_EQ(LStatus_OK, channel.ReleaseBuffer(a));
    EXPECT_TRUE(board.Events().empty());
    EXPECT_EQ(LStatus_OK, channel.ReleaseBuffer(b));
    EXPECT_EQ(std::vector<unsigned int>{LAudioIn_Event_ALL_BUFFER_RELEASED}, board.Events());
    EXPECT_EQ((std::vector<S>{F, F, H, H}), channel.States());
    EXPECT_EQ("", channel.CheckInvariants());
}

TEST_F(AudioInTest, StopAndSourceChange)
{
    struct SCase
    {
        const char* name;
        unsigned int fills;
        std::vector<unsigned int> events;
    };
    const SCase cases[] = {
        {"nothing ready or loaned", 0, {LAudioIn_Event_STOPPED, LAudioIn_Event_ALL_BUFFER_RELEASED}},
        {"a buffer ready", 1, {LAudioIn_Event_STOPPED}},
    };
    for (const SCase& row : cases)
    {
        SCOPED_TRACE(row.name);
        AudioChannelBoard fresh;
        ASSERT_EQ(LStatus_OK, fresh.Start(1));
        for (unsigned int k = 0; k < row.fills; ++k)
            fresh.Fill();
        // A reader waiting for a ready buffer is cancelled by the stop, whether
        // it waits already or only gets there after it.
        LStatus waited = LStatus_OK;
        std::thread reader(
            [&]
            {
                XBuffer* buffer = nullptr;
                unsigned int size = 0;
                uint64_t counter = 0, time = 0;
                do
                {
                    waited = fresh.channel.GetNextBuffer(1, 0xFFFFFFFFu, &buffer, size, counter, time);
                } while (waited == LStatus_OK);
            });
        fresh.decoder.ClearLog();
        ASSERT_EQ(LStatus_OK, fresh.channel.StopCapture());
        reader.join();
        EXPECT_EQ(LStatus_CANCELED, waited);
        EXPECT_EQ(std::vector<std::string>{"StopAudio"}, fresh.decoder.GetLog());
        // A ready buffer the reader may have taken is not released either.
        EXPECT_EQ(row.events, fresh.Events());
        const std::vector<S> states = fresh.channel.States();
        EXPECT_EQ(0, std::count(states.begin(), states.end(), H));
        EXPECT_EQ(LStatus_OK, fresh.channel.StopCapture()); // stopped: 0
    }
    EXPECT_EQ(LStatus_FAIL, channel.StopCapture()); // idle

    // A failed decoder stop keeps capturing with the buffers in hardware.
    ASSERT_EQ(LStatus_OK, board.Start(0));
    decoder.SetResult(SimScriptedAudioDecoder::eOpStop, LStatus_TIMEOUT);
    EXPECT_EQ(LStatus_TIMEOUT, channel.StopCapture());
    EXPECT_EQ((std::vector<S>{H, H}), channel.States());
    decoder.ClearResult(SimScriptedAudioDecoder::eOpStop);

    // The receiver's source change posts 16, then stops.
    EXPECT_EQ(1, decoder.NotifyAudioSourceChange());
    EXPECT_EQ((std::vector<unsigned int>{LAudioIn_Event_SOURCE_CHANGED, LAudioIn_Event_STOPPED,
                                         LAudioIn_Event_ALL_BUFFER_RELEASED}),
              board.Events());
    LAudio_State state = LAudio_State_IDLE;
    channel.GetCaptureState(state);
    EXPECT_EQ(LAudio_State_STOPPED, state);
    EXPECT_EQ(0, XAudioIn::ReceiveSourceChanged(nullptr));
    EXPECT_EQ(1, channel.SourceChange()); // not capturing: 16 only
    EXPECT_EQ(std::vector<unsigned int>{LAudioIn_Event_SOURCE_CHANGED}, board.Events());

    // Capture restarts from stopped without new buffers.
    EXPECT_EQ(LStatus_OK, channel.StartCapture());
    EXPECT_EQ(std::vector<unsigned int>{LAudioIn_Event_STARTED}, board.Events());
}

// A start whose decoder start fails leaves the waits as a stop does: a
// reader waiting for a filled buffer, or for a buffer off loan, is answered
// -12 at once, not at the end of its time-out.
TEST_F(AudioInTest, AFailedDecoderStartLeavesTheWaitsCancelled)
{
    struct SRow
    {
        const char* szName;
        bool bStoppedBefore; // a capture started and stopped before the failed start
        int iWait;           // the reader's wait flag
    };
    const SRow rows[] = {
        {"from idle, a reader of filled buffers", false, 1},
        {"from stopped, a reader of filled buffers", true, 1},
        {"from idle, every buffer on loan", false, 0},
    };
    for (const SRow& row : rows)
    {
        SCOPED_TRACE(row.szName);
        AudioChannelBoard b;
        b.Detect();
        ASSERT_EQ(LStatus_OK, b.channel.CreateBuffers(AudioChannelBoard::sc_eFormat, AudioChannelBoard::sc_uiSize, 0));
        if (row.bStoppedBefore)
        {
            ASSERT_EQ(LStatus_OK, b.channel.StartCapture());
            ASSERT_EQ(LStatus_OK, b.channel.StopCapture());
        }
        std::vector<XBuffer*> loans;
        XBuffer* buffer = nullptr;
        unsigned int size = 0;
        uint64_t counter = 0, time = 0;
        if (row.iWait == 0)
        {
            for (unsigned int i = 0; i < b.channel.GetInternalBufferCount(); ++i)
            {
                ASSERT_EQ(LStatus_OK, b.channel.GetNextBuffer(0, 0, &buffer, size, counter, time));
                loans.push_back(buffer);
            }
        }
        b.decoder.SetResult(SimScriptedAudioDecoder::eOpStart, LStatus_HARDWARE_MALFUNCTION);
        EXPECT_EQ(LStatus_HARDWARE_MALFUNCTION, b.channel.StartCapture());
        EXPECT_EQ(LStatus_CANCELED, b.channel.GetNextBuffer(row.iWait, 0, &buffer, size, counter, time));
        EXPECT_EQ(nullptr, buffer);
        for (XBuffer* loaned : loans)
            EXPECT_EQ(LStatus_OK, b.channel.ReleaseBuffer(loaned));
        // A later start that succeeds waits again.
        b.decoder.ClearResult(SimScriptedAudioDecoder::eOpStart);
        ASSERT_EQ(LStatus_OK, b.channel.StartCapture());
        EXPECT_EQ(LStatus_TIMEOUT, b.channel.GetNextBuffer(1, 0, &buffer, size, counter, time));
        EXPECT_EQ(LStatus_OK, b.channel.StopCapture());
    }
}

// Buffers on loan stay the application's: destroying them is refused until
// they come back; the channel's destructor still frees every one.
TEST_F(AudioInTest, DestroyBuffersRefusedWhileOneIsLoaned)
{
    ASSERT_EQ(LStatus_OK, board.Start(1));
    board.Fill();
    ASSERT_EQ(LStatus_OK, channel.StopCapture());
    XBuffer* loaned = Loan(1);
    ASSERT_NE(nullptr, loaned);
    EXPECT_EQ(LStatus_FAIL, channel.DestroyBuffers());
    EXPECT_EQ(3u, channel.GetInternalBufferCount());
    EXPECT_EQ(3, board.buffers.GetLive());
    EXPECT_EQ(LStatus_OK, channel.ReleaseBuffer(loaned));
    EXPECT_EQ(LStatus_OK, channel.DestroyBuffers());
    EXPECT_EQ(0u, channel.GetInternalBufferCount());
    EXPECT_EQ(0, board.buffers.GetLive());

    {
        ProbedAudioIn other(1, board.services, "Other");
        other.AddDecoder(&decoder);
        ASSERT_EQ(LStatus_OK, other.CreateBuffers(AudioChannelBoard::sc_eFormat, 4096, 0));
        XBuffer* buffer = nullptr;
        unsigned int size = 0;
        uint64_t counter = 0, time = 0;
        ASSERT_EQ(LStatus_OK, other.GetNextBuffer(0, 0, &buffer, size, counter, time));
        EXPECT_EQ(2, board.buffers.GetLive());
    }
    EXPECT_EQ(0, board.buffers.GetLive());
}

// A destroy takes the whole list in one step that allocates nothing: a
// refused allocation there (the first the destroy makes) never loses the
// records, and every buffer goes back to the manager.
TEST_F(AudioInTest, ADestroyMeetingARefusedAllocationFreesEveryBuffer)
{
    ASSERT_EQ(LStatus_OK, channel.CreateBuffers(AudioChannelBoard::sc_eFormat, 4096, 2));
    ASSERT_LT(0, board.buffers.GetLive());
    {
        CCountingAllocator allocator;
        allocator.FailIn(1);
        EXPECT_EQ(LStatus_OK, channel.DestroyBuffers());
    }
    EXPECT_EQ(0u, channel.GetInternalBufferCount());
    EXPECT_EQ(0, board.buffers.GetLive());
}

// The buffers destroyed (directly or by a new creation) while another thread
// takes a ready buffer: the loan comes first, or between the destroy's lock
// sections (held at its next acquisition of the spin lock). Either the
// destroy is refused (-1) and the loaned buffer stays the application's, or
// it frees buffers nobody holds and the loan finds none: cancelled on the
// stopped input, or -3 when it came while the creation held the set's claim
// (no buffer of a set under change is loaned).
TEST_F(AudioInTest, DestroyAgainstALoanOnAnotherThread)
{
    struct SRow
    {
        const char* szName;
        bool bCreate;
        bool bLoanFirst;
        unsigned int uiSkip; // the call's lock sections before the hold (its check the last)
        LStatus eNoLoan;     // the loan's answer when it got no buffer
    };
    const SRow rows[] = {
        {"destroy, the loan first", false, true, 0, LStatus_CANCELED},
        {"destroy, the loan at its next lock section", false, false, 1, LStatus_CANCELED},
        {"a new creation, the loan first", true, true, 0, LStatus_CANCELED},
        {"a new creation, the loan at its next lock section", true, false, 2, LStatus_TIMEOUT},
    };
    for (const SRow& row : rows)
    {
        SCOPED_TRACE(row.szName);
        AudioChannelBoard b;
        ASSERT_EQ(LStatus_OK, b.Start(1));
        b.Fill();
        ASSERT_EQ(LStatus_OK, b.channel.StopCapture());
        const int live = b.buffers.GetLive();
        XBuffer* loaned = nullptr;
        LStatus loan = LStatus_OK;
        const LStatus destroyed = RunAgainstAnotherThread(
            b.channel.GetSpinLock(), row.bLoanFirst, row.uiSkip,
            [&]
            {
                unsigned int size = 0;
                uint64_t counter = 0, time = 0;
                loan = b.channel.GetNextBuffer(1, 0, &loaned, size, counter, time);
            },
            [&]
            {
                return row.bCreate
                           ? b.channel.CreateBuffers(AudioChannelBoard::sc_eFormat, AudioChannelBoard::sc_uiSize, 1)
                           : b.channel.DestroyBuffers();
            });
        EXPECT_EQ("", DestroyAgainstLoanFaults(destroyed, loan, loaned, live, b.buffers.GetLive(),
                                               b.channel.Records(), row.eNoLoan));
        if (loaned != nullptr)
        {
            EXPECT_EQ(LStatus_OK, b.channel.ReleaseBuffer(loaned));
        }
        EXPECT_EQ("", b.channel.CheckInvariants());
    }
}

// The buffers destroyed (directly or by a new creation) while another thread
// starts capture: the start comes first, or inside the destroy (held before
// its spin-lock section that checks and takes the buffers), or the destroy
// comes inside the start (held before the start's section that picks its
// second buffer, or before the one that sets the state). The start's
// sections: the buffer count, the counters with the first pick, one pick per
// further buffer, the state. Either the destroy is refused (-1) and the
// decoder captures into buffers the channel still holds, numbered by the
// start, or it frees buffers nobody holds and the start finds none.
TEST_F(AudioInTest, DestroyAgainstAStartOnAnotherThread)
{
    const SDestroyAgainstStartRow rows[] = {
        {"destroy, the start first", false, eStartFirst, 0},
        {"destroy first, then the start", false, eDestroyFirst, 0},
        {"destroy, the start before its check", false, eInsideTheDestroy, 0},
        {"destroy, before the start picks its second buffer", false, eInsideTheStart, 2},
        {"destroy, before the start sets its state", false, eInsideTheStart, 3},
        {"a new creation, the start before its first section", true, eInsideTheDestroy, 0},
        {"a new creation, the start before its destroy's check", true, eInsideTheDestroy, 1},
        {"a new creation, before the start picks its second buffer", true, eInsideTheStart, 2},
        {"a new creation, before the start sets its state", true, eInsideTheStart, 3},
    };
    for (const SDestroyAgainstStartRow& row : rows)
    {
        SCOPED_TRACE(row.szName);
        AudioChannelBoard b;
        b.Detect();
        ASSERT_EQ(LStatus_OK, b.channel.CreateBuffers(AudioChannelBoard::sc_eFormat, AudioChannelBoard::sc_uiSize, 1));
        const int live = b.buffers.GetLive();
        LStatus started = LStatus_OK;
        LStatus destroyed = LStatus_OK;
        const std::function<void()> start = [&] { started = b.channel.StartCapture(); };
        const std::function<void()> destroy = [&]
        {
            destroyed = row.bCreate
                            ? b.channel.CreateBuffers(AudioChannelBoard::sc_eFormat, AudioChannelBoard::sc_uiSize, 1)
                            : b.channel.DestroyBuffers();
        };
        testing::internal::CaptureStdout();
        RunDestroyAgainstStart(b.channel.GetSpinLock(), row, start, destroy);
        testing::internal::GetCapturedStdout();
        if (b.decoder.IsStarted())
        {
            for (const auto& record : b.channel.Records())
                EXPECT_NE(0u, record.m_uiCounter);
        }
        ExpectDestroyAgainstStartOutcome(b, destroyed, started, live, b.buffers.GetLive());
    }
}

// A new creation of three buffers (minimum 2, one extra) that succeeds or
// fails at its last buffer, while another thread starts capture at the
// creation's first, second or third spin-lock section after its destroy's
// check (or after the creation, when it has fewer): with the buffers joining
// the channel one section each, after none, one or two of them. The start
// takes no buffer of a set the creation has not finished: either it fails
// (-1) with the decoder not started, or the set was whole and the start
// numbered every buffer of it. A failed creation leaves no buffer behind,
// and no capture running on one.
TEST_F(AudioInTest, ACreationMeetingAStartOnAnotherThread)
{
    struct SRow
    {
        const char* szName;
        bool bFails; // the creation's last buffer cannot be made
        unsigned int uiSkip;
    };
    const SRow rows[] = {
        {"succeeds, the start after its destroy", false, 2},
        {"succeeds, the start after its first buffer", false, 3},
        {"succeeds, the start after its second buffer", false, 4},
        {"fails, the start after its destroy", true, 2},
        {"fails, the start after its first buffer", true, 3},
        {"fails, the start after its second buffer", true, 4},
    };
    for (const SRow& row : rows)
    {
        SCOPED_TRACE(row.szName);
        AudioChannelBoard b;
        b.Detect();
        ASSERT_EQ(LStatus_OK, b.channel.CreateBuffers(AudioChannelBoard::sc_eFormat, AudioChannelBoard::sc_uiSize, 1));
        // Three made; the creation's third new one fails.
        b.buffers.FailAt(row.bFails ? 5 : -1);
        LStatus started = LStatus_OK;
        testing::internal::CaptureStdout();
        const LStatus created = RunAgainstAnotherThread(
            b.channel.GetSpinLock(), false, row.uiSkip, [&] { started = b.channel.StartCapture(); },
            [&] { return b.channel.CreateBuffers(AudioChannelBoard::sc_eFormat, AudioChannelBoard::sc_uiSize, 1); });
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(row.bFails ? LStatus_FAIL : LStatus_OK, created);
        if (row.bFails)
        {
            EXPECT_FALSE(b.decoder.IsStarted());
            EXPECT_EQ(LStatus_FAIL, started);
            EXPECT_EQ(0u, b.channel.Records().size());
            EXPECT_EQ(0, b.buffers.GetLive());
        }
        else
        {
            EXPECT_EQ(3u, b.channel.Records().size());
            EXPECT_EQ(3, b.buffers.GetLive());
            EXPECT_EQ(b.decoder.IsStarted() ? LStatus_OK : LStatus_FAIL, started);
            if (b.decoder.IsStarted())
            {
                for (const auto& record : b.channel.Records())
                    EXPECT_NE(0u, record.m_uiCounter);
            }
        }
        if (b.decoder.IsStarted())
        {
            EXPECT_EQ(LStatus_OK, b.channel.StopCapture());
        }
        EXPECT_EQ("", b.channel.CheckInvariants());
    }
}

// Discarding returns the unloaned ready buffers to the free pool; a loaned
// one stays ready (the hardware must not overwrite it) and stays counted.
TEST_F(AudioInTest, DiscardSkipsLoanedReadyBuffers)
{
    ASSERT_EQ(LStatus_OK, board.Start(2));
    board.Fill();
    board.Fill();
    XBuffer* loaned = Loan(1);
    EXPECT_EQ(Buffer(0), loaned);
    EXPECT_EQ(LStatus_OK, channel.DiscardReadyBuffers());
    EXPECT_EQ((std::vector<S>{R, F, H, H}), channel.States());
    EXPECT_EQ(1u, Ready());
    EXPECT_EQ("", channel.CheckInvariants());
    // The freed one goes to the hardware next, never the loaned one.
    EXPECT_EQ(Buffer(1), board.Fill());
    EXPECT_EQ(LStatus_OK, channel.ReleaseBuffer(loaned));
    EXPECT_EQ("", channel.CheckInvariants());

    AudioChannelBoard empty;
    testing::internal::CaptureStdout();
    EXPECT_EQ(LStatus_FAIL, empty.channel.DiscardReadyBuffers());
    EXPECT_EQ(1, Reports(testing::internal::GetCapturedStdout()));
}

// The count beyond the minimum is 0, not a wrapped difference, when fewer
// buffers than the minimum exist.
TEST_F(AudioInTest, CountsBelowTheMinimumAreZero)
{
    struct SCase
    {
        const char* name;
        LAudioFormat format;
        int failAt;
        LStatus result;
        unsigned int total;
    };
    const SCase cases[] = {
        {"refused format", LAudioFormat_Pcm_1Ch_16Bit_44100Hz, -1, LStatus_FAIL, 0},
        // A failed creation leaves no half set: the buffers made go again.
        {"partial creation", AudioChannelBoard::sc_eFormat, 1, LStatus_FAIL, 0},
        {"complete", AudioChannelBoard::sc_eFormat, -1, LStatus_OK, 5},
    };
    for (const SCase& row : cases)
    {
        SCOPED_TRACE(row.name);
        AudioChannelBoard fresh;
        fresh.buffers.FailAt(row.failAt);
        EXPECT_EQ(row.result, fresh.channel.CreateBuffers(row.format, 4096, 3));
        LAudioFormat format = LAudioFormat_Invalid;
        unsigned int size = 0, count = 99;
        EXPECT_EQ(LStatus_OK, fresh.channel.GetBufferAttributes(format, size, count));
        EXPECT_EQ(row.total > 2 ? row.total - 2 : 0, count);
        LAudio_State state = LAudio_State_STARTED;
        unsigned int extra = 99, ready = 99, loaned = 99, total = 99;
        EXPECT_EQ(LStatus_OK, fresh.channel.GetCaptureState(state, extra, ready, loaned, total));
        EXPECT_EQ(count, extra);
        EXPECT_EQ(row.total, total);
        EXPECT_EQ(0u, ready);
        EXPECT_EQ(0u, loaned);
        if (row.result == LStatus_OK)
        {
            EXPECT_EQ(AudioChannelBoard::sc_eFormat, format);
            EXPECT_EQ(4096u, size);
        }
    }
}

// A start held at the decoder's counter reset (its clock already set for the
// format it read) while another thread creates the buffers again: in another
// format, in the same one, or in another whose clock cannot be set. The
// clock runs for the format of the set the start hands over, or the start
// fails and leaves nothing with the decoder.
TEST_F(AudioInTest, AStartMeetingARecreationInAnotherFormat)
{
    constexpr LAudioFormat sc_eOther = LAudioFormat_Pcm_1Ch_16Bit_44100Hz;
    struct SRow
    {
        const char* szName;
        LAudioFormat eFormat; // of the creation made during the start
        bool bClockFails; // the second clock setting answers -1
        LStatus eStarted;
        std::vector<std::string> aoClock;
    };
    const SRow rows[] = {
        {"another format", sc_eOther, false, LStatus_OK, {"clock.SetFreq 48", "clock.SetFreq 44"}},
        {"the same format", AudioChannelBoard::sc_eFormat, false, LStatus_OK, {"clock.SetFreq 48"}},
        {"another format, its clock refused", sc_eOther, true, LStatus_FAIL,
         {"clock.SetFreq 48", "clock.SetFreq 44"}},
    };
    for (const SRow& row : rows)
    {
        SCOPED_TRACE(row.szName);
        SimCallLog log;
        SimPixClockDouble clock(log);
        AudioChannelBoard b;
        b.decoder.AddSupportedAudioFormat(sc_eOther);
        b.decoder.SetClockFreq(AudioChannelBoard::sc_eFormat, 48000);
        b.decoder.SetClockFreq(sc_eOther, 44100);
        ASSERT_EQ(LStatus_OK, b.channel.SetClock(&clock));
        b.Detect();
        ASSERT_EQ(LStatus_OK, b.channel.CreateBuffers(AudioChannelBoard::sc_eFormat, AudioChannelBoard::sc_uiSize, 1));
        LStatus created = LStatus_FAIL;
        b.decoder.HoldNext("ResetAudioCounters",
                           [&]
                           {
                               if (row.bClockFails)
                                   clock.SetResult("SetFreq", LStatus_FAIL);
                               std::thread([&] {
                                   created = b.channel.CreateBuffers(row.eFormat, AudioChannelBoard::sc_uiSize, 1);
                               }).join();
                           });
        testing::internal::CaptureStdout();
        EXPECT_EQ(row.eStarted, b.channel.StartCapture());
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(LStatus_OK, created);
        EXPECT_EQ(row.aoClock, log.Take());
        EXPECT_EQ(row.eStarted == LStatus_OK, b.decoder.IsStarted());
        if (row.eStarted != LStatus_OK)
        {
            EXPECT_EQ((std::vector<S>{F, F, F}), b.channel.States());
        }
        else
        {
            EXPECT_EQ(LStatus_OK, b.channel.StopCapture());
        }
        EXPECT_EQ("", b.channel.CheckInvariants());
    }
}

// One set at a time, as SetChangeAgainstCreation.h says, held before the
// creation's section that joins the new set to the channel, after its
// destroy; the channel holds every buffer the creation made in it.
TEST_F(AudioInTest, ASetChangeMeetingACreationIsRefused)
{
    SetChangeAgainstCreation<AudioChannelBoard> run;
    run.uiSkip = 2; // the creation's sections: the minimum, its destroy, the join
    run.oPrepare = [](AudioChannelBoard& b)
    {
        b.Detect();
        return b.channel.CreateBuffers(AudioChannelBoard::sc_eFormat, AudioChannelBoard::sc_uiSize, 1);
    };
    run.oCreateOther = [](AudioChannelBoard& b)
    { return b.channel.CreateBuffers(AudioChannelBoard::sc_eFormat, AudioChannelBoard::sc_uiSize, 1); };
    run.oCreateHeld = [](AudioChannelBoard& b)
    { return b.channel.CreateBuffers(AudioChannelBoard::sc_eFormat, AudioChannelBoard::sc_uiSize, 2); };
    run.oCheckHeldSet = [](AudioChannelBoard& b)
    {
        EXPECT_EQ(4u, b.channel.Records().size());
        EXPECT_EQ(4, b.buffers.GetLive());
        LAudio_State state = LAudio_State_STARTED;
        unsigned int extra = 0, ready = 0, loaned = 0, total = 0;
        EXPECT_EQ(LStatus_OK, b.channel.GetCaptureState(state, extra, ready, loaned, total));
        EXPECT_EQ(2u, extra);
        EXPECT_EQ(4u, total);
    };
    run.oLive = [](AudioChannelBoard& b) { return b.buffers.GetLive(); };
    CheckSetChangeMeetingACreation(run);
}

} // namespace XAudioInTests
