// The reference-counter device: the board's free-running 64-bit time base.
#pragma once

#include <cstdint>

#include "LStatus.h"
#include "XDev.h"

class XInterruptMgr;

class XDevReferenceCnt : public XDev
{
public:
    XDevReferenceCnt() : XDev(eTypeRefCounter) {}
    ~XDevReferenceCnt() override {}

    // The current value of the time base; 0 when written.
    virtual LStatus GetReferenceCnt(uint64_t& ticks) const = 0;
    // Its frequency in hertz; 0 when written.
    virtual LStatus GetReferenceFreq(uint32_t& hertz) const = 0;
    // The interrupt manager a counter measuring interrupt latency registers with.
    virtual LStatus SetInterruptMgr(XInterruptMgr*) { return LStatus_UNSUPPORTED; }
    // Latency of the counter's interrupt, in counter ticks.
    virtual LStatus ComputeIrqTime(uint32_t& ticks)
    {
        ticks = 0;
        return LStatus_UNSUPPORTED;
    }
    // Register offset of the counter, for readers that sample it themselves.
    virtual LStatus GetRegisterOffset(uint32_t& offset) const
    {
        offset = 0;
        return LStatus_UNSUPPORTED;
    }
};
