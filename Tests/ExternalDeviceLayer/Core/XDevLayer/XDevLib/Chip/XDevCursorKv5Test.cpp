// Hardware cursor: the image in its 64 x 64 surface, the position by hot spot
// and region, show, hide, field polarity, reset and the refusals.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "SimBoardMemory.h"
#include "SimKv5Services.h"
#include "XBuffer.h"
#include "XBufferMgr.h"
#include "XBufferMgr_Kv5.h"
#include "XDevCursorKv5.h"
#include "XServices.h"

namespace XDevCursorKv5Tests
{
// Register offsets of cursor n, with a stride of 0x400 between cursors: Ctl(1) is 0x1344 + 0x400 =
// 0x1744. The five registers of one cursor lie four bytes apart.
uint32_t Ctl(unsigned int n)
{
    return 0x1344 + 0x400 * n;
}
uint32_t Pos(unsigned int n)
{
    return 0x1348 + 0x400 * n;
}
uint32_t SrfAddr(unsigned int n)
{
    return 0x134C + 0x400 * n;
}
uint32_t SrfCtl(unsigned int n)
{
    return 0x1350 + 0x400 * n;
}
uint32_t SrfOffset(unsigned int n)
{
    return 0x1354 + 0x400 * n;
}

// Buffer manager over host memory whose answers a test chooses.
class ScriptedBufferMgr : public XBufferMgr
{
public:
    XBuffer* CreateAsVideo(uint32_t, uint32_t, tagLPixelFormat, void*) override { return nullptr; }
    // Counts the call before any scripted refusal, so m_iCreates also includes requests that got
    // no surface. The caller owns the returned buffer until it passes it to Destroy.
    XBuffer* CreateAsLinear(uint32_t size, void* userData) override
    {
        ++m_iCreates;
        m_uiCreateSize = size;
        if (m_bFailCreate)
            return nullptr;
        // A default-constructed buffer stands for a surface that exists but has nothing to map.
        if (m_bNoPlanes)
            return new XBuffer();
        // The 0xCC fill is neither zero nor a shape pixel, so a test that finds 0 outside the
        // shape knows the cursor cleared that pixel itself.
        m_aucMemory.assign(size, 0xCC);
        XBuffer* buffer = CreateLinearBuffer(m_uiAddress, size, nullptr, userData);
        buffer->m_aoPlanes[0].m_iLocation = m_iLocation;
        return buffer;
    }
    XBuffer* CreateAsKernel(uint32_t, unsigned char**, void*, uint64_t*) override { return nullptr; }
    XBuffer* RetrieveBuffer(uint64_t, uint32_t&) override { return nullptr; }
    // Deletes the buffer object but leaves m_aucMemory alone, so a test can still read the image
    // afterwards.
    LStatus Destroy(XBuffer* buffer) override
    {
        ++m_iDestroys;
        delete buffer;
        return LStatus_OK;
    }
    LStatus BeginAccess(XBuffer*, uint32_t planeCount, unsigned char** cpuAddresses) override
    {
        // Recorded before the scripted failure, so the requested plane count is known even when
        // the mapping is refused.
        m_uiAccessPlanes = planeCount;
        if (m_eBeginStatus != LStatus_OK)
            return m_eBeginStatus;
        // The pointer stays valid until the next CreateAsLinear, whose assign may move the memory.
        cpuAddresses[0] = m_aucMemory.data();
        return LStatus_OK;
    }
    // This overload fails on purpose: a cursor that mapped its surface any other way than through
    // the CPU pointer above could not draw its image.
    LStatus BeginAccess(XBuffer*, uint32_t, uint32_t*, uint32_t*) override { return LStatus_FAIL; }
    LStatus EndAccess(XBuffer*) override { return m_eEndStatus; }

    // Reads one pixel with rows of 64 x 4 = 256 bytes: (1, 0) starts at byte 256 and (0, 2) at
    // byte 8. There is no bounds check, so a surface must have been created first.
    uint32_t Pixel(uint32_t row, uint32_t column) const
    {
        uint32_t value = 0;
        std::memcpy(&value, &m_aucMemory[row * 256 + column * 4], 4);
        return value;
    }

