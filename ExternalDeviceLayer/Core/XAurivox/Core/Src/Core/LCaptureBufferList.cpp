#include "LCaptureBufferList.h"

LCaptureBufferList::~LCaptureBufferList()
{
    for (int i = 0; i < m_dapoBuffers.GetCount(); ++i)
        m_dapoBuffers.GetAt(i)->AddOrphanRef();
    m_dapoBuffers.RemoveAll();
}

void LCaptureBufferList::DropAll()
{
    CLBufferArray objects;
    objects.Swap(m_dapoBuffers); // allocates nothing: no reference is lost
    for (int i = 0; i < objects.GetCount(); ++i)
        objects.GetAt(i)->UnRef();
}

bool LCaptureBufferList::Contains(const CLBuffer* object) const
{
    for (int i = 0; i < m_dapoBuffers.GetCount(); ++i)
    {
        if (m_dapoBuffers.GetAt(i) == object)
            return true;
    }
    return false;
}

void LCaptureBufferDetach::DetachOne(CLBuffer* object)
{
    object->Detach();
    // The references of lists freed earlier belonged to the buffer, which is gone.
    for (uint32_t orphans = object->TakeOrphanRefs(); orphans != 0; --orphans)
        object->UnRef();
}
