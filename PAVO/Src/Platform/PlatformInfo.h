// The appliance's version information: the key=value lines of its two
// version files ("/rw/firmware/info1.gg", then "/rw/firmware/info3.gg", the
// second overriding the first), cached once at start-up and answered from
// the cache: the board driver version ("KV5_DRIVERS"), the streaming layer's
// ("PAVO"), the embedded system's ("STANDARD_FILE_SYSTEM") and the three
// joined by "; ". Keys and values are kept exactly as written: nothing is
// trimmed, a carriage return stays in its value.
//
// The server uses it through the flat entry points pavoPlatformInfo_*, which
// it exports in its dynamic symbol table. The cache is written only while
// the object is built and read afterwards, from the main thread.
#pragma once

#include <cstdint>

#include "PavoExport.h"
#include "PavoText.h"
#include "VlnSimpleList.h"

class PlatformInfo
{
public:
    // Builds the cache from both files (a missing file adds nothing).
    PlatformInfo();
    virtual ~PlatformInfo();

    // The cached value of the key, or "Not Found".
    PavoText GetCacheFileTag(const char* key) const;
    // Adds the lines of one file (an absolute appliance path) to the cache.
    void PopulateVersionCacheMap(const char* path);

    PlatformInfo(const PlatformInfo&) = delete;
    PlatformInfo& operator=(const PlatformInfo&) = delete;

private:
    class CEntry : public VlnListEntry
    {
    public:
        CEntry(PavoText&& key, PavoText&& value)
            : m_oKey(static_cast<PavoText&&>(key)), m_oValue(static_cast<PavoText&&>(value))
        {
        }
        PavoText m_oKey;
        PavoText m_oValue;
    };

    const CEntry* Find(const char* key) const;
    void Store(PavoText&& key, PavoText&& value);

    // One entry per key (exact, case-sensitive); a handful of keys, looked up
    // in turn.
    VlnSimpleList m_oCache;
};

// Copies a version text into a caller's buffer: at most size - 1 characters
// and the NUL, so the buffer is always terminated (nothing for size 0).
void PavoPlatformInfo_CopyText(char* buffer, uint32_t size, const char* text);

// Flat entry points: 0 success, 9 the value is empty.
PAVO_EXPORT PlatformInfo* pavoPlatformInfo_Create();
PAVO_EXPORT uint32_t pavoPlatformInfo_Destroy(PlatformInfo* info);
PAVO_EXPORT uint32_t pavoPlatformInfo_GetFirmwareVersion(PlatformInfo* info, char* buffer, uint32_t size);
PAVO_EXPORT uint32_t pavoPlatformInfo_GetPavoVersion(PlatformInfo* info, char* buffer, uint32_t size);
PAVO_EXPORT uint32_t pavoPlatformInfo_GetKelosVersion(PlatformInfo* info, char* buffer, uint32_t size);
PAVO_EXPORT uint32_t pavoPlatformInfo_GetCompleteVersion(PlatformInfo* info, char* buffer, uint32_t size);
