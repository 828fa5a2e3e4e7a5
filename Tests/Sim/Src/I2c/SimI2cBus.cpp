/*
 * Simulates an I2C bus byte by byte, with a register-file device and a master driver to use on it.
 * The driver grants a session to one thread and turns each transfer into Start, Write, Read and
 * Stop calls; the bus passes these to the device at the address and logs one segment per start.
 * Devices answer with an acknowledge or a byte, and can be told to refuse. The bus calls devices
 * with its own lock held, so a device's lock comes after it.
 */
#include "SimI2cBus.h"

#include <utility>

#include "OsServices.h"

void SimI2cBus::Attach(uint8_t address, SimI2cDevice& device)
{
    std::lock_guard<std::recursive_mutex> lock(m_oLock);
    // Bit 0 is the read flag, so 0xA0 and 0xA1 name the same slot.
    SimI2cDevice*& slot = m_oDevices[address & 0xFE];
    // A newcomer covers the device already there, which is kept for Detach to bring back.
    // Attaching the active device again changes nothing.
    if (slot != nullptr && slot != &device)
        m_oShadowed[address & 0xFE].push_back(slot);
    slot = &device;
}

void SimI2cBus::Detach(uint8_t address)
{
    std::lock_guard<std::recursive_mutex> lock(m_oLock);
    // This form drops the active device and the ones it covers.
    m_oDevices.erase(address & 0xFE);
    m_oShadowed.erase(address & 0xFE);
}

void SimI2cBus::Detach(uint8_t address, SimI2cDevice& device)
{
    std::lock_guard<std::recursive_mutex> lock(m_oLock);
    const uint8_t key = address & 0xFE;
    // The lookup creates an empty list if there is none, hence the erase at the end.
    std::vector<SimI2cDevice*>& shadowed = m_oShadowed[key];
    auto active = m_oDevices.find(key);
    // With A attached and then B, detaching B makes A active again; detaching A first just removes
    // it from the covered list and B stays active.
    if (active != m_oDevices.end() && active->second == &device)
    {
        if (shadowed.empty())
            m_oDevices.erase(active);
        else
        {
            active->second = shadowed.back();
            shadowed.pop_back();
        }
    }
    else
    {
        for (auto it = shadowed.begin(); it != shadowed.end(); ++it)
            if (*it == &device)
            {
                shadowed.erase(it);
                break;
            }
    }
    if (shadowed.empty())
        m_oShadowed.erase(key);
}

SSimI2cSegment* SimI2cBus::Current()
{
    // Null outside a transfer and after ClearLog. The pointer goes into the log vector, so it must
    // not be kept past the next Start.
    return m_bInTransfer && !m_aoLog.empty() ? &m_aoLog.back() : nullptr;
}

// Gives an empty lock when no outer mutex is set. Callers take it before m_oLock; the other way
// round could deadlock with a thread that holds the outer mutex and then calls the bus.
std::unique_lock<std::recursive_mutex> SimI2cBus::LockOuter() const
{
    std::recursive_mutex* outer = m_poOuterLock.load();
    return outer != nullptr ? std::unique_lock<std::recursive_mutex>(*outer) : std::unique_lock<std::recursive_mutex>();
}

bool SimI2cBus::Start(uint8_t addressByte)
{
    const std::unique_lock<std::recursive_mutex> outer = LockOuter();
    std::lock_guard<std::recursive_mutex> lock(m_oLock);
    ++m_uiEvents;
    auto it = m_oDevices.find(addressByte & 0xFE);
    m_poActive = it != m_oDevices.end() ? it->second : nullptr;
    // With no device, or one that refuses, the flag stays false until the next Start: writes are
    // then refused and reads give 0xFF.
    m_bAcking = m_poActive != nullptr && m_poActive->OnStart((addressByte & 1) != 0);
    if (m_bLogging || m_aoLog.empty())
        m_aoLog.emplace_back();
    else
    {
        // The one segment kept is used again: its byte lists keep their
        // storage, so a long poll allocates nothing.
        m_aoLog.resize(1);
        SSimI2cSegment& reused = m_aoLog.front();
        reused.m_aucBytes.clear();
        reused.m_abMasterAcks.clear();
        reused.m_iNackedWrite = -1;
        reused.m_bStopped = false;
    }
    SSimI2cSegment& segment = m_aoLog.back();
    segment.m_ucAddress = addressByte;
    segment.m_bAddressAcked = m_bAcking;
    // Must be read before the flag is set below: a start with no STOP since the last one is a
    // repeated start.
    segment.m_bRepeatedStart = m_bInTransfer;
    m_bInTransfer = true;
    return m_bAcking;
}

