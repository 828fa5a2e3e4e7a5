// The capture buffer flow of the video input over the scripted decoder and
// the field pump: start, the per-field hand-off, taking, releasing and
// discarding buffers, field waits, stop, source change, a refused buffer, and
// a stress run of the pump against readers, discards, stops and starts.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <atomic>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "CaptureChannelBoard.h"
#include "DestroyAgainstStart.h"
#include "MessageCapture.h"
#include "SimClock.h"
#include "SimLayerTask.h"
#include "SpinLockHold.h"
#include "StepCount.h"

namespace XVideoInCaptureTests
{

int Count(const std::string& text, const std::string& what)
{
    int count = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++count;
    return count;
}

typedef XVideoIn::CaptureBuffer Rec;

class CaptureTest : public testing::Test
{
protected:
    CaptureChannelBoard board;
    ProbedVideoIn& channel = board.channel;
    SimScriptedDecoder& decoder = board.decoder;
    SimFieldPump& pump = board.pump;

    // count requested buffers, the decoder's minimum and queue depth; the
    // timing detected; started (counter base 0x100).
    void Start(unsigned int count, unsigned int minimum = 1, unsigned int depth = 2,
               const tagLVideo_VidParam& timing = CaptureChannelBoard::Progressive())
    {
        decoder.SetMinBuffer(minimum);
        decoder.SetQueueDepth(depth);
        decoder.SetCounterBase(0x100);
        board.Detect(timing);
        ASSERT_EQ(LStatus_OK, channel.CreateBuffers(1920, 1080, CaptureChannelBoard::sc_eFormat, count));
        ASSERT_EQ(LStatus_OK, channel.StartCapture());
        board.Events();
        decoder.ClearLog();
    }
    XBuffer* Buffer(unsigned int index) { return channel.Record(index).m_poBuffer; }
    std::vector<XVideoIn::ECaptureBufferState> States()
    {
        std::vector<XVideoIn::ECaptureBufferState> states;
        for (const Rec& record : channel.Records())
            states.push_back(record.m_eState);
        return states;
    }
    LStatus Take(XBuffer*& buffer, int readyOnly = 1, unsigned int timeoutMs = 0, uint64_t* counter = nullptr)
    {
        return channel.GetNextBuffer(readyOnly, timeoutMs, &buffer, counter, nullptr, nullptr);
    }
    // The channel's IN_USE buffers are the ones in the hardware queue.
    bool AgreesWithTheHardware()
    {
        std::vector<const XBuffer*> inUse;
        for (const Rec& record : channel.Records())
            if (record.m_eState == XVideoIn::eCaptureBufferInUse)
                inUse.push_back(record.m_poBuffer);
        std::vector<const XBuffer*> queue = decoder.GetQueue();
        std::sort(inUse.begin(), inUse.end());
        std::sort(queue.begin(), queue.end());
        return inUse == queue;
    }
    unsigned int ReadyCount()
    {
        LVideoIn_State state;
        unsigned int requested, ready, loaned, internal;
        channel.GetCaptureState(state, requested, ready, loaned, internal);
        return ready;
    }
};

const auto U = XVideoIn::eCaptureBufferUnused;
const auto I = XVideoIn::eCaptureBufferInUse;
const auto R = XVideoIn::eCaptureBufferReady;

struct SCallLog
{
    std::vector<int> m_aiTypes;
    std::vector<const XBuffer*> m_apoBuffers;
    std::vector<int> m_aiParities;
    XVideoIn* m_poChannel = nullptr;
    unsigned int m_uiReadyInCallback = 0;
};
SCallLog sg_oCalls;

int Started(void* user, int parity, const XBuffer* buffer, const tagLVideo_VidParam* timing)
{
    SCallLog* log = static_cast<SCallLog*>(user);
    log->m_aiTypes.push_back(1);
    log->m_apoBuffers.push_back(buffer);
    log->m_aiParities.push_back(parity + (timing != nullptr ? 0 : 100));
    return 0;
}
int Stopped(void* user, int parity, const XBuffer* buffer, const tagLVideo_VidParam* timing)
{
    SCallLog* log = static_cast<SCallLog*>(user);
    log->m_aiTypes.push_back(2);
    log->m_apoBuffers.push_back(buffer);
    log->m_aiParities.push_back(parity + (timing != nullptr ? 100 : 0));
    return 0;
}
int Ready(void* user, int parity, const XBuffer* buffer, const tagLVideo_VidParam*)
{
    SCallLog* log = static_cast<SCallLog*>(user);
    log->m_aiTypes.push_back(3);
    log->m_apoBuffers.push_back(buffer);
    log->m_aiParities.push_back(parity);
    // A pass-through reads the channel from here (its spin lock is free).
    LVideoIn_State state;
    unsigned int requested, ready, loaned, internal;
    log->m_poChannel->GetCaptureState(state, requested, ready, loaned, internal);
    log->m_uiReadyInCallback = ready;
    return 0;
}


TEST_F(CaptureTest, StartQueuesUntilTheDecoderIsFull)
{
    sg_oCalls = SCallLog();
    channel.SetCallBackUserData(&sg_oCalls);
    channel.SetCallbackFunction(XVideoIn::eCallbackCaptureStarted, Started);
    decoder.SetMinBuffer(2);
    decoder.SetQueueDepth(3);
    decoder.SetCounterBase(0x100);
    board.Detect(CaptureChannelBoard::Progressive());
    ASSERT_EQ(LStatus_OK, channel.CreateBuffers(1920, 1080, CaptureChannelBoard::sc_eFormat, 4));
    board.Events();
    decoder.ClearLog();
    ASSERT_EQ(LStatus_OK, channel.StartCapture());
    EXPECT_EQ((std::vector<std::string>{"ResetCounters", "GetCounters", "InitSurface", "SetSurface(1,1)",
                                        "SetSurface(1,1)", "SetSurface(1,1)", "Start"}),
              decoder.GetLog());
    EXPECT_EQ((std::vector<XVideoIn::ECaptureBufferState>{I, I, I, U, U, U}), States());
    for (unsigned int i = 0; i < 6; ++i)
        EXPECT_EQ(0x100u + 16u * (i + 1), channel.Record(i).m_uiExpectedCounter) << i;
    EXPECT_EQ((std::vector<const XBuffer*>{Buffer(0), Buffer(1), Buffer(2)}), decoder.GetQueue());
    EXPECT_EQ(std::vector<unsigned int>{LVideoIn_Event_STARTED}, board.Events());
    EXPECT_EQ((std::vector<int>{1, 1, 1}), sg_oCalls.m_aiTypes);
    EXPECT_EQ((std::vector<const XBuffer*>{Buffer(0), Buffer(1), Buffer(2)}), sg_oCalls.m_apoBuffers);
    // Started again: nothing is done.
    decoder.ClearLog();
    EXPECT_EQ(LStatus_OK, channel.StartCapture());
    EXPECT_TRUE(decoder.GetLog().empty());
    EXPECT_EQ("", channel.CheckInvariants());
}

TEST_F(CaptureTest, StartRefusals)
{
    struct SCase
    {
        const char* name;
        tagLVideo_VidParam timing;
        int interleave;
        unsigned int bufferHeight;
        LStatus result;
    };
    const tagLVideo_VidParam wide = CaptureChannelBoard::Progressive(2048, 1080);
    const tagLVideo_VidParam tall = CaptureChannelBoard::Progressive(1920, 1200);
    const tagLVideo_VidParam field = CaptureChannelBoard::Interlaced();
    tagLVideo_VidParam noClock = CaptureChannelBoard::Progressive();
    noClock.uiPixelClockKHz = 0;
    const SCase cases[] = {
        {"fits", CaptureChannelBoard::Progressive(), 0, 1080, LStatus_OK},
        {"no pixel clock", noClock, 0, 1080, LStatus_FAIL},
        // Larger in one dimension is enough to overflow the buffer.
        {"too wide", wide, 0, 1080, LStatus_FAIL},
        {"too tall", tall, 0, 1080, LStatus_FAIL},
        {"one field in a half-height buffer", field, 0, 540, LStatus_OK},
        {"interleaved frame in a half-height buffer", field, 1, 540, LStatus_FAIL},
        {"interleaved frame in a full buffer", field, 1, 1080, LStatus_OK},
    };
    for (const SCase& row : cases)
    {
        SCOPED_TRACE(row.name);
        if (channel.StopCapture() == LStatus_OK)
            channel.DestroyBuffers();
        decoder.SetDetected(row.timing, 1, 1);
        int capturable, detected;
        unsigned int width, height;
        channel.DetectSource(capturable, detected, width, height);
        channel.SetEnableInterleave(row.interleave);
        ASSERT_EQ(LStatus_OK, channel.CreateBuffers(1920, row.bufferHeight, CaptureChannelBoard::sc_eFormat, 2));
        decoder.ClearLog();
        EXPECT_EQ(row.result, channel.StartCapture());
        EXPECT_EQ(row.result == LStatus_OK ? 1 : 0, decoder.Count("Start"));
        if (row.result != LStatus_OK)
        {
            EXPECT_TRUE(decoder.GetLog().empty());
        }
    }
}

TEST_F(CaptureTest, FailedStartChangesNothing)
{
    struct SCase
    {
        const char* name;
        SimScriptedDecoder::EOp op;
        LStatus status;
        LStatus result;
    };
    const SCase cases[] = {
        {"counters", SimScriptedDecoder::eOpGetCounters, LStatus_TIMEOUT, LStatus_TIMEOUT},
        {"init surface", SimScriptedDecoder::eOpInitSurface, LStatus_OUT_OF_RESOURCES, LStatus_OUT_OF_RESOURCES},
        {"queue refuses", SimScriptedDecoder::eOpSetSurface, LStatus_INVALID_PARAM, LStatus_INVALID_PARAM},
        {"queue answers oddly", SimScriptedDecoder::eOpSetSurface, LStatus_NOT_OPTIMAL, LStatus_FAIL},
        {"decoder start", SimScriptedDecoder::eOpStart, LStatus_UNSUPPORTED, LStatus_UNSUPPORTED},
    };
    board.Detect(CaptureChannelBoard::Progressive());
    ASSERT_EQ(LStatus_OK, channel.CreateBuffers(1920, 1080, CaptureChannelBoard::sc_eFormat, 2));
    board.Events();
    for (const SCase& row : cases)
    {
        SCOPED_TRACE(row.name);
        decoder.SetResult(row.op, row.status);
        std::string out = Captured([&] { EXPECT_EQ(row.result, channel.StartCapture()); });
        decoder.ClearResult(row.op);
        LVideoIn_State state;
        channel.GetCaptureState(state);
        EXPECT_EQ(LVideoIn_State_IDLE, state);
        EXPECT_EQ((std::vector<XVideoIn::ECaptureBufferState>{U, U, U}), States());
        EXPECT_FALSE(decoder.IsStarted());
        EXPECT_TRUE(board.Events().empty());
    }
}

TEST_F(CaptureTest, StartWithoutAFreeBufferFails)
{
    // Three buffers: after a field and a stop one is READY and two are free;
    // a queue of three then finds no free buffer for its last place.
    Start(2, 1, 2);
    pump.Field();
    ASSERT_EQ(LStatus_OK, channel.StopCapture());
    ASSERT_EQ((std::vector<XVideoIn::ECaptureBufferState>{R, U, U}), States());
    decoder.SetQueueDepth(3);
    board.Events();
    decoder.ClearLog();
    std::string out = Captured([&] { EXPECT_EQ(LStatus_FAIL, channel.StartCapture()); });
    EXPECT_EQ(1, Count(out, "Assertion failed"));
    LVideoIn_State state;
    channel.GetCaptureState(state);
    EXPECT_EQ(LVideoIn_State_STOPPED, state);
    EXPECT_EQ((std::vector<XVideoIn::ECaptureBufferState>{R, U, U}), States());
    EXPECT_EQ(0, decoder.Count("Start"));
    EXPECT_TRUE(board.Events().empty());
}

TEST_F(CaptureTest, HandOffTurnsTheBuffers)
{
    sg_oCalls = SCallLog();
    sg_oCalls.m_poChannel = &channel;
    channel.SetCallBackUserData(&sg_oCalls);
    channel.SetCallbackFunction(XVideoIn::eCallbackBufferReady, Ready);
    Start(3); // 4 buffers, queue 2
    // Field 1: buffer 0 filled, buffer 2 goes to the hardware.
    EXPECT_EQ(Buffer(2), pump.Field());
    EXPECT_EQ((std::vector<XVideoIn::ECaptureBufferState>{R, I, I, U}), States());
    EXPECT_EQ(0x110u, channel.Record(0).m_uiExpectedCounter);
    EXPECT_EQ(1000u, channel.Record(0).m_uiTimeStamp);
    EXPECT_EQ(1u, sg_oCalls.m_uiReadyInCallback); // read after the hand-off, the lock free
    EXPECT_EQ((std::vector<const XBuffer*>{Buffer(0)}), sg_oCalls.m_apoBuffers);
    uint64_t counter = 0, time = 0;
    int parity = 0;
    channel.GetLastCapturedFieldCounter(counter, time, parity);
    EXPECT_EQ(0x110u, counter);
    EXPECT_EQ(1000u, time);
    EXPECT_EQ(1, parity);
    // The ready callback cleared with null.
    EXPECT_EQ(1, channel.SetCallbackFunction(XVideoIn::eCallbackBufferReady, nullptr));
    EXPECT_EQ(Buffer(3), pump.Field());
    EXPECT_EQ(1u, sg_oCalls.m_apoBuffers.size());
    EXPECT_EQ((std::vector<XVideoIn::ECaptureBufferState>{R, R, I, I}), States());
    EXPECT_EQ("", channel.CheckInvariants());

    // No free buffer: the oldest READY one not on loan goes back, counted as
    // a skip; the ready count does not change; event 8 once.
    XBuffer* loaned = nullptr;
    ASSERT_EQ(LStatus_OK, Take(loaned));
    EXPECT_EQ(Buffer(0), loaned);
    EXPECT_EQ(Buffer(1), pump.Field());
    EXPECT_EQ((std::vector<XVideoIn::ECaptureBufferState>{R, I, R, I}), States());
    uint64_t skips = 0;
    channel.GetSkipBufferCount(skips);
    EXPECT_EQ(1u, skips);
    EXPECT_EQ(2u, ReadyCount());
    EXPECT_EQ(std::vector<unsigned int>{LVideoIn_Event_OUT_OF_BUFFER}, board.Events());
    EXPECT_EQ(Buffer(2), pump.Field());
    EXPECT_EQ(2u, ReadyCount());
    EXPECT_TRUE(board.Events().empty());
    EXPECT_EQ("", channel.CheckInvariants());
}

TEST_F(CaptureTest, OutOfBufferOnceUntilAFreeBufferWasFound)
{
    Start(1); // 2 buffers, queue 2
    // Both buffers are with the hardware: each field keeps the filled buffer
    // in place with a new expected counter; event 8 only at the first.
    for (int i = 0; i < 3; ++i)
    {
        SCOPED_TRACE(i);
        const uint64_t before = channel.GetSequenceCounter();
        EXPECT_EQ(nullptr, pump.Field());
        EXPECT_EQ((std::vector<XVideoIn::ECaptureBufferState>{I, I}), States());
        EXPECT_EQ(before + 16, channel.GetSequenceCounter());
        EXPECT_EQ(i == 0 ? std::vector<unsigned int>{LVideoIn_Event_OUT_OF_BUFFER} : std::vector<unsigned int>{},
                  board.Events());
    }
    channel.StopCapture();
    channel.DestroyBuffers();

    // Every buffer not with the hardware is loaned.
    Start(3);       // 4 buffers
    pump.Fields(2); // 0 and 1 READY, 2 and 3 with the hardware
    XBuffer* first = nullptr;
    XBuffer* second = nullptr;
    ASSERT_EQ(LStatus_OK, Take(first));
    ASSERT_EQ(LStatus_OK, Take(second));
    board.Events();
    for (int i = 0; i < 3; ++i)
    {
        SCOPED_TRACE(i);
        EXPECT_EQ(nullptr, pump.Field());
        EXPECT_EQ(i == 0 ? std::vector<unsigned int>{LVideoIn_Event_OUT_OF_BUFFER} : std::vector<unsigned int>{},
                  board.Events());
    }
    EXPECT_EQ(LStatus_OK, channel.ReleaseBuffer(first));
    EXPECT_EQ(first, pump.Field()); // the released buffer was found free
    EXPECT_TRUE(board.Events().empty());
    XBuffer* third = nullptr;
    ASSERT_EQ(LStatus_OK, Take(third));
    EXPECT_EQ(nullptr, pump.Field());
    EXPECT_EQ(std::vector<unsigned int>{LVideoIn_Event_OUT_OF_BUFFER}, board.Events());
    EXPECT_EQ("", channel.CheckInvariants());
}

TEST_F(CaptureTest, InterlacedParitiesAlternate)
{
    struct SCase
    {
        const char* name;
        int interleave;
        std::vector<int> filledParities; // of the buffers made READY, in order
        int handOffs;
    };
    const SCase cases[] = {
        {"interleave off", 0, {0, 1, 0, 1}, 4},
        // Interleaved: the buffer also takes the other field; hand-off on parity 0.
        {"interleave on", 1, {0, 0}, 2},
    };
    for (const SCase& row : cases)
    {
        SCOPED_TRACE(row.name);
        channel.StopCapture();
        channel.DestroyBuffers();
        channel.SetEnableInterleave(row.interleave);
        Start(6, 1, 2, CaptureChannelBoard::Interlaced());
        std::vector<int> parities;
        int handOffs = 0;
        for (int f = 0; f < 4; ++f)
        {
            if (pump.Field() != nullptr)
                ++handOffs;
        }
        for (const Rec& record : channel.Records())
            if (record.m_eState == R)
                parities.push_back(static_cast<int>(record.m_uiParity));
        EXPECT_EQ(row.handOffs, handOffs);
        EXPECT_EQ(row.filledParities, parities);
        if (row.interleave == 0)
        {
            // A buffer given to the hardware is marked with the field it receives.
            EXPECT_EQ(1u, channel.Record(4).m_uiParity);
            EXPECT_EQ(0u, channel.Record(5).m_uiParity);
        }
    }
}

TEST_F(CaptureTest, AtMostTenMismatchMessages)
{
    Start(2);
    // The block lost a field: from now on every filled buffer's expected
    // counter is one field behind.
    uint64_t counter, time;
    int parity;
    decoder.AdvanceField(counter, time, parity);
    const std::string out = Captured([&] { pump.Fields(15); });
    EXPECT_EQ(10, Count(out, "Error un-expected Buffer count InUseBuffer = "));
    EXPECT_NE(std::string::npos, out.find("InUseBuffer = 272, uiFieldBuffer = 288\n"));
    // The count lives as long as the channel.
    channel.StopCapture();
    channel.StartCapture();
    decoder.AdvanceField(counter, time, parity);
    EXPECT_EQ(0, Count(Captured([&] { pump.Fields(3); }), "Error un-expected"));
}

TEST_F(CaptureTest, HandlerOutsideCaptureOrWithoutTimingGivesNothing)
{
    board.Detect(CaptureChannelBoard::Progressive());
    channel.CreateBuffers(1920, 1080, CaptureChannelBoard::sc_eFormat, 2);
    std::string out = Captured([&] { EXPECT_EQ(nullptr, XVideoIn::DecoderCaptureHandler(&channel, 16, 1, 1)); });
    EXPECT_EQ(1, Count(out, "Assertion failed"));
    EXPECT_EQ(nullptr, XVideoIn::DecoderCaptureHandler(nullptr, 16, 1, 1));
    channel.StartCapture();
    decoder.SetResult(SimScriptedDecoder::eOpGetDetected, LStatus_FAIL);
    const auto before = States();
    out = Captured([&] { EXPECT_EQ(nullptr, pump.Field()); });
    EXPECT_EQ(1, Count(out, "Assertion failed"));
    EXPECT_EQ(before, States());
    uint64_t counter = 1, time = 1;
    int parity = 0;
    channel.GetLastCapturedFieldCounter(counter, time, parity);
    EXPECT_EQ(0u, counter); // nothing recorded
}

TEST_F(CaptureTest, StopKeepsReadyBuffersForTheApplication)
{
    sg_oCalls = SCallLog();
    channel.SetCallBackUserData(&sg_oCalls);
    channel.SetCallbackFunction(XVideoIn::eCallbackCaptureStopped, Stopped);
    Start(3); // 4 buffers
    pump.Fields(2);
    ASSERT_EQ(2u, ReadyCount());
    ASSERT_EQ(LStatus_OK, channel.StopCapture());
    EXPECT_EQ((std::vector<std::string>{"Stop"}), decoder.GetLog());
    EXPECT_EQ(std::vector<unsigned int>{LVideoIn_Event_STOPPED}, board.Events()); // 16 not yet
    EXPECT_EQ((std::vector<int>{2}), sg_oCalls.m_aiTypes);
    EXPECT_EQ((std::vector<const XBuffer*>{nullptr}), sg_oCalls.m_apoBuffers);
    EXPECT_EQ((std::vector<int>{1}), sg_oCalls.m_aiParities);
    EXPECT_EQ((std::vector<XVideoIn::ECaptureBufferState>{R, R, U, U}), States());
    EXPECT_EQ(LStatus_OK, channel.StopCapture()); // stopped: 0

    // Both READY buffers are handed out without waiting, then cancelled.
    XBuffer* a = nullptr;
    XBuffer* b = nullptr;
    XBuffer* c = nullptr;
    EXPECT_EQ(LStatus_OK, Take(a, 1, 0xFFFFFFFF));
    EXPECT_EQ(LStatus_OK, Take(b, 1, 0xFFFFFFFF));
    EXPECT_EQ(LStatus_CANCELED, Take(c, 1, 0xFFFFFFFF));
    EXPECT_EQ(nullptr, c);
    EXPECT_EQ(Buffer(0), a);
    EXPECT_EQ(Buffer(1), b);
    // A loaned buffer keeps the buffers alive.
    EXPECT_EQ(LStatus_FAIL, channel.DestroyBuffers());
    EXPECT_EQ(4u, channel.GetInternalBufferCount());
    EXPECT_EQ(LStatus_OK, channel.ReleaseBuffer(a));
    EXPECT_TRUE(board.Events().empty());
    EXPECT_EQ(LStatus_FAIL, channel.ReleaseBuffer(a)); // not loaned any more
    EXPECT_TRUE(board.Events().empty());
    EXPECT_EQ(LStatus_OK, channel.ReleaseBuffer(b));
    EXPECT_EQ(std::vector<unsigned int>{LVideoIn_Event_ALL_BUFFER_RELEASED}, board.Events());
    XBuffer stranger;
    EXPECT_EQ(LStatus_FAIL, channel.ReleaseBuffer(&stranger));
    EXPECT_EQ(LStatus_INVALID_PARAM, channel.ReleaseBuffer(nullptr));
    EXPECT_TRUE(board.Events().empty());
    EXPECT_EQ("", channel.CheckInvariants());
    EXPECT_EQ(LStatus_OK, channel.DestroyBuffers());
    LVideoIn_State state;
    channel.GetCaptureState(state);
    EXPECT_EQ(LVideoIn_State_IDLE, state);
    EXPECT_EQ(LStatus_FAIL, channel.StopCapture()); // idle: -1
}

TEST_F(CaptureTest, StopWithNothingHeldPostsAllReleased)
{
    Start(2);
    ASSERT_EQ(LStatus_OK, channel.StopCapture());
    EXPECT_EQ((std::vector<unsigned int>{LVideoIn_Event_STOPPED, LVideoIn_Event_ALL_BUFFER_RELEASED}), board.Events());
    EXPECT_EQ((std::vector<XVideoIn::ECaptureBufferState>{U, U, U}), States());
}

TEST_F(CaptureTest, RefusedStopLeavesTheHardwareItsBuffers)
{
    Start(2);
    decoder.SetResult(SimScriptedDecoder::eOpStop, LStatus_HARDWARE_MALFUNCTION);
    std::string out = Captured([&] { EXPECT_EQ(LStatus_HARDWARE_MALFUNCTION, channel.StopCapture()); });
    EXPECT_EQ(1, Count(out, "Assertion failed"));
    LVideoIn_State state;
    channel.GetCaptureState(state);
    EXPECT_EQ(LVideoIn_State_CAPTURING, state);
    // Still being written: not free.
    EXPECT_EQ((std::vector<XVideoIn::ECaptureBufferState>{I, I, U}), States());
    EXPECT_TRUE(board.Events().empty());
    // Capture goes on.
    EXPECT_EQ(Buffer(2), pump.Field());
}

TEST_F(CaptureTest, SourceChangeStopsAndClearsTheTiming)
{
    Start(2);
    pump.Field();
    decoder.RaiseVideoChange();
    board.pin.SetInputLevel(XIoPin::eStateLow); // the receiver's interrupt
    EXPECT_EQ((std::vector<unsigned int>{LVideoIn_Event_SOURCE_CHANGED, LVideoIn_Event_STOPPED}), board.Events());
    LVideoIn_State state;
    channel.GetCaptureState(state);
    EXPECT_EQ(LVideoIn_State_STOPPED, state);
    tagLVideo_VidParam timing = CaptureChannelBoard::Progressive();
    channel.GetVideoParametersOverride(timing);
    const tagLVideo_VidParam zero = {};
    EXPECT_EQ(0, memcmp(&zero, &timing, sizeof(timing)));
    EXPECT_EQ(LStatus_FAIL, channel.StartCapture());
    // Not capturing: only the event.
    EXPECT_EQ(1, XVideoIn::ReceiveSourceChange(&channel));
    EXPECT_EQ(std::vector<unsigned int>{LVideoIn_Event_SOURCE_CHANGED}, board.Events());
}

// Filled buffers on loan stay READY and counted ready until given back:
// across a restart refused as already capturing and a source change, the
// ready and loaned counts overlap (4 and 3 of 6), and no loaned buffer goes
// back to the hardware.
TEST_F(CaptureTest, LoanedFilledBuffersStayReadyAcrossASourceChange)
{
    Start(4, 2, 2); // 6 buffers, 2 in the hardware
    pump.Fields(4);
    std::vector<XBuffer*> loans(3, nullptr);
    for (XBuffer*& loan : loans)
        ASSERT_EQ(LStatus_OK, Take(loan));
    pump.Field(); // no free buffer: the filled one nobody holds is reused
    EXPECT_EQ(LStatus_OK, channel.StartCapture()); // already capturing
    decoder.RaiseVideoChange();
    board.pin.SetInputLevel(XIoPin::eStateLow);
    LVideoIn_State state;
    unsigned int requested, ready, loaned, internal;
    channel.GetCaptureState(state, requested, ready, loaned, internal);
    EXPECT_EQ(LVideoIn_State_STOPPED, state);
    EXPECT_EQ(4u, requested);
    EXPECT_EQ(4u, ready);
    EXPECT_EQ(3u, loaned);
    EXPECT_EQ(6u, internal);
    EXPECT_EQ("", channel.CheckInvariants());
    for (const Rec& record : channel.Records())
        EXPECT_TRUE(!record.m_bLoaned || record.m_eState == R);
    for (XBuffer* loan : loans)
        EXPECT_EQ(LStatus_OK, channel.ReleaseBuffer(loan));
    channel.GetCaptureState(state, requested, ready, loaned, internal);
    EXPECT_EQ(1u, ready);
    EXPECT_EQ(0u, loaned);
}

TEST_F(CaptureTest, ReadyOnlyWaitsAgainAfterAnEmptyWakeUp)
{
    Start(4); // 5 buffers: 0, 1 with the hardware
    // Loan four in counter order and give them back: the last released
    // counter is then 4 fields ahead, so the next field hands its buffer off
    // as not wanted: a wake-up with no READY buffer.
    XBuffer* taken[4] = {};
    for (XBuffer*& buffer : taken)
        ASSERT_EQ(LStatus_OK, Take(buffer, 0, 0xFFFFFFFF));
    for (XBuffer* buffer : taken)
        ASSERT_EQ(LStatus_OK, channel.ReleaseBuffer(buffer));
    ASSERT_NE(nullptr, pump.Field());
    ASSERT_EQ(0u, ReadyCount());
    XBuffer* buffer = reinterpret_cast<XBuffer*>(1);
    std::string out = Captured([&] { EXPECT_EQ(LStatus_TIMEOUT, Take(buffer, 1, 20)); });
    EXPECT_EQ(nullptr, buffer);
    EXPECT_EQ(0, Count(out, "Assertion failed"));
    EXPECT_EQ("", channel.CheckInvariants());
}

TEST_F(CaptureTest, UnwantedBufferKeepsTheFillOrder)
{
    Start(4); // 5 buffers: 0, 1 with the hardware
    // The application follows ahead of the hardware: it takes and gives back
    // four buffers, so the next fields hand off buffers nobody wants.
    XBuffer* taken[4] = {};
    for (XBuffer*& buffer : taken)
        ASSERT_EQ(LStatus_OK, Take(buffer, 0, 0xFFFFFFFF));
    for (XBuffer* buffer : taken)
        ASSERT_EQ(LStatus_OK, channel.ReleaseBuffer(buffer));
    // Whatever each field hands off, the channel's IN_USE buffers stay the
    // ones the hardware is filling, and each READY buffer is one it filled.
    for (int f = 0; f < 12; ++f)
    {
        SCOPED_TRACE(f);
        pump.Field();
        const SimFieldPump::SField field = pump.GetFields().back();
        EXPECT_TRUE(AgreesWithTheHardware());
        XBuffer* ready = nullptr;
        if (Take(ready) == LStatus_OK)
        {
            EXPECT_EQ(field.m_poFilled, ready);
            channel.ReleaseBuffer(ready);
        }
        EXPECT_EQ("", channel.CheckInvariants());
    }
}

TEST_F(CaptureTest, ReadyOnlyLoansFilledBuffersOldestFirst)
{
    Start(3);
    pump.Fields(2);
    XBuffer* a = nullptr;
    XBuffer* b = nullptr;
    uint64_t ca = 0, cb = 0;
    std::string out = Captured(
        [&]
        {
            ASSERT_EQ(LStatus_OK, Take(a, 1, 0, &ca));
            ASSERT_EQ(LStatus_OK, Take(b, 1, 0, &cb));
        });
    EXPECT_EQ(Buffer(0), a);
    EXPECT_EQ(Buffer(1), b);
    EXPECT_EQ(0x110u, ca);
    EXPECT_EQ(0x120u, cb);
    EXPECT_EQ(0, Count(out, "not ready Buffer returned"));
    // Nothing left filled: the hardware's buffers are not loaned.
    XBuffer* c = nullptr;
    EXPECT_EQ(LStatus_TIMEOUT, Take(c, 1, 10));
    EXPECT_FALSE(pump.IsBeingWritten(a));
    EXPECT_FALSE(pump.IsBeingWritten(b));
    XBuffer** none = nullptr;
    out = Captured([&]
                   { EXPECT_EQ(LStatus_INVALID_PARAM, channel.GetNextBuffer(1, 0, none, nullptr, nullptr, nullptr)); });
    EXPECT_EQ(1, Count(out, "Assertion failed"));
}

TEST_F(CaptureTest, DiscardLeavesLoanedBuffersAlone)
{
    Start(3);       // 4 buffers
    pump.Fields(2); // 0 and 1 READY
    XBuffer* loaned = nullptr;
    ASSERT_EQ(LStatus_OK, Take(loaned));
    ASSERT_EQ(Buffer(0), loaned);
    EXPECT_EQ(LStatus_OK, channel.DiscardReadyBuffers());
    EXPECT_EQ((std::vector<XVideoIn::ECaptureBufferState>{R, U, I, I}), States());
    EXPECT_EQ(1u, ReadyCount());
    EXPECT_EQ(1u, channel.Record(0).m_bLoaned);
    EXPECT_EQ("", channel.CheckInvariants());
    // The hardware never gets the loaned buffer.
    for (int i = 0; i < 4; ++i)
    {
        pump.Field();
        EXPECT_FALSE(pump.IsBeingWritten(loaned)) << i;
    }
    EXPECT_EQ(LStatus_OK, channel.ReleaseBuffer(loaned));
    EXPECT_EQ("", channel.CheckInvariants());

    // Not capturing and nothing loaned: event 16.
    channel.StopCapture();
    board.Events();
    EXPECT_EQ(LStatus_OK, channel.DiscardReadyBuffers());
    EXPECT_EQ(0u, ReadyCount());
    EXPECT_EQ(std::vector<unsigned int>{LVideoIn_Event_ALL_BUFFER_RELEASED}, board.Events());
    channel.DestroyBuffers();
    std::string out = Captured([&] { EXPECT_EQ(LStatus_FAIL, channel.DiscardReadyBuffers()); });
    EXPECT_EQ(1, Count(out, "Assertion failed"));
}

TEST_F(CaptureTest, ReleaseWakesAReaderWaitingForALoan)
{
    Start(3); // 4 buffers: 0, 1 with the hardware, 2, 3 free
    XBuffer* taken[3] = {};
    for (XBuffer*& buffer : taken)
        ASSERT_EQ(LStatus_OK, Take(buffer, 0, 0xFFFFFFFF));
    ASSERT_EQ(Buffer(0), taken[0]);
    // Three loaned, as many as requested: the reader waits for a release. The
    // release of a buffer still being filled wakes it as any successful
    // release does (and when it comes first the reader does not wait).
    std::promise<LStatus> result;
    std::thread reader(
        [&]
        {
            XBuffer* next = nullptr;
            result.set_value(channel.GetNextBuffer(0, 0xFFFFFFFF, &next, nullptr, nullptr, nullptr));
        });
    ASSERT_EQ(XVideoIn::eCaptureBufferInUse, channel.Record(0).m_eState);
    ASSERT_EQ(LStatus_OK, channel.ReleaseBuffer(taken[0]));
    EXPECT_EQ(LStatus_OK, result.get_future().get());
    reader.join();
}

TEST_F(CaptureTest, WaitForFieldStart)
{
    uint64_t counter = 0, time = 0;
    int parity = 0;
    board.Detect(CaptureChannelBoard::Progressive());
    EXPECT_EQ(LStatus_CANCELED, channel.WaitForFieldStart(0xFFFFFFFF, counter, time, parity));
    Start(2);
    EXPECT_EQ(LStatus_TIMEOUT, channel.WaitForFieldStart(5, counter, time, parity));

    struct SCase
    {
        const char* name;
        LStatus counters;
        LStatus result;
    };
    const SCase cases[] = {
        {"counters read", LStatus_OK, LStatus_OK},
        {"counters fail", LStatus_HARDWARE_MALFUNCTION, LStatus_HARDWARE_MALFUNCTION},
    };
    for (const SCase& row : cases)
    {
        SCOPED_TRACE(row.name);
        if (row.counters != LStatus_OK)
            decoder.SetResult(SimScriptedDecoder::eOpGetCounters, row.counters);
        std::atomic<bool> done(false);
        LStatus status = LStatus_FAIL;
        std::thread waiter(
            [&]
            {
                status = channel.WaitForFieldStart(0xFFFFFFFF, counter, time, parity);
                done = true;
            });
        // Fields until the waiter has seen one (the signal keeps no memory).
        while (!done)
            pump.Field();
        waiter.join();
        EXPECT_EQ(row.result, status);
        decoder.ClearResult(SimScriptedDecoder::eOpGetCounters);
    }
}

TEST_F(CaptureTest, RefusedBufferIsFreeAgain)
{
    Start(3); // 4 buffers: 0 (0x110), 1 (0x120) with the hardware, 2 (0x130), 3 (0x140) free
    pump.RefuseNext(1);
    EXPECT_EQ(Buffer(2), pump.Field());
    // Buffer 2 was never written: free again, first in line. Buffer 0, which
    // the field handed off, is filled again in buffer 2's place (its
    // counter), after buffer 1, as the block's slots fill. Buffer 2 takes the
    // oldest free counter and buffer 3 moves one field back, so each free
    // counter is still the field its buffer will be filled in.
    EXPECT_EQ((std::vector<XVideoIn::ECaptureBufferState>{I, I, U, U}), States());
    EXPECT_EQ(0x130u, channel.Record(0).m_uiExpectedCounter);
    EXPECT_EQ(0x140u, channel.Record(2).m_uiExpectedCounter);
    EXPECT_EQ(0x150u, channel.Record(3).m_uiExpectedCounter);
    EXPECT_EQ(0u, ReadyCount());
    EXPECT_EQ("", channel.CheckInvariants());
    // The block fills 1, then 0 again; each field's filled buffer is the
    // channel's oldest IN_USE one, and the refused buffer is the next one
    // handed out.
    EXPECT_EQ(Buffer(2), pump.Field());
    EXPECT_EQ((std::vector<XVideoIn::ECaptureBufferState>{I, R, I, U}), States());
    EXPECT_EQ(Buffer(3), pump.Field());
    EXPECT_EQ((std::vector<XVideoIn::ECaptureBufferState>{R, R, I, I}), States());
    for (const SimFieldPump::SField& field : pump.GetFields())
        EXPECT_FALSE(field.m_bRefused && field.m_poFilled == nullptr);
    XBuffer* a = nullptr;
    XBuffer* b = nullptr;
    EXPECT_EQ(LStatus_OK, Take(a));
    EXPECT_EQ(LStatus_OK, Take(b));
    EXPECT_EQ(Buffer(1), a);
    EXPECT_EQ(Buffer(0), b);
    // A refusal that names another buffer than the one the last field handed
    // out (buffer 3) changes nothing.
    const auto before = States();
    std::string out = Captured([&] { XVideoIn::CaptureRefusedHandler(&channel, Buffer(2)); });
    EXPECT_EQ(1, Count(out, "Assertion failed"));
    EXPECT_EQ(before, States());
    XVideoIn::CaptureRefusedHandler(nullptr, Buffer(3));
    EXPECT_EQ("", channel.CheckInvariants());
    // Buffer 2 is filled in the field its counter names.
    ASSERT_EQ(LStatus_OK, channel.ReleaseBuffer(a));
    out = Captured([&] { EXPECT_EQ(Buffer(1), pump.Field()); });
    EXPECT_EQ(0, Count(out, "Error un-expected"));
    EXPECT_EQ(R, channel.Record(2).m_eState);
    EXPECT_EQ("", channel.CheckInvariants());
}

// The block refuses the buffer a field handed out after the application,
// between the hand-off and the refusal, asked for the buffer the field filled:
// the bank fills that buffer again, so it is not lent before the block has
// answered, and a loan waits for the answer. The test plays the block's steps
// by hand: the handler, the application's loan, then the refusal or the
// acceptance.
TEST_F(CaptureTest, BufferLentBeforeTheRefusalIsNotWrittenOnLoan)
{
    Start(3); // 4 buffers: 0 (0x110), 1 (0x120) with the hardware, 2, 3 free
    const XBuffer* next = XVideoIn::DecoderCaptureHandler(&channel, 0x110, 7, 1);
    ASSERT_EQ(Buffer(2), next);
    XBuffer* lent = nullptr;
    EXPECT_EQ(LStatus_TIMEOUT, Take(lent));
    EXPECT_EQ(nullptr, lent);
    // Following the capture field by field, the application is not given
    // either buffer of the open hand-off.
    XBuffer* following = nullptr;
    ASSERT_EQ(LStatus_OK, Take(following, 0));
    EXPECT_NE(Buffer(0), following);
    EXPECT_NE(Buffer(2), following);
    ASSERT_EQ(LStatus_OK, channel.ReleaseBuffer(following));
    Captured([&] { XVideoIn::CaptureRefusedHandler(&channel, next); });
    for (const Rec& record : channel.Records())
        EXPECT_FALSE(record.m_bLoaned && record.m_eState == I) << "a loaned buffer is with the hardware";
    EXPECT_EQ(I, channel.Record(0).m_eState);
    EXPECT_EQ(U, channel.Record(2).m_eState);
    EXPECT_EQ("", channel.CheckInvariants());
}

// The same loan once the block has accepted the buffer handed out: the filled
// buffer is the application's, and a reader waiting for it is woken.
TEST_F(CaptureTest, BufferFilledIsLentOnceTheBlockAcceptsTheNext)
{
    Start(3);
    const XBuffer* next = XVideoIn::DecoderCaptureHandler(&channel, 0x110, 7, 1);
    ASSERT_EQ(Buffer(2), next);
    XBuffer* lent = nullptr;
    EXPECT_EQ(LStatus_TIMEOUT, Take(lent));
    XVideoIn::CaptureAcceptedHandler(&channel, next);
    ASSERT_EQ(LStatus_OK, Take(lent, 1, 1000));
    EXPECT_EQ(Buffer(0), lent);
    EXPECT_EQ(I, channel.Record(2).m_eState);
    // An answer for a hand-off already answered changes nothing.
    const auto before = States();
    const std::string out = Captured([&] { XVideoIn::CaptureAcceptedHandler(&channel, next); });
    EXPECT_EQ(1, Count(out, "Assertion failed"));
    EXPECT_EQ(before, States());
    XVideoIn::CaptureAcceptedHandler(nullptr, next);
    EXPECT_EQ("", channel.CheckInvariants());
}

// A block that never answers: the next field closes the hand-off as accepted.
TEST_F(CaptureTest, BufferFilledIsLentAtTheNextFieldWhenTheBlockDoesNotAnswer)
{
    Start(3);
    ASSERT_EQ(Buffer(2), XVideoIn::DecoderCaptureHandler(&channel, 0x110, 7, 1));
    ASSERT_EQ(Buffer(3), XVideoIn::DecoderCaptureHandler(&channel, 0x120, 8, 1));
    XBuffer* lent = nullptr;
    ASSERT_EQ(LStatus_OK, Take(lent));
    EXPECT_EQ(Buffer(0), lent);
    EXPECT_EQ(LStatus_TIMEOUT, Take(lent));
    EXPECT_EQ("", channel.CheckInvariants());
}

// A reader woken by a field's start is given that field's buffer: the start
// is signalled once the field's hand-off is complete, at the block's answer
// (accepted, or refused: the bank fills the buffer again and there is
// nothing to take) or, for a block that does not answer, at the next field.
// The test plays the handler and the answer; the reader waits on virtual
// time, and between the two the test's thread lets it run until it is done
// or still waiting (the clock stands still while the test's thread runs).
TEST_F(CaptureTest, FieldStartIsSignalledOnceTheFieldsBufferCanBeTaken)
{
    enum EAnswer
    {
        eAccepted,
        eRefused,
        eNextField,
    };
    struct SRow
    {
        const char* m_szName;
        EAnswer m_eAnswer;
        LStatus m_eTaken;
    };
    const SRow rows[] = {
        {"accepted", eAccepted, LStatus_OK},
        {"refused", eRefused, LStatus_TIMEOUT},
        {"not answered: the next field closes it", eNextField, LStatus_OK},
    };
    for (const SRow& row : rows)
    {
        SCOPED_TRACE(row.m_szName);
        CaptureChannelBoard b;
        b.decoder.SetMinBuffer(1);
        b.decoder.SetQueueDepth(2);
        b.decoder.SetCounterBase(0x100);
        b.Detect(CaptureChannelBoard::Progressive());
        ASSERT_EQ(LStatus_OK, b.channel.CreateBuffers(1920, 1080, CaptureChannelBoard::sc_eFormat, 3));
        ASSERT_EQ(LStatus_OK, b.channel.StartCapture()); // 0 (0x110), 1 (0x120) with the hardware
        SimClock clock(SimClock::eVirtualTime);
        std::atomic<bool> done(false);
        LStatus woken = LStatus_FAIL;
        LStatus taken = LStatus_FAIL;
        XBuffer* buffer = nullptr;
        {
            SimLayerTask reader(b.os,
                                [&]
                                {
                                    uint64_t counter = 0, time = 0;
                                    int parity = 0;
                                    woken = b.channel.WaitForFieldStart(1000, counter, time, parity);
                                    if (woken == LStatus_OK)
                                        taken = b.channel.GetNextBuffer(1, 0, &buffer, nullptr, nullptr, nullptr);
                                    done = true;
                                },
                                SimLayerTask::eAtOnce);
            while (clock.GetVirtualWaiters() < 1)
                std::this_thread::yield();
            const XBuffer* next = XVideoIn::DecoderCaptureHandler(&b.channel, 0x110, 7, 1);
            ASSERT_EQ(b.channel.Record(2).m_poBuffer, next);
            while (!done && clock.GetVirtualWaiters() < 1)
                std::this_thread::yield();
            if (row.m_eAnswer == eAccepted)
                XVideoIn::CaptureAcceptedHandler(&b.channel, next);
            else if (row.m_eAnswer == eRefused)
                XVideoIn::CaptureRefusedHandler(&b.channel, next);
            else
                XVideoIn::DecoderCaptureHandler(&b.channel, 0x120, 8, 1);
        }
        EXPECT_EQ(LStatus_OK, woken);
        EXPECT_EQ(row.m_eTaken, taken);
        EXPECT_EQ(row.m_eTaken == LStatus_OK ? b.channel.Record(0).m_poBuffer : nullptr, buffer);
        if (buffer != nullptr)
        {
            EXPECT_EQ(LStatus_OK, b.channel.ReleaseBuffer(buffer));
        }
        EXPECT_EQ("", b.channel.CheckInvariants());
        EXPECT_EQ(LStatus_OK, b.channel.StopCapture());
    }
}

TEST_F(CaptureTest, StartWithoutTheMutexChangesNothing)
{
    // One start is held inside the decoder's Start, the channel mutex taken
    // and its buffers queued; a second start waits out the 5000 ms on virtual
    // time (its 1 ms sleeps end at once: no layer thread runs) and leaves
    // those buffers to it.
    SimClock clock(SimClock::eVirtualTime);
    board.Detect(CaptureChannelBoard::Progressive());
    ASSERT_EQ(LStatus_OK, channel.CreateBuffers(1920, 1080, CaptureChannelBoard::sc_eFormat, 2));
    std::promise<void> entered;
    std::promise<void> go;
    std::shared_future<void> release = go.get_future().share();
    decoder.SetStartHook(
        [&]
        {
            entered.set_value();
            release.wait();
        });
    LStatus first = LStatus_FAIL;
    std::thread holder([&] { first = channel.StartCapture(); });
    entered.get_future().wait();
    decoder.SetStartHook(nullptr);
    const uint64_t before = clock.NowMs();
    std::string out = Captured([&] { EXPECT_EQ(LStatus_HARDWARE_MALFUNCTION, channel.StartCapture()); });
    EXPECT_GE(clock.NowMs() - before, 5000u);
    EXPECT_EQ(1, Count(out, "Assertion failed"));
    EXPECT_EQ((std::vector<XVideoIn::ECaptureBufferState>{I, I, U}), States());
    go.set_value();
    holder.join();
    EXPECT_EQ(LStatus_OK, first);
    LVideoIn_State state;
    channel.GetCaptureState(state);
    EXPECT_EQ(LVideoIn_State_CAPTURING, state);
    EXPECT_EQ(Buffer(2), pump.Field());
}

// The capture state a start writes, read by another thread while the start
// is held inside the decoder's Start (once it succeeds, once it fails and the
// state goes back). The two threads share nothing but relaxed flags, so that
// the thread checker sees only the channel's own ordering of the state.
TEST_F(CaptureTest, CaptureStateReadWhileTheStartRuns)
{
    struct SCase
    {
        const char* name;
        LStatus start;
        LVideoIn_State after;
    };
    const SCase cases[] = {{"start succeeds", LStatus_OK, LVideoIn_State_CAPTURING},
                           {"start fails", LStatus_FAIL, LVideoIn_State_STOPPED}};
    board.Detect(CaptureChannelBoard::Progressive());
    ASSERT_EQ(LStatus_OK, channel.CreateBuffers(1920, 1080, CaptureChannelBoard::sc_eFormat, 3));
    ASSERT_EQ(LStatus_OK, channel.StartCapture());
    ASSERT_EQ(LStatus_OK, channel.StopCapture());
    for (const SCase& row : cases)
    {
        SCOPED_TRACE(row.name);
        std::atomic<bool> entered{false};
        std::atomic<bool> go{false};
        decoder.SetResult(SimScriptedDecoder::eOpStart, row.start);
        decoder.SetStartHook(
            [&]
            {
                entered.store(true, std::memory_order_relaxed);
                while (!go.load(std::memory_order_relaxed))
                    std::this_thread::yield();
            });
        LStatus started = LStatus_FAIL;
        std::thread starter([&] { started = channel.StartCapture(); });
        while (!entered.load(std::memory_order_relaxed))
            std::this_thread::yield();
        LVideoIn_State during = LVideoIn_State_IDLE;
        channel.GetCaptureState(during);
        go.store(true, std::memory_order_relaxed);
        starter.join();
        decoder.SetStartHook(nullptr);
        EXPECT_EQ(row.start, started);
        EXPECT_EQ(LVideoIn_State_CAPTURING, during);
        LVideoIn_State after = LVideoIn_State_IDLE;
        channel.GetCaptureState(after);
        EXPECT_EQ(row.after, after);
        if (after == LVideoIn_State_CAPTURING)
        {
            EXPECT_EQ(LStatus_OK, channel.StopCapture());
        }
    }
    decoder.SetResult(SimScriptedDecoder::eOpStart, LStatus_OK);
}

TEST_F(CaptureTest, DestructorFreesLoanedBuffers)
{
    {
        ProbedVideoIn other(board.services, 1, "Other");
        other.AddDecoder(&decoder);
        decoder.SetDetected(CaptureChannelBoard::Progressive(), 1, 1);
        int capturable, detected;
        unsigned int width, height;
        other.DetectSource(capturable, detected, width, height);
        ASSERT_EQ(LStatus_OK, other.CreateBuffers(1920, 1080, CaptureChannelBoard::sc_eFormat, 2));
        ASSERT_EQ(LStatus_OK, other.StartCapture());
        XBuffer* buffer = nullptr;
        ASSERT_EQ(LStatus_OK, other.GetNextBuffer(0, 0xFFFFFFFF, &buffer, nullptr, nullptr, nullptr));
        EXPECT_EQ(3, board.surfaces.GetLive());
        decoder.ClearLog();
    }
    EXPECT_EQ(0, board.surfaces.GetLive());
    EXPECT_EQ(0, decoder.Count("Stop")); // the decoder is not stopped
}

// A board stopped with one READY buffer (two requested, minimum 1).
void StopWithAReadyBuffer(CaptureChannelBoard& b)
{
    b.decoder.SetMinBuffer(1);
    b.decoder.SetQueueDepth(2);
    b.decoder.SetCounterBase(0x100);
    b.Detect(CaptureChannelBoard::Progressive());
    ASSERT_EQ(LStatus_OK, b.channel.CreateBuffers(1920, 1080, CaptureChannelBoard::sc_eFormat, 2));
    ASSERT_EQ(LStatus_OK, b.channel.StartCapture());
    b.pump.Field();
    ASSERT_EQ(LStatus_OK, b.channel.StopCapture());
}

// The buffers destroyed (directly or by a new creation) while another thread
// takes a READY buffer: the loan comes first, or between the destroy's lock
// sections (held at its next acquisition of the spin lock). Either the
// destroy is refused (-1) and the loaned buffer stays the application's, or
// it frees buffers nobody holds and the loan finds none.
TEST_F(CaptureTest, DestroyAgainstALoanOnAnotherThread)
{
    struct SRow
    {
        const char* szName;
        bool bCreate;
        bool bLoanFirst;
    };
    const SRow rows[] = {
        {"destroy, the loan first", false, true},
        {"destroy, the loan at its next lock section", false, false},
        {"a new creation, the loan first", true, true},
        {"a new creation, the loan at its next lock section", true, false},
    };
    for (const SRow& row : rows)
    {
        SCOPED_TRACE(row.szName);
        CaptureChannelBoard b;
        StopWithAReadyBuffer(b);
        const int live = b.surfaces.GetLive();
        XBuffer* loaned = nullptr;
        LStatus loan = LStatus_OK;
        const LStatus destroyed = RunAgainstAnotherThread(
            b.channel.GetSpinLock(), row.bLoanFirst, 1,
            [&] { loan = b.channel.GetNextBuffer(1, 0, &loaned, nullptr, nullptr, nullptr); },
            [&]
            {
                return row.bCreate ? b.channel.CreateBuffers(1920, 1080, CaptureChannelBoard::sc_eFormat, 2)
                                   : b.channel.DestroyBuffers();
            });
        EXPECT_EQ("", DestroyAgainstLoanFaults(destroyed, loan, loaned, live, b.surfaces.GetLive(),
                                               b.channel.Records()));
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
// sections: the buffer attributes, the skip count, the counters, one pick
// per buffer, the state. Either the destroy is refused (-1) and the decoder
// captures into buffers the channel still holds, or it frees buffers nobody
// holds and the start finds none.
TEST_F(CaptureTest, DestroyAgainstAStartOnAnotherThread)
{
    const SDestroyAgainstStartRow rows[] = {
        {"destroy, the start first", false, eStartFirst, 0},
        {"destroy first, then the start", false, eDestroyFirst, 0},
        {"destroy, the start before its check", false, eInsideTheDestroy, 0},
        {"destroy, before the start picks its second buffer", false, eInsideTheStart, 4},
        {"destroy, before the start sets its state", false, eInsideTheStart, 5},
        {"a new creation, the start before its destroy's check", true, eInsideTheDestroy, 0},
        {"a new creation, before the start sets its state", true, eInsideTheStart, 5},
    };
    for (const SDestroyAgainstStartRow& row : rows)
    {
        SCOPED_TRACE(row.szName);
        CaptureChannelBoard b;
        b.decoder.SetMinBuffer(1);
        b.decoder.SetQueueDepth(2);
        b.Detect(CaptureChannelBoard::Progressive());
        ASSERT_EQ(LStatus_OK, b.channel.CreateBuffers(1920, 1080, CaptureChannelBoard::sc_eFormat, 2));
        const int live = b.surfaces.GetLive();
        LStatus started = LStatus_OK;
        LStatus destroyed = LStatus_OK;
        const std::function<void()> start = [&] { started = b.channel.StartCapture(); };
        const std::function<void()> destroy = [&]
        {
            destroyed = row.bCreate ? b.channel.CreateBuffers(1920, 1080, CaptureChannelBoard::sc_eFormat, 2)
                                    : b.channel.DestroyBuffers();
        };
        Captured([&] { RunDestroyAgainstStart(b.channel.GetSpinLock(), row, start, destroy); });
        ExpectDestroyAgainstStartOutcome(b, destroyed, started, live, b.surfaces.GetLive());
    }
}

// A start whose decoder start fails leaves the waits as a stop does: a
// reader waiting for a filled buffer (the one there is on loan) is answered
// -12 at once, not at the end of its time-out.
TEST_F(CaptureTest, AFailedDecoderStartLeavesTheWaitsCancelled)
{
    CaptureChannelBoard b;
    StopWithAReadyBuffer(b);
    XBuffer* loaned = nullptr;
    ASSERT_EQ(LStatus_OK, b.channel.GetNextBuffer(1, 0, &loaned, nullptr, nullptr, nullptr));
    XBuffer* buffer = nullptr;
    ASSERT_EQ(LStatus_CANCELED, b.channel.GetNextBuffer(1, 0, &buffer, nullptr, nullptr, nullptr)); // stopped
    b.decoder.SetResult(SimScriptedDecoder::eOpStart, LStatus_UNSUPPORTED);
    EXPECT_EQ(LStatus_UNSUPPORTED, b.channel.StartCapture());
    EXPECT_EQ(LStatus_CANCELED, b.channel.GetNextBuffer(1, 0, &buffer, nullptr, nullptr, nullptr));
    EXPECT_EQ(nullptr, buffer);
    uint64_t counter = 0, time = 0;
    int parity = 0;
    EXPECT_EQ(LStatus_CANCELED, b.channel.WaitForFieldStart(0, counter, time, parity));
    // A later start that succeeds waits again.
    b.decoder.ClearResult(SimScriptedDecoder::eOpStart);
    ASSERT_EQ(LStatus_OK, b.channel.StartCapture());
    EXPECT_EQ(LStatus_TIMEOUT, b.channel.GetNextBuffer(1, 0, &buffer, nullptr, nullptr, nullptr));
    EXPECT_EQ(LStatus_OK, b.channel.ReleaseBuffer(loaned));
    EXPECT_EQ(LStatus_OK, b.channel.StopCapture());
}

// A detection and a source change on the decoder's interrupt thread, which
// clears the capture timing: the change while the detection is held with
// its result made (the detection then stores the timing it found), or once
// the detection has returned (the timing is cleared). The two threads meet
// only through relaxed atomics: ThreadSanitizer reports the timing written
// by both unless a lock of the channel orders them.
TEST_F(CaptureTest, DetectionAgainstASourceChangeOnAnotherThread)
{
    struct SRow
    {
        const char* szName;
        bool bDuringDetection;
        uint32_t uiWidth; // of the capture timing after both
    };
    const SRow rows[] = {
        {"the change while the detection is held", true, 1280},
        {"the change after the detection", false, 0},
    };
    for (const SRow& row : rows)
    {
        SCOPED_TRACE(row.szName);
        CaptureChannelBoard b;
        b.Detect(CaptureChannelBoard::Progressive());
        b.decoder.SetDetected(CaptureChannelBoard::Progressive(1280, 720), 1, 1);
        int changed = 0;
        tagLVideo_VidParam timing = {};
        {
            UnsyncedThread change([&] { changed = XVideoIn::ReceiveSourceChange(&b.channel); });
            if (row.bDuringDetection)
                b.decoder.SetDetectHook([&] { change.Run(); });
            int capturable = 0, detected = 0;
            unsigned int width = 0, height = 0;
            EXPECT_EQ(LStatus_OK, b.channel.DetectSource(capturable, detected, width, height));
            b.decoder.SetDetectHook(nullptr);
            EXPECT_EQ(1280u, width);
            if (!row.bDuringDetection)
                change.Run();
        }
        EXPECT_EQ(1, changed);
        EXPECT_EQ(LStatus_OK, b.channel.GetVideoParametersOverride(timing));
        EXPECT_EQ(row.uiWidth, timing.uiHActive);
        EXPECT_EQ(row.uiWidth != 0 ? 148500u : 0u, timing.uiPixelClockKHz);
    }
}

// The buffer queries read the values of one buffer set, under the buffer
// spin lock, against a destroy or a new creation on another thread (held
// just after the old set is gone), and the skip count against a start's
// reset (held at the start's next lock section). The reader meets the other
// thread only through relaxed atomics: ThreadSanitizer reports any value
// the two threads share without the lock.
TEST_F(CaptureTest, BufferQueriesAgainstChangesOnAnotherThread)
{
    enum EChange
    {
        eDestroy,
        eCreate,
        eStart,
    };
    struct SRow
    {
        const char* szName;
        EChange eChange;
        int iQuery; // 0 attributes, 1 internal count, 2 buffer handle, 3 skip count
    };
    const SRow rows[] = {
        {"attributes against a destroy", eDestroy, 0}, {"attributes against a new creation", eCreate, 0},
        {"internal count against a destroy", eDestroy, 1}, {"internal count against a new creation", eCreate, 1},
        {"buffer handle against a destroy", eDestroy, 2}, {"buffer handle against a new creation", eCreate, 2},
        {"skip count against a start", eStart, 3},
    };
    for (const SRow& row : rows)
    {
        SCOPED_TRACE(row.szName);
        CaptureChannelBoard b;
        StopWithAReadyBuffer(b);
        unsigned int width = 9, height = 9, count = 9, internal = 9, size = 9;
        tagLPixelFormat format = static_cast<tagLPixelFormat>(9);
        uint64_t skip = 9;
        {
            UnsyncedThread reader(
                [&]
                {
                    if (row.iQuery == 0)
                        b.channel.GetBufferAttributes(width, height, format, count);
                    else if (row.iQuery == 1)
                        internal = b.channel.GetInternalBufferCount();
                    else if (row.iQuery == 2)
                        b.channel.GetBufferHandle(0, nullptr, &size);
                    else
                        b.channel.GetSkipBufferCount(skip);
                });
            if (row.eChange == eStart)
            {
                SpinLockHold hold(b.channel.GetSpinLock(), 1, [&] { reader.Run(); });
                EXPECT_EQ(LStatus_OK, b.channel.StartCapture());
                EXPECT_TRUE(hold.HasRun());
            }
            else
            {
                b.surfaces.OnNextDestroy([&] { reader.Run(); });
                EXPECT_EQ(LStatus_OK, row.eChange == eDestroy
                                          ? b.channel.DestroyBuffers()
                                          : b.channel.CreateBuffers(1280, 720, CaptureChannelBoard::sc_eFormat, 3));
            }
        }
        // Read while the old set was gone and no new one was recorded.
        if (row.iQuery == 0)
        {
            EXPECT_EQ(0u, width);
            EXPECT_EQ(0u, height);
            EXPECT_EQ(0, static_cast<int>(format));
            EXPECT_EQ(0u, count);
        }
        else if (row.iQuery == 1)
        {
            EXPECT_EQ(0u, internal);
        }
        else if (row.iQuery == 2)
        {
            EXPECT_EQ(0u, size);
        }
        else
        {
            EXPECT_EQ(0u, skip);
        }
    }
}

TEST_F(CaptureTest, StressKeepsTheInvariants)
{
    Start(4, 2, 2); // 6 buffers
    // The block delivers no field while it stops or starts (the Kv5 block
    // takes its handlers away in Stop): fields, stops and starts take turns.
    std::mutex block;
    std::atomic<bool> stop(false);
    std::atomic<int> faults(0);
    std::atomic<int> loans(0);
    std::string firstFault;
    std::mutex faultLock;
    const auto fault = [&](const std::string& what)
    {
        std::lock_guard<std::mutex> lock(faultLock);
        if (faults++ == 0)
            firstFault = what;
    };
    // The loans meet the fields whatever the threads' timing: every 50th
    // field is followed by a whole try of a reader, and the last fields come
    // only once the stops, starts and discards have ended, each followed by a
    // try that finds the field's buffer ready.
    constexpr int sc_iFields = 4000;
    constexpr int sc_iTryEvery = 50;
    constexpr int sc_iSettledFields = 8;
    constexpr unsigned int sc_uiReaders = 2;
    std::atomic<bool> settle(false);
    StepCount tries;
    StepCount controlled;
    const std::string out = Captured(
        [&]
        {
            std::thread fields(
                [&]
                {
                    for (int i = 0; i < sc_iFields; ++i)
                    {
                        const bool settled = i >= sc_iFields - sc_iSettledFields;
                        if (i == sc_iFields - sc_iSettledFields)
                        {
                            settle = true;
                            controlled.WaitBeyond(0);
                        }
                        {
                            std::lock_guard<std::mutex> lock(block);
                            pump.Field();
                            const std::string broken = channel.CheckInvariants();
                            if (!broken.empty())
                                fault("after a field: " + broken);
                            LVideoIn_State state;
                            channel.GetCaptureState(state);
                            if (state == LVideoIn_State_CAPTURING && !AgreesWithTheHardware())
                                fault("the IN_USE buffers are not the hardware's");
                        }
                        if (settled || i % sc_iTryEvery == 0)
                            tries.WaitForANewStep(sc_uiReaders);
                    }
                    stop = true;
                });
            std::vector<std::thread> readers;
            for (unsigned int r = 0; r < sc_uiReaders; ++r)
                readers.emplace_back(
                    [&]
                    {
                        for (; !stop; tries.Step())
                        {
                            XBuffer* buffer = nullptr;
                            if (channel.GetNextBuffer(1, 2, &buffer, nullptr, nullptr, nullptr) != LStatus_OK)
                                continue;
                            ++loans;
                            if (pump.IsBeingWritten(buffer))
                                fault("loaned a buffer being written");
                            channel.ReleaseBuffer(buffer);
                        }
                    });
            std::thread control(
                [&]
                {
                    for (int i = 0; !settle; ++i)
                    {
                        if (i % 3 == 0)
                            channel.DiscardReadyBuffers();
                        if (i % 5 == 0)
                        {
                            std::lock_guard<std::mutex> lock(block);
                            channel.StopCapture();
                            const std::string broken = channel.CheckInvariants();
                            if (!broken.empty())
                                fault("after a stop: " + broken);
                            channel.StartCapture();
                        }
                        std::this_thread::yield();
                    }
                    controlled.Step();
                });
            fields.join();
            for (std::thread& reader : readers)
                reader.join();
            control.join();
        });
    EXPECT_EQ(0, faults.load()) << firstFault;
    EXPECT_GT(loans.load(), 0);
    EXPECT_EQ(0, Count(out, "not ready Buffer returned"));
    channel.StopCapture();
    EXPECT_EQ("", channel.CheckInvariants());
    EXPECT_EQ(LStatus_OK, channel.DestroyBuffers());
}

} // namespace XVideoInCaptureTests
