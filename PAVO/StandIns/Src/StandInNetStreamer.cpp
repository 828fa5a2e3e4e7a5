// Network stream receiver stand-in: connection attempts answered by a
// script per mode, media pushed by the test as byte blobs, and events
// delivered on each receiver's own thread. It opens no socket. One mutex
// guards every receiver and the scripts; its condition serves the event
// threads and the hand-offs.
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>

#include "AurivoxStandIn.h"
#include "StandInHandles.h"

// Outside the anonymous namespace: the public object holds it.
namespace StandIn
{
struct StreamerMedia
{
    std::vector<uint8_t> oBytes;
    uint32_t uiTimeMs;
};
} // namespace StandIn

namespace
{
const char* const kStreamerKind = "network stream receiver";
const uint32_t sc_uiConfigLength = 64;
// The four port bytes fill offsets 52 to 55, inside the 64 bytes that GetConfig demands.
const uint32_t sc_uiPortOffset = 52;
} // namespace

struct tagLNetStreamer_Private
{
    AurivoxStandIn_ReceiverInfo oInfo;
    std::deque<StandIn::StreamerMedia> oMedia;
    std::deque<uint32_t> oEvents;
    uint64_t ui64Delivered = 0;
    // Number of events queued so far; SendNetEvent uses the new value as its ticket and waits
    // until ui64Delivered reaches it.
    uint64_t ui64Sent = 0;
    bool bStopping = false;
    std::thread oThread;
};

namespace
{
// Answers for one connection mode: oAttempts is used up front first, then bThereafter answers
// every later attempt. uiCount counts refused attempts too.
struct Script
{
    std::deque<bool> oAttempts;
    bool bThereafter = true;
    uint32_t uiCount = 0;
};

std::mutex g_oStreamerLock;
std::condition_variable g_oStreamerChanged;
// Index 0 answers plain connections, index 1 multicast ones.
Script g_aoScripts[2];
std::vector<tagLNetStreamer_Private*> g_oReceivers;
uint32_t g_uiMade = 0;
uint32_t g_uiLent = 0;
uint32_t g_uiPort = 5000;
AurivoxStandIn_ReceiverInfo g_oLastAttempt;

// Compares addresses without dereferencing, so a destroyed receiver may be passed in. Unlike
// CheckHandle it reports no misuse. The caller holds g_oStreamerLock.
bool IsAlive(const tagLNetStreamer_Private* receiver)
{
    for (const tagLNetStreamer_Private* live : g_oReceivers)
    {
        if (live == receiver)
            return true;
    }
    return false;
}

// Stops at the first NUL or at length, whichever comes first, so the source need not be
// terminated: "abc" plus a NUL with length 8 gives "abc". A null address gives an empty string.
std::string Text(uint64_t address, uint32_t length)
{
    const char* text = reinterpret_cast<const char*>(address);
    return text == nullptr ? std::string() : std::string(text, strnlen(text, length));
}

void RunEvents(tagLNetStreamer_Private* receiver)
{
    std::unique_lock<std::mutex> lock(g_oStreamerLock);
    for (;;)
    {
        g_oStreamerChanged.wait(lock, [&] { return receiver->bStopping || !receiver->oEvents.empty(); });
        // Waking with no event means bStopping is set, which is the only way out of the loop.
        if (receiver->oEvents.empty())
            return;
        LNetStreamer_EventType type = receiver->oEvents.front();
        receiver->oEvents.pop_front();
        const tagLNetStreamer_Settings settings = receiver->oInfo.oSettings;
        // The callback runs unlocked because the receiver calls it may make take this same
        // non-recursive mutex. The receiver stays valid meanwhile, since LNetStreamer_Destroy
        // joins this thread before deleting it.
        lock.unlock();
        LNetStreamer_EventCallbackFn callback = reinterpret_cast<LNetStreamer_EventCallbackFn>(settings.ui64Callback);
        if (callback != nullptr)
            callback(reinterpret_cast<void*>(settings.ui64Context), receiver, &type);
        lock.lock();
        // Counted after the callback returns, and also when there is no callback, so a waiting
        // SendNetEvent always sees its event finished.
        ++receiver->ui64Delivered;
        g_oStreamerChanged.notify_all();
    }
}
} // namespace

