// Ordered device work queues. Each queue has one worker thread that runs its
// items in submission order. A cross-queue sync is an item without a tag that
// holds the worker until the other queue's completion tag reaches the given
// tag. One mutex and one condition variable guard every queue's items, tags
// and controls, so a worker can wait on another queue's completion without
// lock ordering.
#include <chrono>
#include <cstring>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "AurivoxStandIn.h"
#include "StandInHandles.h"
#include "StandInQueues.h"

// Outside the anonymous namespace: the public object holds it.
namespace StandIn
{
// An item carries either work with a nonzero tag, or tag 0 and the queue and tag it waits for.
// AurivoxStandIn_SubmitWork numbers work from 1, so 0 is free to mark a sync item.
struct QueueItem
{
    std::function<void()> m_oWork;
    uint64_t m_ui64Tag = 0;      // 0: a sync item
    uint64_t m_ui64OtherLuid = 0; // sync: queue waited on
    uint64_t m_ui64OtherTag = 0;  // sync: its tag to reach
};
} // namespace StandIn

namespace
{
const char* const kQueueKind = "work queue";
// Given as a tag, this stands for the target queue's newest submission. It is turned into a number
// at once, so work submitted later is not waited for.
constexpr uint64_t kAllTags = 0xFFFFFFFFFFFFFFFFull;
constexpr uint32_t kNoLimit = 0xFFFFFFFFu;

std::mutex g_oQueuesLock;
// Threads with very different conditions sleep here: workers, completion waits, watchers, a
// destroy. Changes therefore use notify_all; notify_one could wake a thread the change does not
// concern and leave the right one asleep.
std::condition_variable g_oQueuesChanged;
// Holds live queues only: LDeviceThread_Destroy erases its entry before it frees the object, so a
// pointer found here stays valid while the lock is held.
std::map<uint64_t, LDEVICETHREAD_OBJECT*> g_oByLuid;
// LUIDs count upward and are not handed out again, so a sync item naming a destroyed queue cannot
// match a newer one.
uint64_t g_ui64NextLuid = 0x1000;
std::set<std::string> g_oPausedTags; // queues of these tags start paused
uint32_t g_uiQueuedWorkAwaits = 0;   // AwaitQueuedWork calls that ever began

// An eight-character tag may fill its field with no terminator, so the length is bounded at 8. A
// longer string is cut to its first eight characters before it is compared.
std::string TagOf(const char* tag)
{
    return std::string(tag, strnlen(tag, 8));
}
} // namespace

struct LDEVICETHREAD_OBJECT_tag
{
    tagLDeviceThread_Param m_oParam{};
    uint64_t m_ui64Luid = 0;
    // Tag of the newest work item; sync items leave it unchanged.
    uint64_t m_ui64Submitted = 0;
    // Tag of the last item whose work has returned. Items run in order, so a value of 3 means that
    // 1 and 2 are finished too, and waits can simply compare with >=.
    uint64_t m_ui64Completed = 0;
    std::deque<StandIn::QueueItem> m_oItems;
    bool m_bPaused = false;
    // Once set it stays set. The worker takes no further item, and completion waits with a finite
    // timeout report the timeout without sleeping.
    bool m_bStalled = false;
    // Makes the two tag queries return LStatus_FAIL; submitted work and completion waits carry on
    // as before.
    bool m_bFailTags = false;
    bool m_bStop = false;
    uint32_t m_uiDelayMs = 0;
    uint32_t m_uiWaiters = 0; // threads blocked in a completion wait
    // Only grows, so a test can still see a wait that began and ended before the test looked.
    uint32_t m_uiWaitsBegun = 0; // completion waits that ever blocked
    uint32_t m_uiWatchers = 0;   // tests waiting for completion waits to begin
    std::thread m_oWorker;

