/*
 * Brings the board hardware from reset to a usable state: it programs the synthesizers and clocks,
 * starts and tests the memory, sets the port arbitration and adjusts the PCIe settings.
 * InitializeHardware drives the sequence and repeats the clock and memory steps after a reset when
 * one fails. Progress is kept in bits of a hardware register, so a later object can see that the
 * work is done. Clock values come from the clock block passed at construction, and XCascadedPll
 * turns its target frequencies into divider settings. PortArbitration can also be called later,
 * and a mutex guards the port configurations it shares between threads.
 */
#include "XDevCoreInitKv5.h"
#include <initializer_list>

#include "VlnAssert.h"
#include "VlnTools.h"
#include "XHwAccess.h"
#include "XKv5Regs.h"
#include "XTracesReg.h"

namespace
{
constexpr unsigned int sc_uiSysEco = 0x26FC;
constexpr uint32_t sc_uiEcoInitialized = 1u << 31;
// Stays set when ClearInitialized drops bit 31. Bit 30 without bit 31 therefore tells
// InitializeHardware that the chip was set up earlier and needs a reset first.
constexpr uint32_t sc_uiEcoInitializedBefore = 1u << 30;
constexpr uint32_t sc_uiEcoDriverRunning = 1u << 29;
constexpr uint32_t sc_uiEepromInv = 1u << 3;

constexpr unsigned int sc_uiSysCtl = 0x2648;
constexpr uint32_t sc_uiE2ClkDivMask = 3u << 24;

constexpr unsigned int sc_uiHst0TlCtl = 0x3A8;
constexpr unsigned int sc_uiHst1TlCtl = 0x6BA8;
constexpr unsigned int sc_uiPcieLinkCtl = 0x70;
constexpr unsigned int sc_uiPcieUncorErrMask = 0x108;

constexpr unsigned int sc_uiHst0Srf00Pci = 0x0000;
constexpr uint32_t sc_uiMbeBusy = 1u << 29;

constexpr unsigned int sc_uiMfeArb0 = 0x5C00;
constexpr unsigned int sc_uiMfeArb1 = 0x5C04;
constexpr unsigned int sc_uiMfeArb2 = 0x5C08;
constexpr unsigned int sc_uiMrbMctl = 0x5D60;
constexpr unsigned int sc_uiMrbHost = 0x5D68;
constexpr unsigned int sc_uiMrbHyp = 0x5DA0;

// A clock control register and the clock-block byte that holds its value.
struct SClockCtl
{
    unsigned int uiOffset;
    unsigned int uiBlockByte;
};
// In programming order.
const SClockCtl sc_aoClockCtls[] = {{0x2608, 92},  {0x2610, 80},  {0x260C, 76},  {0x2600, 84},  {0x2604, 88},
                                    {0x2614, 96},  {0x2618, 100}, {0x261C, 104}, {0x2620, 108}, {0x2624, 112},
                                    {0x2628, 116}, {0x262C, 120}, {0x2630, 124}, {0x2634, 128}, {0x2638, 132},
                                    {0x2640, 136}, {0x2644, 140}, {0x26A0, 144}};
constexpr uint32_t sc_uiClockParked = 0x00020000; // autokillen, oscillator, not divided

// Synthesizer registers and the clock-block byte of their target.
struct SSynthesizer
{
    unsigned int uiCtl0;
    unsigned int uiTargetByte;
};
// The second control register of each synthesizer lies 4 bytes above the one listed. A target word
// of 0 in the clock block leaves that synthesizer in reset and bypassed.
const SSynthesizer sc_aoSynthesizers[] = {{0x2650, 32}, {0x2658, 36}, {0x2660, 40}, {0x2670, 44},
                                          {0x2678, 48}, {0x2680, 52}, {0x2688, 56}};

constexpr uint32_t sc_uiFsReset = 1u << 31;
// Reset is written to the first control register only, while bypass, lock and range are used in
// both.
constexpr uint32_t sc_uiFsBypass = 1u << 30;
constexpr uint32_t sc_uiFsLock = 1u << 29;
constexpr uint32_t sc_uiFsRange = 1u << 24;

constexpr unsigned int sc_uiTestWords = 65535;
} // namespace

