// The ADV7619 detections against other threads: a detection that does not
// get the driver mutex, or fails to initialise, releases only what it
// raised; an interrupt raised from another thread during a detection never
// runs the handler inside it, and what it left pending is serviced once
// after. Threads meet through explicit hand-offs, never through time.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <future>
#include <string>
#include <thread>

#include "Adv7619Board.h"
#include "MessageCapture.h"

namespace XDevDecoderAdv7619ThreadsTests
{

constexpr int IO = SimAdv7619::eIo;

class XDevDecoderAdv7619ThreadsTest : public Adv7619Board
{
protected:
    // The first read of the IO register runs the action on the reading thread.
    void OnFirstIoRead(uint8_t reg, std::function<void()> action)
    {
        auto fired = std::make_shared<std::atomic<bool>>(false);
        m_oChip.Map(IO).OnReadReg(reg,
                                  [fired, action](uint32_t, uint8_t stored)
                                  {
                                      if (!fired->exchange(true))
                                          action();
                                      return stored;
                                  });
    }
    void ClearIoReadHook(uint8_t reg)
    {
        m_oChip.Map(IO).OnReadReg(reg, [](uint32_t, uint8_t stored) { return stored; });
    }
};

TEST_F(XDevDecoderAdv7619ThreadsTest, DetectionsThatMissTheMutexLeaveTheHoldersIgnoreCount)
{
    XDevDecoderAdv7619& adv = MakeInitialised();
    m_oChip.SetSource(SimAdv7619::Hdmi(Timing1080p60(), 148500));
    std::promise<void> inside, release;
    std::shared_future<void> released = release.get_future().share();
    OnFirstIoRead(0x6F,
                  [&inside, released]
                  {
                      inside.set_value();
                      released.wait();
                  });
    // The holder: a detection stopped inside, mutex held, ignore count raised.
    LStatus holderStatus = LStatus_FAIL;
    std::thread holder(
        [&]
        {
            int capturable = 0, detected = 0;
            tagLVideo_VidParam timing = {};
            holderStatus = adv.DetectSource(capturable, detected, timing);
        });
    inside.get_future().wait();
    ASSERT_EQ(1, adv.GetIgnoreInterruptState());
    // The refused detections wait out the driver mutex's time-out; on virtual
    // time the clock jumps to it (the holder is not a layer thread).
    SimClock waits(SimClock::eVirtualTime, m_oFpgaBoard.m_oClock.NowNs());

    struct
    {
        const char* m_pszCase;
        std::function<LStatus()> m_fnDetect;
    } const rows[] = {
        {"video",
         [&]
         {
             int capturable = 0, detected = 0;
             tagLVideo_VidParam timing = {};
             return adv.DetectSource(capturable, detected, timing);
         }},
        {"audio",
         [&]
         {
             int capturable = 0, detected = 0;
             return adv.DetectAudioSource(capturable, detected);
         }},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.m_pszCase);
        LStatus status = LStatus_OK;
        const std::string out = Captured([&] { status = row.m_fnDetect(); });
        EXPECT_EQ(LStatus_HARDWARE_MALFUNCTION, status);
        EXPECT_NE(std::string::npos, out.find("Assertion failed"));
        EXPECT_EQ(1, adv.GetIgnoreInterruptState());
    }
    release.set_value();
    holder.join();
    ClearIoReadHook(0x6F);
    EXPECT_GE(holderStatus, 0);
    EXPECT_EQ(0, adv.GetIgnoreInterruptState());
}

