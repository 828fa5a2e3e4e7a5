// The rules of the board, temperature and date commands over a scripted
// board: what the reply bodies hold, how the sensor table is built and read,
// and when the appliance clock is set.
#include "PavoBoardCommands.h"
#include "SimPavoAppliance.h"

#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <string>
#include <vector>

namespace PavoBoardCommandsTests
{

// A board whose answers a test scripts; it records the custom calls.
class ScriptedBoard : public PavoBoardCalls
{
public:
    // Logs uiSize as the caller stored it; this has to come before the copy below, which replaces
    // the whole record, uiSize included. A negative m_iInfoResult goes back with the record left
    // as it came.
    int32_t GetBoardInformation(tagLBoard_Info* info) override
    {
        m_vSizesAsked.push_back(info->uiSize);
        if (m_iInfoResult < 0)
            return m_iInfoResult;
        *info = m_oInfo;
        // A positive m_iInfoResult is not passed on; the caller gets 0 for it.
        return 0;
    }
    // The count is written even when m_iCountResult is a failure, so a caller has to judge by the
    // result and not by the number it finds.
    int32_t GetConnectorCount(uint32_t* count) override
    {
        // Has to be read before the next line overwrites the value: it records whether the caller
        // cleared its counter before the call.
        m_bCountPresetZero = *count == 0;
        *count = static_cast<uint32_t>(m_vConnectorFlags.size());
        return m_iCountResult;
    }
    // The size is logged before the failure check, so a failing connector is in the log too. An
    // index past m_vConnectorFlags makes at() throw, which fails the test.
    int32_t GetConnectorInfo(uint32_t index, tagLBoard_ConnectorInfo* connector) override
    {
        m_vConnectorSizes.push_back(connector->uiSize);
        // With the default of -1 no index below the connector count matches, so no connector
        // fails.
        if (static_cast<int32_t>(index) == m_iFailingConnector)
            return -1;
        connector->ucLinkFlags = m_vConnectorFlags.at(index);
        return 0;
    }
    // Code 0 reads the board sensor; any other code is taken as an FPGA reading whose index is the
    // 4-byte input. An answer fills the first 4 bytes of out, whatever outSize says; the size is
    // logged for the test to check.
    int32_t CustomCall(uint32_t code, void* in, uint32_t inSize, void* out, uint32_t outSize) override
    {
        // Keeps this value when the call brings no 4-byte input, so the log tells "no argument"
        // from argument 0. For an FPGA reading it lies past the list and gives -4.
        uint32_t argument = 0xFFFFFFFF;
        if (in != nullptr && inSize == 4)
            memcpy(&argument, in, 4);
        // Logged before the answer is chosen, so refused calls are counted as well.
        m_vCalls.push_back({code, argument, inSize, outSize});
        if (code == 0)
        {
            memcpy(out, &m_uiBoardReading, 4);
            return m_iBoardResult;
        }
        // The end of the list plays the first FPGA that does not exist: with two results,
        // arguments 0 and 1 are answered and 2 gets -4.
        if (argument >= m_vFpgaResults.size())
            return -4;
        // m_vFpgaReadings must be at least as long as m_vFpgaResults, or at() throws here. The
        // reading is copied even when the result is a failure.
        memcpy(out, &m_vFpgaReadings.at(argument), 4);
        return m_vFpgaResults[argument];
    }

    // CustomCall fills this by position, so the order of the members has to stay code, argument,
    // input size, output size.
    struct SCall
    {
        uint32_t uiCode;
        uint32_t uiArgument;
        uint32_t uiInSize;
        uint32_t uiOutSize;
    };

