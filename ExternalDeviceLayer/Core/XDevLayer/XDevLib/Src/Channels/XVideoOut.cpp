/*
 * Drives one display output by steering a chain of devices it is handed: pixel clock, CRTC
 * requester, CRTC, DVO, the encoders, and optionally cursor, overlay, selector and genlock. The
 * setters and AddEncoder wire the chain first; Enable then validates a timing against it, switches
 * the old mode off, programs each device in order and records the result. That recorded state
 * (timing, active region, buffer origin, shown buffer, encoder index) is what SetBuffer,
 * SetBufferOrigin, SetActiveRegion and SetPowerState later check against and update. Disable takes
 * the chain down again and clears most of that state, after which the buffer and power calls fail
 * until the next Enable. The static callbacks at the end let an outside source of buffers run the
 * same path through a void pointer.
 */
#include "XVideoOut.h"

#include "CMArrayTryAdd.h"
#include "VlnAssert.h"
#include "VlnStep.h"
#include "XDevCrtc.h"
#include "XDevCrtcRequester.h"
#include "XDevCursor.h"
#include "XDevDvo.h"
#include "XDevEncoder.h"
#include "XDevGenlock.h"
#include "XDevOverlay.h"
#include "XDevPixClock.h"
#include "XDevSelector.h"
#include "XSignalTypes.h"

namespace
{

// Callers compute edges in 64 bits and narrow them only here, so each edge must already be known
// to fit a signed 32-bit value; the casts do not check it.
tagLRECT32 Rect(int64_t left, int64_t top, int64_t right, int64_t bottom)
{
    tagLRECT32 rect = {int32_t(left), int32_t(top), int32_t(right), int32_t(bottom)};
    return rect;
}

} // namespace

// Folds the status into 1 or 0: a negative status is a refusal, while zero and positive values
// count as valid. The signal type comes from m_eSignalType, so SetSignalType has to run before the
// validator is used.
int XVidParamModeValidator::Validate(const CLVidParamMode& mode) const
{
    return m_poOutput->ValidateVideoParameters(m_eSignalType, *mode.m_oTiming.GetLVideoVidParam()) >= 0 ? 1 : 0;
}

XVideoOut::XVideoOut(XServices& services, unsigned int outputIndex, const CMString& name)
    : m_uiOutputIndex(outputIndex), m_poServices(&services), m_poPixClock(nullptr), m_poPixClockExt(nullptr),
      m_poCurrentPixClock(nullptr), m_poCrtcRequester(nullptr), m_poCrtc(nullptr), m_poDvo(nullptr),
      m_poCursor(nullptr), m_poOverlay(nullptr), m_poSelector(nullptr), m_poGenlock(nullptr), m_uiCurrentEncoder(0),
      m_bEnabled(0), m_ePowerState(static_cast<LVideoOut_PowerState>(0)), m_eSignalType(sc_eNoSignalType),
      m_oActiveRegion(), m_bRegionSet(0), m_oVidParam(), m_oMonitorInfo(), m_bEdidRead(0), m_bInformationValid(0),
      m_oBufferOrigin(), m_oCaps(), m_oName(name)
{
    // An object that is not valid at this point keeps just the initializer values: it gets no
    // default mode and no size in m_oMonitorInfo.
    if (!IsValid())
        return;
    m_oMonitorInfo.uiSize = sizeof(tagLBoard_MonitorInfo);
    ClearOutputState();
    AddDefaultMode();
}

// Deletes the validators alone. The devices passed to the setters and to AddEncoder are not
// deleted here, so their lifetime is the caller's business.
XVideoOut::~XVideoOut()
{
    for (int i = m_apoValidators.GetCount() - 1; i >= 0; --i)
        delete m_apoValidators[i];
    m_apoValidators.RemoveAll();
}

// Touches bookkeeping only, no device. Clearing m_bEnabled makes the buffer, origin and power
// calls fail, and clearing m_bIsValid does the same for SetActiveRegion. The buffer origin,
// m_bRegionSet and m_uiCurrentEncoder are left as they are; Enable rewrites them at its end.
void XVideoOut::ClearOutputState()
{
    m_ePowerState = static_cast<LVideoOut_PowerState>(0);
    m_eSignalType = sc_eNoSignalType;
    m_oVidParam = tagLVideo_VidParam();
    m_oActiveRegion = tagLRECT32();
    m_bEnabled = 0;
    m_oShownBuffer.m_eFormat = static_cast<tagLPixelFormat>(0);
    m_oShownBuffer.m_uiChromaKind = 0;
    m_oShownBuffer.m_eType = static_cast<XBuffer::XBufferType>(0);
    m_oShownBuffer.m_uiId = 0;
    m_oShownBuffer.m_bIsValid = 0;
    m_oShownBuffer.m_uiPlaneCount = 0;
    m_oShownBuffer.m_pvManagerData = nullptr;
    m_oShownBuffer.m_pvUserData = nullptr;
}

