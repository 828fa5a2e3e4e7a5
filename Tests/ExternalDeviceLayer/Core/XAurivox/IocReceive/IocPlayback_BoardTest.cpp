// The audio-output playback buffer through frames over the real interface:
// a buffer object set on a read-write handle, refused on a read-only one,
// and a null buffer refused whatever the handle's access mode.
#include <gtest/gtest.h>

#include "IocFrames.h"
#include "IocLiveObjects.h"
#include "IocMgr.h"
#include "LAudioOut.h"
#include "PlaybackDeviceFixture.h"

namespace
{
// The playback device is not a board the library enumerates: its handles
// and buffer objects are made directly and handed out as an earlier reply
// would have.
struct IocPlayback_BoardTest : PlaybackDeviceFixture
{
    void SetUp() override
    {
        PlaybackDeviceFixture::SetUp();
        IocLiveObjects::Clear();
        IocMgr::Init();
    }
    void TearDown() override
    {
        IocMgr::CleanUp();
        PlaybackDeviceFixture::TearDown();
    }
    LHandleAudioOut* Open(LAccessMode mode)
    {
        LHandleAudioOut* handle = nullptr;
        EXPECT_EQ(LStatus_OK, LAudioOut_GetHandle(m_poDevice.get(), 0, mode, &handle));
        IocLiveObjects::Add(handle, IocLSession::eAudioOut);
        return handle;
    }
};

TEST_F(IocPlayback_BoardTest, SetBufferChecksTheBufferAndTheAccessMode)
{
    LHandleAudioOut* writer = Open(LAccessMode_READWRITE);
    LHandleAudioOut* reader = Open(LAccessMode_READONLY);
    CLBuffer* buffer = BufferObject(0);
    IocLiveObjects::Add(buffer, IocLSession::eBuffer);
    EXPECT_EQ(LStatus_OK, Status(Send(nullptr, Request(2312, {Ptr(writer), U32(sc_eFormat), U32(sc_uiSize)}))));
    struct SCase
    {
        const char* szName;
        LHandleAudioOut* poHandle;
        const void* pvBuffer;
        LStatus eStatus;
    };
    const SCase cases[] = {
        {"a read-only handle", reader, buffer, LStatus_ACCESS_DENIED},
        {"buffer 0 on a read-only handle", reader, nullptr, LStatus_INVALID_PARAM},
        {"buffer 0 on a read-write handle", writer, nullptr, LStatus_INVALID_PARAM},
        {"a read-write handle", writer, buffer, LStatus_OK},
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.szName);
        CBytes reply = Send(nullptr, Request(2319, {Ptr(c.poHandle), Ptr(c.pvBuffer), U32(0), U32(0)}));
        EXPECT_EQ(c.eStatus, Status(reply));
        EXPECT_TRUE(Items(reply).empty());
    }
    CBytes reply = Send(nullptr, Request(2321, {Ptr(writer)}));
    EXPECT_EQ(LStatus_OK, Status(reply));
    EXPECT_EQ(std::vector<CBytes>{U32(LAudio_State(2))}, Items(reply));
    EXPECT_EQ(LStatus_OK, LAudioOut_ReleaseHandle(reader));
    EXPECT_EQ(LStatus_OK, LAudioOut_ReleaseHandle(writer));
}
} // namespace
