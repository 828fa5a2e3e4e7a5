/*
 * Reaches one PCI function through its resource record: configuration space by callbacks,
 * registers and memory aperture by direct loads and stores. XHwAccessPciResource owns a copy of
 * the record, and its three accessors point into that copy. Register and aperture accesses pass a
 * range check before they touch the window. The aperture accessors also need a successful
 * MapMemory first and refuse again after the last UnMapMemory. RetrainLink bypasses the accessors
 * and calls the record's callbacks with the handle of the upstream bridge.
 */
#include "XHwAccess_PciResource.h"

#include "VlnAssert.h"
#include "VlnTools.h"

namespace
{

// Window accesses are single loads and stores of their width; the window may
// be accessed at any byte offset.
typedef volatile uint32_t __attribute__((aligned(1))) UnalignedReg32;
// Volatile keeps the compiler from dropping or merging accesses, which matters because reading or
// writing a device register can have effects of its own.
typedef volatile uint8_t Reg8;

// Range rules, in 64-bit arithmetic so that no offset or length can wrap.
inline bool FitsSingle(unsigned int offset, uint64_t width, uint32_t size)
{
    // With a size of 0x1000, a 4-byte access at 0xFFC ends at 0x1000 and fits, one at 0xFFD does
    // not. Offset 0xFFFFFFFE plus 4 would wrap to 2 in 32 bits and pass.
    return static_cast<uint64_t>(offset) + width <= size;
}

// A block must start inside the window and end before its last byte.
inline bool FitsBlock(unsigned int offset, unsigned int length, uint32_t size, const void* buffer)
{
    // A null buffer is accepted only for a length of 0.
    if (buffer == nullptr && length != 0)
        return false;
    // Stricter than FitsSingle: with a size of 0x1000 and offset 0xFF0, length 0x0F ends at 0xFFF
    // and passes, while 0x10 reaches 0x1000 and is refused.
    return offset < size && static_cast<uint64_t>(offset) + length < size;
}

// The load and store helpers check nothing; their callers run FitsSingle first.
inline uint32_t Load32(unsigned char* window, unsigned int offset)
{
    return *reinterpret_cast<UnalignedReg32*>(window + offset);
}

inline void Store32(unsigned char* window, unsigned int offset, uint32_t value)
{
    *reinterpret_cast<UnalignedReg32*>(window + offset) = value;
}

inline uint8_t Load8(unsigned char* window, unsigned int offset)
{
    return *reinterpret_cast<Reg8*>(window + offset);
}

inline void Store8(unsigned char* window, unsigned int offset, uint8_t value)
{
    *reinterpret_cast<Reg8*>(window + offset) = value;
}

// PCI configuration-space layout used to find the bridge's link control.
const unsigned int sc_uiCfgCommandStatus = 0x04;
// Status is the upper half of the dword at 0x04, so its bit 4 appears here as bit 20.
const unsigned int sc_uiStatusCapabilityList = 1u << 20;
const unsigned int sc_uiCfgCapabilityPointer = 0x34;
// Capabilities lie behind the 64-byte standard header; 0xFC is the last dword of the 256-byte
// configuration space.
const unsigned int sc_uiFirstCapability = 0x40;
const unsigned int sc_uiLastCapability = 0xFC;
const unsigned int sc_uiCapIdPciExpress = 0x10;
// Counted from the start of the PCI Express capability. The dword there holds link control in its
// lower half and link status in its upper half.
const unsigned int sc_uiLinkControlOffset = 0x10;
const unsigned int sc_uiLinkControlRetrain = 1u << 5;
// No list can hold more entries than fit between 0x40 and 0xFC; a longer walk
// means the list loops.
const unsigned int sc_uiMaxCapabilities = (sc_uiLastCapability - sc_uiFirstCapability) / 4 + 1;

} // namespace

// ---------------------------------------------------------------------------
// Configuration space

