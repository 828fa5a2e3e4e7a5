// CEA-861 audio InfoFrame: the raw 16-byte frame and its conversion to and
// from plain values. Every function returns 1 on success and 0 on failure.
#pragma once

#include <cstdint>

// Header bytes 0-2 (type 0x04, version 0x01, length 0x0A), checksum byte 3
// (never computed here), PB1 to PB10 in bytes 4-13, then padding.
struct AudioInfoFrame
{
    uint8_t aucData[16];
};

// CT field of PB1.
enum AudioInfoFrameCodingType : uint32_t
{
    AudioInfoFrameCodingType_FromStream = 0,
    AudioInfoFrameCodingType_Pcm = 1,
    AudioInfoFrameCodingType_Ac3 = 2,
    AudioInfoFrameCodingType_Mpeg1 = 3,
    AudioInfoFrameCodingType_Mp3 = 4,
    AudioInfoFrameCodingType_Mpeg2 = 5,
    AudioInfoFrameCodingType_AacLc = 6,
    AudioInfoFrameCodingType_Dts = 7,
    AudioInfoFrameCodingType_Atrac = 8,
    AudioInfoFrameCodingType_OneBitAudio = 9,
    AudioInfoFrameCodingType_EnhancedAc3 = 10,
    AudioInfoFrameCodingType_DtsHd = 11,
    AudioInfoFrameCodingType_Mat = 12,
    AudioInfoFrameCodingType_Dst = 13,
    AudioInfoFrameCodingType_WmaPro = 14,
};

// CA field of PB4: the speakers carried, listed from the highest slot down.
enum AudioInfoFrameChannelMap : uint32_t
{
    AudioInfoFrameChannelMap_FR_FL = 0x00,
    AudioInfoFrameChannelMap_LFE_FR_FL = 0x01,
    AudioInfoFrameChannelMap_FC_FR_FL = 0x02,
    AudioInfoFrameChannelMap_FC_LFE_FR_FL = 0x03,
    AudioInfoFrameChannelMap_RC_FR_FL = 0x04,
    AudioInfoFrameChannelMap_RC_LFE_FR_FL = 0x05,
    AudioInfoFrameChannelMap_RC_FC_FR_FL = 0x06,
    AudioInfoFrameChannelMap_RC_FC_LFE_FR_FL = 0x07,
    AudioInfoFrameChannelMap_RR_RL_FR_FL = 0x08,
    AudioInfoFrameChannelMap_RR_RL_LFE_FR_FL = 0x09,
    AudioInfoFrameChannelMap_RR_RL_FC_FR_FL = 0x0A,
    AudioInfoFrameChannelMap_RR_RL_FC_LFE_FR_FL = 0x0B,
    AudioInfoFrameChannelMap_RC_RR_RL_FR_FL = 0x0C,
    AudioInfoFrameChannelMap_RC_RR_RL_LFE_FR_FL = 0x0D,
    AudioInfoFrameChannelMap_RC_RR_RL_FC_FR_FL = 0x0E,
    AudioInfoFrameChannelMap_RC_RR_RL_FC_LFE_FR_FL = 0x0F,
    AudioInfoFrameChannelMap_RRC_RLC_RR_RL_FR_FL = 0x10,
    AudioInfoFrameChannelMap_RRC_RLC_RR_RL_LFE_FR_FL = 0x11,
    AudioInfoFrameChannelMap_RRC_RLC_RR_RL_FC_FR_FL = 0x12,
    AudioInfoFrameChannelMap_RRC_RLC_RR_RL_FC_LFE_FR_FL = 0x13,
    AudioInfoFrameChannelMap_FRC_FLC_FR_FL = 0x14,
    AudioInfoFrameChannelMap_FRC_FLC_LFE_FR_FL = 0x15,
    AudioInfoFrameChannelMap_FRC_FLC_FC_FR_FL = 0x16,
    AudioInfoFrameChannelMap_FRC_FLC_FC_LFE_FR_FL = 0x17,
    AudioInfoFrameChannelMap_FRC_FLC_RC_FR_FL = 0x18,
    AudioInfoFrameChannelMap_FRC_FLC_RC_LFE_FR_FL = 0x19,
    AudioInfoFrameChannelMap_FRC_FLC_RC_FC_FR_FL = 0x1A,
    AudioInfoFrameChannelMap_FRC_FLC_RC_FC_LFE_FR_FL = 0x1B,
    AudioInfoFrameChannelMap_FRC_FLC_RR_RL_FR_FL = 0x1C,
    AudioInfoFrameChannelMap_FRC_FLC_RR_RL_LFE_FR_FL = 0x1D,
    AudioInfoFrameChannelMap_FRC_FLC_RR_RL_FC_FR_FL = 0x1E,
    AudioInfoFrameChannelMap_FRC_FLC_RR_RL_FC_LFE_FR_FL = 0x1F,
};

struct AudioInfoFrameData
{
    uint32_t uiSampleRate;                // Hz, 0 = from the stream
    uint32_t uiSampleSize;                // bits: 0 (from the stream), 16, 20 or 24
    uint32_t uiChannelCount;              // 0 = from the stream, else 2 to 8
    AudioInfoFrameCodingType eCodingType; // 0 to 14
    AudioInfoFrameChannelMap eChannelMap; // 0 to 31
    uint32_t uiShiftLevel;                // level shift value, 0 to 15 dB
    int iDownMixInhibit;
};

// One field each.
int DecodeHeader(const AudioInfoFrame& oFrame);
int DecodeSampleRate(const AudioInfoFrame& oFrame, uint32_t& uiSampleRate);
int DecodeSampleSize(const AudioInfoFrame& oFrame, uint32_t& uiSampleSize);
int DecodeChannelCount(const AudioInfoFrame& oFrame, uint32_t& uiChannelCount);
int DecodeCodingType(const AudioInfoFrame& oFrame, AudioInfoFrameCodingType& eCodingType);
int DecodeChannelMap(const AudioInfoFrame& oFrame, AudioInfoFrameChannelMap& eChannelMap);
int DecodeShiftLevel(const AudioInfoFrame& oFrame, uint32_t& uiShiftLevel);
int DecodeDownMixProhibitedFlag(const AudioInfoFrame& oFrame, int& iDownMixInhibit);

// One field each; a failing encoder leaves the frame unchanged and a
// succeeding one changes only its own bits.
int EncodeHeader(AudioInfoFrame& oFrame);
int EncodeSampleRate(uint32_t uiSampleRate, AudioInfoFrame& oFrame);
int EncodeSampleSize(uint32_t uiSampleSize, AudioInfoFrame& oFrame);
int EncodeChannelCount(uint32_t uiChannelCount, AudioInfoFrame& oFrame);
int EncodeCodingType(AudioInfoFrameCodingType eCodingType, AudioInfoFrame& oFrame);
int EncodeChannelMap(AudioInfoFrameChannelMap eChannelMap, AudioInfoFrame& oFrame);
int EncodeShiftLevel(uint32_t uiShiftLevel, AudioInfoFrame& oFrame);
int EncodeDownMixProhibitedFlag(int iDownMixInhibit, AudioInfoFrame& oFrame);

// Whole frame. The decoder writes nothing for a wrong header; both stop at the
// first field that fails, keeping what was written before it.
int DecodeAudioInfoFrame(const AudioInfoFrame& oFrame, AudioInfoFrameData& oData);
int EncodeAudioInfoFrame(const AudioInfoFrameData& oData, AudioInfoFrame& oFrame);
