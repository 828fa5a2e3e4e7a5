// Stand-in controls sent by a remote client over the channel's link: the
// channel's reader runs each one on the channel's device before it takes the
// next chunk and answers {op, result} on the link. Producer hold and frames
// on request; queues paused by tag (also those made later), a wait for their
// work, and a release answered before the released work's sends.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

#include "AurivoxStandIn.h"

namespace StandInControlTests
{
constexpr uint32_t kGuardMs = 120000; // only against a hung reader
constexpr uint32_t kRefused = 0xFFFFFFFFu;
const auto kYuv422 = static_cast<tagLPixelFormat>(0x02000025);

class StandInControlTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        AurivoxStandIn_SetBoards({AurivoxStandIn_DefaultBoard()});
        ASSERT_EQ(0, Aurivox_Load());
        m_pDevice = Aurivox_GetDevice(0);
        ASSERT_NE(nullptr, m_pDevice);
        m_sPath = "/tmp/standin-control-" + std::to_string(::getpid()) + ".sock";
        m_poClient = AurivoxStandIn_RemoteListen(m_sPath.c_str());
        ASSERT_NE(nullptr, m_poClient);
        const tagLServer_Config config{{1, 0, 0, 0}};
        ::setenv(AURIVOX_STANDIN_SOCKET_VARIABLE, m_sPath.c_str(), 1);
        const int32_t made = LServer_Create(m_pDevice, &config, &m_poServer);
        ::unsetenv(AURIVOX_STANDIN_SOCKET_VARIABLE);
        ASSERT_EQ(0, made);
        ASSERT_TRUE(AurivoxStandIn_RemoteAccept(m_poClient, kGuardMs));
    }
    void TearDown() override
    {
        if (m_poServer != nullptr)
            LServer_Destroy(m_poServer);
        AurivoxStandIn_RemoteClose(m_poClient);
        Aurivox_UnLoad();
        AurivoxStandIn_SetBoards({});
        EXPECT_EQ(0u, AurivoxStandIn_MisuseCount());
    }
    // The answer's op and result, which must be the next chunk on the link.
    std::pair<uint32_t, uint32_t> Answer()
    {
        uint8_t clientId = 0;
        AurivoxStandIn_Chunk chunk;
        if (!AurivoxStandIn_RemoteReceive(m_poClient, kGuardMs, &clientId, &chunk))
            return {0, 0};
        EXPECT_EQ(AURIVOX_STANDIN_CONTROL_CLIENT, clientId);
        EXPECT_EQ(8u, chunk.oPayload.size());
        uint32_t words[2] = {};
        std::memcpy(words, chunk.oPayload.data(), std::min<size_t>(8, chunk.oPayload.size()));
        return {words[0], words[1]};
    }
    uint32_t Control(uint32_t op, uint32_t input, uint32_t value, const char* tag = "")
    {
        AurivoxStandIn_Control control{op, input, value, {}};
        std::memcpy(control.acTag, tag, strnlen(tag, sizeof(control.acTag))); // NUL-padded, zeroed above
        EXPECT_TRUE(AurivoxStandIn_RemoteControl(m_poClient, control));
        const std::pair<uint32_t, uint32_t> answer = Answer();
        EXPECT_EQ(op, answer.first);
        return answer.second;
    }
    LDEVICETHREAD_OBJECT* MakeQueue(const char* tag)
    {
        tagLDeviceThread_Param param{};
        std::memcpy(param.acTag, tag, strnlen(tag, sizeof(param.acTag))); // NUL-padded, zeroed above
        LDEVICETHREAD_OBJECT* queue = nullptr;
        EXPECT_EQ(0, LDeviceThread_Create(m_pDevice, &param, &queue));
        return queue;
    }
    LDEVICE_OBJECT* m_pDevice = nullptr;
    std::string m_sPath;
    AurivoxStandIn_RemoteClient* m_poClient = nullptr;
    LSERVER_OBJECT* m_poServer = nullptr;
};

