// The board FPGA's address on its I2C bus and the FPGA ids (the FPGA's
// identity register) that the test boards give their FPGA models.
#pragma once

#include <cstdint>

constexpr uint8_t sc_ucFpgaAddress = 0x40;
constexpr uint16_t sc_usPellHdmiIn = 0;
constexpr uint16_t sc_usBrisaIn = 3;
constexpr uint16_t sc_usLumettaUHD = 0x4000;
