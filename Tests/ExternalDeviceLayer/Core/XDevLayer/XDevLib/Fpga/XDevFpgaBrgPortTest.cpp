// Bridge ports: construction from the validity and configuration bytes (both
// register layouts), port enable and status, interrupt and trigger-delay
// registers, descriptor slots of memory-buffer ids, stream programming from a
// video timing or a linear line length, arbitration weights and state text.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "SimBoardFpga.h"
#include "SimClock.h"
#include "SimFpgaBridge.h"
#include "SimI2cBus.h"
#include "SimKv5Services.h"
#include "SimNorFlash.h"
#include "XBuffer.h"
#include "XDevFpga.h"
#include "XDevFpgaBrgPort.h"
#include "XDevHmc.h"

namespace XDevFpgaBrgPortTests
{

// The two addresses share one simulated bus. Make attaches a model at each of them, MakePort hands
// the bridge address to the port under test, and WrittenRegs uses the bridge address to leave FPGA
// traffic out of its result.
constexpr uint8_t sc_ucFpgaAddress = 0x40;
constexpr uint8_t sc_ucBridgeAddress = 0x64;

// Single-plane codes: 8-bit and 16-bit video, 8-bit linear (audio).
constexpr uint32_t sc_uiVideo8 = 9;
constexpr uint32_t sc_uiVideo16 = 39;
constexpr uint32_t sc_uiLinear8 = 4;

// Bit 7 of the configuration byte selects the port mode. A master port ignores the stream ids and
// takes surface settings instead, so many tests below run once with each value.
constexpr unsigned char sc_ucMaster = 0x80;
constexpr unsigned char sc_ucSlave = 0x00;

// Packs the plane count less one into bits 28 and up, the chroma code into bits 24 to 27, and one
// byte per plane format with plane 0 lowest. Three planes of format 9 with chroma 1 give
// 0x21090909. The count must be at least 1, because 0 would wrap in the subtraction, and each
// format code must fit in eight bits.
tagLPixelFormat MultiPlane(unsigned int planes, unsigned int chroma, uint32_t p0, uint32_t p1, uint32_t p2)
{
    return static_cast<tagLPixelFormat>(((planes - 1) << 28) | (chroma << 24) | (p2 << 16) | (p1 << 8) | p0);
}

XPlane MakePlane(uint32_t width, uint32_t height, uint32_t format, int32_t location = 0)
{
    XPlane plane;
    plane.Init(width, height, width, 0x10000000, static_cast<tagLPixelFormat>(format), location);
    return plane;
}

// The height is that of the whole frame, also for an interlaced timing: 1080 with the flag set
// leads InitStreams to program fields of 540 lines. Everything but size and flags stays zero.
tagLVideo_VidParam MakeTiming(uint32_t width, uint32_t height, bool interlaced)
{
    tagLVideo_VidParam timing = {};
    timing.uiHActive = width;
    timing.uiVActive = height;
    timing.uiFlags = interlaced ? static_cast<uint32_t>(LVideo_VidParamFlag_INTERLACED) : 0u;
    return timing;
}

// The 1080 interlaced three-plane buffer: full-size luma, half-size chroma.
struct SYuv420Buffer
{
    SYuv420Buffer()
    {
        const XPlane planes[] = {MakePlane(1920, 1080, sc_uiVideo8), MakePlane(960, 540, sc_uiVideo8),
                                 MakePlane(960, 540, sc_uiVideo8)};
        XBuffer made(planes, 3, 1920, 1080, MultiPlane(3, 1, sc_uiVideo8, sc_uiVideo8, sc_uiVideo8), 0, XBuffer::eVideo,
                     1, nullptr, nullptr);
        m_oBuffer = made;
    }
    XBuffer m_oBuffer;
};

// Counts the assertion reports in captured output. Restarting one character after each hit is
// enough, as the phrase cannot overlap itself. Tests compare the count with an exact number to
// show that a failure is reported once and not again by each caller on the way up.
int CountReports(const std::string& out)
{
    int count = 0;
    for (size_t at = out.find("Assertion failed"); at != std::string::npos; at = out.find("Assertion failed", at + 1))
        ++count;
    return count;
}

// A board FPGA (identity over I2C) with its bridge register map on the same
// bus; Make builds the FPGA device for a bridge version and layout.
class BrgPortFixture : public testing::Test
{
protected:
    // Runs before any Make, so the flash has been detected by the time it is handed to the XDevHmc
    // constructor.
    BrgPortFixture() { m_oFlash.DetectEeprom(); }

    // Old layout: a Pell HDMI input with firmware 001-000-016.
    void Make(unsigned int bridgeVersion, bool oldLayout = false)
    {
        // The FPGA device is built on the HMC object, so it is dropped before that is replaced.
        // Tests that call Make in a loop also create their port inside the loop, so that no port
        // outlives the FPGA device it was built with.
        m_poFpga.reset();
        m_poBridge.reset(new SimFpgaBridge(bridgeVersion, oldLayout));
        m_oBus.Attach(sc_ucBridgeAddress, *m_poBridge);
        if (oldLayout)
            m_oFpgaModel.SetIdentity(0, 0x010010, bridgeVersion);
        else
            m_oFpgaModel.SetIdentity(3, 0x010C02, bridgeVersion);
        m_oBus.Attach(sc_ucFpgaAddress, m_oFpgaModel);
        m_poHmc.reset(new XDevHmc(m_oChip.m_oServices, 1, m_oFlash));
        m_poFpga.reset(
            new XDevFpga(m_oChip.m_oServices, *m_poHmc, m_oI2c, sc_ucFpgaAddress, nullptr, nullptr, CMString("Fpga")));
        // The ports take their stream stride and register offsets from the bridge version and
        // layout, so these checks confirm that the device read both from the models before a test
        // relies on them.
        ASSERT_TRUE(m_poFpga->IsValid());
        ASSERT_EQ(bridgeVersion, m_poFpga->GetBridgeVersion());
        ASSERT_EQ(oldLayout, m_poFpga->IsOldBrgModel());
    }

    // Offset 0 of the port block holds the validity byte and offset 2 the configuration byte. Both
    // must be in the model before the port is constructed, because the constructor reads them to
    // decide which streams exist and which mode the port has; poking the validity later would not
    // add a stream.
    std::unique_ptr<XDevFpgaBrgPort> MakePort(unsigned int index, unsigned char validity, unsigned char config,
                                              unsigned int masterIndex = 0)
    {
        const uint32_t base = m_poBridge->PortBase(index);
        m_poBridge->Poke(base + 0, validity);
        m_poBridge->Poke(base + 2, config);
        return std::unique_ptr<XDevFpgaBrgPort>(
            new XDevFpgaBrgPort(*m_poFpga, index, masterIndex, m_oI2c, sc_ucBridgeAddress, base));
    }

    // The access after the next read of reg is not acknowledged.
    void FailAccessAfterReading(uint32_t reg)
    {
        // The flag is shared because the handler outlives this call and may be copied. It makes
        // the handler fire once: the first read of the register arms one nack, which hits the
        // following access, and later reads just return the stored value. This lets a test fail
        // the second step of a read-then-write sequence while the first succeeds.
        auto armed = std::make_shared<bool>(true);
        m_poBridge->OnReadReg(reg,
                              [this, armed](uint32_t, uint8_t stored)
                              {
                                  if (*armed)
                                      m_poBridge->NackNextAddresses(1);
                                  *armed = false;
                                  return stored;
                              });
    }