TEST_F(StandInControlTest, HeldProducerMakesFramesOnlyOnRequest)
{
    LHandleVideoIn* handle = nullptr;
    ASSERT_EQ(0, LVideoIn_GetHandle(m_pDevice, 0, LAccessMode_READWRITE, &handle));
    EXPECT_EQ(0u, Control(AurivoxStandIn_Control_ProduceFrames, 0, 1)); // not capturing
    EXPECT_EQ(0u, Control(AurivoxStandIn_Control_HoldProducer, 0, 1));
    int32_t capturable = 0;
    int32_t detected = 0;
    ASSERT_EQ(0, LVideoIn_DetectSource(handle, &capturable, &detected, nullptr, nullptr));
    ASSERT_EQ(0, LVideoIn_CreateBuffers(handle, 1920, 1080, kYuv422, 3));
    ASSERT_EQ(0, LVideoIn_StartCapture(handle));
    AurivoxStandIn_SetBoardImmediateTimeouts(m_pDevice, true);
    LBUFFER_OBJECT* buffer = nullptr;
    uint64_t counter = 0;
    EXPECT_EQ(LStatus_TIMEOUT, LVideoIn_GetNextBuffer(handle, 1, 100, &buffer, &counter, nullptr, nullptr));
    // Two asked, three free buffers: two made.
    EXPECT_EQ(2u, Control(AurivoxStandIn_Control_ProduceFrames, 0, 2));
    for (uint64_t expected : {16u, 32u})
    {
        ASSERT_EQ(0, LVideoIn_GetNextBuffer(handle, 1, 100, &buffer, &counter, nullptr, nullptr));
        EXPECT_EQ(expected, counter);
        ASSERT_EQ(0, LVideoIn_ReleaseBuffer(handle, buffer));
    }
    EXPECT_EQ(LStatus_TIMEOUT, LVideoIn_GetNextBuffer(handle, 1, 100, &buffer, &counter, nullptr, nullptr));
    // Freed again, the producer fills a buffer for the next request.
    EXPECT_EQ(0u, Control(AurivoxStandIn_Control_HoldProducer, 0, 0));
    ASSERT_EQ(0, LVideoIn_GetNextBuffer(handle, 1, 100, &buffer, &counter, nullptr, nullptr));
    EXPECT_EQ(48u, counter);
    ASSERT_EQ(0, LVideoIn_ReleaseBuffer(handle, buffer));
    AurivoxStandIn_SetBoardImmediateTimeouts(m_pDevice, false);
    ASSERT_EQ(0, LVideoIn_StopCapture(handle));
    ASSERT_EQ(0, LVideoIn_DestroyBuffers(handle));
    ASSERT_EQ(0, LVideoIn_ReleaseHandle(handle));
}

TEST_F(StandInControlTest, QueuesOfATagPauseAwaitAndReleaseBeforeTheirSends)
{
    EXPECT_EQ(0u, Control(AurivoxStandIn_Control_PauseQueues, 0, 1, "TESTQ")); // none alive yet
    LDEVICETHREAD_OBJECT* paused = MakeQueue("TESTQ");
    LDEVICETHREAD_OBJECT* other = MakeQueue("OTHERQ");
    ASSERT_NE(nullptr, paused);
    ASSERT_NE(nullptr, other);
    std::atomic<int> ran{0};
    const uint64_t tag = AurivoxStandIn_SubmitWork(paused, [&ran] { ran = 1; });
    // Behind the paused work: a notification, sent when that work has run.
    std::vector<uint8_t> message(32 + 4);
    const uint8_t bytes[4] = {'s', 'e', 'n', 't'};
    const AurivoxStandIn_Chunk sent = AurivoxStandIn_CutChunks(7, bytes, 4)[0];
    std::memcpy(message.data(), sent.aucHead, 24);
    std::memcpy(message.data() + 32, bytes, 4);
    ASSERT_EQ(0, LServer_SendNotification(m_poServer, 1, reinterpret_cast<tagLClientServer_Notification*>(
                                                             message.data()), paused, 10000));
    // Another tag runs on.
    const uint64_t otherTag = AurivoxStandIn_SubmitWork(other, [] {});
    EXPECT_EQ(0, LDeviceThread_WaitCompletionTag(other, ~0ull, otherTag, 0xFFFFFFFF));

    EXPECT_EQ(2u, Control(AurivoxStandIn_Control_AwaitQueuedWork, 0, 2, "TESTQ"));
    EXPECT_EQ(0, ran.load());
    EXPECT_EQ(0u, Control(AurivoxStandIn_Control_AwaitQueuedWork, 0, 1, "NOQUEUE")); // none of that tag
    // The release is answered first, then the released work sends.
    EXPECT_EQ(1u, Control(AurivoxStandIn_Control_PauseQueues, 0, 0, "TESTQ"));
    uint8_t clientId = 0;
    AurivoxStandIn_Chunk chunk;
    ASSERT_TRUE(AurivoxStandIn_RemoteReceive(m_poClient, kGuardMs, &clientId, &chunk));
    EXPECT_EQ(1, clientId);
    EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + 4), chunk.oPayload);
    EXPECT_EQ(0, LDeviceThread_WaitCompletionTag(paused, ~0ull, tag, 0xFFFFFFFF));
    EXPECT_EQ(1, ran.load());
    // Released, a new queue of the tag runs at once.
    LDEVICETHREAD_OBJECT* later = MakeQueue("TESTQ");
    const uint64_t laterTag = AurivoxStandIn_SubmitWork(later, [] {});
    EXPECT_EQ(0, LDeviceThread_WaitCompletionTag(later, ~0ull, laterTag, 0xFFFFFFFF));
    for (LDEVICETHREAD_OBJECT* q : {paused, other, later})
        EXPECT_EQ(0, LDeviceThread_Destroy(q));
}

