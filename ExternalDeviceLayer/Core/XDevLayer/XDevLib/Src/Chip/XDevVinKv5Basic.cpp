/*
 * Captures video from an FPGA bridge port into memory through two banks of surface descriptors,
 * each with its own interrupt. InitSurface reserves memory-buffer ids and descriptor slots, two
 * SetSurface calls give both banks a buffer, and Start switches the path on. From then on each
 * interrupt reports the filled buffer to the channel's callback and programs the buffer it returns
 * into the same bank. Stop undoes this and drops the slots, so InitSurface is needed before
 * another Start. A spin lock protects the timing and the last buffer stamps, which the interrupt
 * shares with the calling side.
 */
#include "XDevVinKv5Basic.h"

#include <cstring>

#include "CMArrayTryAdd.h"
#include "OsServices.h"
#include "VlnAssert.h"
#include "XBuffer.h"
#include "XCounterMgr.h"
#include "XCountersVidAccess.h"
#include "XDevCoreInit.h"
#include "XDevFpga.h"
#include "XDevFpgaBrg.h"
#include "XDevFpgaBrgPort.h"
#include "XDevFpgaBrgPortStream.h"
#include "XDevFpgaIoMngt.h"
#include "XDevHmc.h"
#include "XFpgaPortKv5.h"
#include "XFpgaStreamPlane.h"
#include "XInterruptHandler.h"
#include "XInterruptMgr.h"
#include "XServices.h"

XDevVinKv5Basic::XDevVinKv5Basic(XServices& services, XDevFpga& fpga, XFpgaPortKv5& port, XDevFpgaBrg& brg,
                                 XDevFpgaBrgPort& brgPort, XDevFpgaIoMngt& ioMngt, XDevCoreInit& coreInit, XDevHmc& hmc,
                                 PFNCaptureCallback callback, void* context, PFNCaptureRefusedCallback refused,
                                 PFNCaptureAcceptedCallback accepted)
    : m_roServices(services), m_roOs(*services.m_poServicesCore->m_poOs), m_roFpga(fpga), m_roPort(port), m_roBrg(brg),
      m_roBrgPort(brgPort), m_roIoMngt(ioMngt), m_roCoreInit(coreInit), m_roHmc(hmc),
      m_oCounters(*services.m_poCounterMgr, 1, 1, 2), m_pfnCapture(callback), m_pvContext(context),
      m_pfnRefused(refused), m_pfnAccepted(accepted), m_ucIntMask(0), m_uiMemBufIdCount(0), m_uiFirstMemBufId(0), m_uiPlaneCount(0),
      m_uiPortStatusLatch(0), m_poTimingLock(nullptr), m_oTiming(), m_bSubFieldSupported(0),
      m_eSubFieldMode(LVideo_SubfieldMode_1), m_uiSurfacesProgrammed(0), m_oPortUser(port, ioMngt)
{
    // The constructor can return early and the destructor walks both banks regardless, so the
    // pointers must be null before the first return.
    for (SBank& bank : m_aoBanks)
        bank.m_poHandler = nullptr;
    // Stays 0 through the early returns below and becomes 1 only when construction has run to its
    // end.
    m_bIsValid = 0;
    m_roOs.SpinLock_Create(m_poTimingLock);
    if (!VLN_ASSERT(m_poTimingLock != nullptr))
        return;
    if (!VLN_ASSERT(m_roFpga.GetBridgeVersion() >= sc_uiMinBridgeVersion) || !VLN_ASSERT(m_oCounters.IsValid()))
        return;

    m_bSubFieldSupported = (m_roHmc.IsSubFieldModeSupported() && m_roFpga.IsSubFieldModeSupported()) ? 1 : 0;

    XInterruptMgr* manager = m_roServices.m_poInterruptMgr;
    if (!VLN_ASSERT(manager != nullptr))
        return;
    for (unsigned int t = 0; t < sc_uiNbBanks; ++t)
    {
        // The source number is twice the bridge port index plus the bank: port 3 uses 6 and 7.
        // OnInterrupt relies on this when it takes the bank from the lowest bit.
        m_aoBanks[t].m_poHandler = new XInterruptHandler(
            ReceiveFpgaVInInterrupt, this, static_cast<XInterruptHandler::EInterruptType>(m_roPort.GetInterruptType()),
            2 * m_roBrgPort.GetPortIndex() + t, 0);
        if (!VLN_ASSERT(manager->AddHandler(m_aoBanks[t].m_poHandler) >= 0))
        {
            // A handler that the manager did not take still belongs to this object. The null
            // pointer keeps the destructor from removing and deleting it again.
            delete m_aoBanks[t].m_poHandler;
            m_aoBanks[t].m_poHandler = nullptr;
            return;
        }
    }

    TakeLastStamps();
    if (m_bSubFieldSupported)
        SetSubFieldMode(LVideo_SubfieldMode_16);
    else
        m_eSubFieldMode = LVideo_SubfieldMode_1;
    SetTiming(nullptr);
    m_bIsValid = 1;
}