    // Page aligned by default: the low 12 bits are 0, which leaves the surface offset register at
    // 0 and puts 0x3FE21 in the address register.
    uint64_t m_uiAddress = 0x3FE21000ull;
    // Copied into plane 0 of each new buffer. 0 selects board memory in the surface address
    // register, and the tests use 1 for anything else.
    int32_t m_iLocation = 0;
    bool m_bFailCreate = false;
    bool m_bNoPlanes = false;
    LStatus m_eBeginStatus = LStatus_OK;
    LStatus m_eEndStatus = LStatus_OK;
    int m_iCreates = 0;
    int m_iDestroys = 0;
    uint32_t m_uiCreateSize = 0;
    uint32_t m_uiAccessPlanes = 0;
    std::vector<uint8_t> m_aucMemory;
};

// A shape of width x height pixels, pixel (r, c) = base + r << 8 | c, in rows
// of pitch pixels (the padding holds 0xDEADBEEF).
struct SShape
{
    // A height of 0 still allocates one row. With 3 x 2 pixels and a pitch of 5 the vector has 10
    // entries, of which columns 3 and 4 of each row keep the padding value.
    SShape(uint32_t width, uint32_t height, uint32_t pitch, uint32_t hotX, uint32_t hotY, uint32_t base = 0xFF000000u)
        : m_auiPixels(static_cast<size_t>(pitch == 0 ? width : pitch) * (height == 0 ? 1 : height), 0xDEADBEEFu)
    {
        // Pitch 0 lays the rows out one after the other with different values, so a reader that
        // follows a pitch of 0 literally can be told from one that takes it as the width.
        const uint32_t stride = pitch == 0 ? width : pitch;
        for (uint32_t r = 0; r < height; ++r)
            for (uint32_t c = 0; c < width; ++c)
                m_auiPixels[r * stride + c] = base | (r << 8) | c;
        // The shape holds a raw pointer into m_auiPixels. It is valid only while this object
        // lives, and a copy of the object would still point at the pixels of the first one.
        m_oShape = {width, height, pitch, hotX, hotY, m_auiPixels.data()};
    }
    std::vector<uint32_t> m_auiPixels;
    tagLVideoOut_CursorShape m_oShape;
};

// The totals are 1920 + 88 + 44 + 148 = 2200 pixels by 1080 + 4 + 5 + 36 = 1125 lines, which at 60
// Hz gives the 148500 kHz. The cursor tests vary only the flags.
tagLVideo_VidParam Timing(uint32_t flags = 0)
{
    tagLVideo_VidParam timing = {1920, 1080, 60, 67, 148500, 88, 44, 148, 4, 5, 36, flags, {0, 0}};
    return timing;
}

constexpr tagLRECT32 sc_oFullHd = {0, 0, 1920, 1080};

struct CursorFixture : testing::Test
{
    // The order of these members matters: the services take pointers to the chip and the manager,
    // and the cursor is built on the services. Destruction runs backwards, so the cursor can still
    // give its surface back to a live manager.
    SimKv5Services m_oChip;
    ScriptedBufferMgr m_oMgr;
    XServices m_oServices{&m_oChip.m_oServices, nullptr, nullptr, &m_oMgr};
    // Index 1 rather than 0, so that a register offset computed without the 0x400 stride misses
    // the expected place.
    XDevCursorKv5 m_oCursor{m_oServices, 1};

