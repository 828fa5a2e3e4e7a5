/*
 * Keeps one handle manager per video and audio channel of a board context and sends handle
 * creation and release to the manager of the channel's index. The constructor builds the managers
 * from the context's channel counts, and a failure shows only as m_bIsValid 0. Four maps, one per
 * channel kind, are the shared state; the public methods are thin calls into the templates below,
 * which do the lookups and checks. The destructor ends the board sessions first, then deletes
 * managers with their open handles, then lets go of the capture buffers, so the context must
 * outlive the device. Nothing here takes a lock.
 */
#include "AurivoxDevice.h"

#include "LBufferClass.h"
#include "LCaptureBufferList.h"
#include "VlnAssert.h"
#include "XAudioIn.h"
#include "XAudioOut.h"
#include "XContext.h"
#include "XVideoIn.h"
#include "XVideoOut.h"

namespace
{
// The channel of an index through the context's getter of its kind.
template <class X> X* GetChannel(XContext& context, uint32_t index);
// The primary template has no body, so a channel type without a specialization here does not build
// instead of reaching the wrong getter.
template <> XVideoOut* GetChannel<XVideoOut>(XContext& context, uint32_t index)
{
    return context.GetVideoOut(index);
}
template <> XVideoIn* GetChannel<XVideoIn>(XContext& context, uint32_t index)
{
    return context.GetVideoIn(index);
}
template <> XAudioOut* GetChannel<XAudioOut>(XContext& context, uint32_t index)
{
    return context.GetAudioOut(index);
}
template <> XAudioIn* GetChannel<XAudioIn>(XContext& context, uint32_t index)
{
    return context.GetAudioIn(index);
}

// Null for an index without a manager. The map is const, so asking never adds an entry.
template <class MGR> MGR* Lookup(const CAurivoxDevice::CManagerMap<MGR>& map, uint32_t index)
{
    MGR* manager = nullptr;
    return map.Lookup(index, manager) ? manager : nullptr;
}

// Fails with -2 when the context is null, has no channel at the index, or the index already has a
// manager. Overwriting an entry would lose the old manager together with the handles it owns.
template <class HANDLE, class X>
LStatus CreateManager(CAurivoxDevice* device, XContext* context,
                      CAurivoxDevice::CManagerMap<LManageHandleMgr<HANDLE, X>>& map, uint32_t index,
                      const char* kindName)
{
    X* channel = context != nullptr ? GetChannel<X>(*context, index) : nullptr;
    if (!VLN_ASSERT(channel != nullptr) || !VLN_ASSERT(Lookup(map, index) == nullptr))
        return LStatus_INVALID_PARAM;
    map[index] = new LManageHandleMgr<HANDLE, X>(device, index, channel, kindName);
    return LStatus_OK;
}

// Deleting the manager deletes the handles still open on the channel, so pointers to them held
// elsewhere are dead afterwards. An index without a manager gives -1.
template <class MGR> LStatus DestroyManager(CAurivoxDevice::CManagerMap<MGR>& map, uint32_t index)
{
    MGR* manager = Lookup(map, index);
    if (!VLN_ASSERT(manager != nullptr))
        return LStatus_FAIL;
    delete manager;
    map.RemoveKey(index);
    return LStatus_OK;
}

// In index order; the keys need not be contiguous once a manager was destroyed.
template <class MGR> void DeleteManagers(CAurivoxDevice::CManagerMap<MGR>& map)
{
    // The search starts afresh after each removal, as a node kept from before could be the removed
    // one. Keys stored as 2, 0, 3 go as 0, 2, 3.
    while (map.GetCount() > 0)
    {
        auto* lowest = map.PGetFirstAssoc();
        for (auto* node = lowest; node != nullptr; node = map.PGetNextAssoc(node))
        {
            if (node->m_key < lowest->m_key)
                lowest = node;
        }
        // Copied out because the node holding the key goes with the entry during RemoveKey.
        const uint32_t key = lowest->m_key;
        delete lowest->m_value;
        map.RemoveKey(key);
    }
}

// An unknown index gives -2 without an assertion report; with four managers, 0 to 3, index 4 is
// refused before the lookup. Otherwise the manager's access rules decide. The handle is written
// only on success, so a caller can preset null and test it afterwards.
template <class HANDLE, class MGR>
LStatus CreateHandle(const CAurivoxDevice::CManagerMap<MGR>& map, uint32_t index, LAccessMode mode, HANDLE*& handle)
{
    MGR* manager = index < static_cast<uint32_t>(map.GetCount()) ? Lookup(map, index) : nullptr;
    if (manager == nullptr)
        return LStatus_INVALID_PARAM;
    return manager->GetHandle(mode, handle);
}

// Releases through the manager that made the handle, found by the index stored in it. The tag
// check has to come first, because that index may be read only from a live handle of this kind.
// The caller's pointer stays as it was on every failure.
template <class HANDLE, class MGR> LStatus DestroyHandle(const CAurivoxDevice::CManagerMap<MGR>& map, HANDLE*& handle)
{
    // A value that is not a live handle of the kind is never read.
    if (!VLN_ASSERT(handle != nullptr) || LHandle_Check(handle, HANDLE::sc_uiTag) != LStatus_OK)
        return LStatus_INVALID_PARAM;
    MGR* manager = handle->m_uiIndex < static_cast<uint32_t>(map.GetCount()) ? Lookup(map, handle->m_uiIndex) : nullptr;
    if (!VLN_ASSERT(manager != nullptr))
        return LStatus_INVALID_PARAM;
    LStatus status = manager->ReleaseHandle(handle);
    if (status != LStatus_OK)
        return status;
    // The manager got the pointer by value and deleted the object, so the caller's variable is
    // cleared here.
    handle = nullptr;
    return LStatus_OK;
}
} // namespace

