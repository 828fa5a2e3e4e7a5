// Chip DVO ports: output format, sync polarities, power states and pads,
// clock-delay settings by pixel clock, CRC and bandwidth-failure status.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "OsServices.h"
#include "SimHwAccess.h"
#include "SimKv5Services.h"
#include "XContext.h"
#include "XDevDvoKv5.h"
#include "XServices.h"

namespace XDevDvoKv5Tests
{
// Ports 0 and 1 use the first clock register, ports 2 and 3 the second. Two ports share each one,
// half and half, so programming a port must keep the other half.
constexpr uint32_t sc_uiClkCtl1 = 0x204C;
constexpr uint32_t sc_uiClkCtl2 = 0x2050;
constexpr uint32_t sc_uiPinCtl1 = 0x20AC;
constexpr uint32_t sc_uiPinCtl2 = 0x20B0;
// One register for all four ports: each port has a bit in three groups, starting at bits 0, 4 and
// 28.
constexpr uint32_t sc_uiBwFail = 0x22F8;

// One control register per port, four bytes apart: port 3 is at 0x20A8, directly below the first
// pad register.
uint32_t Ctl(unsigned int n)
{
    return 0x209C + 4 * n;
}
// CRC value and CRC mask alternate, so each of them has a stride of 8.
uint32_t Crc(unsigned int n)
{
    return 0x20B8 + 8 * n;
}
uint32_t CrcMaskN(unsigned int n)
{
    return 0x20BC + 8 * n;
}
// The output format is a five-bit field in bits 13 to 17.
uint32_t Format(uint32_t ctl)
{
    return (ctl >> 13) & 0x1F;
}
// For port 1 these are bits 1, 5 and 29, or 0x20000022.
uint32_t BwFailBits(unsigned int n)
{
    return (1u << n) | (1u << (4 + n)) | (1u << (28 + n));
}

LVideoOut_PowerState Power(uint32_t value)
{
    return static_cast<LVideoOut_PowerState>(value);
}

constexpr uint32_t sc_uiHPos = LVideo_VidParamFlag_HSYNC_POSITIVE;
constexpr uint32_t sc_uiVPos = LVideo_VidParamFlag_VSYNC_POSITIVE;
constexpr uint32_t sc_uiYuv = LVideo_VidParamFlag_YUV;

// Packs the chroma and depth selectors into the flag word. The values are the raw field contents,
// so the tests can also pass combinations that the port refuses.
uint32_t Colour(uint32_t chroma, uint32_t depth)
{
    return (chroma << LVideo_VidParamFlag_CHROMA_SHIFT) | (depth << LVideo_VidParamFlag_COLOR_DEPTH_SHIFT);
}

// 1920 x 1080 at 60 Hz, 148.5 MHz.
tagLVideo_VidParam Timing1080p60(uint32_t flags = sc_uiHPos | sc_uiVPos, uint32_t pixelClockKHz = 148500)
{
    tagLVideo_VidParam timing = {1920, 1080, 60, 67, pixelClockKHz, 88, 44, 148, 4, 5, 36, flags, {0, 0}};
    return timing;
}

struct DvoKv5Fixture : testing::Test
{
    SimKv5Services m_oChip;
    XServices m_oServices{&m_oChip.m_oServices, nullptr, nullptr, nullptr};

    SimRegFile& Regs() { return m_oChip.m_oRegs; }
    std::vector<SSimRegAccess> Writes() { return Regs().GetWriteLog(); }

