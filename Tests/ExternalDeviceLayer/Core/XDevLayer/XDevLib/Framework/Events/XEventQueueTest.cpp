// Event queues and the event manager: filtering, ring order and overflow,
// waits, cancel and re-activation, fan-out to several queues.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "MFCTypesTestSupport.h"
#include "OsServices.h"
#include "XEventNotificationMgr.h"
#include "XEventQueue.h"

namespace XEventQueueTests
{

// Counts the assertion reports in captured output. Text without a report, including empty text,
// gives 0.
int CountReports(const std::string& out)
{
    int count = 0;
    // The search resumes one character after the last hit; starting at the hit itself would find
    // the same report forever.
    for (size_t at = out.find("Assertion failed"); at != std::string::npos; at = out.find("Assertion failed", at + 1))
        ++count;
    return count;
}

// Short real-time wait: event waits do not run on the test clock.
constexpr unsigned sc_uiShortMs = 20;

// Gives each test a fresh queue and two event sources, plus shorthands for registering a validator
// and for waiting.
class XEventQueueTest : public testing::Test
{
protected:
    XEventQueueTest() : os(nullptr), queue(os) {}

    // Registers a validator for source with mask and listed codes.
    XEventValidator* Accept(XEventQueue& q, const void* source, uint32_t mask, std::vector<uint32_t> codes = {})
    {
        // Ownership passes to the queue on successful registration, and the queue deletes the
        // validator with itself. The returned pointer serves only to name it later, and must be
        // deleted by a test only after unregistering.
        XEventValidator* validator = new XEventValidator(source, mask);
        for (uint32_t code : codes)
            validator->m_auiCodes.Add(code);
        // An EXPECT, because the ASSERT macros return without a value and cannot be used in a
        // function that returns one.
        EXPECT_EQ(0, q.RegisterValidator(validator));
        return validator;
    }

    // Waits on the fixture's own queue. The result is 0 with source and code filled in, -3 on
    // timeout, or -12 once the queue is cancelled and drained.
    int Wait(unsigned timeoutMs, const void*& source, unsigned& code)
    {
        return queue.WaitForNextEvent(timeoutMs, source, code);
    }

