// The Kv5 primary surface fetch on the simulated chip: surface formats, field
// placement, the source window, enabling with the memory arbitration, the
// 64-bit field and flip counters and flip notifications from the field
// interrupt.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "RequesterTestStubs.h"
#include "SimClock.h"
#include "SimKv5Display.h"
#include "SimKv5Interrupts.h"
#include "SimKv5Services.h"
#include "SimLayerTask.h"
#include "SimReferenceCnt.h"
#include "XBuffer.h"
#include "XCounterMgr.h"
#include "XDevCoreInitKv5.h"
#include "XDevCrtcRequesterKv5.h"
#include "XDevFpgaIoMngt.h"
#include "XInterruptAlgo_Kv5.h"
#include "XInterruptMgr.h"
#include "XServices.h"

namespace XDevCrtcRequesterKv5Tests
{

// Register offsets of display 0's primary surface block. RequesterFixture::Reg adds 0x400 per
// display index, so for display 2 the control register 0x1000 becomes 0x1800.
constexpr uint32_t sc_uiPriCtl = 0x1000;
constexpr uint32_t sc_uiPriCtl2 = 0x1004;
constexpr uint32_t sc_uiPriHSrcSt = 0x1008;
constexpr uint32_t sc_uiPriHSrcEnd = 0x100C;
constexpr uint32_t sc_uiPriHSrcLst = 0x1010;
constexpr uint32_t sc_uiPriVSrcSt = 0x1014;
constexpr uint32_t sc_uiPriVSrcEnd = 0x1018;
constexpr uint32_t sc_uiPriFieldCnt = 0x1020;
constexpr uint32_t sc_uiPriFlipCnt = 0x1028;
// The two address registers take the surface address shifted right by 12, with 0x20000000 added
// for plane location 0. Address 0x5000 in local memory is therefore 0x20000005. In interlaced
// timings A1 belongs to the top field and A2 to the bottom field.
constexpr uint32_t sc_uiPriSrfA1Addr = 0x1048;
constexpr uint32_t sc_uiPriSrfA2Addr = 0x104C;
// The pitch sits in the low 16 bits, the surface format in nine bits from bit 17 and a mode value
// in the top four.
constexpr uint32_t sc_uiPriSrfCtl = 0x1058;

// Offset and value pairs in the order written, so comparing two lists checks the registers, the
// values and the sequence at once.
typedef std::vector<std::pair<uint32_t, uint32_t>> CWrites;

// Everything but the layout version stays zero.
tagPins10Mem_v2 MemoryBlock()
{
    tagPins10Mem_v2 memory = {};
    memory.uiLayout = XDevCoreInitKv5::sc_uiMemLayoutVersion;
    return memory;
}

// The size is the same throughout. The tests vary the flags alone, which select progressive or
// interlaced and which field comes first.
tagLVideo_VidParam Timing(uint32_t flags)
{
    tagLVideo_VidParam timing = {};
    timing.uiHActive = 1920;
    timing.uiVActive = 1080;
    timing.uiFlags = flags;
    return timing;
}

// A one-plane surface in local memory.
void MakeSurface(XBuffer& buffer, uint32_t format, uint64_t address, uint32_t pitch, int32_t location = 0)
{
    buffer.m_eFormat = static_cast<tagLPixelFormat>(format);
    buffer.m_uiPlaneCount = 1;
    // The width is simply set to the pitch, so a test that changes the pitch also changes the
    // width.
    buffer.m_uiWidth = pitch;
    buffer.m_uiHeight = 1080;
    XPlane& plane = buffer.m_aoPlanes[0];
    plane.m_eFormat = buffer.m_eFormat;
    plane.m_uiAddress = address;
    plane.m_uiPitch = pitch;
    plane.m_uiWidth = pitch;
    plane.m_uiHeight = 1080;
    // Location 0 is local memory and puts 0x20000000 into the address register value. Location 1,
    // used by the field order test, leaves those bits zero.
    plane.m_iLocation = location;
}

// Members are built in declaration order and destroyed in reverse, and m_oServices stores the
// addresses of the two managers declared above it. Keep the chip first and the requester last when
// adding members, so that the requester never outlives what it uses.
struct RequesterFixture : testing::Test
{
    SimKv5Services m_oChip; // revision 1: the arbitration is programmed
    SimKv5Interrupts m_oIrq{m_oChip.m_oRegs};
    SimReferenceCnt m_oRefCnt;
    XCounterMgr m_oCounterMgr{&m_oRefCnt, nullptr, 0, 0x100};
    XInterruptMgr m_oIrqMgr{m_oChip.m_oOs, new XInterruptAlgo_Kv5(m_oChip.m_oHw, 1)};
    XServices m_oServices{&m_oChip.m_oServices, &m_oIrqMgr, &m_oCounterMgr, nullptr};
    XDevCoreInitKv5 m_oCore{m_oChip.m_oServices, tagPins10Clock(), MemoryBlock(), 1, 0};
    // The display and the requester are created by Create and not with the fixture, because each
    // test picks its own display index.
    std::unique_ptr<SimKv5Display> m_poDisplay;
    std::unique_ptr<XDevCrtcRequesterKv5> m_poReq;
    unsigned int m_uiIndex = 0;

    // Handlers are added while the manager is off, then it is switched on.
    void Create(unsigned int index, XDevFpgaIoMngt* ioMngt = nullptr)
    {
        // Set before anything else, since Reg, Peek and Poke use it to address the registers of
        // the chosen display.
        m_uiIndex = index;
        m_poDisplay.reset(new SimKv5Display(m_oChip.m_oRegs, m_oIrq, index));
        m_poReq.reset(new XDevCrtcRequesterKv5(m_oServices, m_oCore, index, ioMngt));
        // A failed assertion leaves only Create, not the calling test, and in that case the
        // interrupt manager stays off.
        ASSERT_TRUE(m_poReq->IsValid());
        m_oIrqMgr.Enable();
    }
    void TearDown() override
    {
        // The requester takes its handlers out of the manager when it is destroyed, so the manager
        // is switched off first and must still exist at that point.
        m_oIrqMgr.Disable();
        m_poReq.reset();
    }

    // Only for the per-display block. The arbitration registers such as 0x5D20 are shared and are
    // compared by their absolute offsets.
    uint32_t Reg(uint32_t offset) const { return offset + 0x400 * m_uiIndex; }
    uint32_t Peek(uint32_t offset) const { return m_oChip.m_oRegs.Peek(Reg(offset)); }
    void Poke(uint32_t offset, uint32_t value) { m_oChip.m_oRegs.Poke(Reg(offset), value); }
    // Covers the whole chip since the last ClearLog, including arbitration and interrupt
    // registers. Tests therefore compare either the full list or a leading part of it.
    CWrites Writes() const
    {
        CWrites writes;
        for (const SSimRegAccess& access : m_oChip.m_oRegs.GetWriteLog())
            writes.emplace_back(access.m_uiOffset, access.m_uiValue);
        return writes;
    }
    // Writes of the display's primary surface fetch block only.
    CWrites BlockWrites() const
    {
        // Keeps offsets from the control register up to 0xFF beyond it. For display 2 that is
        // 0x1800 to 0x18FF, which leaves out interrupt and arbitration writes.
        CWrites writes;
        for (const auto& write : Writes())
            if (write.first >= Reg(sc_uiPriCtl) && write.first < Reg(sc_uiPriCtl) + 0x100)
                writes.push_back(write);
        return writes;
    }
    void ClearLog() { m_oChip.m_oRegs.ClearAccessLog(); }

