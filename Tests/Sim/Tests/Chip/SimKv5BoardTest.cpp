// The whole simulated board: its configuration space, the register BAR's
// physical memory, the flash image, several boards at once and removal, the
// chip blocks of the core initialisation.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "SimKv5Board.h"
#include "SimPci.h"
#include "VlnVxd.h"

namespace SimKv5BoardTests
{
// Builds whole simulated boards from profiles and looks at them from outside, through PCI
// configuration reads, mapped physical memory, registers, flash contents and I2C probes. Boards
// enter themselves into a PCI state shared by the process when constructed and leave it when
// destroyed. The fixture clears that state before and after a test so that nothing carries over. A
// profile has to be complete before the board is constructed from it, since the tests find its
// settings already applied afterwards.
struct SimKv5BoardTest : testing::Test
{
    void SetUp() override { SimPci_Reset(); }
    void TearDown() override { SimPci_Reset(); }

    // The status of the read is not checked; value starts at 0, so a read that stores nothing
    // shows up as 0.
    static uint32_t Cfg(uint64_t handle, uint32_t offset)
    {
        uint32_t value = 0;
        csReadDword(handle, offset, &value);
        return value;
    }
};

TEST_F(SimKv5BoardTest, ConfigurationSpaceFollowsTheProfile)
{
    struct SRow
    {
        const char* m_szName;
        bool m_b64Bit;
        uint32_t m_uiRegisterBar; // offset of the register BAR's low half
    };
    // A 64-bit BAR0 takes up two dwords, 0x10 and 0x14, which moves the register BAR from 0x14 to
    // 0x18.
    const SRow rows[] = {{"32-bit BAR0", false, 0x14}, {"64-bit BAR0", true, 0x18}};
    for (const SRow& row : rows)
    {
        SCOPED_TRACE(row.m_szName);
        SSimKv5BoardProfile profile = SSimKv5BoardProfile::DefaultPins();
        profile.m_b64BitBar0 = row.m_b64Bit;
        SimKv5Board board(profile);
        const uint64_t chip = board.GetPciHandle();
        EXPECT_EQ(0x100u, chip);
        // The dword at 0x00 holds the vendor id in its low half and the device id in its high
        // half; the subsystem ids at 0x2C are laid out the same way.
        EXPECT_EQ((0x0553u << 16) | VLN_PCI_VENDOR_ID, Cfg(chip, 0x00));
        EXPECT_EQ((0x1234u << 16) | VLN_PCI_VENDOR_ID, Cfg(chip, 0x2C));
        EXPECT_EQ(1u, Cfg(chip, 0x08) & 0xFF);
        EXPECT_EQ(0xC0000000u, Cfg(chip, 0x10) & 0xFF000000u);
        // Bits 1 and 2 of a memory BAR give its width: 0 for 32-bit, and 2, which reads as 4 under
        // this mask, for 64-bit.
        EXPECT_EQ(row.m_b64Bit ? 4u : 0u, Cfg(chip, 0x10) & 6u);
        EXPECT_EQ(0xF0000000u, Cfg(chip, row.m_uiRegisterBar) & ~0xFFu);
        // PCI Express link status: x4 at 5 GT/s.
        EXPECT_EQ((4u << 20) | (2u << 16), Cfg(chip, 0x70));
        // The bridge above: header layout 1, buses 1-1.
        const uint64_t bridge = board.GetBridgeHandle();
        // The header type is byte 0x0E, the third of this dword; the mask drops its multi-function
        // bit.
        EXPECT_EQ(1u, (Cfg(bridge, 0x0C) >> 16) & 0x7F);
        // From the low byte up these are the primary, secondary and subordinate bus numbers: 0, 1,
        // 1.
        EXPECT_EQ(0x010100u, Cfg(bridge, 0x18) & 0xFFFFFF);
    }
}

TEST_F(SimKv5BoardTest, RegisterBarMemoryIsTheRegisterFile)
{
    SSimKv5BoardProfile profile = SSimKv5BoardProfile::DefaultPins();
    profile.m_uiStrapCode = 2;
    profile.m_ucUniqueRevision = 3;
    profile.m_aoRegisters = {{0x1000, 0xA5A5A5A5}};
    SimKv5Board board(profile);

    auto* window = static_cast<volatile uint32_t*>(memMap64(0xF0000000ull, 0x10000, 0));
    ASSERT_NE(nullptr, window);
    // The window is indexed in 32-bit words, so byte offsets are divided by 4. The strap code
    // appears from bit 27 of 0x314 and the unique revision from bit 4 of 0x328.
    EXPECT_EQ(2u << 27, window[0x314 / 4]);
    EXPECT_EQ(3u << 4, window[0x328 / 4]);
    EXPECT_EQ(0xA5A5A5A5u, window[0x1000 / 4]);
    // A register written through the accessor shows in the window, and back.
    ASSERT_EQ(LStatus_OK, board.m_oRegs.Write(0x2000u, 0x12345678u));
    EXPECT_EQ(0x12345678u, window[0x2000 / 4]);
    window[0x2004 / 4] = 0x55;
    EXPECT_EQ(0x55u, board.m_oRegs.Peek(0x2004));
    EXPECT_EQ(0x8000000u, board.m_oMemory.GetSize());
    EXPECT_EQ(0xC0000000ull, board.m_oMemory.GetPhysMemory());
    // The cast only removes volatile, which the parameter of memUnmap does not accept.
    EXPECT_EQ(1, memUnmap(const_cast<uint32_t*>(window)));
}

TEST_F(SimKv5BoardTest, FlashHoldsTheBoardDescriptionBehindItsPointer)
{
    SSimKv5BoardProfile profile = SSimKv5BoardProfile::DefaultPins();
    SimKv5Board blank(profile);
    // Without a board description the pointer is not written and reads as erased flash, 0xFF in
    // its four bytes.
    EXPECT_EQ(std::vector<uint8_t>(4, 0xFF), blank.m_oFlash.Dump(SSimKv5BoardProfile::sc_uiPinsPointer, 4));

    // The blank board is still alive and the next one uses the same slot, so the PCI state is
    // cleared in between.
    SimPci_Reset();
    profile.m_aucPins = {1, 2, 3};
    profile.m_uiPinsOffset = 0x20000;
    SimKv5Board described(profile);
    // The offset 0x20000 is stored with its low byte first.
    EXPECT_EQ((std::vector<uint8_t>{0x00, 0x00, 0x02, 0x00}),
              described.m_oFlash.Dump(SSimKv5BoardProfile::sc_uiPinsPointer, 4));
    EXPECT_EQ((std::vector<uint8_t>{1, 2, 3}), described.m_oFlash.Dump(0x20000, 3));
}

TEST_F(SimKv5BoardTest, BoardsInstallSideBySideAndRemoveThemselves)
{
    {
        // The inner block limits the lifetime of the boards: the checks after it rely on both
        // destructors having run.
        SimKv5Board first(SSimKv5BoardProfile::DefaultPins());
        SimKv5Board second(SSimKv5BoardProfile::DefaultPins().ForSlot(1));
        EXPECT_EQ(&first, SimKv5Board::Find(0x100));
        EXPECT_EQ(&second, SimKv5Board::Find(0x200));
        // Slot 1 has ranges of its own: memory at 0xB0000000 instead of 0xC0000000, and registers
        // 64 KiB above those of the first board. Its bridge leads to bus 2, which matches the
        // handle 0x200.
        EXPECT_EQ(0xB0000000u, Cfg(0x200, 0x10) & 0xFF000000u);
        EXPECT_EQ(0xF0010000u, Cfg(0x200, 0x14) & ~0xFFu);
        EXPECT_EQ(0x020200u, Cfg(second.GetBridgeHandle(), 0x18) & 0xFFFFFF);
        EXPECT_NE(nullptr, SimPci_GetFunction(0x200));
    }
    EXPECT_EQ(nullptr, SimKv5Board::Find(0x100));
    EXPECT_EQ(nullptr, SimPci_GetFunction(0x100));
    EXPECT_EQ(nullptr, SimPci_GetFunction(0x8));
    EXPECT_EQ(nullptr, memMap64(0xF0000000ull, 0x10000, 0));
}

TEST_F(SimKv5BoardTest, DeviceModelsAttachToNamedBuses)
{
    SSimKv5BoardProfile profile = SSimKv5BoardProfile::DefaultPins();
    SimI2cBus* seen = nullptr;
    // The board calls this function while it is being constructed, with the bus of the given name.
    // The empty pointer returned means there is no device to keep alive.
    profile.m_aoDevices.push_back({"I2C2", [&seen](SimI2cBus& bus)
                                   {
                                       seen = &bus;
                                       return std::shared_ptr<void>();
                                   }});
    SimKv5Board board(profile);
    EXPECT_EQ(&board.GetI2cBus(2), seen);
    EXPECT_EQ(nullptr, board.GetI2cBus("I2C9"));
}
TEST_F(SimKv5BoardTest, BrisaInHasItsReceiversClockAndDecoderBlocksBehindTheFpgas)
{
    SimKv5Board board(SSimKv5BoardProfile::BrisaIn());
    // Stop follows whether or not the address was acknowledged, so the next probe starts on an
    // idle bus.
    auto acked = [](SimI2cBus& bus, uint8_t address)
    {
        const bool ack = bus.Start(address);
        bus.Stop();
        return ack;
    };
    for (size_t f = 0; f < 2; ++f)
    {
        SCOPED_TRACE(f);
        SimKv5BoardFpga* fpga = board.GetFpga(f);
        ASSERT_NE(nullptr, fpga);
        SimI2cBus* side = board.GetI2cBus(f == 0 ? "FPGA0_I2C" : "FPGA1_I2C");
        ASSERT_NE(nullptr, side);
        for (size_t k = 0; k < 2; ++k)
        {
            ASSERT_NE(nullptr, fpga->GetReceiver(k));
            ASSERT_NE(nullptr, fpga->GetDecoder(k));
        }
        EXPECT_EQ(nullptr, fpga->GetReceiver(2));
        EXPECT_EQ(nullptr, fpga->GetDecoder(2));
        // Every receiver held in reset; the clock synthesizer behind FPGA 0
        // only; no EDID microcontroller.
        EXPECT_FALSE(acked(*side, 0x98));
        // The same address is probed behind both FPGAs, and only the first may answer.
        EXPECT_EQ(f == 0, acked(*side, 0xCA));
        EXPECT_FALSE(acked(*side, 0x60));
    }
    // HDMI2's reset (chip line 48) driven low, as the layer powers it: the
    // second receiver of FPGA 0 answers.
    ASSERT_EQ(LStatus_OK, board.m_oRegs.Write(0x2078, 2u));
    EXPECT_TRUE(acked(*board.GetI2cBus("FPGA0_I2C"), 0x98));
    // The map address tells which receiver answered, since both use 0x98 on this bus: the released
    // one has loaded it, while the one still in reset reads 0.
    EXPECT_EQ(0x98, board.GetFpga(0)->GetReceiver(1)->GetMapAddress(SimAdv7619::eIoPowerOn));
    EXPECT_EQ(0, board.GetFpga(0)->GetReceiver(0)->GetMapAddress(SimAdv7619::eIoPowerOn));
    EXPECT_FALSE(acked(*board.GetI2cBus("FPGA1_I2C"), 0x98));
}

TEST_F(SimKv5BoardTest, CoreInitialisationSwitchesOnTheChipBlocks)
{
    struct SRow
    {
        const char* m_szName;
        bool m_bCoreInitialisation;
    };
    const SRow rows[] = {{"plain registers", false}, {"core initialisation", true}};
    for (const SRow& row : rows)
    {
        SCOPED_TRACE(row.m_szName);
        SSimKv5BoardProfile profile = SSimKv5BoardProfile::DefaultPins();
        // The plain profile leaves the chip blocks off, and WithCoreInitialisation returns the
        // changed profile, so its result has to be assigned.
        EXPECT_FALSE(profile.m_bCoreInitialisation);
        if (row.m_bCoreInitialisation)
            profile = profile.WithCoreInitialisation();
        EXPECT_EQ(row.m_bCoreInitialisation, profile.m_bCoreInitialisation);
        SimKv5Board board(profile);
        // A synthesizer out of reset and bypass with valid frequencies locks.
        const uint32_t ctl0 = SimKv5Chip::SynthesizerCtl0(3);
        board.m_oRegs.Write(ctl0, 0x01000000u | 54);
        board.m_oRegs.Write(ctl0 + 4, (4u << 16) | (63u << 8) | 63u);
        // Without the chip blocks the same writes are merely stored, and no lock follows.
        EXPECT_EQ(row.m_bCoreInitialisation, board.m_oChip.IsSynthesizerLocked(3));
        // A write of MPHY_PIR to the selected PHYs completes the memory's
        // initialisation (ddrinitdone).
        board.m_oRegs.Write(0x5E00, 0xFu);
        board.m_oRegs.Write(0x6004, 0x1F3u);
        // The one write to 0x6004 counts once, although four bits are set in 0x5E00. On plain
        // registers nothing is counted and bit 24 of 0x5DE4 stays clear.
        EXPECT_EQ(row.m_bCoreInitialisation ? 1 : 0, board.m_oChip.GetPirWrites());
        EXPECT_EQ(row.m_bCoreInitialisation ? 1u << 24 : 0u, board.m_oRegs.Peek(0x5DE4) & (1u << 24));
        // GPU_CFG's software and debug resets clear themselves.
        board.m_oRegs.Write(0xA40, 0x3u);
        // Plain registers keep the 3 that was written.
        EXPECT_EQ(row.m_bCoreInitialisation ? 0u : 3u, board.m_oRegs.Peek(0xA40) & 3u);
    }
}


// The whole boards by name as the tools run them: chips that pass the core
// initialisation, both controllers strapped on with their boot data in the
// flash and the firmware model; on BrisaIn a capture producer on each of the
// four endpoints, wired to chip ports 0 to 3.
TEST_F(SimKv5BoardTest, NamedBoardsCarryTheControllersFirmwareAndTheirCapturePaths)
{
    struct SRow
    {
        const char* m_szName;
        std::vector<int> m_aiChipPorts; // per FPGA endpoint, -1 without producer
    };
    const SRow rows[] = {{"DefaultPins", {}}, {"BrisaIn", {0, 1, 2, 3}}, {"Carrier", {}}};
    for (const SRow& row : rows)
    {
        SCOPED_TRACE(row.m_szName);
        SSimKv5BoardProfile profile;
        ASSERT_TRUE(SSimKv5BoardProfile::Named(row.m_szName, profile));
        // A named profile already has the core initialisation on, without a call to
        // WithCoreInitialisation.
        EXPECT_TRUE(profile.m_bCoreInitialisation);
        SimKv5Board board(profile);
        ASSERT_NE(nullptr, board.GetHmcFirmware());
        // Bits 24 and 25 of 0x310 are the straps of the two controllers.
        EXPECT_EQ(3u << 24, board.m_oRegs.Peek(0x310) & (3u << 24));
        const std::vector<uint8_t> boot0 = SimHmcFirmware::MakeBootData(0x0110, 0, 0x000C, 0, 0);
        const std::vector<uint8_t> boot1 = SimHmcFirmware::MakeBootData(0x0201, 0, 0x0002, 0, 0);
        // Controller 0 has its 32 bytes at 0x1FF00 and controller 1 at 0x1FE80, 0x80 below.
        EXPECT_EQ(boot0, board.m_oFlash.Dump(0x1FF00, 32));
        EXPECT_EQ(boot1, board.m_oFlash.Dump(0x1FE80, 32));
        std::vector<int> ports;
        // GetFpga returns null past the last FPGA, so a board without any leaves the list empty,
        // as the DefaultPins row expects.
        for (size_t f = 0; board.GetFpga(f) != nullptr; ++f)
        {
            for (size_t k = 0; k < board.GetFpga(f)->GetProfile().m_aucPorts.size(); ++k)
            {
                SimFpgaCaptureProducer* producer = board.GetCaptureProducer(f, k);
                ports.push_back(producer != nullptr ? static_cast<int>(producer->GetChipPort()) : -1);
            }
        }
        // Carrier can have FPGA endpoints in its profile although its slots are empty, so its
        // entries are checked one by one for -1 and not compared with the row's empty list.
        if (std::string(row.m_szName) == "Carrier")
        {
            // Its empty slots capture nothing.
            for (int port : ports)
                EXPECT_EQ(-1, port);
        }
        else
        {
            EXPECT_EQ(row.m_aiChipPorts, ports);
        }
    }
    SSimKv5BoardProfile profile;
    // An unknown name is reported through the return value.
    EXPECT_FALSE(SSimKv5BoardProfile::Named("NoSuchBoard", profile));
}

} // namespace SimKv5BoardTests
