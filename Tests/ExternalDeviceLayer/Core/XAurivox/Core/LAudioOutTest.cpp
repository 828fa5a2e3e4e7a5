// The audio-output interface: handle and access checks, the playback
// sequence through the handle with its states and events, the buffer
// attributes' effect on a set buffer, counters and waits on the requester,
// the refused start with its stop sequence, the exclusive handle's release
// and the stubs.
#include <gmock/gmock.h>

#include <functional>
#include <string>
#include <vector>

#include "LAudioOut.h"
#include "LBuffer.h"
#include "LManageHandle.h"
#include "OtherBoardDevice.h"
#include "PlaybackDeviceFixture.h"

namespace LAudioOutTests
{
using testing::HasSubstr;

// Adds helpers that reach the output only through its handle functions, so what a test reads is
// what a client would see. Ready and StartPlayback leave events waiting on the handle; a test that
// compares events later must call Events first to drop them.
struct LAudioOutTest : PlaybackDeviceFixture
{
    // Captures what the call writes to stdout. gtest allows one stdout capture at a time, so calls
    // must not be nested. An expectation that fails inside the lambda still counts, but its
    // message goes into the captured text.
    template <class CALL> std::string Printed(CALL call)
    {
        testing::internal::CaptureStdout();
        call();
        return testing::internal::GetCapturedStdout();
    }

    // Uses EXPECT because a function with a return value cannot use ASSERT, so a refused open
    // still returns. The caller releases the handle.
    LHandleAudioOut* Open(unsigned int index, LAccessMode mode)
    {
        LHandleAudioOut* handle = nullptr;
        EXPECT_EQ(LStatus_OK, LAudioOut_GetHandle(m_poDevice.get(), index, mode, &handle));
        return handle;
    }

    // The state starts as IDLE, so a failed query would also read as IDLE; the EXPECT beside it
    // tells the two apart.
    LAudio_State State(LHandleAudioOut* handle)
    {
        LAudio_State state = LAudio_State_IDLE;
        EXPECT_EQ(LStatus_OK, LAudioOut_GetPlaybackState(handle, &state));
        return state;
    }

    // Drains the waiting events, oldest first. A second call therefore returns only what was
    // raised in between, which the tests use to tie events to single steps.
    std::vector<uint32_t> Events(LHandleAudioOut* handle)
    {
        std::vector<uint32_t> codes;
        uint32_t code = 0;
        // A time-out of 0 makes the wait a poll. Whatever status is not OK ends the loop, so a
        // refused handle gives an empty list too.
        while (LAudioOut_WaitForEvent(handle, 0, &code) == LStatus_OK)
            codes.push_back(code);
        return codes;
    }

