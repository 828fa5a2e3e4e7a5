/*
 * Checks the conversion between IEC 958 channel status codes and sample rates, word lengths and
 * original rates, with the ALSA constants as an independent reference. Three tables of ALSA codes
 * drive the lookups in both directions, and lists of codes and values outside them cover refusal.
 * Further tests read the codes from raw status bytes 3 and 4, then decode and encode the whole
 * tagChannelStatusData, whose uiValid tells whether the last conversion succeeded. The last ones
 * cover codes whose bits arrive in reversed order.
 */
#include "ChannelStatus.h"

#include <alsa/asoundef.h>
#include <gtest/gtest.h>

namespace
{
// ALSA's IEC 958 byte-3 sample-frequency codes.
const struct
{
    uint32_t uiCode, uiHz;
} kRateCodes[] = {
    {IEC958_AES3_CON_FS_44100, 44100},   {IEC958_AES3_CON_FS_NOTID, 0},       {IEC958_AES3_CON_FS_48000, 48000},
    {IEC958_AES3_CON_FS_32000, 32000},   {IEC958_AES3_CON_FS_22050, 22050},   {IEC958_AES3_CON_FS_24000, 24000},
    {IEC958_AES3_CON_FS_88200, 88200},   {IEC958_AES3_CON_FS_768000, 768000}, {IEC958_AES3_CON_FS_96000, 96000},
    {IEC958_AES3_CON_FS_176400, 176400}, {IEC958_AES3_CON_FS_192000, 192000},
};

// ALSA's byte-4 word-length codes (bits 1-3) with the sizes for a field
// counted from 20 bits and from 24 bits.
const struct
{
    // The same code means two sizes, depending on the flag for the maximum word length: code 1 is
    // 16 bits when that maximum is 20 and 20 bits when it is 24.
    uint32_t uiCode, uiBits20, uiBits24;
} kWordLengthCodes[] = {
    {IEC958_AES4_CON_WORDLEN_NOTID >> 1, 0, 0},   {IEC958_AES4_CON_WORDLEN_20_16 >> 1, 16, 20},
    {IEC958_AES4_CON_WORDLEN_22_18 >> 1, 18, 22}, {IEC958_AES4_CON_WORDLEN_23_19 >> 1, 19, 23},
    {IEC958_AES4_CON_WORDLEN_24_20 >> 1, 20, 24}, {IEC958_AES4_CON_WORDLEN_21_17 >> 1, 17, 21},
};

// ALSA's byte-4 original-frequency codes (bits 4-7).
const struct
{
    uint32_t uiCode, uiHz;
} kOrigRateCodes[] = {
    {IEC958_AES4_CON_ORIGFS_NOTID >> 4, 0},     {IEC958_AES4_CON_ORIGFS_192000 >> 4, 192000},
    {IEC958_AES4_CON_ORIGFS_12000 >> 4, 12000}, {IEC958_AES4_CON_ORIGFS_176400 >> 4, 176400},
    {IEC958_AES4_CON_ORIGFS_96000 >> 4, 96000}, {IEC958_AES4_CON_ORIGFS_8000 >> 4, 8000},
    {IEC958_AES4_CON_ORIGFS_88200 >> 4, 88200}, {IEC958_AES4_CON_ORIGFS_16000 >> 4, 16000},
    {IEC958_AES4_CON_ORIGFS_24000 >> 4, 24000}, {IEC958_AES4_CON_ORIGFS_11025 >> 4, 11025},
    {IEC958_AES4_CON_ORIGFS_22050 >> 4, 22050}, {IEC958_AES4_CON_ORIGFS_32000 >> 4, 32000},
    {IEC958_AES4_CON_ORIGFS_48000 >> 4, 48000}, {IEC958_AES4_CON_ORIGFS_44100 >> 4, 44100},
};

TEST(ChannelStatusTables, SampleRateCodesMatchAlsa)
{
    for (const auto& oRow : kRateCodes)
    {
        SCOPED_TRACE(oRow.uiHz);
        // Starts at 1 so that the "not indicated" row, whose rate is 0, passes only if the decoder
        // really writes the 0.
        uint32_t uiHz = 1;
        EXPECT_EQ(1, DecodeSampleRate(static_cast<uint8_t>(oRow.uiCode), uiHz));
        EXPECT_EQ(oRow.uiHz, uiHz);
        uint8_t ucCode = 0xFF;
        EXPECT_EQ(1, GetSampleRateIdx(oRow.uiHz, ucCode));
        EXPECT_EQ(oRow.uiCode, ucCode);
    }
    // The first five are the four-bit codes absent from the table. 16 and 255 do not fit four bits
    // and must be refused, not masked.
    for (uint8_t ucReserved : {5, 7, 11, 13, 15, 16, 255})
    {
        uint32_t uiHz = 1;
        EXPECT_EQ(0, DecodeSampleRate(ucReserved, uiHz)) << int(ucReserved);
        EXPECT_EQ(0u, uiHz);
    }
    for (uint32_t uiHz : {5512u, 11025u, 64000u, 384000u, 0xFFFFFFFFu})
    {
        uint8_t ucCode = 0xFF;
        EXPECT_EQ(0, GetSampleRateIdx(uiHz, ucCode)) << uiHz;
        // A failed lookup writes code 0, which is also the valid code for 44.1 kHz, so only the
        // return value tells the two apart.
        EXPECT_EQ(0, ucCode);
    }
}

TEST(ChannelStatusTables, WordLengthCodesMatchAlsa)
{
    for (const auto& oRow : kWordLengthCodes)
    {
        SCOPED_TRACE(oRow.uiCode);
        uint32_t uiBits = 1;
        EXPECT_EQ(1, DecodeSampleSize(0, static_cast<uint8_t>(oRow.uiCode), uiBits));
        EXPECT_EQ(oRow.uiBits20, uiBits);
        // A nonzero first argument selects the sizes counted from 24 bits.
        EXPECT_EQ(1, DecodeSampleSize(IEC958_AES4_CON_MAX_WORDLEN_24, static_cast<uint8_t>(oRow.uiCode), uiBits));
        EXPECT_EQ(oRow.uiBits24, uiBits);
        // Size 0 can be decoded from code 0 but not encoded. The refusal is checked further down.
        if (oRow.uiBits20 == 0)
        {
            continue;
        }
        // 16 to 19 bits code with the 20-bit flag, 20 to 24 with the 24-bit flag.
        for (uint32_t uiBitsIn : {oRow.uiBits20, oRow.uiBits24})
        {
            uint8_t ucCode = 0xFF;
            int iMax24 = -1;
            EXPECT_EQ(1, GetSampleSizeIdx(uiBitsIn, ucCode, iMax24));
            const bool bAs24 = uiBitsIn >= 20;
            // 20 bits can be written two ways: code 5 with a 20-bit maximum, or code 1 with a
            // 24-bit maximum. The encoder picks the second, so the row holding 20 in its first
            // column expects code 1 instead of its own code 5.
            const uint32_t uiExpectedCode =
                (uiBitsIn == 20) ? uint32_t(IEC958_AES4_CON_WORDLEN_20_16 >> 1) : oRow.uiCode;
            EXPECT_EQ(uiExpectedCode, ucCode) << uiBitsIn;
            EXPECT_EQ(bAs24 ? 1 : 0, iMax24) << uiBitsIn;
        }
    }
    // 3 and 7 are the three-bit codes absent from the table, and 8 is the first value too large
    // for the field.
    for (uint8_t ucReserved : {3, 7, 8})
    {
        uint32_t uiBits = 1;
        EXPECT_EQ(0, DecodeSampleSize(0, ucReserved, uiBits)) << int(ucReserved);
        EXPECT_EQ(0u, uiBits);
    }
    for (uint32_t uiBits : {0u, 8u, 15u, 25u, 32u})
    {
        uint8_t ucCode = 0xFF;
        // On refusal the code is reset to 0 but the flag is left alone, so the 7 must survive.
        int iMax24 = 7;
        EXPECT_EQ(0, GetSampleSizeIdx(uiBits, ucCode, iMax24)) << uiBits;
        EXPECT_EQ(0, ucCode);
        EXPECT_EQ(7, iMax24);
    }
}

TEST(ChannelStatusTables, OriginalRateCodesMatchAlsa)
{
    for (const auto& oRow : kOrigRateCodes)
    {
        SCOPED_TRACE(oRow.uiHz);
        uint32_t uiHz = 1;
        EXPECT_EQ(1, DecodeOriginalSampleRate(static_cast<uint8_t>(oRow.uiCode), uiHz));
        EXPECT_EQ(oRow.uiHz, uiHz);
        uint8_t ucCode = 0xFF;
        EXPECT_EQ(1, GetOrigSampleRateIdx(oRow.uiHz, ucCode));
        EXPECT_EQ(oRow.uiCode, ucCode);
    }
    // 4 and 14 are the four-bit codes absent from the table, and 16 no longer fits the field.
    for (uint8_t ucReserved : {4, 14, 16})
    {
        uint32_t uiHz = 1;
        EXPECT_EQ(0, DecodeOriginalSampleRate(ucReserved, uiHz)) << int(ucReserved);
        EXPECT_EQ(0u, uiHz);
    }
    uint8_t ucCode = 0xFF;
    // 768 kHz has a sample-rate code but no original-rate code, so the two lookups cannot be
    // exchanged. The code 0 left behind equals "not indicated".
    EXPECT_EQ(0, GetOrigSampleRateIdx(768000, ucCode));
    EXPECT_EQ(0, ucCode);
}

TEST(ChannelStatusBytes, ExtractorsReadBytes3And4)
{
    // The rate code is the low half of byte 3, here 2. Byte 4 is 0xD3, binary 1101 0011: bit 0 is
    // the 24-bit flag, bits 1 to 3 give size code 1, and the high half gives original-rate code
    // 13. The ones elsewhere must not leak into the results.
    const uint8_t aucBytes[5] = {0xFF, 0xFF, 0xFF, 0xF2, 0xD3};
    EXPECT_EQ(0x2, GetSampleRateIdx(aucBytes));
    EXPECT_EQ(0x1, GetSampleSizeIdx(aucBytes));
    EXPECT_EQ(1, IsMaxSampleSize24Bits(aucBytes));
    EXPECT_EQ(0xD, GetOrigSampleRateIdx(aucBytes));
}

TEST(ChannelStatusBytes, DecodesReceivedBytes)
{
    uint8_t aucBytes[5] = {0, 0, 0, 0x02, 0xD2};
    tagChannelStatusData oData = {};
    // The last argument 0 means that the codes are in normal bit order.
    ASSERT_EQ(1, DecodeChannelStatus(oData, aucBytes, 0));
    EXPECT_EQ(1u, oData.uiValid);
    EXPECT_EQ(48000u, oData.uiSampleRate);
    EXPECT_EQ(16u, oData.uiSampleSize);
    EXPECT_EQ(48000u, oData.uiOrigSampleRate);
    EXPECT_EQ(2, oData.ucSampleRateIdx);
    EXPECT_EQ(1, oData.ucSampleSizeIdx);
    EXPECT_EQ(0, oData.iMaxSampleSize24Bits);
    EXPECT_EQ(13, oData.ucOrigSampleRateIdx);

    // Only bit 0 changes from 0xD2. Size code 1 now counts from a 24-bit maximum and gives 20
    // instead of 16 bits.
    aucBytes[4] = 0xD3;
    ASSERT_EQ(1, DecodeChannelStatus(oData, aucBytes, 0));
    EXPECT_EQ(20u, oData.uiSampleSize);
}

TEST(ChannelStatusBytes, DecodeStopsAtFirstUnknownCode)
{
    tagChannelStatusData oData = {};
    // Stale values from an earlier success: a failed decode must clear both the valid mark and the
    // rate.
    oData.uiValid = 1;
    oData.uiSampleRate = 1234;
    const uint8_t aucRate5[5] = {0, 0, 0, 0x05, 0xD2};
    EXPECT_EQ(0, DecodeChannelStatus(oData, aucRate5, 0));
    EXPECT_EQ(0u, oData.uiValid);
    EXPECT_EQ(0u, oData.uiSampleRate);

    // Original-rate code 4 fails after the rate and size were decoded.
    oData = {};
    // 0x42 holds original-rate code 4 above size code 1, so the failure comes in the last field.
    // The rate and size already decoded stay in the structure, and uiValid must be consulted
    // before using them.
    const uint8_t aucOrig4[5] = {0, 0, 0, 0x02, 0x42};
    EXPECT_EQ(0, DecodeChannelStatus(oData, aucOrig4, 0));
    EXPECT_EQ(0u, oData.uiValid);
    EXPECT_EQ(48000u, oData.uiSampleRate);
    EXPECT_EQ(16u, oData.uiSampleSize);
    EXPECT_EQ(0u, oData.uiOrigSampleRate);
}

TEST(ChannelStatusCodec, Encodes)
{
    tagChannelStatusData oData = {};
    oData.uiSampleRate = 44100;
    oData.uiSampleSize = 24;
    oData.uiOrigSampleRate = 44100;
    ASSERT_EQ(1, EncodeChannelStatus(oData, 0));
    EXPECT_EQ(1u, oData.uiValid);
    EXPECT_EQ(0, oData.ucSampleRateIdx);
    EXPECT_EQ(5, oData.ucSampleSizeIdx);
    EXPECT_EQ(1, oData.iMaxSampleSize24Bits);
    EXPECT_EQ(15, oData.ucOrigSampleRateIdx);

    // Not indicated.
    oData = {};
    // The size has to be given even when both rates are 0. The rates then get their "not
    // indicated" codes, which differ: 1 for the sample rate and 0 for the original rate.
    oData.uiSampleSize = 16;
    ASSERT_EQ(1, EncodeChannelStatus(oData, 0));
    EXPECT_EQ(1, oData.ucSampleRateIdx);
    EXPECT_EQ(0, oData.ucOrigSampleRateIdx);

    oData = {};
    oData.uiValid = 1;
    oData.uiSampleRate = 48000;
    // Both rates are encodable, so the missing size alone causes the refusal, and the valid mark
    // set before is withdrawn.
    oData.uiSampleSize = 0;
    oData.uiOrigSampleRate = 48000;
    EXPECT_EQ(0, EncodeChannelStatus(oData, 0));
    EXPECT_EQ(0u, oData.uiValid);
}

TEST(ChannelStatusCodec, ReverseBits)
{
    // The second argument is the field width: bit i moves to bit width - 1 - i, so 0010 in four
    // bits becomes 0100.
    EXPECT_EQ(0b0100, ReverseBits(0b0010, 4));
    EXPECT_EQ(0b011, ReverseBits(0b110, 3));
    EXPECT_EQ(0b010, ReverseBits(0b010, 3));
    EXPECT_EQ(0b0100, ReverseBits(0xF2, 4)); // bits above the width are dropped
    EXPECT_EQ(0x80, ReverseBits(0x01, 8));
    EXPECT_EQ(0x00, ReverseBits(0xFF, 0));
    EXPECT_EQ(0x00, ReverseBits(0x01, 9)); // bit 0 would land above the byte
    EXPECT_EQ(0x01, ReverseBits(0x80, 8));
}

TEST(ChannelStatusCodec, ReversedBitOrder)
{
    // 48 kHz (code 0b0010), 16 bits (0b001), original 48 kHz (0b1101), each
    // presented reversed.
    tagChannelStatusData oData = {};
    // Read without reversal, these codes would also be valid but mean 22.05 kHz, 19 bits and an
    // original 22.05 kHz, so a skipped reversal shows in the values below.
    oData.ucSampleRateIdx = 0b0100;
    oData.ucSampleSizeIdx = 0b100;
    oData.ucOrigSampleRateIdx = 0b1011;
    // This overload takes no status bytes and works from the codes already in the structure. The
    // flag for the 24-bit maximum is zero here, which makes size code 1 mean 16 bits.
    ASSERT_EQ(1, DecodeChannelStatus(oData, 1));
    EXPECT_EQ(48000u, oData.uiSampleRate);
    EXPECT_EQ(16u, oData.uiSampleSize);
    EXPECT_EQ(48000u, oData.uiOrigSampleRate);
    EXPECT_EQ(0b0010, oData.ucSampleRateIdx); // the codes are replaced in place
    EXPECT_EQ(0b001, oData.ucSampleSizeIdx);
    EXPECT_EQ(0b1101, oData.ucOrigSampleRateIdx);

    tagChannelStatusData oOut = {};
    oOut.uiSampleRate = 48000;
    // The size codes used so far look different when reversed, and so does this one: 110 must come
    // out as 011. Sizes from 20 bits up also set the 24-bit flag, a single value that is not
    // reversed.
    oOut.uiSampleSize = 21; // code 0b110
    oOut.uiOrigSampleRate = 48000;
    ASSERT_EQ(1, EncodeChannelStatus(oOut, 1));
    EXPECT_EQ(0b0100, oOut.ucSampleRateIdx);
    EXPECT_EQ(0b011, oOut.ucSampleSizeIdx);
    EXPECT_EQ(0b1011, oOut.ucOrigSampleRateIdx);
    EXPECT_EQ(1, oOut.iMaxSampleSize24Bits);
}
} // namespace
