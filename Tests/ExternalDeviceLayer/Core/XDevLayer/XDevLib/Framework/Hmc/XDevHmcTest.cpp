// The management controllers on the simulated firmware: presence from boot
// data and straps, block hand-over, the doorbell protocol and its time-outs,
// the data buffer's life, and controller 0's services.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <thread>
#include <string>
#include <vector>

#include "SimClock.h"
#include "XDevHmcBoard.h"

namespace XDevHmcTests
{

// Both controllers with recent firmware: controller 0 manages temperature and power.
class XDevHmcTest : public testing::Test
{
protected:
    // Version 0x0110 lies above the 0x0105 limit, so a reset also hands over the extra areas. In
    // the third argument 4 stands for temperature, 8 for power and 2 for interrupts, so 0x000C
    // gives controller 0 the first two and 0x0002 gives controller 1 the interrupts.
    XDevHmcTest()
    {
        board.Boot(0, 0x0110, 0x000C, 0, 7, -4);
        board.Boot(1, 0x0201, 0x0002);
    }
    // Uses EXPECT because gtest's ASSERT macros need a function returning void. A failed reset is
    // therefore recorded here, and the calling test still runs on with the device.
    XDevHmc& MakeAndReset()
    {
        XDevHmc& hmc = board.Make();
        EXPECT_EQ(LStatus_OK, hmc.Reset(1));
        return hmc;
    }
    HmcBoard board;
};


// Presence is settled while the device is made, so these checks need no reset. Controller 0's
// version gates both controllers: at 0x0102 even controller 1 with its good magic counts as
// absent, while 0x0103 is enough. After that each controller needs its own magic and its own
// strap, bit 24 for controller 0 and bit 25 for controller 1.
TEST(XDevHmcPresenceTest, PresenceFollowsBootDataAndStraps)
{
    struct SCase
    {
        const char* m_szLabel;
        uint16_t m_usVersion0;
        bool m_bMagic0;
        bool m_bMagic1;
        uint32_t m_uiStraps;
        // Bit 3 (value 8) asks for the long acknowledgement. It takes effect only when controller
        // 0 is present: the bad magic 0 row sets it too and still expects 0.
        uint16_t m_usOptions0;
        int m_bPresent0;
        int m_bPresent1;
        // False for the old boot data alone, where the version already decides and the strap
        // register must not be touched.
        bool m_bStrapsRead;
        const char* m_szDebug; // expected debug text, or null for none
        int m_bLongAck;
    };
    const SCase cases[] = {
        {"old boot data", 0x0102, true, true, sc_uiBothStraps, 0, 0, 0, false, nullptr, 0},
        {"both present", 0x0103, true, true, sc_uiBothStraps, 8, 1, 1, true, nullptr, 1},
        {"strap 0 clear", 0x0103, true, true, 1u << 25, 0, 0, 1, true,
         "HMC 0 has a valid boot data, but straping0 has disabled it, use VlnParFile to enabled it\n", 0},
        {"strap 1 clear", 0x0103, true, true, 1u << 24, 0, 1, 0, true,
         "HMC 1 has a valid boot data, but straping0 has disabled it, use VlnParFile to enabled it\n", 0},
        {"bad magic 0", 0x0103, false, true, sc_uiBothStraps, 8, 0, 1, true, nullptr, 0},
        {"bad magic 1", 0x0103, true, false, sc_uiBothStraps, 0, 1, 0, true, nullptr, 0},
    };
    // The message levels are shared by the whole process, so they are saved here and put back
    // after the loop. The debug level has to be on, or the strap messages would never reach the
    // captured output.
    int error = 0, user = 0, debug = 0;
    OsServices::GetMsgLevel(&error, &user, &debug);
    OsServices::SetMsgLevel(1, 1, 1);
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.m_szLabel);
        HmcBoard board;
        board.Boot(0, c.m_usVersion0, 0x000C, c.m_usOptions0, 0, 0, c.m_bMagic0);
        board.Boot(1, 0x0201, 0x0002, 0, 0, 0, c.m_bMagic1);
        testing::internal::CaptureStdout();
        XDevHmc& hmc = board.Make(c.m_uiStraps);
        std::string out = testing::internal::GetCapturedStdout();
        // Valid means that the boot data could be read, not that a controller was found: the row
        // with neither controller present expects 1 as well.
        EXPECT_EQ(1, hmc.IsValid());
        EXPECT_EQ(c.m_bPresent0, hmc.IsPresent(0));
        EXPECT_EQ(c.m_bPresent1, hmc.IsPresent(1));
        EXPECT_EQ(c.m_bPresent1, hmc.IsInterruptManage());
        EXPECT_EQ(c.m_bPresent0, hmc.IsTemperatureManageEnable());
        EXPECT_EQ(c.m_bPresent0, hmc.IsPowerManageEnable());
        EXPECT_EQ(c.m_bLongAck, hmc.IsLongAck());
        // The register contents cannot show whether the straps were consulted, so the access log
        // is searched for a read at their offset.
        bool strapsRead = false;
        for (const SSimRegAccess& a : board.regs.GetAccessLog())
            strapsRead = strapsRead || (!a.m_bWrite && a.m_uiOffset == sc_uiStraps);
        EXPECT_EQ(c.m_bStrapsRead, strapsRead);
        // A row without a message still checks that the word shared by both strap messages is
        // missing, so a bad magic must not be reported as a controller disabled by its strap.
        if (c.m_szDebug != nullptr)
            EXPECT_NE(std::string::npos, out.find(c.m_szDebug));
        else
            EXPECT_EQ(std::string::npos, out.find("straping0"));
    }
    OsServices::SetMsgLevel(error, user, debug);
}

