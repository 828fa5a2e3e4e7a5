// The readers of what a board FPGA's flash and EDID buffers send: the EDID
// buffers' persistent copies at the end of the FPGA's SPI flash (served by
// LoadEdid, read through the DDC face), the served buffers (read back as the
// EDID override), and the Lumetta UHD port calibration record in the flash
// behind the mux pin. The input writes the flashes and the buffers and picks
// the sizes and accesses; every read must fill exactly what was asked, stay
// inside the EDID, and give the record's own bytes.
//
// Input: the EDID sizes of buffers 0 and 1 (a byte each, 0 meaning 256),
// the 12 bytes of the calibration record, then triplets of operation,
// argument, value:
//   0 a byte of the persistent copy of buffer (op bit 4) at argument,
//   1 a byte the FPGA serves in buffer (op bit 4) at argument, 2 LoadEdid,
//   3 a DDC read of value bytes at argument, 4 the override read back
//   (value bytes), 5 an override of value bytes written, 6 the override
//   deleted, 7 the record's field argument % 5 (0: the write phase) read.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "FuzzBoards.h"
#include "FuzzBytes.h"
#include "OsServices.h"
#include "SimBoardFpga.h"
#include "SimClock.h"
#include "SimFpgaEdidBuffers.h"
#include "SimFpgaSpiBridge.h"
#include "SimHwAccess.h"
#include "SimI2cBus.h"
#include "SimIoPin.h"
#include "SimMuxedFlash.h"
#include "SimNorFlash.h"
#include "SimRegFile.h"
#include "SimSpiNorFlash.h"
#include "XContext.h"
#include "XDdcEdidBufferFpga.h"
#include "XDevEeprom_Fpga.h"
#include "XFpgaFlashLumettaUHDInfo.h"
#include "XServicesCore.h"

namespace
{

constexpr uint8_t sc_ucFpga = 0x64;
constexpr uint32_t sc_uiFlashSize = 0x8000; // a 32 KB part keeps sector rewrites quick
constexpr unsigned int sc_uiBase = 0x4120;

// The 16 MB flash behind the mux pin, kept for all inputs (FuzzBoards.h).
SimNorFlash* MakeRecordFlash()
{
    return new SimNorFlash(0x1000000, 0xEF, 0x17);
}

unsigned int FlashOffset(unsigned int index)
{
    return sc_uiFlashSize - 256 - 256 * index;
}

struct SBoard
{
    SBoard(unsigned int size0, unsigned int size1)
    {
        bus.SetLogging(false);
        bridge.SetLogging(false);
        bus.Attach(sc_ucFpga, fpga);
        flash.DetectEeprom();
        edid[0].reset(new XDdcEdidBufferFpga(services, "I2cFpga0_EdidBuffer0", i2c, sc_ucFpga, sc_uiBase, 0, flash,
                                             FlashOffset(0), size0));
        edid[1].reset(new XDdcEdidBufferFpga(services, "I2cFpga0_EdidBuffer1", i2c, sc_ucFpga, sc_uiBase, 1, flash,
                                             FlashOffset(1), size1));
        edid[0]->SetHpdOutIoPin(&hpd);
        context.reset(new XContext(&os, new SimHwAccess(&regs)));
        context->RegisterEnumerableIoPin(&muxPin);
        context->RegisterDevice(new SimMuxedFlash(muxPin, recordFlash));
    }
    ~SBoard()
    {
        context.reset();
        edid[1].reset();
        edid[0].reset();
    }

