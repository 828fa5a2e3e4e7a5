/*
 * Gives a plain register file the behaviour of a chip by hooking reads and writes: synthesizer
 * locks, running timestamps, sense interrupts, flash pins, memory PHYs, engine resets and chip
 * reset. Each feature is switched on by its own call, after which driver accesses run the hooks
 * and tests steer or inspect the outcome through setters and getters. The hooks share the register
 * file's recursive lock, so they can call methods that lock again. A chip reset reaches the
 * simulated PCI configuration space, which loses part of its header and for a while reads as all
 * ones.
 */
#include "SimKv5Chip.h"

#include <memory>

#include "OsServices.h"
#include "SimIoPin.h"
#include "XDevCoreInitKv5.h"

namespace
{
constexpr uint32_t sc_uiLock = 1u << 29;
constexpr uint32_t sc_uiReset = 1u << 31;
constexpr uint32_t sc_uiBypass = 1u << 30;

constexpr uint32_t sc_uiFieldTimestamp = 0x1024;
constexpr uint32_t sc_uiDisplayStride = 0x400;

constexpr uint32_t sc_uiSenseCnt = 0x2108;
constexpr uint32_t sc_uiSenseStride = 12;
constexpr uint32_t sc_uiMiscIStatus = 0x708;
constexpr uint32_t sc_uiMiscIClear = 0x748;
constexpr uint32_t sc_uiPriaEco = 0x10FC;
constexpr uint32_t sc_uiDemEco = 0x22FC;
// Pending bit of each sense block in the ECO register, indexed by block: block 0 is bit 11, block
// 2 is bit 7. The order is irregular, so it cannot be computed from the block number.
constexpr unsigned int sc_auiEcoSenseBit[8] = {11, 12, 7, 9, 4, 5, 6, 8};

bool InRange(uint64_t value, uint64_t min, uint64_t max)
{
    return value >= min && value <= max;
}

constexpr uint32_t sc_uiMemStatus1 = 0x5DE4;
constexpr uint32_t sc_uiMemPhySelect = 0x5E00;
constexpr uint32_t sc_uiPhyFirst = 0x6000;
constexpr uint32_t sc_uiPhyEnd = 0x6300; // registers the driver uses lie below
constexpr uint32_t sc_uiPhyPir = 0x6004;
constexpr uint32_t sc_uiPhyPgsr0 = 0x6010;
} // namespace

// Locks are allowed from the start, so a synthesizer locks as soon as valid settings are written,
// unless a test forbids it.
SimKv5Chip::SimKv5Chip(SimRegFile& regs) : m_roRegs(regs), m_oLock(regs.GetLock())
{
    for (int index = 0; index < sc_iNbSynthesizers; ++index)
    {
        m_abLockAllowed[index] = true;
        m_abLocked[index] = false;
    }
}

// Hooks both control registers of each synthesizer. Writes recompute the lock state and reads
// report it; enabling alone does not evaluate values already stored, which waits for the next
// write or SetSynthesizerLocks.
void SimKv5Chip::EnableSynthesizers(uint32_t refKHz)
{
    std::lock_guard<std::recursive_mutex> guard(m_oLock);
    m_uiRefKHz = refKHz;
    for (int index = 0; index < sc_iNbSynthesizers; ++index)
    {
        const uint32_t ctl0 = SynthesizerCtl0(index);
        auto onWrite = [this, index](SimRegFile&, uint32_t, uint32_t, uint32_t) { UpdateLock(index); };
        auto onRead = [this, index](SimRegFile&, uint32_t, uint32_t stored)
        {
            std::lock_guard<std::recursive_mutex> lock(m_oLock);
            // The lock bit comes from the model, whatever the driver stored there, so writing it
            // back cannot fake a lock.
            return m_abLocked[index] ? (stored | sc_uiLock) : (stored & ~sc_uiLock);
        };
        m_roRegs.OnWrite(ctl0, onWrite);
        m_roRegs.OnWrite(ctl0 + 4, onWrite);
        m_roRegs.OnRead(ctl0, onRead);
        m_roRegs.OnRead(ctl0 + 4, onRead);
    }
}

// Recomputes at once, so forbidding a lock shows on the next read without a register write. The
// index must be below sc_iNbSynthesizers; it is not checked.
void SimKv5Chip::SetSynthesizerLocks(int index, bool allowed)
{
    std::lock_guard<std::recursive_mutex> guard(m_oLock);
    m_abLockAllowed[index] = allowed;
    UpdateLock(index);
}

