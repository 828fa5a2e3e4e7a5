// Interrupt handlers registered with a host, and the Kv5 group table.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "MFCTypesTestSupport.h"
#include "OsServices.h"
#include "OsServicesTestClock.h"
#include "SimClock.h"
#include "SimHostInterfaces.h"
#include "XInterruptIrq_Kv5.h"
#include "XInterruptMgr_XIrqInt.h"

namespace XInterruptMgr_XIrqIntTests
{
using Calls = std::vector<std::string>;

// An algorithm that serves two sources of the software type itself.
class ServesTwoSoftware : public XInterruptAlgo
{
public:
    int Init() override { return 1; }
    int HandleInterrupt() override { return 0; }
    int EnableInterrupt(XInterruptHandler::EInterruptType, unsigned int) override { return 1; }
    int DisableInterrupt(XInterruptHandler::EInterruptType, unsigned int) override { return 1; }
    unsigned int GetNbOfInterrupt(XInterruptHandler::EInterruptType type) override
    {
        return type == XInterruptHandler::eSoftware ? 2 : 0;
    }
};

int32_t Count(XInterruptHandler& handler)
{
    ++*static_cast<int*>(handler.m_pvUserObject);
    return 0;
}

class XInterruptMgr_XIrqIntTest : public ::testing::Test
{
protected:
    XInterruptMgr_XIrqIntTest()
        : m_oMgr(m_oOs, m_oHost.GetInterface(), m_oHost.GetUserData(), new XInterruptIrq_Kv5, new ServesTwoSoftware)
    {
    }

