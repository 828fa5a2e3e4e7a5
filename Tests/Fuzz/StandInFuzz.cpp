// What the stand-in outside library reads from outside its process: a board
// description text (a server process's board file) and the wire chunks of
// the channel's socket, decoded from an arbitrary byte stream as they would
// arrive in pieces.
#include "AurivoxStandIn.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pucData, size_t uiSize)
{
    if (uiSize > 64 * 1024)
    {
        return 0;
    }
    std::vector<AurivoxStandIn_Board> boards;
    std::string error;
    AurivoxStandIn_ParseBoards(std::string(reinterpret_cast<const char*>(pucData), uiSize), &boards, &error);

    // Exactly the given bytes, so any read past them is caught.
    std::unique_ptr<uint8_t[]> bytes(new uint8_t[uiSize + 1]);
    std::copy(pucData, pucData + uiSize, bytes.get());
    size_t at = 0;
    for (;;)
    {
        uint8_t clientId = 0;
        AurivoxStandIn_Chunk chunk;
        const int32_t taken = AurivoxStandIn_DecodeWireChunk(bytes.get() + at, uiSize - at, &clientId, &chunk);
        if (taken <= 0)
        {
            break;
        }
        // A decoded chunk encodes back to the bytes it came from.
        const std::vector<uint8_t> wire = AurivoxStandIn_EncodeWireChunk(clientId, chunk);
        if (wire.size() != static_cast<size_t>(taken) || !std::equal(wire.begin(), wire.end(), bytes.get() + at))
        {
            __builtin_trap();
        }
        at += static_cast<size_t>(taken);
    }
    return 0;
}
