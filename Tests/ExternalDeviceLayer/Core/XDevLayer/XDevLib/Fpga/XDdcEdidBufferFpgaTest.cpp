// The EDID buffer inside a board FPGA, over the simulated FPGA with its SPI
// flash and its two EDID buffers: serving the persistent EDID with the
// hot-plug cycle, reading and overriding the served buffer, DDC access to the
// persistent copy, the DDC session rules, refused accesses and failures.
#include <gtest/gtest.h>

#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "OsServices.h"
#include "SimBoardFpga.h"
#include "SimClock.h"
#include "SimFpgaEdidBuffers.h"
#include "SimFpgaSpiBridge.h"
#include "SimI2cBus.h"
#include "SimIoPin.h"
#include "SimSpiNorFlash.h"
#include "ThreadSleeping.h"
#include "XDdcEdidBufferFpga.h"
#include "XDevEeprom_Fpga.h"
#include "XServicesCore.h"

namespace XDdcEdidBufferFpgaTests
{

// Puts two EDID buffer objects and their shared flash driver on one simulated FPGA and checks
// where bytes end up. LoadEdid carries the persistent copy from flash into the served buffer,
// overrides write the served buffer directly, and DDC reads and writes inside an open session
// reach the flash copy. A DDC change is therefore served after the next LoadEdid. Both objects
// share the bus, the flash and the control register, and differ by index. The one-second hot-plug
// waits are measured on the simulated clock.
constexpr uint8_t sc_ucFpga = 0x64;
// ISSI IS25WD020: 32 KB, small enough to keep sector rewrites quick.
constexpr uint32_t sc_uiFlashSize = 0x8000;
constexpr unsigned int sc_uiEdidSize = 256;
// Both buffers use this one register base; the index passed to the constructor selects the control
// bits and the data.
constexpr unsigned int sc_uiBase = 0x4120;

// Copies are stacked downwards from the end of the flash: index 0 is at 0x7F00 and index 1 at
// 0x7E00. An index above 127 would wrap below zero.
unsigned int FlashOffset(unsigned int index)
{
    return sc_uiFlashSize - sc_uiEdidSize - sc_uiEdidSize * index;
}

// Steps of 7, cut to 8 bits, give 256 different bytes, because 7 is odd. A shifted, repeated or
// missing byte therefore shows in a comparison; for seed 0x10 the last byte is 0x09.
std::vector<uint8_t> Pattern(uint8_t seed, unsigned int length = sc_uiEdidSize)
{
    std::vector<uint8_t> bytes(length);
    for (unsigned int i = 0; i < length; ++i)
        bytes[i] = static_cast<uint8_t>(seed + i * 7);
    return bytes;
}

// A level change of the hot-plug output: when, which level, and what the
// FPGA served at that moment.
struct SHpdEvent
{
    uint64_t m_ulMs;
    XIoPin::EPinState m_eLevel;
    // A copy taken at the moment of the change, which lets a test prove whether the buffer was
    // rewritten before or after the edge.
    std::vector<uint8_t> m_aucServed;
};

class XDdcEdidBufferFpgaTest : public testing::Test
{
protected:
    // The members are already constructed when this body runs, so the flash driver and both EDID
    // objects are built before the FPGA is on the bus. Their first contact with the flash is the
    // detection in SetUp.
    XDdcEdidBufferFpgaTest()
    {
        m_oBus.Attach(sc_ucFpga, m_oFpga);
        m_oFlashChip.Load(FlashOffset(0), Pattern(0x10));
        m_oFlashChip.Load(FlashOffset(1), Pattern(0x80));
        // Something of the rest of the flash, next to the EDID copies.
        m_oFlashChip.Load(FlashOffset(1) - 16, std::vector<uint8_t>(16, 0x5A));
    }

    // A fatal assertion cannot be used in a constructor. Here a failed detection also keeps the
    // test body from running on a flash that was not recognised.
    void SetUp() override { ASSERT_EQ(1, m_oFlash.DetectEeprom()); }

    // Records every level change of the pin with the served bytes of buffer index.
    void WatchHpd(unsigned int index)
    {
        // The index is captured by value because the hook runs long after this method has
        // returned.
        m_oHpd.SetChangeHook(
            [this, index](SimIoPin& pin)
            {
                // Changes while the pin is an input are not something the FPGA side drives, so
                // they are left out of the record.
                if (pin.GetCurrentDirection() == XIoPin::eDirectionOutput)
                    m_aoHpd.push_back({m_oClock.NowMs(), pin.GetOutputLevel(), m_oBuffers.Dump(index)});
            });
    }

