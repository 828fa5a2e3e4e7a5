// A program thread waits for an event on a channel handle while another
// thread releases that handle: the release cancels the wait (-12) and the
// handle's queue is freed only once the waiter has left it, for every kind
// of channel handle. Run under AddressSanitizer and ThreadSanitizer.
//
// The waiter is a thread of the layer's own on virtual time; the test's
// thread releases the handle once every thread of the layer waits, so the
// release always meets a thread inside the wait. Nothing waits on time.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>

#include "CaptureDeviceFixture.h"
#include "ContextDeviceFixture.h"
#include "LAudioIn.h"
#include "LAudioOut.h"
#include "LManageHandle.h"
#include "LVideoIn.h"
#include "LVideoOut.h"
#include "OsServicesTestClock.h"
#include "PlaybackDeviceFixture.h"
#include "SimClock.h"
#include "SimLayerTask.h"
#include "VideoOutputDeviceFixture.h"

namespace
{
struct LHandleWaitReleaseTest : ContextDeviceFixture
{
};

// Until every thread of the layer waits on virtual time: a waiter whose one
// wait is the one under test is then inside it, whatever the board's own
// threads (the deferred-call thread) do.
void UntilEveryLayerThreadWaits(const SimClock& clock)
{
    while (clock.GetVirtualWaiters() < static_cast<unsigned>(OsServicesTestClock_GetRunningThreads()))
        std::this_thread::yield();
}

// One kind of channel handle, through its exported functions.
struct SKind
{
    const char* m_szName;
    std::function<LStatus(LDEVICE_OBJECT*, void**)> m_oGet;
    std::function<LStatus(void*, uint32_t, uint32_t*)> m_oWait;
    std::function<LStatus(void*)> m_oRelease;
    std::function<LStatus(void*)> m_oCancel; // the waits ended ahead of the release
};

template <class H>
SKind Kind(const char* name, LStatus (*get)(LDEVICE_OBJECT*, uint32_t, LAccessMode, H**),
           LStatus (*wait)(H*, uint32_t, uint32_t*), LStatus (*release)(H*), LStatus (*cancel)(H*))
{
    return {name,
            [get](LDEVICE_OBJECT* device, void** handle)
            {
                H* made = nullptr;
                const LStatus status = get(device, 0, LAccessMode_READONLY, &made);
                *handle = made;
                return status;
            },
            [wait](void* handle, uint32_t timeoutMs, uint32_t* event)
            { return wait(static_cast<H*>(handle), timeoutMs, event); },
            [release](void* handle) { return release(static_cast<H*>(handle)); },
            [cancel](void* handle) { return cancel(static_cast<H*>(handle)); }};
}

const SKind sc_aoKinds[] = {
    Kind("video input", LVideoIn_GetHandle, LVideoIn_WaitForEvent, LVideoIn_ReleaseHandle, LVideoIn_CancelWaits),
    Kind("video output", LVideoOut_GetHandle, LVideoOut_WaitForEvent, LVideoOut_ReleaseHandle, LVideoOut_CancelWaits),
    Kind("audio input", LAudioIn_GetHandle, LAudioIn_WaitForEvent, LAudioIn_ReleaseHandle, LAudioIn_CancelWaits),
    Kind("audio output", LAudioOut_GetHandle, LAudioOut_WaitForEvent, LAudioOut_ReleaseHandle, LAudioOut_CancelWaits),
};

TEST_F(LHandleWaitReleaseTest, ReleaseCancelsTheWaitAndFreesTheQueueAfterIt)
{
    struct SRow
    {
        const char* m_szName;
        uint32_t m_uiTimeoutMs;
    };
    const SRow rows[] = {
        {"a 2 s wait", 2000},
        {"a wait without limit", 0xFFFFFFFFu},
    };
    for (const SKind& kind : sc_aoKinds)
        for (const SRow& row : rows)
        {
            SCOPED_TRACE(kind.m_szName);
            SCOPED_TRACE(row.m_szName);
            void* handle = nullptr;
            ASSERT_EQ(LStatus_OK, kind.m_oGet(m_poDevice.get(), &handle));
            const uint32_t before = LHandle_GetLiveCount();
            SimClock clock(SimClock::eVirtualTime);
            LStatus waited = LStatus_OK;
            uint32_t event = 0;
            {
                SimLayerTask waiter(m_oOs, [&] { waited = kind.m_oWait(handle, row.m_uiTimeoutMs, &event); },
                                    SimLayerTask::eAtOnce);
                // The test's thread runs, so the virtual clock stands still:
                // the waiter stays inside its wait until the release.
                UntilEveryLayerThreadWaits(clock);
                EXPECT_EQ(LStatus_OK, kind.m_oRelease(handle));
                EXPECT_EQ(before - 1, LHandle_GetLiveCount());
            }
            EXPECT_EQ(LStatus_CANCELED, waited);
            EXPECT_EQ(0u, event);
            // The released value is no handle any more.
            testing::internal::CaptureStdout();
            EXPECT_EQ(LStatus_INVALID_PARAM, kind.m_oWait(handle, 0, &event));
            testing::internal::GetCapturedStdout();
        }
}
TEST_F(LHandleWaitReleaseTest, ACancelEndsEveryWaitAndLeavesTheHandleToItsRelease)
{
    // The first step of a release held back for calls still running on the
    // handle: the wait inside ends with -12, the handle stays live, every
    // later wait ends at once with -12, and the release frees it as usual.
    for (const SKind& kind : sc_aoKinds)
    {
        SCOPED_TRACE(kind.m_szName);
        void* handle = nullptr;
        ASSERT_EQ(LStatus_OK, kind.m_oGet(m_poDevice.get(), &handle));
        const uint32_t live = LHandle_GetLiveCount();
        SimClock clock(SimClock::eVirtualTime);
        LStatus waited = LStatus_OK;
        uint32_t event = 0;
        {
            SimLayerTask waiter(m_oOs, [&] { waited = kind.m_oWait(handle, 0xFFFFFFFFu, &event); },
                                SimLayerTask::eAtOnce);
            UntilEveryLayerThreadWaits(clock);
            EXPECT_EQ(LStatus_OK, kind.m_oCancel(handle));
            EXPECT_EQ(live, LHandle_GetLiveCount());
        }
        EXPECT_EQ(LStatus_CANCELED, waited);
        EXPECT_EQ(LStatus_CANCELED, kind.m_oWait(handle, 0xFFFFFFFFu, &event));
        EXPECT_EQ(LStatus_OK, kind.m_oCancel(handle));
        EXPECT_EQ(LStatus_OK, kind.m_oRelease(handle));
        EXPECT_EQ(live - 1, LHandle_GetLiveCount());
        testing::internal::CaptureStdout();
        EXPECT_EQ(LStatus_INVALID_PARAM, kind.m_oCancel(handle));
        testing::internal::GetCapturedStdout();
    }
}

struct LHandleCancelCaptureTest : CaptureDeviceFixture
{
};


TEST_F(LHandleCancelCaptureTest, ACancelStopsAnExclusiveHandlesCaptureAsItsReleaseDoes)
{
    // An exclusive handle's release stops the capture, which ends a wait for
    // the next buffer; its cancel ahead of the release does the same, and
    // the handle stays live until its release. Another handle's cancel
    // leaves the capture running.
    for (LAccessMode mode : {LAccessMode_READWRITE_EXCLUSIVE, LAccessMode_READWRITE})
    {
        SCOPED_TRACE(mode == LAccessMode_READWRITE ? "read-write" : "exclusive");
        const bool exclusive = mode == LAccessMode_READWRITE_EXCLUSIVE;
        LHandleVideoIn* video = nullptr;
        ASSERT_EQ(LStatus_OK, LVideoIn_GetHandle(m_poDevice.get(), 0, mode, &video));
        Detect(0);
        ASSERT_EQ(LStatus_OK, LVideoIn_CreateBuffers(video, 1920, 1080, sc_eFormat, 2));
        ASSERT_EQ(LStatus_OK, LVideoIn_StartCapture(video));
        LHandleAudioIn* audio = nullptr;
        ASSERT_EQ(LStatus_OK, LAudioIn_GetHandle(m_poDevice.get(), 0, mode, &audio));
        DetectAudio(0);
        ASSERT_EQ(LStatus_OK, LAudioIn_CreateBuffers(audio, sc_eAudioFormat, sc_uiAudioSize, 1));
        ASSERT_EQ(LStatus_OK, LAudioIn_StartCapture(audio));

        EXPECT_EQ(LStatus_OK, LVideoIn_CancelWaits(video));
        EXPECT_EQ(LStatus_OK, LAudioIn_CancelWaits(audio));
        LVideoIn_State videoState = LVideoIn_State_IDLE;
        Input(0).GetCaptureState(videoState);
        LAudio_State audioState = LAudio_State_IDLE;
        AudioInput(0).GetCaptureState(audioState);
        if (exclusive)
        {
            EXPECT_NE(LVideoIn_State_CAPTURING, videoState);
            EXPECT_NE(LAudio_State_STARTED, audioState);
            // Nothing was captured: a wait for the next buffer ends at once.
            LBUFFER_OBJECT* buffer = nullptr;
            EXPECT_EQ(LStatus_CANCELED, LVideoIn_GetNextBuffer(video, 1, 0xFFFFFFFFu, &buffer, nullptr, nullptr,
                                                                nullptr));
            EXPECT_EQ(LStatus_CANCELED,
                      LAudioIn_GetNextBuffer(audio, 1, 0xFFFFFFFFu, &buffer, nullptr, nullptr, nullptr));
            EXPECT_EQ(nullptr, buffer);
        }
        else
        {
            EXPECT_EQ(LVideoIn_State_CAPTURING, videoState);
            EXPECT_EQ(LAudio_State_STARTED, audioState);
            EXPECT_EQ(LStatus_OK, LVideoIn_StopCapture(video));
            EXPECT_EQ(LStatus_OK, LAudioIn_StopCapture(audio));
        }
        // Still live; a wait without limit hands out what was queued before
        // the cancel, then ends with -12. The release frees them.
        uint32_t event = 0;
        LStatus status = LStatus_OK;
        for (int i = 0; i < 64 && status == LStatus_OK; ++i)
            status = LVideoIn_WaitForEvent(video, 0xFFFFFFFFu, &event);
        EXPECT_EQ(LStatus_CANCELED, status);
        status = LStatus_OK;
        for (int i = 0; i < 64 && status == LStatus_OK; ++i)
            status = LAudioIn_WaitForEvent(audio, 0xFFFFFFFFu, &event);
        EXPECT_EQ(LStatus_CANCELED, status);
        EXPECT_EQ(LStatus_OK, LVideoIn_DestroyBuffers(video));
        EXPECT_EQ(LStatus_OK, LAudioIn_DestroyBuffers(audio));
        EXPECT_EQ(LStatus_OK, LVideoIn_ReleaseHandle(video));
        EXPECT_EQ(LStatus_OK, LAudioIn_ReleaseHandle(audio));
    }
}

TEST_F(LHandleCancelCaptureTest, AFieldWaitEndsAtTheCancelOfAnExclusiveHandleElseAtTheNextField)
{
    // A wait for the next field start shares the input's signal with every
    // handle: the cancel of an exclusive handle stops the capture, which
    // ends it with -12 at once; another handle's cancel leaves the capture
    // running, and its wait ends with the next captured field.
    for (LAccessMode mode : {LAccessMode_READWRITE_EXCLUSIVE, LAccessMode_READWRITE})
    {
        const bool exclusive = mode == LAccessMode_READWRITE_EXCLUSIVE;
        SCOPED_TRACE(exclusive ? "exclusive" : "read-write");
        LHandleVideoIn* video = nullptr;
        ASSERT_EQ(LStatus_OK, LVideoIn_GetHandle(m_poDevice.get(), 0, mode, &video));
        Detect(0);
        ASSERT_EQ(LStatus_OK, LVideoIn_CreateBuffers(video, 1920, 1080, sc_eFormat, 2));
        ASSERT_EQ(LStatus_OK, LVideoIn_StartCapture(video));
        SimClock clock(SimClock::eVirtualTime);
        LStatus waited = LStatus_FAIL;
        uint64_t counter = 0;
        std::atomic<bool> left(false);
        {
            SimLayerTask waiter(m_oOs,
                                [&]
                                {
                                    waited = LVideoIn_WaitForFieldStart(video, 0xFFFFFFFFu, &counter, nullptr, nullptr);
                                    left.store(true);
                                },
                                SimLayerTask::eAtOnce);
            UntilEveryLayerThreadWaits(clock);
            EXPECT_EQ(LStatus_OK, LVideoIn_CancelWaits(video));
            if (!exclusive)
            {
                // Nothing woke it: still inside until the next field.
                EXPECT_FALSE(left.load());
                Pump(0).Field();
            }
        }
        if (exclusive)
        {
            EXPECT_EQ(LStatus_CANCELED, waited);
        }
        else
        {
            EXPECT_EQ(LStatus_OK, waited);
            EXPECT_EQ(Pump(0).GetFields().back().m_uiCounter, counter);
            EXPECT_EQ(LStatus_OK, LVideoIn_StopCapture(video));
        }
        EXPECT_EQ(LStatus_OK, LVideoIn_DestroyBuffers(video));
        EXPECT_EQ(LStatus_OK, LVideoIn_ReleaseHandle(video));
    }
}

struct LHandleCancelStopFailsTest : VideoOutputDeviceFixture
{
};

TEST_F(LHandleCancelStopFailsTest, ACancelWhoseStopFailsAnswersItAndStillEndsTheEventWaits)
{
    // An exclusive handle's cancel stops its channel as its release does. A
    // stop the channel refuses is the cancel's answer (the channel runs on,
    // so its field and buffer waits end as it goes on); the handle's event
    // queue is cancelled all the same, and the release stops it again.
    struct SRow
    {
        const char* m_szName;
        std::function<void*()> m_oOpenAndStart; // an exclusive handle on a running channel
        std::function<void(LStatus)> m_oStopAnswers;
        std::function<LStatus(void*)> m_oCancel;
        std::function<LStatus(void*, uint32_t*)> m_oWaitEvent;
        std::function<LStatus(void*)> m_oRelease;
    };
    const tagLVideo_VidParam timing = {1920, 1080, 60, 67, 148500, 88, 44, 148, 4, 5, 36, 0, {0, 0}};
    const SRow rows[] = {
        {"video input",
         [&]() -> void*
         {
             LHandleVideoIn* h = nullptr;
             EXPECT_EQ(LStatus_OK, LVideoIn_GetHandle(m_poDevice.get(), 0, LAccessMode_READWRITE_EXCLUSIVE, &h));
             Detect(0);
             EXPECT_EQ(LStatus_OK, LVideoIn_CreateBuffers(h, 1920, 1080, sc_eFormat, 2));
             EXPECT_EQ(LStatus_OK, LVideoIn_StartCapture(h));
             return h;
         },
         [&](LStatus answer) { Decoder(0).SetResult(SimScriptedDecoder::eOpStop, answer); },
         [](void* h) { return LVideoIn_CancelWaits(static_cast<LHandleVideoIn*>(h)); },
         [](void* h, uint32_t* event) { return LVideoIn_WaitForEvent(static_cast<LHandleVideoIn*>(h), 0, event); },
         [](void* h) { return LVideoIn_ReleaseHandle(static_cast<LHandleVideoIn*>(h)); }},
        {"audio input",
         [&]() -> void*
         {
             LHandleAudioIn* h = nullptr;
             EXPECT_EQ(LStatus_OK, LAudioIn_GetHandle(m_poDevice.get(), 0, LAccessMode_READWRITE_EXCLUSIVE, &h));
             DetectAudio(0);
             EXPECT_EQ(LStatus_OK, LAudioIn_CreateBuffers(h, sc_eAudioFormat, sc_uiAudioSize, 1));
             EXPECT_EQ(LStatus_OK, LAudioIn_StartCapture(h));
             return h;
         },
         [&](LStatus answer) { AudioDecoder(0, 0).SetResult(SimScriptedAudioDecoder::eOpStop, answer); },
         [](void* h) { return LAudioIn_CancelWaits(static_cast<LHandleAudioIn*>(h)); },
         [](void* h, uint32_t* event) { return LAudioIn_WaitForEvent(static_cast<LHandleAudioIn*>(h), 0, event); },
         [](void* h) { return LAudioIn_ReleaseHandle(static_cast<LHandleAudioIn*>(h)); }},
        {"video output",
         [&]() -> void*
         {
             LHandleVideoOut* h = nullptr;
             EXPECT_EQ(LStatus_OK, LVideoOut_GetHandle(m_poDevice.get(), 1, LAccessMode_READWRITE_EXCLUSIVE, &h));
             EXPECT_EQ(LStatus_OK, LVideoOut_Enable(h, static_cast<LVideo_SignalType>(0), &timing,
                                                    VideoBuffer(1920, 1080), LVideoOut_PowerState_ON));
             return h;
         },
         [&](LStatus answer) { m_oDvo.SetResult("Disable", answer); },
         [](void* h) { return LVideoOut_CancelWaits(static_cast<LHandleVideoOut*>(h)); },
         [](void* h, uint32_t* event) { return LVideoOut_WaitForEvent(static_cast<LHandleVideoOut*>(h), 0, event); },
         [](void* h) { return LVideoOut_ReleaseHandle(static_cast<LHandleVideoOut*>(h)); }},
    };
    for (const SRow& row : rows)
    {
        SCOPED_TRACE(row.m_szName);
        void* handle = row.m_oOpenAndStart();
        ASSERT_NE(nullptr, handle);
        row.m_oStopAnswers(LStatus_FAIL);
        testing::internal::CaptureStdout();
        const LStatus cancelled = row.m_oCancel(handle);
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(LStatus_FAIL, cancelled);
        // Cancelled for good: what was queued before, then -12 at once.
        uint32_t event = 0;
        LStatus status = LStatus_OK;
        for (int i = 0; i < 64 && status == LStatus_OK; ++i)
            status = row.m_oWaitEvent(handle, &event);
        EXPECT_EQ(LStatus_CANCELED, status);
        row.m_oStopAnswers(LStatus_OK);
        EXPECT_EQ(LStatus_OK, row.m_oCancel(handle));
        EXPECT_EQ(LStatus_OK, row.m_oRelease(handle));
    }
}

struct LHandleCancelPlaybackTest : PlaybackDeviceFixture
{
    LHandleAudioOut* Playing(LAccessMode mode)
    {
        LHandleAudioOut* handle = nullptr;
        EXPECT_EQ(LStatus_OK, LAudioOut_GetHandle(m_poDevice.get(), 0, mode, &handle));
        EXPECT_EQ(LStatus_OK, LAudioOut_SetBufferAttributes(handle, sc_eFormat, sc_uiSize));
        EXPECT_EQ(LStatus_OK, LAudioOut_SetBuffer(handle, BufferObject(0), 0, 0));
        EXPECT_EQ(LStatus_OK, LAudioOut_StartPlayback(handle));
        StartBuffer(1);
        return handle;
    }
};

TEST_F(LHandleCancelPlaybackTest, ABufferWaitEndsAtTheCancelOfAnExclusiveHandleElseAtTheNextBufferStart)
{
    // The requester replays its slots while it runs, so a buffer start comes
    // with every buffer played: another handle's cancel leaves the wait to
    // the next one; an exclusive handle's cancel stops the playback, which
    // ends the wait with -12 at once.
    for (LAccessMode mode : {LAccessMode_READWRITE_EXCLUSIVE, LAccessMode_READWRITE})
    {
        const bool exclusive = mode == LAccessMode_READWRITE_EXCLUSIVE;
        SCOPED_TRACE(exclusive ? "exclusive" : "read-write");
        LHandleAudioOut* handle = Playing(mode);
        ASSERT_NE(nullptr, handle);
        SimClock clock(SimClock::eVirtualTime);
        LStatus waited = LStatus_FAIL;
        std::atomic<bool> left(false);
        {
            SimLayerTask waiter(m_oOsContext,
                                [&]
                                {
                                    uint64_t counter = 0;
                                    waited = LAudioOut_WaitForBufferChange(handle, 0xFFFFFFFFu, &counter, nullptr);
                                    left.store(true);
                                },
                                SimLayerTask::eAtOnce);
            UntilEveryLayerThreadWaits(clock);
            EXPECT_EQ(LStatus_OK, LAudioOut_CancelWaits(handle));
            if (!exclusive)
            {
                EXPECT_FALSE(left.load());
                StartBuffer(0); // nothing queued: the slot plays again
            }
        }
        EXPECT_EQ(exclusive ? LStatus_CANCELED : LStatus_OK, waited);
        if (!exclusive)
        {
            EXPECT_EQ(LStatus_OK, LAudioOut_StopPlayback(handle));
        }
        EXPECT_EQ(LStatus_OK, LAudioOut_ReleaseHandle(handle));
    }
}

TEST_F(LHandleCancelPlaybackTest, ACancelWhoseStopFailsAnswersItAndStillEndsTheEventWaits)
{
    LHandleAudioOut* handle = Playing(LAccessMode_READWRITE_EXCLUSIVE);
    ASSERT_NE(nullptr, handle);
    m_apoEncoders[0]->SetResult("DisableAudio", LStatus_FAIL);
    testing::internal::CaptureStdout();
    const LStatus cancelled = LAudioOut_CancelWaits(handle);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(LStatus_FAIL, cancelled);
    uint32_t event = 0;
    LStatus status = LStatus_OK;
    for (int i = 0; i < 64 && status == LStatus_OK; ++i)
        status = LAudioOut_WaitForEvent(handle, 0, &event);
    EXPECT_EQ(LStatus_CANCELED, status);
    m_apoEncoders[0]->SetResult("DisableAudio", LStatus_OK);
    EXPECT_EQ(LStatus_OK, LAudioOut_CancelWaits(handle));
    LAudio_State state = LAudio_State_IDLE;
    EXPECT_EQ(LStatus_OK, LAudioOut_GetPlaybackState(handle, &state));
    EXPECT_EQ(LAudio_State_STOPPED, state);
    EXPECT_EQ(LStatus_OK, LAudioOut_ReleaseHandle(handle));
}
} // namespace
