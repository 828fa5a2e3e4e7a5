// Live video inputs through the server's dispatch on the stand-in board:
// registration and its refusals, the detection results of the last signal
// refresh, the refused timing override, the EDID of the input's own
// connector, the detection thread after a source change, and the capture
// buffers and capture thread of a registered input.
#include <algorithm>
#include <thread>

#include "PAVOServerTestPeer.h"
#include "PAVOThreadProfile.h"

namespace PAVOServerVideoInTests
{
// Ids in this file carry bit 54 plus a low part. The refusal test shows that an id with bit 54
// clear, or with bit 53 set as well, is turned away. The low part 0x1111 is 4369 in decimal, the
// number that appears in the capture thread's log lines further down.
const uint64_t sc_ui64IdA = (1ull << 54) | 0x1111;
const uint64_t sc_ui64IdB = (1ull << 54) | 0x2222;

// The type goes to offset 0 and the reply word to offset 4; the rest stays zero. The size must be
// at least 8, since both copies are made without a check.
std::vector<uint8_t> Record(uint32_t type, uint32_t reply, size_t size)
{
    std::vector<uint8_t> bytes(size, 0);
    std::memcpy(bytes.data(), &type, sizeof(type));
    std::memcpy(bytes.data() + 4, &reply, sizeof(reply));
    return bytes;
}

// The width written is that of T, so the type of a literal matters: 7u fills four bytes, a
// uint64_t fills eight. Nothing checks the range, so offset plus sizeof(T) must lie within the
// vector.
template <typename T> void Put(std::vector<uint8_t>& bytes, size_t offset, T value)
{
    std::memcpy(bytes.data() + offset, &value, sizeof(value));
}

std::vector<uint8_t> Registration(uint32_t input, uint64_t id)
{
    std::vector<uint8_t> bytes = Record(PAVO_GetVideoInputInfo, 1, sizeof(PAVO_Attrib_GetVideoInputInfo_In));
    Put(bytes, 8, 7u);
    Put(bytes, 12, input);
    Put(bytes, 16, id);
    return bytes;
}

// The default of 16 bytes is the smallest size that holds the 8-byte header and the 64-bit id at
// offset 8.
std::vector<uint8_t> IdRecord(uint32_t type, uint64_t id, size_t size = 16)
{
    std::vector<uint8_t> bytes = Record(type, 1, size);
    Put(bytes, 8, id);
    return bytes;
}

// The size word is independent of the bytes passed in, which lets a test announce 257 or 999
// bytes. At most PAVO_EDID_AREA bytes are copied, so a long vector cannot run into the words at
// 272 and 276, and a short one leaves zeros behind it.
std::vector<uint8_t> SetEdid(uint64_t id, const std::vector<uint8_t>& edid, uint32_t size, uint32_t remove)
{
    std::vector<uint8_t> bytes = IdRecord(PAVO_SetInputEdid, id, sizeof(PAVO_Attrib_SetInputEdid_In));
    std::memcpy(bytes.data() + 16, edid.data(), std::min<size_t>(edid.size(), PAVO_EDID_AREA));
    Put(bytes, 272, size);
    Put(bytes, 276, remove);
    return bytes;
}

// The values wrap modulo 256. As 7 is odd, 256 bytes hold each byte value exactly once, so shifted
// or truncated data does not compare equal. With seed 0x11 the bytes start 0x11, 0x18, 0x1F.
std::vector<uint8_t> Pattern(size_t size, uint8_t seed)
{
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<uint8_t>(seed + i * 7);
    return bytes;
}

// Two video inputs: input 0 on connector 1 (after an output connector),
// input 1 without any connector.
AurivoxStandIn_Board ShiftedBoard()
{
    AurivoxStandIn_Board board = AurivoxStandIn_DefaultBoard();
    // After the swap the index of input 0 and the index of its connector differ, so code that used
    // one for the other would reach the wrong connector.
    std::swap(board.oConnectors[0], board.oConnectors[1]);
    board.oConnectors[1].oEdid = Pattern(256, 0x40);
    board.oConnectors[1].oEdid[0] = 0x00;
    // The second input is a copy of the first, with the same source and formats. No connector is
    // added for it, which makes its EDID commands refusable.
    board.oVideoInputs.push_back(board.oVideoInputs[0]);
    board.oVideoInputs[1].oName = "HDMI In 1";
    return board;
}

class PAVOServerVideoInTest : public PAVOServerFixture
{
protected:
    // The fixture's default board is replaced by `board`, then the server starts.
    void Start(const AurivoxStandIn_Board& board)
    {
        // The boards are exchanged while the library is unloaded, and the load that follows brings
        // up the new one. The ASSERT macros here leave Start, not the test that called it.
        Aurivox_UnLoad();
        AurivoxStandIn_SetBoards({board});
        ASSERT_EQ(0, Aurivox_Load());
        ASSERT_EQ(0u, Server().Initialize());
        // The hand-off: the detection thread has opened its read handles.
        for (uint32_t n = 0; n < board.oVideoInputs.size(); ++n)
        {
            // Tests compare handle counts before and after a command. Without this wait a handle
            // opened late by the detection thread would look like one leaked by the command.
            while (AurivoxStandIn_VideoInHandleCount(Device(), n) == 0)
                std::this_thread::yield();
        }
        Peer().TakeErrorCodes();
    }
    // Runs one request through the server and returns its reply. The expected size depends on the
    // record's type alone, not on the length of the record sent. The reply is picked out by tag,
    // because notifications can stand among the sent messages.
    std::vector<uint8_t> Command(const std::vector<uint8_t>& record)
    {
        const uint32_t type = U32(record, 0);
        const uint32_t size = PAVO_ReplySize(type);
        // Read before the record is submitted, so that the wait below counts this reply's messages
        // and not earlier ones.
        const uint64_t from = SentOnMainQueue();
        SubmitBytes(++m_uiTag, record);
        Peer().ServeOne();
        // A reply larger than PAVO_MAX_CHUNK goes out in several sends, and the division rounds up
        // to count a partly filled last one.
        WaitSent(from, (size + PAVO_MAX_CHUNK - 1) / PAVO_MAX_CHUNK);
        for (const AurivoxStandIn_Message& message : Messages())
        {
            if (message.uiTag == m_uiTag)
            {
                EXPECT_EQ(size, message.oPayload.size());
                return message.oPayload;
            }
        }
        ADD_FAILURE() << "no reply to type " << type;
        // The filler has the full reply size, so callers can still read their offsets. Its status
        // reads 0xFFFFFFFF, which matches neither success nor an expected refusal.
        return std::vector<uint8_t>(size, 0xFF);
    }
    // The status comes back at offset 4, the place where the request carried its reply word.
    uint32_t Status(const std::vector<uint8_t>& reply) { return U32(reply, 4); }
    LDEVICE_OBJECT* Device() { return Aurivox_GetDevice(0); }
    // Every failure the error log holds as "function:code".
    bool Logged(const std::string& entry)
    {
        for (const std::string& e : Peer().ErrorFunctions())
        {
            if (e == entry)
                return true;
        }
        return false;
    }
    // Counts exact matches, so the text must include the line's closing newline.
    static size_t CountLines(const std::string& text)
    {
        size_t count = 0;
        for (const SimPavoAppliance::SLogLine& line : SimPavoAppliance::SysLogLines())
            count += line.sText == text ? 1 : 0;
        return count;
    }

