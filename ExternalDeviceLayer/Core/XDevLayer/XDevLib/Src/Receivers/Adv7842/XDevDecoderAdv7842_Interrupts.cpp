// The ADV7842 driver's interrupt side: the chip's masks, the line's callback
// through the video side's gate, the status service; the InfoFrame and
// channel-status readers and the audio detection resting on them.
#include <cstring>

#include "LAudioFormat.h"
#include "OsServices.h"
#include "VlnAssert.h"
#include "XDevDecoderAdv7842.h"
#include "XDevDecoderAdv7842Private.h"
#include "XDevFpga.h"
#include "XServices.h"
#include "XServicesCore.h"

namespace
{

// The INFOFRAME map ends at 0xFF: a reader stops there and zeroes the rest.
constexpr unsigned int sc_uiMapSize = 0x100;
// Offset of the audio payload in the INFOFRAME map, which leaves 0x100 - 0x1D = 227 readable
// bytes.
constexpr unsigned int sc_uiAudioDataStart = 0x1D;

} // namespace

// ---------------------------------------------------------------------------
// Interrupt masks and the line

LStatus XDevDecoderAdv7842::EnableInterrupts(unsigned int mask)
{
    XI2cDevAuto io(m_oIo);
    VLN_STEP(io.Write(XRegAdv7842<RegADV7842_IO_MAP_INT1_CONFIGURATION>(0xE1)));
    // All four bits of 0x53 must be requested, otherwise the HDMI level mask stays as it is. 0x33
    // covers the level bits of both ports. GetTmdsClock leaves those cleared, and DetectSource
    // calls this afterwards to set them again.
    if ((mask & 0x53) == 0x53)
        VLN_STEP(io.Write(XRegAdv7842<RegADV7842_IO_MAP_HDMI_LVL_INTMASKB_3>(0x33)));
    VLN_STEP(io.Write(XRegAdv7842<RegADV7842_IO_MAP_INTERRUPT_MASKB_1>(0x9C)));
    VLN_STEP(io.Write(XRegAdv7842<RegADV7842_IO_MAP_SDP_INTERRUPT_MASKB>(0x01)));
    return LStatus_OK;
}

// Masks more than EnableInterrupts sets: the second HDMI level mask and both edge masks are also
// zeroed here, and EnableInterrupts does not restore them.
LStatus XDevDecoderAdv7842::DisableInterrupts()
{
    XI2cDevAuto io(m_oIo);
    VLN_STEP(io.Write(XRegAdv7842<RegADV7842_IO_MAP_INT1_CONFIGURATION>(0xE3)));
    VLN_STEP(io.Write(XRegAdv7842<RegADV7842_IO_MAP_HDMI_LVL_INTMASKB_3>(0x00)));
    VLN_STEP(io.Write(XRegAdv7842<RegADV7842_IO_MAP_HDMI_LVL_INTMASKB_4>(0x00)));
    VLN_STEP(io.Write(XRegAdv7842<RegADV7842_IO_MAP_HDMI_EDGINTMASKB_3>(0x00)));
    VLN_STEP(io.Write(XRegAdv7842<RegADV7842_IO_MAP_HDMI_EDGINTMASKB_1>(0x00)));
    VLN_STEP(io.Write(XRegAdv7842<RegADV7842_IO_MAP_INTERRUPT_MASKB_1>(0x00)));
    VLN_STEP(io.Write(XRegAdv7842<RegADV7842_IO_MAP_SDP_INTERRUPT_MASKB>(0x00)));
    return LStatus_OK;
}

LStatus XDevDecoderAdv7842::Start()
{
    const LStatus status = EnableInterrupts(sc_uiInterruptMask);
    VLN_ASSERT(status >= 0);
    return status;
}

