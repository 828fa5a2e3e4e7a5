// A release that meets a request waiting on its value, and a give-back that
// meets another user of its buffer. The waiter or the user is held inside its
// interface call by a hook of the fake; the release or give-back comes from
// another thread. A wait of the device layer ends only by its time-out or the
// cancel of what it waits on, so the hook lets the waiter go when the value's
// waits are cancelled or the value released (as the device layer would); a
// waiter still held when the release has answered shows a release that never
// ends the wait. Every hand-over is bounded; no step waits on time.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <mutex>
#include <thread>

#include "IocFakeFixture.h"
#include "IocLSession.h"
#include "MutexHold.h"

// Named: the folder's files build as one unit.
namespace IocWaitsMeetReleases
{
// A bound for hand-overs that never elapses on a working build.
const std::chrono::seconds sc_oBound(60);

// Opened once, by whichever thread comes first.
class CLatch
{
public:
    CLatch() : m_oOpened(m_oPromise.get_future().share()) {}
    void Open()
    {
        std::call_once(m_oOnce, [&] { m_oPromise.set_value(); });
    }
    bool IsOpen() const { return m_oOpened.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }
    bool WaitOpen() const { return m_oOpened.wait_for(sc_oBound) == std::future_status::ready; }

private:
    std::promise<void> m_oPromise;
    std::once_flag m_oOnce;
    std::shared_future<void> m_oOpened;
};

// A value a request waits on, and its release.
struct SWaited
{
    const char* m_szName;
    uint32_t m_uiMake;       // makes the value (a channel's exclusive handle, or a hot-plug queue)
    uint32_t m_uiWait;       // waits on it without time-out
    const char* m_szWait;    // ... through this function
    uint32_t m_uiClose;      // the closing command
    const char* m_szRelease; // the releasing function
    const char* m_szCancel;  // the function that ends its waits
    bool m_bChannel;         // a channel's handle: a new exclusive open follows
};

const SWaited sc_aoWaited[] = {
    {"828 on a video output", 770, 828, "LVideoOut_WaitForEvent", 771, "LVideoOut_ReleaseHandle",
     "LVideoOut_CancelWaits", true},
    {"1048 on a video input", 1025, 1048, "LVideoIn_WaitForEvent", 1026, "LVideoIn_ReleaseHandle",
     "LVideoIn_CancelWaits", true},
    {"2073 on an audio input", 2049, 2073, "LAudioIn_WaitForEvent", 2050, "LAudioIn_ReleaseHandle",
     "LAudioIn_CancelWaits", true},
    {"2325 on an audio output", 2305, 2325, "LAudioOut_WaitForEvent", 2306, "LAudioOut_ReleaseHandle",
     "LAudioOut_CancelWaits", true},
    {"1295 on a hot-plug queue", 1294, 1295, "LBoard_WaitForHotPlugEvent", 1296, "LBoard_DestroyHotPlugEventQueue",
     "LBoard_CancelHotPlugEventQueue", false},
    // The waits on a channel's own signals, on a channel that makes no more
    // fields or buffers: the cancel of the exclusive handle stops it.
    {"792 on a video output", 770, 792, "LVideoOut_WaitForVerticalBlank", 771, "LVideoOut_ReleaseHandle",
     "LVideoOut_CancelWaits", true},
    {"793 on a video output", 770, 793, "LVideoOut_WaitForFieldStart", 771, "LVideoOut_ReleaseHandle",
     "LVideoOut_CancelWaits", true},
    {"1045 on a video input", 1025, 1045, "LVideoIn_WaitForFieldStart", 1026, "LVideoIn_ReleaseHandle",
     "LVideoIn_CancelWaits", true},
    {"2322 on an audio output", 2305, 2322, "LAudioOut_WaitForBufferChange", 2306, "LAudioOut_ReleaseHandle",
     "LAudioOut_CancelWaits", true},
};

const struct
{
    const char* m_szName;
    EReleaser m_eBy;
} sc_aoReleasers[] = {
    {"the closing command through the maker's session", eSameSession},
    {"the closing command through another session", eOtherSession},
    {"the maker's session closed", eCloseMaker},
};

struct IocWaitsMeetReleasesTest : IocFakeFixture
{
    static CBytes Make(const SWaited& row)
    {
        if (row.m_uiMake == 1294)
            return Request(1294, {Ptr(Device()), U32(1), U32(0)});
        return Request(row.m_uiMake, {Ptr(Device()), U32(0), U32(LAccessMode_READWRITE_EXCLUSIVE)});
    }
    // The calls of the named function on the value.
    static size_t Count(const std::string& name, uint64_t value)
    {
        size_t count = 0;
        for (const auto& call : FakeInterface::Calls(name))
            count += !call.m_auiArgs.empty() && call.m_auiArgs[0] == value;
        return count;
    }
    // Where the named function sits in the log of calls (-1 when absent).
    static int At(const std::string& name, uint64_t value)
    {
        const auto calls = FakeInterface::Calls();
        for (size_t i = 0; i < calls.size(); ++i)
            if (calls[i].m_oName == name && !calls[i].m_auiArgs.empty() && calls[i].m_auiArgs[0] == value)
                return static_cast<int>(i);
        return -1;
    }
};

TEST_F(IocWaitsMeetReleasesTest, AReleaseEndsTheWaitOnItsValueAndThenFreesIt)
{
    for (const SWaited& row : sc_aoWaited)
        for (const auto& releaser : sc_aoReleasers)
        {
            SCOPED_TRACE(std::string(row.m_szName) + ", released by " + releaser.m_szName);
            FakeInterface::Reset();
            IocLiveObjects::Clear();
            IocLSession* maker = nullptr;
            IocLSession* other = nullptr;
            ASSERT_EQ(LStatus_OK, LIoOpen(Device(), &maker));
            ASSERT_EQ(LStatus_OK, LIoOpen(Device(), &other));
            const CBytes made = Run(maker, Make(row));
            ASSERT_EQ(LStatus_OK, Status(made));
            const uint64_t value = Handle(Items(made).back());
            ASSERT_NE(0u, value);

            // The waiter, held inside its wait until the value's waits are
            // cancelled or the value released; its wait then answers -12.
            CLatch inside;
            CLatch ended;
            FakeInterface::Script(row.m_szWait, LStatus_CANCELED);
            FakeInterface::DuringNextCall(row.m_szWait,
                                          [&]
                                          {
                                              inside.Open();
                                              EXPECT_TRUE(ended.WaitOpen());
                                          });
            FakeInterface::DuringNextCall(row.m_szCancel, [&] { ended.Open(); });
            FakeInterface::DuringNextCall(row.m_szRelease, [&] { ended.Open(); });
            CBytes waited;
            std::thread waiter([&] { waited = Run(other, Request(row.m_uiWait, {U64(value), U32(0xFFFFFFFF)})); });
            if (!inside.WaitOpen())
            {
                ended.Open();
                waiter.join();
                FAIL() << "the waiter never reached its wait";
            }

            Close(releaser.m_eBy, maker, other, Request(row.m_uiClose, {U64(value)}));
            // The release has answered: the wait it met has ended.
            EXPECT_TRUE(ended.IsOpen()) << "the release left the waiter waiting";
            ended.Open();
            waiter.join();
            EXPECT_EQ(LStatus_CANCELED, Status(waited));

            // Released once, after the wait left; gone for every request.
            ASSERT_EQ(1u, Count(row.m_szRelease, value));
            EXPECT_LT(At(row.m_szWait, value), At(row.m_szRelease, value));
            EXPECT_FALSE(IocLiveObjects::Contains(Value(value), ~0u));
            EXPECT_EQ(LStatus_INVALID_PARAM, Status(Run(other, Request(row.m_uiWait, {U64(value), U32(0)}))));
            if (row.m_bChannel)
            {
                // The channel is free again: a new exclusive open reaches
                // the interface after the release, and is answered.
                const CBytes again = Run(other, Make(row));
                EXPECT_EQ(LStatus_OK, Status(again));
                const uint64_t opened = Handle(Items(again).back());
                const auto opens = FakeInterface::Calls();
                EXPECT_EQ(row.m_szRelease, opens[opens.size() - 2].m_oName);
                EXPECT_NE(0u, opened);
            }
            if (maker != nullptr)
            {
                EXPECT_EQ(LStatus_OK, LIoClose(maker));
            }
            EXPECT_EQ(LStatus_OK, LIoClose(other));
            EXPECT_EQ(1u, Count(row.m_szRelease, value));
        }
}
} // namespace IocWaitsMeetReleases