    // Raised before each use, so the first tag is 1. It keeps rising when a test calls TearDown
    // and SetUp itself, because the fixture object stays the same.
    uint32_t m_uiTag = 0;
};

// Registering an input again succeeds but answers with the id from the first time; the second id
// does not become valid, and a query with it gets status 3.
TEST_F(PAVOServerVideoInTest, SecondRegistrationRepliesTheFirstIdAndMakesNothing)
{
    Start(AurivoxStandIn_DefaultBoard());
    std::vector<uint8_t> reply = Command(Registration(0, sc_ui64IdA));
    EXPECT_EQ(0u, Status(reply));
    EXPECT_EQ(sc_ui64IdA, U64(reply, 8));
    EXPECT_EQ(1u, U32(reply, 16)); // HDMI connector, type 43
    // Taken after the first registration, so it includes whatever that one opened. The second must
    // leave the count as it is.
    const uint32_t handles = AurivoxStandIn_VideoInHandleCount(Device(), 0);
    PAVOServer::VideoInInfo* first = Peer().VideoIn(0);
    ASSERT_NE(nullptr, first);
    EXPECT_TRUE(Peer().VideoInThreadRuns(0));
    EXPECT_EQ(1u, first->uiBuffersExist);
    EXPECT_EQ(1u, first->uiNewBuffers);

    reply = Command(Registration(0, sc_ui64IdB));
    EXPECT_EQ(0u, Status(reply));
    EXPECT_EQ(sc_ui64IdA, U64(reply, 8));
    EXPECT_EQ(1u, U32(reply, 16));
    // The same pointer shows that the record was kept, not freed and made again.
    EXPECT_EQ(first, Peer().VideoIn(0));
    EXPECT_EQ(handles, AurivoxStandIn_VideoInHandleCount(Device(), 0));
    EXPECT_EQ(1u, Peer().InputDirectoryCount());
    EXPECT_EQ(3u, Status(Command(IdRecord(PAVO_GetVideoDetectionResults, sc_ui64IdB))));
}

TEST_F(PAVOServerVideoInTest, RefusedRegistrationsLeaveNothingBehind)
{
    Start(ShiftedBoard());
    ASSERT_EQ(0u, Status(Command(Registration(0, sc_ui64IdA))));
    // Input 1 is unregistered here, so this is the baseline to which each refused attempt must
    // return.
    const uint32_t handles = AurivoxStandIn_VideoInHandleCount(Device(), 1);
    struct Row
    {
        const char* pszCase;
        uint32_t uiInput;
        uint64_t ui64Id;
    } const rows[] = {
        {"input 128", 128, sc_ui64IdB},
        {"bit 54 clear", 1, 0x2222},
        {"bit 53 set", 1, sc_ui64IdB | (1ull << 53)},
        {"id of another input", 1, sc_ui64IdA},
    };
    // The checks look at input 1 after each row. The directory count stays at 1 because input 0
    // remains registered under its own id throughout.
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.pszCase);
        const std::vector<uint8_t> reply = Command(Registration(row.uiInput, row.ui64Id));
        EXPECT_EQ(3u, Status(reply));
        EXPECT_EQ(0u, U64(reply, 8));
        EXPECT_EQ(0u, Peer().VideoInId(1));
        EXPECT_EQ(nullptr, Peer().VideoIn(1));
        EXPECT_FALSE(Peer().VideoInThreadRuns(1));
        EXPECT_EQ(handles, AurivoxStandIn_VideoInHandleCount(Device(), 1));
        EXPECT_EQ(1u, Peer().InputDirectoryCount());
    }
    // Input 0 still answers under its own id.
    EXPECT_EQ(0u, Status(Command(IdRecord(PAVO_GetVideoDetectionResults, sc_ui64IdA))));
}

