// One trace record, in the byte format readers of the trace ring decode:
//
//   byte 0      bit 0 repeated, bit 1 status record, bits 4-7 format of argument 3
//   byte 1      bits 4-7 format of argument 1, bits 0-3 format of argument 2
//   bytes 2-3   code (never 0)
//   bytes 4-5   low 16 bits of the recording thread's identifier
//   bytes 6-7   repeat count, saturating at 0xFFFF
//   bytes 8-15  real-time clock in ns when stored
//   then the three arguments back to back, each as many low bytes of its
//   value as its format's size (little-endian), at most 40 bytes in all.
//
// A record built by a constructor lives in the object's own 40-byte store; the
// ring also uses XTrace objects as views of records inside it
// (UpdateTraceCode), so the same operations read and change them in place.
#pragma once

#include <cstdint>

#include "LStatus.h"

class XTracesMgr;

class XTrace
{
public:
    enum ArgFmt : unsigned int
    {
        eFmtNone = 0,
        eFmtDec8 = 1,
        eFmtHex8 = 2,
        eFmtChr8 = 3,
        eFmtDec16 = 4,
        eFmtHex16 = 5,
        eFmtMsg16 = 6, // a code of the code-name table
        eFmtDec32 = 7,
        eFmtHex32 = 8,
        eFmtDec64 = 9,
        eFmtHex64 = 10,
        eFmtStr8 = 11, // up to 8 characters, first in the lowest byte, NUL-padded
    };

    static constexpr unsigned int sc_uiHeaderSize = 16;
    static constexpr unsigned int sc_uiMaxSize = 40;

    // An empty record.
    XTrace();
    // A record with a code and up to three arguments (formats taken modulo 16).
    XTrace(unsigned short code, ArgFmt format1 = eFmtNone, unsigned long value1 = 0, ArgFmt format2 = eFmtNone,
           unsigned long value2 = 0, ArgFmt format3 = eFmtNone, unsigned long value3 = 0);
    // The status record of an operation: code with one Msg16 argument naming
    // the status, or, for code 0, the status name code itself and no argument.
    XTrace(LStatus status, unsigned short code);
    // Copies hold the record's bytes in their own store, also copies of views.
    XTrace(const XTrace& other);
    XTrace& operator=(const XTrace& other);
    virtual ~XTrace();

    // Bytes of the three arguments, and of the whole record.
    unsigned int CalcDataSize() const;
    unsigned int GetSize() const;
    static unsigned int GetFormatSize(ArgFmt format);

    // Argument 1, 2 or 3: its format goes to format, its value (zero-extended)
    // is returned; 0 for an argument without bytes. Other indexes give 0 and
    // leave format unchanged.
    unsigned long GetTraceArgData(unsigned int index, unsigned int& format) const;

    // Marks the record repeated and counts one more repetition (up to 0xFFFF);
    // returns the count.
    unsigned short IncreaseRepetitionCounter();

    // Same code, formats and argument bytes; flags, thread, count and time are
    // not compared.
    bool operator==(const XTrace& other) const;

    // Makes this object a view of the record at data; 0 for null.
    int UpdateTraceCode(unsigned char* data);

    // Str8 packing of the first (at most) 8 characters; 0 for null or "".
    static unsigned long SetString8(const char* text);
    // Writes the 8 bytes of a Str8 value (no terminator added); 1 when one of
    // them is NUL, else 0; 0 for a null destination.
    static int GetString8(unsigned long value, char* destination);

    // Header fields.
    unsigned short GetCode() const;
    unsigned short GetThreadId() const;
    unsigned short GetRepeatCount() const;
    uint64_t GetTime() const;
    bool IsRepeated() const;
    bool IsStatus() const;
    const unsigned char* GetData() const { return m_pucData; }

    // Size of the record whose header starts at data.
    static unsigned int GetSizeOf(const unsigned char* data);
    // Name code of a status in the code-name table.
    static unsigned short GetStatusCode(LStatus status);

private:
    friend class XTracesMgr;

    // Time and thread of a record being stored.
    void Stamp(uint64_t timeNs, uint64_t threadId);

    unsigned char* m_pucData;
    unsigned char m_aucStore[sc_uiMaxSize];
};
