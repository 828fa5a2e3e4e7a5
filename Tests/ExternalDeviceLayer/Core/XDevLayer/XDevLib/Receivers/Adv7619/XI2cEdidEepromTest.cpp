// The HDMI input's EDID EEPROM store: reads in 8-byte chunks with the
// write-enable bit set around them, writes to the receiver's EDID map and
// then the EEPROM in 8-byte pages with the hot-plug line low, the 256-byte
// bound, the refusal of a write without a session of its own, and the
// write-enable register by FPGA kind and firmware, and the session count of
// two threads' transfers through one input connector, and the receiver
// initialised once for two first users on two threads.
#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Adv7619Board.h"
#include "MessageCapture.h"
#include "ThreadSleeping.h"
#include "XConnector.h"
#include "XI2cEdidEeprom.h"

namespace XI2cEdidEepromTests
{

constexpr int IO = SimAdv7619::eIo, EDID = SimAdv7619::eEdid, REP = SimAdv7619::eRepeater;
constexpr uint8_t sc_ucEeprom = 0xA6;
constexpr unsigned int sc_uiBit = 1;

class XI2cEdidEepromTest : public Adv7619Board
{
protected:
    XI2cEdidEepromTest()
    {
        m_oEeprom.AttachAt(m_oDdcBus, sc_ucEeprom);
        m_oEeprom.SetPageSize(8);
        // The EEPROM's write protect follows the FPGA's write-enable bit.
        m_oEeprom.SetWriteProtect([this] { return (m_oFpgaBoard.m_oFpgaModel.Peek(0x48) & (1u << sc_uiBit)) == 0; });
        m_oEeprom.SetWriteEndHook([this] { m_aucHpdDuringWrites.push_back(m_oChip.Peek(IO, 0x20)); });
        for (unsigned int i = 0; i < 256; ++i)
            m_oEeprom.Contents()[i] = static_cast<uint8_t>(0xFF - i);
    }

    XI2cEdidEeprom& MakeStore(bool initialised = true)
    {
        XDevDecoderAdv7619& adv = initialised ? MakeInitialised() : Make();
        m_poStore.reset(new XI2cEdidEeprom(*m_oFpgaBoard.m_poFpga, "DDC_I2c1_0", adv, sc_uiBit, sc_ucEeprom,
                                           m_oDdcI2c, m_oI2c, sc_ucEdid, 100000, m_oFpgaBoard.m_oI2c,
                                           m_oFpgaBoard.m_ucFpgaAddress));
        EXPECT_TRUE(m_poStore->IsValid());
        m_oDdcBus.ClearLog();
        m_oChip.ClearLog();
        m_oFpgaBoard.m_oBus.ClearLog();
        return *m_poStore;
    }

    // Data bytes of the write segments to an address, one entry a segment.
    static std::vector<std::vector<uint8_t>> WriteSegments(const SimI2cBus& bus, uint8_t address)
    {
        std::vector<std::vector<uint8_t>> segments;
        for (const SSimI2cSegment& segment : bus.GetLog())
            if (segment.m_ucAddress == address && segment.m_aucBytes.size() > 1)
                segments.push_back(segment.m_aucBytes);
        return segments;
    }
    static unsigned int ReadSegments(const SimI2cBus& bus, uint8_t address, unsigned int bytes)
    {
        unsigned int count = 0;
        for (const SSimI2cSegment& segment : bus.GetLog())
            if (segment.m_ucAddress == (address | 1) && segment.m_aucBytes.size() == bytes)
                ++count;
        return count;
    }
    bool WriteEnableBit() const { return (m_oFpgaBoard.m_oFpgaModel.Peek(0x48) & (1u << sc_uiBit)) != 0; }