    // One field start, dispatched on this thread.
    void Field(bool longField = true)
    {
        // The display only starts the field here, and OnInterrupt then runs the handlers
        // synchronously. When Field returns, counters and notifications are up to date. A test
        // that needs a gap between the two steps calls the display directly.
        m_poDisplay->Field(longField);
        m_oIrqMgr.OnInterrupt();
    }
    // The value grows by 16 for each field start, so two fields read as 32.
    uint64_t FieldCounter() const
    {
        uint64_t fields = 0, flips = 0, time = 0;
        int top = 0;
        m_poReq->GetCounters(fields, flips, time, top);
        return fields;
    }

    // Surface and window ready for Enable.
    void Prepare(uint32_t flags = 0)
    {
        // Programming this surface also leaves a flip waiting in the simulated display, so the
        // first Field after Enable completes a flip as well. Only InitSurface is called here; a
        // test that needs a source window calls SetDisplay itself.
        XBuffer surface;
        MakeSurface(surface, 54, 0x1000000, 1920);
        ASSERT_EQ(LStatus_OK, m_poReq->InitSurface(surface, Timing(flags)));
    }
};

// Ends the capture started by CaptureStdout, so each call needs its own CaptureStdout before it.
// The refusals print to standard output, and capturing also keeps that text out of the test log.
std::string Captured()
{
    return testing::internal::GetCapturedStdout();
}


TEST_F(RequesterFixture, InitSurfaceProgramsTheFormatOfTheTable)
{
    struct SCase
    {
        // The read format goes into the control register and the surface format into the surface
        // control register. They are listed separately because they differ for 0x2000025: 0xE0
        // against 0xE4.
        uint32_t m_uiFormat;
        uint32_t m_uiReadFormat;
        uint32_t m_uiSurfFormat;
        bool m_bYuv;
        bool m_b422;
    };
    const SCase cases[] = {
        {4, 0x008, 0x008, false, false},  {29, 0x0C0, 0x0C0, false, false}, {30, 0x0C4, 0x0C4, false, false},
        {52, 0x120, 0x120, false, false}, {54, 0x130, 0x130, false, false}, {56, 0x142, 0x142, true, false},
        {57, 0x141, 0x141, false, false}, {61, 0x148, 0x148, false, false}, {0x2000025, 0xE0, 0xE4, true, true},
    };
    Create(2);
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.m_uiFormat);
        // prien and bits outside the fields survive; every field is replaced.
        Poke(sc_uiPriCtl, 0x0040BF9F | 0x00020000 | 0x00000001);
        // All ones, so each field that InitSurface has to clear shows up as zeros and each
        // untouched bit stays one.
        Poke(sc_uiPriCtl2, 0xFFFFFFFF);
        Poke(sc_uiPriSrfCtl, 0xFFFF0000 | 1234);
        ClearLog();
        XBuffer surface;
        // An address above 4 GB, to show that the shift by 12 happens on the full 64-bit value:
        // 0x123456000 becomes 0x123456.
        MakeSurface(surface, c.m_uiFormat, 0x123456000ull, 1234);
        ASSERT_EQ(LStatus_OK, m_poReq->InitSurface(surface, Timing(0)));

        const uint32_t ctl = Peek(sc_uiPriCtl);
        EXPECT_EQ(1u, ctl & 1);                 // prien kept
        EXPECT_EQ(0u, ctl & 0x6);               // pribwen, priblanken
        EXPECT_EQ(3u, (ctl >> 3) & 3);          // prirdburstlength
        EXPECT_EQ(0u, (ctl >> 7) & 3);          // pribufselupd
        // The seed had bit 12 set, so a zero here proves that it was cleared.
        EXPECT_EQ(0u, ctl & (1u << 12));        // pridoublepitch
        // The seed left bit 14 clear, so a one here was set by InitSurface.
        EXPECT_EQ(1u << 14, ctl & (1u << 14));  // prilutbypass
        EXPECT_EQ(1u << 17, ctl & (1u << 17));  // outside the fields
        EXPECT_EQ(1u << 22, ctl & (1u << 22));  // pricolorexpdis: set before, kept
        EXPECT_EQ(c.m_uiReadFormat, ctl >> 23); // prirdformat
        const uint32_t ctl2 = Peek(sc_uiPriCtl2);
        EXPECT_EQ(0u, ctl2 & 0x000F0300); // pribufsel, alignment selects
        EXPECT_EQ(c.m_bYuv ? 1u : 0u, (ctl2 >> 5) & 1);
        EXPECT_EQ(c.m_b422 ? 1u : 0u, (ctl2 >> 2) & 1);
        // OR with 0x24 hides bits 2 and 5, which depend on the format and are checked above. What
        // is left is all ones without the cleared fields 0x000F0300, which gives 0xFFF0FCFF.
        EXPECT_EQ(0xFFF0FCFFu, ctl2 | 0x24); // other bits kept
        const uint32_t srfCtl = Peek(sc_uiPriSrfCtl);
        // The seed held 0xF in the top four bits, so 8 shows that the field was replaced and not
        // merged.
        EXPECT_EQ(8u, srfCtl >> 28);
        EXPECT_EQ(c.m_uiSurfFormat, (srfCtl >> 17) & 0x1FF);
        EXPECT_EQ(0u, srfCtl & (1u << 16));
        EXPECT_EQ(1234u, srfCtl & 0xFFFF);

        // The three format registers in order, then the surface itself.
        const CWrites writes = Writes();
        // Three format registers and two address registers are the minimum. The check also guards
        // the indexing and the iterator arithmetic below, while further writes in between are
        // allowed.
        ASSERT_GE(writes.size(), 5u);
        EXPECT_EQ(Reg(sc_uiPriCtl), writes[0].first);
        EXPECT_EQ(Reg(sc_uiPriCtl2), writes[1].first);
        EXPECT_EQ(Reg(sc_uiPriSrfCtl), writes[2].first);
        EXPECT_EQ(CWrites({{Reg(sc_uiPriSrfA1Addr), 0x20123456}, {Reg(sc_uiPriSrfA2Addr), 0x20123456}}),
                  CWrites(writes.end() - 2, writes.end()));
    }

    // pricolorexpdis is set by a YUV format only, never cleared.
    Poke(sc_uiPriCtl, 0);
    // From a zeroed control register, format 54 must leave bit 22 clear and the YUV format must
    // then set it. The loop above could not show this, because its seed already had the bit set.
    XBuffer surface;
    MakeSurface(surface, 54, 0x1000, 64);
    m_poReq->InitSurface(surface, Timing(0));
    EXPECT_EQ(0u, Peek(sc_uiPriCtl) & (1u << 22));
    MakeSurface(surface, 0x2000025, 0x1000, 64);
    m_poReq->InitSurface(surface, Timing(0));
    EXPECT_EQ(1u << 22, Peek(sc_uiPriCtl) & (1u << 22));

    // Codes outside the table write nothing.
    for (uint32_t format : {5u, 48u, 0x2000026u})
    {
        // The log is cleared for each format, so a stray write is attributed to the code that
        // caused it.
        ClearLog();
        MakeSurface(surface, format, 0x1000, 64);
        EXPECT_EQ(LStatus_INVALID_PARAM, m_poReq->InitSurface(surface, Timing(0))) << format;
        EXPECT_TRUE(Writes().empty()) << format;
    }
}

