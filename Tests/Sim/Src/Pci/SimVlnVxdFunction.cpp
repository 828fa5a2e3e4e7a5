// One simulated PCI function's configuration space.

#include "SimPci.h"

#include <cstring>

namespace
{
const uint32_t sc_uiStatusOffset = 0x06;
const uint32_t sc_uiHeaderTypeOffset = 0x0E;
const uint32_t sc_uiBridgeBusOffset = 0x18;
const uint32_t sc_uiSimCapabilityPointerOffset = 0x34;
// This status bit tells software that the capability pointer at 0x34 is valid.
const uint16_t sc_uwStatusCapabilityList = 1u << 4;
const uint8_t sc_ucMultiFunction = 0x80;
const uint32_t sc_uiFirstBar = 0x10;
const uint32_t sc_uiBarAreaLength = 0x18; // six BARs of a function
} // namespace

// Starts with zeroed, fully writable space and then locks the IDs, status, revision and class
// code, header type, BARs and capability pointer. The masks bind only accesses through Write; the
// setters can still change locked bytes.
SimPciFunction::SimPciFunction(uint16_t vendorId, uint16_t deviceId) : m_uiLastCapability(0)
{
    memset(m_aucSpace, 0, sizeof(m_aucSpace));
    memset(m_aucWriteMask, 0xFF, sizeof(m_aucWriteMask));
    SetWord(0x00, vendorId);
    SetWord(0x02, deviceId);
    SetReadOnly(0x00, 4);
    SetReadOnly(sc_uiStatusOffset, 2);
    SetReadOnly(0x08, 4);
    SetReadOnly(sc_uiHeaderTypeOffset, 1);
    // BARs stay locked until SetBar opens their address bits, so an unused BAR reads back zero
    // after a sizing write.
    SetReadOnly(sc_uiFirstBar, sc_uiBarAreaLength);
    SetReadOnly(sc_uiSimCapabilityPointerOffset, 1);
}

// Stores the lowest byte first, as PCI configuration space does. It goes around write masks and
// hooks, so a hook can call it without triggering itself.
SimPciFunction& SimPciFunction::SetDword(uint32_t offset, uint32_t value)
{
    for (uint32_t i = 0; i < 4; ++i)
        SetByte(offset + i, static_cast<uint8_t>(value >> (8 * i)));
    return *this;
}

SimPciFunction& SimPciFunction::SetWord(uint32_t offset, uint16_t value)
{
    SetByte(offset, static_cast<uint8_t>(value));
    SetByte(offset + 1, static_cast<uint8_t>(value >> 8));
    return *this;
}

SimPciFunction& SimPciFunction::SetByte(uint32_t offset, uint8_t value)
{
    if (offset < sc_uiConfigSize)
        m_aucSpace[offset] = value;
    return *this;
}

uint32_t SimPciFunction::GetDword(uint32_t offset) const
{
    uint32_t uiValue = 0;
    for (uint32_t i = 0; i < 4; ++i)
        uiValue |= static_cast<uint32_t>(GetByte(offset + i)) << (8 * i);
    return uiValue;
}

// Offsets past the end read as 0xFF, while SetByte ignores them.
uint8_t SimPciFunction::GetByte(uint32_t offset) const
{
    return offset < sc_uiConfigSize ? m_aucSpace[offset] : 0xFF;
}

// Bit 7 of this byte is the multi-function flag, so it is kept apart from the layout;
// SetMultiFunction does the reverse.
SimPciFunction& SimPciFunction::SetHeaderType(uint8_t layout)
{
    uint8_t ucType = GetByte(sc_uiHeaderTypeOffset);
    return SetByte(sc_uiHeaderTypeOffset, static_cast<uint8_t>((ucType & sc_ucMultiFunction) | (layout & 0x7F)));
}

SimPciFunction& SimPciFunction::SetMultiFunction(bool multiFunction)
{
    uint8_t ucType = GetByte(sc_uiHeaderTypeOffset) & 0x7F;
    return SetByte(sc_uiHeaderTypeOffset, static_cast<uint8_t>(ucType | (multiFunction ? sc_ucMultiFunction : 0)));
}