    SimI2cBus m_oDdcBus;
    SimI2c m_oDdcI2c{m_oDdcBus, "DDC1", 100000};
    SimEdidEeprom m_oEeprom;
    std::vector<uint8_t> m_aucHpdDuringWrites;
    std::unique_ptr<XI2cEdidEeprom> m_poStore;
};

TEST_F(XI2cEdidEepromTest, ConstructionTakesTheReceiversHotPlugOutput)
{
    XI2cEdidEeprom& store = MakeStore();
    EXPECT_EQ(static_cast<XIoPin*>(m_poAdv->GetHpdOutPin()), store.GetHpdOutIoPin());
    EXPECT_EQ(100000u, store.GetMaxFreqInHz());
    EXPECT_EQ(0x48u, store.GetWriteEnableRegister());
}

TEST_F(XI2cEdidEepromTest, OpenInitialisesTheReceiverAndCountsTheSessions)
{
    XI2cEdidEeprom& store = MakeStore(false);
    unsigned int session = 0;
    ASSERT_EQ(LStatus_OK, store.Open(session, 400000, 1000));
    EXPECT_TRUE(m_poAdv->IsInitialized());
    EXPECT_EQ(100000u, m_oDdcI2c.GetLastFrequency());
    EXPECT_EQ(1u, store.GetEdidOpenCount());
    ASSERT_EQ(LStatus_OK, store.Close(session));
    EXPECT_EQ(0u, store.GetEdidOpenCount());
}

TEST_F(XI2cEdidEepromTest, ReadsComeFromTheEepromInChunksWithTheBitSetAroundThem)
{
    struct
    {
        const char* m_pszCase;
        unsigned int m_uiOffset;
        unsigned int m_uiLength;
        unsigned int m_uiChunks;
    } const rows[] = {
        {"256 bytes at 0", 0, 256, 32},
        {"128 bytes at 128", 128, 128, 16},
        {"10 bytes at 4", 4, 10, 2},
    };
    XI2cEdidEeprom& store = MakeStore();
    unsigned int session = 0;
    ASSERT_EQ(LStatus_OK, store.Open(session, 100000, 1000));
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.m_pszCase);
        m_oDdcBus.ClearLog();
        m_oFpgaBoard.m_oBus.ClearLog();
        std::vector<unsigned char> data(256, 0xEE);
        ASSERT_EQ(LStatus_OK, store.Read(session, 0xA0, 1, row.m_uiOffset, data.data(), row.m_uiLength));
        for (unsigned int i = 0; i < row.m_uiLength; ++i)
            ASSERT_EQ(m_oEeprom.Contents()[row.m_uiOffset + i], data[i]) << i;
        if (row.m_uiLength < 256)
        {
            EXPECT_EQ(0xEE, data[row.m_uiLength]); // nothing past the range
        }
        EXPECT_EQ(row.m_uiChunks, ReadSegments(m_oDdcBus, sc_ucEeprom, 8) +
                                      (row.m_uiLength % 8 ? ReadSegments(m_oDdcBus, sc_ucEeprom, row.m_uiLength % 8)
                                                          : 0));
        // Set for the reads, clear after; the internal EDID stays off.
        const std::vector<SBusWrite> fpgaWrites = m_oFpgaBoard.BusWrites();
        ASSERT_EQ(2u, fpgaWrites.size());
        EXPECT_EQ(SBusWrite({0x48, {0x02}}), fpgaWrites[0]);
        EXPECT_EQ(SBusWrite({0x48, {0x00}}), fpgaWrites[1]);
        EXPECT_EQ(0, m_oChip.Peek(REP, 0x74) & 0x01);
    }
    store.Close(session);
}

TEST_F(XI2cEdidEepromTest, AReadAtAnotherAddressIsRefusedWithTheBitClear)
{
    XI2cEdidEeprom& store = MakeStore();
    unsigned int session = 0;
    ASSERT_EQ(LStatus_OK, store.Open(session, 100000, 1000));
    m_oFpgaBoard.m_oFpgaModel.Poke(0x48, 0x02);
    unsigned char data[8] = {};
    EXPECT_EQ(LStatus_FAIL, store.Read(session, 0xA2, 1, 0, data, 8));
    EXPECT_FALSE(WriteEnableBit());
    EXPECT_EQ(0u, ReadSegments(m_oDdcBus, sc_ucEeprom, 8));
    store.Close(session);
}

