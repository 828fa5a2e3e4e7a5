/*
 * Fills the counter outputs from constants and reports field 0, unless m_eResult is negative, when
 * none of them is written.
 */
#include "SimScriptedRequester.h"

SimScriptedRequester::SimScriptedRequester(SimCallLog& log, const std::string& name) : SimRequesterDouble(log, name)
{
}

LStatus SimScriptedRequester::GetCounters(uint64_t& fields, uint64_t& flips, uint64_t& time, int& field) const
{
    if (m_eResult < 0)
        return m_eResult;
    fields = sc_ulFields;
    flips = sc_ulFlips;
    time = sc_ulTime;
    field = 0;
    return m_eResult;
}
