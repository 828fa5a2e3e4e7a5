// Buffer objects and the buffer interface: descriptions of every kind, the
// caller-memory sizes in 64 bits, attributes, CPU and aperture access over
// the Kv5 buffer manager, references and the live set.
#include <gmock/gmock.h>

#include <cstring>
#include <string>
#include <vector>

#include "CaptureDeviceFixture.h"
#include "LBuffer.h"
#include "LBufferClass.h"
#include "LBufferInternal.h"
#include "XBuffer.h"
#include "XBufferMgr_Simple.h"

using testing::HasSubstr;
using testing::Not;

namespace
{
// Lets the tables below state a pixel format by its number, including filler such as 0x77 that
// only has to be recognised again when a record is compared.
tagLPixelFormat F(uint32_t code)
{
    return static_cast<tagLPixelFormat>(code);
}

// Adds no state of its own. The device, the context and the simulated board come from the base
// fixture, and GoogleTest builds a new fixture object for each TEST_F, so no buffer or slot
// carries over from one test to the next.
struct LBufferTest : CaptureDeviceFixture
{
    // What a call printed on the message channels.
    template <class CALL> std::string Printed(CALL call)
    {
        // GoogleTest allows one stdout capture at a time, so Printed must not be nested, and the
        // call must return normally for the capture to be ended. An ASSERT inside the lambda
        // leaves only the lambda, which is why the callers use EXPECT there or copy a status out.
        testing::internal::CaptureStdout();
        call();
        return testing::internal::GetCapturedStdout();
    }