// Makes a BAR answer the usual sizing probe; size must be a power of two. For a memory BAR with
// size 0x1000 and flags 0 the mask is 0xFFFFF000, so writing all ones reads back 0xFFFFF000. The
// flag bits stay read-only.
SimPciFunction& SimPciFunction::SetBar(uint32_t offset, uint32_t size, uint32_t flags)
{
    bool bIo = (flags & 1) != 0;
    uint32_t uiFlagMask = bIo ? 0x3 : 0xF;
    uint32_t uiMask = ~(size - 1) & ~uiFlagMask;
    SetDword(offset, (GetDword(offset) & uiMask) | (flags & uiFlagMask));
    SetWriteMask(offset, uiMask);
    // Type bits of 4 mark a 64-bit memory BAR, whose next dword holds the upper address half and
    // is made fully writable.
    if (!bIo && (flags & 6) == 4)
        SetWriteMask(offset + 4, 0xFFFFFFFF);
    return *this;
}

// Appends to the capability list, so the order of calls is the order of the list. Adding 0x50 and
// then 0x70 puts 0x50 at 0x34 and 0x70 at 0x51, and 0x71 stays 0 to end the list. ID and link
// become read-only; the data word keeps its mask.
SimPciFunction& SimPciFunction::AddCapability(uint8_t offset, uint8_t id, uint16_t data)
{
    SetDword(offset, id | (static_cast<uint32_t>(data) << 16));
    SetReadOnly(offset, 2);
    if (m_uiLastCapability == 0)
        SetByte(sc_uiSimCapabilityPointerOffset, offset);
    else
        SetByte(m_uiLastCapability + 1, offset);
    m_uiLastCapability = offset;
    uint16_t uwStatus = static_cast<uint16_t>(GetByte(sc_uiStatusOffset) | (GetByte(sc_uiStatusOffset + 1) << 8));
    return SetWord(sc_uiStatusOffset, static_cast<uint16_t>(uwStatus | sc_uwStatusCapabilityList));
}

// The buses go into the low three bytes, so 0, 1 and 3 give 0x030100. The constructor locked this
// dword as a BAR, hence the new mask; the top byte is kept and stays locked.
SimPciFunction& SimPciFunction::SetBridge(uint8_t primary, uint8_t secondary, uint8_t subordinate)
{
    SetHeaderType(1);
    // A bridge has two BARs; the bus numbers take the third slot.
    SetWriteMask(sc_uiBridgeBusOffset, 0x00FFFFFF);
    uint32_t uiBuses = GetDword(sc_uiBridgeBusOffset) & 0xFF000000;
    return SetDword(sc_uiBridgeBusOffset, uiBuses | primary | (static_cast<uint32_t>(secondary) << 8) |
                                              (static_cast<uint32_t>(subordinate) << 16));
}

SimPciFunction& SimPciFunction::SetReadOnly(uint32_t offset, uint32_t length)
{
    for (uint32_t i = 0; i < length && offset + i < sc_uiConfigSize; ++i)
        m_aucWriteMask[offset + i] = 0;
    return *this;
}

// A set bit means that Write may change it; bytes past the end of the space are skipped.
SimPciFunction& SimPciFunction::SetWriteMask(uint32_t offset, uint32_t mask)
{
    for (uint32_t i = 0; i < 4 && offset + i < sc_uiConfigSize; ++i)
        m_aucWriteMask[offset + i] = static_cast<uint8_t>(mask >> (8 * i));
    return *this;
}

// There is one read hook per dword: offset 0x06 registers for 0x04, and a second hook there
// replaces the first.
SimPciFunction& SimPciFunction::OnRead(uint32_t offset, ReadHook hook)
{
    m_oReadHooks[offset & ~3u] = std::move(hook);
    return *this;
}

SimPciFunction& SimPciFunction::OnWrite(uint32_t offset, WriteHook hook)
{
    m_oWriteHooks[offset & ~3u] = std::move(hook);
    return *this;
}

