// Core initialisation of the simulated Kv5 chip: the whole sequence and its
// register order, the failing memory retries with chip resets, the clocks,
// the memory controller, the port arbitration table and the two hardware
// reset paths.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "SimBoardMemory.h"
#include "SimClock.h"
#include "SimIoPin.h"
#include "SimKv5Services.h"
#include "XBufferMgr_Kv5.h"
#include "XContext.h"
#include "XDevCoreInitKv5.h"

namespace XDevCoreInitKv5Tests
{

// Drives XDevCoreInitKv5 against a simulated chip and judges it by return codes, final register
// values and the order of logged accesses. Each test builds a CoreFixture, which links simulated
// registers, configuration space and board memory to the core; the chip revision passed in selects
// the reset path. The clock and memory blocks are filled with recognisable words, so a value found
// in a register tells which word it came from. Output of calls expected to fail is caught between
// Capture and Captured, which must be paired.
constexpr uint32_t sc_uiSysEco = 0x26FC;
constexpr uint32_t sc_uiStraps = 0x310;
constexpr uint32_t sc_uiMemConfig = 0x5D00;
constexpr uint32_t sc_uiMemCtl0 = 0x5D04;

// Copies the word bytewise in host order, so the offset needs no alignment; the caller keeps
// offset + 4 within the block.
void SetWord(unsigned char* bytes, unsigned int offset, uint32_t value)
{
    std::memcpy(bytes + offset, &value, 4);
}

// The built-in boards' clock settings.
tagPins10Clock BuiltInClock()
{
    tagPins10Clock clock = {};
    SetWord(clock.aucData, 0, 27000);
    SetWord(clock.aucData, 8, 1200000);
    SetWord(clock.aucData, 12, 2400000);
    SetWord(clock.aucData, 16, 1200000);
    SetWord(clock.aucData, 20, 2400000);
    SetWord(clock.aucData, 24, 23000);
    SetWord(clock.aucData, 28, 48000);
    // Bytes 32 and 36 come back from ClockMemInit as the MBE and MFE frequencies.
    SetWord(clock.aucData, 32, 533000);
    SetWord(clock.aucData, 36, 600000);
    SetWord(clock.aucData, 40, 500000);
    // Covers 18 words, as many as there are clock registers parked on the oscillator; byte 92, for
    // example, becomes 0x00025C02. The two words set after the loop replace their marks.
    for (unsigned int byte = 76; byte <= 144; byte += 4)
        SetWord(clock.aucData, byte, 0x00020002 + (byte << 8)); // clksel FSSYS0, a mark per register
    SetWord(clock.aucData, 76, 0x00020002);                     // MBE on FSSYS0
    SetWord(clock.aucData, 80, 0x00020004);                     // MFE on FSSYS1
    SetWord(clock.aucData, 148, 0x00000011);
    return clock;
}

// Builds a block with four populated channels unless codes are given; a size code of 0 leaves its
// channel out of the mask.
tagPins10Mem_v2 BuiltInMemory(const unsigned char codes[4] = nullptr)
{
    tagPins10Mem_v2 memory = {};
    memory.uiLayout = 0x201;
    for (unsigned int channel = 0; channel < 4; ++channel)
        memory.aucMemSizeCodes[channel] = codes != nullptr ? codes[channel] : 6;
    unsigned char* bytes = reinterpret_cast<unsigned char*>(&memory);
    // Each word carries its own byte offset, so 0x1098 in a register can only be the word at byte
    // 152. Bytes 8 and 44 are then overwritten with real settings.
    for (unsigned int byte = 8; byte < 156; byte += 4)
        SetWord(bytes, byte, 0x1000 + byte);
    SetWord(bytes, 8, 0x021A2440);
    SetWord(bytes, 44, 0x000001F3);
    return memory;
}

// Owns the simulated chip and the core under test. The clock is declared first, so it is
// constructed before the chip and destroyed after it. The core is a raw pointer deleted in the
// destructor body, while the members it works on still exist.
struct CoreFixture
{
    explicit CoreFixture(uint32_t revision, const tagPins10Mem_v2& memory = BuiltInMemory())
        : m_oChip(revision), m_oBoard(0x1000000, 0x100000)
    {
        m_oChip.m_oHw.m_poCfgAccess = &m_oConfig;
        m_oChip.m_oHw.m_poMemAccess = &m_oBoard;
        m_oChip.m_oModel.EnableSynthesizers();
        m_oChip.m_oModel.EnableMemory();
        m_oChip.m_oModel.EnableEngines();
        m_oChip.m_oModel.EnableResets(m_oConfig);
        // Created last, once the access pointers are set and the simulation models are enabled.
        m_poCore = new XDevCoreInitKv5(m_oChip.m_oServices, BuiltInClock(), memory, 1, 0);
    }
    ~CoreFixture() { delete m_poCore; }

