/*
 * Turns the interrupt registers of one PCI interface into handler calls on XInterruptMgr, and
 * switches single sources on and off. A pass starts in HandleInterrupt, which reads one summary
 * register and visits a group of 32 status bits for each summary bit it knows. Groups with a
 * decoding table go through DecodeGroup to the manager's InterruptTypeFlag; the others are only
 * acknowledged. The constant tables in sc_oGroups and the switch in SetEnableBit describe the same
 * bit layout, so a change to one needs the same change in the other.
 */
#include "XInterruptAlgo_Kv5.h"

#include "VlnAssert.h"
#include "XHwAccess.h"
#include "XInterruptMgr.h"

// One decoded group: its registers and, per bit, the (type, source) it raises.
struct XInterruptAlgo_Kv5::SGroup
{
    uint32_t m_uiEnable; // primary-interface offset
    // Status and clear offsets are used unchanged for both interfaces; only the enable offset is
    // moved by m_uiInterfaceOffset.
    uint32_t m_uiStatus;
    uint32_t m_uiClear;
    int8_t m_aiType[32]; // -1: not decoded here
    // Meaningful only where m_aiType of the same bit is not negative.
    uint8_t m_auiSource[32];
};

namespace
{

typedef XInterruptHandler::EInterruptType EType;

constexpr uint32_t sc_uiNbOfDemInputs = 4;
constexpr uint32_t sc_uiDemInputSurfaces = 18;
constexpr uint32_t sc_uiDemInputVSyncBit = 31;

// Summary bits of PCI_ISTATUS.
constexpr uint32_t sc_uiSumDem = 1u << 0;
constexpr uint32_t sc_uiSumDem2 = 1u << 1;
constexpr uint32_t sc_uiSumMisc = 1u << 2;
constexpr uint32_t sc_uiSumGpuVp = 1u << 4;
constexpr uint32_t sc_uiSumVc = 1u << 5;
constexpr uint32_t sc_uiSumGen = 1u << 6;
constexpr uint32_t sc_uiSumSoft = 1u << 7;
// A bit number, not a mask like the ones above: input n reports in bit 8 + n, so input 3 uses bit
// 11.
constexpr uint32_t sc_uiSumDemIn0Bit = 8;

// Gives consecutive bits consecutive sources of one type. With firstBit 4, count 4 and firstSource
// 0, bit 6 becomes source 2. Nothing checks the range, so firstBit + count must not exceed 32.
void MapBits(XInterruptAlgo_Kv5::SGroup& group, int firstBit, int count, int type, int firstSource)
{
    for (int i = 0; i < count; ++i)
    {
        group.m_aiType[firstBit + i] = static_cast<int8_t>(type);
        group.m_auiSource[firstBit + i] = static_cast<uint8_t>(firstSource + i);
    }
}

XInterruptAlgo_Kv5::SGroup MakeGroup(uint32_t enable, uint32_t status, uint32_t clear)
{
    XInterruptAlgo_Kv5::SGroup group;
    group.m_uiEnable = enable;
    group.m_uiStatus = status;
    group.m_uiClear = clear;
    // Every bit starts as undecoded, because DecodeGroup takes any value from 0 up as a type to
    // raise.
    for (int i = 0; i < 32; ++i)
    {
        group.m_aiType[i] = -1;
        group.m_auiSource[i] = 0;
    }
    return group;
}

} // namespace

// The decoded groups in decoding order: display engine, display engine 2,
// misc, software, display-engine inputs 0 to 3.
struct SKv5Groups
{
    XInterruptAlgo_Kv5::SGroup m_oDem, m_oDem2, m_oMisc, m_oSoft, m_aoDemIn[sc_uiNbOfDemInputs];