TEST_F(RequesterFixture, InitSurfaceEnablesTheDelayTaps)
{
    // Counts the enable calls it receives. Most tests pass no such object, which the requester
    // accepts as well.
    CountingIoMngt ioMngt(m_oServices);
    Create(0, &ioMngt);
    Prepare();
    // One InitSurface gives exactly one enable.
    EXPECT_EQ(1, ioMngt.m_iEnables);
}

TEST_F(RequesterFixture, ValidationOfFormatsSurfacesAndWindows)
{
    Create(0);
    // Validate for a bare format accepts fewer codes than ValidateSurface does. 52, 56, 57 and
    // 0x2000025 fail the first check and pass the second, so the two must not be merged.
    for (uint32_t format : {4u, 29u, 30u, 54u, 61u})
        EXPECT_EQ(LStatus_OK, m_poReq->Validate(static_cast<tagLPixelFormat>(format))) << format;
    XBuffer surface;
    for (uint32_t format : {52u, 56u, 57u, 0x2000025u})
    {
        EXPECT_EQ(LStatus_INVALID_PARAM, m_poReq->Validate(static_cast<tagLPixelFormat>(format))) << format;
        // 0xFFFFFFF000 is the last 4 KB page below 2^40, the highest page that fits. The test of 1
        // << 40 below is the first address refused.
        MakeSurface(surface, format, 0xFFFFFFF000ull, 64);
        EXPECT_EQ(LStatus_OK, m_poReq->ValidateSurface(surface, Timing(0))) << format;
    }
    EXPECT_EQ(LStatus_OK, m_poReq->Validate(Timing(LVideo_VidParamFlag_INTERLACED)));

    MakeSurface(surface, 54, 1ull << 40, 64);
    EXPECT_EQ(LStatus_INVALID_PARAM, m_poReq->ValidateSurface(surface, Timing(0)));
    MakeSurface(surface, 5, 0x1000, 64);
    EXPECT_EQ(LStatus_INVALID_PARAM, m_poReq->ValidateSurface(surface, Timing(0)));
    MakeSurface(surface, 54, 0x1000, 64);
    // Format and address are good here, so the refusal comes from the plane count alone.
    surface.m_uiPlaneCount = 2;
    testing::internal::CaptureStdout();
    EXPECT_EQ(LStatus_INVALID_PARAM, m_poReq->ValidateSurface(surface, Timing(0)));
    EXPECT_NE(std::string::npos, Captured().find("Assertion failed"));

    struct SWindow
    {
        tagLRECT32 m_oRect;
        LStatus m_eResult;
    };
    // Rectangles are left, top, right, bottom. Horizontal edges may reach 16384 and vertical edges
    // 8192, both inclusive, and one more is refused for each edge. Negative edges are accepted.
    const SWindow windows[] = {
        {{0, 0, 16384, 8192}, LStatus_OK},
        {{16385, 0, 16384, 8192}, LStatus_INVALID_PARAM},
        {{0, 0, 16385, 8192}, LStatus_INVALID_PARAM},
        {{0, 8193, 100, 100}, LStatus_INVALID_PARAM},
        {{0, 0, 100, 8193}, LStatus_INVALID_PARAM},
        {{-5, -5, 100, 100}, LStatus_OK},
    };
    for (const SWindow& w : windows)
        EXPECT_EQ(w.m_eResult, m_poReq->ValidateDisplay(w.m_oRect, Timing(0))) << w.m_oRect.iLeft;

    struct SMask
    {
        uint32_t m_uiFormat;
        uint32_t m_uiMask;
    };
    // The mask gives the alignment of the address: 0xFFFFFF00 means 256 bytes, 0xFFFFFE00 means
    // 512 and 0xFFFFFC00 means 1024. Codes 52, 57 and 0x2000025 have no mask although InitSurface
    // takes them, and 3 and 62 lie just outside the plain codes.
    const SMask masks[] = {{4, 0xFFFFFF00},  {29, 0xFFFFFE00}, {30, 0xFFFFFE00},       {54, 0xFFFFFC00},
                           {56, 0xFFFFFC00}, {61, 0xFFFFFC00}, {52, 0xFFFFFFFF},       {57, 0xFFFFFFFF},
                           {3, 0xFFFFFFFF},  {62, 0xFFFFFFFF}, {0x2000025, 0xFFFFFFFF}};
    for (const SMask& m : masks)
    {
        // Starts at zero to show that a refusal also writes the output, setting it to 0xFFFFFFFF.
        uint32_t mask = 0;
        const LStatus expected = m.m_uiMask == 0xFFFFFFFF ? LStatus_INVALID_PARAM : LStatus_OK;
        EXPECT_EQ(expected,
                  XDevCrtcRequesterKv5::GetAddressAlignmentMask(static_cast<tagLPixelFormat>(m.m_uiFormat), mask))
            << m.m_uiFormat;
        EXPECT_EQ(m.m_uiMask, mask) << m.m_uiFormat;
    }
}

TEST_F(RequesterFixture, SetSurfacePlacesTheAddressByFieldOrder)
{
    struct SCase
    {
        const char* m_szName;
        uint32_t m_uiFlags;
        int m_iField;
        std::vector<uint32_t> m_auiRegisters;
    };
    const uint32_t interlaced = LVideo_VidParamFlag_INTERLACED;
    const uint32_t bottomFirst = interlaced | LVideo_VidParamFlag_BOTTOM_FIELD_FIRST;
    // Field 0 is the field shown first. With the bottom field first it uses A2 and field 1 uses
    // A1, the reverse of top first. A progressive frame has no separate fields, so both registers
    // are written whatever the field number.
    const SCase cases[] = {
        {"progressive, field 0", 0, 0, {sc_uiPriSrfA1Addr, sc_uiPriSrfA2Addr}},
        {"progressive, field 1", 0, 1, {sc_uiPriSrfA1Addr, sc_uiPriSrfA2Addr}},
        {"top first, field 0", interlaced, 0, {sc_uiPriSrfA1Addr}},
        {"top first, field 1", interlaced, 1, {sc_uiPriSrfA2Addr}},
        {"bottom first, field 0", bottomFirst, 0, {sc_uiPriSrfA2Addr}},
        {"bottom first, field 1", bottomFirst, 1, {sc_uiPriSrfA1Addr}},
    };
    Create(3);
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.m_szName);
        XBuffer surface;
        MakeSurface(surface, 54, 0x200000000ull, 1920);
        // SetSurface takes no timing of its own, so the field order it follows is the one given to
        // InitSurface here. This call also sets the pitch of 1920 that the later call leaves
        // unchanged.
        ASSERT_EQ(LStatus_OK, m_poReq->InitSurface(surface, Timing(c.m_uiFlags)));
        ClearLog();
        // Not in local memory: surface location VLOCAL (0).
        MakeSurface(surface, 54, 0xABCDE12345ull, 1920, 1);
        ASSERT_EQ(LStatus_OK, m_poReq->SetSurface(surface, LVideoOut_FlipType_IMMEDIATE, c.m_iField));
        CWrites expected;
        // 0xABCDE12345 shifted right by 12 is 0x0ABCDE12. The low bits 0x345 are dropped, and
        // location 1 adds no 0x20000000.
        for (uint32_t offset : c.m_auiRegisters)
            expected.emplace_back(Reg(offset), 0x0ABCDE12u);
        EXPECT_EQ(expected, Writes()); // same pitch: PRI3_SRFCTL untouched
    }

    // A new pitch is written into PRI3_SRFCTL before the address, once.
    XBuffer surface;
    // The timing of the last case, bottom field first, is still in force, which is why field 0
    // lands in A2 below. The pitch changes from 1920 to 3840.
    MakeSurface(surface, 54, 0x5000, 3840);
    ClearLog();
    ASSERT_EQ(LStatus_OK, m_poReq->SetSurface(surface, LVideoOut_FlipType_IMMEDIATE, 0));
    const CWrites writes = Writes();
    ASSERT_EQ(2u, writes.size());
    EXPECT_EQ(Reg(sc_uiPriSrfCtl), writes[0].first);
    EXPECT_EQ(3840u, writes[0].second & 0xFFFF);
    // 8 in the top four bits gives 0x80000000, and surface format 0x130 shifted left by 17 gives
    // 0x02600000. Only the pitch half of the register may change.
    EXPECT_EQ(0x82600000u, writes[0].second & 0xFFFF0000); // mode and B8G8R8A8 kept
    EXPECT_EQ(CWrites({{Reg(sc_uiPriSrfA2Addr), 0x20000005u}}), CWrites(writes.begin() + 1, writes.end()));
}

