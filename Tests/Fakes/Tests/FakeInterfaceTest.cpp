// The recording fake of the interface: calls recorded with the bytes their
// records hold, scripted statuses and outputs, distinct handles.
#include <gtest/gtest.h>

#include "FakeInterface.h"
#include "IocInterface.h"

namespace
{
TEST(FakeInterfaceTest, RecordsScriptsAndHandsOutHandles)
{
    FakeInterface::Reset();
    LBUFFER_OBJECT* first = nullptr;
    LBUFFER_OBJECT* second = nullptr;
    tagLBuffer_VideoAttributes video = {LBuffer_Type_VIDEO, tagLPixelFormat(5), 64, 32};
    EXPECT_EQ(LStatus_OK, LBuffer_Create(FakeInterface::Device(0), &video.eType, &first));
    EXPECT_EQ(LStatus_OK, LBuffer_Create(FakeInterface::Device(0), &video.eType, &second));
    EXPECT_NE(nullptr, first);
    EXPECT_NE(first, second);
    EXPECT_EQ(2u, FakeInterface::Handles().size());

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
    ASSERT_EQ(3u, creates.size());
    ASSERT_EQ(3u, creates[0].m_auiArgs.size());
    EXPECT_EQ(uint64_t(reinterpret_cast<uintptr_t>(FakeInterface::Device(0))), creates[0].m_auiArgs[0]);
    ASSERT_EQ(16u, creates[0].m_aaucBytes[1].size());
    EXPECT_EQ(0, std::memcmp(&video, creates[0].m_aaucBytes[1].data(), 16));
    EXPECT_EQ(5u, FakeInterface::Calls().size());

    EXPECT_EQ(2u, Aurivox_GetDeviceCount() + 1);
    EXPECT_EQ(nullptr, Aurivox_GetDevice(1));
    FakeInterface::SetDeviceCount(2);
    EXPECT_EQ(FakeInterface::Device(1), Aurivox_GetDevice(1));
    OsServices* os = nullptr;
    EXPECT_EQ(LStatus_OK, LDevice_GetOsServices(FakeInterface::Device(0), &os));
    EXPECT_EQ(&FakeInterface::Services(), os);
    FakeInterface::SetServicesStatus(LStatus_FAIL);
    EXPECT_EQ(LStatus_FAIL, LDevice_GetOsServices(FakeInterface::Device(0), &os));
}
} // namespace
