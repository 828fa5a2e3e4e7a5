// The audio channels over the real FPGA engines under load: one thread plays
// the FPGA (engine or requester interrupts) while others read, release,
// discard, hand buffers over, stop and restart. Whatever the interleaving,
// the channels' counts stay those of their buffer records and every thread
// ends.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "AudioChannelBoard.h"
#include "AudioFpgaBoard.h"
#include "SimDisplayDoubles.h"
#include "StepCount.h"

namespace XAudioStressTests
{

constexpr LAudioFormat sc_eFormat = LAudioFormat_Pcm_1Ch_16Bit_48000Hz;
constexpr unsigned int sc_uiFires = 2000;

class XAudioStressTest : public AudioFpgaBoard
{
protected:
    OsServices& os = hmcBoard.os;
    XEventNotificationMgr channelEvents{os};
    XServicesCore channelCore{nullptr, &os, nullptr, nullptr, &channelEvents, nullptr};
    PlainSurfaceMgr linearBuffers;
    XServices channelServices{&channelCore, nullptr, nullptr, &linearBuffers};
};


TEST_F(XAudioStressTest, CaptureAgainstReadersDiscardsAndStops)
{
    ProbedAudioIn channel(0, channelServices, "AudioIn0");
    XDevAin* ain = MakeAin(false, XAudioIn::DecoderCaptureHandler, &channel, XAudioIn::CaptureRefusedHandler,
                           XAudioIn::CaptureAcceptedHandler);
    EngineDecoder decoder(os, *ain);
    ASSERT_EQ(LStatus_OK, channel.AddDecoder(&decoder));
    ASSERT_EQ(LStatus_OK, channel.CreateBuffers(sc_eFormat, 4096, 4));
    ASSERT_EQ(LStatus_OK, channel.StartCapture());

    std::atomic<bool> done(false);
    std::atomic<int> loans(0);
    std::atomic<int> faults(0);
    // Kept for after the capture of standard output, which would swallow them.
    std::mutex faultLock;
    std::vector<std::string> faultTexts;
    auto fault = [&](const std::string& text)
    {
        ++faults;
        std::lock_guard<std::mutex> lock(faultLock);
        faultTexts.push_back(text);
    };
    auto check = [&]
    {
        const std::string text = channel.CheckInvariants();
        if (!text.empty())
            fault(text);
    };
    testing::internal::CaptureStdout(); // counter mismatches after a restart race are reported, not fatal
    std::thread fpgaSide(
        [&]
        {
            for (unsigned int k = 0; k < sc_uiFires; ++k)
                pump.Fire(0, k % 2);
        });
    std::thread reader(
        [&]
        {
            for (unsigned int k = 0; !done.load(); ++k)
            {
                XBuffer* buffer = nullptr;
                unsigned int size = 0;
                uint64_t counter = 0, time = 0;
                // Mostly ready buffers; now and then whatever is there, without waiting.
                const int wait = k % 7 == 0 ? 0 : 1;
                if (channel.GetNextBuffer(wait, 0, &buffer, size, counter, time) == LStatus_OK)
                {
                    ++loans;
                    check();
                    const LStatus released = channel.ReleaseBuffer(buffer);
                    if (released != LStatus_OK)
                        fault("release of a loaned buffer gave " + std::to_string(released));
                }
                std::this_thread::yield();
            }
        });
    std::thread discarder(
        [&]
        {
            while (!done.load())
            {
                channel.DiscardReadyBuffers();
                check();
                std::this_thread::yield();
            }
        });
    std::thread stopper(
        [&]
        {
            for (int k = 0; k < 40 && !done.load(); ++k)
            {
                channel.StopCapture();
                check();
                // A ready buffer nobody holds keeps its counter across a
                // restart, and the restarted engine counts from its reset
                // value again, so the two could meet: the stop's ready
                // buffers go first.
                channel.DiscardReadyBuffers();
                channel.StartCapture();
                std::this_thread::yield();
            }
        });
    fpgaSide.join();
    done = true;
    reader.join();
    discarder.join();
    stopper.join();
    testing::internal::GetCapturedStdout();

    EXPECT_EQ(0, faults.load());
    for (const std::string& text : faultTexts)
        ADD_FAILURE() << text;
    EXPECT_EQ("", channel.CheckInvariants());
    LAudio_State state = LAudio_State_IDLE;
    unsigned int extra = 0, ready = 0, loaned = 0, total = 0;
    channel.GetCaptureState(state, extra, ready, loaned, total);
    EXPECT_EQ(0u, loaned);
    EXPECT_EQ(6u, total);
    EXPECT_EQ(4u, extra);
    if (state == LAudio_State_STARTED)
    {
        EXPECT_EQ(LStatus_OK, channel.StopCapture());
    }
    EXPECT_EQ("", channel.CheckInvariants());
    for (const XAudioIn::CaptureBuffer& record : channel.Records())
        EXPECT_NE(XAudioIn::eCaptureBufferInHardware, record.m_eState);
    EXPECT_EQ(LStatus_OK, channel.DestroyBuffers());
    EXPECT_EQ(0, linearBuffers.GetLive());
}

TEST_F(XAudioStressTest, PlaybackAgainstHandOversAndDisables)
{
    XAudioOut out(channelServices, 0, "AudioOut0");
    XDevAudioRequesterFpga* req = MakeRequester(false, XAudioOut::RequesterEventCallback, &out);
    SimCallLog log; // written by the switching thread, then this one
    SimAudioEncoderDouble encoder(log, "aenc", {2}, {sc_eFormat}, 48000);
    ASSERT_EQ(LStatus_OK, out.SetRequester(req));
    ASSERT_EQ(LStatus_OK, out.AddEncoder(&encoder));
    ASSERT_EQ(LStatus_OK, out.SetBufferAttributes(sc_eFormat, 4096));
    ASSERT_EQ(LStatus_OK, out.SetBuffer(*Linear(0), 0, 0));
    ASSERT_EQ(LStatus_OK, out.Enable());

    std::atomic<bool> done(false);
    std::atomic<int> accepted(0);
    // The hand-overs meet the buffer starts whatever the threads' timing:
    // every 50th buffer start is followed by a whole try (the one after the
    // try under way), and the last buffers come only once the switching has
    // ended, each followed by a try, when the output is either playing (a
    // buffer start frees the slot for the next try) or off (a try is taken
    // as the first buffer).
    constexpr unsigned int sc_uiTryEvery = 50;
    constexpr unsigned int sc_uiSettledFires = 8;
    StepCount tries;
    StepCount switched;
    std::thread fpgaSide(
        [&]
        {
            for (unsigned int k = 0; k < sc_uiFires; ++k)
            {
                const bool settled = k >= sc_uiFires - sc_uiSettledFires;
                if (k == sc_uiFires - sc_uiSettledFires)
                    switched.WaitBeyond(0);
                pump.Fire(0, k % 2);
                if (settled || k % sc_uiTryEvery == 0)
                    tries.WaitForANewStep(1);
            }
        });
    std::thread feeder(
        [&]
        {
            for (unsigned int k = 0; !done.load(); ++k)
            {
                if (out.SetBuffer(*Linear(k % 4), 0, 0) == LStatus_OK)
                    ++accepted;
                tries.Step();
                std::this_thread::yield();
            }
        });
    std::thread waiter(
        [&]
        {
            while (!done.load())
            {
                const LStatus status = req->WaitForBufferStart(0);
                EXPECT_TRUE(status == LStatus_OK || status == LStatus_TIMEOUT || status == LStatus_CANCELED);
                std::this_thread::yield();
            }
        });
    std::thread switcher(
        [&]
        {
            for (int k = 0; k < 40 && !done.load(); ++k)
            {
                out.Disable();
                out.SetBufferAttributes(sc_eFormat, 4096);
                out.Enable();
                std::this_thread::yield();
            }
            switched.Step();
        });
    fpgaSide.join();
    done = true;
    feeder.join();
    waiter.join();
    switcher.join();

    testing::internal::CaptureStdout();
    EXPECT_EQ(LStatus_OK, out.Disable());
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(LAudio_State_STOPPED, out.GetState());
    EXPECT_EQ(XDevAudioRequesterFpga::eStateOff, req->GetState());
    EXPECT_GT(accepted.load(), 0);
    uint64_t counter = 0, time = 0;
    req->GetCounters(counter, time);
    EXPECT_LE(counter, sc_uiFires);
    EXPECT_EQ(LStatus_CANCELED, req->WaitForBufferStart(0xFFFFFFFFu));
}

} // namespace XAudioStressTests
