// The video-input interface: argument and handle checks, the handles'
// buffer-object lists, the translation of capture buffers to their objects,
// objects detached when their input frees the buffers through any handle,
// and the exclusive handle's side effects.
#include <gmock/gmock.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "CaptureDeviceFixture.h"
#include "LAudioIn.h"
#include "LBuffer.h"
#include "LBufferInternal.h"
#include "LManageHandle.h"
#include "LVideoIn.h"
#include "MFCTypesTestSupport.h"
#include "SimClock.h"
#include "XBuffer.h"

using testing::HasSubstr;
using testing::Not;

namespace
{
// Drives the video-input functions through handles on a simulated two-input device and compares
// their answers with the input behind them. The usual path is to open a handle, detect a source,
// create buffers, start, let the pump fill a field, fetch and release its buffer object, then
// stop, destroy and release the handle. Buffer objects are shared: capture buffers point at them
// through m_pvUserData while handles list them and hold references, so many tests follow reference
// counts and the global live count. A loan blocks the destruction of buffers, which is why it has
// to end before the clean-up.
struct LVideoInTest : CaptureDeviceFixture
{
    // Runs the call with stdout captured and returns the text. Captures cannot nest, so the call
    // must not use Printed itself, and an ASSERT failing inside a lambda leaves the lambda, not
    // the test.
    template <class CALL> std::string Printed(CALL call)
    {
        testing::internal::CaptureStdout();
        call();
        return testing::internal::GetCapturedStdout();
    }

    // Uses EXPECT because a fatal gtest assertion cannot stand in a function that returns a value.
    // A failed open therefore shows up as a null handle in the caller.
    LHandleVideoIn* Open(unsigned int index, LAccessMode mode)
    {
        LHandleVideoIn* handle = nullptr;
        EXPECT_EQ(LStatus_OK, LVideoIn_GetHandle(m_poDevice.get(), index, mode, &handle));
        return handle;
    }

    // Detected source, count buffers (plus the decoder's minimum of 1), capture started.
    void Capture(LHandleVideoIn* handle, unsigned int index, uint32_t count)
    {
        // The order matters: source, buffers, then start. A count of 2 gives three buffers. A
        // failed ASSERT here ends this helper alone, and the calling test runs on.
        Detect(index);
        ASSERT_EQ(LStatus_OK, LVideoIn_CreateBuffers(handle, 1920, 1080, sc_eFormat, count));
        ASSERT_EQ(LStatus_OK, LVideoIn_StartCapture(handle));
    }

    // Asks the input directly and not through a handle, so it also works after the last handle is
    // released.
    LVideoIn_State State(unsigned int index)
    {
        LVideoIn_State state = LVideoIn_State_IDLE;
        Input(index).GetCaptureState(state);
        return state;
    }

