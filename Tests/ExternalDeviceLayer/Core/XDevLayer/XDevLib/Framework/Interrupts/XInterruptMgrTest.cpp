// The interrupt manager over a recording algorithm: registration, enable
// counts, switching the whole manager, dispatch and the deferred-call thread.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "MFCTypesTestSupport.h"
#include "OsServices.h"
#include "SimClock.h"
#include "XInterruptMgr.h"
#include "XInterruptMgr_callback.h"

namespace XInterruptMgrTests
{

typedef XInterruptHandler::EInterruptType EType;

// Counts the assertion reports in captured output. The search resumes one character past the start
// of the last match, so each report is counted once, and output without a report gives 0.
int CountReports(const std::string& out)
{
    int count = 0;
    for (size_t at = out.find("Assertion failed"); at != std::string::npos; at = out.find("Assertion failed", at + 1))
        ++count;
    return count;
}

// Records every switch of a source; 4 sources for every type.
class RecordingAlgo : public XInterruptAlgo
{
public:
    // The flag is optional. When given, it must outlive this object, because the destructor writes
    // through it.
    explicit RecordingAlgo(bool* deleted = nullptr) : m_pbDeleted(deleted) {}
    ~RecordingAlgo() override
    {
        if (m_pbDeleted != nullptr)
            *m_pbDeleted = true;
    }
    int Init() override { return 0; }
    int HandleInterrupt() override { return 0; }
    int EnableInterrupt(EType type, unsigned source) override
    {
        m_aoCalls.emplace_back(true, type, source);
        return 1;
    }
    int DisableInterrupt(EType type, unsigned source) override
    {
        m_aoCalls.emplace_back(false, type, source);
        return 1;
    }
    // Valid sources are therefore 0 to 3 for any type; 4 is the first one the manager has to
    // refuse.
    unsigned GetNbOfInterrupt(EType) override { return 4; }

    // One entry per switch, in call order: true for on and false for off, then the numeric value
    // of the type, then the source. There is no lock, so a test reads it only when no other thread
    // can be switching a source.
    std::vector<std::tuple<bool, int, unsigned>> m_aoCalls;
    bool* m_pbDeleted;
};

struct SCounted
{
    std::atomic<int> calls{0};
};

// Needs m_pvUserObject to point to a live SCounted. Init installs this callback only together with
// such an object, so the cast does not meet null.
int32_t CountCall(XInterruptHandler& handler)
{
    static_cast<SCounted*>(handler.m_pvUserObject)->calls++;
    return 0;
}

// Waits until another thread makes the condition hold: a hand-off with no
// time limit, so a loaded machine only makes it slower (a fault shows as the
// test's own time-out).
template <class F> bool Eventually(F condition)
{
    // Polls once a millisecond and returns only when the condition holds, so the result is true
    // whenever there is one. The sleep leaves the processor to the thread that is waited for.
    while (!condition())
        OsServices::WaitMicroSeconds(1000);
    return true;
}

class XInterruptMgrTest : public testing::Test
{
protected:
    // The manager takes ownership of the algorithm and deletes it, so the fixture has no delete of
    // its own.
    XInterruptMgrTest() : os(nullptr), algo(new RecordingAlgo), mgr(os, algo) {}

    // Sets what AddHandler and dispatch read, so it comes before AddHandler. It overwrites both
    // the callback and the user object: a test with its own callback has to assign them after this
    // call. Without a counter the handler has no callback at all.
    void Init(XInterruptHandler& handler, EType type, unsigned source, SCounted* counted = nullptr, int deferred = 0)
    {
        handler.m_pfnCallback = counted != nullptr ? CountCall : nullptr;
        handler.m_pvUserObject = counted;
        handler.m_eType = type;
        handler.m_uiSource = source;
        handler.m_bIsDeferred = deferred;
    }

