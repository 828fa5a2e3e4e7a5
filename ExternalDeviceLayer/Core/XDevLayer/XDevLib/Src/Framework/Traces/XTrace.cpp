/*
 * Packs one trace record into a compact string of bytes: a header with flags, argument formats,
 * code, thread, repeat count and time, then up to three arguments without gaps. A record lives in
 * the object's own store after construction, or views bytes elsewhere once UpdateTraceCode has
 * been called; reads and in-place updates go through m_pucData in both cases. The length of a
 * record is not stored but derived from its formats, so those must be right before the bytes are
 * copied, compared or walked.
 */
#include "XTrace.h"

#include "VlnTools.h"

namespace
{

// Byte offsets inside the header. The two format bytes are shared: byte 1 holds format 1 in its
// high half and format 2 in its low half, while byte 0 holds format 3 in its high half and the
// flag bits below it.
const unsigned int sc_uiFlagsByte = 0;
const unsigned int sc_uiFormatsByte = 1;
const unsigned int sc_uiCodeOffset = 2;
const unsigned int sc_uiThreadOffset = 4;
const unsigned int sc_uiCountOffset = 6;
const unsigned int sc_uiTimeOffset = 8;
const unsigned char sc_ucRepeated = 0x01;
const unsigned char sc_ucStatus = 0x02;

// Reads low byte first whatever the host's byte order or the alignment: bytes 34 12 give 0x1234. A
// size of 0 gives 0, which is how an absent argument reads.
inline uint64_t GetLe(const unsigned char* data, unsigned int size)
{
    uint64_t value = 0;
    for (unsigned int i = 0; i < size; ++i)
        value |= static_cast<uint64_t>(data[i]) << (8 * i);
    return value;
}

// Keeps just the low size bytes of the value, so wider values are cut without notice, and writes
// nothing for size 0.
inline void SetLe(unsigned char* data, uint64_t value, unsigned int size)
{
    for (unsigned int i = 0; i < size; ++i)
        data[i] = static_cast<unsigned char>(value >> (8 * i));
}

// An index other than 1 or 2 is taken as the third argument, so callers must check the range
// themselves.
inline unsigned int FormatOf(const unsigned char* data, unsigned int index)
{
    switch (index)
    {
        case 1:
            return data[sc_uiFormatsByte] >> 4;
        case 2:
            return data[sc_uiFormatsByte] & 0x0F;
        default:
            return data[sc_uiFlagsByte] >> 4;
    }
}

} // namespace

XTrace::XTrace() : m_pucData(m_aucStore)
{
    VlnTools_memset(m_aucStore, 0, sizeof(m_aucStore));
}

XTrace::XTrace(unsigned short code, ArgFmt format1, unsigned long value1, ArgFmt format2, unsigned long value2,
               ArgFmt format3, unsigned long value3)
    : m_pucData(m_aucStore)
{
    VlnTools_memset(m_aucStore, 0, sizeof(m_aucStore));
    // Formats are cut to four bits first, or a larger value would spill into the neighbouring
    // format or the flags.
    unsigned int f1 = static_cast<unsigned int>(format1) & 0x0F;
    unsigned int f2 = static_cast<unsigned int>(format2) & 0x0F;
    unsigned int f3 = static_cast<unsigned int>(format3) & 0x0F;
    m_aucStore[sc_uiFlagsByte] = static_cast<unsigned char>(f3 << 4);
    m_aucStore[sc_uiFormatsByte] = static_cast<unsigned char>((f1 << 4) | f2);
    SetLe(m_aucStore + sc_uiCodeOffset, code, 2);

    unsigned int at = sc_uiHeaderSize;
    // Each argument starts where the previous one ended. With formats of 4, 1 and 2 bytes they lie
    // at 0, 4 and 5 past the header.
    unsigned int size = GetFormatSize(static_cast<ArgFmt>(f1));
    SetLe(m_aucStore + at, value1, size);
    at += size;
    size = GetFormatSize(static_cast<ArgFmt>(f2));
    SetLe(m_aucStore + at, value2, size);
    at += size;
    SetLe(m_aucStore + at, value3, GetFormatSize(static_cast<ArgFmt>(f3)));
}

