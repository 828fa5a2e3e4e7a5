// The appliance's version information; see PlatformInfo.h.
#include "PlatformInfo.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "PavoAppliance.h"

namespace
{

// Reads key=value lines from two files into a list at construction and answers version queries by
// copying cached texts into the caller's buffer. PopulateVersionCacheMap splits the lines and
// Store keeps one entry per key, so the order in which the files are read decides which value
// wins. The flat functions wrap the object: the single-value ones go through GetSingle, while the
// complete version joins three lookups itself.
const char* const sc_pcFirmwareFirstFile = "/rw/firmware/info1.gg";
const char* const sc_pcFirmwareSecondFile = "/rw/firmware/info3.gg";
const char* const sc_pcNotFound = "Not Found";
// fgets with this size reads at most 254 characters at a time.
const int sc_iLinePieceSize = 255;

// A key that is not cached yields "Not Found" with status 0. Status 9 means a null object or a key
// cached with an empty value, and the buffer is then left untouched.
uint32_t GetSingle(PlatformInfo* info, const char* key, char* buffer, uint32_t size)
{
    if (info == nullptr)
        return 9;
    PavoText value = info->GetCacheFileTag(key);
    if (value.IsEmpty())
        return 9;
    PavoPlatformInfo_CopyText(buffer, size, value.CStr());
    return 0;
}

} // namespace

PlatformInfo::PlatformInfo()
{
    PopulateVersionCacheMap(sc_pcFirmwareFirstFile);
    PopulateVersionCacheMap(sc_pcFirmwareSecondFile);
}

PlatformInfo::~PlatformInfo()
{
    m_oCache.DeleteAll();
}

const PlatformInfo::CEntry* PlatformInfo::Find(const char* key) const
{
    for (const VlnListEntry* e = m_oCache.First(); e != nullptr && e != m_oCache.End(); e = e->GetNext())
    {
        // The cast holds because Store, the one place that adds to the list, puts in CEntry
        // objects.
        const CEntry* entry = static_cast<const CEntry*>(e);
        if (entry->m_oKey.Equals(key))
            return entry;
    }
    return nullptr;
}

PavoText PlatformInfo::GetCacheFileTag(const char* key) const
{
    const CEntry* entry = key != nullptr ? Find(key) : nullptr;
    return entry != nullptr ? entry->m_oValue : PavoText(sc_pcNotFound);
}

// Replaces the value of a key already cached, else adds the key.
void PlatformInfo::Store(PavoText&& key, PavoText&& value)
{
    CEntry* found = const_cast<CEntry*>(Find(key.CStr()));
    if (found != nullptr)
    {
        // Overwritten in place, so an empty value from a later line also replaces an earlier text.
        found->m_oValue = static_cast<PavoText&&>(value);
        return;
    }
    m_oCache.PushBack(new (std::nothrow) CEntry(static_cast<PavoText&&>(key), static_cast<PavoText&&>(value)));
}

// A piece that holds '=' gives the key before the first '=' and the value
// after it up to the line feed; a piece without a line feed (the last line
// of a file without one, or a line longer than a piece) gives an empty value.
void PlatformInfo::PopulateVersionCacheMap(const char* path)
{
    char resolved[sc_uiPathSize];
    if (path == nullptr || PavoAppliance_ResolvePath(path, resolved, sizeof(resolved)) == 0)
        return;
    FILE* file = fopen(resolved, "r");
    if (file == nullptr)
        return;
    char piece[sc_iLinePieceSize];
    while (fgets(piece, sc_iLinePieceSize, file) != nullptr)
    {
        const char* equals = strchr(piece, '=');
        if (equals == nullptr)
            continue;
        const char* lineFeed = strchr(equals, '\n');
        // For "PAVO=1.2" and a line feed, '=' is at 4 and the line feed at 8: the key takes 4
        // characters and the value 8 - 4 - 1 = 3.
        PavoText key(piece, static_cast<uint32_t>(equals - piece));
        PavoText value;
        if (lineFeed != nullptr)
            value = PavoText(equals + 1, static_cast<uint32_t>(lineFeed - equals - 1));
        Store(static_cast<PavoText&&>(key), static_cast<PavoText&&>(value));
    }
    fclose(file);
}

void PavoPlatformInfo_CopyText(char* buffer, uint32_t size, const char* text)
{
    if (buffer == nullptr || size == 0)
        return;
    size_t length = text != nullptr ? strlen(text) : 0;
    // Size 0 has already returned, so size - 1 cannot wrap. A longer text is cut: 64 bytes hold 63
    // characters.
    if (length > size - 1)
        length = size - 1;
    if (length != 0)
        memcpy(buffer, text, length);
    buffer[length] = '\0';
}

// Gives null when the object cannot be allocated; the other entry points accept that null.
PlatformInfo* pavoPlatformInfo_Create()
{
    return new (std::nothrow) PlatformInfo();
}

uint32_t pavoPlatformInfo_Destroy(PlatformInfo* info)
{
    delete info;
    return 0;
}

uint32_t pavoPlatformInfo_GetFirmwareVersion(PlatformInfo* info, char* buffer, uint32_t size)
{
    return GetSingle(info, "KV5_DRIVERS", buffer, size);
}

uint32_t pavoPlatformInfo_GetPavoVersion(PlatformInfo* info, char* buffer, uint32_t size)
{
    return GetSingle(info, "PAVO", buffer, size);
}

uint32_t pavoPlatformInfo_GetKelosVersion(PlatformInfo* info, char* buffer, uint32_t size)
{
    return GetSingle(info, "STANDARD_FILE_SYSTEM", buffer, size);
}

// Returns 0 in each case, unlike the single queries. A null object gives "Not Found; Not Found;
// Not Found", and an empty value leaves its place empty between the separators.
uint32_t pavoPlatformInfo_GetCompleteVersion(PlatformInfo* info, char* buffer, uint32_t size)
{
    PavoText complete;
    const char* const keys[] = {"KV5_DRIVERS", "PAVO", "STANDARD_FILE_SYSTEM"};
    for (uint32_t i = 0; i < 3; ++i)
    {
        if (i != 0)
            complete.Append("; ");
        // The temporary text lives until the end of this statement, so its CStr pointer is valid
        // during Append but must not be kept.
        complete.Append(info != nullptr ? info->GetCacheFileTag(keys[i]).CStr() : sc_pcNotFound);
    }
    PavoPlatformInfo_CopyText(buffer, size, complete.CStr());
    return 0;
}
