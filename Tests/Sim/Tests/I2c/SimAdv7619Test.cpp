// The multi-map chip core and the ADV7619 model on it: maps placed by
// address registers, the IO map's move, raw / latched / clear groups, the
// write log across maps, and the source generator's register layout.
#include <gtest/gtest.h>

#include <vector>

#include "SimAdv7619.h"
#include "SimI2cBus.h"
#include "SimI2cMultiMapChip.h"
#include "SimRegBusFixture.h"

namespace
{

class SimAdv7619Test : public SimMapBusFixture
{
protected:
    void PlaceAll()
    {
        if (!m_oChip.IsPowerOnMoved())
            WriteReg(0x98, 0x1B, 0x01);
        const uint8_t regs[] = {0xF4, 0xF5, 0xF8, 0xF9, 0xFA, 0xFB, 0xFD};
        const uint8_t addresses[] = {0x80, 0x7C, 0x4C, 0x64, 0x6C, 0x68, 0x44};
        for (int i = 0; i < 7; ++i)
            WriteReg(0x9A, regs[i], addresses[i]);
    }

    SimAdv7619 m_oChip{m_oBus, 0x98, 0x9A};
};

TEST_F(SimAdv7619Test, TheIoMapMovesOnceAndTheOtherMapsGoWhereTheIoMapSays)
{
    EXPECT_EQ(-1, ReadReg(0x9A, 0x00));
    EXPECT_EQ(-1, ReadReg(0x68, 0x00));
    WriteReg(0x98, 0x1B, 0x01);
    EXPECT_EQ(-1, ReadReg(0x98, 0x1B));
    EXPECT_EQ(0, ReadReg(0x9A, 0x1B));
    PlaceAll();
    struct
    {
        SimAdv7619::EMap m_eMap;
        uint8_t m_ucAddress;
    } const rows[] = {{SimAdv7619::eCec, 0x80},      {SimAdv7619::eInfoFrame, 0x7C}, {SimAdv7619::eAfe, 0x4C},
                      {SimAdv7619::eRepeater, 0x64}, {SimAdv7619::eEdid, 0x6C},      {SimAdv7619::eHdmi, 0x68},
                      {SimAdv7619::eCp, 0x44}};
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.m_eMap);
        // The same register number in each map is a register of its own.
        m_oChip.Poke(row.m_eMap, 0x6C, static_cast<uint8_t>(row.m_eMap));
        EXPECT_EQ(row.m_ucAddress, m_oChip.GetMapAddress(row.m_eMap));
        EXPECT_EQ(static_cast<int>(row.m_eMap), ReadReg(row.m_ucAddress, 0x6C));
    }
    // A map placed again moves.
    WriteReg(0x9A, 0xFB, 0x70);
    EXPECT_EQ(-1, ReadReg(0x68, 0x6C));
    EXPECT_EQ(SimAdv7619::eHdmi, ReadReg(0x70, 0x6C));
}

TEST_F(SimAdv7619Test, WritesAreLoggedAcrossMapsInBusOrder)
{
    PlaceAll();
    m_oChip.ClearLog();
    WriteReg(0x68, 0x00, 0x01);
    WriteReg(0x9A, 0x20, 0xB0);
    WriteReg(0x44, 0xBA, 0x01);
    const std::vector<SimI2cMultiMapChip::SWrite> expected = {
        {SimAdv7619::eHdmi, 0x00, 0x01}, {SimAdv7619::eIo, 0x20, 0xB0}, {SimAdv7619::eCp, 0xBA, 0x01}};
    EXPECT_EQ(expected, m_oChip.GetWrites());
    EXPECT_EQ(std::vector<uint8_t>{0xB0}, m_oChip.GetWritesOf(SimAdv7619::eIo, 0x20));
}

TEST_F(SimAdv7619Test, RawChangesLatchUntilClearedAndStuckBitsStay)
{
    PlaceAll();
    m_oChip.Poke(SimAdv7619::eIo, 0x73, 0x01);
    EXPECT_FALSE(m_oChip.IsInterruptAsserted());
    m_oChip.SetRaw(SimAdv7619::eIo, 0x6F, 0x01);
    EXPECT_EQ(0x01, ReadReg(0x9A, 0x70));
    EXPECT_TRUE(m_oChip.IsInterruptAsserted());
    // No change, nothing more latched; the clear register acts on the latch.
    m_oChip.SetRaw(SimAdv7619::eIo, 0x6F, 0x01);
    WriteReg(0x9A, 0x71, 0x01);
    EXPECT_EQ(0x00, ReadReg(0x9A, 0x70));
    EXPECT_EQ(0x01, ReadReg(0x9A, 0x6F));
    EXPECT_FALSE(m_oChip.IsInterruptAsserted());
    // Edge events latch without a raw register.
    m_oChip.NewAviInfoFrame();
    EXPECT_EQ(0x01, ReadReg(0x9A, 0x7A));
    m_oChip.SetStuck(SimAdv7619::eIo, 0x84, 0x40);
    WriteReg(0x9A, 0x85, 0xFF);
    EXPECT_EQ(0x40, ReadReg(0x9A, 0x84));
}

