/*
 * Simulates a register space in memory for tests, plus a separate plain memory window that must be
 * mapped before use. The Read and Write overloads of the register file funnel into Access, which
 * takes the lock, applies delayed values that are due, checks the range, consults injected faults,
 * moves the data dword by dword and logs the outcome. Masks, read sequences and hooks are kept per
 * aligned dword and act only on that path; Peek and Poke go straight to the stored bytes. The lock
 * is recursive, so a hook may call back into the register file.
 */
#include "SimRegFile.h"

#include <cstring>

#include "OsServices.h"
#include "VlnAssert.h"

namespace
{

// Turns a four-bit byte-lane mask into a bit mask, lane 0 being the lowest byte: 0x5 gives
// 0x00FF00FF.
uint32_t ExpandByteMask(uint32_t byteMask)
{
    uint32_t bits = 0;
    for (int i = 0; i < 4; ++i)
        if (byteMask & (1u << i))
            bits |= 0xFFu << (8 * i);
    return bits;
}

bool FitsSingle(uint32_t offset, uint32_t width, uint32_t size)
{
    // The sum is taken in 64 bits because in 32 bits offset 0xFFFFFFFC plus 4 would wrap to 0 and
    // pass.
    return static_cast<uint64_t>(offset) + width <= size;
}

bool FitsBlock(uint32_t offset, uint32_t length, uint32_t size, const void* buffer)
{
    // A null buffer is tolerated only for an empty transfer, which never touches it.
    if (buffer == nullptr && length != 0)
        return false;
    return offset < size && static_cast<uint64_t>(offset) + length < size;
}

} // namespace

// ---------------------------------------------------------------------------
// SimRegFile

SimRegFile::SimRegFile(uint32_t revision, uint32_t size)
    : XRegAccess(revision), m_uiSize(size), m_aucSpace((static_cast<size_t>(size) + 3) & ~static_cast<size_t>(3), 0)
{
}

LStatus SimRegFile::Read(unsigned int offset, unsigned int& value) const
{
    // Reading into a local leaves the caller's value untouched when Access refuses or a fault
    // hits.
    uint8_t data[4];
    LStatus status = Access(false, offset, 4, data, nullptr, false);
    if (status == LStatus_OK)
        memcpy(&value, data, 4);
    return status;
}

LStatus SimRegFile::Read(unsigned int offset, unsigned char& value) const
{
    return Access(false, offset, 1, &value, nullptr, false);
}

LStatus SimRegFile::Read(unsigned int offset, unsigned char* buffer, unsigned int length) const
{
    return Access(false, offset, length, buffer, nullptr, true);
}

LStatus SimRegFile::Write(unsigned int offset, unsigned int value)
{
    uint8_t data[4];
    memcpy(data, &value, 4);
    return Access(true, offset, 4, nullptr, data, false);
}

LStatus SimRegFile::Write(unsigned int offset, unsigned char value)
{
    return Access(true, offset, 1, nullptr, &value, false);
}

LStatus SimRegFile::Write(unsigned int offset, unsigned char const* buffer, unsigned int length)
{
    return Access(true, offset, length, nullptr, buffer, true);
}

