// The reference-counter device: the board's free-running 64-bit time base.
#pragma once

#include <cstdint>

#include "LStatus.h"
#include "XDev.h"

class XDevReferenceCnt : public XDev
{
public:
    XDevReferenceCnt() : XDev(eTypeRefCounter) {}
    ~XDevReferenceCnt() override {}

    // The current value of the time base; 0 when written.
    virtual LStatus GetReferenceCnt(uint64_t& ticks) const = 0;
    // Its frequency in hertz; 0 when written.
    virtual LStatus GetReferenceFreq(uint32_t& hertz) const = 0;
};