int32_t LNetStreamer_Create(const tagLNetStreamer_Settings* settings, tagLNetStreamer_Private** receiver)
{
    if (settings == nullptr || receiver == nullptr)
        return LStatus_INVALID_PARAM;
    AurivoxStandIn_ReceiverInfo info;
    info.oSettings = *settings;
    info.uiFlags = settings->uiFlags;
    info.oAddress = Text(settings->ui64Address, settings->uiAddressLength);
    // Bit 0x10 selects multicast: flags 0x11 give a non-zero result and so use script 1, while
    // 0x01 uses script 0.
    const bool multicast = (settings->uiFlags & 0x10u) != 0;
    if (multicast)
        info.oGroup = Text(settings->ui64Multicast, settings->uiMulticastLength);
    std::lock_guard<std::mutex> lock(g_oStreamerLock);
    // Stored before the script answers, so a refused attempt can be inspected as well.
    g_oLastAttempt = info;
    Script& script = g_aoScripts[multicast ? 1 : 0];
    ++script.uiCount;
    // With attempts {false, true} and bThereafter false, the first call fails, the second connects
    // and the third fails again.
    bool connects = script.bThereafter;
    if (!script.oAttempts.empty())
    {
        connects = script.oAttempts.front();
        script.oAttempts.pop_front();
    }
    if (!connects)
        return LStatus_FAIL;
    tagLNetStreamer_Private* made = new tagLNetStreamer_Private;
    made->oInfo = info;
    StandIn::AddHandle(made, kStreamerKind);
    g_oReceivers.push_back(made);
    ++g_uiMade;
    // The new thread blocks on g_oStreamerLock until this function returns, so the caller's
    // pointer is set before any callback can run.
    made->oThread = std::thread(RunEvents, made);
    *receiver = made;
    g_oStreamerChanged.notify_all();
    return LStatus_OK;
}

// Unlists the receiver, stops its thread, then deletes it. It must not be called from the
// receiver's own callback, because a thread cannot join itself.
int32_t LNetStreamer_Destroy(tagLNetStreamer_Private* receiver)
{
    {
        std::lock_guard<std::mutex> lock(g_oStreamerLock);
        if (!StandIn::RemoveHandle(receiver, kStreamerKind, "LNetStreamer_Destroy"))
            return LStatus_INVALID_PARAM;
        for (size_t i = 0; i < g_oReceivers.size(); ++i)
        {
            if (g_oReceivers[i] == receiver)
            {
                g_oReceivers.erase(g_oReceivers.begin() + static_cast<long>(i));
                break;
            }
        }
        receiver->bStopping = true;
        // RunEvents leaves only on an empty queue, so undelivered events are dropped here instead
        // of being delivered during shutdown.
        receiver->oEvents.clear();
        // Wakes the event thread, and also any SendNetEvent or WaitMediaFetched call, whose
        // conditions now find the receiver gone.
        g_oStreamerChanged.notify_all();
    }
    // The event thread may be inside the callback: it is joined without the lock.
    receiver->oThread.join();
    std::lock_guard<std::mutex> lock(g_oStreamerLock);
    g_oStreamerChanged.notify_all();
    delete receiver;
    return LStatus_OK;
}

int32_t LNetStreamer_GetConfigLength(tagLNetStreamer_Private* receiver, uint32_t kind, uint32_t* length)
{
    std::lock_guard<std::mutex> lock(g_oStreamerLock);
    if (!StandIn::CheckHandle(receiver, kStreamerKind, "LNetStreamer_GetConfigLength") || kind != 1 ||
        length == nullptr)
        return LStatus_INVALID_PARAM;
    *length = sc_uiConfigLength;
    return LStatus_OK;
}

