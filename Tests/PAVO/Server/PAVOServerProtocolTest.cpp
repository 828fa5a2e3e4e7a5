// The client protocol over the stand-in channel: replies cut into chunks,
// reassembly and the submissions it drops, the dispatch of commands and
// of types that are not commands, the replies the server fills itself, and
// the send lock that keeps each message's chunks together.
#include <gmock/gmock.h>

#include <functional>
#include <thread>

#include "PAVOServerTestPeer.h"

namespace PAVOServerProtocolTests
{
// Builds a client chunk by hand, so a test can announce a total that its payload does not match.
// The head is 24 bytes: byte 8 holds the length of head and payload together, the word at 16 the
// total and the tag.
AurivoxStandIn_Chunk Chunk(uint32_t total, uint32_t tag, const std::vector<uint8_t>& payload)
{
    AurivoxStandIn_Chunk chunk{};
    // The length has one byte, so the payload may hold at most 231 bytes. A full chunk here is 24
    // + 104 = 128.
    chunk.aucHead[8] = static_cast<uint8_t>(24 + payload.size());
    // Total in the low half, tag in the high half: total 100 with tag 7 gives 0x0000000700000064.
    const uint64_t word = total | (static_cast<uint64_t>(tag) << 32);
    std::memcpy(chunk.aucHead + 16, &word, sizeof(word));
    chunk.oPayload = payload;
    return chunk;
}

// A record of that type, reply flag and size (the rest zero).
std::vector<uint8_t> Record(uint32_t type, uint32_t reply, size_t size)
{
    std::vector<uint8_t> bytes(size, 0);
    // The type is copied whatever the size, so callers must ask for at least 4 bytes; the reply
    // flag needs 8.
    std::memcpy(bytes.data(), &type, sizeof(type));
    if (size >= 8)
        std::memcpy(bytes.data() + 4, &reply, sizeof(reply));
    return bytes;
}

// Starts each test with an initialised server. Unless a test runs ProcessSubmission on a thread,
// nothing is executed until it calls ServeOne.
class PAVOServerProtocolTest : public PAVOServerFixture
{
protected:
    void SetUp() override
    {
        PAVOServerFixture::SetUp();
        ASSERT_EQ(0u, Server().Initialize());
    }
    // Sends a read of the oldest error and gives back its reply.
    std::vector<uint8_t> OldestError(uint32_t tag)
    {
        // Read before submitting, so that the wait counts from this reply's first chunk. The
        // 160-byte reply takes two chunks, 104 + 56 bytes of payload.
        const uint64_t from = SentOnMainQueue();
        SubmitBytes(tag, Record(61, 1, 8));
        Peer().ServeOne();
        WaitSent(from, 2);
        // The inbox keeps earlier messages too, so the newest one is taken. An empty vector comes
        // back when there is none, which spares the caller a read past the end.
        std::vector<AurivoxStandIn_Message> messages = Messages();
        EXPECT_FALSE(messages.empty());
        return messages.empty() ? std::vector<uint8_t>{} : messages.back().oPayload;
    }
};

TEST_F(PAVOServerProtocolTest, ReplyOf340BytesGoesOutInFourChunksWithTotalAndTag)
{
    const uint64_t from = SentOnMainQueue();
    SubmitBytes(0x1234, Record(3, 1, 8)); // answered 3 (staged) in a 340-byte record
    Peer().ServeOne();
    WaitSent(from, 4);
    const std::vector<AurivoxStandIn_Chunk> chunks = Chunks();
    ASSERT_EQ(4u, chunks.size());
    // Each chunk carries up to 104 payload bytes: 3 * 104 = 312, which leaves 28 of the 340, and
    // 28 + 24 = 52.
    const uint32_t lengths[] = {128, 128, 128, 52};
    for (size_t i = 0; i < chunks.size(); ++i)
    {
        SCOPED_TRACE(i);
        std::vector<uint8_t> head(chunks[i].aucHead, chunks[i].aucHead + 24);
        EXPECT_EQ(0x100u, U32(head, 0));
        EXPECT_EQ(0u, U32(head, 4));
        EXPECT_EQ(lengths[i], head[8]);
        // The total and the tag are repeated in every chunk, not just the first, so a chunk can be
        // matched to its message on its own.
        EXPECT_EQ(340u | (0x1234ull << 32), U64(head, 16));
        EXPECT_EQ(lengths[i] - 24, chunks[i].oPayload.size());
    }
    const std::vector<AurivoxStandIn_Message> messages = Messages();
    ASSERT_EQ(1u, messages.size());
    ASSERT_EQ(340u, messages[0].oPayload.size());
    // A reply's type is the request's type plus one, here 3 + 1, and the status follows at offset
    // 4.
    EXPECT_EQ(4u, U32(messages[0].oPayload, 0));
    EXPECT_EQ(3u, U32(messages[0].oPayload, 4));
    for (size_t i = 8; i < 340; ++i)
        ASSERT_EQ(0, messages[0].oPayload[i]) << i;
}

// Each row injects one bad submission under tag 7 and then reads the error log under tag 9. The
// log's reply shows both that the server still serves and which code, if any, the drop left
// behind.
TEST_F(PAVOServerProtocolTest, SubmissionsThatCannotBeReassembledAreDroppedWithoutReply)
{
    struct Row
    {
        const char* szCase;
        std::vector<AurivoxStandIn_Chunk> oChunks;
        std::vector<int> oCodes;
    };
    const std::vector<uint8_t> first = Record(61, 1, 60);
    // The limits are crossed narrowly where possible: 60 + 60 = 120 bytes against 100 announced,
    // and 0x100001 is one byte over 1 MiB. The last row is complete at 4 bytes but lacks the reply
    // flag of the 8-byte record head; it is dropped without a logged code.
    const Row rows[] = {
        {"grows past its announced 100 bytes", {Chunk(100, 7, first), Chunk(100, 7, std::vector<uint8_t>(60, 0))},
         {11}},
        {"announces more than 1 MiB", {Chunk(0x100001, 7, first)}, {11}},
        {"a head shorter than 24 bytes", {[] {
              AurivoxStandIn_Chunk c = Chunk(8, 7, {});
              // Overwrites the 24 that Chunk stored for an empty payload, so the announced length
              // no longer covers the head itself.
              c.aucHead[8] = 20;
              return c;
          }()},
         {11}},
        {"a complete record shorter than its head", {Chunk(4, 7, {61, 0, 0, 0})}, {}},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.szCase);
        AurivoxStandIn_ClientInjectChunks(Peer().Channel(), 0, row.oChunks);
        // The next submission is read on its own: the dropped one left nothing.
        const std::vector<uint8_t> reply = OldestError(9);
        const std::vector<AurivoxStandIn_Message> messages = Messages();
        // A single message with tag 9 proves that tag 7 was never answered.
        ASSERT_EQ(1u, messages.size());
        EXPECT_EQ(9u, messages[0].uiTag);
        ASSERT_EQ(160u, reply.size());
        // The word at offset 8 tells whether the log had an entry; the entry's code is at 156.
        EXPECT_EQ(row.oCodes.empty() ? 0u : 1u, U32(reply, 8));
        if (!row.oCodes.empty())
        {
            EXPECT_EQ(static_cast<uint32_t>(row.oCodes[0]), U32(reply, 156));
        }
        // The read took its entry out of the log, so anything still here would be a second error
        // for the same drop.
        EXPECT_TRUE(Peer().TakeErrorCodes().empty());
        // Fresh inbox for the next row.
        TearDown();
        // Runs after the last row as well: the framework calls TearDown once more and needs a live
        // server and peer for it.
        SetUp();
    }
}

