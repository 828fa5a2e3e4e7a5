// The genlock engine over recording output doubles, a board FPGA model, the
// Tessaro model and the chip register file: groups, ready outputs, the start's
// stop, route, common reset and restart in order, and starts refused with no
// output touched.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "FpgaTestBoard.h"
#include "MessageCapture.h"
#include "SimClock.h"
#include "SimDisplayDoubles.h"
#include "SimFpgaPhaseShifter.h"
#include "SimTessaro.h"
#include "XBuffer.h"
#include "XDevEncoderFpga.h"
#include "XDevFpgaTessaro.h"
#include "XDevGenlockKv5.h"
#include "XServices.h"
#include "XVideoOut.h"

namespace XDevGenlockKv5Tests
{

constexpr uint8_t sc_ucFpga = 0x40;
constexpr uint8_t sc_ucTessaro = 0x30;
constexpr uint8_t sc_ucPhaseDevice = 0x44;
constexpr uint16_t sc_usPellDPOut = 4;
constexpr uint16_t sc_usBrisaOut = 5;
constexpr uint32_t sc_uiGenMiscCtl5 = 0x2074;

// Outputs built from this timing differ in pixel clock alone, so a refusal to share a clock can't
// come from another timing field.
tagLVideo_VidParam Timing(uint32_t pixelClockKHz)
{
    tagLVideo_VidParam timing = {1920, 1080, 60, 67, pixelClockKHz, 88, 44, 148, 4, 5, 36, 0, {0, 0}};
    return timing;
}

// One output wired to doubles named after its index ("clock0", "req0", ...)
// and sharing the board's external clock; its encoder heads a chain.
struct SOutput
{
    // The doubles are declared before m_oOut, which holds pointers to them. Reverse destruction
    // order therefore takes the output down first, while its doubles still exist; keep m_oOut
    // last.
    SOutput(SimCallLog& log, XServices& services, unsigned int index, SimPixClockDouble* external)
        : m_oClock(log, "clock" + std::to_string(index)), m_oRequester(log, "req" + std::to_string(index)),
          m_oCrtc(log, "crtc" + std::to_string(index)), m_oDvo(log, "dvo" + std::to_string(index)),
          m_oEncoder(log, "enc" + std::to_string(index), {16}), m_oNext(log, "next" + std::to_string(index), {16}),
          m_oOut(services, index, ("out" + std::to_string(index)).c_str())
    {
        m_oOut.SetPixelClock(&m_oClock);
        m_oOut.SetCrtcRequester(&m_oRequester);
        m_oOut.SetCrtc(&m_oCrtc);
        m_oOut.SetDvo(&m_oDvo);
        // Without this call the output has no external clock to move to, a fault that
        // StartRefusedWithNoOutputTouched sets up on purpose.
        if (external != nullptr)
            m_oOut.SetPixelClockExt(external);
        // Having a next encoder is what makes m_oEncoder a chain head. m_oNext is reached through
        // that link and is not added to the output itself.
        m_oEncoder.SetNextEncoder(&m_oNext);
        m_oOut.AddEncoder(&m_oEncoder);
    }

    // Returns void because ASSERT_EQ needs it. A failed assertion leaves this helper but not the
    // calling test, which runs on with the output not enabled.
    void Enable(uint32_t pixelClockKHz)
    {
        XBuffer buffer;
        XPlane plane;
        plane.Init(1920, 1080, 7680, 0x1000000, static_cast<tagLPixelFormat>(54), 0);
        XBuffer made(&plane, 1, 1920, 1080, static_cast<tagLPixelFormat>(54), 0, XBuffer::eVideo, 1, nullptr, nullptr);
        buffer = made;
        // Signal type 16 is the one both encoder doubles were constructed with, and it comes back
        // in the logged "Validate 16" calls.
        ASSERT_EQ(LStatus_OK, m_oOut.Enable(static_cast<LVideo_SignalType>(16), Timing(pixelClockKHz), &buffer,
                                            LVideoOut_PowerState_ON));
    }

