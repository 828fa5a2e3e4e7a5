/*
 * Checks how an audio format code is built from rate, sample size, channel count and plane count,
 * and how the getters, the descriptor and the buffer size are read back from it. The three tables
 * below hold the values in the order of their indices, so the round-trip test can compute each
 * expected code by itself. The other tests feed hand-made codes with gaps, out-of-range indices or
 * other kinds in bits 16 to 19. Most failure cases preset the output with a marker value, because
 * whether a refused call writes to it is part of what is tested.
 */
#include "LAudioFormat.h"

#include <gtest/gtest.h>

#include <cstring>

namespace LAudioFormatTests
{
// The order matters: a rate is coded in the low byte as its position here plus one, so 5512 is 1,
// 48000 is 10 (0x0A) and 768000 is 17 (0x11). Index 0 means no rate.
const uint32_t kRates[] = {5512,  8000,  11025, 12000, 16000,  22050,  24000,  32000, 44100,
                           48000, 64000, 88200, 96000, 176400, 192000, 384000, 768000};
// The position is the size index held from bit 8 up, starting at 0 for 8 bits. Index 5 and above
// have no entry.
const uint32_t kSizes[] = {8, 16, 20, 24, 32};
// Channel count and the channel index it is coded with.
const uint32_t kChannels[][2] = {{1, 0}, {2, 1}, {3, 2}, {4, 5}, {5, 6}, {6, 7}, {7, 8}, {8, 9}};

// Turns a raw number into the enum type, so that tests can pass codes for which no enumerator need
// exist.
LAudioFormat Code(uint32_t uiValue)
{
    return static_cast<LAudioFormat>(uiValue);
}

TEST(LAudioFormat, EveryEnumeratedFormatRoundTrips)
{
    uint32_t uiCount = 0;
    for (const auto& auiChannel : kChannels)
    {
        for (uint32_t uiSize = 0; uiSize < 5; uiSize++)
        {
            for (uint32_t uiRate = 0; uiRate < 17; uiRate++)
            {
                SCOPED_TRACE(testing::Message()
                             << kRates[uiRate] << " Hz " << kSizes[uiSize] << " bits " << auiChannel[0] << " ch");
                // Reset for each combination, so a code left from the previous round cannot pass
                // for a fresh answer.
                LAudioFormat eFormat = LAudioFormat_Invalid;
                ASSERT_EQ(LStatus_OK,
                          LAudioFormat_GetAudioFormat(kRates[uiRate], kSizes[uiSize], auiChannel[0], 1, &eFormat));
                // For 48000 Hz, 16 bits and 2 channels this is 10 | (1 << 8) | (1 << 12) = 0x110A.
                // A single plane adds nothing, as kind 0 stands for one plane.
                EXPECT_EQ((uiRate + 1) | (uiSize << 8) | (auiChannel[1] << 12), static_cast<uint32_t>(eFormat));
                EXPECT_EQ(kRates[uiRate], LAudioFormat_GetSampleRate(eFormat));
                EXPECT_EQ(kSizes[uiSize], LAudioFormat_GetSampleSize(eFormat));
                EXPECT_EQ(auiChannel[0], LAudioFormat_GetNumberOfChannel(eFormat));
                EXPECT_EQ(1u, LAudioFormat_GetNumberOfPlan(eFormat));

                tagLAudioFormat_Descriptor oDesc;
                // The fill makes fields that the call leaves alone recognisable, which the two
                // layout checks below rely on.
                memset(&oDesc, 0xAB, sizeof(oDesc));
                ASSERT_EQ(LStatus_OK, LAudioFormat_GetDescriptor(eFormat, &oDesc));
                EXPECT_EQ(eFormat, oDesc.eAudioFormat);
                EXPECT_EQ(1u, oDesc.uiIsPcm);
                EXPECT_EQ(kRates[uiRate], oDesc.uiSampleRate);
                EXPECT_EQ(kSizes[uiSize], oDesc.uiSampleSize);
                EXPECT_EQ(auiChannel[0], oDesc.uiNumberOfChannel);
                EXPECT_EQ(1u, oDesc.uiNumberOfPlan);
                EXPECT_EQ(0xABABABABu, oDesc.auiChannelLayout[0]); // layout words are not written
                EXPECT_EQ(0xABABABABu, oDesc.auiChannelLayout[3]);
                uiCount++;
            }
        }
    }
    // 8 channel counts x 5 sizes x 17 rates. The count shows that no loop was cut short.
    EXPECT_EQ(680u, uiCount);
}

TEST(LAudioFormat, NamedCodes)
{
    // The named enumerators must follow the same packing as computed codes: here channel index 0,
    // size index 0 and rate index 1. The last one, 0x09411, is channel index 9, size index 4 and
    // rate index 17.
    EXPECT_EQ(0x00001u, LAudioFormat_Pcm_1Ch_8Bit_5512Hz);
    EXPECT_EQ(0x0110Au, LAudioFormat_Pcm_2Ch_16Bit_48000Hz);
    EXPECT_EQ(0x0510Au, LAudioFormat_Pcm_4Ch_16Bit_48000Hz);
    EXPECT_EQ(0x09411u, LAudioFormat_Pcm_8Ch_32Bit_768000Hz);
}

TEST(LAudioFormat, GetAudioFormatExamples)
{
    LAudioFormat eFormat = LAudioFormat_Invalid;
    EXPECT_EQ(LStatus_OK, LAudioFormat_GetAudioFormat(48000, 16, 2, 1, &eFormat));
    EXPECT_EQ(0x110Au, eFormat);
    EXPECT_EQ(LStatus_OK, LAudioFormat_GetAudioFormat(48000, 16, 4, 1, &eFormat));
    EXPECT_EQ(0x510Au, eFormat);
}

// Two to four planes are a legal request, so the status is UNSUPPORTED and not INVALID_PARAM. The
// output is also overwritten with the invalid code, unlike after a bad argument, where it keeps
// its old value.
TEST(LAudioFormat, MultiPlaneRequestHasNoCodeAndIsRefused)
{
    for (uint32_t uiPlanes = 2; uiPlanes <= 4; uiPlanes++)
    {
        LAudioFormat eFormat = LAudioFormat_Pcm_2Ch_16Bit_48000Hz;
        EXPECT_EQ(LStatus_UNSUPPORTED, LAudioFormat_GetAudioFormat(48000, 16, 2, uiPlanes, &eFormat));
        EXPECT_EQ(LAudioFormat_Invalid, eFormat);
    }
}

TEST(LAudioFormat, GetAudioFormatInvalidArgumentsLeaveOutput)
{
    struct
    {
        // Each row spoils one argument of an otherwise good request. A plane count of 5 or 0 is
        // out of range and gives INVALID_PARAM, while 2 to 4 give UNSUPPORTED in the test above.
        uint32_t uiRate, uiBits, uiChannels, uiPlanes;
    } aCases[] = {
        {44000, 16, 2, 1}, {48000, 12, 2, 1}, {48000, 16, 9, 1}, {48000, 16, 2, 5}, {0, 16, 2, 1},
        {48000, 0, 2, 1},  {48000, 16, 0, 1}, {48000, 16, 2, 0}, {48000, 17, 2, 1}, {48000, 16, 2, 0xFFFFFFFF},
    };
    for (const auto& oCase : aCases)
    {
        SCOPED_TRACE(testing::Message() << oCase.uiRate << " " << oCase.uiBits << " " << oCase.uiChannels << " "
                                        << oCase.uiPlanes);
        // An arbitrary value that must still be there after the call, proving that nothing was
        // written.
        LAudioFormat eFormat = Code(0x1234);
        EXPECT_EQ(LStatus_INVALID_PARAM,
                  LAudioFormat_GetAudioFormat(oCase.uiRate, oCase.uiBits, oCase.uiChannels, oCase.uiPlanes, &eFormat));
        EXPECT_EQ(0x1234u, eFormat);
    }
    EXPECT_EQ(LStatus_INVALID_PARAM, LAudioFormat_GetAudioFormat(48000, 16, 2, 1, nullptr));
}

// The getters have no status to return, so 0 is their only sign of a code they cannot read.
// Callers that divide or multiply by the result have to test for it.
TEST(LAudioFormat, FieldGettersRejectInvalidCodes)
{
    // 0, the forcing value, kind 7 (not PCM) and kind 8 (invalid).
    for (uint32_t uiCode : {0x0u, 0x7FFFFFFFu, 0x7110Au, 0x8110Au})
    {
        SCOPED_TRACE(uiCode);
        EXPECT_EQ(0u, LAudioFormat_GetSampleRate(Code(uiCode)));
        EXPECT_EQ(0u, LAudioFormat_GetSampleSize(Code(uiCode)));
        EXPECT_EQ(0u, LAudioFormat_GetNumberOfChannel(Code(uiCode)));
    }
    EXPECT_EQ(0u, LAudioFormat_GetSampleRate(Code(0x1100))); // rate index 0
    EXPECT_EQ(0u, LAudioFormat_GetSampleRate(Code(0x1112))); // rate index 18
    // Index 17 is the last rate, so this and the line above pin both sides of the upper bound.
    EXPECT_EQ(768000u, LAudioFormat_GetSampleRate(Code(0x1111)));
    EXPECT_EQ(0u, LAudioFormat_GetSampleSize(Code(0x150A))); // size index 5
    // Channel indices 3 and 4 lie in the gap between three channels (index 2) and four channels
    // (index 5). Index 10 is one past eight channels.
    EXPECT_EQ(0u, LAudioFormat_GetNumberOfChannel(Code(0x310A)));
    EXPECT_EQ(0u, LAudioFormat_GetNumberOfChannel(Code(0x410A)));
    EXPECT_EQ(0u, LAudioFormat_GetNumberOfChannel(Code(0xA10A)));
    // Kinds 1 to 6 keep their PCM fields.
    EXPECT_EQ(48000u, LAudioFormat_GetSampleRate(Code(0x6110A)));
    EXPECT_EQ(2u, LAudioFormat_GetNumberOfChannel(Code(0x1110A)));
}

TEST(LAudioFormat, NumberOfPlanByKind)
{
    // Indexed by the kind in bits 16 to 19. Kinds 0 to 3 stand for one to four planes, and the
    // non-PCM kind 7 counts as one plane. Kinds 4 to 6 answer 0, although the sample rate of a
    // kind 6 code can still be read.
    const uint32_t auiPlanes[16] = {1, 2, 3, 4, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0};
    for (uint32_t uiKind = 0; uiKind < 16; uiKind++)
    {
        // The shift puts the kind above the 16 bits of 0x110A, so the rate, size and channel
        // fields stay the same for all sixteen kinds.
        EXPECT_EQ(auiPlanes[uiKind], LAudioFormat_GetNumberOfPlan(Code(0x110A | (uiKind << 16)))) << uiKind;
    }
    EXPECT_EQ(0u, LAudioFormat_GetNumberOfPlan(LAudioFormat_Invalid));
    EXPECT_EQ(0u, LAudioFormat_GetNumberOfPlan(LAudioFormat_Force32));
}

// There are two ways to fail. An invalid code or a null pointer writes nothing, while a valid code
// that is not PCM fills in the first two fields and still returns INVALID_PARAM.
TEST(LAudioFormat, GetDescriptorFailures)
{
    tagLAudioFormat_Descriptor oDesc;
    for (uint32_t uiCode : {0x0u, 0x7FFFFFFFu, 0x8110Au})
    {
        memset(&oDesc, 0xAB, sizeof(oDesc));
        EXPECT_EQ(LStatus_INVALID_PARAM, LAudioFormat_GetDescriptor(Code(uiCode), &oDesc)) << uiCode;
        EXPECT_EQ(0xABABABABu, oDesc.eAudioFormat);
        EXPECT_EQ(0xABABABABu, oDesc.uiIsPcm);
    }
    EXPECT_EQ(LStatus_INVALID_PARAM, LAudioFormat_GetDescriptor(LAudioFormat_Pcm_2Ch_16Bit_48000Hz, nullptr));

    // Not PCM: only the code and the PCM flag.
    memset(&oDesc, 0xAB, sizeof(oDesc));
    // The status is the same as for an invalid code, so a caller that wants to tell the two apart
    // has to look at the code and flag fields.
    EXPECT_EQ(LStatus_INVALID_PARAM, LAudioFormat_GetDescriptor(Code(0x7110A), &oDesc));
    EXPECT_EQ(0x7110Au, oDesc.eAudioFormat);
    EXPECT_EQ(0u, oDesc.uiIsPcm);
    EXPECT_EQ(0xABABABABu, oDesc.uiSampleRate);
    EXPECT_EQ(0xABABABABu, oDesc.uiSampleSize);
    EXPECT_EQ(0xABABABABu, oDesc.uiNumberOfChannel);
    EXPECT_EQ(0xABABABABu, oDesc.uiNumberOfPlan);

    // A two-plane PCM code is described.
    memset(&oDesc, 0xAB, sizeof(oDesc));
    // GetAudioFormat never hands out this code, as it refuses two planes, but a code that arrives
    // from elsewhere must still be readable.
    EXPECT_EQ(LStatus_OK, LAudioFormat_GetDescriptor(Code(0x1110A), &oDesc));
    EXPECT_EQ(2u, oDesc.uiNumberOfPlan);
    EXPECT_EQ(48000u, oDesc.uiSampleRate);
}

// The size is frames x channels x bytes per sample, with the bits rounded up to whole bytes. For
// 0x130A that is 1024 x 2 x 3 = 6144, and for 0x9411 it is 10 x 8 x 4 = 320. The plane count does
// not enter: 0x1110A gives 10 x 2 x 2 = 40 in total, not per plane.
TEST(LAudioFormat, BufferSize)
{
    struct
    {
        uint32_t uiCode, uiFrames, uiBytes;
    } aCases[] = {
        {0x130A, 1024, 6144},             // 24-bit stereo
        {0x120A, 1024, 6144},             // 20 bits take 3 bytes
        {0x000A, 1000, 1000},             // 8-bit mono
        {0x9411, 10, 320},                // 32-bit, 8 channels
        {0x0001, 0xFFFFFFFF, 0xFFFFFFFF}, // largest size that fits
        {0x1110A, 10, 40},                // two planes: same byte count
    };
    for (const auto& oCase : aCases)
    {
        // Preset to a nonzero pattern, so a call that reports success without writing is noticed.
        uint32_t uiSize = 0x5A5A5A5A;
        EXPECT_EQ(LStatus_OK, LAudioFormat_ComputeBufferSizeBasedOnFrame(Code(oCase.uiCode), oCase.uiFrames, &uiSize))
            << std::hex << oCase.uiCode;
        EXPECT_EQ(oCase.uiBytes, uiSize) << std::hex << oCase.uiCode;
    }
}

TEST(LAudioFormat, BufferSizeFailures)
{
    uint32_t uiSize = 0x5A5A5A5A;
    EXPECT_EQ(LStatus_INVALID_PARAM, LAudioFormat_ComputeBufferSizeBasedOnFrame(LAudioFormat_Invalid, 16, &uiSize));
    EXPECT_EQ(LStatus_INVALID_PARAM, LAudioFormat_ComputeBufferSizeBasedOnFrame(LAudioFormat_Force32, 16, &uiSize));
    EXPECT_EQ(LStatus_INVALID_PARAM,
              LAudioFormat_ComputeBufferSizeBasedOnFrame(LAudioFormat_Pcm_2Ch_16Bit_48000Hz, 16, nullptr));
    // Kinds 7 and 8 are UNSUPPORTED here, whereas GetDescriptor answers INVALID_PARAM for the same
    // two codes.
    EXPECT_EQ(LStatus_UNSUPPORTED, LAudioFormat_ComputeBufferSizeBasedOnFrame(Code(0x7110A), 16, &uiSize));
    EXPECT_EQ(LStatus_UNSUPPORTED, LAudioFormat_ComputeBufferSizeBasedOnFrame(Code(0x8110A), 16, &uiSize));
    // One check covers all the failed calls above, since they share the variable and none may
    // write to it.
    EXPECT_EQ(0x5A5A5A5Au, uiSize);
}

// For these codes one of the getters answers 0, so a plain product would be 0 bytes. The call must
// report an error instead of a successful size of zero.
TEST(LAudioFormat, BufferSizeOfACodeWithoutSampleSizeOrChannelsIsRefused)
{
    struct
    {
        uint32_t uiCode;
        const char* pszWhat;
    } aCases[] = {
        {0x150A, "sample-size index 5"},
        {0x310A, "channel index 3"},
        {0x410A, "channel index 4"},
        {0xA10A, "channel index 10"},
    };
    for (const auto& oCase : aCases)
    {
        SCOPED_TRACE(oCase.pszWhat);
        uint32_t uiSize = 0x5A5A5A5A;
        EXPECT_EQ(LStatus_INVALID_PARAM, LAudioFormat_ComputeBufferSizeBasedOnFrame(Code(oCase.uiCode), 1024, &uiSize));
        EXPECT_EQ(0x5A5A5A5Au, uiSize);
    }
}

TEST(LAudioFormat, BufferSizeBeyond32BitsIsRefused)
{
    // 2^28 frames of 32 bytes is 2^33 bytes, which a 32-bit product wraps to 0.
    uint32_t uiSize = 0x5A5A5A5A;
    EXPECT_EQ(LStatus_INVALID_PARAM,
              LAudioFormat_ComputeBufferSizeBasedOnFrame(LAudioFormat_Pcm_8Ch_32Bit_768000Hz, 0x10000000, &uiSize));
    EXPECT_EQ(0x5A5A5A5Au, uiSize);
    // One byte past the limit.
    EXPECT_EQ(LStatus_INVALID_PARAM,
              LAudioFormat_ComputeBufferSizeBasedOnFrame(LAudioFormat_Pcm_2Ch_8Bit_5512Hz, 0x80000000, &uiSize));
    // 0x80000000 frames of 2 bytes is 2^32, while the largest accepted size is 2^32 - 1, as tested
    // in BufferSize.
    EXPECT_EQ(0x5A5A5A5Au, uiSize);
}

TEST(LAudioFormat, LayoutAndStrideAreUnsupported)
{
    uint32_t auiLayout[4] = {};
    uint32_t uiStride = 0;
    EXPECT_EQ(LStatus_UNSUPPORTED, LAudioFormat_GetChannelLayout(LAudioFormat_Pcm_2Ch_16Bit_48000Hz, auiLayout));
    // An invalid code and a null pointer get the same UNSUPPORTED answer, so the arguments make no
    // difference to the status.
    EXPECT_EQ(LStatus_UNSUPPORTED, LAudioFormat_GetChannelLayout(LAudioFormat_Invalid, nullptr));
    EXPECT_EQ(LStatus_UNSUPPORTED, LAudioFormat_GetBufferStrideSize(LAudioFormat_Pcm_2Ch_16Bit_48000Hz, 16, &uiStride));
    EXPECT_EQ(LStatus_UNSUPPORTED, LAudioFormat_GetBufferStrideSize(LAudioFormat_Invalid, 0, nullptr));
}

} // namespace LAudioFormatTests
