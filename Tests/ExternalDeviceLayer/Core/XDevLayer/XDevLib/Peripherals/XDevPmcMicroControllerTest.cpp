// The power-management microcontroller: each setter's read-modify-write as
// the register reads, the refused arguments, the getters, the identity check
// on every access, the build text, and concurrent updates of one register.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "MessageCapture.h"
#include "OsServices.h"
#include "SimI2cBus.h"
#include "SimPmcMicroController.h"
#include "XDevPmcMicroController.h"

namespace
{

constexpr uint8_t sc_ucAddress = 0x5A;
typedef XDevPmcMicroController Pmc;

// Holds one simulated chip on one simulated bus with the driver in front of it. The tests call
// m_oPmc, and look at m_oChip for register accesses and at m_oBus for traffic of any kind.
// GoogleTest builds a new fixture for each test, so register contents and logs do not carry over
// between tests.
class XDevPmcMicroControllerTest : public testing::Test
{
protected:
    // Members are initialised in declaration order, so m_oPmc has to stay last: its arguments bind
    // to m_oOs and m_oI2c, and GetMaxFreqInHz() is already called on m_oI2c here.
    XDevPmcMicroControllerTest() : m_oPmc(nullptr, m_oI2c, m_oI2c.GetMaxFreqInHz(), sc_ucAddress, m_oOs)
    {
        m_oBus.Attach(sc_ucAddress, m_oChip);
    }