bool SimKv5Chip::IsSynthesizerLocked(int index) const
{
    std::lock_guard<std::recursive_mutex> guard(m_oLock);
    return m_abLocked[index];
}

// Derives the lock from the stored registers. With a 27000 kHz reference, a low byte of 49 in the
// first register gives k = 50 and 1350000 kHz, which is in range; a low byte of 43 gives k = 44
// and 1188000 kHz, below the 1200000 minimum, so no lock.
void SimKv5Chip::UpdateLock(int index)
{
    std::lock_guard<std::recursive_mutex> guard(m_oLock);
    const uint32_t ctl0 = m_roRegs.Peek(SynthesizerCtl0(index));
    const uint32_t ctl1 = m_roRegs.Peek(SynthesizerCtl0(index) + 4);
    // Divider fields hold the value minus one, so none of the three can be zero here. k is 64 bits
    // wide, which keeps the product below from overflowing.
    const uint64_t k = (ctl0 & 0xFF) + 1;
    const uint64_t i = (ctl1 & 0x7F) + 1;
    const uint64_t h = ((ctl1 >> 8) & 0x7F) + 1;
    const uint64_t vco0 = m_uiRefKHz * k;
    // Reset counts in the first register alone, bypass in either one.
    const bool running = (ctl0 & (sc_uiReset | sc_uiBypass)) == 0 && (ctl1 & sc_uiBypass) == 0;
    // The first-stage VCO must run in range; the second stage tolerates the
    // search's rounding.
    const bool valid = InRange(vco0, 1200000, 2400000) && i != 0 && h != 0;
    m_abLocked[index] = running && valid && m_abLockAllowed[index];
}

void SimKv5Chip::EnableFieldTimestamps()
{
    std::lock_guard<std::recursive_mutex> guard(m_oLock);
    for (unsigned int display = 0; display < 4; ++display)
    {
        m_aoTimestamps[display].m_uiStartNs = OsServices::GetRawTimeInNs();
        // One register per display, 0x400 apart: display 2 reads at 0x1824.
        m_roRegs.OnRead(sc_uiFieldTimestamp + sc_uiDisplayStride * display,
                        [this, display](SimRegFile&, uint32_t, uint32_t)
                        {
                            std::lock_guard<std::recursive_mutex> lock(m_oLock);
                            const STimestamp& stamp = m_aoTimestamps[display];
                            if (stamp.m_bFrozen)
                                return stamp.m_uiBase;
                            const uint64_t elapsedNs = OsServices::GetRawTimeInNs() - stamp.m_uiStartNs;
                            // Multiplying before dividing keeps fractions of a second. The sum is
                            // cut to 32 bits, so the counter wraps like a hardware register.
                            return static_cast<uint32_t>(stamp.m_uiBase + elapsedNs * sc_uiTimestampHz / 1000000000ull);
                        });
    }
}

// Restarts the clock along with the base, so a running counter continues from value instead of
// adding time that passed before the call. A frozen one returns value unchanged on each read.
void SimKv5Chip::SetFieldTimestamp(unsigned int display, uint32_t value, bool frozen)
{
    std::lock_guard<std::recursive_mutex> guard(m_oLock);
    m_aoTimestamps[display].m_uiBase = value;
    m_aoTimestamps[display].m_uiStartNs = OsServices::GetRawTimeInNs();
    m_aoTimestamps[display].m_bFrozen = frozen;
}