    tagLBoard_Info m_oInfo = {};
    int32_t m_iInfoResult = 0;
    int32_t m_iCountResult = 0;
    int32_t m_iFailingConnector = -1;
    // Gives both the connector count (its length) and the flags of connector i (element i).
    std::vector<uint8_t> m_vConnectorFlags;
    uint32_t m_uiBoardReading = 0;
    int32_t m_iBoardResult = 0;
    // Result and reading of FPGA i stand at index i of these two lists; a test sets both together.
    std::vector<int32_t> m_vFpgaResults;
    std::vector<uint32_t> m_vFpgaReadings;
    std::vector<uint32_t> m_vSizesAsked;
    std::vector<uint32_t> m_vConnectorSizes;
    bool m_bCountPresetZero = false;
    std::vector<SCall> m_vCalls;
};

// A record with everything else zero, so the two short texts are followed by NULs to the end of
// their fields. uiSize is 0 here as well, and the scripted board copies that over the caller's
// value.
tagLBoard_Info BoardInfo(uint32_t asicRevision)
{
    tagLBoard_Info info = {};
    info.uiAsicRev = asicRevision;
    memset(info.szProductName, 'P', sizeof(info.szProductName)); // 64 bytes, no NUL: copied as they are
    strcpy(info.szSerialNumber, "SN-0042");
    strcpy(info.szPcbNumber, "PCB-7");
    return info;
}

// The version files and a PlatformInfo over them, in a temporary root.
class PavoBoardCommandsTest : public ::testing::Test
{
protected:
    PavoBoardCommandsTest()
    {
        m_oRoot.Write("/rw/firmware/info1.gg", "KV5_DRIVERS=1.06.00\nPAVO=3.2\nSTANDARD_FILE_SYSTEM=7\n");
        m_poPlatform = pavoPlatformInfo_Create();
        m_oBoard.m_oInfo = BoardInfo(2);
    }
    // The destructor body runs before the members are destroyed, so the PlatformInfo goes while
    // the temporary root still exists.
    ~PavoBoardCommandsTest() override { pavoPlatformInfo_Destroy(m_poPlatform); }

    SimPavoTempRoot m_oRoot;
    PlatformInfo* m_poPlatform = nullptr;
    ScriptedBoard m_oBoard;
    PavoTemperatureSensors m_oSensors;
};

// Splits a UTC time in seconds into the request's fields. tm_year counts from 1900 and tm_mon from
// 0, hence the two additions: 1765843200 becomes 2025, 12, 16, 0, 0, 0 and a last field of 0.
// gmtime_r keeps the test machine's time zone out of it.
tagDateTime Date(int64_t seconds)
{
    time_t t = static_cast<time_t>(seconds);
    tm fields;
    gmtime_r(&t, &fields);
    return {static_cast<uint16_t>(fields.tm_year + 1900), static_cast<uint16_t>(fields.tm_mon + 1),
            static_cast<uint16_t>(fields.tm_mday),        static_cast<uint16_t>(fields.tm_hour),
            static_cast<uint16_t>(fields.tm_min),         static_cast<uint16_t>(fields.tm_sec),
            0};
}


// ---------------------------------------------------------------------------
// GetBoardInfo

TEST_F(PavoBoardCommandsTest, BoardInfoHoldsTheRecordTextsRevisionVersionAndCounts)
{
    // Connectors with bit 0 set count as video inputs: 0x01, 0x05 and 0x03 have it, 0x02 and 0x08
    // do not, hence the 3 expected below.
    m_oBoard.m_vConnectorFlags = {0x01, 0x02, 0x05, 0x08, 0x03};
    m_oBoard.m_vFpgaResults = {0, 0};
    m_oBoard.m_vFpgaReadings = {0, 0};
    tagPavoBoardInfoBody body;
    // The 0xEE filling shows any byte the command leaves unwritten. uiReserved is set to 0 by
    // hand, so its check below holds whether the command writes a 0 there or leaves it alone.
    memset(&body, 0xEE, sizeof(body));
    body.uiReserved = 0;
    ASSERT_EQ(0u, PavoBoard_GetBoardInfo(m_oBoard, m_poPlatform, m_oSensors, &body));
    // The braces make a list of one element, 344; the parentheses on the next line make five
    // elements of 100. So the record is asked for once and the connectors five times, with uiSize
    // filled in beforehand.
    EXPECT_EQ(std::vector<uint32_t>{344}, m_oBoard.m_vSizesAsked);
    EXPECT_EQ(std::vector<uint32_t>(5, 100), m_oBoard.m_vConnectorSizes);
    EXPECT_TRUE(m_oBoard.m_bCountPresetZero);
    // The name fills its 64 bytes without a NUL, so it is compared as bytes and not as a string.
    EXPECT_EQ(0, memcmp(body.szProductName, std::string(64, 'P').data(), 64));
    // The whole field is compared: 7 characters and 57 NULs make 64, so no 0xEE may be left behind
    // the text.
    EXPECT_EQ(std::string("SN-0042") + std::string(57, '\0'), std::string(body.szSerialNumber, 64));
    EXPECT_EQ(std::string("PCB-7") + std::string(59, '\0'), std::string(body.szPcbNumber, 64));
    EXPECT_EQ(std::string("2") + std::string(63, '\0'), std::string(body.szAsicRevision, 64));
    std::string version = "1.06.00; 3.2; 7";
    EXPECT_EQ(version + std::string(64 - version.size(), '\0'), std::string(body.szSoftwareVersion, 64));
    EXPECT_EQ(3u, body.uiVideoInputConnectors);
    EXPECT_EQ(0u, body.uiReserved);
    // The board's own sensor plus the two FPGAs that answer 0; the probe of a third gets -4 and
    // ends the count.
    EXPECT_EQ(3u, body.uiTemperatureSensors);
}

// The unsigned revision is printed as a signed 32-bit number: 0xFFFFFFFF reads as -1 and
// 0x80000000 as the lowest value, -2147483648.
TEST_F(PavoBoardCommandsTest, AsicRevisionIsSignedDecimalText)
{
    struct SCase
    {
        uint32_t uiRevision;
        const char* pcText;
    };
    const SCase cases[] = {{2, "2"}, {0, "0"}, {0xFFFFFFFFu, "-1"}, {0x80000000u, "-2147483648"}, {1234567, "1234567"}};
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.pcText);
        m_oBoard.m_oInfo = BoardInfo(c.uiRevision);
        tagPavoBoardInfoBody body;
        memset(&body, 0xEE, sizeof(body));
        ASSERT_EQ(0u, PavoBoard_GetBoardInfo(m_oBoard, m_poPlatform, m_oSensors, &body));
        std::string text = c.pcText;
        EXPECT_EQ(text + std::string(64 - text.size(), '\0'), std::string(body.szAsicRevision, 64));
    }
}