    // Ends a capture begun with CaptureStdout, so the two calls must come in pairs. The flush
    // brings text still held by stdio into the result.
    std::string Captured()
    {
        fflush(stdout);
        return testing::internal::GetCapturedStdout();
    }

    // Members are built in this order and destroyed in reverse. The EDID objects come after the
    // clock, services, bus, flash and pin that they are given, so those outlive them.
    SimClock m_oClock;
    OsServices m_oOs{nullptr};
    XServicesCore m_oServices{nullptr, &m_oOs, nullptr, nullptr, nullptr, nullptr};
    SimI2cBus m_oBus;
    SimBoardFpga m_oFpga;
    SimSpiNorFlash m_oFlashChip{sc_uiFlashSize, 0x9D, 0x11};
    // The bridge and the EDID buffers hang on the same FPGA model, so flash traffic and buffer
    // traffic share one bus address, and one injected fault can hit either.
    SimFpgaSpiBridge m_oBridge{m_oFpga, m_oFlashChip};
    SimFpgaEdidBuffers m_oBuffers{m_oFpga};
    SimI2c m_oI2c{m_oBus, "I2cFpga0"};
    XDevEepromFpga m_oFlash{m_oServices, m_oI2c, sc_ucFpga};
    SimIoPin m_oHpd{m_oOs, "HPD0"};
    XDdcEdidBufferFpga m_oEdid0{m_oServices, "I2cFpga0_EdidBuffer0", m_oI2c,       sc_ucFpga, sc_uiBase, 0,
                                m_oFlash,    FlashOffset(0),         sc_uiEdidSize};
    XDdcEdidBufferFpga m_oEdid1{m_oServices, "I2cFpga0_EdidBuffer1", m_oI2c,       sc_ucFpga, sc_uiBase, 1,
                                m_oFlash,    FlashOffset(1),         sc_uiEdidSize};
    std::vector<SHpdEvent> m_aoHpd;
};

// ---------------------------------------------------------------------------
// The served buffer

TEST_F(XDdcEdidBufferFpgaTest, LoadEdidServesThePersistentCopyWithAHotPlugCycle)
{
    struct SCase
    {
        unsigned int m_uiIndex;
        uint8_t m_ucSeed;         // the persistent copy's pattern
        uint8_t m_ucWriteControl; // control value opening the buffer for writing
    };
    // The seeds repeat what the fixture loaded into flash. Opening for writing takes 0x02 for
    // buffer 0 and 0x04 for buffer 1, and 0x00 closes it again.
    const SCase cases[] = {{0, 0x10, 0x02}, {1, 0x80, 0x04}};
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.m_uiIndex);
        XDdcEdidBufferFpga& edid = c.m_uiIndex == 0 ? m_oEdid0 : m_oEdid1;
        ASSERT_TRUE(edid.IsValid());
        // Both logs still hold the previous case on the second pass, and the exact lists below
        // would not match.
        m_oBuffers.ClearLog();
        m_aoHpd.clear();
        edid.SetHpdOutIoPin(&m_oHpd);
        WatchHpd(c.m_uiIndex);
        // Kept to prove that the line went low while the old content was still being served.
        const std::vector<uint8_t> before = m_oBuffers.Dump(c.m_uiIndex);
        const uint64_t start = m_oClock.NowMs();

        EXPECT_EQ(LStatus_OK, edid.LoadEdid());

        EXPECT_EQ(Pattern(c.m_ucSeed), m_oBuffers.Dump(c.m_uiIndex));
        // One write for each byte and none to the neighbour, which 1 - index selects.
        EXPECT_EQ(256, m_oBuffers.GetDataWrites(c.m_uiIndex));
        EXPECT_EQ(0, m_oBuffers.GetDataWrites(1 - c.m_uiIndex));
        EXPECT_EQ((std::vector<uint8_t>{c.m_ucWriteControl, 0x00}), m_oBuffers.GetControlWrites());
        // These counters catch data accesses made without the right control value or beyond the
        // buffer, which the final contents alone might not reveal.
        EXPECT_EQ(0, m_oBuffers.GetUnopenedAccesses());
        EXPECT_EQ(0, m_oBuffers.GetOutOfRangeAccesses());
        // Low before the buffer changes, high 1 s after it changed.
        ASSERT_EQ(2u, m_aoHpd.size());
        EXPECT_EQ(XIoPin::eStateLow, m_aoHpd[0].m_eLevel);
        EXPECT_EQ(before, m_aoHpd[0].m_aucServed);
        EXPECT_EQ(start, m_aoHpd[0].m_ulMs);
        EXPECT_EQ(XIoPin::eStateHigh, m_aoHpd[1].m_eLevel);
        EXPECT_EQ(Pattern(c.m_ucSeed), m_aoHpd[1].m_aucServed);
        EXPECT_EQ(start + 1000, m_aoHpd[1].m_ulMs);
        // Sessions on the bus must be balanced, or later users of the FPGA would be kept out.
        EXPECT_EQ(0, m_oI2c.GetOpenCount());
        // Detaches the pin so that buffer 0 no longer drives it while buffer 1 is tested.
        edid.SetHpdOutIoPin(nullptr);
    }
}

