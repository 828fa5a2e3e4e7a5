// The receive thread of an IP byte stream: connection in either mode, the
// first media, lost data and recovery, frame skips, the receive rate and the
// decoder's answers. The passes run on the test's thread on the test clock;
// the receiver stand-in opens no socket.
#include <gtest/gtest.h>

#include <cstring>
#include <thread>

#include "PAVOServerIpTestPeer.h"
#include "PAVOThreadProfile.h"

namespace PAVOServerIpReceiveTests
{
const uint64_t kStreamId = (3ull << 55) | 0x11;
const uint64_t kInputId = PAVO_INPUT_ID_BIT | PAVO_DECODED_INPUT_BIT | 0x22;
const char kShownId[] = "0x0000000000000011";

struct IpReceive : public PAVOServerIpFixture
{
    // A stream whose threads are stopped, its receive passes on this thread
    // (for the stream id).
    uint32_t Begin(const PAVO_Attrib_CreateIpByteStream_In& record, uint64_t id = kStreamId)
    {
        // The passes this test drives use the record's own connection time-out.
        m_uiIndex = CreateQuiet(record);
        EXPECT_LT(m_uiIndex, 128u);
        if (m_uiIndex >= 128u || Ip().Stream(m_uiIndex) == nullptr)
            return m_uiIndex;
        HoldServiceThreads();
        Ip().BeginReceive(m_uiIndex, id);
        return m_uiIndex;
    }
    // The record of a stream with recovery after a start delay of 1000 ms,
    // with those reconnection attempts.
    static PAVO_Attrib_CreateIpByteStream_In RecoveryRecord(uint64_t id, uint64_t input, uint32_t attemptCount,
                                                            uint32_t attemptDelay)
    {
        PAVO_Attrib_CreateIpByteStream_In record = CreateRecord(id, input);
        record.uiStartDelay = 1000;
        record.uiRecoveryEnable = 1;
        record.uiAttemptCount = attemptCount;
        record.uiAttemptDelay = attemptDelay;
        return record;
    }
    uint32_t State() { return Ip().Receive().uiState; }
    tagLNetStreamer_Private* Receiver() { return Ip().Stream(m_uiIndex)->poReceiver; }
    LH264D_OBJECT* Decoder() { return Ip().Slot(m_uiIndex).poReceiveSide->poDecoder; }
    // One pass with one media of that size (the decoder then reads it).
    void PassWithMedia(uint32_t size, uint32_t timeMs = 40)
    {
        AurivoxStandIn_PushMedia(Receiver(), std::vector<uint8_t>(size, 0x5A), timeMs);
        Ip().ReceivePass();
        Ip().DrainInput(m_uiIndex);
    }
    // Passes until the state changes (at most `limit`).
    void PassUntilStateChanges(uint32_t limit = 100000)
    {
        const uint32_t state = State();
        for (uint32_t i = 0; i < limit && State() == state; ++i)
            Ip().ReceivePass();
    }
    // A connected stream loses its data: in recovery (state 6).
    void LoseIntoRecovery()
    {
        Ip().ReceivePass();
        PassWithMedia(100);
        PassUntilStateChanges();
        ASSERT_EQ(6u, State());
    }
    // Every connection attempt fails, in either mode.
    static void FailEveryConnection()
    {
        AurivoxStandIn_ScriptConnect(false, {}, false);
        AurivoxStandIn_ScriptConnect(true, {}, false);
    }
    enum EStop
    {
        eNoStop,
        eStopBefore,
        eStopDuring
    };
    // One receive pass with the thread's stop asked for before it, or during
    // it: then the pass runs on a thread of the test, whose sleeps are held on
    // the test clock, the stop comes while it waits, and `release` lets the
    // held sleeps go on.
    void PassWithStop(uint32_t index, EStop stop, void (*release)())
    {
        if (stop == eStopBefore)
            Ip().AskReceiveStop(index, true);
        if (stop != eStopDuring)
        {
            Ip().ReceivePass();
            return;
        }
        std::thread pass([this] { Ip().ReceivePass(); });
        OsServicesTestClock_WaitForHeldSleeps(2); // the completion thread, the pass's wait
        Ip().AskReceiveStop(index, true);
        release();
        pass.join();
        // A passed sleep advances the clock when its thread goes on: once the
        // completion thread sleeps again, its passed sleep is on the clock.
        OsServicesTestClock_WaitForHeldSleeps(1);
    }
    // A row's stream goes, its stop request cleared.
    void EndRow(uint32_t index, uint64_t id)
    {
        Ip().AskReceiveStop(index, false);
        Ip().EndReceive();
        Server().DisconnectIpByteStream(id, 1);
        OsServicesTestClock_ReleaseSleeps();
    }
    std::vector<IpEvent> StreamEvents()
    {
        std::vector<IpEvent> events;
        for (const IpEvent& e : Events())
        {
            if ((e.uiKind & 0x1F0000u) != 0)
                events.push_back(e);
        }
        return events;
    }
    // The passes send on this thread: once what was sent so far is
    // delivered, every event of theirs is in.
    void Settle() { WaitSent(SentOnMainQueue(), 0); }
    void WaitStreamEvents(size_t count)
    {
        Settle();
        EXPECT_EQ(count, StreamEvents().size());
    }
    uint32_t m_uiIndex = 128;
};

TEST_F(IpReceive, AConnectedReceiverReportsConnectedAfterTheFirstMedia)
{
    Begin(CreateRecord(kStreamId, kInputId));
    Ip().ReceivePass();
    EXPECT_EQ(1u, State());
    ASSERT_NE(nullptr, Receiver());
    EXPECT_EQ(0x10808u, AurivoxStandIn_Receiver(Receiver()).uiFlags); // unicast first
    EXPECT_TRUE(StreamEvents().empty());
    const uint64_t sent = SentOnMainQueue();
    PassWithMedia(300, 40);
    WaitEvents(sent, 1);
    EXPECT_EQ((std::vector<IpEvent>{{0x10000, kStreamId, 2, 0, 0}}), StreamEvents());
    EXPECT_TRUE(Logged(std::string("Connection in unicast success for ByteStrID ") + kShownId +
                       " on port 5000 (10.1.2.3:5000).\n"));
    // The decoder took the data: decoding, and the decoded-picture side may start.
    EXPECT_EQ(3u, State());
    EXPECT_EQ(1u, Ip().Output(m_uiIndex)->uiOutputState);
    const std::vector<AurivoxStandIn_DecodeCall> calls = AurivoxStandIn_DecodeCalls(Decoder());
    ASSERT_EQ(1u, calls.size());
    EXPECT_EQ(40u, calls[0].ui64Time);
    EXPECT_EQ(300u, calls[0].uiSize);
}

TEST_F(IpReceive, AFirstModeThatFailsRevertsToTheOther)
{
    PAVO_Attrib_CreateIpByteStream_In record = CreateRecord(kStreamId, kInputId);
    record.uiConnectionTimeout = 100;
    Begin(record);
    AurivoxStandIn_ScriptConnect(false, {}, false);
    Ip().ReceivePass();
    EXPECT_EQ(4u, State());
    Ip().ReceivePass();
    EXPECT_EQ(5u, State());
    EXPECT_NE(std::string(), AurivoxStandIn_Receiver(Receiver()).oGroup);
    const uint64_t sent = SentOnMainQueue();
    PassWithMedia(100);
    WaitEvents(sent, 1);
    EXPECT_EQ((std::vector<IpEvent>{{0x10000, kStreamId, 2, 0, 0}}), StreamEvents());
    EXPECT_TRUE(Logged(std::string("Connection in unicast failed but reverting to multicast succeeded for ByteStrID ") +
                       kShownId + " on port 5000 (10.1.2.3:5000).\n"));
    EXPECT_EQ(1u, Ip().Receive().uiLastGoodMode);
}

TEST_F(IpReceive, AConnectionWithoutDataWithinTheTimeOutCountsAsFailed)
{
    PAVO_Attrib_CreateIpByteStream_In record = CreateRecord(kStreamId, kInputId);
    record.uiConnectionTimeout = 100;
    Begin(record);
    Ip().ReceivePass();
    ASSERT_EQ(1u, State());
    PassUntilStateChanges();
    EXPECT_EQ(4u, State());
    EXPECT_TRUE(Logged(std::string("Connection established, but not getting data for ByteStrID ") + kShownId + "\n"));
    Ip().ReceivePass();
    ASSERT_EQ(5u, State());
    const uint64_t sent = SentOnMainQueue();
    PassUntilStateChanges();
    WaitEvents(sent, 1);
    EXPECT_EQ(8u, State());
    EXPECT_EQ((std::vector<IpEvent>{{0x10000, kStreamId, 3, 0, 0}}), StreamEvents());
    EXPECT_TRUE(AurivoxStandIn_Receivers().empty());
}

TEST_F(IpReceive, AStartDelayOfAllOnesNeverLosesTheStream)
{
    Begin(CreateRecord(kStreamId, kInputId));
    Ip().ReceivePass();
    PassWithMedia(100);
    ASSERT_EQ(3u, State());
    OsServicesTestClock_Advance(10ull * 24 * 3600 * 1000 * 1000000ull);
    for (uint32_t i = 0; i < 10; ++i)
        Ip().ReceivePass();
    EXPECT_EQ(3u, State());
}

TEST_F(IpReceive, LostDataWithRecoveryReconnectsOrGivesUpWhenTheAttemptsRunOut)
{
    struct Row
    {
        const char* pcName;
        bool bReconnects;
        uint32_t uiFinalStatus;
    };
    const Row rows[] = {{"reconnects", true, 2}, {"attempts used up", false, 3}};
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.pcName);
        AurivoxStandIn_ResetNet();
        const uint64_t id = kStreamId + (row.bReconnects ? 0 : 1);
        const uint32_t index = Begin(RecoveryRecord(id, kInputId + (row.bReconnects ? 0 : 1), 2, 10), id);
        ASSERT_LT(index, 128u);
        Ip().ReceivePass();
        PassWithMedia(100);
        ASSERT_EQ(3u, State());
        Settle();
        const size_t before = StreamEvents().size();
        PassUntilStateChanges();
        EXPECT_EQ(6u, State());
        WaitStreamEvents(before + 1);
        EXPECT_EQ((IpEvent{0x80000, id, 1, 0, 0}), StreamEvents().back());
        EXPECT_EQ(2u, Ip().Output(index)->uiOutputState);
        EXPECT_EQ(nullptr, Receiver());
        EXPECT_TRUE(Logged("IpByteStream 0x0000000000000011 goes into recovery mode.\n") ||
                    Logged("IpByteStream 0x0000000000000012 goes into recovery mode.\n"));
        if (!row.bReconnects)
        {
            AurivoxStandIn_ScriptConnect(false, {}, false);
            AurivoxStandIn_ScriptConnect(true, {}, false);
        }
        Ip().ReceivePass();
        if (row.bReconnects)
        {
            EXPECT_EQ(7u, State());
            PassWithMedia(100);
            EXPECT_EQ(3u, State()); // streaming, and the decoder took the data
        }
        else
        {
            EXPECT_EQ(8u, State());
            // The attempts counted, each logged.
            EXPECT_TRUE(Logged("CreateLNetStreamer - Connection attempt #2.\n"));
        }
        WaitStreamEvents(before + 2);
        EXPECT_EQ((IpEvent{0x80000, id, row.uiFinalStatus, 0, 0}), StreamEvents().back());
        Ip().EndReceive();
        Server().DisconnectIpByteStream(id, 1);
        OsServicesTestClock_ReleaseSleeps();
    }
}

