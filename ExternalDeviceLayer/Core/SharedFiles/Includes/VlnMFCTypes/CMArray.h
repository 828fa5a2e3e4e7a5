// Growable array over raw storage from the containers' allocation rule.
//
// Elements 0 .. count - 1 are constructed; storage beyond the count is raw.
// Growth is by a fixed step per array (count / 8 at the first growth, clamped
// to 4 .. 1024, or the caller's step) and elements are moved bitwise when the
// storage is reallocated.
#pragma once

#include <cstdint>
#include <new>
#include <utility>

#include "CMAllocator.h"
#include "VlnAssert.h"
#include "VlnTools.h"

// Zero fill, then default construction in place (which leaves plain data zero).
template <class TYPE> inline void MConstructElements(TYPE* p, int n)
{
    if (!VLN_ASSERT(p != nullptr))
        return;
    if (n <= 0)
        return;
    VlnTools_memset(static_cast<void*>(p), 0, static_cast<uint32_t>(static_cast<unsigned long>(n) * sizeof(TYPE)));
    for (int i = 0; i < n; ++i)
        ::new (static_cast<void*>(p + i)) TYPE;
}

template <class TYPE> inline void MDestructElements(TYPE* p, int n)
{
    if (!VLN_ASSERT(p != nullptr))
        return;
    for (int i = 0; i < n; ++i)
        p[i].~TYPE();
}

// Assigns rather than constructs, so the destination elements must already exist; the copying
// members call SetSize first for that.
template <class TYPE> inline void CMArrayCopyElements(TYPE* destination, const TYPE* source, int n)
{
    for (int i = 0; i < n; ++i)
        destination[i] = source[i];
}

