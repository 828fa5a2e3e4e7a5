// The board FPGA device: identity over I2C with the other-mode fallback, the
// firmware lists, the kind and version predicates, the info record, and the
// time conversion against the reference counter on virtual time.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "FpgaTestBoard.h"
#include "SimBoardFpga.h"
#include "SimClock.h"
#include "SimI2cMasters.h"
#include "SimIoPin.h"
#include "XDevFpga.h"
#include "XDevHmcBoard.h"
#include "XDevIoAccess.h"
#include "XEventNotificationMgr.h"
#include "XI2cStdHw_Kv5.h"
#include "XIoPin_Std.h"

namespace XDevFpgaTests
{

// Packs a version as major in bits 16 and up, minor in bits 8 to 15 and build in the low byte:
// V(1, 1, 151) is 0x010197. The fields are not masked, so a minor or build above 255 would spill
// into the field above it.
constexpr unsigned int V(unsigned int major, unsigned int minor, unsigned int build)
{
    return (major << 16) | (minor << 8) | build;
}

constexpr uint8_t sc_ucFpga = 0x40;
// Register and bit masks handed to the pin under test. With the output and direction bits both set
// (0x3) the pin is driven high; with the direction bit alone (0x2) it is driven low, which is how
// the sampling tests expect to find it afterwards.
constexpr uint32_t sc_uiPinReg = 0x2060;
constexpr uint32_t sc_uiPinOut = 0x1, sc_uiPinIn = 0x4, sc_uiPinDir = 0x2;
constexpr uint32_t sc_uiCounterReg = 0x1250;
constexpr unsigned int sc_uiVendor = VLN_PCI_VENDOR_ID;

// Counts occurrences of a text in captured output. The search resumes one character after each
// hit, so overlapping matches count separately.
int Count(const std::string& text, const std::string& what)
{
    int count = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++count;
    return count;
}

// A board with the management controllers, a time-sample pin, the FPGA and
// its time counter on a plain bus, and a reference counter on the test clock.
class FpgaBoard : public testing::Test
{
protected:
    // The version given here becomes that of controller 0, so a derived fixture can choose whether
    // sampling goes through the controller's command lists. Both controllers must be booted before
    // Make() creates the object that m_poHmc refers to.
    explicit FpgaBoard(uint16_t hmcVersion = 0x0100)
        : m_oEvents(m_oHmcBoard.os), m_oAccess(m_oHmcBoard.core),
          m_oPin(m_oHmcBoard.os, m_oEvents, "TimeSample", m_oAccess, sc_uiPinReg, sc_uiPinOut, sc_uiPinIn, sc_uiPinDir,
                 0, XIoPinStd::sc_eNoInterrupt, 0),
          m_oI2c(m_oBus, "FpgaBus", 400000)
    {
        m_oHmcBoard.Boot(0, hmcVersion, 0x000C);
        m_oHmcBoard.Boot(1, 0x0201, 0x0002);
        m_poHmc = &m_oHmcBoard.Make();
        // Only a controller that runs command lists takes part in sampling.
        if (m_poHmc->IsRwCommandSupported())
        {
            // An ASSERT_ macro returns from its function with a value expression, which a
            // constructor does not allow, so a failure here is recorded and construction goes on.
            EXPECT_EQ(LStatus_OK, m_poHmc->Reset(1));
        }
        m_oBus.Attach(sc_ucFpga, m_oFpga);
        m_oBus.Attach(SimFpgaTimeCounter::sc_ucAddress, m_oCounter);
        // The rate is in counts per second: at 100 MHz one 100 ms period of the conversion thread
        // is 10,000,000 counts.
        m_oCounter.SetRate(100000000);
    }
    // The device goes first, while the bus, pin, counter and reference that its conversion thread
    // uses still exist.
    ~FpgaBoard() override { m_poDev.reset(); }

    // Replaces the current device with one built on the given identity. The returned reference is
    // valid only until the next Make() or the end of the test. Without time, both the reference
    // counter and the pin are null, which leaves the device unable to convert times.
    XDevFpga& Make(uint16_t id, uint32_t firmware, uint32_t bridge = V(2, 5, 9), bool withTime = true)
    {
        // The identity has to be in the model before the constructor runs, because the device
        // reads it during construction.
        m_oFpga.SetIdentity(id, firmware, bridge);
        // The old device is destroyed before the new one is built. With the second reset alone,
        // the new constructor would run while the old conversion thread could still be using the
        // same pin and counter.
        m_poDev.reset();
        m_poDev.reset(new XDevFpga(m_oHmcBoard.core, *m_poHmc, m_oI2c, sc_ucFpga, withTime ? &m_oReference : nullptr,
                                   withTime ? &m_oPin : nullptr, "FPGA0"));
        return *m_poDev;
    }

    // On virtual time the conversion thread's passes come 100 ms apart, at
    // whole milliseconds, and take no time; this thread looks every half
    // millisecond, so every other look is due with a pass and may run beside
    // it, and may see the pass's counter read while the pass still holds the
    // pin and is yet to store its sample.
    void WaitHalfMs() { OsServices::WaitMicroSeconds(500); }
    // After a look that saw a pass's read: the clock moves on only once every
    // counted thread waits, so this wait ends only once that pass is over and
    // the thread waits out its period again.
    void LetThePassEnd() { WaitHalfMs(); }
    // Waits until the conversion thread has made its next pass (sampling is
    // on): it then waits out a whole period, during which this thread alone
    // runs and the clock moves only with this thread's own waits.
    void ParkThread()
    {
        const int reads = m_oCounter.GetReads();
        // The limit of 1000 looks is 500 ms of virtual time, five periods, so a thread that makes
        // no pass ends in a failed check and not in an endless loop.
        for (int i = 0; i < 1000 && m_oCounter.GetReads() == reads; ++i)
            WaitHalfMs();
        // A fatal failure in a helper returns from the helper only; the calling test carries on
        // with its next line.
        ASSERT_NE(reads, m_oCounter.GetReads());
        LetThePassEnd();
    }
    // Lets the conversion thread make its passes until the counter has been
    // read n times, the pass of the n-th read over.
    void WaitForReads(int n)
    {
        // n is an absolute read total, so callers pass GetReads() plus the number of passes they
        // want. The limit of 100,000 looks is 50 s of virtual time, or 500 periods.
        for (int i = 0; i < 100000 && m_oCounter.GetReads() < n; ++i)
            WaitHalfMs();
        ASSERT_GE(m_oCounter.GetReads(), n);
        LetThePassEnd();
    }
    // Lets the conversion thread make its passes until the clock has reached
    // ns, a pass due then over.
    void PassUntil(uint64_t ns)
    {
        // This needs no limit on the looks, since each wait moves the clock by itself: one second
        // takes 2000 of them, whether or not the conversion thread reads anything.
        while (m_oClock.NowNs() < ns)
            WaitHalfMs();
        LetThePassEnd();
    }