int32_t LNetStreamer_GetConfig(tagLNetStreamer_Private* receiver, void* buffer, uint32_t length)
{
    std::lock_guard<std::mutex> lock(g_oStreamerLock);
    if (!StandIn::CheckHandle(receiver, kStreamerKind, "LNetStreamer_GetConfig") || buffer == nullptr ||
        length < sc_uiConfigLength)
        return LStatus_INVALID_PARAM;
    // Only the port is written; the other bytes of the buffer keep what the caller had there.
    std::memcpy(static_cast<uint8_t*>(buffer) + sc_uiPortOffset, &g_uiPort, sizeof(g_uiPort));
    return LStatus_OK;
}

// Hands over the oldest queued blob as a separate heap copy that the caller gives back through
// LNetStreamer_ReleaseMedia. An empty queue returns -3 and leaves media untouched.
int32_t LNetStreamer_GetMedia(tagLNetStreamer_Private* receiver, tagLNetStreamer_Media* media)
{
    std::lock_guard<std::mutex> lock(g_oStreamerLock);
    if (!StandIn::CheckHandle(receiver, kStreamerKind, "LNetStreamer_GetMedia") || media == nullptr)
        return LStatus_INVALID_PARAM;
    if (receiver->oMedia.empty())
        return -3;
    StandIn::StreamerMedia next = receiver->oMedia.front();
    receiver->oMedia.pop_front();
    // The extra byte keeps the allocation non-empty for an empty blob and is not counted in
    // uiSize.
    uint8_t* copy = new uint8_t[next.oBytes.size() + 1];
    if (!next.oBytes.empty())
        std::memcpy(copy, next.oBytes.data(), next.oBytes.size());
    StandIn::AddHandle(copy, "media");
    ++g_uiLent;
    media->ui64Data = reinterpret_cast<uint64_t>(copy);
    media->uiOffset = 0;
    media->uiSize = static_cast<uint32_t>(next.oBytes.size());
    media->uiTime = next.uiTimeMs;
    // Wakes WaitMediaFetched, which may be waiting for this queue to run empty.
    g_oStreamerChanged.notify_all();
    return LStatus_OK;
}

// The receiver must still be alive, so lent buffers have to come back before it is destroyed.
int32_t LNetStreamer_ReleaseMedia(tagLNetStreamer_Private* receiver, tagLNetStreamer_Media* media)
{
    std::lock_guard<std::mutex> lock(g_oStreamerLock);
    if (!StandIn::CheckHandle(receiver, kStreamerKind, "LNetStreamer_ReleaseMedia") || media == nullptr)
        return LStatus_INVALID_PARAM;
    uint8_t* copy = reinterpret_cast<uint8_t*>(media->ui64Data);
    // The buffer is found by its address, so ui64Data must be unchanged. Removing the handle
    // before the delete turns a second release into a reported misuse.
    if (!StandIn::RemoveHandle(copy, "media", "LNetStreamer_ReleaseMedia"))
        return LStatus_INVALID_PARAM;
    delete[] copy;
    --g_uiLent;
    return LStatus_OK;
}

void AurivoxStandIn_ScriptConnect(bool multicast, const std::vector<bool>& attempts, bool thereafter)
{
    std::lock_guard<std::mutex> lock(g_oStreamerLock);
    Script& script = g_aoScripts[multicast ? 1 : 0];
    // Replaces any answers still unused; the attempt count carries on.
    script.oAttempts.assign(attempts.begin(), attempts.end());
    script.bThereafter = thereafter;
}

uint32_t AurivoxStandIn_ConnectAttempts(bool multicast)
{
    std::lock_guard<std::mutex> lock(g_oStreamerLock);
    return g_aoScripts[multicast ? 1 : 0].uiCount;
}

AurivoxStandIn_ReceiverInfo AurivoxStandIn_LastConnectAttempt()
{
    std::lock_guard<std::mutex> lock(g_oStreamerLock);
    return g_oLastAttempt;
}

