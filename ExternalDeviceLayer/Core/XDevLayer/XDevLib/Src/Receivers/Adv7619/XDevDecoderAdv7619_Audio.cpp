// The ADV7619 driver's audio side: the audio detection step machine, the
// format slots resting on it and the chip's audio diagnostics.
#include "LAudioFormat.h"
#include "OsServices.h"
#include "VlnAssert.h"
#include "XDevDecoderAdv7619.h"
#include "XDevDecoderAdv7619Private.h"
#include "XTimedMutexGuard.h"

namespace
{

// One budget in milliseconds for the whole detection; the wait for a stable signal gets only what
// is left of it.
constexpr uint64_t sc_uiAudioDetectionTimeoutMs = 2500;
// Ten passes that find the cache still valid stay in step 3; the eleventh moves on to step 6.
constexpr int sc_iConfirmations = 10;

bool AudioCacheComplete(const XCachedData& cache)
{
    return cache.IsValidAudioStatus() && cache.IsValidAudioInfoFrame() && cache.IsValidChannelStatus();
}

} // namespace

// Walks clock (1), ACR packet and lock (2), InfoFrame (4), channel status (5), repeated
// confirmation (3), format lookup (6) and storing (7), all under the driver mutex. Step 0 chooses
// between this walk and the cached answer in step 8. A missing source or a timeout still returns
// LStatus_OK, so callers must look at capturable and detected; a failed register or interrupt
// access returns LStatus_FAIL.
LStatus XDevDecoderAdv7619::DetectAudioSource(int& capturable, int& detected)
{
    // The ignore count is raised only once the mutex is held: a failed wait
    // leaves every other holder's count alone.
    if (!VLN_ASSERT(XTimedMutexGuard::Acquire(*m_poMutexOs, m_hMutex, sc_uiMutexTimeoutMs)))
        return LStatus_HARDWARE_MALFUNCTION;
    SetIgnoreInterruptState(1);
    capturable = detected = 0;
    tagLAudioFormat_Descriptor descriptor = {};
    const uint64_t start = OsServices::GetTimeInMs();
    LStatus result = LStatus_FAIL;
    int videoChanged = 0;
    int confirmations = 0;
    int step = 0;
    for (;;)
    {
        const uint64_t stepStart = OsServices::GetTimeInMs();
        // Leaves the loop once 2500 ms have passed. Since a step runs with at most 2499 ms
        // elapsed, the subtraction in step 2 leaves at least 1 ms and cannot wrap below zero.
        if (stepStart - start > sc_uiAudioDetectionTimeoutMs - 1)
        {
            OsServices::WriteMsg("%s | Audio detection failed%s!\n", static_cast<const char*>(m_strName),
                                 " (Timeout reached)");
            result = LStatus_OK;
            break;
        }
        if (step == 0 || step == 3)
        {
            int videoStatus = 0, audioStatus = 0, video = 0, audio = 0;
            if (!VLN_ASSERT(HandleInterrupt(videoStatus, audioStatus, video, audio) >= 0))
                break;
            // Video changes seen while looking for audio are collected here and reported once
            // after the loop, so that they are not lost.
            videoChanged |= video;
            if (step == 0)
            {
                if (AudioCacheComplete(m_oCache))
                    step = 8;
                else
                {
                    // The old status and format list go before measuring, so a walk that fails
                    // halfway does not leave the former source's formats listed.
                    m_oCache.InvalidateAudioStatus();
                    RemoveAllSupportedAudioFormats();
                    step = 1;
                }
            }
            else if (m_oCache.IsValidChannelStatus() && m_oCache.IsValidAudioInfoFrame() &&
                     m_oCache.IsValidTmdsClock())
                step = ++confirmations <= sc_iConfirmations ? 3 : 6;
            else
            {
                // Part of the cached data was lost during confirmation. Everything gathered so far
                // is dropped and the count restarts, so that values of two different signals are
                // not mixed.
                descriptor = tagLAudioFormat_Descriptor();
                detected = 0;
                confirmations = 0;
                step = 1;
            }
        }
        else if (step == 1)
        {
            unsigned int tmdsKHz = 0;
            // Goes through the cache, whose clock entry step 3 checks again. Without a clock the
            // walk jumps to step 6 with nothing detected.
            GetTmdsClockKHz(500, tmdsKHz);
            step = tmdsKHz != 0 ? 2 : 6;
        }
        else if (step == 2)
        {
            int acr = 0;
            if (!VLN_ASSERT(IsAcrPacketReceived(acr) >= 0))
                break;
            const uint64_t elapsed = stepStart - start;
            // Needs the ACR packet first, then waits with the time left: at 600 ms elapsed the
            // wait may take 1900 ms. Failing either ends in step 6.
            step = acr && WaitForStableAudioSignal(static_cast<unsigned long>(sc_uiAudioDetectionTimeoutMs - elapsed))
                       ? 4
                       : 6;
        }
        else if (step == 4)
        {
            // The next step is set before the reads because the continue below leaves this branch
            // early; a frame still missing is then caught by step 3, which restarts the walk.
            step = 5;
            if (!m_oCache.IsValidAudioInfoFrame())
            {
                if (!VLN_ASSERT(UpdateAudioInfoFrame() >= 0))
                    break;
                if (!m_oCache.IsValidAudioInfoFrame())
                    continue;
            }
            AudioInfoFrameData decoded = {};
            if (m_oCache.GetAudioInfoFrameData(decoded))
                descriptor.uiNumberOfChannel = decoded.uiChannelCount;
        }
        else if (step == 5)
        {
            step = 3;
            if (!m_oCache.IsValidChannelStatus())
            {
                if (!VLN_ASSERT(UpdateChannelStatus() >= 0))
                    break;
                if (!m_oCache.IsValidChannelStatus())
                    continue;
            }
            tagChannelStatusData status = {};
            m_oCache.GetChannelStatusData(status);
            // Only channel status marked valid counts as a detected source; otherwise the sample
            // rate and size stay zero.
            if (status.uiValid)
            {
                descriptor.uiSampleRate = status.uiSampleRate;
                descriptor.uiSampleSize = status.uiSampleSize;
                detected = 1;
            }
        }
        else if (step == 6)
        {
            if (detected)
            {
                // A channel count of zero means none was decoded, and stereo is assumed for the
                // lookup.
                if (descriptor.uiNumberOfChannel == 0)
                    descriptor.uiNumberOfChannel = 2;
                descriptor.uiIsPcm = 1;
                descriptor.uiNumberOfPlan = 1;
                // Starts at zero, the value tested below as "no format", so a lookup that fills in
                // nothing leaves the source detected but not capturable.
                LAudioFormat format = static_cast<LAudioFormat>(0);
                LAudioFormat_GetAudioFormat(descriptor.uiSampleRate, descriptor.uiSampleSize,
                                            descriptor.uiNumberOfChannel, 1, &format);
                descriptor.eAudioFormat = format;
            }
            // Stored even when nothing was detected, so an empty descriptor replaces that of the
            // former source.
            m_oAudioFormat = descriptor;
            if (descriptor.eAudioFormat != static_cast<LAudioFormat>(0))
            {
                AddSupportedAudioFormat(descriptor.eAudioFormat);
                capturable = 1;
            }
            step = 7;
        }
        else if (step == 7)
        {
            m_oCache.UpdateAudioStatus(capturable, detected);
            result = LStatus_OK;
            break;
        }
        else
        {
            if (VLN_ASSERT(m_oCache.GetAudioStatus(capturable, detected)))
                result = LStatus_OK;
            break;
        }
    }
    // Sent while the mutex is held and the ignore count is still raised; both are released
    // afterwards, in reverse order of taking.
    if (videoChanged)
        NotifySourceChange();
    SetIgnoreInterruptState(0);
    m_poMutexOs->Mutex_Release(m_hMutex);
    return result;
}

