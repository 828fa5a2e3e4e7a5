/*
 * Simulates a scanline counter on a register file: a read of the count register returns the
 * current line and then moves the stored line on by a set step, wrapping at the frame total. Run
 * sets the step, while SetLine and GetLine work on the stored line directly.
 */
#include "SimKv5Crtc.h"

namespace
{
constexpr uint32_t sc_uiLineMask = 0x3FFF;
} // namespace

SimKv5Crtc::SimKv5Crtc(SimRegFile& regs, uint32_t display)
    : m_roRegs(regs), m_uiDisplay(display), m_uiStep(0), m_uiReads(0)
{
    m_roRegs.SetReadOnly(VCountOffset(m_uiDisplay), 0xFFFFFFFF);
    m_roRegs.OnRead(VCountOffset(m_uiDisplay),
                    [this](SimRegFile& file, uint32_t offset, uint32_t stored)
                    {
                        ++m_uiReads;
                        const uint32_t total = Total();
                        // With a total of 1125, a stored line of 1120 and a step of 10, the read
                        // returns 1120 and stores 1130 % 1125 = 5.
                        const uint32_t line = (stored & sc_uiLineMask) % total;
                        file.Poke(offset, (line + m_uiStep.load()) % total);
                        return line;
                    });
}

SimKv5Crtc::~SimKv5Crtc()
{
    m_roRegs.ClearBehaviour(VCountOffset(m_uiDisplay));
}

uint32_t SimKv5Crtc::Total() const
{
    // The register holds the last line number, so one more is the line count. It is never zero,
    // which the modulo in the read hook needs.
    return (m_roRegs.Peek(VParamOffset(m_uiDisplay)) & sc_uiLineMask) + 1;
}

void SimKv5Crtc::Run(uint32_t linesPerRead)
{
    m_uiStep = linesPerRead;
}

void SimKv5Crtc::SetLine(uint32_t line)
{
    m_roRegs.Poke(VCountOffset(m_uiDisplay), line & sc_uiLineMask);
}

uint32_t SimKv5Crtc::GetLine() const
{
    return m_roRegs.Peek(VCountOffset(m_uiDisplay)) & sc_uiLineMask;
}

uint64_t SimKv5Crtc::GetReads() const
{
    return m_uiReads.load();
}
