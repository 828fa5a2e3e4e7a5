// The ADV7842 receiver's readers of what a source sends: HDMI timings and TMDS
// clock, the analog STDI read-back, the composite lock, InfoFrames, channel
// status and interrupt status as the chip reports them. A valid source of the
// kind the input chooses is set up (1080p60 HDMI with 48 kHz PCM audio, a
// locked 1024x768 or 1080i analog mode, a locked 576-line composite signal), the
// input's bytes overwrite chip registers, then detection, audio detection,
// the InfoFrame and channel-status readers and the interrupt handler run;
// every answer must stay inside what the registers can express.
//
// Input: a flag byte (bits 1-0: 0 or 3 HDMI, 1 analog graphics, 2 composite;
// bit 2: the HDMI source is 4:2:0; bit 3: the analog mode is 1080i, as CP
// 0xB1 reads what the source gives whatever is written there), then
// triplets of map number (0-11), register, value. Waits run on the test
// clock.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "AudioInfoFrame.h"
#include "ChannelStatus.h"
#include "FuzzReceiverFpga.h"
#include "OsServices.h"
#include "SimAdv7842.h"
#include "SimClock.h"
#include "SimI2cBus.h"
#include "SimIoPin.h"
#include "XDevDecoderAdv7842.h"
#include "XServices.h"
#include "XServicesCore.h"

namespace
{

void Check(bool condition)
{
    if (!condition)
        std::abort();
}

// A buffer of the caller's filled with a marker: whatever a reader leaves
// beyond the registers it may read shows.
constexpr size_t sc_uiBufferSize = 300;
constexpr unsigned char sc_ucMarker = 0xA5;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    OsServices::SetMsgLevel(0, 0, 0);
    if (size < 1)
        return 0;
    SimClock clock;
    static SFpga* fpga = new SFpga();

    OsServices os(nullptr);
    XServicesCore core(nullptr, &os, nullptr, nullptr, nullptr, nullptr);
    XServices services(&core, nullptr, nullptr, nullptr);
    SimI2cBus bus;
    bus.SetLogging(false); // long status polls: no log that grows with them
    SimAdv7842 chip(bus, 0x40);
    SimI2c i2c(bus, "I2c2", 400000);
    SimIoPin powerPin(os, "AdvPower");
    XIoPinCtrl power(powerPin, XIoPin::eStateHigh, XIoPin::eStateLow);
    XDevDecoderAdv7842 adv(services, *fpga->fpga, i2c, 400000, 0x40, 0x90, 0x94, 0x84, 0x80, 0x7C, 0x4C, 0x64, 0x6C,
                           0x68, 0x44, 0x48, power, nullptr, nullptr, nullptr);
    Check(adv.IsValid() != 0);
    Check(adv.Reset(1) == LStatus_OK);

    const unsigned int kind = (data[0] & 3) % 3;
    const unsigned int signalTypes[3] = {16, 1, 3};
    adv.SetSignalType(static_cast<LVideo_SignalType>(signalTypes[kind]));
    if (kind == 0)
    {
        tagLVideo_VidParam t = {};
        t.uiHActive = 1920, t.uiVActive = 1080, t.uiHFrontPorch = 88, t.uiHSync = 44, t.uiHBackPorch = 148;
        t.uiVFrontPorch = 4, t.uiVSync = 5, t.uiVBackPorch = 36;
        t.uiFlags = LVideo_VidParamFlag_HSYNC_POSITIVE | LVideo_VidParamFlag_VSYNC_POSITIVE;
        SimAdv7842::SHdmiSource source = SimAdv7842::Hdmi(t, 148500);
        if ((data[0] & 4) != 0)
        {
            source.m_b420 = true;
            if (source.m_aucAvi.size() > 4)
                source.m_aucAvi[4] = 0x60;
        }
        // Two-channel PCM from the stream; 48 kHz, 16 bits in the channel status.
        source.m_aucAudioInfoFrame = {0x84, 0x01, 0x0A, 0x00, 0x01, 0x00, 0, 0, 0, 0, 0, 0, 0};
        source.m_aucChannelStatus = {0x00, 0x00, 0x00, 0x02, 0x02};
        chip.SetHdmi(source);
    }
    else if (kind == 1)
    {
        if ((data[0] & 8) != 0)
            chip.SetAnalog(8139, 562, true);
        else
            chip.SetAnalog(4741, 806, false);
    }
    else
        chip.SetComposite(true, true);
    for (size_t at = 1; at + 3 <= size; at += 3)
        chip.Poke(data[at] % SimAdv7842::eMapCount, data[at + 1], data[at + 2]);

