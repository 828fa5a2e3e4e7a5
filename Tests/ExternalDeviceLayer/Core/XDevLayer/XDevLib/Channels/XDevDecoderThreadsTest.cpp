// The ignore requests of two threads against the pin switches they make: the
// pin ends as the last count says. Threads meet through explicit hand-offs,
// never through time.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <thread>

#include "OsServices.h"
#include "SimClock.h"
#include "SimIoPin.h"
#include "SimScriptedDecoder.h"
#include "XServices.h"
#include "XServicesCore.h"

namespace XDevDecoderThreadsTests
{

// A pin whose interrupt switches run an action first.
class HookedPin : public SimIoPin
{
public:
    using SimIoPin::SimIoPin;
    LStatus SetInterruptState(int enable) override
    {
        if (m_fnBefore)
            m_fnBefore(enable);
        return SimIoPin::SetInterruptState(enable);
    }
    std::function<void(int)> m_fnBefore;
};

// A request raising the count (thread R) is held just before its pin
// switch-off, the gate already released; a second request (thread S) comes
// meanwhile.
//
//   thread R                        thread S
//   count 0 -> 1, gate released
//   switch-off: held
//                                   waits for R's request (its sleep held)
//   switch-off made
//                                   count as the row says, pin switched
//
// An extra release (S lowers R's count to 0) switches the pin on again after
// R's switch-off, not before it: the pin ends as the count says.
TEST(XDevDecoderThreadsTest, TheLastIgnoreRequestsPinSwitchIsTheLastMade)
{
    struct
    {
        const char* m_pszCase;
        int m_iSecond;  // S's SetIgnoreInterruptState argument
        int m_iIgnored; // GetIgnoreInterruptState after
        int m_iPin;     // the pin's interrupt state after
        int m_iHandled; // HandleInterrupt(1,1) calls
    } const rows[] = {
        {"an extra release", 0, 0, 1, 1},
        {"a second request", 1, 1, 0, 0},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.m_pszCase);
        SimClock clock;
        OsServices os{nullptr};
        XServicesCore core{nullptr, &os, nullptr, nullptr, nullptr, nullptr};
        XServices services{&core, nullptr, nullptr, nullptr};
        HookedPin pin{os, "DecIrq"};
        SimScriptedDecoder decoder{services, &pin};
        std::promise<void> entered, go;
        std::future<void> inside = entered.get_future();
        std::shared_future<void> gone = go.get_future().share();
        std::atomic<bool> fired{false};
        pin.m_fnBefore = [&](int enable)
        {
            if (enable == 0 && !fired.exchange(true))
            {
                entered.set_value();
                gone.wait();
            }
        };
        std::future<int> raise = std::async(std::launch::async, [&] { return decoder.SetIgnoreInterruptState(1); });
        ASSERT_EQ(std::future_status::ready, inside.wait_for(std::chrono::seconds(60)));
        clock.HoldSleeps();
        std::future<int> second =
            std::async(std::launch::async, [&] { return decoder.SetIgnoreInterruptState(row.m_iSecond); });
        // S either waits for R's request or has gone through beside it.
        while (second.wait_for(std::chrono::seconds(0)) != std::future_status::ready &&
               OsServicesTestClock_GetHeldSleeps() == 0)
            std::this_thread::yield();
        const bool waited = second.wait_for(std::chrono::seconds(0)) != std::future_status::ready;
        go.set_value();
        clock.ReleaseSleeps();
        EXPECT_EQ(1, raise.get());
        EXPECT_EQ(1, second.get());
        EXPECT_TRUE(waited);
        EXPECT_EQ(row.m_iIgnored, decoder.GetIgnoreInterruptState());
        int enabled = -1;
        pin.GetInterruptState(enabled);
        EXPECT_EQ(row.m_iPin, enabled);
        EXPECT_EQ(row.m_iHandled, decoder.Count("HandleInterrupt(1,1)"));
        pin.m_fnBefore = nullptr;
        while (decoder.GetIgnoreInterruptState())
            decoder.SetIgnoreInterruptState(0);
    }
}

} // namespace XDevDecoderThreadsTests
