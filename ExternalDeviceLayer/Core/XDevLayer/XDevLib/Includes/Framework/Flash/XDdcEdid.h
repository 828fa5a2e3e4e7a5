// The DDC lines of an input connector as an I2C bus, behind which an EDID
// store answers (an EEPROM behind a board FPGA, an EDID buffer inside an FPGA,
// an EDID microcontroller), with the connector's hot-plug-detect output, which
// a store drives low while it replaces its EDID. Every store implements Open,
// Close, Write and Read.
#pragma once

#include <atomic>

#include "CMString.h"
#include "LStatus.h"
#include "XI2c.h"
#include "XIoPin.h"

class XDdcEdid : public XI2c
{
public:
    static constexpr unsigned int sc_uiHpdTimeoutMs = 20000;

    XDdcEdid(const CMString& name, unsigned int maxFrequencyHz) : XI2c(name, maxFrequencyHz), m_poHpdOut(nullptr) {}
    ~XDdcEdid() override {}

    // Attaches the hot-plug output (not owned), replacing an earlier one;
    // 1 when one was attached already, else 0.
    int SetHpdOutIoPin(XIoPin* pin);
    // Drives the hot-plug output: -10 without a pin, -3 when the pin could not
    // be acquired, else the pin's status.
    LStatus SetHpdOut(XIoPin::EPinState state);

    XIoPin* GetHpdOutIoPin() const { return m_poHpdOut; }

protected:
    // Lowers a store's session count by one unless it is 0, in one atomic
    // step: two closes meeting at 1 never both lower it (a count wrapped
    // round would let a write through with no session).
    template <class T>
    static void LowerSessionCount(std::atomic<T>& count)
    {
        T value = count.load();
        while (value > 0 && !count.compare_exchange_weak(value, value - 1))
        {
        }
    }

    XIoPin* m_poHpdOut;
};
