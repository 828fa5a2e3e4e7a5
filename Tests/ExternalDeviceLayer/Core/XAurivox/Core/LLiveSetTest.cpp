// The live sets when memory runs out: Add says whether the object is in the
// set, and every maker of a handle or buffer object answers
// LStatus_OUT_OF_MEMORY, with nothing left behind, when its object could not
// enter its set, so an object handed out with success is always live and
// releasable. Memory runs out through the containers' allocation hook.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "ContextDeviceFixture.h"
#include "LAudioIn.h"
#include "LAudioOut.h"
#include "LBuffer.h"
#include "LBufferClass.h"
#include "LLiveSet.h"
#include "LManageHandle.h"
#include "LVideoIn.h"
#include "LVideoOut.h"
#include "MFCTypesTestSupport.h"
#include "XEventNotificationMgr.h"

namespace
{
struct LLiveSetTest : ContextDeviceFixture
{
};

TEST_F(LLiveSetTest, AddSaysWhetherTheObjectIsInTheSet)
{
    LLiveSet set;
    int objects[2] = {};
    {
        CCountingAllocator allocator;
        allocator.FailIn(1);
        EXPECT_FALSE(set.Add(&objects[0], 7));
        EXPECT_FALSE(set.Contains(&objects[0]));
        EXPECT_TRUE(set.Add(&objects[1], 7));
    }
    EXPECT_FALSE(set.Add(nullptr, 7));
    uint32_t tag = 0;
    EXPECT_TRUE(set.Lookup(&objects[1], tag));
    EXPECT_EQ(7u, tag);
    EXPECT_EQ(1u, set.GetCount());
}

// A maker of live objects of one kind: a new object in value, its status.
struct SMaker
{
    const char* m_szName;
    std::function<LStatus(LDEVICE_OBJECT*, void**)> m_oMake;
    std::function<bool(void*)> m_oIsLive;
    std::function<LStatus(void*)> m_oRelease;
};

template <class H>
SMaker Handles(const char* name, uint32_t tag, uint32_t index,
               LStatus (*get)(LDEVICE_OBJECT*, uint32_t, LAccessMode, H**), LStatus (*release)(H*))
{
    return {name,
            [get, index](LDEVICE_OBJECT* device, void** value)
            {
                H* made = nullptr;
                const LStatus status = get(device, index, LAccessMode_READONLY, &made);
                *value = made;
                return status;
            },
            [tag](void* value) { return LHandle_IsLive(value, tag); },
            [release](void* value) { return release(static_cast<H*>(value)); }};
}

TEST_F(LLiveSetTest, MakersAnswerOutOfMemoryWhenTheirObjectCannotBeLive)
{
    // The makers run in turn, each leaving its object, until the sets can
    // take no more: every success is a live object, every failure -6 with no
    // value; afterwards everything made is released.
    static uint8_t s_aucMemory[16 * 16 * 4];
    const std::vector<SMaker> makers = {
        Handles("video input 0", sc_uiLHandleTagVideoIn, 0, LVideoIn_GetHandle, LVideoIn_ReleaseHandle),
        Handles("video input 1", sc_uiLHandleTagVideoIn, 1, LVideoIn_GetHandle, LVideoIn_ReleaseHandle),
        Handles("video output 0", sc_uiLHandleTagVideoOut, 0, LVideoOut_GetHandle, LVideoOut_ReleaseHandle),
        Handles("video output 1", sc_uiLHandleTagVideoOut, 1, LVideoOut_GetHandle, LVideoOut_ReleaseHandle),
        Handles("audio input", sc_uiLHandleTagAudioIn, 0, LAudioIn_GetHandle, LAudioIn_ReleaseHandle),
        Handles("audio output", sc_uiLHandleTagAudioOut, 0, LAudioOut_GetHandle, LAudioOut_ReleaseHandle),
        {"buffer object",
         [](LDEVICE_OBJECT* device, void** value)
         {
             tagLBuffer_SystemMemoryAttributes memory = {LBuffer_Type_SYSTEM_MEMORY, static_cast<tagLPixelFormat>(54),
                                                        16, 16, sizeof(s_aucMemory), s_aucMemory};
             LBUFFER_OBJECT* made = nullptr;
             const LStatus status = LBuffer_Create(device, &memory.eType, &made);
             *value = made;
             return status;
         },
         [](void* value) { return CLBuffer_IsLive(value); },
         [](void* value) { return LBuffer_Destroy(static_cast<LBUFFER_OBJECT*>(value)); }},
    };
    const uint32_t handlesBefore = LHandle_GetLiveCount();
    const uint32_t buffersBefore = CLBuffer_GetLiveCount();
    std::vector<std::pair<const SMaker*, void*>> made;
    std::vector<bool> refused(makers.size(), false);
    {
        CCountingAllocator allocator;
        allocator.FailFrom(256);
        bool allRefused = false;
        for (int round = 0; round < 200 && !allRefused; ++round)
        {
            allRefused = true;
            for (size_t i = 0; i < makers.size(); ++i)
            {
                SCOPED_TRACE(makers[i].m_szName);
                if (refused[i])
                    continue;
                void* value = reinterpret_cast<void*>(uintptr_t(1));
                const LStatus status = makers[i].m_oMake(m_poDevice.get(), &value);
                if (status == LStatus_OK)
                {
                    EXPECT_TRUE(makers[i].m_oIsLive(value));
                    made.emplace_back(&makers[i], value);
                    allRefused = false;
                    continue;
                }
                EXPECT_EQ(LStatus_OUT_OF_MEMORY, status);
                EXPECT_EQ(nullptr, value);
                refused[i] = true;
            }
        }
        EXPECT_GT(allocator.m_iFailed, 0);
    }
    for (size_t i = 0; i < makers.size(); ++i)
        EXPECT_TRUE(refused[i]) << makers[i].m_szName;
    for (const auto& object : made)
    {
        SCOPED_TRACE(object.first->m_szName);
        EXPECT_EQ(LStatus_OK, object.first->m_oRelease(object.second));
    }
    EXPECT_EQ(handlesBefore, LHandle_GetLiveCount());
    EXPECT_EQ(buffersBefore, CLBuffer_GetLiveCount());
    EXPECT_EQ(0, m_poContext->m_poEventMgr->GetQueueCount());
}
} // namespace