// The text is built from the high version byte, the low version byte and the fifth Boot argument,
// each padded to three digits: 0x0107 with 3 becomes 001-007-003. The host base depends on the
// second argument of Make: 0 gives 0x6800, the default gives 0.
TEST(XDevHmcPresenceTest, FirmwareTextTemperatureOffsetAndHostBase)
{
    HmcBoard board;
    board.Boot(0, 0x0107, 0x000C, 0, 3, -12);
    board.Boot(1, 0x0201, 0x0002, 0, 9);
    XDevHmc& hmc = board.Make(sc_uiBothStraps, 0);
    CMString text;
    EXPECT_EQ(LStatus_OK, hmc.GetFirmwareVersion(text));
    EXPECT_STREQ("001-007-003", static_cast<const char*>(text));
    EXPECT_EQ(-12, hmc.GetTemperatureOffset());
    EXPECT_EQ(0x6800u, hmc.GetHostBase());
    EXPECT_EQ(0, hmc.IsRwCommandSupported());

    // Without a valid magic for controller 0 the text comes from controller 1
    // and no offset is reported.
    HmcBoard other;
    other.Boot(0, 0x0107, 0x000C, 0, 3, -12, false);
    other.Boot(1, 0x0201, 0x0002, 0, 9);
    XDevHmc& second = other.Make();
    // The same string object is reused, so the second text must replace the first. Here 0x0201
    // with 9 from controller 1 becomes 002-001-009.
    EXPECT_EQ(LStatus_OK, second.GetFirmwareVersion(text));
    EXPECT_STREQ("002-001-009", static_cast<const char*>(text));
    EXPECT_EQ(0, second.GetTemperatureOffset());
    EXPECT_EQ(0u, second.GetHostBase());
}

// A read error differs from boot data that merely offers no controller: it is reported, and the
// device as a whole becomes invalid.
TEST(XDevHmcPresenceTest, FailedBootDataReadLeavesTheDeviceInvalid)
{
    HmcBoard board;
    board.Boot(0, 0x0110, 0x000C);
    board.flash.FailReadsAt(0x1FE80);
    testing::internal::CaptureStdout();
    XDevHmc& hmc = board.Make();
    EXPECT_GE(CountReports(testing::internal::GetCapturedStdout()), 1);
    EXPECT_EQ(0, hmc.IsValid());
}

