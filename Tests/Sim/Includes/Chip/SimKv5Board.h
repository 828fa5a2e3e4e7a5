// A whole simulated Kv5 board, composed of the existing models, that the real
// layer finds, maps and builds through its public interface.
//
//   SimPci_Reset();
//   SimKv5Board board(SSimKv5BoardProfile::DefaultPins());      // bridge + chip on bus 1
//   SimKv5Board second(SSimKv5BoardProfile::DefaultPins().ForSlot(1)); // bus 2, its own BARs
//   Aurivox_Load();                                             // finds both
//   board.m_oInterrupts.Raise(XInterruptHandler::eSoftware, 21); // the chip raises an interrupt
//   Aurivox_UnLoad();
//
// A board profile is a value: PCI ids, subsystem id, revision, BARs (32- or
// 64-bit), the aperture strap, register defaults, the serial flash's image
// (blank, or a board description pointed to from 0x1FE7C) and device models
// on named buses; a test states only what differs from a profile. A board
// installs on construction and removes itself on destruction:
// - the chip as a SimPciFunction at (bus, device 0, function 0), and, when
//   the profile has one, a PCI-to-PCI bridge on bus 0 whose bus range is the
//   chip's bus alone;
// - a 64 KB SimRegFile whose bytes are the register BAR's physical memory,
//   so raw loads from the mapped window see the profile's registers;
// - the interrupt block, GPIO lines and chip behaviour, with a SPI NOR flash
//   on the flash bypass;
// - board memory behind the aperture BAR, of the strap's size;
// - one I2C controller model and bus per hardware master;
// - the management-controller firmware on request (WithHmcFirmware: as a
//   shipped board has it, controller 1 then managing the chip's interrupts);
// - on request, the chip blocks the core initialisation needs (synthesizers,
//   memory controller, engines).
// - on request, the software bus "PMBUS" on chip lines 31 (SCL) and 30
//   (SDA), a bit-level slave whose device models hang on it like on any bus;
// - the board FPGAs of the profile (SimKv5BoardFpga): each on its chip-side
//   bus, its expander's interrupt output on its chip line, bridges at its
//   port endpoints and its FPGA-side buses, found by name like the others;
//   an endpoint wired to a chip FPGA port captures on its own: once the layer
//   starts capture, fields of the source its decoder block is locked on land
//   in the capture buffers and raise their interrupts (HoldCapture stops it);
//   its audio inputs capture the audio of the receiver in front the same
//   way, and its audio outputs play what the layer hands them
//   (SimFpgaAudioStreams.h; HoldAudio stops both), and its video outputs
//   scan what the layer shows (SimFpgaDisplayConsumer.h; HoldDisplay).
// While installed, the simulated hardware-access allocation hands the layer
// this register file and board memory for the chip's PCI function.
//
// Whole-board profiles: BrisaIn() (subsystem 0x00C0, blank flash, two Brisa
// input FPGAs), Ostrel2() (the same board as subsystem 0x00C2, whose built-in
// description adds an audio input per HDMI input) and Carrier() (subsystem
// 0x0040, four add-in slots, empty until a test fills one):
//
//   SimKv5Board brisa(SSimKv5BoardProfile::BrisaIn()
//                         .WithDevice("FPGA0_I2C", [](SimI2cBus& bus) { ... attach a receiver ... }));
//   SimKv5Board carrier(SSimKv5BoardProfile::Carrier().WithPellHdmiIn(1, 0xA0).WithTessaro());
//
// Thread-safe as its models are; installing and removing boards is the test's
// own thread's business.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "SimBoardMemory.h"
#include "SimHmcFirmware.h"
#include "SimI2cBus.h"
#include "SimI2cMasters.h"
#include "SimDP501.h"
#include "SimFpgaAudioStreams.h"
#include "SimFpgaCaptureProducer.h"
#include "SimFpgaDisplayConsumer.h"
#include "SimKv5BoardFpga.h"
#include "SimKv5Chip.h"
#include "SimKv5Gpio.h"
#include "SimKv5GpioI2cSlave.h"
#include "SimKv5Interrupts.h"
#include "SimPci.h"
#include "SimRegFile.h"
#include "SimSpiNorFlash.h"

// A device model on a named bus of the board: the factory makes it and
// attaches it to the bus; the board keeps what it returns alive.
struct SSimBoardDevice
{
    std::string m_oBus;
    std::function<std::shared_ptr<void>(SimI2cBus& bus)> m_oAttach;
};