    // The cast is unchecked. It holds only as long as the context's buffer manager really is an
    // XBufferMgr_Simple; with another manager behind the pointer the slot queries would be
    // undefined.
    XBufferMgr_Simple& Slots() { return *static_cast<XBufferMgr_Simple*>(m_poContext->m_poBufferMgr); }
    LDEVICE_OBJECT* Device() { return m_poDevice.get(); }
};

TEST_F(LBufferTest, CallerMemoryAllocatedWhenNoneIsGiven)
{
    // Size 0 with a null pointer asks the creation to allocate. It works out 640 x 4 bytes = 2560
    // per row and 2560 x 480 = 1228800 bytes, and writes both the size and the new pointer back
    // into this record.
    tagLBuffer_SystemMemoryAttributes memory = {LBuffer_Type_SYSTEM_MEMORY, F(54), 640, 480, 0, nullptr};
    LBUFFER_OBJECT* buffer = nullptr;
    // The address of the kind field stands for the whole record: the callee reads the kind first
    // and takes the rest of the layout from it, so the kind must be set before the call.
    ASSERT_EQ(LStatus_OK, LBuffer_Create(Device(), &memory.eType, &buffer));
    EXPECT_EQ(1228800u, memory.uiSize);
    ASSERT_NE(nullptr, memory.pucMemory);
    memory.pucMemory[1228799] = 0x5A; // the whole size is there (AddressSanitizer)
    // Room for three planes, as three are asked for below. The format has one, so only the first
    // entry is compared, and the request for more planes than exist still succeeds.
    uint8_t* addresses[3] = {};
    EXPECT_EQ(LStatus_OK, LBuffer_BeginAccess(buffer, 0, 3, addresses));
    EXPECT_EQ(memory.pucMemory, addresses[0]);
    tagLBuffer_PlaneInfo planes = {};
    ASSERT_EQ(LStatus_OK, LBuffer_GetPlaneInfo(buffer, &planes));
    EXPECT_EQ(1u, planes.uiPlaneCount);
    EXPECT_EQ(640u, planes.auiWidth[0]);
    EXPECT_EQ(480u, planes.auiHeight[0]);
    // The pitch is reported twice in different units, 640 pixels here and 2560 bytes in the next
    // field. Mixing them up puts every row after the first at a wrong address.
    EXPECT_EQ(640u, planes.auiPitch[0]);
    EXPECT_EQ(2560u, planes.auiPitchInBytes[0]);
    EXPECT_EQ(0u, planes.auiWidth[1]);
    EXPECT_EQ(LStatus_OK, LBuffer_UnRef(buffer)); // frees the memory with it (LeakSanitizer)
}

TEST_F(LBufferTest, CallerMemoryOfTheCallerIsNotFreed)
{
    // 64 pixels x 4 bytes x 4 rows = 1024 bytes, enough for the whole plane described below.
    std::vector<uint8_t> mine(64 * 4 * 4);
    // The stated size of 7 does not match the 1024 bytes of the plane. With a pointer given,
    // creation succeeds and the 7 comes back unchanged, so it is the pointer that decides between
    // using the caller's memory and allocating.
    tagLBuffer_SystemMemoryAttributes memory = {LBuffer_Type_SYSTEM_MEMORY, F(54), 64, 4, 7, mine.data()};
    LBUFFER_OBJECT* buffer = nullptr;
    ASSERT_EQ(LStatus_OK, LBuffer_Create(Device(), &memory.eType, &buffer));
    EXPECT_EQ(7u, memory.uiSize);
    uint8_t* address = nullptr;
    EXPECT_EQ(LStatus_OK, LBuffer_BeginAccess(buffer, 0, 1, &address));
    EXPECT_EQ(mine.data(), address);
    EXPECT_EQ(LStatus_OK, LBuffer_UnRef(buffer)); // a free of the vector's memory would be caught
    // Written after the buffer is gone: had the buffer freed the vector's storage, this would be a
    // use after free.
    mine[0] = 1;
}

TEST_F(LBufferTest, DescriptionsThatCannotBeMade)
{
    struct SRow
    {
        const char* m_szName;
        // Stays const as the reference copy. Each pass hands a copy of it to the creation and
        // compares the two afterwards.
        tagLBuffer_SystemMemoryAttributes m_oRecord;
        bool m_bReport;
    };
    // One byte standing in for a caller's plane. The row that uses it claims 4 bytes and a pitch
    // of 2^32, so the creation has to refuse before it touches the memory.
    uint8_t byte = 0;
    // The size rows overflow at different steps. 65536 x 4 = 262144 fits as a pitch and only the
    // product with 16384 rows reaches 2^32, while 0x40000000 x 4 is 2^32 already in the pitch,
    // whose low 32 bits are zero. The last row shows that the pitch is checked even when nothing
    // has to be allocated.
    const SRow rows[] = {
        {"kind 3", {static_cast<LBuffer_Type>(3), F(54), 64, 64, 0, nullptr}, true},
        {"kind 0", {LBuffer_Type_INVALID, F(54), 64, 64, 0, nullptr}, true},
        // 65536 x 16384 x 4 is 2^32: in 32 bits a zero-byte allocation under a full plane.
        {"size of 2^32 bytes", {LBuffer_Type_SYSTEM_MEMORY, F(54), 65536, 16384, 0, nullptr}, true},
        {"pitch of 2^32 bytes", {LBuffer_Type_SYSTEM_MEMORY, F(54), 0x40000000, 1, 0, nullptr}, true},
        {"pitch of 2^32 bytes over caller memory", {LBuffer_Type_SYSTEM_MEMORY, F(54), 0x40000000, 1, 4, &byte}, true},
    };
    for (const SRow& row : rows)
    {
        SCOPED_TRACE(row.m_szName);
        // Taken anew for each row and compared as a difference, so buffers that already exist do
        // not disturb the check.
        const uint32_t live = CLBuffer_GetLiveCount();
        tagLBuffer_SystemMemoryAttributes record = row.m_oRecord;
        LBUFFER_OBJECT* buffer = nullptr;
        LStatus status = LStatus_OK;
        // Printed returns the output, so the status has to leave the lambda through a captured
        // variable.
        const std::string out = Printed([&] { status = LBuffer_Create(Device(), &record.eType, &buffer); });
        EXPECT_EQ(LStatus_FAIL, status);
        EXPECT_EQ(nullptr, buffer);
        EXPECT_THAT(out, HasSubstr("Assertion failed"));
        // Nothing written back, nothing left behind.
        EXPECT_EQ(row.m_oRecord.uiSize, record.uiSize);
        EXPECT_EQ(row.m_oRecord.pucMemory, record.pucMemory);
        EXPECT_EQ(live, CLBuffer_GetLiveCount());
    }
}

TEST_F(LBufferTest, CreationArgumentChecks)
{
    tagLBuffer_LinearAttributes linear = {LBuffer_Type_LINEAR, 4096};
    LBUFFER_OBJECT* buffer = nullptr;
    // Both calls share one capture, so the text below proves that at least one of them reported,
    // not that each did. The statuses are checked separately.
    std::string out = Printed(
        [&]
        {
            EXPECT_EQ(LStatus_INVALID_PARAM, LBuffer_Create(Device(), &linear.eType, nullptr));
            EXPECT_EQ(LStatus_INVALID_PARAM, LBuffer_Create(nullptr, &linear.eType, &buffer));
        });
    EXPECT_THAT(out, HasSubstr("Assertion failed"));
    // A null description gets the same status as the two calls above but is refused without a
    // report, hence the negated match.
    out = Printed([&] { EXPECT_EQ(LStatus_INVALID_PARAM, LBuffer_Create(Device(), nullptr, &buffer)); });
    EXPECT_THAT(out, Not(HasSubstr("Assertion failed")));
    CLBuffer* object = nullptr;
    // The device's own method answers LStatus_FAIL to a null description, where LBuffer_Create
    // answers LStatus_INVALID_PARAM. Code that calls the method directly must not test for the
    // interface's status.
    EXPECT_EQ(LStatus_FAIL, m_poDevice->CreateBuffer(nullptr, object));
    ASSERT_EQ(LStatus_OK, m_poDevice->CreateBuffer(&linear.eType, object));
    // A new object starts with one reference, owned by whoever created it, also when it is made
    // through the device and not through the interface.
    EXPECT_EQ(1u, LBuffer_GetRefCount(object));
    EXPECT_EQ(LStatus_OK, LBuffer_Destroy(object));
}

TEST_F(LBufferTest, AttributesOfEveryKind)
{
    LBUFFER_OBJECT* linear = nullptr;
    LBUFFER_OBJECT* video = nullptr;
    LBUFFER_OBJECT* memory = nullptr;
    LBUFFER_OBJECT* descriptor = nullptr;
    ASSERT_EQ(LStatus_OK, LBuffer_CreateLinear(Device(), 4096, &linear));
    ASSERT_EQ(LStatus_OK, LBuffer_CreateVideo(Device(), F(54), 64, 32, &video));
    tagLBuffer_SystemMemoryAttributes caller = {LBuffer_Type_SYSTEM_MEMORY, F(54), 16, 8, 0, nullptr};
    ASSERT_EQ(LStatus_OK, LBuffer_Create(Device(), &caller.eType, &memory));
    // The four words are arbitrary but distinct, so the comparison of the whole record further
    // down would notice a lost or swapped one.
    tagLBuffer_MemoryDescriptorAttributes words = {LBuffer_Type_MEMORY_DESCRIPTOR, F(54), 32, 2, {1, 2, 3, 4}};
    ASSERT_EQ(LStatus_OK, LBuffer_Create(Device(), &words.eType, &descriptor));

    struct SRow
    {
        const char* m_szName;
        LBUFFER_OBJECT* m_poBuffer;
        uint32_t m_uiType;
        uint32_t m_uiSize;
        tagLBuffer_VideoAttributes m_oVideo; // from a record of kind 0x77 with the rest 0x77
    };
    // A linear buffer is described as one row: width 4096, its size, height 1, and format 5. Only
    // the video buffer fills in the kind; for the other three the caller's 0x77 stays. The sizes
    // are pitch times height, for example 16 x 4 x 8 = 512 for the caller memory.
    const SRow rows[] = {
        {"linear", linear, 1, 4096, {static_cast<LBuffer_Type>(0x77), F(5), 4096, 1}},
        {"video", video, 2, 64 * 4 * 32, {LBuffer_Type_VIDEO, F(54), 64, 32}},
        {"caller memory", memory, 4, 16 * 4 * 8, {static_cast<LBuffer_Type>(0x77), F(54), 16, 8}},
        {"memory descriptor", descriptor, 8, 32 * 4 * 2, {static_cast<LBuffer_Type>(0x77), F(54), 32, 2}},
    };
    for (const SRow& row : rows)
    {
        SCOPED_TRACE(row.m_szName);
        EXPECT_EQ(row.m_uiType, LBuffer_GetType(row.m_poBuffer));
        EXPECT_EQ(row.m_uiSize, LBuffer_GetSize(row.m_poBuffer));
        // Every field starts as 0x77, so a field the call leaves alone can be told from one it
        // wrote.
        tagLBuffer_VideoAttributes attributes = {static_cast<LBuffer_Type>(0x77), F(0x77), 0x77, 0x77};
        ASSERT_EQ(LStatus_OK, LBuffer_GetVideoAttributes(row.m_poBuffer, &attributes));
        EXPECT_EQ(0, std::memcmp(&row.m_oVideo, &attributes, sizeof(attributes)));
        // A record of another kind stays as it was.
        tagLBuffer_MemoryDescriptorAttributes other = {};
        // Picks a kind that differs from the buffer's own: a linear record for the memory
        // descriptor and a descriptor record for the rest. The width of 0x1234 is a marker that
        // has to survive the refused call.
        other.eType = row.m_uiType == 8 ? LBuffer_Type_LINEAR : LBuffer_Type_MEMORY_DESCRIPTOR;
        other.uiWidth = 0x1234;
        const tagLBuffer_MemoryDescriptorAttributes before = other;
        EXPECT_EQ(LStatus_FAIL, LBuffer_GetAttributes(row.m_poBuffer, &other.eType));
        EXPECT_EQ(0, std::memcmp(&before, &other, sizeof(other)));
    }
    // The stored description comes back whole.
    tagLBuffer_MemoryDescriptorAttributes back = {LBuffer_Type_MEMORY_DESCRIPTOR, F(0), 0, 0, {}};
    // Only the kind is set going in, because it selects which description is asked for. All other
    // fields start at zero and must come from the buffer.
    ASSERT_EQ(LStatus_OK, LBuffer_GetAttributes(descriptor, &back.eType));
    EXPECT_EQ(0, std::memcmp(&words, &back, sizeof(back)));
    tagLBuffer_LinearAttributes size = {LBuffer_Type_LINEAR, 0};
    ASSERT_EQ(LStatus_OK, LBuffer_GetAttributes(linear, &size.eType));
    EXPECT_EQ(4096u, size.uiSize);

    // Gives back the one reference each creation returned. A buffer added to this test has to be
    // listed here too, or it leaks.
    for (LBUFFER_OBJECT* buffer : {linear, video, memory, descriptor})
        EXPECT_EQ(LStatus_OK, LBuffer_UnRef(buffer));
}

TEST_F(LBufferTest, AccessByKind)
{
    LBUFFER_OBJECT* linear = nullptr;
    ASSERT_EQ(LStatus_OK, LBuffer_CreateLinear(Device(), 4096, &linear));
    uint8_t* addresses[3] = {};
    // A linear buffer offers no CPU access, so even a well-formed request for its only plane is
    // refused, and so is the matching end.
    EXPECT_EQ(LStatus_INVALID_PARAM, LBuffer_BeginAccess(linear, 0, 1, addresses));
    EXPECT_EQ(LStatus_INVALID_PARAM, LBuffer_EndAccess(linear));
    // These two are wrong in their arguments whatever the kind: plane 1 of a buffer with one
    // plane, and no array for the result. Unlike the refusals above, they are expected to print.
    std::string out = Printed(
        [&]
        {
            EXPECT_EQ(LStatus_INVALID_PARAM, LBuffer_BeginAccess(linear, 1, 1, addresses));
            EXPECT_EQ(LStatus_INVALID_PARAM, LBuffer_BeginAccess(linear, 0, 1, nullptr));
        });
    EXPECT_THAT(out, HasSubstr("Assertion failed"));

    // Nine entries to match the nine planes asked for, so the arrays themselves are large enough
    // and the refusal comes from the request.
    uint64_t physical[9] = {};
    uint32_t sizes[9] = {};
    out =
        Printed([&] { EXPECT_EQ(LStatus_INVALID_PARAM, LBuffer_BeginAccessAperture(linear, 0, 9, physical, sizes)); });
    EXPECT_THAT(out, HasSubstr("Assertion failed"));

    tagLBuffer_PlaneInfo planes = {};
    ASSERT_EQ(LStatus_OK, LBuffer_GetPlaneInfo(linear, &planes));
    ASSERT_EQ(1u, planes.uiPlaneCount);
    uint64_t address = 0;
    // Three answers for three indices: plane 0 has an address, plane 1 passes the argument check
    // but has none and fails, and plane 2 is refused as an argument.
    EXPECT_EQ(LStatus_OK, LBuffer_GetBufferAddress(linear, 0, &address));
    EXPECT_EQ(LStatus_FAIL, LBuffer_GetBufferAddress(linear, 1, &address));
    EXPECT_EQ(LStatus_INVALID_PARAM, LBuffer_GetBufferAddress(linear, 2, &address));

    tagLBuffer_SystemMemoryAttributes caller = {LBuffer_Type_SYSTEM_MEMORY, F(54), 16, 8, 0, nullptr};
    LBUFFER_OBJECT* memory = nullptr;
    ASSERT_EQ(LStatus_OK, LBuffer_Create(Device(), &caller.eType, &memory));
    EXPECT_EQ(LStatus_FAIL, LBuffer_GetBufferAddress(memory, 0, &address)); // no board buffer
    // Starts at 1 so that the 0 expected below must have been written by the call. A buffer
    // without a board buffer succeeds here with the value 0; it does not fail.
    uint64_t luid = 1;
    EXPECT_EQ(LStatus_OK, LBuffer_GetLUID(memory, &luid));
    EXPECT_EQ(0u, luid);
    EXPECT_EQ(LStatus_OK, LBuffer_UnRef(memory));
    EXPECT_EQ(LStatus_OK, LBuffer_UnRef(linear));
}

TEST_F(LBufferTest, VideoBufferInBoardMemory)
{
    LBUFFER_OBJECT* video = nullptr;
    ASSERT_EQ(LStatus_OK, LBuffer_CreateVideo(Device(), F(54), 1920, 1080, &video));
    XBuffer* board = video->GetXBuffer();
    ASSERT_NE(nullptr, board);
    EXPECT_EQ(video, board->m_pvUserData); // the back pointer
    uint64_t address = 0;
    ASSERT_EQ(LStatus_OK, LBuffer_GetBufferAddress(video, 0, &address));
    EXPECT_EQ(0x2000000u, address); // the first video slot
    uint64_t luid = 0;
    ASSERT_EQ(LStatus_OK, LBuffer_GetLUID(video, &luid));
    // For a buffer in board memory the LUID is the id of its board buffer, which is also what the
    // lookup by address returns further down.
    EXPECT_EQ(board->m_uiId, luid);

    uint8_t* cpu[1] = {};
    ASSERT_EQ(LStatus_OK, LBuffer_BeginAccess(video, 0, 1, cpu));
    // The first byte of the frame, the second pixel of row 3 (byte 23044) and the last byte, 7680
    // x 1079 + 7679 = 8294399, one below the frame's size of 1080 x 7680. A wrong pitch or a
    // mapping that is too short shows at one of them.
    const uint32_t offsets[] = {0, 7680 * 3 + 4, 7680 * 1079 + 7679};
    for (uint32_t offset : offsets)
        cpu[0][offset] = static_cast<uint8_t>(offset * 13 + 1);
    // Read back in a second loop, after all the writes. The pattern gives 1, 53 and 244 for the
    // three offsets, so two offsets that landed on the same board byte would be noticed.
    for (uint32_t offset : offsets)
    {
        SCOPED_TRACE(offset);
        // Reads the simulated board's memory directly at the buffer's address, not through the CPU
        // pointer, which proves that the pointer maps this very buffer.
        EXPECT_EQ(static_cast<uint8_t>(offset * 13 + 1), m_oBoard.GetBoard()[address + offset]);
    }
    EXPECT_EQ(LStatus_OK, LBuffer_EndAccess(video));

    uint64_t aperture = 0;
    uint32_t apertureSize = 0;
    ASSERT_EQ(LStatus_OK, LBuffer_GetAperture(Device(), &aperture, &apertureSize));
    EXPECT_EQ(m_oBoard.GetPhysMemory(), aperture);
    EXPECT_EQ(0x8000000u, apertureSize);
    uint64_t physical[1] = {};
    uint32_t sizes[1] = {};
    ASSERT_EQ(LStatus_OK, LBuffer_BeginAccessAperture(video, 0, 1, physical, sizes));
    EXPECT_EQ(1080u * 7680u, sizes[0]); // height x pitch in bytes
    // Guards the subtraction in the next check: both values are unsigned, so an address below the
    // aperture would wrap to a huge offset.
    ASSERT_GE(physical[0], aperture);
    // The offset within the aperture, translated back by the simulated board, must lead to the
    // buffer's own address. This tests the mapping and not just that some address was returned.
    EXPECT_EQ(static_cast<int64_t>(address), m_oBoard.GetBoardAddressOf(static_cast<uint32_t>(physical[0] - aperture)));
    EXPECT_EQ(LStatus_OK, LBuffer_EndAccess(video));

    uint64_t found = 0;
    // Starts at 7 so that the plane number 0 below is known to be written.
    uint32_t plane = 7;
    ASSERT_EQ(LStatus_OK, LXBuffer_RetrieveBuffer(Device(), address, &found, &plane));
    EXPECT_EQ(luid, found);
    EXPECT_EQ(0u, plane);
    // Byte 64 lies inside the buffer, yet the lookup fails: it matches the start address of a
    // plane, not a range.
    EXPECT_EQ(LStatus_FAIL, LXBuffer_RetrieveBuffer(Device(), address + 64, &found, &plane));

    // The manager's slot shows how long the board buffer lives. It stays occupied while the count
    // goes from 1 to 2 and back to 1, and is emptied only by the release that reaches 0.
    EXPECT_EQ(board, Slots().GetSlotInfo(0).m_poBuffer);
    EXPECT_EQ(LStatus_OK, LBuffer_AddRef(video));
    EXPECT_EQ(LStatus_OK, LBuffer_UnRef(video));
    EXPECT_EQ(board, Slots().GetSlotInfo(0).m_poBuffer);
    EXPECT_EQ(LStatus_OK, LBuffer_UnRef(video)); // the last reference destroys the board buffer
    EXPECT_EQ(nullptr, Slots().GetSlotInfo(0).m_poBuffer);
}

TEST_F(LBufferTest, HostAllocation)
{
    // Describes memory that was allocated elsewhere, so the wrapper has to take over address, id
    // and reserved value as given. The pitch of 1024 is 256 pixels x 4 bytes, and the reserved
    // value lies above bit 31, so a cut to 32 bits would turn it into 0.
    tagXMmAlloc alloc = {};
    alloc.uiHandle = 0x99;
    alloc.uiId = 0x1234;
    alloc.uiReserved = 0xFEEDull << 32;
    alloc.ePixelFormat = F(54);
    alloc.uiPlaneCount = 1;
    alloc.aoPlanes[0] = {256, 16, 0x7000000, 0, 1024, F(54), 0};
    LBUFFER_OBJECT* buffer = nullptr;
    ASSERT_EQ(LStatus_OK, LXBuffer_Create(Device(), &alloc, &buffer));
    EXPECT_EQ(2u, LBuffer_GetType(buffer));
    uint64_t luid = 0;
    ASSERT_EQ(LStatus_OK, LBuffer_GetLUID(buffer, &luid));
    EXPECT_EQ(0x1234u, luid);
    EXPECT_EQ(0xFEEDull << 32, buffer->GetExternalData());
    // The device may be null here and in the destroy below; the buffer alone decides the outcome.
    EXPECT_EQ(LStatus_OK, LXBuffer_AssociateExternalData(nullptr, buffer, 42));
    EXPECT_EQ(42u, buffer->GetExternalData());
    uint64_t address = 0;
    ASSERT_EQ(LStatus_OK, LBuffer_GetBufferAddress(buffer, 0, &address));
    EXPECT_EQ(0x7000000u, address);
    EXPECT_EQ(LStatus_OK, LXBuffer_Destroy(nullptr, buffer)); // deletes its buffer (LeakSanitizer)
    // The same pointer again: the object left the live set with the first call, so the value is
    // refused as an argument and not destroyed twice.
    EXPECT_EQ(LStatus_INVALID_PARAM, LXBuffer_Destroy(nullptr, buffer));

    // Everything else in the description is still valid, so the refusal comes from the id of zero
    // alone.
    alloc.uiId = 0;
    const std::string out = Printed([&] { EXPECT_EQ(LStatus_FAIL, LXBuffer_Create(Device(), &alloc, &buffer)); });
    EXPECT_THAT(out, HasSubstr("Assertion failed"));
}

TEST_F(LBufferTest, CallerValuesAndReferences)
{
    LBUFFER_OBJECT* buffer = nullptr;
    ASSERT_EQ(LStatus_OK, LBuffer_CreateLinear(Device(), 64, &buffer));
    // Needs more than 32 bits, so a timestamp cut on the way in or out would not compare equal.
    EXPECT_EQ(LStatus_OK, LBuffer_SetTimestamp(buffer, 0x1122334455ull));
    uint64_t stamp = 0;
    EXPECT_EQ(LStatus_OK, LBuffer_GetTimestamp(buffer, &stamp));
    EXPECT_EQ(0x1122334455ull, stamp);
    // Not a real thread object. The tag only has to hand the same pointer back, so any distinct
    // address serves.
    LDEVICETHREAD_OBJECT* thread = reinterpret_cast<LDEVICETHREAD_OBJECT*>(&stamp);
    EXPECT_EQ(LStatus_OK, LBuffer_SetTag(buffer, thread, 77));
    LDEVICETHREAD_OBJECT* threadOut = nullptr;
    uint64_t value = 0;
    EXPECT_EQ(LStatus_OK, LBuffer_GetTag(buffer, &threadOut, &value));
    EXPECT_EQ(thread, threadOut);
    EXPECT_EQ(77u, value);
    const std::string out = Printed(
        [&]
        {
            EXPECT_EQ(LStatus_FAIL, LBuffer_GetTimestamp(buffer, nullptr));
            EXPECT_EQ(LStatus_FAIL, LBuffer_GetTag(buffer, nullptr, &value));
        });
    EXPECT_THAT(out, HasSubstr("Assertion failed"));
    // The count is 1 and not 5, and the timeout is the largest 32-bit value, yet the call returns
    // at once with success. A caller cannot take that success as proof that the count was reached.
    EXPECT_EQ(LStatus_OK, LBuffer_WaitForRefCount(buffer, 5, 0xFFFFFFFFu)); // no wait

    EXPECT_EQ(LStatus_OK, LBuffer_AddRef(buffer));
    EXPECT_EQ(2u, LBuffer_GetRefCount(buffer));
    EXPECT_EQ(LStatus_OK, LBuffer_UnRef(buffer));
    EXPECT_EQ(1u, LBuffer_GetRefCount(buffer));
    // A live buffer gets LStatus_UNSUPPORTED, while a value that is no live object gets
    // LStatus_FAIL from the same calls, so the check for a live object comes first.
    EXPECT_EQ(LStatus_UNSUPPORTED, LBuffer_RegisterDestroyCallback(buffer, nullptr, nullptr));
    EXPECT_EQ(LStatus_UNSUPPORTED, LBuffer_UnregisterDestroyCallback(buffer, nullptr, nullptr));
    EXPECT_EQ(LStatus_OK, LBuffer_UnRef(buffer)); // deleted
    // The freed object is not read again: a second UnRef is refused.
    EXPECT_EQ(LStatus_FAIL, LBuffer_UnRef(buffer));
    EXPECT_EQ(0u, LBuffer_GetRefCount(buffer));
}

// The references audio loans added are counted per loan: a loan of the
// same capture buffer made on another thread between a release's give-back
// and its drop marks a second one, and each release takes one; a release of
// an ended loan finds none left.
TEST_F(LBufferTest, LoanReferencesAreCountedPerLoan)
{
    LBUFFER_OBJECT* buffer = nullptr;
    ASSERT_EQ(LStatus_OK, LBuffer_CreateLinear(Device(), 64, &buffer));
    // Turns the interface pointer into the object behind it, which gives access to the loan marks
    // that the interface does not offer.
    CLBuffer* object = CLBuffer_Live(buffer);
    ASSERT_NE(nullptr, object);
    object->MarkLoanRef(); // the first loan
    object->MarkLoanRef(); // the second, before the first release's drop
    EXPECT_TRUE(object->TakeLoanRef());
    EXPECT_TRUE(object->TakeLoanRef());
    EXPECT_FALSE(object->TakeLoanRef());
    // The test added no reference for the two marks, so one UnRef is enough to give up the
    // creation's reference.
    EXPECT_EQ(LStatus_OK, LBuffer_UnRef(buffer));
}

TEST_F(LBufferTest, ValuesThatAreNoLiveObjectAreNotRead)
{
    // Made and released before the loop. No buffer is created inside the loop, so this address
    // cannot turn into a live object again while it is being tried.
    LBUFFER_OBJECT* freed = nullptr;
    ASSERT_EQ(LStatus_OK, LBuffer_CreateLinear(Device(), 64, &freed));
    ASSERT_EQ(LStatus_OK, LBuffer_UnRef(freed));
    uint32_t word = 0;
    LBUFFER_OBJECT* never = reinterpret_cast<LBUFFER_OBJECT*>(&word); // read as an object it would overflow
    // The cast on nullptr is needed: a bare nullptr has its own type, and the element type of the
    // braced list could not be deduced.
    for (LBUFFER_OBJECT* value : {static_cast<LBUFFER_OBJECT*>(nullptr), freed, never})
    {
        SCOPED_TRACE(value == nullptr ? "null" : value == freed ? "freed" : "never made");
        uint64_t u64 = 0;
        uint32_t u32 = 0;
        uint8_t* cpu = nullptr;
        LDEVICETHREAD_OBJECT* thread = nullptr;
        tagLBuffer_LinearAttributes linear = {LBuffer_Type_LINEAR, 0};
        tagLBuffer_VideoAttributes video = {};
        tagLBuffer_PlaneInfo planes = {};
        struct SRow
        {
            const char* m_szName;
            LStatus m_eResult;
            LStatus m_eExpected;
        };
        // The calls run while the table is being built, in the order written, and only their
        // results are stored. The loop below then names each wrong answer separately. The refusal
        // is not uniform: some calls answer LStatus_FAIL and others LStatus_INVALID_PARAM, so a
        // changed status shows up here.
        const SRow rows[] = {
            {"AddRef", LBuffer_AddRef(value), LStatus_FAIL},
            {"UnRef", LBuffer_UnRef(value), LStatus_FAIL},
            {"Destroy", LBuffer_Destroy(value), LStatus_FAIL},
            {"WaitForRefCount", LBuffer_WaitForRefCount(value, 0, 0), LStatus_FAIL},
            {"RegisterDestroyCallback", LBuffer_RegisterDestroyCallback(value, nullptr, nullptr), LStatus_FAIL},
            {"UnregisterDestroyCallback", LBuffer_UnregisterDestroyCallback(value, nullptr, nullptr), LStatus_FAIL},
            {"SetTimestamp", LBuffer_SetTimestamp(value, 1), LStatus_FAIL},
            {"GetTimestamp", LBuffer_GetTimestamp(value, &u64), LStatus_FAIL},
            {"SetTag", LBuffer_SetTag(value, nullptr, 1), LStatus_FAIL},
            {"GetTag", LBuffer_GetTag(value, &thread, &u64), LStatus_FAIL},
            {"GetLUID", LBuffer_GetLUID(value, &u64), LStatus_INVALID_PARAM},
            {"GetAttributes", LBuffer_GetAttributes(value, &linear.eType), LStatus_FAIL},
            {"GetVideoAttributes", LBuffer_GetVideoAttributes(value, &video), LStatus_FAIL},
            {"GetPlaneInfo", LBuffer_GetPlaneInfo(value, &planes), LStatus_INVALID_PARAM},
            {"GetBufferAddress", LBuffer_GetBufferAddress(value, 0, &u64), LStatus_INVALID_PARAM},
            {"BeginAccess", LBuffer_BeginAccess(value, 0, 1, &cpu), LStatus_FAIL},
            {"EndAccess", LBuffer_EndAccess(value), LStatus_FAIL},
            {"BeginAccessAperture", LBuffer_BeginAccessAperture(value, 0, 1, &u64, &u32), LStatus_INVALID_PARAM},
            {"LXBuffer_Destroy", LXBuffer_Destroy(Device(), value), LStatus_INVALID_PARAM},
            {"LXBuffer_AssociateExternalData", LXBuffer_AssociateExternalData(Device(), value, 1),
             LStatus_INVALID_PARAM},
        };
        for (const SRow& row : rows)
        {
            SCOPED_TRACE(row.m_szName);
            EXPECT_EQ(row.m_eExpected, row.m_eResult);
        }
        // These three return a plain number without a status, so zero is their only way to say
        // that the value is no object.
        EXPECT_EQ(0u, LBuffer_GetRefCount(value));
        EXPECT_EQ(0u, LBuffer_GetType(value));
        EXPECT_EQ(0u, LBuffer_GetSize(value));
    }
}

TEST_F(LBufferTest, StubsAnswerWithoutReadingTheirArguments)
{
    // An address no object can live at. A stub that read through it would crash the test, which is
    // how the promise in the test's name is checked.
    LBUFFER_OBJECT* any = reinterpret_cast<LBUFFER_OBJECT*>(0x10);
    struct SRow
    {
        const char* m_szName;
        LStatus m_eResult;
        LStatus m_eExpected;
    };
    // The last four answer LStatus_OK without doing work, even where the pointer for a result is
    // null, so their success says nothing about an output.
    const SRow rows[] = {
        {"SetPrivateData", LBuffer_SetPrivateData(any, nullptr), LStatus_UNSUPPORTED},
        {"GetPrivateData", LBuffer_GetPrivateData(any, nullptr), LStatus_UNSUPPORTED},
        {"BeginBusAccess", LBuffer_BeginBusAccess(any, 0, 1, nullptr), LStatus_UNSUPPORTED},
        {"EndBusAccess", LBuffer_EndBusAccess(any), LStatus_UNSUPPORTED},
        {"FlipBusAccess", LBuffer_FlipBusAccess(any, 0), LStatus_UNSUPPORTED},
        {"ScheduleFlipBusAccess", LBuffer_ScheduleFlipBusAccess(any, 0, 0), LStatus_UNSUPPORTED},
        {"FlipBusDescriptor", LBuffer_FlipBusDescriptor(any, 0), LStatus_UNSUPPORTED},
        {"GetMemoryDescriptors", LBuffer_GetMemoryDescriptors(any, 0, nullptr), LStatus_UNSUPPORTED},
        {"SetOptions", LBuffer_SetOptions(any, 0), LStatus_UNSUPPORTED},
        {"GetOptions", LBuffer_GetOptions(any, nullptr), LStatus_UNSUPPORTED},
        {"Derive", LBuffer_Derive(any, 0, nullptr), LStatus_OK},
        {"ExecuteAutoSync", LBuffer_ExecuteAutoSync(any, 0), LStatus_OK},
        {"ExecuteAutoSyncRect", LBuffer_ExecuteAutoSyncRect(any, 0, nullptr), LStatus_OK},
        {"AddAutoSyncRect", LBuffer_AddAutoSyncRect(any, nullptr), LStatus_OK},
    };
    for (const SRow& row : rows)
    {
        SCOPED_TRACE(row.m_szName);
        EXPECT_EQ(row.m_eExpected, row.m_eResult);
    }
}

TEST_F(LBufferTest, AccessorsWithoutContextOrManager)
{
    // A device built around a null context. It shows that the accessors check the context before
    // they reach for its managers.
    CAurivoxDevice bare(nullptr); // no context
    LBUFFER_OBJECT* buffer = nullptr;
    EXPECT_EQ(LStatus_FAIL, LBuffer_CreateLinear(&bare, 64, &buffer));
    uint64_t address = 0;
    uint32_t size = 0;
    uint32_t plane = 0;
    const std::string out = Printed(
        [&]
        {
            // The same missing context gives two statuses: the aperture query treats it as a wrong
            // argument, the lookup as a failure. The third call has a working device and is
            // refused for its null output.
            EXPECT_EQ(LStatus_INVALID_PARAM, LBuffer_GetAperture(&bare, &address, &size));
            EXPECT_EQ(LStatus_FAIL, LXBuffer_RetrieveBuffer(&bare, 0, &address, &plane));
            EXPECT_EQ(LStatus_INVALID_PARAM, LXBuffer_RetrieveBuffer(Device(), 0, nullptr, &plane));
        });
    EXPECT_THAT(out, HasSubstr("Assertion failed"));
}
} // namespace
