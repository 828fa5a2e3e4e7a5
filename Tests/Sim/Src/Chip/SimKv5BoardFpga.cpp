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
    if (firmware <= 0x1001A)
    {
        profile.m_bOldBridgeLayout = true;
        profile.m_uiDelayTapsBase = 2;
    }
    return profile;
}

SSimBoardFpgaProfile SSimBoardFpgaProfile::PellDPOut(const std::string& bus, int interruptLine, uint32_t firmware)
{
    SSimBoardFpgaProfile profile = PellHdmiIn(bus, interruptLine, firmware);
    profile.m_bOldBridgeLayout = false;
    profile.m_uiDelayTapsBase = sc_uiDelayTapsBase;
    profile.m_usId = 4;
    profile.m_oClientLayout = SimFpgaClientRegs::DevKitOut();
    return profile;
}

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
                      if (profile.m_iInterruptLine >= 0)
                          gpio.SetInputLevel(static_cast<uint32_t>(profile.m_iInterruptLine), high);
                  }),
      m_oGateway(m_oFpga, 0), m_roUpstream(upstream)
{
    m_oFpga.SetIdentity(profile.m_usId, profile.m_uiFirmware, profile.m_uiBridge);
    for (const SSimBoardFpgaBus& bus : profile.m_aoBuses)
    {
        m_apoBuses.emplace_back(new SimI2cBus());
        m_oGateway.SetPortBus(bus.m_ucPort, *m_apoBuses.back());
    }
    for (uint8_t address : profile.m_aucPorts)
    {
        m_apoPorts.emplace_back(new SimFpgaBridge(profile.m_uiBridge, profile.m_bOldBridgeLayout));
        m_apoDelayTaps.emplace_back(new SimFpgaDelayTaps(*m_apoPorts.back(), profile.m_uiDelayTapsBase));
        if (profile.m_bPresent)
            m_roUpstream.Attach(address, *m_apoPorts.back());
    }
    if (profile.m_bPresent)
        m_roUpstream.Attach(profile.m_ucAddress, m_oFpga);
    for (const auto& block : profile.m_aoBlocks)
    {
        if (block)
            m_apoBlocks.push_back(block(*this));
    }
}

SimKv5BoardFpga::~SimKv5BoardFpga()
{
    if (m_oProfile.m_bPresent)
    {
        m_roUpstream.Detach(m_oProfile.m_ucAddress);
        for (uint8_t address : m_oProfile.m_aucPorts)
            m_roUpstream.Detach(address);
    }
    m_apoBlocks.clear();
}

SimI2cBus* SimKv5BoardFpga::GetBus(const std::string& name)
{
    for (size_t i = 0; i < m_oProfile.m_aoBuses.size(); ++i)
    {
        if (m_oProfile.m_aoBuses[i].m_oName == name)
            return m_apoBuses[i].get();
    }
    return nullptr;
}
