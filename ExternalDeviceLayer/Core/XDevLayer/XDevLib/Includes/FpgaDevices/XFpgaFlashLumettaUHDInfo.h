// The FPGA port calibration record of the Lumetta UHD board: 12 bytes at
// 0xFFF000 of the flash behind the board's first EEPROM device, reached while
// the pin "SPI_MUX_FPGA_SEL" is high. Byte 4 is the write phase, bytes 5-8
// the read taps of ports 0-3 halved; bytes 0-3 and 9-11 belong to others and
// are kept by the writer.
//
//   WriteFlashLumettaUHDInfo(context, 50, 360, 58, 0, 0);
//   unsigned char tap = 0;
//   ReadFlashLumettaUHDInfo(*context, 1, 0, tap);   // 180: port 0's tap halved
//
// The pin is held through its owner session for the whole flash access, which
// serialises these functions with the pin's other users; it is set low and
// released again on every path.
#pragma once

#include <cstdint>

#include "LStatus.h"

class XContext;

struct SFpgaCalibRecord
{
    static constexpr unsigned int sc_uiAddress = 0xFFF000;
    static constexpr unsigned int sc_uiSize = 12;
    static constexpr unsigned int sc_uiWritePhase = 4;
    static constexpr unsigned int sc_uiFirstReadTap = 5;
    static constexpr unsigned int sc_uiSectorSize = 0x1000;
    static constexpr const char* sc_pszMuxPin = "SPI_MUX_FPGA_SEL";
};

// Erases the record's sector and writes the record with the given values.
LStatus WriteFlashLumettaUHDInfo(XContext* context, unsigned char writePhase, uint16_t readTap0, uint16_t readTap1,
                                 uint16_t readTap2, uint16_t readTap3);
// writePhaseFlag non-zero: the write phase; else port number 1-4 gives the
// stored (halved) tap of port 0-3, another one is reported and leaves value.
// The flash read's result.
LStatus ReadFlashLumettaUHDInfo(XContext& context, unsigned int portNumber, int writePhaseFlag, unsigned char& value);
