/*
 * Drives video output through an FPGA bridge port that alternates between two banks of surface
 * descriptors. InitSurface reserves memory-buffer ids, builds the slot lists of both banks and
 * sets up the streams; Enable then turns on handlers, interrupts and hardware. A flip stores its
 * surface and either writes it into a bank at once or leaves it to the next interrupt, which
 * programs the started bank from the stored buffers, advances the counters and wakes waiters. The
 * bank lock guards buffers, slot lists, current bank and flip count between callers and
 * interrupts. Disable stops the interrupts before it empties the lists and returns the ids.
 */
#include "XDevCrtcRequesterFpga.h"

#include "CMArrayTryAdd.h"
#include "VlnAssert.h"
#include "VlnTools.h"
#include "XCounterMgr.h"
#include "XCountersVidAccess.h"
#include "XDevFpga.h"
#include "XDevFpgaBrg.h"
#include "XDevFpgaBrgPort.h"
#include "XDevFpgaBrgPortStream.h"
#include "XDevFpgaIoMngt.h"
#include "XDevHmc.h"
#include "XFpgaPortKv5.h"
#include "XFpgaStreamPlane.h"
#include "XInterruptMgr.h"
#include "XServices.h"

namespace
{
// The field counter rises by 16 per field, so three fields after a reset it stands at 48. Code
// that compares counter values has to count in these steps.
constexpr uint32_t sc_uiFieldStep = 16; // room for the sub-fields
constexpr uint32_t sc_uiFlipStep = 16;
// The flip wait looks at the field counter at least this often, so that a
// field start that came between two looks is not missed.
constexpr unsigned int sc_uiWaitSliceMs = 10;

// The division drops the fraction: 1,999,999 ns count as 1 ms.
uint64_t ElapsedMs(OsServices& os, uint64_t startNs)
{
    return (os.GetRawTimeInNs() - startNs) / 1000000ull;
}
} // namespace

// Failure is reported through m_bIsValid, and the constructor then returns early. The destructor
// therefore has to cope with an object that has only some of its handlers, locks or signal.
XDevCrtcRequesterFpga::XDevCrtcRequesterFpga(XServices& services, XDevFpga& fpga, XFpgaPortKv5& port, XDevFpgaBrg& brg,
                                             XDevFpgaBrgPort& brgPort, XDevFpgaIoMngt& ioMngt, XDevCoreInit& coreInit,
                                             XDevHmc& hmc)
    : XDevCrtcRequester(brgPort.GetPortIndex()), m_roServices(services), m_roFpga(fpga), m_roPort(port), m_roBrg(brg),
      m_roBrgPort(brgPort), m_roIoMngt(ioMngt), m_roCoreInit(coreInit), m_roHmc(hmc),
      m_roOs(*services.m_poServicesCore->m_poOs), m_poNotificationLock(nullptr),
      m_oCounters(*services.m_poCounterMgr, 1, 1, sc_uiCounterRingLength),
      m_oFlipNotification(m_roOs, m_poNotificationLock), m_uiCurrentBank(0), m_uiFlipsSinceInterrupt(0), m_oVidParam(),
      m_oDisplay(), m_uiMemBufIdCount(0), m_uiFirstMemBufId(0), m_ucIntMask(0), m_bIsRunning(0),
      m_poFieldSignal(nullptr), m_poBankLock(nullptr), m_uiLateThreshold(0), m_bPortStatusBad(0),
      m_bBrgPortStatusBad(0), m_bSubFieldSupported(0), m_eSubFieldMode(LVideo_SubfieldMode_1), m_oPortUser(port, ioMngt)
{
    // Cleared before anything can fail, so that the destructor can tell a bank that never got a
    // handler from one that did.
    for (SBank& bank : m_aoBanks)
    {
        bank.m_poHandler = nullptr;
        bank.m_bHandlerAdded = false;
    }
    m_roOs.SpinLock_Create(m_poNotificationLock);
    m_roOs.SpinLock_Create(m_poBankLock);

    if (!VLN_ASSERT(m_roFpga.GetBridgeVersion() >= sc_uiMinBridgeVersion) || !VLN_ASSERT(m_bIsValid != 0) ||
        !VLN_ASSERT(m_oCounters.IsValid()) || !VLN_ASSERT(m_poNotificationLock != nullptr && m_poBankLock != nullptr))
    {
        m_bIsValid = 0;
        return;
    }

    m_bSubFieldSupported = (m_roHmc.IsSubFieldModeSupported() && m_roFpga.IsSubFieldModeSupported()) ? 1 : 0;

    XInterruptMgr* irqMgr = m_roServices.m_poInterruptMgr;
    if (!VLN_ASSERT(irqMgr != nullptr))
    {
        m_bIsValid = 0;
        return;
    }
    for (unsigned int t = 0; t < sc_uiNbOfBanks; ++t)
    {
        SBank& bank = m_aoBanks[t];
        // Each bank has its own interrupt source, numbered 2 * port + bank: port 1 uses sources 2
        // and 3. The callback gets this object back through the user pointer.
        bank.m_poHandler =
            new XInterruptHandler(&XDevCrtcRequesterFpga::ReceiveFpgaVOutInterrupt, this,
                                  static_cast<XInterruptHandler::EInterruptType>(m_roPort.GetInterruptType()),
                                  2 * m_roBrgPort.GetPortIndex() + t, 0);
        // A negative result means the handler was not registered. The flag is kept per bank
        // because the destructor may remove only registered handlers, yet must delete an
        // unregistered one too.
        bank.m_bHandlerAdded = VLN_ASSERT(irqMgr->AddHandler(bank.m_poHandler) >= 0);
        if (!bank.m_bHandlerAdded)
        {
            m_bIsValid = 0;
            return;
        }
    }

    TakeLastStamps();
    if (m_bSubFieldSupported)
        SetSubFieldMode(LVideo_SubfieldMode_1);
    else
        m_eSubFieldMode = LVideo_SubfieldMode_1;

    // Waits fail until Enable.
    if (!m_roOs.Signal_Create(m_poFieldSignal))
    {
        m_poFieldSignal = nullptr;
        m_bIsValid = 0;
        return;
    }
    m_roOs.Signal_Cancel(m_poFieldSignal);
    m_oVidParam = tagLVideo_VidParam();
    m_oDisplay = tagLRECT32();
}

