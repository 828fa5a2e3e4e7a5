/*
 * Simulates FPGA registers behind an I2C device, together with counters that run on the raw system
 * time. SimBoardFpga holds identity bytes and a mode bit, and refuses a start when that bit
 * differs from the master's mode. SimClockedCount works out a count from a base value, a base time
 * and a rate. SimFpgaTimeCounter latches such a count into its registers at each read start, while
 * SimClockedReferenceCnt hands one out as reference ticks with optional jitter and a settable
 * error status.
 */
#include "SimBoardFpga.h"

#include "OsServices.h"

SimBoardFpga::SimBoardFpga()
    : SimI2cRegDevice(2), m_uiModeReg(SI2cMode::sc_uiReg), m_fnMasterMode([] { return false; }), m_iModeWrites(0),
      m_iModeMismatches(0)
{
    SetIdentity(0, 0, 0);
    WatchModeRegister(m_uiModeReg);
}

void SimBoardFpga::WatchModeRegister(uint32_t reg)
{
    OnWriteReg(reg,
               [this](uint32_t written, uint8_t)
               {
                   // The hook on an earlier mode register is not removed when the register moves,
                   // so writes there must be filtered out here.
                   if (written == m_uiModeReg)
                       ++m_iModeWrites;
               });
}

uint16_t SimBoardFpga::VendorId()
{
    return static_cast<uint16_t>(VLN_PCI_VENDOR_ID);
}

void SimBoardFpga::SetIdentity(uint16_t id, uint32_t firmware, uint32_t bridge, uint16_t vendor)
{
    std::lock_guard<std::recursive_mutex> lock(m_oDevLock);
    // Vendor and ID are stored low byte first, unlike the two versions below.
    Poke(SIdentity::sc_uiIdHigh, static_cast<uint8_t>(vendor));
    Poke(SIdentity::sc_uiIdHigh + 1, static_cast<uint8_t>(vendor >> 8));
    Poke(SIdentity::sc_uiIdLow, static_cast<uint8_t>(id));
    Poke(SIdentity::sc_uiIdLow + 1, static_cast<uint8_t>(id >> 8));
    for (uint32_t i = 0; i < 3; ++i)
    {
        // Three bytes, highest first: 0x010203 is stored as 01 02 03, and bits above 24 are
        // dropped.
        Poke(SIdentity::sc_uiFirmware + i, static_cast<uint8_t>(firmware >> (16 - 8 * i)));
        Poke(SIdentity::sc_uiBridge + i, static_cast<uint8_t>(bridge >> (16 - 8 * i)));
    }
}

uint32_t SimBoardFpga::GetFirmware() const
{
    return (Peek(SIdentity::sc_uiFirmware) << 16) | (Peek(SIdentity::sc_uiFirmware + 1) << 8) |
           Peek(SIdentity::sc_uiFirmware + 2);
}

uint32_t SimBoardFpga::GetBridge() const
{
    return (Peek(SIdentity::sc_uiBridge) << 16) | (Peek(SIdentity::sc_uiBridge + 1) << 8) |
           Peek(SIdentity::sc_uiBridge + 2);
}

uint32_t SimBoardFpga::GetId() const
{
    // The vendor forms the upper half: vendor 0xABCD with ID 0x0102 gives 0xABCD0102.
    return (static_cast<uint32_t>(Peek(SIdentity::sc_uiIdHigh + 1)) << 24) |
           (static_cast<uint32_t>(Peek(SIdentity::sc_uiIdHigh)) << 16) | (Peek(SIdentity::sc_uiIdLow + 1) << 8) |
           Peek(SIdentity::sc_uiIdLow);
}

void SimBoardFpga::SetModeRegister(uint32_t reg)
{
    std::lock_guard<std::recursive_mutex> lock(m_oDevLock);
    // Returning early also avoids hooking the same register a second time.
    if (reg == m_uiModeReg)
        return;
    // The mode moves along with the register: bit 0 is cleared at the old place and set to the
    // same value at the new one, and the other seven bits stay in both.
    const uint8_t mode = Peek(m_uiModeReg) & 1;
    Poke(m_uiModeReg, Peek(m_uiModeReg) & ~1u);
    m_uiModeReg = reg;
    Poke(m_uiModeReg, static_cast<uint8_t>((Peek(m_uiModeReg) & ~1u) | mode));
    WatchModeRegister(m_uiModeReg);
}