// Forgets the current mode without switching any device off; Disable is the call that does both.
LStatus XVideoOut::Reset()
{
    ClearOutputState();
    return LStatus_OK;
}

// ---------------------------------------------------------------------------
// Wiring
// ---------------------------------------------------------------------------

namespace
{

// A null device is refused and the slot keeps its earlier value, so a device that was set can be
// replaced through these setters but not removed.
template <class T> LStatus Store(T*& slot, T* device)
{
    if (device == nullptr)
        return LStatus_INVALID_PARAM;
    slot = device;
    return LStatus_OK;
}

} // namespace

LStatus XVideoOut::SetPixelClock(XDevPixClock* clock)
{
    return Store(m_poPixClock, clock);
}

LStatus XVideoOut::SetPixelClockExt(XDevPixClock* clock)
{
    return Store(m_poPixClockExt, clock);
}

// The value set here lasts until the next Enable that gets as far as routing the clock, which
// points it back at m_poPixClock.
LStatus XVideoOut::SetCurrentPixelClock(XDevPixClock* clock)
{
    return Store(m_poCurrentPixClock, clock);
}

LStatus XVideoOut::SetCrtcRequester(XDevCrtcRequester* requester)
{
    return Store(m_poCrtcRequester, requester);
}

LStatus XVideoOut::SetCrtc(XDevCrtc* crtc)
{
    return Store(m_poCrtc, crtc);
}

LStatus XVideoOut::SetDvo(XDevDvo* dvo)
{
    return Store(m_poDvo, dvo);
}

LStatus XVideoOut::SetCursor(XDevCursor* cursor)
{
    return Store(m_poCursor, cursor);
}

LStatus XVideoOut::SetOverlay(XDevOverlay* overlay)
{
    return Store(m_poOverlay, overlay);
}

LStatus XVideoOut::SetSelector(XDevSelector* selector)
{
    return Store(m_poSelector, selector);
}

LStatus XVideoOut::SetGenlockMgr(XDevGenlock* genlock)
{
    return Store(m_poGenlock, genlock);
}

// Refusing an encoder without a video interface here is what lets ValidateVideoParameters and
// Disable use GetVideoInterface() without a null test. The encoder joins the list before its
// signal types are read, so it stays listed even when a later step returns out of memory.
LStatus XVideoOut::AddEncoder(XDevEncoder* encoder)
{
    if (encoder == nullptr || encoder->GetVideoInterface() == nullptr)
        return LStatus_INVALID_PARAM;
    if (!CMArray_TryAdd(m_apoEncoders, encoder))
        return LStatus_OUT_OF_MEMORY;

    const XIEncoderVideo::CSignalTypeArray& types = encoder->GetVideoInterface()->GetSupportedSignalTypes();
    for (int i = 0; i < types.GetCount(); ++i)
    {
        const LVideo_SignalType type = types[i];
        // The types before it stay, with the validators the output owns.
        if (AddSignalType(type) == LStatus_OUT_OF_MEMORY)
            return LStatus_OUT_OF_MEMORY;
        XVidParamModeValidator* validator = new XVidParamModeValidator(*this);
        // Must come before registration, because Validate passes this type on to the output.
        validator->SetSignalType(type);
        if (RegisterModeValidator(validator) != LStatus_OK)
        {
            // A validator that was not registered still belongs to this function. The signal type
            // stays in the list, and the loop goes on with the next one.
            delete validator;
            continue;
        }
        // A type a previous encoder brought keeps that encoder's validator.
        if (!m_oModeMgr.HasEntry(type))
            m_oModeMgr.AddEntry(type, validator);
    }
    return LStatus_OK;
}

// AddEncoder stops only on LStatus_OUT_OF_MEMORY from here; other results let it carry on with the
// type.
LStatus XVideoOut::AddSignalType(LVideo_SignalType type)
{
    return XSignalTypes_Add(m_aeSignalTypes, type);
}

// ---------------------------------------------------------------------------
// Queries
// ---------------------------------------------------------------------------

LStatus XVideoOut::EnumSignalType(unsigned int index, LVideo_SignalType* type) const
{
    if (type == nullptr)
        return LStatus_INVALID_PARAM;
    // Callers count up from 0 until LStatus_NO_MORE_DATA. The unsigned comparison comes before the
    // cast to int, so a huge index cannot turn into a negative subscript.
    if (index >= unsigned(m_aeSignalTypes.GetCount()))
        return LStatus_NO_MORE_DATA;
    *type = m_aeSignalTypes[int(index)];
    return LStatus_OK;
}