    SimRegFile& Regs() { return m_oChip.m_oRegs; }
};

TEST_F(CursorFixture, ShapeFillsTheTopLeftOfTheSurfaceAndKeepsTheHotSpotInPlace)
{
    ASSERT_TRUE(m_oCursor.IsValid());
    EXPECT_EQ(XDev::eTypeCursor, m_oCursor.GetType());
    // The position is checked against this region, so it has to be set before SetCursorPosition
    // can accept (100, 50).
    ASSERT_EQ(LStatus_OK, m_oCursor.UpdateVidParam(Timing(), sc_oFullHd));
    SShape first(32, 32, 32, 0, 0);
    ASSERT_EQ(LStatus_OK, m_oCursor.SetCursorShape(first.m_oShape));
    ASSERT_EQ(LStatus_OK, m_oCursor.SetCursorPosition(100, 50));
    // X sits in the upper half and y in the lower, both biased by 64. With the hot spot at (0, 0)
    // this is 164 and 114.
    EXPECT_EQ(((100u + 64) << 16) | (50u + 64), Regs().Peek(Pos(1)));

    Regs().ClearAccessLog();
    SShape shape(16, 16, 16, 8, 8, 0x80000000u);
    ASSERT_EQ(LStatus_OK, m_oCursor.SetCursorShape(shape.m_oShape));
    // The image corner moves so that the hot spot stays at (100, 50): 100 + 64 - 8 = 156 and 50 +
    // 64 - 8 = 106.
    EXPECT_EQ(156u << 16 | 106u, Regs().Peek(Pos(1)));
    // Surface offset, then address, then position.
    const auto writes = Regs().GetWriteLog();
    // Exactly three writes also means that the control register was not written: setting a shape
    // neither shows nor hides the cursor.
    ASSERT_EQ(3u, writes.size());
    EXPECT_EQ(SrfOffset(1), writes[0].m_uiOffset);
    EXPECT_EQ(0u, writes[0].m_uiValue); // 0x3FE21000 & 0xFE0
    EXPECT_EQ(SrfAddr(1), writes[1].m_uiOffset);
    // The register takes the address shifted right by 12, and bits 28 and up hold the memory
    // location, here 2.
    EXPECT_EQ(0x3FE21u | (2u << 28), writes[1].m_uiValue); // board memory: LOCAL
    EXPECT_EQ(Pos(1), writes[2].m_uiOffset);

    // One surface of 16384 bytes, reused, mapped one plane at a time.
    EXPECT_EQ(1, m_oMgr.m_iCreates);
    EXPECT_EQ(16384u, m_oMgr.m_uiCreateSize);
    EXPECT_EQ(1u, m_oMgr.m_uiAccessPlanes);
    // The first shape was 32 x 32, so the area from 16 to 31 must have been cleared again. Without
    // that, remains of the larger image would show around the smaller one.
    for (uint32_t r = 0; r < 64; ++r)
        for (uint32_t c = 0; c < 64; ++c)
        {
            const uint32_t expected = (r < 16 && c < 16) ? (0x80000000u | (r << 8) | c) : 0u;
            ASSERT_EQ(expected, m_oMgr.Pixel(r, c)) << r << "," << c;
        }

    uint32_t x = 0, y = 0;
    // The position comes back in the caller's coordinates, without the bias of 64, the hot spot or
    // the region origin.
    EXPECT_EQ(LStatus_OK, m_oCursor.GetCursorPosition(x, y));
    EXPECT_EQ(100u, x);
    EXPECT_EQ(50u, y);
}

TEST_F(CursorFixture, PitchWiderThanTheShapeSkipsThePadding)
{
    SShape shape(3, 2, 5, 1, 1);
    // No video parameters have been set here: a shape is accepted without a region.
    ASSERT_EQ(LStatus_OK, m_oCursor.SetCursorShape(shape.m_oShape));
    EXPECT_EQ(0xFF000002u, m_oMgr.Pixel(0, 2));
    // Source row 1 starts at entry 5. Stepping by the width of 3 instead would fetch entry 3,
    // which is padding.
    EXPECT_EQ(0xFF000100u, m_oMgr.Pixel(1, 0));
    // The column right of the shape is cleared, not filled with the 0xDEADBEEF padding.
    EXPECT_EQ(0u, m_oMgr.Pixel(0, 3));
    EXPECT_EQ(0u, m_oMgr.Pixel(2, 0));
}

TEST_F(CursorFixture, SurfaceAddressFieldsAndLocation)
{
    m_oMgr.m_uiAddress = 0xAB12345FE0ull; // 40 bits, not page aligned
    m_oMgr.m_iLocation = 1;               // not board memory: VLOCAL
    SShape shape(1, 1, 0, 0, 0);
    ASSERT_EQ(LStatus_OK, m_oCursor.SetCursorShape(shape.m_oShape));
    // The address is split in two: bits 5 to 11 go to the offset register, here 0xFE0, and the
    // bits from 12 up to the address register, here 0xAB12345.
    EXPECT_EQ(0xFE0u, Regs().Peek(SrfOffset(1)));
    // The 28 address bits fill the register up to bit 27, so the location above them reads 0 for
    // memory that is not on the board.
    EXPECT_EQ(0x0AB12345u, Regs().Peek(SrfAddr(1)));
}

TEST_F(CursorFixture, PositionRangeAndRegion)
{
    // Before any shape nothing is written or kept.
    Regs().ClearAccessLog();
    EXPECT_EQ(LStatus_FAIL, m_oCursor.SetCursorPosition(0, 0));
    EXPECT_TRUE(Regs().GetWriteLog().empty());

    // The region is 640 x 480 with its origin at (100, 20). Positions are relative to that origin.
    const tagLRECT32 region = {100, 20, 740, 500};
    m_oCursor.UpdateVidParam(Timing(), region);
    SShape shape(8, 8, 8, 2, 3);
    ASSERT_EQ(LStatus_OK, m_oCursor.SetCursorShape(shape.m_oShape));

    struct SCase
    {
        uint32_t m_uiX;
        uint32_t m_uiY;
        LStatus m_eStatus;
    };
    // Both far edges are included: x = 640 passes and 641 does not. 0xFFFFFFFF guards against
    // wrap-around, since adding the left edge of 100 in 32 bits would give 99 and look valid. The
    // order counts as well: (0, 481) follows a kept x of 640, so the check that x was not taken
    // over can tell the two apart.
    const SCase cases[] = {{640, 480, LStatus_OK}, {641, 0, LStatus_FAIL},         {0, 481, LStatus_FAIL},
                           {0, 0, LStatus_OK},     {0xFFFFFFFFu, 0, LStatus_FAIL}, {320, 240, LStatus_OK}};
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.m_uiX << "," << c.m_uiY);
        const uint32_t before = Regs().Peek(Pos(1));
        EXPECT_EQ(c.m_eStatus, m_oCursor.ValidatePosition(c.m_uiX, c.m_uiY));
        EXPECT_EQ(c.m_eStatus, m_oCursor.SetCursorPosition(c.m_uiX, c.m_uiY));
        uint32_t x = 0, y = 0;
        m_oCursor.GetCursorPosition(x, y);
        if (c.m_eStatus == LStatus_OK)
        {
            // For (640, 480) this is 100 + 640 + 64 - 2 = 802 and 20 + 480 + 64 - 3 = 561.
            EXPECT_EQ(((100 + c.m_uiX + 64 - 2) << 16) | (20 + c.m_uiY + 64 - 3), Regs().Peek(Pos(1)));
            EXPECT_EQ(c.m_uiX, x);
            EXPECT_EQ(c.m_uiY, y);
        }
        else
        {
            // A refused position leaves both the register and the kept position at the last
            // accepted one.
            EXPECT_EQ(before, Regs().Peek(Pos(1)));
            EXPECT_NE(c.m_uiX, x);
        }
    }

    // An inverted region refuses every position.
    m_oCursor.UpdateVidParam(Timing(), tagLRECT32{10, 0, 5, 100});
    EXPECT_EQ(LStatus_FAIL, m_oCursor.SetCursorPosition(0, 0));
    // The same for the vertical edges, with the bottom at 5 and the top at 10.
    m_oCursor.UpdateVidParam(Timing(), tagLRECT32{0, 10, 100, 5});
    EXPECT_EQ(LStatus_FAIL, m_oCursor.SetCursorPosition(0, 0));
}