TEST_F(XI2cEdidEepromTest, ARangePastByte255IsRefusedBeforeAnyTransfer)
{
    struct
    {
        const char* m_pszCase;
        bool m_bWrite;
        unsigned int m_uiOffset;
        unsigned int m_uiLength;
    } const rows[] = {
        {"read 10 at 250", false, 250, 10}, {"read 1 at 256", false, 256, 1},   {"read 257 at 0", false, 0, 257},
        {"write 10 at 250", true, 250, 10}, {"write 2 at 0xFFFFFFFF", true, 0xFFFFFFFFu, 2},
    };
    XI2cEdidEeprom& store = MakeStore();
    unsigned int session = 0;
    ASSERT_EQ(LStatus_OK, store.Open(session, 100000, 1000));
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.m_pszCase);
        m_oDdcBus.ClearLog();
        m_oChip.ClearLog();
        m_oFpgaBoard.m_oBus.ClearLog();
        std::vector<unsigned char> data(300, 0x5A);
        const LStatus status = row.m_bWrite
                                   ? store.Write(session, 0xA0, 1, row.m_uiOffset, data.data(), row.m_uiLength)
                                   : store.Read(session, 0xA0, 1, row.m_uiOffset, data.data(), row.m_uiLength);
        EXPECT_EQ(LStatus_INVALID_PARAM, status);
        EXPECT_TRUE(m_oDdcBus.GetLog().empty());
        EXPECT_TRUE(m_oChip.GetWrites().empty());
        EXPECT_TRUE(m_oFpgaBoard.m_oBus.GetLog().empty());
    }
    store.Close(session);
}

TEST_F(XI2cEdidEepromTest, AWriteGoesToTheMirrorThenToTheEepromInPagesWithHotPlugLow)
{
    XI2cEdidEeprom& store = MakeStore();
    unsigned int session = 0;
    ASSERT_EQ(LStatus_OK, store.Open(session, 100000, 1000));
    m_oDdcBus.ClearLog();
    m_oChip.ClearLog();
    const std::vector<unsigned char> edid = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x11, 0x22};
    ASSERT_EQ(LStatus_OK, store.Write(session, 0xA0, 1, 0, edid.data(), 10));
    const uint64_t end = m_oFpgaBoard.m_oClock.NowNs();

    // The mirror, the receiver's EDID map: one-byte offsets, chunks of 8 and 2.
    const std::vector<std::vector<uint8_t>> mirror = WriteSegments(m_oBus, sc_ucEdid);
    ASSERT_EQ(2u, mirror.size());
    EXPECT_EQ(std::vector<uint8_t>({0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00}), mirror[0]);
    EXPECT_EQ(std::vector<uint8_t>({0x08, 0x11, 0x22}), mirror[1]);
    for (unsigned int i = 0; i < 10; ++i)
        EXPECT_EQ(edid[i], m_oChip.Peek(EDID, static_cast<uint8_t>(i)));

    // The EEPROM: the same chunks, stored, 6 ms after each.
    const std::vector<SimEdidEeprom::SWriteSegment> pages = m_oEeprom.GetWriteSegments();
    ASSERT_EQ(2u, pages.size());
    EXPECT_EQ(0, pages[0].m_ucOffset);
    EXPECT_EQ(8u, pages[0].m_uiBytes);
    EXPECT_EQ(8, pages[1].m_ucOffset);
    EXPECT_EQ(2u, pages[1].m_uiBytes);
    EXPECT_TRUE(pages[0].m_bStored);
    EXPECT_TRUE(pages[1].m_bStored);
    EXPECT_EQ(6000000u, pages[1].m_ulEndNs - pages[0].m_ulEndNs);
    EXPECT_EQ(6000000u, end - pages[1].m_ulEndNs);
    for (unsigned int i = 0; i < 10; ++i)
        EXPECT_EQ(edid[i], m_oEeprom.Contents()[i]);

    // Hot plug low during the EEPROM writes, high after; the bit clear, the internal EDID off.
    EXPECT_EQ(std::vector<uint8_t>({0x30, 0x30}), m_aucHpdDuringWrites);
    EXPECT_EQ(0xB0, m_oChip.Peek(IO, 0x20));
    EXPECT_FALSE(WriteEnableBit());
    EXPECT_EQ(0, m_oChip.Peek(REP, 0x74) & 0x01);
    store.Close(session);
}

