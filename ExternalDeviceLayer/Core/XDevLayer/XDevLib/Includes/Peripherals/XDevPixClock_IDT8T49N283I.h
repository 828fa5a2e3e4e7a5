// The IDT 8T49N283I synthesizer of the development-kit output board as a
// pixel clock that knows one frequency: a fixed register image makes it
// produce 74250 kHz, and a request is accepted when, scaled by the
// board's ratio (multiplier / divisor), it comes to exactly that.
//
//   XDevPixClockIdT8T49N283I clock(pmbus, 0xF8, 1, 2);   // 148500 kHz requests
//   clock.SetFreq(148500);                               // the image, once
//   clock.RouteOnCrtc(1, crtc);                          // FPGA client: clock 1
//
// Not thread-safe: called on the video output's path.
#pragma once

#include <cstdint>

#include "XDevPixClock.h"
#include "XI2cDev.h"

class XDevPixClockIdT8T49N283I : public XDevPixClock
{
public:
    static constexpr unsigned int sc_uiFrequencyKHz = 74250;
    static constexpr unsigned int sc_uiFirstBlockSize = 6; // registers 0x0000 to 0x0005
    static constexpr unsigned int sc_uiSecondBlockStart = 0x0007;
    static constexpr unsigned int sc_uiSecondBlockSize = 784; // registers 0x0007 to 0x0316

    XDevPixClockIdT8T49N283I(XI2c& bus, unsigned int i2cAddress, unsigned int multiplier, unsigned int divisor);
    ~XDevPixClockIdT8T49N283I() override;

    // Clears the programmed flag; no access.
    LStatus Reset(int mode) override;
    // 0 when f x multiplier / divisor is 74250, else -1.
    LStatus ValidateFreq(unsigned int kHz) const override;
    LStatus SetFreq(unsigned int kHz) override;
    // 74250 once programmed, else 0.
    LStatus GetFreq(unsigned int& kHz) const override;
    LStatus Disable() override;
    LStatus RouteOnCrtc(int enable, XDevCrtc* crtc) override;

    unsigned int ComputeRealFreq(unsigned int kHz) const;
    bool IsProgrammed() const { return m_bProgrammed; }
    // The register image: the first block, then the second.
    static const uint8_t* GetFirstBlock();
    static const uint8_t* GetSecondBlock();

    XDevPixClockIdT8T49N283I(const XDevPixClockIdT8T49N283I&) = delete;
    XDevPixClockIdT8T49N283I& operator=(const XDevPixClockIdT8T49N283I&) = delete;

private:
    XI2cDev* m_poI2cDev;
    unsigned int m_uiMultiplier;
    unsigned int m_uiDivisor;
    bool m_bProgrammed;
};