XCfgAccessPciResource::XCfgAccessPciResource(tagPciResourceInfo& info) : m_poInfo(&info) {}

// The offset goes to the callback unchecked, unlike in the window accessors. A zero result from
// the callback becomes LStatus_FAIL.
LStatus XCfgAccessPciResource::Read(unsigned int offset, unsigned int& value) const
{
    return m_poInfo->pfnReadDword(PciResource_HandleToUser(m_poInfo->ulUserData), offset, &value) ? LStatus_OK
                                                                                                  : LStatus_FAIL;
}

LStatus XCfgAccessPciResource::Read(unsigned int offset, unsigned char& value) const
{
    return m_poInfo->pfnReadByte(PciResource_HandleToUser(m_poInfo->ulUserData), offset, &value) ? LStatus_OK
                                                                                                 : LStatus_FAIL;
}

// The record is used here for single dwords and bytes only, so a block request is a caller's error
// and raises an assertion as well as the status.
LStatus XCfgAccessPciResource::Read(unsigned int, unsigned char*, unsigned int) const
{
    VLN_ASSERT(false);
    return LStatus_UNSUPPORTED;
}

LStatus XCfgAccessPciResource::Write(unsigned int offset, unsigned int value)
{
    return m_poInfo->pfnWriteDword(PciResource_HandleToUser(m_poInfo->ulUserData), offset, value) ? LStatus_OK
                                                                                                  : LStatus_FAIL;
}

LStatus XCfgAccessPciResource::Write(unsigned int offset, unsigned char value)
{
    return m_poInfo->pfnWriteByte(PciResource_HandleToUser(m_poInfo->ulUserData), offset, value) ? LStatus_OK
                                                                                                 : LStatus_FAIL;
}

LStatus XCfgAccessPciResource::Write(unsigned int, unsigned char const*, unsigned int)
{
    VLN_ASSERT(false);
    return LStatus_UNSUPPORTED;
}

// ---------------------------------------------------------------------------
// Register window

XRegAccessPciResource::XRegAccessPciResource(uint32_t revision, tagPciResourceInfo& info)
    : XRegAccess(revision), m_poInfo(&info)
{
}

LStatus XRegAccessPciResource::Read(unsigned int offset, unsigned int& value) const
{
    // An offset out of range raises an assertion here; the other register accessors only return
    // the status.
    if (!VLN_ASSERT(FitsSingle(offset, 4, m_poInfo->uiRegistersSize)))
        return LStatus_INVALID_PARAM;
    value = Load32(m_poInfo->pucRegisters, offset);
    return LStatus_OK;
}

LStatus XRegAccessPciResource::Read(unsigned int offset, unsigned char& value) const
{
    if (!FitsSingle(offset, 1, m_poInfo->uiRegistersSize))
        return LStatus_INVALID_PARAM;
    value = Load8(m_poInfo->pucRegisters, offset);
    return LStatus_OK;
}

LStatus XRegAccessPciResource::Read(unsigned int offset, unsigned char* buffer, unsigned int length) const
{
    if (!FitsBlock(offset, length, m_poInfo->uiRegistersSize, buffer))
        return LStatus_INVALID_PARAM;
    // The width and order of the bus accesses are left to VlnTools_memcpy; registers that need a
    // fixed width belong to the single accessors.
    VlnTools_memcpy(buffer, m_poInfo->pucRegisters + offset, length);
    return LStatus_OK;
}

LStatus XRegAccessPciResource::Write(unsigned int offset, unsigned int value)
{
    if (!FitsSingle(offset, 4, m_poInfo->uiRegistersSize))
        return LStatus_INVALID_PARAM;
    Store32(m_poInfo->pucRegisters, offset, value);
    return LStatus_OK;
}

LStatus XRegAccessPciResource::Write(unsigned int offset, unsigned char value)
{
    if (!FitsSingle(offset, 1, m_poInfo->uiRegistersSize))
        return LStatus_INVALID_PARAM;
    Store8(m_poInfo->pucRegisters, offset, value);
    return LStatus_OK;
}

