// The bus simulator, its register-file device and the GPIO/expander models.
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "OsServices.h"
#include "SimClock.h"
#include "SimI2cBus.h"
#include "SimIoPin.h"
#include "SimPca6408.h"

namespace
{

// Exercises the bus simulator by issuing starts, bytes and stops by hand and checking
// acknowledgements, device contents and the log. A segment runs from one start to the next start
// or STOP, and the log has one entry for each, refused addresses included. The later tests cover
// devices sharing an address, the optional outer lock, nested sessions of the I2C driver class,
// scripted refusals and an expander with an interrupt pin.
TEST(SimI2cBusTest, RegisterDeviceWithAutoIncrementAndLog)
{
    SimI2cBus bus;
    // Two address bytes, high byte first: 0x01, 0x02 select register 0x0102, and the data bytes
    // that follow go to 0x0102 and 0x0103.
    SimI2cRegDevice dev(2);
    bus.Attach(0x40, dev);
    EXPECT_TRUE(bus.Start(0x40));
    EXPECT_TRUE(bus.Write(0x01));
    EXPECT_TRUE(bus.Write(0x02));
    EXPECT_TRUE(bus.Write(0xAA));
    EXPECT_TRUE(bus.Write(0xBB));
    bus.Stop();
    EXPECT_EQ(0xAA, dev.Peek(0x0102));
    EXPECT_EQ(0xBB, dev.Peek(0x0103));
    EXPECT_TRUE(bus.Start(0x40));
    bus.Write(0x01);
    bus.Write(0x03);
    // No STOP came before this start, so the read continues from the register just selected,
    // 0x0103.
    EXPECT_TRUE(bus.Start(0x41));
    EXPECT_EQ(0xBB, bus.Read(true));
    EXPECT_EQ(0x00, bus.Read(false));
    bus.Stop();
    const auto log = bus.GetLog();
    // Three segments: the data write, the register selection and the read. The second has no STOP
    // because the repeated start ended it.
    ASSERT_EQ(3u, log.size());
    EXPECT_TRUE(log[2].m_bRepeatedStart);
    EXPECT_TRUE(log[2].m_bStopped);
    EXPECT_FALSE(log[1].m_bStopped);
}

TEST(SimI2cBusTest, LoggingOffKeepsOnlyTheSegmentUnderWayAndTransfersAlike)
{
    SimI2cBus bus;
    SimI2cRegDevice dev(1);
    dev.Poke(0x10, 0x77);
    bus.Attach(0x98, dev);
    bus.SetLogging(false);
    for (int pass = 0; pass < 1000; ++pass)
    {
        ASSERT_TRUE(bus.Start(0x98));
        ASSERT_TRUE(bus.Write(0x10));
        ASSERT_TRUE(bus.Start(0x99));
        ASSERT_EQ(0x77, bus.Read(false));
        // The repeated start has already dropped the write segment before it.
        ASSERT_EQ(1u, bus.GetLog().size()); // the read segment under way
        bus.Stop();
    }
    EXPECT_FALSE(bus.Write(0x00)); // no segment open after the STOP
    const auto last = bus.GetLog();
    ASSERT_EQ(1u, last.size());
    EXPECT_TRUE(last[0].IsRead());
    EXPECT_TRUE(last[0].m_bStopped);
    EXPECT_EQ((std::vector<uint8_t>{0x77}), last[0].m_aucBytes);
    // Each pass has five events: two starts, a write, a read and a STOP. The refused write after
    // the loop adds the last one.
    EXPECT_EQ(5u * 1000u + 1u, bus.GetEventCount()); // every event still counted
    bus.SetLogging(true);
    bus.Start(0x98);
    bus.Stop();
    // The segment kept while logging was off is still there, plus the new one.
    EXPECT_EQ(2u, bus.GetLog().size()); // back on: segments accumulate again
}

TEST(SimI2cBusTest, ADeviceAttachedAtATakenAddressShadowsTheOtherUntilItLeaves)
{
    SimI2cBus bus;
    SimI2cRegDevice first;
    SimI2cRegDevice second;
    SimI2cRegDevice third;
    first.Poke(0, 1);
    second.Poke(0, 2);
    third.Poke(0, 3);
    // Reads register 0 at the address, or returns -1 if nothing acknowledges. Both paths send a
    // STOP, so the next call starts on an idle bus.
    auto readAt = [&bus](uint8_t address) -> int
    {
        if (!bus.Start(address))
        {
            bus.Stop();
            return -1;
        }
        bus.Write(0x00);
        bus.Start(static_cast<uint8_t>(address | 1));
        const int value = bus.Read(false);
        bus.Stop();
        return value;
    };
    bus.Attach(0x50, first);
    bus.Attach(0x50, second);
    bus.Attach(0x50, third);
    EXPECT_EQ(3, readAt(0x50));
    bus.Detach(0x50, second); // a shadowed device leaves: the latest still answers
    EXPECT_EQ(3, readAt(0x50));
    bus.Detach(0x50, third);
    EXPECT_EQ(1, readAt(0x50));
    bus.Detach(0x50, third); // not there: nothing changes
    EXPECT_EQ(1, readAt(0x50));
    bus.Attach(0x50, second);
    // Without a device argument, all devices at the address go. The next lines confirm it: once
    // third has come and gone, the shadowed ones do not reappear.
    bus.Detach(0x50); // nothing answers, shadowed or not
    EXPECT_EQ(-1, readAt(0x50));
    bus.Attach(0x50, third);
    bus.Detach(0x50, third);
    EXPECT_EQ(-1, readAt(0x50));
}

// A device that notes, at each bus event it sees, whether another thread
// could take the bus's outer lock then.
class OuterLockProbe : public SimI2cDevice
{
public:
    explicit OuterLockProbe(std::recursive_mutex& outer) : m_roOuter(outer) {}