// Opening for reading takes 0x10 for buffer 1 and 0x08 for buffer 0. The log is not cleared
// between the two calls, so the second list contains the first.
TEST_F(XDdcEdidBufferFpgaTest, GetEdidOverrideReadsTheServedBuffer)
{
    m_oBuffers.Load(1, Pattern(0x33));
    std::vector<uint8_t> read(256, 0);
    EXPECT_EQ(LStatus_OK, m_oEdid1.GetEdidOverride(256, read.data()));
    EXPECT_EQ(Pattern(0x33), read);
    EXPECT_EQ(256, m_oBuffers.GetDataReads(1));
    EXPECT_EQ((std::vector<uint8_t>{0x10, 0x00}), m_oBuffers.GetControlWrites());

    std::vector<uint8_t> part(8, 0);
    EXPECT_EQ(LStatus_OK, m_oEdid0.GetEdidOverride(8, part.data()));
    // Buffer 0 was not loaded, and the simulated buffer starts out as 0xFF. The destination starts
    // as 0, so these bytes must have come from the read.
    EXPECT_EQ(std::vector<uint8_t>(8, 0xFF), part);
    EXPECT_EQ((std::vector<uint8_t>{0x10, 0x00, 0x08, 0x00}), m_oBuffers.GetControlWrites());
}

TEST_F(XDdcEdidBufferFpgaTest, OverrideWithoutHotPlugLineWaitsOneSecond)
{
    const uint64_t start = m_oClock.NowMs();
    EXPECT_EQ(LStatus_OK, m_oEdid0.SetEdidOverride(256, Pattern(0x44).data()));
    // The wait of one second is kept even with no hot-plug pin set.
    EXPECT_EQ(start + 1000, m_oClock.NowMs());
    EXPECT_EQ(Pattern(0x44), m_oBuffers.Dump(0));
    // The override is served, not kept.
    EXPECT_EQ(Pattern(0x10), m_oFlashChip.Dump(FlashOffset(0), 256));

    unsigned int size = 0;
    EXPECT_EQ(LStatus_OK, m_oEdid0.GetEdidOverrideSize(size));
    EXPECT_EQ(256u, size);

    // Deleting the override loads the flash copy again, which is why pattern 0x10 returns.
    EXPECT_EQ(LStatus_OK, m_oEdid0.DeleteEdidOverride());
    EXPECT_EQ(Pattern(0x10), m_oBuffers.Dump(0));
}

// The rest of the buffer is neither padded nor cleared: three data writes change bytes 0 to 2, and
// the other 253 keep pattern 0x20.
TEST_F(XDdcEdidBufferFpgaTest, ShortOverrideWritesOnlyItsBytes)
{
    m_oBuffers.Load(0, Pattern(0x20));
    const std::vector<uint8_t> head = {1, 2, 3};
    EXPECT_EQ(LStatus_OK, m_oEdid0.SetEdidOverride(3, head.data()));
    std::vector<uint8_t> expected = Pattern(0x20);
    expected[0] = 1;
    expected[1] = 2;
    expected[2] = 3;
    EXPECT_EQ(expected, m_oBuffers.Dump(0));
    EXPECT_EQ(3, m_oBuffers.GetDataWrites(0));
}

