// Chained hash map with a fixed bucket count and nodes from CMPlex blocks.
//
// A new entry goes to the head of its bucket's chain; iteration visits the
// buckets in order and each chain from its head. Removed nodes go to a free
// list (the next one reused); the blocks are given back only when the map
// becomes empty. Nodes never move while they are in the map.
#pragma once

#include <cstdint>
#include <new>
#include <type_traits>

#include "CMAllocator.h"
#include "CMPlex.h"
#include "VlnAssert.h"
#include "VlnTools.h"

// Bucket hash: the key as an unsigned integer (32-bit keys zero-extended, a
// pointer as its address) shifted right by 4, truncated to 32 bits.
template <class KEY> inline unsigned int MHashKey(const KEY& key)
{
    if constexpr (std::is_pointer<KEY>::value)
        return static_cast<unsigned int>(reinterpret_cast<uintptr_t>(key) >> 4);
    else
        return static_cast<unsigned int>(static_cast<uint32_t>(key) >> 4);
}

template <class KEY, class VALUE, class ARG_KEY = const KEY&, class ARG_VALUE = const VALUE&> class CMMap
{
public:
    struct CMPair
    {
        KEY m_key;
        VALUE m_value;
        CMPair* m_pNext;
        unsigned int m_uiHashValue; // bucket index stored at insertion
    };

    CMMap()
        : m_ppHashTable(nullptr), m_uiHashTableSize(17), m_iCount(0), m_pFreeList(nullptr), m_pBlocks(nullptr),
          m_iBlockSize(10)
    {
    }
    CMMap(const CMMap&) = delete;
    CMMap& operator=(const CMMap&) = delete;

    virtual ~CMMap()
    {
        RemoveAll();
        VLN_ASSERT(m_iCount == 0);
    }

    int GetCount() const { return m_iCount; }

    bool InitHashTable(unsigned int uiSize, int bAllocateNow = 1)
    {
        if (!VLN_ASSERT(m_iCount == 0) || !VLN_ASSERT(uiSize > 0))
            return m_ppHashTable != nullptr;
        if (m_ppHashTable != nullptr)
        {
            CMFreeMemory(m_ppHashTable);
            m_ppHashTable = nullptr;
        }
        if (bAllocateNow)
        {
            m_ppHashTable = static_cast<CMPair**>(CMAllocMemory(sizeof(CMPair*) * static_cast<unsigned long>(uiSize)));
            if (VLN_ASSERT(m_ppHashTable != nullptr))
                VlnTools_memset(m_ppHashTable, 0, static_cast<uint32_t>(sizeof(CMPair*) * uiSize));
        }
        m_uiHashTableSize = uiSize;
        return m_ppHashTable != nullptr;
    }

    CMPair* GetAssocAt(ARG_KEY key, unsigned int& uiBucket) const
    {
        uiBucket = MHashKey<KEY>(key) % m_uiHashTableSize;
        if (m_ppHashTable == nullptr)
            return nullptr;
        for (CMPair* p = m_ppHashTable[uiBucket]; p != nullptr; p = p->m_pNext)
        {
            if (p->m_key == key)
                return p;
        }
        return nullptr;
    }

    int Lookup(ARG_KEY key, VALUE& value) const
    {
        unsigned int uiBucket;
        CMPair* p = GetAssocAt(key, uiBucket);
        if (p == nullptr)
            return 0;
        value = p->m_value;
        return 1;
    }

    CMPair* PLookup(ARG_KEY key)
    {
        unsigned int uiBucket;
        return GetAssocAt(key, uiBucket);
    }

    const CMPair* PLookup(ARG_KEY key) const
    {
        unsigned int uiBucket;
        return GetAssocAt(key, uiBucket);
    }

    VALUE& operator[](ARG_KEY key)
    {
        unsigned int uiBucket;
        CMPair* p = GetAssocAt(key, uiBucket);
        if (p != nullptr)
            return p->m_value;
        if (m_ppHashTable == nullptr)
        {
            InitHashTable(m_uiHashTableSize, 1);
            if (!VLN_ASSERT(m_ppHashTable != nullptr))
                return Scratch();
        }
        p = NewAssoc(key);
        if (p == nullptr)
            return Scratch();
        p->m_uiHashValue = uiBucket;
        p->m_pNext = m_ppHashTable[uiBucket];
        m_ppHashTable[uiBucket] = p;
        return p->m_value;
    }

    int RemoveKey(ARG_KEY key)
    {
        if (m_ppHashTable == nullptr)
            return 0;
        unsigned int uiBucket = MHashKey<KEY>(key) % m_uiHashTableSize;
        CMPair** ppLink = &m_ppHashTable[uiBucket];
        for (CMPair* p = *ppLink; p != nullptr; ppLink = &p->m_pNext, p = p->m_pNext)
        {
            if (!(p->m_key == key))
                continue;
            *ppLink = p->m_pNext;
            p->m_key.~KEY();
            p->m_value.~VALUE();
            p->m_pNext = m_pFreeList;
            m_pFreeList = p;
            VLN_ASSERT(m_iCount > 0);
            --m_iCount;
            if (m_iCount == 0)
                RemoveAll();
            return 1;
        }
        return 0;
    }

    void RemoveAll()
    {
        if (m_ppHashTable != nullptr)
        {
            for (unsigned int i = 0; i < m_uiHashTableSize; ++i)
            {
                for (CMPair* p = m_ppHashTable[i]; p != nullptr; p = p->m_pNext)
                {
                    p->m_key.~KEY();
                    p->m_value.~VALUE();
                }
            }
            CMFreeMemory(m_ppHashTable);
            m_ppHashTable = nullptr;
        }
        m_iCount = 0;
        m_pFreeList = nullptr;
        if (m_pBlocks != nullptr)
            m_pBlocks->FreeDataChain();
        m_pBlocks = nullptr;
    }

    CMPair* PGetFirstAssoc()
    {
        if (m_iCount == 0)
            return nullptr;
        if (!VLN_ASSERT(m_ppHashTable != nullptr))
            return nullptr;
        for (unsigned int i = 0; i < m_uiHashTableSize; ++i)
        {
            if (m_ppHashTable[i] != nullptr)
                return m_ppHashTable[i];
        }
        VLN_ASSERT(false);
        return nullptr;
    }

    const CMPair* PGetFirstAssoc() const { return const_cast<CMMap*>(this)->PGetFirstAssoc(); }

    CMPair* PGetNextAssoc(const CMPair* pNode)
    {
        if (!VLN_ASSERT(m_ppHashTable != nullptr))
            return nullptr;
        if (!VLN_ASSERT(pNode != nullptr))
            return nullptr;
        if (!VLN_ASSERT(reinterpret_cast<uintptr_t>(pNode) != ~static_cast<uintptr_t>(0)))
            return nullptr;
        if (pNode->m_pNext != nullptr)
            return pNode->m_pNext;
        for (unsigned int i = pNode->m_uiHashValue + 1; i < m_uiHashTableSize; ++i)
        {
            if (m_ppHashTable[i] != nullptr)
                return m_ppHashTable[i];
        }
        return nullptr;
    }

    const CMPair* PGetNextAssoc(const CMPair* pNode) const { return const_cast<CMMap*>(this)->PGetNextAssoc(pNode); }

protected:
    // Takes a free node, zeroed, with its key and value constructed and the
    // key copied in; not yet linked into a bucket. Null when no block can be had.
    CMPair* NewAssoc(ARG_KEY key)
    {
        static_assert(sizeof(CMPlex) % alignof(CMPair) == 0, "nodes must stay aligned after the block header");
        if (m_pFreeList == nullptr)
        {
            CMPlex* poBlock = CMPlex::Create(m_pBlocks, static_cast<unsigned long>(m_iBlockSize), sizeof(CMPair));
            if (poBlock != nullptr)
            {
                CMPair* pNodes = static_cast<CMPair*>(poBlock->data());
                for (int i = m_iBlockSize - 1; i >= 0; --i)
                {
                    pNodes[i].m_pNext = m_pFreeList;
                    m_pFreeList = &pNodes[i];
                }
            }
        }
        if (!VLN_ASSERT(m_pFreeList != nullptr))
            return nullptr;
        CMPair* p = m_pFreeList;
        m_pFreeList = m_pFreeList->m_pNext;
        VlnTools_memset(static_cast<void*>(p), 0, sizeof(CMPair));
        ::new (static_cast<void*>(&p->m_key)) KEY;
        ::new (static_cast<void*>(&p->m_value)) VALUE;
        ++m_iCount;
        VLN_ASSERT(m_iCount > 0);
        p->m_key = key;
        return p;
    }

    // Target of a failed insertion, so that no access leaves the map's nodes.
    static VALUE& Scratch()
    {
        // Never destroyed: containers are used to the program's very end.
        static VALUE* s_poScratch = new VALUE{};
        return *s_poScratch;
    }

    CMPair** m_ppHashTable;
    unsigned int m_uiHashTableSize;
    int32_t m_iCount;
    CMPair* m_pFreeList;
    CMPlex* m_pBlocks;
    int32_t m_iBlockSize;
};
