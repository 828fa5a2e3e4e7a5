// IEC 60958-3 channel-status field codec.
#include "ChannelStatus.h"

namespace
{
const uint8_t sc_ucSampleRateNotIndicated = 1;
const uint8_t sc_ucOrigSampleRateNotIndicated = 0;
// Zero cannot mark reserved codes, because in these tables it is a valid entry meaning that the
// value is not indicated.
const uint32_t sc_uiUnknown = 0xFFFFFFFF;

// Sample rate in Hz by sample-rate code; sc_uiUnknown marks the reserved codes.
const uint32_t sc_auiStatusSampleRates[16] = {
    44100, 0,      48000, 32000,        22050,  sc_uiUnknown, 24000,  sc_uiUnknown,
    88200, 768000, 96000, sc_uiUnknown, 176400, sc_uiUnknown, 192000, sc_uiUnknown,
};

// Original sample rate in Hz by original-rate code.
const uint32_t sc_auiOrigSampleRates[16] = {
    0,     192000, 12000, 176400, sc_uiUnknown, 96000, 8000,         88200,
    16000, 24000,  11025, 22050,  32000,        48000, sc_uiUnknown, 44100,
};

// Bits per sample by word-length code, for a field counted from 20 bits; a
// field counted from 24 bits gives 4 more.
const uint32_t sc_auiStatusSampleSizes[8] = {0, 16, 18, sc_uiUnknown, 19, 20, 17, sc_uiUnknown};

// Sets the value to 0 both for a failed lookup and for a code meaning not indicated; only the
// return value tells them apart.
int DecodeFromTable(const uint32_t* pauiTable, uint32_t uiCount, uint32_t uiCode, uint32_t& uiValue)
{
    if (uiCode >= uiCount || pauiTable[uiCode] == sc_uiUnknown)
    {
        uiValue = 0;
        return 0;
    }
    uiValue = pauiTable[uiCode];
    return 1;
}

// Searches linearly and returns the first matching code. On failure the code is set to 0, which is
// itself a valid code (44100 Hz in the sample rate table), so callers must check the result.
int EncodeFromTable(const uint32_t* pauiTable, uint32_t uiCount, uint32_t uiValue, uint8_t& ucCode)
{
    for (uint32_t uiCode = 0; uiCode < uiCount; uiCode++)
    {
        // Without the first test, a request for 0xFFFFFFFF would match a reserved entry.
        if (pauiTable[uiCode] != sc_uiUnknown && pauiTable[uiCode] == uiValue)
        {
            ucCode = static_cast<uint8_t>(uiCode);
            return 1;
        }
    }
    ucCode = 0;
    return 0;
}

// Reversing twice restores the codes, so decoding and encoding share this step. The 24-bit flag is
// a single bit and needs no reversal.
void ReverseCodes(tagChannelStatusData& oData)
{
    oData.ucSampleRateIdx = ReverseBits(oData.ucSampleRateIdx, 4);
    oData.ucOrigSampleRateIdx = ReverseBits(oData.ucOrigSampleRateIdx, 4);
    oData.ucSampleSizeIdx = ReverseBits(oData.ucSampleSizeIdx, 3);
}
} // namespace

uint8_t GetSampleRateIdx(const uint8_t* pucChannelStatus)
{
    return pucChannelStatus[3] & 0x0F;
}

// Byte 4 packs three fields: the word-length flag in bit 0, the size code in bits 1 to 3 and the
// original rate in bits 4 to 7. The buffer must hold at least 5 bytes.
uint8_t GetOrigSampleRateIdx(const uint8_t* pucChannelStatus)
{
    return (pucChannelStatus[4] >> 4) & 0x0F;
}

uint8_t GetSampleSizeIdx(const uint8_t* pucChannelStatus)
{
    return (pucChannelStatus[4] >> 1) & 0x07;
}

int IsMaxSampleSize24Bits(const uint8_t* pucChannelStatus)
{
    return pucChannelStatus[4] & 0x01;
}

int DecodeSampleRate(uint8_t ucSampleRateIdx, uint32_t& uiSampleRate)
{
    return DecodeFromTable(sc_auiStatusSampleRates, 16, ucSampleRateIdx, uiSampleRate);
}

int DecodeSampleSize(int iMaxSampleSize24Bits, uint8_t ucSampleSizeIdx, uint32_t& uiSampleSize)
{
    if (!DecodeFromTable(sc_auiStatusSampleSizes, 8, ucSampleSizeIdx, uiSampleSize))
    {
        return 0;
    }
    // Zero means not indicated and must stay zero. Otherwise code 1 gives 16 bits, or 20 with the
    // flag set.
    if (uiSampleSize != 0 && iMaxSampleSize24Bits != 0)
    {
        uiSampleSize += 4;
    }
    return 1;
}

int DecodeOriginalSampleRate(uint8_t ucOrigSampleRateIdx, uint32_t& uiOrigSampleRate)
{
    return DecodeFromTable(sc_auiOrigSampleRates, 16, ucOrigSampleRateIdx, uiOrigSampleRate);
}

