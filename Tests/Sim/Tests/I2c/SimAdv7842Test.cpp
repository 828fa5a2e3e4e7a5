// The ADV7842 model: maps placed by IO 0xF1-0xFE, the supply, the status
// groups and the active-high line, and the three source generators' layout.
#include <gtest/gtest.h>

#include "OsServices.h"
#include "SimAdv7842.h"
#include "SimI2cBus.h"
#include "SimIoPin.h"
#include "SimRegBusFixture.h"

namespace
{

// Checks the chip model from two sides: ReadReg and WriteReg go over the simulated bus as a driver
// would, while Poke, Peek, Raise and the Set calls act on the model directly. A register map
// answers on the bus only once its address has been written to the IO map at 0x40, but Peek and
// Poke reach it without that. Each test starts from a fresh bus and chip, so nothing placed or
// latched carries over between tests.
class SimAdv7842Test : public SimMapBusFixture
{
protected:
    SimAdv7842 m_oChip{m_oBus, 0x40};
};

TEST_F(SimAdv7842Test, TheMapsGoWhereTheIoMapSaysAndTheSupplyUnplacesThem)
{
    const struct
    {
        uint8_t m_ucReg;
        SimAdv7842::EMap m_eMap;
        uint8_t m_ucAddress;
    } rows[] = {{0xF1, SimAdv7842::eSdp, 0x90},      {0xF2, SimAdv7842::eSdpIo, 0x94},
                {0xF3, SimAdv7842::eAvLink, 0x84},   {0xF4, SimAdv7842::eCec, 0x80},
                {0xF5, SimAdv7842::eInfoFrame, 0x7C}, {0xF8, SimAdv7842::eAfe, 0x4C},
                {0xF9, SimAdv7842::eRepeater, 0x64}, {0xFA, SimAdv7842::eEdid, 0x6C},
                {0xFB, SimAdv7842::eHdmi, 0x68},     {0xFD, SimAdv7842::eCp, 0x44},
                {0xFE, SimAdv7842::eVdp, 0x48}};
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.m_eMap);
        EXPECT_EQ(-1, ReadReg(row.m_ucAddress, 0x10));
        WriteReg(0x40, row.m_ucReg, row.m_ucAddress);
        // The value differs from map to map, so a read that reached the wrong map would not match.
        m_oChip.Poke(row.m_eMap, 0x10, static_cast<uint8_t>(row.m_eMap + 1));
        EXPECT_EQ(row.m_eMap + 1, ReadReg(row.m_ucAddress, 0x10));
    }
    m_oChip.SetPowered(false);
    EXPECT_EQ(-1, ReadReg(0x40, 0x10));
    m_oChip.SetPowered(true);
    EXPECT_EQ(0, ReadReg(0x40, 0x10));
    // 0x68 was given to the HDMI map above. The power cycle drops that placement, while the IO map
    // answers at 0x40 again by itself.
    EXPECT_EQ(-1, ReadReg(0x68, 0x10));
}

TEST_F(SimAdv7842Test, LatchedStatusDrivesTheActiveHighLineUntilCleared)
{
    OsServices os{nullptr};
    SimIoPin line{os, "AdvInt"};
    const struct
    {
        // In each group the clear register follows the latched one and the mask lies three above
        // it, for example 0x43, 0x44 and 0x46.
        uint8_t m_ucLatched, m_ucClear, m_ucMask, m_ucBit;
    } rows[] = {{0x43, 0x44, 0x46, 0x04}, {0x6B, 0x6C, 0x6E, 0x01}, {0x84, 0x85, 0x87, 0x02}, {0x9D, 0x9E, 0xA0, 0x01}};
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.m_ucLatched);
        m_oChip.Raise(SimAdv7842::eIo, row.m_ucLatched, row.m_ucBit);
        m_oChip.UpdateLine(line);
        EXPECT_EQ(XIoPin::eStateLow, line.GetInputLevel()); // masked off
        WriteReg(0x40, row.m_ucMask, row.m_ucBit);
        m_oChip.UpdateLine(line);
        EXPECT_EQ(XIoPin::eStateHigh, line.GetInputLevel());
        // Writing a one clears the latched bit. The mask stays set, so the low level checked below
        // comes from the clear alone.
        WriteReg(0x40, row.m_ucClear, row.m_ucBit);
        EXPECT_EQ(0, ReadReg(0x40, row.m_ucLatched));
        m_oChip.UpdateLine(line);
        EXPECT_EQ(XIoPin::eStateLow, line.GetInputLevel());
    }
}

