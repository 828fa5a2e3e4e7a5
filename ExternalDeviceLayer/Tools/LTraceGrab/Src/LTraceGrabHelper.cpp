// Trace ring read-out and decoding of the trace dump tool.
#include "LTraceGrabHelper.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "LApiTypes.h"
#include "LBoard.h"
#include "LDebug.h"
#include "RegInfo.h"
#include "VlnAssert.h"
#include "VlnTools.h"

namespace
{
const uint32_t sc_uiStringEntrySize = 130;
const uint32_t sc_uiHeadSize = 16;
const uint32_t sc_uiBoardInfoSize = 344;

const uint32_t sc_uiModuleRegister = 0x10;
const uint32_t sc_uiModuleI2c = 0x11;
// Modules with names: bit m - 1 for modules 1, 2, 16, 17, 18, 19 and 35.
const uint64_t sc_ulNamedModules = 0x400078003ull;

const uint8_t sc_ucFlagRepeated = 0x01;
const uint8_t sc_ucFlagError = 0x02;

// The error note after a translation.
const char sc_szError[] = " - (Error)";
const uint32_t sc_uiErrorLength = sizeof(sc_szError) - 1;

// Column widths of a row: "%8u  %20llu  %10llu  %8u  " before the tag,
// "%-20s    " or "0x%08X    " for the tag, "%-20s" for each argument and for
// the empty text that ends the translation, "REP: %8u  " for a repeat count.
const uint32_t sc_uiEventWidth = 8;
const uint32_t sc_uiTimeWidth = 20;
const uint32_t sc_uiDiffWidth = 10;
const uint32_t sc_uiThreadWidth = 8;
const uint32_t sc_uiColumnWidth = 20;
const uint32_t sc_uiRepeatWidth = 8;
const char sc_szRepeat[] = "REP: ";
// The longest the fixed columns get: 10 digits of a 32-bit event number, 20
// of each 64-bit time, 5 of a 16-bit thread, each with its two blanks.
const uint32_t sc_uiFixedMax = 12 + 22 + 22 + 10;
// The longest argument text other than a string-table text: a signed 64-bit
// decimal number.
const uint32_t sc_uiNumberMax = 20;
const uint32_t sc_uiRepeatMax = 5 + 8 + 2;

// The text of a row, written in place. Callers make room first: nothing
// here checks the end of the buffer.
class CCursor
{
public:
    explicit CCursor(char* at) : m_pcAt(at) {}
    char* At() const { return m_pcAt; }

