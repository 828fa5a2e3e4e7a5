// Buffers over a host memory interface, with the fake host.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "MFCTypesTestSupport.h"
#include "SimHostInterfaces.h"
#include "XBufferMgr_XMmInt.h"

namespace XBufferMgr_XMmIntTests
{
using Calls = std::vector<std::string>;

// Gives each test a fresh fake host and a manager working over it. The host records its calls by
// name and has switches that make single operations fail.
class XBufferMgr_XMmIntTest : public ::testing::Test
{
protected:
    XBufferMgr_XMmIntTest() : m_oMgr(m_oHost.GetInterface(), m_oHost.GetUserData()) {}

    // Must stay declared before the manager, whose constructor takes the host's interface and user
    // data; this order also destroys the manager first.
    SimHostMemory m_oHost;
    XBufferMgr_XMmInt m_oMgr;
};

// The manager has to check the callback and the host's user data before it calls out. The empty
// call log at the end shows that the null results were not refusals by the host.
TEST_F(XBufferMgr_XMmIntTest, CreationWithoutItsCallbackCallsNothing)
{
    // Works on a copy of the interface, so the fixture's own manager keeps its callbacks.
    tagXMmInt host = m_oHost.GetInterface();
    host.pfnAllocLinear = nullptr;
    host.pfnAllocVideo = nullptr;
    host.pfnAllocKernel = nullptr;
    XBufferMgr_XMmInt mgr(host, m_oHost.GetUserData());
    unsigned char* cpu = nullptr;
    EXPECT_EQ(nullptr, mgr.CreateAsLinear(64, nullptr));
    EXPECT_EQ(nullptr, mgr.CreateAsVideo(64, 64, static_cast<tagLPixelFormat>(54), nullptr));
    EXPECT_EQ(nullptr, mgr.CreateAsKernel(64, &cpu, nullptr, nullptr));
    // Here the callbacks are present and the user data is null, which must be refused as well.
    XBufferMgr_XMmInt noUser(m_oHost.GetInterface(), nullptr);
    EXPECT_EQ(nullptr, noUser.CreateAsLinear(64, nullptr));
    EXPECT_TRUE(m_oHost.m_astrCalls.empty());
}

// Follows one linear buffer from creation to release and checks the access state on the way: one
// access at a time, no destruction during an access, and no end without a begin.
TEST_F(XBufferMgr_XMmIntTest, LinearBufferRoundTrip)
{
    int user = 0;
    XBuffer* buffer = m_oMgr.CreateAsLinear(0x300, &user);
    ASSERT_NE(nullptr, buffer);
    EXPECT_EQ(XBuffer::eLinear, buffer->m_eType);
    EXPECT_EQ(0x300u, buffer->m_uiWidth);
    EXPECT_EQ(1u, buffer->m_uiHeight);
    EXPECT_EQ(static_cast<tagLPixelFormat>(5), buffer->m_eFormat);
    EXPECT_EQ(7, buffer->m_iLocation);
    EXPECT_EQ(7, buffer->m_aoPlanes[0].m_iLocation);
    EXPECT_EQ(&user, buffer->m_pvUserData);
    EXPECT_EQ(0xAB01u, buffer->m_uiId);
    // A linear buffer is a single row, so its pitch equals its width of 0x300.
    EXPECT_EQ(0x300u, buffer->m_aoPlanes[0].m_uiPitch);
    EXPECT_EQ(1, m_oMgr.GetBufferCount());

    // Starts at 9 so that the 0 expected afterwards must have been written by the lookup.
    uint32_t plane = 9;
    EXPECT_EQ(buffer, m_oMgr.RetrieveBuffer(SimHostMemory::sc_uiDeviceBase, plane));
    EXPECT_EQ(0u, plane);

    unsigned char* cpu[1] = {};
    ASSERT_EQ(LStatus_OK, m_oMgr.BeginAccess(buffer, 1, cpu));
    EXPECT_EQ(m_oHost.GetArena(), cpu[0]);
    EXPECT_EQ(LStatus_FAIL, m_oMgr.BeginAccess(buffer, 1, cpu)); // second access
    EXPECT_EQ(LStatus_FAIL, m_oMgr.Destroy(buffer));             // still accessed
    EXPECT_EQ(1, m_oHost.GetLiveAllocations());
    EXPECT_EQ(LStatus_OK, m_oMgr.EndAccess(buffer));
    EXPECT_EQ(LStatus_FAIL, m_oMgr.EndAccess(buffer)); // not accessed
    uint32_t offsets[1];
    uint32_t sizes[1];
    // The buffer is not being accessed at this point, so the status comes from this overload
    // itself and not from the access state.
    EXPECT_EQ(LStatus_UNSUPPORTED, m_oMgr.BeginAccess(buffer, 1, offsets, sizes));
    EXPECT_EQ(LStatus_OK, m_oMgr.Destroy(buffer));
    EXPECT_EQ(0, m_oHost.GetLiveAllocations());
    EXPECT_EQ(0, m_oMgr.GetBufferCount());
    // The log holds one Map, one Unmap and one Free although each operation was tried more often:
    // the refused attempts were stopped in the manager and did not reach the host.
    EXPECT_EQ((Calls{"AllocLinear", "Map", "Unmap", "Free"}), m_oHost.m_astrCalls);
}

// A buffer the manager cannot list (its list found no memory to grow) would
// never be found or freed: the host allocation goes back and nothing is
// handed out.
TEST_F(XBufferMgr_XMmIntTest, ABufferThatCannotBeListedIsGivenBack)
{
    // Makes allocations fail from the first one on, which hits the growth of the manager's list
    // after the host has already allocated. FailFrom(0) lifts the failure again below, and the
    // manager must then work normally.
    CCountingAllocator allocator;
    allocator.FailFrom(1);
    EXPECT_EQ(nullptr, m_oMgr.CreateAsLinear(0x300, nullptr));
    EXPECT_EQ(0, m_oMgr.GetBufferCount());
    EXPECT_EQ(0, m_oHost.GetLiveAllocations());
    EXPECT_EQ((Calls{"AllocLinear", "Free"}), m_oHost.m_astrCalls);
    allocator.FailFrom(0);
    XBuffer* buffer = m_oMgr.CreateAsLinear(0x300, nullptr);
    ASSERT_NE(nullptr, buffer);
    EXPECT_EQ(1, m_oMgr.GetBufferCount());
    EXPECT_EQ(LStatus_OK, m_oMgr.Destroy(buffer));
}

// Plane layout and addresses come from the host's record, not from the requested width. A row of
// 100 pixels at 4 bytes needs 400 bytes, the host gives 512, and the pitch in pixels becomes 512 /
// 4 = 128. The second plane starts after 20 such rows, 10240 bytes on.
TEST_F(XBufferMgr_XMmIntTest, VideoBufferTakesTheRecordsPlanes)
{
    const tagLPixelFormat format = static_cast<tagLPixelFormat>(0x10003636);
    XBuffer* buffer = m_oMgr.CreateAsVideo(100, 20, format, nullptr);
    ASSERT_NE(nullptr, buffer);
    EXPECT_EQ(XBuffer::eVideo, buffer->m_eType);
    ASSERT_EQ(2u, buffer->m_uiPlaneCount);
    EXPECT_EQ(128u, buffer->m_aoPlanes[0].m_uiPitch); // 512 bytes of code 54
    EXPECT_EQ(SimHostMemory::sc_uiDeviceBase + 512 * 20, buffer->m_aoPlanes[1].m_uiAddress);
    uint32_t plane = 0;
    // The start address of the second plane must lead back to the same buffer, with the plane
    // index telling which plane was hit.
    EXPECT_EQ(buffer, m_oMgr.RetrieveBuffer(SimHostMemory::sc_uiDeviceBase + 512 * 20, plane));
    EXPECT_EQ(1u, plane);
    EXPECT_EQ(LStatus_OK, m_oMgr.Destroy(buffer));
}

// The host claims 200 planes, but the buffer keeps 3. Taking the claim as it stands would run past
// the plane array.
TEST_F(XBufferMgr_XMmIntTest, HostPlaneCountIsBoundedByTheRecord)
{
    m_oHost.m_iForcedPlaneCount = 200;
    XBuffer* buffer = m_oMgr.CreateAsVideo(64, 8, static_cast<tagLPixelFormat>(54), nullptr);
    ASSERT_NE(nullptr, buffer);
    EXPECT_EQ(3u, buffer->m_uiPlaneCount);
    EXPECT_EQ(LStatus_OK, m_oMgr.Destroy(buffer));
}

// A kernel buffer delivers its CPU pointer and device address at creation, without a BeginAccess.
TEST_F(XBufferMgr_XMmIntTest, KernelBufferReturnsBothAddresses)
{
    unsigned char* cpu = nullptr;
    uint64_t address = 0;
    XBuffer* buffer = m_oMgr.CreateAsKernel(0x1000, &cpu, nullptr, &address);
    ASSERT_NE(nullptr, buffer);
    EXPECT_EQ(XBuffer::eKernel, buffer->m_eType);
    EXPECT_EQ(m_oHost.GetArena(), cpu);
    EXPECT_EQ(SimHostMemory::sc_uiDeviceBase, address);
    EXPECT_EQ(LStatus_OK, m_oMgr.Destroy(buffer));
}

// Switches on one host failure at a time and switches it off before the next, so each status has
// one cause. After a failed operation the buffer must stay in its former state, which the
// successful retries prove.
TEST_F(XBufferMgr_XMmIntTest, HostRefusalsAndMissingHandles)
{
    m_oHost.m_iAllocResult = 0;
    EXPECT_EQ(nullptr, m_oMgr.CreateAsLinear(64, nullptr));
    m_oHost.m_iAllocResult = 1;
    // The host reports success but supplies no handle; the manager must treat this as a failed
    // creation and list nothing.
    m_oHost.m_bNoHandle = true;
    EXPECT_EQ(nullptr, m_oMgr.CreateAsLinear(64, nullptr)); // the record is freed (leak check)
    EXPECT_EQ(0, m_oMgr.GetBufferCount());
    m_oHost.m_bNoHandle = false;

    XBuffer* buffer = m_oMgr.CreateAsLinear(64, nullptr);
    ASSERT_NE(nullptr, buffer);
    unsigned char* cpu[1] = {};
    m_oHost.m_iMapResult = 0;
    EXPECT_EQ(LStatus_FAIL, m_oMgr.BeginAccess(buffer, 1, cpu));
    m_oHost.m_iMapResult = 1;
    // A linear buffer has one plane, so asking for two pointers is a parameter error, as is a null
    // pointer array.
    EXPECT_EQ(LStatus_INVALID_PARAM, m_oMgr.BeginAccess(buffer, 2, cpu));
    EXPECT_EQ(LStatus_INVALID_PARAM, m_oMgr.BeginAccess(buffer, 1, nullptr));
    ASSERT_EQ(LStatus_OK, m_oMgr.BeginAccess(buffer, 1, cpu));
    m_oHost.m_iUnmapResult = 0;
    // After a failed unmap the access is still open. Were it closed, the second EndAccess would
    // fail as it does for a buffer that is not accessed.
    EXPECT_EQ(LStatus_FAIL, m_oMgr.EndAccess(buffer));
    m_oHost.m_iUnmapResult = 1;
    EXPECT_EQ(LStatus_OK, m_oMgr.EndAccess(buffer));
    m_oHost.m_iFreeResult = 0;
    EXPECT_EQ(LStatus_FAIL, m_oMgr.Destroy(buffer));
    // A failed free keeps the buffer listed, so the caller can try Destroy again.
    EXPECT_EQ(1, m_oMgr.GetBufferCount());
    m_oHost.m_iFreeResult = 1;
    EXPECT_EQ(LStatus_INVALID_PARAM, m_oMgr.Destroy(nullptr));
    EXPECT_EQ(LStatus_OK, m_oMgr.Destroy(buffer));
}

// Converts a host record directly, without a manager. The result belongs to the caller, is not
// tied to a manager (its manager data is null) and is therefore deleted here instead of going
// through Destroy.
TEST_F(XBufferMgr_XMmIntTest, BufferFromAForeignRecord)
{
    tagXMmAlloc alloc = {};
    alloc.uiId = 77;
    alloc.iLocation = 3;
    alloc.ePixelFormat = static_cast<tagLPixelFormat>(54);
    alloc.bIsLinear = 0;
    alloc.uiPlaneCount = 1;
    alloc.aoPlanes[0] = tagXMmAllocPlane{640, 480, 0x5000, 0, 2560, static_cast<tagLPixelFormat>(54), 0};
    std::unique_ptr<XBuffer> buffer(XBufferMgr_XMmInt::CreateFromXMmAlloc(alloc));
    EXPECT_EQ(XBuffer::eVideo, buffer->m_eType);
    EXPECT_EQ(640u, buffer->m_uiWidth);
    EXPECT_EQ(480u, buffer->m_uiHeight);
    // The record's pitch is in bytes and the buffer's in pixels: 2560 / 4 = 640.
    EXPECT_EQ(640u, buffer->m_aoPlanes[0].m_uiPitch);
    EXPECT_EQ(77u, buffer->m_uiId);
    EXPECT_EQ(nullptr, buffer->m_pvManagerData);
    // The linear flag alone decides the type; the rest of the record is unchanged.
    alloc.bIsLinear = 1;
    std::unique_ptr<XBuffer> linear(XBufferMgr_XMmInt::CreateFromXMmAlloc(alloc));
    EXPECT_EQ(XBuffer::eLinear, linear->m_eType);
}

} // namespace XBufferMgr_XMmIntTests
