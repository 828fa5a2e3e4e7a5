// The three I2C masters over the simulated bus: one table of transfers that
// every master must pass identically, the session rules, then each master's
// own behaviour.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

#include "OsServices.h"
#include "SimClock.h"
#include "SimEdidEeprom.h"
#include "SimHwAccess.h"
#include "SimI2cBus.h"
#include "SimI2cMasters.h"
#include "SimIoPin.h"
#include "SimRegFile.h"
#include "XI2cFpgaGateway.h"
#include "XI2cStdHw_Kv5.h"
#include "XI2cStdSw.h"

namespace
{

// Device addresses are kept in their 8-bit write form with bit 0 clear. A read goes out with bit 0
// set, so a read from 0x98 appears in the bus log as 0x99 and one from 0x40 as 0x41.
constexpr uint8_t sc_ucDev1 = 0x98; // 1-byte register numbers
constexpr uint8_t sc_ucDev2 = 0x40; // 2-byte register numbers
constexpr uint8_t sc_ucAbsent = 0x50;
constexpr uint8_t sc_ucFpga = 0xA0;
// Start of the gateway's registers inside the FPGA. The gateway tests look at base + 0x20 for the
// enable state, + 0x22 for the speed code and + 0x23 for the port.
constexpr uint32_t sc_uiGatewayBase = 0x100;

// One master with the bus its transfers reach.
struct SRig
{
    // Rigs are owned and deleted through a pointer to this base, so the destructor must be virtual
    // for the derived simulators and master to be torn down.
    virtual ~SRig() {}
    virtual XI2c& Master() = 0;
    // Being in the base, the bus is built before the derived members that take a reference to it
    // and destroyed after them.
    SimI2cBus m_oBus; // the bus the master drives
};

// The master and the simulated controller meet in the register file: the master writes commands
// through m_oHw, and the controller turns them into traffic on m_oBus. Declaration order is
// construction order, so m_oRegs has to stay ahead of m_oHw and m_oController, and the master
// last.
struct SKv5Rig : SRig
{
    explicit SKv5Rig(OsServices& os, uint32_t revision = 0, unsigned int index = 0)
        : m_oRegs(revision), m_oHw(&m_oRegs), m_oScl(os, "Kv5:0"), m_oSda(os, "Kv5:1"),
          m_oController(m_oRegs, m_oBus, index), m_oMaster(os, m_oHw, m_oScl, m_oSda, "I2C", 100000, index, 0)
    {
    }
    XI2c& Master() override { return m_oMaster; }
    SimRegFile m_oRegs;
    SimHwAccess m_oHw;
    SimIoPin m_oScl, m_oSda;
    SimKv5I2cController m_oController;
    XI2cStdHwKv5 m_oMaster;
};

// The master and the simulated slave share two pins. The master toggles them, and the slave
// decodes the line changes into transfers on m_oBus, which gives a log comparable with that of the
// other masters.
struct SSwRig : SRig
{
    explicit SSwRig(OsServices& os)
        : m_oScl(os, "SCL"), m_oSda(os, "SDA"), m_oSlave(m_oBus, m_oScl, m_oSda),
          m_oMaster(os, m_oScl, m_oSda, "SW", 100000)
    {
    }
    XI2c& Master() override { return m_oMaster; }
    SimIoPin m_oScl, m_oSda;
    SimI2cPinSlave m_oSlave;
    XI2cStdSw m_oMaster;
};

// Two buses are in play. m_oUpBus carries the master's register accesses to the FPGA at 0xA0,
// while the inherited m_oBus lies behind the gateway and sees the resulting transfers. Tests of
// the transfers therefore look at m_oBus.
struct SGatewayRig : SRig
{
    explicit SGatewayRig(OsServices& os)
        : m_oUpstream(m_oUpBus, "UP", 400000), m_oGateway(m_oBus, sc_uiGatewayBase),
          m_oMaster(os, m_oUpstream, sc_ucFpga, sc_uiGatewayBase, "GW", 400000, 2)
    {
        m_oUpBus.Attach(sc_ucFpga, m_oGateway);
    }
    XI2c& Master() override { return m_oMaster; }
    SimI2cBus m_oUpBus;
    SimI2c m_oUpstream;
    SimI2cGatewayDevice m_oGateway;
    XI2cFpgaGateway m_oMaster;
};

enum EMaster
{
    eKv5,
    eSw,
    eGateway
};

std::unique_ptr<SRig> MakeRig(EMaster kind, OsServices& os)
{
    switch (kind)
    {
        case eKv5:
            return std::make_unique<SKv5Rig>(os);
        case eSw:
            return std::make_unique<SSwRig>(os);
        // The gateway is the default case so that every path returns a rig. A new enumerator
        // without its own case would silently run on the gateway.
        default:
            return std::make_unique<SGatewayRig>(os);
    }
}

// The returned text becomes the last part of the test's name. GoogleTest requires it to be unique
// among the parameters and made of letters, digits and underscores, which rules out a name such as
// "Bit-banged".
const char* MasterName(const testing::TestParamInfo<EMaster>& info)
{
    return info.param == eKv5 ? "Kv5" : info.param == eSw ? "BitBanged" : "FpgaGateway";
}

class MasterTest : public testing::TestWithParam<EMaster>
{
protected:
    // MakeRig receives m_oOs, so m_oOs must stay declared above m_poRig; members are built in
    // declaration order, whatever the order of this list. The arguments 1 and 2 are the devices'
    // register number sizes in bytes.
    MasterTest() : m_poRig(MakeRig(GetParam(), m_oOs)), m_oDev1(1), m_oDev2(2)
    {
        m_poRig->m_oBus.Attach(sc_ucDev1, m_oDev1);
        m_poRig->m_oBus.Attach(sc_ucDev2, m_oDev2);
    }
    XI2c& Master() { return m_poRig->Master(); }
    SimI2cBus& Bus() { return m_poRig->m_oBus; }

