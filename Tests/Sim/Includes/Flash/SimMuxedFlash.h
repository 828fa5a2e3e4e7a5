// A flash device whose SPI lines a board pin switches between two parts: the
// part behind the FPGA while the pin drives high, the other one (or none:
// every operation fails) otherwise. The device is identified as the FPGA-side
// part, the one it is built for.
//
//   SimNorFlash fpgaFlash(0x1000000, 0xEF, 0x17);    // 16 MB
//   SimIoPin mux(os, "SPI_MUX_FPGA_SEL");
//   SimMuxedFlash flash(mux, fpgaFlash);              // registered as the first EEPROM
//   ... a driver sets the pin high, reads and writes, sets it low ...
//   flash.GetRefusedCount();                          // accesses with the pin low
//
// Not thread-safe beyond what the parts are: the pin's user serialises.
#pragma once

#include "SimIoPin.h"
#include "XDevEeprom.h"

class SimMuxedFlash : public XDevEeprom
{
public:
    SimMuxedFlash(SimIoPin& pin, XDevEeprom& fpgaSide, XDevEeprom* otherSide = nullptr);

    LStatus Erase(ECommonInst instruction, unsigned int address, unsigned int length) override;
    LStatus Read(unsigned char opcode, unsigned int addressBytes, unsigned int address, unsigned char* buffer,
                 unsigned int length) override;
    LStatus Write(unsigned int addressBytes, unsigned int address, const unsigned char* data,
                  unsigned int length) override;
    using XDevEeprom::Read;
    using XDevEeprom::Write;

    int GetRefusedCount() const { return m_iRefused; }

private:
    // The part the pin selects now, or null.
    XDevEeprom* Selected();

    SimIoPin& m_roPin;
    XDevEeprom& m_roFpgaSide;
    XDevEeprom* m_poOtherSide;
    bool m_bIdentifying;
    int m_iRefused;
};