XDevVinKv5Basic::~XDevVinKv5Basic()
{
    XInterruptMgr* manager = m_roServices.m_poInterruptMgr;
    for (unsigned int t = 0; t < sc_uiNbBanks; ++t)
    {
        XInterruptHandler* handler = m_aoBanks[t].m_poHandler;
        if (handler == nullptr)
            continue;
        m_roHmc.ClearCounterHwDestMode(m_roBrg.GetKv5PortIndex(), 2 * m_roBrgPort.GetPortIndex() + t);
        // Disabling waits for a running callback; a handler the manager still
        // lists (it refuses removal while enabled) must outlive this engine.
        manager->DisableHandler(handler);
        if (VLN_ASSERT(manager->RemoveHandler(handler) >= 0))
            delete handler;
        m_aoBanks[t].m_poHandler = nullptr;
    }
    // Goes last, because a callback takes this lock and the loop above is what ends the callbacks.
    if (m_poTimingLock != nullptr)
        m_roOs.SpinLock_Destroy(m_poTimingLock);
}

// Copies the timing, so the caller's structure may go away; null clears it, which makes
// IsInterlaced return false. The lock is needed because the interrupt reads the flags through
// IsInterlaced.
void XDevVinKv5Basic::SetTiming(tagLVideo_VidParam const* timing)
{
    OsSpinLockGuard guard(m_roOs, m_poTimingLock);
    if (timing != nullptr)
        m_oTiming = *timing;
    else
        std::memset(&m_oTiming, 0, sizeof(m_oTiming));
}

bool XDevVinKv5Basic::IsInterlaced()
{
    OsSpinLockGuard guard(m_roOs, m_poTimingLock);
    return (m_oTiming.uiFlags & LVideo_VidParamFlag_INTERLACED) != 0;
}

// Gives the buffer plane that feeds a stream for this pixel format, as the two orders may differ.
// A failed mapping is only asserted, so SetSurface checks the result against the plane count.
unsigned int XDevVinKv5Basic::AlternateModeSoft(tagLPixelFormat format, unsigned int stream)
{
    unsigned int plane = 0;
    VLN_ASSERT(XFpgaStreamPlane(format, stream, plane));
    return plane;
}

LStatus XDevVinKv5Basic::ValidateVideoParameters(tagLVideo_VidParam const& timing)
{
    return (timing.uiPixelClockKHz != 0 && timing.uiHActive != 0 && timing.uiVActive != 0) ? LStatus_OK : LStatus_FAIL;
}

void XDevVinKv5Basic::ClearSurfaceTypeData()
{
    for (SBank& bank : m_aoBanks)
        for (CMArray<unsigned int>& slots : bank.m_adauiSlots)
            slots.RemoveAll();
}

// Called at the start of InitSurface, on its failure path and in Stop, so it also runs when no ids
// are held.
bool XDevVinKv5Basic::ReleaseIds()
{
    return XFpgaReleaseMemBufIds(m_roBrg, m_uiMemBufIdCount, m_uiFirstMemBufId);
}

