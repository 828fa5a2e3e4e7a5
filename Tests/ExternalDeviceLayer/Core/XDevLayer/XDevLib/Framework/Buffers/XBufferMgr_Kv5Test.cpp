// Slots, surface descriptors and CPU windows of the Kv5 buffer manager over the
// simulated board memory.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <set>
#include <thread>
#include <vector>

#include "OsServices.h"
#include "SimBoardMemory.h"
#include "SimHwAccess.h"
#include "SimRegFile.h"
#include "XBufferMgr_Kv5.h"

namespace XBufferMgr_Kv5Tests
{
// Turns a raw code into the format type, which lets the tests pass packed multi-plane codes and
// unknown ones without a named constant.
tagLPixelFormat F(uint32_t code)
{
    return static_cast<tagLPixelFormat>(code);
}

// Register that the manager consults before it programs the chip. In these tests 0xC0000000 makes
// it count as initialised and 0x40000000 does not, so the top bit decides.
constexpr uint32_t sc_uiSysEco = 0x26FC;
// The 16 linear slots of 0x20000 bytes start here and take 0x200000 bytes, so they end exactly at
// 0x40000000, the end of the simulated board memory.
constexpr uint32_t sc_uiLinearBase = 0x3FE00000;

// Holds the simulated registers and board, and a manager working on them. The member order
// matters: m_poMgr comes last and so is destroyed first, while the registers and the board that
// its destructor still uses exist. Swapping the members would make it write to dead objects.
class XBufferMgr_Kv5Test : public ::testing::Test
{
protected:
    explicit XBufferMgr_Kv5Test(uint32_t apertureSize = 0x8000000, int onPrimaryBus = 1)
        : m_oBoard(0x40000000, apertureSize), m_oHw(&m_oRegs, &m_oBoard)
    {
        m_oBoard.Attach(m_oRegs, onPrimaryBus ? 0 : 1);
        // Marks the chip as initialised, since mappings are refused otherwise. Poke does not show
        // up in the write log, so the tests can count the manager's own writes.
        m_oRegs.Poke(sc_uiSysEco, 0xC0000000u);
        m_poMgr.reset(new XBufferMgr_Kv5(m_oHw, m_oOs, onPrimaryBus));
    }

    XBuffer* Video(uint32_t width, uint32_t height, uint32_t format)
    {
        return m_poMgr->CreateAsVideo(width, height, F(format), nullptr);
    }

