// Video inputs of the stand-in board: handles and their event queues,
// source detection, capture buffers, the capture producer (field counters,
// parity, the pattern in each buffer), the statuses of GetNextBuffer, and
// scripted source changes that stop the capture.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>

#include "AurivoxStandIn.h"

namespace StandInVideoInTests
{
// Runs a scripted video input through its life: load a board, open a handle, detect the source,
// create buffers, capture, take and return buffers, unload. The fixture does the loading and opens
// one read-write handle; StartCapture performs the steps from detection to capture, and Events
// drains a handle's queue. Field counters advance by 16 per captured buffer, which lets a test
// work out which frame it holds. Time-outs are real unless a test makes them immediate, and tests
// switch that back off before they need a frame from the producer.
const auto kYuv422 = static_cast<tagLPixelFormat>(0x02000025);

class StandInVideoInTest : public ::testing::Test
{
protected:
    void SetUp() override { Load(AurivoxStandIn_DefaultBoard()); }
    // Tests may leave handles open and captures running; the buffer count, checked after the
    // unload, shows that their buffers were released with the library.
    void TearDown() override
    {
        Aurivox_UnLoad();
        AurivoxStandIn_SetBoards({});
        EXPECT_EQ(0u, AurivoxStandIn_BufferCount());
    }
    // Sets the board while the library is unloaded, then loads it and fetches device and handle
    // anew. A test that wants another board calls Aurivox_UnLoad first, and the old device and
    // handle are then replaced.
    void Load(const AurivoxStandIn_Board& board)
    {
        AurivoxStandIn_SetBoards({board});
        ASSERT_EQ(0, Aurivox_Load());
        m_pDevice = Aurivox_GetDevice(0);
        ASSERT_NE(nullptr, m_pDevice);
        // Read-write access is needed because a read-only handle is refused detection, buffer
        // creation and capture.
        ASSERT_EQ(0, LVideoIn_GetHandle(m_pDevice, 0, LAccessMode_READWRITE, &m_pHandle));
    }
    // Detects the source, creates three buffers and starts, in that order. Callers that need
    // another source must change it beforehand, so that this detection sees it.
    void StartCapture(uint32_t width = 1920, uint32_t height = 1080)
    {
        int32_t capturable = 0;
        int32_t detected = 0;
        ASSERT_EQ(0, LVideoIn_DetectSource(m_pHandle, &capturable, &detected, nullptr, nullptr));
        ASSERT_EQ(0, LVideoIn_CreateBuffers(m_pHandle, width, height, kYuv422, 3));
        ASSERT_EQ(0, LVideoIn_StartCapture(m_pHandle));
    }
    // Events queued on the handle, in order.
    std::vector<uint32_t> Events(LHandleVideoIn* handle)
    {
        // Lets the wait on an empty queue fail at once, which is what ends the loop below. Reading
        // removes the events, so a second call returns just those posted since.
        AurivoxStandIn_SetBoardImmediateTimeouts(m_pDevice, true);
        std::vector<uint32_t> events;
        uint32_t event = 0;
        while (LVideoIn_WaitForEvent(handle, 0, &event) == 0)
        {
            events.push_back(event);
        }
        // Switched off again so that a later GetNextBuffer waits for the producer instead of
        // timing out immediately.
        AurivoxStandIn_SetBoardImmediateTimeouts(m_pDevice, false);
        return events;
    }
    LDEVICE_OBJECT* m_pDevice = nullptr;
    LHandleVideoIn* m_pHandle = nullptr;
};

TEST_F(StandInVideoInTest, HandlesOfEveryModeAndTheirConflicts)
{
    uint32_t count = 0;
    ASSERT_EQ(0, LVideoIn_GetCount(m_pDevice, &count));
    EXPECT_EQ(1u, count);
    LHandleVideoIn* reader = nullptr;
    LHandleVideoIn* second = nullptr;
    ASSERT_EQ(0, LVideoIn_GetHandle(m_pDevice, 0, LAccessMode_READONLY, &reader));
    ASSERT_EQ(0, LVideoIn_GetHandle(m_pDevice, 0, LAccessMode_READWRITE, &second));
    // The fixture's handle plus the two opened here.
    EXPECT_EQ(3u, AurivoxStandIn_VideoInHandleCount(m_pDevice, 0));
    // Starts as a non-null value, so the null check below proves that the refused call cleared it.
    LHandleVideoIn* h = reinterpret_cast<LHandleVideoIn*>(1);
    // Exclusive access is refused as long as other handles to the input are open.
    EXPECT_EQ(LStatus_RESOURCES_BUSY, LVideoIn_GetHandle(m_pDevice, 0, LAccessMode_READWRITE_EXCLUSIVE, &h));
    EXPECT_EQ(nullptr, h);
    // The board has one input, so index 1 is already out of range. The next two calls try mode
    // values that are refused.
    EXPECT_EQ(LStatus_INVALID_PARAM, LVideoIn_GetHandle(m_pDevice, 1, LAccessMode_READONLY, &h));
    EXPECT_EQ(LStatus_INVALID_PARAM, LVideoIn_GetHandle(m_pDevice, 0, 4, &h));
    EXPECT_EQ(LStatus_INVALID_PARAM, LVideoIn_GetHandle(m_pDevice, 0, 0, &h));
    // A read handle changes nothing.
    int32_t capturable = 0;
    EXPECT_EQ(LStatus_ACCESS_DENIED, LVideoIn_DetectSource(reader, &capturable, nullptr, nullptr, nullptr));
    EXPECT_EQ(LStatus_ACCESS_DENIED, LVideoIn_CreateBuffers(reader, 1920, 1080, kYuv422, 3));
    EXPECT_EQ(LStatus_ACCESS_DENIED, LVideoIn_StartCapture(reader));
    EXPECT_EQ(0, LVideoIn_ReleaseHandle(reader));
    EXPECT_EQ(0, LVideoIn_ReleaseHandle(second));
    EXPECT_EQ(1u, AurivoxStandIn_VideoInHandleCount(m_pDevice, 0));
}

TEST_F(StandInVideoInTest, DetectionReportsTheScriptedSource)
{
    int32_t capturable = 0;
    int32_t detected = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    ASSERT_EQ(0, LVideoIn_DetectSource(m_pHandle, &capturable, &detected, &width, &height));
    EXPECT_EQ(1, capturable);
    EXPECT_EQ(1, detected);
    EXPECT_EQ(1920u, width);
    EXPECT_EQ(1080u, height);
    tagLVideo_VidParam timing{};
    ASSERT_EQ(0, LVideoIn_GetDetectedVideoParameters(m_pHandle, &timing));
    EXPECT_EQ(60u, timing.uiVRateHz);
    EXPECT_EQ(0u, std::memcmp(&timing, &AurivoxStandIn_DefaultBoard().oVideoInputs[0].oSource.oTiming,
                              sizeof(timing)));
    LVideo_SignalType type = LVideo_SignalType_INVALID;
    ASSERT_EQ(0, LVideoIn_GetSignalType(m_pHandle, &type));
    EXPECT_EQ(LVideo_SignalType_HDMI, type);
    // One event is queued by now. Reading it also empties the queue.
    EXPECT_EQ((std::vector<uint32_t>{128}), Events(m_pHandle));

    // No source; then an interlaced one, whose height is a field's.
    AurivoxStandIn_ChangeSource(m_pDevice, 0, {});
    // Finding no source is not an error: the call succeeds and reports zeros.
    ASSERT_EQ(0, LVideoIn_DetectSource(m_pHandle, &capturable, &detected, &width, &height));
    EXPECT_EQ(0, capturable);
    EXPECT_EQ(0, detected);
    EXPECT_EQ(0u, width);
    AurivoxStandIn_Source interlaced{true, AurivoxStandIn_Timing1080p60(), LVideo_SignalType_HDMI};
    // Only the flag changes. The frame height stays 1080, and detection halves it to 540 for a
    // field.
    interlaced.oTiming.uiFlags |= LVideo_VidParamFlag_INTERLACED;
    AurivoxStandIn_ChangeSource(m_pDevice, 0, interlaced);
    ASSERT_EQ(0, LVideoIn_DetectSource(m_pHandle, &capturable, &detected, &width, &height));
    EXPECT_EQ(540u, height);
}

TEST_F(StandInVideoInTest, CapturedBuffersStepTheFieldCounterAndCarryTheirFrame)
{
    StartCapture();
    // Starts at 0 so that the first buffer is expected to carry 16, then 32, 48, 64 and 80.
    uint64_t previous = 0;
    for (uint32_t i = 0; i < 5; ++i)
    {
        SCOPED_TRACE(i);
        LBUFFER_OBJECT* buffer = nullptr;
        uint64_t counter = 0;
        uint64_t stamp = 0;
        int32_t parity = -1;
        ASSERT_EQ(0, LVideoIn_GetNextBuffer(m_pHandle, 1, 100, &buffer, &counter, &stamp, &parity));
        ASSERT_NE(nullptr, buffer);
        EXPECT_EQ(previous + 16, counter);
        EXPECT_EQ(0, parity);
        EXPECT_EQ(1u, LBuffer_GetRefCount(buffer)); // no reference added
        previous = counter;

        tagLBuffer_PlaneInfo planes{};
        ASSERT_EQ(0, LBuffer_GetPlaneInfo(buffer, &planes));
        EXPECT_EQ(1u, planes.uiPlaneCount);
        EXPECT_EQ(1920u, planes.auiWidth[0]);
        // 1920 pixels at two bytes each.
        EXPECT_EQ(3840u, planes.auiPitchInBytes[0]);
        EXPECT_EQ(1080u, planes.auiHeight[0]);
        uint8_t* memory = nullptr;
        ASSERT_EQ(0, LBuffer_BeginAccess(buffer, 0, 1, &memory));
        // Turns the counter back into the frame number used by the pattern: 48 gives frame 3.
        const uint32_t frame = static_cast<uint32_t>(counter / 16);
        const struct
        {
            uint32_t m_uiLine;
            uint32_t m_uiColumn;
        } points[] = {{0, 0}, {0, 959}, {539, 17}, {1079, 959}};
        // A line holds 3840 / 4 = 960 words, so column 959 is its last. The points cover the first
        // word, the end of the first line, one inside the picture and the very last word.
        for (const auto& p : points)
        {
            uint32_t word = 0;
            std::memcpy(&word, memory + p.m_uiLine * 3840 + p.m_uiColumn * 4, 4);
            EXPECT_EQ(AurivoxStandIn_PatternWord(frame, p.m_uiLine, p.m_uiColumn), word);
        }
        ASSERT_EQ(0, LBuffer_EndAccess(buffer));
        // Five frames go through three buffers, so each buffer has to be returned for the loop to
        // get to the end.
        ASSERT_EQ(0, LVideoIn_ReleaseBuffer(m_pHandle, buffer));
    }
    // These two checks make sure the pattern tells frames apart and does not mix up line and
    // column; otherwise the comparisons above would prove little.
    EXPECT_NE(AurivoxStandIn_PatternWord(1, 0, 0), AurivoxStandIn_PatternWord(2, 0, 0));
    EXPECT_NE(AurivoxStandIn_PatternWord(1, 1, 0), AurivoxStandIn_PatternWord(1, 0, 1));
    uint64_t last = 0;
    ASSERT_EQ(0, LVideoIn_GetLastFieldCounter(m_pHandle, &last, nullptr, nullptr));
    // The newest counter is that of the buffer taken last, so no further frame has been filled in
    // the meantime.
    EXPECT_EQ(previous, last);
}

TEST_F(StandInVideoInTest, InterlacedSourceAlternatesTheFields)
{
    AurivoxStandIn_Source interlaced{true, AurivoxStandIn_Timing1080p60(), LVideo_SignalType_HDMI};
    interlaced.oTiming.uiFlags |= LVideo_VidParamFlag_INTERLACED;
    AurivoxStandIn_ChangeSource(m_pDevice, 0, interlaced);
    // Each buffer holds one field, hence half of the 1080 lines. The source was changed first so
    // that detection reports the interlaced timing.
    StartCapture(1920, 540);
    // Parity flips with every buffer and starts at 0.
    const int32_t expected[] = {0, 1, 0, 1};
    for (int32_t e : expected)
    {
        LBUFFER_OBJECT* buffer = nullptr;
        int32_t parity = -1;
        ASSERT_EQ(0, LVideoIn_GetNextBuffer(m_pHandle, 1, 100, &buffer, nullptr, nullptr, &parity));
        EXPECT_EQ(e, parity);
        ASSERT_EQ(0, LVideoIn_ReleaseBuffer(m_pHandle, buffer));
    }
}

TEST_F(StandInVideoInTest, NextBufferStatuses)
{
    // Non-null at first, to show that the failed call sets it to null.
    LBUFFER_OBJECT* buffer = reinterpret_cast<LBUFFER_OBJECT*>(1);
    // Not capturing, nothing ready.
    EXPECT_EQ(LStatus_CANCELED, LVideoIn_GetNextBuffer(m_pHandle, 1, 100, &buffer, nullptr, nullptr, nullptr));
    EXPECT_EQ(nullptr, buffer);
    StartCapture();
    // With the producer held, capture runs but nothing becomes ready, so the status is a time-out
    // and not the cancel seen before the start.
    AurivoxStandIn_HoldProducer(m_pDevice, 0, true);
    AurivoxStandIn_SetBoardImmediateTimeouts(m_pDevice, true);
    EXPECT_EQ(LStatus_TIMEOUT, LVideoIn_GetNextBuffer(m_pHandle, 1, 100, &buffer, nullptr, nullptr, nullptr));
    AurivoxStandIn_SetBoardImmediateTimeouts(m_pDevice, false);
    // Two frames filled while held; the stop leaves them to be taken, then -12.
    EXPECT_EQ(2u, AurivoxStandIn_ProduceFrames(m_pDevice, 0, 2));
    ASSERT_EQ(0, LVideoIn_StopCapture(m_pHandle));
    uint64_t counters[2] = {};
    for (uint64_t& c : counters)
    {
        ASSERT_EQ(0, LVideoIn_GetNextBuffer(m_pHandle, 1, 100, &buffer, &c, nullptr, nullptr));
        ASSERT_EQ(0, LVideoIn_ReleaseBuffer(m_pHandle, buffer));
    }
    EXPECT_EQ(16u, counters[0]);
    EXPECT_EQ(32u, counters[1]);
    EXPECT_EQ(LStatus_CANCELED, LVideoIn_GetNextBuffer(m_pHandle, 1, 100, &buffer, nullptr, nullptr, nullptr));
    EXPECT_EQ(LStatus_INVALID_PARAM, LVideoIn_GetNextBuffer(m_pHandle, 1, 100, nullptr, nullptr, nullptr, nullptr));
    // A null buffer answers differently from an unknown one, which gives LStatus_FAIL.
    EXPECT_EQ(LStatus_ACCESS_DENIED, LVideoIn_ReleaseBuffer(m_pHandle, nullptr));
}

TEST_F(StandInVideoInTest, WithEveryBufferOnLoanTheProducerWaits)
{
    StartCapture();
    // As many as StartCapture creates, so taking them all leaves the producer nothing to fill.
    LBUFFER_OBJECT* loaned[3] = {};
    for (LBUFFER_OBJECT*& b : loaned)
    {
        ASSERT_EQ(0, LVideoIn_GetNextBuffer(m_pHandle, 1, 100, &b, nullptr, nullptr, nullptr));
    }
    EXPECT_EQ(0u, AurivoxStandIn_ProduceFrames(m_pDevice, 0, 1));
    AurivoxStandIn_SetBoardImmediateTimeouts(m_pDevice, true);
    LBUFFER_OBJECT* buffer = nullptr;
    EXPECT_EQ(LStatus_TIMEOUT, LVideoIn_GetNextBuffer(m_pHandle, 1, 100, &buffer, nullptr, nullptr, nullptr));
    AurivoxStandIn_SetBoardImmediateTimeouts(m_pDevice, false);
    ASSERT_EQ(0, LVideoIn_ReleaseBuffer(m_pHandle, loaned[1]));
    uint64_t counter = 0;
    ASSERT_EQ(0, LVideoIn_GetNextBuffer(m_pHandle, 1, 100, &buffer, &counter, nullptr, nullptr));
    // The one buffer returned is the one filled next.
    EXPECT_EQ(loaned[1], buffer);
    // Three frames are on loan, so this is the fourth: 4 * 16 = 64. The attempt that found no free
    // buffer did not advance the counter.
    EXPECT_EQ(64u, counter);
    // The address of a local variable is not one of the input's buffers.
    EXPECT_EQ(LStatus_FAIL, LVideoIn_ReleaseBuffer(m_pHandle, reinterpret_cast<LBUFFER_OBJECT*>(&counter)));
}

TEST_F(StandInVideoInTest, SourceChangePostsEventFourOnEveryHandleAndStopsCapture)
{
    LHandleVideoIn* watcher = nullptr;
    ASSERT_EQ(0, LVideoIn_GetHandle(m_pDevice, 0, LAccessMode_READONLY, &watcher));
    StartCapture();
    // Both queues are emptied so that the lists compared below hold nothing but the effects of the
    // source change.
    Events(m_pHandle);
    Events(watcher);
    AurivoxStandIn_ChangeSource(m_pDevice, 0, {});
    for (LHandleVideoIn* h : {m_pHandle, watcher})
    {
        // Source changed, stopped, and nothing left ready or on loan.
        EXPECT_EQ((std::vector<uint32_t>{4, 2, 16}), Events(h));
    }
    // Preset to another state, so the check shows that the call wrote it.
    LVideoIn_State state = LVideoIn_State_IDLE;
    ASSERT_EQ(0, LVideoIn_GetCaptureState(m_pHandle, &state, nullptr, nullptr, nullptr, nullptr));
    EXPECT_EQ(LVideoIn_State_STOPPED, state);
    LBUFFER_OBJECT* buffer = nullptr;
    EXPECT_EQ(LStatus_CANCELED, LVideoIn_GetNextBuffer(m_pHandle, 1, 100, &buffer, nullptr, nullptr, nullptr));
    tagLVideo_VidParam timing{};
    // A non-zero preset proves that the call clears the timing, although it still answers 0.
    timing.uiHActive = 1;
    ASSERT_EQ(0, LVideoIn_GetDetectedVideoParameters(m_pHandle, &timing));
    EXPECT_EQ(0u, timing.uiHActive); // detection is needed again
    EXPECT_EQ(LStatus_FAIL, LVideoIn_StartCapture(m_pHandle)); // no source
    EXPECT_EQ(0, LVideoIn_ReleaseHandle(watcher));
}

TEST_F(StandInVideoInTest, ScriptedChangeTakesEffectAfterItsFrame)
{
    // The fixture has already loaded the default board, which must be unloaded before Load brings
    // in the scripted one.
    Aurivox_UnLoad();
    AurivoxStandIn_Board board = AurivoxStandIn_DefaultBoard();
    AurivoxStandIn_SourceChange gone;
    // Frame 3 itself is still delivered, with counter 3 * 16 = 48; the change follows it, and a
    // fourth request is canceled.
    gone.uiAtFrame = 3;
    board.oVideoInputs[0].oChanges = {gone};
    Load(board);
    StartCapture();
    Events(m_pHandle);
    uint64_t counters[3] = {};
    for (uint64_t& c : counters)
    {
        LBUFFER_OBJECT* buffer = nullptr;
        ASSERT_EQ(0, LVideoIn_GetNextBuffer(m_pHandle, 1, 100, &buffer, &c, nullptr, nullptr));
        ASSERT_EQ(0, LVideoIn_ReleaseBuffer(m_pHandle, buffer));
    }
    EXPECT_EQ(48u, counters[2]);
    EXPECT_EQ((std::vector<uint32_t>{4, 2, 16}), Events(m_pHandle));
    LBUFFER_OBJECT* buffer = nullptr;
    EXPECT_EQ(LStatus_CANCELED, LVideoIn_GetNextBuffer(m_pHandle, 1, 100, &buffer, nullptr, nullptr, nullptr));
}

TEST_F(StandInVideoInTest, BuffersAreRefusedWhileCapturingAndFreedWithTheInput)
{
    StartCapture();
    EXPECT_EQ(3u, AurivoxStandIn_BufferCount());
    // Buffers can be neither replaced nor destroyed while capture runs; the stop below has to come
    // first.
    EXPECT_EQ(LStatus_FAIL, LVideoIn_CreateBuffers(m_pHandle, 1920, 1080, kYuv422, 3));
    EXPECT_EQ(LStatus_FAIL, LVideoIn_DestroyBuffers(m_pHandle));
    // A width of zero is reported as a bad parameter even though capture is also running, so the
    // two refusals can be told apart.
    EXPECT_EQ(LStatus_INVALID_PARAM, LVideoIn_CreateBuffers(m_pHandle, 0, 1080, kYuv422, 3));
    ASSERT_EQ(0, LVideoIn_StopCapture(m_pHandle));
    uint32_t width = 0;
    uint32_t height = 0;
    tagLPixelFormat format{};
    uint32_t count = 0;
    ASSERT_EQ(0, LVideoIn_GetBufferAttributes(m_pHandle, &width, &height, &format, &count));
    EXPECT_EQ(1920u, width);
    EXPECT_EQ(3u, count);
    ASSERT_EQ(0, LVideoIn_DestroyBuffers(m_pHandle));
    EXPECT_EQ(0u, AurivoxStandIn_BufferCount());
}

TEST_F(StandInVideoInTest, HandleUsedAfterReleaseIsReported)
{
    ASSERT_EQ(0, LVideoIn_ReleaseHandle(m_pHandle));
    // Must be off before the stale handle is used, because misuse would otherwise abort the test
    // program.
    AurivoxStandIn_SetAbortOnMisuse(false);
    EXPECT_EQ(LStatus_INVALID_PARAM, LVideoIn_ReleaseHandle(m_pHandle));
    EXPECT_EQ(LStatus_INVALID_PARAM, LVideoIn_StartCapture(m_pHandle));
    // One for each of the two calls on the released handle.
    EXPECT_EQ(2u, AurivoxStandIn_MisuseCount());
    // The count and the abort setting are not part of the fixture, so they are restored here for
    // the tests that follow.
    AurivoxStandIn_ClearMisuse();
    AurivoxStandIn_SetAbortOnMisuse(true);
}

TEST_F(StandInVideoInTest, WaitsEndWhenTheirWorkArrives)
{
    // A waiter parked with no limit is released by the frame produced for it:
    // the hand-off is the producer call, not a time-out.
    StartCapture(64, 4);
    // Leaves the explicit ProduceFrames calls below as the source of frames.
    AurivoxStandIn_HoldProducer(m_pDevice, 0, true);
    // 1 means the consumer has not come back yet. Both threads use the value, so it is atomic.
    std::atomic<int> status{1};
    std::thread consumer([&] {
        LBUFFER_OBJECT* buffer = nullptr;
        status = LVideoIn_GetNextBuffer(m_pHandle, 1, 0xFFFFFFFF, &buffer, nullptr, nullptr, nullptr);
        if (status == 0)
        {
            LVideoIn_ReleaseBuffer(m_pHandle, buffer);
        }
    });
    // The consumer may not be waiting yet when the first frame is made, so the loop goes on until
    // its status changes or no frame could be filled.
    while (AurivoxStandIn_ProduceFrames(m_pDevice, 0, 1) == 1 && status == 1)
    {
        // Frames pile up until the consumer took one; each reuses a buffer.
        std::this_thread::yield();
    }
    // The thread uses locals of this test by reference, so it must end before they go out of
    // scope.
    consumer.join();
    EXPECT_EQ(0, status);
}

} // namespace StandInVideoInTests