// A complete version longer than the field keeps 63 characters and the NUL.
TEST_F(PavoBoardCommandsTest, ALongVersionEndsTerminatedInItsField)
{
    // The joined text has 30 + 2 + 25 + 2 + 11 = 70 characters. The first 59 end with the second
    // "; ", so just "abcd" of the last value fits into the 63.
    m_oRoot.Write("/rw/firmware/info1.gg", "KV5_DRIVERS=" + std::string(30, 'k') + "\nPAVO=" + std::string(25, 'p') +
                                               "\nSTANDARD_FILE_SYSTEM=abcdefghijk\n");
    // The fixture's PlatformInfo was made over the earlier file content, so this test makes its
    // own after the write and destroys it itself.
    PlatformInfo* platform = pavoPlatformInfo_Create();
    tagPavoBoardInfoBody body;
    memset(&body, 0xEE, sizeof(body));
    ASSERT_EQ(0u, PavoBoard_GetBoardInfo(m_oBoard, platform, m_oSensors, &body));
    std::string complete = std::string(30, 'k') + "; " + std::string(25, 'p') + "; abcdefghijk";
    EXPECT_EQ(complete.substr(0, 63) + std::string(1, '\0'), std::string(body.szSoftwareVersion, 64));
    pavoPlatformInfo_Destroy(platform);
}

