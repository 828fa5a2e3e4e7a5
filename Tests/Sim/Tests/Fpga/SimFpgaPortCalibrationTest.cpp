// The port calibration model: idle status words, the write test landing the
// pattern (intact only inside the phase window) in the buffer a port's surface
// slot points at, and read taps taken from the delay-tap block.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "SimBoardMemory.h"
#include "SimFpgaBridge.h"
#include "SimFpgaClientRegs.h"
#include "SimFpgaDelayTaps.h"
#include "SimFpgaPortCalibration.h"
#include "SimI2cBus.h"
#include "SimRegFile.h"

namespace SimFpgaPortCalibrationTests
{

// Builds one simulated board from a register file, board memory and an I2C bus carrying the FPGA
// and bridge devices, with the calibration model joining them. Each test starts calibration by
// writing a command to bridge register 0x1E0. Command 0x01 leaves its result in board memory and
// 0x03 leaves it in bridge register 0x1E4. Phase, tap and surface register therefore have to be
// set before the command goes out.
constexpr uint8_t sc_ucFpga = 0x40;
constexpr uint8_t sc_ucBridge = 0x64;

void WriteReg(SimI2cBus& bus, uint8_t address, uint32_t reg, const std::vector<uint8_t>& data)
{
    bus.Start(address);
    bus.Write(static_cast<uint8_t>(reg >> 8));
    bus.Write(static_cast<uint8_t>(reg));
    for (uint8_t byte : data)
        bus.Write(byte);
    bus.Stop();
}

// Members are built in declaration order, and the later ones take the earlier ones in their
// constructors, so m_oFpga must stay ahead of m_oClient and m_oTaps, and m_oCalib must stay last.
struct SCalibBoard
{
    SCalibBoard()
    {
        m_oBus.Attach(sc_ucFpga, m_oFpga);
        m_oBus.Attach(sc_ucBridge, m_oBridge);
        m_oCalib.AddPort(1, m_oBridge, m_oTaps);
    }

    // Compares eight adjacent 16-byte rows with the same 16 pattern bytes. For base 0x4000000 the
    // rows run from 0x4030000 to 0x4030070.
    bool Intact(uint64_t base)
    {
        for (unsigned int r = 0; r < 8; ++r)
            if (std::memcmp(m_oMemory.GetBoard() + base + 0x30000 + 16 * r, SimFpgaPortCalibration::sc_auiPattern, 16))
                return false;
        return true;
    }

    SimRegFile m_oRegs;
    SimBoardMemory m_oMemory{0x10000000, 0x2000000};
    SimI2cBus m_oBus;
    SimI2cRegDevice m_oFpga{2};
    SimFpgaClientRegs m_oClient{m_oFpga, SimFpgaClientRegs::LumettaUHD()};
    SimFpgaDelayTaps m_oTaps{m_oFpga, 0x100};
    SimFpgaBridge m_oBridge{0x20508};
    SimFpgaPortCalibration m_oCalib{m_oRegs, m_oMemory, m_oClient};
};


TEST(SimFpgaPortCalibrationTest, WriteTestLandsThePatternInsideTheWindow)
{
    SCalibBoard board;
    EXPECT_EQ(0x07800100u, board.m_oRegs.Peek(0x2960 + 0x200));
    board.m_oCalib.SetWritePassWindow(40, 60);
    // The low part counts in units of 0x1000: 0x4000 * 0x1000 = 0x4000000, the base checked below.
    board.m_oRegs.Poke(0x2800 + 0x200, 0x20000000 | 0x4000); // srfloc 2, buffer at 64 MB
    struct SCase
    {
        uint8_t m_ucPhase;
        bool m_bIntact;
    };
    // Both window ends count as inside. Phase 61 comes after two intact runs, so it also shows
    // that a failing write test spoils a good pattern already in memory.
    for (const SCase& c : {SCase{39, false}, SCase{40, true}, SCase{60, true}, SCase{61, false}})
    {
        SCOPED_TRACE(static_cast<int>(c.m_ucPhase));
        board.m_oClient.SetPhase(c.m_ucPhase);
        WriteReg(board.m_oBus, sc_ucBridge, 0x1E0, {0x01}); // write command
        EXPECT_EQ(c.m_bIntact, board.Intact(0x4000000));
    }
    // Four copies of the address: runs outside the window are logged too.
    EXPECT_EQ(std::vector<uint64_t>(4, 0x4000000), board.m_oCalib.GetWriteTests());
    board.m_oCalib.SetStatus(1, 0x07800101);
    EXPECT_EQ(0x07800101u, board.m_oRegs.Peek(0x2960 + 0x200));
}

TEST(SimFpgaPortCalibrationTest, ReadTapComesFromTheDelayTapBlock)
{
    SCalibBoard board;
    board.m_oBridge.SetTapPasses(360, true);
    struct SCase
    {
        uint16_t m_usTap;
        uint8_t m_ucStatus;
    };
    for (const SCase& c : {SCase{360, 0x80}, SCase{364, 0x00}})
    {
        SCOPED_TRACE(c.m_usTap);
        WriteReg(board.m_oBus, sc_ucFpga, 0x101, {0x00});
        // The tap goes low byte first: 360 = 0x168 is sent as 0x68, 0x01.
        WriteReg(board.m_oBus, sc_ucFpga, 0x102,
                 {static_cast<uint8_t>(c.m_usTap), static_cast<uint8_t>(c.m_usTap >> 8)});
        WriteReg(board.m_oBus, sc_ucBridge, 0x1E0, {0x03}); // read command
        // The passing tap runs first, so the 0x00 expected for 364 shows that each read command
        // sets the status anew.
        EXPECT_EQ(c.m_ucStatus, board.m_oBridge.Peek(0x1E4));
    }
    EXPECT_TRUE(board.m_oCalib.GetWriteTests().empty());
}

} // namespace SimFpgaPortCalibrationTests
