// End-to-end harness: pavoServerSim runs as its own process on a stand-in
// board description, and the test is its remote client over the stand-in
// channel's Unix-domain socket. The client listens before it starts the
// server, so the server's channel connects at start-up without a retry. The
// scenarios run in order on one server; SIGTERM ends it, with exit status 0
// and no sanitizer report. Time limits only guard against a hung server.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <fstream>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "AurivoxStandIn.h"
#include "PAVOFrameRecords.h"
#include "PAVOVideoInRecords.h"

extern char** environ;

namespace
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

uint32_t U32(const std::vector<uint8_t>& bytes, size_t offset)
{
    uint32_t value = 0;
    std::memcpy(&value, bytes.data() + offset, sizeof(value));
    return value;
}

uint64_t U64(const std::vector<uint8_t>& bytes, size_t offset)
{
    uint64_t value = 0;
    std::memcpy(&value, bytes.data() + offset, sizeof(value));
    return value;
}

// A record of that type, reply flag and size (the rest zero).
std::vector<uint8_t> Record(uint32_t type, uint32_t reply, size_t size)
{
    std::vector<uint8_t> bytes(size, 0);
    std::memcpy(bytes.data(), &type, sizeof(type));
    std::memcpy(bytes.data() + 4, &reply, sizeof(reply));
    return bytes;
}

struct Message
{
    uint8_t ucClient = 0;
    uint32_t uiTag = 0;
    std::vector<uint8_t> oPayload;
};

class PavoServerEndToEndTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const std::string base = "/tmp/pavo-e2e-" + std::to_string(::getpid());
        m_sSocket = base + ".sock";
        m_sBoard = base + ".board";
        m_sErrors = base + ".err";
        m_sMemory = base + ".mem";
        const int fd = ::open(m_sMemory.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(0, ::ftruncate(fd, kMemoryBytes));
        void* memory = ::mmap(nullptr, kMemoryBytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        ::close(fd);
        ASSERT_NE(MAP_FAILED, memory);
        m_pMemory = static_cast<uint8_t*>(memory);
        std::ofstream(m_sBoard) << kBoard << "clientmemory " << kBus << " " << kMemoryBytes << " " << m_sMemory
                                << "\n";
        m_poClient = AurivoxStandIn_RemoteListen(m_sSocket.c_str());
        ASSERT_NE(nullptr, m_poClient);

        std::vector<std::string> env;
        for (char** e = environ; *e != nullptr; ++e)
            env.emplace_back(*e);
        env.push_back(std::string(AURIVOX_STANDIN_SOCKET_VARIABLE) + "=" + m_sSocket);
        env.push_back(std::string(AURIVOX_STANDIN_BOARD_VARIABLE) + "=" + m_sBoard);
        std::vector<char*> envp;
        for (std::string& e : env)
            envp.push_back(&e[0]);
        envp.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, m_sErrors.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0644);
        posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
        char program[] = PAVO_SERVER_SIM_PATH;
        char name[] = "pavoServerSim";
        char* argv[] = {name, nullptr};
        const int spawned = ::posix_spawn(&m_iPid, program, &actions, nullptr, argv, envp.data());
        posix_spawn_file_actions_destroy(&actions);
        ASSERT_EQ(0, spawned);
        ASSERT_TRUE(AurivoxStandIn_RemoteAccept(m_poClient, kGuardMs));
    }

    void TearDown() override
    {
        if (m_iPid > 0)
        {
            ::kill(m_iPid, SIGKILL);
            ::waitpid(m_iPid, nullptr, 0);
        }
        if (m_poClient != nullptr)
            AurivoxStandIn_RemoteClose(m_poClient);
        std::remove(m_sBoard.c_str());
        std::remove(m_sErrors.c_str());
        if (m_pMemory != nullptr)
            ::munmap(m_pMemory, kMemoryBytes);
        std::remove(m_sMemory.c_str());
    }

    bool Submit(uint32_t tag, const std::vector<uint8_t>& record)
    {
        return AurivoxStandIn_RemoteSubmit(m_poClient, 1, tag, record.data(), static_cast<uint32_t>(record.size()));
    }

    // The next whole message the server sent (its chunks follow each other),
    // to client 1.
    bool Receive(Message& message)
    {
        if (!ReceiveAny(message))
            return false;
        EXPECT_EQ(1, message.ucClient);
        return true;
    }

    // The next whole message on the link: to client 1, or a control answer.
    bool ReceiveAny(Message& message)
    {
        message = Message();
        uint32_t total = 0;
        do
        {
            AurivoxStandIn_Chunk chunk;
            if (!AurivoxStandIn_RemoteReceive(m_poClient, kGuardMs, &message.ucClient, &chunk))
                return false;
            std::memcpy(&total, chunk.aucHead + 16, sizeof(total));
            std::memcpy(&message.uiTag, chunk.aucHead + 20, sizeof(message.uiTag));
            message.oPayload.insert(message.oPayload.end(), chunk.oPayload.begin(), chunk.oPayload.end());
        } while (message.oPayload.size() < total);
        return true;
    }

    // A stand-in control; its result, which must be the next message the
    // link carries (0xFFFFFFFF when it is not).
    uint32_t Control(uint32_t op, uint32_t input, uint32_t value, const char* tag = "")
    {
        AurivoxStandIn_Control control{op, input, value, {}};
        std::strncpy(control.acTag, tag, sizeof(control.acTag));
        Message answer;
        if (!AurivoxStandIn_RemoteControl(m_poClient, control) || !ReceiveAny(answer))
            return 0xFFFFFFFFu;
        EXPECT_EQ(AURIVOX_STANDIN_CONTROL_CLIENT, answer.ucClient);
        EXPECT_EQ(8u, answer.oPayload.size());
        if (answer.ucClient != AURIVOX_STANDIN_CONTROL_CLIENT || answer.oPayload.size() != 8 ||
            U32(answer.oPayload, 0) != op)
            return 0xFFFFFFFFu;
        return U32(answer.oPayload, 4);
    }

    // A command with its reply wanted; the reply, which must come next, of
    // type + 1 and status 0.
    template <typename Record>
    std::vector<uint8_t> Command(Record record, uint32_t type)
    {
        record.oBase.eType = type;
        record.oBase.uiReplyWanted = 1;
        std::vector<uint8_t> bytes(sizeof(record));
        std::memcpy(bytes.data(), &record, sizeof(record));
        Message reply;
        if (!Submit(++m_uiTag, bytes) || !Receive(reply))
        {
            ADD_FAILURE() << "no reply to command " << type;
            return {};
        }
        EXPECT_EQ(m_uiTag, reply.uiTag) << type;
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
    // reply came). Notifications before the reply (tag 0) are passed over.
    uint32_t CommandStatus(std::vector<uint8_t> record)
    {
        const uint32_t wanted = 1;
        std::memcpy(record.data() + 4, &wanted, sizeof(wanted));
        if (!Submit(++m_uiTag, record))
            return 0xFFFFFFFFu;
        Message reply;
        do
        {
            if (!Receive(reply))
                return 0xFFFFFFFFu;
        } while (reply.uiTag == 0);
        EXPECT_EQ(m_uiTag, reply.uiTag);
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
        PAVO_Attrib_ActivateNotifications_In activate = {{0, 0}, PAVO_NOTIFY_FRAME_TRANSFERRED | PAVO_NOTIFY_FRAME_DROPPED};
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

    // SIGTERM, then the exit status and what the server printed (standard
    // output and error, in one file).
    int Stop(std::string& errors)
    {
        ::kill(m_iPid, SIGTERM);
        int status = 0;
        const pid_t ended = ::waitpid(m_iPid, &status, 0);
        m_iPid = -1;
        std::stringstream text;
        text << std::ifstream(m_sErrors).rdbuf();
        errors = text.str();
        if (ended < 0)
            return -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + WTERMSIG(status);
    }

    // Stops the server: it must exit with status 0 and no sanitizer report.
    void ExpectCleanStop()
    {
        std::string errors;
        EXPECT_EQ(0, Stop(errors)) << errors;
        EXPECT_EQ(std::string::npos, errors.find("Sanitizer")) << errors;
        EXPECT_EQ(std::string::npos, errors.find("runtime error")) << errors;
    }

    std::string m_sSocket;
    std::string m_sBoard;
    std::string m_sErrors;
    std::string m_sMemory;
    uint8_t* m_pMemory = nullptr;
    uint32_t m_uiTag = 1000;
    AurivoxStandIn_RemoteClient* m_poClient = nullptr;
    pid_t m_iPid = -1;
};
} // namespace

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
    ASSERT_EQ(1u, Control(AurivoxStandIn_Control_ProduceFrames, 0, 1));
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
        std::vector<uint8_t> bytes(sizeof(in) + 8 * pages.size());
        std::memcpy(bytes.data(), &in, sizeof(in));
        if (!pages.empty())
            std::memcpy(bytes.data() + sizeof(in), pages.data(), 8 * pages.size());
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
        ASSERT_EQ(1u, Control(AurivoxStandIn_Control_ProduceFrames, 0, 1));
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