struct SSimKv5BoardProfile
{
    static constexpr uint32_t sc_uiPinsPointer = 0x1FE7C;
    static constexpr uint32_t sc_uiStrapRegister = 0x314;
    static constexpr uint32_t sc_uiUniqueIdRegister = 0x328;
    static constexpr unsigned int sc_uiNbOfI2cMasters = 4;

    uint16_t m_usVendorId = VLN_PCI_VENDOR_ID;
    uint16_t m_usDeviceId = 0x0553;
    uint16_t m_usSubsystemVendorId = VLN_PCI_VENDOR_ID;
    uint16_t m_usSubsystemId = 0;
    uint8_t m_ucRevision = 1;       // configuration byte 0x08
    uint8_t m_ucUniqueRevision = 1; // HST0_UNIQUEID bits 4-7
    uint8_t m_ucBus = 1;
    bool m_bBridge = true;
    bool m_b64BitBar0 = false;
    uint64_t m_ulApertureAddress = 0xC0000000ull; // BAR0, 16 MB aligned
    uint64_t m_ulRegisterAddress = 0xF0000000ull; // BAR1 (BARs 2-3 with a 64-bit BAR0)
    uint32_t m_uiStrapCode = 3;                   // 0 32 MB ... 3 256 MB
    // PCI Express link status (configuration dword 0x70, upper half): width
    // in bits 4-9, speed in bits 0-3; a x4 link at 5 GT/s.
    uint16_t m_usPcieLinkStatus = 4 << 4 | 2;
    uint64_t m_ulBoardMemorySize = 0x40000000ull;
    std::vector<std::pair<uint32_t, uint32_t>> m_aoRegisters; // raw defaults (offset, value)
    std::vector<uint8_t> m_aucPins;                           // empty: blank flash
    uint32_t m_uiPinsOffset = 0x100; // where a board description lies (16-bit pointer, blocks below 8024)
    std::vector<SSimBoardDevice> m_aoDevices;
    bool m_bHmcFirmware = false;
    // The controllers' boot data in the serial flash (empty: left blank).
    std::vector<uint8_t> m_aucHmcBootData[2];
    // The chip's synthesizers lock, its memory controller reports ready and
    // its engine resets take effect, so the chip's core initialisation runs
    // to its end; off, those blocks stay plain registers.
    bool m_bCoreInitialisation = false;

    // Software bus, board FPGAs and pulled-up chip lines.
    static constexpr uint32_t sc_uiPmbusScl = 31;
    static constexpr uint32_t sc_uiPmbusSda = 30;
    static constexpr uint8_t sc_ucTessaroAddress = 0x8C;
    bool m_bPmbus = false;                       // the bus "PMBUS" on chip lines 31 and 30
    std::vector<SSimBoardFpgaProfile> m_aoFpgas; // built before the devices of m_aoDevices
    std::vector<uint32_t> m_auiIdleHighLines;    // chip GPIO pads pulled up

    // The same board with one more device model on a named bus.
    SSimKv5BoardProfile WithDevice(const std::string& bus,
                                   std::function<std::shared_ptr<void>(SimI2cBus& bus)> attach) const;
    // The same board with a Tessaro FPGA answering at 0x8C on "PMBUS".
    SSimKv5BoardProfile WithTessaro(uint32_t version = 0x010203) const;
    // The carrier with a Pell module in add-in slot 1-4 (slot n: chip-side
    // bus I2C(4 - n), interrupt line 12 - n, FPGA-side buses named after the
    // slot, "Add-in slotN I2C k").
    SSimKv5BoardProfile WithPellHdmiIn(unsigned int slot, uint32_t firmware) const;
    SSimKv5BoardProfile WithPellDPOut(unsigned int slot, uint32_t firmware) const;

