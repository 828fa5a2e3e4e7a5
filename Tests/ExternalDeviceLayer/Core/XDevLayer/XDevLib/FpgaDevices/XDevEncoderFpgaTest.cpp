// The FPGA video encoders over a board FPGA model: the converter, up-sampler
// and merger bytes Configure writes, validation and the chain to the next
// encoder, and the output phase adjustment on the phase-shifter model.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "FpgaTestBoard.h"
#include "MessageCapture.h"
#include "SimClock.h"
#include "SimFpgaPhaseShifter.h"
#include "XBuffer.h"
#include "XDevEncoderFpga.h"
#include "XServices.h"

namespace XDevEncoderFpgaTests
{

constexpr uint8_t sc_ucFpga = 0x40;
constexpr uint8_t sc_ucPhaseDevice = 0x44;
constexpr unsigned int sc_uiBase = 0x200;
constexpr uint16_t sc_usBrisaOut = 5;
constexpr uint16_t sc_usPellDPOut = 4;
constexpr uint16_t sc_usDaz1FpgaPort = 8;
constexpr uint16_t sc_usDaz1Dvo = 2;

constexpr LVideo_SignalType sc_eDp = static_cast<LVideo_SignalType>(32);

// Packs the signal description into the flag word: the YUV bit, then colour space, chroma and
// depth, each shifted to its field. Values are not masked, so codes the encoders must refuse, such
// as chroma 3 or depth 3, can be passed too.
uint32_t Flags(bool yuv, uint32_t colorSpace, uint32_t chroma, uint32_t depth)
{
    return (yuv ? LVideo_VidParamFlag_YUV : 0u) | colorSpace << LVideo_VidParamFlag_COLOR_SPACE_SHIFT |
           chroma << LVideo_VidParamFlag_CHROMA_SHIFT | depth << LVideo_VidParamFlag_COLOR_DEPTH_SHIFT;
}

// Fills just the fields set here and leaves the rest zero. The active width is a parameter because
// the line padding is worked out from it.
tagLVideo_VidParam Timing(uint32_t pixelClockKHz, uint32_t flags = 0, uint32_t active = 1920)
{
    tagLVideo_VidParam timing = {};
    timing.uiHActive = active;
    timing.uiVActive = 1080;
    timing.uiPixelClockKHz = pixelClockKHz;
    timing.uiFlags = flags;
    return timing;
}

// A surface of a format (planes from its code), chroma kind and width; the
// later planes are chromaWidth wide.
void MakeSurface(XBuffer& buffer, uint32_t format, uint32_t chromaKind, uint32_t width, uint32_t chromaWidth)
{
    const tagLPixelFormat code = static_cast<tagLPixelFormat>(format);
    const uint32_t count = XBuffer::GetPlaneCount(code);
    // Room for three planes, so a format with more planes must not be passed in.
    XPlane planes[3];
    for (uint32_t i = 0; i < count; ++i)
        planes[i].Init(i == 0 ? width : chromaWidth, 1080, 4096, 0x100000 * (i + 1), XBuffer::GetPlaneFormat(code, i),
                       0);
    XBuffer made(planes, count, width, 1080, code, 0, XBuffer::eVideo, 1, nullptr, nullptr);
    buffer = made;
    // Set after the assignment, so that copying the temporary buffer cannot replace it.
    buffer.m_uiChromaKind = chromaKind;
}

// A next encoder (a transmitter) with scripted answers.
class StubNext : public XDevEncoder, public XIEncoderVideo
{
public:
    // The stub offers itself as the video interface. Its status fields are answers a test sets
    // beforehand, and its counters show which calls came through the chain.
    StubNext() { m_poVideoInterface = this; }

    LStatus Validate(LVideo_SignalType, const tagLVideo_VidParam&, LVideoOut_PowerState) const override
    {
        ++m_iValidates;
        return m_eValidate;
    }
    // Answers 1 or 0 rather than a status. The limit itself still passes, as it does in the FPGA
    // encoders.
    int ValidateVidParam(const tagLVideo_VidParam& timing) const override
    {
        return timing.uiPixelClockKHz <= m_uiLimitKHz ? 1 : 0;
    }
    LStatus Enable(LVideo_SignalType, const tagLVideo_VidParam&, LVideoOut_PowerState) override
    {
        ++m_iEnables;
        return m_eEnable;
    }
    LStatus Disable() override
    {
        ++m_iDisables;
        return m_eDisable;
    }
    LStatus SetPowerState(LVideoOut_PowerState state) override
    {
        m_eSetState = state;
        return m_eSetPower;
    }
    // Reports standby whatever SetPowerState was given, so a test can tell that the value came
    // from the next encoder.
    LStatus GetPowerState(LVideoOut_PowerState& state) const override
    {
        state = LVideoOut_PowerState_STANDBY;
        return LStatus_OK;
    }