TEST_F(XDdcEdidBufferFpgaTest, OverrideAccessesBeyondTheEdidAreRefused)
{
    m_oEdid0.SetHpdOutIoPin(&m_oHpd);
    WatchHpd(0);
    // One byte more than the EDID size. Both test buffers really hold 257 bytes, so a refusal that
    // failed to happen would not run over the test's own memory.
    const std::vector<uint8_t> big = Pattern(0x01, 257);
    std::vector<uint8_t> out(257, 0);
    // Flash detection in SetUp has already used the bus, so the log must be emptied before it can
    // prove that nothing was sent.
    m_oBus.ClearLog();
    testing::internal::CaptureStdout();
    EXPECT_EQ(LStatus_INVALID_PARAM, m_oEdid0.SetEdidOverride(257, big.data()));
    EXPECT_EQ(LStatus_INVALID_PARAM, m_oEdid0.SetEdidOverride(16, nullptr));
    EXPECT_EQ(LStatus_INVALID_PARAM, m_oEdid0.GetEdidOverride(257, out.data()));
    EXPECT_EQ(LStatus_INVALID_PARAM, m_oEdid0.GetEdidOverride(16, nullptr));
    const std::string out1 = Captured();
    EXPECT_NE(std::string::npos, out1.find("XDdcEdidBufferFpga.cpp("));
    EXPECT_NE(std::string::npos, out1.find(") Assertion failed\n"));
    // Nothing reached the FPGA and the hot-plug line was left alone.
    EXPECT_TRUE(m_oBus.GetLog().empty());
    EXPECT_TRUE(m_aoHpd.empty());
}

TEST_F(XDdcEdidBufferFpgaTest, OtherBuffersIndexUsesItsOwnControlBits)
{
    EXPECT_EQ(LStatus_OK, m_oEdid1.SetEdidOverride(4, Pattern(0x77, 4).data()));
    EXPECT_EQ((std::vector<uint8_t>{0x04, 0x00}), m_oBuffers.GetControlWrites());
    EXPECT_EQ(4, m_oBuffers.GetDataWrites(1));
    EXPECT_EQ(0, m_oBuffers.GetDataWrites(0));
}

// ---------------------------------------------------------------------------
// DDC access to the persistent copy

TEST_F(XDdcEdidBufferFpgaTest, DdcReadsAndWritesThePersistentCopyOnly)
{
    unsigned int session = 0;
    ASSERT_EQ(LStatus_OK, m_oEdid1.Open(session, 100000, 20000));
    std::vector<uint8_t> read(16, 0);
    // Device 0xA0, offset 0x80 and 16 bytes: the answer must be bytes 0x80 to 0x8F of the copy at
    // 0x7E00.
    EXPECT_EQ(LStatus_OK, m_oEdid1.Read(session, 0xA0, 1, 0x80, read.data(), 16));
    const std::vector<uint8_t> copy = Pattern(0x80);
    EXPECT_EQ(std::vector<uint8_t>(copy.begin() + 0x80, copy.begin() + 0x90), read);

    const std::vector<uint8_t> tail = {0xDE, 0xAD, 0xBE, 0xEF};
    m_oBuffers.ClearLog();
    // 252 + 4 = 256, so the write ends exactly on the last byte of the EDID. Just behind it in the
    // flash lies the copy of buffer 0.
    EXPECT_EQ(LStatus_OK, m_oEdid1.Write(session, 0xA0, 1, 252, tail.data(), 4));
    EXPECT_EQ(LStatus_OK, m_oEdid1.Close(session));

    std::vector<uint8_t> expected = Pattern(0x80);
    for (unsigned int i = 0; i < 4; ++i)
        expected[252 + i] = tail[i];
    EXPECT_EQ(expected, m_oFlashChip.Dump(FlashOffset(1), 256));
    // The rest of the sector kept its bytes: the other copy and what lies below.
    EXPECT_EQ(Pattern(0x10), m_oFlashChip.Dump(FlashOffset(0), 256));
    EXPECT_EQ(std::vector<uint8_t>(16, 0x5A), m_oFlashChip.Dump(FlashOffset(1) - 16, 16));
    // The served buffer is untouched until the next load.
    EXPECT_EQ(0, m_oBuffers.GetDataWrites(1));
    EXPECT_TRUE(m_oBuffers.GetControlWrites().empty());
    // The DDC write changed the flash alone; this load is what brings the four new bytes into the
    // served buffer.
    EXPECT_EQ(LStatus_OK, m_oEdid1.LoadEdid());
    EXPECT_EQ(expected, m_oBuffers.Dump(1));
}