uint32_t SimBoardFpga::GetModeRegister() const
{
    std::lock_guard<std::recursive_mutex> lock(m_oDevLock);
    return m_uiModeReg;
}

void SimBoardFpga::SetStartMode(bool mode)
{
    std::lock_guard<std::recursive_mutex> lock(m_oDevLock);
    Poke(m_uiModeReg, static_cast<uint8_t>((Peek(m_uiModeReg) & ~1u) | (mode ? 1u : 0u)));
}

bool SimBoardFpga::GetMode() const
{
    std::lock_guard<std::recursive_mutex> lock(m_oDevLock);
    return (Peek(m_uiModeReg) & 1) != 0;
}

void SimBoardFpga::SetMasterMode(std::function<bool()> masterMode)
{
    std::lock_guard<std::recursive_mutex> lock(m_oDevLock);
    // OnStart calls this with the device lock held, and an empty function would throw there, so
    // pass a callable one.
    m_fnMasterMode = std::move(masterMode);
}

int SimBoardFpga::GetModeWrites() const
{
    std::lock_guard<std::recursive_mutex> lock(m_oDevLock);
    return m_iModeWrites;
}

int SimBoardFpga::GetModeMismatches() const
{
    std::lock_guard<std::recursive_mutex> lock(m_oDevLock);
    return m_iModeMismatches;
}

bool SimBoardFpga::OnStart(bool read)
{
    std::lock_guard<std::recursive_mutex> lock(m_oDevLock);
    // The check comes before the base class sees the start, so a refused start is counted but does
    // not touch the register device's state.
    if (m_fnMasterMode() != GetMode())
    {
        ++m_iModeMismatches;
        return false;
    }
    return SimI2cRegDevice::OnStart(read);
}

SimClockedCount::SimClockedCount(uint64_t hertz)
    : m_ulBase(0), m_ulBaseNs(OsServices::GetRawTimeInNs()), m_ulRate(hertz)
{
}

uint64_t SimClockedCount::At(uint64_t ns) const
{
    // The product needs 128 bits: at 1 GHz, 64 bits would overflow after about 18 seconds. The
    // subtraction is unsigned, so ns must not lie before the base time. For example, 1000000 ns at
    // 27 MHz gives 27000 counts.
    const unsigned __int128 elapsed = ns - m_ulBaseNs;
    return m_ulBase + static_cast<uint64_t>(elapsed * m_ulRate / 1000000000u);
}

void SimClockedCount::SetRate(uint64_t hertz, uint64_t ns)
{
    // The count so far must be taken at the old rate before base time and rate change, or it would
    // jump. A fraction of a count is lost at each change.
    m_ulBase = At(ns);
    m_ulBaseNs = ns;
    m_ulRate = hertz;
}

void SimClockedCount::Set(uint64_t count, uint64_t ns)
{
    m_ulBase = count;
    m_ulBaseNs = ns;
}

// The rate starts at 0, so the count stands still until SetRate is called.
SimFpgaTimeCounter::SimFpgaTimeCounter() : SimI2cRegDevice(2), m_oCount(0), m_ulLastLatched(0), m_iReads(0) {}

void SimFpgaTimeCounter::SetRate(uint64_t hertz)
{
    std::lock_guard<std::recursive_mutex> lock(m_oDevLock);
    m_oCount.SetRate(hertz, OsServices::GetRawTimeInNs());
}

void SimFpgaTimeCounter::SetCount(uint64_t count)
{
    std::lock_guard<std::recursive_mutex> lock(m_oDevLock);
    // The rate is kept; the count runs on from the new value.
    m_oCount.Set(count, OsServices::GetRawTimeInNs());
}

uint64_t SimFpgaTimeCounter::GetCountAt(uint64_t ns) const
{
    std::lock_guard<std::recursive_mutex> lock(m_oDevLock);
    return m_oCount.At(ns);
}

uint64_t SimFpgaTimeCounter::GetCount() const
{
    std::lock_guard<std::recursive_mutex> lock(m_oDevLock);
    return m_oCount.At(OsServices::GetRawTimeInNs());
}

int SimFpgaTimeCounter::GetReads() const
{
    std::lock_guard<std::recursive_mutex> lock(m_oDevLock);
    return m_iReads;
}

uint64_t SimFpgaTimeCounter::GetLastLatched() const
{
    std::lock_guard<std::recursive_mutex> lock(m_oDevLock);
    return m_ulLastLatched;
}

