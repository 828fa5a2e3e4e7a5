// The video output interface over a device whose outputs are wired to
// recording display doubles: board-level functions, the order of checks,
// access modes, the default signal type, enabling and buffers, modes and the
// optimal-mode rule, counters, overlay and cursor, events, pass-through and
// the unsupported functions.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "EdidTestBuilder.h"
#include "LManageHandle.h"
#include "LVideoOut.h"
#include "OtherBoardDevice.h"
#include "VideoOutputDeviceFixture.h"

namespace
{

// Drives the LVideoOut C interface against doubles and checks the status, the output values and
// the calls that reach the display blocks. Tests open a handle by output index: output 1 is the
// one Wired() returns and is backed by the doubles, while output 2 has none. A test sets the
// answer of a double such as m_oCrtc or m_oOverlay, calls the interface through the handle, then
// reads back the results, Wired() or m_oLog. Set answers stay in force until changed, and the log
// must be emptied with Take() before the calls whose entries are compared.
tagLVideo_VidParam Timing1080p()
{
    // The numbers must agree with each other: 1920 + 88 + 44 + 148 = 2200 pixels per line and 1080
    // + 4 + 5 + 36 = 1125 lines, so 2200 x 1125 x 60 gives the 148500 kHz clock. The line rate is
    // 148500 / 2200 = 67.5 kHz, stored as 67.
    tagLVideo_VidParam timing = {1920, 1080, 60, 67, 148500, 88, 44, 148, 4, 5, 36, 0, {0, 0}};
    return timing;
}

// Adds the two steps most handle tests start with: opening an output and enabling it with the
// 1080p timing. Neither helper cleans up, so a test that opens a handle also has to release it.
struct LVideoOutTest : VideoOutputDeviceFixture
{
    // Uses EXPECT because gtest's ASSERT macros work only in functions returning void. A failed
    // open is therefore recorded but the test goes on, and a caller that cannot continue with a
    // null handle has to assert on the result itself.
    LHandleVideoOut* Open(uint32_t index, LAccessMode mode)
    {
        LHandleVideoOut* handle = nullptr;
        EXPECT_EQ(LStatus_OK, LVideoOut_GetHandle(m_poDevice.get(), index, mode, &handle));
        return handle;
    }
    // Returns the status instead of checking it, so that callers can wrap the call in ASSERT_EQ.
    // Left at 0, the type selects the output's default signal type. The buffer has the same 1920 x
    // 1080 size as the timing.
    LStatus EnableWired(LHandleVideoOut* handle, LVideo_SignalType type = static_cast<LVideo_SignalType>(0))
    {
        const tagLVideo_VidParam timing = Timing1080p();
        return LVideoOut_Enable(handle, type, &timing, VideoBuffer(1920, 1080), LVideoOut_PowerState_ON);
    }
};

// The count starts at 7, a value no call here reports, so reading 0 afterwards proves that the
// function wrote it even though the call failed on the null device.
TEST_F(LVideoOutTest, GetCountWritesZeroFirst)
{
    uint32_t count = 7;
    EXPECT_EQ(LStatus_INVALID_PARAM, LVideoOut_GetCount(nullptr, &count));
    EXPECT_EQ(0u, count);
    EXPECT_EQ(LStatus_INVALID_PARAM, LVideoOut_GetCount(m_poDevice.get(), nullptr));
    EXPECT_EQ(LStatus_OK, LVideoOut_GetCount(m_poDevice.get(), &count));
    EXPECT_EQ(3u, count);

    // A device built on a null pointer is a valid argument that cannot answer, which gives FAIL
    // instead of the INVALID_PARAM of a null device. The count is put back to 7 first, as the
    // successful call left 3 in it.
    CAurivoxDevice bare(nullptr);
    count = 7;
    EXPECT_EQ(LStatus_FAIL, LVideoOut_GetCount(&bare, &count));
    EXPECT_EQ(0u, count);
}

// Checks the functions that take a device and an output index instead of a handle. Their answers
// to index 3, one past the last output, differ: GetCaps returns FAIL, while GetDescription and
// GetHandle return INVALID_PARAM.
TEST_F(LVideoOutTest, CapsDescriptionAndHandle)
{
    tagLVideoOut_Caps set = {8, 0xFF, 0x0B, {0, 0}};
    Wired().SetCaps(set);
    // The caller fills in uiSize before the call. With 8 the structure is accepted and the other
    // fields, zero here, are overwritten with what was set on the output.
    tagLVideoOut_Caps caps = {8, 0, 0, {0, 0}};
    EXPECT_EQ(LStatus_OK, LVideoOut_GetCaps(m_poDevice.get(), 1, &caps));
    EXPECT_EQ(0, std::memcmp(&set, &caps, sizeof(caps)));
    caps.uiSize = 12;
    EXPECT_EQ(LStatus_INVALID_PARAM, LVideoOut_GetCaps(m_poDevice.get(), 1, &caps));
    // The test has not put uiSize back from 12, yet the result is FAIL and not INVALID_PARAM: the
    // missing output is reported ahead of the wrong size.
    EXPECT_EQ(LStatus_FAIL, LVideoOut_GetCaps(m_poDevice.get(), 3, &caps));
    EXPECT_EQ(LStatus_INVALID_PARAM, LVideoOut_GetCaps(nullptr, 1, &caps));

    char text[64] = {};
    EXPECT_EQ(LStatus_OK, LVideoOut_GetDescription(m_poDevice.get(), 1, text));
    EXPECT_STREQ("out1", text);
    EXPECT_EQ(LStatus_INVALID_PARAM, LVideoOut_GetDescription(m_poDevice.get(), 3, text));
    EXPECT_EQ(LStatus_INVALID_PARAM, LVideoOut_GetDescription(m_poDevice.get(), 1, nullptr));

    // A non-null start value makes the null check meaningful: the handle must be cleared by the
    // failing call, so that a caller never keeps a stale pointer. The value 1 is never
    // dereferenced.
    LHandleVideoOut* handle = reinterpret_cast<LHandleVideoOut*>(1);
    EXPECT_EQ(LStatus_INVALID_PARAM, LVideoOut_GetHandle(nullptr, 1, LAccessMode_READWRITE, &handle));
    EXPECT_EQ(nullptr, handle);
    EXPECT_EQ(LStatus_INVALID_PARAM, LVideoOut_GetHandle(m_poDevice.get(), 3, LAccessMode_READWRITE, &handle));
    EXPECT_EQ(nullptr, handle);
}

// Passing null for the handle and the pointers tells a stub from a real function: a real one would
// answer INVALID_PARAM for the null handle, a stub answers UNSUPPORTED without looking at it. A
// function that gets implemented has to leave this table.
TEST_F(LVideoOutTest, StubsAreUnsupportedEvenWithoutHandle)
{
    const std::vector<std::function<LStatus()>> stubs = {
        [] { return LVideoOut_GetGammaRampInfo(nullptr, nullptr, nullptr); },
        [] { return LVideoOut_SetGammaRamp(nullptr, nullptr); },
        [] { return LVideoOut_GetGammaRamp(nullptr, nullptr); },
        [] { return LVideoOut_ScheduleSetBuffer(nullptr, nullptr, 0, 0); },
        [] { return LVideoOut_ScheduleWaitFieldCounter(nullptr, 0, nullptr); },
        [] { return LVideoOut_SetBufferDelay(nullptr, 0); },
        [] { return LVideoOut_SetDesiredNextFieldTickReference(nullptr, 0); },
        [] { return LVideoOut_ScheduleSetDesiredNextFieldTickReference(nullptr, 0, 0); },
        [] { return LVideoOut_GetOverlayInfo(nullptr, nullptr); },
        [] { return LVideoOut_GetOverlayGammaRampInfo(nullptr, nullptr); },
        [] { return LVideoOut_SetOverlayGammaRamp(nullptr, nullptr); },
        [] { return LVideoOut_GetOverlayGammaRamp(nullptr, nullptr); },
        [] { return LVideoOut_ScheduleSetOverlayBuffer(nullptr, nullptr, 0, 0); },
        [] { return LVideoOut_WaitForOverlayFieldStart(nullptr, 0, nullptr, nullptr, nullptr, nullptr); },
        [] { return LVideoOut_ScheduleWaitOverlayFieldCounter(nullptr, 0, nullptr); },
        [] { return LVideoOut_GetCursorVisibility(nullptr, nullptr); },
    };
    // Pins the size of the table, so that adding or dropping a stub has to be done here as well.
    ASSERT_EQ(16u, stubs.size());
    for (size_t i = 0; i < stubs.size(); ++i)
    {
        SCOPED_TRACE(i);
        EXPECT_EQ(LStatus_UNSUPPORTED, stubs[i]());
    }
}

// A read-only handle reads, and gets -9 from every setter and from the two
// overlay counter reads.
TEST_F(LVideoOutTest, ReadOnlyHandleReadsAndIsDeniedWrites)
{
    // The output has to be enabled through a second, writable handle, because GetVideoParameters
    // fails on a disabled output and the read-only handle cannot enable it. Both handles stay open
    // on the same output during the test.
    LHandleVideoOut* writer = Open(1, LAccessMode_READWRITE);
    ASSERT_EQ(LStatus_OK, EnableWired(writer));
    LHandleVideoOut* h = Open(1, LAccessMode_READONLY);
    ASSERT_NE(nullptr, h);
    // The rows get real buffers, regions and structures, so that a denied call cannot be mistaken
    // for one refused because of a null argument.
    LBUFFER_OBJECT* buffer = VideoBuffer(64, 64);
    tagLVideo_VidParam timing = Timing1080p();
    tagLRECT32 rect = {0, 0, 64, 64};
    tagLPOS32 pos = {0, 0};
    tagLVideoOut_Color1024 color = {};
    tagLVideoOut_CursorShape shape = {};
    uint64_t u = 0;
    int32_t i = 0;
    uint32_t x = 0;
    uint32_t y = 0;
    int32_t sx = 0;
    int32_t sy = 0;

    struct Row
    {
        const char* name;
        std::function<LStatus()> call;
        LStatus expected;
    };
    // The lambdas capture the locals by reference, so the reading rows overwrite variables that
    // later rows pass on; timing, for example, is filled by the first two and then handed to
    // Enable. WaitForEvent counts as a permitted read: with a zero time-out its TIMEOUT shows that
    // it got past the access check.
    const std::vector<Row> rows = {
        {"GetVideoParameters", [&] { return LVideoOut_GetVideoParameters(h, &timing); }, LStatus_OK},
        {"EnumVideoParameters", [&] { return LVideoOut_EnumVideoParameters(h, static_cast<LVideo_SignalType>(0), 0, &timing); }, LStatus_OK},
        {"GetActiveRegion", [&] { return LVideoOut_GetActiveRegion(h, &rect); }, LStatus_OK},
        {"GetBufferOrigin", [&] { return LVideoOut_GetBufferOrigin(h, &sx, &sy); }, LStatus_OK},
        {"GetCursorPosition", [&] { return LVideoOut_GetCursorPosition(h, &x, &y); }, LStatus_OK},
        {"GetBorderColor", [&] { return LVideoOut_GetBorderColor(h, &color, &i); }, LStatus_OK},
        {"GetCounters", [&] { return LVideoOut_GetCounters(h, &u, &u, &u, &i); }, LStatus_OK},
        {"GetFieldCounterLUID", [&] { return LVideoOut_GetFieldCounterLUID(h, &u); }, LStatus_OK},
        {"WaitForEvent", [&] { return LVideoOut_WaitForEvent(h, 0, &x); }, LStatus_TIMEOUT},
        {"Enable", [&] { return LVideoOut_Enable(h, static_cast<LVideo_SignalType>(0), &timing, buffer, LVideoOut_PowerState_ON); }, LStatus_ACCESS_DENIED},
        {"Disable", [&] { return LVideoOut_Disable(h); }, LStatus_ACCESS_DENIED},
        {"SetPowerState", [&] { return LVideoOut_SetPowerState(h, LVideoOut_PowerState_ON); }, LStatus_ACCESS_DENIED},
        {"SetBuffer", [&] { return LVideoOut_SetBuffer(h, buffer, 0, LVideoOut_FlipType_IMMEDIATE); }, LStatus_ACCESS_DENIED},
        {"SetBufferOrigin", [&] { return LVideoOut_SetBufferOrigin(h, 0, 0); }, LStatus_ACCESS_DENIED},
        {"SetActiveRegion", [&] { return LVideoOut_SetActiveRegion(h, &rect); }, LStatus_ACCESS_DENIED},
        {"SetBorderColor", [&] { return LVideoOut_SetBorderColor(h, color, 1); }, LStatus_ACCESS_DENIED},
        {"EnableOverlayWithColorKey", [&] { return LVideoOut_EnableOverlayWithColorKey(h, color, color, &rect, &pos, buffer, LVideoOut_OverlayColorKeyMode_0, 1); }, LStatus_ACCESS_DENIED},
        {"EnableOverlayWithPixelAlphaBlending", [&] { return LVideoOut_EnableOverlayWithPixelAlphaBlending(h, &rect, &pos, buffer, LVideoOut_OverlayAlphaMode_0, 1); }, LStatus_ACCESS_DENIED},
        {"EnableOverlayWithConstantBlendingFactor", [&] { return LVideoOut_EnableOverlayWithConstantBlendingFactor(h, 5, &rect, &pos, buffer, 1); }, LStatus_ACCESS_DENIED},
        {"SetOverlayConstantBlendingFactor", [&] { return LVideoOut_SetOverlayConstantBlendingFactor(h, 5); }, LStatus_ACCESS_DENIED},
        {"DisableOverlay", [&] { return LVideoOut_DisableOverlay(h); }, LStatus_ACCESS_DENIED},
        {"SetOverlayRegions", [&] { return LVideoOut_SetOverlayRegions(h, &rect, &pos); }, LStatus_ACCESS_DENIED},
        {"ShowOverlay", [&] { return LVideoOut_ShowOverlay(h); }, LStatus_ACCESS_DENIED},
        {"HideOverlay", [&] { return LVideoOut_HideOverlay(h); }, LStatus_ACCESS_DENIED},
        {"SetOverlayBuffer", [&] { return LVideoOut_SetOverlayBuffer(h, buffer, 0, LVideoOut_FlipType_IMMEDIATE); }, LStatus_ACCESS_DENIED},
        {"GetOverlayCounters", [&] { return LVideoOut_GetOverlayCounters(h, &u, &u, &u, &i); }, LStatus_ACCESS_DENIED},
        {"GetOverlayFieldCounterLUID", [&] { return LVideoOut_GetOverlayFieldCounterLUID(h, &u); }, LStatus_ACCESS_DENIED},
        {"SetCursorShape", [&] { return LVideoOut_SetCursorShape(h, &shape); }, LStatus_ACCESS_DENIED},
        {"SetCursorPosition", [&] { return LVideoOut_SetCursorPosition(h, 1, 1); }, LStatus_ACCESS_DENIED},
        {"ShowCursor", [&] { return LVideoOut_ShowCursor(h); }, LStatus_ACCESS_DENIED},
        {"HideCursor", [&] { return LVideoOut_HideCursor(h); }, LStatus_ACCESS_DENIED},
        {"EnablePassthrough", [&] { return LVideoOut_EnablePassthrough(h, 0); }, LStatus_ACCESS_DENIED},
        {"DisablePassthrough", [&] { return LVideoOut_DisablePassthrough(h, 0); }, LStatus_ACCESS_DENIED},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(row.expected, row.call());
    }
    // The table includes Disable and DisablePassthrough, either of which would have switched the
    // output off. Still being enabled shows that they were refused before they had an effect, not
    // just that they returned the right status.
    EXPECT_TRUE(Wired().IsEnabled());
    EXPECT_EQ(LStatus_OK, LVideoOut_ReleaseHandle(h));
    EXPECT_EQ(LStatus_OK, LVideoOut_ReleaseHandle(writer));
}

// Handle functions check the handle first: a null handle is -2 everywhere.
TEST_F(LVideoOutTest, NullHandleIsInvalid)
{
    // The other arguments are valid, so the null handle alone accounts for the INVALID_PARAM.
    uint32_t x = 0;
    tagLVideo_VidParam timing = Timing1080p();
    EXPECT_EQ(LStatus_INVALID_PARAM, LVideoOut_ReleaseHandle(nullptr));
    EXPECT_EQ(LStatus_INVALID_PARAM, LVideoOut_Disable(nullptr));
    EXPECT_EQ(LStatus_INVALID_PARAM, LVideoOut_GetVideoParameters(nullptr, &timing));
    EXPECT_EQ(LStatus_INVALID_PARAM, LVideoOut_WaitForEvent(nullptr, 0, &x));
    EXPECT_EQ(LStatus_INVALID_PARAM, LVideoOut_ShowCursor(nullptr));
    tagLPixelFormat format;
    uint32_t w = 0;
    uint32_t hgt = 0;
    uint64_t luid = 0;
    EXPECT_EQ(LStatus_INVALID_PARAM, LVideoOut_GetBufferAttributes(nullptr, &format, &w, &hgt, &luid));
}

// Type 0 enables with the first signal type; the shown buffer is reported.
TEST_F(LVideoOutTest, EnableWithDefaultSignalTypeAndBufferAttributes)
{
    LHandleVideoOut* h = Open(1, LAccessMode_READWRITE);
    tagLPixelFormat format = static_cast<tagLPixelFormat>(0);
    uint32_t width = 0;
    uint32_t height = 0;
    uint64_t luid = 0;
    // The two calls on the disabled output fix the order of checks: with valid pointers it answers
    // FAIL for having nothing to show, but a null width gives INVALID_PARAM, so the pointers are
    // checked before the state.
    EXPECT_EQ(LStatus_FAIL, LVideoOut_GetBufferAttributes(h, &format, &width, &height, &luid));
    EXPECT_EQ(LStatus_INVALID_PARAM, LVideoOut_GetBufferAttributes(h, &format, nullptr, &height, &luid));

    LVideo_SignalType type = static_cast<LVideo_SignalType>(0);
    EXPECT_EQ(LStatus_OK, LVideoOut_GetDefaultSignalType(h, &type));
    // 16 is the first signal type of the wired output. After Enable with type 0, GetSignalType
    // must report this resolved type and not the 0 that was passed.
    EXPECT_EQ(16, type);
    const tagLVideo_VidParam timing = Timing1080p();
    LBUFFER_OBJECT* buffer = VideoBuffer(1920, 1080);
    ASSERT_EQ(LStatus_OK,
              LVideoOut_Enable(h, static_cast<LVideo_SignalType>(0), &timing, buffer, LVideoOut_PowerState_ON));
    // Cleared so that the 16 checked next has to come from GetSignalType and is not left over from
    // the default type query.
    type = static_cast<LVideo_SignalType>(0);
    EXPECT_EQ(LStatus_OK, LVideoOut_GetSignalType(h, &type));
    EXPECT_EQ(16, type);
    tagLVideo_VidParam read = {};
    EXPECT_EQ(LStatus_OK, LVideoOut_GetVideoParameters(h, &read));
    EXPECT_EQ(1920u, read.uiHActive);

    EXPECT_EQ(LStatus_OK, LVideoOut_GetBufferAttributes(h, &format, &width, &height, &luid));
    EXPECT_EQ(sc_eFormat, format);
    EXPECT_EQ(1920u, width);
    EXPECT_EQ(1080u, height);
    // The LUID ties the report to this very buffer; format and size alone would also match another
    // buffer made the same way.
    EXPECT_EQ(buffer->GetLUID(), luid);

    EXPECT_EQ(LStatus_OK, LVideoOut_Disable(h));
    EXPECT_EQ(LStatus_FAIL, LVideoOut_GetVideoParameters(h, &read));
    EXPECT_EQ(LStatus_FAIL, LVideoOut_GetBufferAttributes(h, &format, &width, &height, &luid));
    EXPECT_EQ(LStatus_OK, LVideoOut_ReleaseHandle(h));
}

// The timing first, then the description's pixel format against the current encoder.
TEST_F(LVideoOutTest, ValidateModeChecksTimingThenFormat)
{
    // A read-only handle is enough, since validating a mode does not change the output.
    LHandleVideoOut* h = Open(1, LAccessMode_READONLY);
    const tagLVideo_VidParam timing = Timing1080p();
    struct Row
    {
        uint32_t format;
        LStatus timingResult;
        LStatus expected;
    };
    // The first three rows let the timing pass, so the format decides: 54 and 0x200 are accepted
    // and 0x300 gives FAIL. In the last row the format is a good one and the CRTC's own
    // INVALID_PARAM comes back unchanged.
    const Row rows[] = {
        {54, LStatus_OK, LStatus_OK},
        {0x200, LStatus_OK, LStatus_OK},
        {0x300, LStatus_OK, LStatus_FAIL},
        {54, LStatus_INVALID_PARAM, LStatus_INVALID_PARAM},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.format);
        m_oCrtc.SetResult("ValidateVidParam", row.timingResult);
        // The 1 x 1 size does not match the 1920 x 1080 timing and the mode is still accepted, so
        // the description's size plays no part in the result.
        tagLBuffer_VideoAttributes video = {LBuffer_Type_VIDEO, static_cast<tagLPixelFormat>(row.format), 1, 1};
        EXPECT_EQ(row.expected, LVideoOut_ValidateMode(h, &video.eType, static_cast<LVideo_SignalType>(0), &timing));
    }
    EXPECT_EQ(LStatus_INVALID_PARAM, LVideoOut_ValidateMode(h, nullptr, static_cast<LVideo_SignalType>(0), &timing));
    EXPECT_EQ(LStatus_OK, LVideoOut_ReleaseHandle(h));
}

