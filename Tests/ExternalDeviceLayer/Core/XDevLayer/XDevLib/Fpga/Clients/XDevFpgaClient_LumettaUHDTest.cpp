// Lumetta UHD FPGA client: the fan code at construction, the bounded phase
// walk, the reset sequence with its fan thread, and the fan thread on virtual
// time: bands, hysteresis, failed reads, its message and its end.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "OsServices.h"
#include "OsServicesTestClock.h"
#include "SimClock.h"
#include "SimFpgaTemperatureScript.h"
#include "XDevFpgaClientPerBoard.h"

namespace XDevFpgaClient_LumettaUHDTests
{

typedef SimFpgaClientRegs::SWrite SRegWrite;

constexpr unsigned int sc_uiPeriodMs = 2000;
constexpr uint64_t sc_ulPeriodNs = sc_uiPeriodMs * 1000000ull;

// Threads of the OsServices layer still running (not the process's: a
// sanitizer has threads of its own).
int CountThreads()
{
    return OsServicesTestClock_GetRunningThreads();
}

uint16_t Raw(uint16_t code)
{
    return SimFpgaTemperatureScript::RawOfCode(code);
}

class XDevFpgaClientLumettaUHDTest : public testing::Test
{
protected:
    XDevFpgaClientLumettaUHD& Make(unsigned char phase = 20, XI2c* bus = nullptr)
    {
        m_poMade = m_oBoard.MakeClient(eLumettaUHD, phase, bus);
        m_oBoard.m_oRegs.SetPhase(phase);
        return static_cast<XDevFpgaClientLumettaUHD&>(*m_poMade);
    }

    // Reset, then the fan thread's first count reads: this thread sleeps
    // through the thread's periods and looks 1 ms after each, once its pass
    // is done (on virtual time a pass takes no time).
    void ResetAndWait(int reads)
    {
        ASSERT_EQ(LStatus_OK, m_poMade->Reset(1));
        OsServices& os = m_oBoard.m_oHmcBoard.os;
        os.SleepMilliSeconds(1);
        for (int pass = 0; pass < 1000 && m_oSensor.GetReads() < reads; ++pass)
            os.SleepMilliSeconds(sc_uiPeriodMs);
        ASSERT_GE(m_oSensor.GetReads(), reads);
    }

    std::vector<uint8_t> FanWrites() const { return m_oBoard.m_oRegs.GetWrites(0x4008); }

    FpgaClientLayoutBoard m_oBoard{SimFpgaClientRegs::LumettaUHD()};
    // The fan thread's waits move the clock only while this thread waits too.
    SimClock m_oVirtualTime{SimClock::eVirtualTime};
    SimFpgaTemperatureScript m_oSensor{m_oBoard.m_oFpgaModel, 0x4001};
    std::unique_ptr<XDevFpgaClient> m_poMade; // destroyed first: stops the thread
};

TEST_F(XDevFpgaClientLumettaUHDTest, ConstructionWritesFanCodeSevenAndStartsNoThread)
{
    const int threads = CountThreads();
    std::unique_ptr<XDevFpgaClient> client(
        new XDevFpgaClientLumettaUHD(m_oBoard.m_oHmcBoard.os, m_oBoard.m_oI2c, sc_ucClientAddress, 5));
    EXPECT_TRUE(client->IsValid());
    EXPECT_EQ((std::vector<SRegWrite>{{0x4008, 7}}), m_oBoard.m_oRegs.GetWrites());
    EXPECT_EQ(threads, CountThreads());
    // No switch, clock selection, fine adjustment or reset control.
    unsigned char dip = 0;
    EXPECT_EQ(LStatus_UNSUPPORTED, client->GetDipSwitchValue(dip));
    EXPECT_EQ(nullptr, dynamic_cast<XIResetCtrl*>(client.get()));
}

TEST_F(XDevFpgaClientLumettaUHDTest, PhaseWalkOneStepAtATime)
{
    struct SCase
    {
        const char* m_szName;
        uint8_t m_ucStart;
        uint8_t m_ucTarget;
        bool m_bSticks;
        std::vector<uint8_t> m_aucWrites;
        LStatus m_eStatus;
    };
    const SCase cases[] = {
        {"up three", 17, 20, false, {0x81, 0x81, 0x81}, LStatus_OK},
        {"in place", 20, 20, false, {}, LStatus_OK},
        {"down two", 22, 20, false, {0x41, 0x41}, LStatus_OK},
        {"full range", 0, 255, false, std::vector<uint8_t>(255, 0x81), LStatus_OK},
        // A status that never moves: bounded.
        {"stuck", 10, 20, true, std::vector<uint8_t>(256, 0x81), LStatus_TIMEOUT},
    };
    XDevFpgaClientLumettaUHD& client = Make();
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.m_szName);
        m_oBoard.m_oRegs.SetPhase(c.m_ucStart);
        m_oBoard.m_oRegs.SetPhaseSticks(c.m_bSticks);
        m_oBoard.ClearLogs();
        testing::internal::CaptureStdout();
        EXPECT_EQ(c.m_eStatus, client.WritePhase(c.m_ucTarget));
        EXPECT_EQ(0, CountReports(testing::internal::GetCapturedStdout()));
        EXPECT_EQ(c.m_aucWrites, m_oBoard.m_oRegs.GetPhaseAdjustWrites());
    }
}