    uint8_t Peek(uint32_t reg) const { return m_poBridge->Peek(reg); }
    uint16_t Peek16(uint32_t reg) const { return m_poBridge->Peek16(reg); }
    uint32_t Port(unsigned int index) const { return m_poBridge->PortBase(index); }
    uint32_t Stream(unsigned int port, unsigned int stream) const { return m_poBridge->StreamBase(port, stream); }

    // Registers written on the bridge, in order, since the last ClearLog.
    std::vector<uint32_t> WrittenRegs() const
    {
        // A write segment starts with a two-byte register address, high byte first, followed by
        // data. Segments of two bytes or fewer carry no data, such as the address phase of a read,
        // and are left out. A write that spans several registers appears once, under its first
        // register: bytes 01 02 55 66 give 0x0102.
        std::vector<uint32_t> regs;
        for (const auto& segment : m_oBus.GetLog())
            if (segment.m_ucAddress == sc_ucBridgeAddress && segment.m_aucBytes.size() > 2)
                regs.push_back(static_cast<uint32_t>(segment.m_aucBytes[0] << 8 | segment.m_aucBytes[1]));
        return regs;
    }

    // Members are destroyed in reverse order, so the FPGA device goes first, then the HMC and the
    // bridge, and the bus and chip services last. m_oI2c is initialised from m_oBus and therefore
    // has to be declared after it.
    SimClock m_oClock;
    SimKv5Services m_oChip;
    SimNorFlash m_oFlash{0x800000, 0xEF, 0x16};
    SimI2cBus m_oBus;
    SimI2c m_oI2c{m_oBus};
    SimBoardFpga m_oFpgaModel;
    std::unique_ptr<SimFpgaBridge> m_poBridge;
    std::unique_ptr<XDevHmc> m_poHmc;
    std::unique_ptr<XDevFpga> m_poFpga;
};

// ---------------------------------------------------------------------------
// Construction
// ---------------------------------------------------------------------------

TEST_F(BrgPortFixture, StreamsFollowValidityAndStrideFollowsBridge)
{
    // Version 0x20200 is the first with 32 bytes per stream block; 0x201FF still has 16, though in
    // the new layout. Streams follow the low three validity bits one by one: 0x05 gives streams 0
    // and 2 with a gap at 1, and 0xF8 gives none at all.
    struct SCase
    {
        unsigned int m_uiVersion;
        bool m_bOld;
        unsigned char m_ucValidity;
        unsigned int m_uiStride;
        std::vector<unsigned int> m_auiStreams;
    } cases[] = {
        {0x20508, false, 0x07, 32, {0, 1, 2}}, {0x20200, false, 0x03, 32, {0, 1}},
        {0x201FF, false, 0x07, 16, {0, 1, 2}}, {0x20100, true, 0x07, 16, {0, 1, 2}},
        {0x20508, false, 0x05, 32, {0, 2}},    {0x20508, false, 0xF8, 32, {}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.m_uiVersion);
        SCOPED_TRACE(static_cast<int>(c.m_ucValidity));
        Make(c.m_uiVersion, c.m_bOld);
        auto port = MakePort(1, c.m_ucValidity, sc_ucSlave);
        ASSERT_TRUE(port->IsValid());
        EXPECT_EQ(XDev::eTypeFpgaBrgPort, port->GetType());
        EXPECT_EQ(c.m_auiStreams.size(), port->GetStreamCount());
        for (unsigned int s = 0; s < 3; ++s)
        {
            const bool present = std::find(c.m_auiStreams.begin(), c.m_auiStreams.end(), s) != c.m_auiStreams.end();
            EXPECT_EQ(present, port->GetStreamCfg(s) != nullptr);
            EXPECT_EQ(present ? 1u : 0u, port->GetStreamValidityStatus(s));
            if (!present)
                continue;
            // The stream's block: its enable bit lands at the layout's control register.
            const uint32_t ctrl = Port(1) + 5 + c.m_uiStride * s + (c.m_bOld ? 1 : 2);
            // Cleared first, so that the bit found afterwards must come from Enable. For version
            // 0x201FF and stream 2 the control register is at port base + 5 + 16 * 2 + 2, or base
            // + 39; a wrong stride or layout would put the bit elsewhere.
            m_poBridge->Poke(ctrl, 0x00);
            ASSERT_EQ(LStatus_OK, port->GetStreamCfg(s)->Enable());
            EXPECT_EQ(0x01u, Peek(ctrl) & 0x01u);
        }
        EXPECT_EQ(0u, port->GetStreamValidityStatus(3));
        EXPECT_EQ(nullptr, port->GetStreamCfg(3));
    }
}

TEST_F(BrgPortFixture, ConfigurationByteGivesModeDirectionTypeAndMasterIndex)
{
    Make(0x20508);
    // 0xC5 is 1100 0101 in binary: bit 7 gives master mode, bit 6 the direction, and the low bits
    // type 5. A master port keeps the master index passed to it.
    auto master = MakePort(0, 0x01, 0xC5, 2);
    EXPECT_EQ(1u, master->GetBrgPortMode());
    EXPECT_EQ(1u, master->GetBrgPortDir());
    EXPECT_EQ(5u, master->GetBrgPortType());
    EXPECT_EQ(2u, master->m_uiMasterIndex);
    EXPECT_EQ(0u, master->GetPortIndex());

    // Bit 5 of 0x22 is the error flag that IsStatusOk tests, so it must not leak into the type,
    // which is 2 here. The master index 2 passed in is replaced by 0 because the port is a slave.
    auto slave = MakePort(2, 0x01, 0x22, 2);
    EXPECT_EQ(0u, slave->GetBrgPortMode());
    EXPECT_EQ(0u, slave->GetBrgPortDir());
    EXPECT_EQ(2u, slave->GetBrgPortType());
    EXPECT_EQ(0u, slave->m_uiMasterIndex);
}

// A port whose constructor could not read both bytes must hold no streams, even if the validity
// byte itself was read. Callers can still use such a port: its queries give zero or null and its
// stream operations fail.
TEST_F(BrgPortFixture, FailedReadLeavesPortInvalidWithoutStreams)
{
    Make(0x20508);
    for (int nacks : {1, 2})
    {
        SCOPED_TRACE(nacks);
        // The first nack fails the validity read; two skip it and fail the configuration read.
        m_poBridge->Poke(Port(0) + 0, 0x07);
        m_poBridge->Poke(Port(0) + 2, 0x80);
        if (nacks == 2)
            FailAccessAfterReading(Port(0) + 0);
        else
            m_poBridge->NackNextAddresses(1);
        testing::internal::CaptureStdout();
        XDevFpgaBrgPort port(*m_poFpga, 0, 4, m_oI2c, sc_ucBridgeAddress, Port(0));
        // One report per case shows that construction stops at the first failed read. In the
        // second case the validity 0x07 was read correctly, yet no stream may be created from it,
        // and the stored 0x80 must not show up as master mode.
        EXPECT_EQ(1, CountReports(testing::internal::GetCapturedStdout()));
        EXPECT_FALSE(port.IsValid());
        EXPECT_EQ(0u, port.GetStreamCount());
        EXPECT_EQ(nullptr, port.GetStreamCfg(0));
        EXPECT_EQ(0u, port.GetBrgPortMode());

        // Its users then fail on the missing streams.
        testing::internal::CaptureStdout();
        EXPECT_EQ(LStatus_FAIL, port.EnableStreams(1));
        EXPECT_EQ(-1, port.SetStreamsArbitration(SYuv420Buffer().m_oBuffer));
        testing::internal::GetCapturedStdout();
    }
}

// ---------------------------------------------------------------------------
// Port enable, status and registers
// ---------------------------------------------------------------------------

TEST_F(BrgPortFixture, EnableClearsErrorThenSetsEnable)
{
    Make(0x20508);
    auto port = MakePort(1, 0x03, 0x20);
    // 0x15 leaves bit 7, the enable bit, clear and sets others, so the later 0x95 shows that
    // Enable adds 0x80 and keeps the rest. The configuration byte 0x20 from MakePort has the error
    // flag raised.
    m_poBridge->Poke(Port(1) + 3, 0x15);
    EXPECT_EQ(0, port->IsEnable());
    EXPECT_EQ(0, port->IsStatusOk());

    m_oBus.ClearLog();
    ASSERT_EQ(LStatus_OK, port->Enable());
    // The configuration register with its error flag is written before the control register, so an
    // old error is cleared before the port starts running.
    EXPECT_EQ((std::vector<uint32_t>{Port(1) + 2, Port(1) + 3}), WrittenRegs());
    EXPECT_EQ(0x95u, Peek(Port(1) + 3));
    EXPECT_EQ(1, port->IsEnable());
    // The model keeps the error flag written; writing 1 is the clearing write.
    EXPECT_EQ(0x20u, Peek(Port(1) + 2));
    // 0xDF sets every bit except bit 5, which shows that the status depends on the error flag
    // alone.
    m_poBridge->Poke(Port(1) + 2, 0xDF);
    EXPECT_EQ(1, port->IsStatusOk());
}

TEST_F(BrgPortFixture, EnableFailures)
{
    Make(0x20508);
    auto port = MakePort(1, 0x03, 0x00);

    // Configuration read or write failing: -1, control untouched.
    for (int which : {0, 1})
    {
        SCOPED_TRACE(which);
        if (which == 0)
            m_poBridge->NackNextAddresses(1);
        else
            FailAccessAfterReading(Port(1) + 2);
        testing::internal::CaptureStdout();
        // Enable gives up at the first failed access to the configuration register. Its control
        // write comes later, so a port whose error flag could not be cleared is not switched on.
        EXPECT_EQ(LStatus_FAIL, port->Enable());
        EXPECT_EQ(1, CountReports(testing::internal::GetCapturedStdout()));
        EXPECT_EQ(0u, Peek(Port(1) + 3));
    }

    testing::internal::CaptureStdout();
    // With the bridge gone, both queries answer 0 after one report each. The return value alone
    // therefore does not tell a disabled or faulty port from one that could not be read.
    m_poBridge->SetAbsent(true);
    EXPECT_EQ(0, port->IsEnable());
    EXPECT_EQ(0, port->IsStatusOk());
    m_poBridge->SetAbsent(false);
    EXPECT_EQ(2, CountReports(testing::internal::GetCapturedStdout()));
}

TEST_F(BrgPortFixture, DisableSwitchesStreamsOffHighestFirstThenPort)
{
    Make(0x20508);
    auto port = MakePort(0, 0x07, 0x00);
    // The enable bit is set along with 0x17, so the expected result 0x17 shows that Disable clears
    // bit 7 and keeps the other bits. The streams get an enable bit and a line value to show that
    // both are reset.
    m_poBridge->Poke(Port(0) + 3, 0x97);
    for (unsigned int s = 0; s < 3; ++s)
    {
        m_poBridge->Poke(Stream(0, s) + 2, 0x01);
        m_poBridge->Poke16(Stream(0, s) + 7, 0x1234);
    }
    m_oBus.ClearLog();
    ASSERT_EQ(LStatus_OK, port->Disable());
    EXPECT_EQ(0x17u, Peek(Port(0) + 3));
    for (unsigned int s = 0; s < 3; ++s)
    {
        EXPECT_EQ(0u, Peek(Stream(0, s) + 2));
        EXPECT_EQ(0u, Peek16(Stream(0, s) + 7));
    }
    const auto regs = WrittenRegs();
    ASSERT_FALSE(regs.empty());
    // The first write is the control register of the highest stream, so a stream is stopped before
    // its line value at offset 7 is zeroed. The port's own enable bit goes last, when no stream is
    // running any more.
    EXPECT_EQ(Stream(0, 2) + 2, regs.front());
    EXPECT_EQ(Port(0) + 3, regs.back());
    // Reduces the write log to the order in which stream control registers were written. The
    // expected 2, 1, 0 also means each of them is written exactly once.
    std::vector<uint32_t> streamCtrl;
    for (uint32_t reg : regs)
        for (unsigned int s = 0; s < 3; ++s)
            if (reg == Stream(0, s) + 2)
                streamCtrl.push_back(s);
    EXPECT_EQ((std::vector<uint32_t>{2, 1, 0}), streamCtrl);
}

TEST_F(BrgPortFixture, DisableWithMissingStreamFailsAndKeepsPortEnabled)
{
    Make(0x20508);
    auto port = MakePort(0, 0x05, 0x00); // streams 0 and 2: count 2, stream 1 missing
    m_poBridge->Poke(Port(0) + 3, 0x80);
    testing::internal::CaptureStdout();
    // Disable walks indices from the stream count minus one down to 0, here 1 and 0. Index 1 has
    // no stream, so it fails there, before it reaches the write that would clear the port's enable
    // bit.
    EXPECT_EQ(LStatus_FAIL, port->Disable());
    EXPECT_EQ(1, CountReports(testing::internal::GetCapturedStdout()));
    EXPECT_EQ(0x80u, Peek(Port(0) + 3));
}

TEST_F(BrgPortFixture, EnableInterruptComposesTheRegister)
{
    Make(0x20508);
    auto port = MakePort(0, 0x07, 0x00);
    // Bit 7 takes the sync type, bit 6 the enable and the low bits the mask, while bits 4 and 5
    // stay as stored. From 0xFF with mask 0x13, type 0 and disabled, 0x30 is kept and 0x03 added,
    // giving 0x33. An enable argument of 5 counts as true and sets just bit 6, and 0xCF falls to
    // 0x00 because none of its bits are among those kept.
    struct SCase
    {
        unsigned char m_ucStored;
        unsigned char m_ucMask;
        XDevFpgaBrgPort::EIntSyncType m_eSync;
        int m_iEnable;
        unsigned char m_ucWritten;
    } cases[] = {
        {0x00, 0x07, XDevFpgaBrgPort::eIntSyncType0, 1, 0x47},
        {0xFF, 0x13, XDevFpgaBrgPort::eIntSyncType0, 0, 0x33},
        {0x0F, 0x01, XDevFpgaBrgPort::eIntSyncType1, 5, 0xC1},
        {0xCF, 0x00, XDevFpgaBrgPort::eIntSyncType0, 0, 0x00},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(static_cast<int>(c.m_ucWritten));
        m_poBridge->Poke(Port(0) + 4, c.m_ucStored);
        ASSERT_EQ(LStatus_OK, port->EnableInterrupt(c.m_ucMask, c.m_eSync, c.m_iEnable));
        EXPECT_EQ(c.m_ucWritten, Peek(Port(0) + 4));
    }
    m_poBridge->NackNextAddresses(1);
    testing::internal::CaptureStdout();
    EXPECT_EQ(LStatus_FAIL, port->EnableInterrupt(7, XDevFpgaBrgPort::eIntSyncType0, 1));
    EXPECT_EQ(1, CountReports(testing::internal::GetCapturedStdout()));
}

TEST_F(BrgPortFixture, IntMaskAndTrigDelay)
{
    Make(0x20508);
    auto port = MakePort(0, 0x07, 0x00);
    // For one to three streams the mask has one bit per stream, (1 << n) - 1, so 3 gives 7. A
    // count of 4, beyond the three streams a port can have, gives 0 and not 15.
    const unsigned int masks[] = {0, 1, 3, 7, 0};
    for (unsigned int n = 0; n < 5; ++n)
        EXPECT_EQ(masks[n], port->ComputeIntMask(n));

    // The delay is rounded down to a supported step and the step used is handed back: 63 lines
    // become 32, 20 become 16, anything under 4 becomes 0 and anything over 64 stays at 64. The
    // codes cannot be computed by counting steps, since 16 lines is code 3 but 32 lines is code 5.
    // The code fills bits 0 to 2 and the rest is kept, so 63 turns 0xFF into 0xFD.
    struct SCase
    {
        unsigned int m_uiLines;
        unsigned int m_uiApplied;
        unsigned char m_ucCode;
    } cases[] = {{0, 0, 0}, {3, 0, 0}, {4, 4, 1}, {63, 32, 5}, {64, 64, 6}, {1000, 64, 6}, {20, 16, 3}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.m_uiLines);
        m_poBridge->Poke(Port(0) + 3, 0xFF);
        unsigned int applied = 12345;
        ASSERT_EQ(LStatus_OK, port->SetTrigDelay(c.m_uiLines, applied));
        EXPECT_EQ(c.m_uiApplied, applied);
        EXPECT_EQ(0xF8u | c.m_ucCode, Peek(Port(0) + 3));
    }

