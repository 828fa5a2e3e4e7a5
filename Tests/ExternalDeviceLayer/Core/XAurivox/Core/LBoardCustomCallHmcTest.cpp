// Custom calls answered by the management controllers: the board temperature
// from controller 0's temperature log when it manages the temperature, and
// the reload and pause requests.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "AurivoxDevice.h"
#include "LBoard.h"
#include "SimClock.h"
#include "XContext.h"
#include "XDevHmcBoard.h"

TEST(LBoardCustomCallHmcTest, TemperatureFromTheControllersLog)
{
    SimClock clock;
    HmcBoard board;
    board.Boot(0, 0x0110, 0x000C);
    board.Boot(1, 0x0201, 0x0002);
    XDevHmc& hmc = board.Make();
    ASSERT_EQ(LStatus_OK, hmc.Reset(1));
    {
        std::unique_ptr<XContext> context(new XContext(&board.os, new SimHwAccess(&board.regs)));
        ASSERT_EQ(0, context->RegisterDevice(board.hmc.release()));
        CAurivoxDevice device(context.get());

        // 400 sixteenths of a degree: 25 degrees Celsius.
        uint8_t* block = board.Block(0);
        const uint32_t raw = 400;
        std::memcpy(block + 0x08, &raw, 4);
        uint32_t kelvin = 0;
        EXPECT_EQ(LStatus_OK, LBoard_CustomCall(&device, 0, nullptr, 0, &kelvin, 4));
        EXPECT_EQ(29815u, kelvin);
        EXPECT_EQ(LStatus_INVALID_PARAM, LBoard_CustomCall(&device, 0, nullptr, 0, &kelvin, 8));

        // Controllers 0 and 1 exist; 2 does not.
        const struct
        {
            uint32_t m_uiCode;
            uint32_t m_auiIn[2];
            uint32_t m_uiInSize;
            LStatus m_eResult;
        } cases[] = {{11, {0, 0}, 4, LStatus_OK},
                     {12, {1, 1}, 8, LStatus_OK},
                     {12, {1, 0}, 8, LStatus_OK},
                     {11, {2, 0}, 4, LStatus_FAIL},
                     {12, {2, 1}, 8, LStatus_FAIL}};
        for (const auto& c : cases)
        {
            SCOPED_TRACE(c.m_uiCode * 10 + c.m_auiIn[0]);
            EXPECT_EQ(c.m_eResult, LBoard_CustomCall(&device, c.m_uiCode, c.m_auiIn, c.m_uiInSize, nullptr, 0));
        }
    }
}
