// The check a capture channel's test probe makes of its buffer records: the
// channel's ready and loaned counts against the numbers its records give,
// and every counter handed out twice.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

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