// Follows one reset through the registers, the firmware's view of the blocks and the block
// contents. Controller 1's block starts 0x1000 bytes after controller 0's in the same data buffer,
// so every address of controller 1 is derived from the bus base plus 0x1000.
TEST_F(XDevHmcTest, ResetHandsBothBlocksOverAtTheirBusAddresses)
{
    // Filled with ones before the reset, so that the cleared bits can be told from the ones that
    // must survive.
    board.regs.Poke(sc_uiDebugCtl0, 0xFFFFFFFF);
    board.regs.Poke(sc_uiDebugCtl1, 0xFFFFFFFF);
    XDevHmc& hmc = MakeAndReset();
    uint64_t bus = board.memory.GetBusBase();
    // The register takes the bus address in units of 4096 bytes, cut to 28 bits, with bit 29 set.
    // Bits 12 to 39 of the address survive, and the low 12 bits are lost, so a block must start on
    // a 4096-byte boundary.
    EXPECT_EQ(((bus >> 12) & 0x0FFFFFFF) | 0x20000000, board.regs.Peek(sc_uiVin0Eco));
    EXPECT_EQ((((bus + 0x1000) >> 12) & 0x0FFFFFFF) | 0x20000000, board.regs.Peek(sc_uiVin1Eco));
    EXPECT_EQ(bus + 0x1000, board.firmware.GetBlockBus(1));
    EXPECT_EQ(1, hmc.IsDataAllocated());
    EXPECT_EQ(1, hmc.IsBlockSetUp(0));
    EXPECT_EQ(1, hmc.IsBlockSetUp(1));
    // Debug control cleared in two steps.
    EXPECT_EQ(0x00FFFFFFu, board.regs.Peek(sc_uiDebugCtl0));
    // Reading the register at the end shows only the last value, so the order comes from the write
    // log. The top byte goes from 0xFF to 0x09 and then to 0, while the low 24 bits keep their
    // ones in both writes.
    std::vector<uint32_t> debugWrites;
    for (const SSimRegAccess& a : board.regs.GetWriteLog())
        if (a.m_uiOffset == sc_uiDebugCtl1)
            debugWrites.push_back(a.m_uiValue);
    EXPECT_EQ((std::vector<uint32_t>{0x09FFFFFF, 0x00FFFFFF}), debugWrites);

    // Extra areas above version 0x105, and controller 1's counter areas and tables.
    uint8_t* block0 = board.Block(0);
    uint8_t* block1 = board.Block(1);
    EXPECT_EQ(0x12, Rd16(block0 + 0x4C));
    EXPECT_EQ(4, block0[0x40] & 4);
    EXPECT_EQ(0x13, Rd16(block1 + 0x4C));
    EXPECT_EQ(4, block1[0x40] & 4);
    EXPECT_EQ(0xA00u, Rd32(block1 + 0xF0));
    // Each FPGA has 0x80 bytes of counters from 0x800, so the last area starts at 0x980 and ends
    // at 0xA00, the offset stored at 0xF0. The tables are 0x4000 bytes apart and the block stores
    // an offset 0x80 bytes into each: for n = 1 it holds 0x5080 while the mapped table starts at
    // 0x5000.
    for (uint32_t n = 0; n < 4; ++n)
    {
        EXPECT_EQ(0x800 + 0x80 * n, Rd32(block1 + 0xB0 + 4 * n));
        EXPECT_EQ(0x1080 + 0x4000 * n, Rd32(block1 + 0xA0 + 4 * n));
        XBuffer table;
        volatile uint8_t* mapped = nullptr;
        ASSERT_EQ(LStatus_OK, hmc.GetFpgaTable(n, table, mapped));
        EXPECT_EQ(block1 + 0x1000 + 0x4000 * n, mapped);
        // The table's bus address counts from the start of the whole buffer: 0x1000 to reach
        // controller 1's block and another 0x1000 to reach its first table.
        EXPECT_EQ(bus + 0x2000 + 0x4000 * n, table.m_aoPlanes[0].m_uiAddress);
        EXPECT_EQ(0x4000u, table.m_aoPlanes[0].m_uiWidthInBytes);
    }
}

// Pins the limit from below: 0x0105 itself must not get the extra areas, only a higher version
// does. Both controllers stand at the limit, so both fields at 0x4C stay 0.
TEST(XDevHmcGateTest, NoExtraAreaAtVersion0x105)
{
    HmcBoard board;
    board.Boot(0, 0x0105, 0x000C);
    board.Boot(1, 0x0105, 0x0002);
    XDevHmc& hmc = board.Make();
    ASSERT_EQ(LStatus_OK, hmc.Reset(0));
    EXPECT_EQ(0, Rd16(board.Block(0) + 0x4C));
    EXPECT_EQ(0, board.Block(0)[0x40]);
    EXPECT_EQ(0, Rd16(board.Block(1) + 0x4C));
    // One message per block hand-over, none for the extra areas.
    EXPECT_EQ(1u, board.firmware.GetMessages(0).size());
    EXPECT_EQ(1u, board.firmware.GetMessages(1).size());
}

// Message indexes have 16 bits: 0xFFFF + 1 becomes 0, and the message after it gets 1. Index 0 is
// an ordinary index, so neither the sender nor the wait for the acknowledgement may take it for a
// failure.
TEST_F(XDevHmcTest, DoorbellWrapsToZero)
{
    XDevHmc& hmc = MakeAndReset();
    board.regs.Poke(sc_uiDoorbell0, 0xFFFF);
    EXPECT_EQ(0u, hmc.SendHmcMessage(0, XDevHmc::eMsgSyncAck));
    EXPECT_EQ(0u, board.firmware.GetMessages(0).back());
    EXPECT_EQ(0, Rd16(board.Block(0) + 4));
    EXPECT_EQ(LStatus_OK, hmc.SyncHmcMessageAck(0, 0, nullptr));
    EXPECT_EQ(1u, hmc.SendHmcMessage(0, XDevHmc::eMsgNoSync));
}

