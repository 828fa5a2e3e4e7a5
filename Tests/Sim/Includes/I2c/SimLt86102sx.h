// An LT86102SX HDMI splitter on the I2C bus simulator: its register file, the
// receiver's state as the driver reads it, the status interrupts with their
// line, the enable line, and the DDC master fed by one monitor EDID per output.
//
//   SimI2cBus bus;  SimLt86102sx chip;  chip.Attach(bus, 0x70);
//   chip.ConnectPins(&enablePin, &interruptPin);  // SimIoPin lines
//   chip.SetRxClockCount(769);        // 0x6D bits 0-2, 0x6E
//   chip.SetClockPresent(true);       // 0x6B bit 4
//   chip.RaiseStatus(0x08);           // 0x31 bit 3; the interrupt line goes
//                                     // high (callback on this thread)
//   chip.SetMonitorEdid(0, edid);     // output chosen by 0xA3 = 3 << 1
//
// The chip answers only while its enable line is high. The interrupt line
// goes high when a status bit whose mask bit (0x1A bits 0-3) is clear is set,
// and low again when writes to 0x1E have cleared every status bit.
// DDC master: a write of command 1 to 0xA8 loads the 32-byte FIFO (read in
// one transfer from 0xF0) with the count of 0xA7 bytes from offset 0xA6 of
// the selected monitor's EDID (offsets wrap at 256), and sets 0xE7 = 1 and
// 0xF7 = 0xA0; SetNotReady makes the next commands answer other values.
// Select 0xA3 bits 1-2: 3 output 0, 1 output 1.
//
// Thread-safe: the device's recursive lock guards the registers, the DDC
// master and the logs; RaiseStatus calls the line's callback outside it.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <vector>

#include "SimI2cLoggedRegDevice.h"
#include "SimIoPin.h"

class SimLt86102sx : public SimI2cLoggedRegDevice
{
public:
    static constexpr uint8_t sc_ucRegStatus = 0x31;
    static constexpr uint8_t sc_ucRegStatusClear = 0x1E;
    static constexpr uint8_t sc_ucRegStatusMask = 0x1A;
    static constexpr uint8_t sc_ucRegFifo = 0xF0;

    struct SEnableChange
    {
        XIoPin::EPinState m_eLevel;
        size_t m_uiAccessesBefore; // register accesses logged before the change
    };

    SimLt86102sx();

    void Attach(SimI2cBus& bus, uint8_t address);
    // Either may be null. The model hooks the enable pin's changes.
    void ConnectPins(SimIoPin* enable, SimIoPin* interrupt);

    // The receiver.
    void SetRxClockCount(unsigned int count);
    void SetClockPresent(bool present);
    void SetHdmiDetected(bool hdmi);
    // The next reads of reg answer these values, one each, then the file again.
    void QueueReads(uint8_t reg, const std::vector<uint8_t>& values);
    // Sets status bits of 0x31 and raises the interrupt line when one is enabled.
    void RaiseStatus(uint8_t bits);

    // The DDC master.
    void SetMonitorEdid(unsigned int output, const std::vector<uint8_t>& edid);
    // The next `commands` read commands leave 0xE7 and 0xF7 at these values.
    void SetNotReady(unsigned int commands, uint8_t status, uint8_t fifoStatus);
    // Offset of every read command, in order, and the output it read.
    std::vector<uint8_t> GetDdcOffsets() const;
    std::vector<int> GetDdcOutputs() const;
    // Bytes taken by each FIFO read transfer, in order.
    std::vector<unsigned int> GetFifoReads() const;

    // Changes of the enable line's level since the last ClearLog.
    std::vector<SEnableChange> GetEnableHistory() const;
    bool IsEnabled() const;
    void ClearLog();

    bool OnStart(bool read) override;
    uint8_t OnRead() override;
    void OnStop() override;

protected:
    bool AnswerRead(uint8_t reg, uint8_t& value) override;

private:
    void OnCommand(uint8_t command);
    void OnStatusClear(uint8_t bits);
    bool IsInterruptActive() const;

    SimIoPin* m_poEnable = nullptr;
    SimIoPin* m_poInterrupt = nullptr;
    std::map<uint8_t, std::deque<uint8_t>> m_oQueuedReads;
    std::vector<uint8_t> m_aucMonitor[2];
    uint8_t m_aucFifo[32] = {};
    bool m_bFifoRead = false;
    unsigned int m_uiFifoPos = 0;
    std::vector<unsigned int> m_auiFifoReads;
    unsigned int m_uiNotReady = 0;
    uint8_t m_ucNotReadyStatus = 0;
    uint8_t m_ucNotReadyFifo = 0;
    std::vector<uint8_t> m_aucDdcOffsets;
    std::vector<int> m_aiDdcOutputs;
    std::vector<SEnableChange> m_aoEnableHistory;
    XIoPin::EPinState m_eEnableLevel = XIoPin::eStateHigh;
};
