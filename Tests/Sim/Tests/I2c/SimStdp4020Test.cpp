// The STDP4020 model: 16-bit registers most significant byte first, the
// write log with test-clock times, and the reset pulses on its line.
#include <gtest/gtest.h>

#include "OsServices.h"
#include "SimClock.h"
#include "SimIoPin.h"
#include "SimStdp4020.h"

TEST(SimStdp4020Test, WordRegistersWriteLogAndResetLine)
{
    SimClock clock;
    SimI2cBus bus;
    SimStdp4020 chip;
    bus.Attach(0x90, chip);
    chip.SetRegister(0x1D, 0x801B);
    chip.SetRegister(0x1E, 0x0780);

    // Read two registers in a row: each is two bytes, high byte first.
    bus.Start(0x90);
    bus.Write(0x1D);
    bus.Start(0x91);
    EXPECT_EQ(0x80, bus.Read(true));
    EXPECT_EQ(0x1B, bus.Read(true));
    EXPECT_EQ(0x07, bus.Read(true));
    EXPECT_EQ(0x80, bus.Read(false));
    bus.Stop();
    EXPECT_EQ(1u, chip.GetReadsOf(0x1D));

    clock.AdvanceMs(100);
    bus.Start(0x90);
    bus.Write(0x72);
    bus.Write(0x32);
    bus.Write(0x01);
    bus.Stop();
    EXPECT_EQ(0x3201u, chip.GetRegister(0x72));
    ASSERT_EQ(1u, chip.GetWrites().size());
    EXPECT_EQ(0x72, chip.GetWrites()[0].m_ucReg);
    EXPECT_EQ(clock.NowMs(), chip.GetWrites()[0].m_ulTimeMs);
    chip.RefuseWritesTo(0x72);
    bus.Start(0x90);
    bus.Write(0x72);
    EXPECT_FALSE(bus.Write(0x30));
    bus.Stop();
    EXPECT_EQ(0x3201u, chip.GetRegister(0x72));

    OsServices os(nullptr);
    SimIoPin reset(os, "StdpReset");
    chip.WatchResetLine(reset);
    unsigned int session = 0;
    ASSERT_EQ(1, reset.AcquireIOPin(session, 0));
    reset.SetState(session, XIoPin::eStateHigh);
    EXPECT_TRUE(chip.IsInReset());
    reset.SetState(session, XIoPin::eStateLow);
    EXPECT_FALSE(chip.IsInReset());
    EXPECT_EQ(1, chip.GetResetPulses());
    reset.ReleaseIOPin(session);
}
