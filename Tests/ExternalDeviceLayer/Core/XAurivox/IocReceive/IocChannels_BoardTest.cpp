// The channel families over the real interface: counts, descriptions and
// handles of a simulated DefaultPins board through frames, and the capture
// buffers of a capture device (loaned through frames with their LUID and
// external data, accepted back once, and refused once given back or freed).
#include <gtest/gtest.h>

#include "AurivoxBoardFixture.h"
#include "CaptureDeviceFixture.h"
#include "IocFrames.h"
#include "IocLSession.h"
#include "IocLiveObjects.h"
#include "IocMgr.h"
#include "LAudioIn.h"
#include "LAudioOut.h"
#include "LBuffer.h"
#include "LLiveSet.h"
#include "LVideoIn.h"
#include "LVideoOut.h"

namespace IocChannels_BoardTests
{
// Drives the IOC layer with request frames over simulated boards and a capture device, and checks
// the replies against the interface's own answers and the state of the real objects. The board
// tests go through a session opened with LIoOpen, which records the handles its commands make and
// releases them in LIoClose. The capture tests send frames with no session and register their
// handles in IocLiveObjects by hand, since that registry decides which values a command accepts.
// Their buffers pass through create, start, fill, loan, give-back, stop and destroy, with the
// registry checked along the way.
uint64_t Item64(const CBytes& item)
{
    uint64_t v = 0;
    if (item.size() == 8)
        std::memcpy(&v, item.data(), 8);
    return v;
}

// Copies the bytes with memcpy, so the item needs no alignment. An item of any other length gives
// 0, so a wrong length fails wherever a nonzero value is expected: an 8-byte item in place of a
// count of 4 would read as 0.
uint32_t Item32(const CBytes& item)
{
    uint32_t v = 0;
    if (item.size() == 4)
        std::memcpy(&v, item.data(), 4);
    return v;
}

struct IocChannels_BoardTest : AurivoxBoardFixture
{
};

TEST_F(IocChannels_BoardTest, CountsDescriptionsAndHandlesOfABoard)
{
    // The profile is added before Load so that the library finds the board and device 0 exists.
    AddBoard(SSimKv5BoardProfile::DefaultPins());
    ASSERT_EQ(LStatus_OK, Load(false));
    LDEVICE_OBJECT* device = Aurivox_GetDevice(0);
    ASSERT_NE(nullptr, device);
    IocLSession* session = nullptr;
    ASSERT_EQ(LStatus_OK, LIoOpen(device, &session));

    // The counts through frames are the interface's.
    struct SCount
    {
        uint32_t uiId;
        LStatus (*pfnCount)(LDEVICE_OBJECT*, uint32_t*);
    };
    // Pairs each count command with the interface function it must agree with, so no count of the
    // profile is written down here.
    const SCount counts[] = {{768, LVideoOut_GetCount}, {1024, LVideoIn_GetCount}, {2048, LAudioIn_GetCount},
                             {2304, LAudioOut_GetCount}};
    uint32_t videoOutputs = 0;
    for (const SCount& c : counts)
    {
        SCOPED_TRACE(c.uiId);
        // Starts at a value unlike the 0 of a malformed item, so a function that leaves its output
        // alone cannot match such a reply by accident.
        uint32_t direct = 99;
        LStatus status = c.pfnCount(device, &direct);
        CBytes reply = Send(session, Request(c.uiId, {Ptr(device)}));
        EXPECT_EQ(status, Status(reply));
        ASSERT_EQ(1u, Items(reply).size());
        EXPECT_EQ(direct, Item32(Items(reply)[0]));
        // Kept for the last part of the test, which can open output 0 only if the board has one.
        if (c.uiId == 768)
            videoOutputs = direct;
    }

    // Past the last channel: -2 and 64 zero bytes.
    for (uint32_t id : {831u, 1054u})
    {
        // Channel 40 lies past the end for outputs (831) and inputs (1054) alike. Send fills the
        // reply with 0xCD beforehand, so 64 zeros mean that the handler wrote the whole item even
        // though it failed.
        SCOPED_TRACE(id);
        CBytes reply = Send(session, Request(id, {Ptr(device), U32(40)}));
        EXPECT_EQ(LStatus_INVALID_PARAM, Status(reply));
        EXPECT_EQ(std::vector<CBytes>{CBytes(64, 0)}, Items(reply));
    }

    // A failing open replies a zero handle and records nothing.
    CBytes reply = Send(session, Request(770, {Ptr(device), U32(40), U32(LAccessMode_READONLY)}));
    // Accepts any negative status, because the point is the zero handle and the empty session, not
    // the exact error.
    EXPECT_GT(0, Status(reply));
    EXPECT_EQ(std::vector<CBytes>{U64(0)}, Items(reply));
    // With a null array and size 0, GetHandles serves as a plain count of the handles the session
    // holds.
    EXPECT_EQ(0u, session->GetHandles(nullptr, 0));

    // A handle left open is released by the close.
    if (videoOutputs != 0)
    {
        reply = Send(session, Request(770, {Ptr(device), U32(0), U32(LAccessMode_READONLY)}));
        EXPECT_EQ(LStatus_OK, Status(reply));
        uint64_t handle = Item64(Items(reply)[0]);
        ASSERT_NE(0u, handle);
        EXPECT_EQ(1u, session->GetHandles(nullptr, 0));
        // Sends the replied handle back as an input, which shows that the registry knows it. The
        // handle is then deliberately left open for LIoClose.
        reply = Send(session, Request(774, {U64(handle)}));
        EXPECT_EQ(LStatus_OK, Status(reply));
    }
    EXPECT_EQ(LStatus_OK, LIoClose(session));
    // Counts over the whole registry, so a handle that LIoClose left registered would show here.
    EXPECT_EQ(0u, IocLiveObjects::GetCount());
}

// The capture device is not a board the library enumerates: its handles are
// made directly and handed out as an earlier reply would have.
struct IocCaptureBuffers_BoardTest : CaptureDeviceFixture
{
    // The registry outlives a single test, so it is emptied before the hook and the command table
    // are installed. The hook ties it to the interface: an object that leaves LLiveSet is
    // forgotten by IocLiveObjects too, which is what makes the values of destroyed buffers refused
    // later on.
    void SetUp() override
    {
        CaptureDeviceFixture::SetUp();
        IocLiveObjects::Clear();
        LLiveSet::SetRemovalHook(IocLiveObjects_Forget);
        IocMgr::Init();
    }
    // Undoes SetUp in reverse. The hook is removed before the base class tears the device down, so
    // what goes away there no longer reaches the registry.
    void TearDown() override
    {
        IocMgr::CleanUp();
        LLiveSet::SetRemovalHook(nullptr);
        CaptureDeviceFixture::TearDown();
    }
};

TEST_F(IocCaptureBuffers_BoardTest, VideoBuffersCarryTheirLuidAndLeaveWithTheirInput)
{
    LHandleVideoIn* writer = nullptr;
    ASSERT_EQ(LStatus_OK, LVideoIn_GetHandle(m_poDevice.get(), 0, LAccessMode_READWRITE, &writer));
    // The handle came from a direct call and not from a reply, so without this entry the commands
    // below would refuse it.
    IocLiveObjects::Add(writer, IocLSession::eVideoIn);
    Detect(0);
    EXPECT_EQ(LStatus_OK,
              Status(Send(nullptr, Request(1034, {Ptr(writer), U32(1920), U32(1080), U32(sc_eFormat), U32(2)}))));
    EXPECT_EQ(LStatus_OK, Status(Send(nullptr, Request(1037, {Ptr(writer)}))));

    // The input runs but no field has arrived yet. A timed-out loan still replies all six items,
    // zeroed, so a reader can rely on the layout whatever the status.
    CBytes reply = Send(nullptr, Request(1039, {Ptr(writer), U32(1), U32(0)}));
    EXPECT_EQ(LStatus_TIMEOUT, Status(reply));
    EXPECT_EQ((std::vector<CBytes>{U64(0), U64(0), U64(0), U64(0), U64(0), U32(0)}), Items(reply));

    // Gives the buffers values that differ with the low 12 bits of their addresses: an object
    // ending in 0x340 gets 0xABC340. The item checked below can then be matched to the very buffer
    // that was loaned.
    for (CLBuffer* object : List(writer))
        object->SetExternalData(0xABC000 + reinterpret_cast<uintptr_t>(object) % 0x1000);
    Pump(0).Field();
    reply = Send(nullptr, Request(1039, {Ptr(writer), U32(1), U32(0)}));
    ASSERT_EQ(LStatus_OK, Status(reply));
    auto items = Items(reply);
    ASSERT_EQ(6u, items.size());
    // The item is the object's address, usable here because the test and the layer share a
    // process. It is checked for liveness before anything is read through it.
    CLBuffer* buffer = reinterpret_cast<CLBuffer*>(static_cast<uintptr_t>(Item64(items[0])));
    ASSERT_TRUE(CLBuffer_IsLive(buffer));
    EXPECT_EQ(U64(buffer->GetLUID()), items[1]);
    EXPECT_EQ(U64(buffer->GetExternalData()), items[2]);
    EXPECT_EQ(U64(Pump(0).GetFields().back().m_uiCounter), items[3]);
    EXPECT_EQ(1u, LBuffer_GetRefCount(buffer)); // no reference added

    // Accepted back, and by the buffer commands.
    EXPECT_TRUE(IocLiveObjects::Contains(buffer, IocLiveObjects::Bit(IocLSession::eVideoCaptureBuffer)));
    // Command 530 adds no reference and ends no loan, so the buffer can still be given back on the
    // next line.
    EXPECT_EQ(LStatus_OK, Status(Send(nullptr, Request(530, {Ptr(buffer)}))));
    EXPECT_EQ(LStatus_OK, Status(Send(nullptr, Request(1040, {Ptr(writer), Ptr(buffer)}))));
    // Given back: released, refused with no call until a loan hands it out again.
    EXPECT_EQ(LStatus_INVALID_PARAM, Status(Send(nullptr, Request(1040, {Ptr(writer), Ptr(buffer)}))));
    // The object still exists at this point, since its input has not been destroyed. The refusal
    // therefore comes from the ended loan and not from a dead pointer.
    EXPECT_EQ(LStatus_INVALID_PARAM, Status(Send(nullptr, Request(530, {Ptr(buffer)}))));

    // Its input frees the buffers: the value is refused from then on.
    EXPECT_EQ(LStatus_OK, Status(Send(nullptr, Request(1038, {Ptr(writer)}))));
    // Follows the stop (1038). From here on the test uses buffer as a bare value and never reads
    // through it.
    EXPECT_EQ(LStatus_OK, Status(Send(nullptr, Request(1035, {Ptr(writer)}))));
    EXPECT_FALSE(IocLiveObjects::Contains(buffer, IocLiveObjects::sc_uiAnyBuffer));
    EXPECT_EQ(LStatus_INVALID_PARAM, Status(Send(nullptr, Request(1040, {Ptr(writer), Ptr(buffer)}))));
    EXPECT_EQ(LStatus_OK, LVideoIn_ReleaseHandle(writer));
}

TEST_F(IocCaptureBuffers_BoardTest, AudioBuffersComeWithTheirLoanReference)
{
    LHandleAudioIn* writer = nullptr;
    ASSERT_EQ(LStatus_OK, LAudioIn_GetHandle(m_poDevice.get(), 0, LAccessMode_READWRITE, &writer));
    IocLiveObjects::Add(writer, IocLSession::eAudioIn);
    DetectAudio(0);
    EXPECT_EQ(LStatus_OK,
              Status(Send(nullptr, Request(2058, {Ptr(writer), U32(sc_eAudioFormat), U32(sc_uiAudioSize), U32(1)}))));
    EXPECT_EQ(LStatus_OK, Status(Send(nullptr, Request(2061, {Ptr(writer)}))));
    // Fills one buffer before the loan is asked for; without it the request would have nothing to
    // hand out.
    FillAudio(0);
    CBytes reply = Send(nullptr, Request(2064, {Ptr(writer), U32(1), U32(0)}));
    ASSERT_EQ(LStatus_OK, Status(reply));
    auto items = Items(reply);
    ASSERT_EQ(6u, items.size());
    CLBuffer* buffer = reinterpret_cast<CLBuffer*>(static_cast<uintptr_t>(Item64(items[0])));
    ASSERT_TRUE(CLBuffer_IsLive(buffer));
    EXPECT_EQ(U64(buffer->GetLUID()), items[1]);
    // No external data was attached in this test, so the item is present and zero.
    EXPECT_EQ(U64(0), items[2]);
    EXPECT_EQ(U32(sc_uiAudioSize), items[3]);
    EXPECT_EQ(U64(1), items[4]);
    EXPECT_EQ(U64(1000), items[5]);
    EXPECT_EQ(2u, LBuffer_GetRefCount(buffer)); // the list's and the loan's
    EXPECT_EQ(LStatus_OK, Status(Send(nullptr, Request(2065, {Ptr(writer), Ptr(buffer)}))));
    // The give-back drops the loan's reference, from 2 to 1. The one left belongs to the list, so
    // a repeated give-back has to be refused before it can reach that one.
    EXPECT_EQ(1u, LBuffer_GetRefCount(buffer));
    EXPECT_EQ(LStatus_INVALID_PARAM, Status(Send(nullptr, Request(2065, {Ptr(writer), Ptr(buffer)}))));
    EXPECT_EQ(LStatus_INVALID_PARAM, Status(Send(nullptr, Request(530, {Ptr(buffer)}))));

    EXPECT_EQ(LStatus_OK, Status(Send(nullptr, Request(2063, {Ptr(writer)}))));
    EXPECT_EQ(LStatus_OK, Status(Send(nullptr, Request(2059, {Ptr(writer)}))));
    EXPECT_FALSE(IocLiveObjects::Contains(buffer, IocLiveObjects::sc_uiAnyBuffer));
    EXPECT_EQ(LStatus_OK, LAudioIn_ReleaseHandle(writer));
}

// A give-back through the handle of another input of the same kind returns
// nothing to that input: it fails (-1), the value stays live, and the
// give-back through the owner's handle then ends the loan, so the owner's
// buffers can be destroyed.
TEST_F(IocCaptureBuffers_BoardTest, AGiveBackThroughAnotherInputLeavesTheValueLive)
{
    // Holds the command numbers of one family, so a single body runs the same steps for video and
    // audio. The rows are filled by position, so the numbers must follow the order of the fields.
    struct SFamily
    {
        const char* szName;
        bool bAudio;
        uint32_t uiCreate, uiStart, uiNext, uiRelease, uiStop, uiDestroy;
    };
    const SFamily families[] = {
        {"video inputs", false, 1034, 1037, 1039, 1040, 1038, 1035},
        {"audio inputs", true, 2058, 2061, 2064, 2065, 2063, 2059},
    };
    for (const SFamily& f : families)
    {
        SCOPED_TRACE(f.szName);
        // Untyped because the two families have different handle types; the loop at the end casts
        // back by bAudio.
        void* handles[2] = {};
        for (unsigned int i = 0; i < 2; ++i)
        {
            if (f.bAudio)
            {
                LHandleAudioIn* handle = nullptr;
                ASSERT_EQ(LStatus_OK, LAudioIn_GetHandle(m_poDevice.get(), i, LAccessMode_READWRITE, &handle));
                IocLiveObjects::Add(handle, IocLSession::eAudioIn);
                DetectAudio(i);
                EXPECT_EQ(LStatus_OK, Status(Send(nullptr, Request(f.uiCreate, {Ptr(handle), U32(sc_eAudioFormat),
                                                                                U32(sc_uiAudioSize), U32(1)}))));
                handles[i] = handle;
            }
            else
            {
                LHandleVideoIn* handle = nullptr;
                ASSERT_EQ(LStatus_OK, LVideoIn_GetHandle(m_poDevice.get(), i, LAccessMode_READWRITE, &handle));
                IocLiveObjects::Add(handle, IocLSession::eVideoIn);
                Detect(i);
                EXPECT_EQ(LStatus_OK, Status(Send(nullptr, Request(f.uiCreate, {Ptr(handle), U32(1920), U32(1080),
                                                                                U32(sc_eFormat), U32(2)}))));
                handles[i] = handle;
            }
            // Both inputs are registered, created and started, so the second is a valid handle in
            // every respect except that it does not own the buffer.
            EXPECT_EQ(LStatus_OK, Status(Send(nullptr, Request(f.uiStart, {Ptr(handles[i])}))));
        }
        if (f.bAudio)
            FillAudio(0);
        else
            Pump(0).Field();
        CBytes reply = Send(nullptr, Request(f.uiNext, {Ptr(handles[0]), U32(1), U32(0)}));
        ASSERT_EQ(LStatus_OK, Status(reply));
        const uint64_t buffer = Item64(Items(reply)[0]);
        ASSERT_NE(0u, buffer);
        CLBuffer* object = reinterpret_cast<CLBuffer*>(static_cast<uintptr_t>(buffer));
        // Taken as a baseline because the families differ: a loaned video buffer has 1 reference,
        // an audio one 2.
        const uint32_t references = LBuffer_GetRefCount(object);

        // LStatus_FAIL and not LStatus_INVALID_PARAM: handle and value both pass the registry, and
        // the failure comes from the input itself. The entry may be dropped only after a give-back
        // that succeeded, otherwise the owner's attempt below would be refused.
        EXPECT_EQ(LStatus_FAIL, Status(Send(nullptr, Request(f.uiRelease, {Ptr(handles[1]), U64(buffer)}))));
        EXPECT_TRUE(IocLiveObjects::Contains(object, IocLiveObjects::sc_uiAnyBuffer));
        EXPECT_EQ(references, LBuffer_GetRefCount(object));
        EXPECT_EQ(LStatus_OK, Status(Send(nullptr, Request(f.uiRelease, {Ptr(handles[0]), U64(buffer)}))));
        EXPECT_FALSE(IocLiveObjects::Contains(object, IocLiveObjects::sc_uiAnyBuffer));
        for (void* handle : handles)
        {
            // Stop comes before destroy, and the handle is released last because both commands
            // still need it.
            EXPECT_EQ(LStatus_OK, Status(Send(nullptr, Request(f.uiStop, {Ptr(handle)}))));
            EXPECT_EQ(LStatus_OK, Status(Send(nullptr, Request(f.uiDestroy, {Ptr(handle)}))));
            if (f.bAudio)
                EXPECT_EQ(LStatus_OK, LAudioIn_ReleaseHandle(static_cast<LHandleAudioIn*>(handle)));
            else
                EXPECT_EQ(LStatus_OK, LVideoIn_ReleaseHandle(static_cast<LHandleVideoIn*>(handle)));
        }
    }
}

// The video inputs of a whole BrisaIn board through frames.
TEST_F(IocChannels_BoardTest, VideoInputsOfTheBrisaInBoard)
{
    AddBoard(SSimKv5BoardProfile::BrisaIn());
    ASSERT_EQ(LStatus_OK, Load(false));
    LDEVICE_OBJECT* device = Aurivox_GetDevice(0);
    ASSERT_NE(nullptr, device);
    IocLSession* session = nullptr;
    ASSERT_EQ(LStatus_OK, LIoOpen(device, &session));

    CBytes reply = Send(session, Request(1024, {Ptr(device)}));
    EXPECT_EQ(LStatus_OK, Status(reply));
    ASSERT_EQ(1u, Items(reply).size());
    EXPECT_EQ(4u, Item32(Items(reply)[0]));

    reply = Send(session, Request(1054, {Ptr(device), U32(0)}));
    EXPECT_EQ(LStatus_OK, Status(reply));
    ASSERT_EQ(1u, Items(reply).size());
    // The length is asserted before the bytes are read as a C string.
    ASSERT_EQ(64u, Items(reply)[0].size());
    EXPECT_STREQ("FPGA slave (Port#0 - Brg#0)", reinterpret_cast<const char*>(Items(reply)[0].data()));

    // Opened through the session this time, so it is recorded there and needs no entry made by
    // hand.
    reply = Send(session, Request(1025, {Ptr(device), U32(0), U32(LAccessMode_READONLY)}));
    EXPECT_EQ(LStatus_OK, Status(reply));
    const uint64_t handle = Item64(Items(reply)[0]);
    ASSERT_NE(0u, handle);
    EXPECT_EQ(1u, session->GetHandles(nullptr, 0));

    // No event comes: the wait's time-out and the event's initial value.
    reply = Send(session, Request(1048, {U64(handle), U32(10)}));
    EXPECT_EQ(LStatus_TIMEOUT, Status(reply));
    ASSERT_EQ(1u, Items(reply).size());
    EXPECT_EQ(0x7FFFFFFFu, Item32(Items(reply)[0]));

    // The close releases the handle left open.
    EXPECT_EQ(LStatus_OK, LIoClose(session));
    EXPECT_EQ(0u, IocLiveObjects::GetCount());
}

} // namespace IocChannels_BoardTests
