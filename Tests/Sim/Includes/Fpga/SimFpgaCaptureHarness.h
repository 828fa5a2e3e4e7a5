// Capture and display harness over the chip's FPGA ports and simulated board
// memory: what an FPGA engine test needs around the chip registers.
//
// - SimFpgaDescriptors: decodes the surface descriptor of a chip FPGA-port
//   slot from the register file (port n, slot s at 0x2800 + 0x200 n + 16 s)
//   and tells which band of which buffer it points at.
// - SimFpgaInterruptPump: the FPGA side of a bank: "fills" bank t of bridge
//   port m (a hook, then a marker stamped at the start of each band the
//   bank's slots point at, and the source's time stamp written into the
//   bridge table), raises the port interrupt (type 10 + n, source 2m + t) and
//   runs one polling pass of the interrupt manager on the calling thread.
// - SimCaptureChannel: a fake video-input channel behind the capture
//   callback: buffers free, being filled (oldest first), ready (with the
//   counter, time stamp and top flag) and on loan to a reader.
//
//   SimFpgaDescriptors slots(regs, 0);
//   SimFpgaInterruptPump pump(irqChip, irqMgr, regs, 0);
//   pump.SetBoard(memory.GetBoard(), memory.GetBoardSize());
//   pump.SetBankSlots(0, 0, {0, 2, 4});           // bank 0 of bridge port 0
//   pump.Fire(0, 0);                              // fill bank 0, raise (10, 0), dispatch
//   SSimBandRef band = slots.Identify(2, {&a, &b}); // buffer 0 or 1, plane, first line, lines
//
//   SimCaptureChannel channel({&a, &b, &c});
//   engine.SetSurface(*channel.TakeForEngine(), ...);   // twice, then Start
//   channel.SetCapturing(true);
//   ... SimCaptureChannel::CaptureHandler(&channel, counter, time, top) ...
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <vector>

#include "XBuffer.h"
#include "XInterruptHandler.h"

class SimRegFile;
class SimKv5Interrupts;
class XInterruptMgr;

// One decoded descriptor slot.
struct SSimFpgaDescriptor
{
    uint64_t m_uiAddress = 0;  // srfbase << 12
    uint32_t m_uiLocation = 0; // srfloc (bits 28-31 of the address word)
    uint32_t m_uiPitch = 0;    // srfpitch (bits 0-15 of the control word), in the descriptor's units
    uint32_t m_uiFormat = 0;   // srfformat (bits 17-27)
    uint32_t m_uiMode = 0;     // srfmode (bits 28-31)
    uint32_t m_uiLines = 0;    // srfheight (bits 16-31 of the third word)
    bool m_bBlank = true;      // all three words 0
};

// The band a descriptor points at: buffer index in the list given, plane, the
// plane's line where the band starts and the band's line count; m_iBuffer -1
// when no plane of the list holds the address at a line start.
struct SSimBandRef
{
    int m_iBuffer = -1;
    uint32_t m_uiPlane = 0;
    uint32_t m_uiFirstLine = 0;
    uint32_t m_uiLines = 0;

    bool operator==(const SSimBandRef& other) const
    {
        return m_iBuffer == other.m_iBuffer && m_uiPlane == other.m_uiPlane && m_uiFirstLine == other.m_uiFirstLine &&
               m_uiLines == other.m_uiLines;
    }
};

class SimFpgaDescriptors
{
public:
    static constexpr uint32_t sc_uiSlotCount = 18;
    static uint32_t SlotOffset(unsigned int port, unsigned int slot) { return 0x2800 + 0x200 * port + 16 * slot; }

    SimFpgaDescriptors(SimRegFile& regs, unsigned int port);

    SSimFpgaDescriptor Read(unsigned int slot) const;
    // Which band of which buffer the slot points at (plane location ignored).
    SSimBandRef Identify(unsigned int slot, const std::vector<const XBuffer*>& buffers) const;
    // The same for a board address alone (lines not known: m_uiLines 0).
    static SSimBandRef Locate(uint64_t address, const std::vector<const XBuffer*>& buffers);

private:
    SimRegFile& m_roRegs;
    const unsigned int m_uiPort;
};

class SimFpgaInterruptPump
{
public:
    // Runs when bank t of bridge port m is being filled, before the marker and
    // the time stamp are written.
    typedef std::function<void(unsigned int brgPort, unsigned int bank)> FillHook;

    SimFpgaInterruptPump(SimKv5Interrupts& chip, XInterruptMgr& manager, SimRegFile& regs, unsigned int kv5Port);