    SimClock m_oClock;
    OsServices m_oOs{nullptr};
    std::unique_ptr<SRig> m_poRig;
    SimI2cRegDevice m_oDev1, m_oDev2;
};

// One expected stretch of bus traffic, from a START to the STOP or the next START. m_abMasterAcks
// has one entry for each byte read and stays empty on writes. m_bStopped is false when a repeated
// START follows, as after the register number of a read.
struct SSegment
{
    uint8_t m_ucAddress;
    bool m_bAcked;
    bool m_bRepeated;
    std::vector<uint8_t> m_aucBytes;
    std::vector<bool> m_abMasterAcks;
    bool m_bStopped;
};

// The bus log holds exactly the expected segments.
void ExpectLog(const std::vector<SSegment>& expected, const std::vector<SSimI2cSegment>& log)
{
    // A fatal assertion leaves only this function, which is enough to keep the loop from indexing
    // past the shorter list. The calling test carries on with its next case.
    ASSERT_EQ(expected.size(), log.size());
    for (size_t i = 0; i < log.size(); ++i)
    {
        SCOPED_TRACE(i);
        EXPECT_EQ(expected[i].m_ucAddress, log[i].m_ucAddress);
        EXPECT_EQ(expected[i].m_bAcked, log[i].m_bAddressAcked);
        EXPECT_EQ(expected[i].m_bRepeated, log[i].m_bRepeatedStart);
        EXPECT_EQ(expected[i].m_aucBytes, log[i].m_aucBytes);
        EXPECT_EQ(expected[i].m_abMasterAcks, log[i].m_abMasterAcks);
        EXPECT_EQ(expected[i].m_bStopped, log[i].m_bStopped);
    }
}

// One row of the table: the call to make, the status it must return and the traffic it must cause.
// For a read that is expected to fail, m_aucData only supplies a buffer of the right length.
struct STransfer
{
    const char* m_pszName;
    bool m_bRead;
    uint8_t m_ucAddress;
    unsigned int m_uiSubSize;
    unsigned int m_uiSub;
    std::vector<uint8_t> m_aucData; // written, or expected read
    // The count starts at 0 with the register number. In the last row 2 refuses the data byte
    // 0x02: the log ends with 0x10, 0x01, 0x02, because the refused byte was still sent, and 0x03
    // never goes out.
    int m_iNackWriteByte;           // scripted NACK on dev1, -1 none
    LStatus m_eExpected;
    std::vector<SSegment> m_aoSegments;
};

// The table is built once, on the first call, and shared by the runs for all three masters, so a
// row must not be changed by a test. Rows run in order on the same two devices, and the checks
// after the loop in TransferTable depend on what the rows leave behind.
const std::vector<STransfer>& Transfers()
{
    static const std::vector<STransfer> table = {
        {"write 1-byte register",
         false,
         sc_ucDev1,
         1,
         0x10,
         {0xAA, 0xBB},
         -1,
         LStatus_OK,
         {{0x98, true, false, {0x10, 0xAA, 0xBB}, {}, true}}},
        {"write 2-byte register",
         false,
         sc_ucDev2,
         2,
         0x1234,
         {0x5A},
         -1,
         LStatus_OK,
         {{0x40, true, false, {0x12, 0x34, 0x5A}, {}, true}}},
        {"write count 0", false, sc_ucDev1, 1, 0x22, {}, -1, LStatus_OK, {{0x98, true, false, {0x22}, {}, true}}},
        {"write no register number",
         false,
         sc_ucDev1,
         0,
         0,
         {0x01},
         -1,
         LStatus_OK,
         {{0x98, true, false, {0x01}, {}, true}}},
        {"read 1-byte register",
         true,
         sc_ucDev1,
         1,
         0x30,
         {0x11, 0x22, 0x33},
         -1,
         LStatus_OK,
         {{0x98, true, false, {0x30}, {}, false}, {0x99, true, true, {0x11, 0x22, 0x33}, {true, true, false}, true}}},
        {"read 2-byte register",
         true,
         sc_ucDev2,
         2,
         0x0102,
         {0x77},
         -1,
         LStatus_OK,
         {{0x40, true, false, {0x01, 0x02}, {}, false}, {0x41, true, true, {0x77}, {false}, true}}},
        {"read no register number",
         true,
         sc_ucDev1,
         0,
         0,
         {0x44},
         -1,
         LStatus_OK,
         {{0x99, true, false, {0x44}, {false}, true}}},
        {"write absent device",
         false,
         sc_ucAbsent,
         1,
         0x10,
         {0x01},
         -1,
         LStatus_FAIL,
         {{0x50, false, false, {}, {}, true}}},
        {"read absent device",
         true,
         sc_ucAbsent,
         1,
         0x10,
         {0x00},
         -1,
         LStatus_FAIL,
         {{0x50, false, false, {}, {}, true}}},
        {"data byte not acknowledged",
         false,
         sc_ucDev1,
         1,
         0x10,
         {0x01, 0x02, 0x03},
         2,
         LStatus_FAIL,
         {{0x98, true, false, {0x10, 0x01, 0x02}, {}, true}}},
    };
    return table;
}

// Each row runs in its own session on a cleared log, so the segments compared belong to that row
// alone. The same expectations hold for every master, which is what makes the three
// interchangeable to their callers.
TEST_P(MasterTest, TransferTable)
{
    for (const STransfer& t : Transfers())
    {
        SCOPED_TRACE(t.m_pszName);
        Bus().ClearLog();
        // Preload what a read should find.
        if (t.m_bRead && t.m_eExpected == LStatus_OK)
        {
            // The row's address selects the device to fill. Successive data bytes go to successive
            // registers, since a read of several bytes advances through them: the row for 0x30
            // fills 0x30, 0x31 and 0x32 with 0x11, 0x22 and 0x33.
            SimI2cRegDevice& dev = t.m_ucAddress == sc_ucDev1 ? m_oDev1 : m_oDev2;
            if (t.m_uiSubSize == 0)
                dev.Poke(0x00, t.m_aucData[0]);
            for (size_t i = 0; i < t.m_aucData.size(); ++i)
                dev.Poke(t.m_uiSub + static_cast<uint32_t>(i), t.m_aucData[i]);
            // A read without a register number starts wherever the device's pointer was left, and
            // earlier rows have moved it. It must be put back to 0, where the expected byte was
            // just stored.
            if (t.m_uiSubSize == 0)
            {
                // Pointer at 0 from a previous write of register 0.
                unsigned int s = 0;
                ASSERT_EQ(LStatus_OK, Master().Open(s, 100000, 1000));
                unsigned char zero = 0;
                // A write of count 0 sends the register number and no data, so it moves the
                // pointer to 0 without overwriting the preloaded 0x44.
                Master().Write(s, sc_ucDev1, 1, 0, &zero, 0);
                Master().Close(s);
                // The pointer write is preparation. Left in the log, it would count as an extra
                // segment ahead of the expected read.
                Bus().ClearLog();
            }
        }
        if (t.m_iNackWriteByte >= 0)
            m_oDev1.NackWriteByte(t.m_iNackWriteByte);

        unsigned int session = 0;
        ASSERT_EQ(LStatus_OK, Master().Open(session, 100000, 1000));
        ASSERT_NE(0u, session);
        std::vector<uint8_t> data = t.m_aucData;
        LStatus status = t.m_bRead ? Master().Read(session, t.m_ucAddress, t.m_uiSubSize, t.m_uiSub, data.data(),
                                                   static_cast<unsigned int>(data.size()))
                                   : Master().Write(session, t.m_ucAddress, t.m_uiSubSize, t.m_uiSub, data.data(),
                                                    static_cast<unsigned int>(data.size()));
        // The session is closed before the status is judged, so a row whose transfer fails still
        // frees the bus for the next one. A failed transfer does not make the close fail.
        EXPECT_EQ(LStatus_OK, Master().Close(session));
        EXPECT_EQ(t.m_eExpected, status);
        if (t.m_bRead && t.m_eExpected == LStatus_OK)
        {
            EXPECT_EQ(t.m_aucData, data);
        }

        std::vector<SSimI2cSegment> log = Bus().GetLog();
        ExpectLog(t.m_aoSegments, log);
    }
    // Register 0x11 got 0xBB from the first row. The last row writes 0x01 to 0x10 and would have
    // put 0x02 into 0x11, but that byte was refused, so the old value must still be there.
    EXPECT_EQ(0xBB, m_oDev1.Peek(0x11));
    EXPECT_EQ(0x5A, m_oDev2.Peek(0x1234));
}

// A transfer in a segment above 0 of an E-DDC sink: the segment pointer is
// written in the same transaction, the transfer's START being a repeated
// START, so the STOP that resets the pointer comes only at the end.
TEST_P(MasterTest, SegmentTransfersAreOneTransaction)
{
    // A segment is 256 bytes, so 512 bytes give segments 0 and 1. Offset 0x10 in segment 1 is byte
    // 0x100 + 0x10 = 0x110 of the contents, and the write at offset 0x20 lands in 0x120 and 0x121.
    SimEdidEeprom edid(512);
    edid.Attach(Bus());
    struct SCase
    {
        const char* m_szName;
        bool m_bRead;
        std::vector<SSegment> m_aoSegments;
    };
    // The expected read bytes are taken from the contents here, before either case runs. The write
    // case touches other bytes, so it cannot disturb them whatever the order of the cases.
    const SCase cases[] = {
        {"read",
         true,
         {{0x60, true, false, {0x01}, {}, false},
          {0xA0, true, true, {0x10}, {}, false},
          {0xA1, true, true, {edid.Contents()[0x110], edid.Contents()[0x111]}, {true, false}, true}}},
        {"write", false, {{0x60, true, false, {0x01}, {}, false}, {0xA0, true, true, {0x20, 0x5A, 0xA5}, {}, true}}},
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.m_szName);
        Bus().ClearLog();
        unsigned int session = 0;
        ASSERT_EQ(LStatus_OK, Master().Open(session, 100000, 1000));
        std::vector<uint8_t> data = {0x5A, 0xA5};
        // The arguments after the session are the segment pointer's address, the segment, the
        // device address, the offset in the segment, the buffer and the count. The first two make
        // up the leading 0x60 segment of the log, which ends without a STOP.
        const LStatus status = c.m_bRead ? Master().ReadInSegment(session, 0x60, 1, 0xA0, 0x10, data.data(), 2)
                                         : Master().WriteInSegment(session, 0x60, 1, 0xA0, 0x20, data.data(), 2);
        EXPECT_EQ(LStatus_OK, Master().Close(session));
        EXPECT_EQ(LStatus_OK, status);
        const std::vector<SSimI2cSegment> log = Bus().GetLog();
        ExpectLog(c.m_aoSegments, log);
    }
    EXPECT_EQ(0x5A, edid.Contents()[0x120]);
    EXPECT_EQ(0xA5, edid.Contents()[0x121]);
}

