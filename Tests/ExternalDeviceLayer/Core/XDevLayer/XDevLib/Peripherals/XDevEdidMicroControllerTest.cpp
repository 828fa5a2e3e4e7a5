// The EDID microcontroller: identity and build at construction, hot plug,
// segment selection, loading with its one-second hold, and the port's
// hot-plug output pin.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "EdidMicroControllerBoard.h"
#include "MessageCapture.h"

namespace XDevEdidMicroControllerTests
{

// One inner vector per command sent to the chip, with the command byte first and its arguments
// after it.
typedef std::vector<std::vector<uint8_t>> CCommands;

// Adds nothing of its own: the chip model, the bus, Make and Commands come from the board fixture.
class XDevEdidMicroControllerTest : public EdidMicroControllerBoard
{
};

TEST_F(XDevEdidMicroControllerTest, IdentityAndBuildDecideValidity)
{
    const struct
    {
        const char* m_szCase;
        std::string m_oIdentity;
        // The first byte tells an override build (0x02) from an old one (0x01). The other three
        // become the version, each as three decimal digits, so 0x01, 0x05, 0x00 reads
        // "001-005-000".
        std::vector<uint8_t> m_aucBuild;
        bool m_bAbsent;
        bool m_bValid;
        const char* m_szVersion;
        int m_bOverride;
    } cases[] = {
        {"override build", "VLN_EDID", {0x02, 0x01, 0x05, 0x00}, false, true, "001-005-000", 1},
        {"old build", "VLN_EDID", {0x01, 0xFF, 0xFF, 0xFF}, false, true, "255-255-255", 0},
        {"last identity byte differs", "VLN_EDIE", {0x02, 0x01, 0x05, 0x00}, false, false, "000-000-000", 0},
        {"first identity byte differs", "XLN_EDID", {0x02, 0x01, 0x05, 0x00}, false, false, "000-000-000", 0},
        {"no answer", "VLN_EDID", {0x02, 0x01, 0x05, 0x00}, true, false, "000-000-000", 0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.m_szCase);
        // The model is set up before Make because the controller reads identity, build and
        // configuration while it is constructed. A controller that fails the identity check
        // reports version zero and no override, even if its build bytes are good.
        m_oMc.SetIdentity(c.m_oIdentity);
        m_oMc.SetBuild(c.m_aucBuild);
        m_oMc.SetAbsent(c.m_bAbsent);
        m_oMc.SetConfig(3, 0x0180);
        std::unique_ptr<XDevEdidMicroController> mc;
        Captured([&] { mc = Make(1); });
        EXPECT_EQ(c.m_bValid, mc->IsValid() != 0);
        EXPECT_EQ(XDev::eTypeEdidMicroController, mc->GetType());
        EXPECT_EQ(c.m_szVersion, std::string(mc->GetVersionStr()));
        EXPECT_EQ(c.m_bOverride, mc->IsOverrideBuild());
        EXPECT_NE(nullptr, mc->GetHpdOutIo()); // deleted with the object, valid or not
        if (c.m_bValid)
        {
            EXPECT_EQ(3, mc->GetSegmentCount());
            EXPECT_EQ(0x0180, mc->GetSegmentSize());
        }
        EXPECT_TRUE(m_oMc.GetCommands().empty()); // construction only reads
    }
}

TEST_F(XDevEdidMicroControllerTest, HotPlugLinesByPort)
{
    // Each port owns one bit of the lines, and a change must keep the others: port 1 high over
    // 0x01 gives 0x01 | 0x02 = 0x03, port 3 low over 0x0F gives 0x0F without 0x08 = 0x07.
    const struct
    {
        const char* m_szCase;
        unsigned int m_uiPort;
        uint8_t m_ucLines;
        int m_iHigh;
        uint8_t m_ucWritten;
    } cases[] = {
        {"port 1 high over 0x01", 1, 0x01, 1, 0x03},
        {"port 1 low over 0x03", 1, 0x03, 0, 0x01},
        {"port 0 high over 0x0E", 0, 0x0E, 1, 0x0F},
        {"port 3 low over 0x0F", 3, 0x0F, 0, 0x07},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.m_szCase);
        std::unique_ptr<XDevEdidMicroController> mc = Make(c.m_uiPort);
        ASSERT_TRUE(mc->IsValid());
        // Set after construction, so the driver has to work from the chip's present lines and not
        // from a value remembered earlier.
        m_oMc.SetHpdLines(c.m_ucLines);
        m_oMc.ClearLog();
        EXPECT_EQ(LStatus_OK, mc->SetHpd(c.m_iHigh));
        // The extra parentheses keep the macro from splitting the braced list at its commas.
        EXPECT_EQ((CCommands{{0x10, c.m_ucWritten}}), Commands());
        int state = -1;
        EXPECT_LE(0, mc->GetHpdState(state));
        EXPECT_EQ(c.m_iHigh, state);
    }
    // The port given here plays no part: setting all lines writes the full mask 0x0F or 0x00 for
    // the four ports.
    std::unique_ptr<XDevEdidMicroController> mc = Make(2);
    m_oMc.ClearLog();
    EXPECT_LE(0, mc->SetAllHpd(1));
    EXPECT_LE(0, mc->SetAllHpd(0));
    EXPECT_EQ((CCommands{{0x10, 0x0F}, {0x10, 0x00}}), Commands());
}