// Between calls the storage pointer is null exactly when the allocated count is zero, and the
// count never exceeds the allocated count. Growth copies bytes and runs no copy constructor, so
// TYPE must survive such a move: an object that keeps a pointer into itself would point at the
// freed block.
template <class TYPE, class ARG_TYPE = const TYPE&> class CMArray
{
public:
    CMArray() : m_pData(nullptr), m_iCount(0), m_iAllocated(0), m_iGrowBy(0) {}

    CMArray(const CMArray& oSource) : m_pData(nullptr), m_iCount(0), m_iAllocated(0), m_iGrowBy(0)
    {
        // The new array keeps a growth step of zero, not the source's. If memory runs out the
        // count stays 0, differs from the source's, and the copy is skipped, leaving an empty
        // array.
        SetSize(oSource.m_iCount, -1);
        if (m_iCount == oSource.m_iCount)
            CMArrayCopyElements(m_pData, oSource.m_pData, oSource.m_iCount);
    }

    // Deep copy; two arrays never share storage.
    CMArray& operator=(const CMArray& oSource)
    {
        if (this != &oSource)
        {
            // Storage that is large enough is reused and its elements assigned over. When a growth
            // fails, the old contents stay and the count test skips the copy.
            SetSize(oSource.m_iCount, -1);
            if (m_iCount == oSource.m_iCount)
                CMArrayCopyElements(m_pData, oSource.m_pData, oSource.m_iCount);
        }
        return *this;
    }

    virtual ~CMArray()
    {
        // A derived class whose storage is not from CMAllocMemory must clear m_pData in its own
        // destructor, as CMFixArray does, or it would be freed here.
        if (m_pData != nullptr)
        {
            MDestructElements(m_pData, m_iCount);
            CMFreeMemory(m_pData);
            m_pData = nullptr;
        }
    }

    virtual void SetSize(int iNewCount, int iGrowBy = -1);
    virtual void SetCount(unsigned int uiNewCount, int iGrowBy = -1) { SetSize(static_cast<int>(uiNewCount), iGrowBy); }
    virtual void FreeExtra();
    virtual void SetAtGrow(int iIndex, ARG_TYPE element);

    int GetCount() const { return m_iCount; }
    TYPE* GetData() { return m_pData; }
    const TYPE* GetData() const { return m_pData; }

    const TYPE& GetAt(int iIndex) const
    {
        if (!VLN_ASSERT(iIndex >= 0 && iIndex < m_iCount))
            return OutOfRange();
        return m_pData[iIndex];
    }

    TYPE& operator[](int iIndex)
    {
        if (!VLN_ASSERT(iIndex >= 0 && iIndex < m_iCount))
            return OutOfRange();
        return m_pData[iIndex];
    }

    const TYPE& operator[](int iIndex) const
    {
        if (!VLN_ASSERT(iIndex >= 0 && iIndex < m_iCount))
            return OutOfRange();
        return m_pData[iIndex];
    }

    // Goes through the virtual SetAtGrow, so a derived array applies its own limit. On failure the
    // count is unchanged, which is what CMArray_TryAdd tests.
    void Add(ARG_TYPE element) { SetAtGrow(m_iCount, element); }

    void RemoveAt(int iIndex, int iRemoveCount)
    {
        // The sum is taken in 64 bits so that a large index plus a large count cannot wrap past
        // the test.
        if (!VLN_ASSERT(iIndex >= 0) || !VLN_ASSERT(iRemoveCount >= 0) ||
            !VLN_ASSERT(static_cast<int64_t>(iIndex) + iRemoveCount <= m_iCount))
            return;
        if (iRemoveCount == 0)
            return;
        MDestructElements(m_pData + iIndex, iRemoveCount);
        // With 10 elements, RemoveAt(2, 3) gives a move count of 5: elements 5 to 9 slide bitwise
        // to 2 to 6 and the count becomes 7. The slots left behind are raw storage, so no
        // destructor runs on them, and the allocation keeps its size even when the count reaches
        // 0.
        int iMoveCount = m_iCount - iIndex - iRemoveCount;
        if (iMoveCount > 0)
            VlnTools_memmove(static_cast<void*>(m_pData + iIndex),
                             static_cast<const void*>(m_pData + iIndex + iRemoveCount),
                             static_cast<uint32_t>(static_cast<unsigned long>(iMoveCount) * sizeof(TYPE)));
        m_iCount -= iRemoveCount;
    }

    void RemoveAll() { SetSize(0, -1); }

    // Exchanges the contents of two arrays; allocates nothing, so it cannot
    // fail (the way to take a whole list out of an object).
    void Swap(CMArray& other)
    {
        std::swap(m_pData, other.m_pData);
        std::swap(m_iCount, other.m_iCount);
        std::swap(m_iAllocated, other.m_iAllocated);
        std::swap(m_iGrowBy, other.m_iGrowBy);
    }

protected:
    // Target of a reported out-of-range access, so that no access leaves the storage.
    static TYPE& OutOfRange()
    {
        // Never destroyed: containers are used to the program's very end.
        static TYPE* s_poScratch = new TYPE{};
        return *s_poScratch;
    }

    // True when the object lies inside this array's storage.
    bool IsInStorage(const TYPE* p) const
    {
        uintptr_t uiAddress = reinterpret_cast<uintptr_t>(p);
        uintptr_t uiStart = reinterpret_cast<uintptr_t>(m_pData);
        return m_pData != nullptr && uiAddress >= uiStart &&
               uiAddress < uiStart + static_cast<uintptr_t>(m_iAllocated) * sizeof(TYPE);
    }

    TYPE* m_pData;
    int32_t m_iCount;
    int32_t m_iAllocated;
    int32_t m_iGrowBy;
};

