// The Kv5 chip's buffer manager over its host surface descriptors.
#include "XBufferMgr_Kv5.h"

#include "OsServices.h"
#include "CMArrayTryAdd.h"
#include "VlnAssert.h"
#include "XHwAccess.h"

namespace
{
// Board-memory layout: 30 video slots of 32 MB from 32 MB, then 16 linear
// slots of 128 KB.
constexpr uint32_t sc_uiVideoStart = 0x2000000;
// The range is not a whole number of slots: (0x3FE00000 - 0x2000000) / 0x2000000 rounds down to
// 30, so the last video slot ends at 0x3E000000. The linear slots still start at this end address.
constexpr uint32_t sc_uiVideoEnd = 0x3FE00000;
constexpr uint32_t sc_uiVideoSlotSize = 0x2000000;
constexpr uint32_t sc_uiLinearRangeSize = 0x200000;
constexpr uint32_t sc_uiLinearSlotSize = 0x20000;
constexpr uint32_t sc_uiApertureCount = 3;

// Descriptor registers, relative to descriptor n's base (n x 16).
constexpr uint32_t sc_uiSrfPci = 0;
constexpr uint32_t sc_uiSrfAddr = 4;
constexpr uint32_t sc_uiSrfCtl = 8;
constexpr uint32_t sc_uiDescriptorStride = 16;

constexpr uint32_t sc_uiSrfLocLocal = 0x20000000;
constexpr uint32_t sc_uiSrfModeLinear = 0x40000000;
constexpr uint32_t sc_uiSrfModeTiled = 0x80000000;
// This is 39 bits. After the shift by 12 an address needs at most 27 bits, so it fits the 28-bit
// field of the address register and cannot touch the location flag at bit 29.
constexpr uint64_t sc_uiMaxDeviceAddress = 0x7FFFFFFFFFull;

// Holds the descriptor lock for a scope, so the early returns below release it too. It is taken
// inside the base class's slot lock during accesses; code holding it must not ask for the slot
// lock, or the two orders could deadlock.
class Kv5Lock
{
public:
    Kv5Lock(OsServices& os, SHSpinLock* lock) : m_roOs(os), m_poLock(lock) { m_roOs.SpinLock_Lock(m_poLock); }
    ~Kv5Lock() { m_roOs.SpinLock_Unlock(m_poLock); }
    Kv5Lock(const Kv5Lock&) = delete;
    Kv5Lock& operator=(const Kv5Lock&) = delete;

private:
    OsServices& m_roOs;
    SHSpinLock* m_poLock;
};
} // namespace

XBufferMgr_Kv5::XBufferMgr_Kv5(XHwAccess& hwAccess, OsServices& os, int systemProcessorOnPrimaryBus)
    : XBufferMgr_Simple(hwAccess, os, sc_uiVideoStart, sc_uiVideoEnd, sc_uiVideoSlotSize, sc_uiLinearRangeSize,
                        sc_uiLinearSlotSize),
      m_iHostBlock(systemProcessorOnPrimaryBus ? 0 : 1), m_roKv5Os(os), m_poKv5Lock(nullptr)
{
    m_roKv5Os.SpinLock_Create(m_poKv5Lock);
    // Each aperture listed is whole: a refused growth leaves fewer (reported).
    for (uint32_t i = 0; i < sc_uiApertureCount; ++i)
        if (!VLN_ASSERT(CMArray_TryAdd(m_daoApertures, XCpuApertureInfo{(i + 1) * sc_uiWindowSize, 0, i})))
            break;
}

XBufferMgr_Kv5::~XBufferMgr_Kv5()
{
    // The descriptors of open accesses are released while this part still
    // exists; the base then frees the buffers.
    EndAllAccesses();
    // Ending the accesses writes to the shadow, searches the apertures and takes the lock, so
    // these three go only afterwards.
    m_oShadow.RemoveAll();
    m_daoApertures.RemoveAll();
    m_roKv5Os.SpinLock_Destroy(m_poKv5Lock);
}