TEST_F(SimAdv7619Test, TheGeneratorWritesTheSourceAsTheChipReportsIt)
{
    tagLVideo_VidParam timing = {};
    timing.uiHActive = 1920, timing.uiVActive = 1080, timing.uiHFrontPorch = 88, timing.uiHSync = 44;
    timing.uiHBackPorch = 148, timing.uiVFrontPorch = 2, timing.uiVSync = 5, timing.uiVBackPorch = 15;
    timing.uiFlags = LVideo_VidParamFlag_INTERLACED | LVideo_VidParamFlag_HSYNC_POSITIVE;
    SimAdv7619::SSource source = SimAdv7619::Hdmi(timing, 74250);
    source.m_uiField1FrontPorch = 2, source.m_uiField1Sync = 5, source.m_uiField1BackPorch = 16;
    source.m_uiDepth = 1;
    m_oChip.SetSource(source);
    const uint8_t h = SimAdv7619::eHdmi;
    EXPECT_EQ(0xA7, m_oChip.Peek(h, 0x07)); // ready, 1920 = 0x780
    EXPECT_EQ(0x80, m_oChip.Peek(h, 0x08));
    EXPECT_EQ(0x02, m_oChip.Peek(h, 0x09)); // field height 540 = 0x21C
    EXPECT_EQ(0x1C, m_oChip.Peek(h, 0x0A));
    EXPECT_EQ(0x62, m_oChip.Peek(h, 0x0B)); // depth 1, interlaced, 540
    EXPECT_EQ(0x08, m_oChip.Peek(h, 0x1E)); // total 2200 = 0x898
    EXPECT_EQ(0x98, m_oChip.Peek(h, 0x1F));
    EXPECT_EQ(0x04, m_oChip.Peek(h, 0x2B)); // 2 lines = 4 half lines
    EXPECT_EQ(0x20, m_oChip.Peek(h, 0x35)); // field 1 back porch 16 = 32 half lines
    EXPECT_EQ(0xA0, m_oChip.Peek(h, 0x05)); // HDMI, horizontal sync positive
    EXPECT_EQ(0x25, m_oChip.Peek(h, 0x51)); // 74 MHz: 37 << 1
    EXPECT_EQ(0x20, m_oChip.Peek(h, 0x52)); // 250 kHz = 32 / 128 MHz
    EXPECT_EQ(0x50, m_oChip.Peek(SimAdv7619::eIo, 0x6A));
    EXPECT_EQ(0x01, m_oChip.Peek(SimAdv7619::eIo, 0x70));
    EXPECT_EQ(0x0C, m_oChip.Peek(SimAdv7619::eIo, 0x65));
    EXPECT_EQ(0x01, m_oChip.Peek(SimAdv7619::eIo, 0x60));
    EXPECT_EQ(0x0D, m_oChip.Peek(SimAdv7619::eInfoFrame, 0xE2));

    m_oChip.Unplug();
    EXPECT_EQ(0x00, m_oChip.Peek(SimAdv7619::eIo, 0x6F));
    EXPECT_EQ(0x00, m_oChip.Peek(SimAdv7619::eIo, 0x6A));
    EXPECT_EQ(0x50, m_oChip.Peek(SimAdv7619::eIo, 0x6B));
}

TEST_F(SimAdv7619Test, TwoReceiversSharingTheirPowerOnAddressAnswerOnlyWhenPowered)
{
    // Two receivers of one bus power up at 0x98; the first stays there, the
    // second moves to 0x9A. Held in reset (unpowered) a receiver answers
    // nowhere, so the one released alone is the one at 0x98.
    SimAdv7619 first(m_oBus, 0x88, 0x88);
    SimAdv7619 second(m_oBus, 0x88, 0x8A);
    first.SetPowered(false);
    second.SetPowered(false);
    EXPECT_EQ(-1, ReadReg(0x88, 0x1B));
    first.SetPowered(true);
    first.Poke(SimAdv7619::eIoPowerOn, 0x10, 0x11);
    second.Poke(SimAdv7619::eIoPowerOn, 0x10, 0x22);
    second.Poke(SimAdv7619::eIo, 0x10, 0x22);
    EXPECT_EQ(0x11, ReadReg(0x88, 0x10));
    WriteReg(0x88, 0x1B, 0x01); // the first moves onto its own power-on address
    first.Poke(SimAdv7619::eIo, 0x10, 0x11);
    EXPECT_EQ(0x11, ReadReg(0x88, 0x10));
    // The second released: it answers at 0x88 until it moves, then the first again.
    second.SetPowered(true);
    EXPECT_EQ(0x22, ReadReg(0x88, 0x10));
    WriteReg(0x88, 0x1B, 0x01);
    EXPECT_TRUE(second.IsPowerOnMoved());
    EXPECT_EQ(0x22, ReadReg(0x8A, 0x10));
    EXPECT_EQ(0x11, ReadReg(0x88, 0x10));
    // The second in reset again: the first keeps its address.
    second.SetPowered(false);
    EXPECT_EQ(-1, ReadReg(0x8A, 0x10));
    EXPECT_EQ(0x11, ReadReg(0x88, 0x10));
}

} // namespace
