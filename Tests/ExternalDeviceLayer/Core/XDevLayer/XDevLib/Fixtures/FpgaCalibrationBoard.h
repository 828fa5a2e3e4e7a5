// The calibration board of the FPGA port phase calibration: the Lumetta UHD
// FPGA with its client, bridges and delay taps per port, the flash behind
// its mux pin, and the calibration model that passes or fails each test
// transfer. Shared by the calibration tests and the custom call that runs it.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "FpgaBoardIds.h"
#include "OsServices.h"
#include "SimBoardFpga.h"
#include "SimBoardMemory.h"
#include "SimClock.h"
#include "SimFpgaBridge.h"
#include "SimFpgaClientRegs.h"
#include "SimFpgaDelayTaps.h"
#include "SimFpgaPortCalibration.h"
#include "SimHwAccess.h"
#include "SimI2cBus.h"
#include "SimIoPin.h"
#include "SimKv5Chip.h"
#include "SimMuxedFlash.h"
#include "SimNorFlash.h"
#include "SimRegFile.h"
#include "XBufferMgr_Kv5.h"
#include "XContext.h"
#include "XDevFpga.h"
#include "XDevFpgaBrg.h"
#include "XDevFpgaBrgPort.h"
#include "XDevFpgaClient_LumettaUHD.h"
#include "XDevFpgaIoMngt.h"
#include "XDevHmc.h"
#include "XDevHmcBoard.h"
#include "XFpgaFlashLumettaUHDInfo.h"
#include "XFpgaPortKv5.h"
#include "XServices.h"

constexpr uint8_t sc_ucFpga = 0x40;
constexpr uint8_t sc_ucFirstBridge = 0x64;
constexpr uint32_t sc_uiRecord = 0xFFF000;

// A context over the chip registers and board memory with the Kv5 buffer
// manager, the mux pin and the flash behind it; AddFpga adds the FPGA with
// its client and, per port, the chip port, bridge, bridge port and I/O delay
// manager. The management controllers run on their own test board and
// manage the interrupts, so the bridge tables come from them and leave the
// buffer manager's CPU windows to the test buffers.
class CalibrationBoard
{
public:
    CalibrationBoard()
        : m_oOs(nullptr), m_oRegs(1), m_oChip(m_oRegs), m_oMemory(0x40000000, 0x8000000), m_oI2c(m_oBus),
          m_oPin(m_oOs, "SPI_MUX_FPGA_SEL"), m_oFpgaFlash(0x1000000, 0xEF, 0x17),
          m_oClient(m_oFpgaModel, SimFpgaClientRegs::LumettaUHD())
    {
        m_oMemory.Attach(m_oRegs, 0);
        m_oRegs.Poke(XBufferMgr_Kv5::sc_uiSysEco, 0xC0000000u);
        m_oHmcBoard.Boot(0, 0x0110, 0x000C);
        m_oHmcBoard.Boot(1, 0x0201, 0x0002);
        m_poHmc = &m_oHmcBoard.Make(sc_uiBothStraps);
        EXPECT_EQ(LStatus_OK, m_poHmc->Reset(1));
        m_oBus.Attach(sc_ucFpga, m_oFpgaModel);
        m_poContext.reset(new XContext(&m_oOs, new SimHwAccess(&m_oRegs, &m_oMemory)));
        XBufferMgr* manager = new XBufferMgr_Kv5(*m_poContext->m_poHwAccess, m_oOs, 1);
        m_poContext->m_poBufferMgr = manager;
        m_poContext->m_poServices = new XServices(m_poContext->m_poServicesCore, nullptr, nullptr, manager);
        m_poContext->RegisterEnumerableIoPin(&m_oPin);
        m_poFlash = new SimMuxedFlash(m_oPin, m_oFpgaFlash);
        m_poContext->RegisterDevice(m_poFlash);
        m_poCalib.reset(new SimFpgaPortCalibration(m_oRegs, m_oMemory, m_oClient));
    }
    ~CalibrationBoard() { m_poContext.reset(); }

