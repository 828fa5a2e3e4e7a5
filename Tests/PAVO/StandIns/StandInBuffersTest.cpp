// Stand-in buffer objects over the fake PCIe address map: objects over page
// descriptors, linear board buffers with processor and bus addresses, and the
// misuse reports of a second destroy and of a destroy under access.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "AurivoxStandIn.h"
#include "XBuffer.h"

namespace
{
// Makes buffer objects and checks their layout and memory against the fake bus address map. An
// object over page descriptors uses memory that the test itself puts on the bus with
// AurivoxStandIn_MapBus, while linear and video board buffers bring their own memory and bus
// range, which vanish when they are destroyed. Processor and bus addresses are given between a
// begin and an end call, and AurivoxStandIn_ResolveBus turns a bus address back into a pointer so
// that both sides can be compared. TearDown requires that each test has destroyed what it made.
class StandInBuffersTest : public ::testing::Test
{
protected:
    void TearDown() override { EXPECT_EQ(0u, AurivoxStandIn_BufferCount()); }
    int m_iDeviceDummy = 0;
    // The address of a plain int serves as the device; no board is loaded for these tests.
    LDEVICE_OBJECT* m_pDevice = reinterpret_cast<LDEVICE_OBJECT*>(&m_iDeviceDummy);
};

TEST_F(StandInBuffersTest, VideoObjectOverPagesWritesAtThePageOffsets)
{
    // Three client pages, mapped out of order on the bus.
    std::vector<uint8_t> memory(3 * 4096, 0);
    // Page numbers, shifted left by 12 to give the address: 0x12345 becomes 0x12345000.
    const uint64_t pages[] = {0x12345, 0x00777, 0x0ABCD};
    std::vector<tagLBuffer_MemoryDescriptor> descriptors;
    for (int i = 0; i < 3; ++i)
    {
        AurivoxStandIn_MapBus(pages[i] << 12, &memory[i * 4096], 4096);
        descriptors.push_back({pages[i] << 12, 4096, 0});
    }
    const uint32_t pitch = 1024; // pixels; 2 bytes each
    // 1024 pixels of 2 bytes over 6 rows are 12288 bytes, exactly the three pages. The leading 6
    // selects the kind of description.
    tagLBuffer_MemoryDescriptorVideo desc{6, static_cast<tagLPixelFormat>(0x02000025), pitch, 6, 3, 0,
                                          reinterpret_cast<uint64_t>(descriptors.data())};
    LBUFFER_OBJECT* b = nullptr;
    ASSERT_EQ(0, LBuffer_Create(m_pDevice, reinterpret_cast<LBuffer_Type*>(&desc), &b));
    tagLBuffer_PlaneInfo info{};
    ASSERT_EQ(0, LBuffer_GetPlaneInfo(b, &info));
    EXPECT_EQ(1u, info.uiPlaneCount);
    EXPECT_EQ(pitch, info.auiPitch[0]);
    EXPECT_EQ(2 * pitch, info.auiPitchInBytes[0]);
    EXPECT_EQ(6u, info.auiHeight[0]);

    uint8_t* view = nullptr;
    // The view is one unbroken range although the pages behind it are scattered.
    ASSERT_EQ(0, LBuffer_BeginAccess(b, 0, 1, &view));
    for (uint32_t i = 0; i < 3 * 4096; ++i)
    {
        // The page number in the value shows up swapped pages, and i % 7 shows up shifts within
        // one. Offset 2 * 4096 + 100 gives 2 + 1 + 4 = 7.
        view[i] = static_cast<uint8_t>(i / 4096 + 1 + i % 7);
    }
    // The pages are checked only after the access has ended.
    ASSERT_EQ(0, LBuffer_EndAccess(b));
    // Offsets 4095 and 4096 are neighbours in the object but lie on unrelated bus pages.
    const struct
    {
        uint32_t uiObjectOffset;
        uint64_t ui64Bus;
    } rows[] = {{0, pages[0] << 12}, {4095, (pages[0] << 12) + 4095}, {4096, pages[1] << 12},
                {2 * 4096 + 100, (pages[2] << 12) + 100}};
    for (const auto& r : rows)
    {
        SCOPED_TRACE(r.uiObjectOffset);
        const uint8_t* mem = AurivoxStandIn_ResolveBus(r.ui64Bus);
        ASSERT_NE(nullptr, mem);
        EXPECT_EQ(static_cast<uint8_t>(r.uiObjectOffset / 4096 + 1 + r.uiObjectOffset % 7), *mem);
    }
    uint64_t bus = 0;
    // Gives the address of the first page only; the others do not follow it on the bus.
    ASSERT_EQ(0, LBuffer_BeginBusAccess(b, 0, 1, &bus));
    EXPECT_EQ(pages[0] << 12, bus);
    EXPECT_EQ(0, LBuffer_EndBusAccess(b));
    EXPECT_EQ(0, LBuffer_Destroy(b));
    // The map points into the local vector, so the pages must leave it before that memory is
    // freed.
    for (uint64_t p : pages)
    {
        AurivoxStandIn_UnmapBus(p << 12);
    }
}

TEST_F(StandInBuffersTest, LinearBufferProcessorAndBusAddressesResolveToTheSameMemory)
{
    LBUFFER_OBJECT* b = nullptr;
    ASSERT_EQ(0, LBuffer_CreateLinear(m_pDevice, 0x400000, &b));
    uint8_t* cpu = nullptr;
    uint64_t bus = 0;
    // Processor and bus access may be open on one buffer at the same time.
    ASSERT_EQ(0, LBuffer_BeginAccess(b, 0, 1, &cpu));
    ASSERT_EQ(0, LBuffer_BeginBusAccess(b, 0, 1, &bus));
    ASSERT_NE(nullptr, cpu);
    EXPECT_EQ(cpu, AurivoxStandIn_ResolveBus(bus));
    // 0x3FFFFF is the last byte of the 4 MiB; one further belongs to nothing.
    EXPECT_EQ(cpu + 0x3FFFFF, AurivoxStandIn_ResolveBus(bus + 0x3FFFFF));
    EXPECT_EQ(nullptr, AurivoxStandIn_ResolveBus(bus + 0x400000));
    EXPECT_EQ(0, LBuffer_EndBusAccess(b));
    EXPECT_EQ(0, LBuffer_EndAccess(b));
    EXPECT_EQ(0, LBuffer_Destroy(b));
    EXPECT_EQ(nullptr, AurivoxStandIn_ResolveBus(bus));
}

TEST_F(StandInBuffersTest, ReferencesAndMisuseAreReported)
{
    AurivoxStandIn_SetAbortOnMisuse(false);
    AurivoxStandIn_ClearMisuse();
    LBUFFER_OBJECT* b = nullptr;
    ASSERT_EQ(0, LBuffer_CreateLinear(m_pDevice, 4096, &b));
    EXPECT_EQ(0, LBuffer_AddRef(b));
    // Creation counts as the first reference, so the UnRef below brings the count to 1 and the
    // buffer stays alive.
    EXPECT_EQ(2u, LBuffer_GetRefCount(b));
    EXPECT_EQ(0, LBuffer_UnRef(b));
    EXPECT_EQ(1u, AurivoxStandIn_BufferCount());
    EXPECT_EQ(0, LBuffer_Destroy(b));
    EXPECT_NE(0, LBuffer_Destroy(b)); // a second destroy
    EXPECT_EQ(1u, AurivoxStandIn_MisuseCount());

    ASSERT_EQ(0, LBuffer_CreateLinear(m_pDevice, 4096, &b));
    uint8_t* cpu = nullptr;
    ASSERT_EQ(0, LBuffer_BeginAccess(b, 0, 1, &cpu));
    // The destroy is reported but still carried out: it returns 0, and TearDown finds no buffer
    // left.
    EXPECT_EQ(0, LBuffer_Destroy(b)); // still under access
    // The total of both reports, since the count was not cleared in between.
    EXPECT_EQ(2u, AurivoxStandIn_MisuseCount());
    // Kinds this stand-in does not make.
    uint32_t other[4] = {3, 0, 0, 0};
    EXPECT_NE(0, LBuffer_Create(m_pDevice, reinterpret_cast<LBuffer_Type*>(other), &b));
    AurivoxStandIn_ClearMisuse();
    AurivoxStandIn_SetAbortOnMisuse(true);
}
} // namespace