// Entry 0 of the signal type list serves as the default type, also for the callbacks that have to
// enable the output without being told a type. With an empty list it returns 0 and leaves the
// argument untouched.
int XVideoOut::GetFirstSignalType(LVideo_SignalType& type) const
{
    if (!VLN_ASSERT(m_aeSignalTypes.GetCount() > 0))
        return 0;
    type = m_aeSignalTypes[0];
    return 1;
}

LStatus XVideoOut::GetDefaultSignalType(LVideo_SignalType* type) const
{
    if (type == nullptr)
        return LStatus_INVALID_PARAM;
    return GetFirstSignalType(*type) ? LStatus_OK : LStatus_FAIL;
}

LStatus XVideoOut::EnumSupportedPixelFormat(unsigned int index, tagLPixelFormat& format) const
{
    // Cleared first, so the caller sees format 0 rather than a stale value on each failing return.
    format = static_cast<tagLPixelFormat>(0);
    // Answers for the encoder chosen by the last successful Enable. Before the first one the index
    // is 0, which means the first encoder added.
    const XDevEncoder* encoder =
        m_uiCurrentEncoder < unsigned(m_apoEncoders.GetCount()) ? m_apoEncoders[int(m_uiCurrentEncoder)] : nullptr;
    if (!VLN_ASSERT(encoder != nullptr && encoder->GetVideoInterface() != nullptr))
        return LStatus_FAIL;
    const XIEncoderVideo::CPixelFormatArray& formats = encoder->GetVideoInterface()->GetSupportedPixelFormats();
    if (index >= unsigned(formats.GetCount()))
        return LStatus_NO_MORE_DATA;
    format = formats[int(index)];
    return LStatus_OK;
}

int XVideoOut::ValidatePixelFormat(const tagLPixelFormat& format)
{
    const XDevEncoder* encoder =
        m_uiCurrentEncoder < unsigned(m_apoEncoders.GetCount()) ? m_apoEncoders[int(m_uiCurrentEncoder)] : nullptr;
    if (!VLN_ASSERT(encoder != nullptr && encoder->GetVideoInterface() != nullptr))
        return 0;
    const XIEncoderVideo::CPixelFormatArray& formats = encoder->GetVideoInterface()->GetSupportedPixelFormats();
    for (int i = 0; i < formats.GetCount(); ++i)
        if (formats[i] == format)
            return 1;
    return 0;
}

// These four devices are the minimum for validating, enabling and disabling. Encoders are not
// covered, so Enable checks for one separately, and the remaining devices are tested for null
// where they are used.
int XVideoOut::HasRequiredDevices() const
{
    return m_poPixClock != nullptr && m_poCrtcRequester != nullptr && m_poCrtc != nullptr && m_poDvo != nullptr;
}

LStatus XVideoOut::ValidateVideoParameters(LVideo_SignalType type, const tagLVideo_VidParam& vidParam) const
{
    unsigned int encoderIndex = 0;
    return ValidateVideoParameters(type, vidParam, encoderIndex);
}

LStatus XVideoOut::ValidateVideoParameters(LVideo_SignalType type, const tagLVideo_VidParam& vidParam,
                                           unsigned int& encoderIndex) const
{
    // On success this is the index of the encoder that took the timing. It stays 0 when the type
    // is sc_eNoEncoderSignalType, since no encoder is asked then.
    encoderIndex = 0;
    if (!VLN_ASSERT(HasRequiredDevices()))
        return LStatus_FAIL;

    if (type != sc_eNoEncoderSignalType)
    {
        // The first encoder that answers exactly 0 takes the timing.
        LStatus result = LStatus_FAIL;
        // Starting from LStatus_FAIL keeps an empty encoder list from passing as OK. The index
        // moves only after a refusal: if encoder 0 answers -1 and encoder 1 answers 0, the loop
        // ends with index 1.
        while (encoderIndex < unsigned(m_apoEncoders.GetCount()) && result != LStatus_OK)
        {
            result = m_apoEncoders[int(encoderIndex)]->GetVideoInterface()->Validate(type, vidParam,
                                                                                      LVideoOut_PowerState_ON);
            if (result != LStatus_OK)
                ++encoderIndex;
        }
        if (result < 0)
            return result;
    }

    // From here on only a negative status is a refusal, unlike the encoder search above, which
    // wants exactly 0. The first device to refuse ends the check, and its status goes back to the
    // caller.
    LStatus status = m_poDvo->Validate(vidParam, LVideoOut_PowerState_ON);
    if (status < 0)
        return status;
    status = m_poPixClock->ValidateFreq(vidParam.uiPixelClockKHz);
    if (status < 0)
        return status;
    status = m_poCrtcRequester->Validate(vidParam);
    if (status < 0)
        return status;
    return m_poCrtc->ValidateVidParam(vidParam);
}

