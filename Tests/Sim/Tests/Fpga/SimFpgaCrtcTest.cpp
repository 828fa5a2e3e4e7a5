// The FPGA CRTC block model: register places of the three layouts, 1- and
// 2-byte timing values, control and enable writes, soft reset pulses.
#include <gtest/gtest.h>

#include <vector>

#include "SimFpgaCrtc.h"
#include "SimI2cBus.h"
#include "SimRegBusFixture.h"

namespace SimFpgaCrtcTests
{

// Checks a timing-generator register model through bus writes and through its own setters and
// getters. The fixture attaches the register device to the bus, and a test places the model at a
// base address with one of three layouts. Bus writes reach the device, and the model logs them as
// timing, control or enable writes while the registers keep the latest values. Clearing the log
// leaves those values alone.
constexpr uint8_t sc_ucAddress = 0x64;

class SimFpgaCrtcTest : public SimRegBusFixture
{
protected:
    SimFpgaCrtcTest() : SimRegBusFixture(sc_ucAddress) { m_oBus.Attach(sc_ucAddress, m_oDevice); }

    SimI2cRegDevice m_oDevice{2};
};

typedef SimFpgaCrtc SC;
typedef SimFpgaCrtc::STimingWrite SWrite;

TEST_F(SimFpgaCrtcTest, RegistersOfEachLayout)
{
    // The layouts differ in where the block starts: control sits 24, 5 or 6 above the base. From
    // there the spacing is the same, with enable at +1, horizontal front porch at +2 and vertical
    // total at +20, so for eLayout5 0x4005 + 20 gives 0x4019.
    const struct
    {
        SC::ELayout m_eLayout;
        uint32_t m_uiControl;
        uint32_t m_uiHFrontPorch;
        uint32_t m_uiVTotal;
    } cases[] = {
        {SC::eLayout24, 0x4018, 0x401A, 0x402C},
        {SC::eLayout5, 0x4005, 0x4007, 0x4019},
        {SC::eLayout6, 0x4006, 0x4008, 0x401A},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.m_eLayout);
        SimFpgaCrtc crtc(m_oDevice, 0x4000, c.m_eLayout);
        EXPECT_EQ(c.m_uiControl, crtc.GetControlReg());
        EXPECT_EQ(c.m_uiControl + 1, crtc.GetEnableReg());
        EXPECT_EQ(c.m_uiHFrontPorch, crtc.GetTimingReg(SC::eHFrontPorch));
        EXPECT_EQ(c.m_uiHFrontPorch + 6, crtc.GetTimingReg(SC::eHActive));
        EXPECT_EQ(c.m_uiHFrontPorch + 8, crtc.GetTimingReg(SC::eHTotal));
        EXPECT_EQ(c.m_uiVTotal, crtc.GetTimingReg(SC::eVTotal));
    }
}

TEST_F(SimFpgaCrtcTest, RecordsTimingValuesAndRegisterWrites)
{
    SimFpgaCrtc crtc(m_oDevice, 0x4080, SC::eLayout5);
    // A value set through the model is not a bus write, so the control log below holds 0x79 but
    // not 0x41.
    crtc.SetControl(0x41);
    EXPECT_EQ(0x41, crtc.GetControl());

    Write(0x4085, {0x79});
    Write(0x4087, {0x58, 0x00});       // horizontal front porch 88
    Write(0x4089, {0x2C});             // one byte only
    // Timing values go low byte first: 0x98 + 0x08 * 256 = 2200.
    Write(0x408F, {0x98, 0x08});       // horizontal total 2200
    Write(0x408D, {0x80, 0x07});       // horizontal active 1920
    // The register address advances within one transfer, so the third byte falls on the low byte
    // of vertical total at 0x4099 and is logged as a separate one-byte value.
    Write(0x4097, {0x1C, 0x02, 0x00}); // vertical active 540, then one byte of vertical total

    // The log keeps bus order, not register order: horizontal total comes before horizontal active
    // because it was written first. The last field is the number of bytes received.
    EXPECT_EQ((std::vector<SWrite>{{SC::eHFrontPorch, 88, 2},
                                   {SC::eHSync, 0x2C, 1},
                                   {SC::eHTotal, 2200, 2},
                                   {SC::eHActive, 1920, 2},
                                   {SC::eVActive, 540, 2},
                                   {SC::eVTotal, 0, 1}}),
              crtc.GetTimingWrites());
    EXPECT_EQ(2200, crtc.GetTiming(SC::eHTotal));
    EXPECT_EQ(540, crtc.GetTiming(SC::eVActive));
    EXPECT_EQ(std::vector<uint8_t>{0x79}, crtc.GetControlWrites());
    EXPECT_EQ(0x79, crtc.GetControl());

    crtc.ClearLog();
    EXPECT_TRUE(crtc.GetTimingWrites().empty());
    EXPECT_TRUE(crtc.GetControlWrites().empty());
    EXPECT_EQ(2200, crtc.GetTiming(SC::eHTotal));
}

TEST_F(SimFpgaCrtcTest, SoftResetPulseAndEnableBit)
{
    SimFpgaCrtc crtc(m_oDevice, 0x4000, SC::eLayout24);
    crtc.SetEnable(0x8E);
    EXPECT_TRUE(crtc.IsEnabled());

    Write(0x4019, {0x81});
    EXPECT_EQ(0, crtc.GetSoftResetPulses());
    // Going from 0x81 to 0x80 changes bit 0 alone. The pulse is counted when that bit falls, not
    // when it is set.
    Write(0x4019, {0x80});
    EXPECT_EQ(1, crtc.GetSoftResetPulses());
    Write(0x4019, {0x00}); // no pulse without a set bit before it
    EXPECT_EQ(1, crtc.GetSoftResetPulses());
    EXPECT_FALSE(crtc.IsEnabled());
    EXPECT_EQ((std::vector<uint8_t>{0x81, 0x80, 0x00}), crtc.GetEnableWrites());
}

TEST_F(SimFpgaCrtcTest, DeviceOutlivesTheModel)
{
    {
        SimFpgaCrtc crtc(m_oDevice, 0x4000, SC::eLayout24);
    }
    // The write runs over the former control, enable and front porch registers up to 0x401B.
    // Nothing of the destroyed model may still be called from the device.
    Write(0x4018, {0x01, 0x02, 0x03, 0x04});
    EXPECT_EQ(0x04, m_oDevice.Peek(0x401B));
}


} // namespace SimFpgaCrtcTests