// InitSurface shows the buffer in every field: an interlaced timing gets both
// address registers, field 1 first, so no field is fetched from the buffer of
// an earlier mode.
TEST_F(RequesterFixture, InitSurfaceProgramsEveryField)
{
    struct SCase
    {
        const char* m_szName;
        uint32_t m_uiFlags;
        std::vector<uint32_t> m_auiRegisters;
    };
    const uint32_t interlaced = LVideo_VidParamFlag_INTERLACED;
    const uint32_t bottomFirst = interlaced | LVideo_VidParamFlag_BOTTOM_FIELD_FIRST;
    // Interlaced timings write the register of field 1 first and that of field 0 last: A2 then A1
    // for top first, A1 then A2 for bottom first. A progressive timing writes A1 and then A2.
    const SCase cases[] = {
        {"progressive", 0, {sc_uiPriSrfA1Addr, sc_uiPriSrfA2Addr}},
        {"top first", interlaced, {sc_uiPriSrfA2Addr, sc_uiPriSrfA1Addr}},
        {"bottom first", bottomFirst, {sc_uiPriSrfA1Addr, sc_uiPriSrfA2Addr}},
    };
    Create(1);
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.m_szName);
        Poke(sc_uiPriSrfA1Addr, 0x2000BAD0); // the buffer of an earlier mode
        Poke(sc_uiPriSrfA2Addr, 0x2000BAD0);
        ClearLog();
        XBuffer surface;
        MakeSurface(surface, 54, 0x34567000ull, 1920);
        ASSERT_EQ(LStatus_OK, m_poReq->InitSurface(surface, Timing(c.m_uiFlags)));
        CWrites expected;
        for (uint32_t offset : c.m_auiRegisters)
            expected.emplace_back(Reg(offset), 0x20034567u);
        // InitSurface also writes the format registers, so only the two address registers are
        // picked out, still in their order.
        CWrites addresses;
        for (const auto& write : Writes())
            if (write.first == Reg(sc_uiPriSrfA1Addr) || write.first == Reg(sc_uiPriSrfA2Addr))
                addresses.push_back(write);
        EXPECT_EQ(expected, addresses);
        // The final register contents are read back as well, so neither may still hold 0x2000BAD0.
        EXPECT_EQ(0x20034567u, Peek(sc_uiPriSrfA1Addr));
        EXPECT_EQ(0x20034567u, Peek(sc_uiPriSrfA2Addr));
    }
}

TEST_F(RequesterFixture, SetSurfaceRefusalsWriteNothing)
{
    Create(0);
    Prepare();
    // Each refusal has a single cause: too many planes, an address beyond 40 bits, or a bad flip
    // type on a surface that is otherwise fine.
    XBuffer twoPlanes, far, good;
    MakeSurface(twoPlanes, 54, 0x1000, 64);
    twoPlanes.m_uiPlaneCount = 2;
    MakeSurface(far, 54, 1ull << 40, 64);
    MakeSurface(good, 54, 0x1000, 64);
    ClearLog();
    testing::internal::CaptureStdout();
    EXPECT_EQ(LStatus_INVALID_PARAM, m_poReq->SetSurface(twoPlanes, LVideoOut_FlipType_IMMEDIATE, 0));
    EXPECT_EQ(LStatus_INVALID_PARAM, m_poReq->SetSurface(far, LVideoOut_FlipType_IMMEDIATE, 0));
    EXPECT_EQ(LStatus_INVALID_PARAM, m_poReq->SetSurface(good, static_cast<LVideoOut_FlipType>(2), 0));
    // The capture spans all three calls, so this shows that at least one of them printed the
    // message.
    EXPECT_NE(std::string::npos, Captured().find("Assertion failed"));
    EXPECT_TRUE(Writes().empty());
}

TEST_F(RequesterFixture, SetDisplayWritesTheSourceWindowOnce)
{
    Create(1);
    Prepare();
    ClearLog();
    const tagLRECT32 window = {16, 8, 1936, 1088};
    ASSERT_EQ(LStatus_OK, m_poReq->SetDisplay(window));
    // The horizontal values go into the upper 16 bits and the vertical ones into the lower. The
    // end registers are inclusive, so a right edge of 1936 is written as 1935 and a bottom edge of
    // 1088 as 1087.
    EXPECT_EQ(CWrites({{Reg(sc_uiPriHSrcSt), 16u << 16},
                       {Reg(sc_uiPriHSrcEnd), 1935u << 16},
                       {Reg(sc_uiPriVSrcSt), 8u},
                       {Reg(sc_uiPriVSrcEnd), 1087u}}),
              Writes());
    ClearLog();
    // The requester remembers the window it programmed, so an identical one succeeds without
    // touching the chip.
    EXPECT_EQ(LStatus_OK, m_poReq->SetDisplay(window));
    EXPECT_TRUE(Writes().empty());
    const tagLRECT32 tooWide = {0, 0, 16385, 100};
    EXPECT_EQ(LStatus_INVALID_PARAM, m_poReq->SetDisplay(tooWide));
    EXPECT_TRUE(Writes().empty());
}