    uint32_t m_uiLimitKHz = 600000;
    LStatus m_eValidate = LStatus_OK;
    LStatus m_eEnable = LStatus_OK;
    LStatus m_eDisable = LStatus_OK;
    LStatus m_eSetPower = LStatus_OK;
    LVideoOut_PowerState m_eSetState = LVideoOut_PowerState_ON;
    mutable int m_iValidates = 0;
    int m_iEnables = 0;
    int m_iDisables = 0;
};

// The board FPGA of one kind and firmware, a second register device for the
// Brisa output's phase registers, and the services the encoders take.
class EncoderBoard : public FpgaTestBoard
{
public:
    // The services take the address of the core in the base class, which is built before the
    // members here. The encoders refer to the board's FPGA, bus and services, so a board must
    // outlive the encoders made from it.
    EncoderBoard() : FpgaTestBoard(sc_ucFpga), m_oPhaseRegs(2), m_oServices(&m_oHmcBoard.core, nullptr, nullptr, nullptr)
    {
        m_oBus.Attach(sc_ucPhaseDevice, m_oPhaseRegs);
    }

    uint8_t Reg(unsigned int reg) const { return m_oFpgaModel.Peek(reg); }
    void Set(unsigned int reg, uint8_t value) { m_oFpgaModel.Poke(reg, value); }
    // Writes of one register of the FPGA, in order.
    std::vector<uint8_t> WritesOf(unsigned int reg) const
    {
        // One bus write can fill several registers in a row, so each byte is matched by the start
        // register plus its position. A write of three bytes from 0x250, for example, counts for
        // 0x252 with its last byte.
        std::vector<uint8_t> values;
        for (const SBusWrite& write : BusWrites())
            for (size_t i = 0; i < write.m_aucData.size(); ++i)
                if (write.m_uiReg + i == reg)
                    values.push_back(write.m_aucData[i]);
        return values;
    }

    std::unique_ptr<XDevEncoderFpgaBrisaOut> MakeBrisaOut(unsigned int version, unsigned int index = 0)
    {
        // The firmware version decides where the phase registers are. Up to
        // sc_uiLastOldPhaseVersion they are in the FPGA's own map at the same base and the index
        // argument is not used; later versions get base 0x4000 on the second device and the output
        // index.
        XDevFpga& fpga = MakeFpga(sc_usBrisaOut, version);
        if (version <= XDevEncoderFpgaBrisaOut::sc_uiLastOldPhaseVersion)
            return std::unique_ptr<XDevEncoderFpgaBrisaOut>(new XDevEncoderFpgaBrisaOut(
                m_oServices, fpga, sc_uiBase, sc_ucFpga, m_oI2c, sc_uiBase, sc_ucFpga, m_oI2c, 0));
        return std::unique_ptr<XDevEncoderFpgaBrisaOut>(new XDevEncoderFpgaBrisaOut(
            m_oServices, fpga, sc_uiBase, sc_ucFpga, m_oI2c, 0x4000, sc_ucPhaseDevice, m_oI2c, index));
    }

