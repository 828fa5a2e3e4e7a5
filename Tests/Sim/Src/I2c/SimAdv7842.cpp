/*
 * Simulates a video receiver with HDMI, component and composite inputs, spread over several I2C
 * register maps. The IO map answers from construction and its registers place the others. SetHdmi,
 * SetAnalog and SetComposite each translate a described signal into the registers of their own
 * section and leave the other sections alone. Status groups collect the interrupt state, which
 * UpdateLine copies to a pin when it is called.
 */
#include "SimAdv7842.h"

#include "SimIoPin.h"

SimAdv7842::SimAdv7842(SimI2cBus& bus, uint8_t ioAddress) : SimI2cMultiMapChip(bus, eMapCount), m_ucIoAddress(ioAddress)
{
    PlaceMap(eIo, ioAddress);
    const struct
    {
        uint8_t m_ucReg;
        EMap m_eMap;
    } placements[] = {{0xF1, eSdp},      {0xF2, eSdpIo}, {0xF3, eAvLink}, {0xF4, eCec},
                      {0xF5, eInfoFrame}, {0xF8, eAfe},   {0xF9, eRepeater}, {0xFA, eEdid},
                      {0xFB, eHdmi},      {0xFD, eCp},    {0xFE, eVdp}};
    for (const auto& placement : placements)
        AddAddressRegister(eIo, placement.m_ucReg, placement.m_eMap);
    AddStatusGroup({eIo, 0x00, 0x43, 0x44, 0x46, 0xFF});
    AddStatusGroup({eIo, 0x00, 0x5C, 0x5D, 0x00, 0xFF});
    AddStatusGroup({eIo, 0x65, 0x66, 0x67, 0x00, 0x80});
    AddStatusGroup({eIo, 0x6A, 0x6B, 0x6C, 0x6E, 0x33});
    AddStatusGroup({eIo, 0x00, 0x84, 0x85, 0x87, 0x02});
    AddStatusGroup({eIo, 0x00, 0x9D, 0x9E, 0xA0, 0x01});
    // The value read comes from an atomic field instead of the stored byte, so the driver's own
    // writes to 0xB1 do not disturb the measurement result set by SetAnalog.
    Map(eCp).OnReadReg(0xB1, [this](uint32_t, uint8_t) { return m_ucStdiReadBack.load(); });
}

SimAdv7842::SHdmiSource SimAdv7842::Hdmi(const tagLVideo_VidParam& timing, unsigned int tmdsKHz)
{
    SHdmiSource source;
    source.m_oTiming = timing;
    source.m_uiTmdsKHz = tmdsKHz;
    source.m_aucAvi = {0x82, 0x02, 0x0D};
    source.m_aucAvi.resize(3 + 13, 0);
    return source;
}