    // Holds the lock except while running an item's work.
    void Run()
    {
        std::unique_lock<std::mutex> lock(g_oQueuesLock);
        for (;;)
        {
            g_oQueuesChanged.wait(lock,
                                  [this]
                                  {
                                      // Tested first so that a paused, stalled or empty queue can
                                      // still be ended. Items left in the queue at that point are
                                      // dropped without being run.
                                      if (m_bStop)
                                      {
                                          return true;
                                      }
                                      // Looked at only between items: pausing does not interrupt
                                      // an item already taken, which runs to its end and completes
                                      // its tag.
                                      if (m_bPaused || m_bStalled || m_oItems.empty())
                                      {
                                          return false;
                                      }
                                      const StandIn::QueueItem& head = m_oItems.front();
                                      if (head.m_ui64Tag != 0)
                                      {
                                          return true;
                                      }
                                      auto other = g_oByLuid.find(head.m_ui64OtherLuid);
                                      // A queue destroyed meanwhile holds nothing back.
                                      return other == g_oByLuid.end() ||
                                             other->second->m_ui64Completed >= head.m_ui64OtherTag;
                                  });
            if (m_bStop)
            {
                return;
            }
            // The item is moved out before the lock is released, because other threads may push
            // onto the deque while the work runs. From here on it no longer counts as held for
            // AwaitQueuedWork.
            StandIn::QueueItem item = std::move(m_oItems.front());
            m_oItems.pop_front();
            if (item.m_ui64Tag != 0)
            {
                const uint32_t delay = m_uiDelayMs;
                // The mutex is not recursive, and work may itself submit to a queue or query one,
                // so it must run unlocked. The delay was copied beforehand; a change made during
                // the sleep applies to the next item.
                lock.unlock();
                if (delay != 0)
                {
                    std::this_thread::sleep_for(std::chrono::milliseconds(delay));
                }
                if (item.m_oWork)
                {
                    item.m_oWork();
                }
                lock.lock();
                // Set only after the work has returned and the lock is held again. With tags 1 and
                // 2 submitted, a reader sees 1 for as long as the second item is running.
                m_ui64Completed = item.m_ui64Tag;
            }
            // Besides completion waits, this wakes the workers of other queues whose head is a
            // sync item on this queue.
            g_oQueuesChanged.notify_all();
        }
    }
};

int32_t LDeviceThread_Create(LDEVICE_OBJECT* device, const tagLDeviceThread_Param* param,
                             LDEVICETHREAD_OBJECT** queue)
{
    if (device == nullptr || param == nullptr || queue == nullptr)
    {
        return LStatus_INVALID_PARAM;
    }
    auto* q = new LDEVICETHREAD_OBJECT;
    q->m_oParam = *param;
    {
        // The queue is registered and its paused state settled before the worker starts, so a
        // queue whose tag is paused cannot run an item first. Sharing the lock with
        // PauseQueuesTagged means that a pause made at the same moment reaches the new queue
        // either through the tag set or through the map.
        std::lock_guard<std::mutex> lock(g_oQueuesLock);
        q->m_ui64Luid = g_ui64NextLuid++;
        g_oByLuid[q->m_ui64Luid] = q;
        q->m_bPaused = g_oPausedTags.count(TagOf(param->acTag)) != 0;
    }
    q->m_oWorker = std::thread([q] { q->Run(); });
    StandIn::AddHandle(q, kQueueKind);
    StandIn::RecordLifeCall("LDeviceThread_Create " +
                            std::string(param->acTag, strnlen(param->acTag, sizeof(param->acTag))));
    *queue = q;
    return LStatus_OK;
}

// Ends the worker, lets blocked waits leave, then frees the queue. It must not be called from the
// queue's own work, since a thread cannot join itself.
int32_t LDeviceThread_Destroy(LDEVICETHREAD_OBJECT* queue)
{
    if (!StandIn::RemoveHandle(queue, kQueueKind, "LDeviceThread_Destroy"))
    {
        return LStatus_INVALID_PARAM;
    }
    {
        std::unique_lock<std::mutex> lock(g_oQueuesLock);
        // Stopping and leaving the map happen under one lock. Completion waits wake to a
        // cancellation, and sync items that name this queue stop holding their workers.
        queue->m_bStop = true;
        g_oByLuid.erase(queue->m_ui64Luid);
        g_oQueuesChanged.notify_all();
        // The completion waits the stop ended still read the queue as they
        // leave: it is freed only once the last of them has.
        g_oQueuesChanged.wait(lock, [queue] { return queue->m_uiWaiters == 0 && queue->m_uiWatchers == 0; });
    }
    // Joined without the lock, because the worker needs it to finish its item and leave Run. The
    // join also has to come before the delete: Run uses the object until it returns, and
    // destroying a joinable std::thread terminates the process.
    queue->m_oWorker.join();
    delete queue;
    StandIn::RecordLifeCall("LDeviceThread_Destroy");
    return LStatus_OK;
}

int32_t LDeviceThread_GetLUID(LDEVICETHREAD_OBJECT* queue, uint64_t* luid)
{
    if (!StandIn::CheckHandle(queue, kQueueKind, "LDeviceThread_GetLUID") || luid == nullptr)
    {
        return LStatus_INVALID_PARAM;
    }
    StandIn::RecordLifeCall("LDeviceThread_GetLUID");
    std::lock_guard<std::mutex> lock(g_oQueuesLock);
    *luid = queue->m_ui64Luid;
    return LStatus_OK;
}

