/*
 * Builds whole simulated boards from profiles and registers them so that code can find them by PCI
 * handle. A profile is a plain value: the factories and With methods return changed copies, and
 * nothing is created until a SimKv5Board is constructed from one. The constructor then works
 * upward from registers and flash to I2C buses, FPGAs, attached devices, firmware and the capture,
 * audio and display paths, and publishes the PCI functions last. Those paths run from hooks called
 * at the interrupt polls, so the destructor removes the hooks before the objects they point to.
 */
#include "SimKv5Board.h"

#include "SimCdce913.h"
#include "SimDP501.h"
#include "SimFpgaAudioBlocks.h"
#include "SimFpgaPhaseShifter.h"
#include "SimTessaro.h"

#include <map>
#include <mutex>

namespace
{
// Bus names of the hardware masters.
const char* const sc_aszBusNames[SSimKv5BoardProfile::sc_uiNbOfI2cMasters] = {"I2C0", "I2C1", "I2C2", "I2C3"};

// BAR0 window and register-window sizes; the aperture BAR is as large as the strap says.
const uint32_t sc_uiRegisterWindowSize = 0x10000;
// In a PCI memory BAR this bit marks a 64-bit address, whose upper half sits in the next dword.
const uint32_t sc_uiMemoryBarFlags64 = 0x4;

// Maps PCI handles to live boards. It doesn't own them; each board enters itself when built and
// leaves when destroyed.
struct SRegistry
{
    std::mutex m_oLock;
    std::map<uint64_t, SimKv5Board*> m_oBoards;
};

SRegistry& Registry()
{
    // Built on first use, so a board constructed during static initialisation still finds it
    // ready.
    static SRegistry s_oRegistry;
    return s_oRegistry;
}
} // namespace

// Gives a further board its own bus number and address windows. Apertures go down by 256 MB per
// slot and register windows up by 64 KB, so slot 2 has its aperture 0x20000000 lower and its
// registers 0x20000 higher.
SSimKv5BoardProfile SSimKv5BoardProfile::ForSlot(unsigned int slot) const
{
    SSimKv5BoardProfile profile = *this;
    profile.m_ucBus = static_cast<uint8_t>(m_ucBus + slot);
    profile.m_ulApertureAddress = m_ulApertureAddress - static_cast<uint64_t>(slot) * 0x10000000ull;
    profile.m_ulRegisterAddress = m_ulRegisterAddress + static_cast<uint64_t>(slot) * sc_uiRegisterWindowSize;
    return profile;
}

SSimKv5BoardProfile SSimKv5BoardProfile::WithCoreInitialisation() const
{
    SSimKv5BoardProfile profile = *this;
    profile.m_bCoreInitialisation = true;
    return profile;
}

SSimKv5BoardProfile SSimKv5BoardProfile::WithHmcFirmware() const
{
    SSimKv5BoardProfile profile = *this;
    profile.m_bHmcFirmware = true;
    // HST0_STRAPING0: controllers 0 and 1 enabled.
    profile.m_aoRegisters.push_back({0x310, (1u << 24) | (1u << 25)});
    // Controller 0: temperature and power management; controller 1:
    // interrupt management, with counter resets.
    profile.m_aucHmcBootData[0] = SimHmcFirmware::MakeBootData(0x0110, 0, 0x000C, 0, 0);
    // Assigned, not appended: boot data the profile already held for either controller is
    // replaced.
    profile.m_aucHmcBootData[1] = SimHmcFirmware::MakeBootData(0x0201, 0, 0x0002, 0, 0);
    return profile;
}

// An unknown name returns false and leaves the profile untouched.
bool SSimKv5BoardProfile::Named(const std::string& name, SSimKv5BoardProfile& profile)
{
    if (name == "DefaultPins")
        profile = DefaultPins();
    else if (name == "BrisaIn")
        profile = BrisaIn();
    else if (name == "Carrier")
        profile = Carrier();
    else if (name == "Ostrel2")
        profile = Ostrel2();
    else if (name == "CarrierDPOut")
        profile = CarrierDPOut();
    else
        return false;
    // Boards chosen by name come up with core and firmware already set, unlike those taken
    // straight from a factory.
    profile = profile.WithCoreInitialisation().WithHmcFirmware();
    return true;
}