    // Expects the write log to hit these offsets in this order.
    void ExpectWriteOrder(const std::vector<uint32_t>& offsets)
    {
        const auto writes = Writes();
        // The count is compared first, so one write too many fails as well. A failed ASSERT
        // returns only from this helper, not from the test that called it.
        ASSERT_EQ(offsets.size(), writes.size());
        for (size_t i = 0; i < offsets.size(); ++i)
            EXPECT_EQ(offsets[i], writes[i].m_uiOffset) << i;
    }
};

TEST_F(DvoKv5Fixture, RgbFullHdProgramsFormatPolaritiesAndPads)
{
    XDevDvoKv5 dvo(m_oServices, 1);
    ASSERT_TRUE(dvo.IsValid());
    // Other ports' pad bits and unrelated bandwidth bits stay as they are.
    Regs().Poke(sc_uiPinCtl1, 0x000000F0u); // all four ports powered down
    // Preset so that both directions are tested: bit 5 must be cleared, while bits 0, 2, 3 and 12
    // to 15 belong to other ports and must survive.
    Regs().Poke(sc_uiPinCtl2, 0x0000F00Fu | (1u << 5));
    Regs().Poke(sc_uiBwFail, 0xFFFFFFFFu);

    ASSERT_EQ(LStatus_OK, dvo.Enable(Timing1080p60(), LVideoOut_PowerState_ON));
    // The clock settings come before the port's control register, the pads follow, and the
    // bandwidth status is cleared last.
    ExpectWriteOrder({sc_uiClkCtl1, Ctl(1), sc_uiPinCtl1, sc_uiPinCtl2, sc_uiBwFail});

    const uint32_t ctl = Regs().Peek(Ctl(1));
    EXPECT_EQ(9u, Format(ctl));
    EXPECT_EQ(0u, ctl & 0x7u);                                   // engine 0
    EXPECT_EQ(0u, ctl & ((1u << 20) | (1u << 22)));              // both syncs positive
    EXPECT_EQ(0u, ctl & ((1u << 18) | (1u << 19) | (1u << 21))); // data and syncs on
    // Only bit 5 goes from 1 to 0, so 0xF0 becomes 0xD0.
    EXPECT_EQ(0x000000D0u, Regs().Peek(sc_uiPinCtl1));           // dvo1pwdown clear
    const uint32_t port1Oe = (1u << 1) | (0xFu << 16);           // blockoe, clk/de/hsync/vsync oe
    // 0xF00F plus bit 1 and bits 16 to 19 gives 0xFF00F.
    EXPECT_EQ(0x0000F00Fu | port1Oe, Regs().Peek(sc_uiPinCtl2)); // dvo1te cleared
    // Writing back the old value without bits 1, 5 and 29 leaves 0xDFFFFFDD.
    EXPECT_EQ(~BwFailBits(1), Regs().Peek(sc_uiBwFail));

    LVideoOut_PowerState state = Power(0);
    EXPECT_EQ(LStatus_OK, dvo.GetPowerState(state));
    EXPECT_EQ(LVideoOut_PowerState_ON, state);

    // Negative syncs set both polarity bits.
    ASSERT_EQ(LStatus_OK, dvo.Enable(Timing1080p60(0), LVideoOut_PowerState_ON));
    EXPECT_EQ((1u << 20) | (1u << 22), Regs().Peek(Ctl(1)) & ((1u << 20) | (1u << 22)));
}

TEST_F(DvoKv5Fixture, OutputFormatTable)
{
    struct SCase
    {
        uint32_t m_uiFlags;
        int m_iFormat; // -1: refused
    };
    // Without the YUV flag the chroma selector is ignored and only depths 0 and 1 pass. With it,
    // chroma 0 behaves the same, chroma 2 has formats of its own for depths 0 to 2, and chroma 1
    // and 3 are refused.
    const SCase cases[] = {
        {Colour(0, 0), 9},
        {Colour(2, 0), 9},
        {Colour(0, 1), 10},
        {Colour(1, 1), 10},
        {Colour(0, 2), -1},
        {Colour(0, 3), -1},
        {sc_uiYuv | Colour(0, 0), 9},
        {sc_uiYuv | Colour(0, 1), 10},
        {sc_uiYuv | Colour(0, 2), -1},
        {sc_uiYuv | Colour(2, 0), 5},
        {sc_uiYuv | Colour(2, 1), 16},
        {sc_uiYuv | Colour(2, 2), 17},
        {sc_uiYuv | Colour(2, 3), -1},
        {sc_uiYuv | Colour(1, 0), -1},
        {sc_uiYuv | Colour(1, 1), -1},
        {sc_uiYuv | Colour(3, 0), -1},
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.m_uiFlags);
        // A new object for each case, so no kept timing can make Enable skip the programming.
        XDevDvoKv5 dvo(m_oServices, 2);
        // Clears the format left by the previous case, which could otherwise pass for the expected
        // one.
        Regs().Poke(Ctl(2), 0);
        Regs().ClearAccessLog();
        testing::internal::CaptureStdout();
        const LStatus status = dvo.Enable(Timing1080p60(c.m_uiFlags), LVideoOut_PowerState_ON);
        const std::string out = testing::internal::GetCapturedStdout();
        if (c.m_iFormat < 0)
        {
            // An unsupported format gives FAIL, not the INVALID_PARAM of a refused clock or power
            // state. It is found before the first write.
            EXPECT_EQ(LStatus_FAIL, status);
            EXPECT_NE(std::string::npos, out.find("XDevDvoKv5.cpp(")) << out;
            EXPECT_NE(std::string::npos, out.find("Assertion failed")) << out;
            EXPECT_TRUE(Writes().empty());
            // Starts as ON, so that the 0 below shows the port was never taken as enabled.
            LVideoOut_PowerState state = Power(1);
            dvo.GetPowerState(state);
            EXPECT_EQ(0u, static_cast<uint32_t>(state));
        }
        else
        {
            EXPECT_EQ(LStatus_OK, status);
            EXPECT_EQ(static_cast<uint32_t>(c.m_iFormat), Format(Regs().Peek(Ctl(2))));
            EXPECT_TRUE(out.empty()) << out;
        }
    }
}

