// Handles of the flat OS layer made without an OsServices object: storage of
// the layer's handle size, created by the layer's create call, freed by its
// destroy call. XFlatSpinLock.h and XFlatMutex.h make theirs this way.
#pragma once

#include <cstddef>
#include <new>

// A handle of `size` bytes made by `create`; null when none could be made.
inline void* XFlatHandle_Create(std::size_t size, int (*create)(void*))
{
    void* handle = ::operator new(size, std::nothrow);
    if (handle != nullptr && !create(handle))
    {
        ::operator delete(handle);
        handle = nullptr;
    }
    return handle;
}

// Ends a handle with `destroy` and frees it; a null handle is ignored.
inline void XFlatHandle_Destroy(void* handle, int (*destroy)(void*))
{
    if (handle == nullptr)
        return;
    destroy(handle);
    ::operator delete(handle);
}
