// The unload ends every session handle of the boards it destroys: an I2C
// session, an IO pin session and a hot-plug event queue left open are
// closed, withdrawn from the live handles and freed before the board goes,
// so a later call with such a value is refused (-2) without a read, and an
// unload on another thread never waits for a session a handle left open.
//
// The board is the BrisaIn, whose first chip bus carries chips that the
// teardown reaches, and whose first receiver's interrupt line is reached the
// same way; both wait for a session held elsewhere up to the bus time-out
// (20 s). The unload on another thread runs on virtual time and the test's
// thread waits for its end a bounded while, shorter than that time-out.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "BrisaInUnloadFixture.h"
#include "LBoard.h"
#include "LBoardBus.h"
#include "LManageHandle.h"
#include "SimLayerTask.h"

namespace
{
// Below the 20 s that a bus or pin user waits for a session held elsewhere.
const unsigned int sc_uiUnloadBoundMs = 10000;

struct LBoardHandleTest : BrisaInUnloadFixture
{
    // The unload on a thread of the layer's own; true when it ended within
    // the bound (the task is joined in any case, on virtual time).
    bool UnloadOnAnotherThread(uint64_t& tookMs)
    {
        SHEvent* ended = nullptr;
        EXPECT_EQ(1, m_oOs.Event_Create(ended));
        const uint64_t start = m_oClock.NowMs();
        uint64_t endMs = 0;
        LStatus waited = LStatus_FAIL;
        testing::internal::CaptureStdout();
        {
            SimLayerTask unload(
                m_oOs,
                [&]
                {
                    EXPECT_EQ(1, UnLoad());
                    endMs = m_oClock.NowMs();
                    m_oOs.Event_Trigger(ended);
                },
                SimLayerTask::eAtOnce);
            waited = m_oOs.Event_Wait(ended, sc_uiUnloadBoundMs);
        }
        testing::internal::GetCapturedStdout();
        m_oOs.Event_Destroy(ended);
        tookMs = endMs - start;
        return waited == LStatus_OK;
    }
};

// One kind of session handle, through its exported functions.
struct SKind
{
    const char* m_szName;
    uint32_t m_uiTag;
    std::function<LStatus(LDEVICE_OBJECT*, void**)> m_oOpen;
    std::function<LStatus(void*)> m_oUse;
    std::function<LStatus(void*)> m_oClose;
};

uint32_t IoPinByName(LDEVICE_OBJECT* device, const char* name)
{
    uint32_t count = 0;
    LBoard_GetIoCount(device, &count);
    for (uint32_t index = 0; index < count; ++index)
    {
        char pin[64] = {};
        if (LBoard_GetIoName(device, index, pin) == LStatus_OK && std::strcmp(pin, name) == 0)
            return index;
    }
    return count;
}

const SKind sc_aoKinds[] = {
    {"I2C session on KV5_I2C_HW_0", LHandleI2c::sc_uiTag,
     [](LDEVICE_OBJECT* device, void** value)
     {
         LHandleI2c* handle = nullptr;
         const int bus = GetI2cBusByName(device, "KV5_I2C_HW_0");
         const LStatus status = LBoard_OpenI2c(device, static_cast<uint32_t>(bus), 100000, &handle);
         *value = handle;
         return status;
     },
     [](void* value)
     {
         uint8_t data[1] = {};
         return LBoard_ReadI2c(static_cast<LHandleI2c*>(value), 0x98, 1, 0, 1, data);
     },
     [](void* value) { return LBoard_CloseI2c(static_cast<LHandleI2c*>(value)); }},
    {"IO session on HDMI1_INT", LHandleIo::sc_uiTag,
     [](LDEVICE_OBJECT* device, void** value)
     {
         LHandleIo* handle = nullptr;
         const LStatus status = LBoard_OpenIo(device, IoPinByName(device, "HDMI1_INT"), &handle);
         *value = handle;
         return status;
     },
     [](void* value)
     {
         uint32_t state = 0;
         return LBoard_GetIoState(static_cast<LHandleIo*>(value), &state);
     },
     [](void* value) { return LBoard_CloseIo(static_cast<LHandleIo*>(value)); }},
    {"hot-plug queue of HDMI1", LHandleHotPlug::sc_uiTag,
     [](LDEVICE_OBJECT* device, void** value)
     {
         LHandleHotPlug* handle = nullptr;
         const uint32_t connector = 0;
         const LStatus status = LBoard_CreateHotPlugEventQueue(device, 1, &connector, &handle);
         *value = handle;
         return status;
     },
     [](void* value)
     {
         uint32_t connector = 0;
         uint32_t plugged = 0;
         return LBoard_WaitForHotPlugEvent(static_cast<LHandleHotPlug*>(value), 0, &connector, &plugged);
     },
     [](void* value) { return LBoard_DestroyHotPlugEventQueue(static_cast<LHandleHotPlug*>(value)); }},
};

// After the unload the value is no handle: every call with it is refused.
void ExpectRefused(const SKind& kind, void* value)
{
    ASSERT_FALSE(LHandle_IsLive(value, kind.m_uiTag)) << "still live over a freed board";
    testing::internal::CaptureStdout();
    const LStatus used = kind.m_oUse(value);
    const LStatus closed = kind.m_oClose(value);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(LStatus_INVALID_PARAM, used);
    EXPECT_EQ(LStatus_INVALID_PARAM, closed);
}

TEST_F(LBoardHandleTest, AHandleLeftOpenIsClosedByTheUnload)
{
    ForEachRowOnABrisaIn(sc_aoKinds, true, LHandle_GetLiveCount,
                         [&](const SKind& kind, LDEVICE_OBJECT* device, uint32_t before)
                         {
                             void* value = nullptr;
                             ASSERT_EQ(LStatus_OK, kind.m_oOpen(device, &value));
                             ASSERT_TRUE(LHandle_IsLive(value, kind.m_uiTag));
                             testing::internal::CaptureStdout();
                             EXPECT_EQ(1, UnLoad());
                             testing::internal::GetCapturedStdout();
                             EXPECT_EQ(before, LHandle_GetLiveCount());
                             ExpectRefused(kind, value);
                         });
}

TEST_F(LBoardHandleTest, AnUnloadOnAnotherThreadWaitsForNoSessionLeftOpen)
{
    ForEachRowOnABrisaIn(sc_aoKinds, true, LHandle_GetLiveCount,
                         [&](const SKind& kind, LDEVICE_OBJECT* device, uint32_t before)
                         {
                             void* value = nullptr;
                             ASSERT_EQ(LStatus_OK, kind.m_oOpen(device, &value));
                             uint64_t tookMs = 0;
                             EXPECT_TRUE(UnloadOnAnotherThread(tookMs))
                                 << "the unload waited out the session's time-out";
                             EXPECT_GT(sc_uiUnloadBoundMs, tookMs);
                             EXPECT_EQ(before, LHandle_GetLiveCount());
                             ExpectRefused(kind, value);
                         });
}
} // namespace
