// The splitter's DDC pass-through buses: chunked EDID reads through the
// chip's DDC master (offsets, copy lengths, not-ready retries), the refused
// device and write, owner sessions across threads, and reads on both buses
// from two threads.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Lt86102sxBoard.h"
#include "MessageCapture.h"
#include "XDdcThruLT86102SX.h"

namespace XDdcThruLT86102SXTests
{

// Drives both DDC buses of a splitter built on a simulated board and compares the bytes returned,
// the register writes, FIFO reads and reported messages with fixed expectations. A test takes a
// bus, opens it for a session id, reads with that id and closes it again. The simulated chip logs
// what reaches it, so tests clear the log just before the step they judge. Time runs on the
// board's clock, which lets waits be checked in milliseconds. The last tests add threads to check
// session ownership and two buses sharing one chip.
typedef Lt86102sxBoard::SWrite SWrite;

class XDdcThruLT86102SXTest : public Lt86102sxBoard
{
protected:
    // Make() can be called here because the board base class is fully built before this member.
    // The splitter is also destroyed before the board.
    XDdcThruLT86102SXTest() : m_poSplitter(Make()) {}

    // The pointer is dereferenced unchecked, so index must name an existing bus; the tests use 0
    // and 1.
    XI2c& Bus(unsigned int index) { return *m_poSplitter->GetDdcBus(index); }

    std::unique_ptr<XDevSplitterLT86102SX> m_poSplitter;
};

TEST_F(XDdcThruLT86102SXTest, ReadsAreCarriedOutInChunksOf32)
{
    // Expected offsets advance by 32 from the start and are taken modulo 256: 64 bytes at 224 need
    // commands at 224 and then 256, which is 0. A partial last chunk still costs a whole command,
    // as with 48 bytes at 16.
    const struct
    {
        const char* m_szCase;
        unsigned int m_uiOffset;
        unsigned int m_uiSize;
        std::vector<uint8_t> m_aucOffsets;
    } cases[] = {
        {"128 at 128", 128, 128, {128, 160, 192, 224}}, {"20: one chunk", 0, 20, {0}},
        {"48: 32 then 16", 16, 48, {16, 48}},           {"32 at 240", 240, 32, {240}},
        {"64 at 224 wraps", 224, 64, {224, 0}},         {"a whole EDID", 0, 256, {0, 32, 64, 96, 128, 160, 192, 224}},
    };
    XI2c& ddc = Bus(0);
    unsigned int session = 0;
    ASSERT_EQ(LStatus_OK, ddc.Open(session, 100000, 20000));
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.m_szCase);
        m_oChip.ClearLog();
        // Eight spare bytes hold a marker, so a copy of a full 32-byte chunk into a 20-byte
        // request would show up as overwritten markers.
        std::vector<uint8_t> buffer(c.m_uiSize + 8, 0x5A);
        EXPECT_LE(0, ddc.Read(session, 0xA0, 1, c.m_uiOffset, buffer.data(), c.m_uiSize));
        EXPECT_EQ(c.m_aucOffsets, m_oChip.GetDdcOffsets());
        // The FIFO is read 32 bytes at a time even when fewer are wanted; for size 20 the other 12
        // must be dropped, not copied.
        EXPECT_EQ(std::vector<unsigned int>(c.m_aucOffsets.size(), 32u), m_oChip.GetFifoReads());
        // The mask wraps the index as the offsets do: with offset 224, i = 32 gives 256, so byte 0
        // of the monitor is expected.
        for (unsigned int i = 0; i < c.m_uiSize; ++i)
            ASSERT_EQ(m_aucMonitor[0][(c.m_uiOffset + i) & 0xFF], buffer[i]) << i;
        // Nothing past the requested size.
        for (unsigned int i = c.m_uiSize; i < buffer.size(); ++i)
            ASSERT_EQ(0x5A, buffer[i]) << i;
    }
    EXPECT_EQ(LStatus_OK, ddc.Close(session));
}