// Common path of all reads and writes. It is const so that reads can use it; the write branch
// casts that away, which holds because only the non-const Write overloads pass write as true.
LStatus SimRegFile::Access(bool write, uint32_t offset, uint32_t length, uint8_t* readData, const uint8_t* writeData,
                           bool block) const
{
    std::lock_guard<std::recursive_mutex> guard(m_oLock);
    ApplyDueValues();

    const void* buffer = write ? static_cast<const void*>(writeData) : static_cast<const void*>(readData);
    bool fits = block ? FitsBlock(offset, length, m_uiSize, buffer) : FitsSingle(offset, length, m_uiSize);
    if (!fits)
    {
        // Like the chip's accessor, only the 32-bit read reports its refusal.
        if (!write && !block && length == 4)
            VLN_ASSERT(false);
        Log(write, offset, length, nullptr, LStatus_INVALID_PARAM);
        return LStatus_INVALID_PARAM;
    }

    LStatus fault = LStatus_OK;
    // The byte range is widened to the aligned dwords it touches. Offset 0x12 with length 4 gives
    // first 0x10 and last 0x14. The length test keeps offset + length - 1 from stepping back below
    // offset for an empty block.
    uint32_t first = offset & ~3u;
    uint32_t last = length != 0 ? (offset + length - 1) & ~3u : first;
    // Faults are decided before any dword is touched, so a faulted access stores nothing, runs no
    // hook and uses up no sequence value. An empty block still checks the dword at its offset and
    // can consume a fault.
    if (TakeFault(first, length != 0 ? last : first, fault))
    {
        Log(write, offset, length, write ? writeData : nullptr, fault);
        return fault;
    }

    for (uint32_t dword = first; length != 0 && dword <= last; dword += 4)
    {
        // begin and end are the byte lanes of this dword that belong to the access. For offset
        // 0x12 and length 4, dword 0x10 uses lanes 2 to 3 and dword 0x14 lanes 0 to 1; a write
        // then passes byte masks 0xC and 0x3.
        uint32_t begin = dword < offset ? offset - dword : 0;
        uint32_t end = dword + 4 > offset + length ? offset + length - dword : 4;
        if (write)
        {
            uint32_t value = 0;
            uint32_t byteMask = 0;
            for (uint32_t i = begin; i < end; ++i)
            {
                value |= static_cast<uint32_t>(writeData[dword + i - offset]) << (8 * i);
                byteMask |= 1u << i;
            }
            const_cast<SimRegFile*>(this)->WriteDword(dword, value, byteMask);
        }
        else
        {
            uint32_t value = ReadDword(dword);
            for (uint32_t i = begin; i < end; ++i)
                readData[dword + i - offset] = static_cast<uint8_t>(value >> (8 * i));
        }
    }
    // Logging comes after the transfer, so accesses that a hook makes itself appear in the log
    // before the one that triggered it.
    Log(write, offset, length, write ? writeData : readData, LStatus_OK);
    return LStatus_OK;
}

// Finds the first fault entry that matches any offset or lies within first to last, and hands out
// its status. A positive count drops by one per hit and the entry goes away at zero; a negative
// count is never decremented, so that fault stays until it is removed.
bool SimRegFile::TakeFault(uint32_t first, uint32_t last, LStatus& status) const
{
    for (auto it = m_oFaults.begin(); it != m_oFaults.end(); ++it)
    {
        bool hit = it->first == sc_uiAnyOffset || (it->first >= first && it->first <= last);
        if (!hit)
            continue;
        status = it->second.m_eStatus;
        if (it->second.m_iCount > 0 && --it->second.m_iCount == 0)
            m_oFaults.erase(it);
        return true;
    }
    return false;
}

// Delayed values have no timer: they land when the next access or peek calls this. Entries are
// applied in the order they were added, so if two due ones cover the same bits, the later added
// wins. They are stored directly, past the masks and write hooks.
void SimRegFile::ApplyDueValues() const
{
    if (m_aoDelayed.empty())
        return;
    uint64_t now = OsServices::GetRawTimeInNs();
    for (size_t i = 0; i < m_aoDelayed.size();)
    {
        const SDelayed& d = m_aoDelayed[i];
        if (d.m_uiDueNs <= now)
        {
            SetRaw(d.m_uiOffset, (Raw(d.m_uiOffset) & ~d.m_uiMask) | (d.m_uiValue & d.m_uiMask));
            m_aoDelayed.erase(m_aoDelayed.begin() + static_cast<std::ptrdiff_t>(i));
        }
        else
            ++i;
    }
}