    void Put(const char* text, uint32_t length)
    {
        memcpy(m_pcAt, text, length);
        m_pcAt += length;
    }
    void Blanks(uint32_t count)
    {
        memset(m_pcAt, ' ', count);
        m_pcAt += count;
    }
    // "%-<width>s" of the text written since start.
    void PadFrom(const char* start, uint32_t width)
    {
        const uint32_t written = static_cast<uint32_t>(m_pcAt - start);
        if (written < width)
            Blanks(width - written);
    }
    // "%<width>llu".
    void Unsigned(uint64_t value, uint32_t width)
    {
        char digits[20];
        uint32_t count = 0;
        do
        {
            digits[sizeof(digits) - 1 - count++] = static_cast<char>('0' + value % 10);
            value /= 10;
        } while (value != 0);
        if (count < width)
            Blanks(width - count);
        Put(digits + sizeof(digits) - count, count);
    }
    // "%lld".
    void Signed(int64_t value)
    {
        if (value < 0)
        {
            *m_pcAt++ = '-';
            Unsigned(0 - static_cast<uint64_t>(value), 0);
        }
        else
            Unsigned(static_cast<uint64_t>(value), 0);
    }
    // "0x%.<digits>llX": upper-case, at least that many digits.
    void Hex(uint64_t value, uint32_t minDigits)
    {
        static const char sc_acDigits[] = "0123456789ABCDEF";
        char digits[16];
        uint32_t count = 0;
        do
        {
            digits[sizeof(digits) - 1 - count++] = sc_acDigits[value & 0xF];
            value >>= 4;
        } while (value != 0);
        *m_pcAt++ = '0';
        *m_pcAt++ = 'x';
        for (; count < minDigits; --minDigits)
            *m_pcAt++ = '0';
        Put(digits + sizeof(digits) - count, count);
    }

private:
    char* m_pcAt;
};

// The text of one argument (the table of formats), unpadded. msgText is the
// string-table text of a Msg16 value's tag, null when the table has none.
// At most sc_uiNumberMax characters, or a string-table text and 4 blanks.
void WriteArgText(CCursor& out, uint32_t format, uint64_t value, const char* msgText, uint32_t msgLength)
{
    const uint32_t low32 = static_cast<uint32_t>(value);
    switch (format & 0xF)
    {
    case CTraceGrabHelper::eArgFmtNone:
        break;
    case CTraceGrabHelper::eArgFmtDec8:
    case CTraceGrabHelper::eArgFmtDec16:
    case CTraceGrabHelper::eArgFmtDec32:
    case CTraceGrabHelper::eArgFmtDec64:
        out.Signed(static_cast<int64_t>(value));
        break;
    case CTraceGrabHelper::eArgFmtHex8:
        out.Hex(low32, 2);
        break;
    case CTraceGrabHelper::eArgFmtChr8:
    {
        // "%c" of a NUL leaves an empty text.
        const char character = static_cast<char>(value & 0xFF);
        if (character != '\0')
            out.Put(&character, 1);
        break;
    }
    case CTraceGrabHelper::eArgFmtHex16:
        out.Hex(low32, 4);
        break;
    case CTraceGrabHelper::eArgFmtMsg16:
        if (msgText != nullptr)
            out.Put(msgText, msgLength);
        else
            out.Hex(value, 4);
        out.Blanks(4);
        break;
    case CTraceGrabHelper::eArgFmtHex32:
        out.Hex(low32, 8);
        break;
    case CTraceGrabHelper::eArgFmtHex64:
        out.Hex(value, 1);
        break;
    case CTraceGrabHelper::eArgFmtStr8:
    {
        char characters[9] = {};
        CTraceGrabHelper::GetString8(value, characters);
        out.Put(characters, static_cast<uint32_t>(strlen(characters)));
        out.Blanks(1);
        break;
    }
    default:
        out.Hex(value, 8);
        break;
    }
}

// The first entry of every tag of a string table, found by index: a page of
// 256 entry numbers for each module byte the table uses. Texts with their
// lengths; an entry whose text is empty counts as no text, as the table's
// look-up gives it.
class CTagIndex
{
public:
    explicit CTagIndex(const CTraceGrabHelper::CStringTable& table) : m_roTable(table), m_uiMaxLength(0)
    {
        std::fill(std::begin(m_aiPage), std::end(m_aiPage), -1);
        m_auiLength.resize(static_cast<size_t>(table.GetCount()));
        for (int i = 0; i < table.GetCount(); ++i)
        {
            const CTraceGrabHelper::TraceStringTable& entry = table[i];
            m_auiLength[static_cast<size_t>(i)] = static_cast<uint32_t>(strnlen(entry.szText, sizeof(entry.szText)));
            m_uiMaxLength = std::max(m_uiMaxLength, m_auiLength[static_cast<size_t>(i)]);
            int32_t& page = m_aiPage[entry.usTag >> 8];
            if (page < 0)
            {
                page = static_cast<int32_t>(m_aiEntries.size() / 256);
                m_aiEntries.resize(m_aiEntries.size() + 256, -1);
            }
            int32_t& slot = m_aiEntries[static_cast<size_t>(page) * 256 + (entry.usTag & 0xFF)];
            if (slot < 0)
                slot = i;
        }
    }

    // The tag's text, or null when the table has none (or an empty one).
    const char* Find(uint64_t tag, uint32_t& length) const
    {
        if (tag > 0xFFFF || m_aiPage[tag >> 8] < 0)
            return nullptr;
        const int32_t entry = m_aiEntries[static_cast<size_t>(m_aiPage[tag >> 8]) * 256 + (tag & 0xFF)];
        if (entry < 0 || m_auiLength[static_cast<size_t>(entry)] == 0)
            return nullptr;
        length = m_auiLength[static_cast<size_t>(entry)];
        return m_roTable[entry].szText;
    }

