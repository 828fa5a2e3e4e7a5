// The interrupt manager's promises under concurrent passes, disables and
// deferred calls. Each row drives one interleaving with hold points: a
// callback held on a latch, the algorithm held inside HandleInterrupt, the
// deferred-call thread held in another handler's callback. A call that would
// deadlock runs on a thread of its own and is waited for with a bound that
// only marks the failure; the held callbacks then let go, so the row ends.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "OsServices.h"
#include "SimClock.h"
#include "XInterruptMgr.h"
#include "XInterruptMgr_callback.h"

namespace XInterruptMgrInterleavingTests
{

typedef XInterruptHandler::EInterruptType EType;

// Failure bound of a call that must not wait for the work it is run beside.
constexpr std::chrono::seconds sc_oBound(10);

// A hold point: threads passing it wait until it is opened, or until the row
// gives up on a deadlock.
struct SLatch
{
    std::atomic<int> m_iEntered{0};
    std::atomic<bool> m_bOpen{false};
    std::atomic<bool>* m_pbGiveUp = nullptr;

    void Pass()
    {
        m_iEntered++;
        while (!m_bOpen.load() && !(m_pbGiveUp != nullptr && m_pbGiveUp->load()))
            std::this_thread::yield();
    }
    void WaitEntered(int count = 1) const
    {
        while (m_iEntered.load() < count)
            std::this_thread::yield();
    }
    void Open() { m_bOpen = true; }
};

template <class F> void Until(F condition)
{
    while (!condition())
        std::this_thread::yield();
}

// Waits until the condition holds, at most the failure bound.
template <class F> bool WithinBound(F condition)
{
    const auto end = std::chrono::steady_clock::now() + sc_oBound;
    while (!condition())
    {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::yield();
    }
    return true;
}

// Runs the call on a thread of its own and waits for it at most the bound;
// past it, giveUp lets the held callbacks go so that the call ends too.
bool EndsWithinBound(const std::function<void()>& call, std::atomic<bool>& giveUp)
{
    std::promise<void> done;
    std::future<void> ended = done.get_future();
    std::thread runner(
        [&]
        {
            call();
            done.set_value();
        });
    const bool inTime = ended.wait_for(sc_oBound) == std::future_status::ready;
    if (!inTime)
        giveUp = true;
    runner.join();
    return inTime;
}

// Takes the lock, unless the row gives up first.
bool Take(std::mutex& lock, const std::atomic<bool>& giveUp)
{
    while (!lock.try_lock())
    {
        if (giveUp.load())
            return false;
        std::this_thread::yield();
    }
    return true;
}

// An algorithm whose pass dispatches a fixed list of sources; the first pass
// can be held before its dispatch and after it. It counts passes inside it.
class PassAlgo : public XInterruptAlgo
{
public:
    int Init() override { return 0; }
    int HandleInterrupt() override
    {
        const int inside = ++m_iInside;
        int max = m_iMaxInside.load();
        while (inside > max && !m_iMaxInside.compare_exchange_weak(max, inside))
        {
        }
        const int entry = ++m_iEntries;
        if (entry == 1 && m_poHoldBefore != nullptr)
            m_poHoldBefore->Pass();
        for (const auto& source : m_aoRaised)
            m_poInterruptMgr->InterruptTypeFlag(source.first, source.second);
        if (entry == 1 && m_poHoldAfter != nullptr)
            m_poHoldAfter->Pass();
        --m_iInside;
        return 1;
    }
    int EnableInterrupt(EType, unsigned) override { return 1; }
    int DisableInterrupt(EType, unsigned) override { return 1; }
    unsigned GetNbOfInterrupt(EType) override { return 4; }

    // Set before any pass starts.
    std::vector<std::pair<EType, unsigned>> m_aoRaised;
    SLatch* m_poHoldBefore = nullptr;
    SLatch* m_poHoldAfter = nullptr;
    std::atomic<int> m_iInside{0};
    std::atomic<int> m_iMaxInside{0};
    std::atomic<int> m_iEntries{0};
};

// A handler whose callback counts its calls and runs the row's body.
struct SProbe
{
    XInterruptHandler m_oHandler;
    std::atomic<int> m_iCalls{0};
    std::function<void()> m_fnBody;

    SProbe(EType type, unsigned source, int deferred) : m_oHandler(&Call, this, type, source, deferred) {}
    static int32_t Call(XInterruptHandler& handler)
    {
        SProbe* probe = static_cast<SProbe*>(handler.m_pvUserObject);
        probe->m_iCalls++;
        if (probe->m_fnBody)
            probe->m_fnBody();
        return 0;
    }
};

// The manager with a view of its deferred-call thread's stop request.
class ObservedMgr : public XInterruptMgr
{
public:
    ObservedMgr(OsServices& os, XInterruptAlgo* algo) : XInterruptMgr(os, algo) {}
    bool IsStoppingDpcThread() const { return m_bStopDpcThread.load() != 0; }
};

class XInterruptMgrInterleavingTest : public testing::Test
{
protected:
    // A test disables the manager before its probes go.
    XInterruptMgrInterleavingTest() : os(nullptr), algo(new PassAlgo), mgr(os, algo) {}

    // Adds the probes in order, marks them enabled and enables the manager.
    void Start(const std::vector<SProbe*>& probes)
    {
        for (SProbe* probe : probes)
        {
            ASSERT_EQ(LStatus_OK, mgr.AddHandler(&probe->m_oHandler));
            mgr.EnableHandler(&probe->m_oHandler);
        }
        mgr.Enable();
    }

