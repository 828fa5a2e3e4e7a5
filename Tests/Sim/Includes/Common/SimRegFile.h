// Simulated Kv5 register window behind XRegAccess, and a simulated memory
// aperture behind XMemAccess.
//
// SimRegFile: a 64 KB (by default) register window with the same range rules
// as the chip's real accessor (32-bit and 8-bit accesses must lie inside the
// window, a block must start inside it and end before its last byte; only a
// refused 32-bit read writes an assertion report). Every register is plain
// memory until a test gives it behaviour:
//
//   SimRegFile regs;                                 // all registers 0
//   regs.Poke(0x100, 0x12);                          // raw contents: no behaviour, not logged
//   regs.SetWriteOneToClear(0x200, 0x000000FF);      // writing 1 clears these bits, 0 keeps them
//   regs.SetReadOnly(0x204, 0xFFFF0000);             // bits that writes do not change
//   regs.SetReadSequence(0x208, {0, 0, 1});          // successive reads see 0, 0, 1, then 1 stays
//   regs.SetValueAfter(0x20C, 1u << 31, 1u << 31, 5000000); // bit 31 set 5 ms from now
//   regs.OnRead(0x210, [](SimRegFile&, uint32_t, uint32_t stored) { return stored + 1; });
//   regs.OnWrite(0x214, [](SimRegFile& r, uint32_t, uint32_t value, uint32_t) { r.Poke(0x218, value); });
//   regs.InjectFault(0x21C, LStatus_FAIL, 1);        // the next access touching it fails
//   regs.GetAccessLog();                             // every access, in order
//   regs.SetAccessLogEnabled(false);                 // a whole board's polling: log nothing
//   regs.SetAccessLogLimit(0x6FC, 16);               // keep only the first 16 accesses of 0x6FC
//
// Behaviour belongs to the 32-bit register (dword-aligned offset) an access
// touches. An 8-bit, unaligned or block access works on each dword it touches:
// a read sees the dword through its behaviour (once per access) and keeps the
// bytes asked for; a write applies the write rules to the bytes written only.
// Write rules: read-only bits keep their value, write-one-to-clear bits are
// cleared where a 1 is written, all other written bits take the new value;
// the write hook then runs with the stored result.
//
// Delays run on the OsServices clock (OsServices::GetRawTimeInNs), so a test
// under SimClock controls them: a delayed value lands at the first access (or
// Peek) at or after its due time.
//
// Fault injection: an access whose range touches a faulty register (or any
// access, for sc_uiAnyOffset) returns the injected status and touches nothing;
// a count of -1 fails every such access until ClearFaults.
//
// The access log holds every access made through the XRegAccess interface,
// refused and failed ones included, with its status, unless it is switched
// off or the register's bound is reached (ClearAccessLog restarts the counts). Poke, Peek and the hooks'
// own Poke/Peek calls are not logged.
//
// Thread-safe: one recursive lock guards everything; hooks run under it and
// may call any function of the file. A model whose hooks keep state of their
// own guards that state with the same lock (GetLock), so a hook and a call of
// the model's own take one lock, never two in opposite orders.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <vector>

#include "XHwAccess.h"

// One access through the XRegAccess interface.
struct SSimRegAccess
{
    bool m_bWrite;
    uint32_t m_uiOffset;
    uint32_t m_uiLength; // 4, 1 or the block length
    uint32_t m_uiValue;  // value read or written; for a block its first bytes, little-endian (up to 4)
    LStatus m_eStatus;
};

class SimRegFile : public XRegAccess
{
public:
    static constexpr uint32_t sc_uiDefaultSize = 0x10000;
    static constexpr uint32_t sc_uiAnyOffset = 0xFFFFFFFF;

    // Value the read sees, from the stored one.
    typedef std::function<uint32_t(SimRegFile& regs, uint32_t offset, uint32_t stored)> ReadHook;
    // Runs after a write with the new stored value and the one before it.
    typedef std::function<void(SimRegFile& regs, uint32_t offset, uint32_t value, uint32_t previous)> WriteHook;

    explicit SimRegFile(uint32_t revision = 0, uint32_t size = sc_uiDefaultSize);

    // XRegAccess.
    LStatus Read(unsigned int offset, unsigned int& value) const override;
    LStatus Read(unsigned int offset, unsigned char& value) const override;
    LStatus Read(unsigned int offset, unsigned char* buffer, unsigned int length) const override;
    LStatus Write(unsigned int offset, unsigned int value) override;
    LStatus Write(unsigned int offset, unsigned char value) override;
    LStatus Write(unsigned int offset, unsigned char const* buffer, unsigned int length) override;

    uint32_t GetSize() const { return m_uiSize; }
    // The file's lock, for models that guard their own state with it.
    std::recursive_mutex& GetLock() const { return m_oLock; }

    // Raw contents at any offset inside the window (little-endian).
    void Poke(uint32_t offset, uint32_t value);
    uint32_t Peek(uint32_t offset) const;
    void Poke8(uint32_t offset, uint8_t value);
    uint8_t Peek8(uint32_t offset) const;

