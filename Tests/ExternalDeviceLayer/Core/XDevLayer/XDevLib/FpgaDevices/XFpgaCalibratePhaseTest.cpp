// FPGA port phase calibration over a Lumetta UHD board built from models: the
// chip-side register sequences, the status check, the write and read sweeps
// with their results and messages, the record in the FPGA's flash behind the
// mux pin, and the rule that writes the record only when every value was
// found.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "FpgaCalibrationBoard.h"
#include "MessageCapture.h"
#include "XFpgaCalibratePhase.h"

namespace
{
// Reduces the write log to its offsets in the order of writing, for checks where the order matters
// and the values are read back separately.
std::vector<uint32_t> WrittenOffsets(const SimRegFile& regs)
{
    std::vector<uint32_t> offsets;
    for (const SSimRegAccess& write : regs.GetWriteLog())
        offsets.push_back(write.m_uiOffset);
    return offsets;
}

// Twelve different bytes, so a byte that was lost, moved or overwritten shows up by its value. The
// calibration owns bytes 4 to 8; the others are foreign to it and have to survive.
const std::vector<uint8_t> sc_aucOldRecord = {0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7, 0xA8, 0xA9, 0xAA, 0xAB};

} // namespace

TEST(XFpgaCalibratePhaseTest, ChipSideSequences)
{
    SimRegFile regs(1);
    SimKv5Chip chip(regs);
    SimHwAccess hw(&regs);

    EXPECT_EQ(LStatus_OK, InitKv5FpgaPort(hw));
    const std::vector<SSimRegAccess> init = regs.GetWriteLog();
    // The ports' registers lie 0x200 apart, from 0x2934 to 0x2F34. They are written twice: first
    // with 0x00240001, and with bit 0x40 added only after the registers in between are set. The
    // comparison is by position, so moving a write fails the test even when the final register
    // contents are the same.
    const std::vector<std::pair<uint32_t, uint32_t>> expectedInit = {
        {0x2934, 0x00240001}, {0x2B34, 0x00240001}, {0x2D34, 0x00240001}, {0x2F34, 0x00240001},
        {0x244C, 0x2800},     {0x24CC, 0x2800},     {0x254C, 0x2800},     {0x25CC, 0x2800},
        {0x2930, 0xC0C0C0C0}, {0x208C, 0x53C79830}, {0x20AC, 0},          {0x20B0, 0xF0},
        {0x2934, 0x00240041}, {0x2B34, 0x00240041}, {0x2D34, 0x00240041}, {0x2F34, 0x00240041},
    };
    // Stops the test on a different length, since the loop below uses the index of one list in the
    // other.
    ASSERT_EQ(expectedInit.size(), init.size());
    for (size_t i = 0; i < init.size(); ++i)
    {
        SCOPED_TRACE(i);
        EXPECT_EQ(expectedInit[i].first, init[i].m_uiOffset);
        EXPECT_EQ(expectedInit[i].second, init[i].m_uiValue);
    }

    regs.ClearAccessLog();
    // Port 2 has its registers at 0x2800 + 2 * 0x200 = 0x2C00. The address is stored without its
    // low 12 bits, 0x123456789 >> 12 = 0x123456, with 0x20000000 added on top. That word is
    // written last, after the two at 0x2C04 and 0x2C08.
    EXPECT_EQ(LStatus_OK, InitSrfAddress(hw, 2, 0x123456789ull));
    EXPECT_EQ((std::vector<uint32_t>{0x2C04, 0x2C08, 0x2C00}), WrittenOffsets(regs));
    EXPECT_EQ(0x30140000u, regs.Peek(0x2C04));
    EXPECT_EQ(0u, regs.Peek(0x2C08));
    EXPECT_EQ(0x20123456u, regs.Peek(0x2C00));
    regs.ClearAccessLog();
    LStatus status = LStatus_OK;
    // Ports run from 0 to 3. Port 4 is refused before the first register write, which the empty
    // write log below confirms.
    std::string out = Captured([&] { status = InitSrfAddress(hw, 4, 0x1000); });
    EXPECT_EQ(LStatus_INVALID_PARAM, status);
    EXPECT_EQ(1, CountReports(out));
    EXPECT_TRUE(regs.GetWriteLog().empty());

    regs.ClearAccessLog();
    EXPECT_EQ(LStatus_OK, ResetDeminClt(hw));
    // This check needs the reads too, because each write to 0x2930 (10544) has to be followed by a
    // read of the same register, with one more read at the end. Offsets appear in decimal: 1888 to
    // 1900 are 0x760 to 0x76C.
    std::vector<std::string> accesses;
    for (const SSimRegAccess& access : regs.GetAccessLog())
        accesses.push_back((access.m_bWrite ? "W " : "R ") + std::to_string(access.m_uiOffset));
    EXPECT_EQ((std::vector<std::string>{"W 1888", "W 1892", "W 1896", "W 1900", "W 10544", "R 10544", "W 10544",
                                        "R 10544", "R 10544"}),
              accesses);
    // A failing access after the first write is returned, not hidden.
    regs.InjectFault(0x2930, LStatus_TIMEOUT, 1);
    EXPECT_EQ(LStatus_TIMEOUT, ResetDeminClt(hw));
}