    SimI2cRegDevice m_oPhaseRegs;
    XServices m_oServices;
};

// Register numbers of the blocks of one encoder.
struct SBlocks
{
    unsigned int m_uiMerger;
    unsigned int m_uiPadding;
    unsigned int m_uiConverter;
    unsigned int m_uiUpSampling;
};

// Selects the encoder class in MakeMember and in the test tables.
enum EMember
{
    eBrisaOut,
    eDevKit,
    eDaz1
};

struct SMemberCase
{
    const char* m_pszName;
    EMember m_eMember;
    SBlocks m_oBlocks;
};

// The blocks are spaced alike in all three encoders: padding one register after the merger,
// converter four and up-sampler five after it. Only the start differs, offset 78 for the Brisa
// output and 2 for the other two.
const SMemberCase sc_aoMembers[] = {
    {"BrisaOut", eBrisaOut, {sc_uiBase + 78, sc_uiBase + 79, sc_uiBase + 82, sc_uiBase + 83}},
    {"DevKit", eDevKit, {sc_uiBase + 2, sc_uiBase + 3, sc_uiBase + 6, sc_uiBase + 7}},
    {"Daz1", eDaz1, {sc_uiBase + 2, sc_uiBase + 3, sc_uiBase + 6, sc_uiBase + 7}},
};

// Builds one encoder with an FPGA of the matching port and version. The default 0x020600 is
// 132608, which is above the limits tested below, so it selects the newest phase registers and
// allows the alternate mode on DevKit.
std::unique_ptr<XDevEncoderFpga> MakeMember(EncoderBoard& board, EMember member, unsigned int version = 0x020600)
{
    switch (member)
    {
        case eBrisaOut:
            return board.MakeBrisaOut(version);
        case eDevKit:
            return std::unique_ptr<XDevEncoderFpga>(
                new XDevEncoderFpgaDevKit(board.MakeFpga(sc_usPellDPOut, version), sc_uiBase, sc_ucFpga, board.m_oI2c));
        case eDaz1:
        default:
            // Daz1 takes no FPGA object in its constructor, so the FPGA is made on the board and
            // the returned reference is dropped.
            board.MakeFpga(sc_usDaz1FpgaPort, version);
            return std::unique_ptr<XDevEncoderFpga>(
                new XDevEncoderFpgaDaz1(board.m_oServices, sc_uiBase, sc_ucFpga, board.m_oI2c));
    }
}

// Copies one of the driver's lists into a vector of numbers, so that a mismatch is printed value
// by value.
template <class ARRAY> std::vector<uint32_t> Values(const ARRAY& list)
{
    std::vector<uint32_t> values;
    for (int i = 0; i < list.GetCount(); ++i)
        values.push_back(uint32_t(list[i]));
    return values;
}


TEST(XDevEncoderFpgaTest, CapabilityLists)
{
    EncoderBoard board;
    for (const SMemberCase& member : sc_aoMembers)
    {
        SCOPED_TRACE(member.m_pszName);
        std::unique_ptr<XDevEncoderFpga> encoder = MakeMember(board, member.m_eMember);
        EXPECT_EQ(XDev::eTypeEncoder, encoder->GetType());
        // The cast gives the address of the video-interface part of the same object, which may
        // differ from the address of the encoder itself.
        EXPECT_EQ(static_cast<XIEncoderVideo*>(encoder.get()), encoder->GetVideoInterface());
        EXPECT_EQ(nullptr, encoder->GetAudioInterface());
        EXPECT_EQ((std::vector<uint32_t>{32}), Values(encoder->GetSupportedSignalTypes()));
        EXPECT_EQ((std::vector<uint32_t>{0, 1, 2}), Values(encoder->GetSupportedChromaSubSamplings()));
        EXPECT_EQ((std::vector<uint32_t>{0, 1, 2}), Values(encoder->GetSupportedColorDepths()));
        const std::vector<uint32_t> formats = Values(encoder->GetSupportedPixelFormats());
        // An ASSERT and not an EXPECT, because the lines below index into the list and must not
        // run on a shorter one.
        ASSERT_EQ(38u, formats.size());
        EXPECT_EQ(0x34u, formats.front());
        EXPECT_EQ(0x10002D09u, formats[9]);
        EXPECT_EQ(0x21141312u, formats.back());
    }
    // The DVO encoder lists no pixel formats. This fits its Configure, which accepts a surface
    // without doing anything.
    XDevEncoderFpgaDvo dvo(board.MakeFpga(sc_usDaz1Dvo, 0x020400), sc_ucFpga, board.m_oI2c);
    EXPECT_EQ((std::vector<uint32_t>{32}), Values(dvo.GetSupportedSignalTypes()));
    EXPECT_TRUE(Values(dvo.GetSupportedPixelFormats()).empty());
    EXPECT_EQ((std::vector<uint32_t>{0, 1, 2}), Values(dvo.GetSupportedColorDepths()));
}

// In the converter byte, bits 1-2 are 3 for the YUV surfaces and 1 for the RGB ones, bits 3-4 give
// the target (0 limited RGB, 1 full RGB, 2 BT.601, 3 BT.709) and the depth code starts at bit 5.
// The first case gives 0x81 | 6 | 8 | 0x20 = 0xAF. If surface and signal are both RGB or both YUV,
// the whole byte is 0.
TEST(XDevEncoderFpgaTest, ConfigureWritesTheBlockBytes)
{
    struct SCase
    {
        const char* m_pszName;
        uint32_t m_uiFormat;
        uint32_t m_uiChromaKind;
        uint32_t m_uiFlags;
        LStatus m_eResult;
        int m_iConverter; // -1: left as it was (0xEE)
        // The low two bits depend on surface and signal: 3 from 4:2:0 to 4:4:4, 2 from 4:2:2 to
        // 4:4:4, 1 from 4:2:0 to 4:2:2 and 0 when nothing is to be up-sampled. The depth code
        // follows from bit 2.
        int m_iUpSampling;
        // Holds the surface's chroma layout in bits 0-1 (3 for 4:2:0, 2 for 4:2:2), the depth from
        // bit 2, the plane count from bit 4 and the alternate mode at 0x40. The first case gives
        // 0x80 | 3 | 4 | 0x20 = 0xA7.
        int m_iMerger;
    };
    // The refused rows also show the order of work. An unsupported surface or signal colour space
    // stops before any write, while an unlisted chroma pair is found only after the converter got
    // its 0, with up-sampler and merger still untouched.
    const SCase cases[] = {
        {"10-bit YUV 4:2:0 surface to full-range RGB", 0x10002E15, 1, Flags(false, LVideo_ColorSpace_RGB_FULL, 0, 1),
         LStatus_OK, 0x81 | 3 << 1 | 1 << 3 | 1 << 5, 0xE0 | 3 | 1 << 2, 0x80 | 3 | 1 << 2 | 2 << 4},
        {"RGB on RGB: converter 0", 0x34, 0, Flags(false, LVideo_ColorSpace_RGB_LIMITED, 0, 0), LStatus_OK, 0,
         0xE0, 0x80 | 1 << 4},
        {"RGB to BT.709", 0x34, 0, Flags(true, LVideo_ColorSpace_YUV_BT709, 0, 0), LStatus_OK, 0x81 | 1 << 1 | 3 << 3,
         0xE0, 0x80 | 1 << 4},
        {"10-bit RGB to BT.601, alternate mode", 0x3D, 0, Flags(true, LVideo_ColorSpace_YUV_BT601, 0, 1), LStatus_OK,
         0x81 | 1 << 1 | 2 << 3 | 1 << 5, 0xE0 | 1 << 2, 0x80 | 0x40 | 1 << 2 | 1 << 4},
        {"YUV 4:2:2 surface to 4:4:4 limited RGB", 0x10002D09, 2, Flags(false, LVideo_ColorSpace_RGB_LIMITED, 0, 0),
         LStatus_OK, 0x81 | 3 << 1, 0xE0 | 2, 0x80 | 2 | 2 << 4},
        {"YUV 4:2:0 surface to 4:2:2 signal", 0x10002D09, 1, Flags(true, LVideo_ColorSpace_YUV_BT709, 2, 0),
         LStatus_OK, 0, 0xE0 | 1, 0x80 | 3 | 2 << 4},
        {"16-bit surface", 0x2A, 0, Flags(true, LVideo_ColorSpace_YUV_BT709, 0, 0), LStatus_INVALID_PARAM, -1, -1, -1},
        {"BT.2020 signal", 0x34, 0, Flags(true, LVideo_ColorSpace_YUV_BT2020, 0, 0), LStatus_INVALID_PARAM, -1, -1,
         -1},
        {"chroma kind 0 on 4:2:2: not listed", 0x34, 0, Flags(false, LVideo_ColorSpace_RGB_FULL, 2, 0),
         LStatus_INVALID_PARAM, 0, -1, -1},
        {"chroma kind 2 on 4:2:0: not listed", 0x10002D09, 2, Flags(true, LVideo_ColorSpace_YUV_BT709, 1, 0),
         LStatus_INVALID_PARAM, 0, -1, -1},
        {"colour space unknown", 0x04, 0, Flags(false, LVideo_ColorSpace_RGB_FULL, 0, 0), LStatus_INVALID_PARAM, -1,
         -1, -1},
    };
    for (const SMemberCase& member : sc_aoMembers)
    {
        EncoderBoard board;
        std::unique_ptr<XDevEncoderFpga> encoder = MakeMember(board, member.m_eMember);
        for (const SCase& c : cases)
        {
            SCOPED_TRACE(std::string(member.m_pszName) + ": " + c.m_pszName);
            const SBlocks& blocks = member.m_oBlocks;
            // 0xEE marks a register nobody wrote. The 0xE0 and 0x80 in the expected up-sampler and
            // merger bytes match the upper bits of this marker, so a different marker would mean
            // checking those values again.
            board.Set(blocks.m_uiConverter, 0xEE);
            board.Set(blocks.m_uiUpSampling, 0xEE);
            board.Set(blocks.m_uiMerger, 0xEE);
            board.m_oBus.ClearLog();
            XBuffer surface;
            MakeSurface(surface, c.m_uiFormat, c.m_uiChromaKind, 1920, 960);
            LStatus status = LStatus_OK;
            const std::string out = Captured([&] { status = encoder->Configure(surface, Timing(148500, c.m_uiFlags)); });
            EXPECT_EQ(c.m_eResult, status);
            EXPECT_EQ(c.m_iConverter < 0 ? 0xEE : c.m_iConverter, board.Reg(blocks.m_uiConverter));
            EXPECT_EQ(c.m_iUpSampling < 0 ? 0xEE : c.m_iUpSampling, board.Reg(blocks.m_uiUpSampling));
            EXPECT_EQ(c.m_iMerger < 0 ? 0xEE : c.m_iMerger, board.Reg(blocks.m_uiMerger));
            // Comparing the register is not enough here, since writing back the same 0xEE would go
            // unnoticed; the bus log has to be empty as well.
            if (c.m_iConverter < 0)
            {
                EXPECT_TRUE(board.WritesOf(blocks.m_uiConverter).empty());
            }
            // A refusal has to be reported in the output and not just returned.
            if (c.m_eResult < 0)
            {
                EXPECT_NE(0, CountReports(out));
            }
        }
    }
}

// Merger and converter code the same depth differently: depth 2 is 3 for the merger but 2 for the
// converter, so the two lookups cannot be exchanged. Depth 3 is unknown to both.
TEST(XDevEncoderFpgaTest, DepthFieldsAndLinePadding)
{
    struct SDepth
    {
        uint32_t m_uiDepth;
        bool m_bKnown;
        unsigned char m_ucMerger;
        unsigned char m_ucConverter;
    };
    for (const SDepth& d : {SDepth{0, true, 0, 0}, SDepth{1, true, 1, 1}, SDepth{2, true, 3, 2}, SDepth{3, false, 0, 0}})
    {
        SCOPED_TRACE(d.m_uiDepth);
        unsigned char merger = 0, converter = 0;
        EXPECT_EQ(d.m_bKnown, XDevEncoderFpga::MergerDepth(d.m_uiDepth, merger));
        EXPECT_EQ(d.m_bKnown, XDevEncoderFpga::ConverterDepth(d.m_uiDepth, converter));
        if (d.m_bKnown)
        {
            EXPECT_EQ(d.m_ucMerger, merger);
            EXPECT_EQ(d.m_ucConverter, converter);
        }
    }

    // Line padding in units of 8 bytes up to a multiple of 128 bytes.
    struct SPad
    {
        const char* m_pszName;
        uint32_t m_uiFormat;
        uint32_t m_uiActive;
        uint32_t m_uiChromaWidth;
        std::vector<uint8_t> m_aucPads;
    };
    // A line of 250 pixels at 4 bytes is 1000 bytes; the next multiple of 128 is 1024, and the
    // missing 24 bytes make 3 units. 1920 is 15 x 128 and needs none. The length follows the
    // active width of the timing, since the surface itself is 1000 wide in every row.
    const SPad pads[] = {
        {"1000-byte line", 0x34, 250, 0, {3}},
        {"1920-byte line", 0x34, 480, 0, {0}},
        {"two planes, chroma at half width", 0x10002D09, 1000, 500, {3, 3}},
        {"three planes", 0x200B0A09, 1000, 1000, {3, 3, 3}},
    };
    EncoderBoard board;
    std::unique_ptr<XDevEncoderFpga> encoder = MakeMember(board, eDaz1);
    for (const SPad& p : pads)
    {
        SCOPED_TRACE(p.m_pszName);
        XBuffer surface;
        MakeSurface(surface, p.m_uiFormat, 0, 1000, p.m_uiChromaWidth);
        // There is one padding register per plane. Those beyond the surface's plane count must
        // keep the marker.
        for (unsigned int i = 0; i < 3; ++i)
            board.Set(sc_uiBase + 3 + i, 0xEE);
        board.m_oBus.ClearLog();
        testing::internal::CaptureStdout();
        // The returned status and the printed text are dropped, as only the padding registers
        // matter here.
        encoder->EnablePlaneMerger(surface, Timing(148500, 0, p.m_uiActive));
        testing::internal::GetCapturedStdout();
        for (unsigned int i = 0; i < 3; ++i)
        {
            SCOPED_TRACE(i);
            EXPECT_EQ(i < p.m_aucPads.size() ? p.m_aucPads[i] : 0xEE, board.Reg(sc_uiBase + 3 + i));
        }
    }
}

// Version 768 is the first DevKit firmware with the alternate mode, so 767 and 768 test both sides
// of the limit. Below it the call still succeeds, but bit 0x40 stays clear and a warning is
// printed.
TEST(XDevEncoderFpgaTest, DevKitAlternateModeGate)
{
    struct SCase
    {
        unsigned int m_uiVersion;
        unsigned char m_ucMerger;
        bool m_bWarning;
    };
    for (const SCase& c : {SCase{767, 0x80 | 1 << 4, true}, SCase{768, 0x80 | 0x40 | 1 << 4, false}})
    {
        SCOPED_TRACE(c.m_uiVersion);
        EncoderBoard board;
        XDevEncoderFpgaDevKit encoder(board.MakeFpga(sc_usPellDPOut, c.m_uiVersion), sc_uiBase, sc_ucFpga,
                                      board.m_oI2c);
        board.Set(sc_uiBase + 2, 0x80);
        XBuffer surface;
        // Format 0x36 is one that needs the alternate mode; a format such as 0x34 would not reach
        // the version check's warning.
        MakeSurface(surface, 0x36, 0, 1920, 0);
        LStatus status = LStatus_FAIL;
        const std::string out = Captured([&] { status = encoder.EnablePlaneMerger(surface, Timing(148500)); });
        EXPECT_EQ(LStatus_OK, status);
        EXPECT_EQ(c.m_ucMerger, board.Reg(sc_uiBase + 2));
        const std::string warning =
            "EnablePlaneMerger | WARNING: Alternate mode needed but FPGA version does not support it.\n";
        EXPECT_EQ(c.m_bWarning, out.find(warning) != std::string::npos) << out;
    }
}

// Alone, the Daz1 encoder allows 297000 kHz; with a next encoder that one's limit applies instead,
// whether higher or lower. The DVO encoder keeps its own 330000 kHz in both situations.
TEST(XDevEncoderFpgaTest, ValidateAndTheNextEncoder)
{
    struct SCase
    {
        const char* m_pszName;
        bool m_bDvo;
        bool m_bNext;
        uint32_t m_uiNextLimit;
        uint32_t m_uiClock;
        uint32_t m_uiFlags;
        LVideoOut_PowerState m_ePower;
        LStatus m_eNextValidate;
        // Kept apart from the Validate result because ValidateVidParam judges the pixel clock
        // alone: rows with a bad power state, chroma or depth still expect 1 here and fail only in
        // Validate.
        int m_iVidParam;
        LStatus m_eResult;
    };
    const LVideoOut_PowerState on = LVideoOut_PowerState_ON;
    const SCase cases[] = {
        {"297000 alone", false, false, 0, 297000, 0, on, LStatus_OK, 1, LStatus_OK},
        {"297001 alone", false, false, 0, 297001, 0, on, LStatus_OK, 0, LStatus_INVALID_PARAM},
        {"297001, next allows 600000", false, true, 600000, 297001, 0, on, LStatus_OK, 1, LStatus_OK},
        {"200000, next allows 100000", false, true, 100000, 200000, 0, on, LStatus_OK, 0, LStatus_INVALID_PARAM},
        {"next answers 1", false, true, 600000, 148500, 0, on, static_cast<LStatus>(1), 1, LStatus_OK},
        {"next refuses", false, true, 600000, 148500, 0, on, static_cast<LStatus>(-5), 1, static_cast<LStatus>(-5)},
        {"power 0", false, false, 0, 148500, 0, static_cast<LVideoOut_PowerState>(0), LStatus_OK, 1,
         LStatus_INVALID_PARAM},
        {"power 3", false, false, 0, 148500, 0, static_cast<LVideoOut_PowerState>(3), LStatus_OK, 1,
         LStatus_INVALID_PARAM},
        {"power 16", false, false, 0, 148500, 0, LVideoOut_PowerState_OFF, LStatus_OK, 1, LStatus_OK},
        {"chroma code 3", false, false, 0, 148500, Flags(false, 0, 3, 0), on, LStatus_OK, 1, LStatus_INVALID_PARAM},
        {"16-bit signal", false, false, 0, 148500, Flags(false, 0, 0, 3), on, LStatus_OK, 1, LStatus_INVALID_PARAM},
        {"Dvo 330000 alone", true, false, 0, 330000, 0, on, LStatus_OK, 1, LStatus_OK},
        {"Dvo 330001 alone", true, false, 0, 330001, 0, on, LStatus_OK, 0, LStatus_INVALID_PARAM},
        {"Dvo 330001, next allows 600000", true, true, 600000, 330001, 0, on, LStatus_OK, 0, LStatus_INVALID_PARAM},
        {"Dvo 330000, next allows 100000", true, true, 100000, 330000, 0, on, LStatus_OK, 1, LStatus_OK},
    };
    EncoderBoard board;
    XDevEncoderFpgaDaz1 daz1(board.m_oServices, sc_uiBase, sc_ucFpga, board.m_oI2c);
    XDevEncoderFpgaDvo dvo(board.MakeFpga(sc_usDaz1Dvo, 0x020400), sc_ucFpga, board.m_oI2c);
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.m_pszName);
        // A new stub for each row, so that no limit or status carries over. It is attached only
        // where the row asks for a next encoder.
        StubNext next;
        next.m_uiLimitKHz = c.m_uiNextLimit;
        next.m_eValidate = c.m_eNextValidate;
        XDevEncoderFpga& encoder = c.m_bDvo ? static_cast<XDevEncoderFpga&>(dvo) : daz1;
        encoder.SetNextEncoder(c.m_bNext ? &next : nullptr);
        const tagLVideo_VidParam timing = Timing(c.m_uiClock, c.m_uiFlags);
        EXPECT_EQ(c.m_iVidParam, encoder.ValidateVidParam(timing));
        EXPECT_EQ(c.m_eResult, encoder.Validate(sc_eDp, timing, c.m_ePower));
        // Both encoders outlive the stub of this pass, so the pointer has to be taken back before
        // the stub is destroyed.
        encoder.SetNextEncoder(nullptr);
    }
    // Signal type 16 is not in the encoder's list, so it is refused even though timing and power
    // state are fine.
    EXPECT_EQ(LStatus_INVALID_PARAM, daz1.Validate(static_cast<LVideo_SignalType>(16), Timing(148500),
                                                   LVideoOut_PowerState_ON));
}

