// Chip serial flash over the bit-level SPI model behind HST_EEPROMBYP:
// detection, round trips with the protection restored, page splitting,
// erases, status polling, pin hand-back, serialisation and the Lumetta UHD
// multiplexer.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "SimClock.h"
#include "SimIoPin.h"
#include "SimKv5Services.h"
#include "SimSpiNorFlash.h"
#include "XDevEepromKv5.h"

namespace
{

constexpr uint32_t sc_uiEepromByp = 0x360;
constexpr uint32_t sc_uiSoftReset = 0x358;

// Each byte is seed + at * 7 modulo 256, so seed 3 gives 3, 10, 17. The sequence repeats after 256
// bytes, which makes whole pages of one pattern alike; the page tests therefore look at program
// addresses besides the contents.
std::vector<uint8_t> Pattern(size_t length, uint8_t seed)
{
    std::vector<uint8_t> bytes(length);
    for (size_t at = 0; at < length; ++at)
        bytes[at] = static_cast<uint8_t>(seed + at * 7);
    return bytes;
}

// The members are built in this order because m_oEeprom takes the hardware and OS services of
// m_oChip in its constructor. A test body starts with a detected part, its status at 0x9C and an
// empty command log.
struct FlashFixture : testing::Test
{
    SimClock m_oClock;
    SimKv5Services m_oChip{1};
    SimSpiNorFlash m_oFlash{0x800000, 0xEF, 0x16};
    XDevEepromKv5 m_oEeprom{m_oChip.m_oHw, m_oChip.m_oOs};

    void SetUp() override
    {
        m_oChip.m_oModel.AttachFlash(m_oFlash);
        m_oFlash.SetStatus(0x9C); // protected, as left by a previous run
        ASSERT_TRUE(m_oEeprom.IsValid());
        ASSERT_EQ(1, m_oEeprom.DetectEeprom());
        // Detection itself talks to the flash, so its commands are dropped here; otherwise the
        // tests that go through the command log would also see those.
        m_oFlash.ClearCommands();
    }

    // Two views have to agree: bit 0 of the bypass register is clear, and the chip model itself no
    // longer reports the flash as bypassed.
    bool PinsWithChip() const
    {
        return (m_oChip.m_oRegs.Peek(sc_uiEepromByp) & 1u) == 0 && !m_oChip.m_oModel.IsFlashBypassed();
    }

