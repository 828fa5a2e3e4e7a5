// A recording overlay double (SimOverlayDouble) whose counter read a test
// scripts: on success GetCounters answers fields 21, flips 22, time 23 and
// top field 0; with a negative m_eResult it answers that status and writes
// nothing, so a caller's own start values show through.
//
//   SimCallLog log;
//   SimScriptedOverlay overlay(log);
//   overlay.m_eResult = LStatus_FAIL;        // the next counter reads fail
//
// Not thread-safe: one test thread drives it.
#pragma once

#include <cstdint>

#include "SimDisplayDoubles.h"

class SimScriptedOverlay : public SimOverlayDouble
{
public:
    static constexpr uint64_t sc_ulFields = 21;
    static constexpr uint64_t sc_ulFlips = 22;
    static constexpr uint64_t sc_ulTime = 23;

    explicit SimScriptedOverlay(SimCallLog& log, const std::string& name = "overlay");

    LStatus GetCounters(uint64_t& fields, uint64_t& flips, uint64_t& time, int& topField) const override;

    LStatus m_eResult = LStatus_OK;
};
