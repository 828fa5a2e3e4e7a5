/*
 * Simulates a chip with clock and HDMI status, a latched interrupt, and a DDC engine that reads a
 * monitor's EDID. The driver sets up the select, device, offset and count registers and then
 * writes the command register; OnCommand fills the FIFO and sets the status registers. A read
 * transfer that starts with the pointer on the FIFO register then streams the bytes through
 * OnRead. Tests set the state and afterwards fetch the recorded offsets, outputs, read lengths and
 * enable changes. m_oDevLock guards this state and is recursive, as the methods call each other
 * while holding it.
 */
#include "SimLt86102sx.h"

#include <mutex>

namespace
{
constexpr uint8_t sc_ucRegClockCountHigh = 0x6D;
constexpr uint8_t sc_ucRegClockCountLow = 0x6E;
constexpr uint8_t sc_ucRegClock = 0x6B;
constexpr uint8_t sc_ucRegHdmiDetect = 0x34;
constexpr uint8_t sc_ucRegSelect = 0xA3;
constexpr uint8_t sc_ucRegDevice = 0xA4;
constexpr uint8_t sc_ucRegOffset = 0xA6;
constexpr uint8_t sc_ucRegCount = 0xA7;
constexpr uint8_t sc_ucRegCommand = 0xA8;
constexpr uint8_t sc_ucRegDdcStatus = 0xE7;
constexpr uint8_t sc_ucRegFifoStatus = 0xF7;
} // namespace

SimLt86102sx::SimLt86102sx()
{
    OnWriteReg(sc_ucRegStatusClear, [this](uint32_t, uint8_t value) { OnStatusClear(value); });
    OnWriteReg(sc_ucRegCommand, [this](uint32_t, uint8_t value) { OnCommand(value); });
}

void SimLt86102sx::Attach(SimI2cBus& bus, uint8_t address)
{
    bus.Attach(address, *this);
}

void SimLt86102sx::ConnectPins(SimIoPin* enable, SimIoPin* interrupt)
{
    std::lock_guard<std::recursive_mutex> lock(m_oDevLock);
    m_poEnable = enable;
    m_poInterrupt = interrupt;
    if (enable != nullptr)
    {
        // The level comes from the side that drives the pin. Taking it now gives the hook a
        // starting point, so it records only real changes.
        m_eEnableLevel = enable->GetCurrentDirection() == XIoPin::eDirectionOutput ? enable->GetOutputLevel()
                                                                                   : enable->GetInputLevel();
        enable->SetChangeHook(
            [this](SimIoPin& pin)
            {
                std::lock_guard<std::recursive_mutex> guard(m_oDevLock);
                const XIoPin::EPinState level =
                    pin.GetCurrentDirection() == XIoPin::eDirectionOutput ? pin.GetOutputLevel() : pin.GetInputLevel();
                // Stores how many accesses had been logged, which places the change in the access
                // sequence: a size of 12 means it came after the twelfth access.
                if (level != m_eEnableLevel)
                    m_aoEnableHistory.push_back({level, GetAccesses().size()});
                m_eEnableLevel = level;
            });
    }
}

bool SimLt86102sx::IsEnabled() const
{
    std::lock_guard<std::recursive_mutex> lock(m_oDevLock);
    // Without an enable pin the chip counts as enabled; with one, only a high level enables it.
    if (m_poEnable == nullptr)
        return true;
    const XIoPin::EPinState level = m_poEnable->GetCurrentDirection() == XIoPin::eDirectionOutput
                                        ? m_poEnable->GetOutputLevel()
                                        : m_poEnable->GetInputLevel();
    return level == XIoPin::eStateHigh;
}

void SimLt86102sx::SetRxClockCount(unsigned int count)
{
    std::lock_guard<std::recursive_mutex> lock(m_oDevLock);
    // Splits an 11-bit count over two registers and keeps the upper five bits of the first: 0x465
    // stores 4 in its low bits and 0x65 in the second. Higher count bits are dropped.
    Poke(sc_ucRegClockCountHigh, static_cast<uint8_t>((Peek(sc_ucRegClockCountHigh) & 0xF8) | ((count >> 8) & 0x07)));
    Poke(sc_ucRegClockCountLow, static_cast<uint8_t>(count & 0xFF));
}

