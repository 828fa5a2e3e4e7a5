/*
 * Controls an FPGA video receiver through byte registers on I2C and pairs it with the capture
 * engine behind m_poVin. DetectSource waits for lock, measures the timing and caches it;
 * InitSurface then programs resampler, converter and control register for one surface, and Start
 * runs the engine and opens the plane separator. Stop undoes this and returns the pixel clock
 * booked on the bridge. An interrupt handler clears the cached timing when the source changes, so
 * the cache is shared under a spin lock. Detection comes before InitSurface, because the measured
 * pixels per clock go into the control register.
 */
#include "XDevDecoderDpXil.h"

#include <algorithm>

#include "CVidParamTiming.h"
#include "OsServices.h"
#include "VlnAssert.h"
#include "XDevFpga.h"
#include "XDevFpgaBrg.h"
#include "XDevFpgaCaptureCommon.h"
#include "XDevVin.h"
#include "XI2cDev.h"
#include "XInterruptMgr.h"
#include "XServices.h"
#include "XServicesCore.h"
#include "XVidParamFlags.h"

namespace
{

constexpr unsigned char sc_ucLocked = 0x01;
constexpr unsigned char sc_ucInterlaced = 0x02;
constexpr unsigned char sc_ucVSyncPositive = 0x10;
constexpr unsigned char sc_ucHSyncPositive = 0x20;
constexpr unsigned char sc_ucSeparatorSwapped = 0x40;
// Two-bit field of the hot-plug register. SetHpdOut clears both bits and then sets 0x08 to assert,
// so bit 2 ends up 0 in either state.
constexpr unsigned char sc_ucHotPlugMask = 0x0C;
constexpr unsigned char sc_ucHotPlugAsserted = 0x08;
// Upper limit of read-and-clear rounds in HandleInterrupt, so a source that keeps raising events
// cannot hold the handler in its loop.
constexpr unsigned int sc_uiInterruptPasses = 3;

using XVidParamFlags::ChromaOf;
using XVidParamFlags::Field;

// The porch left of a total after its other parts; registers that disagree
// (a total below its parts) give 0 rather than a wrapped count.
uint32_t Remainder(uint32_t total, uint32_t parts)
{
    // For example, a line total of 2200 with 1920 active, 148 back porch and 44 sync has parts of
    // 2112 and leaves a front porch of 88.
    return total > parts ? total - parts : 0u;
}

// Depth field of the converter, resampler and control register 0: 8-bit 00,
// 10-bit 01, 12-bit 10; false for any other depth.
bool ReceiverStageDepth(uint32_t depth, unsigned char& field)
{
    // The enum value doubles as the register code, so the cast below is the whole conversion. On
    // refusal the field is left untouched, and callers must not use it.
    if (depth > LVideo_ColorDepth_12)
        return false;
    field = static_cast<unsigned char>(depth);
    return true;
}

// Surface formats whose components the separator writes in swapped order.
bool IsSwappedFormat(tagLPixelFormat format)
{
    const uint32_t code = static_cast<uint32_t>(format);
    return code == 0x36 || code == 0x38 || code == 0x3D || code == 0x3F;
}

} // namespace

// ---------------------------------------------------------------------------
// Hot-plug output pin

XIoHpdOutDpXil::XIoHpdOutDpXil(OsServices& os, const CMString& name, XDevDecoderDpXil& decoder)
    : XIoPin(os, name), m_roDecoder(decoder)
{
}

LStatus XIoHpdOutDpXil::SetState(unsigned int session, EPinState state)
{
    if (!IsSessionValid(session))
        return LStatus_FAIL;
    // Any state other than high drives the line low. The pin keeps no state of its own; the
    // decoder's register holds it.
    return m_roDecoder.SetHpdOut(state == eStateHigh ? 1 : 0);
}

LStatus XIoHpdOutDpXil::GetState(unsigned int, EPinState&) const
{
    // The line cannot be read back.
    VLN_ASSERT(false);
    return LStatus_UNSUPPORTED;
}

LStatus XIoHpdOutDpXil::SetDirection(unsigned int, EPinDirection)
{
    // The direction is fixed to output, as GetDirection reports, so a request is refused even when
    // it asks for output.
    return LStatus_UNSUPPORTED;
}

LStatus XIoHpdOutDpXil::GetDirection(unsigned int session, EPinDirection& direction) const
{
    if (!IsSessionValid(session))
        return LStatus_FAIL;
    direction = eDirectionOutput;
    return LStatus_OK;
}

// ---------------------------------------------------------------------------
// Construction

XDevDecoderDpXil::XDevDecoderDpXil(XServices& services, XDevFpga const& fpga, XDevFpgaBrg& brg,
                                   unsigned int registerBase, unsigned int i2cAddress, XI2c& bus, XDevVin* vin,
                                   XIoPin* interruptPin, int (*sourceChange)(void*), void* userData)
    : XDevDecoderDpXil(services, fpga, brg, registerBase, i2cAddress, bus, vin, interruptPin, sourceChange, userData,
                       SInterruptBits{0x14, 0x0A, 0x00})
{
    // Runs once the delegated constructor has set up the lock, the cache and the I2C device, all
    // of which the interrupt path relies on.
    Construct(bus);
}