TEST_F(PavoBoardCommandsTest, FailedBoardCallsGiveStatus266)
{
    // A run that succeeds first gives the failures below a table to leave alone: the board sensor
    // and one FPGA, 2 entries.
    m_oBoard.m_vConnectorFlags = {0x01, 0x01};
    m_oBoard.m_vFpgaResults = {0};
    m_oBoard.m_vFpgaReadings = {0};
    ASSERT_EQ(0u, PavoBoard_GetBoardInfo(m_oBoard, m_poPlatform, m_oSensors, nullptr));
    ASSERT_EQ(2u, m_oSensors.Count());

    // The board record: nothing written, the table as it was.
    m_oBoard.m_iInfoResult = -1;
    tagPavoBoardInfoBody body;
    memset(&body, 0xEE, sizeof(body));
    EXPECT_EQ(266u, PavoBoard_GetBoardInfo(m_oBoard, m_poPlatform, m_oSensors, &body));
    // The cast is needed where char is signed, since 0xEE would then compare as a negative number.
    EXPECT_EQ(0xEEu, static_cast<uint8_t>(body.szSerialNumber[0]));

    // The connectors: texts written, the table as it was.
    m_oBoard.m_iInfoResult = 0;
    // Three FPGAs would now give 4 sensors, so a count that stays at 2 proves the table was not
    // rebuilt. The texts are in the body all the same, because they are written before the
    // connectors are asked.
    m_oBoard.m_vFpgaResults = {0, 0, 0};
    m_oBoard.m_vFpgaReadings = {0, 0, 0};
    m_oBoard.m_iFailingConnector = 1;
    EXPECT_EQ(266u, PavoBoard_GetBoardInfo(m_oBoard, m_poPlatform, m_oSensors, &body));
    EXPECT_STREQ("SN-0042", body.szSerialNumber);
    EXPECT_EQ(2u, m_oSensors.Count());
    // The connector failure is taken back first, so the failing count is the sole cause of the
    // next 266.
    m_oBoard.m_iFailingConnector = -1;
    m_oBoard.m_iCountResult = -2;
    EXPECT_EQ(266u, PavoBoard_GetBoardInfo(m_oBoard, m_poPlatform, m_oSensors, &body));
    EXPECT_EQ(2u, m_oSensors.Count());
}

// ---------------------------------------------------------------------------
// The temperature sensor table and GetTemperature

TEST_F(PavoBoardCommandsTest, TheTableIsEmptyUntilTheFirstBoardInfo)
{
    // A sensor number at or past the count gives 3 without a call to the board; with an empty
    // table that holds for sensor 0 too.
    tagPavoTemperatureBody body = {};
    EXPECT_EQ(0u, m_oSensors.Count());
    EXPECT_EQ(3u, m_oSensors.Read(m_oBoard, 0, &body));
    EXPECT_TRUE(m_oBoard.m_vCalls.empty());

    // In hundredths of a kelvin: 29815 - 27315 = 2500, the 25.00 degrees expected below. No FPGA
    // is scripted, so the rebuilt table holds the board sensor alone.
    m_oBoard.m_uiBoardReading = 29815;
    ASSERT_EQ(0u, PavoBoard_GetBoardInfo(m_oBoard, m_poPlatform, m_oSensors, nullptr));
    EXPECT_EQ(1u, m_oSensors.Count());
    ASSERT_EQ(0u, m_oSensors.Read(m_oBoard, 0, &body));
    EXPECT_EQ(0u, body.uiReserved);
    EXPECT_EQ(1u, body.uiKind);
    EXPECT_EQ(0u, body.uiIndex);
    EXPECT_EQ(2500, body.iTemperature);
    // The last call belongs to Read, since the probing of the FPGAs came earlier. The board sensor
    // is read with code 0, no input and 4 bytes of output.
    const ScriptedBoard::SCall& read = m_oBoard.m_vCalls.back();
    EXPECT_EQ(0u, read.uiCode);
    EXPECT_EQ(0u, read.uiInSize);
    EXPECT_EQ(4u, read.uiOutSize);
}