// With a code, the record keeps that code and carries the status as its argument: LStatus_TIMEOUT
// for code 0x1101 stores code 0x1101 and argument 0x0103. With code 0 the status code itself
// becomes the record's code and there is no argument.
XTrace::XTrace(LStatus status, unsigned short code) : m_pucData(m_aucStore)
{
    VlnTools_memset(m_aucStore, 0, sizeof(m_aucStore));
    unsigned short name = GetStatusCode(status);
    if (code != 0)
    {
        SetLe(m_aucStore + sc_uiCodeOffset, code, 2);
        m_aucStore[sc_uiFormatsByte] = static_cast<unsigned char>(eFmtMsg16 << 4);
        SetLe(m_aucStore + sc_uiHeaderSize, name, 2);
    }
    else
        SetLe(m_aucStore + sc_uiCodeOffset, name, 2);
    if (status != LStatus_OK)
        m_aucStore[sc_uiFlagsByte] |= sc_ucStatus;
}

// Copies the bytes even when the other record is a view, so the copy does not depend on the viewed
// buffer. Zeroing first leaves the unused tail at 0.
XTrace::XTrace(const XTrace& other) : m_pucData(m_aucStore)
{
    VlnTools_memset(m_aucStore, 0, sizeof(m_aucStore));
    VlnTools_memcpy(m_aucStore, other.m_pucData, other.GetSize());
}

XTrace& XTrace::operator=(const XTrace& other)
{
    if (this != &other)
    {
        // Goes through a local copy because the other record may be a view of this object's own
        // store. Assigning to a view detaches it; the bytes it viewed stay as they were.
        unsigned char copy[sc_uiMaxSize] = {};
        VlnTools_memcpy(copy, other.m_pucData, other.GetSize());
        m_pucData = m_aucStore;
        VlnTools_memcpy(m_aucStore, copy, sizeof(copy));
    }
    return *this;
}

XTrace::~XTrace() {}

unsigned int XTrace::GetFormatSize(ArgFmt format)
{
    // Indexed by format number. Formats 0 and 12 to 15 take no bytes, and the mask keeps the index
    // within the 16 entries.
    static const unsigned int sc_auiFormatSizeInByte[16] = {0, 1, 1, 1, 2, 2, 2, 4, 4, 8, 8, 8, 0, 0, 0, 0};
    return sc_auiFormatSizeInByte[static_cast<unsigned int>(format) & 0x0F];
}

// Needs just the two format bytes, so it can step through records packed in a buffer without
// building an XTrace.
unsigned int XTrace::GetSizeOf(const unsigned char* data)
{
    return sc_uiHeaderSize + GetFormatSize(static_cast<ArgFmt>(FormatOf(data, 1))) +
           GetFormatSize(static_cast<ArgFmt>(FormatOf(data, 2))) +
           GetFormatSize(static_cast<ArgFmt>(FormatOf(data, 3)));
}

unsigned int XTrace::CalcDataSize() const
{
    return GetSizeOf(m_pucData) - sc_uiHeaderSize;
}

unsigned int XTrace::GetSize() const
{
    return GetSizeOf(m_pucData);
}

// An index outside 1 to 3 returns 0 and leaves format untouched. The offset is found by adding the
// sizes of the arguments before it.
unsigned long XTrace::GetTraceArgData(unsigned int index, unsigned int& format) const
{
    if (index < 1 || index > 3)
        return 0;
    unsigned int at = sc_uiHeaderSize;
    for (unsigned int i = 1; i < index; ++i)
        at += GetFormatSize(static_cast<ArgFmt>(FormatOf(m_pucData, i)));
    format = FormatOf(m_pucData, index);
    return GetLe(m_pucData + at, GetFormatSize(static_cast<ArgFmt>(format)));
}

unsigned short XTrace::IncreaseRepetitionCounter()
{
    m_pucData[sc_uiFlagsByte] |= sc_ucRepeated;
    unsigned short count = GetRepeatCount();
    // The count stops at 0xFFFF instead of wrapping to 0. It counts repeats after the first
    // occurrence, so a record seen three times holds 2.
    if (count != 0xFFFF)
    {
        ++count;
        SetLe(m_pucData + sc_uiCountOffset, count, 2);
    }
    return count;
}

