/*
 * Holds what is known about one board: its information structure, a private copy of its PINS image
 * and its connectors. ReadPinsData checks an image and fills the structure from it, while
 * StorePinsData keeps the raw bytes for GetPinsData, and neither calls the other. The information
 * goes in and out as a sized structure, so callers may know only its first part. The text fields
 * are kept terminated by the setters.
 */
#include "XBoard.h"

#include <cstdio>

#include "CMArrayTryAdd.h"
#include "VlnAssert.h"
#include "VlnTools.h"
#include "XPins10Helper.h"

XBoard::XBoard() : m_pucPinsData(nullptr), m_uiPinsDataSize(0)
{
    VlnTools_memset(&m_oInfo, 0, sizeof(m_oInfo));
    m_oInfo.uiSize = sc_uiInfoSize;
    VlnTools_strcpy_s(m_oInfo.szProductName, sc_uiTextSize, "Unknown");
    VlnTools_strcpy_s(m_oInfo.szSerialNumber, sc_uiTextSize, "Unknown");
    VlnTools_strcpy_s(m_oInfo.szPcbNumber, sc_uiTextSize, "Unknown");
    VlnTools_strcpy_s(m_oInfo.szFirmwareVersion, sc_uiTextSize, "Unknown");
}

// Takes over the full structure, uiSize included, without the checks of SetBoardInfo, so info must
// be complete and its texts terminated.
XBoard::XBoard(const tagLBoard_Info& info) : m_pucPinsData(nullptr), m_uiPinsDataSize(0)
{
    VlnTools_memcpy(&m_oInfo, &info, sizeof(m_oInfo));
}

// The board owns the connectors it has accepted and the image copy, and frees both here.
XBoard::~XBoard()
{
    for (int i = 0; i < m_dapoConnectors.GetCount(); ++i)
        delete m_dapoConnectors[i];
    m_dapoConnectors.RemoveAll();
    VlnTools_memset(&m_oInfo, 0, sizeof(m_oInfo));
    delete[] m_pucPinsData;
    m_pucPinsData = nullptr;
    m_uiPinsDataSize = 0;
}

// The caller states in uiSize how much of the structure it has room for, and only that many
// leading bytes are filled. Zero or more than sc_uiInfoSize is refused.
LStatus XBoard::GetBoardInfo(tagLBoard_Info& info) const
{
    const uint32_t size = info.uiSize;
    if (size == 0 || size > sc_uiInfoSize)
        return LStatus_INVALID_PARAM;
    VlnTools_memcpy(&info, &m_oInfo, size);
    // The copy has just overwritten uiSize with the board's own, so the caller's value is put
    // back.
    info.uiSize = size;
    return LStatus_OK;
}

// Replaces only the first uiSize bytes. Fields beyond them keep their present content.
LStatus XBoard::SetBoardInfo(const tagLBoard_Info& info)
{
    const uint32_t size = info.uiSize;
    if (size == 0 || size > sc_uiInfoSize)
        return LStatus_INVALID_PARAM;
    VlnTools_memcpy(&m_oInfo, &info, size);
    // The stored structure is complete whatever size came in, so its size field goes back to the
    // full value.
    m_oInfo.uiSize = sc_uiInfoSize;
    // The text fields stay terminated whatever was copied over them.
    m_oInfo.szProductName[sc_uiTextSize - 1] = '\0';
    m_oInfo.szSerialNumber[sc_uiTextSize - 1] = '\0';
    m_oInfo.szPcbNumber[sc_uiTextSize - 1] = '\0';
    m_oInfo.szFirmwareVersion[sc_uiTextSize - 1] = '\0';
    return LStatus_OK;
}

// No buffer length is passed, so text must have room for sc_uiTextSize bytes. A longer field is
// cut to leave space for the terminator.
LStatus XBoard::GetText(const char* field, char* text)
{
    if (!VLN_ASSERT(text != nullptr))
        return LStatus_FAIL;
    uint32_t i = 0;
    for (; i + 1 < sc_uiTextSize && field[i] != '\0'; ++i)
        text[i] = field[i];
    text[i] = '\0';
    return LStatus_OK;
}

LStatus XBoard::SetText(char* field, uint32_t length, const char* text)
{
    if (!VLN_ASSERT(length != 0 && text != nullptr))
        return LStatus_FAIL;
    // The text need not be terminated, as the length alone decides how much is read. A length of
    // 16 copies 16 bytes and puts the terminator at index 16.
    const uint32_t n = length < sc_uiTextSize ? length : sc_uiTextSize;
    VlnTools_memcpy(field, text, n);
    // A text of 64 bytes or more keeps its first 63.
    if (n < sc_uiTextSize)
        field[n] = '\0';
    field[sc_uiTextSize - 1] = '\0';
    return LStatus_OK;
}

// bit must be 0 to 7, as the flags are one byte. Only the lowest bit of on counts, so 2 clears the
// flag.
int XBoard::SetFlag(int bit, int on)
{
    const uint8_t mask = static_cast<uint8_t>(1u << bit);
    m_oInfo.ucFlags = static_cast<uint8_t>((m_oInfo.ucFlags & ~mask) | ((on & 1) ? mask : 0));
    return 0;
}

