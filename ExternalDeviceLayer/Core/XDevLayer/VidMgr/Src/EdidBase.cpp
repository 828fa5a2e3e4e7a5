/*
 * Keeps a copy of the EDID base block and turns its fields into timings, texts, range limits and a
 * maker name. SetEdidBuffer checks the header, copies the block and indexes the usable standard
 * and detailed entries; the getters then read the copy on demand. Indexing and reading use the
 * same conversions, so a counted entry is one that converts. Established timings rest on parallel
 * arrays that share one order. Text and range queries find their descriptor by its tag.
 */
#include "CEdidBase.h"

#include "CVidParamGtf.h"
#include "CVidParamTables.h"
#include "VidParamSearch.h"
#include "VlnAssert.h"
#include "VlnTools.h"

const unsigned char EDID_V1_HEADER[8] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};

namespace
{
// Standard-timing byte pairs whose height, rate and DMT list are fixed rather
// than taken from the aspect and rate bits; the width still comes from byte 0.
// The first ten rows name modes whose height no aspect code gives, or that a
// search of one blanking kind must find. The rest are the codes that the VESA
// DMT standard's own list of two-byte codes gives for a DMT mode and that the
// bits alone do not reach: the 16:10 modes, which an EDID below revision 3
// would read as 1:1; 1024x768 at 70 Hz, which the list codes as 61 4C (the
// bits say 72 Hz); and 2048x1152 at 60 Hz, which DMT has with reduced
// blanking only.
struct SStdByteCodeOverride
{
    unsigned char m_ucByte0;
    unsigned char m_ucByte1;
    uint32_t m_uiHeight;
    uint32_t m_uiRateHz;
    uint32_t m_uiListType;
};

// clang-format off
const SStdByteCodeOverride gsc_aoStdByteCodeOverrides[] = {
    {0x31, 0xD9,  350, 85, 1}, {0x3B, 0xD9,  400, 85, 1}, {0x4B, 0xC0,  480, 60, 1}, {0x8B, 0xC0,  768, 60, 1},
    {0x8B, 0xFC,  768, 120, 1}, {0x81, 0x00,  800, 60, 2}, {0x90, 0x40, 1050, 60, 2}, {0x95, 0x00,  900, 60, 2},
    {0xB3, 0x00, 1050, 60, 2}, {0xA9, 0xC0,  900, 60, 3},
    {0x31, 0x19,  400, 85, 2}, {0x81, 0x0F,  800, 75, 2}, {0x81, 0x19,  800, 85, 2}, {0x95, 0x0F,  900, 75, 2},
    {0x95, 0x19,  900, 85, 2}, {0xB3, 0x0F, 1050, 75, 2}, {0xB3, 0x19, 1050, 85, 2}, {0xD1, 0x00, 1200, 60, 2},
    {0xD1, 0x0F, 1200, 75, 2}, {0xD1, 0x19, 1200, 85, 2}, {0x61, 0x4C,  768, 70, 2}, {0xE1, 0xC0, 1152, 60, 3},
};
// clang-format on

// The IBM and Apple timings that the established-timing bits name, as the
// standard tables list them: fixed timings of their own, not DMT rows and not
// a formula's result (720x400 at 70 Hz is 28.32 MHz with 18/108/54, where GTF
// would give 26.16 MHz). Stored unclassified, like the EDID's detailed timings.
// Columns as in the DMT table.
// clang-format off
const CVidParamDmt::SDmtVidParam sc_aoEstablishedFixed[] = {
    { 720,  400,  70,  28320,   18,  108,   54,  21,  2,  26, 0x08}, // IBM, 70.08 Hz
    { 720,  400,  88,  35500,   18,  108,   54,  12,  2,  35, 0x08}, // IBM, 87.85 Hz
    { 640,  480,  67,  30240,   64,   64,   96,   3,  3,  39, 0x00}, // Apple, 66.67 Hz
    { 832,  624,  75,  57284,   32,   64,  224,   1,  3,  39, 0x00}, // Apple, 74.55 Hz
    {1152,  870,  75, 100000,   48,  128,  128,   3,  3,  39, 0x0C}, // Apple, 75.06 Hz
};
// clang-format on

const uint32_t sc_uiDmtRow = 0xFFFFFFFFu;

// Established timings in the order of CEdidBase's established-timing order.
struct SEstablishedMode
{
    uint32_t m_uiWidth;
    uint32_t m_uiHeight;
    uint32_t m_uiRateHz;
    uint32_t m_uiFixedRow; // row of sc_aoEstablishedFixed, or sc_uiDmtRow for the DMT table's row
    bool m_bNotDmtOnly;    // skipped when only DMT timings are asked for
};

// Entry i must describe the same mode as entry i of m_aeEstablishedOrder, because the code uses
// one index for both. Entry 3, for example, is 640x480 at 67 Hz and points at row 2 of
// sc_aoEstablishedFixed.
const SEstablishedMode sc_aoEstablishedModes[CEdidBase::msc_uiEstablishedCount] = {
    {720, 400, 70, 0, true},
    {720, 400, 88, 1, true},
    {640, 480, 60, sc_uiDmtRow, false},
    {640, 480, 67, 2, true},
    {640, 480, 72, sc_uiDmtRow, false},
    {640, 480, 75, sc_uiDmtRow, false},
    {800, 600, 56, sc_uiDmtRow, false},
    {800, 600, 60, sc_uiDmtRow, false},
    {800, 600, 72, sc_uiDmtRow, false},
    {800, 600, 75, sc_uiDmtRow, false},
    {832, 624, 75, 3, true},
    {1024, 768, 43, sc_uiDmtRow, true},
    {1024, 768, 60, sc_uiDmtRow, false},
    {1024, 768, 70, sc_uiDmtRow, false},
    {1024, 768, 75, sc_uiDmtRow, false},
    {1280, 1024, 75, sc_uiDmtRow, false},
    {1152, 870, 75, 4, true},
};

// Returns nonzero if the mode at uiIndex has a timing; a null poTiming makes the call a mere test.
// uiIndex is not checked here, so callers must keep it below msc_uiEstablishedCount.
int FillEstablished(unsigned int uiIndex, CVidParamTiming* poTiming)
{
    const SEstablishedMode& oMode = sc_aoEstablishedModes[uiIndex];
    if (oMode.m_uiFixedRow != sc_uiDmtRow)
    {
        if (poTiming != nullptr)
        {
            VidParam_ConvertRow(sc_aoEstablishedFixed[oMode.m_uiFixedRow], *poTiming,
                                CVidParamTiming::eVidParamType_Unclassified);
        }
        return 1;
    }
    return CVidParamDmt::GetVidParam(0, poTiming, oMode.m_uiWidth, oMode.m_uiHeight, oMode.m_uiRateHz,
                                     CVidParamDmt::eModeListType_All);
}

// Whether each established timing exists in the constant tables, looked up once.
struct SEstablishedAvailability
{
    bool m_abFound[CEdidBase::msc_uiEstablishedCount];
    SEstablishedAvailability()
    {
        for (unsigned int i = 0; i < CEdidBase::msc_uiEstablishedCount; i++)
        {
            m_abFound[i] = FillEstablished(i, nullptr) != 0;
        }
    }
};

const SEstablishedAvailability& GetEstablishedAvailability()
{
    // Built on the first call and then shared by all objects, which spares GetEstablished a table
    // search for each mode it passes.
    static const SEstablishedAvailability s_oAvailability;
    return s_oAvailability;
}

const unsigned int sc_uiRangeLimitsTag = 0xFD;

// Byte 4 of a display descriptor is 0, except in a range-limits descriptor,
// where E-EDID 1.4 keeps the rate-offset flags in it.
inline bool IsDisplayDescriptor(const unsigned char* d)
{
    // Two zero bytes where a detailed timing keeps its pixel clock mark the slot as a descriptor
    // of another kind; byte 3 then holds its tag.
    return d[0] == 0 && d[1] == 0 && d[2] == 0 && (d[4] == 0 || d[3] == sc_uiRangeLimitsTag);
}

// A rate-offset field of a range-limits descriptor (2 bits): 10 adds 255 to the
// maximum, 11 to the minimum and the maximum; 00 and the reserved 01 add none.
inline void ApplyRateOffset(unsigned int uiField, unsigned int& uiMin, unsigned int& uiMax)
{
    // Bit 1 decides whether there is an offset at all, so 01 falls through. Stored values of 48
    // and 40 with field 10 become 48 and 295.
    if (uiField & 0x2u)
    {
        uiMax += 255u;
        if (uiField & 0x1u)
        {
            uiMin += 255u;
        }
    }
}

const unsigned int sc_uiDescriptorOffset = 0x36;
const unsigned int sc_uiDescriptorSize = 18;
const unsigned int sc_uiStandardOffset = 0x26;
const unsigned int sc_uiDescriptorTextSize = 13;
const unsigned int sc_uiMinTextBuffer = 14;
} // namespace

