/*
 * Searches for the dividers of a two-stage PLL whose output is ref * K * I / (2 * J * H).
 * ComputeParam walks the allowed I, J and K values, derives H from them, and drops combinations
 * whose first VCO, comparison or second VCO frequency is out of range. The limits are copied at
 * construction and the search only reads them, so calls share no changing state. Frequencies are
 * in kHz and the arithmetic is in 32-bit integers.
 */
#include "XCascadedPll.h"

#include "VlnTools.h"

namespace
{
uint32_t Div(uint32_t a, uint32_t b)
{
    // A zero divisor yields 0, which lets ComputeParam finish with all dividers at 0 when nothing
    // was found.
    return b == 0 ? 0 : a / b;
}

bool InRange(uint32_t value, const XCascadedPll::SLimitValues& limits)
{
    return value >= limits.uiMin && value <= limits.uiMax;
}

} // namespace

XCascadedPll::XCascadedPll(const SPllData& data) : m_oData(data)
{
    if (!ValidateAlgoData(m_oData))
    {
        m_bIsValid = 0;
    }
}

bool XCascadedPll::ValidateLimitRange(const SLimitValues& limits)
{
    // Strict: a range whose two ends are equal does not pass.
    return limits.uiMin < limits.uiMax;
}

bool XCascadedPll::ValidateAlgoData(const SPllData& data)
{
    const SLimitValues* dividers[] = {&data.oK, &data.oI, &data.oH, &data.oJ};
    for (const SLimitValues* limits : dividers)
    {
        if (limits->uiMin != 0 || limits->uiMax != 0)
        {
            return true;
        }
    }
    return ValidateLimitRange(data.oVco0) || ValidateLimitRange(data.oComparison) || ValidateLimitRange(data.oVco1);
}

unsigned int XCascadedPll::ComputeFreq(unsigned int refKHz, unsigned int k, unsigned int i, unsigned int h,
                                       unsigned int j)
{
    return Div(refKHz * k * i, h * 2 * j);
}

LStatus XCascadedPll::ComputeParam(unsigned int targetKHz, unsigned int refKHz, unsigned int tolerance, int bestMatch,
                                   SParamResult& result) const
{
    result.uiCount = 0;
    if (!ValidateAlgoData(m_oData) || targetKHz == 0 || refKHz == 0)
    {
        return LStatus_FAIL;
    }

    // Tolerance counts ten-thousandths of the target: 100000 kHz with tolerance 50 gives 500, and
    // since the window excludes its ends, 99501 to 100499 is accepted.
    const uint32_t delta = targetKHz * tolerance / 10000;
    auto inWindow = [&](uint32_t f) { return f > targetKHz - delta && f < targetKHz + delta; };

    uint32_t bestK = 0, bestI = 0, bestH = 0, bestJ = 0;
    uint32_t bestError = 0x7FFFFFFF;
    bool done = false;

    // 64-bit loop counters so that bounds of 0 or 0xFFFFFFFF end the loops.
    for (int64_t ii = m_oData.oI.uiMax; !done && ii >= static_cast<int64_t>(m_oData.oI.uiMin); --ii)
    {
        const uint32_t i = static_cast<uint32_t>(ii);
        for (int64_t jj = m_oData.oJ.uiMin; !done && jj <= static_cast<int64_t>(m_oData.oJ.uiMax); ++jj)
        {
            const uint32_t j = static_cast<uint32_t>(jj);
            const uint32_t v2 = 2 * j * targetKHz;
            if (!InRange(v2, m_oData.oVco1) || !InRange(Div(v2, i), m_oData.oComparison))
            {
                continue;
            }
            for (int64_t kk = m_oData.oK.uiMax; !done && kk >= static_cast<int64_t>(m_oData.oK.uiMin); --kk)
            {
                const uint32_t k = static_cast<uint32_t>(kk);
                if (!InRange(refKHz * k, m_oData.oVco0))
                {
                    continue;
                }
                // Counts combinations that meet the frequency limits, including those whose H then
                // proves out of range.
                result.uiCount++;
                // Rounds H to the nearest usable value. With ref 27000, K 40, I 10, J 4 and target
                // 100000, g is 10800000 / 400000 = 27, h is 13 + 1 = 14, and f becomes 10800000 /
                // 112 = 96428.
                const uint32_t g = Div(refKHz * k * i, j * targetKHz);
                const uint32_t h = g / 2 + g % 2;
                if (InRange(h, m_oData.oH))
                {
                    const uint32_t f = Div(refKHz * k * i, 2 * j * h);
                    if (bestMatch)
                    {
                        const uint32_t error = VlnTools_Distance(f, targetKHz);
                        // Strictly smaller, so among equal errors the first one found stays:
                        // highest I, then lowest J, then highest K. Without bestMatch the first
                        // hit in the window ends the search.
                        if (error < bestError)
                        {
                            bestError = error;
                            bestK = k;
                            bestI = i;
                            bestH = h;
                            bestJ = j;
                            done = (error == 0);
                        }
                    }
                    else if (inWindow(f))
                    {
                        bestK = k;
                        bestI = i;
                        bestH = h;
                        bestJ = j;
                        done = true;
                    }
                }
            }
        }
    }

    result.uiK = bestK;
    result.uiI = bestI;
    result.uiH = bestH;
    result.uiJ = bestJ;
    result.uiFreq = Div(refKHz * bestK * bestI, 2 * bestJ * bestH);
    // The value 1 marks a result outside the window; being non-negative, it is distinct from the
    // LStatus_FAIL returned for unusable input.
    return inWindow(result.uiFreq) ? LStatus_OK : static_cast<LStatus>(1);
}
