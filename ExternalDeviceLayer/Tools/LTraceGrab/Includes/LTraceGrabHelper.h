// The trace dump tool's worker for one board: copies the board's trace ring
// and the trace string table out of the library, decodes every record into
// one row of a fixed-column table (event number, time, time difference,
// thread, tag, up to three arguments, and the register or I2C device the
// record names), keeps the table in its text, prints it, saves it to a
// zlib-compressed dump file, prints a saved dump file back, or clears the ring.
//
//   CTraceGrabHelper helper(Aurivox_GetDevice(0));
//   helper.DisplayTraceInfo();      // decode and print; 0 or -1
//   helper.SaveTraceInfo(text);     // "LTraceGrab_%Y_%m_%d_-_%I_%M%p.dat" in the current folder,
//                                   // "..._1.dat", "..._2.dat" when taken: no dump is overwritten
//
// Register names come from the register-information tree, which the first
// decode builds and the destructor cleans up again.
//
// Not thread-safe: used by the tool's single thread only.
#pragma once

#include <cstdint>

#include "CMArray.h"
#include "CMString.h"
#include "LAurivox.h"
#include "LStatus.h"

struct RegNode;

class CTraceGrabHelper
{
public:
    // One entry of the trace string table: a tag and its NUL-terminated text.
    struct TraceStringTable
    {
        uint16_t usTag;
        char szText[128];
    };

    // The tool's view of one trace record: a 16-byte little-endian head,
    // then the arguments back to back.
    struct STraceData
    {
        uint8_t ucFlags;   // bit 0 repeated, bit 1 error, bits 4-7 format of argument 3
        uint8_t ucFormats; // bits 4-7 format of argument 1, bits 0-3 format of argument 2
        uint16_t usTag;    // bits 8-15 module, bits 0-7 item
        uint16_t usThread;
        uint16_t usRepeatCount;
        uint64_t ulTime; // ns
        uint8_t aucArgs[24];
    };

    enum EArgFmt : uint32_t
    {
        eArgFmtNone = 0,
        eArgFmtDec8 = 1,
        eArgFmtHex8 = 2,
        eArgFmtChr8 = 3,
        eArgFmtDec16 = 4,
        eArgFmtHex16 = 5,
        eArgFmtMsg16 = 6,
        eArgFmtDec32 = 7,
        eArgFmtHex32 = 8,
        eArgFmtDec64 = 9,
        eArgFmtHex64 = 10,
        eArgFmtStr8 = 11,
    };

    enum EDateFormat : uint32_t
    {
        eDateFull = 0,      // "%Y/%m/%d-%I:%M%p"
        eDateYear = 1,      // "%Y"
        eDateMonth = 2,     // "%m"
        eDateDay = 3,       // "%d"
        eDateHour = 4,      // "%I"
        eDateMinute = 5,    // "%M"
        eDateAmPm = 6,      // "%p"
        eDateFileName = 7,  // "LTraceGrab_%Y_%m_%d_-_%I_%M%p.dat"
    };

    typedef CMArray<TraceStringTable, const TraceStringTable&> CStringTable;

    explicit CTraceGrabHelper(LDEVICE_OBJECT* board);
    virtual ~CTraceGrabHelper();

    // Ring read-out and decoding. GetTraceInfo gives 0, the failing call's
    // result, or LStatus_OUT_OF_MEMORY when a copy cannot be allocated.
    int32_t GetTraceInfo();
    int32_t DisplayTraceInfo();
    LStatus ClearTraceInfo();

    // Dump file.
    int32_t GetDate(char* buffer, uint32_t size, EDateFormat format);
    int32_t SaveTraceInfo(const CMString& text);
    int32_t DisplayTraceInfoFromFile(const char* path);
    int32_t DisplayAndSaveTraceInfo();
    int32_t TraceGrabInfoToFile();

    // The decoding behind GetTraceInfo, over bytes in hand: entries of 130
    // bytes (u16 tag, char[128]) into table; the records of a ring copy of
    // size bytes whose first record is number eventNumber, appended as rows
    // to the text, register names from the structure root (may be null).
    static void LoadStringTable(const uint8_t* data, uint32_t size, CStringTable& table);
    void DecodeTrace(const uint8_t* data, uint32_t size, uint64_t eventNumber, const CStringTable& table, RegNode* root);

    // Pieces of the decoding.
    static CMString GetBoardNameFromDevId(uint32_t deviceId);
    static CMString GetStringFromTagHeader(const CStringTable& table, uint64_t tag);
    static uint64_t GetTraceArgData(const STraceData& record, uint32_t argument, uint32_t& format);
    static CMString GetTraceArg(const CStringTable& table, uint32_t format, uint64_t value);
    static int32_t GetString8(uint64_t value, char* out);
    static uint32_t GetFormatSize(EArgFmt format);
    static uint32_t CalcDataSize(const STraceData& record);
    static uint32_t GetModuleId(uint64_t tag);
    static uint32_t MakeI2cComTagHeader(uint64_t value);

    const CMString& GetText() const { return m_oText; }

    CTraceGrabHelper(const CTraceGrabHelper&) = delete;
    CTraceGrabHelper& operator=(const CTraceGrabHelper&) = delete;

private:
    static const uint32_t sc_auiFormatSizeInByte[16];

    LDEVICE_OBJECT* m_poBoard;
    uint32_t m_uiDatabaseBuilt;
    uint32_t m_uiRowCount;
    CMString m_oText;
};
