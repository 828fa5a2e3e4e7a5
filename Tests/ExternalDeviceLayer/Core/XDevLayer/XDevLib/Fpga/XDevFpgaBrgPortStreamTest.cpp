// Bridge port streams: register programming through the FPGA's I2C bus (new
// and old register layouts), sub-field line intervals, enable/disable, state
// text, arbitration weight, and the memory-buffer id sizing helpers.
#include <gtest/gtest.h>

#include <string>

#include "OsServices.h"
#include "SimClock.h"
#include "SimI2cBus.h"
#include "XBuffer.h"
#include "XDevFpgaBrgPortStream.h"

namespace XDevFpgaBrgPortStreamTests
{

constexpr uint8_t sc_ucAddress = 0x64;
constexpr unsigned int sc_uiBase = 0x205; // port base 0x200 + 5, stream 0

const tagLPixelFormat sc_eLinear8 = static_cast<tagLPixelFormat>(4);
const tagLPixelFormat sc_eVideo16 = static_cast<tagLPixelFormat>(39);
const tagLPixelFormat sc_eVideo32 = static_cast<tagLPixelFormat>(52);
const tagLPixelFormat sc_eLinear32 = static_cast<tagLPixelFormat>(48);
const tagLPixelFormat sc_eOneBit = static_cast<tagLPixelFormat>(2);

// The version and layout are plain public members, so a test can switch them, even between two
// calls on the same stream.
class FakeFpga : public XIFpgaBrgInfo
{
public:
    unsigned int GetBridgeVersion() const override { return m_uiVersion; }
    bool IsOldBrgModel() const override { return m_bOld; }
    // The lowest version used here that accepts an arbitration weight; with 0x20507 the call does
    // nothing. It also lies above 0x201FF, so Init leaves the video-format flag alone.
    unsigned int m_uiVersion = 0x20508;
    bool m_bOld = false;
};

class XDevFpgaBrgPortStreamTest : public testing::Test
{
protected:
    XDevFpgaBrgPortStreamTest() { m_oBus.Attach(sc_ucAddress, m_oDevice); }

    // The low byte sits at the lower register: 1079 is 0x0437, stored as 0x37 and then 0x04.
    // Peek32 joins two such halves in the same order.
    unsigned int Peek16(unsigned int reg) const { return m_oDevice.Peek(reg) | (m_oDevice.Peek(reg + 1) << 8); }
    unsigned int Peek32(unsigned int reg) const { return Peek16(reg) | (Peek16(reg + 2) << 16); }