    // Declared before the queue, which is constructed with it: members are built in this order and
    // destroyed in reverse.
    OsServices os;
    XEventQueue queue;
    // Only the addresses of these two matter, as the identities of event sources; their values are
    // not used.
    int sourceA = 0;
    int sourceB = 0;
};


// An event passes if its source matches and its code either shares a bit with the mask or is in
// the list. 0x10 & 0xFF is non-zero and passes, 0x100 & 0xFF is 0 and does not.
TEST_F(XEventQueueTest, ValidatorsAcceptByMaskOrListedCode)
{
    struct SCase
    {
        uint32_t mask;
        std::vector<uint32_t> codes;
        bool sameSource;
        uint32_t code;
        bool stored;
    };
    const SCase cases[] = {
        {0xFF, {}, true, 0x10, true},   // shares a bit with the mask
        {0xFF, {}, true, 0x100, false}, // no common bit, not listed
        {0xFF, {}, false, 0x10, false}, // other source
        {3, {}, true, 1, true},         // hot-plug: low
        {3, {}, true, 2, true},         // hot-plug: high
        {0, {7, 9}, true, 9, true},     // mask 0: listed codes only
        {0, {7, 9}, true, 8, false},    {0, {}, true, 0xFFFFFFFF, false},
        {0xF0, {0}, true, 0, true}, // code 0 passes only through the list
    };
    for (const SCase& c : cases)
    {
        // A new queue per case, so that the write count is just 0 or 1 and no validator of an
        // earlier case takes part.
        XEventQueue q(os);
        Accept(q, &sourceA, c.mask, c.codes);
        q.EventNotification(c.sameSource ? &sourceA : &sourceB, c.code);
        EXPECT_EQ(c.stored ? 1u : 0u, q.GetWriteCount()) << "mask " << c.mask << " code " << c.code;
    }
}

// Code 5 passes the first validator by its mask and the second by its list. Storing it once per
// match would hand the consumer the same event twice.
TEST_F(XEventQueueTest, EventAcceptedByTwoValidatorsIsStoredOnce)
{
    Accept(queue, &sourceA, 0xFF);
    Accept(queue, &sourceA, 0, {5});
    queue.EventNotification(&sourceA, 5);
    EXPECT_EQ(1u, queue.GetWriteCount());
}

TEST_F(XEventQueueTest, QueueWithoutValidatorReceivesNothing)
{
    queue.EventNotification(&sourceA, 1);
    EXPECT_EQ(0u, queue.GetWriteCount());
}

// A validator is identified by its address. Registering it again, or removing it a second time,
// gives -1; a null pointer gives -2 and an assertion report.
TEST_F(XEventQueueTest, ValidatorRegistrationRefusals)
{
    XEventValidator* validator = Accept(queue, &sourceA, 1);
    EXPECT_EQ(-1, queue.RegisterValidator(validator));
    // An equal record at another address is a validator of its own.
    XEventValidator* copy = new XEventValidator(&sourceA, 1);
    EXPECT_EQ(0, queue.RegisterValidator(copy));

    testing::internal::CaptureStdout();
    EXPECT_EQ(-2, queue.RegisterValidator(nullptr));
    EXPECT_EQ(-2, queue.UnRegisterValidator(nullptr));
    EXPECT_EQ(2, CountReports(testing::internal::GetCapturedStdout()));

    // A successful removal returns ownership, so the test has to delete this validator. The copy
    // stays registered and is left to the queue.
    EXPECT_EQ(0, queue.UnRegisterValidator(validator));
    EXPECT_EQ(-1, queue.UnRegisterValidator(validator));
    delete validator; // back to the caller
}

// A validator the list has no room for is refused and stays the caller's:
// counted as registered, it would be neither consulted nor deleted.
TEST_F(XEventQueueTest, ValidatorTheListCannotHoldIsRefused)
{
    // Created before the failing allocator is in place, so that the allocation refused is the one
    // made by the registration.
    XEventValidator* validator = new XEventValidator(&sourceA, 1);
    {
        // Lives only in this inner block, so that the later registration gets its memory again.
        CCountingAllocator allocator;
        allocator.FailIn(1);
        EXPECT_EQ(-1, queue.RegisterValidator(validator));
    }
    delete validator; // still the caller's
    // The next registration finds room.
    Accept(queue, &sourceA, 1);
    queue.EventNotification(&sourceA, 1);
    const void* source = nullptr;
    uint32_t code = 0;
    EXPECT_EQ(0, queue.WaitForNextEvent(0, source, code));
}

// Events of both sources share one queue and come out in posting order, each with its own source.
// An empty queue then uses up the timeout and returns -3.
TEST_F(XEventQueueTest, PendingEventsComeInOrderWithoutBlockingThenTimeOut)
{
    Accept(queue, &sourceA, 0xFF);
    Accept(queue, &sourceB, 0xFF);
    queue.EventNotification(&sourceA, 1);
    queue.EventNotification(&sourceB, 2);
    queue.EventNotification(&sourceA, 3);

    const void* source = nullptr;
    unsigned code = 0;
    const void* expectedSources[] = {&sourceA, &sourceB, &sourceA};
    for (unsigned i = 0; i < 3; ++i)
    {
        // A wait with no time at all: the events must already be there.
        ASSERT_EQ(0, Wait(0, source, code));
        EXPECT_EQ(expectedSources[i], source);
        EXPECT_EQ(i + 1, code);
    }
    uint64_t start = OsServices::GetTimeInMs();
    EXPECT_EQ(-3, Wait(sc_uiShortMs, source, code));
    // The extra 1 allows for the millisecond grain of the clock: a wait of 20 ms may be measured
    // as 19.
    EXPECT_GE(OsServices::GetTimeInMs() - start + 1, sc_uiShortMs);
}

// The n-th stored event goes to slot n modulo 256, so the first lands in slot 1. Event 256 goes to
// slot 0, while 257 and 258 overwrite events 1 and 2 and leave slot 255 untouched.
TEST_F(XEventQueueTest, EventsGoToSlotCountModuloRingSize)
{
    // This mask accepts every code except 0, which shares no bit with it; the codes therefore
    // count from 1.
    Accept(queue, &sourceA, 0xFFFFFFFF);
    for (uint32_t n = 1; n <= 258; ++n)
        queue.EventNotification(&sourceA, n);
    EXPECT_EQ(256u, queue.GetSlot(0).m_uiCode);
    EXPECT_EQ(257u, queue.GetSlot(1).m_uiCode);
    EXPECT_EQ(258u, queue.GetSlot(2).m_uiCode);
    EXPECT_EQ(255u, queue.GetSlot(255).m_uiCode);
}

// Posting 300 events into 256 slots loses the oldest 44. The first event returned is 300 - 255 =
// 45 and the last is 300.
TEST_F(XEventQueueTest, OverflowLosesTheOldestAndReturnsNoEventTwice)
{
    Accept(queue, &sourceA, 0xFFFFFFFF);
    const uint32_t posted = 300;
    for (uint32_t n = 1; n <= posted; ++n)
        queue.EventNotification(&sourceA, n);

    const void* source = nullptr;
    unsigned code = 0;
    std::vector<unsigned> codes;
    while (Wait(0, source, code) == 0)
        codes.push_back(code);
    // Exactly the newest 256, in posting order.
    ASSERT_EQ(256u, codes.size());
    for (size_t i = 0; i < codes.size(); ++i)
        EXPECT_EQ(posted - 255 + i, codes[i]);
    // The triggers of the lost events must not yield anything more once the ring has been read
    // out.
    EXPECT_EQ(-3, Wait(sc_uiShortMs, source, code));
}

// The producer may overrun the ring, so gaps in the codes are allowed, but each code has to exceed
// the one before. The last event is never overwritten, which is why the consumer must end at
// exactly 20000.
TEST_F(XEventQueueTest, ConcurrentProducerNeverYieldsAnEventTwiceOrOutOfOrder)
{
    Accept(queue, &sourceA, 0xFFFFFFFF);
    const unsigned total = 20000;
    std::thread producer(
        [&]
        {
            for (unsigned n = 1; n <= total; ++n)
                queue.EventNotification(&sourceA, n);
        });
    const void* source = nullptr;
    unsigned code = 0;
    unsigned last = 0;
    bool ordered = true;
    while (last < total && ordered)
    {
        // Leaves the loop instead of asserting: returning from the test before the join would
        // destroy a running std::thread and terminate the program.
        if (Wait(1000, source, code) != 0)
            break;
        ordered = code > last;
        last = code;
    }
    producer.join();
    EXPECT_TRUE(ordered) << "code " << code << " after " << last;
    EXPECT_EQ(total, last);
}

TEST_F(XEventQueueTest, BlockedConsumerWakesWithPostedEventAndOnCancel)
{
    Accept(queue, &sourceA, 0xFF);
    // Starts at 1, which neither wait is expected to return. The code needs no atomic, since it is
    // read only after the join.
    std::atomic<int> result{1};
    unsigned code = 0;
    std::thread consumer(
        [&]
        {
            const void* source = nullptr;
            result = queue.WaitForNextEvent(0xFFFFFFFF, source, code);
        });
    // It does not matter whether the consumer already blocks here: the event is either found at
    // once or wakes it.
    queue.EventNotification(&sourceA, 7);
    consumer.join();
    EXPECT_EQ(0, result.load());
    EXPECT_EQ(7u, code);

    std::thread waiter(
        [&]
        {
            const void* source = nullptr;
            result = queue.WaitForNextEvent(0xFFFFFFFF, source, code);
        });
    // Gives the waiter time to block, so that the cancel really has to wake it. Should it start
    // later, it finds the queue cancelled and returns -12 as well.
    OsServices::WaitMicroSeconds(10000);
    EXPECT_EQ(1, queue.Cancel());
    waiter.join();
    EXPECT_EQ(-12, result.load());
}

// Cancel discards nothing. Events stored before it, and even one posted after it, are returned
// first; only the drained queue answers -12.
TEST_F(XEventQueueTest, CancelReturnsPendingEventsThenCanceled)
{
    Accept(queue, &sourceA, 0xFF);
    queue.EventNotification(&sourceA, 1);
    queue.EventNotification(&sourceA, 2);
    EXPECT_EQ(1, queue.Cancel());
    // Still stored while cancelled.
    queue.EventNotification(&sourceA, 3);

    const void* source = nullptr;
    unsigned code = 0;
    for (unsigned expected = 1; expected <= 3; ++expected)
    {
        ASSERT_EQ(0, Wait(sc_uiShortMs, source, code));
        EXPECT_EQ(expected, code);
    }
    // Returns at once despite the longest possible timeout, because a cancelled queue has nothing
    // left to wait for.
    EXPECT_EQ(-12, Wait(0xFFFFFFFF, source, code));
}

// Both calls return 1 if they changed the state and 0 if it was already so. The first result shows
// that a new queue is active.
TEST_F(XEventQueueTest, ActivateAndCancelResults)
{
    EXPECT_EQ(0, queue.Activate());
    EXPECT_EQ(1, queue.Cancel());
    EXPECT_EQ(0, queue.Cancel());
    EXPECT_EQ(1, queue.Activate());
    EXPECT_EQ(1, queue.IsActive());
}

TEST_F(XEventQueueTest, WaitAfterCancelAndActivateBlocksInsteadOfFailing)
{
    Accept(queue, &sourceA, 0xFF);
    queue.Cancel(); // its wake-up is never consumed
    queue.Activate();

    const void* source = nullptr;
    unsigned code = 0;
    testing::internal::CaptureStdout();
    // The wake-up left over from Cancel has no event behind it. The wait has to ignore it and go
    // on until the timeout, without printing its ReadCount message.
    EXPECT_EQ(-3, Wait(sc_uiShortMs, source, code));
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(std::string::npos, out.find("Event Queue : ReadCount")) << out;

    queue.EventNotification(&sourceA, 4);
    EXPECT_EQ(0, Wait(sc_uiShortMs, source, code));
    EXPECT_EQ(4u, code);
}

TEST_F(XEventQueueTest, DestroyingAnActiveQueueWakesNobodyButFreesValidators)
{
    // Validators are deleted with the queue (checked by the sanitizer).
    XEventQueue* q = new XEventQueue(os);
    // One validator without and one with a code list, so that the release of the list is covered
    // too.
    Accept(*q, &sourceA, 1);
    Accept(*q, &sourceB, 1, {1, 2, 3});
    delete q;
}

TEST_F(XEventQueueTest, LateTriggersOfEventsAlreadyTakenNeverFailAWait)
{
    // The producer triggers after storing, so the consumer often takes an
    // event by its count before the event's trigger arrives; the wait that
    // then wakes on that trigger finds nothing and must wait on, not fail.
    // Hand-offs every few events make the consumer block now and then.
    Accept(queue, &sourceA, 0xFFFFFFFF);
    // A second queue in the opposite direction, through which the consumer tells the producer that
    // a burst has been taken.
    XEventQueue acknowledge(os);
    int sourceAck = 0;
    Accept(acknowledge, &sourceAck, 0xFFFFFFFF);
    // The producer pauses after events 3, 6 and so on up to 9999, and ends after 10000 without
    // waiting. It is never more than one burst ahead, so the 256 slots cannot overflow and every
    // single code can be demanded.
    const unsigned total = 10000;
    const unsigned burst = 3;
    // Bounds the test should a wake-up be lost; never reached otherwise.
    const unsigned failAfterMs = 30000;
    std::thread producer(
        [&]
        {
            const void* source = nullptr;
            unsigned code = 0;
            for (unsigned n = 1; n <= total; ++n)
            {
                queue.EventNotification(&sourceA, n);
                if (n % burst == 0 && acknowledge.WaitForNextEvent(failAfterMs, source, code) != 0)
                    return;
            }
        });
    const void* source = nullptr;
    unsigned code = 0;
    unsigned taken = 0;
    int result = 0;
    testing::internal::CaptureStdout();
    while (taken < total)
    {
        result = Wait(failAfterMs, source, code);
        // No gap is tolerated here, unlike with the free-running producer: the code has to be
        // exactly the next one.
        if (result != 0 || code != taken + 1)
            break;
        ++taken;
        if (code % burst == 0)
            acknowledge.EventNotification(&sourceAck, code);
    }
    // If the loop above ended early, the producer may still wait for an acknowledgement;
    // cancelling releases it, so that the join does not hang until the long timeout.
    acknowledge.Cancel();
    producer.join();
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(0, result) << "after event " << taken;
    EXPECT_EQ(total, taken) << "code " << code;
    EXPECT_EQ(std::string::npos, out.find("Event Queue : ReadCount")) << out;
}

// --- The event manager ----------------------------------------------------

class XEventNotificationMgrTest : public XEventQueueTest
{
protected:
    XEventNotificationMgrTest() : mgr(os) {}
    // As a member of the derived fixture it is destroyed before the queue of the base fixture, so
    // an attached queue outlives it.
    XEventNotificationMgr mgr;
};

// The manager offers each event to its queues, and their validators decide. Each queue ends up
// with one event although two were posted. Adding a queue twice gives -1, as it would otherwise
// receive everything double.
TEST_F(XEventNotificationMgrTest, PostReachesEveryAcceptingQueueOnce)
{
    XEventQueue other(os);
    Accept(queue, &sourceA, 0xFF);
    Accept(other, &sourceB, 0xFF);
    ASSERT_EQ(0, mgr.AddEventQueue(&queue));
    ASSERT_EQ(0, mgr.AddEventQueue(&other));
    EXPECT_EQ(-1, mgr.AddEventQueue(&queue));

    mgr.EventNotification(&sourceA, 1);
    mgr.EventNotification(&sourceB, 2);
    EXPECT_EQ(1u, queue.GetWriteCount());
    EXPECT_EQ(1u, other.GetWriteCount());
    EXPECT_EQ(1u, queue.GetSlot(1).m_uiCode);
    EXPECT_EQ(2u, other.GetSlot(1).m_uiCode);
}

// Removing q2 has to close the gap in the table: q3 must still receive events and still be found
// when it is removed later.
TEST_F(XEventNotificationMgrTest, RemovingTheMiddleQueueKeepsTheOthersInOrder)
{
    XEventQueue q1(os), q2(os), q3(os);
    for (XEventQueue* q : {&q1, &q2, &q3})
    {
        Accept(*q, &sourceA, 0xFF);
        ASSERT_EQ(0, mgr.AddEventQueue(q));
    }
    EXPECT_EQ(0, mgr.RemoveEventQueue(&q2));
    EXPECT_EQ(-1, mgr.RemoveEventQueue(&q2));
    EXPECT_EQ(2, mgr.GetQueueCount());
    mgr.EventNotification(&sourceA, 1);
    EXPECT_EQ(1u, q1.GetWriteCount());
    EXPECT_EQ(0u, q2.GetWriteCount());
    EXPECT_EQ(1u, q3.GetWriteCount());
    // q3 moved down: removing q1 leaves q3 alone, still attached.
    EXPECT_EQ(0, mgr.RemoveEventQueue(&q1));
    EXPECT_EQ(0, mgr.RemoveEventQueue(&q3));
}

TEST_F(XEventNotificationMgrTest, NullQueueAndFullTableAreRefusedWithReport)
{
    testing::internal::CaptureStdout();
    EXPECT_EQ(-2, mgr.AddEventQueue(nullptr));
    EXPECT_EQ(-2, mgr.RemoveEventQueue(nullptr));
    EXPECT_EQ(2, CountReports(testing::internal::GetCapturedStdout()));

    std::vector<XEventQueue*> queues;
    // The table holds 256 queues; the fixture's own queue is the one too many.
    for (int i = 0; i < 256; ++i)
    {
        queues.push_back(new XEventQueue(os));
        ASSERT_EQ(0, mgr.AddEventQueue(queues.back()));
    }
    testing::internal::CaptureStdout();
    EXPECT_LT(mgr.AddEventQueue(&queue), 0);
    EXPECT_EQ(1, CountReports(testing::internal::GetCapturedStdout()));
    EXPECT_EQ(256, mgr.GetQueueCount());
    for (XEventQueue* q : queues)
    {
        // Detached before it is deleted, so that the manager does not keep a pointer to a
        // destroyed queue.
        mgr.RemoveEventQueue(q);
        delete q;
    }
}

} // namespace XEventQueueTests
