// Work queues addressed by their tag, for the controls a remote client sends
// to a server process, which holds no queue handle of its own. Under the
// queues' one mutex.
#pragma once

#include <cstdint>

namespace StandIn
{
// Pauses or resumes every live queue of that tag (8 bytes, as in
// tagLDeviceThread_Param), and while paused, the queues of that tag made
// later; the live queues of that tag.
uint32_t PauseQueuesTagged(const char* tag, bool paused);
// The live queues of that tag.
uint32_t QueuesTagged(const char* tag);
// Waits until the live queues of that tag hold count items not yet taken, or
// none of that tag is alive; the items they hold.
uint32_t AwaitQueuedWork(const char* tag, uint32_t count);
} // namespace StandIn
