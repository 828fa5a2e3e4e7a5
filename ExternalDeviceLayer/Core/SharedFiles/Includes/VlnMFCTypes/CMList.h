// Doubly linked list whose positions are its nodes; nodes come from CMPlex
// blocks with a free list, so they never move while they are in the list.
#pragma once

#include <cstdint>
#include <new>

#include "CMAllocator.h"
#include "CMPlex.h"
#include "VlnAssert.h"

// Opaque handle of a list position: a node of the list, null for none.
struct SMPosition;

// A position is the node's own address, so it stays valid while other elements are added or
// removed, until its element goes or RemoveAll runs. Positions are not checked against the list
// they are passed to.
template <class TYPE, class ARG_TYPE = const TYPE&> class CMList
{
public:
    struct CMNode
    {
        // Also links the node into the free list, where m_data is raw storage.
        CMNode* m_pNext;
        CMNode* m_pPrev;
        TYPE m_data;
    };

    explicit CMList(unsigned int uiBlockSize = 10)
        : m_iCount(0), m_iBlockSize(static_cast<int32_t>(uiBlockSize)), m_pNodeHead(nullptr), m_pNodeTail(nullptr),
          m_pNodeFree(nullptr), m_pBlocks(nullptr)
    {
        // A zero block size is reported, and NewNode then never allocates, so each AddTail returns
        // null.
        VLN_ASSERT(uiBlockSize > 0);
    }
    CMList(const CMList&) = delete;
    CMList& operator=(const CMList&) = delete;

    ~CMList()
    {
        RemoveAll();
        VLN_ASSERT(m_iCount == 0);
    }

    int GetCount() const { return m_iCount; }
    SMPosition* GetHeadPosition() const { return reinterpret_cast<SMPosition*>(m_pNodeHead); }

    SMPosition* AddTail(ARG_TYPE element)
    {
        CMNode* pNode = NewNode();
        if (pNode == nullptr)
            return nullptr;
        pNode->m_pPrev = m_pNodeTail;
        pNode->m_pNext = nullptr;
        ++m_iCount;
        VLN_ASSERT(m_iCount > 0);
        ::new (static_cast<void*>(&pNode->m_data)) TYPE(element);
        // The node becomes reachable only here, after its data has been constructed.
        if (m_pNodeTail != nullptr)
            m_pNodeTail->m_pNext = pNode;
        else
            m_pNodeHead = pNode;
        m_pNodeTail = pNode;
        return reinterpret_cast<SMPosition*>(pNode);
    }

    TYPE& GetHead()
    {
        if (!VLN_ASSERT(m_pNodeHead != nullptr))
            return Scratch();
        return m_pNodeHead->m_data;
    }
    const TYPE& GetHead() const { return const_cast<CMList*>(this)->GetHead(); }

    TYPE& GetTail()
    {
        if (!VLN_ASSERT(m_pNodeTail != nullptr))
            return Scratch();
        return m_pNodeTail->m_data;
    }
    const TYPE& GetTail() const { return const_cast<CMList*>(this)->GetTail(); }

    TYPE& GetAt(SMPosition* pPosition)
    {
        if (!VLN_ASSERT(pPosition != nullptr))
            return Scratch();
        return reinterpret_cast<CMNode*>(pPosition)->m_data;
    }

    TYPE& GetNext(SMPosition*& pPosition)
    {
        if (!VLN_ASSERT(pPosition != nullptr))
            return Scratch();
        // The position moves on before the element is returned, so a caller that kept the old
        // position may remove that element and go on walking. After the last element it becomes
        // null.
        CMNode* pNode = reinterpret_cast<CMNode*>(pPosition);
        pPosition = reinterpret_cast<SMPosition*>(pNode->m_pNext);
        return pNode->m_data;
    }

    // Walk from the newest element: the tail position, then GetPrev.
    SMPosition* GetTailPosition() const { return reinterpret_cast<SMPosition*>(m_pNodeTail); }
    TYPE& GetPrev(SMPosition*& pPosition)
    {
        if (!VLN_ASSERT(pPosition != nullptr))
            return Scratch();
        CMNode* pNode = reinterpret_cast<CMNode*>(pPosition);
        pPosition = reinterpret_cast<SMPosition*>(pNode->m_pPrev);
        return pNode->m_data;
    }

    void RemoveAt(SMPosition* pPosition)
    {
        if (!VLN_ASSERT(pPosition != nullptr))
            return;
        CMNode* pNode = reinterpret_cast<CMNode*>(pPosition);
        // In a list A, B, C, removing B sets A's next to C and C's previous to A. An end node has
        // no neighbour on that side, so the head or tail pointer moves instead.
        if (pNode == m_pNodeHead)
            m_pNodeHead = pNode->m_pNext;
        else if (VLN_ASSERT(pNode->m_pPrev != nullptr))
            pNode->m_pPrev->m_pNext = pNode->m_pNext;
        if (pNode == m_pNodeTail)
            m_pNodeTail = pNode->m_pPrev;
        else if (VLN_ASSERT(pNode->m_pNext != nullptr))
            pNode->m_pNext->m_pPrev = pNode->m_pPrev;
        pNode->m_data.~TYPE();
        pNode->m_pNext = m_pNodeFree;
        m_pNodeFree = pNode;
        VLN_ASSERT(m_iCount > 0);
        --m_iCount;
        // The last removal also gives the blocks back. The head is already null here, so RemoveAll
        // destroys nothing a second time.
        if (m_iCount == 0)
            RemoveAll();
    }

    void RemoveAll()
    {
        // Only the data is destroyed, so the link read next is still intact; the nodes' memory
        // goes with the blocks below.
        for (CMNode* pNode = m_pNodeHead; pNode != nullptr; pNode = pNode->m_pNext)
            pNode->m_data.~TYPE();
        if (m_pBlocks != nullptr)
            m_pBlocks->FreeDataChain();
        m_iCount = 0;
        m_pNodeHead = nullptr;
        m_pNodeTail = nullptr;
        // Free nodes lay in the blocks just released, so this link must not outlive them.
        m_pNodeFree = nullptr;
        m_pBlocks = nullptr;
    }

protected:
    // Takes the first free node, allocating a block of nodes (chained in
    // storage order) when none is left. Null when no block can be had.
    CMNode* NewNode()
    {
        static_assert(sizeof(CMPlex) % alignof(CMNode) == 0, "nodes must stay aligned after the block header");
        if (m_pNodeFree == nullptr && m_iBlockSize > 0)
        {
            CMPlex* poBlock = CMPlex::Create(m_pBlocks, static_cast<unsigned long>(m_iBlockSize), sizeof(CMNode));
            if (poBlock != nullptr)
            {
                CMNode* pNodes = static_cast<CMNode*>(poBlock->data());
                // Runs downwards so that the lowest node ends at the front: a block of 3 leaves
                // the free list as 0, 1, 2.
                for (int i = m_iBlockSize - 1; i >= 0; --i)
                {
                    pNodes[i].m_pNext = m_pNodeFree;
                    m_pNodeFree = &pNodes[i];
                }
            }
        }
        if (!VLN_ASSERT(m_pNodeFree != nullptr))
            return nullptr;
        // The links still hold old values and m_data is unconstructed; AddTail fills both.
        CMNode* pNode = m_pNodeFree;
        m_pNodeFree = m_pNodeFree->m_pNext;
        return pNode;
    }

    // Target of a reported access to a missing node.
    static TYPE& Scratch()
    {
        // Never destroyed: containers are used to the program's very end.
        static TYPE* s_poScratch = new TYPE{};
        return *s_poScratch;
    }

    int32_t m_iCount;
    int32_t m_iBlockSize;
    CMNode* m_pNodeHead;
    CMNode* m_pNodeTail;
    CMNode* m_pNodeFree;
    // Newest block of the chain, which holds the memory of every node, used or free.
    CMPlex* m_pBlocks;
};
