// The remote client of the server channel: a process apart from the server
// that listens on a Unix-domain socket, takes the server's connection, and
// exchanges wire chunks with it. Also the wire form of a chunk, shared with
// the server side. Not thread-safe: one thread drives a remote client.
#include <cerrno>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "AurivoxStandIn.h"
#include "StandInWire.h"

namespace
{
using StandIn::kHeadSize;
// On the wire a chunk is one client id byte, its head, a 4-byte payload length, then the payload.
constexpr size_t kWireHead = 1 + kHeadSize + 4;
// The head keeps head size plus payload size in a single byte, which caps the payload at 255 less
// the head.
constexpr uint32_t kMaxPayload = 255 - kHeadSize;
} // namespace

struct AurivoxStandIn_RemoteClient
{
    std::string m_oPath;
    int m_iListen = -1;
    int m_iLink = -1;
    std::vector<uint8_t> m_oPending; // received bytes not yet a whole chunk
};

namespace StandIn
{
// A stream send may take only part of the bytes: if 60 of 100 go out, the loop sends the other 40.
// MSG_NOSIGNAL turns a closed peer into an error return instead of SIGPIPE. After false, part of
// the data may already have gone out.
bool SendAll(int fd, const uint8_t* bytes, size_t size)
{
    while (size > 0)
    {
        const ssize_t n = ::send(fd, bytes, size, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
        {
            continue;
        }
        if (n <= 0)
        {
            return false;
        }
        bytes += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}
} // namespace StandIn

std::vector<uint8_t> AurivoxStandIn_EncodeWireChunk(uint8_t clientId, const AurivoxStandIn_Chunk& chunk)
{
    std::vector<uint8_t> wire(kWireHead + chunk.oPayload.size());
    wire[0] = clientId;
    std::memcpy(&wire[1], chunk.aucHead, kHeadSize);
    const uint32_t length = static_cast<uint32_t>(chunk.oPayload.size());
    // Copied in the machine's own byte order, which serves because both ends of a Unix-domain
    // socket run on one machine.
    std::memcpy(&wire[1 + kHeadSize], &length, 4);
    if (length != 0)
    {
        std::memcpy(&wire[kWireHead], chunk.oPayload.data(), length);
    }
    return wire;
}

// Returns the bytes used, 0 when more are needed, or -1 for an impossible length; the outputs are
// written only on a positive result. With a 10-byte payload, kWireHead + 9 bytes give 0 and one
// more gives kWireHead + 10.
int32_t AurivoxStandIn_DecodeWireChunk(const uint8_t* bytes, size_t size, uint8_t* clientId,
                                       AurivoxStandIn_Chunk* chunk)
{
    if (size < kWireHead)
    {
        return 0;
    }
    uint32_t length = 0;
    std::memcpy(&length, bytes + 1 + kHeadSize, 4);
    // Checked before the size test, so a bad length fails at once instead of making the caller
    // collect bytes for it.
    if (length > kMaxPayload)
    {
        return -1;
    }
    if (size < kWireHead + length)
    {
        return 0;
    }
    *clientId = bytes[0];
    std::memcpy(chunk->aucHead, bytes + 1, kHeadSize);
    chunk->oPayload.assign(bytes + kWireHead, bytes + kWireHead + length);
    return static_cast<int32_t>(kWireHead + length);
}

AurivoxStandIn_RemoteClient* AurivoxStandIn_RemoteListen(const char* path)
{
    sockaddr_un address{};
    // A path as long as sun_path is refused too, as strcpy also writes the terminator.
    if (path == nullptr || std::strlen(path) >= sizeof(address.sun_path))
    {
        return nullptr;
    }
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, path);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
    {
        return nullptr;
    }
    ::unlink(path);
    // bind fails if the path exists, hence the unlink just before it, which removes a socket file
    // left from an earlier run.
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 || ::listen(fd, 1) != 0)
    {
        ::close(fd);
        return nullptr;
    }
    auto* client = new AurivoxStandIn_RemoteClient;
    client->m_oPath = path;
    client->m_iListen = fd;
    return client;
}

bool AurivoxStandIn_RemoteAccept(AurivoxStandIn_RemoteClient* client, uint32_t timeoutMs)
{
    pollfd p{client->m_iListen, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(timeoutMs)) != 1)
    {
        return false;
    }
    client->m_iLink = ::accept4(client->m_iListen, nullptr, nullptr, SOCK_CLOEXEC);
    return client->m_iLink >= 0;
}

bool AurivoxStandIn_RemoteInject(AurivoxStandIn_RemoteClient* client, uint8_t clientId,
                                 const AurivoxStandIn_Chunk& chunk)
{
    const std::vector<uint8_t> wire = AurivoxStandIn_EncodeWireChunk(clientId, chunk);
    return client->m_iLink >= 0 && StandIn::SendAll(client->m_iLink, wire.data(), wire.size());
}

// Stops at the first chunk that fails; those before it stay sent. A 250-byte record goes out as
// 104, 104 and 42 bytes, and an empty one still sends one chunk without payload.
bool AurivoxStandIn_RemoteSubmit(AurivoxStandIn_RemoteClient* client, uint8_t clientId, uint32_t tag,
                                 const void* record, uint32_t size)
{
    for (const AurivoxStandIn_Chunk& chunk : AurivoxStandIn_CutChunks(tag, record, size))
    {
        if (!AurivoxStandIn_RemoteInject(client, clientId, chunk))
        {
            return false;
        }
    }
    return true;
}

bool AurivoxStandIn_RemoteReceive(AurivoxStandIn_RemoteClient* client, uint32_t timeoutMs, uint8_t* clientId,
                                  AurivoxStandIn_Chunk* chunk)
{
    for (;;)
    {
        // Decoding comes before reading, because one recv can bring several chunks; the rest stay
        // in m_oPending for later calls. After a timeout a partial chunk is kept as well, and the
        // next call continues it.
        const int32_t taken =
            AurivoxStandIn_DecodeWireChunk(client->m_oPending.data(), client->m_oPending.size(), clientId, chunk);
        if (taken < 0)
        {
            return false;
        }
        if (taken > 0)
        {
            client->m_oPending.erase(client->m_oPending.begin(), client->m_oPending.begin() + taken);
            return true;
        }
        pollfd p{client->m_iLink, POLLIN, 0};
        // The timeout applies to each poll, so a chunk arriving in pieces can take longer in all.
        if (client->m_iLink < 0 || ::poll(&p, 1, static_cast<int>(timeoutMs)) != 1)
        {
            return false;
        }
        uint8_t bytes[4096];
        const ssize_t n = ::recv(client->m_iLink, bytes, sizeof(bytes), 0);
        if (n <= 0)
        {
            return false;
        }
        client->m_oPending.insert(client->m_oPending.end(), bytes, bytes + n);
    }
}

void AurivoxStandIn_RemoteClose(AurivoxStandIn_RemoteClient* client)
{
    if (client == nullptr)
    {
        return;
    }
    // Either descriptor may still be -1: the link is, when no server was accepted.
    for (int fd : {client->m_iLink, client->m_iListen})
    {
        if (fd >= 0)
        {
            ::close(fd);
        }
    }
    ::unlink(client->m_oPath.c_str());
    delete client;
}