TEST(XFpgaCalibratePhaseTest, StatusIsZeroOnlyForTheIdleWord)
{
    SimRegFile regs(1);
    SimHwAccess hw(&regs);
    struct SCase
    {
        const char* m_pszName;
        uint32_t m_uiValue;
        LStatus m_eResult;
    };
    // Only the exact pattern 0x07800100 passes. The rows change it one bit at a time: bit 0 or bit
    // 7 added, bit 8 cleared, bit 26 cleared.
    const SCase cases[] = {
        {"idle", 0x07800100, LStatus_OK},
        {"error bit", 0x07800101, LStatus_FAIL},
        {"another error bit", 0x07800180, LStatus_FAIL},
        {"not idle", 0x07800000, LStatus_FAIL},
        {"command FIFO not empty", 0x03800100, LStatus_FAIL},
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.m_pszName);
        // Port 3 has its status word at 0x2960 + 3 * 0x200 = 0x2F60.
        regs.Poke(0x2960 + 0x200 * 3, c.m_uiValue);
        EXPECT_EQ(c.m_eResult, GetKV5FpgaStatus(hw, 3));
    }
    regs.InjectFault(0x2960, LStatus_TIMEOUT, 1);
    // A failed register read comes back with its own status, so a caller can tell it from
    // LStatus_FAIL for a word that is not idle.
    EXPECT_EQ(LStatus_TIMEOUT, GetKV5FpgaStatus(hw, 0));
}

TEST(XFpgaCalibratePhaseTest, RecordKeepsForeignBytesAndHalvesTheTaps)
{
    CalibrationBoard board;
    board.m_oFpgaFlash.Load(sc_uiRecord, sc_aucOldRecord);
    board.m_oFpgaFlash.Load(sc_uiRecord + 0x800, {0x12});
    LStatus status = LStatus_FAIL;
    std::string out =
        Captured([&] { status = WriteFlashLumettaUHDInfo(board.m_poContext.get(), 50, 360, 58, 0, 508); });
    EXPECT_EQ(LStatus_OK, status);
    EXPECT_EQ(0, CountReports(out));
    // Byte 4 holds the phase as it is, and bytes 5 to 8 hold the taps divided by two, since a tap
    // such as 508 does not fit in a byte: 360 gives 180, 58 gives 29 and 508 gives 254. The bytes
    // around them come from the old record, which has to be read before the sector is erased.
    EXPECT_EQ((std::vector<uint8_t>{0xA0, 0xA1, 0xA2, 0xA3, 50, 180, 29, 0, 254, 0xA9, 0xAA, 0xAB}), board.Record());
    EXPECT_EQ(0xFF, board.m_oFpgaFlash.GetContents()[sc_uiRecord + 0x800]); // the rest of the sector erased
    EXPECT_EQ(0, board.m_poFlash->GetRefusedCount());
    EXPECT_TRUE(board.m_oPin.IsDrivenLow());

    struct SCase
    {
        const char* m_pszName;
        unsigned int m_uiPort;
        int m_iFlag;
        unsigned char m_ucValue;
        int m_iReports;
    };
    // With the flag set the phase is returned whatever the port is. With the flag clear, ports 1
    // to 4 select bytes 5 to 8, and the stored half is handed back, 180 for tap 360. Any other
    // port is reported, yet the status stays LStatus_OK, so the status alone does not tell a
    // caller that a value was delivered.
    const SCase cases[] = {
        {"write phase", 3, 1, 50, 0},
        {"write phase, port 0", 0, 1, 50, 0},
        {"port 1", 1, 0, 180, 0},
        {"port 2", 2, 0, 29, 0},
        {"port 3", 3, 0, 0, 0},
        {"port 4", 4, 0, 254, 0},
        {"port 0 leaves the value", 0, 0, 0x77, 1},
        {"port 5 leaves the value", 5, 0, 0x77, 1},
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.m_pszName);
        // 0x77 is not in the record, so finding it afterwards means that the call did not write
        // the output.
        unsigned char value = 0x77;
        out = Captured([&] { status = ReadFlashLumettaUHDInfo(*board.m_poContext, c.m_uiPort, c.m_iFlag, value); });
        EXPECT_EQ(LStatus_OK, status);
        EXPECT_EQ(c.m_ucValue, value);
        EXPECT_EQ(c.m_iReports, CountReports(out));
        EXPECT_TRUE(board.m_oPin.IsDrivenLow());
    }

    // A failed flash read is reported and returned, the pin released low.
    board.m_oFpgaFlash.FailReadsAt(sc_uiRecord + 4);
    unsigned char value = 0x77;
    out = Captured([&] { status = ReadFlashLumettaUHDInfo(*board.m_poContext, 1, 0, value); });
    EXPECT_LT(status, 0);
    EXPECT_EQ(0x77, value);
    EXPECT_GT(CountReports(out), 0);
    // Writing has to read the old record first, so the read fault stops it too. Byte 4 still holds
    // 50, which shows that the failure came before the erase.
    out = Captured([&] { status = WriteFlashLumettaUHDInfo(board.m_poContext.get(), 1, 2, 3, 4, 5); });
    EXPECT_LT(status, 0);
    EXPECT_EQ(50, board.Record()[4]);
    EXPECT_TRUE(board.m_oPin.IsDrivenLow());
    unsigned int session = 0;
    EXPECT_EQ(1, board.m_oPin.AcquireIOPin(session, 0)); // released
    board.m_oPin.ReleaseIOPin(session);
}