// clang-format off
const SPortConfigMbeArbitration gc_aoPortConfigMbeArbitration[35] = {
    {0x000000, 0x40088971, 0x10601060, 0, 0},   {0x000001, 0x44088961, 0x10601060, 0, 20},
    {0x000002, 0x3C088961, 0x10601060, 0, 30},  {0x000003, 0x38088A61, 0x13601060, 0, 45},
    {0x000004, 0x31D87971, 0x10601060, 0, 55},  {0x000100, 0x06088261, 0x13F00070, 10, 0},
    {0x000101, 0x44088B61, 0x15601060, 10, 20}, {0x000102, 0x3C088B71, 0x10601060, 10, 30},
    {0x000103, 0x38088B71, 0x10601260, 10, 45}, {0x000200, 0x06088361, 0x13F00070, 20, 0},
    {0x000201, 0x38088971, 0x13601060, 20, 20}, {0x000202, 0x34088B71, 0x10601040, 20, 30},
    {0x000300, 0x0A088251, 0x13F00070, 25, 0},  {0x000301, 0x38088C61, 0x1060105E, 25, 20},
    {0x000400, 0x0A088261, 0x13F00070, 35, 0},  {0x010000, 0x30088971, 0x08601060, 5, 0},
    {0x010001, 0x38088971, 0x08601060, 5, 20},  {0x010002, 0x38088971, 0x08601060, 5, 30},
    {0x010003, 0x38088971, 0x08601060, 5, 45},  {0x010100, 0x30088971, 0x08601060, 20, 0},
    {0x010101, 0x34088971, 0x08601060, 20, 20}, {0x010102, 0x38088971, 0x08601060, 20, 30},
    {0x010200, 0x34088971, 0x08601060, 30, 0},  {0x010201, 0x34088971, 0x08601060, 30, 20},
    {0x010300, 0x31D78971, 0x08601060, 40, 0},  {0x020000, 0x24088971, 0x08601060, 20, 0},
    {0x020001, 0x240889A1, 0x08601060, 20, 20}, {0x020002, 0x200888A1, 0x06601060, 20, 30},
    {0x020100, 0x28088981, 0x08601060, 30, 0},  {0x020101, 0x24088991, 0x08601060, 30, 20},
    {0x020200, 0x28088871, 0x08601060, 40, 0},  {0x030000, 0x180889C1, 0x0E601060, 30, 0},
    {0x030001, 0x180888C1, 0x08481060, 30, 20}, {0x030100, 0x180889C1, 0x06601060, 40, 0},
    {0x040000, 0x15C887E1, 0x09601060, 45, 0},
};
// clang-format on

XDevCoreInitKv5::XDevCoreInitKv5(XServicesCore& services, const tagPins10Clock& clock, const tagPins10Mem_v2& memory,
                                 int cpuOnPrimaryBus, int cpuOnBoard)
    : m_roServices(services), m_roOs(*services.m_poOs), m_poPll(nullptr), m_uiHostIndex(cpuOnPrimaryBus ? 0 : 1),
      m_oClock(clock), m_oMemory(memory), m_bCpuOnBoard(cpuOnBoard), m_poPortMutex(nullptr)
{
    for (EPortConfig& config : m_aePortConfig)
        config = ePortConfigNone;
    // A failed creation marks the object invalid but construction goes on; the null pointer tells
    // the destructor there is no mutex to destroy.
    if (!m_roOs.Mutex_Create(m_poPortMutex))
    {
        m_poPortMutex = nullptr;
        m_bIsValid = 0;
    }
    // The return leaves m_poPll null, which InitFS checks for before using it.
    if (!VLN_ASSERT(m_oMemory.uiLayout == sc_uiMemLayoutVersion))
    {
        m_bIsValid = 0;
        return;
    }
    XCascadedPll::SPllData limits = {};
    // Divider limits are fixed here and fit the register fields InitFS writes, which hold the
    // value minus 1 in 8 bits for K and 7 bits for the others. The frequency ranges come from the
    // clock block.
    limits.oK = {1, 128};
    limits.oI = {1, 64};
    limits.oH = {1, 64};
    limits.oJ = {1, 64};
    limits.oVco0 = {ClockWord(8), ClockWord(12)};
    limits.oComparison = {ClockWord(24), ClockWord(28)};
    limits.oVco1 = {ClockWord(16), ClockWord(20)};
    m_poPll = new XCascadedPll(limits);
}

XDevCoreInitKv5::~XDevCoreInitKv5()
{
    delete m_poPll;
    if (m_poPortMutex != nullptr)
        m_roOs.Mutex_Destroy(m_poPortMutex);
}

