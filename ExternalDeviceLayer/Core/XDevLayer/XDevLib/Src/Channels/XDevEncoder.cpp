/*
 * Builds the capability lists of the encoder's video and audio sides and answers questions about
 * the audio ones. The methods that add a capability go through one helper, which refuses a value
 * already listed and appends a new one at the end. The order of the calls matters: the first audio
 * signal type added becomes the default.
 */
#include "XDevEncoder.h"

#include "CMArrayTryAdd.h"
#include "VlnAssert.h"

namespace
{

template <class TYPE> int IsListed(const CMArray<TYPE, TYPE const&>& list, TYPE value)
{
    // Compares values as 32-bit unsigned integers, so one template serves the different enum
    // types.
    for (int i = 0; i < list.GetCount(); ++i)
        if (static_cast<uint32_t>(list[i]) == static_cast<uint32_t>(value))
            return 1;
    return 0;
}

// One rule for every capability list: append in call order, never twice.
template <class TYPE> LStatus AddOnce(CMArray<TYPE, TYPE const&>& list, TYPE value)
{
    // A duplicate leaves the list unchanged and gives LStatus_FAIL, so callers can tell it from a
    // list that could not grow.
    if (!VLN_ASSERT(!IsListed(list, value)))
        return LStatus_FAIL;
    return CMArray_TryAdd(list, value) ? LStatus_OK : LStatus_OUT_OF_MEMORY;
}

} // namespace

LStatus XIEncoderVideo::AddSupportedPixelFormat(tagLPixelFormat format)
{
    return AddOnce(m_aeSupportedPixelFormats, format);
}

LStatus XIEncoderVideo::AddSupportedSignalType(LVideo_SignalType type)
{
    return AddOnce(m_aeSupportedSignalTypes, type);
}

LStatus XIEncoderVideo::AddSupportedChromaSubSampling(LVideo_ChromaSubSampling chroma)
{
    return AddOnce(m_aeSupportedChromaSubSamplings, chroma);
}

LStatus XIEncoderVideo::AddSupportedColorDepth(LVideo_ColorDepth depth)
{
    return AddOnce(m_aeSupportedColorDepths, depth);
}

void XIEncoderVideo::SetDdcBus(XI2c* bus)
{
    // Meant to be set once: an earlier bus trips the assert.
    VLN_ASSERT(m_poDdcBus == nullptr);
    m_poDdcBus = bus;
}

void XIEncoderVideo::SetHotPlugPin(XIoPin* pin)
{
    VLN_ASSERT(m_poHotPlugPin == nullptr);
    m_poHotPlugPin = pin;
}

LAudio_SignalType XIEncoderAudio::GetDefaultAudioSignalType() const
{
    // An empty list yields enum value 0, not an error.
    if (m_aeSupportedAudioSignalTypes.GetCount() > 0)
        return m_aeSupportedAudioSignalTypes[0];
    return static_cast<LAudio_SignalType>(0);
}

int XIEncoderAudio::ValidateAudioSignalType(LAudio_SignalType type) const
{
    return IsListed(m_aeSupportedAudioSignalTypes, type);
}

int XIEncoderAudio::ValidateAudioFormat(LAudioFormat format) const
{
    return IsListed(m_aeSupportedAudioFormats, format);
}

LStatus XIEncoderAudio::AddSupportedAudioSignalType(LAudio_SignalType type)
{
    return AddOnce(m_aeSupportedAudioSignalTypes, type);
}

LStatus XIEncoderAudio::AddSupportedAudioFormat(LAudioFormat format)
{
    return AddOnce(m_aeSupportedAudioFormats, format);
}
