// The server's global allocation operators and OsMemIntf, over malloc and free.
#include "OsMemIntf.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace
{

std::atomic<unsigned> g_uiFailuresToInject(0);

// Takes one injected failure when any is pending.
bool TakeInjectedFailure()
{
    unsigned pending = g_uiFailuresToInject.load();
    while (pending != 0)
    {
        if (g_uiFailuresToInject.compare_exchange_weak(pending, pending - 1))
            return true;
    }
    return false;
}

void* HeapAlloc(std::size_t size)
{
    if (TakeInjectedFailure())
        return nullptr;
    // malloc(0) may give null; a new-expression of size 0 still needs a block.
    return malloc(size != 0 ? size : 1);
}

} // namespace

void OsMemIntfTest_FailNextAllocations(unsigned count)
{
    g_uiFailuresToInject.store(count);
}

void* OsMemIntf::Alloc(unsigned long size)
{
    return HeapAlloc(size);
}

void OsMemIntf::Free(void* block)
{
    free(block);
}

void* operator new(std::size_t size)
{
    return HeapAlloc(size);
}

void* operator new[](std::size_t size)
{
    return HeapAlloc(size);
}

void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    return HeapAlloc(size);
}

void* operator new[](std::size_t size, const std::nothrow_t&) noexcept
{
    return HeapAlloc(size);
}

void operator delete(void* block) noexcept
{
    free(block);
}

void operator delete[](void* block) noexcept
{
    free(block);
}

void operator delete(void* block, std::size_t) noexcept
{
    free(block);
}

void operator delete[](void* block, std::size_t) noexcept
{
    free(block);
}

void operator delete(void* block, const std::nothrow_t&) noexcept
{
    free(block);
}

void operator delete[](void* block, const std::nothrow_t&) noexcept
{
    free(block);
}