// Returns 1 and sets surfaceFormat for a known format. Returns 0 for any other and leaves the
// output untouched.
int XBufferMgr_Kv5::GetSurfFormat(tagLPixelFormat format, uint32_t& surfaceFormat) const
{
    switch (static_cast<uint32_t>(format))
    {
        case 4:
            surfaceFormat = 24; // L8_UINT
            return 1;
        case 5:
            surfaceFormat = 15; // MULTI8_TYPELESS
            return 1;
        case 29:
        case 30:
            surfaceFormat = 130; // R16_UINT
            return 1;
        case 34:
            surfaceFormat = 223; // MULTI16_TYPELESS
            return 1;
        case 48:
            surfaceFormat = 383; // MULTI32_TYPELESS
            return 1;
        case 53:
        case 54:
        case 55:
        case 56:
        case 61:
            surfaceFormat = 258; // R32_UINT
            return 1;
        default:
            return 0;
    }
}

// A missing register access or a failed read counts as not initialized. A true result therefore
// also tells the caller that the register access exists.
bool XBufferMgr_Kv5::IsChipInitialized() const
{
    XRegAccess* regs = m_roHwAccess.m_poRegAccess;
    unsigned int value = 0;
    if (regs == nullptr || regs->Read(sc_uiSysEco, value) != LStatus_OK)
        return false;
    return (value & sc_uiChipInitialized) != 0;
}

// Keeps the shadow equal to what the register should hold. With writeChip false only the shadow
// changes, and the chip gets the value at the next Reset.
void XBufferMgr_Kv5::WriteShadowed(uint32_t offset, uint32_t value, bool writeChip)
{
    if (writeChip)
        m_roHwAccess.m_poRegAccess->Write(offset, static_cast<unsigned int>(value));
    m_oShadow[offset] = value;
}

LStatus XBufferMgr_Kv5::EnableSurfaceDescriptor(uint32_t pitch, uint32_t height, uint32_t pitchInBytes,
                                                uint64_t deviceAddress, tagLPixelFormat format, uint32_t& descriptor,
                                                uint32_t& windowOffset)
{
    // The lock covers both the search for a free window and its marking, so two callers cannot
    // take the same one.
    Kv5Lock lock(m_roKv5Os, m_poKv5Lock);
    if (!VLN_ASSERT(IsChipInitialized()))
        return LStatus_FAIL;

    XCpuApertureInfo* aperture = nullptr;
    for (int i = 0; i < m_daoApertures.GetCount(); ++i)
    {
        if (!m_daoApertures[i].m_bInUse)
        {
            aperture = &m_daoApertures[i];
            break;
        }
    }
    if (!VLN_ASSERT(aperture != nullptr))
        return LStatus_FAIL;

    // The window shows whole groups of 32 lines. It must stay inside its own
    // 32 MB and inside the mapped aperture.
    uint64_t windowSize = ((static_cast<uint64_t>(height) + 31) & ~31ull) * pitchInBytes;
    // Without memory access the size counts as 0, so the aperture check below refuses the request.
    // As an example of the window size, 1080 lines at a pitch of 7680 bytes round up to 1088
    // lines, which gives 8355840 bytes.
    XMemAccess* memory = m_roHwAccess.m_poMemAccess;
    uint64_t apertureSize = memory != nullptr ? memory->GetSize() : 0;
    if (!VLN_ASSERT(windowSize != 0 && windowSize <= sc_uiWindowSize) ||
        !VLN_ASSERT(aperture->m_uiWindowBase + windowSize <= apertureSize))
        return LStatus_FAIL;
    if (!VLN_ASSERT(deviceAddress <= sc_uiMaxDeviceAddress))
        return LStatus_FAIL;
    // The window is claimed only after the size and address checks, so those returns have nothing
    // to undo. The format check further down must clear the mark itself.
    aperture->m_bInUse = 1;

    const uint32_t windowBase = aperture->m_uiWindowBase;
    const uint32_t base =
        static_cast<uint32_t>(m_iHostBlock) * sc_uiHostBlockStride + aperture->m_uiDescriptor * sc_uiDescriptorStride;
    // The address is stored in units of 4 KB: 0x2000000 becomes 0x2000, and with the location flag
    // the register gets 0x20002000.
    WriteShadowed(base + sc_uiSrfAddr, static_cast<uint32_t>((deviceAddress >> 12) & 0x0FFFFFFF) | sc_uiSrfLocLocal);

    uint32_t surfaceFormat = 0;
    if (!VLN_ASSERT(GetSurfFormat(format, surfaceFormat)))
    {
        aperture->m_bInUse = 0;
        return LStatus_FAIL;
    }
    // The format takes nine bits from bit 17 upwards. Bits 28 and 29 of the window base move to
    // bits 26 and 27.
    uint32_t ctl = (surfaceFormat & 0x1FF) << 17 | ((windowBase >> 2) & 0x0C000000);
    const uint32_t code = static_cast<uint32_t>(format);
    // These three codes are the ones GetSurfFormat maps to typeless formats. In linear mode the
    // low seven address bits go to bits 5 to 11; in tiled mode bits 3 to 13 of the pitch are used
    // instead.
    if (code == 34 || code == 48 || code == 5)
        ctl |= sc_uiSrfModeLinear | (static_cast<uint32_t>(deviceAddress & 0x7F) << 5);
    else
        ctl |= sc_uiSrfModeTiled | (pitch & 0x3FF8);
    WriteShadowed(base + sc_uiSrfCtl, ctl);

    // The register holds the first and last 4 KB page, both inclusive, hence the minus one. A base
    // of 0x2000000 with 0x7F8000 bytes ends at 0x27F7FFF, so the value is 0x27F72000. It is
    // written last, once address and control are set.
    const uint32_t lastByte = static_cast<uint32_t>(windowSize + windowBase - 1);
    WriteShadowed(base + sc_uiSrfPci, ((windowBase >> 12) & 0xFFFF) | ((lastByte >> 12) << 16));

    descriptor = aperture->m_uiDescriptor;
    windowOffset = windowBase;
    return LStatus_OK;
}