// An empty list, tested at index 0, triggers a full detection first, so this call can block for
// seconds. A failed detection is reported as the end of the list.
LStatus XDevDecoderAdv7619::EnumSupportedAudioFormat(unsigned int index, LAudioFormat& format)
{
    LAudioFormat first = static_cast<LAudioFormat>(0);
    if (GetSupportedAudioFormat(0, first) < 0)
    {
        int capturable = 0, detected = 0;
        if (DetectAudioSource(capturable, detected) < 0)
            return LStatus_NO_MORE_DATA;
    }
    const LStatus status = GetSupportedAudioFormat(index, format);
    // Positive status codes are flattened to LStatus_OK; negative ones, such as for an index past
    // the end, pass through.
    return status > 0 ? LStatus_OK : status;
}

// The descriptor is filled in either case; LStatus_NOT_OPTIMAL tells the caller that the cache
// behind it is incomplete.
LStatus XDevDecoderAdv7619::GetDetectedAudioParameters(tagLAudioFormat_Descriptor& descriptor) const
{
    descriptor = m_oAudioFormat;
    return AudioCacheComplete(m_oCache) ? LStatus_OK : LStatus_NOT_OPTIMAL;
}

LStatus XDevDecoderAdv7619::ValidateAudio(LAudio_SignalType type) const
{
    // The list has no count: LAudio_SignalType_INVALID ends it.
    for (unsigned int i = 0;; ++i)
    {
        const LAudio_SignalType listed = GetAudioSignalType(i);
        if (listed == LAudio_SignalType_INVALID)
            break;
        if (listed == type)
            return LStatus_OK;
    }
    VLN_ASSERT(false);
    return LStatus_INVALID_PARAM;
}