    // Board memory the descriptors address (board address 0 = board[0]).
    void SetBoard(uint8_t* board, uint64_t size);
    // The descriptor slots of bank t of bridge port m, stamped on each fill.
    void SetBankSlots(unsigned int brgPort, unsigned int bank, const std::vector<unsigned int>& slots);
    // The bridge table (its bytes in board memory); each fill of source s
    // writes the next time stamp at byte 512 + 8 s, little-endian.
    void SetBridgeTable(uint8_t* table);
    // Time stamps: first value and step per fill (default 1000, 1000).
    void SetTimeStamps(uint64_t first, uint64_t step);
    // A playback port (the FPGA reads the slots): the interrupt of source s
    // is raised as the FPGA leaves slot s for the other one, and the bridge
    // stamps the slot whose buffer starts, entry s XOR 1. Off by default:
    // each fill stamps the source's own entry (capture).
    void SetStampsTheStartedSlot(bool started);
    void OnFill(FillHook hook);

    static XInterruptHandler::EInterruptType Type(unsigned int kv5Port)
    {
        return static_cast<XInterruptHandler::EInterruptType>(XInterruptHandler::eFpgaPort0Surface + kv5Port);
    }
    static uint32_t Source(unsigned int brgPort, unsigned int bank) { return 2 * brgPort + bank; }

    // Fills the bank (hook, markers, time stamp), raises the interrupt and
    // runs one polling pass on this thread; false when the chip has no such
    // source.
    bool Fire(unsigned int brgPort, unsigned int bank);
    // Fills and raises without dispatching (another thread polls).
    bool Raise(unsigned int brgPort, unsigned int bank);
    // One polling pass of the manager.
    int Dispatch();

    // The marker of the k-th fill (k from 1): 0xF1000000 + k.
    static uint32_t Marker(uint32_t fill) { return 0xF1000000u + fill; }
    // Fills so far; the marker and time stamp of the latest.
    uint32_t GetFills() const;
    uint64_t GetLastTimeStamp() const;
    // The 32-bit word at a board address (0 outside the board).
    uint32_t PeekBoard(uint64_t address) const;

private:
    void Fill(unsigned int brgPort, unsigned int bank);

    SimKv5Interrupts& m_roChip;
    XInterruptMgr& m_roManager;
    SimRegFile& m_roRegs;
    const unsigned int m_uiPort;
    mutable std::mutex m_oLock;
    uint8_t* m_pucBoard = nullptr;
    uint64_t m_uiBoardSize = 0;
    uint8_t* m_pucTable = nullptr;
    uint64_t m_uiNextTime = 1000;
    uint64_t m_uiTimeStep = 1000;
    uint64_t m_uiLastTime = 0;
    bool m_bStampsStartedSlot = false;
    uint32_t m_uiFills = 0;
    std::map<uint32_t, std::vector<unsigned int>> m_oBankSlots; // by source
    FillHook m_oFillHook;
};

class SimCaptureChannel
{
public:
    struct SReady
    {
        const XBuffer* m_poBuffer;
        uint64_t m_uiCounter;
        uint64_t m_uiTimeStamp;
        int m_iTop;
    };
    struct SCall
    {
        uint64_t m_uiCounter;
        uint64_t m_uiTimeStamp;
        int m_iTop;
        const XBuffer* m_poReadied; // the buffer made ready (null while not capturing)
        const XBuffer* m_poReturned;
    };

    explicit SimCaptureChannel(const std::vector<const XBuffer*>& buffers);

    // The capture callback of the engines: (channel, field counter, time
    // stamp, top-field flag) -> next buffer or null. Null channel: null. While
    // not capturing: null, nothing changes. Otherwise the oldest buffer being
    // filled becomes ready; the oldest free buffer (with none, the oldest ready
    // one, counted as a skip) is returned and becomes the newest being filled.
    static const XBuffer* CaptureHandler(void* channel, uint64_t fieldCounter, uint64_t timeStamp, int top);
    // The engine could not program the buffer the last callback returned: it
    // goes back to the free buffers (first in line), and the buffer that call
    // made ready is being filled again, in the refused buffer's place.
    static void RefusedHandler(void* channel, const XBuffer* refused);

    void SetCapturing(bool capturing);
    // Moves the oldest free buffer to the buffers being filled and returns it
    // (the surfaces given to the engine before capture starts); null when none.
    const XBuffer* TakeForEngine();

    // Reader side: loans the oldest ready buffer (null when none) and gives it back.
    const XBuffer* Loan();
    void GiveBack(const XBuffer* buffer);

    std::vector<const XBuffer*> GetFree() const;
    std::vector<const XBuffer*> GetFilling() const;
    std::vector<SReady> GetReady() const;
    std::vector<const XBuffer*> GetLoaned() const;
    std::vector<SCall> GetCalls() const;
    int GetSkips() const;
    int GetRefusals() const;

private:
    const XBuffer* Capture(uint64_t fieldCounter, uint64_t timeStamp, int top);
    void Refused(const XBuffer* refused);

    mutable std::mutex m_oLock;
    bool m_bCapturing = false;
    std::vector<const XBuffer*> m_apoFree;
    std::vector<const XBuffer*> m_apoFilling;
    std::vector<SReady> m_aoReady;
    std::vector<const XBuffer*> m_apoLoaned;
    std::vector<SCall> m_aoCalls;
    int m_iSkips = 0;
    int m_iRefusals = 0;
};