namespace IocWaitsMeetReleases
{
// A loaned capture buffer given back through a handle whose call refuses it.
struct SGiveBackRow
{
    const char* m_szName;
    uint32_t m_uiGetHandle;   // makes an input's handle
    uint32_t m_uiNext;        // loans a capture buffer
    const char* m_szNext;     // ... through this function
    uint32_t m_uiGiveBack;    // gives it back
    const char* m_szGiveBack; // ... through this function
    uint32_t m_uiIndex;       // the giving handle's input
    LAccessMode m_eMode;      // ... and access
    LStatus m_eAnswer;        // what the give-back's call answers
};

const SGiveBackRow sc_aoGiveBacks[] = {
    {"1040 through a read-only handle", 1025, 1039, "LVideoIn_GetNextBuffer", 1040, "LVideoIn_ReleaseBuffer", 0,
     LAccessMode_READONLY, LStatus_ACCESS_DENIED},
    {"1040 through another input's handle", 1025, 1039, "LVideoIn_GetNextBuffer", 1040, "LVideoIn_ReleaseBuffer", 1,
     LAccessMode_READWRITE, LStatus_FAIL},
    {"2065 through a read-only handle", 2049, 2064, "LAudioIn_GetNextBuffer", 2065, "LAudioIn_ReleaseBuffer", 0,
     LAccessMode_READONLY, LStatus_ACCESS_DENIED},
    {"2065 through another input's handle", 2049, 2064, "LAudioIn_GetNextBuffer", 2065, "LAudioIn_ReleaseBuffer", 1,
     LAccessMode_READWRITE, LStatus_FAIL},
};

TEST_F(IocWaitsMeetReleasesTest, AGiveBackMeetingAReaderAnswersItsOwnCall)
{
    for (const SGiveBackRow& row : sc_aoGiveBacks)
    {
        SCOPED_TRACE(row.m_szName);
        FakeInterface::Reset();
        IocLiveObjects::Clear();
        IocLSession* session = nullptr;
        ASSERT_EQ(LStatus_OK, LIoOpen(Device(), &session));
        const uint64_t loaner =
            Handle(Items(Run(session, Request(row.m_uiGetHandle, {Ptr(Device()), U32(0), U32(LAccessMode_READWRITE)})))
                       .back());
        const uint64_t giver = Handle(
            Items(Run(session, Request(row.m_uiGetHandle, {Ptr(Device()), U32(row.m_uiIndex), U32(row.m_eMode)})))
                .back());
        ASSERT_NE(0u, loaner);
        ASSERT_NE(0u, giver);
        const uint64_t buffer = 0x7D0000000100ull;
        FakeInterface::Script(row.m_szNext, LStatus_OK, {{3, U64(buffer)}});
        ASSERT_EQ(LStatus_OK, Status(Run(session, Request(row.m_uiNext, {U64(loaner), U32(1), U32(0)}))));

        // A reader of the buffer, held inside its call.
        CLatch inside;
        CLatch leave;
        FakeInterface::DuringNextCall("LBuffer_GetPlaneInfo",
                                      [&]
                                      {
                                          inside.Open();
                                          EXPECT_TRUE(leave.WaitOpen());
                                      });
        CBytes read;
        std::thread reader([&] { read = Run(session, Request(530, {U64(buffer)})); });
        if (!inside.WaitOpen())
        {
            leave.Open();
            reader.join();
            FAIL() << "the reader never reached its call";
        }

        // The give-back meets the reader: it answers only with its call.
        FakeInterface::Script(row.m_szGiveBack, row.m_eAnswer);
        CLatch met; // the give-back waits for the reader, or has answered
        CBytes given;
        std::thread giving(
            [&]
            {
                MutexHold hold(IocLiveObjects::GiveBackLock(), [&] { met.Open(); });
                given = Run(session, Request(row.m_uiGiveBack, {U64(giver), U64(buffer)}));
                met.Open();
            });
        EXPECT_TRUE(met.WaitOpen());
        EXPECT_TRUE(FakeInterface::Calls(row.m_szGiveBack).empty()) << "answered before its call";
        leave.Open();
        reader.join();
        giving.join();
        EXPECT_EQ(LStatus_OK, Status(read));
        const auto calls = FakeInterface::Calls(row.m_szGiveBack);
        ASSERT_EQ(1u, calls.size());
        EXPECT_EQ(giver, calls[0].m_auiArgs[0]);
        EXPECT_EQ(row.m_eAnswer, Status(given));

        // Still on loan: its own input's handle gives it back.
        ASSERT_TRUE(IocLiveObjects::Contains(Value(buffer), ~0u));
        EXPECT_EQ(LStatus_OK, Status(Run(session, Request(row.m_uiGiveBack, {U64(loaner), U64(buffer)}))));
        EXPECT_EQ(2u, FakeInterface::Calls(row.m_szGiveBack).size());
        EXPECT_FALSE(IocLiveObjects::Contains(Value(buffer), ~0u));
        EXPECT_EQ(LStatus_OK, LIoClose(session));
    }
}
} // namespace IocWaitsMeetReleases