TEST_F(XDdcThruLT86102SXTest, EachReadSetsTheMasterUpForItsOutput)
{
    // The value expected in register 0xA3 is the only write that depends on the bus.
    const struct
    {
        unsigned int m_uiIndex;
        uint8_t m_ucSelect;
    } cases[] = {{0, 0x06}, {1, 0x02}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.m_uiIndex);
        // Cleared before Open, so a register write made by Open would also appear in the list
        // compared below.
        m_oChip.ClearLog();
        XI2c& ddc = Bus(c.m_uiIndex);
        unsigned int session = 0;
        ASSERT_EQ(LStatus_OK, ddc.Open(session, 100000, 20000));
        unsigned char byte = 0;
        EXPECT_LE(0, ddc.Read(session, 0xA0, 1, 7, &byte, 1));
        EXPECT_EQ(m_aucMonitor[c.m_uiIndex][7], byte);
        // The whole list is compared, so a missing, extra or reordered write fails. The 0xF0, 0xFF
        // pair on 0x06 is expected twice: once before the setup and again before the last three
        // writes.
        EXPECT_EQ((std::vector<SWrite>{{0x06, 0xF0},
                                       {0x06, 0xFF},
                                       {0x83, 0x02},
                                       {0xA4, 0xA0},
                                       {0xA7, 0x20},
                                       {0xA3, c.m_ucSelect},
                                       {0x06, 0xF0},
                                       {0x06, 0xFF},
                                       {0xA6, 0x07},
                                       {0xA8, 0x01},
                                       {0xA8, 0x07}}),
                  m_oChip.GetWrites());
        EXPECT_EQ(LStatus_OK, ddc.Close(session));
    }
}

TEST_F(XDdcThruLT86102SXTest, AChunkNotReadyIsFlushedAndAskedAgain)
{
    // The minimum times follow 40 ms for the first command plus 60 ms for each retry: one retry
    // gives 100, five give 40 + 5 * 60 = 340. In the two middle "retry" rows two answers are
    // scripted as not ready, yet the second command is already accepted, because a retry is
    // content with one sign.
    const struct
    {
        const char* m_szCase;
        unsigned int m_uiNotReady;
        uint8_t m_ucStatus;
        uint8_t m_ucFifo;
        LStatus m_eResult;
        unsigned int m_uiCommands;
        uint64_t m_uiMinMs;  // sleeps of the chunk on the test clock
        bool m_bMonitorData; // the last command was answered with the monitor's bytes
    } cases[] = {
        {"ready at once", 0, 0, 0, LStatus_OK, 1, 40, true},
        {"FIFO not ready once", 1, 0x01, 0x20, LStatus_OK, 2, 100, true},
        // The first look needs both signs, a retry either one.
        {"a retry takes the status alone", 2, 0x01, 0x20, LStatus_OK, 2, 100, false},
        {"a retry takes the FIFO status alone", 2, 0x00, 0xA0, LStatus_OK, 2, 100, false},
        {"never ready: -1 after 5 retries", 6, 0x00, 0x00, LStatus_FAIL, 6, 340, false},
    };
    XI2c& ddc = Bus(0);
    unsigned int session = 0;
    ASSERT_EQ(LStatus_OK, ddc.Open(session, 100000, 20000));
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.m_szCase);
        m_oChip.ClearLog();
        m_oChip.SetNotReady(c.m_uiNotReady, c.m_ucStatus, c.m_ucFifo);
        const uint64_t start = m_oClock.NowMs();
        unsigned char buffer[16] = {};
        LStatus status = LStatus_OK;
        const std::string out = Captured([&] { status = ddc.Read(session, 0xA0, 1, 0, buffer, sizeof(buffer)); });
        EXPECT_EQ(c.m_eResult, status);
        // Retries count as commands too, so "never ready" gives 1 + 5 = 6.
        EXPECT_EQ(c.m_uiCommands, m_oChip.GetDdcOffsets().size());
        EXPECT_GE(m_oClock.NowMs() - start, c.m_uiMinMs);
        // A retry accepted on one sign ends while the model is still scripted as not ready, so its
        // bytes are not compared with the monitor's.
        if (c.m_bMonitorData)
        {
            EXPECT_EQ(m_aucMonitor[0][15], buffer[15]);
        }
        if (LSUCCESS(c.m_eResult))
        {
            EXPECT_EQ("", out);
            EXPECT_EQ(c.m_uiCommands, m_oChip.GetFifoReads().size()); // flushes and the data
        }
        else
        {
            // Six commands but five reads: the answer to the last failed command is not flushed.
            EXPECT_NE(std::string::npos, out.find("XDdcThruLT86102SX.cpp("));
            // Only the flushes were read.
            EXPECT_EQ(std::vector<unsigned int>(5, 32u), m_oChip.GetFifoReads());
        }
    }
    // Ends the not-ready script before the bus is closed.
    m_oChip.SetNotReady(0, 0, 0);
    EXPECT_EQ(LStatus_OK, ddc.Close(session));
}

