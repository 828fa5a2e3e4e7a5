// FPGA I/O delay managers: tap sequences and control updates per board kind
// and firmware, switching the delays off, user counting of Enable and
// Disable, the Lumetta UHD trial values, and I2C and mutex failures.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "FpgaTestBoard.h"
#include "SimFpgaDelayTaps.h"
#include "XDevFpgaIoMngt.h"
#include "XServices.h"

namespace XDevFpgaIoMngtTests
{

// All sessions in these tests use one FPGA address. The base is the start of a small register
// block: control at base, tap index at base + 1 and tap value at base + 2, except for the older
// Daz1 DVO firmware, which has its own control and value registers.
constexpr uint8_t sc_ucAddress = 0x64;
constexpr unsigned int sc_uiBase = 0x40;

// FPGA kinds (the low half of the id).
constexpr uint16_t sc_usPellHdmiIn = 0;
constexpr uint16_t sc_usDaz1Dvo = 2;
constexpr uint16_t sc_usBrisaIn = 3;
constexpr uint16_t sc_usPellDPOut = 4;
constexpr uint16_t sc_usBrisaOut = 5;
constexpr uint16_t sc_usDaz1FpgaPort = 8;
constexpr uint16_t sc_usOstrel40 = 9;
constexpr uint16_t sc_usIpKvmInF0 = 0xA;
constexpr uint16_t sc_usIpKvmInF1 = 0xB;
constexpr uint16_t sc_usLumettaUHD = 0x4000;

// Picks the manager class that MakeMngt builds. It is kept apart from the FPGA kind so that a case
// can pair a manager with a kind that is not its own, as the "Daz1 over Brisa" row does.
enum EClass
{
    eDaz1,
    eDevKit,
    eDevKitOut,
    eBrisaIn,
    eBrisaOut,
    eIpKvmInF0,
    eIpKvmInF1,
    eOstrel40,
    eLumettaUHD,
};

// Four different values, so a tap written to the wrong index shows up in the comparison. Two-tap
// boards take the first two. The last is above 0x7F, so doubling it gives 0x190, which no longer
// fits in one byte.
const unsigned char sc_aucTaps[4] = {0x11, 0x22, 0x33, 0xC8};

typedef SBusWrite SWrite;

// One write to the value register as the simulated FPGA saw it: the index selected at that moment,
// the value, and the number of bytes in the transfer.
typedef SimFpgaDelayTaps::SValueWrite STapWrite;

class XDevFpgaIoMngtTest : public testing::Test, protected FpgaTestBoard
{
protected:
    XDevFpgaIoMngtTest() : FpgaTestBoard(sc_ucAddress) {}

    // Builds the manager under test on the given bus, either the plain m_oI2c or the failing
    // m_oFaulty. MakeFpga must have run before, because m_poFpga is dereferenced for every class,
    // even for Ostrel40 and Lumetta UHD, which take no FPGA. The base is a parameter because one
    // Daz1 DVO case runs at 0x10.
    std::unique_ptr<XDevFpgaIoMngt> MakeMngt(EClass cls, XI2c& bus, unsigned int base = sc_uiBase)
    {
        const unsigned char* t = sc_aucTaps;
        XDevFpga& f = *m_poFpga;
        switch (cls)
        {
            case eDaz1:
                return std::unique_ptr<XDevFpgaIoMngt>(
                    new XDevFpgaIoMngtDaz1(m_oServices, base, bus, sc_ucAddress, f, t[0], t[1], t[2], t[3]));
            case eDevKit:
                return std::unique_ptr<XDevFpgaIoMngt>(
                    new XDevFpgaIoMngtDevKit(m_oServices, base, bus, sc_ucAddress, f, t[0], t[1], t[2], t[3]));
            case eDevKitOut:
                return std::unique_ptr<XDevFpgaIoMngt>(
                    new XDevFpgaIoMngtDevKitOut(m_oServices, base, bus, sc_ucAddress, f, t[0], t[1], t[2], t[3]));
            case eBrisaIn:
                return std::unique_ptr<XDevFpgaIoMngt>(
                    new XDevFpgaIoMngtBrisaIn(m_oServices, base, bus, sc_ucAddress, f, t[0], t[1]));
            case eBrisaOut:
                return std::unique_ptr<XDevFpgaIoMngt>(
                    new XDevFpgaIoMngtBrisaOut(m_oServices, base, bus, sc_ucAddress, f, t[0], t[1]));
            case eIpKvmInF0:
                return std::unique_ptr<XDevFpgaIoMngt>(
                    new XDevFpgaIoMngtIpKvmInF0(m_oServices, base, bus, sc_ucAddress, f, t[0], t[1]));
            case eIpKvmInF1:
                return std::unique_ptr<XDevFpgaIoMngt>(
                    new XDevFpgaIoMngtIpKvmInF1(m_oServices, base, bus, sc_ucAddress, f, t[0], t[1]));
            case eOstrel40:
                return std::unique_ptr<XDevFpgaIoMngt>(
                    new XDevFpgaIoMngtOstrel40(m_oServices, base, bus, sc_ucAddress, t[0], t[1]));
            case eLumettaUHD: // t1 = 0xC8, so that t1 x 2 needs both bytes
                return std::unique_ptr<XDevFpgaIoMngt>(
                    new XDevFpgaIoMngtLumettaUHD(m_oServices, base, bus, sc_ucAddress, t[0], t[3]));
        }
        // Reached only for a value outside the enumerators, since each case above returns.
        return nullptr;
    }

