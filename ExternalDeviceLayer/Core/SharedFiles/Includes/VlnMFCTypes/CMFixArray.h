// Array over storage of N elements inside the object; it never allocates.
#pragma once

#include "CMArray.h"

template <int N, class TYPE, class ARG_TYPE = const TYPE&> class CMFixArray : public CMArray<TYPE, ARG_TYPE>
{
    typedef CMArray<TYPE, ARG_TYPE> CBase;

public:
    CMFixArray() { VlnTools_memset(m_aFixedData, 0, sizeof(m_aFixedData)); }
    CMFixArray(const CMFixArray&) = delete;
    CMFixArray& operator=(const CMFixArray&) = delete;

    ~CMFixArray() override
    {
        if (this->m_pData != nullptr)
            MDestructElements(this->m_pData, this->m_iCount);
        // The storage is inline: nothing for the base to free.
        this->m_pData = nullptr;
        this->m_iCount = 0;
        this->m_iAllocated = 0;
    }

    void SetSize(int iNewCount, int iGrowBy = -1) override
    {
        if (!VLN_ASSERT(iNewCount >= 0) || !VLN_ASSERT(iNewCount <= N))
            return;
        // The growth step is kept for the base's sake; this array never grows.
        if (iGrowBy != -1)
            this->m_iGrowBy = iGrowBy;

        if (iNewCount == 0)
        {
            if (this->m_pData != nullptr)
                MDestructElements(this->m_pData, this->m_iCount);
            VlnTools_memset(m_aFixedData, 0, sizeof(m_aFixedData));
            this->m_pData = nullptr;
            this->m_iCount = 0;
            this->m_iAllocated = 0;
            return;
        }

        if (this->m_pData == nullptr)
        {
            this->m_pData = reinterpret_cast<TYPE*>(m_aFixedData);
            this->m_iAllocated = N;
            MConstructElements(this->m_pData, iNewCount);
            this->m_iCount = iNewCount;
            return;
        }

        if (iNewCount > this->m_iCount)
            MConstructElements(this->m_pData + this->m_iCount, iNewCount - this->m_iCount);
        else if (iNewCount < this->m_iCount)
            MDestructElements(this->m_pData + iNewCount, this->m_iCount - iNewCount);
        this->m_iCount = iNewCount;
    }

    void FreeExtra() override {}

    void SetAtGrow(int iIndex, ARG_TYPE element) override
    {
        if (!VLN_ASSERT(iIndex >= 0) || !VLN_ASSERT(iIndex < N))
            return;
        // The storage never moves, so an element of this array stays valid.
        if (iIndex >= this->m_iCount)
            this->SetSize(iIndex + 1, -1);
        if (!VLN_ASSERT(iIndex < this->m_iCount))
            return;
        this->m_pData[iIndex] = element;
    }

protected:
    alignas(TYPE) unsigned char m_aFixedData[N * sizeof(TYPE)];
};