LStatus XDevDecoderAdv7619::IsAcrPacketReceived(int& received)
{
    XRegAdv7619<RegADV7619_HDMI_LVL_RAWSTATUS2> raw;
    XI2cDevAuto io(m_oIo);
    const LStatus status = io.Read(raw);
    // On a failed read received keeps its old value, so callers should initialise it.
    if (status >= 0)
        received = (raw.m_ucValue & 0x02) ? 1 : 0;
    return status;
}

// Polls the audio PLL lock bit every millisecond until it is set or the time is up. The lock is
// tested before the clock, so even a timeout of 0 gets one reading.
int XDevDecoderAdv7619::WaitForStableAudioSignal(unsigned long timeoutMs)
{
    const uint64_t start = OsServices::GetTimeInMs();
    int locked = 0;
    for (;;)
    {
        XRegAdv7619<RegADV7619_HDMI_REGISTER04H> pll;
        {
            // The braces end the device object's life before the sleep, so it is not kept across
            // the wait.
            XI2cDevAuto hdmi(m_oHdmi);
            if (hdmi.Read(pll) < 0)
                return 0;
        }
        if (pll.m_ucValue & 0x01)
        {
            locked = 1;
            break;
        }
        if (OsServices::GetTimeInMs() - start >= timeoutMs)
            break;
        m_poMutexOs->SleepMilliSeconds(1);
    }
    XRegAdv7619<RegADV7619_HDMI_LVL_RAWSTATUS2> raw;
    XI2cDevAuto io(m_oIo);
    if (io.Read(raw) < 0)
        return locked;
    // Lock alone is not enough: bit 0x40 must also be clear. If that register cannot be read, the
    // lock decides alone.
    return locked && !(raw.m_ucValue & 0x40) ? 1 : 0;
}

LStatus XDevDecoderAdv7619::PrintAudioMuteStatus()
{
    // All registers are read before the first line is printed, so a failed read gives no partial
    // report.
    unsigned char io65 = 0, io6A = 0, io7E = 0, io83 = 0, hdmi18 = 0, hdmi04 = 0, hdmi05 = 0;
    {
        XI2cDevAuto io(m_oIo);
        if (!VLN_ASSERT(io.Read(0x65, io65) >= 0) || !VLN_ASSERT(io.Read(0x6A, io6A) >= 0) ||
            !VLN_ASSERT(io.Read(0x7E, io7E) >= 0) || !VLN_ASSERT(io.Read(0x83, io83) >= 0))
            return LStatus_FAIL;
    }
    {
        XI2cDevAuto hdmi(m_oHdmi);
        if (!VLN_ASSERT(hdmi.Read(0x18, hdmi18) >= 0) || !VLN_ASSERT(hdmi.Read(0x04, hdmi04) >= 0) ||
            !VLN_ASSERT(hdmi.Read(0x05, hdmi05) >= 0))
            return LStatus_FAIL;
    }
    // Picks one bit as 0 or 1: with io65 at 0x22, bits 5 and 1 give 1, so AVMute and ACR packet
    // both print 1.
    auto bit = [](unsigned char value, int index) { return static_cast<unsigned int>((value >> index) & 1); };
    const struct
    {
        const char* m_pszLabel;
        unsigned int m_uiBit;
    } lines[] = {
        {"Audio sample packet detected", bit(hdmi18, 0)},  {"Parity error", bit(io83, 4)},
        {"TMDS clock irregular/missing pulse", bit(io83, 6)}, {"Audio PLL locked", bit(hdmi04, 0)},
        {"TMDS PLL locked", bit(hdmi04, 1)},               {"ACR packet received", bit(io65, 1)},
        {"Flatline bit in audio packet", bit(io83, 2)},    {"Audio FIFO underflow", bit(io7E, 6)},
        {"Audio FIFO overflow", bit(io7E, 5)},             {"AVMute in general control packet", bit(io65, 5)},
        {"HDMI_MODE", bit(hdmi05, 7)},                     {"CTS change exceeded the threshold", bit(io7E, 4)},
        {"N changed", bit(io7E, 3)},                       {"Channel mode changed", bit(io83, 5)},
        {"Audio packet error", bit(io7E, 2)},              {"TMDS clock detected", bit(io6A, 4)},
    };
    OsServices::WriteMsg("-----------------\n");
    OsServices::WriteMsg("Internal mute: %u\n", bit(io65, 6));
    for (const auto& line : lines)
        OsServices::WriteMsg("  %-36s: %u\n", line.m_pszLabel, line.m_uiBit);
    return LStatus_OK;
}