// Builds the state without hooking the pin or enabling interrupts; that is left to Construct,
// which has to be called afterwards. The interrupt bits are a parameter, so a caller can supply a
// different layout of the status register.
XDevDecoderDpXil::XDevDecoderDpXil(XServices& services, XDevFpga const& fpga, XDevFpgaBrg& brg,
                                   unsigned int registerBase, unsigned int i2cAddress, XI2c& bus, XDevVin* vin,
                                   XIoPin* interruptPin, int (*sourceChange)(void*), void* userData,
                                   const SInterruptBits& bits)
    : XDevDecoder(this, nullptr, interruptPin), XIDecoderVideo(services, sourceChange, userData, interruptPin),
      m_roFpga(fpga), m_roBrg(brg), m_poVin(vin), m_poI2cDev(nullptr), m_roOs(*services.m_poServicesCore->m_poOs),
      m_uiRegisterBase(registerBase), m_oInterruptBits(bits), m_bColorConversion(0), m_uiRequestedPixelClockKHz(0),
      m_poCacheLock(nullptr), m_bCacheValid(false), m_oCache(), m_iPixelsPerClock(1), m_poHpdOut(nullptr)
{
    VLN_ASSERT(m_roOs.SpinLock_Create(m_poCacheLock) != 0);
    if (!VLN_ASSERT(IsValid() && m_poCacheLock != nullptr))
    {
        // Returning here leaves m_poI2cDev null. Construct stops on the cleared flag, and the
        // destructor checks each pointer before it uses it.
        m_bIsValid = 0;
        return;
    }
    XDevFpgaCaptureCommon::AddPixelFormats(*this);
    AddSupportedSignalType(sc_eSignalType);
    // The capture methods use m_poVin without a check, so a decoder without an engine is marked
    // invalid here.
    if (!VLN_ASSERT(m_poVin != nullptr))
    {
        m_bIsValid = 0;
        return;
    }
    // Owned by this object and deleted in the destructor. Every register access opens its own
    // short session on this device.
    m_poI2cDev = new XI2cDev(bus, i2cAddress, 2);
}

// Second half of construction. The handler is hooked first, then pending events are cleared, and
// the sources are enabled last, so events left from before do not count as a fresh source change.
// Any failure marks the object invalid and leaves the remaining steps undone.
void XDevDecoderDpXil::Construct(XI2c& bus)
{
    if (!IsValid())
        return;
    XIoPin* pin = XDevDecoder::m_poInterruptPin;
    if (pin != nullptr)
    {
        if (!VLN_ASSERT(XDevFpgaCaptureCommon::HookInterruptPin(*pin, m_roVideoServices.m_poInterruptMgr,
                                                                ReceiveVinEventInterrupt, this)))
        {
            m_bIsValid = 0;
            return;
        }
    }
    // The && matters: if the clear fails, the sources are not enabled.
    if (!VLN_ASSERT(ClearInterrupts() >= 0 && EnableInterrupts() >= 0))
    {
        m_bIsValid = 0;
        return;
    }
    const CMString fpgaName = m_roFpga.GetName();
    // The prefix starts each message of HandleInterrupt. With an interrupt pin it is the FPGA
    // name, a dash, the pin name and a tab; without one, the FPGA name and two tabs.
    if (pin != nullptr)
        m_strPrefix.Format("%s-%s\t", static_cast<const char*>(fpgaName), static_cast<const char*>(pin->GetName()));
    else
        m_strPrefix.Format("%s\t\t", static_cast<const char*>(fpgaName));
    m_poHpdOut = CreateHpdOut(CMString("HpdOut") + bus.GetName());
    // The pin is registered here but still belongs to this object, whose destructor deletes it.
    SetHotPlugOutPin(m_poHpdOut);
}

XIoPin* XDevDecoderDpXil::CreateHpdOut(const CMString& name)
{
    return new XIoHpdOutDpXil(m_roOs, name, *this);
}

// Also has to cope with an object whose construction stopped early, hence the null checks on the
// device, the pin and the lock.
XDevDecoderDpXil::~XDevDecoderDpXil()
{
    delete m_poHpdOut;
    if (m_poI2cDev != nullptr)
    {
        // Goes through m_poI2cDev, so it has to run before the device is deleted.
        DisableInterrupts();
        delete m_poI2cDev;
    }
    if (XDevDecoder::m_poInterruptPin != nullptr)
    {
        XDevDecoder::m_poInterruptPin->SetInterruptState(0);
        XDevDecoder::m_poInterruptPin->RemoveInterruptHandler();
    }
    // The lock goes last because the interrupt handler takes it through ClearCache; by now the
    // handler has been removed from the pin.
    if (m_poCacheLock != nullptr)
        m_roOs.SpinLock_Destroy(m_poCacheLock);
}

// ---------------------------------------------------------------------------
// Register helpers

LStatus XDevDecoderDpXil::ReadValue(XI2cDevAuto& session, unsigned int reg, unsigned int size, uint32_t& value)
{
    // Zeroed first, so a failed read gives 0 and not an old value.
    value = 0;
    unsigned char bytes[4] = {0, 0, 0, 0};
    const LStatus status = session.Read(reg, bytes, size);
    if (status < 0)
        return status;
    // Registers hold the low byte first, so the loop runs from the last byte down. Bytes 0x80,
    // 0x07 become 0x07, then 0x0780, which is 1920. The size must not exceed the four bytes of the
    // buffer.
    for (unsigned int i = size; i > 0; --i)
        value = value << 8 | bytes[i - 1];
    return status;
}

LStatus XDevDecoderDpXil::ReadValues(std::initializer_list<SRegRead> reads)
{
    // All results are cleared before the first access. If a read fails, the loop below stops, and
    // that value and the ones after it are 0.
    for (const SRegRead& read : reads)
        *read.puiValue = 0;
    // One session serves the whole list, so related registers are read back to back.
    XI2cDevAuto session(*m_poI2cDev);
    if (!session.IsOpened())
        return LStatus_FAIL;
    LStatus status = LStatus_OK;
    for (const SRegRead& read : reads)
    {
        status = ReadValue(session, Reg(read.uiOffset), read.uiSize, *read.puiValue);
        if (status < 0)
            break;
    }
    return status;
}

// Read-modify-write of one register within a single session. Bits in clear are dropped before
// those in set are added: 0x07 with clear 0x0C and set 0x08 becomes 0x03, then 0x0B. If the read
// fails, nothing is written.
LStatus XDevDecoderDpXil::UpdateByte(unsigned int reg, unsigned char clear, unsigned char set)
{
    XI2cDevAuto session(*m_poI2cDev);
    if (!VLN_ASSERT(session.IsOpened()))
        return LStatus_FAIL;
    unsigned char value = 0;
    LStatus status = session.Read(reg, value);
    if (!VLN_ASSERT(status >= 0))
        return status;
    status = session.Write(reg, static_cast<unsigned char>((value & ~clear) | set));
    VLN_ASSERT(status >= 0);
    return status;
}