// The wait after a failed reconnection attempt (the client's attempt delay,
// any u32 of ms) ends once the receive thread's stop is asked for, before or
// during it, and no further attempt is made; without a stop each wait lasts
// the delay, and the pass gives up (state 8) and ends with its 1 ms sleep.
// A stop leaves the state as it was (6), for the stop to end the thread. In
// the row "during", the stop comes while the pass waits (`PassWithStop`).
TEST_F(IpReceive, AStopEndsTheWaitBetweenReconnectionAttempts)
{
    struct Row
    {
        const char* pcName;
        EStop eStop;
        uint32_t uiAttemptCount;
        uint32_t uiAttemptDelay;
        uint32_t uiAttemptsMade;
        uint64_t ui64ElapsedMs; // on the test clock, to the end of the pass
        uint32_t uiStateAfter;  // 8: the attempts used up; a stop leaves the state to the thread's end
    };
    const uint64_t kMs = 1000000ull;
    const Row rows[] = {
        // One step of the wait, and the completion thread's 1 ms sleep.
        {"stop during the wait", eStopDuring, 0, 0xFFFFFFFFu, 1, 10 + 1, 6},
        {"stop before the wait", eStopBefore, 0, 0xFFFFFFFFu, 1, 0, 6},
        // And the giving up's 1 ms sleep.
        {"no stop: two attempts, each followed by its delay", eNoStop, 2, 60000, 2, 2 * 60000 + 1, 8},
    };
    uint64_t n = 0;
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.pcName);
        AurivoxStandIn_ResetNet();
        const uint64_t id = kStreamId + n;
        const uint32_t index = Begin(RecoveryRecord(id, kInputId + n, row.uiAttemptCount, row.uiAttemptDelay), id);
        ++n;
        ASSERT_LT(index, 128u);
        LoseIntoRecovery();
        if (HasFatalFailure())
            return;
        // Every reconnection fails (in the last good mode, unicast).
        FailEveryConnection();
        const uint32_t before = AurivoxStandIn_ConnectAttempts(false);
        const uint64_t start = OsServicesTestClock_GetNs();
        // During: the wait ends after its step.
        PassWithStop(index, row.eStop, OsServicesTestClock_PassHeldSleeps);
        EXPECT_EQ(row.ui64ElapsedMs, (OsServicesTestClock_GetNs() - start) / kMs);
        EXPECT_EQ(row.uiAttemptsMade, AurivoxStandIn_ConnectAttempts(false) - before);
        EXPECT_EQ(row.uiStateAfter, State());
        EndRow(index, id);
    }
}

