/*
 * Checks the functions that pack audio settings into a 16-byte audio InfoFrame and read them back,
 * both field by field and as a whole frame. StereoPcm48k supplies a known set of settings and
 * Filled a frame of one repeated byte, so that a byte wrongly kept or wrongly changed shows up in
 * the comparison. The tests go from fixed expected bytes through a round trip to the single-field
 * functions, and end with decodes that fail part way. The functions answer 1 for success and 0 for
 * a refused value, and the tests share no state.
 */
#include "AudioInfoFrame.h"

#include <gtest/gtest.h>

#include <cstring>

namespace
{
AudioInfoFrameData StereoPcm48k()
{
    // The fields not set below stay zero, so level shift and down-mix inhibit encode as a zero
    // byte 8.
    AudioInfoFrameData oData = {};
    oData.uiSampleRate = 48000;
    oData.uiSampleSize = 16;
    oData.uiChannelCount = 2;
    oData.eCodingType = AudioInfoFrameCodingType_Pcm;
    oData.eChannelMap = AudioInfoFrameChannelMap_FR_FL;
    return oData;
}

AudioInfoFrame Filled(uint8_t ucValue)
{
    AudioInfoFrame oFrame;
    memset(&oFrame, ucValue, sizeof(oFrame));
    return oFrame;
}

TEST(AudioInfoFrameCodec, EncodesStereoPcm)
{
    // Starting from 0xEE shows that encoding clears the whole frame: the bytes that hold no
    // setting must come out as 0x00.
    AudioInfoFrame oFrame = Filled(0xEE);
    ASSERT_EQ(1, EncodeAudioInfoFrame(StereoPcm48k(), oFrame));
    // Byte 4 is 0x11: coding type 1 in the high four bits and count code 1 (two channels) in the
    // low three. Byte 5 is 0x0D: rate code 3 (48 kHz) shifted left by 2, plus size code 1 (16
    // bits).
    const uint8_t aucExpected[16] = {0x04, 0x01, 0x0A, 0x00, 0x11, 0x0D, 0x00, 0x00,
                                     0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
    EXPECT_EQ(0, memcmp(aucExpected, oFrame.aucData, 16));
}

TEST(AudioInfoFrameCodec, EncodeStopsAtFirstRefusedValue)
{
    AudioInfoFrameData oData = StereoPcm48k();
    // One channel has no code, because code 0 stands for a count of 0 and code 1 already means two
    // channels.
    oData.uiChannelCount = 1;
    // An encodable level shift, which would make byte 8 0x28 if encoding went on after the refused
    // count.
    oData.uiShiftLevel = 5;
    AudioInfoFrame oFrame = Filled(0xEE);
    EXPECT_EQ(0, EncodeAudioInfoFrame(oData, oFrame));
    // Header, rate and size written; nothing after the channel count.
    const uint8_t aucExpected[16] = {0x04, 0x01, 0x0A, 0x00, 0x00, 0x0D, 0x00, 0x00,
                                     0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
    EXPECT_EQ(0, memcmp(aucExpected, oFrame.aucData, 16));
}

TEST(AudioInfoFrameCodec, RoundTripsEveryEncodableValue)
{
    const uint32_t auiRates[] = {0, 32000, 44100, 48000, 88200, 96000, 176400, 192000};
    const uint32_t auiSizes[] = {0, 16, 20, 24};
    for (uint32_t uiRate : auiRates)
    {
        for (uint32_t uiSize : auiSizes)
        {
            // A count of 1 is left out because the encoder refuses it.
            for (uint32_t uiCount : {0u, 2u, 3u, 4u, 5u, 6u, 7u, 8u})
            {
                AudioInfoFrameData oIn = {};
                oIn.uiSampleRate = uiRate;
                oIn.uiSampleSize = uiSize;
                oIn.uiChannelCount = uiCount;
                // The values derived from the count stay encodable: the coding type runs from 6 to
                // 14, the highest accepted, the channel map from 7 to 31, also the highest, and
                // the level shift from 15 down to 7.
                oIn.eCodingType = static_cast<AudioInfoFrameCodingType>(uiCount + 6);
                oIn.eChannelMap = static_cast<AudioInfoFrameChannelMap>(uiCount * 3 + 7);
                oIn.uiShiftLevel = 15 - uiCount;
                oIn.iDownMixInhibit = uiCount & 1;
                AudioInfoFrame oFrame;
                ASSERT_EQ(1, EncodeAudioInfoFrame(oIn, oFrame));
                AudioInfoFrameData oOut;
                // The decoder has to write the whole structure. A field it skipped would keep 0xCD
                // and fail the memcmp below.
                memset(&oOut, 0xCD, sizeof(oOut));
                ASSERT_EQ(1, DecodeAudioInfoFrame(oFrame, oOut));
                EXPECT_EQ(0, memcmp(&oIn, &oOut, sizeof(oIn))) << uiRate << " " << uiSize << " " << uiCount;
            }
        }
    }
}

TEST(AudioInfoFrameCodec, FieldEncodersTouchOnlyTheirBits)
{
    // Each encoder writes its value into a frame of all ones and must change
    // only its own bits; a refused value leaves the frame as it was.
    struct
    {
        const char* pszName;
        // The encoders differ in parameter type, so captureless lambdas, which convert to plain
        // function pointers, give them one signature and cast the value where needed.
        int (*pfnEncode)(uint32_t, AudioInfoFrame&);
        uint32_t uiValue;
        int iResult;
        uint32_t uiByte;
        // Expected value of byte uiByte, starting from 0xFF. For 44.1 kHz, code 2 goes into bits 2
        // to 4: 0xFF with those bits cleared is 0xE3, and adding 0x08 gives 0xEB. For level shift
        // 10, bits 3 to 6 become 1010, which gives 0xD7.
        uint8_t ucExpected;
    } aCases[] = {
        {"rate 44.1k", [](uint32_t v, AudioInfoFrame& f) { return EncodeSampleRate(v, f); }, 44100, 1, 5, 0xEB},
        {"rate 192k", [](uint32_t v, AudioInfoFrame& f) { return EncodeSampleRate(v, f); }, 192000, 1, 5, 0xFF},
        {"rate 0", [](uint32_t v, AudioInfoFrame& f) { return EncodeSampleRate(v, f); }, 0, 1, 5, 0xE3},
        {"rate 22.05k", [](uint32_t v, AudioInfoFrame& f) { return EncodeSampleRate(v, f); }, 22050, 0, 5, 0xFF},
        {"size 20", [](uint32_t v, AudioInfoFrame& f) { return EncodeSampleSize(v, f); }, 20, 1, 5, 0xFE},
        {"size 0", [](uint32_t v, AudioInfoFrame& f) { return EncodeSampleSize(v, f); }, 0, 1, 5, 0xFC},
        {"size 32", [](uint32_t v, AudioInfoFrame& f) { return EncodeSampleSize(v, f); }, 32, 0, 5, 0xFF},
        {"count 0", [](uint32_t v, AudioInfoFrame& f) { return EncodeChannelCount(v, f); }, 0, 1, 4, 0xF8},
        {"count 6", [](uint32_t v, AudioInfoFrame& f) { return EncodeChannelCount(v, f); }, 6, 1, 4, 0xFD},
        {"count 1", [](uint32_t v, AudioInfoFrame& f) { return EncodeChannelCount(v, f); }, 1, 0, 4, 0xFF},
        {"count 9", [](uint32_t v, AudioInfoFrame& f) { return EncodeChannelCount(v, f); }, 9, 0, 4, 0xFF},
        {"coding 2",
         [](uint32_t v, AudioInfoFrame& f) { return EncodeCodingType(static_cast<AudioInfoFrameCodingType>(v), f); }, 2,
         1, 4, 0x2F},
        {"coding 15",
         [](uint32_t v, AudioInfoFrame& f) { return EncodeCodingType(static_cast<AudioInfoFrameCodingType>(v), f); },
         15, 0, 4, 0xFF},
        {"map 31",
         [](uint32_t v, AudioInfoFrame& f) { return EncodeChannelMap(static_cast<AudioInfoFrameChannelMap>(v), f); },
         31, 1, 7, 0x1F},
        {"map 32",
         [](uint32_t v, AudioInfoFrame& f) { return EncodeChannelMap(static_cast<AudioInfoFrameChannelMap>(v), f); },
         32, 0, 7, 0xFF},
        {"shift 10", [](uint32_t v, AudioInfoFrame& f) { return EncodeShiftLevel(v, f); }, 10, 1, 8, 0xD7},
        {"shift 16", [](uint32_t v, AudioInfoFrame& f) { return EncodeShiftLevel(v, f); }, 16, 0, 8, 0xFF},
        {"inhibit 0", [](uint32_t v, AudioInfoFrame& f) { return EncodeDownMixProhibitedFlag(int(v), f); }, 0, 1, 8,
         0x7F},
        {"inhibit 5", [](uint32_t v, AudioInfoFrame& f) { return EncodeDownMixProhibitedFlag(int(v), f); }, 5, 1, 8,
         0xFF},
    };
    for (const auto& oCase : aCases)
    {
        SCOPED_TRACE(oCase.pszName);
        AudioInfoFrame oFrame = Filled(0xFF);
        // The result must be checked as well as the bytes: 192 kHz is accepted and 22.05 kHz
        // refused, yet both leave byte 5 at 0xFF.
        EXPECT_EQ(oCase.iResult, oCase.pfnEncode(oCase.uiValue, oFrame));
        for (uint32_t uiByte = 0; uiByte < 16; uiByte++)
        {
            EXPECT_EQ(uiByte == oCase.uiByte ? oCase.ucExpected : 0xFF, oFrame.aucData[uiByte]) << uiByte;
        }
    }
    // The inhibit bit is set from a clear byte, too.
    AudioInfoFrame oFrame = Filled(0x00);
    EXPECT_EQ(1, EncodeDownMixProhibitedFlag(1, oFrame));
    EXPECT_EQ(0x80, oFrame.aucData[8]);
    // The header written here must be one that DecodeHeader accepts, which ties the two functions
    // to the same three bytes.
    EXPECT_EQ(1, EncodeHeader(oFrame));
    EXPECT_EQ(1, DecodeHeader(oFrame));
}

TEST(AudioInfoFrameCodec, FieldDecoders)
{
    AudioInfoFrame oFrame = Filled(0x00);
    uint32_t uiValue = 0;
    const uint32_t auiRates[8] = {0, 32000, 44100, 48000, 88200, 96000, 176400, 192000};
    for (uint32_t uiSf = 0; uiSf < 8; uiSf++)
    {
        // The bits outside the rate field are all ones, so a decoder that forgot to mask them
        // would read a wrong code.
        oFrame.aucData[5] = static_cast<uint8_t>(0xE3 | (uiSf << 2));
        EXPECT_EQ(1, DecodeSampleRate(oFrame, uiValue));
        EXPECT_EQ(auiRates[uiSf], uiValue) << uiSf;
    }
    const uint32_t auiSizes[4] = {0, 16, 20, 24};
    for (uint32_t uiSs = 0; uiSs < 4; uiSs++)
    {
        oFrame.aucData[5] = static_cast<uint8_t>(0xFC | uiSs);
        EXPECT_EQ(1, DecodeSampleSize(oFrame, uiValue));
        EXPECT_EQ(auiSizes[uiSs], uiValue) << uiSs;
    }
    for (uint32_t uiCc = 0; uiCc < 8; uiCc++)
    {
        // Bits 3 and 4 are set to show that the count is taken from the low three bits alone.
        oFrame.aucData[4] = static_cast<uint8_t>(0x18 | uiCc);
        EXPECT_EQ(1, DecodeChannelCount(oFrame, uiValue));
        // Code 0 reads as a count of 0, and the other codes mean one channel more than their
        // value, so code 5 is six channels.
        EXPECT_EQ(uiCc == 0 ? 0 : uiCc + 1, uiValue) << uiCc;
    }
    // Both fields of byte 8 at their maximum: the level shift reads 15, and the inhibit flag must
    // come back as 1, not as the raw bit 0x80.
    oFrame.aucData[8] = 0xFF;
    int iInhibit = 0;
    EXPECT_EQ(1, DecodeShiftLevel(oFrame, uiValue));
    EXPECT_EQ(15u, uiValue);
    EXPECT_EQ(1, DecodeDownMixProhibitedFlag(oFrame, iInhibit));
    EXPECT_EQ(1, iInhibit);

    AudioInfoFrameCodingType eType = AudioInfoFrameCodingType_Pcm;
    oFrame.aucData[4] = 0xE0;
    EXPECT_EQ(1, DecodeCodingType(oFrame, eType));
    EXPECT_EQ(AudioInfoFrameCodingType_WmaPro, eType);
    // Coding type 15 fits the four bits but is refused, so 14 above is the last accepted value.
    oFrame.aucData[4] = 0xF0;
    EXPECT_EQ(0, DecodeCodingType(oFrame, eType));

    AudioInfoFrameChannelMap eMap = AudioInfoFrameChannelMap_FR_FL;
    oFrame.aucData[7] = 0x1F;
    EXPECT_EQ(1, DecodeChannelMap(oFrame, eMap));
    EXPECT_EQ(AudioInfoFrameChannelMap_FRC_FLC_RR_RL_FC_LFE_FR_FL, eMap);
    // The channel map is judged on the whole byte. 0x20 is refused as 32 rather than masked down
    // to map 0.
    oFrame.aucData[7] = 0x20;
    EXPECT_EQ(0, DecodeChannelMap(oFrame, eMap));
}

TEST(AudioInfoFrameCodec, DecodeFailures)
{
    AudioInfoFrame oFrame;
    ASSERT_EQ(1, EncodeAudioInfoFrame(StereoPcm48k(), oFrame));

    // A wrong header writes nothing.
    for (uint32_t uiByte = 0; uiByte < 3; uiByte++)
    {
        AudioInfoFrame oBad = oFrame;
        // Raising one of the three header bytes by one is enough to have the frame refused.
        oBad.aucData[uiByte]++;
        EXPECT_EQ(0, DecodeHeader(oBad));
        AudioInfoFrameData oData;
        memset(&oData, 0xCD, sizeof(oData));
        AudioInfoFrameData oUntouched = oData;
        EXPECT_EQ(0, DecodeAudioInfoFrame(oBad, oData)) << uiByte;
        EXPECT_EQ(0, memcmp(&oUntouched, &oData, sizeof(oData)));
    }

    // Coding type 15: rate, size and count are written, the rest is not.
    AudioInfoFrame oCt15 = oFrame;
    // Turns byte 4 from 0x11 into 0xF1. The count code in the low bits survives, so the count
    // still decodes as 2 before the coding type fails.
    oCt15.aucData[4] |= 0xF0;
    AudioInfoFrameData oData;
    memset(&oData, 0xCD, sizeof(oData));
    EXPECT_EQ(0, DecodeAudioInfoFrame(oCt15, oData));
    EXPECT_EQ(48000u, oData.uiSampleRate);
    EXPECT_EQ(16u, oData.uiSampleSize);
    EXPECT_EQ(2u, oData.uiChannelCount);
    // The 0xCD fill is still in place, so a caller must not use these fields after a failed
    // decode, although the earlier ones hold new values.
    EXPECT_EQ(0xCDCDCDCDu, oData.eCodingType);
    EXPECT_EQ(0xCDCDCDCDu, oData.eChannelMap);
    EXPECT_EQ(0xCDCDCDCDu, oData.uiShiftLevel);

    // Allocation above 31: the coding type is written, level shift is not.
    AudioInfoFrame oCa32 = oFrame;
    oCa32.aucData[7] = 32;
    memset(&oData, 0xCD, sizeof(oData));
    EXPECT_EQ(0, DecodeAudioInfoFrame(oCa32, oData));
    EXPECT_EQ(AudioInfoFrameCodingType_Pcm, oData.eCodingType);
    EXPECT_EQ(0xCDCDCDCDu, oData.eChannelMap);
    EXPECT_EQ(0xCDCDCDCDu, oData.uiShiftLevel);
}
} // namespace