    void AddFpga(unsigned int portCount)
    {
        XContext& context = *m_poContext;
        XServices& services = *context.m_poServices;
        m_oFpgaModel.SetIdentity(sc_usLumettaUHD, 0x010000, 0x20508);
        testing::internal::CaptureStdout();
        XDevFpga* fpga =
            new XDevFpga(*context.m_poServicesCore, *m_poHmc, m_oI2c, sc_ucFpga, nullptr, nullptr, "FPGA0");
        XDevFpgaClientLumettaUHD* client = new XDevFpgaClientLumettaUHD(m_oOs, m_oI2c, sc_ucFpga, 0);
        testing::internal::GetCapturedStdout();
        ASSERT_TRUE(fpga->IsValid());
        context.RegisterDevice(fpga);
        context.RegisterDevice(client);
        fpga->SetFpgaClient(client);
        for (unsigned int k = 0; k < portCount; ++k)
        {
            const uint8_t address = static_cast<uint8_t>(sc_ucFirstBridge + 2 * k);
            m_apoBridges.emplace_back(new SimFpgaBridge(0x20508));
            SimFpgaBridge& model = *m_apoBridges.back();
            model.Poke(model.PortBase(0), 0x01); // one valid stream, slave mode
            model.SetTableDescriptor(16);        // the table keeps off slot 0, the test's slot
            m_oBus.Attach(address, model);
            m_apoTaps.emplace_back(new SimFpgaDelayTaps(m_oFpgaModel, TapBase(k)));
            m_poCalib->AddPort(k, model, *m_apoTaps.back());

            XFpgaPortKv5* port = new XFpgaPortKv5(services, k, XFpgaPortKv5::eIoPortProtocolSelection_FPGA, 0, 0);
            context.RegisterFpgaPort(port);
            XDevFpgaBrg* bridge = new XDevFpgaBrg(services, *fpga, *port, *m_poHmc, k, m_oI2c, address, 0, 0);
            XDevFpgaBrgPort* bridgePort = new XDevFpgaBrgPort(*fpga, 0, 0, m_oI2c, address, model.PortBase(0));
            bridge->AddBrgPort(bridgePort);
            context.RegisterDevice(bridge);
            context.RegisterDevice(bridgePort);
            context.RegisterDevice(new XDevFpgaIoMngtLumettaUHD(services, TapBase(k), m_oI2c, sc_ucFpga, 0, 0));
        }
    }

    static uint32_t TapBase(unsigned int port) { return 0x4100 + 0x10 * port; }

    // Read taps first to last (step 4) pass on a port's bridge.
    void PassTaps(unsigned int port, unsigned int first, unsigned int last)
    {
        for (unsigned int tap = first; tap <= last; tap += 4)
            m_apoBridges[port]->SetTapPasses(tap, true);
    }
    // The last tap value the port's I/O delay manager wrote.
    unsigned int LastTap(unsigned int port) const { return m_apoTaps[port]->GetTable().at(0).m_usValue; }

    std::vector<uint8_t> Record() const
    {
        const std::vector<uint8_t>& contents = m_oFpgaFlash.GetContents();
        return std::vector<uint8_t>(contents.begin() + sc_uiRecord, contents.begin() + sc_uiRecord + 12);
    }

    SimClock m_oClock;
    OsServices m_oOs;
    SimRegFile m_oRegs;
    SimKv5Chip m_oChip;
    SimBoardMemory m_oMemory;
    SimI2cBus m_oBus;
    SimI2c m_oI2c;
    SimIoPin m_oPin;
    SimNorFlash m_oFpgaFlash;
    HmcBoard m_oHmcBoard;
    XDevHmc* m_poHmc = nullptr;
    SimBoardFpga m_oFpgaModel;
    SimFpgaClientRegs m_oClient;
    std::vector<std::unique_ptr<SimFpgaBridge>> m_apoBridges;
    std::vector<std::unique_ptr<SimFpgaDelayTaps>> m_apoTaps;
    std::unique_ptr<SimFpgaPortCalibration> m_poCalib;
    std::unique_ptr<XContext> m_poContext;
    SimMuxedFlash* m_poFlash = nullptr;
};
