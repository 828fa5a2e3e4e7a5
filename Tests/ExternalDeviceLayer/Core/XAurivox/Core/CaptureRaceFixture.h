// The races a video input and an audio input share, on input 0 of the
// capture device: a read handle opened while another handle's creation of
// the buffers is held before each of its spin-lock sections, and a loan
// through another handle while a creation is held between the input's new
// set and the objects over it. One kind (VideoInKind, AudioInKind) names the
// input's calls; the checks are written once over it:
//
//   struct LVideoInRaceTest : CaptureRaceFixture<VideoInKind> {};
//   TEST_F(LVideoInRaceTest, OpenAgainstACreationOnAnotherHandle) { CheckOpenAgainstACreation(); }
//
// Each check runs on the test's thread and starts threads of its own; the
// holds are those of MutexHold.h and SpinLockHold.h.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "CaptureDeviceFixture.h"
#include "LAudioIn.h"
#include "LBuffer.h"
#include "LBufferInternal.h"
#include "LCaptureBufferList.h"
#include "LVideoIn.h"
#include "MessageCapture.h"
#include "MutexHold.h"

// The input's spin lock, where the holds stop a thread inside its calls.
template <class INPUT> SHSpinLock* SpinLockOf(INPUT& input)
{
    struct Peek : INPUT
    {
        static SHSpinLock* INPUT::*Member() { return &Peek::m_poSpinLock; }
    };
    return input.*Peek::Member();
}

// Video input 0: 1920x1080 buffers; one buffer more than asked for.
struct VideoInKind
{
    using Handle = LHandleVideoIn;
    using Input = XVideoIn;
    static constexpr size_t sc_uiExtra = 1;

    static LStatus Open(CaptureDeviceFixture& board, LAccessMode mode, Handle** handle)
    {
        return LVideoIn_GetHandle(board.m_poDevice.get(), 0, mode, handle);
    }
    static void Detect(CaptureDeviceFixture& board) { board.Detect(0); }
    static Input& InputOf(CaptureDeviceFixture& board) { return board.Input(0); }
    static std::mutex& SetLock(CaptureDeviceFixture& board)
    {
        return board.m_poDevice->GetVideoInManager(0)->GetBufferSetLock();
    }
    static LStatus Create(Handle* handle, uint32_t count)
    {
        return LVideoIn_CreateBuffers(handle, 1920, 1080, CaptureDeviceFixture::sc_eFormat, count);
    }
    static LStatus CreateSet(Input& input, uint32_t count)
    {
        return input.CreateBuffers(1920, 1080, CaptureDeviceFixture::sc_eFormat, count);
    }
    // What makes a buffer ready for a loan: a start and a field.
    static LStatus Fill(CaptureDeviceFixture& board, Handle* handle)
    {
        const LStatus started = LVideoIn_StartCapture(handle);
        board.Pump(0).Field();
        return started;
    }
    static LStatus Unfill(Handle* handle) { return LVideoIn_StopCapture(handle); }
    // A loan without waiting.
    static LStatus Loan(Handle* handle, LBUFFER_OBJECT** buffer)
    {
        return LVideoIn_GetNextBuffer(handle, 1, 0, buffer, nullptr, nullptr, nullptr);
    }
    static LStatus EndLoan(Handle* handle, LBUFFER_OBJECT* buffer) { return LVideoIn_ReleaseBuffer(handle, buffer); }
    static LStatus OnLoan(Handle* handle, uint32_t* loaned)
    {
        return LVideoIn_GetCaptureState(handle, nullptr, nullptr, nullptr, loaned, nullptr);
    }
    static LStatus Destroy(Handle* handle) { return LVideoIn_DestroyBuffers(handle); }
    static LStatus Release(Handle* handle) { return LVideoIn_ReleaseHandle(handle); }
};

// Audio input 0: the fixture's format and size; the decoder's minimum of two
// buffers more than asked for. A created buffer is lent without a start.
struct AudioInKind
{
    using Handle = LHandleAudioIn;
    using Input = XAudioIn;
    static constexpr size_t sc_uiExtra = 2;