TEST_F(CursorFixture, RefusedShapesChangeNothing)
{
    SShape good(16, 16, 16, 8, 8);
    // An accepted shape comes first, so there is an image and a programmed surface that a refused
    // shape could damage.
    ASSERT_EQ(LStatus_OK, m_oCursor.SetCursorShape(good.m_oShape));
    const std::vector<uint8_t> image = m_oMgr.m_aucMemory;

    struct SCase
    {
        const char* m_szName;
        tagLVideoOut_CursorShape m_oShape;
    };
    // Large enough for the 65-pixel cases, so even a shape that got past the check would be read
    // within bounds.
    uint32_t pixels[65 * 65] = {};
    // The hot spot must lie inside the shape, so 4 is refused for a size of 4. A pitch below the
    // width is refused, while 0 is a special value and passes.
    const SCase cases[] = {
        {"65 wide", {65, 1, 65, 0, 0, pixels}},     {"65 high", {1, 65, 1, 0, 0, pixels}},
        {"hot x = width", {4, 4, 4, 4, 0, pixels}}, {"hot y = height", {4, 4, 4, 0, 4, pixels}},
        {"pitch < width", {4, 4, 3, 0, 0, pixels}}, {"no pixels", {4, 4, 4, 0, 0, nullptr}},
        {"zero width", {0, 4, 0, 0, 0, pixels}},    {"zero height", {4, 0, 4, 0, 0, pixels}},
    };
    Regs().ClearAccessLog();
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.m_szName);
        EXPECT_EQ(LStatus_INVALID_PARAM, m_oCursor.Validate(c.m_oShape));
        EXPECT_EQ(LStatus_INVALID_PARAM, m_oCursor.SetCursorShape(c.m_oShape));
    }
    // The access log holds reads as well as writes, so the refusal has to come before the first
    // register access.
    EXPECT_TRUE(Regs().GetAccessLog().empty());
    EXPECT_EQ(image, m_oMgr.m_aucMemory);
    // Largest shape and pitch 0 are accepted.
    EXPECT_EQ(LStatus_OK, m_oCursor.Validate({64, 64, 0, 63, 63, pixels}));
}

