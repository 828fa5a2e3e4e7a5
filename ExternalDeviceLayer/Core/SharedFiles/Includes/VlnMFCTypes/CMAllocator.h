// Allocation hook of the containers and string blocks.
//
// With no hook installed, memory is a plain byte array from array new (null
// when there is no memory: nothing throws) and goes back through array delete. A program (or a test) may install its own
// CMAllocator in m_poGlobalAllocator; every container then allocates through
// it. Containers call Alloc/Free on a temporary CMAllocator, which forwards to
// the installed hook.
#pragma once

class CMAllocator
{
public:
    virtual void* Alloc(unsigned long size);
    virtual void Free(const void* pointer);

    // Null unless someone installs a hook; the device layer never does.
    static CMAllocator* m_poGlobalAllocator;
};

// The allocation rule as free functions, for the container code.
inline void* CMAllocMemory(unsigned long size)
{
    return CMAllocator().Alloc(size);
}
inline void CMFreeMemory(const void* pointer)
{
    CMAllocator().Free(pointer);
}