void SimLt86102sx::SetClockPresent(bool present)
{
    std::lock_guard<std::recursive_mutex> lock(m_oDevLock);
    const uint8_t value = Peek(sc_ucRegClock);
    Poke(sc_ucRegClock, static_cast<uint8_t>(present ? value | 0x10 : value & ~0x10));
}

void SimLt86102sx::SetHdmiDetected(bool hdmi)
{
    std::lock_guard<std::recursive_mutex> lock(m_oDevLock);
    const uint8_t value = Peek(sc_ucRegHdmiDetect);
    Poke(sc_ucRegHdmiDetect, static_cast<uint8_t>(hdmi ? value | 0x01 : value & ~0x01));
}

// The values queue up behind those already waiting for this register, and AnswerRead hands each
// out once, in order.
void SimLt86102sx::QueueReads(uint8_t reg, const std::vector<uint8_t>& values)
{
    std::lock_guard<std::recursive_mutex> lock(m_oDevLock);
    for (uint8_t value : values)
        m_oQueuedReads[reg].push_back(value);
}

bool SimLt86102sx::IsInterruptActive() const
{
    // A set mask bit silences its status bit, and only the low four count: status 0x05 with mask
    // 0x01 is still active through 0x04.
    return (Peek(sc_ucRegStatus) & ~Peek(sc_ucRegStatusMask) & 0x0F) != 0;
}

void SimLt86102sx::RaiseStatus(uint8_t bits)
{
    SimIoPin* line = nullptr;
    {
        std::lock_guard<std::recursive_mutex> lock(m_oDevLock);
        Poke(sc_ucRegStatus, static_cast<uint8_t>(Peek(sc_ucRegStatus) | bits));
        // A masked bit is latched all the same, but the line is not raised for it.
        if (IsInterruptActive())
            line = m_poInterrupt;
    }
    // Outside the lock: the driver's handler runs on this thread and reads
    // the chip back.
    if (line != nullptr)
        line->SetInputLevel(XIoPin::eStateHigh);
}

void SimLt86102sx::OnStatusClear(uint8_t bits)
{
    Poke(sc_ucRegStatus, static_cast<uint8_t>(Peek(sc_ucRegStatus) & ~bits));
    // The line drops only when no unmasked bit is left: clearing 0x01 from an unmasked 0x03 keeps
    // it high.
    if (m_poInterrupt != nullptr && !IsInterruptActive())
        m_poInterrupt->SetInputLevelQuietly(XIoPin::eStateLow);
}

void SimLt86102sx::SetMonitorEdid(unsigned int output, const std::vector<uint8_t>& edid)
{
    std::lock_guard<std::recursive_mutex> lock(m_oDevLock);
    // Only outputs 0 and 1 exist; other numbers are ignored.
    if (output < 2)
        m_aucMonitor[output] = edid;
}

void SimLt86102sx::SetNotReady(unsigned int commands, uint8_t status, uint8_t fifoStatus)
{
    std::lock_guard<std::recursive_mutex> lock(m_oDevLock);
    // The next given number of EDID read commands end with these two status values and no data;
    // after that, commands work again.
    m_uiNotReady = commands;
    m_ucNotReadyStatus = status;
    m_ucNotReadyFifo = fifoStatus;
}

void SimLt86102sx::OnCommand(uint8_t command)
{
    // Only a 1 in the low three bits starts a read. Other commands leave the FIFO, the status and
    // the records untouched.
    if ((command & 0x07) != 1)
        return;
    const uint8_t offset = Peek(sc_ucRegOffset);
    const unsigned int select = (Peek(sc_ucRegSelect) >> 1) & 0x03;
    // Bits 1 and 2 of the select register choose the monitor: 0x06 gives output 0, 0x02 gives
    // output 1, and the rest give -1.
    const int output = select == 3 ? 0 : (select == 1 ? 1 : -1);
    // Recorded before the not-ready check, so a driver's repeated attempts show up too.
    m_aucDdcOffsets.push_back(offset);
    m_aiDdcOutputs.push_back(output);
    // Overwrites the old content, so bytes of an earlier command cannot pass for new data.
    for (uint8_t& byte : m_aucFifo)
        byte = 0xEE;
    if (m_uiNotReady > 0)
    {
        --m_uiNotReady;
        Poke(sc_ucRegDdcStatus, m_ucNotReadyStatus);
        Poke(sc_ucRegFifoStatus, m_ucNotReadyFifo);
        return;
    }
    const unsigned int count = Peek(sc_ucRegCount) < 32 ? Peek(sc_ucRegCount) : 32;
    // Without a valid output or with another device address, the FIFO keeps its 0xEE filling,
    // though the command still completes.
    if (output >= 0 && Peek(sc_ucRegDevice) == 0xA0)
    {
        const std::vector<uint8_t>& edid = m_aucMonitor[output];
        for (unsigned int i = 0; i < count; ++i)
        {
            // The address wraps within 256 bytes: offset 0xF0 reaches 0x00 at i = 16. Addresses
            // past the end of the stored EDID read as 0xFF, so an empty one gives only 0xFF.
            const unsigned int address = (offset + i) & 0xFF;
            m_aucFifo[i] = address < edid.size() ? edid[address] : 0xFF;
        }
    }
    Poke(sc_ucRegDdcStatus, 1);
    Poke(sc_ucRegFifoStatus, 0xA0);
}

