// The stand-in server channel in process: chunking and reassembly both ways,
// sends ordered behind a work queue, waits ended by time-out or destroy, the
// per-device channel limit and the product-information copy.
#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

#include "AurivoxStandIn.h"

namespace StandInServerTests
{
// Exercises one server channel from both ends within the process. The fixture opens a fresh
// channel for each test, and the AurivoxStandIn_ calls play the client that submits records and
// collects what was sent to it. Take fetches one chunk in the client-to-server direction; Message
// and Send build and post one in the other. Waits answer at once by default, so a test that needs
// a wait to block switches that off and ends the wait from another thread.
constexpr uint32_t kNoLimit = 0xFFFFFFFFu;
// Passed as both tag arguments when a test waits for the work on a queue to finish.
constexpr uint64_t kAll = 0xFFFFFFFFFFFFFFFFull;

class StandInServerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        tagLServer_Config config{{1, 0, 0, 0}};
        ASSERT_EQ(0, LServer_Create(m_pDevice, &config, &m_pServer));
        // With immediate time-outs a wait that finds no chunk fails straight away, so tests can
        // probe for "nothing more" without spending the 1000 ms that Take passes.
        AurivoxStandIn_SetImmediateTimeouts(m_pServer, true);
    }
    void TearDown() override
    {
        // A test that destroys the channel itself sets the pointer to null, which keeps it from
        // being destroyed twice.
        if (m_pServer != nullptr)
        {
            EXPECT_EQ(0, LServer_Destroy(m_pServer));
        }
    }
    // One server-side wait as the server does it: head preset, then the data.
    struct Taken
    {
        // Zero means the other fields are filled; after any other status oData stays empty.
        int32_t iWait;
        uint8_t ucClient;
        // Byte 8 holds the chunk length including these 24 bytes. Bytes 16 to 23 hold one 64-bit
        // word: the record's total size in the low half, its tag in the high half.
        uint8_t aucHead[24];
        std::vector<uint8_t> oData;
    };
    Taken Take()
    {
        Taken t{};
        // The preset equals the size of the head itself, which corresponds to a chunk without
        // payload.
        t.aucHead[8] = 24;
        t.iWait = LServer_WaitSubmission(m_pServer, &t.ucClient, t.aucHead, 1000);
        if (t.iWait == 0)
        {
            // The announced length counts the head, so 128 leaves 104 payload bytes. A length
            // below 24 would wrap to a huge unsigned size here.
            t.oData.resize(t.aucHead[8] - 24u);
            // The data is asked for under the client number the wait delivered, and with exactly
            // the announced payload length; another length is refused.
            EXPECT_EQ(0, LServer_GetSubmissionData(m_pServer, t.ucClient, static_cast<uint32_t>(t.oData.size()),
                                                   t.oData.data()));
        }
        return t;
    }
    // A notification buffer: head area {0x100, 0, length, ..., total | tag << 32}, then the chunk.
    std::vector<uint8_t> Message(uint32_t tag, uint32_t total, const std::vector<uint8_t>& chunk)
    {
        // The chunk starts at offset 32 while the length byte counts 24 plus the chunk. Bytes 24
        // to 31 stay zero and are not counted.
        std::vector<uint8_t> m(32 + chunk.size(), 0);
        const uint32_t sender = 0x100;
        std::memcpy(m.data(), &sender, 4);
        // One byte holds the length, so chunks up to 231 bytes can be described; 105 bytes give
        // 129, which lets a test send an oversized chunk with an honest length.
        m[8] = static_cast<uint8_t>(24 + chunk.size());
        // The tag is widened before the shift, since shifting a 32-bit value by 32 is undefined.
        // Tag 42 with total 200 gives 0x2A000000C8.
        const uint64_t word = total | (static_cast<uint64_t>(tag) << 32);
        std::memcpy(m.data() + 16, &word, 8);
        std::memcpy(m.data() + 32, chunk.data(), chunk.size());
        return m;
    }
    // Sends to client 3, the one whose chunks and messages the tests read back. A null queue sends
    // directly; otherwise the notification takes its turn behind the work on that queue.
    int32_t Send(std::vector<uint8_t>& m, LDEVICETHREAD_OBJECT* queue)
    {
        return LServer_SendNotification(m_pServer, 3, reinterpret_cast<tagLClientServer_Notification*>(m.data()),
                                        queue, 10000);
    }

    int m_iDeviceDummy = 0;
    // The address of a plain int stands for the device, so the pointer can serve as an identity
    // but not as a real device object.
    LDEVICE_OBJECT* m_pDevice = reinterpret_cast<LDEVICE_OBJECT*>(&m_iDeviceDummy);
    LSERVER_OBJECT* m_pServer = nullptr;
};