LStatus XVideoOut::GetVideoParameters(tagLVideo_VidParam& vidParam) const
{
    if (!VLN_ASSERT(m_poCrtc != nullptr))
        return LStatus_FAIL;
    // A disabled output has no timing to report, so the caller's structure is left unchanged.
    if (!m_bEnabled)
        return LStatus_FAIL;
    vidParam = m_oVidParam;
    return LStatus_OK;
}

LStatus XVideoOut::GetPowerState(LVideoOut_PowerState& powerState) const
{
    powerState = m_ePowerState;
    return LStatus_OK;
}

LStatus XVideoOut::GetBufferOrigin(tagLPOS32& origin) const
{
    origin = m_oBufferOrigin;
    return LStatus_OK;
}

// The region is in raster coordinates, counted in frame lines even for an interlaced timing. It is
// all zero while the output is disabled.
LStatus XVideoOut::GetActiveRegion(tagLRECT32& region) const
{
    region = m_oActiveRegion;
    return LStatus_OK;
}

LStatus XVideoOut::SetCaps(tagLVideoOut_Caps caps)
{
    if (!VLN_ASSERT(caps.uiSize == sizeof(tagLVideoOut_Caps)))
        return LStatus_INVALID_PARAM;
    m_oCaps = caps;
    return LStatus_OK;
}

// The caller must fill in caps.uiSize before the call, although the structure is an output; a
// different size is refused before anything is written.
LStatus XVideoOut::GetCaps(tagLVideoOut_Caps& caps) const
{
    if (!VLN_ASSERT(caps.uiSize == sizeof(tagLVideoOut_Caps)))
        return LStatus_INVALID_PARAM;
    caps = m_oCaps;
    return LStatus_OK;
}

// ---------------------------------------------------------------------------
// Enable and disable
// ---------------------------------------------------------------------------

LStatus XVideoOut::Enable(LVideo_SignalType type, const tagLVideo_VidParam& vidParamIn, const XBuffer* bufferIn,
                          LVideoOut_PowerState powerState)
{
    if (!VLN_ASSERT(bufferIn != nullptr))
        return LStatus_FAIL;
    // Copies: the caller may hand in the output's own timing or shown buffer,
    // which the Disable step below clears.
    const tagLVideo_VidParam vidParam = vidParamIn;
    XBuffer shownCopy;
    const XBuffer* buffer = bufferIn;
    if (bufferIn == &m_oShownBuffer)
    {
        shownCopy = m_oShownBuffer;
        buffer = &shownCopy;
    }

    // A buffer smaller than the timing shows at the top left of the raster.
    const unsigned int shift = InterlaceShift(vidParam);
    // The smaller of buffer and timing wins: a 1280 wide buffer on a 1920 wide timing gives 1280,
    // a 2560 wide one gives 1920.
    const uint32_t width = buffer->m_uiWidth < vidParam.uiHActive ? buffer->m_uiWidth : vidParam.uiHActive;
    uint32_t activeHeight = vidParam.uiVActive;
    uint32_t windowHeight = vidParam.uiVActive >> shift;
    // The buffer height is scaled to frame lines, in 64 bits so that the shift loses nothing. With
    // a shift of 1 and 1080 active lines, a 400 line buffer gives 800, so the active height is 800
    // and the window 400; a 540 line buffer gives 1080 and keeps the full 1080 and 540. Inside the
    // branch the shifted value is below uiVActive, so the 32-bit shift there cannot wrap.
    if ((uint64_t(buffer->m_uiHeight) << shift) < vidParam.uiVActive)
    {
        activeHeight = buffer->m_uiHeight << shift;
        windowHeight = buffer->m_uiHeight;
    }
    // Two views of one picture: active is the place on the raster, in frame lines, and goes to the
    // CRTC, cursor and overlay. The window is the part read from the buffer, in buffer lines, and
    // goes to the requester.
    const tagLRECT32 active = Rect(0, 0, width, activeHeight);
    const tagLRECT32 window = Rect(0, 0, width, windowHeight);

    if (!VLN_ASSERT(HasRequiredDevices()))
        return LStatus_FAIL;
    LStatus status = LStatus_OK;
    unsigned int index = 0;
    VLN_STEP(ValidateVideoParameters(type, vidParam, index), status);
    // An encoder is needed even for sc_eNoEncoderSignalType, where the index is 0: its Configure
    // is still called, and only its Enable is left out.
    XDevEncoder* encoder = index < unsigned(m_apoEncoders.GetCount()) ? m_apoEncoders[int(index)] : nullptr;
    if (!VLN_ASSERT(encoder != nullptr && encoder->GetVideoInterface() != nullptr))
        return LStatus_FAIL;
    XIEncoderVideo* video = encoder->GetVideoInterface();
    VLN_STEP(m_poCrtcRequester->ValidateDisplay(window, vidParam), status);
    VLN_STEP(m_poCrtcRequester->ValidateSurface(*buffer, vidParam), status);

    // The previous mode goes off only once every validation passed.
    VLN_STEP(Disable(type), status);
    // The order follows the signal: clock set and routed, then the requester with its surface and
    // window, then the CRTC, the DVO, and the encoder last. Disable goes roughly the other way, so
    // a new step needs a place in both.
    VLN_STEP(m_poPixClock->SetFreq(vidParam.uiPixelClockKHz), status);
    VLN_STEP(m_poPixClock->RouteOnCrtc(1, m_poCrtc), status);
    m_poCurrentPixClock = m_poPixClock;
    VLN_STEP(m_poCrtcRequester->InitSurface(*buffer, vidParam), status);
    VLN_STEP(m_poCrtcRequester->SetDisplay(window), status);
    VLN_STEP(m_poCrtcRequester->Enable(), status);
    status = video->Configure(*buffer, vidParam);
    if (status < 0)
        return status;
    VLN_STEP(m_poCrtc->SetVidParam(vidParam, active), status);
    VLN_STEP(m_poCrtc->Enable(), status);
    if (m_poGenlock != nullptr)
        m_poGenlock->SyncVideoOut(*this);
    if (m_poCursor != nullptr)
        VLN_STEP(m_poCursor->UpdateVidParam(vidParam, active), status);
    if (m_poOverlay != nullptr)
        VLN_STEP(m_poOverlay->UpdateVidParam(vidParam, active), status);
    VLN_STEP(m_poDvo->Enable(vidParam, powerState), status);
    if (m_poSelector != nullptr)
        VLN_STEP(m_poSelector->SetSelector(), status);
    if (type != sc_eNoEncoderSignalType)
        VLN_STEP(video->Enable(type, vidParam, powerState), status);

    // Recorded only at the very end. Disable has already cleared m_bEnabled, so if a step such as
    // Configure fails, the output still counts as disabled and the buffer calls keep refusing.
    m_eSignalType = type;
    // Marks the region as chosen by Enable rather than by a caller, which lets SetBuffer grow or
    // shrink it to match later buffers.
    m_bRegionSet = 0;
    m_oActiveRegion = active;
    m_oShownBuffer = *buffer;
    m_oVidParam = vidParam;
    m_bEnabled = 1;
    m_oBufferOrigin = tagLPOS32();
    // SetPowerState and the pixel format queries look up their encoder through this index.
    m_uiCurrentEncoder = index;
    m_ePowerState = powerState;
    return status;
}