    SimRegFile m_oRegs;
    SimBoardMemory m_oBoard;
    SimHwAccess m_oHw;
    OsServices m_oOs{nullptr};
    std::unique_ptr<XBufferMgr_Kv5> m_poMgr;
};

// An aperture of 64 MB holds the first window, at 32 to 64 MB, but not the second one, which would
// start at 64 MB.
class XBufferMgr_Kv5SmallApertureTest : public XBufferMgr_Kv5Test
{
protected:
    XBufferMgr_Kv5SmallApertureTest() : XBufferMgr_Kv5Test(0x4000000) {}
};

class XBufferMgr_Kv5HostBlock1Test : public XBufferMgr_Kv5Test
{
protected:
    XBufferMgr_Kv5HostBlock1Test() : XBufferMgr_Kv5Test(0x8000000, 0) {}
};

TEST_F(XBufferMgr_Kv5Test, SlotsCoverTheBoardLayout)
{
    // 30 video slots of 32 MB followed by 16 linear slots of 128 KB. The first video slot starts
    // at 32 MB, the last at 0x3C000000, and the video area ends at 0x3E000000, below the linear
    // slots.
    ASSERT_EQ(46u, m_poMgr->GetSlotCount());
    for (uint32_t i = 0; i < 30; ++i)
    {
        XBufferMgr_Simple::XBufferInfo slot = m_poMgr->GetSlotInfo(i);
        EXPECT_EQ(0, slot.m_iKind);
        EXPECT_EQ(0x2000000u + i * 0x2000000u, slot.m_uiDeviceAddress);
    }
    for (uint32_t j = 0; j < 16; ++j)
    {
        XBufferMgr_Simple::XBufferInfo slot = m_poMgr->GetSlotInfo(30 + j);
        EXPECT_EQ(1, slot.m_iKind);
        EXPECT_EQ(30 + static_cast<int>(j), slot.m_iSlotNumber);
        EXPECT_EQ(sc_uiLinearBase + j * 0x20000u, slot.m_uiDeviceAddress);
    }
    // Creating the manager maps the aperture once; later tests count further mappings from this
    // one.
    EXPECT_EQ(1, m_oBoard.GetMapCount());
}

TEST_F(XBufferMgr_Kv5Test, VideoSlotsAreExhaustedAfterThirty)
{
    std::vector<XBuffer*> buffers;
    for (int i = 0; i < 30; ++i)
    {
        buffers.push_back(Video(64, 64, 54));
        ASSERT_NE(nullptr, buffers.back());
        EXPECT_EQ(0x2000000u + i * 0x2000000u, buffers.back()->m_aoPlanes[0].m_uiAddress);
    }
    EXPECT_EQ(nullptr, Video(64, 64, 54));
    // Freeing a slot in the middle and creating again must return that very slot: 0x2000000 + 7 *
    // 0x2000000 = 0x10000000. The slot is found by being free, not by a counter that moves on.
    ASSERT_EQ(LStatus_OK, m_poMgr->Destroy(buffers[7]));
    XBuffer* again = Video(64, 64, 54);
    ASSERT_NE(nullptr, again);
    EXPECT_EQ(0x2000000u + 7 * 0x2000000u, again->m_aoPlanes[0].m_uiAddress);
    buffers[7] = again;
    for (XBuffer* buffer : buffers)
        EXPECT_EQ(LStatus_OK, m_poMgr->Destroy(buffer));
}

TEST_F(XBufferMgr_Kv5Test, VideoSizeIsTheRealLayoutInSixtyFourBits)
{
    // The limit is the slot size of 32 MB = 33,554,432 bytes. The list surrounds it closely: 4096
    // x 5461 in the two-plane format leaves 4,096 bytes, while 3880 x 2160 fits only until its
    // pitch is rounded. Sizes that wrap in 32 bits would look small and be accepted.
    struct SCase
    {
        uint32_t m_uiWidth;
        uint32_t m_uiHeight;
        uint32_t m_uiFormat;
        bool m_bFits;
    };
    const SCase cases[] = {
        {3840, 2160, 54, true},         // 33,177,600 bytes
        {4096, 2160, 54, false},        // 35,389,440 bytes
        {3880, 2160, 54, false},        // 33,523,200 bytes unrounded, 33,730,560 at pitch 3904
        {4096, 5461, 0x11000505, true}, // 4:2:0: chroma at half height, 33,550,336 bytes
        {0x10000, 0x10000, 54, false},  // 2^34 bytes: wraps to 0 in 32 bits
        {0x40000000, 4, 54, false},     // 2^32 bytes per line
        {0xFFFFFFF0u, 1, 5, false},     // pitch rounding past 32 bits
        {0, 10, 54, false},
        {10, 0, 54, false},
        {64, 64, 67, false},         // unknown format
        {64, 64, 0x30010203, false}, // four planes
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(::testing::Message() << c.m_uiWidth << "x" << c.m_uiHeight << " " << c.m_uiFormat);
        XBuffer* buffer = Video(c.m_uiWidth, c.m_uiHeight, c.m_uiFormat);
        EXPECT_EQ(c.m_bFits, buffer != nullptr);
        if (buffer != nullptr)
        {
            EXPECT_EQ(LStatus_OK, m_poMgr->Destroy(buffer));
        }
    }
}

TEST_F(XBufferMgr_Kv5Test, LinearAndKernelSizes)
{
    XBuffer* linear = m_poMgr->CreateAsLinear(0x20000, nullptr);
    ASSERT_NE(nullptr, linear);
    EXPECT_EQ(XBuffer::eLinear, linear->m_eType);
    EXPECT_EQ(sc_uiLinearBase, linear->m_aoPlanes[0].m_uiAddress);
    // 0x20000 bytes fill a linear slot, so one byte more is refused, as is a size of 0. Kernel
    // buffers come from the same slots and have the same limit.
    EXPECT_EQ(nullptr, m_poMgr->CreateAsLinear(0x20001, nullptr));
    EXPECT_EQ(nullptr, m_poMgr->CreateAsLinear(0, nullptr));
    unsigned char* cpu = nullptr;
    EXPECT_EQ(nullptr, m_poMgr->CreateAsKernel(0x20001, &cpu, nullptr, nullptr));
    EXPECT_EQ(LStatus_OK, m_poMgr->Destroy(linear));

    std::vector<XBuffer*> buffers;
    // All 16 slots can be taken after the refused requests above, so none of those requests kept a
    // slot.
    for (int i = 0; i < 16; ++i)
        buffers.push_back(m_poMgr->CreateAsLinear(16, nullptr));
    EXPECT_EQ(0, std::count(buffers.begin(), buffers.end(), nullptr));
    EXPECT_EQ(nullptr, m_poMgr->CreateAsLinear(16, nullptr));
    for (XBuffer* buffer : buffers)
        EXPECT_EQ(LStatus_OK, m_poMgr->Destroy(buffer));
}

TEST_F(XBufferMgr_Kv5Test, KernelBufferIsMappedLinearlyOntoBoardMemory)
{
    unsigned char* cpu = nullptr;
    uint64_t device = 0;
    int user = 0;
    XBuffer* kernel = m_poMgr->CreateAsKernel(0x20000, &cpu, &user, &device);
    ASSERT_NE(nullptr, kernel);
    EXPECT_EQ(XBuffer::eKernel, kernel->m_eType);
    EXPECT_EQ(&user, kernel->m_pvUserData);
    EXPECT_EQ(sc_uiLinearBase, device);
    EXPECT_EQ(m_oBoard.GetMappedMemory() + 0x2000000, cpu);

    // Descriptor 0 of host interface 0: window at 32 MB, 32 x 0x20000 = 4 MB.
    EXPECT_EQ(0x20000000u | (sc_uiLinearBase >> 12), m_oRegs.Peek(4));
    EXPECT_EQ(0x40000000u | (15u << 17), m_oRegs.Peek(8));
    // The low half of the register holds the first 4 KB page of the window and the high half the
    // last one. 0x2000000 gives page 0x2000, and the last byte 0x23FFFFF gives page 0x23FF, so the
    // value is 0x23FF2000. The end is inclusive, hence the -1.
    EXPECT_EQ((0x2000000u >> 12) | (((0x2000000u + 0x400000u - 1) >> 12) << 16), m_oRegs.Peek(0));

    // A step of 0x1001 touches each 4 KB page of the buffer once, at a different offset each time.
    // The values run 1, 8, 15 and so on without repeating, so swapped pages or a wrong pitch would
    // show up in board memory.
    for (uint32_t i = 0; i < 0x20000; i += 0x1001)
        cpu[i] = static_cast<unsigned char>(i * 7 + 1);
    for (uint32_t i = 0; i < 0x20000; i += 0x1001)
        ASSERT_EQ(static_cast<unsigned char>(i * 7 + 1), m_oBoard.GetBoard()[sc_uiLinearBase + i]);

    // The start value 9 shows that the plane index is really written. Lookup needs the exact start
    // address of a plane; an address one byte into the buffer finds nothing.
    uint32_t plane = 9;
    EXPECT_EQ(kernel, m_poMgr->RetrieveBuffer(sc_uiLinearBase, plane));
    EXPECT_EQ(0u, plane);
    EXPECT_EQ(nullptr, m_poMgr->RetrieveBuffer(sc_uiLinearBase + 1, plane));

    // Destroy ends the access: the descriptor is cleared, ADDR, CTL and PCI in order.
    m_oRegs.ClearAccessLog();
    EXPECT_EQ(LStatus_OK, m_poMgr->Destroy(kernel));
    std::vector<SSimRegAccess> writes = m_oRegs.GetWriteLog();
    ASSERT_EQ(3u, writes.size());
    EXPECT_EQ(4u, writes[0].m_uiOffset);
    EXPECT_EQ(8u, writes[1].m_uiOffset);
    EXPECT_EQ(0u, writes[2].m_uiOffset);
    for (const SSimRegAccess& write : writes)
        EXPECT_EQ(0u, write.m_uiValue);
    // With the descriptor cleared, the aperture address at 32 MB no longer leads to board memory.
    EXPECT_EQ(-1, m_oBoard.GetBoardAddressOf(0x2000000));
}

TEST_F(XBufferMgr_Kv5Test, VideoPlaneUsesTiledModeWithItsPitch)
{
    XBuffer* buffer = Video(1920, 1080, 54);
    ASSERT_NE(nullptr, buffer);
    unsigned char* cpu[3] = {};
    ASSERT_EQ(LStatus_OK, m_poMgr->BeginAccess(buffer, 1, cpu));
    EXPECT_EQ(0x80000000u | (258u << 17) | (1920u & 0x3FF8), m_oRegs.Peek(8));
    EXPECT_EQ(0x20000000u | (0x2000000u >> 12), m_oRegs.Peek(4));
    // 1088 lines of 7680 bytes.
    EXPECT_EQ((0x2000000u >> 12) | (((0x2000000u + 1088u * 7680u - 1) >> 12) << 16), m_oRegs.Peek(0));
    cpu[0][7680 * 3 + 4] = 0x77;
    EXPECT_EQ(0x77, m_oBoard.GetBoard()[0x2000000 + 7680 * 3 + 4]);
    EXPECT_EQ(LStatus_OK, m_poMgr->EndAccess(buffer));
    EXPECT_EQ(LStatus_OK, m_poMgr->Destroy(buffer));
}

TEST_F(XBufferMgr_Kv5HostBlock1Test, DescriptorsOfHostInterfaceOne)
{
    EXPECT_EQ(1, m_poMgr->GetHostBlock());
    unsigned char* cpu = nullptr;
    XBuffer* kernel = m_poMgr->CreateAsKernel(0x1000, &cpu, nullptr, nullptr);
    ASSERT_NE(nullptr, kernel);
    // Host interface 0 must stay untouched; the same registers are expected 0x6800 higher for
    // interface 1.
    EXPECT_EQ(0u, m_oRegs.Peek(4));
    EXPECT_EQ(0x20000000u | (sc_uiLinearBase >> 12), m_oRegs.Peek(0x6800 + 4));
    cpu[3] = 0x42;
    EXPECT_EQ(0x42, m_oBoard.GetBoard()[sc_uiLinearBase + 3]);
    EXPECT_EQ(LStatus_OK, m_poMgr->Destroy(kernel));
}

TEST_F(XBufferMgr_Kv5Test, MappingNeedsTheInitialisedChip)
{
    // Creating a video buffer needs only a free slot and works without the chip. Mapping it
    // programs a descriptor, so that is refused, and the empty write log shows that the check
    // comes before the first write.
    m_oRegs.Poke(sc_uiSysEco, 0x40000000u);
    XBuffer* buffer = Video(64, 64, 54);
    ASSERT_NE(nullptr, buffer);
    unsigned char* cpu[1] = {};
    EXPECT_EQ(LStatus_UNSUPPORTED, m_poMgr->BeginAccess(buffer, 1, cpu));
    EXPECT_TRUE(m_oRegs.GetWriteLog().empty());
    unsigned char* kernelCpu = nullptr;
    // A kernel buffer is mapped as part of its creation, so here creation itself fails.
    EXPECT_EQ(nullptr, m_poMgr->CreateAsKernel(0x100, &kernelCpu, nullptr, nullptr));
    // The kernel buffer's slot was given back.
    XBuffer* linear = m_poMgr->CreateAsLinear(0x100, nullptr);
    ASSERT_NE(nullptr, linear);
    EXPECT_EQ(sc_uiLinearBase, linear->m_aoPlanes[0].m_uiAddress);
    EXPECT_EQ(LStatus_OK, m_poMgr->Destroy(linear));
    EXPECT_EQ(LStatus_OK, m_poMgr->Destroy(buffer));
}

// Ending an access while the chip's initialised mark is clear cannot program
// the chip, but gives every window back; the zeros reach the chip with the
// next Reset.
TEST_F(XBufferMgr_Kv5Test, WindowsAreFreedWhileTheChipIsNotInitialised)
{
    // A kernel buffer destroyed while the mark is clear, four times over: its
    // window comes back each time.
    for (int cycle = 0; cycle < 4; ++cycle)
    {
        SCOPED_TRACE(cycle);
        m_oRegs.Poke(sc_uiSysEco, 0xC0000000u);
        unsigned char* cpu = nullptr;
        XBuffer* kernel = m_poMgr->CreateAsKernel(0x16000, &cpu, nullptr, nullptr);
        ASSERT_NE(nullptr, kernel);
        m_oRegs.Poke(sc_uiSysEco, 0x40000000u);
        m_oRegs.ClearAccessLog();
        // Destroy succeeds although the zeros cannot be written. There are three windows, so the
        // fourth round could not create its buffer if each destroy lost one.
        EXPECT_EQ(LStatus_OK, m_poMgr->Destroy(kernel));
        EXPECT_TRUE(m_oRegs.GetWriteLog().empty()); // the chip is not touched
    }

    // A three-plane access ended while the mark is clear frees all three.
    m_oRegs.Poke(sc_uiSysEco, 0xC0000000u);
    XBuffer* planes = Video(64, 64, 0x20363636); // three planes of code 54
    ASSERT_NE(nullptr, planes);
    unsigned char* cpu[3] = {};
    ASSERT_EQ(LStatus_OK, m_poMgr->BeginAccess(planes, 3, cpu));
    m_oRegs.Poke(sc_uiSysEco, 0x40000000u);
    // EndAccess returns a failure because the descriptors could not be cleared, yet the access is
    // over and must not be ended again.
    EXPECT_EQ(LStatus_FAIL, m_poMgr->EndAccess(planes));

    // Initialised again: Reset clears the three descriptors, and all three
    // windows can be taken.
    m_oRegs.Poke(sc_uiSysEco, 0xC0000000u);
    // Fills the three descriptors, 16 bytes apart, with junk. Without this, zeros left from
    // earlier would look like the work of Reset.
    for (uint32_t offset = 0; offset < 0x30; offset += 4)
        m_oRegs.Poke(offset, 0xDEAD0000u + offset);
    EXPECT_EQ(LStatus_OK, m_poMgr->Reset());
    for (uint32_t offset = 0; offset < 0x30; offset += 16)
    {
        EXPECT_EQ(0u, m_oRegs.Peek(offset)) << offset;
        EXPECT_EQ(0u, m_oRegs.Peek(offset + 4)) << offset;
        EXPECT_EQ(0u, m_oRegs.Peek(offset + 8)) << offset;
    }
    ASSERT_EQ(LStatus_OK, m_poMgr->BeginAccess(planes, 3, cpu));
    EXPECT_EQ(LStatus_OK, m_poMgr->EndAccess(planes));
    EXPECT_EQ(LStatus_OK, m_poMgr->Destroy(planes));
}

TEST_F(XBufferMgr_Kv5Test, MappingReopensTheUnmappedAperture)
{
    m_oBoard.UnMapMemory(); // what the core initialisation leaves behind
    XBuffer* buffer = Video(64, 64, 54);
    unsigned char* cpu[1] = {};
    ASSERT_EQ(LStatus_OK, m_poMgr->BeginAccess(buffer, 1, cpu));
    EXPECT_EQ(m_oBoard.GetMappedMemory() + 0x2000000, cpu[0]);
    // One mapping from the manager's creation and one from this access, which found the aperture
    // closed.
    EXPECT_EQ(2, m_oBoard.GetMapCount());
    EXPECT_EQ(LStatus_OK, m_poMgr->EndAccess(buffer));
    EXPECT_EQ(LStatus_OK, m_poMgr->Destroy(buffer));
}

TEST_F(XBufferMgr_Kv5Test, UnmappableFormatsAndWindowsAreRefused)
{
    // A video buffer can be created in a format the CPU cannot map: size and slot are judged at
    // creation, the surface format only when an access begins.
    XBuffer* yuv = Video(64, 64, 10); // no surface format
    ASSERT_NE(nullptr, yuv);
    unsigned char* cpu[1] = {};
    EXPECT_EQ(LStatus_UNSUPPORTED, m_poMgr->BeginAccess(yuv, 1, cpu));
    // 2090 lines of 16000 bytes fit a slot, but the window of 2112 rounded
    // lines would be 33,792,000 bytes long and reach into the next window.
    XBuffer* tall = Video(16000, 2090, 5);
    ASSERT_NE(nullptr, tall);
    EXPECT_EQ(LStatus_UNSUPPORTED, m_poMgr->BeginAccess(tall, 1, cpu));
    // All three windows are still free.
    XBuffer* three = Video(64, 64, 0x20363636);
    ASSERT_NE(nullptr, three);
    unsigned char* cpus[3] = {};
    EXPECT_EQ(LStatus_OK, m_poMgr->BeginAccess(three, 3, cpus));
    EXPECT_EQ(LStatus_OK, m_poMgr->EndAccess(three));
    for (XBuffer* buffer : {yuv, tall, three})
        EXPECT_EQ(LStatus_OK, m_poMgr->Destroy(buffer));
}

TEST_F(XBufferMgr_Kv5SmallApertureTest, WindowOutsideTheApertureIsRefused)
{
    XBuffer* first = Video(64, 64, 54);
    XBuffer* second = Video(64, 64, 54);
    unsigned char* cpu[1] = {};
    ASSERT_EQ(LStatus_OK, m_poMgr->BeginAccess(first, 1, cpu));           // window at 32 MB of a 64 MB aperture
    EXPECT_EQ(LStatus_UNSUPPORTED, m_poMgr->BeginAccess(second, 1, cpu)); // window at 64 MB
    EXPECT_EQ(LStatus_OK, m_poMgr->EndAccess(first));
    // A window is not tied to a slot. The second buffer, refused at 64 MB, now gets the window at
    // 32 MB that the first one gave back.
    EXPECT_EQ(LStatus_OK, m_poMgr->BeginAccess(second, 1, cpu)); // the first window again
    EXPECT_EQ(m_oBoard.GetMappedMemory() + 0x2000000, cpu[0]);
    EXPECT_EQ(LStatus_OK, m_poMgr->EndAccess(second));
    EXPECT_EQ(LStatus_OK, m_poMgr->Destroy(first));
    EXPECT_EQ(LStatus_OK, m_poMgr->Destroy(second));
}

TEST_F(XBufferMgr_Kv5Test, ThreePlanesExhaustTheWindows)
{
    XBuffer* three = Video(64, 64, 0x20363636); // three planes of code 54
    ASSERT_NE(nullptr, three);
    ASSERT_EQ(3u, three->m_uiPlaneCount);
    uint32_t offsets[3] = {};
    uint32_t sizes[3] = {};
    // This form returns offsets into the aperture and sizes instead of CPU pointers. The planes
    // get the windows at 32, 64 and 96 MB in order, and a plane of 64 lines with 256 bytes each is
    // 16,384 bytes long.
    ASSERT_EQ(LStatus_OK, m_poMgr->BeginAccess(three, 3, offsets, sizes));
    EXPECT_EQ(0x2000000u, offsets[0]);
    EXPECT_EQ(0x4000000u, offsets[1]);
    EXPECT_EQ(0x6000000u, offsets[2]);
    EXPECT_EQ(64u * 256u, sizes[2]);
    for (uint32_t i = 0; i < 3; ++i)
        EXPECT_EQ(static_cast<int64_t>(three->m_aoPlanes[i].m_uiAddress), m_oBoard.GetBoardAddressOf(offsets[i]));

    XBuffer* other = Video(64, 64, 54);
    unsigned char* cpu[1] = {};
    // No fourth window exists, so another buffer has to wait until an access ends. The refusal
    // leaves the open access as it was.
    EXPECT_EQ(LStatus_UNSUPPORTED, m_poMgr->BeginAccess(other, 1, cpu));
    EXPECT_EQ(LStatus_OK, m_poMgr->EndAccess(three));
    EXPECT_EQ(LStatus_OK, m_poMgr->BeginAccess(other, 1, cpu));
    EXPECT_EQ(LStatus_OK, m_poMgr->EndAccess(other));
    EXPECT_EQ(LStatus_OK, m_poMgr->Destroy(other));
    EXPECT_EQ(LStatus_OK, m_poMgr->Destroy(three));
}

TEST_F(XBufferMgr_Kv5Test, FailedMultiPlaneAccessGivesBackItsWindows)
{
    XBuffer* single = Video(64, 64, 54);
    unsigned char* cpu[3] = {};
    ASSERT_EQ(LStatus_OK, m_poMgr->BeginAccess(single, 1, cpu)); // one window taken
    XBuffer* three = Video(64, 64, 0x20363636);
    EXPECT_EQ(LStatus_UNSUPPORTED, m_poMgr->BeginAccess(three, 3, cpu)); // the third plane finds none
    // The three-plane buffer sits in slot 1. Its count must be back at 0, or it could not be
    // destroyed later.
    EXPECT_EQ(0, m_poMgr->GetSlotInfo(1).m_iAccessCount);
    EXPECT_EQ(LStatus_OK, m_poMgr->EndAccess(single));
    // Both windows that the failed access took are free again.
    EXPECT_EQ(LStatus_OK, m_poMgr->BeginAccess(three, 3, cpu));
    EXPECT_EQ(LStatus_OK, m_poMgr->EndAccess(three));
    EXPECT_EQ(LStatus_OK, m_poMgr->Destroy(three));
    EXPECT_EQ(LStatus_OK, m_poMgr->Destroy(single));
}

TEST_F(XBufferMgr_Kv5Test, NestedAccessesAndDestroyWhileAccessed)
{
    XBuffer* buffer = Video(64, 64, 54);
    unsigned char* first[1] = {};
    unsigned char* second[1] = {};
    ASSERT_EQ(LStatus_OK, m_poMgr->BeginAccess(buffer, 1, first));
    m_oRegs.ClearAccessLog();
    // A nested access only raises the count: it returns the same pointer and writes no register.
    // Two EndAccess calls are then needed, and Destroy is refused until the second one.
    ASSERT_EQ(LStatus_OK, m_poMgr->BeginAccess(buffer, 1, second));
    EXPECT_EQ(first[0], second[0]);
    EXPECT_TRUE(m_oRegs.GetWriteLog().empty()); // nothing programmed again
    EXPECT_EQ(LStatus_FAIL, m_poMgr->Destroy(buffer));

    EXPECT_EQ(LStatus_OK, m_poMgr->EndAccess(buffer));
    EXPECT_NE(0u, m_oRegs.Peek(0)); // descriptor still enabled
    EXPECT_EQ(LStatus_FAIL, m_poMgr->Destroy(buffer));
    EXPECT_EQ(LStatus_OK, m_poMgr->EndAccess(buffer));
    EXPECT_EQ(0u, m_oRegs.Peek(0));
    // Unbalanced end is refused.
    EXPECT_EQ(LStatus_FAIL, m_poMgr->EndAccess(buffer));
    // The refused extra end must not push the count to -1, or the next access would start from a
    // wrong count and its window would be lost.
    EXPECT_EQ(0, m_poMgr->GetSlotInfo(0).m_iAccessCount);
    EXPECT_EQ(LStatus_OK, m_poMgr->Destroy(buffer));
}

// A nested access that maps no plane (a caller that wants only the count)
// leaves the windows of the first access, so the last EndAccess still gives
// them back; after three such balanced pairs every window is free.
TEST_F(XBufferMgr_Kv5Test, NestedAccessOfNoPlaneKeepsTheFirstAccessWindows)
{
    XBuffer* buffer = Video(64, 64, 54);
    ASSERT_NE(nullptr, buffer);
    // Three rounds match the three windows: if one were lost per round, the three-plane access
    // after the loop would find none.
    for (int round = 0; round < 3; ++round)
    {
        SCOPED_TRACE(round);
        unsigned char* first[1] = {};
        unsigned char* none[1] = {};
        ASSERT_EQ(LStatus_OK, m_poMgr->BeginAccess(buffer, 1, first));
        ASSERT_EQ(LStatus_OK, m_poMgr->BeginAccess(buffer, 0, none));
        // The mapped plane count stays at 1 although the nested call asked for 0. Overwriting it
        // would make the last EndAccess release no window.
        EXPECT_EQ(1u, m_poMgr->GetSlotInfo(0).m_uiMappedPlanes);
        EXPECT_EQ(2, m_poMgr->GetSlotInfo(0).m_iAccessCount);
        EXPECT_EQ(LStatus_OK, m_poMgr->EndAccess(buffer));
        EXPECT_NE(0u, m_oRegs.Peek(4)); // the first access's descriptor stays enabled
        EXPECT_EQ(LStatus_OK, m_poMgr->EndAccess(buffer));
        EXPECT_EQ(0u, m_poMgr->GetSlotInfo(0).m_uiMappedPlanes);
        for (uint32_t descriptor = 0; descriptor < 3; ++descriptor)
            EXPECT_EQ(0u, m_oRegs.Peek(descriptor * 16 + 4)) << "descriptor " << descriptor;
    }
    // All three windows are free again.
    XBuffer* three = Video(64, 64, 0x20363636);
    unsigned char* cpu[3] = {};
    EXPECT_EQ(LStatus_OK, m_poMgr->BeginAccess(three, 3, cpu));
    EXPECT_EQ(LStatus_OK, m_poMgr->EndAccess(three));
    EXPECT_EQ(LStatus_OK, m_poMgr->Destroy(three));
    EXPECT_EQ(LStatus_OK, m_poMgr->Destroy(buffer));
}

TEST_F(XBufferMgr_Kv5Test, CopiesAndStrangersAreRefused)
{
    XBuffer* buffer = Video(64, 64, 54);
    XBuffer copy;
    // The copy has the same contents, address included, but is another object. The manager must
    // recognise its buffers by identity, or a copy could free a slot that the real buffer still
    // uses.
    copy = *buffer;
    unsigned char* cpu[1] = {};
    uint32_t offsets[1] = {};
    uint32_t sizes[1] = {};
    EXPECT_EQ(LStatus_INVALID_PARAM, m_poMgr->Destroy(&copy));
    EXPECT_EQ(LStatus_INVALID_PARAM, m_poMgr->BeginAccess(&copy, 1, offsets, sizes));
    EXPECT_EQ(LStatus_INVALID_PARAM, m_poMgr->Destroy(nullptr));
    // Asking for more planes than the buffer has is refused by both forms, but with different
    // results: invalid parameter for offsets, unsupported for CPU pointers.
    EXPECT_EQ(LStatus_INVALID_PARAM, m_poMgr->BeginAccess(buffer, 2, offsets, sizes));
    EXPECT_EQ(LStatus_UNSUPPORTED, m_poMgr->BeginAccess(buffer, 2, cpu));
    EXPECT_EQ(LStatus_OK, m_poMgr->Destroy(buffer));
}

TEST_F(XBufferMgr_Kv5Test, ResetRewritesExactlyTheShadow)
{
    XBuffer* a = Video(64, 64, 54);
    XBuffer* b = m_poMgr->CreateAsLinear(0x1000, nullptr);
    unsigned char* cpu[1] = {};
    ASSERT_EQ(LStatus_OK, m_poMgr->BeginAccess(a, 1, cpu));
    ASSERT_EQ(LStatus_OK, m_poMgr->BeginAccess(b, 1, cpu));
    ASSERT_EQ(LStatus_OK, m_poMgr->EndAccess(a)); // descriptor 0 back to zeros

    // Collects the last value written to each register, which is what Reset has to restore. Two
    // descriptors with three registers each make 6 entries: descriptor 0 holds zeros after its
    // end, and descriptor 1 still maps the linear buffer.
    std::map<uint32_t, uint32_t> expected;
    for (const SSimRegAccess& write : m_oRegs.GetWriteLog())
        expected[write.m_uiOffset] = write.m_uiValue;
    ASSERT_EQ(6u, expected.size());

    // The core initialisation clears the chip.
    for (uint32_t offset = 0; offset < 0x30; offset += 4)
        m_oRegs.Poke(offset, 0xDEAD0000u + offset);
    m_oRegs.ClearAccessLog();
    EXPECT_EQ(LStatus_OK, m_poMgr->Reset());
    std::map<uint32_t, uint32_t> written;
    std::vector<SSimRegAccess> writes = m_oRegs.GetWriteLog();
    for (const SSimRegAccess& write : writes)
        written[write.m_uiOffset] = write.m_uiValue;
    // Equal counts mean that each register is written once; comparing the maps alone would hide
    // repeated writes.
    EXPECT_EQ(expected.size(), writes.size());
    EXPECT_EQ(expected, written);
    for (const auto& entry : expected)
        EXPECT_EQ(entry.second, m_oRegs.Peek(entry.first));
    EXPECT_EQ(0xDEAD0000u + 0x20, m_oRegs.Peek(0x20)); // descriptor 2 was never written
    // The pointer still belongs to the linear buffer, whose access began last and stayed open. It
    // must reach the same board memory after Reset as before.
    cpu[0][1] = 0x31;
    EXPECT_EQ(0x31, m_oBoard.GetBoard()[sc_uiLinearBase + 1]);
    EXPECT_EQ(LStatus_OK, m_poMgr->EndAccess(b));
    EXPECT_EQ(LStatus_OK, m_poMgr->Destroy(a));
    EXPECT_EQ(LStatus_OK, m_poMgr->Destroy(b));
}

TEST_F(XBufferMgr_Kv5Test, DestroyingTheManagerEndsOpenAccesses)
{
    unsigned char* cpu[3] = {};
    // The kernel buffer holds one window through its creation. The video buffer below is accessed
    // twice but takes only one more, so two descriptors are in use when the manager goes away.
    XBuffer* kernel = m_poMgr->CreateAsKernel(0x100, cpu, nullptr, nullptr);
    XBuffer* video = Video(64, 64, 54);
    ASSERT_NE(nullptr, kernel);
    ASSERT_EQ(LStatus_OK, m_poMgr->BeginAccess(video, 1, cpu));
    ASSERT_EQ(LStatus_OK, m_poMgr->BeginAccess(video, 1, cpu));
    m_poMgr->CreateAsLinear(0x10, nullptr); // held, never accessed
    m_oRegs.ClearAccessLog();
    m_poMgr.reset(); // leak checking under the sanitizers covers the buffers
    // Two descriptors with three registers each are cleared. The nested access must not be cleared
    // twice, which would give 9 writes.
    EXPECT_EQ(6u, m_oRegs.GetWriteLog().size());
    for (uint32_t offset = 0; offset < 0x20; offset += 4)
        EXPECT_EQ(0u, m_oRegs.Peek(offset));
    EXPECT_EQ(1, m_oBoard.GetUnMapCount());
}

// Four threads create and destroy against the same 46 slots. A thread touches only its own list,
// so the manager is the one thing they share, and the check for shared slots runs after they have
// joined.
TEST_F(XBufferMgr_Kv5Test, ConcurrentCreatorsNeverShareASlot)
{
    constexpr int sc_iThreads = 4;
    std::vector<XBuffer*> got[sc_iThreads];
    std::vector<std::thread> threads;
    for (int t = 0; t < sc_iThreads; ++t)
    {
        threads.emplace_back(
            [this, t, &got]()
            {
                for (int round = 0; round < 200; ++round)
                {
                    XBuffer* linear = m_poMgr->CreateAsLinear(64, nullptr);
                    XBuffer* video = m_poMgr->CreateAsVideo(32, 32, F(54), nullptr);
                    if (linear != nullptr)
                        got[t].push_back(linear);
                    if (video != nullptr)
                        got[t].push_back(video);
                    // From here on a thread gives back its oldest buffer in each round, so slots
                    // keep changing hands. It can gain two and lose one, so the slots run out in
                    // time, and a null result is then expected and skipped.
                    if (got[t].size() > 6)
                    {
                        m_poMgr->Destroy(got[t].front());
                        got[t].erase(got[t].begin());
                    }
                }
            });
    }
    for (std::thread& thread : threads)
        thread.join();
    std::set<uint64_t> addresses;
    size_t total = 0;
    for (auto& list : got)
    {
        for (XBuffer* buffer : list)
            addresses.insert(buffer->m_aoPlanes[0].m_uiAddress);
        total += list.size();
    }
    // A set keeps equal addresses once. If two live buffers had been given the same slot, the set
    // would be smaller than the number of buffers.
    EXPECT_EQ(total, addresses.size());
    for (auto& list : got)
        for (XBuffer* buffer : list)
            EXPECT_EQ(LStatus_OK, m_poMgr->Destroy(buffer));
}

} // namespace XBufferMgr_Kv5Tests