// Static callback for the interrupt line; the driver object arrives as context. It asks for both
// notifications and returns 1 if either side changed, 0 otherwise or without a context.
int XDevDecoderAdv7842::ReceiveHdmiEventInterrupt(void* context, XIoPin&, const XIoPin::EPinState&)
{
    if (context == nullptr)
        return 0;
    int video = 0, audio = 0;
    // A cast from void* adjusts nothing, so the pointer registered as context must have been an
    // XDevDecoderAdv7842* and not one of its base classes.
    static_cast<XDevDecoderAdv7842*>(context)->ReceiveInterrupt(1, 1, &video, &audio);
    return video || audio ? 1 : 0;
}

// Reads the four status registers, decides whether the video changed and acknowledges them.
// videoChanged is set but not cleared here, so the caller starts it at 0.
LStatus XDevDecoderAdv7842::HandleInterrupt(int& videoChanged, int&)
{
    XI2cDevAuto io(m_oIo);
    XRegAdv7842<RegADV7842_IO_MAP_INTERRUPT_STATUS_1> s1;
    XRegAdv7842<RegADV7842_IO_MAP_INTERRUPT_STATUS_6> s6;
    XRegAdv7842<RegADV7842_IO_MAP_HDMI_LVL_INTSTATUS3> s3;
    XRegAdv7842<RegADV7842_IO_MAP_SDP_INTERRUPT_STATUS> sd;
    // All four are read before any is cleared. The clears write back exactly the values read, so a
    // bit that latches in between is not acknowledged unseen.
    VLN_STEP(io.Read(s1));
    VLN_STEP(io.Read(s6));
    VLN_STEP(io.Read(s3));
    VLN_STEP(io.Read(sd));
    // The first, third and SDP registers count through a bit mask, while any bit at all counts in
    // the sixth. 0x33 holds the lock bits of both HDMI ports.
    if ((s1.m_ucValue & 0x9D) != 0 || (s3.m_ucValue & 0x33) != 0 || s6.m_ucValue != 0 || (sd.m_ucValue & 0x01) != 0)
        videoChanged = 1;
    // Every bit read is cleared, also those that do not count.
    VLN_STEP(io.Write(XRegAdv7842<RegADV7842_IO_MAP_INTERRUPT_CLEAR_6>(s6.m_ucValue)));
    VLN_STEP(io.Write(XRegAdv7842<RegADV7842_IO_MAP_INTERRUPT_CLEAR_1>(s1.m_ucValue)));
    VLN_STEP(io.Write(XRegAdv7842<RegADV7842_IO_MAP_HDMI_LVL_INT_CLR3>(s3.m_ucValue)));
    VLN_STEP(io.Write(XRegAdv7842<RegADV7842_IO_MAP_SDP_INTERRUPT_CLEAR>(sd.m_ucValue)));
    return LStatus_OK;
}

// Services the chip through the two-argument overload and then notifies on request. Both output
// pointers may be null. They are zeroed before the chip is read, so they do not carry old values
// if servicing fails.
LStatus XDevDecoderAdv7842::HandleInterrupt(int notifyVideo, int notifyAudio, int* videoChanged, int* audioChanged)
{
    if (videoChanged != nullptr)
        *videoChanged = 0;
    if (audioChanged != nullptr)
        *audioChanged = 0;
    int video = 0, audio = 0;
    const LStatus status = HandleInterrupt(video, audio);
    VLN_STEP(status);
    if (videoChanged != nullptr)
        *videoChanged = video;
    if (audioChanged != nullptr)
        *audioChanged = audio;
    if (video != 0 && notifyVideo != 0)
    {
        NotifySourceChange();
        const CMString fpgaName = m_poFpga->GetName();
        // The pin is optional, and without one the log line names the FPGA alone.
        if (XDevDecoder::m_poInterruptPin != nullptr)
            OsServices::WriteMsg("%s-%s - EventNotification (ADV)\n", static_cast<const char*>(fpgaName),
                                 static_cast<const char*>(XDevDecoder::m_poInterruptPin->GetName()));
        else
            OsServices::WriteMsg("%s - EventNotification (ADV)\n", static_cast<const char*>(fpgaName));
    }
    if (audio != 0 && notifyAudio != 0)
        NotifyAudioSourceChange();
    return status;
}

// ---------------------------------------------------------------------------
// InfoFrames

