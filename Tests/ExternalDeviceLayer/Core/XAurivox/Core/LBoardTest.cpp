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
        SSimKv5BoardProfile profile = SSimKv5BoardProfile::DefaultPins();
        if (row.m_bPreset)
            profile.m_aoRegisters.push_back({sc_uiSysEco, sc_uiInitialised});
        SimKv5Board& board = AddBoard(profile);
        // Synthesizers that lock and a memory controller that reports ready.
        board.m_oChip.EnableSynthesizers();
        board.m_oChip.EnableMemory();
        board.m_oChip.EnableEngines();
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
