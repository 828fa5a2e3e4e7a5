// The server channel between two processes: the remote client listens on a
// Unix-domain socket, starts the server side as its own process with the
// socket variable naming it, and exchanges a 340-byte record and its answer;
// and the wire form of a chunk, decoded from a byte stream.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "AurivoxStandIn.h"

// Plays the client end of the channel against a server end that is either a spawned peer or
// channels created in this process. The order is fixed: listen on the path, create the server end
// while the socket variable names that path, accept, then exchange. A submission reaches a server
// channel here through LServer_WaitSubmission and LServer_GetSubmissionData, and a notification
// comes back through AurivoxStandIn_RemoteReceive. Each path holds the process id, so test runs
// side by side do not share a socket. The last test needs no socket and checks only the byte
// encoding.
extern char** environ;

namespace
{
TEST(StandInChannelTest, RecordAndAnswerCrossTwoProcesses)
{
    const std::string path = "/tmp/standin-channel-" + std::to_string(::getpid()) + ".sock";
    AurivoxStandIn_RemoteClient* client = AurivoxStandIn_RemoteListen(path.c_str());
    ASSERT_NE(nullptr, client);

    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e)
    {
        env.emplace_back(*e);
    }
    // The string is added before the loop below takes any pointer, because a later push_back could
    // move the strings and leave envp dangling.
    env.push_back(std::string(AURIVOX_STANDIN_SOCKET_VARIABLE) + "=" + path);
    std::vector<char*> envp;
    for (std::string& e : env)
    {
        envp.push_back(&e[0]);
    }
    envp.push_back(nullptr);
    char peer[] = VLN_STANDIN_CHANNEL_PEER;
    char* argv[] = {peer, nullptr};
    pid_t pid = 0;
    ASSERT_EQ(0, ::posix_spawn(&pid, peer, nullptr, nullptr, argv, envp.data()));

    // The generous limits only guard against a hung peer.
    ASSERT_TRUE(AurivoxStandIn_RemoteAccept(client, 120000));
    std::vector<uint8_t> record(340);
    for (size_t i = 0; i < record.size(); ++i)
    {
        // The factor 7 is odd, so the bytes repeat only after 256 steps: i = 36 gives 255 and i =
        // 37 wraps to 6. A lost or swapped chunk therefore changes the payload.
        record[i] = static_cast<uint8_t>(i * 7 + 3);
    }
    ASSERT_TRUE(AurivoxStandIn_RemoteSubmit(client, 5, 0x1234, record.data(), 340));

    std::vector<AurivoxStandIn_Chunk> chunks;
    // Head byte 8 counts the 24-byte head plus the payload. A full chunk of 128 carries 104 bytes,
    // so 340 = 3 * 104 + 28 ends in a chunk of 52, and the four bytes of the closing message make
    // 28.
    const uint8_t lengths[] = {128, 128, 128, 52, 28};
    for (uint8_t expected : lengths)
    {
        SCOPED_TRACE(static_cast<int>(expected));
        uint8_t clientId = 0;
        AurivoxStandIn_Chunk chunk;
        ASSERT_TRUE(AurivoxStandIn_RemoteReceive(client, 120000, &clientId, &chunk));
        EXPECT_EQ(5, clientId);
        EXPECT_EQ(expected, chunk.aucHead[8]);
        chunks.push_back(chunk);
    }
    const auto messages = AurivoxStandIn_Reassemble(chunks);
    ASSERT_EQ(2u, messages.size());
    EXPECT_EQ(0x1234u, messages[0].uiTag);
    EXPECT_EQ(340u, messages[0].uiTotal);
    EXPECT_EQ(record, messages[0].oPayload);
    EXPECT_EQ(0u, messages[1].uiTag);
    EXPECT_EQ((std::vector<uint8_t>{'d', 'o', 'n', 'e'}), messages[1].oPayload);

    int status = -1;
    ASSERT_EQ(pid, ::waitpid(pid, &status, 0));
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(0, WEXITSTATUS(status));
    AurivoxStandIn_RemoteClose(client);
}

