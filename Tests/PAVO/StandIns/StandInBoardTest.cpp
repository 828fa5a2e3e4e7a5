// The stand-in board: load over the boards described, the board record, the
// connector records, EDIDs and overrides per connector with their size
// rules, the custom calls 0 and 1, and the board description text.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

#include "AurivoxStandIn.h"

namespace
{
class StandInBoardTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The default board brings connectors 0 and 1 and FPGA 0, so what is added below starts at
        // connector 2 and FPGA 1.
        AurivoxStandIn_Board board = AurivoxStandIn_DefaultBoard();
        board.oInfo.uiPciSubSystemId = 0x12345678;
        // Connector 2: an input without EDID store or override control.
        AurivoxStandIn_Connector bare;
        // Link flag 1 marks an input and 2 an output, the same values the parser gives for "in"
        // and "out".
        bare.oInfo.ucLinkFlags = 0x1;
        bare.oInfo.uiVideoInIndex = 1;
        std::strcpy(bare.oInfo.szName, "Analog In");
        board.oConnectors.push_back(bare);
        // Connector 3: an output with a monitor EDID of two blocks.
        AurivoxStandIn_Connector monitor;
        monitor.oInfo.ucLinkFlags = 0x2;
        monitor.oEdid.assign(256, 0x5A);
        board.oConnectors.push_back(monitor);
        // FPGA 1 exists but reports no temperature: custom call 1 has to answer for it as it does
        // for an index that does not exist.
        board.oFpgas.push_back({"No monitor", 0, false});
        AurivoxStandIn_SetBoards({board});
        ASSERT_EQ(0, Aurivox_Load());
        m_pDevice = Aurivox_GetDevice(0);
        ASSERT_NE(nullptr, m_pDevice);
    }
    void TearDown() override
    {
        // Tests that unload midway load again before they return, so that this call finds the
        // library loaded.
        Aurivox_UnLoad();
        // The boards set survive an unload; without this the next load in the process would still
        // find them.
        AurivoxStandIn_SetBoards({});
        EXPECT_EQ(0u, AurivoxStandIn_BufferCount());
    }
    // Valid only until the next Aurivox_UnLoad. A test that loads again must ask Aurivox_GetDevice
    // for a new pointer.
    LDEVICE_OBJECT* m_pDevice = nullptr;
};

TEST_F(StandInBoardTest, LoadMakesOneDeviceObjectPerBoardDescribed)
{
    EXPECT_EQ(1u, Aurivox_GetDeviceCount());
    EXPECT_EQ(nullptr, Aurivox_GetDevice(1));
    // The refused load leaves the first one in place, and a single unload is enough to load again
    // below.
    EXPECT_EQ(LStatus_FAIL, Aurivox_Load()); // already loaded
    Aurivox_UnLoad();
    AurivoxStandIn_SetBoards({});
    // A load with no boards still succeeds; it just has no device to give, not even at index 0.
    ASSERT_EQ(0, Aurivox_Load());
    EXPECT_EQ(0u, Aurivox_GetDeviceCount());
    EXPECT_EQ(nullptr, Aurivox_GetDevice(0));
}

TEST_F(StandInBoardTest, BoardRecordCopiesTheSizeAsked)
{
    // uiSize goes in as the number of bytes wanted. Anything from 1 to the full 344 is served,
    // while 0 and 345 are refused.
    const struct
    {
        uint32_t m_uiSize;
        LStatus m_eStatus;
    } rows[] = {{344, LStatus_OK}, {12, LStatus_OK}, {1, LStatus_OK}, {0, LStatus_INVALID_PARAM},
                {345, LStatus_INVALID_PARAM}};
    for (const auto& r : rows)
    {
        SCOPED_TRACE(r.m_uiSize);
        tagLBoard_Info info;
        // The 0xEE fill makes bytes the call did not write recognisable. uiSize has to be set
        // after it, or the fill would overwrite the request.
        std::memset(&info, 0xEE, sizeof(info));
        info.uiSize = r.m_uiSize;
        ASSERT_EQ(r.m_eStatus, LBoard_GetBoardInformation(m_pDevice, &info));
        if (r.m_eStatus != LStatus_OK)
        {
            continue;
        }
        // The record comes back with the size asked for, not with the full 344.
        EXPECT_EQ(r.m_uiSize, info.uiSize);
        const uint8_t* bytes = reinterpret_cast<const uint8_t*>(&info);
        if (r.m_uiSize == 344)
        {
            EXPECT_EQ(0x12345678u, info.uiPciSubSystemId);
            EXPECT_STREQ("Stand-in board", info.szProductName);
        }
        if (r.m_uiSize == 12)
        {
            // The subsystem id sits at offset 8. 0x12345678 is stored low byte first as 78 56 34
            // 12, so bytes 8 and 9 give 0x5678, and byte 11 is the last of the 12 copied.
            EXPECT_EQ(0x5678, bytes[8] | bytes[9] << 8);
            EXPECT_EQ(0xEE, bytes[12]); // past the size asked: untouched
        }
    }
    EXPECT_EQ(LStatus_INVALID_PARAM, LBoard_GetBoardInformation(nullptr, nullptr));
}