TEST_F(DvoKv5Fixture, PowerStatesDriveDataSyncsAndPads)
{
    struct SCase
    {
        uint32_t m_uiState;
        bool m_bDataOff;
        bool m_bSyncsOff;
    };
    // States 2, 4 and 8 turn off the data but keep the syncs running. Only 16 stops both.
    const SCase cases[] = {{1, false, false}, {2, true, false}, {4, true, false}, {8, true, false}, {16, true, true}};
    const unsigned int n = 3;
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.m_uiState);
        XDevDvoKv5 dvo(m_oServices, n);
        // Both pad registers start at 0, so each bit found set below was set by this Enable.
        Regs().Poke(sc_uiPinCtl1, 0);
        Regs().Poke(sc_uiPinCtl2, 0);
        ASSERT_EQ(LStatus_OK, dvo.Enable(Timing1080p60(), Power(c.m_uiState)));
        const uint32_t ctl = Regs().Peek(Ctl(n));
        EXPECT_EQ(c.m_bDataOff, (ctl & (1u << 18)) != 0);
        EXPECT_EQ(c.m_bSyncsOff, (ctl & (1u << 19)) != 0);
        EXPECT_EQ(c.m_bSyncsOff, (ctl & (1u << 21)) != 0);

        const uint32_t pin1 = Regs().Peek(sc_uiPinCtl1);
        const uint32_t pin2 = Regs().Peek(sc_uiPinCtl2);
        // The pad bits move with the port: for port 3 power-down and te are bit 7 of their
        // registers, blockoe is bit 3, and the four output enables are bits 24 to 27.
        EXPECT_EQ(c.m_bDataOff, (pin1 & (1u << (4 + n))) != 0);        // pwdown
        EXPECT_EQ(c.m_bDataOff, (pin2 & (1u << (4 + n))) != 0);        // te
        EXPECT_EQ(!c.m_bDataOff, (pin2 & (1u << n)) != 0);             // blockoe
        EXPECT_EQ(!c.m_bDataOff, (pin2 & (1u << (12 + 4 * n))) != 0);  // clkoe
        EXPECT_EQ(!c.m_bDataOff, (pin2 & (1u << (13 + 4 * n))) != 0);  // deoe
        // The sync pads follow the syncs, not the data: in states 2, 4 and 8 they stay driven
        // while the clock and data enable pads are off.
        EXPECT_EQ(!c.m_bSyncsOff, (pin2 & (1u << (14 + 4 * n))) != 0); // hsyncoe
        EXPECT_EQ(!c.m_bSyncsOff, (pin2 & (1u << (15 + 4 * n))) != 0); // vsyncoe
        // Programming one port must not power down another.
        EXPECT_EQ(0u, pin1 & ~(1u << (4 + n)));
    }
}