    static LStatus Open(CaptureDeviceFixture& board, LAccessMode mode, Handle** handle)
    {
        return LAudioIn_GetHandle(board.m_poDevice.get(), 0, mode, handle);
    }
    static void Detect(CaptureDeviceFixture& board) { board.DetectAudio(0); }
    static Input& InputOf(CaptureDeviceFixture& board) { return board.AudioInput(0); }
    static std::mutex& SetLock(CaptureDeviceFixture& board)
    {
        return board.m_poDevice->GetAudioInManager(0)->GetBufferSetLock();
    }
    static LStatus Create(Handle* handle, uint32_t count)
    {
        return LAudioIn_CreateBuffers(handle, CaptureDeviceFixture::sc_eAudioFormat,
                                      CaptureDeviceFixture::sc_uiAudioSize, count);
    }
    static LStatus CreateSet(Input& input, uint32_t count)
    {
        return input.CreateBuffers(CaptureDeviceFixture::sc_eAudioFormat, CaptureDeviceFixture::sc_uiAudioSize,
                                   count);
    }
    static LStatus Fill(CaptureDeviceFixture&, Handle*) { return LStatus_OK; }
    static LStatus Unfill(Handle*) { return LStatus_OK; }
    static LStatus Loan(Handle* handle, LBUFFER_OBJECT** buffer)
    {
        return LAudioIn_GetNextBuffer(handle, 0, 0, buffer, nullptr, nullptr, nullptr);
    }
    static LStatus EndLoan(Handle* handle, LBUFFER_OBJECT* buffer) { return LAudioIn_ReleaseBuffer(handle, buffer); }
    static LStatus OnLoan(Handle* handle, uint32_t* loaned)
    {
        return LAudioIn_GetCaptureState(handle, nullptr, nullptr, nullptr, loaned, nullptr);
    }
    static LStatus Destroy(Handle* handle) { return LAudioIn_DestroyBuffers(handle); }
    static LStatus Release(Handle* handle) { return LAudioIn_ReleaseHandle(handle); }
};