std::vector<uint64_t> SimFpgaTimeCounter::GetLatched() const
{
    std::lock_guard<std::recursive_mutex> lock(m_oDevLock);
    return m_aulLatched;
}

bool SimFpgaTimeCounter::OnStart(bool read)
{
    std::lock_guard<std::recursive_mutex> lock(m_oDevLock);
    // A start the base class refuses latches nothing and is not counted as a read.
    if (!SimI2cRegDevice::OnStart(read))
        return false;
    if (read)
    {
        // One sample fills all eight registers, low byte first, so the bytes of one read belong
        // together however long the transfer takes. Only another read start takes a new sample.
        m_ulLastLatched = m_oCount.At(OsServices::GetRawTimeInNs());
        for (uint32_t i = 0; i < 8; ++i)
            Poke(sc_uiReg + i, static_cast<uint8_t>(m_ulLastLatched >> (8 * i)));
        m_aulLatched.push_back(m_ulLastLatched);
        ++m_iReads;
    }
    return true;
}

SimClockedReferenceCnt::SimClockedReferenceCnt(uint64_t hertz)
    : m_oCount(hertz), m_ulJitter(0), m_bHasRegister(false), m_uiRegister(0), m_eStatus(LStatus_OK), m_iReads(0)
{
}

uint64_t SimClockedReferenceCnt::GetTicksAt(uint64_t ns) const
{
    std::lock_guard<std::recursive_mutex> lock(m_oLock);
    return m_oCount.At(ns);
}

LStatus SimClockedReferenceCnt::GetReferenceCnt(uint64_t& ticks) const
{
    std::lock_guard<std::recursive_mutex> lock(m_oLock);
    // On an error status, ticks keeps its value and the read is not counted, so the jitter's turn
    // does not change either.
    if (m_eStatus != LStatus_OK)
        return m_eStatus;
    // GetTicksAt takes the same lock again, so the lock has to be recursive.
    ticks = GetTicksAt(OsServices::GetRawTimeInNs());
    // The sign alternates with the read count: at 1000 ticks with a jitter of 5, the first read
    // gives 1005 and the second 995.
    if (m_ulJitter != 0)
        ticks = (m_iReads & 1) ? ticks - m_ulJitter : ticks + m_ulJitter;
    ++m_iReads;
    return LStatus_OK;
}

LStatus SimClockedReferenceCnt::GetReferenceFreq(uint32_t& hertz) const
{
    std::lock_guard<std::recursive_mutex> lock(m_oLock);
    // hertz is left alone on an error, and a rate above 32 bits is cut.
    if (m_eStatus == LStatus_OK)
        hertz = static_cast<uint32_t>(m_oCount.m_ulRate);
    return m_eStatus;
}

LStatus SimClockedReferenceCnt::GetRegisterOffset(uint32_t& offset) const
{
    std::lock_guard<std::recursive_mutex> lock(m_oLock);
    // Does not depend on the status set by SetStatus; with no register set, the offset is 0 and
    // the result is unsupported.
    offset = m_bHasRegister ? m_uiRegister : 0;
    return m_bHasRegister ? LStatus_OK : LStatus_UNSUPPORTED;
}

void SimClockedReferenceCnt::SetTicks(uint64_t ticks)
{
    std::lock_guard<std::recursive_mutex> lock(m_oLock);
    m_oCount.Set(ticks, OsServices::GetRawTimeInNs());
}

void SimClockedReferenceCnt::SetRate(uint64_t hertz)
{
    std::lock_guard<std::recursive_mutex> lock(m_oLock);
    m_oCount.SetRate(hertz, OsServices::GetRawTimeInNs());
}

void SimClockedReferenceCnt::SetJitter(uint64_t ticks)
{
    std::lock_guard<std::recursive_mutex> lock(m_oLock);
    m_ulJitter = ticks;
}

void SimClockedReferenceCnt::SetRegisterOffset(uint32_t offset)
{
    std::lock_guard<std::recursive_mutex> lock(m_oLock);
    m_bHasRegister = true;
    m_uiRegister = offset;
}

void SimClockedReferenceCnt::SetStatus(LStatus status)
{
    std::lock_guard<std::recursive_mutex> lock(m_oLock);
    m_eStatus = status;
}

int SimClockedReferenceCnt::GetReads() const
{
    std::lock_guard<std::recursive_mutex> lock(m_oLock);
    return m_iReads;
}
