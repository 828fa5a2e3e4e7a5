// The Tessaro FPGA driver over its model: identity and version texts, the
// supported firmware list, and the timed video-reset pulse.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "FpgaTestBoard.h"
#include "OsServices.h"
#include "SimClock.h"
#include "SimI2cBus.h"
#include "SimTessaro.h"
#include "XDevFpgaTessaro.h"

namespace XDevFpgaTessaroTests
{

constexpr uint8_t sc_ucTessaro = 0x30;

// Members are built in declaration order, so m_oBus has to stay above m_oI2c, which is constructed
// over it. The model is attached in the constructor body, once both exist.
class TessaroBoard
{
public:
    TessaroBoard() : m_oOs(nullptr), m_oI2c(m_oBus) { m_oBus.Attach(sc_ucTessaro, m_oModel); }

    SimClock m_oClock;
    OsServices m_oOs;
    SimI2cBus m_oBus;
    SimTessaro m_oModel;
    SimI2c m_oI2c;
};


TEST(XDevFpgaTessaroTest, IdentityVersionAndSupport)
{
    struct SCase
    {
        // The version is the low 24 bits of register 6. The rows vary the top byte to show that it
        // is dropped: 0x12442401 gives 0x442401.
        uint32_t m_uiVersionReg;
        uint32_t m_uiVersion;
        // The text is the three version bytes in decimal, lowest byte first: 0x441901 gives 0x01 =
        // 1, 0x19 = 25 and 0x44 = 68, hence 001-025-068.
        const char* m_pszVersion;
        bool m_bGenlock;
        // Support is neither a minimum version nor the same as genlock ability: 0x443302 can
        // genlock and is newer than the supported 0x443301, yet expects 0.
        int m_iSupported;
    };
    const SCase cases[] = {
        {0xFF441901, 0x441901, "001-025-068", false, 1},
        {0x00442301, 0x442301, "001-035-068", true, 1},
        {0x12442401, 0x442401, "001-036-068", true, 1},
        {0x00443301, 0x443301, "001-051-068", true, 1},
        {0x00443302, 0x443302, "002-051-068", true, 0},
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.m_pszVersion);
        TessaroBoard board;
        board.m_oModel.SetRegister(0, 0xCAFE0123);
        board.m_oModel.SetRegister(6, c.m_uiVersionReg);
        XDevFpgaTessaro tessaro(board.m_oOs, board.m_oI2c, sc_ucTessaro, "Tessaro");
        EXPECT_TRUE(tessaro.IsValid());
        EXPECT_EQ(XDev::eTypeFpgaTessaro, tessaro.GetType());
        EXPECT_EQ(0xCAFE0123u, tessaro.GetFpgaDevId());
        EXPECT_EQ(c.m_uiVersion, tessaro.GetVersion());
        EXPECT_EQ(std::string(c.m_pszVersion), std::string(tessaro.GetVersionStr()));
        EXPECT_EQ(std::string("Tessaro"), std::string(tessaro.GetName()));
        EXPECT_EQ(c.m_bGenlock, tessaro.IsGenLockSupported());
        // The 7 is a marker: a supported version overwrites it with 1, an unsupported one must
        // leave it as it was.
        int known = 7;
        EXPECT_EQ(c.m_iSupported, tessaro.IsSupported(known));
        EXPECT_EQ(c.m_iSupported ? 1 : 7, known);
        EXPECT_EQ(100000u, board.m_oI2c.GetLastFrequency());
    }

    // An FPGA that does not answer leaves a valid object with zeros.
    TessaroBoard board;
    board.m_oModel.SetAbsent(true);
    testing::internal::CaptureStdout();
    XDevFpgaTessaro absent(board.m_oOs, board.m_oI2c, sc_ucTessaro, "Tessaro");
    testing::internal::GetCapturedStdout();
    EXPECT_TRUE(absent.IsValid());
    EXPECT_EQ(0u, absent.GetVersion());
    EXPECT_EQ(0u, absent.GetFpgaDevId());
    // A failed read returns a negative status and must not touch the caller's variable, which the
    // preset 0x1234 makes visible.
    uint32_t value = 0x1234;
    EXPECT_LT(absent.ReadI2c(6, value), 0);
    EXPECT_EQ(0x1234u, value);
}

TEST(XDevFpgaTessaroTest, VideoResetPulse)
{
    struct SCase
    {
        unsigned int m_uiSlot;
        // The slot is repeated in four hex digits, each 4 plus the slot, so slot 2 gives 0x6666.
        uint32_t m_uiSelector;
    };
    for (const SCase& c : {SCase{0, 0x4444}, SCase{1, 0x5555}, SCase{2, 0x6666}, SCase{3, 0x7777}})
    {
        SCOPED_TRACE(c.m_uiSlot);
        TessaroBoard board;
        board.m_oModel.SetRegister(6, 0x442401);
        XDevFpgaTessaro tessaro(board.m_oOs, board.m_oI2c, sc_ucTessaro, "Tessaro");
        // This preset shows which bits survive: bits 16-27 (0xABC) are kept, the top digit is
        // cleared and the low 16 bits give way to the selector. Slot 2 thus starts from
        // 0x0ABC6666.
        board.m_oModel.SetRegister(0xC5, 0xFABCD123);
        EXPECT_EQ(LStatus_OK, tessaro.SendVidRst(c.m_uiSlot));
        const std::vector<SimTessaro::SWrite> writes = board.m_oModel.GetWrites();
        // Must be fatal, because the lines below index three entries.
        ASSERT_EQ(3u, writes.size());
        const uint32_t kept = 0x0ABC0000 | c.m_uiSelector;
        EXPECT_EQ(kept, writes[0].m_uiValue);
        // The shift binds tighter than the OR, so slot 2 raises bit 30 and writes 0x4ABC6666. The
        // unsigned 1u matters for slot 3, which reaches bit 31.
        EXPECT_EQ(kept | 1u << (28 + c.m_uiSlot), writes[1].m_uiValue);
        EXPECT_EQ(kept, writes[2].m_uiValue);
        for (const SimTessaro::SWrite& write : writes)
            EXPECT_EQ(0xC5, write.m_ucReg);
        // The pulse lasts exactly 1,000,000 ns, that is 1 ms, of simulated time.
        EXPECT_EQ(writes[1].m_ulTimeNs + 1000000, writes[2].m_ulTimeNs);
    }

    // A slot outside 0-3 writes nothing.
    TessaroBoard board;
    XDevFpgaTessaro tessaro(board.m_oOs, board.m_oI2c, sc_ucTessaro, "Tessaro");
    testing::internal::CaptureStdout();
    tessaro.SendVidRst(4);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(board.m_oModel.GetWrites().empty());
    EXPECT_GT(CountReports(out), 0);

    // Register values go most significant byte first.
    EXPECT_EQ(LStatus_OK, tessaro.WriteI2c(0x10, 0x01020304));
    // Looking into the model pins the byte order; a write and read back alone would also pass if
    // both directions were reversed.
    EXPECT_EQ(0x01020304u, board.m_oModel.GetRegister(0x10));
    uint32_t value = 0;
    EXPECT_EQ(LStatus_OK, tessaro.ReadI2c(0x10, value));
    EXPECT_EQ(0x01020304u, value);
}

} // namespace XDevFpgaTessaroTests
