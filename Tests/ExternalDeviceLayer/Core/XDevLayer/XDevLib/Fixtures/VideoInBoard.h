// A board described by hand for the video-input construction and capture
// tests: one board FPGA (Brisa input, or an IpKvm input FPGA) on hardware
// master 0 with four FPGA-port endpoints, each with its bridge model and the
// FPGA's video decoder block at 0x4080, and four ADV7619 receivers on
// hardware master 1 with their reset lines on chip pins 47 to 50; one FPGA
// video-input map (kind 5, bridge port 1) per endpoint.
//
//   SVideoInBoard description;               // edit its arrays first
//   SimKv5Board board(description.Profile());
//
// Ids: FPGA 10, its interrupt line 20, port elements 30 + k, receivers
// 40 + k, reset lines 50 + k.
#pragma once

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "FpgaBoardIds.h"
#include "SimAdv7619.h"
#include "SimBoardFpga.h"
#include "SimFpgaBridge.h"
#include "SimFpgaClientRegs.h"
#include "SimFpgaEdidBuffers.h"
#include "SimFpgaSpiBridge.h"
#include "SimFpgaVideoDecoder.h"
#include "SimKv5Board.h"
#include "SimPinsImage.h"
#include "SimSpiNorFlash.h"

constexpr uint16_t sc_usIpKvmInF0 = 0x0A;
constexpr uint32_t sc_uiBridgeVersion = 0x020508;
constexpr uint16_t sc_usFpgaId = 10;
constexpr uint16_t sc_usFpgaInterruptId = 20;
constexpr unsigned int sc_uiInputs = 4;
constexpr unsigned int sc_uiFirstModule = 0x4080;

// Ids and addresses of input k (0 to 3).
inline uint16_t PortElementId(unsigned int k) { return static_cast<uint16_t>(30 + k); }
inline uint8_t PortAddress(unsigned int k) { return static_cast<uint8_t>(0x50 + 2 * k); }
inline uint16_t ReceiverId(unsigned int k) { return static_cast<uint16_t>(40 + k); }
inline uint16_t ResetPinId(unsigned int k) { return static_cast<uint16_t>(50 + k); }

// The models of the board, reachable by the test once the board is made.
struct SVideoInModels
{
    SimBoardFpga m_oFpga;
    std::unique_ptr<SimFpgaClientRegs> m_poClientRegs;
    // The serial flash and EDID buffers of the IpKvm FPGAs.
    std::unique_ptr<SimSpiNorFlash> m_poFlash;
    std::unique_ptr<SimFpgaSpiBridge> m_poSpi;
    std::unique_ptr<SimFpgaEdidBuffers> m_poEdid;
    std::vector<std::unique_ptr<SimFpgaBridge>> m_apoBridges;   // endpoint k
    std::vector<std::unique_ptr<SimFpgaVideoDecoder>> m_apoDecoders;
    std::vector<std::unique_ptr<SimAdv7619>> m_apoReceivers;    // receiver k
};

// The hand-made board: what a test may change before the board is made.
struct SVideoInBoard
{
    typedef SVideoInModels SModels;
    // The models of the board made from the latest profile, owned by that
    // board (they leave with it, before its buses).
    std::shared_ptr<std::weak_ptr<SModels>> m_poModels = std::make_shared<std::weak_ptr<SModels>>();
    // Null once the board is gone.
    std::shared_ptr<SModels> Models() const { return m_poModels->lock(); }
    uint16_t m_usFpgaKind = sc_usBrisaIn;
    uint32_t m_uiFpgaVersion = 0x010D35; // 1.13.53
    std::vector<tagPins10MiscIo> m_aoMiscIo;
    std::vector<tagPins10DeviceI2c> m_aoDevices;
    std::vector<tagPins10Calibrate_v1> m_aoCalibrations;
    std::vector<tagPins10Maps> m_aoMaps;
    // Directory bytes of an IpKvm FPGA per endpoint: (register, value).
    std::vector<std::vector<std::pair<uint32_t, uint8_t>>> m_aoPortBytes =
        std::vector<std::vector<std::pair<uint32_t, uint8_t>>>(sc_uiInputs);

    SVideoInBoard()
    {
        tagPins10DeviceI2c fpga = SimPinsImage::DeviceI2c(sc_usFpgaId, 5, "FPGA_TEST", 1, sc_ucFpgaAddress);
        fpga.usMiscIoId2 = sc_usFpgaInterruptId;
        m_aoDevices.push_back(fpga);
        m_aoMiscIo.push_back(SimPinsImage::MiscIo(sc_usFpgaInterruptId, 6, "FPGA_INTn", 11));
        tagPins10Calibrate_v1 fpgaCalibration{};
        fpgaCalibration.uiLayout = 0x101;
        fpgaCalibration.usReserved = sc_usFpgaId;
        fpgaCalibration.aucIoDelayValues[0] = 0x35;
        m_aoCalibrations.push_back(fpgaCalibration);
        for (unsigned int k = 0; k < sc_uiInputs; ++k)
        {
            tagPins10DeviceI2c port =
                SimPinsImage::DeviceI2c(PortElementId(k), 4, "FPGA_PORT", 1, PortAddress(k));
            port.usFpgaId = sc_usFpgaId;
            m_aoDevices.push_back(port);
            // ADV7619 addresses: main map first, then the other eight maps.
            tagPins10DeviceI2c receiver =
                SimPinsImage::DeviceI2c(ReceiverId(k), 7, "HDMI RECEIVER", 2, static_cast<uint8_t>(0x98 + 2 * k));
            for (unsigned int a = 1; a < 9; ++a)
                receiver.aucAddresses[a] = static_cast<uint8_t>(0x20 + 0x10 * a + 2 * k);
            receiver.usMiscIoId = ResetPinId(k);
            m_aoDevices.push_back(receiver);
            m_aoMiscIo.push_back(
                SimPinsImage::MiscIo(ResetPinId(k), 1, "HDMI_RSTn", static_cast<uint16_t>(47 + k)));
            tagPins10Calibrate_v1 portCalibration{};
            portCalibration.uiLayout = 0x101;
            portCalibration.ucFpgaPort = static_cast<uint8_t>(k + 1);
            portCalibration.aucIoDelayValues[0] = 0x35;
            m_aoCalibrations.push_back(portCalibration);
            tagPins10Maps map{};
            map.usKind = 5;
            map.usDeviceId = ReceiverId(k);
            map.usDeviceId2 = PortElementId(k);
            map.ucFpgaPort = static_cast<uint8_t>(k + 1);
            map.ucBridgePort = 1;
            map.usId5 = static_cast<uint16_t>(k + 1);
            m_aoMaps.push_back(map);
        }
    }

