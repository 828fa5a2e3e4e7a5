// Allocation rule of the containers: the installed hook, or array new/delete.
#include "CMAllocator.h"

#include <new>

CMAllocator* CMAllocator::m_poGlobalAllocator = nullptr;

void* CMAllocator::Alloc(unsigned long size)
{
    // A hook that derives from this class reaches the plain rule by calling the
    // base operation on itself.
    CMAllocator* poHook = m_poGlobalAllocator;
    if (poHook != nullptr && poHook != this)
        return poHook->Alloc(size);
    // Out of memory is a null result, which every container checks.
    return new (std::nothrow) char[size];
}

void CMAllocator::Free(const void* pointer)
{
    CMAllocator* poHook = m_poGlobalAllocator;
    if (poHook != nullptr && poHook != this)
    {
        poHook->Free(pointer);
        return;
    }
    delete[] static_cast<const char*>(pointer);
}