TEST_F(StandInBoardTest, ConnectorRecords)
{
    uint32_t count = 0;
    ASSERT_EQ(0, LBoard_GetConnectorCount(m_pDevice, &count));
    // Two connectors of the default board and the two added in SetUp.
    EXPECT_EQ(4u, count);
    EXPECT_EQ(LStatus_INVALID_PARAM, LBoard_GetConnectorCount(nullptr, &count));
    // A null count gives FAIL where a null device gives INVALID_PARAM; the two are not
    // interchangeable for a caller.
    EXPECT_EQ(LStatus_FAIL, LBoard_GetConnectorCount(m_pDevice, nullptr));

    tagLBoard_ConnectorInfo info{};
    // Unlike the board record, which is cut to any shorter size, the connector record is refused
    // at 99 bytes.
    info.uiSize = 100;
    ASSERT_EQ(0, LBoard_GetConnectorInfo(m_pDevice, 2, &info));
    EXPECT_EQ(100u, info.uiSize);
    EXPECT_STREQ("Analog In", info.szName);
    EXPECT_EQ(1u, info.uiVideoInIndex);
    EXPECT_EQ(1, info.ucLinkFlags);
    // Valid indexes are 0 to 3. info still carries size 100 from the call before, so the index
    // alone causes the refusal.
    EXPECT_EQ(LStatus_INVALID_PARAM, LBoard_GetConnectorInfo(m_pDevice, 4, &info));
    info.uiSize = 99;
    EXPECT_EQ(LStatus_INVALID_PARAM, LBoard_GetConnectorInfo(m_pDevice, 0, &info));
}

TEST_F(StandInBoardTest, EdidSizesAndReads)
{
    // Connectors: 0 input with store and control, 1 output without monitor,
    // 2 input without store or control, 3 output with a 256-byte EDID.
    const struct
    {
        uint32_t m_uiConnector;
        LStatus m_eSize;
        uint32_t m_uiSize;
        LStatus m_eRead;
    } rows[] = {
        {0, LStatus_OK, 256, LStatus_OK},        {1, LStatus_OK, 0, LStatus_UNSUPPORTED},
        {2, LStatus_UNSUPPORTED, 0, LStatus_FAIL}, {3, LStatus_OK, 256, LStatus_OK},
        {9, LStatus_FAIL, 0, LStatus_FAIL},
    };
    for (const auto& r : rows)
    {
        SCOPED_TRACE(r.m_uiConnector);
        // Starts at 0, so the rows that fail also pin down that no other size is left behind.
        uint32_t size = 0;
        EXPECT_EQ(r.m_eSize, LBoard_GetEdidSize(m_pDevice, r.m_uiConnector, &size));
        EXPECT_EQ(r.m_uiSize, size);
        uint8_t edid[256] = {};
        EXPECT_EQ(r.m_eRead, LBoard_GetEdid(m_pDevice, r.m_uiConnector, 256, edid));
    }
    uint8_t edid[256] = {};
    // One block of the 256-byte store may be read alone; the size asked need not be the whole
    // EDID.
    ASSERT_EQ(0, LBoard_GetEdid(m_pDevice, 0, 128, edid));
    // An EDID header begins 00 FF, which tells the input's own data from the 0x5A fill of
    // connector 3.
    EXPECT_EQ(0x00, edid[0]);
    EXPECT_EQ(0xFF, edid[1]);
    ASSERT_EQ(0, LBoard_GetEdid(m_pDevice, 3, 256, edid));
    EXPECT_EQ(0x5A, edid[255]);
    // Sizes go by whole blocks of 128 bytes, so 127 is refused although the buffer could hold it.
    EXPECT_EQ(LStatus_INVALID_PARAM, LBoard_GetEdid(m_pDevice, 0, 127, edid));
    EXPECT_EQ(LStatus_INVALID_PARAM, LBoard_GetEdid(m_pDevice, 0, 128, nullptr));
    EXPECT_EQ(LStatus_INVALID_PARAM, LBoard_GetEdidSize(m_pDevice, 0, nullptr));
}

