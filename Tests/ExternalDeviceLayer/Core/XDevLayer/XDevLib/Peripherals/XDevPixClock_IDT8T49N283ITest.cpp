// The IDT 8T49N283I pixel clock on a 2-byte register model: the accepted
// requests of the board's ratio, the 790-byte image in two long transfers
// (register 0x0006 left alone), written once until the next Reset, the
// reported frequency and the routing to clock 1 of the FPGA client.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "FpgaTestBoard.h"
#include "MessageCapture.h"
#include "SimRecordingFpgaClient.h"
#include "XDevCrtc.h"
#include "XDevPixClock_IDT8T49N283I.h"

namespace XDevPixClock_IDT8T49N283ITests
{

constexpr uint8_t sc_ucIdt = 0xF8;

// The register image as the chip's configuration gives it.
const char* const sc_pszSecondBlock =
    "007:01 008:03 009:E4 00A:E2 00D:D4 018:71 019:DE 01A:07 01D:07 020:07 023:37 024:6D 02B:FF 02C:FF 02D:FF "
    "02E:FF 02F:01 030:3F 032:44 033:18 036:FF 037:FF 03A:D0 03B:03 03C:E4 03D:E0 040:D4 04B:71 04C:DE 04D:07 "
    "050:07 053:07 056:37 057:6D 05E:FF 05F:FF 060:FF 061:FF 062:01 063:3F 065:44 069:FF 06A:FF 06D:D0 077:F9 "
    "079:66 07A:66 07B:62 07C:26 07F:05 080:02 085:08 088:19 08B:05 08E:05 091:05 094:05 0AB:A0 0AC:8B 0B0:8B "
    "0B5:0E 0B6:10 0B7:06 0B8:0A 0BB:15 304:E1 307:92 308:01 309:B4 30A:02 30B:45 311:C8 313:04 314:01 315:03 "
    "316:88";

// Builds the 784 bytes expected from register 0x0007 on. Each entry is a register and its value in
// hex, and registers that are not listed are expected to be written as 0.
std::vector<uint8_t> ExpectedSecondBlock()
{
    std::vector<uint8_t> bytes(784, 0);
    std::istringstream entries(sc_pszSecondBlock);
    std::string entry;
    while (entries >> entry)
    {
        // The first three characters are the register and the two after the colon its value. The
        // block starts at 7, so 316 (790) lands at index 783, the last byte; at() throws on an
        // entry outside the block.
        const unsigned int reg = static_cast<unsigned int>(std::stoul(entry.substr(0, 3), nullptr, 16));
        bytes.at(reg - 7) = static_cast<uint8_t>(std::stoul(entry.substr(4, 2), nullptr, 16));
    }
    return bytes;
}

class FakeCrtc : public XDevCrtc
{
public:
    FakeCrtc(ECrtcType type, XDevFpga* fpga) : XDevCrtc(type), m_poFpga(fpga) {}
    LStatus Enable() override { return LStatus_OK; }
    LStatus Disable() override { return LStatus_OK; }
    using XDevCrtc::SetVidParam;
    using XDevCrtc::ValidateVidParam;
    LStatus ValidateVidParam(const tagLVideo_VidParam&) const override { return LStatus_OK; }
    LStatus SetVidParam(const tagLVideo_VidParam&) override { return LStatus_OK; }
    LStatus GetVidParam(tagLVideo_VidParam&) const override { return LStatus_OK; }
    unsigned int GetIndex() const override { return 0; }
    XDevFpga* GetFpga() const override { return m_poFpga; }

private:
    // Borrowed from the board, which owns the FPGA; routing asks for it through GetFpga().
    XDevFpga* m_poFpga;
};

class IdtTest : public testing::Test
{
protected:
    // The 2 sets the model to two-byte register addresses. The clock member is built before this
    // body runs, so its construction takes place with the chip not yet on the bus.
    IdtTest() : board(0x40), chip(2) { board.m_oBus.Attach(sc_ucIdt, chip); }

    // The write transfers to the chip: register, data.
    std::vector<SBusWrite> ChipWrites() const
    {
        // Transfers of two bytes or fewer carry a register address without data and are skipped.
        // The address comes high byte first, so 00 07 is register 0x0007.
        std::vector<SBusWrite> writes;
        for (const SSimI2cSegment& segment : board.m_oBus.GetLog())
            if ((segment.m_ucAddress & 0xFE) == sc_ucIdt && !segment.IsRead() && segment.m_aucBytes.size() > 2)
                writes.push_back(
                    SBusWrite{static_cast<unsigned int>(segment.m_aucBytes[0] << 8 | segment.m_aucBytes[1]),
                              std::vector<uint8_t>(segment.m_aucBytes.begin() + 2, segment.m_aucBytes.end())});
        return writes;
    }

