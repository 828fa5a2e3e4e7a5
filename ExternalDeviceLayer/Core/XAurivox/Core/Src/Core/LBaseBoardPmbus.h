// The development-kit base board as the board calls reach it: the name of the
// PMBUS it answers on, its FPGA's address there, and the read those calls try
// a second time after a failure.
#pragma once

#include <cstdint>

#include "LBoard.h"
#include "LBoardBus.h"

const char sc_szPmbus[] = "PMBUS";
const uint32_t sc_uiBaseFpgaAddress = 0x8C;

// A read through an open session, tried a second time after a failure.
inline LStatus ReadTwice(LHandleI2c* handle, uint32_t address, uint32_t reg, uint32_t size, uint8_t* data)
{
    LStatus status = LBoard_ReadI2c(handle, address, 1, reg, size, data);
    if (status < 0)
        status = LBoard_ReadI2c(handle, address, 1, reg, size, data);
    return status;
}
