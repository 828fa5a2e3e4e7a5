// The Tessaro FPGA on the I2C bus simulator: 32-bit registers at 1-byte
// register numbers, the most significant byte first; every register write is
// logged with the time of the OsServices clock (the test clock under SimClock).
//
//   SimI2cBus bus;  SimTessaro tessaro;  bus.Attach(0x30, tessaro);
//   tessaro.SetRegister(SimTessaro::sc_uiRegVersion, 0x442401);
//   ... driver writes register 0xC5 ...
//   tessaro.GetWrites();      // {{0xC5, value, ns}, ...}
//
// Thread-safe: one lock guards the registers and the log.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <vector>

#include "SimI2cBus.h"

class SimTessaro : public SimI2cDevice
{
public:
    static constexpr uint8_t sc_uiRegDeviceId = 0;
    static constexpr uint8_t sc_uiRegVersion = 6;
    static constexpr uint8_t sc_uiRegVideoReset = 0xC5;

    struct SWrite
    {
        uint8_t m_ucReg;
        uint32_t m_uiValue;
        uint64_t m_ulTimeNs;
    };

    void SetRegister(uint8_t reg, uint32_t value);
    uint32_t GetRegister(uint8_t reg) const;
    std::vector<SWrite> GetWrites() const;
    void SetAbsent(bool absent);

    bool OnStart(bool read) override;
    bool OnWrite(uint8_t byte) override;
    uint8_t OnRead() override;
    void OnStop() override;

private:
    void EndWrite();

    mutable std::mutex m_oLock;
    std::map<uint8_t, uint32_t> m_oRegs;
    std::vector<SWrite> m_aoWrites;
    bool m_bAbsent = false;
    bool m_bWriting = false;
    uint8_t m_ucReg = 0;
    std::vector<uint8_t> m_aucBytes; // register number, then data, of the current write
    unsigned int m_uiReadIndex = 0;
};