// A buffer object without device buffer is refused before the output is touched.
TEST_F(LVideoOutTest, BufferWithoutDeviceBufferIsRefused)
{
    LHandleVideoOut* h = Open(1, LAccessMode_READWRITE);
    const tagLVideo_VidParam timing = Timing1080p();
    LBUFFER_OBJECT* memory = MemoryBuffer();
    ASSERT_NE(nullptr, memory);
    // Drops the entries logged so far, so that an empty log after the call proves that no display
    // block was reached.
    m_oLog.Take();
    EXPECT_EQ(LStatus_FAIL,
              LVideoOut_Enable(h, static_cast<LVideo_SignalType>(0), &timing, memory, LVideoOut_PowerState_ON));
    EXPECT_TRUE(m_oLog.Take().empty());
    EXPECT_FALSE(Wired().IsEnabled());

    // The remaining functions are tried on an enabled output, so that their FAIL is due to the
    // buffer and not to a disabled output. The log is emptied again because enabling may add
    // entries.
    ASSERT_EQ(LStatus_OK, EnableWired(h));
    m_oLog.Take();
    EXPECT_EQ(LStatus_FAIL, LVideoOut_SetBuffer(h, memory, 0, LVideoOut_FlipType_IMMEDIATE));
    EXPECT_TRUE(m_oLog.Take().empty());
    EXPECT_EQ(LStatus_FAIL, LVideoOut_SetOverlayBuffer(h, memory, 0, LVideoOut_FlipType_IMMEDIATE));
    tagLRECT32 rect = {0, 0, 64, 64};
    tagLPOS32 pos = {0, 0};
    EXPECT_EQ(LStatus_FAIL, LVideoOut_EnableOverlayWithConstantBlendingFactor(h, 1, &rect, &pos, memory, 1));
    // A null buffer is a bad argument and gives INVALID_PARAM, whereas the memory buffer above is
    // a valid object that cannot be shown and gives FAIL. The good buffer that follows shows that
    // the refusals left the output usable.
    EXPECT_EQ(LStatus_INVALID_PARAM, LVideoOut_SetBuffer(h, nullptr, 0, LVideoOut_FlipType_IMMEDIATE));
    EXPECT_EQ(LStatus_OK, LVideoOut_SetBuffer(h, VideoBuffer(1920, 1080), 0, LVideoOut_FlipType_IMMEDIATE));
    EXPECT_EQ(LStatus_OK, LVideoOut_ReleaseHandle(h));
}