    // Before the board: its threads run on virtual time.
    SimClock m_oClock{SimClock::eVirtualTime};
    HmcBoard m_oHmcBoard;
    // From here on the declaration order matters, because members are built in that order: the
    // events need the board, the pin needs the events and the register access, and the I2C master
    // needs its bus.
    XEventNotificationMgr m_oEvents;
    XDevIoAccessStd m_oAccess;
    XIoPinStd m_oPin;
    SimI2cBus m_oBus;
    SimI2c m_oI2c;
    SimBoardFpga m_oFpga;
    SimFpgaTimeCounter m_oCounter;
    SimClockedReferenceCnt m_oReference;
    // Refers to the object made by m_oHmcBoard and is not owned here. It stays null until the
    // fixture constructor has booted the controllers.
    XDevHmc* m_poHmc = nullptr;
    // Declared last, so that it would also be destroyed before everything it refers to.
    std::unique_ptr<XDevFpga> m_poDev;
};

// Tests under this name use the fixture's default controller version; the command-list test has a
// fixture of its own.
typedef FpgaBoard XDevFpgaTest;

// ---------------------------------------------------------------------------
// Identity and the I2C modes.

// The chip's I2C master on its own register file, whose dual mode the FPGA
// model sees in CONFIG1.
struct SKv5Master
{
    explicit SKv5Master(OsServices& os)
        : m_oHw(&m_oRegs), m_oScl(os, "Kv5:0"), m_oSda(os, "Kv5:1"), m_oController(m_oRegs, m_oBus, 0),
          m_oMaster(os, m_oHw, m_oScl, m_oSda, "I2C0", 400000, 0, 0)
    {
    }
    // Reads the mode back from the register file, so it shows what the master really programmed
    // and not what it believes its mode to be.
    bool DualMode() const
    {
        return (m_oRegs.Peek(XI2cStdHwKv5::sc_uiConfig1Base) & XI2cStdHwKv5::sc_uiCfg1DualSda) != 0;
    }