TEST(XFpgaCalibratePhaseTest, RecordNeedsPinAndFlash)
{
    OsServices os(nullptr);
    SimRegFile regs(1);
    XContext context(&os, new SimHwAccess(&regs));
    unsigned char value = 0x77;
    LStatus status = LStatus_OK;
    // The status is preset to LStatus_OK, so the LStatus_FAIL checked next can only come from the
    // call. This context has neither the pin nor a flash device.
    Captured([&] { status = ReadFlashLumettaUHDInfo(context, 1, 0, value); });
    EXPECT_EQ(LStatus_FAIL, status);
    Captured([&] { status = WriteFlashLumettaUHDInfo(&context, 1, 2, 3, 4, 5); });
    EXPECT_EQ(LStatus_FAIL, status);

    // The pin without a flash device: refused, the pin given back low.
    SimIoPin pin(os, "SPI_MUX_FPGA_SEL");
    context.RegisterEnumerableIoPin(&pin);
    Captured([&] { status = WriteFlashLumettaUHDInfo(&context, 1, 2, 3, 4, 5); });
    EXPECT_EQ(LStatus_FAIL, status);
    // The failing path also has to leave the mux pin low, just as a completed access does.
    EXPECT_TRUE(pin.IsDrivenLow());
    Captured([&] { status = WriteFlashLumettaUHDInfo(nullptr, 1, 2, 3, 4, 5); });
    EXPECT_EQ(LStatus_FAIL, status);
    EXPECT_EQ(0x77, value);
}