// Reserves and programs what a capture with this buffer layout needs, but sets no surfaces. It
// first counts the bands of all planes, then takes their ids in one piece, then maps the ids to
// descriptor slots, and finally configures the ports. Later buffers must have the same band
// counts, because SetSurface compares against what is reserved here.
LStatus XDevVinKv5Basic::InitSurface(XBuffer const* buffer, tagLVideo_VidParam const& timing)
{
    if (buffer == nullptr)
        return LStatus_FAIL;

    m_uiPortStatusLatch = 0;
    // Whatever an earlier call reserved goes back first, so the method can be called again for a
    // new layout without leaking ids.
    ReleaseIds();
    ClearSurfaceTypeData();
    if (!VLN_ASSERT(buffer->m_uiPlaneCount <= sc_uiMaxPlanes))
        return LStatus_FAIL;
    m_uiPlaneCount = buffer->m_uiPlaneCount;
    m_roPort.ClearPortStatus();

    // Frees what this call reserved and returns status.
    auto fail = [this](LStatus status)
    {
        ReleaseIds();
        ClearSurfaceTypeData();
        for (CMArray<unsigned char>& ids : m_adaucMemBufIds)
            ids.RemoveAll();
        return status;
    };

    unsigned int count = 0;
    for (unsigned int i = 0; i < sc_uiMaxPlanes; ++i)
        m_adaucMemBufIds[i].RemoveAll();
    for (unsigned int i = 0; i < m_uiPlaneCount; ++i)
    {
        const unsigned int needed = XDevFpgaBrgPortStream::GetMemBufIdNeeded(&buffer->m_aoPlanes[i]);
        // The plain returns in this loop are enough because no ids have been acquired yet.
        if (!VLN_ASSERT(needed != 0))
            return LStatus_FAIL;
        // The ids count bands by the plane's width, the banks cut them by its
        // pitch: a buffer where the two differ could never be programmed.
        XPlane bands[sc_uiMaxBands];
        unsigned int cut = 0;
        if (!CutPlane(buffer->m_aoPlanes[i], bands, cut) || !VLN_ASSERT(cut == needed))
            return LStatus_FAIL;
        count += needed;
        // A list that could not grow fails the call: with fewer ids or slots
        // than bands, the bands past them would never be programmed.
        m_adaucMemBufIds[i].SetSize(static_cast<int>(needed));
        if (m_adaucMemBufIds[i].GetCount() != static_cast<int>(needed))
            return fail(LStatus_OUT_OF_MEMORY);
    }

    unsigned int first = 0;
    // One request covers all planes, which makes the ids consecutive. The count is stored only
    // after success, so ReleaseIds has nothing to return when this fails.
    if (!m_roBrg.AcquireMemBufId(count, first))
        return LStatus_OUT_OF_RESOURCES;
    m_uiMemBufIdCount = count;
    m_uiFirstMemBufId = first;

    unsigned char firstIds[sc_uiMaxPlanes] = {0, 0, 0};
    unsigned int id = first;
    for (unsigned int i = 0; i < m_uiPlaneCount; ++i)
    {
        // With first = 8, a plane of two bands gets ids 8 and 9 and the next plane starts at 10.
        // InitStreams receives just the first id of each plane.
        firstIds[i] = static_cast<unsigned char>(id);
        for (int j = 0; j < m_adaucMemBufIds[i].GetCount(); ++j)
            m_adaucMemBufIds[i][j] = static_cast<unsigned char>(id++);
    }

    for (unsigned int i = 0; i < m_uiPlaneCount; ++i)
    {
        for (int j = 0; j < m_adaucMemBufIds[i].GetCount(); ++j)
        {
            static_assert(sc_uiNbBanks == 2, "a memory-buffer id has a slot pair");
            XDevFpgaBrgPort::EDescriptorIndex pair[sc_uiNbBanks] = {};
            // One id stands for two descriptors, one per bank. Slot j of a plane therefore refers
            // to the same id in both banks, and a buffer swap in one bank leaves the other alone.
            if (!VLN_ASSERT(m_roBrgPort.GetSrfDescPair(m_adaucMemBufIds[i][j], pair[0], pair[1])))
                return fail(LStatus_OUT_OF_RESOURCES);
            for (unsigned int t = 0; t < sc_uiNbBanks; ++t)
                if (!CMArray_TryAdd(m_aoBanks[t].m_adauiSlots[i], static_cast<unsigned int>(pair[t])))
                    return fail(LStatus_OUT_OF_MEMORY);
        }
    }

    LStatus status = m_roPort.ClearPortStatus();
    if (!VLN_ASSERT(status >= 0))
        return fail(status);
    // The bridge port is switched off before the port and its streams are configured; Start
    // enables it again.
    status = m_roBrgPort.Disable();
    if (!VLN_ASSERT(status >= 0))
        return fail(status);
    status = m_roPort.Configure();
    if (!VLN_ASSERT(status >= 0))
        return fail(status);
    // One user of the delay taps per engine, given back by Stop.
    status = m_oPortUser.EnableIoMngt();
    if (!VLN_ASSERT(status >= 0))
        return fail(status);
    tagLRECT32 rect = {0, 0, 0, 0};
    status = m_roBrgPort.InitStreams(*buffer, timing, firstIds, rect, 0, m_eSubFieldMode);
    if (!VLN_ASSERT(status >= 0))
        return fail(status);
    status = m_roBrg.EnableFpgaPortInterrupt();
    if (!VLN_ASSERT(status >= 0))
        return fail(status);

    // Depends on the plane count and is kept for Start, which hands it to EnableInterrupt.
    m_ucIntMask = static_cast<uint8_t>(m_roBrgPort.ComputeIntMask(m_uiPlaneCount));

    status = m_roPort.ClearPortStatus();
    if (!VLN_ASSERT(status >= 0))
        return fail(status);

    // Published only after every step has succeeded. Resetting the counter makes the next
    // SetSurface without a bank argument begin with bank 0.
    SetTiming(&timing);
    m_uiSurfacesProgrammed = 0;
    return LStatus_OK;
}

