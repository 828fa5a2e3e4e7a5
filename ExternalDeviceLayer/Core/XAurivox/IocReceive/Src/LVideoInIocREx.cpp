// Receive handlers of the video-input family: inputs and their handles,
// signal types, source detection, capture buffers and capture, fields and
// events, InfoFrames, description and the timing override.
#include "IocItems.h"

namespace LVideoInHandlers
{
namespace
{
typedef IocObject<LHandleVideoIn, sc_uiVideoIn> CHandle;
typedef IocOut<LVideo_SignalType, sc_uiEnumInitial> CSignalTypeOut;
// Pixel formats have their own initial value, apart from the one for enums. LVideoIn_CreateBuffers
// uses the same constant for the format it takes in.
typedef IocOut<tagLPixelFormat, sc_uiPixelFormatInitial> CPixelFormatOut;
} // namespace

// Commands that describe an input before it is opened, such as its count and description, take the
// device. The rest take CHandle, which LVideoIn_GetHandle makes.
IOC_ITEMS(LVideoIn_GetCount, IocDevice, IocU32Out)
IOC_ITEMS(LVideoIn_GetHandle, IocDevice, IocU32, IocIn<LAccessMode>,
          IocNewHandle<LHandleVideoIn, IocLSession::eVideoIn>)
IOC_ITEMS(LVideoIn_EnumSignalType, CHandle, IocU32, CSignalTypeOut)
IOC_ITEMS(LVideoIn_GetDefaultSignalType, CHandle, CSignalTypeOut)
IOC_ITEMS(LVideoIn_SetSignalType, CHandle, IocIn<LVideo_SignalType, sc_uiEnumInitial>)
IOC_ITEMS(LVideoIn_GetSignalType, CHandle, CSignalTypeOut)
IOC_ITEMS(LVideoIn_DetectSource, CHandle, IocI32Out, IocI32Out, IocU32Out, IocU32Out)
IOC_ITEMS(LVideoIn_GetDetectedVideoParameters, CHandle, IocOut<tagLVideo_VidParam>)
IOC_ITEMS(LVideoIn_EnumSupportedPixelFormat, CHandle, IocU32, CPixelFormatOut)
IOC_ITEMS(LVideoIn_CreateBuffers, CHandle, IocU32, IocU32, IocIn<tagLPixelFormat, sc_uiPixelFormatInitial>, IocU32)
IOC_ITEMS(LVideoIn_DestroyBuffers, CHandle)
IOC_ITEMS(LVideoIn_GetBufferAttributes, CHandle, IocU32Out, IocU32Out, CPixelFormatOut, IocU32Out)
IOC_ITEMS(LVideoIn_StartCapture, CHandle)
IOC_ITEMS(LVideoIn_StopCapture, CHandle)
// No reference added: the buffer stays on loan until 1040 returns it.
typedef IocCaptureBuffer<IocLSession::eVideoCaptureBuffer, LHandleVideoIn, ::LVideoIn_ReleaseBuffer> CCaptureBuffer;
// The buffer item names its session kind, the type of the owning handle and the library function
// that takes the buffer back, which is all that is needed to return a loan. LBuffer_UnRef accepts
// owned buffers only, so it is no way to end one.
IOC_ITEMS(LVideoIn_GetNextBuffer, CHandle, IocI32, IocU32, CCaptureBuffer, IocU64Out, IocU64Out, IocI32Out)
void LVideoIn_ReleaseBuffer(IocInBuffer const& in, IocOutBuffer& out)
{
    // Two masks are given because two objects are involved: the input handle and the captured
    // buffer lent through it. This ends the loan, whereas LVideoIn_ReleaseHandle closes the input
    // itself.
    IocGiveBack<LHandleVideoIn, sc_uiVideoIn, sc_uiVideoCapture>(::LVideoIn_ReleaseBuffer, in, out);
}
// Among these, the InfoFrame header is an in-out record, so what the host puts in it reaches the
// library. The two timing override commands use the same record type in opposite directions, which
// lets a host send back what it has read.
IOC_ITEMS(LVideoIn_DiscardReadyBuffers, CHandle)
IOC_ITEMS(LVideoIn_GetCaptureState, CHandle, IocOut<LVideoIn_State, sc_uiEnumInitial>, IocU32Out, IocU32Out, IocU32Out,
          IocU32Out)
IOC_ITEMS(LVideoIn_WaitForFieldStart, CHandle, IocU32, IocU64Out, IocU64Out, IocI32Out)
IOC_ITEMS(LVideoIn_GetLastFieldCounter, CHandle, IocU64Out, IocU64Out, IocI32Out)
IOC_ITEMS(LVideoIn_GetFieldCounterLUID, CHandle, IocU64Out)
IOC_ITEMS(LVideoIn_WaitForEvent, CHandle, IocU32, IocOut<uint32_t, sc_uiEnumInitial>)
IOC_ITEMS(LVideoIn_GetControlInfo, CHandle, IocU32, IocOutBytes<16>)
IOC_ITEMS(LVideoIn_GetControlValues, CHandle, IocU32, IocByAddress<uint32_t>, IocU32Out)
IOC_ITEMS(LVideoIn_SetControlValues, CHandle, IocU32, IocByAddress<uint32_t>, IocU32Out)
IOC_ITEMS(LVideoIn_GetAviInfoFrameHeader, CHandle, IocInOut<tagLVideoIn_InfoFrameHeader>)
IOC_ITEMS(LVideoIn_GetDescription, IocDevice, IocU32, IocOutName)
IOC_ITEMS(LVideoIn_SetVideoParametersOverride, CHandle, IocRef<tagLVideo_VidParam>)
IOC_ITEMS(LVideoIn_GetVideoParametersOverride, CHandle, IocOut<tagLVideo_VidParam>)

void LVideoIn_ReleaseHandle(IocInBuffer const& in, IocOutBuffer& out)
{
    // Only the handle is named here; captured buffers have their own way back through
    // LVideoIn_ReleaseBuffer. The :: keeps the name from meaning this handler.
    IocClose<LHandleVideoIn, sc_uiVideoIn>(::LVideoIn_ReleaseHandle, in, out);
}

// The U32 is the size of the area after it, so the two items must stay together and in this order.
IOC_ITEMS(LVideoIn_GetAviInfoFrameRawData, CHandle, IocU32, IocArea)

const SIocRegistration sc_asRegisterIoc[] = {
    IOC_ROW(LVideoIn_GetCount) IOC_ROW(LVideoIn_EnumSignalType) IOC_ROW(LVideoIn_GetDefaultSignalType)
    IOC_ROW(LVideoIn_SetSignalType) IOC_ROW(LVideoIn_GetSignalType) IOC_ROW(LVideoIn_DetectSource)
    IOC_ROW(LVideoIn_GetDetectedVideoParameters) IOC_ROW(LVideoIn_EnumSupportedPixelFormat)
    IOC_ROW(LVideoIn_GetBufferAttributes) IOC_ROW(LVideoIn_StartCapture) IOC_ROW(LVideoIn_StopCapture)
    IOC_ROW(LVideoIn_DiscardReadyBuffers) IOC_ROW(LVideoIn_WaitForFieldStart) IOC_ROW(LVideoIn_GetLastFieldCounter)
    IOC_ROW(LVideoIn_GetFieldCounterLUID) IOC_ROW(LVideoIn_WaitForEvent) IOC_ROW(LVideoIn_GetControlInfo)
    IOC_ROW(LVideoIn_GetControlValues) IOC_ROW(LVideoIn_SetControlValues) IOC_ROW(LVideoIn_GetAviInfoFrameHeader)
    IOC_ROW(LVideoIn_SetVideoParametersOverride) IOC_ROW(LVideoIn_GetVideoParametersOverride)
};
// Holds the commands that make, lend or drop handles and buffers, along with the capture state,
// the raw InfoFrame data and the description. Those that belong together, such as
// LVideoIn_GetNextBuffer and LVideoIn_ReleaseBuffer, should stay in one table.
const SIocRegistration sc_asRegisterIocEx[] = {
    IOC_ROW(LVideoIn_GetHandle) IOC_ROW(LVideoIn_ReleaseHandle) IOC_ROW(LVideoIn_CreateBuffers)
    IOC_ROW(LVideoIn_ReleaseBuffer) IOC_ROW(LVideoIn_DestroyBuffers) IOC_ROW(LVideoIn_GetNextBuffer)
    IOC_ROW(LVideoIn_GetCaptureState) IOC_ROW(LVideoIn_GetAviInfoFrameRawData) IOC_ROW(LVideoIn_GetDescription)
};
} // namespace LVideoInHandlers

// Stands outside the namespace and gets only the family name, so LVideoInHandlers and both table
// names must not be renamed on their own.
IOC_FAMILY_REGISTRATION(LVideoIn)