// Sets the count of sense block n, from 0 to 7, and whether its measuring periods end. Pending is
// not raised here: it appears after the driver clears the block. The chip revision must be set
// before this call, since it decides which status register gets the read hook.
void SimKv5Chip::SetSense(unsigned int n, uint32_t count, bool periodEnds)
{
    std::lock_guard<std::recursive_mutex> guard(m_oLock);
    m_aoSense[n].m_bPeriodEnds = periodEnds;
    // Count registers are 12 bytes apart: block 3 is at 0x212C.
    m_roRegs.Poke(sc_uiSenseCnt + sc_uiSenseStride * n, count);
    m_roRegs.OnWrite(sc_uiDemEco,
                     [this](SimRegFile&, uint32_t, uint32_t value, uint32_t)
                     {
                         // demintclrsel selects the block whose pending bit is cleared.
                         // (revision 0 clears through GEN_MISCICLEAR instead).
                         const uint32_t select = value & 0x7F;
                         // Selectors 0x58 to 0x5F map to blocks 0 to 7, so 0x5B clears block 3.
                         if (m_roRegs.m_uiRevision != 0 && select >= 0x58 && select < 0x60)
                             SensePendingCleared(select - 0x58);
                     });
    m_roRegs.OnWrite(sc_uiMiscIClear,
                     [this](SimRegFile&, uint32_t, uint32_t value, uint32_t)
                     {
                         // One write can clear several blocks: bits 24 to 31 stand for blocks 0 to
                         // 7.
                         for (unsigned int block = 0; block < 8; ++block)
                             if (value & (1u << (24 + block)))
                                 SensePendingCleared(block);
                     });
    auto pending = [this](SimRegFile&, uint32_t, uint32_t stored) { return stored | PendingBits(); };
    m_roRegs.OnRead(m_roRegs.m_uiRevision == 0 ? sc_uiMiscIStatus : sc_uiPriaEco, pending);
}

int SimKv5Chip::GetSenseClears(unsigned int n) const
{
    std::lock_guard<std::recursive_mutex> guard(m_oLock);
    return m_aoSense[n].m_iClears;
}

// Models the wait for a new period: after a clear, the block is pending again at once if its
// periods end, and otherwise stays quiet, so a driver polling for it runs into its timeout path.
void SimKv5Chip::SensePendingCleared(unsigned int n)
{
    std::lock_guard<std::recursive_mutex> guard(m_oLock);
    m_aoSense[n].m_iClears++;
    m_aoSense[n].m_bPending = m_aoSense[n].m_bPeriodEnds;
}

// Builds the pending mask in the layout of the register that was hooked: block 2 is bit 26 on
// revision 0 and bit 7 on others.
uint32_t SimKv5Chip::PendingBits() const
{
    std::lock_guard<std::recursive_mutex> guard(m_oLock);
    uint32_t bits = 0;
    for (unsigned int n = 0; n < 8; ++n)
    {
        if (m_aoSense[n].m_bPending)
            bits |= m_roRegs.m_uiRevision == 0 ? (1u << (24 + n)) : (1u << sc_auiEcoSenseBit[n]);
    }
    return bits;
}

// Connects the flash to the bypass register. The driver requests the pins with bit 0, waits for
// the grant in bit 1, then drives clock, data and select by hand and samples the flash output in
// bit 16. The flash is kept by pointer and must outlive its use here.
void SimKv5Chip::AttachFlash(SimSpiNorFlash& flash)
{
    std::lock_guard<std::recursive_mutex> guard(m_oLock);
    constexpr uint32_t eepromByp = 0x360;
    m_poFlash = &flash;
    // Grant and flash output belong to the chip, so driver writes must not change them.
    m_roRegs.SetReadOnly(eepromByp, (1u << 1) | (1u << 16));
    m_roRegs.OnWrite(eepromByp,
                     [this](SimRegFile&, uint32_t, uint32_t value, uint32_t previous)
                     {
                         std::lock_guard<std::recursive_mutex> lock(m_oLock);
                         // Only a rising request restarts the countdown. The driver rewrites this
                         // register for each pin change with the request still set, and that must
                         // not take the grant away.
                         if ((value & 1) && !(previous & 1))
                         {
                             m_iGrantLeft = m_iGrantReads;
                             m_bGranted = m_iGrantReads == 0;
                         }
                         else if (!(value & 1))
                         {
                             m_bGranted = false;
                         }
                         ApplyFlashPins(value);
                     });
    m_roRegs.OnRead(eepromByp,
                    [this](SimRegFile&, uint32_t, uint32_t stored)
                    {
                        std::lock_guard<std::recursive_mutex> lock(m_oLock);
                        // The grant arrives on the read that brings the count to zero: with 3, the
                        // third read is the first to show it. A negative count never gets there,
                        // which simulates a grant that does not come.
                        if ((stored & 1) && !m_bGranted && m_iGrantLeft > 0 && --m_iGrantLeft == 0)
                        {
                            m_bGranted = true;
                            // The pin levels were written before the grant and ignored then, so
                            // they are applied now.
                            ApplyFlashPins(stored);
                        }
                        uint32_t value = stored & ~((1u << 1) | (1u << 16));
                        if (m_bGranted)
                            value |= 1u << 1;
                        if (m_bGranted && m_poFlash->GetMiso())
                            value |= 1u << 16;
                        return value;
                    });
}

