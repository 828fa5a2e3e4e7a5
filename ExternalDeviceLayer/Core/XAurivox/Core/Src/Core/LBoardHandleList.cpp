/*
 * Keeps live handles in an intrusive doubly linked list: the links sit in the handles themselves,
 * so listing one allocates nothing. One spin lock guards the head, the links and the listed flag.
 * Emptying the list takes one handle at a time under the lock, then ends and deletes it with the
 * lock released.
 */
#include "LBoardHandleList.h"

#include "LManageHandle.h"
#include "XFlatSpinLock.h"

LBoardHandleList::LBoardHandleList() : m_pvLock(XFlatSpinLock_Create()), m_poFirst(nullptr) {}

LBoardHandleList::~LBoardHandleList()
{
    // Must come before the lock is destroyed, since EndAll takes it on each round.
    EndAll();
    XFlatSpinLock_Destroy(m_pvLock);
}

void LBoardHandleList::Add(LBoardHandle& handle)
{
    XFlatSpinLockGuard guard(m_pvLock);
    handle.m_bListed = true;
    handle.m_poPrev = nullptr;
    handle.m_poNext = m_poFirst;
    if (m_poFirst != nullptr)
        m_poFirst->m_poPrev = &handle;
    m_poFirst = &handle;
}

void LBoardHandleList::Remove(LBoardHandle& handle)
{
    XFlatSpinLockGuard guard(m_pvLock);
    // Taken out by EndAll already.
    if (handle.m_bListed)
        Unlink(handle);
}

// The caller holds m_pvLock and knows the handle is listed: a null m_poPrev is read as being the
// head.
void LBoardHandleList::Unlink(LBoardHandle& handle)
{
    if (handle.m_poPrev != nullptr)
        handle.m_poPrev->m_poNext = handle.m_poNext;
    else
        m_poFirst = handle.m_poNext;
    if (handle.m_poNext != nullptr)
        handle.m_poNext->m_poPrev = handle.m_poPrev;
    handle.m_bListed = false;
    handle.m_poPrev = nullptr;
    handle.m_poNext = nullptr;
}

void LBoardHandleList::EndAll()
{
    for (;;)
    {
        LBoardHandle* handle = nullptr;
        {
            // Out of the list first: its deletion below leaves the list alone.
            XFlatSpinLockGuard guard(m_pvLock);
            handle = m_poFirst;
            if (handle != nullptr)
                Unlink(*handle);
        }
        if (handle == nullptr)
            return;
        handle->EndWithBoard();
        delete handle;
    }
}

bool LBoardHandleList::IsEmpty() const
{
    XFlatSpinLockGuard guard(m_pvLock);
    return m_poFirst == nullptr;
}