    // The start value is one the method cannot produce, so finding it again shows that a failed
    // access leaves the output argument alone.
    unsigned int applied = 12345;
    m_poBridge->NackNextAddresses(1);
    testing::internal::CaptureStdout();
    EXPECT_EQ(LStatus_FAIL, port->SetTrigDelay(64, applied));
    EXPECT_EQ(1, CountReports(testing::internal::GetCapturedStdout()));
    EXPECT_EQ(12345u, applied);
}

TEST_F(BrgPortFixture, SrfDescPairInThreeForms)
{
    Make(0x20508);
    auto port = MakePort(0, 0x07, 0x00);
    typedef XDevFpgaBrgPort::EDescriptorIndex EIdx;

    // Each memory-buffer id owns two neighbouring descriptor slots, 2 * id and 2 * id + 1. Id 8 is
    // the highest accepted and gets slots 16 and 17. The three overloads must agree on this.
    for (unsigned int id : {0u, 3u, 8u})
    {
        SCOPED_TRACE(id);
        XDevFpgaBrgPort::SDescriptorInfo info = {id, XDevFpgaBrgPort::eDescriptorIndex0,
                                                 XDevFpgaBrgPort::eDescriptorIndex0};
        ASSERT_EQ(1, port->GetSrfDescPair(info));
        EXPECT_EQ(2 * id, static_cast<unsigned int>(info.m_eFirst));
        EXPECT_EQ(2 * id + 1, static_cast<unsigned int>(info.m_eSecond));

        EIdx first = XDevFpgaBrgPort::eDescriptorIndex0;
        EIdx second = XDevFpgaBrgPort::eDescriptorIndex0;
        ASSERT_EQ(1, port->GetSrfDescPair(id, first, second));
        EXPECT_EQ(2 * id, static_cast<unsigned int>(first));
        EXPECT_EQ(2 * id + 1, static_cast<unsigned int>(second));

        XDevFpgaBrgPort::CDescriptorArray slots;
        // An entry is already in the array, so a final count of 2 shows that the call replaces the
        // contents and does not append to them.
        slots.Add(XDevFpgaBrgPort::eDescriptorIndex5);
        ASSERT_EQ(1, port->GetSrfDescPair(id, slots));
        ASSERT_EQ(2, slots.GetCount());
        EXPECT_EQ(2 * id, static_cast<unsigned int>(slots[0]));
        EXPECT_EQ(2 * id + 1, static_cast<unsigned int>(slots[1]));
    }

    // 9 is the first id past the range. 0x80000000 doubled wraps to 0 in 32 bits, so a check on
    // the slot number would take it for id 0; the id itself has to be checked. A refusal leaves
    // the outputs as they were, including the entry already in the array, and each overload
    // reports once.
    for (unsigned int id : {9u, 0x80000000u})
    {
        SCOPED_TRACE(id);
        testing::internal::CaptureStdout();
        XDevFpgaBrgPort::SDescriptorInfo info = {id, XDevFpgaBrgPort::eDescriptorIndex3,
                                                 XDevFpgaBrgPort::eDescriptorIndex4};
        EXPECT_EQ(0, port->GetSrfDescPair(info));
        EIdx first = XDevFpgaBrgPort::eDescriptorIndex3;
        EIdx second = XDevFpgaBrgPort::eDescriptorIndex4;
        EXPECT_EQ(0, port->GetSrfDescPair(id, first, second));
        XDevFpgaBrgPort::CDescriptorArray slots;
        slots.Add(XDevFpgaBrgPort::eDescriptorIndex5);
        EXPECT_EQ(0, port->GetSrfDescPair(id, slots));
        EXPECT_EQ(3, CountReports(testing::internal::GetCapturedStdout()));
        EXPECT_EQ(XDevFpgaBrgPort::eDescriptorIndex3, info.m_eFirst);
        EXPECT_EQ(XDevFpgaBrgPort::eDescriptorIndex4, info.m_eSecond);
        EXPECT_EQ(XDevFpgaBrgPort::eDescriptorIndex3, first);
        EXPECT_EQ(XDevFpgaBrgPort::eDescriptorIndex4, second);
        ASSERT_EQ(1, slots.GetCount());
        EXPECT_EQ(XDevFpgaBrgPort::eDescriptorIndex5, slots[0]);
    }
}