TEST_F(XDdcEdidBufferFpgaTest, TwoDdcWritersOfOneFlashKeepBothCopies)
{
    // Both copies lie in the last sector of the flash. The first writer is
    // held between its sector read and its erase, with the bus free; the
    // second writer then either rewrites the sector meanwhile (and the first
    // would program it back from its stale copy) or waits for the flash.
    const std::vector<uint8_t> first = Pattern(0x33);
    const std::vector<uint8_t> second = Pattern(0xC4);
    // Stays 0 until the second thread runs, so the waiting loop cannot ask about a thread that has
    // no id yet.
    std::atomic<long> secondTid{0};
    std::atomic<bool> secondDone{false};
    std::atomic<bool> held{false};
    // Bus sessions ended by the second writer. A value above 0 tells the held thread that the
    // other got through to the flash.
    std::atomic<int> secondFlashSessions{0};
    LStatus firstResult = LStatus_FAIL;
    LStatus secondResult = LStatus_FAIL;
    std::thread secondWriter;

    // Each writer uses the session of its own EDID object, so what must keep the two apart is the
    // flash they share. The status returned is that of Open or Write; the result of Close is
    // ignored.
    auto write = [](XDdcEdidBufferFpga& edid, const std::vector<uint8_t>& bytes)
    {
        unsigned int session = 0;
        LStatus status = edid.Open(session, 100000, 20000);
        if (LSUCCESS(status))
            status = edid.Write(session, 0xA0, 1, 0, bytes.data(), static_cast<unsigned int>(bytes.size()));
        edid.Close(session);
        return status;
    };

    std::thread firstWriter(
        [&]
        {
            // The hook runs on whichever thread ends a session, so the first writer's id is copied
            // in to tell the two apart.
            const long self = syscall(SYS_gettid);
            m_oI2c.SetSessionEndHook(
                [&, self]
                {
                    if (syscall(SYS_gettid) != self)
                    {
                        ++secondFlashSessions;
                        return;
                    }
                    // exchange returns the old value: false at the first session end, which goes
                    // on to start the rival, and true at later ones, which return at once.
                    if (held.exchange(true))
                        return;
                    // The first session of this writer was its sector read.
                    secondWriter = std::thread(
                        [&]
                        {
                            secondTid = syscall(SYS_gettid);
                            secondResult = write(m_oEdid1, second);
                            secondDone = true;
                        });
                    // Leaves the loop when the second writer has finished, or when it is asleep
                    // without having ended a session, which means it is waiting for the flash.
                    // Once it has ended a session, the loop waits for it to finish, so the worst
                    // interleaving is played out in full.
                    while (!secondDone && !(secondTid != 0 && secondFlashSessions == 0 && IsThreadSleeping(secondTid)))
                        std::this_thread::yield();
                });
            firstResult = write(m_oEdid0, first);
        });
    // The first writer starts the second, so it must be joined first. If the hook did not run,
    // secondWriter holds no thread and joining it would throw, hence the assertion in between.
    firstWriter.join();
    ASSERT_TRUE(held);
    secondWriter.join();
    // The hook refers to locals of this test by reference and must be gone before they are.
    m_oI2c.SetSessionEndHook(nullptr);

    EXPECT_EQ(LStatus_OK, firstResult);
    EXPECT_EQ(LStatus_OK, secondResult);
    // If the first writer had programmed back a stale sector, the copy of buffer 1 would show
    // pattern 0x80 again instead of 0xC4.
    EXPECT_EQ(first, m_oFlashChip.Dump(FlashOffset(0), 256));
    EXPECT_EQ(second, m_oFlashChip.Dump(FlashOffset(1), 256));
    EXPECT_EQ(std::vector<uint8_t>(16, 0x5A), m_oFlashChip.Dump(FlashOffset(1) - 16, 16));
}

TEST_F(XDdcEdidBufferFpgaTest, DdcAnswersOnlyAddressA0)
{
    unsigned int session = 0;
    ASSERT_EQ(LStatus_OK, m_oEdid0.Open(session, 100000, 20000));
    unsigned char byte = 0;
    m_oBridge.ClearLog();
    testing::internal::CaptureStdout();
    // 0x50 is 0xA0 without the read/write bit position, 0xA1 is the same address with that bit
    // set, and 0xA2 is the next device. The session is valid, so the address is the sole ground
    // for refusal, and it is refused without a message.
    for (unsigned int device : {0x50u, 0xA2u, 0xA1u})
    {
        EXPECT_EQ(LStatus_UNSUPPORTED, m_oEdid0.Read(session, device, 1, 0, &byte, 1)) << device;
        EXPECT_EQ(LStatus_UNSUPPORTED, m_oEdid0.Write(session, device, 1, 0, &byte, 1)) << device;
    }
    EXPECT_EQ("", Captured());
    EXPECT_TRUE(m_oBridge.GetTransfers().empty());
    EXPECT_EQ(LStatus_OK, m_oEdid0.Close(session));
}

