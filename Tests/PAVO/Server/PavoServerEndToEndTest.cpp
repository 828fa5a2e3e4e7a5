// End-to-end harness: pavoServerSim runs as its own process on a stand-in
// board description, and the test is its remote client over the stand-in
// channel's Unix-domain socket. The client listens before it starts the
// server, so the server's channel connects at start-up without a retry. The
// scenarios run in order on one server; SIGTERM ends it, with exit status 0
// and no sanitizer report. Time limits only guard against a hung server.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <unistd.h>
#include <vector>

#include "AurivoxStandIn.h"
#include "PAVOFrameRecords.h"
#include "PAVOVideoInRecords.h"
#include "PavoRemoteSession.h"

namespace PavoServerEndToEndTests
{
constexpr uint32_t kGuardMs = 120000;
// Input 0 as the client registers it, and its frames in client memory.
constexpr uint64_t kInput = PAVO_INPUT_ID_BIT | 0x1111;
constexpr uint64_t kBus = 0x40000000ull;
constexpr uint32_t kWidth = 1920;
constexpr uint32_t kHeight = 1080;
constexpr size_t kFrameBytes = kWidth * kHeight * 2;
constexpr size_t kMemoryBytes = (kFrameBytes + 4095) / 4096 * 4096;
const char kBlitTag[8] = "PAVOBLT";

const char kBoard[] = R"(# the board the server process sees
board End-to-end board
connector in 43 0 HDMI In 0
override
connector out 43 0 HDMI Out 0
videoin HDMI In 0
source 1920 1080 60 p yuv422 16
)";

typedef PavoRemoteSession::Message Message;

uint32_t U32(const std::vector<uint8_t>& bytes, size_t offset)
{
    return PavoRemoteSession::U32(bytes, offset);
}

uint64_t U64(const std::vector<uint8_t>& bytes, size_t offset)
{
    return PavoRemoteSession::U64(bytes, offset);
}

std::vector<uint8_t> Record(uint32_t type, uint32_t reply, size_t size)
{
    return PavoRemoteSession::Record(type, reply, size);
}

class PavoServerEndToEndTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const std::string base = "/tmp/pavo-e2e-" + std::to_string(::getpid());
        ASSERT_TRUE(m_oSession.Start(PAVO_SERVER_SIM_PATH, base, kBoard, kMemoryBytes, kBus, kGuardMs))
            << m_oSession.GetError();
        m_pMemory = m_oSession.GetMemory();
    }

    bool Submit(uint32_t tag, const std::vector<uint8_t>& record) { return m_oSession.Submit(tag, record); }

    // The next whole message the server sent, to client 1.
    bool Receive(Message& message)
    {
        if (!m_oSession.ReceiveAny(message))
            return false;
        EXPECT_EQ(1, message.ucClient);
        return true;
    }

    // A stand-in control's result (0xFFFFFFFF when its answer did not come next).
    uint32_t Control(uint32_t op, uint32_t input, uint32_t value, const char* tag = "")
    {
        const uint32_t result = m_oSession.Control(op, input, value, tag);
        EXPECT_NE(0xFFFFFFFFu, result) << "control " << op;
        return result;
    }
    // The same for a control while frames go down the road: notifications the
    // server sends before the answer are kept, in order, for Receive.
    uint32_t ControlAmidNotices(uint32_t op, uint32_t input, uint32_t value, const char* tag = "")
    {
        const uint32_t result = m_oSession.ControlAmidMessages(op, input, value, tag);
        EXPECT_NE(0xFFFFFFFFu, result) << "control " << op;
        return result;
    }

    // A command with its reply wanted; the reply, which must come next, of
    // type + 1 and status 0.
    template <typename Record> std::vector<uint8_t> Command(Record record, uint32_t type)
    {
        Message reply;
        if (!m_oSession.Command(record, type, reply))
        {
            ADD_FAILURE() << "no reply to command " << type;
            return {};
        }
        EXPECT_EQ(1, reply.ucClient) << type;
        EXPECT_EQ(m_oSession.GetTag(), reply.uiTag) << type;
        EXPECT_LE(8u, reply.oPayload.size()) << type;
        if (reply.oPayload.size() >= 8)
        {
            EXPECT_EQ(type + 1, U32(reply.oPayload, 0));
            EXPECT_EQ(0u, U32(reply.oPayload, 4)) << type;
        }
        return reply.oPayload;
    }

    // Input 0 registered with its producer held; the PAVO id of the format
    // it captures.
    void RegisterInput(uint32_t& format)
    {
        ASSERT_EQ(0u, Control(AurivoxStandIn_Control_HoldProducer, 0, 1));
        PAVO_Attrib_GetVideoInputInfo_In input = {{0, 0}, 0, 0, kInput};
        std::vector<uint8_t> reply = Command(input, PAVO_GetVideoInputInfo);
        ASSERT_EQ(sizeof(PAVO_Attrib_GetVideoInputInfo_Out), reply.size());
        EXPECT_EQ(kInput, U64(reply, 8));
        PAVO_Attrib_GetVideoDetectionResults_In detection = {{0, 0}, kInput};
        reply = Command(detection, PAVO_GetVideoDetectionResults);
        ASSERT_EQ(sizeof(PAVO_Attrib_GetVideoDetectionResults_Out), reply.size());
        EXPECT_EQ(1u, U32(reply, 8)); // signal present
        format = U32(reply, offsetof(PAVO_Attrib_GetVideoDetectionResults_Out, ePixelFormat));
        EXPECT_NE(0u, format);
    }

    // A record with its reply wanted; the reply's status (0xFFFFFFFF when no
    // reply came). Notifications before the reply (tag 0) are kept, in
    // order, for the next Receive.
    uint32_t CommandStatus(std::vector<uint8_t> record)
    {
        const uint32_t wanted = 1;
        std::memcpy(record.data() + 4, &wanted, sizeof(wanted));
        const uint32_t tag = m_oSession.NextTag();
        if (!Submit(tag, record))
            return 0xFFFFFFFFu;
        std::vector<Message> notices;
        Message reply;
        for (;;)
        {
            if (!Receive(reply))
            {
                m_oSession.GiveBack(std::move(notices));
                return 0xFFFFFFFFu;
            }
            if (reply.uiTag != 0)
                break;
            notices.push_back(std::move(reply));
        }
        m_oSession.GiveBack(std::move(notices));
        EXPECT_EQ(tag, reply.uiTag);
        if (reply.oPayload.size() < 8)
            return 0xFFFFFFFFu;
        EXPECT_EQ(U32(record, 0) + 1, U32(reply.oPayload, 0));
        return U32(reply.oPayload, 4);
    }

    // The live road up to a queued buffer: input 0 registered with its
    // producer held, frame buffer 0x99 over the client memory in the format
    // the input captures, the targets, notifications 0x2 and 0x8 on, and
    // 0x99 queued on the first target.
    void RegisterAndQueue(const std::vector<uint64_t>& targets)
    {
        uint32_t format = 0;
        RegisterInput(format);

        PAVO_Attrib_CreateFrameBuffer_In buffer;
        std::memset(&buffer, 0, sizeof(buffer));
        buffer.uiWidth = kWidth;
        buffer.uiHeight = kHeight;
        buffer.ePixelFormat = format;
        buffer.uiPitchInBytes = kWidth * 2;
        buffer.ui64FrameBufferId = 0x99;
        buffer.ui64ClientAddress = 0x7F0000000000ull;
        buffer.ui64ContiguousBusAddress = kBus;
        Command(buffer, PAVO_CreateFrameBuffer);
        for (uint64_t id : targets)
        {
            PAVO_Attrib_CreateFrameTarget_In target = {};
            target.ui64SourceId = kInput;
            target.ui64TargetId = id;
            Command(target, PAVO_CreateFrameTarget);
        }
        PAVO_Attrib_ActivateNotifications_In activate = {{0, 0},
                                                         PAVO_NOTIFY_FRAME_TRANSFERRED | PAVO_NOTIFY_FRAME_DROPPED};
        Command(activate, PAVO_ActivateNotifications);
        PAVO_Attrib_AddFrameBuffer_In queue = {};
        queue.ui64TargetId = targets[0];
        queue.ui64FrameBufferId = 0x99;
        Command(queue, PAVO_AddFrameBuffer);
    }

    // Client memory still holds nothing but zeros.
    bool MemoryUntouched()
    {
        return std::all_of(m_pMemory, m_pMemory + kFrameBytes, [](uint8_t b) { return b == 0; });
    }
    // Client memory holds the stand-in's 1080p60 frame number `frame`, one
    // plane of 2 bytes a pixel.
    bool MemoryHoldsFrame(uint32_t frame)
    {
        return AurivoxStandIn_HoldsPattern(m_pMemory, kWidth * 2, kWidth * 2, kHeight, frame);
    }

    int Stop(std::string& errors) { return m_oSession.Stop(errors); }

    // Stops the server: it must exit with status 0 and no sanitizer report.
    void ExpectCleanStop()
    {
        std::string errors;
        EXPECT_EQ(0, Stop(errors)) << errors;
        EXPECT_EQ(std::string::npos, errors.find("Sanitizer")) << errors;
        EXPECT_EQ(std::string::npos, errors.find("runtime error")) << errors;
    }

    PavoRemoteSession m_oSession;
    uint8_t* m_pMemory = nullptr;
};

