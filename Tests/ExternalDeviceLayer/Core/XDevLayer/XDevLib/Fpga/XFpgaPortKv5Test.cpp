/*
 * Drives the Kv5 FPGA port class against a simulated register file and checks exact register
 * values, write order and returned status codes. A test typically seeds registers with Poke, runs
 * a port built on the fixture's services, then reads the outcome with Peek or from the access log,
 * which is cleared first where the accesses themselves matter. Some registers belong to one port
 * and repeat at a fixed stride, while others hold fields of four ports, so seeds of all ones
 * reveal which neighbouring bits survive an update. The port's own state matters too: Enable
 * configures on demand and counts, and UnConfigure is refused until Disable has brought the count
 * back to zero.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "SimKv5Services.h"
#include "XBuffer.h"
#include "XFpgaPortKv5.h"
#include "XServices.h"

namespace XFpgaPortKv5Tests
{
typedef XFpgaPort::tagXFpgaPort_SurfaceDescriptorRawData SDescriptor;

// One register shared by the ports, with one byte for each: port n owns bits 8n to 8n + 7. An
// update for one port therefore has to be a read-modify-write.
constexpr uint32_t sc_uiDeminCtl = 0x2930;
constexpr uint32_t sc_uiZqncr0 = 0x208C;
constexpr uint32_t sc_uiDvoPinCtl1 = 0x20AC;
constexpr uint32_t sc_uiDvoPinCtl2 = 0x20B0;

// Per-port registers repeat every 0x200 bytes, so port 2 has this one at 0x2934 + 0x400 = 0x2D34.
uint32_t GenCtl(unsigned int n)
{
    return 0x2934 + 0x200 * n;
}
uint32_t Status(unsigned int n)
{
    return 0x2960 + 0x200 * n;
}
// The stride is 0x80 here, not 0x200: port 3 lands on 0x244C + 0x180 = 0x25CC.
uint32_t VinCtl2(unsigned int n)
{
    return 0x244C + 0x80 * n;
}
// A slot takes 16 bytes, of which SetPlane writes the first three 32-bit words. Slot 5 of port 1
// starts at 0x2800 + 0x200 + 0x50 = 0x2A50.
uint32_t Slot(unsigned int n, unsigned int s)
{
    return 0x2800 + 0x200 * n + 16 * s;
}

// The width is simply set to the pitch, so it is not a pixel count for formats wider than one
// byte. Location 0 ends up as code 2 in the descriptor; a test that wants the other code changes
// m_iLocation afterwards.
XPlane MakePlane(uint64_t address, uint32_t format, uint32_t pitch, uint32_t height)
{
    XPlane plane;
    plane.m_uiAddress = address;
    plane.m_eFormat = static_cast<tagLPixelFormat>(format);
    plane.m_uiPitch = pitch;
    plane.m_uiWidth = pitch;
    plane.m_uiHeight = height;
    plane.m_iLocation = 0;
    return plane;
}

struct FpgaPortKv5Fixture : testing::Test
{
    // Must stay declared before m_oServices, whose initializer takes the address of a member of
    // this object.
    SimKv5Services m_oChip;
    XServices m_oServices{&m_oChip.m_oServices, nullptr, nullptr, nullptr};

    std::vector<SSimRegAccess> Writes() const { return m_oChip.m_oRegs.GetWriteLog(); }
};

TEST_F(FpgaPortKv5Fixture, DescriptorOfTheExamplePlane)
{
    XFpgaPortKv5 port(m_oServices, 1, XFpgaPortKv5::eIoPortProtocolSelection_FPGA, 0, 0);
    ASSERT_TRUE(port.IsValid());
    XPlane plane = MakePlane(0x12345000, 48, 4096, 1080); // 32 bpp, LINEAR_32
    m_oChip.m_oRegs.ClearAccessLog();
    ASSERT_EQ(LStatus_OK, port.SetPlane(5, &plane));

    const auto writes = Writes();
    ASSERT_EQ(3u, writes.size());
    // The three words go out in ascending order: address, control, lines.
    EXPECT_EQ(Slot(1, 5), writes[0].m_uiOffset);
    // The low bits hold the address in 4 KiB units, 0x12345000 >> 12 = 0x12345, and location code
    // 2 sits at bit 28, giving 0x20000000.
    EXPECT_EQ(0x20012345u, writes[0].m_uiValue);
    EXPECT_EQ(Slot(1, 5) + 4, writes[1].m_uiOffset);
    // Pitch 4096 = 0x1000 fills the low 16 bits, surface format 258 << 17 adds 0x02040000, and the
    // remaining 0x30000000 is surface mode 3 << 28.
    EXPECT_EQ(0x32041000u, writes[1].m_uiValue);
    EXPECT_EQ(Slot(1, 5) + 8, writes[2].m_uiOffset);
    // The line count occupies the upper half: 1080 = 0x438, shifted left by 16.
    EXPECT_EQ(0x04380000u, writes[2].m_uiValue);
    // The descriptor path is untraced.
    EXPECT_EQ(0u, m_oChip.m_oRing.GetTraceSize());

    XPlane* remembered = nullptr;
    EXPECT_EQ(LStatus_OK, port.GetPlane(5, &remembered));
    // The port remembers the caller's pointer, not a copy, so a plane has to outlive its use
    // through GetPlane. A slot that was not set yields null with an OK status.
    EXPECT_EQ(&plane, remembered);
    EXPECT_EQ(LStatus_OK, port.GetPlane(6, &remembered));
    EXPECT_EQ(nullptr, remembered);

    SDescriptor read = {};
    EXPECT_EQ(LStatus_OK, port.GetDescriptor(5, &read));
    EXPECT_EQ(0x20012345u, read.m_uiAddress);
    EXPECT_EQ(0x32041000u, read.m_uiControl);
    EXPECT_EQ(1080u, read.m_usLines);
}

TEST_F(FpgaPortKv5Fixture, DescriptorFormatAndPitchByPixelSize)
{
    struct SCase
    {
        uint32_t m_uiFormat;
        uint32_t m_uiSrfFormat;
        uint32_t m_uiPitchField;
    };
    // Formats 15 and 46 carry one third of the plane's pitch, 1920 / 3 = 640, together with the
    // codes 258 and 458 that the 32 and 64 bit sizes use. The other four pass the pitch through
    // unchanged.
    const SCase cases[] = {
        {4, 10, 1920}, {15, 258, 640}, {33, 130, 1920}, {46, 458, 640}, {48, 258, 1920}, {71, 458, 1920},
    };
    XFpgaPortKv5 port(m_oServices, 0, XFpgaPortKv5::eIoPortProtocolSelection_FPGA, 0, 0);
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.m_uiFormat);
        XPlane plane = MakePlane(0x1000, c.m_uiFormat, 1920, 4);
        plane.m_iLocation = 1; // not local: VLOCAL
        SDescriptor descriptor = {};
        ASSERT_EQ(LStatus_OK, port.ComputeDescriptor(&plane, &descriptor));
        // Address 0x1000 >> 12 is 1, and location 1 maps to code 0, so nothing is added at bit 28.
        EXPECT_EQ(0x00000001u, descriptor.m_uiAddress);
        EXPECT_EQ(c.m_uiPitchField, descriptor.m_uiControl & 0xFFFF);
        EXPECT_EQ(c.m_uiSrfFormat, (descriptor.m_uiControl >> 17) & 0x1FF);
    }
}

TEST_F(FpgaPortKv5Fixture, RefusedPlanesAndSlots)
{
    XFpgaPortKv5 port(m_oServices, 0, XFpgaPortKv5::eIoPortProtocolSelection_FPGA, 0, 0);
    XPlane good = MakePlane(0x1000, 48, 64, 4);
    // This is 2^40; shifted right by 12 it becomes 2^28 and would spill into the location code,
    // which starts at bit 28.
    XPlane farAway = MakePlane(0x10000000000ull, 48, 64, 4);
    XPlane oneBit = MakePlane(0x1000, 2, 64, 4);
    m_oChip.m_oRegs.ClearAccessLog();
    EXPECT_EQ(LStatus_INVALID_PARAM, port.SetPlane(18, &good));
    EXPECT_EQ(LStatus_INVALID_PARAM, port.SetPlane(0, nullptr));
    EXPECT_EQ(LStatus_INVALID_PARAM, port.SetPlane(0, &farAway));
    EXPECT_EQ(LStatus_INVALID_PARAM, port.SetPlane(0, &oneBit));
    // The refusals come before the first register write, so a bad plane cannot leave a
    // half-written descriptor behind.
    EXPECT_TRUE(Writes().empty());
    // Starts out non-null so that the null read back proves GetPlane wrote it, and that the
    // refused planes were not remembered.
    XPlane* remembered = &good;
    EXPECT_EQ(LStatus_OK, port.GetPlane(0, &remembered));
    EXPECT_EQ(nullptr, remembered);
    EXPECT_EQ(LStatus_INVALID_PARAM, port.GetPlane(18, &remembered));
    EXPECT_EQ(LStatus_INVALID_PARAM, port.GetPlane(0, nullptr));
    SDescriptor descriptor = {};
    // The descriptor calls report bad arguments as LStatus_FAIL, whereas the plane calls use
    // LStatus_INVALID_PARAM.
    EXPECT_EQ(LStatus_FAIL, port.SetDescriptor(18, &descriptor));
    EXPECT_EQ(LStatus_FAIL, port.SetDescriptor(0, nullptr));
}

TEST_F(FpgaPortKv5Fixture, InvalidPortIndex)
{
    XFpgaPortKv5 port(m_oServices, 4, XFpgaPortKv5::eIoPortProtocolSelection_FPGA, 0, 0);
    EXPECT_FALSE(port.IsValid());
    // An index of 4 still constructs an object; callers have to ask IsValid. Its interrupt type is
    // 18, while valid port 2 has 12.
    EXPECT_EQ(18u, port.GetInterruptType());
    XFpgaPortKv5 good(m_oServices, 2, XFpgaPortKv5::eIoPortProtocolSelection_FPGA, 0, 0);
    EXPECT_EQ(12u, good.GetInterruptType());
    EXPECT_EQ(2u, good.GetPortIndex());
}

TEST_F(FpgaPortKv5Fixture, ConfigureProgramsThePads)
{
    const unsigned int n = 2;
    SimRegFile& regs = m_oChip.m_oRegs;
    // Seeds of all ones show which bits are cleared or kept, and the zero seed of the second pin
    // register shows which bit is set.
    regs.Poke(GenCtl(n), 0xFFFFFFFF);
    regs.Poke(VinCtl2(n), 0xFFFFFFFF);
    regs.Poke(sc_uiDvoPinCtl1, 0xFFFFFFFF);
    regs.Poke(sc_uiDvoPinCtl2, 0x00000000);
    regs.Poke(Status(n), 0x00000005);
    XFpgaPortKv5 port(m_oServices, n, XFpgaPortKv5::eIoPortProtocolSelection_FPGA, 1, 0x13);
    regs.ClearAccessLog();
    ASSERT_EQ(LStatus_OK, port.Configure());
    EXPECT_TRUE(port.IsConfigured());

    EXPECT_EQ(0x560C1830u, regs.Peek(sc_uiZqncr0));
    // The status register is a plain store in this test, so the ones written to it by Configure
    // stay readable in place of the seeded 5.
    EXPECT_EQ(0x3Fu, regs.Peek(Status(n)) & 0x3F);
    // Bits 19 and 22-27 kept; clkdeladj 3, delay taps 7, FIFO limit 6, wait protocol 1, fpgaen 0.
    EXPECT_EQ(0x7FEE7707u, regs.Peek(GenCtl(n)));
    // Bits 1-4, 8 and 19-31 kept; vinddren 1, vinddrmode 2.
    EXPECT_EQ(0xFFF8291Eu, regs.Peek(VinCtl2(n)));
    // Port n uses bit 4 + n in both pin registers, bit 6 for port 2. It is cleared in the first
    // and set in the second, with the other ports' bits left alone.
    EXPECT_EQ(0xFFFFFFFFu & ~(1u << 6), regs.Peek(sc_uiDvoPinCtl1));
    EXPECT_EQ(1u << 6, regs.Peek(sc_uiDvoPinCtl2));

    std::vector<uint32_t> order;
    for (const auto& w : Writes())
        order.push_back(w.m_uiOffset);
    const std::vector<uint32_t> expected = {sc_uiZqncr0, Status(n),       GenCtl(n),
                                            VinCtl2(n),  sc_uiDvoPinCtl1, sc_uiDvoPinCtl2};
    EXPECT_EQ(expected, order);

    // A configured port returns at once: the second call makes no register access, not even a
    // read.
    regs.ClearAccessLog();
    EXPECT_EQ(LStatus_OK, port.Configure());
    EXPECT_TRUE(regs.GetAccessLog().empty());
}

TEST_F(FpgaPortKv5Fixture, ConfigureFailureLeavesThePortUnconfigured)
{
    XFpgaPortKv5 port(m_oServices, 0, XFpgaPortKv5::eIoPortProtocolSelection_FPGA, 0, 0);
    // The fault strikes one access to GenCtl, in the middle of the configuration that Enable runs
    // first. The error must reach the caller without raising the count or setting the configured
    // mark, or the retry below would skip the configuration.
    m_oChip.m_oRegs.InjectFault(GenCtl(0), LStatus_INVALID_PARAM, 1);
    EXPECT_EQ(LStatus_INVALID_PARAM, port.Enable(1));
    EXPECT_FALSE(port.IsConfigured());
    EXPECT_EQ(0, port.GetEnableCount());
    EXPECT_EQ(LStatus_OK, port.Enable(1));
    EXPECT_TRUE(port.IsConfigured());
    EXPECT_EQ(1, port.GetEnableCount());
}

TEST_F(FpgaPortKv5Fixture, EnableIsReferenceCounted)
{
    const unsigned int n = 1;
    SimRegFile& regs = m_oChip.m_oRegs;
    regs.Poke(sc_uiDeminCtl, 0xFFFFFFFF);
    XFpgaPortKv5 port(m_oServices, n, XFpgaPortKv5::eIoPortProtocolSelection_FPGA, 0, 0);
    ASSERT_EQ(LStatus_OK, port.Enable(1));
    // Own byte = protocol << 6; other bytes lose softrst and dbgrst only.
    EXPECT_EQ(0xCFCFC0CFu, regs.Peek(sc_uiDeminCtl));
    EXPECT_NE(0u, regs.Peek(GenCtl(n)) & 0x40);

    ASSERT_EQ(LStatus_OK, port.Enable(1));
    EXPECT_EQ(LStatus_OK, port.Disable());
    EXPECT_EQ(1, port.GetEnableCount());
    // The first of two Disable calls only lowers the count; the enable bit 0x40 stays set until
    // the last user leaves.
    EXPECT_NE(0u, regs.Peek(GenCtl(n)) & 0x40);

    EXPECT_EQ(LStatus_OK, port.Disable());
    EXPECT_EQ(0, port.GetEnableCount());
    EXPECT_EQ(0u, regs.Peek(GenCtl(n)) & 0x40);
    EXPECT_EQ(0xCFCF00CFu, regs.Peek(sc_uiDeminCtl));

    regs.ClearAccessLog();
    // With the count already at zero, a further Disable succeeds without touching the hardware.
    EXPECT_EQ(LStatus_OK, port.Disable());
    EXPECT_TRUE(regs.GetAccessLog().empty());
}

TEST_F(FpgaPortKv5Fixture, UnConfigureThenEnableConfiguresAgain)
{
    const unsigned int n = 3;
    SimRegFile& regs = m_oChip.m_oRegs;
    XFpgaPortKv5 port(m_oServices, n, XFpgaPortKv5::eIoPortProtocolSelection_FPGA, 0, 0);
    ASSERT_EQ(LStatus_OK, port.Enable(1));
    // Unconfiguring an enabled port is refused and its pads stay powered, as the clear power-down
    // bit 7 shows.
    EXPECT_EQ(LStatus_FAIL, port.UnConfigure());
    EXPECT_TRUE(port.IsConfigured());
    EXPECT_EQ(0u, regs.Peek(sc_uiDvoPinCtl1) & (1u << (4 + n)));
    ASSERT_EQ(LStatus_OK, port.Disable());

    regs.Poke(sc_uiDvoPinCtl1, 0x00FF0F00);
    regs.Poke(sc_uiDvoPinCtl2, 0xFFFFFFFF);
    regs.Poke(VinCtl2(n), 0xFFFFFFFF);
    ASSERT_EQ(LStatus_OK, port.UnConfigure());
    EXPECT_FALSE(port.IsConfigured());
    // For port 3 the bits that fall are 11 and 22-23, while bit 7 rises. The ones at bits 8-10 and
    // 16-21 belong outside its fields and survive.
    EXPECT_EQ(0x003F0780u, regs.Peek(sc_uiDvoPinCtl1) & 0x00FF0FF0); // power-down set, the rest of DVO 3 cleared
    // Bits 3, 7 and 24-27 are cleared; the rest keeps its seed.
    EXPECT_EQ(0xF0FFFF77u, regs.Peek(sc_uiDvoPinCtl2));
    // The same bits survive as after Configure, but the 0x2800 that Configure had put there is
    // gone.
    EXPECT_EQ(0xFFF8011Eu, regs.Peek(VinCtl2(n)));
    EXPECT_EQ(0u, regs.Peek(sc_uiZqncr0) & 0x50000000);

    // The next enable brings the pads back up.
    ASSERT_EQ(LStatus_OK, port.Enable(1));
    EXPECT_TRUE(port.IsConfigured());
    EXPECT_EQ(0x560C1830u, regs.Peek(sc_uiZqncr0));
    EXPECT_EQ(0u, regs.Peek(sc_uiDvoPinCtl1) & (1u << (4 + n)));
    EXPECT_NE(0u, regs.Peek(sc_uiDvoPinCtl2) & (1u << (4 + n)));
    ASSERT_EQ(LStatus_OK, port.Disable());
}

TEST_F(FpgaPortKv5Fixture, ResetClearsCountAndMarkWithoutRegisters)
{
    XFpgaPortKv5 port(m_oServices, 0, XFpgaPortKv5::eIoPortProtocolSelection_FPGA, 0, 0);
    ASSERT_EQ(LStatus_OK, port.Enable(1));
    m_oChip.m_oRegs.ClearAccessLog();
    EXPECT_EQ(LStatus_OK, port.Reset());
    // Reset forgets the software state alone. The registers keep what Enable left in them, and
    // since the configured mark is gone the next Enable has to configure again.
    EXPECT_TRUE(m_oChip.m_oRegs.GetAccessLog().empty());
    EXPECT_EQ(0, port.GetEnableCount());
    EXPECT_FALSE(port.IsConfigured());
}

TEST_F(FpgaPortKv5Fixture, ProtocolZeroPortTouchesOnlyItsByte)
{
    SimRegFile& regs = m_oChip.m_oRegs;
    regs.Poke(sc_uiDeminCtl, 0xFFFFFFFF);
    {
        XFpgaPortKv5 port(m_oServices, 0, XFpgaPortKv5::eIoPortProtocolSelection_NONE, 0, 0);
        regs.ClearAccessLog();
        EXPECT_EQ(LStatus_OK, port.Configure());
        EXPECT_TRUE(port.IsConfigured());
        EXPECT_TRUE(regs.GetAccessLog().empty());
        EXPECT_EQ(LStatus_OK, port.Enable(1));
        // Protocol 0 makes the own byte 0 << 6 = 0, while the other three bytes lose bits 4 and 5
        // as with any port.
        EXPECT_EQ(0xCFCFCF00u, regs.Peek(sc_uiDeminCtl));
        EXPECT_EQ(LStatus_OK, port.Disable());
        EXPECT_EQ(LStatus_OK, port.UnConfigure());
        for (const auto& access : regs.GetAccessLog())
            EXPECT_EQ(sc_uiDeminCtl, access.m_uiOffset);
        // Cleared as the last step of the scope, so that an access made by the destructor would be
        // the sole entry in the log.
        regs.ClearAccessLog();
    }
    EXPECT_TRUE(regs.GetAccessLog().empty()); // destruction does nothing either
}

TEST_F(FpgaPortKv5Fixture, PortStatus)
{
    SimRegFile& regs = m_oChip.m_oRegs;
    XFpgaPortKv5 port(m_oServices, 1, XFpgaPortKv5::eIoPortProtocolSelection_FPGA, 0, 0);
    // From here the model clears status bits that are written as one, which ClearPortStatus
    // depends on.
    regs.SetWriteOneToClear(Status(1), 0x3F);

    regs.Poke(Status(1), 0x30);
    EXPECT_EQ(0, port.IsStatusOk());
    EXPECT_EQ(std::string("Kv5 FPGA Port [1] | \n - Incoming read access is outside the window as defined by the "
                          "surface descriptor\n - Incoming write access is outside the window as defined by the "
                          "surface descriptor\n"),
              std::string(port.GetState()));
    EXPECT_EQ(LStatus_OK, port.ClearPortStatus());
    EXPECT_EQ(1, port.IsStatusOk());
    EXPECT_EQ(std::string("Kv5 FPGA Port [1] | OK\n"), std::string(port.GetState()));

    // A value of all ones gets one message of its own instead of one line for each set bit.
    regs.Poke(Status(1), 0xFFFFFFFF);
    EXPECT_EQ(std::string("Kv5 FPGA Port [1] | \n - Read FPGA port 0xFFFFFFFF\n"), std::string(port.GetState()));

    // The fault stays armed until ClearFaults, so both calls below meet it: a failed read counts
    // as not OK, and the text says so instead of showing stale bits.
    regs.InjectFault(Status(1), LStatus_INVALID_PARAM);
    EXPECT_EQ(0, port.IsStatusOk());
    EXPECT_EQ(std::string("Kv5 FPGA Port [1] | Cannot read the status\n"), std::string(port.GetState()));
    regs.ClearFaults();
}

// Four threads update the same registers through separate port objects. If two read-modify-write
// sequences overlapped, one port's change would be lost and its byte or pin bit would end up
// wrong.
TEST_F(FpgaPortKv5Fixture, SharedRegistersKeepEveryPortsUpdate)
{
    XFpgaPortKv5* ports[4];
    for (unsigned int n = 0; n < 4; ++n)
        ports[n] = new XFpgaPortKv5(m_oServices, n, XFpgaPortKv5::eIoPortProtocolSelection_FPGA, 0, 0);
    std::vector<std::thread> threads;
    for (unsigned int n = 0; n < 4; ++n)
        threads.emplace_back(
            [&ports, n]
            {
                for (int i = 0; i < 200; ++i)
                {
                    ports[n]->Enable(1);
                    ports[n]->Disable();
                }
                // Ends each thread with its port enabled, which fixes the expected end state
                // whatever the interleaving: 0xC0 in each byte and bits 4 to 7 set.
                ports[n]->Enable(1);
            });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(0xC0C0C0C0u, m_oChip.m_oRegs.Peek(sc_uiDeminCtl));
    EXPECT_EQ(0xF0u, m_oChip.m_oRegs.Peek(sc_uiDvoPinCtl2) & 0xF0);
    for (auto* port : ports)
    {
        port->Disable();
        delete port;
    }
}

} // namespace XFpgaPortKv5Tests
