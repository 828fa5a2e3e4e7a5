// The scoped device session: one-byte register transfers over XRegs through
// the open session, and a session whose open failed.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

#include "OsServices.h"
#include "SimClock.h"
#include "SimI2cBus.h"
#include "XI2cDev.h"
#include "XI2cFpgaGateway.h"

namespace XI2cDevTests
{

constexpr uint8_t sc_ucAddress = 0x98;

struct SFields
{
    unsigned char m_bReset : 1;
    unsigned char m_uiRest : 7;
};

class XI2cDevTest : public testing::Test
{
protected:
    SimClock m_oClock;
    OsServices m_oOs{nullptr};
    SimI2cBus m_oBus;
};

// Writes then reads register SUB of a device with subSize-byte register
// numbers and checks the bus saw exactly those two transfers.
template <unsigned int SUB> void CheckRegisterTransfers(SimI2cBus& bus, unsigned int subSize)
{
    SCOPED_TRACE(SUB);
    SimI2cRegDevice device(subSize);
    bus.Attach(sc_ucAddress, device);
    SimI2c i2c(bus);
    XI2cDev dev(i2c, sc_ucAddress, subSize);
    std::vector<uint8_t> sub;
    for (unsigned int i = subSize; i > 0; --i)
        sub.push_back(static_cast<uint8_t>(SUB >> (8 * (i - 1))));
    {
        XI2cDevAuto session(dev);
        ASSERT_EQ(1, session.IsOpened());
        EXPECT_EQ(i2c.GetSessionId(), session.GetSessionId());
        bus.ClearLog();

        XRegs<SUB, SFields> written(0xA5);
        EXPECT_EQ(LStatus_OK, session.Write(written));
        EXPECT_EQ(0xA5, device.Peek(SUB));
        device.Poke(SUB, 0x3C);
        device.Poke(SUB + 1, 0x77);
        XRegs<SUB, SFields> read;
        EXPECT_EQ(LStatus_OK, session.Read(read));
        EXPECT_EQ(0x3C, read.m_ucValue);
        EXPECT_EQ(0, read.GetFields().m_bReset);

        const std::vector<SSimI2cSegment> log = bus.GetLog();
        ASSERT_EQ(3u, log.size());
        std::vector<uint8_t> writeBytes = sub;
        writeBytes.push_back(0xA5);
        EXPECT_EQ(sc_ucAddress, log[0].m_ucAddress);
        EXPECT_EQ(writeBytes, log[0].m_aucBytes);
        EXPECT_TRUE(log[0].m_bStopped);
        EXPECT_EQ(sc_ucAddress, log[1].m_ucAddress);
        EXPECT_EQ(sub, log[1].m_aucBytes);
        EXPECT_EQ(sc_ucAddress | 1, log[2].m_ucAddress);
        EXPECT_TRUE(log[2].m_bRepeatedStart);
        EXPECT_EQ(std::vector<uint8_t>{0x3C}, log[2].m_aucBytes); // one byte, answered with NACK
        EXPECT_EQ(std::vector<bool>{false}, log[2].m_abMasterAcks);
        EXPECT_TRUE(log[2].m_bStopped);
        EXPECT_EQ(0x77, device.Peek(SUB + 1)); // the neighbour is untouched
    }
    EXPECT_EQ(1, i2c.GetCloseCalls());
    EXPECT_EQ(0u, i2c.GetSessionId());
    bus.Detach(sc_ucAddress);
}

TEST_F(XI2cDevTest, RegisterTransfersUseTheTemplatesRegisterNumber)
{
    CheckRegisterTransfers<0x02>(m_oBus, 1);
    CheckRegisterTransfers<0xF7>(m_oBus, 1);
    CheckRegisterTransfers<0x1234>(m_oBus, 2);
}

// Every transfer of a session that did not open is refused with -1 and
// reaches no bus; the session closes nothing.
void CheckRefusedSession(XI2cDevAuto& session, const SimI2cBus& bus)
{
    const unsigned int events = bus.GetEventCount();
    EXPECT_EQ(0, session.IsOpened());
    XRegs<0x10, SFields> reg(0x5A);
    unsigned char bytes[4] = {};
    unsigned char byte = 0;
    EXPECT_EQ(LStatus_FAIL, session.Write(reg));
    EXPECT_EQ(LStatus_FAIL, session.Read(reg));
    EXPECT_EQ(LStatus_FAIL, session.Write(0x10, 0x5A));
    EXPECT_EQ(LStatus_FAIL, session.Read(0x10, byte));
    EXPECT_EQ(LStatus_FAIL, session.Read(0x10, bytes, 4));
    EXPECT_EQ(0x5A, reg.m_ucValue);
    EXPECT_EQ(events, bus.GetEventCount());
}

TEST_F(XI2cDevTest, BusHeldByAnotherThreadUntilTheTimeOut)
{
    SimI2cRegDevice device(1);
    m_oBus.Attach(sc_ucAddress, device);
    SimI2c i2c(m_oBus);
    std::atomic<bool> held{false}, done{false};
    std::thread holder(
        [&]
        {
            unsigned int s = 0;
            i2c.Open(s, 100000, 0);
            held = true;
            while (!done.load())
                std::this_thread::yield();
            i2c.Close(s);
        });
    while (!held.load())
        std::this_thread::yield();
    XI2cDev dev(i2c, sc_ucAddress, 1);
    const uint64_t start = m_oClock.NowMs();
    {
        XI2cDevAuto session(dev);
        // Waited the device's whole time-out on the test clock, its own waits only.
        EXPECT_GE(m_oClock.NowMs() - start, 20000u);
        CheckRefusedSession(session, m_oBus);
    }
    done = true;
    holder.join();
    EXPECT_EQ(1, i2c.GetOpenCalls());  // the holder's only
    EXPECT_EQ(1, i2c.GetCloseCalls()); // the holder's only
}

TEST_F(XI2cDevTest, GatewayWhoseFpgaIsAbsent)
{
    // A gateway whose FPGA does not answer cannot open.
    SimI2cBus upBus;
    SimI2c upstream(upBus, "UP", 400000);
    XI2cFpgaGateway gateway(m_oOs, upstream, 0xA0, 0x100, "GW", 400000, 1);
    XI2cDev dev(gateway, sc_ucAddress, 1);
    {
        XI2cDevAuto session(dev);
        EXPECT_EQ(0u, upstream.GetSessionId()); // the failed open left the upstream closed
        const int upstreamCalls = upstream.GetOpenCalls() + upstream.GetCloseCalls();
        const unsigned int upstreamEvents = upBus.GetEventCount();
        CheckRefusedSession(session, m_oBus);
        EXPECT_EQ(upstreamCalls, upstream.GetOpenCalls() + upstream.GetCloseCalls());
        EXPECT_EQ(upstreamEvents, upBus.GetEventCount());
    }
    EXPECT_EQ(upstream.GetOpenCalls(), upstream.GetCloseCalls());
    EXPECT_EQ(0u, m_oBus.GetEventCount());
}


} // namespace XI2cDevTests
