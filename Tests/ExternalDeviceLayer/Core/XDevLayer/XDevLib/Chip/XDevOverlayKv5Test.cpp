// Kv5 overlay plane: mixing modes, surface and placement set-up, field and
// interlaced addressing, flip notifications, counters over the display's
// shared field counter, visibility and reset.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "SimClock.h"
#include "SimCoreInit.h"
#include "SimKv5Display.h"
#include "SimKv5Interrupts.h"
#include "SimKv5Services.h"
#include "SimLayerTask.h"
#include "SimReferenceCnt.h"
#include "XBuffer.h"
#include "XCounterMgr.h"
#include "XDevCrtcRequesterKv5.h"
#include "XDevOverlayKv5.h"
#include "XInterruptAlgo_Kv5.h"
#include "XInterruptMgr.h"
#include "XServices.h"

namespace XDevOverlayKv5Tests
{

// Offset and value pairs in the order they were written. Comparing two of these lists therefore
// checks the order of the writes too.
typedef std::vector<std::pair<uint32_t, uint32_t>> CWrites;

constexpr unsigned int sc_uiDisplay = 1;
// The register blocks of the displays lie 0x400 apart, so display 1 has its overlay control at
// 0x1100 + 0x400 = 0x1500.
constexpr uint32_t sc_uiStride = 0x400 * sc_uiDisplay;

// Display-1 offsets of the registers under test.
constexpr uint32_t R(uint32_t display0Offset)
{
    return display0Offset + sc_uiStride;
}
const uint32_t sc_uiFieldCnt = R(0x1020);
const uint32_t sc_uiOvlCtl = R(0x1100);
const uint32_t sc_uiOvlCtl2 = R(0x1104);
const uint32_t sc_uiHSrcSt = R(0x1108);
const uint32_t sc_uiHSrcEnd = R(0x110C);
const uint32_t sc_uiHSrcLst = R(0x1110);
const uint32_t sc_uiVSrcSt = R(0x1114);
const uint32_t sc_uiVSrcEnd = R(0x1118);
const uint32_t sc_uiFlipCnt = R(0x1128);
const uint32_t sc_uiSrfA1 = R(0x1148);
const uint32_t sc_uiSrfA2 = R(0x114C);
const uint32_t sc_uiSrfCtl = R(0x1158);
const uint32_t sc_uiCscCtl = R(0x1200);
const uint32_t sc_uiHOvl = R(0x124C);
const uint32_t sc_uiVOvl = R(0x1268);
const uint32_t sc_uiKeyHigh = R(0x1300);
const uint32_t sc_uiKeyLow = R(0x1304);
const uint32_t sc_uiVmixCtl = R(0x1308);
const uint32_t sc_uiBlend = R(0x1310);

constexpr tagLPixelFormat sc_eArgb = static_cast<tagLPixelFormat>(54);

// Copies a raw word over the colour structure so that tests can give packed ten-bit components:
// bits 0 to 9, 10 to 19 and 20 to 29. The top two bits are not part of the key; 0x40100401 is
// expected in the register as 0x00100401.
tagLVideoOut_Color1024 Color(uint32_t word)
{
    tagLVideoOut_Color1024 color;
    std::memcpy(&color, &word, sizeof(word));
    return color;
}

// Builds a buffer with a single plane whose size, format and location match the buffer's own. A
// default-constructed XBuffer, which has no plane, is what the tests use for the failing case.
void MakeBuffer(XBuffer& out, tagLPixelFormat format, uint32_t width, uint32_t height, uint32_t pitch, uint64_t address,
                int32_t location = 0)
{
    XPlane plane;
    plane.Init(width, height, pitch, address, format, location);
    out = XBuffer(&plane, 1, width, height, format, location, XBuffer::eVideo, 0, nullptr, nullptr);
}

// One overlay on display 1 with simulated registers, display and interrupts. The declaration order
// matters: m_oOverlay comes after the services and managers it uses, so it is built last of them
// and destroyed first, while the interrupt manager that holds its handler still exists.
class XDevOverlayKv5Test : public testing::Test
{
protected:
    XDevOverlayKv5Test()
        : m_oIrq(m_oChip.m_oRegs), m_oDisplay(m_oChip.m_oRegs, m_oIrq, sc_uiDisplay),
          m_oMgr(m_oChip.m_oOs, new XInterruptAlgo_Kv5(m_oChip.m_oHw, 1)), m_oCounterMgr(nullptr, nullptr, 0, 0),
          m_oServices(&m_oChip.m_oServices, &m_oMgr, &m_oCounterMgr, nullptr), m_oOverlay(m_oServices, sc_uiDisplay)
    {
        MakeBuffer(m_oBuffer, sc_eArgb, 640, 480, 1024, 0x1234567000ull);
        // Rectangles are left, top, right, bottom with the right and bottom edges outside: {100,
        // 200, 300, 300} is 200 columns by 100 lines. The default position {10, 20} is where the
        // source window starts in the 640x480 surface.
        m_oRegion = {0, 0, 1920, 1080};
        m_oRect = {100, 200, 300, 300};
        m_oPos = {10, 20};
    }
    // Interrupts go off before the members are destroyed, so no dispatch can reach the overlay's
    // handler while it is being removed.
    ~XDevOverlayKv5Test() override { m_oMgr.Disable(); }

    // The overlay has registered its handler in the constructor, before the manager is enabled.
    // Clearing the log last keeps set-up accesses out of what the tests compare.
    void SetUp() override
    {
        ASSERT_TRUE(m_oOverlay.IsValid());
        m_oMgr.Enable();
        ASSERT_TRUE(m_oMgr.IsEnabled());
        m_oChip.m_oRegs.ClearAccessLog();
    }

    // Gives the overlay its timing and active region, which an enable needs. The ASSERT inside
    // returns from this helper alone; the calling test goes on after a failure here.
    void Timing(uint32_t flags)
    {
        tagLVideo_VidParam vidParam = {};
        vidParam.uiHActive = 1920;
        vidParam.uiVActive = 1080;
        vidParam.uiFlags = flags;
        ASSERT_EQ(LStatus_OK, m_oOverlay.UpdateVidParam(vidParam, m_oRegion));
    }

    // Enables with the fixture's rectangle, position and buffer and hands the status back, so
    // tests can also use it where the enable has to be refused.
    LStatus EnableAlpha(int visible = 1)
    {
        return m_oOverlay.EnableOverlayWithPixelAlphaBlending(m_oRect, m_oPos, m_oBuffer, LVideoOut_OverlayAlphaMode_0,
                                                              visible);
    }

    // One field start of the display, dispatched on this thread.
    void Field(bool longField = true)
    {
        // The simulated display first moves its field count and time stamp and raises the
        // interrupt; OnInterrupt then runs the handlers. Both happen on the calling thread, so
        // counters and notifications can be checked right after the call.
        m_oDisplay.Field(longField);
        m_oMgr.OnInterrupt();
    }