TEST_F(XDdcEdidBufferFpgaTest, DdcRefusesBadArgumentsAndRangesBeyondTheEdid)
{
    // Larger than the longest length tried, 257, so the test's own array cannot be overrun.
    unsigned char data[300] = {};
    struct SCase
    {
        const char* m_szName;
        bool m_bOpen;
        bool m_bNull;
        unsigned int m_uiOffset;
        unsigned int m_uiLength;
    };
    // The limit is offset + length <= 256: 255 + 2 is one too many. In the wrapping case
    // 0xFFFFFFFF + 2 becomes 1 in 32 bits, so a check of the sum alone would let it pass.
    const SCase cases[] = {
        {"no session", false, false, 0, 1},        {"null data", true, true, 0, 1},
        {"length 0", true, false, 0, 0},           {"past the end", true, false, 255, 2},
        {"at the end", true, false, 256, 1},       {"too long", true, false, 0, 257},
        {"wrapping", true, false, 0xFFFFFFFFu, 2},
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.m_szName);
        // Without Open the id stays 0, which must not be accepted as a session.
        unsigned int session = 0;
        if (c.m_bOpen)
        {
            ASSERT_EQ(LStatus_OK, m_oEdid0.Open(session, 100000, 20000));
        }
        unsigned char* ptr = c.m_bNull ? nullptr : data;
        m_oBridge.ClearLog();
        testing::internal::CaptureStdout();
        EXPECT_EQ(LStatus_INVALID_PARAM, m_oEdid0.Read(session, 0xA0, 1, c.m_uiOffset, ptr, c.m_uiLength));
        EXPECT_EQ(LStatus_INVALID_PARAM, m_oEdid0.Write(session, 0xA0, 1, c.m_uiOffset, ptr, c.m_uiLength));
        EXPECT_NE(std::string::npos, Captured().find("XDdcEdidBufferFpga.cpp("));
        // No flash access at all.
        EXPECT_TRUE(m_oBridge.GetTransfers().empty());
        if (c.m_bOpen)
        {
            EXPECT_EQ(LStatus_OK, m_oEdid0.Close(session));
        }
    }
    EXPECT_EQ(Pattern(0x10), m_oFlashChip.Dump(FlashOffset(0), 256));
    EXPECT_EQ(std::vector<uint8_t>(16, 0x5A), m_oFlashChip.Dump(FlashOffset(1) - 16, 16));
}

// The accepted side of the limits: 0 + 256 and 255 + 1 both end exactly at the end of the EDID.
TEST_F(XDdcEdidBufferFpgaTest, DdcWholeEdidFitsExactly)
{
    unsigned int session = 0;
    ASSERT_EQ(LStatus_OK, m_oEdid0.Open(session, 100000, 20000));
    std::vector<uint8_t> read(256, 0);
    EXPECT_EQ(LStatus_OK, m_oEdid0.Read(session, 0xA0, 1, 0, read.data(), 256));
    EXPECT_EQ(Pattern(0x10), read);
    unsigned char last = 0;
    EXPECT_EQ(LStatus_OK, m_oEdid0.Read(session, 0xA0, 1, 255, &last, 1));
    EXPECT_EQ(Pattern(0x10)[255], last);
    EXPECT_EQ(LStatus_OK, m_oEdid0.Close(session));
}

// ---------------------------------------------------------------------------
// DDC session

TEST_F(XDdcEdidBufferFpgaTest, SessionReEntryAndCloseRules)
{
    unsigned int first = 0, second = 0;
    ASSERT_EQ(LStatus_OK, m_oEdid0.Open(first, 100000, 20000));
    // The same thread may open again. It gets the same id and raises the count, so it owes one
    // Close for each Open.
    ASSERT_EQ(LStatus_OK, m_oEdid0.Open(second, 100000, 20000));
    EXPECT_NE(0u, first);
    EXPECT_EQ(first, second);
    EXPECT_EQ(2, m_oEdid0.GetOpenCount());

    testing::internal::CaptureStdout();
    // An id differing in a single bit is refused and leaves the count at 2, so a wrong Close
    // cannot end another user's session.
    EXPECT_EQ(LStatus_FAIL, m_oEdid0.Close(first ^ 0x1));
    char expected[128];
    snprintf(expected, sizeof(expected), "XDdcEdidBufferFpga:Close | Expected ID = 0x%08X | Received ID = 0x%08X \n",
             first, first ^ 0x1);
    EXPECT_NE(std::string::npos, Captured().find(expected));
    EXPECT_EQ(2, m_oEdid0.GetOpenCount());

    EXPECT_EQ(LStatus_OK, m_oEdid0.Close(first));
    // The second Close brings the count to 0 and resets the session id. After that even the former
    // id is refused, by Close and by Read.
    EXPECT_EQ(LStatus_OK, m_oEdid0.Close(first));
    EXPECT_EQ(0, m_oEdid0.GetOpenCount());
    EXPECT_EQ(0u, m_oEdid0.GetSessionId());
    testing::internal::CaptureStdout();
    EXPECT_EQ(LStatus_FAIL, m_oEdid0.Close(first));
    // The text is not checked, but the capture has to be ended before the next one can start.
    Captured();

    // The session is gone: DDC access is refused again.
    unsigned char byte = 0;
    testing::internal::CaptureStdout();
    EXPECT_EQ(LStatus_INVALID_PARAM, m_oEdid0.Read(first, 0xA0, 1, 0, &byte, 1));
    Captured();

    // A free session is taken even with a time-out of 0 (unlike the
    // splitter's pass-through bus, which fails at once).
    unsigned int quick = 0;
    EXPECT_EQ(LStatus_OK, m_oEdid0.Open(quick, 100000, 0));
    EXPECT_NE(0u, quick);
    EXPECT_EQ(1, m_oEdid0.GetOpenCount());
    EXPECT_EQ(LStatus_OK, m_oEdid0.Close(quick));
}