// Tears down in dependency order: handlers go first because their callback takes the bank lock and
// triggers the signal, and the locks go last because ClearDescriptorLists still takes one.
XDevCrtcRequesterFpga::~XDevCrtcRequesterFpga()
{
    XInterruptMgr* irqMgr = m_roServices.m_poInterruptMgr;
    for (unsigned int t = 0; t < sc_uiNbOfBanks; ++t)
    {
        SBank& bank = m_aoBanks[t];
        if (bank.m_poHandler == nullptr)
            continue;
        // Undoes, for this source, the counter destination that SetSubFieldMode set up, while
        // m_oCounters still exists.
        m_roHmc.ClearCounterHwDestMode(m_roBrg.GetKv5PortIndex(), bank.m_poHandler->m_uiSource);
        if (bank.m_bHandlerAdded)
        {
            // Disabled first, so that no callback runs on this object once it is gone.
            if (bank.m_poHandler->m_bIsEnabled.load())
                irqMgr->DisableHandler(bank.m_poHandler);
            irqMgr->RemoveHandler(bank.m_poHandler);
        }
        delete bank.m_poHandler;
        bank.m_poHandler = nullptr;
    }
    if (m_poFieldSignal != nullptr)
    {
        m_roOs.Signal_Cancel(m_poFieldSignal);
        m_roOs.Signal_Destroy(m_poFieldSignal);
    }
    ClearDescriptorLists();
    for (CIdArray& ids : m_adaucMemBufIds)
        ids.RemoveAll();
    if (m_poBankLock != nullptr)
        m_roOs.SpinLock_Destroy(m_poBankLock);
    if (m_poNotificationLock != nullptr)
        m_roOs.SpinLock_Destroy(m_poNotificationLock);
}

// Maps a stream number to the buffer plane that the stream carries. The result starts at 0, so
// that is what comes back when the lookup fails without setting it.
unsigned int XDevCrtcRequesterFpga::AlternateModeSoft(tagLPixelFormat format, unsigned int stream)
{
    unsigned int plane = 0;
    VLN_ASSERT(XFpgaStreamPlane(format, stream, plane));
    return plane;
}

// ---------------------------------------------------------------------------
// Validation

LStatus XDevCrtcRequesterFpga::Validate(tagLPixelFormat) const
{
    return LStatus_UNSUPPORTED;
}

LStatus XDevCrtcRequesterFpga::Validate(const tagLVideo_VidParam&) const
{
    return LStatus_OK;
}

LStatus XDevCrtcRequesterFpga::ValidateSurface(const XBuffer&, const tagLVideo_VidParam&) const
{
    return LStatus_OK;
}

LStatus XDevCrtcRequesterFpga::ValidateDisplay(const tagLRECT32& display, const tagLVideo_VidParam&) const
{
    return ValidateDisplayLimits(display);
}

// The rectangle is ignored: SetPlane works with m_oDisplay, which InitSurface takes from the
// bridge port's stream setup.
LStatus XDevCrtcRequesterFpga::SetDisplay(const tagLRECT32&)
{
    return LStatus_OK;
}

// ---------------------------------------------------------------------------
// Surfaces

LStatus XDevCrtcRequesterFpga::SetPlane(const XBuffer& buffer, const tagLRECT32& window, unsigned int bank)
{
    // Cuts every plane of the buffer into bands and writes one band to each descriptor slot of the
    // bank. The caller must hold the bank lock, since the slot lists and the band storage of the
    // bank are used throughout.
    if (!VLN_ASSERT(buffer.m_uiPlaneCount != 0))
        return LStatus_FAIL;
    if (!VLN_ASSERT(bank < sc_uiNbOfBanks && buffer.m_uiPlaneCount <= sc_uiMaxStreams))
        return LStatus_FAIL;

    const int32_t span = window.iRight - window.iLeft;
    // A window whose right edge lies left of its left edge has the same width as its mirror image,
    // so only the magnitude counts.
    const uint32_t windowWidth = static_cast<uint32_t>(span < 0 ? -span : span);
    SBank& target = m_aoBanks[bank];
    LStatus status = LStatus_FAIL;
    for (unsigned int p = 0; p < buffer.m_uiPlaneCount; ++p)
    {
        // p is the stream and selects bands and slots; q is the plane and selects the pixel data
        // and the id list. The two differ when the format orders its planes differently from the
        // streams.
        const unsigned int q = AlternateModeSoft(buffer.m_eFormat, p);
        if (!VLN_ASSERT(q < buffer.m_uiPlaneCount))
            return LStatus_FAIL;
        const XPlane& plane = buffer.m_aoPlanes[q];

        // Each stream's width comes from the window: the chroma planes scale
        // with their share of the buffer's width.
        uint32_t width = windowWidth;
        if (q == 0)
        {
            if (!VLN_ASSERT(width <= plane.m_uiWidth))
                return LStatus_FAIL;
        }
        else
        {
            if (!VLN_ASSERT(buffer.m_uiWidth != 0))
                return LStatus_FAIL;
            // A window 960 wide on a buffer 1920 wide, with a chroma plane 960 wide, gives 960 *
            // 960 / 1920 = 480. The product is formed in 64 bits so that wide surfaces cannot
            // overflow it.
            width = static_cast<uint32_t>(static_cast<uint64_t>(windowWidth) * plane.m_uiWidth / buffer.m_uiWidth);
        }

        uint32_t lineBytes = XPlane::ComputeSizeInByte(plane.m_eFormat, width);
        // The limit below is looked up with a 16-bit length. Without the clamp, 70000 bytes would
        // wrap to 4464 and get the line limit of a short line.
        if (lineBytes > 0xFFFF)
            lineBytes = 0xFFFF; // beyond every line limit of the bridge
        const unsigned int lines =
            XDevFpgaBrgPortStream::GetMaxNumLine(static_cast<unsigned short>(lineBytes), plane.m_eFormat);
        if (!VLN_ASSERT(lines != 0))
            return LStatus_FAIL;

        XPlane* bands = target.m_aaoBands[p];
        uint32_t produced = 0;
        if (!VLN_ASSERT(XPlane::HeightSpliter(plane, lines, sc_uiBandLineMultiple, bands, sc_uiMaxBands, produced)))
            return LStatus_FAIL;
        // The splitter reports 0 bands when it made no cut; the whole plane is then used as the
        // single band.
        const unsigned int bandCount = produced == 0 ? 1 : produced;
        const CSlotArray& slots = target.m_adauiSlots[p];
        // One band needs one id and one slot. The check also refuses a bank whose lists were
        // emptied by ClearDescriptorLists, since at least one band always exists and the slot
        // count is then 0.
        if (!VLN_ASSERT(bandCount == static_cast<unsigned int>(m_adaucMemBufIds[q].GetCount()) &&
                        bandCount <= static_cast<unsigned int>(slots.GetCount())))
            return LStatus_FAIL;

        if (produced == 0)
            bands[0] = plane;
        for (unsigned int j = 0; j < bandCount; ++j)
        {
            status = m_roPort.SetPlane(slots[static_cast<int>(j)], &bands[j]);
            if (!VLN_ASSERT(status >= 0))
                return status;
        }
    }
    return status;
}