TEST(StandInChannelTest, OnlyTheFirstChannelOfAProcessTakesTheLink)
{
    const std::string path = "/tmp/standin-link-" + std::to_string(::getpid()) + ".sock";
    int dummy = 0;
    auto* device = reinterpret_cast<LDEVICE_OBJECT*>(&dummy);
    const tagLServer_Config config{{1, 0, 0, 0}};
    LSERVER_OBJECT* server = nullptr;
    // Nobody listens: the channel cannot reach its client.
    ::setenv(AURIVOX_STANDIN_SOCKET_VARIABLE, path.c_str(), 1);
    EXPECT_EQ(LStatus_FAIL, LServer_Create(device, &config, &server));

    // The variable still names this path, so the same call that failed above now finds a listener.
    AurivoxStandIn_RemoteClient* client = AurivoxStandIn_RemoteListen(path.c_str());
    ASSERT_NE(nullptr, client);
    ASSERT_EQ(0, LServer_Create(device, &config, &server));
    LSERVER_OBJECT* second = nullptr;
    // The second channel sees the same variable and is still created; it just gets no link, as its
    // inbox shows further down.
    ASSERT_EQ(0, LServer_Create(device, &config, &second));
    ::unsetenv(AURIVOX_STANDIN_SOCKET_VARIABLE);
    // Both ends run on this thread, so creating a channel must not wait for the client to accept.
    ASSERT_TRUE(AurivoxStandIn_RemoteAccept(client, 120000));

    const uint8_t record[3] = {1, 2, 3};
    ASSERT_TRUE(AurivoxStandIn_RemoteSubmit(client, 9, 77, record, 3));
    uint8_t head[24] = {};
    uint8_t clientId = 0;
    // The wait ends when the reader thread hands the chunk over.
    ASSERT_EQ(0, LServer_WaitSubmission(server, &clientId, head, 120000));
    EXPECT_EQ(9, clientId);
    EXPECT_EQ(27, head[8]);
    uint8_t payload[3] = {};
    ASSERT_EQ(0, LServer_GetSubmissionData(server, 9, 3, payload));
    EXPECT_EQ(0, std::memcmp(record, payload, 3));

    // The first channel answers on the socket, the second keeps its inbox.
    std::vector<uint8_t> message(32 + 3);
    // The message is the 24-byte head at offset 0 and the payload at offset 32; bytes 24 to 31
    // stay zero. Three bytes fit one chunk, so element 0 is the whole reply.
    const AurivoxStandIn_Chunk reply = AurivoxStandIn_CutChunks(77, record, 3)[0];
    std::memcpy(message.data(), reply.aucHead, 24);
    std::memcpy(message.data() + 32, record, 3);
    auto* note = reinterpret_cast<tagLClientServer_Notification*>(message.data());
    ASSERT_EQ(0, LServer_SendNotification(server, 9, note, nullptr, 10000));
    ASSERT_EQ(0, LServer_SendNotification(second, 9, note, nullptr, 10000));
    AurivoxStandIn_Chunk received;
    ASSERT_TRUE(AurivoxStandIn_RemoteReceive(client, 120000, &clientId, &received));
    EXPECT_EQ(reply.oPayload, received.oPayload);
    EXPECT_TRUE(AurivoxStandIn_ClientChunks(server, 9).empty());
    EXPECT_EQ(1u, AurivoxStandIn_ClientChunks(second, 9).size());

    // The link ends with its channel.
    EXPECT_EQ(0, LServer_Destroy(server));
    // The second channel is still alive here, so it does not take over the link.
    EXPECT_FALSE(AurivoxStandIn_RemoteReceive(client, 120000, &clientId, &received));
    EXPECT_EQ(0, LServer_Destroy(second));
    AurivoxStandIn_RemoteClose(client);
}

