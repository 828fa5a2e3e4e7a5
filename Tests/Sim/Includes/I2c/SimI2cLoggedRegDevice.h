// A SimI2cRegDevice that keeps, in order, every register byte the master
// wrote (with the value it replaced) and read, so a chip model's test can
// assert register sequences. Derived models see the register of each byte
// (OnRegisterWrite / ReadRegister) and may answer reads themselves.
//
//   class SimMyChip : public SimI2cLoggedRegDevice { ... };
//   chip.GetWrites();        // {{reg, old, value}, ...}
//   chip.GetAccesses();      // reads and writes interleaved, in bus order
//
// Thread-safe: the device's recursive lock guards the logs.
#pragma once

#include <cstdint>
#include <vector>

#include "SimI2cBus.h"

class SimI2cLoggedRegDevice : public SimI2cRegDevice
{
public:
    struct SAccess
    {
        bool m_bWrite;
        uint8_t m_ucReg;
        uint8_t m_ucOld; // writes: the value replaced
        uint8_t m_ucValue;
    };
    struct SWrite
    {
        uint8_t m_ucReg;
        uint8_t m_ucValue;

        bool operator==(const SWrite& other) const { return m_ucReg == other.m_ucReg && m_ucValue == other.m_ucValue; }
    };

    SimI2cLoggedRegDevice() : SimI2cRegDevice(1) {}

    bool OnStart(bool read) override;
    bool OnWrite(uint8_t byte) override;
    uint8_t OnRead() override;

    std::vector<SAccess> GetAccesses() const;
    std::vector<SWrite> GetWrites() const;
    // Writes of one register, in order.
    std::vector<uint8_t> GetWritesOf(uint8_t reg) const;
    // Number of bytes read from one register (first byte of a read segment
    // counts for its register, the next ones for the following registers).
    unsigned int GetReadsOf(uint8_t reg) const;
    void ClearLog();

protected:
    // The register a read segment starts at (the pointer of the last write).
    uint8_t GetPointer() const { return m_ucPointer; }
    // A read of reg answered by the model (true and value) instead of the
    // register file; the default reads the file.
    virtual bool AnswerRead(uint8_t reg, uint8_t& value);
    void AppendAccess(const SAccess& access);

private:
    std::vector<SAccess> m_aoAccesses;
    uint8_t m_ucPointer = 0;
    bool m_bPointerNext = false;
};