SSimKv5BoardProfile SSimKv5BoardProfile::DefaultPins()
{
    SSimKv5BoardProfile profile;
    profile.m_usSubsystemId = 0x1234;
    return profile;
}

// Stores the attach function and doesn't run it, so each board built from the profile gets devices
// of its own. The pointer the function returns is what keeps its device alive, for as long as the
// board holds it.
SSimKv5BoardProfile SSimKv5BoardProfile::WithDevice(const std::string& bus,
                                                    std::function<std::shared_ptr<void>(SimI2cBus& bus)> attach) const
{
    SSimKv5BoardProfile profile = *this;
    profile.m_aoDevices.push_back({bus, std::move(attach)});
    return profile;
}

// Takes effect just on profiles with a PMBus; elsewhere the bus lookup gives null and the board
// skips the device.
SSimKv5BoardProfile SSimKv5BoardProfile::WithTessaro(uint32_t version) const
{
    return WithDevice("PMBUS",
                      [version](SimI2cBus& bus)
                      {
                          // The bus is given a reference to the device, so the returned pointer
                          // has to own it.
                          auto tessaro = std::make_shared<SimTessaro>();
                          tessaro->SetRegister(SimTessaro::sc_uiRegVersion, version);
                          bus.Attach(sc_ucTessaroAddress, *tessaro);
                          return std::shared_ptr<void>(tessaro);
                      });
}

namespace
{
// Add-in slot n (1-4) of the carrier: chip-side bus and interrupt line.
std::string SlotBus(unsigned int slot)
{
    // Slots and masters run in opposite directions: slot 1 is on I2C3 and slot 4 on I2C0. A slot
    // outside 1 to 4 has no bus here.
    return "I2C" + std::to_string(4 - slot);
}
int SlotInterruptLine(unsigned int slot)
{
    return static_cast<int>(12 - slot);
}
std::vector<SSimBoardFpgaBus> SlotBuses(unsigned int slot, unsigned int count)
{
    // The names must match those used to look up the buses later: slot 2 with three ports gives
    // "Add-in slot2 I2C 0" to "Add-in slot2 I2C 2".
    std::vector<SSimBoardFpgaBus> buses;
    for (unsigned int port = 0; port < count; ++port)
        buses.push_back(
            {"Add-in slot" + std::to_string(slot) + " I2C " + std::to_string(port), static_cast<uint8_t>(port)});
    return buses;
}
} // namespace

// Replaces the entry of one slot, so the profile must already have it, as Carrier's does;
// otherwise at() throws.
SSimKv5BoardProfile SSimKv5BoardProfile::WithPellHdmiIn(unsigned int slot, uint32_t firmware) const
{
    SSimKv5BoardProfile profile = *this;
    SSimBoardFpgaProfile module = SSimBoardFpgaProfile::PellHdmiIn(SlotBus(slot), SlotInterruptLine(slot), firmware);
    module.m_aoBuses = SlotBuses(slot, 3);
    profile.m_aoFpgas.at(slot - 1) = module;
    return profile;
}

// Has the same precondition as WithPellHdmiIn, but the module brings nine buses instead of three.
SSimKv5BoardProfile SSimKv5BoardProfile::WithPellDPOut(unsigned int slot, uint32_t firmware) const
{
    SSimKv5BoardProfile profile = *this;
    SSimBoardFpgaProfile module = SSimBoardFpgaProfile::PellDPOut(SlotBus(slot), SlotInterruptLine(slot), firmware);
    module.m_aoBuses = SlotBuses(slot, 9);
    profile.m_aoFpgas.at(slot - 1) = module;
    return profile;
}

