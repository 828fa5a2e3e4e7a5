// The ADV7619 driver's interrupt side: mask and clear, the wait-for-valid
// family, the handler with its two entries, the status readers that fill the
// cache on demand and the InfoFrame read slots.
#include <cstring>

#include "OsServices.h"
#include "CMArrayTryAdd.h"
#include "VlnAssert.h"
#include "XDevDecoderAdv7619.h"
#include "XDevDecoderAdv7619Private.h"
#include "XIoVirtPinAdv.h"

namespace
{

// One group of interrupt-mask bits: mask bit -> bit of the chip's registers.
struct SInterruptGroup
{
    // Mask and clear registers sit two addresses apart in each row of the table below, for example
    // 0x6E and 0x6C.
    unsigned char m_ucMaskReg;
    unsigned char m_ucClearReg;
    // Number of leading entries in use in both arrays. The unused tail is zero-filled, and reading
    // past the count would take those zeros for mask bit 0 and register bit 0.
    unsigned int m_uiCount;
    // Paired by index with m_aucRegBits: entry i here is the caller's bit, entry i there is the
    // bit in this group's two registers.
    unsigned char m_aucMaskBits[4];
    unsigned char m_aucRegBits[4];
};

// Mask bits must stay unique across the rows, as each row is matched on its own. Mask bits that
// appear in no row are silently ignored by both enable and clear.
const SInterruptGroup sc_aoInterruptGroups[] = {
    {0x6E, 0x6C, 4, {0, 1, 4, 6}, {0, 1, 4, 6}},
    {0x73, 0x71, 1, {8}, {0}},
    {0x87, 0x85, 4, {17, 22, 23, 26}, {1, 6, 7, 3}},
    {0x7D, 0x7B, 2, {24, 25}, {0, 1}},
    {0x69, 0x67, 1, {27}, {7}},
};

// The chip bits of a group named in the mask.
unsigned char GroupBits(const SInterruptGroup& group, unsigned int mask)
{
    // Worked example: mask 0x04400000 has bits 22 and 26 set. In the 0x87 group these map to
    // register bits 6 and 3, so the result is 0x48, and every other group yields 0 and is skipped
    // by the callers.
    unsigned char bits = 0;
    for (unsigned int i = 0; i < group.m_uiCount; ++i)
        if (mask & (1u << group.m_aucMaskBits[i]))
            bits = static_cast<unsigned char>(bits | (1u << group.m_aucRegBits[i]));
    return bits;
}

} // namespace

// Sets or clears the chosen bits by read-modify-write, one group at a time, so the other bits of
// each mask register keep their state. Groups the mask does not touch cause no bus traffic.
LStatus XDevDecoderAdv7619::EnableInterrupts(int enable, unsigned int mask)
{
    XI2cDevAuto io(m_oIo);
    for (const SInterruptGroup& group : sc_aoInterruptGroups)
    {
        const unsigned char bits = GroupBits(group, mask);
        if (bits == 0)
            continue;
        unsigned char value = 0;
        VLN_STEP(io.Read(group.m_ucMaskReg, value));
        // Only bit 0 of enable counts: 1 and 3 enable, 0 and 2 disable.
        const unsigned char updated =
            static_cast<unsigned char>((enable & 1) ? (value | bits) : (value & static_cast<unsigned char>(~bits)));
        // The write is skipped when the register already holds the wanted value.
        if (updated != value)
            VLN_STEP(io.Write(group.m_ucMaskReg, updated));
    }
    return LStatus_OK;
}

// Walks the same table as EnableInterrupts but on the clear registers, and writes each selected
// group without comparing first, since the write itself is what acknowledges the interrupt.
LStatus XDevDecoderAdv7619::ClearInterrupts(unsigned int mask)
{
    XI2cDevAuto io(m_oIo);
    for (const SInterruptGroup& group : sc_aoInterruptGroups)
    {
        const unsigned char bits = GroupBits(group, mask);
        if (bits == 0)
            continue;
        unsigned char value = 0;
        VLN_STEP(io.Read(group.m_ucClearReg, value));
        VLN_STEP(io.Write(group.m_ucClearReg, static_cast<unsigned char>(value | bits)));
    }
    return LStatus_OK;
}