    SimClock clock;
    OsServices os{nullptr};
    XServicesCore services{nullptr, &os, nullptr, nullptr, nullptr, nullptr};
    SimI2cBus bus;
    SimBoardFpga fpga;
    SimSpiNorFlash flashChip{sc_uiFlashSize, 0x9D, 0x11};
    SimFpgaSpiBridge bridge{fpga, flashChip};
    SimFpgaEdidBuffers buffers{fpga};
    SimI2c i2c{bus, "I2cFpga0"};
    XDevEepromFpga flash{services, i2c, sc_ucFpga};
    SimIoPin hpd{os, "HPD0"};
    std::unique_ptr<XDdcEdidBufferFpga> edid[2];
    SimRegFile regs{1};
    SimIoPin muxPin{os, "SPI_MUX_FPGA_SEL"};
    SimNorFlash& recordFlash = FuzzFlash<MakeRecordFlash>();
    std::unique_ptr<XContext> context;
};

// Reads count bytes into a buffer with guard bytes after them.
std::vector<uint8_t> Guarded(unsigned int count)
{
    return std::vector<uint8_t>(count + 8, 0x5A);
}

void CheckGuard(const std::vector<uint8_t>& buffer, unsigned int count)
{
    for (size_t i = count; i < buffer.size(); ++i)
        Check(buffer[i] == 0x5A);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    OsServices::SetMsgLevel(0, 0, 0);
    CFuzzBytes in(data, size);
    if (in.Left() < 14)
        return 0;
    unsigned int sizes[2];
    for (unsigned int& edidSize : sizes)
    {
        edidSize = in.Byte();
        if (edidSize == 0)
            edidSize = 256;
    }
    SBoard board(sizes[0], sizes[1]);
    std::vector<uint8_t> record(12);
    for (uint8_t& byte : record)
        byte = in.Byte();
    board.recordFlash.Load(SFpgaCalibRecord::sc_uiAddress, record);
    Check(board.flash.DetectEeprom() == 1);

    for (int operations = 0; in.Left() >= 3 && operations < 64; ++operations)
    {
        const uint8_t op = in.Byte();
        const uint8_t argument = in.Byte();
        const uint8_t value = in.Byte();
        const unsigned int index = (op >> 4) & 1;
        XDdcEdidBufferFpga& edid = *board.edid[index];
        const unsigned int edidSize = sizes[index];
        switch (op & 0x0F)
        {
        case 0:
            board.flashChip.Load(FlashOffset(index) + argument, {value});
            break;
        case 1:
        {
            std::vector<uint8_t> served = board.buffers.Dump(index);
            served[argument] = value;
            board.buffers.Load(index, served);
            break;
        }
        case 2:
            edid.LoadEdid();
            break;
        case 3:
        {
            unsigned int session = 0;
            if (edid.Open(session, 100000, 100) < 0)
                break;
            std::vector<uint8_t> buffer = Guarded(value);
            const LStatus status = edid.Read(session, 0xA0, 1, argument, buffer.data(), value);
            if (static_cast<unsigned int>(argument) + value > edidSize)
                Check(status == LStatus_INVALID_PARAM);
            CheckGuard(buffer, value);
            edid.Close(session);
            break;
        }
        case 4:
        {
            unsigned int length = 0;
            if (edid.GetEdidOverrideSize(length) >= 0)
                Check(length <= edidSize);
            std::vector<uint8_t> buffer = Guarded(value);
            const LStatus status = edid.GetEdidOverride(value, buffer.data());
            if (value > edidSize)
                Check(status == LStatus_INVALID_PARAM);
            CheckGuard(buffer, value);
            break;
        }
        case 5:
        {
            std::vector<uint8_t> bytes(value, static_cast<uint8_t>(argument));
            edid.SetEdidOverride(value, bytes.data());
            break;
        }
        case 6:
            edid.DeleteEdidOverride();
            break;
        case 7:
        {
            const unsigned int field = argument % 5;
            unsigned char read = 0;
            if (ReadFlashLumettaUHDInfo(*board.context, field, field == 0 ? 1 : 0, read) >= 0)
                Check(read == record[field == 0 ? SFpgaCalibRecord::sc_uiWritePhase
                                                : SFpgaCalibRecord::sc_uiFirstReadTap + field - 1]);
            break;
        }
        default:
            break;
        }
    }
    return 0;
}
