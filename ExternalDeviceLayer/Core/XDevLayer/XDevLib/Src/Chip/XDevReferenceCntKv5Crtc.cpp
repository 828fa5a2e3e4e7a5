/*
 * Turns the field timestamp of a CRTC into a 64-bit reference count. Reset starts a pixel clock
 * and a small raster that drive the timestamp, TimeStampUpdate extends the 32-bit register by
 * counting its wraps, and a thread calls it regularly so that no wrap is missed while nobody asks.
 * ComputeIrqTime measures interrupt delay separately: it provokes a flip, the handler samples the
 * timestamp, and the flip's own timestamp is subtracted. A spin lock guards the 64-bit value
 * shared by the thread and the callers.
 */
#include "XDevReferenceCntKv5Crtc.h"

#include "VlnAssert.h"
#include "XDevPixClockKv5.h"
#include "XHwAccess.h"
#include "XInterruptAlgo_Kv5.h"
#include "XInterruptMgr.h"
#include "XKv5Regs.h"
#include "XTracesReg.h"

namespace
{
constexpr unsigned int sc_uiPriFlipTimestamp = 0x102C;
constexpr unsigned int sc_uiCrtcCtl = 0x1240;
constexpr unsigned int sc_uiCrtcHBlank = 0x1248;
constexpr unsigned int sc_uiCrtcHParam = 0x1250;
constexpr unsigned int sc_uiCrtcHSync = 0x1254;
constexpr unsigned int sc_uiCrtcInterrupt = 0x1258;
constexpr unsigned int sc_uiCrtcVBlank = 0x1260;
constexpr unsigned int sc_uiCrtcVParam = 0x126C;
constexpr unsigned int sc_uiCrtcVSync = 0x1270;
constexpr unsigned int sc_uiCrtcVSyncOffset = 0x1274;
constexpr unsigned int sc_uiCrtcVRestartLine = 0x129C;

constexpr unsigned int sc_uiRefKHz = 27000;
constexpr unsigned int sc_uiRasterPixClockKHz = 53984;
constexpr uint32_t sc_uiSurfaceAddress = 0x20000000;
// Pending bit of primary plane c's flip in the display-engine group.
constexpr unsigned int sc_uiFlipPendingBit = 8;
} // namespace

XDevReferenceCntKv5Crtc::XDevReferenceCntKv5Crtc(XServicesCore& services, unsigned int pixClockIndex,
                                                 unsigned int crtcIndex)
    : m_roServices(services), m_uiPixClockIndex(pixClockIndex), m_uiCrtcIndex(crtcIndex), m_poInterruptMgr(nullptr),
      m_oFlipHandler(&XDevReferenceCntKv5Crtc::ReceiveFlipInterrupt, this, XInterruptHandler::ePrimaryFlip, crtcIndex,
                     0),
      m_poSpinLock(nullptr), m_uiValue(0), m_poThread(nullptr), m_oStop(services.m_poOs), m_poEvent(nullptr)
{
    OsServices& os = *m_roServices.m_poOs;
    os.SpinLock_Create(m_poSpinLock);
    // The thread takes the spin lock in its first pass and may run at once, so the lock has to be
    // created before it.
    os.CpuThread_Create(&XDevReferenceCntKv5Crtc::MsbAutoUpdateFunc, this, m_poThread);
    if (!os.Event_Create(m_poEvent))
    {
        m_poEvent = nullptr;
        m_bIsValid = 0;
    }
}

// Takes things down in the reverse order of their use. The flip handler goes first because it
// signals the event, and the thread is joined before the spin lock it takes is destroyed.
XDevReferenceCntKv5Crtc::~XDevReferenceCntKv5Crtc()
{
    OsServices& os = *m_roServices.m_poOs;
    if (m_poInterruptMgr != nullptr)
    {
        m_poInterruptMgr->DisableHandler(&m_oFlipHandler);
        m_poInterruptMgr->RemoveHandler(&m_oFlipHandler);
        m_poInterruptMgr = nullptr;
    }
    m_oStop.Stop();
    if (m_poThread != nullptr)
    {
        os.CpuThread_Join(m_poThread);
        os.CpuThread_Destroy(m_poThread);
    }
    if (m_poEvent != nullptr)
        os.Event_Destroy(m_poEvent);
    if (m_poSpinLock != nullptr)
        os.SpinLock_Destroy(m_poSpinLock);
}

