// The video output interface over a built board: the carrier's virtual
// output (a dummy-CRTC output on chip display 1, driven by the simulated CRTC
// line counter and display of display 1), loaded through the library.
#include <gtest/gtest.h>

#include <string>

#include "AurivoxBoardFixture.h"
#include "LBoard.h"
#include "LBuffer.h"
#include "LManageHandle.h"
#include "LVideoOut.h"
#include "SimKv5Crtc.h"
#include "SimKv5Display.h"

namespace
{

struct LVideoOutCarrierTest : AurivoxBoardFixture
{
    void SetUp() override
    {
        AurivoxBoardFixture::SetUp();
        SimKv5Board& board = AddBoard(SSimKv5BoardProfile::Carrier().WithCoreInitialisation());
        // A trained PCIe link (four lanes at 5 GT/s), as the core initialisation checks.
        SimPci_GetFunction(board.GetPciHandle())->SetDword(0x70, (4u << 20) | (2u << 16));
        m_poCrtc.reset(new SimKv5Crtc(board.m_oRegs, 1));
        m_poDisplay.reset(new SimKv5Display(board.m_oRegs, board.m_oInterrupts, 1));
        ASSERT_EQ(LStatus_OK, Load());
        m_poDevice = Aurivox_GetDevice(0);
        ASSERT_NE(nullptr, m_poDevice);
        // Interrupts on, so the CRTC's vertical-blank handler runs.
        ASSERT_EQ(LStatus_OK, LBoard_Initialize(m_poDevice));
        uint32_t count = 0;
        ASSERT_EQ(LStatus_OK, LVideoOut_GetCount(m_poDevice, &count));
        ASSERT_EQ(1u, count);
        ASSERT_EQ(LStatus_OK, LVideoOut_GetHandle(m_poDevice, 0, LAccessMode_READWRITE, &m_poHandle));
        tagLBuffer_VideoAttributes video = {LBuffer_Type_VIDEO, sc_eFormat, 1280, 720};
        ASSERT_EQ(LStatus_OK, LBuffer_Create(m_poDevice, &video.eType, &m_poBuffer));
    }
    void TearDown() override
    {
        if (m_poHandle != nullptr)
            LVideoOut_ReleaseHandle(m_poHandle);
        if (m_poBuffer != nullptr)
            LBuffer_UnRef(m_poBuffer);
        UnLoad();
        m_poDisplay.reset();
        m_poCrtc.reset();
        AurivoxBoardFixture::TearDown();
    }

    static tagLVideo_VidParam Timing720p()
    {
        tagLVideo_VidParam timing = {1280, 720, 60, 45, 74250, 110, 40, 220, 5, 5, 20, 0, {0, 0}};
        return timing;
    }
    LStatus Enable()
    {
        const tagLVideo_VidParam timing = Timing720p();
        return LVideoOut_Enable(m_poHandle, static_cast<LVideo_SignalType>(0), &timing, m_poBuffer,
                                LVideoOut_PowerState_ON);
    }

