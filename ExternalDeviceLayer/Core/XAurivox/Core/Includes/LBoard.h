// Board interface: board-level operations over a board handle. They run on
// the caller's thread and take no lock of their own.
#pragma once

#include "LApiTypes.h"
#include "LAurivox.h"

#ifdef __cplusplus
extern "C"
{
#endif

    // Brings the board's hardware up: interrupts off, the chip's core
    // initialisation, every device reset, interrupts on. The result of that
    // initialisation (negative on failure, 1 when the chip was already
    // initialised); -2 for a null handle or a board without context.
    LStatus LBoard_Initialize(LDEVICE_OBJECT* device);
    // Copies info->uiSize (1-344) bytes of the board record, the PCIe link
    // width and speed read from the link status; -2 for a missing argument,
    // context or board record or a size out of range; a failing
    // configuration read is passed on.
    LStatus LBoard_GetBoardInformation(LDEVICE_OBJECT* device, tagLBoard_Info* info);

#ifdef __cplusplus
}
#endif