LStatus XVideoOut::Disable()
{
    return Disable(m_eSignalType);
}

// Also runs as a step of Enable, so it must work on an output that is already off. A failing
// device ends it at once with the recorded state kept, so m_bEnabled does not change and the call
// can be repeated.
LStatus XVideoOut::Disable(LVideo_SignalType type)
{
    if (!VLN_ASSERT(HasRequiredDevices()))
        return LStatus_FAIL;
    if (m_poCursor != nullptr && m_poCursor->HideCursor() < 0)
        return LStatus_FAIL;
    if (m_poOverlay != nullptr && m_poOverlay->DisableOverlay() < 0)
        return LStatus_FAIL;
    if (type != sc_eNoEncoderSignalType)
    {
        // Goes through the whole list, not just the encoder at m_uiCurrentEncoder.
        for (int i = 0; i < m_apoEncoders.GetCount(); ++i)
            if (m_apoEncoders[i]->GetVideoInterface()->Disable() < 0)
                return LStatus_FAIL;
    }
    // The || chain fixes the order and stops at the first failure, leaving the devices after it
    // untouched. The clock is taken off the CRTC, undoing the routing Enable made, before it is
    // stopped.
    if (m_poDvo->Disable() < 0 || m_poCrtc->Disable() < 0 || m_poCrtcRequester->Disable() < 0 ||
        m_poPixClock->RouteOnCrtc(0, m_poCrtc) < 0 || m_poPixClock->Disable() < 0)
        return LStatus_FAIL;
    ClearOutputState();
    return LStatus_OK;
}

// ---------------------------------------------------------------------------
// Buffers, origin, active region, power
// ---------------------------------------------------------------------------

int XVideoOut::HasDegenerateRegion() const
{
    // The zero region left by ClearOutputState counts as degenerate too, because 0 <= 0. Callers
    // rely on this test so that width and height are positive before they are converted to
    // unsigned.
    return m_oActiveRegion.iRight <= m_oActiveRegion.iLeft || m_oActiveRegion.iBottom <= m_oActiveRegion.iTop;
}