// Capture buffers are one of several things a registration makes. When they fail, the id, the
// record, the completion list, the thread, the directory entry and the extra handles must all be
// gone, and the id must be unknown again.
TEST_F(PAVOServerVideoInTest, RegistrationWhoseCaptureBuffersFailIsUndone)
{
    AurivoxStandIn_Board board = AurivoxStandIn_DefaultBoard();
    // The input captures none of the formats the server asks for.
    board.oVideoInputs[0].oFormats = {static_cast<tagLPixelFormat>(0x7FFF0001)};
    Start(board);
    const uint32_t handles = AurivoxStandIn_VideoInHandleCount(Device(), 0);
    const std::vector<uint8_t> reply = Command(Registration(0, sc_ui64IdA));
    EXPECT_NE(0u, Status(reply));
    EXPECT_EQ(0u, U64(reply, 8));
    EXPECT_EQ(0u, Peer().VideoInId(0));
    EXPECT_EQ(nullptr, Peer().VideoIn(0));
    EXPECT_EQ(nullptr, Peer().Slot(0).poCompletionList);
    EXPECT_FALSE(Peer().VideoInThreadRuns(0));
    EXPECT_EQ(0u, Peer().InputDirectoryCount());
    EXPECT_EQ(handles, AurivoxStandIn_VideoInHandleCount(Device(), 0));
    EXPECT_EQ(3u, Status(Command(IdRecord(PAVO_GetVideoDetectionResults, sc_ui64IdA))));
}