// A stop asked for while the thread connects (command 35, the shutdown) ends
// the attempts as a stop, not as a failed connection: no event tells the
// client of a failure and none is logged; the thread is left in its state,
// to end at the top of its next pass.
TEST_F(IpReceive, AStopWhileConnectingReportsNoFailure)
{
    struct Row
    {
        const char* pcName;
        bool bRecovery; // the reconnection of a lost stream, else the other mode of the first connection
        EStop eStop;
    };
    const Row rows[] = {
        {"the other mode, stop before its attempts", false, eStopBefore},
        {"the other mode, stop during the wait after an attempt", false, eStopDuring},
        {"recovery, stop before its attempts", true, eStopBefore},
        {"recovery, stop during the wait after an attempt", true, eStopDuring},
    };
    uint64_t n = 0;
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.pcName);
        AurivoxStandIn_ResetNet();
        const uint64_t id = kStreamId + n;
        PAVO_Attrib_CreateIpByteStream_In record = RecoveryRecord(id, kInputId + n, 0, 0xFFFFFFFFu);
        record.uiConnectionTimeout = 100;
        const uint32_t index = Begin(record, id);
        ++n;
        ASSERT_LT(index, 128u);
        if (row.bRecovery)
            LoseIntoRecovery();
        if (HasFatalFailure())
            return;
        FailEveryConnection();
        if (!row.bRecovery)
        {
            // The first mode's 100 ms go by: the other mode is next.
            Ip().ReceivePass();
            ASSERT_EQ(4u, State());
        }
        const auto Failures = [this]
        {
            size_t count = 0;
            for (const std::string& line : LogLines())
                count += line.find("failed for ByteStrID") != std::string::npos ? 1 : 0;
            return count;
        };
        Settle();
        const size_t events = StreamEvents().size();
        const size_t failures = Failures();
        const uint32_t state = State();
        // During: the rest of the pass (and whatever it sleeps) runs free.
        PassWithStop(index, row.eStop, OsServicesTestClock_ReleaseSleeps);
        Settle();
        EXPECT_EQ(events, StreamEvents().size());
        EXPECT_EQ(state, State());
        EXPECT_EQ(failures, Failures());
        EndRow(index, id);
    }
}

