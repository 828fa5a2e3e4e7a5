// A board FPGA of a simulated Kv5 board, composed of the FPGA models: the
// FPGA's register map (SimBoardFpga) on a chip-side bus with its client
// registers, its I/O expander whose interrupt output drives a chip GPIO
// line, its I2C gateway with one FPGA-side bus per gateway port, and, at
// each FPGA-port endpoint on the same chip-side bus, a bridge (SimFpgaBridge)
// holding the port's delay taps.
//
//   SSimBoardFpgaProfile fpga = SSimBoardFpgaProfile::BrisaIn("I2C0", 2);
//   fpga.m_aoBuses = {{"FPGA0_I2C", 0}};
//   fpga.m_aoBlocks.push_back([](SimKv5BoardFpga& f) {   // a decoder block in its map
//       return std::shared_ptr<void>(std::make_shared<SimFpgaVideoDecoder>(f.m_oFpga, ...));
//   });
//   profile.m_aoFpgas.push_back(fpga);                    // SimKv5Board builds it
//   board.GetFpga(0)->m_oExpander.SetInputLevel(3, true);  // chip line 2 falls
//
// Receivers and decoder blocks the board reaches by index:
//
//   fpga.m_aoReceivers = {{"FPGA0_I2C", 0x98, 0x9A, 48}}; // an ADV7619 on chip line 48, running while it is low
//   fpga.m_uiDecoderBase = 0x4080;                         // a decoder block on every endpoint
//   board.GetFpga(0)->GetReceiver(0)->SetSource(...);
//   board.GetFpga(0)->GetDecoder(1)->SetTiming(...);       // the block of the second endpoint
//
// Audio blocks on bridge ports of every endpoint, each at (port + 129) << 7
// on the endpoint; an input follows receiver k when it is on endpoint k:
//
//   fpga.m_auiAudioInputPorts = {1};                     // SimFpgaAudioInput on bridge port 1
//   fpga.m_auiAudioOutputPorts = {4, 5, 6, 7};           // SimFpgaAudioOutput on bridge ports 4 to 7
//   board.GetFpga(0)->GetAudioInput(1);                  // the input of endpoint 1
//
// Video outputs of an endpoint: the timing generator (SimFpgaCrtc, control at
// + 24) of bridge port p at (p + 129) << 7, its pixel clock a CDCE913 at 0xCA
// on an FPGA-side bus:
//
//   fpga.m_aoDisplays = {{0, 0, "Add-in slot1 I2C 1"}};  // endpoint, bridge port, clock bus
//   board.GetFpga(0)->GetDisplayCrtc(0)->GetTiming(SimFpgaCrtc::eVTotal);
//
// DP501 transmitters on FPGA-side buses, their interrupt line on an
// expander line (low while asserted):
//
//   fpga.m_aoTransmitters = {{"Add-in slot1 I2C 0", 0}};
//   board.GetFpga(0)->GetTransmitter(0)->Plug(SimDP501::eSinkDp);
//
// A receiver answers only while the chip drives its reset line to its
// running level (held in reset it is unpowered), so receivers that power up at one address answer
// one at a time until each has moved to its own. A receiver's interrupt
// output and a decoder block's drive the expander lines the profile names.
//
// The profile is a value; the board builds the models from it and keeps
// them until it goes. A profile with m_bPresent false is an empty slot:
// nothing answers at its address.
//
// Thread-safe as its models are. The chip-side bus and the FPGA-side buses
// take the GPIO's lock (the chip register file's) before their own on every
// event, the lock order of SimI2cBus.h, since the models on them drive chip
// lines from their hooks.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "OsServices.h"
#include "SimAdv7619.h"
#include "SimBoardFpga.h"
#include "SimCdce913.h"
#include "SimDP501.h"
#include "SimFpgaAudioBlocks.h"
#include "SimFpgaCrtc.h"
#include "SimFpgaBridge.h"
#include "SimFpgaClientRegs.h"
#include "SimFpgaDelayTaps.h"
#include "SimFpgaExpander.h"
#include "SimFpgaVideoDecoder.h"
#include "SimI2cBus.h"
#include "SimI2cMasters.h"
#include "SimKv5Gpio.h"

class SimKv5BoardFpga;

// An FPGA-side bus behind the FPGA's gateway: its name (the board finds it
// by that name) and its gateway port.
struct SSimBoardFpgaBus
{
    std::string m_oName;
    uint8_t m_ucPort = 0;
};

