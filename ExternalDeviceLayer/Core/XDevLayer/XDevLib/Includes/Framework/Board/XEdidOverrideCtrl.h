// An input's EDID store that can hold an EDID override (the EDID
// microcontroller's DDC view, the EDID buffer inside a board FPGA).
#pragma once

#include "LStatus.h"

class XEdidOverrideCtrl
{
public:
    virtual ~XEdidOverrideCtrl() {}

    virtual LStatus GetEdidOverrideSize(unsigned int& size) = 0;
    virtual LStatus GetEdidOverride(unsigned int size, unsigned char* data) = 0;
    virtual LStatus DeleteEdidOverride() = 0;
    virtual LStatus SetEdidOverride(unsigned int size, const unsigned char* data) = 0;
};