LStatus XVideoOut::SetBuffer(const XBuffer* buffer, int field, LVideoOut_FlipType flip)
{
    if (!VLN_ASSERT(m_poCrtcRequester != nullptr))
        return LStatus_FAIL;
    if (!m_bEnabled)
        return LStatus_FAIL;
    if (!VLN_ASSERT(!HasDegenerateRegion()))
        return LStatus_FAIL;
    if (!VLN_ASSERT(buffer != nullptr))
        return LStatus_INVALID_PARAM;

    // Sizes compare unsigned, in 64 bits so that no sum wraps.
    const unsigned int shift = InterlaceShift(m_oVidParam);
    const uint64_t regionWidth = uint64_t(int64_t(m_oActiveRegion.iRight) - m_oActiveRegion.iLeft);
    const uint64_t regionHeight = uint64_t(int64_t(m_oActiveRegion.iBottom) - m_oActiveRegion.iTop);
    // A negative origin becomes a very large number, -1 for example 4294967295, so it counts as
    // outside the buffer rather than slipping through as a small value.
    uint64_t originX = uint32_t(m_oBufferOrigin.iX);
    uint64_t originY = uint32_t(m_oBufferOrigin.iY);
    const uint64_t bufferWidth = buffer->m_uiWidth;
    const uint64_t bufferHeight = buffer->m_uiHeight;
    const uint64_t needX = originX + regionWidth;
    const uint64_t needY = originY + (regionHeight >> shift);

    // A region Enable chose follows the buffer's size; a caller's region is
    // kept unless the buffer is too small for it.
    const bool refit = m_bRegionSet ? (bufferWidth < needX || bufferHeight < needY)
                                    : !(bufferWidth == needX && bufferHeight == needY);
    // Say Enable chose a 1280x720 region on a progressive 1920x1080 timing and a 1920x1080 buffer
    // arrives: the sizes differ, so the region grows to the full raster. Had a caller set that
    // region, the buffer would be large enough and nothing would move. In the first case a buffer
    // larger than the raster refits on each call and is clamped to the same region again.
    if (refit)
    {
        if (!VLN_ASSERT(m_poCrtc != nullptr))
            return LStatus_FAIL;
        // An origin beyond the new buffer on either axis resets both, which also keeps the
        // unsigned subtractions below from wrapping.
        if (bufferWidth < originX || bufferHeight < originY)
            originX = originY = 0;
        // The region keeps its top left corner and takes whatever the buffer offers from the
        // origin on, up to the edge of the timing.
        int64_t right = int64_t(m_oActiveRegion.iLeft) + int64_t(bufferWidth - originX);
        int64_t bottom = int64_t(m_oActiveRegion.iTop) + int64_t((bufferHeight - originY) << shift);
        if (right > int64_t(m_oVidParam.uiHActive))
            right = m_oVidParam.uiHActive;
        if (bottom > int64_t(m_oVidParam.uiVActive))
            bottom = m_oVidParam.uiVActive;
        const tagLRECT32 region = Rect(m_oActiveRegion.iLeft, m_oActiveRegion.iTop, right, bottom);
        // Built from the clamped region so that both describe the same picture. With a shift of 1,
        // origin row 10, region top 0 and a bottom clamped to 1080, the window covers rows 10 to
        // 550.
        const tagLRECT32 window = Rect(originX, originY, int64_t(originX) + (right - m_oActiveRegion.iLeft),
                                       int64_t(originY) + ((bottom - m_oActiveRegion.iTop) >> shift));
        // Both validations come before the first change, so a refused refit leaves the devices as
        // they were. The calls sit inside VLN_ASSERT, so that macro has to evaluate its argument
        // in every build.
        if (!VLN_ASSERT(m_poCrtcRequester->ValidateDisplay(window, m_oVidParam) >= 0) ||
            !VLN_ASSERT(m_poCrtcRequester->ValidateSurface(*buffer, m_oVidParam) >= 0) ||
            !VLN_ASSERT(m_poCrtcRequester->SetDisplay(window) >= 0) ||
            !VLN_ASSERT(m_poCrtc->SetActiveRegion(region) >= 0))
            return LStatus_FAIL;
        if (m_poCursor != nullptr)
            m_poCursor->UpdateVidParam(m_oVidParam, region);
        if (m_poOverlay != nullptr)
            m_poOverlay->UpdateVidParam(m_oVidParam, region);
        // Stored only after the requester and CRTC accepted the new geometry, since the next call
        // computes from these values.
        m_oActiveRegion = region;
        m_oBufferOrigin.iX = int32_t(originX);
        m_oBufferOrigin.iY = int32_t(originY);
    }

    // A refit made above stays in force even if the surface is then refused.
    const LStatus status = m_poCrtcRequester->SetSurface(*buffer, flip, field);
    // -4: accepted, and the requester's queue is now full.
    if (status == LStatus_OK || status == LStatus_NO_MORE_DATA)
    {
        // SetBufferOrigin and SetActiveRegion measure against this copy, so it changes only when
        // the surface was accepted.
        m_oShownBuffer = *buffer;
        return LStatus_OK;
    }
    VLN_ASSERT(false);
    return status;
}