// A live buffer object of another board has a device buffer, but in that
// board's memory: every function that shows a buffer refuses it with -1
// before the output is touched, and the output keeps what it showed.
TEST_F(LVideoOutTest, BufferOfAnotherBoardIsRefused)
{
    OtherBoardDevice other;
    LHandleVideoOut* h = Open(1, LAccessMode_READWRITE);
    const tagLVideo_VidParam timing = Timing1080p();
    LBUFFER_OBJECT* own = VideoBuffer(1920, 1080);
    // Stops the test here, as the next line dereferences what is looked up from this buffer.
    ASSERT_NE(nullptr, own);
    // The other board's object is built from the device buffer of our own one. It therefore does
    // have a device buffer, and what sets it apart is the board it belongs to.
    LBUFFER_OBJECT* foreign = other.BufferObject(*CLBuffer_Live(own)->GetXBuffer());
    m_oLog.Take();
    EXPECT_EQ(LStatus_FAIL,
              LVideoOut_Enable(h, static_cast<LVideo_SignalType>(0), &timing, foreign, LVideoOut_PowerState_ON));
    EXPECT_TRUE(m_oLog.Take().empty());
    EXPECT_FALSE(Wired().IsEnabled());

    ASSERT_EQ(LStatus_OK, EnableWired(h));
    m_oLog.Take();
    tagLRECT32 rect = {0, 0, 64, 64};
    tagLPOS32 pos = {0, 0};
    struct SCase
    {
        const char* name;
        std::function<LStatus()> call;
    };
    const SCase cases[] = {
        {"SetBuffer", [&] { return LVideoOut_SetBuffer(h, foreign, 0, LVideoOut_FlipType_IMMEDIATE); }},
        {"SetOverlayBuffer", [&] { return LVideoOut_SetOverlayBuffer(h, foreign, 0, LVideoOut_FlipType_IMMEDIATE); }},
        {"EnableOverlayWithConstantBlendingFactor",
         [&] { return LVideoOut_EnableOverlayWithConstantBlendingFactor(h, 1, &rect, &pos, foreign, 1); }},
    };
    // Each pass empties the log as it checks it, so an entry is reported under the row that caused
    // it.
    for (const SCase& row : cases)
    {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(LStatus_FAIL, row.call());
        EXPECT_TRUE(m_oLog.Take().empty());
    }
    EXPECT_TRUE(Wired().IsEnabled());
    EXPECT_EQ(LStatus_OK, LVideoOut_SetBuffer(h, own, 0, LVideoOut_FlipType_IMMEDIATE));
    EXPECT_EQ(LStatus_OK, LVideoOut_ReleaseHandle(h));
}