    // Writes to the display registers (the interrupt block's are left out).
    CWrites Writes() const
    {
        CWrites writes;
        // The range 0x1000 to 0x1FFF holds four displays at 0x400 each, so a write to the wrong
        // display would show up here as well.
        for (const SSimRegAccess& access : m_oChip.m_oRegs.GetWriteLog())
            if (access.m_uiOffset >= 0x1000 && access.m_uiOffset < 0x2000)
                writes.push_back({access.m_uiOffset, access.m_uiValue});
        return writes;
    }
    CWrites WritesTo(const std::vector<uint32_t>& offsets) const
    {
        // The outer loop runs over the writes, so the result keeps the order of writing and not
        // the order of the offsets passed in.
        CWrites writes;
        for (const auto& write : Writes())
            for (uint32_t offset : offsets)
                if (write.first == offset)
                    writes.push_back(write);
        return writes;
    }
    // A primary surface fetch and an overlay of the display, stamped from a
    // board reference count of their own (m_oRefCnt), made with the
    // interrupts off as the board makes its engines. Start checks them and
    // switches the interrupts on; SwitchOn enables the primary and the
    // overlay over 1920x1080. Both are disabled, then the interrupts, before
    // their handlers go.
    struct SEnginesOnABoardClock
    {
        explicit SEnginesOnABoardClock(XDevOverlayKv5Test& test)
            : m_oTest(test), m_oCounterMgr(&m_oRefCnt, nullptr, 0, 0x100),
              m_oServices(&test.m_oChip.m_oServices, &test.m_oMgr, &m_oCounterMgr, nullptr),
              m_oCore(test.m_oChip.m_oRegs, &m_asLog)
        {
            // The handlers are registered with the interrupts off, which is why the two engines
            // are optionals filled in the body: as plain members they would be built before this
            // call.
            test.m_oMgr.Disable();
            m_oPrimary.emplace(m_oServices, m_oCore, sc_uiDisplay, nullptr);
            m_oOverlay.emplace(m_oServices, sc_uiDisplay);
        }
        // The engines are stopped while the interrupt manager still works, then the manager is
        // switched off. After the body the optionals are destroyed in reverse order, overlay
        // before primary, and the services they use go last.
        ~SEnginesOnABoardClock()
        {
            m_oOverlay->DisableOverlay();
            m_oPrimary->Disable();
            m_oTest.m_oMgr.Disable();
        }
        // Separate from the constructor because the ASSERT macros need a function that returns
        // void. Callers wrap the call in ASSERT_NO_FATAL_FAILURE, since a failure in here would
        // not stop them by itself.
        void Start()
        {
            ASSERT_TRUE(m_oPrimary->IsValid());
            ASSERT_TRUE(m_oOverlay->IsValid());
            m_oTest.m_oMgr.Enable();
            ASSERT_TRUE(m_oTest.m_oMgr.IsEnabled());
        }
        // The reference count at this moment is the base for the first time stamp, so callers set
        // the ticks of m_oRefCnt beforehand.
        void SwitchOn()
        {
            ASSERT_EQ(LStatus_OK, m_oPrimary->Enable());
            tagLVideo_VidParam vidParam = {};
            vidParam.uiHActive = 1920;
            vidParam.uiVActive = 1080;
            ASSERT_EQ(LStatus_OK, m_oOverlay->UpdateVidParam(vidParam, m_oTest.m_oRegion));
            ASSERT_EQ(LStatus_OK, m_oOverlay->EnableOverlayWithPixelAlphaBlending(m_oTest.m_oRect, m_oTest.m_oPos,
                                                                                  m_oTest.m_oBuffer,
                                                                                  LVideoOut_OverlayAlphaMode_0, 1));
        }
        // The time stamp of the engine's last field.
        template <typename ENGINE> static uint64_t TimeOf(ENGINE& engine)
        {
            // A template because the two engine types are used through GetCounters alone. The
            // status is not looked at; if a call stores nothing, the result stays 0.
            uint64_t fields = 0, flips = 0, time = 0;
            int top = 0;
            engine.GetCounters(fields, flips, time, top);
            return time;
        }
        uint64_t PrimaryTime() { return TimeOf(*m_oPrimary); }
        uint64_t OverlayTime() { return TimeOf(*m_oOverlay); }

        XDevOverlayKv5Test& m_oTest;
        SimReferenceCnt m_oRefCnt;
        XCounterMgr m_oCounterMgr;
        XServices m_oServices;
        std::vector<std::string> m_asLog;
        SimCoreInit m_oCore;
        std::optional<XDevCrtcRequesterKv5> m_oPrimary;
        std::optional<XDevOverlayKv5> m_oOverlay;
    };

    // The counter moves by 16 for one field of the display, so three fields after a counter reset
    // read as 48.
    uint64_t FieldCounter() const
    {
        uint64_t fields = 0, flips = 0, time = 0;
        int top = 0;
        m_oOverlay.GetCounters(fields, flips, time, top);
        return fields;
    }

    // The members are initialised in this order, whatever the constructor's list says: registers
    // first, then the interrupt and display models on top of them, the managers, the services and
    // finally the overlay.
    SimKv5Services m_oChip;
    SimKv5Interrupts m_oIrq;
    SimKv5Display m_oDisplay;
    XInterruptMgr m_oMgr;
    XCounterMgr m_oCounterMgr;
    XServices m_oServices;
    XDevOverlayKv5 m_oOverlay;
    XBuffer m_oBuffer;
    tagLRECT32 m_oRegion;
    tagLRECT32 m_oRect;
    tagLPOS32 m_oPos;
};


TEST_F(XDevOverlayKv5Test, ConstructionRegistersADisabledFieldHandlerOnTheDisplay)
{
    ASSERT_EQ(1, m_oMgr.GetHandlers().GetCount());
    const XInterruptHandler* handler = m_oMgr.GetHandlers()[0];
    EXPECT_EQ(XInterruptHandler::eCrtcField, handler->m_eType);
    EXPECT_EQ(sc_uiDisplay, handler->m_uiSource);
    EXPECT_EQ(0, handler->m_bIsDeferred);
    EXPECT_EQ(0, handler->m_bIsEnabled.load());
    // The handler is registered but not enabled, so the wait is refused at once and does not run
    // into a time-out.
    EXPECT_EQ(LStatus_FAIL, m_oOverlay.WaitForFieldStart(0));
    uint64_t luid = 0;
    EXPECT_EQ(LStatus_OK, m_oOverlay.GetFieldCounterLUID(luid));

    m_oMgr.Disable();
    {
        // Displays 0 to 3 exist. The overlay for display 4 is not valid and registers no handler,
        // so the count becomes 2 through the one for display 3 and falls back to 1 when the block
        // ends.
        XDevOverlayKv5 beyond(m_oServices, 4);
        EXPECT_FALSE(beyond.IsValid());
        XDevOverlayKv5 other(m_oServices, 3);
        EXPECT_TRUE(other.IsValid());
        EXPECT_EQ(2, m_oMgr.GetHandlers().GetCount());
    }
    EXPECT_EQ(1, m_oMgr.GetHandlers().GetCount());
}

TEST_F(XDevOverlayKv5Test, EachMixingModeWritesItsMixerControl)
{
    // A row holds the mixer writes of the enable itself. The test appends one more write of the
    // mixer control for the visibility step: bit 2 is set when shown and clear when hidden, as in
    // 0x44 against 0x40 for colour key mode 1.
    struct SCase
    {
        const char* m_szName;
        std::function<LStatus(XDevOverlayKv5&, int)> m_oEnable;
        CWrites m_aoMixer; // mixer writes of the enable operation itself, visibility excluded
        uint32_t m_uiShownCtl;
        uint32_t m_uiHiddenCtl;
    };
    const tagLRECT32 rect = m_oRect;
    const tagLPOS32 pos = m_oPos;
    const XBuffer* buffer = &m_oBuffer;
    // Constant blending differs from the other rows: the factor is written before the mixer
    // control, with 0x80 placed at bit 16 as 0x00800000, and bit 2 is not set until the visibility
    // step, so 0x03 is followed by 0x07.
    const SCase cases[] = {
        {"color key mode 0",
         [&](XDevOverlayKv5& o, int v)
         {
             return o.EnableOverlayWithColorKey(Color(0x40100401), Color(0xFFFFFFFF), rect, pos, *buffer,
                                                LVideoOut_OverlayColorKeyMode_0, v);
         },
         {{sc_uiVmixCtl, 0x04}, {sc_uiKeyLow, 0x00100401}, {sc_uiKeyHigh, 0x3FFFFFFF}},
         0x04,
         0x00},
        {"color key mode 1",
         [&](XDevOverlayKv5& o, int v)
         {
             return o.EnableOverlayWithColorKey(Color(0x00000000), Color(0x00300C03), rect, pos, *buffer,
                                                LVideoOut_OverlayColorKeyMode_1, v);
         },
         {{sc_uiVmixCtl, 0x44}, {sc_uiKeyLow, 0x00000000}, {sc_uiKeyHigh, 0x00300C03}},
         0x44,
         0x40},
        {"pixel alpha mode 0",
         [&](XDevOverlayKv5& o, int v)
         { return o.EnableOverlayWithPixelAlphaBlending(rect, pos, *buffer, LVideoOut_OverlayAlphaMode_0, v); },
         {{sc_uiVmixCtl, 0x05}},
         0x05,
         0x01},
        {"pixel alpha mode 1",
         [&](XDevOverlayKv5& o, int v)
         { return o.EnableOverlayWithPixelAlphaBlending(rect, pos, *buffer, LVideoOut_OverlayAlphaMode_1, v); },
         {{sc_uiVmixCtl, 0x0D}},
         0x0D,
         0x09},
        {"constant factor",
         [&](XDevOverlayKv5& o, int v)
         { return o.EnableOverlayWithConstantBlendingFactor(0x80, rect, pos, *buffer, v); },
         {{sc_uiBlend, 0x00800000}, {sc_uiVmixCtl, 0x03}},
         0x07,
         0x03},
    };
    Timing(0);
    const std::vector<uint32_t> mixer = {sc_uiVmixCtl, sc_uiKeyLow, sc_uiKeyHigh, sc_uiBlend};
    for (const SCase& c : cases)
    {
        for (int visible = 0; visible <= 1; ++visible)
        {
            SCOPED_TRACE(std::string(c.m_szName) + (visible ? " shown" : " hidden"));
            // The previous pass is switched off before the log is cleared; otherwise the writes
            // that clear the overlay would be compared with the next mode's list.
            m_oOverlay.DisableOverlay();
            m_oChip.m_oRegs.ClearAccessLog();
            ASSERT_EQ(LStatus_OK, c.m_oEnable(m_oOverlay, visible));
            CWrites expected = c.m_aoMixer;
            expected.push_back({sc_uiVmixCtl, visible ? c.m_uiShownCtl : c.m_uiHiddenCtl});
            EXPECT_EQ(expected, WritesTo(mixer));
            EXPECT_EQ(visible ? 1u : 0u, m_oChip.m_oRegs.Peek(sc_uiOvlCtl) & 1);
            EXPECT_EQ(visible, m_oOverlay.IsVisible());
            EXPECT_EQ(1, m_oOverlay.IsEnabled());
        }
    }
}

TEST_F(XDevOverlayKv5Test, ArgumentFaultsAreRefusedWithNothingWritten)
{
    // With a valid timing in place, a refusal below comes from the argument or state the row names
    // and not from an absent active region.
    Timing(0);
    struct SCase
    {
        const char* m_szName;
        std::function<LStatus()> m_oCall;
        LStatus m_eExpected;
    };
    auto key = [&](uint32_t low, uint32_t high, uint32_t mode)
    {
        return m_oOverlay.EnableOverlayWithColorKey(Color(low), Color(high), m_oRect, m_oPos, m_oBuffer,
                                                    static_cast<LVideoOut_OverlayColorKeyMode>(mode), 1);
    };
    // The key limits are compared component by component. In the second row the low component 1 is
    // 0x80000 >> 10 = 512 and the high one 511, although the whole low word is smaller than the
    // high word. A comparison of the words would let it pass.
    const SCase cases[] = {
        {"component 0 above", [&] { return key(0x00000201, 0x00000200, 0); }, LStatus_INVALID_PARAM},
        {"component 1 above", [&] { return key(0x00080000, 0x3FF7FFFF, 0); }, LStatus_INVALID_PARAM},
        {"component 2 above", [&] { return key(0x20000000, 0x1FFFFFFF, 1); }, LStatus_INVALID_PARAM},
        {"color key mode 2", [&] { return key(0, 0, 2); }, LStatus_INVALID_PARAM},
        {"alpha mode 2",
         [&]
         {
             return m_oOverlay.EnableOverlayWithPixelAlphaBlending(m_oRect, m_oPos, m_oBuffer,
                                                                   static_cast<LVideoOut_OverlayAlphaMode>(2), 1);
         },
         LStatus_INVALID_PARAM},
        {"factor 256",
         [&] { return m_oOverlay.EnableOverlayWithConstantBlendingFactor(256, m_oRect, m_oPos, m_oBuffer, 1); },
         LStatus_FAIL},
        {"factor while not enabled", [&] { return m_oOverlay.SetOverlayConstantBlendingFactor(1); }, LStatus_FAIL},
        {"show while not enabled", [&] { return m_oOverlay.ShowOverlay(); }, LStatus_FAIL},
        {"hide while not enabled", [&] { return m_oOverlay.HideOverlay(); }, LStatus_FAIL},
        {"regions while not enabled", [&] { return m_oOverlay.SetOverlayRegions(m_oRect, m_oPos); }, LStatus_FAIL},
        {"buffer while not enabled", [&] { return m_oOverlay.SetBuffer(m_oBuffer, 0, LVideoOut_FlipType_IMMEDIATE); },
         LStatus_FAIL},
        {"empty active region",
         [&] {
             return m_oOverlay.UpdateVidParam(tagLVideo_VidParam(), tagLRECT32{0, 0, 0, 10});
         },
         LStatus_INVALID_PARAM},
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.m_szName);
        m_oChip.m_oRegs.ClearAccessLog();
        EXPECT_EQ(c.m_eExpected, c.m_oCall());
        EXPECT_TRUE(Writes().empty());
    }
    // Equal components are accepted.
    EXPECT_EQ(LStatus_OK, key(0x12345678, 0x12345678, 0));
}

