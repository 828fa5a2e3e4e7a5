/*
 * Builds a simulated FPGA board from a profile: its buses, the I2C parts on them, one bridge per
 * port address and the interrupt and reset lines between them. The profile factories choose
 * identity, addresses and register layout, and the constructor turns that data into objects in
 * dependency order: buses first, because parts look theirs up by name, then receivers, then the
 * ports that draw audio from them. Part interrupts pass through the expander to one chip line. The
 * destructor undoes the links into the upstream bus and the GPIO block, which the board borrows by
 * reference.
 */
#include "SimKv5BoardFpga.h"

SSimBoardFpgaProfile SSimBoardFpgaProfile::BrisaIn(const std::string& bus, int interruptLine)
{
    SSimBoardFpgaProfile profile;
    profile.m_oBus = bus;
    profile.m_iInterruptLine = interruptLine;
    profile.m_aucPorts = {0xD2, 0xD4};
    return profile;
}

SSimBoardFpgaProfile SSimBoardFpgaProfile::PellHdmiIn(const std::string& bus, int interruptLine, uint32_t firmware)
{
    SSimBoardFpgaProfile profile;
    profile.m_oBus = bus;
    profile.m_usId = 0;
    profile.m_uiFirmware = firmware;
    profile.m_oClientLayout = SimFpgaClientRegs::DevKitIn();
    profile.m_iInterruptLine = interruptLine;
    profile.m_aucPorts = {0xD2};
    // Firmware up to and including 0x1001A gets the old bridge layout and delay taps base 2;
    // 0x1001B and later keep the profile's defaults.
    if (firmware <= 0x1001A)
    {
        profile.m_bOldBridgeLayout = true;
        profile.m_uiDelayTapsBase = 2;
    }
    return profile;
}

SSimBoardFpgaProfile SSimBoardFpgaProfile::PellDPOut(const std::string& bus, int interruptLine, uint32_t firmware)
{
    // Starting from the input profile means both layout fields must be put back: with firmware
    // 0x1001A, PellHdmiIn has just set the old layout and base 2. The port address 0xD2 is kept.
    SSimBoardFpgaProfile profile = PellHdmiIn(bus, interruptLine, firmware);
    profile.m_bOldBridgeLayout = false;
    profile.m_uiDelayTapsBase = sc_uiDelayTapsBase;
    profile.m_usId = 4;
    profile.m_oClientLayout = SimFpgaClientRegs::DevKitOut();
    return profile;
}

// Works on a copy, so the original profile is unchanged. A board built from the result still
// creates its parts but attaches none of them to the upstream bus.
SSimBoardFpgaProfile SSimBoardFpgaProfile::Absent() const
{
    SSimBoardFpgaProfile profile = *this;
    profile.m_bPresent = false;
    return profile;
}