// Without any EDID the fallback 1024 x 768 at 60 Hz is "not optimal"; with
// an override EDID in force the pick is optimal.
TEST_F(LVideoOutTest, OptimalModeRule)
{
    LHandleVideoOut* h = Open(1, LAccessMode_READWRITE);
    // Starts zeroed, so the checks below show that NOT_OPTIMAL still delivers a usable timing.
    // Callers must not treat this status as a failure without output.
    tagLVideo_VidParam timing = {};
    EXPECT_EQ(LStatus_NOT_OPTIMAL, LVideoOut_GetOptimalVideoParameters(h, static_cast<LVideo_SignalType>(0), &timing));
    EXPECT_EQ(1024u, timing.uiHActive);
    EXPECT_EQ(768u, timing.uiVActive);
    EXPECT_EQ(60u, timing.uiVRateHz);

    const std::vector<unsigned char> edid = EdidTest_BaseWithDetailed({Timing1080p()}, 0x80);
    // What the board layer does around an override: the EDID and the monitor flags.
    ASSERT_EQ(LStatus_OK, Wired().SetEdidOverride(edid.data(), unsigned(edid.size())));
    // The flags are added to the current monitor information with a read, change and write back,
    // so that its other fields and flags survive.
    tagLBoard_MonitorInfo info = Wired().GetMonitorInfo();
    info.uiFlags |= LBoard_MonitorInfoFlag_EDID_MODES | LBoard_MonitorInfoFlag_MONITOR_MODES |
                    LBoard_MonitorInfoFlag_OVERRIDE;
    Wired().SetMonitorInfo(info);
    // Changing the monitor information only marks it as out of date. The next query for the
    // optimal mode refreshes it, which is why the flag reads 0 before that call and 1 after it.
    EXPECT_EQ(0, Wired().IsInformationValid());
    EXPECT_EQ(LStatus_OK, LVideoOut_GetOptimalVideoParameters(h, static_cast<LVideo_SignalType>(0), &timing));
    EXPECT_EQ(1, Wired().IsInformationValid());
    EXPECT_EQ(LStatus_OK, LVideoOut_ReleaseHandle(h));
}

