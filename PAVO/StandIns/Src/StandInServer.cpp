// The server channel in process. A channel holds the chunks the client
// queued for the server, the chunk announced by the last wait, and the
// client inboxes. A channel object is never freed before the library is
// unloaded, so a wait that LServer_Destroy ends can still leave it. One mutex
// and one condition variable guard every channel.
//
// With the socket variable set, a process has one link to its remote client,
// made with the first channel created while no link is up (a create fails
// when the client cannot be reached). The link belongs to the channel the
// server first takes submissions from or sends on (its main channel, even
// when the product-information channel, which is only ever filled, was made
// first); until then to the channel that made it. Its reader thread puts the
// client's chunks in the holder's queue (kept aside until a channel claims
// the link) and runs the stand-in controls the client sends, answering them
// on the link; the holder's sends go on the link, under the link's send
// mutex, instead of into an inbox. Destroying the holder ends the link and
// whatever its reader runs, a control's wait included.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

#include "AurivoxStandIn.h"
#include "StandInControl.h"
#include "StandInHandles.h"
#include "StandInQueues.h"
#include "StandInWire.h"

struct LSERVER_OBJECT
{
    LDEVICE_OBJECT* m_pDevice = nullptr;
    bool m_bDestroyed = false;
    bool m_bImmediate = false;
    uint32_t m_uiWaiters = 0;
    uint32_t m_uiBlockedWaits = 0; // waits that found nothing queued and blocked
    uint32_t m_uiExpiry = 0;       // grows to end the waits under way as timed out
    std::deque<std::pair<uint8_t, AurivoxStandIn_Chunk>> m_oInbound;
    std::map<uint8_t, std::vector<uint8_t>> m_oAnnounced;
    std::map<uint8_t, std::vector<AurivoxStandIn_Chunk>> m_oInbox;
    std::vector<uint8_t> m_oProductInfo;
};