TEST_F(BrgPortFixture, MasterModeCfgWritesZerosAndSurfaceLocation)
{
    Make(0x20508);
    auto port = MakePort(0, 0x07, sc_ucMaster);
    for (int location : {0, 1})
    {
        SCOPED_TRACE(location);
        // Filled with ones so that the zeros found later must have been written. Register 0x74 is
        // replaced as a whole too: it ends as 2 for location 0 and as 0 for location 1, with none
        // of the old bits left.
        for (uint32_t reg = 0x70; reg <= 0x74; ++reg)
            m_poBridge->Poke(Port(0) + reg, 0xFF);
        const XPlane plane = MakePlane(1920, 1080, sc_uiVideo16, location);
        XBuffer buffer(&plane, 1, 1920, 1080, static_cast<tagLPixelFormat>(sc_uiVideo16), location, XBuffer::eVideo, 1,
                       nullptr, nullptr);
        ASSERT_EQ(LStatus_OK, port->SetMasterModeCfg(buffer));
        for (uint32_t reg = 0x70; reg <= 0x73; ++reg)
            EXPECT_EQ(0u, Peek(Port(0) + reg));
        EXPECT_EQ(location == 0 ? 2u : 0u, Peek(Port(0) + 0x74));
    }

    XBuffer empty;
    testing::internal::CaptureStdout();
    EXPECT_EQ(LStatus_FAIL, port->SetMasterModeCfg(empty));
    EXPECT_EQ(1, CountReports(testing::internal::GetCapturedStdout()));
}

// ---------------------------------------------------------------------------
// InitStreams
// ---------------------------------------------------------------------------