// The EEPROM's writes follow its 8-byte pages whatever the range's start: the
// first chunk runs to the end of its page, then whole pages, then the rest,
// each followed by the 6 ms wait. The model wraps a write inside its page as
// the device does, so a chunk crossing a page would corrupt the store.
TEST_F(XI2cEdidEepromTest, EepromWritesFollowItsPagesWhateverTheStart)
{
    struct SRow
    {
        const char* m_pcName;
        unsigned int m_uiOffset;
        unsigned int m_uiLength;
        std::vector<std::pair<unsigned int, unsigned int>> m_aoChunks; // offset, bytes
    };
    const SRow rows[] = {
        {"on a page", 0, 10, {{0, 8}, {8, 2}}},
        {"inside one page", 2, 5, {{2, 5}}},
        {"across one boundary", 4, 10, {{4, 4}, {8, 6}}},
        {"across several pages", 5, 20, {{5, 3}, {8, 8}, {16, 8}, {24, 1}}},
        {"to the last byte", 250, 6, {{250, 6}}},
    };
    XI2cEdidEeprom& store = MakeStore();
    for (const SRow& row : rows)
    {
        SCOPED_TRACE(row.m_pcName);
        for (unsigned int i = 0; i < 256; ++i)
            m_oEeprom.Contents()[i] = static_cast<uint8_t>(0xFF - i);
        unsigned int session = 0;
        ASSERT_EQ(LStatus_OK, store.Open(session, 100000, 1000));
        m_oEeprom.ClearWriteSegments();
        std::vector<unsigned char> data(row.m_uiLength);
        for (unsigned int i = 0; i < row.m_uiLength; ++i)
            data[i] = static_cast<unsigned char>(0x40 + i);
        ASSERT_EQ(LStatus_OK, store.Write(session, 0xA0, 1, row.m_uiOffset, data.data(), row.m_uiLength));
        const std::vector<SimEdidEeprom::SWriteSegment> pages = m_oEeprom.GetWriteSegments();
        ASSERT_EQ(row.m_aoChunks.size(), pages.size());
        for (size_t k = 0; k < pages.size(); ++k)
        {
            SCOPED_TRACE(k);
            EXPECT_EQ(row.m_aoChunks[k].first, pages[k].m_ucOffset);
            EXPECT_EQ(row.m_aoChunks[k].second, pages[k].m_uiBytes);
            if (k > 0)
            {
                EXPECT_EQ(6000000u, pages[k].m_ulEndNs - pages[k - 1].m_ulEndNs);
            }
        }
        // The range holds the data; every byte outside it is as it was.
        for (unsigned int i = 0; i < 256; ++i)
        {
            const bool inside = i >= row.m_uiOffset && i < row.m_uiOffset + row.m_uiLength;
            const uint8_t expected = inside ? data[i - row.m_uiOffset] : static_cast<uint8_t>(0xFF - i);
            ASSERT_EQ(expected, m_oEeprom.Contents()[i]) << "byte " << i;
        }
        store.Close(session);
    }
}