// Ignores time, thread, repeat count and the flag bits, so the same event seen later or on another
// thread still matches. Formats are compared before the arguments, which makes this record's data
// size valid for both sides.
bool XTrace::operator==(const XTrace& other) const
{
    const unsigned char* a = m_pucData;
    const unsigned char* b = other.m_pucData;
    return a[sc_uiCodeOffset] == b[sc_uiCodeOffset] && a[sc_uiCodeOffset + 1] == b[sc_uiCodeOffset + 1] &&
           a[sc_uiFormatsByte] == b[sc_uiFormatsByte] && (a[sc_uiFlagsByte] >> 4) == (b[sc_uiFlagsByte] >> 4) &&
           VlnTools_memcmp(a + sc_uiHeaderSize, b + sc_uiHeaderSize, CalcDataSize()) == 0;
}

int XTrace::UpdateTraceCode(unsigned char* data)
{
    if (data == nullptr)
        return 0;
    // Only the pointer is taken: the buffer must outlive the view, and later changes such as Stamp
    // write into it.
    m_pucData = data;
    return 1;
}

unsigned long XTrace::SetString8(const char* text)
{
    unsigned long value = 0;
    if (text == nullptr)
        return 0;
    // The first character goes into the lowest byte, so "AB" gives 0x4241. Text beyond eight
    // characters is dropped.
    for (unsigned int i = 0; i < 8 && text[i] != '\0'; ++i)
        value |= static_cast<unsigned long>(static_cast<unsigned char>(text[i])) << (8 * i);
    return value;
}

// Destination must have room for eight characters. A result of 0 for a valid destination means all
// eight are in use and no terminator was written, so the caller must not treat it as a C string.
int XTrace::GetString8(unsigned long value, char* destination)
{
    if (destination == nullptr)
        return 0;
    int terminated = 0;
    for (unsigned int i = 0; i < 8; ++i)
    {
        destination[i] = static_cast<char>(value >> (8 * i));
        if (destination[i] == '\0')
            terminated = 1;
    }
    return terminated;
}

unsigned short XTrace::GetCode() const
{
    return static_cast<unsigned short>(GetLe(m_pucData + sc_uiCodeOffset, 2));
}

unsigned short XTrace::GetThreadId() const
{
    return static_cast<unsigned short>(GetLe(m_pucData + sc_uiThreadOffset, 2));
}

unsigned short XTrace::GetRepeatCount() const
{
    return static_cast<unsigned short>(GetLe(m_pucData + sc_uiCountOffset, 2));
}

uint64_t XTrace::GetTime() const
{
    return GetLe(m_pucData + sc_uiTimeOffset, 8);
}

bool XTrace::IsRepeated() const
{
    return (m_pucData[sc_uiFlagsByte] & sc_ucRepeated) != 0;
}

bool XTrace::IsStatus() const
{
    return (m_pucData[sc_uiFlagsByte] & sc_ucStatus) != 0;
}

void XTrace::Stamp(uint64_t timeNs, uint64_t threadId)
{
    SetLe(m_pucData + sc_uiTimeOffset, timeNs, 8);
    // Two bytes are kept of the thread id, so different threads can show the same number.
    SetLe(m_pucData + sc_uiThreadOffset, threadId, 2);
}

// These values must stay in step with the status names in XTraceStr's table; a status not listed
// here becomes 0x01FF.
unsigned short XTrace::GetStatusCode(LStatus status)
{
    switch (status)
    {
        case LStatus_OK:
            return 0x0100;
        case LStatus_FAIL:
            return 0x0101;
        case LStatus_INVALID_PARAM:
            return 0x0102;
        case LStatus_TIMEOUT:
            return 0x0103;
        case LStatus_NO_MORE_DATA:
            return 0x0104;
        case LStatus_OUT_OF_MEMORY:
            return 0x0105;
        case LStatus_OUT_OF_RESOURCES:
            return 0x0106;
        case LStatus_RESOURCES_BUSY:
            return 0x0107;
        case LStatus_ACCESS_DENIED:
            return 0x0108;
        case LStatus_UNSUPPORTED:
            return 0x0109;
        case LStatus_CANCELED:
            return 0x010A;
        case LStatus_NOT_OPTIMAL:
            return 0x010B;
        case LStatus_HARDWARE_MALFUNCTION:
            return 0x010C;
        default:
            return 0x01FF;
    }
}