void XDevDecoderDpXil::StoreCache(const tagLVideo_VidParam& timing)
{
    // Timing and valid flag change under one lock. Without it a reader could see the flag set
    // while the record is half copied, or an interrupt could clear the cache in the middle of the
    // copy.
    OsSpinLockGuard lock(m_roOs, m_poCacheLock);
    m_oCache = timing;
    m_bCacheValid = true;
}

void XDevDecoderDpXil::ClearCache()
{
    OsSpinLockGuard lock(m_roOs, m_poCacheLock);
    m_oCache = tagLVideo_VidParam();
    m_bCacheValid = false;
}

// Returns exactly the amount recorded by InitSurface. Setting it to 0 afterwards keeps a second
// Stop from returning the same clock twice.
void XDevDecoderDpXil::ReleasePixelClock()
{
    m_roBrg.ReleasePixelClockKHz(m_uiRequestedPixelClockKHz);
    m_uiRequestedPixelClockKHz = 0;
}

// ---------------------------------------------------------------------------
// Decoder interface

LStatus XDevDecoderDpXil::ValidateVideoParameters(const tagLVideo_VidParam& timing) const
{
    // These three values are the minimum for a capture. Porches, syncs and rates are not checked
    // here.
    if (timing.uiPixelClockKHz == 0 || timing.uiHActive == 0 || timing.uiVActive == 0)
        return LStatus_FAIL;
    return LStatus_OK;
}

unsigned int XDevDecoderDpXil::GetMinBuffer() const
{
    return m_poVin->GetMinBuffer();
}

// Needs a successful InitSurface before it, because EnablePlaneSeparator takes its layout from the
// recorded surface. The engine runs before the separator opens; StopSteps closes them in the
// opposite order.
LStatus XDevDecoderDpXil::Start()
{
    LStatus status = m_poVin->Start(0, 0);
    if (status >= 0)
        status = EnablePlaneSeparator();
    if (!VLN_ASSERT(status >= 0))
    {
        // The clean-up of a failed start stops the engine whatever the
        // separator answers; the start's failure is returned.
        StopSteps(true);
        return status;
    }
    return status;
}

LStatus XDevDecoderDpXil::Stop()
{
    // In a normal stop a separator that fails to close leaves the engine running, and that failure
    // is returned.
    return StopSteps(false);
}

// Shared by Stop and by the clean-up of a failed Start. The result is the first failure met, so an
// engine error does not hide an earlier separator error. With everyStep set, the engine is stopped
// even if the separator did not answer.
LStatus XDevDecoderDpXil::StopSteps(bool everyStep)
{
    LStatus first = DisablePlaneSeparator();
    if (first >= 0 || everyStep)
    {
        const LStatus status = m_poVin->Stop();
        if (first >= 0)
            first = status;
    }
    // The booking goes back whatever the hardware said.
    ReleasePixelClock();
    return first < 0 ? first : LStatus_OK;
}

// Example: one plane of 7680 bytes by 1080 lines at 60 Hz is 8294400 bytes. Divided by 4 that is
// 2073600, times 60 gives 124416000, divided by 1000 gives 124416, and 122 percent of that is
// 151787 kHz. Dividing by 1000 before multiplying by 122 keeps this case within 32 bits; 124416000
// times 122 would not fit.
unsigned int XDevDecoderDpXil::ComputeFpgaPixelClockKHz(XBuffer const& buffer, tagLVideo_VidParam const& timing)
{
    uint32_t size = 0;
    // The plane count is capped to the size of the array, so a larger count in the buffer cannot
    // index past it.
    const uint32_t planes = std::min(buffer.m_uiPlaneCount, XBuffer::sc_uiMaxPlanes);
    for (uint32_t i = 0; i < planes; ++i)
        size += buffer.m_aoPlanes[i].m_uiWidthInBytes * buffer.m_aoPlanes[i].m_uiHeight;
    // Integer steps in this order, as the FPGA's budget is computed.
    size /= 4;
    size *= timing.uiVRateHz;
    size /= 1000;
    size *= 122;
    size /= 100;
    return size;
}

// Sets up every stage for one surface and timing, but starts nothing. The pixel clock is booked
// before the stages are touched. If a later step fails the booking stays recorded, and Stop or the
// next InitSurface gives it back.
LStatus XDevDecoderDpXil::InitSurface(const XBuffer* buffer, const tagLVideo_VidParam& timing)
{
    if (!VLN_ASSERT(buffer != nullptr && buffer->m_bIsValid && IsPixelFormatSupported(buffer->m_eFormat)))
        return LStatus_FAIL;

    // A booking still held from an earlier set-up goes back first, and only
    // what the bridge grants is recorded, so Stop releases exactly that.
    XDevFpgaCaptureCommon::RebookPixelClock(m_roBrg, m_uiRequestedPixelClockKHz,
                                            ComputeFpgaPixelClockKHz(*buffer, timing));

    if (timing.uiHActive == 0 || timing.uiVActive == 0)
        return LStatus_FAIL;

    // The separator is closed while the stages behind it change format; Start opens it again.
    LStatus status = DisablePlaneSeparator();
    if (!VLN_ASSERT(status >= 0))
        return status;
    status = m_poVin->InitSurface(buffer, timing);
    if (!VLN_ASSERT(status >= 0))
        return status;
    status = InitChromaSubSampling(*buffer, timing);
    if (!VLN_ASSERT(status >= 0))
        return status;
    status = InitColorSpaceConvertor(*buffer, timing);
    if (!VLN_ASSERT(status >= 0))
        return status;
    status = InitDpCtrl0(*buffer, timing);
    if (!VLN_ASSERT(status >= 0))
        return status;
    // Recorded after every stage has accepted it, since EnablePlaneSeparator derives plane count,
    // layout and depth from this copy.
    m_oSurface = *buffer;
    return status;
}