TEST(XDevEncoderFpgaTest, DisableAndPowerFollowTheChain)
{
    EncoderBoard board;
    XDevEncoderFpgaDaz1 encoder(board.m_oServices, sc_uiBase, sc_ucFpga, board.m_oI2c);
    const unsigned int merger = sc_uiBase + 2;

    // Without a next encoder: power calls touch nothing, the value is left.
    board.m_oBus.ClearLog();
    LVideoOut_PowerState state = LVideoOut_PowerState_BLANK;
    EXPECT_EQ(LStatus_OK, encoder.GetPowerState(state));
    EXPECT_EQ(LVideoOut_PowerState_BLANK, state);
    EXPECT_EQ(LStatus_OK, encoder.SetPowerState(LVideoOut_PowerState_OFF));
    EXPECT_TRUE(board.m_oBus.GetLog().empty());

    // The merger is switched off keeping its other bits; once off, no write.
    board.Set(merger, 0xA7);
    EXPECT_EQ(LStatus_OK, encoder.Disable());
    EXPECT_EQ(0x87, board.Reg(merger));
    board.m_oBus.ClearLog();
    EXPECT_EQ(LStatus_OK, encoder.Disable());
    EXPECT_TRUE(board.WritesOf(merger).empty());

    // A failing next Disable is returned with the merger left on.
    StubNext next;
    encoder.SetNextEncoder(&next);
    next.m_eDisable = LStatus_TIMEOUT;
    // The next encoder is disabled before the merger, so its failure returns early and the FPGA
    // keeps feeding data; the register must still read 0x27.
    board.Set(merger, 0x27);
    LStatus status = LStatus_OK;
    Captured([&] { status = encoder.Disable(); });
    EXPECT_EQ(LStatus_TIMEOUT, status);
    EXPECT_EQ(0x27, board.Reg(merger));

    EXPECT_EQ(LStatus_OK, encoder.GetPowerState(state));
    EXPECT_EQ(LVideoOut_PowerState_STANDBY, state);
    next.m_eSetPower = static_cast<LStatus>(-7);
    Captured([&] { status = encoder.SetPowerState(LVideoOut_PowerState_SUSPEND); });
    EXPECT_EQ(static_cast<LStatus>(-7), status);
    // The state reached the next encoder although its answer was a failure, so the FPGA encoder
    // hands the request on and returns the status it gets.
    EXPECT_EQ(LVideoOut_PowerState_SUSPEND, next.m_eSetState);

    // Enable writes no block register and enables the next encoder.
    board.m_oBus.ClearLog();
    // The positive 3 comes back unchanged, unlike in Validate, where a positive answer turns into
    // LStatus_OK.
    next.m_eEnable = static_cast<LStatus>(3);
    EXPECT_EQ(static_cast<LStatus>(3), encoder.Enable(sc_eDp, Timing(148500), LVideoOut_PowerState_ON));
    EXPECT_EQ(1, next.m_iEnables);
    EXPECT_TRUE(board.BusWrites().empty());
}