// An ADV7619 receiver on an FPGA-side bus: the IO map's power-on address,
// the address it moves to, and the chip line of its reset, and the level
// that lets it run (the layer drives the line low to power the receivers of
// most boards); undriven, the line holds it in reset.
struct SSimBoardReceiver
{
    std::string m_oBus;
    uint8_t m_ucIoPowerOnAddress = 0x98;
    uint8_t m_ucIoAddress = 0x98;
    uint32_t m_uiResetLine = 0;
    int m_iInterruptLine = -1; // expander line of its interrupt output (low while asserted); -1 none
    bool m_bRunsHigh = false;
};

// A DP501 transmitter on an FPGA-side bus, its interrupt line on an
// expander line (low while asserted; -1 none).
struct SSimBoardTransmitter
{
    std::string m_oBus;
    int m_iInterruptLine = -1;
};

// A video output of an endpoint: its bridge port and its pixel clock's bus.
struct SSimBoardDisplay
{
    size_t m_uiEndpoint = 0;
    unsigned int m_uiBridgePort = 0;
    std::string m_oClockBus;
};

struct SSimBoardFpgaProfile
{
    static constexpr uint32_t sc_uiDelayTapsBase = 0x4000;

    bool m_bPresent = true;
    std::string m_oBus = "I2C0"; // chip-side bus
    uint8_t m_ucAddress = 0xD0;
    uint16_t m_usId = 3;              // the low half of the FPGA id
    uint32_t m_uiFirmware = 0x010D35; // major << 16 | minor << 8 | build
    uint32_t m_uiBridge = 0x020501;
    SimFpgaClientRegs::SLayout m_oClientLayout = SimFpgaClientRegs::BrisaIn();
    int m_iInterruptLine = -1;                       // chip GPIO line of the expander's output; -1 none
    std::vector<uint8_t> m_aucPorts;                 // FPGA-port endpoints on the chip-side bus
    bool m_bOldBridgeLayout = false;                 // the endpoints' bridges in the old register layout
    uint32_t m_uiDelayTapsBase = sc_uiDelayTapsBase; // delay-tap block on each endpoint
    std::vector<SSimBoardFpgaBus> m_aoBuses;
    std::vector<SSimBoardReceiver> m_aoReceivers; // on the FPGA-side buses
    uint32_t m_uiDecoderBase = 0;                 // a video decoder block on each endpoint; 0 none
    std::vector<int>
        m_aiDecoderInterruptLines; // per endpoint: expander line of its block's interrupt (high while asserted)
    // Per endpoint: the chip FPGA port it is wired to; an endpoint with a
    // decoder block and a port captures on its own (SimFpgaCaptureProducer).
    std::vector<unsigned int> m_auiChipPorts;
    // Bridge ports of each endpoint with an audio input or output block at
    // (port + 129) << 7; the inputs of endpoint k follow receiver k.
    std::vector<unsigned int> m_auiAudioInputPorts;
    std::vector<unsigned int> m_auiAudioOutputPorts;
    std::vector<SSimBoardTransmitter> m_aoTransmitters; // on the FPGA-side buses
    std::vector<SSimBoardDisplay> m_aoDisplays;
    // Further models of blocks inside the FPGA; the board keeps what they return.
    std::vector<std::function<std::shared_ptr<void>(SimKv5BoardFpga&)>> m_aoBlocks;

    // A Brisa input FPGA (id 3) of a supported firmware at 0xD0 on a chip-side
    // bus, its interrupt output on a chip line, ports at 0xD2 and 0xD4.
    static SSimBoardFpgaProfile BrisaIn(const std::string& bus, int interruptLine);
    // A Pell module FPGA at 0xD0 of an add-in slot: an HDMI-input module
    // (id 0) or a DisplayPort-output module (id 4), one port at 0xD2. An
    // HDMI-input firmware up to 001-000-026 keeps the old bridge layout, its
    // delay taps at 2.
    static SSimBoardFpgaProfile PellHdmiIn(const std::string& bus, int interruptLine, uint32_t firmware);
    static SSimBoardFpgaProfile PellDPOut(const std::string& bus, int interruptLine, uint32_t firmware);
    // The same FPGA, nothing answering at its address.
    SSimBoardFpgaProfile Absent() const;
};

class SimKv5BoardFpga
{
public:
    SimKv5BoardFpga(const SSimBoardFpgaProfile& profile, SimI2cBus& upstream, SimKv5Gpio& gpio);
    ~SimKv5BoardFpga();