    // Write transfers to the FPGA with data.
    std::vector<SWrite> Writes() const { return BusWrites(); }

    XServices m_oServices{&m_oHmcBoard.core, nullptr, nullptr, nullptr};
    // Wraps the working bus and makes the transfer with number m_iFailAt fail, counted from 0; the
    // tests set -1 to let everything through again. The wrapped bus belongs to the base class,
    // which is constructed before this member.
    FaultyI2c m_oFaulty{m_oI2c};
};

// The taps of the four-tap boards as (index, value), in the order written.
const std::vector<STapWrite> sc_aoFourTaps = {{0x20, 0x11, 1}, {0x30, 0x22, 1}, {0x00, 0x33, 1}, {0x10, 0xC8, 1}};
// The same constructor position lands on a different index than on the four-tap boards: the first
// tap goes to 0x00 here but to 0x20 there, and the second to 0x10 instead of 0x30.
const std::vector<STapWrite> sc_aoTwoTaps = {{0x00, 0x11, 1}, {0x10, 0x22, 1}};

// Runs Enable once per row and checks the result twice: through the simulated tap registers, which
// show what was stored under which index, and through the raw bus writes, which show register
// addresses and order.
TEST_F(XDevFpgaIoMngtTest, EnableLoadsTapsThenUpdatesControlPerKindAndFirmware)
{
    struct SCase
    {
        const char* m_szName;
        EClass m_eClass;
        uint16_t m_usKind;
        unsigned int m_uiFirmware;
        unsigned int m_uiBase;
        // Control and value registers are listed per row because old Daz1 DVO firmware moves them.
        // With base 0x10 and firmware 002-000-100, control is at 2 and value at 0x10 + 63 = 0x4F.
        unsigned int m_uiControlReg;
        unsigned int m_uiValueReg;
        // Content of the control register before Enable. The expected write depends on it: in the
        // DevKit 001-001-150 rows 0x3C becomes 0x2F, losing bit 4 and gaining bits 0 and 1, while
        // 0x0C becomes 0x0F.
        uint8_t m_ucControl;
        std::vector<STapWrite> m_aoValues;
        // Left empty where Enable must not write the control register at all, as for DVO firmware
        // up to 002-003-072 and for a Daz1 manager over a kind it does not handle.
        std::vector<uint8_t> m_aucControlWrites;
    };
    std::vector<STapWrite> fourTapsThen0D = sc_aoFourTaps;
    // The closing 0x0D is sent without selecting an index first, so the model files it under 0x10,
    // the index left over from the fourth tap.
    fourTapsThen0D.push_back({0x10, 0x0D, 1});
    const unsigned int b = sc_uiBase;
    // Most rows sit in pairs on both sides of a firmware limit, so that moving a limit by one
    // breaks a row. The row with 0x04 shows that bits 0 and 1 are not set blindly: it ends at
    // 0x35, with bit 1 still clear, where a start of 0x0C ends at 0x3F.
    const SCase cases[] = {
        // Daz1 on the FPGA port: form A above 000-001-162, else bits 4 and 5 cleared.
        {"Daz1 port 000-001-163",
         eDaz1,
         sc_usDaz1FpgaPort,
         Version(0, 1, 163),
         b,
         b,
         b + 2,
         0x3C,
         sc_aoFourTaps,
         {0x3F}},
        {"Daz1 port 000-001-162 0x3C",
         eDaz1,
         sc_usDaz1FpgaPort,
         Version(0, 1, 162),
         b,
         b,
         b + 2,
         0x3C,
         sc_aoFourTaps,
         {0x0F}},
        {"Daz1 port 000-001-162 0x0C",
         eDaz1,
         sc_usDaz1FpgaPort,
         Version(0, 1, 162),
         b,
         b,
         b + 2,
         0x0C,
         sc_aoFourTaps,
         {0x0F}},
        // Daz1 DVO: control register 2 and value B + 63 up to 002-000-106,
        // value B + 62 up to 002-003-072, both ending with 0x0D at the value register.
        {"Daz1 DVO 002-000-100", eDaz1, sc_usDaz1Dvo, Version(2, 0, 100), 0x10, 2, 0x4F, 0x0C, fourTapsThen0D, {}},
        {"Daz1 DVO 002-000-106", eDaz1, sc_usDaz1Dvo, Version(2, 0, 106), b, 2, b + 63, 0x0C, fourTapsThen0D, {}},
        {"Daz1 DVO 002-000-107", eDaz1, sc_usDaz1Dvo, Version(2, 0, 107), b, b, b + 62, 0x0C, fourTapsThen0D, {}},
        {"Daz1 DVO 002-003-072", eDaz1, sc_usDaz1Dvo, Version(2, 3, 72), b, b, b + 62, 0x0C, fourTapsThen0D, {}},
        // 002-003-073 to 002-003-176: form A with bits 4 and 5 set; above: form A.
        {"Daz1 DVO 002-003-073", eDaz1, sc_usDaz1Dvo, Version(2, 3, 73), b, b, b + 2, 0x0C, sc_aoFourTaps, {0x3F}},
        {"Daz1 DVO 002-003-176", eDaz1, sc_usDaz1Dvo, Version(2, 3, 176), b, b, b + 2, 0x04, sc_aoFourTaps, {0x35}},
        {"Daz1 DVO 002-003-177", eDaz1, sc_usDaz1Dvo, Version(2, 3, 177), b, b, b + 2, 0x0C, sc_aoFourTaps, {0x0F}},
        {"Daz1 DVO by firmware list", eDaz1, sc_usBrisaIn, Version(1, 5, 41), b, 2, b + 63, 0x0C, fourTapsThen0D, {}},
        // A Daz1 manager over another kind loads the taps only.
        {"Daz1 over Brisa", eDaz1, sc_usBrisaIn, Version(1, 14, 112), b, b, b + 2, 0x0C, sc_aoFourTaps, {}},
        // The other boards: form A above their firmware limit, else form B.
        {"DevKit 001-001-151", eDevKit, sc_usPellHdmiIn, Version(1, 1, 151), b, b, b + 2, 0x3C, sc_aoFourTaps, {0x3F}},
        {"DevKit 001-001-150", eDevKit, sc_usPellHdmiIn, Version(1, 1, 150), b, b, b + 2, 0x3C, sc_aoFourTaps, {0x2F}},
        {"DevKit 001-001-150 0x0C",
         eDevKit,
         sc_usPellHdmiIn,
         Version(1, 1, 150),
         b,
         b,
         b + 2,
         0x0C,
         sc_aoFourTaps,
         {0x0F}},
        {"DevKitOut 000-003-151",
         eDevKitOut,
         sc_usPellDPOut,
         Version(0, 3, 151),
         b,
         b,
         b + 2,
         0x3C,
         sc_aoFourTaps,
         {0x3F}},
        {"DevKitOut 000-003-150",
         eDevKitOut,
         sc_usPellDPOut,
         Version(0, 3, 150),
         b,
         b,
         b + 2,
         0x3C,
         sc_aoFourTaps,
         {0x2F}},
        {"BrisaIn 001-014-112", eBrisaIn, sc_usBrisaIn, Version(1, 14, 112), b, b, b + 2, 0x3C, sc_aoTwoTaps, {0x3F}},
        {"BrisaIn 001-014-111", eBrisaIn, sc_usBrisaIn, Version(1, 14, 111), b, b, b + 2, 0x3C, sc_aoTwoTaps, {0x2F}},
        {"BrisaOut 001-001-115", eBrisaOut, sc_usBrisaOut, Version(1, 1, 115), b, b, b + 2, 0x3C, sc_aoTwoTaps, {0x3F}},
        {"BrisaOut 001-001-114", eBrisaOut, sc_usBrisaOut, Version(1, 1, 114), b, b, b + 2, 0x3C, sc_aoTwoTaps, {0x2F}},
        {"IpKvmInF0", eIpKvmInF0, sc_usIpKvmInF0, Version(0, 0, 1), b, b, b + 2, 0x3C, sc_aoTwoTaps, {0x3F}},
        {"IpKvmInF1", eIpKvmInF1, sc_usIpKvmInF1, Version(0, 0, 1), b, b, b + 2, 0x3C, sc_aoTwoTaps, {0x3F}},
        {"Ostrel40", eOstrel40, sc_usOstrel40, Version(0, 2, 5), b, b, b + 2, 0x3C, sc_aoTwoTaps, {0x3F}},
        {"Ostrel40 0x0C", eOstrel40, sc_usOstrel40, Version(0, 2, 5), b, b, b + 2, 0x0C, sc_aoTwoTaps, {0x0F}},
        // Lumetta UHD: index 0x00, then t1 x 2 as one 2-byte value; t0 unused.
        {"LumettaUHD", eLumettaUHD, sc_usLumettaUHD, Version(1, 0, 0), b, b, b + 2, 0x3C, {{0x00, 0x190, 2}}, {0x3F}},
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.m_szName);
        MakeFpga(c.m_usKind, c.m_uiFirmware);
        SimFpgaDelayTaps taps(m_oFpgaModel, c.m_uiBase, c.m_uiControlReg, c.m_uiValueReg);
        taps.SetControl(c.m_ucControl);
        std::unique_ptr<XDevFpgaIoMngt> mngt = MakeMngt(c.m_eClass, m_oI2c, c.m_uiBase);
        ASSERT_TRUE(mngt->IsValid());
        EXPECT_EQ(XDev::eTypeFpgaIoMngt, mngt->GetType());
        // Taken after the manager is built, so the later comparison counts only the session opened
        // by Enable and not those of setup or earlier rows.
        const int opens = m_oI2c.GetOpenCalls();

        // Check reports go to standard output, so a successful Enable must leave the captured text
        // empty.
        testing::internal::CaptureStdout();
        EXPECT_EQ(LStatus_OK, mngt->Enable());
        EXPECT_EQ("", testing::internal::GetCapturedStdout());

        EXPECT_EQ(c.m_aoValues, taps.GetValueWrites());
        EXPECT_EQ(c.m_aucControlWrites, taps.GetControlWrites());
        // Register placement and order: each tap through the index register,
        // then the value register, the control update last.
        std::vector<SWrite> expected;
        // The loop variable must stay a reference: the position of a tap is worked out below by
        // subtracting the address of the first element, which a copy would make meaningless.
        for (const STapWrite& tap : c.m_aoValues)
        {
            // A two-byte value goes out in a single transfer with the low byte first, so 0x190 is
            // expected as 0x90, 0x01.
            if (tap.m_uiBytes == 2)
            {
                expected.push_back({c.m_uiBase + 1, {tap.m_ucIndex}});
                expected.push_back(
                    {c.m_uiValueReg, {static_cast<uint8_t>(tap.m_usValue), static_cast<uint8_t>(tap.m_usValue >> 8)}});
            }
            else if (&tap - &c.m_aoValues[0] < 4)
            {
                expected.push_back({c.m_uiBase + 1, {tap.m_ucIndex}});
                expected.push_back({c.m_uiValueReg, {static_cast<uint8_t>(tap.m_usValue)}});
            }
            else // the fifth value, 0x0D, goes without an index
            {
                expected.push_back({c.m_uiValueReg, {static_cast<uint8_t>(tap.m_usValue)}});
            }
        }
        for (uint8_t control : c.m_aucControlWrites)
            expected.push_back({c.m_uiControlReg, {control}});
        EXPECT_EQ(expected, Writes());
        // One session for the whole sequence, at the bus's maximum frequency.
        EXPECT_EQ(opens + 1, m_oI2c.GetOpenCalls());
        EXPECT_EQ(m_oI2c.GetOpenCalls(), m_oI2c.GetCloseCalls());
        EXPECT_EQ(m_oI2c.GetMaxFreqInHz(), m_oI2c.GetLastFrequency());
        // The manager was built with a reference to the FPGA, so it is released first.
        mngt.reset();
        m_poFpga.reset();
    }
}