// Each call has one bad argument: a count of 0, a null buffer, a 5-byte register number, an
// address wider than 8 bits, or a session that is not the open one. The limits differ by
// direction: a count of 0 is refused for a read but accepted for a write, as the transfer table
// shows.
TEST_P(MasterTest, ReadArgumentsRefusedWithoutBusTraffic)
{
    unsigned int session = 0;
    ASSERT_EQ(LStatus_OK, Master().Open(session, 100000, 1000));
    // The count is taken after the open, so only events caused by the refused calls could change
    // it.
    const unsigned int before = Bus().GetEventCount();
    unsigned char byte = 0;
    EXPECT_EQ(LStatus_INVALID_PARAM, Master().Read(session, sc_ucDev1, 1, 0, &byte, 0));
    EXPECT_EQ(LStatus_INVALID_PARAM, Master().Read(session, sc_ucDev1, 1, 0, nullptr, 1));
    EXPECT_EQ(LStatus_INVALID_PARAM, Master().Read(session, sc_ucDev1, 5, 0, &byte, 1));
    EXPECT_EQ(LStatus_INVALID_PARAM, Master().Write(session, 0x100, 1, 0, &byte, 1));
    // While the bus is open, a wrong session number is an invalid parameter. Once it is closed,
    // even the number that used to be right gives LStatus_FAIL, as the calls after the close show.
    // Callers can tell the two apart.
    EXPECT_EQ(LStatus_INVALID_PARAM, Master().Write(session + 1, sc_ucDev1, 1, 0, &byte, 1));
    // A segment that the one-byte segment pointer cannot carry.
    EXPECT_EQ(LStatus_INVALID_PARAM, Master().ReadInSegment(session, 0x60, 0x100, 0xA0, 0, &byte, 1));
    EXPECT_EQ(LStatus_INVALID_PARAM, Master().WriteInSegment(session, 0x60, 0x100, 0xA0, 0, &byte, 1));
    EXPECT_EQ(before, Bus().GetEventCount());
    EXPECT_EQ(LStatus_OK, Master().Close(session));
    // Closed bus: -1.
    EXPECT_EQ(LStatus_FAIL, Master().Write(session, sc_ucDev1, 1, 0, &byte, 1));
    EXPECT_EQ(LStatus_FAIL, Master().Read(session, sc_ucDev1, 1, 0, &byte, 1));
}

// Opens on one thread are counted. Two opens return the same session; the first close leaves one
// and the write still works, the second close leaves none, and from then on a write or another
// close with that number fails.
TEST_P(MasterTest, NestedOpensShareOneSessionAndTheLastCloseEndsIt)
{
    unsigned int first = 0, second = 0;
    ASSERT_EQ(LStatus_OK, Master().Open(first, 100000, 1000));
    ASSERT_EQ(LStatus_OK, Master().Open(second, 100000, 1000));
    EXPECT_NE(0u, first);
    EXPECT_EQ(first, second);
    EXPECT_EQ(LStatus_OK, Master().Close(first));
    unsigned char byte = 0x5;
    EXPECT_EQ(LStatus_OK, Master().Write(first, sc_ucDev1, 1, 0x01, &byte, 1));
    EXPECT_EQ(LStatus_OK, Master().Close(first));
    EXPECT_EQ(LStatus_FAIL, Master().Write(first, sc_ucDev1, 1, 0x01, &byte, 1));
    EXPECT_EQ(LStatus_FAIL, Master().Close(first));
}

// A time-out of 0 tries once, so a free bus opens.
TEST_P(MasterTest, ZeroTimeOutOpensAFreeBus)
{
    unsigned int session = 0;
    ASSERT_EQ(LStatus_OK, Master().Open(session, 100000, 0));
    EXPECT_NE(0u, session);
    unsigned char value = 0;
    EXPECT_EQ(LStatus_OK, Master().Read(session, sc_ucDev1, 1, 0x10, &value, 1));
    EXPECT_EQ(LStatus_OK, Master().Close(session));
}

TEST_P(MasterTest, AnotherThreadWaitsUntilTheHolderCloses)
{
    unsigned int held = 0;
    ASSERT_EQ(LStatus_OK, Master().Open(held, 100000, 1000));
    std::atomic<int> stage{0};
    unsigned int other = 0;
    LStatus otherStatus = LStatus_FAIL;
    std::thread waiter(
        [&]
        {
            // Set before the open, so stage 1 means the thread has started and stage 2 that its
            // open has returned.
            stage = 1;
            // No time-out: however the threads are scheduled, it waits for the close.
            otherStatus = Master().Open(other, 100000, 0xFFFFFFFFu);
            stage = 2;
            if (otherStatus == LStatus_OK)
                Master().Close(other);
        });
    while (stage.load() == 0)
        std::this_thread::yield();
    // Real time, to let a waiter that wrongly gets through reach stage 2. A slow machine cannot
    // cause a false failure here, because a correct waiter stays at stage 1 until the close below.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(1, stage.load()); // still waiting
    EXPECT_EQ(LStatus_OK, Master().Close(held));
    // otherStatus and other are plain variables written by the waiter, so they may be read only
    // after the join.
    waiter.join();
    EXPECT_EQ(LStatus_OK, otherStatus);
    EXPECT_NE(0u, other);
}

INSTANTIATE_TEST_SUITE_P(AllMasters, MasterTest, testing::Values(eKv5, eSw, eGateway), MasterName);