// Sets m_uiLateThreshold, the number of reference clock ticks after a field start beyond which
// ProgramSurface no longer writes the bank that is in use. Where the FPGA can convert time, it
// also programs the trigger delay of the bridge port, and the threshold follows from the delay
// actually applied.
LStatus XDevCrtcRequesterFpga::ComputeLateThreshold(const tagLVideo_VidParam& vidParam, unsigned int planeCount)
{
    uint32_t frequency = 0;
    LStatus status = m_roServices.m_poCounterMgr->GetReferenceFreq(frequency);
    if (!VLN_ASSERT(status >= 0))
        return status;

    if (!VLN_ASSERT(vidParam.uiVRateHz != 0))
        return LStatus_FAIL;
    if (m_roFpga.IsTimeConversionSupported())
    {
        const uint64_t h = static_cast<uint64_t>(vidParam.uiHActive) + vidParam.uiHBackPorch + vidParam.uiHSync +
                           vidParam.uiHFrontPorch;
        const uint64_t v = static_cast<uint64_t>(vidParam.uiVActive) + vidParam.uiVBackPorch + vidParam.uiVFrontPorch +
                           vidParam.uiVSync;
        const uint32_t bandwidth = m_roFpga.GetPortBandwidth();
        if (!VLN_ASSERT(h != 0 && v != 0 && bandwidth != 0))
            return LStatus_FAIL;
        // Microseconds to drain the port FIFOs.
        const uint64_t drainUs =
            static_cast<uint64_t>(m_roFpga.GetPortFifoSize()) * planeCount * 1000000ull / bandwidth;
        // Turns the drain time plus 8 microseconds into video lines, rounded to the nearest by
        // adding half the denominator. With a drain time of 12, a 148500 kHz pixel clock and h =
        // 2200 this is (2970000 + 1100000) / 2200000, which gives 1 line.
        const uint64_t numerator = (drainUs + 8) * vidParam.uiPixelClockKHz;
        const uint64_t denominator = h * 1000;
        uint64_t lines = (numerator + denominator / 2) / denominator;
        const uint32_t vbp = vidParam.uiVBackPorch;
        // More lines than the back porch holds would make the subtraction below wrap around; after
        // the clamp the delay asked for is 0.
        if (!VLN_ASSERT(lines < vbp))
            lines = vbp;

        unsigned int applied = 0;
        status = m_roBrgPort.SetTrigDelay(vbp - static_cast<uint32_t>(lines), applied);
        if (!VLN_ASSERT(status >= 0))
            return status;
        // The threshold is a share of the field period. With v = 1125, a back porch of 36, an
        // applied delay of 35, 60 Hz and a 1,000,000 Hz reference clock it is 1000000 * 1124 /
        // 67500 = 16651 ticks, just under the 16666 of a whole field.
        const uint64_t threshold = static_cast<uint64_t>(frequency) * (v - vbp + applied) / (v * vidParam.uiVRateHz);
        m_uiLateThreshold = static_cast<uint32_t>(threshold);
    }
    else
    {
        // Without time conversion a fixed share of 1050/1125 of the field period is used: 15555
        // ticks at 60 Hz with a 1,000,000 Hz reference clock.
        m_uiLateThreshold = static_cast<uint32_t>(static_cast<uint64_t>(frequency) * 1050 /
                                                  (static_cast<uint64_t>(vidParam.uiVRateHz) * 1125));
    }
    return LStatus_OK;
}