SSimKv5BoardProfile SSimKv5BoardProfile::BrisaIn()
{
    SSimKv5BoardProfile profile = DefaultPins();
    profile.m_usSubsystemId = 0x00C0;
    profile.m_bPmbus = true;
    profile.m_auiIdleHighLines = {29};
    const char* const sideBuses[] = {"FPGA0_I2C", "FPGA1_I2C"};
    const int interruptLines[] = {2, 6};
    for (unsigned int i = 0; i < 2; ++i)
    {
        SSimBoardFpgaProfile fpga = SSimBoardFpgaProfile::BrisaIn(sc_aszBusNames[i], interruptLines[i]);
        fpga.m_aoBuses = {{sideBuses[i], 0}};
        // HDMI receivers 2i + 1 and 2i + 2 power up at 0x98; the second moves
        // to 0x9A. Their resets: chip lines 47 to 50.
        const uint32_t reset = 47 + 2 * i;
        // Their interrupts on expander lines 2 and 3, the ports' decoder
        // blocks' on lines 8 and 9.
        fpga.m_aoReceivers = {{sideBuses[i], 0x98, 0x98, reset, 2}, {sideBuses[i], 0x98, 0x9A, reset + 1, 3}};
        fpga.m_uiDecoderBase = sc_uiBrisaDecoderBase;
        fpga.m_aiDecoderInterruptLines = {8, 9};
        fpga.m_auiChipPorts = {2 * i, 2 * i + 1};
        // Bridge port 0 of each endpoint: three streams, slave mode.
        fpga.m_aoBlocks.push_back(
            [](SimKv5BoardFpga& f)
            {
                // Goes through every endpoint of the FPGA, since each has a bridge with a port 0
                // of its own.
                for (size_t k = 0; k < f.GetProfile().m_aucPorts.size(); ++k)
                {
                    SimFpgaBridge& bridge = f.GetPort(k);
                    bridge.Poke(bridge.PortBase(0) + 0, 0x07);
                    bridge.Poke(bridge.PortBase(0) + 2, 0x00);
                }
                // The block only sets registers, so there is no object to keep alive.
                return std::shared_ptr<void>();
            });
        profile.m_aoFpgas.push_back(fpga);
    }
    // The VCXO's synthesizer behind the first gateway; no EDID microcontroller answers.
    return profile.WithDevice("FPGA0_I2C",
                              [](SimI2cBus& bus)
                              {
                                  auto clock = std::make_shared<SimCdce913>();
                                  bus.Attach(sc_ucBrisaCdceAddress, *clock);
                                  return std::shared_ptr<void>(clock);
                              });
}

// Starts from BrisaIn and adds audio, so a change to BrisaIn's profile reaches this board too.
SSimKv5BoardProfile SSimKv5BoardProfile::Ostrel2()
{
    SSimKv5BoardProfile profile = BrisaIn();
    profile.m_usSubsystemId = 0x00C2;
    // Taken by reference, because the loop edits the profile's own entries.
    for (SSimBoardFpgaProfile& fpga : profile.m_aoFpgas)
    {
        // Each endpoint's second bridge port carries its receiver's audio,
        // its audio decoder block at (1 + 129) << 7.
        fpga.m_auiAudioInputPorts = {1};
        fpga.m_aoBlocks.push_back(
            [](SimKv5BoardFpga& f)
            {
                // Configured as the first port: three streams, slave mode.
                for (size_t k = 0; k < f.GetProfile().m_aucPorts.size(); ++k)
                {
                    SimFpgaBridge& bridge = f.GetPort(k);
                    bridge.Poke(bridge.PortBase(1) + 0, 0x07);
                    bridge.Poke(bridge.PortBase(1) + 2, 0x00);
                }
                return std::shared_ptr<void>();
            });
    }
    return profile;
}

// The four slots start out absent but keep their entries, which is what lets WithPellHdmiIn and
// WithPellDPOut replace a module at slot - 1.
SSimKv5BoardProfile SSimKv5BoardProfile::Carrier()
{
    SSimKv5BoardProfile profile = DefaultPins();
    profile.m_usSubsystemId = 0x0040;
    profile.m_bPmbus = true;
    profile.m_auiIdleHighLines = {29};
    for (unsigned int slot = 1; slot <= 4; ++slot)
    {
        profile.m_aoFpgas.push_back(
            SSimBoardFpgaProfile::PellHdmiIn(SlotBus(slot), SlotInterruptLine(slot), 0xA0).Absent());
        profile.m_auiIdleHighLines.push_back(static_cast<uint32_t>(SlotInterruptLine(slot)));
    }
    return profile;
}