// A destroy of the channel ends whatever its reader is running, a control's
// wait for queued work included, and returns; the wait here could only end
// by work the test never queues.
TEST_F(StandInControlTest, DestroyEndsAControlWaitUnderWay)
{
    LDEVICETHREAD_OBJECT* queue = MakeQueue("HOLDQ");
    ASSERT_NE(nullptr, queue);
    AurivoxStandIn_PauseQueue(queue, true);
    AurivoxStandIn_Control control{AurivoxStandIn_Control_AwaitQueuedWork, 0, 3, {}};
    std::strncpy(control.acTag, "HOLDQ", sizeof(control.acTag));
    const uint32_t awaits = AurivoxStandIn_QueuedWorkAwaits();
    ASSERT_TRUE(AurivoxStandIn_RemoteControl(m_poClient, control));
    AurivoxStandIn_WaitForQueuedWorkAwaits(awaits + 1); // the reader is inside the wait
    std::promise<int32_t> destroyed;
    std::future<int32_t> result = destroyed.get_future();
    std::thread destroyer([this, &destroyed] { destroyed.set_value(LServer_Destroy(m_poServer)); });
    // The limit only bounds a failure; a sound destroy returns at once.
    const bool returned = result.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
    EXPECT_TRUE(returned) << "the destroy waits for the control";
    if (!returned)
    {
        for (int i = 0; i < 3; ++i)
            AurivoxStandIn_SubmitWork(queue, [] {}); // lets the held reader go
    }
    destroyer.join();
    EXPECT_EQ(0, result.get());
    m_poServer = nullptr;
    EXPECT_EQ(0, LDeviceThread_Destroy(queue));
}

TEST_F(StandInControlTest, UnknownOpsAndRecordsOfAnotherSizeAreRefused)
{
    EXPECT_EQ(kRefused, Control(99, 0, 0));
    const uint32_t shortRecord[1] = {AurivoxStandIn_Control_HoldProducer};
    ASSERT_TRUE(AurivoxStandIn_RemoteSubmit(m_poClient, AURIVOX_STANDIN_CONTROL_CLIENT, 1, shortRecord,
                                            sizeof(shortRecord)));
    EXPECT_EQ(std::make_pair(0u, kRefused), Answer());
    // The channel goes on taking the client's submissions.
    const uint8_t record[3] = {1, 2, 3};
    ASSERT_TRUE(AurivoxStandIn_RemoteSubmit(m_poClient, 9, 77, record, 3));
    uint8_t head[24] = {};
    uint8_t clientId = 0;
    ASSERT_EQ(0, LServer_WaitSubmission(m_poServer, &clientId, head, kGuardMs));
    EXPECT_EQ(9, clientId);
    uint8_t payload[3] = {};
    ASSERT_EQ(0, LServer_GetSubmissionData(m_poServer, 9, 3, payload));
}

} // namespace StandInControlTests