    // Attributes and one buffer: state 2.
    void Ready(LHandleAudioOut* handle)
    {
        // Attributes come first, since a change of size after SetBuffer would drop the buffer.
        // ASSERT leaves only this helper: after a failure here the calling test still runs on.
        ASSERT_EQ(LStatus_OK, LAudioOut_SetBufferAttributes(handle, sc_eFormat, sc_uiSize));
        ASSERT_EQ(LStatus_OK, LAudioOut_SetBuffer(handle, BufferObject(0), 0, 0));
        ASSERT_EQ(LAudio_State_READY, State(handle));
    }
};

// The device calls of a stop, in order. The normal stop, the refused start and the release of an
// exclusive handle are all compared with this list.
const std::vector<std::string> sc_asStopCalls = {"aenc.DisableAudio", "clock.Disable"};

TEST_F(LAudioOutTest, CountAndHandles)
{
    uint32_t count = 9;
    EXPECT_EQ(LStatus_OK, LAudioOut_GetCount(m_poDevice.get(), &count));
    EXPECT_EQ(sc_uiOutputs, count);
    // Set to 9 again so that the 0 expected below can only come from the failing call, which
    // clears the count before it returns.
    count = 9;
    EXPECT_THAT(Printed([&] { EXPECT_EQ(LStatus_INVALID_PARAM, LAudioOut_GetCount(nullptr, &count)); }),
                HasSubstr("LAudioOut"));
    EXPECT_EQ(0u, count);
    Printed([&] { EXPECT_EQ(LStatus_INVALID_PARAM, LAudioOut_GetCount(m_poDevice.get(), nullptr)); });

    // A pointer that is not null, so the nullptr check after the failing call proves that the call
    // cleared it.
    LHandleAudioOut* handle = reinterpret_cast<LHandleAudioOut*>(&count);
    Printed([&] { EXPECT_EQ(LStatus_INVALID_PARAM, LAudioOut_GetHandle(nullptr, 0, LAccessMode_READONLY, &handle)); });
    EXPECT_EQ(nullptr, handle);
    // sc_uiOutputs is the first index past the end, as valid indexes run from 0 to sc_uiOutputs -
    // 1. Only a failure is required here, not a certain status.
    Printed(
        [&]
        { EXPECT_NE(LStatus_OK, LAudioOut_GetHandle(m_poDevice.get(), sc_uiOutputs, LAccessMode_READONLY, &handle)); });
    EXPECT_EQ(nullptr, handle);

    // While this handle lives, a second exclusive one on the same output is refused as busy.
    LHandleAudioOut* exclusive = Open(0, LAccessMode_READWRITE_EXCLUSIVE);
    ASSERT_NE(nullptr, exclusive);
    Printed(
        [&]
        {
            EXPECT_EQ(LStatus_RESOURCES_BUSY,
                      LAudioOut_GetHandle(m_poDevice.get(), 0, LAccessMode_READWRITE_EXCLUSIVE, &handle));
        });
    EXPECT_EQ(LStatus_OK, LAudioOut_ReleaseHandle(exclusive));
    // The pointer is stale after the first release. A second release must find that out and return
    // INVALID_PARAM.
    Printed([&] { EXPECT_EQ(LStatus_INVALID_PARAM, LAudioOut_ReleaseHandle(exclusive)); });
}

TEST_F(LAudioOutTest, EveryHandleFunctionChecksTheHandle)
{
    // A readable address that holds no handle, so a plain test for null would not be enough to
    // pass.
    uint32_t notAHandle = 0;
    LHandleAudioOut* const bad[] = {nullptr, reinterpret_cast<LHandleAudioOut*>(&notAHandle)};
    for (LHandleAudioOut* handle : bad)
    {
        SCOPED_TRACE(handle == nullptr ? "null" : "not a handle");
        LAudio_SignalType type = LAudio_SignalType_INVALID;
        LAudioFormat format = LAudioFormat_Invalid;
        LAudio_State state = LAudio_State_IDLE;
        uint32_t size = 0;
        uint64_t counter = 0;
        uint64_t stamp = 0;
        uint32_t event = 0;
        // A braced list is evaluated from left to right, so the calls run in the order written. A
        // new function that takes a handle and checks it belongs in this list.
        const std::vector<LStatus> results = {
            LAudioOut_ReleaseHandle(handle),
            LAudioOut_EnumSignalType(handle, 0, &type),
            LAudioOut_GetDefaultSignalType(handle, &type),
            LAudioOut_SetSignalType(handle, type),
            LAudioOut_GetSignalType(handle, &type),
            LAudioOut_EnumSupportedAudioFormat(handle, 0, &format),
            LAudioOut_SetBufferAttributes(handle, sc_eFormat, sc_uiSize),
            LAudioOut_GetBufferAttributes(handle, &format, &size),
            LAudioOut_SetBuffer(handle, BufferObject(0), 0, 0),
            LAudioOut_StartPlayback(handle),
            LAudioOut_StopPlayback(handle),
            LAudioOut_GetPlaybackState(handle, &state),
            LAudioOut_GetLastBufferCounter(handle, &counter, &stamp),
            LAudioOut_WaitForBufferChange(handle, 0, &counter, &stamp),
            LAudioOut_GetCounterLUID(handle, &counter),
            LAudioOut_WaitForEvent(handle, 0, &event),
        };
        for (size_t i = 0; i < results.size(); ++i)
        {
            // The trace shows only the position in the list above, counted from 0: a failure at 9
            // is StartPlayback, one at 15 is WaitForEvent.
            SCOPED_TRACE(i);
            EXPECT_EQ(LStatus_INVALID_PARAM, results[i]);
        }
        // The check prints its report.
        EXPECT_THAT(Printed([&] { LAudioOut_StartPlayback(handle); }), HasSubstr("Assertion failed"));
    }
    // The log was never taken before, so this covers both bad handles and all calls: none of them
    // reached a device.
    EXPECT_TRUE(Log().Take().empty());
}

TEST_F(LAudioOutTest, ReadHandleChangesNothing)
{
    // Both handles are on output 0. The writer brings it to READY, then the reader tries to change
    // it, so damage done through one handle shows in the state they share.
    LHandleAudioOut* writer = Open(0, LAccessMode_READWRITE);
    LHandleAudioOut* reader = Open(0, LAccessMode_READONLY);
    Ready(writer);
    // Drops what was raised while the writer prepared the output. The check for no events at the
    // end then covers the refused calls alone.
    Events(reader);
    struct SCase
    {
        const char* name;
        std::function<LStatus()> call;
    };
    // The buffer attributes too: a read handle must not make the output forget its buffer.
    const SCase cases[] = {
        {"SetBufferAttributes", [&] { return LAudioOut_SetBufferAttributes(reader, sc_eFormat, 2048); }},
        {"SetSignalType", [&] { return LAudioOut_SetSignalType(reader, XAudioOut::sc_eDefaultSignalType); }},
        {"SetBuffer", [&] { return LAudioOut_SetBuffer(reader, BufferObject(1), 0, 0); }},
        {"StartPlayback", [&] { return LAudioOut_StartPlayback(reader); }},
        {"StopPlayback", [&] { return LAudioOut_StopPlayback(reader); }},
    };
    for (const SCase& row : cases)
    {
        SCOPED_TRACE(row.name);
        // Starts as OK, so a row whose call did not run would fail the ACCESS_DENIED check.
        LStatus status = LStatus_OK;
        EXPECT_THAT(Printed([&] { status = row.call(); }), HasSubstr("Assertion failed"));
        EXPECT_EQ(LStatus_ACCESS_DENIED, status);
        // Checked after each row, because a forgotten buffer would show as IDLE and a start or
        // stop that got through would leave READY as well.
        EXPECT_EQ(LAudio_State_READY, State(reader));
    }
    LAudioFormat format = LAudioFormat_Invalid;
    uint32_t size = 0;
    // Reading is allowed through a read handle, and it sees the attributes set through the writer:
    // they belong to the output, not to the handle. The size is still sc_uiSize, not the 2048 the
    // reader tried.
    EXPECT_EQ(LStatus_OK, LAudioOut_GetBufferAttributes(reader, &format, &size));
    EXPECT_EQ(sc_eFormat, format);
    EXPECT_EQ(sc_uiSize, size);
    EXPECT_TRUE(Events(reader).empty());
    // Nothing has taken the log in this test, so it also shows that setting attributes and a
    // buffer makes no logged device call before the start.
    EXPECT_TRUE(Log().Take().empty());
    EXPECT_EQ(LStatus_OK, LAudioOut_ReleaseHandle(reader));
    EXPECT_EQ(LStatus_OK, LAudioOut_ReleaseHandle(writer));
}

TEST_F(LAudioOutTest, SignalTypesAndFormats)
{
    // The test needs at least three outputs, since 0, 1 and 2 each answer the question for the
    // default signal type differently.
    LHandleAudioOut* handles[sc_uiOutputs] = {};
    for (unsigned int i = 0; i < sc_uiOutputs; ++i)
        handles[i] = Open(i, LAccessMode_READWRITE);
    LAudio_SignalType type = LAudio_SignalType_INVALID;
    // Output 0 gives 64, the first type it lists. Output 1 succeeds with 0, and output 2 has no
    // answer and returns INVALID_PARAM.
    EXPECT_EQ(LStatus_OK, LAudioOut_GetDefaultSignalType(handles[0], &type));
    EXPECT_EQ(64u, static_cast<uint32_t>(type));
    EXPECT_EQ(LStatus_OK, LAudioOut_GetDefaultSignalType(handles[1], &type));
    EXPECT_EQ(0u, static_cast<uint32_t>(type)); // the encoder lists none
    EXPECT_EQ(LStatus_INVALID_PARAM, LAudioOut_GetDefaultSignalType(handles[2], &type));
    EXPECT_EQ(LStatus_INVALID_PARAM, LAudioOut_GetDefaultSignalType(handles[0], nullptr));

    const uint32_t listed[] = {64, 3};
    for (uint32_t i = 0; i < 2; ++i)
    {
        EXPECT_EQ(LStatus_OK, LAudioOut_EnumSignalType(handles[0], i, &type));
        EXPECT_EQ(listed[i], static_cast<uint32_t>(type));
    }
    // Two types are listed, so index 2 is the first past the end. NO_MORE_DATA ends an enumeration
    // and differs from INVALID_PARAM, which is for a missing pointer.
    EXPECT_EQ(LStatus_NO_MORE_DATA, LAudioOut_EnumSignalType(handles[0], 2, &type));
    EXPECT_EQ(LStatus_INVALID_PARAM, LAudioOut_EnumSignalType(handles[0], 0, nullptr));

    // After the default is set, the type reads back as 64, the same as the queried default. The
    // later set to 3 must replace it.
    EXPECT_EQ(LStatus_OK, LAudioOut_SetSignalType(handles[0], XAudioOut::sc_eDefaultSignalType));
    EXPECT_EQ(LStatus_OK, LAudioOut_GetSignalType(handles[0], &type));
    EXPECT_EQ(64u, static_cast<uint32_t>(type));
    EXPECT_EQ(LStatus_OK, LAudioOut_SetSignalType(handles[0], static_cast<LAudio_SignalType>(3)));
    EXPECT_EQ(LStatus_OK, LAudioOut_GetSignalType(handles[0], &type));
    EXPECT_EQ(3u, static_cast<uint32_t>(type));

    LAudioFormat format = LAudioFormat_Invalid;
    EXPECT_EQ(LStatus_OK, LAudioOut_EnumSupportedAudioFormat(handles[0], 0, &format));
    EXPECT_EQ(sc_eFormat, format);
    Printed([&] { EXPECT_EQ(LStatus_INVALID_PARAM, LAudioOut_EnumSupportedAudioFormat(handles[0], 0, nullptr)); });
    uint32_t size = 0;
    // Both pointers are required here, unlike in LAudioOut_GetLastBufferCounter, which accepts
    // null for either.
    EXPECT_EQ(LStatus_INVALID_PARAM, LAudioOut_GetBufferAttributes(handles[0], nullptr, &size));
    EXPECT_EQ(LStatus_INVALID_PARAM, LAudioOut_GetBufferAttributes(handles[0], &format, nullptr));
    for (LHandleAudioOut* handle : handles)
        EXPECT_EQ(LStatus_OK, LAudioOut_ReleaseHandle(handle));
}

TEST_F(LAudioOutTest, BufferAttributesAndTheSetBuffer)
{
    LHandleAudioOut* handle = Open(0, LAccessMode_READWRITE);
    // A size the requester refuses, a format the encoder does not list.
    EXPECT_EQ(LStatus_INVALID_PARAM, LAudioOut_SetBufferAttributes(handle, sc_eFormat, 200));
    // The size 4096 goes with a format that is not listed, and the size 200 above with a good
    // format, so each call has its own reason to be refused.
    EXPECT_EQ(LStatus_INVALID_PARAM, LAudioOut_SetBufferAttributes(handle, LAudioFormat_Pcm_1Ch_16Bit_44100Hz, 4096));
    Ready(handle);
    Events(handle);

    struct SStep
    {
        const char* name;
        uint32_t size;
        LStatus result;
        LAudio_State state;
    };
    // The rows build on each other. From READY, the same size keeps READY, 2048 drops the buffer
    // and gives IDLE, and going back to sc_uiSize stays IDLE because the dropped buffer is not
    // remembered.
    const SStep steps[] = {
        {"same size keeps the buffer", sc_uiSize, LStatus_OK, LAudio_State_READY},
        {"another size forgets it", 2048, LStatus_OK, LAudio_State_IDLE},
        {"the first size again: no buffer now", sc_uiSize, LStatus_OK, LAudio_State_IDLE},
    };
    for (const SStep& step : steps)
    {
        SCOPED_TRACE(step.name);
        EXPECT_EQ(step.result, LAudioOut_SetBufferAttributes(handle, sc_eFormat, step.size));
        EXPECT_EQ(step.state, State(handle));
    }
    // A buffer object without board buffer is refused silently.
    tagLBuffer_MemoryDescriptorAttributes words = {
        LBuffer_Type_MEMORY_DESCRIPTOR, static_cast<tagLPixelFormat>(54), 32, 2, {1, 2, 3, 4}};
    // The address of the first member stands for the whole descriptor. The ASSERT below makes sure
    // the object really has no board buffer, or the test would check another path.
    CLBuffer* host = new CLBuffer(m_poDevice.get(), &words.eType);
    ASSERT_EQ(nullptr, host->GetXBuffer());
    EXPECT_EQ("", Printed([&] { EXPECT_EQ(LStatus_FAIL, LAudioOut_SetBuffer(handle, host, 0, 0)); }));
    // Gives back the reference the constructor made; host must not be used after this.
    host->UnRef();
    // A null buffer is INVALID_PARAM, while an object without board buffer is FAIL. The steps left
    // the output IDLE, so the state check below shows that neither counted as a set buffer.
    Printed([&] { EXPECT_EQ(LStatus_INVALID_PARAM, LAudioOut_SetBuffer(handle, nullptr, 0, 0)); });
    EXPECT_EQ(LAudio_State_IDLE, State(handle));
    EXPECT_EQ(LStatus_OK, LAudioOut_ReleaseHandle(handle));
}

// A live buffer object of another board is refused with -1 before the output
// is touched: not counted as set before the start, and while playing the
// slots keep the buffers they play.
TEST_F(LAudioOutTest, BufferOfAnotherBoardIsRefused)
{
    // Declared first, so the other board outlives every use of its buffer object in this test.
    OtherBoardDevice other;
    CLBuffer* foreign = other.BufferObject(*Linear(1));
    LHandleAudioOut* handle = Open(0, LAccessMode_READWRITE);
    ASSERT_EQ(LStatus_OK, LAudioOut_SetBufferAttributes(handle, sc_eFormat, sc_uiSize));
    EXPECT_EQ(LStatus_FAIL, LAudioOut_SetBuffer(handle, foreign, 0, 0));
    // Attributes are set, so a buffer that counted would have made this READY.
    EXPECT_EQ(LAudio_State_IDLE, State(handle));

    ASSERT_EQ(LStatus_OK, LAudioOut_SetBuffer(handle, BufferObject(0), 0, 0));
    // An ASSERT inside the lambda leaves only the lambda. The state check after StartBuffer is
    // what stops the test if the start failed.
    Printed([&] { ASSERT_EQ(LStatus_OK, LAudioOut_StartPlayback(handle)); });
    StartBuffer(1);
    ASSERT_EQ(LAudio_State_STARTED, State(handle));
    Log().Take();
    // The addresses in both slots are noted before the refused call. The descriptor indexes are
    // asked for again afterwards, so a moved index would show as well as a rewritten address.
    const uint64_t slots[2] = {SlotAddress(false, Requester().GetDescriptorIndex(0)),
                               SlotAddress(false, Requester().GetDescriptorIndex(1))};
    EXPECT_EQ(LStatus_FAIL, LAudioOut_SetBuffer(handle, foreign, 0, 0));
    EXPECT_EQ(slots[0], SlotAddress(false, Requester().GetDescriptorIndex(0)));
    EXPECT_EQ(slots[1], SlotAddress(false, Requester().GetDescriptorIndex(1)));
    EXPECT_EQ(LAudio_State_STARTED, State(handle));
    Printed([&] { EXPECT_EQ(LStatus_OK, LAudioOut_StopPlayback(handle)); });
    EXPECT_EQ(LStatus_OK, LAudioOut_ReleaseHandle(handle));
}

TEST_F(LAudioOutTest, FreedObjectsAndValuesNeverMadeAreRefusedUnread)
{
    LHandleAudioOut* handle = Open(0, LAccessMode_READWRITE);
    ASSERT_EQ(LStatus_OK, LAudioOut_SetBufferAttributes(handle, sc_eFormat, sc_uiSize));
    // The only reference is given back at once, so UnRef returns 0 and the object is gone. From
    // here on the pointer may be passed and compared, but not followed.
    CLBuffer* freed = new CLBuffer(m_poDevice.get(), Linear(1), 0);
    ASSERT_EQ(0u, freed->UnRef());
    ASSERT_FALSE(CLBuffer_IsLive(freed));
    uint32_t word = 0;
    // Two kinds of bad value: an address that once was a buffer object, and one that never was.
    // Both must be refused with FAIL and a printed report.
    for (LBUFFER_OBJECT* value : {static_cast<LBUFFER_OBJECT*>(freed), reinterpret_cast<LBUFFER_OBJECT*>(&word)})
    {
        SCOPED_TRACE(value == freed ? "freed object" : "value never made");
        const std::string out = Printed([&] { EXPECT_EQ(LStatus_FAIL, LAudioOut_SetBuffer(handle, value, 0, 0)); });
        EXPECT_THAT(out, HasSubstr("Assertion failed"));
        EXPECT_EQ(LAudio_State_IDLE, State(handle));
    }
    // The word behind the made-up pointer is unchanged, so the refused call did not write through
    // it, for instance to count a reference.
    EXPECT_EQ(0u, word);
    EXPECT_EQ(LStatus_OK, LAudioOut_ReleaseHandle(handle));
}

TEST_F(LAudioOutTest, PlaybackSequenceWithEventsAndCounters)
{
    LHandleAudioOut* handle = Open(0, LAccessMode_READWRITE);
    ASSERT_EQ(LStatus_OK, LAudioOut_SetBufferAttributes(handle, sc_eFormat, sc_uiSize));
    EXPECT_EQ(LStatus_OK, LAudioOut_SetBuffer(handle, BufferObject(0), 7, 0));
    EXPECT_EQ(LAudio_State_READY, State(handle));
    // One event stands for both calls: setting the attributes leaves the state IDLE, and only the
    // buffer moves it to READY.
    EXPECT_EQ(std::vector<uint32_t>{LAudioOut_Event_STATE_CHANGED}, Events(handle));

    // The start only gets as far as START_PENDING. STARTED comes with the first buffer start,
    // which StartBuffer(1) brings about below.
    ASSERT_EQ(LStatus_OK, LAudioOut_StartPlayback(handle));
    EXPECT_EQ(LAudio_State_START_PENDING, State(handle));
    // The specific event comes before STATE_CHANGED, and the same order holds for STARTED and
    // STOPPED below.
    EXPECT_EQ((std::vector<uint32_t>{LAudioOut_Event_START_PENDING, LAudioOut_Event_STATE_CHANGED}), Events(handle));
    // The order matters: the encoder is asked for the frequency before the clock is set, and audio
    // is enabled last, when clock and selector are ready.
    EXPECT_EQ((std::vector<std::string>{"aenc.GetClockFreq 0x10A", "clock.SetFreq 6144", "selector.SetSelector",
                                        "aenc.EnableAudio 64 0x10A"}),
              Log().Take());
    // Attributes are refused while playing, nothing changes.
    EXPECT_EQ(LStatus_FAIL, LAudioOut_SetBufferAttributes(handle, sc_eFormat, 2048));
    EXPECT_EQ(LAudio_State_START_PENDING, State(handle));

    StartBuffer(1);
    EXPECT_EQ(LAudio_State_STARTED, State(handle));
    EXPECT_EQ((std::vector<uint32_t>{LAudioOut_Event_STARTED, LAudioOut_Event_STATE_CHANGED}), Events(handle));
    EXPECT_EQ(LStatus_FAIL, LAudioOut_SetBufferAttributes(handle, sc_eFormat, 2048));
    EXPECT_EQ(LAudio_State_STARTED, State(handle));

    // The handle's counters are the requester's.
    uint64_t counter = 0;
    uint64_t stamp = 0;
    uint64_t expectedCounter = 0;
    uint64_t expectedStamp = 0;
    // The requester is asked directly and its status kept, so the handle function is compared in
    // status and values without assuming either.
    const LStatus expected = Requester().GetCounters(expectedCounter, expectedStamp);
    EXPECT_EQ(expected, LAudioOut_GetLastBufferCounter(handle, &counter, &stamp));
    EXPECT_EQ(expectedCounter, counter);
    EXPECT_EQ(expectedStamp, stamp);
    EXPECT_EQ(expected, LAudioOut_GetLastBufferCounter(handle, nullptr, nullptr));
    // Running: a wait with no buffer start times out.
    EXPECT_EQ(LStatus_TIMEOUT, LAudioOut_WaitForBufferChange(handle, 0, &counter, &stamp));
    uint64_t luid = 0;
    uint64_t expectedLuid = 0;
    EXPECT_EQ(Requester().GetBufferCounterLUID(expectedLuid), LAudioOut_GetCounterLUID(handle, &luid));
    EXPECT_EQ(expectedLuid, luid);

    StartBuffer(0); // nothing queued
    // Running dry raises this event alone. There is no STATE_CHANGED, so playback has not left
    // STARTED.
    EXPECT_EQ(std::vector<uint32_t>{LAudioOut_Event_OUT_OF_BUFFER}, Events(handle));

    EXPECT_EQ(LStatus_OK, LAudioOut_StopPlayback(handle));
    EXPECT_EQ(LAudio_State_STOPPED, State(handle));
    EXPECT_EQ((std::vector<uint32_t>{LAudioOut_Event_STOPPED, LAudioOut_Event_STATE_CHANGED}), Events(handle));
    // The log was last taken right after the start. The refused attributes, the counter queries
    // and the buffer starts in between have therefore added no device calls.
    EXPECT_EQ(sc_asStopCalls, Log().Take());
    EXPECT_EQ(LStatus_OK, LAudioOut_ReleaseHandle(handle));
}

TEST_F(LAudioOutTest, CountersWithNullPointersWriteNothing)
{
    // A read handle is enough for the counters, since they change nothing.
    LHandleAudioOut* handle = Open(0, LAccessMode_READONLY);
    uint64_t expectedCounter = 0;
    uint64_t expectedStamp = 0;
    const LStatus expected = Requester().GetCounters(expectedCounter, expectedStamp);
    EXPECT_EQ(expected, LAudioOut_GetLastBufferCounter(handle, nullptr, nullptr));
    uint64_t counter = 0x77;
    // Each pointer is optional by itself: a null stamp does not keep the counter from being
    // written. The 0x77 set above shows whether it was.
    EXPECT_EQ(expected, LAudioOut_GetLastBufferCounter(handle, &counter, nullptr));
    EXPECT_EQ(expectedCounter, counter);
    EXPECT_EQ(LStatus_OK, LAudioOut_ReleaseHandle(handle));
}

TEST_F(LAudioOutTest, WaitOnAStoppedOutputEndsAtOnce)
{
    LHandleAudioOut* handle = Open(0, LAccessMode_READWRITE);
    uint64_t counter = 0x77;
    uint64_t stamp = 0x77;
    // A long time-out: the wait must not start at all.
    EXPECT_EQ(LStatus_CANCELED, LAudioOut_WaitForBufferChange(handle, 100000, &counter, &stamp));
    // A canceled wait leaves both values alone, so a caller must check the status before using
    // them.
    EXPECT_EQ(0x77u, counter);
    EXPECT_EQ(0x77u, stamp);
    // The second half runs the output and stops it again. STOPPED must cancel the wait just as
    // IDLE did, whereas a running output gives TIMEOUT.
    Ready(handle);
    ASSERT_EQ(LStatus_OK, LAudioOut_StartPlayback(handle));
    StartBuffer(1);
    ASSERT_EQ(LStatus_OK, LAudioOut_StopPlayback(handle));
    EXPECT_EQ(LStatus_CANCELED, LAudioOut_WaitForBufferChange(handle, 100000, &counter, &stamp));
    EXPECT_EQ(LStatus_OK, LAudioOut_ReleaseHandle(handle));
}

TEST_F(LAudioOutTest, OutputWithoutRequester)
{
    // Output 1 is a live output and its handle passes the check, so the failures below come from
    // the missing requester: FAIL with a report, not INVALID_PARAM.
    LHandleAudioOut* handle = Open(1, LAccessMode_READWRITE);
    uint64_t counter = 0;
    uint64_t stamp = 0;
    struct SCase
    {
        const char* name;
        std::function<LStatus()> call;
    };
    const SCase cases[] = {
        {"GetLastBufferCounter", [&] { return LAudioOut_GetLastBufferCounter(handle, &counter, &stamp); }},
        {"WaitForBufferChange", [&] { return LAudioOut_WaitForBufferChange(handle, 0, &counter, &stamp); }},
        {"GetCounterLUID", [&] { return LAudioOut_GetCounterLUID(handle, &counter); }},
    };
    for (const SCase& row : cases)
    {
        SCOPED_TRACE(row.name);
        LStatus status = LStatus_OK;
        EXPECT_THAT(Printed([&] { status = row.call(); }), HasSubstr("LAudioOut"));
        EXPECT_EQ(LStatus_FAIL, status);
    }
    // The null pointer is reported ahead of the missing requester, as the status is INVALID_PARAM
    // and not the FAIL of the rows above.
    Printed([&] { EXPECT_EQ(LStatus_INVALID_PARAM, LAudioOut_GetCounterLUID(handle, nullptr)); });
    EXPECT_EQ(LStatus_OK, LAudioOut_ReleaseHandle(handle));
}

TEST_F(LAudioOutTest, StartFromIdleIsRefusedAndStops)
{
    LHandleAudioOut* handle = Open(0, LAccessMode_READWRITE);
    // Both rows use the same handle. The second adds attributes to what the first left, and
    // without a buffer the output is still IDLE.
    const struct
    {
        const char* name;
        bool attributes;
    } rows[] = {{"no attributes, no buffer", false}, {"attributes, no buffer", true}};
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.name);
        if (row.attributes)
        {
            ASSERT_EQ(LStatus_OK, LAudioOut_SetBufferAttributes(handle, sc_eFormat, sc_uiSize));
        }
        LStatus status = LStatus_OK;
        EXPECT_THAT(Printed([&] { status = LAudioOut_StartPlayback(handle); }), HasSubstr("LAudioOut"));
        EXPECT_EQ(LStatus_FAIL, status);
        EXPECT_EQ(LAudio_State_IDLE, State(handle));
        // A refused start still runs the stop sequence on the devices. The exact match also shows
        // that no clock was set and no audio enabled.
        EXPECT_EQ(sc_asStopCalls, Log().Take());
        // Neither the refusal nor its stop sequence raises an event, since the state never left
        // IDLE.
        EXPECT_TRUE(Events(handle).empty());
    }
    EXPECT_EQ(LStatus_OK, LAudioOut_ReleaseHandle(handle));
}