// The control register starts at 0xAF, and an accepted format replaces the low nibble and keeps
// the 0xA0. Of the accepted rows only 10-bit RGB sets bit 0; 10-bit YUV gets the same 0 as 8-bit
// RGB.
TEST(XDevEncoderFpgaTest, DvoOutputFormat)
{
    struct SCase
    {
        const char* m_pszName;
        uint32_t m_uiFlags;
        LStatus m_eResult;
        uint8_t m_ucControl;
    };
    const SCase cases[] = {
        {"YUV 10-bit", Flags(true, LVideo_ColorSpace_YUV_BT709, 0, 1), LStatus_OK, 0xA0},
        {"RGB 8-bit", Flags(false, 0, 0, 0), LStatus_OK, 0xA0},
        {"RGB 10-bit", Flags(false, 0, 0, 1), LStatus_OK, 0xA1},
        {"RGB 12-bit refused", Flags(false, 0, 0, 2), LStatus_INVALID_PARAM, 0xAF},
    };
    EncoderBoard board;
    XDevEncoderFpgaDvo dvo(board.MakeFpga(sc_usDaz1Dvo, 0x020400), sc_ucFpga, board.m_oI2c);
    StubNext next;
    dvo.SetNextEncoder(&next);
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.m_pszName);
        board.Set(XDevEncoderFpgaDvo::sc_uiRegControl, 0xAF);
        next.m_iEnables = 0;
        LStatus status = LStatus_FAIL;
        Captured([&] { status = dvo.Enable(sc_eDp, Timing(148500, c.m_uiFlags), LVideoOut_PowerState_ON); });
        EXPECT_EQ(c.m_eResult, status);
        EXPECT_EQ(c.m_ucControl, board.Reg(XDevEncoderFpgaDvo::sc_uiRegControl));
        // A refused format must end Enable before the next encoder, as well as before the control
        // register is written.
        EXPECT_EQ(c.m_eResult == LStatus_OK ? 1 : 0, next.m_iEnables);
    }
    // Disable leaves the control register; Configure does nothing.
    board.m_oBus.ClearLog();
    // Disabling is left to the next encoder here: its counter goes up while the bus log stays
    // empty.
    EXPECT_EQ(LStatus_OK, dvo.Disable());
    EXPECT_EQ(1, next.m_iDisables);
    XBuffer surface;
    EXPECT_EQ(LStatus_OK, dvo.Configure(surface, Timing(148500)));
    EXPECT_TRUE(board.m_oBus.GetLog().empty());
}

