// Trace ring read-out and decoding of the trace dump tool.
#include "LTraceGrabHelper.h"

#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <new>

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
    CMString text;
    const int64_t signedValue = static_cast<int64_t>(value);
    const unsigned int low32 = static_cast<unsigned int>(value & 0xFFFFFFFFu);
    switch (format & 0xF)
    {
    case eArgFmtNone:
        break;
    case eArgFmtDec8:
    case eArgFmtDec16:
    case eArgFmtDec32:
    case eArgFmtDec64:
        text.Format("%" PRId64, signedValue);
        break;
    case eArgFmtHex8:
        text.Format("0x%.2X", low32);
        break;
    case eArgFmtChr8:
        text.Format("%c", static_cast<char>(value & 0xFF));
        break;
    case eArgFmtHex16:
        text.Format("0x%.4X", low32);
        break;
    case eArgFmtMsg16:
    {
        CMString name = GetStringFromTagHeader(table, value & 0xFFFF);
        if (name.IsEmpty())
            text.Format("0x%04" PRIX64 "    ", value);
        else
            text.Format("%s    ", static_cast<const char*>(name));
        break;
    }
    case eArgFmtHex32:
        text.Format("0x%.8X", low32);
        break;
    case eArgFmtHex64:
        text.Format("0x%" PRIX64, value);
        break;
    case eArgFmtStr8:
    {
        char characters[9] = {};
        GetString8(value, characters);
        text.Format("%s ", characters);
        break;
    }
    default:
        text.Format("0x%08" PRIX64, value);
        break;
    }
    return text;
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
    CMString local;
    uint64_t previousTime = 0;
    bool firstRow = true;
    uint32_t offset = 0;
    while (size - offset >= sc_uiHeadSize)
    {
        STraceData record = {};
        const uint32_t available = size - offset < sizeof(record) ? size - offset : sizeof(record);
        VlnTools_memcpy(&record, &data[offset], available);
        const uint32_t length = CalcDataSize(record);
        if (length > size - offset)
            break;
        const bool end = data[offset] == 0 && data[offset + 1] == 0 && data[offset + 2] == 0 && data[offset + 3] == 0;
        if (m_uiRowCount > eventNumber)
        {
            // Formatted by an earlier call.
        }
        else if (end)
        {
            ++eventNumber;
            break;
        }
        else
        {
            local.AppendFormat("%8u  ", static_cast<unsigned int>(eventNumber));
            local.AppendFormat("%20llu  ", static_cast<unsigned long long>(record.ulTime));
            local.AppendFormat("%10llu  ", static_cast<unsigned long long>(firstRow ? 0 : record.ulTime - previousTime));
            local.AppendFormat("%8u  ", static_cast<unsigned int>(record.usThread));
            const CMString tagText = GetStringFromTagHeader(table, record.usTag);
            if (tagText.IsEmpty())
                local.AppendFormat("0x%08X    ", static_cast<unsigned int>(record.usTag));
            else
                local.AppendFormat("%-20s    ", static_cast<const char*>(tagText));

            const bool error = (record.ucFlags & sc_ucFlagError) != 0;
            CMString i2cText;
            CMString registerText;
            for (uint32_t argument = 1; argument <= 3; ++argument)
            {
                uint32_t format = 0;
                const uint64_t value = GetTraceArgData(record, argument, format);
                if (format == 0)
                    break;
                local.AppendFormat("%-20s", static_cast<const char*>(GetTraceArg(table, format, value)));
                if (argument != 1)
                    continue;
                const uint32_t module = GetModuleId(record.usTag);
                if (module == sc_uiModuleRegister && root != nullptr)
                {
                    // The argument is a byte offset; the database counts bits.
                    const uint64_t bitOffset = (value & 0xFFFFFFFFu) * 8;
                    RegNode* reg =
                        bitOffset <= INT32_MAX ? RegInfoUser_FindRegisterByOffset(root, static_cast<int32_t>(bitOffset)) : nullptr;
                    if (reg != nullptr)
                        registerText = RegInfoClient_GetName(reg);
                    if (error)
                        registerText += CMString(sc_szError);
                }
                else if (module == sc_uiModuleI2c)
                {
                    i2cText = GetStringFromTagHeader(table, MakeI2cComTagHeader(value));
                    if (error)
                        i2cText += CMString(sc_szError);
                }
            }
            if (!i2cText.IsEmpty())
                local.AppendFormat("%s", static_cast<const char*>(i2cText));
            local.AppendFormat("%s", static_cast<const char*>(registerText));
            local.AppendFormat("%-20s", "");
            if ((record.ucFlags & sc_ucFlagRepeated) != 0)
                local.AppendFormat("REP: %8u  ", static_cast<unsigned int>(record.usRepeatCount));
            local.AppendFormat("\n");
            ++m_uiRowCount;
            previousTime = record.ulTime;
            firstRow = false;
        }
        ++eventNumber;
        offset += length;
        if (end || offset >= size)
            break;
    }
    local += CMString("\n\n");
    m_oText += local;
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