    OsServices m_oOs{nullptr};
    SimHostIrq m_oHost;
    XInterruptMgr_XIrqInt m_oMgr;
    int m_iCalls = 0;
};

TEST(XInterruptIrq_Kv5Test, TypesAndSourcesToGroupsAndBits)
{
    struct SRow
    {
        XInterruptHandler::EInterruptType m_eType;
        unsigned int m_uiIndex;
        int m_iResult;
        uint32_t m_uiGroup;
        unsigned int m_uiBits;
    };
    using T = XInterruptHandler;
    const SRow rows[] = {
        {T::eCrtcVDisplayEnd, 0, 1, 1, 0x1},
        {T::eCrtcVDisplayEnd, 3, 1, 1, 0x8},
        {T::eCrtcVLine, 2, 1, 1, 0x40},
        {T::eCrtcField, 1, 1, 0, 0x2},
        {T::ePrimaryFlip, 3, 1, 0, 0x800},
        {T::eOverlayFlip, 0, 1, 0, 0x1000},
        {T::eVideoInVSync, 0, 1, 7, 0x80000000u},
        {T::eVideoInVSync, 3, 1, 10, 0x80000000u},
        {T::eFpgaPort0Surface, 17, 1, 7, 1u << 17},
        {T::eFpgaPort1Surface, 0, 1, 8, 1},
        {T::eFpgaPort2Surface, 5, 1, 9, 0x20},
        {T::eFpgaPort3Surface, 1, 1, 10, 2},
        {T::eGpioGroup, 7, 1, 2, 0x80},
        {T::eSoftware, 5, 1, 6, 0x20},
        {T::eSoftware, 23, 1, 6, 1u << 23},
        // Types without a group leave the preset.
        {T::eSfe1PrimaryFlip, 0, 1, 11, 0},
        {T::eSfe2OverlayFlip, 9, 1, 11, 0},
        {T::eDisplaySense, 0, 1, 11, 0},
        // Sources out of range.
        {T::eCrtcVDisplayEnd, 4, 0, 11, 0},
        {T::eCrtcVLine, 4, 0, 11, 0},
        {T::eCrtcField, 4, 0, 11, 0},
        {T::ePrimaryFlip, 4, 0, 11, 0},
        {T::eOverlayFlip, 4, 0, 11, 0},
        {T::eVideoInVSync, 4, 0, 11, 0},
        {T::eFpgaPort0Surface, 18, 0, 11, 0},
        {T::eFpgaPort3Surface, 18, 0, 11, 0},
        {T::eGpioGroup, 8, 0, 11, 0},
        {T::eSoftware, 24, 0, 11, 0},
    };
    XInterruptIrq_Kv5 irq;
    for (const SRow& row : rows)
    {
        SCOPED_TRACE(::testing::Message() << row.m_eType << "/" << row.m_uiIndex);
        tagIntrType group = eIntrTypeNone;
        unsigned int bits = 0;
        EXPECT_EQ(row.m_iResult, irq.XInterrupt2IrqInt(row.m_eType, row.m_uiIndex, group, bits));
        EXPECT_EQ(row.m_uiGroup, static_cast<uint32_t>(group));
        EXPECT_EQ(row.m_uiBits, bits);
    }
}

TEST_F(XInterruptMgr_XIrqIntTest, HostHandlerLifecycle)
{
    XInterruptHandler handler(&Count, &m_iCalls, XInterruptHandler::eSoftware, 5, 0);
    ASSERT_EQ(LStatus_OK, m_oMgr.AddHandler(&handler));
    ASSERT_EQ(1u, m_oHost.m_oRegistrations.size());
    const auto& registration = m_oHost.m_oRegistrations.begin()->second;
    EXPECT_EQ(6u, static_cast<uint32_t>(registration.m_eGroup));
    EXPECT_EQ(0x20u, registration.m_uiBits);
    EXPECT_EQ(&handler, registration.m_pvContext);
    EXPECT_EQ(m_oHost.m_oRegistrations.begin()->first, handler.m_uiHostRegistration);
    EXPECT_EQ(&m_oMgr, handler.m_poInterruptMgr);
    ASSERT_EQ(1, m_oMgr.GetHandlers().GetCount());

    // Added twice: refused, and the host sees one registration.
    EXPECT_EQ(LStatus_FAIL, m_oMgr.AddHandler(&handler));
    EXPECT_EQ(1u, m_oHost.m_oRegistrations.size());
    EXPECT_EQ(1, m_oMgr.GetHandlers().GetCount());

    EXPECT_TRUE(m_oHost.Deliver(handler.m_uiHostRegistration));
    EXPECT_EQ(0, m_iCalls); // not enabled yet
    EXPECT_EQ(LStatus_OK, m_oMgr.EnableHandler(&handler));
    EXPECT_EQ(LStatus_OK, m_oMgr.EnableHandler(&handler)); // no second host call
    EXPECT_TRUE(m_oHost.Deliver(handler.m_uiHostRegistration));
    EXPECT_EQ(1, m_iCalls);
    EXPECT_EQ(LStatus_OK, m_oMgr.DisableHandler(&handler));
    EXPECT_EQ(LStatus_OK, m_oMgr.DisableHandler(&handler));
    EXPECT_TRUE(m_oHost.Deliver(handler.m_uiHostRegistration));
    EXPECT_EQ(1, m_iCalls);
    EXPECT_EQ(LStatus_OK, m_oMgr.RemoveHandler(&handler));
    EXPECT_TRUE(m_oHost.m_oRegistrations.empty());
    EXPECT_EQ(0, m_oMgr.GetHandlers().GetCount());
    EXPECT_EQ((Calls{"Register", "Enable", "Disable", "Unregister"}), m_oHost.m_astrCalls);
}

TEST_F(XInterruptMgr_XIrqIntTest, HostRefusalsAreFailures)
{
    XInterruptHandler handler(&Count, &m_iCalls, XInterruptHandler::eGpioGroup, 1, 0);
    m_oHost.m_iRegisterResult = 0;
    EXPECT_EQ(LStatus_FAIL, m_oMgr.AddHandler(&handler));
    EXPECT_EQ(0, m_oMgr.GetHandlers().GetCount());
    EXPECT_EQ(LStatus_FAIL, m_oMgr.EnableHandler(&handler)); // no registration
    EXPECT_EQ(LStatus_FAIL, m_oMgr.RemoveHandler(&handler));
    m_oHost.m_iRegisterResult = 1;
    ASSERT_EQ(LStatus_OK, m_oMgr.AddHandler(&handler));
    m_oHost.m_iEnableResult = 0;
    EXPECT_EQ(LStatus_FAIL, m_oMgr.EnableHandler(&handler));
    EXPECT_EQ(0, handler.m_bIsEnabled.load());
    m_oHost.m_iUnregisterResult = 0;
    EXPECT_EQ(LStatus_FAIL, m_oMgr.RemoveHandler(&handler));
    EXPECT_EQ(1, m_oMgr.GetHandlers().GetCount());
    m_oHost.m_iUnregisterResult = 1;
    EXPECT_EQ(LStatus_OK, m_oMgr.RemoveHandler(&handler));
}

TEST_F(XInterruptMgr_XIrqIntTest, AHandlerThatCannotBeListedIsUnregistered)
{
    // The manager's handler list finds no memory: the host registration is
    // undone, so no registration outlives a failed add.
    XInterruptHandler handler(&Count, &m_iCalls, XInterruptHandler::eSoftware, 5, 0);
    {
        CCountingAllocator allocator;
        allocator.FailIn(1);
        testing::internal::CaptureStdout();
        EXPECT_EQ(LStatus_OUT_OF_MEMORY, m_oMgr.AddHandler(&handler));
        testing::internal::GetCapturedStdout();
    }
    EXPECT_EQ(0, m_oMgr.GetHandlers().GetCount());
    EXPECT_TRUE(m_oHost.m_oRegistrations.empty());
    EXPECT_EQ(0u, handler.m_uiHostRegistration);
    EXPECT_EQ((Calls{"Register", "Unregister"}), m_oHost.m_astrCalls);
    ASSERT_EQ(LStatus_OK, m_oMgr.AddHandler(&handler));
    EXPECT_EQ(LStatus_OK, m_oMgr.RemoveHandler(&handler));
}

TEST_F(XInterruptMgr_XIrqIntTest, UntranslatableSourceAndServedSources)
{
    XInterruptHandler outOfRange(&Count, &m_iCalls, XInterruptHandler::eSoftware, 24, 0);
    EXPECT_EQ(LStatus_FAIL, m_oMgr.AddHandler(&outOfRange));
    EXPECT_TRUE(m_oHost.m_astrCalls.empty());
    EXPECT_EQ(LStatus_INVALID_PARAM, m_oMgr.AddHandler(nullptr));

    // Sources the algorithm serves stay with the base manager.
    XInterruptHandler served(&Count, &m_iCalls, XInterruptHandler::eSoftware, 1, 0);
    EXPECT_EQ(LStatus_OK, m_oMgr.AddHandler(&served));
    EXPECT_TRUE(m_oHost.m_astrCalls.empty());
    EXPECT_EQ(0u, served.m_uiHostRegistration);
    EXPECT_EQ(LStatus_OK, m_oMgr.RemoveHandler(&served));
}

// DisableHandler of a host handler returns only once the callback the host
// is delivering has returned. The callback is held; the disabling thread's
// wait shows as a held sleep, its return without waiting as its return.
TEST_F(XInterruptMgr_XIrqIntTest, HostDisableWaitsForTheCallbackBeingDelivered)
{
    struct SHold
    {
        std::atomic<bool> m_bEntered{false};
        std::atomic<bool> m_bOpen{false};
        std::atomic<bool> m_bFinished{false};
    } hold;
    XInterruptHandler handler(
        [](XInterruptHandler& h) -> int32_t
        {
            SHold* held = static_cast<SHold*>(h.m_pvUserObject);
            held->m_bEntered = true;
            while (!held->m_bOpen.load())
                std::this_thread::yield();
            held->m_bFinished = true;
            return 0;
        },
        &hold, XInterruptHandler::eSoftware, 7, 0);
    ASSERT_EQ(LStatus_OK, m_oMgr.AddHandler(&handler));
    ASSERT_EQ(LStatus_OK, m_oMgr.EnableHandler(&handler));

    SimClock clock;
    clock.HoldSleeps();
    // The host delivers on a thread of its own.
    std::thread host([&] { XInterruptMgr_XIrqInt::XInterruptReceive(&handler); });
    while (!hold.m_bEntered.load())
        std::this_thread::yield();
    std::atomic<bool> returned{false};
    std::atomic<bool> finishedAtReturn{false};
    std::thread disabler(
        [&]
        {
            m_oMgr.DisableHandler(&handler);
            finishedAtReturn = hold.m_bFinished.load();
            returned = true;
        });
    while (!returned.load() && OsServicesTestClock_GetHeldSleeps() == 0)
        std::this_thread::yield();
    EXPECT_FALSE(returned.load()) << "DisableHandler returned while the host delivered its callback";
    hold.m_bOpen = true;
    clock.ReleaseSleeps();
    disabler.join();
    host.join();
    EXPECT_TRUE(finishedAtReturn.load());
    EXPECT_EQ(0, handler.m_bIsEnabled.load());
    EXPECT_EQ(LStatus_OK, m_oMgr.RemoveHandler(&handler));
}

// A deferred host handler delivered while enabled and disabled before its
// run keeps the run owed, as in the base: it is made after the next
// EnableHandler, with no other interrupt to wake the deferred-call thread.
// Removed and added again meanwhile, it owes nothing. The board runs on
// virtual time: the test's sleeps end only once the deferred-call thread
// waits for its event.
TEST(XInterruptMgr_XIrqIntOwedTest, OwedDeferredRunsAreMadeAfterTheNextEnable)
{
    struct SRow
    {
        const char* m_szCase;
        bool m_bRemoved;
        int m_iRuns;
    };
    const SRow rows[] = {
        {"disabled, then enabled again", false, 1},
        {"removed and added again, then enabled", true, 0},
    };
    for (const SRow& row : rows)
    {
        SCOPED_TRACE(row.m_szCase);
        SimClock clock(SimClock::eVirtualTime);
        OsServices os{nullptr};
        SimHostIrq host;
        XInterruptMgr_XIrqInt mgr(os, host.GetInterface(), host.GetUserData(), new XInterruptIrq_Kv5,
                                  new ServesTwoSoftware);
        int runs = 0;
        XInterruptHandler handler(&Count, &runs, XInterruptHandler::eSoftware, 5, 1);
        ASSERT_EQ(LStatus_OK, mgr.AddHandler(&handler));
        ASSERT_EQ(LStatus_OK, mgr.EnableHandler(&handler));
        // No deferred-call thread runs yet: the run stays owed.
        EXPECT_TRUE(host.Deliver(handler.m_uiHostRegistration));
        ASSERT_EQ(LStatus_OK, mgr.DisableHandler(&handler));
        if (row.m_bRemoved)
        {
            ASSERT_EQ(LStatus_OK, mgr.RemoveHandler(&handler));
            ASSERT_EQ(LStatus_OK, mgr.AddHandler(&handler));
        }
        mgr.Enable();
        // The deferred-call thread's first round finds the handler off.
        os.SleepMilliSeconds(1);
        EXPECT_EQ(0, runs);

        ASSERT_EQ(LStatus_OK, mgr.EnableHandler(&handler));
        os.SleepMilliSeconds(1000);
        EXPECT_EQ(row.m_iRuns, runs);
        ASSERT_EQ(LStatus_OK, mgr.DisableHandler(&handler));
        mgr.Disable();
        EXPECT_EQ(LStatus_OK, mgr.RemoveHandler(&handler));
    }
}

TEST(XInterruptMgr_XIrqIntReceiveTest, ReceiveWithoutManagerIsReported)
{
    XInterruptHandler handler;
    XInterruptMgr_XIrqInt::XInterruptReceive(&handler); // no manager: reported, nothing runs
    XInterruptMgr_XIrqInt::XInterruptReceive(nullptr);
    SUCCEED();
}

} // namespace XInterruptMgr_XIrqIntTests
