// Divider search of the chip's two-stage frequency synthesizers: two cascaded
// PLLs followed by an output divider.
//
//   first-stage VCO    = Fref * k
//   comparison         = Fref * k / H
//   second-stage VCO   = Fref * k * i / H
//   output             = Fref * k * i / (2 * j * H)
//
// Frequencies are in kHz; all arithmetic is unsigned 32-bit.
#pragma once

#include <cstdint>

#include "LStatus.h"
#include "XObject.h"

class XCascadedPll : public XObject
{
public:
    struct SLimitValues
    {
        uint32_t uiMin;
        uint32_t uiMax;
    };

    struct SPllData
    {
        SLimitValues oK;          // first-stage multiplier (divf0 + 1)
        SLimitValues oI;          // second-stage multiplier (divf1 + 1)
        SLimitValues oH;          // second-stage reference divider (divr1 + 1)
        SLimitValues oJ;          // output divider (divq + 1)
        SLimitValues oVco0;       // first-stage VCO frequency
        SLimitValues oComparison; // second-stage comparison frequency
        SLimitValues oVco1;       // second-stage VCO frequency
    };

    struct SParamResult
    {
        uint32_t uiK;
        uint32_t uiI;
        uint32_t uiH;
        uint32_t uiJ;
        uint32_t uiFreq;
        uint32_t uiCount; // candidates examined
    };

    explicit XCascadedPll(const SPllData& data);
    ~XCascadedPll() override {}

    static bool ValidateLimitRange(const SLimitValues& limits);
    static bool ValidateAlgoData(const SPllData& data);

    // Tolerance in hundredths of a percent. 0 when the produced frequency lies
    // strictly inside the window, 1 when outside (result still filled),
    // LStatus_FAIL for rejected limits or a zero target or reference.
    LStatus ComputeParam(unsigned int targetKHz, unsigned int refKHz, unsigned int tolerance, int bestMatch,
                         SParamResult& result) const;

    static unsigned int ComputeFreq(unsigned int refKHz, unsigned int k, unsigned int i, unsigned int h,
                                    unsigned int j);

    const SPllData& GetPllData() const { return m_oData; }

private:
    SPllData m_oData;
};