// The bit counts as set only when all bits of the mask are set. On a failed read, set keeps the
// caller's value, so the status must be tested first.
LStatus XDevDecoderAdv7619::IsIoBitSet(const SRegisterBit& bit, int& set)
{
    unsigned char value = 0;
    const LStatus status = ReadIo(bit.m_ucRegister, value);
    if (status >= 0)
        set = (value & bit.m_ucMask) == bit.m_ucMask ? 1 : 0;
    return status;
}

LStatus XDevDecoderAdv7619::SetIoBit(const SRegisterBit& bit)
{
    XI2cDevAuto io(m_oIo);
    unsigned char value = 0;
    VLN_STEP(io.Read(bit.m_ucRegister, value));
    return io.Write(bit.m_ucRegister, static_cast<unsigned char>(value | bit.m_ucMask));
}

// Returns 1 only when the raw bit is set and the status bit shows no change left to acknowledge. A
// timeout, a failed register access and a condition that never comes true all give 0, so callers
// cannot tell them apart.
int XDevDecoderAdv7619::WaitForInterruptValid(const SRegisterBit& raw, const SRegisterBit& status,
                                              const SRegisterBit& clear, unsigned long timeoutMs, unsigned int pollMs)
{
    const uint64_t start = OsServices::GetTimeInMs();
    // The unsigned difference is compared, not an absolute deadline. With a timeout of 0 the loop
    // never runs and the chip is not read.
    while (OsServices::GetTimeInMs() - start < timeoutMs)
    {
        int set = 0;
        if (!VLN_ASSERT(IsIoBitSet(raw, set) >= 0))
            return 0;
        if (!set)
        {
            // Only a raw bit that is not set leads to a sleep. With 100 ms and a poll of 10 ms, an
            // absent signal costs about ten reads and the whole timeout.
            m_poMutexOs->SleepMilliSeconds(pollMs);
            continue;
        }
        // The register read takes time too, so a raw bit that is seen only after the timeout has
        // run out is not accepted.
        if (OsServices::GetTimeInMs() - start >= timeoutMs)
            return 0;
        int changed = 0;
        if (!VLN_ASSERT(IsIoBitSet(status, changed) >= 0))
            return 0;
        // A pending change means the raw value may be in transition. After the acknowledge below,
        // the loop starts over at once and reads the raw bit again, so success needs a raw bit
        // seen set with no new change behind it.
        if (!changed)
            return 1;
        // Changed since last acknowledged: acknowledge and look again.
        if (!VLN_ASSERT(SetIoBit(clear) >= 0))
            return 0;
    }
    return 0;
}

// The result doubles as the hot-plug state itself: 1 is a stable cable signal on the active port,
// 0 covers no cable as well as a timeout. Without a cable the call blocks for the full 100 ms.
int XDevDecoderAdv7619::WaitForHotPlugStateValid()
{
    if (m_eActivePort == ePortA)
        return WaitForInterruptValid({0x6F, 0x01}, {0x70, 0x01}, {0x71, 0x01}, 100, 10);
    if (m_eActivePort == ePortB)
        return WaitForInterruptValid({0x6A, 0x80}, {0x6B, 0x80}, {0x6C, 0x80}, 100, 10);
    VLN_ASSERT(false);
    return 0;
}

int XDevDecoderAdv7619::WaitForGeneralPacket()
{
    return WaitForInterruptValid({0x65, 0x04}, {0x66, 0x04}, {0x67, 0x04}, 200, 10);
}

int XDevDecoderAdv7619::WaitForChannelStatusValid()
{
    return WaitForInterruptValid({0x65, 0x80}, {0x66, 0x80}, {0x67, 0x80}, 200, 10);
}