uint32_t SimRegFile::ReadDword(uint32_t dword) const
{
    auto it = m_oRegisters.find(dword);
    if (it == m_oRegisters.end())
        return Raw(dword);
    SRegister& reg = it->second;
    // Each read of the dword, even of a single byte, stores the next sequence value. After the
    // last one the register simply keeps it: with {1, 2} a third read gives 2 again unless
    // something changed it meanwhile.
    if (reg.m_uiSequenceNext < reg.m_auiSequence.size())
        SetRaw(dword, reg.m_auiSequence[reg.m_uiSequenceNext++]);
    if (reg.m_oReadHook)
    {
        // The hook is copied before the call because it may replace or clear the behaviour of its
        // own register, which would destroy the function while it runs. Its result goes to the
        // reader but is not stored.
        ReadHook hook = reg.m_oReadHook;
        return hook(*const_cast<SimRegFile*>(this), dword, Raw(dword));
    }
    return Raw(dword);
}

void SimRegFile::WriteDword(uint32_t dword, uint32_t value, uint32_t byteMask)
{
    uint32_t bits = ExpandByteMask(byteMask);
    uint32_t previous = Raw(dword);
    auto it = m_oRegisters.find(dword);
    if (it == m_oRegisters.end())
    {
        SetRaw(dword, (previous & ~bits) | (value & bits));
        return;
    }
    SRegister& reg = it->second;
    // Only written lanes outside both masks take the new value; read-only bits keep the old one. A
    // one written to a write-one-to-clear bit clears it: previous 0xF0, clear mask 0xFF and a
    // written 0x30 leave 0xC0. A bit in both masks still clears this way.
    uint32_t plain = bits & ~reg.m_uiReadOnlyMask & ~reg.m_uiW1CMask;
    uint32_t stored = (previous & ~plain) | (value & plain);
    stored &= ~(value & bits & reg.m_uiW1CMask);
    SetRaw(dword, stored);
    if (reg.m_oWriteHook)
    {
        // Called after the store, so the hook sees the new content in place; copied for the same
        // reason as the read hook.
        WriteHook hook = reg.m_oWriteHook;
        hook(*this, dword, stored, previous);
    }
}

uint32_t SimRegFile::Raw(uint32_t dword) const
{
    uint32_t value;
    // Copying avoids an aligned pointer cast. The constructor rounds the space up to a multiple of
    // four, so a last, partial dword can still be moved whole: size 10 gets 12 bytes.
    memcpy(&value, &m_aucSpace[dword], 4);
    return value;
}

void SimRegFile::SetRaw(uint32_t dword, uint32_t value) const
{
    memcpy(&m_aucSpace[dword], &value, 4);
}

void SimRegFile::Log(bool write, uint32_t offset, uint32_t length, const uint8_t* data, LStatus status) const
{
    if (!m_bLogEnabled)
        return;
    const uint32_t dword = offset & ~3u;
    auto limit = m_oLogLimits.find(dword);
    // The count runs only for dwords with a limit, keyed by where the access starts. With a limit
    // of 2, the first two accesses are logged and later ones dropped until ClearAccessLog resets
    // the counts.
    if (limit != m_oLogLimits.end() && m_oLogCounts[dword]++ >= limit->second)
        return;
    SSimRegAccess entry{write, offset, length, 0, status};
    // The entry keeps at most the first four bytes, lowest first; a longer block still records its
    // full length. Without data the value stays 0.
    if (data != nullptr)
        for (uint32_t i = 0; i < length && i < 4; ++i)
            entry.m_uiValue |= static_cast<uint32_t>(data[i]) << (8 * i);
    m_aoLog.push_back(entry);
}

// Stores bytes directly, with no masks, hooks, faults or logging. The offset need not be aligned,
// and bytes beyond the space are dropped.
void SimRegFile::Poke(uint32_t offset, uint32_t value)
{
    std::lock_guard<std::recursive_mutex> guard(m_oLock);
    for (uint32_t i = 0; i < 4 && offset + i < m_aucSpace.size(); ++i)
        m_aucSpace[offset + i] = static_cast<uint8_t>(value >> (8 * i));
}

// Looks at the content without advancing sequences, running hooks or logging, though due delayed
// values are applied first. Bytes beyond the space read as 0.
uint32_t SimRegFile::Peek(uint32_t offset) const
{
    std::lock_guard<std::recursive_mutex> guard(m_oLock);
    ApplyDueValues();
    uint32_t value = 0;
    for (uint32_t i = 0; i < 4 && offset + i < m_aucSpace.size(); ++i)
        value |= static_cast<uint32_t>(m_aucSpace[offset + i]) << (8 * i);
    return value;
}