TEST_F(PAVOServerVideoInTest, DetectionResultsReportTheLastRefresh)
{
    const uint32_t yuv709 = LVideo_VidParamFlag_YUV | (LVideo_ColorSpace_YUV_BT709 << LVideo_VidParamFlag_COLOR_SPACE_SHIFT) |
                            (LVideo_ChromaSubSampling_422 << LVideo_VidParamFlag_CHROMA_SHIFT);
    const uint32_t syncs = LVideo_VidParamFlag_HSYNC_POSITIVE | LVideo_VidParamFlag_VSYNC_POSITIVE;
    // The sync bits are reported as 0x4 and 0x8, together 0xC. Input flags 3 add 0x2, giving 0xE,
    // and input flag 1 gives 0x1. The colour model is 2 for YUV and 1 otherwise. The period is
    // 1000000 divided by the rate, rounded down: 60 gives 16666 and 50 gives 20000, while a rate
    // of 0 gives 0.
    struct Row
    {
        const char* pszCase;
        AurivoxStandIn_Source oSource;
        uint32_t uiPresent, uiFlags, uiColourModel, uiInterlaced, uiPeriodUs;
    } const rows[] = {
        {"no source", AurivoxStandIn_Source(), 0, 0, 0, 0, 0},
        {"1080p60 4:2:2", StandInSource(1920, 1080, 60, syncs | yuv709), 1, 0xC, 2, 0, 16666},
        {"interlaced bottom field first", StandInSource(1920, 540, 60, syncs | 3u), 1, 0xE, 1, 1, 16666},
        {"interlaced top field first", StandInSource(1920, 540, 50, 1u), 1, 0x1, 1, 1, 20000},
        {"vertical rate 0", StandInSource(1280, 720, 0, yuv709), 1, 0, 2, 0, 0},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.pszCase);
        // The first row uses the server that the framework's own SetUp prepared. Each later row
        // needs a fresh one, since SetUp is run once per test and not once per row.
        if (&row != rows)
        {
            TearDown();
            SetUp();
        }
        AurivoxStandIn_Board board = AurivoxStandIn_DefaultBoard();
        board.oVideoInputs[0].oSource = row.oSource;
        Start(board);
        ASSERT_EQ(0u, Status(Command(Registration(0, sc_ui64IdA))));
        const std::vector<uint8_t> reply = Command(IdRecord(PAVO_GetVideoDetectionResults, sc_ui64IdA));
        EXPECT_EQ(0u, Status(reply));
        EXPECT_EQ(row.uiPresent, U32(reply, 8));
        EXPECT_EQ(1u, U32(reply, 12)); // the input reports HDMI either way
        const tagLVideo_VidParam& t = row.oSource.oTiming;
        // The order is that of the reply, where these eleven words fill offsets 16 to 56 and the
        // flags follow at 60. Without a signal each of them must be zero.
        const uint32_t words[11] = {t.uiHActive,    t.uiVActive, t.uiVRateHz,     t.uiHRateKHz,
                                    t.uiPixelClockKHz, t.uiHFrontPorch, t.uiHSync, t.uiHBackPorch,
                                    t.uiVFrontPorch, t.uiVSync,  t.uiVBackPorch};
        for (uint32_t i = 0; i < 11; ++i)
            EXPECT_EQ(row.uiPresent != 0 ? words[i] : 0u, U32(reply, 16 + 4 * i)) << "word " << i;
        EXPECT_EQ(row.uiFlags, U32(reply, 60));
        EXPECT_EQ(row.uiColourModel, U32(reply, 72));
        EXPECT_EQ(row.uiInterlaced, U32(reply, 76));
        const PAVOServer::VideoInInfo* input = Peer().VideoIn(0);
        ASSERT_NE(nullptr, input);
        // The expected format is computed with the server's own functions, so this ties the reply
        // to the source's timing but does not pin the format mapping itself.
        EXPECT_EQ(row.uiPresent != 0 ? Server().TranslatePixelFormat_AurivoxToPAVO(
                                           Server().GetCapturePixelFormat(row.oSource.oTiming), 1)
                                     : 0u,
                  U32(reply, 80));
        EXPECT_EQ(row.uiPeriodUs, input->uiFramePeriodUs);
        // Without a signal the stored colour space is 2, which is not reported.
        EXPECT_EQ(row.uiPresent != 0 ? (t.uiFlags >> 5) & 0xFu : 2u, input->oSource.uiColorSpace);
        // Capture buffers are made at registration if there is a signal; without one the
        // registration still succeeds, but without buffers.
        EXPECT_EQ(row.uiPresent, input->uiBuffersExist);
    }
}

TEST_F(PAVOServerVideoInTest, OverrideVideoTimingsIsRefusedWhateverTheRecord)
{
    Start(AurivoxStandIn_DefaultBoard());
    // Eight bytes are the bare header. The same 266 for each size shows that the refusal does not
    // depend on the record's contents or length.
    for (size_t size : {size_t(8), size_t(64), size_t(200)})
    {
        SCOPED_TRACE(size);
        EXPECT_EQ(266u, Status(Command(Record(PAVO_OverrideVideoTimings, 1, size))));
    }
}