int XDevDecoderAdv7619::WaitForHdmiCoreModeValid()
{
    return WaitForInterruptValid({0x65, 0x08}, {0x66, 0x08}, {0x67, 0x08}, 250, 10);
}

int XDevDecoderAdv7619::WaitForAviInfoFrame()
{
    return WaitForInterruptValid({0x60, 0x01}, {0x61, 0x01}, {0x62, 0x01}, 200, 10);
}

int XDevDecoderAdv7619::WaitForAudioInfoFrame()
{
    return WaitForInterruptValid({0x60, 0x02}, {0x61, 0x02}, {0x62, 0x02}, 200, 10);
}

// Reads the six status registers, drops the cached values each event makes stale, then
// acknowledges what it saw. Nothing is re-read into the cache here; the status readers do that on
// the next request. The first two outputs are reset on entry, but videoChanged and audioChanged
// are only ever set to 1, so the caller must zero them beforehand.
LStatus XDevDecoderAdv7619::HandleInterrupt(int& videoStatusChanged, int& audioStatusChanged, int& videoChanged,
                                            int& audioChanged)
{
    Trace(eAdv7619TraceInterruptStart);
    // The destructor writes the end trace on every way out, including the early returns on a
    // failed register access.
    struct SEnd
    {
        XDevDecoderAdv7619* m_poDriver;
        ~SEnd() { m_poDriver->Trace(eAdv7619TraceInterruptEnd); }
    } end{this};
    videoStatusChanged = audioStatusChanged = 0;

    // The two tables run in parallel: entry i of the clear table acknowledges entry i of the
    // status table. The order also fixes the names given to s[0] to s[5] below.
    static const unsigned char sc_aucStatus[6] = {0x7A, 0x84, 0x61, 0x66, 0x6B, 0x70};
    static const unsigned char sc_aucClear[6] = {0x7B, 0x85, 0x62, 0x67, 0x6C, 0x71};
    // Events may arrive while others are being handled, so the registers are read again after each
    // acknowledge. Three passes bound the time spent when a source keeps raising events.
    for (int pass = 0; pass < 3; ++pass)
    {
        XI2cDevAuto io(m_oIo);
        unsigned char s[6] = {};
        for (int i = 0; i < 6; ++i)
            VLN_STEP(io.Read(sc_aucStatus[i], s[i]));
        const unsigned char edge1 = s[0], edge3 = s[1], level1 = s[2], level2 = s[3], level3 = s[4], level4 = s[5];

        // This block and the next are the ones that set videoChanged, which leads to a
        // source-change notification. The other video blocks raise only videoStatusChanged.
        if ((level1 & 0x01) || (edge1 & 0x01))
        {
            m_oCache.InvalidateAviInfoFrame();
            videoStatusChanged = videoChanged = 1;
        }
        if (edge3 & 0x02)
        {
            m_oCache.InvalidateTimings();
            videoStatusChanged = videoChanged = 1;
        }
        if (edge3 & 0x80)
        {
            m_oCache.InvalidateGeneralPacketData();
            videoStatusChanged = 1;
        }
        // 0xC2 covers bits 7, 6 and 1, so it overlaps the two tests above. With edge3 at 0x80,
        // both the general packet data and the timings are dropped; with 0x40, only the timings.
        if (edge3 & 0xC2)
        {
            m_oCache.InvalidateTimings();
            videoStatusChanged = 1;
        }
        if (level3 & 0x03)
        {
            m_oCache.InvalidateTimings();
            videoStatusChanged = 1;
        }
        // These events also make the cached TMDS clock stale, which the timing tests above leave
        // in place.
        if ((edge3 & 0x02) || (level3 & 0x50))
        {
            m_oCache.InvalidateTimings();
            m_oCache.InvalidateTmdsClock();
            videoStatusChanged = 1;
        }
        // Only the active port counts. A change on the other port is still acknowledged below but
        // leaves the cache and the virtual pin alone.
        const bool cableChange = (m_eActivePort == ePortA && (level4 & 0x01)) ||
                                 (m_eActivePort == ePortB && (level3 & 0x80));
        if (cableChange)
        {
            m_oCache.Invalidate();
            videoStatusChanged = 1;
            if (m_poVirtPin != nullptr)
            {
                // The status bit tells only that the cable signal changed, so the present level is
                // taken from the raw register: 0x6F bit 0 for port A, 0x6A bit 7 for port B.
                unsigned char raw = 0;
                const bool portA = m_eActivePort == ePortA;
                VLN_STEP(io.Read(portA ? 0x6F : 0x6A, raw));
                const bool present = (raw & (portA ? 0x01 : 0x80)) != 0;
                // The level is set before Notify, so that whoever is notified finds the new state
                // on the pin.
                m_poVirtPin->SetPinState(present ? XIoPin::eStateHigh : XIoPin::eStateLow);
                m_poVirtPin->Notify();
            }
        }
        // Drops the cached mode without raising any of the four output flags.
        if (level2 & 0x08)
        {
            m_oCache.InvalidateTimings();
            m_oCache.InvalidateHdmiCoreMode();
        }
        if (level2 & 0x80)
        {
            m_oCache.InvalidateChannelStatus();
            audioStatusChanged = audioChanged = 1;
        }
        if (edge1 & 0x02)
        {
            m_oCache.InvalidateAudioInfoFrame();
            audioStatusChanged = audioChanged = 1;
        }

        bool any = false;
        // Writes back exactly the bits that were read, so a bit raised since then is not
        // acknowledged unseen and shows up in the next pass. Bits that no block above acts on are
        // acknowledged as well.
        for (int i = 0; i < 6; ++i)
            if (s[i] != 0)
            {
                any = true;
                VLN_STEP(io.Write(sc_aucClear[i], s[i]));
            }
        if (!any)
            break;
    }

    // A line still pending after the passes is only logged; the call succeeds all the same.
    if (XDevDecoder::m_poInterruptPin != nullptr)
    {
        int pending = 0;
        VLN_STEP(XDevDecoder::m_poInterruptPin->IsInterruptPending(pending));
        if (pending)
            OsServices::WriteMsg("%sInterrupt still pending\n", static_cast<const char*>(m_strPrefix1));
    }
    return LStatus_OK;
}