LStatus XRegAccessPciResource::Write(unsigned int offset, unsigned char const* buffer, unsigned int length)
{
    if (!FitsBlock(offset, length, m_poInfo->uiRegistersSize, buffer))
        return LStatus_INVALID_PARAM;
    VlnTools_memcpy(m_poInfo->pucRegisters + offset, buffer, length);
    return LStatus_OK;
}

// ---------------------------------------------------------------------------
// Memory aperture

XMmAccessPciResource::XMmAccessPciResource(OsServices& os, tagPciResourceInfo& info)
    : m_roOsServices(os), m_poInfo(&info), m_pucMapped(nullptr), m_uiUsers(0)
{
}

// An unmapped aperture and a bad offset give the same status, so the caller cannot tell them apart
// by it.
LStatus XMmAccessPciResource::Read(unsigned int offset, unsigned int& value) const
{
    if (m_pucMapped == nullptr || !FitsSingle(offset, 4, m_poInfo->uiApertureSize))
        return LStatus_INVALID_PARAM;
    value = Load32(m_pucMapped, offset);
    return LStatus_OK;
}

LStatus XMmAccessPciResource::Read(unsigned int offset, unsigned char& value) const
{
    if (m_pucMapped == nullptr || !FitsSingle(offset, 1, m_poInfo->uiApertureSize))
        return LStatus_INVALID_PARAM;
    value = Load8(m_pucMapped, offset);
    return LStatus_OK;
}

LStatus XMmAccessPciResource::Read(unsigned int offset, unsigned char* buffer, unsigned int length) const
{
    if (m_pucMapped == nullptr || !FitsBlock(offset, length, m_poInfo->uiApertureSize, buffer))
        return LStatus_INVALID_PARAM;
    VlnTools_memcpy(buffer, m_pucMapped + offset, length);
    return LStatus_OK;
}

LStatus XMmAccessPciResource::Write(unsigned int offset, unsigned int value)
{
    if (m_pucMapped == nullptr || !FitsSingle(offset, 4, m_poInfo->uiApertureSize))
        return LStatus_INVALID_PARAM;
    Store32(m_pucMapped, offset, value);
    return LStatus_OK;
}

LStatus XMmAccessPciResource::Write(unsigned int offset, unsigned char value)
{
    if (m_pucMapped == nullptr || !FitsSingle(offset, 1, m_poInfo->uiApertureSize))
        return LStatus_INVALID_PARAM;
    Store8(m_pucMapped, offset, value);
    return LStatus_OK;
}

LStatus XMmAccessPciResource::Write(unsigned int offset, unsigned char const* buffer, unsigned int length)
{
    if (m_pucMapped == nullptr || !FitsBlock(offset, length, m_poInfo->uiApertureSize, buffer))
        return LStatus_INVALID_PARAM;
    VlnTools_memcpy(m_pucMapped + offset, buffer, length);
    return LStatus_OK;
}

// Null until MapMemory succeeds. A pointer taken from here is valid only until the last user
// unmaps.
unsigned char* XMmAccessPciResource::GetMappedMemory()
{
    return m_pucMapped;
}

// Address and size come from the record, so they can be read without a mapping.
uint64_t XMmAccessPciResource::GetPhysMemory() const
{
    return m_poInfo->ulApertureAddress;
}

uint32_t XMmAccessPciResource::GetSize() const
{
    return m_poInfo->uiApertureSize;
}

int XMmAccessPciResource::MapMemory()
{
    // One mapping for every user: a nested map only counts its user, so the
    // inner unmap cannot take the outer user's pointers away.
    if (m_pucMapped != nullptr)
    {
        ++m_uiUsers;
        return 1;
    }
    // If mapping fails, the pointer stays null and the count 0, so a later call tries again.
    m_pucMapped =
        static_cast<unsigned char*>(m_roOsServices.IoMap(m_poInfo->ulApertureAddress, m_poInfo->uiApertureSize, 1));
    if (m_pucMapped == nullptr)
        return 0;
    m_uiUsers = 1;
    return 1;
}