// Each poll takes 100000 ns, so 200 polls last 20 ms and 5200 polls last 520 ms. The last row
// shows that controller 0's long acknowledgement option does not lengthen the wait for controller
// 1.
TEST_F(XDevHmcTest, UnacknowledgedMessagesTimeOutAfterTheirPolls)
{
    struct SCase
    {
        const char* m_szLabel;
        uint16_t m_usOptions0;
        uint32_t m_uiController;
        uint64_t m_uiPolls;
    };
    const SCase cases[] = {
        {"controller 0", 0, 0, 200},
        {"controller 0 long acknowledgement", 8, 0, 5200},
        {"controller 1 (no long acknowledgement)", 8, 1, 200},
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.m_szLabel);
        HmcBoard b;
        b.Boot(0, 0x0110, 0x000C, c.m_usOptions0);
        b.Boot(1, 0x0201, 0x0002);
        XDevHmc& hmc = b.Make();
        ASSERT_EQ(LStatus_OK, hmc.Reset(0));
        // Switched off after the reset, because the hand-over of the blocks sends messages of its
        // own that need their acknowledgement.
        b.firmware.SetAckMode(c.m_uiController, SimHmcFirmware::eAckNever);
        SimClock clock;
        uint64_t start = clock.NowNs();
        testing::internal::CaptureStdout();
        EXPECT_EQ(LStatus_TIMEOUT, hmc.Pause(c.m_uiController, 1));
        std::string out = testing::internal::GetCapturedStdout();
        // The elapsed time is compared exactly, so one poll too many or too few fails the test.
        EXPECT_EQ(c.m_uiPolls * 100000u, clock.NowNs() - start);
        char expected[128];
        // The report must name the index that was sent and the one still standing in the block at
        // offset 4, which is the last index the firmware acknowledged.
        snprintf(expected, sizeof(expected), "XDevHmc::WaitHmcMessageAck: HMC%u MsgIndex = 0x%04X, MsgAck = 0x%04X\n",
                 c.m_uiController, b.firmware.GetMessages(c.m_uiController).back(),
                 Rd16(b.Block(c.m_uiController) + 4));
        EXPECT_NE(std::string::npos, out.find(expected)) << out;
        EXPECT_EQ(1, CountReports(out));
    }
}

// A wait must compare the acknowledgement with its own index and not accept just any change.
// Message N times out, message N + 1 makes the firmware acknowledge N, and the second wait must
// still time out because N is not N + 1.
TEST_F(XDevHmcTest, LateAcknowledgementIsAFailureOfTheMessageItHangsOn)
{
    XDevHmc& hmc = MakeAndReset();
    board.firmware.SetAckMode(0, SimHmcFirmware::eAckLate);
    SimClock clock;
    testing::internal::CaptureStdout();
    EXPECT_EQ(LStatus_TIMEOUT, hmc.KillTemperatureManage(1));
    // The next message releases the previous acknowledgement only.
    EXPECT_EQ(LStatus_TIMEOUT, hmc.KillTemperatureManage(0));
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(2, CountReports(out));
    const std::vector<uint32_t>& messages = board.firmware.GetMessages(0);
    // The block ends up holding the index of the message before the last one.
    EXPECT_EQ(messages[messages.size() - 2], Rd16(board.Block(0) + 4));
}

TEST_F(XDevHmcTest, ReleaseClearsTheSoftwareInterruptsAndGivesTheBufferBack)
{
    XDevHmc& hmc = MakeAndReset();
    // Every bit is set beforehand to show that the release touches bits 22 and 23 alone:
    // 0xFFFFFFFF without 0x00C00000 is 0xFF3FFFFF. At 0x665C bit 0 has to survive in the same way.
    board.regs.Poke(0x6DC, 0xFFFFFFFF);
    board.regs.Poke(0x665C, 0x00C00001);
    // Drops the writes made by the reset, so that the log checked below holds those of the release
    // alone.
    board.regs.ClearAccessLog();
    EXPECT_EQ(LStatus_OK, hmc.DeAllocatedData(1));
    EXPECT_EQ(0xFF3FFFFFu, board.regs.Peek(0x6DC));
    EXPECT_EQ(0x00000001u, board.regs.Peek(0x665C));
    std::vector<uint32_t> clears;
    for (const SSimRegAccess& a : board.regs.GetWriteLog())
        if (a.m_uiOffset == 0x75C)
            clears.push_back(a.m_uiValue);
    // Comparing the whole list demands exactly one write to 0x75C, carrying the two software
    // interrupt bits and no others.
    EXPECT_EQ(std::vector<uint32_t>{0x00C00000}, clears);
    EXPECT_EQ(0u, board.regs.Peek(sc_uiVin0Eco));
    EXPECT_EQ(0u, board.regs.Peek(sc_uiVin1Eco));
    EXPECT_EQ(nullptr, board.firmware.GetBlock(1));
    EXPECT_EQ(0, hmc.IsDataAllocated());
    EXPECT_EQ(0, hmc.IsBlockSetUp(0));
    EXPECT_EQ(0, board.memory.GetLiveCount());
    uint32_t a = 0, b = 0, c = 0;
    // With the buffer gone there is no block to read the log from, so the call has to fail.
    EXPECT_EQ(LStatus_FAIL, hmc.GetTemperatureLog(a, b, c));
}

