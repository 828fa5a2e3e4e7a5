// The EDID and power-management microcontrollers' readers of what they
// send: the EDID controller's identity, build, EDID configuration (segment
// count and size), hot-plug lines and its EDID memory as the segment
// selection shows it; the power controller's identity, build, boot state,
// LED state, error log, reset cause and option bits. The input sets both
// models' registers and memory; every text must keep its form and every
// answer stay inside what the bytes can express.
//
// Input: the EDID controller's port (bits 0-1 of the first byte; bit 2: its
// EDID memory absent), its 4 build bytes, its configuration (segment count,
// segment size high and low), the power controller's 4 build bytes, 2 bytes
// selecting identities (bit 0 of each: a wrong one), then pairs of register
// and value: register 0x7F writes the next byte of the port's default EDID,
// bit 7 set pokes the power controller's register (bits 0-6), else the EDID
// controller's.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "FuzzBytes.h"
#include "OsServices.h"
#include "SimClock.h"
#include "SimEdidMicroController.h"
#include "SimI2cBus.h"
#include "SimPmcMicroController.h"
#include "XDevEdidMicroController.h"
#include "XDevPmcMicroController.h"
#include "XServices.h"
#include "XServicesCore.h"

namespace
{

constexpr uint8_t sc_ucEdidMc = 0x68;
constexpr uint8_t sc_ucPmc = 0x5A;

struct SBoard
{
    SBoard()
    {
        bus.SetLogging(false);
        edidMc.Attach(bus, sc_ucEdidMc);
        bus.Attach(sc_ucPmc, pmc);
    }

    SimClock clock;
    OsServices os{nullptr};
    XServicesCore core{nullptr, &os, nullptr, nullptr, nullptr, nullptr};
    XServices services{&core, nullptr, nullptr, nullptr};
    SimI2cBus bus;
    SimEdidMicroController edidMc;
    SimPmcMicroController pmc;
    SimI2c i2c{bus, "I2c1", 100000};
};

// "NNN-NNN-NNN" or, when unreadable, empty.
void CheckVersionText(const CMString& text)
{
    const std::string version(static_cast<const char*>(text));
    if (version.empty())
        return;
    Check(version.size() == 11 && version[3] == '-' && version[7] == '-');
    for (size_t i : {0u, 1u, 2u, 4u, 5u, 6u, 8u, 9u, 10u})
        Check(version[i] >= '0' && version[i] <= '9');
}

void CheckInfo(const tagLBoard_FpgaInfo& info)
{
    bool terminated = false;
    for (char c : info.szName)
        terminated = terminated || c == '\0';
    Check(terminated);
}

void RunEdidController(SBoard& board, unsigned int port)
{
    XDevEdidMicroController mc(board.services, board.i2c, board.i2c.GetMaxFreqInHz(), port, sc_ucEdidMc);
    uint32_t build = 0;
    mc.GetMcBuild(build);
    CheckVersionText(mc.GetVersionStr());
    unsigned char config0 = 0, segments = 0;
    unsigned short segmentSize = 0;
    mc.GetEdidCfg(&config0, &segments, &segmentSize);
    int state = -1;
    if (mc.GetHpdState(state) >= 0)
        Check(state == 0 || state == 1);
    unsigned int access = 0;
    mc.GetEepromAccessRegister(access);
    for (unsigned int segment = 0; segment < 3; ++segment)
        mc.SetActiveSegment(segment, static_cast<int>(segment & 1));
    mc.SetDefaultSegment();
    mc.LoadEdid(1);
    mc.SetHpd(1);
    tagLBoard_FpgaInfo info = {};
    info.uiSize = sizeof(info);
    if (mc.GetEdidMicroControllerInfo(info) >= 0)
        CheckInfo(info);
}

void RunPowerController(SBoard& board)
{
    XDevPmcMicroController pmc(&board.services, board.i2c, board.i2c.GetMaxFreqInHz(), sc_ucPmc, board.os);
    uint32_t build = 0;
    pmc.GetBuild(build);
    CheckVersionText(pmc.GetVersionStr());
    XIResetCtrl::EBootState boot = XIResetCtrl::eBootStateNone;
    pmc.GetBootState(boot);
    XIPwrLedCtrl::ELedColor color = XIPwrLedCtrl::eLedColor0;
    XIPwrLedCtrl::ELedBlinkRate rate = XIPwrLedCtrl::eLedBlinkRate0;
    pmc.GetPowerLedState(color, rate);
    unsigned int value = 0;
    pmc.GetErrorLog(value);
    pmc.GetLastShutdownResetCause(value);
    pmc.GetAutoRestartBehaviorState(value);
    int enabled = -1;
    pmc.GetWakeOnLanState(enabled);
    pmc.GetPowerDownButtonEnableState(enabled);
    pmc.SetPowerLedState(color, rate);
    pmc.ClearBootState();
    tagLBoard_FpgaInfo info = {};
    info.uiSize = sizeof(info);
    if (pmc.GetMicroControllerInfo(info) >= 0)
        CheckInfo(info);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    OsServices::SetMsgLevel(0, 0, 0);
    CFuzzBytes in(data, size);
    if (in.Left() < 14)
        return 0;
    SBoard board;
    const uint8_t setup = in.Byte();
    const unsigned int port = setup & 3;
    board.edidMc.SetEdidAbsent((setup & 4) != 0);
    std::vector<uint8_t> build(4);
    for (uint8_t& byte : build)
        byte = in.Byte();
    board.edidMc.SetBuild(build);
    const uint8_t segments = in.Byte();
    board.edidMc.SetConfig(segments, in.Word());
    for (uint8_t& byte : build)
        byte = in.Byte();
    board.pmc.SetBuild(build);
    if (in.Byte() & 1)
        board.edidMc.SetIdentity("VLN_EDIX");
    if (in.Byte() & 1)
        board.pmc.SetIdentity("PMC_UX");
    std::vector<uint8_t>& edid = board.edidMc.DefaultEdid(port);
    size_t edidAt = 0;
    for (int writes = 0; in.Left() >= 2 && writes < 256; ++writes)
    {
        const uint8_t reg = in.Byte();
        const uint8_t value = in.Byte();
        if (reg == 0x7F)
        {
            if (!edid.empty())
                edid[edidAt++ % edid.size()] = value;
        }
        else if (reg & 0x80)
            board.pmc.Poke(reg & 0x7F, value);
        else
            board.edidMc.Poke(reg, value);
    }
    RunEdidController(board, port);
    RunPowerController(board);
    return 0;
}