TEST_F(XDevDecoderAdv7619ThreadsTest, AFailedInitialisationReleasesTheMutexAndLeavesTheIgnoreCount)
{
    XDevDecoderAdv7619& adv = Make();
    m_oChip.SetSource(SimAdv7619::Hdmi(Timing1080p60(), 148500));
    // Another holder of the ignore count.
    ASSERT_EQ(1, adv.SetIgnoreInterruptState(1));
    m_oPowerPin.SetFailure(LStatus_FAIL);
    LStatus status = LStatus_OK;
    int capturable = 0, detected = 0;
    tagLVideo_VidParam timing = {};
    Captured([&] { status = adv.DetectSource(capturable, detected, timing); });
    m_oPowerPin.SetFailure(LStatus_OK);
    EXPECT_LT(status, 0);
    EXPECT_EQ(1, adv.GetIgnoreInterruptState());

    // The mutex was released: another thread's detection gets it.
    ASSERT_EQ(LStatus_OK, adv.Init());
    LStatus audioStatus = LStatus_FAIL;
    std::thread other(
        [&]
        {
            int c = 0, d = 0;
            Captured([&] { audioStatus = adv.DetectAudioSource(c, d); });
        });
    other.join();
    EXPECT_EQ(LStatus_OK, audioStatus);
    EXPECT_EQ(1, adv.GetIgnoreInterruptState());
    Captured([&] { adv.SetIgnoreInterruptState(0); });
    EXPECT_EQ(0, adv.GetIgnoreInterruptState());
}

TEST_F(XDevDecoderAdv7619ThreadsTest, AnInterruptDuringADetectionIsServicedOnceAfterIt)
{
    XDevDecoderAdv7619& adv = MakeInitialised();
    SimAdv7619::SSource source = SimAdv7619::Hdmi(Timing1080p60(), 148500);
    SimAdv7619::AddPcmAudio(source, 0x02, 0x01);
    m_oChip.SetSource(source);
    int capturable = 0, detected = 0;
    tagLVideo_VidParam timing = {};
    Captured(
        [&]
        {
            ASSERT_EQ(LStatus_OK, adv.DetectSource(capturable, detected, timing));
            ASSERT_EQ(LStatus_OK, adv.DetectAudioSource(capturable, detected));
        });
    ASSERT_TRUE(adv.GetCache().IsValid());
    ASSERT_TRUE(adv.GetCache().IsAudioValid());

    struct
    {
        const char* m_pszCase;
        std::function<LStatus()> m_fnDetect;
    } const rows[] = {
        {"video", [&] { return adv.DetectSource(capturable, detected, timing); }},
        {"audio", [&] { return adv.DetectAudioSource(capturable, detected); }},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.m_pszCase);
        const int before = m_iSourceChanges;
        int changesInside = -1;
        int gateResult = -1;
        // During the detection's own poll, after the edge status was read: a
        // new AVI InfoFrame, and the line raised from another thread, which
        // also enters the gate as the deferred-call thread would.
        OnFirstIoRead(0x70,
                      [&]
                      {
                          m_oChip.NewAviInfoFrame();
                          std::thread line(
                              [&]
                              {
                                  m_oInterruptPin.SetInputLevel(XIoPin::eStateLow);
                                  gateResult = XDevDecoderAdv7619::ReceiveHdmiEventInterrupt(&adv, m_oInterruptPin,
                                                                                             XIoPin::eStateLow);
                              });
                          line.join();
                          changesInside = m_iSourceChanges;
                      });
        LStatus status = LStatus_FAIL;
        const std::string out = Captured([&] { status = row.m_fnDetect(); });
        ClearIoReadHook(0x70);
        m_oInterruptPin.SetInputLevelQuietly(XIoPin::eStateHigh);
        EXPECT_EQ(LStatus_OK, status);
        EXPECT_EQ(0, gateResult);
        EXPECT_EQ(before, changesInside);
        EXPECT_EQ(before + 1, m_iSourceChanges);
        EXPECT_EQ(0, m_oChip.Peek(IO, 0x7A));
        EXPECT_NE(std::string::npos, out.find("Video source changed (ADV)"));
        EXPECT_EQ(0, adv.GetIgnoreInterruptState());
        // The AVI InfoFrame the handler invalidated is read again next time.
        Captured(
            [&]
            {
                adv.DetectSource(capturable, detected, timing);
                adv.DetectAudioSource(capturable, detected);
            });
    }
}


} // namespace XDevDecoderAdv7619ThreadsTests