int32_t LDeviceThread_GetSubmissionTag(LDEVICETHREAD_OBJECT* queue, uint64_t* tag)
{
    if (!StandIn::CheckHandle(queue, kQueueKind, "LDeviceThread_GetSubmissionTag") || tag == nullptr)
    {
        return LStatus_INVALID_PARAM;
    }
    std::lock_guard<std::mutex> lock(g_oQueuesLock);
    if (queue->m_bFailTags)
    {
        return LStatus_FAIL;
    }
    *tag = queue->m_ui64Submitted;
    return LStatus_OK;
}

int32_t LDeviceThread_GetCompletionTag(LDEVICETHREAD_OBJECT* queue, uint64_t* tag)
{
    if (!StandIn::CheckHandle(queue, kQueueKind, "LDeviceThread_GetCompletionTag") || tag == nullptr)
    {
        return LStatus_INVALID_PARAM;
    }
    std::lock_guard<std::mutex> lock(g_oQueuesLock);
    if (queue->m_bFailTags)
    {
        return LStatus_FAIL;
    }
    *tag = queue->m_ui64Completed;
    return LStatus_OK;
}

// The order of the checks decides the result. A tag already reached gives OK even on a stalled
// queue, then a stop gives CANCELED, then a stall with a finite timeout gives TIMEOUT at once.
// Only after these does the caller block.
int32_t LDeviceThread_WaitCompletionTag(LDEVICETHREAD_OBJECT* queue, uint64_t /*reserved*/, uint64_t tag,
                                        uint32_t timeoutMs)
{
    if (!StandIn::CheckHandle(queue, kQueueKind, "LDeviceThread_WaitCompletionTag"))
    {
        return LStatus_INVALID_PARAM;
    }
    std::unique_lock<std::mutex> lock(g_oQueuesLock);
    // Fixed on entry: if 5 items are submitted, kAllTags means 5, and a sixth submitted during the
    // wait does not prolong it.
    const uint64_t target = tag == kAllTags ? queue->m_ui64Submitted : tag;
    auto done = [&] { return queue->m_bStop || queue->m_ui64Completed >= target; };
    if (queue->m_ui64Completed >= target)
    {
        return LStatus_OK;
    }
    if (queue->m_bStop)
    {
        return LStatus_CANCELED;
    }
    if (queue->m_bStalled && timeoutMs != kNoLimit)
    {
        return LStatus_TIMEOUT;
    }
    // Both counters rise before the notification, so a test waiting for this wait to begin finds
    // its condition true once the wait below releases the lock.
    ++queue->m_uiWaiters;
    ++queue->m_uiWaitsBegun;
    g_oQueuesChanged.notify_all();
    bool finished = true;
    if (timeoutMs == kNoLimit)
    {
        g_oQueuesChanged.wait(lock, done);
    }
    else
    {
        finished = g_oQueuesChanged.wait_for(lock, std::chrono::milliseconds(timeoutMs), done);
    }
    --queue->m_uiWaiters;
    g_oQueuesChanged.notify_all(); // a destroy may wait for the last waiter to leave
    if (!finished)
    {
        return LStatus_TIMEOUT;
    }
    // The wait also ends on a stop, so the tag is compared again: work that finished while the
    // queue was stopping still gives OK.
    return queue->m_ui64Completed >= target ? LStatus_OK : LStatus_CANCELED;
}

// Returns without blocking; the queue's own worker does the waiting when it reaches the item. A
// LUID unknown now is refused, while a queue destroyed after this call just releases the item.
int32_t LDeviceThread_SyncWithSubmission(LDEVICETHREAD_OBJECT* queue, uint64_t otherLuid, uint64_t tag,
                                         uint32_t /*reserved0*/, uint32_t /*reserved1*/, uint32_t /*timeoutMs*/)
{
    if (!StandIn::CheckHandle(queue, kQueueKind, "LDeviceThread_SyncWithSubmission"))
    {
        return LStatus_INVALID_PARAM;
    }
    std::lock_guard<std::mutex> lock(g_oQueuesLock);
    auto other = g_oByLuid.find(otherLuid);
    if (other == g_oByLuid.end())
    {
        return LStatus_INVALID_PARAM;
    }
    StandIn::QueueItem item;
    item.m_ui64OtherLuid = otherLuid;
    // Resolved now, so if the other queue has submitted 3 items the sync waits for 3, whatever is
    // added to it later.
    item.m_ui64OtherTag = tag == kAllTags ? other->second->m_ui64Submitted : tag;
    queue->m_oItems.push_back(std::move(item));
    g_oQueuesChanged.notify_all();
    return LStatus_OK;
}