    SimClock m_oClock;
    OsServices m_oOs{nullptr};
    SimI2cBus m_oBus;
    // The 2 is the width of the register number in bytes and must agree with the one given to
    // m_oI2cDev, or the device would take part of the number for data.
    SimI2cRegDevice m_oDevice{2};
    SimI2c m_oI2c{m_oBus};
    XI2cDev m_oI2cDev{m_oI2c, sc_ucAddress, 2};
    FakeFpga m_oFpga;
};

TEST_F(XDevFpgaBrgPortStreamTest, SlaveInitWritesGeometryAndLineInterval)
{
    struct SCase
    {
        tagLPixelFormat m_eFormat;
        unsigned short m_usLastLine;
        LVideo_SubfieldMode m_eMode;
        unsigned int m_uiInterval;
        bool m_bMessage;
    } cases[] = {
        {sc_eVideo16, 1079, LVideo_SubfieldMode_4, 269, false},
        {sc_eVideo16, 1081, LVideo_SubfieldMode_4, 270, false},
        {sc_eVideo16, 8, LVideo_SubfieldMode_4, 0x1FFF, true},
        {sc_eVideo16, 1079, LVideo_SubfieldMode_1, 0x1FFF, false},
        {sc_eLinear8, 1079, LVideo_SubfieldMode_4, 1, false},
        {sc_eLinear8, 8, LVideo_SubfieldMode_16, 1, false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.m_usLastLine);
        XDevFpgaBrgPortStream stream(m_oFpga, sc_uiBase, 0, m_oI2cDev);
        // A known control value beforehand shows that Init neither sets nor clears bits there.
        m_oDevice.Poke(sc_uiBase + 2, 0x01);
        testing::internal::CaptureStdout();
        EXPECT_EQ(LStatus_OK, stream.Init(7, 0x1DF8, c.m_usLastLine, c.m_eFormat, 0, c.m_eMode, 0x12345678));
        std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(7u, m_oDevice.Peek(sc_uiBase + 0));
        EXPECT_EQ(0x01u, m_oDevice.Peek(sc_uiBase + 2)); // no video-format flag above 0x201FF
        EXPECT_EQ(0x12345678u, Peek32(sc_uiBase + 3));
        EXPECT_EQ(0x1DF8u, Peek16(sc_uiBase + 7));
        EXPECT_EQ(c.m_usLastLine, Peek16(sc_uiBase + 9));
        EXPECT_EQ(c.m_uiInterval, Peek16(sc_uiBase + 11));
        if (c.m_bMessage)
            EXPECT_NE(std::string::npos,
                      out.find("XDevFpgaBrgPortStream::Init: NbOfLine=9, Div=4, Freq=3 aren't compatible\n"));
        else
            EXPECT_EQ(std::string::npos, out.find("aren't compatible"));
    }
}

TEST_F(XDevFpgaBrgPortStreamTest, OldLayoutInitSetsVideoFlagInSharedControl)
{
    m_oFpga.m_uiVersion = 0x20100;
    m_oFpga.m_bOld = true;
    // In the old layout control and status share register +1, length and last line move down to +6
    // and +8, and the interval stays at +11.
    XDevFpgaBrgPortStream stream(m_oFpga, 0xB5, 0, m_oI2cDev);

    m_oDevice.Poke(0xB5 + 1, 0x01);
    ASSERT_EQ(LStatus_OK, stream.Init(3, 0x100, 539, sc_eVideo16, 0, LVideo_SubfieldMode_2, 0));
    // Bit 1 is the video flag and is added to the enable bit already there, 0x01 to 0x03. The
    // linear Init below takes it away again and keeps bit 0, so an Init must not disturb a running
    // stream's enable.
    EXPECT_EQ(0x03u, m_oDevice.Peek(0xB5 + 1));
    EXPECT_EQ(0x100u, Peek16(0xB5 + 6));
    EXPECT_EQ(539u, Peek16(0xB5 + 8));
    EXPECT_EQ(269u, Peek16(0xB5 + 11));

    // A leftover value in the lowest byte of the 32-bit word, so that reading 0 afterwards proves
    // the word was really written.
    m_oDevice.Poke(0xB5 + 2, 0xEE);
    ASSERT_EQ(LStatus_OK, stream.Init(3, 0x100, 539, sc_eLinear8, 0, LVideo_SubfieldMode_2, 0));
    EXPECT_EQ(0x01u, m_oDevice.Peek(0xB5 + 1));
    EXPECT_EQ(0u, Peek32(0xB5 + 2)); // the word
    EXPECT_EQ(1u, Peek16(0xB5 + 11));
}

TEST_F(XDevFpgaBrgPortStreamTest, MasterInitWritesSurfaceModeAndFormat)
{
    XDevFpgaBrgPortStream stream(m_oFpga, sc_uiBase, 0, m_oI2cDev);
    // Markers for two opposite outcomes: master mode must leave the id register untouched, while
    // register +16 must be overwritten with 0.
    m_oDevice.Poke(sc_uiBase + 0, 0x55);
    m_oDevice.Poke(sc_uiBase + 16, 0x77);
    ASSERT_EQ(LStatus_OK, stream.Init(9, 0x3BF8, 1079, sc_eVideo32, 1, LVideo_SubfieldMode_1, 0));
    EXPECT_EQ(0x55u, m_oDevice.Peek(sc_uiBase + 0)); // no id in master mode
    EXPECT_EQ(8u, m_oDevice.Peek(sc_uiBase + 13));
    EXPECT_EQ(258u, Peek16(sc_uiBase + 14));
    EXPECT_EQ(0u, m_oDevice.Peek(sc_uiBase + 16));

    // Changes surface mode and format on their own, without another Init.
    ASSERT_EQ(LStatus_OK, stream.SetMasterModeCfg(sc_eLinear8));
    EXPECT_EQ(1u, m_oDevice.Peek(sc_uiBase + 13));
    EXPECT_EQ(10u, Peek16(sc_uiBase + 14));
}

TEST_F(XDevFpgaBrgPortStreamTest, MasterInitWithUnsupportedFormatFails)
{
    XDevFpgaBrgPortStream stream(m_oFpga, sc_uiBase, 0, m_oI2cDev);
    testing::internal::CaptureStdout();
    EXPECT_EQ(-1, stream.Init(9, 0x100, 99, sc_eOneBit, 1, LVideo_SubfieldMode_1, 0));
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(0u, Peek16(sc_uiBase + 9));
    EXPECT_EQ(0u, m_oDevice.Peek(sc_uiBase + 13));
}

TEST_F(XDevFpgaBrgPortStreamTest, EnableClearsFifoFlagsThenSetsEnable)
{
    XDevFpgaBrgPortStream stream(m_oFpga, sc_uiBase, 0, m_oI2cDev);
    m_oDevice.Poke(sc_uiBase + 1, 0x05);
    m_oDevice.Poke(sc_uiBase + 2, 0x02);
    ASSERT_EQ(LStatus_OK, stream.Enable());
    // Ones are written to bits 6 and 7, the under-run and overrun flags, and the other bits keep
    // their value: 0x05 | 0xC0 is 0xC5. The simulated device simply stores the ones.
    EXPECT_EQ(0xC5u, m_oDevice.Peek(sc_uiBase + 1));
    EXPECT_EQ(0x03u, m_oDevice.Peek(sc_uiBase + 2));
}

TEST_F(XDevFpgaBrgPortStreamTest, EnableReturnsFailureOfStatusAccess)
{
    XDevFpgaBrgPortStream stream(m_oFpga, sc_uiBase, 0, m_oI2cDev);
    m_oDevice.SetAbsent(true);
    testing::internal::CaptureStdout();
    // The status access comes first, and its failure is returned to the caller. The enable bit
    // must still be 0 once the device answers again.
    EXPECT_NE(LStatus_OK, stream.Enable());
    EXPECT_NE(LStatus_OK, stream.Disable());
    testing::internal::GetCapturedStdout();
    m_oDevice.SetAbsent(false);
    EXPECT_EQ(0u, m_oDevice.Peek(sc_uiBase + 2));
}

TEST_F(XDevFpgaBrgPortStreamTest, DisableClearsGeometryAndKeepsSurfaceAndWeight)
{
    XDevFpgaBrgPortStream stream(m_oFpga, sc_uiBase, 0, m_oI2cDev);
    ASSERT_EQ(LStatus_OK, stream.Init(4, 0x1DF8, 1079, sc_eVideo32, 1, LVideo_SubfieldMode_4, 0xFFFFFFFF));
    // Init in master mode writes no id, so one is planted here to give Disable something to clear.
    m_oDevice.Poke(sc_uiBase + 0, 4);
    ASSERT_EQ(LStatus_OK, stream.SetArbitrationValue(6));
    ASSERT_EQ(LStatus_OK, stream.Enable());
    // Id, the 32-bit word, length, last line and interval go to 0 together with the enable bit.
    // Surface mode, format and weight stay as they were.
    ASSERT_EQ(LStatus_OK, stream.Disable());
    EXPECT_EQ(0u, m_oDevice.Peek(sc_uiBase + 2) & 1u);
    EXPECT_EQ(0u, m_oDevice.Peek(sc_uiBase + 0));
    EXPECT_EQ(0u, Peek32(sc_uiBase + 3));
    EXPECT_EQ(0u, Peek16(sc_uiBase + 7));
    EXPECT_EQ(0u, Peek16(sc_uiBase + 9));
    EXPECT_EQ(0u, Peek16(sc_uiBase + 11));
    EXPECT_EQ(8u, m_oDevice.Peek(sc_uiBase + 13));
    EXPECT_EQ(258u, Peek16(sc_uiBase + 14));
    EXPECT_EQ(6u, m_oDevice.Peek(sc_uiBase + 17));
}

TEST_F(XDevFpgaBrgPortStreamTest, ArbitrationWeightIsCappedAndNeedsRecentBridge)
{
    XDevFpgaBrgPortStream stream(m_oFpga, sc_uiBase, 0, m_oI2cDev);
    // Values above 15 are cut to 15 instead of being refused.
    ASSERT_EQ(LStatus_OK, stream.SetArbitrationValue(20));
    EXPECT_EQ(15u, m_oDevice.Peek(sc_uiBase + 17));
    ASSERT_EQ(LStatus_OK, stream.ResetArbitrationValue());
    EXPECT_EQ(0u, m_oDevice.Peek(sc_uiBase + 17));

    m_oFpga.m_uiVersion = 0x20507;
    // The marker and the empty bus log together show that an older bridge gets no access at all,
    // although the call still returns OK.
    m_oDevice.Poke(sc_uiBase + 17, 0xAA);
    m_oBus.ClearLog();
    EXPECT_EQ(LStatus_OK, stream.SetArbitrationValue(20));
    EXPECT_EQ(0xAAu, m_oDevice.Peek(sc_uiBase + 17));
    EXPECT_TRUE(m_oBus.GetLog().empty());
}

// Bit 0 of the control register selects ON or OFF. In the status register bit 6 reports an
// under-run and bit 7 an overrun, and the lower six bits are ignored, so 0x3F still reads OK. With
// both flags set the two texts follow each other without a separator.
TEST_F(XDevFpgaBrgPortStreamTest, StateText)
{
    const std::string head = "--- Stream [1]\t\t";
    struct SCase
    {
        unsigned char m_ucCtrl;
        unsigned char m_ucStatus;
        std::string m_oText;
    } cases[] = {
        {0x00, 0xC0, head + "| OFF | An under-run occurred on the Stream FIFOAn overrun occurred on the Stream FIFO\n"},
        {0x01, 0x3F, head + "| ON  | OK\n"},
        {0x01, 0x40, head + "| ON  | An under-run occurred on the Stream FIFO\n"},
        {0x00, 0x80, head + "| OFF | An overrun occurred on the Stream FIFO\n"},
    };
    XDevFpgaBrgPortStream stream(m_oFpga, sc_uiBase + 32, 1, m_oI2cDev);
    for (const auto& c : cases)
    {
        m_oDevice.Poke(sc_uiBase + 32 + 2, c.m_ucCtrl);
        m_oDevice.Poke(sc_uiBase + 32 + 1, c.m_ucStatus);
        EXPECT_EQ(c.m_oText, std::string(stream.GetState()));
    }

    testing::internal::CaptureStdout();
    m_oDevice.SetAbsent(true);
    // When the read fails the text stops here, without the line end that the other states have.
    EXPECT_EQ(head + "| Cannot read state ", std::string(stream.GetState()));
    m_oDevice.SetAbsent(false);
    testing::internal::GetCapturedStdout();

    m_oFpga.m_bOld = true;
    XDevFpgaBrgPortStream old(m_oFpga, 0xB5, 1, m_oI2cDev);
    // Bits 6 and 7 are set as well, yet the old layout reports just ON or OFF from bit 0 and no
    // FIFO state.
    m_oDevice.Poke(0xB5 + 1, 0xC1);
    EXPECT_EQ(head + "| ON  | No state available\n", std::string(old.GetState()));
}

// Lines times length stays within 16 MiB: 2048 * 8192, 1024 * 16384 or 512 * 32768, and one byte
// more drops to the next step. The 16-bit video format ends at 16384 and the 32-bit one at 32768;
// beyond that the result is 0. The linear 8-bit format gives 2048 up to the largest length the
// type can hold.
TEST(XDevFpgaBrgPortStreamSizing, MaxNumLine)
{
    struct SCase
    {
        tagLPixelFormat m_eFormat;
        unsigned short m_usLength;
        unsigned int m_uiLines;
    } cases[] = {
        {sc_eVideo16, 8192, 2048},
        {sc_eVideo16, 8193, 1024},
        {sc_eVideo16, 16384, 1024},
        {sc_eVideo16, 16385, 0},
        {sc_eVideo32, 8192, 2048},
        {sc_eVideo32, 16384, 1024},
        {sc_eVideo32, 32768, 512},
        {sc_eVideo32, 32769, 0},
        {sc_eLinear8, 1, 2048},
        {sc_eLinear8, 65535, 2048},
        {static_cast<tagLPixelFormat>(15), 20000, 512},
        {static_cast<tagLPixelFormat>(46), 16384, 1024},
        {static_cast<tagLPixelFormat>(71), 40000, 0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.m_usLength);
        EXPECT_EQ(c.m_uiLines, XDevFpgaBrgPortStream::GetMaxNumLine(c.m_usLength, c.m_eFormat));
    }
    testing::internal::CaptureStdout();
    // A format that is not supported also yields 0, but with an assertion, unlike a length that is
    // too large.
    EXPECT_EQ(0u, XDevFpgaBrgPortStream::GetMaxNumLine(100, sc_eOneBit));
    EXPECT_NE(std::string::npos, testing::internal::GetCapturedStdout().find("Assertion failed"));
}

TEST(XDevFpgaBrgPortStreamSizing, MemBufIdNeeded)
{
    struct SCase
    {
        uint32_t m_uiHeight;
        unsigned int m_uiIds;
    } cases[] = {{1024, 1}, {1080, 2}, {2160, 3}, {3240, 0}};
    // 3840 pixels of 4 bytes make 15360 bytes, which allows 1024 lines per id. The height is
    // divided by that and rounded up: 1080 needs 2 and 2160 needs 3. A height of 3240 would need
    // 4, which is refused with 0 and an assertion.
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.m_uiHeight);
        XPlane plane;
        ASSERT_TRUE(plane.Init(3840, c.m_uiHeight, 3840, 0, sc_eLinear32, 0));
        ASSERT_EQ(15360u, plane.m_uiWidthInBytes);
        testing::internal::CaptureStdout();
        EXPECT_EQ(c.m_uiIds, XDevFpgaBrgPortStream::GetMemBufIdNeeded(&plane));
        std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(c.m_uiIds == 0, out.find("Assertion failed") != std::string::npos);
    }
    testing::internal::CaptureStdout();
    EXPECT_EQ(0u, XDevFpgaBrgPortStream::GetMemBufIdNeeded(nullptr));
    XPlane wide;
    wide.Init(8500, 100, 8500, 0, sc_eVideo16, 0); // 17000 bytes: no line fits
    // 8500 pixels of 2 bytes exceed the 16384 limit, so the line capacity is 0, and the count must
    // come back as 0 instead of being divided by it.
    EXPECT_EQ(0u, XDevFpgaBrgPortStream::GetMemBufIdNeeded(&wide));
    testing::internal::GetCapturedStdout();
}


} // namespace XDevFpgaBrgPortStreamTests
