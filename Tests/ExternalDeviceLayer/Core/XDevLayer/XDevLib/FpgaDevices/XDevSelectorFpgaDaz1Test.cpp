// The Daz1 output selector over a board FPGA model: selection codes, the
// registers by FPGA kind and firmware, and the mode byte before the code.
#include <gtest/gtest.h>

#include <vector>

#include "FpgaTestBoard.h"
#include "XDevSelectorFpgaDaz1.h"

namespace XDevSelectorFpgaDaz1Tests
{

constexpr uint8_t sc_ucFpga = 0x40;
constexpr unsigned int sc_uiBase = 0x4000;
constexpr uint16_t sc_usDaz1Dvo = 2;
constexpr uint16_t sc_usDaz1FpgaPort = 8;

typedef XDevSelectorFpgaDaz1::ESelectionType EType;


// The valid cases follow (type - 1) * 4 + index, so type 3 with index 1 gives 2 * 4 + 1 = 9. Index
// 4 and the types 0 and 5 fall outside the range and give 16, one past the highest code 15.
TEST(XDevSelectorFpgaDaz1Test, SelectionCodes)
{
    struct SCase
    {
        unsigned int m_uiType;
        unsigned int m_uiIndex;
        bool m_bValid;
        unsigned char m_ucCode;
    };
    const SCase cases[] = {
        {1, 0, true, 0}, {1, 3, true, 3}, {2, 3, true, 7}, {3, 1, true, 9}, {4, 0, true, 12}, {4, 3, true, 15},
        {1, 4, false, 16}, {5, 0, false, 16}, {0, 0, false, 16},
    };
    FpgaTestBoard board(sc_ucFpga);
    XDevFpga& fpga = board.MakeFpga(sc_usDaz1FpgaPort, 0x020400);
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "type " << c.m_uiType << " index " << c.m_uiIndex);
        // The cast carries the table's out-of-range numbers 0 and 5 into the selector as well.
        const EType type = static_cast<EType>(c.m_uiType);
        testing::internal::CaptureStdout();
        XDevSelectorFpgaDaz1 selector(sc_uiBase, fpga, sc_ucFpga, board.m_oI2c, c.m_uiIndex, type, 1);
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(c.m_bValid ? 1 : 0, selector.IsValid());
        EXPECT_EQ(c.m_ucCode, selector.GetSelectorCode());
        // An invalid selection has to report while the selector is being built, and a valid one
        // has to stay silent.
        EXPECT_EQ(!c.m_bValid, CountReports(out) > 0);
        EXPECT_EQ(XDev::eTypeSelector, selector.GetType());
        EXPECT_EQ(LStatus_OK, selector.Reset(0));
    }
    // The board is shared by all the cases, so an empty log here shows that neither construction
    // nor Reset wrote to the bus in any of them.
    EXPECT_TRUE(board.m_oBus.GetLog().empty());
}

TEST(XDevSelectorFpgaDaz1Test, RegistersByFirmware)
{
    struct SCase
    {
        const char* m_pszName;
        uint16_t m_usKind;
        unsigned int m_uiVersion;
        int m_iVideo;
        std::vector<SBusWrite> m_aoWrites;
    };
    // The DVO rows sit on both sides of two firmware limits. Up to 131178 the code goes to the
    // fixed registers 4096 and 4097, from 131179 to base + 5 or base + 6, and from 131913 byte 13
    // goes to base + 7 first. The FPGA port kind writes that byte even at 0x020000, which is
    // 131072 and below both limits.
    const SCase cases[] = {
        {"Daz1-DVO 131178, video", sc_usDaz1Dvo, 131178, 1, {{4096, {7}}}},
        {"Daz1-DVO 131179, video", sc_usDaz1Dvo, 131179, 1, {{sc_uiBase + 5, {7}}}},
        {"Daz1-DVO 131912, video", sc_usDaz1Dvo, 131912, 1, {{sc_uiBase + 5, {7}}}},
        {"Daz1-DVO 131913, video", sc_usDaz1Dvo, 131913, 1, {{sc_uiBase + 7, {13}}, {sc_uiBase + 5, {7}}}},
        {"Daz1-DVO 131178, audio", sc_usDaz1Dvo, 131178, 0, {{4097, {7}}}},
        {"Daz1-DVO 131179, audio", sc_usDaz1Dvo, 131179, 0, {{sc_uiBase + 6, {7}}}},
        {"FPGA port, video", sc_usDaz1FpgaPort, 0x020000, 1, {{sc_uiBase + 7, {13}}, {sc_uiBase + 5, {7}}}},
        {"FPGA port, audio", sc_usDaz1FpgaPort, 0x020400, 0, {{sc_uiBase + 7, {13}}, {sc_uiBase + 6, {7}}}},
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.m_pszName);
        FpgaTestBoard board(sc_ucFpga);
        XDevFpga& fpga = board.MakeFpga(c.m_usKind, c.m_uiVersion);
        const EType type = XDevSelectorFpgaDaz1::eSelectionType2;
        // Type 2 with index 3 gives (2 - 1) * 4 + 3 = 7, the code byte expected in each row.
        XDevSelectorFpgaDaz1 selector(sc_uiBase, fpga, sc_ucFpga, board.m_oI2c, 3, type, c.m_iVideo);
        EXPECT_EQ(LStatus_OK, selector.SetSelector());
        EXPECT_EQ(c.m_aoWrites, board.BusWrites());
        // A second call writes the same bytes again.
        board.m_oBus.ClearLog();
        EXPECT_EQ(LStatus_OK, selector.SetSelector());
        EXPECT_EQ(c.m_aoWrites, board.BusWrites());
    }
}

TEST(XDevSelectorFpgaDaz1Test, FailuresAreReturned)
{
    FpgaTestBoard board(sc_ucFpga);
    XDevFpga& fpga = board.MakeFpga(sc_usDaz1FpgaPort, 0x020400);
    const EType type = XDevSelectorFpgaDaz1::eSelectionType1;

    ClosedI2c closed;
    XDevSelectorFpgaDaz1 unopened(sc_uiBase, fpga, sc_ucFpga, closed, 0, type, 1);
    testing::internal::CaptureStdout();
    EXPECT_EQ(LStatus_FAIL, unopened.SetSelector());
    testing::internal::GetCapturedStdout();

    // The mode write is not checked; a failed code write is returned.
    FaultyI2c faulty(board.m_oI2c);
    // This kind makes two writes per call, the mode byte and then the code, so failing write 0
    // hits the mode and failing write 1 hits the code.
    XDevSelectorFpgaDaz1 selector(sc_uiBase, fpga, sc_ucFpga, faulty, 0, type, 1);
    faulty.m_iFailAt = 0;
    EXPECT_EQ(LStatus_OK, selector.SetSelector());
    faulty.m_iFailAt = 1;
    EXPECT_EQ(LStatus_TIMEOUT, selector.SetSelector());
}

} // namespace XDevSelectorFpgaDaz1Tests