    SimPixClockDouble m_oClock;
    SimRequesterDouble m_oRequester;
    SimCrtcDouble m_oCrtc;
    SimDvoDouble m_oDvo;
    SimEncoderDouble m_oEncoder;
    SimEncoderDouble m_oNext;
    XVideoOut m_oOut;
};

// A board FPGA, the Tessaro FPGA on the same bus, the chip registers, the
// external clock and up to four outputs.
class GenlockBoard : public FpgaTestBoard
{
public:
    // The base class is complete before the members, so m_oServices can take the address of its
    // core. Among the members, m_oLog has to precede m_oExternal, which records into it.
    explicit GenlockBoard(uint16_t fpgaKind = sc_usPellDPOut, unsigned int fpgaVersion = Version(1, 2, 0))
        : FpgaTestBoard(sc_ucFpga), m_oServices(&m_oHmcBoard.core, nullptr, nullptr, nullptr),
          m_oExternal(m_oLog, "ext")
    {
        m_oBus.Attach(sc_ucTessaro, m_oTessaroModel);
        m_oFpga = &MakeFpga(fpgaKind, fpgaVersion);
        // A nonzero start value lets the reset test prove that the pulse keeps the other bits: 5
        // becomes 0x01010005 and then 5 again.
        m_oHmcBoard.regs.Poke(sc_uiGenMiscCtl5, 0x00000005);
    }

    // The index is the number of outputs so far, so the first call gives output 0 with "clock0",
    // "req0" and so on. The returned reference survives later calls because the vector moves
    // pointers, not the outputs.
    SOutput& AddOutput(bool external = true)
    {
        const unsigned int index = static_cast<unsigned int>(m_apoOutputs.size());
        m_apoOutputs.emplace_back(new SOutput(m_oLog, m_oServices, index, external ? &m_oExternal : nullptr));
        return *m_apoOutputs.back();
    }

    // The Tessaro FPGA of a firmware version, read from the model.
    XDevFpgaTessaro& MakeTessaro(uint32_t version)
    {
        // The version goes into the model before the driver is constructed, so that the driver
        // finds it there from the start.
        m_oTessaroModel.SetRegister(SimTessaro::sc_uiRegVersion, version);
        // A second call destroys the previous driver, so a reference returned earlier, or a
        // genlock engine built with it, must no longer be used.
        m_poTessaro.reset(new XDevFpgaTessaro(m_oHmcBoard.os, m_oI2c, sc_ucTessaro, "Tessaro"));
        return *m_poTessaro;
    }

    // Gives the values in the order written. Tests clear the access log just before StartGenlock,
    // so that what remains comes from the start.
    std::vector<uint32_t> MiscCtl5Writes() const
    {
        std::vector<uint32_t> values;
        for (const SSimRegAccess& write : m_oHmcBoard.regs.GetWriteLog())
            if (write.m_uiOffset == sc_uiGenMiscCtl5)
                values.push_back(write.m_uiValue);
        return values;
    }

