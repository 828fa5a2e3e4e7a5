// The board FPGA's and its bridge's readers of the information bytes they
// send: the FPGA's identity (device id, firmware version) and bridge
// version, read when the driver is built and reset, with the version texts
// made from them; the bridge's id, status, table and I/O calibration
// registers, read by its reset, enable, state text and calibration status.
// The input overwrites both register maps before the drivers are built;
// every text must keep its form and every answer stay inside what was asked.
//
// Input: the FPGA's device id (2 bytes), firmware and bridge versions (4
// bytes each), the bridge model's version (4 bytes), then triplets of
// target, register, value: target bit 0 picks the bridge's map (else the
// FPGA's), register = (target >> 1) << 8 | register byte.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "FuzzBytes.h"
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

constexpr uint8_t sc_ucFpga = 0x40;
constexpr uint8_t sc_ucBridge = 0x64;

struct SBoard
{
    explicit SBoard(uint32_t bridgeVersion)
        : chip(regs), hw(&regs), traces(os, 32768), tracesReg(traces, regs),
          core(nullptr, &os, &hw, &traces, nullptr, &tracesReg), flash(0x800000, 0xEF, 0x16),
          firmware(regs, memory, &chip), bridgeModel(bridgeVersion), i2c(bus, "FpgaI2c")
    {
        flash.DetectEeprom();
        hmc.reset(new XDevHmc(core, 1, flash));
        hmc->SetBufferMgr(&memory);
        bus.SetLogging(false); // long status polls: no log that grows with them
        bus.Attach(sc_ucFpga, model);
        bus.Attach(sc_ucBridge, bridgeModel);
    }
    ~SBoard()
    {
        bridge.reset();
        fpga.reset();
    }

    SimClock clock;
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
    SimFpgaBridge bridgeModel;
    SimI2c i2c;
    XServices services{&core, nullptr, nullptr, nullptr};
    XFpgaPortKv5 port{services, 0, XFpgaPortKv5::eIoPortProtocolSelection_FPGA, 0, 0};
    std::unique_ptr<XDevFpga> fpga;
    std::unique_ptr<XDevFpgaBrg> bridge;
};

// "NNN-NNN-NNN", three decimal fields.
void CheckVersionText(const CMString& text)
{
    const std::string version(static_cast<const char*>(text));
    Check(version.size() == 11 && version[3] == '-' && version[7] == '-');
    for (size_t i : {0u, 1u, 2u, 4u, 5u, 6u, 8u, 9u, 10u})
        Check(version[i] >= '0' && version[i] <= '9');
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    OsServices::SetMsgLevel(0, 0, 0);
    CFuzzBytes in(data, size);
    if (in.Left() < 14)
        return 0;
    const uint16_t id = in.Word();
    const uint32_t version = in.Dword();
    const uint32_t bridgeVersion = in.Dword();
    SBoard board(in.Dword());
    board.model.SetIdentity(id, version, bridgeVersion);
    for (int writes = 0; in.Left() >= 3 && writes < 128; ++writes)
    {
        const uint8_t target = in.Byte();
        const uint32_t reg = static_cast<uint32_t>(target >> 1) << 8 | in.Byte();
        const uint8_t value = in.Byte();
        if (target & 1)
            board.bridgeModel.Poke(reg, value);
        else
            board.model.Poke(reg, value);
    }

    board.fpga.reset(new XDevFpga(board.core, *board.hmc, board.i2c, sc_ucFpga, nullptr, nullptr, "Fpga0"));
    XDevFpga& fpga = *board.fpga;
    CheckVersionText(fpga.GetVersionStr());
    CheckVersionText(fpga.GetBridgeVersionStr());
    CheckVersionText(XDevFpga::VersionToStr(version));
    int known = -1;
    fpga.IsSupported(known);
    fpga.IsTimeConversionSupported();
    fpga.Reset(0);
    CheckVersionText(fpga.GetVersionStr());

    board.bridge.reset(new XDevFpgaBrg(board.services, fpga, board.port, *board.hmc, 0, board.i2c, sc_ucBridge, 0, 0));
    XDevFpgaBrg& bridge = *board.bridge;
    bridge.Reset(1);
    bridge.Enable();
    const CMString state = bridge.GetState();
    Check(static_cast<const char*>(state) != nullptr);
    bridge.SendIoCalibCmd(0);
    bridge.GetIoCalibReadCmdStatus();
    for (unsigned int n = 0; n < 4; ++n)
        bridge.GetTimeStamp(n);
    bridge.Disable(1);
    return 0;
}