TEST_F(BrgPortFixture, InitStreamsOfInterlaced1080ThreePlaneBuffer)
{
    struct SCase
    {
        unsigned char m_ucConfig;
        int m_iAlignment;
    } cases[] = {{sc_ucSlave, 0}, {sc_ucMaster, 0}, {sc_ucMaster, 1}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(static_cast<int>(c.m_ucConfig));
        SCOPED_TRACE(c.m_iAlignment);
        Make(0x20508);
        auto port = MakePort(1, 0x07, c.m_ucConfig);
        // A marker in the id register of each stream. A slave port overwrites it with the ids
        // passed in, while a master port leaves it at 0xEE.
        for (unsigned int s = 0; s < 3; ++s)
            m_poBridge->Poke(Stream(1, s) + 0, 0xEE);
        m_poBridge->Poke(Port(1) + 3, 0x81);

        SYuv420Buffer yuv;
        const tagLVideo_VidParam timing = MakeTiming(1920, 1080, true);
        const unsigned char ids[] = {4, 5, 6};
        // No side can validly be -1, so the checks below show that all four sides are filled in by
        // the call, including the two that become 0.
        tagLRECT32 rect = {-1, -1, -1, -1};
        ASSERT_EQ(LStatus_OK,
                  port->InitStreams(yuv.m_oBuffer, timing, ids, rect, c.m_iAlignment, LVideo_SubfieldMode_2));
        EXPECT_EQ(0, rect.iLeft);
        EXPECT_EQ(0, rect.iTop);
        EXPECT_EQ(1920, rect.iRight);
        EXPECT_EQ(540, rect.iBottom);
        EXPECT_EQ(0x91u, Peek(Port(1) + 3)); // interlaced bit set, the rest kept

        const bool master = c.m_ucConfig == sc_ucMaster;
        // A line value is the line's byte count, rounded up, less 8. Luma gives 1920 - 8 = 1912.
        // Chroma gives 960 - 8 = 952, or with alignment on, 960 rounded up to 1024 and less 8, so
        // 1016. Luma does not change because 1920 is already a multiple of 128.
        const unsigned int lineValues[] = {1912, c.m_iAlignment ? 1016u : 952u, c.m_iAlignment ? 1016u : 952u};
        // The last line is the field height less one: 540 - 1 for luma and 270 - 1 for the
        // half-height chroma planes.
        const unsigned int lastLines[] = {539, 269, 269};
        // The interval is one sub-field's share of the plane's lines, less one: 540 / 2 - 1 = 269
        // for luma and 270 / 2 - 1 = 134 for chroma.
        const unsigned int intervals[] = {269, 134, 134}; // two sub-fields
        const unsigned int weights[] = {2, 1, 1};
        for (unsigned int s = 0; s < 3; ++s)
        {
            SCOPED_TRACE(s);
            const uint32_t b = Stream(1, s);
            EXPECT_EQ(master ? 0xEEu : ids[s], Peek(b + 0));
            EXPECT_EQ(lineValues[s], Peek16(b + 7));
            EXPECT_EQ(lastLines[s], Peek16(b + 9));
            EXPECT_EQ(intervals[s], Peek16(b + 11));
            EXPECT_EQ(weights[s], Peek(b + 17));
            if (master)
            {
                EXPECT_EQ(8u, Peek(b + 13));    // tiled
                EXPECT_EQ(10u, Peek16(b + 14)); // 8 bits per pixel
            }
        }
        if (master)
        {
            EXPECT_EQ(2u, Peek(Port(1) + 0x74));
        }

        // Progressive: the interlaced bit is cleared, full height.
        ASSERT_EQ(LStatus_OK, port->InitStreams(yuv.m_oBuffer, MakeTiming(1920, 1080, false), ids, rect, c.m_iAlignment,
                                                LVideo_SubfieldMode_1));
        EXPECT_EQ(1080, rect.iBottom);
        EXPECT_EQ(0x81u, Peek(Port(1) + 3));
        EXPECT_EQ(1079u, Peek16(Stream(1, 0) + 9));
        EXPECT_EQ(539u, Peek16(Stream(1, 2) + 9));
        // With a single sub-field the interval is not derived from the plane height; the register
        // holds 0x1FFF in place of the 134 written by the first call.
        EXPECT_EQ(0x1FFFu, Peek16(Stream(1, 1) + 11));
    }
}

TEST_F(BrgPortFixture, InitStreamsLineValues)
{
    // The line's bytes are rounded up to 8, or to 128 with alignment on, and 8 is subtracted. 1001
    // bytes become 1008 and give 1000, or become 1024 and give 1016. At 16 bits per pixel, 1000
    // pixels are 2000 bytes, giving 1992, or 2048 and 2040 when aligned.
    struct SCase
    {
        uint32_t m_uiFormat;
        uint32_t m_uiWidth;
        int m_iAlignment;
        unsigned int m_uiLineValue;
    } cases[] = {
        {sc_uiVideo8, 1920, 0, 1912},  {sc_uiVideo8, 1920, 1, 1912}, {sc_uiVideo16, 1000, 0, 1992},
        {sc_uiVideo16, 1000, 1, 2040}, {sc_uiVideo8, 1001, 0, 1000}, {sc_uiVideo8, 1001, 1, 1016},
    };
    Make(0x20508);
    auto port = MakePort(0, 0x01, sc_ucSlave);
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.m_uiWidth);
        SCOPED_TRACE(c.m_iAlignment);
        const XPlane plane = MakePlane(c.m_uiWidth, 720, c.m_uiFormat);
        XBuffer buffer(&plane, 1, c.m_uiWidth, 720, static_cast<tagLPixelFormat>(c.m_uiFormat), 0, XBuffer::eVideo, 1,
                       nullptr, nullptr);
        const unsigned char ids[] = {1};
        tagLRECT32 rect = {};
        ASSERT_EQ(LStatus_OK, port->InitStreams(buffer, MakeTiming(c.m_uiWidth, 720, false), ids, rect, c.m_iAlignment,
                                                LVideo_SubfieldMode_1));
        EXPECT_EQ(c.m_uiLineValue, Peek16(Stream(0, 0) + 7));
        EXPECT_EQ(719u, Peek16(Stream(0, 0) + 9));
    }
}

TEST_F(BrgPortFixture, InitStreamsWidthClasses)
{
    // Widths fall into classes: below 2048, 2048 to 4095, and 4096 to 8191. Timing and plane must
    // be in the same class, so 2048 with 4095 passes although the widths differ a lot, while 1920
    // with 2048 fails. 8192 is beyond the last class and is refused even when both widths match.
    struct SCase
    {
        uint32_t m_uiTimingWidth;
        uint32_t m_uiPlaneWidth;
        bool m_bAccepted;
    } cases[] = {
        {1920, 2048, false}, {1920, 1920, true}, {2047, 2047, true},  {2048, 4095, true},
        {2048, 4096, false}, {4096, 8191, true}, {4096, 8192, false}, {8192, 8192, false},
    };
    Make(0x20508);
    auto port = MakePort(0, 0x01, sc_ucSlave);
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.m_uiTimingWidth);
        SCOPED_TRACE(c.m_uiPlaneWidth);
        // Clears what an accepted case before this one wrote, so that 0 after a refusal means
        // nothing was programmed.
        m_poBridge->Poke16(Stream(0, 0) + 7, 0);
        const XPlane plane = MakePlane(c.m_uiPlaneWidth, 100, sc_uiVideo8);
        XBuffer buffer(&plane, 1, c.m_uiPlaneWidth, 100, static_cast<tagLPixelFormat>(sc_uiVideo8), 0, XBuffer::eVideo,
                       1, nullptr, nullptr);
        const unsigned char ids[] = {1};
        tagLRECT32 rect = {};
        testing::internal::CaptureStdout();
        const LStatus status =
            port->InitStreams(buffer, MakeTiming(c.m_uiTimingWidth, 100, false), ids, rect, 0, LVideo_SubfieldMode_1);
        const std::string out = testing::internal::GetCapturedStdout();
        if (c.m_bAccepted)
        {
            EXPECT_EQ(LStatus_OK, status);
            // The line value comes from the timing width and not from the wider plane: timing 2048
            // on a 4095 plane gives 2040. An odd width is rounded up first, so 2047 gives 2040 as
            // well.
            EXPECT_EQ((c.m_uiTimingWidth + 7) / 8 * 8 - 8, Peek16(Stream(0, 0) + 7));
        }
        else
        {
            EXPECT_EQ(LStatus_INVALID_PARAM, status);
            EXPECT_EQ(1, CountReports(out));
            EXPECT_EQ(0u, Peek16(Stream(0, 0) + 7));
        }
    }
}