// Prepares ids, slots, streams and both banks for a surface layout, and must succeed before
// surfaces can be flipped. Once the ids are acquired, each stage runs only while status is good,
// so every later failure reaches the one clean-up at the end, which empties the lists and returns
// the ids.
LStatus XDevCrtcRequesterFpga::InitSurface(const XBuffer& surface, const tagLVideo_VidParam& vidParam)
{
    if (!VLN_ASSERT(surface.m_uiPlaneCount != 0 && surface.m_uiPlaneCount <= sc_uiMaxStreams))
        return LStatus_FAIL;

    m_bPortStatusBad = 0;
    m_bBrgPortStatusBad = 0;
    // Ids still held (no Disable since the last surface) are given back, not lost.
    ReleaseIds();

    unsigned int total = 0;
    unsigned int needed[sc_uiMaxStreams] = {};
    for (unsigned int i = 0; i < surface.m_uiPlaneCount; ++i)
    {
        // One id is needed for each band the plane will be cut into; SetPlane later insists on the
        // same number.
        needed[i] = XDevFpgaBrgPortStream::GetMemBufIdNeeded(&surface.m_aoPlanes[i]);
        if (!VLN_ASSERT(needed[i] != 0))
            return LStatus_FAIL;
        total += needed[i];
    }
    unsigned int first = 0;
    if (!m_roBrg.AcquireMemBufId(total, first))
        return LStatus_OUT_OF_RESOURCES;
    m_uiMemBufIdCount = total;
    m_uiFirstMemBufId = first;

    // A list that could not grow fails the call: with fewer ids or slots than
    // bands, the bands past them would never be programmed.
    LStatus status = LStatus_OK;
    unsigned char firstIds[sc_uiMaxStreams] = {};
    unsigned int id = first;
    for (unsigned int i = 0; i < sc_uiMaxStreams; ++i)
    {
        m_adaucMemBufIds[i].RemoveAll();
        if (i >= surface.m_uiPlaneCount)
            continue;
        // The ids are handed out in one consecutive run. With 3 and 2 needed and a first id of 8,
        // plane 0 gets 8 to 10 and plane 1 gets 11 and 12, so the first ids are 8 and 11.
        firstIds[i] = static_cast<unsigned char>(id);
        for (unsigned int n = 0; n < needed[i] && status == LStatus_OK; ++n)
            if (!CMArray_TryAdd(m_adaucMemBufIds[i], static_cast<unsigned char>(id++)))
                status = LStatus_OUT_OF_MEMORY;
    }

    // The slot lists are made outside the bank lock and swapped in whole.
    static_assert(sc_uiNbOfBanks == 2, "a memory-buffer id has a slot pair");
    CSlotArray made[sc_uiNbOfBanks][sc_uiMaxStreams];
    for (unsigned int i = 0; i < surface.m_uiPlaneCount && status == LStatus_OK; ++i)
    {
        for (int n = 0; n < m_adaucMemBufIds[i].GetCount() && status == LStatus_OK; ++n)
        {
            XDevFpgaBrgPort::EDescriptorIndex pair[sc_uiNbOfBanks] = {};
            // One id yields two descriptor slots, one for each bank, so slot n of a plane belongs
            // to the same id in both banks.
            if (!VLN_ASSERT(m_roBrgPort.GetSrfDescPair(m_adaucMemBufIds[i][n], pair[0], pair[1])))
                status = LStatus_OUT_OF_RESOURCES;
            for (unsigned int t = 0; t < sc_uiNbOfBanks && status == LStatus_OK; ++t)
                if (!CMArray_TryAdd(made[t][i], static_cast<unsigned int>(pair[t])))
                    status = LStatus_OUT_OF_MEMORY;
        }
    }
    if (status == LStatus_OK)
    {
        m_roOs.SpinLock_Lock(m_poBankLock);
        // After the swap the old lists sit in the local arrays and are freed when the function
        // returns, not while the spin lock is held.
        for (unsigned int t = 0; t < sc_uiNbOfBanks; ++t)
            for (unsigned int i = 0; i < sc_uiMaxStreams; ++i)
                m_aoBanks[t].m_adauiSlots[i].Swap(made[t][i]);
        m_roOs.SpinLock_Unlock(m_poBankLock);
    }

    if (status == LStatus_OK)
    {
        // The bridge port is stopped before the port and the streams behind it are set up anew.
        status = m_roBrgPort.Disable();
        VLN_ASSERT(status == LStatus_OK);
    }
    if (status == LStatus_OK)
    {
        status = m_roPort.Configure();
        VLN_ASSERT(status == LStatus_OK);
    }
    if (status == LStatus_OK)
    {
        // One user of the delay taps per requester, given back by Disable.
        status = m_oPortUser.EnableIoMngt();
        VLN_ASSERT(status == LStatus_OK);
    }
    // Handed as zeros to the stream setup and then kept in m_oDisplay, from which SetPlane derives
    // the width of every stream.
    tagLRECT32 window = {};
    if (status == LStatus_OK)
    {
        // Alignment 1: the output streams take line lengths rounded up to 128 bytes.
        status = m_roBrgPort.InitStreams(surface, vidParam, firstIds, window, 1, m_eSubFieldMode);
        VLN_ASSERT(status == LStatus_OK);
    }
    if (status == LStatus_OK)
    {
        m_oVidParam = vidParam;
        status = ComputeLateThreshold(vidParam, surface.m_uiPlaneCount);
    }
    if (status == LStatus_OK)
    {
        m_ucIntMask = static_cast<uint8_t>(m_roBrgPort.ComputeIntMask(surface.m_uiPlaneCount));
        m_roOs.SpinLock_Lock(m_poBankLock);
        m_oDisplay = window;
        m_oTopBuffer = surface;
        if (IsInterlaced())
            m_oBottomBuffer = surface;
        // Both banks get the same surface, so whichever one the FPGA reads first has valid
        // descriptors, even before the first flip.
        status = SetPlane(surface, m_oDisplay, eSurfaceTypeTop);
        VLN_ASSERT(status >= 0);
        if (status >= 0)
        {
            status = SetPlane(surface, m_oDisplay, eSurfaceTypeBottom);
            VLN_ASSERT(status >= 0);
        }
        m_roOs.SpinLock_Unlock(m_poBankLock);
    }
    if (status < 0)
    {
        // Nothing of this surface is left to program.
        ClearDescriptorLists();
        for (CIdArray& ids : m_adaucMemBufIds)
            ids.RemoveAll();
        ReleaseIds();
        return status;
    }
    return LStatus_OK;
}

