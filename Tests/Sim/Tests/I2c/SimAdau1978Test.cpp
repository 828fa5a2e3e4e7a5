// The ADAU1978 model: one-byte registers with the write log, the timed
// master-power writes, and its power line keeping it off the bus while low.
#include <gtest/gtest.h>

#include "OsServices.h"
#include "SimAdau1978.h"
#include "SimClock.h"
#include "SimIoPin.h"

// Takes the converter through a register read, a logged power-up write and a power cycle, all on
// the simulated clock, so the logged times can be checked exactly. Once WatchPowerLine has tied
// the model to the pin, the pin level decides whether the chip answers its address.
TEST(SimAdau1978Test, RegistersTimedPowerWritesAndPowerLine)
{
    SimClock clock;
    SimI2cBus bus;
    SimAdau1978 adc;
    bus.Attach(0x22, adc);
    adc.SetPllControl(0x49);

    bus.Start(0x22);
    bus.Write(SimAdau1978::sc_ucPllControl);
    bus.Start(0x23);
    EXPECT_EQ(0x49, bus.Read(false));
    bus.Stop();

    // Moves the clock off its starting value, so the logged time is tested against a later moment.
    clock.AdvanceMs(20);
    bus.Start(0x22);
    bus.Write(SimAdau1978::sc_ucMasterPower);
    bus.Write(0x01);
    bus.Stop();
    EXPECT_TRUE(adc.IsPoweredUp());
    ASSERT_EQ(1u, adc.GetMasterPowerWrites().size());
    EXPECT_EQ(0x01, adc.GetMasterPowerWrites()[0].m_ucValue);
    EXPECT_EQ(clock.NowNs() / 1000000ull, adc.GetMasterPowerWrites()[0].m_ulTimeMs);
    EXPECT_EQ((std::vector<uint8_t>{0x01}), adc.GetWritesOf(SimAdau1978::sc_ucMasterPower));

    OsServices os(nullptr);
    SimIoPin power(os, "AdcPower");
    adc.WatchPowerLine(power);
    unsigned int session = 0;
    ASSERT_EQ(1, power.AcquireIOPin(session, 0));
    // The line is driven under the session filled in by AcquireIOPin, so the pin must be acquired
    // first.
    power.SetState(session, XIoPin::eStateLow);
    EXPECT_FALSE(bus.Start(0x22)); // off while the line is low
    // The refused start is still closed with a stop before the bus is used again.
    bus.Stop();
    clock.AdvanceMs(50);
    power.SetState(session, XIoPin::eStateHigh);
    power.ReleaseIOPin(session);
    EXPECT_TRUE(bus.Start(0x22));
    bus.Stop();
    const std::vector<SimAdau1978::SLineChange> line = adc.GetPowerLineLog();
    // Just the two level changes are logged; acquiring and releasing the pin add no entry.
    ASSERT_EQ(2u, line.size());
    EXPECT_EQ(XIoPin::eStateLow, line[0].m_eLevel);
    EXPECT_EQ(XIoPin::eStateHigh, line[1].m_eLevel);
    EXPECT_EQ(50u, line[1].m_ulTimeMs - line[0].m_ulTimeMs);
}