// Calls DoDisable directly, without an Enable before it, so the user count plays no part and only
// the register change is tested. The other bits must survive: 0xF2 becomes 0xF0, and 0x3D becomes
// 0x3C although only one of the two bits was set.
TEST_F(XDevFpgaIoMngtTest, DoDisableClearsBitsZeroAndOneWhenSet)
{
    struct SCase
    {
        EClass m_eClass;
        uint16_t m_usKind;
        unsigned int m_uiFirmware;
        unsigned int m_uiControlReg;
        uint8_t m_ucControl;
        // Empty when both bits are already clear, as with 0x0C: the register is read, but no
        // needless write follows.
        std::vector<uint8_t> m_aucWrites;
    } cases[] = {
        {eBrisaIn, sc_usBrisaIn, Version(1, 14, 112), sc_uiBase, 0x0C, {}},
        {eBrisaIn, sc_usBrisaIn, Version(1, 14, 112), sc_uiBase, 0x0F, {0x0C}},
        {eBrisaIn, sc_usBrisaIn, Version(1, 14, 112), sc_uiBase, 0x3D, {0x3C}},
        {eLumettaUHD, sc_usLumettaUHD, Version(1, 0, 0), sc_uiBase, 0xF2, {0xF0}},
        {eDaz1, sc_usDaz1FpgaPort, Version(0, 1, 163), sc_uiBase, 0x0F, {0x0C}},
        // Old Daz1 DVO firmware: the control register is 2.
        {eDaz1, sc_usDaz1Dvo, Version(2, 0, 100), 2, 0x0F, {0x0C}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.m_eClass << " control " << static_cast<int>(c.m_ucControl));
        MakeFpga(c.m_usKind, c.m_uiFirmware);
        SimFpgaDelayTaps taps(m_oFpgaModel, sc_uiBase, c.m_uiControlReg, sc_uiBase + 2);
        taps.SetControl(c.m_ucControl);
        std::unique_ptr<XDevFpgaIoMngt> mngt = MakeMngt(c.m_eClass, m_oI2c);
        EXPECT_EQ(LStatus_OK, mngt->DoDisable());
        EXPECT_EQ(c.m_aucWrites, taps.GetControlWrites());
        EXPECT_TRUE(taps.GetValueWrites().empty());
        EXPECT_EQ(m_oI2c.GetOpenCalls(), m_oI2c.GetCloseCalls());
        mngt.reset();
        m_poFpga.reset();
    }
}

