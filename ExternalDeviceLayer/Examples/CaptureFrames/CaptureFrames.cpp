// The device layer from a program: loads the library, lists the boards and
// captures five frames of video input 0 of board 0, checking each one. A
// simulated board writes (f & 0xFF) << 24 | (line & 0xFFF) << 12 | (word &
// 0xFFF) into every 32-bit word of a frame, f being its field counter / 16.
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

#include "LAurivox.h"
#include "LBoard.h"
#include "LBuffer.h"
#include "LVideoIn.h"

namespace
{
// A program started with standard input, output or error closed (a daemon,
// a service unit) would give the first file it opens that descriptor (the
// board's memory, a device file) and then print into it. So, before any
// static object of the program is made, each of descriptors 0, 1 and 2 that
// is closed gets "/dev/null". The tree's own programs share this guard
// (VlnStandardFiles.h, not installed); the example keeps its own copy, so
// that it builds with the installed public headers alone.
__attribute__((constructor(101))) void GuardStandardFilesAtStart()
{
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd)
    {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF)
            continue;
        // The lowest free descriptor: fd, as the ones below it are open now.
        const int null = open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
        if (null > fd)
        {
            dup2(null, fd);
            close(null);
        }
    }
}
} // namespace

// Says on standard error what failed and with which status; false.
static bool Failed(const char* what, LStatus status)
{
    std::fprintf(stderr, "CaptureFrames: %s failed with status %d\n", what, static_cast<int>(status));
    return false;
}

// Waits for the input's events (5 s each) until it detects a source: its size.
static bool WaitForSource(LHandleVideoIn* in, uint32_t* width, uint32_t* height)
{
    int32_t capturable = 0, detected = 0;
    uint32_t event = 0;
    LStatus status = LStatus_OK;
    std::printf("Waiting for a source on video input 0 (5 s without an event ends the wait)\n");
    std::fflush(stdout);
    while (!detected && (status = LVideoIn_WaitForEvent(in, 5000, &event)) == LStatus_OK)
    {
        if (event == LVideoIn_Event_SOURCE_CHANGED)
            LVideoIn_DetectSource(in, &capturable, &detected, width, height);
    }
    if (!detected)
        std::fprintf(stderr,
                     "CaptureFrames: no source detected on video input 0 (LVideoIn_WaitForEvent gave status %d)\n",
                     static_cast<int>(status));
    return detected != 0;
}

// Whether the next frame of a capturing input arrived whole.
static bool CaptureFrame(LHandleVideoIn* in, int n)
{
    LBUFFER_OBJECT* buffer = nullptr;
    uint64_t counter = 0, stamp = 0;
    int32_t parity = 0;
    uint8_t* data = nullptr;
    tagLBuffer_PlaneInfo plane = {};
    LStatus status = LVideoIn_GetNextBuffer(in, 1, 1000, &buffer, &counter, &stamp, &parity);
    if (status != LStatus_OK)
        return Failed("LVideoIn_GetNextBuffer", status);
    bool ok = (status = LBuffer_GetPlaneInfo(buffer, &plane)) == LStatus_OK || Failed("LBuffer_GetPlaneInfo", status);
    ok = ok && ((status = LBuffer_BeginAccess(buffer, 0, 1, &data)) == LStatus_OK ||
                Failed("LBuffer_BeginAccess", status));
    for (uint32_t l = 0; ok && l < plane.auiHeight[0]; ++l)
        for (uint32_t w = 0; ok && w < plane.auiWidthInBytes[0] / 4; ++w)
            ok = reinterpret_cast<const uint32_t*>(data + l * plane.auiPitchInBytes[0])[w] ==
                 ((counter / 16 & 0xFF) << 24 | (l & 0xFFF) << 12 | (w & 0xFFF));
    if (data != nullptr)
        LBuffer_EndAccess(buffer);
    std::printf("Frame %d: field counter %" PRIu64 ", pattern %s\n", n, counter, ok ? "whole" : "NOT whole");
    LVideoIn_ReleaseBuffer(in, buffer);
    return ok;
}

int main()
{
    LStatus status = Aurivox_Load();
    if (status != LStatus_OK)
        Failed("Aurivox_Load", status);
    for (uint32_t i = 0; i < Aurivox_GetDeviceCount(); ++i)
    {
        tagLBoard_Info info = {};
        info.uiSize = sizeof(info);
        if (LBoard_GetBoardInformation(Aurivox_GetDevice(i), &info) == LStatus_OK)
            std::printf("Board %u: %s\n", i, info.szProductName);
    }
    LDEVICE_OBJECT* board = Aurivox_GetDevice(0);
    LHandleVideoIn* in = nullptr;
    uint32_t width = 0, height = 0, inputs = 0;
    int whole = 0;
    if (board == nullptr)
        std::fprintf(stderr, "CaptureFrames: no board found (Aurivox_GetDevice(0) gave none)\n");
    else if ((status = LBoard_Initialize(board)) != LStatus_OK)
        Failed("LBoard_Initialize", status);
    else if ((status = LVideoIn_GetCount(board, &inputs)) != LStatus_OK)
        Failed("LVideoIn_GetCount", status);
    else if (inputs == 0)
        std::fprintf(stderr, "CaptureFrames: board 0 has no video input\n");
    else if ((status = LVideoIn_GetHandle(board, 0, LAccessMode_READWRITE, &in)) != LStatus_OK)
        Failed("LVideoIn_GetHandle of video input 0", status);
    else
    {
        // 32-bit RGB (format 54): a format the input captures and the CPU can map.
        if (WaitForSource(in, &width, &height) &&
            ((status = LVideoIn_CreateBuffers(in, width, height, static_cast<tagLPixelFormat>(54), 4)) == LStatus_OK ||
             Failed("LVideoIn_CreateBuffers", status)))
        {
            if ((status = LVideoIn_StartCapture(in)) == LStatus_OK)
            {
                std::printf("Capturing %ux%u on video input 0\n", width, height);
                for (int n = 1; n <= 5; ++n)
                    whole += CaptureFrame(in, n) ? 1 : 0;
                LVideoIn_StopCapture(in);
                if (whole != 5)
                    std::fprintf(stderr, "CaptureFrames: %d of 5 frames arrived whole\n", whole);
            }
            else
                Failed("LVideoIn_StartCapture", status);
            LVideoIn_DestroyBuffers(in);
        }
        LVideoIn_ReleaseHandle(in);
    }
    Aurivox_UnLoad();
    return whole == 5 ? 0 : 1;
}