SSimKv5BoardProfile SSimKv5BoardProfile::CarrierDPOut()
{
    SSimKv5BoardProfile profile = Carrier().WithPellDPOut(1, sc_uiPellDPOutFirmware);
    // This refers into profile, which the last loop assigns anew, so it must not be used from that
    // loop on.
    SSimBoardFpgaProfile& module = profile.m_aoFpgas.at(0);
    // The module's endpoint is the slot's chip FPGA port: slot n, port 4 - n.
    module.m_auiChipPorts = {3};
    // Bridge ports 0 to 3 carry the video outputs, 4 to 7 their audio (one
    // stream each, for the one plane of a linear buffer), all in slave mode;
    // the audio blocks at (port + 129) << 7.
    module.m_auiAudioOutputPorts = {4, 5, 6, 7};
    module.m_aoBlocks.push_back(
        [](SimKv5BoardFpga& f)
        {
            SimFpgaBridge& bridge = f.GetPort(0);
            // The shifters are handed back in one shared vector, so they live as long as the
            // returned pointer is held.
            std::vector<std::shared_ptr<SimFpgaPhaseShifter>> shifters;
            for (unsigned int port = 0; port < 8; ++port)
            {
                bridge.Poke(bridge.PortBase(port) + 0, port < 4 ? 0x07 : 0x01);
                bridge.Poke(bridge.PortBase(port) + 2, 0x00);
                // Each video output's pixel-clock phase: command at its
                // block + 85, measure at + 86, no status register.
                const uint32_t block = (port + 129) << 7;
                if (port < 4)
                    shifters.push_back(std::make_shared<SimFpgaPhaseShifter>(
                        bridge, SimFpgaPhaseShifter::SLayout{SimFpgaPhaseShifter::sc_uiNone, block + 85, block + 86, 0}));
            }
            return std::shared_ptr<void>(std::make_shared<decltype(shifters)>(std::move(shifters)));
        });
    // DP encoder n + 1 on the module's bus n, its interrupt on the module's
    // expander line n (the module's "DPn_INT").
    for (unsigned int bus = 0; bus < 4; ++bus)
        module.m_aoTransmitters.push_back({"Add-in slot1 I2C " + std::to_string(bus), static_cast<int>(bus)});
    // Video output n: its timing generator in its block, its pixel clock the
    // CDCE913 on bus 2n + 1 ("VCXO A1" ... "D1"), scanned by itself.
    for (unsigned int port = 0; port < 4; ++port)
        module.m_aoDisplays.push_back({0, port, "Add-in slot1 I2C " + std::to_string(2 * port + 1)});
    // Puts a clock on buses 0, 2, 4, 6 and 8. Odd buses are left out because the display entries
    // above already name them for the pixel clocks.
    for (unsigned int bus = 0; bus < 9; ++bus)
    {
        if (bus % 2 == 1 && bus < 8)
            continue;
        const std::string name = "Add-in slot1 I2C " + std::to_string(bus);
        profile = profile.WithDevice(name,
                                     [](SimI2cBus& on)
                                     {
                                         auto clock = std::make_shared<SimCdce913>();
                                         on.Attach(sc_ucBrisaCdceAddress, *clock);
                                         return std::shared_ptr<void>(clock);
                                     });
    }
    return profile;
}