    int capturable = 0, detected = 0;
    tagLVideo_VidParam timing = {};
    const LStatus video = adv.DetectSource(capturable, detected, timing);
    Check(video >= LStatus_HARDWARE_MALFUNCTION);
    Check(capturable == detected);
    if (video >= 0 && capturable == 1)
    {
        // Thirteen bits, doubled at most for 4:2:0; a frame of two fields.
        Check(timing.uiHActive != 0 && timing.uiHActive <= 2 * 0x1FFF);
        Check(timing.uiVActive != 0 && timing.uiVActive <= 2 * 0x1FFF);
        Check(timing.uiPixelClockKHz != 0);
        tagLVideo_VidParam cached = {};
        Check(adv.GetDetectedVideoParameters(cached) == LStatus_OK);
        Check(cached.uiHActive == timing.uiHActive && cached.uiVActive == timing.uiVActive &&
              cached.uiPixelClockKHz == timing.uiPixelClockKHz);
    }

    const LStatus audio = adv.DetectAudioSource(capturable, detected);
    Check(audio >= LStatus_HARDWARE_MALFUNCTION);
    tagLAudioFormat_Descriptor descriptor = {};
    Check(adv.GetDetectedAudioParameters(descriptor) == LStatus_OK);
    Check(descriptor.uiNumberOfChannel <= 8);
    if (descriptor.eAudioFormat != 0)
        Check(capturable == 1 && descriptor.uiIsPcm == 1 && descriptor.uiNumberOfPlan == 1 &&
              descriptor.uiNumberOfChannel >= 2);
    LAudioFormat format = static_cast<LAudioFormat>(0);
    adv.EnumSupportedAudioFormat(0, format);

    tagLVideoIn_InfoFrameHeader aviHeader = {};
    Check(adv.ReadAviInfoFrameHeader(aviHeader) >= LStatus_HARDWARE_MALFUNCTION);
    Check(aviHeader.uiType <= 0x7F);
    // The AVI reader reads registers 0x00-0xFF, the audio one 0x1D-0xFF.
    const struct
    {
        LStatus (XDevDecoderAdv7842::*m_pfnRead)(unsigned int, unsigned char*);
        size_t m_uiRegisters;
    } readers[] = {{&XDevDecoderAdv7842::ReadAviInfoFrameData, 0x100},
                   {&XDevDecoderAdv7842::ReadAudioInfoFrameData, 0x100 - 0x1D}};
    for (const auto& reader : readers)
    {
        unsigned char buffer[sc_uiBufferSize];
        for (unsigned char& byte : buffer)
            byte = sc_ucMarker;
        if ((adv.*reader.m_pfnRead)(sizeof(buffer), buffer) == LStatus_OK)
            for (size_t i = reader.m_uiRegisters; i < sizeof(buffer); ++i)
                Check(buffer[i] == 0);
    }
    tagLAudio_InfoFrameHeader audioHeader = {};
    adv.ReadAudioInfoFrameHeader(audioHeader);
    Check(audioHeader.uiType <= 0x7F);
    AudioInfoFrameData frame = {};
    if (adv.ReadAudioInfoFrame(frame) == LStatus_OK)
        Check(frame.uiChannelCount <= 8 && frame.uiSampleSize <= 24);
    tagChannelStatusData status = {};
    adv.ReadChannelStatus(status);

    int videoChanged = -1, audioChanged = -1;
    Check(adv.HandleInterrupt(1, 1, &videoChanged, &audioChanged) == LStatus_OK);
    Check((videoChanged == 0 || videoChanged == 1) && audioChanged == 0);
    return 0;
}
