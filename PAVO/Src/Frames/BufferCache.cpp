// The buffer cache: a fixed pool of 64 entries, a key table sorted by the bus
// address of each entry's first descriptor, and per key a circular chain of
// the entries made over memory starting there.
#include "BufferCache.h"

#include <cstring>
#include <new>

namespace
{
// Passed as the time-out of Mutex_Acquire, so taking the cache mutex waits for as long as it is
// held elsewhere.
const unsigned sc_uiWaitForever = 0xFFFFFFFFu;
} // namespace

BufferCache::BufferCache(OsServices& os)
    : m_roOs(os), m_poMutex(nullptr), m_uiFreeCount(0), m_uiUsedCount(0), m_aoKeys(), m_uiKeyCount(0)
{
    // Fills the free stack from the back of the pool: i = 0 stores entry 63 and i = 63 stores
    // entry 0 on top, so the first TakeEntry gets m_aoPool[0].
    for (uint32_t i = 0; i < sc_uiEntryCount; ++i)
        m_apoFree[m_uiFreeCount++] = &m_aoPool[sc_uiEntryCount - 1 - i];
    m_roOs.Mutex_Create(m_poMutex);
}

BufferCache::~BufferCache()
{
    // The cache still owns the objects it holds, so they are destroyed here. The pool entries are
    // members and are only reset, not deleted.
    ClearInternal();
    if (m_poMutex != nullptr)
        m_roOs.Mutex_Destroy(m_poMutex);
}

void BufferCache::Lock()
{
    if (m_poMutex != nullptr)
        m_roOs.Mutex_Acquire(m_poMutex, sc_uiWaitForever);
}

void BufferCache::Unlock()
{
    if (m_poMutex != nullptr)
        m_roOs.Mutex_Release(m_poMutex);
}

bool BufferCache::AreMemDescEqual(const tagLBuffer_MemoryDescriptor* a, unsigned int countA,
                                  const tagLBuffer_MemoryDescriptor* b, unsigned int countB)
{
    // The counts are compared first, so memcmp cannot run past the shorter array. The comparison
    // is bytewise: the same descriptors in another order do not match.
    return countA == countB && memcmp(a, b, sizeof(tagLBuffer_MemoryDescriptor) * countA) == 0;
}

// Binary search over the ascending keys. With keys 0x1000, 0x3000, 0x5000, a search for 0x3000
// narrows [0,3) to [0,1) to [1,1) and returns 1. A search for 0x6000 returns 3, the key count, so
// callers check the index before reading the table.
uint32_t BufferCache::LowerBound(uint64_t key) const
{
    uint32_t low = 0;
    uint32_t high = m_uiKeyCount;
    while (low < high)
    {
        const uint32_t middle = low + (high - low) / 2;
        if (m_aoKeys[middle].ui64Key < key)
            low = middle + 1;
        else
            high = middle;
    }
    return low;
}

BufferCache::BufferData* BufferCache::FindBuffer(BufferData* first, const tagLBuffer_MemoryDescriptor* descriptors,
                                                 unsigned int count, unsigned int width, unsigned int height,
                                                 tagLPixelFormat format)
{
    BufferData* entry = first;
    // The chain is a circle with at least one entry, so the test comes after the body; tested
    // first, it would end before looking at `first`.
    do
    {
        if (entry->uiWidth == width && entry->uiHeight == height && entry->eFormat == format &&
            AreMemDescEqual(entry->paoDescriptors, entry->uiDescriptorCount, descriptors, count))
            return entry;
        entry = static_cast<BufferData*>(entry->GetNext());
    } while (entry != first);
    return nullptr;
}

BufferCache::BufferData* BufferCache::TakeEntry(LBUFFER_OBJECT* buffer,
                                                const tagLBuffer_MemoryDescriptor* descriptors, unsigned int count,
                                                unsigned int width, unsigned int height, tagLPixelFormat format)
{
    if (m_uiFreeCount == 0)
        return nullptr;
    // The copy is allocated before an entry is popped, so a failed allocation leaves the pool and
    // both counts unchanged.
    tagLBuffer_MemoryDescriptor* copy = new (std::nothrow) tagLBuffer_MemoryDescriptor[count];
    if (copy == nullptr)
        return nullptr;
    memcpy(copy, descriptors, sizeof(tagLBuffer_MemoryDescriptor) * count);
    BufferData* entry = m_apoFree[--m_uiFreeCount];
    entry->poBuffer = buffer;
    entry->paoDescriptors = copy;
    entry->uiDescriptorCount = count;
    entry->uiWidth = width;
    entry->uiHeight = height;
    entry->eFormat = format;
    ++m_uiUsedCount;
    return entry;
}