TEST_F(StandInServerTest, ClientRecordArrivesAsChunksAndReassemblesExactly)
{
    struct Case
    {
        uint32_t uiSize;
        // Expected length bytes, one per chunk, each including the 24-byte head.
        std::vector<uint8_t> oLengths;
    };
    // A chunk carries at most 104 payload bytes. 340 splits into 104 + 104 + 104 + 28, and the
    // last length is 24 + 28 = 52. Exactly 104 gives one full chunk with no empty one after it,
    // and 105 spills a single byte into a second chunk.
    const Case cases[] = {
        {340, {128, 128, 128, 52}},
        {104, {128}},
        {105, {128, 25}},
        {8, {32}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.uiSize);
        std::vector<uint8_t> record(c.uiSize);
        for (uint32_t i = 0; i < c.uiSize; ++i)
        {
            // Bytes 104 apart differ in this pattern, so a swapped or repeated chunk shows up in
            // the comparison.
            record[i] = static_cast<uint8_t>(i * 7 + 1);
        }
        // Each case has its own tag, so a chunk left over from the case before would be noticed.
        const uint32_t tag = 0x1234 + c.uiSize;
        AurivoxStandIn_ClientSubmit(m_pServer, 5, tag, record.data(), c.uiSize);
        std::vector<uint8_t> joined;
        for (uint8_t length : c.oLengths)
        {
            Taken t = Take();
            ASSERT_EQ(0, t.iWait);
            EXPECT_EQ(5, t.ucClient);
            EXPECT_EQ(length, t.aucHead[8]);
            uint64_t word = 0;
            std::memcpy(&word, t.aucHead + 16, 8);
            // Every chunk repeats the total of the whole record and its tag, not just the first
            // one.
            EXPECT_EQ(c.uiSize, static_cast<uint32_t>(word));
            EXPECT_EQ(tag, static_cast<uint32_t>(word >> 32));
            joined.insert(joined.end(), t.oData.begin(), t.oData.end());
        }
        EXPECT_EQ(record, joined);
        EXPECT_NE(0, Take().iWait); // nothing more
    }
}

TEST_F(StandInServerTest, InjectedRawChunkIsHandedOverAsGiven)
{
    AurivoxStandIn_Chunk chunk{};
    // 30 is the 24-byte head plus the 6 payload bytes, so Take asks for 6.
    chunk.aucHead[8] = 30;
    chunk.aucHead[16] = 0xFF; // a total that no chunk series fills
    chunk.oPayload = {1, 2, 3, 4, 5, 6};
    AurivoxStandIn_ClientInject(m_pServer, 9, chunk);
    Taken t = Take();
    ASSERT_EQ(0, t.iWait);
    EXPECT_EQ(9, t.ucClient);
    EXPECT_EQ(0, std::memcmp(chunk.aucHead, t.aucHead, 24));
    EXPECT_EQ(chunk.oPayload, t.oData);
    // The data of a chunk is taken at its announced length only.
    AurivoxStandIn_ClientInject(m_pServer, 9, chunk);
    // The wait is made by hand here because Take would go on to fetch the data with the right
    // length.
    uint8_t id = 0;
    uint8_t head[24] = {};
    ASSERT_EQ(0, LServer_WaitSubmission(m_pServer, &id, head, 1000));
    uint8_t data[8];
    // The buffer has room for 8 bytes; the refusal comes from asking for 5 when 6 were announced.
    EXPECT_NE(0, LServer_GetSubmissionData(m_pServer, id, 5, data));
}

TEST_F(StandInServerTest, WaitWithoutDataAnswersNonZero)
{
    uint8_t id = 0;
    uint8_t head[24] = {};
    EXPECT_NE(0, LServer_WaitSubmission(m_pServer, &id, head, 1000));
}