bool SimI2cBus::Write(uint8_t byte)
{
    const std::unique_lock<std::recursive_mutex> outer = LockOuter();
    std::lock_guard<std::recursive_mutex> lock(m_oLock);
    ++m_uiEvents;
    SSimI2cSegment* segment = Current();
    // A byte outside a transfer counts as an event but is refused and not logged.
    if (segment == nullptr)
        return false;
    segment->m_aucBytes.push_back(byte);
    bool ack = m_bAcking && m_poActive != nullptr && m_poActive->OnWrite(byte);
    // Keeps the index of the first refused byte only: if the third byte is refused, the list
    // already holds three and the index is 2.
    if (!ack && segment->m_iNackedWrite < 0)
        segment->m_iNackedWrite = static_cast<int>(segment->m_aucBytes.size()) - 1;
    // After one refusal the device sees no more bytes until a new Start, even if the master keeps
    // sending.
    if (!ack)
        m_bAcking = false;
    return ack;
}

uint8_t SimI2cBus::ReadByte()
{
    const std::unique_lock<std::recursive_mutex> outer = LockOuter();
    std::lock_guard<std::recursive_mutex> lock(m_oLock);
    ++m_uiEvents;
    SSimI2cSegment* segment = Current();
    // Nobody drives the line: the pull-up reads 0xFF.
    uint8_t byte = m_bAcking && m_poActive != nullptr ? m_poActive->OnRead() : 0xFF;
    if (segment != nullptr)
        segment->m_aucBytes.push_back(byte);
    return byte;
}

// The second half of a read, apart from ReadByte so that a caller can look at the byte before it
// answers. It does not add to the event count, so a whole read is one event.
void SimI2cBus::ReadAck(bool masterAck)
{
    const std::unique_lock<std::recursive_mutex> outer = LockOuter();
    std::lock_guard<std::recursive_mutex> lock(m_oLock);
    SSimI2cSegment* segment = Current();
    if (segment != nullptr)
        segment->m_abMasterAcks.push_back(masterAck);
    if (m_bAcking && m_poActive != nullptr)
        m_poActive->OnMasterAck(masterAck);
}

uint8_t SimI2cBus::Read(bool masterAck)
{
    const std::unique_lock<std::recursive_mutex> outer = LockOuter();
    std::lock_guard<std::recursive_mutex> lock(m_oLock);
    // Both halves lock again, which the recursive mutexes allow. Holding the locks here keeps
    // other threads from getting in between.
    uint8_t byte = ReadByte();
    ReadAck(masterAck);
    return byte;
}

void SimI2cBus::Stop()
{
    const std::unique_lock<std::recursive_mutex> outer = LockOuter();
    std::lock_guard<std::recursive_mutex> lock(m_oLock);
    ++m_uiEvents;
    SSimI2cSegment* segment = Current();
    if (segment != nullptr)
        segment->m_bStopped = true;
    // Each active device hears the STOP, addressed or not; an EEPROM clears its segment on this.
    // Covered devices are not told, and a device at two addresses is told twice, so OnStop must
    // bear being repeated.
    for (auto& entry : m_oDevices)
        entry.second->OnStop();
    m_poActive = nullptr;
    m_bInTransfer = false;
    m_bAcking = false;
}

std::vector<SSimI2cSegment> SimI2cBus::GetLog() const
{
    std::lock_guard<std::recursive_mutex> lock(m_oLock);
    return m_aoLog;
}

void SimI2cBus::ClearLog()
{
    std::lock_guard<std::recursive_mutex> lock(m_oLock);
    m_aoLog.clear();
    // Clearing in mid-transfer ends it for the log: writes are refused until the next Start, which
    // is not marked as repeated.
    m_bInTransfer = false;
}

