// The placeholder encoder: its lists and answers, an output whose only
// encoder it is, and that output assembled as the board builds it over the
// simulated chip.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "RequesterTestStubs.h"
#include "SimKv5Display.h"
#include "SimKv5Interrupts.h"
#include "SimKv5Services.h"
#include "SimReferenceCnt.h"
#include "VideoOutTestBoard.h"
#include "XCounterMgr.h"
#include "XDevCoreInitKv5.h"
#include "XDevCrtcKv5.h"
#include "XDevCrtcRequesterKv5.h"
#include "XDevCursorKv5.h"
#include "XDevDvoFpga.h"
#include "XDevEncoderDummy.h"
#include "XDevOverlayKv5.h"
#include "XDevPixClockKv5.h"
#include "XInterruptAlgo_Kv5.h"
#include "XInterruptMgr.h"

namespace
{

// Copies a device's list, in its own order, into a vector so that it can be compared with a
// literal. It needs just GetCount() and operator[], which is why the four list types of the
// encoder can share it.
template <class ARRAY> std::vector<uint32_t> Values(const ARRAY& list)
{
    std::vector<uint32_t> values;
    for (int i = 0; i < list.GetCount(); ++i)
        values.push_back(uint32_t(list[i]));
    return values;
}

// Zero-initialises the block and then sets the layout version, the one field the fixture below
// gives a value before handing the block to XDevCoreInitKv5.
tagPins10Mem_v2 MemoryBlock()
{
    tagPins10Mem_v2 memory = {};
    memory.uiLayout = XDevCoreInitKv5::sc_uiMemLayoutVersion;
    return memory;
}

} // namespace

TEST(XDevEncoderDummyTest, ListsAndAnswers)
{
    XDevEncoderDummy dummy;
    EXPECT_TRUE(dummy.IsValid());
    EXPECT_EQ(XDev::eTypeEncoder, dummy.GetType());
    EXPECT_EQ(static_cast<XIEncoderVideo*>(&dummy), dummy.GetVideoInterface());
    EXPECT_EQ(nullptr, dummy.GetAudioInterface());
    EXPECT_EQ(nullptr, dummy.GetNextEncoder());
    EXPECT_EQ(nullptr, dummy.GetDdcBus());
    EXPECT_EQ(nullptr, dummy.GetHotPlugPin());
    EXPECT_TRUE(Values(dummy.GetSupportedPixelFormats()).empty());
    // The order counts, not just the content: an output enumerates these types in the same order,
    // and its default is the first one, 1.
    EXPECT_EQ((std::vector<uint32_t>{1, 48, 32, 2}), Values(dummy.GetSupportedSignalTypes()));
    EXPECT_EQ((std::vector<uint32_t>{0, 2, 1}), Values(dummy.GetSupportedChromaSubSamplings()));
    EXPECT_EQ((std::vector<uint32_t>{0, 1, 2, 3}), Values(dummy.GetSupportedColorDepths()));

    // Every timing, type and power state is accepted.
    tagLVideo_VidParam odd = Timing1080p();
    // 4,000,000 kHz still fits in 32 unsigned bits. No limit on the clock may come from the
    // placeholder, so even this timing has to pass.
    odd.uiPixelClockKHz = 4000000;
    for (const tagLVideo_VidParam& timing : {Timing1080p(), Timing1080i(), odd})
    {
        // 0 and 99 are not in the signal type list checked above, yet they pass: Validate does not
        // compare the type with the encoder's own list.
        for (uint32_t type : {0u, 1u, 2u, 99u})
            EXPECT_EQ(LStatus_OK, dummy.Validate(Type(type), timing, LVideoOut_PowerState_OFF));
        // This call answers 1 for an accepted timing, unlike Validate and Enable, which answer
        // with a status.
        EXPECT_EQ(1, dummy.ValidateVidParam(timing));
        EXPECT_EQ(LStatus_OK, dummy.Enable(Type(1), timing, LVideoOut_PowerState_ON));
    }
    EXPECT_EQ(LStatus_OK, dummy.Reset(1));
    EXPECT_EQ(LStatus_OK, dummy.Disable());
    EXPECT_EQ(LStatus_OK, dummy.SetPowerState(LVideoOut_PowerState_STANDBY));
    // The variable starts at a value other than the STANDBY just set. It still holds SUSPEND after
    // the successful GetPowerState, so the state given to SetPowerState does not come back.
    LVideoOut_PowerState power = LVideoOut_PowerState_SUSPEND;
    EXPECT_EQ(LStatus_OK, dummy.GetPowerState(power));
    EXPECT_EQ(LVideoOut_PowerState_SUSPEND, power);
    XBuffer buffer;
    unsigned char value = 0;
    EXPECT_EQ(LStatus_OK, dummy.Configure(buffer, Timing1080p()));
    // The one call here that is not answered with success: there is no DPCD behind the placeholder
    // to read.
    EXPECT_EQ(LStatus_UNSUPPORTED, dummy.ReadDpcdReg(0x100, value));
}