    // Picks the logged commands that have this opcode and that the model marked as executed, in
    // log order. The result is a copy, so it outlives a later ClearCommands.
    std::vector<SSimSpiCommand> Executed(uint8_t opcode) const
    {
        std::vector<SSimSpiCommand> found;
        for (const auto& command : m_oFlash.GetCommands())
            if (command.m_ucOpcode == opcode && command.m_bExecuted)
                found.push_back(command);
        return found;
    }
};

TEST_F(FlashFixture, DetectionThroughSoftCommunication)
{
    unsigned int size = 0, page = 0;
    EXPECT_EQ(0xEF, m_oEeprom.GetManufacturerId());
    EXPECT_EQ(0x16, m_oEeprom.GetDeviceId());
    EXPECT_EQ(0, m_oEeprom.GetMemorySize(size));
    EXPECT_EQ(0x800000u, size);
    EXPECT_EQ(0, m_oEeprom.GetPageSize(page));
    EXPECT_EQ(256u, page);
    EXPECT_EQ(3u, m_oEeprom.GetAddressBytes());
    EXPECT_TRUE(PinsWithChip());
}

TEST_F(FlashFixture, ReadWriteEraseRoundTripsRestoreProtection)
{
    m_oFlash.Load(0x4000, Pattern(64, 3));
    std::vector<uint8_t> read(64);
    EXPECT_EQ(LStatus_OK, m_oEeprom.Read(0x4000, read.data(), 64));
    EXPECT_EQ(Pattern(64, 3), read);
    EXPECT_TRUE(PinsWithChip());

    // Programming NOR flash can only turn ones into zeros, and the pattern loaded at 0x4000 to
    // 0x403F overlaps the write at 0x4010. The sector goes back to 0xFF first so that the written
    // bytes can read back exactly.
    EXPECT_EQ(LStatus_OK, m_oEeprom.Erase(XDevEeprom::eInstSectorErase4K, 0x4000, 4096));
    EXPECT_EQ(std::vector<uint8_t>(64, 0xFF), m_oFlash.Dump(0x4000, 64));
    EXPECT_TRUE(m_oFlash.IsProtected());

    const std::vector<uint8_t> data = Pattern(100, 9);
    EXPECT_EQ(LStatus_OK, m_oEeprom.Write(3, 0x4010, data.data(), 100));
    EXPECT_EQ(data, m_oFlash.Dump(0x4010, 100));
    EXPECT_EQ(0x9C, m_oFlash.GetStatus());
    EXPECT_NE(0u, m_oChip.m_oRegs.Peek(sc_uiSoftReset) & (1u << 2)); // hardware protection on
    EXPECT_NE(0u, m_oChip.m_oRegs.Peek(sc_uiSoftReset) & (1u << 24));
    EXPECT_TRUE(PinsWithChip());

    // The sector-preserving write of the base keeps the rest of the sector.
    const std::vector<uint8_t> patch = {1, 2, 3};
    // No erase by the test comes before this write: the bytes 1, 2, 3 land on programmed cells at
    // 0x4011 to 0x4013, which are indexes 1 to 3 of the 100 bytes dumped from 0x4010.
    EXPECT_EQ(LStatus_OK, m_oEeprom.Write(0x4011, patch.data(), 3, 1));
    std::vector<uint8_t> expected = data;
    std::copy(patch.begin(), patch.end(), expected.begin() + 1);
    EXPECT_EQ(expected, m_oFlash.Dump(0x4010, 100));
    EXPECT_TRUE(m_oFlash.IsProtected());
}

TEST_F(FlashFixture, WriteSplitsAtPageBoundaries)
{
    m_oFlash.SetStatus(0);
    const std::vector<uint8_t> data = Pattern(600, 1);
    // The write is cut at multiples of 256, so 600 bytes from 0x100 become programs of 256, 256
    // and 600 - 512 = 88 bytes.
    EXPECT_EQ(LStatus_OK, m_oEeprom.Write(3, 0x100, data.data(), 600));
    const auto programs = Executed(0x02);
    ASSERT_EQ(3u, programs.size());
    EXPECT_EQ(0x100u, programs[0].m_uiAddress);
    EXPECT_EQ(256u, programs[0].m_uiDataLength);
    EXPECT_EQ(0x200u, programs[1].m_uiAddress);
    EXPECT_EQ(256u, programs[1].m_uiDataLength);
    EXPECT_EQ(0x300u, programs[2].m_uiAddress);
    EXPECT_EQ(88u, programs[2].m_uiDataLength);
    EXPECT_EQ(data, m_oFlash.Dump(0x100, 600));

    // Unaligned: 300 bytes from 0x4F0 cross the page at 0x500; the bytes
    // around them in the same pages stay as they were.
    const std::vector<uint8_t> before = Pattern(0x400, 0x40);
    m_oFlash.Load(0x400, before);
    // The 300 target bytes, 0x4F0 to 0x61B, are set to 0xFF as an erase would leave them, while
    // their neighbours keep the pattern, so a stray program would show in the dump.
    m_oFlash.Load(0x4F0, std::vector<uint8_t>(300, 0xFF));
    m_oFlash.ClearCommands();
    const std::vector<uint8_t> unaligned = Pattern(300, 0x80);
    EXPECT_EQ(LStatus_OK, m_oEeprom.Write(3, 0x4F0, unaligned.data(), 300));
    std::vector<uint8_t> expected = before;
    std::copy(unaligned.begin(), unaligned.end(), expected.begin() + 0xF0);
    EXPECT_EQ(expected, m_oFlash.Dump(0x400, 0x400));
    const auto split = Executed(0x02);
    // 16 bytes reach the boundary at 0x500, 256 fill the page up to 0x600, and 300 - 16 - 256 = 28
    // are left.
    ASSERT_EQ(3u, split.size());
    EXPECT_EQ(16u, split[0].m_uiDataLength);
    EXPECT_EQ(256u, split[1].m_uiDataLength);
    EXPECT_EQ(28u, split[2].m_uiDataLength);
}

TEST_F(FlashFixture, EraseUnits)
{
    // The size is rounded up to whole units: 8192 bytes from 0x1000 are two 4K sectors, and one
    // byte more erases a third at 0x3000. The chip erase row has size 1 and expects a single
    // command logged with address 0.
    struct
    {
        XDevEeprom::ECommonInst eInstruction;
        unsigned int uiAddress;
        unsigned int uiSize;
        std::vector<uint32_t> auiErased;
    } const cases[] = {
        {XDevEeprom::eInstSectorErase4K, 0x1000, 8192, {0x1000, 0x2000}},
        {XDevEeprom::eInstSectorErase4K, 0x1000, 8193, {0x1000, 0x2000, 0x3000}},
        {XDevEeprom::eInstBlockErase32K, 0x10000, 0x8000, {0x10000}},
        {XDevEeprom::eInstBlockErase64K, 0x20000, 0x10001, {0x20000, 0x30000}},
        {XDevEeprom::eInstChipErase, 0x0, 1, {0}},
    };
    for (const auto& c : cases)
    {
        m_oFlash.ClearCommands();
        EXPECT_EQ(LStatus_OK, m_oEeprom.Erase(c.eInstruction, c.uiAddress, c.uiSize));
        std::vector<uint32_t> erased;
        // The enumerator's value is the opcode that goes to the part, so it serves as the filter
        // directly.
        for (const auto& command : Executed(c.eInstruction))
            erased.push_back(command.m_uiAddress);
        EXPECT_EQ(c.auiErased, erased) << std::hex << c.eInstruction;
        EXPECT_TRUE(m_oFlash.IsProtected());
        EXPECT_TRUE(PinsWithChip());
    }
}

TEST_F(FlashFixture, RefusedErasesLeavePartProtected)
{
    m_oFlash.Load(0x1000, Pattern(16, 5));
    EXPECT_EQ(LStatus_INVALID_PARAM, m_oEeprom.Erase(static_cast<XDevEeprom::ECommonInst>(0x60), 0x1000, 4096));
    EXPECT_EQ(LStatus_FAIL, m_oEeprom.Erase(XDevEeprom::eInstSectorErase4K, 0x1000, 0));
    EXPECT_EQ(Pattern(16, 5), m_oFlash.Dump(0x1000, 16));
    EXPECT_TRUE(m_oFlash.IsProtected());
    // Goes through the whole log, executed or not: the refused opcode must not even reach the
    // part.
    for (const auto& command : m_oFlash.GetCommands())
        EXPECT_NE(0x60, command.m_ucOpcode);
    // Starts at 7 so that a 0 shows the call stored it. For 0x60 the status is LStatus_OK with
    // size 0, so a caller has to look at the size as well as the status.
    unsigned int size = 7;
    EXPECT_EQ(LStatus_OK, XDevEepromKv5::GetEraseInstructionSize(0x60, size));
    EXPECT_EQ(0u, size);
}

TEST_F(FlashFixture, BusyPartIsWaitedForAndExhaustedPollTimesOut)
{
    m_oFlash.SetBusyPolls(3);
    const std::vector<uint8_t> data = Pattern(20, 2);
    EXPECT_EQ(LStatus_OK, m_oEeprom.Write(3, 0x800, data.data(), 20));
    EXPECT_EQ(data, m_oFlash.Dump(0x800, 20));

    // A part that stays busy: the poll reports a time-out instead of the last
    // successful status.
    m_oFlash.SetStatus(0x01);
    m_oFlash.SetBusyPolls(-1);
    // SendInstruction is called directly here, outside a Write or Read, so the test takes the pins
    // itself and gives them back at the end.
    ASSERT_EQ(LStatus_OK, m_oEeprom.EnableSoftCom(1));
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    EXPECT_EQ(LStatus_TIMEOUT, m_oEeprom.SendInstruction(0x05, 0x01, 5, 10));
    // Both streams are joined because the test does not depend on which of them the assertion text
    // goes to.
    const std::string out = testing::internal::GetCapturedStdout() + testing::internal::GetCapturedStderr();
    EXPECT_NE(std::string::npos, out.find("Assertion failed"));
    EXPECT_EQ(LStatus_OK, m_oEeprom.EnableSoftCom(0));
}

TEST_F(FlashFixture, FailedReadsGiveThePinsBack)
{
    std::vector<uint8_t> read(4);
    // The refused calls may print. Googletest allows one capture per stream at a time, and
    // fetching the output is what ends it.
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    EXPECT_EQ(LStatus_FAIL, m_oEeprom.Read(0x03, 5, 0, read.data(), 4)); // bad address width mid-command
    EXPECT_TRUE(PinsWithChip());
    EXPECT_FALSE(m_oFlash.IsSelected());
    EXPECT_EQ(LStatus_FAIL, m_oEeprom.Read(0, 3, 0, read.data(), 4));

    m_oChip.m_oModel.SetFlashGrant(-1); // the chip never lets the pins go
    // Opcode and address width are valid this time, so the failure comes from the pins not being
    // granted. The request in the bypass register must still be withdrawn.
    EXPECT_EQ(LStatus_FAIL, m_oEeprom.Read(0x03, 3, 0, read.data(), 4));
    testing::internal::GetCapturedStdout();
    testing::internal::GetCapturedStderr();
    EXPECT_TRUE(PinsWithChip());
}

TEST_F(FlashFixture, SendAddressIsMostSignificantFirst)
{
    m_oFlash.SetStatus(0);
    ASSERT_EQ(LStatus_OK, m_oEeprom.EnableSoftCom(1));
    ASSERT_EQ(LStatus_OK, m_oEeprom.SetChipSelect(0));
    ASSERT_EQ(LStatus_OK, m_oEeprom.WriteByte(0x03));
    // 0x1FE7C goes out as 01, FE, 7C; the reverse order would arrive as 0x7CFE01. The command is
    // built by hand between chip select 0 and 1, and the log is read after the select has gone
    // back up.
    EXPECT_EQ(LStatus_OK, m_oEeprom.SendAddress(3, 0x1FE7C));
    ASSERT_EQ(LStatus_OK, m_oEeprom.SetChipSelect(1));
    EXPECT_EQ(LStatus_OK, m_oEeprom.EnableSoftCom(0));
    ASSERT_FALSE(m_oFlash.GetCommands().empty());
    EXPECT_EQ(0x1FE7Cu, m_oFlash.GetCommands().back().m_uiAddress);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    EXPECT_EQ(LStatus_FAIL, m_oEeprom.SendAddress(0, 1));
    EXPECT_EQ(LStatus_FAIL, m_oEeprom.WriteByte(3, nullptr));
    testing::internal::GetCapturedStdout();
    testing::internal::GetCapturedStderr();
}

TEST_F(FlashFixture, ConcurrentWritesNeverInterleave)
{
    m_oFlash.SetStatus(0);
    const std::vector<uint8_t> a = Pattern(512, 0x11);
    const std::vector<uint8_t> b = Pattern(512, 0x99);
    // Both start as failures. One thread writes each result and the test reads them after the
    // joins, so they need no lock.
    LStatus resultA = LStatus_FAIL, resultB = LStatus_FAIL;
    std::thread first([&] { resultA = m_oEeprom.Write(3, 0x10000, a.data(), 512); });
    std::thread second([&] { resultB = m_oEeprom.Write(3, 0x20000, b.data(), 512); });
    first.join();
    second.join();
    EXPECT_EQ(LStatus_OK, resultA);
    EXPECT_EQ(LStatus_OK, resultB);
    EXPECT_EQ(a, m_oFlash.Dump(0x10000, 512));
    EXPECT_EQ(b, m_oFlash.Dump(0x20000, 512));
    const auto programs = Executed(0x02);
    // 512 bytes are two pages per thread, hence four programs. Either thread may go first, so the
    // pairs are compared with each other: a mixed order such as 0x10000, 0x20000 would fail the
    // first comparison.
    ASSERT_EQ(4u, programs.size());
    EXPECT_EQ(programs[0].m_uiAddress + 0x100, programs[1].m_uiAddress);
    EXPECT_EQ(programs[2].m_uiAddress + 0x100, programs[3].m_uiAddress);
    // The status was 0 at the start, so it is the writes that leave the part protected.
    EXPECT_TRUE(m_oFlash.IsProtected());
}

TEST(XDevEepromLumettaTest, MuxFollowsChipSelect)
{
    SimClock clock;
    SimKv5Services chip(1);
    SimSpiNorFlash flash(0x800000, 0xEF, 0x16);
    chip.m_oModel.AttachFlash(flash);
    SimIoPin mux(chip.m_oOs, "SPI_MUX_FPGA_SEL");
    XDevEeprom_FpgaLumettaUHD eeprom(chip.m_oHw, chip.m_oOs, &mux);

    EXPECT_EQ(LStatus_OK, eeprom.SetChipSelect(0));
    EXPECT_EQ(XIoPin::eStateHigh, mux.GetOutputLevel());
    EXPECT_EQ(0u, chip.m_oRegs.Peek(sc_uiEepromByp) & (1u << 12));
    EXPECT_EQ(LStatus_OK, eeprom.SetChipSelect(1));
    EXPECT_EQ(XIoPin::eStateLow, mux.GetOutputLevel());
    // Already deselected: the line still goes low.
    ASSERT_EQ(LStatus_OK, eeprom.SetChipMux(1));
    // The mux line was just switched over by hand with the chip already deselected. With the log
    // emptied, the next SetChipSelect(1) is shown to lower the line without a register write.
    chip.m_oRegs.ClearAccessLog();
    EXPECT_EQ(LStatus_OK, eeprom.SetChipSelect(1));
    EXPECT_EQ(XIoPin::eStateLow, mux.GetOutputLevel());
    EXPECT_TRUE(chip.m_oRegs.GetWriteLog().empty());

    EXPECT_EQ(1, eeprom.DetectEeprom()); // the whole driver runs through the mux
    EXPECT_EQ(0xEF, eeprom.GetManufacturerId());

    // A null pin is accepted by the constructor; the calls that would have to drive the mux then
    // return LStatus_FAIL.
    XDevEeprom_FpgaLumettaUHD noPin(chip.m_oHw, chip.m_oOs, nullptr);
    EXPECT_EQ(LStatus_FAIL, noPin.SetChipMux(1));
    EXPECT_EQ(LStatus_FAIL, noPin.SetChipSelect(0));
}

} // namespace
