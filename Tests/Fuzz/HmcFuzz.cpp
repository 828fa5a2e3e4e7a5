// The management controllers' readers of what the flash and the controllers
// send: the boot data in the flash (magic, version, build, features,
// options, temperature offset), the firmware text made from it, the
// temperature log and switches the controller keeps in its message block,
// and the results of a register command list. The input writes both boot
// data images and the blocks; every answer must stay inside what the bytes
// can express.
//
// Input: straps (bits 0-1: the controllers enabled by straps; bit 2: the
// system processor on the secondary bus; bits 3-4 the acknowledgement mode
// of controller 0), then for each controller a 32-byte boot data image (the
// model's image with the input's bytes XOR-ed in, so a zero input keeps a
// valid one), then pairs of where (bit 7: controller 1's block; bits 0-6:
// byte 0x40 + n of the block) and value, written into the controllers'
// blocks after the set-up.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "FuzzBoards.h"
#include "FuzzBytes.h"

namespace
{

// The controllers' flash and memory are kept for all inputs (FuzzBoards.h).
struct SBoard : SFuzzClock, HmcBoard
{
    SBoard() : HmcBoard(FuzzHmcParts()) {}
};

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    OsServices::SetMsgLevel(0, 0, 0);
    CFuzzBytes in(data, size);
    if (in.Empty())
        return 0;
    SBoard board;
    const uint8_t straps = in.Byte();
    for (uint32_t controller = 0; controller < 2; ++controller)
    {
        std::vector<uint8_t> image = SimHmcFirmware::MakeBootData(
            static_cast<uint16_t>(controller == 0 ? 0x0110 : 0x0201), 3, controller == 0 ? 0x000C : 0x0002, 0, -5);
        for (uint8_t& byte : image)
            byte = static_cast<uint8_t>(byte ^ in.Byte());
        SimHmcFirmware::LoadBootData(board.flash, controller, image);
    }
    board.firmware.SetAckMode(0, static_cast<SimHmcFirmware::EAckMode>(((straps >> 3) & 3) % 3));
    XDevHmc& hmc = board.Make(static_cast<uint32_t>(straps & 3) << 24, (straps & 4) != 0 ? 0 : 1);
    hmc.Reset(1);

    // What the controllers keep in their blocks, as they may change it.
    for (int writes = 0; in.Left() >= 2 && writes < 256; ++writes)
    {
        const uint8_t where = in.Byte();
        const uint8_t value = in.Byte();
        const uint32_t controller = where >> 7;
        uint8_t* block = board.firmware.GetBlock(controller);
        if (block != nullptr)
            block[0x40 + (where & 0x7F)] = value;
    }

    CMString text;
    Check(hmc.GetFirmwareVersion(text) == LStatus_OK);
    // "VVV-vvv-bbb": three decimal fields of a byte each.
    const std::string version(static_cast<const char*>(text));
    Check(version.size() == 11 && version[3] == '-' && version[7] == '-');
    for (size_t i : {0u, 1u, 2u, 4u, 5u, 6u, 8u, 9u, 10u})
        Check(IsDigit(version[i]));
    hmc.GetTemperatureOffset();
    uint32_t a = 0, b = 0, c = 0;
    hmc.GetTemperatureLog(a, b, c);
    hmc.IsRwCommandSupported();
    CMArray<XDevHmc::SAccessCmd> commands;
    commands.Add({1, 0x0100, 0x0000ABCD, 0x0000FFFF});
    commands.Add({0, 0x1234, 0, 0});
    CMArray<unsigned int> results;
    if (hmc.ExecuteRwCommand(commands, results) == LStatus_OK)
        Check(results.GetCount() <= commands.GetCount());
    hmc.KillTemperatureManage(1);
    hmc.KillPowerManage(1);
    for (uint32_t controller = 0; controller < 2; ++controller)
        hmc.ReloadConfig(controller);
    hmc.GetNbOfInterrupt(XInterruptHandler::eFpgaPort0Surface);
    hmc.DeAllocatedData(1);
    return 0;
}