TEST_F(RequesterFixture, EnableAndDisableArbitrateThePort)
{
    Create(1);
    Prepare();
    // Both counters start nonzero, so a cleared one can be told from one left alone.
    Poke(sc_uiPriFieldCnt, 77);
    Poke(sc_uiPriFlipCnt, 5);
    ClearLog();
    ASSERT_EQ(LStatus_OK, m_poReq->Enable());
    // FLIPCNT cleared; FIELDCNT, shared with the overlay, left running; the
    // arbitration of one display port; prien; the two interrupt sources.
    const uint32_t ctl = Peek(sc_uiPriCtl) & ~1u;
    // The order matters: the flip counter and the arbitration come first, and the fetch enable bit
    // is set last, when the port is ready for it. Entries without Reg are shared registers at
    // fixed offsets.
    const CWrites enabled = {{Reg(sc_uiPriFlipCnt), 0}, {0x5D20, 0x44088961},
                             {0x5D24, 0x10601060},      {0x5C00, 20},
                             {0x5C04, 80u << 8},        {0x5C08, 100},
                             {0x5D68, 0x08080800},      {0x5DA0, 0x08080800},
                             {0x5D60, 0x0F0F0800},      {Reg(sc_uiPriCtl), ctl | 1}};
    CWrites writes = Writes();
    // The interrupt enables may follow the listed writes, so only the leading part is compared.
    ASSERT_GE(writes.size(), enabled.size());
    EXPECT_EQ(enabled, CWrites(writes.begin(), writes.begin() + enabled.size()));
    EXPECT_EQ(77u, Peek(sc_uiPriFieldCnt));
    const uint32_t enables = m_oIrq.GetEnable(SimKv5Interrupts::eGroupDem, true);
    // Display 1 uses bit 1 for its field interrupt and bit 9 for its flip interrupt. The mask
    // keeps other sources out of the comparison.
    EXPECT_EQ((1u << 1) | (1u << 9), enables & ((1u << 1) | (1u << 9))); // field 1, flip 1

    ClearLog();
    ASSERT_EQ(LStatus_OK, m_poReq->Disable());
    // The reverse of Enable: the fetch stops first, and only then does the arbitration return to
    // its idle values. 0x5C00, for example, goes from 20 back to 0.
    const CWrites disabled = {{Reg(sc_uiPriCtl), ctl}, {0x5D20, 0x40088971}, {0x5D24, 0x10601060}, {0x5C00, 0},
                              {0x5C04, 100u << 8},     {0x5C08, 100},        {0x5D68, 0x08080800}, {0x5DA0, 0x08080800},
                              {0x5D60, 0x0F0F0F00}};
    writes = Writes();
    ASSERT_GE(writes.size(), disabled.size());
    EXPECT_EQ(disabled, CWrites(writes.begin(), writes.begin() + disabled.size()));
    EXPECT_EQ(0u, m_oIrq.GetEnable(SimKv5Interrupts::eGroupDem, true) & ((1u << 1) | (1u << 9)));
}

TEST_F(RequesterFixture, WaitsFailUntilEnabledAndAfterDisable)
{
    Create(0);
    // With the requester off the two waits fail with different codes: CANCELED for the field start
    // and FAIL for the flip. They return these codes instead of a timeout.
    EXPECT_EQ(LStatus_CANCELED, m_poReq->WaitForFieldStart(10000));
    EXPECT_EQ(LStatus_FAIL, m_poReq->WaitForFlip(10000));
    // A next-field flip before Enable does not wait either.
    XBuffer surface;
    MakeSurface(surface, 54, 0x1000, 64);
    EXPECT_EQ(LStatus_OK, m_poReq->SetSurface(surface, LVideoOut_FlipType_NEXT_FIELD_WAIT, 0));
    // One on and off cycle, to check that the waits fail again afterwards and not only on a fresh
    // requester.
    m_poReq->Enable();
    m_poReq->Disable();
    EXPECT_EQ(LStatus_CANCELED, m_poReq->WaitForFieldStart(10000));
    EXPECT_EQ(LStatus_FAIL, m_poReq->WaitForFlip(10000));
}

