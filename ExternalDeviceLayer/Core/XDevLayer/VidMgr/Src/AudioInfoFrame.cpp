// CEA-861 audio InfoFrame codec.
#include "AudioInfoFrame.h"

#include "VlnTools.h"

namespace
{
// Written by EncodeHeader and demanded by DecodeHeader. The type has bit 7 clear, so a header
// whose first byte is 0x84 does not match.
const uint8_t sc_ucType = 0x04;
const uint8_t sc_ucVersion = 0x01;
const uint8_t sc_ucLength = 0x0A;

// Positions in aucData, not payload byte numbers: the three header bytes and one further byte come
// first, so payload byte n is at index 3 + n.
const uint32_t sc_uiAudioPb1 = 4;
const uint32_t sc_uiAudioPb2 = 5;
const uint32_t sc_uiAudioPb4 = 7;
const uint32_t sc_uiAudioPb5 = 8;

// Sample rate in Hz by SF code (0: from the stream).
const uint32_t sc_auiInfoFrameSampleRates[8] = {0, 32000, 44100, 48000, 88200, 96000, 176400, 192000};
// Bits per sample by SS code (0: from the stream).
const uint32_t sc_auiInfoFrameSampleSizes[4] = {0, 16, 20, 24};

const uint32_t sc_uiCodingTypeCount = 15;
const uint32_t sc_uiChannelMapCount = 32;
const uint32_t sc_uiShiftLevelCount = 16;
const uint32_t sc_uiMaxChannelCount = 8;

uint32_t GetBits(const AudioInfoFrame& oFrame, uint32_t uiByte, uint32_t uiShift, uint32_t uiMask)
{
    return (static_cast<uint32_t>(oFrame.aucData[uiByte]) >> uiShift) & uiMask;
}

// uiMask is given unshifted and also trims uiValue, so a value that is too large cannot spill into
// neighbouring fields. With 0x80 in the byte, shift 3, mask 0xF and value 5, the clearing keeps
// 0x80 and the result is 0x80 | 0x28 = 0xA8.
void SetBits(AudioInfoFrame& oFrame, uint32_t uiByte, uint32_t uiShift, uint32_t uiMask, uint32_t uiValue)
{
    const uint32_t uiCleared = oFrame.aucData[uiByte] & ~(uiMask << uiShift);
    oFrame.aucData[uiByte] = static_cast<uint8_t>(uiCleared | ((uiValue & uiMask) << uiShift));
}

// The code is the index of the first equal entry. uiCode is left as it was when nothing matches.
bool FindCode(const uint32_t* pauiTable, uint32_t uiCount, uint32_t uiValue, uint32_t& uiCode)
{
    for (uint32_t uiIdx = 0; uiIdx < uiCount; uiIdx++)
    {
        if (pauiTable[uiIdx] == uiValue)
        {
            uiCode = uiIdx;
            return true;
        }
    }
    return false;
}
} // namespace

int DecodeHeader(const AudioInfoFrame& oFrame)
{
    return (oFrame.aucData[0] == sc_ucType && oFrame.aucData[1] == sc_ucVersion && oFrame.aucData[2] == sc_ucLength)
               ? 1
               : 0;
}

int DecodeSampleRate(const AudioInfoFrame& oFrame, uint32_t& uiSampleRate)
{
    // The 3-bit mask limits the index to 0-7, the exact size of the table, so no range check is
    // needed. A byte of 0x0C gives code 3, which is 48000 Hz.
    uiSampleRate = sc_auiInfoFrameSampleRates[GetBits(oFrame, sc_uiAudioPb2, 2, 0x7)];
    return 1;
}

int DecodeSampleSize(const AudioInfoFrame& oFrame, uint32_t& uiSampleSize)
{
    uiSampleSize = sc_auiInfoFrameSampleSizes[GetBits(oFrame, sc_uiAudioPb2, 0, 0x3)];
    return 1;
}

int DecodeChannelCount(const AudioInfoFrame& oFrame, uint32_t& uiChannelCount)
{
    const uint32_t uiCc = GetBits(oFrame, sc_uiAudioPb1, 0, 0x7);
    // The field holds the count minus one, and 0 means that the count comes from the stream. Code
    // 1 gives 2 channels and code 7 gives 8; a result of 1 is not possible.
    uiChannelCount = uiCc == 0 ? 0 : uiCc + 1;
    return 1;
}

int DecodeCodingType(const AudioInfoFrame& oFrame, AudioInfoFrameCodingType& eCodingType)
{
    const uint32_t uiCt = GetBits(oFrame, sc_uiAudioPb1, 4, 0xF);
    // Four bits can hold 15, one more than the accepted codes 0-14. The output is left untouched
    // on failure.
    if (uiCt >= sc_uiCodingTypeCount)
    {
        return 0;
    }
    eCodingType = static_cast<AudioInfoFrameCodingType>(uiCt);
    return 1;
}

int DecodeChannelMap(const AudioInfoFrame& oFrame, AudioInfoFrameChannelMap& eChannelMap)
{
    // The whole byte is compared, so a value with one of bits 5-7 set fails instead of being cut
    // down to a valid code.
    const uint32_t uiCa = oFrame.aucData[sc_uiAudioPb4];
    if (uiCa >= sc_uiChannelMapCount)
    {
        return 0;
    }
    eChannelMap = static_cast<AudioInfoFrameChannelMap>(uiCa);
    return 1;
}