// The order of the body matters: buses come before the FPGAs hung on them, FPGAs before devices on
// their side buses, and all of these before the paths that join FPGA ports to registers and board
// memory.
SimKv5Board::SimKv5Board(const SSimKv5BoardProfile& profile)
    : m_oProfile(profile), m_oRegs(profile.m_ucUniqueRevision, sc_uiRegisterWindowSize), m_oInterrupts(m_oRegs),
      m_oGpio(m_oRegs, m_oInterrupts), m_oChip(m_oRegs), m_oFlash(sc_uiFlashSize, 0xEF, 0x16),
      m_oMemory(profile.m_ulBoardMemorySize, profile.GetApertureSize(), profile.m_ulApertureAddress)
{
    // Registers: the strap and the unique id first, then the profile's own.
    m_oRegs.Poke(SSimKv5BoardProfile::sc_uiStrapRegister, (profile.m_uiStrapCode & 3) << 27);
    m_oRegs.Poke(SSimKv5BoardProfile::sc_uiUniqueIdRegister, static_cast<uint32_t>(profile.m_ucUniqueRevision & 0xF)
                                                                 << 4);
    // Written after the strap and unique id, so a profile can override either.
    for (const auto& reg : profile.m_aoRegisters)
        m_oRegs.Poke(reg.first, reg.second);
    // The layer reaches the aperture through the host interface its
    // processor sits on: both show their windows.
    m_oMemory.Attach(m_oRegs, 0);
    m_oMemory.Attach(m_oRegs, 1);
    // FPGAn_STATUS: the chip FPGA ports' error bits clear when written with ones.
    for (uint32_t port = 0; port < 4; ++port)
        m_oRegs.SetWriteOneToClear(0x2960 + 0x200 * port, 0x3F);

    m_oChip.AttachFlash(m_oFlash);
    if (profile.m_bCoreInitialisation)
    {
        m_oChip.EnableSynthesizers();
        m_oChip.EnableMemory();
        m_oChip.EnableEngines();
    }
    for (uint32_t controller = 0; controller < 2; ++controller)
    {
        // A controller without boot data leaves its flash area as it was.
        if (!profile.m_aucHmcBootData[controller].empty())
            m_oFlash.Load(SimHmcFirmware::BootAddress(controller), profile.m_aucHmcBootData[controller]);
    }
    if (!profile.m_aucPins.empty())
    {
        m_oFlash.Load(profile.m_uiPinsOffset, profile.m_aucPins);
        const uint32_t offset = profile.m_uiPinsOffset;
        // The pointer is stored low byte first: offset 0x00012000 becomes 00 20 01 00.
        m_oFlash.Load(SSimKv5BoardProfile::sc_uiPinsPointer,
                      {static_cast<uint8_t>(offset), static_cast<uint8_t>(offset >> 8),
                       static_cast<uint8_t>(offset >> 16), static_cast<uint8_t>(offset >> 24)});
    }

    // Each bus goes in at its master's index, the order of sc_aszBusNames that GetI2cBus relies
    // on. It must not be called before this loop has ended.
    for (unsigned int i = 0; i < SSimKv5BoardProfile::sc_uiNbOfI2cMasters; ++i)
    {
        m_apoBuses.emplace_back(new SimI2cBus());
        m_apoControllers.emplace_back(new SimKv5I2cController(m_oRegs, *m_apoBuses.back(), i));
    }
    // Levels are set before any FPGA is connected to the GPIO lines.
    for (uint32_t line : profile.m_auiIdleHighLines)
        m_oGpio.SetInputLevel(line, true);
    if (profile.m_bPmbus)
    {
        // This bus has no hardware master: the slave watches two GPIO lines and passes their
        // traffic on to it.
        m_poPmbus.reset(new SimI2cBus());
        m_poPmbusSlave.reset(new SimKv5GpioI2cSlave(*m_poPmbus, m_oRegs, m_oGpio, SSimKv5BoardProfile::sc_uiPmbusScl,
                                                    SSimKv5BoardProfile::sc_uiPmbusSda));
    }
    for (const SSimBoardFpgaProfile& fpga : profile.m_aoFpgas)
    {
        // An FPGA may hang on the side bus of another one if it comes later in the profile. One
        // whose bus is not found is skipped, which moves up the indexes of those after it.
        SimI2cBus* upstream = GetI2cBus(fpga.m_oBus);
        if (upstream != nullptr)
            m_apoFpgas.emplace_back(new SimKv5BoardFpga(fpga, *upstream, m_oGpio));
    }
    for (const auto& device : profile.m_aoDevices)
    {
        // Looked up after the FPGAs exist, as many devices sit on their side buses. A device on a
        // bus this board doesn't have is skipped silently.
        SimI2cBus* bus = GetI2cBus(device.m_oBus);
        if (bus != nullptr && device.m_oAttach)
            m_apoDevices.push_back(device.m_oAttach(*bus));
    }
    // The layer's buffer manager puts the controllers' message blocks in
    // board memory, where a bus address is a board address.
    if (profile.m_bHmcFirmware)
    {
        m_poHmcFirmware.reset(new SimHmcFirmware(m_oRegs, m_oMemory, &m_oInterrupts));
        // Controller 1 sees the chip's raises first and takes the sources it manages.
        SimHmcFirmware* firmware = m_poHmcFirmware.get();
        m_oInterrupts.SetController([firmware](XInterruptHandler::EInterruptType type, uint32_t source)
                                    { return firmware->TakeInterrupt(type, source); });
    }

    // The capture path of every endpoint wired to a chip port, its fields
    // falling due at the layer's polls.
    for (const auto& fpga : m_apoFpgas)
    {
        std::vector<std::unique_ptr<SimFpgaCaptureProducer>> producers;
        const SSimBoardFpgaProfile& fpgaProfile = fpga->GetProfile();
        for (size_t k = 0; k < fpgaProfile.m_aucPorts.size(); ++k)
        {
            SimFpgaVideoDecoder* decoder = fpga->GetDecoder(k);
            if (decoder == nullptr || k >= fpgaProfile.m_auiChipPorts.size())
            {
                // An empty entry keeps the producer's index equal to the endpoint's, so
                // GetCaptureProducer can return null for it.
                producers.emplace_back();
                continue;
            }
            producers.emplace_back(new SimFpgaCaptureProducer(
                fpga->GetPort(k), *decoder, fpgaProfile.m_auiChipPorts[k], m_oRegs, m_oMemory,
                [this](XInterruptHandler::EInterruptType type, uint32_t source)
                { m_oInterrupts.Raise(type, source); }));
            // The hook keeps a raw pointer. It stays valid when the vector is moved below, since
            // the producer itself doesn't move.
            SimFpgaCaptureProducer* producer = producers.back().get();
            m_oInterrupts.AddPollHook([producer] { producer->Check(); });
        }
        m_aapoProducers.push_back(std::move(producers));

        // The audio paths of endpoints wired to a chip port, due at the polls too.
        const auto raise = [this](XInterruptHandler::EInterruptType type, uint32_t source)
        { m_oInterrupts.Raise(type, source); };
        for (size_t n = 0; n < fpga->GetAudioInputCount(); ++n)
        {
            const SimKv5BoardFpga::SAudioBlockPlace place = fpga->GetAudioInputPlace(n);
            // Audio inputs on unwired endpoints are skipped without an empty entry, so
            // GetAudioProducer counts just the producers made, across all FPGAs.
            if (place.m_uiEndpoint >= fpgaProfile.m_auiChipPorts.size())
                continue;
            m_apoAudioProducers.emplace_back(new SimFpgaAudioCaptureProducer(
                fpga->GetPort(place.m_uiEndpoint), place.m_uiBridgePort, *fpga->GetAudioInput(n),
                fpgaProfile.m_auiChipPorts[place.m_uiEndpoint], m_oRegs, m_oMemory, raise));
            SimFpgaAudioCaptureProducer* producer = m_apoAudioProducers.back().get();
            m_oInterrupts.AddPollHook([producer] { producer->Check(); });
        }
        for (size_t n = 0; n < fpga->GetAudioOutputCount(); ++n)
        {
            const SimKv5BoardFpga::SAudioBlockPlace place = fpga->GetAudioOutputPlace(n);
            if (place.m_uiEndpoint >= fpgaProfile.m_auiChipPorts.size())
                continue;
            m_apoAudioConsumers.emplace_back(new SimFpgaAudioPlaybackConsumer(
                fpga->GetPort(place.m_uiEndpoint), place.m_uiBridgePort, *fpga->GetAudioOutput(n),
                fpgaProfile.m_auiChipPorts[place.m_uiEndpoint], m_oRegs, m_oMemory, raise));
            SimFpgaAudioPlaybackConsumer* consumer = m_apoAudioConsumers.back().get();
            m_oInterrupts.AddPollHook([consumer] { consumer->Check(); });
        }
        for (size_t n = 0; n < fpga->GetDisplayCount(); ++n)
        {
            const SSimBoardDisplay& display = fpgaProfile.m_aoDisplays[n];
            if (display.m_uiEndpoint >= fpgaProfile.m_auiChipPorts.size())
                continue;
            // The clock is asked for its rate through a function, so a rate programmed later is
            // the one used. It belongs to the FPGA, which therefore has to outlive the consumer.
            SimCdce913* clock = fpga->GetDisplayClock(n);
            m_apoDisplayConsumers.emplace_back(new SimFpgaDisplayConsumer(
                fpga->GetPort(display.m_uiEndpoint), display.m_uiBridgePort, *fpga->GetDisplayCrtc(n),
                [clock] { return clock->GetOutputKHz(); }, fpgaProfile.m_auiChipPorts[display.m_uiEndpoint], m_oRegs,
                m_oMemory, raise));
            SimFpgaDisplayConsumer* consumer = m_apoDisplayConsumers.back().get();
            m_oInterrupts.AddPollHook([consumer] { consumer->Check(); });
        }
    }

    // Configuration space.
    SimPciFunction chip(profile.m_usVendorId, profile.m_usDeviceId);
    chip.SetByte(0x08, profile.m_ucRevision);
    // The link status takes the upper half of the dword at 0x70, that is the 16-bit register at
    // 0x72.
    chip.SetDword(0x70, static_cast<uint32_t>(profile.m_usPcieLinkStatus) << 16);
    chip.SetDword(0x2C, profile.GetSubsystem());
    if (profile.m_b64BitBar0)
    {
        chip.SetBar(0x10, profile.GetApertureSize(), sc_uiMemoryBarFlags64);
        // Address 0x1C0000000 is split into 0xC0000004 here, with the 64-bit flag, and 1 in the
        // dword after it. Each address thus takes two dwords, which puts the register window at
        // 0x18.
        chip.SetDword(0x10, static_cast<uint32_t>(profile.m_ulApertureAddress) | sc_uiMemoryBarFlags64);
        chip.SetDword(0x14, static_cast<uint32_t>(profile.m_ulApertureAddress >> 32));
        chip.SetBar(0x18, sc_uiRegisterWindowSize, sc_uiMemoryBarFlags64);
        chip.SetDword(0x18, static_cast<uint32_t>(profile.m_ulRegisterAddress) | sc_uiMemoryBarFlags64);
        chip.SetDword(0x1C, static_cast<uint32_t>(profile.m_ulRegisterAddress >> 32));
    }
    else
    {
        // With 32-bit BARs the register window follows directly at 0x14. Upper address bits are
        // cut off, so both windows must lie below 4 GB.
        chip.SetBar(0x10, profile.GetApertureSize(), 0);
        chip.SetDword(0x10, static_cast<uint32_t>(profile.m_ulApertureAddress));
        chip.SetBar(0x14, sc_uiRegisterWindowSize, 0);
        chip.SetDword(0x14, static_cast<uint32_t>(profile.m_ulRegisterAddress));
    }
    SimPci_AddFunction(GetPciHandle(), chip);
    // The destructor tests the same flag, so the bridge is removed exactly when it was added.
    if (profile.m_bBridge)
    {
        SimPciFunction bridge(0x8086, 0x1901);
        bridge.SetBridge(0, profile.m_ucBus, profile.m_ucBus);
        SimPci_AddFunction(GetBridgeHandle(), bridge);
    }
    SimPci_AddMemoryRange(profile.m_ulRegisterAddress, sc_uiRegisterWindowSize, m_oRegs.GetBacking());

    // Entered last, so Find can't return a board that is still being built. A second board with
    // the same handle would take over the entry.
    SRegistry& registry = Registry();
    std::lock_guard<std::mutex> guard(registry.m_oLock);
    registry.m_oBoards[GetPciHandle()] = this;
}

