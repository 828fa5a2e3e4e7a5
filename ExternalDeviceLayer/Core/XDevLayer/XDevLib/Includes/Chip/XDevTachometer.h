// Fan speed measured by one of the chip's eight sense blocks, counting the
// 27 MHz oscillator between two rising edges of the fan signal on a chip
// miscellaneous input.
#pragma once

#include <cstdint>

#include "CMString.h"
#include "LStatus.h"
#include "XDev.h"
#include "XServicesCore.h"

class XDevTachometer : public XDev
{
public:
    static constexpr unsigned int sc_uiMaxPendingReads = 50;

    XDevTachometer(XServicesCore& services, unsigned int senseIndex, unsigned int pulsesPerTurn, unsigned int miscInput,
                   const CMString& name);
    ~XDevTachometer() override {}

    LStatus Reset(int mode) override;
    virtual LStatus GetRPM(uint32_t& rpm);
    virtual LStatus Enable();
    virtual LStatus Disable();

    const CMString& GetName() const { return m_oName; }

    void ClearInterruptPending();
    // Polls the pending bit every millisecond; true when it is seen in time.
    bool WaitInterruptPending(unsigned int reads, uint32_t& readsMade);
    void ReadSenseCount(uint32_t& count, uint32_t readsMade);

private:
    unsigned int SenseReg(unsigned int base) const { return base + 12 * m_uiSenseIndex; }

    XServicesCore& m_roServices;
    unsigned int m_uiSenseIndex;
    unsigned int m_uiPulsesPerTurn;
    unsigned int m_uiMiscInput;
    CMString m_oName;
    int m_bEnabled;
};
