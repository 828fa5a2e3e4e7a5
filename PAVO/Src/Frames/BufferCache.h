// Buffer objects over client memory kept after their frame buffer was
// destroyed, so that a frame buffer made again over the same memory with the
// same geometry takes the object back instead of building a new one.
//
//   BufferCache cache(os);
//   if (cache.AddBuffer(object, descriptors, count, pitch, height, format) == 0)
//       LBuffer_Destroy(object);                 // an equal entry is cached
//   LBUFFER_OBJECT* again = cache.GetBuffer(descriptors, count, pitch, height, format);
//
// At most 64 entries from a fixed pool; a 65th offer first flushes the whole
// cache (every cached object destroyed). Entries are found through a key table
// sorted by the bus address of their first descriptor; entries with the same
// key are chained in a circle that starts at the table's entry. The cache
// copies the descriptors it is given and frees its copy with the entry.
//
// One recursive mutex, taken without time-out, guards the pool, the key table
// and every entry; the server takes it only after releasing its frame-buffer
// mutex.
#pragma once

#include <cstdint>

#include "AurivoxServerApi.h"
#include "OsServices.h"
#include "VlnSimpleList.h"

class BufferCache
{
public:
    static const uint32_t sc_uiEntryCount = 64;

    // One cached object and the memory and geometry it was made for.
    class BufferData : public VlnListEntry
    {
    public:
        BufferData()
            : poBuffer(nullptr), paoDescriptors(nullptr), uiDescriptorCount(0), uiWidth(0), uiHeight(0),
              eFormat(static_cast<tagLPixelFormat>(0))
        {
        }
        // Links `entry` (in no chain) right after this one.
        void LinkAfter(BufferData* entry) { static_cast<BufferData*>(GetNext())->LinkBefore(entry); }

        LBUFFER_OBJECT* poBuffer;
        tagLBuffer_MemoryDescriptor* paoDescriptors; // owned
        uint32_t uiDescriptorCount;
        uint32_t uiWidth;
        uint32_t uiHeight;
        tagLPixelFormat eFormat;
    };

    explicit BufferCache(OsServices& os);
    // Destroys every cached object.
    ~BufferCache();

    // 1: the cache holds the object from now on; 0: refused (an equal entry
    // is cached, or the offer is empty), the caller keeps the object.
    uint32_t AddBuffer(LBUFFER_OBJECT* buffer, const tagLBuffer_MemoryDescriptor* descriptors, unsigned int count,
                       unsigned int width, unsigned int height, tagLPixelFormat format);
    // The cached object made over exactly these descriptors with this
    // geometry, which leaves the cache (the caller owns it); null when none.
    LBUFFER_OBJECT* GetBuffer(const tagLBuffer_MemoryDescriptor* descriptors, unsigned int count, unsigned int width,
                              unsigned int height, tagLPixelFormat format);
    // Flushes the whole cache.
    void Clear();
    // Entries in use.
    uint32_t GetCount();
    // The mutex was made.
    bool IsReady() const { return m_poMutex != nullptr; }

    BufferCache(const BufferCache&) = delete;
    BufferCache& operator=(const BufferCache&) = delete;

private:
    struct KeyEntry
    {
        uint64_t ui64Key;
        BufferData* poFirst;
    };

    // The flush of Clear; the caller holds the mutex.
    void ClearInternal();
    // The entry of the chain starting at `first` equal to the request, or null.
    BufferData* FindBuffer(BufferData* first, const tagLBuffer_MemoryDescriptor* descriptors, unsigned int count,
                           unsigned int width, unsigned int height, tagLPixelFormat format);
    static bool AreMemDescEqual(const tagLBuffer_MemoryDescriptor* a, unsigned int countA,
                                const tagLBuffer_MemoryDescriptor* b, unsigned int countB);
    // The first key-table index whose key is not below `key`.
    uint32_t LowerBound(uint64_t key) const;
    // A pool entry filled with a copy of the offer; null when the copy
    // cannot be allocated.
    BufferData* TakeEntry(LBUFFER_OBJECT* buffer, const tagLBuffer_MemoryDescriptor* descriptors, unsigned int count,
                          unsigned int width, unsigned int height, tagLPixelFormat format);
    // Frees the entry's descriptors and returns it to the pool.
    void ReturnEntry(BufferData* entry);
    void Lock();
    void Unlock();

    OsServices& m_roOs;
    SHMutex* m_poMutex;
    BufferData m_aoPool[sc_uiEntryCount];
    BufferData* m_apoFree[sc_uiEntryCount];
    uint32_t m_uiFreeCount;
    uint32_t m_uiUsedCount;
    KeyEntry m_aoKeys[sc_uiEntryCount];
    uint32_t m_uiKeyCount;
};