    OsServices m_oOs{nullptr};
    SimI2cBus m_oBus;
    SimPmcMicroController m_oChip;
    // Built over m_oBus, so it must be declared after it.
    SimI2c m_oI2c{m_oBus, "I2c2", 100000};
    XDevPmcMicroController m_oPmc;
};

TEST_F(XDevPmcMicroControllerTest, ConstructionTouchesNothing)
{
    EXPECT_TRUE(m_oPmc.IsValid());
    EXPECT_EQ(XDev::eTypePmcMicroController, m_oPmc.GetType());
    EXPECT_EQ(&m_oI2c, m_oPmc.GetI2cBus());
    // Checked before GetMicroControllerInfo is called, so it covers construction and the plain
    // getters above.
    EXPECT_TRUE(m_oBus.GetLog().empty());
    tagLBoard_FpgaInfo info = {};
    EXPECT_EQ(LStatus_UNSUPPORTED, m_oPmc.GetMicroControllerInfo(info));
}

TEST_F(XDevPmcMicroControllerTest, SettersChangeOnlyTheirBits)
{
    // Each row puts m_ucBefore in a register, makes one call and expects one written value. For
    // the LED row, 0xC1 is 1100 0001; colour 2 goes to bits 4-5 (0x20) and rate 1 to bits 2-3
    // (0x04), giving 0xE5 with bits 0, 6 and 7 kept. In the refused rows 4 is the first value that
    // no longer fits a two-bit field, and SetAutoRestartBehaviorState answers LStatus_FAIL where
    // the others answer LStatus_INVALID_PARAM.
    const struct
    {
        const char* m_szCase;
        uint8_t m_ucReg;
        uint8_t m_ucBefore;
        std::function<LStatus(Pmc&)> m_oCall;
        LStatus m_eResult;
        std::vector<uint8_t> m_aucWritten; // empty: no bus traffic at all
    } cases[] = {
        {"LED colour 2, rate 1 over 0xC1",
         0x03,
         0xC1,
         [](Pmc& p) { return p.SetPowerLedState(XIPwrLedCtrl::eLedColor2, XIPwrLedCtrl::eLedBlinkRate1); },
         LStatus_OK,
         {0xE5}},
        {"boot state 2 over 0x0F",
         0x01,
         0x0F,
         [](Pmc& p) { return p.SetBootState(XIResetCtrl::eBootState2); },
         LStatus_OK,
         {0x0B}},
        {"clear boot state over 0x07", 0x01, 0x07, [](Pmc& p) { return p.ClearBootState(); }, LStatus_OK, {0x05}},
        {"reset on LAN over 0x0E", 0x01, 0x0E, [](Pmc& p) { return p.ResetOnLan(1); }, LStatus_OK, {0x0F}},
        {"request shutdown over 0x1D", 0x00, 0x1D, [](Pmc& p) { return p.RequestShutdown(); }, LStatus_OK, {0x0D}},
        {"wake-on-LAN 5 over 0x00", 0x00, 0x00, [](Pmc& p) { return p.SetWakeOnLanState(5); }, LStatus_OK, {0x04}},
        {"power button 0 over 0x0F",
         0x00,
         0x0F,
         [](Pmc& p) { return p.SetPowerDownButtonEnableState(0); },
         LStatus_OK,
         {0x07}},
        {"auto restart 2 over 0x1D",
         0x00,
         0x1D,
         [](Pmc& p) { return p.SetAutoRestartBehaviorState(2); },
         LStatus_OK,
         {0x1E}},
        {"boot state 4 refused",
         0x01,
         0x0F,
         [](Pmc& p) { return p.SetBootState(static_cast<XIResetCtrl::EBootState>(4)); },
         LStatus_INVALID_PARAM,
         {}},
        {"auto restart 4 refused",
         0x00,
         0x1D,
         [](Pmc& p) { return p.SetAutoRestartBehaviorState(4); },
         LStatus_FAIL,
         {}},
        {"LED colour 4 refused",
         0x03,
         0xC1,
         [](Pmc& p)
         { return p.SetPowerLedState(static_cast<XIPwrLedCtrl::ELedColor>(4), XIPwrLedCtrl::eLedBlinkRate0); },
         LStatus_INVALID_PARAM,
         {}},
        {"LED rate 4 refused",
         0x03,
         0xC1,
         [](Pmc& p)
         { return p.SetPowerLedState(XIPwrLedCtrl::eLedColor0, static_cast<XIPwrLedCtrl::ELedBlinkRate>(4)); },
         LStatus_INVALID_PARAM,
         {}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.m_szCase);
        // The rows share one chip, so every row sets its own starting value instead of relying on
        // what the previous one left.
        m_oChip.Poke(c.m_ucReg, c.m_ucBefore);
        m_oChip.ClearLog();
        m_oBus.ClearLog();
        EXPECT_EQ(c.m_eResult, c.m_oCall(m_oPmc));
        EXPECT_EQ(c.m_aucWritten, m_oChip.GetWritesOf(c.m_ucReg));
        if (c.m_aucWritten.empty())
        {
            // The bus log also covers reads, so a refused argument must be turned down before the
            // identity check or the register read takes place.
            EXPECT_TRUE(m_oBus.GetLog().empty());
        }
        else
        {
            // Counts writes to all registers: together with the comparison above, it shows that no
            // other register was written.
            EXPECT_EQ(1u, m_oChip.GetWrites().size());
        }
    }
}

TEST_F(XDevPmcMicroControllerTest, GettersReadTheirBits)
{
    // 0x0E is 0000 1110: bits 0-1 give restart 2, bit 2 wake 1 and bit 3 button 1.
    m_oChip.Poke(0x00, 0x0E);
    // Bits 2-3 of 0x08 are 10, which is boot state 2.
    m_oChip.Poke(0x01, 0x08);
    m_oChip.Poke(0x02, 0x5C);
    // 0x28 is 0010 1000: colour 2 in bits 4-5 and rate 2 in bits 2-3.
    m_oChip.Poke(0x03, 0x28);
    for (uint8_t i = 0; i < 4; ++i)
        m_oChip.Poke(0x0C + i, static_cast<uint8_t>(0x91 + i));
    // The starting values differ from the expected ones, so a getter that succeeds without storing
    // its result fails the test.
    unsigned int restart = 9, cause = 0, log = 0;
    int wake = 9, button = 9;
    XIResetCtrl::EBootState boot = XIResetCtrl::eBootStateNone;
    XIPwrLedCtrl::ELedColor colour = XIPwrLedCtrl::eLedColor0;
    XIPwrLedCtrl::ELedBlinkRate rate = XIPwrLedCtrl::eLedBlinkRate0;
    // Any status of zero or more counts as success; failures are negative.
    EXPECT_LE(0, m_oPmc.GetAutoRestartBehaviorState(restart));
    EXPECT_LE(0, m_oPmc.GetWakeOnLanState(wake));
    EXPECT_LE(0, m_oPmc.GetPowerDownButtonEnableState(button));
    EXPECT_LE(0, m_oPmc.GetBootState(boot));
    EXPECT_LE(0, m_oPmc.GetLastShutdownResetCause(cause));
    EXPECT_LE(0, m_oPmc.GetPowerLedState(colour, rate));
    EXPECT_LE(0, m_oPmc.GetErrorLog(log));
    EXPECT_EQ(2u, restart);
    EXPECT_EQ(1, wake);
    EXPECT_EQ(1, button);
    EXPECT_EQ(XIResetCtrl::eBootState2, boot);
    EXPECT_EQ(0x5Cu, cause);
    EXPECT_EQ(XIPwrLedCtrl::eLedColor2, colour);
    EXPECT_EQ(XIPwrLedCtrl::eLedBlinkRate2, rate);
    // Registers 0x0C to 0x0F hold 0x91 to 0x94, so this value comes from the first of them alone.
    EXPECT_EQ(0x91u, log);
    EXPECT_TRUE(m_oChip.GetWrites().empty());
}

TEST_F(XDevPmcMicroControllerTest, BuildText)
{
    m_oChip.SetBuild({0x01, 0x02, 0x03, 0x04});
    uint32_t build = 0;
    EXPECT_LE(0, m_oPmc.GetBuild(build));
    // The first build byte is the most significant one. The text below leaves it out and prints
    // the other three as three-digit groups.
    EXPECT_EQ(0x01020304u, build);
    EXPECT_EQ("002-003-004", std::string(m_oPmc.GetVersionStr()));
    m_oChip.SetAbsent(true);
    std::string out = Captured([&] { EXPECT_GT(0, m_oPmc.GetBuild(build)); });
    // The failed read must overwrite the 0x01020304 left from the first call with 0.
    EXPECT_EQ(0u, build);
    Captured([&] { EXPECT_EQ("", std::string(m_oPmc.GetVersionStr())); });
}

TEST_F(XDevPmcMicroControllerTest, AWrongIdentityRefusesEveryOperation)
{
    // Spoils one character at a time, for example "PMCxUC" at position 3, so a comparison that
    // skips any of the six characters is caught. The driver object stays the same, so an identity
    // result remembered from an earlier call would not do.
    for (size_t position = 0; position < 6; ++position)
    {
        std::string identity = "PMC_UC";
        identity[position] = 'x';
        SCOPED_TRACE(identity);
        m_oChip.SetIdentity(identity);
        // Bit 4 is set, so a shutdown request that got through would show up as a write of 0x0D.
        m_oChip.Poke(0x00, 0x1D);
        m_oChip.ClearLog();
        unsigned int value = 7;
        uint32_t build = 7;
        XIResetCtrl::EBootState boot = XIResetCtrl::eBootState3;
        EXPECT_EQ(LStatus_UNSUPPORTED, m_oPmc.RequestShutdown());
        EXPECT_EQ(LStatus_UNSUPPORTED, m_oPmc.SetWakeOnLanState(1));
        EXPECT_EQ(LStatus_UNSUPPORTED, m_oPmc.SetPowerLedState(XIPwrLedCtrl::eLedColor1, XIPwrLedCtrl::eLedBlinkRate1));
        EXPECT_EQ(LStatus_UNSUPPORTED, m_oPmc.GetLastShutdownResetCause(value));
        EXPECT_EQ(LStatus_UNSUPPORTED, m_oPmc.GetBootState(boot));
        EXPECT_EQ(LStatus_UNSUPPORTED, m_oPmc.GetBuild(build));
        // On refusal the cause and the boot state keep the caller's values, while GetBuild sets
        // its output to 0.
        EXPECT_EQ(7u, value);
        EXPECT_EQ(XIResetCtrl::eBootState3, boot);
        EXPECT_EQ(0u, build);
        EXPECT_EQ("", std::string(m_oPmc.GetVersionStr()));
        EXPECT_TRUE(m_oChip.GetWrites().empty());
        // Only the identity was read.
        for (const auto& access : m_oChip.GetAccesses())
            EXPECT_TRUE(access.m_ucReg >= 0x2A && access.m_ucReg < 0x30) << int(access.m_ucReg);
    }
}

TEST_F(XDevPmcMicroControllerTest, AnAbsentChipFailsWithoutWriting)
{
    m_oChip.SetAbsent(true);
    LStatus status = LStatus_OK;
    Captured([&] { status = m_oPmc.SetBootState(XIResetCtrl::eBootState1); });
    // Only the sign is checked: the status must be a failure, whichever one it is.
    EXPECT_GT(0, status);
    EXPECT_TRUE(m_oChip.GetWrites().empty());
}

// Two threads set different bits of register 0x00 over and over: with the
// read-modify-write guarded, no write undoes the other thread's bit.
TEST_F(XDevPmcMicroControllerTest, ConcurrentUpdatesOfOneRegisterLoseNothing)
{
    // Must be even: the last round is then i = 199, which is odd and passes 0, so both bits end up
    // cleared.
    constexpr int sc_iRounds = 200;
    m_oChip.Poke(0x00, 0x00);
    m_oChip.ClearLog();
    // Each thread writes only its own element, and the elements are read after both joins, so they
    // need no lock.
    LStatus failures[2] = {LStatus_OK, LStatus_OK};
    std::thread wake(
        [&]
        {
            for (int i = 0; i < sc_iRounds; ++i)
                if (LFAILED(m_oPmc.SetWakeOnLanState((i & 1) == 0)))
                    failures[0] = LStatus_FAIL;
        });
    std::thread button(
        [&]
        {
            for (int i = 0; i < sc_iRounds; ++i)
                if (LFAILED(m_oPmc.SetPowerDownButtonEnableState((i & 1) == 0)))
                    failures[1] = LStatus_FAIL;
        });
    wake.join();
    button.join();
    EXPECT_EQ(LStatus_OK, failures[0]);
    EXPECT_EQ(LStatus_OK, failures[1]);
    // Each round turns the thread's bit over, and each call must write exactly once: 2 * 200 =
    // 400.
    EXPECT_EQ(2u * sc_iRounds, m_oChip.GetWritesOf(0x00).size());
    // Wake-on-LAN owns bit 2 and the power button bit 3, so a proper update changes one bit. If
    // one thread read 0x00, the other wrote 0x08 and the first then wrote 0x04, two bits would
    // change at once.
    EXPECT_EQ(0u, m_oChip.GetMultiBitWrites(0x00));
    // Each thread's last write cleared its bit.
    EXPECT_EQ(0x00, m_oChip.Peek(0x00));
}

} // namespace