TEST_F(CursorFixture, PitchZeroRepeatsTheFirstRow)
{
    SShape shape(4, 3, 0, 0, 0);
    ASSERT_EQ(LStatus_OK, m_oCursor.SetCursorShape(shape.m_oShape));
    // Entry 3 of row 1 in the source is 0xFF000103. Finding 0xFF000003 in all three rows shows
    // that the source pointer did not advance.
    for (uint32_t r = 0; r < 3; ++r)
        EXPECT_EQ(0xFF000003u, m_oMgr.Pixel(r, 3)) << r;
    EXPECT_EQ(0u, m_oMgr.Pixel(3, 0));
}

// Each case scripts one failure in a manager of its own and expects a status, a report or silence,
// and a cursor that behaves as if no shape had been given.
TEST_F(CursorFixture, SurfaceFailures)
{
    SShape shape(4, 4, 4, 0, 0);
    struct SCase
    {
        const char* m_szName;
        void (*m_pfnSetup)(ScriptedBufferMgr&);
        LStatus m_eStatus;
        // True where the cursor itself detects the problem and prints its source file name.
        // Failures of the mapping calls are passed on without output.
        bool m_bReport;
    };
    const SCase cases[] = {
        {"no surface", [](ScriptedBufferMgr& m) { m.m_bFailCreate = true; }, LStatus_OUT_OF_MEMORY, true},
        {"no planes", [](ScriptedBufferMgr& m) { m.m_bNoPlanes = true; }, LStatus_OUT_OF_MEMORY, true},
        {"begin fails", [](ScriptedBufferMgr& m) { m.m_eBeginStatus = LStatus_RESOURCES_BUSY; }, LStatus_RESOURCES_BUSY,
         false},
        {"end fails", [](ScriptedBufferMgr& m) { m.m_eEndStatus = LStatus_TIMEOUT; }, LStatus_TIMEOUT, false},
        {"beyond 40 bits", [](ScriptedBufferMgr& m) { m.m_uiAddress = 0x10000000000ull; }, LStatus_INVALID_PARAM, true},
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.m_szName);
        // Declared before the cursor, so it outlives the cursor's destructor, which may still give
        // a surface back. In the 40-bit case the first bad address is 0x10000000000, or 2 to the
        // power of 40.
        ScriptedBufferMgr mgr;
        c.m_pfnSetup(mgr);
        XServices services(&m_oChip.m_oServices, nullptr, nullptr, &mgr);
        XDevCursorKv5 cursor(services, 0);
        // With a valid region in place, the refused position at the end of the loop can only come
        // from the missing shape.
        cursor.UpdateVidParam(Timing(), sc_oFullHd);
        // Cleared after UpdateVidParam, which may write the control register itself.
        Regs().ClearAccessLog();
        testing::internal::CaptureStdout();
        EXPECT_EQ(c.m_eStatus, cursor.SetCursorShape(shape.m_oShape));
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(c.m_bReport, out.find("XDevCursorKv5.cpp(") != std::string::npos) << out;
        // Registers untouched and no shape kept: positioning still refused.
        EXPECT_TRUE(Regs().GetWriteLog().empty());
        EXPECT_EQ(LStatus_FAIL, cursor.SetCursorPosition(0, 0));
    }
}