LStatus XDevDecoderAdv7842::ReadAviInfoFrameHeader(tagLVideoIn_InfoFrameHeader& header)
{
    // An empty header with LStatus_OK is how a missing AVI frame is reported; the audio
    // counterpart returns LStatus_FAIL instead. Callers tell the cases apart by the zero type.
    header = tagLVideoIn_InfoFrameHeader();
    XI2cDevAuto io(m_oIo);
    XRegAdv7842<RegADV7842_IO_MAP_HDMI_LVL_RAWSTATUS1> raw1;
    XRegAdv7842<RegADV7842_IO_MAP_HDMI_EDGRAWSTATUS4> edge4;
    VLN_STEP(io.Read(raw1));
    VLN_STEP(io.Read(edge4));
    if ((raw1.m_ucValue & 0x01) == 0 || (edge4.m_ucValue & 0x10) != 0)
        return LStatus_OK;
    XI2cDevAuto infoFrame(m_oInfoFrame);
    XRegAdv7842<RegADV7842_INFOFRAME_MAP_AVI_PACKET_ID> type;
    XRegAdv7842<RegADV7842_INFOFRAME_MAP_AVI_INF_VERS> version;
    XRegAdv7842<RegADV7842_INFOFRAME_MAP_AVI_INF_LEN> length;
    VLN_STEP(infoFrame.Read(type));
    VLN_STEP(infoFrame.Read(version));
    VLN_STEP(infoFrame.Read(length));
    // Drops bit 7 of the packet type, so the AVI type 0x82 is reported as 0x02.
    header.uiType = type.m_ucValue & 0x7Fu;
    header.uiVersion = version.m_ucValue;
    header.uiLength = length.m_ucValue;
    return LStatus_OK;
}

LStatus XDevDecoderAdv7842::ReadAviInfoFrameData(unsigned int size, unsigned char* data)
{
    if (size == 0 || data == nullptr)
        return LStatus_INVALID_PARAM;
    // At most the map's 256 registers; the rest of the buffer is zeroed.
    const unsigned int count = size < sc_uiMapSize ? size : sc_uiMapSize;
    // A size of 300 gives count 256 and zeroes the last 44 bytes. Up to 256 the length is 0 and
    // nothing is cleared.
    std::memset(data + count, 0, size - count);
    XI2cDevAuto infoFrame(m_oInfoFrame);
    for (unsigned int i = 0; i < count; ++i)
        VLN_STEP(infoFrame.Read(i, data[i]));
    return LStatus_OK;
}

LStatus XDevDecoderAdv7842::ReadAudioInfoFrameHeader(tagLAudio_InfoFrameHeader& header)
{
    header = tagLAudio_InfoFrameHeader();
    XI2cDevAuto io(m_oIo);
    XRegAdv7842<RegADV7842_IO_MAP_HDMI_LVL_RAWSTATUS1> raw1;
    XRegAdv7842<RegADV7842_IO_MAP_HDMI_EDGRAWSTATUS4> edge4;
    VLN_STEP(io.Read(raw1));
    VLN_STEP(io.Read(edge4));
    // Needs the audio frame's raw bit set and its edge bit clear, the same pair of conditions as
    // for AVI but one bit higher.
    if ((raw1.m_ucValue & 0x02) == 0 || (edge4.m_ucValue & 0x20) != 0)
        return LStatus_FAIL;
    XI2cDevAuto infoFrame(m_oInfoFrame);
    XRegAdv7842<RegADV7842_INFOFRAME_MAP_AUD_PACKET_ID> type;
    XRegAdv7842<RegADV7842_INFOFRAME_MAP_AUD_INF_VERS> version;
    XRegAdv7842<RegADV7842_INFOFRAME_MAP_AUD_INF_LEN> length;
    VLN_STEP(infoFrame.Read(type));
    VLN_STEP(infoFrame.Read(version));
    VLN_STEP(infoFrame.Read(length));
    header.uiType = type.m_ucValue & 0x7Fu;
    header.uiVersion = version.m_ucValue;
    header.uiLength = length.m_ucValue;
    return LStatus_OK;
}