TEST_F(XDevFpgaIoMngtTest, UsersAreCountedAcrossEnableAndDisable)
{
    MakeFpga(sc_usBrisaIn, Version(1, 14, 112));
    SimFpgaDelayTaps taps(m_oFpgaModel, sc_uiBase);
    taps.SetControl(0x0C);
    std::unique_ptr<XDevFpgaIoMngt> mngt = MakeMngt(eBrisaIn, m_oI2c);

    // Nobody enabled yet: nothing to switch off, nothing touched.
    EXPECT_EQ(LStatus_OK, mngt->Disable());
    EXPECT_TRUE(m_oBus.GetLog().empty());

    // Two users: the taps are loaded once.
    EXPECT_EQ(LStatus_OK, mngt->Enable());
    EXPECT_EQ(LStatus_OK, mngt->Enable());
    EXPECT_EQ(sc_aoTwoTaps, taps.GetValueWrites());
    // A single control write after two Enable calls shows that the second one only raised the
    // count.
    EXPECT_EQ(std::vector<uint8_t>{0x0F}, taps.GetControlWrites());

    // The first user leaving keeps the delays on for the other.
    m_oBus.ClearLog();
    EXPECT_EQ(LStatus_OK, mngt->Disable());
    EXPECT_TRUE(m_oBus.GetLog().empty());
    EXPECT_EQ(0x0F, taps.GetControl());

    // The last one switches them off; one more Disable touches nothing.
    EXPECT_EQ(LStatus_OK, mngt->Disable());
    // The list still begins with 0x0F from Enable because the tap model keeps its own log, which
    // clearing the bus log above does not touch.
    EXPECT_EQ((std::vector<uint8_t>{0x0F, 0x0C}), taps.GetControlWrites());
    m_oBus.ClearLog();
    EXPECT_EQ(LStatus_OK, mngt->Disable());
    EXPECT_TRUE(m_oBus.GetLog().empty());

    // Enabled again after that: the taps are loaded anew.
    taps.ClearLog();
    EXPECT_EQ(LStatus_OK, mngt->Enable());
    EXPECT_EQ(sc_aoTwoTaps, taps.GetValueWrites());
}

