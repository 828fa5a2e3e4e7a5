/*
 * Simulates an HDMI receiver whose register maps sit at separate I2C addresses. The driver first
 * reaches the IO map at its power-on address, moves it by a register write, then places the other
 * maps through IO registers. A test describes a source with Hdmi or Dvi, optionally adds audio,
 * and passes it to SetSource, which turns it into register contents and raw status bits. The
 * resulting audio state is kept separately under its own lock and is gated by power in
 * GetAudioOutput.
 */
#include "SimAdv7619.h"

SimAdv7619::SimAdv7619(SimI2cBus& bus, uint8_t ioPowerOnAddress, uint8_t ioAddress)
    : SimI2cMultiMapChip(bus, eMapCount), m_ucIoPowerOnAddress(ioPowerOnAddress), m_ucIoAddress(ioAddress)
{
    PlaceMap(eIoPowerOn, ioPowerOnAddress);
    // ALSB: 0x01 moves the IO map from its power-on address to its working one.
    Map(eIoPowerOn).OnWriteReg(0x1B,
                               [this](uint32_t, uint8_t value)
                               {
                                   if ((value & 0x01) == 0)
                                       return;
                                   // Address 0 takes a map off the bus. The power-on view and the
                                   // working view are two distinct maps, so what SetSource puts in
                                   // eIo is not in eIoPowerOn.
                                   PlaceMap(eIoPowerOn, 0);
                                   PlaceMap(eIo, m_ucIoAddress);
                               });
    const struct
    {
        uint8_t m_ucReg;
        EMap m_eMap;
    } placements[] = {{0xF4, eCec}, {0xF5, eInfoFrame}, {0xF8, eAfe},  {0xF9, eRepeater},
                      {0xFA, eEdid}, {0xFB, eHdmi},     {0xFD, eCp}};
    for (const auto& placement : placements)
        AddAddressRegister(eIo, placement.m_ucReg, placement.m_eMap);
    AddStatusGroup({eIo, 0x60, 0x61, 0x62, 0x00, 0x03});
    AddStatusGroup({eIo, 0x65, 0x66, 0x67, 0x69, 0x8C});
    AddStatusGroup({eIo, 0x6A, 0x6B, 0x6C, 0x6E, 0xF8});
    AddStatusGroup({eIo, 0x6F, 0x70, 0x71, 0x73, 0x01});
    AddStatusGroup({eIo, 0x00, 0x7A, 0x7B, 0x7D, 0x03});
    AddStatusGroup({eIo, 0x00, 0x84, 0x85, 0x87, 0xCA});
}

SimAdv7619::SSource SimAdv7619::Hdmi(const tagLVideo_VidParam& timing, unsigned int tmdsKHz)
{
    SSource source;
    source.m_oTiming = timing;
    source.m_uiTmdsKHz = tmdsKHz;
    // Three header bytes (type, version, length 13) followed by 13 payload bytes, with no checksum
    // byte among them.
    source.m_aucAvi = {0x82, 0x02, 0x0D, 0x00, 0x08, 0x00, 0x10, 0x00, 0, 0, 0, 0, 0, 0, 0, 0};
    source.m_aucAvi.resize(3 + 13, 0);
    return source;
}

SimAdv7619::SSource SimAdv7619::Dvi(const tagLVideo_VidParam& timing, unsigned int tmdsKHz)
{
    SSource source;
    source.m_oTiming = timing;
    source.m_uiTmdsKHz = tmdsKHz;
    source.m_bHdmi = false;
    return source;
}