namespace
{
const char* const kServerKind = "server channel";
constexpr uint32_t kMaxChunkPayload = 104;
using StandIn::kHeadSize;
constexpr uint32_t kHeadArea = 32;

std::mutex g_oServerLock;
std::condition_variable g_oServerChanged;
std::vector<std::unique_ptr<LSERVER_OBJECT>> g_oChannels; // every channel ever made
LSERVER_OBJECT* g_pLast = nullptr;

uint32_t LiveOn(LDEVICE_OBJECT* device)
{
    return static_cast<uint32_t>(std::count_if(g_oChannels.begin(), g_oChannels.end(), [device](auto& c) {
        return c->m_pDevice == device && !c->m_bDestroyed;
    }));
}

// The process's link to its remote client. g_oServerLock guards the holder,
// the claim, the chunks kept aside and bUp; oSendLock guards every write on
// the socket and its close (iFd is set under both).
struct ClientLink
{
    bool bUp = false; // made and not yet ended (ending included)
    int iFd = -1;
    std::thread oReader;
    LSERVER_OBJECT* pHolder = nullptr;
    bool bClaimed = false;
    std::deque<std::pair<uint8_t, AurivoxStandIn_Chunk>> oAside;
    std::mutex oSendLock;
    std::atomic<bool> bEnding{false}; // ends the reader's control waits
};
ClientLink g_oLink;

// The holder's sends; false when the link is down.
bool SendOnLink(uint8_t clientId, const AurivoxStandIn_Chunk& chunk)
{
    std::lock_guard<std::mutex> send(g_oLink.oSendLock);
    if (g_oLink.iFd < 0)
    {
        return false;
    }
    const std::vector<uint8_t> wire = AurivoxStandIn_EncodeWireChunk(clientId, chunk);
    StandIn::SendAll(g_oLink.iFd, wire.data(), wire.size());
    return true;
}

// The server uses the channel for its client: the first such channel takes
// the link over from the channel that made it. Under g_oServerLock.
void Claim(LSERVER_OBJECT* server)
{
    if (!g_oLink.bUp || g_oLink.bClaimed || g_oLink.pHolder == nullptr || server->m_bDestroyed)
    {
        return;
    }
    g_oLink.pHolder = server;
    g_oLink.bClaimed = true;
    for (auto& entry : g_oLink.oAside)
    {
        server->m_oInbound.push_back(std::move(entry));
    }
    g_oLink.oAside.clear();
    g_oServerChanged.notify_all();
}

void Deliver(LSERVER_OBJECT* server, uint8_t clientId, AurivoxStandIn_Chunk chunk)
{
    bool holder = false;
    {
        std::lock_guard<std::mutex> lock(g_oServerLock);
        holder = g_oLink.bUp && g_oLink.pHolder == server;
    }
    if (holder && SendOnLink(clientId, chunk))
    {
        return;
    }
    std::lock_guard<std::mutex> lock(g_oServerLock);
    server->m_oInbox[clientId].push_back(std::move(chunk));
}

// Reader thread of the link: whole chunks go to the holder's queue until the
// link ends or carries something that is no chunk; a control chunk is run
// here and answered on the link.
void ReadLink(int fd, LDEVICE_OBJECT* device)
{
    std::vector<uint8_t> pending;
    uint8_t bytes[4096];
    for (;;)
    {
        const ssize_t n = ::recv(fd, bytes, sizeof(bytes), 0);
        if (n <= 0)
        {
            return;
        }
        pending.insert(pending.end(), bytes, bytes + n);
        for (;;)
        {
            uint8_t clientId = 0;
            AurivoxStandIn_Chunk chunk;
            const int32_t taken = AurivoxStandIn_DecodeWireChunk(pending.data(), pending.size(), &clientId, &chunk);
            if (taken < 0)
            {
                return;
            }
            if (taken == 0)
            {
                break;
            }
            pending.erase(pending.begin(), pending.begin() + taken);
            if (clientId == AURIVOX_STANDIN_CONTROL_CLIENT)
            {
                StandIn::RunControl(
                    device, chunk.oPayload,
                    [](uint32_t op, uint32_t result) {
                        const uint32_t reply[2] = {op, result};
                        SendOnLink(AURIVOX_STANDIN_CONTROL_CLIENT,
                                   AurivoxStandIn_CutChunks(op, reply, sizeof(reply))[0]);
                    },
                    g_oLink.bEnding);
                continue;
            }
            std::lock_guard<std::mutex> lock(g_oServerLock);
            if (g_oLink.bClaimed)
            {
                g_oLink.pHolder->m_oInbound.emplace_back(clientId, std::move(chunk));
            }
            else
            {
                g_oLink.oAside.emplace_back(clientId, std::move(chunk));
            }
            g_oServerChanged.notify_all();
        }
    }
}

// Connects to the remote client named by the socket variable; -1 when none
// is named or the link is up already, -2 when the client cannot be reached.
int Connect()
{
    const char* path = std::getenv(AURIVOX_STANDIN_SOCKET_VARIABLE);
    sockaddr_un address{};
    if (path == nullptr || g_oLink.bUp || std::strlen(path) >= sizeof(address.sun_path))
    {
        return -1;
    }
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, path);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0)
    {
        ::close(fd);
        return -2;
    }
    return fd;
}

// Ends the link its holder is destroyed with: the reader's control wait and
// its read end, then the socket closes. Called without g_oServerLock.
void EndLink(std::thread reader)
{
    int fd = -1;
    {
        std::lock_guard<std::mutex> send(g_oLink.oSendLock);
        fd = g_oLink.iFd;
    }
    g_oLink.bEnding.store(true);
    StandIn::WakeQueueWaits();
    ::shutdown(fd, SHUT_RDWR);
    reader.join();
    {
        std::lock_guard<std::mutex> send(g_oLink.oSendLock);
        ::close(g_oLink.iFd);
        g_oLink.iFd = -1;
    }
    std::lock_guard<std::mutex> lock(g_oServerLock);
    g_oLink.bEnding.store(false);
    g_oLink.bUp = false;
}
} // namespace