    // Subsystem 0x00C0, blank flash: two Brisa input FPGAs of a supported
    // firmware at 0xD0 on I2C0 and I2C1 (interrupts on chip lines 2 and 6),
    // bridge 0x20501 with ports at 0xD2 and 0xD4, each with its video decoder
    // block at 0x4080, FPGA-side buses "FPGA0_I2C" and "FPGA1_I2C", each with
    // two ADV7619 receivers (HDMI1 and HDMI2 behind FPGA 0, HDMI3 and HDMI4
    // behind FPGA 1; resets on chip lines 47 to 50, running while driven low;
    // interrupts on expander lines 2 and 3, the decoder blocks' on 8 and 9),
    // a CDCE913 at 0xCA behind
    // FPGA 0, and "PMBUS". The endpoints of FPGA f are wired to the chip's
    // FPGA ports 2f and 2f + 1; each captures on its own (SimFpgaCaptureProducer). Receiver k of FPGA f:
    // GetFpga(f)->GetReceiver(k), the decoder block of its port: GetFpga(f)->GetDecoder(k).
    static constexpr uint32_t sc_uiBrisaDecoderBase = 0x4080;
    static constexpr uint8_t sc_ucBrisaCdceAddress = 0xCA;
    static SSimKv5BoardProfile BrisaIn();
    // Subsystem 0x00C2, blank flash: the Brisa input board whose built-in
    // description adds an audio input per HDMI input (bridge port 2 of each
    // endpoint, the receiver in front); each endpoint's second bridge port
    // configured as its first, and its audio decoder block
    // (SimFpgaAudioInput, GetFpga(f)->GetAudioInput(k)) at 0x4100 on the
    // endpoint, following receiver k's audio; captured by itself
    // (GetAudioProducer(2f + k)).
    static constexpr uint32_t sc_uiOstrel2AudioBase = 0x4100;
    static SSimKv5BoardProfile Ostrel2();
    // Subsystem 0x0040, blank flash: four empty add-in slots and "PMBUS".
    static SSimKv5BoardProfile Carrier();
    // The carrier with a Pell DisplayPort-output module in add-in slot 1, of
    // firmware 0x3E3 (000-003-227, a supported one that plays audio): four
    // video outputs and four audio outputs on the module's one chip FPGA
    // port (chip port 3), as its built-in extension describes them: bridge
    // ports 0 to 3 the video (three streams), 4 to 7 the audio (one stream,
    // its audio output block at (port + 129) << 7, played by itself), all in
    // slave mode; a DP501 (pages 0x10, 0x12, 0x14, its monitor's EEPROM at
    // 0xA0) on each of the module's buses 0 to 3, its interrupt line on the
    // module's expander line 0 to 3 ("DPn_INT"), no sink until a test plugs
    // one (GetTransmitter, PlugSink); a CDCE913 at 0xCA on each of its buses
    // 0 to 8, the one on bus 2n + 1 the pixel clock of video output n, whose
    // timing generator (SimFpgaCrtc at (n + 129) << 7) scans by itself
    // (GetDisplayConsumer).
    static constexpr uint32_t sc_uiPellDPOutFirmware = 0x3E3;
    static SSimKv5BoardProfile CarrierDPOut();

    uint32_t GetDeviceVendor() const { return static_cast<uint32_t>(m_usDeviceId) << 16 | m_usVendorId; }
    uint32_t GetSubsystem() const { return static_cast<uint32_t>(m_usSubsystemId) << 16 | m_usSubsystemVendorId; }
    uint32_t GetApertureSize() const { return 0x2000000u << m_uiStrapCode; }
    uint64_t GetPciHandle() const { return static_cast<uint64_t>(m_ucBus) << 8; }

    // The same board in slot n: bus 1 + n, BARs of its own.
    SSimKv5BoardProfile ForSlot(unsigned int slot) const;

    // The same board with m_bCoreInitialisation set.
    SSimKv5BoardProfile WithCoreInitialisation() const;
    // The same board with the management controllers' firmware as a shipped
    // board has it: both controllers enabled by the straps, controller 0
    // (version 1.16) managing temperature and power, controller 1 (version
    // 2.1) managing the chip's interrupts, the firmware model on.
    SSimKv5BoardProfile WithHmcFirmware() const;

    // A whole board by name as the tools' simulated builds run it, its chips
    // passing the core initialisation and its management controllers running
    // their firmware: "DefaultPins", "BrisaIn", "Ostrel2" or "Carrier"; false for any
    // other name; "CarrierDPOut" too.
    static bool Named(const std::string& name, SSimKv5BoardProfile& profile);

    // Subsystem id 0x1234, blank flash, no board devices.
    static SSimKv5BoardProfile DefaultPins();
};

class SimKv5Board
{
public:
    static constexpr uint32_t sc_uiFlashSize = 0x800000;

    explicit SimKv5Board(const SSimKv5BoardProfile& profile);
    ~SimKv5Board();

