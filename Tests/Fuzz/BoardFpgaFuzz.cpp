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

#include "FuzzBoards.h"
#include "FuzzBytes.h"

namespace
{

struct SBoard : SFuzzClock, SFuzzFpgaBoard
{
    explicit SBoard(uint32_t bridgeVersion) : SFuzzFpgaBoard(bridgeVersion, FuzzHmcParts()) {}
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

    XDevFpga& fpga = board.MakeFpga();
    CheckVersionText(fpga.GetVersionStr());
    CheckVersionText(fpga.GetBridgeVersionStr());
    CheckVersionText(XDevFpga::VersionToStr(version));
    int known = -1;
    fpga.IsSupported(known);
    fpga.IsTimeConversionSupported();
    fpga.Reset(0);
    CheckVersionText(fpga.GetVersionStr());

    XDevFpgaBrg& bridge = board.MakeBridge();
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