// ---------------------------------------------------------------------------
// Kv5 controller

class Kv5MasterTest : public testing::Test
{
protected:
    SimClock m_oClock;
    OsServices m_oOs{nullptr};
};

// The expected divisors fit 60,000,000 / frequency, held between 1 and 0xFFF. 100000 gives 600 and
// 400000 gives 150; 10000 would give 6000, which does not fit in 12 bits and becomes 0xFFF. A
// frequency of 0 must yield 1 and not divide by zero.
TEST_F(Kv5MasterTest, DivisorRegisterPerFrequency)
{
    struct SCase
    {
        unsigned int uiFrequency;
        unsigned int uiDivisor;
    };
    const SCase cases[] = {{100000, 600}, {400000, 150}, {10000, 0xFFF}, {0, 1}, {2, 0xFFF}, {60000000, 1}};
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.uiFrequency);
        SKv5Rig rig(m_oOs);
        unsigned int session = 0;
        ASSERT_EQ(LStatus_OK, rig.m_oMaster.Open(session, c.uiFrequency, 1000));
        // 0x2188 is the configuration register of controller 0; the registers of the next
        // controller lie 16 bytes higher. The divisor occupies bits 8 to 19, between the enable
        // bits below and the field checked as 14 above.
        const uint32_t config0 = rig.m_oRegs.Peek(0x2188);
        EXPECT_EQ(c.uiDivisor, (config0 >> 8) & 0xFFF);
        EXPECT_EQ(14u, config0 >> 20);
        EXPECT_EQ(2u, (config0 >> 2) & 3);
        EXPECT_EQ(1u, config0 & 1);        // master enabled
        EXPECT_EQ(1u, (config0 >> 5) & 1); // misc enabled
        EXPECT_EQ(0u, (config0 >> 1) & 1); // slave off
        EXPECT_EQ(LStatus_OK, rig.m_oMaster.Close(session));
        // 0x21 covers bit 0, the master enable, and bit 5, the misc enable. Both must be off after
        // the last close, while the other bits are left unchecked.
        EXPECT_EQ(0u, rig.m_oRegs.Peek(0x2188) & 0x21); // disabled at the last close
    }
}

// The open changes the field at bit 28 from 1 to 2 and sets bit 31, keeping the low bits:
// 0x10000005 becomes 0xA0000005. The close must bring back the exact value found before, including
// the field.
TEST_F(Kv5MasterTest, OscillatorSwitchedOnAndRestored)
{
    SKv5Rig rig(m_oOs);
    rig.m_oRegs.Poke(0x2648, (1u << 28) | 0x5);
    unsigned int session = 0;
    ASSERT_EQ(LStatus_OK, rig.m_oMaster.Open(session, 100000, 1000));
    EXPECT_EQ((2u << 28) | (1u << 31) | 0x5, rig.m_oRegs.Peek(0x2648));
    EXPECT_EQ(LStatus_OK, rig.m_oMaster.Close(session));
    EXPECT_EQ((1u << 28) | 0x5, rig.m_oRegs.Peek(0x2648));
}

// Two controllers of one chip on one register file, each with its own bus.
struct STwoKv5
{
    // The controllers share m_oRegs and m_oHw, as on a real chip, and differ in index, pins and
    // bus. Each inner brace list builds its array element in place, so the element types need not
    // be copyable. The registers and buses must stay declared ahead of the controllers and masters
    // that refer to them.
    explicit STwoKv5(OsServices& os)
        : m_oHw(&m_oRegs), m_aoScl{{os, "Kv5:0"}, {os, "Kv5:2"}}, m_aoSda{{os, "Kv5:1"}, {os, "Kv5:3"}},
          m_aoControllers{{m_oRegs, m_aoBuses[0], 0}, {m_oRegs, m_aoBuses[1], 1}},
          m_aoMasters{{os, m_oHw, m_aoScl[0], m_aoSda[0], "I2C0", 100000, 0, 0},
                      {os, m_oHw, m_aoScl[1], m_aoSda[1], "I2C1", 100000, 1, 0}}
    {
        for (int i = 0; i < 2; ++i)
            m_aoBuses[i].Attach(sc_ucDev1, m_aoDevices[i]);
    }
    SimRegFile m_oRegs;
    SimHwAccess m_oHw;
    SimI2cBus m_aoBuses[2];
    SimI2cRegDevice m_aoDevices[2]; // 1-byte register numbers
    SimIoPin m_aoScl[2];
    SimIoPin m_aoSda[2];
    SimKv5I2cController m_aoControllers[2];
    XI2cStdHwKv5 m_aoMasters[2];
};

// The oscillator serves every controller of the chip: it stays on until the
// last controller with an open session closes, whichever opened first, and
// is switched off only when a controller switched it on.
TEST_F(Kv5MasterTest, OscillatorStaysOnUntilTheLastControllerCloses)
{
    // The value 0x5 in the low bits stands for settings that must survive both switching on and
    // restoring. sc_uiOnBefore has 3 in the field at bit 28 where a switch-on by the master would
    // write 2, so an unwanted rewrite of a running oscillator shows up.
    constexpr uint32_t sc_uiOff = (1u << 28) | 0x5;
    constexpr uint32_t sc_uiOn = (2u << 28) | (1u << 31) | 0x5;
    constexpr uint32_t sc_uiOnBefore = (3u << 28) | (1u << 31) | 0x5; // switched on by someone else
    struct SCase
    {
        const char* name;
        uint32_t uiSysCtlBefore;
        int iFirstClosed;
        uint32_t uiAfterFirstClose;
        uint32_t uiAfterLastClose;
    };
    const SCase cases[] = {
        {"first opened closes first", sc_uiOff, 0, sc_uiOn, sc_uiOff},
        {"last opened closes first", sc_uiOff, 1, sc_uiOn, sc_uiOff},
        {"on before the first open", sc_uiOnBefore, 0, sc_uiOnBefore, sc_uiOnBefore},
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        // A new chip for each case, so no saved oscillator value or open count carries over from
        // the one before.
        STwoKv5 chip(m_oOs);
        chip.m_oRegs.Poke(0x2648, c.uiSysCtlBefore);
        unsigned int sessions[2] = {};
        ASSERT_EQ(LStatus_OK, chip.m_aoMasters[0].Open(sessions[0], 100000, 1000));
        // Whatever the first open left is the reference: the second open must find the oscillator
        // running and change nothing. If it saved this value as the one to restore, the last close
        // would leave the oscillator on.
        const uint32_t on = chip.m_oRegs.Peek(0x2648);
        EXPECT_NE(0u, on & (1u << 31));
        ASSERT_EQ(LStatus_OK, chip.m_aoMasters[1].Open(sessions[1], 100000, 1000));
        EXPECT_EQ(on, chip.m_oRegs.Peek(0x2648));

        // Index 0 opened first in every case, so closing 0 first checks that the original value
        // outlives the controller that found it. 1 - first is the other controller.
        const int first = c.iFirstClosed;
        EXPECT_EQ(LStatus_OK, chip.m_aoMasters[first].Close(sessions[first]));
        EXPECT_EQ(c.uiAfterFirstClose, chip.m_oRegs.Peek(0x2648));
        // The controller still open keeps working.
        unsigned char value = 0;
        EXPECT_EQ(LStatus_OK, chip.m_aoMasters[1 - first].Read(sessions[1 - first], sc_ucDev1, 1, 0x10, &value, 1));
        EXPECT_EQ(LStatus_OK, chip.m_aoMasters[1 - first].Close(sessions[1 - first]));
        EXPECT_EQ(c.uiAfterLastClose, chip.m_oRegs.Peek(0x2648));
    }
}

