// The check a capture channel's test probe makes of its buffer records: the
// channel's ready and loaned counts against the numbers its records give,
// and every counter handed out twice; and the outcome of a destroy against
// a loan, or against a start, on another thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "LStatus.h"

// Empty when the counts agree and no two counters are equal; else one
// "...; " entry per fault.
inline std::string CaptureInvariantFaults(uint32_t readyCount, uint32_t ready, uint32_t loanedCount, uint32_t loaned,
                                          const std::vector<uint64_t>& counters)
{
    std::string fault;
    if (ready != readyCount)
        fault += "ready " + std::to_string(readyCount) + " for " + std::to_string(ready) + "; ";
    if (loaned != loanedCount)
        fault += "loaned " + std::to_string(loanedCount) + " for " + std::to_string(loaned) + "; ";
    for (size_t i = 0; i < counters.size(); ++i)
        for (size_t j = i + 1; j < counters.size(); ++j)
            if (counters[i] == counters[j])
                fault += "counter " + std::to_string(counters[i]) + " twice; ";
    return fault;
}

// A destroy (or a new creation) that ran against a loan: with the buffer
// loaned, the destroy was refused (-1), no buffer was freed and the record
// still marks it loaned; without, the destroy succeeded and the loan got
// the answer given (cancelled, or -3 for a loan met while the change was
// under way). Empty when so; else one "...; " entry per fault.
template <typename RECORDS>
std::string DestroyAgainstLoanFaults(LStatus destroyed, LStatus loan, const void* loaned, int liveBefore,
                                     int liveAfter, const RECORDS& records, LStatus noLoan = LStatus_CANCELED)
{
    std::string fault;
    if (loaned == nullptr)
    {
        if (destroyed != LStatus_OK)
            fault += "destroy " + std::to_string(destroyed) + " with nothing loaned; ";
        if (loan != noLoan)
            fault += "loan " + std::to_string(loan) + " with no buffer; ";
        return fault;
    }
    if (destroyed != LStatus_FAIL)
        fault += "destroy " + std::to_string(destroyed) + " with a buffer loaned; ";
    if (liveAfter != liveBefore)
        fault += std::to_string(liveBefore - liveAfter) + " buffers freed; ";
    bool held = false;
    for (const auto& record : records)
        held = held || (record.m_poBuffer == loaned && record.m_bLoaned);
    if (!held)
        fault += "the loaned buffer is no longer the channel's; ";
    return fault;
}

// A destroy (or a new creation) that ran against a start on another thread:
// with the decoder started, the start succeeded, the destroy was refused
// (-1), no buffer was freed and every buffer the decoder was given is still
// the channel's; with the decoder not started, the destroy succeeded and the
// start failed. Empty when so; else one "...; " entry per fault.
template <typename RECORDS>
std::string DestroyAgainstStartFaults(LStatus destroyed, LStatus started, bool decoderStarted,
                                      const std::vector<const void*>& given, int liveBefore, int liveAfter,
                                      const RECORDS& records)
{
    std::string fault;
    if (!decoderStarted)
    {
        if (destroyed != LStatus_OK)
            fault += "destroy " + std::to_string(destroyed) + " with the decoder not started; ";
        if (started >= 0)
            fault += "start " + std::to_string(started) + " with the decoder not started; ";
        return fault;
    }
    if (started != LStatus_OK)
        fault += "start " + std::to_string(started) + " with the decoder started; ";
    if (destroyed != LStatus_FAIL)
        fault += "destroy " + std::to_string(destroyed) + " with the decoder started; ";
    if (liveAfter != liveBefore)
        fault += std::to_string(liveBefore - liveAfter) + " buffers freed; ";
    for (const void* buffer : given)
    {
        bool held = false;
        for (const auto& record : records)
            held = held || record.m_poBuffer == buffer;
        if (!held)
            fault += "a buffer the decoder was given is no longer the channel's; ";
    }
    return fault;
}
