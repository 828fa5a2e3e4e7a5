// End-to-end harness: pavoServerSim runs as its own process on a stand-in
// board description, and the test is its remote client over the stand-in
// channel's Unix-domain socket. The client listens before it starts the
// server, so the server's channel connects at start-up without a retry. The
// scenarios run in order on one server; SIGTERM ends it, with exit status 0
// and no sanitizer report. Time limits only guard against a hung server.
#include <gtest/gtest.h>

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
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "AurivoxStandIn.h"

extern char** environ;

namespace
{
constexpr uint32_t kGuardMs = 120000;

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
        std::ofstream(m_sBoard) << kBoard;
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
    }

    bool Submit(uint32_t tag, const std::vector<uint8_t>& record)
    {
        return AurivoxStandIn_RemoteSubmit(m_poClient, 1, tag, record.data(), static_cast<uint32_t>(record.size()));
    }

    // The next whole message the server sent (its chunks follow each other).
    bool Receive(Message& message)
    {
        message = Message();
        uint32_t total = 0;
        do
        {
            uint8_t clientId = 0;
            AurivoxStandIn_Chunk chunk;
            if (!AurivoxStandIn_RemoteReceive(m_poClient, kGuardMs, &clientId, &chunk))
                return false;
            EXPECT_EQ(1, clientId);
            std::memcpy(&total, chunk.aucHead + 16, sizeof(total));
            std::memcpy(&message.uiTag, chunk.aucHead + 20, sizeof(message.uiTag));
            message.oPayload.insert(message.oPayload.end(), chunk.oPayload.begin(), chunk.oPayload.end());
        } while (message.oPayload.size() < total);
        return true;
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

    std::string m_sSocket;
    std::string m_sBoard;
    std::string m_sErrors;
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

    std::string errors;
    EXPECT_EQ(0, Stop(errors));
    EXPECT_EQ(std::string::npos, errors.find("Sanitizer")) << errors;
    EXPECT_EQ(std::string::npos, errors.find("runtime error")) << errors;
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

    std::string errors;
    EXPECT_EQ(0, Stop(errors));
    EXPECT_EQ(std::string::npos, errors.find("Sanitizer")) << errors;
    EXPECT_EQ(std::string::npos, errors.find("runtime error")) << errors;
}