LStatus XDevCrtcRequesterFpga::SetSurface(const XBuffer& surface, LVideoOut_FlipType flip, int field)
{
    // Read before the surface is programmed. An interrupt that arrives during programming then
    // counts towards the target instead of being waited for a second time.
    const XCountersVid::SCounterData record = m_oCounters.GetCurrentCounterData();
    bool leftToInterrupt = false;
    const LStatus status = ProgramSurface(surface, field, record, leftToInterrupt);
    if (status < 0 || flip != LVideoOut_FlipType_NEXT_FIELD_WAIT)
        return status;

    // Shown once the field that takes it has started.
    const uint64_t target = record.m_uiCounter + sc_uiFieldStep + (leftToInterrupt ? sc_uiFieldStep : 0);
    uint64_t waitStartNs = m_roOs.GetRawTimeInNs();
    // With the record at 160 the loop ends at 176, or at 192 when the surface was left to the
    // interrupt: one field start writes it to the bank and the one after that shows it. The
    // counter decides, not the signal, so a missed or surplus wake-up does no harm.
    while (m_oCounters.GetCurrentCounterData().m_uiCounter < target)
    {
        LStatus wait = WaitForFieldStart(sc_uiWaitSliceMs);
        if (wait == LStatus_OK)
        {
            // Every field start restarts the clock, so the timeout limits the gap between two
            // fields and not the whole wait.
            waitStartNs = m_roOs.GetRawTimeInNs();
            continue;
        }
        if (wait == LStatus_TIMEOUT)
        {
            if (ElapsedMs(m_roOs, waitStartNs) < sc_uiFieldStartTimeoutMs)
                continue;
            // Only a run of empty slices as long as the full timeout is called a malfunction.
            // Other results, such as LStatus_CANCELED when output is stopped during the wait, go
            // to the caller unchanged.
            wait = LStatus_HARDWARE_MALFUNCTION;
        }
        CheckPortStatus();
        VLN_ASSERT(false);
        return wait;
    }
    return LStatus_OK;
}

// Stores the surface as the buffer to show and decides whether its bank is written now or by the
// next interrupt; leftToInterrupt tells the caller which, and so how many fields to wait. The
// record must be taken before the call, as it supplies the field start that lateness is measured
// from.
LStatus XDevCrtcRequesterFpga::ProgramSurface(const XBuffer& surface, int field,
                                              const XCountersVid::SCounterData& record, bool& leftToInterrupt)
{
    const bool interlaced = IsInterlaced();
    leftToInterrupt = false;

    // Only the format the streams were set up for can be shown.
    m_roOs.SpinLock_Lock(m_poBankLock);
    const tagLPixelFormat keptFormat = field != 0 ? m_oTopBuffer.m_eFormat : m_oBottomBuffer.m_eFormat;
    m_roOs.SpinLock_Unlock(m_poBankLock);
    if (!VLN_ASSERT(surface.m_eFormat == keptFormat))
        return LStatus_FAIL;

    uint64_t now = 0;
    const LStatus nowStatus = m_roServices.m_poCounterMgr->GetReferenceCnt(now);
    const unsigned int fieldBank = field != 0 ? eSurfaceTypeTop : eSurfaceTypeBottom;
    LStatus status = LStatus_OK;

    m_roOs.SpinLock_Lock(m_poBankLock);
    if (interlaced && fieldBank != m_uiCurrentBank)
    {
        // The FPGA shows the other field now: this bank can be written at once.
        XBuffer& kept = field != 0 ? m_oTopBuffer : m_oBottomBuffer;
        kept = surface;
        status = SetPlane(kept, m_oDisplay, fieldBank);
    }
    else
    {
        // The clock was read before the lock was taken, but its failure matters only here, because
        // the branch above does not depend on the time within the field.
        if (nowStatus < 0)
        {
            m_roOs.SpinLock_Unlock(m_poBankLock);
            return LStatus_FAIL;
        }
        // With a threshold of 16651 ticks, a flip 16000 ticks into the field is written now and
        // one at 16660 ticks is late.
        const bool late = (now - record.m_uiTimeStamp) > m_uiLateThreshold;
        XBuffer& kept = (interlaced && field == 0) ? m_oBottomBuffer : m_oTopBuffer;
        kept = surface;
        // Progressive output rewrites the bank now in use. Interlaced output must stay with the
        // bank of its field, or the lines of the two fields would be exchanged.
        const unsigned int bank = interlaced ? fieldBank : m_uiCurrentBank;
        // Late in the field the FPGA is about to read the bank again: unless
        // an interrupt came meanwhile, the next interrupt bands it.
        if (late && m_oCounters.GetCurrentCounterData().m_uiCounter <= record.m_uiCounter)
            leftToInterrupt = true;
        else
            status = SetPlane(kept, m_oDisplay, bank);
    }
    if (!VLN_ASSERT(status >= 0))
    {
        m_roOs.SpinLock_Unlock(m_poBankLock);
        return LStatus_FAIL;
    }
    // Flips left to the interrupt count as well. Two flips within one field make 32 here, which
    // the next handled interrupt adds to the flip counter before it clears this sum.
    m_uiFlipsSinceInterrupt += sc_uiFlipStep;
    m_roOs.SpinLock_Unlock(m_poBankLock);
    return LStatus_OK;
}

