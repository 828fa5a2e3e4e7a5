// Pixel clock of one of the chip's four video frequency synthesizers
// (FS_VIDnCTL0/CTL1), which clocks the chip display of the same index.
#pragma once

#include <cstdint>

#include "XCascadedPll.h"
#include "XDevPixClock.h"
#include "XServicesCore.h"

class XDevPixClockKv5 : public XDevPixClock
{
public:
    // One constant set of PLL data shared by all instances, so a change to it affects every
    // synthesizer.
    static const XCascadedPll::SPllData sc_oPllAlgoData;
    // Counted in hundredths of a percent: 110 / 10000 = 1.1 %.
    static constexpr unsigned int sc_uiTolerance = 110; // 1.1 %

    XDevPixClockKv5(XServicesCore& services, unsigned int index, unsigned int refKHz);
    ~XDevPixClockKv5() override {}

    LStatus Reset(int mode) override;
    LStatus ValidateFreq(unsigned int kHz) const override;
    LStatus SetFreq(unsigned int kHz) override;
    LStatus GetFreq(unsigned int& kHz) const override;
    LStatus Disable() override;
    LStatus RouteOnCrtc(int enable, XDevCrtc* crtc) override;
    // A literal 0 as second argument is ambiguous with the pointer overload; pass 0u or a typed
    // index.
    LStatus RouteOnCrtc(int enable, unsigned int crtcIndex);

    using XDevPixClock::SetParam;
    virtual LStatus GetParam(unsigned int& k, unsigned int& i, unsigned int& h, unsigned int& j) const;
    // Would hide the base's SetParam overloads without the using declaration above.
    virtual LStatus SetParam(unsigned int k, unsigned int i, unsigned int h, unsigned int j);

    unsigned int GetIndex() const { return m_uiIndex; }

private:
    // Held by reference, so the services must outlive this object.
    XServicesCore& m_roServices;
    unsigned int m_uiIndex;
    unsigned int m_uiRefKHz;
    unsigned int m_uiCtl0;
    unsigned int m_uiCtl1;
    int m_bInitialized;
    XCascadedPll m_oPll;
};