// Cuts a plane into bands no higher than one descriptor can cover. InitSurface and SetSurface both
// use it, so the band counts they compare come from the same rule. On failure the count is not
// written.
bool XDevVinKv5Basic::CutPlane(const XPlane& plane, XPlane (&bands)[sc_uiMaxBands], unsigned int& count)
{
    // A pitch beyond 16 bits is beyond every line limit: clamped, not wrapped.
    const uint32_t pitch = plane.m_uiPitchInBytes > 0xFFFF ? 0xFFFF : plane.m_uiPitchInBytes;
    // The clamp matters for the cast: a pitch of 70000 would otherwise turn into 4464 and allow
    // far too many lines.
    const unsigned int lines = XDevFpgaBrgPortStream::GetMaxNumLine(static_cast<unsigned short>(pitch), plane.m_eFormat);
    uint32_t produced = 0;
    if (!VLN_ASSERT(lines != 0) ||
        !VLN_ASSERT(XPlane::HeightSpliter(plane, lines, sc_uiBandLineMultiple, bands, sc_uiMaxBands, produced)))
        return false;
    // No bands produced means that the plane was not split, so it is passed on whole as a single
    // band.
    if (produced == 0)
    {
        bands[0] = plane;
        produced = 1;
    }
    count = produced;
    return true;
}

// Points one bank at a new buffer. It runs both during setup and from the interrupt, and the slots
// it needs exist only between InitSurface and Stop.
LStatus XDevVinKv5Basic::SetSurface(ESurfaceType bank, XBuffer const* buffer)
{
    if (!m_roPort.IsStatusOk())
    {
        // The exchange lets only the first failure print the port status. The latch is cleared
        // when the port is in order again, so a later fault is printed anew.
        if (m_uiPortStatusLatch.exchange(1) == 0)
            m_roPort.DisplayStatus();
        return LStatus_FAIL;
    }
    m_uiPortStatusLatch = 0;

    if (buffer == nullptr)
        return LStatus_FAIL;
    const unsigned int planes = buffer->m_uiPlaneCount;
    if (planes == 0)
        return LStatus_OK;
    if (!VLN_ASSERT(planes <= sc_uiMaxPlanes))
        return LStatus_FAIL;

    // Every band is cut and checked before the first descriptor is written,
    // so that a refused buffer leaves the bank on its previous buffer whole.
    XPlane bands[sc_uiMaxPlanes][sc_uiMaxBands];
    unsigned int bandCounts[sc_uiMaxPlanes] = {0, 0, 0};
    for (unsigned int p = 0; p < planes; ++p)
    {
        // Here p is the stream and q the buffer plane that feeds it. Bands and slots are indexed
        // by p, the planes and the reserved ids by q.
        const unsigned int q = AlternateModeSoft(buffer->m_eFormat, p);
        if (!VLN_ASSERT(q < planes))
            return LStatus_FAIL;
        unsigned int produced = 0;
        if (!CutPlane(buffer->m_aoPlanes[q], bands[p], produced))
            return LStatus_FAIL;
        // A buffer with another band count than the one given to InitSurface is refused. After
        // Stop the slot lists are empty, so this also refuses a buffer that comes too late.
        if (!VLN_ASSERT(static_cast<int>(produced) == m_adaucMemBufIds[q].GetCount()) ||
            !VLN_ASSERT(static_cast<int>(produced) <= m_aoBanks[bank].m_adauiSlots[p].GetCount()))
            return LStatus_FAIL;
        bandCounts[p] = produced;
    }

    for (unsigned int p = 0; p < planes; ++p)
    {
        for (unsigned int j = 0; j < bandCounts[p]; ++j)
        {
            // The port remembers the plane it was given: keep the band here.
            XPlane& kept = m_aaaoBands[bank][p][j];
            kept = bands[p][j];
            const LStatus status = m_roPort.SetPlane(m_aoBanks[bank].m_adauiSlots[p][static_cast<int>(j)], &kept);
            if (!VLN_ASSERT(status >= 0))
                return status;
        }
    }
    return LStatus_OK;
}