CEdidBase::CEdidBase()
    : m_aucBaseBlock(), m_uiBaseSize(0), m_aucStandardIndex(), m_uiStandardCount(0), m_aucDetailedIndex(),
      m_uiDetailedCount(0)
{
    // Each value is a bit mask for the 24-bit word that GetEstablished builds from bytes 0x23 to
    // 0x25. The order sets the index that callers see and has to match sc_aoEstablishedModes.
    static const EEstablishedTiming sc_aeOrder[msc_uiEstablishedCount] = {
        eEstablished_720x400_70,  eEstablished_720x400_88,  eEstablished_640x480_60,  eEstablished_640x480_67,
        eEstablished_640x480_72,  eEstablished_640x480_75,  eEstablished_800x600_56,  eEstablished_800x600_60,
        eEstablished_800x600_72,  eEstablished_800x600_75,  eEstablished_832x624_75,  eEstablished_1024x768_43i,
        eEstablished_1024x768_60, eEstablished_1024x768_70, eEstablished_1024x768_75, eEstablished_1280x1024_75,
        eEstablished_1152x870_75,
    };
    for (unsigned int i = 0; i < msc_uiEstablishedCount; i++)
    {
        m_aeEstablishedOrder[i] = sc_aeOrder[i];
    }
}

// Returns 1 once the base block has been copied and indexed. On null, short data or a wrong header
// it returns 0 with the object already cleared, so no older EDID shows through.
int CEdidBase::SetEdidBuffer(const unsigned char* pucData, unsigned int uiSize)
{
    ClearEdidBuffer();
    if (uiSize < msc_uiBlockSize || pucData == nullptr || VlnTools_memcmp(pucData, EDID_V1_HEADER, 8) != 0)
    {
        return 0;
    }
    VlnTools_memcpy(m_aucBaseBlock, pucData, msc_uiBlockSize);
    m_uiBaseSize = msc_uiBlockSize;
    // Must follow the copy: decoding a standard entry reads the revision at byte 0x13 of the
    // stored block.
    IndexTimings();
    return 1;
}