    std::vector<SSimRegAccess> Writes() const { return m_oChip.m_oRegs.GetWriteLog(); }
    // Finds the first access to a register at or after a position. A missing register gives
    // log.size(), so callers must check the index before using it; the start position lets them
    // step over earlier writes to the same register.
    static size_t IndexOf(const std::vector<SSimRegAccess>& log, uint32_t offset, size_t from = 0)
    {
        for (size_t at = from; at < log.size(); ++at)
            if (log[at].m_uiOffset == offset)
                return at;
        return log.size();
    }

    SimClock m_oClock;
    SimKv5Services m_oChip;
    SimKv5Config m_oConfig;
    SimBoardMemory m_oBoard;
    XDevCoreInitKv5* m_poCore;
};

// Ends both captures and joins the streams, so a test need not know which one carried the message.
// It must follow a Capture call.
std::string Captured()
{
    return testing::internal::GetCapturedStdout() + testing::internal::GetCapturedStderr();
}

// Starts both captures; gtest allows one capturer per stream, so Captured must run before the next
// call.
void Capture()
{
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
}

TEST(XDevCoreInitKv5Test, InitializeHardwareInOrderThenAlreadyDone)
{
    CoreFixture f(1);
    ASSERT_TRUE(f.m_poCore->IsValid());
    EXPECT_EQ(LStatus_OK, f.m_poCore->InitializeHardware());
    EXPECT_EQ(0xC0000000u, f.m_oChip.m_oRegs.Peek(sc_uiSysEco));
    EXPECT_EQ(1, f.m_poCore->IsHardwareInitialize());

    const auto log = f.Writes();
    // Clocks parked on the oscillator: 18 writes of 0x00020000, HRB first.
    const size_t parked = f.IndexOf(log, 0x2608);
    ASSERT_LT(parked + 18, log.size());
    for (size_t at = parked; at < parked + 18; ++at)
        EXPECT_EQ(0x00020000u, log[at].m_uiValue) << at;
    // The system synthesizers locked, the video ones parked in reset and bypass.
    for (int fs = 0; fs < 3; ++fs)
        EXPECT_TRUE(f.m_oChip.m_oModel.IsSynthesizerLocked(fs)) << fs;
    for (unsigned int vid = 0; vid < 4; ++vid)
    {
        EXPECT_EQ(0xC0000000u, f.m_oChip.m_oRegs.Peek(0x2670 + 8 * vid) & 0xC0000000u);
        EXPECT_EQ(0x40000000u, f.m_oChip.m_oRegs.Peek(0x2674 + 8 * vid) & 0x40000000u);
    }
    const size_t fsSys0 = f.IndexOf(log, 0x2650, parked);
    // The parking run also wrote this register, so the search starts behind its 18 entries to find
    // the final clock selection.
    const size_t clocksSet = f.IndexOf(log, 0x2608, parked + 18);
    const size_t memConfig = f.IndexOf(log, sc_uiMemConfig);
    const size_t memTest = f.IndexOf(log, 0x0004);
    const size_t eco = f.IndexOf(log, sc_uiSysEco);
    EXPECT_LT(parked, fsSys0);
    EXPECT_LT(fsSys0, clocksSet);
    EXPECT_EQ(0x00020002u + (92u << 8), log[clocksSet].m_uiValue); // HRB value of the block
    EXPECT_LT(clocksSet, memConfig);
    // The block's 0x021A2440 gains the channel mask 15 shifted left by 2 (0x3C) and the value 2 in
    // the low bits, giving 0x7E at the end.
    EXPECT_EQ(0x021A247Eu, log[memConfig].m_uiValue);
    EXPECT_LT(memConfig, memTest);
    EXPECT_EQ(0x20000000u, log[memTest].m_uiValue);
    EXPECT_EQ(0x42FE0000u, log[memTest + 1].m_uiValue);
    EXPECT_EQ(0x00200000u, log[memTest + 2].m_uiValue);
    // The first SYS_ECO write is also the last entry, so the chip is marked as initialised once,
    // after everything else has succeeded.
    EXPECT_EQ(log.size() - 1, eco); // SYS_ECO last
    EXPECT_NE(0u, f.m_oConfig.Peek(0x108) & (1u << 4));
    EXPECT_EQ(1u << 24, f.m_oChip.m_oRegs.Peek(0x3A8) & ((1u << 9) | (1u << 24)));

    f.m_oChip.m_oRegs.ClearAccessLog();
    // The value 1 means already initialised, as opposed to LStatus_OK for a full run. The two
    // reads and no writes below show that the running chip is left alone.
    EXPECT_EQ(1, f.m_poCore->InitializeHardware());
    const auto again = f.m_oChip.m_oRegs.GetAccessLog();
    ASSERT_EQ(2u, again.size());
    EXPECT_EQ(sc_uiSysEco, again[0].m_uiOffset);
    EXPECT_EQ(sc_uiStraps, again[1].m_uiOffset);
    EXPECT_FALSE(again[0].m_bWrite || again[1].m_bWrite);

    // The strap is checked even on an initialised chip: with bit 3 set the call refuses instead of
    // returning 1.
    f.m_oChip.m_oRegs.Poke(sc_uiStraps, 1u << 3);
    Capture();
    EXPECT_EQ(LStatus_UNSUPPORTED, f.m_poCore->InitializeHardware());
    EXPECT_NE(std::string::npos, Captured().find("Assertion failed"));

    EXPECT_EQ(LStatus_OK, f.m_poCore->ClearInitialized());
    // Only bit 31 is dropped and bit 30 stays; with bit 31 gone, a second clearing has nothing to
    // do and fails.
    EXPECT_EQ(0x40000000u, f.m_oChip.m_oRegs.Peek(sc_uiSysEco));
    EXPECT_EQ(LStatus_FAIL, f.m_poCore->ClearInitialized());
}

// The memory test of a re-initialisation runs while the buffer manager holds
// the aperture mapped: the CPU pointers it handed out stay valid.
TEST(XDevCoreInitKv5Test, ReinitialisationKeepsTheBufferManagersMapping)
{
    CoreFixture f(1);
    // The buffer below sits 0x2000000 into the mapping, beyond both sizes of the fixture's board,
    // so a larger one takes its place.
    SimBoardMemory board(0x40000000, 0x8000000);
    board.Attach(f.m_oChip.m_oRegs, 0);
    f.m_oChip.m_oHw.m_poMemAccess = &board;
    // Without a mapping the memory test maps the aperture and unmaps it again.
    ASSERT_EQ(LStatus_OK, f.m_poCore->InitializeHardware());
    EXPECT_EQ(1, board.GetMapCount());
    EXPECT_EQ(1, board.GetUnMapCount());

    XBufferMgr_Kv5 manager(f.m_oChip.m_oHw, f.m_oChip.m_oOs, 1);
    unsigned char* cpu = nullptr;
    uint64_t address = 0;
    XBuffer* kernel = manager.CreateAsKernel(0x1000, &cpu, nullptr, &address);
    ASSERT_NE(nullptr, kernel);
    ASSERT_TRUE(board.IsMapped());

    ASSERT_EQ(LStatus_OK, f.m_poCore->ClearInitialized());
    // Not negative is enough here, as 0 and 1 both count as success; the SYS_ECO check that
    // follows shows the chip is marked initialised again.
    ASSERT_GE(f.m_poCore->InitializeHardware(), 0);
    EXPECT_EQ(0xC0000000u, f.m_oChip.m_oRegs.Peek(sc_uiSysEco));
    ASSERT_EQ(LStatus_OK, manager.Reset()); // as the context does after a core initialisation
    ASSERT_TRUE(board.IsMapped());
    // Still the single unmap of the first initialisation: the second memory test used the existing
    // mapping and left it in place.
    EXPECT_EQ(1, board.GetUnMapCount());
    EXPECT_EQ(board.GetMappedMemory() + 0x2000000, cpu);
    // A write through the old pointer must reach the board at the buffer's address, which proves
    // that the mapping is live and not merely at the same place.
    cpu[5] = 0x77;
    EXPECT_EQ(0x77, board.GetBoard()[address + 5]);
    EXPECT_EQ(LStatus_OK, manager.Destroy(kernel));
}

// Runs the failing memory initialisation on both reset paths. A reset comes between tries and not
// after the last one, hence nine resets for ten tries.
TEST(XDevCoreInitKv5Test, PhysNeverDoneRetryTenTimesWithNineResets)
{
    for (uint32_t revision : {1u, 0u})
    {
        CoreFixture f(revision);
        // The context lists the lines; their owner (here the test) deletes them.
        std::unique_ptr<SimIoPin> buttonPin(new SimIoPin(f.m_oChip.m_oOs, "PMC_RSTBTNn"));
        std::unique_ptr<SimIoPin> resetPin(new SimIoPin(f.m_oChip.m_oOs, "KV5_SRST"));
        SimIoPin* button = buttonPin.get();
        SimIoPin* reset = resetPin.get();
        XContext context(&f.m_oChip.m_oOs, new SimHwAccess(&f.m_oChip.m_oRegs)); // owns its access
        context.RegisterEnumerableIoPin(button);
        context.RegisterEnumerableIoPin(reset);
        // Lets the model see the reset line, so that resets pulled through the pin are counted
        // like those made through registers.
        f.m_oChip.m_oModel.AttachResetPin(*reset);
        f.m_oChip.m_oServices.m_poContext = &context;
        // Channel 2 never reports done, so every try fails.
        f.m_oChip.m_oModel.SetPhyBehaviour(2, false, 0);

        const uint64_t start = f.m_oClock.NowMs();
        Capture();
        EXPECT_EQ(LStatus_FAIL, f.m_poCore->InitializeHardware());
        const std::string out = Captured();
        // The second before each of the nine resets passed on the test clock.
        EXPECT_GE(f.m_oClock.NowMs() - start, 9u * 1000u) << revision;
        EXPECT_EQ(10, f.m_oChip.m_oModel.GetPirWrites()) << revision;
        EXPECT_EQ(9, f.m_oChip.m_oModel.GetResetCount()) << revision;
        EXPECT_NE(std::string::npos, out.find("Memory initilization fail after 10 tries\n")) << revision;
        // The chip stays unmarked after a failure, so a later call does not take it for
        // initialised.
        EXPECT_EQ(0u, f.m_oChip.m_oRegs.Peek(sc_uiSysEco)) << revision;
        if (revision == 0)
        {
            EXPECT_EQ(XIoPin::eStateHigh, button->GetOutputLevel()); // released again
        }
        // The context dies at the end of this pass, before the fixture; clearing the pointer keeps
        // the services from referring to a destroyed object.
        f.m_oChip.m_oServices.m_poContext = nullptr;
    }
}

TEST(XDevCoreInitKv5Test, ClockMemInitWithBuiltInClocks)
{
    CoreFixture f(1);
    unsigned int mfe = 0, mbe = 0;
    // Here 1 is success and 0 is failure, unlike the LStatus calls. The frequencies come back
    // through the arguments, MFE first.
    EXPECT_EQ(1, f.m_poCore->ClockMemInit(mfe, mbe));
    EXPECT_EQ(600000u, mfe);
    EXPECT_EQ(533000u, mbe);
    EXPECT_EQ(1u << 24, f.m_oChip.m_oRegs.Peek(0x360) & (3u << 24));
    EXPECT_EQ(0x11u, f.m_oChip.m_oRegs.Peek(0x2648));

    // One synthesizer that never locks is enough to fail the whole clock setup.
    f.m_oChip.m_oModel.SetSynthesizerLocks(1, false);
    Capture();
    EXPECT_EQ(0, f.m_poCore->ClockMemInit(mfe, mbe));
    EXPECT_NE(std::string::npos, Captured().find("Assertion failed"));
}

TEST(XDevCoreInitKv5Test, InitMctlMasksAndErrors)
{
    CoreFixture f(1);
    Capture();
    // Masks 3 and 15 are accepted in this test. Three channels, none, or a bit beyond channel 3
    // are refused before the first register write, as the empty log shows.
    EXPECT_EQ(LStatus_FAIL, f.m_poCore->InitMctl(7));
    EXPECT_EQ(LStatus_FAIL, f.m_poCore->InitMctl(0));
    EXPECT_EQ(LStatus_FAIL, f.m_poCore->InitMctl(16));
    Captured();
    EXPECT_TRUE(f.Writes().empty());

    EXPECT_EQ(LStatus_OK, f.m_poCore->InitMctl(3));
    // With two channels the low bits hold 1 instead of the 2 used for four: 0x40 | 0x0C | 1 ends
    // in 0x4D.
    EXPECT_EQ(0x021A2440u | (3u << 2) | 1u, f.m_oChip.m_oRegs.Peek(sc_uiMemConfig));
    // The low six bits of the block's word are replaced by 0x31: 0x1030 loses its 0x30 and becomes
    // 0x1031.
    EXPECT_EQ(((0x1000u + 48) & ~0x3Fu) | 0x31u, f.m_oChip.m_oModel.GetPhyRegister(0, 0x6008)); // PGCR0 of the block
    EXPECT_EQ(0x31u, f.m_oChip.m_oModel.GetPhyRegister(1, 0x6008) & 0x3Fu);
    EXPECT_EQ(0u, f.m_oChip.m_oModel.GetPhyRegister(2, 0x6008)); // channels 2 and 3 untouched
    EXPECT_EQ(0u, f.m_oChip.m_oModel.GetPhyRegister(3, 0x6004));
    EXPECT_EQ(0u, f.m_oChip.m_oModel.GetPhyRegister(1, 0x600C) & (1u << 26)); // inhvt cleared again
    EXPECT_EQ(0x1000u + 84, f.m_oChip.m_oModel.GetPhyRegister(0, 0x6178));
    // The last populated channel is 1 but the register reads 2, so the value is not the plain
    // channel number.
    EXPECT_EQ(2u, f.m_oChip.m_oRegs.Peek(0x5E00)); // last populated channel selected

    // A training error fails the call but the controller is still programmed.
    CoreFixture g(1);
    // Channel 1 finishes training but reports an error bit, unlike the never-done case, so the
    // call runs on to the end before it fails.
    g.m_oChip.m_oModel.SetPhyBehaviour(1, true, 1u << 24);
    Capture();
    EXPECT_EQ(LStatus_FAIL, g.m_poCore->InitMctl(15));
    EXPECT_NE(std::string::npos, Captured().find("Assertion failed"));
    EXPECT_EQ(0x021A247Eu, g.m_oChip.m_oRegs.Peek(sc_uiMemConfig));
    EXPECT_EQ(0x1000u + 16, g.m_oChip.m_oRegs.Peek(sc_uiMemCtl0));
    EXPECT_EQ(0x1000u + 152, g.m_oChip.m_oModel.GetPhyRegister(3, 0x61F0 + 0xC0));

    // The same register as above, 0x61F0 + 0xC0 = 0x62B0, now read through the core, so its
    // indirect read must agree with the model.
    EXPECT_EQ(0x1000u + 152, g.m_poCore->ReadIndividualPhyReg(3, 0x62B0));
    EXPECT_EQ(1, g.m_poCore->PoolPhysDone(0));
}

TEST(XDevCoreInitKv5Test, ChannelMaskFromSizeCodes)
{
    // Two populated channels must lead to mask 3, the same configuration word that InitMctl(3)
    // writes.
    const unsigned char half[4] = {6, 6, 0, 0};
    CoreFixture f(1, BuiltInMemory(half));
    EXPECT_EQ(LStatus_OK, f.m_poCore->InitializeHardware());
    EXPECT_EQ(0x021A2440u | (3u << 2) | 1u, f.m_oChip.m_oRegs.Peek(sc_uiMemConfig));

    tagPins10Mem_v2 old = BuiltInMemory();
    // An unsupported layout word does not stop construction; the object exists and reports the
    // rejection through IsValid. The capture therefore has to surround the constructor.
    old.uiLayout = 0x101;
    Capture();
    CoreFixture g(1, old);
    Captured();
    EXPECT_FALSE(g.m_poCore->IsValid());
}

TEST(XDevCoreInitKv5Test, PortArbitrationTable)
{
    CoreFixture f(1);
    for (const SPortConfigMbeArbitration& row : gc_aoPortConfigMbeArbitration)
    {
        // The key packs three port counts: inputs from bit 16 up, outputs in bits 8 to 15 and
        // displays in bits 0 to 7. A key of 0x010200 would make port 0 an input, ports 1 and 2
        // outputs and port 3 unused.
        const unsigned int in = row.uiKey >> 16, out = (row.uiKey >> 8) & 0xFF, display = row.uiKey & 0xFF;
        XDevCoreInit::EPortConfig configs[4];
        for (unsigned int port = 0; port < 4; ++port)
            configs[port] = port < in                   ? XDevCoreInit::ePortConfigFpgaIn
                            : port < in + out           ? XDevCoreInit::ePortConfigFpgaOut
                            : port < in + out + display ? XDevCoreInit::ePortConfigDisplay
                                                        : XDevCoreInit::ePortConfigNone;
        // The core remembers the configuration of each port, and a call programs the arbiter from
        // all four. Setting three ports first and then clearing the log leaves just the writes for
        // the complete combination.
        for (unsigned int port = 0; port < 3; ++port)
            f.m_poCore->PortArbitration(port, configs[port]);
        f.m_oChip.m_oRegs.ClearAccessLog();
        ASSERT_EQ(LStatus_OK, f.m_poCore->PortArbitration(3, configs[3])) << std::hex << row.uiKey;
        const auto log = f.Writes();
        // The host limits differ only when FPGA outputs are the sole active ports; an entirely
        // unused board takes the ordinary value.
        const bool fpgaOutOnly = in == 0 && display == 0 && out != 0;
        const uint32_t host = fpgaOutOnly ? 0x080F0400u : 0x08080800u;
        // Pairs of offset and value in the order the core must write them. The demand cycles share
        // a period of 100: 5 for input and 0 for output give 0x0500, and the remaining 95 give
        // 0x5F00.
        const std::vector<std::pair<uint32_t, uint32_t>> expected = {
            {0x5D20, row.uiMbeArb0},
            {0x5D24, row.uiMbeArb1},
            {0x5C00, (row.uiDeminCycles << 8) | row.uiDemoutCycles},
            {0x5C04, (100 - row.uiDeminCycles - row.uiDemoutCycles) << 8},
            {0x5C08, 100},
            {0x5D68, host},
            {0x5DA0, host},
            {0x5D60, row.uiKey == 0 ? 0x0F0F0F00u : 0x0F0F0800u}};
        // Must stop the test on a mismatch, because the loop indexes the expected list by log
        // position.
        ASSERT_EQ(expected.size(), log.size());
        for (size_t at = 0; at < log.size(); ++at)
        {
            EXPECT_EQ(expected[at].first, log[at].m_uiOffset) << std::hex << row.uiKey;
            EXPECT_EQ(expected[at].second, log[at].m_uiValue) << std::hex << row.uiKey;
        }
    }

    // The example of one FPGA input on port 2.
    for (unsigned int port = 0; port < 4; ++port)
        f.m_poCore->PortArbitration(port, XDevCoreInit::ePortConfigNone);
    // Port 2 gets the one-input row just as port 0 would, since the counts select the row and not
    // the port numbers. The ports were reset first because the last table row was still in force.
    EXPECT_EQ(LStatus_OK, f.m_poCore->PortArbitration(2, XDevCoreInit::ePortConfigFpgaIn));
    EXPECT_EQ(0x30088971u, f.m_oChip.m_oRegs.Peek(0x5D20));
    EXPECT_EQ(0x00000500u, f.m_oChip.m_oRegs.Peek(0x5C00));
    EXPECT_EQ(0x00005F00u, f.m_oChip.m_oRegs.Peek(0x5C04));

    Capture();
    EXPECT_EQ(LStatus_FAIL, f.m_poCore->PortArbitration(4, XDevCoreInit::ePortConfigNone));
    Captured();

    // Revision 0 accepts the call but programs nothing.
    CoreFixture old(0);
    EXPECT_EQ(LStatus_OK, old.m_poCore->PortArbitration(1, XDevCoreInit::ePortConfigDisplay));
    EXPECT_TRUE(old.Writes().empty());
}

TEST(XDevCoreInitKv5Test, HardwareResetPaths)
{
    {
        // A revision without a reset path returns 0 and touches no register, not even to read.
        CoreFixture f(2);
        Capture();
        EXPECT_EQ(0, f.m_poCore->HardwareReset());
        Captured();
        EXPECT_TRUE(f.m_oChip.m_oRegs.GetAccessLog().empty());
    }
    {
        CoreFixture f(1);
        // Revision 1 resets through registers and needs no pins or context; 1 means the reset was
        // carried out.
        EXPECT_EQ(1, f.m_poCore->HardwareReset());
        EXPECT_EQ(1, f.m_oChip.m_oModel.GetResetCount());
        EXPECT_EQ(0u, f.m_oChip.m_oRegs.Peek(0x310) & (3u << 24));
        EXPECT_NE(0u, f.m_oChip.m_oRegs.Peek(0x300) & 2u);
    }
    {
        // Revision 0 without pins: nothing to pull.
        CoreFixture f(0);
        Capture();
        EXPECT_EQ(0, f.m_poCore->HardwareReset());
        EXPECT_NE(std::string::npos, Captured().find("Kv5 MiscIo pins are not available"));
    }
    {
        // Revision 0, only the chip reset line: no 300 ms wait, header restored
        // with DEVCTL last and without 0x48/0x4C; devicesoft bits are ignored.
        CoreFixture f(0);
        std::unique_ptr<SimIoPin> resetPin(new SimIoPin(f.m_oChip.m_oOs, "KV5_SRST"));
        SimIoPin* reset = resetPin.get();
        XContext context(&f.m_oChip.m_oOs, new SimHwAccess(&f.m_oChip.m_oRegs)); // owns its access
        context.RegisterEnumerableIoPin(reset);
        f.m_oChip.m_oModel.AttachResetPin(*reset);
        f.m_oChip.m_oServices.m_poContext = &context;
        // Offset 0 of PCI configuration space holds the vendor ID in the low half and the device
        // ID in the high half. The words from 8 on carry their offset, so a restored word can be
        // recognised.
        f.m_oConfig.Poke(0, (0x0553u << 16) | VLN_PCI_VENDOR_ID);
        for (unsigned int offset = 8; offset < 0x100; offset += 4)
            f.m_oConfig.Poke(offset, 0xA000 + offset);
        const uint64_t start = f.m_oClock.NowMs();
        EXPECT_EQ(1, f.m_poCore->HardwareReset());
        EXPECT_LT(f.m_oClock.NowMs() - start, 300u);
        const auto writes = f.m_oConfig.GetWriteLog();
        // The 256-byte header has 64 words; leaving out 0x48 and 0x4C makes 62.
        ASSERT_EQ(62u, writes.size());
        // Offset 4 holds the PCI command register, which enables memory decoding and bus
        // mastering, so the base addresses must be back before it is written.
        EXPECT_EQ(0x04u, writes.back().first);
        for (const auto& write : writes)
        {
            EXPECT_NE(0x48u, write.first);
            EXPECT_NE(0x4Cu, write.first);
        }
        EXPECT_EQ(0xA010u, f.m_oConfig.Peek(0x10));
        EXPECT_EQ(0x98000018u, f.m_oChip.m_oRegs.Peek(0x1C00));
        f.m_oChip.m_oServices.m_poContext = nullptr;
    }
}

TEST(XDevCoreInitKv5Test, ResetEnginesSkipsIdleAndDisabledPorts)
{
    CoreFixture f(1);
    // Ports lie 0x200 apart. Bits 6 and 0 are set, and the reset must clear bit 0 while keeping
    // bit 6.
    f.m_oChip.m_oRegs.Poke(0x2934 + 0x200, 1u << 6 | 1u); // port 1 enabled
    f.m_oChip.m_oRegs.Poke(0x26A0, 0x000000EE);
    EXPECT_EQ(1, f.m_poCore->ResetEngines());
    EXPECT_EQ(1u << 6, f.m_oChip.m_oRegs.Peek(0x2934 + 0x200));
    for (const auto& write : f.Writes())
    {
        if (write.m_uiOffset == 0x2934 || write.m_uiOffset == 0x2934 + 0x400)
        {
            ADD_FAILURE() << "disabled port touched";
        }
        // The engine register may be written, but bit 31 must stay clear because the fixture's
        // engine is idle.
        if (write.m_uiOffset == 0x3000)
        {
            EXPECT_EQ(0u, write.m_uiValue & (1u << 31)); // idle engine: no soft reset
        }
    }
    // The low byte poked above is back; bit 17 is set in addition.
    EXPECT_EQ(0x000200EEu, f.m_oChip.m_oRegs.Peek(0x26A0)); // clock control restored
}


} // namespace XDevCoreInitKv5Tests