    SKv5Groups()
        : m_oDem(MakeGroup(XInterruptAlgo_Kv5::sc_uiPCI_DEMIEN, XInterruptAlgo_Kv5::sc_uiGEN_DEMISTATUS,
                           XInterruptAlgo_Kv5::sc_uiGEN_DEMICLEAR)),
          m_oDem2(MakeGroup(XInterruptAlgo_Kv5::sc_uiPCI_DEM2IEN, XInterruptAlgo_Kv5::sc_uiGEN_DEM2ISTATUS,
                            XInterruptAlgo_Kv5::sc_uiGEN_DEM2ICLEAR)),
          m_oMisc(MakeGroup(XInterruptAlgo_Kv5::sc_uiPCI_MISCIEN, XInterruptAlgo_Kv5::sc_uiGEN_MISCISTATUS,
                            XInterruptAlgo_Kv5::sc_uiGEN_MISCICLEAR)),
          m_oSoft(MakeGroup(XInterruptAlgo_Kv5::sc_uiPCI_SOFTIEN, XInterruptAlgo_Kv5::sc_uiGEN_SOFTISTATUS,
                            XInterruptAlgo_Kv5::sc_uiGEN_SOFTICLEAR))
    {
        MapBits(m_oDem, 0, 4, XInterruptHandler::eCrtcField, 0);
        // Each flip type takes four bits, one per source, in enumerator order: the type two after
        // ePrimaryFlip gets bits 16 to 19. There is room for six types, the sixth ending at bit
        // 31; a seventh would write past the arrays.
        for (int type = XInterruptHandler::ePrimaryFlip; type <= XInterruptHandler::eSfe2OverlayFlip; ++type)
            MapBits(m_oDem, 8 + 4 * (type - XInterruptHandler::ePrimaryFlip), 4, type, 0);
        MapBits(m_oDem2, 0, 4, XInterruptHandler::eCrtcVDisplayEnd, 0);
        MapBits(m_oDem2, 4, 4, XInterruptHandler::eCrtcVLine, 0);
        // Bits 8 to 23 of this group stay undecoded, so they are neither raised nor cleared.
        MapBits(m_oMisc, 0, 8, XInterruptHandler::eGpioGroup, 0);
        MapBits(m_oMisc, 24, 8, XInterruptHandler::eDisplaySense, 0);
        MapBits(m_oSoft, 0, 24, XInterruptHandler::eSoftware, 0);
        for (uint32_t n = 0; n < sc_uiNbOfDemInputs; ++n)
        {
            m_aoDemIn[n] = MakeGroup(XInterruptAlgo_Kv5::sc_uiPCI_DEMIN0IEN + 4 * n,
                                     XInterruptAlgo_Kv5::sc_uiGEN_DEMIN0ISTATUS + 4 * n,
                                     XInterruptAlgo_Kv5::sc_uiGEN_DEMIN0ICLEAR + 4 * n);
            // For surfaces the input selects the type and the bit selects the source. The vertical
            // sync below is the reverse: one type for all inputs, with the input number as its
            // source.
            MapBits(m_aoDemIn[n], 0, sc_uiDemInputSurfaces, XInterruptHandler::eFpgaPort0Surface + static_cast<int>(n),
                    0);
            MapBits(m_aoDemIn[n], sc_uiDemInputVSyncBit, 1, XInterruptHandler::eVideoInVSync, static_cast<int>(n));
        }
    }
};

static const SKv5Groups sc_oGroups;

// Any nonzero primaryInterface selects the primary registers at offset 0. Only the address of
// hwAccess is kept, so it must outlive this object.
XInterruptAlgo_Kv5::XInterruptAlgo_Kv5(XHwAccess& hwAccess, int primaryInterface)
    : m_uiInterfaceOffset(primaryInterface ? 0 : sc_uiSecondInterfaceOffset), m_poHwAccess(&hwAccess)
{
}

int XInterruptAlgo_Kv5::Init()
{
    return 0;
}

// The manager sizes its per-source lists with these counts, so they must agree with the bounds in
// SetEnableBit.
unsigned int XInterruptAlgo_Kv5::GetNbOfInterrupt(XInterruptHandler::EInterruptType type)
{
    // Relies on the enumerators from eCrtcVDisplayEnd to eVideoInVSync being contiguous and all
    // having four sources.
    if (type >= XInterruptHandler::eCrtcVDisplayEnd && type <= XInterruptHandler::eVideoInVSync)
        return 4;
    if (type >= XInterruptHandler::eFpgaPort0Surface && type <= XInterruptHandler::eFpgaPort3Surface)
        return sc_uiDemInputSurfaces;
    if (type == XInterruptHandler::eGpioGroup || type == XInterruptHandler::eDisplaySense)
        return 8;
    if (type == XInterruptHandler::eSoftware)
        return 24;
    VLN_ASSERT(false);
    // A count of 0 makes the manager's IsCovered refuse handlers of this type.
    return 0;
}