TEST_F(SimAdv7842Test, SourceGeneratorsFillTheMeasurementRegisters)
{
    tagLVideo_VidParam t = {};
    t.uiHActive = 3840, t.uiVActive = 2160, t.uiHFrontPorch = 176, t.uiHSync = 88, t.uiHBackPorch = 296;
    t.uiVFrontPorch = 8, t.uiVSync = 10, t.uiVBackPorch = 72;
    SimAdv7842::SHdmiSource s = SimAdv7842::Hdmi(t, 297000);
    s.m_iPort = 2;
    // 4:2:0 halves the horizontal figures: the active width reads 3840 / 2 = 1920 (0x780, so 7 in
    // 0x07 and 0x80 in 0x08). It must be set before SetHdmi fills the registers.
    s.m_b420 = true;
    m_oChip.SetHdmi(s);
    const int H = SimAdv7842::eHdmi, IO = SimAdv7842::eIo;
    EXPECT_EQ(0xA7, m_oChip.Peek(H, 0x07)); // locked, ready, 1920 high bits
    EXPECT_EQ(0x80, m_oChip.Peek(H, 0x08));
    EXPECT_EQ(2160u, (m_oChip.Peek(H, 0x09) & 0x1Fu) << 8 | m_oChip.Peek(H, 0x0A));
    // The full line is 3840 + 176 + 88 + 296 = 4400 pixels, halved to 2200.
    EXPECT_EQ(2200u, (m_oChip.Peek(H, 0x1E) & 0x3Fu) << 8 | m_oChip.Peek(H, 0x1F));
    EXPECT_EQ(16u, m_oChip.Peek(H, 0x2B)); // 8 lines in half lines
    // 297 MHz is split over two registers: 297 / 2 = 148 here, and the remainder 1 in the top bit
    // of 0x52.
    EXPECT_EQ(148u, m_oChip.Peek(H, 0x51));
    EXPECT_EQ(0x80u, m_oChip.Peek(H, 0x52) & 0x80u);
    EXPECT_EQ(0x02, m_oChip.Peek(IO, 0x6F));
    EXPECT_EQ(0x22, m_oChip.Peek(IO, 0x6A));
    EXPECT_EQ(0x22, m_oChip.Peek(IO, 0x6B)); // latched
    EXPECT_EQ(0x01, m_oChip.Peek(IO, 0x60)); // AVI only

    m_oChip.SetAnalog(4072, 806, true);
    // The CP map needs an address before the bus accesses at 0x44 below can reach it.
    WriteReg(0x40, 0xFD, 0x44);
    WriteReg(0x44, 0xB1, 0x04); // the restart write does not change the read-back
    // 4072 is 0xFE8: its high digit F sits in the low half of 0xB1 and 0xE8 in 0xB2. Likewise 806
    // is 0x326, read as 0x03 and 0x26.
    EXPECT_EQ(0xCF, ReadReg(0x44, 0xB1));
    EXPECT_EQ(0xE8, m_oChip.Peek(SimAdv7842::eCp, 0xB2));
    EXPECT_EQ(0x03, m_oChip.Peek(SimAdv7842::eCp, 0xB3));
    EXPECT_EQ(0x26, m_oChip.Peek(SimAdv7842::eCp, 0xB4));
    EXPECT_EQ(0x80, m_oChip.Peek(SimAdv7842::eCp, 0xB5));

    m_oChip.SetComposite(true, false);
    EXPECT_EQ(0x01, m_oChip.Peek(SimAdv7842::eSdp, 0x5A));
    EXPECT_EQ(0x00, m_oChip.Peek(SimAdv7842::eSdp, 0x56));
    EXPECT_EQ(0x00, m_oChip.Peek(SimAdv7842::eSdp, 0x59));
}

} // namespace
