// A full trace ring of hand-made records, and the plain rendering of the
// table the trace decoder makes of it, for the decoder's whole-output test and
// its benchmark.
//
//   const std::vector<uint8_t> ring = TraceRingSample_MakeFullRing(0x8000, seed, kv5);
//   const std::vector<STraceSampleEntry> table = TraceRingSample_StringTable();
//   uint32_t rowCount = 0;
//   const std::vector<STraceSampleRow> rows = TraceRingSample_Rows(ring, first, table, kv5, rowCount);
//   const std::string text = TraceRingSample_Text(rows);
//
// The ring holds records of every kind the decoder prints: register accesses
// at offsets of the structure's registers and at offsets without one, I2C
// transfers to named and unnamed addresses, status texts and unknown codes,
// every argument format (also 12 to 15, and a first argument of format 0),
// error and repeated records, unknown tags and times that step back. Records
// lie back to back from the start; the bytes after the last whole record are
// zero, as the debug interface hands a ring out.
//
// The rendering follows the row rules literally: the texts of every row are
// made first (TraceRingSample_Rows, with linear look-ups), each row gets its
// format (TraceRingSample_Lines), then TraceRingSample_Write writes the table
// with one snprintf per row, the plain loop the decoder's speed is measured
// against.
#pragma once

#include <cinttypes>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "RegInfo.h"
#include "XTracesMgr.h"

struct STraceSampleEntry
{
    uint16_t usTag;
    std::string oText;
};

// One row's pieces, as the plain loop prints them.
struct STraceSampleRow
{
    uint32_t uiEvent;
    uint64_t ulTime;
    uint64_t ulDiff;
    uint32_t uiThread;
    bool bTagNamed;
    uint32_t uiTag;
    std::string oTag;
    std::vector<std::string> aoArgs;
    std::string oI2c;
    std::string oRegister;
    bool bRepeated;
    uint32_t uiRepeatCount;
};

namespace TraceRingSampleDetail
{
const uint32_t sc_auiSize[16] = {0, 1, 1, 1, 2, 2, 2, 4, 4, 8, 8, 8, 0, 0, 0, 0};

// A small deterministic generator (xorshift).
class CRandom
{
public:
    explicit CRandom(uint32_t seed) : m_uiState(seed * 2654435761u + 1u) {}
    uint32_t Next()
    {
        m_uiState ^= m_uiState << 13;
        m_uiState ^= m_uiState >> 17;
        m_uiState ^= m_uiState << 5;
        return m_uiState;
    }
    uint32_t Below(uint32_t n) { return Next() % n; }
    uint64_t Next64() { return (static_cast<uint64_t>(Next()) << 32) | Next(); }

private:
    uint32_t m_uiState;
};

struct SRecord
{
    uint8_t ucFlags = 0;
    uint16_t usTag = 0;
    uint16_t usThread = 0;
    uint16_t usRepeat = 0;
    uint64_t ulTime = 0;
    uint32_t auiFormat[3] = {0, 0, 0};
    uint64_t aulValue[3] = {0, 0, 0};

    void Arg(int n, uint32_t format, uint64_t value)
    {
        auiFormat[n] = format;
        aulValue[n] = value;
    }
    uint32_t Size() const { return 16 + sc_auiSize[auiFormat[0]] + sc_auiSize[auiFormat[1]] + sc_auiSize[auiFormat[2]]; }
    void Store(uint8_t* out) const
    {
        out[0] = static_cast<uint8_t>(ucFlags | auiFormat[2] << 4);
        out[1] = static_cast<uint8_t>(auiFormat[0] << 4 | auiFormat[1]);
        out[2] = static_cast<uint8_t>(usTag);
        out[3] = static_cast<uint8_t>(usTag >> 8);
        out[4] = static_cast<uint8_t>(usThread);
        out[5] = static_cast<uint8_t>(usThread >> 8);
        out[6] = static_cast<uint8_t>(usRepeat);
        out[7] = static_cast<uint8_t>(usRepeat >> 8);
        for (int i = 0; i < 8; ++i)
            out[8 + i] = static_cast<uint8_t>(ulTime >> (8 * i));
        uint32_t at = 16;
        for (int n = 0; n < 3; ++n)
            for (uint32_t i = 0; i < sc_auiSize[auiFormat[n]]; ++i)
                out[at++] = static_cast<uint8_t>(aulValue[n] >> (8 * i));
    }
};

inline uint64_t Value(const uint8_t* bytes, uint32_t size)
{
    uint64_t value = 0;
    for (uint32_t i = 0; i < size; ++i)
        value |= static_cast<uint64_t>(bytes[i]) << (8 * i);
    return value;
}

inline const std::string* Find(const std::vector<STraceSampleEntry>& table, uint64_t tag)
{
    for (const STraceSampleEntry& entry : table)
        if (entry.usTag == tag)
            return &entry.oText;
    return nullptr;
}

inline std::string Printed(const char* format, ...) __attribute__((format(printf, 1, 2)));
inline std::string Printed(const char* format, ...)
{
    char text[512];
    va_list arguments;
    va_start(arguments, format);
    vsnprintf(text, sizeof(text), format, arguments);
    va_end(arguments);
    return text; // up to the first NUL, as a formatted string is taken
}

inline std::string ArgText(const std::vector<STraceSampleEntry>& table, uint32_t format, uint64_t value)
{
    const unsigned int low32 = static_cast<unsigned int>(value);
    switch (format)
    {
    case 1:
    case 4:
    case 7:
    case 9:
        return Printed("%" PRId64, static_cast<int64_t>(value));
    case 2:
        return Printed("0x%.2X", low32);
    case 3:
        return Printed("%c", static_cast<char>(value & 0xFF));
    case 5:
        return Printed("0x%.4X", low32);
    case 6:
    {
        const std::string* name = Find(table, value & 0xFFFF);
        return name != nullptr && !name->empty() ? Printed("%s    ", name->c_str()) : Printed("0x%04" PRIX64 "    ", value);
    }
    case 8:
        return Printed("0x%.8X", low32);
    case 10:
        return Printed("0x%" PRIX64, value);
    case 11:
    {
        char characters[9] = {};
        for (int i = 0; i < 8; ++i)
            characters[i] = static_cast<char>(value >> (8 * i));
        return Printed("%s ", characters);
    }
    default:
        return Printed("0x%08" PRIX64, value);
    }
}
} // namespace TraceRingSampleDetail