    // Behaviour of the register at offset (rounded down to its dword).
    void SetReadOnly(uint32_t offset, uint32_t mask);
    void SetWriteOneToClear(uint32_t offset, uint32_t mask);
    void SetReadSequence(uint32_t offset, const std::vector<uint32_t>& values);
    // (stored & ~mask) | (value & mask) once delayNs have passed from now.
    void SetValueAfter(uint32_t offset, uint32_t value, uint32_t mask, uint64_t delayNs);
    void OnRead(uint32_t offset, ReadHook hook);
    void OnWrite(uint32_t offset, WriteHook hook);
    // Back to a plain register (pending delayed values of it dropped).
    void ClearBehaviour(uint32_t offset);

    void InjectFault(uint32_t offset, LStatus status, int count = -1);
    void ClearFaults();

    std::vector<SSimRegAccess> GetAccessLog() const;
    std::vector<SSimRegAccess> GetWriteLog() const;
    void ClearAccessLog();
    void SetAccessLogEnabled(bool enabled);
    // At most count entries for accesses starting in the register at offset.
    void SetAccessLogLimit(uint32_t offset, size_t count);

    // The window's bytes, e.g. to register them as the register BAR's physical
    // memory (raw loads there see what Poke and the accesses store).
    uint8_t* GetBacking() { return m_aucSpace.data(); }

    SimRegFile(const SimRegFile&) = delete;
    SimRegFile& operator=(const SimRegFile&) = delete;

private:
    struct SRegister
    {
        uint32_t m_uiReadOnlyMask = 0;
        uint32_t m_uiW1CMask = 0;
        std::vector<uint32_t> m_auiSequence;
        size_t m_uiSequenceNext = 0;
        ReadHook m_oReadHook;
        WriteHook m_oWriteHook;
    };
    struct SDelayed
    {
        uint64_t m_uiDueNs;
        uint32_t m_uiOffset;
        uint32_t m_uiValue;
        uint32_t m_uiMask;
    };
    struct SFault
    {
        LStatus m_eStatus;
        int m_iCount;
    };

    LStatus Access(bool write, uint32_t offset, uint32_t length, uint8_t* readData, const uint8_t* writeData,
                   bool block) const;
    bool TakeFault(uint32_t first, uint32_t last, LStatus& status) const;
    void ApplyDueValues() const;
    uint32_t ReadDword(uint32_t dword) const;
    void WriteDword(uint32_t dword, uint32_t value, uint32_t byteMask);
    uint32_t Raw(uint32_t dword) const;
    void SetRaw(uint32_t dword, uint32_t value) const;
    void Log(bool write, uint32_t offset, uint32_t length, const uint8_t* data, LStatus status) const;

    const uint32_t m_uiSize;
    mutable std::recursive_mutex m_oLock;
    mutable std::vector<uint8_t> m_aucSpace;
    mutable std::map<uint32_t, SRegister> m_oRegisters;
    mutable std::vector<SDelayed> m_aoDelayed;
    mutable std::map<uint32_t, SFault> m_oFaults;
    mutable std::vector<SSimRegAccess> m_aoLog;
    bool m_bLogEnabled = true;
    std::map<uint32_t, size_t> m_oLogLimits;
    mutable std::map<uint32_t, size_t> m_oLogCounts;
};

// A memory aperture of plain memory. Accesses follow the real accessor's
// rules (refused while unmapped, same range rules). The contents are ordinary
// memory, like the real aperture: concurrent users of the same bytes bring
// their own locking.
class SimMemAperture : public XMemAccess
{
public:
    SimMemAperture(uint64_t physical, uint32_t size);

    LStatus Read(unsigned int offset, unsigned int& value) const override;
    LStatus Read(unsigned int offset, unsigned char& value) const override;
    LStatus Read(unsigned int offset, unsigned char* buffer, unsigned int length) const override;
    LStatus Write(unsigned int offset, unsigned int value) override;
    LStatus Write(unsigned int offset, unsigned char value) override;
    LStatus Write(unsigned int offset, unsigned char const* buffer, unsigned int length) override;

    unsigned char* GetMappedMemory() override;
    uint64_t GetPhysMemory() const override;
    uint32_t GetSize() const override;
    int MapMemory() override;
    int UnMapMemory() override;

    // The backing memory, mapped or not.
    uint8_t* GetBacking() { return m_aucMemory.data(); }
    // What MapMemory answers from now on (1 by default); 0 leaves it unmapped.
    void SetMapResult(int result) { m_iMapResult = result; }
    int GetMapCount() const { return m_iMapCount; }
    int GetUnMapCount() const { return m_iUnMapCount; }

private:
    const uint64_t m_uiPhysical;
    std::vector<uint8_t> m_aucMemory;
    std::atomic<bool> m_bMapped;
    std::atomic<int> m_iMapResult;
    std::atomic<int> m_iMapCount;
    std::atomic<int> m_iUnMapCount;
};
