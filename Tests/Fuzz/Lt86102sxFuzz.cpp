// The LT86102SX splitter's readers of what the chip sends: its interrupt
// status (the handler's reads of the receiver's state), and the DDC master's
// FIFO and status bytes that carry each monitor's EDID. The input scripts the
// chip, interleaved with the driver's operations; every EDID read must fill
// exactly the bytes asked for, and every DDC session must end.
//
// Input: triplets of operation, argument, value:
//   0 a queued answer of register argument (the next reads of it), 1 status
//   bits raised, 2 receiver clock count (argument << 8 | value), 3 clock
//   present / HDMI detected (value bits 0-1), 4 the DDC master's next
//   commands answer other status bytes (argument commands, value status,
//   value ^ 0xFF FIFO status), 5 an EDID byte of output (value & 1) at
//   argument, 6 an EDID read through output (value & 1) of argument bytes at
//   value, 7 the interrupt handler, 8 the driver's initialisation, 9 a plain
//   register of the chip.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "FuzzBytes.h"
#include "OsServices.h"
#include "SimClock.h"
#include "SimI2cBus.h"
#include "SimIoPin.h"
#include "SimLt86102sx.h"
#include "XDdcThruLT86102SX.h"
#include "XDevSplitterLT86102SX.h"
#include "XInterruptMgr.h"
#include "XServices.h"
#include "XServicesCore.h"

namespace
{

constexpr uint8_t sc_ucAddress = 0x70;

struct SBoard
{
    SBoard()
    {
        bus.SetLogging(false); // long status polls: no log that grows with them
        chip.Attach(bus, sc_ucAddress);
        chip.ConnectPins(&enablePin, &interruptPin);
        interruptPin.SetInputLevelQuietly(XIoPin::eStateLow);
        for (unsigned int output = 0; output < 2; ++output)
        {
            edid[output].assign(256, 0);
            for (unsigned int i = 0; i < 256; ++i)
                edid[output][i] = static_cast<uint8_t>(output == 0 ? i : 0x80 ^ (i * 7));
            chip.SetMonitorEdid(output, edid[output]);
        }
        splitter.reset(new XDevSplitterLT86102SX(services, i2c, i2c.GetMaxFreqInHz(), sc_ucAddress, enable,
                                                 interruptPin, "Splitter"));
    }

    SimClock clock;
    OsServices os{nullptr};
    XInterruptMgr interruptMgr{os, nullptr};
    XServicesCore core{nullptr, &os, nullptr, nullptr, nullptr, nullptr};
    XServices services{&core, &interruptMgr, nullptr, nullptr};
    SimI2cBus bus;
    SimLt86102sx chip;
    SimI2c i2c{bus, "I2c0", 400000};
    SimIoPin enablePin{os, "SplitterEnable"};
    SimIoPin interruptPin{os, "SplitterInt"};
    XIoPinCtrl enable{enablePin, XIoPin::eStateHigh, XIoPin::eStateLow};
    std::vector<uint8_t> edid[2];
    std::unique_ptr<XDevSplitterLT86102SX> splitter;
};

void ReadEdid(XI2c& ddc, unsigned int count, unsigned int offset)
{
    unsigned int session = 0;
    if (ddc.Open(session, 100000, 20000) < 0)
        return;
    // Guard bytes after the count asked for must stay untouched.
    std::vector<uint8_t> buffer(count + 8, 0x5A);
    ddc.Read(session, 0xA0, 1, offset, buffer.data(), count);
    for (unsigned int i = count; i < buffer.size(); ++i)
        Check(buffer[i] == 0x5A);
    Check(ddc.Close(session) == LStatus_OK);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    OsServices::SetMsgLevel(0, 0, 0);
    CFuzzBytes in(data, size);
    SBoard board;
    XDevSplitterLT86102SX& splitter = *board.splitter;
    Check(splitter.GetNbOfDdcBus() == 2);
    for (int operations = 0; in.Left() >= 3 && operations < 64; ++operations)
    {
        const uint8_t op = in.Byte();
        const uint8_t argument = in.Byte();
        const uint8_t value = in.Byte();
        switch (op % 10)
        {
        case 0:
            board.chip.QueueReads(argument, {value, static_cast<uint8_t>(value ^ op)});
            break;
        case 1:
            board.chip.RaiseStatus(value);
            break;
        case 2:
            board.chip.SetRxClockCount(static_cast<unsigned int>(argument) << 8 | value);
            break;
        case 3:
            board.chip.SetClockPresent((value & 1) != 0);
            board.chip.SetHdmiDetected((value & 2) != 0);
            break;
        case 4:
            board.chip.SetNotReady(argument & 7, value, static_cast<uint8_t>(value ^ 0xFF));
            break;
        case 5:
            board.edid[value & 1][argument] = static_cast<uint8_t>(op ^ value);
            board.chip.SetMonitorEdid(value & 1, board.edid[value & 1]);
            break;
        case 6:
            ReadEdid(*splitter.GetDdcBus(value & 1), argument == 0 ? 256u : argument, value);
            break;
        case 7:
            splitter.HandleInterrupt();
            break;
        case 8:
            splitter.Init();
            break;
        case 9:
            board.chip.Poke(argument, value);
            break;
        default:
            break;
        }
        for (unsigned int output = 0; output < 2; ++output)
            Check(static_cast<XDdcThruLT86102SX*>(splitter.GetDdcBus(output))->GetSessionOpenCount() == 0);
    }
    return 0;
}