// A command holds the kind, the register offset, the value and the mask. Kind 1 is a masked write
// and gives no result; kinds 0 and 2 each return one value. The list is laid out at 0x80 in
// controller 0's block and the results are collected from 0x200 on.
TEST_F(XDevHmcTest, ExecuteRwCommandRunsTheListAndReturnsTheReads)
{
    XDevHmc& hmc = MakeAndReset();
    board.regs.Poke(0x1234, 0x55);
    board.regs.Poke(0x0100, 0xFFFF0000);
    CMArray<XDevHmc::SAccessCmd> commands;
    commands.Add({1, 0x10100, 0x0000ABCD, 0x0000FFFF}); // only the low 16 bits of the offset are sent
    commands.Add({0, 0x1234, 0, 0});
    commands.Add({2, 0x0100, 0, 0});
    CMArray<unsigned int> results;
    ASSERT_EQ(LStatus_OK, hmc.ExecuteRwCommand(commands, results));
    ASSERT_EQ(2, results.GetCount());
    EXPECT_EQ(0x55u, results[0]);
    // Shows both the mask and the order: the write replaced the low half of 0xFFFF0000 with 0xABCD
    // before the last command read the register.
    EXPECT_EQ(0xFFFFABCDu, results[1]);
    const std::vector<SimHmcFirmware::SCommand>& run = board.firmware.GetCommands();
    ASSERT_EQ(3u, run.size());
    EXPECT_TRUE(run[0].m_bWrite);
    EXPECT_EQ(0x100u, run[0].m_uiRegister);
    EXPECT_FALSE(run[1].m_bWrite);
    EXPECT_EQ(0x1234u, run[1].m_uiRegister);
    uint8_t* block = board.Block(0);
    // A write entry takes 12 bytes and a read entry 8, so the entries start at 0, 12 and 20 and
    // the end entry follows at 28. Each read entry stores at byte 6 where its result goes, 0x200
    // for the first and 0x204 for the second.
    EXPECT_EQ(0x11, Rd16(block + 0x80 + 12));
    EXPECT_EQ(0x200, Rd16(block + 0x80 + 12 + 6));
    EXPECT_EQ(0x204, Rd16(block + 0x80 + 20 + 6));
    EXPECT_EQ(0u, Rd32(block + 0x80 + 28)); // end entry
    EXPECT_EQ(0, block[0x41] & 1);

    // An empty list: only the end entry, one message, no results.
    size_t messages = board.firmware.GetMessages(0).size();
    CMArray<XDevHmc::SAccessCmd> none;
    ASSERT_EQ(LStatus_OK, hmc.ExecuteRwCommand(none, results));
    // The array still held the two values of the previous run, so the call must empty it even when
    // there is nothing to read.
    EXPECT_EQ(0, results.GetCount());
    EXPECT_EQ(messages + 1, board.firmware.GetMessages(0).size());
    EXPECT_EQ(3u, board.firmware.GetCommands().size());
}