    SimClock m_oClock;
    XServices m_oServices;
    SimCallLog m_oLog;
    SimPixClockDouble m_oExternal;
    SimTessaro m_oTessaroModel;
    std::unique_ptr<XDevFpgaTessaro> m_poTessaro;
    XDevFpga* m_oFpga;
    // Declared last so that the outputs are destroyed before the log, the services and the
    // external clock they were wired to.
    std::vector<std::unique_ptr<SOutput>> m_apoOutputs;
};

// What XVideoOut::SetPowerState asks of an output's DVO and encoder.
std::vector<std::string> PowerCalls(unsigned int index, int state)
{
    // Both validations come before either state change. For output 0 and state 2 the list runs
    // from "dvo0.Validate 1920x1080 power 2" to "enc0.SetPowerState 2".
    const std::string n = std::to_string(index);
    const std::string s = std::to_string(state);
    return {"dvo" + n + ".Validate 1920x1080 power " + s, "enc" + n + ".Validate 16 1920x1080 power " + s,
            "dvo" + n + ".SetPowerState " + s, "enc" + n + ".SetPowerState " + s};
}

void Append(std::vector<std::string>& calls, const std::vector<std::string>& more)
{
    calls.insert(calls.end(), more.begin(), more.end());
}


TEST(XDevGenlockKv5Test, GroupsHoldEachOutputOnce)
{
    GenlockBoard board;
    SOutput& out0 = board.AddOutput();
    SOutput& out1 = board.AddOutput();
    XDevGenlockKv5 genlock(board.m_oServices, nullptr);
    EXPECT_TRUE(genlock.IsValid());
    EXPECT_EQ(XDev::eTypeGenlockEngine, genlock.GetType());

    struct SCase
    {
        const char* m_pszName;
        unsigned int m_uiGroup;
        XVideoOut* m_poOut;
        LStatus m_eResult;
    };
    // The rows share one engine and depend on their order: "repeat" fails because "first" already
    // put output 1 in group 2, while "another group" shows that the same output may also join
    // group 1.
    const SCase cases[] = {
        {"first", 2, &out1.m_oOut, LStatus_OK},           {"group 4", 4, &out0.m_oOut, LStatus_INVALID_PARAM},
        {"no output", 0, nullptr, LStatus_INVALID_PARAM}, {"repeat", 2, &out1.m_oOut, LStatus_FAIL},
        {"another group", 1, &out1.m_oOut, LStatus_OK},   {"another output", 3, &out0.m_oOut, LStatus_OK},
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.m_pszName);
        LStatus status = LStatus_OK;
        const std::string out =
            Captured([&] { status = genlock.AddVideoOutInfo(c.m_uiGroup, c.m_poOut, board.m_oFpga); });
        EXPECT_EQ(c.m_eResult, status);
        // A report is expected exactly when the call fails, so a noisy success is an error as
        // well.
        EXPECT_EQ(c.m_eResult != LStatus_OK, CountReports(out) > 0);
    }

    // An output whose construction failed is refused.
    SOutput& broken = board.AddOutput();
    // Clearing the flag by hand stands for a failed construction. This output has index 2, which
    // is why the lookup of 2 below finds nothing.
    broken.m_oOut.m_bIsValid = 0;
    Captured([&] { EXPECT_EQ(LStatus_FAIL, genlock.AddVideoOutInfo(0, &broken.m_oOut, board.m_oFpga)); });

    // The lookup goes by output index, not by group or order of adding: index 0 finds output 0,
    // although that was added last and to group 3.
    EXPECT_EQ(&out1.m_oOut, genlock.GetVideoOut(1));
    EXPECT_EQ(&out0.m_oOut, genlock.GetVideoOut(0));
    EXPECT_EQ(nullptr, genlock.GetVideoOut(2));
    EXPECT_EQ(LStatus_UNSUPPORTED, genlock.SyncVideoOut(out0.m_oOut));
    // Filling groups and looking outputs up must not reach any clock, DVO or encoder double.
    EXPECT_TRUE(board.m_oLog.Calls().empty());
}