TEST_F(XDdcThruLT86102SXTest, RefusedReadsTouchNoRegister)
{
    XI2c& ddc = Bus(1);
    unsigned int session = 0;
    unsigned char buffer[8] = {};
    // A bus that is not open.
    std::string out = Captured([&] { EXPECT_EQ(LStatus_FAIL, ddc.Read(0, 0xA0, 1, 0, buffer, 8)); });
    EXPECT_NE(std::string::npos, out.find("XDdcThruLT86102SX.cpp("));

    ASSERT_EQ(LStatus_OK, ddc.Open(session, 100000, 20000));
    // Each row spoils one argument and keeps the rest valid, so the refusal can only come from
    // that one. A wrong device is refused silently; the other rows must leave a message.
    const struct
    {
        const char* m_szCase;
        unsigned int m_uiSession;
        unsigned int m_uiDevice;
        unsigned char* m_pucBuffer;
        unsigned int m_uiSize;
        bool m_bReported;
    } cases[] = {
        {"device 0xA2", session, 0xA2, buffer, 8, false},
        {"null buffer", session, 0xA0, nullptr, 8, true},
        {"size 0", session, 0xA0, buffer, 0, true},
        {"a session that is not the open one", session + 1, 0xA0, buffer, 8, true},
        {"session 0", 0, 0xA0, buffer, 8, true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.m_szCase);
        // Also drops whatever Open or the previous row logged, so the emptiness check covers this
        // Read alone.
        m_oBus.ClearLog();
        LStatus status = LStatus_OK;
        out = Captured([&] { status = ddc.Read(c.m_uiSession, c.m_uiDevice, 1, 0, c.m_pucBuffer, c.m_uiSize); });
        EXPECT_EQ(LStatus_FAIL, status);
        EXPECT_EQ(c.m_bReported, out.find("XDdcThruLT86102SX.cpp(") != std::string::npos) << out;
        EXPECT_TRUE(m_oBus.GetLog().empty());
    }
    m_oBus.ClearLog();
    const unsigned char data[2] = {0x00, 0x01};
    // Session, device and buffer are all valid here, so the refusal concerns writing itself, and
    // it has its own status instead of LStatus_FAIL.
    EXPECT_EQ(LStatus_UNSUPPORTED, ddc.Write(session, 0xA0, 1, 0, data, 2));
    EXPECT_TRUE(m_oBus.GetLog().empty());
    EXPECT_EQ(LStatus_OK, ddc.Close(session));
}

// Reads used to serve any thread and any id once the bus was open.
TEST_F(XDdcThruLT86102SXTest, OnlyTheOwnerThreadReads)
{
    // The other thread passes the correct id of an open session, so only its thread can be the
    // reason for the refusal.
    XI2c& ddc = Bus(0);
    unsigned int session = 0;
    ASSERT_EQ(LStatus_OK, ddc.Open(session, 100000, 20000));
    LStatus status = LStatus_OK;
    std::string out;
    std::thread other(
        [&]
        {
            unsigned char buffer[8] = {};
            out = Captured([&] { status = ddc.Read(session, 0xA0, 1, 0, buffer, sizeof(buffer)); });
        });
    // Joining first makes it correct to read status and out, which are plain variables written by
    // the other thread.
    other.join();
    EXPECT_EQ(LStatus_FAIL, status);
    EXPECT_NE(std::string::npos, out.find("XDdcThruLT86102SX.cpp("));
    // The log is not cleared in this test, so Open must not have touched the bus either.
    EXPECT_TRUE(m_oBus.GetLog().empty());
    EXPECT_EQ(LStatus_OK, ddc.Close(session));
}