TEST_F(XDevFpgaIoMngtTest, FailedDoEnableCountsNoUserAndFailedDoDisableKeepsTheLast)
{
    MakeFpga(sc_usOstrel40, Version(0, 2, 5));
    SimFpgaDelayTaps taps(m_oFpgaModel, sc_uiBase);
    taps.SetControl(0x0C);
    std::unique_ptr<XDevFpgaIoMngt> mngt = MakeMngt(eOstrel40, m_oFaulty);

    // The control read fails: no user, the next Enable tries again.
    m_oFaulty.m_iFailAt = 4;
    EXPECT_EQ(LStatus_TIMEOUT, mngt->Enable());
    m_oFaulty.m_iFailAt = -1;
    EXPECT_EQ(LStatus_OK, mngt->Enable());
    // Two values come from the failed attempt, which had already loaded both taps, and two from
    // the retry, which starts again from the first tap.
    EXPECT_EQ(4u, taps.GetValueWrites().size());
    EXPECT_EQ(std::vector<uint8_t>{0x0F}, taps.GetControlWrites());

    // The control write of the last user's Disable fails: still counted.
    m_oFaulty.m_iFailAt = 1;
    EXPECT_EQ(LStatus_TIMEOUT, mngt->Disable());
    m_oFaulty.m_iFailAt = -1;
    EXPECT_EQ(LStatus_OK, mngt->Disable());
    EXPECT_EQ((std::vector<uint8_t>{0x0F, 0x0C}), taps.GetControlWrites());
    // The successful retry removed the last user, so this further call returns OK and the list of
    // control writes stays as it was.
    EXPECT_EQ(LStatus_OK, mngt->Disable());
    EXPECT_EQ((std::vector<uint8_t>{0x0F, 0x0C}), taps.GetControlWrites());
    EXPECT_EQ(m_oFaulty.m_iOpens, m_oFaulty.m_iCloses);
}