    // The bus and the register file come first because the hardware access, the controller model
    // and the master are built on them.
    SimI2cBus m_oBus;
    SimRegFile m_oRegs;
    SimHwAccess m_oHw;
    SimIoPin m_oScl, m_oSda;
    SimKv5I2cController m_oController;
    XI2cStdHwKv5 m_oMaster;
};

TEST_F(XDevFpgaTest, IdentityAndOtherModeFallbackPerKind)
{
    struct SCase
    {
        uint16_t m_usId;
        uint32_t m_uiFirmware;
        bool m_bStartMode;      // the FPGA's mode before construction
        uint32_t m_uiModeReg;   // where its firmware keeps the mode
        const char* m_szBridge; // expected bridge text
        // One flag serves for both ends, since a master and an FPGA in different modes could not
        // talk. It is compared with the FPGA's own mode and with the master's register.
        bool m_bEndMode;        // FPGA and master mode after construction
        int m_iModeWrites;
        unsigned int m_uiMaxKHz;
    };
    // Rows that start in the normal mode need no mode write. Those that start in the other mode
    // are switched back with a single write, except id 0x0C00 with firmware 001-009-060: it stays
    // in the other mode, needs no write, and the master's limit rises from 400 to 1000 kHz.
    const SCase cases[] = {
        {0x0000, V(1, 1, 151), false, 0x30, "002-005-009", false, 0, 400},
        {0x0001, V(1, 0, 26), true, 0x1016, "002-005-009", false, 1, 400},
        {0x0006, V(1, 0, 27), true, 0x30, "000-000-000", false, 1, 400},
        {0x0002, V(2, 0, 106), true, 0x1019, "002-005-009", false, 1, 400},
        {0x0C00, V(1, 9, 60), true, 0x1019, "002-005-009", true, 0, 1000},
        {0x0002, V(2, 0, 107), true, 0x30, "002-005-009", false, 1, 400},
        {0x0003, V(1, 14, 112), true, 0x30, "002-005-009", false, 1, 400},
        {0x0004, V(0, 2, 80), true, 0x30, "002-000-000", false, 1, 400},
        {0x0007, V(0, 2, 93), false, 0x30, "002-005-009", false, 0, 400},
        {0x0005, V(2, 4, 65), true, 0x30, "002-005-009", false, 1, 400},
        {0x0008, V(0, 1, 205), true, 0x30, "002-005-009", false, 1, 400},
        {0x0009, V(1, 0, 1), false, 0x30, "002-005-009", false, 0, 400},
        {0x000A, V(0, 5, 4), true, 0x30, "002-005-009", false, 1, 400},
        {0x000B, V(0, 7, 46), false, 0x30, "002-005-009", false, 0, 400},
        {0x000C, V(0, 1, 0), true, 0x30, "002-005-009", false, 1, 400},
        {0x000D, V(0, 1, 0), false, 0x30, "002-005-009", false, 0, 400},
        {0x4000, V(3, 2, 1), true, 0x30, "002-005-009", false, 1, 400},
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(testing::Message() << std::hex << "id " << c.m_usId << " firmware " << c.m_uiFirmware);
        // Each row gets a new master and a new FPGA, because the mode reached in one row would
        // otherwise carry over into the next. The master is declared first so that it outlives the
        // FPGA model, whose callback refers to it.
        SKv5Master kv5(m_oHmcBoard.os);
        SimBoardFpga fpga;
        fpga.SetModeRegister(c.m_uiModeReg);
        fpga.SetStartMode(c.m_bStartMode);
        fpga.SetMasterMode([&kv5] { return kv5.DualMode(); });
        fpga.SetIdentity(c.m_usId, c.m_uiFirmware, V(2, 5, 9));
        // Fills the upper seven bits with a pattern and puts the mode in bit 0, giving 0xA5 for
        // the other mode and 0xA4 for the normal one. A write that replaced the whole register
        // would destroy the pattern and be noticed below.
        fpga.Poke(c.m_uiModeReg, static_cast<uint8_t>(0xA4 | (c.m_bStartMode ? 1 : 0)));
        kv5.m_oBus.Attach(sc_ucFpga, fpga);

        // Failed checks in the device code print "Assertion failed" to standard output, so the
        // constructor runs under capture. The first attempt in the wrong mode is an expected step
        // and must not be reported.
        testing::internal::CaptureStdout();
        XDevFpga dev(m_oHmcBoard.core, *m_poHmc, kv5.m_oMaster, sc_ucFpga, nullptr, nullptr, "FPGA0");
        const std::string out = testing::internal::GetCapturedStdout();
        ASSERT_EQ(1, dev.IsValid());
        EXPECT_EQ(0, Count(out, "Assertion failed"));
        EXPECT_EQ(XDev::eTypeFpga, dev.GetType());
        // The device id carries the vendor in its upper 16 bits and the FPGA's own id in the lower
        // 16.
        EXPECT_EQ((sc_uiVendor << 16) | c.m_usId, dev.GetFpgaDevId());
        EXPECT_EQ(c.m_uiFirmware, dev.GetVersion());
        EXPECT_EQ(XDevFpga::VersionToStr(c.m_uiFirmware), dev.GetVersionStr());
        EXPECT_STREQ(c.m_szBridge, static_cast<const char*>(dev.GetBridgeVersionStr()));
        EXPECT_EQ(c.m_bEndMode, fpga.GetMode());
        EXPECT_EQ(c.m_iModeWrites, fpga.GetModeWrites());
        // Only bit 0 of the mode register changes.
        EXPECT_EQ(0xA4, fpga.Peek(c.m_uiModeReg) & 0xFE);
        EXPECT_EQ(c.m_uiMaxKHz, kv5.m_oMaster.GetMaxFreqInKHz());
        EXPECT_STREQ("FPGA0", static_cast<const char*>(dev.GetName()));
        EXPECT_EQ(&kv5.m_oMaster, static_cast<XI2c*>(&dev.GetI2cBus()));
        EXPECT_EQ(sc_ucFpga, dev.GetI2cAddress());

        // The master and the FPGA still understand each other.
        unsigned int session = 0;
        ASSERT_EQ(LStatus_OK, kv5.m_oMaster.Open(session, 100000, 1000));
        unsigned char probe = 0;
        EXPECT_EQ(LStatus_OK, kv5.m_oMaster.Read(session, sc_ucFpga, 2, 0, &probe, 1));
        // Checked after a transfer in a session opened anew, so a master that went back to its
        // former mode on Open would be caught.
        EXPECT_EQ(c.m_bEndMode, kv5.DualMode());
        kv5.m_oMaster.Close(session);
    }
}

TEST_F(XDevFpgaTest, VersionTextsAreThreeDigitFields)
{
    // The three bytes are printed in decimal, each padded to three digits: 0x01, 0x01 and 0x97
    // give 001-001-151.
    EXPECT_STREQ("001-001-151", static_cast<const char*>(XDevFpga::VersionToStr(0x010197)));
    EXPECT_STREQ("255-000-007", static_cast<const char*>(XDevFpga::VersionToStr(0xFF0007)));
    EXPECT_STREQ("000-000-000", static_cast<const char*>(XDevFpga::VersionToStr(0)));
}

TEST_F(XDevFpgaTest, FpgaThatCannotBeReachedLeavesTheDeviceInvalid)
{
    struct SCase
    {
        const char* m_szWhat;
        bool m_bStartMode;
        bool m_bAbsent;
        bool m_bClosedBus;
        int m_bValid;
        // Whether at least one failed check must be printed; the number of them is left open.
        bool m_bReport;
    };
    const SCase cases[] = {
        {"same mode", false, false, false, 1, false},
        // A plain bus cannot switch modes.
        {"other mode on a plain bus", true, false, false, 0, true},
        {"absent", false, true, false, 0, true},
        {"session refused", false, false, true, 0, true},
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.m_szWhat);
        m_oFpga.SetIdentity(3, V(1, 14, 112), V(2, 5, 9));
        // These settings act on the fixture's shared FPGA model, so every row sets both of them,
        // and the test puts them back at the end.
        m_oFpga.SetStartMode(c.m_bStartMode);
        m_oFpga.SetAbsent(c.m_bAbsent);
        ClosedI2c closed;
        // The two buses have different types, so both are cast to the common base for the
        // conditional expression to have one type.
        XI2c& bus = c.m_bClosedBus ? static_cast<XI2c&>(closed) : static_cast<XI2c&>(m_oI2c);
        testing::internal::CaptureStdout();
        XDevFpga dev(m_oHmcBoard.core, *m_poHmc, bus, sc_ucFpga, nullptr, nullptr, "FPGA0");
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(c.m_bValid, dev.IsValid());
        EXPECT_EQ(c.m_bReport, Count(out, "Assertion failed") > 0) << out;
        // The session is closed whatever happened.
        EXPECT_EQ(m_oI2c.GetOpenCalls(), m_oI2c.GetCloseCalls());
    }
    m_oFpga.SetAbsent(false);
    m_oFpga.SetStartMode(false);
}

// Here the master is able to change modes, unlike the plain bus above. With the FPGA absent
// neither mode gets an answer, and the fallback must not make the device look valid.
TEST_F(XDevFpgaTest, OtherModeWithoutAnswerLeavesTheDeviceInvalid)
{
    SKv5Master kv5(m_oHmcBoard.os);
    SimBoardFpga fpga;
    fpga.SetIdentity(3, V(1, 14, 112), V(2, 5, 9));
    fpga.SetAbsent(true);
    kv5.m_oBus.Attach(sc_ucFpga, fpga);
    XDevFpga dev(m_oHmcBoard.core, *m_poHmc, kv5.m_oMaster, sc_ucFpga, nullptr, nullptr, "FPGA0");
    EXPECT_EQ(0, dev.IsValid());
}

// ---------------------------------------------------------------------------
// Firmware lists.

