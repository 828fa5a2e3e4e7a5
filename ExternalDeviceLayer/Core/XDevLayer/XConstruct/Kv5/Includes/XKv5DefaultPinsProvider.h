// Where the construction object takes the library's built-in board
// descriptions from: the table chosen by a subsystem word (and the flash's PCB
// word, when the flash gives a description), an FPGA's extension table once it
// has been identified, and the virtual-output description of the carrier.
//
//   static const SKv5DefaultPinsProvider provider = {GetPinsContent, GetDefaultPinsSize, ...};
//   XContextConstructKv5_SetDefaultPinsProvider(&provider);
//
// The built-in tables install themselves through this hook; a null provider,
// or a null entry, means "no such table". Set once before boards are built;
// not guarded by a lock.
#pragma once

#include <cstdint>

#include "XPins10.h"

class XDevFpga;

struct SKv5DefaultPinsProvider
{
    // The table for the subsystem word, null when it has none.
    const unsigned char* (*pfnGetPinsContent)(uint32_t subsystem, const uint32_t* pcb);
    // The size of exactly that table; 0 when there is none.
    uint32_t (*pfnGetDefaultPinsSize)(uint32_t subsystem, const uint32_t* pcb);
    // The size of an identified FPGA's extension table; 0 when it has none.
    uint32_t (*pfnGetExtensionPinsSize)(const XDevFpga& fpga, const tagPins10DeviceI2c& element);
    // Copies and prepares that table into buffer; nonzero on success.
    int (*pfnFillExtensionPinsContent)(const XDevFpga& fpga, const tagPins10DeviceI2c& element, uint32_t size,
                                       unsigned char* buffer);
    // The carrier's virtual-output description and its size.
    const unsigned char* (*pfnGetVirtualOutput)(uint32_t* size);
};

// Installs the provider (not copied: it must outlive every build); null removes it.
void XContextConstructKv5_SetDefaultPinsProvider(const SKv5DefaultPinsProvider* provider);
const SKv5DefaultPinsProvider* XContextConstructKv5_GetDefaultPinsProvider();