// Controllers opened and closed on two threads at once: SYS_CTL's oscillator
// bit is set whenever a session is open, and off once both are closed.
TEST_F(Kv5MasterTest, OscillatorSharedByControllersOnTwoThreads)
{
    STwoKv5 chip(m_oOs);
    chip.m_oRegs.Poke(0x2648, (1u << 28) | 0x5);
    std::atomic<int> offWhileOpen{0};
    std::atomic<int> failedOpens{0};
    // Runs on both threads, so failures are counted in atomics and judged after the join. The loop
    // goes on after a failed open without closing, because there is no session to close.
    auto run = [&](int index)
    {
        for (int round = 0; round < 200; ++round)
        {
            unsigned int session = 0;
            if (chip.m_aoMasters[index].Open(session, 100000, 20000) != LStatus_OK)
            {
                ++failedOpens;
                continue;
            }
            if ((chip.m_oRegs.Peek(0x2648) & (1u << 31)) == 0)
                ++offWhileOpen;
            unsigned char value = 0;
            chip.m_aoMasters[index].Read(session, sc_ucDev1, 1, 0x10, &value, 1);
            // Checked again after the transfer, since the other thread may have closed its
            // controller in the meantime. That close must not switch the oscillator off under this
            // session.
            if ((chip.m_oRegs.Peek(0x2648) & (1u << 31)) == 0)
                ++offWhileOpen;
            chip.m_aoMasters[index].Close(session);
        }
    };
    std::thread other(run, 1);
    run(0);
    other.join();
    EXPECT_EQ(0, failedOpens.load());
    EXPECT_EQ(0, offWhileOpen.load());
    EXPECT_EQ((1u << 28) | 0x5, chip.m_oRegs.Peek(0x2648));
}

TEST_F(Kv5MasterTest, CompletionBitsDependOnRevision)
{
    struct SCase
    {
        uint32_t uiRevision;
        uint32_t uiStatusReg, uiMask, uiClearReg, uiClearValue;
    };
    // Both rows are for controller 2. Revision 0 shows completion in bit 0x2000 of 0x708 and is
    // cleared by writing that bit to 0x748; revision 1 uses bit 0x80 of 0x1CFC and a clear code
    // written to 0x22FC.
    const SCase cases[] = {{0, 0x708, 0x2000, 0x748, 0x2000}, {1, 0x1CFC, 0x80, 0x22FC, 0x4D}};
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.uiRevision);
        SimRegFile regs(c.uiRevision);
        // This must precede the master's construction, which reads the register to form its
        // restore value: 0x1200 with bits 0 to 6 set is 0x127F, the value expected after the first
        // clear.
        regs.Poke(0x22FC, 0x1200);
        SimHwAccess hw(&regs);
        SimIoPin scl(m_oOs, "SCL"), sda(m_oOs, "SDA");
        SimI2cBus bus;
        SimI2cRegDevice dev(1);
        bus.Attach(sc_ucDev1, dev);
        SimKv5I2cController controller(regs, bus, 2);
        EXPECT_EQ(c.uiStatusReg, controller.StatusReg());
        EXPECT_EQ(c.uiMask, controller.StatusMask());
        XI2cStdHwKv5 master(m_oOs, hw, scl, sda, "I2C2", 100000, 2, 0);
        unsigned int session = 0;
        ASSERT_EQ(LStatus_OK, master.Open(session, 100000, 1000));
        // The log starts after the open, so the first clear found below belongs to the first byte
        // of the write.
        regs.ClearAccessLog();
        unsigned char byte = 0x42;
        EXPECT_EQ(LStatus_OK, master.Write(session, sc_ucDev1, 1, 0x07, &byte, 1));
        EXPECT_EQ(0x42, dev.Peek(0x07));
        EXPECT_EQ(LStatus_OK, master.Close(session));
        // Every completion (3 bytes and the STOP) was polled and cleared.
        EXPECT_EQ(4, controller.GetCompletions());
        EXPECT_EQ(4, controller.GetClears());
        std::vector<uint32_t> clears;
        for (const SSimRegAccess& a : regs.GetWriteLog())
            if (a.m_uiOffset == c.uiClearReg)
                clears.push_back(a.m_uiValue);
        ASSERT_FALSE(clears.empty());
        EXPECT_EQ(c.uiClearValue, clears[0]);
        if (c.uiRevision != 0)
        {
            // Each clear is followed by the restore value: as read at construction with bits 0-6 set.
            ASSERT_GE(clears.size(), 2u);
            EXPECT_EQ(0x127Fu, clears[1]);
        }
        bool polledStatus = false;
        for (const SSimRegAccess& a : regs.GetAccessLog())
            polledStatus |= !a.m_bWrite && a.m_uiOffset == c.uiStatusReg;
        EXPECT_TRUE(polledStatus);
    }
}

TEST_F(Kv5MasterTest, RepeatedStartGoesOutWithTheNextByte)
{
    SKv5Rig rig(m_oOs);
    SimI2cRegDevice dev(1);
    rig.m_oBus.Attach(sc_ucDev1, dev);
    unsigned int session = 0;
    ASSERT_EQ(LStatus_OK, rig.m_oMaster.Open(session, 100000, 1000));
    rig.m_oRegs.ClearAccessLog();
    unsigned char byte = 0;
    ASSERT_EQ(LStatus_OK, rig.m_oMaster.Read(session, sc_ucDev1, 1, 0x05, &byte, 1));
    // A command word holds the byte to send in bits 8 to 15 and the flags below: 0x9809 is byte
    // 0x98 with WRITE (0x08) and START (0x01). Five commands are expected, so a repeated START
    // sent as a command of its own would make a sixth and fail the comparison.
    std::vector<uint32_t> commands;
    for (const SSimRegAccess& a : rig.m_oRegs.GetWriteLog())
        if (a.m_uiOffset == 0x2180)
            commands.push_back(a.m_uiValue);
    // START+WRITE 0x98, WRITE 0x05, START+WRITE 0x99, READ with NACK, STOP.
    const std::vector<uint32_t> expected = {0x9809, 0x0508, 0x9909, 0x0004, 0x0002};
    EXPECT_EQ(expected, commands);
    EXPECT_EQ(LStatus_OK, rig.m_oMaster.Close(session));
}

TEST_F(Kv5MasterTest, BusyBusRestartsTheControllerOnceThenFails)
{
    SKv5Rig rig(m_oOs);
    unsigned int session = 0;
    ASSERT_EQ(LStatus_OK, rig.m_oMaster.Open(session, 100000, 1000));
    // So many busy reads outlast the master's polling, both before and after a restart of the
    // controller, so I2cStart has to give up with a failure and must not hang.
    rig.m_oController.SetBusyReads(1 << 30);
    EXPECT_EQ(LStatus_FAIL, rig.m_oMaster.I2cStart());
    rig.m_oController.SetBusyReads(0);
    EXPECT_EQ(LStatus_OK, rig.m_oMaster.Close(session));
}