TEST_F(StandInBoardTest, OverrideReplacesWhatTheInputServesUntilDeleted)
{
    // Starts at a value that cannot be right, so the 0 below must have been written by the call.
    uint32_t size = 99;
    ASSERT_EQ(0, LBoard_GetEdidOverrideSize(m_pDevice, 0, &size));
    EXPECT_EQ(0u, size);
    std::vector<uint8_t> override(128, 0x33);
    ASSERT_EQ(0, LBoard_SetEdidOverride(m_pDevice, 0, 128, override.data()));
    ASSERT_EQ(0, LBoard_GetEdidOverrideSize(m_pDevice, 0, &size));
    EXPECT_EQ(128u, size);
    uint8_t out[256] = {};
    // Asking for 256 bytes of a 128-byte override succeeds, but only the first 128 carry data. The
    // zero at out[128] shows that this call does not repeat the override, while LBoard_GetEdid
    // does.
    ASSERT_EQ(0, LBoard_GetEdidOverride(m_pDevice, 0, 256, out));
    EXPECT_EQ(0x33, out[127]);
    EXPECT_EQ(0x00, out[128]);
    ASSERT_EQ(0, LBoard_GetEdid(m_pDevice, 0, 256, out));
    EXPECT_EQ(0x33, out[0]);
    // Byte 200 is byte 72 of the second copy, as 200 - 128 = 72.
    EXPECT_EQ(0x33, out[200]); // the 128-byte override repeats past its end
    ASSERT_EQ(0, LBoard_DeleteEdidOverride(m_pDevice, 0));
    // With the override gone the input serves its own EDID again, known by the 0xFF in byte 1.
    ASSERT_EQ(0, LBoard_GetEdid(m_pDevice, 0, 128, out));
    EXPECT_EQ(0xFF, out[1]);
    EXPECT_EQ(LStatus_FAIL, LBoard_GetEdidOverride(m_pDevice, 0, 128, out)); // none set

    // Each row runs set, get, size and delete on one connector and gives the status expected of
    // each. An input takes at most its store of 256 bytes, while the output takes 384, three
    // blocks.
    const struct
    {
        const char* m_pszName;
        uint32_t m_uiConnector;
        uint32_t m_uiSize;
        LStatus m_eSet;
        LStatus m_eGet;
        LStatus m_eGetSize;
        LStatus m_eDelete;
    } rows[] = {
        {"input without control", 2, 128, LStatus_UNSUPPORTED, LStatus_UNSUPPORTED, LStatus_FAIL,
         LStatus_UNSUPPORTED},
        {"no connector", 9, 128, LStatus_FAIL, LStatus_FAIL, LStatus_FAIL, LStatus_FAIL},
        {"part of a block", 0, 100, LStatus_INVALID_PARAM, LStatus_INVALID_PARAM, LStatus_OK, LStatus_OK},
        {"more than the input's store", 0, 384, LStatus_INVALID_PARAM, LStatus_FAIL, LStatus_OK, LStatus_OK},
        {"output", 1, 384, LStatus_OK, LStatus_OK, LStatus_OK, LStatus_OK},
    };
    // As long as the largest row, since the same buffer is read by the set and written by the get.
    std::vector<uint8_t> data(384, 0x44);
    for (const auto& r : rows)
    {
        SCOPED_TRACE(r.m_pszName);
        EXPECT_EQ(r.m_eSet, LBoard_SetEdidOverride(m_pDevice, r.m_uiConnector, r.m_uiSize, data.data()));
        // The size is checked before the override is looked up: 100 bytes is INVALID_PARAM for not
        // being whole blocks, while 384 on connector 0 passes that check and gives FAIL because
        // its set was refused and nothing is stored.
        EXPECT_EQ(r.m_eGet, LBoard_GetEdidOverride(m_pDevice, r.m_uiConnector, r.m_uiSize, data.data()));
        EXPECT_EQ(r.m_eGetSize, LBoard_GetEdidOverrideSize(m_pDevice, r.m_uiConnector, &size));
        // Deleting where no override is set is still OK on a connector that supports it. For the
        // output row it removes what the set stored.
        EXPECT_EQ(r.m_eDelete, LBoard_DeleteEdidOverride(m_pDevice, r.m_uiConnector));
    }
    EXPECT_EQ(LStatus_INVALID_PARAM, LBoard_SetEdidOverride(m_pDevice, 0, 128, nullptr));
}

