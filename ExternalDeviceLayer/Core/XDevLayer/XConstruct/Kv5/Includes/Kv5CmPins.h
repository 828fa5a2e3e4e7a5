// The carrier board's built-in description and the adaptation of a Pell
// module's extension to one add-in slot. Stateless; the adaptation works on
// the caller's copy of the image.
#pragma once

#include <cstdint>

#include "Kv5PinsTable.h"
#include "XPins10.h"

struct Kv5CmPins
{
    static const SKv5PinsTable msc_oPins;

    // Makes a Pell extension image (element ids from 1, names holding one
    // "%s") the description of the module in the slot of fpgaElement: ids
    // moved by 50 x the slot element's id, names prefixed with the slot's
    // name, owners and the port set to the slot, and only the slot port's
    // calibration element kept. 1 on success, 0 after an assertion report.
    static int AdjustExtParFile(const tagPins10DeviceI2c& fpgaElement, uint32_t size, unsigned char* image);
};