TEST_F(XDevEdidMicroControllerTest, SegmentSelection)
{
    std::unique_ptr<XDevEdidMicroController> mc = Make(2);
    m_oMc.ClearLog();
    EXPECT_LE(0, mc->SetActiveSegment(1, 1));
    EXPECT_LE(0, mc->SetActiveSegment(0, 0));
    EXPECT_LE(0, mc->SetDefaultSegment());
    // Port 2 sits in the low bits of the second byte. The call with 1, 1 also sets 0x80 there and
    // sends 0x01 last, while 0, 0 leaves both clear. The default selection sends zeros without the
    // port number.
    EXPECT_EQ((CCommands{{0x20, 0x82, 0x01}, {0x20, 0x02, 0x00}, {0x20, 0x00, 0x00}}), Commands());
    unsigned int address = 0;
    EXPECT_EQ(LStatus_OK, mc->GetEepromAccessRegister(address));
    EXPECT_EQ(0xA0u, address);
    tagLBoard_FpgaInfo info = {};
    EXPECT_EQ(LStatus_UNSUPPORTED, mc->GetEdidMicroControllerInfo(info));
    EXPECT_EQ(&m_oI2c, mc->GetI2cBus());
}

// A source normally reads the EDID again when hot plug rises, so the line must drop before the
// load and return only after it. The hold gives the source time to notice the drop.
TEST_F(XDevEdidMicroControllerTest, LoadEdidHoldsHotPlugLowForASecond)
{
    const struct
    {
        const char* m_szCase;
        // The value -1 asks for the default EDID, which goes out as 0 in the last byte of the load
        // command.
        int m_iSegment;
        std::vector<uint8_t> m_aucLoad;
    } cases[] = {
        {"default EDID", -1, {0x50, 0x02, 0x00}},
        {"segment 1", 1, {0x50, 0x02, 0x01}},
    };
    std::unique_ptr<XDevEdidMicroController> mc = Make(2);
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.m_szCase);
        // Both cases share one controller, so the lines are put back to all high first. For port 2
        // that gives 0x0F without 0x04 = 0x0B, then 0x0F again.
        m_oMc.SetHpdLines(0x0F);
        m_oMc.ClearLog();
        EXPECT_LE(0, mc->LoadEdid(c.m_iSegment));
        EXPECT_EQ((CCommands{{0x10, 0x0B}, c.m_aucLoad, {0x10, 0x0F}}), Commands());
        const auto commands = m_oMc.GetCommands();
        ASSERT_EQ(3u, commands.size());
        // Measured from the low write to the high write, so the time taken by the load counts
        // towards the second.
        EXPECT_GE(commands[2].m_uiTimeMs - commands[0].m_uiTimeMs, 1000u);
    }
}

TEST_F(XDevEdidMicroControllerTest, HotPlugPinDrivesThePortFromItsOwnerSession)
{
    std::unique_ptr<XDevEdidMicroController> mc = Make(1);
    // The controller owns the pin, so this reference is good only while mc lives.
    XIoPin& pin = *mc->GetHpdOutIo();
    m_oMc.SetHpdLines(0x03);
    m_oMc.ClearLog();

    unsigned int session = 0;
    // Acquiring fills in the session number that the later pin calls must present.
    ASSERT_TRUE(pin.AcquireIOPin(session, 1000));
    EXPECT_LE(0, pin.SetState(session, XIoPin::eStateLow));
    EXPECT_EQ(0x01, m_oMc.GetHpdLines());
    EXPECT_LE(0, pin.SetState(session, XIoPin::eStateHigh));
    EXPECT_EQ(0x03, m_oMc.GetHpdLines());
    // Starts as input, so the output direction below must have been written by the call.
    XIoPin::EPinDirection direction = XIoPin::eDirectionInput;
    EXPECT_EQ(LStatus_OK, pin.GetDirection(session, direction));
    EXPECT_EQ(XIoPin::eDirectionOutput, direction);
    // Drops the owner's own writes, so the empty log below proves that a foreign session sends
    // nothing to the chip.
    m_oMc.ClearLog();
    EXPECT_EQ(LStatus_FAIL, pin.SetState(session + 1, XIoPin::eStateLow));
    EXPECT_EQ(LStatus_FAIL, pin.GetDirection(session + 1, direction));
    EXPECT_TRUE(m_oMc.GetCommands().empty());
    XIoPin::EPinState state = XIoPin::eStateLow;
    // The pin is output only: even its owner cannot read the state or set the direction, and both
    // attempts leave a message that names the driver's source file.
    std::string out = Captured([&] { EXPECT_EQ(LStatus_UNSUPPORTED, pin.GetState(session, state)); });
    EXPECT_NE(std::string::npos, out.find("XDevEdidMicroController.cpp("));
    out = Captured([&] { EXPECT_EQ(LStatus_UNSUPPORTED, pin.SetDirection(session, XIoPin::eDirectionOutput)); });
    EXPECT_NE(std::string::npos, out.find("XDevEdidMicroController.cpp("));
    pin.ReleaseIOPin(session);
}


} // namespace XDevEdidMicroControllerTests
