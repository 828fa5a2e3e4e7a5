// Board interface over loaded simulated boards: the board initialisation.
#include <gtest/gtest.h>

#include "AurivoxBoardFixture.h"
#include "AurivoxDevice.h"
#include "LBoard.h"
#include "OsServicesTestClock.h"
#include "XContext.h"
#include "XInterruptMgr.h"

namespace
{
constexpr uint32_t sc_uiSysEco = 0x26FC;
constexpr uint32_t sc_uiInitialised = 1u << 31;
constexpr uint32_t sc_uiInitialisedByDriver = 1u << 30;

struct LBoardTest : AurivoxBoardFixture
{
};

TEST_F(LBoardTest, InitializeRunsTheCoreInitialisation)
{
    struct SRow
    {
        const char* m_szName;
        bool m_bPreset; // the chip reports itself initialised already
        LStatus m_eResult;
    };
    const SRow rows[] = {
        {"chip already initialised", true, static_cast<LStatus>(1)},
        {"full initialisation", false, LStatus_OK},
    };
    for (const SRow& row : rows)
    {
        SCOPED_TRACE(row.m_szName);
        SimPci_Reset();
        // Synthesizers that lock and a memory controller that reports ready.
        SSimKv5BoardProfile profile = SSimKv5BoardProfile::DefaultPins().WithCoreInitialisation();
        if (row.m_bPreset)
            profile.m_aoRegisters.push_back({sc_uiSysEco, sc_uiInitialised});
        SimKv5Board& board = AddBoard(profile);
        ASSERT_EQ(LStatus_OK, Load());
        LDEVICE_OBJECT* device = Aurivox_GetDevice(0);
        ASSERT_NE(nullptr, device);
        EXPECT_EQ(row.m_eResult, LBoard_Initialize(device));
        EXPECT_EQ(sc_uiInitialised | (row.m_bPreset ? 0 : sc_uiInitialisedByDriver),
                  board.m_oRegs.Peek(sc_uiSysEco) & (sc_uiInitialised | sc_uiInitialisedByDriver));
        // The interrupts are on again.
        EXPECT_NE(0, LDevice_GetXContext(device)->m_poInterruptMgr->IsEnabled());
        EXPECT_EQ(1, UnLoad());
        EXPECT_EQ(0, OsServicesTestClock_GetRunningThreads());
        m_apoBoards.clear();
    }
}

TEST_F(LBoardTest, InitializeWithoutBoardOrContext)
{
    EXPECT_EQ(LStatus_INVALID_PARAM, LBoard_Initialize(nullptr));
    CAurivoxDevice empty(nullptr);
    EXPECT_EQ(LStatus_INVALID_PARAM, LBoard_Initialize(&empty));
}

TEST_F(LBoardTest, AnotherDriverLeavesTheCoreOnly)
{
    // Another driver runs the chip: the core build makes only the core
    // initialisation, the board is recorded with status 1 and answers state 2.
    SSimKv5BoardProfile profile = SSimKv5BoardProfile::DefaultPins();
    profile.m_aoRegisters.push_back({sc_uiSysEco, 1u << 29});
    AddBoard(profile);
    ASSERT_EQ(LStatus_OK, Load());
    ASSERT_EQ(1u, Aurivox_GetDeviceCount());
    EXPECT_EQ(1, static_cast<int>(LDevice_GetDeviceData(0)->eStatus));
    EXPECT_EQ(2, Aurivox_GetDeviceState(Aurivox_GetDevice(0)));
    EXPECT_EQ(1, UnLoad());
    EXPECT_EQ(0, OsServicesTestClock_GetRunningThreads());
}
} // namespace

namespace
{
TEST_F(LBoardTest, BrisaInLoadInitialiseAndUnloadCyclesJoinEveryThread)
{
    // The reference counter and the watchdogs of the two FPGA expanders (and,
    // on a board whose device stage completes, polling and deferred calls) run
    // while the board is loaded; an unload wakes and joins them all without
    // waiting out a watchdog period.
    for (int cycle = 0; cycle < 3; ++cycle)
    {
        SCOPED_TRACE(cycle);
        SimPci_Reset();
        AddBoard(SSimKv5BoardProfile::BrisaIn().WithCoreInitialisation());
        testing::internal::CaptureStdout();
        const LStatus load = Load();
        const std::string out = testing::internal::GetCapturedStdout();
        ASSERT_EQ(LStatus_OK, load) << out;
        ASSERT_EQ(1u, Aurivox_GetDeviceCount());
        ASSERT_NE(nullptr, LDevice_GetXContext(Aurivox_GetDevice(0)));
        EXPECT_LE(3, OsServicesTestClock_GetRunningThreads());
        testing::internal::CaptureStdout();
        const LStatus initialised = LBoard_Initialize(Aurivox_GetDevice(0));
        const std::string initOut = testing::internal::GetCapturedStdout();
        EXPECT_LE(0, initialised) << initOut;
        // A few watchdog periods pass.
        Pass(3000);
        const uint64_t before = m_oClock.NowMs();
        EXPECT_EQ(1, UnLoad());
        EXPECT_LT(m_oClock.NowMs() - before, 1000u);
        EXPECT_EQ(0, OsServicesTestClock_GetRunningThreads());
        m_apoBoards.clear();
    }
}
} // namespace