TEST_F(PAVOServerProtocolTest, PauseOfMoreThanTheWaitBetweenChunksDropsThePartialSubmission)
{
    LSERVER_OBJECT* channel = Peer().Channel();
    // The submission thread must already be waiting before the count is read; otherwise its first
    // wait would be mistaken for a later one.
    AurivoxStandIn_WaitForBlockedWaits(channel, 1);
    const uint32_t blocked = AurivoxStandIn_BlockedWaits(channel);
    // Announces 120 bytes but delivers 104, so the server has to wait for the missing 16.
    AurivoxStandIn_ClientInjectChunks(channel, 0, {Chunk(120, 7, Record(61, 1, 104))});
    // The first chunk is taken; the wait for the second times out.
    AurivoxStandIn_WaitForBlockedWaits(channel, blocked + 1);
    // The time-out is forced rather than waited for, and only once the thread is known to be in
    // the wait between chunks.
    AurivoxStandIn_ExpireWaits(channel);
    // One more blocked wait means the partial submission has been given up, so the next chunk
    // starts a new one.
    AurivoxStandIn_WaitForBlockedWaits(channel, blocked + 2);
    const std::vector<uint8_t> reply = OldestError(9);
    ASSERT_EQ(1u, Messages().size());
    EXPECT_EQ(9u, Messages()[0].uiTag);
    EXPECT_EQ(0u, U32(reply, 8)); // a time-out is not an error of the log
}

