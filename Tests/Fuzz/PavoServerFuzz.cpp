// The server's readers of what the client sends: chunk sequences through the
// reassembly of submissions, and whole records through the dispatch of every
// type, over the stand-in channel and the recording appliance services, on
// the test clock. Checked after every input: a queued submission holds its
// announced length (at least a record head, at most 1 MiB); a record that
// may be answered gives a zeroed reply of its type + 1 and the table's size.
//
// Input: one mode byte. Mode even: chunks of {length byte, u32 total, payload
// of length - 24 bytes (or of the next byte % 8 bytes for a length below 24)}
// until the input ends. Mode odd: a record {u8 type, u8 reply flag, rest}.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "AurivoxStandIn.h"
#include "OsMemIntf.h"
#include "OsServicesTestClock.h"
#include "PAVOServer.h"
#include "SimPavoAppliance.h"

#define FUZZ_CHECK(condition)                                                                                        \
    do                                                                                                               \
    {                                                                                                                \
        if (!(condition))                                                                                            \
        {                                                                                                            \
            fprintf(stderr, "server check failed at line %d: %s\n", __LINE__, #condition);                        \
            abort();                                                                                                 \
        }                                                                                                            \
    } while (0)

// The server's channel and main work queue without its threads: the fuzzer
// plays the submission and main threads itself.
class PAVOServerTestPeer
{
public:
    explicit PAVOServerTestPeer(PAVOServer& server) : m_roServer(server) {}

    // The work queue's worker and the channel end before the stand-ins' state.
    void Close()
    {
        LServer_Destroy(m_roServer.m_poServer);
        m_roServer.m_poServer = nullptr;
        LDeviceThread_Destroy(m_roServer.m_poMainDeviceThread);
        m_roServer.m_poMainDeviceThread = nullptr;
    }

    bool Open()
    {
        m_roServer.m_poDevice = Aurivox_GetDevice(0);
        tagLDeviceThread_Param param = {0, 1, 0, {'P', 'A', 'V', 'O', 'M', 'N', 0, 0}};
        tagLServer_Config config = {{1, 0, 0, 0}};
        if (m_roServer.m_poDevice == nullptr ||
            LDeviceThread_Create(m_roServer.m_poDevice, &param, &m_roServer.m_poMainDeviceThread) != 0 ||
            LServer_Create(m_roServer.m_poDevice, &config, &m_roServer.m_poServer) != 0 ||
            !m_roServer.m_oOs.Event_Create(m_roServer.m_poDetectionEvent))
            return false;
        AurivoxStandIn_SetImmediateTimeouts(m_roServer.m_poServer, true);
        return true;
    }

    // Reassembles everything queued; checks and executes each submission.
    void Receive(const std::vector<AurivoxStandIn_Chunk>& chunks)
    {
        AurivoxStandIn_ClientInjectChunks(m_roServer.m_poServer, 0, chunks);
        while (m_roServer.ReceiveSubmission())
        {
        }
        while (VlnListEntry* popped = m_roServer.m_oSubmissions.PopFront())
        {
            PAVOServer::SubmissionEntry* entry = static_cast<PAVOServer::SubmissionEntry*>(popped);
            FUZZ_CHECK(entry->uiReceived == entry->uiTotal);
            FUZZ_CHECK(entry->uiTotal >= sizeof(PAVO_Attrib_Base_In) && entry->uiTotal <= PAVO_MAX_SUBMISSION);
            Dispatch(entry->pucPayload, entry->uiTotal);
            delete entry;
        }
    }

    void Dispatch(uint8_t* bytes, uint32_t length)
    {
        PAVO_Attrib_Base_In* record = reinterpret_cast<PAVO_Attrib_Base_In*>(bytes);
        const uint32_t type = record->eType;
        const uint32_t wanted = record->uiReplyWanted;
        tagLClientServer_Notification* message = nullptr;
        uint32_t size = 0;
        const uint32_t status = m_roServer.ParseSubmission(record, length, message, size);
        if (status == 0 && wanted == 1)
        {
            FUZZ_CHECK(message != nullptr);
            FUZZ_CHECK(size == PAVO_ReplySize(type));
            const PAVO_Attrib_Base_Out* reply = reinterpret_cast<const PAVO_Attrib_Base_Out*>(message->aucPayload);
            FUZZ_CHECK(reply->eType == type + 1);
        }
        else
        {
            FUZZ_CHECK(message == nullptr && size == 0);
        }
        OsMemIntf::Free(message);
    }

private:
    PAVOServer& m_roServer;
};

namespace
{
PAVOServerTestPeer* Peer()
{
    static PAVOServerTestPeer* peer = [] {
        OsServicesTestClock_Enable(0);
        SimPavoAppliance::Reset();
        AurivoxStandIn_SetBoardCount(1);
        Aurivox_Load();
        PAVOServer* server = new PAVOServer();
        PAVOServerTestPeer* made = new PAVOServerTestPeer(*server);
        FUZZ_CHECK(made->Open());
        atexit([] { Peer()->Close(); });
        return made;
    }();
    return peer;
}

class Input
{
public:
    Input(const uint8_t* data, size_t size) : m_pucData(data), m_uiSize(size), m_uiAt(0) {}
    bool AtEnd() const { return m_uiAt >= m_uiSize; }
    uint8_t Byte() { return m_uiAt < m_uiSize ? m_pucData[m_uiAt++] : 0; }
    uint32_t U32()
    {
        uint32_t value = 0;
        for (int i = 0; i < 4; ++i)
            value |= static_cast<uint32_t>(Byte()) << (8 * i);
        return value;
    }

private:
    const uint8_t* m_pucData;
    size_t m_uiSize;
    size_t m_uiAt;
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    PAVOServerTestPeer* peer = Peer();
    // The server is shared by every input: what its services recorded for
    // the last one goes, so memory does not grow with the inputs.
    SimPavoAppliance::ClearRecords();
    Input input(data, size);
    const uint8_t mode = input.Byte();
    if ((mode & 1u) == 0)
    {
        std::vector<AurivoxStandIn_Chunk> chunks;
        while (!input.AtEnd() && chunks.size() < 64)
        {
            AurivoxStandIn_Chunk chunk{};
            chunk.aucHead[8] = input.Byte();
            const uint64_t word = input.U32() | (static_cast<uint64_t>(mode) << 32);
            memcpy(chunk.aucHead + 16, &word, sizeof(word));
            const uint32_t payload = chunk.aucHead[8] >= 24 ? chunk.aucHead[8] - 24u : input.Byte() % 8u;
            for (uint32_t i = 0; i < payload; ++i)
                chunk.oPayload.push_back(input.Byte());
            chunks.push_back(chunk);
        }
        peer->Receive(chunks);
    }
    else
    {
        std::vector<uint8_t> record(8, 0);
        record[0] = input.Byte();
        record[4] = input.Byte();
        while (!input.AtEnd() && record.size() < 4096)
            record.push_back(input.Byte());
        peer->Dispatch(record.data(), static_cast<uint32_t>(record.size()));
    }
    return 0;
}