LStatus XDevDecoderDpXil::SetSurface(const XBuffer* buffer, int arg1, int arg2)
{
    return m_poVin->SetSurface(buffer, arg1, arg2, 0);
}

LStatus XDevDecoderDpXil::DetectSource(int& capturable, int& detected, tagLVideo_VidParam& timing)
{
    // Interrupts are ignored during the measurement. Each return below has to switch them back on,
    // and a new exit path must do the same, or source changes would go unnoticed afterwards.
    SetIgnoreInterruptState(1);
    capturable = 0;
    detected = 0;
    timing = tagLVideo_VidParam();
    int first = 0, second = 0;
    tagLVideo_VidParam measured = {};
    // A timeout without lock is not an error: the status is then non-negative and both flags stay
    // 0, which the test further down catches.
    LStatus status = DetectSourceFpga(sc_ulDetectTimeoutMs, first, second, measured);
    if (!VLN_ASSERT(status >= 0))
    {
        SetIgnoreInterruptState(0);
        return status;
    }
    // An unlocked input is never capturable nor cached.
    if (first == 0 && second == 0)
    {
        SetIgnoreInterruptState(0);
        return LStatus_OK;
    }
    capturable = first;
    detected = second;
    timing = measured;

    unsigned char width = 0;
    {
        XI2cDevAuto session(*m_poI2cDev);
        status = session.Read(Reg(sc_uiRegOutputWidth), width);
    }
    if (!VLN_ASSERT(status >= 0))
    {
        SetIgnoreInterruptState(0);
        return status;
    }
    // Bits 5:4 code the receiver's pixels per clock: 00 is 1, 01 is 2, 10 is 4. A register value
    // of 0x10 thus gives 2. ProgramControl0 later turns the number back into the same code.
    switch ((width >> 4) & 0x3)
    {
        case 0:
            m_iPixelsPerClock = 1;
            break;
        case 1:
            m_iPixelsPerClock = 2;
            break;
        case 2:
            m_iPixelsPerClock = 4;
            break;
        // The reserved code 11 keeps the pixels per clock from before.
        default:
            VLN_ASSERT(false);
            break;
    }
    // Stored after the width has been read as well, so a detection that fails on the way does not
    // reach the cache.
    StoreCache(measured);
    SetIgnoreInterruptState(0);
    return LStatus_OK;
}

// Answers from the cache without touching the hardware. Until DetectSource has filled it, or after
// an interrupt or InvalidateCache has emptied it, the caller gets a zeroed record and
// LStatus_NOT_OPTIMAL.
LStatus XDevDecoderDpXil::GetDetectedVideoParameters(tagLVideo_VidParam& timing) const
{
    OsSpinLockGuard lock(m_roOs, m_poCacheLock);
    if (m_bCacheValid)
    {
        timing = m_oCache;
        return LStatus_OK;
    }
    timing = tagLVideo_VidParam();
    return LStatus_NOT_OPTIMAL;
}

LStatus XDevDecoderDpXil::ResetCounters()
{
    return m_poVin->ResetCounters();
}

LStatus XDevDecoderDpXil::GetCounters(uint64_t& fieldCounter, uint64_t& timeStamp, int& parity) const
{
    return m_poVin->GetCounters(fieldCounter, timeStamp, parity);
}

LStatus XDevDecoderDpXil::GetFieldCounterLUID(uint64_t& luid) const
{
    return m_poVin->GetFieldCounterLUID(luid);
}

LStatus XDevDecoderDpXil::ReadAviInfoFrameHeader(tagLVideoIn_InfoFrameHeader& header)
{
    header = tagLVideoIn_InfoFrameHeader();
    return LStatus_UNSUPPORTED;
}

LStatus XDevDecoderDpXil::ReadAviInfoFrameData(unsigned int, unsigned char*)
{
    return LStatus_UNSUPPORTED;
}

// Capture can keep the stream's chroma or reduce it, but not add any. A 4:2:2 stream can therefore
// be stored as 4:2:2 or 4:2:0, but not as 4:4:4. The table in InitChromaSubSampling follows the
// same rule and has to change together with this one.
bool XDevDecoderDpXil::IsChromaSubSamplingSupported(LVideo_ChromaSubSampling chroma) const
{
    tagLVideo_VidParam timing = {};
    if (!VLN_ASSERT(GetDetectedVideoParameters(timing) >= 0))
        return false;
    // Nothing detected reads as 4:4:4: every capture chroma is possible.
    switch (ChromaOf(timing))
    {
        case LVideo_ChromaSubSampling_444:
            return true;
        case LVideo_ChromaSubSampling_422:
            return chroma == LVideo_ChromaSubSampling_420 || chroma == LVideo_ChromaSubSampling_422;
        case LVideo_ChromaSubSampling_420:
            return chroma == LVideo_ChromaSubSampling_420;
        default:
            return false;
    }
}

int XDevDecoderDpXil::InvalidateCache()
{
    ClearCache();
    return 1;
}

// ---------------------------------------------------------------------------
// Timing measurement

int XDevDecoderDpXil::WaitForLock(unsigned long timeoutMs, unsigned char& status)
{
    // Gives 1 when locked, 0 on timeout and a negative status when the register cannot be read.
    // The last status byte goes back to the caller, which takes the interlaced bit from it.
    const uint64_t start = OsServices::GetTimeInMs();
    for (;;)
    {
        LStatus read = LStatus_FAIL;
        {
            XI2cDevAuto session(*m_poI2cDev);
            if (session.IsOpened())
                read = session.Read(Reg(sc_uiRegStatus), status);
        }
        if (!VLN_ASSERT(read >= 0))
            return static_cast<int>(read);
        if ((status & sc_ucLocked) != 0)
            return 1;
        // The session above has closed by now, so none is held open during the sleep. The time is
        // checked after the sleep, so even a timeout of 0 reads the status once.
        m_roOs.SleepMilliSeconds(sc_uiLockPollMs);
        if (OsServices::GetTimeInMs() - start >= timeoutMs)
            return 0;
    }
}

