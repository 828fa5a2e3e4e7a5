// The tracing I2C bus over the bus simulator.
#include <gtest/gtest.h>

#include <vector>

#include "OsServices.h"
#include "SimClock.h"
#include "SimI2cBus.h"
#include "XTracesI2c.h"

namespace
{

class TracesI2cTest : public testing::Test
{
protected:
    TracesI2cTest() : m_oRing(m_oOs, 0x8000), m_oI2c(m_oBus, "DDC", 100000), m_oDev(1) { m_oBus.Attach(0x98, m_oDev); }

    // Returns the ring's contents in order, or an empty list if the ring cannot be read. The views
    // point into the local buffer, but push_back copies them and a copy owns its bytes, so the
    // result outlives it.
    std::vector<XTrace> Records()
    {
        std::vector<unsigned char> out(0x8000);
        // Passed in as the buffer's capacity and read afterwards as the number of bytes filled.
        unsigned int size = 0x8000;
        unsigned long overwritten = 0;
        std::vector<XTrace> records;
        if (!m_oRing.GetTraceBuff(out.data(), size, overwritten))
            return records;
        // Records vary in length and lie end to end, so each one's own size leads to the next.
        for (unsigned int at = 0; at < size; at += XTrace::GetSizeOf(out.data() + at))
        {
            XTrace view;
            view.UpdateTraceCode(out.data() + at);
            records.push_back(view);
        }
        return records;
    }
    static void ExpectArg(const XTrace& t, unsigned int index, unsigned int format, unsigned long value)
    {
        unsigned int f = 0;
        EXPECT_EQ(value, t.GetTraceArgData(index, f)) << "argument " << index;
        EXPECT_EQ(format, f) << "argument " << index;
    }

    SimClock m_oClock;
    OsServices m_oOs{nullptr};
    // Declared after the services it is built from, as the bus below precedes its master; members
    // are constructed in declaration order.
    XTracesMgr m_oRing;
    SimI2cBus m_oBus;
    SimI2c m_oI2c;
    SimI2cRegDevice m_oDev;
};

TEST_F(TracesI2cTest, RecordsTransfersWithTheirArguments)
{
    XTracesI2c traced(m_oRing, m_oI2c);
    EXPECT_STREQ("DDC", traced.GetName());
    const unsigned int id = traced.GetDeviceId() & 0xFF;
    unsigned int s = 0;
    ASSERT_EQ(LStatus_OK, traced.Open(s, 100000, 1000));
    EXPECT_EQ(m_oI2c.GetSessionId(), s);
    unsigned char data[2] = {0x5A, 0x6B};
    m_oDev.Poke(0x1234 & 0xFF, 0);
    // Two bytes are sent, but the record keeps the first, 0x5A.
    EXPECT_EQ(LStatus_OK, traced.Write(s, 0x98, 1, 0x10, data, 2));
    EXPECT_EQ(LStatus_OK, traced.Write(s, 0x98, 2, 0x1234, data, 1));
    m_oDev.Poke(0x20, 0xC3);
    unsigned char in = 0;
    EXPECT_EQ(LStatus_OK, traced.Read(s, 0x98, 1, 0x20, &in, 1));
    EXPECT_EQ(LStatus_OK, traced.Write(s, 0x98, 4, 0x01020304, data, 1));
    // The result is ignored; what matters is that an offset width of 3 is recorded as 'E' in place
    // of an offset.
    traced.Read(s, 0x98, 3, 0x20, &in, 1);
    EXPECT_EQ(LStatus_OK, traced.Write(s, 0x98, 0, 0, nullptr, 0));
    EXPECT_EQ(LStatus_FAIL, traced.Write(s, 0x50, 1, 0x00, data, 1)); // absent: a status record follows
    EXPECT_EQ(LStatus_OK, traced.Close(s));

    const std::vector<XTrace> r = Records();
    // Seven transfers plus one status record for the failed write; Open and Close add none.
    ASSERT_EQ(8u, r.size());
    // The first argument packs session, device number and address: session 1, device 2 and address
    // 0x98 give 0x00010298. The masks below match the four bytes a Hex32 keeps.
    const unsigned long head = (static_cast<unsigned long>(s) << 16) | (id << 8);
    EXPECT_EQ(0x1101, r[0].GetCode());
    ExpectArg(r[0], 1, XTrace::eFmtHex32, (head | 0x98) & 0xFFFFFFFF);
    ExpectArg(r[0], 2, XTrace::eFmtHex8, 0x10);
    ExpectArg(r[0], 3, XTrace::eFmtHex8, 0x5A);
    ExpectArg(r[1], 2, XTrace::eFmtHex16, 0x1234);
    EXPECT_EQ(0x1102, r[2].GetCode());
    ExpectArg(r[2], 3, XTrace::eFmtHex8, 0xC3); // the byte received
    ExpectArg(r[3], 2, XTrace::eFmtHex32, 0x01020304);
    ExpectArg(r[4], 2, XTrace::eFmtChr8, 'E');
    // A transfer without offset and data has 'N' in both places.
    ExpectArg(r[5], 2, XTrace::eFmtChr8, 'N');
    ExpectArg(r[5], 3, XTrace::eFmtChr8, 'N');
    ExpectArg(r[6], 1, XTrace::eFmtHex32, (head | 0x50) & 0xFFFFFFFF);
    EXPECT_TRUE(r[7].IsStatus());
    // The status record carries the code of the write that failed, which ties it to the record
    // before it.
    EXPECT_EQ(0x1101, r[7].GetCode());
}

// Stand-in for a board context: what numbers devices is construction order.
struct SBoard
{
    SBoard(OsServices& os, SimI2cBus& bus) : m_oRing(os, 0x8000), m_oA(bus), m_oB(bus) {}
    XTracesMgr m_oRing;
    SimI2c m_oA, m_oB;
};

TEST_F(TracesI2cTest, DeviceNumbersRunAcrossBoards)
{
    SBoard first(m_oOs, m_oBus), second(m_oOs, m_oBus);
    // Read at run time because the counter is shared and earlier tests may have advanced it.
    const unsigned int start = XTracesI2c::m_uiNextDeviceId;
    XTracesI2c a(first.m_oRing, first.m_oA);
    XTracesI2c b(second.m_oRing, second.m_oA);
    // Back on the first board after one device on the second: a counter per board would give start
    // + 1 here, not start + 2.
    XTracesI2c c(first.m_oRing, first.m_oB);
    EXPECT_EQ(start, a.GetDeviceId());
    EXPECT_EQ(start + 1, b.GetDeviceId());
    EXPECT_EQ(start + 2, c.GetDeviceId());
}

TEST_F(TracesI2cTest, FrequencyGoesToTheWrappedBus)
{
    XTracesI2c traced(m_oRing, m_oI2c);
    // Set in kHz, held by the wrapped bus in Hz: 400 becomes 400000 and reads back as 400.
    traced.SetMaxFreqInKHz(400);
    EXPECT_EQ(400000u, m_oI2c.GetMaxFreqInHz());
    EXPECT_EQ(400u, traced.GetMaxFreqInKHz());
}

} // namespace
