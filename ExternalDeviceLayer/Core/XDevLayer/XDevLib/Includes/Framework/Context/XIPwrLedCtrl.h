// Interface of a board device that drives the power LED. The codes are 2-bit
// values 0 to 3 whose meaning the implementing device defines.
#pragma once

#include <cstdint>

#include "LStatus.h"

class XIPwrLedCtrl
{
public:
    enum ELedColor : int32_t
    {
        eLedColor0 = 0,
        eLedColor1 = 1,
        eLedColor2 = 2,
        eLedColor3 = 3,
    };
    enum ELedBlinkRate : int32_t
    {
        eLedBlinkRate0 = 0,
        eLedBlinkRate1 = 1,
        eLedBlinkRate2 = 2,
        eLedBlinkRate3 = 3,
    };

    virtual ~XIPwrLedCtrl() {}

    virtual LStatus GetPowerLedState(ELedColor& color, ELedBlinkRate& blinkRate) = 0;
    virtual LStatus SetPowerLedState(ELedColor color, ELedBlinkRate blinkRate) = 0;
};
