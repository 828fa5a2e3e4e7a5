// The video-input interface between threads: one thread delivers filled
// buffers through the input's capture handler while another loops
// LVideoIn_GetNextBuffer and LVideoIn_ReleaseBuffer; after the stop, the
// buffers are destroyed through one handle while a second handle's list and
// a loan are alive; a read handle opened while another handle's creation of
// the buffers is held at each of its steps. Run under the sanitizers (and
// ThreadSanitizer).
//
// No step waits on time: the reader waits without limit and ends when the
// stop cancels its wait with nothing filled left (-12).
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "CaptureRaceFixture.h"
#include "LBuffer.h"
#include "LBufferInternal.h"
#include "LVideoIn.h"

namespace
{
using LVideoInRaceTest = CaptureRaceFixture<VideoInKind>;

TEST_F(LVideoInRaceTest, OpenAgainstACreationOnAnotherHandle)
{
    CheckOpenAgainstACreation();
}

TEST_F(LVideoInRaceTest, FieldsAgainstLoansThenDestroyWithAnotherListAndALoan)
{
    LHandleVideoIn* first = nullptr;
    LHandleVideoIn* second = nullptr;
    ASSERT_NO_FATAL_FAILURE(OpenOverASet(first, second, 3));
    const std::vector<CLBuffer*> objects = List(first);
    ASSERT_EQ(4u, objects.size());
    ASSERT_EQ(objects, List(second));

    const int fields = 3000;
    std::atomic<int> loans(0);
    std::atomic<int> foreign(0);
    std::atomic<int> wrongCount(0);
    std::atomic<int> refusedRelease(0);
    std::atomic<bool> fieldsDone(false);
    LStatus last = LStatus_OK;
    ASSERT_EQ(LStatus_OK, LVideoIn_StartCapture(first));
    std::thread reader(
        [&]
        {
            for (;;)
            {
                LBUFFER_OBJECT* buffer = nullptr;
                uint64_t counter = 0;
                last = LVideoIn_GetNextBuffer(first, 1, 0xFFFFFFFFu, &buffer, &counter, nullptr, nullptr);
                if (last != LStatus_OK)
                {
                    // Cancelled by the stop, or the stop came between the wake-up and
                    // the loan: only the end of capture with nothing filled ends the loop.
                    LVideoIn_State state = LVideoIn_State_IDLE;
                    uint32_t ready = 0;
                    LVideoIn_GetCaptureState(first, &state, nullptr, &ready, nullptr, nullptr);
                    if (fieldsDone && state != LVideoIn_State_CAPTURING && ready == 0)
                        break;
                    continue;
                }
                ++loans;
                if (std::find(objects.begin(), objects.end(), buffer) == objects.end())
                    ++foreign;
                if (LBuffer_GetRefCount(buffer) != 2) // the two lists', none for the loan
                    ++wrongCount;
                if (LVideoIn_ReleaseBuffer(first, buffer) != LStatus_OK)
                    ++refusedRelease;
            }
        });
    std::thread block(
        [&]
        {
            for (int i = 0; i < fields; ++i)
                Pump(0).Field();
            fieldsDone = true;
            Input(0).StopCapture();
        });
    block.join();
    reader.join();
    EXPECT_EQ(LStatus_CANCELED, last);
    EXPECT_GT(loans.load(), 0);
    EXPECT_EQ(0, foreign.load());
    EXPECT_EQ(0, wrongCount.load());
    EXPECT_EQ(0, refusedRelease.load());

    // A loan and the second list alive: the destroy is refused and nothing moves.
    ASSERT_EQ(LStatus_OK, LVideoIn_StartCapture(first));
    Pump(0).Field();
    LBUFFER_OBJECT* loaned = nullptr;
    ASSERT_EQ(LStatus_OK, LVideoIn_GetNextBuffer(first, 1, 0xFFFFFFFFu, &loaned, nullptr, nullptr, nullptr));
    ASSERT_EQ(LStatus_OK, LVideoIn_StopCapture(first));
    testing::internal::CaptureStdout();
    EXPECT_EQ(LStatus_FAIL, LVideoIn_DestroyBuffers(first));
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(objects, List(first));
    EXPECT_NE(nullptr, loaned->GetXBuffer());
    // The loan ends; the destroy through the first handle leaves the second's
    // objects alive without their buffers.
    ASSERT_EQ(LStatus_OK, LVideoIn_ReleaseBuffer(first, loaned));
    ASSERT_EQ(LStatus_OK, LVideoIn_DestroyBuffers(first));
    for (CLBuffer* object : List(second))
    {
        EXPECT_EQ(1u, LBuffer_GetRefCount(object));
        EXPECT_EQ(nullptr, object->GetXBuffer());
        uint64_t luid = 1;
        EXPECT_EQ(LStatus_OK, LBuffer_GetLUID(object, &luid));
        EXPECT_EQ(0u, luid);
    }
    ASSERT_EQ(LStatus_OK, LVideoIn_DestroyBuffers(second));
    EXPECT_EQ(LStatus_OK, LVideoIn_ReleaseHandle(second));
    EXPECT_EQ(LStatus_OK, LVideoIn_ReleaseHandle(first));
}
TEST_F(LVideoInRaceTest, NoLoanOfANewSetBeforeItsObjectsExist)
{
    CheckNoLoanOfANewSetBeforeItsObjectsExist();
}
} // namespace