// The device layer's string table, entry by entry.
inline std::vector<STraceSampleEntry> TraceRingSample_StringTable()
{
    std::vector<STraceSampleEntry> table;
    const SXTraceString* entries = XTracesMgr::GetTraceStringTable();
    for (unsigned int i = 0; i < XTracesMgr::GetTraceStringTableSize() / sizeof(SXTraceString); ++i)
        table.push_back(STraceSampleEntry{entries[i].usCode, std::string(entries[i].szText, strnlen(entries[i].szText, 128))});
    return table;
}

// The same table as the bytes the debug interface hands out.
inline std::vector<uint8_t> TraceRingSample_StringTableBytes()
{
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(XTracesMgr::GetTraceStringTable());
    return std::vector<uint8_t>(bytes, bytes + XTracesMgr::GetTraceStringTableSize());
}

// A ring of size bytes filled with records while the next one fits; the
// register offsets come from the structure (none when it is null).
inline std::vector<uint8_t> TraceRingSample_MakeFullRing(uint32_t size, uint32_t seed, RegNode* structure)
{
    using namespace TraceRingSampleDetail;
    std::vector<uint32_t> offsets;
    if (structure != nullptr)
        for (RegNode* reg = structure->m_poChild; reg != nullptr; reg = reg->m_poSibling)
            offsets.push_back(static_cast<uint32_t>(reg->m_poItem->iOffset) / 8);
    CRandom random(seed);
    const uint16_t threads[] = {1234, 1301, 77, 65535};
    const uint8_t addresses[] = {0x98, 0x9A, 0x20, 0xA0, 0x60, 0xCA, 0x08, 0x42};
    const char* const words[] = {"TRACE", "ABCDEFGH", "a%sb", "x", "\xE9t\xE9", ""};
    std::vector<uint8_t> ring(size, 0);
    uint64_t time = 1000000000000ull;
    uint32_t at = 0;
    for (;;)
    {
        SRecord record;
        time = random.Below(100) == 0 ? time - random.Below(5000) : time + random.Below(100000);
        record.ulTime = time;
        record.usThread = threads[random.Below(4)];
        const uint32_t kind = random.Below(100);
        if (kind < 60)
        {
            const uint16_t tags[] = {0x1001, 0x1002, 0x1003, 0x1004, 0x1005, 0x1006, 0x1007};
            record.usTag = tags[random.Below(7)];
            uint32_t offset = random.Below(65536);
            if (!offsets.empty() && random.Below(10) != 0)
                offset = offsets[random.Below(static_cast<uint32_t>(offsets.size()))];
            record.Arg(0, random.Below(5) == 0 ? 5 : 8, offset);
            if (random.Below(8) != 0)
                record.Arg(1, 8, random.Next());
        }
        else if (kind < 70)
        {
            record.usTag = random.Below(2) == 0 ? 0x1101 : 0x1102;
            record.Arg(0, 2, addresses[random.Below(8)] | (random.Next() & 0xFF00u));
            record.Arg(1, 2, random.Below(256));
            if (random.Below(2) == 0)
                record.Arg(2, 2, random.Below(256));
        }
        else if (kind < 76)
        {
            const uint16_t codes[] = {0x0100, 0x0101, 0x0103, 0x010C, 0x01FF, 0x4242, 0xBEEF};
            record.usTag = random.Below(4) == 0 ? 0x7778 : static_cast<uint16_t>(0x0200 + random.Below(0x20));
            record.Arg(0, 6, codes[random.Below(7)]);
        }
        else if (kind < 82)
        {
            const uint32_t formats[] = {1, 4, 7, 9};
            record.usTag = static_cast<uint16_t>(0x2300 + random.Below(14));
            for (int n = 0; n < 3; ++n)
                record.Arg(n, formats[random.Below(4)], random.Below(3) == 0 ? ~0ull - random.Below(1000) : random.Next64());
        }
        else if (kind < 86)
        {
            record.usTag = 0x230C;
            record.Arg(0, 3, random.Below(4) == 0 ? 0 : 32 + random.Below(224));
            const char* word = words[random.Below(6)];
            uint64_t value = 0;
            for (size_t i = 0; i < 8 && word[i] != '\0'; ++i)
                value |= static_cast<uint64_t>(static_cast<uint8_t>(word[i])) << (8 * i);
            record.Arg(1, 11, value);
        }
        else if (kind < 90)
        {
            const uint32_t formats[] = {2, 5, 10};
            record.usTag = 0x2306;
            for (int n = 0; n < 3; ++n)
                record.Arg(n, formats[random.Below(3)], random.Next64());
        }
        else if (kind < 93)
        {
            record.usTag = static_cast<uint16_t>(0x1000 + random.Below(0x400));
            record.Arg(random.Below(3), 12 + random.Below(4), 0);
            record.Arg(0, record.auiFormat[0] == 0 ? 8 : record.auiFormat[0], random.Next());
        }
        else if (kind < 96)
            record.usTag = random.Below(2) == 0 ? static_cast<uint16_t>(0x7000 + random.Below(0x1000)) : 0x2301;
        else if (kind < 98)
        {
            record.usTag = 0x1004;
            record.Arg(1, 7, random.Next());
        }
        else
        {
            record.usTag = random.Below(2) == 0 ? 0x1101 : 0x1005;
            if (random.Below(2) == 0)
                record.Arg(0, 1, random.Below(256));
        }
        if (random.Below(25) == 0)
            record.ucFlags |= 0x02;
        if (random.Below(15) == 0)
        {
            record.ucFlags |= 0x01;
            record.usRepeat = static_cast<uint16_t>(random.Next());
        }
        if (at + record.Size() > size)
            break;
        record.Store(&ring[at]);
        at += record.Size();
    }
    return ring;
}