// The two index arrays keep their old contents, since they are read only below the counts that are
// set to 0 here.
int CEdidBase::ClearEdidBuffer()
{
    VlnTools_memset(m_aucBaseBlock, 0, msc_uiBlockSize);
    m_uiBaseSize = 0;
    m_uiStandardCount = 0;
    m_uiDetailedCount = 0;
    return 1;
}

// Adds to both counts, so they must be 0 on entry, which the clearing at the start of
// SetEdidBuffer ensures.
void CEdidBase::IndexTimings()
{
    // Unused or undecodable entries are passed over, so that entries after
    // them still count.
    const SStandard* poEntries = reinterpret_cast<const SStandard*>(m_aucBaseBlock + sc_uiStandardOffset);
    for (unsigned int i = 0; i < msc_uiStandardCount; i++)
    {
        // The index maps a dense number to a slot: if only slots 0 and 2 hold timings and slot 1
        // holds 01 01, the array becomes {0, 2} and index 1 leads to slot 2.
        if (GetStandardTiming(&poEntries[i], nullptr))
        {
            m_aucStandardIndex[m_uiStandardCount++] = static_cast<unsigned char>(i);
        }
    }
    for (unsigned int i = 0; i < msc_uiDescriptorCount; i++)
    {
        if (CEdidUtils::ConvertDetailedDescriptorToVidParam(GetDescriptor(i), nullptr))
        {
            m_aucDetailedIndex[m_uiDetailedCount++] = static_cast<unsigned char>(i);
        }
    }
}

// Gives a view into m_aucBaseBlock, not a copy, so its contents change with the next load. uiSlot
// is not checked and must be below msc_uiDescriptorCount.
const CEdidUtils::SEdidDetailedRaw& CEdidBase::GetDescriptor(unsigned int uiSlot) const
{
    return *reinterpret_cast<const CEdidUtils::SEdidDetailedRaw*>(m_aucBaseBlock + sc_uiDescriptorOffset +
                                                                  uiSlot * sc_uiDescriptorSize);
}

