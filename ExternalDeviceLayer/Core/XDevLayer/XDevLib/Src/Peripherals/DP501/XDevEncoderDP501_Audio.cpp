// AVI and audio InfoFrames and the audio path of the DP501 driver.
#include "CVidParamTiming.h"
#include "VlnAssert.h"
#include "XDevEncoderDP501.h"
#include "XDevEncoderDP501Private.h"

namespace
{

// One row holds the colour fields of an AVI InfoFrame. With m_bByChroma at 0 the frame is marked
// RGB whatever the chroma field says. Both quantization ranges are sent in either case, so each
// row fills in both.
struct SAviColour
{
    int m_bByChroma;
    CAviInfoFrame::EColorimetry m_eColorimetry;
    CAviInfoFrame::EExtendedColorimetry m_eExtended;
    CAviInfoFrame::EQuantizationRange m_eRgbRange;
    CAviInfoFrame::EYccQuantizationRange m_eYccRange;
};

// By the timing's colour space (0 to 5; the others as the last row).
const SAviColour sc_aoAviColour[7] = {
    {0, CAviInfoFrame::EColorimetry_NoData, CAviInfoFrame::EExtendedColorimetry_XvYcc601,
     CAviInfoFrame::EQuantizationRange_Full, CAviInfoFrame::EYccQuantizationRange_Limited},
    {0, CAviInfoFrame::EColorimetry_NoData, CAviInfoFrame::EExtendedColorimetry_XvYcc601,
     CAviInfoFrame::EQuantizationRange_Limited, CAviInfoFrame::EYccQuantizationRange_Limited},
    {1, CAviInfoFrame::EColorimetry_Bt709, CAviInfoFrame::EExtendedColorimetry_XvYcc601,
     CAviInfoFrame::EQuantizationRange_Default, CAviInfoFrame::EYccQuantizationRange_Limited},
    {1, CAviInfoFrame::EColorimetry_Bt601, CAviInfoFrame::EExtendedColorimetry_XvYcc601,
     CAviInfoFrame::EQuantizationRange_Default, CAviInfoFrame::EYccQuantizationRange_Limited},
    {1, CAviInfoFrame::EColorimetry_Bt601, CAviInfoFrame::EExtendedColorimetry_XvYcc601,
     CAviInfoFrame::EQuantizationRange_Default, CAviInfoFrame::EYccQuantizationRange_Full},
    {1, CAviInfoFrame::EColorimetry_Extended, CAviInfoFrame::EExtendedColorimetry_Bt2020RgbOrYCbCr,
     CAviInfoFrame::EQuantizationRange_Default, CAviInfoFrame::EYccQuantizationRange_Limited},
    {1, CAviInfoFrame::EColorimetry_NoData, CAviInfoFrame::EExtendedColorimetry_XvYcc601,
     CAviInfoFrame::EQuantizationRange_Default, CAviInfoFrame::EYccQuantizationRange_Limited},
};

// AVI colour space by chroma subsampling (0 4:4:4, 1 4:2:0, 2 4:2:2, 3).
const CAviInfoFrame::EColorSpace sc_aeAviColourSpace[4] = {
    CAviInfoFrame::EColorSpace_YCbCr444, CAviInfoFrame::EColorSpace_YCbCr420, CAviInfoFrame::EColorSpace_YCbCr422,
    CAviInfoFrame::EColorSpace_Rgb};

} // namespace