TEST_F(PavoBoardCommandsTest, FpgasAnsweringZeroBecomeSensorsInOrder)
{
    struct SCase
    {
        const char* pcName;
        std::vector<int32_t> vResults;
        uint32_t uiCount;
    };
    // The expected count is 1 for the board sensor plus the FPGAs before the first answer that is
    // not 0, at most four. {0, 1, 0} gives 1 + 1 = 2, as the last 0 is not reached; seven zeros
    // give 1 + 4 = 5.
    const SCase cases[] = {
        {"no FPGA", {}, 1},
        {"three answering, the fourth -4", {0, 0, 0, -4}, 4},
        {"a positive answer ends it too", {0, 1, 0}, 2},
        {"more than four answering stop at five", {0, 0, 0, 0, 0, 0, 0}, 5},
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.pcName);
        m_oBoard.m_vFpgaResults = c.vResults;
        // Kept as long as the results, as CustomCall needs it.
        m_oBoard.m_vFpgaReadings.assign(c.vResults.size(), 30000);
        m_oBoard.m_vCalls.clear();
        tagPavoBoardInfoBody body = {};
        ASSERT_EQ(0u, PavoBoard_GetBoardInfo(m_oBoard, m_poPlatform, m_oSensors, &body));
        EXPECT_EQ(c.uiCount, body.uiTemperatureSensors);
        EXPECT_EQ(c.uiCount, m_oSensors.Count());
        // The calls made while building the table are code 1 with arguments 0, 1, 2 and so on. A
        // call with code 0 would fail here, so the board sensor is entered without being read.
        for (uint32_t i = 0; i < m_oBoard.m_vCalls.size(); ++i)
        {
            EXPECT_EQ(1u, m_oBoard.m_vCalls[i].uiCode);
            EXPECT_EQ(i, m_oBoard.m_vCalls[i].uiArgument);
            EXPECT_EQ(4u, m_oBoard.m_vCalls[i].uiInSize);
            EXPECT_EQ(68u, m_oBoard.m_vCalls[i].uiOutSize);
        }
    }
}

TEST_F(PavoBoardCommandsTest, ReadsTheSensorsOfTheTable)
{
    // The table becomes sensor 0 for the board and sensors 1 to 3 for FPGAs 0 to 2; the -4 ends
    // it.
    m_oBoard.m_vFpgaResults = {0, 0, 0, -4};
    m_oBoard.m_vFpgaReadings = {27315, 26315, 29815, 0};
    m_oBoard.m_uiBoardReading = 26315;
    ASSERT_EQ(0u, PavoBoard_GetBoardInfo(m_oBoard, m_poPlatform, m_oSensors, nullptr));
    ASSERT_EQ(4u, m_oSensors.Count());

    struct SCase
    {
        uint32_t uiSensor;
        uint32_t uiStatus;
        uint32_t uiKind;
        uint32_t uiIndex;
        int32_t iTemperature;
    };
    // Kind 1 is the board and kind 2 an FPGA, whose index is the sensor number less 1: sensor 3
    // reads FPGA 2, 29815 - 27315 = 2500. Sensors 4 and 100 lie past the table, give status 3 and
    // leave the body zero.
    const SCase cases[] = {
        {0, 0, 1, 0, -1000}, {1, 0, 2, 0, 0}, {2, 0, 2, 1, -1000}, {3, 0, 2, 2, 2500}, {4, 3, 0, 0, 0},
        {100, 3, 0, 0, 0},
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.uiSensor);
        tagPavoTemperatureBody body = {};
        m_oBoard.m_vCalls.clear();
        EXPECT_EQ(c.uiStatus, m_oSensors.Read(m_oBoard, c.uiSensor, &body));
        EXPECT_EQ(c.uiKind, body.uiKind);
        EXPECT_EQ(c.uiIndex, body.uiIndex);
        EXPECT_EQ(c.iTemperature, body.iTemperature);
        // One reading costs one call, and its argument is the FPGA's index, not the sensor number.
        if (c.uiStatus == 0 && c.uiKind == 2)
        {
            ASSERT_EQ(1u, m_oBoard.m_vCalls.size());
            EXPECT_EQ(c.uiIndex, m_oBoard.m_vCalls[0].uiArgument);
        }
    }

    // A failing reading: 266, and the body stays as it was.
    m_oBoard.m_iBoardResult = -1;
    tagPavoTemperatureBody body = {};
    EXPECT_EQ(266u, m_oSensors.Read(m_oBoard, 0, &body));
    EXPECT_EQ(0u, body.uiKind);
    // Sensor 3 is FPGA 2. It is still in the table although its FPGA now fails: Read does not
    // change the table.
    m_oBoard.m_vFpgaResults[2] = -15;
    EXPECT_EQ(266u, m_oSensors.Read(m_oBoard, 3, &body));
    // A positive answer of a reading is no failure.
    m_oBoard.m_iBoardResult = 1;
    // This differs from building the table, where a positive answer ends the list of FPGAs; here a
    // negative one alone counts as failure.
    EXPECT_EQ(0u, m_oSensors.Read(m_oBoard, 0, &body));
}