// Returns 1 on success and 0 on failure. The image is not const because Pins10Validate may rewrite
// an older header in place, and the reads below depend on that having happened.
int XBoard::ReadPinsData(uint32_t size, unsigned char* image)
{
    if (!VLN_ASSERT(size != 0 && image != nullptr))
        return 0;
    if (!VLN_ASSERT(Pins10Validate(image, size)))
        return 0;

    tagPins10Cpu cpu;
    tagPins10Mem_v2 memory;
    tagPins10Header header;
    VlnTools_memset(&cpu, 0, sizeof(cpu));
    VlnTools_memset(&memory, 0, sizeof(memory));
    VlnTools_memset(&header, 0, sizeof(header));
    if (!VLN_ASSERT(XPins10Helper::GetCpuInfo(image, size, &cpu) &&
                    XPins10Helper::GetPinsMemoryConfig(image, size, &memory) &&
                    XPins10Helper::GetPinsHeader(image, size, &header)))
        return 0;

    m_oInfo.ucFlags = static_cast<uint8_t>((m_oInfo.ucFlags & ~0x07u) | (cpu.usFlags & 0x07u));

    tagPins10FactoryOptions options;
    VlnTools_memset(&options, 0, sizeof(options));
    if (!VLN_ASSERT(XPins10Helper::GetOptInfo(image, size, &options)))
        return 0;
    // The CPU flags went to bits 0 to 2, and the options go to bits 4 to 6: an option value of 5
    // sets 0x50. Bits 3 and 7 keep their value.
    m_oInfo.ucFlags = static_cast<uint8_t>((m_oInfo.ucFlags & ~0x70u) | ((options.uiOptions & 0x07u) << 4));

    m_oInfo.uiCpuMemSizeMB = XPins10Helper::CalcMemorySizeInMB(cpu.aucMemSizeCodes);
    m_oInfo.uiMemSizeMB = XPins10Helper::CalcMemorySizeInMB(memory.aucMemSizeCodes);
    m_oInfo.uiPcbRev = header.uiPcbNumber & 0xFFFF;
    if (!VLN_ASSERT(LSUCCESS(SetProductName(16, header.szProductName))) ||
        !VLN_ASSERT(LSUCCESS(SetSerialNumber(16, header.szSerialNumber))))
        return 0;
    // With the year on top, then month and day, two packed values compare in date order.
    m_oInfo.uiPinsReleaseDate =
        (static_cast<uint32_t>(header.usYear) << 16) | (static_cast<uint32_t>(header.ucMonth) << 8) | header.ucDay;

    const uint32_t pcb = header.uiPcbNumber;
    char text[sc_uiTextSize];
    // The upper half is the number and the next byte the revision: 0x14C60200 gives "5318-02". A
    // nonzero low byte is appended, so 0x14C60201 gives "5318-0201".
    if ((pcb & 0xFF) != 0)
        snprintf(text, sizeof(text), "%04d-%02d%02d", static_cast<int>(pcb >> 16), static_cast<int>((pcb >> 8) & 0xFF),
                 static_cast<int>(pcb & 0xFF));
    else
        snprintf(text, sizeof(text), "%04d-%02d", static_cast<int>(pcb >> 16), static_cast<int>((pcb >> 8) & 0xFF));
    if (!VLN_ASSERT(LSUCCESS(SetPcbNumber(VlnTools_strlen(text), text))))
        return 0;

    m_oInfo.uiChipCount = 1;
    m_oInfo.uiChipIndex = 0;
    return 1;
}

int XBoard::StorePinsData(uint32_t size, const unsigned char* image)
{
    if (!VLN_ASSERT(size != 0 && image != nullptr))
        return 0;
    // The old copy is freed first, so image must not point into it.
    delete[] m_pucPinsData;
    m_pucPinsData = new unsigned char[size];
    VlnTools_memcpy(m_pucPinsData, image, size);
    m_uiPinsDataSize = size;
    return 1;
}

// Returns the number of bytes copied, the smaller of size and what is stored, and 0 for a null
// buffer.
uint32_t XBoard::GetPinsData(uint32_t size, unsigned char* buffer) const
{
    const uint32_t n = size < m_uiPinsDataSize ? size : m_uiPinsDataSize;
    if (n != 0 && VLN_ASSERT(buffer != nullptr))
        VlnTools_memcpy(buffer, m_pucPinsData, n);
    return buffer != nullptr ? n : 0;
}

XConnector* XBoard::GetConnector(uint32_t index)
{
    return index < GetConnectorCount() ? m_dapoConnectors[static_cast<int>(index)] : nullptr;
}

const XConnector* XBoard::GetConnector(uint32_t index) const
{
    return index < GetConnectorCount() ? m_dapoConnectors[static_cast<int>(index)] : nullptr;
}

// A return of 0 hands the connector to the board, which deletes it in its destructor. After -1
// nothing was taken over.
int XBoard::AddConnector(XConnector* connector)
{
    if (connector == nullptr)
        return -1;
    // A connector listed twice would be deleted twice.
    for (int i = 0; i < m_dapoConnectors.GetCount(); ++i)
    {
        if (m_dapoConnectors[i] == connector)
            return -1;
    }
    if (!CMArray_TryAdd(m_dapoConnectors, connector))
        return -1;
    return 0;
}

// The whole text has to match, so "5318-0201" or a board still named "Unknown" gets true.
bool XBoard::IsHpdFilterFromAdvNeeded() const
{
    return VlnTools_strcmp(m_oInfo.szPcbNumber, "5318-02") != 0;
}
