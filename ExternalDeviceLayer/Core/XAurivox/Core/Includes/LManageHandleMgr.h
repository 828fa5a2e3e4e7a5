// The handles of one channel and its exclusive-use rules. Read handles are
// always granted; a read-write handle unless an exclusive one exists; an
// exclusive handle only when there is neither another exclusive handle nor a
// read-write one. The manager owns its handles and deletes those still open
// with itself.
//
//   LManageHandleMgr<LHandleVideoIn, XVideoIn> manager(device, 0, input, "VideoIn");
//   LHandleVideoIn* handle = nullptr;
//   manager.GetHandle(LAccessMode_READWRITE, handle);  // 0
//   manager.ReleaseHandle(handle);                     // 0, deleted
//
// No lock: creation and release for one channel must not run on two threads at once.
// The buffer-set lock is the capture interfaces' (LCaptureBufferList.h): the
// manager only keeps it, one per channel.
#pragma once

#include <cstdint>
#include <mutex>

#include "CMArray.h"
#include "CMArrayTryAdd.h"
#include "LAurivox.h"
#include "LStatus.h"
#include "OsServices.h"
#include "VlnAssert.h"

template <class HANDLE, class X> class LManageHandleMgr
{
public:
    typedef CMArray<HANDLE*, HANDLE* const&> CHandleArray;

    // kindName: "VideoOut", "VideoIn", "AudioOut" or "AudioIn", for the messages.
    LManageHandleMgr(CAurivoxDevice* device, uint32_t index, X* channel, const char* kindName)
        : m_poDevice(device), m_uiIndex(index), m_poChannel(channel), m_poExclusive(nullptr), m_uiReadWriteCount(0),
          m_szKindName(kindName)
    {
    }

    ~LManageHandleMgr()
    {
        for (int i = 0; i < m_dapoHandles.GetCount(); ++i)
            delete m_dapoHandles.GetAt(i);
        m_dapoHandles.RemoveAll();
        delete m_poExclusive;
        m_poExclusive = nullptr;
    }

    // Mode 1, 2 or 3 (else the assertion report and -2); -8 with the
    // exclusive-use or read-write-use message when the rules refuse it.
    LStatus GetHandle(LAccessMode mode, HANDLE*& handle)
    {
        if (!VLN_ASSERT(mode == LAccessMode_READONLY || mode == LAccessMode_READWRITE ||
                        mode == LAccessMode_READWRITE_EXCLUSIVE))
            return LStatus_INVALID_PARAM;
        if (mode != LAccessMode_READONLY && m_poExclusive != nullptr)
        {
            OsServices::WriteErrorMsg("GetHandle RW/RWE %s-%d failed : The resource is already in exclusive use\n",
                                      m_szKindName, static_cast<int>(m_uiIndex));
            return LStatus_RESOURCES_BUSY;
        }
        if (mode == LAccessMode_READWRITE_EXCLUSIVE && m_uiReadWriteCount != 0)
        {
            OsServices::WriteErrorMsg("GetHandle RWE %s-%d failed : The resource is already in Read-Write use\n",
                                      m_szKindName, static_cast<int>(m_uiIndex));
            return LStatus_RESOURCES_BUSY;
        }
        HANDLE* made = new HANDLE(*m_poChannel, m_uiIndex, mode, m_poDevice);
        // A handle that is not live, or that this manager could not list,
        // would be refused by every function and never released: it goes.
        if (!made->IsLive())
        {
            delete made;
            return LStatus_OUT_OF_MEMORY;
        }
        if (mode == LAccessMode_READWRITE_EXCLUSIVE)
            m_poExclusive = made;
        else
        {
            if (!CMArray_TryAdd(m_dapoHandles, made))
            {
                delete made;
                return LStatus_OUT_OF_MEMORY;
            }
            if (mode == LAccessMode_READWRITE)
                ++m_uiReadWriteCount;
        }
        handle = made;
        return LStatus_OK;
    }

    // -1 with the assertion report for a handle this manager does not hold
    // (nothing deleted); else the handle is deleted and 0.
    LStatus ReleaseHandle(HANDLE* handle)
    {
        if (handle != nullptr && handle == m_poExclusive)
            m_poExclusive = nullptr;
        else
        {
            int found = -1;
            for (int i = 0; i < m_dapoHandles.GetCount() && found < 0; ++i)
            {
                if (m_dapoHandles.GetAt(i) == handle)
                    found = i;
            }
            if (!VLN_ASSERT(found >= 0))
                return LStatus_FAIL;
            m_dapoHandles.RemoveAt(found, 1);
            if (handle->m_eMode == LAccessMode_READWRITE)
                --m_uiReadWriteCount;
        }
        delete handle;
        return LStatus_OK;
    }

    X* GetChannel() const { return m_poChannel; }
    HANDLE* GetExclusive() const { return m_poExclusive; }
    const CHandleArray& GetHandles() const { return m_dapoHandles; }
    uint32_t GetReadWriteCount() const { return m_uiReadWriteCount; }
    std::mutex& GetBufferSetLock() { return m_oBufferSetLock; }

    LManageHandleMgr(const LManageHandleMgr&) = delete;
    LManageHandleMgr& operator=(const LManageHandleMgr&) = delete;

private:
    CAurivoxDevice* m_poDevice;
    uint32_t m_uiIndex;
    X* m_poChannel;
    HANDLE* m_poExclusive;
    CHandleArray m_dapoHandles;
    uint32_t m_uiReadWriteCount;
    const char* m_szKindName;
    std::mutex m_oBufferSetLock;
};