int GetSampleRateIdx(uint32_t uiSampleRate, uint8_t& ucSampleRateIdx)
{
    if (uiSampleRate == 0)
    {
        ucSampleRateIdx = sc_ucSampleRateNotIndicated;
        return 1;
    }
    return EncodeFromTable(sc_auiStatusSampleRates, 16, uiSampleRate, ucSampleRateIdx);
}

int GetOrigSampleRateIdx(uint32_t uiOrigSampleRate, uint8_t& ucOrigSampleRateIdx)
{
    if (uiOrigSampleRate == 0)
    {
        ucOrigSampleRateIdx = sc_ucOrigSampleRateNotIndicated;
        return 1;
    }
    return EncodeFromTable(sc_auiOrigSampleRates, 16, uiOrigSampleRate, ucOrigSampleRateIdx);
}

int GetSampleSizeIdx(uint32_t uiSampleSize, uint8_t& ucSampleSizeIdx, int& iMaxSampleSize24Bits)
{
    // 16 to 19 bits count from 20, 20 to 24 bits from 24; 20 is coded as the
    // 24-bit field's shortest length.
    const int iMax24 = (uiSampleSize >= 20 && uiSampleSize <= 24) ? 1 : 0;
    const uint32_t uiBase = iMax24 ? uiSampleSize - 4 : uiSampleSize;
    // The range test also keeps out 0, which would otherwise match code 0. For 24 bits the base is
    // 20, giving code 5 with the flag set. On failure the flag output is left as it was.
    if (uiSampleSize < 16 || uiSampleSize > 24 || !EncodeFromTable(sc_auiStatusSampleSizes, 8, uiBase, ucSampleSizeIdx))
    {
        ucSampleSizeIdx = 0;
        return 0;
    }
    iMaxSampleSize24Bits = iMax24;
    return 1;
}

// Mirrors the low ucWidth bits and drops the rest: 0001 with width 4 becomes 1000, and 110 with
// width 3 becomes 011.
uint8_t ReverseBits(uint8_t ucValue, uint8_t ucWidth)
{
    uint32_t uiResult = 0;
    for (uint32_t uiBit = 0; uiBit < 8 && uiBit < ucWidth; uiBit++)
    {
        const uint32_t uiDest = ucWidth - 1u - uiBit;
        if (((ucValue >> uiBit) & 1u) != 0 && uiDest < 8)
        {
            uiResult |= 1u << uiDest;
        }
    }
    return static_cast<uint8_t>(uiResult);
}

// Works on the codes already in oData and, when iReversed is set, reverses them in place, so a
// second call on the same data would flip them back. A reversed 4 becomes 2, hence 48000 Hz.
int DecodeChannelStatus(tagChannelStatusData& oData, int iReversed)
{
    oData.uiValid = 0;
    if (iReversed != 0)
    {
        ReverseCodes(oData);
    }
    // Stops at the first code that fails, so later fields keep their old values; uiValid stays 0
    // to mark the data as unusable.
    if (!DecodeSampleRate(oData.ucSampleRateIdx, oData.uiSampleRate) ||
        !DecodeSampleSize(oData.iMaxSampleSize24Bits, oData.ucSampleSizeIdx, oData.uiSampleSize) ||
        !DecodeOriginalSampleRate(oData.ucOrigSampleRateIdx, oData.uiOrigSampleRate))
    {
        return 0;
    }
    oData.uiValid = 1;
    return 1;
}

int DecodeChannelStatus(tagChannelStatusData& oData, const uint8_t* pucChannelStatus, int iReversed)
{
    oData.ucSampleRateIdx = GetSampleRateIdx(pucChannelStatus);
    oData.ucSampleSizeIdx = GetSampleSizeIdx(pucChannelStatus);
    oData.iMaxSampleSize24Bits = IsMaxSampleSize24Bits(pucChannelStatus);
    oData.ucOrigSampleRateIdx = GetOrigSampleRateIdx(pucChannelStatus);
    return DecodeChannelStatus(oData, iReversed);
}

// Expects the rates and size in oData and fills in the codes. After a failure some codes may
// already be overwritten.
int EncodeChannelStatus(tagChannelStatusData& oData, int iReversed)
{
    oData.uiValid = 0;
    if (!GetSampleRateIdx(oData.uiSampleRate, oData.ucSampleRateIdx) ||
        !GetSampleSizeIdx(oData.uiSampleSize, oData.ucSampleSizeIdx, oData.iMaxSampleSize24Bits) ||
        !GetOrigSampleRateIdx(oData.uiOrigSampleRate, oData.ucOrigSampleRateIdx))
    {
        return 0;
    }
    // Must follow the lookups, which yield codes in table order: 48000 Hz gives 2, stored as 4
    // when reversed.
    if (iReversed != 0)
    {
        ReverseCodes(oData);
    }
    oData.uiValid = 1;
    return 1;
}
