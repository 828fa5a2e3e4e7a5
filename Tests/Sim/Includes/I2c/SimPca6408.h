// PCA6408 I/O expander model on a SimI2cBus: registers 0 (input port), 1
// (output port), 2 (polarity inversion), 3 (configuration, 0xFF at power-up:
// all inputs). The test drives the levels of the lines with SetLineLevels;
// reading register 0 returns them for input lines and the output register's
// bits for output lines. A change of an input line pulls the interrupt pin
// (a SimIoPin, optional) low; reading register 0 releases it.
#pragma once

#include <atomic>

#include "SimI2cBus.h"
#include "SimIoPin.h"

class SimPca6408 : public SimI2cRegDevice
{
public:
    explicit SimPca6408(SimIoPin* interruptPin = nullptr);

    void SetLineLevels(uint8_t levels);
    uint8_t GetLineLevels() const { return m_ucLevels.load(); }
    int GetInputReads() const { return m_iInputReads.load(); }

private:
    SimIoPin* m_poInterruptPin;
    std::atomic<uint8_t> m_ucLevels{0};
    std::atomic<int> m_iInputReads{0};
};