TEST_F(XDevOverlayKv5Test, ConstantFactorChangesOnlyInConstantBlending)
{
    Timing(0);
    // The overlay is enabled here, but with a colour key, so the refusal that follows depends on
    // the mixing mode and not on the enabled state.
    ASSERT_EQ(LStatus_OK, m_oOverlay.EnableOverlayWithColorKey(Color(0), Color(0x3FFFFFFF), m_oRect, m_oPos, m_oBuffer,
                                                               LVideoOut_OverlayColorKeyMode_0, 1));
    EXPECT_EQ(LStatus_FAIL, m_oOverlay.SetOverlayConstantBlendingFactor(10));

    ASSERT_EQ(LStatus_OK, m_oOverlay.EnableOverlayWithConstantBlendingFactor(0, m_oRect, m_oPos, m_oBuffer, 1));
    m_oChip.m_oRegs.ClearAccessLog();
    EXPECT_EQ(LStatus_FAIL, m_oOverlay.SetOverlayConstantBlendingFactor(256));
    EXPECT_EQ(LStatus_OK, m_oOverlay.SetOverlayConstantBlendingFactor(255));
    // 255 is the largest factor and sits in bits 16 to 23. The refused 256 has left no write, so
    // this is the whole list.
    EXPECT_EQ((CWrites{{sc_uiBlend, 0x00FF0000}}), Writes());
}

TEST_F(XDevOverlayKv5Test, EnableBeforeUpdateVidParamFails)
{
    // The rectangle is checked against the active region that UpdateVidParam supplies. Without one
    // the enable fails before it touches a register.
    EXPECT_EQ(LStatus_FAIL, EnableAlpha());
    EXPECT_TRUE(Writes().empty());
    EXPECT_EQ(0, m_oOverlay.IsEnabled());
}

TEST_F(XDevOverlayKv5Test, PlacementAndSurfaceRefusals)
{
    Timing(0);
    struct SCase
    {
        const char* m_szName;
        tagLRECT32 m_oRect;
        tagLPOS32 m_oPos;
        tagLPixelFormat m_eFormat;
        uint32_t m_uiPitch;
    };
    // Most rows miss a limit by one. With a 640x480 surface and a 100x100 window, x = 541 ends at
    // 641 and y = 381 at 481; a pitch of 639 is one below the width, and 0x10000 is one more than
    // 16 bits can hold.
    const tagLPixelFormat argb = sc_eArgb;
    const SCase cases[] = {
        {"left of the region", {-1, 0, 100, 100}, {0, 0}, argb, 1024},
        {"below the region", {0, 0, 100, 1081}, {0, 0}, argb, 1024},
        {"right of the region", {1800, 0, 1921, 100}, {0, 0}, argb, 1024},
        {"empty width", {100, 0, 100, 100}, {0, 0}, argb, 1024},
        {"empty height", {0, 50, 100, 50}, {0, 0}, argb, 1024},
        {"beyond the surface width", {0, 0, 100, 100}, {541, 0}, argb, 1024},
        {"beyond the surface height", {0, 0, 100, 100}, {0, 381}, argb, 1024},
        {"negative source x", {0, 0, 100, 100}, {-10, 0}, argb, 1024},
        {"negative source y", {0, 0, 100, 100}, {0, -1}, argb, 1024},
        {"format outside the table", {0, 0, 100, 100}, {0, 0}, static_cast<tagLPixelFormat>(52), 1024},
        {"pitch above 0xFFFF", {0, 0, 100, 100}, {0, 0}, argb, 0x10000},
        {"pitch below the width", {0, 0, 100, 100}, {0, 0}, argb, 639},
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.m_szName);
        XBuffer buffer;
        // The table's pitch and format go into a new buffer for each row, while the surface size
        // stays 640x480.
        MakeBuffer(buffer, c.m_eFormat, 640, 480, c.m_uiPitch, 0x100000);
        m_oChip.m_oRegs.ClearAccessLog();
        EXPECT_EQ(LStatus_FAIL, m_oOverlay.EnableOverlayWithPixelAlphaBlending(c.m_oRect, c.m_oPos, buffer,
                                                                               LVideoOut_OverlayAlphaMode_0, 1));
        EXPECT_TRUE(Writes().empty());
    }
    // The surface's last column and line are reachable.
    m_oRect = {0, 0, 100, 100};
    // 540 + 100 = 640 and 380 + 100 = 480, so the window ends exactly at the edges of the surface
    // and is accepted.
    m_oPos = {540, 380};
    EXPECT_EQ(LStatus_OK, EnableAlpha());

    // A buffer without planes is a failed check.
    XBuffer empty;
    testing::internal::CaptureStdout();
    EXPECT_EQ(LStatus_FAIL,
              m_oOverlay.EnableOverlayWithPixelAlphaBlending(m_oRect, m_oPos, empty, LVideoOut_OverlayAlphaMode_0, 1));
    EXPECT_NE(std::string::npos, testing::internal::GetCapturedStdout().find("Assertion failed"));
}