TEST_F(Kv5MasterTest, IndexAboveThreeIsInvalid)
{
    SimRegFile regs;
    SimHwAccess hw(&regs);
    SimIoPin scl(m_oOs, "SCL"), sda(m_oOs, "SDA");
    // A bad index is not reported while constructing; the object exists and answers 0 from
    // IsValid. The valid indices are 0 to 3.
    XI2cStdHwKv5 master(m_oOs, hw, scl, sda, "I2C4", 100000, 4, 0);
    EXPECT_EQ(0, master.IsValid());
}

// A controller on a bare register file (no bus behind it), for the
// operations outside the transfer path.
struct SBareKv5
{
    SBareKv5(OsServices& os, unsigned int index, int dualMode)
        : m_oHw(&m_oRegs), m_oScl(os, "SCL"), m_oSda(os, "SDA"),
          m_oMaster(os, m_oHw, m_oScl, m_oSda, "I2C", 100000, index, dualMode)
    {
    }
    // Reduces the write log to pairs of offset and value in the order written, so a test can
    // compare a whole register sequence, order included, in one step.
    std::vector<std::pair<uint32_t, uint32_t>> Writes() const
    {
        std::vector<std::pair<uint32_t, uint32_t>> writes;
        for (const SSimRegAccess& a : m_oRegs.GetWriteLog())
            writes.emplace_back(a.m_uiOffset, a.m_uiValue);
        return writes;
    }
    SimRegFile m_oRegs;
    SimHwAccess m_oHw;
    SimIoPin m_oScl, m_oSda;
    XI2cStdHwKv5 m_oMaster;
};

// SendCommand only issues the word; waiting for completion is left to its caller. It returns 1 or
// 0, not an LStatus. Controller 3 is reached at 0x2180 + 16 * 3 = 0x21B0.
TEST_F(Kv5MasterTest, SendCommandWritesTheWordToTheControllersTransferControl)
{
    struct SCase
    {
        unsigned int uiIndex;
        uint32_t uiWord;
        bool bFault;
        int iResult;
    };
    const SCase cases[] = {{0, 0x9809, false, 1}, {3, 0x0002, false, 1}, {2, 0x1234, true, 0}};
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.uiIndex);
        SBareKv5 kv5(m_oOs, c.uiIndex, 0);
        const uint32_t transCtl = 0x2180 + 16 * c.uiIndex;
        if (c.bFault)
            kv5.m_oRegs.InjectFault(transCtl, LStatus_FAIL, 1);
        kv5.m_oRegs.ClearAccessLog();
        RegI2C_MTRANSCTL command{c.uiWord};
        EXPECT_EQ(c.iResult, kv5.m_oMaster.SendCommand(command));
        const std::vector<SSimRegAccess> log = kv5.m_oRegs.GetAccessLog();
        // This holds for the faulted case too: the failed write is logged once and not retried.
        ASSERT_EQ(1u, log.size()); // the one write, nothing read or polled
        EXPECT_TRUE(log[0].m_bWrite);
        EXPECT_EQ(transCtl, log[0].m_uiOffset);
        if (!c.bFault)
        {
            EXPECT_EQ(c.uiWord, kv5.m_oRegs.Peek(transCtl));
        }
    }
}

// The limit is a number of reads, not a time. A bit that appears at read 100000 still counts as
// ready, and after that many reads without it the result is 0.
TEST_F(Kv5MasterTest, WaitForMasterReadyPollsCommandReadyAHundredThousandTimes)
{
    struct SCase
    {
        const char* pszName;
        size_t uiReadyAtRead; // 0: never
        int iResult;
        size_t uiReads;
    };
    const SCase cases[] = {
        {"ready at once", 1, 1, 1},
        {"ready at the last read", 100000, 1, 100000},
        {"never ready", 0, 0, 100000},
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.pszName);
        SBareKv5 kv5(m_oOs, 1, 0);
        // 0xFFFFFFDF has every bit set except bit 5, so a test of the wrong bit would end the wait
        // at the first read. The "never" case supplies 100001 values, one more than may be read,
        // so an extra read would still find the controller not ready.
        std::vector<uint32_t> values(c.uiReadyAtRead ? c.uiReadyAtRead : 100001, 0xFFFFFFDFu); // all but cmdrdy
        if (c.uiReadyAtRead)
            values.back() = 1u << 5;
        kv5.m_oRegs.SetReadSequence(0x2190, values);
        kv5.m_oRegs.ClearAccessLog();
        EXPECT_EQ(c.iResult, kv5.m_oMaster.WaitForMasterReady());
        const std::vector<SSimRegAccess> log = kv5.m_oRegs.GetAccessLog();
        EXPECT_EQ(c.uiReads, log.size());
        // A fatal assertion stops at the first wrong access; otherwise a mistake could print up to
        // 100000 failures.
        for (const SSimRegAccess& a : log)
            ASSERT_TRUE(!a.m_bWrite && a.m_uiOffset == 0x2190);
    }
}

// The flag is inverted first, and the disable and enable that follow both act on the new mode. The
// open session survives the restart, which is why the close at the end of each case still
// succeeds.
TEST_F(Kv5MasterTest, ChangeDualModeStateInvertsTheFlagAndRestartsTheController)
{
    struct SCase
    {
        int iDualMode; // at construction
        uint32_t uiConfig1After;
        bool bDisableClearsDualSda; // the restart's disable runs in the new mode
    };
    const SCase cases[] = {{0, 0x100, true}, {1, 0, false}};
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.iDualMode);
        SBareKv5 kv5(m_oOs, 1, c.iDualMode);
        kv5.m_oRegs.Poke(0x2648, (1u << 28) | 0x5); // oscillator off
        unsigned int session = 0;
        ASSERT_EQ(LStatus_OK, kv5.m_oMaster.Open(session, 100000, 1000));
        // Both configuration values are taken as the open left them. The restart must clear bits
        // from config0 and then write the same value again, so the divisor set by the open is
        // kept.
        const uint32_t config0 = kv5.m_oRegs.Peek(0x2198);
        const uint32_t config1 = kv5.m_oRegs.Peek(0x219C);
        kv5.m_oRegs.ClearAccessLog();
        const uint64_t start = m_oClock.NowNs();

        EXPECT_EQ(LStatus_OK, kv5.m_oMaster.ChangeDualModeState());
        // Disable (master and misc off, dual SDA off in dual mode, oscillator
        // back), 1 us, enable (oscillator on and 50 ms, master on, dual SDA).
        std::vector<std::pair<uint32_t, uint32_t>> expected = {{0x2198, config0 & ~0x21u}};
        // Going from 0 to 1, the disable already runs in dual mode and writes 0x219C without bit
        // 0x100, then the enable sets that bit. Going from 1 to 0, the disable leaves 0x219C alone
        // and only the enable clears it, so one write fewer is expected.
        if (c.bDisableClearsDualSda)
            expected.emplace_back(0x219C, config1 & ~0x100u);
        expected.emplace_back(0x2648, (1u << 28) | 0x5);
        expected.emplace_back(0x2648, (2u << 28) | (1u << 31) | 0x5);
        expected.emplace_back(0x2198, config0);
        expected.emplace_back(0x219C, c.uiConfig1After);
        EXPECT_EQ(expected, kv5.Writes());
        // 50 ms for the oscillator plus 1 us between disable and enable is 50,001,000 ns on the
        // test clock.
        EXPECT_GE(m_oClock.NowNs() - start, 50001000u);

        // Inverting again brings the first mode back.
        EXPECT_EQ(LStatus_OK, kv5.m_oMaster.ChangeDualModeState());
        EXPECT_EQ(c.iDualMode ? 0x100u : 0u, kv5.m_oRegs.Peek(0x219C) & 0x100);
        EXPECT_EQ(LStatus_OK, kv5.m_oMaster.Close(session));
    }
}