// Releasing a playing output's handle of the mode: the state after and the devices' calls.
TEST_F(LAudioOutTest, ReleasingAnExclusiveHandleStopsPlayback)
{
    // A shared write handle leaves the output playing when it goes, with no device calls. An
    // exclusive one takes playback with it and makes the calls of a normal stop.
    const struct
    {
        LAccessMode mode;
        LAudio_State after;
        std::vector<std::string> calls;
    } rows[] = {{LAccessMode_READWRITE, LAudio_State_STARTED, {}},
                {LAccessMode_READWRITE_EXCLUSIVE, LAudio_State_STOPPED, sc_asStopCalls}};
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.mode);
        // A fresh output per row.
        TearDown();
        // gtest has already run SetUp once and will run TearDown after the body, so tearing down
        // first and setting up again keeps the pairs matched. A fatal failure in SetUp would
        // otherwise leave only SetUp, and the row would go on with a broken fixture.
        ASSERT_NO_FATAL_FAILURE(SetUp());
        LHandleAudioOut* handle = Open(0, row.mode);
        // The handle under test is gone when the result is read, so the state has to come through
        // a second one. It is read-only, which lets it stand beside the exclusive handle.
        LHandleAudioOut* observer = Open(0, LAccessMode_READONLY);
        Ready(handle);
        ASSERT_EQ(LStatus_OK, LAudioOut_StartPlayback(handle));
        StartBuffer(1);
        ASSERT_EQ(LAudio_State_STARTED, State(observer));
        // Drops the calls of the start, so the comparison below sees only what the release caused.
        Log().Take();
        EXPECT_EQ(LStatus_OK, LAudioOut_ReleaseHandle(handle));
        EXPECT_EQ(row.after, State(observer));
        EXPECT_EQ(row.calls, Log().Take());
        EXPECT_EQ(LStatus_OK, LAudioOut_ReleaseHandle(observer));
        // In the READWRITE row the output is still playing here and no write handle is left to
        // stop it, so it is disabled directly before the fixture is torn down.
        Output(0).Disable();
    }
}