// The rows lie on both sides of the two version limits. Up to 131610 the status register is at
// offset 84 of the FPGA base; up to 132160 it is at 289 plus 32 per output, and from 132161 at 769
// plus 256 per output. For 131611 and output 1 this gives 0x4000 + 32 + 289 = 0x4141.
TEST(XDevEncoderFpgaTest, PhaseRegisterSetsByVersion)
{
    struct SCase
    {
        unsigned int m_uiVersion;
        unsigned int m_uiIndex;
        unsigned int m_uiStatus;
    };
    const SCase cases[] = {
        {131610, 0, sc_uiBase + 84},
        {131611, 1, 0x4000 + 32 + 289},
        {132160, 0, 0x4000 + 289},
        {132161, 1, 0x4000 + 256 + 769},
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.m_uiVersion);
        EncoderBoard board;
        std::unique_ptr<XDevEncoderFpgaBrisaOut> encoder = board.MakeBrisaOut(c.m_uiVersion, c.m_uiIndex);
        const bool old = c.m_uiVersion <= 131610;
        EXPECT_EQ(c.m_uiStatus, encoder->GetPhaseStatusReg());
        // Command and measure registers follow the status register at distances 1 and 2 in the old
        // set, and 3 and 4 in the newer ones.
        EXPECT_EQ(c.m_uiStatus + (old ? 1 : 3), encoder->GetPhaseCommandReg());
        EXPECT_EQ(c.m_uiStatus + (old ? 2 : 4), encoder->GetPhaseMeasureReg());
    }
}