int32_t LServer_Create(LDEVICE_OBJECT* device, const tagLServer_Config* config, LSERVER_OBJECT** server)
{
    if (device == nullptr || config == nullptr || server == nullptr)
    {
        return LStatus_INVALID_PARAM;
    }
    std::lock_guard<std::mutex> lock(g_oServerLock);
    if (LiveOn(device) >= 2)
    {
        return LStatus_RESOURCES_BUSY;
    }
    const int link = Connect();
    if (link == -2)
    {
        return LStatus_FAIL;
    }
    g_oChannels.push_back(std::make_unique<LSERVER_OBJECT>());
    LSERVER_OBJECT* s = g_oChannels.back().get();
    s->m_pDevice = device;
    if (link >= 0)
    {
        {
            std::lock_guard<std::mutex> send(g_oLink.oSendLock);
            g_oLink.iFd = link;
        }
        g_oLink.bUp = true;
        g_oLink.pHolder = s;
        g_oLink.bClaimed = false;
        g_oLink.oAside.clear();
        g_oLink.oReader = std::thread(ReadLink, link, device);
    }
    StandIn::AddHandle(s, kServerKind);
    g_pLast = s;
    *server = s;
    return LStatus_OK;
}

int32_t LServer_Destroy(LSERVER_OBJECT* server)
{
    if (!StandIn::RemoveHandle(server, kServerKind, "LServer_Destroy"))
    {
        return LStatus_INVALID_PARAM;
    }
    std::thread reader;
    bool holder = false;
    {
        std::lock_guard<std::mutex> lock(g_oServerLock);
        server->m_bDestroyed = true;
        if (g_pLast == server)
        {
            g_pLast = nullptr;
        }
        if (g_oLink.bUp && g_oLink.pHolder == server)
        {
            holder = true;
            g_oLink.pHolder = nullptr;
            g_oLink.bClaimed = false;
            g_oLink.oAside.clear();
            reader = std::move(g_oLink.oReader);
        }
        g_oServerChanged.notify_all();
    }
    if (holder)
    {
        EndLink(std::move(reader));
    }
    return LStatus_OK;
}

int32_t LServer_WaitSubmission(LSERVER_OBJECT* server, uint8_t* clientId, void* head, uint32_t timeoutMs)
{
    if (!StandIn::CheckHandle(server, kServerKind, "LServer_WaitSubmission") || clientId == nullptr || head == nullptr)
    {
        return LStatus_INVALID_PARAM;
    }
    std::unique_lock<std::mutex> lock(g_oServerLock);
    Claim(server);
    const uint32_t expiry = server->m_uiExpiry;
    auto ready = [server, expiry] {
        return server->m_bDestroyed || server->m_uiExpiry != expiry || !server->m_oInbound.empty();
    };
    if (!ready())
    {
        if (server->m_bImmediate)
        {
            return LStatus_TIMEOUT;
        }
        ++server->m_uiWaiters;
        ++server->m_uiBlockedWaits;
        g_oServerChanged.notify_all();
        g_oServerChanged.wait_for(lock, std::chrono::milliseconds(timeoutMs), ready);
        --server->m_uiWaiters;
    }
    if (server->m_bDestroyed)
    {
        return LStatus_CANCELED;
    }
    if (server->m_oInbound.empty() || server->m_uiExpiry != expiry)
    {
        return LStatus_TIMEOUT;
    }
    auto entry = std::move(server->m_oInbound.front());
    server->m_oInbound.pop_front();
    std::memcpy(head, entry.second.aucHead, kHeadSize);
    *clientId = entry.first;
    server->m_oAnnounced[entry.first] = std::move(entry.second.oPayload);
    return LStatus_OK;
}

int32_t LServer_GetSubmissionData(LSERVER_OBJECT* server, uint8_t clientId, uint32_t length, void* destination)
{
    if (!StandIn::CheckHandle(server, kServerKind, "LServer_GetSubmissionData") || destination == nullptr)
    {
        return LStatus_INVALID_PARAM;
    }
    std::lock_guard<std::mutex> lock(g_oServerLock);
    auto it = server->m_oAnnounced.find(clientId);
    if (it == server->m_oAnnounced.end() || it->second.size() != length)
    {
        return LStatus_INVALID_PARAM;
    }
    if (length != 0)
    {
        std::memcpy(destination, it->second.data(), length);
    }
    server->m_oAnnounced.erase(it);
    return LStatus_OK;
}