// Fills the banks in order before the start: the first call sets bank 0, the second sets bank 1
// and returns LStatus_NO_MORE_DATA, and a third fails. A failed call does not advance, so the same
// bank can be tried again. The two position arguments and the last one are ignored.
LStatus XDevVinKv5Basic::SetSurface(XBuffer const* buffer, int, int, unsigned int)
{
    if (m_uiSurfacesProgrammed >= sc_uiNbBanks)
        return LStatus_FAIL;
    const LStatus status = SetSurface(static_cast<ESurfaceType>(m_uiSurfacesProgrammed), buffer);
    if (status < 0)
        return status;
    ++m_uiSurfacesProgrammed;
    return m_uiSurfacesProgrammed == sc_uiNbBanks ? LStatus_NO_MORE_DATA : status;
}

int32_t XDevVinKv5Basic::ReceiveFpgaVInInterrupt(XInterruptHandler& handler)
{
    if (!VLN_ASSERT(handler.m_pvUserObject != nullptr))
        return 0;
    static_cast<XDevVinKv5Basic*>(handler.m_pvUserObject)->OnInterrupt(handler);
    return 0;
}

// Handles one filled bank: it filters out interrupts without a new stamp, updates the counters,
// asks the channel for the next buffer and reports whether the bank took it. The counters are
// updated even when no callback is set.
void XDevVinKv5Basic::OnInterrupt(XInterruptHandler& handler)
{
    const ESurfaceType bank = static_cast<ESurfaceType>(handler.m_uiSource & 1);
    bool filled = false;
    {
        // The lock covers just the stamp comparison. It must be released before UpdateCounters,
        // which takes the same lock through IsInterlaced and would otherwise wait for itself, and
        // it is not held while the channel's callback runs.
        OsSpinLockGuard guard(m_roOs, m_poTimingLock);
        filled = XFpgaIsNewBufferEvent(m_roFpga, m_roBrg, handler.m_uiSource, m_auiLastStamp[bank]);
    }
    if (!filled)
        return;
    XCountersVid::SCounterData record;
    UpdateCounters(handler.m_uiSource, bank, record);
    if (m_pfnCapture == nullptr)
        return;
    XBuffer const* next =
        m_pfnCapture(m_pvContext, record.m_uiCounter, record.m_uiTimeStamp, static_cast<int>(record.m_uiWord0));
    // Without a new buffer the bank stays on its present one and writes into it again, so neither
    // of the follow-up callbacks is called.
    if (next == nullptr)
        return;
    if (!VLN_ASSERT(SetSurface(bank, next) >= 0))
    {
        // The bank still fills its previous buffer: the channel takes the
        // new one back so that both agree on what is being written.
        if (m_pfnRefused != nullptr)
            m_pfnRefused(m_pvContext, next);
        return;
    }
    // The bank no longer writes the buffer it filled: the channel may lend it.
    if (m_pfnAccepted != nullptr)
        m_pfnAccepted(m_pvContext, next);
}