// Works from values already in the record: sizes, porches, syncs, pixel clock and the interlaced
// flag must be set first. For 2200 pixels by 1125 lines at 148500000 Hz the frame rate is 60 Hz.
// The vertical rate takes the clock in Hz because the kHz value has lost its last three digits.
void XDevDecoderDpXil::SetRates(CLVidParamTiming& timing, uint64_t pixelClockHz)
{
    const tagLVideo_VidParam& t = *timing.GetLVideoVidParam();
    const uint32_t hTotal =
        CVidParamTiming::ComputeHorizontalTotalPixel(t.uiHActive, t.uiHSync, t.uiHFrontPorch, t.uiHBackPorch, 0);
    const uint32_t vTotal =
        CVidParamTiming::ComputeVerticalTotalLine(t.uiVActive, t.uiVFrontPorch, t.uiVSync, t.uiVBackPorch, 0,
                                                  (t.uiFlags & LVideo_VidParamFlag_INTERLACED) != 0 ? 1 : 0);
    timing.SetHorizontalRateInKiloHz(CVidParamTiming::ComputeHorizontalRateInKiloHz(hTotal, t.uiPixelClockKHz));
    timing.SetVerticalRateInHz(CVidParamTiming::ComputeVerticalRateInHz(hTotal, vTotal, pixelClockHz));
}

// Reads everything first and builds the record afterwards, so a failed read leaves a cleared
// timing and both flags at 0. The flags become 1 at the very end.
LStatus XDevDecoderDpXil::DetectSourceFpga(unsigned long timeoutMs, int& capturable, int& detected,
                                           tagLVideo_VidParam& timing)
{
    capturable = 0;
    detected = 0;
    timing = tagLVideo_VidParam();

    unsigned char lockStatus = 0;
    const int locked = WaitForLock(timeoutMs, lockStatus);
    // Covers two cases in one cast: a timeout returns 0, a non-negative status with nothing
    // detected, and a read error returns its own negative status.
    if (locked <= 0)
        return static_cast<LStatus>(locked);

    // These starting values count: for a reserved format code GetColorSpaceData leaves all but the
    // depth as they are, so the source is then taken as full-range RGB 4:4:4.
    int yuv = 0;
    LVideo_ColorDepth depth = LVideo_ColorDepth_8;
    LVideo_ColorSpace space = LVideo_ColorSpace_RGB_FULL;
    LVideo_ChromaSubSampling chroma = LVideo_ChromaSubSampling_444;
    LStatus status = GetColorSpaceData(yuv, depth, space, chroma);
    if (!VLN_ASSERT(status >= 0))
        return status;

    uint32_t pixelClockHz = 0;
    status = ReadValues({{sc_uiRegPixelClock, 4, &pixelClockHz}});
    if (!VLN_ASSERT(status >= 0))
        return status;

    uint32_t state = 0, hSync = 0, hBack = 0, hActive = 0, hTotal = 0;
    // The status byte is read again here for the sync polarities; the interlaced bit comes from
    // the byte WaitForLock returned.
    status = ReadValues({{sc_uiRegStatus, 1, &state},
                         {sc_uiRegHSync, 2, &hSync},
                         {sc_uiRegHBackPorch, 2, &hBack},
                         {sc_uiRegHActive, 2, &hActive},
                         {sc_uiRegHTotal, 2, &hTotal}});
    if (!VLN_ASSERT(status >= 0))
        return status;

    uint32_t vSync = 0, vBack = 0, vActive = 0, vTotal = 0;
    status = ReadValues({{sc_uiRegVSync, 2, &vSync},
                         {sc_uiRegVBackPorch, 2, &vBack},
                         {sc_uiRegVActive, 2, &vActive},
                         {sc_uiRegVTotal, 2, &vTotal}});
    if (!VLN_ASSERT(status >= 0))
        return status;

    CLVidParamTiming record;
    record.SetPixelClockInKiloHz(pixelClockHz / 1000);
    record.SetHorizontalPolarityPositive((state & sc_ucHSyncPositive) != 0 ? 1 : 0);
    record.SetVerticalPolarityPositive((state & sc_ucVSyncPositive) != 0 ? 1 : 0);
    // The front porch has no register among those read, so it is what remains of the total, here
    // and for the vertical size below.
    record.SetHorizontalFrontPorch(Remainder(hTotal, hActive + hBack + hSync));
    record.SetHorizontalSync(hSync);
    record.SetHorizontalBackPorch(hBack);
    record.SetHorizontalActive(hActive);
    // Porches and sync stay per field; the active size counts the frame.
    const bool interlaced = (lockStatus & sc_ucInterlaced) != 0;
    record.SetVerticalFrontPorch(Remainder(vTotal, vActive + vBack + vSync));
    record.SetVerticalSync(vSync);
    record.SetVerticalBackPorch(vBack);
    // With 540 active lines per field, an interlaced source is recorded as 1080.
    record.SetVerticalActive(interlaced ? 2 * vActive : vActive);
    record.SetInterlaced(interlaced ? 1 : 0);
    record.SetBottomFieldFirst(0);
    // Has to come after all the setters above and before the copy into timing, or the rates would
    // be computed from missing values or be absent from the result.
    SetRates(record, pixelClockHz);
    timing = *record.GetLVideoVidParam();

    // The four colour fields are cleared before new values are merged in, because OR alone would
    // mix old and new codes. Polarity and interlaced flags set through the record are kept.
    uint32_t flags = timing.uiFlags & ~(LVideo_VidParamFlag_YUV | LVideo_VidParamFlag_COLOR_SPACE_MASK |
                                        LVideo_VidParamFlag_CHROMA_MASK | LVideo_VidParamFlag_COLOR_DEPTH_MASK);
    flags |= (yuv != 0 ? static_cast<uint32_t>(LVideo_VidParamFlag_YUV) : 0u) |
             (static_cast<uint32_t>(space) << LVideo_VidParamFlag_COLOR_SPACE_SHIFT) |
             (static_cast<uint32_t>(chroma) << LVideo_VidParamFlag_CHROMA_SHIFT) |
             (static_cast<uint32_t>(depth) << LVideo_VidParamFlag_COLOR_DEPTH_SHIFT);
    timing.uiFlags = flags;
    capturable = 1;
    detected = 1;
    return LStatus_OK;
}

