// The audio-input interface: argument and handle checks (some before the
// handle), the handles' buffer-object lists, the loan's reference taken by
// LAudioIn_GetNextBuffer and dropped once by LAudioIn_ReleaseBuffer, objects
// detached when their input frees the buffers through any handle, the
// exclusive handle's side effects and the InfoFrame walk over the decoders.
#include <gmock/gmock.h>

#include <cstring>
#include <string>
#include <vector>

#include "CaptureDeviceFixture.h"
#include "LAudioIn.h"
#include "LBuffer.h"
#include "LBufferInternal.h"
#include "LManageHandle.h"
#include "XBuffer.h"

using testing::HasSubstr;
using testing::Not;

namespace
{
// Shared steps for the tests below. They drive the input through the LAudioIn functions and then
// look at the same input directly through AudioInput(index), so an answer given to a handle can be
// checked against what the input itself holds.
struct LAudioInTest : CaptureDeviceFixture
{
    // Collects what the call writes to stdout, which lets a test check whether a refusal was
    // reported as a failed assertion and keeps expected reports out of the test log. GoogleTest
    // allows one stdout capture at a time, so Printed must not be nested. A failed EXPECT inside
    // the call is still counted, but its message lands in the returned string.
    template <class CALL> std::string Printed(CALL call)
    {
        testing::internal::CaptureStdout();
        call();
        return testing::internal::GetCapturedStdout();
    }

    // The open is expected to succeed, and a failed check doesn't stop the test. Opens that should
    // be refused, or should print something, call LAudioIn_GetHandle directly.
    LHandleAudioIn* Open(unsigned int index, LAccessMode mode)
    {
        LHandleAudioIn* handle = nullptr;
        EXPECT_EQ(LStatus_OK, LAudioIn_GetHandle(m_poDevice.get(), index, mode, &handle));
        return handle;
    }

    // Detected source, count buffers (plus the decoder's minimum of 2), capture started.
    void Capture(LHandleAudioIn* handle, unsigned int index, uint32_t count)
    {
        // The detection also raises an event, so a test that reads the event queue after Capture
        // finds SOURCE_DETECTED ahead of STARTED. A failed ASSERT in this helper leaves the
        // helper, not the test that called it.
        DetectAudio(index);
        ASSERT_EQ(LStatus_OK, LAudioIn_CreateBuffers(handle, sc_eAudioFormat, sc_uiAudioSize, count));
        ASSERT_EQ(LStatus_OK, LAudioIn_StartCapture(handle));
    }

    // Asks the input and needs no handle, so it also works once a test has released its handles.
    LAudio_State State(unsigned int index)
    {
        LAudio_State state = LAudio_State_IDLE;
        AudioInput(index).GetCaptureState(state);
        return state;
    }