TEST_F(BrgPortFixture, InitStreamsRefusals)
{
    Make(0x20508);
    SYuv420Buffer yuv;
    const unsigned char ids[] = {4, 5, 6};

    // The timing does not fit the buffer: refused before any stream is programmed.
    struct SCase
    {
        uint32_t m_uiWidth;
        uint32_t m_uiHeight;
        bool m_bInterlaced;
    } cases[] = {{1921, 1080, false}, {1920, 1081, false}, {1920, 2164, true}};
    // The interlaced case has 2164 lines because halving still leaves 1082 per field, more than
    // the 1080 lines of the buffer.
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.m_uiWidth);
        SCOPED_TRACE(c.m_uiHeight);
        auto port = MakePort(0, 0x07, sc_ucSlave);
        tagLRECT32 rect = {};
        m_oBus.ClearLog();
        testing::internal::CaptureStdout();
        EXPECT_EQ(LStatus_INVALID_PARAM,
                  port->InitStreams(yuv.m_oBuffer, MakeTiming(c.m_uiWidth, c.m_uiHeight, c.m_bInterlaced), ids, rect, 0,
                                    LVideo_SubfieldMode_1));
        EXPECT_EQ(1, CountReports(testing::internal::GetCapturedStdout()));
        EXPECT_TRUE(WrittenRegs().empty());
        // The rectangle is filled in before the size check, so it holds the requested width even
        // though the call was refused. A caller has to go by the status, not by the rectangle.
        EXPECT_EQ(static_cast<int32_t>(c.m_uiWidth), rect.iRight);
    }

    // A slave port needs the stream ids.
    {
        auto port = MakePort(0, 0x07, sc_ucSlave);
        tagLRECT32 rect = {};
        m_oBus.ClearLog();
        testing::internal::CaptureStdout();
        // The ids are required because a slave port writes one into each stream. A master port
        // does not use them; OldLayoutPort passes null to one and succeeds.
        EXPECT_EQ(LStatus_FAIL, port->InitStreams(yuv.m_oBuffer, MakeTiming(1920, 1080, true), nullptr, rect, 0,
                                                  LVideo_SubfieldMode_1));
        EXPECT_EQ(1, CountReports(testing::internal::GetCapturedStdout()));
        EXPECT_TRUE(WrittenRegs().empty());
    }

    // A zero-width timing has no line to program.
    {
        auto port = MakePort(0, 0x07, sc_ucSlave);
        tagLRECT32 rect = {};
        testing::internal::CaptureStdout();
        // A width of 0 passes the fit check, but 0 less 8 would wrap to a huge line value, so it
        // has to be refused separately, before the line registers are written.
        EXPECT_EQ(LStatus_INVALID_PARAM,
                  port->InitStreams(yuv.m_oBuffer, MakeTiming(0, 1080, false), ids, rect, 0, LVideo_SubfieldMode_1));
        EXPECT_EQ(1, CountReports(testing::internal::GetCapturedStdout()));
        EXPECT_EQ(0u, Peek16(Stream(0, 0) + 7));
        EXPECT_EQ(0u, Peek16(Stream(0, 0) + 9));
    }
}

TEST_F(BrgPortFixture, InitStreamsReportsMissingStream)
{
    Make(0x20508);
    auto port = MakePort(0, 0x05, sc_ucSlave); // streams 0 and 2
    // Two streams for two planes looks like a match, but the streams sit at indices 0 and 2 while
    // the planes are walked as 0 and 1. The call fails on reaching index 1, and what was already
    // written to stream 0 is not undone.
    ASSERT_EQ(2u, port->GetStreamCount());
    const XPlane planes[] = {MakePlane(1920, 1080, sc_uiVideo8), MakePlane(960, 1080, 33)};
    XBuffer buffer(planes, 2, 1920, 1080, MultiPlane(2, 2, sc_uiVideo8, 33, 0), 0, XBuffer::eVideo, 1, nullptr,
                   nullptr);
    const unsigned char ids[] = {4, 5};
    tagLRECT32 rect = {};
    testing::internal::CaptureStdout();
    EXPECT_EQ(LStatus_FAIL,
              port->InitStreams(buffer, MakeTiming(1920, 1080, false), ids, rect, 0, LVideo_SubfieldMode_1));
    EXPECT_EQ(1, CountReports(testing::internal::GetCapturedStdout()));
    EXPECT_EQ(1912u, Peek16(Stream(0, 0) + 7)); // stream 0 was programmed before
    EXPECT_EQ(0u, Peek16(Stream(0, 2) + 7));
}

// ---------------------------------------------------------------------------
// InitLinearStreams
// ---------------------------------------------------------------------------

TEST_F(BrgPortFixture, InitLinearStreamsProgramsEveryPlane)
{
    for (unsigned char config : {sc_ucSlave, sc_ucMaster})
    {
        SCOPED_TRACE(static_cast<int>(config));
        Make(0x20508);
        auto port = MakePort(2, 0x03, config);
        const XPlane planes[] = {MakePlane(4096, 16, sc_uiLinear8), MakePlane(4096, 16, sc_uiLinear8)};
        XBuffer buffer(planes, 2, 4096, 16, MultiPlane(2, 0, sc_uiLinear8, sc_uiLinear8, 0), 0, XBuffer::eLinear, 1,
                       nullptr, nullptr);
        for (unsigned int s = 0; s < 2; ++s)
        {
            // These markers show which registers a linear setup touches: the last line must be
            // overwritten with 0, the weight must stay at 0xAA, and the id must change on a slave
            // port only.
            m_poBridge->Poke16(Stream(2, s) + 9, 0x5555);
            m_poBridge->Poke(Stream(2, s) + 17, 0xAA);
            m_poBridge->Poke(Stream(2, s) + 0, 0xEE);
        }
        const unsigned char ids[] = {8, 9};
        ASSERT_EQ(LStatus_OK, port->InitLinearStreams(buffer, ids, 4096));
        for (unsigned int s = 0; s < 2; ++s)
        {
            SCOPED_TRACE(s);
            // Linear data is programmed as a single line, whatever the plane height of 16: 4096 -
            // 8 = 4088 as the line value, 0 as the last line and 1 as the interval.
            EXPECT_EQ(4088u, Peek16(Stream(2, s) + 7));
            EXPECT_EQ(0u, Peek16(Stream(2, s) + 9));
            EXPECT_EQ(1u, Peek16(Stream(2, s) + 11));
            EXPECT_EQ(0xAAu, Peek(Stream(2, s) + 17)); // no arbitration
            EXPECT_EQ(config == sc_ucMaster ? 0xEEu : ids[s], Peek(Stream(2, s) + 0));
            if (config == sc_ucMaster)
            {
                EXPECT_EQ(1u, Peek(Stream(2, s) + 13)); // linear 8
            }
        }
    }
}