    uint32_t MaxLength() const { return m_uiMaxLength; }

private:
    const CTraceGrabHelper::CStringTable& m_roTable;
    int32_t m_aiPage[256];
    std::vector<int32_t> m_aiEntries;
    std::vector<uint32_t> m_auiLength;
    uint32_t m_uiMaxLength;
};

// The register names of a structure by bit offset, as the database's look-up
// by offset finds them (the first child with that offset; nothing for a node
// that is not a structure), in offset order for a binary search. Made on
// first use: a table of other records needs none.
class CRegisterIndex
{
public:
    explicit CRegisterIndex(RegNode* structure) : m_poStructure(structure), m_bBuilt(false), m_uiMaxLength(0) {}

    // The name of the register at the bit offset, or null.
    const char* Find(int32_t bitOffset, uint32_t& length)
    {
        Build();
        const auto found = std::lower_bound(m_aoRegisters.begin(), m_aoRegisters.end(), bitOffset,
                                            [](const SRegister& reg, int32_t offset) { return reg.iOffset < offset; });
        if (found == m_aoRegisters.end() || found->iOffset != bitOffset || found->pszName == nullptr)
            return nullptr;
        length = found->uiLength;
        return found->pszName;
    }

    uint32_t MaxLength()
    {
        Build();
        return m_uiMaxLength;
    }

private:
    struct SRegister
    {
        int32_t iOffset;
        uint32_t uiLength;
        const char* pszName;
    };

    void Build()
    {
        if (m_bBuilt)
            return;
        m_bBuilt = true;
        if (m_poStructure == nullptr || m_poStructure->m_poItem->iOpcode != eRegInfoStructure)
            return;
        for (RegNode* reg = m_poStructure->m_poChild; reg != nullptr; reg = reg->m_poSibling)
        {
            const char* name = RegInfoClient_GetName(reg);
            const uint32_t length = name != nullptr ? static_cast<uint32_t>(strlen(name)) : 0;
            m_uiMaxLength = std::max(m_uiMaxLength, length);
            m_aoRegisters.push_back(SRegister{reg->m_poItem->iOffset, length, name});
        }
        // Children in offset order already need no sort; a stable one keeps
        // the first child of an offset in front otherwise.
        const auto byOffset = [](const SRegister& a, const SRegister& b) { return a.iOffset < b.iOffset; };
        if (!std::is_sorted(m_aoRegisters.begin(), m_aoRegisters.end(), byOffset))
            std::stable_sort(m_aoRegisters.begin(), m_aoRegisters.end(), byOffset);
    }

    RegNode* m_poStructure;
    bool m_bBuilt;
    uint32_t m_uiMaxLength;
    std::vector<SRegister> m_aoRegisters;
};

// Walks the records of a ring copy as the decoder reads them: whole records
// from the start, until one does not fit into the rest of the buffer, the
// visitor returns false, a record whose first four bytes are zero has been
// visited (end set), or the buffer is used up.
template <class TVisit> void WalkRecords(const uint8_t* data, uint32_t size, TVisit visit)
{
    uint32_t offset = 0;
    while (size - offset >= sc_uiHeadSize)
    {
        CTraceGrabHelper::STraceData record = {};
        const uint32_t available = size - offset < sizeof(record) ? size - offset : sizeof(record);
        VlnTools_memcpy(&record, &data[offset], available);
        const uint32_t length = CTraceGrabHelper::CalcDataSize(record);
        if (length > size - offset)
            break;
        const bool end = data[offset] == 0 && data[offset + 1] == 0 && data[offset + 2] == 0 && data[offset + 3] == 0;
        if (!visit(record, end))
            break;
        offset += length;
        if (end || offset >= size)
            break;
    }
}
} // namespace

const uint32_t CTraceGrabHelper::sc_auiFormatSizeInByte[16] = {0, 1, 1, 1, 2, 2, 2, 4, 4, 8, 8, 8, 0, 0, 0, 0};

CTraceGrabHelper::CTraceGrabHelper(LDEVICE_OBJECT* board) : m_poBoard(board), m_uiDatabaseBuilt(0), m_uiRowCount(0) {}

CTraceGrabHelper::~CTraceGrabHelper()
{
    if (m_uiDatabaseBuilt != 0)
        RegInfoClient_Cleanup();
}

