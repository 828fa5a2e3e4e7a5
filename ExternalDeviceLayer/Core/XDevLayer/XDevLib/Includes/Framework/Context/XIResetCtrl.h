// Interface of the board device that reports the boot state and controls
// reset on LAN.
#pragma once

#include <cstdint>

#include "LStatus.h"

class XIResetCtrl
{
public:
    // Boot state codes; -1 when the device reported none.
    enum EBootState : int32_t
    {
        eBootStateNone = -1,
        eBootState0 = 0,
        eBootState1 = 1,
        eBootState2 = 2,
        eBootState3 = 3,
    };

    virtual ~XIResetCtrl() {}

    virtual LStatus GetBootState(EBootState& state) const = 0;
    virtual LStatus ResetOnLan(int enable) = 0;
};