TEST(XDevEncoderDummyTest, AnOutputWithOnlyThePlaceholder)
{
    VideoOutTestBoard board(true, false, false);
    XDevEncoderDummy dummy;
    ASSERT_EQ(LStatus_OK, board.m_oOut.AddEncoder(&dummy));
    std::vector<uint32_t> types;
    LVideo_SignalType type = Type(0);
    // Indices run from 0 without gaps, and the first status other than OK ends the list.
    for (unsigned int i = 0; board.m_oOut.EnumSignalType(i, &type) == LStatus_OK; ++i)
        types.push_back(type);
    EXPECT_EQ((std::vector<uint32_t>{1, 48, 32, 2}), types);
    EXPECT_EQ(LStatus_OK, board.m_oOut.GetDefaultSignalType(&type));
    EXPECT_EQ(1u, uint32_t(type));
    // 7 is a marker. The 0 found afterwards shows that the call writes the format even when it
    // returns NO_MORE_DATA, which it does at index 0 because the placeholder lists no pixel
    // formats.
    tagLPixelFormat format = static_cast<tagLPixelFormat>(7);
    EXPECT_EQ(LStatus_NO_MORE_DATA, board.m_oOut.EnumSupportedPixelFormat(0, format));
    EXPECT_EQ(0u, uint32_t(format));

    // The validation rests on the other devices alone.
    board.m_oDvo.SetResult("Validate", LStatus_INVALID_PARAM);
    // The same request is made twice and only the DVO's answer changes between the two, so the
    // refusal comes from the DVO and the placeholder adds none of its own.
    EXPECT_EQ(LStatus_INVALID_PARAM, board.m_oOut.ValidateVideoParameters(Type(1), Timing1080p()));
    board.m_oDvo.SetResult("Validate", LStatus_OK);
    EXPECT_EQ(LStatus_OK, board.m_oOut.ValidateVideoParameters(Type(1), Timing1080p()));
}

// The placeholder output as the board builds it: chip PLL, surface fetch,
// CRTC, cursor, overlay, a DVO feeding a board FPGA and the placeholder.
struct PlaceholderOutputBoard : testing::Test
{
    // Hooks the devices into the output by pointer, so they must outlive it; the member order
    // below sees to that. Interrupts are enabled last, once the output is complete.
    PlaceholderOutputBoard()
    {
        m_oChip.m_oModel.EnableSynthesizers();
        m_oOut.SetPixelClock(&m_oClock);
        m_oOut.SetCrtcRequester(&m_oRequester);
        m_oOut.SetCrtc(&m_oCrtc);
        m_oOut.SetDvo(&m_oDvo);
        m_oOut.SetCursor(&m_oCursor);
        m_oOut.SetOverlay(&m_oOverlay);
        m_oOut.AddEncoder(&m_oDummy);
        m_oIrqMgr.Enable();
    }
    // The destructor body runs before any member is destroyed, so interrupts are turned off while
    // the simulated chip and the devices still exist.
    ~PlaceholderOutputBoard() override { m_oIrqMgr.Disable(); }

