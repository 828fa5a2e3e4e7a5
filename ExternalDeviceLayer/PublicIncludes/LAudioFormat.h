// Exported helpers over the audio format code (the code and its descriptor
// are records of the function interface).
#pragma once

#include "LApiTypes.h"
#include "LStatus.h"

#ifdef __cplusplus
extern "C"
{
#endif
    // Sample rate in Hz, 0 for an invalid, non-PCM or unknown rate.
    uint32_t LAudioFormat_GetSampleRate(LAudioFormat eAudioFormat);
    // Bits per sample, 0 for an invalid, non-PCM or unknown size.
    uint32_t LAudioFormat_GetSampleSize(LAudioFormat eAudioFormat);
    // Channel count, 0 for an invalid, non-PCM or unused channel index.
    uint32_t LAudioFormat_GetNumberOfChannel(LAudioFormat eAudioFormat);
    // Plane count of the code's kind.
    uint32_t LAudioFormat_GetNumberOfPlan(LAudioFormat eAudioFormat);
    LStatus LAudioFormat_GetDescriptor(LAudioFormat eAudioFormat, tagLAudioFormat_Descriptor* poDescriptor);
    LStatus LAudioFormat_GetAudioFormat(uint32_t uiSampleRate, uint32_t uiBitsPerSample, uint32_t uiNumberOfChannel,
                                        uint32_t uiNumberOfPlan, LAudioFormat* peAudioFormat);
    LStatus LAudioFormat_ComputeBufferSizeBasedOnFrame(LAudioFormat eAudioFormat, uint32_t uiFrameCount,
                                                       uint32_t* puiBufferSize);
    // Not available: always LStatus_UNSUPPORTED.
    LStatus LAudioFormat_GetChannelLayout(LAudioFormat eAudioFormat, uint32_t* pauiChannelLayout);
    LStatus LAudioFormat_GetBufferStrideSize(LAudioFormat eAudioFormat, uint32_t uiFrameCount, uint32_t* puiStrideSize);

#ifdef __cplusplus
}
#endif
