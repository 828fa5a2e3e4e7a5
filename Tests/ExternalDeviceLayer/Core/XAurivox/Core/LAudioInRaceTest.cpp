// The audio-input interface between threads: one thread delivers filled
// buffers through the input's capture handler while another loops
// LAudioIn_GetNextBuffer and LAudioIn_ReleaseBuffer, each loan with its own
// reference; after the stop, the buffers are destroyed through one handle
// while a second handle's list and a loan are alive; a read handle opened
// while another handle's creation of the buffers is held at each of its
// steps. Run under the sanitizers (and ThreadSanitizer).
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
#include "LAudioIn.h"
#include "LBuffer.h"
#include "LBufferInternal.h"
#include "MutexHold.h"

namespace
{
using LAudioInRaceTest = CaptureRaceFixture<AudioInKind>;

TEST_F(LAudioInRaceTest, OpenAgainstACreationOnAnotherHandle)
{
    CheckOpenAgainstACreation();
}

TEST_F(LAudioInRaceTest, FillsAgainstLoansThenDestroyWithAnotherListAndALoan)
{
    LHandleAudioIn* first = nullptr;
    LHandleAudioIn* second = nullptr;
    ASSERT_NO_FATAL_FAILURE(OpenOverASet(first, second, 3));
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
// Two handles on one input create its buffers at once: the second creation
// comes while the first is under way (held at the decoder's format check,
// before its destroy of the old set) and waits its turn at the input's
// buffer-set lock. Each answers 0, the input holds one set (the second's),
// the first list's objects have lost their buffers, and no object of either
// list points at a buffer that is not the input's own and does not point
// back to it.
TEST_F(LAudioInRaceTest, TwoCreationsAtOnceMakeOneSet)
{
    LHandleAudioIn* first = nullptr;
    LHandleAudioIn* second = nullptr;
    ASSERT_NO_FATAL_FAILURE(OpenOverASet(first, second, 1));
    std::mutex& setLock = m_poDevice->GetAudioInManager(0)->GetBufferSetLock();
    std::atomic<LStatus> other{LStatus_FAIL};
    std::promise<void> reached;
    std::future<void> atLock = reached.get_future();
    std::thread creating;
    bool waited = false;
    AudioDecoder(0, 0).HoldNext("IsAudioFormatSupported",
                                [&]
                                {
                                    creating = std::thread(
                                        [&]
                                        {
                                            MutexHold hold(setLock, [&] { reached.set_value(); });
                                            other = LAudioIn_CreateBuffers(second, sc_eAudioFormat, sc_uiAudioSize, 3);
                                        });
                                    waited = atLock.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
                                });
    EXPECT_EQ(LStatus_OK, LAudioIn_CreateBuffers(first, sc_eAudioFormat, sc_uiAudioSize, 2));
    ASSERT_TRUE(creating.joinable());
    creating.join();
    EXPECT_TRUE(waited) << "the second creation reached the buffer-set lock during the first";
    EXPECT_EQ(LStatus_OK, other.load());

    std::vector<XBuffer*> buffers;
    for (unsigned int i = 0; AudioInput(0).GetInternalBuffer(i) != nullptr; ++i)
        buffers.push_back(AudioInput(0).GetInternalBuffer(i));
    EXPECT_EQ(5u, buffers.size()); // the second's 3 + the decoder's minimum
    for (LHandleAudioIn* handle : {first, second})
    {
        for (CLBuffer* object : List(handle))
        {
            XBuffer* buffer = object->GetXBuffer();
            if (buffer == nullptr)
                continue;
            EXPECT_NE(buffers.end(), std::find(buffers.begin(), buffers.end(), buffer));
            if (std::find(buffers.begin(), buffers.end(), buffer) != buffers.end())
            {
                EXPECT_EQ(object, CLBuffer_FromXBuffer(buffer));
            }
        }
    }
    // The second list holds an object over each buffer; the first's have none.
    std::vector<XBuffer*> listed;
    for (CLBuffer* object : List(second))
        listed.push_back(object->GetXBuffer());
    EXPECT_EQ(buffers, listed);
    for (CLBuffer* object : List(first))
        EXPECT_EQ(nullptr, object->GetXBuffer());
    EXPECT_EQ(LStatus_OK, LAudioIn_DestroyBuffers(first));
    EXPECT_EQ(LStatus_OK, LAudioIn_DestroyBuffers(second));
    EXPECT_EQ(LStatus_OK, LAudioIn_ReleaseHandle(second));
    EXPECT_EQ(LStatus_OK, LAudioIn_ReleaseHandle(first));
}
TEST_F(LAudioInRaceTest, NoLoanOfANewSetBeforeItsObjectsExist)
{
    CheckNoLoanOfANewSetBeforeItsObjectsExist();
}
} // namespace
