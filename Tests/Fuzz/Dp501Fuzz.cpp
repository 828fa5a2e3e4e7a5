// The DP501 transmitter's readers of what the chip and its sink send: the
// sink's DPCD (capabilities, link status) through the AUX engine, the link
// status registers, the interrupt status and the monitor's EDID behind the
// DDC pass-through. The input scripts the sink and the chip, interleaved with
// the driver's operations; every answer must stay inside what was asked.
//
// Input: a set-up byte (bits 0-1: the sink kind, bits 2-4: the training
// attempt that succeeds, bits 5-7: AUX reply error bits), the sink's rate
// code, lane count and downstream-port byte, a byte of bytes missing from AUX
// read replies (bit 7: no AUX reply at all), then triplets of operation,
// index, value:
//   0 DPCD byte at index (+ 0x100 * bits 4-5 of the operation byte)
//   1 EDID byte, 2 register of page (bits 4-5 % 3) at index, 3 plug (value % 4)
//   4 interrupt status bits, 5 DPCD read at index (+ 0x100 * bits 4-6),
//   6 enable with a timing from value, 7 EDID read through the pass-through,
//   8 the link status, 9 disable, 10 unplug, 11 stuck status bits,
//   12 a DPCD block read of value % 32 bytes at index * 0x100 (+ 0x10000 * bits 4-6).
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "FuzzBytes.h"
#include "OsServices.h"
#include "SimClock.h"
#include "SimDP501.h"
#include "SimI2cBus.h"
#include "SimIoPin.h"
#include "XDdcThruDP501.h"
#include "XDevEncoderDP501.h"
#include "XEventNotificationMgr.h"
#include "XEventQueue.h"
#include "XInterruptMgr.h"
#include "XServices.h"
#include "XServicesCore.h"
#include "XVideoOut.h"

namespace
{

tagLVideo_VidParam Timing(uint8_t pick)
{
    static const uint32_t sc_auiClocks[4] = {25175, 74250, 148500, 297000};
    tagLVideo_VidParam timing = {1920, 1080, 60, 67, sc_auiClocks[pick & 3], 88, 44, 148, 4, 5, 36, 0, {0, 0}};
    timing.uiFlags = static_cast<uint32_t>(pick >> 2) << LVideo_VidParamFlag_COLOR_DEPTH_SHIFT &
                     LVideo_VidParamFlag_COLOR_DEPTH_MASK;
    return timing;
}

struct SBoard
{
    SBoard()
    {
        bus.SetLogging(false); // long status polls: no log that grows with them
        chip.Attach(bus);
        powerPin.SetInputLevel(XIoPin::eStateLow);
        dp.reset(new XDevEncoderDP501(services, i2c, 400000, 0x10, 0x12, 0x14, powerCtrl, &chip.IrqPin(), &out));
        out.AddEncoder(dp.get());
        eventMgr.AddEventQueue(&queue);
    }
    ~SBoard()
    {
        eventMgr.RemoveEventQueue(&queue);
        dp.reset();
    }

    SimClock clock;
    OsServices os{nullptr};
    XEventNotificationMgr eventMgr{os};
    XEventQueue queue{os};
    XServicesCore core{nullptr, &os, nullptr, nullptr, &eventMgr, nullptr};
    XInterruptMgr irqMgr{os, nullptr};
    XServices services{&core, &irqMgr, nullptr, nullptr};
    SimI2cBus bus;
    SimI2c i2c{bus, "I2C3"};
    SimDP501 chip{os};
    SimIoPin powerPin{os, "DP_PWR"};
    XIoPinCtrl powerCtrl{powerPin, XIoPin::eStateHigh, XIoPin::eStateLow};
    XVideoOut out{services, 0, "out0"};
    std::unique_ptr<XDevEncoderDP501> dp;
};

void ReadEdid(XDdcThruDP501& ddc)
{
    unsigned int session = 0;
    if (ddc.Open(session, 100000, 100) < 0)
        return;
    unsigned char edid[128] = {};
    ddc.Read(session, 0xA0, 1, 0, edid, sizeof(edid));
    ddc.Close(session);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    OsServices::SetMsgLevel(0, 0, 0);
    CFuzzBytes in(data, size);
    if (in.Left() < 5)
        return 0;
    SBoard board;
    const uint8_t setup = in.Byte();
    const SimDP501::ESink sink = static_cast<SimDP501::ESink>(setup & 3);
    const uint8_t rate = in.Byte();
    const uint8_t lanes = in.Byte();
    const uint8_t downstream = in.Byte();
    const uint8_t reply = in.Byte();
    board.chip.SetSink(sink, rate, lanes, downstream);
    board.chip.SetTrainingSuccessAt((setup >> 2) & 7);
    board.chip.SetAuxReply(static_cast<uint8_t>(setup & 0xE0), reply & 0x03);
    board.chip.SetAuxNoReply((reply & 0x80) != 0);
    XDevEncoderDP501& dp = *board.dp;
    Check(dp.IsValid() != 0);
    dp.PowerEnable();

    for (int operations = 0; in.Left() >= 3 && operations < 64; ++operations)
    {
        const uint8_t op = in.Byte();
        const uint8_t index = in.Byte();
        const uint8_t value = in.Byte();
        switch (op & 0x0F)
        {
        case 0:
            board.chip.SetDpcd(static_cast<uint32_t>((op >> 4) & 3) << 8 | index, value);
            break;
        case 1:
            board.chip.Monitor().Contents()[index] = value;
            break;
        case 2:
            board.chip.Page((op >> 4) % 3).Poke(index, value);
            break;
        case 3:
            board.chip.Plug(static_cast<SimDP501::ESink>(value & 3), rate, lanes, downstream);
            break;
        case 4:
            board.chip.RaiseIrq(value);
            break;
        case 5:
        {
            // A read past the end is refused; one inside reads one byte.
            const unsigned int address = static_cast<unsigned int>((op >> 4) & 7) << 16 | index << 8 | value;
            unsigned char byte = 0xA5;
            const LStatus status = dp.ReadDpcdReg(address, byte);
            if (address >= 0x80000)
                Check(status == LStatus_INVALID_PARAM);
            break;
        }
        case 6:
            dp.Enable(static_cast<LVideo_SignalType>(32), Timing(value), static_cast<LVideoOut_PowerState>(1));
            break;
        case 7:
            ReadEdid(*dp.GetDdc());
            break;
        case 8:
            dp.GetLinkStatus();
            break;
        case 9:
            dp.Disable();
            break;
        case 10:
            board.chip.Unplug();
            break;
        case 11:
            board.chip.SetStuckIrq(static_cast<uint8_t>(value & 0x0F));
            break;
        case 12:
        {
            // A block read of at most 16 bytes, never past the DPCD's end.
            unsigned char block[16] = {};
            dp.DPCDAccess(static_cast<uint32_t>((op >> 4) & 7) << 16 | index << 8, static_cast<uint8_t>(value & 0x1F),
                          9, block);
            break;
        }
        default:
            break;
        }
        // Every pass-through session the driver opened is closed again.
        Check(dp.GetDdc()->GetOpenCount() == 0);
    }
    board.chip.SetStuckIrq(0);
    dp.Disable();
    return 0;
}