TEST_F(XDevOverlayKv5Test, SetupProgramsSurfacePlacementAndAddressInOrder)
{
    Timing(0);
    // The registers are filled with ones, so the expected values show which bits the set-up clears
    // or replaces and which it leaves as they were. The mixer control is the exception: its ones
    // are gone afterwards because the register is written as a whole.
    m_oChip.m_oRegs.Poke(sc_uiOvlCtl, 0xFFFFFFFE);
    m_oChip.m_oRegs.Poke(sc_uiOvlCtl2, 0xFFFFFFFF);
    m_oChip.m_oRegs.Poke(sc_uiSrfCtl, 0xFFFFFFFF);
    m_oChip.m_oRegs.Poke(sc_uiHSrcLst, 0xFFFFFFFF);
    m_oChip.m_oRegs.Poke(sc_uiCscCtl, 0x00000001);
    m_oChip.m_oRegs.Poke(sc_uiVmixCtl, 0xFFFFFF00);
    ASSERT_EQ(LStatus_OK, EnableAlpha(0));

    // Clears bits 7, 8 and 12, sets bit 14 and puts 0x130 into bits 23 to 31; the others keep the
    // value poked above. Bit 0, the visibility, was clear to begin with.
    const uint32_t ctl = (0xFFFFFFFEu & ~((3u << 7) | (1u << 12) | (0x1FFu << 23))) | (1u << 14) | (0x130u << 23);
    // Bits 28 to 31 become 8 and bits 17 to 25 become 0x130. The low half still holds ones here
    // and receives the pitch in a later write.
    const uint32_t srfCtl = (0xFFFFFFFFu & ~((0xFu << 28) | (0x1FFu << 17))) | (8u << 28) | (0x130u << 17);
    // The register takes the address without its low 12 bits: 0x1234567000 >> 12 is 0x01234567.
    // Bits 28 and up carry the memory target.
    const uint32_t address = 0x01234567u | (2u << 28); // plane location 0: LOCAL
    // Surface format and placement come first, then pitch and both addresses, then the mixer and
    // last the visibility. End values are inclusive: a window 200 wide from x = 10 ends at 209,
    // and 100 lines from 20 end at 119. The rectangle's right edge of 300 becomes 299 in the upper
    // half of its register.
    const CWrites expected = {
        {sc_uiCscCtl, 0x00000003},
        {sc_uiSrfCtl, srfCtl},
        {sc_uiHSrcLst, (640u << 16) | 0xFFFF},
        {sc_uiOvlCtl2, 0xFFFFFFFFu & ~((3u << 8) | (0xFu << 16))},
        {sc_uiOvlCtl, ctl},
        {sc_uiHSrcSt, 10u << 16},
        {sc_uiHSrcEnd, (10u + 200 - 1) << 16},
        {sc_uiVSrcSt, 20},
        {sc_uiVSrcEnd, 20 + 100 - 1},
        {sc_uiHOvl, (299u << 16) | 100},
        {sc_uiVOvl, (299u << 16) | 200},
        {sc_uiSrfCtl, (srfCtl & 0xFFFF0000u) | 1024},
        {sc_uiSrfA1, address},
        {sc_uiSrfA2, address},
        {R(0x1308), 0x05},
        {sc_uiOvlCtl, ctl & ~1u},
        {R(0x1308), 0x01},
    };
    EXPECT_EQ(expected, Writes());
    // The reads of the set-up come first, in their order.
    const std::vector<SSimRegAccess> log = m_oChip.m_oRegs.GetAccessLog();
    ASSERT_GE(log.size(), 5u);
    // These registers are changed by read-modify-write. The first five accesses are all reads, so
    // none of the set-up's own writes can have altered what is read.
    const uint32_t reads[] = {sc_uiSrfCtl, sc_uiHSrcLst, sc_uiOvlCtl2, sc_uiOvlCtl, sc_uiCscCtl};
    for (int i = 0; i < 5; ++i)
    {
        EXPECT_FALSE(log[i].m_bWrite);
        EXPECT_EQ(reads[i], log[i].m_uiOffset);
    }

    tagLRECT32 rect = {};
    tagLPOS32 pos = {};
    EXPECT_EQ(LStatus_OK, m_oOverlay.GetOverlayRegions(rect, pos));
    EXPECT_EQ(300, rect.iRight);
    EXPECT_EQ(20, pos.iY);

    // The same placement again writes nothing; another one is checked and written.
    m_oChip.m_oRegs.ClearAccessLog();
    EXPECT_EQ(LStatus_OK, m_oOverlay.SetOverlayRegions(m_oRect, m_oPos));
    EXPECT_TRUE(Writes().empty());
    // 600 + 200 is beyond the surface width of 640. The refusal leaves the old placement in force
    // and writes nothing.
    EXPECT_EQ(LStatus_FAIL, m_oOverlay.SetOverlayRegions(m_oRect, tagLPOS32{600, 0}));
    EXPECT_TRUE(Writes().empty());
    EXPECT_EQ(LStatus_OK, m_oOverlay.SetOverlayRegions(m_oRect, tagLPOS32{0, 0}));
    // Four source registers and two for the position on the display. Pitch and address are not
    // part of a placement change.
    EXPECT_EQ(6u, Writes().size());

    // Board-memory location other than 0 selects VLOCAL.
    XBuffer other;
    // 0xFFFFFFF000 is the highest 4 KiB boundary below 2^40. Shifted right by 12 it fills all 28
    // address bits as 0x0FFFFFFF, and the target bits above them are 0 for this location.
    MakeBuffer(other, sc_eArgb, 640, 480, 2048, 0xFFFFFFF000ull, 1);
    m_oChip.m_oRegs.ClearAccessLog();
    EXPECT_EQ(LStatus_OK, m_oOverlay.SetBuffer(other, 1, LVideoOut_FlipType_IMMEDIATE));
    EXPECT_EQ(
        (CWrites{{sc_uiSrfCtl, (srfCtl & 0xFFFF0000u) | 2048}, {sc_uiSrfA1, 0x0FFFFFFF}, {sc_uiSrfA2, 0x0FFFFFFF}}),
        Writes());

    // An address beyond 40 bits is a failed check.
    MakeBuffer(other, sc_eArgb, 640, 480, 1024, 0x10000000000ull);
    m_oChip.m_oRegs.ClearAccessLog();
    testing::internal::CaptureStdout();
    // 0x10000000000 is 2^40, the first address that needs a 41st bit. The check comes before the
    // pitch is written, so the surface shown so far stays programmed completely.
    EXPECT_EQ(LStatus_FAIL, m_oOverlay.SetBuffer(other, 1, LVideoOut_FlipType_IMMEDIATE));
    EXPECT_NE(std::string::npos, testing::internal::GetCapturedStdout().find("Assertion failed"));
    EXPECT_TRUE(Writes().empty());
}

TEST_F(XDevOverlayKv5Test, InterlacedTimingHalvesSourceLinesAndAddressesEachField)
{
    struct SCase
    {
        const char* m_szName;
        uint32_t m_uiFlags;
        uint32_t m_uiVSrcEnd;
        std::vector<uint32_t> m_auiAddressRegs; // of the set-up: field 1, then field 0
    };
    // For interlaced timing a field shows half the lines: 100 lines from y = 10 end at 10 + 50 - 1
    // = 59, against 109 when progressive. The order of the two address registers swaps for top
    // field first, and equals the progressive order for bottom field first.
    const SCase cases[] = {
        {"progressive", 0, 109, {sc_uiSrfA1, sc_uiSrfA2}},
        {"interlaced, top field first", LVideo_VidParamFlag_INTERLACED, 59, {sc_uiSrfA2, sc_uiSrfA1}},
        {"interlaced, bottom field first",
         LVideo_VidParamFlag_INTERLACED | LVideo_VidParamFlag_BOTTOM_FIELD_FIRST,
         59,
         {sc_uiSrfA1, sc_uiSrfA2}},
    };
    m_oRect = {0, 300, 200, 400}; // 100 lines
    m_oPos = {0, 10};
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.m_szName);
        // Drops the state and timing of the previous row, so the new timing has to be given before
        // the next enable.
        m_oOverlay.Reset(0);
        Timing(c.m_uiFlags);
        m_oChip.m_oRegs.ClearAccessLog();
        ASSERT_EQ(LStatus_OK, EnableAlpha());
        // The position on the display stays in frame lines, 300 to 399, in all three rows; the
        // halving concerns the source window alone.
        EXPECT_EQ((CWrites{{sc_uiVSrcSt, 10}, {sc_uiVSrcEnd, c.m_uiVSrcEnd}, {sc_uiVOvl, (399u << 16) | 300}}),
                  WritesTo({sc_uiVSrcSt, sc_uiVSrcEnd, sc_uiVOvl}));
        std::vector<uint32_t> addressRegs;
        for (const auto& write : WritesTo({sc_uiSrfA1, sc_uiSrfA2}))
            addressRegs.push_back(write.first);
        EXPECT_EQ(c.m_auiAddressRegs, addressRegs);
    }
}