TEST_F(CursorFixture, ShowBeforeAnyShapeIsRefusedWithoutTouchingTheCursor)
{
    // These bits would reveal a show: by the rules of the next test, mode 5 would turn 0x318 into
    // 0x0000000D.
    Regs().Poke(Ctl(1), 0x00000318u);
    Regs().ClearAccessLog();
    EXPECT_EQ(LStatus_FAIL, m_oCursor.ShowCursor());
    EXPECT_TRUE(Regs().GetWriteLog().empty());
    EXPECT_EQ(0x00000318u, Regs().Peek(Ctl(1)));
}

TEST_F(CursorFixture, ShowAndHideSetTheModeAndKeepTheFieldPolarity)
{
    m_oCursor.UpdateVidParam(Timing(LVideo_VidParamFlag_BOTTOM_FIELD_FIRST), sc_oFullHd);
    SShape shape(8, 8, 8, 4, 4);
    ASSERT_EQ(LStatus_OK, m_oCursor.SetCursorShape(shape.m_oShape));
    ASSERT_EQ(LStatus_OK, m_oCursor.SetCursorPosition(10, 20));
    // With field polarity in bit 3 the register now reads 0x8000031A, so the mode in the low three
    // bits starts at 2 and must be replaced, not merely ORed with 5.
    Regs().Poke(Ctl(1), Regs().Peek(Ctl(1)) | 0x80000312u); // lut address, low priority, a foreign bit

    Regs().ClearAccessLog();
    EXPECT_EQ(LStatus_OK, m_oCursor.ShowCursor());
    // Bits 4, 8 and 9 are cleared, while bit 3 and the foreign bit 31 survive.
    EXPECT_EQ(0x8000000Du, Regs().Peek(Ctl(1))); // mode 5, field polarity kept
    const auto writes = Regs().GetWriteLog();
    ASSERT_EQ(2u, writes.size());
    EXPECT_EQ(Ctl(1), writes[0].m_uiOffset);
    // Showing the cursor writes the kept position again after the mode: 10 + 64 - 4 = 70 and 20 +
    // 64 - 4 = 80.
    EXPECT_EQ(Pos(1), writes[1].m_uiOffset);
    EXPECT_EQ(((10u + 60) << 16) | (20u + 60), writes[1].m_uiValue);

    EXPECT_EQ(LStatus_OK, m_oCursor.HideCursor());
    // Hiding sets the mode to 0 and leaves the other bits as they were.
    EXPECT_EQ(0x80000008u, Regs().Peek(Ctl(1)));

    // Shown while the kept position no longer fits the region: mode set, failure.
    m_oCursor.UpdateVidParam(Timing(), tagLRECT32{0, 0, 5, 5});
    EXPECT_EQ(LStatus_FAIL, m_oCursor.ShowCursor());
    EXPECT_EQ(5u, Regs().Peek(Ctl(1)) & 7u);
}

TEST_F(CursorFixture, UpdateVidParamSetsOnlyTheFieldPolarity)
{
    Regs().Poke(Ctl(1), 0x00000315u);
    Regs().Poke(Pos(1), 0x12345678u);
    EXPECT_EQ(LStatus_OK, m_oCursor.UpdateVidParam(Timing(LVideo_VidParamFlag_BOTTOM_FIELD_FIRST), sc_oFullHd));
    // Only bit 3 changes, from 0x315 to 0x31D. Unlike ShowCursor, this call keeps bits 4, 8 and 9
    // and the current mode.
    EXPECT_EQ(0x0000031Du, Regs().Peek(Ctl(1)));
    // Interlaced timing alone does not set the polarity. It follows the bottom-field-first flag,
    // so the bit is cleared again.
    EXPECT_EQ(LStatus_OK, m_oCursor.UpdateVidParam(Timing(LVideo_VidParamFlag_INTERLACED), sc_oFullHd));
    EXPECT_EQ(0x00000315u, Regs().Peek(Ctl(1)));
    EXPECT_EQ(0x12345678u, Regs().Peek(Pos(1))); // not moved
}