TEST(XDevGenlockKv5Test, ReadyOutputsShareOneClock)
{
    struct SCase
    {
        const char* m_pszName;
        // Zero lets the first ready output choose the clock, which the external clock then has to
        // accept. A nonzero value is a clock already agreed, so the external clock is not asked
        // again.
        unsigned int m_uiStartClock;
        LStatus m_eValidate;
        bool m_bSecondAt74250;
        LStatus m_eResult;
        unsigned int m_uiClock;
        std::vector<unsigned int> m_auiReady;
        std::vector<std::string> m_aoCalls;
    };
    // Output 1 is visited before output 0. In "another clock" it sets 74250, the external clock
    // accepts, and output 0 at 148500 then fails the group: the list ends empty but the clock
    // stays 74250. If the external clock itself refuses, the clock stays 0.
    const SCase cases[] = {
        {"first sets the clock", 0, LStatus_OK, false, LStatus_OK, 148500, {1, 0}, {"ext.ValidateFreq 148500"}},
        {"clock given", 148500, LStatus_OK, false, LStatus_OK, 148500, {1, 0}, {}},
        {"external clock refuses", 0, LStatus_FAIL, false, LStatus_FAIL, 0, {}, {"ext.ValidateFreq 148500"}},
        {"another clock", 0, LStatus_OK, true, LStatus_FAIL, 74250, {}, {"ext.ValidateFreq 74250"}},
        {"clock given differs", 74250, LStatus_OK, false, LStatus_FAIL, 74250, {}, {}},
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.m_pszName);
        GenlockBoard board;
        SOutput& out0 = board.AddOutput();
        SOutput& out1 = board.AddOutput();
        // Never enabled, so it must be missing from the ready list without making the group fail.
        SOutput& idle = board.AddOutput();
        out0.Enable(148500);
        out1.Enable(c.m_bSecondAt74250 ? 74250 : 148500);
        XDevGenlockKv5 genlock(board.m_oServices, nullptr);
        for (SOutput* out : {&out0, &out1, &idle})
            ASSERT_EQ(LStatus_OK, genlock.AddVideoOutInfo(0, &out->m_oOut, board.m_oFpga));
        // Enabling the outputs above also runs through the doubles; clearing here leaves just the
        // calls of the ready check.
        board.m_oLog.Clear();
        board.m_oExternal.SetResult("ValidateFreq", c.m_eValidate);

        XDevGenlockKv5::CInfoArray ready;
        unsigned int clock = c.m_uiStartClock;
        EXPECT_EQ(c.m_eResult, genlock.GetGenlockReadyIdx(0, ready, clock));
        EXPECT_EQ(c.m_uiClock, clock);
        std::vector<unsigned int> indexes;
        for (int i = 0; i < ready.GetCount(); ++i)
            indexes.push_back(ready[i].m_poVideoOut->GetIndex());
        EXPECT_EQ(c.m_auiReady, indexes);
        EXPECT_EQ(c.m_aoCalls, board.m_oLog.Take());
    }

    // A group above 3 fails with a report.
    GenlockBoard board;
    XDevGenlockKv5 genlock(board.m_oServices, nullptr);
    XDevGenlockKv5::CInfoArray ready;
    unsigned int clock = 0;
    const std::string out = Captured([&] { EXPECT_EQ(LStatus_FAIL, genlock.GetGenlockReadyIdx(4, ready, clock)); });
    EXPECT_GT(CountReports(out), 0);
}