TEST_F(BrgPortFixture, InitLinearStreamsRefusals)
{
    Make(0x20508);
    const XPlane plane = MakePlane(4096, 16, sc_uiLinear8);
    XBuffer buffer(&plane, 1, 4096, 16, static_cast<tagLPixelFormat>(sc_uiLinear8), 0, XBuffer::eLinear, 1, nullptr,
                   nullptr);
    const unsigned char ids[] = {8};

    // A length must be nonzero, aligned and at most 0x8000. 4000 is 31 blocks of 128 with 32 left
    // over, so it fails on alignment. 0x8080 is 257 whole blocks and fails on size alone. Zero
    // would wrap when 8 is subtracted. A master port refuses the same lengths as a slave.
    struct SCase
    {
        unsigned char m_ucConfig;
        unsigned short m_usLineBytes;
    } cases[] = {{sc_ucSlave, 4000}, {sc_ucSlave, 0}, {sc_ucSlave, 0x8080}, {sc_ucMaster, 4000}, {sc_ucMaster, 0}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.m_usLineBytes);
        SCOPED_TRACE(static_cast<int>(c.m_ucConfig));
        auto port = MakePort(0, 0x01, c.m_ucConfig);
        testing::internal::CaptureStdout();
        EXPECT_EQ(LStatus_INVALID_PARAM, port->InitLinearStreams(buffer, ids, c.m_usLineBytes));
        EXPECT_EQ(1, CountReports(testing::internal::GetCapturedStdout()));
        EXPECT_EQ(0u, Peek16(Stream(0, 0) + 7));
    }

    // The largest line passes.
    auto port = MakePort(0, 0x01, sc_ucSlave);
    EXPECT_EQ(LStatus_OK, port->InitLinearStreams(buffer, ids, 0x8000));
    EXPECT_EQ(0x7FF8u, Peek16(Stream(0, 0) + 7));

    // The captured text is dropped at the end because this group checks return codes only. It
    // covers a slave without ids, a buffer without planes in both modes, and a buffer with more
    // planes than the port has streams.
    testing::internal::CaptureStdout();
    EXPECT_EQ(LStatus_FAIL, port->InitLinearStreams(buffer, nullptr, 4096));
    XBuffer empty;
    EXPECT_EQ(LStatus_FAIL, port->InitLinearStreams(empty, ids, 4096));
    auto master = MakePort(1, 0x01, sc_ucMaster);
    EXPECT_EQ(LStatus_FAIL, master->InitLinearStreams(empty, ids, 4096));
    const XPlane planes[] = {plane, plane};
    XBuffer twoPlanes(planes, 2, 4096, 16, MultiPlane(2, 0, sc_uiLinear8, sc_uiLinear8, 0), 0, XBuffer::eLinear, 1,
                      nullptr, nullptr);
    EXPECT_EQ(LStatus_FAIL, port->InitLinearStreams(twoPlanes, ids, 4096)); // one stream only
    testing::internal::GetCapturedStdout();
}

// ---------------------------------------------------------------------------
// Arbitration, stream enable, state
// ---------------------------------------------------------------------------

TEST_F(BrgPortFixture, ArbitrationWeightsFromPlanes)
{
    // Weights are the ratio of the planes' bytes per line, where chroma codes 1 and 2 halve the
    // chroma line. With three 8-bit planes and chroma 1 this is 2:1:1. One 16-bit chroma plane at
    // half width has as many bytes per line as 8-bit luma, so 1:1, and at full width twice as
    // many, so 1:2.
    struct SCase
    {
        unsigned int m_uiPlanes;
        unsigned int m_uiChroma;
        uint32_t m_auiFormats[3];
        unsigned int m_auiWeights[3];
    } cases[] = {
        {3, 1, {sc_uiVideo8, sc_uiVideo8, sc_uiVideo8}, {2, 1, 1}},
        {3, 0, {sc_uiVideo8, sc_uiVideo8, sc_uiVideo8}, {1, 1, 1}},
        {2, 1, {sc_uiVideo8, sc_uiVideo16, 0}, {1, 1, 0}},
        {2, 2, {sc_uiVideo8, sc_uiVideo16, 0}, {1, 1, 0}},
        {2, 0, {sc_uiVideo8, sc_uiVideo16, 0}, {1, 2, 0}},
        {1, 0, {52, 0, 0}, {1, 0, 0}},
    };
    Make(0x20508);
    auto port = MakePort(0, 0x07, sc_ucSlave);
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.m_uiPlanes);
        SCOPED_TRACE(c.m_uiChroma);
        XPlane planes[3];
        // The planes are all made 1920 wide, also for halved chroma, so the expected weights show
        // that the halving is taken from the chroma code in the format and not from the plane
        // sizes.
        for (unsigned int i = 0; i < c.m_uiPlanes; ++i)
            planes[i] = MakePlane(1920, 1080, c.m_auiFormats[i]);
        const tagLPixelFormat format = c.m_uiPlanes == 1 ? static_cast<tagLPixelFormat>(c.m_auiFormats[0])
                                                         : MultiPlane(c.m_uiPlanes, c.m_uiChroma, c.m_auiFormats[0],
                                                                      c.m_auiFormats[1], c.m_auiFormats[2]);
        XBuffer buffer(planes, c.m_uiPlanes, 1920, 1080, format, 0, XBuffer::eVideo, 1, nullptr, nullptr);
        // The marker makes the zeros visible: streams of the port that have no plane in the buffer
        // are given weight 0 and do not keep an older one.
        for (unsigned int s = 0; s < 3; ++s)
            m_poBridge->Poke(Stream(0, s) + 17, 0xAA);
        ASSERT_EQ(LStatus_OK, port->SetStreamsArbitration(buffer));
        for (unsigned int s = 0; s < 3; ++s)
            EXPECT_EQ(c.m_auiWeights[s], Peek(Stream(0, s) + 17)) << "stream " << s;
    }

    // A plane format without a pixel size gives no ratio.
    testing::internal::CaptureStdout();
    const XPlane bad[] = {MakePlane(1920, 1080, sc_uiVideo8), MakePlane(1920, 1080, 1)};
    XBuffer badBuffer(bad, 2, 1920, 1080, MultiPlane(2, 0, sc_uiVideo8, 1, 0), 0, XBuffer::eVideo, 1, nullptr, nullptr);
    EXPECT_EQ(LStatus_INVALID_PARAM, port->SetStreamsArbitration(badBuffer));
    // At least one report is expected and not an exact number, so the check does not depend on how
    // many layers report the bad format.
    EXPECT_LE(1, CountReports(testing::internal::GetCapturedStdout()));

    // Streams missing from the walk fail even after a weight was set.
    auto gap = MakePort(1, 0x05, sc_ucSlave);
    testing::internal::CaptureStdout();
    EXPECT_EQ(LStatus_FAIL, gap->SetStreamsArbitration(SYuv420Buffer().m_oBuffer));
    EXPECT_EQ(1, CountReports(testing::internal::GetCapturedStdout()));
    EXPECT_EQ(2u, Peek(Stream(1, 0) + 17));

    // No stream at all: -1.
    auto none = MakePort(2, 0x00, sc_ucSlave);
    EXPECT_EQ(LStatus_FAIL, none->SetStreamsArbitration(SYuv420Buffer().m_oBuffer));
}

