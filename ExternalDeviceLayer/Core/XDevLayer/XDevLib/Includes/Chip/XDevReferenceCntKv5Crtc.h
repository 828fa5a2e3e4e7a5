// The board's 64-bit time base at 1,687,500 Hz, built on one chip display's
// 32-bit field time-stamp register: the display runs on a minimal raster so
// that the register counts continuously, and a thread samples it every 500 ms
// so that every wrap is counted. The thread runs from construction to
// destruction; the destructor wakes it from its period wait. The flip
// handler (on the interrupt polling thread) hands its time stamp to
// ComputeIrqTime through the XInterruptWait, which also keeps a late flip of
// an earlier call from answering a later one.
#pragma once

#include <cstdint>

#include "OsServices.h"
#include "XDevReferenceCnt.h"
#include "XInterruptHandler.h"
#include "XInterruptWait.h"
#include "XServicesCore.h"
#include "XThreadStop.h"

class XDevReferenceCntKv5Crtc : public XDevReferenceCnt
{
public:
    static constexpr uint32_t sc_uiFrequencyHz = 1687500;
    static constexpr unsigned int sc_uiUpdatePeriodMs = 500;
    static constexpr unsigned int sc_uiIrqTimeoutMs = 200;

    XDevReferenceCntKv5Crtc(XServicesCore& services, unsigned int pixClockIndex, unsigned int crtcIndex);
    ~XDevReferenceCntKv5Crtc() override;

    LStatus Reset(int mode) override;
    LStatus GetReferenceCnt(uint64_t& ticks) const override;
    LStatus GetReferenceFreq(uint32_t& hertz) const override;
    LStatus SetInterruptMgr(XInterruptMgr* interruptMgr) override;
    LStatus ComputeIrqTime(uint32_t& ticks) override;
    LStatus GetRegisterOffset(uint32_t& offset) const override;

    static int32_t ReceiveFlipInterrupt(XInterruptHandler& handler);
    uint64_t TimeStampUpdate() const;

    XDevReferenceCntKv5Crtc(const XDevReferenceCntKv5Crtc&) = delete;
    XDevReferenceCntKv5Crtc& operator=(const XDevReferenceCntKv5Crtc&) = delete;

private:
    static unsigned MsbAutoUpdateFunc(void* self);
    void MsbAutoUpdate();
    unsigned int Reg(unsigned int display0Offset) const { return display0Offset + 0x400 * m_uiCrtcIndex; }

    XServicesCore& m_roServices;
    unsigned int m_uiPixClockIndex;
    unsigned int m_uiCrtcIndex;
    XInterruptMgr* m_poInterruptMgr;
    XInterruptHandler m_oFlipHandler;
    SHSpinLock* m_poSpinLock;
    // Guarded by the spin lock: last sample in the low half, wraps in the high.
    mutable uint64_t m_uiValue;
    SHCpuThread* m_poThread;
    XThreadStop m_oStop; // stopped once, by the destructor
    SHEvent* m_poEvent;
    XInterruptWait m_oIrqWait; // the field time stamp sampled by the flip handler
};