template <class TYPE, class ARG_TYPE> void CMArray<TYPE, ARG_TYPE>::SetSize(int iNewCount, int iGrowBy)
{
    if (!VLN_ASSERT(iNewCount >= 0))
        return;
    // Minus one keeps the present step; zero makes the next growth choose one again.
    if (iGrowBy != -1)
        m_iGrowBy = iGrowBy;

    if (iNewCount == 0)
    {
        if (m_pData != nullptr)
        {
            MDestructElements(m_pData, m_iCount);
            CMFreeMemory(m_pData);
            m_pData = nullptr;
        }
        m_iCount = 0;
        m_iAllocated = 0;
        return;
    }

    // The first allocation is exact, with no spare room: a first Add allocates one element.
    if (m_pData == nullptr)
    {
        TYPE* pNew = static_cast<TYPE*>(CMAllocMemory(static_cast<unsigned long>(iNewCount) * sizeof(TYPE)));
        if (!VLN_ASSERT(pNew != nullptr))
            return;
        m_pData = pNew;
        m_iAllocated = iNewCount;
        MConstructElements(m_pData, iNewCount);
        m_iCount = iNewCount;
        return;
    }

    if (iNewCount <= m_iAllocated)
    {
        if (iNewCount > m_iCount)
            MConstructElements(m_pData + m_iCount, iNewCount - m_iCount);
        else if (iNewCount < m_iCount)
            MDestructElements(m_pData + iNewCount, m_iCount - iNewCount);
        m_iCount = iNewCount;
        return;
    }

    // A full array of 100 elements grown to 101 takes step 100 / 8 = 12 and allocates 112. The
    // step is then stored, so an array filled by Add from empty picks 4 at its second element and
    // keeps it: capacities run 1, 5, 9, 13.
    int iStep = m_iGrowBy;
    if (iStep == 0)
    {
        iStep = m_iCount / 8;
        if (iStep < 4)
            iStep = 4;
        else if (iStep > 1024)
            iStep = 1024;
        m_iGrowBy = iStep;
    }
    // Added in 64 bits, so a sum past INT32_MAX is caught below instead of wrapping. A request
    // larger than one step wins over the step.
    int64_t iGrown = static_cast<int64_t>(m_iAllocated) + iStep;
    int64_t iNewAllocated = iGrown > iNewCount ? iGrown : iNewCount;
    if (!VLN_ASSERT(iNewAllocated >= m_iAllocated && iNewAllocated <= INT32_MAX))
        return;
    TYPE* pNew = static_cast<TYPE*>(CMAllocMemory(static_cast<unsigned long>(iNewAllocated) * sizeof(TYPE)));
    if (!VLN_ASSERT(pNew != nullptr))
        return;
    // Old elements are moved as bytes and their destructors are not run, since the copies in the
    // new block now own whatever they held. The pointer and counts change only after the
    // allocation succeeded, so a failure leaves the elements as they were.
    VlnTools_memcpy(static_cast<void*>(pNew), static_cast<const void*>(m_pData),
                    static_cast<uint32_t>(static_cast<unsigned long>(m_iCount) * sizeof(TYPE)));
    VLN_ASSERT(iNewCount > m_iCount);
    MConstructElements(pNew + m_iCount, iNewCount - m_iCount);
    CMFreeMemory(m_pData);
    m_pData = pNew;
    m_iCount = iNewCount;
    m_iAllocated = static_cast<int32_t>(iNewAllocated);
}

template <class TYPE, class ARG_TYPE> void CMArray<TYPE, ARG_TYPE>::FreeExtra()
{
    if (m_iCount == m_iAllocated)
        return;
    if (m_iCount > 0)
    {
        TYPE* pNew = static_cast<TYPE*>(CMAllocMemory(static_cast<unsigned long>(m_iCount) * sizeof(TYPE)));
        if (!VLN_ASSERT(pNew != nullptr))
            return;
        VlnTools_memcpy(static_cast<void*>(pNew), static_cast<const void*>(m_pData),
                        static_cast<uint32_t>(static_cast<unsigned long>(m_iCount) * sizeof(TYPE)));
        CMFreeMemory(m_pData);
        m_pData = pNew;
    }
    else
    {
        CMFreeMemory(m_pData);
        m_pData = nullptr;
    }
    m_iAllocated = m_iCount;
}

template <class TYPE, class ARG_TYPE> void CMArray<TYPE, ARG_TYPE>::SetAtGrow(int iIndex, ARG_TYPE element)
{
    // INT32_MAX is refused because iIndex + 1 below would overflow.
    if (!VLN_ASSERT(iIndex >= 0 && iIndex < INT32_MAX))
        return;
    // An index past the end fills the gap with default elements: SetAtGrow(5, x) on 3 elements
    // also constructs elements 3 and 4.
    if (iIndex >= m_iCount)
    {
        // Growing moves (and frees) the storage: an element taken from this
        // array is copied out first.
        if (IsInStorage(&element))
        {
            TYPE oCopy(element);
            SetSize(iIndex + 1, -1);
            if (!VLN_ASSERT(iIndex < m_iCount))
                return;
            m_pData[iIndex] = oCopy;
            return;
        }
        SetSize(iIndex + 1, -1);
    }
    if (!VLN_ASSERT(iIndex < m_iCount))
        return;
    m_pData[iIndex] = element;
}