// Returns the new item's tag, 1 for the first, or 0 when the handle is refused.
uint64_t AurivoxStandIn_SubmitWork(LDEVICETHREAD_OBJECT* queue, std::function<void()> work)
{
    if (!StandIn::CheckHandle(queue, kQueueKind, "AurivoxStandIn_SubmitWork"))
    {
        return 0;
    }
    std::lock_guard<std::mutex> lock(g_oQueuesLock);
    StandIn::QueueItem item;
    item.m_oWork = std::move(work);
    // Numbering and pushing under one lock keep queue order equal to tag order, which every >=
    // comparison on completion tags relies on.
    item.m_ui64Tag = ++queue->m_ui64Submitted;
    queue->m_oItems.push_back(std::move(item));
    g_oQueuesChanged.notify_all();
    return queue->m_ui64Submitted;
}

namespace
{
// Applies change under the queues' mutex and wakes the sleepers to test their conditions again.
// The change must not call anything that takes the mutex. Getters use it too; when the handle is
// refused, change does not run and they return their zero-initialised value.
template <typename Change>
void Control(LDEVICETHREAD_OBJECT* queue, const char* call, Change change)
{
    if (!StandIn::CheckHandle(queue, kQueueKind, call))
    {
        return;
    }
    std::lock_guard<std::mutex> lock(g_oQueuesLock);
    change(*queue);
    g_oQueuesChanged.notify_all();
}
} // namespace

void AurivoxStandIn_PauseQueue(LDEVICETHREAD_OBJECT* queue, bool paused)
{
    Control(queue, "AurivoxStandIn_PauseQueue", [paused](LDEVICETHREAD_OBJECT& q) { q.m_bPaused = paused; });
}

void AurivoxStandIn_StallQueue(LDEVICETHREAD_OBJECT* queue)
{
    Control(queue, "AurivoxStandIn_StallQueue", [](LDEVICETHREAD_OBJECT& q) { q.m_bStalled = true; });
}

void AurivoxStandIn_SetQueueDelay(LDEVICETHREAD_OBJECT* queue, uint32_t delayMs)
{
    Control(queue, "AurivoxStandIn_SetQueueDelay", [delayMs](LDEVICETHREAD_OBJECT& q) { q.m_uiDelayMs = delayMs; });
}

void AurivoxStandIn_FailTagCalls(LDEVICETHREAD_OBJECT* queue, bool fail)
{
    Control(queue, "AurivoxStandIn_FailTagCalls", [fail](LDEVICETHREAD_OBJECT& q) { q.m_bFailTags = fail; });
}

tagLDeviceThread_Param AurivoxStandIn_QueueParam(LDEVICETHREAD_OBJECT* queue)
{
    tagLDeviceThread_Param param{};
    Control(queue, "AurivoxStandIn_QueueParam", [&param](LDEVICETHREAD_OBJECT& q) { param = q.m_oParam; });
    return param;
}

uint32_t AurivoxStandIn_QueueWaiters(LDEVICETHREAD_OBJECT* queue)
{
    uint32_t waiters = 0;
    Control(queue, "AurivoxStandIn_QueueWaiters", [&waiters](LDEVICETHREAD_OBJECT& q) { waiters = q.m_uiWaiters; });
    return waiters;
}

uint32_t AurivoxStandIn_QueueWaitsBegun(LDEVICETHREAD_OBJECT* queue)
{
    uint32_t begun = 0;
    Control(queue, "AurivoxStandIn_QueueWaitsBegun", [&begun](LDEVICETHREAD_OBJECT& q) { begun = q.m_uiWaitsBegun; });
    return begun;
}

void AurivoxStandIn_WaitForQueueWaiters(LDEVICETHREAD_OBJECT* queue, uint32_t count)
{
    if (!StandIn::CheckHandle(queue, kQueueKind, "AurivoxStandIn_WaitForQueueWaiters"))
    {
        return;
    }
    std::unique_lock<std::mutex> lock(g_oQueuesLock);
    g_oQueuesChanged.wait(lock, [queue, count] { return queue->m_uiWaiters >= count; });
}