uint32_t XDevCoreInitKv5::ClockWord(unsigned int byteOffset) const
{
    uint32_t value = 0;
    // Copied bytewise because the block is a byte array that need not be aligned for a 32-bit
    // access. The word is taken in the machine's own byte order.
    VlnTools_memcpy(&value, m_oClock.aucData + byteOffset, 4);
    return value;
}

uint32_t XDevCoreInitKv5::MemWord(unsigned int byteOffset) const
{
    uint32_t value = 0;
    // Offsets count from the start of the whole memory structure, not from one of its members.
    VlnTools_memcpy(&value, reinterpret_cast<const unsigned char*>(&m_oMemory) + byteOffset, 4);
    return value;
}

unsigned int XDevCoreInitKv5::Read(unsigned int offset)
{
    // The status of the read is dropped, so callers get only a value and cannot tell a failed
    // access from register contents.
    unsigned int value = 0;
    m_roServices.m_poTracesReg->Read(offset, value);
    return value;
}

LStatus XDevCoreInitKv5::Write(unsigned int offset, unsigned int value)
{
    return m_roServices.m_poTracesReg->Write(offset, value);
}

int XDevCoreInitKv5::IsHardwareInitialize()
{
    return (Read(sc_uiSysEco) & sc_uiEcoInitialized) ? 1 : 0;
}

int XDevCoreInitKv5::IsDriverRunning() const
{
    unsigned int value = 0;
    // Goes to the register access object directly, since the Read helper is not const.
    m_roServices.m_poTracesReg->Read(sc_uiSysEco, value);
    return (value & sc_uiEcoDriverRunning) ? 1 : 0;
}

LStatus XDevCoreInitKv5::ClearInitialized()
{
    const unsigned int eco = Read(sc_uiSysEco);
    // Fails when the bit is already clear, so LStatus_OK means this call changed the state. The
    // other bits, including bit 30, are written back as read.
    if ((eco & sc_uiEcoInitialized) == 0)
        return LStatus_FAIL;
    Write(sc_uiSysEco, eco & ~sc_uiEcoInitialized);
    return LStatus_OK;
}

// Programs one synthesizer: computes the dividers, pulses reset, writes both control registers and
// waits for both stages to lock. Returns 1 on lock and 0 on failure.
int XDevCoreInitKv5::InitFS(unsigned int ctl0, unsigned int ctl1, unsigned int targetKHz, unsigned int refKHz,
                            unsigned int tolerance)
{
    if (!VLN_ASSERT(m_poPll != nullptr))
        return 0;
    // A target of 0 means the synthesizer is not used. It is put in reset and bypass and counts as
    // success, so ClockMemInit carries on with the next one.
    if (targetKHz == 0)
    {
        const unsigned int value0 = Read(ctl0);
        const unsigned int value1 = Read(ctl1);
        Write(ctl0, value0 | sc_uiFsReset | sc_uiFsBypass);
        Write(ctl1, value1 | sc_uiFsBypass);
        return 1;
    }
    XCascadedPll::SParamResult result = {};
    // Best-match mode is requested, and any non-negative status is accepted, including the 1 for a
    // frequency outside the tolerance.
    if (!VLN_ASSERT(m_poPll->ComputeParam(targetKHz, refKHz, tolerance, 1, result) >= 0))
        return 0;

    // Reset is held for 5 ms and released for another 5 ms before the new dividers are written.
    Write(ctl0, sc_uiFsReset);
    m_roOs.SleepMilliSeconds(5);
    Write(ctl0, 0);
    m_roOs.SleepMilliSeconds(5);

    // The second stage's range bit depends on its input, the first VCO divided by H. With ref
    // 27000, K 40 and H 14 that is 77142 kHz, above 33000, so the bit is set. Testing H first
    // avoids a division by zero.
    const uint32_t range1 = (result.uiH != 0 && refKHz * result.uiK / result.uiH > 33000) ? sc_uiFsRange : 0;
    // Fields hold the divider minus 1. K 40 is stored as 0x27, and J 4, H 14, I 10 give 0x00030D09
    // in the second register before the range bit.
    const uint32_t value0 = sc_uiFsRange | ((result.uiK - 1) & 0xFF);
    const uint32_t value1 =
        range1 | (((result.uiJ - 1) & 0x7F) << 16) | (((result.uiH - 1) & 0x7F) << 8) | ((result.uiI - 1) & 0x7F);
    Write(ctl0, value0);
    Write(ctl1, value1);
    OsServices::WaitMicroSeconds(10);
    for (int poll = 0; poll < 100; ++poll)
    {
        // Both lock bits must be seen in the same pass. There is no delay between the 100 polls,
        // so the time allowed depends on how long the register reads take.
        if ((Read(ctl0) & sc_uiFsLock) && (Read(ctl1) & sc_uiFsLock))
            return 1;
    }
    return 0;
}

