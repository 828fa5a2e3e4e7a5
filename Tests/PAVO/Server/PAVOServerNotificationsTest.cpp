// Client notifications: the switch of the detection event, and the five
// senders with their argument checks, the active set, the record each one
// sends and the status of a failed send.
#include <functional>

#include "PAVOServerTestPeer.h"

class PAVOServerNotificationsTest : public PAVOServerFixture
{
protected:
    void SetUp() override
    {
        PAVOServerFixture::SetUp();
        ASSERT_EQ(0u, Server().Initialize());
    }
};

TEST_F(PAVOServerNotificationsTest, DetectionKindCancelsTheEventOnceAndItsEndReArmsIt)
{
    ASSERT_EQ(0u, Server().ActivateNotifications(PAVO_NOTIFY_VIDEO_DETECTION));
    EXPECT_EQ(LStatus_CANCELED, Peer().Os().Event_Wait(Peer().DetectionEvent(), 0));
    // A second cancel of the event would fail (257): the bit is already on.
    ASSERT_EQ(0u, Server().ActivateNotifications(PAVO_NOTIFY_VIDEO_DETECTION | PAVO_NOTIFY_FRAME_DROPPED));
    EXPECT_EQ(LStatus_CANCELED, Peer().Os().Event_Wait(Peer().DetectionEvent(), 0));
    // The new mask replaces the old set instead of adding to it, so 0 clears both kinds. The wait
    // then runs into its zero timeout, which shows the event is no longer cancelled.
    ASSERT_EQ(0u, Server().ActivateNotifications(0));
    EXPECT_EQ(LStatus_TIMEOUT, Peer().Os().Event_Wait(Peer().DetectionEvent(), 0));
    EXPECT_EQ(0u, Peer().ActiveNotifications());
    EXPECT_TRUE(Peer().TakeErrorCodes().empty());
}

