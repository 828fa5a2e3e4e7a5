// A sorted fixed-capacity array map: at most N entries {key, value} kept in
// ascending key order (unsigned comparison), keys unique. Nothing is
// allocated; an insertion moves the entries above its place one up.
//
//   VlnFlatMap<unsigned long, unsigned int, 256u> slots;
//   if (!slots.Insert(inputId, slot)) ...   // full, or the id is present
//   auto* entry = slots.Find(inputId);      // null when absent
//   slots.Remove(entry);                    // the owner removes
//
// Not thread-safe: the owner guards it.
#pragma once

#include <cstdint>

#include "VlnSimpleMap.h"

template <typename K, typename V, uint32_t N> class VlnFlatMap
{
public:
    struct Entry
    {
        K key;
        V value;
    };

    VlnFlatMap() : m_aEntries(), m_uiCount(0) {}

    uint32_t GetCount() const { return m_uiCount; }
    static constexpr uint32_t GetCapacity() { return N; }
    const Entry& operator[](uint32_t index) const { return m_aEntries[index]; }

    // False when the map is full or the key is present.
    bool Insert(K key, V value)
    {
        if (m_uiCount >= N)
            return false;
        uint32_t place = LowerBound(key);
        if (place < m_uiCount && !detail::KeyLess(key, m_aEntries[place].key))
            return false;
        for (uint32_t i = m_uiCount; i > place; --i)
            m_aEntries[i] = m_aEntries[i - 1];
        m_aEntries[place].key = key;
        m_aEntries[place].value = value;
        ++m_uiCount;
        return true;
    }

    Entry* Find(K key)
    {
        uint32_t place = LowerBound(key);
        if (place < m_uiCount && !detail::KeyLess(key, m_aEntries[place].key))
            return &m_aEntries[place];
        return nullptr;
    }

    // Removes an entry Find returned: the entries above it move one down.
    void Remove(Entry* entry)
    {
        if (entry == nullptr || entry < m_aEntries || entry >= m_aEntries + m_uiCount)
            return;
        for (Entry* e = entry; e + 1 < m_aEntries + m_uiCount; ++e)
            *e = *(e + 1);
        --m_uiCount;
    }

private:
    // Bisection for the first entry whose key is not below `key`.
    uint32_t LowerBound(K key) const
    {
        uint32_t low = 0;
        uint32_t high = m_uiCount;
        while (low < high)
        {
            uint32_t middle = low + (high - low) / 2;
            if (detail::KeyLess(m_aEntries[middle].key, key))
                low = middle + 1;
            else
                high = middle;
        }
        return low;
    }

    Entry m_aEntries[N];
    uint32_t m_uiCount;
};