void SimI2cBus::SetLogging(bool on)
{
    std::lock_guard<std::recursive_mutex> lock(m_oLock);
    // Takes effect at the next Start. Turned off, that Start cuts the log down to a single
    // segment.
    m_bLogging = on;
}

unsigned int SimI2cBus::GetEventCount() const
{
    std::lock_guard<std::recursive_mutex> lock(m_oLock);
    return m_uiEvents;
}

// ---------------------------------------------------------------------------

SimI2cRegDevice::SimI2cRegDevice(unsigned int regNumberSize)
    : m_uiRegNumberSize(regNumberSize == 2 ? 2 : 1), m_aucRegs(regNumberSize == 2 ? 0x10000 : 0x100, 0)
{
}

bool SimI2cRegDevice::OnStart(bool read)
{
    std::lock_guard<std::recursive_mutex> lock(m_oDevLock);
    if (m_bAbsent)
        return false;
    // An absent device has returned already, so its missed starts do not use up this count.
    if (m_iNackAddresses > 0)
    {
        --m_iNackAddresses;
        return false;
    }
    m_iByteIndex = 0;
    // A write start waits for a register number; a read start counts it as complete and goes on
    // from the pointer left by the last access.
    m_uiPointerBytes = read ? m_uiRegNumberSize : 0;
    return true;
}

bool SimI2cRegDevice::OnWrite(uint8_t byte)
{
    std::lock_guard<std::recursive_mutex> lock(m_oDevLock);
    // The index counts from the start and includes the register number: with one-byte numbers,
    // index 1 is the first data byte.
    const int index = m_iByteIndex++;
    if (index == m_iNackWriteIndex)
    {
        // Works once, then disarms itself. The refused byte is neither stored nor taken as part of
        // the register number.
        m_iNackWriteIndex = -1;
        return false;
    }
    if (m_uiPointerBytes < m_uiRegNumberSize)
    {
        if (m_uiPointerBytes == 0)
            m_uiPointer = 0;
        // The high byte comes first: 0x12, 0x34 gives 0x1234. The file size is a power of two, so
        // size - 1 works as a mask.
        m_uiPointer = ((m_uiPointer << 8) | byte) & static_cast<uint32_t>(m_aucRegs.size() - 1);
        ++m_uiPointerBytes;
        return true;
    }
    const uint32_t reg = m_uiPointer;
    m_aucRegs[reg] = byte;
    // The last register is followed by register 0. Value and pointer are both updated before the
    // hook runs, so a hook that calls Peek sees the new value.
    m_uiPointer = (m_uiPointer + 1) & static_cast<uint32_t>(m_aucRegs.size() - 1);
    auto it = m_oWriteHooks.find(reg);
    if (it != m_oWriteHooks.end())
        it->second(reg, byte);
    return true;
}

uint8_t SimI2cRegDevice::OnRead()
{
    std::lock_guard<std::recursive_mutex> lock(m_oDevLock);
    const uint32_t reg = m_uiPointer;
    m_uiPointer = (m_uiPointer + 1) & static_cast<uint32_t>(m_aucRegs.size() - 1);
    ++m_iByteIndex;
    auto it = m_oReadHooks.find(reg);
    // A read hook gets the stored value and decides what the master sees; its result is not
    // written back.
    return it != m_oReadHooks.end() ? it->second(reg, m_aucRegs[reg]) : m_aucRegs[reg];
}

void SimI2cRegDevice::OnStop()
{
    std::lock_guard<std::recursive_mutex> lock(m_oDevLock);
    m_uiPointerBytes = m_uiRegNumberSize;
}

void SimI2cRegDevice::Poke(uint32_t reg, uint8_t value)
{
    std::lock_guard<std::recursive_mutex> lock(m_oDevLock);
    // Goes straight to the register without running hooks. Numbers past the end wrap round: 0x105
    // in a 256-byte file is register 5.
    m_aucRegs[reg & (m_aucRegs.size() - 1)] = value;
}

uint8_t SimI2cRegDevice::Peek(uint32_t reg) const
{
    std::lock_guard<std::recursive_mutex> lock(m_oDevLock);
    return m_aucRegs[reg & (m_aucRegs.size() - 1)];
}

