// The IOC layer's fixed cost: a trivial command (LVideoOut_GetCount on a
// board of the library, loaded over the simulated PCI bus) received through
// LIoReceive on an open session, against one system call round trip (an
// ioctl on "/dev/null"), the least a host transport pays to bring a command
// in. Beside them, for the breakdown: the direct call of the function, the
// same request without a session (no session check), the command table's
// own look-up of that command (its chain walk), and a command of the same
// shape whose node is near the head of its chain (LDebug_GetTraceBuffSize)
// with its direct call. Then a request's pin of a value it names and its
// unpin at the end, against the two live checks of the same value they
// replace the one of: the pin costs no more than the look-up.
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <string>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include "IocBuffers.h"
#include "IocLiveObjects.h"
#include "IocMgr.h"
#include "LAurivox.h"
#include "LDebug.h"
#include "LIoReceive.h"
#include "LVideoOut.h"
#include "SimKv5Board.h"
#include "SimPci.h"
#include "VlnRatioBenchmark.h"

namespace
{
const uint32_t sc_uiGetCount = 768;          // the command of LVideoOut_GetCount
const uint32_t sc_uiGetTraceBuffSize = 2818; // the command of LDebug_GetTraceBuffSize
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

// A request of one device item for the command, received in every round on
// an open session, or on none.
void ReceiveDeviceCommand(benchmark::State& state, uint32_t command, bool withSession)
{
    LDEVICE_OBJECT* device = Board().m_poDevice;
    IocLSession* session = nullptr;
    if (device == nullptr || (withSession && LIoOpen(device, &session) != LStatus_OK))
    {
        state.SkipWithError("no board");
        return;
    }
    uint8_t request[64] = {};
    IocInBuffer frame(IocBuffer::eInitNew, request, sizeof(request), nullptr);
    frame.SetCommandId(command);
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
    if (session != nullptr)
        LIoClose(session);
}

void BM_IocGetCount(benchmark::State& state)
{
    ReceiveDeviceCommand(state, sc_uiGetCount, true);
}
BENCHMARK(BM_IocGetCount);

void BM_IocGetCountNoSession(benchmark::State& state)
{
    ReceiveDeviceCommand(state, sc_uiGetCount, false);
}
BENCHMARK(BM_IocGetCountNoSession);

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

// The transport's floor: one ioctl round trip into the kernel and back. On
// "/dev/null" TCGETS fails (not a terminal) after the full system call path.
void BM_IoctlRoundTrip(benchmark::State& state)
{
    const int fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
    {
        state.SkipWithError("no /dev/null");
        return;
    }
    for (auto _ : state)
    {
        struct termios settings;
        benchmark::DoNotOptimize(ioctl(fd, TCGETS, &settings));
        benchmark::ClobberMemory();
    }
    close(fd);
}
BENCHMARK(BM_IoctlRoundTrip);

// The command table's part: a table of 17 buckets whose chain for 768 is the
// one the load builds. Of the families registered after the video outputs'
// first list, only the video outputs' second list and the video inputs hash
// to that bucket; the board commands sharing it were registered before and
// lie behind 768, every other family hashes elsewhere. The counter "walk" is
// the number of nodes the look-up visits.
void BM_CommandTableLookup(benchmark::State& state)
{
    IocMgr::CCommandTable table;
    table.InitHashTable(17);
    for (const SIocCommandList* list : {&g_sLVideoOutIoc, &g_sLVideoOutIocEx, &g_sLVideoInIoc, &g_sLVideoInIocEx})
        for (uint32_t i = 0; i < list->m_uiCount; ++i)
            table[list->m_psRows[i].m_uiId] = list->m_psRows[i].m_pfnHandler;
    uint32_t key = sc_uiGetCount;
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(key);
        IocMgr::PFN_IocHandler handler = nullptr;
        benchmark::DoNotOptimize(table.Lookup(key, handler));
        benchmark::DoNotOptimize(handler);
    }
    unsigned int bucket = 0;
    table.GetAssocAt(sc_uiGetCount, bucket);
    int walk = 0;
    for (const IocMgr::CCommandTable::CMPair* node = table.PGetFirstAssoc(); node != nullptr;
         node = table.PGetNextAssoc(node))
    {
        if (node->m_uiHashValue != bucket)
            continue;
        ++walk;
        if (node->m_key == sc_uiGetCount)
            break;
    }
    state.counters["walk"] = walk;
}
BENCHMARK(BM_CommandTableLookup);

// The same shape of command (a device in, a u32 out) at the fourth node of
// its chain.
void BM_IocGetTraceBuffSize(benchmark::State& state)
{
    ReceiveDeviceCommand(state, sc_uiGetTraceBuffSize, true);
}
BENCHMARK(BM_IocGetTraceBuffSize);

void BM_DirectGetTraceBuffSize(benchmark::State& state)
{
    LDEVICE_OBJECT* device = Board().m_poDevice;
    if (device == nullptr)
    {
        state.SkipWithError("no board");
        return;
    }
    for (auto _ : state)
    {
        uint32_t size = 0;
        benchmark::DoNotOptimize(LDebug_GetTraceBuffSize(device, &size));
        benchmark::DoNotOptimize(size);
    }
}
BENCHMARK(BM_DirectGetTraceBuffSize);

// One value among 1,024 live ones, the table a busy server holds.
void HandOutValues()
{
    static const bool s_bDone = []
    {
        for (uintptr_t i = 1; i <= 1024; ++i)
            IocLiveObjects::Add(reinterpret_cast<void*>(0x7E0000000000ull + 0x40 * i), IocLSession::eVideoIn);
        return true;
    }();
    (void)s_bDone;
}
const void* const sc_pvNamed = reinterpret_cast<const void*>(0x7E0000000000ull + 0x40 * 512);
const uint32_t sc_uiVideoInKind = 1u << IocLSession::eVideoIn;

void BM_LiveObjectPinAndUnpin(benchmark::State& state)
{
    HandOutValues();
    for (auto _ : state)
    {
        const uint64_t pin = IocLiveObjects::Enter(sc_pvNamed, sc_uiVideoInKind);
        benchmark::DoNotOptimize(pin);
        IocLiveObjects::Leave(sc_pvNamed, pin);
    }
}
BENCHMARK(BM_LiveObjectPinAndUnpin);

void BM_LiveObjectTwoLookups(benchmark::State& state)
{
    HandOutValues();
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(IocLiveObjects::Contains(sc_pvNamed, sc_uiVideoInKind));
        benchmark::DoNotOptimize(IocLiveObjects::Contains(sc_pvNamed, sc_uiVideoInKind));
    }
}
BENCHMARK(BM_LiveObjectTwoLookups);

VLN_RATIO_GOAL("a request's pin and unpin against two live look-ups", "BM_LiveObjectPinAndUnpin",
               "BM_LiveObjectTwoLookups", 1.25);
VLN_RATIO_GOAL("IOC trivial command against one ioctl round trip", "BM_IocGetCount",
               "BM_IoctlRoundTrip", 0.25);
} // namespace

VLN_RATIO_BENCHMARK_MAIN();
