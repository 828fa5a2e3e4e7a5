// The recording fake of the interface: calls recorded with the bytes their
// records hold, scripted statuses and outputs, distinct handles.
#include <gtest/gtest.h>

#include "FakeInterface.h"
#include "IocInterface.h"

namespace
{
// The steps share one fake state, so the counts at the end include each earlier interface call,
// failed ones too.
TEST(FakeInterfaceTest, RecordsScriptsAndHandsOutHandles)
{
    FakeInterface::Reset();
    LBUFFER_OBJECT* first = nullptr;
    LBUFFER_OBJECT* second = nullptr;
    tagLBuffer_VideoAttributes video = {LBuffer_Type_VIDEO, tagLPixelFormat(5), 64, 32};
    // Passing &video.eType hands over the whole record: the fake finds VIDEO there and records 16
    // bytes, which the memcmp below relies on.
    EXPECT_EQ(LStatus_OK, LBuffer_Create(FakeInterface::Device(0), &video.eType, &first));
    EXPECT_EQ(LStatus_OK, LBuffer_Create(FakeInterface::Device(0), &video.eType, &second));
    EXPECT_NE(nullptr, first);
    EXPECT_NE(first, second);
    EXPECT_EQ(2u, FakeInterface::Handles().size());

    // Keys 1 and 2 are the positions of address and size, after the device at 0. Both are written
    // although the status is a failure.
    FakeInterface::Script("LBuffer_GetAperture", LStatus_FAIL,
                          {{1, FakeInterface::Bytes(uint64_t(0xE0000000))}, {2, FakeInterface::Bytes(uint32_t(64))}});
    uint64_t address = 0;
    uint32_t size = 0;
    EXPECT_EQ(LStatus_FAIL, LBuffer_GetAperture(FakeInterface::Device(0), &address, &size));
    EXPECT_EQ(0xE0000000u, address);
    EXPECT_EQ(64u, size);
    // The script was used once; a failed create hands out nothing.
    EXPECT_EQ(LStatus_OK, LBuffer_GetAperture(FakeInterface::Device(0), &address, &size));
    FakeInterface::Script("LBuffer_Create", LStatus_OUT_OF_MEMORY);
    LBUFFER_OBJECT* none = nullptr;
    EXPECT_EQ(LStatus_OUT_OF_MEMORY, LBuffer_Create(FakeInterface::Device(0), &video.eType, &none));
    EXPECT_EQ(nullptr, none);

    auto creates = FakeInterface::Calls("LBuffer_Create");
    // Two successful creates and the failed one: a call is recorded before its status is chosen.
    ASSERT_EQ(3u, creates.size());
    ASSERT_EQ(3u, creates[0].m_auiArgs.size());
    EXPECT_EQ(uint64_t(reinterpret_cast<uintptr_t>(FakeInterface::Device(0))), creates[0].m_auiArgs[0]);
    ASSERT_EQ(16u, creates[0].m_aaucBytes[1].size());
    EXPECT_EQ(0, std::memcmp(&video, creates[0].m_aaucBytes[1].data(), 16));
    // Three creates and two aperture calls; Device() is a helper of the fake and is not recorded.
    EXPECT_EQ(5u, FakeInterface::Calls().size());

    EXPECT_EQ(2u, Aurivox_GetDeviceCount() + 1);
    // Index 1 is out of range while the count is still 1.
    EXPECT_EQ(nullptr, Aurivox_GetDevice(1));
    FakeInterface::SetDeviceCount(2);
    EXPECT_EQ(FakeInterface::Device(1), Aurivox_GetDevice(1));
    OsServices* os = nullptr;
    EXPECT_EQ(LStatus_OK, LDevice_GetOsServices(FakeInterface::Device(0), &os));
    EXPECT_EQ(&FakeInterface::Services(), os);
    FakeInterface::SetServicesStatus(LStatus_FAIL);
    EXPECT_EQ(LStatus_FAIL, LDevice_GetOsServices(FakeInterface::Device(0), &os));
}

TEST(FakeInterfaceTest, ReusesTakenBackValuesAndRunsHooksInFlight)
{
    FakeInterface::Reset();
    // Must follow Reset, which switches the mode off, and precede the creates, because only values
    // handed out in this mode can come back.
    FakeInterface::SetReuseAddresses(true);
    tagLBuffer_LinearAttributes linear = {LBuffer_Type_LINEAR, 64};
    LBUFFER_OBJECT* a = nullptr;
    LBUFFER_OBJECT* b = nullptr;
    LBUFFER_OBJECT* c = nullptr;
    ASSERT_EQ(LStatus_OK, LBuffer_Create(FakeInterface::Device(0), &linear.eType, &a));
    ASSERT_EQ(LStatus_OK, LBuffer_Create(FakeInterface::Device(0), &linear.eType, &b));
    // A failed release keeps the value; a value never handed out is no free value.
    FakeInterface::Script("LBuffer_UnRef", LStatus_FAIL);
    EXPECT_EQ(LStatus_FAIL, LBuffer_UnRef(a));
    FakeInterface::Free(0x1234);
    // Nothing is free at this point, so c is a new value, 0x7F0000000300.
    ASSERT_EQ(LStatus_OK, LBuffer_Create(FakeInterface::Device(0), &linear.eType, &c));
    EXPECT_NE(a, c);
    EXPECT_NE(b, c);
    // The latest value taken back comes first; a second release frees nothing more.
    EXPECT_EQ(LStatus_OK, LXBuffer_Destroy(nullptr, a));
    // The destroy just above freed a, so the free list becomes a, b; the repeated call finds b no
    // longer outstanding.
    FakeInterface::Free(uint64_t(reinterpret_cast<uintptr_t>(b)));
    FakeInterface::Free(uint64_t(reinterpret_cast<uintptr_t>(b)));
    LBUFFER_OBJECT* again[3] = {};
    for (LBUFFER_OBJECT*& v : again)
        ASSERT_EQ(LStatus_OK, LBuffer_Create(FakeInterface::Device(0), &linear.eType, &v));
    // Values are taken from the back, b and then a; with the list empty the third is new,
    // 0x7F0000000600, since five handles came before it.
    EXPECT_EQ(b, again[0]);
    EXPECT_EQ(a, again[1]);
    EXPECT_NE(a, again[2]);
    EXPECT_NE(b, again[2]);
    EXPECT_NE(c, again[2]);

    // A hook runs once, between the call's record and its answer.
    std::vector<size_t> seen;
    FakeInterface::DuringNextCall("LBuffer_EndAccess",
                                  [&]
                                  {
                                      // The call in flight is already recorded, hence 1. This line
                                      // and the next would deadlock if the hook ran under the
                                      // fake's lock.
                                      seen.push_back(FakeInterface::Calls("LBuffer_EndAccess").size());
                                      LBuffer_Destroy(c);
                                  });
    EXPECT_EQ(LStatus_OK, LBuffer_EndAccess(c));
    EXPECT_EQ(LStatus_OK, LBuffer_EndAccess(c));
    EXPECT_EQ(std::vector<size_t>{1}, seen);
    auto calls = FakeInterface::Calls();
    ASSERT_GE(calls.size(), 3u);
    // The last three calls are EndAccess, the Destroy made inside its hook, and the second
    // EndAccess, which found no hook left.
    EXPECT_EQ("LBuffer_EndAccess", calls[calls.size() - 3].m_oName);
    EXPECT_EQ("LBuffer_Destroy", calls[calls.size() - 2].m_oName);
    // Reset ends reuse mode: a value taken back stays unused.
    FakeInterface::Reset();
    LBUFFER_OBJECT* fresh = nullptr;
    LBUFFER_OBJECT* next = nullptr;
    ASSERT_EQ(LStatus_OK, LBuffer_Create(FakeInterface::Device(0), &linear.eType, &fresh));
    // Succeeds, but with reuse off the value does not become free, so fresh is 0x7F0000000100 and
    // next is 0x7F0000000200.
    EXPECT_EQ(LStatus_OK, LBuffer_UnRef(fresh));
    ASSERT_EQ(LStatus_OK, LBuffer_Create(FakeInterface::Device(0), &linear.eType, &next));
    EXPECT_NE(fresh, next);
}
} // namespace
