/*
 * Models the bridge as a register device whose control, status and calibration registers react
 * when accessed. Enabling it starts a countdown that status reads bring to ready, and a
 * calibration start is logged and answered within the write itself. The setters choose how these
 * sequences end, and the recursive device lock guards that state. The remaining helpers hide the
 * two register layouts, join bytes into wider values and put time stamps into board memory.
 */
#include "SimFpgaBridge.h"

#include <utility>

#include "SimBoardMemory.h"

// The hooks keep a pointer to this object. The handlers behind them take no lock themselves and
// count on the device lock being held during a register access.
SimFpgaBridge::SimFpgaBridge(unsigned int bridgeVersion, bool oldLayout)
    : SimI2cRegDevice(2), m_uiVersion(bridgeVersion), m_bOldLayout(oldLayout)
{
    SetId(sc_usId);
    OnWriteReg(RegControl(), [this](uint32_t, uint8_t value) { OnControlWrite(value); });
    OnReadReg(RegStatus(), [this](uint32_t, uint8_t stored) { return OnStatusRead(stored); });
    OnWriteReg(sc_uiRegIoCalibCtrl, [this](uint32_t, uint8_t value) { OnCalibWrite(value); });
}

// Port 1 starts at 0x100 in the old layout and at 0x280 in the other.
uint32_t SimFpgaBridge::PortBase(unsigned int port) const
{
    return m_bOldLayout ? 0xB0 + 0x50 * port : 0x200 + 0x80 * port;
}

// Low byte goes to the lower register: 0x1234 puts 0x34 at reg and 0x12 at reg + 1. Poke32 and
// both Peek methods follow the same order.
void SimFpgaBridge::Poke16(uint32_t reg, uint16_t value)
{
    Poke(reg, static_cast<uint8_t>(value));
    Poke(reg + 1, static_cast<uint8_t>(value >> 8));
}

void SimFpgaBridge::Poke32(uint32_t reg, uint32_t value)
{
    Poke16(reg, static_cast<uint16_t>(value));
    Poke16(reg + 2, static_cast<uint16_t>(value >> 16));
}

uint16_t SimFpgaBridge::Peek16(uint32_t reg) const
{
    return static_cast<uint16_t>(Peek(reg) | (Peek(reg + 1) << 8));
}

uint32_t SimFpgaBridge::Peek32(uint32_t reg) const
{
    // The upper half is widened to unsigned first, because shifting a promoted int with bit 15 set
    // would reach the sign bit.
    return Peek16(reg) | (static_cast<uint32_t>(Peek16(reg + 2)) << 16);
}

// Sets how many status reads after an enable still answer without ready: with 2, the third read
// reports it. The number is copied at the enable write, so a countdown under way keeps its old
// value.
void SimFpgaBridge::SetReadyAfterReads(unsigned int reads)
{
    std::lock_guard<std::recursive_mutex> lock(m_oDevLock);
    m_bNeverReady = false;
    m_uiReadyAfter = reads;
}

// Stops later enable writes from starting a countdown; one already pending runs to its end.
void SimFpgaBridge::SetNeverReady()
{
    std::lock_guard<std::recursive_mutex> lock(m_oDevLock);
    m_bNeverReady = true;
}

unsigned int SimFpgaBridge::GetStatusReads() const
{
    std::lock_guard<std::recursive_mutex> lock(m_oDevLock);
    return m_uiStatusReads;
}

void SimFpgaBridge::OnControlWrite(uint8_t value)
{
    const uint8_t readyBits = sc_ucStatusReady | sc_ucStatusRxReady;
    if ((value & sc_ucCtrlEnable) == 0)
    {
        // Switched off: not ready any more.
        m_bReadyPending = false;
        Poke(RegStatus(), static_cast<uint8_t>(Peek(RegStatus()) & ~readyBits));
        return;
    }
    // Repeating the enable while ready or counting must not start the countdown anew. Both ready
    // bits have to be set to count as ready.
    if ((Peek(RegStatus()) & readyBits) == readyBits || m_bReadyPending || m_bNeverReady)
        return;
    m_bReadyPending = true;
    m_uiReadsLeft = m_uiReadyAfter;
}

uint8_t SimFpgaBridge::OnStatusRead(uint8_t stored)
{
    ++m_uiStatusReads;
    if (!m_bReadyPending)
        return stored;
    if (m_uiReadsLeft > 0)
    {
        --m_uiReadsLeft;
        return stored;
    }
    m_bReadyPending = false;
    const uint8_t ready = static_cast<uint8_t>(stored | sc_ucStatusReady | sc_ucStatusRxReady);
    // Stored as well as returned, so that later reads find the bits after the countdown is over.
    Poke(RegStatus(), ready);
    return ready;
}

