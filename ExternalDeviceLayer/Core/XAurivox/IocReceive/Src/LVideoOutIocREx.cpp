// Receive handlers of the video-output family: outputs and their handles,
// signal types and timings, enable and power, surface origin and active
// region, border colour, field waits and counters, surface, overlay and
// cursor, events, passthrough, description, buffer attributes and pixel
// formats; and the mode validation that no command id reaches.
#include <cstring>
#include <memory>
#include <new>

#include "IocItems.h"

namespace LVideoOutHandlers
{
namespace
{
// Accepts video outputs only, so an input handle sent to an output command does not fit.
typedef IocObject<LHandleVideoOut, sc_uiVideoOut> CHandle;
// Wider than the mask used by LBuffer_UnRef: it takes capture buffers too, so a picture on loan
// from an input can be shown without being copied first.
typedef IocObject<LBUFFER_OBJECT, IocLiveObjects::sc_uiAnyBuffer> CBuffer;
typedef IocIn<LVideo_SignalType, sc_uiEnumInitial> CSignalTypeIn;
typedef IocOut<LVideo_SignalType, sc_uiEnumInitial> CSignalTypeOut;
typedef IocIn<LVideoOut_PowerState, sc_uiEnumInitial> CPowerStateIn;
typedef IocIn<LVideoOut_FlipType, sc_uiEnumInitial> CFlipTypeIn;
// Timings come in as IocRef and go out as IocOut of the same record, so a timing from
// LVideoOut_EnumVideoParameters can be sent back to LVideoOut_ValidateVideoParameters or
// LVideoOut_Enable.
typedef IocRef<tagLVideo_VidParam> CTimingIn;
typedef IocOut<tagLVideo_VidParam> CTimingOut;
typedef IocRef<tagLRECT32> CRectIn;
typedef IocRef<tagLPOS32> CPosIn;

// The video attributes record of the mode validation: {2, 0, 0, 0} until
// the request's record replaces it.
struct SValidateModeRecord
{
    // The default already has the video type, so even an unread record describes a video buffer of
    // format 0 and size 0 and not an unknown kind.
    tagLBuffer_VideoAttributes m_oRecord = {LBuffer_Type_VIDEO, tagLPixelFormat(0), 0, 0};
    // Replaces the record whole, its type included, so the default type does not survive a request
    // that brings its own.
    void Read(IocCall& call) { call.In(m_oRecord); }
    // Hands over the address of the leading type field, which stands for the whole record just as
    // the description does in LBuffer_Create.
    const LBuffer_Type* Arg() { return &m_oRecord.eType; }
    // Empty because the record is input only, yet present because the item list expects this step
    // from each item.
    void Write(IocCall&) {}
};
} // namespace

// The item order is the parameter order here as well. LVideoOut_Enable, for example, takes signal
// type, timing, surface and power state, and the three overlay commands differ in where their mode
// or factor stands, so their lists cannot be copied from one another.
IOC_ITEMS(LVideoOut_GetCount, IocDevice, IocU32Out)
IOC_ITEMS(LVideoOut_GetCaps, IocDevice, IocU32, IocInOut<tagLVideoOut_Caps>)
IOC_ITEMS(LVideoOut_GetHandle, IocDevice, IocU32, IocIn<LAccessMode>,
          IocNewHandle<LHandleVideoOut, IocLSession::eVideoOut>)
IOC_ITEMS(LVideoOut_EnumSignalType, CHandle, IocU32, CSignalTypeOut)
IOC_ITEMS(LVideoOut_GetDefaultSignalType, CHandle, CSignalTypeOut)
IOC_ITEMS(LVideoOut_GetSignalType, CHandle, CSignalTypeOut)
IOC_ITEMS(LVideoOut_GetOptimalVideoParameters, CHandle, CSignalTypeIn, CTimingOut)
IOC_ITEMS(LVideoOut_EnumVideoParameters, CHandle, CSignalTypeIn, IocU32, CTimingOut)
IOC_ITEMS(LVideoOut_ValidateVideoParameters, CHandle, CSignalTypeIn, CTimingIn)
IOC_ITEMS(LVideoOut_GetVideoParameters, CHandle, CTimingOut)
IOC_ITEMS(LVideoOut_Enable, CHandle, CSignalTypeIn, CTimingIn, CBuffer, CPowerStateIn)
IOC_ITEMS(LVideoOut_Disable, CHandle)
IOC_ITEMS(LVideoOut_SetPowerState, CHandle, CPowerStateIn)
IOC_ITEMS(LVideoOut_GetPowerState, CHandle, IocOut<LVideoOut_PowerState, sc_uiEnumInitial>)
IOC_ITEMS(LVideoOut_SetBufferOrigin, CHandle, IocI32, IocI32)
IOC_ITEMS(LVideoOut_GetBufferOrigin, CHandle, IocI32Out, IocI32Out)
IOC_ITEMS(LVideoOut_SetActiveRegion, CHandle, CRectIn)
IOC_ITEMS(LVideoOut_GetActiveRegion, CHandle, IocOut<tagLRECT32>)
IOC_ITEMS(LVideoOut_SetBorderColor, CHandle, IocIn<tagLVideoOut_Color1024>, IocI32)
IOC_ITEMS(LVideoOut_GetBorderColor, CHandle, IocOut<tagLVideoOut_Color1024>, IocI32Out)
IOC_ITEMS(LVideoOut_GetGammaRampInfo, CHandle, IocU32Out, IocU32Out)
IOC_ITEMS(LVideoOut_WaitForVerticalBlank, CHandle, IocU32)
IOC_ITEMS(LVideoOut_WaitForFieldStart, CHandle, IocU32, IocU64Out, IocU64Out, IocU64Out, IocI32Out)
IOC_ITEMS(LVideoOut_GetCounters, CHandle, IocU64Out, IocU64Out, IocU64Out, IocI32Out)
IOC_ITEMS(LVideoOut_GetFieldCounterLUID, CHandle, IocU64Out)
IOC_ITEMS(LVideoOut_GetFieldScanLineNumber, CHandle, IocU32Out, IocU32Out)
IOC_ITEMS(LVideoOut_SetBuffer, CHandle, CBuffer, IocI32, CFlipTypeIn)
IOC_ITEMS(LVideoOut_SetBufferDelay, CHandle, IocIn<uint64_t>)
IOC_ITEMS(LVideoOut_SetDesiredNextFieldTickReference, CHandle, IocIn<uint64_t>)
IOC_ITEMS(LVideoOut_EnableOverlayWithColorKey, CHandle, IocIn<tagLVideoOut_Color1024>,
          IocIn<tagLVideoOut_Color1024>, CRectIn, CPosIn, CBuffer,
          IocIn<LVideoOut_OverlayColorKeyMode, sc_uiEnumInitial>, IocI32)
IOC_ITEMS(LVideoOut_EnableOverlayWithPixelAlphaBlending, CHandle, CRectIn, CPosIn, CBuffer,
          IocIn<LVideoOut_OverlayAlphaMode, sc_uiEnumInitial>, IocI32)
IOC_ITEMS(LVideoOut_EnableOverlayWithConstantBlendingFactor, CHandle, IocU32, CRectIn, CPosIn, CBuffer, IocI32)
IOC_ITEMS(LVideoOut_GetOverlayInfo, CHandle, IocOutBytes<8>)
IOC_ITEMS(LVideoOut_SetOverlayConstantBlendingFactor, CHandle, IocU32)
IOC_ITEMS(LVideoOut_DisableOverlay, CHandle)
IOC_ITEMS(LVideoOut_SetOverlayRegions, CHandle, CRectIn, CPosIn)
IOC_ITEMS(LVideoOut_GetOverlayRegions, CHandle, IocOut<tagLRECT32>, IocOut<tagLPOS32>)
IOC_ITEMS(LVideoOut_ShowOverlay, CHandle)
IOC_ITEMS(LVideoOut_HideOverlay, CHandle)
IOC_ITEMS(LVideoOut_SetOverlayBuffer, CHandle, CBuffer, IocI32, CFlipTypeIn)
IOC_ITEMS(LVideoOut_WaitForOverlayFieldStart, CHandle, IocU32, IocU64Out, IocU64Out, IocU64Out, IocI32Out)
IOC_ITEMS(LVideoOut_GetOverlayCounters, CHandle, IocU64Out, IocU64Out, IocU64Out, IocI32Out)
IOC_ITEMS(LVideoOut_GetOverlayFieldCounterLUID, CHandle, IocU64Out)
IOC_ITEMS(LVideoOut_SetCursorPosition, CHandle, IocU32, IocU32)
IOC_ITEMS(LVideoOut_GetCursorPosition, CHandle, IocU32Out, IocU32Out)
IOC_ITEMS(LVideoOut_ShowCursor, CHandle)
IOC_ITEMS(LVideoOut_HideCursor, CHandle)
IOC_ITEMS(LVideoOut_GetCursorVisibility, CHandle, IocI32Out)
IOC_ITEMS(LVideoOut_WaitForEvent, CHandle, IocU32, IocOut<uint32_t, sc_uiEnumInitial>)
IOC_ITEMS(LVideoOut_EnablePassthrough, CHandle, IocU32)
IOC_ITEMS(LVideoOut_DisablePassthrough, CHandle, IocU32)
IOC_ITEMS(LVideoOut_GetDescription, IocDevice, IocU32, IocOutName)
IOC_ITEMS(LVideoOut_GetBufferAttributes, CHandle, IocOut<tagLPixelFormat, sc_uiPixelFormatInitial>, IocU32Out,
          IocU32Out, IocU64Out)
IOC_ITEMS(LVideoOut_EnumPixelFormat, CHandle, IocU32, IocOut<tagLPixelFormat, sc_uiPixelFormatInitial>)
IOC_ITEMS(LVideoOut_ValidateMode, CHandle, SValidateModeRecord, CSignalTypeIn, CTimingIn)

void LVideoOut_ReleaseHandle(IocInBuffer const& in, IocOutBuffer& out)
{
    // Written with :: because only the name is given here, without arguments to choose by, and the
    // plain name would mean this handler.
    IocClose<LHandleVideoOut, sc_uiVideoOut>(::LVideoOut_ReleaseHandle, in, out);
}

void LVideoOut_SetCursorShape(IocInBuffer const& in, IocOutBuffer& out)
{
    IocCall call(in, out);
    LHandleVideoOut* handle = nullptr;
    tagLVideoOut_CursorShape shape;
    // Keeps the pixel pointer null until one of the two branches below sets it, and clears
    // whatever else the record holds.
    std::memset(&shape, 0, sizeof(shape));
    // The request has to carry the fields in just this order, with the pixel item after them. They
    // are stored straight into the record, which the checks below then read.
    call.Object(handle, sc_uiVideoOut)
        .In(shape.uiWidth)
        .In(shape.uiHeight)
        .In(shape.uiPitch)
        .In(shape.uiHotSpotX)
        .In(shape.uiHotSpotY);
    uint8_t* pixels = nullptr;
    uint32_t length = 0;
    call.Run(pixels, length);
    call.EndOfRequest();
    // In 64 bits: no wrapped product lets a short item pass.
    const uint64_t width = shape.uiWidth;
    // A height of 0 asks for an empty item and skips the pitch test, where height - 1 would
    // otherwise wrap to a huge number.
    const uint64_t height = shape.uiHeight;
    // Pixels take 4 bytes each, so a 32 x 32 cursor comes as exactly 4096 bytes. The pitch below
    // counts pixels: with 32 the last row ends at 32 * 31 + 32 = 1024, which just fits, while 33
    // gives 1055 and aborts.
    if (uint64_t(length) != width * height * 4)
        return call.Abort();
    // A pitch above the width names pixels past the item: refused alike.
    if (height != 0 && uint64_t(shape.uiPitch) * (height - 1) + width > length / 4)
        return call.Abort();
    // The item lies at any alignment in the frame, and the cursor reads its
    // pixels as 32-bit words: off 4 bytes they are copied out first.
    std::unique_ptr<uint32_t[]> copy;
    // An aligned item is used where it lies in the request, which saves the copy. The holder is
    // declared outside this block because the copy must last until the library call at the end.
    if (reinterpret_cast<uintptr_t>(pixels) % alignof(uint32_t) != 0)
    {
        // The non-throwing form gives null on failure, so a lack of memory becomes a status for
        // the host and not an exception leaving the handler. The length is a multiple of 4 by the
        // check above, so length / 4 words hold every byte.
        copy.reset(new (std::nothrow) uint32_t[length / 4]);
        if (copy == nullptr)
            return call.SetStatus(LStatus_OUT_OF_MEMORY);
        // Copied as bytes, which has no alignment needs, so the source may start anywhere.
        std::memcpy(copy.get(), pixels, length);
        shape.puiPixels = copy.get();
    }
    else
        shape.puiPixels = reinterpret_cast<uint32_t*>(pixels);
    // No :: is needed here, unlike in LVideoOut_ReleaseHandle: the argument types bring the
    // library function into the lookup and pick it over this handler. The shape and any copied
    // pixels end with this handler, so the pointers passed are good only during the call.
    call.Call([&] { return LVideoOut_SetCursorShape(handle, &shape); });
}

// LVideoOut_ValidateMode has a handler but no row in either table. Every other handler of the
// family stands in exactly one of them, and a new one needs its row too.
const SIocRegistration sc_asRegisterIoc[] = {
    IOC_ROW(LVideoOut_GetCount) IOC_ROW(LVideoOut_GetCaps) IOC_ROW(LVideoOut_EnumSignalType)
    IOC_ROW(LVideoOut_GetDefaultSignalType) IOC_ROW(LVideoOut_GetSignalType)
    IOC_ROW(LVideoOut_GetOptimalVideoParameters) IOC_ROW(LVideoOut_EnumVideoParameters)
    IOC_ROW(LVideoOut_ValidateVideoParameters) IOC_ROW(LVideoOut_GetVideoParameters) IOC_ROW(LVideoOut_Enable)
    IOC_ROW(LVideoOut_Disable) IOC_ROW(LVideoOut_SetPowerState) IOC_ROW(LVideoOut_GetPowerState)
    IOC_ROW(LVideoOut_SetBufferOrigin) IOC_ROW(LVideoOut_GetBufferOrigin) IOC_ROW(LVideoOut_SetActiveRegion)
    IOC_ROW(LVideoOut_GetActiveRegion) IOC_ROW(LVideoOut_SetBorderColor) IOC_ROW(LVideoOut_GetBorderColor)
    IOC_ROW(LVideoOut_GetGammaRampInfo) IOC_ROW(LVideoOut_WaitForVerticalBlank) IOC_ROW(LVideoOut_WaitForFieldStart)
    IOC_ROW(LVideoOut_GetCounters) IOC_ROW(LVideoOut_GetFieldCounterLUID) IOC_ROW(LVideoOut_GetFieldScanLineNumber)
    IOC_ROW(LVideoOut_SetBufferDelay) IOC_ROW(LVideoOut_SetDesiredNextFieldTickReference)
    IOC_ROW(LVideoOut_EnableOverlayWithColorKey) IOC_ROW(LVideoOut_EnableOverlayWithPixelAlphaBlending)
    IOC_ROW(LVideoOut_EnableOverlayWithConstantBlendingFactor) IOC_ROW(LVideoOut_GetOverlayInfo)
    IOC_ROW(LVideoOut_SetOverlayConstantBlendingFactor) IOC_ROW(LVideoOut_DisableOverlay)
    IOC_ROW(LVideoOut_SetOverlayRegions) IOC_ROW(LVideoOut_GetOverlayRegions) IOC_ROW(LVideoOut_ShowOverlay)
    IOC_ROW(LVideoOut_HideOverlay) IOC_ROW(LVideoOut_SetOverlayBuffer) IOC_ROW(LVideoOut_WaitForOverlayFieldStart)
    IOC_ROW(LVideoOut_GetOverlayCounters) IOC_ROW(LVideoOut_GetOverlayFieldCounterLUID)
    IOC_ROW(LVideoOut_SetCursorPosition) IOC_ROW(LVideoOut_GetCursorPosition) IOC_ROW(LVideoOut_ShowCursor)
    IOC_ROW(LVideoOut_HideCursor) IOC_ROW(LVideoOut_GetCursorVisibility) IOC_ROW(LVideoOut_WaitForEvent)
    IOC_ROW(LVideoOut_EnablePassthrough) IOC_ROW(LVideoOut_DisablePassthrough)
    IOC_ROW(LVideoOut_GetBufferAttributes) IOC_ROW(LVideoOut_EnumPixelFormat)
};
// LVideoOut_SetBuffer is listed here although LVideoOut_SetOverlayBuffer, with the same items, is
// in the first table. Look up the command itself and do not infer its table from a similar one.
const SIocRegistration sc_asRegisterIocEx[] = {
    IOC_ROW(LVideoOut_GetHandle) IOC_ROW(LVideoOut_ReleaseHandle) IOC_ROW(LVideoOut_SetBuffer)
    IOC_ROW(LVideoOut_SetCursorShape) IOC_ROW(LVideoOut_GetDescription)
};
} // namespace LVideoOutHandlers

// Relies on the naming pattern of the other two families: the family name followed by Handlers for
// the namespace, with both tables inside it. LDebugRegisterIocEx shows such a registration written
// out for a single table.
IOC_FAMILY_REGISTRATION(LVideoOut)