TEST_F(XDevOverlayKv5Test, FlipNotificationAtOnceOrAtTheNextField)
{
    Timing(0);
    ASSERT_EQ(LStatus_OK, EnableAlpha());
    // The overlay keeps a pointer to this word and stores the given value through it, so the word
    // has to stay in existence until the notification is delivered or dropped.
    volatile uint32_t notified = 0;

    EXPECT_EQ(LStatus_OK, m_oOverlay.SetBuffer(m_oBuffer, 0, LVideoOut_FlipType_IMMEDIATE, 7, &notified));
    EXPECT_EQ(7u, notified);
    // A value with a null pointer is allowed: the flip is programmed and nothing is notified.
    EXPECT_EQ(LStatus_OK, m_oOverlay.SetBuffer(m_oBuffer, 0, LVideoOut_FlipType_IMMEDIATE, 8, nullptr));

    notified = 0;
    m_oChip.m_oRegs.ClearAccessLog();
    EXPECT_EQ(LStatus_OK, m_oOverlay.SetBuffer(m_oBuffer, 0, LVideoOut_FlipType_NEXT_FIELD_WAIT, 9, &notified));
    EXPECT_EQ(0u, notified);
    EXPECT_EQ(3u, Writes().size()); // programmed at once: pitch and both addresses
    Field();
    EXPECT_EQ(9u, notified);
    // Set back to 0 so that a second delivery at the following field would be seen.
    notified = 0;
    Field(); // delivered once
    EXPECT_EQ(0u, notified);
}

TEST_F(XDevOverlayKv5Test, FailedProgrammingDeliversNoNotification)
{
    Timing(0);
    XBuffer empty;
    XBuffer far;
    MakeBuffer(far, sc_eArgb, 640, 480, 1024, 0x10000000000ull);
    volatile uint32_t notified = 0;
    // Failed checks print an assertion text, so the output is captured up to the end of the
    // refused calls.
    testing::internal::CaptureStdout();
    // Not enabled yet.
    EXPECT_EQ(LStatus_FAIL, m_oOverlay.SetBuffer(m_oBuffer, 0, LVideoOut_FlipType_IMMEDIATE, 1, &notified));
    ASSERT_EQ(LStatus_OK, EnableAlpha());
    // Both flip types are tried because they deliver in different places: an immediate flip would
    // store the value during the call, a next-field flip in the handler.
    for (LVideoOut_FlipType flip : {LVideoOut_FlipType_IMMEDIATE, LVideoOut_FlipType_NEXT_FIELD_WAIT})
    {
        EXPECT_EQ(LStatus_FAIL, m_oOverlay.SetBuffer(empty, 0, flip, 2, &notified));
        EXPECT_EQ(LStatus_FAIL, m_oOverlay.SetBuffer(far, 0, flip, 3, &notified));
    }
    testing::internal::GetCapturedStdout();
    // If one of the refused next-field flips had been armed, this field would deliver its 2 or 3.
    Field();
    EXPECT_EQ(0u, notified);
}

TEST_F(XDevOverlayKv5Test, RefusedFlipLeavesTheEarlierNotificationPending)
{
    Timing(0);
    ASSERT_EQ(LStatus_OK, EnableAlpha());
    XBuffer far;
    MakeBuffer(far, sc_eArgb, 640, 480, 1024, 0x10000000000ull);
    volatile uint32_t shown = 0;
    // A separate word for the refused flip tells the two apart: the field must deliver 5 to the
    // first and leave this one at 0.
    volatile uint32_t refused = 0;
    ASSERT_EQ(LStatus_OK, m_oOverlay.SetBuffer(m_oBuffer, 0, LVideoOut_FlipType_NEXT_FIELD_WAIT, 5, &shown));
    testing::internal::CaptureStdout();
    EXPECT_EQ(LStatus_FAIL, m_oOverlay.SetBuffer(far, 0, LVideoOut_FlipType_NEXT_FIELD_WAIT, 6, &refused));
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(0u, shown);
    Field();
    EXPECT_EQ(5u, shown);
    EXPECT_EQ(0u, refused);
}

TEST_F(XDevOverlayKv5Test, DisableAndResetDropAPendingNotification)
{
    Timing(0);
    // Both resets forget the timing, so those two entries supply it again for the enable that
    // follows. DisableOverlay keeps the active region and needs no such step.
    const std::function<void()> stops[] = {[&] { m_oOverlay.DisableOverlay(); },
                                           [&]
                                           {
                                               m_oOverlay.Reset(0);
                                               Timing(0);
                                           },
                                           [&]
                                           {
                                               m_oOverlay.Reset(1);
                                               Timing(0);
                                           }};
    for (const auto& stop : stops)
    {
        volatile uint32_t notified = 0;
        ASSERT_EQ(LStatus_OK, EnableAlpha());
        ASSERT_EQ(LStatus_OK, m_oOverlay.SetBuffer(m_oBuffer, 0, LVideoOut_FlipType_NEXT_FIELD_WAIT, 5, &notified));
        stop();
        // The overlay is enabled again before the field so that its handler runs. A notification
        // that had survived the stop would be delivered now; without this step the check would
        // pass for lack of a handler call.
        ASSERT_EQ(LStatus_OK, EnableAlpha());
        Field();
        EXPECT_EQ(0u, notified);
    }
}

TEST_F(XDevOverlayKv5Test, FieldInterruptKeepsExtendedCountersAndPublishes)
{
    // The count is set before the reset because the overlay counts from the value the register has
    // at Reset(1). Starting from 0 makes its counter equal to the register times 16.
    m_oDisplay.SetFieldCount(0);
    m_oOverlay.Reset(1);
    // A field start adds its ticks to the stamp, so this makes the next field's stamp exactly
    // 0xFFFFFFF0, just below the 32-bit wrap.
    m_oDisplay.SetTimestamp(0xFFFFFFF0 - SimKv5Display::sc_uiTicksPerField);
    Timing(LVideo_VidParamFlag_INTERLACED);
    ASSERT_EQ(LStatus_OK, EnableAlpha());

    // The field start below raises this to 0x0FFFFFFF, and times 16 that is 0xFFFFFFF0, the last
    // value before the low half of the overlay's counter wraps.
    m_oDisplay.SetFieldCount(0x0FFFFFFE);
    m_oChip.m_oRegs.Poke(sc_uiFlipCnt, 0xFFFFFFFF);
    // Bit 18 of the overlay control is what the handler takes the field's parity from under
    // interlaced timing: set reads as top, clear as bottom.
    m_oChip.m_oRegs.Poke(sc_uiOvlCtl, m_oChip.m_oRegs.Peek(sc_uiOvlCtl) | (1u << 18));
    Field();
    uint64_t fields = 0, flips = 0, time = 0;
    int top = 0;
    EXPECT_EQ(LStatus_OK, m_oOverlay.GetCounters(fields, flips, time, top));
    EXPECT_EQ(0xFFFFFFF0ull, fields);
    EXPECT_EQ(0xFFFFFFFFull, flips);
    EXPECT_EQ(0xFFFFFFF0ull, time);
    EXPECT_EQ(1, top); // ovlfieldlonger

    // PRI0_FIELDCNT 0x10000000: the low half wraps (x16), the high half counts it.
    m_oChip.m_oRegs.Poke(sc_uiFlipCnt, 0);
    m_oChip.m_oRegs.Poke(sc_uiOvlCtl, m_oChip.m_oRegs.Peek(sc_uiOvlCtl) & ~(1u << 18));
    // The flip count has gone from 0xFFFFFFFF to 0, which is read as a wrap and gives 0x100000000.
    // The field count reaches 0x10000000 at the same time, and the time stamp passes 2^32 as well.
    Field();
    EXPECT_EQ(LStatus_OK, m_oOverlay.GetCounters(fields, flips, time, top));
    EXPECT_EQ(0x100000000ull, fields);
    EXPECT_EQ(0x100000000ull, flips);
    EXPECT_EQ(0xFFFFFFF0ull + SimKv5Display::sc_uiTicksPerField, time);
    EXPECT_EQ(0, top);

    uint64_t luid = 0, published = 0;
    ASSERT_EQ(LStatus_OK, m_oOverlay.GetFieldCounterLUID(luid));
    // The handler also publishes the field counter under the overlay's LUID, so a reader of the
    // counter manager gets the same 64-bit value as GetCounters.
    ASSERT_EQ(1, m_oCounterMgr.GetCounterValue(luid, published));
    EXPECT_EQ(0x100000000ull, published);

    // Progressive timing: always the top field.
    Timing(0);
    Field(false);
    EXPECT_EQ(LStatus_OK, m_oOverlay.GetCounters(fields, flips, time, top));
    EXPECT_EQ(1, top);
    EXPECT_EQ(0x100000010ull, fields);
}

