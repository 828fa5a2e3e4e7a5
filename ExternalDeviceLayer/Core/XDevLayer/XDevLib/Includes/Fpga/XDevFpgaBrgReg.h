// Register access shared by the FPGA bridge, its ports and their streams.
#pragma once

#include "LStatus.h"

class XI2cDevAuto;

struct XDevFpgaBrgReg
{
    // Reads the one-byte register, replaces the bits of mask with value and
    // writes it back; each step that fails is reported.
    static LStatus Update(XI2cDevAuto& session, unsigned int reg, unsigned char mask, unsigned char value);
};