// Wraps the handler above and sends the notifications. The two outputs receive the status flags,
// while the notifications depend on the narrower source-changed flags. An edge3 of 0x40 alone
// gives *videoChanged = 1 but no NotifySourceChange.
LStatus XDevDecoderAdv7619::HandleInterrupt(int notifyVideo, int notifyAudio, int* videoChanged, int* audioChanged)
{
    // Both outputs are optional, and are zeroed first so that a failure below leaves them at 0.
    if (videoChanged != nullptr)
        *videoChanged = 0;
    if (audioChanged != nullptr)
        *audioChanged = 0;
    int videoStatus = 0, audioStatus = 0, video = 0, audio = 0;
    const LStatus status = HandleInterrupt(videoStatus, audioStatus, video, audio);
    if (!VLN_ASSERT(status >= 0))
        return status;
    if (videoChanged != nullptr)
        *videoChanged = videoStatus;
    if (audioChanged != nullptr)
        *audioChanged = audioStatus;
    if (notifyVideo && video)
    {
        NotifySourceChange();
        OsServices::WriteMsg("%sVideo source changed (ADV)\n", static_cast<const char*>(m_strPrefix2));
    }
    if (notifyAudio && audio && m_pfnAudioSourceChange != nullptr)
    {
        NotifyAudioSourceChange();
        OsServices::WriteMsg("%sAudio source changed (ADV)\n", static_cast<const char*>(m_strPrefix2));
    }
    return status;
}

