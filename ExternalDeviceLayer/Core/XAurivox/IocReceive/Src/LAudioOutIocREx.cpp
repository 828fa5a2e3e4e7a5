// Receive handlers of the audio-output family: outputs and their handles,
// signal types and formats, playback buffers and playback, buffer counters
// and events, and the unsupported controls.
#include "IocItems.h"

namespace LAudioOutHandlers
{
namespace
{
// Takes an output the host has already opened. LAudioOut_GetHandle uses IocNewHandle with the
// session kind eAudioOut instead, because there the handle is a result and not an argument.
typedef IocObject<LHandleAudioOut, sc_uiAudioOut> CHandle;
// The incoming type in LAudioOut_SetSignalType names the same sc_uiEnumInitial, so both directions
// of a signal type share one initial value.
typedef IocOut<LAudio_SignalType, sc_uiEnumInitial> CSignalTypeOut;
typedef IocOut<LAudioFormat, sc_uiEnumInitial> CFormatOut;
} // namespace

// Each line names a library function and then its items, in the order of the function's
// parameters. Moving an item changes both the call and the frame the host has to send.
IOC_ITEMS(LAudioOut_GetCount, IocDevice, IocU32Out)
IOC_ITEMS(LAudioOut_GetHandle, IocDevice, IocU32, IocIn<LAccessMode>,
          IocNewHandle<LHandleAudioOut, IocLSession::eAudioOut>)
IOC_ITEMS(LAudioOut_EnumSignalType, CHandle, IocU32, CSignalTypeOut)
IOC_ITEMS(LAudioOut_GetDefaultSignalType, CHandle, CSignalTypeOut)
IOC_ITEMS(LAudioOut_SetSignalType, CHandle, IocIn<LAudio_SignalType, sc_uiEnumInitial>)
IOC_ITEMS(LAudioOut_GetSignalType, CHandle, CSignalTypeOut)
IOC_ITEMS(LAudioOut_EnumSupportedAudioFormat, CHandle, IocU32, CFormatOut)
IOC_ITEMS(LAudioOut_SetBufferAttributes, CHandle, IocIn<LAudioFormat, sc_uiEnumInitial>, IocU32)
IOC_ITEMS(LAudioOut_GetBufferAttributes, CHandle, CFormatOut, IocU32Out)
IOC_ITEMS(LAudioOut_StartPlayback, CHandle)
// The second handle is passed through: the function answers -10 and reads nothing.
IOC_ITEMS(LAudioOut_StartPlaybackOnVideo, CHandle, IocIn<void*>)
IOC_ITEMS(LAudioOut_StopPlayback, CHandle)
IOC_ITEMS(LAudioOut_SetBuffer, CHandle, IocObject<LBUFFER_OBJECT, IocLiveObjects::sc_uiAnyBuffer>, IocU32,
          IocI32)
IOC_ITEMS(LAudioOut_GetPlaybackState, CHandle, IocOut<LAudio_State, sc_uiEnumInitial>)
IOC_ITEMS(LAudioOut_WaitForBufferChange, CHandle, IocU32, IocU64Out, IocU64Out)
IOC_ITEMS(LAudioOut_GetLastBufferCounter, CHandle, IocU64Out, IocU64Out)
IOC_ITEMS(LAudioOut_GetCounterLUID, CHandle, IocU64Out)
IOC_ITEMS(LAudioOut_WaitForEvent, CHandle, IocU32, IocOut<uint32_t, sc_uiEnumInitial>)
IOC_ITEMS(LAudioOut_GetControlInfo, CHandle, IocU32, IocOutBytes<16>)
IOC_ITEMS(LAudioOut_GetControlValues, CHandle, IocU32, IocByAddress<uint32_t>, IocU32Out)
IOC_ITEMS(LAudioOut_SetControlValues, CHandle, IocU32, IocByAddress<uint32_t>, IocU32Out)
IOC_ITEMS(LAudioOut_SetGainLevel, CHandle, IocU32, IocByAddress<uint32_t>)
IOC_ITEMS(LAudioOut_GetGainLevel, CHandle, IocU32, IocU32Out)

void LAudioOut_ReleaseHandle(IocInBuffer const& in, IocOutBuffer& out)
{
    // The leading :: is needed: inside this namespace the plain name finds this handler, not the
    // library function. Closing has its own helper because a freed session releases what it still
    // holds, so a handle released here must not stay recorded.
    IocClose<LHandleAudioOut, sc_uiAudioOut>(::LAudioOut_ReleaseHandle, in, out);
}

// A handler takes part only through its row; one that is left out still compiles but is not
// registered from here. Each command stands in one of the two tables, not in both.
const SIocRegistration sc_asRegisterIoc[] = {
    IOC_ROW(LAudioOut_GetCount) IOC_ROW(LAudioOut_EnumSignalType) IOC_ROW(LAudioOut_GetDefaultSignalType)
    IOC_ROW(LAudioOut_SetSignalType) IOC_ROW(LAudioOut_GetSignalType) IOC_ROW(LAudioOut_EnumSupportedAudioFormat)
    IOC_ROW(LAudioOut_SetBufferAttributes) IOC_ROW(LAudioOut_GetBufferAttributes) IOC_ROW(LAudioOut_StartPlayback)
    IOC_ROW(LAudioOut_StartPlaybackOnVideo) IOC_ROW(LAudioOut_StopPlayback) IOC_ROW(LAudioOut_SetBuffer)
    IOC_ROW(LAudioOut_GetPlaybackState) IOC_ROW(LAudioOut_WaitForBufferChange) IOC_ROW(LAudioOut_GetLastBufferCounter)
    IOC_ROW(LAudioOut_GetCounterLUID) IOC_ROW(LAudioOut_WaitForEvent) IOC_ROW(LAudioOut_GetControlInfo)
    IOC_ROW(LAudioOut_GetControlValues) IOC_ROW(LAudioOut_SetControlValues) IOC_ROW(LAudioOut_SetGainLevel)
    IOC_ROW(LAudioOut_GetGainLevel)
};
// These two commands make and drop the handles that the commands in the first table work on.
const SIocRegistration sc_asRegisterIocEx[] = {
    IOC_ROW(LAudioOut_GetHandle) IOC_ROW(LAudioOut_ReleaseHandle)
};
} // namespace LAudioOutHandlers

// Only the family name is passed, so the namespace LAudioOutHandlers and the two table names have
// to keep the pattern that the video families share.
IOC_FAMILY_REGISTRATION(LAudioOut)
