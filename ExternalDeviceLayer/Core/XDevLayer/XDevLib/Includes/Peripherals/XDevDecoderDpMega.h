// The video decoder of a DisplayPort input built from two chips: the
// STDP4020 ends the DisplayPort link and sends the pixels over LVDS to a
// board FPGA, which deserialises them with clocks from a Xilinx MMCM,
// measures the timing and feeds the capture pipeline of the FPGA receiver
// (XDevDecoderDpXil, whose pipeline, pin, cache and interrupt passes it
// shares with this register map).
//
// Detection is a step machine bounded by 5000 ms: the STDP4020's view of the
// input, two LVDS clock measurements that must agree, the LVDS width on both
// chips, the MMCM, deserialiser tap and LVDS receiver reset for that clock,
// then the timing from the FPGA's monitor with the colour format from the
// STDP4020.
//
//   XDevDecoderStdp4020 chip(services, "Stdp4020", bus, 400000, 0x90, reset);
//   XDevDecoderDpMega decoder(services, fpga, brg, chip, 0x200, 0x40, bus, &vin, irqPin,
//                             XVideoIn::ReceiveSourceChange, &input);
//   decoder.AddResetDependancy(chip);            // the chip is reset first
//
// MMCM reconfiguration: the FPGA's DRP bridge (control +96, status +97, data
// +104, mask +106, command +108) writes (current AND mask) OR data into an
// MMCM register; SetMmcmClk holds the MMCM in reset while it programs the
// feedback multiplier, three output dividers, filter and lock settings.
//
// Threads: as XDevDecoderDpXil; the MMCM programming and the LVDS reset run
// inside the detection on the caller's thread, with interrupts ignored.
#pragma once

#include "XDevDecoderDpXil.h"
#include "XDevDecoderStdp4020.h"
#include "XMmcmDrpBridge.h"

// The input's hot-plug line, as on the FPGA receiver.
class XIoHpdOutDpMega : public XIoHpdOutDpXil
{
public:
    using XIoHpdOutDpXil::XIoHpdOutDpXil;
};

class XDevDecoderDpMega : public XDevDecoderDpXil
{
public:
    static constexpr unsigned int sc_uiRegHFrontPorch = 16;
    static constexpr unsigned int sc_uiRegVFrontPorch = 26;
    static constexpr unsigned int sc_uiRegControl1 = 65;
    static constexpr unsigned int sc_uiRegLvdsTap = 66;
    static constexpr unsigned int sc_uiRegLvdsLock = 72;
    static constexpr unsigned int sc_uiRegMmcmControl = 96;
    static constexpr unsigned int sc_uiRegStatus2 = 97;
    static constexpr unsigned int sc_uiRegDrpData = 104;
    static constexpr unsigned int sc_uiRegDrpMask = 106;
    static constexpr unsigned int sc_uiRegDrpCommand = 108;
    static constexpr unsigned int sc_uiRegLvdsClock = 112;

    static constexpr unsigned long sc_ulDetectLimitMs = 4999;
    static constexpr unsigned long sc_ulFpgaLockTimeoutMs = 500;
    static constexpr unsigned int sc_uiWidthSettleMs = 1500;
    static constexpr unsigned int sc_uiLvdsSettleMs = 500;
    static constexpr unsigned int sc_uiResetPulseMs = 100;
    static constexpr unsigned long sc_ulClockTolerance = 10000;

    XDevDecoderDpMega(XServices& services, XDevFpga const& fpga, XDevFpgaBrg& brg, XDevDecoderStdp4020& stdp,
                      unsigned int registerBase, unsigned int i2cAddress, XI2c& bus, XDevVin* vin, XIoPin* interruptPin,
                      int (*sourceChange)(void*), void* userData);
    ~XDevDecoderDpMega() override;

    // full: LVDS receiver reset pulse with hot plug asserted; then the LVDS
    // mode is taken from the STDP4020. Always 0.
    LStatus Reset(int full) override;
    LStatus DetectSource(int& capturable, int& detected, tagLVideo_VidParam& timing) override;
    LStatus InitDpCtrl0(XBuffer const& buffer, tagLVideo_VidParam const& timing) override;
    LStatus EnableInterrupts() override;

    LStatus DetectSourceExternal(tagLVideo_VidParam& timing, int& stable);
    using XDevDecoderDpXil::DetectSourceFpga;
    // No source (flags 0, zero record, 0) without lock within the time-out or
    // when the vertical timing does not settle.
    LStatus DetectSourceFpga(unsigned int chroma, unsigned long timeoutMs, int& capturable, int& detected,
                             tagLVideo_VidParam& timing);
    LStatus AdjustStdpLvdsMode(unsigned long lvdsClockHz, int& changed);
    LStatus SetLvdsTap(unsigned long lvdsClockHz);
    // 0 locked, 1 not locked after three reads, -1 on failure.
    LStatus ResetFpgaLvds();
    LStatus ResetStdp4020();

    // MMCM reconfiguration over the DRP bridge.
    int WaitForDrpIdle();
    LStatus DrpWrite(unsigned char address, unsigned short mask, unsigned short data);
    LStatus DrpRead(unsigned char address, unsigned short mask, unsigned short& value);
    LStatus ClkRegReconfig(unsigned char reg, unsigned char high, unsigned char low, unsigned char noCount,
                           unsigned char edge, unsigned char fractionEnable, unsigned char fraction);
    LStatus FilterRegReconfigPll(unsigned char multiplier);
    LStatus LockRegPll(unsigned char multiplier);
    LStatus SetMmcmClk(unsigned long lvdsClockHz);

    // Clocks of the FPGA's counters.
    static unsigned long LvdsClockHz(uint32_t count);
    static unsigned long PixelClockHz(uint32_t count);

    XDevDecoderStdp4020::ELVDSMode GetLvdsMode() const { return m_eLvdsMode; }

protected:
    XIoPin* CreateHpdOut(const CMString& name) override;

private:
    // The step machine of DetectSource (interrupts already ignored).
    LStatus RunDetection(int& capturable, int& detected, tagLVideo_VidParam& timing);
    // One 1-, 2- or 4-byte read in its own session.
    LStatus ReadOne(unsigned int offset, unsigned int size, uint32_t& value);
    // A divider as high and low times: ClkRegReconfig with no fraction.
    LStatus ProgramDivider(unsigned char reg, unsigned int divider, unsigned char fractionEnable,
                           unsigned char fraction);

    XDevDecoderStdp4020& m_roStdp;
    XDevDecoderStdp4020::ELVDSMode m_eLvdsMode;
    XMmcmDrpBridge m_oDrp;
};
