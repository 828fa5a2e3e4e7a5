// Received channel-status bytes and audio InfoFrames through their decoders;
// whatever decodes must encode again and decode to the same values.
#include "AudioInfoFrame.h"
#include "ChannelStatus.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

namespace
{
const size_t kChannelStatusSize = 5;

void Check(bool bCondition)
{
    if (!bCondition)
    {
        __builtin_trap();
    }
}

void FuzzChannelStatus(const uint8_t* pucData, int iReversed)
{
    // Exactly the bytes the decoder may read, so any read past them is caught.
    std::unique_ptr<uint8_t[]> pucBytes(new uint8_t[kChannelStatusSize]);
    memcpy(pucBytes.get(), pucData, kChannelStatusSize);

    tagChannelStatusData oData = {};
    if (!DecodeChannelStatus(oData, pucBytes.get(), iReversed))
    {
        Check(oData.uiValid == 0);
        return;
    }
    Check(oData.uiValid == 1);

    tagChannelStatusData oCoded = {};
    oCoded.uiSampleRate = oData.uiSampleRate;
    oCoded.uiOrigSampleRate = oData.uiOrigSampleRate;
    // A size of 0 (not indicated) has no code of its own to encode.
    oCoded.uiSampleSize = oData.uiSampleSize == 0 ? 16 : oData.uiSampleSize;
    Check(EncodeChannelStatus(oCoded, iReversed) == 1);
    Check(DecodeChannelStatus(oCoded, iReversed) == 1);
    Check(oCoded.uiSampleRate == oData.uiSampleRate);
    Check(oCoded.uiOrigSampleRate == oData.uiOrigSampleRate);
    Check(oCoded.uiSampleSize == (oData.uiSampleSize == 0 ? 16 : oData.uiSampleSize));
}

void FuzzAudioInfoFrame(const uint8_t* pucData)
{
    AudioInfoFrame oFrame;
    memcpy(oFrame.aucData, pucData, sizeof(oFrame.aucData));
    AudioInfoFrameData oData;
    memset(&oData, 0, sizeof(oData));
    if (!DecodeAudioInfoFrame(oFrame, oData))
    {
        return;
    }
    AudioInfoFrame oAgain;
    Check(EncodeAudioInfoFrame(oData, oAgain) == 1);
    AudioInfoFrameData oDecoded;
    memset(&oDecoded, 0, sizeof(oDecoded));
    Check(DecodeAudioInfoFrame(oAgain, oDecoded) == 1);
    Check(memcmp(&oData, &oDecoded, sizeof(oData)) == 0);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pucData, size_t uiSize)
{
    if (uiSize >= kChannelStatusSize)
    {
        FuzzChannelStatus(pucData, 0);
        FuzzChannelStatus(pucData, 1);
    }
    if (uiSize >= kChannelStatusSize + sizeof(AudioInfoFrame))
    {
        FuzzAudioInfoFrame(pucData + kChannelStatusSize);
    }
    return 0;
}
