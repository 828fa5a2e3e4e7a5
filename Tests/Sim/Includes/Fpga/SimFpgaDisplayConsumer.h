// The display side of a board FPGA's output endpoint running by itself: the
// FPGA's timing generator (a SimFpgaCrtc) scans one field per frame period
// (its horizontal total x its vertical total at the pixel clock the clock
// function gives, in kHz), fetching it through one bridge port. While the
// bridge, the port and its stream 0 are enabled and the timing and clock are
// set, it starts bank 0 at once, then the other bank every period; at the
// start of bank t it notes what it shows (the board address the descriptor
// slot 2m + t of each enabled stream points at, m the stream's
// memory-buffer id), stamps the bridge table entry 2p + t and raises the
// interrupt of the bank it left, source 2p + (1 - t) of type 10 + the chip
// port, once the port's interrupt register has a stream mask (p the bridge
// port). The fields it showed are kept in order (the last sc_uiKeptFields).
//
//   SimFpgaDisplayConsumer display(bridge, 0, crtc, [&] { return clock.GetOutputKHz(); }, 3, regs, memory, raise);
//   chip.AddPollHook([&] { display.Check(); });   // fields fall due at the layer's polls
//   display.GetShown();                           // {{field, bank, {plane addresses}}, ...}
//
// A field falls due at the first Check at or after its time; a check that
// finds several periods gone starts one field and counts the periods again
// from then.
//
// Thread-safe: Check runs under the register file's lock (a poll hook), and
// every other call takes it too; the clock function is called under it.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <vector>

#include "XInterruptHandler.h"

class SimBoardMemory;
class SimFpgaBridge;
class SimFpgaCrtc;
class SimRegFile;

class SimFpgaDisplayConsumer
{
public:
    typedef std::function<void(XInterruptHandler::EInterruptType type, uint32_t source)> Raise;
    static constexpr size_t sc_uiKeptFields = 64;

    struct SShown
    {
        uint32_t m_uiField; // since the port was enabled, from 1
        unsigned int m_uiBank;
        std::vector<uint64_t> m_auiPlanes; // per enabled stream, the board address of its first band
    };

    SimFpgaDisplayConsumer(SimFpgaBridge& bridge, unsigned int bridgePort, SimFpgaCrtc& crtc,
                           std::function<double()> pixelClockKHz, unsigned int chipPort, SimRegFile& regs,
                           SimBoardMemory& memory, Raise raise);

    // Starts the field that is due, if any.
    void Check();
    // While held no field starts; released, the next one starts at the next check.
    void Hold(bool hold);
    // Fields since the port was last enabled, and in all; the last ones shown, oldest first.
    uint32_t GetFields() const;
    uint32_t GetTotalFields() const;
    std::vector<SShown> GetShown() const;

    SimFpgaDisplayConsumer(const SimFpgaDisplayConsumer&) = delete;
    SimFpgaDisplayConsumer& operator=(const SimFpgaDisplayConsumer&) = delete;

private:
    bool IsPortRunning() const;
    uint64_t GetPeriodNs() const;
    void Start(uint64_t now);

    SimFpgaBridge& m_roBridge;
    const unsigned int m_uiBridgePort;
    SimFpgaCrtc& m_roCrtc;
    const std::function<double()> m_oPixelClockKHz;
    const unsigned int m_uiChipPort;
    SimRegFile& m_roRegs;
    SimBoardMemory& m_roMemory;
    const Raise m_oRaise;
    std::recursive_mutex& m_roLock; // the register file's

    bool m_bHeld = false;
    bool m_bRunning = false;
    uint64_t m_uiDueNs = 0; // 0: the next field is not scheduled yet
    uint32_t m_uiFields = 0;
    uint32_t m_uiTotalFields = 0;
    std::deque<SShown> m_aoShown;
};