// Builds the next record from the current one, so the counter continues from whatever was stored
// last, including the zero written by ResetCounters.
void XDevVinKv5Basic::UpdateCounters(unsigned int source, ESurfaceType bank, XCountersVid::SCounterData& record)
{
    record = m_oCounters.GetCurrentCounterData();
    // Word 0 is the top field flag that GetCounters returns. Progressive video sets it for both
    // banks; interlaced video sets it for bank 0 and clears it for bank 1.
    record.m_uiWord0 = (!IsInterlaced() || bank == eSurfaceTypeBank0) ? 1 : 0;
    record.m_uiCounter += sc_uiCountsPerField;
    record.m_uiTimeStamp = XFpgaBufferTimeStamp(m_roServices, m_roFpga, m_roBrg, source);
    // In sub-field mode the management controllers write the shared counter.
    m_oCounters.UpdateCounterData(record, m_bSubFieldSupported ? 1 : 0);
}

// Clears both the shared record and the interrupt counter kept by the HMC. A failure of the second
// is returned, but the record is zero by then.
LStatus XDevVinKv5Basic::ResetCounters()
{
    const XCountersVid::SCounterData zero = {0, 0, 0, 0};
    m_oCounters.UpdateCounterData(zero, 0);
    const unsigned int type = m_aoBanks[0].m_poHandler != nullptr
                                  ? static_cast<unsigned int>(m_aoBanks[0].m_poHandler->m_eType)
                                  : static_cast<unsigned int>(m_roPort.GetInterruptType());
    // Interrupt types 10 to 13 stand for ports 0 to 3, so type 12 gives port 2. Other types give
    // all ones.
    const uint32_t port = (type >= 10 && type <= 13) ? type - 10 : 0xFFFFFFFF;
    const uint32_t source = m_aoBanks[0].m_poHandler != nullptr ? m_aoBanks[0].m_poHandler->m_uiSource : 0;
    return m_roHmc.ResetFpgaInterruptCounter(port, source) ? LStatus_OK : LStatus_FAIL;
}

LStatus XDevVinKv5Basic::GetCounters(uint64_t& fieldCounter, uint64_t& timeStamp, int& topField)
{
    // One snapshot supplies all three results, so that the counter, time stamp and field flag
    // belong to the same record.
    const XCountersVid::SCounterData record = m_oCounters.GetCurrentCounterData();
    fieldCounter = record.m_uiCounter;
    timeStamp = record.m_uiTimeStamp;
    topField = static_cast<int>(record.m_uiWord0);
    return LStatus_OK;
}

LStatus XDevVinKv5Basic::GetFieldCounterLUID(uint64_t& luid)
{
    return XCountersVidAccess::GetFieldCounterLUID(m_oCounters, luid);
}

// Without support the mode falls back to LVideo_SubfieldMode_1 and the call still succeeds, so
// callers need not ask first.
LStatus XDevVinKv5Basic::SetSubFieldMode(LVideo_SubfieldMode mode)
{
    if (!m_bSubFieldSupported)
    {
        m_eSubFieldMode = LVideo_SubfieldMode_1;
        return LStatus_OK;
    }
    const uint32_t port = m_roBrg.GetKv5PortIndex();
    const uint32_t n = m_roBrgPort.GetPortIndex();
    // Both sources of this port, one per bank, are directed to the same counter, so fields from
    // either bank advance a single count.
    m_roHmc.SetCounterHwDestMode(port, 2 * n, m_oCounters.GetCounterIndex(), mode);
    m_roHmc.SetCounterHwDestMode(port, 2 * n + 1, m_oCounters.GetCounterIndex(), mode);
    // InitStreams reads this value, so a change reaches the streams with the next InitSurface.
    m_eSubFieldMode = mode;
    return LStatus_OK;
}

// Records the newest stamp of each bank as already seen. Later interrupts for those fills then
// compare as old and are dropped.
void XDevVinKv5Basic::TakeLastStamps()
{
    OsSpinLockGuard guard(m_roOs, m_poTimingLock);
    for (unsigned int t = 0; t < sc_uiNbBanks; ++t)
        XFpgaTakeLastBufferStamp(m_roFpga, m_roBrg, 2 * m_roBrgPort.GetPortIndex() + t, m_auiLastStamp[t]);
}