// Takes effect at the next request; a countdown already running keeps its value. Zero grants
// within the requesting write itself.
void SimKv5Chip::SetFlashGrant(int readsUntilGrant)
{
    std::lock_guard<std::recursive_mutex> guard(m_oLock);
    m_iGrantReads = readsUntilGrant;
}

bool SimKv5Chip::IsFlashBypassed() const
{
    std::lock_guard<std::recursive_mutex> guard(m_oLock);
    return m_bGranted;
}

void SimKv5Chip::ApplyFlashPins(uint32_t value)
{
    if (m_poFlash == nullptr)
        return;
    if (!m_bGranted)
    {
        // The chip's own state machine holds the pins and leaves the part deselected.
        m_poFlash->SetSelect(false);
        return;
    }
    // Data is set before the clock, so a write that changes both presents the new bit to the flash
    // before the edge. Select is active low: bit 12 clear selects the part.
    m_poFlash->SetMosi((value & (1u << 8)) != 0);
    m_poFlash->SetSelect((value & (1u << 12)) == 0);
    m_poFlash->SetClock((value & (1u << 4)) != 0);
}

// Mask of the channels that PHY accesses go to, one bit per channel. Takes no lock itself; the
// hooks call it with the lock held.
uint32_t SimKv5Chip::PhySelect() const
{
    return m_roRegs.Peek(sc_uiMemPhySelect) & 0xF;
}

// Puts four PHYs behind one register window. A write goes to every selected channel, while a read
// returns the lowest selected one, or 0 if none is selected or the register was never written.
void SimKv5Chip::EnableMemory()
{
    std::lock_guard<std::recursive_mutex> guard(m_oLock);
    for (uint32_t offset = sc_uiPhyFirst; offset < sc_uiPhyEnd; offset += 4)
    {
        m_roRegs.OnWrite(offset,
                         [this](SimRegFile& regs, uint32_t at, uint32_t value, uint32_t)
                         {
                             std::lock_guard<std::recursive_mutex> lock(m_oLock);
                             const uint32_t select = PhySelect();
                             bool allDone = true;
                             for (unsigned int channel = 0; channel < 4; ++channel)
                             {
                                 if (!(select & (1u << channel)))
                                     continue;
                                 m_aoPhy[channel][at] = value;
                                 if (at == sc_uiPhyPir)
                                 {
                                     // Starting an operation finishes it at once: the status
                                     // register gets done in bit 0 plus the error bits set by the
                                     // test.
                                     m_aoPhy[channel][sc_uiPhyPgsr0] =
                                         (m_abPhyDone[channel] ? 1u : 0u) | m_auiPhyErrors[channel];
                                     allDone = allDone && m_abPhyDone[channel];
                                 }
                             }
                             if (at == sc_uiPhyPir)
                             {
                                 ++m_iPirWrites;
                                 // The summary bit needs every selected channel done. With select
                                 // 0x5, channel 0 done and channel 2 not, bit 24 is cleared; an
                                 // empty selection also leaves it clear.
                                 const uint32_t status = regs.Peek(sc_uiMemStatus1) & ~(1u << 24);
                                 regs.Poke(sc_uiMemStatus1, status | (allDone && select != 0 ? (1u << 24) : 0u));
                             }
                         });
        m_roRegs.OnRead(offset,
                        [this](SimRegFile&, uint32_t at, uint32_t)
                        {
                            std::lock_guard<std::recursive_mutex> lock(m_oLock);
                            const uint32_t select = PhySelect();
                            for (unsigned int channel = 0; channel < 4; ++channel)
                            {
                                if (select & (1u << channel))
                                {
                                    auto found = m_aoPhy[channel].find(at);
                                    return found == m_aoPhy[channel].end() ? 0u : found->second;
                                }
                            }
                            return 0u;
                        });
    }
}

// Stored for later: the status registers change on the next PIR write, not here.
void SimKv5Chip::SetPhyBehaviour(unsigned int channel, bool reportsDone, uint32_t errorBits)
{
    std::lock_guard<std::recursive_mutex> guard(m_oLock);
    m_abPhyDone[channel] = reportsDone;
    m_auiPhyErrors[channel] = errorBits;
}