// Translates type and source into an enable register and bit, then changes that bit alone. Returns
// 1 after the write, or 0 with no register touched when the type or source is refused.
int XInterruptAlgo_Kv5::SetEnableBit(XInterruptHandler::EInterruptType type, unsigned int source, bool on)
{
    uint32_t reg = 0;
    uint32_t bit = 0;
    uint32_t bound = 0;
    switch (type)
    {
        case XInterruptHandler::eCrtcVDisplayEnd:
            reg = sc_uiPCI_DEM2IEN, bit = source, bound = 4;
            break;
        case XInterruptHandler::eCrtcVLine:
            reg = sc_uiPCI_DEM2IEN, bit = 4 + source, bound = 4;
            break;
        case XInterruptHandler::eCrtcField:
            reg = sc_uiPCI_DEMIEN, bit = source, bound = 4;
            break;
        case XInterruptHandler::ePrimaryFlip:
        case XInterruptHandler::eOverlayFlip:
        case XInterruptHandler::eSfe1PrimaryFlip:
        case XInterruptHandler::eSfe2PrimaryFlip:
        case XInterruptHandler::eSfe1OverlayFlip:
        case XInterruptHandler::eSfe2OverlayFlip:
            // Mirrors the flip loop in SKv5Groups: the type two after ePrimaryFlip with source 3
            // gives 8 + 8 + 3 = bit 19.
            reg = sc_uiPCI_DEMIEN, bit = 8 + 4 * (type - XInterruptHandler::ePrimaryFlip) + source, bound = 4;
            break;
        case XInterruptHandler::eVideoInVSync:
            // Here the source picks the register and the bit is fixed: source 2 means the register
            // 8 bytes after the first, bit 31.
            reg = sc_uiPCI_DEMIN0IEN + 4 * source, bit = sc_uiDemInputVSyncBit, bound = 4;
            break;
        case XInterruptHandler::eFpgaPort0Surface:
        case XInterruptHandler::eFpgaPort1Surface:
        case XInterruptHandler::eFpgaPort2Surface:
        case XInterruptHandler::eFpgaPort3Surface:
            reg = sc_uiPCI_DEMIN0IEN + 4 * static_cast<uint32_t>(type - XInterruptHandler::eFpgaPort0Surface);
            bit = source, bound = sc_uiDemInputSurfaces;
            break;
        case XInterruptHandler::eGpioGroup:
            reg = sc_uiPCI_MISCIEN, bit = source, bound = 8;
            break;
        case XInterruptHandler::eDisplaySense:
            reg = sc_uiPCI_MISCIEN, bit = 24 + source, bound = 8;
            break;
        case XInterruptHandler::eSoftware:
            reg = sc_uiPCI_SOFTIEN, bit = source, bound = 24;
            break;
        default:
            return 0;
    }
    // Must precede the register access, since a source out of range can land on another type's
    // bit: eCrtcVDisplayEnd with source 4 would switch eCrtcVLine source 0.
    if (!VLN_ASSERT(source < bound))
        return 0;

    XRegAccess& regs = *m_poHwAccess->m_poRegAccess;
    uint32_t offset = reg + m_uiInterfaceOffset;
    unsigned int value = 0;
    // The register is shared with other sources, so their bits are read and written back. No lock
    // is taken here; XInterruptMgr::SwitchSources lets one thread at a time make these calls.
    regs.Read(offset, value);
    if (on)
        value |= 1u << bit;
    else
        value &= ~(1u << bit);
    regs.Write(offset, value);
    return 1;
}

int XInterruptAlgo_Kv5::EnableInterrupt(XInterruptHandler::EInterruptType type, unsigned int source)
{
    return SetEnableBit(type, source, true);
}