TEST_F(PAVOServerProtocolTest, TypesThatAreNotCommandsGetNothingAndTheServerServesOn)
{
    // Here the real loop plays the main thread, because the test is about the loop carrying on
    // after refusals.
    std::thread main([this] { Server().ProcessSubmission(nullptr); });
    const uint64_t from = SentOnMainQueue();
    for (uint32_t type : {1u, 59u, 4u})
        SubmitBytes(type, Record(type, 1, 8));
    // Sent last, so its reply shows that the three refused types were already dealt with.
    SubmitBytes(61, Record(61, 1, 8));
    WaitSent(from, 2);
    PAVOServer::RequestStop();
    main.join();
    // The stop request is a static of PAVOServer and would end the loop of later tests. It is
    // cleared after the join, so that this loop cannot miss it.
    Peer().ClearStopRequest();
    // Exactly the two chunks of the one 160-byte reply: the refused types sent nothing, although
    // their reply flag was set.
    EXPECT_EQ(from + 2, SentOnMainQueue());
    const std::vector<AurivoxStandIn_Message> messages = Messages();
    ASSERT_EQ(1u, messages.size());
    EXPECT_EQ(61u, messages[0].uiTag);
    EXPECT_EQ(62u, U32(messages[0].oPayload, 0));
    EXPECT_EQ(1u, U32(messages[0].oPayload, 8)); // the first refusal: 3
    EXPECT_EQ(3, static_cast<int>(U32(messages[0].oPayload, 156)));
}

TEST_F(PAVOServerProtocolTest, OldestErrorReply)
{
    std::vector<uint8_t> reply = OldestError(1);
    ASSERT_EQ(160u, reply.size());
    EXPECT_EQ(62u, U32(reply, 0));
    EXPECT_EQ(0u, U32(reply, 4));
    for (size_t i = 8; i < 160; ++i)
        ASSERT_EQ(0, reply[i]) << i;

    // Without a reply the log is left alone.
    Peer().LogError(266);
    // With the reply flag at 0 the read must not consume the entry, or error 266 would be lost
    // unseen. The next read, with tag 3, still finds it.
    SubmitBytes(2, Record(61, 0, 8));
    Peer().ServeOne();
    reply = OldestError(3);
    // Tags 1 and 3 were answered, tag 2 was not.
    EXPECT_EQ(2u, Messages().size());
    EXPECT_EQ(1u, U32(reply, 8));
    EXPECT_STREQ("Test", reinterpret_cast<const char*>(reply.data()) + 24);
    EXPECT_EQ(1u, reply[152] | (reply[153] << 8));
    EXPECT_EQ(266u, U32(reply, 156));
}

TEST_F(PAVOServerProtocolTest, SharedBufferBusAddressReply)
{
    struct Row
    {
        const char* szCase;
        bool bFail;
    };
    const Row rows[] = {{"mapped on the bus", false}, {"bus mapping fails", true}};
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.szCase);
        TearDown();
        // Set between TearDown and SetUp: TearDown clears these failure switches, and the bus
        // mapping is made during Initialize.
        AurivoxStandIn_FailCall("LBuffer_BeginBusAccess", row.bFail);
        SetUp();
        const uint64_t from = SentOnMainQueue();
        SubmitBytes(4, Record(63, 1, 8));
        Peer().ServeOne();
        WaitSent(from, 1);
        const std::vector<AurivoxStandIn_Message> messages = Messages();
        ASSERT_EQ(1u, messages.size());
        ASSERT_EQ(16u, messages[0].oPayload.size());
        EXPECT_EQ(64u, U32(messages[0].oPayload, 0));
        // The status stays 0 even when the mapping failed; a client learns of it from the zero
        // address.
        EXPECT_EQ(0u, U32(messages[0].oPayload, 4));
        const uint64_t bus = U64(messages[0].oPayload, 8);
        if (row.bFail)
        {
            EXPECT_EQ(0u, bus);
        }
        else
        {
            EXPECT_EQ(Peer().BusAddress(), bus);
            EXPECT_NE(nullptr, AurivoxStandIn_ResolveBus(bus));
        }
        AurivoxStandIn_FailCall("LBuffer_BeginBusAccess", false);
    }
}

