// Debug trace interface: a board's trace ring and the trace string table
// copied out of the library, their sizes, and the clearing of the ring. The
// ring is read and cleared under its own lock, so a copy is consistent while
// other threads keep tracing. None of these functions prints a message.
#pragma once

#include <stdint.h>

#include "LAurivox.h"

#ifdef __cplusplus
extern "C"
{
#endif

    // Used bytes of the ring: 0, or -1 when it is empty; -2 for a missing argument or trace ring.
    LStatus LDebug_GetTraceBuffSize(LDEVICE_OBJECT* device, uint32_t* size);
    // Total size of the ring: 0, or -1 when it is 0.
    LStatus LDebug_GetTraceTotalSize(LDEVICE_OBJECT* device, uint32_t* size);
    // Whole records, oldest first, at most size bytes, the rest of the buffer
    // zero; first: number of the first record copied. -1 for an empty ring.
    LStatus LDebug_GetTraceData(LDEVICE_OBJECT* device, uint32_t size, uint8_t* buffer, uint64_t* first);
    // 0 emptied (the record numbering goes on), -1 refused.
    LStatus LDebug_ClearTraceData(LDEVICE_OBJECT* device);
    // Bytes of the trace string table (121 entries of 130 bytes).
    LStatus LDebug_GetTraceStringTableSize(LDEVICE_OBJECT* device, uint32_t* size);
    // Whole 130-byte entries in table order, as many as fit; the rest zero.
    LStatus LDebug_GetTraceStringTable(LDEVICE_OBJECT* device, uint32_t size, uint8_t* buffer);

#ifdef __cplusplus
}
#endif