// Programs the surface like the overload above but returns without waiting for the field. The
// first callback reports through fields how many field starts must pass, and UpdateCounters
// delivers the notification from the interrupt.
LStatus XDevCrtcRequesterFpga::SetSurface(const XBuffer& surface, LVideoOut_FlipType flip, int field,
                                          unsigned int counter, volatile unsigned int* notification)
{
    // A surface left to the next interrupt is banded there and on screen from
    // the interrupt after it: the notification waits for that one.
    return m_oFlipNotification.ShowAfterFields(flip, counter, notification,
                                               [&](uint32_t& fields)
                                               {
                                                   const XCountersVid::SCounterData record =
                                                       m_oCounters.GetCurrentCounterData();
                                                   bool leftToInterrupt = false;
                                                   const LStatus status =
                                                       ProgramSurface(surface, field, record, leftToInterrupt);
                                                   fields = leftToInterrupt ? 2 : 1;
                                                   return status;
                                               },
                                               [this]() { return FieldMark(); });
}

uint64_t XDevCrtcRequesterFpga::FieldMark() const
{
    // Each field start stamps the bank that starts: the two entries change
    // with every field, and only then.
    if (!XFpgaHasBufferStamps(m_roFpga, m_roBrg))
        return XFlipNotification::sc_uiNoFieldMark;
    // The sum changes whichever of the two entries is rewritten: stamps 1000 and 2000 give 3000,
    // and a new stamp of 3000 in place of the 1000 gives 5000.
    const unsigned int first = 2 * m_roBrgPort.GetPortIndex();
    return m_roBrg.GetTimeStamp(first) + m_roBrg.GetTimeStamp(first + 1);
}

// Prints the status only when a port turns from good to bad, so a lasting fault is logged once. A
// port that recovers and fails again is printed again, as it is after InitSurface or Reset clears
// the flags.
void XDevCrtcRequesterFpga::CheckPortStatus()
{
    const uint32_t portBad = m_roPort.IsStatusOk() ? 0u : 1u;
    const uint32_t brgPortBad = m_roBrgPort.IsStatusOk() ? 0u : 1u;
    if (portBad && !m_bPortStatusBad)
        m_roPort.DisplayStatus();
    if (brgPortBad && !m_bBrgPortStatusBad)
        m_roBrgPort.DisplayStatus();
    m_bPortStatusBad = portBad;
    m_bBrgPortStatusBad = brgPortBad;
}

// ---------------------------------------------------------------------------
// Interrupt

int32_t XDevCrtcRequesterFpga::ReceiveFpgaVOutInterrupt(XInterruptHandler& handler)
{
    // The user object is the this pointer given to the handler in the constructor. A null pointer
    // or a source out of range ends the call before any bank is touched.
    XDevCrtcRequesterFpga* self = static_cast<XDevCrtcRequesterFpga*>(handler.m_pvUserObject);
    if (!VLN_ASSERT(self != nullptr && handler.m_uiSource <= sc_uiMaxSource))
        return 0;
    return self->HandleFpgaVOutInterrupt(handler.m_uiSource);
}

// Runs entirely under the bank lock, so a flip from another thread is either fully stored before
// the bank is written or waits until the counters are up to date.
int32_t XDevCrtcRequesterFpga::HandleFpgaVOutInterrupt(unsigned int source)
{
    m_roOs.SpinLock_Lock(m_poBankLock);
    // The started bank's entry still holds the stamp the last call of this
    // bank acted on: no field has started since, the call is late for one
    // already handled.
    const unsigned int bank = GetSurfaceTypeIndexFromInterruptIndex(source);
    if (!XFpgaIsNewBufferEvent(m_roFpga, m_roBrg, GetTimeStampIndexFromInterruptIndex(source), m_auiLastStamp[bank]))
    {
        m_roOs.SpinLock_Unlock(m_poBankLock);
        return 0;
    }
    m_uiCurrentBank = bank;
    uint32_t topField = 1;
    LStatus status = LStatus_OK;
    // Only an interlaced bottom field comes from the bottom buffer. Progressive output shows the
    // top buffer from both banks and always reports a top field.
    if (IsInterlaced() && m_uiCurrentBank == eSurfaceTypeBottom)
    {
        status = SetPlane(m_oBottomBuffer, m_oDisplay, eSurfaceTypeBottom);
        topField = 0;
    }
    else
    {
        status = SetPlane(m_oTopBuffer, m_oDisplay, m_uiCurrentBank);
    }
    // When the bank could not be written, the field is not counted, nobody is woken and the flip
    // sum is kept for the next interrupt.
    if (!VLN_ASSERT(status >= 0))
    {
        m_roOs.SpinLock_Unlock(m_poBankLock);
        return 0;
    }
    UpdateCounters(GetTimeStampIndexFromInterruptIndex(source), m_uiFlipsSinceInterrupt, topField);
    m_uiFlipsSinceInterrupt = 0;
    // Triggered after the counters are updated, so a waiter that wakes finds this field already
    // counted. SetSurface relies on that when it compares the counter with its target.
    m_roOs.Signal_Trigger(m_poFieldSignal);
    m_roOs.SpinLock_Unlock(m_poBankLock);
    return 1;
}