TEST_F(Kv5MasterTest, ChangeDualModeStateReturnsTheRestartsFailure)
{
    SBareKv5 kv5(m_oOs, 0, 0);
    // One failing access to the configuration register of controller 0 is enough: the restart's
    // error must come back to the caller and not be lost behind the flag change.
    kv5.m_oRegs.InjectFault(0x2188, LStatus_FAIL, 1);
    EXPECT_EQ(LStatus_FAIL, kv5.m_oMaster.ChangeDualModeState());
}

// ---------------------------------------------------------------------------
// Bit-banged master

TEST_F(Kv5MasterTest, BitBangedStartFailsWhileSdaHeldLow)
{
    SSwRig rig(m_oOs);
    SimI2cRegDevice dev(1);
    rig.m_oBus.Attach(sc_ucDev1, dev);
    unsigned int session = 0;
    ASSERT_EQ(LStatus_OK, rig.m_oMaster.Open(session, 100000, 1000));
    rig.m_oSlave.HoldSdaLow(true);
    // Cleared after SDA is pulled low, so the list holds only what I2cStart does. A START is SDA
    // falling while SCL is high; with SDA already low none can be made, and the master must leave
    // both lines alone.
    rig.m_oSlave.ClearChanges();
    EXPECT_EQ(LStatus_FAIL, rig.m_oMaster.I2cStart());
    for (const SSimLineChange& c : rig.m_oSlave.GetChanges())
        EXPECT_FALSE(c.m_bScl) << "SCL toggled";
    EXPECT_TRUE(rig.m_oSlave.GetChanges().empty());
    // The line is released before the close so that ending the session does not meet the simulated
    // fault.
    rig.m_oSlave.HoldSdaLow(false);
    EXPECT_EQ(LStatus_OK, rig.m_oMaster.Close(session));
}

TEST_F(Kv5MasterTest, BitBangedHalfPeriodTiming)
{
    SSwRig rig(m_oOs);
    SimI2cRegDevice dev(1);
    rig.m_oBus.Attach(sc_ucDev1, dev);
    unsigned int session = 0;
    ASSERT_EQ(LStatus_OK, rig.m_oMaster.Open(session, 100000, 1000));
    // 100 kHz has a period of 10,000 ns, hence a half period of 5000 ns. The waits are shorter
    // than that because the conversion to microseconds divides by 1024 and drops the remainder.
    EXPECT_EQ(5000u, rig.m_oMaster.GetHalfPeriodInNs());
    rig.m_oSlave.ClearChanges();
    unsigned char bytes[2] = {0, 0};
    ASSERT_EQ(LStatus_OK, rig.m_oMaster.Read(session, sc_ucDev1, 1, 0x00, bytes, 2));
    EXPECT_EQ(LStatus_OK, rig.m_oMaster.Close(session));
    // Each SCL high pulse of a bit (no SDA change inside) lasts one half
    // period: 5000 ns / 1024 = 4 us (or two quarter waits of 2 us).
    const std::vector<SSimLineChange> changes = rig.m_oSlave.GetChanges();
    int pulses = 0;
    // Starts from each rising SCL edge and looks for the next SCL change, noting SDA changes on
    // the way. SDA moving while SCL is high marks a START or STOP, so those pulses are skipped, as
    // is a final rise with no fall after it. What remains is one pulse per clocked bit.
    for (size_t i = 0; i < changes.size(); ++i)
    {
        if (!changes[i].m_bScl || !changes[i].m_bHigh)
            continue;
        size_t j = i + 1;
        bool sdaChanged = false;
        while (j < changes.size() && !changes[j].m_bScl)
            sdaChanged = true, ++j;
        if (j == changes.size() || sdaChanged)
            continue;
        EXPECT_EQ(4000u, changes[j].m_ulTimeNs - changes[i].m_ulTimeNs) << "pulse " << pulses;
        ++pulses;
    }
    // Address, register, address, two bytes: 5 x 9 clocks.
    EXPECT_EQ(45, pulses);
    // The read needs two STARTs, one before the register number and a repeated one before the read
    // address, and a single STOP at the end.
    EXPECT_EQ(2, rig.m_oSlave.GetStarts());
    EXPECT_EQ(1, rig.m_oSlave.GetStops());
}

// The SCL pin has a session of its own, handed out only to a caller who names the master's open
// session; any other number gets 0. SetSclState takes the pin's number, not the master's. After
// the close the old session number gets 0 as well.
TEST_F(Kv5MasterTest, BitBangedLineAccessForTheSessionHolder)
{
    SSwRig rig(m_oOs);
    unsigned int session = 0;
    ASSERT_EQ(LStatus_OK, rig.m_oMaster.Open(session, 100000, 1000));
    const unsigned int scl = rig.m_oMaster.GetSclSessionId(session);
    EXPECT_NE(0u, scl);
    EXPECT_EQ(0u, rig.m_oMaster.GetSclSessionId(session + 1));
    EXPECT_EQ(LStatus_OK, rig.m_oMaster.SetSclState(scl, XIoPin::eStateLow));
    EXPECT_TRUE(rig.m_oScl.IsDrivenLow());
    EXPECT_EQ(LStatus_OK, rig.m_oMaster.Close(session));
    EXPECT_EQ(0u, rig.m_oMaster.GetSclSessionId(session));
}

TEST_F(Kv5MasterTest, BitBangedOpenTimesOutWithTimeoutStatus)
{
    SSwRig rig(m_oOs);
    std::atomic<bool> held{false}, done{false};
    std::thread holder(
        [&]
        {
            unsigned int s = 0;
            // Only the SCL pin is taken, and on another thread, so the master's own open has to
            // wait for it instead of joining a session its thread already holds.
            rig.m_oScl.AcquireIOPin(s, 1000);
            held = true;
            while (!done.load())
                std::this_thread::yield();
            rig.m_oScl.ReleaseIOPin(s);
        });
    while (!held.load())
        std::this_thread::yield();
    // Moves the test clock on in steps of 10 ms, so the 500 ms time-out passes without that much
    // real waiting.
    std::thread advancer(
        [&]
        {
            while (!done.load())
            {
                m_oClock.AdvanceMs(10);
                std::this_thread::yield();
            }
        });
    unsigned int session = 0;
    EXPECT_EQ(LStatus_TIMEOUT, rig.m_oMaster.Open(session, 100000, 500));
    // Both helper threads loop until this is set, so it has to come before the joins.
    done = true;
    advancer.join();
    holder.join();
}

// ---------------------------------------------------------------------------
// FPGA gateway

