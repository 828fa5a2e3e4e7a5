// A chip answering on the I2C bus through several register maps, each at its
// own address: the base of receiver models whose maps are placed by address
// registers of a main map, with status registers in raw / latched / clear
// groups.
//
//   class SimMyReceiver : public SimI2cMultiMapChip
//   {
//   public:
//       explicit SimMyReceiver(SimI2cBus& bus) : SimI2cMultiMapChip(bus, 3)
//       {
//           PlaceMap(0, 0x98);                   // the main map at its fixed address
//           AddAddressRegister(0, 0xF4, 1);      // main 0xF4 = address of map 1
//           AddAddressRegister(0, 0xF5, 2);
//           // main 0x6F raw bit 0 latches its changes into 0x70, cleared by 0x71
//           AddStatusGroup({0, 0x6F, 0x70, 0x71, 0x73, 0x01});
//       }
//   };
//   receiver.SetRaw(0, 0x6F, 0x01);      // raw bit set: 0x70 bit 0 latched
//   receiver.Raise(0, 0x7A, 0x01);       // an edge event latched directly
//   receiver.GetWrites();                // {{map, reg, value}, ...} over every map, in bus order
//
// A map not yet placed answers nowhere; placing it again moves it; a map
// placed at another chip's address shadows it until it moves away. Writing 1
// bits to a clear register clears them in the latched register, except the
// bits made stuck (SetStuck). Thread-safe: each map has its device lock (the
// hooks of the model on the map run under it); the bus's lock guards the
// placements; the chip's own lock guards its write log and is never held
// while a map's lock is taken from outside. The chip's own write actions
// (address and clear registers) and its interrupt output run after the map's
// lock is released, so a transfer takes the locks in the bus's order (line,
// bus, device) as the model's side does (line, then the map).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "SimI2cLoggedRegDevice.h"
#include "SimInterruptOutput.h"

class SimI2cMultiMapChip
{
public:
    struct SWrite
    {
        int m_iMap;
        uint8_t m_ucReg;
        uint8_t m_ucValue;

        bool operator==(const SWrite& other) const
        {
            return m_iMap == other.m_iMap && m_ucReg == other.m_ucReg && m_ucValue == other.m_ucValue;
        }
    };
    // Raw bits (0: none, the group has latched events only), their latched
    // changes, the clear and mask registers (0: none), and the bits that latch.
    struct SStatusGroup
    {
        int m_iMap;
        uint8_t m_ucRaw;
        uint8_t m_ucLatched;
        uint8_t m_ucClear;
        uint8_t m_ucMask;
        uint8_t m_ucBits;
    };

    SimI2cMultiMapChip(SimI2cBus& bus, int mapCount);
    virtual ~SimI2cMultiMapChip();

    // Attaches the map at the address (0: detached), leaving its old one.
    void PlaceMap(int map, uint8_t address);
    uint8_t GetMapAddress(int map) const;
    // A write of the main map's register places the map at the value written.
    void AddAddressRegister(int mainMap, uint8_t reg, int map);
    void AddStatusGroup(const SStatusGroup& group);

    // Raw bits of a group's raw register: changed latching bits are latched.
    void SetRaw(int map, uint8_t rawReg, uint8_t value);
    // Latches bits in a latched register (edge events).
    void Raise(int map, uint8_t latchedReg, uint8_t bits);
    // Bits of a latched register that no clear removes.
    void SetStuck(int map, uint8_t latchedReg, uint8_t bits);
    // A latched bit whose mask bit is set in any group.
    bool IsInterruptAsserted() const;
    // The chip's interrupt output: called with IsInterruptAsserted() now and
    // after each latch, clear or mask write, under the lock given first (the
    // lock of the line it drives, e.g. the board's register file), so that
    // the output never runs under a map's lock taken out of that order.
    typedef SimInterruptOutput::Callback InterruptOutput;
    void SetInterruptOutput(InterruptOutput output, std::recursive_mutex* first = nullptr);

    void Poke(int map, uint8_t reg, uint8_t value);
    uint8_t Peek(int map, uint8_t reg) const;
    SimI2cLoggedRegDevice& Map(int map);
    const SimI2cLoggedRegDevice& Map(int map) const;

    std::vector<SWrite> GetWrites() const;
    // Writes of one map, and of one register of a map, in order.
    std::vector<SimI2cLoggedRegDevice::SWrite> GetWritesOf(int map) const;
    std::vector<uint8_t> GetWritesOf(int map, uint8_t reg) const;
    void ClearLog();

protected:
    class CMap : public SimI2cLoggedRegDevice
    {
    public:
        CMap(SimI2cMultiMapChip& chip, int index) : m_roChip(chip), m_iIndex(index) {}
        bool OnStart(bool read) override;
        bool OnWrite(uint8_t byte) override;

    private:
        bool Store(uint8_t byte);

        SimI2cMultiMapChip& m_roChip;
        int m_iIndex;
        bool m_bPointerNext = false;
        uint8_t m_ucPointer = 0;
    };

private:
    void Logged(int map, uint8_t reg, uint8_t value);
    // The chip's actions on a write, run outside the map's lock.
    void Written(int map, uint8_t reg, uint8_t value);
    void UpdateInterruptOutput();

    SimI2cBus& m_roBus;
    std::vector<std::unique_ptr<CMap>> m_apoMaps;
    std::vector<uint8_t> m_aucAddresses;
    struct SAddressRegister
    {
        int m_iMainMap;
        uint8_t m_ucReg;
        int m_iMap;
    };
    std::vector<SAddressRegister> m_aoAddressRegisters;
    std::vector<SStatusGroup> m_aoGroups;
    std::vector<std::vector<uint8_t>> m_aaucStuck;
    mutable std::mutex m_oLogLock;
    SimInterruptOutput m_oOutput;
    std::vector<SWrite> m_aoWrites;
};