TEST_F(XI2cEdidEepromTest, AWriteOfNothingTouchesNothing)
{
    XI2cEdidEeprom& store = MakeStore();
    unsigned int session = 0;
    ASSERT_EQ(LStatus_OK, store.Open(session, 100000, 1000));
    m_oDdcBus.ClearLog();
    m_oChip.ClearLog();
    unsigned char data[1] = {};
    EXPECT_EQ(LStatus_OK, store.Write(session, 0xA0, 1, 0, data, 0));
    EXPECT_TRUE(m_oDdcBus.GetLog().empty());
    EXPECT_TRUE(m_oChip.GetWrites().empty());
    store.Close(session);
}

TEST_F(XI2cEdidEepromTest, AWriteWithoutASessionOfItsOwnIsRefusedBeforeTheMirrorIsTouched)
{
    XI2cEdidEeprom& store = MakeStore();
    unsigned int session = 0;
    ASSERT_EQ(LStatus_OK, m_oDdcI2c.Open(session, 100000, 1000)); // the bus's own session
    m_oChip.Poke(IO, 0x20, 0x30);
    const std::vector<uint8_t> before = m_oEeprom.Contents();
    const std::vector<unsigned char> edid(10, 0x42);
    LStatus status = LStatus_OK;
    const std::string out = Captured([&] { status = store.Write(session, 0xA0, 1, 0, edid.data(), 10); });
    EXPECT_EQ(LStatus_FAIL, status);
    EXPECT_NE(std::string::npos, out.find("XI2cEdidEeprom.cpp("));
    EXPECT_TRUE(WriteSegments(m_oBus, sc_ucEdid).empty());
    EXPECT_TRUE(m_oEeprom.GetWriteSegments().empty());
    EXPECT_EQ(before, m_oEeprom.Contents());
    // The closing steps still ran.
    EXPECT_EQ(0xB0, m_oChip.Peek(IO, 0x20));
    EXPECT_FALSE(WriteEnableBit());
    m_oDdcI2c.Close(session);
}

TEST_F(XI2cEdidEepromTest, AWriteAtAnotherAddressIsRefusedWithTheClosingSteps)
{
    XI2cEdidEeprom& store = MakeStore();
    unsigned int session = 0;
    ASSERT_EQ(LStatus_OK, store.Open(session, 100000, 1000));
    m_oChip.Poke(IO, 0x20, 0x30);
    unsigned char data[2] = {1, 2};
    EXPECT_EQ(LStatus_FAIL, store.Write(session, 0xA6, 1, 0, data, 2));
    EXPECT_TRUE(m_oEeprom.GetWriteSegments().empty());
    EXPECT_EQ(0xB0, m_oChip.Peek(IO, 0x20));
    store.Close(session);
}

TEST_F(XI2cEdidEepromTest, TheShortFormsUseTheDdcAddressWithOneByteOffsets)
{
    XI2cEdidEeprom& store = MakeStore();
    unsigned int session = 0;
    ASSERT_EQ(LStatus_OK, store.Open(session, 100000, 1000));
    const unsigned char edid[3] = {7, 8, 9};
    ASSERT_EQ(LStatus_OK, store.Write(session, 0x20, edid, 3));
    unsigned char back[3] = {};
    ASSERT_EQ(LStatus_OK, store.Read(session, 0x20, back, 3));
    EXPECT_EQ(std::vector<unsigned char>({7, 8, 9}), std::vector<unsigned char>(back, back + 3));
    store.Close(session);
}

TEST_F(XI2cEdidEepromTest, TheWriteEnableRegisterDependsOnTheFpgaKindAndFirmware)
{
    struct
    {
        const char* m_pszCase;
        uint16_t m_uiKind;
        unsigned int m_uiFirmware;
        unsigned int m_uiRegister;
    } const rows[] = {
        {"Pell HDMI input 0x10010", 1, 0x10010, 0x101C}, {"Pell HDMI input 0x1001A", 0, 0x1001A, 0x101C},
        {"Pell HDMI input 0x10020", 1, 0x10020, 0x48},   {"Daz1 DVO 0x10900", 2, 0x10900, 0x101A},
        {"Daz1 DVO 0x1093D", 2, 0x1093D, 0x101F},        {"Daz1 DVO 0x2006A", 2, 0x2006A, 0x101F},
        {"Daz1 DVO 0x2006B", 2, 0x2006B, 0x48},          {"Brisa input", 3, 0x10010, 0x48},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.m_pszCase);
        XDevFpga& fpga = m_oFpgaBoard.MakeFpga(row.m_uiKind, row.m_uiFirmware);
        EXPECT_EQ(row.m_uiRegister, XI2cEdidEeprom::WriteEnableRegister(fpga));
    }
}