// Each result is the middle of a run of passing settings, (min + max) / 2. Write phases 40 to 60
// give 50. On port 0 the gap from 200 to 320 starts a new run, and the later run, 320 to 400, is
// used with 360 although the first one is longer. On port 1 the passes at 8, 12 and 108 count as
// one run and give (8 + 108) / 2 = 58.
TEST(XFpgaCalibratePhaseTest, SweepsFindTheMiddleOfThePassingRuns)
{
    CalibrationBoard board;
    board.AddFpga(2);
    board.m_oFpgaFlash.Load(sc_uiRecord, sc_aucOldRecord);
    board.m_poCalib->SetWritePassWindow(40, 60);
    board.PassTaps(0, 8, 200);
    board.PassTaps(0, 320, 400); // 200 to 320 is a gap of more than 100
    board.m_apoBridges[1]->SetTapPasses(8, true);
    board.m_apoBridges[1]->SetTapPasses(12, true);
    board.m_apoBridges[1]->SetTapPasses(108, true); // a gap of 96 keeps the run

    unsigned char phase = 7;
    // Only two ports exist, so the last two entries keep their starting values 0 and 508, and
    // these are stored in the record too, as 0 and 254.
    uint16_t taps[4] = {1, 2, 0, 508};
    LStatus status = LStatus_FAIL;
    const std::string out = Captured(
        [&] { status = CalculateFpgaPhase(board.m_poContext.get(), phase, taps[0], taps[1], taps[2], taps[3]); });
    EXPECT_EQ(LStatus_OK, status);
    EXPECT_EQ(0, CountReports(out)) << out;
    EXPECT_EQ(50, phase);
    EXPECT_EQ(360, taps[0]);
    EXPECT_EQ(58, taps[1]);
    EXPECT_EQ(0, taps[2]);
    EXPECT_EQ(508, taps[3]);
    const std::string expected = "Start calibrate Fpga\n"
                                 "End write calibrate Fpga: Min:40 Max:60 Value:50\n"
                                 "Start Read calibrate Fpga\n"
                                 "End calibrate Fpga port 0 Read : Min:320 Max:400 Value:360\n"
                                 "End calibrate Fpga port 1 Read : Min:8 Max:108 Value:58\n";
    std::string messages;
    for (size_t at = out.find("(Debug) "); at != std::string::npos; at = out.find("(Debug) ", at + 1))
    {
        // The marker is 8 characters long, so the text starts at + 8, and the length is chosen to
        // include the line break. The filter below drops debug lines from other code.
        const std::string line = out.substr(at + 8, out.find('\n', at) - at - 7);
        if (line.find("calibrate Fpga") != std::string::npos)
            messages += line;
    }
    EXPECT_EQ(expected, messages);

    // Applied, then stored with the foreign bytes kept.
    EXPECT_EQ(50, board.m_oClient.GetPhase());
    EXPECT_EQ(360u, board.LastTap(0));
    EXPECT_EQ(58u, board.LastTap(1));
    EXPECT_EQ((std::vector<uint8_t>{0xA0, 0xA1, 0xA2, 0xA3, 50, 180, 29, 0, 254, 0xA9, 0xAA, 0xAB}), board.Record());
    // Every write test went to a port's own buffer, 112 phases on two ports.
    const std::vector<uint64_t>& writes = board.m_poCalib->GetWriteTests();
    // The size has to be right before the first two entries are read. Those two tests have to use
    // different buffers, or one port's test could pass on data written by the other.
    ASSERT_EQ(224u, writes.size());
    EXPECT_NE(writes[0], writes[1]);
    EXPECT_TRUE(board.m_oPin.IsDrivenLow());
}

