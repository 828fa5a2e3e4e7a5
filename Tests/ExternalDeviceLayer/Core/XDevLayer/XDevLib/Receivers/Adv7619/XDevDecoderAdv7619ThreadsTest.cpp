// The ADV7619 detections against other threads: a detection that does not
// get the driver mutex, or fails to initialise, releases only what it
// raised; an interrupt raised from another thread during a detection never
// runs the handler inside it, and what it left pending is serviced once
// after; a detection that meets the line's callback on the deferred-call
// thread, on a Kv5 line of a real interrupt manager, waits for neither the
// gate's time-out nor anything else. Threads meet through explicit
// hand-offs, never through time.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "Adv7619Board.h"
#include "MessageCapture.h"
#include "SimGpioGroupsAlgo.h"
#include "SimHwAccess.h"
#include "SimRegFile.h"
#include "XDevIoAccess.h"
#include "XIoPin_Std.h"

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

    // A detection again, by name: one row per side.
    struct SDetection
    {
        const char* m_pszCase;
        std::function<LStatus()> m_fnDetect;
    };
    // A 1080p60 HDMI source with PCM audio, detected once (video, then audio:
    // settled, so that later detections sleep only in their poll); the rows
    // detect the video and the audio again.
    std::vector<SDetection> DetectedHdmiWithAudio(XDevDecoderAdv7619& adv)
    {
        SimAdv7619::SSource source = SimAdv7619::Hdmi(Timing1080p60(), 148500);
        SimAdv7619::AddPcmAudio(source, 0x02, 0x01);
        m_oChip.SetSource(source);
        const std::vector<SDetection> rows = {
            {"video", [this, &adv] { return adv.DetectSource(m_iCapturable, m_iDetected, m_oTiming); }},
            {"audio", [this, &adv] { return adv.DetectAudioSource(m_iCapturable, m_iDetected); }},
        };
        Captured(
            [&]
            {
                for (const SDetection& row : rows)
                    EXPECT_EQ(LStatus_OK, row.m_fnDetect()) << row.m_pszCase;
            });
        return rows;
    }

    int m_iCapturable = 0;
    int m_iDetected = 0;
    tagLVideo_VidParam m_oTiming = {};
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
    const std::vector<SDetection> rows = DetectedHdmiWithAudio(adv);
    ASSERT_TRUE(adv.GetCache().IsValid());
    ASSERT_TRUE(adv.GetCache().IsAudioValid());

    for (const SDetection& row : rows)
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
                for (const SDetection& again : rows)
                    again.m_fnDetect();
            });
    }
}

// The receiver's interrupt line is Kv5 line 10 (value bit 0x400, interrupt
// enable bit 0x800 of register 0x2064) on an interrupt manager whose
// deferred-call thread runs the receiver's callback. The line is raised and
// its callback held at the line's level read, before it reaches the gate;
// a detection on another thread then raises the ignore count and switches
// the line's interrupt off, which waits for that callback.
//
//   test thread (T)            deferred-call thread (D)    detection (X)
//   raise line 10, dispatch    pin handler: level read,
//                              held
//   hold sleeps, start X                                   driver mutex, ignore
//                                                          count 1, line off:
//                                                          waits for D (held
//                                                          at its first sleep)
//   let D go, release sleeps   callback: ReceiveInterrupt
//                              -> gate
//
// The gate must be free: were it held by X, which waits for D, D would wait
// out the gate's 20 s time-out (an assertion report, the interrupt dropped on
// a failed gate) and X the same 20 s.
TEST_F(XDevDecoderAdv7619ThreadsTest, ADetectionMeetingTheLinesCallbackOnTheDeferredThreadWaitsForNoTimeOut)
{
    SimRegFile regs;
    SimHwAccess hw(&regs);
    XServicesCore core(nullptr, &m_oOs, &hw, nullptr, &m_oEventMgr, nullptr);
    XDevIoAccessKv5 gpio(core);
    XInterruptMgr manager(m_oOs, new SimGpioGroupsAlgo);
    XServices services(&m_oCore, &manager, nullptr, nullptr);
    XIoPin& line = *gpio.GetIoPin(10);
    XDevDecoderAdv7619& adv = MakeOn(services, &line);
    // The receiver and the line go before the manager and the GPIO block.
    struct STeardown
    {
        std::function<void()> m_fnRun;
        ~STeardown() { m_fnRun(); }
    } teardown{[&]
               {
                   manager.Disable();
                   m_oEventMgr.RemoveEventQueue(&m_oQueue);
                   m_bQueueAdded = false;
                   m_poAdv.reset();
               }};
    ASSERT_EQ(LStatus_OK, adv.Reset(1));
    manager.Enable();
    const std::vector<SDetection> rows = DetectedHdmiWithAudio(adv);
    ASSERT_FALSE(HasFailure());
    XInterruptHandler* handler = manager.GetHandlers()[0];
    SimClock& clock = m_oFpgaBoard.m_oClock;

    for (const SDetection& row : rows)
    {
        SCOPED_TRACE(row.m_pszCase);
        int enabled = -1;
        ASSERT_EQ(LStatus_OK, line.GetInterruptState(enabled));
        ASSERT_EQ(1, enabled);
        std::promise<void> entered, go;
        std::future<void> inside = entered.get_future();
        std::shared_future<void> gone = go.get_future().share();
        auto fired = std::make_shared<std::atomic<bool>>(false);
        regs.OnRead(0x2064,
                    [fired, &entered, gone](SimRegFile&, uint32_t, uint32_t stored)
                    {
                        if (!fired->exchange(true))
                        {
                            entered.set_value();
                            gone.wait();
                        }
                        return stored;
                    });
        LStatus status = LStatus_FAIL;
        uint64_t startMs = 0, endMs = 0;
        const std::string out = Captured(
            [&]
            {
                // T: line 10 goes low (the receiver's interrupt), dispatched;
                // D holds at the level read.
                m_oChip.NewAviInfoFrame();
                regs.Poke(0x2064, regs.Peek(0x2064) & ~0x400u);
                manager.InterruptTypeFlag(XInterruptHandler::eGpioGroup, 1);
                ASSERT_EQ(std::future_status::ready, inside.wait_for(std::chrono::seconds(60)));
                // X: the detection, until its wait for D.
                startMs = clock.NowMs();
                clock.HoldSleeps();
                std::future<LStatus> detection = std::async(std::launch::async, row.m_fnDetect);
                while (detection.wait_for(std::chrono::seconds(0)) != std::future_status::ready &&
                       OsServicesTestClock_GetHeldSleeps() == 0)
                    std::this_thread::yield();
                // X waits in the line's switch-off.
                EXPECT_NE(std::future_status::ready, detection.wait_for(std::chrono::seconds(0)));
                EXPECT_EQ(0, handler->m_bIsEnabled.load());
                // D goes on into the gate; X's wait ends with D's callback.
                go.set_value();
                clock.ReleaseSleeps();
                status = detection.get();
                endMs = clock.NowMs();
            });
        regs.OnRead(0x2064, [](SimRegFile&, uint32_t, uint32_t stored) { return stored; });
        regs.Poke(0x2064, regs.Peek(0x2064) | 0x400u);
        EXPECT_EQ(LStatus_OK, status);
        EXPECT_EQ(std::string::npos, out.find("Assertion failed")) << out;
        EXPECT_LT(endMs - startMs, XIDecoderVideo::sc_uiGateTimeoutMs);
        // What the line reported was serviced; the line's interrupt is on again.
        EXPECT_EQ(0, m_oChip.Peek(IO, 0x7A));
        EXPECT_EQ(0, adv.GetIgnoreInterruptState());
        ASSERT_EQ(LStatus_OK, line.GetInterruptState(enabled));
        EXPECT_EQ(1, enabled);
        EXPECT_EQ(0x800u, regs.Peek(0x2064) & 0x800u);
    }
}