int32_t LServer_SendNotification(LSERVER_OBJECT* server, uint8_t clientId, tagLClientServer_Notification* message,
                                 LDEVICETHREAD_OBJECT* queue, uint32_t /*timeoutMs*/)
{
    if (!StandIn::CheckHandle(server, kServerKind, "LServer_SendNotification") || message == nullptr)
    {
        return LStatus_INVALID_PARAM;
    }
    const uint8_t length = message->aucHead[8];
    if (length < kHeadSize || length > kHeadSize + kMaxChunkPayload)
    {
        return LStatus_INVALID_PARAM;
    }
    {
        std::lock_guard<std::mutex> lock(g_oServerLock);
        Claim(server);
    }
    // The sender frees its buffer after the call: the chunk is copied now.
    AurivoxStandIn_Chunk chunk;
    std::memcpy(chunk.aucHead, message->aucHead, kHeadSize);
    const uint8_t* payload = reinterpret_cast<const uint8_t*>(message) + kHeadArea;
    chunk.oPayload.assign(payload, payload + (length - kHeadSize));
    if (queue == nullptr)
    {
        Deliver(server, clientId, std::move(chunk));
        return LStatus_OK;
    }
    auto shared = std::make_shared<AurivoxStandIn_Chunk>(std::move(chunk));
    return AurivoxStandIn_SubmitWork(queue, [server, clientId, shared] { Deliver(server, clientId, *shared); }) != 0
               ? LStatus_OK
               : LStatus_INVALID_PARAM;
}

int32_t LServer_FillSharedMemoryProductInfo(LSERVER_OBJECT* server, const void* block, uint32_t size)
{
    if (!StandIn::CheckHandle(server, kServerKind, "LServer_FillSharedMemoryProductInfo") || block == nullptr ||
        size > 4096)
    {
        return LStatus_INVALID_PARAM;
    }
    std::lock_guard<std::mutex> lock(g_oServerLock);
    const uint8_t* bytes = static_cast<const uint8_t*>(block);
    server->m_oProductInfo.assign(bytes, bytes + size);
    return LStatus_OK;
}

LSERVER_OBJECT* AurivoxStandIn_LastChannel()
{
    std::lock_guard<std::mutex> lock(g_oServerLock);
    return g_pLast;
}

uint32_t AurivoxStandIn_ChannelCount(LDEVICE_OBJECT* device)
{
    std::lock_guard<std::mutex> lock(g_oServerLock);
    return LiveOn(device);
}

void AurivoxStandIn_ClientInject(LSERVER_OBJECT* server, uint8_t clientId, const AurivoxStandIn_Chunk& chunk)
{
    if (!StandIn::CheckHandle(server, kServerKind, "AurivoxStandIn_ClientInject"))
    {
        return;
    }
    std::lock_guard<std::mutex> lock(g_oServerLock);
    server->m_oInbound.emplace_back(clientId, chunk);
    g_oServerChanged.notify_all();
}

void AurivoxStandIn_ClientInjectChunks(LSERVER_OBJECT* server, uint8_t clientId,
                                       const std::vector<AurivoxStandIn_Chunk>& chunks)
{
    if (!StandIn::CheckHandle(server, kServerKind, "AurivoxStandIn_ClientInjectChunks"))
    {
        return;
    }
    std::lock_guard<std::mutex> lock(g_oServerLock);
    for (const AurivoxStandIn_Chunk& chunk : chunks)
    {
        server->m_oInbound.emplace_back(clientId, chunk);
    }
    g_oServerChanged.notify_all();
}

void AurivoxStandIn_ExpireWaits(LSERVER_OBJECT* server)
{
    std::lock_guard<std::mutex> lock(g_oServerLock);
    ++server->m_uiExpiry;
    g_oServerChanged.notify_all();
}