TEST_F(StandInBoardTest, CustomCallsGiveTemperatures)
{
    uint32_t kelvin = 0;
    // Call 0 takes no input and writes a 4-byte board temperature; an output size of 3 is refused
    // below.
    ASSERT_EQ(0, LBoard_CustomCall(m_pDevice, 0, nullptr, 0, &kelvin, 4));
    EXPECT_EQ(31315u, kelvin);
    EXPECT_EQ(LStatus_INVALID_PARAM, LBoard_CustomCall(m_pDevice, 0, nullptr, 0, &kelvin, 3));

    // Call 1 takes a 4-byte FPGA index and fills 68 bytes: the temperature in the first 4, then a
    // name field of 64. Index 1 is the FPGA without a reading and 7 does not exist; both give 0
    // and "Invalid".
    const struct
    {
        uint32_t m_uiFpga;
        LStatus m_eStatus;
        uint32_t m_uiTemperature;
        const char* m_pszName;
    } rows[] = {{0, LStatus_OK, 32315, "Stand-in FPGA"},
                {1, LStatus_NO_MORE_DATA, 0, "Invalid"},
                {7, LStatus_NO_MORE_DATA, 0, "Invalid"}};
    for (const auto& r : rows)
    {
        SCOPED_TRACE(r.m_uiFpga);
        uint8_t out[68];
        // With this fill, the zero expected in the last byte proves that the call writes the name
        // field to its end, also when it answers NO_MORE_DATA.
        std::memset(out, 0xEE, sizeof(out));
        ASSERT_EQ(r.m_eStatus, LBoard_CustomCall(m_pDevice, 1, &r.m_uiFpga, 4, out, 68));
        uint32_t t = 1;
        // Copied out because a byte array has no alignment a uint32_t could be read through.
        std::memcpy(&t, out, 4);
        EXPECT_EQ(r.m_uiTemperature, t);
        EXPECT_STREQ(r.m_pszName, reinterpret_cast<const char*>(out + 4));
        EXPECT_EQ(0, out[67]);
    }
    EXPECT_EQ(LStatus_UNSUPPORTED, LBoard_CustomCall(m_pDevice, 2, nullptr, 0, &kelvin, 4));
    // A null device gives FAIL here, not the INVALID_PARAM of the record calls.
    EXPECT_EQ(LStatus_FAIL, LBoard_CustomCall(nullptr, 0, nullptr, 0, &kelvin, 4));
}

TEST_F(StandInBoardTest, FailingTemperatureReportGivesItsStatus)
{
    // A second load is refused while the library is loaded, so SetUp's board has to go before
    // another can take its place.
    Aurivox_UnLoad();
    AurivoxStandIn_Board board = AurivoxStandIn_DefaultBoard();
    // The temperature field also carries a failure: a status code put there comes back as the
    // status of the call.
    board.iTemperature = LStatus_HARDWARE_MALFUNCTION;
    AurivoxStandIn_SetBoards({board});
    ASSERT_EQ(0, Aurivox_Load());
    uint32_t kelvin = 7;
    EXPECT_EQ(LStatus_HARDWARE_MALFUNCTION, LBoard_CustomCall(Aurivox_GetDevice(0), 0, nullptr, 0, &kelvin, 4));
    // A failed report leaves the caller's value as it was.
    EXPECT_EQ(7u, kelvin);
}

