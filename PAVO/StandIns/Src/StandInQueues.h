// Work queues addressed by their tag, for the controls a remote client sends
// to a server process, which holds no queue handle of its own. Under the
// queues' one mutex.
#pragma once

#include <atomic>
#include <cstdint>

namespace StandIn
{
// Pauses or resumes every live queue of that tag (8 bytes, as in
// tagLDeviceThread_Param), and while paused, the queues of that tag made
// later; the live queues of that tag.
uint32_t PauseQueuesTagged(const char* tag, bool paused);
// The live queues of that tag.
uint32_t QueuesTagged(const char* tag);
// Waits until the live queues of that tag hold count items not yet taken,
// none of that tag is alive, or ending is set (and WakeQueueWaits called);
// the items they hold.
uint32_t AwaitQueuedWork(const char* tag, uint32_t count, const std::atomic<bool>& ending);
// Wakes every wait on the queues' condition, so that it looks at its flags.
void WakeQueueWaits();
} // namespace StandIn
