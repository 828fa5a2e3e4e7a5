/*
 * Answers the counter query from fixed constants; a negative m_eResult is returned first and
 * leaves the caller's arguments unwritten.
 */
#include "SimScriptedOverlay.h"

SimScriptedOverlay::SimScriptedOverlay(SimCallLog& log, const std::string& name) : SimOverlayDouble(log, name) {}

LStatus SimScriptedOverlay::GetCounters(uint64_t& fields, uint64_t& flips, uint64_t& time, int& topField) const
{
    if (m_eResult < 0)
        return m_eResult;
    fields = sc_ulFields;
    flips = sc_ulFlips;
    time = sc_ulTime;
    topField = 0;
    return m_eResult;
}