// The rows one decode of the ring formats; rowCount is the decoder's count of
// rows formatted so far, updated as the decoder updates its own.
inline std::vector<STraceSampleRow> TraceRingSample_Rows(const std::vector<uint8_t>& ring, uint64_t eventNumber,
                                                         const std::vector<STraceSampleEntry>& table, RegNode* structure,
                                                         uint32_t& rowCount)
{
    using namespace TraceRingSampleDetail;
    std::vector<STraceSampleRow> rows;
    const uint32_t size = static_cast<uint32_t>(ring.size());
    uint64_t previousTime = 0;
    uint32_t offset = 0;
    while (size - offset >= 16)
    {
        const uint8_t* record = &ring[offset];
        const uint32_t formats[3] = {static_cast<uint32_t>(record[1] >> 4), static_cast<uint32_t>(record[1] & 0xF),
                                     static_cast<uint32_t>(record[0] >> 4)};
        const uint32_t length = 16 + sc_auiSize[formats[0]] + sc_auiSize[formats[1]] + sc_auiSize[formats[2]];
        if (length > size - offset)
            break;
        const bool end = record[0] == 0 && record[1] == 0 && record[2] == 0 && record[3] == 0;
        if (rowCount > eventNumber)
        {
        }
        else if (end)
            break;
        else
        {
            STraceSampleRow row;
            const uint32_t tag = static_cast<uint32_t>(Value(record + 2, 2));
            row.uiEvent = static_cast<uint32_t>(eventNumber);
            row.ulTime = Value(record + 8, 8);
            row.ulDiff = rows.empty() ? 0 : row.ulTime - previousTime;
            row.uiThread = static_cast<uint32_t>(Value(record + 4, 2));
            row.uiTag = tag;
            const std::string* tagText = Find(table, tag);
            row.bTagNamed = tagText != nullptr && !tagText->empty();
            row.oTag = row.bTagNamed ? *tagText : std::string();
            const bool error = (record[0] & 0x02) != 0;
            uint32_t at = 16;
            for (int n = 0; n < 3; ++n)
            {
                const uint64_t value = Value(record + at, sc_auiSize[formats[n]]);
                at += sc_auiSize[formats[n]];
                if (formats[n] == 0)
                    break;
                row.aoArgs.push_back(ArgText(table, formats[n], value));
                if (n != 0)
                    continue;
                const uint32_t module = (tag >> 8) & 0xFF;
                if (module == 0x10 && structure != nullptr)
                {
                    const uint64_t bitOffset = (value & 0xFFFFFFFFu) * 8;
                    RegNode* reg =
                        bitOffset <= INT32_MAX ? RegInfoUser_FindRegisterByOffset(structure, static_cast<int32_t>(bitOffset)) : nullptr;
                    if (reg != nullptr)
                        row.oRegister = RegInfoClient_GetName(reg);
                    if (error)
                        row.oRegister += " - (Error)";
                }
                else if (module == 0x11)
                {
                    const std::string* device = Find(table, (value & 0xFF) | 0x1100);
                    if (device != nullptr)
                        row.oI2c = *device;
                    if (error)
                        row.oI2c += " - (Error)";
                }
            }
            row.bRepeated = (record[0] & 0x01) != 0;
            row.uiRepeatCount = static_cast<uint32_t>(Value(record + 6, 2));
            rows.push_back(row);
            ++rowCount;
            previousTime = row.ulTime;
        }
        ++eventNumber;
        offset += length;
        if (end || offset >= size)
            break;
    }
    return rows;
}