// Enumeration ends with -4 at the list's length; the signal type counts only
// on the refresh of the monitor information.
TEST_F(LVideoOutTest, EnumVideoParametersEndsAndKeepsItsList)
{
    LHandleVideoOut* h = Open(1, LAccessMode_READWRITE);
    std::vector<tagLVideo_VidParam> first;
    tagLVideo_VidParam timing = {};
    uint32_t index = 0;
    // The loop stops at any status other than OK, so it cannot tell the end of the list from an
    // error. The two checks after it do: the list must not be empty, and the index equal to its
    // length must give NO_MORE_DATA.
    while (LVideoOut_EnumVideoParameters(h, static_cast<LVideo_SignalType>(16), index, &timing) == LStatus_OK)
    {
        first.push_back(timing);
        ++index;
    }
    ASSERT_FALSE(first.empty());
    EXPECT_EQ(LStatus_NO_MORE_DATA,
              LVideoOut_EnumVideoParameters(h, static_cast<LVideo_SignalType>(16), uint32_t(first.size()), &timing));
    // Type 32 is ignored now: the same list.
    for (uint32_t i = 0; i < first.size(); ++i)
    {
        SCOPED_TRACE(i);
        ASSERT_EQ(LStatus_OK, LVideoOut_EnumVideoParameters(h, static_cast<LVideo_SignalType>(32), i, &timing));
        EXPECT_EQ(0, std::memcmp(&first[i], &timing, sizeof(timing)));
    }
    // The type used on the first enumeration, 16, is still the current one after the passes with
    // 32. The pointer can be null, so it is checked before use.
    const LVideo_SignalType* current = Wired().GetModeMgr().GetCurrentSignalType();
    ASSERT_NE(nullptr, current);
    EXPECT_EQ(16, *current);
    EXPECT_EQ(LStatus_INVALID_PARAM, LVideoOut_EnumVideoParameters(h, static_cast<LVideo_SignalType>(0), 0, nullptr));
    EXPECT_EQ(LStatus_OK, LVideoOut_ReleaseHandle(h));
}