int DecodeShiftLevel(const AudioInfoFrame& oFrame, uint32_t& uiShiftLevel)
{
    uiShiftLevel = GetBits(oFrame, sc_uiAudioPb5, 3, 0xF);
    return 1;
}

int DecodeDownMixProhibitedFlag(const AudioInfoFrame& oFrame, int& iDownMixInhibit)
{
    iDownMixInhibit = static_cast<int>(GetBits(oFrame, sc_uiAudioPb5, 7, 0x1));
    return 1;
}

int EncodeHeader(AudioInfoFrame& oFrame)
{
    oFrame.aucData[0] = sc_ucType;
    oFrame.aucData[1] = sc_ucVersion;
    oFrame.aucData[2] = sc_ucLength;
    return 1;
}

int EncodeSampleRate(uint32_t uiSampleRate, AudioInfoFrame& oFrame)
{
    // 0 Hz is found at index 0 and so encodes as "from the stream". A rate outside the table, such
    // as 64000, fails before the frame is changed.
    uint32_t uiSf = 0;
    if (!FindCode(sc_auiInfoFrameSampleRates, 8, uiSampleRate, uiSf))
    {
        return 0;
    }
    SetBits(oFrame, sc_uiAudioPb2, 2, 0x7, uiSf);
    return 1;
}

int EncodeSampleSize(uint32_t uiSampleSize, AudioInfoFrame& oFrame)
{
    uint32_t uiSs = 0;
    if (!FindCode(sc_auiInfoFrameSampleSizes, 4, uiSampleSize, uiSs))
    {
        return 0;
    }
    SetBits(oFrame, sc_uiAudioPb2, 0, 0x3, uiSs);
    return 1;
}

int EncodeChannelCount(uint32_t uiChannelCount, AudioInfoFrame& oFrame)
{
    // One channel is refused because its code would be 0, which already means "from the stream".
    if (uiChannelCount == 1 || uiChannelCount > sc_uiMaxChannelCount)
    {
        return 0;
    }
    SetBits(oFrame, sc_uiAudioPb1, 0, 0x7, uiChannelCount == 0 ? 0 : uiChannelCount - 1);
    return 1;
}

int EncodeCodingType(AudioInfoFrameCodingType eCodingType, AudioInfoFrame& oFrame)
{
    if (eCodingType >= sc_uiCodingTypeCount)
    {
        return 0;
    }
    SetBits(oFrame, sc_uiAudioPb1, 4, 0xF, eCodingType);
    return 1;
}

int EncodeChannelMap(AudioInfoFrameChannelMap eChannelMap, AudioInfoFrame& oFrame)
{
    if (eChannelMap >= sc_uiChannelMapCount)
    {
        return 0;
    }
    oFrame.aucData[sc_uiAudioPb4] = static_cast<uint8_t>(eChannelMap);
    return 1;
}

int EncodeShiftLevel(uint32_t uiShiftLevel, AudioInfoFrame& oFrame)
{
    if (uiShiftLevel >= sc_uiShiftLevelCount)
    {
        return 0;
    }
    SetBits(oFrame, sc_uiAudioPb5, 3, 0xF, uiShiftLevel);
    return 1;
}

int EncodeDownMixProhibitedFlag(int iDownMixInhibit, AudioInfoFrame& oFrame)
{
    SetBits(oFrame, sc_uiAudioPb5, 7, 0x1, iDownMixInhibit != 0 ? 1 : 0);
    return 1;
}

int DecodeAudioInfoFrame(const AudioInfoFrame& oFrame, AudioInfoFrameData& oData)
{
    if (!DecodeHeader(oFrame))
    {
        return 0;
    }
    DecodeSampleRate(oFrame, oData.uiSampleRate);
    DecodeSampleSize(oFrame, oData.uiSampleSize);
    DecodeChannelCount(oFrame, oData.uiChannelCount);
    // These two can fail after rate, size and channel count have been stored, so oData is partly
    // updated when 0 is returned. A bad coding type also skips the channel map.
    if (!DecodeCodingType(oFrame, oData.eCodingType) || !DecodeChannelMap(oFrame, oData.eChannelMap))
    {
        return 0;
    }
    DecodeShiftLevel(oFrame, oData.uiShiftLevel);
    DecodeDownMixProhibitedFlag(oFrame, oData.iDownMixInhibit);
    return 1;
}

int EncodeAudioInfoFrame(const AudioInfoFrameData& oData, AudioInfoFrame& oFrame)
{
    // The field encoders change only their own bits, so the frame must start from zero for the
    // remaining bits and bytes to be defined.
    VlnTools_memset(&oFrame, 0, sizeof(oFrame));
    EncodeHeader(oFrame);
    // The chain stops at the first value that cannot be encoded. The frame then keeps the header
    // and the fields set before it, so only the return value tells a complete frame from a partial
    // one.
    if (!EncodeSampleRate(oData.uiSampleRate, oFrame) || !EncodeSampleSize(oData.uiSampleSize, oFrame) ||
        !EncodeChannelCount(oData.uiChannelCount, oFrame) || !EncodeCodingType(oData.eCodingType, oFrame) ||
        !EncodeChannelMap(oData.eChannelMap, oFrame) || !EncodeShiftLevel(oData.uiShiftLevel, oFrame) ||
        !EncodeDownMixProhibitedFlag(oData.iDownMixInhibit, oFrame))
    {
        return 0;
    }
    return 1;
}