TEST_F(StandInServerTest, DestroyEndsAWaitAtOnce)
{
    // With immediate time-outs the wait would end by itself and prove nothing about the destroy.
    AurivoxStandIn_SetImmediateTimeouts(m_pServer, false);
    int32_t result = 0;
    std::thread waiter([&] {
        uint8_t id = 0;
        uint8_t head[24] = {};
        // No limit the test could reach: only the destroy ends it.
        result = LServer_WaitSubmission(m_pServer, &id, head, kNoLimit);
    });
    // The destroy must not come before the thread is inside the wait, or the thread would call
    // into a channel that is already gone.
    while (AurivoxStandIn_ChannelWaiters(m_pServer) == 0)
    {
        std::this_thread::yield();
    }
    ASSERT_EQ(0, LServer_Destroy(m_pServer));
    // The result is written by the other thread and may be read after the join.
    waiter.join();
    EXPECT_NE(0, result);
    m_pServer = nullptr;
}

TEST_F(StandInServerTest, NotificationOnABusyQueueIsDeliveredAfterItsWork)
{
    tagLDeviceThread_Param p{0, 1, 0, {'P', 'A', 'V', 'O', 'M', 'N', 0, 0}};
    LDEVICETHREAD_OBJECT* q = nullptr;
    ASSERT_EQ(0, LDeviceThread_Create(m_pDevice, &p, &q));
    // Paused before anything is submitted, so the work cannot run ahead of the checks that expect
    // nothing delivered.
    AurivoxStandIn_PauseQueue(q, true);
    // Neither 0 nor 1, so the later check also fails if the work did not run at all.
    size_t chunksWhenWorkRan = 99;
    AurivoxStandIn_SubmitWork(q, [&] { chunksWhenWorkRan = AurivoxStandIn_ClientChunks(m_pServer, 3).size(); });
    std::vector<uint8_t> queued = Message(0, 4, {0xA1, 0xA2, 0xA3, 0xA4});
    ASSERT_EQ(0, Send(queued, q));
    std::fill(queued.begin(), queued.end(), 0); // the sender may free its buffer at once
    EXPECT_TRUE(AurivoxStandIn_ClientChunks(m_pServer, 3).empty());
    // A send without a queue goes out at once.
    std::vector<uint8_t> direct = Message(7, 2, {0xB1, 0xB2});
    ASSERT_EQ(0, Send(direct, nullptr));
    AurivoxStandIn_PauseQueue(q, false);
    // The queue has to be resumed first: this wait has no limit and needs the queued work and
    // notification to complete.
    ASSERT_EQ(0, LDeviceThread_WaitCompletionTag(q, kAll, kAll, kNoLimit));
    EXPECT_EQ(1u, chunksWhenWorkRan); // only the direct one before the work
    const auto messages = AurivoxStandIn_ClientMessages(m_pServer, 3);
    ASSERT_EQ(2u, messages.size());
    EXPECT_EQ(7u, messages[0].uiTag);
    EXPECT_EQ((std::vector<uint8_t>{0xB1, 0xB2}), messages[0].oPayload);
    EXPECT_EQ(0u, messages[1].uiTag);
    EXPECT_EQ((std::vector<uint8_t>{0xA1, 0xA2, 0xA3, 0xA4}), messages[1].oPayload);
    const auto chunks = AurivoxStandIn_ClientChunks(m_pServer, 3);
    uint32_t sender = 0;
    // Each message is a single chunk, so chunk 1 is the queued one. Its first four bytes are the
    // sender value that Message wrote.
    std::memcpy(&sender, chunks[1].aucHead, 4);
    EXPECT_EQ(0x100u, sender);
    EXPECT_EQ(0, LDeviceThread_Destroy(q));
}