TEST_F(PAVOServerNotificationsTest, SendersCheckArgumentsAndTheActiveSet)
{
    struct Fields
    {
        uint32_t uiKind;
        uint64_t ui64Value1;
        uint64_t ui64Value2;
        uint32_t uiValue3;
        uint32_t uiValue4;
    };
    struct Row
    {
        const char* szCase;
        uint32_t uiActive;
        std::function<uint32_t(PAVOServer&)> oSend;
        uint32_t uiStatus;
        // Tells apart the two outcomes that share status 0: record sent, or kind off and nothing
        // sent.
        bool bSent;
        Fields oFields;
    };
    // The rows that expect status 3 with 0xFFFFFFFF have their kind switched on, so only the
    // argument check can stop them. The transfer rate row with an active set of 0 still sends, as
    // that kind does not depend on the set.
    const Row rows[] = {
        {"frame transferred, kind off", 0x8,
         [](PAVOServer& s) { return s.FrameTransferredNotification(nullptr, 0x11, 0x22); }, 0, false, {}},
        {"frame transferred", 0x2, [](PAVOServer& s) { return s.FrameTransferredNotification(nullptr, 0x11, 0x22); },
         0, true, {0x2, 0x11, 0x22, 1, 0}},
        {"frame dropped", 0x8,
         [](PAVOServer& s) {
             // The first value needs more than 32 bits; cut to 32 it would arrive as 5 and fail
             // the U64 check at offset 16.
             return s.FrameDropNotification(nullptr, 0x40000000000005ull, 0x33, 4, PAVO_DROP_DELAY_BUFFER_OUTPUT);
         },
         0, true, {0x8, 0x40000000000005ull, 0x33, 4, 5}},
        {"frame dropped, kind off", 0x2,
         [](PAVOServer& s) { return s.FrameDropNotification(nullptr, 1, 0, 1, PAVO_DROP_DELIVERY); }, 0, false, {}},
        {"byte-stream event of a network kind", 0xFFFFFFFF,
         [](PAVOServer& s) {
             return s.ByteStreamEventNotification(nullptr, 0x200, 7, static_cast<PAVO_ByteStreamEventStatus>(1));
         },
         3, false, {}},
        {"byte-stream disconnection", 0x20000,
         [](PAVOServer& s) {
             return s.ByteStreamEventNotification(nullptr, 0x20000, 7, static_cast<PAVO_ByteStreamEventStatus>(4));
         },
         0, true, {0x20000, 7, 4, 0, 0}},
        {"byte-stream connection, kind off", 0x20000,
         [](PAVOServer& s) {
             return s.ByteStreamEventNotification(nullptr, 0x10000, 7, static_cast<PAVO_ByteStreamEventStatus>(0));
         },
         0, false, {}},
        {"network adapter event", 0x200, [](PAVOServer& s) { return s.NetAdapterEventNotification(nullptr, 0x200, 9); },
         0, true, {0x200, 9, 0, 0, 0}},
        {"network adapter event of a stream kind", 0xFFFFFFFF,
         [](PAVOServer& s) { return s.NetAdapterEventNotification(nullptr, 0x10000, 9); }, 3, false, {}},
        {"transfer rate with nothing active", 0,
         [](PAVOServer& s) { return s.TransferRateEventNotification(nullptr, 0x55, 1234); }, 0, true,
         {0x80000000u, 0x55, 1234, 0, 0}},
        {"transfer rate 0", 0xFFFFFFFF, [](PAVOServer& s) { return s.TransferRateEventNotification(nullptr, 0x55, 0); },
         3, false, {}},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.szCase);
        // Each row gets a fresh server, so Messages() holds nothing from earlier rows. The
        // framework's own SetUp and TearDown around the test body keep the pairs balanced.
        TearDown();
        SetUp();
        // Masking out the detection kind lets the 0xFFFFFFFF rows run without cancelling the
        // detection event.
        ASSERT_EQ(0u, Server().ActivateNotifications(row.uiActive & ~PAVO_NOTIFY_VIDEO_DETECTION));
        // Must be read before the send, because WaitSent counts from this value.
        const uint64_t from = SentOnMainQueue();
        EXPECT_EQ(row.uiStatus, row.oSend(Server()));
        if (!row.bSent)
        {
            EXPECT_EQ(from, SentOnMainQueue());
            // A refused argument leaves two codes, 3 and then 1, while a kind that is off leaves
            // none.
            EXPECT_EQ(row.uiStatus == 3 ? std::vector<int>({3, 1}) : std::vector<int>(), Peer().TakeErrorCodes());
            continue;
        }
        WaitSent(from, 1);
        const std::vector<AurivoxStandIn_Message> messages = Messages();
        ASSERT_EQ(1u, messages.size());
        EXPECT_EQ(0u, messages[0].uiTag);
        const std::vector<uint8_t>& p = messages[0].oPayload;
        // Fatal on a mismatch, since the reads below use fixed offsets up to byte 72.
        ASSERT_EQ(72u, p.size());
        EXPECT_EQ(58u, U32(p, 0));
        EXPECT_EQ(0u, U32(p, 4));
        EXPECT_EQ(row.oFields.uiKind, U32(p, 8));
        EXPECT_EQ(row.oFields.ui64Value1, U64(p, 16));
        EXPECT_EQ(row.oFields.ui64Value2, U64(p, 24));
        EXPECT_EQ(row.oFields.uiValue3, U32(p, 32));
        EXPECT_EQ(row.oFields.uiValue4, U32(p, 56));
        // These words and the fields checked above cover all 72 bytes, so a stray value anywhere
        // in the record fails the row.
        for (size_t offset : {12u, 36u, 40u, 44u, 48u, 52u, 60u, 64u, 68u})
            EXPECT_EQ(0u, U32(p, offset)) << offset;
    }
}

// Every sender reports a send that failed (the channel gone) with 265.
TEST_F(PAVOServerNotificationsTest, FailedSendReturns265FromEverySender)
{
    const std::function<uint32_t(PAVOServer&)> senders[] = {
        [](PAVOServer& s) { return s.FrameTransferredNotification(nullptr, 1, 2); },
        [](PAVOServer& s) { return s.FrameDropNotification(nullptr, 1, 2, 3, PAVO_DROP_DELIVERY); },
        [](PAVOServer& s) {
            return s.ByteStreamEventNotification(nullptr, 0x40000, 1, static_cast<PAVO_ByteStreamEventStatus>(0));
        },
        [](PAVOServer& s) { return s.NetAdapterEventNotification(nullptr, 0x100, 1); },
        [](PAVOServer& s) { return s.TransferRateEventNotification(nullptr, 1, 10); },
    };
    // With a sender's kind off it would return 0 without trying to send, and the failure would
    // never show.
    ASSERT_EQ(0u, Server().ActivateNotifications(0xFFFFFFFEu));
    Terminate();
    // Drops whatever codes are queued so far, so the first pass sees only its own 265.
    Peer().TakeErrorCodes();
    for (size_t i = 0; i < sizeof(senders) / sizeof(senders[0]); ++i)
    {
        SCOPED_TRACE(i);
        EXPECT_EQ(265u, senders[i](Server()));
        EXPECT_EQ(std::vector<int>{265}, Peer().TakeErrorCodes());
    }
}