LStatus XDevDecoderAdv7842::ReadAudioInfoFrameData(unsigned int size, unsigned char* data)
{
    if (size == 0 || data == nullptr)
        return LStatus_INVALID_PARAM;
    // Clearing the whole buffer first covers both the bytes beyond the map and those not reached
    // when a read fails. For a size of 300, 227 bytes are read and 73 stay 0.
    std::memset(data, 0, size);
    // Registers 0x1D to 0xFF at most.
    const unsigned int room = sc_uiMapSize - sc_uiAudioDataStart;
    const unsigned int count = size < room ? size : room;
    XI2cDevAuto infoFrame(m_oInfoFrame);
    for (unsigned int i = 0; i < count; ++i)
        VLN_STEP(infoFrame.Read(sc_uiAudioDataStart + i, data[i]));
    return LStatus_OK;
}

// Rebuilds the packet as three header bytes followed by the payload and hands it to
// DecodeAudioInfoFrame.
LStatus XDevDecoderAdv7842::ReadAudioInfoFrame(AudioInfoFrameData& out)
{
    tagLAudio_InfoFrameHeader header = {};
    const LStatus status = ReadAudioInfoFrameHeader(header);
    if (status < 0)
        return status;
    // Lets a payload of up to 13 bytes through. A longer one returns the header's non-negative
    // status with out untouched, so DetectAudioSource sees its zeroed frame and turns to the
    // channel status.
    if (header.uiLength + 3 > 16)
        return status;
    AudioInfoFrame frame = {};
    // An empty payload is skipped because ReadAudioInfoFrameData rejects a size of 0.
    if (header.uiLength != 0)
    {
        const LStatus read = ReadAudioInfoFrameData(header.uiLength, frame.aucData + 3);
        if (read < 0)
            return read;
    }
    frame.aucData[0] = static_cast<uint8_t>(header.uiType);
    frame.aucData[1] = static_cast<uint8_t>(header.uiVersion);
    frame.aucData[2] = static_cast<uint8_t>(header.uiLength);
    return DecodeAudioInfoFrame(frame, out) ? LStatus_OK : LStatus_FAIL;
}

// ---------------------------------------------------------------------------
// Channel status and audio detection

LStatus XDevDecoderAdv7842::ReadChannelStatus(tagChannelStatusData& out)
{
    XI2cDevAuto io(m_oIo);
    XI2cDevAuto hdmi(m_oHdmi);
    // The bytes count as stable only if the change latch is still clear on the pass after they
    // were read; fresh marks bytes waiting for that check. With up to 20 passes of 10 ms each, the
    // wait is about 200 ms at most.
    uint8_t bytes[5] = {};
    bool fresh = false;
    bool decode = false;
    for (int pass = 0; pass < 20 && !decode; ++pass)
    {
        XRegAdv7842<RegADV7842_IO_MAP_HDMI_LVL_INTSTATUS2> status2;
        VLN_STEP(io.Read(status2));
        if ((status2.m_ucValue & 0x80) != 0)
        {
            // A latched change makes the cached status stale, so it is dropped before the latch is
            // cleared. Bytes read on an earlier pass are dropped too, by resetting fresh.
            m_oChannelStatus = tagChannelStatusData();
            VLN_STEP(io.Write(XRegAdv7842<RegADV7842_IO_MAP_HDMI_LVL_INT_CLR2>(0x80)));
            XRegAdv7842<RegADV7842_IO_MAP_HDMI_LVL_RAWSTATUS2> raw2;
            VLN_STEP(io.Read(raw2));
            fresh = false;
            if ((raw2.m_ucValue & 0x80) != 0)
            {
                VLN_STEP(hdmi.Read(RegADV7842_HDMI_MAP_CHANNEL_STATUSDATA_1::sc_uiReg, bytes, 5));
                fresh = true;
            }
        }
        else if (fresh)
        {
            decode = true;
            break;
        }
        if (!VLN_ASSERT(Adv7842Os(*m_poServices).SleepMilliSeconds(10)))
            return LStatus_FAIL;
        if (m_oChannelStatus.uiValid != 0)
        {
            if (fresh)
                decode = true;
            else
            {
                // No change was latched and the cache is valid, so the earlier result is reused
                // without reading the HDMI map.
                out = m_oChannelStatus;
                return LStatus_OK;
            }
        }
    }
    // Bytes read on the very last pass are still decoded, though no further pass could confirm
    // them.
    if (!decode && !fresh)
        return LStatus_FAIL;
    // The decoder must succeed and also mark the data valid. The cache is filled in that case
    // alone, so a bad decode cannot be reused later.
    if (DecodeChannelStatus(out, bytes, 0) != 0 && out.uiValid != 0)
    {
        m_oChannelStatus = out;
        return LStatus_OK;
    }
    return LStatus_FAIL;
}

