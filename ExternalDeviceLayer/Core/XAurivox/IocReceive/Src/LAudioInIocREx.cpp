// Receive handlers of the audio-input family: inputs and their handles,
// signal types, source detection and formats, capture buffers and capture,
// buffer counters and events, the unsupported controls and the audio
// InfoFrame.
#include "IocItems.h"

namespace LAudioInHandlers
{
namespace
{
// The mask states which kinds of live object are accepted: IocLiveObjects::Enter answers 0 when
// the value's kinds share no bit with it, so a live handle of another family does not pass as an
// audio input.
typedef IocObject<LHandleAudioIn, sc_uiAudioIn> CHandle;
typedef IocOut<LAudio_SignalType, sc_uiEnumInitial> CSignalTypeOut;
typedef IocOut<LAudioFormat, sc_uiEnumInitial> CFormatOut;
} // namespace

// The item types follow the order of the device function's parameters, so a changed signature
// needs its line changed too. LAudioIn_CreateBuffers, for instance, reads a handle, a format and
// two 32-bit numbers, in that order.
IOC_ITEMS(LAudioIn_GetCount, IocDevice, IocU32Out)
IOC_ITEMS(LAudioIn_GetHandle, IocDevice, IocU32, IocIn<LAccessMode>,
          IocNewHandle<LHandleAudioIn, IocLSession::eAudioIn>)
IOC_ITEMS(LAudioIn_EnumSignalType, CHandle, IocU32, CSignalTypeOut)
IOC_ITEMS(LAudioIn_GetDefaultSignalType, CHandle, CSignalTypeOut)
IOC_ITEMS(LAudioIn_SetSignalType, CHandle, IocIn<LAudio_SignalType, sc_uiEnumInitial>)
IOC_ITEMS(LAudioIn_GetSignalType, CHandle, CSignalTypeOut)
IOC_ITEMS(LAudioIn_DetectSource, CHandle, IocI32Out, IocI32Out)
IOC_ITEMS(LAudioIn_GetDetectedAudioParameters, CHandle, IocOut<tagLAudioFormat_Descriptor>)
IOC_ITEMS(LAudioIn_EnumSupportedAudioFormat, CHandle, IocU32, CFormatOut)
IOC_ITEMS(LAudioIn_CreateBuffers, CHandle, IocIn<LAudioFormat, sc_uiEnumInitial>, IocU32, IocU32)
IOC_ITEMS(LAudioIn_DestroyBuffers, CHandle)
IOC_ITEMS(LAudioIn_GetBufferAttributes, CHandle, CFormatOut, IocU32Out, IocU32Out)
IOC_ITEMS(LAudioIn_StartCapture, CHandle)
// The second handle is passed through: the function answers -10 and reads nothing.
IOC_ITEMS(LAudioIn_StartCaptureOnVideo, CHandle, IocIn<void*>)
IOC_ITEMS(LAudioIn_StopCapture, CHandle)
// The function added one reference; 2065 drops it.
typedef IocCaptureBuffer<IocLSession::eAudioCaptureBuffer, LHandleAudioIn, ::LAudioIn_ReleaseBuffer> CCaptureBuffer;
// IocLSession::CallRelease has no case for eAudioCaptureBuffer and would answer
// LStatus_INVALID_PARAM, so the item type names the release function itself, along with the type
// of the handle it belongs to.
IOC_ITEMS(LAudioIn_GetNextBuffer, CHandle, IocI32, IocU32, CCaptureBuffer, IocU32Out, IocU64Out, IocU64Out)
void LAudioIn_ReleaseBuffer(IocInBuffer const& in, IocOutBuffer& out)
{
    // The leading :: is needed: inside this namespace the plain name means this handler, not the
    // device function. For a give-back, WithdrawPinned first makes the buffer not live,
    // AwaitOthers waits until the other requests have left it, and Settle then removes the entry
    // or makes it live again.
    IocGiveBack<LHandleAudioIn, sc_uiAudioIn, sc_uiAudioCapture>(::LAudioIn_ReleaseBuffer, in, out);
}
IOC_ITEMS(LAudioIn_DiscardReadyBuffers, CHandle)
IOC_ITEMS(LAudioIn_GetCaptureState, CHandle, IocOut<LAudio_State, sc_uiEnumInitial>, IocU32Out, IocU32Out, IocU32Out,
          IocU32Out)
IOC_ITEMS(LAudioIn_WaitForBufferChange, CHandle, IocU32, IocU64Out, IocU64Out)
IOC_ITEMS(LAudioIn_GetLastBufferCounter, CHandle, IocU64Out, IocU64Out)
IOC_ITEMS(LAudioIn_GetCounterLUID, CHandle, IocU64Out)
IOC_ITEMS(LAudioIn_WaitForEvent, CHandle, IocU32, IocOut<uint32_t, sc_uiEnumInitial>)
IOC_ITEMS(LAudioIn_GetControlInfo, CHandle, IocU32, IocOutBytes<16>)
IOC_ITEMS(LAudioIn_GetControlValues, CHandle, IocU32, IocByAddress<uint32_t>, IocU32Out)
IOC_ITEMS(LAudioIn_SetControlValues, CHandle, IocU32, IocByAddress<uint32_t>, IocU32Out)
IOC_ITEMS(LAudioIn_SetGainLevel, CHandle, IocU32, IocByAddress<uint32_t>)
IOC_ITEMS(LAudioIn_GetGainLevel, CHandle, IocU32, IocU32Out)
IOC_ITEMS(LAudioIn_GetAudioInfoFrameHeader, CHandle, IocOut<tagLAudio_InfoFrameHeader>)

void LAudioIn_ReleaseHandle(IocInBuffer const& in, IocOutBuffer& out)
{
    // A handle may be closed while another request still waits on it, say in
    // LAudioIn_WaitForEvent. TakePinned then answers eLeft after cancelling the handle's waits,
    // and the last user to leave makes the release.
    IocClose<LHandleAudioIn, sc_uiAudioIn>(::LAudioIn_ReleaseHandle, in, out);
}

IOC_ITEMS(LAudioIn_GetAudioInfoFrameRawData, CHandle, IocU32, IocArea)

const SIocRegistration sc_asRegisterIoc[] = {
    IOC_ROW(LAudioIn_GetCount) IOC_ROW(LAudioIn_EnumSignalType) IOC_ROW(LAudioIn_GetDefaultSignalType)
    IOC_ROW(LAudioIn_SetSignalType) IOC_ROW(LAudioIn_GetSignalType) IOC_ROW(LAudioIn_DetectSource)
    IOC_ROW(LAudioIn_EnumSupportedAudioFormat) IOC_ROW(LAudioIn_CreateBuffers) IOC_ROW(LAudioIn_GetBufferAttributes)
    IOC_ROW(LAudioIn_StartCapture) IOC_ROW(LAudioIn_StartCaptureOnVideo) IOC_ROW(LAudioIn_StopCapture)
    IOC_ROW(LAudioIn_ReleaseBuffer) IOC_ROW(LAudioIn_DiscardReadyBuffers) IOC_ROW(LAudioIn_GetCaptureState)
    IOC_ROW(LAudioIn_WaitForBufferChange) IOC_ROW(LAudioIn_GetLastBufferCounter) IOC_ROW(LAudioIn_GetCounterLUID)
    IOC_ROW(LAudioIn_WaitForEvent) IOC_ROW(LAudioIn_GetControlInfo) IOC_ROW(LAudioIn_GetControlValues)
    IOC_ROW(LAudioIn_SetControlValues) IOC_ROW(LAudioIn_SetGainLevel) IOC_ROW(LAudioIn_GetGainLevel)
    IOC_ROW(LAudioIn_GetAudioInfoFrameHeader)
};
// A handler can be reached only through a row here or in the table above, so a new command needs a
// row as well as its item line.
const SIocRegistration sc_asRegisterIocEx[] = {
    IOC_ROW(LAudioIn_GetHandle) IOC_ROW(LAudioIn_ReleaseHandle) IOC_ROW(LAudioIn_DestroyBuffers)
    IOC_ROW(LAudioIn_GetDetectedAudioParameters) IOC_ROW(LAudioIn_GetNextBuffer)
    IOC_ROW(LAudioIn_GetAudioInfoFrameRawData)
};
} // namespace LAudioInHandlers

// Stands outside the namespace because IocMgr's registration list names LAudioInRegisterIoc and
// LAudioInRegisterIocEx as global functions.
IOC_FAMILY_REGISTRATION(LAudioIn)
