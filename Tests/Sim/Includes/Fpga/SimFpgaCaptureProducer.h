// The capture side of a board FPGA's port endpoint running by itself: while
// the bridge, its port 0 and the port's streams are enabled and the
// endpoint's video decoder block is locked on a source, the FPGA writes one
// field per field period of that source into board memory through the chip
// FPGA port's surface descriptors, writes the field's time stamp into the
// bridge table and raises the port interrupt of the bank it filled. The
// period is the decoder block's measure (its totals and pixel count); time is
// the OsServices clock, so under SimClock the test clock's virtual time.
//
//   SimFpgaCaptureProducer producer(bridge, decoder, 0, regs, memory,
//                                   [&](XInterruptHandler::EInterruptType t, uint32_t s) { chip.Raise(t, s); });
//   chip.AddPollHook([&] { producer.Check(); });   // fields fall due at the layer's polls
//   producer.Hold(true);                           // a test pumps the fields by hand
//
// What a field writes: stream s starts at the memory-buffer id in its id
// register; id m reaches board memory through descriptor slot 2m + t of bank
// t, and a plane taller than the slot's srfheight goes on at id m + 1. Each
// line has the stream's line value + 8 bytes; word w of line l of field f
// (f counting the fields since the port was enabled, from 1) holds
// Pattern(f, l, w). Banks alternate from bank 0; bank t raises source t of
// interrupt type 10 + the chip port, once the port's interrupt register has a
// stream mask.
//
// The port's disable (a write of its control register, port base + 3, that
// clears bit 7) is seen when it is written: the next check after it starts
// the count and the bank order again, even if the port was enabled again
// before that check.
//
// A field falls due at the first Check at or after its time; a check that
// finds several periods gone produces one field and starts the count of
// periods again from then (a stalled process sees no burst of fields).
//
// Thread-safe: Check runs under the register file's lock (a poll hook), and
// every other call takes it too.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

#include "XInterruptHandler.h"

class SimBoardMemory;
class SimFpgaBridge;
class SimFpgaVideoDecoder;
class SimRegFile;

class SimFpgaCaptureProducer
{
public:
    typedef std::function<void(XInterruptHandler::EInterruptType type, uint32_t source)> Raise;

    // The 32-bit word at word w of line l of field f.
    static uint32_t Pattern(uint32_t field, uint32_t line, uint32_t word)
    {
        return (field & 0xFFu) << 24 | (line & 0xFFFu) << 12 | (word & 0xFFFu);
    }

    SimFpgaCaptureProducer(SimFpgaBridge& bridge, SimFpgaVideoDecoder& decoder, unsigned int chipPort, SimRegFile& regs,
                           SimBoardMemory& memory, Raise raise);

    // Produces the field that is due, if any.
    void Check();
    // While held no field is produced; released, the next field is due one
    // period after the next check.
    void Hold(bool hold);
    bool IsHeld() const;
    // Fields produced since the port was last enabled, and in all.
    uint32_t GetFields() const;
    uint32_t GetTotalFields() const;
    unsigned int GetChipPort() const { return m_uiChipPort; }

    SimFpgaCaptureProducer(const SimFpgaCaptureProducer&) = delete;
    SimFpgaCaptureProducer& operator=(const SimFpgaCaptureProducer&) = delete;

private:
    bool IsCapturing() const;
    void Produce(uint64_t now);
    void WriteStream(unsigned int stream, unsigned int bank);

    SimFpgaBridge& m_roBridge;
    SimFpgaVideoDecoder& m_roDecoder;
    const unsigned int m_uiChipPort;
    SimRegFile& m_roRegs;
    SimBoardMemory& m_roMemory;
    const Raise m_oRaise;
    std::recursive_mutex& m_roLock; // the register file's

    bool m_bHeld = false;
    bool m_bCapturing = false;
    uint64_t m_uiDueNs = 0; // 0: the next field is not scheduled yet
    uint32_t m_uiFields = 0;
    uint32_t m_uiTotalFields = 0;
    // Disables of the port written so far (by the bridge's write hook), and
    // the count the last check saw.
    const std::shared_ptr<std::atomic<uint32_t>> m_poPortDisables;
    uint32_t m_uiSeenDisables = 0;
};