TEST_F(PAVOServerProtocolTest, NotificationSwitchReplyAndShortRecords)
{
    struct Row
    {
        const char* szCase;
        size_t uSize;
        uint32_t uiStatus;
        uint32_t uiActive;
    };
    // The record needs 12 bytes, the 8-byte head and the switch word at offset 8. With 8 bytes the
    // reply still has its full 72 but carries status 3, and the active notifications stay 0.
    const Row rows[] = {
        {"whole record", 12, 0, 0x8},
        {"record shorter than its _In", 8, 3, 0},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.szCase);
        TearDown();
        SetUp();
        std::vector<uint8_t> record = Record(57, 1, row.uSize);
        if (row.uSize >= 12)
            record[8] = 0x8;
        const uint64_t from = SentOnMainQueue();
        SubmitBytes(6, record);
        Peer().ServeOne();
        WaitSent(from, 1);
        const std::vector<AurivoxStandIn_Message> messages = Messages();
        ASSERT_EQ(1u, messages.size());
        ASSERT_EQ(72u, messages[0].oPayload.size());
        EXPECT_EQ(58u, U32(messages[0].oPayload, 0));
        EXPECT_EQ(row.uiStatus, U32(messages[0].oPayload, 4));
        for (size_t i = 8; i < 72; ++i)
            ASSERT_EQ(0, messages[0].oPayload[i]) << i; // kind word 0
        EXPECT_EQ(row.uiActive, Peer().ActiveNotifications());
    }
}

// Replies (tag 5) and notifications (tag 0) from eight threads: each
// message's chunks follow each other in order.
TEST_F(PAVOServerProtocolTest, ConcurrentSendsNeverInterleaveChunks)
{
    ASSERT_EQ(0u, Server().ActivateNotifications(PAVO_NOTIFY_FRAME_DROPPED));
    // Each notification fits one chunk and each 340-byte reply takes four, so 8 * 16 + 4 * 8 = 160
    // chunks are expected.
    const uint32_t kPerThread = 16;
    const uint32_t kReplies = 8;
    const uint64_t from = SentOnMainQueue();
    std::vector<std::thread> senders;
    for (uint32_t t = 0; t < 8; ++t)
    {
        senders.emplace_back([this, t] {
            for (uint32_t i = 0; i < kPerThread; ++i)
                EXPECT_EQ(0u, Server().FrameDropNotification(nullptr, t, i, 1, PAVO_DROP_DELIVERY));
        });
    }
    for (uint32_t r = 0; r < kReplies; ++r)
    {
        tagLClientServer_Notification* message = nullptr;
        PAVO_Attrib_Base_Out* record = nullptr;
        uint32_t size = 0;
        // The message belongs to the caller, who frees it after sending.
        ASSERT_EQ(0u, Server().AllocateMemoryForNotification(4, message, record, size));
        ASSERT_EQ(340u, size);
        // Each byte after the 8-byte head holds the low byte of its own offset. The four chunks
        // start at 0, 104, 208 and 312, which differ modulo 256, so swapped chunks would show.
        for (uint32_t i = 8; i < size; ++i)
            message->aucPayload[i] = static_cast<uint8_t>(i);
        EXPECT_EQ(0u, Server().SendNotification(message, nullptr, 10000, size, 5));
        free(message);
    }
    for (std::thread& sender : senders)
        sender.join();
    WaitSent(from, 8 * kPerThread + 4 * kReplies);
    const std::vector<AurivoxStandIn_Chunk> chunks = Chunks();
    ASSERT_EQ(8 * kPerThread + 4 * kReplies, chunks.size());
    size_t replies = 0;
    // The index has no step of its own: the inner loop moves it past one whole message at a time.
    for (size_t i = 0; i < chunks.size();)
    {
        uint64_t word = 0;
        std::memcpy(&word, chunks[i].aucHead + 16, sizeof(word));
        const uint32_t total = static_cast<uint32_t>(word);
        uint32_t received = 0;
        std::vector<uint8_t> payload;
        while (received < total)
        {
            ASSERT_LT(i, chunks.size());
            uint64_t next = 0;
            std::memcpy(&next, chunks[i].aucHead + 16, sizeof(next));
            // Total and tag must stay the same until the announced bytes are in. A notification
            // slipped between two chunks of a reply would change the word.
            ASSERT_EQ(word, next) << "chunk " << i << " belongs to another message";
            payload.insert(payload.end(), chunks[i].oPayload.begin(), chunks[i].oPayload.end());
            received += static_cast<uint32_t>(chunks[i].oPayload.size());
            ++i;
        }
        if (total == 340)
        {
            ++replies;
            for (uint32_t b = 8; b < 340; ++b)
                ASSERT_EQ(static_cast<uint8_t>(b), payload[b]);
        }
    }
    EXPECT_EQ(kReplies, replies);
}

