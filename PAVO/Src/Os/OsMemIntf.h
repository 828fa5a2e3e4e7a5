// The server's allocation: plain heap blocks, null when no memory is left.
// The global operator new and new[] of the server behave the same (no
// exception; the server is compiled with -fcheck-new and every caller tests
// the result); delete, delete[] and Free ignore null.
#pragma once

#include <cstddef>

class OsMemIntf
{
public:
    static void* Alloc(unsigned long size);
    static void Free(void* block);
};

// Test hook: the next `count` allocations of Alloc and of the global operators
// fail (return null). Any thread may call it.
void OsMemIntfTest_FailNextAllocations(unsigned count);
