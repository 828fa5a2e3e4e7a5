// Test board of the management-controller tests: the chip board of
// HmcBoard.h, small helpers over the shared memory and a board with its
// interrupt manager.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "HmcBoard.h"

// Assembles shared-memory words byte by byte, counts assertion reports in captured output, and
// builds a two-controller board whose dispatched interrupts end up in a vector. Handlers made by
// Handle run RecordDispatch, which finds that vector through a global pointer set by the board's
// constructor and cleared by its destructor. A second board alive at the same time would take over
// the recording.
constexpr uint32_t sc_uiVin0Eco = 0x247C;
constexpr uint32_t sc_uiVin1Eco = 0x24FC;
constexpr uint32_t sc_uiDoorbell0 = 0x5810;
constexpr uint32_t sc_uiDebugCtl0 = 0x5818;
constexpr uint32_t sc_uiDebugCtl1 = 0x5898;

inline int CountReports(const std::string& out)
{
    int count = 0;
    for (size_t at = out.find("Assertion failed"); at != std::string::npos; at = out.find("Assertion failed", at + 1))
        ++count;
    return count;
}

inline uint16_t Rd16(const uint8_t* p)
{
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

// The casts come before the shifts because p[3] << 24 on a promoted int would reach the sign bit
// for bytes from 0x80 up.
inline uint32_t Rd32(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}

inline void Wr32(uint8_t* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<uint8_t>(v >> (8 * i));
}


#include <utility>

#include "XInterruptAlgo_Kv5A1.h"
#include "XInterruptMgr.h"

typedef std::pair<int, unsigned> SDispatch;

inline std::vector<SDispatch>* g_paoDispatched = nullptr;

inline int32_t RecordDispatch(XInterruptHandler& handler)
{
    if (g_paoDispatched != nullptr)
        g_paoDispatched->emplace_back(handler.m_eType, handler.m_uiSource);
    return 0;
}

// Both controllers present and set up, controller 1 managing interrupts, with
// a polled manager over the software-interrupt algorithm.
class HmcInterruptBoard
{
public:
    explicit HmcInterruptBoard(int primary = 1, uint16_t version1 = 0x0201)
    {
        g_paoDispatched = &dispatched;
        board.Boot(0, 0x0110, 0x000C);
        board.Boot(1, version1, 0x0002);
        hmc = &board.Make(sc_uiBothStraps, primary);
        EXPECT_EQ(LStatus_OK, hmc->Reset(1));
        algo = new XInterruptAlgo_Kv5A1SoftInt(board.hw, *hmc, primary);
        mgr.reset(new XInterruptMgr(board.os, algo));
        EXPECT_EQ(LStatus_OK, algo->Init());
    }
    ~HmcInterruptBoard()
    {
        // The manager and the handlers still exist while the device goes. The recording pointer is
        // cleared last, before the vector it points to is destroyed.
        mgr->Disable();
        board.hmc.reset();
        mgr.reset();
        g_paoDispatched = nullptr;
    }

    // A recording handler for (type, source), added and marked enabled.
    XInterruptHandler& Handle(XInterruptHandler::EInterruptType type, uint32_t source)
    {
        // The vector owns the handler and the manager gets a raw pointer. Growth moves the
        // unique_ptrs and not the handlers, so references returned earlier stay valid.
        handlers.emplace_back(new XInterruptHandler(RecordDispatch, nullptr, type, source, 0));
        EXPECT_EQ(LStatus_OK, mgr->AddHandler(handlers.back().get()));
        mgr->EnableHandler(handlers.back().get());
        return *handlers.back();
    }

    uint8_t* Block1() { return board.Block(1); }
    // Two neighbouring sources share a two-byte entry, destination first and control second: n 1,
    // source 5 gives 0x100 + 2 * 66 = 0x184 and 0x185.
    uint8_t PairControl(uint32_t n, uint32_t source) { return Block1()[0x100 + 2 * (64 * n + source / 2) + 1]; }
    uint8_t PairDest(uint32_t n, uint32_t source) { return Block1()[0x100 + 2 * (64 * n + source / 2)]; }
    // Four 32-bit words per n: n 1, word 2 is at 0x60 + 16 + 8 = 0x78.
    uint32_t FpgaMask(uint32_t n, uint32_t word) { return Rd32(Block1() + 0x60 + 16 * n + 4 * word); }

    HmcBoard board;
    XDevHmc* hmc = nullptr;
    XInterruptAlgo_Kv5A1SoftInt* algo = nullptr; // owned by the manager
    std::vector<std::unique_ptr<XInterruptHandler>> handlers;
    std::unique_ptr<XInterruptMgr> mgr;
    std::vector<SDispatch> dispatched;
};