// A one-shot hold point: the first thread that reaches it while it is armed
// waits there until the test releases it. Every wait is bounded.
class CHoldPoint
{
public:
    void Reach()
    {
        std::unique_lock<std::mutex> lock(m_oLock);
        if (!m_bArmed)
            return;
        m_bArmed = false;
        m_bHeld = true;
        m_oChanged.notify_all();
        m_oChanged.wait_for(lock, std::chrono::seconds(60), [this] { return m_bReleased; });
    }
    bool WaitHeld()
    {
        std::unique_lock<std::mutex> lock(m_oLock);
        return m_oChanged.wait_for(lock, std::chrono::seconds(60), [this] { return m_bHeld; });
    }
    void Release()
    {
        std::lock_guard<std::mutex> lock(m_oLock);
        m_bReleased = true;
        m_oChanged.notify_all();
    }

private:
    std::mutex m_oLock; // guards the three flags
    std::condition_variable m_oChanged;
    bool m_bArmed = true;
    bool m_bHeld = false;
    bool m_bReleased = false;
};

// Two threads transfer EDID bytes through one HDMI input connector, whose DDC
// bus is the store: each transfer opens a session of the store and closes
// it. The first thread (a read) is held in its close once it has given the
// DDC bus back, before the store has counted its session closed; the second
// (a write, which needs a session of the store) then opens the bus. The
// store's count changes on both threads with no lock between them: the
// count is atomic, so neither change is lost (ThreadSanitizer reports the
// plain field). Rows: the first thread goes on at once, beside the second's
// transfer; or only after the second's whole transfer.
TEST_F(XI2cEdidEepromTest, TwoThreadsTransferringThroughOneConnectorKeepTheSessionCount)
{
    struct SRow
    {
        const char* m_pszCase;
        bool m_bReleaseAtOnce;
    } const rows[] = {
        {"first goes on beside the second", true},
        {"first goes on after the second", false},
    };
    XI2cEdidEeprom& store = MakeStore();
    tagLBoard_ConnectorInfo info;
    std::memset(&info, 0, sizeof(info));
    info.uiSize = 100;
    info.uiKind = 43;
    XConnector connector(info, m_oCore, nullptr, &store, nullptr, XIoPin::eStateHigh, -1);
    for (const SRow& row : rows)
    {
        SCOPED_TRACE(row.m_pszCase);
        CHoldPoint hold;
        m_oDdcI2c.SetSessionEndHook([&hold] { hold.Reach(); });
        std::vector<unsigned char> read(128, 0);
        std::future<LStatus> first =
            std::async(std::launch::async, [&] { return connector.DdcReadData(0xA0, 0, 128, read.data()); });
        ASSERT_TRUE(hold.WaitHeld());
        std::vector<unsigned char> written(8);
        for (unsigned int i = 0; i < written.size(); ++i)
            written[i] = static_cast<unsigned char>(0x40 + i);
        std::future<LStatus> second =
            std::async(std::launch::async, [&] { return connector.DdcWriteData(0xA0, 0x80, 8, written.data()); });
        bool secondEnded = false;
        if (row.m_bReleaseAtOnce)
            hold.Release();
        else
        {
            secondEnded = second.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
            // The first session is still counted open.
            EXPECT_EQ(1u, store.GetEdidOpenCount());
            hold.Release();
        }
        const bool ended = first.wait_for(std::chrono::seconds(60)) == std::future_status::ready &&
                           second.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
        m_oDdcI2c.SetSessionEndHook(nullptr);
        ASSERT_TRUE(ended);
        EXPECT_TRUE(row.m_bReleaseAtOnce || secondEnded);
        EXPECT_GE(first.get(), 0);
        EXPECT_EQ(LStatus_OK, second.get());
        for (unsigned int i = 0; i < 128; ++i)
            ASSERT_EQ(static_cast<uint8_t>(0xFF - i), read[i]) << i;
        for (unsigned int i = 0; i < written.size(); ++i)
            EXPECT_EQ(written[i], m_oEeprom.Contents()[0x80 + i]) << i;
        // Both sessions counted closed: no write goes through without one.
        EXPECT_EQ(0u, store.GetEdidOpenCount());
        for (unsigned int i = 0; i < written.size(); ++i)
            m_oEeprom.Contents()[0x80 + i] = static_cast<uint8_t>(0xFF - (0x80 + i));
    }
}