    // A detached object: no board buffer, no planes, every access refused.
    void ExpectDetached(CLBuffer* object)
    {
        // Must come first and be fatal: GetXBuffer below reads the object, which is allowed while
        // it is live.
        ASSERT_TRUE(CLBuffer_IsLive(object));
        EXPECT_EQ(nullptr, object->GetXBuffer());
        // Starts at 1 so that the 0 found afterwards is known to have been written by the call.
        uint64_t luid = 1;
        EXPECT_EQ(LStatus_OK, LBuffer_GetLUID(object, &luid));
        EXPECT_EQ(0u, luid);
        uint64_t address = 0;
        // The refusals differ by function: asking for an address answers FAIL, beginning an access
        // answers INVALID_PARAM, and the plane query succeeds with zero planes.
        EXPECT_EQ(LStatus_FAIL, LBuffer_GetBufferAddress(object, 0, &address));
        tagLBuffer_PlaneInfo planes = {};
        ASSERT_EQ(LStatus_OK, LBuffer_GetPlaneInfo(object, &planes));
        EXPECT_EQ(0u, planes.uiPlaneCount);
        uint8_t* cpu = nullptr;
        EXPECT_EQ(LStatus_INVALID_PARAM, LBuffer_BeginAccess(object, 0, 1, &cpu));
        uint64_t physical = 0;
        uint32_t size = 0;
        EXPECT_EQ(LStatus_INVALID_PARAM, LBuffer_BeginAccessAperture(object, 0, 1, &physical, &size));
        EXPECT_EQ(0u, LBuffer_GetSize(object));
    }
};

TEST_F(LVideoInTest, CountAndDescription)
{
    // The 7 is a marker: it shows that the count is written, and below that it is set to 0 even
    // when the call fails.
    uint32_t count = 7;
    EXPECT_EQ(LStatus_OK, LVideoIn_GetCount(m_poDevice.get(), &count));
    EXPECT_EQ(2u, count);
    CAurivoxDevice bare(nullptr);
    count = 7;
    EXPECT_EQ(LStatus_FAIL, LVideoIn_GetCount(&bare, &count));
    EXPECT_EQ(0u, count);

    char text[80];
    // The 0x55 filling makes any byte written past the limit visible.
    std::memset(text, 0x55, sizeof(text));
    ASSERT_EQ(LStatus_OK, LVideoIn_GetDescription(m_poDevice.get(), 1, text));
    // A long name is cut to 63 characters plus the terminator, 64 bytes in all, so text[64] must
    // still hold the filling.
    EXPECT_EQ(m_asNames[1].substr(0, 63), std::string(text));
    EXPECT_EQ(0x55, static_cast<unsigned char>(text[64])); // 64 bytes at most
    ASSERT_EQ(LStatus_OK, LVideoIn_GetDescription(m_poDevice.get(), 0, text));
    EXPECT_EQ("HDMI In 0", std::string(text));
    const std::string out = Printed(
        [&]
        {
            // Inputs are 0 and 1, so 2 is the first index past the end.
            EXPECT_EQ(LStatus_INVALID_PARAM, LVideoIn_GetDescription(m_poDevice.get(), 2, text));
            EXPECT_EQ(LStatus_INVALID_PARAM, LVideoIn_GetCount(m_poDevice.get(), nullptr));
        });
    EXPECT_THAT(out, HasSubstr("Assertion failed"));
}

TEST_F(LVideoInTest, CreateBuffersChecksItsValuesBeforeTheHandle)
{
    // A read handle could not create buffers anyway. Getting INVALID_PARAM instead of
    // ACCESS_DENIED for a bad value is what proves that the values are checked first.
    LHandleVideoIn* reader = Open(0, LAccessMode_READONLY);
    struct SRow
    {
        const char* m_szName;
        uint32_t m_uiWidth, m_uiHeight, m_uiFormat, m_uiCount;
        LStatus m_eExpected;
    };
    // One value is zero in each of the first four rows. The last row has them all in order, so the
    // check gets as far as the handle's access mode.
    const SRow rows[] = {
        {"width 0", 0, 1080, 54, 2, LStatus_INVALID_PARAM},
        {"height 0", 1920, 0, 54, 2, LStatus_INVALID_PARAM},
        {"format 0", 1920, 1080, 0, 2, LStatus_INVALID_PARAM},
        {"count 0", 1920, 1080, 54, 0, LStatus_INVALID_PARAM},
        {"all given, read handle", 1920, 1080, 54, 2, LStatus_ACCESS_DENIED},
    };
    for (const SRow& row : rows)
    {
        SCOPED_TRACE(row.m_szName);
        LStatus status = LStatus_OK;
        const std::string out = Printed(
            [&]
            {
                status = LVideoIn_CreateBuffers(reader, row.m_uiWidth, row.m_uiHeight,
                                                static_cast<tagLPixelFormat>(row.m_uiFormat), row.m_uiCount);
            });
        EXPECT_EQ(row.m_eExpected, status);
        EXPECT_THAT(out, HasSubstr("Assertion failed"));
    }
    // None of the refused calls may have left a buffer behind in the input.
    EXPECT_EQ(0u, Input(0).GetInternalBufferCount());
    EXPECT_EQ(LStatus_OK, LVideoIn_ReleaseHandle(reader));
}

TEST_F(LVideoInTest, NextBufferIsTheObjectOfTheBackPointer)
{
    LHandleVideoIn* writer = Open(0, LAccessMode_READWRITE);
    LHandleVideoIn* reader = Open(0, LAccessMode_READONLY);
    Capture(writer, 0, 2);
    ASSERT_EQ(3u, Input(0).GetInternalBufferCount()); // 2 + the decoder's minimum
    const std::vector<CLBuffer*> objects = List(writer);
    ASSERT_EQ(3u, objects.size());
    for (unsigned int i = 0; i < 3; ++i)
    {
        SCOPED_TRACE(i);
        // The list keeps the order of the input's buffers, and the back pointer of buffer i is
        // entry i. GetNextBuffer relies on that pointer to turn a filled buffer into its object.
        EXPECT_EQ(objects[i], Input(0).GetInternalBuffer(i)->m_pvUserData);
        // One reference, since the writer's list is the only one holding these objects.
        EXPECT_EQ(1u, LBuffer_GetRefCount(objects[i]));
        EXPECT_EQ(2u, LBuffer_GetType(objects[i]));
    }
    EXPECT_TRUE(List(reader).empty()); // opened before the buffers existed

    // Nothing filled yet: a wait of 0 ms times out at once.
    LBUFFER_OBJECT* buffer = reinterpret_cast<LBUFFER_OBJECT*>(0x1);
    // Non-zero starting values, like the buffer pointer's, show that a timeout clears the buffer
    // and the counter and does not leave stale ones.
    uint64_t counter = 1, stamp = 1;
    int32_t parity = 5;
    EXPECT_EQ(LStatus_TIMEOUT, LVideoIn_GetNextBuffer(writer, 1, 0, &buffer, &counter, &stamp, &parity));
    EXPECT_EQ(nullptr, buffer);
    EXPECT_EQ(0u, counter);

    // The first field after the start lands in buffer 0, so its object, objects[0], is the one
    // expected below.
    const XBuffer* filled = Input(0).GetInternalBuffer(0);
    Pump(0).Field();
    std::string out = Printed(
        [&] {
            // A read handle is refused although a field is ready, and the refusal must not use the
            // field up: the writer still gets it in the next call.
            EXPECT_EQ(LStatus_ACCESS_DENIED, LVideoIn_GetNextBuffer(reader, 1, 0, &buffer, &counter, &stamp, &parity));
        });
    EXPECT_THAT(out, HasSubstr("Assertion failed"));
    ASSERT_EQ(LStatus_OK, LVideoIn_GetNextBuffer(writer, 1, 0, &buffer, &counter, &stamp, &parity));
    EXPECT_EQ(objects[0], buffer);
    EXPECT_EQ(filled, buffer->GetXBuffer());
    EXPECT_EQ(1u, LBuffer_GetRefCount(buffer)); // handed out without a reference
    // Counter and time stamp come from the field the pump delivered, not from the moment of the
    // fetch.
    EXPECT_EQ(Pump(0).GetFields().back().m_uiCounter, counter);
    EXPECT_EQ(Pump(0).GetFields().back().m_uiTimeStamp, stamp);

    out = Printed([&] { EXPECT_EQ(LStatus_ACCESS_DENIED, LVideoIn_ReleaseBuffer(writer, nullptr)); });
    EXPECT_THAT(out, HasSubstr("Assertion failed"));
    // An address that is no live buffer object. It gets the same ACCESS_DENIED as null, not
    // INVALID_PARAM.
    uint32_t word = 0;
    EXPECT_EQ(LStatus_ACCESS_DENIED, LVideoIn_ReleaseBuffer(writer, reinterpret_cast<LBUFFER_OBJECT*>(&word)));
    EXPECT_EQ(LStatus_OK, LVideoIn_ReleaseBuffer(writer, buffer));
    EXPECT_EQ(1u, LBuffer_GetRefCount(buffer)); // no reference dropped

    // The loan was returned above, so the destroy after the stop can succeed; with a loan open it
    // would answer FAIL.
    EXPECT_EQ(LStatus_OK, LVideoIn_StopCapture(writer));
    EXPECT_EQ(LStatus_OK, LVideoIn_DestroyBuffers(writer));
    EXPECT_TRUE(List(writer).empty());
    EXPECT_EQ(LStatus_OK, LVideoIn_ReleaseHandle(reader));
    EXPECT_EQ(LStatus_OK, LVideoIn_ReleaseHandle(writer));
}

TEST_F(LVideoInTest, NullPointersThatAnswerAccessDenied)
{
    LHandleVideoIn* writer = Open(0, LAccessMode_READWRITE);
    // With no place for any result the call answers ACCESS_DENIED and prints nothing, unlike the
    // null buffer below, which has the same status but does print an assertion.
    std::string out = Printed(
        [&] { EXPECT_EQ(LStatus_ACCESS_DENIED, LVideoIn_DetectSource(writer, nullptr, nullptr, nullptr, nullptr)); });
    EXPECT_THAT(out, Not(HasSubstr("Assertion failed")));
    out = Printed([&] { EXPECT_EQ(LStatus_ACCESS_DENIED, LVideoIn_ReleaseBuffer(writer, nullptr)); });
    EXPECT_THAT(out, HasSubstr("Assertion failed"));
    out = Printed(
        [&] {
            // Here the place for the buffer is missing, and a missing output pointer is
            // INVALID_PARAM.
            EXPECT_EQ(LStatus_INVALID_PARAM, LVideoIn_GetNextBuffer(writer, 1, 0, nullptr, nullptr, nullptr, nullptr));
        });
    EXPECT_THAT(out, HasSubstr("Assertion failed"));

    // The detection's values come out whatever it answered.
    Detect(0);
    int32_t capturable = 0, detected = 0;
    uint32_t width = 0, height = 0;
    EXPECT_EQ(LStatus_OK, LVideoIn_DetectSource(writer, &capturable, &detected, &width, &height));
    EXPECT_EQ(1, capturable);
    EXPECT_EQ(1, detected);
    EXPECT_EQ(1920u, width);
    EXPECT_EQ(1080u, height);
    // The first output is enough by itself; detected, width and height may be null.
    EXPECT_EQ(LStatus_OK, LVideoIn_DetectSource(writer, &capturable, nullptr, nullptr, nullptr));
    EXPECT_EQ(LStatus_OK, LVideoIn_ReleaseHandle(writer));
}

TEST_F(LVideoInTest, SecondHandleKeepsItsObjectsDetached)
{
    LHandleVideoIn* first = Open(0, LAccessMode_READWRITE);
    Capture(first, 0, 2);
    ASSERT_EQ(LStatus_OK, LVideoIn_StopCapture(first));
    // Opened after the buffers exist, so its list is filled at once with the objects of the first
    // handle.
    LHandleVideoIn* second = Open(0, LAccessMode_READWRITE);
    const std::vector<CLBuffer*> objects = List(first);
    EXPECT_EQ(objects, List(second)); // the same objects, one more reference each
    for (CLBuffer* object : objects)
        EXPECT_EQ(2u, LBuffer_GetRefCount(object));
    // Taken while both lists hold the objects, to tell later whether a destroy really freed them
    // or just dropped references.
    const uint32_t live = CLBuffer_GetLiveCount();

    // The input loses its buffers and the first list its entries. The reference count goes from 2
    // to 1, so the objects survive for the second handle but have no memory behind them.
    ASSERT_EQ(LStatus_OK, LVideoIn_DestroyBuffers(first));
    EXPECT_TRUE(List(first).empty());
    EXPECT_EQ(0u, Input(0).GetInternalBufferCount());
    EXPECT_EQ(live, CLBuffer_GetLiveCount()); // the second list keeps them alive
    ASSERT_EQ(objects, List(second));
    for (CLBuffer* object : objects)
    {
        EXPECT_EQ(1u, LBuffer_GetRefCount(object));
        ExpectDetached(object);
    }
    // The second handle's destroy empties its list: the objects go.
    ASSERT_EQ(LStatus_OK, LVideoIn_DestroyBuffers(second));
    // Three objects had one reference left each, so the live count falls by exactly three.
    EXPECT_EQ(live - objects.size(), CLBuffer_GetLiveCount());
    EXPECT_EQ(LStatus_OK, LVideoIn_ReleaseHandle(second));
    EXPECT_EQ(LStatus_OK, LVideoIn_ReleaseHandle(first));
}

TEST_F(LVideoInTest, ReplacedBuffersLeaveTheOtherListDetached)
{
    LHandleVideoIn* first = Open(0, LAccessMode_READWRITE);
    Detect(0);
    // A count of 1 plus the decoder's minimum of 1 makes the two objects that the second handle
    // then lists.
    ASSERT_EQ(LStatus_OK, LVideoIn_CreateBuffers(first, 1920, 1080, sc_eFormat, 1));
    LHandleVideoIn* second = Open(0, LAccessMode_READWRITE);
    const std::vector<CLBuffer*> old = List(second);
    ASSERT_EQ(2u, old.size());
    // New buffers through the first handle: new objects in its list, the old
    // ones in the second's lose their buffers.
    ASSERT_EQ(LStatus_OK, LVideoIn_CreateBuffers(first, 1280, 720, sc_eFormat, 2));
    // The creation replaced the old buffers without a destroy in between. Asking for 2 gives three
    // new objects, held by the first list alone; the second handle's list does not pick them up.
    const std::vector<CLBuffer*> renewed = List(first);
    ASSERT_EQ(3u, renewed.size());
    for (unsigned int i = 0; i < 3; ++i)
    {
        SCOPED_TRACE(i);
        EXPECT_EQ(renewed[i], Input(0).GetInternalBuffer(i)->m_pvUserData);
        EXPECT_EQ(1u, LBuffer_GetRefCount(renewed[i]));
    }
    for (CLBuffer* object : old)
        ExpectDetached(object);

    // A refused creation leaves the list as it was.
    EXPECT_EQ(LStatus_FAIL, LVideoIn_CreateBuffers(first, 1280, 720, static_cast<tagLPixelFormat>(99), 2));
    EXPECT_EQ(renewed, List(first));
    for (unsigned int i = 0; i < 3; ++i)
        EXPECT_EQ(Input(0).GetInternalBuffer(i), renewed[i]->GetXBuffer()); // still attached
    // Both handles still list objects, so both destroy before they are released; a read-write
    // release would leave references behind.
    EXPECT_EQ(LStatus_OK, LVideoIn_DestroyBuffers(second));
    EXPECT_EQ(LStatus_OK, LVideoIn_DestroyBuffers(first));
    EXPECT_EQ(LStatus_OK, LVideoIn_ReleaseHandle(second));
    EXPECT_EQ(LStatus_OK, LVideoIn_ReleaseHandle(first));
}

TEST_F(LVideoInTest, DestroyRefusedWhileABufferIsOnLoan)
{
    LHandleVideoIn* writer = Open(0, LAccessMode_READWRITE);
    Capture(writer, 0, 2);
    Pump(0).Field();
    LBUFFER_OBJECT* buffer = nullptr;
    // Counter, time stamp and parity are optional and may be null; the buffer pointer is not.
    ASSERT_EQ(LStatus_OK, LVideoIn_GetNextBuffer(writer, 1, 0, &buffer, nullptr, nullptr, nullptr));
    // Stopping is allowed during a loan and does not end it, so the refusal below is due to the
    // loan and not to a running capture.
    ASSERT_EQ(LStatus_OK, LVideoIn_StopCapture(writer));
    const std::vector<CLBuffer*> objects = List(writer);
    Printed([&] { EXPECT_EQ(LStatus_FAIL, LVideoIn_DestroyBuffers(writer)); });
    // A refused destroy changes nothing: the list keeps its entries and the loaned object its
    // capture buffer, so the reader can go on using the memory.
    EXPECT_EQ(objects, List(writer));
    EXPECT_EQ(buffer->GetXBuffer(), Input(0).GetInternalBuffer(0)); // not detached
    // A loan can be returned after the stop. Once it is back, the same destroy succeeds.
    EXPECT_EQ(LStatus_OK, LVideoIn_ReleaseBuffer(writer, buffer));
    EXPECT_EQ(LStatus_OK, LVideoIn_DestroyBuffers(writer));
    EXPECT_EQ(LStatus_OK, LVideoIn_ReleaseHandle(writer));
}

// A creation whose buffer objects cannot all be made live (memory has run
// out: the live buffers' table cannot grow past its next object) answers -6
// and leaves no capture buffer without an object, whose loan could never be
// ended: the input keeps no buffer and the handle lists none. Video and
// audio inputs build their lists alike; two buffers each (the decoder's
// minimum and one more) or three.
TEST_F(LVideoInTest, ACreationWhoseObjectsCannotAllBeLiveLeavesNoBuffer)
{
    LHandleVideoIn* video = Open(0, LAccessMode_READWRITE);
    LHandleAudioIn* audio = nullptr;
    ASSERT_EQ(LStatus_OK, LAudioIn_GetHandle(m_poDevice.get(), 0, LAccessMode_READWRITE, &audio));
    Detect(0);
    DetectAudio(0);
    // One row per kind of input. The functions let the same steps run on both, and m_uiMade is the
    // number of buffers a successful creation leaves.
    struct SRow
    {
        const char* m_szName;
        std::function<LStatus()> m_oCreate;
        std::function<unsigned int()> m_oBuffers; // the input's
        std::function<size_t()> m_oListed;        // the handle's
        std::function<LStatus()> m_oDestroy;
        unsigned int m_uiMade;
    };
    // Both rows ask for 1 buffer; the video input makes 2 and the audio input 3. Either is more
    // than the single free place left in the table below, which is what makes the creation fail
    // part of the way through.
    const SRow rows[] = {
        {"video input", [&] { return LVideoIn_CreateBuffers(video, 1920, 1080, sc_eFormat, 1); },
         [&] { return Input(0).GetInternalBufferCount(); }, [&] { return List(video).size(); },
         [&] { return LVideoIn_DestroyBuffers(video); }, 2},
        {"audio input", [&] { return LAudioIn_CreateBuffers(audio, sc_eAudioFormat, sc_uiAudioSize, 1); },
         [&] { return AudioInput(0).GetInternalBufferCount(); }, [&] { return List(audio).size(); },
         [&] { return LAudioIn_DestroyBuffers(audio); }, 3},
    };
    // Backing memory of 16 x 16 pixels at 4 bytes, 1024 bytes, shared by all the filler objects;
    // their contents play no part. It is static so that it outlives them.
    static uint8_t s_aucMemory[16 * 16 * 4];
    tagLBuffer_SystemMemoryAttributes memory = {LBuffer_Type_SYSTEM_MEMORY, sc_eFormat, 16, 16,
                                                sizeof(s_aucMemory),        s_aucMemory};
    for (const SRow& row : rows)
    {
        SCOPED_TRACE(row.m_szName);
        std::vector<LBUFFER_OBJECT*> made;
        // Makes one filler object and remembers it if it succeeded, so that made holds exactly
        // what has to be destroyed later.
        auto make = [&]
        {
            LBUFFER_OBJECT* object = nullptr;
            const LStatus status = LBuffer_Create(m_poDevice.get(), &memory.eType, &object);
            if (status == LStatus_OK)
                made.push_back(object);
            return status;
        };
        // One object made while memory is there, when the table has no room
        // left at first: it grows.
        {
            CCountingAllocator allocator;
            allocator.FailFrom(256);
            if (make() != LStatus_OK)
            {
                // Lifts the refusal of memory, so the second attempt can grow the table. Either
                // way made now holds at least one object, which made.back() below depends on even
                // if the table turns out to be full straight away.
                allocator.FailFrom(0);
                ASSERT_EQ(LStatus_OK, make());
            }
        }
        {
            CCountingAllocator allocator;
            allocator.FailFrom(256);
            // Objects until the table would have to grow; one given back
            // leaves room for exactly one more.
            LStatus status = LStatus_OK;
            // The bound of 65536 keeps the loop from running on if memory never gets refused; the
            // status check after it then fails the test.
            for (int i = 0; i < (1 << 16) && status == LStatus_OK; ++i)
                status = make();
            ASSERT_EQ(LStatus_OUT_OF_MEMORY, status);
            // Frees one place. For the video input the first of two objects gets in and the second
            // does not; for the audio input one of three does.
            ASSERT_EQ(LStatus_OK, LBuffer_Destroy(made.back()));
            made.pop_back();
            // Counted after giving one object back, so equality below means that the object which
            // did get in was removed again when the creation failed.
            const uint32_t live = CLBuffer_GetLiveCount();
            LStatus created = LStatus_OK;
            // The status goes out through a variable because Printed returns the captured text,
            // which is of no interest here.
            Printed([&] { created = row.m_oCreate(); });
            EXPECT_EQ(LStatus_OUT_OF_MEMORY, created);
            EXPECT_EQ(0u, row.m_oBuffers());
            EXPECT_EQ(0u, row.m_oListed());
            EXPECT_EQ(live, CLBuffer_GetLiveCount());
        }
        // The allocator's scope has ended and the fillers are destroyed, so the creation below
        // meets ordinary conditions.
        for (LBUFFER_OBJECT* object : made)
            EXPECT_EQ(LStatus_OK, LBuffer_Destroy(object));
        // The same call now succeeds with the full number of buffers, which shows that the failed
        // attempt left the input and the handle usable.
        EXPECT_EQ(LStatus_OK, row.m_oCreate());
        EXPECT_EQ(row.m_uiMade, row.m_oBuffers());
        EXPECT_EQ(row.m_uiMade, row.m_oListed());
        EXPECT_EQ(LStatus_OK, row.m_oDestroy());
    }
    EXPECT_EQ(LStatus_OK, LAudioIn_ReleaseHandle(audio));
    EXPECT_EQ(LStatus_OK, LVideoIn_ReleaseHandle(video));
}

TEST_F(LVideoInTest, ExclusiveOpenStopsACapturingInputOnly)
{
    // Input 0 captures, input 1 has buffers but is idle.
    LHandleVideoIn* writers[2] = {Open(0, LAccessMode_READWRITE), Open(1, LAccessMode_READWRITE)};
    // Only input 0 is started; input 1 gets buffers below but no start. That difference decides
    // what the exclusive opens do.
    Capture(writers[0], 0, 2);
    Detect(1);
    ASSERT_EQ(LStatus_OK, LVideoIn_CreateBuffers(writers[1], 1920, 1080, sc_eFormat, 2));
    // Releasing read-write handles stops nothing: input 0 goes on capturing and both inputs keep
    // their buffers, though no handle is open.
    ASSERT_EQ(LStatus_OK, LVideoIn_ReleaseHandle(writers[0])); // its list's references stay with the buffers
    ASSERT_EQ(LStatus_OK, LVideoIn_ReleaseHandle(writers[1]));

    // Opening exclusively stops the running capture and destroys the buffers of whoever started
    // it, so the new owner finds an idle input.
    LHandleVideoIn* exclusive = Open(0, LAccessMode_READWRITE_EXCLUSIVE);
    EXPECT_EQ(LVideoIn_State_IDLE, State(0));
    EXPECT_EQ(0u, Input(0).GetInternalBufferCount());
    const std::vector<CLBuffer*> held = List(exclusive);
    ASSERT_EQ(3u, held.size()); // listed before the destroy, now without buffers
    for (CLBuffer* object : held)
    {
        // The exclusive handle's own reference is all that is left, and it keeps the objects valid
        // until its destroy.
        EXPECT_EQ(1u, LBuffer_GetRefCount(object));
        ExpectDetached(object);
    }

    // With no capture to stop, the buffers are kept and listed, and the new owner can use them as
    // they are.
    LHandleVideoIn* idle = Open(1, LAccessMode_READWRITE_EXCLUSIVE);
    EXPECT_EQ(3u, Input(1).GetInternalBufferCount());
    EXPECT_EQ(3u, List(idle).size());
    ASSERT_EQ(LStatus_OK, LVideoIn_DestroyBuffers(idle));
    ASSERT_EQ(LStatus_OK, LVideoIn_DestroyBuffers(exclusive));
    EXPECT_EQ(LStatus_OK, LVideoIn_ReleaseHandle(idle));
    EXPECT_EQ(LStatus_OK, LVideoIn_ReleaseHandle(exclusive));
}

TEST_F(LVideoInTest, ExclusiveReleaseStopsSleepsAndDestroys)
{
    // Simulated time, so the pause inside the release can be measured exactly and costs no real
    // waiting.
    SimClock clock;
    LHandleVideoIn* exclusive = Open(0, LAccessMode_READWRITE_EXCLUSIVE);
    Capture(exclusive, 0, 2);
    const uint64_t before = clock.NowMs();
    // No stop or destroy is called first: releasing an exclusive handle does both itself, with a
    // pause of 100 ms on the way.
    EXPECT_EQ(LStatus_OK, LVideoIn_ReleaseHandle(exclusive));
    EXPECT_EQ(before + 100, clock.NowMs());
    EXPECT_EQ(LVideoIn_State_IDLE, State(0));
    EXPECT_EQ(0u, Input(0).GetInternalBufferCount());
    EXPECT_EQ(0u, LHandle_GetLiveCount());

    // A read-write release leaves capture and buffers alone.
    LHandleVideoIn* writer = Open(0, LAccessMode_READWRITE);
    Capture(writer, 0, 2);
    EXPECT_EQ(LStatus_OK, LVideoIn_ReleaseHandle(writer));
    // Still 100 ms after the start, so the read-write release added no pause.
    EXPECT_EQ(before + 100, clock.NowMs());
    EXPECT_EQ(LVideoIn_State_CAPTURING, State(0));
    EXPECT_EQ(3u, Input(0).GetInternalBufferCount());
    // No handle is open any more, so the capture is stopped on the input itself before the fixture
    // goes.
    Input(0).StopCapture();
}

TEST_F(LVideoInTest, EventsOfTheOwnInputThroughAReadHandle)
{
    // Opened before the detections, so its queue is there when the events are raised.
    LHandleVideoIn* reader = Open(0, LAccessMode_READONLY);
    // The other input comes first on purpose: were its event let through, the reader would have
    // two events and the second wait below would not time out.
    Detect(1);
    Detect(0);
    uint32_t event = 0;
    EXPECT_EQ(LStatus_OK, LVideoIn_WaitForEvent(reader, 0, &event));
    EXPECT_EQ(static_cast<uint32_t>(LVideoIn_Event_SOURCE_DETECTED), event);
    EXPECT_EQ(LStatus_TIMEOUT, LVideoIn_WaitForEvent(reader, 0, &event));
    EXPECT_EQ(LStatus_OK, LVideoIn_ReleaseHandle(reader));
}

TEST_F(LVideoInTest, SignalTypesAndFormats)
{
    LHandleVideoIn* reader = Open(0, LAccessMode_READONLY);
    LVideo_SignalType type = LVideo_SignalType_INVALID;
    EXPECT_EQ(LStatus_OK, LVideoIn_EnumSignalType(reader, 0, &type));
    EXPECT_EQ(LVideo_SignalType_HDMI, type);
    // The input has one decoder, so index 0 is the only valid one and 1 marks the end of the
    // enumeration.
    EXPECT_EQ(LStatus_NO_MORE_DATA, LVideoIn_EnumSignalType(reader, 1, &type)); // n = the decoder count
    EXPECT_EQ(LStatus_INVALID_PARAM, LVideoIn_EnumSignalType(reader, 0, nullptr));
    // Reset, so that the answer below cannot be the value left over from the enumeration.
    type = LVideo_SignalType_INVALID;
    EXPECT_EQ(LStatus_OK, LVideoIn_GetDefaultSignalType(reader, &type));
    EXPECT_EQ(LVideo_SignalType_HDMI, type);
    tagLPixelFormat format = static_cast<tagLPixelFormat>(0);
    EXPECT_EQ(LStatus_OK, LVideoIn_EnumSupportedPixelFormat(reader, 0, &format));
    EXPECT_EQ(sc_eFormat, format);
    const std::string out =
        Printed([&] { EXPECT_EQ(LStatus_ACCESS_DENIED, LVideoIn_SetSignalType(reader, LVideo_SignalType_HDMI)); });
    EXPECT_THAT(out, HasSubstr("Assertion failed"));
    tagLVideo_VidParam timing = {};
    // The null pointer is noticed before the access mode; with a valid pointer the same read
    // handle gets ACCESS_DENIED.
    EXPECT_EQ(LStatus_INVALID_PARAM, LVideoIn_SetVideoParametersOverride(reader, nullptr));
    Printed([&] { EXPECT_EQ(LStatus_ACCESS_DENIED, LVideoIn_SetVideoParametersOverride(reader, &timing)); });
    EXPECT_EQ(LStatus_OK, LVideoIn_ReleaseHandle(reader));
}

TEST_F(LVideoInTest, HandleValuesThatAreNoLiveVideoInputHandle)
{
    LHandleVideoIn* freed = Open(0, LAccessMode_READWRITE);
    ASSERT_EQ(LStatus_OK, LVideoIn_ReleaseHandle(freed));
    // A live handle of another kind, made through the device. It is in the live set, so its tag is
    // what gives it away.
    LHandleVideoOut* output = nullptr;
    ASSERT_EQ(LStatus_OK, m_poDevice->CreateHandleVideoOut(0, LAccessMode_READWRITE, output));
    LHandleVideoIn* foreign = reinterpret_cast<LHandleVideoIn*>(output);
    // Three ways to be wrong: no value, a value that was a handle once, and a live handle of
    // another kind.
    for (LHandleVideoIn* value : {static_cast<LHandleVideoIn*>(nullptr), freed, foreign})
    {
        SCOPED_TRACE(value == nullptr ? "null" : value == freed ? "freed" : "video output handle");
        uint32_t u32 = 0;
        LVideoIn_State state;
        const std::string out = Printed(
            [&]
            {
                // Functions that change the input, query it or wait on it share the same check and
                // answer alike. The outputs are passed to fill the argument lists; their values
                // are not looked at.
                EXPECT_EQ(LStatus_INVALID_PARAM, LVideoIn_ReleaseHandle(value));
                EXPECT_EQ(LStatus_INVALID_PARAM, LVideoIn_StartCapture(value));
                EXPECT_EQ(LStatus_INVALID_PARAM, LVideoIn_DestroyBuffers(value));
                EXPECT_EQ(LStatus_INVALID_PARAM, LVideoIn_GetCaptureState(value, &state, &u32, &u32, &u32, &u32));
                EXPECT_EQ(LStatus_INVALID_PARAM, LVideoIn_WaitForEvent(value, 0, &u32));
            });
        EXPECT_THAT(out, HasSubstr("Assertion failed"));
    }
    EXPECT_EQ(LStatus_OK, m_poDevice->DetroyHandleVideoOut(output));
}

TEST_F(LVideoInTest, StubsAnswerUnsupported)
{
    // Null handles do not matter here: these functions answer UNSUPPORTED without complaining
    // about their arguments.
    EXPECT_EQ(LStatus_UNSUPPORTED, LVideoIn_ScheduleWaitFieldCounter(nullptr, 0, nullptr));
    EXPECT_EQ(LStatus_UNSUPPORTED, LVideoIn_ScheduleReleaseBuffer(nullptr, nullptr, 0));
    EXPECT_EQ(LStatus_UNSUPPORTED, LVideoIn_GetControlInfo(nullptr, 0, nullptr));
    EXPECT_EQ(LStatus_UNSUPPORTED, LVideoIn_GetControlValues(nullptr, 0, nullptr, nullptr));
    EXPECT_EQ(LStatus_UNSUPPORTED, LVideoIn_SetControlValues(nullptr, 0, nullptr, nullptr));
    EXPECT_EQ(LStatus_UNSUPPORTED, LVideoIn_SetCreateBuffersOptions(nullptr, 0));
}

TEST_F(LVideoInTest, CountersAndStateThroughAReadHandle)
{
    LHandleVideoIn* writer = Open(0, LAccessMode_READWRITE);
    LHandleVideoIn* reader = Open(0, LAccessMode_READONLY);
    Capture(writer, 0, 2);
    Pump(0).Field();
    LVideoIn_State state = LVideoIn_State_IDLE;
    // Loaned starts at 9 so that the expected 0 is known to have been written.
    uint32_t requested = 0, ready = 0, loaned = 9, allocated = 0;
    ASSERT_EQ(LStatus_OK, LVideoIn_GetCaptureState(reader, &state, &requested, &ready, &loaned, &allocated));
    EXPECT_EQ(LVideoIn_State_CAPTURING, state);
    // Requested is the 2 the caller asked for and allocated the 3 that exist. One field was filled
    // and not fetched, hence ready 1 and loaned 0.
    EXPECT_EQ(2u, requested);
    EXPECT_EQ(1u, ready);
    EXPECT_EQ(0u, loaned);
    EXPECT_EQ(3u, allocated);
    // All outputs of the state query are optional, unlike those of GetBufferAttributes below,
    // where one null is refused.
    EXPECT_EQ(LStatus_OK, LVideoIn_GetCaptureState(reader, nullptr, nullptr, nullptr, nullptr, nullptr));
    uint64_t counter = 0, stamp = 0;
    int32_t parity = 9;
    ASSERT_EQ(LStatus_OK, LVideoIn_GetLastFieldCounter(reader, &counter, &stamp, &parity));
    EXPECT_EQ(Pump(0).GetFields().back().m_uiCounter, counter);
    uint32_t width = 0, height = 0, count = 0;
    tagLPixelFormat format = static_cast<tagLPixelFormat>(0);
    ASSERT_EQ(LStatus_OK, LVideoIn_GetBufferAttributes(reader, &width, &height, &format, &count));
    EXPECT_EQ(1920u, width);
    EXPECT_EQ(1080u, height);
    EXPECT_EQ(sc_eFormat, format);
    // This is the requested count again, without the decoder's extra buffer.
    EXPECT_EQ(2u, count);
    EXPECT_EQ(LStatus_INVALID_PARAM, LVideoIn_GetBufferAttributes(reader, &width, nullptr, &format, &count));
    EXPECT_EQ(LStatus_OK, LVideoIn_StopCapture(writer));
    // The filled field was not fetched, so the ready buffer is given up here, after the stop and
    // before the destroy.
    EXPECT_EQ(LStatus_OK, LVideoIn_DiscardReadyBuffers(writer));
    EXPECT_EQ(LStatus_OK, LVideoIn_DestroyBuffers(writer));
    EXPECT_EQ(LStatus_OK, LVideoIn_ReleaseHandle(reader));
    EXPECT_EQ(LStatus_OK, LVideoIn_ReleaseHandle(writer));
}
} // namespace