TEST_F(PavoServerEndToEndTest, ClientScenariosThenStopSignal)
{
    // 57: the notification switch answers a 72-byte type-58 reply, kind word 0.
    std::vector<uint8_t> activate = Record(57, 1, 12);
    activate[8] = 0x8;
    ASSERT_TRUE(Submit(6, activate));
    Message message;
    ASSERT_TRUE(Receive(message));
    EXPECT_EQ(6u, message.uiTag);
    ASSERT_EQ(72u, message.oPayload.size());
    EXPECT_EQ(58u, U32(message.oPayload, 0));
    EXPECT_EQ(0u, U32(message.oPayload, 4));
    for (size_t i = 8; i < 72; ++i)
        ASSERT_EQ(0, message.oPayload[i]) << i;

    // 63: the shared buffer's bus address, which the stand-in handed out.
    ASSERT_TRUE(Submit(4, Record(63, 1, 8)));
    ASSERT_TRUE(Receive(message));
    EXPECT_EQ(4u, message.uiTag);
    ASSERT_EQ(16u, message.oPayload.size());
    EXPECT_EQ(64u, U32(message.oPayload, 0));
    EXPECT_EQ(0u, U32(message.oPayload, 4));
    EXPECT_NE(0u, U64(message.oPayload, 8));

    // 59 is no command: nothing comes back, even with a reply wanted, and its
    // refusal is the oldest error that 61 then finds. The server executes in
    // order, so the next message is the answer to 61.
    ASSERT_TRUE(Submit(59, Record(59, 1, 8)));
    ASSERT_TRUE(Submit(61, Record(61, 1, 8)));
    ASSERT_TRUE(Receive(message));
    EXPECT_EQ(61u, message.uiTag);
    ASSERT_EQ(160u, message.oPayload.size());
    EXPECT_EQ(62u, U32(message.oPayload, 0));
    EXPECT_EQ(0u, U32(message.oPayload, 4));
    EXPECT_EQ(1u, U32(message.oPayload, 8)); // found
    EXPECT_EQ(3u, U32(message.oPayload, 156));

    ExpectCleanStop();
}