    const SSimBoardFpgaProfile& GetProfile() const { return m_oProfile; }
    // The FPGA-side bus of that name, or null.
    SimI2cBus* GetBus(const std::string& name);
    SimFpgaBridge& GetPort(size_t index) { return *m_apoPorts[index]; }
    SimFpgaDelayTaps& GetDelayTaps(size_t index) { return *m_apoDelayTaps[index]; }
    // Receiver n of the profile, the decoder block of endpoint n; null if none.
    SimAdv7619* GetReceiver(size_t index)
    {
        return index < m_apoReceivers.size() ? m_apoReceivers[index].get() : nullptr;
    }
    SimFpgaVideoDecoder* GetDecoder(size_t index)
    {
        return index < m_apoDecoders.size() ? m_apoDecoders[index].get() : nullptr;
    }
    // Audio block n, endpoint by endpoint in the order of the profile's
    // ports, or null; its endpoint and bridge port.
    struct SAudioBlockPlace
    {
        size_t m_uiEndpoint;
        unsigned int m_uiBridgePort;
    };
    SimFpgaAudioInput* GetAudioInput(size_t index)
    {
        return index < m_aoAudioInputs.size() ? m_aoAudioInputs[index].second.get() : nullptr;
    }
    SimFpgaAudioOutput* GetAudioOutput(size_t index)
    {
        return index < m_aoAudioOutputs.size() ? m_aoAudioOutputs[index].second.get() : nullptr;
    }
    SAudioBlockPlace GetAudioInputPlace(size_t index) const { return m_aoAudioInputs.at(index).first; }
    SAudioBlockPlace GetAudioOutputPlace(size_t index) const { return m_aoAudioOutputs.at(index).first; }
    size_t GetAudioInputCount() const { return m_aoAudioInputs.size(); }
    size_t GetAudioOutputCount() const { return m_aoAudioOutputs.size(); }
    // Display n of the profile: its timing generator and pixel clock, or null.
    size_t GetDisplayCount() const { return m_apoDisplayCrtcs.size(); }
    SimFpgaCrtc* GetDisplayCrtc(size_t index)
    {
        return index < m_apoDisplayCrtcs.size() ? m_apoDisplayCrtcs[index].get() : nullptr;
    }
    SimCdce913* GetDisplayClock(size_t index)
    {
        return index < m_apoDisplayClocks.size() ? m_apoDisplayClocks[index].get() : nullptr;
    }
    // Transmitter n of the profile, or null.
    SimDP501* GetTransmitter(size_t index)
    {
        return index < m_apoTransmitters.size() ? m_apoTransmitters[index].get() : nullptr;
    }

    const SSimBoardFpgaProfile m_oProfile;
    SimBoardFpga m_oFpga;
    SimFpgaClientRegs m_oClientRegs;
    SimFpgaExpander m_oExpander;
    SimI2cGateway m_oGateway;

    SimKv5BoardFpga(const SimKv5BoardFpga&) = delete;
    SimKv5BoardFpga& operator=(const SimKv5BoardFpga&) = delete;

private:
    SimI2cBus& m_roUpstream;
    SimKv5Gpio& m_roGpio;
    std::vector<std::unique_ptr<SimI2cBus>> m_apoBuses;
    std::vector<std::unique_ptr<SimAdv7619>> m_apoReceivers; // before their buses go
    std::vector<std::unique_ptr<SimFpgaBridge>> m_apoPorts;
    std::vector<std::unique_ptr<SimFpgaDelayTaps>> m_apoDelayTaps;
    std::vector<std::unique_ptr<SimFpgaVideoDecoder>> m_apoDecoders; // before their bridges go
    std::vector<std::pair<SAudioBlockPlace, std::unique_ptr<SimFpgaAudioInput>>> m_aoAudioInputs;
    std::vector<std::pair<SAudioBlockPlace, std::unique_ptr<SimFpgaAudioOutput>>> m_aoAudioOutputs;
    std::vector<std::unique_ptr<SimFpgaCrtc>> m_apoDisplayCrtcs;
    std::vector<std::unique_ptr<SimCdce913>> m_apoDisplayClocks;
    OsServices m_oOs; // the transmitters keep time with it
    std::vector<std::unique_ptr<SimDP501>> m_apoTransmitters; // before their buses go
    std::vector<std::shared_ptr<void>> m_apoBlocks;
};