int XInterruptAlgo_Kv5::DisableInterrupt(XInterruptHandler::EInterruptType type, unsigned int source)
{
    return SetEnableBit(type, source, false);
}

// Selects the bits that are enabled, pending and decoded, and acknowledges just those. With
// enabled 0x1E, pending 0x16 and decoded 0x0F the result is 0x06; bit 4 is pending but left out of
// the clear write.
uint32_t XInterruptAlgo_Kv5::TakePending(XRegAccess& regs, uint32_t enableOffset, uint32_t statusOffset,
                                         uint32_t clearOffset, uint32_t decodedBits)
{
    unsigned int enabled = 0;
    unsigned int pending = 0;
    regs.Read(enableOffset, enabled);
    regs.Read(statusOffset, pending);
    const uint32_t taken = enabled & pending & decodedBits;
    // Cleared before the caller runs any handler, so an event arriving during a callback can
    // become pending again instead of being wiped afterwards.
    regs.Write(clearOffset, static_cast<unsigned int>(taken));
    return taken;
}

void XInterruptAlgo_Kv5::DecodeGroup(const SGroup& group)
{
    uint32_t decoded = 0;
    for (int bit = 0; bit < 32; ++bit)
        if (group.m_aiType[bit] >= 0)
            decoded |= 1u << bit;
    const uint32_t taken = TakePending(*m_poHwAccess->m_poRegAccess, group.m_uiEnable + m_uiInterfaceOffset,
                                       group.m_uiStatus, group.m_uiClear, decoded);
    // Raises the taken bits from lowest to highest; callbacks that are not deferred run inside
    // this loop.
    for (int bit = 0; bit < 32; ++bit)
    {
        if ((taken & (1u << bit)) != 0)
            m_poInterruptMgr->InterruptTypeFlag(static_cast<EType>(group.m_aiType[bit]), group.m_auiSource[bit]);
    }
}

// Clears whatever is pending, enabled or not, without telling any handler. Used for the groups
// that have no decoding table.
void XInterruptAlgo_Kv5::AcknowledgeGroup(uint32_t statusOffset, uint32_t clearOffset)
{
    XRegAccess& regs = *m_poHwAccess->m_poRegAccess;
    unsigned int pending = 0;
    regs.Read(statusOffset, pending);
    regs.Write(clearOffset, pending);
}

int XInterruptAlgo_Kv5::HandleInterrupt()
{
    // The manager sets this pointer in its own Init; until then no register is read or cleared.
    if (m_poInterruptMgr == nullptr)
        return 0;
    unsigned int summary = 0;
    m_poHwAccess->m_poRegAccess->Read(sc_uiPCI_ISTATUS + m_uiInterfaceOffset, summary);

    int handled = 0;
    if (summary & sc_uiSumDem)
        DecodeGroup(sc_oGroups.m_oDem), handled = 1;
    if (summary & sc_uiSumDem2)
        DecodeGroup(sc_oGroups.m_oDem2), handled = 1;
    if (summary & sc_uiSumMisc)
        DecodeGroup(sc_oGroups.m_oMisc), handled = 1;
    if (summary & sc_uiSumGpuVp)
        AcknowledgeGroup(sc_uiGEN_GPUVPISTATUS, sc_uiGEN_GPUVPICLEAR), handled = 1;
    if (summary & sc_uiSumVc)
        AcknowledgeGroup(sc_uiGEN_VCISTATUS, sc_uiGEN_VCICLEAR), handled = 1;
    if (summary & sc_uiSumGen)
        AcknowledgeGroup(sc_uiGEN_GENISTATUS, sc_uiGEN_GENICLEAR), handled = 1;
    if (summary & sc_uiSumSoft)
        DecodeGroup(sc_oGroups.m_oSoft), handled = 1;
    for (uint32_t n = 0; n < sc_uiNbOfDemInputs; ++n)
    {
        if (summary & (1u << (sc_uiSumDemIn0Bit + n)))
            DecodeGroup(sc_oGroups.m_aoDemIn[n]), handled = 1;
    }
    // Reports that a known summary bit was set, even if no enabled source was found behind it.
    return handled;
}
