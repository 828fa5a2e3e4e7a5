// The IOC layer's fixed cost: a trivial command (LVideoOut_GetCount on a
// board of the library, loaded over the simulated PCI bus) received through
// LIoReceive on an open session, beside the direct call of the function.
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "IocBuffers.h"
#include "LAurivox.h"
#include "LIoReceive.h"
#include "LVideoOut.h"
#include "SimKv5Board.h"
#include "SimPci.h"
#include "VlnRatioBenchmark.h"

namespace
{
const uint32_t sc_uiGetCount = 768; // the command of LVideoOut_GetCount
// The frame's read position, which receiving a request advances: each round
// starts it again, as a new frame from the host would.
const uint32_t sc_uiReadField = 24;

// One board, loaded without its threads, for the whole program.
struct SLoadedBoard
{
    SLoadedBoard()
    {
        SimPci_Reset();
        m_poBoard.reset(new SimKv5Board(SSimKv5BoardProfile::DefaultPins()));
        m_poBoard->m_oRegs.SetAccessLogEnabled(false);
        if (Aurivox_LoadLite() == LStatus_OK && Aurivox_GetDeviceCount() == 1)
            m_poDevice = Aurivox_GetDevice(0);
    }
    ~SLoadedBoard()
    {
        Aurivox_UnLoad();
        m_poBoard.reset();
        SimPci_Reset();
    }
    std::unique_ptr<SimKv5Board> m_poBoard;
    LDEVICE_OBJECT* m_poDevice = nullptr;
};

SLoadedBoard& Board()
{
    static SLoadedBoard s_oBoard;
    return s_oBoard;
}

void BM_IocGetCount(benchmark::State& state)
{
    LDEVICE_OBJECT* device = Board().m_poDevice;
    IocLSession* session = nullptr;
    if (device == nullptr || LIoOpen(device, &session) != LStatus_OK)
    {
        state.SkipWithError("no board");
        return;
    }
    uint8_t request[64] = {};
    IocInBuffer frame(IocBuffer::eInitNew, request, sizeof(request), nullptr);
    frame.SetCommandId(sc_uiGetCount);
    uint8_t* item = nullptr;
    const uint64_t value = reinterpret_cast<uintptr_t>(device);
    if (!frame.WriteNextDataPtr(&item, sizeof(value)))
    {
        state.SkipWithError("no request");
        return;
    }
    std::memcpy(item, &value, sizeof(value));
    uint8_t reply[64];
    const uint32_t start = 0;
    for (auto _ : state)
    {
        std::memcpy(request + sc_uiReadField, &start, sizeof(start));
        LIoReceive(session, request, sizeof(request), reply, sizeof(reply));
        benchmark::DoNotOptimize(reply);
    }
    uint32_t status = 0;
    std::memcpy(&status, reply + 16, sizeof(status));
    if (status != LStatus_OK)
        state.SkipWithError(("the command failed: " + std::to_string(static_cast<int32_t>(status))).c_str());
    LIoClose(session);
}
BENCHMARK(BM_IocGetCount);

void BM_DirectGetCount(benchmark::State& state)
{
    LDEVICE_OBJECT* device = Board().m_poDevice;
    if (device == nullptr)
    {
        state.SkipWithError("no board");
        return;
    }
    for (auto _ : state)
    {
        uint32_t count = 0;
        benchmark::DoNotOptimize(LVideoOut_GetCount(device, &count));
        benchmark::DoNotOptimize(count);
    }
}
BENCHMARK(BM_DirectGetCount);

VLN_RATIO_GOAL("IOC trivial command through LIoReceive", "BM_IocGetCount", "BM_DirectGetCount", 4.0);
} // namespace

VLN_RATIO_BENCHMARK_MAIN();