// Managers made before a failing one are kept; the destructor deletes them. An object with
// m_bIsValid 0 can therefore own some managers and must still be destroyed normally.
CAurivoxDevice::CAurivoxDevice(XContext* context) : m_bIsValid(1), m_poContext(context)
{
    if (context == nullptr || !context->IsValid())
    {
        m_bIsValid = 0;
        return;
    }
    if (CreateHandleManagers() != LStatus_OK)
        m_bIsValid = 0;
}

// The context is used but not deleted here. It must still be alive, since open handles refer to
// its channels and the loops at the end read its inputs.
CAurivoxDevice::~CAurivoxDevice()
{
    // The sessions and queues a program left open go first, so that the
    // board's teardown finds its buses and pins free.
    m_oBoardHandles.EndAll();
    DeleteManagers(m_oVideoOutMgrs);
    DeleteManagers(m_oVideoInMgrs);
    DeleteManagers(m_oAudioOutMgrs);
    DeleteManagers(m_oAudioInMgrs);
    // No handle lists the capture buffers' objects any more: the references
    // the lists left with the buffers go, and objects a program still holds
    // are detached before the context frees the buffers.
    if (m_poContext != nullptr)
    {
        for (uint32_t i = 0; i < m_poContext->GetNbOfVideoIn(); ++i)
        {
            XVideoIn* input = m_poContext->GetVideoIn(i);
            if (input != nullptr)
                LCaptureBuffers_Forget(*input);
        }
        for (uint32_t i = 0; i < m_poContext->GetNbOfAudioIn(); ++i)
        {
            XAudioIn* input = m_poContext->GetAudioIn(i);
            if (input != nullptr)
                LCaptureBuffers_Forget(*input);
        }
    }
}

// The new object is handed over with the reference it was made with, which the caller must drop.
// Both failure paths after construction give that reference up with UnRef instead of a delete, and
// leave the caller's variable unwritten.
LStatus CAurivoxDevice::CreateBuffer(LBuffer_Type* description, CLBuffer*& buffer)
{
    if (description == nullptr)
        return LStatus_FAIL;
    CLBuffer* object = new CLBuffer(this, description);
    // An object the live buffers could not take would be refused everywhere.
    if (!CLBuffer_IsLive(object))
    {
        object->UnRef();
        return LStatus_OUT_OF_MEMORY;
    }
    if (!VLN_ASSERT(object->IsValid()))
    {
        object->UnRef();
        return LStatus_FAIL;
    }
    buffer = object;
    return LStatus_OK;
}

// The four loops share one status, so the first failure skips all remaining channels and nothing
// made so far is undone. It can't simply be run again: the first channel that already has a
// manager answers -2.
LStatus CAurivoxDevice::CreateHandleManagers()
{
    if (!VLN_ASSERT(m_poContext != nullptr))
        return LStatus_INVALID_PARAM;
    XContext& context = *m_poContext;
    LStatus status = LStatus_OK;
    for (uint32_t i = 0; status == LStatus_OK && i < context.GetNbOfVideoOut(); ++i)
        status = CreateVideoOutHandleManager(i);
    for (uint32_t i = 0; status == LStatus_OK && i < context.GetNbOfVideoIn(); ++i)
        status = CreateVideoInHandleManager(i);
    for (uint32_t i = 0; status == LStatus_OK && i < context.GetNbOfAudioOut(); ++i)
        status = CreateAudioOutHandleManager(i);
    for (uint32_t i = 0; status == LStatus_OK && i < context.GetNbOfAudioIn(); ++i)
        status = CreateAudioInHandleManager(i);
    VLN_ASSERT(status == LStatus_OK);
    return status;
}

