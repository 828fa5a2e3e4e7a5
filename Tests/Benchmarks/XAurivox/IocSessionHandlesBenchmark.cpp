// The cost of a session's handle list: an I2C open and close received
// through LIoReceive on a session that already holds n handles (1, 1,024 and
// 65,536), beside the direct calls LBoard_OpenI2c and LBoard_CloseI2c on the
// same board (one of the library, loaded over the simulated PCI bus). The
// open records the new handle in the session and the close forgets it, so
// the ratio stays flat when neither walks the handles the session holds.
//
// The held handles are entries recorded straight into the session, values no
// reply handed out: the session's close drops them without a call.
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "IocBuffers.h"
#include "IocLSession.h"
#include "IocLiveObjects.h"
#include "LAurivox.h"
#include "LBoard.h"
#include "LBoardBus.h"
#include "LIoReceive.h"
#include "SimKv5Board.h"
#include "SimPci.h"
#include "VlnRatioBenchmark.h"

namespace
{
const uint32_t sc_uiOpenI2c = 1304;
const uint32_t sc_uiCloseI2c = 1305;
const uint32_t sc_uiFrequency = 100000;
// The frame's read position, which receiving a request advances: each round
// starts it again, as a new frame from the host would.
const uint32_t sc_uiReadField = 24;
// Where a reply's first item (after its size) and its status lie.
const uint32_t sc_uiFirstItem = IocBuffer::sc_uiHeaderSize + 4;
const uint32_t sc_uiStatusField = 16;

// One board with an I2C bus, loaded without its threads, for the whole program.
struct SBoardWithBus
{
    SBoardWithBus()
    {
        // The unload at exit clears the replies' live objects: made first,
        // their registry is destroyed after this board.
        IocLiveObjects::GetCount();
        SimPci_Reset();
        m_poBoard.reset(new SimKv5Board(SSimKv5BoardProfile::DefaultPins()));
        m_poBoard->m_oRegs.SetAccessLogEnabled(false);
        uint32_t buses = 0;
        if (Aurivox_LoadLite() == LStatus_OK && Aurivox_GetDeviceCount() == 1 &&
            LBoard_GetI2cBusCount(Aurivox_GetDevice(0), &buses) == LStatus_OK && buses > 0)
            m_poDevice = Aurivox_GetDevice(0);
    }
    ~SBoardWithBus()
    {
        Aurivox_UnLoad();
        m_poBoard.reset();
        SimPci_Reset();
    }
    std::unique_ptr<SimKv5Board> m_poBoard;
    LDEVICE_OBJECT* m_poDevice = nullptr;
};

SBoardWithBus& Board()
{
    static SBoardWithBus s_oBoard;
    return s_oBoard;
}

// A request frame of the command with the given 4- and 8-byte items.
struct SRequest
{
    SRequest(uint32_t command, std::initializer_list<std::pair<const void*, uint32_t>> items)
    {
        IocInBuffer frame(IocBuffer::eInitNew, m_aucBytes, sizeof(m_aucBytes), nullptr);
        frame.SetCommandId(command);
        for (const auto& item : items)
        {
            uint8_t* data = nullptr;
            m_bValid = m_bValid && frame.WriteNextDataPtr(&data, item.second);
            if (data != nullptr)
                std::memcpy(data, item.first, item.second);
        }
    }
    // Receives it on the session into the reply.
    void Receive(IocLSession* session, uint8_t (&reply)[64])
    {
        const uint32_t start = 0;
        std::memcpy(m_aucBytes + sc_uiReadField, &start, sizeof(start));
        LIoReceive(session, m_aucBytes, sizeof(m_aucBytes), reply, sizeof(reply));
    }
    uint8_t m_aucBytes[64] = {};
    bool m_bValid = true;
};

uint32_t StatusOf(const uint8_t (&reply)[64])
{
    uint32_t status = 0;
    std::memcpy(&status, reply + sc_uiStatusField, sizeof(status));
    return status;
}

void BM_IocOpenCloseI2c(benchmark::State& state)
{
    LDEVICE_OBJECT* device = Board().m_poDevice;
    IocLSession* session = nullptr;
    if (device == nullptr || LIoOpen(device, &session) != LStatus_OK)
    {
        state.SkipWithError("no board with an I2C bus");
        return;
    }
    const uint64_t held = static_cast<uint64_t>(state.range(0));
    for (uint64_t i = 0; i < held; ++i)
        session->RecordHandle(reinterpret_cast<void*>(static_cast<uintptr_t>(0x7E0000000000ull + 0x10 * i)),
                              IocLSession::eBuffer, 0);
    const uint64_t deviceValue = reinterpret_cast<uintptr_t>(device);
    const uint32_t bus = 0;
    SRequest open(sc_uiOpenI2c, {{&deviceValue, 8}, {&bus, 4}, {&sc_uiFrequency, 4}});
    const uint64_t noHandle = 0;
    SRequest close(sc_uiCloseI2c, {{&noHandle, 8}});
    uint8_t reply[64] = {};
    uint32_t failed = open.m_bValid && close.m_bValid ? 0 : 1;
    // One open and close before the timing: a session at a size where its
    // index doubles for one more handle (1,024 and 65,536 do) grows once, at
    // the first open, and that one growth of the whole index (on a busy
    // machine, mostly the page faults of its new array) is not the cost of
    // each open and close that the rounds measure.
    auto openAndClose = [&]
    {
        open.Receive(session, reply);
        failed |= StatusOf(reply);
        // The handle the open replied becomes the close's item.
        std::memcpy(close.m_aucBytes + sc_uiFirstItem, reply + sc_uiFirstItem, sizeof(uint64_t));
        close.Receive(session, reply);
        failed |= StatusOf(reply);
    };
    openAndClose();
    for (auto _ : state)
        openAndClose();
    if (session->GetHandles(nullptr, 0) != held)
        failed = 1;
    LIoClose(session);
    if (failed != 0)
        state.SkipWithError("an open or close failed");
}
BENCHMARK(BM_IocOpenCloseI2c)->Arg(1)->Arg(1024)->Arg(65536);

// The same two functions called directly; the argument only names the pair.
void BM_DirectOpenCloseI2c(benchmark::State& state)
{
    LDEVICE_OBJECT* device = Board().m_poDevice;
    if (device == nullptr)
    {
        state.SkipWithError("no board with an I2C bus");
        return;
    }
    LStatus failed = LStatus_OK;
    for (auto _ : state)
    {
        LHandleI2c* handle = nullptr;
        const LStatus opened = LBoard_OpenI2c(device, 0, sc_uiFrequency, &handle);
        const LStatus closed = LBoard_CloseI2c(handle);
        if (opened != LStatus_OK || closed != LStatus_OK)
            failed = LStatus_FAIL;
    }
    if (failed != LStatus_OK)
        state.SkipWithError("an open or close failed");
}
BENCHMARK(BM_DirectOpenCloseI2c)->Arg(1)->Arg(1024)->Arg(65536);

VLN_RATIO_GOAL("I2C open + close through a session holding 1 handle", "BM_IocOpenCloseI2c/1",
               "BM_DirectOpenCloseI2c/1", 3.0);
VLN_RATIO_GOAL("I2C open + close through a session holding 1,024 handles", "BM_IocOpenCloseI2c/1024",
               "BM_DirectOpenCloseI2c/1024", 3.0);
VLN_RATIO_GOAL("I2C open + close through a session holding 65,536 handles", "BM_IocOpenCloseI2c/65536",
               "BM_DirectOpenCloseI2c/65536", 3.0);
} // namespace

VLN_RATIO_BENCHMARK_MAIN();