TEST_F(XDdcThruLT86102SXTest, OwnerOpensNestWhileOthersTimeOut)
{
    // The cast is unchecked and gives access to the session count and id read below.
    XDdcThruLT86102SX& ddc = static_cast<XDdcThruLT86102SX&>(Bus(0));
    unsigned int first = 0;
    unsigned int second = 0;
    ASSERT_EQ(LStatus_OK, ddc.Open(first, 100000, 20000));
    ASSERT_EQ(LStatus_OK, ddc.Open(second, 400000, 0)); // no time-out for the owner
    EXPECT_NE(0u, first);
    // A nested open hands back the same id and only raises the count, so each Open needs its own
    // Close.
    EXPECT_EQ(first, second);
    EXPECT_EQ(2, ddc.GetSessionOpenCount());

    // Another thread waits its 100 ms on the test clock, then fails.
    std::atomic<bool> done{false};
    LStatus result = LStatus_OK;
    uint64_t waitedMs = 0;
    std::thread other(
        [&]
        {
            unsigned int theirs = 0;
            const uint64_t start = m_oClock.NowMs();
            result = ddc.Open(theirs, 100000, 100);
            waitedMs = m_oClock.NowMs() - start;
            done = true;
        });
    // This thread moves the clock until the waiter gives up; if Open never returned, the loop
    // would not end.
    while (!done.load())
    {
        m_oClock.AdvanceMs(1);
        std::this_thread::yield();
    }
    other.join();
    EXPECT_EQ(LStatus_FAIL, result);
    EXPECT_GE(waitedMs, 100u);
    // The failed Open must not have changed the owner's count.
    EXPECT_EQ(2, ddc.GetSessionOpenCount());

    EXPECT_EQ(LStatus_OK, ddc.Close(first));
    // The first Close only lowers the count; the bus stays open until the second.
    EXPECT_EQ(1, ddc.GetSessionOpenCount());
    EXPECT_EQ(LStatus_OK, ddc.Close(second));
    EXPECT_EQ(0, ddc.GetSessionOpenCount());
    // Id 0 stands for "no session", which is why an open one was checked to be nonzero above.
    EXPECT_EQ(0u, ddc.GetSessionId());

    // A closed bus: id 0 matches the empty id (no message), another id does not.
    std::string out = Captured([&] { EXPECT_EQ(LStatus_FAIL, ddc.Close(0)); });
    EXPECT_EQ("", out);
    out = Captured([&] { EXPECT_EQ(LStatus_FAIL, ddc.Close(0x1234)); });
    EXPECT_NE(std::string::npos,
              out.find("XDdcThruLT86102SX::Close | Expected ID = 0x00000000 | Received ID = 0x00001234 \n"));

    // A time-out of 0 fails at once even on a free bus.
    unsigned int none = 0;
    EXPECT_EQ(LStatus_FAIL, ddc.Open(none, 100000, 0));
}

TEST_F(XDdcThruLT86102SXTest, ReadsOnBothBusesFromTwoThreadsGetEachMonitor)
{
    // Each thread writes only the slot of its own index, so no lock is needed; the main thread
    // reads them after both joins.
    std::vector<uint8_t> got[2];
    // Starting from failure makes a thread whose Open fails show up in the checks, since it
    // returns without setting its slots.
    LStatus results[2] = {LStatus_FAIL, LStatus_FAIL};
    // Each round opens, reads a full EDID of eight chunks and closes. Both buses are set up
    // through the same chip registers, so mixed-up transfers would return the wrong monitor's
    // bytes.
    auto reader = [&](unsigned int index)
    {
        XI2c& ddc = Bus(index);
        std::vector<uint8_t> edid(256);
        for (int round = 0; round < 3; ++round)
        {
            unsigned int session = 0;
            if (ddc.Open(session, 100000, 20000) != LStatus_OK)
                return;
            results[index] = ddc.Read(session, 0xA0, 1, 0, edid.data(), 256);
            ddc.Close(session);
            // Stopping at the first bad round keeps its bytes for the final comparison; a later
            // good round would overwrite them.
            if (LFAILED(results[index]) || edid != m_aucMonitor[index])
                break;
        }
        got[index] = edid;
    };
    std::thread first(reader, 0);
    std::thread second(reader, 1);
    first.join();
    second.join();
    for (unsigned int index = 0; index < 2; ++index)
    {
        SCOPED_TRACE(index);
        EXPECT_LE(0, results[index]);
        EXPECT_EQ(m_aucMonitor[index], got[index]);
    }
}


} // namespace XDdcThruLT86102SXTests
