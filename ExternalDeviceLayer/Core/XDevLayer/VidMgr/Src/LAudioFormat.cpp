// Building, taking apart and sizing audio format codes.
#include "LAudioFormat.h"

#include <cstddef>

namespace
{
// A code packs four indexes: rate in bits 0-7, size in bits 8-11, channels in bits 12-15 and kind
// in bits 16-19. For 48000 Hz, 16 bits and 2 channels the rate index is 10, the size index 1 and
// the channel index 1, so the low 16 bits are 0x110A.
const uint32_t sc_uiRateShift = 0;
const uint32_t sc_uiRateMask = 0xFF;
const uint32_t sc_uiSizeShift = 8;
const uint32_t sc_uiSizeMask = 0xF;
const uint32_t sc_uiChannelShift = 12;
const uint32_t sc_uiChannelMask = 0xF;
const uint32_t sc_uiKindShift = 16;
const uint32_t sc_uiKindMask = 0xF;

// Indexed by the sample-rate index minus 1.
const uint32_t sc_auiSampleRates[] = {5512,  8000,  11025, 12000, 16000,  22050,  24000,  32000, 44100,
                                      48000, 64000, 88200, 96000, 176400, 192000, 384000, 768000};
// The counts follow the tables, but the order of the entries is part of the code format: inserting
// or moving one changes the meaning of existing codes.
const uint32_t sc_uiSampleRateCount = sizeof(sc_auiSampleRates) / sizeof(sc_auiSampleRates[0]);

// Indexed by the sample-size index.
const uint32_t sc_auiSampleSizes[] = {8, 16, 20, 24, 32};
const uint32_t sc_uiSampleSizeCount = sizeof(sc_auiSampleSizes) / sizeof(sc_auiSampleSizes[0]);

// Indexed by the channel index; indexes 3 and 4 are unused.
const uint32_t sc_auiChannelCounts[] = {1, 2, 3, 0, 0, 4, 5, 6, 7, 8};
const uint32_t sc_uiChannelIdxCount = sizeof(sc_auiChannelCounts) / sizeof(sc_auiChannelCounts[0]);

uint32_t GetKind(uint32_t uiCode)
{
    return (uiCode >> sc_uiKindShift) & sc_uiKindMask;
}

// Codes whose rate, size and channel fields mean nothing.
bool HasNoPcmFields(uint32_t uiCode)
{
    const uint32_t uiKind = GetKind(uiCode);
    return uiCode == LAudioFormat_Invalid || uiCode == LAudioFormat_Force32 || uiKind == LAudioFormat_Kind_NotPcm ||
           uiKind == LAudioFormat_Kind_Invalid;
}

// Returns the first match and leaves *puiIndex untouched when there is none. In the channel table
// a search for 0 would succeed on the unused entry at index 3, so callers must rule out 0
// beforehand.
bool FindIndex(const uint32_t* pauiTable, uint32_t uiCount, uint32_t uiValue, uint32_t* puiIndex)
{
    for (uint32_t uiIdx = 0; uiIdx < uiCount; uiIdx++)
    {
        if (pauiTable[uiIdx] == uiValue)
        {
            *puiIndex = uiIdx;
            return true;
        }
    }
    return false;
}
} // namespace