TEST_F(XDevFpgaClientLumettaUHDTest, PhaseWalkAccessFailuresEndItSilently)
{
    XDevFpgaClientLumettaUHD& client = Make(20, &m_oBoard.m_oFaulty);
    m_oBoard.m_oRegs.SetPhase(10);

    m_oBoard.m_oFaulty.FailTransfer(3, LStatus_HARDWARE_MALFUNCTION); // the second write
    testing::internal::CaptureStdout();
    EXPECT_EQ(LStatus_HARDWARE_MALFUNCTION, client.WritePhase(20));
    EXPECT_EQ(0, CountReports(testing::internal::GetCapturedStdout()));
    EXPECT_EQ(1u, m_oBoard.m_oRegs.GetPhaseAdjustWrites().size());

    m_oBoard.m_oFaulty.m_bRefuseOpen = true;
    testing::internal::CaptureStdout();
    EXPECT_EQ(LStatus_FAIL, client.WritePhase(20));
    EXPECT_EQ(1, CountReports(testing::internal::GetCapturedStdout())); // the session's own
}

TEST_F(XDevFpgaClientLumettaUHDTest, ResetPulsesTheResetLineLightsTheLedAndStartsOneThread)
{
    XDevFpgaClientLumettaUHD& client = Make(20);
    m_oBoard.m_oRegs.SetPhase(18);
    m_oBoard.m_oRegs.SetLed(0x00);
    m_oSensor.SetScript({Raw(2520)});
    const int threads = CountThreads();

    ResetAndWait(2); // the first pass has written
    const std::vector<SRegWrite> expected = {{0x4013, 0x81}, {0x4013, 0x81}, {0x4028, 0x02},
                                             {0x4028, 0x00}, {0x4005, 0x82}, {0x4008, 15}};
    std::vector<SRegWrite> writes = m_oBoard.m_oRegs.GetWrites();
    writes.resize(std::min(writes.size(), expected.size()));
    EXPECT_EQ(expected, writes);
    EXPECT_EQ(threads + 1, CountThreads());

    // A second reset repeats the steps but starts no other thread.
    m_oBoard.ClearLogs();
    EXPECT_EQ(LStatus_OK, client.Reset(1));
    EXPECT_EQ((std::vector<uint8_t>{0x02, 0x00}), m_oBoard.m_oRegs.GetWrites(0x4028));
    EXPECT_EQ(threads + 1, CountThreads());

    m_poMade.reset();
    EXPECT_EQ(threads, CountThreads());
}

TEST_F(XDevFpgaClientLumettaUHDTest, ResetStopsWhenThePhaseWalkFails)
{
    Make(20);
    m_oBoard.m_oRegs.SetPhase(10);
    m_oBoard.m_oRegs.SetPhaseSticks(true);
    const int threads = CountThreads();
    EXPECT_EQ(LStatus_FAIL, m_poMade->Reset(1));
    EXPECT_TRUE(m_oBoard.m_oRegs.GetWrites(0x4028).empty());
    EXPECT_TRUE(m_oBoard.m_oRegs.GetWrites(0x4005).empty());
    EXPECT_EQ(threads, CountThreads());
    EXPECT_EQ(0, m_oSensor.GetReads());
}

TEST_F(XDevFpgaClientLumettaUHDTest, FanCodeBands)
{
    struct SCase
    {
        uint32_t m_uiTemperature;
        unsigned char m_ucCode;
    };
    const SCase cases[] = {{0, 15},    {31499, 15}, {31500, 13}, {32014, 13}, {32015, 11}, {32514, 11},
                           {32515, 9}, {33014, 9},  {33015, 7},  {33514, 7},  {33515, 5},  {34014, 5},
                           {34015, 3}, {34514, 3},  {34515, 1},  {35014, 1},  {35015, 0},  {50384, 0}};
    for (const SCase& c : cases)
        EXPECT_EQ(c.m_ucCode, XDevFpgaClientLumettaUHD::FanSpeedCode(c.m_uiTemperature)) << c.m_uiTemperature;
}