TEST_F(Kv5MasterTest, GatewaySpeedBitsPerFrequency)
{
    struct SCase
    {
        unsigned int uiFrequency;
        uint8_t ucCode;
    };
    // 12345 stands for a frequency without a code of its own; it gets code 1, the same as 100000.
    const SCase cases[] = {{400000, 3}, {200000, 2}, {50000, 0}, {100000, 1}, {12345, 1}};
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.uiFrequency);
        SGatewayRig rig(m_oOs);
        // The upper four bits are preset so that the open can be seen to change only the speed
        // code: 400000 must turn 0xF0 into 0xF3.
        rig.m_oGateway.Poke(sc_uiGatewayBase + 0x22, 0xF0);
        unsigned int session = 0;
        ASSERT_EQ(LStatus_OK, rig.m_oMaster.Open(session, c.uiFrequency, 1000));
        EXPECT_EQ(0xF0 | c.ucCode, rig.m_oGateway.Peek(sc_uiGatewayBase + 0x22));
        EXPECT_EQ(2, rig.m_oGateway.Peek(sc_uiGatewayBase + 0x23)); // port
        EXPECT_EQ(3, rig.m_oGateway.Peek(sc_uiGatewayBase + 0x20)); // enabled
        // The gateway has no session numbers of its own; callers receive the number of the
        // upstream session it holds for them.
        EXPECT_EQ(rig.m_oUpstream.GetSessionId(), session);
        EXPECT_EQ(LStatus_OK, rig.m_oMaster.Close(session));
        EXPECT_EQ(0, rig.m_oGateway.Peek(sc_uiGatewayBase + 0x20));
        EXPECT_EQ(0u, rig.m_oUpstream.GetSessionId());
    }
}

// Opens are counted as on the other masters, and the gateway stays enabled until the count reaches
// zero. A close with a wrong number fails without lowering the count, so the two proper closes
// that follow are both still needed.
TEST_F(Kv5MasterTest, GatewaySessions)
{
    SGatewayRig rig(m_oOs);
    // Nothing open: a close is a failure.
    EXPECT_EQ(LStatus_FAIL, rig.m_oMaster.Close(0x1234));
    unsigned int first = 0, second = 0;
    ASSERT_EQ(LStatus_OK, rig.m_oMaster.Open(first, 400000, 1000));
    ASSERT_EQ(LStatus_OK, rig.m_oMaster.Open(second, 400000, 1000));
    EXPECT_EQ(first, second);
    // A foreign session changes nothing.
    EXPECT_EQ(LStatus_FAIL, rig.m_oMaster.Close(first + 1));
    EXPECT_EQ(3, rig.m_oGateway.Peek(sc_uiGatewayBase + 0x20));
    EXPECT_EQ(first, rig.m_oUpstream.GetSessionId());
    EXPECT_EQ(LStatus_OK, rig.m_oMaster.Close(first));
    EXPECT_EQ(3, rig.m_oGateway.Peek(sc_uiGatewayBase + 0x20)); // still enabled
    EXPECT_EQ(LStatus_OK, rig.m_oMaster.Close(first));
    EXPECT_EQ(0, rig.m_oGateway.Peek(sc_uiGatewayBase + 0x20));
    EXPECT_EQ(rig.m_oUpstream.GetOpenCalls(), rig.m_oUpstream.GetCloseCalls());
}

// The upstream bus is opened before the gateway can be enabled, so a failed enable must close it
// again. The caller got no session and could not do so, and the bus would stay taken.
TEST_F(Kv5MasterTest, GatewayThatNeverEnablesLeavesTheUpstreamClosed)
{
    SGatewayRig rig(m_oOs);
    rig.m_oGateway.SetStuckDisabled(true);
    unsigned int session = 0;
    EXPECT_EQ(LStatus_FAIL, rig.m_oMaster.Open(session, 400000, 1000));
    EXPECT_EQ(0u, rig.m_oUpstream.GetSessionId());
    EXPECT_EQ(rig.m_oUpstream.GetOpenCalls(), rig.m_oUpstream.GetCloseCalls());
}

// A first open that cannot enable the gateway gives its upstream session
// back; another thread waiting for the upstream bus takes it at once, enables
// the gateway and keeps its session. The failing opener is held where its
// upstream session ends until the other thread's open has returned: what the
// failed open does after that must not touch the session now in use.
TEST_F(Kv5MasterTest, AFailedGatewayOpenLeavesTheSessionAnotherThreadOpensMeanwhile)
{
    SGatewayRig rig(m_oOs);
    SimI2cRegDevice device(1);
    rig.m_oBus.Attach(sc_ucDev1, device);
    device.Poke(0x10, 0x5A);
    rig.m_oGateway.SetStuckDisabled(true);

    // Two signals fix the order of the threads: opened tells the failing opener that the second
    // open has returned, and firstDone tells the second thread that the failed open has returned
    // too.
    std::promise<LStatus> opened;
    std::promise<void> firstDone;
    std::shared_future<void> firstDoneSeen = firstDone.get_future().share();
    // These start as failures, so a second thread that gives up early fails the checks at the end
    // without a flag of its own.
    LStatus writeStatus = LStatus_FAIL, readStatus = LStatus_FAIL, closeStatus = LStatus_FAIL;
    unsigned int session = 0;
    uint8_t value = 0;
    std::thread second;
    std::atomic<bool> hookRan{false};
    rig.m_oUpstream.SetSessionEndHook(
        [&]
        {
            // The hook runs at each end of an upstream session, including the second thread's own
            // last close. Only the first call may start a thread; a later one would overwrite
            // second while it is still running.
            if (hookRan.exchange(true))
                return;
            // The FPGA answers again; the other user opens while this one is held.
            rig.m_oGateway.SetStuckDisabled(false);
            second = std::thread(
                [&]
                {
                    opened.set_value(rig.m_oMaster.Open(session, 400000, 1000));
                    // The transfers wait until the failed open has completely returned, so
                    // anything it still does to shared state happens before them and would break
                    // them. The limit is real time and turns a deadlock into a failed test.
                    if (firstDoneSeen.wait_for(std::chrono::seconds(60)) != std::future_status::ready)
                        return;
                    const uint8_t written = 0xA5;
                    writeStatus = rig.m_oMaster.Write(session, sc_ucDev1, 1, 0x11, &written, 1);
                    readStatus = rig.m_oMaster.Read(session, sc_ucDev1, 1, 0x10, &value, 1);
                    closeStatus = rig.m_oMaster.Close(session);
                });
            // Holds the failing opener inside its upstream close until the other open has
            // finished. The result is not looked at here; an open that failed shows in the write
            // and read statuses.
            opened.get_future().wait_for(std::chrono::seconds(60));
        });

    unsigned int failed = 0;
    EXPECT_EQ(LStatus_FAIL, rig.m_oMaster.Open(failed, 400000, 1000));
    firstDone.set_value();
    // If the hook never ran, second is not a running thread and joining it would throw, so the
    // test has to stop here first.
    ASSERT_TRUE(hookRan.load());
    second.join();
    // The hook refers to local variables of this test that are destroyed before rig, so it is
    // removed once the second thread has ended.
    rig.m_oUpstream.SetSessionEndHook(nullptr);

    EXPECT_EQ(LStatus_OK, writeStatus);
    EXPECT_EQ(LStatus_OK, readStatus);
    EXPECT_EQ(0x5A, value);
    EXPECT_EQ(0xA5, device.Peek(0x11));
    EXPECT_EQ(LStatus_OK, closeStatus);
    // The last close disabled the gateway and gave the upstream session back.
    EXPECT_EQ(0, rig.m_oGateway.Peek(sc_uiGatewayBase + 0x20));
    EXPECT_EQ(0u, rig.m_oUpstream.GetSessionId());
    EXPECT_EQ(rig.m_oUpstream.GetOpenCalls(), rig.m_oUpstream.GetCloseCalls());
}

} // namespace
