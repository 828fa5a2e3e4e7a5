// One session edited by two threads while a third closes other handles
// through another session: every edit holds the session's mutex, so the
// entries left are exactly those recorded and not forgotten, whatever the
// interleaving. Then requests run on a session while it is closed, and two
// threads close the same values: every value is released exactly once.
// Nothing here waits on time: the threads hand off through promises, and
// the two closers meet before each value through a shared count.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <future>
#include <map>
#include <set>
#include <thread>

#include "IocFakeFixture.h"
#include "IocLSession.h"

namespace
{
struct IocSessionThreadsTest : IocFakeFixture
{
    static CBytes Run(IocLSession* session, const CBytes& request)
    {
        CBytes reply(64, 0);
        LIoReceive(session, const_cast<uint8_t*>(request.data()), static_cast<uint32_t>(request.size()), reply.data(),
                   64);
        return reply;
    }
    static uint64_t Create(IocLSession* session)
    {
        tagLBuffer_LinearAttributes linear = {LBuffer_Type_LINEAR, 64};
        return Handle(Items(Run(session, Request(512, {Ptr(Device()), Le(linear)})))[0]);
    }
    // How often each value the fake handed out was released, by any releasing call.
    static std::map<uint64_t, int> Releases()
    {
        std::map<uint64_t, int> releases;
        for (uint64_t value : FakeInterface::Handles())
            releases[value] = 0;
        for (const auto& call : FakeInterface::Calls())
            if (call.m_oName == "LBuffer_UnRef" || call.m_oName == "LBuffer_Destroy")
                ++releases[call.m_auiArgs[0]];
        return releases;
    }
};

TEST_F(IocSessionThreadsTest, RecordForgetAndCloseAtOnce)
{
    IocLSession* session = nullptr;
    IocLSession* other = nullptr;
    ASSERT_EQ(LStatus_OK, LIoOpen(Device(), &session));
    ASSERT_EQ(LStatus_OK, LIoOpen(Device(), &other));
    const uint64_t perThread = 400;
    // The other session's buffers, made before the threads start.
    tagLBuffer_LinearAttributes linear = {LBuffer_Type_LINEAR, 64};
    std::vector<uint64_t> others;
    for (int i = 0; i < 100; ++i)
        others.push_back(Handle(Items(Send(other, Request(512, {Ptr(Device()), Le(linear)})))[0]));

    auto edit = [&](uint64_t base)
    {
        for (uint64_t i = 0; i < perThread; ++i)
        {
            void* handle = Value(base + 0x10 * i);
            // Values no reply handed out: no generation.
            session->RecordHandle(handle, IocLSession::eBuffer, 0);
            session->RecordHandle(handle, IocLSession::eXBuffer, 0); // a duplicate: ignored
            if (i % 2 == 1)
                session->ForgetHandle(handle);
        }
    };
    auto close = [&]
    {
        for (uint64_t value : others)
        {
            CBytes request = Request(517, {U64(value)});
            CBytes reply(64, 0);
            LIoReceive(other, request.data(), static_cast<uint32_t>(request.size()), reply.data(), 64);
        }
    };
    std::thread first(edit, 0x7E1000000000ull);
    std::thread second(edit, 0x7E2000000000ull);
    std::thread third(close);
    first.join();
    second.join();
    third.join();

    std::vector<IocLSession::HandleAndType> entries(2 * perThread);
    ASSERT_EQ(perThread, session->GetHandles(entries.data(), static_cast<uint32_t>(entries.size())));
    entries.resize(perThread);
    std::vector<uint64_t> fromFirst, fromSecond;
    for (const auto& e : entries)
    {
        EXPECT_EQ(IocLSession::eBuffer, e.m_eType);
        uint64_t v = reinterpret_cast<uintptr_t>(e.m_pvHandle);
        (v < 0x7E2000000000ull ? fromFirst : fromSecond).push_back(v);
    }
    // Each thread's even values, in the order it recorded them.
    std::vector<uint64_t> expectedFirst, expectedSecond;
    for (uint64_t i = 0; i < perThread; i += 2)
    {
        expectedFirst.push_back(0x7E1000000000ull + 0x10 * i);
        expectedSecond.push_back(0x7E2000000000ull + 0x10 * i);
    }
    EXPECT_EQ(expectedFirst, fromFirst);
    EXPECT_EQ(expectedSecond, fromSecond);
    // The other session holds nothing more, and closing it releases nothing.
    EXPECT_EQ(0u, other->GetHandles(nullptr, 0));
    EXPECT_EQ(others.size(), FakeInterface::Calls("LBuffer_UnRef").size());
    FakeInterface::Reset();
    EXPECT_EQ(LStatus_OK, LIoClose(other));
    EXPECT_TRUE(FakeInterface::Calls().empty());
    // The first session's values were never handed out by a reply: dropped.
    EXPECT_EQ(LStatus_OK, LIoClose(session));
    EXPECT_TRUE(FakeInterface::Calls().empty());

    // Two threads make and drop buffers through one session while a third
    // closes it: the close comes while one of them is inside a create.
    IocLSession* busy = nullptr;
    ASSERT_EQ(LStatus_OK, LIoOpen(Device(), &busy));
    std::promise<void> inFlight;
    std::promise<void> closed;
    std::shared_future<void> closedFuture = closed.get_future().share();
    for (int i = 0; i < 150; ++i)
        FakeInterface::DuringNextCall("LBuffer_Create", [] {});
    FakeInterface::DuringNextCall("LBuffer_Create",
                                  [&]
                                  {
                                      inFlight.set_value();
                                      closedFuture.wait();
                                  });
    std::atomic<int> refused{0};
    auto work = [&]
    {
        tagLBuffer_LinearAttributes linear = {LBuffer_Type_LINEAR, 64};
        const CBytes create = Request(512, {Ptr(Device()), Le(linear)});
        for (uint64_t i = 0; i < perThread; ++i)
        {
            CBytes reply = Run(busy, create);
            if (Status(reply) == LStatus_INVALID_PARAM)
            {
                ++refused;
                continue;
            }
            EXPECT_EQ(LStatus_OK, Status(reply));
            if (i % 2 == 1)
                Run(busy, Request(517, {U64(Handle(Items(reply)[0]))}));
        }
    };
    LStatus closeStatus = LStatus_UNSUPPORTED;
    auto closer = [&]
    {
        inFlight.get_future().wait();
        closeStatus = LIoClose(busy);
        closed.set_value();
    };
    std::thread worker1(work);
    std::thread worker2(work);
    std::thread closing(closer);
    worker1.join();
    worker2.join();
    closing.join();
    EXPECT_EQ(LStatus_OK, closeStatus);
    // The requests after the close were refused without a call; every buffer
    // made was released exactly once: dropped by a command, released by the
    // close, or by its own request when that request ran into the close.
    EXPECT_GT(refused.load(), 0);
    EXPECT_EQ(2 * perThread - refused.load(), FakeInterface::Calls("LBuffer_Create").size());
    for (const auto& release : Releases())
        EXPECT_EQ(1, release.second) << std::hex << release.first;
    EXPECT_EQ(0u, IocLiveObjects::GetCount());
    EXPECT_EQ(LStatus_INVALID_PARAM, LIoClose(busy));
}

TEST_F(IocSessionThreadsTest, TwoClosesOfOneValue)
{
    // Two threads drop the same buffers, value by value, through two
    // sessions; then a session is closed while another thread drops what it
    // holds. Each value passes the live check and leaves the live objects in
    // one step, so exactly one of the closes releases it.
    const int values = 1000;
    IocLSession* first = nullptr;
    IocLSession* second = nullptr;
    ASSERT_EQ(LStatus_OK, LIoOpen(Device(), &first));
    ASSERT_EQ(LStatus_OK, LIoOpen(Device(), &second));
    std::vector<uint64_t> made;
    for (int i = 0; i < values; ++i)
        made.push_back(Create(first));
    // The two threads meet before each value, so that their drops of it
    // overlap as often as the machine lets them.
    std::atomic<int> arrived{0};
    auto drop = [&](IocLSession* session, std::vector<LStatus>* statuses)
    {
        for (int i = 0; i < values; ++i)
        {
            arrived.fetch_add(1);
            while (arrived.load() < 2 * (i + 1))
                std::this_thread::yield();
            statuses->push_back(Status(Run(session, Request(517, {U64(made[i])}))));
        }
    };
    std::vector<LStatus> byFirst, bySecond;
    std::thread a(drop, first, &byFirst);
    std::thread b(drop, second, &bySecond);
    a.join();
    b.join();
    ASSERT_EQ(size_t(values), byFirst.size());
    ASSERT_EQ(size_t(values), bySecond.size());
    for (int i = 0; i < values; ++i)
    {
        // One close ran; the other was refused.
        EXPECT_EQ(1, (byFirst[i] == LStatus_OK) + (bySecond[i] == LStatus_OK)) << i;
        EXPECT_EQ(1, (byFirst[i] == LStatus_INVALID_PARAM) + (bySecond[i] == LStatus_INVALID_PARAM)) << i;
    }
    for (const auto& release : Releases())
        EXPECT_EQ(1, release.second) << std::hex << release.first;

    // The session's close against drops through another session.
    FakeInterface::Reset();
    made.clear();
    for (int i = 0; i < values; ++i)
        made.push_back(Create(first));
    std::promise<void> again;
    std::shared_future<void> goAgain = again.get_future().share();
    std::thread closing(
        [&]
        {
            goAgain.wait();
            EXPECT_EQ(LStatus_OK, LIoClose(first));
        });
    std::thread dropping(
        [&]
        {
            goAgain.wait();
            // Newest first, as the close walks.
            for (auto value = made.rbegin(); value != made.rend(); ++value)
                Run(second, Request(517, {U64(*value)}));
        });
    again.set_value();
    closing.join();
    dropping.join();
    for (const auto& release : Releases())
        EXPECT_EQ(1, release.second) << std::hex << release.first;
    EXPECT_EQ(0u, IocLiveObjects::GetCount());
    EXPECT_EQ(LStatus_OK, LIoClose(second));
}
TEST_F(IocSessionThreadsTest, CloseReleasesOnlyOnceTheRunningRequestsLeft)
{
    // A request of the session waits on one of its handles (held inside the
    // wait) when LIoClose comes on another thread: the close answers at once
    // and refuses later requests, but releases nothing while the request is
    // inside the call; the request's leave releases the handle, once.
    struct SRow
    {
        const char* m_szName;
        uint32_t m_uiGetHandle;
        uint32_t m_uiWait;
        const char* m_szWait;
        const char* m_szRelease;
    };
    const SRow rows[] = {
        {"video input", 1025, 1048, "LVideoIn_WaitForEvent", "LVideoIn_ReleaseHandle"},
        {"video output", 770, 828, "LVideoOut_WaitForEvent", "LVideoOut_ReleaseHandle"},
        {"audio input", 2049, 2073, "LAudioIn_WaitForEvent", "LAudioIn_ReleaseHandle"},
        {"audio output", 2305, 2325, "LAudioOut_WaitForEvent", "LAudioOut_ReleaseHandle"},
    };
    for (const SRow& row : rows)
    {
        SCOPED_TRACE(row.m_szName);
        FakeInterface::Reset();
        IocLSession* session = nullptr;
        ASSERT_EQ(LStatus_OK, LIoOpen(Device(), &session));
        const CBytes made = Run(session, Request(row.m_uiGetHandle, {Ptr(Device()), U32(0), U32(LAccessMode_READONLY)}));
        ASSERT_EQ(LStatus_OK, Status(made));
        const uint64_t handle = Handle(Items(made)[0]);
        ASSERT_NE(0u, handle);

        std::promise<void> inside;
        std::promise<void> leave;
        std::shared_future<void> mayLeave = leave.get_future().share();
        FakeInterface::DuringNextCall(row.m_szWait,
                                      [&]
                                      {
                                          inside.set_value();
                                          mayLeave.wait();
                                      });
        CBytes waited;
        std::thread request([&] { waited = Run(session, Request(row.m_uiWait, {U64(handle), U32(2000)})); });
        inside.get_future().wait();
        std::vector<FakeInterface::SCall> releasedWhileInside;
        std::thread closing(
            [&]
            {
                EXPECT_EQ(LStatus_OK, LIoClose(session));
                releasedWhileInside = FakeInterface::Calls(row.m_szRelease);
            });
        closing.join();
        EXPECT_TRUE(releasedWhileInside.empty());
        // Closed: a new request of the session is refused without a call.
        EXPECT_EQ(LStatus_INVALID_PARAM, Status(Run(session, Request(row.m_uiWait, {U64(handle), U32(0)}))));
        EXPECT_EQ(1u, FakeInterface::Calls(row.m_szWait).size());
        leave.set_value();
        request.join();
        EXPECT_EQ(LStatus_OK, Status(waited));
        const auto released = FakeInterface::Calls(row.m_szRelease);
        ASSERT_EQ(1u, released.size());
        EXPECT_EQ(handle, released[0].m_auiArgs[0]);
        EXPECT_EQ(0u, IocLiveObjects::GetCount());
    }
}
} // namespace