    // A detached object: no board buffer, no planes, every access refused.
    void ExpectDetached(CLBuffer* object)
    {
        // Liveness comes first because the next line dereferences the object. If it is gone, the
        // ASSERT ends the helper before freed memory is touched.
        ASSERT_TRUE(CLBuffer_IsLive(object));
        EXPECT_EQ(nullptr, object->GetXBuffer());
        // Starts at 1 so that the 0 expected below has to be written by the call. A detached
        // object still answers this query with LStatus_OK, while the two accesses after it are
        // refused with different codes.
        uint64_t luid = 1;
        EXPECT_EQ(LStatus_OK, LBuffer_GetLUID(object, &luid));
        EXPECT_EQ(0u, luid);
        uint64_t address = 0;
        EXPECT_EQ(LStatus_FAIL, LBuffer_GetBufferAddress(object, 0, &address));
        uint8_t* cpu = nullptr;
        EXPECT_EQ(LStatus_INVALID_PARAM, LBuffer_BeginAccess(object, 0, 1, &cpu));
    }
};

// Outputs are preset to values the calls would not return (7 for the count, 0x1 for the handle),
// so each check for 0 or null shows that the refused call cleared its output.
TEST_F(LAudioInTest, CountAndBoardChecks)
{
    uint32_t count = 7;
    EXPECT_EQ(LStatus_OK, LAudioIn_GetCount(m_poDevice.get(), &count));
    EXPECT_EQ(sc_uiAudioInputs, count);
    // A device object over no context is a valid argument with nothing behind it: the answer is
    // LStatus_FAIL and nothing is printed. A null device, tested next, is an argument error and is
    // reported as a failed assertion.
    CAurivoxDevice bare(nullptr);
    count = 7;
    std::string out = Printed([&] { EXPECT_EQ(LStatus_FAIL, LAudioIn_GetCount(&bare, &count)); });
    EXPECT_EQ(0u, count);
    EXPECT_EQ("", out);

    count = 7;
    out = Printed(
        [&]
        {
            // Of these two calls this one gets the count's address, so the 0 checked afterwards
            // comes from here.
            EXPECT_EQ(LStatus_INVALID_PARAM, LAudioIn_GetCount(nullptr, &count));
            EXPECT_EQ(LStatus_INVALID_PARAM, LAudioIn_GetCount(m_poDevice.get(), nullptr));
        });
    EXPECT_EQ(0u, count);
    EXPECT_THAT(out, HasSubstr("Assertion failed"));

    LHandleAudioIn* handle = reinterpret_cast<LHandleAudioIn*>(0x1);
    Printed([&] { EXPECT_EQ(LStatus_INVALID_PARAM, LAudioIn_GetHandle(nullptr, 0, LAccessMode_READWRITE, &handle)); });
    EXPECT_EQ(nullptr, handle);
    // Indexes run from 0 to sc_uiAudioInputs - 1, so the count itself is the first index out of
    // range.
    EXPECT_EQ(LStatus_INVALID_PARAM,
              LAudioIn_GetHandle(m_poDevice.get(), sc_uiAudioInputs, LAccessMode_READWRITE, &handle));
    EXPECT_EQ(nullptr, handle);
    Printed(
        [&]
        { EXPECT_EQ(LStatus_INVALID_PARAM, LAudioIn_GetHandle(m_poDevice.get(), 0, LAccessMode_READWRITE, nullptr)); });
}

TEST_F(LAudioInTest, ArgumentsCheckedBeforeTheHandle)
{
    LHandleAudioIn* reader = Open(0, LAccessMode_READONLY);
    // The format is held as a plain integer so that a row can carry 0 beside a real format; it is
    // cast to LAudioFormat at the call.
    struct SRow
    {
        const char* m_szName;
        LHandleAudioIn* m_poHandle;
        uint32_t m_uiFormat, m_uiSize, m_uiCount;
        LStatus m_eExpected;
    };
    // Each of the first three rows spoils one value. The last two have good values and differ in
    // the handle: null gives LStatus_INVALID_PARAM, while a live read handle gets as far as the
    // access check and gives LStatus_ACCESS_DENIED.
    const SRow rows[] = {
        {"format 0, null handle", nullptr, 0, 4096, 2, LStatus_INVALID_PARAM},
        {"size 0, null handle", nullptr, sc_eAudioFormat, 0, 2, LStatus_INVALID_PARAM},
        {"count 0, null handle", nullptr, sc_eAudioFormat, 4096, 0, LStatus_INVALID_PARAM},
        {"all given, null handle", nullptr, sc_eAudioFormat, 4096, 2, LStatus_INVALID_PARAM},
        {"all given, read handle", reader, sc_eAudioFormat, 4096, 2, LStatus_ACCESS_DENIED},
    };
    for (const SRow& row : rows)
    {
        SCOPED_TRACE(row.m_szName);
        LStatus status = LStatus_OK;
        const std::string out = Printed(
            [&]
            {
                status = LAudioIn_CreateBuffers(row.m_poHandle, static_cast<LAudioFormat>(row.m_uiFormat), row.m_uiSize,
                                                row.m_uiCount);
            });
        EXPECT_EQ(row.m_eExpected, status);
        EXPECT_THAT(out, HasSubstr("Assertion failed"));
    }
    // No row may leave a buffer behind on input 0, including the one with good values and a read
    // handle.
    EXPECT_EQ(0u, AudioInput(0).GetInternalBufferCount());

    // The buffer pointer comes first; the outputs are cleared even for a bad handle.
    std::string out = Printed(
        [&] {
            // The read handle makes the order visible. With a valid buffer pointer it would be
            // answered LStatus_ACCESS_DENIED, as in the loan test below, so LStatus_INVALID_PARAM
            // here means the pointer was looked at before the access mode.
            EXPECT_EQ(LStatus_INVALID_PARAM, LAudioIn_GetNextBuffer(reader, 1, 0, nullptr, nullptr, nullptr, nullptr));
        });
    EXPECT_THAT(out, HasSubstr("Assertion failed"));
    // Preset to non-null and 9 so that the null and the zeros checked after the call prove that
    // all four outputs were cleared.
    LBUFFER_OBJECT* buffer = reinterpret_cast<LBUFFER_OBJECT*>(0x1);
    uint32_t size = 9;
    uint64_t counter = 9, stamp = 9;
    Printed(
        [&]
        { EXPECT_EQ(LStatus_INVALID_PARAM, LAudioIn_GetNextBuffer(nullptr, 1, 0, &buffer, &size, &counter, &stamp)); });
    EXPECT_EQ(nullptr, buffer);
    EXPECT_EQ(0u, size);
    EXPECT_EQ(0u, counter);
    EXPECT_EQ(0u, stamp);

    counter = 9;
    stamp = 9;
    Printed([&] { EXPECT_EQ(LStatus_INVALID_PARAM, LAudioIn_GetLastBufferCounter(nullptr, &counter, &stamp)); });
    EXPECT_EQ(0u, counter);
    EXPECT_EQ(0u, stamp);
    out = Printed([&] { EXPECT_EQ(LStatus_INVALID_PARAM, LAudioIn_GetCounterLUID(reader, nullptr)); });
    EXPECT_THAT(out, HasSubstr("Assertion failed"));
    EXPECT_EQ(LStatus_OK, LAudioIn_ReleaseHandle(reader));
}

// Follows one buffer object's reference count through a loan: 1 while it is just listed, 2 while
// loaned, 1 again after the release. Refused calls in between, through a read handle, with a null
// buffer or for a loan already ended, must leave the count as it is.
TEST_F(LAudioInTest, LoanAddsAReferenceAndReleaseDropsItOnce)
{
    LHandleAudioIn* writer = Open(0, LAccessMode_READWRITE);
    LHandleAudioIn* reader = Open(0, LAccessMode_READONLY);
    Capture(writer, 0, 2);
    ASSERT_EQ(4u, AudioInput(0).GetInternalBufferCount()); // 2 + the decoder's minimum
    const std::vector<CLBuffer*> objects = List(writer);
    ASSERT_EQ(4u, objects.size());
    for (unsigned int i = 0; i < 4; ++i)
    {
        SCOPED_TRACE(i);
        // The link runs both ways: the board buffer's m_pvUserData points at its object, and the
        // object's GetXBuffer returns the buffer. The handle's list is in the order of the input's
        // buffer indexes.
        EXPECT_EQ(objects[i], AudioInput(0).GetInternalBuffer(i)->m_pvUserData);
        EXPECT_EQ(1u, LBuffer_GetRefCount(objects[i]));
    }
    EXPECT_TRUE(List(reader).empty()); // opened before the buffers existed

    LBUFFER_OBJECT* buffer = nullptr;
    uint32_t size = 0;
    uint64_t counter = 0, stamp = 0;
    // Wait flag 1 with a timeout of 0 asks for a filled buffer without blocking. Capture runs but
    // nothing is filled yet, so the answer is LStatus_TIMEOUT.
    EXPECT_EQ(LStatus_TIMEOUT, LAudioIn_GetNextBuffer(writer, 1, 0, &buffer, &size, &counter, &stamp));
    // Buffer 0 is noted before the fill because the first fill goes into it; the loan below must
    // hand out exactly this one.
    const XBuffer* filled = AudioInput(0).GetInternalBuffer(0);
    FillAudio(0);
    // A filled buffer is ready at this point, so the refusal comes from the access mode alone. The
    // buffer stays ready, and the writer gets it with the next call.
    std::string out = Printed(
        [&]
        { EXPECT_EQ(LStatus_ACCESS_DENIED, LAudioIn_GetNextBuffer(reader, 1, 0, &buffer, &size, &counter, &stamp)); });
    EXPECT_THAT(out, HasSubstr("Assertion failed"));
    ASSERT_EQ(LStatus_OK, LAudioIn_GetNextBuffer(writer, 1, 0, &buffer, &size, &counter, &stamp));
    EXPECT_EQ(objects[0], buffer);
    EXPECT_EQ(filled, buffer->GetXBuffer());
    EXPECT_EQ(2u, LBuffer_GetRefCount(buffer)); // the list's and the loan's
    EXPECT_EQ(sc_uiAudioSize, size);
    // The first simulated fill carries counter 1 and time stamp 1000, and both pass through the
    // loan unchanged.
    EXPECT_EQ(1u, counter);
    EXPECT_EQ(1000u, stamp);

    // With a live writer a null buffer is answered LStatus_ACCESS_DENIED, not
    // LStatus_INVALID_PARAM: the value is treated as one that is no live buffer object, like the
    // freed one in the next test.
    out = Printed([&] { EXPECT_EQ(LStatus_ACCESS_DENIED, LAudioIn_ReleaseBuffer(writer, nullptr)); });
    EXPECT_THAT(out, HasSubstr("Assertion failed"));
    EXPECT_EQ(LStatus_ACCESS_DENIED, LAudioIn_ReleaseBuffer(reader, buffer));
    EXPECT_EQ(2u, LBuffer_GetRefCount(buffer));
    EXPECT_EQ(LStatus_OK, LAudioIn_ReleaseBuffer(writer, buffer));
    EXPECT_EQ(1u, LBuffer_GetRefCount(buffer));
    // The input refuses a second release of the same loan: nothing is dropped.
    Printed([&] { EXPECT_EQ(LStatus_FAIL, LAudioIn_ReleaseBuffer(writer, buffer)); });
    EXPECT_EQ(1u, LBuffer_GetRefCount(buffer));
    EXPECT_TRUE(CLBuffer_IsLive(buffer));

    // The stop has to come before the destroy, which is refused while the input captures.
    EXPECT_EQ(LStatus_OK, LAudioIn_StopCapture(writer));
    EXPECT_EQ(LStatus_OK, LAudioIn_DestroyBuffers(writer));
    EXPECT_TRUE(List(writer).empty());
    EXPECT_EQ(LStatus_OK, LAudioIn_ReleaseHandle(reader));
    EXPECT_EQ(LStatus_OK, LAudioIn_ReleaseHandle(writer));
}

// A buffer value is checked for being a live object before anything behind it is used. A freed
// object and an address that was never an object are both refused with LStatus_ACCESS_DENIED and a
// printed assertion.
TEST_F(LAudioInTest, FreedObjectsAndValuesNeverMadeAreRefusedUnread)
{
    LHandleAudioIn* writer = Open(0, LAccessMode_READWRITE);
    Capture(writer, 0, 1);
    ASSERT_EQ(LStatus_OK, LAudioIn_StopCapture(writer));
    CLBuffer* freed = List(writer).at(0);
    ASSERT_EQ(LStatus_OK, LAudioIn_DestroyBuffers(writer)); // the only reference goes
    ASSERT_FALSE(CLBuffer_IsLive(freed));
    // The address of this local stands in as a value that was never an object. It holds four
    // bytes, so under AddressSanitizer reading a whole object from it would be reported, and the
    // check for 0 at the end shows that nothing was written to it.
    uint32_t word = 0;
    for (LBUFFER_OBJECT* value : {static_cast<LBUFFER_OBJECT*>(freed), reinterpret_cast<LBUFFER_OBJECT*>(&word)})
    {
        SCOPED_TRACE(value == freed ? "freed object" : "value never made");
        const std::string out =
            Printed([&] { EXPECT_EQ(LStatus_ACCESS_DENIED, LAudioIn_ReleaseBuffer(writer, value)); });
        EXPECT_THAT(out, HasSubstr("Assertion failed"));
    }
    EXPECT_EQ(0u, word);
    EXPECT_EQ(LStatus_OK, LAudioIn_ReleaseHandle(writer));
}

// A loan whose object has lost its board buffer can't be given back to the input, but its
// reference must still go, and go once. The count moves from 2 to 1 on the first release and stays
// at 1 on the second, which is the list's own reference.
TEST_F(LAudioInTest, ReleaseOfAnObjectThatLostItsBufferOnLoanDropsTheLoanOnce)
{
    LHandleAudioIn* writer = Open(0, LAccessMode_READWRITE);
    Capture(writer, 0, 1);
    FillAudio(0);
    LBUFFER_OBJECT* buffer = nullptr;
    ASSERT_EQ(LStatus_OK, LAudioIn_GetNextBuffer(writer, 1, 0, &buffer, nullptr, nullptr, nullptr));
    ASSERT_EQ(2u, LBuffer_GetRefCount(buffer));
    // Taken before the Detach, since the object no longer knows its board buffer afterwards and
    // the input still has to be given it back.
    XBuffer* board = buffer->GetXBuffer();
    buffer->Detach(); // as when its input frees the buffer under the loan
    // The status is LStatus_FAIL for both releases, so it does not tell whether a reference was
    // dropped; the reference count does.
    EXPECT_EQ(LStatus_FAIL, LAudioIn_ReleaseBuffer(writer, buffer));
    EXPECT_EQ(1u, LBuffer_GetRefCount(buffer));
    EXPECT_EQ(LStatus_FAIL, LAudioIn_ReleaseBuffer(writer, buffer));
    EXPECT_EQ(1u, LBuffer_GetRefCount(buffer)); // the list's
    // The input still counts the loan; it ends at the channel.
    ASSERT_EQ(LStatus_OK, AudioInput(0).ReleaseBuffer(board));
    // By now the input counts no loan. With one outstanding, the destroy below would be refused.
    ASSERT_EQ(LStatus_OK, LAudioIn_StopCapture(writer));
    ASSERT_EQ(LStatus_OK, LAudioIn_DestroyBuffers(writer));
    EXPECT_EQ(LStatus_OK, LAudioIn_ReleaseHandle(writer));
}

// A give-back through the handle of another input returns nothing to that
// input: it is refused (-1) and drops no reference; the owner's handle then
// ends the loan.
TEST_F(LAudioInTest, ReleaseThroughAnotherInputsHandleDropsNothing)
{
    LHandleAudioIn* owner = Open(0, LAccessMode_READWRITE);
    LHandleAudioIn* other = Open(1, LAccessMode_READWRITE);
    Capture(owner, 0, 1);
    // The second input gets its own buffers and running capture, so its handle is fully usable and
    // the refusal below is due to the buffer belonging to input 0.
    Capture(other, 1, 1);
    FillAudio(0);
    LBUFFER_OBJECT* buffer = nullptr;
    ASSERT_EQ(LStatus_OK, LAudioIn_GetNextBuffer(owner, 1, 0, &buffer, nullptr, nullptr, nullptr));
    ASSERT_EQ(2u, LBuffer_GetRefCount(buffer)); // the list's and the loan's

    EXPECT_EQ(LStatus_FAIL, LAudioIn_ReleaseBuffer(other, buffer));
    EXPECT_EQ(2u, LBuffer_GetRefCount(buffer));
    // The overload with four counts is used for the loan count. Input 0 must still count its loan
    // and input 1 must count none, so the refused release changed neither side.
    unsigned int extra = 0, ready = 0, loaned = 0, total = 0;
    LAudio_State state = LAudio_State_IDLE;
    AudioInput(0).GetCaptureState(state, extra, ready, loaned, total);
    EXPECT_EQ(1u, loaned);
    AudioInput(1).GetCaptureState(state, extra, ready, loaned, total);
    EXPECT_EQ(0u, loaned);

    EXPECT_EQ(LStatus_OK, LAudioIn_ReleaseBuffer(owner, buffer));
    EXPECT_EQ(1u, LBuffer_GetRefCount(buffer));
    // The loan ended above, so both inputs can go through the same order: stop, destroy, release
    // the handle.
    for (LHandleAudioIn* handle : {owner, other})
    {
        ASSERT_EQ(LStatus_OK, LAudioIn_StopCapture(handle));
        EXPECT_EQ(LStatus_OK, LAudioIn_DestroyBuffers(handle));
        EXPECT_EQ(LStatus_OK, LAudioIn_ReleaseHandle(handle));
    }
}

// A creation that runs out of the board's linear slots partway leaves no
// buffer behind; a loaned buffer that has no buffer object to hand out goes
// back to its input before the call answers -1. Either way the input's
// buffers can be destroyed and created again.
TEST_F(LAudioInTest, AFailedCreationOrAnObjectlessLoanLeavesNoLoan)
{
    LHandleAudioIn* writer = Open(0, LAccessMode_READWRITE);
    DetectAudio(0);
    XBufferMgr& slots = *m_poContext->m_poBufferMgr;
    // Reads the input's own loan count. It starts at 9, so a result of 0 has to come from the
    // input.
    auto loaned = [&]
    {
        unsigned int extra = 0, ready = 0, count = 9, total = 0;
        LAudio_State state = LAudio_State_IDLE;
        AudioInput(0).GetCaptureState(state, extra, ready, count, total);
        return count;
    };

    // Every linear slot but one taken: the second of three buffers fails.
    std::vector<XBuffer*> taken;
    // Takes linear buffers straight from the context's buffer manager until it returns null, which
    // means no slot is left.
    for (XBuffer* buffer = slots.CreateAsLinear(sc_uiAudioSize, nullptr); buffer != nullptr;
         buffer = slots.CreateAsLinear(sc_uiAudioSize, nullptr))
        taken.push_back(buffer);
    // back() on an empty vector is undefined, so the test ends here if no slot could be taken.
    ASSERT_FALSE(taken.empty());
    // Frees exactly one slot. The creation below asks for 1 buffer and the decoder's minimum adds
    // 2, so the first of the three fits and the second finds no slot.
    slots.Destroy(taken.back());
    taken.pop_back();
    Printed([&] { EXPECT_EQ(LStatus_FAIL, LAudioIn_CreateBuffers(writer, sc_eAudioFormat, sc_uiAudioSize, 1)); });
    // The one buffer that did fit has been given back too.
    EXPECT_EQ(0u, AudioInput(0).GetInternalBufferCount());
    LBUFFER_OBJECT* buffer = nullptr;
    // Wait flag 0 would loan even an unfilled buffer, but there is none. Any negative status is
    // accepted; what matters is the null output and a loan count of 0.
    Printed([&] { EXPECT_GT(0, LAudioIn_GetNextBuffer(writer, 0, 0, &buffer, nullptr, nullptr, nullptr)); });
    EXPECT_EQ(nullptr, buffer);
    EXPECT_EQ(0u, loaned());
    EXPECT_EQ(LStatus_OK, LAudioIn_DestroyBuffers(writer));
    // The slots must be returned before the next creation, which needs three of them.
    for (XBuffer* slot : taken)
        slots.Destroy(slot);

    // Buffers made by the input itself have no objects.
    ASSERT_EQ(LStatus_OK, AudioInput(0).CreateBuffers(sc_eAudioFormat, sc_uiAudioSize, 1));
    // The input has three buffers, so wait flag 0 finds one to loan, but no object is attached to
    // hand out. The loan count of 0 below shows that the buffer went back to the input.
    const std::string out = Printed(
        [&] { EXPECT_EQ(LStatus_FAIL, LAudioIn_GetNextBuffer(writer, 0, 0, &buffer, nullptr, nullptr, nullptr)); });
    EXPECT_THAT(out, HasSubstr("Assertion failed"));
    EXPECT_EQ(nullptr, buffer);
    EXPECT_EQ(0u, loaned());
    EXPECT_EQ(LStatus_OK, LAudioIn_DestroyBuffers(writer));
    // Creating through the handle works again after both failures, with 1 + 2 = 3 buffers.
    EXPECT_EQ(LStatus_OK, LAudioIn_CreateBuffers(writer, sc_eAudioFormat, sc_uiAudioSize, 1));
    EXPECT_EQ(3u, AudioInput(0).GetInternalBufferCount());
    EXPECT_EQ(LStatus_OK, LAudioIn_DestroyBuffers(writer));
    EXPECT_EQ(LStatus_OK, LAudioIn_ReleaseHandle(writer));
}

// With wait flag 0 the call does not look for filled data: it loans the oldest buffer as it is.
// With wait flag 1 it wants a filled one, and the second half shows how that ends once capture has
// stopped.
TEST_F(LAudioInTest, WaitZeroLoansTheOldestBufferEvenUnfilled)
{
    LHandleAudioIn* writer = Open(0, LAccessMode_READWRITE);
    Capture(writer, 0, 1);
    const std::vector<CLBuffer*> objects = List(writer);
    LBUFFER_OBJECT* first = nullptr;
    uint64_t counter = 9;
    ASSERT_EQ(LStatus_OK, LAudioIn_GetNextBuffer(writer, 0, 0, &first, nullptr, &counter, nullptr));
    EXPECT_EQ(objects[0], first); // in the hardware, nothing filled yet
    EXPECT_EQ(2u, LBuffer_GetRefCount(first));
    ASSERT_EQ(LStatus_OK, LAudioIn_ReleaseBuffer(writer, first));
    EXPECT_EQ(1u, LBuffer_GetRefCount(first));

    // Stopped: what is ready is still handed out, a call that would wait ends with -12.
    FillAudio(0);
    // The stop follows one fill, so exactly one filled buffer is left. The first unlimited wait
    // returns it at once; the second finds nothing and ends with LStatus_CANCELED instead of
    // blocking the test.
    ASSERT_EQ(LStatus_OK, LAudioIn_StopCapture(writer));
    LBUFFER_OBJECT* ready = nullptr;
    ASSERT_EQ(LStatus_OK, LAudioIn_GetNextBuffer(writer, 1, 0xFFFFFFFFu, &ready, nullptr, &counter, nullptr));
    // The unfilled loan earlier took no number: the first real fill still has counter 1.
    EXPECT_EQ(1u, counter);
    EXPECT_EQ(LStatus_CANCELED, LAudioIn_GetNextBuffer(writer, 1, 0xFFFFFFFFu, &first, nullptr, nullptr, nullptr));
    EXPECT_EQ(nullptr, first);
    ASSERT_EQ(LStatus_OK, LAudioIn_ReleaseBuffer(writer, ready));
    ASSERT_EQ(LStatus_OK, LAudioIn_DestroyBuffers(writer));
    EXPECT_EQ(LStatus_OK, LAudioIn_ReleaseHandle(writer));
}

// A refused destroy or creation must be complete in its refusal: same objects in the list, and
// each object still attached to its board buffer.
TEST_F(LAudioInTest, DestroyRefusedWhileCapturingKeepsTheList)
{
    LHandleAudioIn* writer = Open(0, LAccessMode_READWRITE);
    Capture(writer, 0, 2);
    const std::vector<CLBuffer*> objects = List(writer);
    Printed([&] { EXPECT_EQ(LStatus_FAIL, LAudioIn_DestroyBuffers(writer)); });
    EXPECT_EQ(objects, List(writer));
    for (unsigned int i = 0; i < objects.size(); ++i)
        EXPECT_EQ(AudioInput(0).GetInternalBuffer(i), objects[i]->GetXBuffer()); // not detached
    // Creation is refused while capturing too, the list unchanged.
    Printed([&] { EXPECT_EQ(LStatus_FAIL, LAudioIn_CreateBuffers(writer, sc_eAudioFormat, sc_uiAudioSize, 1)); });
    EXPECT_EQ(objects, List(writer));
    ASSERT_EQ(LStatus_OK, LAudioIn_StopCapture(writer));
    EXPECT_EQ(LStatus_OK, LAudioIn_DestroyBuffers(writer));
    // After a stop the input reports LAudio_State_STOPPED; destroying its buffers brings it back
    // to LAudio_State_IDLE.
    EXPECT_EQ(LAudio_State_IDLE, State(0));
    EXPECT_EQ(LStatus_OK, LAudioIn_ReleaseHandle(writer));
}

TEST_F(LAudioInTest, SecondHandleKeepsItsObjectsDetached)
{
    LHandleAudioIn* first = Open(0, LAccessMode_READWRITE);
    Capture(first, 0, 2);
    ASSERT_EQ(LStatus_OK, LAudioIn_StopCapture(first));
    // Opened after the buffers exist, so its list is filled with their objects at the open. A
    // handle opened earlier would have an empty list.
    LHandleAudioIn* second = Open(0, LAccessMode_READWRITE);
    const std::vector<CLBuffer*> objects = List(first);
    EXPECT_EQ(objects, List(second)); // the same objects, one more reference each
    for (CLBuffer* object : objects)
        EXPECT_EQ(2u, LBuffer_GetRefCount(object));
    // Taken while both lists hold the four objects. The first destroy must leave this number
    // unchanged, and the second must lower it by four.
    const uint32_t live = CLBuffer_GetLiveCount();

    ASSERT_EQ(LStatus_OK, LAudioIn_DestroyBuffers(first));
    EXPECT_TRUE(List(first).empty());
    EXPECT_EQ(0u, AudioInput(0).GetInternalBufferCount());
    EXPECT_EQ(live, CLBuffer_GetLiveCount()); // the second list keeps them alive
    ASSERT_EQ(objects, List(second));
    for (CLBuffer* object : objects)
    {
        EXPECT_EQ(1u, LBuffer_GetRefCount(object));
        ExpectDetached(object);
    }
    // The input has no buffers left at this point, yet the call succeeds: it empties this handle's
    // list, and the last references end the objects.
    ASSERT_EQ(LStatus_OK, LAudioIn_DestroyBuffers(second));
    EXPECT_EQ(live - objects.size(), CLBuffer_GetLiveCount());
    EXPECT_EQ(LStatus_OK, LAudioIn_ReleaseHandle(second));
    EXPECT_EQ(LStatus_OK, LAudioIn_ReleaseHandle(first));
}

TEST_F(LAudioInTest, ReplacedBuffersLeaveTheOtherListDetached)
{
    LHandleAudioIn* first = Open(0, LAccessMode_READWRITE);
    DetectAudio(0);
    ASSERT_EQ(LStatus_OK, LAudioIn_CreateBuffers(first, sc_eAudioFormat, sc_uiAudioSize, 1));
    LHandleAudioIn* second = Open(0, LAccessMode_READWRITE);
    const std::vector<CLBuffer*> old = List(second);
    ASSERT_EQ(3u, old.size());
    // Creating over an existing set replaces it without a destroy in between. The set grows from 1
    // + 2 = 3 to 2 + 2 = 4 buffers, and the doubled size distinguishes the new objects from the
    // old.
    ASSERT_EQ(LStatus_OK, LAudioIn_CreateBuffers(first, sc_eAudioFormat, 2 * sc_uiAudioSize, 2));
    const std::vector<CLBuffer*> renewed = List(first);
    ASSERT_EQ(4u, renewed.size());
    for (unsigned int i = 0; i < 4; ++i)
    {
        SCOPED_TRACE(i);
        EXPECT_EQ(renewed[i], AudioInput(0).GetInternalBuffer(i)->m_pvUserData);
        // One reference each, from the first handle's list. The second handle's list is not
        // refreshed; it keeps the three old objects, which are now detached.
        EXPECT_EQ(1u, LBuffer_GetRefCount(renewed[i]));
        EXPECT_EQ(2 * sc_uiAudioSize, LBuffer_GetSize(renewed[i]));
    }
    for (CLBuffer* object : old)
        ExpectDetached(object);
    // A format the decoder refuses leaves the list as it was.
    EXPECT_EQ(LStatus_FAIL, LAudioIn_CreateBuffers(first, LAudioFormat_Pcm_1Ch_8Bit_8000Hz, sc_uiAudioSize, 2));
    // The refusal must come before the old set is touched, so the objects are still listed and
    // still attached.
    EXPECT_EQ(renewed, List(first));
    for (unsigned int i = 0; i < 4; ++i)
        EXPECT_EQ(AudioInput(0).GetInternalBuffer(i), renewed[i]->GetXBuffer());
    EXPECT_EQ(LStatus_OK, LAudioIn_DestroyBuffers(second));
    EXPECT_EQ(LStatus_OK, LAudioIn_DestroyBuffers(first));
    EXPECT_EQ(LStatus_OK, LAudioIn_ReleaseHandle(second));
    EXPECT_EQ(LStatus_OK, LAudioIn_ReleaseHandle(first));
}

TEST_F(LAudioInTest, ExclusiveOpenAlwaysStopsAndDestroys)
{
    // Input 0 captures, input 1 has buffers but is idle: both lose them.
    LHandleAudioIn* writers[2] = {Open(0, LAccessMode_READWRITE), Open(1, LAccessMode_READWRITE)};
    // Left running on purpose, so that the exclusive open on input 0 has a capture to stop.
    Capture(writers[0], 0, 2);
    DetectAudio(1);
    ASSERT_EQ(LStatus_OK, LAudioIn_CreateBuffers(writers[1], sc_eAudioFormat, sc_uiAudioSize, 2));
    ASSERT_EQ(LStatus_OK, LAudioIn_ReleaseHandle(writers[0])); // its list's references stay with the buffers
    ASSERT_EQ(LStatus_OK, LAudioIn_ReleaseHandle(writers[1]));
    for (unsigned int index = 0; index < 2; ++index)
    {
        SCOPED_TRACE(index);
        LHandleAudioIn* exclusive = Open(index, LAccessMode_READWRITE_EXCLUSIVE);
        EXPECT_EQ(LAudio_State_IDLE, State(index));
        EXPECT_EQ(0u, AudioInput(index).GetInternalBufferCount());
        // The open fills the list while the buffers still exist and then frees them, so the new
        // handle holds four detached objects. Their count of 1 is this list's reference; those
        // left by the released handle went with the buffers.
        const std::vector<CLBuffer*> held = List(exclusive);
        ASSERT_EQ(4u, held.size()); // listed before the destroy, now without buffers
        for (CLBuffer* object : held)
        {
            EXPECT_EQ(1u, LBuffer_GetRefCount(object));
            ExpectDetached(object);
        }
        const uint32_t live = CLBuffer_GetLiveCount();
        ASSERT_EQ(LStatus_OK, LAudioIn_DestroyBuffers(exclusive));
        EXPECT_EQ(live - 4, CLBuffer_GetLiveCount());
        EXPECT_EQ(LStatus_OK, LAudioIn_ReleaseHandle(exclusive));
    }
}

TEST_F(LAudioInTest, ExclusiveReleaseStopsAndDestroys)
{
    LHandleAudioIn* exclusive = Open(0, LAccessMode_READWRITE_EXCLUSIVE);
    Capture(exclusive, 0, 2);
    const uint32_t live = CLBuffer_GetLiveCount();
    // No stop or destroy is called first: releasing an exclusive handle does both, and the four
    // objects (2 + 2) end with it.
    EXPECT_EQ(LStatus_OK, LAudioIn_ReleaseHandle(exclusive));
    EXPECT_EQ(LAudio_State_IDLE, State(0));
    EXPECT_EQ(0u, AudioInput(0).GetInternalBufferCount());
    EXPECT_EQ(live - 4, CLBuffer_GetLiveCount());
    EXPECT_EQ(0u, LHandle_GetLiveCount());

    // A read-write release leaves capture and buffers alone.
    LHandleAudioIn* writer = Open(0, LAccessMode_READWRITE);
    Capture(writer, 0, 2);
    EXPECT_EQ(LStatus_OK, LAudioIn_ReleaseHandle(writer));
    EXPECT_EQ(LAudio_State_STARTED, State(0));
    EXPECT_EQ(4u, AudioInput(0).GetInternalBufferCount());
    // No handle is open any more, so the capture is stopped at the input itself.
    AudioInput(0).StopCapture();
}

// Header and raw data are each read by asking the input's decoders in order, moving on while the
// answer is LStatus_UNSUPPORTED. The decoders' logs show who was asked.
TEST_F(LAudioInTest, InfoFrameAsksTheNextDecoderAfterUnsupported)
{
    LHandleAudioIn* reader = Open(1, LAccessMode_READONLY);
    AudioDecoder(1, 0).SetResult(SimScriptedAudioDecoder::eOpInfoFrame, LStatus_UNSUPPORTED);
    AudioDecoder(1, 0).ClearLog();
    AudioDecoder(1, 1).ClearLog();
    tagLAudio_InfoFrameHeader header = {};
    ASSERT_EQ(LStatus_OK, LAudioIn_GetAudioInfoFrameHeader(reader, &header));
    EXPECT_EQ(4u, header.uiType);
    EXPECT_EQ(1u, header.uiVersion);
    EXPECT_EQ(10u, header.uiLength);
    // Three bytes are requested into a zeroed array of 16, so the fourth byte still being 0 shows
    // that the copy stops at the requested length.
    uint8_t data[16] = {};
    ASSERT_EQ(LStatus_OK, LAudioIn_GetAudioInfoFrameRawData(reader, 3, data));
    EXPECT_EQ((std::vector<uint8_t>{1, 2, 3, 0}), std::vector<uint8_t>(data, data + 4));
    // Both decoders log the same two reads. Each call starts again at the first decoder, even
    // though that one had just answered LStatus_UNSUPPORTED.
    EXPECT_EQ((std::vector<std::string>{"ReadAudioInfoFrameHeader", "ReadAudioInfoFrameData"}),
              AudioDecoder(1, 0).GetLog());
    EXPECT_EQ(AudioDecoder(1, 0).GetLog(), AudioDecoder(1, 1).GetLog());

    // Both unsupported: the last answer. A first decoder that answers stops the walk.
    AudioDecoder(1, 1).SetResult(SimScriptedAudioDecoder::eOpInfoFrame, LStatus_UNSUPPORTED);
    EXPECT_EQ(LStatus_UNSUPPORTED, LAudioIn_GetAudioInfoFrameHeader(reader, &header));
    // With its scripted result removed the first decoder answers itself, and the second one's log,
    // cleared just before the call, must stay empty.
    AudioDecoder(1, 0).ClearResult(SimScriptedAudioDecoder::eOpInfoFrame);
    AudioDecoder(1, 1).ClearLog();
    EXPECT_EQ(LStatus_OK, LAudioIn_GetAudioInfoFrameHeader(reader, &header));
    EXPECT_TRUE(AudioDecoder(1, 1).GetLog().empty());

    // Null record, input without decoder: -2, nothing printed.
    LHandleAudioIn* bare = Open(3, LAccessMode_READONLY);
    const std::string out = Printed(
        [&]
        {
            EXPECT_EQ(LStatus_INVALID_PARAM, LAudioIn_GetAudioInfoFrameHeader(reader, nullptr));
            EXPECT_EQ(LStatus_INVALID_PARAM, LAudioIn_GetAudioInfoFrameRawData(reader, 16, nullptr));
            EXPECT_EQ(LStatus_INVALID_PARAM, LAudioIn_GetAudioInfoFrameHeader(bare, &header));
            EXPECT_EQ(LStatus_INVALID_PARAM, LAudioIn_GetAudioInfoFrameRawData(bare, 16, data));
        });
    EXPECT_THAT(out, Not(HasSubstr("Assertion failed")));
    EXPECT_EQ(LStatus_OK, LAudioIn_ReleaseHandle(bare));
    EXPECT_EQ(LStatus_OK, LAudioIn_ReleaseHandle(reader));
}

TEST_F(LAudioInTest, SignalTypesDetectionAndFormats)
{
    LHandleAudioIn* reader = Open(0, LAccessMode_READONLY);
    LHandleAudioIn* writer = Open(0, LAccessMode_READWRITE);
    LAudio_SignalType type = LAudio_SignalType_INVALID;
    // Enumerations count from 0 and end with LStatus_NO_MORE_DATA. This input lists one signal
    // type and one format, so index 1 is already past the end.
    EXPECT_EQ(LStatus_OK, LAudioIn_EnumSignalType(reader, 0, &type));
    EXPECT_EQ(sc_eAudioType, type);
    EXPECT_EQ(LStatus_NO_MORE_DATA, LAudioIn_EnumSignalType(reader, 1, &type));
    type = LAudio_SignalType_INVALID;
    EXPECT_EQ(LStatus_OK, LAudioIn_GetDefaultSignalType(reader, &type));
    EXPECT_EQ(sc_eAudioType, type);
    EXPECT_EQ(LStatus_OK, LAudioIn_GetSignalType(reader, &type));
    EXPECT_EQ(sc_eAudioType, type);
    LAudioFormat format = LAudioFormat_Invalid;
    EXPECT_EQ(LStatus_OK, LAudioIn_EnumSupportedAudioFormat(reader, 0, &format));
    EXPECT_EQ(sc_eAudioFormat, format);
    EXPECT_EQ(LStatus_NO_MORE_DATA, LAudioIn_EnumSupportedAudioFormat(reader, 1, &format));

    // A first decoder that lists no signal type gives type 0.
    LHandleAudioIn* untyped = Open(2, LAccessMode_READONLY);
    // Preset to a real type, so the invalid type expected below must have been written by the
    // call.
    type = sc_eAudioType;
    EXPECT_EQ(LStatus_OK, LAudioIn_GetDefaultSignalType(untyped, &type));
    EXPECT_EQ(LAudio_SignalType_INVALID, type);
    LHandleAudioIn* bare = Open(3, LAccessMode_READONLY);
    std::string out = Printed(
        [&]
        {
            EXPECT_EQ(LStatus_INVALID_PARAM, LAudioIn_GetDefaultSignalType(bare, &type));
            EXPECT_EQ(LStatus_INVALID_PARAM, LAudioIn_GetDefaultSignalType(reader, nullptr));
            EXPECT_EQ(LStatus_INVALID_PARAM, LAudioIn_EnumSignalType(reader, 0, nullptr));
            EXPECT_EQ(LStatus_INVALID_PARAM, LAudioIn_GetSignalType(reader, nullptr));
            EXPECT_EQ(LStatus_INVALID_PARAM, LAudioIn_GetDetectedAudioParameters(reader, nullptr));
            int32_t flag = 0;
            // The writer is used here because a read handle is refused detection with
            // LStatus_ACCESS_DENIED, which would hide the answer to the null output.
            EXPECT_EQ(LStatus_INVALID_PARAM, LAudioIn_DetectSource(writer, nullptr, &flag));
            EXPECT_EQ(LStatus_INVALID_PARAM, LAudioIn_DetectSource(writer, &flag, nullptr));
        });
    EXPECT_THAT(out, Not(HasSubstr("Assertion failed")));
    // Unlike the null outputs above, this one is reported as a failed assertion.
    out = Printed([&] { EXPECT_EQ(LStatus_INVALID_PARAM, LAudioIn_EnumSupportedAudioFormat(reader, 0, nullptr)); });
    EXPECT_THAT(out, HasSubstr("Assertion failed"));

    // Write access for selection and detection.
    int32_t capturable = 5, detected = 5;
    out = Printed(
        [&]
        {
            EXPECT_EQ(LStatus_ACCESS_DENIED, LAudioIn_SetSignalType(reader, sc_eAudioType));
            EXPECT_EQ(LStatus_ACCESS_DENIED, LAudioIn_DetectSource(reader, &capturable, &detected));
        });
    EXPECT_THAT(out, HasSubstr("Assertion failed"));
    EXPECT_EQ(LStatus_OK, LAudioIn_SetSignalType(writer, sc_eAudioType));
    AudioDecoder(0, 0).SetDetected(1, 1);
    EXPECT_EQ(LStatus_OK, LAudioIn_DetectSource(writer, &capturable, &detected));
    EXPECT_EQ(1, capturable);
    EXPECT_EQ(1, detected);
    uint32_t event = 0;
    // The detection made through the writer is seen through the read handle. It left one event and
    // reading removes it, so the second wait, with a timeout of 0, times out.
    EXPECT_EQ(LStatus_OK, LAudioIn_WaitForEvent(reader, 0, &event));
    EXPECT_EQ(static_cast<uint32_t>(LAudioIn_Event_SOURCE_DETECTED), event);
    EXPECT_EQ(LStatus_TIMEOUT, LAudioIn_WaitForEvent(reader, 0, &event));
    tagLAudioFormat_Descriptor descriptor = {};
    EXPECT_EQ(LStatus_OK, LAudioIn_GetDetectedAudioParameters(reader, &descriptor));
    for (LHandleAudioIn* handle : {bare, untyped, writer, reader})
        EXPECT_EQ(LStatus_OK, LAudioIn_ReleaseHandle(handle));
}

TEST_F(LAudioInTest, StateCountersAndEventsThroughAReadHandle)
{
    LHandleAudioIn* writer = Open(0, LAccessMode_READWRITE);
    LHandleAudioIn* reader = Open(0, LAccessMode_READONLY);
    Capture(writer, 0, 2);
    FillAudio(0);
    LAudio_State state = LAudio_State_IDLE;
    uint32_t requested = 0, ready = 0, loaned = 9, total = 0;
    // Two counts differ here: 2 is the number asked for, 4 the total with the decoder's minimum
    // added. LAudioIn_GetBufferAttributes below also reports the 2.
    ASSERT_EQ(LStatus_OK, LAudioIn_GetCaptureState(reader, &state, &requested, &ready, &loaned, &total));
    EXPECT_EQ(LAudio_State_STARTED, state);
    EXPECT_EQ(2u, requested);
    EXPECT_EQ(1u, ready);
    EXPECT_EQ(0u, loaned);
    EXPECT_EQ(4u, total);
    // Every output is optional in this call, whereas LAudioIn_GetBufferAttributes refuses a null
    // size.
    EXPECT_EQ(LStatus_OK, LAudioIn_GetCaptureState(reader, nullptr, nullptr, nullptr, nullptr, nullptr));
    uint64_t counter = 0, stamp = 0;
    ASSERT_EQ(LStatus_OK, LAudioIn_GetLastBufferCounter(reader, &counter, &stamp));
    EXPECT_EQ(1u, counter);
    EXPECT_EQ(1000u, stamp);
    uint64_t luid = 0;
    ASSERT_EQ(LStatus_OK, LAudioIn_GetCounterLUID(reader, &luid));
    EXPECT_EQ(0x5Au, luid);
    LAudioFormat format = LAudioFormat_Invalid;
    uint32_t size = 0, count = 0;
    ASSERT_EQ(LStatus_OK, LAudioIn_GetBufferAttributes(reader, &format, &size, &count));
    EXPECT_EQ(sc_eAudioFormat, format);
    EXPECT_EQ(sc_uiAudioSize, size);
    EXPECT_EQ(2u, count);
    const std::string out = Printed(
        [&] { EXPECT_EQ(LStatus_INVALID_PARAM, LAudioIn_GetBufferAttributes(reader, &format, nullptr, &count)); });
    EXPECT_THAT(out, Not(HasSubstr("Assertion failed")));

    Printed(
        [&]
        {
            EXPECT_EQ(LStatus_ACCESS_DENIED, LAudioIn_StopCapture(reader));
            EXPECT_EQ(LStatus_ACCESS_DENIED, LAudioIn_DiscardReadyBuffers(reader));
        });
    EXPECT_EQ(LStatus_OK, LAudioIn_StopCapture(writer));
    // The stop leaves the filled buffer ready; the discard takes the ready count from 1 to 0, and
    // the state stays stopped.
    EXPECT_EQ(LStatus_OK, LAudioIn_DiscardReadyBuffers(writer));
    ASSERT_EQ(LStatus_OK, LAudioIn_GetCaptureState(reader, &state, nullptr, &ready, nullptr, nullptr));
    EXPECT_EQ(LAudio_State_STOPPED, state);
    EXPECT_EQ(0u, ready);
    std::vector<uint32_t> events;
    uint32_t event = 0;
    // A timeout of 0 keeps this from blocking: the loop ends at the first answer other than
    // LStatus_OK. The events come in the order they happened, and neither the fill nor the discard
    // adds one.
    while (LAudioIn_WaitForEvent(reader, 0, &event) == LStatus_OK)
        events.push_back(event);
    EXPECT_EQ((std::vector<uint32_t>{LAudioIn_Event_SOURCE_DETECTED, LAudioIn_Event_STARTED, LAudioIn_Event_STOPPED}),
              events);
    EXPECT_EQ(LStatus_OK, LAudioIn_DestroyBuffers(writer));
    EXPECT_EQ(LStatus_OK, LAudioIn_ReleaseHandle(reader));
    EXPECT_EQ(LStatus_OK, LAudioIn_ReleaseHandle(writer));
}

// Three values that must not pass as an audio input handle: null, a released handle, and a live
// handle of another kind. All the calls answer LStatus_INVALID_PARAM.
TEST_F(LAudioInTest, HandleValuesThatAreNoLiveAudioInputHandle)
{
    LHandleAudioIn* freed = Open(0, LAccessMode_READWRITE);
    ASSERT_EQ(LStatus_OK, LAudioIn_ReleaseHandle(freed));
    LHandleVideoOut* output = nullptr;
    ASSERT_EQ(LStatus_OK, m_poDevice->CreateHandleVideoOut(0, LAccessMode_READWRITE, output));
    LHandleAudioIn* foreign = reinterpret_cast<LHandleAudioIn*>(output);
    for (LHandleAudioIn* value : {static_cast<LHandleAudioIn*>(nullptr), freed, foreign})
    {
        SCOPED_TRACE(value == nullptr ? "null" : value == freed ? "freed" : "video output handle");
        uint32_t u32 = 0;
        LAudio_State state;
        LAudio_SignalType type;
        const std::string out = Printed(
            [&]
            {
                EXPECT_EQ(LStatus_INVALID_PARAM, LAudioIn_ReleaseHandle(value));
                EXPECT_EQ(LStatus_INVALID_PARAM, LAudioIn_GetSignalType(value, &type));
                EXPECT_EQ(LStatus_INVALID_PARAM, LAudioIn_StartCapture(value));
                EXPECT_EQ(LStatus_INVALID_PARAM, LAudioIn_DestroyBuffers(value));
                // The buffer is null as well, yet the answer is LStatus_INVALID_PARAM. With a live
                // writer a null buffer gives LStatus_ACCESS_DENIED, so the handle is checked
                // first.
                EXPECT_EQ(LStatus_INVALID_PARAM, LAudioIn_ReleaseBuffer(value, nullptr));
                EXPECT_EQ(LStatus_INVALID_PARAM, LAudioIn_GetCaptureState(value, &state, &u32, &u32, &u32, &u32));
                EXPECT_EQ(LStatus_INVALID_PARAM, LAudioIn_WaitForEvent(value, 0, &u32));
            });
        EXPECT_THAT(out, HasSubstr("Assertion failed"));
    }
    // Succeeds because the refused LAudioIn_ReleaseHandle above left the video output handle
    // alive.
    EXPECT_EQ(LStatus_OK, m_poDevice->DetroyHandleVideoOut(output));
}

// These functions answer LStatus_UNSUPPORTED whatever the handle, even null, and write nothing to
// the outputs added up at the end.
TEST_F(LAudioInTest, StubsAnswerUnsupported)
{
    LHandleAudioIn* writer = Open(0, LAccessMode_READWRITE);
    for (LHandleAudioIn* handle : {static_cast<LHandleAudioIn*>(nullptr), writer})
    {
        SCOPED_TRACE(handle == nullptr ? "null handle" : "live handle");
        uint64_t counter = 0, stamp = 0;
        uint32_t value = 0, other = 0;
        uint8_t info[16] = {};
        EXPECT_EQ(LStatus_UNSUPPORTED, LAudioIn_StartCaptureOnVideo(handle, nullptr));
        EXPECT_EQ(LStatus_UNSUPPORTED, LAudioIn_ScheduleReleaseBuffer(handle, nullptr, 0));
        EXPECT_EQ(LStatus_UNSUPPORTED, LAudioIn_ScheduleWaitCounter(handle, 0, nullptr));
        EXPECT_EQ(LStatus_UNSUPPORTED, LAudioIn_WaitForBufferChange(handle, 0, &counter, &stamp));
        EXPECT_EQ(LStatus_UNSUPPORTED, LAudioIn_GetControlInfo(handle, 0, info));
        EXPECT_EQ(LStatus_UNSUPPORTED, LAudioIn_GetControlValues(handle, 0, &value, &other));
        EXPECT_EQ(LStatus_UNSUPPORTED, LAudioIn_SetControlValues(handle, 0, &value, &other));
        EXPECT_EQ(LStatus_UNSUPPORTED, LAudioIn_SetGainLevel(handle, 0, &value));
        EXPECT_EQ(LStatus_UNSUPPORTED, LAudioIn_GetGainLevel(handle, 0, &value));
        EXPECT_EQ(0u, counter + stamp + value + other);
    }
    EXPECT_EQ(LStatus_OK, LAudioIn_ReleaseHandle(writer));
}

TEST_F(LAudioInTest, ObjectsHeldPastTheDeviceObjectEndWithIt)
{
    LHandleAudioIn* writer = Open(0, LAccessMode_READWRITE);
    DetectAudio(0);
    ASSERT_EQ(LStatus_OK, LAudioIn_CreateBuffers(writer, sc_eAudioFormat, sc_uiAudioSize, 1));
    CLBuffer* held = List(writer).at(0);
    ASSERT_EQ(LStatus_OK, LBuffer_AddRef(held)); // the program's own reference
    // Destroys just the device object. The input and its board buffers remain, which is why the
    // buffer's m_pvUserData can still be read below and must be null.
    m_poDevice.reset(); // the handle and its list go with it
    // The board's objects end with it, the one the program holds too: its
    // value is no object any more, and is refused without a read.
    EXPECT_EQ(m_uiLiveBuffers, CLBuffer_GetLiveCount());
    EXPECT_FALSE(CLBuffer_IsLive(held));
    // Calls with the stale value are still answered: a count of 0 here, and LStatus_FAIL from the
    // final LBuffer_UnRef, although the program took a reference it had not returned.
    EXPECT_EQ(0u, LBuffer_GetRefCount(held));
    EXPECT_EQ(nullptr, AudioInput(0).GetInternalBuffer(0)->m_pvUserData);
    EXPECT_EQ(LStatus_FAIL, LBuffer_UnRef(held));
}
} // namespace