bool SimLt86102sx::OnStart(bool read)
{
    std::lock_guard<std::recursive_mutex> lock(m_oDevLock);
    // A disabled chip does not acknowledge its address.
    if (!IsEnabled())
        return false;
    const bool ack = SimI2cLoggedRegDevice::OnStart(read);
    // Decided once per start, from the pointer that an earlier write left behind; the position
    // begins again at 0.
    m_bFifoRead = ack && read && GetPointer() == sc_ucRegFifo;
    m_uiFifoPos = 0;
    return ack;
}

void SimLt86102sx::OnStop()
{
    std::lock_guard<std::recursive_mutex> lock(m_oDevLock);
    if (m_bFifoRead)
        m_auiFifoReads.push_back(m_uiFifoPos);
    m_bFifoRead = false;
    SimI2cLoggedRegDevice::OnStop();
}

uint8_t SimLt86102sx::OnRead()
{
    std::lock_guard<std::recursive_mutex> lock(m_oDevLock);
    if (!m_bFifoRead)
        return SimI2cLoggedRegDevice::OnRead();
    // The FIFO streams from one register: logged as reads of 0xF0.
    SimI2cRegDevice::OnRead();
    // Reads past the end return 0 but still advance the position, so GetFifoReads shows a driver
    // that reads too far.
    const uint8_t value = m_uiFifoPos < sizeof(m_aucFifo) ? m_aucFifo[m_uiFifoPos] : 0;
    ++m_uiFifoPos;
    // Logged by hand because the call above bypasses the logging base class.
    AppendAccess({false, sc_ucRegFifo, 0, value});
    return value;
}

bool SimLt86102sx::AnswerRead(uint8_t reg, uint8_t& value)
{
    // Uses find, so that reading a register without queued values does not create an entry for it.
    auto it = m_oQueuedReads.find(reg);
    if (it != m_oQueuedReads.end() && !it->second.empty())
    {
        value = it->second.front();
        it->second.pop_front();
        return true;
    }
    return false;
}

std::vector<uint8_t> SimLt86102sx::GetDdcOffsets() const
{
    std::lock_guard<std::recursive_mutex> lock(m_oDevLock);
    return m_aucDdcOffsets;
}

std::vector<int> SimLt86102sx::GetDdcOutputs() const
{
    std::lock_guard<std::recursive_mutex> lock(m_oDevLock);
    return m_aiDdcOutputs;
}

std::vector<unsigned int> SimLt86102sx::GetFifoReads() const
{
    std::lock_guard<std::recursive_mutex> lock(m_oDevLock);
    return m_auiFifoReads;
}

std::vector<SimLt86102sx::SEnableChange> SimLt86102sx::GetEnableHistory() const
{
    std::lock_guard<std::recursive_mutex> lock(m_oDevLock);
    return m_aoEnableHistory;
}

// Clears only what was recorded; queued reads, not-ready commands and register values stay.
void SimLt86102sx::ClearLog()
{
    std::lock_guard<std::recursive_mutex> lock(m_oDevLock);
    SimI2cLoggedRegDevice::ClearLog();
    m_aucDdcOffsets.clear();
    m_aiDdcOutputs.clear();
    m_auiFifoReads.clear();
    m_aoEnableHistory.clear();
}
