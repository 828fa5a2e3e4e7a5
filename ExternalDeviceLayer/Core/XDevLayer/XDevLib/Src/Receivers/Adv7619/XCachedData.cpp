/*
 * Holds the last values reported for the receiver's video, audio and link state, each group with
 * its own valid flag. An update stores the values and sets the flag; a getter copies them out, or
 * returns 0 and leaves its outputs untouched while the flag is clear. A group may also be valid
 * but empty, which the updates without arguments record. The groups fall into a video side and an
 * audio side, each with its own overall validity test. Nothing here takes a lock, so threads that
 * share one object must be kept apart by the caller.
 */
#include <cstring>

#include "VlnAssert.h"
#include "XDevDecoderAdv7619.h"

// The initialiser list has to set every flag itself, because Clear does not reset those of the
// general packet, AVI InfoFrame, hot plug, HDMI core mode and TMDS clock.
XCachedData::XCachedData()
    : m_uiTimingsValid(0), m_uiGeneralPacketValid(0), m_iCapturable(0), m_iDetected(0), m_iAudioFirst(0),
      m_iAudioSecond(0), m_oTiming(), m_eColorDepth(static_cast<LVideo_ColorDepth>(0)), m_uiAviInfoFrameValid(0),
      m_uiAudioStatusValid(0), m_uiChannelStatusValid(0), m_oChannelStatus(), m_uiAudioInfoFrameValid(0),
      m_oAudioInfoFrame(), m_uiHotPlugValid(0), m_iHotPlug(0), m_uiHdmiCoreModeValid(0), m_uiHdmiCoreMode(0),
      m_uiTmdsClockValid(0), m_uiTmdsClockKHz(0)
{
    Clear();
}

XCachedData::~XCachedData()
{
    Clear();
}

// Wipes the stored timings, audio data, colour depth and AVI bytes, but drops only the timing and
// audio valid flags. Invalidate is the call that covers the other video-side groups.
void XCachedData::Clear()
{
    m_uiTimingsValid = 0;
    m_iCapturable = m_iDetected = 0;
    m_oTiming = tagLVideo_VidParam();
    m_uiAudioStatusValid = 0;
    m_iAudioFirst = m_iAudioSecond = 0;
    m_uiChannelStatusValid = 0;
    m_oChannelStatus = tagChannelStatusData();
    InvalidateAudioInfoFrame();
    m_eColorDepth = static_cast<LVideo_ColorDepth>(0);
    m_oAviInfoFrame.ClearData();
}

void XCachedData::UpdateTimings(int capturable, int detected, const tagLVideo_VidParam& timing)
{
    m_iCapturable = capturable;
    m_iDetected = detected;
    m_oTiming = timing;
    m_uiTimingsValid = 1;
}

void XCachedData::UpdateGeneralPacketData(const LVideo_ColorDepth& depth)
{
    m_eColorDepth = depth;
    m_uiGeneralPacketValid = 1;
}

// The flag is set whatever the parser answers, so it means that the InfoFrame was looked at and
// not that it was good. The parser's own result is what the caller gets back.
int XCachedData::UpdateAviInfoFrame(const tagLVideoIn_InfoFrameHeader& header,
                                    const CMArray<unsigned char, unsigned char const&>& payload)
{
    m_uiAviInfoFrameValid = 1;
    // An InfoFrame the parser refuses leaves the item empty, never holding the
    // previous source's bytes.
    m_oAviInfoFrame.ClearData();
    return m_oAviInfoFrame.SetData(static_cast<uint8_t>(header.uiType), static_cast<uint8_t>(header.uiVersion),
                                   static_cast<uint8_t>(header.uiLength), payload.GetData());
}

// Records that no AVI InfoFrame is present: readers find a valid but empty item, and IsValid can
// still become 1.
void XCachedData::UpdateAviInfoFrame()
{
    m_oAviInfoFrame.ClearData();
    m_uiAviInfoFrameValid = 1;
}