void SimRegFile::Poke8(uint32_t offset, uint8_t value)
{
    std::lock_guard<std::recursive_mutex> guard(m_oLock);
    if (offset < m_aucSpace.size())
        m_aucSpace[offset] = value;
}

uint8_t SimRegFile::Peek8(uint32_t offset) const
{
    std::lock_guard<std::recursive_mutex> guard(m_oLock);
    ApplyDueValues();
    return offset < m_aucSpace.size() ? m_aucSpace[offset] : 0;
}

void SimRegFile::SetReadOnly(uint32_t offset, uint32_t mask)
{
    std::lock_guard<std::recursive_mutex> guard(m_oLock);
    m_oRegisters[offset & ~3u].m_uiReadOnlyMask = mask;
}

void SimRegFile::SetWriteOneToClear(uint32_t offset, uint32_t mask)
{
    std::lock_guard<std::recursive_mutex> guard(m_oLock);
    m_oRegisters[offset & ~3u].m_uiW1CMask = mask;
}

void SimRegFile::SetReadSequence(uint32_t offset, const std::vector<uint32_t>& values)
{
    std::lock_guard<std::recursive_mutex> guard(m_oLock);
    SRegister& reg = m_oRegisters[offset & ~3u];
    reg.m_auiSequence = values;
    reg.m_uiSequenceNext = 0;
}

void SimRegFile::SetValueAfter(uint32_t offset, uint32_t value, uint32_t mask, uint64_t delayNs)
{
    std::lock_guard<std::recursive_mutex> guard(m_oLock);
    m_aoDelayed.push_back(SDelayed{OsServices::GetRawTimeInNs() + delayNs, offset & ~3u, value, mask});
}

void SimRegFile::OnRead(uint32_t offset, ReadHook hook)
{
    std::lock_guard<std::recursive_mutex> guard(m_oLock);
    m_oRegisters[offset & ~3u].m_oReadHook = std::move(hook);
}

void SimRegFile::OnWrite(uint32_t offset, WriteHook hook)
{
    std::lock_guard<std::recursive_mutex> guard(m_oLock);
    m_oRegisters[offset & ~3u].m_oWriteHook = std::move(hook);
}

// Drops masks, sequence, hooks and pending delayed values of the dword. The stored content,
// injected faults and log limit remain.
void SimRegFile::ClearBehaviour(uint32_t offset)
{
    std::lock_guard<std::recursive_mutex> guard(m_oLock);
    uint32_t dword = offset & ~3u;
    m_oRegisters.erase(dword);
    for (size_t i = 0; i < m_aoDelayed.size();)
    {
        if (m_aoDelayed[i].m_uiOffset == dword)
            m_aoDelayed.erase(m_aoDelayed.begin() + static_cast<std::ptrdiff_t>(i));
        else
            ++i;
    }
}

void SimRegFile::InjectFault(uint32_t offset, LStatus status, int count)
{
    std::lock_guard<std::recursive_mutex> guard(m_oLock);
    // The any-offset marker must stay unmasked, since TakeFault compares keys with it exactly.
    // Other offsets are aligned to match the dwords Access passes.
    uint32_t key = offset == sc_uiAnyOffset ? offset : offset & ~3u;
    if (count == 0)
        m_oFaults.erase(key);
    else
        m_oFaults[key] = SFault{status, count};
}

void SimRegFile::ClearFaults()
{
    std::lock_guard<std::recursive_mutex> guard(m_oLock);
    m_oFaults.clear();
}

std::vector<SSimRegAccess> SimRegFile::GetAccessLog() const
{
    std::lock_guard<std::recursive_mutex> guard(m_oLock);
    return m_aoLog;
}