// The appliance commands in the server process, whose appliance services are
// the recording fakes: no program, file or restart reaches the machine.
TEST_F(PavoServerEndToEndTest, ApplianceCommandsAgainstTheFakes)
{
    const time_t before = ::time(nullptr);
    struct Row
    {
        const char* szCase;
        std::vector<uint8_t> oRecord;
        uint32_t uiReplySize;
        uint32_t uiStatus;
    };
    std::vector<uint8_t> clock = Record(69, 1, 22);
    const uint16_t year2000[7] = {2000, 1, 1, 0, 0, 0, 0};
    std::memcpy(clock.data() + 8, year2000, sizeof(year2000));
    const Row rows[] = {
        {"board information", Record(3, 1, 12), 340, 0},
        {"board sensor", Record(71, 1, 16), 24, 0},
        {"clock a day or more apart", clock, 8, 0},
        {"adapter status", Record(47, 1, 12), 20, 0},
        {"adapter configuration notice", Record(49, 1, 696), 16, 0},
        {"adapter configuration", Record(51, 1, 12), 676, 0},
        {"address configuration set", Record(53, 1, 284), 16, 0},
        {"address configuration", Record(55, 1, 12), 280, 0},
        {"maintenance reboot without its marker folder", Record(67, 1, 8), 160, 1},
    };
    uint32_t tag = 100;
    std::vector<std::vector<uint8_t>> replies;
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.szCase);
        ASSERT_TRUE(Submit(++tag, row.oRecord));
        Message message;
        ASSERT_TRUE(Receive(message));
        EXPECT_EQ(tag, message.uiTag);
        ASSERT_EQ(row.uiReplySize, message.oPayload.size());
        EXPECT_EQ(U32(row.oRecord, 0) + 1, U32(message.oPayload, 0));
        EXPECT_EQ(row.uiStatus, U32(message.oPayload, 4));
        replies.push_back(message.oPayload);
    }
    EXPECT_STREQ("End-to-end board", reinterpret_cast<const char*>(replies[0].data()) + 8);
    EXPECT_EQ(1u, U32(replies[0], 328)); // one input connector
    EXPECT_EQ(1u, U32(replies[0], 336)); // the board sensor alone
    EXPECT_EQ(1u, U32(replies[1], 12));  // kind 1
    EXPECT_EQ(1u, U32(replies[8], 8));
    EXPECT_EQ(1034u, replies[8][152] | (replies[8][153] << 8));
    EXPECT_EQ(1u, U32(replies[8], 156));
    // The request for the year 2000 went to the fake clock, not the machine's.
    EXPECT_LT(std::labs(static_cast<long>(::time(nullptr) - before)), 3600L);

    ExpectCleanStop();
}

// The live road across the two processes: one frame of the held source is
// made, and its copy waits on the paused queue, so client memory is still
// untouched; the queue's release is answered before the frame-transferred
// notification (buffer id, frame stamp, 1) arrives, and then client memory
// holds the frame byte for byte.
TEST_F(PavoServerEndToEndTest, LiveRoadFrameReachesClientMemoryAfterThePausedCopy)
{
    ASSERT_EQ(0u, Control(AurivoxStandIn_Control_PauseQueues, 0, 1, kBlitTag)); // no target yet
    RegisterAndQueue({0x55});
    ASSERT_EQ(1u, Control(AurivoxStandIn_Control_ProduceFrames, 0, 1));
    EXPECT_LE(1u, Control(AurivoxStandIn_Control_AwaitQueuedWork, 0, 1, kBlitTag));
    EXPECT_TRUE(MemoryUntouched());

    // The answer to the release comes first: nothing was sent while paused.
    EXPECT_EQ(1u, Control(AurivoxStandIn_Control_PauseQueues, 0, 0, kBlitTag));
    Message notice;
    ASSERT_TRUE(Receive(notice));
    EXPECT_EQ(0u, notice.uiTag);
    ASSERT_EQ(72u, notice.oPayload.size());
    EXPECT_EQ(58u, U32(notice.oPayload, 0));
    EXPECT_EQ(PAVO_NOTIFY_FRAME_TRANSFERRED, U32(notice.oPayload, 8));
    EXPECT_EQ(0x99u, U64(notice.oPayload, 16));
    EXPECT_EQ(1000000u / 60u, U64(notice.oPayload, 24)); // the frame stamp of frame 1
    EXPECT_EQ(1u, U32(notice.oPayload, 32));
    EXPECT_TRUE(MemoryHoldsFrame(1));

    ExpectCleanStop();
}