// Moves the clocks to their final settings without running them from a synthesizer that is being
// reprogrammed: park them all on the oscillator, set up the synthesizers, then switch over. The
// two output frequencies are looked up in the clock block, not measured.
int XDevCoreInitKv5::ClockMemInit(unsigned int& mfeKHz, unsigned int& mbeKHz)
{
    auto sourceFreq = [this](uint32_t clockCtl, unsigned int& kHz)
    {
        // Bits 1 to 3 of a clock control word select the source. A word of 0x4 gives 2 and so the
        // target at byte 36; selectors other than 1, 2 and 4 are refused.
        switch ((clockCtl >> 1) & 7)
        {
            case 1:
                kHz = ClockWord(32);
                return true;
            case 2:
                kHz = ClockWord(36);
                return true;
            case 4:
                kHz = ClockWord(40);
                return true;
            default:
                return false;
        }
    };
    // Bytes 80 and 76 are the words that sc_aoClockCtls later writes to registers 0x2610 and
    // 0x260C, so the frequencies belong to the final settings.
    if (!VLN_ASSERT(sourceFreq(ClockWord(80), mfeKHz)) || !VLN_ASSERT(sourceFreq(ClockWord(76), mbeKHz)))
        return 0;

    // The divider field becomes 1 from 400000 kHz upwards and 0 below. It is written before the
    // clocks are changed.
    unsigned int byp = Read(sc_uiHstEepromByp) & ~sc_uiE2ClkDivMask;
    if (mfeKHz > 399999)
        byp |= 1u << 24;
    Write(sc_uiHstEepromByp, byp);

    Write(sc_uiSysCtl, ClockWord(148));
    OsServices::WaitMicroSeconds(500);
    // Must come before the synthesizer loop, because InitFS resets each synthesizer.
    for (const SClockCtl& ctl : sc_aoClockCtls)
        Write(ctl.uiOffset, sc_uiClockParked);
    OsServices::WaitMicroSeconds(500);

    const unsigned int refKHz = ClockWord(0);
    for (const SSynthesizer& fs : sc_aoSynthesizers)
    {
        // A synthesizer that does not lock ends the function with the clocks still parked.
        // InitializeHardware then resets the hardware before it tries again.
        if (!VLN_ASSERT(InitFS(fs.uiCtl0, fs.uiCtl0 + 4, ClockWord(fs.uiTargetByte), refKHz, sc_uiTolerance)))
            return 0;
    }

    OsServices::WaitMicroSeconds(500);
    // Only now, with the synthesizers locked or deliberately bypassed, do the clocks take their
    // final sources.
    for (const SClockCtl& ctl : sc_aoClockCtls)
        Write(ctl.uiOffset, ClockWord(ctl.uiBlockByte));
    OsServices::WaitMicroSeconds(500);
    return 1;
}

int XDevCoreInitKv5::TestMemory()
{
    const unsigned int status = Read(sc_uiMemStatus1);
    bool ok = true;
    // Ready means the done bit is set and the busy bit is clear; either one wrong fails the test.
    if (!(status & sc_uiDdrInitDone) || (status & sc_uiMbeBusy))
    {
        OsServices::WriteErrorMsg("Memory initialization fail: MBE stay busy\n");
        VLN_ASSERT(false);
        ok = false;
    }
    // These three writes are made even when the status check failed; only the memory accesses
    // below are skipped.
    Write(Hst(sc_uiHst0Srf00Pci) + 4, 0x20000000);
    Write(Hst(sc_uiHst0Srf00Pci) + 8, 0x42FE0000);
    Write(Hst(sc_uiHst0Srf00Pci), 0x00200000);
    if (!ok)
        return 0;

    XMemAccess& memory = *m_roServices.m_poHwAccess->m_poMemAccess;
    // Both patterns are written in full before anything is read back, so a write that lands on
    // another address can show up as a wrong value. Words 0 to 65534 hold their own index, which
    // exercises the low 16 data bits.
    for (unsigned int n = 0; n < sc_uiTestWords; ++n)
        memory.Write(4 * n, n);
    // The shift keeps the low 16 bits of the index in the upper half: word 65537, at byte 262148,
    // gets 0x00010000. This exercises the high data bits. Word 65535 belongs to neither pattern.
    for (unsigned int n = sc_uiTestWords + 1; n < 2 * sc_uiTestWords + 1; ++n)
        memory.Write(4 * n, n << 16);
    for (unsigned int n = 0; n < sc_uiTestWords; ++n)
    {
        unsigned int value = 0;
        // A failed access and a wrong value are treated alike, and the first of either ends the
        // test.
        if (LFAILED(memory.Read(4 * n, value)) || value != n)
            return 0;
    }
    for (unsigned int n = sc_uiTestWords + 1; n < 2 * sc_uiTestWords + 1; ++n)
    {
        unsigned int value = 0;
        if (LFAILED(memory.Read(4 * n, value)) || value != (n << 16))
            return 0;
    }
    return 1;
}