void XCachedData::UpdateAudioStatus(int first, int second)
{
    m_iAudioFirst = first;
    m_iAudioSecond = second;
    m_uiAudioStatusValid = 1;
}

void XCachedData::UpdateChannelStatusData(const tagChannelStatusData& status)
{
    m_oChannelStatus = status;
    m_uiChannelStatusValid = 1;
}

// Marks the channel status as known and all default, so IsAudioValid does not wait for data that
// is not there.
void XCachedData::UpdateChannelStatusData()
{
    m_oChannelStatus = tagChannelStatusData();
    m_uiChannelStatusValid = 1;
}

// Stores the frame as three header bytes followed by at most 10 payload bytes from index 3. A
// 12-byte payload loses its last two; a shorter one leaves zeros behind it, because the buffer is
// wiped first. An empty payload asserts, yet the frame becomes valid with the header alone.
void XCachedData::UpdateAudioInfoFrame(const tagLAudio_InfoFrameHeader& header,
                                       const CMArray<unsigned char, unsigned char const&>& payload)
{
    std::memset(m_oAudioInfoFrame.aucData, 0, sizeof(m_oAudioInfoFrame.aucData));
    m_oAudioInfoFrame.aucData[0] = static_cast<uint8_t>(header.uiType);
    m_oAudioInfoFrame.aucData[1] = static_cast<uint8_t>(header.uiVersion);
    m_oAudioInfoFrame.aucData[2] = static_cast<uint8_t>(header.uiLength);
    const int count = payload.GetCount() < 10 ? payload.GetCount() : 10;
    if (VLN_ASSERT(count > 0))
        std::memcpy(&m_oAudioInfoFrame.aucData[3], payload.GetData(), static_cast<size_t>(count));
    m_uiAudioInfoFrameValid = 1;
}

void XCachedData::UpdateAudioInfoFrame()
{
    std::memset(m_oAudioInfoFrame.aucData, 0, sizeof(m_oAudioInfoFrame.aucData));
    m_uiAudioInfoFrameValid = 1;
}

void XCachedData::UpdateHotPlugState(int hotPlug)
{
    m_iHotPlug = hotPlug;
    m_uiHotPlugValid = 1;
}

void XCachedData::UpdateHdmiCoreMode(unsigned int mode)
{
    m_uiHdmiCoreMode = mode;
    m_uiHdmiCoreModeValid = 1;
}

void XCachedData::UpdateTmdsClockKHz(unsigned int kHz)
{
    m_uiTmdsClockKHz = kHz;
    m_uiTmdsClockValid = 1;
}

void XCachedData::InvalidateAudioInfoFrame()
{
    m_uiAudioInfoFrameValid = 0;
    std::memset(m_oAudioInfoFrame.aucData, 0, sizeof(m_oAudioInfoFrame.aucData));
}

// Drops the same six groups that IsValid tests. No audio group is invalidated from here, so audio
// data has to be dropped separately.
void XCachedData::Invalidate()
{
    InvalidateTimings();
    InvalidateGeneralPacketData();
    InvalidateAviInfoFrame();
    InvalidateHotPlugState();
    InvalidateHdmiCoreMode();
    InvalidateTmdsClock();
}

// Needs all six video-side groups, so a single missing one makes the whole set count as stale.
int XCachedData::IsValid() const
{
    return m_uiTimingsValid && m_uiGeneralPacketValid && m_uiAviInfoFrameValid && m_uiHotPlugValid &&
                   m_uiHdmiCoreModeValid && m_uiTmdsClockValid
               ? 1
               : 0;
}

// The audio side is judged apart from IsValid, so either side can be refreshed without the other.
int XCachedData::IsAudioValid() const
{
    return m_uiAudioStatusValid && m_uiChannelStatusValid && m_uiAudioInfoFrameValid ? 1 : 0;
}

