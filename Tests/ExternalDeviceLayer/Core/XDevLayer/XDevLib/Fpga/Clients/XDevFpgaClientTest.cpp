// The FPGA-client base: its default operations, the DDC EDID list, and the
// temperature conversion and LED code shared by every client (checked here
// through the two dev-kit clients as well); the client found behind a CRTC.
#include <gtest/gtest.h>

#include <memory>

#include "XDevCrtc.h"
#include "XDevFpgaClient.h"
#include "XDevFpgaClientBoard.h"
#include "XDevFpgaClient_DevKitIn.h"
#include "XDevFpgaClient_DevKitOut.h"

namespace XDevFpgaClientTests
{

// The smallest client: the base's operations as they are.
class BareClient : public XDevFpgaClient
{
public:
    // Succeeds with a fixed 0 and no bus access, so BareClient can be used without a board.
    LStatus ReadTemperature(uint32_t& temperature) override
    {
        temperature = 0;
        return LStatus_OK;
    }
};

TEST(XDevFpgaClientTest, BaseOperations)
{
    BareClient client;
    EXPECT_EQ(1, client.IsValid());
    EXPECT_EQ(XDev::eTypeFpgaClient, client.GetType());
    EXPECT_EQ(nullptr, client.GetEeprom());

    // The defaults fall into two groups: the first four calls make no report, whatever their
    // status, while the two fine-adjust calls further down add one report to LStatus_UNSUPPORTED.
    int reports = Reports([&] { EXPECT_EQ(LStatus_OK, client.Reset(1)); });
    EXPECT_EQ(0, reports);
    reports = Reports([&] { EXPECT_EQ(LStatus_OK, client.SetClkSel(XDevFpgaClient::eClkSel1)); });
    EXPECT_EQ(0, reports);
    unsigned char dip = 0x5A;
    reports = Reports([&] { EXPECT_EQ(LStatus_UNSUPPORTED, client.GetDipSwitchValue(dip)); });
    EXPECT_EQ(0, reports);
    EXPECT_EQ(0x5A, dip);
    reports = Reports([&] { EXPECT_EQ(LStatus_UNSUPPORTED, client.WritePhase(3)); });
    EXPECT_EQ(0, reports);

    reports = Reports([&] { EXPECT_EQ(LStatus_UNSUPPORTED, client.FineAdjustPll(0, 0)); });
    EXPECT_EQ(1, reports);
    uint32_t low = 7, high = 9;
    // The refusal leaves both limits at the caller's values, so a caller has to check the status
    // before using them.
    reports = Reports([&] { EXPECT_EQ(LStatus_UNSUPPORTED, client.FineAdjustValues(0, low, high, 0)); });
    EXPECT_EQ(1, reports);
    EXPECT_EQ(7u, low);
    EXPECT_EQ(9u, high);
}

TEST(XDevFpgaClientTest, DdcEdidListKeepsOrderAndLeavesOutputsOutOfRange)
{
    BareClient client;
    // Made-up addresses serve as marks to compare. They work because the list stores pointers
    // without dereferencing them, and the client must not delete them when it is destroyed at the
    // end of the test.
    XDdcEdid* ddc = reinterpret_cast<XDdcEdid*>(0x10);
    XEdidOverrideCtrl* ctrl = reinterpret_cast<XEdidOverrideCtrl*>(0x20);
    // With an empty list even index 0 is out of range and must leave both outputs alone.
    for (uint32_t n : {0u, 1u, 5u})
    {
        client.GetDdcEdid(n, ddc, ctrl);
        EXPECT_EQ(reinterpret_cast<XDdcEdid*>(0x10), ddc);
        EXPECT_EQ(reinterpret_cast<XEdidOverrideCtrl*>(0x20), ctrl);
    }

    client.AddDdcEdid(reinterpret_cast<XDdcEdid*>(0x100), reinterpret_cast<XEdidOverrideCtrl*>(0x200));
    // A null control still makes a full entry: it counts, and GetDdcEdid hands the null back.
    client.AddDdcEdid(reinterpret_cast<XDdcEdid*>(0x300), nullptr);
    EXPECT_EQ(2u, client.GetDdcEdidCount());
    client.GetDdcEdid(0, ddc, ctrl);
    EXPECT_EQ(reinterpret_cast<XDdcEdid*>(0x100), ddc);
    EXPECT_EQ(reinterpret_cast<XEdidOverrideCtrl*>(0x200), ctrl);
    client.GetDdcEdid(1, ddc, ctrl);
    EXPECT_EQ(reinterpret_cast<XDdcEdid*>(0x300), ddc);
    EXPECT_EQ(nullptr, ctrl);
    client.GetDdcEdid(2, ddc, ctrl); // n equal to the count
    EXPECT_EQ(reinterpret_cast<XDdcEdid*>(0x300), ddc);
    EXPECT_EQ(nullptr, ctrl);
}

TEST(XDevFpgaClientTest, TemperatureConversion)
{
    struct SCase
    {
        unsigned char m_ucLow;
        unsigned char m_ucHigh;
        // In hundredths of a kelvin: 31498 is 314.98 K, and 314.98 - 273.15 = 41.83 degrees
        // Celsius.
        uint32_t m_uiTemperature;
    };
    // The code is the high byte followed by the top four bits of the low one: low 0x10, high 0x00
    // is 0x0010 >> 4 = 1. A step is a little more than 12, since code 4095 gives 50384 and not
    // 4095 * 12 = 49140, so the full-scale case catches a rounded factor.
    const SCase cases[] = {
        {0x00, 0xA0, 31498},                   // code 2560: 41.83 degrees Celsius
        {0x0F, 0xA0, 31498},                   // the four low bits never matter
        {0xFF, 0xFF, 50384},                   // code 4095
        {0x00, 0x00, 0},     {0x10, 0x00, 12}, // code 1
    };
    for (const SCase& c : cases)
        EXPECT_EQ(c.m_uiTemperature, XDevFpgaClient::ConvertTemperature(c.m_ucLow, c.m_ucHigh));
}

TEST(XDevFpgaClientTest, LedColourCodes)
{
    // Indexed by colour. Colours 0 and 3 swap while 1 and 2 keep their value, so the table is its
    // own inverse and the loop can check both directions with it.
    const unsigned char codes[4] = {3, 1, 2, 0};
    for (uint32_t color = 0; color < 4; ++color)
    {
        EXPECT_EQ(codes[color], XDevFpgaClient::LedColorToCode(color));
        EXPECT_EQ(static_cast<XIPwrLedCtrl::ELedColor>(color), XDevFpgaClient::LedCodeToColor(codes[color]));
    }
}

// Temperature through every client built on the base.
enum EClient
{
    eDevKitIn,
    eDevKitOut,
};

class XDevFpgaClientTemperatureTest : public testing::TestWithParam<EClient>
{
protected:
    XDevFpgaClientTemperatureTest()
        : m_oBoard(GetParam() == eDevKitIn ? SimFpgaClientRegs::DevKitIn() : SimFpgaClientRegs::DevKitOut())
    {
        // The output client takes the FPGA device by reference, so the device must exist before
        // Make dereferences m_poFpga. The input client does without one.
        if (GetParam() == eDevKitOut)
            m_oBoard.MakeFpga(sc_usPellDPOut, 0x34D);
    }
    // The bus is a parameter so that one board can serve both a working client and one whose
    // sessions never open.
    std::unique_ptr<XDevFpgaClient> Make(XI2c& bus)
    {
        if (GetParam() == eDevKitIn)
            return std::unique_ptr<XDevFpgaClient>(new XDevFpgaClientDevKitIn(0x1001B, bus, sc_ucFpgaAddress));
        return std::unique_ptr<XDevFpgaClient>(new XDevFpgaClientDevKitOut(bus, sc_ucFpgaAddress, *m_oBoard.m_poFpga));
    }