LStatus XDevReferenceCntKv5Crtc::Reset(int)
{
    OsServices& os = *m_roServices.m_poOs;
    os.SpinLock_Lock(m_poSpinLock);
    m_uiValue = 0;
    os.SpinLock_Unlock(m_poSpinLock);

    {
        // The synthesizer keeps running once the temporary driver is gone.
        XDevPixClockKv5 pixClock(m_roServices, m_uiPixClockIndex, sc_uiRefKHz);
        pixClock.SetFreq(sc_uiRasterPixClockKHz);
        pixClock.RouteOnCrtc(1, m_uiCrtcIndex);
    }

    XRegAccess& regs = *m_roServices.m_poTracesReg;
    regs.Write(Reg(sc_uiPriSrfCtl), 0x82400001u);
    regs.Write(Reg(sc_uiPriSrfA1Addr), sc_uiSurfaceAddress);
    regs.Write(Reg(sc_uiPriSrfA2Addr), sc_uiSurfaceAddress);
    regs.Write(Reg(sc_uiPriCtl2), 0u);
    regs.Write(Reg(sc_uiPriCtl), 0x90004000u);
    regs.Write(Reg(sc_uiCrtcHParam), 3u);
    regs.Write(Reg(sc_uiCrtcHBlank), 0x00030000u);
    regs.Write(Reg(sc_uiCrtcHSync), 0x00020001u);
    regs.Write(Reg(sc_uiCrtcVParam), 3u);
    regs.Write(Reg(sc_uiCrtcVBlank), 0x00030000u);
    regs.Write(Reg(sc_uiCrtcVSync), 0x00020001u);
    unsigned int crtcCtl = 0;
    regs.Read(Reg(sc_uiCrtcCtl), crtcCtl);
    regs.Write(Reg(sc_uiCrtcVRestartLine), 3u);
    regs.Write(Reg(sc_uiCrtcVSyncOffset), 0u);
    regs.Write(Reg(sc_uiCrtcInterrupt), 0x00010000u);
    // The same control value as before with only bit 0 added, written once the raster registers
    // are in place.
    regs.Write(Reg(sc_uiPriCtl), 0x90004001u);

    unsigned int sample = 0;
    regs.Read(Reg(sc_uiPriFieldTimestamp), sample);
    os.SpinLock_Lock(m_poSpinLock);
    // Starts the count at the present sample with no wraps. This also drops a wrap that the thread
    // may have counted while the raster was being set up.
    m_uiValue = sample;
    os.SpinLock_Unlock(m_poSpinLock);
    return LStatus_OK;
}

// Returns the extended count and stores it for the next call. It has to run at least once per 2^32
// ticks, because two wraps between calls look like one or none.
uint64_t XDevReferenceCntKv5Crtc::TimeStampUpdate() const
{
    OsServices& os = *m_roServices.m_poOs;
    XRegAccess& regs = *m_roServices.m_poHwAccess->m_poRegAccess;
    os.SpinLock_Lock(m_poSpinLock);
    unsigned int sample = 0;
    // Read under the lock: otherwise two callers could store their samples in the wrong order, and
    // the older one would be taken for a wrap.
    regs.Read(Reg(sc_uiPriFieldTimestamp), sample);
    uint64_t wraps = m_uiValue >> 32;
    // A sample below the stored low half means that the register has wrapped once. From
    // 0x1FFFFFFF0, a sample of 0x10 gives 0x200000010.
    if (sample < static_cast<uint32_t>(m_uiValue))
        ++wraps;
    m_uiValue = (wraps << 32) | sample;
    const uint64_t value = m_uiValue;
    os.SpinLock_Unlock(m_poSpinLock);
    return value;
}

LStatus XDevReferenceCntKv5Crtc::GetReferenceCnt(uint64_t& ticks) const
{
    ticks = TimeStampUpdate();
    return LStatus_OK;
}

LStatus XDevReferenceCntKv5Crtc::GetReferenceFreq(uint32_t& hertz) const
{
    hertz = sc_uiFrequencyHz;
    return LStatus_OK;
}

// Whoever reads this register directly sees the low 32 bits only and has to handle the wraps
// without help from here.
LStatus XDevReferenceCntKv5Crtc::GetRegisterOffset(uint32_t& offset) const
{
    offset = Reg(sc_uiPriFieldTimestamp);
    return LStatus_OK;
}