// Answers for the mode itself, not for this display: the established bits of the EDID are not
// consulted. With bDmtOnly set, the modes flagged m_bNotDmtOnly are refused.
int CEdidBase::GetEstablishedFromId(EEstablishedTiming eId, CVidParamTiming* poTiming, int bDmtOnly) const
{
    for (unsigned int i = 0; i < msc_uiEstablishedCount; i++)
    {
        if (m_aeEstablishedOrder[i] != eId)
        {
            continue;
        }
        if (bDmtOnly && sc_aoEstablishedModes[i].m_bNotDmtOnly)
        {
            return 0;
        }
        return FillEstablished(i, poTiming);
    }
    return 0;
}

// uiIndex counts only the modes that are announced, available and allowed by bDmtOnly. If just
// entries 2 and 7 qualify, index 0 gives 640x480 at 60 Hz and index 1 gives 800x600 at 60 Hz.
int CEdidBase::GetEstablished(unsigned int uiIndex, CVidParamTiming* poTiming, int bDmtOnly) const
{
    if (uiIndex >= msc_uiEstablishedCount)
    {
        return 0;
    }
    const unsigned int uiBits =
        (unsigned(m_aucBaseBlock[0x25]) << 16) | (unsigned(m_aucBaseBlock[0x24]) << 8) | m_aucBaseBlock[0x23];
    const SEstablishedAvailability& oAvailable = GetEstablishedAvailability();
    unsigned int uiCounted = 0;
    for (unsigned int i = 0; i < msc_uiEstablishedCount; i++)
    {
        // A mode missing from the tables is skipped before it is counted. Were it counted, its
        // index would fail and GetEstablishedCount, which stops at the first failure, would leave
        // out the modes after it.
        if ((uiBits & m_aeEstablishedOrder[i]) == 0 || !oAvailable.m_abFound[i] ||
            (bDmtOnly && sc_aoEstablishedModes[i].m_bNotDmtOnly))
        {
            continue;
        }
        if (uiCounted == uiIndex)
        {
            return (poTiming != nullptr) ? FillEstablished(i, poTiming) : 1;
        }
        uiCounted++;
    }
    return 0;
}

// Probes indices from 0 upward until one fails, so it depends on GetEstablished leaving no gaps.
int CEdidBase::GetEstablishedCount(int bDmtOnly) const
{
    int iCount = 0;
    while (unsigned(iCount) < msc_uiEstablishedCount && GetEstablished(unsigned(iCount), nullptr, bDmtOnly))
    {
        iCount++;
    }
    return iCount;
}

// Takes height and rate from the override table or else from the entry's bits, then searches the
// DMT table and, if that finds nothing, falls back on GTF. IndexTimings passes a null poTiming to
// use it as a test.
int CEdidBase::GetStandardTiming(const SStandard* poEntry, CVidParamTiming* poTiming) const
{
    // An unused entry is 01 01; a first byte of 0 is turned away as well.
    if (poEntry == nullptr || poEntry->m_ucByte0 <= 1)
    {
        return 0;
    }
    // Bytes 81 80 give (129 + 31) * 8 = 1280 pixels, aspect code 2 gives 1280 * 4 / 5 = 1024
    // lines, and rate bits of 0 give 60 Hz.
    const uint32_t uiWidth = (uint32_t(poEntry->m_ucByte0) + 31u) * 8u;
    uint32_t uiRate = (poEntry->m_ucByte1 & 0x3Fu) + 60u;
    uint32_t uiHeight = 0;
    uint32_t uiListType = CVidParamDmt::eModeListType_NormalBlanking;
    bool bOverridden = false;
    for (const SStdByteCodeOverride& oRow : gsc_aoStdByteCodeOverrides)
    {
        if (oRow.m_ucByte0 == poEntry->m_ucByte0 && oRow.m_ucByte1 == poEntry->m_ucByte1)
        {
            uiHeight = oRow.m_uiHeight;
            uiRate = oRow.m_uiRateHz;
            uiListType = oRow.m_uiListType;
            bOverridden = true;
            break;
        }
    }
    if (!bOverridden)
    {
        switch (poEntry->m_ucByte1 >> 6)
        {
            case 0:
                // Code 0 depends on the revision: 16:10 from revision 3 on, 1:1 before. A width of
                // 1280 gives 800 or 1280 lines.
                uiHeight = (m_aucBaseBlock[0x13] > 2) ? uiWidth * 5u / 8u : uiWidth;
                break;
            case 1:
                uiHeight = uiWidth * 3u / 4u;
                break;
            case 2:
                uiHeight = uiWidth * 4u / 5u;
                break;
            default:
                uiHeight = uiWidth * 9u / 16u;
                break;
        }
    }
    if (CVidParamDmt::GetVidParam(0, poTiming, uiWidth, uiHeight, uiRate, CVidParamDmt::EModeListType(uiListType)))
    {
        return 1;
    }
    return CVidParamGtf::GetVidParam(uiWidth, uiHeight, uiRate, poTiming);
}