// A command holds the step count in its low six bits, with 0x80 to raise the phase and 0x40 to
// lower it, at most 63 steps at a time. The targets are 84 for the newer Brisa sets, 129 for the
// old one and 90 for DevKit. From 200 down to 84 takes 116 steps: 63 (0x7F) and then 53 (0x75).
TEST(XDevEncoderFpgaTest, PhaseAdjustment)
{
    struct SCase
    {
        const char* m_pszName;
        EMember m_eMember;
        unsigned int m_uiVersion;
        uint8_t m_ucMeasured;
        unsigned int m_uiStepLimit;
        // Steps the model really carries out per command. With 10, a phase of 20 moves to 30, 40,
        // 50 and 60 while the encoder asks for 63, 54, 44 and 34 steps, which shows that it
        // measures again before each command. After four commands 84 is still not reached and the
        // call fails.
        LStatus m_eResult;
        std::vector<uint8_t> m_aucCommands;
    };
    const SCase cases[] = {
        {"new, 20", eBrisaOut, 132161, 20, 63, LStatus_OK, {0xBF, 0x81}},
        {"new, 100", eBrisaOut, 131611, 100, 63, LStatus_OK, {0x50}},
        {"new, 200", eBrisaOut, 132161, 200, 63, LStatus_OK, {0x7F, 0x75}},
        {"new, at the target", eBrisaOut, 132161, 84, 63, LStatus_OK, {}},
        {"old, 0", eBrisaOut, 131610, 0, 63, LStatus_OK, {0xBF, 0xBF, 0x83}},
        {"old, 130", eBrisaOut, 131610, 130, 63, LStatus_OK, {0x41}},
        {"DevKit, 89", eDevKit, 0x300, 89, 63, LStatus_OK, {0x81}},
        {"DevKit, 90", eDevKit, 0x300, 90, 63, LStatus_OK, {}},
        {"target after the fourth command", eBrisaOut, 132161, 20, 10, LStatus_FAIL, {0xBF, 0xB6, 0xAC, 0xA2}},
        {"DevKit, target after the fourth command", eDevKit, 0x300, 10, 10, LStatus_FAIL, {0xBF, 0xBF, 0xBC, 0xB2}},
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.m_pszName);
        EncoderBoard board;
        SimClock clock;
        std::unique_ptr<XDevEncoderFpga> encoder = MakeMember(board, c.m_eMember, c.m_uiVersion);
        std::unique_ptr<SimFpgaPhaseShifter> shifter;
        // The model must sit on the registers the encoder uses: DevKit has no status register, the
        // old Brisa set is in the FPGA's map, and the newer ones are on the second device.
        if (c.m_eMember == eDevKit)
            shifter.reset(new SimFpgaPhaseShifter(
                board.m_oFpgaModel, {SimFpgaPhaseShifter::sc_uiNone, sc_uiBase + 85, sc_uiBase + 86, 0}));
        else if (c.m_uiVersion <= 131610)
            shifter.reset(new SimFpgaPhaseShifter(board.m_oFpgaModel,
                                                  {sc_uiBase + 84, sc_uiBase + 85, sc_uiBase + 86, 0x08}));
        else
        {
            // The register numbers are asked from the encoder, as they depend on version and
            // output index; PhaseRegisterSetsByVersion checks them on their own.
            auto& brisa = static_cast<XDevEncoderFpgaBrisaOut&>(*encoder);
            shifter.reset(new SimFpgaPhaseShifter(board.m_oPhaseRegs,
                                                  {brisa.GetPhaseStatusReg(), brisa.GetPhaseCommandReg(),
                                                   brisa.GetPhaseMeasureReg(), 0x02}));
        }
        shifter->SetPhase(c.m_ucMeasured);
        shifter->SetStepLimit(c.m_uiStepLimit);
        // One status read is not enough to see the shift finished, so an encoder with a status
        // register has to poll.
        shifter->SetDoneAfterReads(2);
        LStatus status = LStatus_OK;
        const std::string out = Captured(
            [&]
            {
                // AdjustPhase is called through the concrete class, and whatever is not DevKit is
                // cast to the Brisa output. A Daz1 row must therefore not be added to this table
                // without changing the cast.
                status = c.m_eMember == eDevKit ? static_cast<XDevEncoderFpgaDevKit&>(*encoder).AdjustPhase()
                                                : static_cast<XDevEncoderFpgaBrisaOut&>(*encoder).AdjustPhase();
            });
        EXPECT_EQ(c.m_eResult, status);
        EXPECT_EQ(c.m_aucCommands, shifter->GetCommands());
        EXPECT_EQ(c.m_eResult < 0, CountReports(out) > 0);
    }
}