TEST_F(BrgPortFixture, ArbitrationNeedsRecentBridge)
{
    // One below 0x20508, the first version on which the weights are written. On older bridges the
    // call succeeds without touching the registers, so InitStreams can go through it on any
    // version.
    Make(0x20507);
    auto port = MakePort(0, 0x07, sc_ucSlave);
    for (unsigned int s = 0; s < 3; ++s)
        m_poBridge->Poke(Stream(0, s) + 17, 0xAA);
    EXPECT_EQ(LStatus_OK, port->SetStreamsArbitration(SYuv420Buffer().m_oBuffer));
    for (unsigned int s = 0; s < 3; ++s)
        EXPECT_EQ(0xAAu, Peek(Stream(0, s) + 17));
}

TEST_F(BrgPortFixture, EnableStreamsHighestFirst)
{
    Make(0x20508);
    auto port = MakePort(0, 0x03, sc_ucSlave);
    m_oBus.ClearLog();
    testing::internal::CaptureStdout();
    // Asking for more streams than the port has fails before any write and without a report,
    // unlike the gap case at the end, which reports once.
    EXPECT_EQ(LStatus_FAIL, port->EnableStreams(3));
    EXPECT_EQ(0, CountReports(testing::internal::GetCapturedStdout()));
    EXPECT_TRUE(WrittenRegs().empty());

    ASSERT_EQ(LStatus_OK, port->EnableStreams(0));
    EXPECT_TRUE(WrittenRegs().empty());

    // Pokes change the model directly and do not appear in the bus log, so the log still holds
    // just what EnableStreams writes. Bit 6 is set here to show that the status write adds bit 7
    // and keeps the rest, giving 0xC0.
    m_poBridge->Poke(Stream(0, 0) + 1, 0x40);
    ASSERT_EQ(LStatus_OK, port->EnableStreams(2));
    // Each stream gets its status register written before its control register, the same order as
    // in the port's Enable, and stream 1 is completed before stream 0 is started.
    EXPECT_EQ((std::vector<uint32_t>{Stream(0, 1) + 1, Stream(0, 1) + 2, Stream(0, 0) + 1, Stream(0, 0) + 2}),
              WrittenRegs());
    EXPECT_EQ(0x01u, Peek(Stream(0, 0) + 2));
    EXPECT_EQ(0x01u, Peek(Stream(0, 1) + 2));
    EXPECT_EQ(0xC0u, Peek(Stream(0, 0) + 1));

    auto gap = MakePort(1, 0x05, sc_ucSlave);
    testing::internal::CaptureStdout();
    // The walk starts at the highest index, here 1, which is the gap. It fails at once, so stream
    // 0 is not enabled.
    EXPECT_EQ(LStatus_FAIL, gap->EnableStreams(2));
    EXPECT_EQ(1, CountReports(testing::internal::GetCapturedStdout()));
    EXPECT_EQ(0u, Peek(Stream(1, 0) + 2));
}

TEST_F(BrgPortFixture, StateText)
{
    Make(0x20508);
    auto port = MakePort(1, 0x05, sc_ucSlave); // streams 0 and 2: stream 1 skipped, 2 beyond the count
    const std::string stream0 = "--- Stream [0]\t\t| ON  | OK\n";
    m_poBridge->Poke(Stream(1, 0) + 2, 0x01);
    struct SCase
    {
        unsigned char m_ucCtrl;
        unsigned char m_ucConfig;
        std::string m_oHead;
    } cases[] = {
        {0x80, 0x00, "--BridgePort [1]\t| ON  | OK\n"},
        {0x7F, 0x20, "--BridgePort [1]\t| OFF | An error was detected !\n"},
    };
    // The second case has every control bit set but bit 7 and still reads OFF, so the text depends
    // on the enable bit alone. The stream line stays the same in both cases, as a port error does
    // not change a stream's own state.
    for (const auto& c : cases)
    {
        m_poBridge->Poke(Port(1) + 3, c.m_ucCtrl);
        m_poBridge->Poke(Port(1) + 2, c.m_ucConfig);
        EXPECT_EQ(c.m_oHead + stream0, std::string(port->GetState()));
    }

    testing::internal::CaptureStdout();
    m_poBridge->SetAbsent(true);
    // An unreadable port is also shown with an error, because its status query answers 0 when the
    // read fails. The stream line stops after its first failed read, with a trailing space and
    // neither a status nor a newline.
    EXPECT_EQ("--BridgePort [1]\t| Cannot read state | An error was detected !\n--- Stream [0]\t\t| Cannot read state ",
              std::string(port->GetState()));
    m_poBridge->SetAbsent(false);
    testing::internal::GetCapturedStdout();
}

TEST_F(BrgPortFixture, OldLayoutPort)
{
    Make(0x20100, true);
    auto port = MakePort(1, 0x07, sc_ucMaster, 1);
    // In the old layout the port blocks start at 0xB0 and are 0x50 apart, which puts port 1 at
    // 0x100.
    ASSERT_EQ(0xB0u + 0x50u, Port(1));
    EXPECT_EQ(1u, port->m_uiMasterIndex);

    m_poBridge->Poke(Port(1) + 3, 0x00);
    ASSERT_EQ(LStatus_OK, port->Enable());
    EXPECT_EQ(0x80u, Peek(Port(1) + 3));
    // The stored byte was 0x80. Enable writes it back with bit 5 added, since writing 1 clears the
    // error flag, and the model keeps the bit as written.
    EXPECT_EQ(0xA0u, Peek(Port(1) + 2));
    m_poBridge->Poke(Port(1) + 2, 0x80); // the FPGA clears the error flag written

    SYuv420Buffer yuv;
    tagLRECT32 rect = {};
    ASSERT_EQ(LStatus_OK,
              port->InitStreams(yuv.m_oBuffer, MakeTiming(1920, 1080, true), nullptr, rect, 0, LVideo_SubfieldMode_1));
    for (unsigned int s = 0; s < 3; ++s)
    {
        // Old stream blocks are 16 bytes apart and have no separate status register, so the
        // control, line value and last line sit one byte lower than in the new layout, at offsets
        // 1, 6 and 8 in place of 2, 7 and 9.
        const uint32_t b = Port(1) + 5 + 16 * s;
        EXPECT_EQ(s == 0 ? 1912u : 952u, Peek16(b + 6));
        EXPECT_EQ(s == 0 ? 539u : 269u, Peek16(b + 8));
        EXPECT_EQ(0x02u, Peek(b + 1) & 0x02u); // video-format flag on old bridges
    }
    ASSERT_EQ(LStatus_OK, port->EnableStreams(3));
    // Both bits must be set: EnableStreams adds bit 0 and has to keep the video-format flag in bit
    // 1 that InitStreams wrote to the same register.
    EXPECT_EQ(0x03u, Peek(Port(1) + 5 + 1) & 0x03u);
    // The port line still shows a status, as the error flag is in the port's configuration byte in
    // both layouts. The streams have no status to read here and say so in their text.
    EXPECT_EQ("--BridgePort [1]\t| ON  | OK\n"
              "--- Stream [0]\t\t| ON  | No state available\n"
              "--- Stream [1]\t\t| ON  | No state available\n"
              "--- Stream [2]\t\t| ON  | No state available\n",
              std::string(port->GetState()));
}


} // namespace XDevFpgaBrgPortTests
