// Line counter of one simulated Kv5 CRTC on a SimRegFile: CRTCn_VCOUNT
// (0x1264 + 0x400 n) is read-only to software and, while the CRTC runs,
// moves on by a fixed number of lines at every read, wrapping at the field's
// total (CRTCn_VPARAM crtcvtotal + 1, so a changed timing takes effect at
// once). A stopped CRTC reads the same line for ever.
//
//   SimRegFile regs;
//   SimKv5Crtc crtc(regs, 0);
//   regs.Poke(0x126C, 0x04370464);   // 1125 lines
//   crtc.SetLine(1120);
//   crtc.Run(3);                     // reads see 1120, 1123, 1, 4, ...
//   crtc.Stop();                     // reads see the current line
#pragma once

#include <atomic>
#include <cstdint>

#include "SimRegFile.h"

class SimKv5Crtc
{
public:
    static uint32_t VCountOffset(uint32_t display) { return 0x1264 + 0x400 * display; }
    static uint32_t VParamOffset(uint32_t display) { return 0x126C + 0x400 * display; }

    SimKv5Crtc(SimRegFile& regs, uint32_t display);
    ~SimKv5Crtc();

    // Lines the counter moves on after each read; 0 stops it.
    void Run(uint32_t linesPerRead);
    void Stop() { Run(0); }
    // The line the next read sees (kept below the total when it is read).
    void SetLine(uint32_t line);
    uint32_t GetLine() const;
    // Reads of VCOUNT since construction.
    uint64_t GetReads() const;

    SimKv5Crtc(const SimKv5Crtc&) = delete;
    SimKv5Crtc& operator=(const SimKv5Crtc&) = delete;

private:
    uint32_t Total() const;

    SimRegFile& m_roRegs;
    const uint32_t m_uiDisplay;
    std::atomic<uint32_t> m_uiStep;
    std::atomic<uint64_t> m_uiReads;
};
