// The device object of one board, known to programs as LDEVICE_OBJECT: the
// board's context, one handle manager per video output, video input, audio
// output and audio input (map keys 0 .. n-1, made in index order), and the
// list of the board interface's session handles not closed yet. It owns its
// managers (and through them the channel handles still open) and ends the
// session handles still open when it is deleted, first of all; it does not
// own its context, which LDevice_Destroy destroys after it.
//
// No lock of its own: handle creation and release for one channel run on one
// thread at a time; the session handles' list has its own lock
// (LBoardHandleList).
#pragma once

#include <cstdint>

#include "CMMap.h"
#include "LApiTypes.h"
#include "LAurivox.h"
#include "LBoardHandleList.h"
#include "LManageHandle.h"
#include "LManageHandleMgr.h"
#include "LStatus.h"

class CLBuffer;
class XContext;

typedef LManageHandleMgr<LHandleVideoOut, XVideoOut> LManageHandleMgrVideoOut;
typedef LManageHandleMgr<LHandleVideoIn, XVideoIn> LManageHandleMgrVideoIn;
typedef LManageHandleMgr<LHandleAudioOut, XAudioOut> LManageHandleMgrAudioOut;
typedef LManageHandleMgr<LHandleAudioIn, XAudioIn> LManageHandleMgrAudioIn;

class CAurivoxDevice
{
public:
    template <class MGR> using CManagerMap = CMMap<uint32_t, MGR*, uint32_t const&, MGR* const&>;

    // A null or invalid context leaves the object invalid; otherwise the
    // managers of every channel the context has are made.
    explicit CAurivoxDevice(XContext* context);
    // Session handles still open are ended (LBoardHandleList::EndAll);
    // channel handles still open are deleted with their managers, and the
    // capture buffers' objects are then detached from them
    // (LCaptureBuffers_Forget).
    virtual ~CAurivoxDevice();

    // A new buffer object from a description (count 1): -1 for a null
    // description or one that cannot be made (with the assertion report).
    virtual LStatus CreateBuffer(LBuffer_Type* description, CLBuffer*& buffer);

    // Handle creation: -2 for an index without manager (no message) or a bad
    // mode, -8 for exclusive-use conflicts, else 0 with the handle.
    virtual LStatus CreateHandleVideoOut(uint32_t index, LAccessMode mode, LHandleVideoOut*& handle);
    // Handle release: -2 for a value that is not a live handle of the kind or
    // whose index has no manager, -1 when its manager does not hold it;
    // else 0 and the caller's pointer null.
    virtual LStatus DetroyHandleVideoOut(LHandleVideoOut*& handle);
    virtual LStatus CreateHandleVideoIn(uint32_t index, LAccessMode mode, LHandleVideoIn*& handle);
    virtual LStatus DestroyHandleVideoIn(LHandleVideoIn*& handle);
    virtual LStatus CreateHandleAudioOut(uint32_t index, LAccessMode mode, LHandleAudioOut*& handle);
    virtual LStatus DetroyHandleAudioOut(LHandleAudioOut*& handle);
    virtual LStatus CreateHandleAudioIn(uint32_t index, LAccessMode mode, LHandleAudioIn*& handle);
    virtual LStatus DestroyHandleAudioIn(LHandleAudioIn*& handle);

    // -2 with the assertion report without context or channel, or when the
    // index has a manager already; else 0.
    LStatus CreateVideoOutHandleManager(uint32_t index);
    LStatus CreateVideoInHandleManager(uint32_t index);
    LStatus CreateAudioOutHandleManager(uint32_t index);
    LStatus CreateAudioInHandleManager(uint32_t index);
    // -1 with the assertion report when the index has no manager; else 0.
    LStatus DestroyVideoOutHandleManager(uint32_t index);
    LStatus DestroyVideoInHandleManager(uint32_t index);
    LStatus DestroyAudioOutHandleManager(uint32_t index);
    LStatus DestroyAudioInHandleManager(uint32_t index);

    int IsValid() const { return m_bIsValid; }
    XContext* GetXContext() const { return m_poContext; }
    uint32_t GetNbOfVideoOutManagers() const { return m_oVideoOutMgrs.GetCount(); }
    uint32_t GetNbOfVideoInManagers() const { return m_oVideoInMgrs.GetCount(); }
    uint32_t GetNbOfAudioOutManagers() const { return m_oAudioOutMgrs.GetCount(); }
    uint32_t GetNbOfAudioInManagers() const { return m_oAudioInMgrs.GetCount(); }
    LManageHandleMgrVideoIn* GetVideoInManager(uint32_t index) const;
    LManageHandleMgrAudioIn* GetAudioInManager(uint32_t index) const;
    // The session handles made on this board and not closed yet.
    LBoardHandleList& GetBoardHandles() { return m_oBoardHandles; }

    // Managers of every channel of the context, video outputs, video inputs,
    // audio outputs, audio inputs; the first failure ends it (-2).
    LStatus CreateHandleManagers();

    CAurivoxDevice(const CAurivoxDevice&) = delete;
    CAurivoxDevice& operator=(const CAurivoxDevice&) = delete;

protected:
    uint32_t m_bIsValid;
    XContext* m_poContext;
    CManagerMap<LManageHandleMgrVideoOut> m_oVideoOutMgrs;
    CManagerMap<LManageHandleMgrVideoIn> m_oVideoInMgrs;
    CManagerMap<LManageHandleMgrAudioOut> m_oAudioOutMgrs;
    CManagerMap<LManageHandleMgrAudioIn> m_oAudioInMgrs;
    LBoardHandleList m_oBoardHandles;
};