namespace
{
TEST_F(LVideoInTest, ReleasedListsLeaveTheirReferencesWithTheBuffers)
{
    LHandleVideoIn* first = Open(0, LAccessMode_READWRITE);
    Detect(0);
    ASSERT_EQ(LStatus_OK, LVideoIn_CreateBuffers(first, 1920, 1080, sc_eFormat, 1));
    const std::vector<CLBuffer*> objects = List(first);
    ASSERT_EQ(LStatus_OK, LVideoIn_ReleaseHandle(first)); // the objects stay for the buffers
    for (CLBuffer* object : objects)
    {
        // The released list did not drop its reference: the count stays 1 and the back pointer
        // stays valid, so capture buffers still have their objects while no handle is open.
        EXPECT_EQ(1u, LBuffer_GetRefCount(object));
        EXPECT_EQ(object, object->GetXBuffer()->m_pvUserData);
    }
    // A later handle lists them again and its destroy frees them all.
    LHandleVideoIn* second = Open(0, LAccessMode_READWRITE);
    EXPECT_EQ(objects, List(second));
    const uint32_t live = CLBuffer_GetLiveCount();
    ASSERT_EQ(LStatus_OK, LVideoIn_DestroyBuffers(second));
    // Nothing of the first handle may remain: had its reference been left over, the objects would
    // outlive this destroy and the count would not fall.
    EXPECT_EQ(live - objects.size(), CLBuffer_GetLiveCount());
    EXPECT_EQ(LStatus_OK, LVideoIn_ReleaseHandle(second));
}

TEST_F(LVideoInTest, ObjectsHeldPastTheDeviceObjectEndWithIt)
{
    LHandleVideoIn* writer = Open(0, LAccessMode_READWRITE);
    Detect(0);
    ASSERT_EQ(LStatus_OK, LVideoIn_CreateBuffers(writer, 1920, 1080, sc_eFormat, 1));
    CLBuffer* held = List(writer).at(0);
    // An extra reference beside the list's. It normally keeps an object alive, but not past the
    // device object.
    ASSERT_EQ(LStatus_OK, LBuffer_AddRef(held)); // the program's own reference
    // Deletes the device object while the context and its inputs live on, which is why the input
    // can still be asked below.
    m_poDevice.reset(); // the handle and its list go with it
    // The board's objects end with it, the one the program holds too: its
    // value is no object any more, and is refused without a read.
    EXPECT_EQ(m_uiLiveBuffers, CLBuffer_GetLiveCount());
    EXPECT_FALSE(CLBuffer_IsLive(held));
    // Held now dangles. The call looks the value up among the live objects, finds nothing and
    // answers 0.
    EXPECT_EQ(0u, LBuffer_GetRefCount(held));
    // The capture buffer itself still exists, so its back pointer has to be cleared or it would
    // point at a freed object.
    EXPECT_EQ(nullptr, Input(0).GetInternalBuffer(0)->m_pvUserData);
    // The program's late release of its own reference is refused with FAIL, so it does no harm to
    // the freed memory.
    EXPECT_EQ(LStatus_FAIL, LBuffer_UnRef(held));
}
} // namespace