TEST_F(PAVOServerVideoInTest, EdidCommandsReachTheInputsOwnConnector)
{
    Start(ShiftedBoard());
    ASSERT_EQ(0u, Status(Command(Registration(0, sc_ui64IdA))));
    ASSERT_EQ(0u, Status(Command(Registration(1, sc_ui64IdB))));
    // Building the board a second time gives the same pattern, so this equals what connector 1 was
    // loaded with.
    const std::vector<uint8_t> store = ShiftedBoard().oConnectors[1].oEdid;

    // No override: the connector's EDID.
    std::vector<uint8_t> reply = Command(IdRecord(PAVO_GetInputEdid, sc_ui64IdA));
    ASSERT_EQ(0u, Status(reply));
    EXPECT_EQ(256u, U32(reply, 264));
    // In the reply the EDID area runs from offset 8 to 264 and its size word follows at 264.
    EXPECT_EQ(store, std::vector<uint8_t>(reply.begin() + 8, reply.begin() + 264));

    // A 128-byte override is read back as such, from connector 1.
    const std::vector<uint8_t> small = Pattern(128, 0x11);
    EXPECT_EQ(0u, Status(Command(SetEdid(sc_ui64IdA, small, 128, 0))));
    uint32_t size = 0;
    // The override is looked up on connector 1 directly on the device, not through the server, to
    // show where the command for input 0 landed.
    EXPECT_EQ(LStatus_OK, LBoard_GetEdidOverrideSize(Device(), 1, &size));
    EXPECT_EQ(128u, size);
    reply = Command(IdRecord(PAVO_GetInputEdid, sc_ui64IdA));
    ASSERT_EQ(0u, Status(reply));
    EXPECT_EQ(128u, U32(reply, 264));
    EXPECT_EQ(small, std::vector<uint8_t>(reply.begin() + 8, reply.begin() + 136));

    // A 256-byte override: read through the connector's EDID, size 256.
    EXPECT_EQ(0u, Status(Command(SetEdid(sc_ui64IdA, Pattern(256, 0x22), 256, 0))));
    reply = Command(IdRecord(PAVO_GetInputEdid, sc_ui64IdA));
    ASSERT_EQ(0u, Status(reply));
    EXPECT_EQ(256u, U32(reply, 264));

    // A removal ignores the bytes and the size.
    EXPECT_EQ(0u, Status(Command(SetEdid(sc_ui64IdA, Pattern(256, 0x33), 999, 1))));
    // Preset to a value other than 0, so that a call which left it untouched would fail the check
    // below.
    size = 7;
    LBoard_GetEdidOverrideSize(Device(), 1, &size);
    EXPECT_EQ(0u, size);

    // Each row must be refused with status 3, whether the fault lies in the id, the size or the
    // input's lack of a connector.
    struct Row
    {
        const char* pszCase;
        std::vector<uint8_t> oRecord;
    } const rows[] = {
        {"get, input without connector", IdRecord(PAVO_GetInputEdid, sc_ui64IdB)},
        {"set, input without connector", SetEdid(sc_ui64IdB, small, 128, 0)},
        {"get, decoded-stream id", IdRecord(PAVO_GetInputEdid, sc_ui64IdA | (1ull << 53))},
        {"set, size past 256", SetEdid(sc_ui64IdA, small, 257, 0)},
        {"get, unknown id", IdRecord(PAVO_GetInputEdid, sc_ui64IdA + 1)},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.pszCase);
        EXPECT_EQ(3u, Status(Command(row.oRecord)));
    }
    // Connector 0 shares its index with input 0 but does not belong to it, so it must hold no
    // override after all the commands above.
    size = 0;
    LBoard_GetEdidOverrideSize(Device(), 0, &size);
    EXPECT_EQ(0u, size);
}

TEST_F(PAVOServerVideoInTest, SourceChangeRefreshesRemakesBuffersAndNotifies)
{
    Start(AurivoxStandIn_DefaultBoard());
    ASSERT_EQ(0u, Status(Command(Registration(0, sc_ui64IdA))));
    // Counted before the notifications are switched on, because the notice is sent by another
    // thread and may go out at any moment after the source change.
    const uint64_t from = SentOnMainQueue();
    ASSERT_EQ(0u, Server().ActivateNotifications(PAVO_NOTIFY_VIDEO_DETECTION));
    AurivoxStandIn_ChangeSource(Device(), 0, StandInSource(1280, 720, 50, LVideo_VidParamFlag_HSYNC_POSITIVE));
    WaitSent(from, 1);
    // This is a copy, so the reference to the notice taken from it stays valid while later
    // commands add messages.
    const std::vector<AurivoxStandIn_Message> messages = Messages();
    ASSERT_FALSE(messages.empty());
    const std::vector<uint8_t>& notice = messages.back().oPayload;
    EXPECT_EQ(58u, U32(notice, 0));
    EXPECT_EQ(1u, U32(notice, 8));
    EXPECT_EQ(sc_ui64IdA, U64(notice, 16));

    const std::vector<uint8_t> reply = Command(IdRecord(PAVO_GetVideoDetectionResults, sc_ui64IdA));
    EXPECT_EQ(1280u, U32(reply, 16));
    EXPECT_EQ(720u, U32(reply, 20));
    EXPECT_EQ(50u, U32(reply, 24));
    // Positive horizontal sync alone is reported as 0x4.
    EXPECT_EQ(0x4u, U32(reply, 60));
    uint32_t width = 0;
    uint32_t height = 0;
    tagLPixelFormat format = static_cast<tagLPixelFormat>(0);
    uint32_t count = 0;
    LHandleVideoIn* handle = nullptr;
    // The buffers are inspected through a read-only handle of the test's own, which must be
    // released again. Their size shows that they were remade for 1280x720.
    ASSERT_EQ(LStatus_OK, LVideoIn_GetHandle(Device(), 0, LAccessMode_READONLY, &handle));
    EXPECT_EQ(LStatus_OK, LVideoIn_GetBufferAttributes(handle, &width, &height, &format, &count));
    LVideoIn_ReleaseHandle(handle);
    EXPECT_EQ(1280u, width);
    EXPECT_EQ(720u, height);
    EXPECT_EQ(3u, count);
    EXPECT_EQ(1u, Peer().VideoIn(0)->uiNewBuffers);
}

