// The simulated boards the fuzz targets drive, wired once: the chip with
// its management controllers (register file, interrupt block, flash, board
// memory and controller firmware), and a board FPGA with its bridge on the
// FPGA's I2C bus over it. Plain C++ (clang and g++), no test framework.
#pragma once

#include <cstdint>
#include <memory>

#include "OsServices.h"
#include "SimBoardFpga.h"
#include "SimClock.h"
#include "SimFpgaBridge.h"
#include "SimHmcFirmware.h"
#include "SimHwAccess.h"
#include "SimI2cBus.h"
#include "SimKv5Interrupts.h"
#include "SimNorFlash.h"
#include "SimRegFile.h"
#include "XDevFpga.h"
#include "XDevFpgaBrg.h"
#include "XDevHmc.h"
#include "XFpgaPortKv5.h"
#include "XServices.h"
#include "XServicesCore.h"
#include "XTracesMgr.h"
#include "XTracesReg.h"

namespace
{

// A board built for one input keeps virtual time from before its first
// part: list this base first.
struct SFuzzClock
{
    SimClock clock;
};

// The chip, its flash and the controllers' firmware; the controller
// driver is built by MakeHmc.
struct SFuzzHmcBoard
{
    SFuzzHmcBoard()
        : chip(regs), hw(&regs), traces(os, 32768), tracesReg(traces, regs),
          core(nullptr, &os, &hw, &traces, nullptr, &tracesReg), flash(0x800000, 0xEF, 0x16),
          firmware(regs, memory, &chip)
    {
        flash.DetectEeprom();
    }

    XDevHmc& MakeHmc(int primary = 1)
    {
        hmc.reset(new XDevHmc(core, primary, flash));
        hmc->SetBufferMgr(&memory);
        return *hmc;
    }

    uint8_t* Block(uint32_t controller) { return memory.Translate(memory.GetBusBase() + 0x1000 * controller); }

    OsServices os{nullptr};
    SimRegFile regs;
    SimKv5Interrupts chip;
    SimHwAccess hw;
    XTracesMgr traces;
    XTracesReg tracesReg;
    XServicesCore core;
    SimNorFlash flash;
    SimHmcMemory memory;
    SimHmcFirmware firmware;
    std::unique_ptr<XDevHmc> hmc;
};

// The board FPGA and its bridge on the FPGA's bus, over the controllers;
// their drivers are built by MakeFpga and MakeBridge.
struct SFuzzFpgaBoard : SFuzzHmcBoard
{
    static constexpr uint8_t sc_ucFpga = 0x40;
    static constexpr uint8_t sc_ucBridge = 0x64;

    explicit SFuzzFpgaBoard(uint32_t bridgeVersion = 0x20508) : bridgeModel(bridgeVersion)
    {
        MakeHmc();
        bus.SetLogging(false); // long status polls: no log that grows with them
        bus.Attach(sc_ucFpga, model);
        bus.Attach(sc_ucBridge, bridgeModel);
    }
    ~SFuzzFpgaBoard()
    {
        bridge.reset();
        fpga.reset();
    }

    XDevFpga& MakeFpga()
    {
        fpga.reset(new XDevFpga(core, *hmc, i2c, sc_ucFpga, nullptr, nullptr, "Fpga0"));
        return *fpga;
    }
    XDevFpgaBrg& MakeBridge()
    {
        bridge.reset(new XDevFpgaBrg(services, *fpga, port, *hmc, 0, i2c, sc_ucBridge, 0, 0));
        return *bridge;
    }

    SimI2cBus bus;
    SimBoardFpga model;
    SimFpgaBridge bridgeModel;
    SimI2c i2c{bus, "FpgaI2c"};
    XServices services{&core, nullptr, nullptr, nullptr};
    XFpgaPortKv5 port{services, 0, XFpgaPortKv5::eIoPortProtocolSelection_FPGA, 0, 0};
    std::unique_ptr<XDevFpga> fpga;
    std::unique_ptr<XDevFpgaBrg> bridge;
};

} // namespace