// A user in its settling wait after an Init meets an initialisation made on
// another thread meanwhile, which power-cycles the chip again: the waiting
// user waits again, for that initialisation, before it reports the receiver
// settled. The first user is held in its settling sleep; the test's thread
// initialises by each of the ways a user does (its own sleeps are not held);
// the first user's sleep is then passed once, and it must be found held in a
// second settling sleep, not returned.
TEST_F(XDevDecoderAdv7619ThreadsTest, AnInitialisationDuringAnotherUsersSettlingWaitIsWaitedForAgain)
{
    XDevDecoderAdv7619& adv = MakeInitialised();
    XIoPin& hotPlugOut = *adv.GetHpdOutPin();
    unsigned int hotPlugSession = 0;
    ASSERT_NE(0, hotPlugOut.AcquireIOPin(hotPlugSession, 1000));
    struct SRow
    {
        const char* m_pszCase;
        std::function<LStatus()> m_fnInitialise;
    } const rows[] = {
        {"Init", [&] { return adv.Init(); }},
        {"Reset(1)", [&] { return adv.Reset(1); }},
        {"the hot-plug output after a supply loss",
         [&]
         {
             const LStatus off = m_oPower.Disable();
             return off < 0 ? off : hotPlugOut.SetState(hotPlugSession, XIoPin::eStateHigh);
         }},
        {"a user after Reset(0)",
         [&]
         {
             const LStatus reset = adv.Reset(0);
             return reset < 0 ? reset : adv.InitIfNeeded();
         }},
    };
    SimClock& clock = m_oFpgaBoard.m_oClock;
    for (const SRow& row : rows)
    {
        SCOPED_TRACE(row.m_pszCase);
        // Initialised, the settling wait not taken yet.
        ASSERT_EQ(LStatus_OK, adv.Init());
        m_aoPowerEdges.clear();
        LStatus initStatus = LStatus_FAIL, waitStatus = LStatus_FAIL;
        bool waitedAgain = false;
        const std::string out = Captured(
            [&]
            {
                clock.HoldSleeps();
                std::future<LStatus> first = std::async(std::launch::async, [&] { return adv.InitAndWait(); });
                clock.WaitForHeldSleeps(1);
                initStatus = row.m_fnInitialise();
                OsServicesTestClock_PassHeldSleeps();
                const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
                while (std::chrono::steady_clock::now() < deadline &&
                       first.wait_for(std::chrono::seconds(0)) != std::future_status::ready &&
                       OsServicesTestClock_GetHeldSleeps() == 0)
                    std::this_thread::yield();
                waitedAgain = first.wait_for(std::chrono::seconds(0)) != std::future_status::ready &&
                              OsServicesTestClock_GetHeldSleeps() == 1;
                clock.ReleaseSleeps();
                if (first.wait_for(std::chrono::seconds(60)) == std::future_status::ready)
                    waitStatus = first.get();
            });
        EXPECT_EQ(LStatus_OK, initStatus);
        EXPECT_EQ(LStatus_OK, waitStatus);
        EXPECT_EQ(std::string::npos, out.find("Assertion failed")) << out;
        // The chip was power-cycled during the first user's wait.
        EXPECT_FALSE(m_aoPowerEdges.empty());
        EXPECT_TRUE(waitedAgain);
        // That second wait settled it: the next user does not wait.
        const uint64_t before = clock.NowMs();
        ASSERT_EQ(LStatus_OK, adv.InitAndWait());
        EXPECT_EQ(before, clock.NowMs());
    }
    hotPlugOut.ReleaseIOPin(hotPlugSession);
}

} // namespace XDevDecoderAdv7619ThreadsTests