// Does not destroy poBuffer: the caller must have taken or destroyed the object already, because
// the pointer is nulled here. Free and used counts move together and always add up to 64.
void BufferCache::ReturnEntry(BufferData* entry)
{
    entry->Unlink();
    delete[] entry->paoDescriptors;
    entry->paoDescriptors = nullptr;
    entry->poBuffer = nullptr;
    entry->uiDescriptorCount = 0;
    m_apoFree[m_uiFreeCount++] = entry;
    --m_uiUsedCount;
}

uint32_t BufferCache::AddBuffer(LBUFFER_OBJECT* buffer, const tagLBuffer_MemoryDescriptor* descriptors,
                                unsigned int count, unsigned int width, unsigned int height, tagLPixelFormat format)
{
    if (buffer == nullptr || descriptors == nullptr || count == 0)
        return 0;
    Lock();
    // The cache is flushed whole rather than evicting single entries.
    if (m_uiUsedCount > sc_uiEntryCount - 1)
        ClearInternal();
    // Read after the flush above, which empties the key table and would make an earlier index
    // stale. Only the first descriptor's address is the key; FindBuffer compares the rest.
    const uint64_t key = descriptors[0].ui64BusAddress;
    const uint32_t index = LowerBound(key);
    uint32_t taken = 0;
    if (index < m_uiKeyCount && m_aoKeys[index].ui64Key == key)
    {
        BufferData* first = m_aoKeys[index].poFirst;
        if (FindBuffer(first, descriptors, count, width, height, format) == nullptr)
        {
            BufferData* entry = TakeEntry(buffer, descriptors, count, width, height, format);
            if (entry != nullptr)
            {
                // The new entry goes second in the circle, so poFirst and the key table stay as
                // they are.
                first->LinkAfter(entry);
                taken = 1;
            }
        }
    }
    else
    {
        BufferData* entry = TakeEntry(buffer, descriptors, count, width, height, format);
        if (entry != nullptr)
        {
            // Opens a gap at index, for example moving slots 1 and 2 to 2 and 3 when index is 1 of
            // 3 keys. The ranges overlap, hence memmove. Each key has at least one entry, so the
            // table cannot outgrow the pool's 64.
            memmove(&m_aoKeys[index + 1], &m_aoKeys[index], sizeof(KeyEntry) * (m_uiKeyCount - index));
            m_aoKeys[index].ui64Key = key;
            m_aoKeys[index].poFirst = entry;
            ++m_uiKeyCount;
            taken = 1;
        }
    }
    Unlock();
    return taken;
}

LBUFFER_OBJECT* BufferCache::GetBuffer(const tagLBuffer_MemoryDescriptor* descriptors, unsigned int count,
                                       unsigned int width, unsigned int height, tagLPixelFormat format)
{
    if (descriptors == nullptr || count == 0)
        return nullptr;
    Lock();
    LBUFFER_OBJECT* buffer = nullptr;
    const uint64_t key = descriptors[0].ui64BusAddress;
    const uint32_t index = LowerBound(key);
    if (index < m_uiKeyCount && m_aoKeys[index].ui64Key == key)
    {
        BufferData* entry = FindBuffer(m_aoKeys[index].poFirst, descriptors, count, width, height, format);
        if (entry != nullptr)
        {
            // Saved before ReturnEntry nulls the entry's pointer.
            buffer = entry->poBuffer;
            if (entry == m_aoKeys[index].poFirst)
            {
                // An entry that is its own successor is the last for this key, so the key leaves
                // the table too.
                if (entry->GetNext() == entry)
                {
                    memmove(&m_aoKeys[index], &m_aoKeys[index + 1], sizeof(KeyEntry) * (m_uiKeyCount - index - 1));
                    --m_uiKeyCount;
                }
                else
                {
                    // The table must move on to the next entry while this one is still linked.
                    m_aoKeys[index].poFirst = static_cast<BufferData*>(entry->GetNext());
                }
            }
            ReturnEntry(entry);
        }
    }
    Unlock();
    return buffer;
}

void BufferCache::Clear()
{
    Lock();
    ClearInternal();
    Unlock();
}

void BufferCache::ClearInternal()
{
    for (uint32_t i = 0; i < m_uiKeyCount; ++i)
    {
        BufferData* first = m_aoKeys[i].poFirst;
        // Empties the circle behind `first`, which stays as the anchor until it is alone and is
        // then released itself.
        while (first->GetNext() != first)
        {
            BufferData* entry = static_cast<BufferData*>(first->GetNext());
            LBuffer_Destroy(entry->poBuffer);
            ReturnEntry(entry);
        }
        LBuffer_Destroy(first->poBuffer);
        ReturnEntry(first);
    }
    m_uiKeyCount = 0;
}

uint32_t BufferCache::GetCount()
{
    Lock();
    const uint32_t count = m_uiUsedCount;
    Unlock();
    return count;
}