TEST_F(LVideoOutTest, CountersAndScanLine)
{
    // Compares how the counter functions treat their outputs on failure, since they do not agree.
    // The variables start at 99, which none of the doubles reports, so an untouched output can be
    // recognised.
    LHandleVideoOut* h = Open(1, LAccessMode_READWRITE);
    uint64_t a = 99;
    uint64_t b = 99;
    uint64_t c = 99;
    int32_t d = 99;
    // An output the caller does not need may be null; the others are still filled in, here with 11
    // and 13 from the requester double.
    EXPECT_EQ(LStatus_OK, LVideoOut_GetCounters(h, &a, nullptr, &c, &d));
    EXPECT_EQ(11u, a);
    EXPECT_EQ(13u, c);
    EXPECT_EQ(0, d);
    m_oRequester.m_eResult = LStatus_FAIL;
    a = b = c = 99;
    d = 99;
    EXPECT_EQ(LStatus_FAIL, LVideoOut_GetCounters(h, &a, &b, &c, &d));
    // On failure GetCounters leaves the caller's values alone, unlike GetOverlayCounters below,
    // which writes 0, 0, 0 and 1 together with its FAIL.
    EXPECT_EQ(99u, a);
    EXPECT_EQ(99, d);

    // The overlay counters are written whatever the overlay answers.
    m_oOverlay.m_eResult = LStatus_FAIL;
    EXPECT_EQ(LStatus_FAIL, LVideoOut_GetOverlayCounters(h, &a, &b, &c, &d));
    EXPECT_EQ(0u, a);
    EXPECT_EQ(0u, b);
    EXPECT_EQ(0u, c);
    EXPECT_EQ(1, d);
    m_oOverlay.m_eResult = LStatus_OK;
    EXPECT_EQ(LStatus_OK, LVideoOut_GetOverlayCounters(h, &a, &b, &c, &d));
    EXPECT_EQ(21u, a);

    struct Row
    {
        LStatus result;
        bool written;
    };
    const Row rows[] = {{LStatus_OK, true}, {LStatus_NOT_OPTIMAL, false}, {LStatus_FAIL, false}};
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.result);
        m_oCrtc.m_uiVCount = 321;
        m_oCrtc.m_eVCountResult = row.result;
        uint32_t line = 7;
        uint32_t field = 7;
        EXPECT_EQ(row.result, LVideoOut_GetFieldScanLineNumber(h, &line, &field));
        EXPECT_EQ(row.written ? 321u : 7u, line);
        EXPECT_EQ(row.written ? 1u : 7u, field);
    }

    // The status and the time-out pass straight through: the CRTC double must have been asked to
    // wait exactly 40 ms, and its TIMEOUT must reach the caller.
    m_oCrtc.m_eWaitResult = LStatus_TIMEOUT;
    EXPECT_EQ(LStatus_TIMEOUT, LVideoOut_WaitForVerticalBlank(h, 40));
    EXPECT_EQ(40u, m_oCrtc.m_uiWaitedMs);
    EXPECT_EQ(LStatus_OK, LVideoOut_ReleaseHandle(h));
}

