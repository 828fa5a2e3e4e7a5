// Two synthesizers in series as one pixel clock: a first PLL fed by a fixed
// reference, whose output feeds the second PLL (on the Brisa output board
// the CDCE913, then the output FPGA's MMCM). XCascadePllGen searches the
// dividers and multipliers of both together for a requested frequency; every
// ValidateFreq and SetFreq searches again (no cache).
//
//   XDevPixClockCascade clock(27000, cdce913, mmcm);   // reference in kHz
//   clock.ValidateFreq(148500);                         // 0 within 249 kHz
//   clock.SetFreq(148500);                              // first PLL, then second
//
// Letters: M (multiplier), D (pre-divider) and O (post-divider) of a PLL are
// SPllParam::uiN, uiM and uiP. Not thread-safe: called on the video output's
// path; the clocks are not owned.
#pragma once

#include <cstdint>

#include "CMArray.h"
#include "XDevPixClock.h"
#include "XObject.h"

class XCascadePllGen : public XObject
{
public:
    static constexpr unsigned int sc_uiPrimeCount = 640;
    static constexpr unsigned int sc_uiMaxFactors = 32;

    // Limits of one PLL, laid out as XDevPixClock::SPllParamLimits.
    struct SPll
    {
        XDevPixClock::SPllParam sMin;
        XDevPixClock::SPllParam sMax;
    };
    struct SFreqSys
    {
        SPll sPll1;
        SPll sPll2;
    };
    struct SFreqParam
    {
        XDevPixClock::SPllParam sPll1;
        XDevPixClock::SPllParam sPll2;
        double dTarget; // MHz
        int32_t iError; // ppm
    };

    XCascadePllGen();

    // Prime and divisor tables for the second PLL's pre-divider range.
    void InitFreqSynthesizer(SFreqSys& sys);
    // 1 and the best setting in p (caller fills the first input and the
    // target, MHz), or 0 when nothing fits.
    int GenFreq(SFreqSys sys, SFreqParam& p);
    int Balance(const SFreqSys& sys, SFreqParam& p);
    // The second PLL's output when both PLLs are within their limits, else 0.
    double Calculate(const SFreqSys& sys, SFreqParam& p);
    double CalculatePll(const SPll& limits, XDevPixClock::SPllParam& pll);
    int CheckPll(const SPll& limits, const XDevPixClock::SPllParam& pll);
    // Prime factors of n after a leading 1 (at most 31); the count used.
    unsigned int GetPrimeDivisor(unsigned int n, unsigned int* factors);
    void GenPrimeNumber();

    unsigned int GetPrime(unsigned int index) const { return m_auiPrimes[index]; }
    unsigned int GetDivisor(unsigned int d) const;

private:
    uint32_t m_auiPrimes[sc_uiPrimeCount];
    CMArray<uint32_t> m_dauiDivisors;
};

class XDevPixClockCascade : public XDevPixClock
{
public:
    static constexpr unsigned int sc_uiToleranceKHz = 249;

    // A clock without limits makes the cascade invalid.
    XDevPixClockCascade(unsigned int referenceKHz, XDevPixClock& first, XDevPixClock& second);
    ~XDevPixClockCascade() override;

    LStatus Reset(int mode) override;
    LStatus ValidateFreq(unsigned int kHz) const override;
    LStatus SetFreq(unsigned int kHz) override;
    LStatus GetFreq(unsigned int& kHz) const override;
    LStatus Disable() override;
    LStatus RouteOnCrtc(int enable, XDevCrtc* crtc) override;

    // The setting a frequency gets: 0, -2 for none within the tolerance.
    LStatus Solve(unsigned int kHz, XCascadePllGen::SFreqParam& p) const;
    const XCascadePllGen::SFreqSys& GetSystem() const { return m_oSys; }

    XDevPixClockCascade(const XDevPixClockCascade&) = delete;
    XDevPixClockCascade& operator=(const XDevPixClockCascade&) = delete;

private:
    unsigned int m_uiReferenceKHz;
    XDevPixClock& m_roFirst;
    XDevPixClock& m_roSecond;
    XCascadePllGen* m_poGen;
    XCascadePllGen::SFreqSys m_oSys;
};