namespace
{
TEST_F(StandInBuffersTest, VideoBoardBufferHasItsPlanesOnTheBus)
{
    // Two planes, the second of half width and height.
    const auto format = static_cast<tagLPixelFormat>(0x11002D09);
    LBUFFER_OBJECT* b = nullptr;
    ASSERT_EQ(0, LBuffer_CreateVideo(m_pDevice, format, 64, 32, &b));
    tagLBuffer_PlaneInfo info{};
    ASSERT_EQ(0, LBuffer_GetPlaneInfo(b, &info));
    ASSERT_EQ(2u, info.uiPlaneCount);
    // The plane codes are the low two bytes of the format, 0x09 for plane 0 and 0x2D for plane 1.
    const struct
    {
        uint32_t m_uiPlane;
        uint32_t m_uiCode;
        uint32_t m_uiWidth;
        uint32_t m_uiHeight;
    } rows[] = {{0, 0x09, 64, 32}, {1, 0x2D, 32, 16}};
    for (const auto& r : rows)
    {
        SCOPED_TRACE(r.m_uiPlane);
        const auto code = static_cast<tagLPixelFormat>(r.m_uiCode);
        EXPECT_EQ(code, info.aePixelFormat[r.m_uiPlane]);
        EXPECT_EQ(r.m_uiWidth, info.auiWidth[r.m_uiPlane]);
        EXPECT_EQ(r.m_uiHeight, info.auiHeight[r.m_uiPlane]);
        // Board buffers have no padding: the pitch of a plane equals its width.
        EXPECT_EQ(r.m_uiWidth, info.auiPitch[r.m_uiPlane]);
        EXPECT_EQ(XPlane::ComputeSizeInByte(code, r.m_uiWidth), info.auiPitchInBytes[r.m_uiPlane]);
    }
    uint8_t* cpu[3] = {};
    uint64_t bus[3] = {};
    // The count may not exceed the two planes there are. cpu has three entries, so the plane count
    // is all that is wrong.
    EXPECT_EQ(LStatus_INVALID_PARAM, LBuffer_BeginAccess(b, 0, 3, cpu));
    ASSERT_EQ(0, LBuffer_BeginAccess(b, 0, 2, cpu));
    ASSERT_EQ(0, LBuffer_BeginBusAccess(b, 0, 2, bus));
    for (uint32_t p = 0; p < 2; ++p)
    {
        SCOPED_TRACE(p);
        cpu[p][5] = static_cast<uint8_t>(0xA0 + p);
        EXPECT_EQ(cpu[p], AurivoxStandIn_ResolveBus(bus[p]));
    }
    // Plane 1 starts right after the 32 rows of plane 0, with no rounding up to a page.
    EXPECT_EQ(cpu[0] + info.auiPitchInBytes[0] * 32, cpu[1]);
    ASSERT_EQ(0, LBuffer_EndAccess(b));
    EXPECT_EQ(0, LBuffer_Destroy(b));
    EXPECT_EQ(nullptr, AurivoxStandIn_ResolveBus(bus[0]));
    EXPECT_EQ(LStatus_FAIL, LBuffer_CreateVideo(m_pDevice, format, 0, 32, &b));
}
} // namespace