CMString CTraceGrabHelper::GetBoardNameFromDevId(uint32_t deviceId)
{
    return (deviceId & 0xFFF0) == 0x0550 ? CMString("KV5") : CMString();
}

CMString CTraceGrabHelper::GetStringFromTagHeader(const CStringTable& table, uint64_t tag)
{
    for (int i = 0; i < table.GetCount(); ++i)
        if (table[i].usTag == tag)
            return CMString(table[i].szText);
    return CMString();
}

uint32_t CTraceGrabHelper::GetFormatSize(EArgFmt format)
{
    return sc_auiFormatSizeInByte[format & 0xF];
}

uint32_t CTraceGrabHelper::CalcDataSize(const STraceData& record)
{
    return sc_uiHeadSize + GetFormatSize(static_cast<EArgFmt>(record.ucFormats >> 4)) +
           GetFormatSize(static_cast<EArgFmt>(record.ucFormats & 0xF)) +
           GetFormatSize(static_cast<EArgFmt>(record.ucFlags >> 4));
}

uint64_t CTraceGrabHelper::GetTraceArgData(const STraceData& record, uint32_t argument, uint32_t& format)
{
    const uint32_t format1 = record.ucFormats >> 4;
    const uint32_t format2 = record.ucFormats & 0xF;
    const uint32_t format3 = record.ucFlags >> 4;
    uint32_t start = 0;
    switch (argument)
    {
    case 1:
        format = format1;
        break;
    case 2:
        format = format2;
        start = GetFormatSize(static_cast<EArgFmt>(format1));
        break;
    case 3:
        format = format3;
        start = GetFormatSize(static_cast<EArgFmt>(format1)) + GetFormatSize(static_cast<EArgFmt>(format2));
        break;
    default:
        return 0;
    }
    const uint32_t size = GetFormatSize(static_cast<EArgFmt>(format));
    uint64_t value = 0;
    for (uint32_t i = 0; i < size; ++i)
        value |= static_cast<uint64_t>(record.aucArgs[start + i]) << (8 * i);
    return value;
}

int32_t CTraceGrabHelper::GetString8(uint64_t value, char* out)
{
    int32_t hasNul = 0;
    for (int i = 0; i < 8; ++i)
    {
        out[i] = static_cast<char>((value >> (8 * i)) & 0xFF);
        if (out[i] == '\0')
            hasNul = 1;
    }
    return hasNul;
}

CMString CTraceGrabHelper::GetTraceArg(const CStringTable& table, uint32_t format, uint64_t value)
{
    CMString name;
    if ((format & 0xF) == eArgFmtMsg16)
        name = GetStringFromTagHeader(table, value & 0xFFFF);
    char text[sizeof(TraceStringTable::szText) + 4 + sc_uiNumberMax];
    CCursor out(text);
    const uint32_t nameLength = std::min(static_cast<uint32_t>(name.GetLength()), uint32_t(sizeof(TraceStringTable::szText) - 1));
    WriteArgText(out, format, value, name.IsEmpty() ? nullptr : static_cast<const char*>(name), nameLength);
    *out.At() = '\0';
    return CMString(text);
}

uint32_t CTraceGrabHelper::GetModuleId(uint64_t tag)
{
    const uint32_t module = static_cast<uint32_t>((tag >> 8) & 0xFF);
    const uint8_t bit = static_cast<uint8_t>(module - 1);
    return (bit <= 34 && ((sc_ulNamedModules >> bit) & 1) != 0) ? module : 0;
}

uint32_t CTraceGrabHelper::MakeI2cComTagHeader(uint64_t value)
{
    return static_cast<uint32_t>(value & 0xFF) | 0x1100;
}