// Reads one channel directly, whatever the current selection is.
uint32_t SimKv5Chip::GetPhyRegister(unsigned int channel, uint32_t offset) const
{
    std::lock_guard<std::recursive_mutex> guard(m_oLock);
    auto found = m_aoPhy[channel].find(offset);
    return found == m_aoPhy[channel].end() ? 0u : found->second;
}

// Counts register writes, not channels: one write with four channels selected adds one.
int SimKv5Chip::GetPirWrites() const
{
    std::lock_guard<std::recursive_mutex> guard(m_oLock);
    return m_iPirWrites;
}

// Makes engine stops and resets finish within the write that starts them, so a driver polling for
// completion sees it on its first read.
void SimKv5Chip::EnableEngines()
{
    std::lock_guard<std::recursive_mutex> guard(m_oLock);
    // GPU_CFG: software and debug resets complete at once.
    m_roRegs.OnWrite(0xA40,
                     [](SimRegFile& regs, uint32_t at, uint32_t value, uint32_t) { regs.Poke(at, value & ~3u); });
    const uint32_t ctls[] = {0x3000, 0x3400, 0x3800, 0x4000, 0x4400};
    const uint32_t dmaCtls[] = {0x323C, 0x363C, 0x3A3C, 0x433C, 0x473C};
    for (unsigned int engine = 0; engine < 5; ++engine)
    {
        // A stopped engine goes idle; its soft reset clears itself.
        m_roRegs.OnWrite(ctls[engine],
                         [](SimRegFile& regs, uint32_t at, uint32_t value, uint32_t)
                         {
                             // Either bit 9 or bit 31 triggers this. Writing 0x201 leaves 0x200;
                             // writing 0x80000001 leaves 0.
                             if (value & ((1u << 9) | (1u << 31)))
                                 regs.Poke(at, value & ~((1u << 0) | (1u << 31)));
                         });
        m_roRegs.OnWrite(dmaCtls[engine],
                         [](SimRegFile& regs, uint32_t at, uint32_t value, uint32_t)
                         {
                             // Writing 3 leaves 2: bit 0 drops while the request in bit 1 stays.
                             if (value & (1u << 1))
                                 regs.Poke(at, value & ~1u);
                         });
    }
    // DEMIN_CTL: port soft and debug resets complete at once.
    m_roRegs.OnWrite(0x2930, [](SimRegFile& regs, uint32_t at, uint32_t value, uint32_t)
                     { regs.Poke(at, value & ~0x30303030u); });
}

// Lets bit 0 of register 0x358 reset the chip. The config object is kept by pointer and must
// outlive the chip's resets; unavailableReads is handed to it at each reset.
void SimKv5Chip::EnableResets(SimKv5Config& config, int unavailableReads)
{
    std::lock_guard<std::recursive_mutex> guard(m_oLock);
    m_poConfig = &config;
    m_iUnavailableReads = unavailableReads;
    m_roRegs.OnWrite(0x358,
                     [this](SimRegFile& regs, uint32_t at, uint32_t value, uint32_t)
                     {
                         if (value & 1u)
                         {
                             // The reset bit clears itself, so the driver does not read it back as
                             // set.
                             regs.Poke(at, value & ~1u);
                             ChipReset();
                         }
                     });
}

void SimKv5Chip::AttachResetPin(SimIoPin& pin)
{
    // Every drive-high of the line resets the chip once: the hook runs after
    // each direction and level operation, and the direction set that comes
    // just after a drive-high (line still high) does not count.
    auto lastTrigger = std::make_shared<int>(-10);
    pin.SetChangeHook(
        [this, lastTrigger](SimIoPin& line)
        {
            const bool high =
                line.GetCurrentDirection() == XIoPin::eDirectionOutput && line.GetOutputLevel() == XIoPin::eStateHigh;
            const int access = line.GetAccessCount();
            // A high at access 5 resets; the direction set at access 6 is only one later and is
            // ignored. Going low at 7 and high at 8 gives a distance of 3 and resets again. The
            // initial -10 lets the first access count.
            if (high && access - *lastTrigger >= 2)
            {
                *lastTrigger = access;
                ChipReset();
            }
        });
}