    static constexpr tagLPixelFormat sc_eFormat = static_cast<tagLPixelFormat>(54);
    std::unique_ptr<SimKv5Crtc> m_poCrtc;
    std::unique_ptr<SimKv5Display> m_poDisplay;
    LDEVICE_OBJECT* m_poDevice = nullptr;
    LHandleVideoOut* m_poHandle = nullptr;
    LBUFFER_OBJECT* m_poBuffer = nullptr;
};

TEST_F(LVideoOutCarrierTest, EnableWithTheDefaultSignalTypeShowsTheBuffer)
{
    char name[64] = {};
    ASSERT_EQ(LStatus_OK, LVideoOut_GetDescription(m_poDevice, 0, name));
    EXPECT_STREQ("Dummy CRTC (Port#1)", name);

    tagLPixelFormat format = static_cast<tagLPixelFormat>(0);
    uint32_t width = 0;
    uint32_t height = 0;
    uint64_t luid = 0;
    // Disabled: nothing shown.
    EXPECT_EQ(LStatus_FAIL, LVideoOut_GetBufferAttributes(m_poHandle, &format, &width, &height, &luid));

    ASSERT_EQ(LStatus_OK, Enable());
    LVideo_SignalType first = static_cast<LVideo_SignalType>(0);
    ASSERT_EQ(LStatus_OK, LVideoOut_EnumSignalType(m_poHandle, 0, &first));
    LVideo_SignalType type = static_cast<LVideo_SignalType>(0);
    ASSERT_EQ(LStatus_OK, LVideoOut_GetSignalType(m_poHandle, &type));
    EXPECT_EQ(first, type);
    EXPECT_NE(static_cast<LVideo_SignalType>(0), type);

    ASSERT_EQ(LStatus_OK, LVideoOut_GetBufferAttributes(m_poHandle, &format, &width, &height, &luid));
    uint64_t bufferLuid = 0;
    ASSERT_EQ(LStatus_OK, LBuffer_GetLUID(m_poBuffer, &bufferLuid));
    EXPECT_EQ(sc_eFormat, format);
    EXPECT_EQ(1280u, width);
    EXPECT_EQ(720u, height);
    EXPECT_EQ(bufferLuid, luid);

    // A null pointer: -2, and no message.
    testing::internal::CaptureStdout();
    EXPECT_EQ(LStatus_INVALID_PARAM, LVideoOut_GetBufferAttributes(m_poHandle, &format, &width, nullptr, &luid));
    EXPECT_EQ(std::string(), testing::internal::GetCapturedStdout());

    EXPECT_EQ(LStatus_OK, LVideoOut_Disable(m_poHandle));
    EXPECT_EQ(LStatus_FAIL, LVideoOut_GetBufferAttributes(m_poHandle, &format, &width, &height, &luid));
}

TEST_F(LVideoOutCarrierTest, VerticalBlankWaitWakesOnTheFieldStart)
{
    ASSERT_EQ(LStatus_OK, Enable());
    // The next field starts 10 ms from now on the test clock; the wait gives
    // up after 1 s.
    const uint64_t start = m_oClock.NowMs();
    m_poDisplay->FieldAfter(10000000, true);
    EXPECT_EQ(LStatus_OK, LVideoOut_WaitForVerticalBlank(m_poHandle, 1000));
    const uint64_t woken = m_oClock.NowMs() - start;
    EXPECT_LE(10u, woken);
    EXPECT_GT(1000u, woken);

    // No field: the time-out.
    const uint64_t again = m_oClock.NowMs();
    EXPECT_EQ(LStatus_TIMEOUT, LVideoOut_WaitForVerticalBlank(m_poHandle, 50));
    EXPECT_LE(50u, m_oClock.NowMs() - again);
}

TEST_F(LVideoOutCarrierTest, FieldScanLineFromTheCrtcLineCounter)
{
    ASSERT_EQ(LStatus_OK, Enable());
    m_poCrtc->SetLine(540);
    uint32_t line = 0;
    uint32_t field = 0;
    ASSERT_EQ(LStatus_OK, LVideoOut_GetFieldScanLineNumber(m_poHandle, &line, &field));
    EXPECT_EQ(540u, line);
    EXPECT_EQ(1u, field);
    // Either output may be left out.
    m_poCrtc->SetLine(12);
    EXPECT_EQ(LStatus_OK, LVideoOut_GetFieldScanLineNumber(m_poHandle, &line, nullptr));
    EXPECT_EQ(12u, line);
}

TEST_F(LVideoOutCarrierTest, EventWaitTimesOutOnTheTestClock)
{
    // Nothing posts an event to a video output: a 100 ms wait ends by its
    // time-out, after 100 ms of the board's virtual time.
    LHandleVideoOut* reader = nullptr;
    ASSERT_EQ(LStatus_OK, LVideoOut_GetHandle(m_poDevice, 0, LAccessMode_READONLY, &reader));
    uint32_t event = 0;
    const uint64_t start = m_oClock.NowMs();
    EXPECT_EQ(LStatus_TIMEOUT, LVideoOut_WaitForEvent(reader, 100, &event));
    const uint64_t waited = m_oClock.NowMs() - start;
    EXPECT_LE(100u, waited);
    EXPECT_GT(200u, waited);
    EXPECT_EQ(LStatus_OK, LVideoOut_ReleaseHandle(reader));
}

} // namespace
