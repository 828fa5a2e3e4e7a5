// Handles: access modes and exclusive use, the common check against the live
// handles, per-handle event queues.
#include <gmock/gmock.h>

#include <string>
#include <vector>

#include "ContextDeviceFixture.h"
#include "LManageHandle.h"
#include "XEventNotificationMgr.h"
#include "XEventQueue.h"

using testing::HasSubstr;
using testing::Not;

namespace
{
// Opens and releases handles through the device object and checks what the device, LHandle_Check
// and the handles' event queues answer. Which mode is granted depends on the handles already open
// on the same channel, so the step tables run in order and start from a rebuilt fixture. Refusals
// are told apart by status and by the text they print, so such calls run between CaptureStdout and
// GetCapturedStdout; gtest allows one capture at a time, so a capture has to end before the next
// begins. The later tests tie handles to the device's lifetime and to the context's event manager.
const char* const sc_szExclusiveUse = "GetHandle RW/RWE VideoIn-0 failed : The resource is already in exclusive use\n";
// Expected when an exclusive request meets an open read-write handle; the text above is for a
// request that meets an exclusive one.
const char* const sc_szReadWriteUse = "GetHandle RWE VideoIn-0 failed : The resource is already in Read-Write use\n";

struct LManageHandleTest : ContextDeviceFixture
{
};

TEST_F(LManageHandleTest, DeviceMakesAManagerPerChannel)
{
    EXPECT_EQ(2u, m_poDevice->GetNbOfVideoInManagers());
    EXPECT_EQ(2u, m_poDevice->GetNbOfVideoOutManagers());
    EXPECT_EQ(1u, m_poDevice->GetNbOfAudioInManagers());
    EXPECT_EQ(1u, m_poDevice->GetNbOfAudioOutManagers());
    testing::internal::CaptureStdout();
    // Both refusals print, so the output is captured and dropped to keep the test log readable.
    EXPECT_EQ(LStatus_INVALID_PARAM, m_poDevice->CreateVideoInHandleManager(0)); // already there
    EXPECT_EQ(LStatus_INVALID_PARAM, m_poDevice->CreateAudioInHandleManager(1)); // no such channel
    // The first destroy empties the slot, so the second finds no manager and answers FAIL, not the
    // INVALID_PARAM of a refused creation.
    EXPECT_EQ(LStatus_OK, m_poDevice->DestroyVideoInHandleManager(1));
    EXPECT_EQ(LStatus_FAIL, m_poDevice->DestroyVideoInHandleManager(1));
    testing::internal::GetCapturedStdout();
    // Construction from null goes through without reporting failure itself; IsValid is where the
    // caller learns of it.
    EXPECT_FALSE(CAurivoxDevice(nullptr).IsValid());
}

TEST_F(LManageHandleTest, AccessModesAndExclusiveUse)
{
    // A step creates a handle with a mode (> 0) or releases the handle made
    // by step -mode - 1.
    struct SStep
    {
        // 1 is read-only, 2 read-write and 3 read-write exclusive; 0 and 4 lie just outside and
        // are passed on as modes to be refused.
        int m_iMode;
        LStatus m_eExpected;
        const char* m_szMessage; // expected on the error channel, or null for none
    };
    struct SRow
    {
        const char* m_szName;
        std::vector<SStep> m_aoSteps;
    };
    // Readers do not stand in the way of an exclusive handle, but an exclusive handle blocks
    // further writers. In "two RW, one released", steps 0 and 1 both succeed, step 2 releases the
    // handle of step 0, and step 3 is still refused because the handle of step 1 is open: the
    // manager has to count its writers, a flag cleared by the first release would not do.
    const SRow rows[] = {
        {"R, RWE, RW",
         {{1, LStatus_OK, nullptr}, {3, LStatus_OK, nullptr}, {2, LStatus_RESOURCES_BUSY, sc_szExclusiveUse}}},
        {"RW then RWE, granted after release",
         {{2, LStatus_OK, nullptr},
          {3, LStatus_RESOURCES_BUSY, sc_szReadWriteUse},
          {-1, LStatus_OK, nullptr},
          {3, LStatus_OK, nullptr}}},
        {"RWE then RWE", {{3, LStatus_OK, nullptr}, {3, LStatus_RESOURCES_BUSY, sc_szExclusiveUse}}},
        {"two RW, one released",
         {{2, LStatus_OK, nullptr},
          {2, LStatus_OK, nullptr},
          {-1, LStatus_OK, nullptr},
          {3, LStatus_RESOURCES_BUSY, sc_szReadWriteUse}}},
        {"modes 0 and 4", {{0, LStatus_INVALID_PARAM, nullptr}, {4, LStatus_INVALID_PARAM, nullptr}}},
    };
    for (const SRow& row : rows)
    {
        SCOPED_TRACE(row.m_szName);
        // Rows leave handles open. Without a fresh start the exclusive handle of the first row
        // would make the read-write request of the second fail.
        Rebuild();
        std::vector<LHandleVideoIn*> handles;
        for (size_t i = 0; i < row.m_aoSteps.size(); ++i)
        {
            const SStep& step = row.m_aoSteps[i];
            SCOPED_TRACE(i);
            testing::internal::CaptureStdout();
            LStatus status;
            LHandleVideoIn* handle = nullptr;
            // Mode 0 takes this branch too, since it tests the refusal of an invalid mode and is
            // no release.
            if (step.m_iMode >= 0)
                status = m_poDevice->CreateHandleVideoIn(0, static_cast<LAccessMode>(step.m_iMode), handle);
            else
            {
                // Step value -1 gives index 0, the handle of the first step. The destroy clears
                // the local pointer it is given; the entry in handles keeps the old value, so a
                // row must not release the same step twice.
                handle = handles[static_cast<size_t>(-step.m_iMode - 1)];
                status = m_poDevice->DestroyHandleVideoIn(handle);
                EXPECT_EQ(nullptr, handle);
            }
            const std::string out = testing::internal::GetCapturedStdout();
            EXPECT_EQ(step.m_eExpected, status);
            if (step.m_szMessage != nullptr)
            {
                EXPECT_THAT(out, HasSubstr(step.m_szMessage));
            }
            else
            {
                // Only a use conflict may print a GetHandle line. Invalid modes print an assertion
                // instead, which is checked below.
                EXPECT_THAT(out, Not(HasSubstr("GetHandle")));
            }
            if (step.m_eExpected == LStatus_INVALID_PARAM)
            {
                EXPECT_THAT(out, HasSubstr("Assertion failed"));
            }
            // One entry per step, null for refusals and releases, keeps the index equal to the
            // step number that later release steps refer to.
            handles.push_back(step.m_iMode > 0 && status == LStatus_OK ? handle : nullptr);
            if (step.m_iMode > 0 && status == LStatus_OK)
            {
                EXPECT_EQ(static_cast<LAccessMode>(step.m_iMode), handle->m_eMode);
                EXPECT_EQ(sc_uiLHandleTagVideoIn, handle->m_uiTag);
            }
        }
    }
}

TEST_F(LManageHandleTest, IndexWithoutManagerIsRefusedSilently)
{
    LHandleVideoIn* handle = nullptr;
    testing::internal::CaptureStdout();
    // The device has managers for inputs 0 and 1, so 2 is the first index without one. Unlike an
    // invalid mode, it prints nothing at all.
    EXPECT_EQ(LStatus_INVALID_PARAM, m_poDevice->CreateHandleVideoIn(2, LAccessMode_READONLY, handle));
    EXPECT_EQ("", testing::internal::GetCapturedStdout());
    EXPECT_EQ(nullptr, handle);
}

TEST_F(LManageHandleTest, CommonCheckReadsOnlyLiveHandles)
{
    LHandleVideoIn* input = nullptr;
    LHandleVideoOut* output = nullptr;
    ASSERT_EQ(LStatus_OK, m_poDevice->CreateHandleVideoIn(0, LAccessMode_READWRITE, input));
    // This handle stays open through the test, so that a live handle of the wrong kind is at hand;
    // the device deletes it at the end.
    ASSERT_EQ(LStatus_OK, m_poDevice->CreateHandleVideoOut(1, LAccessMode_READONLY, output));
    EXPECT_EQ(LStatus_OK, LHandle_Check(input, sc_uiLHandleTagVideoIn));
    EXPECT_EQ(LStatus_OK, LHandle_Check(output, sc_uiLHandleTagVideoOut));

    // Taken before the release, because the value is needed afterwards as an example of a stale
    // handle.
    const void* released = input;
    // Carries the right tag without being registered, so a check that trusted the memory's
    // contents could be fooled; membership among the live handles has to decide.
    uint32_t foreign[4] = {0, sc_uiLHandleTagVideoIn, 0, 0}; // looks like a handle, is none
    struct SRow
    {
        const char* m_szName;
        const void* m_pvHandle;
        uint32_t m_uiTag;
    };
    testing::internal::CaptureStdout();
    // The destroy takes its pointer by reference and nulls it. Passing a copy shows that clearing
    // on the second call, where null is refused.
    LHandleVideoIn* copy = input;
    EXPECT_EQ(LStatus_OK, m_poDevice->DestroyHandleVideoIn(copy));
    EXPECT_EQ(LStatus_INVALID_PARAM, m_poDevice->DestroyHandleVideoIn(copy)); // cleared pointer
    testing::internal::GetCapturedStdout();
    const SRow rows[] = {
        {"null", nullptr, sc_uiLHandleTagVideoIn},
        {"a video output handle as a video input", output, sc_uiLHandleTagVideoIn},
        {"a released handle", released, sc_uiLHandleTagVideoIn},
        {"a value from a frame", foreign, sc_uiLHandleTagVideoIn},
    };
    for (const SRow& row : rows)
    {
        SCOPED_TRACE(row.m_szName);
        testing::internal::CaptureStdout();
        // Null, wrong kind, stale and foreign values get the same status, so a caller cannot tell
        // them apart by it.
        EXPECT_EQ(LStatus_INVALID_PARAM, LHandle_Check(row.m_pvHandle, row.m_uiTag));
        EXPECT_THAT(testing::internal::GetCapturedStdout(), HasSubstr("Assertion failed"));
    }
    // Releasing a stale value never reads it.
    testing::internal::CaptureStdout();
    // The storage is already freed, so the refusal has to come from comparing the address, before
    // any member is looked at.
    LHandleVideoIn* stale = static_cast<LHandleVideoIn*>(const_cast<void*>(released));
    EXPECT_EQ(LStatus_INVALID_PARAM, m_poDevice->DestroyHandleVideoIn(stale));
    testing::internal::GetCapturedStdout();

    EXPECT_EQ(LStatus_OK, LHandle_CheckWriteAccess(LAccessMode_READWRITE));
    EXPECT_EQ(LStatus_OK, LHandle_CheckWriteAccess(LAccessMode_READWRITE_EXCLUSIVE));
    testing::internal::CaptureStdout();
    // A read handle gets ACCESS_DENIED, distinct from the INVALID_PARAM of a value that is no
    // handle.
    EXPECT_EQ(LStatus_ACCESS_DENIED, LHandle_CheckWriteAccess(LAccessMode_READONLY));
    testing::internal::GetCapturedStdout();
}

TEST_F(LManageHandleTest, DeviceDeletesOpenHandles)
{
    // The live count is compared with its value at the start, so the test does not depend on it
    // being zero.
    const uint32_t before = LHandle_GetLiveCount();
    LHandleAudioIn* audio = nullptr;
    LHandleAudioOut* output = nullptr;
    ASSERT_EQ(LStatus_OK, m_poDevice->CreateHandleAudioIn(0, LAccessMode_READWRITE_EXCLUSIVE, audio));
    ASSERT_EQ(LStatus_OK, m_poDevice->CreateHandleAudioOut(0, LAccessMode_READONLY, output));
    EXPECT_EQ(before + 2, LHandle_GetLiveCount());
    // Each open handle has one queue registered with the event manager, readers included.
    EXPECT_EQ(2, m_poContext->m_poEventMgr->GetQueueCount());
    // The context outlives the device, so its event manager must be left without queues of the
    // deleted handles.
    m_poDevice.reset();
    EXPECT_EQ(before, LHandle_GetLiveCount());
    EXPECT_EQ(0, m_poContext->m_poEventMgr->GetQueueCount());
}

TEST_F(LManageHandleTest, QueueKeepsItsOwnChannelsLowCodes)
{
    LHandleVideoIn* handle = nullptr;
    ASSERT_EQ(LStatus_OK, m_poDevice->CreateHandleVideoIn(0, LAccessMode_READONLY, handle));
    XEventQueue* queue = handle->GetEventQueue();
    ASSERT_NE(nullptr, queue);
    XVideoIn* own = m_poContext->GetVideoIn(0);
    XVideoIn* other = m_poContext->GetVideoIn(1);
    struct SRow
    {
        const char* m_szName;
        const void* m_pvSource;
        uint32_t m_uiCode;
        bool m_bKept;
    };
    // A queue keeps an event when the source is its own input and the code is low: 0x81 passes,
    // 0x100 does not. The exact limit between these two is not pinned down here.
    const SRow rows[] = {
        {"own, 0x10", own, 0x10, true},
        {"own, 0x81", own, 0x81, true},
        {"other, 0x10", other, 0x10, false},
        {"own, 0x100", own, 0x100, false},
    };
    for (const SRow& row : rows)
    {
        SCOPED_TRACE(row.m_szName);
        m_poContext->m_poEventMgr->EventNotification(row.m_pvSource, row.m_uiCode);
        const void* source = nullptr;
        unsigned int code = 0;
        // A wait of 0 returns at once, with -3 when nothing is queued. It also removes the event
        // it returns, so the next row starts with an empty queue.
        const int result = queue->WaitForNextEvent(0, source, code);
        if (row.m_bKept)
        {
            EXPECT_EQ(0, result);
            EXPECT_EQ(row.m_pvSource, source);
            EXPECT_EQ(row.m_uiCode, code);
        }
        else
            EXPECT_EQ(-3, result);
    }
    EXPECT_EQ(LStatus_OK, m_poDevice->DestroyHandleVideoIn(handle));
}

TEST_F(LManageHandleTest, HandleBeyondTheQueueTableWaitsCancelled)
{
    std::vector<std::unique_ptr<XEventQueue>> queues;
    for (int i = 0; i < XEventNotificationMgr::sc_iMaxQueues; ++i)
    {
        // The vector owns the queues while the manager is given their bare addresses. They fill
        // its table, so the handle opened below finds no place for its own queue.
        queues.emplace_back(new XEventQueue(m_oOs));
        ASSERT_EQ(0, m_poContext->m_poEventMgr->AddEventQueue(queues.back().get()));
    }
    LHandleVideoIn* handle = nullptr;
    testing::internal::CaptureStdout();
    // A full table does not fail the open: the handle comes back with OK and a queue, and the
    // trouble shows as a printed assertion.
    ASSERT_EQ(LStatus_OK, m_poDevice->CreateHandleVideoIn(0, LAccessMode_READONLY, handle));
    EXPECT_THAT(testing::internal::GetCapturedStdout(), HasSubstr("Assertion failed"));
    ASSERT_NE(nullptr, handle->GetEventQueue());
    const void* source = nullptr;
    unsigned int code = 0;
    // The wait has no time limit. A queue that no event can reach must answer -12 at once, or the
    // caller would hang here.
    EXPECT_EQ(-12, handle->GetEventQueue()->WaitForNextEvent(0xFFFFFFFF, source, code));
    EXPECT_EQ(LStatus_OK, m_poDevice->DestroyHandleVideoIn(handle));
    // The queues are taken out before the vector frees them, otherwise the manager would keep
    // dangling addresses.
    for (auto& queue : queues)
        m_poContext->m_poEventMgr->RemoveEventQueue(queue.get());
}
} // namespace
