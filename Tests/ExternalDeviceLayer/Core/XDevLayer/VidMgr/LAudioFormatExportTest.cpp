// The audio-format helpers are reached by programs under their plain C names:
// declared here without the library header, they must link and answer.
#include <gtest/gtest.h>

#include <cstdint>

extern "C"
{
    // Each code goes in as a plain uint32_t and the four getters return their answer, while the
    // functions below them return a status and write through a pointer. With no header to check
    // them, these signatures must match the library by hand, since C linkage carries no argument
    // types.
    uint32_t LAudioFormat_GetSampleRate(uint32_t uiCode);
    uint32_t LAudioFormat_GetSampleSize(uint32_t uiCode);
    uint32_t LAudioFormat_GetNumberOfChannel(uint32_t uiCode);
    uint32_t LAudioFormat_GetNumberOfPlan(uint32_t uiCode);
    int32_t LAudioFormat_GetDescriptor(uint32_t uiCode, uint32_t* pauiDescriptor);
    int32_t LAudioFormat_GetAudioFormat(uint32_t uiRate, uint32_t uiBits, uint32_t uiChannels, uint32_t uiPlanes,
                                        uint32_t* puiCode);
    int32_t LAudioFormat_ComputeBufferSizeBasedOnFrame(uint32_t uiCode, uint32_t uiFrames, uint32_t* puiSize);
    int32_t LAudioFormat_GetChannelLayout(uint32_t uiCode, uint32_t* pauiLayout);
    int32_t LAudioFormat_GetBufferStrideSize(uint32_t uiCode, uint32_t uiFrames, uint32_t* puiStride);
}

TEST(LAudioFormatExport, PlainNamesLinkAndAnswer)
{
    uint32_t uiCode = 0;
    EXPECT_EQ(0, LAudioFormat_GetAudioFormat(44100, 24, 6, 1, &uiCode));
    // The code packs three indices: 44100 Hz is rate 9, 24 bits is size 3 in bits 8 and up, six
    // channels is index 7 in bits 12 and up, giving 0x7309.
    EXPECT_EQ(0x7309u, uiCode);
    EXPECT_EQ(44100u, LAudioFormat_GetSampleRate(uiCode));
    EXPECT_EQ(24u, LAudioFormat_GetSampleSize(uiCode));
    EXPECT_EQ(6u, LAudioFormat_GetNumberOfChannel(uiCode));
    EXPECT_EQ(1u, LAudioFormat_GetNumberOfPlan(uiCode));

    // Ten words: code, PCM flag, rate, size, channels, planes, layout.
    uint32_t auiDesc[10] = {};
    EXPECT_EQ(0, LAudioFormat_GetDescriptor(uiCode, auiDesc));
    EXPECT_EQ(uiCode, auiDesc[0]);
    EXPECT_EQ(1u, auiDesc[1]);
    EXPECT_EQ(44100u, auiDesc[2]);
    EXPECT_EQ(24u, auiDesc[3]);
    EXPECT_EQ(6u, auiDesc[4]);
    EXPECT_EQ(1u, auiDesc[5]);

    uint32_t uiSize = 0;
    EXPECT_EQ(0, LAudioFormat_ComputeBufferSizeBasedOnFrame(uiCode, 100, &uiSize));
    // 100 frames x 6 channels x 3 bytes per sample.
    EXPECT_EQ(1800u, uiSize);
    // Status -10 is written as a number because the enum that names it comes from the header left
    // out here.
    EXPECT_EQ(-10, LAudioFormat_GetChannelLayout(uiCode, auiDesc));
    EXPECT_EQ(-10, LAudioFormat_GetBufferStrideSize(uiCode, 100, &uiSize));
}