// Decodes one byte: bits 2:1 give the format, bit 3 limited range and bit 4 BT.709. For 0x1A the
// format is 1, so YUV 4:2:2, and with both other bits set the space is BT.709.
LStatus XDevDecoderDpXil::GetColorSpaceData(int& yuv, LVideo_ColorDepth& depth, LVideo_ColorSpace& colorSpace,
                                            LVideo_ChromaSubSampling& chroma)
{
    unsigned char value = 0;
    LStatus status = LStatus_FAIL;
    {
        XI2cDevAuto session(*m_poI2cDev);
        if (session.IsOpened())
            status = session.Read(Reg(sc_uiRegColorFormat), value);
    }
    // A failed read is decoded as 0, full-range RGB 4:4:4, so the outputs are defined while the
    // negative status still reaches the caller.
    if (status < 0)
        value = 0;
    depth = LVideo_ColorDepth_8;
    const bool limited = (value & 0x08) != 0;
    const bool bt709 = (value & 0x10) != 0;
    switch ((value >> 1) & 0x3)
    {
        case 0:
            yuv = 0;
            chroma = LVideo_ChromaSubSampling_444;
            colorSpace = limited ? LVideo_ColorSpace_RGB_LIMITED : LVideo_ColorSpace_RGB_FULL;
            break;
        case 1:
        case 2:
            yuv = 1;
            chroma = ((value >> 1) & 0x3) == 1 ? LVideo_ChromaSubSampling_422 : LVideo_ChromaSubSampling_444;
            if (limited)
                colorSpace = bt709 ? LVideo_ColorSpace_YUV_BT709 : LVideo_ColorSpace_YUV_BT601;
            else if (!bt709)
                colorSpace = LVideo_ColorSpace_YUV_BT601_FULL;
            else
            {
                // Full-range BT.709 has no code of its own.
                VLN_ASSERT(false);
                colorSpace = LVideo_ColorSpace_YUV_BT709;
            }
            break;
        // Format code 3 leaves yuv, chroma and colorSpace as the caller set them.
        default:
            VLN_ASSERT(false);
            break;
    }
    return status;
}

// ---------------------------------------------------------------------------
// Capture stages

LStatus XDevDecoderDpXil::InitColorSpaceConvertor(XBuffer const& buffer, tagLVideo_VidParam const& timing)
{
    const bool yuvSignal = (timing.uiFlags & LVideo_VidParamFlag_YUV) != 0;
    const uint8_t surface = buffer.GetColorSpace();
    // Conversion is needed when signal and surface differ, one being RGB and the other YUV. The
    // result is kept in m_bColorConversion and drives the rest of this method.
    if (surface == XBuffer::sc_ucRgbSurface)
        m_bColorConversion = yuvSignal ? 1 : 0;
    else if (surface == XBuffer::sc_ucYuvSurface)
        m_bColorConversion = yuvSignal ? 0 : 1;
    else
    {
        VLN_ASSERT(false);
        return LStatus_INVALID_PARAM;
    }

    XI2cDevAuto session(*m_poI2cDev);
    if (!VLN_ASSERT(session.IsOpened()))
        return LStatus_FAIL;
    unsigned char value = 0;
    LStatus status = session.Read(Reg(sc_uiRegConverter), value);
    if (!VLN_ASSERT(status >= 0))
        return status;
    // Without conversion the whole register is cleared, including bit 7, which the other branch
    // preserves.
    if (m_bColorConversion == 0)
        value = 0;
    else
    {
        unsigned char matrix = 0;
        // The matrix follows the colour space of the incoming signal, not that of the surface. A
        // space outside these four, such as full-range BT.601, is refused when a conversion is
        // needed.
        switch (Field(timing, LVideo_VidParamFlag_COLOR_SPACE_MASK, LVideo_VidParamFlag_COLOR_SPACE_SHIFT))
        {
            case LVideo_ColorSpace_RGB_FULL:
                matrix = 1;
                break;
            case LVideo_ColorSpace_RGB_LIMITED:
                matrix = 0;
                break;
            case LVideo_ColorSpace_YUV_BT709:
                matrix = 3;
                break;
            case LVideo_ColorSpace_YUV_BT601:
                matrix = 2;
                break;
            default:
                VLN_ASSERT(false);
                return LStatus_INVALID_PARAM;
        }
        // Since conversion is on, a YUV signal means YUV to RGB (1) and an RGB signal means RGB to
        // YUV (3).
        const unsigned char direction = yuvSignal ? 1 : 3;
        unsigned char depth = 0;
        if (!VLN_ASSERT(ReceiverStageDepth(XBuffer::GetColorDepth(buffer.m_eFormat), depth)))
            return LStatus_INVALID_PARAM;
        // Bit 0 enables, bits 2:1 hold the matrix, bits 4:3 the direction and bits 6:5 the depth.
        // A BT.709 signal into an 8-bit RGB surface gives 0x01, 0x06 and 0x08, together 0x0F; at
        // 10 bits it is 0x2F.
        value = static_cast<unsigned char>((value & 0x80) | 0x01 | matrix << 1 | direction << 3 | depth << 5);
    }
    status = session.Write(Reg(sc_uiRegConverter), value);
    VLN_ASSERT(status >= 0);
    return status;
}