// Static pin callback: the driver comes in as an untyped pointer and must be an
// XDevDecoderAdv7619. Both notifications are requested, and 1 is returned if video or audio status
// changed.
int XDevDecoderAdv7619::ReceiveHdmiEventInterrupt(void* driver, XIoPin&, const XIoPin::EPinState&)
{
    if (driver == nullptr)
        return 0;
    int videoStatus = 0, audioStatus = 0;
    static_cast<XDevDecoderAdv7619*>(driver)->ReceiveInterrupt(1, 1, &videoStatus, &audioStatus);
    return videoStatus || audioStatus ? 1 : 0;
}

int XDevDecoderAdv7619::InvalidateCache()
{
    m_oCache.Invalidate();
    return 1;
}

// ---------------------------------------------------------------------------
// Status readers

int XDevDecoderAdv7619::GetHotPlugState(int& hotPlug)
{
    // On a cache miss this waits up to 100 ms. A 0 from a timeout is cached like any other state
    // and is answered from then on until the cache entry is invalidated or updated.
    if (!m_oCache.GetHotPlugState(hotPlug))
    {
        hotPlug = WaitForHotPlugStateValid();
        m_oCache.UpdateHotPlugState(hotPlug);
    }
    return 1;
}

LStatus XDevDecoderAdv7619::UpdateHotPlugState()
{
    m_oCache.UpdateHotPlugState(WaitForHotPlugStateValid());
    return LStatus_OK;
}

int XDevDecoderAdv7619::GetHdmiCoreMode(unsigned int& mode)
{
    if (m_oCache.GetHdmiCoreMode(mode))
        return 1;
    // The update stores its result in the cache, even after a timeout, so the mode is then fetched
    // from there a second time.
    const LStatus status = UpdateHdmiCoreMode();
    if (!VLN_ASSERT(status >= 0) || !VLN_ASSERT(m_oCache.GetHdmiCoreMode(mode)))
        return 0;
    return 1;
}

LStatus XDevDecoderAdv7619::UpdateHdmiCoreMode()
{
    // Mode 0 stays in place when the wait times out, and is also the result when bit 7 of the
    // register is clear.
    unsigned int mode = 0;
    if (WaitForHdmiCoreModeValid())
    {
        XI2cDevAuto hdmi(m_oHdmi);
        XRegAdv7619<RegADV7619_HDMI_REGISTER05H> reg;
        VLN_STEP(hdmi.Read(reg));
        mode = (reg.m_ucValue & 0x80) ? 1 : 0;
    }
    m_oCache.UpdateHdmiCoreMode(mode);
    return LStatus_OK;
}

LStatus XDevDecoderAdv7619::UpdateGeneralPacketData()
{
    LVideo_ColorDepth depth = static_cast<LVideo_ColorDepth>(0);
    if (WaitForGeneralPacket())
    {
        XI2cDevAuto hdmi(m_oHdmi);
        XRegAdv7619<RegADV7619_FIELD1_HEIGHT1> reg;
        VLN_STEP(hdmi.Read(reg));
        // The depth is the top two bits of the register: 0x80 gives 2, 0xC0 gives 3. A timeout
        // caches 0.
        depth = static_cast<LVideo_ColorDepth>(reg.m_ucValue >> 6);
    }
    m_oCache.UpdateGeneralPacketData(depth);
    return LStatus_OK;
}