// Unlike the overload above, this one does not refit: the region and origin stay, a buffer too
// small for them is refused, and a larger one is shown through the same window. The counter and
// notification pointer go to the requester unchanged.
LStatus XVideoOut::SetBuffer(const XBuffer* buffer, int field, LVideoOut_FlipType flip, unsigned int counter,
                             volatile unsigned int* notification)
{
    if (!VLN_ASSERT(notification != nullptr) || !VLN_ASSERT(m_poCrtcRequester != nullptr))
        return LStatus_FAIL;
    if (!m_bEnabled)
        return LStatus_FAIL;
    if (!VLN_ASSERT(!HasDegenerateRegion()))
        return LStatus_FAIL;
    if (!VLN_ASSERT(buffer != nullptr))
        return LStatus_INVALID_PARAM;
    const unsigned int shift = InterlaceShift(m_oVidParam);
    const uint64_t needX =
        uint64_t(uint32_t(m_oBufferOrigin.iX)) + uint64_t(int64_t(m_oActiveRegion.iRight) - m_oActiveRegion.iLeft);
    const uint64_t needY = uint64_t(uint32_t(m_oBufferOrigin.iY)) +
                           (uint64_t(int64_t(m_oActiveRegion.iBottom) - m_oActiveRegion.iTop) >> shift);
    // With the origin at 0,0, a 1920x1080 region and a shift of 1, the buffer needs at least
    // 1920x540.
    if (!VLN_ASSERT(buffer->m_uiWidth >= needX && buffer->m_uiHeight >= needY))
        return LStatus_INVALID_PARAM;

    const LStatus status = m_poCrtcRequester->SetSurface(*buffer, flip, field, counter, notification);
    if (status == LStatus_OK || status == LStatus_NO_MORE_DATA)
    {
        m_oShownBuffer = *buffer;
        return LStatus_OK;
    }
    VLN_ASSERT(false);
    return status;
}

// Pans the window within the shown buffer while the region on the raster stays put, so only the
// requester is reprogrammed. With a 2560x1440 buffer and a progressive 1920x1080 region, x may go
// up to 640 and y up to 360; x = 641 would need 2561 columns and is refused.
LStatus XVideoOut::SetBufferOrigin(const tagLPOS32& origin)
{
    if (!VLN_ASSERT(m_poCrtcRequester != nullptr))
        return LStatus_FAIL;
    if (!m_bEnabled)
        return LStatus_FAIL;
    if (!VLN_ASSERT(!HasDegenerateRegion()))
        return LStatus_FAIL;
    const unsigned int shift = InterlaceShift(m_oVidParam);
    const uint64_t x = uint32_t(origin.iX);
    const uint64_t y = uint32_t(origin.iY);
    const uint64_t needX = x + uint64_t(int64_t(m_oActiveRegion.iRight) - m_oActiveRegion.iLeft);
    if (m_oShownBuffer.m_uiWidth < needX)
        return LStatus_INVALID_PARAM;
    const uint64_t windowHeight = uint64_t(int64_t(m_oActiveRegion.iBottom) - m_oActiveRegion.iTop) >> shift;
    if (m_oShownBuffer.m_uiHeight < y + windowHeight)
        return LStatus_INVALID_PARAM;
    if (m_poCrtcRequester->SetDisplay(Rect(x, y, needX, y + windowHeight)) < 0)
        return LStatus_INVALID_PARAM;
    m_oBufferOrigin = origin;
    return LStatus_OK;
}

