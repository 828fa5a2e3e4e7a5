// The controls a remote client sends to the stand-ins of a server process
// (AurivoxStandIn_Control): run by the channel's reader thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <vector>

#include "AurivoxStandIn.h"

namespace StandIn
{
// Runs the control record on the device; answer(op, result) is called once,
// before a release takes effect. A wait of the control ends early once
// ending is set (StandIn::WakeQueueWaits wakes it to look).
void RunControl(LDEVICE_OBJECT* device, const std::vector<uint8_t>& record,
                const std::function<void(uint32_t, uint32_t)>& answer, const std::atomic<bool>& ending);
} // namespace StandIn