int XMmAccessPciResource::UnMapMemory()
{
    // An unmap without a map succeeds and does nothing; the early return also keeps the count from
    // wrapping below 0.
    if (m_pucMapped == nullptr)
        return 1;
    // After two maps the first unmap lowers the count from 2 to 1 and keeps the mapping; the
    // second reaches 0 and releases it.
    if (--m_uiUsers > 0)
        return 1;
    m_roOsServices.IoUnMap(m_pucMapped, m_poInfo->uiApertureSize);
    // Null makes the accessors refuse and lets the next MapMemory create a new mapping.
    m_pucMapped = nullptr;
    return 1;
}

// ---------------------------------------------------------------------------
// The bundle

XHwAccessPciResource::XHwAccessPciResource(OsServices& os, const tagPciResourceInfo& info, uint32_t revision)
    : m_oInfo(info), m_oCfgAccess(m_oInfo), m_oRegAccess(revision, m_oInfo), m_oMemAccess(os, m_oInfo)
{
    // The base's pointers lead to members of this object. The record is declared before the
    // accessors and so exists when they take its address.
    m_poCfgAccess = &m_oCfgAccess;
    m_poMemAccess = &m_oMemAccess;
    m_poRegAccess = &m_oRegAccess;
}

// Walks the bridge's capability list to the PCI Express entry and sets one bit in its link
// control. A failed callback or a missing entry gives LStatus_FAIL before anything is written.
LStatus XHwAccessPciResource::RetrainLink()
{
    // A zero handle means there is no bridge to talk to.
    if (m_oInfo.ulBridgeUserData == 0)
        return LStatus_FAIL;
    void* bridge = PciResource_HandleToUser(m_oInfo.ulBridgeUserData);

    unsigned int value = 0;
    // Unless the status announces a capability list, the pointer at 0x34 has no meaning.
    if (!m_oInfo.pfnReadDword(bridge, sc_uiCfgCommandStatus, &value) || (value & sc_uiStatusCapabilityList) == 0)
        return LStatus_FAIL;

    unsigned int pointer = 0;
    if (!m_oInfo.pfnReadDword(bridge, sc_uiCfgCapabilityPointer, &pointer))
        return LStatus_FAIL;

    bool found = false;
    // Ends at the entry sought, at a pointer outside 0x40 to 0xFC, such as the 0 that closes a
    // list, or after (0xFC - 0x40) / 4 + 1 = 48 steps if the list loops.
    for (unsigned int step = 0;
         step < sc_uiMaxCapabilities && pointer >= sc_uiFirstCapability && pointer <= sc_uiLastCapability; ++step)
    {
        unsigned int header = 0;
        if (!m_oInfo.pfnReadDword(bridge, pointer, &header))
            return LStatus_FAIL;
        if ((header & 0xFF) == sc_uiCapIdPciExpress)
        {
            found = true;
            break;
        }
        // The low byte of a header is the capability's id and the next byte points to the next
        // entry. A header of 0x7005 at 0x40 has id 0x05 and leads to 0x70; if the id there is
        // 0x10, link control is at 0x80.
        pointer = (header >> 8) & 0xFF;
    }
    if (!found)
        return LStatus_FAIL;

    unsigned int linkControl = 0;
    if (!m_oInfo.pfnReadDword(bridge, pointer + sc_uiLinkControlOffset, &linkControl))
        return LStatus_FAIL;
    // Read, change and write back, so the other control bits keep their values: 0x0040 becomes
    // 0x0060.
    linkControl |= sc_uiLinkControlRetrain;
    if (!m_oInfo.pfnWriteDword(bridge, pointer + sc_uiLinkControlOffset, linkControl))
        return LStatus_FAIL;
    return LStatus_OK;
}