LStatus XDevDecoderDpXil::InitChromaSubSampling(XBuffer const& buffer, tagLVideo_VidParam const& timing)
{
    XI2cDevAuto session(*m_poI2cDev);
    if (!VLN_ASSERT(session.IsOpened()))
        return LStatus_FAIL;
    unsigned char value = 0;
    LStatus status = session.Read(Reg(sc_uiRegResampler), value);
    if (!VLN_ASSERT(status >= 0))
        return status;
    // Conversion by surface chroma (rows) and stream chroma (columns), both
    // in the order 4:4:4, 4:2:0, 4:2:2; -1 where the resampler would have to
    // make chroma the stream does not carry.
    static constexpr int sc_aaiConversions[3][3] = {{0, -1, -1}, {3, 0, 1}, {2, -1, 0}};
    const uint32_t surface = buffer.m_uiChromaKind;
    const uint32_t stream = ChromaOf(timing);
    // Both indexes are checked before the lookup, so an unknown chroma code ends as -1 and not as
    // a read outside the table. A 4:2:0 surface fed by a 4:2:2 stream takes row 1, column 2, which
    // is conversion 1.
    const int conversion = (surface < 3 && stream < 3) ? sc_aaiConversions[surface][stream] : -1;
    if (!VLN_ASSERT(conversion >= 0))
        return LStatus_FAIL;
    unsigned char depth = 0;
    if (!VLN_ASSERT(ReceiverStageDepth(XBuffer::GetColorDepth(buffer.m_eFormat), depth)))
        return LStatus_INVALID_PARAM;
    // The upper four bits are kept. Conversion 1 at 10-bit depth gives 0x01 and 0x04, so the low
    // half becomes 0x05.
    value = static_cast<unsigned char>((value & 0xF0) | conversion | depth << 2);
    status = session.Write(Reg(sc_uiRegResampler), value);
    VLN_ASSERT(status >= 0);
    return status;
}

LStatus XDevDecoderDpXil::InitDpCtrl0(XBuffer const& buffer, tagLVideo_VidParam const& timing)
{
    return ProgramControl0(buffer, timing, true);
}

// Depth comes from the surface, chroma from the stream. With widthBits false the two lowest bits
// stay as they were read; InitDpCtrl0 passes true and has them programmed too.
LStatus XDevDecoderDpXil::ProgramControl0(XBuffer const& buffer, tagLVideo_VidParam const& timing, bool widthBits)
{
    XI2cDevAuto session(*m_poI2cDev);
    if (!VLN_ASSERT(session.IsOpened()))
        return LStatus_FAIL;
    unsigned char value = 0;
    LStatus status = session.Read(Reg(sc_uiRegControl0), value);
    if (!VLN_ASSERT(status >= 0))
        return status;
    unsigned char depth = 0;
    if (!VLN_ASSERT(ReceiverStageDepth(XBuffer::GetColorDepth(buffer.m_eFormat), depth)))
        return LStatus_INVALID_PARAM;
    const uint32_t chroma = ChromaOf(timing);
    if (!VLN_ASSERT(chroma <= LVideo_ChromaSubSampling_422))
        return LStatus_INVALID_PARAM;
    // 4:2:0 and 4:4:4 streams share code 0; 4:2:2 alone sets the bit.
    const unsigned char chromaBits = chroma == LVideo_ChromaSubSampling_422 ? 1 : 0;
    // Clears bits 5:2 and fills in depth at bit 2 and chroma at bit 4. A 10-bit surface with a
    // 4:2:2 stream gives 0x14, and 2 pixels per clock add 0x01 below, making 0x15.
    value = static_cast<unsigned char>((value & ~0x3C) | depth << 2 | chromaBits << 4);
    if (widthBits)
    {
        const unsigned char width = m_iPixelsPerClock == 4 ? 2 : (m_iPixelsPerClock == 2 ? 1 : 0);
        value = static_cast<unsigned char>((value & ~0x03) | width);
    }
    status = session.Write(Reg(sc_uiRegControl0), value);
    VLN_ASSERT(status >= 0);
    return status;
}

LStatus XDevDecoderDpXil::EnablePlaneSeparator()
{
    // The surface becomes valid through InitSurface; without one there is no layout to program.
    if (!VLN_ASSERT(m_oSurface.m_bIsValid))
        return LStatus_FAIL;
    XI2cDevAuto session(*m_poI2cDev);
    if (!VLN_ASSERT(session.IsOpened()))
        return LStatus_FAIL;
    unsigned char value = 0;
    LStatus status = session.Read(Reg(sc_uiRegSeparator), value);
    if (!VLN_ASSERT(status >= 0))
        return status;

    // Stays 0 for RGB surfaces; the YUV branch replaces it with a code for the chroma.
    unsigned char layout = 0;
    const uint8_t space = m_oSurface.GetColorSpace();
    if (space == XBuffer::sc_ucYuvSurface)
    {
        switch (m_oSurface.m_uiChromaKind)
        {
            case LVideo_ChromaSubSampling_420:
                layout = 3;
                break;
            case LVideo_ChromaSubSampling_422:
                layout = 2;
                break;
            case LVideo_ChromaSubSampling_444:
                layout = 1;
                break;
            default:
                VLN_ASSERT(false);
                return LStatus_INVALID_PARAM;
        }
    }
    else if (!VLN_ASSERT(space == XBuffer::sc_ucRgbSurface))
        return LStatus_INVALID_PARAM;

    // The separator's depth field codes 12-bit as 11.
    unsigned char depth = 0;
    switch (XBuffer::GetColorDepth(m_oSurface.m_eFormat))
    {
        case LVideo_ColorDepth_8:
            depth = 0;
            break;
        case LVideo_ColorDepth_10:
            depth = 1;
            break;
        case LVideo_ColorDepth_12:
            depth = 3;
            break;
        default:
            VLN_ASSERT(false);
            return LStatus_INVALID_PARAM;
    }
    // Just bit 7 survives from the old value, so a swap flag left from an earlier surface is
    // dropped and set again below if needed. An 8-bit YUV 4:2:0 surface in two planes gives 0x03
    // and 0x20, together 0x23.
    value = static_cast<unsigned char>((value & 0x80) | layout | depth << 2 | (m_oSurface.m_uiPlaneCount & 3) << 4);
    if (IsSwappedFormat(m_oSurface.m_eFormat))
        value |= sc_ucSeparatorSwapped;
    status = session.Write(Reg(sc_uiRegSeparator), value);
    VLN_ASSERT(status >= 0);
    return status;
}

