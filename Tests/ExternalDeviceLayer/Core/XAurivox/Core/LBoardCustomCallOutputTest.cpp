// Board custom calls that reach the channels: DPCD reads through an output's
// encoders, the pixel-clock and CRTC codes, and the capture diagnostics,
// over the video-output device (output 1 wired to the display doubles, whose
// encoder has no DPCD access; output 0 without encoders).
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <vector>

#include "LBoard.h"
#include "VideoOutputDeviceFixture.h"

namespace
{
struct LBoardCustomCallOutputTest : VideoOutputDeviceFixture
{
    LStatus Call(uint32_t code, const void* in, uint32_t inSize, void* out, uint32_t outSize)
    {
        return LBoard_CustomCall(m_poDevice.get(), code, in, inSize, out, outSize);
    }
};

std::vector<uint8_t> DpcdRead(uint32_t output, uint32_t address, uint32_t count, void* buffer)
{
    std::vector<uint8_t> block(24, 0);
    std::memcpy(&block[0], &output, 4);
    std::memcpy(&block[4], &address, 4);
    std::memcpy(&block[8], &count, 4);
    std::memcpy(&block[16], &buffer, sizeof(buffer));
    return block;
}

// The two records of the interface are the blocks of codes 22 and 23 byte for
// byte (the header checks the same sizes in C and C++).
TEST_F(LBoardCustomCallOutputTest, DpcdRecordsAreTheCallsBlocks)
{
    uint8_t bytes[4] = {};
    tagLBoard_CustomCall_ReadDpcdIn in = {};
    in.uiVideoOutIndex = 1;
    in.uiAddress = 0x200;
    in.uiSize = 4;
    in.pucBuffer = bytes;
    ASSERT_EQ(24u, sizeof(in));
    std::vector<uint8_t> record(24);
    std::memcpy(record.data(), &in, sizeof(in));
    EXPECT_EQ(DpcdRead(1, 0x200, 4, bytes), record);
    EXPECT_EQ(LStatus_UNSUPPORTED, Call(22, &in, sizeof(in), nullptr, 0)) << "encoder without DPCD access";
    EXPECT_EQ(LStatus_INVALID_PARAM, Call(22, &in, sizeof(in) - 1, nullptr, 0));

    typedef tagLBoard_CustomCall_GetDpcdDevSpecificInfoOut Out;
    ASSERT_EQ(28u, sizeof(Out));
    const struct
    {
        const char* m_szField;
        size_t m_uiOffset;
        size_t m_uiExpected;
    } fields[] = {
        {"DPCD major revision", offsetof(Out, ucDpcdMajorRevision), 0},
        {"DPCD minor revision", offsetof(Out, ucDpcdMinorRevision), 1},
        {"OUI supported", offsetof(Out, uiOuiSupported), 4},
        {"from sink", offsetof(Out, uiFromSink), 8},
        {"IEEE OUI", offsetof(Out, aucIeeeOui), 12},
        {"identification string", offsetof(Out, aucDeviceIdString), 15},
        {"hardware major revision", offsetof(Out, ucHardwareMajorRevision), 21},
        {"hardware minor revision", offsetof(Out, ucHardwareMinorRevision), 22},
        {"firmware major revision", offsetof(Out, ucFirmwareMajorRevision), 23},
        {"firmware minor revision", offsetof(Out, ucFirmwareMinorRevision), 24},
    };
    for (const auto& field : fields)
    {
        SCOPED_TRACE(field.m_szField);
        EXPECT_EQ(field.m_uiExpected, field.m_uiOffset);
    }
    Out out = {};
    const uint32_t output = 1;
    EXPECT_EQ(LStatus_UNSUPPORTED, Call(23, &output, 4, &out, sizeof(out)));
    EXPECT_EQ(LStatus_INVALID_PARAM, Call(23, &output, 4, &out, sizeof(out) + 1));
}

TEST_F(LBoardCustomCallOutputTest, DpcdThroughTheOutputsEncoders)
{
    uint8_t info[28];
    std::memset(info, 0x5A, sizeof(info));
    uint8_t bytes[4];
    std::memset(bytes, 0x5A, sizeof(bytes));
    const struct
    {
        const char* m_szCase;
        uint32_t m_uiCode;
        uint32_t m_uiOutput;
        LStatus m_eResult;
    } cases[] = {
        {"device information, encoder without DPCD access", 23, 1, LStatus_UNSUPPORTED},
        {"device information, output without encoders", 23, 0, LStatus_FAIL},
        {"device information, no such output", 23, 7, LStatus_FAIL},
        {"read, encoder without DPCD access", 22, 1, LStatus_UNSUPPORTED},
        {"read, output without encoders", 22, 0, LStatus_FAIL},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.m_szCase);
        if (c.m_uiCode == 23)
            EXPECT_EQ(c.m_eResult, Call(23, &c.m_uiOutput, 4, info, sizeof(info)));
        else
            EXPECT_EQ(c.m_eResult, Call(22, DpcdRead(c.m_uiOutput, 0x200, 4, bytes).data(), 24, nullptr, 0));
    }
    // Nothing was written to the caller's blocks.
    EXPECT_EQ(std::vector<uint8_t>(28, 0x5A), std::vector<uint8_t>(info, info + 28));
    EXPECT_EQ(std::vector<uint8_t>(4, 0x5A), std::vector<uint8_t>(bytes, bytes + 4));
}

TEST_F(LBoardCustomCallOutputTest, OutputBlocksAndCaptureDiagnostics)
{
    const uint32_t bare = 2; // an output without pixel clock or CRTC
    uint32_t values[3] = {};
    const uint32_t adjust[2] = {bare, 5};
    EXPECT_EQ(LStatus_INVALID_PARAM, Call(13, &bare, 4, values, 12));
    EXPECT_EQ(LStatus_INVALID_PARAM, Call(14, adjust, 8, nullptr, 0));
    EXPECT_EQ(LStatus_INVALID_PARAM, Call(15, &bare, 4, nullptr, 0));
    const uint32_t missing = 9;
    EXPECT_EQ(LStatus_INVALID_PARAM, Call(15, &missing, 4, nullptr, 0));

    // Capture diagnostics of input 0: the log dump is not supported; the skip
    // count comes back as a 64-bit word.
    const uint32_t input = 0;
    EXPECT_EQ(LStatus_UNSUPPORTED, Call(7, &input, 4, nullptr, 0));
    uint64_t skipped = 0xEEEEEEEEEEEEEEEEull;
    EXPECT_EQ(LStatus_OK, Call(9, &input, 4, &skipped, 8));
    EXPECT_EQ(0u, skipped);
    const uint32_t noInput = 40;
    EXPECT_EQ(LStatus_FAIL, Call(7, &noInput, 4, nullptr, 0));
    EXPECT_EQ(LStatus_FAIL, Call(9, &noInput, 4, &skipped, 8));
}
} // namespace