// Splits the access at dword boundaries so that each dword's hook runs once. Offset 6 with length
// 4 becomes bytes 2 and 3 of dword 4, then bytes 0 and 1 of dword 8. Bytes past the configuration
// space keep the 0xFF set first.
void SimPciFunction::Read(uint32_t offset, uint8_t* data, uint32_t length)
{
    memset(data, 0xFF, length);
    // The position is 64 bits wide so that offset plus length cannot wrap.
    for (uint64_t ui64Byte = offset; ui64Byte < static_cast<uint64_t>(offset) + length;)
    {
        if (ui64Byte >= sc_uiConfigSize)
            break;
        uint32_t uiDword = static_cast<uint32_t>(ui64Byte) & ~3u;
        uint32_t uiFirst = static_cast<uint32_t>(ui64Byte) - uiDword;
        uint32_t uiCount = 4 - uiFirst;
        if (ui64Byte + uiCount > static_cast<uint64_t>(offset) + length)
            uiCount = static_cast<uint32_t>(static_cast<uint64_t>(offset) + length - ui64Byte);
        AccessDword(uiDword, uiFirst, uiCount, data + (ui64Byte - offset), nullptr);
        ui64Byte += uiCount;
    }
}

// Splits like Read; bytes past the configuration space are dropped.
void SimPciFunction::Write(uint32_t offset, const uint8_t* data, uint32_t length)
{
    for (uint64_t ui64Byte = offset; ui64Byte < static_cast<uint64_t>(offset) + length;)
    {
        if (ui64Byte >= sc_uiConfigSize)
            break;
        uint32_t uiDword = static_cast<uint32_t>(ui64Byte) & ~3u;
        uint32_t uiFirst = static_cast<uint32_t>(ui64Byte) - uiDword;
        uint32_t uiCount = 4 - uiFirst;
        if (ui64Byte + uiCount > static_cast<uint64_t>(offset) + length)
            uiCount = static_cast<uint32_t>(static_cast<uint64_t>(offset) + length - ui64Byte);
        AccessDword(uiDword, uiFirst, uiCount, nullptr, data + (ui64Byte - offset));
        ui64Byte += uiCount;
    }
}

// Reads or writes bytes firstByte .. firstByte + length - 1 of the dword at
// offset, through the dword's hooks.
void SimPciFunction::AccessDword(uint32_t offset, uint32_t firstByte, uint32_t length, uint8_t* readData,
                                 const uint8_t* writeData)
{
    uint32_t uiStored = GetDword(offset);
    if (readData != nullptr)
    {
        uint32_t uiValue = uiStored;
        auto itHook = m_oReadHooks.find(offset);
        if (itHook != m_oReadHooks.end())
        {
            // A copy: the hook may replace itself.
            ReadHook oHook = itHook->second;
            // The hook gets the whole dword even for a one-byte read, and its result is returned
            // without being stored.
            uiValue = oHook(*this, offset, uiStored);
        }
        for (uint32_t i = 0; i < length; ++i)
            readData[i] = static_cast<uint8_t>(uiValue >> (8 * (firstByte + i)));
        return;
    }

    uint32_t uiNew = uiStored;
    for (uint32_t i = 0; i < length; ++i)
    {
        uint32_t uiByte = firstByte + i;
        uint8_t ucMask = m_aucWriteMask[offset + uiByte];
        uint8_t ucOld = static_cast<uint8_t>(uiStored >> (8 * uiByte));
        // Takes new bits where the mask is set and old bits elsewhere: old 0x12, mask 0xF0 and
        // written 0xAB give 0xA2.
        uint8_t ucByte = static_cast<uint8_t>((ucOld & ~ucMask) | (writeData[i] & ucMask));
        uiNew = (uiNew & ~(0xFFu << (8 * uiByte))) | (static_cast<uint32_t>(ucByte) << (8 * uiByte));
    }
    // Stored before the hook runs, so the hook sees the new value in place and its own changes are
    // not overwritten.
    SetDword(offset, uiNew);
    auto itHook = m_oWriteHooks.find(offset);
    if (itHook != m_oWriteHooks.end())
    {
        WriteHook oHook = itHook->second;
        // Runs even if the masks left the value unchanged; the hook can compare the new and old
        // values.
        oHook(*this, offset, uiNew, uiStored);
    }
}