TEST_F(StandInBoardTest, DeviceUsedAfterUnloadIsReported)
{
    Aurivox_UnLoad();
    // Misuse is counted here rather than ending the run, so that the status and the count can be
    // checked.
    AurivoxStandIn_SetAbortOnMisuse(false);
    uint32_t count = 0;
    // m_pDevice is stale on purpose: the call must recognise that it no longer names a loaded
    // device.
    EXPECT_EQ(LStatus_INVALID_PARAM, LBoard_GetConnectorCount(m_pDevice, &count));
    EXPECT_EQ(1u, AurivoxStandIn_MisuseCount());
    AurivoxStandIn_ClearMisuse();
    AurivoxStandIn_SetAbortOnMisuse(true);
    // TearDown unloads, so it is given a loaded library again.
    ASSERT_EQ(0, Aurivox_Load());
}

// Statements apply to the latest thing opened above them: edid and override to the connector "HDMI
// In 0", source and change to the video input, and all of these to board A. A second board line
// starts afresh. Names run to the end of the line and may hold spaces.
const char kDescription[] = R"(# a board for a server process
board Test board A
temperature 30000
fpga 31000 Main FPGA
connector in 43 0 HDMI In 0
edid 00FFFFFFFFFFFF00 0102
override
connector out 43 0 HDMI Out 0
videoin HDMI In 0
source 1920 1080 60 p yuv422 16
change 5 none
change 9 720 480 59 i rgb 1
board Test board B
)";

TEST(StandInBoardFileTest, DescriptionTextGivesTheBoards)
{
    std::vector<AurivoxStandIn_Board> boards;
    std::string error;
    ASSERT_TRUE(AurivoxStandIn_ParseBoards(kDescription, &boards, &error)) << error;
    ASSERT_EQ(2u, boards.size());
    const AurivoxStandIn_Board& a = boards[0];
    EXPECT_STREQ("Test board A", a.oInfo.szProductName);
    EXPECT_EQ(30000, a.iTemperature);
    ASSERT_EQ(1u, a.oFpgas.size());
    EXPECT_EQ("Main FPGA", a.oFpgas[0].oName);
    ASSERT_EQ(2u, a.oConnectors.size());
    EXPECT_STREQ("HDMI In 0", a.oConnectors[0].oInfo.szName);
    EXPECT_EQ(43u, a.oConnectors[0].oInfo.uiKind);
    EXPECT_EQ(1, a.oConnectors[0].oInfo.ucLinkFlags);
    // Blanks between hex groups are skipped: 8 bytes and 2 bytes make 10. The parser does not ask
    // for whole 128-byte blocks.
    EXPECT_EQ(10u, a.oConnectors[0].oEdid.size());
    EXPECT_EQ(0x02, a.oConnectors[0].oEdid[9]);
    EXPECT_TRUE(a.oConnectors[0].bOverrideControl);
    EXPECT_EQ(2, a.oConnectors[1].oInfo.ucLinkFlags);
    ASSERT_EQ(1u, a.oVideoInputs.size());
    const AurivoxStandIn_VideoInput& v = a.oVideoInputs[0];
    EXPECT_TRUE(v.oSource.bPresent);
    EXPECT_EQ(1920u, v.oSource.oTiming.uiHActive);
    // The trailing 16 of the source line is the signal type.
    EXPECT_EQ(LVideo_SignalType_HDMI, v.oSource.eSignalType);
    EXPECT_NE(0u, v.oSource.oTiming.uiFlags & LVideo_VidParamFlag_YUV);
    ASSERT_EQ(2u, v.oChanges.size());
    EXPECT_EQ(5u, v.oChanges[0].uiAtFrame);
    // "none" in a change means that the source goes away at that frame.
    EXPECT_FALSE(v.oChanges[0].oSource.bPresent);
    EXPECT_EQ(9u, v.oChanges[1].uiAtFrame);
    // Comparing with 1 works because the interlaced flag is bit 0; "i" in the change line sets it.
    EXPECT_EQ(1u, v.oChanges[1].oSource.oTiming.uiFlags & LVideo_VidParamFlag_INTERLACED);
    // Nothing of board A carries over into board B.
    EXPECT_TRUE(boards[1].oConnectors.empty());
}

