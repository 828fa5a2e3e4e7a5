// IEC 60958-3 consumer channel status: the sample-rate, word-length and
// original-rate fields of bytes 3 and 4, and their conversion to and from
// plain values. Every function returns 1 on success and 0 on failure.
#pragma once

#include <cstdint>

// Codes are held as a register byte presents them, bit 0 being the lowest bit
// of the block; the reversal flag of the codec functions serves hardware that
// presents the fields in the opposite bit order.
struct tagChannelStatusData
{
    uint32_t uiValid;
    uint32_t uiSampleRate;       // Hz, 0 when not indicated
    uint32_t uiSampleSize;       // bits, 0 when not indicated
    uint32_t uiOrigSampleRate;   // Hz, 0 when not indicated
    uint8_t ucSampleRateIdx;     // byte 3 bits 0-3
    uint8_t ucSampleSizeIdx;     // byte 4 bits 1-3
    int iMaxSampleSize24Bits;    // byte 4 bit 0: word length counted from 24 bits (1) or 20 bits (0)
    uint8_t ucOrigSampleRateIdx; // byte 4 bits 4-7
};

// Field extractors; pucChannelStatus points at least at the first 5 bytes.
uint8_t GetSampleRateIdx(const uint8_t* pucChannelStatus);
uint8_t GetOrigSampleRateIdx(const uint8_t* pucChannelStatus);
uint8_t GetSampleSizeIdx(const uint8_t* pucChannelStatus);
int IsMaxSampleSize24Bits(const uint8_t* pucChannelStatus);

// Code to value; an unknown code sets the value to 0 and fails.
int DecodeSampleRate(uint8_t ucSampleRateIdx, uint32_t& uiSampleRate);
int DecodeSampleSize(int iMaxSampleSize24Bits, uint8_t ucSampleSizeIdx, uint32_t& uiSampleSize);
int DecodeOriginalSampleRate(uint8_t ucOrigSampleRateIdx, uint32_t& uiOrigSampleRate);

// Value to code; 0 Hz gives the not-indicated code. An unknown value sets the
// code to 0 and fails (the size encoder then leaves the flag as it was).
int GetSampleRateIdx(uint32_t uiSampleRate, uint8_t& ucSampleRateIdx);
int GetOrigSampleRateIdx(uint32_t uiOrigSampleRate, uint8_t& ucOrigSampleRateIdx);
int GetSampleSizeIdx(uint32_t uiSampleSize, uint8_t& ucSampleSizeIdx, int& iMaxSampleSize24Bits);

// The low ucWidth bits of ucValue in reverse order; bits above the width are dropped.
uint8_t ReverseBits(uint8_t ucValue, uint8_t ucWidth);

// Decodes the three codes held in oData into its values.
int DecodeChannelStatus(tagChannelStatusData& oData, int iReversed);
// Takes the codes from the first 5 channel-status bytes, then decodes them.
int DecodeChannelStatus(tagChannelStatusData& oData, const uint8_t* pucChannelStatus, int iReversed);
// Encodes the three values of oData into its codes.
int EncodeChannelStatus(tagChannelStatusData& oData, int iReversed);