TEST_F(XDevFpgaTest, IsSupportedOverEveryList)
{
    struct SCase
    {
        uint16_t m_usId;
        uint32_t m_uiFirmware;
        // Tells two kinds of refusal apart: 1 with an unsupported result is a version that is
        // listed but not to be used, 0 is a version on no list.
        int m_iKnown;
        bool m_bSupported;
    };
    // Many rows sit on both sides of a list's end. For id 0x0008, 000-001-205 is known and
    // supported while 000-001-206 is unknown. Ids 0x000C and 0x000D are unknown here although the
    // predicates below recognise their kinds.
    const SCase cases[] = {
        {0x0008, V(0, 1, 28), 1, true},
        {0x0008, V(0, 1, 205), 1, true},
        {0x0008, V(0, 1, 206), 0, false},
        {0x0002, V(1, 13, 58), 1, true},
        {0x0C00, V(2, 4, 73), 1, true},
        {0x0002, V(1, 5, 41), 1, false},
        {0x0C00, V(1, 9, 61), 1, false},
        {0x0002, V(2, 4, 74), 0, false},
        // Daz1 DVO firmware on another id: the Daz1 DVO lists decide.
        {0x0003, V(1, 7, 173), 1, false},
        {0x0003, V(1, 12, 194), 1, true},
        {0x0003, V(1, 18, 6), 1, true},
        {0x0003, V(1, 14, 153), 1, false},
        {0x0003, V(1, 14, 154), 0, false},
        {0x0005, V(1, 0, 180), 1, true},
        {0x0005, V(2, 4, 65), 1, true},
        {0x0005, V(1, 1, 12), 1, false},
        {0x0005, V(2, 2, 8), 1, false},
        {0x0005, V(2, 4, 66), 0, false},
        {0x4000, V(9, 9, 9), 1, true},
        {0x0009, V(0, 0, 1), 1, true},
        {0x0009, V(1, 0, 1), 1, true},
        {0x0009, V(1, 0, 2), 0, false},
        {0x000A, V(0, 4, 19), 1, true},
        {0x000A, V(0, 5, 4), 1, true},
        {0x000A, V(0, 2, 178), 1, false},
        {0x000A, V(0, 5, 5), 0, false},
        {0x000B, V(0, 7, 46), 1, true},
        {0x000B, V(0, 6, 62), 1, false},
        {0x000B, V(0, 7, 47), 0, false},
        {0x0000, V(0, 0, 160), 1, true},
        {0x0001, V(1, 2, 63), 1, true},
        {0x0006, V(0, 0, 87), 1, false},
        {0x0C10, V(1, 2, 64), 0, false},
        {0x0004, V(0, 2, 80), 1, true},
        {0x0007, V(0, 3, 241), 1, true},
        {0x0004, V(0, 0, 226), 1, false},
        {0x0007, V(0, 2, 17), 1, false},
        {0x0004, V(0, 3, 242), 0, false},
        {0x000C, V(0, 1, 0), 0, false},
        {0x000D, V(0, 1, 0), 0, false},
        {0x1234, V(1, 0, 0), 0, false},
    };
    const std::string allowed = "is not known, but the configuration has been set to allow it.\n";
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(testing::Message() << std::hex << "id " << c.m_usId << " firmware " << c.m_uiFirmware);
        XDevFpga& dev = Make(c.m_usId, c.m_uiFirmware, V(2, 5, 9), false);
        ASSERT_EQ(1, dev.IsValid());
        // Starts at a value that is neither 0 nor 1, so the check below also proves that
        // IsSupported wrote the result.
        int known = -1;
        testing::internal::CaptureStdout();
        EXPECT_EQ(c.m_bSupported, dev.IsSupported(known));
        EXPECT_EQ(c.m_iKnown, known);
        EXPECT_EQ(0, Count(testing::internal::GetCapturedStdout(), allowed));

        // Forced: every version may be used, the ones off the supported list
        // with the message.
        XDevFpga::m_sbForceFpgaSupport = 1;
        testing::internal::CaptureStdout();
        EXPECT_TRUE(dev.IsSupported(known));
        // The switch is static and shared by all devices, so it is cleared right after the call;
        // left on, it would make the unforced check of the next row fail.
        XDevFpga::m_sbForceFpgaSupport = 0;
        EXPECT_EQ(c.m_iKnown, known);
        // Forcing changes the answer but not the known flag. Id 0x0002 with 001-005-041 is known
        // yet unsupported, so it still gives the message once, just like an unlisted version.
        EXPECT_EQ(c.m_bSupported ? 0 : 1, Count(testing::internal::GetCapturedStdout(), allowed));
    }
}

TEST_F(XDevFpgaTest, ForcedBrisaInputVersionsPrintTheirVersions)
{
    // The first version is listed as unsupported and the second is on no list, yet both must print
    // the same sentence.
    for (uint32_t firmware : {V(1, 14, 153), V(1, 14, 154)})
    {
        XDevFpga& dev = Make(3, firmware, V(2, 5, 9), false);
        XDevFpga::m_sbForceFpgaSupport = 1;
        int known = 0;
        testing::internal::CaptureStdout();
        EXPECT_TRUE(dev.IsSupported(known));
        const std::string out = testing::internal::GetCapturedStdout();
        XDevFpga::m_sbForceFpgaSupport = 0;
        const std::string expected = "The FPGA version " + std::string(XDevFpga::VersionToStr(firmware)) +
                                     " (Bridge 002-005-009) is not known, but the configuration has been set to "
                                     "allow it.\n";
        EXPECT_NE(std::string::npos, out.find(expected)) << out;
        EXPECT_NE(std::string::npos, out.find("(Info) "));
    }
}

// ---------------------------------------------------------------------------
// Predicates.

typedef bool (XDevFpga::*PFNPredicate)() const;
// Some predicates, such as IsDaz1Dvo, also have a static overload that takes a device id. The cast
// picks the const member function without parameters; a plain address would be ambiguous.
#define VLN_PREDICATE(name) static_cast<PFNPredicate>(&XDevFpga::name)