template <class KIND> struct CaptureRaceFixture : CaptureDeviceFixture
{
    using Handle = typename KIND::Handle;

    // Two read-write handles on the input, the first made before the input
    // detects its source.
    void OpenTwo(Handle*& first, Handle*& second)
    {
        ASSERT_EQ(LStatus_OK, KIND::Open(*this, LAccessMode_READWRITE, &first));
        ASSERT_EQ(LStatus_OK, KIND::Open(*this, LAccessMode_READWRITE, &second));
        KIND::Detect(*this);
    }
    // A read-write handle that makes a set of count buffers once the input
    // detects its source, and a second one opened over that set.
    void OpenOverASet(Handle*& first, Handle*& second, uint32_t count)
    {
        ASSERT_EQ(LStatus_OK, KIND::Open(*this, LAccessMode_READWRITE, &first));
        KIND::Detect(*this);
        ASSERT_EQ(LStatus_OK, KIND::Create(first, count));
        ASSERT_EQ(LStatus_OK, KIND::Open(*this, LAccessMode_READWRITE, &second));
    }
    void ReleaseTwo(Handle* first, Handle* second)
    {
        EXPECT_EQ(LStatus_OK, KIND::Release(second));
        EXPECT_EQ(LStatus_OK, KIND::Release(first));
    }

    // A read handle opened while another handle's creation is held before
    // each of its spin-lock sections in turn (one row per section): the new
    // handle lists one whole set, the old one or the new one, with no buffer
    // left out.
    void CheckOpenAgainstACreation()
    {
        Handle* writer = nullptr;
        ASSERT_EQ(LStatus_OK, KIND::Open(*this, LAccessMode_READWRITE, &writer));
        KIND::Detect(*this);
        ASSERT_EQ(LStatus_OK, KIND::Create(writer, 3));
        ASSERT_EQ(3 + KIND::sc_uiExtra, List(writer).size());
        std::mutex& setLock = KIND::SetLock(*this);
        unsigned int rows = 0;
        for (unsigned int skip = 0;; ++skip)
        {
            SCOPED_TRACE("held before section " + std::to_string(skip + 1));
            const std::vector<CLBuffer*> before = List(writer);
            const uint32_t count = 2 + skip % 2;
            LStatus created = LStatus_FAIL;
            LStatus opened = LStatus_FAIL;
            Handle* reader = nullptr;
            std::string out;
            const bool held = OpenDuringChange(
                SpinLockOf(KIND::InputOf(*this)), setLock, skip, [&] { created = KIND::Create(writer, count); },
                [&] { out = Captured([&] { opened = KIND::Open(*this, LAccessMode_READONLY, &reader); }); });
            ASSERT_EQ(LStatus_OK, created);
            const std::vector<CLBuffer*> after = List(writer);
            ASSERT_EQ(count + KIND::sc_uiExtra, after.size());
            if (held)
            {
                ++rows;
                ASSERT_EQ(LStatus_OK, opened);
                EXPECT_EQ("", out);
                const std::vector<CLBuffer*> listed = List(reader);
                EXPECT_TRUE(listed == before || listed == after) << listed.size() << " objects listed";
                // The new set's objects: the writer's list and the reader's.
                if (listed == after)
                {
                    for (CLBuffer* object : listed)
                        EXPECT_EQ(2u, LBuffer_GetRefCount(object));
                }
                EXPECT_EQ(LStatus_OK, KIND::Release(reader));
            }
            if (!held || HasFailure())
                break;
        }
        EXPECT_GT(rows, 10u);
        EXPECT_EQ(LStatus_OK, KIND::Destroy(writer));
        EXPECT_EQ(LStatus_OK, KIND::Release(writer));
    }

    // A loan through another handle while a creation is under way: held
    // after the input's new set has joined it and before the objects over it
    // are made (the creation's operation lends its thread to the other
    // handle), with a buffer made ready meanwhile (KIND::Fill). Nothing is
    // loaned then (-3, no report, no buffer on loan); once the creation has
    // ended, a loan hands out the new object over its buffer.
    void CheckNoLoanOfANewSetBeforeItsObjectsExist()
    {
        Handle* first = nullptr;
        Handle* second = nullptr;
        ASSERT_NO_FATAL_FAILURE(OpenTwo(first, second));
        typename KIND::Input& input = KIND::InputOf(*this);
        LStatus filled = LStatus_FAIL;
        LStatus during = LStatus_OK;
        LBUFFER_OBJECT* loaned = nullptr;
        testing::internal::CaptureStdout();
        const LStatus created = LCaptureBuffers_Create(first->m_oBuffers, m_poDevice.get(), input,
                                                       [&]
                                                       {
                                                           const LStatus status = KIND::CreateSet(input, 2);
                                                           std::thread(
                                                               [&]
                                                               {
                                                                   filled = KIND::Fill(*this, second);
                                                                   during = KIND::Loan(second, &loaned);
                                                               })
                                                               .join();
                                                           return status;
                                                       });
        const std::string out = testing::internal::GetCapturedStdout();
        ASSERT_EQ(LStatus_OK, created);
        ASSERT_EQ(LStatus_OK, filled);
        EXPECT_EQ(LStatus_TIMEOUT, during);
        EXPECT_EQ(nullptr, loaned);
        EXPECT_EQ(std::string::npos, out.find("Assertion failed")) << out;
        uint32_t onLoan = 1;
        ASSERT_EQ(LStatus_OK, KIND::OnLoan(second, &onLoan));
        EXPECT_EQ(0u, onLoan);

        LBUFFER_OBJECT* after = nullptr;
        ASSERT_EQ(LStatus_OK, KIND::Loan(second, &after));
        const std::vector<CLBuffer*> objects = List(first);
        EXPECT_NE(objects.end(), std::find(objects.begin(), objects.end(), after));
        EXPECT_EQ(after, CLBuffer_FromXBuffer(after->GetXBuffer()));
        EXPECT_EQ(LStatus_OK, KIND::EndLoan(second, after));
        EXPECT_EQ(LStatus_OK, KIND::Unfill(second));
        EXPECT_EQ(LStatus_OK, KIND::Destroy(first));
        ReleaseTwo(first, second);
    }
};