// The list has the 0x180 = 384 bytes from 0x80 up to the results at 0x200, and a 4-byte end entry
// must fit as well. 31 writes take 372 bytes and fit, 32 fill all 384 and leave no room for the
// end. One write and 46 reads take 380 and just fit; a second write makes 392.
TEST_F(XDevHmcTest, ExecuteRwCommandRefusesListsLongerThanTheirArea)
{
    XDevHmc& hmc = MakeAndReset();
    struct SCase
    {
        int m_iWrites;
        int m_iReads;
        LStatus m_eResult;
    };
    const SCase cases[] = {
        {31, 0, LStatus_OK}, {32, 0, LStatus_INVALID_PARAM}, {0, 47, LStatus_OK}, {0, 48, LStatus_INVALID_PARAM},
        {1, 46, LStatus_OK}, {2, 46, LStatus_INVALID_PARAM},
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.m_iWrites << " writes, " << c.m_iReads << " reads");
        CMArray<XDevHmc::SAccessCmd> commands;
        for (int i = 0; i < c.m_iWrites; ++i)
            commands.Add({1, 0x100, 1, 1});
        for (int i = 0; i < c.m_iReads; ++i)
            commands.Add({0, 0x104, 0, 0});
        CMArray<unsigned int> results;
        size_t messages = board.firmware.GetMessages(0).size();
        testing::internal::CaptureStdout();
        EXPECT_EQ(c.m_eResult, hmc.ExecuteRwCommand(commands, results));
        int reports = CountReports(testing::internal::GetCapturedStdout());
        bool accepted = c.m_eResult == LStatus_OK;
        EXPECT_EQ(accepted ? 0 : 1, reports);
        // A refused list must not ring the doorbell, as the firmware would otherwise run a list
        // that was never written completely.
        EXPECT_EQ(messages + (accepted ? 1 : 0), board.firmware.GetMessages(0).size());
        EXPECT_EQ(accepted ? c.m_iReads : 0, results.GetCount());
    }
}

TEST_F(XDevHmcTest, ExecuteRwCommandWithoutAcknowledgementReturnsNoResults)
{
    XDevHmc& hmc = MakeAndReset();
    board.firmware.SetAckMode(0, SimHmcFirmware::eAckNever);
    // Planted where the first result would be read. Neither this value nor the 7 already in the
    // caller's array may come back after a time-out.
    Wr32(board.Block(0) + 0x200, 0x12345678); // stale result
    CMArray<XDevHmc::SAccessCmd> commands;
    commands.Add({0, 0x1234, 0, 0});
    CMArray<unsigned int> results;
    results.Add(7);
    SimClock clock;
    testing::internal::CaptureStdout();
    EXPECT_EQ(LStatus_TIMEOUT, hmc.ExecuteRwCommand(commands, results));
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(0, results.GetCount());
    EXPECT_TRUE(board.firmware.GetCommands().empty());
}

// With neither controller present nothing uses the data buffer: a reset keeps
// none, so its CPU window stays free for the rest of the board.
TEST(XDevHmcNoControllerTest, KeepsNoDataBuffer)
{
    struct SCase
    {
        const char* m_szLabel;
        uint16_t m_usVersion0;
        uint32_t m_uiStraps;
    };
    const SCase cases[] = {
        {"old boot data", 0x0102, sc_uiBothStraps},
        {"both straps clear", 0x0110, 0},
    };
    int error = 0, user = 0, debug = 0;
    OsServices::GetMsgLevel(&error, &user, &debug);
    // Debug text is turned off because the row with both straps clear has valid boot data, which
    // makes the device print its strap messages.
    OsServices::SetMsgLevel(error, user, 0);
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.m_szLabel);
        HmcBoard board;
        board.Boot(0, c.m_usVersion0, 0x000C);
        board.Boot(1, 0x0201, 0x0002);
        XDevHmc& hmc = board.Make(c.m_uiStraps);
        ASSERT_EQ(0, hmc.IsPresent(0));
        ASSERT_EQ(0, hmc.IsPresent(1));
        // The second reset repeats the failure, so a buffer left behind by either pass would show
        // in the live count.
        for (int i = 0; i < 2; ++i)
        {
            EXPECT_EQ(LStatus_FAIL, hmc.Reset(1));
            EXPECT_EQ(0, board.memory.GetLiveCount());
            EXPECT_EQ(0, hmc.IsDataAllocated());
        }
        uint32_t a = 0, b = 0, t = 0;
        EXPECT_EQ(LStatus_FAIL, hmc.GetTemperatureLog(a, b, t));
        // Releasing when nothing was allocated counts as success and must not change the live
        // count.
        EXPECT_EQ(LStatus_OK, hmc.DeAllocatedData(1));
        EXPECT_EQ(0, board.memory.GetLiveCount());
    }
    OsServices::SetMsgLevel(error, user, debug);
}