// Two targets on the input, a buffer queued on the first only: the frame
// reaches the buffer, and the second target drops it with cause 1.
TEST_F(PavoServerEndToEndTest, LiveRoadTargetWithoutABufferDropsTheFrameWithCause1)
{
    RegisterAndQueue({0x55, 0x56});
    // The transfer and the drop may be told before the answer.
    ASSERT_EQ(1u, ControlAmidNotices(AurivoxStandIn_Control_ProduceFrames, 0, 1));
    std::vector<uint8_t> transferred;
    std::vector<uint8_t> dropped;
    while (transferred.empty() || dropped.empty())
    {
        Message notice;
        ASSERT_TRUE(Receive(notice));
        ASSERT_EQ(72u, notice.oPayload.size());
        ASSERT_EQ(58u, U32(notice.oPayload, 0));
        const uint32_t kind = U32(notice.oPayload, 8);
        ASSERT_TRUE(kind == PAVO_NOTIFY_FRAME_TRANSFERRED || kind == PAVO_NOTIFY_FRAME_DROPPED) << kind;
        std::vector<uint8_t>& slot = kind == PAVO_NOTIFY_FRAME_TRANSFERRED ? transferred : dropped;
        ASSERT_TRUE(slot.empty()) << "a second notification of kind " << kind;
        slot = notice.oPayload;
    }
    EXPECT_EQ(0x99u, U64(transferred, 16));
    EXPECT_EQ(1u, U32(transferred, 32));
    EXPECT_EQ(kInput, U64(dropped, 16));
    EXPECT_EQ(0x56u, U64(dropped, 24));
    EXPECT_EQ(PAVO_DROP_DELIVERY, U32(dropped, 32));
    EXPECT_EQ(1u, U32(dropped, 56));
    EXPECT_TRUE(MemoryHoldsFrame(1));

    ExpectCleanStop();
}