// The rows prepared for the plain loop: per row one format and the argument
// list it consumes whole, so that each row is one snprintf call.
struct STraceSampleLine
{
    std::string oFormat;
    uint32_t uiEvent;
    unsigned long long ullTime;
    unsigned long long ullDiff;
    uint32_t uiThread;
    uint32_t uiTag;           // 0 when the tag is named ("%.0X" prints nothing)
    const char* apszText[7];  // tag, three arguments, I2C device, register, blanks
    uint32_t uiRepeatCount;   // 0 when not repeated
};

inline std::vector<STraceSampleLine> TraceRingSample_Lines(const std::vector<STraceSampleRow>& rows)
{
    std::vector<STraceSampleLine> lines;
    for (const STraceSampleRow& row : rows)
    {
        STraceSampleLine line;
        line.oFormat = "%8u  %20llu  %10llu  %8u  ";
        line.oFormat += row.bTagNamed ? "%.0X%-20s    " : "0x%08X%.0s    ";
        line.uiEvent = row.uiEvent;
        line.ullTime = row.ulTime;
        line.ullDiff = row.ulDiff;
        line.uiThread = row.uiThread;
        line.uiTag = row.bTagNamed ? 0 : row.uiTag;
        line.apszText[0] = row.oTag.c_str();
        for (size_t n = 0; n < 3; ++n)
        {
            line.oFormat += n < row.aoArgs.size() ? "%-20s" : "%.0s";
            line.apszText[1 + n] = n < row.aoArgs.size() ? row.aoArgs[n].c_str() : "";
        }
        line.oFormat += row.oI2c.empty() ? "%.0s" : "%s";
        line.apszText[4] = row.oI2c.c_str();
        line.oFormat += "%s%-20s";
        line.apszText[5] = row.oRegister.c_str();
        line.apszText[6] = "";
        line.oFormat += row.bRepeated ? "REP: %8u  \n" : "%.0u\n";
        line.uiRepeatCount = row.bRepeated ? row.uiRepeatCount : 0;
        lines.push_back(line);
    }
    return lines;
}

// The plain loop: the table into out (room bytes), one snprintf per row.
// Returns the length written, or room when it did not fit.
inline size_t TraceRingSample_Write(const std::vector<STraceSampleLine>& lines, char* out, size_t room)
{
    size_t at = 0;
    for (const STraceSampleLine& line : lines)
    {
        const int n = snprintf(out + at, room - at, line.oFormat.c_str(), line.uiEvent, line.ullTime, line.ullDiff,
                               line.uiThread, line.uiTag, line.apszText[0], line.apszText[1], line.apszText[2],
                               line.apszText[3], line.apszText[4], line.apszText[5], line.apszText[6],
                               line.uiRepeatCount);
        if (n < 0 || static_cast<size_t>(n) >= room - at)
            return room;
        at += static_cast<size_t>(n);
    }
    if (room - at < 3)
        return room;
    memcpy(out + at, "\n\n", 3);
    return at + 2;
}

// The table of the rows as a string.
inline std::string TraceRingSample_Text(const std::vector<STraceSampleRow>& rows)
{
    std::vector<char> buffer(1024 * (rows.size() + 1));
    const size_t length = TraceRingSample_Write(TraceRingSample_Lines(rows), buffer.data(), buffer.size());
    return std::string(buffer.data(), length);
}
