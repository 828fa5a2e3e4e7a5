// The unload ends every buffer object of the boards it destroys, whatever
// references a program still holds: its board memory goes back to the
// board's buffer manager before the board goes, its own memory is freed, and
// it leaves the live objects, so a later call with its value gets the
// answer to a value that is no object, without a read (LeakSanitizer and
// AddressSanitizer watch the rest).
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "BrisaInUnloadFixture.h"
#include "LBuffer.h"
#include "LBufferClass.h"
#include "LBufferInternal.h"

namespace
{
using LBufferUnloadTest = BrisaInUnloadFixture;

// One kind of buffer object a program makes on a board.
struct SUnloadKind
{
    const char* m_szName;
    std::function<LStatus(LDEVICE_OBJECT*, LBUFFER_OBJECT**)> m_oMake;
};

const SUnloadKind sc_aoUnloadKinds[] = {
    {"linear", [](LDEVICE_OBJECT* device, LBUFFER_OBJECT** buffer)
     { return LBuffer_CreateLinear(device, 4096, buffer); }},
    {"video in board memory", [](LDEVICE_OBJECT* device, LBUFFER_OBJECT** buffer)
     { return LBuffer_CreateVideo(device, static_cast<tagLPixelFormat>(54), 64, 16, buffer); }},
    {"caller memory it allocated",
     [](LDEVICE_OBJECT* device, LBUFFER_OBJECT** buffer)
     {
         tagLBuffer_SystemMemoryAttributes memory = {LBuffer_Type_SYSTEM_MEMORY, static_cast<tagLPixelFormat>(54),
                                                     64, 4, 0, nullptr};
         return LBuffer_Create(device, &memory.eType, buffer);
     }},
    {"memory descriptor",
     [](LDEVICE_OBJECT* device, LBUFFER_OBJECT** buffer)
     {
         tagLBuffer_MemoryDescriptorAttributes descriptor = {};
         descriptor.eType = LBuffer_Type_MEMORY_DESCRIPTOR;
         descriptor.ePixelFormat = static_cast<tagLPixelFormat>(54);
         descriptor.uiWidth = 64;
         descriptor.uiHeight = 4;
         return LBuffer_Create(device, &descriptor.eType, buffer);
     }},
};

TEST_F(LBufferUnloadTest, AnObjectLeftByTheProgramEndsWithTheUnload)
{
    ForEachRowOnABrisaIn(sc_aoUnloadKinds, false, CLBuffer_GetLiveCount,
                         [&](const SUnloadKind& kind, LDEVICE_OBJECT* device, uint32_t before)
                         {
                             LBUFFER_OBJECT* value = nullptr;
                             ASSERT_EQ(LStatus_OK, kind.m_oMake(device, &value));
                             ASSERT_EQ(LStatus_OK, LBuffer_AddRef(value)); // a second reference held as well
                             testing::internal::CaptureStdout();
                             EXPECT_EQ(1, UnLoad());
                             testing::internal::GetCapturedStdout();
                             EXPECT_EQ(before, CLBuffer_GetLiveCount());
                             ASSERT_FALSE(CLBuffer_IsLive(value)) << "still live over a freed board";
                             tagLBuffer_VideoAttributes video = {};
                             EXPECT_EQ(LStatus_FAIL, LBuffer_GetVideoAttributes(value, &video));
                             EXPECT_EQ(0u, LBuffer_GetRefCount(value));
                             EXPECT_EQ(LStatus_FAIL, LBuffer_UnRef(value));
                             EXPECT_EQ(LStatus_FAIL, LBuffer_Destroy(value));
                         });
}
} // namespace
