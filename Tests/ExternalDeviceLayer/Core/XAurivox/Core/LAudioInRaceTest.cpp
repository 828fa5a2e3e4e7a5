// The audio-input interface between threads: one thread delivers filled
// buffers through the input's capture handler while another loops
// LAudioIn_GetNextBuffer and LAudioIn_ReleaseBuffer, each loan with its own
// reference; after the stop, the buffers are destroyed through one handle
// while a second handle's list and a loan are alive. Run under the
// sanitizers (and ThreadSanitizer).
//
// No step waits on time: the reader waits without limit and ends when the
// stop cancels its wait with nothing filled left (-12).
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

#include "CaptureDeviceFixture.h"
#include "LAudioIn.h"
#include "LBuffer.h"
#include "LBufferInternal.h"

namespace
{
struct LAudioInRaceTest : CaptureDeviceFixture
{
};

TEST_F(LAudioInRaceTest, FillsAgainstLoansThenDestroyWithAnotherListAndALoan)
{
    LHandleAudioIn* first = nullptr;
    ASSERT_EQ(LStatus_OK, LAudioIn_GetHandle(m_poDevice.get(), 0, LAccessMode_READWRITE, &first));
    DetectAudio(0);
    ASSERT_EQ(LStatus_OK, LAudioIn_CreateBuffers(first, sc_eAudioFormat, sc_uiAudioSize, 3));
    LHandleAudioIn* second = nullptr;
    ASSERT_EQ(LStatus_OK, LAudioIn_GetHandle(m_poDevice.get(), 0, LAccessMode_READWRITE, &second));
    const std::vector<CLBuffer*> objects = List(first);
    ASSERT_EQ(5u, objects.size()); // 3 + the decoder's minimum
    ASSERT_EQ(objects, List(second));

    const int fills = 3000;
    std::atomic<int> loans(0);
    std::atomic<int> foreign(0);
    std::atomic<int> wrongCount(0);
    std::atomic<int> refusedRelease(0);
    std::atomic<bool> fillsDone(false);
    LStatus last = LStatus_OK;
    ASSERT_EQ(LStatus_OK, LAudioIn_StartCapture(first));
    std::thread reader(
        [&]
        {
            for (;;)
            {
                LBUFFER_OBJECT* buffer = nullptr;
                last = LAudioIn_GetNextBuffer(first, 1, 0xFFFFFFFFu, &buffer, nullptr, nullptr, nullptr);
                if (last != LStatus_OK)
                {
                    // Cancelled by the stop, or the stop came between the wake-up and
                    // the loan: only the end of capture with nothing filled ends the loop.
                    LAudio_State state = LAudio_State_IDLE;
                    uint32_t ready = 0;
                    LAudioIn_GetCaptureState(first, &state, nullptr, &ready, nullptr, nullptr);
                    if (fillsDone && state != LAudio_State_STARTED && ready == 0)
                        break;
                    continue;
                }
                ++loans;
                if (std::find(objects.begin(), objects.end(), buffer) == objects.end())
                    ++foreign;
                if (LBuffer_GetRefCount(buffer) != 3) // the two lists' and the loan's
                    ++wrongCount;
                if (LAudioIn_ReleaseBuffer(first, buffer) != LStatus_OK)
                    ++refusedRelease;
                if (LBuffer_GetRefCount(buffer) != 2) // the loan's dropped
                    ++wrongCount;
            }
        });
    std::thread engine(
        [&]
        {
            for (int i = 0; i < fills; ++i)
                FillAudio(0);
            fillsDone = true;
            AudioInput(0).StopCapture();
        });
    engine.join();
    reader.join();
    EXPECT_EQ(LStatus_CANCELED, last);
    EXPECT_GT(loans.load(), 0);
    EXPECT_EQ(0, foreign.load());
    EXPECT_EQ(0, wrongCount.load());
    EXPECT_EQ(0, refusedRelease.load());
    for (CLBuffer* object : objects)
        EXPECT_EQ(2u, LBuffer_GetRefCount(object));

    // A loan and the second list alive: the destroy is refused and nothing moves.
    ASSERT_EQ(LStatus_OK, LAudioIn_StartCapture(first));
    FillAudio(0);
    LBUFFER_OBJECT* loaned = nullptr;
    ASSERT_EQ(LStatus_OK, LAudioIn_GetNextBuffer(first, 1, 0xFFFFFFFFu, &loaned, nullptr, nullptr, nullptr));
    ASSERT_EQ(LStatus_OK, LAudioIn_StopCapture(first));
    testing::internal::CaptureStdout();
    EXPECT_EQ(LStatus_FAIL, LAudioIn_DestroyBuffers(first));
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(objects, List(first));
    EXPECT_NE(nullptr, loaned->GetXBuffer());
    EXPECT_EQ(3u, LBuffer_GetRefCount(loaned));
    // The loan ends; the destroy through the first handle leaves the second's
    // objects alive without their buffers.
    ASSERT_EQ(LStatus_OK, LAudioIn_ReleaseBuffer(first, loaned));
    ASSERT_EQ(LStatus_OK, LAudioIn_DestroyBuffers(first));
    for (CLBuffer* object : List(second))
    {
        EXPECT_EQ(1u, LBuffer_GetRefCount(object));
        EXPECT_EQ(nullptr, object->GetXBuffer());
        uint64_t luid = 1;
        EXPECT_EQ(LStatus_OK, LBuffer_GetLUID(object, &luid));
        EXPECT_EQ(0u, luid);
    }
    // A second release of the ended loan drops nothing from the detached object.
    testing::internal::CaptureStdout();
    EXPECT_EQ(LStatus_FAIL, LAudioIn_ReleaseBuffer(second, loaned));
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(1u, LBuffer_GetRefCount(loaned));
    ASSERT_EQ(LStatus_OK, LAudioIn_DestroyBuffers(second));
    EXPECT_EQ(LStatus_OK, LAudioIn_ReleaseHandle(second));
    EXPECT_EQ(LStatus_OK, LAudioIn_ReleaseHandle(first));
}
} // namespace