void SimFpgaBridge::SetCalibNeverCompletes(bool never)
{
    std::lock_guard<std::recursive_mutex> lock(m_oDevLock);
    m_bCalibNever = never;
}

// Holds until a tap source is set; from then on each calibration start replaces it.
void SimFpgaBridge::SetTap(unsigned int tap)
{
    std::lock_guard<std::recursive_mutex> lock(m_oDevLock);
    m_uiTap = tap;
}

void SimFpgaBridge::SetTapPasses(unsigned int tap, bool pass)
{
    std::lock_guard<std::recursive_mutex> lock(m_oDevLock);
    // Taps skipped by the growth count as failing.
    if (tap >= m_abPasses.size())
        m_abPasses.resize(tap + 1, false);
    m_abPasses[tap] = pass;
}

void SimFpgaBridge::SetPassTable(const std::vector<bool>& passes)
{
    std::lock_guard<std::recursive_mutex> lock(m_oDevLock);
    m_abPasses = passes;
}

std::vector<SimFpgaBridge::SCalibCommand> SimFpgaBridge::GetCalibCommands() const
{
    std::lock_guard<std::recursive_mutex> lock(m_oDevLock);
    return m_aoCalibCommands;
}

void SimFpgaBridge::ClearCalibCommands()
{
    std::lock_guard<std::recursive_mutex> lock(m_oDevLock);
    m_aoCalibCommands.clear();
}

void SimFpgaBridge::SetTapSource(std::function<unsigned int()> source)
{
    std::lock_guard<std::recursive_mutex> lock(m_oDevLock);
    m_oTapSource = std::move(source);
}

void SimFpgaBridge::SetCalibCommandHook(std::function<void(const SCalibCommand&)> hook)
{
    std::lock_guard<std::recursive_mutex> lock(m_oDevLock);
    m_oCalibHook = std::move(hook);
}

// Records the registers as they stand at the start, with the kind taken from bits 1 to 3. A write
// without the start bit does nothing here.
void SimFpgaBridge::OnCalibWrite(uint8_t value)
{
    if ((value & sc_ucCalibStart) == 0)
        return;
    SCalibCommand command;
    command.m_uiKind = (value >> 1) & 7;
    command.m_ucControl = value;
    command.m_ucValue = Peek(sc_uiRegIoCalibValue);
    command.m_ucPattern = Peek(sc_uiRegIoCalibPattern);
    command.m_ucClear = Peek(sc_uiRegIoCalibClear);
    if (m_oTapSource)
        m_uiTap = m_oTapSource();
    command.m_uiTap = m_uiTap;
    m_aoCalibCommands.push_back(command);
    // Called before the outcome is settled, so a pass table or tap changed in the hook already
    // counts for this command.
    if (m_oCalibHook)
        m_oCalibHook(command);

    // Start stays set and done stays clear, so a poll for completion finds neither change.
    if (m_bCalibNever)
    {
        Poke(sc_uiRegIoCalibCtrl, static_cast<uint8_t>(value & ~sc_ucCalibDone));
        return;
    }
    Poke(sc_uiRegIoCalibCtrl, static_cast<uint8_t>((value & ~sc_ucCalibStart) | sc_ucCalibDone));
    if (command.m_uiKind == 1)
    {
        // A tap beyond the table fails. The result goes into bit 7 of the read status, and the
        // other bits are kept.
        const bool pass = m_uiTap < m_abPasses.size() && m_abPasses[m_uiTap];
        const uint8_t status = Peek(sc_uiRegIoCalibReadStatus);
        Poke(sc_uiRegIoCalibReadStatus, static_cast<uint8_t>(pass ? (status | 0x80) : (status & ~0x80)));
    }
}

void SimFpgaBridge::WriteTimeStamp(SimBoardMemory& memory, unsigned int source, uint64_t now) const
{
    // Byte of the first time stamp in the table (8 bytes a source).
    constexpr uint32_t sc_uiTableTimeStamps = 512;
    // The table address counts 4 KiB pages: page 5 and source 3 give 0x5000 + 512 + 24 = 0x5218.
    // Page 0 means no table, and then nothing is written, nor for a stamp that would pass the
    // board's end.
    const uint64_t table = static_cast<uint64_t>(GetTableAddress()) << 12;
    const uint64_t stamp = table + sc_uiTableTimeStamps + 8ull * source;
    if (table == 0 || stamp + 8 > memory.GetBoardSize())
        return;
    uint8_t* at = memory.GetBoard() + stamp;
    for (int i = 0; i < 8; ++i)
        at[i] = static_cast<uint8_t>(now >> (8 * i));
}
