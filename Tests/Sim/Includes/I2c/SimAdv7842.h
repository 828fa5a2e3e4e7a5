// The ADV7842 HDMI, analog and composite receiver on the I2C bus simulator,
// with source generators for its three front ends.
//
//   SimI2cBus bus;
//   SimAdv7842 adv(bus, 0x40);                   // IO map at the board's address
//   adv.SetHdmi(SimAdv7842::Hdmi(timing1080p60, 148500));
//   adv.SetAnalog(4072, 806, false);             // STDI locked: block length, lines per field
//   adv.SetComposite(true, true);                // SDP locked on a 576-line standard
//   adv.GetWrites();                             // {{map, reg, value}, ...} in bus order
//
// The other eleven maps answer at the addresses the driver writes into IO
// 0xF1-0xFE (none before). Status registers come in raw / latched / clear
// groups: interrupt status 1 (IO 0x43 / 0x44, mask 0x46), status 6 (0x5C /
// 0x5D), the HDMI TMDS clock and lock (0x6A / 0x6B / 0x6C, mask 0x6E), the
// channel status (0x65 / 0x66 / 0x67), the edge status 3 (0x84 / 0x85, mask
// 0x87) and the SDP status (0x9D / 0x9E, mask 0xA0). The HDMI generator
// writes what a source makes the chip report: vertical counts in half lines,
// the horizontals halved for a 4:2:0 source, the TMDS frequency in 1/128 MHz,
// the InfoFrames and channel status with their raw bits. The interrupt line
// is active high: UpdateLine drives a SimIoPin from the latched bits and
// their masks. Thread-safe as its base.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "LApiTypes.h"
#include "SimI2cMultiMapChip.h"

class SimIoPin;

class SimAdv7842 : public SimI2cMultiMapChip
{
public:
    // Map numbers, in the driver's order of its map devices.
    enum EMap : int
    {
        eIo = 0,
        eCp = 1,
        eSdp = 2,
        eSdpIo = 3,
        eVdp = 4,
        eAvLink = 5,
        eCec = 6,
        eHdmi = 7,
        eEdid = 8,
        eRepeater = 9,
        eInfoFrame = 10,
        eAfe = 11,
        eMapCount = 12,
    };

    struct SHdmiSource
    {
        int m_iPort = 3;              // 2 or 3
        unsigned int m_uiTmdsKHz = 0; // 0: no TMDS clock
        bool m_bTmdsLocked = true;    // IO 0x6A lock bit
        bool m_bLocked = true;        // HDMI 0x04 bit 1 and 0x07 bit 7
        bool m_bSignalReady = true;   // HDMI 0x07 bit 5
        tagLVideo_VidParam m_oTiming = {}; // frame timing; interlaced: field 0 porches, field 1 below
        unsigned int m_uiField1FrontPorch = 0, m_uiField1Sync = 0, m_uiField1BackPorch = 0;
        bool m_b420 = false;          // horizontals reported halved
        unsigned int m_uiDepth = 0;   // HDMI 0x0B bits 7-6
        uint8_t m_ucColorSpace = 0;   // HDMI 0x53 bits 3-0
        std::vector<uint8_t> m_aucAvi;            // type, version, length, checksum, payload (empty: none)
        std::vector<uint8_t> m_aucAudioInfoFrame; // type, version, length, checksum, payload
        std::vector<uint8_t> m_aucChannelStatus;  // five bytes (empty: none)
    };

    SimAdv7842(SimI2cBus& bus, uint8_t ioAddress);

    // An HDMI source on port 3 with an RGB AVI InfoFrame (byte 1 = 0x00).
    static SHdmiSource Hdmi(const tagLVideo_VidParam& timing, unsigned int tmdsKHz);

    // Fills the HDMI registers; the raw changes latch as on the chip.
    void SetHdmi(const SHdmiSource& source);
    // STDI read-back: CP 0xB1-0xB5 (locked: bit 7 of 0xB1 and 0xB5). The
    // driver's writes of 0xB1 (the measurement restart) do not change what
    // 0xB1 reads.
    void SetAnalog(unsigned int blockLength, unsigned int linesPerField, bool interlaced, bool locked = true);
    // SDP lock (0x5A bit 0 set, 0x56 bit 0 clear) and standard (0x59 bit 3).
    void SetComposite(bool locked, bool lines576);

    // Supply off: no map answers; on: the IO map at its address, the others
    // unplaced (register contents are kept).
    void SetPowered(bool on);
    // Drives the active-high line: high while a masked latched bit is set.
    void UpdateLine(SimIoPin& line) const;

private:
    uint8_t m_ucIoAddress;
    std::atomic<uint8_t> m_ucStdiReadBack{0};
};