// Without a source the registration leaves no capture buffers. A start then answers 0 but logs 281
// and leaves the capture state at 0. A slot with no input at all answers 12 instead.
TEST_F(PAVOServerVideoInTest, StartBeforeTheBuffersExistLogs281AndAnswers0)
{
    AurivoxStandIn_Board board = AurivoxStandIn_DefaultBoard();
    board.oVideoInputs[0].oSource = AurivoxStandIn_Source();
    Start(board);
    ASSERT_EQ(0u, Status(Command(Registration(0, sc_ui64IdA))));
    EXPECT_EQ(0u, Peer().StartVideoInCapture(Peer().Slot(0)));
    EXPECT_TRUE(Logged("StartVideoInCapture:281"));
    EXPECT_EQ(0u, Peer().VideoIn(0)->uiCaptureState.load());
    EXPECT_EQ(12u, Peer().StartVideoInCapture(Peer().Slot(3)));
}

TEST_F(PAVOServerVideoInTest, BufferUpdateOnACaptureThatStaysBusyAnswers15)
{
    Start(AurivoxStandIn_DefaultBoard());
    // A record no capture thread serves, held in state 1.
    PAVOServer::VideoInInfo* input = new PAVOServer::VideoInInfo();
    input->ui64InputId = sc_ui64IdB;
    input->uiCaptureState.store(1);
    PAVOServer::InputStreamInfo& slot = Peer().Slot(5);
    // The slot's input pointer is shared with the server's threads, so it is set under the input
    // lock.
    ASSERT_TRUE(Peer().Os().Mutex_Acquire(slot.poInputLock, 0xFFFFFFFFu));
    slot.poFrameInput = input;
    Peer().Os().Mutex_Release(slot.poInputLock);
    // The clock starts at 0, so its later reading is the time slept. Other threads may sleep on
    // the same clock, which is why the check below is a lower bound.
    OsServicesTestClock_Enable(0);
    EXPECT_EQ(15u, Peer().UpdateLVideoInBuffers(slot));
    // 101 sleeps of 10 ms on the test clock.
    EXPECT_GE(OsServicesTestClock_GetNs(), 1010ull * 1000000ull);
    EXPECT_EQ(12u, Peer().UpdateLVideoInBuffers(Peer().Slot(6)));
}

// Counters rise by 16 per frame, so a gain of n times 16 means n - 1 skipped: 64 - 16 = 48 gives
// 2, and 176 gives 10. A gain that is not a multiple of 16, no gain, or a counter that went back
// gives 0.
TEST(PAVOServerSkippedFields, OnlyAWholeFrameStepCountsSkips)
{
    struct Row
    {
        uint64_t ui64Counter, ui64Last;
        uint32_t uiSkipped;
    } const rows[] = {
        {64, 16, 2}, {32, 16, 0}, {48, 16, 1}, {16, 16, 0}, {16, 64, 0}, {20, 16, 0}, {16 + 16 * 11, 16, 10},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.ui64Counter);
        EXPECT_EQ(row.uiSkipped, PAVOServerTestPeer::SkippedFields(row.ui64Counter, row.ui64Last));
    }
}

TEST_F(PAVOServerVideoInTest, WithoutTargetsEachCapturedBufferIsReleasedAtOnce)
{
    Start(AurivoxStandIn_DefaultBoard());
    // Held before the registration, so that the frames come from the ProduceFrames calls below and
    // their number is exact.
    AurivoxStandIn_HoldProducer(Device(), 0, true);
    ASSERT_EQ(0u, Status(Command(Registration(0, sc_ui64IdA))));
    ASSERT_EQ(0u, Peer().StartVideoInCapture(Peer().Slot(0)));
    const std::string timeout = "VideoIn[4369] LVideoIn_GetNextBuffer: LStatus_TIMEOUT\n";
    // Six frames into three capture buffers: each one must have been given
    // back for the next to find a free buffer. The hand-off is the thread's
    // next buffer wait timing out with nothing ready.
    for (uint32_t frame = 0; frame < 6; ++frame)
    {
        SCOPED_TRACE(frame);
        // Two more time-outs are awaited because the first may belong to a wait that was already
        // ending when this count was taken.
        const size_t before = CountLines(timeout);
        ASSERT_EQ(1u, AurivoxStandIn_ProduceFrames(Device(), 0, 1));
        while (CountLines(timeout) < before + 2)
            std::this_thread::yield();
    }
    EXPECT_EQ(1u, Peer().VideoIn(0)->uiCaptureState.load());
}