LStatus XDevDecoderDpXil::DisablePlaneSeparator()
{
    XI2cDevAuto session(*m_poI2cDev);
    if (!VLN_ASSERT(session.IsOpened()))
        return LStatus_FAIL;
    unsigned char value = 0;
    LStatus status = session.Read(Reg(sc_uiRegSeparator), value);
    if (!VLN_ASSERT(status >= 0))
        return status;
    // With the plane bits already clear there is nothing to write, so InitSurface and Stop can
    // call this whether or not the separator was opened.
    if ((value & XDevFpgaCaptureCommon::sc_ucSeparatorPlanes) == 0)
        return status;
    status = session.Write(Reg(sc_uiRegSeparator),
                           static_cast<unsigned char>(value & ~XDevFpgaCaptureCommon::sc_ucSeparatorPlanes));
    VLN_ASSERT(status >= 0);
    return status;
}

// ---------------------------------------------------------------------------
// Interrupts and hot plug

LStatus XDevDecoderDpXil::HandleInterrupt(int notifyVideo, int, int* videoChanged, int* audioChanged)
{
    // Both results start at 0, so a caller sees no change even if an I2C access fails further
    // down. Audio is not touched again.
    if (videoChanged != nullptr)
        *videoChanged = 0;
    if (audioChanged != nullptr)
        *audioChanged = 0;
    bool gained = false, lost = false, activity = false;
    LStatus status = LStatus_OK;
    // Each pass reads the pending events, adds them to the totals and clears them, until the
    // status reads 0 or the passes run out. A loss in the first pass and a new lock in the second
    // are thus reported as one change, Unlocked and Locked.
    for (unsigned int pass = 0; pass < sc_uiInterruptPasses; ++pass)
    {
        XI2cDevAuto session(*m_poI2cDev);
        if (!VLN_ASSERT(session.IsOpened()))
            return LStatus_FAIL;
        unsigned char value = 0;
        status = session.Read(Reg(sc_uiRegIntStatus), value);
        if (!VLN_ASSERT(status >= 0))
            return status;
        gained = gained || (value & m_oInterruptBits.m_ucGained) != 0;
        lost = lost || (value & m_oInterruptBits.m_ucLost) != 0;
        activity = activity || (value & m_oInterruptBits.m_ucActivity) != 0;
        if (value == 0)
            break;
        // Write 1 to clear what was read.
        status = session.Write(Reg(sc_uiRegIntStatus), value);
        if (!VLN_ASSERT(status >= 0))
            return status;
    }
    // Bits outside the three groups have been cleared above but do not count as a source change.
    if (!gained && !lost && !activity)
        return status;
    if (videoChanged != nullptr)
        *videoChanged = 1;
    // The cache is emptied before anyone is notified, so a listener that asks for the timing at
    // once does not get that of the old source. This also happens when notifyVideo is 0.
    ClearCache();
    if (notifyVideo != 0)
    {
        NotifySourceChange();
        const char* prefix = m_strPrefix;
        if (activity)
            OsServices::WriteMsg("%sVideo Activity Detected \n", prefix);
        if (gained && lost)
            OsServices::WriteMsg("%sVideo source changed (Unlocked & Locked)\n", prefix);
        else if (gained)
            OsServices::WriteMsg("%sVideo source changed (Locked)\n", prefix);
        else
            OsServices::WriteMsg("%sVideo source changed (Unlocked)\n", prefix);
    }
    return status;
}

// Static entry point hooked to the pin by Construct, which passes this as the pointer. The result
// is 1 if either change flag was set, otherwise 0.
int XDevDecoderDpXil::ReceiveVinEventInterrupt(void* decoder, XIoPin&, XIoPin::EPinState const&)
{
    if (decoder == nullptr)
        return 0;
    int handled = 0, other = 0;
    static_cast<XDevDecoderDpXil*>(decoder)->ReceiveInterrupt(1, 1, &handled, &other);
    return handled != 0 ? 1 : (other != 0 ? 1 : 0);
}

LStatus XDevDecoderDpXil::EnableInterrupts()
{
    XI2cDevAuto session(*m_poI2cDev);
    if (!VLN_ASSERT(session.IsOpened()))
        return LStatus_FAIL;
    // Opens the five lowest sources; they include the bits 0x14 and 0x0A that the first
    // constructor hands over.
    const LStatus status = session.Write(Reg(sc_uiRegIntEnable), 0x1F);
    VLN_ASSERT(status >= 0);
    return status;
}

LStatus XDevDecoderDpXil::DisableInterrupts()
{
    XI2cDevAuto session(*m_poI2cDev);
    if (!VLN_ASSERT(session.IsOpened()))
        return LStatus_FAIL;
    unsigned char value = 0;
    // If this read fails, the enable register is not written. Otherwise 0 closes all sources,
    // whatever value was read.
    LStatus status = session.Read(Reg(sc_uiRegIntEnable), value);
    if (!VLN_ASSERT(status >= 0))
        return status;
    status = session.Write(Reg(sc_uiRegIntEnable), 0x00);
    VLN_ASSERT(status >= 0);
    return status;
}

// The status is cleared by writing ones, so writing back what was read clears those events and
// leaves one that arrives in between pending.
LStatus XDevDecoderDpXil::ClearInterrupts()
{
    XI2cDevAuto session(*m_poI2cDev);
    if (!VLN_ASSERT(session.IsOpened()))
        return LStatus_FAIL;
    unsigned char value = 0;
    LStatus status = session.Read(Reg(sc_uiRegIntStatus), value);
    if (!VLN_ASSERT(status >= 0))
        return status;
    status = session.Write(Reg(sc_uiRegIntStatus), value);
    VLN_ASSERT(status >= 0);
    return status;
}

// Called by the hot-plug pin. The other bits of the register are kept, and any I2C error is
// reduced to LStatus_FAIL.
LStatus XDevDecoderDpXil::SetHpdOut(int assert)
{
    const LStatus status = UpdateByte(Reg(sc_uiRegHotPlug), sc_ucHotPlugMask, assert != 0 ? sc_ucHotPlugAsserted : 0);
    return VLN_ASSERT(status >= 0) ? LStatus_OK : LStatus_FAIL;
}