TEST_F(XDevFpgaClientLumettaUHDTest, FanFollowsTheTemperatureWithHysteresisEveryTwoSeconds)
{
    Make();
    // Temperatures of the codes: 31006, 31559, 31608, 35103, 35127, 35140, 34820.
    m_oSensor.SetScript({Raw(2520), Raw(2565), Raw(2569), Raw(2853), Raw(2855), Raw(2856), Raw(2830)});
    const uint64_t start = m_oVirtualTime.NowNs();
    ResetAndWait(9);
    m_poMade.reset();

    // 31006: first pass, 15. 31559: 553 from it, kept. 31608: 602, 13.
    // 35103: 0. 35127: 24, kept. 35140: 37 above 35015, 0 again.
    // 34820: 320 below the top, kept; and it repeats.
    EXPECT_EQ((std::vector<uint8_t>{15, 13, 0, 0}), FanWrites());

    const std::vector<uint64_t> times = m_oSensor.GetReadTimesNs();
    ASSERT_GE(times.size(), 9u);
    EXPECT_EQ(start + sc_ulPeriodNs, times[0]);
    for (size_t i = 1; i < times.size(); ++i)
        EXPECT_EQ(sc_ulPeriodNs, times[i] - times[i - 1]) << i;
}

TEST_F(XDevFpgaClientLumettaUHDTest, HotFirstPassGivesFullSpeed)
{
    Make();
    m_oSensor.SetScript({Raw(2846)}); // 35017
    ResetAndWait(3);
    m_poMade.reset();
    EXPECT_EQ(std::vector<uint8_t>{0}, FanWrites());
}

TEST_F(XDevFpgaClientLumettaUHDTest, FailedTemperatureReadRunsTheFanAtFullSpeed)
{
    Make(20, &m_oBoard.m_oFaulty);
    m_oSensor.SetScript({Raw(2520)});
    // Reset's own transfers: phase read, two pulse writes, LED read and write;
    // the sixth is the thread's first temperature read.
    m_oBoard.m_oFaulty.FailTransfer(5);
    testing::internal::CaptureStdout();
    ResetAndWait(3);
    m_poMade.reset();
    testing::internal::GetCapturedStdout();
    // Full speed, then the next good read is written whatever its distance.
    EXPECT_EQ((std::vector<uint8_t>{0, 15}), FanWrites());
}

TEST_F(XDevFpgaClientLumettaUHDTest, FanMessageOnTheDebugChannelEveryPass)
{
    int error = 0, user = 0, debug = 0;
    OsServices::GetMsgLevel(&error, &user, &debug);
    OsServices::SetMsgLevel(error, user, 1);
    Make();
    m_oSensor.SetScript({Raw(2520), Raw(2565)});
    testing::internal::CaptureStdout();
    ResetAndWait(3);
    m_poMade.reset();
    const std::string out = testing::internal::GetCapturedStdout();
    OsServices::SetMsgLevel(error, user, debug);

    const size_t first = out.find("LumettaUHD fan speed:15 temp31006\n");
    ASSERT_NE(std::string::npos, first);
    // Printed also when nothing is written.
    EXPECT_NE(std::string::npos, out.find("LumettaUHD fan speed:13 temp31559\n", first));
    EXPECT_EQ(std::vector<uint8_t>{15}, FanWrites());
}

TEST_F(XDevFpgaClientLumettaUHDTest, DestructionStopsTheThread)
{
    Make();
    m_oSensor.SetScript({Raw(2520)});
    const int threads = CountThreads();
    ResetAndWait(2);
    // The stop ends the thread's 2 s wait: the join returns with the clock
    // where it was.
    const uint64_t before = m_oVirtualTime.NowNs();
    m_poMade.reset();
    EXPECT_EQ(before, m_oVirtualTime.NowNs());
    EXPECT_EQ(threads, CountThreads());
    // Gone, so no pass reads again however far the clock goes.
    const int reads = m_oSensor.GetReads();
    m_oVirtualTime.AdvanceMs(10 * sc_uiPeriodMs);
    EXPECT_EQ(reads, m_oSensor.GetReads());
}


} // namespace XDevFpgaClient_LumettaUHDTests