    OsServices os;
    // Records of the fixture's manager: they outlive it, as drivers' do.
    XInterruptHandler h[4];
    // Borrowed pointer for looking at the records; it is valid only as long as mgr lives.
    RecordingAlgo* algo;
    // Declared last, so it is built after os and algo, which it needs, and destroyed before os and
    // the handlers it may still list.
    XInterruptMgr mgr;
};


TEST_F(XInterruptMgrTest, AddHandlerRefusals)
{
    XInterruptHandler& handler = h[0];
    Init(handler, XInterruptHandler::eCrtcField, 4);
    testing::internal::CaptureStdout();
    EXPECT_EQ(-10, mgr.AddHandler(&handler)); // source equal to the number of sources
    EXPECT_EQ(0, CountReports(testing::internal::GetCapturedStdout()));
    // A handler refused for its source is left untouched by the manager: no back pointer and no
    // place in the list.
    EXPECT_EQ(nullptr, handler.m_poInterruptMgr);
    EXPECT_EQ(0, mgr.GetHandlers().GetCount());

    // With 4 sources, 3 is the highest valid one, so the same record is accepted now.
    handler.m_uiSource = 3;
    EXPECT_EQ(0, mgr.AddHandler(&handler));
    testing::internal::CaptureStdout();
    // A duplicate add is refused quietly, with an error code but no assertion report.
    EXPECT_EQ(-1, mgr.AddHandler(&handler));
    EXPECT_EQ(0, CountReports(testing::internal::GetCapturedStdout()));

    XInterruptHandler& late = h[1];
    Init(late, XInterruptHandler::eCrtcField, 0);
    // The handler list is closed while the manager is enabled: adding and removing both answer -1,
    // and each reports an assertion. The null handler has its own code, -2, and makes the third
    // report.
    mgr.Enable();
    testing::internal::CaptureStdout();
    EXPECT_EQ(-1, mgr.AddHandler(&late));
    EXPECT_EQ(-1, mgr.RemoveHandler(&handler));
    EXPECT_EQ(-2, mgr.AddHandler(nullptr));
    EXPECT_EQ(3, CountReports(testing::internal::GetCapturedStdout()));
    // The back pointer is set even though this add was refused, so a non-null m_poInterruptMgr
    // does not prove that a handler is listed.
    EXPECT_EQ(&mgr, late.m_poInterruptMgr);
    mgr.Disable();
    // Once the manager is disabled the handler can be removed, but only once: the second attempt
    // finds it no longer listed.
    EXPECT_EQ(0, mgr.RemoveHandler(&handler));
    EXPECT_EQ(-1, mgr.RemoveHandler(&handler));
}

// A handler whose source list or handler list could not grow is in neither:
// the add answers LStatus_OUT_OF_MEMORY and the handler can be added again.
TEST_F(XInterruptMgrTest, AHandlerAListCouldNotTakeIsInNeither)
{
    struct SRow
    {
        const char* m_szName;
        // The order of the rows follows the order of the allocations in AddHandler: the source
        // list grows first, the handler list second. Refusing number 2 thus tests that the entry
        // already made in the source list is taken back.
        int m_iRefused; // the allocation refused, 0: none
        int m_iResult;
    };
    const SRow rows[] = {
        {"nothing refused", 0, LStatus_OK},
        {"source list refused", 1, LStatus_OUT_OF_MEMORY},
        {"handler list refused", 2, LStatus_OUT_OF_MEMORY},
    };
    for (const SRow& row : rows)
    {
        SCOPED_TRACE(row.m_szName);
        // Each row needs a new manager, since a list that has already grown might take the handler
        // without allocating, and the refusal would then hit nothing.
        XInterruptMgr fresh(os, new RecordingAlgo);
        XInterruptHandler handler;
        Init(handler, XInterruptHandler::eCrtcField, 3);
        {
            CCountingAllocator allocator;
            allocator.FailIn(row.m_iRefused);
            testing::internal::CaptureStdout();
            EXPECT_EQ(row.m_iResult, fresh.AddHandler(&handler));
            testing::internal::GetCapturedStdout();
        }
        if (row.m_iResult != LStatus_OK)
        {
            EXPECT_EQ(0, fresh.GetHandlers().GetCount());
            // The retry shows that nothing was left behind: a remaining entry would make this a
            // duplicate add, which is refused with -1.
            EXPECT_EQ(LStatus_OK, fresh.AddHandler(&handler));
        }
        EXPECT_EQ(1, fresh.GetHandlers().GetCount());
        // The handler is declared after the manager and so is destroyed first; removing it leaves
        // no pointer to a dead record in the lists.
        EXPECT_EQ(0, fresh.RemoveHandler(&handler));
    }
}

// Without an algorithm no source is valid, so the answer is the same -10 as for a source out of
// range, from EnableHandler as well as AddHandler.
TEST_F(XInterruptMgrTest, ManagerWithoutAlgorithmRefusesEveryHandler)
{
    XInterruptMgr bare(os, nullptr);
    XInterruptHandler handler;
    Init(handler, XInterruptHandler::eCrtcVDisplayEnd, 0);
    EXPECT_EQ(-10, bare.AddHandler(&handler));
    EXPECT_EQ(-10, bare.EnableHandler(&handler));
}

// The enable count of a source follows its handlers, and the algorithm is called only on the steps
// from 0 to 1 and from 1 to 0. Here the count goes 0, 1, 2 inside Enable, then 1 and 0 through the
// two disables: four steps, but two calls.
TEST_F(XInterruptMgrTest, TwoHandlersOnOneSourceSwitchItOnceAndOffAtTheLastDisable)
{
    XInterruptHandler& first = h[0];
    XInterruptHandler& second = h[1];
    Init(first, XInterruptHandler::ePrimaryFlip, 2);
    Init(second, XInterruptHandler::ePrimaryFlip, 2);
    ASSERT_EQ(0, mgr.AddHandler(&first));
    ASSERT_EQ(0, mgr.AddHandler(&second));

    // Marked while disabled: no hardware yet.
    EXPECT_EQ(1, mgr.EnableHandler(&first));
    EXPECT_EQ(1, mgr.EnableHandler(&second));
    EXPECT_TRUE(algo->m_aoCalls.empty());

    // Enable applies the marks set earlier. Both handlers are marked, yet the shared source is
    // switched on once.
    mgr.Enable();
    ASSERT_EQ(1u, algo->m_aoCalls.size());
    // 3 is the numeric value of ePrimaryFlip, and 2 is the source.
    EXPECT_EQ(std::make_tuple(true, 3, 2u), algo->m_aoCalls[0]);
    EXPECT_EQ(2u, mgr.GetEnableCount(XInterruptHandler::ePrimaryFlip, 2));

    // The count falls from 2 to 1. The source has to stay on for the second handler, so the
    // algorithm is not called.
    EXPECT_EQ(0, mgr.DisableHandler(&first));
    EXPECT_EQ(1u, algo->m_aoCalls.size());
    EXPECT_EQ(0, mgr.DisableHandler(&second));
    ASSERT_EQ(2u, algo->m_aoCalls.size());
    EXPECT_EQ(std::make_tuple(false, 3, 2u), algo->m_aoCalls[1]);

    // A count already at 0 stays there, without the hardware.
    EXPECT_EQ(0, mgr.DisableHandler(&second));
    EXPECT_EQ(0u, mgr.GetEnableCount(XInterruptHandler::ePrimaryFlip, 2));
    EXPECT_EQ(2u, algo->m_aoCalls.size());
}

// Disable clears the enabled mark of the handler, unlike a failed Enable, which keeps it. The next
// Enable therefore finds nothing to switch on, and an interrupt on that source runs no callback.
TEST_F(XInterruptMgrTest, DisableEnableCycleLeavesHandlersDisabledUntilTheirOwnersEnableThem)
{
    SCounted counted;
    XInterruptHandler& handler = h[0];
    Init(handler, XInterruptHandler::eSoftware, 1, &counted);
    mgr.AddHandler(&handler);
    mgr.EnableHandler(&handler);
    mgr.Enable();
    mgr.Disable();
    EXPECT_EQ(0, handler.m_bIsEnabled.load());
    mgr.Enable();
    EXPECT_EQ(0u, mgr.GetEnableCount(XInterruptHandler::eSoftware, 1));
    mgr.InterruptTypeFlag(XInterruptHandler::eSoftware, 1);
    EXPECT_EQ(0, counted.calls.load());

    // On an enabled manager EnableHandler takes effect at once and answers 0; on a disabled one it
    // only marks the handler and answers 1.
    EXPECT_EQ(0, mgr.EnableHandler(&handler));
    mgr.InterruptTypeFlag(XInterruptHandler::eSoftware, 1);
    EXPECT_EQ(1, counted.calls.load());
}

TEST_F(XInterruptMgrTest, SecondEnableIsRefusedAndDispatchGoesOn)
{
    SCounted counted;
    XInterruptHandler& handler = h[0];
    Init(handler, XInterruptHandler::eCrtcVLine, 0, &counted);
    mgr.AddHandler(&handler);
    mgr.EnableHandler(&handler);
    mgr.Enable();
    // The refused call must not apply the marks again: a second pass would raise the count to 2,
    // and a single DisableHandler would then no longer switch the source off.
    EXPECT_EQ(-1, mgr.Enable());
    EXPECT_EQ(1, mgr.IsEnabled());
    EXPECT_EQ(1u, mgr.GetEnableCount(XInterruptHandler::eCrtcVLine, 0));
    mgr.InterruptTypeFlag(XInterruptHandler::eCrtcVLine, 0);
    EXPECT_EQ(1, counted.calls.load());
}

TEST_F(XInterruptMgrTest, DispatchRunsTheSourceListInOrderAndSkipsDisabledHandlers)
{
    std::vector<int> order;
    struct SRec
    {
        std::vector<int>* order;
        int id;
    } recs[3] = {{&order, 0}, {&order, 1}, {&order, 2}};
    XInterruptHandler* handlers = h;
    for (int i = 0; i < 3; ++i)
    {
        // Init clears the callback and the user object here, so both are assigned afterwards.
        Init(handlers[i], XInterruptHandler::eGpioGroup, 3);
        handlers[i].m_pvUserObject = &recs[i];
        // The callback is a plain function pointer, so the lambda cannot capture; it reaches its
        // record through m_pvUserObject.
        handlers[i].m_pfnCallback = [](XInterruptHandler& h) -> int32_t
        {
            SRec* rec = static_cast<SRec*>(h.m_pvUserObject);
            rec->order->push_back(rec->id);
            return 0;
        };
        mgr.AddHandler(&handlers[i]);
        // The middle handler is listed but not enabled, so dispatch has to step over it and still
        // reach the third: the order is 0, 2.
        if (i != 1)
            mgr.EnableHandler(&handlers[i]);
    }
    mgr.Enable();
    mgr.InterruptTypeFlag(XInterruptHandler::eGpioGroup, 3);
    EXPECT_EQ((std::vector<int>{0, 2}), order);

    testing::internal::CaptureStdout();
    // A type outside the range and then a source equal to the number of sources: each makes one
    // report and runs no callback, so the order still has two entries.
    mgr.InterruptTypeFlag(static_cast<EType>(17), 0);
    mgr.InterruptTypeFlag(XInterruptHandler::eGpioGroup, 4);
    EXPECT_EQ(2, CountReports(testing::internal::GetCapturedStdout()));
    EXPECT_EQ(2u, order.size());
}

// The pending count includes the call in progress and stops at 4. One raise starts the first call,
// three of the next six bring the count to 4, and the last three are dropped, which gives four
// calls in all.
TEST_F(XInterruptMgrTest, DeferredHandlerRaisedWhileItsCallIsOwedRunsAtMostFourTimes)
{
    struct SGate
    {
        std::atomic<int> calls{0};
        std::atomic<bool> entered{false};
        std::atomic<bool> release{false};
    } gate;
    XInterruptHandler& handler = h[0];
    Init(handler, XInterruptHandler::eSoftware, 2, nullptr, 1);
    handler.m_pvUserObject = &gate;
    handler.m_pfnCallback = [](XInterruptHandler& h) -> int32_t
    {
        SGate* g = static_cast<SGate*>(h.m_pvUserObject);
        g->calls++;
        g->entered = true;
        // Holds the deferred-call thread inside the first call, so the pending count cannot fall
        // while the test raises more interrupts.
        while (!g->release.load())
            OsServices::WaitMicroSeconds(100);
        return 0;
    };
    mgr.AddHandler(&handler);
    mgr.EnableHandler(&handler);
    mgr.Enable();

    // Returns without running the callback itself. If it ran on this thread, the gate would never
    // be released.
    mgr.InterruptTypeFlag(XInterruptHandler::eSoftware, 2);
    ASSERT_TRUE(Eventually([&] { return gate.entered.load(); }));
    // The first call is running and still owed: six more raises add three.
    for (int i = 0; i < 6; ++i)
        mgr.InterruptTypeFlag(XInterruptHandler::eSoftware, 2);
    EXPECT_EQ(4, handler.m_iPendingCount.load());
    gate.release = true;
    ASSERT_TRUE(Eventually([&] { return handler.m_iPendingCount.load() == 0; }));
    // Leaves time for a surplus fifth call to show itself; the pending count alone would not
    // reveal it.
    OsServices::WaitMicroSeconds(20000);
    EXPECT_EQ(4, gate.calls.load());
    // Stops the deferred-call thread while gate still exists. The gate is local and dies before
    // the fixture's manager does.
    mgr.Disable();
}

// Raises of a handler without a callback must still be counted down. If the thread skipped such a
// handler without lowering its count, the wait below would not end.
TEST_F(XInterruptMgrTest, DeferredHandlerWithoutCallbackIsDrained)
{
    XInterruptHandler& handler = h[0];
    Init(handler, XInterruptHandler::eSoftware, 3, nullptr, 1);
    mgr.AddHandler(&handler);
    mgr.EnableHandler(&handler);
    mgr.Enable();
    for (int i = 0; i < 3; ++i)
        mgr.InterruptTypeFlag(XInterruptHandler::eSoftware, 3);
    EXPECT_TRUE(Eventually([&] { return handler.m_iPendingCount.load() == 0; }));
}

// Once DisableHandler has returned, the owner may free what the callback uses, so it must not
// return during a call. One thread is held inside the callback while a second one disables the
// handler.
TEST_F(XInterruptMgrTest, DisableHandlerWaitsForARunningCallback)
{
    struct SGate
    {
        std::atomic<bool> entered{false};
        std::atomic<bool> release{false};
        std::atomic<bool> finished{false};
    } gate;
    XInterruptHandler& handler = h[0];
    Init(handler, XInterruptHandler::eCrtcVDisplayEnd, 1);
    handler.m_pvUserObject = &gate;
    handler.m_pfnCallback = [](XInterruptHandler& h) -> int32_t
    {
        SGate* g = static_cast<SGate*>(h.m_pvUserObject);
        g->entered = true;
        while (!g->release.load())
            OsServices::WaitMicroSeconds(100);
        g->finished = true;
        return 0;
    };
    mgr.AddHandler(&handler);
    mgr.EnableHandler(&handler);
    mgr.Enable();

    std::thread dispatcher([&] { mgr.InterruptTypeFlag(XInterruptHandler::eCrtcVDisplayEnd, 1); });
    ASSERT_TRUE(Eventually([&] { return gate.entered.load(); }));
    std::atomic<bool> returned{false};
    std::atomic<bool> finishedBeforeReturn{false};
    std::thread disabler(
        [&]
        {
            mgr.DisableHandler(&handler);
            // Sampled directly after DisableHandler returns and before returned is set, so it
            // tells whether the callback had ended by then.
            finishedBeforeReturn = gate.finished.load();
            returned = true;
        });
    // Gives the disabling thread time to return too early, which the next check would catch.
    OsServices::WaitMicroSeconds(20000);
    EXPECT_FALSE(returned.load());
    // Must come before the joins: the dispatcher waits for the gate and the disabler waits for the
    // dispatcher's callback.
    gate.release = true;
    dispatcher.join();
    disabler.join();
    EXPECT_TRUE(finishedBeforeReturn.load());
}

// The wait for a running callback must not apply to a call made from that callback, which would
// wait for itself. A wrong wait shows here as a hang, not as a failed check.
TEST_F(XInterruptMgrTest, DisableHandlerFromItsOwnCallbackReturns)
{
    XInterruptHandler& handler = h[0];
    Init(handler, XInterruptHandler::eCrtcField, 0);
    handler.m_pvUserObject = &mgr;
    handler.m_pfnCallback = [](XInterruptHandler& h) -> int32_t
    { return static_cast<XInterruptMgr*>(h.m_pvUserObject)->DisableHandler(&h); };
    mgr.AddHandler(&handler);
    mgr.EnableHandler(&handler);
    mgr.Enable();
    mgr.InterruptTypeFlag(XInterruptHandler::eCrtcField, 0);
    EXPECT_EQ(0, handler.m_bIsEnabled.load());
    EXPECT_EQ(0u, mgr.GetEnableCount(XInterruptHandler::eCrtcField, 0));
}

// A manager whose EnableHandler refuses one handler, after a sleep of the
// given length.
class RefusingMgr : public XInterruptMgr
{
public:
    RefusingMgr(OsServices& os, XInterruptAlgo* algo) : XInterruptMgr(os, algo), m_poRefused(nullptr) {}
    // Refuses only while the manager counts as enabled. Marking the handler beforehand still
    // works, and the refusal strikes when Enable goes through the marked handlers, calling this
    // override for each.
    int EnableHandler(XInterruptHandler* handler) override
    {
        if (handler == m_poRefused && IsEnabled())
        {
            if (m_uiRefuseAfterMs != 0)
                m_poOs->SleepMilliSeconds(m_uiRefuseAfterMs);
            return -7;
        }
        return XInterruptMgr::EnableHandler(handler);
    }
    // Null while nothing is to be refused; a test sets it after the handler has been marked.
    XInterruptHandler* m_poRefused;
    unsigned int m_uiRefuseAfterMs = 0;
};

// The good handler is switched on first, then the bad one fails with -7, which Enable passes on.
// Before returning it must undo everything: the good source goes off again, its count returns to
// 0, the deferred-call thread ends and the manager is disabled.
TEST_F(XInterruptMgrTest, FailedEnableSwitchesOffWhatItSwitchedOn)
{
    RecordingAlgo* refusingAlgo = new RecordingAlgo;
    RefusingMgr refusing(os, refusingAlgo);
    XInterruptHandler good, bad;
    Init(good, XInterruptHandler::eDisplaySense, 0);
    Init(bad, XInterruptHandler::eDisplaySense, 1);
    refusing.AddHandler(&good);
    refusing.AddHandler(&bad);
    refusing.EnableHandler(&good);
    refusing.EnableHandler(&bad);
    refusing.m_poRefused = &bad;

    testing::internal::CaptureStdout();
    EXPECT_EQ(-7, refusing.Enable());
    EXPECT_EQ(1, CountReports(testing::internal::GetCapturedStdout()));
    EXPECT_EQ(0, refusing.IsEnabled());
    EXPECT_EQ(0, refusing.HasDpcThread());
    EXPECT_EQ(0u, refusing.GetEnableCount(XInterruptHandler::eDisplaySense, 0));
    ASSERT_EQ(2u, refusingAlgo->m_aoCalls.size());
    // 15 is the numeric value of eDisplaySense. Source 1 has no entry, because its handler was
    // refused before the algorithm was reached.
    EXPECT_EQ(std::make_tuple(true, 15, 0u), refusingAlgo->m_aoCalls[0]);
    EXPECT_EQ(std::make_tuple(false, 15, 0u), refusingAlgo->m_aoCalls[1]);
    // Both stay wanted: a later Enable brings them back.
    EXPECT_EQ(1, good.m_bIsEnabled.load());
    refusing.m_poRefused = nullptr;
    refusing.Enable();
    EXPECT_EQ(1u, refusing.GetEnableCount(XInterruptHandler::eDisplaySense, 0));
    EXPECT_EQ(1u, refusing.GetEnableCount(XInterruptHandler::eDisplaySense, 1));
    // Ends the deferred-call thread before the two records die; they are declared after the
    // manager and so are destroyed ahead of it.
    refusing.Disable();
}

// The manager owns its algorithm but not its handlers. Two records are members of a larger object
// and the third belongs to a unique_ptr, so a delete by the manager would free memory that is not
// its own to free.
TEST_F(XInterruptMgrTest, DestroyingTheManagerFreesNoHandlerAndSwitchesSourcesOff)
{
    struct SDriver
    {
        XInterruptHandler m_oVSync;
        XInterruptHandler m_oFlip;
    } driver; // outlives the manager below
    std::unique_ptr<XInterruptHandler> allocated(new XInterruptHandler);
    bool algoDeleted = false;
    RecordingAlgo* ownAlgo = new RecordingAlgo(&algoDeleted);
    {
        XInterruptMgr* local = new XInterruptMgr(os, ownAlgo);
        Init(driver.m_oVSync, XInterruptHandler::eCrtcVLine, 0);
        Init(driver.m_oFlip, XInterruptHandler::ePrimaryFlip, 1);
        Init(*allocated, XInterruptHandler::eSoftware, 0, nullptr, 1);
        for (XInterruptHandler* h : {&driver.m_oVSync, &driver.m_oFlip, allocated.get()})
        {
            ASSERT_EQ(0, local->AddHandler(h));
            local->EnableHandler(h);
        }
        local->Enable();
        delete local; // with the deferred-call thread running and every handler listed
    }
    EXPECT_TRUE(algoDeleted);
    // The records are intact and still the drivers'.
    EXPECT_EQ(XInterruptHandler::eCrtcVLine, driver.m_oVSync.m_eType);
    EXPECT_EQ(XInterruptHandler::eSoftware, allocated->m_eType);
}

TEST_F(XInterruptMgrTest, DestructorSwitchesOffEveryEnabledSource)
{
    std::vector<std::tuple<bool, int, unsigned>> seen;
    struct SpyAlgo : RecordingAlgo
    {
        explicit SpyAlgo(std::vector<std::tuple<bool, int, unsigned>>* out) : m_poOut(out) {}
        // The algorithm dies with its manager, so its records are copied out here, the last moment
        // they can be read and after the manager has made its calls.
        ~SpyAlgo() override { *m_poOut = m_aoCalls; }
        std::vector<std::tuple<bool, int, unsigned>>* m_poOut;
    };
    // Declared outside the block, so the records are still alive when the manager's destructor
    // runs.
    XInterruptHandler a, b;
    {
        SpyAlgo* spy = new SpyAlgo(&seen);
        XInterruptMgr local(os, spy);
        Init(a, XInterruptHandler::eCrtcField, 3);
        Init(b, XInterruptHandler::eGpioGroup, 1);
        local.AddHandler(&a);
        local.AddHandler(&b);
        local.EnableHandler(&a);
        local.EnableHandler(&b);
        local.Enable();
        // Drops the two switch-on calls made by Enable; what remains at the end comes from the
        // destructor alone.
        spy->m_aoCalls.clear();
    }
    ASSERT_EQ(2u, seen.size());
    // 2 is eCrtcField and 14 is eGpioGroup; both sources go off although nobody called Disable.
    EXPECT_EQ(std::make_tuple(false, 2, 3u), seen[0]);
    EXPECT_EQ(std::make_tuple(false, 14, 1u), seen[1]);
}

// Stopping one of the managers' threads wakes it from its wait, so the stop
// returns at once: on virtual time the clock moves at most by the stop's own
// waits while the joins wait, where a stop that only set the flag would wait
// out the thread's 200 ms event wait (deferred calls) or 10 ms sleep (polling
// while disabled).
TEST_F(XInterruptMgrTest, StoppingAThreadWakesItFromItsWait)
{
    // Declared before the two local managers, so virtual time is still in force when they are
    // destroyed.
    SimClock clock(SimClock::eVirtualTime);
    RefusingMgr refusing(os, new RecordingAlgo);
    XInterruptHandler refused;
    Init(refused, XInterruptHandler::eDisplaySense, 0);
    refusing.AddHandler(&refused);
    refusing.EnableHandler(&refused);
    refusing.m_poRefused = &refused;
    // The deferred-call thread Enable started waits by the time it fails.
    refusing.m_uiRefuseAfterMs = 3;
    XInterruptMgr_callback polling(os, new RecordingAlgo);
    struct SRow
    {
        const char* m_pszName;
        std::function<void()> m_fnStart;
        // Stops what the start began.
        std::function<void()> m_fnStop;
        // Longest wait of the stop itself.
        unsigned int m_uiStopsOwnWaitMs;
    };
    const SRow rows[] = {
        {"deferred-call thread, by Disable", [&] { mgr.Enable(); }, [&] { mgr.Disable(); }, 0},
        {"deferred-call thread, by the Enable that fails", [] {},
         [&]
         {
             // Here the stop contains the start: Enable launches the thread, sleeps 3 ms in the
             // refusing handler, fails and has to join the thread again. The start function of
             // this row is therefore empty.
             testing::internal::CaptureStdout();
             EXPECT_EQ(-7, refusing.Enable());
             EXPECT_EQ(1, CountReports(testing::internal::GetCapturedStdout()));
         },
         refusing.m_uiRefuseAfterMs},
        {"polling thread of a disabled manager, by DisableInternalThread", [&] { polling.EnableInternalThread(); },
         [&] { EXPECT_EQ(1, polling.DisableInternalThread()); }, 0},
        {"polling and deferred-call threads, by Disable and DisableInternalThread",
         [&]
         {
             polling.EnableInternalThread();
             polling.Enable();
         },
         [&]
         {
             // The manager is disabled first, while its polling thread still runs; only then is
             // that thread itself stopped.
             polling.Disable();
             polling.DisableInternalThread();
         },
         // Disable waits out a polling pass in progress in 0 ms sleeps (1 ms
         // each on virtual time): the pass, then at most the start of one that
         // finds the manager disabled.
         2},
    };
    for (const SRow& row : rows)
    {
        SCOPED_TRACE(row.m_pszName);
        row.m_fnStart();
        // The threads started wait now.
        os.SleepMilliSeconds(3);
        const uint64_t before = clock.NowNs();
        row.m_fnStop();
        // A limit of 0 means the clock may not move at all. A stop that only set the flag would
        // wait out the remainder: 200 - 3 = 197 ms for deferred calls, or 10 - 3 = 7 ms for
        // polling.
        EXPECT_LE(clock.NowNs() - before, row.m_uiStopsOwnWaitMs * 1000000ull);
        // The stop has to join its threads, not just signal them; this also lets the next row
        // begin with none running.
        EXPECT_EQ(0, OsServicesTestClock_GetRunningThreads());
    }
}
} // namespace XInterruptMgrTests