TEST(XDevGenlockKv5Test, StartRunsTheFirstGroupsClockOnTheExternalClock)
{
    GenlockBoard board;
    SOutput& out0 = board.AddOutput();
    SOutput& out1 = board.AddOutput();
    SOutput& out2 = board.AddOutput();
    out0.Enable(148500);
    out1.Enable(148500);
    // Group 0 settles on 148500 first, so this output's 74250 fails the check for group 1. That
    // drops the group without failing the start or causing a report.
    out2.Enable(74250);
    XDevGenlockKv5 genlock(board.m_oServices, nullptr);
    ASSERT_EQ(LStatus_OK, genlock.AddVideoOutInfo(0, &out0.m_oOut, board.m_oFpga));
    ASSERT_EQ(LStatus_OK, genlock.AddVideoOutInfo(0, &out1.m_oOut, board.m_oFpga));
    ASSERT_EQ(LStatus_OK, genlock.AddVideoOutInfo(1, &out2.m_oOut, board.m_oFpga));
    board.m_oLog.Clear();
    board.m_oHmcBoard.regs.ClearAccessLog();

    LStatus status = LStatus_FAIL;
    const std::string out = Captured([&] { status = genlock.StartGenlock(); });
    EXPECT_EQ(LStatus_OK, status);
    // Group 0 in map order (the newer entry of a bucket first), group 1 left out.
    EXPECT_NE(std::string::npos, out.find("Genlock with outputs (0-based): Out#1 Out#0  @ 148500 KHz\n")) << out;
    EXPECT_EQ(0, CountReports(out));

    // The single question from the ready check. Group 1 adds none, since it is checked against the
    // clock already chosen.
    std::vector<std::string> expected = {"ext.ValidateFreq 148500"};
    // Each output is stopped completely before the next: power state 2, then the wait for a field
    // start, then its own clock off.
    for (unsigned int index : {1u, 0u})
    {
        Append(expected, PowerCalls(index, 2));
        Append(expected, {"req" + std::to_string(index) + ".WaitForFieldStart 100",
                          "clock" + std::to_string(index) + ".Disable"});
    }
    // Routing starts after both outputs have stopped. The shared clock is validated, set and
    // routed once per output, so the same three calls appear twice.
    for (int i = 0; i < 2; ++i)
        Append(expected, {"ext.ValidateFreq 148500", "ext.SetFreq 148500", "ext.RouteOnCrtc 1"});
    // Power returns with state 1 after both routes are done, again output 1 first.
    Append(expected, PowerCalls(1, 1));
    Append(expected, PowerCalls(0, 1));
    // The whole log is compared, 27 calls in order, so an extra or moved call fails the test too.
    EXPECT_EQ(expected, board.m_oLog.Take());

    // Without a Tessaro FPGA the chip pulses miscout4 and miscout6.
    EXPECT_EQ((std::vector<uint32_t>{0x01010005, 0x00000005}), board.MiscCtl5Writes());
    EXPECT_EQ(&board.m_oExternal, out0.m_oOut.GetCurrentPixelClock());
    EXPECT_EQ(&board.m_oExternal, out1.m_oOut.GetCurrentPixelClock());
    // The output left out keeps running on its own clock.
    EXPECT_EQ(&out2.m_oClock, out2.m_oOut.GetCurrentPixelClock());
    // Starts as OFF so that the ON below has to come from GetPowerState.
    LVideoOut_PowerState power = LVideoOut_PowerState_OFF;
    out0.m_oOut.GetPowerState(power);
    EXPECT_EQ(LVideoOut_PowerState_ON, power);

    // A second start finds both on the external clock, which stops once.
    board.m_oLog.Clear();
    Captured([&] { EXPECT_EQ(LStatus_OK, genlock.StartGenlock()); });
    std::vector<std::string> calls = board.m_oLog.Take();
    std::vector<std::string> stops;
    for (const std::string& call : calls)
        if (call.find(".Disable") != std::string::npos || call.find("WaitForFieldStart") != std::string::npos)
            stops.push_back(call);
    // Output 0 sits on the same external clock that output 1 has just stopped, so it gets neither
    // a wait nor a second Disable.
    EXPECT_EQ((std::vector<std::string>{"req1.WaitForFieldStart 100", "ext.Disable"}), stops);
}