TEST_F(CursorFixture, ResetIdlesTheCursorAndGivesTheSurfaceBack)
{
    m_oCursor.UpdateVidParam(Timing(), sc_oFullHd);
    SShape shape(8, 8, 8, 0, 0);
    ASSERT_EQ(LStatus_OK, m_oCursor.SetCursorShape(shape.m_oShape));
    ASSERT_EQ(LStatus_OK, m_oCursor.SetCursorPosition(30, 40));
    ASSERT_EQ(LStatus_OK, m_oCursor.ShowCursor());

    Regs().ClearAccessLog();
    // Flag 0 forgets the object's state without a single register read or write, so the chip goes
    // on showing the cursor from its surface.
    EXPECT_EQ(LStatus_OK, m_oCursor.Reset(0));
    EXPECT_TRUE(Regs().GetAccessLog().empty());
    // Still shown by the chip: the surface is kept, not given back.
    EXPECT_EQ(0, m_oMgr.m_iDestroys);
    // Starting at 1 shows that the zeros below are really written by GetCursorPosition.
    uint32_t x = 1, y = 1;
    m_oCursor.GetCursorPosition(x, y);
    EXPECT_EQ(0u, x);
    EXPECT_EQ(0u, y);
    EXPECT_EQ(LStatus_FAIL, m_oCursor.SetCursorPosition(0, 0));
    EXPECT_EQ(LStatus_FAIL, m_oCursor.ShowCursor());

    // A new shape reuses the kept surface; the region was forgotten.
    ASSERT_EQ(LStatus_OK, m_oCursor.SetCursorShape(shape.m_oShape));
    EXPECT_EQ(1, m_oMgr.m_iCreates);
    // X = 1 is needed here: the far edge is included, so (0, 0) fits even an empty region.
    EXPECT_EQ(LStatus_FAIL, m_oCursor.SetCursorPosition(1, 0));

    Regs().ClearAccessLog();
    EXPECT_EQ(LStatus_OK, m_oCursor.Reset(1));
    const auto writes = Regs().GetWriteLog();
    // The control register comes first, so the mode is 0 before the surface address it relies on
    // is cleared.
    const uint32_t expected[] = {Ctl(1), SrfAddr(1), SrfCtl(1), Pos(1)};
    // Must stop the test on a mismatch, because the loop below indexes four entries.
    ASSERT_EQ(4u, writes.size());
    for (size_t i = 0; i < 4; ++i)
    {
        EXPECT_EQ(expected[i], writes[i].m_uiOffset) << i;
        EXPECT_EQ(0u, writes[i].m_uiValue) << i;
    }
    EXPECT_EQ(1, m_oMgr.m_iDestroys);
}

// Runs the same sequence of resets from three starting points. What decides is whether the mode
// was left on, not whether a shape was programmed.
TEST_F(CursorFixture, ResetWithoutFlagGivesTheSurfaceBackOnlyOnceTheChipNoLongerShowsIt)
{
    struct SCase
    {
        const char* m_szLabel;
        bool m_bShow;
        bool m_bHide;
        // The expected number of surfaces given back after Reset(0), which must not change on a
        // second Reset(0).
        int m_iDestroys; // by Reset(0)
    } cases[] = {
        {"never shown", false, false, 1},
        {"shown", true, false, 0},
        {"shown, then hidden", true, true, 1},
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.m_szLabel);
        ScriptedBufferMgr manager;
        XServices services{&m_oChip.m_oServices, nullptr, nullptr, &manager};
        {
            XDevCursorKv5 cursor(services, 2);
            cursor.UpdateVidParam(Timing(), sc_oFullHd);
            SShape shape(8, 8, 8, 0, 0);
            ASSERT_EQ(LStatus_OK, cursor.SetCursorShape(shape.m_oShape));
            if (c.m_bShow)
            {
                ASSERT_EQ(LStatus_OK, cursor.ShowCursor());
            }
            if (c.m_bHide)
            {
                ASSERT_EQ(LStatus_OK, cursor.HideCursor());
            }
            EXPECT_EQ(LStatus_OK, cursor.Reset(0));
            EXPECT_EQ(c.m_iDestroys, manager.m_iDestroys);
            // A second Reset(0) does not free a surface the chip may still show.
            EXPECT_EQ(LStatus_OK, cursor.Reset(0));
            EXPECT_EQ(c.m_iDestroys, manager.m_iDestroys);
            // Once the registers are idled it goes back.
            EXPECT_EQ(LStatus_OK, cursor.Reset(1));
            // The total is 1 in each case: a surface that went back earlier is not destroyed a
            // second time.
            EXPECT_EQ(1, manager.m_iDestroys);
        }
        EXPECT_EQ(1, manager.m_iCreates);
        // The cursor's destructor has run by now and must not have added another destroy.
        EXPECT_EQ(1, manager.m_iDestroys);
    }
}

