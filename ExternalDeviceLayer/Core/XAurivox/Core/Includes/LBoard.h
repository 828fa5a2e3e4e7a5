// Board interface: board-level operations over a board handle. They run on
// the caller's thread and take no lock of their own.
#pragma once

#include <stdint.h>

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

#ifdef __cplusplus
}
#endif