LManageHandleMgrVideoIn* CAurivoxDevice::GetVideoInManager(uint32_t index) const
{
    return Lookup(m_oVideoInMgrs, index);
}

// Null when the index has no manager. The device keeps ownership, and the pointer is good until
// that manager is destroyed. The audio capture functions reach the input's buffer-set lock through
// it.
LManageHandleMgrAudioIn* CAurivoxDevice::GetAudioInManager(uint32_t index) const
{
    return Lookup(m_oAudioInMgrs, index);
}

LStatus CAurivoxDevice::CreateHandleVideoOut(uint32_t index, LAccessMode mode, LHandleVideoOut*& handle)
{
    return CreateHandle(m_oVideoOutMgrs, index, mode, handle);
}

// Also the right call for a read-write handle whose release must make room for an exclusive one:
// the manager lowers its read-write count here.
LStatus CAurivoxDevice::DetroyHandleVideoOut(LHandleVideoOut*& handle)
{
    return DestroyHandle(m_oVideoOutMgrs, handle);
}

LStatus CAurivoxDevice::CreateHandleVideoIn(uint32_t index, LAccessMode mode, LHandleVideoIn*& handle)
{
    return CreateHandle(m_oVideoInMgrs, index, mode, handle);
}

LStatus CAurivoxDevice::DestroyHandleVideoIn(LHandleVideoIn*& handle)
{
    return DestroyHandle(m_oVideoInMgrs, handle);
}

LStatus CAurivoxDevice::CreateHandleAudioOut(uint32_t index, LAccessMode mode, LHandleAudioOut*& handle)
{
    return CreateHandle(m_oAudioOutMgrs, index, mode, handle);
}

LStatus CAurivoxDevice::DetroyHandleAudioOut(LHandleAudioOut*& handle)
{
    return DestroyHandle(m_oAudioOutMgrs, handle);
}

// Any number of read-only handles can be open on one input, also beside an exclusive one.
LStatus CAurivoxDevice::CreateHandleAudioIn(uint32_t index, LAccessMode mode, LHandleAudioIn*& handle)
{
    return CreateHandle(m_oAudioInMgrs, index, mode, handle);
}

LStatus CAurivoxDevice::DestroyHandleAudioIn(LHandleAudioIn*& handle)
{
    return DestroyHandle(m_oAudioInMgrs, handle);
}

// The manager keeps only the pointer to the kind name, so the name must outlive it, as a literal
// does.
LStatus CAurivoxDevice::CreateVideoOutHandleManager(uint32_t index)
{
    return CreateManager<LHandleVideoOut, XVideoOut>(this, m_poContext, m_oVideoOutMgrs, index, "VideoOut");
}

LStatus CAurivoxDevice::CreateVideoInHandleManager(uint32_t index)
{
    return CreateManager<LHandleVideoIn, XVideoIn>(this, m_poContext, m_oVideoInMgrs, index, "VideoIn");
}

LStatus CAurivoxDevice::CreateAudioOutHandleManager(uint32_t index)
{
    return CreateManager<LHandleAudioOut, XAudioOut>(this, m_poContext, m_oAudioOutMgrs, index, "AudioOut");
}

LStatus CAurivoxDevice::CreateAudioInHandleManager(uint32_t index)
{
    return CreateManager<LHandleAudioIn, XAudioIn>(this, m_poContext, m_oAudioInMgrs, index, "AudioIn");
}

LStatus CAurivoxDevice::DestroyVideoOutHandleManager(uint32_t index)
{
    return DestroyManager(m_oVideoOutMgrs, index);
}

LStatus CAurivoxDevice::DestroyVideoInHandleManager(uint32_t index)
{
    return DestroyManager(m_oVideoInMgrs, index);
}

LStatus CAurivoxDevice::DestroyAudioOutHandleManager(uint32_t index)
{
    return DestroyManager(m_oAudioOutMgrs, index);
}

// The input's open handles go with the manager, so a live audio input handle can count on finding
// its manager, and the lock in it.
LStatus CAurivoxDevice::DestroyAudioInHandleManager(uint32_t index)
{
    return DestroyManager(m_oAudioInMgrs, index);
}