TEST_F(XDevFpgaTest, PredicatesPerKindAndFirmware)
{
    // The order must match the bits of the enum below, because entry i is checked against bit 1 <<
    // i. A new predicate needs its entry and its bit at the same position.
    const PFNPredicate kinds[] = {
        VLN_PREDICATE(IsPellHdmiIn), VLN_PREDICATE(IsDaz1Dvo),    VLN_PREDICATE(IsBrisaIn),
        VLN_PREDICATE(IsPellDPOut),  VLN_PREDICATE(IsBrisaOut),   VLN_PREDICATE(IsDaz1FpgaPort),
        VLN_PREDICATE(IsOstrel40),   VLN_PREDICATE(IsIpKvmInF0),  VLN_PREDICATE(IsIpKvmInF1),
        VLN_PREDICATE(IsIpKvmOutF0), VLN_PREDICATE(IsIpKvmOutF1), VLN_PREDICATE(IsLumettaUHD)};
    enum : unsigned
    {
        ePell = 1u << 0,
        eDvo = 1u << 1,
        eBrisaIn = 1u << 2,
        eDP = 1u << 3,
        eBrisaOut = 1u << 4,
        ePort = 1u << 5,
        eOstrel = 1u << 6,
        eKvmIn0 = 1u << 7,
        eKvmIn1 = 1u << 8,
        eKvmOut0 = 1u << 9,
        eKvmOut1 = 1u << 10,
        eLumetta = 1u << 11,
    };
    // These are 1500 and 1050 times 2^20. In the table the Pell and Daz1 kinds have the larger
    // value; the other kinds, and an id of no known kind, have the smaller.
    constexpr unsigned int fast = 1572864000u, slow = 1101004800u;
    struct SCase
    {
        uint16_t m_usId;
        uint32_t m_uiFirmware;
        uint32_t m_uiBridgeInFpga;
        unsigned m_uiKinds;
        // In every row sub-field mode goes with an available bridge version of at least
        // 002-005-009: the row with bridge 002-005-008 expects false. Where no bridge version is
        // available, the expected version is 0.
        bool m_bTime, m_bGenLock, m_bOldBrg, m_bSubField, m_bBridgeAvailable;
        uint32_t m_uiBridge;
        unsigned int m_uiBandwidth;
    };
    // Firmware can decide the kind when the id does not: id 0x1234 counts as Daz1 DVO with
    // 001-005-167 but as no kind with 001-000-000. Id 0x0008 stays a Daz1 port even with the DVO
    // firmware 001-013-058, though its bridge version is then unavailable.
    const SCase cases[] = {
        // Pell HDMI input: time from 001-001-151, old bridge up to 001-000-026.
        {0x0000, V(1, 1, 151), V(2, 5, 9), ePell, true, false, false, true, true, V(2, 5, 9), fast},
        {0x0001, V(1, 1, 150), V(2, 5, 9), ePell, false, false, false, true, true, V(2, 5, 9), fast},
        {0x0006, V(1, 0, 26), V(2, 5, 8), ePell, false, false, true, false, true, V(2, 5, 8), fast},
        {0x0C10, V(1, 0, 28), V(2, 5, 9), ePell, false, false, false, false, false, 0, fast},
        {0x0000, V(0, 0, 87), V(2, 5, 9), ePell, false, false, true, false, false, 0, fast},
        // Daz1 DVO: never time; old bridge up to 002-000-106.
        {0x0002, V(2, 0, 106), V(2, 5, 9), eDvo, false, false, true, true, true, V(2, 5, 9), fast},
        {0x0C00, V(2, 0, 107), V(2, 5, 9), eDvo, false, false, false, true, true, V(2, 5, 9), fast},
        {0x0002, V(1, 13, 58), V(2, 5, 9), eDvo, false, false, true, false, false, 0, fast},
        // Daz1 DVO firmware on an unknown id.
        {0x1234, V(1, 5, 167), V(2, 5, 9), eDvo, false, false, true, false, false, 0, fast},
        {0x0003, V(1, 14, 111), V(2, 5, 9), eBrisaIn, false, false, false, true, true, V(2, 5, 9), slow},
        {0x0003, V(1, 14, 112), V(2, 5, 9), eBrisaIn, true, false, false, true, true, V(2, 5, 9), slow},
        // Pell DisplayPort output: time from 000-003-151, genlock above 000-003-076 but 190 and 219.
        {0x0004, V(0, 3, 76), V(2, 5, 9), eDP, false, false, false, true, true, V(2, 5, 9), fast},
        {0x0004, V(0, 3, 150), V(2, 5, 9), eDP, false, true, false, true, true, V(2, 5, 9), fast},
        {0x0007, V(0, 3, 151), V(2, 5, 9), eDP, true, true, false, true, true, V(2, 5, 9), fast},
        {0x0004, V(0, 3, 190), V(2, 5, 9), eDP, true, false, false, true, true, V(2, 5, 9), fast},
        {0x0004, V(0, 3, 219), V(2, 5, 9), eDP, true, false, false, true, true, V(2, 5, 9), fast},
        // Up to 000-002-092 the bridge is 002-000-000 without reading.
        {0x0004, V(0, 2, 92), V(3, 3, 3), eDP, false, false, false, false, true, V(2, 0, 0), fast},
        {0x0004, V(0, 2, 93), V(3, 3, 3), eDP, false, false, false, true, true, V(3, 3, 3), fast},
        // Brisa output: time above 001-001-108, genlock above 001-001-114 but 159.
        {0x0005, V(1, 1, 108), V(2, 5, 9), eBrisaOut, false, false, false, true, true, V(2, 5, 9), slow},
        {0x0005, V(1, 1, 114), V(2, 5, 9), eBrisaOut, true, false, false, true, true, V(2, 5, 9), slow},
        {0x0005, V(1, 1, 115), V(2, 5, 9), eBrisaOut, true, true, false, true, true, V(2, 5, 9), slow},
        {0x0005, V(1, 1, 159), V(2, 5, 9), eBrisaOut, true, false, false, true, true, V(2, 5, 9), slow},
        {0x0008, V(0, 1, 119), V(2, 5, 9), ePort, false, false, false, true, true, V(2, 5, 9), fast},
        {0x0008, V(0, 1, 120), V(2, 5, 9), ePort, true, false, false, true, true, V(2, 5, 9), fast},
        {0x0008, V(1, 13, 58), V(2, 5, 9), ePort, true, false, false, false, false, 0, fast},
        {0x0009, V(0, 2, 4), V(2, 5, 9), eOstrel, false, false, false, true, true, V(2, 5, 9), slow},
        {0x0009, V(0, 2, 5), V(2, 5, 9), eOstrel, true, false, false, true, true, V(2, 5, 9), slow},
        {0x000A, V(0, 0, 0), V(2, 5, 9), eKvmIn0, true, false, false, true, true, V(2, 5, 9), slow},
        {0x000B, V(0, 0, 0), V(2, 5, 9), eKvmIn1, true, false, false, true, true, V(2, 5, 9), slow},
        {0x000C, V(0, 0, 0), V(2, 5, 9), eKvmOut0, true, false, false, true, true, V(2, 5, 9), slow},
        {0x000D, V(0, 0, 0), V(2, 5, 9), eKvmOut1, true, false, false, true, true, V(2, 5, 9), slow},
        {0x4000, V(9, 9, 9), V(2, 5, 9), eLumetta, false, false, false, true, true, V(2, 5, 9), slow},
        {0x1234, V(1, 0, 0), V(2, 5, 9), 0, false, false, false, true, true, V(2, 5, 9), slow},
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(testing::Message() << std::hex << "id " << c.m_usId << " firmware " << c.m_uiFirmware);
        // Built with the pin and the reference counter, since without them
        // IsTimeConversionSupported() is false whatever the firmware.
        XDevFpga& dev = Make(c.m_usId, c.m_uiFirmware, c.m_uiBridgeInFpga);
        ASSERT_EQ(1, dev.IsValid());
        // Every predicate is checked in every row, so a device that also answered to a second kind
        // would fail.
        for (unsigned i = 0; i < sizeof(kinds) / sizeof(kinds[0]); ++i)
            EXPECT_EQ((c.m_uiKinds & (1u << i)) != 0, (dev.*kinds[i])()) << "predicate " << i;
        EXPECT_EQ((c.m_uiKinds & (eDvo | ePort)) != 0, dev.IsDaz1());
        EXPECT_EQ(c.m_bTime, dev.IsTimeConversionSupported());
        EXPECT_EQ(c.m_bGenLock, dev.IsGenLockSupported());
        EXPECT_EQ(c.m_bOldBrg, dev.IsOldBrgModel());
        EXPECT_EQ(c.m_bSubField, dev.IsSubFieldModeSupported());
        EXPECT_EQ(c.m_bBridgeAvailable, dev.IsBridgeVersionAvailable());
        EXPECT_EQ(c.m_uiBridge, dev.GetBridgeVersion());
        EXPECT_EQ(c.m_uiBandwidth, dev.GetPortBandwidth());
        EXPECT_EQ(0x4000u, dev.GetPortFifoSize());
    }
}