TEST_F(RequesterFixture, FieldAndFlipInterruptsWakeTheirWaiters)
{
    Create(2);
    Prepare();
    m_poReq->Enable();
    // The flip lands on the field after the address write, so the waiter of
    // the next-field flip and the flip waiter both wake.
    std::atomic<int> done(0);
    // Plain variables are enough, because this thread reads them only after the join.
    LStatus flipWait = LStatus_FAIL, surfaceResult = LStatus_FAIL;
    std::thread waiter(
        [&]
        {
            XBuffer surface;
            MakeSurface(surface, 54, 0x2000, 1920);
            surfaceResult = m_poReq->SetSurface(surface, LVideoOut_FlipType_NEXT_FIELD_WAIT, 0);
            flipWait = m_poReq->WaitForFlip(5000);
            done = 1;
        });
    // The number of fields needed depends on thread scheduling, so fields are raised until the
    // waiter reports that it is done.
    while (!done.load())
    {
        // Every field completes a flip, so a flip waiter that starts late
        // still sees one.
        m_oChip.m_oRegs.Write(Reg(sc_uiPriSrfA1Addr), 0x20000002u);
        Field();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    waiter.join();
    EXPECT_EQ(LStatus_OK, surfaceResult);
    EXPECT_EQ(LStatus_OK, flipWait);
}

TEST_F(RequesterFixture, FieldInterruptExtendsTheCountersToSixtyFourBits)
{
    Create(1);
    Prepare(LVideo_VidParamFlag_INTERLACED);
    // The hardware time stamp has 32 bits. The high half, 2 here, comes from the board time read
    // at Enable.
    m_oRefCnt.SetTicks(0x2FFFFFF00ull);
    m_poReq->Enable();
    uint64_t fields = 1, flips = 1, time = 0;
    int top = 5;
    m_poReq->GetCounters(fields, flips, time, top);
    // No field has run since Enable, so both counters are zero and the time is the board time at
    // Enable.
    EXPECT_EQ(0u, fields);
    EXPECT_EQ(0u, flips);
    EXPECT_EQ(0x2FFFFFF00ull, time);
    EXPECT_EQ(0, top);

    struct SStep
    {
        uint32_t m_uiFieldCnt; // before the field start, which adds 1
        uint32_t m_uiFlipCnt;
        uint32_t m_uiTimestamp;
        bool m_bLong;
        uint64_t m_uiFields;
        uint64_t m_uiFlips;
        uint64_t m_uiTime;
        int m_iTop;
    };
    // A field start advances the time stamp by this amount. The steps subtract it beforehand so
    // that the field carries the listed value; for small values the unsigned subtraction wraps,
    // and the later addition undoes it.
    const uint32_t tick = SimKv5Display::sc_uiTicksPerField;
    // The field value is the count after the field times 16: 0x0FFFFFFF gives 0xFFFFFFF0, and
    // 0x10000000 gives 0x100000000, which no longer fits 32 bits. The flip count falls from
    // 0xFFFFFFFF to 0, which counts as a wrap and raises its high half to 1. The time stamp wraps
    // the same way and takes the high half from 2 to 3.
    const SStep steps[] = {
        // The first field also completes the flip of the surface programmed
        // before Enable: PRI1_FLIPCNT + 1.
        {0x0FFFFFFE, 0xFFFFFFFE, 0xFFFFFF00 - tick, true, 0xFFFFFFF0ull, 0xFFFFFFFFull, 0x2FFFFFF00ull, 1},
        {0x0FFFFFFF, 0, 0x10 - tick, false, 0x100000000ull, 0x100000000ull, 0x300000010ull, 0},
        {0x10000000, 3, 0x20 - tick, true, 0x100000010ull, 0x100000003ull, 0x300000020ull, 1},
    };
    for (const SStep& s : steps)
    {
        SCOPED_TRACE(s.m_uiFieldCnt);
        m_poDisplay->SetFieldCount(s.m_uiFieldCnt);
        m_poDisplay->SetFlipCount(s.m_uiFlipCnt);
        m_poDisplay->SetTimestamp(s.m_uiTimestamp);
        Field(s.m_bLong);
        m_poReq->GetCounters(fields, flips, time, top);
        EXPECT_EQ(s.m_uiFields, fields);
        EXPECT_EQ(s.m_uiFlips, flips);
        EXPECT_EQ(s.m_uiTime, time);
        // With an interlaced timing the long field is the top field, so this follows m_bLong.
        EXPECT_EQ(s.m_iTop, top);
    }

    // Published to the board's counter table under the requester's id.
    uint64_t luid = 0, published = 0;
    ASSERT_EQ(LStatus_OK, m_poReq->GetFieldCounterLUID(luid));
    ASSERT_EQ(1, m_oCounterMgr.GetCounterValue(luid, published));
    // The table holds the same value as the field counter of the last step.
    EXPECT_EQ(0x100000010ull, published);
}

TEST_F(RequesterFixture, FieldTimeStampsKeepTheirHighHalfAcrossACounterReset)
{
    Create(2);
    Prepare();
    m_oRefCnt.SetTicks(0x500001000ull);
    m_poReq->Enable();
    const uint32_t tick = SimKv5Display::sc_uiTicksPerField;

    struct SStep
    {
        bool m_bResetBefore;  // ResetCounters (or Reset(1)) before this field
        bool m_bResetWithFlag;
        uint32_t m_uiTimestamp; // the field's 32-bit time stamp
        uint64_t m_uiTime;      // the board time reported
    };
    // The high half starts at 5 from the board time and must survive ResetCounters. Going from
    // 0xFFFFFF00 to 0x10 is a wrap even with a reset between them, so the high half becomes 6.
    const SStep steps[] = {
        {false, false, 0x00002000, 0x500002000ull},
        {true, false, 0x00003000, 0x500003000ull},
        {true, false, 0xFFFFFF00, 0x5FFFFFF00ull},
        {true, false, 0x00000010, 0x600000010ull}, // the low half wraps after a reset
        {true, true, 0x00000020, 0x600000020ull},
    };
    for (const SStep& s : steps)
    {
        SCOPED_TRACE(s.m_uiTimestamp);
        if (s.m_bResetBefore)
        {
            if (s.m_bResetWithFlag)
            {
                m_poReq->Reset(1);
                // Reset(1) clears the surface registers and forgets the timing, so the surface is
                // set up again before Enable.
                Prepare();
                // Enable reads the board time afresh. 0x600000018 lies just before the field's
                // stamp of 0x20, so the high half stays 6.
                m_oRefCnt.SetTicks(0x600000018ull);
                m_poReq->Enable();
            }
            else
            {
                ASSERT_EQ(LStatus_OK, m_poReq->ResetCounters());
            }
        }
        m_poDisplay->SetTimestamp(s.m_uiTimestamp - tick);
        Field();
        uint64_t fields = 0, flips = 0, time = 0;
        int top = 0;
        m_poReq->GetCounters(fields, flips, time, top);
        EXPECT_EQ(s.m_uiTime, time);
        // Each step sees a single field since Enable or the last reset, hence 16 throughout.
        EXPECT_EQ(16u, fields);
    }
}

TEST_F(RequesterFixture, ProgressiveFieldsAreTopFields)
{
    Create(0);
    Prepare();
    m_poReq->Enable();
    // A short field, which an interlaced timing would report as bottom. The progressive timing
    // must report top all the same.
    Field(false);
    uint64_t fields = 0, flips = 0, time = 0;
    int top = 0;
    m_poReq->GetCounters(fields, flips, time, top);
    EXPECT_EQ(1, top);
    EXPECT_EQ(16u, fields);
}

TEST_F(RequesterFixture, CounterResetsLeaveTheSharedFieldCountRunning)
{
    Create(0);
    Prepare();
    // Enable takes the running count of 1000 as its starting point, so two fields give 2 times 16
    // and not 1002 times 16.
    m_poDisplay->SetFieldCount(1000);
    m_poReq->Enable();
    Field();
    Field();
    EXPECT_EQ(32u, FieldCounter());
    EXPECT_EQ(1002u, m_poDisplay->GetFieldCount());

    ClearLog();
    ASSERT_EQ(LStatus_OK, m_poReq->ResetCounters());
    // The flip counter is the only register written. The field counter restarts in software, by
    // remembering the present hardware count.
    EXPECT_EQ(CWrites({{Reg(sc_uiPriFlipCnt), 0}}), Writes());
    uint64_t fields = 1, flips = 1, time = 1;
    int top = 1;
    m_poReq->GetCounters(fields, flips, time, top);
    EXPECT_EQ(0u, fields + flips + time + static_cast<uint64_t>(top));
    EXPECT_EQ(1002u, m_poDisplay->GetFieldCount());
    Field();
    // Measured from the count of 1002 at the reset, the field that takes it to 1003 gives 16.
    EXPECT_EQ(16u, FieldCounter());

    // The same after Reset with a nonzero flag.
    m_poReq->Reset(1);
    EXPECT_EQ(1003u, m_poDisplay->GetFieldCount());
    EXPECT_EQ(0u, FieldCounter());
}

TEST_F(RequesterFixture, FlipNotificationIsDeliveredOnce)
{
    Create(0);
    Prepare();
    m_poReq->Enable();
    XBuffer surface;
    MakeSurface(surface, 54, 0x3000, 1920);

    // Next-field flip: programmed at once, the value stored by the next field.
    volatile unsigned int notification = 0;
    ClearLog();
    ASSERT_EQ(LStatus_OK, m_poReq->SetSurface(surface, LVideoOut_FlipType_NEXT_FIELD_WAIT, 0, 41, &notification));
    // A progressive surface with an unchanged pitch needs the two address registers and nothing
    // else.
    EXPECT_EQ(2u, Writes().size());
    EXPECT_EQ(0u, notification);
    Field();
    EXPECT_EQ(41u, notification);
    // Cleared by hand, so a second delivery by the next field would show.
    notification = 0;
    Field();
    EXPECT_EQ(0u, notification);

    // Immediate flip: stored at once; a null pointer is fine.
    ASSERT_EQ(LStatus_OK, m_poReq->SetSurface(surface, LVideoOut_FlipType_IMMEDIATE, 0, 42, &notification));
    EXPECT_EQ(42u, notification);
    EXPECT_EQ(LStatus_OK, m_poReq->SetSurface(surface, LVideoOut_FlipType_IMMEDIATE, 0, 43, nullptr));
    EXPECT_EQ(LStatus_OK, m_poReq->SetSurface(surface, LVideoOut_FlipType_NEXT_FIELD_WAIT, 0, 44, nullptr));
    Field();
    // The flip with the null pointer completed without storing 44 anywhere, and the earlier
    // pointer was not used again.
    EXPECT_EQ(42u, notification);
}

// A call for an interrupt already handled (read, the handler disabled and
// enabled again before the call) finds PRI0_FIELDCNT, or PRI0_FLIPCNT for the
// flip, where the last call or the counter restart of Enable left it: no
// field is counted, a pending flip notification stays pending and no waiter
// wakes, until the next real interrupt.
TEST_F(RequesterFixture, ALateCallWithItsCountUnchangedDoesNothing)
{
    // Covers both interrupt types, each once after a handled interrupt and once straight after
    // Enable, since the reference count comes from a different place in the two situations.
    struct SRow
    {
        const char* m_szCase;
        XInterruptHandler::EInterruptType m_eType;
        bool m_bHandledFirst; // one interrupt handled before the late call, else only Enable
    };
    const SRow rows[] = {
        {"late field call after a handled field", XInterruptHandler::eCrtcField, true},
        {"late field call after Enable, no field since", XInterruptHandler::eCrtcField, false},
        {"late flip call after a handled flip", XInterruptHandler::ePrimaryFlip, true},
        {"late flip call after Enable, no flip since", XInterruptHandler::ePrimaryFlip, false},
    };
    Create(1);
    XBuffer surface;
    MakeSurface(surface, 54, 0x3000, 1920);
    for (const SRow& row : rows)
    {
        SCOPED_TRACE(row.m_szCase);
        const bool flip = row.m_eType == XInterruptHandler::ePrimaryFlip;
        // Each row starts again from counts 70 and 5, so nothing carries over from the row before.
        m_poReq->Reset(1);
        Prepare();
        m_poDisplay->SetFieldCount(70);
        m_poDisplay->SetFlipCount(5);
        ASSERT_EQ(LStatus_OK, m_poReq->Enable());
        if (row.m_bHandledFirst)
            Field(); // completes the flip of the surface programmed before Enable
        // 16 in the rows that handled a field first, 0 in the others.
        const uint64_t before = FieldCounter();
        volatile unsigned int notification = 0;
        ASSERT_EQ(LStatus_OK, m_poReq->SetSurface(surface, LVideoOut_FlipType_NEXT_FIELD_WAIT, 0, 9, &notification));

        // A waiter in its wait times out on the virtual clock unless the call
        // wakes it.
        LStatus waited = LStatus_FAIL;
        {
            // The wait runs on virtual time, so its 1000 does not cost real time. Locals are
            // destroyed in reverse order, the task before the clock, and the result is read only
            // after this block.
            SimClock clock(SimClock::eVirtualTime);
            SimLayerTask waiter(
                m_oChip.m_oOs, [&] { waited = flip ? m_poReq->WaitForFlip(1000) : m_poReq->WaitForFieldStart(1000); },
                SimLayerTask::eAtOnce);
            // Raising the interrupt before the waiter is in its wait would prove nothing, so this
            // spins until the clock has seen it.
            while (clock.GetVirtualWaiters() < 1)
                std::this_thread::yield();
            // Raises the interrupt line alone. No field has started, so the counters in the chip
            // do not move.
            m_oIrq.Raise(row.m_eType, m_uiIndex);
            m_oIrqMgr.OnInterrupt();
        }
        EXPECT_EQ(LStatus_TIMEOUT, waited);
        EXPECT_EQ(before, FieldCounter());
        EXPECT_EQ(0u, notification);

        Field();
        // The real field counts once and delivers the value that stayed pending through the late
        // call.
        EXPECT_EQ(before + 16, FieldCounter());
        EXPECT_EQ(9u, notification);
    }
    m_poReq->Disable();
}

// A field that started before a NEXT_FIELD_WAIT flip was armed, its
// interrupt read before the flip and dispatched after it, is counted but does
// not show the new surface: the notification waits for the field after.
// Control: a field after the flip delivers it.
TEST_F(RequesterFixture, AFieldThatStartedBeforeTheFlipDeliversNoNotification)
{
    Create(0);
    XBuffer surface;
    MakeSurface(surface, 54, 0x3000, 1920);
    for (bool before : {true, false})
    {
        SCOPED_TRACE(before ? "field before the flip, dispatched after it" : "control: field after the flip");
        m_poReq->Reset(1);
        Prepare();
        ASSERT_EQ(LStatus_OK, m_poReq->Enable());
        Field();
        // Taken after one handled field, as the base for the comparisons below.
        const uint64_t counted = FieldCounter();
        volatile unsigned int notification = 0;
        if (before)
            m_poDisplay->Field(true); // read by a pass whose dispatch comes after the flip
        // The hardware field count has already moved on by now in the first case. The flip must
        // wait for a count beyond this one, not beyond the last one handled.
        ASSERT_EQ(LStatus_OK, m_poReq->SetSurface(surface, LVideoOut_FlipType_NEXT_FIELD_WAIT, 0, 9, &notification));
        if (before)
        {
            m_oIrqMgr.OnInterrupt();
            EXPECT_EQ(counted + 16, FieldCounter());
            EXPECT_EQ(0u, notification);
        }
        Field();
        EXPECT_EQ(9u, notification);
        // In the first case two fields have been counted since the base, 2 times 16; in the
        // control only one.
        EXPECT_EQ(before ? counted + 32 : counted + 16, FieldCounter());
        m_poReq->Disable();
    }
}

TEST_F(RequesterFixture, StopsAndRefusalsDropThePendingNotification)
{
    Create(0);
    Prepare();
    XBuffer surface, far;
    MakeSurface(surface, 54, 0x3000, 1920);
    MakeSurface(far, 54, 1ull << 40, 1920);

    // Disable, then Reset without hardware, with a notification pending.
    for (int viaReset = 0; viaReset < 2; ++viaReset)
    {
        SCOPED_TRACE(viaReset);
        m_poReq->Enable();
        // Lives for one pass of the loop, while the requester holds its address until a field
        // delivers the value. A stop therefore has to drop the pointer.
        volatile unsigned int notification = 0;
        m_poReq->SetSurface(surface, LVideoOut_FlipType_NEXT_FIELD_WAIT, 0, 7, &notification);
        if (viaReset)
        {
            m_poReq->Reset(0);
            // Sets the surface up again after the reset, so that the Enable and Field below are a
            // normal run in both passes.
            Prepare();
        }
        else
            m_poReq->Disable();
        m_poReq->Enable();
        Field();
        EXPECT_EQ(0u, notification);
        m_poReq->Disable();
    }

    // A refused surface never reports its flip, immediate or next-field.
    m_poReq->Enable();
    volatile unsigned int notification = 0;
    testing::internal::CaptureStdout();
    EXPECT_EQ(LStatus_INVALID_PARAM, m_poReq->SetSurface(far, LVideoOut_FlipType_NEXT_FIELD_WAIT, 0, 8, &notification));
    EXPECT_EQ(LStatus_INVALID_PARAM, m_poReq->SetSurface(far, LVideoOut_FlipType_IMMEDIATE, 0, 9, &notification));
    // Only ends the capture; the text itself is not checked here.
    Captured();
    Field();
    EXPECT_EQ(0u, notification);
}

TEST_F(RequesterFixture, RefusedFlipLeavesTheEarlierNotificationPending)
{
    Create(0);
    Prepare();
    m_poReq->Enable();
    XBuffer surface, far;
    MakeSurface(surface, 54, 0x3000, 1920);
    MakeSurface(far, 54, 1ull << 40, 1920);

    // The first surface is programmed; the second is refused before it is
    // shown, so the field still reports the first one's flip.
    volatile unsigned int shown = 0;
    volatile unsigned int refused = 0;
    ASSERT_EQ(LStatus_OK, m_poReq->SetSurface(surface, LVideoOut_FlipType_NEXT_FIELD_WAIT, 0, 5, &shown));
    testing::internal::CaptureStdout();
    EXPECT_EQ(LStatus_INVALID_PARAM, m_poReq->SetSurface(far, LVideoOut_FlipType_NEXT_FIELD_WAIT, 0, 6, &refused));
    // The message names the source file of the requester, so renaming that file breaks this check.
    EXPECT_NE(std::string::npos, Captured().find("XDevCrtcRequesterKv5.cpp("));
    // The refusal neither delivers the earlier notification early nor drops it.
    EXPECT_EQ(0u, shown);
    Field();
    EXPECT_EQ(5u, shown);
    EXPECT_EQ(0u, refused);
}

TEST_F(RequesterFixture, ResetWithFlagIdlesTheRegisters)
{
    Create(2);
    Prepare();
    const tagLRECT32 window = {0, 0, 1920, 1080};
    m_poReq->SetDisplay(window);
    m_poReq->Enable();
    ClearLog();
    ASSERT_EQ(LStatus_OK, m_poReq->Reset(1));
    // The control register comes first, so the fetch is off before its format and window are
    // cleared. 0x5D20 then gets the same idle value as in Disable.
    const CWrites idle = {{Reg(sc_uiPriCtl), 0},    {Reg(sc_uiPriSrfCtl), 0},  {Reg(sc_uiPriCtl2), 0},
                          {Reg(sc_uiPriHSrcSt), 0}, {Reg(sc_uiPriHSrcEnd), 0}, {Reg(sc_uiPriHSrcLst), 0},
                          {Reg(sc_uiPriVSrcSt), 0}, {Reg(sc_uiPriVSrcEnd), 0}, {0x5D20, 0x40088971}};
    CWrites writes = Writes();
    ASSERT_GE(writes.size(), idle.size());
    EXPECT_EQ(idle, CWrites(writes.begin(), writes.begin() + idle.size()));
    EXPECT_EQ(Reg(sc_uiPriFlipCnt), writes.back().first); // the counters last
    EXPECT_EQ(LStatus_CANCELED, m_poReq->WaitForFieldStart(1000));

    // Window, pitch and timing forgotten: the same window is written again.
    ClearLog();
    m_poReq->SetDisplay(window);
    // A fresh write of the four window registers, where a remembered window would have given none.
    EXPECT_EQ(4u, Writes().size());

    // Without the flag no register is touched.
    m_poReq->Enable();
    ClearLog();
    ASSERT_EQ(LStatus_OK, m_poReq->Reset(0));
    // Only the display's own block is checked, because switching the handlers off may write
    // interrupt registers.
    EXPECT_TRUE(BlockWrites().empty());
    EXPECT_EQ(LStatus_FAIL, m_poReq->WaitForFlip(1000));
}

// Waits from inside EnableHandler, as a caller on another thread could once
// the handler is on.
class CProbingIrqMgr : public XInterruptMgr
{
public:
    using XInterruptMgr::XInterruptMgr;
    // The base class runs first, so the handler is already on when the probe waits. Its result is
    // passed through unchanged.
    int EnableHandler(XInterruptHandler* handler) override
    {
        const int result = XInterruptMgr::EnableHandler(handler);
        if (m_pfnProbe)
            m_aiResults.push_back(m_pfnProbe(*handler));
        return result;
    }
    // Receives the handler so that it can choose the matching wait. While it is empty the manager
    // behaves like the base class.
    std::function<LStatus(const XInterruptHandler&)> m_pfnProbe;
    // One result per EnableHandler call made with a probe set, in the order of the calls.
    std::vector<LStatus> m_aiResults;
};

TEST(XDevCrtcRequesterKv5Test, SignalsAreActiveOnceTheirHandlersAreEnabled)
{
    SimKv5Services chip;
    SimKv5Interrupts irq(chip.m_oRegs);
    CProbingIrqMgr irqMgr(chip.m_oOs, new XInterruptAlgo_Kv5(chip.m_oHw, 1));
    XDevCoreInitKv5 core(chip.m_oServices, tagPins10Clock(), MemoryBlock(), 1, 0);
    XCounterMgr counters(nullptr, nullptr, 0, 0);
    XServices services(&chip.m_oServices, &irqMgr, &counters, nullptr);
    XDevCrtcRequesterKv5 requester(services, core, 0, nullptr);
    ASSERT_TRUE(requester.IsValid());
    irqMgr.m_pfnProbe = [&](const XInterruptHandler& handler)
    {
        // A timeout of 0 makes the wait return at once. An active signal gives TIMEOUT, an
        // inactive one CANCELED or FAIL, so the code tells the two states apart.
        return handler.m_eType == XInterruptHandler::eCrtcField ? requester.WaitForFieldStart(0)
                                                                : requester.WaitForFlip(0);
    };
    ASSERT_EQ(LStatus_OK, requester.Enable());
    // A wait that finds a handler on waits for its interrupt, it is not cancelled.
    EXPECT_EQ((std::vector<LStatus>{LStatus_TIMEOUT, LStatus_TIMEOUT}), irqMgr.m_aiResults);
    // The probe refers to the local requester, so it is removed before the objects are destroyed.
    irqMgr.m_pfnProbe = nullptr;
}

TEST(XDevCrtcRequesterKv5Test, ConstructionFailures)
{
    SimKv5Services chip;
    SimKv5Interrupts irq(chip.m_oRegs);
    XInterruptMgr irqMgr(chip.m_oOs, new XInterruptAlgo_Kv5(chip.m_oHw, 1));
    XDevCoreInitKv5 core(chip.m_oServices, tagPins10Clock(), MemoryBlock(), 1, 0);
    {
        XCounterMgr counters(nullptr, nullptr, 0, 0);
        XServices services(&chip.m_oServices, &irqMgr, &counters, nullptr);
        testing::internal::CaptureStdout();
        // Display indices run from 0 to 3, so 4 is the first one refused.
        XDevCrtcRequesterKv5 bad(services, core, 4, nullptr);
        EXPECT_FALSE(bad.IsValid());
        EXPECT_NE(std::string::npos, Captured().find("Assertion failed"));
        // Checked while the object still exists, so the failed construction itself left no handler
        // behind.
        EXPECT_EQ(0, irqMgr.GetHandlers().GetCount());
    }
    {
        // No counter left in the table.
        uint32_t table[1] = {};
        XCounterMgr counters(nullptr, table, 1, 0);
        uint64_t id = 0;
        uint32_t index = 0;
        // Takes the only entry of the table, so the requester cannot reserve its own counter.
        ASSERT_EQ(1, counters.ReserveCounterLUID(id, index, 1));
        XServices services(&chip.m_oServices, &irqMgr, &counters, nullptr);
        testing::internal::CaptureStdout();
        XDevCrtcRequesterKv5 bad(services, core, 0, nullptr);
        EXPECT_FALSE(bad.IsValid());
        EXPECT_NE(std::string::npos, Captured().find("Assertion failed"));
    }
    {
        // The manager refuses handlers while it is enabled.
        XCounterMgr counters(nullptr, nullptr, 0, 0);
        XServices services(&chip.m_oServices, &irqMgr, &counters, nullptr);
        irqMgr.Enable();
        testing::internal::CaptureStdout();
        XDevCrtcRequesterKv5 bad(services, core, 0, nullptr);
        EXPECT_FALSE(bad.IsValid());
        EXPECT_NE(std::string::npos, Captured().find("Assertion failed"));
        // Switched off again, so that the next block can add its handlers.
        irqMgr.Disable();
    }
    {
        XCounterMgr counters(nullptr, nullptr, 0, 0);
        XServices services(&chip.m_oServices, &irqMgr, &counters, nullptr);
        XDevCrtcRequesterKv5 good(services, core, 3, nullptr);
        EXPECT_TRUE(good.IsValid());
        // The field handler and the flip handler.
        EXPECT_EQ(2, irqMgr.GetHandlers().GetCount());
    }
    // The manager outlives all the blocks above, so this shows that the destructor removed both
    // handlers of the good requester and that the failed ones left none.
    EXPECT_EQ(0, irqMgr.GetHandlers().GetCount());
}

} // namespace XDevCrtcRequesterKv5Tests
