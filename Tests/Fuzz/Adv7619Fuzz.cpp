// The ADV7619 receiver's readers of what an HDMI source sends: timings,
// InfoFrames, channel status and interrupt status as the chip reports them.
// A 1080p60 HDMI source with 48 kHz PCM audio is set up, the input's bytes
// overwrite chip registers, then video and audio detection, the interrupt
// handler and the InfoFrame slots run; every answer must stay inside what
// the registers can express.
//
// Input: a flag byte (bit 0: the source is DVI, bit 1: 4:2:0 colour), then
// triplets of map number (0-8), register, value. IO 0x6A keeps the TMDS
// lock the source gives, so a measurement never waits out its time-out.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "FuzzReceiverFpga.h"
#include "OsServices.h"
#include "SimAdv7619.h"
#include "SimClock.h"
#include "SimI2cBus.h"
#include "SimIoPin.h"
#include "XDevDecoderAdv7619.h"
#include "XServices.h"
#include "XServicesCore.h"

namespace
{

void Check(bool condition)
{
    if (!condition)
        std::abort();
}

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
    SimAdv7619 chip(bus, 0x98, 0x9A);
    SimI2c i2c(bus, "I2c1", 400000);
    SimIoPin powerPin(os, "Power");
    XIoPinCtrl power(powerPin, XIoPin::eStateHigh, XIoPin::eStateLow);
    XDevDecoderAdv7619 adv(services, "Adv0", *fpga->fpga, i2c, 400000, 0x98, 0x9A, 0x80, 0x7C, 0x4C, 0x64, 0x6C, 0x68,
                           0x44, power, nullptr, nullptr, nullptr);
    Check(adv.IsValid() != 0);
    // The chip powers up with its supply; its maps are placed by Init.
    Check(adv.Init() == LStatus_OK);

    tagLVideo_VidParam t = {};
    t.uiHActive = 1920, t.uiVActive = 1080, t.uiHFrontPorch = 88, t.uiHSync = 44, t.uiHBackPorch = 148;
    t.uiVFrontPorch = 4, t.uiVSync = 5, t.uiVBackPorch = 36;
    SimAdv7619::SSource source =
        (data[0] & 1) ? SimAdv7619::Dvi(t, 148500) : SimAdv7619::Hdmi(t, 148500);
    if ((data[0] & 2) && source.m_aucAvi.size() > 3)
        source.m_aucAvi[3] = 0x60;
    SimAdv7619::AddPcmAudio(source, 0x02, 0x01);
    chip.SetSource(source);
    for (size_t at = 1; at + 3 <= size; at += 3)
    {
        const int map = data[at] % SimAdv7619::eMapCount;
        if (map == SimAdv7619::eIo && data[at + 1] == 0x6A)
            continue;
        chip.Poke(map, data[at + 1], data[at + 2]);
    }

    int capturable = -1, detected = -1;
    tagLVideo_VidParam timing = {};
    const LStatus video = adv.DetectSource(capturable, detected, timing);
    Check(video >= LStatus_HARDWARE_MALFUNCTION);
    if (video >= 0 && capturable == 1)
    {
        // Thirteen bits, doubled at most for 4:2:0; a frame of two fields.
        Check(timing.uiHActive != 0 && timing.uiHActive <= 2 * 0x1FFF);
        Check(timing.uiVActive != 0 && timing.uiVActive <= 2 * 0x1FFF);
        Check(timing.uiPixelClockKHz != 0);
    }
    tagLVideo_VidParam cached = {};
    const LStatus cachedStatus = adv.GetDetectedVideoParameters(cached);
    Check(cachedStatus == LStatus_OK || cachedStatus == LStatus_NOT_OPTIMAL);

    const LStatus audio = adv.DetectAudioSource(capturable, detected);
    Check(audio >= LStatus_HARDWARE_MALFUNCTION);
    tagLAudioFormat_Descriptor descriptor = {};
    adv.GetDetectedAudioParameters(descriptor);
    Check(descriptor.uiNumberOfChannel <= 8);
    if (descriptor.eAudioFormat != 0)
        Check(descriptor.uiIsPcm == 1 && descriptor.uiNumberOfPlan == 1 && descriptor.uiNumberOfChannel >= 2);

    unsigned char avi[32] = {};
    adv.ReadAviInfoFrameData(sizeof(avi), avi);
    unsigned char frame[32];
    for (unsigned char& byte : frame)
        byte = 0xA5;
    if (adv.ReadAudioInfoFrameData(sizeof(frame), frame) == LStatus_OK)
        for (size_t i = 10; i < sizeof(frame); ++i)
            Check(frame[i] == 0);
    tagLAudio_InfoFrameHeader header = {};
    adv.ReadAudioInfoFrameHeader(header);
    Check(header.uiType <= 0x7F);
    int a = 0, b = 0, c = 0, d = 0;
    Check(adv.HandleInterrupt(a, b, c, d) == LStatus_OK);
    return 0;
}
