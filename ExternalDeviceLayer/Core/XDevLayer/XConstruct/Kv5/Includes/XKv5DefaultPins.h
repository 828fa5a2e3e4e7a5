// Choice of the built-in board description by the PCI subsystem word, and of
// the extension of a board FPGA by what the FPGA turned out to be. Stateless;
// the images are constant.
#pragma once

#include <cstdint>

#include "XPins10.h"

class XDevFpga;

class XKv5DefaultPins
{
public:
    // The table for subsystem word (id << 16 | vendor id); pcb, when given, is
    // the flash header's PCB word (revision in bits 8-15). Null for a word
    // without table.
    static const unsigned char* GetPinsContent(uint32_t subsysId, uint32_t const* pcb);
    // Size of exactly the table GetPinsContent returns; 0 when none.
    static uint32_t GetDefaultPinsSize(uint32_t subsysId, uint32_t const* pcb);
    // Copies the supported subsystem words into out when given; returns their number.
    static uint32_t GetSupportedSubsysIds(uint32_t* out);

    // Size of the FPGA's extension table; 0 when it has none.
    static uint32_t GetExtensionPinsSize(XDevFpga const& fpga, tagPins10DeviceI2c const& element);
    // Copies the extension into buffer and prepares it for this FPGA;
    // nonzero on success, 0 when the FPGA has none (buffer untouched) or
    // size does not match (reported).
    static int FillExtensionPinsContent(XDevFpga const& fpga, tagPins10DeviceI2c const& element, uint32_t size,
                                        unsigned char* buffer);
};