TEST_F(LAudioOutTest, StubsAreUnsupportedWhateverTheHandle)
{
    LHandleAudioOut* handle = Open(0, LAccessMode_READWRITE);
    // The null handle gets UNSUPPORTED too, not INVALID_PARAM, so a stub that began to check its
    // handle would fail this test.
    for (LHandleAudioOut* h : {static_cast<LHandleAudioOut*>(nullptr), handle})
    {
        SCOPED_TRACE(h == nullptr ? "null" : "live");
        uint32_t value = 0;
        const LStatus results[] = {
            LAudioOut_StartPlaybackOnVideo(h, nullptr),
            LAudioOut_ScheduleStartPlayback(h, 0, nullptr),
            LAudioOut_ScheduleStartPlaybackOnVideo(h, nullptr, 0, nullptr),
            LAudioOut_ScheduleSetBuffer(h, nullptr, 0, 0, nullptr),
            LAudioOut_GetControlInfo(h, 0, nullptr),
            LAudioOut_GetControlValues(h, 0, &value, &value),
            LAudioOut_SetControlValues(h, 0, &value, &value),
            LAudioOut_SetGainLevel(h, 0, &value),
            LAudioOut_GetGainLevel(h, 0, &value),
        };
        for (LStatus status : results)
            EXPECT_EQ(LStatus_UNSUPPORTED, status);
    }
    // The stubs for starting and for setting a buffer left the live output as it was.
    EXPECT_EQ(LAudio_State_IDLE, State(handle));
    EXPECT_EQ(LStatus_OK, LAudioOut_ReleaseHandle(handle));
}

} // namespace LAudioOutTests