// Marks the audio clock data as present and its PLL as locked, but sound is output only if the
// source is also HDMI, clocked, TMDS-locked and unmuted.
void SimAdv7619::AddPcmAudio(SSource& source, uint8_t rateCode, uint8_t channelCountCode)
{
    // Consumer, PCM; byte 3 the rate code, byte 4 bits 1-3 = 1 with bit 0 clear: 16 bits.
    source.m_aucChannelStatus = {0x00, 0x00, 0x00, rateCode, 0x02};
    source.m_aucAudioInfoFrame = {0x84, 0x01, 0x0A, channelCountCode, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    source.m_bAcr = true;
    source.m_bAudioPllLocked = true;
}

// Describes the complete input each time, replacing the previous source whichever port it used.
// Timing and frames are written first and the raw status bits afterwards, so a driver reacting to
// the status finds the new values in the registers.
void SimAdv7619::SetSource(const SSource& s)
{
    const tagLVideo_VidParam& t = s.m_oTiming;
    const bool interlaced = (t.uiFlags & LVideo_VidParamFlag_INTERLACED) != 0;
    // The chip reports lines per field: 1080 interlaced active lines become 540.
    const unsigned int field = interlaced ? t.uiVActive / 2 : t.uiVActive;
    const unsigned int total = t.uiHActive + t.uiHFrontPorch + t.uiHSync + t.uiHBackPorch;
    // Splits a value over two registers, leaving the top three bits of the first for flags: 1920
    // (0x780) with flags 0xA0 is stored as 0xA7, 0x80.
    auto put13 = [this](uint8_t high, unsigned int value, uint8_t flags)
    {
        Poke(eHdmi, high, static_cast<uint8_t>(((value >> 8) & 0x1F) | flags));
        Poke(eHdmi, static_cast<uint8_t>(high + 1), static_cast<uint8_t>(value & 0xFF));
    };
    // Vertical intervals are held in half lines, so 4 lines are stored as 8.
    auto putHalfLines = [this](uint8_t high, unsigned int lines)
    {
        const unsigned int half = lines * 2;
        Poke(eHdmi, high, static_cast<uint8_t>((half >> 8) & 0x3F));
        Poke(eHdmi, static_cast<uint8_t>(high + 1), static_cast<uint8_t>(half & 0xFF));
    };
    // Without a cable or with a zero TMDS rate there is no clock, which suppresses the lock and
    // frame status below whatever else the source claims.
    const bool clock = s.m_bCable && s.m_uiTmdsKHz != 0;
    put13(0x07, t.uiHActive, s.m_bSignalReady && clock ? 0xA0 : 0x00);
    put13(0x09, field, 0);
    put13(0x0B, interlaced ? field : 0,
          static_cast<uint8_t>((s.m_uiDepth & 3) << 6 | (interlaced ? 0x20 : 0)));
    Poke(eHdmi, 0x1E, static_cast<uint8_t>((total >> 8) & 0x3F));
    Poke(eHdmi, 0x1F, static_cast<uint8_t>(total & 0xFF));
    put13(0x20, t.uiHFrontPorch, 0);
    put13(0x22, t.uiHSync, 0);
    put13(0x24, t.uiHBackPorch, 0);
    putHalfLines(0x2A, t.uiVFrontPorch);
    putHalfLines(0x2E, t.uiVSync);
    putHalfLines(0x32, t.uiVBackPorch);
    putHalfLines(0x2C, interlaced ? s.m_uiField1FrontPorch : 0);
    putHalfLines(0x30, interlaced ? s.m_uiField1Sync : 0);
    putHalfLines(0x34, interlaced ? s.m_uiField1BackPorch : 0);
    Poke(eHdmi, 0x05,
         static_cast<uint8_t>((s.m_bHdmi ? 0x80 : 0) | ((t.uiFlags & LVideo_VidParamFlag_HSYNC_POSITIVE) ? 0x20 : 0) |
                              ((t.uiFlags & LVideo_VidParamFlag_VSYNC_POSITIVE) ? 0x10 : 0)));
    const unsigned int mhz = s.m_uiTmdsKHz / 1000;
    // Frequency is 9 bits of whole MHz, split over both registers, plus a fraction in 1/128 MHz
    // steps rounded up. For 148500 kHz, 148 gives 74 in 0x51 and a fraction of 64 gives 0x40 in
    // 0x52; for 148352 kHz the fraction is 46, where truncation would give 45.
    const unsigned int fraction = ((s.m_uiTmdsKHz % 1000) * 128 + 999) / 1000;
    Poke(eHdmi, 0x51, static_cast<uint8_t>(mhz >> 1));
    Poke(eHdmi, 0x52, static_cast<uint8_t>((mhz & 1) << 7 | (fraction & 0x7F)));
    Poke(eHdmi, 0x53, s.m_ucColorSpace);
    Poke(eHdmi, 0x04, static_cast<uint8_t>((s.m_bAudioPllLocked ? 0x01 : 0) | (clock && s.m_bTmdsLocked ? 0x02 : 0)));
    for (size_t i = 0; i < 5; ++i)
        Poke(eHdmi, static_cast<uint8_t>(0x36 + i), i < s.m_aucChannelStatus.size() ? s.m_aucChannelStatus[i] : 0);

    // A frame without its three header bytes counts as absent. The old bytes then stay in the map,
    // and only the cleared status bit shows that they are no longer current.
    const bool avi = s.m_bHdmi && s.m_aucAvi.size() >= 3;
    if (avi)
    {
        Poke(eInfoFrame, 0xE0, s.m_aucAvi[0]);
        Poke(eInfoFrame, 0xE1, s.m_aucAvi[1]);
        Poke(eInfoFrame, 0xE2, s.m_aucAvi[2]);
        // Payload starts at 0x01 here, so bytes 3 to 15 of the default frame land at 0x01 to 0x0D.
        for (size_t i = 3; i < s.m_aucAvi.size(); ++i)
            Poke(eInfoFrame, static_cast<uint8_t>(0x01 + i - 3), s.m_aucAvi[i]);
    }
    const bool audio = s.m_bHdmi && s.m_aucAudioInfoFrame.size() >= 3;
    if (audio)
    {
        Poke(eInfoFrame, 0xE3, s.m_aucAudioInfoFrame[0]);
        Poke(eInfoFrame, 0xE4, s.m_aucAudioInfoFrame[1]);
        Poke(eInfoFrame, 0xE5, s.m_aucAudioInfoFrame[2]);
        // The 13-byte frame from AddPcmAudio puts its ten payload bytes at 0x1C to 0x25.
        for (size_t i = 3; i < s.m_aucAudioInfoFrame.size(); ++i)
            Poke(eInfoFrame, static_cast<uint8_t>(0x1C + i - 3), s.m_aucAudioInfoFrame[i]);
    }

    uint8_t raw65 = 0;
    if (s.m_bHdmi && clock)
        raw65 = static_cast<uint8_t>(0x0C | (s.m_bAcr ? 0x02 : 0) | (s.m_bMuted ? 0x40 : 0) |
                                     (s.m_aucChannelStatus.size() == 5 ? 0x80 : 0));
    SetRaw(eIo, 0x65, raw65);
    SetRaw(eIo, 0x60, static_cast<uint8_t>((avi && clock ? 0x01 : 0) | (audio && clock ? 0x02 : 0)));
    // Clock and lock have different bits for each port: a locked source gives 0x50 on port 0, and
    // 0xA8 on port 1 once its cable bit 0x80 is added. Cable detection needs no clock, so a
    // connected but silent source still shows.
    uint8_t raw6A = 0;
    if (clock)
        raw6A = s.m_iPort == 0 ? static_cast<uint8_t>(0x10 | (s.m_bTmdsLocked ? 0x40 : 0))
                               : static_cast<uint8_t>(0x08 | (s.m_bTmdsLocked ? 0x20 : 0));
    if (s.m_bCable && s.m_iPort == 1)
        raw6A |= 0x80;
    SetRaw(eIo, 0x6A, raw6A);
    SetRaw(eIo, 0x6F, s.m_bCable && s.m_iPort == 0 ? 0x01 : 0x00);

    std::lock_guard<std::mutex> lock(m_oAudioLock);
    m_bAudio = s.m_bHdmi && clock && s.m_bTmdsLocked && s.m_bAudioPllLocked && !s.m_bMuted &&
               s.m_aucChannelStatus.size() == 5;
    m_aucAudioChannelStatus = m_bAudio ? s.m_aucChannelStatus : std::vector<uint8_t>();
}

// The return value tells whether sound comes out. The channel status is copied even with the power
// off, and is empty when the source yields no audio.
bool SimAdv7619::GetAudioOutput(std::vector<uint8_t>& channelStatus) const
{
    std::lock_guard<std::mutex> lock(m_oAudioLock);
    channelStatus = m_aucAudioChannelStatus;
    return m_bPowered && m_bAudio;
}

// Either change takes all maps off the bus; switching on restores only the power-on address. The
// driver must therefore repeat the address setup before it can reach the other maps again.
void SimAdv7619::SetPowered(bool on)
{
    {
        std::lock_guard<std::mutex> lock(m_oAudioLock);
        m_bPowered = on;
    }
    for (int map = 0; map < eMapCount; ++map)
        PlaceMap(map, 0);
    if (on)
        PlaceMap(eIoPowerOn, m_ucIoPowerOnAddress);
}

// With no cable all raw status bits fall to 0, so this removes the current source whatever port
// number is given.
void SimAdv7619::Unplug(int port)
{
    SSource none;
    none.m_iPort = port;
    none.m_bCable = false;
    SetSource(none);
}