TEST(StandInBoardFileTest, BadLinesAreNamed)
{
    // Lines count from 1, and most faults are answered with the form the statement should have.
    // The clientmemory rows break one rule each: 0x40000800 lies 2048 bytes past a page start, the
    // size is 0, the path is absent, the address is not a number, and 0xFFFFFFFFFFFFF000 plus 8192
    // runs over 64 bits.
    const struct
    {
        const char* m_pszText;
        const char* m_pszError;
    } rows[] = {
        {"connector in 43 0 X\n", "line 1: statement before the first board"},
        {"board B\nedid 00\n", "line 2: no connector"},
        {"board B\nconnector in 43 0 X\nedid 0G\n", "line 3: EDID bytes in hex, 1024 at most"},
        {"board B\nconnector sideways 43 0 X\n", "line 2: connector <in|out> <kind> <index> <name>"},
        {"board B\nsource 1 1 60 p rgb 16\n", "line 2: no video input"},
        {"board B\nvideoin V\nsource 0 1080 60 p rgb 16\n",
         "line 3: source <width> <height> <rate> <p|i> <rgb|yuv422> <signal>"},
        {"board B\nvideoin V\nchange 5 none\nchange 4 none\n",
         "line 4: change <frame, not below the last> <timing>|none"},
        {"board B\nbogus\n", "line 2: unknown statement"},
        {"board B\nclientmemory 0x40000800 4096 /tmp/m\n", "line 2: clientmemory <page-aligned bus> <bytes> <path>"},
        {"board B\nclientmemory 0x40000000 0 /tmp/m\n", "line 2: clientmemory <page-aligned bus> <bytes> <path>"},
        {"board B\nclientmemory 0x40000000 4096\n", "line 2: clientmemory <page-aligned bus> <bytes> <path>"},
        {"board B\nclientmemory 0x4000zz00 4096 /tmp/m\n", "line 2: clientmemory <page-aligned bus> <bytes> <path>"},
        {"board B\nclientmemory 0xFFFFFFFFFFFFF000 8192 /tmp/m\n",
         "line 2: clientmemory <page-aligned bus> <bytes> <path>"},
    };
    for (const auto& r : rows)
    {
        SCOPED_TRACE(r.m_pszText);
        // Starts with one board, so that a failed parse which cleared or added to the list would
        // show.
        std::vector<AurivoxStandIn_Board> boards(1);
        std::string error;
        EXPECT_FALSE(AurivoxStandIn_ParseBoards(r.m_pszText, &boards, &error));
        EXPECT_EQ(r.m_pszError, error);
        EXPECT_EQ(1u, boards.size()); // untouched
    }
}

