// Captures five frames of the first video input of board 0 and checks each
// one. A simulated board fills word w of line l of each frame with
// (f & 0xFF) << 24 | (l & 0xFFF) << 12 | (w & 0xFFF), f being the field
// counter / 16; a frame whose every word matches arrived whole.
#include <cinttypes>
#include <cstdio>

#include "LAurivox.h"
#include "LBoard.h"
#include "LBuffer.h"
#include "LVideoIn.h"

int main()
{
    Aurivox_Load();
    LDEVICE_OBJECT* board = Aurivox_GetDevice(0);
    LHandleVideoIn* input = nullptr;
    int32_t capturable = 0, detected = 0, parity = 0;
    uint32_t width = 0, height = 0, event = 0;
    const tagLPixelFormat rgb32 = static_cast<tagLPixelFormat>(54); // 32-bit RGB, a format the CPU can map
    if (board == nullptr || LBoard_Initialize(board) != LStatus_OK ||
        LVideoIn_GetHandle(board, 0, LAccessMode_READWRITE, &input) != LStatus_OK)
        return 1;
    while (!detected && LVideoIn_WaitForEvent(input, 5000, &event) == LStatus_OK) // a source change
        LVideoIn_DetectSource(input, &capturable, &detected, &width, &height);
    if (!detected || LVideoIn_CreateBuffers(input, width, height, rgb32, 4) != LStatus_OK ||
        LVideoIn_StartCapture(input) != LStatus_OK)
        return 1;
    std::printf("Capturing %ux%u on video input 0\n", width, height);
    int whole = 0;
    for (int frame = 0; frame < 5; ++frame)
    {
        LBUFFER_OBJECT* buffer = nullptr;
        uint64_t counter = 0, stamp = 0;
        uint8_t* pixels = nullptr;
        tagLBuffer_PlaneInfo plane = {};
        if (LVideoIn_GetNextBuffer(input, 1, 1000, &buffer, &counter, &stamp, &parity) != LStatus_OK)
            break;
        bool ok = LBuffer_GetPlaneInfo(buffer, &plane) == LStatus_OK && LBuffer_BeginAccess(buffer, 0, 1, &pixels) == LStatus_OK;
        const uint32_t f = static_cast<uint32_t>(counter / 16);
        for (uint32_t l = 0; ok && pixels != nullptr && l < plane.auiHeight[0]; ++l)
            for (uint32_t w = 0; ok && w < plane.auiWidthInBytes[0] / 4; ++w)
                ok = reinterpret_cast<const uint32_t*>(pixels + l * plane.auiPitchInBytes[0])[w] ==
                     ((f & 0xFF) << 24 | (l & 0xFFF) << 12 | (w & 0xFFF));
        if (pixels != nullptr)
            LBuffer_EndAccess(buffer);
        std::printf("Frame %d: field counter %" PRIu64 ", pattern %s\n", frame + 1, counter, ok ? "whole" : "NOT whole");
        whole += ok ? 1 : 0;
        LVideoIn_ReleaseBuffer(input, buffer);
    }
    LVideoIn_StopCapture(input);
    LVideoIn_DestroyBuffers(input);
    LVideoIn_ReleaseHandle(input);
    Aurivox_UnLoad();
    return whole == 5 ? 0 : 1;
}
