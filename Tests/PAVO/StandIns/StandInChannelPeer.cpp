// Server side of the two-process channel test, run as its own process with
// the socket variable set: takes one record from the remote client through
// LServer_WaitSubmission and LServer_GetSubmissionData, answers it with the
// same bytes under the same tag, then a notification behind work on a queue,
// and ends. Exit status: 0 done, 2 no channel, 3 no record, 4 bad chunks,
// 5 a send failed.
#include <cstring>
#include <vector>

#include "AurivoxStandIn.h"

namespace
{
int Send(LSERVER_OBJECT* server, uint8_t clientId, const AurivoxStandIn_Chunk& chunk, LDEVICETHREAD_OBJECT* queue)
{
    std::vector<uint8_t> message(32 + chunk.oPayload.size());
    std::memcpy(message.data(), chunk.aucHead, sizeof(chunk.aucHead));
    std::memcpy(message.data() + 32, chunk.oPayload.data(), chunk.oPayload.size());
    return LServer_SendNotification(server, clientId, reinterpret_cast<tagLClientServer_Notification*>(message.data()),
                                    queue, 10000);
}
} // namespace

int main()
{
    int device = 0;
    auto* board = reinterpret_cast<LDEVICE_OBJECT*>(&device);
    const tagLServer_Config config{{1, 0, 0, 0}};
    LSERVER_OBJECT* server = nullptr;
    if (LServer_Create(board, &config, &server) != 0)
    {
        return 2;
    }
    std::vector<uint8_t> record;
    uint32_t total = 1;
    uint32_t tag = 0;
    uint8_t clientId = 0;
    for (int waits = 0; record.size() < total; ++waits)
    {
        uint8_t head[24] = {};
        head[8] = 24;
        if (waits == 600)
        {
            return 3;
        }
        if (LServer_WaitSubmission(server, &clientId, head, 1000) != 0)
        {
            continue;
        }
        uint64_t word = 0;
        std::memcpy(&word, head + 16, 8);
        total = static_cast<uint32_t>(word);
        tag = static_cast<uint32_t>(word >> 32);
        std::vector<uint8_t> part(head[8] - 24u);
        if (head[8] < 24 || LServer_GetSubmissionData(server, clientId, static_cast<uint32_t>(part.size()),
                                                      part.data()) != 0)
        {
            return 4;
        }
        record.insert(record.end(), part.begin(), part.end());
    }
    for (const AurivoxStandIn_Chunk& chunk : AurivoxStandIn_CutChunks(tag, record.data(), total))
    {
        if (Send(server, clientId, chunk, nullptr) != 0)
        {
            return 5;
        }
    }
    const tagLDeviceThread_Param param{0, 1, 0, {'P', 'A', 'V', 'O', 'M', 'N', 0, 0}};
    LDEVICETHREAD_OBJECT* queue = nullptr;
    LDeviceThread_Create(board, &param, &queue);
    const uint8_t note[4] = {'d', 'o', 'n', 'e'};
    const int sent = Send(server, clientId, AurivoxStandIn_CutChunks(0, note, 4)[0], queue);
    LDeviceThread_WaitCompletionTag(queue, ~0ull, ~0ull, 0xFFFFFFFF);
    LDeviceThread_Destroy(queue);
    LServer_Destroy(server);
    return sent == 0 ? 0 : 5;
}