TEST(PavoTemperatureSensors, ConvertsHundredthsOfAKelvinToHundredthsOfADegree)
{
    // The conversion subtracts 27315, the freezing point of water in hundredths of a kelvin. The
    // result has to be signed, as a reading of 0 gives -27315.
    EXPECT_EQ(2500, PavoTemperatureSensors::ToCentiCelsius(29815));
    EXPECT_EQ(-1000, PavoTemperatureSensors::ToCentiCelsius(26315));
    EXPECT_EQ(0, PavoTemperatureSensors::ToCentiCelsius(27315));
    EXPECT_EQ(-27315, PavoTemperatureSensors::ToCentiCelsius(0));
}

// A command without reply still runs: the table is rebuilt.
TEST_F(PavoBoardCommandsTest, WithoutReplyBodyEveryStepStillRuns)
{
    m_oBoard.m_vConnectorFlags = {0x01};
    m_oBoard.m_vFpgaResults = {0, 0};
    m_oBoard.m_vFpgaReadings = {0, 0};
    EXPECT_EQ(0u, PavoBoard_GetBoardInfo(m_oBoard, m_poPlatform, m_oSensors, nullptr));
    EXPECT_EQ(3u, m_oSensors.Count());
    EXPECT_EQ(1u, m_oBoard.m_vConnectorSizes.size());
    m_oBoard.m_vCalls.clear();
    // The sensor is asked even though there is nowhere to put the answer, so a failing board would
    // still show in the status.
    EXPECT_EQ(0u, m_oSensors.Read(m_oBoard, 2, nullptr));
    EXPECT_EQ(1u, m_oBoard.m_vCalls.size());
}

// ---------------------------------------------------------------------------
// SyncDateAndTime

TEST(PavoDateSync, SetsTheClockOnlyWhenMoreThanADayApart)
{
    const int64_t now = 1765843200; // 2025-12-16 00:00:00 UTC
    struct SCase
    {
        const char* pcName;
        int64_t iOffset;
        bool bSet;
    };
    // The limit is strict and the same in both directions: 86400 seconds apart keeps the clock,
    // 86401 sets it.
    const SCase cases[] = {
        {"same time", 0, false},
        {"a day ahead", 86400, false},
        {"a day behind", -86400, false},
        {"a day and a second ahead", 86401, true},
        {"a day and a second behind", -86401, true},
        {"years apart", 10LL * 365 * 86400, true},
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.pcName);
        // Empties the recorded clock sets, so the count below belongs to this case alone.
        SimPavoAppliance::Reset();
        tagDateTime request = Date(now + c.iOffset);
        EXPECT_EQ(c.bSet, PavoDate_SyncClock(Date(now), request));
        auto sets = SimPavoAppliance::ClockSets();
        ASSERT_EQ(c.bSet ? 1u : 0u, sets.size());
        if (c.bSet)
        {
            // The clock is set to the requested time itself, in whole seconds, and not moved by
            // the difference.
            EXPECT_EQ(now + c.iOffset, sets[0].iSeconds);
            EXPECT_EQ(0, sets[0].iNanoseconds);
        }
    }
    SimPavoAppliance::Reset();
}

// Against the appliance clock itself (read, never set, by the test): two
// days off sets it, whatever second passes meanwhile.
TEST(PavoDateSync, SyncDateAndTimeReadsTheApplianceClock)
{
    SimPavoAppliance::Reset();
    // Two days leave a full day of margin over the limit, so the time between this line and the
    // command's own reading of the clock does not matter.
    tagDateTime request = Date(static_cast<int64_t>(time(nullptr)) + 2 * 86400);
    EXPECT_EQ(0u, PavoDate_SyncDateAndTime(request));
    ASSERT_EQ(1u, SimPavoAppliance::ClockSets().size());
    // An hour off is within the day: the status is still 0, but the list, not reset in between,
    // stays at one entry.
    request = Date(static_cast<int64_t>(time(nullptr)) + 3600);
    EXPECT_EQ(0u, PavoDate_SyncDateAndTime(request));
    EXPECT_EQ(1u, SimPavoAppliance::ClockSets().size());
    SimPavoAppliance::Reset();
}

} // namespace PavoBoardCommandsTests