namespace
{
TEST_F(StandInBuffersTest, VideoObjectOverDescriptorsStartsEachLaterPlaneOnAPage)
{
    // 0x11002D09 at 64 x 32: plane 0 of 2048 bytes, plane 1 (32 x 16, 2 bytes
    // a pixel) from the next page on, as a planar frame buffer describes it.
    const tagLBuffer_MemoryDescriptor planes[] = {{0x200000, 4096, 0}, {0x280000, 4096, 0}};
    tagLBuffer_MemoryDescriptorVideo desc{6, static_cast<tagLPixelFormat>(0x11002D09), 64, 32, 2, 0,
                                          reinterpret_cast<uint64_t>(planes)};
    // The counter runs on across tests, so only the difference from here is compared.
    const uint32_t creates = AurivoxStandIn_DescriptorBufferCreates();
    LBUFFER_OBJECT* b = nullptr;
    ASSERT_EQ(0, LBuffer_Create(m_pDevice, reinterpret_cast<LBuffer_Type*>(&desc), &b));
    tagLBuffer_PlaneInfo info{};
    ASSERT_EQ(0, LBuffer_GetPlaneInfo(b, &info));
    ASSERT_EQ(2u, info.uiPlaneCount);
    EXPECT_EQ(64u, info.auiPitchInBytes[0]);
    EXPECT_EQ(32u, info.auiWidth[1]);
    EXPECT_EQ(16u, info.auiHeight[1]);
    EXPECT_EQ(64u, info.auiPitchInBytes[1]);
    EXPECT_EQ(0, LBuffer_Destroy(b));

    // Counted, and failing on request; a description without a size fails.
    AurivoxStandIn_FailDescriptorBufferCreates(1);
    // The same description succeeded above, so this failure is the requested one.
    EXPECT_EQ(LStatus_FAIL, LBuffer_Create(m_pDevice, reinterpret_cast<LBuffer_Type*>(&desc), &b));
    desc.uiWidth = 0;
    EXPECT_EQ(LStatus_FAIL, LBuffer_Create(m_pDevice, reinterpret_cast<LBuffer_Type*>(&desc), &b));
    // Failed creates count as well: one good, one failed on request and one without a width.
    EXPECT_EQ(creates + 3, AurivoxStandIn_DescriptorBufferCreates());
}

TEST_F(StandInBuffersTest, BoardBuffersShareTheBoardsMemory)
{
    LBUFFER_OBJECT* big = nullptr;
    // Board memory is 256 MiB in all, so a single byte more cannot be had even when nothing is
    // taken.
    EXPECT_EQ(LStatus_FAIL, LBuffer_CreateLinear(m_pDevice, (256u << 20) + 1, &big));
    // 16 MiB taken: what is left is 240 MiB.
    ASSERT_EQ(0, LBuffer_CreateLinear(m_pDevice, 16u << 20, &big));
    LBUFFER_OBJECT* more = nullptr;
    EXPECT_EQ(LStatus_FAIL, LBuffer_CreateLinear(m_pDevice, (240u << 20) + 1, &more));
    // At 4 bytes a pixel, 8192 x 7680 is exactly 240 MiB, so row 7681 goes over what is left.
    // Video buffers draw on the same memory as linear ones.
    EXPECT_EQ(LStatus_FAIL, LBuffer_CreateVideo(m_pDevice, static_cast<tagLPixelFormat>(54), 8192, 7681, &more));
    EXPECT_EQ(0, LBuffer_Destroy(big));
    ASSERT_EQ(0, LBuffer_CreateLinear(m_pDevice, 16u << 20, &big));
    EXPECT_EQ(0, LBuffer_Destroy(big));
}
} // namespace