// Fails every single transfer of DoEnable in turn, with a new FPGA and manager each time, and
// expects the error to be passed on at once. The transfer counts in the table must be changed
// together with the sequences they describe.
TEST_F(XDevFpgaIoMngtTest, FirstFailingAccessEndsTheSequence)
{
    struct SCase
    {
        EClass m_eClass;
        uint16_t m_usKind;
        unsigned int m_uiFirmware;
        int m_iAccesses;    // transfers of a complete DoEnable
        // A value of 99 lies beyond every transfer number and means that no report is expected.
        // For the DVO rows it is 8, the first transfer after the four index and value pairs, so a
        // failed tap write stays silent there too.
        int m_iReportsFrom; // failing accesses from here on give a check report
    } cases[] = {
        {eDevKit, sc_usPellHdmiIn, Version(1, 1, 151), 10, 99},  // 8 tap writes, read, write
        {eLumettaUHD, sc_usLumettaUHD, Version(1, 0, 0), 4, 99}, // index, value, read, write
        {eDaz1, sc_usDaz1Dvo, Version(2, 0, 107), 9, 8},         // 8 tap writes, 0x0D
        {eDaz1, sc_usDaz1Dvo, Version(2, 3, 100), 10, 8},        // 8 tap writes, read, write
        {eDaz1, sc_usDaz1FpgaPort, Version(0, 1, 100), 10, 99},
    };
    for (const auto& c : cases)
    {
        for (int failAt = 0; failAt < c.m_iAccesses; ++failAt)
        {
            SCOPED_TRACE(testing::Message()
                         << "class " << c.m_eClass << " fw " << c.m_uiFirmware << " fail at " << failAt);
            MakeFpga(c.m_usKind, c.m_uiFirmware);
            std::unique_ptr<XDevFpgaIoMngt> mngt = MakeMngt(c.m_eClass, m_oFaulty);
            m_oFaulty.m_iFailAt = failAt;
            testing::internal::CaptureStdout();
            EXPECT_EQ(LStatus_TIMEOUT, mngt->Enable());
            const std::string out = testing::internal::GetCapturedStdout();
            EXPECT_EQ(failAt >= c.m_iReportsFrom ? 1 : 0, CountReports(out)) << out;
            // Nothing after the failure, the session closed.
            EXPECT_EQ(failAt + 1, m_oFaulty.m_iTransfers);
            EXPECT_EQ(m_oFaulty.m_iOpens, m_oFaulty.m_iCloses);
            m_oFaulty.m_iFailAt = -1;
            mngt.reset();
            m_poFpga.reset();
        }
    }
}