// Returns 1 or 0, not a status. It only fills m_oAviInfoFrame; nothing reaches the chip until
// ConfigureAviInfoframe runs, so the two must be called in that order.
int XDevEncoderDP501::BuildAviInfoframe(const tagLVideo_VidParam& vidParam)
{
    // Clearing first keeps fields of an earlier timing out of the new frame.
    m_oAviInfoFrame.ClearData();
    m_oAviInfoFrame.BuildInfoframeHeader();
    CLVidParamTiming timing(vidParam, LVideo_VidParamFamily_NONE);
    uint32_t space = (vidParam.uiFlags & LVideo_VidParamFlag_COLOR_SPACE_MASK) >> LVideo_VidParamFlag_COLOR_SPACE_SHIFT;
    // Keeps the index inside the seven-row table: a colour space of 9 uses row 6.
    if (space > 6)
        space = 6;
    const uint32_t chroma = (vidParam.uiFlags & LVideo_VidParamFlag_CHROMA_MASK) >> LVideo_VidParamFlag_CHROMA_SHIFT;
    const SAviColour& colour = sc_aoAviColour[space];
    // Colour space 2 with chroma 2 gives YCbCr 4:2:2 with BT.709 colorimetry, while colour space 0
    // with the same chroma stays RGB at full range. The mask with 3 bounds the index to the four
    // entries.
    const CAviInfoFrame::EColorSpace aviSpace =
        colour.m_bByChroma ? sc_aeAviColourSpace[chroma & 3] : CAviInfoFrame::EColorSpace_Rgb;
    // The setters are chained with &&, so the first one that refuses its value ends the build and
    // the result is 0.
    return m_oAviInfoFrame.SetScanInfo(CAviInfoFrame::EScan_NoData) && m_oAviInfoFrame.SetNoBarInfo() &&
                   m_oAviInfoFrame.SetActiveFormatAspectRatio(CAviInfoFrame::EActiveFormatAspectRatio_SameAsPicture) &&
                   m_oAviInfoFrame.SetColorSpace(aviSpace) && m_oAviInfoFrame.SetPictureAspectRatio(timing) &&
                   m_oAviInfoFrame.SetColorimetry(colour.m_eColorimetry) &&
                   m_oAviInfoFrame.SetNonUniformScaling(CAviInfoFrame::ENonUniformPictureScaling_None) &&
                   m_oAviInfoFrame.SetRgbQuantizationRange(colour.m_eRgbRange) &&
                   m_oAviInfoFrame.SetExtendedColorimetry(colour.m_eExtended) &&
                   m_oAviInfoFrame.SetVideoFormatIdCode(timing) &&
                   m_oAviInfoFrame.SetPixelRepFactor(CAviInfoFrame::EPixelRepetitionFactor_None) &&
                   m_oAviInfoFrame.SetContentType(CAviInfoFrame::EContentTypes_Graphics) &&
                   m_oAviInfoFrame.SetYccQuantizationRange(colour.m_eYccRange)
               ? 1
               : 0;
}

// The frame's two enable bits, one on each page, are cleared before the bytes change and set again
// in reverse order at the end, so a half-written frame isn't sent. If a step in between fails,
// sending stays off.
LStatus XDevEncoderDP501::ConfigureAviInfoframe()
{
    VLN_STEP(ModifyReg(ePage0, RegDP_P0_SD_CTRL0::sc_uiSubAddress, 0x02, 0x00));
    VLN_STEP(ModifyReg(ePage1, RegDP_REG_P1_RGIFPKTEN::sc_uiSubAddress, 0x01, 0x00));
    // The header packs three bytes, lowest first: 0x0D0282 splits into type 0x82, version 0x02 and
    // length 0x0D.
    const uint32_t header = m_oAviInfoFrame.GetHeader();
    const uint8_t type = static_cast<uint8_t>(header & 0xFF);
    const uint8_t version = static_cast<uint8_t>((header >> 8) & 0xFF);
    const uint8_t length = static_cast<uint8_t>((header >> 16) & 0xFF);
    uint8_t payload[CAviInfoFrame::sc_ucLength] = {};
    // The length bounds both copy loops below, so it must match the size of the payload array
    // exactly.
    if (!VLN_ASSERT(length == CAviInfoFrame::sc_ucLength && m_oAviInfoFrame.GetData(length, payload)))
        return LStatus_FAIL;
    // The audio frame goes through the same page 0 registers, from 0x3C on. These three bits tell
    // the two apart, 0 here and 1 for audio, so they are written before the data.
    VLN_STEP(ModifyReg(ePage0, RegDP_P0_SD_CTRL1::sc_uiSubAddress, 0x07, 0x00));
    VLN_STEP(WriteReg(ePage0, 0x3C, 0x00));
    VLN_STEP(WriteReg(ePage0, 0x3D, type));
    VLN_STEP(WriteReg(ePage0, 0x3E, version));
    VLN_STEP(WriteReg(ePage0, 0x3F, length));
    // The payload starts at 0x41, not right after the length at 0x3F: payload[0] goes to 0x41 and
    // payload[12] would go to 0x4D.
    for (unsigned int i = 0; i < length; ++i)
        VLN_STEP(WriteReg(ePage0, 0x41 + i, payload[i]));
    VLN_STEP(WriteReg(ePage1, 0x33, version));
    // Page 1 takes a second copy of the version and payload, packed without a gap from 0x33 on; it
    // gets no type or length.
    for (unsigned int i = 0; i < length; ++i)
        VLN_STEP(WriteReg(ePage1, 0x34 + i, payload[i]));
    VLN_STEP(ModifyReg(ePage1, RegDP_REG_P1_RGIFPKTEN::sc_uiSubAddress, 0x00, 0x01));
    VLN_STEP(ModifyReg(ePage0, RegDP_P0_SD_CTRL0::sc_uiSubAddress, 0x00, 0x02));
    return LStatus_OK;
}

