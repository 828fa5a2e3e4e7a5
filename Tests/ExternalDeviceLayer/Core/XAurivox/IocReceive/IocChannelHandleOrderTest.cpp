// The handle creations and releases this layer makes on one channel never
// meet inside the interface, whichever threads make them: one step (an open,
// a closing command, a session's close, a release run by the last user of
// the handle) is held inside its interface call (a hook of the fake) while
// another step on another thread of the same channel arrives. The arriving
// step lets the held one go only when it is about to take the channel's
// lock (a hold point at that mutex), so it reaches its own interface call
// only after the held step left. One row per interleaving; every wait is
// bounded and no step waits on time. The steps of another channel, held
// alike, never wait for each other.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <thread>

#include "IocChannelHandleLock.h"
#include "IocFakeFixture.h"
#include "IocLSession.h"
#include "MutexHold.h"

// Named: the unity batch shares one file among the tests' own names.
namespace IocChannelHandleOrder
{
namespace
{
// A bound for hand-overs that never elapses on a working build.
const std::chrono::seconds sc_oBound(60);

struct SFamily
{
    uint32_t m_uiOpen;
    const char* m_szOpen;
    uint32_t m_uiClose;
    const char* m_szClose;
    uint32_t m_uiUse; // a request on a handle of the family
    const char* m_szUse;
    IocLSession::EHandleType m_eKind;
};
const SFamily sc_oVideoIn = {1025, "LVideoIn_GetHandle", 1026, "LVideoIn_ReleaseHandle",
                             1044, "LVideoIn_GetCaptureState", IocLSession::eVideoIn};
const SFamily sc_oVideoOut = {770, "LVideoOut_GetHandle", 771, "LVideoOut_ReleaseHandle",
                              782, "LVideoOut_GetPowerState", IocLSession::eVideoOut};
const SFamily sc_oAudioIn = {2049, "LAudioIn_GetHandle", 2050, "LAudioIn_ReleaseHandle",
                             2069, "LAudioIn_GetCaptureState", IocLSession::eAudioIn};
const SFamily sc_oAudioOut = {2305, "LAudioOut_GetHandle", 2306, "LAudioOut_ReleaseHandle",
                              2321, "LAudioOut_GetPlaybackState", IocLSession::eAudioOut};

enum EStep
{
    eOpen,         // a get-handle command on channel 0
    eClosing,      // the closing command of a handle, no other request using it
    eSessionClose, // LIoClose of the session that recorded a handle
    eLastUser,     // a closing command taken while a request used the handle: that request runs the release as it leaves
};

struct SRow
{
    const char* m_szName;
    const SFamily* m_psFamily;
    EStep m_eHeld;     // held inside its interface call
    EStep m_eArriving; // arrives on another thread meanwhile
};

const SRow sc_aoRows[] = {
    {"1026 arrives during 1025", &sc_oVideoIn, eOpen, eClosing},
    {"1025 arrives during 1026", &sc_oVideoIn, eClosing, eOpen},
    {"a session close arrives during 1025", &sc_oVideoIn, eOpen, eSessionClose},
    {"1025 arrives during a session close", &sc_oVideoIn, eSessionClose, eOpen},
    {"the last user's release arrives during 1025", &sc_oVideoIn, eOpen, eLastUser},
    {"1025 arrives during the last user's release", &sc_oVideoIn, eLastUser, eOpen},
    {"1025 arrives during 1025", &sc_oVideoIn, eOpen, eOpen},
    {"a session close arrives during 1026", &sc_oVideoIn, eClosing, eSessionClose},
    {"771 arrives during 770", &sc_oVideoOut, eOpen, eClosing},
    {"2049 arrives during 2050", &sc_oAudioIn, eClosing, eOpen},
    {"the last user's release arrives during 2049", &sc_oAudioIn, eOpen, eLastUser},
    {"2306 arrives during 2305", &sc_oAudioOut, eOpen, eClosing},
};

// A one-shot gate a thread waits at, within the bound.
class CGate
{
public:
    CGate() : m_oFuture(m_oPromise.get_future().share()) {}
    void Open()
    {
        if (!m_bOpen.exchange(true))
            m_oPromise.set_value();
    }
    bool Wait() const { return m_oFuture.wait_for(sc_oBound) == std::future_status::ready; }

private:
    std::atomic<bool> m_bOpen{false};
    std::promise<void> m_oPromise;
    std::shared_future<void> m_oFuture;
};

struct IocChannelHandleOrderTest : IocFakeFixture
{
    static CBytes Open(const SFamily& family)
    {
        return Request(family.m_uiOpen, {Ptr(Device()), U32(0), U32(LAccessMode_READONLY)});
    }
    static const char* FunctionOf(const SFamily& family, EStep step)
    {
        return step == eOpen ? family.m_szOpen : family.m_szClose;
    }
};

// One step of a row: its session, the handle it releases, and for a release
// left to a user that user's thread, held inside its request.
struct SStep
{
    EStep m_eStep = eOpen;
    IocLSession* m_poSession = nullptr;
    uint64_t m_uiHandle = 0;
    std::thread m_oThread;
    CGate m_oUserInside;
    CGate m_oUserGo;
    LStatus m_eStatus = LStatus_FAIL;
};

TEST_F(IocChannelHandleOrderTest, AHandleCreationOrReleaseWaitsForTheOneInsideTheInterface)
{
    for (const SRow& row : sc_aoRows)
    {
        SCOPED_TRACE(row.m_szName);
        FakeInterface::Reset();
        IocLiveObjects::Clear();
        const SFamily& family = *row.m_psFamily;
        std::mutex& lock = IocChannelHandleLock::Of(Device(), family.m_eKind, 0);

        // Each step has a session and a handle of channel 0 of its own.
        SStep steps[2];
        steps[0].m_eStep = row.m_eHeld;
        steps[1].m_eStep = row.m_eArriving;
        for (SStep& step : steps)
        {
            ASSERT_EQ(LStatus_OK, LIoOpen(Device(), &step.m_poSession));
            const CBytes made = Run(step.m_poSession, Open(family));
            ASSERT_EQ(LStatus_OK, Status(made));
            step.m_uiHandle = Handle(Items(made)[0]);
            ASSERT_NE(0u, step.m_uiHandle);
        }

        CGate heldInside;
        CGate letHeldGo;
        std::atomic<bool> heldInCall(false);
        std::atomic<bool> met(false);

        // A release left to a user: the user is held inside its request on
        // the handle while the handle's closing command is answered.
        for (unsigned i = 0; i < 2; ++i)
        {
            SStep& step = steps[i];
            if (step.m_eStep != eLastUser)
                continue;
            FakeInterface::DuringNextCall(family.m_szUse,
                                          [&step]
                                          {
                                              step.m_oUserInside.Open();
                                              EXPECT_TRUE(step.m_oUserGo.Wait());
                                          });
            const bool arriving = i == 1;
            step.m_oThread = std::thread(
                [&, arriving]
                {
                    // The arriving user lets the held step go when its
                    // release is about to take the lock.
                    std::unique_ptr<MutexHold> hold;
                    if (arriving)
                        hold.reset(new MutexHold(lock, [&] { letHeldGo.Open(); }));
                    step.m_eStatus = Status(Run(step.m_poSession, Request(family.m_uiUse, {U64(step.m_uiHandle)})));
                });
            ASSERT_TRUE(step.m_oUserInside.Wait()) << "the user never reached its call";
            EXPECT_EQ(LStatus_OK,
                      Status(Run(step.m_poSession, Request(family.m_uiClose, {U64(step.m_uiHandle)}))));
            EXPECT_TRUE(FakeInterface::Calls(family.m_szClose).empty());
        }

        // The held step stays inside its interface call until let go; the
        // arriving one notes whether it got into its own call meanwhile.
        FakeInterface::DuringNextCall(FunctionOf(family, row.m_eHeld),
                                      [&]
                                      {
                                          heldInCall = true;
                                          heldInside.Open();
                                          EXPECT_TRUE(letHeldGo.Wait());
                                          heldInCall = false;
                                      });
        FakeInterface::DuringNextCall(FunctionOf(family, row.m_eArriving),
                                      [&]
                                      {
                                          if (heldInCall)
                                              met = true;
                                      });

        auto run = [&family](SStep& step)
        {
            switch (step.m_eStep)
            {
            case eOpen:
                step.m_eStatus = Status(Run(step.m_poSession, Open(family)));
                break;
            case eClosing:
                step.m_eStatus = Status(Run(step.m_poSession, Request(family.m_uiClose, {U64(step.m_uiHandle)})));
                break;
            case eSessionClose:
                step.m_eStatus = LIoClose(step.m_poSession);
                step.m_poSession = nullptr;
                break;
            case eLastUser:
                step.m_oUserGo.Open(); // the user leaves and releases on its own thread
                break;
            }
        };
        auto start = [&](SStep& step, bool arriving)
        {
            if (step.m_eStep == eLastUser)
            {
                run(step);
                return;
            }
            step.m_oThread = std::thread(
                [&, arriving]
                {
                    std::unique_ptr<MutexHold> hold;
                    if (arriving)
                        hold.reset(new MutexHold(lock, [&] { letHeldGo.Open(); }));
                    run(step);
                });
        };

        start(steps[0], false);
        const bool held = heldInside.Wait();
        EXPECT_TRUE(held) << "the held step never reached its call";
        if (held)
        {
            start(steps[1], true);
            // The arriving step ends once the held one left (it let it go).
            if (steps[1].m_oThread.joinable())
                steps[1].m_oThread.join();
        }
        letHeldGo.Open();
        for (SStep& step : steps)
        {
            step.m_oUserGo.Open();
            if (step.m_oThread.joinable())
                step.m_oThread.join();
        }

        EXPECT_FALSE(met) << "both calls were inside the interface at once";
        for (const SStep& step : steps)
            EXPECT_EQ(LStatus_OK, step.m_eStatus);
        const unsigned opens = (row.m_eHeld == eOpen) + (row.m_eArriving == eOpen);
        EXPECT_EQ(2u + opens, FakeInterface::Calls(family.m_szOpen).size());
        EXPECT_EQ(2u - opens, FakeInterface::Calls(family.m_szClose).size());
        for (SStep& step : steps)
        {
            if (step.m_poSession != nullptr)
            {
                EXPECT_EQ(LStatus_OK, LIoClose(step.m_poSession));
            }
        }
    }
}

TEST_F(IocChannelHandleOrderTest, AStepOnAnotherChannelNeverWaitsForTheOneInside)
{
    // A step on channel 0 of a family is held inside its interface call (as
    // an exclusive open or release waits out a capture's stop); a step on
    // another channel, or of another family, runs meanwhile to its answer.
    struct SChannelStep
    {
        const SFamily* m_psFamily;
        uint32_t m_uiIndex;
        EStep m_eStep; // an open, a closing command or a session's close
    };
    const struct
    {
        const char* m_szName;
        SChannelStep m_oHeld;
        SChannelStep m_oOther;
    } rows[] = {
        {"1025 on input 1 during 1025 on input 0", {&sc_oVideoIn, 0, eOpen}, {&sc_oVideoIn, 1, eOpen}},
        {"1026 on input 1 during 1025 on input 0", {&sc_oVideoIn, 0, eOpen}, {&sc_oVideoIn, 1, eClosing}},
        {"1025 on input 1 during 1026 on input 0", {&sc_oVideoIn, 0, eClosing}, {&sc_oVideoIn, 1, eOpen}},
        {"a session close on input 1 during 1026 on input 0", {&sc_oVideoIn, 0, eClosing},
         {&sc_oVideoIn, 1, eSessionClose}},
        {"770 on output 0 during 1025 on input 0", {&sc_oVideoIn, 0, eOpen}, {&sc_oVideoOut, 0, eOpen}},
        {"2050 on audio input 0 during 2306 on audio output 0", {&sc_oAudioOut, 0, eClosing},
         {&sc_oAudioIn, 0, eClosing}},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.m_szName);
        FakeInterface::Reset();
        IocLiveObjects::Clear();
        struct SMade
        {
            IocLSession* m_poSession = nullptr;
            uint64_t m_uiHandle = 0;
        } made[2];
        const SChannelStep* steps[2] = {&row.m_oHeld, &row.m_oOther};
        auto open = [](const SChannelStep& step)
        { return Request(step.m_psFamily->m_uiOpen, {Ptr(Device()), U32(step.m_uiIndex), U32(LAccessMode_READWRITE)}); };
        for (unsigned i = 0; i < 2; ++i)
        {
            ASSERT_EQ(LStatus_OK, LIoOpen(Device(), &made[i].m_poSession));
            if (steps[i]->m_eStep == eOpen)
                continue;
            const CBytes reply = Run(made[i].m_poSession, open(*steps[i]));
            ASSERT_EQ(LStatus_OK, Status(reply));
            made[i].m_uiHandle = Handle(Items(reply)[0]);
        }
        auto run = [&](unsigned i)
        {
            const SChannelStep& step = *steps[i];
            switch (step.m_eStep)
            {
            case eOpen:
                return Status(Run(made[i].m_poSession, open(step)));
            case eClosing:
                return Status(Run(made[i].m_poSession, Request(step.m_psFamily->m_uiClose, {U64(made[i].m_uiHandle)})));
            default:
            {
                const LStatus status = LIoClose(made[i].m_poSession);
                made[i].m_poSession = nullptr;
                return status;
            }
            }
        };

        CGate inside;
        CGate letGo;
        std::atomic<bool> held(false);
        FakeInterface::DuringNextCall(FunctionOf(*row.m_oHeld.m_psFamily, row.m_oHeld.m_eStep),
                                      [&]
                                      {
                                          held = true;
                                          inside.Open();
                                          EXPECT_TRUE(letGo.Wait());
                                          held = false;
                                      });
        LStatus heldStatus = LStatus_FAIL;
        std::thread holder([&] { heldStatus = run(0); });
        ASSERT_TRUE(inside.Wait()) << "the held step never reached its call";
        EXPECT_EQ(LStatus_OK, run(1));
        EXPECT_TRUE(held) << "the other channel's step waited for the held one";
        letGo.Open();
        holder.join();
        EXPECT_EQ(LStatus_OK, heldStatus);
        for (SMade& each : made)
            if (each.m_poSession != nullptr)
            {
                EXPECT_EQ(LStatus_OK, LIoClose(each.m_poSession));
            }
    }
}
} // namespace
} // namespace IocChannelHandleOrder