void SimI2cRegDevice::OnWriteReg(uint32_t reg, WriteHook hook)
{
    std::lock_guard<std::recursive_mutex> lock(m_oDevLock);
    // One hook per register; a later one replaces it. The number is not masked as in Poke, so it
    // must lie inside the file for the hook to run.
    m_oWriteHooks[reg] = std::move(hook);
}

void SimI2cRegDevice::OnReadReg(uint32_t reg, ReadHook hook)
{
    std::lock_guard<std::recursive_mutex> lock(m_oDevLock);
    m_oReadHooks[reg] = std::move(hook);
}

void SimI2cRegDevice::SetAbsent(bool absent)
{
    std::lock_guard<std::recursive_mutex> lock(m_oDevLock);
    m_bAbsent = absent;
}

void SimI2cRegDevice::NackNextAddresses(int count)
{
    std::lock_guard<std::recursive_mutex> lock(m_oDevLock);
    m_iNackAddresses = count;
}

void SimI2cRegDevice::NackWriteByte(int index)
{
    std::lock_guard<std::recursive_mutex> lock(m_oDevLock);
    // Stays armed over later transfers until a write reaches that index; -1 disarms it.
    m_iNackWriteIndex = index;
}

// ---------------------------------------------------------------------------

SimI2c::SimI2c(SimI2cBus& bus, const CMString& name, unsigned int maxFrequencyHz)
    : XI2c(name, maxFrequencyHz), m_roBus(bus)
{
}

unsigned int SimI2c::GetSessionId() const
{
    std::lock_guard<std::recursive_mutex> lock(m_oLock);
    return m_uiSession;
}

LStatus SimI2c::Open(unsigned int& session, unsigned int frequencyHz, unsigned int timeoutMs)
{
    const uint64_t self = OsServices::GetCurrentThreadId();
    // The time-out counts this thread's own waiting: under a test clock the
    // sleeps of other threads (a polling thread holding the bus in a loop)
    // move the clock too, and must not use up a waiter's time. It waits in
    // steps of 1 ms, so a 20 s time-out is 20,000 steps, not millions.
    constexpr unsigned int sc_uiStepUs = 1000;
    // Widened before multiplying, as 32 bits would overflow above 4,294,967 ms.
    const uint64_t limitUs = static_cast<uint64_t>(timeoutMs) * 1000;
    uint64_t waitedUs = 0;
    for (;;)
    {
        {
            std::lock_guard<std::recursive_mutex> lock(m_oLock);
            // The owning thread may open again. A nested open gets the same session and keeps the
            // first frequency, and needs its own Close.
            if (m_iOpenCount == 0 || m_ulOwner == self)
            {
                if (m_iOpenCount == 0)
                {
                    m_uiSession = ++m_uiNextSession;
                    m_ulOwner = self;
                    m_uiLastFrequency = frequencyHz;
                }
                ++m_iOpenCount;
                ++m_iOpenCalls;
                session = m_uiSession;
                return LStatus_OK;
            }
        }
        // Checked after the attempt, so a time-out of 0 still tries once and 2 ms gives three
        // tries.
        if (waitedUs >= limitUs)
            return LStatus_TIMEOUT;
        // Waits with the lock released, or the owner could not get into Close.
        OsServices::WaitMicroSeconds(sc_uiStepUs);
        waitedUs += sc_uiStepUs;
    }
}

LStatus SimI2c::Close(unsigned int session)
{
    std::function<void()> hook;
    {
        std::lock_guard<std::recursive_mutex> lock(m_oLock);
        // An old or foreign session number fails and does not touch the open count. The session
        // decides here, not the calling thread.
        if (m_iOpenCount == 0 || session != m_uiSession)
            return LStatus_FAIL;
        ++m_iCloseCalls;
        if (--m_iOpenCount != 0)
            return LStatus_OK;
        m_uiSession = 0;
        m_ulOwner = 0;
        // Copied under the lock and called after it is released, so the hook can open the bus
        // itself. By then another thread may already own it.
        hook = m_oSessionEndHook;
    }
    if (hook)
        hook();
    return LStatus_OK;
}