TEST_F(IpReceive, WithoutRecoveryALostConnectionWaitsQuietly)
{
    PAVO_Attrib_CreateIpByteStream_In record = CreateRecord(kStreamId, kInputId);
    record.uiStartDelay = 1000;
    Begin(record);
    Ip().ReceivePass();
    PassWithMedia(100);
    PassUntilStateChanges();
    ASSERT_EQ(6u, State());
    WaitStreamEvents(2);
    EXPECT_EQ((IpEvent{0x40000, kStreamId, 0, 0, 0}), StreamEvents().back());
    Peer().TakeErrorCodes();
    const uint64_t start = OsServicesTestClock_GetNs();
    for (uint32_t i = 0; i < 5; ++i)
        Ip().ReceivePass();
    EXPECT_EQ(6u, State());
    // One entry, then polls every 100 ms.
    EXPECT_EQ((std::vector<int>{1, 1}), Peer().TakeErrorCodes());
    EXPECT_EQ(500ull * 1000000ull, OsServicesTestClock_GetNs() - start);
}

TEST_F(IpReceive, AFrameSkipDropsOneFrameAndMarksTheThirtySecondMedia)
{
    Begin(CreateRecord(kStreamId, kInputId));
    Ip().Slot(m_uiIndex).uiBuffersQueued.store(1);
    Ip().ReceivePass();
    PassWithMedia(100);
    AurivoxStandIn_SendNetEvent(Receiver(), 3);
    EXPECT_EQ(1u, Ip().Queue(m_uiIndex).uiWord0);
    EXPECT_EQ(1u, Ip().Queue(m_uiIndex).uiWord1);
    const uint64_t sent = SentOnMainQueue();
    for (uint32_t i = 0; i < 40; ++i)
        PassWithMedia(100, 100 + i);
    WaitEvents(sent, 1);
    std::vector<IpEvent> drops;
    for (const IpEvent& e : Events())
    {
        if (e.uiKind == PAVO_NOTIFY_FRAME_DROPPED)
            drops.push_back(e);
    }
    EXPECT_EQ((std::vector<IpEvent>{{8, kInputId, 0, 1, 4}}), drops);
    const std::vector<AurivoxStandIn_DecodeCall> calls = AurivoxStandIn_DecodeCalls(Decoder());
    ASSERT_EQ(41u, calls.size());
    for (uint32_t i = 1; i < calls.size(); ++i)
    {
        SCOPED_TRACE(i);
        EXPECT_EQ(i == 32, (calls[i].ui64Time >> 63) != 0);
        EXPECT_EQ(100u + i - 1, calls[i].ui64Time & ~(1ull << 63));
    }
    EXPECT_EQ(1u, Ip().Queue(m_uiIndex).uiCount);
}

