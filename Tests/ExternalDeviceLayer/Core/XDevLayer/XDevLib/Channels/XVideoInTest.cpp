// The video input channel outside capture: decoders and signal type,
// detection, the timing override, buffer creation and destruction, the
// queries and the callback registration, over the scripted decoder.
#include <gtest/gtest.h>

#include <string>

#include "CaptureChannelBoard.h"
#include "MFCTypesTestSupport.h"
#include "MessageCapture.h"
#include "SetChangeAgainstCreation.h"
#include "SpinLockHold.h"

namespace XVideoInTests
{

// Counts the assertion reports in captured output, so a test can tell a refusal that asserts from
// one that only returns a status. Text without the phrase gives 0.
int Reports(const std::string& out)
{
    int count = 0;
    // Restarting one character past the last hit is enough, as the phrase cannot overlap itself.
    // The search ends at npos, also when the restart falls at the end of the text.
    for (size_t at = out.find("Assertion failed"); at != std::string::npos; at = out.find("Assertion failed", at + 1))
        ++count;
    return count;
}

// A device with an audio side only.
class AudioOnly : public XDevDecoder
{
public:
    // The first argument is where a video decoder passes its XIDecoderVideo side. Leaving it null
    // makes a valid device that AddDecoder must still turn down, with the same -2 as for a null
    // pointer.
    AudioOnly() : XDevDecoder(nullptr, nullptr) {}
};

// The two references alias members of the board, so the board must stay declared before them:
// members are initialised in declaration order. gtest builds a new fixture for each test, so
// scripted results and buffers do not carry over.
class VideoInTest : public testing::Test
{
protected:
    CaptureChannelBoard board;
    ProbedVideoIn& channel = board.channel;
    SimScriptedDecoder& decoder = board.decoder;
};


TEST_F(VideoInTest, DecodersAndSignalType)
{
    // A channel of its own, because the board's channel already has a decoder and this test needs
    // the state before the first one is added.
    ProbedVideoIn fresh(board.services, 3, "Fresh");
    EXPECT_TRUE(fresh.IsValid());
    EXPECT_EQ(3u, fresh.GetIndex());
    EXPECT_STREQ("Fresh", fresh.GetName());
    EXPECT_EQ(2, fresh.GetSignalType());
    LVideoIn_State state = LVideoIn_State_CAPTURING;
    fresh.GetCaptureState(state);
    EXPECT_EQ(LVideoIn_State_IDLE, state);

    AudioOnly audio;
    EXPECT_EQ(-2, fresh.AddDecoder(nullptr));
    EXPECT_EQ(-2, fresh.AddDecoder(&audio));
    // The first decoder's default signal type becomes the input's.
    EXPECT_EQ(0, fresh.AddDecoder(&decoder));
    EXPECT_EQ(LVideo_SignalType_HDMI, fresh.GetSignalType());
    // Its types do not include HDMI, so the checks below show that a second decoder extends what
    // the input can select without changing the type in force.
    SimScriptedDecoder analog(board.services);
    analog.AddSupportedSignalType(LVideo_SignalType_ANALOG);
    analog.AddSupportedSignalType(LVideo_SignalType_COMPOSITE);
    EXPECT_EQ(0, fresh.AddDecoder(&analog));
    EXPECT_EQ(LVideo_SignalType_HDMI, fresh.GetSignalType());
    EXPECT_EQ(2, fresh.GetDecoderCount());
    EXPECT_EQ(&analog, fresh.GetDecoder(1));

    // The rows run in order on one channel and build on each other: current is the type after the
    // row's SetSignalType. DISPLAYPORT, which neither decoder supports, is refused with -1 and
    // leaves the COMPOSITE of the row before. The decoderIndex of a refused row is not checked.
    struct SCase
    {
        LVideo_SignalType type;
        int result;
        unsigned int decoderIndex;
        LVideo_SignalType current;
    };
    const SCase cases[] = {
        {LVideo_SignalType_COMPOSITE, 0, 1, LVideo_SignalType_COMPOSITE},
        {LVideo_SignalType_DISPLAYPORT, -1, 0, LVideo_SignalType_COMPOSITE},
        {LVideo_SignalType_HDMI, 0, 0, LVideo_SignalType_HDMI},
    };
    for (const SCase& row : cases)
    {
        SCOPED_TRACE(row.type);
        // 99 is no decoder's index here, so a match below proves that ValidateSignalType wrote the
        // index itself.
        unsigned int index = 99;
        EXPECT_EQ(row.result, fresh.ValidateSignalType(row.type, index));
        if (row.result == 0)
        {
            EXPECT_EQ(row.decoderIndex, index);
        }
        EXPECT_EQ(row.result, fresh.SetSignalType(row.type));
        EXPECT_EQ(row.current, fresh.GetSignalType());
    }
    // The first row handed COMPOSITE on to the decoder that carries it. The last row moved the
    // input to HDMI on decoder 0 and left this decoder's type as it was.
    EXPECT_EQ(LVideo_SignalType_COMPOSITE, analog.GetSignalType());

    // A decoder with no signal type makes the input's -1.
    ProbedVideoIn none(board.services, 4, "None");
    SimScriptedDecoder bare(board.services);
    none.AddDecoder(&bare);
    EXPECT_EQ(LVideo_SignalType_INVALID, none.GetSignalType());
}

TEST_F(VideoInTest, DetectionStoresTheTiming)
{
    // decoderCapturable is what the decoder claims and capturable what the channel answers. For a
    // detected source, validation decides: the first row turns the decoder's 0 into 1, the second
    // its 1 into 0. With nothing detected, the failing validation does not clear the flag. The
    // interlaced row expects the height of one field, 1080 / 2 = 540.
    struct SCase
    {
        const char* name;
        tagLVideo_VidParam timing;
        int detected;
        int decoderCapturable;
        LStatus validate;
        int capturable;
        unsigned int width;
        unsigned int height;
    };
    const SCase cases[] = {
        {"interlaced 1080", CaptureChannelBoard::Interlaced(), 1, 0, LStatus_OK, 1, 1920, 540},
        {"progressive, refused", CaptureChannelBoard::Progressive(), 1, 1, LStatus_FAIL, 0, 1920, 1080},
        {"nothing detected", CaptureChannelBoard::Progressive(1280, 720), 0, 1, LStatus_FAIL, 1, 1280, 720},
    };
    for (const SCase& row : cases)
    {
        SCOPED_TRACE(row.name);
        decoder.SetDetected(row.timing, row.detected, row.decoderCapturable);
        decoder.SetResult(SimScriptedDecoder::eOpValidate, row.validate);
        int capturable = -1;
        int detected = -1;
        unsigned int width = 0;
        unsigned int height = 0;
        ASSERT_EQ(LStatus_OK, channel.DetectSource(capturable, detected, width, height));
        EXPECT_EQ(row.detected, detected);
        EXPECT_EQ(row.capturable, capturable);
        EXPECT_EQ(row.width, width);
        EXPECT_EQ(row.height, height);
        tagLVideo_VidParam stored = {};
        channel.GetVideoParametersOverride(stored);
        // The whole structure is compared, so a field lost on the way fails too. The timing is
        // stored even when validation refused it or nothing was detected.
        EXPECT_EQ(0, memcmp(&row.timing, &stored, sizeof(stored)));
        // Exactly one event is expected for each row, and none after the failed detection below,
        // so Events() has to clear the list it returns.
        EXPECT_EQ(std::vector<unsigned int>{LVideoIn_Event_SOURCE_DETECTED}, board.Events());
    }

    // A failed detection changes nothing and posts nothing.
    decoder.SetResult(SimScriptedDecoder::eOpDetectSource, LStatus_TIMEOUT);
    // The flags start at -1 to show that a failing call still sets both to 0.
    int capturable = -1, detected = -1;
    unsigned int width = 7, height = 7;
    EXPECT_EQ(LStatus_TIMEOUT, channel.DetectSource(capturable, detected, width, height));
    EXPECT_EQ(0, capturable);
    EXPECT_EQ(0, detected);
    EXPECT_TRUE(board.Events().empty());
    tagLVideo_VidParam stored = {};
    channel.GetVideoParametersOverride(stored);
    // 720 is the height from the last row of the table, so the failed detection left the stored
    // timing alone.
    EXPECT_EQ(720u, stored.uiVActive);

    // The override is validated first.
    decoder.SetResult(SimScriptedDecoder::eOpValidate, LStatus_INVALID_PARAM);
    EXPECT_EQ(LStatus_INVALID_PARAM, channel.SetVideoParametersOverride(CaptureChannelBoard::Progressive(640, 480)));
    channel.GetVideoParametersOverride(stored);
    EXPECT_EQ(720u, stored.uiVActive);
    // Not every status other than OK is a refusal. INVALID_PARAM above kept the 720 lines, while
    // NOT_OPTIMAL is passed back to the caller and the 480 lines are stored all the same.
    decoder.SetResult(SimScriptedDecoder::eOpValidate, LStatus_NOT_OPTIMAL);
    EXPECT_EQ(LStatus_NOT_OPTIMAL, channel.SetVideoParametersOverride(CaptureChannelBoard::Progressive(640, 480)));
    channel.GetVideoParametersOverride(stored);
    EXPECT_EQ(480u, stored.uiVActive);

    tagLVideo_VidParam current = {};
    EXPECT_EQ(LStatus_OK, channel.GetDetectedVideoParameters(current));
    uint64_t luid = 0;
    EXPECT_EQ(LStatus_OK, channel.GetFieldCounterLUID(luid));
    EXPECT_EQ(0x5C0FFEEu, luid);
    tagLPixelFormat format = static_cast<tagLPixelFormat>(0);
    EXPECT_EQ(LStatus_OK, channel.EnumSupportedPixelFormat(0, format));
    EXPECT_EQ(CaptureChannelBoard::sc_eFormat, format);
}

TEST_F(VideoInTest, CreateBuffersAddsTheDecoderMinimum)
{
    // The decoder's minimum is added to the caller's request: 4 + 1 = 5 records.
    decoder.SetMinBuffer(1);
    ASSERT_EQ(LStatus_OK, channel.CreateBuffers(1920, 1080, CaptureChannelBoard::sc_eFormat, 4));
    const std::vector<XVideoIn::CaptureBuffer> records = channel.Records();
    ASSERT_EQ(5u, records.size());
    for (const XVideoIn::CaptureBuffer& record : records)
    {
        EXPECT_EQ(XVideoIn::eCaptureBufferUnused, record.m_eState);
        EXPECT_EQ(1u, record.m_uiParity);
        EXPECT_EQ(0u, record.m_bLoaned);
        ASSERT_NE(nullptr, record.m_poBuffer);
        EXPECT_EQ(1920u, record.m_poBuffer->m_uiWidth);
    }
    unsigned int width = 0, height = 0, count = 0;
    tagLPixelFormat format = static_cast<tagLPixelFormat>(0);
    // The attributes give the 4 buffers the caller asked for, not the 5 that exist.
    // GetCaptureState below gives both numbers, as requested and internal.
    channel.GetBufferAttributes(width, height, format, count);
    EXPECT_EQ(1920u, width);
    EXPECT_EQ(1080u, height);
    EXPECT_EQ(CaptureChannelBoard::sc_eFormat, format);
    EXPECT_EQ(4u, count);
    LVideoIn_State state = LVideoIn_State_CAPTURING;
    // ready and loaned start at 9 so that the zeros expected below must have been written by the
    // call.
    unsigned int requested = 0, ready = 9, loaned = 9, internal = 0;
    channel.GetCaptureState(state, requested, ready, loaned, internal);
    EXPECT_EQ(LVideoIn_State_IDLE, state);
    EXPECT_EQ(4u, requested);
    EXPECT_EQ(0u, ready);
    EXPECT_EQ(0u, loaned);
    EXPECT_EQ(5u, internal);
    EXPECT_EQ(5u, channel.GetInternalBufferCount());
    EXPECT_EQ(records[2].m_poBuffer, channel.GetInternalBuffer(2));
    // Valid indexes run from 0 to 4. The first one past the end gives null.
    EXPECT_EQ(nullptr, channel.GetInternalBuffer(5));
    unsigned int size = 0;
    // The handle pointer may be null when only the size is wanted. A first argument of 5, equal to
    // the internal count, is accepted, while 6 is refused with 0 and one assertion report.
    EXPECT_EQ(1, channel.GetBufferHandle(5, nullptr, &size));
    EXPECT_EQ(5u, size);
    std::string out = Captured([&] { EXPECT_EQ(0, channel.GetBufferHandle(6, nullptr, &size)); });
    EXPECT_EQ(1, Reports(out));

    // Creating again replaces the buffers.
    ASSERT_EQ(LStatus_OK, channel.CreateBuffers(1280, 720, CaptureChannelBoard::sc_eFormat, 1));
    // 1 requested + 1 minimum = 2. The live count of 2 shows that the five earlier buffers went
    // back to the manager and did not stay beside the new ones.
    EXPECT_EQ(2u, channel.GetInternalBufferCount());
    EXPECT_EQ(2, board.surfaces.GetLive());

    ASSERT_EQ(LStatus_OK, channel.DestroyBuffers());
    EXPECT_EQ(0u, channel.GetInternalBufferCount());
    EXPECT_EQ(0, board.surfaces.GetLive());
    channel.GetBufferAttributes(width, height, format, count);
    // One sum checks all four values: they are unsigned, so small leftovers cannot cancel each
    // other out.
    EXPECT_EQ(0u, width + height + count + static_cast<uint32_t>(format));
}

TEST_F(VideoInTest, CreateBuffersRefusals)
{
    // failAt counts allocations from 0, so 2 fails the third and leaves two buffers in the list;
    // -1 turns the failure off. Both refusals return LStatus_FAIL without an assertion report.
    struct SCase
    {
        const char* name;
        tagLPixelFormat format;
        int failAt;
        int reports;
        unsigned int left; // buffers in the list after
    };
    const SCase cases[] = {
        {"unsupported format", static_cast<tagLPixelFormat>(49), -1, 0, 0},
        {"the third allocation fails", CaptureChannelBoard::sc_eFormat, 2, 0, 2},
    };
    for (const SCase& row : cases)
    {
        SCOPED_TRACE(row.name);
        board.surfaces.FailAt(row.failAt);
        std::string out = Captured([&] { EXPECT_EQ(LStatus_FAIL, channel.CreateBuffers(640, 480, row.format, 4)); });
        EXPECT_EQ(row.reports, Reports(out));
        EXPECT_EQ(row.left, channel.GetInternalBufferCount());
        // A failed creation must report no size and no count, even with two buffers still listed.
        // The 9s make sure the zeros come from the call.
        unsigned int width = 9, height = 9, count = 9;
        tagLPixelFormat format = static_cast<tagLPixelFormat>(0);
        channel.GetBufferAttributes(width, height, format, count);
        EXPECT_EQ(0u, width + height + count);
        // The failure is switched off and the leftovers are destroyed, so that the next row starts
        // from an empty list.
        board.surfaces.FailAt(-1);
        channel.DestroyBuffers();
    }
    // Without a decoder the creation also fails, but this misuse is reported: one assertion, where
    // the table's refusals have none.
    ProbedVideoIn empty(board.services, 1, "Empty");
    std::string out =
        Captured([&] { EXPECT_EQ(LStatus_FAIL, empty.CreateBuffers(640, 480, CaptureChannelBoard::sc_eFormat, 4)); });
    EXPECT_EQ(1, Reports(out));
    EXPECT_EQ(LStatus_UNSUPPORTED, empty.DumpCaptureLog());
}

// A record the buffer list has no room for is freed with its buffer and the
// creation fails as for a buffer the manager cannot make: the buffers listed
// before stay, owned by the list, and no attribute is recorded.
TEST_F(VideoInTest, ABufferTheListCannotHoldIsFreed)
{
    decoder.SetMinBuffer(1);
    // An empty list takes room for one, then grows by four: of the five
    // appends, the first and the second allocate.
    {
        // Container allocations are counted only while this object lives. The count of 2 confirms
        // the numbering failIn relies on: room for 1, then for 1 + 4 = 5, which holds all five
        // records.
        CCountingAllocator allocator;
        ASSERT_EQ(LStatus_OK, channel.CreateBuffers(640, 480, CaptureChannelBoard::sc_eFormat, 4));
        EXPECT_EQ(2, allocator.m_iAllocs);
    }
    ASSERT_EQ(LStatus_OK, channel.DestroyBuffers());
    struct SCase
    {
        const char* name;
        // Refusing allocation 1 stops the first append, so nothing is listed. Refusing allocation
        // 2 stops the second, so one buffer stays.
        int failIn; // the refused container allocation, 1 = the first
        unsigned int left;
    };
    const SCase cases[] = {
        {"the first append", 1, 0},
        {"the second append", 2, 1},
    };
    for (const SCase& row : cases)
    {
        SCOPED_TRACE(row.name);
        {
            CCountingAllocator allocator;
            allocator.FailIn(row.failIn);
            // The array reports the refused growth itself.
            Captured([&] { EXPECT_EQ(LStatus_FAIL, channel.CreateBuffers(640, 480, CaptureChannelBoard::sc_eFormat, 4)); });
        }
        EXPECT_EQ(row.left, channel.GetInternalBufferCount());
        // The live count equals the listed count, so the buffer that found no room was destroyed.
        // One more here would be a leak.
        EXPECT_EQ(static_cast<int>(row.left), board.surfaces.GetLive());
        unsigned int width = 9, height = 9, count = 9;
        tagLPixelFormat format = static_cast<tagLPixelFormat>(9);
        channel.GetBufferAttributes(width, height, format, count);
        EXPECT_EQ(0u, width + height + count + static_cast<uint32_t>(format));
        LVideoIn_State state = LVideoIn_State_CAPTURING;
        unsigned int requested = 9, ready = 9, loaned = 9, internal = 9;
        channel.GetCaptureState(state, requested, ready, loaned, internal);
        // internal is 0 here even in the row where GetInternalBufferCount gives 1: after a failed
        // creation the two queries need not agree.
        EXPECT_EQ(0u, requested + ready + loaned + internal);
        // The next creation finds room and replaces what is left.
        ASSERT_EQ(LStatus_OK, channel.CreateBuffers(640, 480, CaptureChannelBoard::sc_eFormat, 4));
        // 4 + 1 = 5 in both rows, so a buffer left by the failed creation is replaced and not
        // counted in.
        EXPECT_EQ(5u, channel.GetInternalBufferCount());
        EXPECT_EQ(5, board.surfaces.GetLive());
        ASSERT_EQ(LStatus_OK, channel.DestroyBuffers());
        EXPECT_EQ(0, board.surfaces.GetLive());
    }
}

// A destroy takes the whole list in one step that allocates nothing: a
// refused allocation there (the first the destroy makes) never loses the
// records, and every buffer goes back to the manager.
TEST_F(VideoInTest, ADestroyMeetingARefusedAllocationFreesEveryBuffer)
{
    decoder.SetMinBuffer(1);
    ASSERT_EQ(LStatus_OK, channel.CreateBuffers(640, 480, CaptureChannelBoard::sc_eFormat, 4));
    ASSERT_EQ(5, board.surfaces.GetLive());
    {
        CCountingAllocator allocator;
        // The refusal is armed only after the creation is done, so the destroy is the one call
        // that can meet it.
        allocator.FailIn(1);
        Captured([&] { EXPECT_EQ(LStatus_OK, channel.DestroyBuffers()); });
    }
    EXPECT_EQ(0u, channel.GetInternalBufferCount());
    EXPECT_EQ(0, board.surfaces.GetLive());
}

TEST_F(VideoInTest, CallbackRegistration)
{
    struct SCase
    {
        unsigned int type;
        int result;
        int reports;
    };
    // Types 1 to 3 are accepted. 0 and 4, the values just outside, are refused with 0 and one
    // assertion report each.
    const SCase cases[] = {{0, 0, 1}, {1, 1, 0}, {2, 1, 0}, {3, 1, 0}, {4, 0, 1}};
    for (const SCase& row : cases)
    {
        SCOPED_TRACE(row.type);
        std::string out = Captured(
            [&]
            {
                EXPECT_EQ(row.result, channel.SetCallbackFunction(
                                          static_cast<XVideoIn::ECallbackType>(row.type),
                                          [](void*, int, const XBuffer*, const tagLVideo_VidParam*) { return 0; }));
            });
        EXPECT_EQ(row.reports, Reports(out));
    }
    EXPECT_STREQ("UNUSED", XVideoIn::CaptureBufferStateToString(XVideoIn::eCaptureBufferUnused));
    EXPECT_STREQ("IN_USE", XVideoIn::CaptureBufferStateToString(XVideoIn::eCaptureBufferInUse));
    EXPECT_STREQ("READY", XVideoIn::CaptureBufferStateToString(XVideoIn::eCaptureBufferReady));
    EXPECT_STREQ("UNKNOWN", XVideoIn::CaptureBufferStateToString(static_cast<XVideoIn::ECaptureBufferState>(3)));
    EXPECT_EQ(0, XVideoIn::ReceiveSourceChange(nullptr));
}

// One set at a time, as SetChangeAgainstCreation.h says, held before the
// creation's first buffer joins the channel, after its destroy.
TEST_F(VideoInTest, ASetChangeMeetingACreationIsRefused)
{
    // The callbacks get their board as a parameter and capture nothing, so none of them touches
    // the fixture's own board.
    SetChangeAgainstCreation<CaptureChannelBoard> run;
    // With 0 the hold would fall on the destroy's section. The held creation makes 2 + 1 = 3
    // buffers, so it goes through 1 + 3 + 1 = 5 sections and is held at the second.
    run.uiSkip = 1; // the creation's sections: its destroy, one per buffer, the attributes
    // Leaves a set of 1 + 1 = 2 buffers in place, so the held creation has something to destroy
    // first.
    run.oPrepare = [](CaptureChannelBoard& b)
    {
        b.decoder.SetMinBuffer(1);
        return b.channel.CreateBuffers(1920, 1080, CaptureChannelBoard::sc_eFormat, 1);
    };
    // Asks for another size and count than the held creation, so the buffers found afterwards tell
    // which of the two took effect.
    run.oCreateOther = [](CaptureChannelBoard& b)
    { return b.channel.CreateBuffers(1920, 1080, CaptureChannelBoard::sc_eFormat, 1); };
    run.oCreateHeld = [](CaptureChannelBoard& b)
    { return b.channel.CreateBuffers(1280, 720, CaptureChannelBoard::sc_eFormat, 2); };
    run.oCheckHeldSet = [](CaptureChannelBoard& b)
    {
        // 2 requested + 1 minimum = 3. As many are live, so the prepared set was freed and the
        // refused change left no buffer behind.
        EXPECT_EQ(3u, b.channel.GetInternalBufferCount());
        EXPECT_EQ(3, b.surfaces.GetLive());
        LVideoIn_State state = LVideoIn_State_CAPTURING;
        unsigned int requested = 0, ready = 9, loaned = 9, internal = 0;
        b.channel.GetCaptureState(state, requested, ready, loaned, internal);
        EXPECT_EQ(2u, requested);
        EXPECT_EQ(3u, internal);
        // Each record must have the held creation's width. A single 1920 would mean that the two
        // sets had mixed.
        for (const XVideoIn::CaptureBuffer& record : b.channel.Records())
            EXPECT_EQ(1280u, record.m_poBuffer->m_uiWidth);
    };
    run.oLive = [](CaptureChannelBoard& b) { return b.surfaces.GetLive(); };
    CheckSetChangeMeetingACreation(run);
}

} // namespace XVideoInTests