void SimI2c::SetSessionEndHook(std::function<void()> hook)
{
    std::lock_guard<std::recursive_mutex> lock(m_oLock);
    m_oSessionEndHook = std::move(hook);
}

bool SimI2c::SendAddressAndOffset(unsigned int deviceAddress, unsigned int subAddressSize, unsigned int subAddress)
{
    if (!m_roBus.Start(static_cast<uint8_t>(deviceAddress & 0xFE)))
        return false;
    // Sends the high byte first: size 2 and 0x0123 give 0x01, 0x23. Size 0 sends the address
    // alone. On a refusal the caller still has to send the STOP.
    for (unsigned int i = subAddressSize; i > 0; --i)
        if (!m_roBus.Write(static_cast<uint8_t>(subAddress >> (8 * (i - 1)))))
            return false;
    return true;
}

LStatus SimI2c::CheckTransfer(unsigned int session, unsigned int deviceAddress, unsigned int subAddressSize, bool read,
                              const void* data, unsigned int count) const
{
    std::lock_guard<std::recursive_mutex> lock(m_oLock);
    if (m_iOpenCount == 0)
        return LStatus_FAIL;
    if (session == 0 || session != m_uiSession || subAddressSize > 4 || deviceAddress > 0xFF)
        return LStatus_INVALID_PARAM;
    // Only reads need a buffer and a count. A write with no data passes, and so can probe whether
    // an address answers.
    if (read && (data == nullptr || count == 0))
        return LStatus_INVALID_PARAM;
    return LStatus_OK;
}

bool SimI2c::SendSegment(const SSegment* segment)
{
    if (segment == nullptr)
        return true;
    // No STOP follows: the device start comes as a repeated start, because a STOP would clear the
    // segment pointer again.
    return m_roBus.Start(static_cast<uint8_t>(segment->m_uiAddress & 0xFE)) &&
           m_roBus.Write(static_cast<uint8_t>(segment->m_uiSegment));
}

LStatus SimI2c::WriteTransfer(unsigned int session, const SSegment* segment, unsigned int deviceAddress,
                              unsigned int subAddressSize, unsigned int subAddress, unsigned char const* data,
                              unsigned int count)
{
    const LStatus status = CheckTransfer(session, deviceAddress, subAddressSize, false, data, count);
    if (status != LStatus_OK)
        return status;
    bool ok = SendSegment(segment) && SendAddressAndOffset(deviceAddress, subAddressSize, subAddress);
    for (unsigned int i = 0; ok && i < count; ++i)
        ok = m_roBus.Write(data[i]);
    // Sent after a refusal too, so that the next transfer does not begin as a repeated start.
    m_roBus.Stop();
    return ok ? LStatus_OK : LStatus_FAIL;
}

LStatus SimI2c::ReadTransfer(unsigned int session, const SSegment* segment, unsigned int deviceAddress,
                             unsigned int subAddressSize, unsigned int subAddress, unsigned char* data,
                             unsigned int count)
{
    const LStatus status = CheckTransfer(session, deviceAddress, subAddressSize, true, data, count);
    if (status != LStatus_OK)
        return status;
    bool ok = SendSegment(segment);
    // With no sub-address the read goes on from wherever the device's pointer stands.
    if (ok && subAddressSize != 0)
        ok = SendAddressAndOffset(deviceAddress, subAddressSize, subAddress);
    ok = ok && m_roBus.Start(static_cast<uint8_t>((deviceAddress | 1) & 0xFF));
    for (unsigned int i = 0; ok && i < count; ++i)
        data[i] = m_roBus.Read(i + 1 < count);
    m_roBus.Stop();
    return ok ? LStatus_OK : LStatus_FAIL;
}

LStatus SimI2c::Write(unsigned int session, unsigned int deviceAddress, unsigned int subAddressSize,
                      unsigned int subAddress, unsigned char const* data, unsigned int count)
{
    return WriteTransfer(session, nullptr, deviceAddress, subAddressSize, subAddress, data, count);
}

LStatus SimI2c::Read(unsigned int session, unsigned int deviceAddress, unsigned int subAddressSize,
                     unsigned int subAddress, unsigned char* data, unsigned int count)
{
    return ReadTransfer(session, nullptr, deviceAddress, subAddressSize, subAddress, data, count);
}
