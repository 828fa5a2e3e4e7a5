// A recording CRTC-requester double (SimRequesterDouble) whose field counter
// record a test scripts: on success GetCounters answers fields 11, flips 12,
// time 13 and field 0; with a negative m_eResult it answers that status and
// writes nothing.
//
//   SimCallLog log;
//   SimScriptedRequester requester(log);
//   requester.m_eResult = LStatus_FAIL;      // the next counter reads fail
//
// Not thread-safe: one test thread drives it.
#pragma once

#include <cstdint>

#include "SimDisplayDoubles.h"

class SimScriptedRequester : public SimRequesterDouble
{
public:
    static constexpr uint64_t sc_ulFields = 11;
    static constexpr uint64_t sc_ulFlips = 12;
    static constexpr uint64_t sc_ulTime = 13;

    explicit SimScriptedRequester(SimCallLog& log, const std::string& name = "requester");

    LStatus GetCounters(uint64_t& fields, uint64_t& flips, uint64_t& time, int& field) const override;

    LStatus m_eResult = LStatus_OK;
};