// Writes the timing, frame and status registers for one HDMI source. A zero TMDS rate means no
// signal: lock, frame and port status all go to 0, while the timing registers still receive the
// given numbers.
void SimAdv7842::SetHdmi(const SHdmiSource& s)
{
    const tagLVideo_VidParam& t = s.m_oTiming;
    const bool interlaced = (t.uiFlags & LVideo_VidParamFlag_INTERLACED) != 0;
    const unsigned int field = interlaced ? t.uiVActive / 2 : t.uiVActive;
    // In 4:2:0 the TMDS link carries two pixels per clock, so horizontal counts are halved: a
    // total of 4400 reads as 2200. Vertical counts are unaffected.
    const unsigned int h = s.m_b420 ? 2 : 1;
    const unsigned int total = (t.uiHActive + t.uiHFrontPorch + t.uiHSync + t.uiHBackPorch) / h;
    // High part in bits 0-4, flags above it: 1280 (0x500) with flags 0xA0 becomes 0xA5, 0x00.
    auto put13 = [this](uint8_t high, unsigned int value, uint8_t flags)
    {
        Poke(eHdmi, high, static_cast<uint8_t>(((value >> 8) & 0x1F) | flags));
        Poke(eHdmi, static_cast<uint8_t>(high + 1), static_cast<uint8_t>(value & 0xFF));
    };
    // Stored in half lines: 5 lines become 10.
    auto putHalfLines = [this](uint8_t high, unsigned int lines)
    {
        const unsigned int half = lines * 2;
        Poke(eHdmi, high, static_cast<uint8_t>((half >> 8) & 0x3F));
        Poke(eHdmi, static_cast<uint8_t>(high + 1), static_cast<uint8_t>(half & 0xFF));
    };
    const bool clock = s.m_uiTmdsKHz != 0;
    // Bit 7 (locked) and bit 5 (signal ready) are independent, so a test can present a locked
    // source whose timing is not ready yet.
    put13(0x07, t.uiHActive / h,
          static_cast<uint8_t>((s.m_bLocked && clock ? 0x80 : 0) | (s.m_bSignalReady && clock ? 0x20 : 0)));
    put13(0x09, field, 0);
    put13(0x0B, interlaced ? field : 0, static_cast<uint8_t>((s.m_uiDepth & 3) << 6 | (interlaced ? 0x20 : 0)));
    Poke(eHdmi, 0x1E, static_cast<uint8_t>((total >> 8) & 0x3F));
    Poke(eHdmi, 0x1F, static_cast<uint8_t>(total & 0xFF));
    put13(0x20, t.uiHFrontPorch / h, 0);
    put13(0x22, t.uiHSync / h, 0);
    put13(0x24, t.uiHBackPorch / h, 0);
    putHalfLines(0x2A, t.uiVFrontPorch);
    putHalfLines(0x2E, t.uiVSync);
    putHalfLines(0x32, t.uiVBackPorch);
    putHalfLines(0x2C, interlaced ? s.m_uiField1FrontPorch : 0);
    putHalfLines(0x30, interlaced ? s.m_uiField1Sync : 0);
    putHalfLines(0x34, interlaced ? s.m_uiField1BackPorch : 0);
    Poke(eHdmi, 0x05,
         static_cast<uint8_t>(((t.uiFlags & LVideo_VidParamFlag_HSYNC_POSITIVE) ? 0x20 : 0) |
                              ((t.uiFlags & LVideo_VidParamFlag_VSYNC_POSITIVE) ? 0x10 : 0)));
    Poke(eHdmi, 0x04, static_cast<uint8_t>(s.m_bLocked && clock ? 0x02 : 0));
    const unsigned int mhz = s.m_uiTmdsKHz / 1000;
    // Fraction in 1/128 MHz, rounded up: 74250 kHz gives 74 MHz and 32, stored as 0x25, 0x20.
    const unsigned int fraction = ((s.m_uiTmdsKHz % 1000) * 128 + 999) / 1000;
    Poke(eHdmi, 0x51, static_cast<uint8_t>(mhz >> 1));
    Poke(eHdmi, 0x52, static_cast<uint8_t>((mhz & 1) << 7 | (fraction & 0x7F)));
    Poke(eHdmi, 0x53, s.m_ucColorSpace);
    // The active port as the chip would have it after the driver selected it.
    Poke(eHdmi, 0x00, static_cast<uint8_t>((Peek(eHdmi, 0x00) & ~0x03) | (s.m_iPort & 0x03)));
    for (size_t i = 0; i < 5; ++i)
        Poke(eHdmi, static_cast<uint8_t>(0x36 + i), i < s.m_aucChannelStatus.size() ? s.m_aucChannelStatus[i] : 0);

    const bool avi = clock && s.m_aucAvi.size() >= 3;
    if (avi)
    {
        Poke(eInfoFrame, 0xE0, s.m_aucAvi[0]);
        Poke(eInfoFrame, 0xE1, s.m_aucAvi[1]);
        Poke(eInfoFrame, 0xE2, s.m_aucAvi[2]);
        // Payload starts at 0x00 in this chip's map, so bytes 3 to 15 of the default frame go to
        // 0x00 to 0x0C.
        for (size_t i = 3; i < s.m_aucAvi.size(); ++i)
            Poke(eInfoFrame, static_cast<uint8_t>(i - 3), s.m_aucAvi[i]);
    }
    const bool audio = clock && s.m_aucAudioInfoFrame.size() >= 3;
    if (audio)
    {
        Poke(eInfoFrame, 0xE3, s.m_aucAudioInfoFrame[0]);
        Poke(eInfoFrame, 0xE4, s.m_aucAudioInfoFrame[1]);
        Poke(eInfoFrame, 0xE5, s.m_aucAudioInfoFrame[2]);
        for (size_t i = 3; i < s.m_aucAudioInfoFrame.size(); ++i)
            Poke(eInfoFrame, static_cast<uint8_t>(0x1D + i - 3), s.m_aucAudioInfoFrame[i]);
    }
    // Frame presence is written as a plain register, whereas 0x65 and 0x6A go through SetRaw
    // because they are the raw registers of status groups added in the constructor.
    Poke(eIo, 0x60, static_cast<uint8_t>((avi ? 0x01 : 0) | (audio ? 0x02 : 0)));
    Poke(eIo, 0x88, 0x00);
    // Channel status counts as received only with exactly five bytes; a shorter list is still
    // written above, padded with zeros, but not announced.
    SetRaw(eIo, 0x65, clock && s.m_aucChannelStatus.size() == 5 ? 0x80 : 0x00);
    uint8_t raw6A = 0;
    // Any port other than 2 uses the bits of the first port, here and in 0x6F.
    if (clock && s.m_bTmdsLocked)
        raw6A = s.m_iPort == 2 ? 0x22 : 0x11;
    SetRaw(eIo, 0x6A, raw6A);
    Poke(eIo, 0x6F, clock ? (s.m_iPort == 2 ? 0x02 : 0x01) : 0x00);
}