TEST_F(IpReceive, TheReceiveRateStaysZeroUntilASecondHasPassed)
{
    Begin(CreateRecord(kStreamId, kInputId));
    // A monotonic clock far from its start, as on the appliance.
    OsServicesTestClock_Advance(1000ull * 1000000000ull);
    Ip().ReceivePass();
    PassWithMedia(125000);
    const uint32_t steps[] = {500, 500, 500};
    // The first media starts the measure; 3 x 125000 bytes in 1.5 s count
    // as 3000 kbit over one (whole) second.
    const uint32_t rates[] = {0, 0, 3000};
    for (uint32_t i = 0; i < 3; ++i)
    {
        SCOPED_TRACE(i);
        OsServicesTestClock_Advance(steps[i] * 1000000ull);
        PassWithMedia(125000);
        EXPECT_EQ(rates[i], Ip().Stream(m_uiIndex)->uiReceiveRate);
    }
}

TEST_F(IpReceive, BusyDecoderAnswersPassTheRestAgainAndMinusSevenEndsTheStream)
{
    Begin(CreateRecord(kStreamId, kInputId));
    Ip().ReceivePass();
    AurivoxStandIn_ScriptDecode(Decoder(), {{-11, 100}, {-103, 50}, {0, 0}, {-7, 0}});
    PassWithMedia(300);
    std::vector<AurivoxStandIn_DecodeCall> calls = AurivoxStandIn_DecodeCalls(Decoder());
    ASSERT_EQ(3u, calls.size());
    EXPECT_EQ(0u, calls[0].uiOffset);
    EXPECT_EQ(100u, calls[1].uiOffset);
    EXPECT_EQ(200u, calls[1].uiSize);
    EXPECT_EQ(150u, calls[2].uiOffset);
    EXPECT_EQ(150u, calls[2].uiSize);
    EXPECT_EQ(3u, State());
    PassWithMedia(300);
    EXPECT_EQ(8u, State());
    EXPECT_TRUE(Logged("IpByteStreamCapture[0x0180000000000011] - ERROR! LH264D_DecodeNALBlob returned LStatus -7. "
                       "Closing the stream.\n"));
}

