// A board FPGA on the I2C bus simulator (2-byte register numbers,
// auto-increment), and the FPGA's time counter, a separate target on the same
// bus.
//
//   SimI2cBus bus;
//   SimBoardFpga fpga;
//   fpga.SetIdentity(3, 0x010C02, 0x020509);   // Brisa input, 001-012-002
//   bus.Attach(0x40, fpga);
//   SimFpgaTimeCounter counter;                 // 0xD0, register 17
//   counter.SetRate(100000000);
//   bus.Attach(SimFpgaTimeCounter::sc_ucAddress, counter);
//
// One register map, cut into named regions; models of the blocks inside the
// FPGA attach their hooks to the region they own.
//
// I2C modes: the FPGA's interface is in one of two modes (bit 0 of its mode
// register) and answers only when the master's mode is the same. The master's
// mode comes from SetMasterMode (default: always mode 0, as a plain bus
// adaptor); the FPGA starts in mode 0 unless SetStartMode says otherwise.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "SimI2cBus.h"
#include "XDevReferenceCnt.h"

class SimBoardFpga : public SimI2cRegDevice
{
public:
    // Identity region.
    struct SIdentity
    {
        static constexpr uint32_t sc_uiProbe = 0;
        static constexpr uint32_t sc_uiIdHigh = 3;   // 2 bytes, little-endian: vendor id
        static constexpr uint32_t sc_uiIdLow = 5;    // 2 bytes, little-endian: N
        static constexpr uint32_t sc_uiFirmware = 7; // major, minor, build
        static constexpr uint32_t sc_uiBridge = 10;  // major, minor, build
    };
    // I2C-mode register: 0x30, or one of the older firmware's places.
    struct SI2cMode
    {
        static constexpr uint32_t sc_uiReg = 0x30;
        static constexpr uint32_t sc_uiRegPellOld = 0x1016;
        static constexpr uint32_t sc_uiRegDaz1Old = 0x1019;
    };
    // SPI bridge of the serial flash behind the FPGA.
    struct SSpiBridge
    {
        static constexpr uint32_t sc_uiFirst = 0x4100;
        static constexpr uint32_t sc_uiLast = 0x4102;
    };
    // EDID buffer inside the FPGA.
    struct SEdidBuffer
    {
        static constexpr uint32_t sc_uiFirst = 0x4120;
        static constexpr uint32_t sc_uiLast = 0x4123;
    };

    SimBoardFpga();

    // id: N (the low half of the FPGA id); the high half is the vendor id.
    void SetIdentity(uint16_t id, uint32_t firmware, uint32_t bridge, uint16_t vendor = VendorId());
    uint32_t GetFirmware() const;
    uint32_t GetBridge() const;
    uint32_t GetId() const;

    // Where the firmware keeps its mode register (default 0x30); the current
    // mode moves along.
    void SetModeRegister(uint32_t reg);
    uint32_t GetModeRegister() const;
    void SetStartMode(bool mode);
    // The FPGA's current I2C mode (bit 0 of the mode register).
    bool GetMode() const;
    // Tells the master's current mode at every START.
    void SetMasterMode(std::function<bool()> masterMode);
    // Bus writes to the mode register so far.
    int GetModeWrites() const;
    // STARTs refused because the modes differed.
    int GetModeMismatches() const;

    bool OnStart(bool read) override;

    static uint16_t VendorId();

private:
    void WatchModeRegister(uint32_t reg);

    uint32_t m_uiModeReg;
    std::function<bool()> m_fnMasterMode;
    int m_iModeWrites;
    int m_iModeMismatches;
};

// A count growing at a set rate (per second) on the OsServices clock (the
// test clock under SimClock). Its owner locks it.
struct SimClockedCount
{
    explicit SimClockedCount(uint64_t hertz);

    // The value at a time of the OsServices clock.
    uint64_t At(uint64_t ns) const;
    // Counts per second from ns on, continuing from the value then.
    void SetRate(uint64_t hertz, uint64_t ns);
    // The value at ns.
    void Set(uint64_t count, uint64_t ns);

    uint64_t m_ulBase;
    uint64_t m_ulBaseNs;
    uint64_t m_ulRate;
};

// The FPGA's free-running 64-bit time counter: register 17 (8 bytes,
// little-endian) at 0xD0, counting on the OsServices clock (the test clock
// under SimClock) at a set rate. The value is latched when a read begins.
class SimFpgaTimeCounter : public SimI2cRegDevice
{
public:
    static constexpr uint8_t sc_ucAddress = 0xD0;
    static constexpr uint32_t sc_uiReg = 17;

    SimFpgaTimeCounter();

    // Counts per second from now on, continuing from the current value.
    void SetRate(uint64_t hertz);
    // Sets the current value.
    void SetCount(uint64_t count);
    // The value now, and at a time of the OsServices clock.
    uint64_t GetCount() const;
    uint64_t GetCountAt(uint64_t ns) const;
    // Reads begun so far (successful STARTs in read direction).
    int GetReads() const;
    // The value latched by the latest read, and by every read so far.
    uint64_t GetLastLatched() const;
    std::vector<uint64_t> GetLatched() const;

    bool OnStart(bool read) override;

private:
    SimClockedCount m_oCount;
    uint64_t m_ulLastLatched;
    std::vector<uint64_t> m_aulLatched;
    int m_iReads;
};

// The board's reference counter counting on the OsServices clock, the
// counterpart of the FPGA time counter in time-conversion tests. A jitter
// adds +J and -J to alternate reads; a register offset makes it readable by
// the management controller.
class SimClockedReferenceCnt : public XDevReferenceCnt
{
public:
    explicit SimClockedReferenceCnt(uint64_t hertz = 1687500);

    LStatus GetReferenceCnt(uint64_t& ticks) const override;
    LStatus GetReferenceFreq(uint32_t& hertz) const override;
    LStatus GetRegisterOffset(uint32_t& offset) const override;

    // Sets the current value.
    void SetTicks(uint64_t ticks);
    // Counts per second from now on, continuing from the current value.
    void SetRate(uint64_t hertz);
    // The value (without jitter) at a time of the OsServices clock.
    uint64_t GetTicksAt(uint64_t ns) const;
    void SetJitter(uint64_t ticks);
    void SetRegisterOffset(uint32_t offset);
    // Status of the reads from now on; nothing is written unless it is LStatus_OK.
    void SetStatus(LStatus status);
    int GetReads() const;

private:
    mutable std::recursive_mutex m_oLock;
    SimClockedCount m_oCount;
    uint64_t m_ulJitter;
    bool m_bHasRegister;
    uint32_t m_uiRegister;
    LStatus m_eStatus;
    mutable int m_iReads;
};