bool AurivoxStandIn_WaitForQueueWaitsBegun(LDEVICETHREAD_OBJECT* queue, uint32_t count, uint32_t timeoutMs)
{
    std::unique_lock<std::mutex> lock(g_oQueuesLock);
    // Looked up among the live queues, not through its handle: it may be gone.
    bool alive = false;
    // Compares pointers only; the queue is not dereferenced until it has been found alive.
    for (const auto& entry : g_oByLuid)
    {
        alive = alive || entry.second == queue;
    }
    if (!alive)
    {
        return false;
    }
    // Counted before the wait releases the lock, so a destroy that starts meanwhile cannot free
    // the queue until this call has left.
    ++queue->m_uiWatchers;
    g_oQueuesChanged.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                              [queue, count] { return queue->m_bStop || queue->m_uiWaitsBegun >= count; });
    // A stopped queue gives false even if the count was reached.
    const bool begun = !queue->m_bStop && queue->m_uiWaitsBegun >= count;
    --queue->m_uiWatchers;
    g_oQueuesChanged.notify_all(); // a destroy may wait for this call to leave
    return begun;
}

uint32_t AurivoxStandIn_QueueCount()
{
    std::lock_guard<std::mutex> lock(g_oQueuesLock);
    return static_cast<uint32_t>(g_oByLuid.size());
}

namespace
{
// Calls visit on every live queue of that tag, under the queues' mutex,
// which the caller holds; the number of those queues.
template <typename Visit> uint32_t ForEachTagged(const std::string& name, Visit visit)
{
    uint32_t queues = 0;
    for (auto& entry : g_oByLuid)
    {
        if (TagOf(entry.second->m_oParam.acTag) == name)
        {
            visit(*entry.second);
            ++queues;
        }
    }
    return queues;
}
} // namespace

uint32_t StandIn::PauseQueuesTagged(const char* tag, bool paused)
{
    const std::string name = TagOf(tag);
    std::lock_guard<std::mutex> lock(g_oQueuesLock);
    // Recorded even when no live queue has the tag: the call then returns 0, but a queue created
    // later with that tag starts paused.
    paused ? static_cast<void>(g_oPausedTags.insert(name)) : static_cast<void>(g_oPausedTags.erase(name));
    // Writes the same flag as AurivoxStandIn_PauseQueue, so whichever control comes last wins.
    const uint32_t queues = ForEachTagged(name, [paused](LDEVICETHREAD_OBJECT& q) { q.m_bPaused = paused; });
    g_oQueuesChanged.notify_all();
    return queues;
}

uint32_t StandIn::QueuesTagged(const char* tag)
{
    const std::string name = TagOf(tag);
    std::lock_guard<std::mutex> lock(g_oQueuesLock);
    return ForEachTagged(name, [](LDEVICETHREAD_OBJECT&) {});
}

void StandIn::WakeQueueWaits()
{
    // The awaited flag is set outside this mutex. Taking the lock before notifying keeps the
    // wake-up from falling between a waiter's check of the flag and its going to sleep, provided
    // the flag was set first.
    std::lock_guard<std::mutex> lock(g_oQueuesLock);
    g_oQueuesChanged.notify_all();
}

uint32_t StandIn::AwaitQueuedWork(const char* tag, uint32_t count, const std::atomic<bool>& ending)
{
    const std::string name = TagOf(tag);
    std::unique_lock<std::mutex> lock(g_oQueuesLock);
    ++g_uiQueuedWorkAwaits;
    g_oQueuesChanged.notify_all();
    uint32_t held = 0;
    g_oQueuesChanged.wait(lock,
                          [&]
                          {
                              // Reset because the condition runs at each wake-up. The sum covers
                              // all queues of the tag and includes sync items but not a running
                              // item: two queues holding one each satisfy a count of 2.
                              held = 0;
                              const uint32_t alive =
                                  ForEachTagged(name, [&held](LDEVICETHREAD_OBJECT& q)
                                                { held += static_cast<uint32_t>(q.m_oItems.size()); });
                              return alive == 0 || held >= count || ending.load();
                          });
    return held;
}

// The count is the total since the process started, over all tags and including waits already
// over, so it has to be reckoned from an earlier AurivoxStandIn_QueuedWorkAwaits value.
void AurivoxStandIn_WaitForQueuedWorkAwaits(uint32_t count)
{
    std::unique_lock<std::mutex> lock(g_oQueuesLock);
    g_oQueuesChanged.wait(lock, [count] { return g_uiQueuedWorkAwaits >= count; });
}

uint32_t AurivoxStandIn_QueuedWorkAwaits()
{
    std::lock_guard<std::mutex> lock(g_oQueuesLock);
    return g_uiQueuedWorkAwaits;
}
