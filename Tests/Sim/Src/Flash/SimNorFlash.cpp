/*
 * Models a NOR flash part as a byte array that erase, read and program calls act on directly.
 * Erase, Read and Write each log the operation before deciding whether it succeeds, so CountOps
 * also counts refused attempts. Write and Load note the span of bytes they touch, and ResetAsNew
 * refills just that span with 0xFF before clearing the log and the injected failures.
 */
#include "SimNorFlash.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

SimNorFlash::SimNorFlash(uint32_t size, unsigned char manufacturer, unsigned char device, bool answers15,
                         uint32_t pageSize, bool byteAlterable)
    : m_aucMemory(size, 0xFF), m_bAnswers15(answers15), m_uiFlashPageSize(pageSize), m_bByteAlterable(byteAlterable)
{
    m_aucIds[0] = manufacturer;
    m_aucIds[1] = device;
}

LStatus SimNorFlash::Erase(ECommonInst instruction, unsigned int address, unsigned int length)
{
    m_aoLog.push_back({SSimFlashOp::eErase, static_cast<unsigned char>(instruction), address, length});
    // One-shot failure: the flag drops here, so a retry goes through, and the memory stays as it
    // was.
    if (m_bFailNextErase)
    {
        m_bFailNextErase = false;
        return LStatus_FAIL;
    }
    if (m_bByteAlterable)
        return LStatus_INVALID_PARAM; // no erase instruction at all
    uint32_t unit = 0;
    switch (instruction)
    {
        case eInstSectorErase4K:
            unit = 0x1000;
            break;
        case eInstBlockErase32K:
            unit = 0x8000;
            break;
        case eInstBlockErase64K:
            unit = 0x10000;
            break;
        case eInstChipErase:
            unit = static_cast<uint32_t>(m_aucMemory.size());
            address = 0;
            break;
        default:
            return LStatus_INVALID_PARAM;
    }
    // Rounds down to the start of the unit: a 4K erase at 0x1234 clears 0x1000 to 0x1FFF. The span
    // is not noted as changed, because 0xFF is also what ResetAsNew restores.
    const uint32_t first = address - address % unit;
    for (uint32_t a = first; a < first + unit && a < m_aucMemory.size(); ++a)
        m_aucMemory[a] = 0xFF;
    return LStatus_OK;
}

LStatus SimNorFlash::Read(unsigned char opcode, unsigned int addressBytes, unsigned int address, unsigned char* buffer,
                          unsigned int length)
{
    m_aoLog.push_back({SSimFlashOp::eRead, opcode, address, length});
    if (opcode == 0x15 || opcode == 0x90)
    {
        if ((opcode == 0x15 && !m_bAnswers15) || (opcode == 0x90 && addressBytes != 3))
            return LStatus_FAIL;
        // The two ID bytes alternate from the manufacturer on, whatever address was given.
        for (unsigned int i = 0; i < length; ++i)
            buffer[i] = m_aucIds[i % 2];
        return LStatus_OK;
    }
    if (opcode != 0x03 || m_aucMemory.empty())
        return LStatus_FAIL;
    // A read fails if its range covers the chosen address: 16 bytes at 0x100 fail for 0x100 to
    // 0x10F. The value -1 set by ResetAsNew matches no read.
    if (m_lFailReadAddress >= address && m_lFailReadAddress < static_cast<int64_t>(address) + length)
        return LStatus_FAIL;
    // The address counter wraps at the end of the part.
    for (unsigned int i = 0; i < length; ++i)
        buffer[i] = m_aucMemory[(static_cast<uint64_t>(address) + i) % m_aucMemory.size()];
    return LStatus_OK;
}

LStatus SimNorFlash::Write(unsigned int, unsigned int address, const unsigned char* data, unsigned int length)
{
    m_aoLog.push_back({SSimFlashOp::eProgram, GetPageProgramOpcode(), address, length});
    if (length != 0)
    {
        // The page wraps within the part: note it whole when it wraps.
        if (static_cast<uint64_t>(address) + length <= m_aucMemory.size())
            NoteChanged(address, static_cast<size_t>(address) + length);
        else
            NoteChanged(0, m_aucMemory.size());
    }
    unsigned int done = 0;
    while (done < length)
    {
        const uint32_t position = address + done;
        // Splits the data at page borders. With 256-byte pages, 32 bytes at 0xF0 become 16 bytes
        // up to 0xFF and 16 from 0x100, counted as two page programs.
        uint32_t chunk = m_uiFlashPageSize - position % m_uiFlashPageSize;
        if (chunk > length - done)
            chunk = length - done;
        ++m_iPagePrograms;
        for (uint32_t i = 0; i < chunk; ++i)
        {
            uint8_t& cell = m_aucMemory[(static_cast<uint64_t>(position) + i) % m_aucMemory.size()];
            // Programming can only clear bits, so 0x3C over 0xF0 leaves 0x30; a byte-alterable
            // part takes the new value as it is.
            cell = m_bByteAlterable ? data[done + i] : static_cast<uint8_t>(cell & data[done + i]);
        }
        done += chunk;
    }
    return LStatus_OK;
}

void SimNorFlash::Load(uint32_t address, const std::vector<uint8_t>& bytes)
{
    if (address >= m_aucMemory.size())
        return;
    // Bytes past the end are dropped, not wrapped as in Write.
    const size_t room = m_aucMemory.size() - address;
    const size_t count = bytes.size() < room ? bytes.size() : room;
    NoteChanged(address, address + count);
    std::copy(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(count),
              m_aucMemory.begin() + static_cast<std::ptrdiff_t>(address));
}

int SimNorFlash::CountOps(SSimFlashOp::EKind kind, uint32_t address) const
{
    int count = 0;
    for (const SSimFlashOp& op : m_aoLog)
        count += op.m_eKind == kind && op.m_uiAddress == address;
    return count;
}

void SimNorFlash::NoteChanged(size_t begin, size_t end)
{
    // Keeps one half-open span covering all changes, so untouched bytes between two distant writes
    // are refilled as well.
    m_uiChangedBegin = std::min(m_uiChangedBegin, begin);
    m_uiChangedEnd = std::max(m_uiChangedEnd, end);
}

void SimNorFlash::ResetAsNew()
{
    if (m_uiChangedBegin < m_uiChangedEnd)
        std::memset(m_aucMemory.data() + m_uiChangedBegin, 0xFF, m_uiChangedEnd - m_uiChangedBegin);
    // These values are neutral for min and max, so the next NoteChanged takes over its range
    // exactly, and begin above end means nothing has changed.
    m_uiChangedBegin = SIZE_MAX;
    m_uiChangedEnd = 0;
    m_aoLog.clear();
    m_lFailReadAddress = -1;
    m_bFailNextErase = false;
    m_iPagePrograms = 0;
}