LStatus XDevDecoderAdv7619::UpdateAviInfoFrame()
{
    // No frame in time is not an error: the cache is told so through the overload without
    // arguments, and OK is returned. Callers therefore have to check validity as well as the
    // status.
    if (!WaitForAviInfoFrame())
    {
        m_oCache.UpdateAviInfoFrame();
        return LStatus_OK;
    }
    tagLVideoIn_InfoFrameHeader header = {};
    CMArray<unsigned char, unsigned char const&> payload;
    {
        XI2cDevAuto infoFrame(m_oInfoFrame);
        XRegAdv7619<RegADV7619_AVI_PACKET_ID> type;
        XRegAdv7619<RegADV7619_AVI_INF_VERS> version;
        XRegAdv7619<RegADV7619_AVI_INF_LEN> length;
        VLN_STEP(infoFrame.Read(type));
        VLN_STEP(infoFrame.Read(version));
        VLN_STEP(infoFrame.Read(length));
        // Bit 7 of the packet ID is stripped, so 0x82 is stored as type 2.
        header.uiType = type.m_ucValue & 0x7F;
        header.uiVersion = version.m_ucValue;
        header.uiLength = length.m_ucValue;
        // The payload follows the checksum byte, one byte per read.
        for (unsigned int i = 0; i < header.uiLength; ++i)
        {
            unsigned char byte = 0;
            VLN_STEP(infoFrame.Read(eAdv7619InfoFrameAviPayload + i, byte));
            // A frame in part is not cached: the last whole one stays.
            if (!CMArray_TryAdd(payload, byte))
                return LStatus_OUT_OF_MEMORY;
        }
    }
    VLN_ASSERT(m_oCache.UpdateAviInfoFrame(header, payload));
    return LStatus_OK;
}

LStatus XDevDecoderAdv7619::UpdateAudioInfoFrame()
{
    // Same handling as for the AVI frame: a timeout is recorded in the cache and reported as OK.
    if (!WaitForAudioInfoFrame())
    {
        m_oCache.UpdateAudioInfoFrame();
        return LStatus_OK;
    }
    tagLAudio_InfoFrameHeader header = {};
    CMArray<unsigned char, unsigned char const&> payload;
    {
        XI2cDevAuto infoFrame(m_oInfoFrame);
        XRegAdv7619<RegADV7619_AUD_PACKET_ID> type;
        XRegAdv7619<RegADV7619_AUD_INF_VERS> version;
        XRegAdv7619<RegADV7619_AUD_INF_LEN> length;
        VLN_STEP(infoFrame.Read(type));
        VLN_STEP(infoFrame.Read(version));
        VLN_STEP(infoFrame.Read(length));
        header.uiType = type.m_ucValue & 0x7F;
        header.uiVersion = version.m_ucValue;
        // The header keeps the length the chip reports even when the payload is cut. A reported 25
        // is cached as 25 along with 10 payload bytes.
        header.uiLength = length.m_ucValue;
        // The cache keeps 10 payload bytes: no more is read, whatever the
        // length the chip reports.
        const unsigned int count = header.uiLength < 10 ? header.uiLength : 10;
        if (count != 0)
        {
            unsigned char bytes[10] = {};
            VLN_STEP(infoFrame.Read(eAdv7619InfoFrameAudioPayload, bytes, count));
            // A frame in part is not cached: the last whole one stays.
            for (unsigned int i = 0; i < count; ++i)
                if (!CMArray_TryAdd(payload, bytes[i]))
                    return LStatus_OUT_OF_MEMORY;
        }
    }
    // A length of 0 caches the header alone (the cache reports it).
    m_oCache.UpdateAudioInfoFrame(header, payload);
    return LStatus_OK;
}

// Reads five consecutive channel status bytes and caches them only once they decode to a valid
// status. After a failed read or decode the cache entry is left as it was.
LStatus XDevDecoderAdv7619::UpdateChannelStatus()
{
    if (!WaitForChannelStatusValid())
    {
        m_oCache.UpdateChannelStatusData();
        return LStatus_OK;
    }
    unsigned char bytes[5] = {};
    {
        XI2cDevAuto hdmi(m_oHdmi);
        for (unsigned int i = 0; i < 5; ++i)
            if (!VLN_ASSERT(hdmi.Read(RegADV7619_CHANNEL_STATUS_DATA1::sc_uiReg + i, bytes[i]) >= 0))
                return LStatus_FAIL;
    }
    tagChannelStatusData status = {};
    if (!VLN_ASSERT(DecodeChannelStatus(status, bytes, 0) != 0) || !VLN_ASSERT(status.uiValid != 0))
        return LStatus_FAIL;
    m_oCache.UpdateChannelStatusData(status);
    return LStatus_OK;
}