int32_t CTraceGrabHelper::GetTraceInfo()
{
    if (!VLN_ASSERT(m_poBoard != nullptr))
        return LStatus_FAIL;

    uint32_t size = 0;
    LStatus status = LDebug_GetTraceBuffSize(m_poBoard, &size);
    if (size == 0)
        return status;
    std::unique_ptr<uint8_t[]> ring(new (std::nothrow) uint8_t[size]);
    if (ring == nullptr)
        return LStatus_OUT_OF_MEMORY;
    uint64_t eventNumber = 0;
    status = LDebug_GetTraceData(m_poBoard, size, ring.get(), &eventNumber);
    if (status < 0)
        return status;

    uint32_t tableSize = 0;
    status = LDebug_GetTraceStringTableSize(m_poBoard, &tableSize);
    if (tableSize == 0)
        return status;
    std::unique_ptr<uint8_t[]> tableBytes(new (std::nothrow) uint8_t[tableSize]);
    if (tableBytes == nullptr)
        return LStatus_OUT_OF_MEMORY;
    status = LDebug_GetTraceStringTable(m_poBoard, tableSize, tableBytes.get());
    if (status < 0)
        return status;
    CStringTable table;
    LoadStringTable(tableBytes.get(), tableSize, table);

    tagLBoard_Info info = {};
    info.uiSize = sc_uiBoardInfoSize;
    status = LBoard_GetBoardInformation(m_poBoard, &info);
    if (status < 0)
        return status;
    const CMString boardName = GetBoardNameFromDevId(info.usPciDeviceId);
    if (!VLN_ASSERT(!boardName.IsEmpty()))
        return status;

    if (m_uiDatabaseBuilt == 0)
    {
        RegInfoClient_Init();
        m_uiDatabaseBuilt = 1;
    }
    RegNode* root = RegInfoUser_FindStructureByName(boardName);

    DecodeTrace(ring.get(), size, eventNumber, table, root);
    return LStatus_OK;
}

void CTraceGrabHelper::LoadStringTable(const uint8_t* data, uint32_t size, CStringTable& table)
{
    const uint32_t entries = data != nullptr ? size / sc_uiStringEntrySize : 0;
    table.SetSize(static_cast<int>(entries));
    for (uint32_t i = 0; i < entries; ++i)
    {
        const uint8_t* entry = data + i * sc_uiStringEntrySize;
        TraceStringTable& out = table[static_cast<int>(i)];
        out.usTag = static_cast<uint16_t>(entry[0] | entry[1] << 8);
        VlnTools_memcpy(out.szText, entry + 2, sizeof(out.szText));
        // A text without its NUL is cut at the entry's end.
        out.szText[sizeof(out.szText) - 1] = '\0';
    }
}

