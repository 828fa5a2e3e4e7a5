// Debug trace interface over a board's trace ring.
#include "LDebug.h"

#include "LDevices.h"
#include "VlnTools.h"
#include "XContext.h"
#include "XTracesMgr.h"

namespace
{
// Table and buffer sizes are in bytes; this converts them to whole entries.
const uint32_t sc_uiStringEntrySize = sizeof(SXTraceString);

XTracesMgr* TracesOf(LDEVICE_OBJECT* device)
{
    XContext* context = LDevice_GetXContext(device);
    return context != nullptr ? context->m_poTracesMgr : nullptr;
}
} // namespace

// A size of zero is still stored in *size, but reported as LStatus_FAIL.
extern "C" LStatus LDebug_GetTraceBuffSize(LDEVICE_OBJECT* device, uint32_t* size)
{
    XTracesMgr* traces = TracesOf(device);
    if (size == nullptr || traces == nullptr)
        return LStatus_INVALID_PARAM;
    *size = traces->GetTraceSize();
    return *size != 0 ? LStatus_OK : LStatus_FAIL;
}

extern "C" LStatus LDebug_GetTraceTotalSize(LDEVICE_OBJECT* device, uint32_t* size)
{
    XTracesMgr* traces = TracesOf(device);
    if (size == nullptr || traces == nullptr)
        return LStatus_INVALID_PARAM;
    *size = traces->GetTraceTotalSize();
    return *size != 0 ? LStatus_OK : LStatus_FAIL;
}

// *first is written on success only. The buffer is cleared beforehand, so the part behind the
// copied records reads as zero, which is the end mark for a reader.
extern "C" LStatus LDebug_GetTraceData(LDEVICE_OBJECT* device, uint32_t size, uint8_t* buffer, uint64_t* first)
{
    if (first == nullptr || device == nullptr || buffer == nullptr || size == 0)
        return LStatus_INVALID_PARAM;
    XTracesMgr* traces = TracesOf(device);
    if (traces == nullptr)
        return LStatus_INVALID_PARAM;
    VlnTools_memset(buffer, 0, size);
    // Whole records only, so that a reader stopping at the first zero record
    // never meets a cut one.
    unsigned int copied = size;
    // copied goes in as the room in the buffer and comes back as the amount stored. Nothing stored
    // counts as a failure.
    unsigned long overwritten = 0;
    if (traces->GetTraceBuff(buffer, copied, overwritten) == 0 || copied == 0)
        return LStatus_FAIL;
    *first = overwritten;
    return LStatus_OK;
}

extern "C" LStatus LDebug_ClearTraceData(LDEVICE_OBJECT* device)
{
    XTracesMgr* traces = TracesOf(device);
    if (traces == nullptr)
        return LStatus_INVALID_PARAM;
    return traces->ClearTraceBuffer() == 1 ? LStatus_OK : LStatus_FAIL;
}

extern "C" LStatus LDebug_GetTraceStringTableSize(LDEVICE_OBJECT* device, uint32_t* size)
{
    XTracesMgr* traces = TracesOf(device);
    if (size == nullptr || traces == nullptr)
        return LStatus_INVALID_PARAM;
    *size = XTracesMgr::GetTraceStringTableSize();
    return *size != 0 ? LStatus_OK : LStatus_FAIL;
}

extern "C" LStatus LDebug_GetTraceStringTable(LDEVICE_OBJECT* device, uint32_t size, uint8_t* buffer)
{
    if (buffer == nullptr || device == nullptr || size == 0)
        return LStatus_INVALID_PARAM;
    // The string table is the same for each board and needs no instance; the lookup only makes
    // sure that the device has a trace manager.
    if (TracesOf(device) == nullptr)
        return LStatus_FAIL;
    VlnTools_memset(buffer, 0, size);
    const uint32_t entries = XTracesMgr::GetTraceStringTableSize() / sc_uiStringEntrySize;
    // Rounds down to whole entries and then limits to the table: room for two and a half entries
    // yields two, the rest staying zero, and a buffer larger than the table is not filled from
    // beyond its end.
    uint32_t count = size / sc_uiStringEntrySize;
    if (count > entries)
        count = entries;
    VlnTools_memcpy(buffer, XTracesMgr::GetTraceStringTable(), count * sc_uiStringEntrySize);
    return LStatus_OK;
}