TEST_F(XDevFpgaTest, StaticPredicatesLookAtTheIdOnly)
{
    EXPECT_TRUE(XDevFpga::IsDaz1Dvo((sc_uiVendor << 16) | 0x0C00));
    EXPECT_FALSE(XDevFpga::IsDaz1Dvo((sc_uiVendor << 16) | 0x0003));
    EXPECT_TRUE(XDevFpga::IsPellHdmiIn((sc_uiVendor << 16) | 0x0C10));
    EXPECT_TRUE(XDevFpga::IsLumettaUHD((sc_uiVendor << 16) | 0x4000));
    EXPECT_FALSE(XDevFpga::IsPellHdmiIn(0xFFFFFFFF));
}

TEST_F(XDevFpgaTest, TimeConversionNeedsThePinAndTheCounter)
{
    // This firmware supports time conversion, so the missing pin and counter alone must be what
    // turns it off. Reset still succeeds, but it takes no samples, and a conversion yields 0.
    XDevFpga& dev = Make(0, V(1, 1, 151), V(2, 5, 9), false);
    EXPECT_FALSE(dev.IsTimeConversionSupported());
    EXPECT_EQ(0, dev.GetResetDependancies().GetCount());
    EXPECT_EQ(LStatus_OK, dev.Reset(1));
    EXPECT_EQ(0, m_oCounter.GetReads());
    EXPECT_EQ(0u, dev.FpgaTime2ReferenceTime(12345));

    // Make() destroys the previous device, so dev must not be used from here on.
    XDevFpga& timed = Make(0, V(1, 1, 151));
    ASSERT_EQ(2, timed.GetResetDependancies().GetCount());
    EXPECT_EQ(static_cast<XDev*>(m_poHmc), timed.GetResetDependancies()[0]);
    EXPECT_EQ(static_cast<XDev*>(&m_oReference), timed.GetResetDependancies()[1]);
}

// ---------------------------------------------------------------------------
// Info record.

TEST_F(XDevFpgaTest, GetFpgaInfoWritesNoBytePastTheCallersSize)
{
    XDevFpga& dev = Make(3, V(1, 14, 112), V(2, 5, 9), false);
    struct SCase
    {
        uint32_t m_uiSize;
        LStatus m_eResult;
        // Used as an end offset from the start of the record, with the first four bytes checked
        // separately. A value of 9 lets offsets 4 to 8 change, which hold the five letters of
        // "FPGA0" without the terminating NUL; a value of 4 lets none change.
        uint32_t m_uiWritten; // bytes after the size field that may change
    };
    const SCase cases[] = {
        {84, LStatus_OK, 84}, {72, LStatus_OK, 72}, {70, LStatus_OK, 70},          {9, LStatus_OK, 9},
        {4, LStatus_OK, 4},   {0, LStatus_OK, 4},   {85, LStatus_INVALID_PARAM, 4}};
    tagLBoard_FpgaInfo full;
    std::memset(&full, 0, sizeof(full));
    std::strcpy(full.szName, "FPGA0");
    full.uwDeviceId = 3;
    full.uwVendorId = static_cast<uint16_t>(sc_uiVendor);
    // The same value as the 0xCC fill below, so the byte comparison passes only if the device
    // leaves this field as it found it.
    full.uiI2cBusIndex = 0xCCCCCCCC; // the bus index belongs to the caller
    full.uiI2cAddress = sc_ucFpga;
    full.ucFirmwareMajor = 1;
    full.ucFirmwareMinor = 14;
    full.uwFirmwareBuild = 112;
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.m_uiSize);
        tagLBoard_FpgaInfo info;
        // The fill makes an unwritten byte recognisable; with zeros, a stray zero written past the
        // caller's size would go unnoticed.
        std::memset(&info, 0xCC, sizeof(info));
        info.uiSize = c.m_uiSize;
        EXPECT_EQ(c.m_eResult, dev.GetFpgaInfo(info));
        EXPECT_EQ(c.m_uiSize, info.uiSize);
        const uint8_t* got = reinterpret_cast<const uint8_t*>(&info);
        const uint8_t* want = reinterpret_cast<const uint8_t*>(&full);
        for (uint32_t i = 4; i < sizeof(info); ++i)
        {
            // Name bytes past the terminating NUL are not written either.
            const bool nameTail = i >= 4 + 6 && i < 4 + 64;
            const uint8_t expected = (i < c.m_uiWritten && !nameTail) ? want[i] : 0xCC;
            EXPECT_EQ(expected, got[i]) << "byte " << i;
        }
    }
}

