/*
 * Holds a pixel clock's PLL parameter limits, starting out zeroed.
 */
#include "XDevPixClock.h"

#include "VlnTools.h"

XDevPixClock::XDevPixClock() : XDev(eTypePixClock), m_bLimitsSet(0)
{
    VlnTools_memset(&m_oLimits, 0, sizeof(m_oLimits));
}

LStatus XDevPixClock::InitParamLimits()
{
    VlnTools_memset(&m_oLimits, 0, sizeof(m_oLimits));
    return LStatus_OK;
}

int XDevPixClock::GetParamLimits(SPllParamLimits& limits) const
{
    // While the flag is clear, the caller's struct stays untouched; 0 signals success.
    if (!m_bLimitsSet)
        return 1;
    limits = m_oLimits;
    return 0;
}