// An output without display blocks answers -1 from every function needing one.
TEST_F(LVideoOutTest, MissingBlocksFail)
{
    // Opening the output succeeds without any blocks, so the handle is valid and the failure shows
    // up only when a function needs a block. That is why the rows expect FAIL and not
    // INVALID_PARAM.
    LHandleVideoOut* h = Open(2, LAccessMode_READWRITE);
    uint64_t u = 0;
    int32_t i = 0;
    uint32_t x = 0;
    tagLVideoOut_Color1024 color = {};
    tagLRECT32 rect = {};
    tagLPOS32 pos = {};
    const std::vector<std::pair<const char*, std::function<LStatus()>>> rows = {
        {"SetBorderColor", [&] { return LVideoOut_SetBorderColor(h, color, 1); }},
        {"GetBorderColor", [&] { return LVideoOut_GetBorderColor(h, &color, &i); }},
        {"WaitForVerticalBlank", [&] { return LVideoOut_WaitForVerticalBlank(h, 0); }},
        {"GetCounters", [&] { return LVideoOut_GetCounters(h, &u, &u, &u, &i); }},
        {"WaitForFieldStart", [&] { return LVideoOut_WaitForFieldStart(h, 0, &u, &u, &u, &i); }},
        {"GetFieldCounterLUID", [&] { return LVideoOut_GetFieldCounterLUID(h, &u); }},
        {"GetFieldScanLineNumber", [&] { return LVideoOut_GetFieldScanLineNumber(h, &x, &x); }},
        {"ShowOverlay", [&] { return LVideoOut_ShowOverlay(h); }},
        {"GetOverlayRegions", [&] { return LVideoOut_GetOverlayRegions(h, &rect, &pos); }},
        {"GetOverlayCounters", [&] { return LVideoOut_GetOverlayCounters(h, &u, &u, &u, &i); }},
        {"ShowCursor", [&] { return LVideoOut_ShowCursor(h); }},
        {"GetCursorPosition", [&] { return LVideoOut_GetCursorPosition(h, &x, &x); }},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.first);
        EXPECT_EQ(LStatus_FAIL, row.second());
    }
    EXPECT_EQ(LStatus_OK, LVideoOut_ReleaseHandle(h));
}