// Moves the flip handler to another manager; null just detaches it. The old manager lets go before
// the new one takes over, so the handler is not registered with both.
LStatus XDevReferenceCntKv5Crtc::SetInterruptMgr(XInterruptMgr* interruptMgr)
{
    if (m_poInterruptMgr != nullptr)
    {
        m_poInterruptMgr->DisableHandler(&m_oFlipHandler);
        m_poInterruptMgr->RemoveHandler(&m_oFlipHandler);
    }
    if (interruptMgr != nullptr)
    {
        interruptMgr->AddHandler(&m_oFlipHandler);
        interruptMgr->EnableHandler(&m_oFlipHandler);
    }
    m_poInterruptMgr = interruptMgr;
    return LStatus_OK;
}

// Only the call's own flip answers it (XInterruptWait). A flip that an earlier
// call made and nobody took (no manager was enabled, or that call timed out)
// has its pending bit cleared before this call makes its own.
LStatus XDevReferenceCntKv5Crtc::ComputeIrqTime(uint32_t& ticks)
{
    OsServices& os = *m_roServices.m_poOs;
    XRegAccess& regs = *m_roServices.m_poHwAccess->m_poRegAccess;
    // The pending bits of planes 0 to 3 are bits 8 to 11, so CRTC 2 clears 0x400. A higher index
    // has no bit in this group and skips the step.
    if (m_uiCrtcIndex < 4)
        regs.Write(XInterruptAlgo_Kv5::sc_uiGEN_DEMICLEAR, 1u << (sc_uiFlipPendingBit + m_uiCrtcIndex));
    // The wait is opened before the flip is provoked, since the interrupt may arrive before the
    // next statement and the handler ignores it when no call is waiting.
    const uint32_t call = m_oIrqWait.Begin(os, m_poEvent);
    // Writing the address provokes the flip; it is the same address that Reset programmed, so the
    // surface does not change.
    regs.Write(Reg(sc_uiPriSrfA1Addr), sc_uiSurfaceAddress);
    uint64_t sampled = 0;
    if (!VLN_ASSERT(m_oIrqWait.Wait(os, m_poEvent, call, sc_uiIrqTimeoutMs, sampled)))
    {
        return LStatus_FAIL;
    }
    unsigned int flipTimestamp = 0;
    regs.Read(Reg(sc_uiPriFlipTimestamp), flipTimestamp);
    // The subtraction is made in 32 bits, so a wrap between the two stamps does no harm:
    // 0x00000005 minus 0xFFFFFFFB gives 10.
    ticks = static_cast<uint32_t>(sampled) - static_cast<uint32_t>(flipTimestamp);
    return LStatus_OK;
}

int32_t XDevReferenceCntKv5Crtc::ReceiveFlipInterrupt(XInterruptHandler& handler)
{
    XDevReferenceCntKv5Crtc* self = static_cast<XDevReferenceCntKv5Crtc*>(handler.m_pvUserObject);
    // The call number is fetched before the timestamp and passed with the answer, so that a late
    // sample can be told apart from the answer to a newer call. Zero means that nobody is waiting.
    const uint32_t call = self->m_oIrqWait.GetWaitingCall();
    if (call == 0)
        return 1;
    unsigned int sample = 0;
    self->m_roServices.m_poHwAccess->m_poRegAccess->Read(self->Reg(sc_uiPriFieldTimestamp), sample);
    self->m_oIrqWait.Answer(*self->m_roServices.m_poOs, self->m_poEvent, call, sample);
    return 1;
}

unsigned XDevReferenceCntKv5Crtc::MsbAutoUpdateFunc(void* self)
{
    static_cast<XDevReferenceCntKv5Crtc*>(self)->MsbAutoUpdate();
    return 0;
}

// Thread body that ends once the destructor asks for a stop. The returned count is not needed
// here; the call is made for the wrap it may record, so the period has to stay shorter than 2^32
// ticks.
void XDevReferenceCntKv5Crtc::MsbAutoUpdate()
{
    while (!m_oStop.IsStopping())
    {
        TimeStampUpdate();
        // The destructor's stop ends the wait, so a board unloads without
        // waiting out a period.
        m_oStop.WaitPeriod(sc_uiUpdatePeriodMs);
    }
}