TEST_F(DvoKv5Fixture, EnableTwiceWritesOnceAndPowerChangesReprogram)
{
    XDevDvoKv5 dvo(m_oServices, 0);
    ASSERT_EQ(LStatus_OK, dvo.Enable(Timing1080p60(), LVideoOut_PowerState_ON));
    Regs().ClearAccessLog();
    EXPECT_EQ(LStatus_OK, dvo.Enable(Timing1080p60(), LVideoOut_PowerState_ON));
    // The same timing and state are recognised from the kept copy, without even a register read.
    EXPECT_TRUE(Regs().GetAccessLog().empty());

    // Blanked: data off, syncs running, port powered down.
    EXPECT_EQ(LStatus_OK, dvo.SetPowerState(LVideoOut_PowerState_STANDBY));
    EXPECT_FALSE(Writes().empty());
    EXPECT_NE(0u, Regs().Peek(Ctl(0)) & (1u << 18));
    EXPECT_EQ(0u, Regs().Peek(Ctl(0)) & ((1u << 19) | (1u << 21)));
    EXPECT_NE(0u, Regs().Peek(sc_uiPinCtl1) & (1u << 4));
    LVideoOut_PowerState state = Power(0);
    dvo.GetPowerState(state);
    EXPECT_EQ(LVideoOut_PowerState_STANDBY, state);

    // Disable turns data and syncs off and leaves the port disabled.
    EXPECT_EQ(LStatus_OK, dvo.Disable());
    EXPECT_NE(0u, Regs().Peek(Ctl(0)) & ((1u << 18) | (1u << 19) | (1u << 21)));
    // All four output enables of port 0, bits 12 to 15, are off.
    EXPECT_EQ(0u, Regs().Peek(sc_uiPinCtl2) & (0xFu << 12));
    dvo.GetPowerState(state);
    EXPECT_EQ(0u, static_cast<uint32_t>(state));
    EXPECT_EQ(LStatus_FAIL, dvo.SetPowerState(LVideoOut_PowerState_ON));
}

TEST_F(DvoKv5Fixture, ValidateRefusesClockAndPowerState)
{
    XDevDvoKv5 dvo(m_oServices, 0);
    // The limit is exclusive: 499999 kHz passes and 500000 does not.
    EXPECT_EQ(LStatus_OK, dvo.Validate(Timing1080p60(0, 499999), LVideoOut_PowerState_ON));
    EXPECT_EQ(LStatus_INVALID_PARAM, dvo.Validate(Timing1080p60(0, 500000), LVideoOut_PowerState_ON));
    // Unlike the FPGA output, this port refuses 0 as a requested state, although GetPowerState
    // reports 0 for a port that is not enabled.
    for (uint32_t state : {0u, 3u, 32u})
        EXPECT_EQ(LStatus_INVALID_PARAM, dvo.Validate(Timing1080p60(), Power(state))) << state;
    EXPECT_FALSE(dvo.ValidatePowerState(Power(0)));
    EXPECT_TRUE(dvo.ValidateVidParam(Timing1080p60()));

    // A refused enable touches nothing and keeps the kept state.
    ASSERT_EQ(LStatus_OK, dvo.Enable(Timing1080p60(), LVideoOut_PowerState_ON));
    Regs().ClearAccessLog();
    EXPECT_EQ(LStatus_INVALID_PARAM, dvo.Enable(Timing1080p60(0, 600000), LVideoOut_PowerState_ON));
    // SetPowerState applies the same check as Enable, and the port stays enabled as before.
    EXPECT_EQ(LStatus_INVALID_PARAM, dvo.SetPowerState(Power(0)));
    EXPECT_TRUE(Regs().GetAccessLog().empty());
    LVideoOut_PowerState state = Power(0);
    dvo.GetPowerState(state);
    EXPECT_EQ(LVideoOut_PowerState_ON, state);
}