// Closes the window of one descriptor and makes it free for the next EnableSurfaceDescriptor. An
// unknown descriptor changes nothing and fails.
LStatus XBufferMgr_Kv5::DisableSurfaceDescriptor(uint32_t descriptor)
{
    Kv5Lock lock(m_roKv5Os, m_poKv5Lock);
    const bool initialized = IsChipInitialized();
    XCpuApertureInfo* aperture = nullptr;
    for (int i = 0; i < m_daoApertures.GetCount(); ++i)
    {
        if (m_daoApertures[i].m_uiDescriptor == descriptor)
            aperture = &m_daoApertures[i];
    }
    if (aperture == nullptr)
    {
        VLN_ASSERT(initialized);
        return LStatus_FAIL;
    }
    // The window is given back whatever the chip's state: a window kept here
    // would be lost for good.
    const uint32_t base =
        static_cast<uint32_t>(m_iHostBlock) * sc_uiHostBlockStride + descriptor * sc_uiDescriptorStride;
    // On an uninitialized chip only the shadow is cleared, so a later Reset writes zeros instead
    // of reopening the window. The call then still returns a failure, although the window is free
    // again.
    WriteShadowed(base + sc_uiSrfAddr, 0, initialized);
    WriteShadowed(base + sc_uiSrfCtl, 0, initialized);
    WriteShadowed(base + sc_uiSrfPci, 0, initialized);
    aperture->m_bInUse = 0;
    if (!VLN_ASSERT(initialized))
        return LStatus_FAIL;
    return LStatus_OK;
}

// Replays the shadow into the chip, including the zeros of closed windows. Registers are written
// in the order of the map, not in the order in which they were first set.
LStatus XBufferMgr_Kv5::Reset()
{
    Kv5Lock lock(m_roKv5Os, m_poKv5Lock);
    for (auto* pair = m_oShadow.PGetFirstAssoc(); pair != nullptr; pair = m_oShadow.PGetNextAssoc(pair))
        m_roHwAccess.m_poRegAccess->Write(pair->m_key, static_cast<unsigned int>(pair->m_value));
    return LStatus_OK;
}