// Publishes one more field as a single new record, built from a copy of the current one. The
// caller holds the bank lock, which keeps two interrupts from building on the same copy.
void XDevCrtcRequesterFpga::UpdateCounters(unsigned int timeStampIndex, uint32_t flips, uint32_t topField)
{
    XCountersVid::SCounterData record = m_oCounters.GetCurrentCounterData();
    record.m_uiWord0 = topField;
    record.m_uiCounter += sc_uiFieldStep;
    record.m_uiWord2 += flips;
    if (XFpgaHasBufferStamps(m_roFpga, m_roBrg))
    {
        // The FPGA stamp is converted to the reference clock because ProgramSurface subtracts it
        // from a reference clock reading. Without such stamps the time of this call is used, and
        // if that cannot be read the previous stamp stays.
        record.m_uiTimeStamp = m_roFpga.FpgaTime2ReferenceTime(m_roBrg.GetTimeStamp(timeStampIndex));
    }
    else
    {
        uint64_t now = 0;
        if (m_roServices.m_poCounterMgr->GetReferenceCnt(now) >= 0)
            record.m_uiTimeStamp = now;
    }
    // With sub-field mode the management controllers write the shared counter.
    m_oCounters.UpdateCounterData(record, m_bSubFieldSupported ? 1 : 0);

    // Comes after the counters are published, so a caller that sees its notification also finds
    // the field counted.
    m_oFlipNotification.Deliver(FieldMark());
}

// ---------------------------------------------------------------------------
// Enable, Disable, Reset

LStatus XDevCrtcRequesterFpga::Enable()
{
    // Starts from the counters outward: handlers, signal and interrupts are ready before the port,
    // the bridge and the streams run, so the first field start is not lost. A failing step returns
    // at once and undoes nothing; Disable is the counterpart that takes the steps back.
    ResetCounters();
    XCountersVid::SCounterData record = {};
    uint64_t now = 0;
    // The zero record gets the present time, so the first flip measures its lateness from the
    // enable and not from tick 0.
    if (m_roServices.m_poCounterMgr->GetReferenceCnt(now) >= 0)
        record.m_uiTimeStamp = now;
    m_oCounters.UpdateCounterData(record, m_bSubFieldSupported ? 1 : 0);
    // Before the handlers are on: a call for a field from before the enable
    // (read before the last Disable) finds its stamp taken.
    TakeLastStamps();

    XInterruptMgr* irqMgr = m_roServices.m_poInterruptMgr;
    for (SBank& bank : m_aoBanks)
    {
        if (!VLN_ASSERT(bank.m_bHandlerAdded))
            return LStatus_FAIL;
        irqMgr->EnableHandler(bank.m_poHandler);
    }
    m_bIsRunning = 1;

    LStatus status = m_roCoreInit.PortArbitration(m_roPort.GetPortIndex(), XDevCoreInit::ePortConfigFpgaOut);
    if (!VLN_ASSERT(status != LStatus_FAIL))
        return status;

    // Activated before the interrupts are switched on, so that the first field start can already
    // wake a waiter.
    m_roOs.Signal_Activate(m_poFieldSignal);

    status = m_roBrgPort.EnableInterrupt(m_ucIntMask, XDevFpgaBrgPort::eIntSyncType0, m_bSubFieldSupported);
    if (!VLN_ASSERT(status == LStatus_OK))
        return status;
    status = m_roBrg.EnableFpgaPortInterrupt();
    if (!VLN_ASSERT(status == LStatus_OK))
        return status;
    // One enable of the shared port while running, given back by Disable.
    status = m_oPortUser.EnablePort();
    if (!VLN_ASSERT(status == LStatus_OK))
        return status;
    status = m_roBrg.Enable();
    if (!VLN_ASSERT(status == LStatus_OK))
        return status;
    status = m_roBrgPort.Enable();
    if (!VLN_ASSERT(status == LStatus_OK))
        return status;
    // The streams start with the first field to be shown, so the plane count comes from the buffer
    // of that field.
    const bool bottomFirst = (m_oVidParam.uiFlags & LVideo_VidParamFlag_BOTTOM_FIELD_FIRST) != 0;
    m_roOs.SpinLock_Lock(m_poBankLock);
    const unsigned int planes = bottomFirst ? m_oBottomBuffer.m_uiPlaneCount : m_oTopBuffer.m_uiPlaneCount;
    m_roOs.SpinLock_Unlock(m_poBankLock);
    status = m_roBrgPort.EnableStreams(planes);
    VLN_ASSERT(status == LStatus_OK);
    return status;
}

// Marks the stamps now held by the bridge as already handled, so HandleFpgaVOutInterrupt accepts
// only a stamp written later as a new field.
void XDevCrtcRequesterFpga::TakeLastStamps()
{
    // Bank t's calls read the entry of the bank that starts, t XOR 1.
    m_roOs.SpinLock_Lock(m_poBankLock);
    for (unsigned int t = 0; t < sc_uiNbOfBanks; ++t)
        XFpgaTakeLastBufferStamp(m_roFpga, m_roBrg,
                                 GetTimeStampIndexFromInterruptIndex(2 * m_roBrgPort.GetPortIndex() + t),
                                 m_auiLastStamp[t]);
    m_roOs.SpinLock_Unlock(m_poBankLock);
}

// Also called when no ids are held, as by the first InitSurface, when the count is still 0.
bool XDevCrtcRequesterFpga::ReleaseIds()
{
    return XFpgaReleaseMemBufIds(m_roBrg, m_uiMemBufIdCount, m_uiFirstMemBufId);
}