TEST_F(XDdcEdidBufferFpgaTest, OpenFromAnotherThreadTimesOutWhileHeld)
{
    unsigned int mine = 0;
    ASSERT_EQ(LStatus_OK, m_oEdid0.Open(mine, 100000, 20000));
    std::atomic<bool> done{false};
    // The time-out runs on the simulated clock, which this thread moves in steps of 5 ms; the 100
    // ms pass after about 20 of them.
    std::thread advancer(
        [&]
        {
            while (!done.load())
            {
                m_oClock.AdvanceMs(5);
                std::this_thread::yield();
            }
        });
    unsigned int theirs = 0;
    // Starts as OK so that LStatus_FAIL can come from nothing but the call.
    LStatus result = LStatus_OK;
    testing::internal::CaptureStdout();
    // A separate thread is needed because the holder itself would simply re-enter its session.
    std::thread other([&] { result = m_oEdid0.Open(theirs, 100000, 100); });
    other.join();
    const std::string out = Captured();
    // The clock must keep moving until the other thread has returned, so the advancer is stopped
    // after that join.
    done = true;
    advancer.join();
    EXPECT_EQ(LStatus_FAIL, result);
    EXPECT_EQ("", out);
    EXPECT_EQ(1, m_oEdid0.GetOpenCount());
    EXPECT_EQ(mine, m_oEdid0.GetSessionId());
    EXPECT_EQ(LStatus_OK, m_oEdid0.Close(mine));
}

TEST_F(XDdcEdidBufferFpgaTest, AnotherThreadGetsANewSessionAfterRelease)
{
    unsigned int mine = 0;
    ASSERT_EQ(LStatus_OK, m_oEdid0.Open(mine, 100000, 20000));
    // 0 is not started, 1 is about to open, 2 is Open returned. Seeing 1 after the pause below
    // shows that the call is still blocked.
    std::atomic<int> stage{0};
    unsigned int theirs = 0;
    LStatus result = LStatus_FAIL;
    std::thread other(
        [&]
        {
            stage = 1;
            // No time-out: however the threads are scheduled, it waits for the close.
            result = m_oEdid0.Open(theirs, 100000, 0xFFFFFFFFu);
            stage = 2;
            if (result == LStatus_OK)
                m_oEdid0.Close(theirs);
        });
    while (stage.load() == 0)
        std::this_thread::yield();
    // Real time, not simulated: it gives the other thread a chance to reach its wait. Should it be
    // slow, the check still holds, since stage cannot become 2 before the Close.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(1, stage.load());
    EXPECT_EQ(LStatus_OK, m_oEdid0.Close(mine));
    other.join();
    EXPECT_EQ(LStatus_OK, result);
    EXPECT_NE(0u, theirs);
    EXPECT_EQ(0, m_oEdid0.GetOpenCount());
}

// ---------------------------------------------------------------------------
// Construction and failures