// Undoes the construction in an order that leaves nothing pointing at a deleted object. The board
// first disappears from the registry and the PCI space, so that no new user can reach it.
SimKv5Board::~SimKv5Board()
{
    {
        // The inner scope releases the registry before the slower teardown begins.
        SRegistry& registry = Registry();
        std::lock_guard<std::mutex> guard(registry.m_oLock);
        registry.m_oBoards.erase(GetPciHandle());
    }
    SimPci_RemoveMemoryRange(m_oProfile.m_ulRegisterAddress);
    SimPci_RemoveFunction(GetPciHandle());
    if (m_oProfile.m_bBridge)
        SimPci_RemoveFunction(GetBridgeHandle());
    // The hooks and the controller function hold raw pointers, so they go before the producers,
    // consumers and firmware.
    m_oInterrupts.ClearPollHooks();
    m_oInterrupts.SetController(nullptr);
    // Producers and consumers refer to the FPGAs' bridge ports, decoders and clocks, so they are
    // deleted ahead of them.
    m_aapoProducers.clear();
    m_apoAudioProducers.clear();
    m_apoAudioConsumers.clear();
    m_apoDisplayConsumers.clear();
    m_poHmcFirmware.reset();
    // Devices may be attached to side buses that belong to the FPGAs, so they go first.
    m_apoDevices.clear();
    m_apoFpgas.clear();
    m_poPmbusSlave.reset();
    m_apoControllers.clear();
}