// A held AutoMutex takes its recursive mutex once: one Unlock frees it for
// every other thread.
TEST_F(PAVOServerProtocolTest, AutoMutexTakesItsMutexOnce)
{
    SHMutex* mutex = Peer().Slot(0).poSlotLock;
    // The try runs on a second thread because a recursive mutex would be granted again to the
    // thread that holds it. Timeout 0 makes it a try without waiting, and the thread that took it
    // also gives it back.
    auto otherThreadTakes = [this, mutex] {
        int taken = 0;
        std::thread other([this, mutex, &taken] {
            taken = Peer().Os().Mutex_Acquire(mutex, 0);
            if (taken)
                Peer().Os().Mutex_Release(mutex);
        });
        other.join();
        return taken != 0;
    };
    {
        PAVOServer::AutoMutex lock(Server(), mutex);
        lock.Lock();
        // If this second Lock took the mutex again, the single Unlock below would leave it held
        // and the other thread's try would fail.
        lock.Lock();
        EXPECT_TRUE(lock.IsHeld());
        EXPECT_FALSE(otherThreadTakes());
        lock.Unlock();
        EXPECT_FALSE(lock.IsHeld());
        EXPECT_TRUE(otherThreadTakes());
        // Left locked on purpose, so that the end of the scope has something to release.
        lock.Lock();
    }
    EXPECT_TRUE(otherThreadTakes()); // released with the scope
}

// A failed mandatory step prints "<path>(<line>) Assertion failed\n" on
// standard output, the path one of the server's three source names: the
// server object and its protocol, the command handlers, the capture threads.
TEST_F(PAVOServerProtocolTest, AssertionLinesNameTheServerSourcePaths)
{
    struct Row
    {
        const char* szCase;
        std::function<void()> oFail;
        const char* szPath;
    };
    const Row rows[] = {
        {"a notification of no type (protocol)",
         [this] {
             tagLClientServer_Notification* message = nullptr;
             PAVO_Attrib_Base_Out* record = nullptr;
             uint32_t size = 0;
             EXPECT_EQ(3u, Server().AllocateMemoryForNotification(73, message, record, size));
         },
         "PAVO/Src/pavoServer"},
        {"a pixel format of no id (command handlers)",
         [this] { EXPECT_EQ(0u, static_cast<uint32_t>(Server().TranslatePixelFormat_PAVOToAurivox(99))); },
         "PAVO/Src/pavoServerFunctions"},
        {"a capture start without capture buffers (capture threads)",
         [this] {
             // The slot takes the record over through AddInput, and RemoveInput deletes it, so the
             // test must not delete it itself.
             PAVOServer::VideoInInfo* input = new PAVOServer::VideoInInfo();
             input->ui64InputId = (1ull << 54) | 5;
             Peer().AddInput(5, input);
             EXPECT_EQ(0u, Peer().StartVideoInCapture(Peer().Slot(5)));
             Peer().RemoveInput(5);
         },
         "PAVO/Src/pavoServerInput"},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.szCase);
        ::testing::internal::CaptureStdout();
        row.oFail();
        const std::string printed = ::testing::internal::GetCapturedStdout();
        // The whole output must match, so a row prints exactly one line. The bracket right after
        // the path also keeps pavoServer from matching pavoServerFunctions or pavoServerInput.
        EXPECT_THAT(printed, ::testing::MatchesRegex(std::string(row.szPath) + "\\([0-9]+\\) Assertion failed\n"));
    }
}
} // namespace PAVOServerProtocolTests