TEST_F(StandInServerTest, ReplyChunksReassembleByTagBesideNotifications)
{
    std::vector<uint8_t> reply(200);
    for (size_t i = 0; i < reply.size(); ++i)
    {
        reply[i] = static_cast<uint8_t>(i);
    }
    // The 200 bytes split into 104 and 96, and both chunks announce the total of 200.
    std::vector<uint8_t> first = Message(42, 200, std::vector<uint8_t>(reply.begin(), reply.begin() + 104));
    std::vector<uint8_t> note = Message(0, 3, {9, 9, 9});
    std::vector<uint8_t> second = Message(42, 200, std::vector<uint8_t>(reply.begin() + 104, reply.end()));
    ASSERT_EQ(0, Send(first, nullptr));
    ASSERT_EQ(0, Send(note, nullptr));
    ASSERT_EQ(0, Send(second, nullptr));
    const auto messages = AurivoxStandIn_ClientMessages(m_pServer, 3);
    ASSERT_EQ(2u, messages.size());
    // The reply is listed first although its last chunk arrived after the notification.
    EXPECT_EQ(42u, messages[0].uiTag);
    EXPECT_EQ(reply, messages[0].oPayload);
    EXPECT_EQ(0u, messages[1].uiTag);
    // A chunk longer than 104 payload bytes is refused.
    std::vector<uint8_t> tooLong = Message(1, 105, std::vector<uint8_t>(105, 1));
    EXPECT_NE(0, Send(tooLong, nullptr));
}

TEST_F(StandInServerTest, TwoChannelsPerDeviceAndProductInfoIsCopied)
{
    tagLServer_Config config{{1, 0, 0, 0}};
    LSERVER_OBJECT* second = nullptr;
    // The fixture's channel is the first on this device, so this one fills the limit of two.
    ASSERT_EQ(0, LServer_Create(m_pDevice, &config, &second));
    EXPECT_EQ(2u, AurivoxStandIn_ChannelCount(m_pDevice));
    EXPECT_EQ(second, AurivoxStandIn_LastChannel());
    LSERVER_OBJECT* third = nullptr;
    EXPECT_NE(0, LServer_Create(m_pDevice, &config, &third));
    EXPECT_EQ(nullptr, third);

    std::vector<uint8_t> block(4096, 0x5A);
    ASSERT_EQ(0, LServer_FillSharedMemoryProductInfo(second, block.data(), 4096));
    block[0] = 0; // the channel keeps its own copy
    EXPECT_EQ(std::vector<uint8_t>(4096, 0x5A), AurivoxStandIn_ProductInfo(second));
    // The block holds 4096 bytes, so the size has to be refused before anything is copied.
    EXPECT_NE(0, LServer_FillSharedMemoryProductInfo(second, block.data(), 4097));
    ASSERT_EQ(0, LServer_Destroy(second));
    EXPECT_EQ(1u, AurivoxStandIn_ChannelCount(m_pDevice));
}

// Hand-offs for the server's tests: a wait that blocked is counted, and an
// expiry ends it as timed out even when a chunk arrives with it.
TEST_F(StandInServerTest, BlockedWaitsAreCountedAndExpireAsTimedOut)
{
    AurivoxStandIn_SetImmediateTimeouts(m_pServer, false);
    EXPECT_EQ(0u, AurivoxStandIn_BlockedWaits(m_pServer));
    int32_t result = 0;
    std::thread waiter([this, &result] {
        uint8_t client = 0;
        uint8_t head[24] = {};
        head[8] = 24;
        result = LServer_WaitSubmission(m_pServer, &client, head, kNoLimit);
    });
    // Returns once the thread is blocked, so the expiry cannot come too early and miss it.
    AurivoxStandIn_WaitForBlockedWaits(m_pServer, 1);
    AurivoxStandIn_ExpireWaits(m_pServer);
    waiter.join();
    EXPECT_EQ(LStatus_TIMEOUT, result);
    EXPECT_EQ(1u, AurivoxStandIn_BlockedWaits(m_pServer));

    AurivoxStandIn_Chunk a{};
    // 24 for the head plus one payload byte.
    a.aucHead[8] = 25;
    a.oPayload = {1};
    AurivoxStandIn_Chunk b = a;
    b.oPayload = {2};
    AurivoxStandIn_ClientInjectChunks(m_pServer, 4, {a, b});
    AurivoxStandIn_SetImmediateTimeouts(m_pServer, true);
    Taken first = Take();
    Taken second = Take();
    EXPECT_EQ(std::vector<uint8_t>{1}, first.oData);
    EXPECT_EQ(std::vector<uint8_t>{2}, second.oData);
    EXPECT_EQ(LStatus_TIMEOUT, Take().iWait);
    // The count is still 1: waits that found a chunk, or timed out immediately, do not add to it.
    EXPECT_EQ(1u, AurivoxStandIn_BlockedWaits(m_pServer));
}

} // namespace StandInServerTests