// ---------------------------------------------------------------------------
// Time conversion.

TEST_F(XDevFpgaTest, NoConversionBeforeTwoSamples)
{
    XDevFpga& dev = Make(3, V(1, 14, 112));
    ASSERT_TRUE(dev.IsTimeConversionSupported());
    EXPECT_EQ(0u, dev.FpgaTime2ReferenceTime(0));
    EXPECT_EQ(0u, dev.FpgaTime2ReferenceTime(123456789));

    // A Reset whose first FPGA-time read fails has one sample only.
    dev.Reset(1);
    // With the thread parked, the refused address below is sure to hit Reset's first read and not
    // a pass of the thread.
    ParkThread();
    m_oCounter.NackNextAddresses(1);
    testing::internal::CaptureStdout();
    dev.Reset(1);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_GE(Count(out, "Assertion failed"), 1);
    // The first Reset had already made a conversion possible, so a result of 0 also shows that the
    // second Reset dropped the older samples.
    EXPECT_EQ(0u, dev.FpgaTime2ReferenceTime(m_oCounter.GetCount()));
}

TEST_F(XDevFpgaTest, ConversionAlongTheLastTwoSamples)
{
    XDevFpga& dev = Make(3, V(1, 14, 112));
    dev.Reset(1);
    ParkThread();
    // Reset samples twice, 1 ms apart: (1000, 5000) then (2000, 7000).
    m_oReference.SetRate(1000000);
    // The thread is parked and this thread does not wait, so the clock stands still and both start
    // values belong to the same instant. In the 1 ms between the samples the reference gains 1000
    // ticks and the FPGA counter 2000.
    m_oReference.SetTicks(1000);
    m_oCounter.SetRate(2000000);
    m_oCounter.SetCount(5000);
    const int reads = m_oCounter.GetReads();
    EXPECT_EQ(LStatus_OK, dev.Reset(1));
    // Exactly two reads: one more would mean that a pass of the conversion thread had slipped in
    // and moved the expected samples.
    EXPECT_EQ(reads + 2, m_oCounter.GetReads());
    EXPECT_EQ(7000u, m_oCounter.GetLastLatched());
    // Half a reference tick per FPGA count: 8000 lies 1000 counts past the second sample, so 2000
    // + 500 = 2500. Times before the second sample use the same line, so 6000 gives 1500.
    EXPECT_EQ(2500u, dev.FpgaTime2ReferenceTime(8000));
    EXPECT_EQ(1500u, dev.FpgaTime2ReferenceTime(6000));
    EXPECT_EQ(2000u, dev.FpgaTime2ReferenceTime(7000));
    EXPECT_EQ(1000u, dev.FpgaTime2ReferenceTime(5000));
    // The pin is left low (output, driven low).
    EXPECT_EQ(sc_uiPinDir, m_oHmcBoard.regs.Peek(sc_uiPinReg) & (sc_uiPinOut | sc_uiPinDir));
}

TEST_F(XDevFpgaTest, ExactAfterResetAndThreePeriods)
{
    XDevFpga& dev = Make(3, V(1, 14, 112));
    m_oReference.SetTicks(0x123456789ull);
    // Counts this large have the top bit set and lie where neighbouring doubles are 2048 apart, so
    // the result stays exact only if the arithmetic does not round the absolute counts.
    m_oCounter.SetCount(0xFFFFFFF000000000ull);
    EXPECT_EQ(LStatus_OK, dev.Reset(1));
    WaitForReads(m_oCounter.GetReads() + 3);
    ParkThread();
    const uint64_t now = m_oClock.NowNs();
    // The last samples lie just before now and about 100 ms earlier. So 0 extrapolates forward, 50
    // ms falls between the two samples and 250 ms extrapolates backward.
    for (uint64_t back : {0ull, 50000000ull, 250000000ull})
    {
        const uint64_t at = now - back;
        // The unsigned difference is turned into a signed one, so a result one tick too low shows
        // as -1 and not as a huge number.
        const int64_t diff =
            static_cast<int64_t>(dev.FpgaTime2ReferenceTime(m_oCounter.GetCountAt(at)) - m_oReference.GetTicksAt(at));
        EXPECT_LE(diff, 1) << back;
        EXPECT_GE(diff, -1) << back;
    }
}

TEST_F(XDevFpgaTest, FailedFpgaTimeReadLeavesTheConversionIntact)
{
    XDevFpga& dev = Make(3, V(1, 14, 112));
    EXPECT_EQ(LStatus_OK, dev.Reset(1));
    WaitForReads(m_oCounter.GetReads() + 3);
    ParkThread();
    const uint64_t probe = m_oCounter.GetCount();
    const uint64_t before = dev.FpgaTime2ReferenceTime(probe);
    // Without a conversion both results would be 0, and the comparison at the end would prove
    // nothing.
    ASSERT_NE(0u, before);

    m_oCounter.SetAbsent(true);
    testing::internal::CaptureStdout();
    const uint64_t start = m_oClock.NowNs();
    // One second covers about ten periods, so several passes in a row fail to read the counter,
    // and none of them may replace or drop the stored samples.
    PassUntil(start + 1000000000ull);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_GE(m_oClock.NowNs(), start + 1000000000ull);
    EXPECT_GE(Count(out, "Assertion failed"), 1);
    EXPECT_EQ(before, dev.FpgaTime2ReferenceTime(probe));
    m_oCounter.SetAbsent(false);
}

