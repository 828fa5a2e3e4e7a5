// Values and helpers that several sources of the server use alike.
#pragma once

#include <cstdint>

// EndCommand's code argument for a failure logged with its status as code.
const uint32_t sc_uiCodeIsStatus = 0xFFFFFFFFu;
// A device-thread wait without time limit.
const uint32_t sc_uiNoLimit = 0xFFFFFFFFu;
// An IP stream's attempt count or start delay without limit.
const uint32_t sc_uiUnlimited = 0xFFFFFFFFu;
// Every tag of a completion queue.
const uint64_t sc_ui64AllTags = ~0ull;
// The performance log's check point of a frame's delivery latency.
const unsigned long sc_ulLatencyCheckPoint = 7;

// The input number of an id: its low 32 bits.
inline uint32_t LowId(uint64_t id)
{
    return static_cast<uint32_t>(id);
}