// Sets the measured sync timing of an analog input. The 14-bit block length shares its first byte
// with the lock and interlace bits: length 0x0A5C, locked and progressive, reads as 0x8A, 0x5C.
// The line count has 11 bits, so 625 (0x271) reads as 0x02, 0x71.
void SimAdv7842::SetAnalog(unsigned int blockLength, unsigned int linesPerField, bool interlaced, bool locked)
{
    m_ucStdiReadBack =
        static_cast<uint8_t>((locked ? 0x80 : 0) | (interlaced ? 0x40 : 0) | ((blockLength >> 8) & 0x3F));
    Poke(eCp, 0xB2, static_cast<uint8_t>(blockLength & 0xFF));
    Poke(eCp, 0xB3, static_cast<uint8_t>((linesPerField >> 8) & 0x07));
    Poke(eCp, 0xB4, static_cast<uint8_t>(linesPerField & 0xFF));
    Poke(eCp, 0xB5, locked ? 0x80 : 0x00);
}

// Lock is reported twice with opposite sense, in 0x5A as 1 for locked and in 0x56 as 1 for not
// locked; the two must change together.
void SimAdv7842::SetComposite(bool locked, bool lines576)
{
    Poke(eSdp, 0x5A, locked ? 0x01 : 0x00);
    Poke(eSdp, 0x56, locked ? 0x00 : 0x01);
    Poke(eSdp, 0x59, lines576 ? 0x08 : 0x00);
}

// Switching on brings back only the IO map, so the driver has to program the other map addresses
// again. Register contents are not touched here.
void SimAdv7842::SetPowered(bool on)
{
    for (int map = 0; map < eMapCount; ++map)
        PlaceMap(map, 0);
    if (on)
        PlaceMap(eIo, m_ucIoAddress);
}

// Active high. The level is sampled at the call, so it must be called again after the interrupt
// state changes.
void SimAdv7842::UpdateLine(SimIoPin& line) const
{
    line.SetInputLevel(IsInterruptAsserted() ? XIoPin::eStateHigh : XIoPin::eStateLow);
}