TEST_F(LVideoOutTest, CursorAndOverlayReachTheirBlocks)
{
    LHandleVideoOut* h = Open(1, LAccessMode_READWRITE);
    m_oLog.Take();
    EXPECT_EQ(LStatus_OK, LVideoOut_SetCursorPosition(h, 3, 4));
    EXPECT_EQ(LStatus_OK, LVideoOut_ShowOverlay(h));
    // The double answers TIMEOUT but the caller sees FAIL, so HideCursor does not pass on the
    // block's own status as WaitForVerticalBlank does. The call is still logged, because the block
    // was reached before it failed.
    m_oCursor.SetResult("HideCursor", LStatus_TIMEOUT);
    EXPECT_EQ(LStatus_FAIL, LVideoOut_HideCursor(h));
    EXPECT_EQ((std::vector<std::string>{"cursor.SetCursorPosition 3,4", "overlay.ShowOverlay", "cursor.HideCursor"}),
              m_oLog.Take());
    tagLVideoOut_Color1024 color = {};
    // Different values in components 0 and 2 would reveal swapped components on the way back.
    // 0x3FF is 1023, the top of a 10-bit range, so a cut to 8 bits would show up as well.
    color.uiComponent0 = 0x3FF;
    color.uiComponent2 = 5;
    EXPECT_EQ(LStatus_OK, LVideoOut_SetBorderColor(h, color, 1));
    tagLVideoOut_Color1024 read = {};
    int32_t enabled = 0;
    EXPECT_EQ(LStatus_OK, LVideoOut_GetBorderColor(h, &read, &enabled));
    EXPECT_EQ(0x3FFu, read.uiComponent0);
    EXPECT_EQ(5u, read.uiComponent2);
    EXPECT_EQ(1, enabled);
    EXPECT_EQ(LStatus_OK, LVideoOut_ReleaseHandle(h));
}

TEST_F(LVideoOutTest, WaitForEventTimesOut)
{
    LHandleVideoOut* h = Open(1, LAccessMode_READONLY);
    uint32_t event = 0;
    // No event is ever posted: a zero time-out reports the time-out at once,
    // without a real wait.
    EXPECT_EQ(LStatus_TIMEOUT, LVideoOut_WaitForEvent(h, 0, &event));
    // The null pointer is reported even with a zero time-out, so it takes precedence over the
    // TIMEOUT.
    EXPECT_EQ(LStatus_INVALID_PARAM, LVideoOut_WaitForEvent(h, 0, nullptr));
    EXPECT_EQ(LStatus_OK, LVideoOut_ReleaseHandle(h));
}

// Input 0 exists and input 9 does not. Binding works while the output is still disabled, and the
// output is enabled afterwards so that the effect of unbinding on it can be seen.
TEST_F(LVideoOutTest, PassthroughBindsAndUnbinds)
{
    LHandleVideoOut* h = Open(1, LAccessMode_READWRITE);
    EXPECT_EQ(LStatus_FAIL, LVideoOut_EnablePassthrough(h, 9));
    EXPECT_EQ(LStatus_OK, LVideoOut_EnablePassthrough(h, 0));
    ASSERT_EQ(LStatus_OK, EnableWired(h));
    // A missing input: the output is disabled all the same.
    EXPECT_EQ(LStatus_FAIL, LVideoOut_DisablePassthrough(h, 9));
    EXPECT_FALSE(Wired().IsEnabled());
    // Unbinding the existing input still succeeds although the failed call has already disabled
    // the output.
    EXPECT_EQ(LStatus_OK, LVideoOut_DisablePassthrough(h, 0));
    EXPECT_EQ(LStatus_OK, LVideoOut_ReleaseHandle(h));
}

// The access mode of the released handle decides whether the output stays on: READWRITE leaves it
// enabled, READWRITE_EXCLUSIVE switches it off.
TEST_F(LVideoOutTest, ReleasingExclusiveHandleDisables)
{
    LHandleVideoOut* h = Open(1, LAccessMode_READWRITE);
    ASSERT_EQ(LStatus_OK, EnableWired(h));
    EXPECT_EQ(LStatus_OK, LVideoOut_ReleaseHandle(h));
    EXPECT_TRUE(Wired().IsEnabled());

    // The exclusive handle takes over an output that is still enabled from before and does not
    // enable it itself. Its release disables the output all the same, so the rule does not depend
    // on who enabled it.
    h = Open(1, LAccessMode_READWRITE_EXCLUSIVE);
    ASSERT_NE(nullptr, h);
    EXPECT_EQ(LStatus_OK, LVideoOut_ReleaseHandle(h));
    EXPECT_FALSE(Wired().IsEnabled());
}

} // namespace