// Combines the audio InfoFrame with the channel status. No source or no readable channel status is
// a normal result, reported as LStatus_OK with detected 0. The old descriptor and format list are
// cleared first, so nothing stale outlives a failed detection.
LStatus XDevDecoderAdv7842::DetectAudioSource(int& capturable, int& detected)
{
    tagLAudioFormat_Descriptor d = {};
    m_oAudioFormat = tagLAudioFormat_Descriptor();
    RemoveAllSupportedAudioFormats();
    capturable = 0;
    detected = 0;
    if (IsSourceDetected() == 0)
        return LStatus_OK;
    AudioInfoFrameData frame = {};
    bool complete = false;
    if (ReadAudioInfoFrame(frame) >= 0)
    {
        d.uiSampleRate = frame.uiSampleRate;
        d.uiSampleSize = frame.uiSampleSize;
        d.uiNumberOfChannel = frame.uiChannelCount;
        // Sample rate and size decide completeness. The channel count is not part of it, because
        // the channel status below does not supply one.
        complete = d.uiSampleRate != 0 && d.uiSampleSize != 0;
    }
    else
        d.uiNumberOfChannel = 2;
    if (!complete)
    {
        tagChannelStatusData status = {};
        if (ReadChannelStatus(status) != 0)
        {
            detected = 0;
            return LStatus_OK;
        }
        // Fills gaps only: a rate of 48000 from the InfoFrame is kept while a missing sample size
        // is taken from the channel status.
        if (d.uiSampleRate == 0)
            d.uiSampleRate = status.uiSampleRate;
        if (d.uiSampleSize == 0)
            d.uiSampleSize = status.uiSampleSize;
    }
    detected = 1;
    d.uiIsPcm = 1;
    d.uiNumberOfPlan = 1;
    m_oAudioFormat = d;
    LAudioFormat code = static_cast<LAudioFormat>(0);
    const LStatus status =
        LAudioFormat_GetAudioFormat(d.uiSampleRate, d.uiSampleSize, d.uiNumberOfChannel, 1, &code);
    if (status < 0)
        return status;
    // Audio can be detected but not capturable: a descriptor without a matching format code leaves
    // capturable at 0 and the list empty.
    if (code != static_cast<LAudioFormat>(0))
    {
        AddSupportedAudioFormat(code);
        m_oAudioFormat.eAudioFormat = code;
        capturable = 1;
    }
    return LStatus_OK;
}

// Fills the format list on demand: detection runs only when index 0 is missing, so a filled list
// is served without touching the chip.
LStatus XDevDecoderAdv7842::EnumSupportedAudioFormat(unsigned int index, LAudioFormat& format)
{
    LAudioFormat first = static_cast<LAudioFormat>(0);
    if (GetSupportedAudioFormat(0, first) < 0)
    {
        int capturable = 0, detected = 0;
        const LStatus detection = DetectAudioSource(capturable, detected);
        if (detection < 0)
            return detection;
    }
    const LStatus status = GetSupportedAudioFormat(index, format);
    // Positive statuses are folded into LStatus_OK; zero and negative ones pass through unchanged.
    return status > 0 ? LStatus_OK : status;
}