TEST(XDevEncoderFpgaTest, PhaseShiftNeverDoneFailsAfterFortyMilliseconds)
{
    EncoderBoard board;
    SimClock clock;
    std::unique_ptr<XDevEncoderFpgaBrisaOut> encoder = board.MakeBrisaOut(132161);
    SimFpgaPhaseShifter shifter(board.m_oPhaseRegs, {encoder->GetPhaseStatusReg(), encoder->GetPhaseCommandReg(),
                                                     encoder->GetPhaseMeasureReg(), 0x02});
    shifter.SetPhase(100);
    // A negative count means the model never signals completion.
    shifter.SetDoneAfterReads(-1);
    StubNext next;
    encoder->SetNextEncoder(&next);
    // Time is taken from SimClock. Four status reads within 40 to 50 ms fit a wait of about 10 ms
    // per read before the encoder gives up.
    const uint64_t start = clock.NowNs();
    LStatus status = LStatus_OK;
    Captured([&] { status = encoder->Enable(sc_eDp, Timing(148500), LVideoOut_PowerState_ON); });
    const uint64_t elapsedMs = (clock.NowNs() - start) / 1000000;
    EXPECT_EQ(LStatus_FAIL, status);
    // From 100 to 84 is 16 steps down, 0x40 | 16 = 0x50. After the timeout no second command may
    // follow.
    EXPECT_EQ((std::vector<uint8_t>{0x50}), shifter.GetCommands());
    EXPECT_EQ(4, shifter.GetStatusReads());
    EXPECT_GE(elapsedMs, 40u);
    EXPECT_LT(elapsedMs, 50u);
    // The next encoder is not enabled after a failed adjustment.
    EXPECT_EQ(0, next.m_iEnables);

    // Done: Enable adjusts, then enables the next encoder.
    shifter.SetDoneAfterReads(1);
    EXPECT_EQ(LStatus_OK, encoder->Enable(sc_eDp, Timing(148500), LVideoOut_PowerState_ON));
    EXPECT_EQ(84, shifter.GetPhase());
    EXPECT_EQ(1, next.m_iEnables);
}

} // namespace XDevEncoderFpgaTests