uint32_t AurivoxStandIn_BlockedWaits(LSERVER_OBJECT* server)
{
    std::lock_guard<std::mutex> lock(g_oServerLock);
    return server->m_uiBlockedWaits;
}

void AurivoxStandIn_WaitForBlockedWaits(LSERVER_OBJECT* server, uint32_t count)
{
    std::unique_lock<std::mutex> lock(g_oServerLock);
    g_oServerChanged.wait(lock, [server, count] { return server->m_uiBlockedWaits >= count; });
}

std::vector<AurivoxStandIn_Chunk> AurivoxStandIn_CutChunks(uint32_t tag, const void* record, uint32_t size)
{
    const uint8_t* bytes = static_cast<const uint8_t*>(record);
    const uint64_t word = static_cast<uint64_t>(size) | (static_cast<uint64_t>(tag) << 32);
    std::vector<AurivoxStandIn_Chunk> chunks;
    uint32_t done = 0;
    do
    {
        const uint32_t part = std::min(size - done, kMaxChunkPayload);
        AurivoxStandIn_Chunk chunk{};
        chunk.aucHead[8] = static_cast<uint8_t>(kHeadSize + part);
        std::memcpy(chunk.aucHead + 16, &word, sizeof(word));
        chunk.oPayload.assign(bytes + done, bytes + done + part);
        chunks.push_back(std::move(chunk));
        done += part;
    } while (done < size);
    return chunks;
}

void AurivoxStandIn_ClientSubmit(LSERVER_OBJECT* server, uint8_t clientId, uint32_t tag, const void* record,
                                 uint32_t size)
{
    // All chunks are queued at once, so the server never waits between them.
    AurivoxStandIn_ClientInjectChunks(server, clientId, AurivoxStandIn_CutChunks(tag, record, size));
}

std::vector<AurivoxStandIn_Chunk> AurivoxStandIn_ClientChunks(LSERVER_OBJECT* server, uint8_t clientId)
{
    std::lock_guard<std::mutex> lock(g_oServerLock);
    auto it = server->m_oInbox.find(clientId);
    return it == server->m_oInbox.end() ? std::vector<AurivoxStandIn_Chunk>{} : it->second;
}

std::vector<AurivoxStandIn_Message> AurivoxStandIn_Reassemble(const std::vector<AurivoxStandIn_Chunk>& chunks)
{
    std::vector<AurivoxStandIn_Message> messages;
    for (const AurivoxStandIn_Chunk& chunk : chunks)
    {
        uint64_t word = 0;
        std::memcpy(&word, chunk.aucHead + 16, sizeof(word));
        const uint32_t tag = static_cast<uint32_t>(word >> 32);
        const uint32_t total = static_cast<uint32_t>(word);
        // The chunk continues the open message of its tag, else opens one.
        auto open = std::find_if(messages.begin(), messages.end(), [tag](const AurivoxStandIn_Message& m) {
            return m.uiTag == tag && m.oPayload.size() < m.uiTotal;
        });
        if (open == messages.end())
        {
            messages.push_back({tag, total, {}});
            open = messages.end() - 1;
        }
        open->oPayload.insert(open->oPayload.end(), chunk.oPayload.begin(), chunk.oPayload.end());
    }
    return messages;
}

std::vector<AurivoxStandIn_Message> AurivoxStandIn_ClientMessages(LSERVER_OBJECT* server, uint8_t clientId)
{
    return AurivoxStandIn_Reassemble(AurivoxStandIn_ClientChunks(server, clientId));
}

void AurivoxStandIn_SetImmediateTimeouts(LSERVER_OBJECT* server, bool immediate)
{
    std::lock_guard<std::mutex> lock(g_oServerLock);
    server->m_bImmediate = immediate;
}

uint32_t AurivoxStandIn_ChannelWaiters(LSERVER_OBJECT* server)
{
    std::lock_guard<std::mutex> lock(g_oServerLock);
    return server->m_uiWaiters;
}

std::vector<uint8_t> AurivoxStandIn_ProductInfo(LSERVER_OBJECT* server)
{
    std::lock_guard<std::mutex> lock(g_oServerLock);
    return server->m_oProductInfo;
}