// Returns null for an unknown handle. The lock covers just the lookup, so the caller has to make
// sure the board outlives its use of the pointer.
SimKv5Board* SimKv5Board::Find(uint64_t pciHandle)
{
    SRegistry& registry = Registry();
    std::lock_guard<std::mutex> guard(registry.m_oLock);
    auto found = registry.m_oBoards.find(pciHandle);
    return found != registry.m_oBoards.end() ? found->second : nullptr;
}

// Null means either an index out of range or an endpoint that has no decoder or no chip port.
SimFpgaCaptureProducer* SimKv5Board::GetCaptureProducer(size_t fpga, size_t endpoint)
{
    if (fpga >= m_aapoProducers.size() || endpoint >= m_aapoProducers[fpga].size())
        return nullptr;
    return m_aapoProducers[fpga][endpoint].get();
}

void SimKv5Board::HoldCapture(bool hold)
{
    for (const auto& producers : m_aapoProducers)
    {
        for (const auto& producer : producers)
        {
            // Unwired endpoints have empty entries, which must be passed over.
            if (producer)
                producer->Hold(hold);
        }
    }
}

SimFpgaAudioCaptureProducer* SimKv5Board::GetAudioProducer(size_t index)
{
    return index < m_apoAudioProducers.size() ? m_apoAudioProducers[index].get() : nullptr;
}