namespace
{
// An exclusive open stops the capture and tries to free the buffers, but the input refuses to free
// them while one is on loan. The open succeeds all the same, and the buffers go when the exclusive
// handle is released after the loan has ended.
TEST_F(LAudioInTest, ExclusiveOpenMeetingALoanReportsAndLeavesTheBuffersUntilItEnds)
{
    LHandleAudioIn* writer = Open(0, LAccessMode_READWRITE);
    Capture(writer, 0, 2);
    FillAudio(0);
    LBUFFER_OBJECT* loaned = nullptr;
    ASSERT_EQ(LStatus_OK, LAudioIn_GetNextBuffer(writer, 1, 0, &loaned, nullptr, nullptr, nullptr));
    ASSERT_EQ(LStatus_OK, LAudioIn_ReleaseHandle(writer)); // the loan outlives the handle

    LHandleAudioIn* exclusive = nullptr;
    const std::string out = Printed(
        [&] {
            // Called directly rather than through Open because the printed report has to be
            // captured along with the LStatus_OK.
            EXPECT_EQ(LStatus_OK, LAudioIn_GetHandle(m_poDevice.get(), 0, LAccessMode_READWRITE_EXCLUSIVE, &exclusive));
        });
    ASSERT_NE(nullptr, exclusive);
    EXPECT_THAT(out, HasSubstr("Assertion failed")); // the refused destroy is reported
    // Stopped rather than idle: the stop took effect, while the destroy that would have led to
    // LAudio_State_IDLE did not.
    EXPECT_EQ(LAudio_State_STOPPED, State(0));
    EXPECT_EQ(4u, AudioInput(0).GetInternalBufferCount()); // the destroy was refused
    EXPECT_EQ(AudioInput(0).GetInternalBuffer(0), loaned->GetXBuffer());
    EXPECT_EQ(3u, LBuffer_GetRefCount(loaned)); // the released list's, the loan's, the new list's

    // The loan was taken through a handle that no longer exists. Another handle with write access
    // to the same input can give it back, which drops the loan's reference and leaves those of the
    // two lists.
    EXPECT_EQ(LStatus_OK, LAudioIn_ReleaseBuffer(exclusive, loaned));
    EXPECT_EQ(2u, LBuffer_GetRefCount(loaned));
    const uint32_t live = CLBuffer_GetLiveCount();
    EXPECT_EQ(LStatus_OK, LAudioIn_ReleaseHandle(exclusive)); // its destroy now frees everything
    EXPECT_EQ(0u, AudioInput(0).GetInternalBufferCount());
    EXPECT_EQ(live - 4, CLBuffer_GetLiveCount());
}
} // namespace