// Controller 1 drops out through its bad magic, and the reset must still succeed for controller 0
// alone. The live count stays at 1 over three resets, so a repeated reset may not leave an earlier
// buffer behind.
TEST(XDevHmcController0OnlyTest, KeepsItsServicesAndReusesNoLeakedBuffer)
{
    HmcBoard board;
    board.Boot(0, 0x0110, 0x000C, 0, 0, 0);
    board.Boot(1, 0x0201, 0x0002, 0, 0, 0, false);
    XDevHmc& hmc = board.Make();
    ASSERT_EQ(0, hmc.IsPresent(1));
    for (int i = 0; i < 3; ++i)
    {
        ASSERT_EQ(LStatus_OK, hmc.Reset(1));
        EXPECT_EQ(1, hmc.IsDataAllocated());
        EXPECT_EQ(1, board.memory.GetLiveCount());
    }
    uint8_t* block = board.firmware.GetBlock(0);
    ASSERT_NE(nullptr, block);
    // Three different values, so that a mixed-up order of the three outputs would be noticed.
    Wr32(block + 0x08, 11);
    Wr32(block + 0x0C, 22);
    Wr32(block + 0x10, 33);
    uint32_t a = 0, b = 0, c = 0;
    ASSERT_EQ(LStatus_OK, hmc.GetTemperatureLog(a, b, c));
    EXPECT_EQ(11u, a);
    EXPECT_EQ(22u, b);
    EXPECT_EQ(33u, c);
    CMArray<XDevHmc::SAccessCmd> commands;
    commands.Add({0, 0x310, 0, 0});
    CMArray<unsigned int> results;
    ASSERT_EQ(LStatus_OK, hmc.ExecuteRwCommand(commands, results));
    ASSERT_EQ(1, results.GetCount());
    // Offset 0x310 holds the straps given to the board, so the value read through the firmware can
    // be compared with a known one.
    EXPECT_EQ(sc_uiBothStraps, results[0]);
    EXPECT_EQ(LStatus_OK, hmc.DeAllocatedData(1));
    EXPECT_EQ(0, board.memory.GetLiveCount());
}

// An allocation can succeed and still deliver a buffer without addresses. It must be destroyed at
// once, since the device does not count it as allocated and nothing would free it later. The
// second call shows that the failure leaves nothing behind that blocks a new attempt.
TEST(XDevHmcController0OnlyTest, BufferWithoutAddressesIsDestroyed)
{
    HmcBoard board;
    board.Boot(0, 0x0110, 0x000C);
    XDevHmc& hmc = board.Make();
    board.memory.SetFailure(SimHmcMemory::eFailNullAddresses);
    testing::internal::CaptureStdout();
    EXPECT_EQ(LStatus_FAIL, hmc.AllocateData());
    EXPECT_EQ(1, CountReports(testing::internal::GetCapturedStdout()));
    EXPECT_EQ(0, board.memory.GetLiveCount());
    EXPECT_EQ(0, hmc.IsDataAllocated());
    board.memory.SetFailure(SimHmcMemory::eFailNone);
    EXPECT_EQ(LStatus_OK, hmc.AllocateData());
    EXPECT_EQ(1, board.memory.GetLiveCount());
}

// The switch bits at 0x44 have the same values as the abilities in the boot data: 4 for
// temperature, 8 for power and 2 for interrupts. An argument of 1 sets the bit and so turns the
// service off; 0 turns it on again.
TEST_F(XDevHmcTest, SwitchesPauseAndReload)
{
    XDevHmc& hmc = MakeAndReset();
    uint8_t* block0 = board.Block(0);
    uint32_t a = 0, b = 0, c = 0;
    EXPECT_EQ(LStatus_OK, hmc.GetTemperatureLog(a, b, c));
    EXPECT_EQ(LStatus_OK, hmc.KillTemperatureManage(1));
    EXPECT_EQ(4, block0[0x44] & 4);
    // A service that was switched off answers with its own status, unlike the plain failure after
    // the buffer has been released.
    EXPECT_EQ(LStatus_UNSUPPORTED, hmc.GetTemperatureLog(a, b, c));
    EXPECT_EQ(LStatus_OK, hmc.KillTemperatureManage(0));
    EXPECT_EQ(LStatus_OK, hmc.GetTemperatureLog(a, b, c));
    EXPECT_EQ(LStatus_OK, hmc.KillPowerManage(1));
    EXPECT_EQ(8, block0[0x44] & 8);
    EXPECT_EQ(LStatus_OK, hmc.KillInterruptManage(1));
    EXPECT_EQ(2, board.Block(1)[0x44] & 2);

    EXPECT_EQ(LStatus_OK, hmc.Pause(1, 1));
    EXPECT_EQ(2, board.Block(1)[0x40] & 2);
    EXPECT_EQ(LStatus_OK, hmc.Pause(1, 2)); // only bit 0 counts
    EXPECT_EQ(0, board.Block(1)[0x40] & 2);
    size_t messages = board.firmware.GetMessages(0).size();
    EXPECT_EQ(LStatus_OK, hmc.ReloadConfig(0));
    EXPECT_EQ(messages + 1, board.firmware.GetMessages(0).size());
    EXPECT_EQ(0, block0[0x40] & 8);

    testing::internal::CaptureStdout();
    EXPECT_EQ(LStatus_FAIL, hmc.ReloadConfig(2));
    EXPECT_EQ(LStatus_FAIL, hmc.Pause(2, 1));
    // Both calls refuse controller 2, but together they leave a single report, so only one of them
    // reports the bad index.
    EXPECT_EQ(1, CountReports(testing::internal::GetCapturedStdout()));
}