// Bit 2 of SD_CTRL0 is cleared while the frame is rewritten and set again as the last step, so a
// failure on the way leaves the audio frame switched off. EnableAudio runs this before it turns
// the audio path on.
LStatus XDevEncoderDP501::ConfigureAudioInfoframe(LAudioFormat format)
{
    RegDP_P0_SD_CTRL0 packets;
    VLN_STEP(Read(ePage0, packets));
    // The register copy is kept and reused at the end. Nothing in between writes SD_CTRL0, so its
    // other bits go back as they were read.
    packets.m_ucValue &= ~0x04;
    VLN_STEP(Write(ePage0, packets));
    VLN_STEP(ModifyReg(ePage1, RegDP_REG_P1_RGHDMIPKTEN::sc_uiSubAddress, 0x00, 0x02));
    VLN_STEP(ModifyReg(ePage1, RegDP_REG_P1_RGIFPKTEN::sc_uiSubAddress, 0x00, 0x04));
    AudioInfoFrameData data = {};
    data.uiChannelCount = LAudioFormat_GetNumberOfChannel(format);
    AudioInfoFrame frame = {};
    // Everything but the channel count stays zero in the frame's input.
    if (!VLN_ASSERT(EncodeAudioInfoFrame(data, frame)))
        return LStatus_FAIL;
    // Only two-channel formats get through; any other count is refused before a frame byte is
    // written.
    if (!VLN_ASSERT(data.uiChannelCount == 2))
        return LStatus_FAIL;
    // The checksum makes the header as sent (type with bit 7) and PB0-PB10
    // sum to 0 modulo 256.
    unsigned int sum = (frame.aucData[0] | 0x80u) + frame.aucData[1] + frame.aucData[2];
    // Starts at index 4 because index 3 is the checksum's own place and must not count towards it.
    for (unsigned int i = 4; i < 14; ++i)
        sum += frame.aucData[i];
    // If the header bytes are 0x84, 0x0A and 0x01 and the only other non-zero byte is 0x01, the
    // sum is 0x90 and the checksum 0x70; together they make 0x100. A sum whose low byte is already
    // 0 gives 0x100, which the cast turns into 0.
    frame.aucData[3] = static_cast<uint8_t>(0x100u - (sum & 0xFFu));
    VLN_STEP(ModifyReg(ePage0, RegDP_P0_SD_CTRL1::sc_uiSubAddress, 0x07, 0x01));
    VLN_STEP(WriteReg(ePage0, 0x3C, 0x00));
    VLN_STEP(WriteReg(ePage0, 0x3D, static_cast<uint8_t>(frame.aucData[0] | 0x80)));
    // Byte 2 goes out before byte 1, because 0x3E takes the version and 0x3F the length, as in the
    // AVI frame. The order makes no difference to the checksum.
    VLN_STEP(WriteReg(ePage0, 0x3E, frame.aucData[2]));
    VLN_STEP(WriteReg(ePage0, 0x3F, frame.aucData[1]));
    // The checksum, at index 3, is the first byte and goes to 0x41; the tenth goes to 0x4A.
    for (unsigned int i = 0; i < 10; ++i)
        VLN_STEP(WriteReg(ePage0, 0x41 + i, frame.aucData[3 + i]));
    VLN_STEP(WriteReg(ePage1, 0x5A, frame.aucData[3]));
    VLN_STEP(WriteReg(ePage1, 0x5B, frame.aucData[4]));
    VLN_STEP(WriteReg(ePage1, 0x5C, frame.aucData[6]));
    VLN_STEP(WriteReg(ePage1, 0x5D, frame.aucData[7]));
    packets.m_ucValue |= 0x04;
    VLN_STEP(Write(ePage0, packets));
    return LStatus_OK;
}