// The server's product-information channel is made before its main channel:
// the link still belongs to the channel the server takes submissions from,
// and the product-information channel, only ever filled, never holds it.
TEST(StandInChannelTest, TheLinkBelongsToTheChannelTheServerTakesSubmissionsFrom)
{
    const std::string path = "/tmp/standin-main-" + std::to_string(::getpid()) + ".sock";
    int dummy = 0;
    auto* device = reinterpret_cast<LDEVICE_OBJECT*>(&dummy);
    const tagLServer_Config config{{1, 0, 0, 0}};
    AurivoxStandIn_RemoteClient* client = AurivoxStandIn_RemoteListen(path.c_str());
    ASSERT_NE(nullptr, client);
    ::setenv(AURIVOX_STANDIN_SOCKET_VARIABLE, path.c_str(), 1);
    LSERVER_OBJECT* info = nullptr;
    ASSERT_EQ(0, LServer_Create(device, &config, &info));
    const uint8_t block[4] = {'Q', 'R', 'T', 0};
    ASSERT_EQ(0, LServer_FillSharedMemoryProductInfo(info, block, 4));
    LSERVER_OBJECT* main = nullptr;
    // This channel is made second and must still get the link, unlike the second one in the test
    // above. There the first channel was not filled; here it is, before this call.
    ASSERT_EQ(0, LServer_Create(device, &config, &main));
    ::unsetenv(AURIVOX_STANDIN_SOCKET_VARIABLE);
    ASSERT_TRUE(AurivoxStandIn_RemoteAccept(client, 120000));

    const uint8_t record[3] = {4, 5, 6};
    ASSERT_TRUE(AurivoxStandIn_RemoteSubmit(client, 2, 41, record, 3));
    uint8_t head[24] = {};
    uint8_t clientId = 0;
    // The generous limit only bounds a failure: the chunk is there at once.
    ASSERT_EQ(0, LServer_WaitSubmission(main, &clientId, head, 60000));
    EXPECT_EQ(2, clientId);
    uint8_t payload[3] = {};
    ASSERT_EQ(0, LServer_GetSubmissionData(main, 2, 3, payload));
    EXPECT_EQ(0, std::memcmp(record, payload, 3));

    std::vector<uint8_t> message(32 + 3);
    const AurivoxStandIn_Chunk reply = AurivoxStandIn_CutChunks(41, record, 3)[0];
    std::memcpy(message.data(), reply.aucHead, 24);
    std::memcpy(message.data() + 32, record, 3);
    auto* note = reinterpret_cast<tagLClientServer_Notification*>(message.data());
    ASSERT_EQ(0, LServer_SendNotification(main, 2, note, nullptr, 10000));
    AurivoxStandIn_Chunk received;
    ASSERT_TRUE(AurivoxStandIn_RemoteReceive(client, 120000, &clientId, &received));
    EXPECT_EQ(reply.oPayload, received.oPayload);
    EXPECT_TRUE(AurivoxStandIn_ClientChunks(main, 2).empty());

    // The product-information channel goes; the link stays with the main one.
    EXPECT_EQ(0, LServer_Destroy(info));
    ASSERT_EQ(0, LServer_SendNotification(main, 2, note, nullptr, 10000));
    ASSERT_TRUE(AurivoxStandIn_RemoteReceive(client, 120000, &clientId, &received));
    EXPECT_EQ(0, LServer_Destroy(main));
    EXPECT_FALSE(AurivoxStandIn_RemoteReceive(client, 120000, &clientId, &received));
    AurivoxStandIn_RemoteClose(client);
}

TEST(StandInChannelTest, WireChunksDecodeFromAByteStream)
{
    AurivoxStandIn_Chunk chunk = AurivoxStandIn_CutChunks(9, "abcdef", 6)[0];
    const std::vector<uint8_t> wire = AurivoxStandIn_EncodeWireChunk(3, chunk);
    // One client id byte, the head, a four-byte length and the payload: 35 bytes.
    ASSERT_EQ(1u + 24 + 4 + 6, wire.size());
    std::vector<uint8_t> tooLong = wire;
    const uint32_t length = 232;
    // The length field starts at offset 25, after the client id and the head. 232 + 24 = 256 is
    // one more than the length byte can hold, so 231 is the largest payload. The offset is
    // unaligned, hence memcpy.
    std::memcpy(&tooLong[25], &length, 4);
    const struct
    {
        const char* m_pszName;
        std::vector<uint8_t> m_oBytes;
        // Bytes used up by the decoder: 0 asks for more input, -1 marks a chunk that no further
        // bytes can complete. With the 36 bytes of the second row it is 35, so a reader knows
        // where the next chunk starts. The 28 bytes of the third row are one short of the 29 that
        // precede the payload.
        int32_t m_iTaken;
    } rows[] = {
        {"whole chunk", wire, static_cast<int32_t>(wire.size())},
        {"chunk and more", [&] { auto w = wire; w.push_back(0); return w; }(), static_cast<int32_t>(wire.size())},
        {"head short", {wire.begin(), wire.begin() + 28}, 0},
        {"payload short", {wire.begin(), wire.end() - 1}, 0},
        {"payload past a length byte of 255", tooLong, -1},
    };
    for (const auto& r : rows)
    {
        SCOPED_TRACE(r.m_pszName);
        uint8_t clientId = 0;
        AurivoxStandIn_Chunk out;
        EXPECT_EQ(r.m_iTaken, AurivoxStandIn_DecodeWireChunk(r.m_oBytes.data(), r.m_oBytes.size(), &clientId, &out));
        // The outputs are compared only when a chunk was taken; for 0 and -1 the test expects
        // nothing of them.
        if (r.m_iTaken > 0)
        {
            EXPECT_EQ(3, clientId);
            EXPECT_EQ(0, std::memcmp(chunk.aucHead, out.aucHead, 24));
            EXPECT_EQ(chunk.oPayload, out.oPayload);
        }
    }
}
} // namespace
