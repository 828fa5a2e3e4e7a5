// The simulated boards the fuzz targets drive, wired once: the chip with
// its management controllers (HmcBoard, the device tests' own), and a board
// FPGA with its bridge on the FPGA's I2C bus over it. Plain C++ (clang and
// g++), no test framework.
#pragma once

#include <cstdint>
#include <memory>

#include "HmcBoard.h"
#include "SimBoardFpga.h"
#include "SimClock.h"
#include "SimFpgaBridge.h"
#include "SimI2cBus.h"
#include "SimNorFlash.h"
#include "XDevFpga.h"
#include "XDevFpgaBrg.h"
#include "XFpgaPortKv5.h"
#include "XServices.h"
#include "XServicesCore.h"

namespace
{

// A board built for one input keeps virtual time from before its first
// part: list this base first.
struct SFuzzClock
{
    SimClock clock;
};

// A target whose board is built for each input keeps the parts that cost
// the most to build (the flashes: megabytes to fill) for the whole process:
// FuzzFlash gives the part Make builds, erased again and without its log,
// exactly as a new one, so no input sees what another wrote. Build the
// board over it after the call, as over a part of its own.
template <SimNorFlash* (*Make)()>
SimNorFlash& FuzzFlash()
{
    static SimNorFlash* const s_poFlash = Make();
    s_poFlash->ResetAsNew();
    return *s_poFlash;
}

// The controllers' flash and memory kept for all inputs, reset as new.
inline HmcBoard::SParts FuzzHmcParts()
{
    static SimHmcMemory* const s_poMemory = new SimHmcMemory();
    s_poMemory->ResetAsNew();
    HmcBoard::SParts parts;
    parts.m_poFlash = &FuzzFlash<HmcBoard::MakeFlash>();
    parts.m_poMemory = s_poMemory;
    return parts;
}

// The board FPGA and its bridge on the FPGA's bus, over the controllers;
// their drivers are built by MakeFpga and MakeBridge.
struct SFuzzFpgaBoard : HmcBoard
{
    static constexpr uint8_t sc_ucFpga = 0x40;
    static constexpr uint8_t sc_ucBridge = 0x64;

    // parts: the controllers' parts kept for all inputs (FuzzHmcParts), or the board's own.
    explicit SFuzzFpgaBoard(uint32_t bridgeVersion = 0x20508, HmcBoard::SParts parts = HmcBoard::SParts())
        : HmcBoard(parts), bridgeModel(bridgeVersion)
    {
        MakeOverStraps();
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