// Two first users of an uninitialised receiver on two threads: the first is
// held inside the receiver's initialisation, at its first sleep (the supply
// just switched off, on the test clock's held sleeps); the second then comes
// and either waits for that initialisation or, finding the receiver not yet
// initialised, starts one of its own (held at its own first sleep). Then
// both go on. The receiver is power-cycled and set up once, by the first:
// a second initialisation beside it would move the chip's IO map under it
// (one of the two fails its first register write) and power the chip off
// under the other's transfer. Rows: the receiver reset (Reset(0)) or its
// supply lost; the users are EDID transfers through the input's connector,
// the hot-plug output and the receiver's Start.
//
//   first                         second
//   Open/Start: not initialised
//   Init: supply off, sleep ...   (held)
//                                 Open/SetState/Start: waits for the first
//   ... Init ends: initialised
//   transfer                      initialised: no Init; transfer
TEST_F(XI2cEdidEepromTest, TwoFirstUsersOnTwoThreadsInitialiseTheReceiverOnce)
{
    enum EUser
    {
        eRead,
        eWrite,
        eHotPlugHigh,
        eStart,
    };
    struct SRow
    {
        const char* m_pszCase;
        bool m_bSupplyLost; // else Reset(0)
        EUser m_eFirst;
        EUser m_eSecond;
    } const rows[] = {
        {"reset; read, then write", false, eRead, eWrite},
        {"supply lost; read, then write", true, eRead, eWrite},
        {"reset; write, then read", false, eWrite, eRead},
        {"reset; read, then the hot-plug output", false, eRead, eHotPlugHigh},
        {"supply lost; the hot-plug output, then read", true, eHotPlugHigh, eRead},
        {"reset; Start, then read", false, eStart, eRead},
        {"reset; read, then Start", false, eRead, eStart},
    };
    XI2cEdidEeprom& store = MakeStore();
    XDevDecoderAdv7619& adv = *m_poAdv;
    tagLBoard_ConnectorInfo info;
    std::memset(&info, 0, sizeof(info));
    info.uiSize = 100;
    info.uiKind = 43;
    XConnector connector(info, m_oCore, nullptr, &store, nullptr, XIoPin::eStateHigh, -1);
    XIoPin& hotPlugOut = *adv.GetHpdOutPin();
    unsigned int hotPlugSession = 0;
    ASSERT_NE(0, hotPlugOut.AcquireIOPin(hotPlugSession, 1000));
    for (const SRow& row : rows)
    {
        SCOPED_TRACE(row.m_pszCase);
        if (row.m_bSupplyLost)
            ASSERT_EQ(LStatus_OK, m_oPower.Disable());
        else
            ASSERT_EQ(LStatus_OK, adv.Reset(0));
        ASSERT_FALSE(adv.IsInitialized() && m_oPower.IsPowerEnable());
        m_oBus.ClearLog();
        std::vector<unsigned char> read(128, 0);
        std::vector<unsigned char> written(8);
        for (unsigned int i = 0; i < written.size(); ++i)
            written[i] = static_cast<unsigned char>(0x40 + i);
        auto use = [&](EUser user) -> LStatus
        {
            switch (user)
            {
                case eRead:
                    return connector.DdcReadData(0xA0, 0, 128, read.data());
                case eWrite:
                    return connector.DdcWriteData(0xA0, 0x80, 8, written.data());
                case eHotPlugHigh:
                    return hotPlugOut.SetState(hotPlugSession, XIoPin::eStateHigh);
                case eStart:
                    return adv.Start();
            }
            return LStatus_FAIL;
        };

        LStatus firstStatus = LStatus_FAIL, secondStatus = LStatus_FAIL;
        unsigned int heldAtOnce = 0;
        bool secondSeen = false;
        const std::string out = Captured(
            [&]
            {
                m_oFpgaBoard.m_oClock.HoldSleeps();
                std::future<LStatus> first = std::async(std::launch::async, [&] { return use(row.m_eFirst); });
                m_oFpgaBoard.m_oClock.WaitForHeldSleeps(1);
                std::atomic<long> secondTid(0);
                std::atomic<bool> secondDone(false);
                std::future<LStatus> second = std::async(std::launch::async,
                                                         [&]
                                                         {
                                                             secondTid = syscall(SYS_gettid);
                                                             const LStatus status = use(row.m_eSecond);
                                                             secondDone = true;
                                                             return status;
                                                         });
                // The second is held at a sleep of its own, or waits in the
                // kernel for something the first holds.
                const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
                while (std::chrono::steady_clock::now() < deadline && !secondDone &&
                       OsServicesTestClock_GetHeldSleeps() < 2 &&
                       (secondTid.load() == 0 || !IsThreadSleeping(secondTid.load())))
                    std::this_thread::yield();
                secondSeen = std::chrono::steady_clock::now() < deadline;
                heldAtOnce = OsServicesTestClock_GetHeldSleeps();
                m_oFpgaBoard.m_oClock.ReleaseSleeps();
                const bool ended = first.wait_for(std::chrono::seconds(60)) == std::future_status::ready &&
                                   second.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
                if (ended)
                {
                    firstStatus = first.get();
                    secondStatus = second.get();
                }
            });
        ASSERT_TRUE(secondSeen);
        // One initialisation at a time: the second never slept inside one.
        EXPECT_EQ(1u, heldAtOnce);
        EXPECT_GE(firstStatus, 0);
        EXPECT_GE(secondStatus, 0);
        EXPECT_EQ(std::string::npos, out.find("Assertion failed")) << out;
        // The chip moved from its power-on IO address once.
        unsigned int moves = 0;
        for (const SSimI2cSegment& segment : m_oBus.GetLog())
            if (segment.m_ucAddress == sc_ucIoPowerOn)
                ++moves;
        EXPECT_EQ(1u, moves);
        EXPECT_TRUE(adv.IsInitialized());
        EXPECT_TRUE(m_oPower.IsPowerEnable());
        if (row.m_eFirst == eRead || row.m_eSecond == eRead)
        {
            for (unsigned int i = 0; i < 128; ++i)
                ASSERT_EQ(m_oEeprom.Contents()[i], read[i]) << i;
        }
        if (row.m_eFirst == eWrite || row.m_eSecond == eWrite)
            for (unsigned int i = 0; i < written.size(); ++i)
            {
                EXPECT_EQ(written[i], m_oEeprom.Contents()[0x80 + i]) << i;
                m_oEeprom.Contents()[0x80 + i] = static_cast<uint8_t>(0xFF - (0x80 + i));
            }
        EXPECT_EQ(0u, store.GetEdidOpenCount());
    }
    hotPlugOut.ReleaseIOPin(hotPlugSession);
}

} // namespace XI2cEdidEepromTests