TEST_F(XDevFpgaIoMngtTest, TapsWrittenBeforeAFailureKeepTheirValues)
{
    MakeFpga(sc_usPellHdmiIn, Version(1, 1, 151));
    SimFpgaDelayTaps taps(m_oFpgaModel, sc_uiBase);
    std::unique_ptr<XDevFpgaIoMngt> mngt = MakeMngt(eDevKit, m_oFaulty);
    m_oFaulty.m_iFailAt = 5; // the value of the third tap
    EXPECT_EQ(LStatus_TIMEOUT, mngt->Enable());
    EXPECT_EQ((std::vector<STapWrite>{{0x20, 0x11, 1}, {0x30, 0x22, 1}}), taps.GetValueWrites());
    // The third index, 0x00, was selected before its value failed, so there is one more index
    // write than there are values. Nothing is rolled back.
    EXPECT_EQ((std::vector<uint8_t>{0x20, 0x30, 0x00}), taps.GetIndexWrites());
    EXPECT_TRUE(taps.GetControlWrites().empty());
}

TEST_F(XDevFpgaIoMngtTest, SessionThatCannotBeOpenedFailsWithReport)
{
    MakeFpga(sc_usLumettaUHD, Version(1, 0, 0));
    std::unique_ptr<XDevFpgaIoMngt> mngt = MakeMngt(eLumettaUHD, m_oFaulty);
    m_oFaulty.m_bRefuseOpen = true;
    // Enable (DoEnable), Disable after a forced user (DoDisable), WriteTapVal.
    testing::internal::CaptureStdout();
    // A refused open gives LStatus_FAIL, unlike a failed transfer within an open session, which
    // gives LStatus_TIMEOUT.
    EXPECT_EQ(LStatus_FAIL, mngt->Enable());
    // Called directly because Disable would return OK without touching the bus while no user is
    // counted.
    EXPECT_EQ(LStatus_FAIL, mngt->DoDisable());
    EXPECT_EQ(LStatus_FAIL, mngt->WriteTapVal(0x1234));
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(3, CountReports(out)) << out;
    EXPECT_EQ(0, m_oFaulty.m_iTransfers);
    // A session that never opened must not be closed either, so opens and closes do not have to
    // match here.
    EXPECT_EQ(0, m_oFaulty.m_iCloses);
    EXPECT_EQ(XI2cDev::sc_uiTimeoutInMs, m_oFaulty.m_uiLastTimeout);
    EXPECT_TRUE(m_oBus.GetLog().empty());

    // Nothing was counted: with the bus back, Enable loads the taps.
    m_oFaulty.m_bRefuseOpen = false;
    SimFpgaDelayTaps taps(m_oFpgaModel, sc_uiBase);
    EXPECT_EQ(LStatus_OK, mngt->Enable());
    // One value is the full set for this board, as its only tap is written as a single two-byte
    // value.
    EXPECT_EQ(1u, taps.GetValueWrites().size());
}