LStatus XVideoOut::SetActiveRegion(const tagLRECT32& region)
{
    if (!VLN_ASSERT(region.iRight > region.iLeft && region.iBottom > region.iTop))
        return LStatus_FAIL;
    // Stands in for a test of m_bEnabled: the flag belongs to the buffer last shown and is cleared
    // whenever the output state is.
    if (!VLN_ASSERT(m_oShownBuffer.m_bIsValid))
        return LStatus_FAIL;
    if (!VLN_ASSERT(m_poCrtcRequester != nullptr && m_poCrtc != nullptr))
        return LStatus_FAIL;
    const unsigned int shift = InterlaceShift(m_oVidParam);
    const uint64_t x = uint32_t(m_oBufferOrigin.iX);
    const uint64_t y = uint32_t(m_oBufferOrigin.iY);
    // The size the new region needs from the buffer at the present origin. The height is in frame
    // lines and is shifted down to buffer lines before the comparison.
    const uint64_t needX = x + uint64_t(int64_t(region.iRight) - region.iLeft);
    const uint64_t needY = y + (uint64_t(int64_t(region.iBottom) - region.iTop) >> shift);
    if (m_oShownBuffer.m_uiWidth < needX || m_oShownBuffer.m_uiHeight < needY)
        return LStatus_FAIL;
    const tagLRECT32 window = Rect(x, y, needX, needY);
    // Requester and CRTC both validate before either is changed, so a region one of them rejects
    // has no effect on the other.
    if (m_poCrtcRequester->ValidateDisplay(window, m_oVidParam) < 0 || m_poCrtc->ValidateActiveRegion(region) < 0 ||
        m_poCrtcRequester->SetDisplay(window) < 0 || m_poCrtc->SetActiveRegion(region) < 0)
        return LStatus_FAIL;
    if (m_poCursor != nullptr)
        m_poCursor->UpdateVidParam(m_oVidParam, region);
    if (m_poOverlay != nullptr)
        m_poOverlay->UpdateVidParam(m_oVidParam, region);
    // From now on SetBuffer keeps this region unless a buffer is too small for it. The next
    // successful Enable drops the mark.
    m_bRegionSet = 1;
    m_oActiveRegion = region;
    return LStatus_OK;
}

LStatus XVideoOut::SetPowerState(LVideoOut_PowerState powerState)
{
    if (!VLN_ASSERT(m_poDvo != nullptr))
        return LStatus_FAIL;
    if (!m_bEnabled || m_uiCurrentEncoder >= unsigned(m_apoEncoders.GetCount()))
        return LStatus_FAIL;
    // The DVO and the encoder must both accept the new state for the current timing before either
    // is switched.
    if (m_poDvo->Validate(m_oVidParam, powerState) < 0)
        return LStatus_FAIL;
    XDevEncoder* encoder = m_apoEncoders[int(m_uiCurrentEncoder)];
    if (!VLN_ASSERT(encoder != nullptr && encoder->GetVideoInterface() != nullptr))
        return LStatus_FAIL;
    XIEncoderVideo* video = encoder->GetVideoInterface();
    if (video->Validate(m_eSignalType, m_oVidParam, powerState) < 0)
        return LStatus_FAIL;
    if (m_poDvo->SetPowerState(powerState) < 0 || video->SetPowerState(powerState) < 0)
        return LStatus_FAIL;
    // Reached only when both devices have switched; otherwise GetPowerState goes on reporting the
    // earlier state.
    m_ePowerState = powerState;
    return LStatus_OK;
}

// ---------------------------------------------------------------------------
// Pass-through callbacks
// ---------------------------------------------------------------------------

int XVideoOut::CallbackStart(void* output, int, const XBuffer* buffer, const tagLVideo_VidParam* vidParam)
{
    // The pointer must have been made from an XVideoOut pointer, because a static_cast from void*
    // cannot check or adjust it.
    XVideoOut* self = static_cast<XVideoOut*>(output);
    if (self == nullptr || buffer == nullptr || vidParam == nullptr)
        return 0;
    LVideo_SignalType type = sc_eNoSignalType;
    if (!self->GetFirstSignalType(type))
        return 0;
    // Callbacks report 1 for success and 0 for failure, so the exact status is lost here.
    return self->Enable(type, *vidParam, buffer, LVideoOut_PowerState_ON) >= 0 ? 1 : 0;
}

int XVideoOut::CallbackStop(void* output, int, const XBuffer*, const tagLVideo_VidParam*)
{
    XVideoOut* self = static_cast<XVideoOut*>(output);
    if (self == nullptr)
        return 0;
    return self->Disable(self->m_eSignalType) >= 0 ? 1 : 0;
}

int XVideoOut::CallbackBufferReady(void* output, int field, const XBuffer* buffer, const tagLVideo_VidParam* vidParam)
{
    XVideoOut* self = static_cast<XVideoOut*>(output);
    if (self == nullptr || buffer == nullptr)
        return 0;
    if (!self->m_bEnabled)
    {
        // The timing is needed only to start the output; once it is enabled, a null vidParam is
        // accepted.
        if (vidParam == nullptr)
            return 0;
        LVideo_SignalType type = sc_eNoSignalType;
        if (!self->GetFirstSignalType(type))
            return 0;
        if (self->Enable(type, *vidParam, buffer, LVideoOut_PowerState_ON) < 0)
            return 0;
    }
    // Also runs right after the Enable above, so the first buffer is set up by Enable and then
    // queued as an immediate flip for the given field.
    return self->SetBuffer(buffer, field, LVideoOut_FlipType_IMMEDIATE) >= 0 ? 1 : 0;
}
