// The FPGA in front of a receiver under fuzzing (its name is all the
// receiver uses), with the management controller it is built over: built
// once per target and shared by all inputs.
#pragma once

#include <memory>

#include "OsServices.h"
#include "SimBoardFpga.h"
#include "SimHmcFirmware.h"
#include "SimHwAccess.h"
#include "SimI2cBus.h"
#include "SimKv5Interrupts.h"
#include "SimNorFlash.h"
#include "SimRegFile.h"
#include "XDevFpga.h"
#include "XDevHmc.h"
#include "XServicesCore.h"
#include "XTracesMgr.h"
#include "XTracesReg.h"

namespace
{

struct SFpga
{
    SFpga()
        : chip(regs), hw(&regs), traces(os, 32768), tracesReg(traces, regs),
          core(nullptr, &os, &hw, &traces, nullptr, &tracesReg), flash(0x800000, 0xEF, 0x16),
          firmware(regs, memory, &chip), i2c(bus, "FpgaI2c")
    {
        flash.DetectEeprom();
        hmc.reset(new XDevHmc(core, 1, flash));
        hmc->SetBufferMgr(&memory);
        // Shared by every input: no model keeps a log that grows with them.
        bus.SetLogging(false);
        regs.SetAccessLogEnabled(false);
        model.SetIdentity(1, 0x10020, 0x020508);
        bus.Attach(0x40, model);
        fpga.reset(new XDevFpga(core, *hmc, i2c, 0x40, nullptr, nullptr, "Fpga0"));
    }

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
    SimI2cBus bus;
    SimBoardFpga model;
    SimI2c i2c;
    std::unique_ptr<XDevFpga> fpga;
};

} // namespace