std::vector<tagLNetStreamer_Private*> AurivoxStandIn_Receivers()
{
    std::lock_guard<std::mutex> lock(g_oStreamerLock);
    return g_oReceivers;
}

AurivoxStandIn_ReceiverInfo AurivoxStandIn_Receiver(tagLNetStreamer_Private* receiver)
{
    std::lock_guard<std::mutex> lock(g_oStreamerLock);
    return StandIn::CheckHandle(receiver, kStreamerKind, "Receiver") ? receiver->oInfo : AurivoxStandIn_ReceiverInfo();
}

void AurivoxStandIn_WaitForReceiversMade(uint32_t count)
{
    std::unique_lock<std::mutex> lock(g_oStreamerLock);
    // Counts receivers made since the last reset, including destroyed ones: one destroyed plus one
    // alive satisfies a count of 2. There is no timeout.
    g_oStreamerChanged.wait(lock, [&] { return g_uiMade >= count; });
}

uint32_t AurivoxStandIn_ReceiversMade()
{
    std::lock_guard<std::mutex> lock(g_oStreamerLock);
    return g_uiMade;
}

void AurivoxStandIn_PushMedia(tagLNetStreamer_Private* receiver, const std::vector<uint8_t>& bytes, uint32_t timeMs)
{
    std::lock_guard<std::mutex> lock(g_oStreamerLock);
    // Queues silently without raising an event; a destroyed receiver is ignored.
    if (IsAlive(receiver))
        receiver->oMedia.push_back({bytes, timeMs});
}

uint32_t AurivoxStandIn_MediaQueued(tagLNetStreamer_Private* receiver)
{
    std::lock_guard<std::mutex> lock(g_oStreamerLock);
    return StandIn::CheckHandle(receiver, kStreamerKind, "MediaQueued") ? static_cast<uint32_t>(receiver->oMedia.size())
                                                                        : 0;
}

uint32_t AurivoxStandIn_MediaLent()
{
    std::lock_guard<std::mutex> lock(g_oStreamerLock);
    return g_uiLent;
}

void AurivoxStandIn_WaitMediaFetched(tagLNetStreamer_Private* receiver)
{
    std::unique_lock<std::mutex> lock(g_oStreamerLock);
    // IsAlive is tested first so that a deleted receiver's queue is never read. Fetched does not
    // mean released; AurivoxStandIn_MediaLent tells that.
    g_oStreamerChanged.wait(lock, [&] { return !IsAlive(receiver) || receiver->oMedia.empty(); });
}

// Returns once the callback for this event has finished or the receiver is destroyed. Calling it
// from that receiver's own callback would wait forever, as the delivery count cannot advance until
// the callback returns.
void AurivoxStandIn_SendNetEvent(tagLNetStreamer_Private* receiver, uint32_t type)
{
    std::unique_lock<std::mutex> lock(g_oStreamerLock);
    if (!IsAlive(receiver))
        return;
    receiver->oEvents.push_back(type);
    // If two threads send at once and get tickets 1 and 2, the first is released when
    // ui64Delivered reaches 1, the second at 2.
    const uint64_t ticket = ++receiver->ui64Sent;
    g_oStreamerChanged.notify_all();
    // A destroyed receiver delivers nothing more.
    g_oStreamerChanged.wait(lock, [&] { return !IsAlive(receiver) || receiver->ui64Delivered >= ticket; });
}

void AurivoxStandIn_SetNetPort(uint32_t port)
{
    std::lock_guard<std::mutex> lock(g_oStreamerLock);
    g_uiPort = port;
}

// Restores scripts, attempt counts, port and last attempt. Live receivers and g_uiLent stay, so
// buffers still out can be returned without the count going below zero.
void AurivoxStandIn_ResetNet()
{
    std::lock_guard<std::mutex> lock(g_oStreamerLock);
    for (Script& script : g_aoScripts)
        script = Script();
    g_uiMade = 0;
    g_uiPort = 5000;
    g_oLastAttempt = AurivoxStandIn_ReceiverInfo();
}