void CTraceGrabHelper::DecodeTrace(const uint8_t* data, uint32_t size, uint64_t eventNumber, const CStringTable& table,
                                   RegNode* root)
{
    if (data == nullptr)
        size = 0;
    CTagIndex tags(table);
    CRegisterIndex registers(root);

    // The records that give rows: those numbered from the row count on.
    const auto formatted = [&](uint64_t number, uint32_t rowCount) { return !(rowCount > number); };

    // Room for the rows, from the longest each can be: the rows are then
    // written once, straight into the text.
    uint64_t room = 2;
    {
        uint64_t number = eventNumber;
        uint32_t rowCount = m_uiRowCount;
        WalkRecords(data, size,
                    [&](const STraceData& record, bool end)
                    {
                        if (!formatted(number, rowCount))
                        {
                            ++number;
                            return true;
                        }
                        if (end)
                            return false;
                        uint32_t tagLength = 0;
                        room += sc_uiFixedMax + 4 +
                                (tags.Find(record.usTag, tagLength) != nullptr ? std::max(tagLength, sc_uiColumnWidth) : 10);
                        for (uint32_t argument = 1; argument <= 3; ++argument)
                        {
                            uint32_t format = 0;
                            GetTraceArgData(record, argument, format);
                            if (format == 0)
                                break;
                            room += format == eArgFmtMsg16 ? std::max(tags.MaxLength() + 4, sc_uiColumnWidth)
                                                           : std::max(sc_uiNumberMax, sc_uiColumnWidth);
                            if (argument == 1 && GetModuleId(record.usTag) == sc_uiModuleRegister && root != nullptr)
                                room += registers.MaxLength() + sc_uiErrorLength;
                            else if (argument == 1 && GetModuleId(record.usTag) == sc_uiModuleI2c)
                                room += tags.MaxLength() + sc_uiErrorLength;
                        }
                        room += sc_uiColumnWidth + sc_uiRepeatMax + 1;
                        ++rowCount;
                        ++number;
                        return true;
                    });
    }
    const int start = m_oText.GetLength();
    if (!VLN_ASSERT(room <= static_cast<uint64_t>(INT32_MAX - start)))
        return;
    char* const text = m_oText.GetBuffer(start + static_cast<int>(room));
    CCursor out(text + start);

    uint64_t previousTime = 0;
    bool firstRow = true;
    WalkRecords(data, size,
                [&](const STraceData& record, bool end)
                {
                    if (!formatted(eventNumber, m_uiRowCount))
                    {
                        // Formatted by an earlier call.
                        ++eventNumber;
                        return true;
                    }
                    if (end)
                        return false;
                    out.Unsigned(static_cast<uint32_t>(eventNumber), sc_uiEventWidth);
                    out.Blanks(2);
                    out.Unsigned(record.ulTime, sc_uiTimeWidth);
                    out.Blanks(2);
                    out.Unsigned(firstRow ? 0 : record.ulTime - previousTime, sc_uiDiffWidth);
                    out.Blanks(2);
                    out.Unsigned(record.usThread, sc_uiThreadWidth);
                    out.Blanks(2);
                    uint32_t length = 0;
                    const char* tagText = tags.Find(record.usTag, length);
                    if (tagText == nullptr)
                        out.Hex(record.usTag, 8);
                    else
                    {
                        const char* column = out.At();
                        out.Put(tagText, length);
                        out.PadFrom(column, sc_uiColumnWidth);
                    }
                    out.Blanks(4);

                    const bool error = (record.ucFlags & sc_ucFlagError) != 0;
                    const char* i2cText = nullptr;
                    uint32_t i2cLength = 0;
                    bool i2cError = false;
                    const char* registerText = nullptr;
                    uint32_t registerLength = 0;
                    bool registerError = false;
                    for (uint32_t argument = 1; argument <= 3; ++argument)
                    {
                        uint32_t format = 0;
                        const uint64_t value = GetTraceArgData(record, argument, format);
                        if (format == 0)
                            break;
                        const char* column = out.At();
                        const char* msgText = format == eArgFmtMsg16 ? tags.Find(value & 0xFFFF, length) : nullptr;
                        WriteArgText(out, format, value, msgText, length);
                        out.PadFrom(column, sc_uiColumnWidth);
                        if (argument != 1)
                            continue;
                        const uint32_t module = GetModuleId(record.usTag);
                        if (module == sc_uiModuleRegister && root != nullptr)
                        {
                            // The argument is a byte offset; the database counts bits.
                            const uint64_t bitOffset = (value & 0xFFFFFFFFu) * 8;
                            if (bitOffset <= INT32_MAX)
                                registerText = registers.Find(static_cast<int32_t>(bitOffset), registerLength);
                            registerError = error;
                        }
                        else if (module == sc_uiModuleI2c)
                        {
                            i2cText = tags.Find(MakeI2cComTagHeader(value), i2cLength);
                            i2cError = error;
                        }
                    }
                    if (i2cText != nullptr)
                        out.Put(i2cText, i2cLength);
                    if (i2cError)
                        out.Put(sc_szError, sc_uiErrorLength);
                    if (registerText != nullptr)
                        out.Put(registerText, registerLength);
                    if (registerError)
                        out.Put(sc_szError, sc_uiErrorLength);
                    out.Blanks(sc_uiColumnWidth);
                    if ((record.ucFlags & sc_ucFlagRepeated) != 0)
                    {
                        out.Put(sc_szRepeat, sizeof(sc_szRepeat) - 1);
                        out.Unsigned(record.usRepeatCount, sc_uiRepeatWidth);
                        out.Blanks(2);
                    }
                    out.Put("\n", 1);
                    ++m_uiRowCount;
                    previousTime = record.ulTime;
                    firstRow = false;
                    ++eventNumber;
                    return true;
                });
    out.Put("\n\n", 2);
    const int length = static_cast<int>(out.At() - text);
    VLN_ASSERT(length <= start + static_cast<int>(room));
    m_oText.ReleaseBuffer(length);
}

int32_t CTraceGrabHelper::DisplayTraceInfo()
{
    if (GetTraceInfo() < 0)
        return -1;
    printf("%s", static_cast<const char*>(m_oText));
    return 0;
}

LStatus CTraceGrabHelper::ClearTraceInfo()
{
    return LDebug_ClearTraceData(m_poBoard);
}