// Returns 1 when the hardware was already initialized, LStatus_OK after a full setup, and a
// negative status otherwise. The already-initialized path writes nothing to the hardware.
LStatus XDevCoreInitKv5::InitializeHardware()
{
    // Read once, before any reset, and used again for the final write, which therefore restores
    // the other bits as they were at entry.
    const unsigned int eco = Read(sc_uiSysEco);
    const unsigned int straps = Read(Hst(sc_uiHst0Straping0));
    if (!VLN_ASSERT((straps & sc_uiEepromInv) == 0))
        return LStatus_UNSUPPORTED;
    if (eco & sc_uiEcoInitialized)
        return static_cast<LStatus>(1);
    if (eco & sc_uiEcoInitializedBefore)
    {
        OsServices::WriteMsg("Global reset was triggered\n");
        // This reset is separate from the one in the retry loop, which is skipped on the first
        // attempt.
        HardwareReset();
    }

    unsigned int channelMask = 0;
    for (unsigned int channel = 0; channel < 4; ++channel)
        if (m_oMemory.aucMemSizeCodes[channel] != 0)
            channelMask |= 1u << channel;

    XMemAccess* memory = m_roServices.m_poHwAccess->m_poMemAccess;
    bool passed = false;
    // A failing clock, controller or memory test step uses up an attempt and leads to a reset. A
    // failure to map or unmap the memory returns at once instead.
    for (unsigned int attempt = 0; attempt < sc_uiInitAttempts && !passed; ++attempt)
    {
        if (attempt != 0)
        {
            OsServices::WriteMsg("Memory Initialization fail, try hardware reset in 1 second\n");
            m_roOs.SleepMilliSeconds(1000);
            HardwareReset();
        }
        unsigned int mfeKHz = 0, mbeKHz = 0;
        if (!ClockMemInit(mfeKHz, mbeKHz))
            continue;
        if (InitMctl(channelMask) != LStatus_OK)
            continue;
        m_roOs.SleepMilliSeconds(5);
        // The memory test uses the aperture's mapping when there is one (the
        // buffer manager's, whose CPU pointers must stay valid), and maps and
        // unmaps it only when there is none.
        if (!VLN_ASSERT(memory != nullptr))
            return LStatus_FAIL;
        const bool mapHere = memory->GetMappedMemory() == nullptr;
        if (mapHere && !VLN_ASSERT(memory->MapMemory()))
            return LStatus_FAIL;
        passed = TestMemory() != 0;
        if (!passed)
            OsServices::WriteMsg("Memory initialization fail: Memory test failed\n");
        // Done whether the test passed or not, so a mapping made here does not outlive the
        // attempt.
        if (mapHere && !VLN_ASSERT(memory->UnMapMemory()))
            return LStatus_FAIL;
    }
    if (!passed)
    {
        OsServices::WriteErrorMsg("Memory initilization fail after %d tries\n", static_cast<int>(sc_uiInitAttempts));
        VLN_ASSERT(false);
        return LStatus_FAIL;
    }

    // Puts all four ports in the unconfigured state and, on revision 1, loads the arbitration row
    // for key 0.
    for (unsigned int port = 0; port < 4; ++port)
        PortArbitration(port, ePortConfigNone);

    XCfgAccess* config = m_roServices.m_poHwAccess->m_poCfgAccess;
    if (m_bCpuOnBoard && config != nullptr)
    {
        unsigned int linkCtl = 0;
        config->Read(sc_uiPcieLinkCtl, linkCtl);
        // The upper half of this word is the PCIe link status: speed in bits 16 to 19, width in
        // bits 20 to 25. For example, 0x00810000 is 2.5 Gb/s with 8 lanes.
        VLN_ASSERT(((linkCtl >> 20) & 0x3F) != 0);
        if (((linkCtl >> 16) & 0xF) == 1)
        {
            OsServices::WriteMsg("LinkSpeed is 2.5 Gb/s, try to retrain PCIE link using Bridge\n");
            // A failed retrain raises an assertion but does not stop the initialization, so the
            // board stays usable at the lower speed.
            VLN_ASSERT(m_roServices.m_poHwAccess->RetrainLink() >= 0);
        }
    }
    for (unsigned int tlCtl : {sc_uiHst0TlCtl, sc_uiHst1TlCtl})
        Write(tlCtl, (Read(tlCtl) & ~(1u << 9)) | (1u << 24));
    if (config != nullptr)
    {
        unsigned int mask = 0;
        config->Read(sc_uiPcieUncorErrMask, mask);
        // Read, then written back with one more bit set, so the masks already in place are kept.
        config->Write(sc_uiPcieUncorErrMask, mask | (1u << 4));
    }

    // Comes last, so the initialized bit appears only after the memory test has passed. A failure
    // of this write is returned to the caller.
    const LStatus status = Write(sc_uiSysEco, eco | sc_uiEcoInitialized | sc_uiEcoInitializedBefore);
    return status < 0 ? status : LStatus_OK;
}

