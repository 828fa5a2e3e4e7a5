// The code-name table of the trace records: 121 packed entries of 130 bytes,
// an unsigned 16-bit code (little-endian) followed by a 128-byte NUL-padded
// text. The function interface hands it out whole, entry by entry, so the
// entries keep their order.
#pragma once

#include <cstdint>

#pragma pack(push, 1)
struct SXTraceString
{
    uint16_t usCode;
    char szText[128];
};
#pragma pack(pop)

static_assert(sizeof(SXTraceString) == 130, "trace string entries are 130 bytes");

class XTraceStr
{
public:
    static constexpr unsigned int sc_uiEntryCount = 121;

    static const SXTraceString* GetTraceStringTable();
    // Size of the table in bytes (15730).
    static unsigned int GetTraceStringTableSize();
};