// Common end of both reset paths, register and pin. Without a config object the reset is just
// counted; the register file keeps its contents.
void SimKv5Chip::ChipReset()
{
    std::lock_guard<std::recursive_mutex> guard(m_oLock);
    ++m_iResets;
    if (m_poConfig != nullptr)
        m_poConfig->LoseHeader(m_iUnavailableReads);
}

int SimKv5Chip::GetResetCount() const
{
    std::lock_guard<std::recursive_mutex> guard(m_oLock);
    return m_iResets;
}

SimKv5Config::SimKv5Config()
{
    for (uint32_t& dword : m_auiDwords)
        dword = 0;
    // The PCI layout puts the device ID in the upper half of the first dword and the vendor ID in
    // the lower half.
    m_auiDwords[0] = (0x0550u << 16) | VLN_PCI_VENDOR_ID;
    m_auiDwords[1] = 0x00100007;
}

// Reads an aligned dword within the 4096-byte space; other offsets are refused and leave value
// untouched.
LStatus SimKv5Config::Read(unsigned int offset, unsigned int& value) const
{
    std::lock_guard<std::recursive_mutex> guard(m_oLock);
    if (offset > 0xFFC || (offset & 3))
        return LStatus_INVALID_PARAM;
    // After a reset the first two dwords read as all ones, as PCI does for a device that does not
    // answer, and the status is still OK. Each such read uses up one of the count; reads at other
    // offsets do not.
    if (m_iUnavailable > 0 && offset <= 4)
    {
        --m_iUnavailable;
        value = 0xFFFFFFFF;
        return LStatus_OK;
    }
    value = m_auiDwords[offset / 4];
    return LStatus_OK;
}

// Extracts a byte from its aligned dword: offset 0x0A reads dword 0x08 and shifts by 16. It counts
// as one read against the unavailable period, and a refused offset gives 0 with the error status.
LStatus SimKv5Config::Read(unsigned int offset, unsigned char& value) const
{
    unsigned int dword = 0;
    const LStatus status = Read(offset & ~3u, dword);
    value = static_cast<unsigned char>(dword >> (8 * (offset & 3)));
    return status;
}

LStatus SimKv5Config::Read(unsigned int, unsigned char*, unsigned int) const
{
    return LStatus_UNSUPPORTED;
}

// Stores the dword whole, with no read-only bits, and logs it in order. Refused writes are not
// logged.
LStatus SimKv5Config::Write(unsigned int offset, unsigned int value)
{
    std::lock_guard<std::recursive_mutex> guard(m_oLock);
    if (offset > 0xFFC || (offset & 3))
        return LStatus_INVALID_PARAM;
    m_auiDwords[offset / 4] = value;
    m_aoWrites.emplace_back(offset, value);
    return LStatus_OK;
}

LStatus SimKv5Config::Write(unsigned int, unsigned char)
{
    return LStatus_UNSUPPORTED;
}
LStatus SimKv5Config::Write(unsigned int, unsigned char const*, unsigned int)
{
    return LStatus_UNSUPPORTED;
}

// Test access that skips the write log and the unavailable period. Offsets are not refused but
// wrap at 4096 bytes, so 0x1004 reaches dword 1.
void SimKv5Config::Poke(unsigned int offset, uint32_t value)
{
    std::lock_guard<std::recursive_mutex> guard(m_oLock);
    m_auiDwords[(offset / 4) & 1023] = value;
}

uint32_t SimKv5Config::Peek(unsigned int offset) const
{
    std::lock_guard<std::recursive_mutex> guard(m_oLock);
    return m_auiDwords[(offset / 4) & 1023];
}

void SimKv5Config::LoseHeader(int unavailableReads)
{
    std::lock_guard<std::recursive_mutex> guard(m_oLock);
    // Clears bytes 0x08 to 0xFF. The IDs, the command dword and everything from 0x100 up survive,
    // so a driver has to restore the rest itself.
    for (unsigned int index = 2; index < 64; ++index)
        m_auiDwords[index] = 0;
    m_iUnavailable = unavailableReads;
}

// Returns a copy, so the caller can go through it while further writes are logged.
std::vector<std::pair<unsigned int, uint32_t>> SimKv5Config::GetWriteLog() const
{
    std::lock_guard<std::recursive_mutex> guard(m_oLock);
    return m_aoWrites;
}

void SimKv5Config::ClearWriteLog()
{
    std::lock_guard<std::recursive_mutex> guard(m_oLock);
    m_aoWrites.clear();
}