TEST_F(XDdcEdidBufferFpgaTest, EdidLargerThan256BytesLeavesTheObjectInvalid)
{
    testing::internal::CaptureStdout();
    // The size limit is checked at construction: 257 prints a message and leaves an invalid
    // object, while 256 below is valid.
    XDdcEdidBufferFpga bad(m_oServices, "Bad", m_oI2c, sc_ucFpga, sc_uiBase, 0, m_oFlash, FlashOffset(0), 257);
    EXPECT_NE(std::string::npos, Captured().find("XDdcEdidBufferFpga.cpp("));
    EXPECT_FALSE(bad.IsValid());
    XDdcEdidBufferFpga good(m_oServices, "Good", m_oI2c, sc_ucFpga, sc_uiBase, 0, m_oFlash, FlashOffset(0), 256);
    EXPECT_TRUE(good.IsValid());
    EXPECT_EQ(100000u, good.GetMaxFreqInHz());
    EXPECT_EQ("Good", std::string(good.GetName()));
}

// LoadEdid reads the flash copy before it lowers the line or opens the buffer. A failed read
// therefore leaves the display with the EDID it already had and without a hot-plug pulse.
TEST_F(XDdcEdidBufferFpgaTest, FlashReadFailureLeavesBufferAndHotPlugAlone)
{
    m_oEdid0.SetHpdOutIoPin(&m_oHpd);
    WatchHpd(0);
    // The first transfer of the flash read is not acknowledged.
    m_oFpga.NackNextAddresses(1);
    testing::internal::CaptureStdout();
    EXPECT_EQ(LStatus_FAIL, m_oEdid0.LoadEdid());
    EXPECT_NE(std::string::npos, Captured().find("XDdcEdidBufferFpga.cpp("));
    EXPECT_TRUE(m_aoHpd.empty());
    EXPECT_EQ(0, m_oBuffers.GetDataWrites(0));
    EXPECT_TRUE(m_oBuffers.GetControlWrites().empty());
}

// The line is already low when the control write fails, so it must be raised again or the source
// would see no display. With nothing changed, the one-second wait is skipped: both edges carry the
// start time, against start + 1000 after a success.
TEST_F(XDdcEdidBufferFpgaTest, RegisterFailureDuringOverrideRaisesHotPlugAtOnce)
{
    m_oEdid0.SetHpdOutIoPin(&m_oHpd);
    WatchHpd(0);
    const uint64_t start = m_oClock.NowMs();
    // The control value of the first register write is not acknowledged.
    m_oFpga.NackWriteByte(2);
    testing::internal::CaptureStdout();
    EXPECT_EQ(LStatus_FAIL, m_oEdid0.SetEdidOverride(256, Pattern(0x66).data()));
    EXPECT_NE(std::string::npos, Captured().find("XDdcEdidBufferFpga.cpp("));
    EXPECT_EQ(0, m_oBuffers.GetDataWrites(0));
    ASSERT_EQ(2u, m_aoHpd.size());
    EXPECT_EQ(XIoPin::eStateLow, m_aoHpd[0].m_eLevel);
    EXPECT_EQ(XIoPin::eStateHigh, m_aoHpd[1].m_eLevel);
    EXPECT_EQ(start, m_aoHpd[1].m_ulMs);
    EXPECT_EQ(0, m_oI2c.GetOpenCount());
}

TEST_F(XDdcEdidBufferFpgaTest, RegisterFailureDuringReadReturnsMinusOne)
{
    std::vector<uint8_t> read(16, 0);
    // Bytes 0 and 1 are the register address, so this refuses the control value that would open
    // the buffer; hence no data read follows.
    m_oFpga.NackWriteByte(2);
    testing::internal::CaptureStdout();
    EXPECT_EQ(LStatus_FAIL, m_oEdid0.GetEdidOverride(16, read.data()));
    EXPECT_NE(std::string::npos, Captured().find("XDdcEdidBufferFpga.cpp("));
    EXPECT_EQ(0, m_oBuffers.GetDataReads(0));
    // The bus session is closed on the failure path too.
    EXPECT_EQ(0, m_oI2c.GetOpenCount());
}

// A pin that cannot be driven costs a message, not the override: the status stays OK and all 256
// bytes arrive in the served buffer.
TEST_F(XDdcEdidBufferFpgaTest, HotPlugFailureIsReportedAndTheOverrideGoesOn)
{
    m_oEdid0.SetHpdOutIoPin(&m_oHpd);
    m_oHpd.SetFailure(LStatus_HARDWARE_MALFUNCTION);
    testing::internal::CaptureStdout();
    EXPECT_EQ(LStatus_OK, m_oEdid0.SetEdidOverride(256, Pattern(0x99).data()));
    EXPECT_NE(std::string::npos, Captured().find("XDdcEdidBufferFpga.cpp("));
    EXPECT_EQ(Pattern(0x99), m_oBuffers.Dump(0));
}


} // namespace XDdcEdidBufferFpgaTests
