// A layer session held across several calls of one soak thread (an I2C or
// I/O session, whose pins a board reset's initialisation waits for) and the
// world's reset that closes the board's gate: the reset must not run while
// the thread holds the session and would wait at the gate to close it.
// Driven with hold points: the thread holds the session until the world has
// closed the gate.
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

#include "SoakRecorder.h"

namespace SoakSessionTests
{
TEST(SoakSessionTest, ABoardResetWaitsForTheSessionsOfItsThreads)
{
    struct SRow
    {
        const char* m_szName;
        bool m_bSession;         // the calls inside one SoakSession
        bool m_bResetWhileHeld;  // the gate closed while the session was held
    };
    const SRow rows[] = {
        // The soak's I2C and I/O steps: the reset runs after the close.
        {"open, use and close inside one pass of the gate", true, false},
        // Each call passing the gate on its own (the steps before): the
        // reset gets in between the open and the close, and its
        // initialisation then waits 20 s per access for the session's pins.
        {"each call passing the gate on its own", false, true},
    };
    for (const SRow& row : rows)
    {
        SCOPED_TRACE(row.m_szName);
        SoakGate gate;
        SoakThread self("Board interface", &gate);
        std::promise<void> opened;
        std::promise<void> closing;
        std::atomic<bool> held{false};
        std::atomic<bool> closingSeen{false};
        gate.SetClosingHook(
            [&]
            {
                if (!closingSeen.exchange(true))
                    closing.set_value();
            });

        std::thread thread(
            [&]
            {
                const auto session = [&]
                {
                    self.Call("LBoard_OpenI2c", 0, {0},
                              [&]
                              {
                                  held = true;
                                  return LStatus_OK;
                              });
                    opened.set_value();
                    closing.get_future().wait();
                    self.Call("LBoard_CloseI2c", 0, {0},
                              [&]
                              {
                                  held = false;
                                  return LStatus_OK;
                              });
                };
                if (row.m_bSession)
                {
                    const SoakSession pass(self);
                    session();
                }
                else
                    session();
            });
        opened.get_future().wait();
        gate.Close();
        const bool resetWhileHeld = held.load();
        gate.Open();
        thread.join();
        EXPECT_EQ(row.m_bResetWhileHeld, resetWhileHeld);
        EXPECT_FALSE(held.load());
    }
}
} // namespace SoakSessionTests
