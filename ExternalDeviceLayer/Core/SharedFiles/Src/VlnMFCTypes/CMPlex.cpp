// Node blocks of the maps and lists, from the containers' allocation rule.
#include "CMPlex.h"

#include "CMAllocator.h"
#include "VlnAssert.h"

CMPlex* CMPlex::Create(CMPlex*& pHead, unsigned long ulCount, unsigned long ulSize)
{
    if (!VLN_ASSERT(ulCount > 0 && ulSize > 0))
        return nullptr;
    // A data area that cannot be sized is refused like a failed allocation.
    const unsigned long ulLimit = static_cast<unsigned long>(-1) - sizeof(CMPlex);
    if (!VLN_ASSERT(ulCount <= ulLimit / ulSize))
        return nullptr;
    CMPlex* p = static_cast<CMPlex*>(CMAllocMemory(sizeof(CMPlex) + ulCount * ulSize));
    if (p == nullptr)
        return nullptr;
    p->m_pNext = pHead;
    pHead = p;
    return p;
}

void CMPlex::FreeDataChain()
{
    CMPlex* p = this;
    while (p != nullptr)
    {
        CMPlex* pNext = p->m_pNext;
        CMFreeMemory(p);
        p = pNext;
    }
}