// A call for a field already handled (the interrupt read, the handler
// disabled and enabled again before the call) finds PRI0_FIELDCNT where the
// last call left it: the counters stay and a pending flip stays pending until
// the next field.
TEST_F(XDevOverlayKv5Test, ALateFieldCallWithTheFieldCountUnchangedDoesNothing)
{
    struct SRow
    {
        const char* m_szCase;
        bool m_bFieldFirst; // a field handled before the late call, else only the counter reset
    };
    const SRow rows[] = {
        {"late call after a handled field", true},
        {"late call after a counter reset, no field since", false},
    };
    for (const SRow& row : rows)
    {
        SCOPED_TRACE(row.m_szCase);
        // The reset takes 40 as the starting point, so the counter reads 0 until a field moves the
        // register to 41.
        m_oDisplay.SetFieldCount(40);
        m_oOverlay.Reset(1);
        Timing(0);
        ASSERT_EQ(LStatus_OK, EnableAlpha());
        if (row.m_bFieldFirst)
            Field();
        const uint64_t before = FieldCounter();
        volatile uint32_t notified = 0;
        ASSERT_EQ(LStatus_OK, m_oOverlay.SetBuffer(m_oBuffer, 0, LVideoOut_FlipType_NEXT_FIELD_WAIT, 9, &notified));

        // Runs the field handlers directly, without a field start, so the register still holds the
        // value of the last call. This is how the late call is made.
        m_oMgr.InterruptTypeFlag(XInterruptHandler::eCrtcField, sc_uiDisplay);
        EXPECT_EQ(before, FieldCounter());
        EXPECT_EQ(0u, notified);

        Field();
        // One step of 16 and not two: the late call has neither counted a field nor used up the
        // notification.
        EXPECT_EQ(before + 16, FieldCounter());
        EXPECT_EQ(9u, notified);
        ASSERT_EQ(LStatus_OK, m_oOverlay.DisableOverlay());
    }
}

// A field that started before a NEXT_FIELD_WAIT flip was armed, its
// interrupt read before the flip and dispatched after it (with the overlay
// hidden and shown between, or not), does not show the new surface: its call
// delivers no notification, which waits for the field after. The field's
// call counts it, unless the overlay was shown after it started (the show
// takes the count as the last one). Control: a field after the flip.
TEST_F(XDevOverlayKv5Test, AFieldThatStartedBeforeTheFlipDeliversNoNotification)
{
    struct SRow
    {
        const char* m_szCase;
        bool m_bBefore;      // the field starts before the flip, its call comes after
        bool m_bHideAndShow; // the overlay hidden and shown again after the field started
    };
    const SRow rows[] = {
        {"field before the flip, dispatched after it", true, false},
        {"field before a hide and show and the flip, dispatched after", true, true},
        {"control: field after the flip", false, false},
    };
    for (const SRow& row : rows)
    {
        SCOPED_TRACE(row.m_szCase);
        // In a row with an early field, the register goes 40 to 41 for the handled field, to 42
        // for the one that is dispatched late and to 43 for the last.
        m_oDisplay.SetFieldCount(40);
        m_oOverlay.Reset(1);
        Timing(0);
        ASSERT_EQ(LStatus_OK, EnableAlpha());
        Field();
        const uint64_t before = FieldCounter();
        volatile uint32_t notified = 0;
        if (row.m_bBefore)
            m_oDisplay.Field(true); // read by a pass whose dispatch comes after the flip
        if (row.m_bHideAndShow)
        {
            // Hiding switches the handler off and showing switches it on again, which takes the
            // register's present value, 42, as already seen. The interrupt raised before is still
            // waiting to be dispatched.
            ASSERT_EQ(LStatus_OK, m_oOverlay.HideOverlay());
            ASSERT_EQ(LStatus_OK, m_oOverlay.ShowOverlay());
        }
        ASSERT_EQ(LStatus_OK, m_oOverlay.SetBuffer(m_oBuffer, 0, LVideoOut_FlipType_NEXT_FIELD_WAIT, 9, &notified));
        if (row.m_bBefore)
        {
            m_oMgr.OnInterrupt();
            EXPECT_EQ(0u, notified);
            // Without the hide and show, the late call sees 42 after 41 and counts it. With them
            // it sees an unchanged 42 and does nothing.
            EXPECT_EQ(row.m_bHideAndShow ? before : before + 16, FieldCounter());
        }
        Field();
        EXPECT_EQ(9u, notified);
        // Both early rows end two fields on. In the hide-and-show row the counter did not move at
        // the late call, and the last field makes up for both steps at once.
        EXPECT_EQ(row.m_bBefore ? before + 32 : before + 16, FieldCounter());
        ASSERT_EQ(LStatus_OK, m_oOverlay.DisableOverlay());
    }
}

TEST_F(XDevOverlayKv5Test, OverlayAndPrimaryCounterResetsLeaveEachOtherIntact)
{
    std::vector<std::string> log;
    SimCoreInit core(m_oChip.m_oRegs, &log);
    // The primary registers its handlers on the same manager, which is done with the interrupts
    // off, as for the overlay in the fixture.
    m_oMgr.Disable();
    XDevCrtcRequesterKv5 primary(m_oServices, core, sc_uiDisplay, nullptr);
    ASSERT_TRUE(primary.IsValid());
    m_oMgr.Enable();
    ASSERT_TRUE(m_oMgr.IsEnabled());
    auto primaryFields = [&]
    {
        uint64_t fields = 0, flips = 0, time = 0;
        int top = 0;
        primary.GetCounters(fields, flips, time, top);
        return fields;
    };

    // An arbitrary start other than 0: both counters must read 0 after their resets although the
    // register does not, so each engine has to keep a base of its own.
    m_oDisplay.SetFieldCount(1000);
    ASSERT_EQ(LStatus_OK, primary.Enable());
    Timing(0);
    m_oOverlay.ResetCounters();
    ASSERT_EQ(LStatus_OK, EnableAlpha());
    for (int i = 0; i < 3; ++i)
        Field();
    EXPECT_EQ(3u * 16, primaryFields());
    EXPECT_EQ(3u * 16, FieldCounter());

    // The overlay restarts; the primary counts on.
    EXPECT_EQ(LStatus_OK, m_oOverlay.ResetCounters());
    EXPECT_EQ(0u, FieldCounter());
    Field();
    EXPECT_EQ(4u * 16, primaryFields());
    EXPECT_EQ(1u * 16, FieldCounter());

    // The primary restarts; the overlay counts on.
    EXPECT_EQ(LStatus_OK, primary.ResetCounters());
    Field();
    Field();
    EXPECT_EQ(2u * 16, primaryFields());
    EXPECT_EQ(3u * 16, FieldCounter());

    // Neither engine wrote the shared register.
    EXPECT_TRUE(WritesTo({sc_uiFieldCnt}).empty());
    // 1000 plus the 3 + 1 + 2 fields of this test. Both resets took a new base from the register
    // and left the register itself alone.
    EXPECT_EQ(1006u, m_oDisplay.GetFieldCount());
    // Both engines are stopped before the manager, and the manager before the local primary is
    // destroyed; the fixture's destructor would switch it off too late for that.
    m_oOverlay.DisableOverlay();
    primary.Disable();
    m_oMgr.Disable(); // before the primary's handlers go
}

// The field time stamps are board time: the 32-bit register extended against
// the board's reference count, so the overlay reports the value the primary
// surface fetch reports from the same register, also after its counter reset
// and once the time base has passed 2^32 ticks.
TEST_F(XDevOverlayKv5Test, FieldTimeStampsAreTheBoardTimeThePrimaryReports)
{
    SEnginesOnABoardClock engines(*this);
    ASSERT_NO_FATAL_FAILURE(engines.Start());

    const uint32_t tick = SimKv5Display::sc_uiTicksPerField;
    // The low half of the reference count and the display's 32-bit stamp start at the same 0x1000.
    // The 5 in the upper half is found in the reference count alone, so it shows whether the
    // stamps are extended from there.
    engines.m_oRefCnt.SetTicks(0x500001000ull);
    m_oDisplay.SetTimestamp(0x00001000u);
    ASSERT_NO_FATAL_FAILURE(engines.SwitchOn());
    struct SStep
    {
        const char* m_szName;
        bool m_bResetOverlay; // the overlay's ResetCounters before this field
        uint64_t m_ulTime;
    };
    const SStep steps[] = {
        {"first field", false, 0x500001000ull + tick},
        {"second field", false, 0x500001000ull + 2 * tick},
        {"after the overlay's counter reset", true, 0x500001000ull + 3 * tick},
    };
    for (const SStep& step : steps)
    {
        SCOPED_TRACE(step.m_szName);
        if (step.m_bResetOverlay)
        {
            ASSERT_EQ(LStatus_OK, engines.m_oOverlay->ResetCounters());
        }
        // The reference count runs ahead of all three stamps. The expected times still follow the
        // register, so a handler that reported the count at dispatch would fail.
        engines.m_oRefCnt.SetTicks(0x500001000ull + 4 * tick);
        Field();
        EXPECT_EQ(step.m_ulTime, engines.PrimaryTime());
        EXPECT_EQ(step.m_ulTime, engines.OverlayTime());
    }
}