// Finding nothing for a single value has to leave the flash as it was. A partly successful
// calibration can still change the caller's outputs, so the test checks these apart from the
// record.
TEST(XFpgaCalibratePhaseTest, RecordWrittenOnlyWhenEveryValueWasFound)
{
    enum EFault
    {
        eNone,
        eNoWritePhase,
        eNoTapOnLastPort,
        eNoTapOnFirstPort,
        eErrorStatus,
    };
    struct SCase
    {
        const char* m_pszName;
        unsigned int m_uiPorts;
        EFault m_eFault;
        LStatus m_eResult;
    };
    const SCase cases[] = {
        {"four ports", 4, eNone, LStatus_OK},
        {"three ports", 3, eNone, LStatus_OK},
        {"no write phase", 2, eNoWritePhase, LStatus_FAIL},
        {"four ports, none on port 3", 4, eNoTapOnLastPort, LStatus_FAIL},
        {"three ports, none on port 2", 3, eNoTapOnLastPort, LStatus_FAIL},
        {"two ports, none on port 0", 2, eNoTapOnFirstPort, LStatus_FAIL},
        {"an error bit on port 1", 2, eErrorStatus, LStatus_FAIL},
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.m_pszName);
        CalibrationBoard board;
        board.AddFpga(c.m_uiPorts);
        board.m_oFpgaFlash.Load(sc_uiRecord, sc_aucOldRecord);
        // A window at 200 lies beyond the 112 phases that are tried, so no phase passes. Otherwise
        // the window 10 to 20 gives the phase (10 + 20) / 2 = 15.
        board.m_poCalib->SetWritePassWindow(c.m_eFault == eNoWritePhase ? 200 : 10,
                                            c.m_eFault == eNoWritePhase ? 200 : 20);
        for (unsigned int k = 0; k < c.m_uiPorts; ++k)
        {
            // The last port and port 0 are tested separately, so a check that looked only at the
            // first or only at the last port would be caught.
            const bool none =
                (c.m_eFault == eNoTapOnLastPort && k + 1 == c.m_uiPorts) || (c.m_eFault == eNoTapOnFirstPort && k == 0);
            if (!none)
                board.PassTaps(k, 16 * k, 16 * k + 40);
        }
        if (c.m_eFault == eErrorStatus)
            board.m_poCalib->SetStatus(1, 0x07800101);
        // Clears the log after the record is loaded, so the erase count below covers the
        // calibration alone.
        board.m_oFpgaFlash.ClearLog();

        unsigned char phase = 7;
        // Each tap starts as its port number plus one, which makes an untouched output
        // recognisable.
        uint16_t taps[4] = {1, 2, 3, 4};
        LStatus status = LStatus_OK;
        Captured([&]
                 { status = CalculateFpgaPhase(board.m_poContext.get(), phase, taps[0], taps[1], taps[2], taps[3]); });
        EXPECT_EQ(c.m_eResult, status);
        // An error bit on one port already keeps the write phase from being found. A missing tap
        // shows only after the phase is known, so those cases return LStatus_FAIL with the phase
        // already changed to 15.
        const bool found = c.m_eFault != eNoWritePhase && c.m_eFault != eErrorStatus;
        EXPECT_EQ(found ? 15 : 7, phase);
        if (c.m_eResult == LStatus_OK)
        {
            std::vector<uint8_t> record = sc_aucOldRecord;
            record[4] = 15;
            // Port k passes from 16k to 16k + 40, so its middle is 16k + 20: port 1 gives 36 and
            // stores 18. A port that does not exist stores half of its starting value, for port 3
            // of a three-port board 4 / 2 = 2.
            for (unsigned int k = 0; k < 4; ++k)
                record[5 + k] = static_cast<uint8_t>(k < c.m_uiPorts ? (16 * k + 20) / 2 : (k + 1) / 2);
            EXPECT_EQ(record, board.Record());
        }
        else
        {
            EXPECT_EQ(sc_aucOldRecord, board.Record());
            // Equal contents could also come from an erase followed by rewriting the same bytes,
            // so the erase count is checked too.
            EXPECT_EQ(0, board.m_oFpgaFlash.CountOps(SSimFlashOp::eErase, sc_uiRecord));
        }
        if (c.m_eFault == eNoTapOnLastPort)
        {
            // The port without a passing tap keeps its starting value, and for the last port that
            // value equals the number of ports.
            EXPECT_EQ(c.m_uiPorts, taps[c.m_uiPorts - 1]);
        }
    }
}

TEST(XFpgaCalibratePhaseTest, SetupFailuresGiveMinusOne)
{
    struct SCase
    {
        const char* m_pszName;
        unsigned int m_uiPorts;
        bool m_bFpga;
    };
    const SCase cases[] = {
        {"no FPGA port", 0, true},
        {"no FPGA", 0, false},
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.m_pszName);
        CalibrationBoard board;
        // One case has an FPGA without ports, the other a registered port without an FPGA behind
        // it.
        if (c.m_bFpga)
            board.AddFpga(c.m_uiPorts);
        else
            board.m_poContext->RegisterFpgaPort(new XFpgaPortKv5(*board.m_poContext->m_poServices, 0,
                                                                 XFpgaPortKv5::eIoPortProtocolSelection_FPGA, 0, 0));
        unsigned char phase = 7;
        uint16_t tap = 9;
        LStatus status = LStatus_OK;
        // The same variable stands for all four taps, so a write to any of them would change the 9
        // checked below.
        Captured([&] { status = CalculateFpgaPhase(board.m_poContext.get(), phase, tap, tap, tap, tap); });
        EXPECT_EQ(LStatus_FAIL, status);
        EXPECT_EQ(7, phase);
        EXPECT_EQ(9, tap);
    }
    unsigned char phase = 7;
    uint16_t tap = 9;
    LStatus status = LStatus_OK;
    Captured([&] { status = CalculateFpgaPhase(nullptr, phase, tap, tap, tap, tap); });
    EXPECT_EQ(LStatus_FAIL, status);
}