// Changes only bit 7 and skips the write when it already has the wanted value. The read and the
// write are separate bus sessions, so the caller must hold the driver mutex to keep another
// thread's change from being lost between them.
LStatus XDevEncoderDP501::AudioEnable(int enable)
{
    RegDP_P0_AUD_CTRL0 audio;
    VLN_STEP(Read(ePage0, audio));
    const uint8_t wanted = enable != 0 ? 0x80 : 0x00;
    if ((audio.m_ucValue & 0x80) == wanted)
        return LStatus_OK;
    audio.m_ucValue = static_cast<uint8_t>((audio.m_ucValue & ~0x80) | wanted);
    return Write(ePage0, audio);
}

// Only the lowest bit of the argument counts: 1 mutes and 2 unmutes, unlike AudioEnable, where any
// non-zero value means on. Bit 3 is the mute bit, and the write is skipped when it already
// matches.
LStatus XDevEncoderDP501::AudioMute(int mute)
{
    RegDP_P0_AUD_CTRL0 audio;
    VLN_STEP(Read(ePage0, audio));
    const uint8_t wanted = (mute & 1) != 0 ? 0x08 : 0x00;
    if ((audio.m_ucValue & 0x08) == wanted)
        return LStatus_OK;
    audio.m_ucValue = static_cast<uint8_t>((audio.m_ucValue & ~0x08) | wanted);
    return Write(ePage0, audio);
}

LStatus XDevEncoderDP501::ValidateAudio(LAudio_SignalType type, LAudioFormat format) const
{
    if (!VLN_ASSERT(ValidateAudioSignalType(type) && ValidateAudioFormat(format)))
        return LStatus_INVALID_PARAM;
    return LStatus_OK;
}

// Needs an enabled video output, which a non-zero power state shows. The InfoFrame is set up
// first, then the audio path is turned on, and the mute is lifted last, so sound starts only once
// the rest is in place.
LStatus XDevEncoderDP501::EnableAudio(LAudio_SignalType type, LAudioFormat format)
{
    DP501_LOCK(*this);
    if (static_cast<uint32_t>(m_ePowerState) == 0)
        return LStatus_FAIL;
    const LStatus valid = ValidateAudio(type, format);
    if (valid < 0)
        return valid;
    // Stored before the chip is set up, so the new type stays even if a later step fails.
    m_eAudioSignalType = type;
    const LStatus configured = ConfigureAudioInfoframe(format);
    if (configured < 0)
        return configured;
    VLN_STEP(AudioEnable(1));
    VLN_STEP(AudioMute(0));
    return LStatus_OK;
}

// Mutes before turning the path off, the reverse of EnableAudio. With the output already off, no
// register is touched and only the stored type is cleared. If a register step fails, the stored
// type is kept.
LStatus XDevEncoderDP501::DisableAudio()
{
    DP501_LOCK(*this);
    if (static_cast<uint32_t>(m_ePowerState) != 0)
    {
        VLN_STEP(AudioMute(1));
        VLN_STEP(AudioEnable(0));
    }
    m_eAudioSignalType = static_cast<LAudio_SignalType>(0);
    return LStatus_OK;
}

LStatus XDevEncoderDP501::EnumSupportedAudioFormat(unsigned int index, LAudioFormat& format)
{
    // Comparing as unsigned lets one test cover every index past the end. A caller counts up from
    // 0 until LStatus_NO_MORE_DATA comes back, and the format is then left unchanged.
    if (index >= static_cast<unsigned int>(m_aeSupportedAudioFormats.GetCount()))
        return LStatus_NO_MORE_DATA;
    format = m_aeSupportedAudioFormats[static_cast<int>(index)];
    return LStatus_OK;
}

LStatus XDevEncoderDP501::GetClockFreq(LAudioFormat, unsigned int&)
{
    return LStatus_UNSUPPORTED;
}