// uiIndex counts usable entries, not slots. piNative is cleared in every case, as a base block
// entry carries no native mark.
int CEdidBase::GetStandard(unsigned int uiIndex, CVidParamTiming* poTiming, int* piNative) const
{
    if (piNative != nullptr)
    {
        *piNative = 0;
    }
    if (uiIndex >= m_uiStandardCount)
    {
        return 0;
    }
    const SStandard* poEntries = reinterpret_cast<const SStandard*>(m_aucBaseBlock + sc_uiStandardOffset);
    return GetStandardTiming(&poEntries[m_aucStandardIndex[uiIndex]], poTiming);
}

int CEdidBase::GetStandardCount() const
{
    return int(m_uiStandardCount);
}

int CEdidBase::GetDetailed(unsigned int uiIndex, CVidParamTiming* poTiming) const
{
    if (uiIndex >= m_uiDetailedCount)
    {
        return 0;
    }
    return CEdidUtils::ConvertDetailedDescriptorToVidParam(GetDescriptor(m_aucDetailedIndex[uiIndex]), poTiming);
}

int CEdidBase::GetDetailedCount() const
{
    return int(m_uiDetailedCount);
}

// Returns the start of the descriptor numbered uiIndex, from 0, among those with this tag, or
// null. The pointer leads into the stored base block, so it must not be kept across a new load.
const unsigned char* CEdidBase::FindDisplayDescriptor(unsigned int uiTag, unsigned int uiIndex) const
{
    unsigned int uiFound = 0;
    for (unsigned int i = 0; i < msc_uiDescriptorCount; i++)
    {
        const unsigned char* d = GetDescriptor(i).m_aucData;
        if (IsDisplayDescriptor(d) && d[3] == uiTag)
        {
            if (uiFound == uiIndex)
            {
                return d;
            }
            uiFound++;
        }
    }
    return nullptr;
}

// Returns 1 if at least one character was copied. Once the size check has passed, the whole buffer
// is zeroed, so a missing descriptor leaves an empty string.
int CEdidBase::GetMonitorText(unsigned int uiTag, char* pszText, unsigned int uiLength) const
{
    // A shorter buffer could be filled without room for the NUL.
    if (pszText == nullptr || uiLength < sc_uiMinTextBuffer)
    {
        return 0;
    }
    VlnTools_memset(pszText, 0, uiLength);
    const unsigned char* d = FindDisplayDescriptor(uiTag, 0);
    if (d == nullptr)
    {
        return 0;
    }
    unsigned int uiCopied = 0;
    // Text of fewer than 13 characters ends at a tab or line feed. The terminator comes from the
    // memset: a full 13 characters leave pszText[13] as the NUL.
    while (uiCopied < sc_uiDescriptorTextSize)
    {
        const unsigned char c = d[5 + uiCopied];
        if (c == 0x09 || c == 0x0A)
        {
            break;
        }
        pszText[uiCopied++] = char(c);
    }
    return (uiCopied > 0) ? 1 : 0;
}

int CEdidBase::GetMonitorSerialNumber(char* pszText, unsigned int uiLength) const
{
    return GetMonitorText(0xFF, pszText, uiLength);
}

int CEdidBase::GetMonitorString(char* pszText, unsigned int uiLength) const
{
    return GetMonitorText(0xFE, pszText, uiLength);
}

int CEdidBase::GetMonitorName(char* pszText, unsigned int uiLength) const
{
    return GetMonitorText(0xFC, pszText, uiLength);
}

