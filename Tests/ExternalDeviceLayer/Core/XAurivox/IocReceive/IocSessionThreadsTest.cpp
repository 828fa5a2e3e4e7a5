// One session edited by two threads while a third closes other handles
// through another session: every edit holds the session's mutex, so the
// entries left are exactly those recorded and not forgotten, whatever the
// interleaving (nothing here waits on time).
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <thread>

#include "IocFakeFixture.h"
#include "IocLSession.h"

namespace
{
struct IocSessionThreadsTest : IocFakeFixture
{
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
            session->RecordHandle(handle, IocLSession::eBuffer);
            session->RecordHandle(handle, IocLSession::eXBuffer); // a duplicate: ignored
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
}
} // namespace