TEST(XDevGenlockKv5Test, TessaroIssuesTheCommonReset)
{
    struct SCase
    {
        const char* m_pszName;
        uint32_t m_uiVersion;
        LStatus m_eResult;
    };
    const SCase cases[] = {
        {"0x441901 cannot genlock", 0x441901, LStatus_FAIL},
        {"0x442401", 0x442401, LStatus_OK},
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.m_pszName);
        GenlockBoard board;
        SOutput& out0 = board.AddOutput();
        SOutput& out1 = board.AddOutput();
        out0.Enable(148500);
        out1.Enable(148500);
        XDevGenlockKv5 genlock(board.m_oServices, &board.MakeTessaro(c.m_uiVersion));
        ASSERT_EQ(LStatus_OK, genlock.AddVideoOutInfo(0, &out0.m_oOut, board.m_oFpga));
        // The two outputs are in different groups but have the same clock, so group 1 joins group
        // 0 here, unlike the 74250 output of the previous test.
        ASSERT_EQ(LStatus_OK, genlock.AddVideoOutInfo(1, &out1.m_oOut, board.m_oFpga));
        board.m_oLog.Clear();
        board.m_oHmcBoard.regs.ClearAccessLog();
        // With the register at zero, the expected writes are the bare slot 0 selector 0x4444, with
        // bit 28 added for the pulse.
        board.m_oTessaroModel.SetRegister(SimTessaro::sc_uiRegVideoReset, 0);

        LStatus status = LStatus_OK;
        Captured([&] { status = genlock.StartGenlock(); });
        EXPECT_EQ(c.m_eResult, status);
        // With a Tessaro FPGA present the chip's own reset register stays unwritten, whether the
        // start succeeds or not.
        EXPECT_TRUE(board.MiscCtl5Writes().empty());
        const std::vector<SimTessaro::SWrite> writes = board.m_oTessaroModel.GetWrites();
        const std::vector<std::string> calls = board.m_oLog.Take();
        if (c.m_eResult < 0)
        {
            // This refusal comes before the ready check: not even the external clock's
            // ValidateFreq is logged.
            EXPECT_TRUE(calls.empty());
            EXPECT_TRUE(writes.empty());
            continue;
        }
        // Slot 0 pulsed, then each output's own clock set to the common one.
        ASSERT_EQ(3u, writes.size());
        EXPECT_EQ(0x4444u, writes[0].m_uiValue);
        EXPECT_EQ(0x10004444u, writes[1].m_uiValue);
        EXPECT_EQ(0x4444u, writes[2].m_uiValue);
        std::vector<std::string> sets;
        // The prefix test keeps the outputs' own clocks and drops calls on "ext", whose names
        // start differently.
        for (const std::string& call : calls)
            if (call.find("clock") == 0 && call.find(".SetFreq") != std::string::npos)
                sets.push_back(call);
        EXPECT_EQ((std::vector<std::string>{"clock0.SetFreq 148500", "clock1.SetFreq 148500"}), sets);
    }
}

TEST(XDevGenlockKv5Test, StartRefusedWithNoOutputTouched)
{
    enum EFault
    {
        eSingleOutput,
        eNoExternalClock,
        eNoChainHead,
        eNoFpga,
    };
    struct SCase
    {
        const char* m_pszName;
        EFault m_eFault;
        // A single ready output is refused silently, since there is nothing to lock it to; the
        // other faults must be reported.
        bool m_bReport;
    };
    const SCase cases[] = {
        {"one ready output", eSingleOutput, false},
        {"an output without external clock", eNoExternalClock, true},
        {"an output without chain-heading encoder", eNoChainHead, true},
        {"an output without FPGA entry", eNoFpga, true},
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.m_pszName);
        GenlockBoard board;
        SOutput& out0 = board.AddOutput();
        SOutput& out1 = board.AddOutput();
        // The last output joins through group 1 on the clock of group 0.
        SOutput& out2 = board.AddOutput(c.m_eFault != eNoExternalClock);
        // Unlinking the next encoder after the output was built leaves it with an encoder that
        // heads no chain.
        if (c.m_eFault == eNoChainHead)
            out2.m_oEncoder.SetNextEncoder(nullptr);
        XDevGenlockKv5 genlock(board.m_oServices, nullptr);
        out0.Enable(148500);
        ASSERT_EQ(LStatus_OK, genlock.AddVideoOutInfo(0, &out0.m_oOut, board.m_oFpga));
        // For the single output case, outputs 1 and 2 are neither enabled nor added, so output 0
        // is alone.
        if (c.m_eFault != eSingleOutput)
        {
            out1.Enable(148500);
            out2.Enable(148500);
            ASSERT_EQ(LStatus_OK, genlock.AddVideoOutInfo(0, &out1.m_oOut, board.m_oFpga));
            // Adding an output with a null FPGA succeeds; the fault shows up when the start looks
            // for the entry.
            ASSERT_EQ(LStatus_OK,
                      genlock.AddVideoOutInfo(1, &out2.m_oOut, c.m_eFault == eNoFpga ? nullptr : board.m_oFpga));
        }
        board.m_oLog.Clear();
        board.m_oHmcBoard.regs.ClearAccessLog();

        LStatus status = LStatus_OK;
        const std::string out = Captured([&] { status = genlock.StartGenlock(); });
        EXPECT_EQ(LStatus_FAIL, status);
        // Captured returns the printed text, so the count covers reports made during the start.
        EXPECT_EQ(c.m_bReport, CountReports(out) > 0);
        // Only the ready check's question to the external clock.
        EXPECT_EQ((std::vector<std::string>{"ext.ValidateFreq 148500"}), board.m_oLog.Take());
        EXPECT_TRUE(board.MiscCtl5Writes().empty());
        for (SOutput* output : {&out0, &out1})
        {
            LVideoOut_PowerState power = LVideoOut_PowerState_OFF;
            output->m_oOut.GetPowerState(power);
            // Output 1 is not enabled in the single output case and has no running state to
            // compare. The enabled outputs must still be on, each with its own clock.
            if (output->m_oOut.IsEnabled())
            {
                EXPECT_EQ(LVideoOut_PowerState_ON, power);
                EXPECT_EQ(&output->m_oClock, output->m_oOut.GetCurrentPixelClock());
            }
        }
    }
}