TEST_F(DvoKv5Fixture, ClockDelaySettingsChosenByPixelClock)
{
    XInitRegisterArray base;
    base.AddRegister(0x3000, 0xA5); // a board register, written once
    // The mask covers the whole register although it is shared. The port must limit the entry to
    // its own upper half.
    base.AddRegister(sc_uiClkCtl2, 0x11112222u, 0xFFFFFFFFu);
    // Value 0x20 under mask 0x60 sets bit 5 and clears bit 6. Bit 6 is set beforehand by the Poke
    // below, so both effects can be seen.
    base.AddRegister(Ctl(3), 0x00000020u, 0x00000060u); // a DEM_DVO3CTL bit outside the driver's fields
    XInitRegisterArray high;
    high.AddRegister(sc_uiClkCtl2, 0x3333C0DEu, 0xFFFF0000u);
    // The threshold lies between the two clocks used below: 148500 kHz takes the base list alone
    // and 297000 kHz also the high-clock list.
    XDevDvoKv5 dvo(m_oServices, 3, base, high, 150000);
    Regs().Poke(sc_uiClkCtl2, 0x0000BEEFu); // port 2's half
    Regs().Poke(Ctl(3), 0x00000040u);

    ASSERT_EQ(LStatus_OK, dvo.Enable(Timing1080p60(sc_uiHPos | sc_uiVPos, 148500), LVideoOut_PowerState_ON));
    EXPECT_EQ(0xA5u, Regs().Peek(0x3000));
    // Base list: port 3's half from the entry, port 2's half kept.
    EXPECT_EQ(0x1111BEEFu, Regs().Peek(sc_uiClkCtl2));
    EXPECT_EQ(0x20u, Regs().Peek(Ctl(3)) & 0x60u);
    // The list entry and the port's own fields share this register, and neither may overwrite the
    // other.
    EXPECT_EQ(9u, Format(Regs().Peek(Ctl(3))));

    // Above the threshold the high-clock list gives port 3's half; the base
    // list is not written again.
    Regs().ClearAccessLog();
    ASSERT_EQ(LStatus_OK, dvo.Enable(Timing1080p60(sc_uiHPos | sc_uiVPos, 297000), LVideoOut_PowerState_ON));
    EXPECT_EQ(0x3333BEEFu, Regs().Peek(sc_uiClkCtl2));
    // The base list belongs to the first programming of an object, so the board register must not
    // show up a second time.
    for (const SSimRegAccess& write : Writes())
        EXPECT_NE(0x3000u, write.m_uiOffset);
    EXPECT_EQ(0x20u, Regs().Peek(Ctl(3)) & 0x60u); // no DEM_DVO3CTL entry in the high list

    // Port 2's first programming writes its base list, whose DEM_DVOCLKCTL2
    // entry only sets port 2's half: port 3 keeps its high-clock settings.
    XInitRegisterArray base2;
    base2.AddRegister(sc_uiClkCtl2, 0x11112222u, 0xFFFFFFFFu);
    XDevDvoKv5 dvo2(m_oServices, 2, base2, XInitRegisterArray(), 150000);
    ASSERT_EQ(LStatus_OK, dvo2.Enable(Timing1080p60(0, 74250), LVideoOut_PowerState_ON));
    // 0x3333 is left from port 3 above and 0x2222 comes from the new entry.
    EXPECT_EQ(0x33332222u, Regs().Peek(sc_uiClkCtl2));

    // Port 0 uses the low half of DEM_DVOCLKCTL1.
    XInitRegisterArray base0;
    base0.AddRegister(sc_uiClkCtl1, 0x11112222u);
    XDevDvoKv5 dvo0(m_oServices, 0, base0, XInitRegisterArray(), 100000);
    // The upper half is preset and belongs to the other port on this register. It must come
    // through unchanged.
    Regs().Poke(sc_uiClkCtl1, 0xABCD0000u);
    ASSERT_EQ(LStatus_OK, dvo0.Enable(Timing1080p60(0, 74250), LVideoOut_PowerState_ON));
    EXPECT_EQ(0xABCD2222u, Regs().Peek(sc_uiClkCtl1));
}

