// A chip with its flash, register file, interrupt block, board memory and
// management-controller firmware, the controllers' driver built over them.
// Plain C++ with no test framework: the fuzz targets build on it too.
#pragma once

#include <cstdint>
#include <memory>

#include "OsServices.h"
#include "SimHmcFirmware.h"
#include "SimHwAccess.h"
#include "SimKv5Interrupts.h"
#include "SimNorFlash.h"
#include "SimRegFile.h"
#include "XDevHmc.h"
#include "XServicesCore.h"
#include "XTracesMgr.h"
#include "XTracesReg.h"

constexpr uint32_t sc_uiStraps = 0x310;
constexpr uint32_t sc_uiBothStraps = (1u << 24) | (1u << 25);

// A chip with its flash, register file, interrupt block, board memory and
// controller firmware; the device is built by Make() (or MakeOverStraps()).
class HmcBoard
{
public:
    // The parts a caller may keep for many boards (a fuzz target, for all
    // its inputs: filling them costs more than the rest of the board), each
    // as MakeFlash and a default SimHmcMemory build it and reset as new; a
    // null one is the board's own.
    struct SParts
    {
        SimNorFlash* m_poFlash = nullptr;
        SimHmcMemory* m_poMemory = nullptr;
    };

    HmcBoard() : HmcBoard(SParts()) {}

    explicit HmcBoard(SParts parts)
        : os(nullptr), chip(regs), hw(&regs), traces(os, 32768), tracesReg(traces, regs),
          core(nullptr, &os, &hw, &traces, nullptr, &tracesReg),
          ownFlash(parts.m_poFlash != nullptr ? nullptr : MakeFlash()),
          flash(parts.m_poFlash != nullptr ? *parts.m_poFlash : *ownFlash),
          ownMemory(parts.m_poMemory != nullptr ? nullptr : new SimHmcMemory()),
          memory(parts.m_poMemory != nullptr ? *parts.m_poMemory : *ownMemory), firmware(regs, memory, &chip)
    {
        flash.DetectEeprom();
    }

    // The controllers' flash: 8 MB, erased.
    static SimNorFlash* MakeFlash() { return new SimNorFlash(0x800000, 0xEF, 0x16); }

    void Boot(uint32_t controller, uint16_t version, uint16_t features, uint16_t options = 0, uint8_t build = 0,
              int16_t temperatureOffset = 0, bool validMagic = true)
    {
        SimHmcFirmware::LoadBootData(
            flash, controller,
            SimHmcFirmware::MakeBootData(version, build, features, options, temperatureOffset, validMagic));
    }

    XDevHmc& Make(uint32_t straps = sc_uiBothStraps, int primary = 1)
    {
        regs.Poke(sc_uiStraps, straps);
        return MakeOverStraps(primary);
    }

    // The device over the straps the register file holds.
    XDevHmc& MakeOverStraps(int primary = 1)
    {
        hmc.reset(new XDevHmc(core, primary, flash));
        hmc->SetBufferMgr(&memory);
        return *hmc;
    }

    uint8_t* Block(uint32_t controller) { return memory.Translate(memory.GetBusBase() + 0x1000 * controller); }

    OsServices os;
    SimRegFile regs;
    SimKv5Interrupts chip;
    SimHwAccess hw;
    XTracesMgr traces;
    XTracesReg tracesReg;
    XServicesCore core;
    std::unique_ptr<SimNorFlash> ownFlash;
    SimNorFlash& flash;
    std::unique_ptr<SimHmcMemory> ownMemory;
    SimHmcMemory& memory;
    SimHmcFirmware firmware;
    std::unique_ptr<XDevHmc> hmc;
};