int XCachedData::GetVideoTimings(int& capturable, int& detected, tagLVideo_VidParam& timing) const
{
    if (!m_uiTimingsValid)
        return 0;
    capturable = m_iCapturable;
    detected = m_iDetected;
    timing = m_oTiming;
    return 1;
}

int XCachedData::GetVideoTimings(tagLVideo_VidParam& timing) const
{
    if (!m_uiTimingsValid)
        return 0;
    timing = m_oTiming;
    return 1;
}

int XCachedData::GetAudioStatus(int& first, int& second) const
{
    if (!m_uiAudioStatusValid)
        return 0;
    first = m_iAudioFirst;
    second = m_iAudioSecond;
    return 1;
}

int XCachedData::GetAviInfoFrameHeader(tagLVideoIn_InfoFrameHeader& header) const
{
    if (!m_uiAviInfoFrameValid)
        return 0;
    // The packed header holds the type in its lowest byte, then version and length: 0x0D0282 gives
    // type 0x82, version 2 and length 13.
    const uint32_t packed = m_oAviInfoFrame.GetHeader();
    header.uiType = packed & 0xFF;
    header.uiVersion = (packed >> 8) & 0xFF;
    header.uiLength = (packed >> 16) & 0xFF;
    return 1;
}

int XCachedData::GetAviInfoFrameData(unsigned int length, unsigned char* data) const
{
    if (!m_uiAviInfoFrameValid)
        return 0;
    return m_oAviInfoFrame.GetData(length, data);
}

int XCachedData::GetAudioInfoFrameHeader(tagLAudio_InfoFrameHeader& header) const
{
    if (!m_uiAudioInfoFrameValid)
        return 0;
    header.uiType = m_oAudioInfoFrame.aucData[0];
    header.uiVersion = m_oAudioInfoFrame.aucData[1];
    header.uiLength = m_oAudioInfoFrame.aucData[2];
    return 1;
}

// Copies payload only, without the three header bytes, and at most the 10 bytes kept. For a length
// of 16 the last six bytes of the caller's buffer stay as they were. The length in the header is
// not consulted.
int XCachedData::GetAudioInfoFrameData(unsigned int length, unsigned char* data) const
{
    if (!m_uiAudioInfoFrameValid || data == nullptr)
        return 0;
    std::memcpy(data, &m_oAudioInfoFrame.aucData[3], length < 10 ? length : 10);
    return 1;
}

// Hands out the raw frame, header included, unlike the overload that takes a length.
int XCachedData::GetAudioInfoFrameData(AudioInfoFrame& frame) const
{
    if (!m_uiAudioInfoFrameValid)
        return 0;
    frame = m_oAudioInfoFrame;
    return 1;
}

// A valid flag alone does not decide the result here: the return value is the one of
// DecodeAudioInfoFrame.
int XCachedData::GetAudioInfoFrameData(AudioInfoFrameData& decoded) const
{
    if (!m_uiAudioInfoFrameValid)
        return 0;
    return DecodeAudioInfoFrame(m_oAudioInfoFrame, decoded);
}

int XCachedData::GetGeneralPacketData(LVideo_ColorDepth& depth) const
{
    if (!m_uiGeneralPacketValid)
        return 0;
    depth = m_eColorDepth;
    return 1;
}

int XCachedData::GetChannelStatusData(tagChannelStatusData& status) const
{
    if (!m_uiChannelStatusValid)
        return 0;
    status = m_oChannelStatus;
    return 1;
}

int XCachedData::GetHotPlugState(int& hotPlug) const
{
    if (!m_uiHotPlugValid)
        return 0;
    hotPlug = m_iHotPlug;
    return 1;
}

int XCachedData::GetHdmiCoreMode(unsigned int& mode) const
{
    if (!m_uiHdmiCoreModeValid)
        return 0;
    mode = m_uiHdmiCoreMode;
    return 1;
}

int XCachedData::GetTmdsClockKHz(unsigned int& kHz) const
{
    if (!m_uiTmdsClockValid)
        return 0;
    kHz = m_uiTmdsClockKHz;
    return 1;
}