SimKv5BoardFpga::SimKv5BoardFpga(const SSimBoardFpgaProfile& profile, SimI2cBus& upstream, SimKv5Gpio& gpio)
    : m_oProfile(profile), m_oClientRegs(m_oFpga, profile.m_oClientLayout),
      m_oExpander(m_oFpga,
                  [&gpio, profile](bool high)
                  {
                      // A negative number means the expander output is not wired to the chip. The
                      // profile is captured by value, so the callback does not depend on the
                      // constructor argument staying alive.
                      if (profile.m_iInterruptLine >= 0)
                          gpio.SetInputLevel(static_cast<uint32_t>(profile.m_iInterruptLine), high);
                  }),
      m_oGateway(m_oFpga, 0), m_roUpstream(upstream), m_roGpio(gpio)
{
    m_oFpga.SetIdentity(profile.m_usId, profile.m_uiFirmware, profile.m_uiBridge);
    // The expander, the receivers and the decoder blocks drive chip lines
    // from their hooks: every bus they are reached through takes the lines'
    // lock first (the chip's I2C controller already holds it).
    m_roUpstream.SetOuterLock(&gpio.GetLock());
    // m_apoBuses gets one entry per profile bus in the same order; GetBus relies on the two
    // indexes matching.
    for (const SSimBoardFpgaBus& bus : profile.m_aoBuses)
    {
        m_apoBuses.emplace_back(new SimI2cBus());
        m_apoBuses.back()->SetOuterLock(&gpio.GetLock());
        m_oGateway.SetPortBus(bus.m_ucPort, *m_apoBuses.back());
    }
    for (const SSimBoardReceiver& receiver : profile.m_aoReceivers)
    {
        SimI2cBus* bus = GetBus(receiver.m_oBus);
        if (bus == nullptr)
            continue;
        m_apoReceivers.emplace_back(new SimAdv7619(*bus, receiver.m_ucIoPowerOnAddress, receiver.m_ucIoAddress));
        SimAdv7619* adv = m_apoReceivers.back().get();
        // The level that lets the receiver run depends on the profile; any other drive state of
        // the reset line powers it down.
        const SimKv5Gpio::EDrive runs = receiver.m_bRunsHigh ? SimKv5Gpio::eDrivenHigh : SimKv5Gpio::eDrivenLow;
        gpio.FollowOutput(receiver.m_uiResetLine,
                          [adv, runs](SimKv5Gpio::EDrive drive) { adv->SetPowered(drive == runs); });
        if (receiver.m_iInterruptLine >= 0)
        {
            const unsigned int line = static_cast<unsigned int>(receiver.m_iInterruptLine);
            // The interrupt is active low at the expander, so asserted means input level low.
            adv->SetInterruptOutput([this, line](bool asserted) { m_oExpander.SetInputLevel(line, !asserted); },
                                    &gpio.GetLock());
        }
    }
    for (uint8_t address : profile.m_aucPorts)
    {
        m_apoPorts.emplace_back(new SimFpgaBridge(profile.m_uiBridge, profile.m_bOldBridgeLayout));
        m_apoDelayTaps.emplace_back(new SimFpgaDelayTaps(*m_apoPorts.back(), profile.m_uiDelayTapsBase));
        if (profile.m_uiDecoderBase != 0)
        {
            m_apoDecoders.emplace_back(new SimFpgaVideoDecoder(*m_apoPorts.back(), profile.m_uiDecoderBase));
            // One decoder is made per port when a base is set, so this index equals the port's
            // position in m_aucPorts. A line list that is too short, or a negative entry, leaves
            // that decoder without an interrupt line.
            const size_t index = m_apoDecoders.size() - 1;
            if (index < profile.m_aiDecoderInterruptLines.size() && profile.m_aiDecoderInterruptLines[index] >= 0)
            {
                const unsigned int line = static_cast<unsigned int>(profile.m_aiDecoderInterruptLines[index]);
                // Unlike the receivers and transmitters, a decoder drives its expander input high
                // when asserted.
                m_apoDecoders.back()->SetInterruptOutput(
                    [this, line](bool asserted) { m_oExpander.SetInputLevel(line, asserted); }, &gpio.GetLock());
            }
        }
        if (profile.m_bPresent)
            m_roUpstream.Attach(address, *m_apoPorts.back());
    }
    for (size_t k = 0; k < m_apoPorts.size(); ++k)
    {
        SimFpgaBridge& bridge = *m_apoPorts[k];
        for (unsigned int port : profile.m_auiAudioInputPorts)
        {
            // Block addresses step by 0x80: port 0 gives 129 << 7 = 0x4080, port 1 gives 0x4100.
            std::unique_ptr<SimFpgaAudioInput> block(new SimFpgaAudioInput(bridge, (port + 129) << 7));
            // Bridge k takes its audio from receiver k, which is why the receivers are built
            // before this loop. Without a receiver the block is still created, but follows no
            // source.
            SimAdv7619* receiver = GetReceiver(k);
            if (receiver != nullptr)
                block->FollowSource([receiver](std::vector<uint8_t>& channelStatus)
                                    { return receiver->GetAudioOutput(channelStatus); });
            m_aoAudioInputs.emplace_back(SAudioBlockPlace{k, port}, std::move(block));
        }
        for (unsigned int port : profile.m_auiAudioOutputPorts)
            m_aoAudioOutputs.emplace_back(SAudioBlockPlace{k, port},
                                          std::unique_ptr<SimFpgaAudioOutput>(
                                              new SimFpgaAudioOutput(bridge, (port + 129) << 7)));
    }
    for (const SSimBoardDisplay& display : profile.m_aoDisplays)
    {
        SimI2cBus* bus = GetBus(display.m_oClockBus);
        // Checked before anything is created, so a skipped display adds neither a CRTC nor a clock
        // and the two lists stay in step.
        if (display.m_uiEndpoint >= m_apoPorts.size() || bus == nullptr)
            continue;
        m_apoDisplayCrtcs.emplace_back(new SimFpgaCrtc(*m_apoPorts[display.m_uiEndpoint],
                                                       (display.m_uiBridgePort + 129) << 7, SimFpgaCrtc::eLayout24));
        m_apoDisplayClocks.emplace_back(new SimCdce913());
        bus->Attach(0xCA, *m_apoDisplayClocks.back());
    }
    for (const SSimBoardTransmitter& transmitter : profile.m_aoTransmitters)
    {
        SimI2cBus* bus = GetBus(transmitter.m_oBus);
        if (bus == nullptr)
            continue;
        m_apoTransmitters.emplace_back(new SimDP501(m_oOs));
        SimDP501* dp501 = m_apoTransmitters.back().get();
        dp501->Attach(*bus);
        if (transmitter.m_iInterruptLine >= 0)
        {
            const unsigned int line = static_cast<unsigned int>(transmitter.m_iInterruptLine);
            dp501->SetInterruptOutput([this, line](bool asserted) { m_oExpander.SetInputLevel(line, !asserted); },
                                      &gpio.GetLock());
        }
    }
    if (profile.m_bPresent)
        m_roUpstream.Attach(profile.m_ucAddress, m_oFpga);
    // Extra blocks come last because their factories receive the whole board and can then find the
    // parts above in place. Empty factories are skipped.
    for (const auto& block : profile.m_aoBlocks)
    {
        if (block)
            m_apoBlocks.push_back(block(*this));
    }
}

SimKv5BoardFpga::~SimKv5BoardFpga()
{
    // The reset callbacks hold raw receiver pointers, so they have to go before the receivers are
    // destroyed.
    for (const SSimBoardReceiver& receiver : m_oProfile.m_aoReceivers)
        m_roGpio.StopFollowing(receiver.m_uiResetLine);
    // Mirrors the constructor: an absent board did not attach these addresses.
    if (m_oProfile.m_bPresent)
    {
        m_roUpstream.Detach(m_oProfile.m_ucAddress);
        for (uint8_t address : m_oProfile.m_aucPorts)
            m_roUpstream.Detach(address);
    }
    // The blocks were built from a reference to this board, so they are destroyed while its other
    // members still exist.
    m_apoBlocks.clear();
}

// Returns the first bus with this name, or null if the profile has none; the constructor then
// leaves out the part that asked for it.
SimI2cBus* SimKv5BoardFpga::GetBus(const std::string& name)
{
    for (size_t i = 0; i < m_oProfile.m_aoBuses.size(); ++i)
    {
        if (m_oProfile.m_aoBuses[i].m_oName == name)
            return m_apoBuses[i].get();
    }
    return nullptr;
}