// Records one port's configuration and reprograms the arbitration for the mix of all four. The
// setting depends on how many ports have each configuration, not on which ports they are.
LStatus XDevCoreInitKv5::PortArbitration(unsigned int port, EPortConfig config)
{
    if (!VLN_ASSERT(port <= 3))
        return LStatus_FAIL;
    // On other revisions nothing is recorded or written, and the call still succeeds.
    if (m_roServices.m_poTracesReg->m_uiRevision != 1)
        return LStatus_OK;

    // Callers on different threads change the configurations one at a time.
    OsMutexGuard guard(m_roOs, m_poPortMutex, 0xFFFFFFFF);
    // Stored before the count below so that the new configuration is part of it.
    m_aePortConfig[port] = config;
    unsigned int counts[4] = {0, 0, 0, 0};
    for (EPortConfig portConfig : m_aePortConfig)
    {
        if (!VLN_ASSERT(portConfig >= ePortConfigNone && portConfig <= ePortConfigFpgaIn))
            continue;
        counts[portConfig]++;
    }
    // One input, two outputs and one display give 0x010201. Unconfigured ports need no field, as
    // they are the rest of the four. The table has a row for each possible mix, 35 in all.
    const uint32_t key =
        (counts[ePortConfigFpgaIn] << 16) | (counts[ePortConfigFpgaOut] << 8) | counts[ePortConfigDisplay];
    const SPortConfigMbeArbitration* row = nullptr;
    for (const SPortConfigMbeArbitration& entry : gc_aoPortConfigMbeArbitration)
        if (entry.uiKey == key)
            row = &entry;
    if (!VLN_ASSERT(row != nullptr))
        return LStatus_FAIL;

    Write(sc_uiMbeArb0, row->uiMbeArb0);
    Write(sc_uiMbeArb1, row->uiMbeArb1);
    // The two shares and the remainder add up to 100. Key 0x010201 has shares 30 and 20, so this
    // register gets 0x1E14 and the next one 50 << 8, or 0x3200.
    Write(sc_uiMfeArb0, (row->uiDeminCycles << 8) | row->uiDemoutCycles);
    Write(sc_uiMfeArb1, (100 - row->uiDeminCycles - row->uiDemoutCycles) << 8);
    Write(sc_uiMfeArb2, 100);
    // True when outputs are the only configured ports; unconfigured ports may be present beside
    // them.
    const bool fpgaOutOnly =
        counts[ePortConfigDisplay] == 0 && counts[ePortConfigFpgaIn] == 0 && counts[ePortConfigFpgaOut] != 0;
    const uint32_t host = fpgaOutOnly ? 0x080F0400 : 0x08080800;
    Write(sc_uiMrbHost, host);
    Write(sc_uiMrbHyp, host);
    // A separate value applies when all four ports are unconfigured, as after InitializeHardware.
    Write(sc_uiMrbMctl, counts[ePortConfigNone] == 4 ? 0x0F0F0F00 : 0x0F0F0800);
    return LStatus_OK;
}