TEST_F(DvoKv5Fixture, CrcFailsOnceAfterBandwidthFailure)
{
    XDevDvoKv5 dvo(m_oServices, 2);
    Regs().Poke(Crc(2), 0x12345678u);
    // Port 2's primary failed; other ports' bits and port 2's overlay bit set.
    const uint32_t status = (1u << 2) | (1u << 6) | (1u << 1) | (1u << 29);
    Regs().Poke(sc_uiBwFail, status);
    uint32_t crc = 0;
    EXPECT_EQ(LStatus_FAIL, dvo.GetCRC(crc));
    EXPECT_EQ(status & ~(1u << 2), Regs().Peek(sc_uiBwFail));
    // A failed call leaves the caller's value alone.
    EXPECT_EQ(0u, crc);

    // Bit 6 is still set and does not prevent the CRC: only the bit of the port's primary does.
    EXPECT_EQ(LStatus_OK, dvo.GetCRC(crc));
    EXPECT_EQ(0x12345678u, crc);
    EXPECT_EQ(status & ~(1u << 2), Regs().Peek(sc_uiBwFail));

    // The fault hits one access only, so the next call gets past the status register and fails at
    // the CRC register instead.
    Regs().InjectFault(sc_uiBwFail, LStatus_INVALID_PARAM, 1);
    EXPECT_EQ(LStatus_FAIL, dvo.GetCRC(crc));
    Regs().InjectFault(Crc(2), LStatus_INVALID_PARAM, 1);
    EXPECT_EQ(LStatus_FAIL, dvo.GetCRC(crc));
}

TEST_F(DvoKv5Fixture, ResetIdlesThePortAndForgetsTheState)
{
    XInitRegisterArray base;
    base.AddRegister(0x3000, 0xA5);
    XDevDvoKv5 dvo(m_oServices, 1, base, XInitRegisterArray(), 100000);
    ASSERT_EQ(LStatus_OK, dvo.Enable(Timing1080p60(), LVideoOut_PowerState_ON));
    Regs().Poke(sc_uiBwFail, 0xFFFFFFFFu);
    Regs().ClearAccessLog();

    // Flag 0 clears only the object's state.
    EXPECT_EQ(LStatus_OK, dvo.Reset(0));
    // Neither a read nor a write, so the port keeps running although the object now reports it as
    // disabled.
    EXPECT_TRUE(Regs().GetAccessLog().empty());
    EXPECT_EQ(LStatus_FAIL, dvo.SetPowerState(LVideoOut_PowerState_ON));

    EXPECT_EQ(LStatus_OK, dvo.Reset(1));
    // The port is idled first, then the CRC mask is set to all ones, and the bandwidth bits of
    // this port are cleared last.
    ExpectWriteOrder({Ctl(1), CrcMaskN(1), sc_uiBwFail});
    EXPECT_EQ(0u, Regs().Peek(Ctl(1)));
    EXPECT_EQ(0xFFFFFFFFu, Regs().Peek(CrcMaskN(1)));
    EXPECT_EQ(~BwFailBits(1), Regs().Peek(sc_uiBwFail));

    // The same timing programs again, base list first.
    Regs().ClearAccessLog();
    ASSERT_EQ(LStatus_OK, dvo.Enable(Timing1080p60(), LVideoOut_PowerState_ON));
    // Without the reset this Enable would match the kept timing and write nothing. The reset also
    // makes the base list due again.
    ExpectWriteOrder({0x3000, sc_uiClkCtl1, Ctl(1), sc_uiPinCtl1, sc_uiPinCtl2, sc_uiBwFail});

    Regs().InjectFault(CrcMaskN(1), LStatus_INVALID_PARAM, 1);
    EXPECT_EQ(LStatus_FAIL, dvo.Reset(1));
    // The mask fault was used up by the reset before, so this one reaches the bandwidth register,
    // and each of the two steps is shown to report its failure.
    Regs().InjectFault(sc_uiBwFail, LStatus_INVALID_PARAM, 1);
    EXPECT_EQ(LStatus_FAIL, dvo.Reset(1));
}

TEST_F(DvoKv5Fixture, BandwidthStatusFailureKeepsThePreviousState)
{
    XDevDvoKv5 dvo(m_oServices, 0);
    ASSERT_EQ(LStatus_OK, dvo.Enable(Timing1080p60(), LVideoOut_PowerState_ON));
    // The bandwidth status is the last step of the programming, so the request fails after the
    // port registers have been written.
    Regs().InjectFault(sc_uiBwFail, LStatus_INVALID_PARAM, 1);
    EXPECT_EQ(LStatus_FAIL, dvo.SetPowerState(LVideoOut_PowerState_OFF));
    LVideoOut_PowerState state = Power(0);
    dvo.GetPowerState(state);
    // The new state is kept only once all steps have succeeded, which lets the caller simply
    // repeat the request.
    EXPECT_EQ(LVideoOut_PowerState_ON, state);
    // Not kept, so the same request programs again.
    Regs().ClearAccessLog();
    EXPECT_EQ(LStatus_OK, dvo.SetPowerState(LVideoOut_PowerState_OFF));
    EXPECT_FALSE(Writes().empty());
}