// An idle registered input with the detection gate open: the capture thread
// and the completion thread end each pass in a sleep (10 ms and 1 ms), so
// neither spins. With their sleeps held the clock moves only pass by pass.
TEST_F(PAVOServerVideoInTest, IdlePassesSleepRatherThanSpin)
{
    Start(AurivoxStandIn_DefaultBoard());
    ASSERT_EQ(0u, Status(Command(Registration(0, sc_ui64IdA))));
    ASSERT_EQ(0u, Server().ActivateNotifications(PAVO_NOTIFY_VIDEO_DETECTION));
    OsServicesTestClock_Enable(0);
    OsServicesTestClock_HoldSleeps();
    // Two sleepers are the capture and the completion thread. If one of them stopped sleeping,
    // this wait would not be met.
    OsServicesTestClock_WaitForHeldSleeps(2);
    const uint64_t start = OsServicesTestClock_GetNs();
    const uint32_t passes = 20;
    for (uint32_t i = 0; i < passes; ++i)
    {
        OsServicesTestClock_PassHeldSleeps();
        OsServicesTestClock_WaitForHeldSleeps(2);
    }
    // Each pass moves the clock by 10 ms for one thread and 1 ms for the other, so 20 passes make
    // at least 220 ms.
    EXPECT_GE(OsServicesTestClock_GetNs() - start, passes * 11ull * 1000000ull);
    EXPECT_EQ(0u, Peer().VideoIn(0)->uiCaptureState.load());
}

TEST(PAVOThreadProfile, ClassifiesPassesAndReportsEvery15Seconds)
{
    // This test has no fixture, and it checks that the system log is empty, so lines left by
    // earlier tests must go first.
    SimPavoAppliance::Reset();
    PAVOThreadProfile profile(g_oVideoInProfileKind, 0x40000000001111ull);
    // A pass is classified when the next one begins. Marking all of 0 to 6 makes it Ok, and
    // marking 0 to 2 makes it Wait; the bits of those passes do not appear under Other.
    const uint32_t ok[] = {0, 1, 2, 3, 4, 5, 6};
    profile.BeginPass(1000);
    for (uint32_t bit : ok)
        profile.Progress(bit);
    profile.BeginPass(1001); // Ok
    for (uint32_t bit : {0u, 1u, 2u})
        profile.Progress(bit);
    profile.BeginPass(1002); // Wait
    for (uint32_t bit : {0u, 1u, 2u, 3u})
        profile.Progress(bit);
    profile.Failure(3);
    profile.BeginPass(1003); // a time-out: its bits count
    // Only the third pass shows in the Other columns, with bits 0 to 3, and its failure 3 shows in
    // the fourth Fail column. Columns at zero print as dashes, whereas Ok and Wait print their
    // number.
    EXPECT_EQ("VidIn [0x0040000000001111] -  Ok:  1, Wait:  1, Other: ( 1,  1,  1,  1, --, --, --, --, --, --, --, "
              "--, --), Fail: (--, --, --,  1, --, --, --, --, --, --, --)\n",
              profile.ReportLine());
    EXPECT_TRUE(SimPavoAppliance::SysLogLines().empty());
    // The pass begun at 1003 marked nothing: a Wait pass.
    profile.BeginPass(1000 + 15001);
    // The pass began 15001 ms after the first one, so a report line is written. It already
    // includes the pass that this call closed, and the counters are cleared afterwards.
    ASSERT_EQ(1u, SimPavoAppliance::SysLogLines().size());
    EXPECT_EQ(0u, SimPavoAppliance::SysLogLines()[0].sText.find("VidIn [0x0040000000001111] -  Ok:  1, Wait:  2"));
    // The counts start again.
    EXPECT_EQ(0u, profile.ReportLine().find("VidIn [0x0040000000001111] -  Ok:  0, Wait:  0"));
}