// WriteTapVal sends the value as given, without the doubling that Enable applies to its tap, and
// leaves the control register alone.
TEST_F(XDevFpgaIoMngtTest, WriteTapValOnlyOnLumettaUHD)
{
    MakeFpga(sc_usLumettaUHD, Version(1, 0, 0));
    {
        SimFpgaDelayTaps taps(m_oFpgaModel, sc_uiBase);
        std::unique_ptr<XDevFpgaIoMngt> mngt = MakeMngt(eLumettaUHD, m_oI2c);
        EXPECT_EQ(LStatus_OK, mngt->WriteTapVal(0x1234));
        EXPECT_EQ((std::vector<STapWrite>{{0x00, 0x1234, 2}}), taps.GetValueWrites());
        EXPECT_EQ((std::vector<SWrite>{{sc_uiBase + 1, {0x00}}, {sc_uiBase + 2, {0x34, 0x12}}}), Writes());
        EXPECT_TRUE(taps.GetControlWrites().empty());
        // Only the low 16 bits go out.
        m_oBus.ClearLog();
        // From 0xABCD5678 the upper half is dropped and 0x5678 goes out as 0x78, 0x56.
        EXPECT_EQ(LStatus_OK, mngt->WriteTapVal(0xABCD5678));
        EXPECT_EQ((std::vector<SWrite>{{sc_uiBase + 1, {0x00}}, {sc_uiBase + 2, {0x78, 0x56}}}), Writes());
        EXPECT_EQ(m_oI2c.GetOpenCalls(), m_oI2c.GetCloseCalls());
    }

    // The Lumetta FPGA stays in place for these managers, so the refusal must come from the
    // manager class and not from the FPGA kind.
    const EClass others[] = {eDaz1, eDevKit, eDevKitOut, eBrisaIn, eBrisaOut, eIpKvmInF0, eIpKvmInF1, eOstrel40};
    for (EClass cls : others)
    {
        SCOPED_TRACE(cls);
        std::unique_ptr<XDevFpgaIoMngt> mngt = MakeMngt(cls, m_oFaulty);
        const int opens = m_oFaulty.m_iOpens;
        m_oBus.ClearLog();
        EXPECT_EQ(LStatus_UNSUPPORTED, mngt->WriteTapVal(0x1234));
        // The call must be turned down before a session is opened, not after a failed attempt on
        // the bus.
        EXPECT_EQ(opens, m_oFaulty.m_iOpens);
        EXPECT_TRUE(m_oBus.GetLog().empty());
    }
}

// A manager whose mutex cannot be obtained.
class StuckOstrel40 : public XDevFpgaIoMngtOstrel40
{
public:
    StuckOstrel40(XServices& services, XI2c& bus)
        : XDevFpgaIoMngtOstrel40(services, sc_uiBase, bus, sc_ucAddress, 0x11, 0x22)
    {
        // The base constructor has already created the mutex, so it is destroyed here before the
        // pointer is cleared. The null pointer is what makes the later attempts to obtain it fail.
        m_roOs.Mutex_Destroy(m_poMutex);
        m_poMutex = nullptr;
    }
};

// No MakeFpga is needed, since the Ostrel40 manager takes no FPGA. Disable fails here even with no
// user counted, which shows that the mutex is obtained before the count is looked at, and the bus
// is never opened.
TEST_F(XDevFpgaIoMngtTest, MutexNotObtainedIsHardwareMalfunction)
{
    StuckOstrel40 mngt(m_oServices, m_oFaulty);
    testing::internal::CaptureStdout();
    EXPECT_EQ(LStatus_HARDWARE_MALFUNCTION, mngt.Enable());
    EXPECT_EQ(LStatus_HARDWARE_MALFUNCTION, mngt.Disable());
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(2, CountReports(out)) << out;
    EXPECT_EQ(0, m_oFaulty.m_iOpens);
}


} // namespace XDevFpgaIoMngtTests