TEST_F(DvoKv5Fixture, PortIndexAboveThreeIsInvalid)
{
    XDevDvoKv5 dvo(m_oServices, 4);
    EXPECT_FALSE(dvo.IsValid());
    // The type does not depend on a valid index.
    EXPECT_EQ(XDev::eTypeDvo, dvo.GetType());
}

// Register access that notes every access made through it.
class CountingRegs : public XRegAccess
{
public:
    // Keeps only a reference, so the register file must outlive this object.
    explicit CountingRegs(SimRegFile& regs) : XRegAccess(regs.m_uiRevision), m_roRegs(regs) {}
    LStatus Read(unsigned int offset, unsigned int& value) const override { return Note(m_roRegs.Read(offset, value)); }
    LStatus Read(unsigned int offset, unsigned char& value) const override
    {
        return Note(m_roRegs.Read(offset, value));
    }
    LStatus Read(unsigned int offset, unsigned char* buffer, unsigned int length) const override
    {
        return Note(m_roRegs.Read(offset, buffer, length));
    }
    LStatus Write(unsigned int offset, unsigned int value) override { return Note(m_roRegs.Write(offset, value)); }
    LStatus Write(unsigned int offset, unsigned char value) override { return Note(m_roRegs.Write(offset, value)); }
    LStatus Write(unsigned int offset, unsigned char const* buffer, unsigned int length) override
    {
        return Note(m_roRegs.Write(offset, buffer, length));
    }
    // Mutable because the const reads count too, and atomic because the worker thread counts while
    // the test thread looks at the value.
    mutable std::atomic<int> m_iAccesses{0};

private:
    // The argument is evaluated first, so the access has already been carried out when it is
    // counted, whether or not it succeeded.
    LStatus Note(LStatus status) const
    {
        ++m_iAccesses;
        return status;
    }
    SimRegFile& m_roRegs;
};

TEST(DvoKv5SharedRegisters, ProgrammingWaitsForTheContextSharedRegisterLock)
{
    OsServices os(nullptr);
    SimRegFile regs(1);
    CountingRegs counting(regs);
    XContext context(&os, new SimHwAccess(&counting));
    ASSERT_TRUE(context.IsValid());
    // Must hold before the lock is taken below, and shows that the context provides one.
    ASSERT_NE(nullptr, context.GetFpgaSharedRegLock());
    XServices services(context.m_poServicesCore, nullptr, nullptr, nullptr);
    XDevDvoKv5 dvo(services, 2);

    // Taken after construction, so accesses made while setting up the objects do not count.
    const int before = counting.m_iAccesses;
    std::atomic<bool> done(false);
    // Taken before the thread starts, so the worker cannot slip past it.
    os.SpinLock_Lock(context.GetFpgaSharedRegLock());
    std::thread worker(
        [&]
        {
            EXPECT_EQ(LStatus_OK, dvo.Enable(Timing1080p60(), LVideoOut_PowerState_ON));
            done = true;
        });
    // Gives the worker time to run into the lock. An Enable that ignored the lock would normally
    // be done by then, while one that waits passes however slow the machine is.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // EXPECT and not ASSERT: an early return would destroy a thread that is still joinable, which
    // ends the program.
    EXPECT_FALSE(done);
    // Not even a read may happen before the lock is held, since a value read too early could be
    // out of date when it is written back.
    EXPECT_EQ(before, counting.m_iAccesses.load());
    // Has to come before the join, which would otherwise wait forever for a worker that is itself
    // waiting for the lock.
    os.SpinLock_Unlock(context.GetFpgaSharedRegLock());
    worker.join();
    EXPECT_TRUE(done);
    // Read after the join, so the worker's writes are complete. Format 9 shows that the delayed
    // Enable really programmed port 2.
    EXPECT_EQ(9u, Format(regs.Peek(Ctl(2))));
}

} // namespace XDevDvoKv5Tests