TEST(StandInBoardFileTest, LoadTakesTheFileTheVariableNames)
{
    // mkstemp writes the name it chose over the X's, so this must be a writable array and not a
    // pointer to a literal.
    char path[] = "/tmp/standin-board-XXXXXX";
    const int fd = ::mkstemp(path);
    ASSERT_GE(fd, 0);
    // One less than sizeof leaves the terminating zero out of the file.
    ASSERT_EQ(static_cast<ssize_t>(sizeof(kDescription) - 1), ::write(fd, kDescription, sizeof(kDescription) - 1));
    ::close(fd);
    ::setenv(AURIVOX_STANDIN_BOARD_VARIABLE, path, 1);
    ASSERT_EQ(0, Aurivox_Load());
    ::unsetenv(AURIVOX_STANDIN_BOARD_VARIABLE);
    ::unlink(path);
    // The file and the variable are already gone here; the load has taken all it needs from them.
    EXPECT_EQ(2u, Aurivox_GetDeviceCount());
    uint32_t count = 0;
    ASSERT_EQ(0, LVideoIn_GetCount(Aurivox_GetDevice(0), &count));
    EXPECT_EQ(1u, count);
    Aurivox_UnLoad();
}
// Without a description file or boards set, the load makes no board and
// says on standard error what is missing.
TEST(StandInBoardFileTest, NoDescriptionAndNoBoardsIsSaid)
{
    ::unsetenv(AURIVOX_STANDIN_BOARD_VARIABLE);
    // A null pointer stands for the variable being unset, "" for it being set but empty. Both must
    // behave alike.
    for (const char* value : {static_cast<const char*>(nullptr), ""})
    {
        SCOPED_TRACE(value == nullptr ? "unset" : "empty");
        if (value != nullptr)
            ::setenv(AURIVOX_STANDIN_BOARD_VARIABLE, value, 1);
        ::testing::internal::CaptureStderr();
        // Naming no description is not an error: the load succeeds without boards, whereas a
        // description that is named but cannot be used makes it fail.
        EXPECT_EQ(0, Aurivox_Load());
        EXPECT_EQ("AURIVOX_STANDIN_BOARD: not set; no board\n", ::testing::internal::GetCapturedStderr());
        EXPECT_EQ(0u, Aurivox_GetDeviceCount());
        // Needed in each pass, as the second load would otherwise be refused as already loaded.
        Aurivox_UnLoad();
    }
    ::unsetenv(AURIVOX_STANDIN_BOARD_VARIABLE);
}
// A description file that cannot serve fails the load, with no misuse and
// no board, and names itself on standard error; a later load of a good one
// is not refused.
TEST(StandInBoardFileTest, ADescriptionThatCannotServeFailsTheLoadAndIsNamed)
{
    char folder[] = "/tmp/standin-boards-XXXXXX";
    ASSERT_NE(nullptr, ::mkdtemp(folder));
    const std::string base = folder;
    // Gives the path back even if the file could not be opened; the row's message would then
    // differ and the check would fail.
    auto Write = [&](const char* name, const std::string& text)
    {
        const std::string path = base + "/" + name;
        FILE* file = std::fopen(path.c_str(), "w");
        if (file != nullptr)
        {
            std::fputs(text.c_str(), file);
            std::fclose(file);
        }
        return path;
    };
    // Comment lines of 64 bytes, the last one cut to make size bytes.
    auto Comments = [](size_t size)
    {
        std::string text;
        // Each line is 2 + 61 + 1 = 64 bytes. The limit of 1048576 is exactly 16384 lines, so
        // nothing is cut there; one byte more adds a line that is cut to its "#".
        while (text.size() < size)
            text += "# " + std::string(61, 'c') + "\n";
        text.resize(size);
        return text;
    };
    struct Row
    {
        const char* szCase;
        std::string sPath;
        // The middle of the message only; the loop puts the variable, the path and the ending
        // around it.
        std::string sFault;
    };
    // The files are written while this table is built, so they exist before the first load. The
    // text at the limit is read whole and found to hold only comments, while one byte more is
    // refused for its length before its content matters. /dev/zero has no end, so only the limit
    // stops the reading.
    const Row rows[] = {
        {"missing", base + "/missing", "cannot be read: No such file or directory"},
        {"a directory", base, "is a directory"},
        {"empty", Write("empty", ""), "describes no board"},
        {"a garbage line", Write("garbage", "board B\nbogus\n"), "line 2: unknown statement"},
        // Read to its limit and no further.
        {"comments up to the limit", Write("at-limit", Comments(AURIVOX_STANDIN_BOARD_LIMIT)), "describes no board"},
        {"one byte past the limit", Write("past-limit", Comments(AURIVOX_STANDIN_BOARD_LIMIT + 1)),
         "is longer than 1048576 bytes"},
        {"a device that never ends", "/dev/zero", "is longer than 1048576 bytes"},
    };
    AurivoxStandIn_SetAbortOnMisuse(false);
    AurivoxStandIn_ClearMisuse();
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.szCase);
        ::setenv(AURIVOX_STANDIN_BOARD_VARIABLE, row.sPath.c_str(), 1);
        ::testing::internal::CaptureStderr();
        // No unload follows, because a failed load leaves nothing loaded and the next row can load
        // at once.
        EXPECT_EQ(LStatus_FAIL, Aurivox_Load());
        const std::string errors = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ("AURIVOX_STANDIN_BOARD: board description " + row.sPath + ": " + row.sFault + "; no board\n", errors);
        // A bad description is the user's fault and not a misuse of the library, so it must not be
        // counted as one.
        EXPECT_EQ(0u, AurivoxStandIn_MisuseCount());
        EXPECT_EQ(0u, Aurivox_GetDeviceCount());
        EXPECT_EQ(nullptr, Aurivox_GetDevice(0));
    }
    ::setenv(AURIVOX_STANDIN_BOARD_VARIABLE, Write("good", "board B\n").c_str(), 1);
    EXPECT_EQ(0, Aurivox_Load());
    EXPECT_EQ(1u, Aurivox_GetDeviceCount());
    Aurivox_UnLoad();
    ::unsetenv(AURIVOX_STANDIN_BOARD_VARIABLE);
    AurivoxStandIn_ClearMisuse();
    AurivoxStandIn_SetAbortOnMisuse(true);
    // rmdir needs an empty folder. "missing" is not listed because it was never made.
    for (const char* name : {"empty", "garbage", "at-limit", "past-limit", "good"})
        std::remove((base + "/" + name).c_str());
    ::rmdir(folder);
}