// The first field after an engine's field handler is switched on may have
// begun just before the switch-on (its interrupt dispatched after it): its
// 32-bit stamp is taken as the board time nearest the reference count read
// at the switch-on, below it or above it. Later stamps count on from the one
// before, the low half only ever going forward.
TEST_F(XDevOverlayKv5Test, FirstFieldAfterSwitchOnIsStampedNearTheSwitchOn)
{
    struct SRow
    {
        const char* m_szName;
        uint64_t m_ulSwitchOn; // the reference count at the switch-on
        uint32_t m_uiFirst;    // the first field's stamp
        uint64_t m_ulFirst;
        uint32_t m_uiLater; // a later field's stamp
        uint64_t m_ulLater;
    };
    // The nearest board time is taken. For a switch-on at 0x500000008 and a stamp of 0xFFFFFFF8,
    // 0x4FFFFFFF8 is 16 ticks away and 0x5FFFFFFF8 almost 2^32. The third row's later stamp is
    // 0x90000000 ticks on, more than half the 32-bit range: taking the nearest again would go
    // back, counting forward gives 0x590001100.
    const SRow rows[] = {
        {"begun just before the switch-on", 0x500001000ull, 0x00000FF0u, 0x500000FF0ull, 0x00002000u, 0x500002000ull},
        {"begun before the switch-on, across the low half's wrap", 0x500000008ull, 0xFFFFFFF8u, 0x4FFFFFFF8ull,
         0x00000100u, 0x500000100ull},
        {"begun after the switch-on", 0x500001000ull, 0x00001100u, 0x500001100ull, 0x90001100u, 0x590001100ull},
        {"begun after the switch-on, across the low half's wrap", 0x5FFFFFFF0ull, 0x00000010u, 0x600000010ull,
         0x00000100u, 0x600000100ull},
    };
    const uint32_t tick = SimKv5Display::sc_uiTicksPerField;
    for (const SRow& row : rows)
    {
        SCOPED_TRACE(row.m_szName);
        // New engines for each row, so the first field really is the first after a switch-on.
        // Their destructor stops them and the interrupts before the next row.
        SEnginesOnABoardClock engines(*this);
        ASSERT_NO_FATAL_FAILURE(engines.Start());

        engines.m_oRefCnt.SetTicks(row.m_ulSwitchOn);
        ASSERT_NO_FATAL_FAILURE(engines.SwitchOn());
        // The subtraction is unsigned and may wrap below 0, as for a stamp of 0x10; adding the
        // ticks at the field start wraps it back.
        m_oDisplay.SetTimestamp(row.m_uiFirst - tick); // a field start adds a field's ticks
        Field();
        EXPECT_EQ(row.m_ulFirst, engines.PrimaryTime());
        EXPECT_EQ(row.m_ulFirst, engines.OverlayTime());
        m_oDisplay.SetTimestamp(row.m_uiLater - tick);
        Field();
        EXPECT_EQ(row.m_ulLater, engines.PrimaryTime());
        EXPECT_EQ(row.m_ulLater, engines.OverlayTime());
    }
}

TEST_F(XDevOverlayKv5Test, FieldCounterFollowsARewriteOfTheSharedRegister)
{
    m_oDisplay.SetFieldCount(500);
    m_oOverlay.Reset(1);
    Timing(0);
    ASSERT_EQ(LStatus_OK, EnableAlpha());
    Field();
    Field();
    EXPECT_EQ(2u * 16, FieldCounter());

    // Another engine clears the register, as an engine restarting its count by
    // writing would: the overlay's counter goes on from where it was.
    m_oChip.m_oRegs.Write(sc_uiFieldCnt, 0u);
    // The register goes from 502 over the written 0 to 1. The overlay counts that as one field and
    // not as a step back or a wrap through almost 2^32 fields.
    Field();
    EXPECT_EQ(3u * 16, FieldCounter());
    Field();
    EXPECT_EQ(4u * 16, FieldCounter());

    // The register wrapping past 2^32 is a step forward.
    m_oDisplay.SetFieldCount(0xFFFFFFFE);
    m_oOverlay.ResetCounters();
    Field();
    Field();
    EXPECT_EQ(0u, m_oDisplay.GetFieldCount());
    EXPECT_EQ(2u * 16, FieldCounter());
}

TEST_F(XDevOverlayKv5Test, VisibilityDrivesTheFieldHandlerAndItsWaiters)
{
    Timing(0);
    ASSERT_EQ(LStatus_OK, EnableAlpha(0));
    // The fixture's overlay is the one engine with a handler here, so index 0 is its field
    // handler. The pointer stays valid because the handler remains registered while it is switched
    // off and on.
    const XInterruptHandler* handler = m_oMgr.GetHandlers()[0];
    EXPECT_EQ(0, handler->m_bIsEnabled.load());
    EXPECT_EQ(LStatus_FAIL, m_oOverlay.WaitForFieldStart(1000));
    // Hidden: a flip-type-1 programming does not wait.
    EXPECT_EQ(LStatus_OK, m_oOverlay.SetBuffer(m_oBuffer, 0, LVideoOut_FlipType_NEXT_FIELD_WAIT));
    Field();
    EXPECT_EQ(0u, FieldCounter());

    ASSERT_EQ(LStatus_OK, m_oOverlay.ShowOverlay());
    EXPECT_EQ(1, handler->m_bIsEnabled.load());
    EXPECT_EQ(1u, m_oChip.m_oRegs.Peek(sc_uiOvlCtl) & 1);
    EXPECT_EQ(4u, m_oChip.m_oRegs.Peek(sc_uiVmixCtl) & 4);
    // The handler is on but no field start is raised, so the wait runs its 5 ms and reports a
    // time-out, unlike the refusal while hidden.
    EXPECT_EQ(LStatus_TIMEOUT, m_oOverlay.WaitForFieldStart(5));

    std::atomic<int> waiting(0);
    std::atomic<int> result(1);
    std::thread waiter(
        [&]
        {
            waiting = 1;
            result = m_oOverlay.WaitForFieldStart(0xFFFFFFFF);
        });
    // The flag is set just before the wait begins, so the short sleep gives the thread time to get
    // into it. If the hide came first, the wait would be refused with LStatus_FAIL and not
    // cancelled.
    while (!waiting.load())
        std::this_thread::yield();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_EQ(LStatus_OK, m_oOverlay.HideOverlay());
    waiter.join();
    EXPECT_EQ(LStatus_CANCELED, result.load());
    EXPECT_EQ(0, handler->m_bIsEnabled.load());
    EXPECT_EQ(0u, m_oChip.m_oRegs.Peek(sc_uiOvlCtl) & 1);
    EXPECT_EQ(0u, m_oChip.m_oRegs.Peek(sc_uiVmixCtl) & 4);
}

// Waits from inside EnableHandler, as a caller on another thread could once
// the handler is on.
class CProbingIrqMgr : public XInterruptMgr
{
public:
    using XInterruptMgr::XInterruptMgr;
    int EnableHandler(XInterruptHandler* handler) override
    {
        // The base class switches the handler on first and the probe runs after it, on the thread
        // that is enabling the overlay. The probe must not block, which is why the test waits with
        // a time-out of 0.
        const int result = XInterruptMgr::EnableHandler(handler);
        if (m_pfnProbe)
            m_aiResults.push_back(m_pfnProbe());
        return result;
    }
    std::function<LStatus()> m_pfnProbe;
    std::vector<LStatus> m_aiResults;
};

TEST(XDevOverlayKv5SignalTest, FieldSignalIsActiveOnceTheHandlerIsEnabled)
{
    SimKv5Services chip;
    CProbingIrqMgr irqMgr(chip.m_oOs, new XInterruptAlgo_Kv5(chip.m_oHw, 1));
    XCounterMgr counters(nullptr, nullptr, 0, 0);
    XServices services(&chip.m_oServices, &irqMgr, &counters, nullptr);
    XDevOverlayKv5 overlay(services, sc_uiDisplay);
    ASSERT_TRUE(overlay.IsValid());
    XBuffer buffer;
    MakeBuffer(buffer, sc_eArgb, 640, 480, 1024, 0x1234567000ull);
    tagLVideo_VidParam vidParam = {};
    vidParam.uiHActive = 1920;
    vidParam.uiVActive = 1080;
    ASSERT_EQ(LStatus_OK, overlay.UpdateVidParam(vidParam, {0, 0, 1920, 1080}));
    // Set after construction and UpdateVidParam, so the results contain the enable and the show
    // alone. The lambda refers to the local overlay, and the probe is cleared again at the end of
    // the test.
    irqMgr.m_pfnProbe = [&]() { return overlay.WaitForFieldStart(0); };
    // Shown: a wait that finds the handler on waits for the field, it is not cancelled.
    ASSERT_EQ(LStatus_OK, overlay.EnableOverlayWithPixelAlphaBlending({100, 200, 300, 300}, {10, 20}, buffer,
                                                                      LVideoOut_OverlayAlphaMode_0, 1));
    // Hidden (the signal cancelled), then shown again.
    ASSERT_EQ(LStatus_OK, overlay.HideOverlay());
    ASSERT_EQ(LStatus_OK, overlay.ShowOverlay());
    // One result for the enable and one for the show. LStatus_TIMEOUT means the signal was active
    // with no field yet; a signal activated after the handler would give LStatus_CANCELED for the
    // second, left over from the hide.
    EXPECT_EQ((std::vector<LStatus>{LStatus_TIMEOUT, LStatus_TIMEOUT}), irqMgr.m_aiResults);
    irqMgr.m_pfnProbe = nullptr;
}