    SSimKv5BoardProfile Profile() const
    {
        SimPinsImage image;
        image.AddHeader("SN36", (5318u << 16) | (2u << 8), "Video input board");
        image.AddCpu(0x0003, {6, 6, 0, 0});
        // Clock and memory blocks come from the built-in table.
        std::vector<tagPins10I2cBus> buses(2);
        for (unsigned int b = 0; b < 2; ++b)
        {
            buses[b].usId = static_cast<uint16_t>(b + 1);
            buses[b].usKind = 2;
            buses[b].szName[0] = static_cast<char>('H' + b);
            buses[b].ucSclPin = static_cast<uint8_t>(16 + 2 * b);
            buses[b].ucSdaPin = static_cast<uint8_t>(17 + 2 * b);
            buses[b].usFreqKHz = 400;
        }
        image.AddArray(ePins10TagI2cBus, buses);
        image.AddArray(ePins10TagMiscIo, m_aoMiscIo);
        image.AddArray(ePins10TagDeviceI2c, m_aoDevices);
        image.AddArray(ePins10TagCalibrate, m_aoCalibrations);
        if (!m_aoMaps.empty())
            image.AddArray(ePins10TagMaps, m_aoMaps);
        image.AddEnd();

        SSimKv5BoardProfile profile = SSimKv5BoardProfile::DefaultPins();
        profile.m_aucPins = image.Bytes();
        const std::shared_ptr<std::weak_ptr<SModels>> slot = m_poModels;
        const uint16_t kind = m_usFpgaKind;
        const uint32_t version = m_uiFpgaVersion;
        const auto portBytes = m_aoPortBytes;
        profile.m_aoDevices.push_back({"I2C0", [slot, kind, version, portBytes](SimI2cBus& on) {
                                           auto models = std::make_shared<SModels>();
                                           *slot = models;
                                           SModels& m = *models;
                                           m.m_oFpga.SetIdentity(kind, version, sc_uiBridgeVersion);
                                           m.m_poClientRegs.reset(new SimFpgaClientRegs(
                                               m.m_oFpga, kind == sc_usBrisaIn ? SimFpgaClientRegs::BrisaIn()
                                                                               : SimFpgaClientRegs::IpKvmIn()));
                                           if (kind == sc_usIpKvmInF0)
                                           {
                                               m.m_poFlash.reset(new SimSpiNorFlash(0x10000, 0x9D, 0x12));
                                               m.m_poSpi.reset(new SimFpgaSpiBridge(m.m_oFpga, *m.m_poFlash));
                                               m.m_poEdid.reset(new SimFpgaEdidBuffers(m.m_oFpga));
                                           }
                                           on.Attach(sc_ucFpgaAddress, m.m_oFpga);
                                           for (unsigned int k = 0; k < sc_uiInputs; ++k)
                                           {
                                               m.m_apoBridges.emplace_back(new SimFpgaBridge(sc_uiBridgeVersion));
                                               SimFpgaBridge& bridge = *m.m_apoBridges.back();
                                               // Bridge port 0: three streams, slave mode.
                                               bridge.Poke(bridge.PortBase(0) + 0, 0x07);
                                               bridge.Poke(bridge.PortBase(0) + 2, 0x00);
                                               m.m_apoDecoders.emplace_back(
                                                   new SimFpgaVideoDecoder(bridge, sc_uiFirstModule));
                                               for (const auto& byte : portBytes[k])
                                                   bridge.Poke(byte.first, byte.second);
                                               on.Attach(PortAddress(k), bridge);
                                           }
                                           return std::shared_ptr<void>(models);
                                       }});
        const auto devices = m_aoDevices;
        profile.m_aoDevices.push_back({"I2C1", [slot, devices](SimI2cBus& on) {
                                           std::shared_ptr<SModels> models = slot->lock();
                                           for (const tagPins10DeviceI2c& device : devices)
                                               if (device.usKind == 7 && device.usBusId == 2)
                                                   models->m_apoReceivers.emplace_back(new SimAdv7619(
                                                       on, device.aucAddresses[0], device.aucAddresses[1]));
                                           return std::shared_ptr<void>(models);
                                       }});
        return profile;
    }
};
