// The server channel in process. A channel holds the chunks the client
// queued for the server, the chunk announced by the last wait, and the
// client inboxes. A channel object is never freed before the library is
// unloaded, so a wait that LServer_Destroy ends can still leave it. One mutex
// and one condition variable guard every channel.
//
// A channel linked to a remote client (the socket variable set) takes the
// client's chunks from its reader thread into the same queue, and sends the
// server's chunks on the socket under its own send mutex instead of keeping
// them in an inbox; its reader runs the stand-in controls the client sends.
#include <algorithm>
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
    int m_iSocket = -1; // link to the remote client
    std::mutex m_oSendLock;
    std::thread m_oReader;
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

bool g_bSocketTaken = false; // a live channel of this process holds the link

void Deliver(LSERVER_OBJECT* server, uint8_t clientId, AurivoxStandIn_Chunk chunk)
{
    {
        std::lock_guard<std::mutex> lock(server->m_oSendLock);
        if (server->m_iSocket >= 0)
        {
            const std::vector<uint8_t> wire = AurivoxStandIn_EncodeWireChunk(clientId, chunk);
            StandIn::SendAll(server->m_iSocket, wire.data(), wire.size());
            return;
        }
    }
    std::lock_guard<std::mutex> lock(g_oServerLock);
    server->m_oInbox[clientId].push_back(std::move(chunk));
}

// Reader thread of a linked channel: whole chunks go to the server's queue
// until the link ends or carries something that is no chunk; a control
// chunk is run here and answered on the link.
void ReadLink(LSERVER_OBJECT* server)
{
    std::vector<uint8_t> pending;
    uint8_t bytes[4096];
    for (;;)
    {
        const ssize_t n = ::recv(server->m_iSocket, bytes, sizeof(bytes), 0);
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
                StandIn::RunControl(server->m_pDevice, chunk.oPayload, [server](uint32_t op, uint32_t result) {
                    const uint32_t reply[2] = {op, result};
                    Deliver(server, AURIVOX_STANDIN_CONTROL_CLIENT,
                            AurivoxStandIn_CutChunks(op, reply, sizeof(reply))[0]);
                });
                continue;
            }
            std::lock_guard<std::mutex> lock(g_oServerLock);
            server->m_oInbound.emplace_back(clientId, std::move(chunk));
            g_oServerChanged.notify_all();
        }
    }
}

// Connects to the remote client named by the socket variable; -1 when none
// is named or another channel holds the link.
int Link()
{
    const char* path = std::getenv(AURIVOX_STANDIN_SOCKET_VARIABLE);
    sockaddr_un address{};
    if (path == nullptr || g_bSocketTaken || std::strlen(path) >= sizeof(address.sun_path))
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
    const int link = Link();
    if (link == -2)
    {
        return LStatus_FAIL;
    }
    g_oChannels.push_back(std::make_unique<LSERVER_OBJECT>());
    LSERVER_OBJECT* s = g_oChannels.back().get();
    s->m_pDevice = device;
    if (link >= 0)
    {
        g_bSocketTaken = true;
        s->m_iSocket = link;
        s->m_oReader = std::thread(ReadLink, s);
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
    bool linked = false;
    if (server->m_oReader.joinable())
    {
        ::shutdown(server->m_iSocket, SHUT_RDWR);
        server->m_oReader.join();
        std::lock_guard<std::mutex> send(server->m_oSendLock);
        ::close(server->m_iSocket);
        server->m_iSocket = -1;
        linked = true;
    }
    std::lock_guard<std::mutex> lock(g_oServerLock);
    if (linked)
    {
        g_bSocketTaken = false;
    }
    server->m_bDestroyed = true;
    if (g_pLast == server)
    {
        g_pLast = nullptr;
    }
    g_oServerChanged.notify_all();
    return LStatus_OK;
}

int32_t LServer_WaitSubmission(LSERVER_OBJECT* server, uint8_t* clientId, void* head, uint32_t timeoutMs)
{
    if (!StandIn::CheckHandle(server, kServerKind, "LServer_WaitSubmission") || clientId == nullptr || head == nullptr)
    {
        return LStatus_INVALID_PARAM;
    }
    std::unique_lock<std::mutex> lock(g_oServerLock);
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