TEST_F(XDevOverlayKv5Test, NextFieldFlipWaitsForTheFieldStart)
{
    // On virtual time, with the display's next field starting 16 ms after the
    // flip's wait began: the wait ends at that field, not at its 1000 ms
    // time-out.
    m_oMgr.Disable();
    // The virtual clock is put in place while the interrupt manager is off, and the manager is
    // enabled again afterwards so that it runs on the new clock.
    SimClock clock(SimClock::eVirtualTime);
    m_oMgr.Enable();
    Timing(0);
    ASSERT_EQ(LStatus_OK, EnableAlpha());
    const uint64_t before = FieldCounter();
    const uint64_t startNs = clock.NowNs();
    {
        // The task raises the field while this thread sits in SetBuffer. It lives in its own
        // block, which ends before the field counter is read.
        SimLayerTask field(m_oChip.m_oOs,
                           [&]
                           {
                               m_oChip.m_oOs.SleepMilliSeconds(15);
                               Field();
                           });
        EXPECT_EQ(LStatus_OK, m_oOverlay.SetBuffer(m_oBuffer, 1, LVideoOut_FlipType_NEXT_FIELD_WAIT));
        // The exact comparison works because time is virtual: the wait ends in the field's own
        // millisecond, whatever the load of the machine.
        EXPECT_EQ(startNs + 16000000u, clock.NowNs());
    }
    EXPECT_GT(FieldCounter(), before);
    // The clock is local to the test and goes before the fixture's destructor runs, so the manager
    // has to be off by then.
    m_oMgr.Disable();
}

TEST_F(XDevOverlayKv5Test, DisableAndResetClearTheOverlay)
{
    Timing(0);
    // The registers an overlay stop clears, in order. DisableOverlay and Reset(1) share this list;
    // around it come two visibility writes first and, for Reset(1), the flip count last.
    const CWrites cleared = {{sc_uiSrfCtl, 0},  {sc_uiHSrcLst, 0}, {sc_uiOvlCtl, 0},  {sc_uiSrfA1, 0}, {sc_uiHSrcSt, 0},
                             {sc_uiHSrcEnd, 0}, {sc_uiVSrcSt, 0},  {sc_uiVSrcEnd, 0}, {sc_uiHOvl, 0},  {sc_uiVOvl, 0}};

    ASSERT_EQ(LStatus_OK, EnableAlpha());
    m_oChip.m_oRegs.ClearAccessLog();
    EXPECT_EQ(LStatus_OK, m_oOverlay.DisableOverlay());
    CWrites writes = Writes();
    ASSERT_EQ(12u, writes.size()); // visibility off, then the overlay registers
    EXPECT_EQ(sc_uiOvlCtl, writes[0].first);
    EXPECT_EQ(sc_uiVmixCtl, writes[1].first);
    EXPECT_EQ(cleared, CWrites(writes.begin() + 2, writes.end()));
    EXPECT_EQ(0, m_oOverlay.IsEnabled());
    EXPECT_EQ(LStatus_FAIL, m_oOverlay.ShowOverlay());
    // Filled with ones so that the zeros checked below must come from the call. The values are
    // joined with OR, so a single leftover bit is enough to fail.
    tagLRECT32 rect = {1, 1, 1, 1};
    tagLPOS32 pos = {1, 1};
    m_oOverlay.GetOverlayRegions(rect, pos);
    EXPECT_EQ(0, rect.iLeft | rect.iTop | rect.iRight | rect.iBottom | pos.iX | pos.iY);
    // The active region is kept.
    EXPECT_EQ(LStatus_OK, EnableAlpha());

    // Reset with a flag also clears the counters; the shared field count stays.
    Field();
    m_oChip.m_oRegs.ClearAccessLog();
    EXPECT_EQ(LStatus_OK, m_oOverlay.Reset(1));
    writes = Writes();
    // Two visibility writes, the ten cleared registers and the flip count. The shared field count
    // is not among them, since the primary counts by it as well.
    ASSERT_EQ(13u, writes.size());
    EXPECT_EQ(cleared, CWrites(writes.begin() + 2, writes.begin() + 12));
    EXPECT_EQ((std::pair<uint32_t, uint32_t>(sc_uiFlipCnt, 0)), writes[12]);
    EXPECT_EQ(0u, FieldCounter());
    EXPECT_EQ(0, m_oMgr.GetHandlers()[0]->m_bIsEnabled.load());
    // Region and timing are gone.
    EXPECT_EQ(LStatus_FAIL, EnableAlpha());

    // Without a flag nothing is written.
    Timing(0);
    ASSERT_EQ(LStatus_OK, EnableAlpha());
    m_oChip.m_oRegs.ClearAccessLog();
    EXPECT_EQ(LStatus_OK, m_oOverlay.Reset(0));
    EXPECT_TRUE(Writes().empty());
    EXPECT_EQ(0, m_oOverlay.IsEnabled());
    // Even when the registers are left as they are, the reset switches the field handler off, so
    // no further field is counted.
    EXPECT_EQ(0, m_oMgr.GetHandlers()[0]->m_bIsEnabled.load());
}

// A new timing and region from the caller's thread while the field handler
// runs on the polling thread: the handler is let go past its first register
// read (before it looks at the timing for the field parity) once the caller
// is about to store the new timing. The two meet only through the overlay's
// lock, which ThreadSanitizer checks; the field after the store takes its
// parity from the new, interlaced timing.
TEST_F(XDevOverlayKv5Test, ANewTimingDuringAFieldMeetsTheFieldHandlerUnderTheLock)
{
    Timing(0);
    ASSERT_EQ(LStatus_OK, EnableAlpha());
    // With bit 18 clear, progressive timing would still report the top field and interlaced timing
    // the bottom one, so the parity shows which timing the handler used.
    m_oChip.m_oRegs.Poke(sc_uiOvlCtl, m_oChip.m_oRegs.Peek(sc_uiOvlCtl) & ~(1u << 18));
    std::promise<void> entered;
    std::future<void> inside = entered.get_future();
    // The callback can run for several reads, but a promise may be set just once and throws the
    // second time. The exchange lets the first read alone set it.
    auto fired = std::make_shared<std::atomic<bool>>(false);
    // The callback runs on whichever thread reads the register, here the one inside Field, and
    // returns the stored value so that the handler sees the register unchanged.
    m_oChip.m_oRegs.OnRead(sc_uiOvlCtl,
                           [fired, &entered](SimRegFile&, uint32_t, uint32_t stored)
                           {
                               if (!fired->exchange(true))
                                   entered.set_value();
                               return stored;
                           });
    std::thread polling([&] { Field(); });
    // From here on the handler is known to be running on the other thread. The limit of 60 seconds
    // keeps a handler that never reads the register from hanging the test.
    ASSERT_EQ(std::future_status::ready, inside.wait_for(std::chrono::seconds(60)));
    tagLVideo_VidParam interlaced = {};
    interlaced.uiHActive = 1920;
    interlaced.uiVActive = 1080;
    interlaced.uiFlags = LVideo_VidParamFlag_INTERLACED;
    EXPECT_EQ(LStatus_OK, m_oOverlay.UpdateVidParam(interlaced, m_oRegion));
    polling.join();
    // Replaces the callback that refers to the local promise, so that no later read of the
    // register uses it after the test has ended.
    m_oChip.m_oRegs.OnRead(sc_uiOvlCtl, [](SimRegFile&, uint32_t, uint32_t stored) { return stored; });

    // ovlfieldlonger clear: with the interlaced timing the field is the bottom one.
    Field();
    uint64_t fields = 0, flips = 0, time = 0;
    // Starts at 1, so a 0 afterwards shows that the bottom field was reported and not that nothing
    // was stored.
    int top = 1;
    EXPECT_EQ(LStatus_OK, m_oOverlay.GetCounters(fields, flips, time, top));
    EXPECT_EQ(0, top);
}

} // namespace XDevOverlayKv5Tests