TEST_F(CursorFixture, DestructorGivesTheSurfaceBackAndBadIndexIsInvalid)
{
    {
        // 3 is the highest valid index. The one below, 4, is refused.
        XDevCursorKv5 cursor(m_oServices, 3);
        SShape shape(2, 2, 2, 0, 0);
        ASSERT_EQ(LStatus_OK, cursor.SetCursorShape(shape.m_oShape));
        EXPECT_NE(0u, Regs().Peek(SrfAddr(3)));
    }
    // No Reset was called, so this one destroy comes from the destructor.
    EXPECT_EQ(1, m_oMgr.m_iDestroys);

    Regs().ClearAccessLog();
    testing::internal::CaptureStdout();
    // A bad index only makes the object invalid: nothing is printed and no register is touched.
    XDevCursorKv5 bad(m_oServices, 4);
    EXPECT_TRUE(testing::internal::GetCapturedStdout().empty());
    EXPECT_FALSE(bad.IsValid());
    EXPECT_TRUE(Regs().GetAccessLog().empty());
}

// The image lands in board memory through the chip's buffer manager, at the
// address the surface registers point to.
TEST(CursorOnBoardMemory, ImageReachesBoardMemoryAtTheProgrammedAddress)
{
    SimKv5Services chip;
    SimBoardMemory board(0x40000000, 0x8000000);
    // Must be set before the manager is built on this hardware access, so that the image written
    // by the cursor ends up in the simulated board.
    chip.m_oHw.m_poMemAccess = &board;
    board.Attach(chip.m_oRegs, 0);
    chip.m_oRegs.Poke(0x26FC, 0xC0000000u); // chip initialised
    XBufferMgr_Kv5 mgr(chip.m_oHw, chip.m_oOs, 1);
    XServices services(&chip.m_oServices, nullptr, nullptr, &mgr);
    {
        XDevCursorKv5 cursor(services, 2);
        SShape shape(16, 16, 16, 8, 8, 0x7F000000u);
        ASSERT_EQ(LStatus_OK, cursor.SetCursorShape(shape.m_oShape));

        const uint32_t srfAddr = chip.m_oRegs.Peek(SrfAddr(2));
        EXPECT_EQ(2u, srfAddr >> 28);
        // Reverses the split made by the cursor: 28 bits of page number shifted left by 12,
        // combined with the low bits from the offset register.
        const uint64_t address = (static_cast<uint64_t>(srfAddr & 0x0FFFFFFF) << 12) | chip.m_oRegs.Peek(SrfOffset(2));
        // 16384 is 64 x 64 x 4 bytes. A wrong address has to stop the test here, because the loop
        // reads the board through a raw pointer.
        ASSERT_LT(address + 16384, board.GetBoardSize());
        const uint8_t* image = board.GetBoard() + address;
        for (uint32_t r = 0; r < 64; ++r)
            for (uint32_t c = 0; c < 64; ++c)
            {
                uint32_t value = 0;
                std::memcpy(&value, image + r * 256 + c * 4, 4);
                const uint32_t expected = (r < 16 && c < 16) ? (0x7F000000u | (r << 8) | c) : 0u;
                ASSERT_EQ(expected, value) << r << "," << c;
            }
        // Position (0, 0) with hot spot (8, 8).
        EXPECT_EQ((56u << 16) | 56u, chip.m_oRegs.Peek(Pos(2)));
    }
}

} // namespace XDevCursorKv5Tests