// Needs a successful InitSurface, which sets the interrupt mask and plane count used here. A
// failing step returns at once and leaves the earlier ones in force; Stop takes them back.
LStatus XDevVinKv5Basic::Start(int, unsigned int)
{
    ResetCounters();
    // Before the handlers are on: a call for a fill from before the start
    // (read before the last Stop) finds its stamp taken.
    TakeLastStamps();
    XInterruptMgr* manager = m_roServices.m_poInterruptMgr;
    for (SBank& bank : m_aoBanks)
    {
        if (!VLN_ASSERT(bank.m_poHandler != nullptr))
            return LStatus_FAIL;
        manager->EnableHandler(bank.m_poHandler);
    }
    LStatus status = m_roCoreInit.PortArbitration(m_roPort.GetPortIndex(), XDevCoreInit::ePortConfigFpgaIn);
    if (status == LStatus_FAIL)
    {
        VLN_ASSERT(false);
        return status;
    }

    status = m_roBrgPort.EnableInterrupt(m_ucIntMask, XDevFpgaBrgPort::eIntSyncType0, m_bSubFieldSupported);
    if (!VLN_ASSERT(status >= 0))
        return status;
    // One enable of the shared port per capture, given back by Stop.
    status = m_oPortUser.EnablePort();
    if (!VLN_ASSERT(status >= 0))
        return status;
    status = m_roBrg.Enable();
    if (!VLN_ASSERT(status >= 0))
        return status;
    status = m_roBrgPort.Enable();
    if (!VLN_ASSERT(status >= 0))
        return status;
    // The streams are enabled last, when the handlers, the port and the bridge are ready to
    // receive what they deliver.
    status = m_roBrgPort.EnableStreams(m_uiPlaneCount);
    if (!VLN_ASSERT(status >= 0))
        return status;
    return status;
}

LStatus XDevVinKv5Basic::Stop()
{
    // Every step runs even when one fails; the first failure is returned.
    LStatus first = LStatus_OK;
    auto keep = [&first](LStatus status)
    {
        if (status < 0 && first >= 0)
            first = status;
    };

    // No interrupt reprograms a bank once its handler is disabled (the
    // manager waits for a running callback), so the lists can go.
    XInterruptMgr* manager = m_roServices.m_poInterruptMgr;
    for (SBank& bank : m_aoBanks)
    {
        if (!VLN_ASSERT(bank.m_poHandler != nullptr))
            keep(LStatus_FAIL);
        else
            manager->DisableHandler(bank.m_poHandler);
    }
    // Clears the flags that IsInterlaced reads; the next successful InitSurface sets them again.
    SetTiming(nullptr);
    ClearSurfaceTypeData();

    LStatus status = m_roBrgPort.Disable();
    if (!VLN_ASSERT(status >= 0))
        keep(status);
    const LStatus brgStatus = m_roBrg.Disable(0);
    if (!VLN_ASSERT(brgStatus >= 0))
        keep(brgStatus);
    // The enables this engine holds go back: the port goes off once no other user holds it.
    keep(m_oPortUser.Release());
    m_roCoreInit.PortArbitration(m_roPort.GetPortIndex(), XDevCoreInit::ePortConfigNone);

    // The ids go back only once the bridge port no longer writes through them.
    if (!ReleaseIds())
        keep(LStatus_FAIL);

    // When no step failed, the bridge's own status is returned, so a success code other than
    // LStatus_OK is not lost.
    return first < 0 ? first : brgStatus;
}

// Resets the port itself and clears the error latch, so that the next port fault is printed again.
// The ids and slots stay reserved; Stop or the next InitSurface releases them.
LStatus XDevVinKv5Basic::Reset(int flag)
{
    m_uiPortStatusLatch = 0;
    if (flag != 0)
        m_roCoreInit.PortArbitration(m_roPort.GetPortIndex(), XDevCoreInit::ePortConfigNone);
    // If this fails, the enables held by this engine and the timing are left as they were, since
    // the port has not reported that it dropped them.
    const LStatus status = m_roPort.Reset();
    if (!VLN_ASSERT(status >= 0))
        return status;
    // The port's reset forgets every enable.
    m_oPortUser.ForgetPort();
    SetTiming(nullptr);
    return status;
}