TEST(XDevGenlockKv5Test, BrisaOutputPhaseAdjustedOnRestart)
{
    GenlockBoard board(sc_usBrisaOut, 132161);
    SimI2cRegDevice phaseRegs(2);
    // The phase registers answer at the same address that is handed to the Brisa encoder below, on
    // the bus it shares with the FPGA.
    board.m_oBus.Attach(sc_ucPhaseDevice, phaseRegs);
    SOutput& out0 = board.AddOutput();
    SOutput& out1 = board.AddOutput();
    // Output 0's second encoder is the Brisa output stage heading its chain.
    out0.m_oEncoder.SetNextEncoder(nullptr);
    XDevEncoderFpgaBrisaOut brisa(board.m_oServices, *board.m_oFpga, 0x200, sc_ucFpga, board.m_oI2c, 0x4000,
                                  sc_ucPhaseDevice, board.m_oI2c, 0);
    brisa.SetNextEncoder(&out0.m_oNext);
    ASSERT_EQ(LStatus_OK, out0.m_oOut.AddEncoder(&brisa));
    // The register numbers are taken from the encoder, so the simulated shifter watches the same
    // registers that the encoder drives.
    SimFpgaPhaseShifter shifter(
        phaseRegs, {brisa.GetPhaseStatusReg(), brisa.GetPhaseCommandReg(), brisa.GetPhaseMeasureReg(), 0x02});
    shifter.SetPhase(20);
    // Completion shows after two reads, so the adjustment has to poll instead of expecting the
    // result at once.
    shifter.SetDoneAfterReads(2);
    out0.Enable(148500);
    out1.Enable(148500);
    XDevGenlockKv5 genlock(board.m_oServices, nullptr);
    ASSERT_EQ(LStatus_OK, genlock.AddVideoOutInfo(0, &out0.m_oOut, board.m_oFpga));
    ASSERT_EQ(LStatus_OK, genlock.AddVideoOutInfo(0, &out1.m_oOut, board.m_oFpga));

    // The start still returns OK although output 1 has no phase to adjust.
    Captured([&] { EXPECT_EQ(LStatus_OK, genlock.StartGenlock()); });
    // Output 1's chain head is a double: passed over with a report, phase
    // brought once for output 0.
    EXPECT_EQ((std::vector<uint8_t>{0xBF, 0x81}), shifter.GetCommands());
}

} // namespace XDevGenlockKv5Tests