// ---------------------------------------------------------------------------
// InfoFrame read slots

namespace
{

// The AVI InfoFrame is answered only for a detected, capturable source.
bool IsSourceCaptured(const XCachedData& cache)
{
    // Only the cache is asked, with no chip access. If it cannot supply timings, or the active
    // width or height is 0, the source counts as not captured.
    int capturable = 0, detected = 0;
    tagLVideo_VidParam timing = {};
    return cache.GetVideoTimings(capturable, detected, timing) && capturable && detected && timing.uiHActive != 0 &&
           timing.uiVActive != 0;
}

} // namespace

// OK with an all-zero header means that no valid frame is cached or that the source is not
// captured, so the caller must look at the header and not just the status.
LStatus XDevDecoderAdv7619::ReadAviInfoFrameHeader(tagLVideoIn_InfoFrameHeader& header)
{
    header = tagLVideoIn_InfoFrameHeader();
    if (!m_oCache.IsValidAviInfoFrame())
        VLN_STEP(UpdateAviInfoFrame());
    // Validity is tested again because the update can succeed without having received a frame.
    if (IsSourceCaptured(m_oCache) && m_oCache.IsValidAviInfoFrame())
        m_oCache.GetAviInfoFrameHeader(header);
    return LStatus_OK;
}

LStatus XDevDecoderAdv7619::ReadAviInfoFrameData(unsigned int length, unsigned char* data)
{
    if (length == 0 || data == nullptr)
        return LStatus_INVALID_PARAM;
    // Zeroed before anything can fail, so the buffer has defined contents on each later return. An
    // uncaptured source gives these zeros with OK.
    std::memset(data, 0, length);
    if (!m_oCache.IsValidAviInfoFrame())
        VLN_STEP(UpdateAviInfoFrame());
    if (IsSourceCaptured(m_oCache) && !VLN_ASSERT(m_oCache.GetAviInfoFrame().GetData(length, data)))
        return LStatus_INVALID_PARAM;
    return LStatus_OK;
}

LStatus XDevDecoderAdv7619::ReadAudioInfoFrameHeader(tagLAudio_InfoFrameHeader& header)
{
    header = tagLAudio_InfoFrameHeader();
    if (!m_oCache.IsValidAudioInfoFrame())
    {
        const LStatus status = UpdateAudioInfoFrame();
        // When the update succeeds but still leaves no valid frame, its OK status is returned with
        // the header zeroed. ReadAudioInfoFrameData returns LStatus_FAIL in the same case. Neither
        // of them asks for a captured source, unlike the AVI readers.
        if (!VLN_ASSERT(status >= 0) || !VLN_ASSERT(m_oCache.IsValidAudioInfoFrame()))
            return status;
    }
    m_oCache.GetAudioInfoFrameHeader(header);
    return LStatus_OK;
}

LStatus XDevDecoderAdv7619::ReadAudioInfoFrameData(unsigned int length, unsigned char* data)
{
    if (length == 0 || data == nullptr)
        return LStatus_INVALID_PARAM;
    // The whole buffer is zeroed because at most 16 bytes are requested from the cache: with a
    // length of 32, bytes 16 to 31 stay 0.
    std::memset(data, 0, length);
    if (!m_oCache.IsValidAudioInfoFrame())
    {
        const LStatus status = UpdateAudioInfoFrame();
        if (!VLN_ASSERT(status >= 0))
            return status;
        if (!VLN_ASSERT(m_oCache.IsValidAudioInfoFrame()))
            return LStatus_FAIL;
    }
    // The payload kept (10 bytes) and zeros, up to the 16 bytes of a frame.
    m_oCache.GetAudioInfoFrameData(length < 16 ? length : 16, data);
    return LStatus_OK;
}