LStatus XDevCrtcRequesterFpga::Disable()
{
    // Every step runs even when one before it failed; the first failure is returned.
    LStatus result = LStatus_OK;

    XInterruptMgr* irqMgr = m_roServices.m_poInterruptMgr;
    for (SBank& bank : m_aoBanks)
    {
        // Returns once no callback of the handler runs.
        if (VLN_ASSERT(bank.m_bHandlerAdded))
            irqMgr->DisableHandler(bank.m_poHandler);
        else if (result == LStatus_OK)
            result = LStatus_FAIL;
    }
    // Cleared before the signal is cancelled: new calls to WaitForFieldStart are turned away
    // first, then the waits in progress are ended.
    m_bIsRunning = 0;
    m_roOs.Signal_Cancel(m_poFieldSignal);
    // No further interrupt will come to deliver what is still pending.
    m_oFlipNotification.Clear();
    // With the slot lists empty, a flip that reaches SetPlane fails its slot count check, so
    // output needs a new InitSurface before the next Enable.
    ClearDescriptorLists();

    LStatus status = m_roBrgPort.Disable();
    if (!VLN_ASSERT(status == LStatus_OK) && result == LStatus_OK)
        result = status;
    status = m_roBrg.Disable(0);
    if (!VLN_ASSERT(status == LStatus_OK) && result == LStatus_OK)
        result = status;
    // The port goes off once no other user holds it.
    status = m_oPortUser.Release();
    if (status < 0 && result == LStatus_OK)
        result = status;

    m_roCoreInit.PortArbitration(m_roPort.GetPortIndex(), XDevCoreInit::ePortConfigNone);

    // The ids go back only once neither the bridge port nor an interrupt
    // reads or writes through them.
    if (!ReleaseIds() && result == LStatus_OK)
        result = LStatus_FAIL;
    return result;
}

LStatus XDevCrtcRequesterFpga::Reset(int flag)
{
    LStatus result = LStatus_OK;
    // Cleared so that a port that is still bad is printed again at the next check.
    m_bPortStatusBad = 0;
    m_bBrgPortStatusBad = 0;
    if (flag != 0)
    {
        // The signal is cancelled only while output runs; at other times it is already cancelled,
        // by the constructor or by Disable.
        if (IsRunning() && m_poFieldSignal != nullptr && !m_roOs.Signal_Cancel(m_poFieldSignal))
            result = LStatus_FAIL;
        m_roCoreInit.PortArbitration(m_roPort.GetPortIndex(), XDevCoreInit::ePortConfigNone);
        // Hardware initialisation resets the port before its users, which
        // clears its enable count: the enable held is gone with it.
        m_oPortUser.ForgetPort();
    }
    // Done for either flag value: pending notifications are dropped and the mode is forgotten
    // until InitSurface stores a new one.
    m_oFlipNotification.Clear();
    m_oVidParam = tagLVideo_VidParam();
    return result;
}

void XDevCrtcRequesterFpga::ClearDescriptorLists()
{
    // The destructor also comes here for an object whose bank lock could not be created; the lists
    // are then left alone.
    if (m_poBankLock == nullptr)
        return;
    // Under the bank lock: an interrupt may be banding from these lists.
    m_roOs.SpinLock_Lock(m_poBankLock);
    for (SBank& bank : m_aoBanks)
        for (CSlotArray& slots : bank.m_adauiSlots)
            slots.RemoveAll();
    m_roOs.SpinLock_Unlock(m_poBankLock);
}

// ---------------------------------------------------------------------------
// Counters

LStatus XDevCrtcRequesterFpga::ResetCounters()
{
    // Zeroes the software record first and then the hardware interrupt counter of the top bank's
    // source. The record is cleared even when the call returns a failure for a missing handler.
    const XCountersVid::SCounterData record = {};
    m_oCounters.UpdateCounterData(record, m_bSubFieldSupported ? 1 : 0);
    const XInterruptHandler* handler = m_aoBanks[eSurfaceTypeTop].m_poHandler;
    if (handler == nullptr)
        return LStatus_FAIL;
    const int type = static_cast<int>(handler->m_eType);
    // Turns the interrupt type back into a port number and relies on the port types being
    // consecutive: eFpgaPort3Surface gives 3. Any type outside the range becomes 0xFFFFFFFF, which
    // is no port number.
    const uint32_t port = (type >= XInterruptHandler::eFpgaPort0Surface && type <= XInterruptHandler::eFpgaPort3Surface)
                              ? static_cast<uint32_t>(type - XInterruptHandler::eFpgaPort0Surface)
                              : 0xFFFFFFFFu;
    return m_roHmc.ResetFpgaInterruptCounter(port, handler->m_uiSource) ? LStatus_OK : LStatus_FAIL;
}

LStatus XDevCrtcRequesterFpga::GetCounters(uint64_t& fields, uint64_t& flips, uint64_t& time, int& field) const
{
    return XCountersVidAccess::GetCounters(m_oCounters, fields, flips, time, field);
}

LStatus XDevCrtcRequesterFpga::GetFieldCounterLUID(uint64_t& luid) const
{
    return XCountersVidAccess::GetFieldCounterLUID(m_oCounters, luid);
}

LStatus XDevCrtcRequesterFpga::WaitForFieldStart(unsigned int timeoutMs) const
{
    // A stopped requester gets no field starts, so the call answers at once instead of using up
    // the timeout. SetSurface hands this status on to its caller.
    if (!IsRunning())
        return LStatus_CANCELED;
    return m_roOs.Signal_Wait(m_poFieldSignal, timeoutMs, 0);
}

LStatus XDevCrtcRequesterFpga::SetSubFieldMode(LVideo_SubfieldMode mode)
{
    // Without support any requested mode is answered with success while mode 1 stays in force, so
    // the status does not tell whether the mode was taken.
    if (!m_bSubFieldSupported)
    {
        m_eSubFieldMode = LVideo_SubfieldMode_1;
        return LStatus_OK;
    }
    const uint32_t kv5Port = m_roBrg.GetKv5PortIndex();
    const uint32_t source = 2 * m_roBrgPort.GetPortIndex();
    // The sources of both banks lead to the same counter, since every field start has to advance
    // it whichever bank starts. Bridge port 1 uses sources 2 and 3.
    m_roHmc.SetCounterHwDestMode(kv5Port, source, m_oCounters.GetCounterIndex(), mode);
    m_roHmc.SetCounterHwDestMode(kv5Port, source + 1, m_oCounters.GetCounterIndex(), mode);
    // InitSurface passes this value to the stream setup, so a change reaches the streams with the
    // next InitSurface.
    m_eSubFieldMode = mode;
    return LStatus_OK;
}