    // The installed board whose chip has this PCI handle, or null.
    static SimKv5Board* Find(uint64_t pciHandle);

    const SSimKv5BoardProfile& GetProfile() const { return m_oProfile; }
    uint64_t GetPciHandle() const { return m_oProfile.GetPciHandle(); }
    uint64_t GetBridgeHandle() const
    {
        return m_oProfile.m_bBridge ? (static_cast<uint64_t>(m_oProfile.m_ucBus) << 3) : 0;
    }
    SimI2cBus& GetI2cBus(unsigned int master) { return *m_apoBuses[master]; }
    // A hardware master's bus ("I2C0"..."I2C3"), "PMBUS" or an FPGA-side bus; null if none.
    SimI2cBus* GetI2cBus(const std::string& name);
    // Board FPGA n of the profile, or null.
    SimKv5BoardFpga* GetFpga(size_t index) { return index < m_apoFpgas.size() ? m_apoFpgas[index].get() : nullptr; }
    // The software bus's slave, or null without "PMBUS".
    SimKv5GpioI2cSlave* GetPmbusSlave() { return m_poPmbusSlave.get(); }
    // The capture producer of endpoint k of board FPGA f, or null.
    SimFpgaCaptureProducer* GetCaptureProducer(size_t fpga, size_t endpoint);
    // Holds (or releases) every capture producer: a test that pumps the
    // fields by hand holds them.
    void HoldCapture(bool hold);
    // Audio input n and audio output n of the board (board FPGA by board
    // FPGA, in the order of their blocks: on Ostrel2 input n is behind HDMIn+1,
    // on CarrierDPOut output n beside DPn+1), or null; HoldAudio holds them all.
    SimFpgaAudioCaptureProducer* GetAudioProducer(size_t index);
    SimFpgaAudioPlaybackConsumer* GetAudioConsumer(size_t index);
    void HoldAudio(bool hold);
    // The display of video output n (board FPGA by board FPGA: on
    // CarrierDPOut output n beside DPn+1), or null; HoldDisplay holds them all.
    SimFpgaDisplayConsumer* GetDisplayConsumer(size_t index);
    void HoldDisplay(bool hold);
    // DP501 transmitter n of the board (board FPGA by board FPGA), or null.
    SimDP501* GetTransmitter(size_t index);
    // A sink on transmitter n's connector: its kind (a DisplayPort sink at
    // 2.7 Gb/s on four lanes) and its monitor's EDID; the hot-plug line
    // falls as the transmitter reports the plug. Changing a sink is an
    // unplug, then a plug. False without that transmitter.
    bool PlugSink(size_t index, SimDP501::ESink sink, const std::vector<uint8_t>& edid);
    bool UnplugSink(size_t index);
    // The management-controller firmware model, or null.
    SimHmcFirmware* GetHmcFirmware() { return m_poHmcFirmware.get(); }

    SSimKv5BoardProfile m_oProfile;
    SimRegFile m_oRegs;
    SimKv5Interrupts m_oInterrupts;
    SimKv5Gpio m_oGpio;
    SimKv5Chip m_oChip;
    SimSpiNorFlash m_oFlash;
    SimBoardMemory m_oMemory;

    SimKv5Board(const SimKv5Board&) = delete;
    SimKv5Board& operator=(const SimKv5Board&) = delete;

private:
    std::vector<std::unique_ptr<SimI2cBus>> m_apoBuses;
    std::vector<std::unique_ptr<SimKv5I2cController>> m_apoControllers;
    std::unique_ptr<SimI2cBus> m_poPmbus;
    std::unique_ptr<SimKv5GpioI2cSlave> m_poPmbusSlave;
    std::vector<std::unique_ptr<SimKv5BoardFpga>> m_apoFpgas;
    std::vector<std::shared_ptr<void>> m_apoDevices;
    std::unique_ptr<SimHmcFirmware> m_poHmcFirmware;
    // Per board FPGA, per endpoint (null where none captures).
    std::vector<std::vector<std::unique_ptr<SimFpgaCaptureProducer>>> m_aapoProducers;
    std::vector<std::unique_ptr<SimFpgaAudioCaptureProducer>> m_apoAudioProducers;
    std::vector<std::unique_ptr<SimFpgaAudioPlaybackConsumer>> m_apoAudioConsumers;
    std::vector<std::unique_ptr<SimFpgaDisplayConsumer>> m_apoDisplayConsumers;
};