    bool OnStart(bool) override { return Note("start"); }
    bool OnWrite(uint8_t) override { return Note("write"); }
    uint8_t OnRead() override { return Note("read") ? 0x5A : 0; }
    void OnMasterAck(bool) override { Note("ack"); }
    void OnStop() override { Note("stop"); }

    std::vector<std::pair<std::string, bool>> m_aoSeen; // event, outer lock held

private:
    // Tries the lock from another thread, because a recursive mutex would let the thread that
    // already holds it lock it again and so hide the answer. The join makes held valid before it
    // is recorded.
    bool Note(const char* event)
    {
        bool held = false;
        std::thread other(
            [this, &held]
            {
                held = !m_roOuter.try_lock();
                if (!held)
                    m_roOuter.unlock();
            });
        other.join();
        m_aoSeen.emplace_back(event, held);
        return true;
    }

    // Not owned; the mutex must outlive the probe.
    std::recursive_mutex& m_roOuter;
};

TEST(SimI2cBusTest, EveryBusEventHoldsTheOuterLockOnceOneIsSet)
{
    std::recursive_mutex outer;
    SimI2cBus bus;
    OuterLockProbe probe(outer);
    bus.Attach(0x40, probe);
    auto transfer = [&bus]
    {
        bus.Start(0x40);
        bus.Write(0x01);
        bus.Start(0x41);
        bus.Read(true);
        bus.ReadByte();
        bus.ReadAck(false);
        bus.Stop();
    };
    // Read gives a read and an ack event together, while ReadByte and ReadAck give one each, so
    // seven calls make eight events.
    const std::vector<std::string> events = {"start", "write", "start", "read", "ack", "read", "ack", "stop"};
    struct SRow
    {
        const char* m_szName;
        std::recursive_mutex* m_poOuter;
    };
    const SRow rows[] = {{"no outer lock", nullptr}, {"outer lock set", &outer}};
    for (const SRow& row : rows)
    {
        SCOPED_TRACE(row.m_szName);
        probe.m_aoSeen.clear();
        bus.SetOuterLock(row.m_poOuter);
        transfer();
        // Has to stop the test on a mismatch, since the loop below indexes both lists by the same
        // count.
        ASSERT_EQ(events.size(), probe.m_aoSeen.size());
        for (size_t i = 0; i < events.size(); ++i)
        {
            SCOPED_TRACE(i);
            EXPECT_EQ(events[i], probe.m_aoSeen[i].first);
            EXPECT_EQ(row.m_poOuter != nullptr, probe.m_aoSeen[i].second);
        }
    }
}

TEST(SimI2cBusTest, SessionEndHookRunsWhenTheLastCloseEndsASession)
{
    SimI2cBus bus;
    SimI2c i2c(bus);
    int ends = 0;
    // Starts at -1 so that the 0 expected later can only come from the hook.
    int openAtHook = -1;
    i2c.SetSessionEndHook(
        [&]
        {
            ++ends;
            openAtHook = i2c.GetOpenCount();
        });
    unsigned int outer = 0, inner = 0;
    ASSERT_EQ(LStatus_OK, i2c.Open(outer, 100000, 10));
    ASSERT_EQ(LStatus_OK, i2c.Open(inner, 100000, 10));
    EXPECT_EQ(LStatus_OK, i2c.Close(inner));
    EXPECT_EQ(0, ends); // the session goes on
    EXPECT_EQ(LStatus_OK, i2c.Close(outer));
    EXPECT_EQ(1, ends);
    EXPECT_EQ(0, openAtHook); // the bus is free while the hook runs
    // A close with no open session fails and must not run the hook again.
    EXPECT_EQ(LStatus_FAIL, i2c.Close(outer));
    EXPECT_EQ(1, ends);
}

TEST(SimI2cBusTest, ScriptedFailures)
{
    SimI2cBus bus;
    SimI2cRegDevice dev(1);
    bus.Attach(0x98, dev);
    EXPECT_FALSE(bus.Start(0x50)); // nobody there
    EXPECT_FALSE(bus.Write(0x00));
    bus.Stop();
    // Refuses just one address; the second start is acknowledged.
    dev.NackNextAddresses(1);
    EXPECT_FALSE(bus.Start(0x98));
    bus.Stop();
    EXPECT_TRUE(bus.Start(0x98));
    bus.Stop();
    // Counts from 0 after the address: byte 0 (0x10) is acknowledged and byte 1 refused.
    dev.NackWriteByte(1);
    EXPECT_TRUE(bus.Start(0x98));
    EXPECT_TRUE(bus.Write(0x10));
    EXPECT_FALSE(bus.Write(0x01));
    bus.Stop();
    // Index 3 because the two refused starts and the empty transfer above each have an entry.
    EXPECT_EQ(1, bus.GetLog()[3].m_iNackedWrite);
    dev.SetAbsent(true);
    EXPECT_FALSE(bus.Start(0x98));
    bus.Stop();
}

TEST(SimI2cBusTest, Pca6408InputsAndInterrupt)
{
    SimClock clock;
    OsServices os(nullptr);
    SimIoPin intPin(os, "INT");
    SimI2cBus bus;
    SimPca6408 chip(&intPin);
    bus.Attach(0x40, chip);
    // The new input levels pull the interrupt pin low; reading the input register, 0x00, releases
    // it.
    chip.SetLineLevels(0x81);
    EXPECT_EQ(XIoPin::eStateLow, intPin.GetInputLevel());
    bus.Start(0x40);
    bus.Write(0x00);
    bus.Start(0x41);
    EXPECT_EQ(0x81, bus.Read(false));
    bus.Stop();
    EXPECT_EQ(XIoPin::eStateHigh, intPin.GetInputLevel());
}

} // namespace
