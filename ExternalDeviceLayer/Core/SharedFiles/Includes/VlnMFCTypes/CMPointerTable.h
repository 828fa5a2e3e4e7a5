// A hash table from object addresses to a small value, for the live sets:
// open addressing with linear probing in a power-of-two array that doubles
// when it is half full and halves when it is an eighth full, so a look-up
// costs one hash and a probe or two whatever the number of entries. The null
// address is never a key (it marks a free slot).
//
//   CMPointerTable<uint32_t> table;
//   table.Insert(object, tag);            // false only when memory ran out
//   if (uint32_t* tag = table.Find(value)) ...
//   table.Remove(object);
//
// Not thread-safe: the owner serialises calls (the live sets hold their spin
// lock around each). Nothing throws: the array comes from the containers'
// allocation rule (CMAllocator), and a growth that finds no memory keeps the
// old array, which still takes entries until it is full.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>

#include "CMAllocator.h"

template <class V> class CMPointerTable
{
public:
    CMPointerTable() = default;
    ~CMPointerTable() { FreeSlots(m_psSlots, Capacity()); }

    // The value of the key, or null.
    V* Find(const void* key)
    {
        if (m_psSlots == nullptr || key == nullptr)
            return nullptr;
        for (size_t i = Home(key);; i = (i + 1) & m_uMask)
        {
            SSlot& slot = m_psSlots[i];
            if (slot.m_pvKey == key)
                return &slot.m_value;
            if (slot.m_pvKey == nullptr)
                return nullptr;
        }
    }
    const V* Find(const void* key) const { return const_cast<CMPointerTable*>(this)->Find(key); }

    // Sets the key's value (a new entry or the one there). False for a null
    // key, or when the table is full and cannot grow.
    bool Insert(const void* key, const V& value)
    {
        if (key == nullptr)
            return false;
        if (V* existing = Find(key))
        {
            *existing = value;
            return true;
        }
        if ((m_uCount + 1) * 2 > Capacity())
            Resize(Capacity() == 0 ? sc_uMinCapacity : Capacity() * 2);
        // One free slot always stays, so that a probe for a missing key ends.
        if (m_psSlots == nullptr || m_uCount + 1 >= Capacity())
            return false;
        Place(key, value);
        ++m_uCount;
        return true;
    }

    // Takes the key out; false when it was not there.
    bool Remove(const void* key)
    {
        if (m_psSlots == nullptr || key == nullptr)
            return false;
        size_t hole = Home(key);
        while (m_psSlots[hole].m_pvKey != key)
        {
            if (m_psSlots[hole].m_pvKey == nullptr)
                return false;
            hole = (hole + 1) & m_uMask;
        }
        // Moves back each later entry of the run that the hole would cut off
        // from its home slot, so that no probe meets a gap before its key.
        for (size_t next = (hole + 1) & m_uMask; m_psSlots[next].m_pvKey != nullptr; next = (next + 1) & m_uMask)
        {
            const size_t home = Home(m_psSlots[next].m_pvKey);
            const size_t fromHome = (next - home) & m_uMask;
            const size_t fromHole = (next - hole) & m_uMask;
            if (fromHome >= fromHole)
            {
                m_psSlots[hole] = m_psSlots[next];
                hole = next;
            }
        }
        m_psSlots[hole] = SSlot();
        --m_uCount;
        if (Capacity() > sc_uMinCapacity && m_uCount * 8 < Capacity())
            Resize(Capacity() / 2);
        return true;
    }

    void RemoveAll()
    {
        FreeSlots(m_psSlots, Capacity());
        m_psSlots = nullptr;
        m_uMask = 0;
        m_uCount = 0;
    }

    size_t GetCount() const { return m_uCount; }

    // Calls f(key, value) for every entry, in no particular order; f must not
    // change the table.
    template <class F> void ForEach(F f) const
    {
        for (size_t i = 0; m_psSlots != nullptr && i <= m_uMask; ++i)
            if (m_psSlots[i].m_pvKey != nullptr)
                f(m_psSlots[i].m_pvKey, m_psSlots[i].m_value);
    }

    CMPointerTable(const CMPointerTable&) = delete;
    CMPointerTable& operator=(const CMPointerTable&) = delete;

private:
    struct SSlot
    {
        const void* m_pvKey = nullptr;
        V m_value = V();
    };
    static const size_t sc_uMinCapacity = 16;

    size_t Capacity() const { return m_psSlots != nullptr ? m_uMask + 1 : 0; }

    // Fibonacci hashing: objects lie at multiples of their alignment, so the
    // low bits alone would crowd a few slots.
    size_t Home(const void* key) const
    {
        const uint64_t mixed = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(key)) * 0x9E3779B97F4A7C15ull;
        return static_cast<size_t>(mixed >> 32) & m_uMask;
    }

    void Place(const void* key, const V& value)
    {
        size_t i = Home(key);
        while (m_psSlots[i].m_pvKey != nullptr)
            i = (i + 1) & m_uMask;
        m_psSlots[i].m_pvKey = key;
        m_psSlots[i].m_value = value;
    }

    void Resize(size_t capacity)
    {
        SSlot* slots = static_cast<SSlot*>(CMAllocMemory(static_cast<unsigned long>(capacity * sizeof(SSlot))));
        if (slots == nullptr)
            return;
        for (size_t i = 0; i < capacity; ++i)
            ::new (static_cast<void*>(slots + i)) SSlot();
        SSlot* old = m_psSlots;
        const size_t oldCapacity = Capacity();
        m_psSlots = slots;
        m_uMask = capacity - 1;
        for (size_t i = 0; i < oldCapacity; ++i)
            if (old[i].m_pvKey != nullptr)
                Place(old[i].m_pvKey, old[i].m_value);
        FreeSlots(old, oldCapacity);
    }

    static void FreeSlots(SSlot* slots, size_t capacity)
    {
        if (slots == nullptr)
            return;
        for (size_t i = 0; i < capacity; ++i)
            slots[i].~SSlot();
        CMFreeMemory(slots);
    }

    SSlot* m_psSlots = nullptr;
    size_t m_uMask = 0;
    size_t m_uCount = 0;
};
