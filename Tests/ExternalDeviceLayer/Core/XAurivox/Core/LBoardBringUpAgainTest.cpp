// Events of the BrisaIn board after the board is brought up again: a second
// LBoard_Initialize, or LDevice_ResetDevices, disables the interrupt manager
// (which clears every handler), resets every device and enables the manager
// again. A source plugged into an HDMI connector afterwards still reaches the
// connector's hot-plug queue and the input's events: its receiver's interrupt
// goes through the FPGA expander to a chip line whose interrupt must be on
// again.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "AurivoxBoardFixture.h"
#include "LBoard.h"
#include "LDevices.h"
#include "LVideoIn.h"
#include "SimSourceScript.h"

namespace
{
struct LBoardBringUpAgainTest : AurivoxBoardFixture
{
    enum EAgain
    {
        eOnce,           // the first initialisation only
        eInitialise,     // a second LBoard_Initialize
        eResetDevices,   // LDevice_ResetDevices
        eInitialiseTwice // two more LBoard_Initialize
    };

    static LStatus BringUpAgain(LDEVICE_OBJECT* device, EAgain again)
    {
        switch (again)
        {
            case eOnce:
                return LStatus_OK;
            case eInitialise:
                return LBoard_Initialize(device);
            case eResetDevices:
                return LDevice_ResetDevices(device, 1);
            case eInitialiseTwice:
            {
                const LStatus first = LBoard_Initialize(device);
                return first < LStatus_OK ? first : LBoard_Initialize(device);
            }
        }
        return LStatus_FAIL;
    }

    // Waits (virtual time) for an event of the input that has the bit.
    static bool WaitForInputEvent(LHandleVideoIn* handle, uint32_t bit, std::string& seen)
    {
        for (int i = 0; i < 8; ++i)
        {
            uint32_t event = 0;
            const LStatus status = LVideoIn_WaitForEvent(handle, 1000, &event);
            seen += std::to_string(status) + ":" + std::to_string(event) + " ";
            if (status == LStatus_OK && (event & bit) != 0)
                return true;
            if (status != LStatus_OK)
                return false;
        }
        return false;
    }
};

// One row per test, so that the whole-board rows run side by side.
struct SBringUpRow
{
    const char* m_szName;
    LBoardBringUpAgainTest::EAgain m_eAgain;
    unsigned int m_uiConnector; // HDMIn, n from 1: receiver (n - 1) % 2 behind FPGA (n - 1) / 2
};

void PrintTo(const SBringUpRow& row, std::ostream* os)
{
    *os << row.m_szName;
}

struct LBoardBringUpAgainRowTest : LBoardBringUpAgainTest, testing::WithParamInterface<SBringUpRow>
{
};

TEST_P(LBoardBringUpAgainRowTest, SourcePluggedAfterwardsReachesTheQueues)
{
    const SBringUpRow& row = GetParam();
    SimKv5Board& board = AddBoard(SSimKv5BoardProfile::BrisaIn().WithCoreInitialisation());
    testing::internal::CaptureStdout();
    const LStatus load = Load();
    std::string out = testing::internal::GetCapturedStdout();
    ASSERT_EQ(LStatus_OK, load) << out;
    LDEVICE_OBJECT* device = Aurivox_GetDevice(0);
    ASSERT_NE(nullptr, device);
    testing::internal::CaptureStdout();
    const LStatus init = LBoard_Initialize(device);
    const LStatus again = BringUpAgain(device, row.m_eAgain);
    out = testing::internal::GetCapturedStdout();
    ASSERT_EQ(LStatus_OK, init) << out;
    // A core initialisation run again may answer a positive status.
    ASSERT_GE(again, LStatus_OK) << out;

    const uint32_t index = row.m_uiConnector - 1;
    LHandleHotPlug* queue = nullptr;
    ASSERT_EQ(LStatus_OK, LBoard_CreateHotPlugEventQueue(device, 1, &index, &queue));
    LHandleVideoIn* input = nullptr;
    ASSERT_EQ(LStatus_OK, LVideoIn_GetHandle(device, index, LAccessMode_READONLY, &input));

    std::vector<std::string> errors;
    const std::vector<SSimSourceEvent> plug =
        SimSourceScript::Parse("0 plug HDMI" + std::to_string(row.m_uiConnector) + " 1920x1080p60\n", errors);
    ASSERT_TRUE(errors.empty());
    ASSERT_EQ(1u, plug.size());
    ASSERT_TRUE(SimSourceScript::Apply(board, plug[0]));

    uint32_t connector = 99;
    uint32_t asserted = 99;
    EXPECT_EQ(LStatus_OK, LBoard_WaitForHotPlugEvent(queue, 1000, &connector, &asserted)) << "the cable detect is lost";
    EXPECT_EQ(index, connector);
    EXPECT_EQ(1u, asserted);
    std::string seen;
    EXPECT_TRUE(WaitForInputEvent(input, LVideoIn_Event_SOURCE_CHANGED, seen))
        << "the source change is lost; seen " << seen;

    EXPECT_EQ(LStatus_OK, LVideoIn_ReleaseHandle(input));
    EXPECT_EQ(LStatus_OK, LBoard_DestroyHotPlugEventQueue(queue));
    EXPECT_EQ(1, UnLoad());
}

INSTANTIATE_TEST_SUITE_P(
    Rows, LBoardBringUpAgainRowTest,
    testing::Values(SBringUpRow{"FirstInitialisationHdmi1", LBoardBringUpAgainTest::eOnce, 1},
                    SBringUpRow{"SecondInitialisationHdmi1", LBoardBringUpAgainTest::eInitialise, 1},
                    SBringUpRow{"SecondInitialisationHdmi3", LBoardBringUpAgainTest::eInitialise, 3},
                    SBringUpRow{"DeviceResetHdmi1", LBoardBringUpAgainTest::eResetDevices, 1},
                    SBringUpRow{"DeviceResetHdmi4", LBoardBringUpAgainTest::eResetDevices, 4},
                    SBringUpRow{"ThirdInitialisationHdmi2", LBoardBringUpAgainTest::eInitialiseTwice, 2}),
    [](const testing::TestParamInfo<SBringUpRow>& info) { return std::string(info.param.m_szName); });
} // namespace