SimFpgaAudioPlaybackConsumer* SimKv5Board::GetAudioConsumer(size_t index)
{
    return index < m_apoAudioConsumers.size() ? m_apoAudioConsumers[index].get() : nullptr;
}

// Applies to both directions, capture and playback, together.
void SimKv5Board::HoldAudio(bool hold)
{
    for (const auto& producer : m_apoAudioProducers)
        producer->Hold(hold);
    for (const auto& consumer : m_apoAudioConsumers)
        consumer->Hold(hold);
}

SimFpgaDisplayConsumer* SimKv5Board::GetDisplayConsumer(size_t index)
{
    return index < m_apoDisplayConsumers.size() ? m_apoDisplayConsumers[index].get() : nullptr;
}

void SimKv5Board::HoldDisplay(bool hold)
{
    for (const auto& consumer : m_apoDisplayConsumers)
        consumer->Hold(hold);
}

// Numbers the transmitters through all FPGAs in order. If the first FPGA has four, index 5 counts
// down to 1 there and reaches 0 at the second one's transmitter 1.
SimDP501* SimKv5Board::GetTransmitter(size_t index)
{
    for (const auto& fpga : m_apoFpgas)
    {
        // The index goes down only after a test against zero, so it can't wrap.
        for (size_t n = 0; fpga->GetTransmitter(n) != nullptr; ++n, --index)
        {
            if (index == 0)
                return fpga->GetTransmitter(n);
        }
    }
    return nullptr;
}

bool SimKv5Board::PlugSink(size_t index, SimDP501::ESink sink, const std::vector<uint8_t>& edid)
{
    SimDP501* transmitter = GetTransmitter(index);
    if (transmitter == nullptr)
        return false;
    // The EDID is loaded before the sink is plugged, so that whoever reacts to the plug reads the
    // new data.
    transmitter->Monitor().Load(edid);
    transmitter->Plug(sink);
    return true;
}

// Leaves the monitor's EDID loaded; the next PlugSink replaces it.
bool SimKv5Board::UnplugSink(size_t index)
{
    SimDP501* transmitter = GetTransmitter(index);
    if (transmitter == nullptr)
        return false;
    transmitter->Unplug();
    return true;
}

// Finds a bus by name among the hardware masters, then the PMBus, then the FPGAs' side buses in
// the order they were built. Should two FPGAs use the same name, the first one wins.
SimI2cBus* SimKv5Board::GetI2cBus(const std::string& name)
{
    for (unsigned int i = 0; i < SSimKv5BoardProfile::sc_uiNbOfI2cMasters; ++i)
    {
        if (name == sc_aszBusNames[i])
            return m_apoBuses[i].get();
    }
    // Gives null on a board without a PMBus, which callers treat like an unknown name.
    if (name == "PMBUS")
        return m_poPmbus.get();
    for (const auto& fpga : m_apoFpgas)
    {
        SimI2cBus* bus = fpga->GetBus(name);
        if (bus != nullptr)
            return bus;
    }
    return nullptr;
}