// The client memory a board names is its file on the bus while the library
// is loaded: bytes written on either side are seen on the other. A file
// shorter than the range stops the load.
TEST(StandInBoardFileTest, ClientMemoryIsTheNamedFileOnTheBusWhileLoaded)
{
    char path[] = "/tmp/standin-memory-XXXXXX";
    const int fd = ::mkstemp(path);
    ASSERT_GE(fd, 0);
    // Sizes the empty file to two pages, the whole range the board names.
    ASSERT_EQ(0, ::ftruncate(fd, 8192));
    const std::string text = std::string("board B\nclientmemory 0x40000000 8192 ") + path + "\n";
    std::vector<AurivoxStandIn_Board> boards;
    std::string error;
    ASSERT_TRUE(AurivoxStandIn_ParseBoards(text, &boards, &error)) << error;
    ASSERT_EQ(1u, boards[0].oClientMemory.size());
    EXPECT_EQ(0x40000000u, boards[0].oClientMemory[0].ui64Bus);
    EXPECT_EQ(8192u, boards[0].oClientMemory[0].ui64Size);
    EXPECT_EQ(path, boards[0].oClientMemory[0].oPath);

    AurivoxStandIn_SetBoards(boards);
    ASSERT_EQ(0, Aurivox_Load());
    // An address inside the second page, to show that the offset into the file carries on past the
    // first.
    uint8_t* memory = AurivoxStandIn_ResolveBus(0x40000000ull + 4096 + 5);
    ASSERT_NE(nullptr, memory);
    // The end of the range is exclusive.
    EXPECT_EQ(nullptr, AurivoxStandIn_ResolveBus(0x40000000ull + 8192));
    *memory = 0x5A;
    uint8_t byte = 0;
    // pread and pwrite take their own offset and leave the file position alone, so the two
    // directions do not disturb each other.
    ASSERT_EQ(1, ::pread(fd, &byte, 1, 4096 + 5));
    EXPECT_EQ(0x5A, byte);
    byte = 0xC3;
    ASSERT_EQ(1, ::pwrite(fd, &byte, 1, 7));
    EXPECT_EQ(0xC3, *AurivoxStandIn_ResolveBus(0x40000000ull + 7));
    Aurivox_UnLoad();
    EXPECT_EQ(nullptr, AurivoxStandIn_ResolveBus(0x40000000ull));

    // The boards set are still in place, so the next load asks for 8192 bytes of a file that now
    // has 4096.
    ASSERT_EQ(0, ::ftruncate(fd, 4096));
    AurivoxStandIn_SetAbortOnMisuse(false);
    AurivoxStandIn_ClearMisuse();
    EXPECT_EQ(LStatus_FAIL, Aurivox_Load());
    // Unlike a bad description, this is reported as a misuse, and the report names the file.
    ASSERT_EQ(1u, AurivoxStandIn_MisuseCount());
    EXPECT_NE(std::string::npos, AurivoxStandIn_MisuseReports()[0].find(path));
    AurivoxStandIn_ClearMisuse();
    AurivoxStandIn_SetAbortOnMisuse(true);
    EXPECT_EQ(0u, Aurivox_GetDeviceCount());
    // The failed load must leave no part of the range on the bus.
    EXPECT_EQ(nullptr, AurivoxStandIn_ResolveBus(0x40000000ull));
    AurivoxStandIn_SetBoards({});
    ::close(fd);
    ::unlink(path);
}
} // namespace