namespace
{
TEST_F(LVideoInTest, ExclusiveOpenAndReleaseMeetingALoanReportAndGoOn)
{
    LHandleVideoIn* writer = Open(0, LAccessMode_READWRITE);
    Capture(writer, 0, 2);
    Pump(0).Field();
    LBUFFER_OBJECT* loaned = nullptr;
    ASSERT_EQ(LStatus_OK, LVideoIn_GetNextBuffer(writer, 1, 0, &loaned, nullptr, nullptr, nullptr));
    // A read-write release neither ends the loan nor stops the capture, so the exclusive open
    // below meets both.
    ASSERT_EQ(LStatus_OK, LVideoIn_ReleaseHandle(writer)); // the loan outlives the handle

    LHandleVideoIn* exclusive = nullptr;
    std::string out = Printed(
        [&] {
            // The open succeeds although the buffers could not be destroyed; a loan that nobody
            // returns must not lock out new owners.
            EXPECT_EQ(LStatus_OK, LVideoIn_GetHandle(m_poDevice.get(), 0, LAccessMode_READWRITE_EXCLUSIVE, &exclusive));
        });
    ASSERT_NE(nullptr, exclusive);
    EXPECT_THAT(out, HasSubstr("Assertion failed")); // the refused destroy is reported
    // Stopped and not idle: the capture was ended, but the buffers are still there because of the
    // loan.
    EXPECT_EQ(LVideoIn_State_STOPPED, State(0));
    EXPECT_EQ(3u, Input(0).GetInternalBufferCount()); // the buffers stay until the loan ends
    // The loaned object keeps its buffer, so whoever holds it can still read the field.
    EXPECT_EQ(Input(0).GetInternalBuffer(0), loaned->GetXBuffer());

    SimClock clock;
    // The release meets the same loan and again reports it without failing: the handle is gone,
    // the three buffers are not.
    out = Printed([&] { EXPECT_EQ(LStatus_OK, LVideoIn_ReleaseHandle(exclusive)); });
    EXPECT_THAT(out, HasSubstr("Assertion failed"));
    EXPECT_EQ(0u, LHandle_GetLiveCount());
    EXPECT_EQ(3u, Input(0).GetInternalBufferCount());

    // The loan ends through a new handle, whose destroy then frees everything.
    writer = Open(0, LAccessMode_READWRITE);
    // The loan belongs to the input and not to the handle that took it, so another handle with
    // write access can return it.
    EXPECT_EQ(LStatus_OK, LVideoIn_ReleaseBuffer(writer, loaned));
    EXPECT_EQ(LStatus_OK, LVideoIn_DestroyBuffers(writer));
    EXPECT_EQ(0u, Input(0).GetInternalBufferCount());
    EXPECT_EQ(LStatus_OK, LVideoIn_ReleaseHandle(writer));
}
} // namespace
