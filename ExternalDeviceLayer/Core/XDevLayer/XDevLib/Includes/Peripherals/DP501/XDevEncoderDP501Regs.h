// Register types of the DP501 DisplayPort transmitter: one byte each, named
// after the chip's registers (RegDP_*) and the sink capability registers the
// chip mirrors from the sink's DPCD (RegDPCD_*). The page a register lives on
// is part of its name (P0, P1, P2; no page in the name: page 0). The driver
// reads and writes them whole; the bits it uses are named as masks.
#pragma once

#include <cstdint>

#include "XI2cDev.h"

#define VLN_DP501_REG(NAME, ADDRESS)                                                                                   \
    struct S##NAME                                                                                                     \
    {                                                                                                                  \
        uint8_t m_ucBits;                                                                                              \
    };                                                                                                                 \
    typedef XRegs<ADDRESS, S##NAME> NAME

// Page 0.
VLN_DP501_REG(RegDP_P0_TOPCFG0, 0x00);
VLN_DP501_REG(RegDP_P0_TOPCFG4, 0x0A);
VLN_DP501_REG(RegDP_P0_CADETB_CTL, 0x0C);
VLN_DP501_REG(RegDP_P0_MISC, 0x20);
VLN_DP501_REG(RegDP_P0_VCAPCTRL0, 0x24);
VLN_DP501_REG(RegDP_P0_VCAPCTRL3, 0x27);
VLN_DP501_REG(RegDP_P0_NVID_LL, 0x2C);
VLN_DP501_REG(RegDP_P0_NVID_LH, 0x2D);
VLN_DP501_REG(RegDP_P0_NVID_HL, 0x2E);
VLN_DP501_REG(RegDP_P0_LINK_CTRL0, 0x2F);
VLN_DP501_REG(RegDP_P0_LINK_CTRL1, 0x30);
VLN_DP501_REG(RegDP_P0_SD_CTRL0, 0x3A);
VLN_DP501_REG(RegDP_P0_SD_CTRL1, 0x3B);
VLN_DP501_REG(RegDPCD_REG_MAX_LINK_RATE, 0x51);
VLN_DP501_REG(RegDPCD_REG_MAX_LANE_COUNT, 0x52);
VLN_DP501_REG(RegDPCD_REG_DOWNSTREAMPORT_PRESENT, 0x55);
VLN_DP501_REG(RegDP_P0_DOWNSPREAD_CTL, 0x5C);
VLN_DP501_REG(RegDP_P0_LINK_BW, 0x5D);
VLN_DP501_REG(RegDP_P0_LANE_CNT, 0x5E);
VLN_DP501_REG(RegDP_P0_TRAINING_CTL, 0x5F);
VLN_DP501_REG(RegDP_P0_QUALTEST_CTL, 0x60);
VLN_DP501_REG(RegDPCD_REG_LANE0_1_STATUS, 0x63);
VLN_DP501_REG(RegDPCD_REG_LANE2_3_STATUS, 0x64);
VLN_DP501_REG(RegDPCD_REG_SINK_STATUS, 0x65);
VLN_DP501_REG(RegDP_P0_AUXCTRL1, 0x71);
VLN_DP501_REG(RegDP_P0_HPDCTL0, 0x72);
VLN_DP501_REG(RegDP_P0_LINK_STATE_CTRL, 0x74);
VLN_DP501_REG(RegDP_P0_SWRST, 0x75);
VLN_DP501_REG(RegDP_P0_LINK_IRQ, 0x76);
VLN_DP501_REG(RegDP_P0_AUXIRQ_CTRL, 0x77);
VLN_DP501_REG(RegDP_P0_HPD2_IRQ_CTRL, 0x78);
VLN_DP501_REG(RegDP_P0_SW_TRAIN_CTRL, 0x79);
VLN_DP501_REG(RegDP_P0_DPCD_ADDR_1, 0x7D);
VLN_DP501_REG(RegDP_P0_DPCD_ADDR_2, 0x7E);
VLN_DP501_REG(RegDP_P0_DPCD_ADDR_3, 0x7F);
VLN_DP501_REG(RegDP_P0_DPCD_LENGTH, 0x80);
VLN_DP501_REG(RegDP_P0_DPCD_WDATA, 0x81);
VLN_DP501_REG(RegDP_P0_DPCD_RDATA, 0x82);
VLN_DP501_REG(RegDP_P0_DPCD_CTL, 0x83);
VLN_DP501_REG(RegDP_P0_DPCD_STATUS, 0x84);
VLN_DP501_REG(RegDP_REG_P0_AUX_STATUS, 0x85);
VLN_DP501_REG(RegDP_P0_I2CTOAUX_RELENGHT, 0x86);
VLN_DP501_REG(RegDP_P0_AUX_RETRY_CTRL, 0x87);
VLN_DP501_REG(RegDP_P0_AUXCMD_OPT2, 0x8B);
VLN_DP501_REG(RegDP_REG_P0_DEBUG_0, 0x8D);
VLN_DP501_REG(RegDP_REG_P0_SETUP_DEBUG, 0x8F);
VLN_DP501_REG(RegDP_P0_AUD_CTRL0, 0xA2);
VLN_DP501_REG(RegDP_P0_LANE_POL, 0xAA);
VLN_DP501_REG(RegDP_P0_LANE_MAP, 0xAC);

// Page 1.
VLN_DP501_REG(RegDP_REG_P1_RGTMDSCTL, 0x00);
VLN_DP501_REG(RegDP_REG_P1_RGHDMIPKTEN, 0x63);
VLN_DP501_REG(RegDP_REG_P1_RGIFPKTEN, 0x64);
VLN_DP501_REG(RegDP_P1_STATUS3, 0x7C);

// Page 2.
VLN_DP501_REG(RegDP_REG_P2_PHY_DRIVING_STRENTH_0, 0x00);
VLN_DP501_REG(RegDP_REG_P2_PHY_DRIVING_STRENTH_3, 0x03);
VLN_DP501_REG(RegDP_P2_SEL_PIO_LH, 0x24);
VLN_DP501_REG(RegDP_REG_P2_PHY_SETTING, 0x25);
VLN_DP501_REG(RegDP_P2_DLL_CONTROL, 0x26);

#undef VLN_DP501_REG

// Sink registers reached over the AUX channel.
enum EDpcdRegister : uint32_t
{
    RegDPCD_REG_LINK_BW_SET = 0x100,
    RegDPCD_REG_SINK_CONTROL_FIELD = 0x600,
};

// Bits of RegDP_P0_LINK_IRQ (a 1 written clears the bit).
enum EDP501LinkIrq : uint8_t
{
    eDP501IrqCapsRead = 0x01,
    eDP501IrqTrainingDone = 0x02,
    eDP501IrqLinkStatus = 0x04,
    eDP501IrqAuxError = 0x08,
    eDP501IrqUnplug = 0x10,
    eDP501IrqAuxDone = 0x20,
    eDP501IrqPlug = 0x40,
};