TEST_F(IpReceive, AStreamThatNeverConnectsTearsItselfDown)
{
    SimPavoAppliance::SetInterfaces({});
    const uint64_t sent = SentOnMainQueue();
    const uint32_t index = Create(CreateRecord(kStreamId, kInputId));
    ASSERT_LT(index, 128u);
    WaitEvents(sent, 1);
    EXPECT_EQ((std::vector<IpEvent>{{0x10000, kStreamId, 3, 0, 0}}), StreamEvents());
    // The thread tears its stream down; its handle waits for the join.
    Ip().JoinReceiveThread(index);
    EXPECT_EQ(0u, Ip().StreamCount());
    EXPECT_EQ(0u, Ip().InputCount());
    EXPECT_EQ(nullptr, Ip().Stream(index));
    EXPECT_FALSE(Ip().DecoderThread(index));
    EXPECT_TRUE(AurivoxStandIn_Decoders().empty());
    EXPECT_TRUE(Logged(std::string("Connection in unicast and in multicast failed for ByteStrID ") + kShownId +
                       " (10.1.2.3:5000).\n"));
    // The index and both ids serve a new stream.
    SimPavoAppliance::SetInterfaces({{"eth0", AF_INET, IFF_UP | IFF_RUNNING, false}});
    EXPECT_EQ(index, Create(CreateRecord(kStreamId, kInputId)));
}

// With profiling on, a media pass in steady state (the record eight media
// back waited for and given back, the decode accepted, its tag kept) is an
// Ok pass; the connection pass (which also looked for media) and the first
// seven media are not, and count their steps.
TEST_F(IpReceive, SteadyMediaPassesAreOkPassesOfTheThreadProfile)
{
    Begin(CreateRecord(kStreamId, kInputId));
    PAVOThreadProfile profile(g_oIpStreamProfileKind, kStreamId);
    Ip().ProfileReceive(&profile);
    profile.BeginPass(0);
    Ip().ReceivePass(); // connected
    for (uint32_t media = 1; media <= 10; ++media)
    {
        profile.BeginPass(0);
        PassWithMedia(300);
    }
    profile.BeginPass(0);
    Ip().ProfileReceive(nullptr);
    const std::string line = profile.ReportLine();
    EXPECT_EQ("IpStreamCapture[0x0180000000000011] -  Ok:  3, Wait:  0, Other: ( 8,  8,  1,  1, --,  1,  1,  8,  "
              "8,  8,  7,  7, --, --, --, --, --,  7,  7,  7,  7,  7), Fail: (--, --, --, --, --, --, --, --, --, --, "
              "--, --, --, --, --, --, --, --, --, --, --, --, --, --)\n",
              line);
}

// The pass that finds the connection lost marks the loss, the clean-up of
// the media records (those with decode work on a queue and those holding
// media) and the receiver's destroy.
TEST_F(IpReceive, ALostConnectionMarksItsCleanUpInTheThreadProfile)
{
    PAVO_Attrib_CreateIpByteStream_In record = CreateRecord(kStreamId, kInputId);
    record.uiStartDelay = 1000;
    Begin(record);
    Ip().ReceivePass();
    for (uint32_t media = 1; media <= 3; ++media)
        PassWithMedia(100);
    PAVOThreadProfile profile(g_oIpStreamProfileKind, kStreamId);
    Ip().ProfileReceive(&profile);
    for (uint32_t i = 0; i < 100000 && State() != 6; ++i)
    {
        profile.BeginPass(0);
        Ip().ReceivePass();
    }
    ASSERT_EQ(6u, State());
    profile.BeginPass(0);
    Ip().ProfileReceive(nullptr);
    const std::string line = profile.ReportLine();
    const std::string fail = line.substr(line.find("Fail: ("));
    // 1001 passes of 1 ms found no media before the start delay had passed.
    EXPECT_EQ("Fail: (--, --, --, --, --, --, --, --, --, --, --, --, 1001,  1,  1,  1, --, --,  1, --,  1, --, --, "
              "--)\n",
              fail)
        << line;
}

} // namespace PAVOServerIpReceiveTests
