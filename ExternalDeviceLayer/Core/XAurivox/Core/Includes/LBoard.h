// Board interface: the board's hardware initialisation and its information
// record.
#pragma once

#include "LApiTypes.h"
#include "LAurivox.h"

#ifdef __cplusplus
extern "C"
{
#endif

    // XContext::InitializeHardware's result; -2 without a device or context.
    LStatus LBoard_Initialize(LDEVICE_OBJECT* device);
    // Copies info->uiSize (1-344) bytes of the board record, the PCIe link
    // width and speed read from the link status; -2 for a missing argument,
    // context or board record or a size out of range; a failing
    // configuration read is passed on.
    LStatus LBoard_GetBoardInformation(LDEVICE_OBJECT* device, tagLBoard_Info* info);

#ifdef __cplusplus
}
#endif
