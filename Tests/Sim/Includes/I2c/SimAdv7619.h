// The ADV7619 HDMI receiver on the I2C bus simulator, with a source generator.
//
//   SimI2cBus bus;
//   SimAdv7619 adv(bus, 0x98, 0x9A);     // IO map at 0x98 until IO 0x1B = 0x01 moves it to 0x9A
//   SimAdv7619::SSource source = SimAdv7619::Hdmi(timing1080p60, 148500);
//   adv.SetSource(source);               // port A plugged, TMDS locked, timing, InfoFrames
//   adv.GetWrites();                     // {{map, reg, value}, ...} in bus order
//
// The other maps answer at the addresses the driver writes into IO 0xF4-0xFD
// (none before). Status registers come in raw / latched / clear groups: the
// port A cable (IO 0x6F / 0x70 / 0x71), the TMDS clock and lock and the port B
// cable (0x6A / 0x6B / 0x6C), the HDMI packets (0x65 / 0x66 / 0x67), the
// InfoFrames received (0x60 / 0x61 / 0x62), and the edge events (0x7A / 0x7B,
// 0x84 / 0x85). The generator writes what a source makes the chip report:
// the vertical counts in half lines, the TMDS frequency in 1/128 MHz, the
// InfoFrames in the INFOFRAME map, the channel status in the HDMI map.
// Thread-safe as its base.
#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

#include "LApiTypes.h"
#include "SimI2cMultiMapChip.h"

class SimAdv7619 : public SimI2cMultiMapChip
{
public:
    // Map numbers, in the driver's order of its map devices.
    enum EMap : int
    {
        eIoPowerOn = 0,
        eIo = 1,
        eCec = 2,
        eInfoFrame = 3,
        eAfe = 4,
        eRepeater = 5,
        eHdmi = 6,
        eCp = 7,
        eEdid = 8,
        eMapCount = 9,
    };

    struct SSource
    {
        int m_iPort = 0; // 0 port A, 1 port B
        bool m_bCable = true;
        bool m_bHdmi = true;
        unsigned int m_uiTmdsKHz = 0; // 0: no TMDS clock
        bool m_bTmdsLocked = true;
        tagLVideo_VidParam m_oTiming = {}; // frame timing; interlaced: per field below
        // Field 1 porches of an interlaced source (field 0 is the timing's).
        unsigned int m_uiField1FrontPorch = 0, m_uiField1Sync = 0, m_uiField1BackPorch = 0;
        unsigned int m_uiDepth = 0;     // HDMI 0x0B bits 7-6
        uint8_t m_ucColorSpace = 0;     // HDMI 0x53 bits 3-0
        bool m_bSignalReady = true;     // HDMI 0x07 bits 7 and 5
        std::vector<uint8_t> m_aucAvi;  // type, version, length, payload (empty: none)
        std::vector<uint8_t> m_aucAudioInfoFrame;
        std::vector<uint8_t> m_aucChannelStatus; // five bytes (empty: no valid channel status)
        bool m_bAcr = false;
        bool m_bAudioPllLocked = false;
        bool m_bMuted = false;
    };

    SimAdv7619(SimI2cBus& bus, uint8_t ioPowerOnAddress, uint8_t ioAddress);

    // An HDMI source with an AVI InfoFrame (RGB, length 13), or a DVI source.
    static SSource Hdmi(const tagLVideo_VidParam& timing, unsigned int tmdsKHz);
    static SSource Dvi(const tagLVideo_VidParam& timing, unsigned int tmdsKHz);
    // 48 kHz (or the rate's code), 16-bit PCM with an audio InfoFrame of the channel count's code.
    static void AddPcmAudio(SSource& source, uint8_t rateCode, uint8_t channelCountCode);

    // Fills the registers; the raw changes latch as on the chip.
    void SetSource(const SSource& source);
    void Unplug(int port = 0);
    // Edge events: a new AVI InfoFrame (IO 0x7A bit 0), a video change (IO 0x84 bit 1).
    void NewAviInfoFrame() { Raise(eIo, 0x7A, 0x01); }
    void VideoChange() { Raise(eIo, 0x84, 0x02); }

    // Supply off: no map answers; on: the IO map at its power-on address
    // again, the others unplaced (register contents are kept).
    void SetPowered(bool on);
    // The audio the chip passes on to what sits behind it (its I2S output
    // and the IEC 60958 channel status with it): true while it is powered
    // and an HDMI source's audio is locked (TMDS, audio PLL, five bytes of
    // channel status) and not muted; channelStatus gets the five bytes.
    bool GetAudioOutput(std::vector<uint8_t>& channelStatus) const;
    bool IsPowerOnMoved() const { return GetMapAddress(eIo) != 0 && GetMapAddress(eIoPowerOn) == 0; }

private:
    uint8_t m_ucIoPowerOnAddress;
    uint8_t m_ucIoAddress;
    // What the audio output carries; a leaf lock of its own, so that a model
    // behind the chip may ask from its register hooks.
    mutable std::mutex m_oAudioLock;
    bool m_bPowered = true;
    bool m_bAudio = false;
    std::vector<uint8_t> m_aucAudioChannelStatus;
};