// Buffers whose geometry the client may get wrong, one row after the other on
// one server: a frame goes down the road after each, and the server lives
// on, with client memory outside the image untouched and the image whole.
TEST_F(PavoServerEndToEndTest, LiveRoadBuffersOfOddGeometryKeepToTheirImage)
{
    uint32_t format = 0;
    RegisterInput(format);
    PAVO_Attrib_CreateFrameTarget_In target = {};
    target.ui64SourceId = kInput;
    target.ui64TargetId = 0x55;
    Command(target, PAVO_CreateFrameTarget);
    PAVO_Attrib_ActivateNotifications_In activate = {{0, 0}, PAVO_NOTIFY_FRAME_TRANSFERRED | PAVO_NOTIFY_FRAME_DROPPED};
    Command(activate, PAVO_ActivateNotifications);

    // A request whose inline page list follows it.
    auto request = [](const PAVO_Attrib_CreateFrameBuffer_In& in, const std::vector<uint64_t>& pages) {
        // Appended, not copied into a sized vector: g++'s -Warray-bounds
        // takes that copy for an access out of bounds (a false positive).
        const uint8_t* head = reinterpret_cast<const uint8_t*>(&in);
        const uint8_t* list = reinterpret_cast<const uint8_t*>(pages.data());
        std::vector<uint8_t> bytes(head, head + sizeof(in));
        bytes.insert(bytes.end(), list, list + 8 * pages.size());
        return bytes;
    };
    PAVO_Attrib_CreateFrameBuffer_In narrow;
    std::memset(&narrow, 0, sizeof(narrow));
    narrow.oBase.eType = PAVO_CreateFrameBuffer;
    narrow.uiWidth = kWidth;
    narrow.uiHeight = kHeight;
    narrow.ePixelFormat = format;
    narrow.uiPitchInBytes = 256;
    narrow.ui64FrameBufferId = 0x99;
    narrow.ui64ClientAddress = 0x7F0000000000ull;
    narrow.ui64ContiguousBusAddress = kBus;
    // 64 x 16 pixels 256 bytes into its first page, in the other 2-byte
    // 4:2:2 code: the default transform converts it (the stand-in's marker).
    PAVO_Attrib_CreateFrameBuffer_In offset = narrow;
    offset.uiWidth = 64;
    offset.uiHeight = 16;
    offset.ePixelFormat = format == 10 ? 9 : 10;
    offset.uiPitchInBytes = 128;
    offset.ui64ClientAddress = 0x7F0000000000ull | 256;
    offset.ui64ContiguousBusAddress = 0;
    offset.uiPageCount = 2;
    struct Row
    {
        const char* szCase;
        std::vector<uint8_t> oRequest;
        uint32_t uiStatus;
        size_t uiImageOffset;
        size_t uiImageBytes;
    };
    const Row rows[] = {
        {"width 1920 at a pitch of 256 bytes: refused", request(narrow, {}), 3, 0, 0},
        {"an image 256 bytes into its page, through the default transform",
         request(offset, {kBus >> 12, (kBus >> 12) + 1}), 0, 256, 64 * 16 * 2},
    };
    const uint8_t sentinel = 0x5A;
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.szCase);
        std::memset(m_pMemory, sentinel, kMemoryBytes);
        EXPECT_EQ(row.uiStatus, CommandStatus(row.oRequest));
        PAVO_Attrib_AddFrameBuffer_In queue = {};
        queue.oBase.eType = PAVO_AddFrameBuffer;
        queue.ui64TargetId = 0x55;
        queue.ui64FrameBufferId = 0x99;
        std::vector<uint8_t> add(sizeof(queue));
        std::memcpy(add.data(), &queue, sizeof(queue));
        EXPECT_EQ(row.uiStatus, CommandStatus(add));
        // The frame's notification may come before the answer.
        ASSERT_EQ(1u, ControlAmidNotices(AurivoxStandIn_Control_ProduceFrames, 0, 1));
        if (row.uiStatus == 0)
        {
            // Its frame arrives; drops of the frames before it may come first.
            Message notice;
            do
            {
                ASSERT_TRUE(Receive(notice));
                ASSERT_EQ(72u, notice.oPayload.size());
            } while (U32(notice.oPayload, 8) != PAVO_NOTIFY_FRAME_TRANSFERRED);
            EXPECT_EQ(0x99u, U64(notice.oPayload, 16));
            PAVO_Attrib_DestroyFrameBuffer_In destroy = {{PAVO_DestroyFrameBuffer, 0}, 0x99, 0};
            std::vector<uint8_t> bytes(sizeof(destroy));
            std::memcpy(bytes.data(), &destroy, sizeof(destroy));
            EXPECT_EQ(0u, CommandStatus(bytes));
        }
        // The server still answers; nothing outside the image was written.
        EXPECT_EQ(0u, CommandStatus(Record(PAVO_GetOldestError, 1, 8)));
        uint8_t* image = m_pMemory + row.uiImageOffset;
        EXPECT_TRUE(std::all_of(m_pMemory, image, [&](uint8_t b) { return b == sentinel; }));
        EXPECT_TRUE(std::all_of(image, image + row.uiImageBytes,
                                [](uint8_t b) { return b == AURIVOX_STANDIN_CONVERSION_MARKER; }));
        EXPECT_TRUE(
            std::all_of(image + row.uiImageBytes, m_pMemory + kMemoryBytes, [&](uint8_t b) { return b == sentinel; }));
    }

    ExpectCleanStop();
}
} // namespace PavoServerEndToEndTests