    OsServices os;
    PassAlgo* algo; // owned by the manager
    ObservedMgr mgr;
    std::atomic<bool> giveUp{false};
};

// DisableHandler of one handler waits for no other handler's callback: a
// thread that holds a driver lock while it disables B goes on while A's
// callback in the running pass waits for that lock.
TEST_F(XInterruptMgrInterleavingTest, DisableHandlerWaitsForNoOtherHandlersCallback)
{
    struct SRow
    {
        const char* m_pszName;
        EType m_eType;
        unsigned m_uiSource;
        int m_bDeferred;
    };
    const SRow rows[] = {
        {"B on another source of the type", XInterruptHandler::eCrtcField, 1, 0},
        {"B of another type", XInterruptHandler::ePrimaryFlip, 0, 0},
        {"B deferred", XInterruptHandler::eSoftware, 3, 1},
    };
    for (const SRow& row : rows)
    {
        SCOPED_TRACE(row.m_pszName);
        PassAlgo* rowAlgo = new PassAlgo;
        XInterruptMgr rowMgr(os, rowAlgo);
        std::atomic<bool> rowGiveUp{false};
        std::mutex driverLock;
        SLatch entered;
        entered.m_bOpen = true;
        SLatch go;
        go.m_pbGiveUp = &rowGiveUp;
        std::atomic<bool> gotLock{false};
        SProbe a(XInterruptHandler::eCrtcField, 0, 0);
        a.m_fnBody = [&]
        {
            entered.Pass();
            go.Pass();
            if (Take(driverLock, rowGiveUp))
            {
                gotLock = true;
                driverLock.unlock();
            }
        };
        SProbe b(row.m_eType, row.m_uiSource, row.m_bDeferred);
        for (SProbe* probe : {&a, &b})
        {
            ASSERT_EQ(LStatus_OK, rowMgr.AddHandler(&probe->m_oHandler));
            rowMgr.EnableHandler(&probe->m_oHandler);
        }
        rowMgr.Enable();
        rowAlgo->m_aoRaised = {{XInterruptHandler::eCrtcField, 0}};
        std::thread pass([&] { rowMgr.OnInterrupt(); });
        entered.WaitEntered();

        const bool ended = EndsWithinBound(
            [&]
            {
                std::lock_guard<std::mutex> guard(driverLock);
                go.Open();
                rowMgr.DisableHandler(&b.m_oHandler);
            },
            rowGiveUp);
        pass.join();
        EXPECT_TRUE(ended) << "DisableHandler waited for another handler's callback";
        EXPECT_TRUE(gotLock.load()) << "the callback's work was lost";
        EXPECT_EQ(0, b.m_iCalls.load());
        rowMgr.Disable();
    }
}

// Two callbacks, one in a pass and one on the deferred-call thread, each
// disabling the other's handler while both run: both calls end. Should they
// wait for each other, the test breaks the wait after the failure bound (it
// takes the pass's callback out of its handler's running count until the
// deferred one has returned from its call), so that the test ends.
TEST_F(XInterruptMgrInterleavingTest, TwoCallbacksDisablingEachOthersHandlersBothEnd)
{
    SLatch passEntered;
    passEntered.m_bOpen = true;
    SLatch deferredEntered;
    deferredEntered.m_bOpen = true;
    std::atomic<bool> passDone{false};
    std::atomic<bool> deferredDone{false};
    std::atomic<bool> restored{false};
    SProbe p(XInterruptHandler::eCrtcField, 0, 0);
    SProbe d(XInterruptHandler::eSoftware, 0, 1);
    p.m_fnBody = [&]
    {
        passEntered.Pass();
        deferredEntered.WaitEntered();
        mgr.DisableHandler(&d.m_oHandler);
        passDone = true;
    };
    d.m_fnBody = [&]
    {
        deferredEntered.Pass();
        passEntered.WaitEntered();
        mgr.DisableHandler(&p.m_oHandler);
        deferredDone = true;
        if (giveUp.load())
            Until([&] { return restored.load(); });
    };
    Start({&p, &d});
    algo->m_aoRaised = {{XInterruptHandler::eCrtcField, 0}};
    mgr.InterruptTypeFlag(XInterruptHandler::eSoftware, 0);
    std::thread pass([&] { mgr.OnInterrupt(); });
    const bool ended = WithinBound([&] { return passDone.load() && deferredDone.load(); });
    if (!ended)
    {
        giveUp = true;
        p.m_oHandler.m_iRunningCount.fetch_sub(1);
        Until([&] { return deferredDone.load(); });
        p.m_oHandler.m_iRunningCount.fetch_add(1);
        restored = true;
    }
    pass.join();
    EXPECT_TRUE(ended) << "the two callbacks waited for each other";
    EXPECT_EQ(1, p.m_iCalls.load());
    EXPECT_EQ(1, d.m_iCalls.load());
    EXPECT_EQ(0, p.m_oHandler.m_bIsEnabled.load());
    EXPECT_EQ(0, d.m_oHandler.m_bIsEnabled.load());
    mgr.Disable();
}

// A callback in a pass disables the handler of a deferred callback that is
// itself waiting, in its own DisableHandler, for the pass's callback. The
// deferred run is still in progress: a run owed after the handler's next
// EnableHandler is a run of its own and is made.
//
//   step | pass's thread          | deferred-call thread        | test thread
//   1    |                        | D's callback                |
//   2    | P's callback           | disables P, waits (held)    |
//   3    | disables D, returns    |                             |
//   4    |                        | wait ends; held after it    |
//   5    |                        |                             | enables D, raises D
//   6    |                        | D let go; the owed run made |
TEST_F(XInterruptMgrInterleavingTest, ARunOwedAfterTheEnableOfADeferredHandlerDisabledByAPassCallbackIsMade)
{
    SimClock clock;
    SLatch pEntered;
    pEntered.m_bOpen = true;
    SLatch dAfter;
    dAfter.m_pbGiveUp = &giveUp;
    std::atomic<bool> passDone{false};
    SProbe p(XInterruptHandler::eCrtcField, 0, 0);
    SProbe d(XInterruptHandler::eSoftware, 0, 1);
    p.m_fnBody = [&]
    {
        pEntered.Pass();
        // D's callback waits for this one.
        clock.WaitForHeldSleeps(1);
        mgr.DisableHandler(&d.m_oHandler);
        passDone = true;
    };
    d.m_fnBody = [&]
    {
        if (d.m_iCalls.load() != 1)
            return;
        pEntered.WaitEntered();
        mgr.DisableHandler(&p.m_oHandler);
        dAfter.Pass();
    };
    Start({&p, &d});
    clock.HoldSleeps();
    algo->m_aoRaised = {{XInterruptHandler::eCrtcField, 0}};
    mgr.InterruptTypeFlag(XInterruptHandler::eSoftware, 0);
    std::thread pass([&] { mgr.OnInterrupt(); });
    EXPECT_TRUE(WithinBound([&] { return passDone.load(); })) << "the pass's callback waited";
    clock.ReleaseSleeps();
    pass.join();
    dAfter.WaitEntered();
    mgr.EnableHandler(&d.m_oHandler);
    mgr.InterruptTypeFlag(XInterruptHandler::eSoftware, 0);
    dAfter.Open();
    EXPECT_TRUE(WithinBound([&] { return d.m_iCalls.load() == 2; })) << "the run owed after the enable was not made";
    EXPECT_EQ(1, p.m_iCalls.load());
    mgr.Disable();
}

// Interleavings of one pass with disables, enables and removals of its
// handlers. The pass dispatches source 0 (handler A, held) then source 1
// (handler B) of one type.
TEST_F(XInterruptMgrInterleavingTest, APassMeetsTheSwitchingOfItsHandlers)
{
    struct SRow
    {
        const char* m_pszName;
        // B is enabled before the pass starts.
        bool m_bBEnabled;
        // Runs while A's callback holds the pass; the switch that may wait
        // runs on a thread of its own.
        std::function<void(XInterruptMgr&, SProbe& b)> m_fnWhileHeld;
        int m_iBCalls;
    };
    const SRow rows[] = {
        {"B disabled and enabled again: the interrupt read before the disable is made after the enable", true,
         [](XInterruptMgr& m, SProbe& b)
         {
             m.DisableHandler(&b.m_oHandler);
             m.EnableHandler(&b.m_oHandler);
         },
         1},
        {"B disabled: skipped", true, [](XInterruptMgr& m, SProbe& b) { m.DisableHandler(&b.m_oHandler); }, 0},
        {"B enabled during the pass: called", false, [](XInterruptMgr& m, SProbe& b) { m.EnableHandler(&b.m_oHandler); },
         1},
    };
    for (const SRow& row : rows)
    {
        SCOPED_TRACE(row.m_pszName);
        PassAlgo* rowAlgo = new PassAlgo;
        XInterruptMgr rowMgr(os, rowAlgo);
        std::atomic<bool> rowGiveUp{false};
        SLatch hold;
        hold.m_pbGiveUp = &rowGiveUp;
        SProbe a(XInterruptHandler::eCrtcVLine, 0, 0);
        a.m_fnBody = [&] { hold.Pass(); };
        SProbe b(XInterruptHandler::eCrtcVLine, 1, 0);
        ASSERT_EQ(LStatus_OK, rowMgr.AddHandler(&a.m_oHandler));
        ASSERT_EQ(LStatus_OK, rowMgr.AddHandler(&b.m_oHandler));
        rowMgr.EnableHandler(&a.m_oHandler);
        if (row.m_bBEnabled)
            rowMgr.EnableHandler(&b.m_oHandler);
        rowMgr.Enable();
        rowAlgo->m_aoRaised = {{XInterruptHandler::eCrtcVLine, 0}, {XInterruptHandler::eCrtcVLine, 1}};
        std::thread pass([&] { rowMgr.OnInterrupt(); });
        hold.WaitEntered();
        const bool ended = EndsWithinBound([&] { row.m_fnWhileHeld(rowMgr, b); }, rowGiveUp);
        hold.Open();
        pass.join();
        EXPECT_TRUE(ended) << "the switch waited for the pass";
        EXPECT_EQ(row.m_iBCalls, b.m_iCalls.load());
        rowMgr.Disable();
    }
}

// A callback may disable its own handler and others of its pass: the call
// returns, the pass goes on, and the disabled handlers are skipped.
TEST_F(XInterruptMgrInterleavingTest, ACallbackDisablesItsOwnHandlerAndAnotherOfItsPass)
{
    SProbe a(XInterruptHandler::eGpioGroup, 0, 0);
    SProbe second(XInterruptHandler::eGpioGroup, 0, 0);
    SProbe b(XInterruptHandler::eGpioGroup, 1, 0);
    a.m_fnBody = [&]
    {
        mgr.DisableHandler(&a.m_oHandler);
        mgr.DisableHandler(&b.m_oHandler);
    };
    Start({&a, &second, &b});
    algo->m_aoRaised = {{XInterruptHandler::eGpioGroup, 0}, {XInterruptHandler::eGpioGroup, 1}};
    bool ended = EndsWithinBound([&] { mgr.OnInterrupt(); }, giveUp);
    EXPECT_TRUE(ended);
    EXPECT_EQ(1, a.m_iCalls.load());
    EXPECT_EQ(1, second.m_iCalls.load());
    EXPECT_EQ(0, b.m_iCalls.load());
    EXPECT_EQ(0, a.m_oHandler.m_bIsEnabled.load());
    mgr.Disable();
}

// Disable waits for a pass in progress through the polling entry, so the
// handlers can be removed once it returns. The pass is held after its
// dispatch until Disable is seen in its wait for the pass (its sleeps held on
// the test clock); only then is the pass let go.
TEST_F(XInterruptMgrInterleavingTest, HandlersAreRemovedAfterDisableOnceThePassHasEnded)
{
    SimClock clock;
    SLatch after;
    after.m_pbGiveUp = &giveUp;
    SProbe a(XInterruptHandler::eCrtcField, 2, 0);
    Start({&a});
    algo->m_aoRaised = {{XInterruptHandler::eCrtcField, 2}};
    algo->m_poHoldAfter = &after;
    std::thread pass([&] { mgr.OnInterrupt(); });
    after.WaitEntered();
    clock.HoldSleeps();
    std::atomic<bool> disabled{false};
    std::atomic<int> insideAtReturn{-1};
    std::thread disabler(
        [&]
        {
            mgr.Disable();
            insideAtReturn = algo->m_iInside.load();
            disabled = true;
        });
    // The only sleep on the way is Disable's wait for the pass.
    clock.WaitForHeldSleeps(1);
    EXPECT_FALSE(disabled.load()) << "Disable returned while the pass was held";
    after.Open();
    clock.ReleaseSleeps();
    disabler.join();
    pass.join();
    EXPECT_EQ(0, insideAtReturn.load()) << "Disable returned while a pass read the handler lists";
    EXPECT_EQ(LStatus_OK, mgr.RemoveHandler(&a.m_oHandler));
    EXPECT_EQ(1, a.m_iCalls.load());
}

// A deferred run owed before a DisableHandler is kept and made once after the
// following EnableHandler, the deferred-call thread being busy in another
// handler's callback meanwhile: never while the handler is disabled.
TEST_F(XInterruptMgrInterleavingTest, ADeferredRunOwedBeforeADisableIsMadeOnceAfterTheEnable)
{
    SLatch hold;
    hold.m_pbGiveUp = &giveUp;
    SProbe a(XInterruptHandler::eSoftware, 0, 1);
    SProbe b(XInterruptHandler::eSoftware, 1, 1);
    SProbe c(XInterruptHandler::eSoftware, 2, 1);
    a.m_fnBody = [&] { hold.Pass(); };
    Start({&a, &b, &c});
    mgr.InterruptTypeFlag(XInterruptHandler::eSoftware, 0);
    hold.WaitEntered();
    mgr.InterruptTypeFlag(XInterruptHandler::eSoftware, 1);
    EXPECT_EQ(1, b.m_oHandler.m_iPendingCount.load());
    mgr.DisableHandler(&b.m_oHandler);
    EXPECT_EQ(1, b.m_oHandler.m_iPendingCount.load()) << "the owed run was discarded";
    mgr.EnableHandler(&b.m_oHandler);
    // C is owed too: its run shows that the thread has walked past B.
    mgr.InterruptTypeFlag(XInterruptHandler::eSoftware, 2);
    hold.Open();
    Until([&] { return c.m_iCalls.load() == 1; });
    EXPECT_EQ(1, b.m_iCalls.load()) << "a run owed before the disable was not made once after the enable";
    mgr.Disable();
}

// A deferred callback that disables its own handler keeps the runs owed (the
// one it is making counted among them, at most four): they are made once the
// handler is enabled again, and stay owed while it is not. The first call is
// held after its disable (and enable, in some rows) while the test raises the
// source; a marker handler after it in the list shows that the thread has
// left it.
TEST_F(XInterruptMgrInterleavingTest, ARunOwedAfterACallbackSwitchesItsOwnHandlerIsMade)
{
    struct SRow
    {
        const char* m_pszName;
        int m_iRaisedBeforeDisable; // while the first call is held before its disable
        int m_bEnabledByCallback;   // else by the test's thread while the call is held
        int m_bEnabledAgain;
        int m_iRaisedAfterEnable;
        int m_iCalls;
        int m_iStillOwed;
    };
    const SRow rows[] = {
        {"enabled again by the callback, raised once", 0, 1, 1, 1, 2, 0},
        {"enabled again by another thread, raised once", 0, 0, 1, 1, 2, 0},
        {"runs owed before the disable made after the enable, with the one after", 2, 1, 1, 1, 4, 0},
        {"runs owed before the disable made, enabled by another thread: at most four", 3, 0, 1, 1, 4, 0},
        {"left disabled: the owed runs kept, none made, none counted while disabled", 2, 1, 0, 1, 1, 2},
        {"raised six times after the enable: at most four owed, the running one among them", 0, 0, 1, 6, 4, 0},
    };
    for (const SRow& row : rows)
    {
        SCOPED_TRACE(row.m_pszName);
        PassAlgo* rowAlgo = new PassAlgo;
        XInterruptMgr rowMgr(os, rowAlgo);
        std::atomic<bool> rowGiveUp{false};
        SLatch beforeDisable;
        beforeDisable.m_pbGiveUp = &rowGiveUp;
        SLatch afterDisable;
        afterDisable.m_pbGiveUp = &rowGiveUp;
        SProbe a(XInterruptHandler::eSoftware, 0, 1);
        SProbe marker(XInterruptHandler::eSoftware, 1, 1);
        a.m_fnBody = [&]
        {
            if (a.m_iCalls.load() != 1)
                return;
            beforeDisable.Pass();
            rowMgr.DisableHandler(&a.m_oHandler);
            if (row.m_bEnabledByCallback && row.m_bEnabledAgain)
                rowMgr.EnableHandler(&a.m_oHandler);
            afterDisable.Pass();
        };
        for (SProbe* probe : {&a, &marker})
        {
            ASSERT_EQ(LStatus_OK, rowMgr.AddHandler(&probe->m_oHandler));
            rowMgr.EnableHandler(&probe->m_oHandler);
        }
        rowMgr.Enable();

        rowMgr.InterruptTypeFlag(XInterruptHandler::eSoftware, 0);
        beforeDisable.WaitEntered();
        for (int i = 0; i < row.m_iRaisedBeforeDisable; ++i)
            rowMgr.InterruptTypeFlag(XInterruptHandler::eSoftware, 0);
        beforeDisable.Open();
        afterDisable.WaitEntered();
        if (!row.m_bEnabledByCallback && row.m_bEnabledAgain)
            rowMgr.EnableHandler(&a.m_oHandler);
        for (int i = 0; i < row.m_iRaisedAfterEnable; ++i)
            rowMgr.InterruptTypeFlag(XInterruptHandler::eSoftware, 0);
        rowMgr.InterruptTypeFlag(XInterruptHandler::eSoftware, 1);
        afterDisable.Open();

        EXPECT_TRUE(WithinBound([&] { return marker.m_iCalls.load() == 1; })) << "the thread never left the handler";
        EXPECT_EQ(row.m_iCalls, a.m_iCalls.load()) << "an owed run was dropped, or one made while disabled";
        EXPECT_EQ(row.m_iStillOwed, a.m_oHandler.m_iPendingCount.load());
        rowMgr.Disable();
    }
}

// A DisableHandler that waits for the handler's deferred run, on another
// thread, discards the runs owed before it, not one owed after an
// EnableHandler made while it waited (by another thread, or by the running
// callback itself). The waiting thread is held in its wait on the test clock;
// the deferred-call thread, once it has left the handler, is held in a second
// handler's callback, so the run owed after the enable waits for it.
//
//   step | disabling thread        | deferred-call thread      | test thread
//   1    |                         | A's callback, held        |
//   2    |                         |                           | raises B
//   3    | disables A, waits, held |                           |
//   4    |                         | (row) enables A           | (row) enables A
//   5    |                         | leaves A; B's call, held  |
//   6    |                         |                           | raises A
//   7    | wait ends, returns      |                           |
//   8    |                         | B let go; A's run owed at 6 made
TEST_F(XInterruptMgrInterleavingTest, ARunOwedAfterAnEnableMadeWhileAnotherThreadsDisableWaitsIsMade)
{
    struct SRow
    {
        const char* m_pszName;
        bool m_bEnabledByCallback;
    };
    const SRow rows[] = {
        {"enabled again by another thread", false},
        {"enabled again by the running callback", true},
    };
    for (const SRow& row : rows)
    {
        SCOPED_TRACE(row.m_pszName);
        SimClock clock;
        PassAlgo* rowAlgo = new PassAlgo;
        XInterruptMgr rowMgr(os, rowAlgo);
        std::atomic<bool> rowGiveUp{false};
        SLatch inA;
        inA.m_pbGiveUp = &rowGiveUp;
        SLatch inB;
        inB.m_pbGiveUp = &rowGiveUp;
        SProbe a(XInterruptHandler::eSoftware, 0, 1);
        SProbe b(XInterruptHandler::eSoftware, 1, 1);
        a.m_fnBody = [&]
        {
            if (a.m_iCalls.load() != 1)
                return;
            inA.Pass();
            if (row.m_bEnabledByCallback)
                rowMgr.EnableHandler(&a.m_oHandler);
        };
        b.m_fnBody = [&]
        {
            if (b.m_iCalls.load() == 1)
                inB.Pass();
        };
        for (SProbe* probe : {&a, &b})
        {
            ASSERT_EQ(LStatus_OK, rowMgr.AddHandler(&probe->m_oHandler));
            rowMgr.EnableHandler(&probe->m_oHandler);
        }
        rowMgr.Enable();

        rowMgr.InterruptTypeFlag(XInterruptHandler::eSoftware, 0);
        inA.WaitEntered();
        rowMgr.InterruptTypeFlag(XInterruptHandler::eSoftware, 1);
        clock.HoldSleeps();
        std::thread disabler([&] { rowMgr.DisableHandler(&a.m_oHandler); });
        // The only sleep on the way is the wait for A's running callback.
        clock.WaitForHeldSleeps(1);
        if (!row.m_bEnabledByCallback)
            rowMgr.EnableHandler(&a.m_oHandler);
        inA.Open();
        inB.WaitEntered();
        rowMgr.InterruptTypeFlag(XInterruptHandler::eSoftware, 0);
        clock.ReleaseSleeps();
        disabler.join();

        EXPECT_EQ(1, a.m_oHandler.m_iPendingCount.load()) << "the run owed after the enable was discarded";
        inB.Open();
        EXPECT_TRUE(WithinBound([&] { return a.m_iCalls.load() == 2; }))
            << "the run owed after the enable was not made";
        EXPECT_EQ(1, b.m_iCalls.load());
        rowMgr.Disable();
    }
}

// The manager's Disable keeps the owed runs: after the resets and Enable the
// handler's owed run is made once. The deferred-call thread is held by a
// callback that has disabled its own handler, until Disable stops the thread.
TEST_F(XInterruptMgrInterleavingTest, DisableWithADeferredRunOwedKeepsItForTheNextEnable)
{
    SProbe b(XInterruptHandler::eSoftware, 1, 1);
    SProbe a(XInterruptHandler::eSoftware, 0, 1);
    SProbe c(XInterruptHandler::eSoftware, 2, 1);
    SLatch entered;
    entered.m_bOpen = true;
    a.m_fnBody = [&]
    {
        mgr.DisableHandler(&a.m_oHandler);
        entered.Pass();
        Until([&] { return mgr.IsStoppingDpcThread(); });
    };
    Start({&b, &a, &c});
    mgr.InterruptTypeFlag(XInterruptHandler::eSoftware, 0);
    entered.WaitEntered();
    EXPECT_EQ(0, a.m_oHandler.m_bIsEnabled.load());
    mgr.InterruptTypeFlag(XInterruptHandler::eSoftware, 1);
    mgr.Disable();
    EXPECT_EQ(1, b.m_oHandler.m_iPendingCount.load());
    EXPECT_EQ(0, b.m_iCalls.load());

    // The drivers' resets enable their handlers again.
    mgr.EnableHandler(&b.m_oHandler);
    mgr.EnableHandler(&c.m_oHandler);
    mgr.Enable();
    mgr.InterruptTypeFlag(XInterruptHandler::eSoftware, 2);
    Until([&] { return c.m_iCalls.load() == 1; });
    EXPECT_EQ(1, b.m_iCalls.load()) << "a run owed before Disable was not made once after Enable";
    mgr.Disable();
}

// The contract over the four ways of switching a handler off and on again:
// from an application thread, from a callback on the pass's thread, from a
// callback on the deferred-call thread, and the manager's Disable and Enable
// (the owner enabling its handler in between, as a device reset does).
// Owed: a deferred run owed to T while the deferred-call thread is held in
// H's callback; the thread walks past T while T is off. Read: a pass has
// read T's source and is held before its dispatch (a pass's callback S
// dispatched before T makes the switch in the same pass). Either way T is
// called exactly once after the enable, never while it is off.
TEST_F(XInterruptMgrInterleavingTest, AnInterruptOwedOrReadBeforeASwitchIsMadeOnceAfterTheEnable)
{
    enum EWay
    {
        eApplication,
        ePassCallback,
        eDeferredCallback,
        eManager,
    };
    struct SRow
    {
        const char* m_pszName;
        EWay m_eWay;
        bool m_bOwed; // else read by a held pass
    };
    const SRow rows[] = {
        {"owed, application thread", eApplication, true},
        {"owed, pass's callback", ePassCallback, true},
        {"owed, deferred callback", eDeferredCallback, true},
        {"owed, manager's Disable and Enable", eManager, true},
        {"read, application thread", eApplication, false},
        {"read, pass's callback", ePassCallback, false},
        {"read, deferred callback", eDeferredCallback, false},
    };
    for (const SRow& row : rows)
    {
        SCOPED_TRACE(row.m_pszName);
        PassAlgo* rowAlgo = new PassAlgo;
        ObservedMgr rowMgr(os, rowAlgo);
        std::atomic<bool> rowGiveUp{false};
        SLatch hold;
        hold.m_pbGiveUp = &rowGiveUp;
        std::atomic<int> action{0}; // 1 disable T, 2 enable T, 3 both
        std::atomic<int> offCalls{0};
        std::atomic<int> actsDone{0};
        SProbe h(XInterruptHandler::eSoftware, 0, 1);
        SProbe t(XInterruptHandler::eSoftware, 1, row.m_bOwed ? 1 : 0);
        SProbe m(XInterruptHandler::eSoftware, 2, 1);
        SProbe sw(XInterruptHandler::eCrtcField, 0, 0);
        const auto act = [&]
        {
            const int a = action.exchange(0);
            if ((a & 1) != 0)
                rowMgr.DisableHandler(&t.m_oHandler);
            if ((a & 2) != 0)
                rowMgr.EnableHandler(&t.m_oHandler);
            if (a != 0)
                actsDone++;
        };
        t.m_fnBody = [&]
        {
            if (!t.m_oHandler.m_bIsEnabled.load())
                offCalls++;
        };
        h.m_fnBody = [&]
        {
            if (h.m_iCalls.load() == 1 && row.m_eWay == eManager)
            {
                // Off itself, so that Disable does not wait for it; held
                // until Disable has switched T off and stops this thread.
                rowMgr.DisableHandler(&h.m_oHandler);
                hold.Pass();
                Until([&] { return rowMgr.IsStoppingDpcThread() || rowGiveUp.load(); });
                return;
            }
            if (h.m_iCalls.load() == 1 && row.m_bOwed)
                hold.Pass();
            if (row.m_eWay == eDeferredCallback)
                act();
        };
        sw.m_fnBody = [&]
        {
            if (row.m_eWay == ePassCallback)
                act();
        };
        for (SProbe* probe : {&h, &t, &m, &sw})
        {
            ASSERT_EQ(LStatus_OK, rowMgr.AddHandler(&probe->m_oHandler));
            rowMgr.EnableHandler(&probe->m_oHandler);
        }
        rowMgr.Enable();
        // A pass dispatching S alone, or the held one dispatching S then T.
        const auto switchInPass = [&](int a)
        {
            action = a;
            rowAlgo->m_aoRaised = {{XInterruptHandler::eCrtcField, 0}};
            rowMgr.OnInterrupt();
        };
        const auto switchOnDeferredThread = [&](int a)
        {
            action = a;
            const int done = actsDone.load();
            rowMgr.InterruptTypeFlag(XInterruptHandler::eSoftware, 0);
            EXPECT_TRUE(WithinBound([&] { return actsDone.load() > done; }));
        };

        if (row.m_bOwed)
        {
            rowMgr.InterruptTypeFlag(XInterruptHandler::eSoftware, 0);
            hold.WaitEntered();
            rowMgr.InterruptTypeFlag(XInterruptHandler::eSoftware, 1);
            EXPECT_EQ(1, t.m_oHandler.m_iPendingCount.load());
            // Switched off.
            if (row.m_eWay == eApplication)
                rowMgr.DisableHandler(&t.m_oHandler);
            else if (row.m_eWay == ePassCallback)
                switchInPass(1);
            else if (row.m_eWay == eDeferredCallback)
                action = 1; // by H's callback, once let go
            if (row.m_eWay == eManager)
            {
                hold.Open();
                rowMgr.Disable();
            }
            else
            {
                // The thread leaves H, walks past T (off) and calls M.
                rowMgr.InterruptTypeFlag(XInterruptHandler::eSoftware, 2);
                hold.Open();
                EXPECT_TRUE(WithinBound([&] { return m.m_iCalls.load() == 1; }));
            }
            EXPECT_EQ(0, t.m_iCalls.load()) << "an owed run was made while the handler was off";
            EXPECT_EQ(1, t.m_oHandler.m_iPendingCount.load()) << "the owed run was not kept";
            // Switched on.
            if (row.m_eWay == eApplication)
                rowMgr.EnableHandler(&t.m_oHandler);
            else if (row.m_eWay == ePassCallback)
                switchInPass(2);
            else if (row.m_eWay == eDeferredCallback)
                switchOnDeferredThread(2);
            else
            {
                rowMgr.EnableHandler(&t.m_oHandler);
                rowMgr.EnableHandler(&m.m_oHandler);
                rowMgr.Enable();
            }
            EXPECT_TRUE(WithinBound([&] { return t.m_iCalls.load() == 1 && t.m_oHandler.m_iPendingCount.load() == 0; }))
                << "the owed run was not made after the enable";
        }
        else
        {
            SLatch beforeDispatch;
            beforeDispatch.m_pbGiveUp = &rowGiveUp;
            rowAlgo->m_poHoldBefore = &beforeDispatch;
            rowAlgo->m_aoRaised = {{XInterruptHandler::eCrtcField, 0}, {XInterruptHandler::eSoftware, 1}};
            if (row.m_eWay == ePassCallback)
                action = 3;
            std::thread pass([&] { rowMgr.OnInterrupt(); });
            beforeDispatch.WaitEntered();
            if (row.m_eWay == eApplication)
            {
                rowMgr.DisableHandler(&t.m_oHandler);
                rowMgr.EnableHandler(&t.m_oHandler);
            }
            else if (row.m_eWay == eDeferredCallback)
                switchOnDeferredThread(3);
            EXPECT_EQ(0, t.m_iCalls.load());
            beforeDispatch.Open();
            pass.join();
            rowAlgo->m_poHoldBefore = nullptr;
            EXPECT_EQ(1, t.m_iCalls.load()) << "the interrupt read before the switch was not made after the enable";
        }
        // Exactly once: a later walk of the deferred-call thread (M's run)
        // and a later pass make no further call.
        const int mCalls = m.m_iCalls.load();
        rowMgr.InterruptTypeFlag(XInterruptHandler::eSoftware, 2);
        EXPECT_TRUE(WithinBound([&] { return m.m_iCalls.load() > mCalls; }));
        rowAlgo->m_aoRaised = {};
        rowMgr.OnInterrupt();
        EXPECT_EQ(1, t.m_iCalls.load());
        EXPECT_EQ(0, offCalls.load()) << "a call was made while the handler was off";
        rowMgr.Disable();
    }
}

// Once a waiting DisableHandler has returned, no call of the handler is made:
// made from an application thread while the handler's callback runs in a
// pass or on the deferred-call thread (held), and from a deferred callback
// while the handler's callback runs in a pass. Raised again after the return,
// the source reaches no callback.
TEST_F(XInterruptMgrInterleavingTest, NoCallIsMadeAfterAWaitingDisableHasReturned)
{
    struct SRow
    {
        const char* m_pszName;
        int m_bDeferred;       // the disabled handler's
        bool m_bFromDeferred;  // the disable made by a deferred callback
    };
    const SRow rows[] = {
        {"application thread, a pass's callback running", 0, false},
        {"application thread, a deferred callback running", 1, false},
        {"deferred callback, a pass's callback running", 0, true},
    };
    for (const SRow& row : rows)
    {
        SCOPED_TRACE(row.m_pszName);
        PassAlgo* rowAlgo = new PassAlgo;
        XInterruptMgr rowMgr(os, rowAlgo);
        std::atomic<bool> rowGiveUp{false};
        SLatch inT;
        inT.m_pbGiveUp = &rowGiveUp;
        std::atomic<bool> returned{false};
        std::atomic<int> callsAfterReturn{0};
        SProbe t(row.m_bDeferred ? XInterruptHandler::eSoftware : XInterruptHandler::eCrtcField, 0, row.m_bDeferred);
        SProbe d(XInterruptHandler::eSoftware, 1, 1);
        t.m_fnBody = [&]
        {
            if (returned.load())
                callsAfterReturn++;
            if (t.m_iCalls.load() == 1)
                inT.Pass();
        };
        d.m_fnBody = [&]
        {
            rowMgr.DisableHandler(&t.m_oHandler);
            returned = true;
        };
        for (SProbe* probe : {&t, &d})
        {
            ASSERT_EQ(LStatus_OK, rowMgr.AddHandler(&probe->m_oHandler));
            rowMgr.EnableHandler(&probe->m_oHandler);
        }
        rowMgr.Enable();
        std::thread pass;
        if (row.m_bDeferred)
            rowMgr.InterruptTypeFlag(XInterruptHandler::eSoftware, 0);
        else
        {
            rowAlgo->m_aoRaised = {{XInterruptHandler::eCrtcField, 0}};
            pass = std::thread([&] { rowMgr.OnInterrupt(); });
        }
        inT.WaitEntered();
        std::thread disabler;
        if (row.m_bFromDeferred)
            rowMgr.InterruptTypeFlag(XInterruptHandler::eSoftware, 1);
        else
            disabler = std::thread(
                [&]
                {
                    rowMgr.DisableHandler(&t.m_oHandler);
                    returned = true;
                });
        // The disable waits for T's callback: it has not returned yet.
        EXPECT_TRUE(WithinBound([&] { return t.m_oHandler.m_bIsEnabled.load() == 0; }));
        EXPECT_FALSE(returned.load());
        inT.Open();
        EXPECT_TRUE(WithinBound([&] { return returned.load(); }));
        if (disabler.joinable())
            disabler.join();
        if (pass.joinable())
            pass.join();
        if (row.m_bDeferred)
            rowMgr.InterruptTypeFlag(XInterruptHandler::eSoftware, 0);
        else
            rowMgr.OnInterrupt();
        EXPECT_EQ(0, callsAfterReturn.load());
        EXPECT_EQ(1, t.m_iCalls.load());
        rowMgr.Disable();
    }
}

// Passes do not overlap, and a disabled manager makes none: a pass asked for
// while another runs (on the polling thread or through the polling entry)
// is not made.
TEST_F(XInterruptMgrInterleavingTest, PassesDoNotOverlapAndADisabledManagerMakesNone)
{
    {
        SCOPED_TRACE("polling entry while a pass of the entry runs");
        SLatch hold;
        hold.m_pbGiveUp = &giveUp;
        algo->m_poHoldBefore = &hold;
        mgr.Enable();
        std::thread first([&] { mgr.OnInterrupt(); });
        hold.WaitEntered();
        EXPECT_EQ(0, mgr.OnInterrupt());
        hold.Open();
        first.join();
        EXPECT_EQ(1, algo->m_iMaxInside.load());
        EXPECT_EQ(1, algo->m_iEntries.load());
        mgr.Disable();
    }
    {
        SCOPED_TRACE("polling entry while the polling thread's pass runs");
        PassAlgo* pollingAlgo = new PassAlgo;
        XInterruptMgr_callback polling(os, pollingAlgo);
        SLatch hold;
        hold.m_pbGiveUp = &giveUp;
        pollingAlgo->m_poHoldBefore = &hold;
        polling.Enable();
        polling.EnableInternalThread();
        hold.WaitEntered();
        const int entries = pollingAlgo->m_iEntries.load();
        EXPECT_EQ(0, polling.OnInterrupt());
        EXPECT_EQ(entries, pollingAlgo->m_iEntries.load());
        hold.Open();
        polling.Disable();
        polling.DisableInternalThread();
        EXPECT_EQ(1, pollingAlgo->m_iMaxInside.load());
    }
    {
        SCOPED_TRACE("polling entry on a disabled manager");
        PassAlgo* idleAlgo = new PassAlgo;
        XInterruptMgr idle(os, idleAlgo);
        EXPECT_EQ(0, idle.OnInterrupt());
        idle.Enable();
        idle.Disable();
        EXPECT_EQ(0, idle.OnInterrupt());
        EXPECT_EQ(0, idleAlgo->m_iEntries.load());
    }
}

} // namespace XInterruptMgrInterleavingTests