TEST_F(XDevFpgaTest, DriftIsReportedOnceUntilBackWithinTheThreshold)
{
    int error = 0, user = 0, debug = 0;
    OsServices::GetMsgLevel(&error, &user, &debug);
    // The drift report is a debug message, so the debug level is raised for this test; the levels
    // found at the start are put back once the output has been captured.
    OsServices::SetMsgLevel(error, user, 1);
    XDevFpga& dev = Make(3, V(1, 14, 112));
    EXPECT_EQ(LStatus_OK, dev.Reset(1));
    // Gives the conversion a few passes to settle, so the quiet phase that follows does not
    // include the start.
    WaitForReads(m_oCounter.GetReads() + 4);

    testing::internal::CaptureStdout();
    WaitForReads(m_oCounter.GetReads() + 4);
    const std::string quiet = testing::internal::GetCapturedStdout();

    testing::internal::CaptureStdout();
    m_oReference.SetJitter(1000);
    // Six passes with the disturbance on may give a single report. The undisturbed passes that
    // follow must allow a new one, so two disturbed phases give two reports in all.
    WaitForReads(m_oCounter.GetReads() + 6);
    m_oReference.SetJitter(0);
    WaitForReads(m_oCounter.GetReads() + 6);
    m_oReference.SetJitter(1000);
    WaitForReads(m_oCounter.GetReads() + 6);
    m_oReference.SetJitter(0);
    WaitForReads(m_oCounter.GetReads() + 4);
    ParkThread();
    const std::string out = testing::internal::GetCapturedStdout();
    OsServices::SetMsgLevel(error, user, debug);

    EXPECT_EQ(0, Count(quiet, "Fpga FPGA0"));
    // A report has three parts, and each is counted on its own; a report that is repeated or cut
    // short gives a count other than 2.
    EXPECT_EQ(2, Count(out, "(Debug) Fpga FPGA0 (error): TickRef ")) << out;
    EXPECT_EQ(2, Count(out, " \t FpgaTime ")) << out;
    EXPECT_EQ(2, Count(out, "(Debug) Fpga FPGA0        : TickError=")) << out;
}

TEST_F(XDevFpgaTest, DestructionWakesTheConversionThreadFromItsPeriod)
{
    XDevFpga& dev = Make(3, V(1, 14, 112));
    EXPECT_EQ(LStatus_OK, dev.Reset(1));
    const int threads = OsServicesTestClock_GetRunningThreads();
    // Parks the thread at the start of its wait, with nearly the whole period still ahead.
    ParkThread();
    // The stop ends the thread's 100 ms wait: the join returns with the clock
    // where it was.
    const uint64_t before = m_oClock.NowNs();
    m_poDev.reset();
    // A stop that let the wait run out would move the virtual clock by up to 100 ms.
    EXPECT_EQ(before, m_oClock.NowNs());
    EXPECT_EQ(threads - 1, OsServicesTestClock_GetRunningThreads());
}

// The newer controller version makes the base constructor reset the controller as well, since that
// step depends on command-list support.
class XDevFpgaHmcTest : public FpgaBoard
{
protected:
    // Controller 0 firmware that runs command lists.
    XDevFpgaHmcTest() : FpgaBoard(0x0110) {}
};

TEST_F(XDevFpgaHmcTest, CommandListSamplesAcrossAThirtyTwoBitWrap)
{
    ASSERT_EQ(1, m_poHmc->IsRwCommandSupported());
    m_oReference.SetRegisterOffset(sc_uiCounterReg);
    // With rate 0 the reference stands still, so only the register values set below change the low
    // 32 bits between the samples.
    m_oReference.SetRate(0);
    XDevFpga& dev = Make(3, V(1, 14, 112));
    dev.Reset(1);
    ParkThread();

    m_oCounter.SetRate(1000000);
    // The low word lies just below the first register value, so reading 0xFFFFFFF0 belongs to wrap
    // 5. The later 0x10 is smaller than the value before it, which has to be taken as the step to
    // wrap 6.
    m_oReference.SetTicks((5ull << 32) | 0xFFFFFF00u);
    m_oHmcBoard.regs.Poke(sc_uiCounterReg, 0xFFFFFFF0u);
    // The register changes between Reset's two samples, so one is taken before the wrap and the
    // other after it, 0x20 ticks apart.
    m_oHmcBoard.regs.SetValueAfter(sc_uiCounterReg, 0x00000010u, 0xFFFFFFFFu, 500000);
    const size_t commands = m_oHmcBoard.firmware.GetCommands().size();
    EXPECT_EQ(LStatus_OK, dev.Reset(1));

    // Each sample: the pin raised and the counter read inside the controller.
    const std::vector<SimHmcFirmware::SCommand>& run = m_oHmcBoard.firmware.GetCommands();
    // Two samples of two commands each. Lowering the pin again is not among them; the last check
    // of the test covers that.
    ASSERT_EQ(commands + 4, run.size());
    for (size_t i = commands; i < run.size(); i += 2)
    {
        EXPECT_TRUE(run[i].m_bWrite);
        EXPECT_EQ(sc_uiPinReg, run[i].m_uiRegister);
        EXPECT_EQ(sc_uiPinOut | sc_uiPinDir, run[i].m_uiValue);
        EXPECT_EQ(sc_uiPinOut | sc_uiPinDir, run[i].m_uiMask);
        EXPECT_FALSE(run[i + 1].m_bWrite);
        EXPECT_EQ(sc_uiCounterReg, run[i + 1].m_uiRegister);
    }
    // From (wrap 5, 0xFFFFFFF0) to (wrap 6, 0x10).
    const std::vector<uint64_t> latched = m_oCounter.GetLatched();
    // Must stop the test on failure, because the index size() - 2 below would be out of range with
    // fewer than two entries.
    ASSERT_GE(latched.size(), 2u);
    // Converting the exact count of a sample must give that sample's reference time, here with the
    // upper word raised from 5 to 6.
    EXPECT_EQ((6ull << 32) | 0x10u, dev.FpgaTime2ReferenceTime(latched.back()));
    EXPECT_EQ((5ull << 32) | 0xFFFFFFF0u, dev.FpgaTime2ReferenceTime(latched[latched.size() - 2]));
    EXPECT_EQ(sc_uiPinDir, m_oHmcBoard.regs.Peek(sc_uiPinReg) & (sc_uiPinOut | sc_uiPinDir));
}


} // namespace XDevFpgaTests