    FpgaTestBoard board;
    SimI2cRegDevice chip;
    // The last two arguments are the ratio 1:2, which turns a request into the frequency the chip
    // really makes.
    XDevPixClockIdT8T49N283I clock{board.m_oI2c, sc_ucIdt, 1, 2};
};


TEST_F(IdtTest, AcceptsWhatTheRatioTurnsInto74250)
{
    // Requests are halved in integers and must give 74250. 148501 / 2 is cut to 74250 and passes,
    // 148502 / 2 is 74251 and fails. 74250 itself fails because it would become 37125.
    const struct
    {
        unsigned int m_uiKHz;
        LStatus m_eStatus;
    } cases[] = {
        {148500, LStatus_OK}, {148501, LStatus_OK}, {148502, LStatus_FAIL}, {74250, LStatus_FAIL}, {0, LStatus_FAIL}};
    for (const auto& c : cases)
        EXPECT_EQ(c.m_eStatus, clock.ValidateFreq(c.m_uiKHz)) << c.m_uiKHz;
    EXPECT_EQ(74250u, clock.ComputeRealFreq(148501));
    std::string out = Captured([&] { EXPECT_EQ(LStatus_FAIL, clock.SetFreq(74250)); });
    EXPECT_EQ(1, CountReports(out));
    // The refused request was turned down before any transfer.
    EXPECT_TRUE(ChipWrites().empty());
    // A ratio with a zero is refused at construction.
    out = Captured([&] { EXPECT_FALSE(XDevPixClockIdT8T49N283I(board.m_oI2c, sc_ucIdt, 1, 0).IsValid()); });
    EXPECT_EQ(1, CountReports(out));
}

TEST_F(IdtTest, ImageIsWrittenOnceUntilReset)
{
    // A marker in the register between the two blocks; finding it unchanged later shows that
    // neither block runs over it.
    chip.Poke(0x0006, 0xEE);
    // Starts at 1 so that the 0 read back is known to come from the call. An unprogrammed clock
    // answers OK with 0 kHz.
    unsigned int kHz = 1;
    EXPECT_EQ(LStatus_OK, clock.GetFreq(kHz));
    EXPECT_EQ(0u, kHz);
    ASSERT_EQ(LStatus_OK, clock.SetFreq(148500));
    const std::vector<SBusWrite> writes = ChipWrites();
    ASSERT_EQ(2u, writes.size());
    EXPECT_EQ(0x0000u, writes[0].m_uiReg);
    EXPECT_EQ((std::vector<uint8_t>{0x09, 0x50, 0x20, 0x60, 0x17, 0xCF}), writes[0].m_aucData);
    EXPECT_EQ(0x0007u, writes[1].m_uiReg);
    EXPECT_EQ(ExpectedSecondBlock(), writes[1].m_aucData);
    EXPECT_EQ(0xEE, chip.Peek(0x0006));
    EXPECT_EQ(0x88, chip.Peek(0x0316));
    EXPECT_EQ(LStatus_OK, clock.GetFreq(kHz));
    // The reported value is the chip's output, not the 148500 that was requested.
    EXPECT_EQ(74250u, kHz);

    board.m_oBus.ClearLog();
    // The image is already in the chip, so this call must succeed without touching the bus.
    EXPECT_EQ(LStatus_OK, clock.SetFreq(148500));
    EXPECT_TRUE(board.m_oBus.GetLog().empty());

    // Reset sends nothing itself. It forgets that the image was written, so the frequency reads 0
    // and the next SetFreq sends both blocks again.
    EXPECT_EQ(LStatus_OK, clock.Reset(1));
    EXPECT_TRUE(board.m_oBus.GetLog().empty());
    EXPECT_EQ(LStatus_OK, clock.GetFreq(kHz));
    EXPECT_EQ(0u, kHz);
    EXPECT_EQ(LStatus_OK, clock.SetFreq(148501));
    EXPECT_EQ(2u, ChipWrites().size());
}

TEST_F(IdtTest, FailedTransferLeavesItUnprogrammed)
{
    // The model refuses one byte in the middle of a transfer. The clock must not count as
    // programmed after that, or the retry below would be skipped as already done; the retry sees
    // no further refusal.
    chip.NackWriteByte(5);
    std::string out = Captured([&] { EXPECT_LT(clock.SetFreq(148500), 0); });
    EXPECT_EQ(1, CountReports(out));
    EXPECT_FALSE(clock.IsProgrammed());
    EXPECT_EQ(LStatus_OK, clock.SetFreq(148500));
    EXPECT_TRUE(clock.IsProgrammed());
}

TEST_F(IdtTest, RoutingSelectsClock1OnAnFpgaCrtc)
{
    XDevFpga& fpga = board.MakeFpga(2, 0x20600);
    SimRecordingFpgaClient client;
    fpga.SetFpgaClient(&client);
    FakeCrtc fpgaCrtc(XDevCrtc::eCrtcFpgaDevKit, &fpga);
    EXPECT_EQ(LStatus_OK, clock.RouteOnCrtc(0, &fpgaCrtc));
    EXPECT_TRUE(client.GetSelections().empty());
    EXPECT_EQ(LStatus_OK, clock.RouteOnCrtc(1, &fpgaCrtc));
    EXPECT_EQ(std::vector<int>{1}, client.GetSelections());
    std::string out = Captured([&] { EXPECT_EQ(LStatus_FAIL, clock.RouteOnCrtc(1, nullptr)); });
    EXPECT_EQ(1, CountReports(out));
    EXPECT_EQ(LStatus_OK, clock.Disable());
    // The board and its FPGA outlive this local client, so the pointer is taken back before the
    // test ends.
    fpga.SetFpgaClient(nullptr);
}

} // namespace XDevPixClock_IDT8T49N283ITests