// oLimits is left untouched when there is no range-limits descriptor, so the result has to be
// checked first.
int CEdidBase::GetMonitorRangeLimits(SRangeLimits& oLimits) const
{
    const unsigned char* d = FindDisplayDescriptor(sc_uiRangeLimitsTag, 0);
    if (d == nullptr)
    {
        return 0;
    }
    oLimits.m_uiMinVRateHz = d[5];
    oLimits.m_uiMaxVRateHz = d[6];
    oLimits.m_uiMinHRateKHz = d[7];
    oLimits.m_uiMaxHRateKHz = d[8];
    oLimits.m_uiReserved = 0;
    // The byte counts steps of 10 MHz: 17 becomes 170000 kHz.
    oLimits.m_uiMaxPixelClockKHz = unsigned(d[9]) * 10000u;
    // The offsets exist from revision 4 on; before it byte 4 is reserved and
    // announces nothing. Bits 1-0 offset the vertical rates, bits 3-2 the
    // horizontal ones.
    if (m_aucBaseBlock[0x13] >= 4)
    {
        // With byte 4 at 0x0B the vertical bits are 11 and the horizontal bits 10: vertical rates
        // stored as 1 and 50 become 256 and 305, and only the maximum horizontal rate is raised.
        ApplyRateOffset(d[4] & 0x3u, oLimits.m_uiMinVRateHz, oLimits.m_uiMaxVRateHz);
        ApplyRateOffset((d[4] >> 2) & 0x3u, oLimits.m_uiMinHRateKHz, oLimits.m_uiMaxHRateKHz);
    }
    return 1;
}

// A descriptor with tag 0xFA holds six two-byte entries from byte 5 on. Index 7 goes to the second
// such descriptor and its second entry, at byte 7. A result of 0 can mean an unused entry as well
// as a missing descriptor, so it does not mark the end of the list.
int CEdidBase::GetExtraStdTiming(unsigned int uiIndex, CVidParamTiming& oTiming) const
{
    const unsigned char* d = FindDisplayDescriptor(0xFA, uiIndex / 6u);
    if (d == nullptr)
    {
        return 0;
    }
    const SStandard* poEntry = reinterpret_cast<const SStandard*>(d + 5 + 2 * (uiIndex % 6u));
    return GetStandardTiming(poEntry, &oTiming);
}