    // Members are built in the order of declaration, and later ones take references or addresses
    // of earlier ones: the interrupts need the chip's registers, the display needs both, and the
    // devices need the services. Moving a member up can hand an unbuilt object to another.
    SimKv5Services m_oChip;
    SimKv5Interrupts m_oIrq{m_oChip.m_oRegs};
    SimKv5Display m_oDisplay{m_oChip.m_oRegs, m_oIrq, 0};
    SimReferenceCnt m_oRefCnt;
    XCounterMgr m_oCounterMgr{&m_oRefCnt, nullptr, 0, 0x100};
    XInterruptMgr m_oIrqMgr{m_oChip.m_oOs, new XInterruptAlgo_Kv5(m_oChip.m_oHw, 1)};
    XServices m_oServices{&m_oChip.m_oServices, &m_oIrqMgr, &m_oCounterMgr, nullptr};
    XDevCoreInitKv5 m_oCore{m_oChip.m_oServices, tagPins10Clock(), MemoryBlock(), 1, 0};
    XDevPixClockKv5 m_oClock{m_oChip.m_oServices, 0, 27000};
    XDevCrtcRequesterKv5 m_oRequester{m_oServices, m_oCore, 0, nullptr};
    XDevCrtcKv5 m_oCrtc{m_oServices, 0};
    XDevCursorKv5 m_oCursor{m_oServices, 0};
    XDevOverlayKv5 m_oOverlay{m_oServices, 0};
    XDevDvoFpga m_oDvo;
    XDevEncoderDummy m_oDummy;
    // Declared last, so it is destroyed first, before the devices whose pointers it was given.
    XVideoOut m_oOut{m_oServices, 0, "Dummy CRTC (Port#0)"};
};

TEST_F(PlaceholderOutputBoard, Enables1080p60OnTheChipCrtc)
{
    XBuffer buffer;
    MakeBuffer(buffer, 1920, 1080, 1);
    const tagLVideo_VidParam timing = Timing1080p();
    ASSERT_EQ(LStatus_OK, m_oOut.Enable(Type(1), timing, &buffer, LVideoOut_PowerState_ON));
    EXPECT_EQ(1, m_oOut.IsEnabled());
    // Each half holds a count less one: 0x077F is 1919 for 1920 active pixels, 0x0897 is 2199 for
    // 2200 pixels per line. VPARAM works the same way with 1079 and 1124, for 1080 active lines of
    // 1125.
    EXPECT_EQ(0x077F0897u, m_oChip.m_oRegs.Peek(0x1250)); // HPARAM
    EXPECT_EQ(0x04370464u, m_oChip.m_oRegs.Peek(0x126C)); // VPARAM
    unsigned int kHz = 0;
    EXPECT_EQ(LStatus_OK, m_oClock.GetFreq(kHz));
    // 2200 x 1125 x 60 Hz is 148,500,000 Hz, so the chip PLL must hit the rate exactly.
    EXPECT_EQ(148500u, kHz);
    LVideoOut_PowerState power = static_cast<LVideoOut_PowerState>(0);
    EXPECT_EQ(LStatus_OK, m_oDvo.GetPowerState(power));
    EXPECT_EQ(LVideoOut_PowerState_ON, power);

    // The buffer is a local of this test; the output is disabled again before it goes out of
    // scope.
    EXPECT_EQ(LStatus_OK, m_oOut.SetBuffer(&buffer, 1, LVideoOut_FlipType_IMMEDIATE));
    EXPECT_EQ(LStatus_OK, m_oOut.Disable());
    EXPECT_EQ(0, m_oOut.IsEnabled());
}