    // Outlives the clients, which are locals of the test bodies and refer to its buses and FPGA
    // device.
    FpgaClientBoard m_oBoard;
};

TEST_P(XDevFpgaClientTemperatureTest, ReadsTheSensor)
{
    std::unique_ptr<XDevFpgaClient> client = Make(m_oBoard.m_oI2c);
    const struct
    {
        uint16_t m_usRaw;
        uint32_t m_uiTemperature;
    } cases[] = {{0xA000, 31498}, {0xFFFF, 50384}, {0xA00F, 31498}};
    for (const auto& c : cases)
    {
        m_oBoard.Regs().SetTemperatureRaw(c.m_usRaw);
        uint32_t temperature = 0;
        EXPECT_EQ(LStatus_OK, client->ReadTemperature(temperature));
        EXPECT_EQ(c.m_uiTemperature, temperature);
    }
    // Three cases, one read each. The logs are not cleared after construction, so this also
    // demands that constructing the client reads neither register.
    EXPECT_EQ(3, m_oBoard.Regs().GetReads(0x4001));
    EXPECT_EQ(3, m_oBoard.Regs().GetReads(0x4002));
}

TEST_P(XDevFpgaClientTemperatureTest, FailuresLeaveTheOutput)
{
    std::unique_ptr<XDevFpgaClient> client;
    // Construction on a bus without sessions may report too. Capturing it separately keeps those
    // reports out of the count below.
    Reports([&] { client = Make(m_oBoard.m_oClosed); });
    uint32_t temperature = 77;
    // The session's own report and the client's.
    EXPECT_EQ(2, Reports([&] { EXPECT_EQ(LStatus_FAIL, client->ReadTemperature(temperature)); }));
    EXPECT_EQ(77u, temperature);

    // Built while the model still answers, so that the absence set next affects the temperature
    // read and not the construction.
    std::unique_ptr<XDevFpgaClient> present = Make(m_oBoard.m_oI2c);
    m_oBoard.m_oFpgaModel.SetAbsent(true);
    // Failure codes are negative, so this accepts whichever failure the bus gives. A single
    // report, against two above, comes from the client when the session itself is not refused.
    EXPECT_EQ(1, Reports([&] { EXPECT_GT(0, present->ReadTemperature(temperature)); }));
    EXPECT_EQ(77u, temperature);
    // The model answers again before the clients are destroyed at the end of the scope.
    m_oBoard.m_oFpgaModel.SetAbsent(false);
}

INSTANTIATE_TEST_SUITE_P(Clients, XDevFpgaClientTemperatureTest, testing::Values(eDevKitIn, eDevKitOut));

// A CRTC of a given kind, held by an FPGA (or none).
class KindCrtc : public XDevCrtc
{
public:
    // The FPGA is borrowed, not owned, and may be null, which the lookup test uses for a CRTC
    // without one.
    KindCrtc(ECrtcType type, XDevFpga* fpga) : XDevCrtc(type), m_poFpga(fpga) {}
    LStatus Enable() override { return LStatus_OK; }
    LStatus Disable() override { return LStatus_OK; }
    using XDevCrtc::SetVidParam;
    using XDevCrtc::ValidateVidParam;
    // These overrides just report success; what the test varies is the kind and the result of
    // GetFpga.
    LStatus ValidateVidParam(const tagLVideo_VidParam&) const override { return LStatus_OK; }
    LStatus SetVidParam(const tagLVideo_VidParam&) override { return LStatus_OK; }
    LStatus GetVidParam(tagLVideo_VidParam&) const override { return LStatus_OK; }
    unsigned int GetIndex() const override { return 0; }
    XDevFpga* GetFpga() const override { return m_poFpga; }

private:
    XDevFpga* m_poFpga;
};

// The board clocks reach an FPGA CRTC's client through this lookup: the CRTCs
// of the three board-FPGA kinds give their FPGA's client (a report when it has
// none), the chip's own CRTC and a null CRTC give none, silently.
TEST(XDevFpgaClientTest, ClientBehindEachCrtcKind)
{
    FpgaClientBoard board(SimFpgaClientRegs::DevKitOut());
    XDevFpga& fpga = board.MakeFpga(sc_usPellDPOut, 0x34D);
    BareClient client;
    const struct
    {
        XDevCrtc::ECrtcType m_eType;
        bool m_bFpgaCrtc;
    } cases[] = {
        {XDevCrtc::eCrtcKv5, false},
        {XDevCrtc::eCrtcFpgaDevKit, true},
        {XDevCrtc::eCrtcFpgaDaz1, true},
        {XDevCrtc::eCrtcFpgaBrisaOut, true},
    };
    for (const auto& c : cases)
    {
        // Set anew per case because the previous one ended with a null client. That ending also
        // leaves the FPGA without a pointer to client, which is declared after board and so
        // destroyed before it.
        fpga.SetFpgaClient(&client);
        KindCrtc crtc(c.m_eType, &fpga);
        XDevFpgaClient* found = &client;
        EXPECT_EQ(0, Reports([&] { found = XDevFpga::GetFpgaClient(&crtc); })) << c.m_eType;
        EXPECT_EQ(c.m_bFpgaCrtc ? &client : nullptr, found) << c.m_eType;

        fpga.SetFpgaClient(nullptr);
        EXPECT_EQ(c.m_bFpgaCrtc ? 1 : 0, Reports([&] { found = XDevFpga::GetFpgaClient(&crtc); })) << c.m_eType;
        EXPECT_EQ(nullptr, found) << c.m_eType;

        // A board-FPGA kind without an FPGA is treated like one whose FPGA has no client: a null
        // result and one report. The chip's own kind stays silent here as well.
        KindCrtc orphan(c.m_eType, nullptr);
        EXPECT_EQ(c.m_bFpgaCrtc ? 1 : 0, Reports([&] { found = XDevFpga::GetFpgaClient(&orphan); })) << c.m_eType;
        EXPECT_EQ(nullptr, found) << c.m_eType;
    }
    EXPECT_EQ(0, Reports([&] { EXPECT_EQ(nullptr, XDevFpga::GetFpgaClient(nullptr)); }));
}

} // namespace XDevFpgaClientTests
