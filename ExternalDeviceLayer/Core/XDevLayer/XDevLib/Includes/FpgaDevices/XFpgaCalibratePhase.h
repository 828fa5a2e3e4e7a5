// Phase calibration of the chip's FPGA ports on the Lumetta UHD board. Data
// the FPGA writes into board memory is sampled with the FPGA client's write
// phase (one for the FPGA); data it reads with the input delay tap of each
// port's I/O delay manager. CalculateFpgaPhase sweeps both with a test
// transfer on every port, keeps the middle of the passing range, applies the
// results and stores them in the calibration record of the FPGA's flash.
//
//   unsigned char phase = 0;  uint16_t taps[4] = {};
//   if (CalculateFpgaPhase(context, phase, taps[0], taps[1], taps[2], taps[3]) == LStatus_OK) ...
//
// The other functions program the chip side of the ports for the test. No
// lock, no state: the calibration drives the ports, bridges, I/O delay
// managers and FPGA client directly, so no capture or display may use those
// ports meanwhile.
#pragma once

#include <cstdint>

#include "LStatus.h"

class XContext;
class XHwAccess;

// Chip registers of the FPGA ports (n the port, 0-3).
struct SFpgaCalibRegs
{
    static constexpr unsigned int sc_uiGenCtl = 0x2934;   // FPGAn_GENCTL, + 0x200 n
    static constexpr unsigned int sc_uiVinCtl2 = 0x244C;  // VINn_CTL2, + 0x80 n
    static constexpr unsigned int sc_uiDeminCtl = 0x2930; // DEMIN_CTL
    static constexpr unsigned int sc_uiZqncr0 = 0x208C;   // DEM_ZQNCR0
    static constexpr unsigned int sc_uiDvoPinCtl1 = 0x20AC;
    static constexpr unsigned int sc_uiDvoPinCtl2 = 0x20B0;
    static constexpr unsigned int sc_uiSrf0Addr = 0x2800;   // FPGAn_SRF0ADDR, + 0x200 n
    static constexpr unsigned int sc_uiSrf0Ctl = 0x2804;    // FPGAn_SRF0CTL, + 0x200 n
    static constexpr unsigned int sc_uiSrf0Param = 0x2808;  // FPGAn_SRF0PARAM, + 0x200 n
    static constexpr unsigned int sc_uiStatus = 0x2960;     // FPGAn_STATUS, + 0x200 n
    static constexpr unsigned int sc_uiDeminIClear = 0x760; // GEN_DEMINnICLEAR, + 4 n
    static constexpr unsigned int sc_uiPortStride = 0x200;
    static constexpr unsigned int sc_uiVinStride = 0x80;
    static constexpr unsigned int sc_uiPortCount = 4;

    // Port idle, every FIFO and the valid-slot list empty, no error bit.
    static constexpr uint32_t sc_uiStatusIdle = 0x07800100;
};

// The test transfer: eight 16-byte records of these words at 0x30000 of a
// port's 16 MB test buffer.
struct SFpgaCalibPattern
{
    static constexpr uint32_t sc_auiWords[4] = {0x5555AAAA, 0x0000FFFF, 0xAAAA5555, 0xFFFF0000};
    static constexpr unsigned int sc_uiRecords = 8;
    static constexpr unsigned int sc_uiOffset = 0x30000;
    static constexpr uint32_t sc_uiBufferSize = 0x1000000;
};

// Clock source, command FIFO limit and wait protocol on ports 0-3, the video
// inputs in DDR mode 2, the pads, then the ports enabled.
LStatus InitKv5FpgaPort(XHwAccess& hwAccess);
// Surface slot 0 of the port: linear, local memory at address. -2 with a
// report for a port above 3, nothing written.
LStatus InitSrfAddress(XHwAccess& hwAccess, unsigned char port, uint64_t address);
// Clears every port's surface interrupts, then a soft and a debug reset of
// every port; the first failed access, else 0.
LStatus ResetDeminClt(XHwAccess& hwAccess);
// 0 when the port's status is the idle word, -1 otherwise, or the read's
// failure; -2 with a report for a port above 3.
LStatus GetKV5FpgaStatus(XHwAccess& hwAccess, unsigned int port);
// -1 when setup fails, the write sweep or a port finds nothing; else the
// first failing tap write, or the record write's result. The record is
// written only when every value was found and applied. A value not found is
// left as the caller gave it.
LStatus CalculateFpgaPhase(XContext* context, unsigned char& writePhase, uint16_t& readTap0, uint16_t& readTap1,
                           uint16_t& readTap2, uint16_t& readTap3);