// Returns the length of the name written, or 0 if the maker is not in the table or there is no
// room. Given at least one byte of room, an unknown maker leaves an empty string.
int CEdidBase::GetManufacturerName(char* pszName, unsigned int uiLength) const
{
    struct SManufacturer
    {
        const char* m_pszId;
        const char* m_pszName;
    };
    static const SManufacturer s_aoManufaturerTable[] = {
        {"VLN", "Velanor"},
        {"AOC", "AOC"},
        {"API", "Acer"},
        {"APP", "Apple Computer"},
        {"ACI", "Asus"},
        {"AST", "AST Research"},
        {"MAX", "Belinea"},
        {"BNQ", "BenQ"},
        {"BRG", "Bridge"},
        {"CPQ", "Compaq"},
        {"CTX", "CTX"},
        {"CPC", "Daewoo"},
        {"DWE", "Daewoo"},
        {"DEC", "Digital Equipment Corporation"},
        {"DEL", "Dell"},
        {"DPC", "Delta"},
        {"ECS", "Elitegroup"},
        {"EIZ", "EIZO NANAO"},
        {"ENC", "EIZO NANAO"},
        {"NAN", "EIZO NANAO"},
        {"ELS", "ELSA"},
        {"CCP", "EPSON"},
        {"EHJ", "EPSON"},
        {"SEC", "EPSON"},
        {"FPA", "FUJITSU"},
        {"FUJ", "FUJITSU"},
        {"FCM", "Funai"},
        {"GWY", "Gateway"},
        {"HSL", "Hansol"},
        {"HIT", "Hitachi"},
        {"HTC", "Hitachi"},
        {"HWP", "Hewlett Packard"},
        {"HEI", "Hyundai"},
        {"IBM", "IBM"},
        {"ICL", "Fujitsu ICL"},
        {"IVM", "Iiyama"},
        {"IOD", "I-O Data"},
        {"KDS", "KDS"},
        {"GSM", "LG"},
        {"MAG", "MAG InnoVision"},
        {"MIR", "Miro"},
        {"MTC", "Mitac"},
        {"MEL", "Mitsubishi"},
        {"MDD", "Modis"},
        {"NEC", "NEC"},
        {"ADI", "ADI"},
        {"NOK", "Nokia"},
        {"OKI", "OKI"},
        {"PBN", "Packard Bell"},
        {"MEI", "Panasonic"},
        {"PHL", "Philips Consumer Electronics Co."},
        {"PLB", "Palette"},
        {"PGS", "Princeton Graphic Systems"},
        {"PTS", "ProView"},
        {"REL", "Relisys"},
        {"SAM", "Samsung"},
        {"SDI", "Samsung"},
        {"STN", "Samtron"},
        {"SIB", "Sanyo"},
        {"SGX", "Silicon Graphics"},
        {"SML", "Smile"},
        {"SNY", "Sony"},
        {"SPT", "Sceptre"},
        {"STC", "Sampo"},
        {"TAT", "Tatung"},
        {"TAX", "Taxan"},
        {"TEA", "TECO"},
        {"TOS", "Toshiba"},
        {"TTK", "Totoku"},
        {"TRL", "Royal Information"},
        {"TVM", "Taiwan Video & Monitor"},
        {"UNM", "Unisys"},
        {"OQI", "ViewSonic"},
        {"VSC", "ViewSonic"},
        {"SHP", "Sharp"},
        {"FIM", "Fimi"},
        {"NDI", "National Display Systems"},
        {"WKC", "Wen Technology"},
        {"DYS", "Dynamic"},
        {"CTL", "Creative Technology"},
        {"BDS", "Barco Display Systems"},
        {"PHL", "Philips Consumer Electronics Co."},
        {"PPM", "Prima"},
        {"NEC", "NEC-MITSUBISHI ELECTRIC VISUAL SYSTEMS"},
        {"HYC", "Iheeyong"},
        {nullptr, nullptr},
    };
    if (pszName == nullptr)
    {
        return 0;
    }
    if (uiLength > 0)
    {
        pszName[0] = '\0';
    }
    // Bytes 8 and 9 are stored high byte first and hold three letters of five bits, with 1 for A.
    // Bytes 04 43 make 0x0443, which splits into 1, 2 and 3 and so gives ABC.
    const unsigned int uiId = (unsigned(m_aucBaseBlock[0x08]) << 8) | m_aucBaseBlock[0x09];
    const char szId[4] = {char(((uiId >> 10) & 0x1F) + 0x40), char(((uiId >> 5) & 0x1F) + 0x40),
                          char((uiId & 0x1F) + 0x40), '\0'};
    // The search ends at the row of null pointers, which must stay last, and the first match wins.
    for (const SManufacturer* p = s_aoManufaturerTable; p->m_pszId != nullptr; p++)
    {
        if (VlnTools_strncmp(p->m_pszId, szId, 3) == 0)
        {
            if (uiLength == 0)
            {
                return 0;
            }
            VlnTools_strcpy_s(pszName, uiLength, p->m_pszName);
            return int(VlnTools_strlen(pszName));
        }
    }
    return 0;
}

unsigned int CEdidBase::GetExtBlockType(unsigned int uiIndex) const
{
    return (uiIndex == 0 && m_aucBaseBlock[0x12] == 1) ? m_aucBaseBlock[0x7E] : 0u;
}

// Finds how much of a buffer is EDID by stopping at the first block that is all zeros. With 384
// bytes whose third block is the first zero one, the answer is 256; with no zero block, uiSize
// comes back.
unsigned int CEdidBase::GetEdidSizeFromData(unsigned int uiSize, const unsigned char* pucData)
{
    if (uiSize == 0 || pucData == nullptr)
    {
        return 0;
    }
    VLN_ASSERT(uiSize % msc_uiBlockSize == 0);
    // Only whole blocks are scanned; a trailing partial block is never read.
    for (unsigned int uiOffset = 0; uiOffset + msc_uiBlockSize <= uiSize; uiOffset += msc_uiBlockSize)
    {
        bool bAllZero = true;
        for (unsigned int i = 0; i < msc_uiBlockSize && bAllZero; i++)
        {
            bAllZero = pucData[uiOffset + i] == 0;
        }
        if (bAllZero)
        {
            return uiOffset;
        }
    }
    return uiSize;
}