// Two kinds of refusal: a present controller that lacks the ability is reported, while an absent
// controller fails silently. The strap value has only bit 24 set, which leaves controller 0 as the
// only one.
TEST(XDevHmcSwitchTest, RefusesWhatTheBootDataDoesNotOffer)
{
    HmcBoard board;
    board.Boot(0, 0x0110, 0x0004); // temperature only
    XDevHmc& hmc = board.Make(1u << 24);
    ASSERT_EQ(LStatus_OK, hmc.Reset(0));
    testing::internal::CaptureStdout();
    EXPECT_EQ(LStatus_FAIL, hmc.KillPowerManage(1));
    EXPECT_EQ(1, CountReports(testing::internal::GetCapturedStdout()));
    // Controller 1 absent: refused without a report.
    testing::internal::CaptureStdout();
    EXPECT_EQ(LStatus_FAIL, hmc.KillInterruptManage(1));
    EXPECT_EQ(LStatus_FAIL, hmc.Pause(1, 1));
    EXPECT_EQ(LStatus_FAIL, hmc.ReloadConfig(1));
    XBuffer table;
    volatile uint8_t* mapped = nullptr;
    EXPECT_EQ(LStatus_FAIL, hmc.GetFpgaTable(0, table, mapped));
    EXPECT_EQ(0, CountReports(testing::internal::GetCapturedStdout()));
}

// A bad block id disables that controller alone. The reset still succeeds and controller 0 stays
// usable. Unlike an absent controller, this one is present, so each refused call is reported.
TEST(XDevHmcBlockIdTest, ABlockWithTheWrongIdStaysUnusable)
{
    HmcBoard board;
    board.Boot(0, 0x0110, 0x000C);
    board.Boot(1, 0x0201, 0x0002);
    board.firmware.SetBlockId(1, 0);
    XDevHmc& hmc = board.Make();
    testing::internal::CaptureStdout();
    EXPECT_EQ(LStatus_OK, hmc.Reset(0));
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(1, hmc.IsDataAllocated());
    EXPECT_EQ(1, hmc.IsBlockSetUp(0));
    EXPECT_EQ(0, hmc.IsBlockSetUp(1));
    testing::internal::CaptureStdout();
    EXPECT_EQ(LStatus_FAIL, hmc.Pause(1, 1));
    // The interrupt calls return 1 for success and 0 for a refusal, not an LStatus value.
    EXPECT_EQ(0, hmc.EnableInterrupt(XInterruptHandler::eCrtcField, 0));
    EXPECT_GE(CountReports(testing::internal::GetCapturedStdout()), 2);
}

// Taking the next index and ringing the doorbell must be one step for all threads. If two senders
// could read the same doorbell value, both would send the same index and could not tell their
// acknowledgements apart.
TEST_F(XDevHmcTest, ConcurrentSendersGetDistinctIndexes)
{
    XDevHmc& hmc = MakeAndReset();
    // Starting from 0 makes the expected indexes 1 to 600, far from the wrap at 0xFFFF.
    board.regs.Poke(sc_uiDoorbell0, 0);
    size_t before = board.firmware.GetMessages(0).size();
    constexpr int sc_iPerThread = 300;
    std::vector<uint32_t> got[2];
    std::thread threads[2];
    // The thread number is captured by value because the loop changes it while the threads run.
    // Each thread fills its own vector, so the test itself needs no lock.
    for (int t = 0; t < 2; ++t)
        threads[t] = std::thread(
            [&, t]
            {
                for (int i = 0; i < sc_iPerThread; ++i)
                    got[t].push_back(hmc.SendHmcMessage(0, XDevHmc::eMsgNoSync));
            });
    for (std::thread& thread : threads)
        thread.join();
    std::vector<uint32_t> all(got[0]);
    all.insert(all.end(), got[1].begin(), got[1].end());
    std::sort(all.begin(), all.end());
    // After sorting, position i must hold i + 1. A duplicate or a skipped index would shift the
    // values and fail here.
    for (int i = 0; i < 2 * sc_iPerThread; ++i)
        EXPECT_EQ(static_cast<uint32_t>(i + 1), all[static_cast<size_t>(i)]);
    EXPECT_EQ(before + 2 * sc_iPerThread, board.firmware.GetMessages(0).size());
    EXPECT_EQ(static_cast<uint32_t>(2 * sc_iPerThread), board.regs.Peek(sc_uiDoorbell0));
}

} // namespace XDevHmcTests
