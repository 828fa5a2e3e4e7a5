// Node block of the maps and lists: a header with the link to the next block
// of the same container, followed by the block's data area.
#pragma once

struct CMPlex
{
    CMPlex* m_pNext;

    void* data() { return this + 1; }

    // Allocates a block of count nodes of size bytes and makes it the new head
    // of the chain; null for a zero count or size, or when the hook fails.
    static CMPlex* Create(CMPlex*& pHead, unsigned long ulCount, unsigned long ulSize);
    // Gives back this block and every block after it.
    void FreeDataChain();
};