std::vector<SSimRegAccess> SimRegFile::GetWriteLog() const
{
    std::lock_guard<std::recursive_mutex> guard(m_oLock);
    std::vector<SSimRegAccess> writes;
    for (const SSimRegAccess& entry : m_aoLog)
        if (entry.m_bWrite)
            writes.push_back(entry);
    return writes;
}

void SimRegFile::ClearAccessLog()
{
    std::lock_guard<std::recursive_mutex> guard(m_oLock);
    // Limits survive the clearing; only the entries and their counts start over.
    m_aoLog.clear();
    m_oLogCounts.clear();
}

void SimRegFile::SetAccessLogEnabled(bool enabled)
{
    std::lock_guard<std::recursive_mutex> guard(m_oLock);
    m_bLogEnabled = enabled;
}

void SimRegFile::SetAccessLogLimit(uint32_t offset, size_t count)
{
    std::lock_guard<std::recursive_mutex> guard(m_oLock);
    m_oLogLimits[offset & ~3u] = count;
}

// ---------------------------------------------------------------------------
// SimMemAperture

SimMemAperture::SimMemAperture(uint64_t physical, uint32_t size)
    : m_uiPhysical(physical), m_aucMemory(size, 0), m_bMapped(false), m_iMapResult(1), m_iMapCount(0), m_iUnMapCount(0)
{
}

LStatus SimMemAperture::Read(unsigned int offset, unsigned int& value) const
{
    if (!m_bMapped || !FitsSingle(offset, 4, GetSize()))
        return LStatus_INVALID_PARAM;
    memcpy(&value, &m_aucMemory[offset], 4);
    return LStatus_OK;
}

LStatus SimMemAperture::Read(unsigned int offset, unsigned char& value) const
{
    if (!m_bMapped || !FitsSingle(offset, 1, GetSize()))
        return LStatus_INVALID_PARAM;
    value = m_aucMemory[offset];
    return LStatus_OK;
}

LStatus SimMemAperture::Read(unsigned int offset, unsigned char* buffer, unsigned int length) const
{
    if (!m_bMapped || !FitsBlock(offset, length, GetSize(), buffer))
        return LStatus_INVALID_PARAM;
    // memcpy must not be given a null pointer even for zero bytes, and an empty transfer may carry
    // one.
    if (length != 0)
        memcpy(buffer, &m_aucMemory[offset], length);
    return LStatus_OK;
}

LStatus SimMemAperture::Write(unsigned int offset, unsigned int value)
{
    if (!m_bMapped || !FitsSingle(offset, 4, GetSize()))
        return LStatus_INVALID_PARAM;
    memcpy(&m_aucMemory[offset], &value, 4);
    return LStatus_OK;
}

LStatus SimMemAperture::Write(unsigned int offset, unsigned char value)
{
    if (!m_bMapped || !FitsSingle(offset, 1, GetSize()))
        return LStatus_INVALID_PARAM;
    m_aucMemory[offset] = value;
    return LStatus_OK;
}

LStatus SimMemAperture::Write(unsigned int offset, unsigned char const* buffer, unsigned int length)
{
    if (!m_bMapped || !FitsBlock(offset, length, GetSize(), buffer))
        return LStatus_INVALID_PARAM;
    if (length != 0)
        memcpy(&m_aucMemory[offset], buffer, length);
    return LStatus_OK;
}

unsigned char* SimMemAperture::GetMappedMemory()
{
    return m_bMapped ? m_aucMemory.data() : nullptr;
}

uint64_t SimMemAperture::GetPhysMemory() const
{
    return m_uiPhysical;
}

uint32_t SimMemAperture::GetSize() const
{
    return static_cast<uint32_t>(m_aucMemory.size());
}

int SimMemAperture::MapMemory()
{
    // Attempts are counted even when they are set to fail. A failed attempt does not undo an
    // earlier mapping.
    ++m_iMapCount;
    if (m_iMapResult == 0)
        return 0;
    m_bMapped = true;
    return 1;
}

int SimMemAperture::UnMapMemory()
{
    ++m_iUnMapCount;
    // Only access is withdrawn; the memory content survives until the next mapping.
    m_bMapped = false;
    return 1;
}