// A source change met while the capture stays busy past the detection
// thread's 100 waits is kept and handled once the capture is free.
TEST_F(PAVOServerVideoInTest, SourceChangeDuringABusyCaptureIsKeptForLaterRounds)
{
    Start(AurivoxStandIn_DefaultBoard());
    ASSERT_EQ(0u, Status(Command(Registration(0, sc_ui64IdA))));
    PAVOServer::InputStreamInfo& slot = Peer().Slot(0);
    // The state is changed under the input lock, as the server's threads work on the same record.
    // A failed ASSERT leaves the lambda, not the test.
    auto setState = [&](uint32_t state) {
        ASSERT_TRUE(Peer().Os().Mutex_Acquire(slot.poInputLock, 0xFFFFFFFFu));
        Peer().VideoIn(0)->uiCaptureState.store(state);
        Peer().Os().Mutex_Release(slot.poInputLock);
    };
    // A state other than 0 keeps the detection thread from touching the buffers.
    setState(3);
    OsServicesTestClock_Enable(0);
    OsServicesTestClock_HoldSleeps();
    OsServicesTestClock_WaitForHeldSleeps(1); // the completion thread
    const uint64_t from = SentOnMainQueue();
    ASSERT_EQ(0u, Server().ActivateNotifications(PAVO_NOTIFY_VIDEO_DETECTION));
    AurivoxStandIn_ChangeSource(Device(), 0, StandInSource(1280, 720, 50, 0));
    // Each step: one wait of the detection thread, one completion pass.
    OsServicesTestClock_WaitForHeldSleeps(2);
    // With 150 steps the detection thread runs past its 100 waits at least once, so the change has
    // to survive a round that gave up.
    for (uint32_t step = 0; step < 150; ++step)
    {
        OsServicesTestClock_PassHeldSleeps();
        OsServicesTestClock_WaitForHeldSleeps(2);
    }
    // Both threads are held in a sleep here, so the value is steady. The old width shows that the
    // refresh has not yet taken place.
    EXPECT_EQ(1920u, Peer().VideoIn(0)->oSource.uiVisibleWidth);
    // The capture must be free before the sleeps are released, or the detection thread would go on
    // meeting a busy input.
    setState(0);
    OsServicesTestClock_ReleaseSleeps();
    WaitSent(from, 1);
    const std::vector<uint8_t> reply = Command(IdRecord(PAVO_GetVideoDetectionResults, sc_ui64IdA));
    EXPECT_EQ(1280u, U32(reply, 16));
    EXPECT_EQ(720u, U32(reply, 20));
}

// Frames lost between two captured buffers are told to the client once it
// has queued buffers: a counter step of 48 is 2 skipped fields, cause 2.
TEST_F(PAVOServerVideoInTest, SkippedFieldsAreReportedWithCause2)
{
    Start(AurivoxStandIn_DefaultBoard());
    AurivoxStandIn_HoldProducer(Device(), 0, true);
    ASSERT_EQ(0u, Status(Command(Registration(0, sc_ui64IdA))));
    ASSERT_EQ(0u, Server().ActivateNotifications(PAVO_NOTIFY_FRAME_DROPPED));
    // The queue count is written under the slot lock and before the capture starts, so the capture
    // thread sees a client that has queued buffers from its first frame.
    ASSERT_TRUE(Peer().Os().Mutex_Acquire(Peer().Slot(0).poSlotLock, 0xFFFFFFFFu));
    Peer().Slot(0).uiBuffersQueued = 1; // as the first queued buffer sets it
    Peer().Os().Mutex_Release(Peer().Slot(0).poSlotLock);
    ASSERT_EQ(0u, Peer().StartVideoInCapture(Peer().Slot(0)));
    const std::string timeout = "VideoIn[4369] LVideoIn_GetNextBuffer: LStatus_TIMEOUT\n";
    size_t before = CountLines(timeout);
    ASSERT_EQ(1u, AurivoxStandIn_ProduceFrames(Device(), 0, 1)); // counter 16
    // The first frame must have been taken before the burst, as its counter of 16 is the value the
    // next step is measured from.
    while (CountLines(timeout) < before + 2)
        std::this_thread::yield();
    const uint64_t from = SentOnMainQueue();
    // Five frames into three buffers: frames 2 and 3 are overwritten, the
    // next one taken has counter 64.
    ASSERT_EQ(5u, AurivoxStandIn_ProduceFrames(Device(), 0, 5));
    // The six frames carry counters 16, 32, 48, 64, 80 and 96. The step from 16 to 64 is 48, hence
    // 48 / 16 - 1 = 2 skipped.
    WaitSent(from, 1);
    const std::vector<AurivoxStandIn_Message> messages = Messages();
    ASSERT_FALSE(messages.empty());
    const std::vector<uint8_t>& notice = messages.back().oPayload;
    EXPECT_EQ(8u, U32(notice, 8));
    EXPECT_EQ(sc_ui64IdA, U64(notice, 16));
    EXPECT_EQ(0u, U64(notice, 24));
    EXPECT_EQ(2u, U32(notice, 32));
    EXPECT_EQ(2u, U32(notice, 56));
    before = CountLines(timeout);
    // Once the waits time out again the remaining frames have been taken, so a further notice
    // would have been sent by now. The steps from 64 to 80 and from 80 to 96 are 16 each, which is
    // no skip.
    while (CountLines(timeout) < before + 2)
        std::this_thread::yield();
    EXPECT_EQ(from + 1, SentOnMainQueue()); // 80 and 96 follow without a skip
}

} // namespace PAVOServerVideoInTests