extern "C"
{
    uint32_t LAudioFormat_GetSampleRate(LAudioFormat eAudioFormat)
    {
        if (HasNoPcmFields(eAudioFormat))
        {
            return 0;
        }
        const uint32_t uiIdx = (eAudioFormat >> sc_uiRateShift) & sc_uiRateMask;
        // Rate index 0 means no rate, which is why the table is read one lower: index 1 is 5512 Hz
        // and index 17 is 768000 Hz. Without the test for 0 the subtraction would wrap around.
        if (uiIdx == 0 || uiIdx > sc_uiSampleRateCount)
        {
            return 0;
        }
        return sc_auiSampleRates[uiIdx - 1];
    }

    uint32_t LAudioFormat_GetSampleSize(LAudioFormat eAudioFormat)
    {
        if (HasNoPcmFields(eAudioFormat))
        {
            return 0;
        }
        const uint32_t uiIdx = (eAudioFormat >> sc_uiSizeShift) & sc_uiSizeMask;
        // Unlike the rate, size index 0 is a real value, 8 bits. Indexes 5 to 15 fit the field but
        // have no entry and give 0.
        return uiIdx < sc_uiSampleSizeCount ? sc_auiSampleSizes[uiIdx] : 0;
    }

    uint32_t LAudioFormat_GetNumberOfChannel(LAudioFormat eAudioFormat)
    {
        if (HasNoPcmFields(eAudioFormat))
        {
            return 0;
        }
        const uint32_t uiIdx = (eAudioFormat >> sc_uiChannelShift) & sc_uiChannelMask;
        // A result of 0 means no channel count, either from the unused entries 3 and 4 or from
        // indexes 10 to 15 beyond the table.
        return uiIdx < sc_uiChannelIdxCount ? sc_auiChannelCounts[uiIdx] : 0;
    }

    uint32_t LAudioFormat_GetNumberOfPlan(LAudioFormat eAudioFormat)
    {
        if (eAudioFormat == LAudioFormat_Invalid)
        {
            return 0;
        }
        const uint32_t uiKind = GetKind(eAudioFormat);
        // The PCM kinds are numbered in order of plane count starting at one plane, so the count
        // is the kind plus 1. The kind is tested here without HasNoPcmFields because a non-PCM
        // code must still report one plane.
        if (uiKind <= LAudioFormat_Kind_Pcm4Planes)
        {
            return uiKind + 1;
        }
        if (uiKind == LAudioFormat_Kind_NotPcm)
        {
            return 1;
        }
        return 0;
    }

    LStatus LAudioFormat_GetDescriptor(LAudioFormat eAudioFormat, tagLAudioFormat_Descriptor* poDescriptor)
    {
        if (eAudioFormat == LAudioFormat_Invalid || eAudioFormat == LAudioFormat_Force32 ||
            GetKind(eAudioFormat) == LAudioFormat_Kind_Invalid || poDescriptor == NULL)
        {
            return LStatus_INVALID_PARAM;
        }
        poDescriptor->eAudioFormat = eAudioFormat;
        if (GetKind(eAudioFormat) == LAudioFormat_Kind_NotPcm)
        {
            // A non-PCM code is reported as a failure, yet the descriptor already holds the code
            // and uiIsPcm = 0. The other fields keep whatever the caller had in them.
            poDescriptor->uiIsPcm = 0;
            return LStatus_INVALID_PARAM;
        }
        poDescriptor->uiIsPcm = 1;
        // Indexes without a table entry don't fail the call: the matching descriptor field becomes
        // 0 and the status is still OK.
        poDescriptor->uiNumberOfChannel = LAudioFormat_GetNumberOfChannel(eAudioFormat);
        poDescriptor->uiSampleRate = LAudioFormat_GetSampleRate(eAudioFormat);
        poDescriptor->uiSampleSize = LAudioFormat_GetSampleSize(eAudioFormat);
        poDescriptor->uiNumberOfPlan = LAudioFormat_GetNumberOfPlan(eAudioFormat);
        return LStatus_OK;
    }

    LStatus LAudioFormat_GetAudioFormat(uint32_t uiSampleRate, uint32_t uiBitsPerSample, uint32_t uiNumberOfChannel,
                                        uint32_t uiNumberOfPlan, LAudioFormat* peAudioFormat)
    {
        // Refusing 0 also protects the channel lookup below, where 0 would match an unused table
        // entry. This refusal and the next two leave *peAudioFormat unwritten.
        if (uiSampleRate == 0 || uiBitsPerSample == 0 || uiNumberOfChannel == 0 || uiNumberOfPlan == 0 ||
            peAudioFormat == NULL)
        {
            return LStatus_INVALID_PARAM;
        }
        if (uiNumberOfPlan > 4)
        {
            return LStatus_INVALID_PARAM;
        }

        uint32_t uiRateIdx = 0;
        uint32_t uiSizeIdx = 0;
        uint32_t uiChannelIdx = 0;
        // The values must match a table entry exactly; nothing is rounded to the nearest format.
        // This runs before the plane check, so an unknown rate with two planes gives
        // INVALID_PARAM, not UNSUPPORTED.
        if (!FindIndex(sc_auiSampleRates, sc_uiSampleRateCount, uiSampleRate, &uiRateIdx) ||
            !FindIndex(sc_auiSampleSizes, sc_uiSampleSizeCount, uiBitsPerSample, &uiSizeIdx) ||
            !FindIndex(sc_auiChannelCounts, sc_uiChannelIdxCount, uiNumberOfChannel, &uiChannelIdx))
        {
            return LStatus_INVALID_PARAM;
        }

        // Only the one-plane PCM formats are named codes; a multi-plane request
        // has no code and is refused rather than reported as a success.
        if (uiNumberOfPlan != 1)
        {
            *peAudioFormat = LAudioFormat_Invalid;
            return LStatus_UNSUPPORTED;
        }
        *peAudioFormat = static_cast<LAudioFormat>(((uiRateIdx + 1) << sc_uiRateShift) | (uiSizeIdx << sc_uiSizeShift) |
                                                   (uiChannelIdx << sc_uiChannelShift) |
                                                   (LAudioFormat_Kind_Pcm1Plane << sc_uiKindShift));
        return LStatus_OK;
    }

    // Computes the bytes for uiFrameCount frames over all channels. The rate takes no part, so a
    // code without a valid rate can still be sized. *puiBufferSize is written only on success.
    LStatus LAudioFormat_ComputeBufferSizeBasedOnFrame(LAudioFormat eAudioFormat, uint32_t uiFrameCount,
                                                       uint32_t* puiBufferSize)
    {
        if (eAudioFormat == LAudioFormat_Invalid || eAudioFormat == LAudioFormat_Force32 || puiBufferSize == NULL)
        {
            return LStatus_INVALID_PARAM;
        }
        const uint32_t uiKind = GetKind(eAudioFormat);
        if (uiKind == LAudioFormat_Kind_NotPcm || uiKind == LAudioFormat_Kind_Invalid)
        {
            return LStatus_UNSUPPORTED;
        }
        const uint32_t uiSampleSize = LAudioFormat_GetSampleSize(eAudioFormat);
        const uint32_t uiChannels = LAudioFormat_GetNumberOfChannel(eAudioFormat);
        // A code without a sample size or a channel count has no buffer size:
        // refused rather than reported as 0 bytes.
        if (uiSampleSize == 0 || uiChannels == 0)
        {
            return LStatus_INVALID_PARAM;
        }
        // Samples are rounded up to whole bytes, so 20 bits take 3. With 2 channels and 1024
        // frames that makes 6144 bytes.
        const uint64_t uiBytesPerSample = (uiSampleSize + 7) / 8;
        // The frame count is widened before multiplying so that the limit test sees the true
        // product. At 8 channels of 32 bits a frame is 32 bytes, and 134217728 frames reach
        // 4294967296, one more than the limit, and are refused.
        const uint64_t uiSize = static_cast<uint64_t>(uiFrameCount) * uiChannels * uiBytesPerSample;
        // A size that a 32-bit count cannot hold is refused instead of wrapping.
        if (uiSize > UINT32_MAX)
        {
            return LStatus_INVALID_PARAM;
        }
        *puiBufferSize = static_cast<uint32_t>(uiSize);
        return LStatus_OK;
    }

    // Refuses every request without touching the output pointer, so callers must not read a layout
    // from it.
    LStatus LAudioFormat_GetChannelLayout(LAudioFormat, uint32_t*)
    {
        return LStatus_UNSUPPORTED;
    }

    // Also refuses every request and leaves the output unwritten; a caller must check the status
    // before using a stride.
    LStatus LAudioFormat_GetBufferStrideSize(LAudioFormat, uint32_t, uint32_t*)
    {
        return LStatus_UNSUPPORTED;
    }
}
