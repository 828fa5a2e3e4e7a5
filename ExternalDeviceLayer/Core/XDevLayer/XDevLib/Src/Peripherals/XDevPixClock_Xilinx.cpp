/*
 * Programs one of two Xilinx clock blocks inside an FPGA over I2C. The constructor derives the
 * block's base address from the FPGA version and the clock index, and creates the I2C device
 * shared by the control-bit writes and the DRP bridge m_oDrp. SetParam does the real work: it
 * pulses the global reset, holds the block in reset, converts divide values to counter fields,
 * looks up lock and filter words by multiplier, writes everything through the bridge and releases
 * the reset. The counter and lookup helpers touch no hardware and return 0 for an argument out of
 * range.
 */
#include "XDevPixClock_Xilinx.h"

#include "OsServices.h"
#include "VlnAssert.h"
#include "XDevFpga.h"
#include "XServices.h"
#include "XServicesCore.h"

#include "XDevPixClockXilinxTables.inc"

namespace
{

constexpr unsigned char sc_ucGlobalReset = 0x01;
constexpr unsigned char sc_ucReset = 0x04;
constexpr unsigned int sc_uiFracPrecision = 10;

// Both base and spacing depend on the FPGA version: index 0 gives 521 * 32 = 0x4120 up to the last
// old version and 67 * 256 = 0x4300 after it.
unsigned int BlockBase(const XDevFpga& fpga, unsigned int index)
{
    if (fpga.GetVersion() <= XDevPixClockXilinx::sc_uiLastOldBlockVersion)
        return (index + 521) * 32;
    return (index + 67) * 256;
}

// Puts the phase mux in bits 15-13, the high count in 11-6 and the low count in 5-0. Bit 12 stays
// 0 because SetParam preserves the device's own value there. A count of 64 does not fit in six
// bits and is stored as 0.
unsigned short FirstRegister(const XDevPixClockXilinx::fPllCount& c)
{
    return static_cast<unsigned short>((c.ucPhaseMux & 0x7) << 13 | (c.ucHighTime & 0x3F) << 6 | (c.ucLowTime & 0x3F));
}

// Puts mx in bits 9-8, edge in 7, no-count in 6 and the delay in 5-0. Bits 15-10 are left 0 so
// that they cannot disturb the bits SetParam preserves.
unsigned short SecondRegister(const XDevPixClockXilinx::fPllCount& c)
{
    return static_cast<unsigned short>((c.uiMx & 0x3) << 8 | (c.uiEdge & 1) << 7 | (c.uiNoCount & 1) << 6 |
                                       (c.ucDelayTime & 0x3F));
}

} // namespace

// The initialiser of m_oDrp reads m_uiBase and m_poI2cDev, so the class has to declare those two
// members before it.
XDevPixClockXilinx::XDevPixClockXilinx(XServices& services, XDevFpga const& fpga, XI2c& bus, unsigned int i2cAddress,
                                       unsigned int clockIndex)
    : m_roServices(services), m_roOs(*services.m_poServicesCore->m_poOs), m_uiBase(BlockBase(fpga, clockIndex)),
      m_poI2cDev(new XI2cDev(bus, i2cAddress, 2)), m_oDrp(m_poI2cDev, m_roOs,
                                                          {m_uiBase + sc_uiRegStatus, 0x04, m_uiBase + sc_uiRegData,
                                                           m_uiBase + sc_uiRegMask, m_uiBase + sc_uiRegCommand, true})
{
    InitParamLimits();
    // A bad index still produces an object, but one marked invalid; callers have to check that
    // before using it.
    if (!VLN_ASSERT(clockIndex < 2))
        m_bIsValid = 0;
}

XDevPixClockXilinx::~XDevPixClockXilinx()
{
    // m_oDrp was built with this pointer and is destroyed after this body has run, so its
    // destructor must not use the device.
    delete m_poI2cDev;
}

LStatus XDevPixClockXilinx::Reset(int)
{
    return LStatus_OK;
}

LStatus XDevPixClockXilinx::ValidateFreq(unsigned int) const
{
    return LStatus_OK;
}

// Touches no hardware: the output clock is set through SetParam, from divide values rather than a
// frequency.
LStatus XDevPixClockXilinx::SetFreq(unsigned int)
{
    return LStatus_OK;
}

LStatus XDevPixClockXilinx::GetFreq(unsigned int&) const
{
    return LStatus_UNSUPPORTED;
}

LStatus XDevPixClockXilinx::Disable()
{
    return LStatus_OK;
}

LStatus XDevPixClockXilinx::RouteOnCrtc(int, XDevCrtc*)
{
    return LStatus_OK;
}

// SetParam uses N as the feedback multiplier, M as the input divider and P as the output divider.
// The N maximum of 64 is also the last multiplier the lookup tables accept.
void XDevPixClockXilinx::GetMmcmLimits(SPllParamLimits& limits)
{
    limits.dMinInput = 10.0;
    limits.dMaxInput = 800.0;
    limits.dMinComparison = 10.0;
    limits.dMaxComparison = 450.0;
    limits.dMinVco = 600.0;
    limits.dMaxVco = 1200.0;
    limits.dMinOutput = 9.375;
    limits.dMaxOutput = 800.0;
    limits.uiMinN = 2;
    limits.uiMaxN = 64;
    limits.uiMinM = 1;
    limits.uiMaxM = 106;
    limits.uiMinP = 2;
    limits.uiMaxP = 64;
}

LStatus XDevPixClockXilinx::InitParamLimits()
{
    GetMmcmLimits(m_oLimits);
    m_bLimitsSet = 1;
    return LStatus_OK;
}

// ---------------------------------------------------------------------------
// Bridge

int XDevPixClockXilinx::WaitForDrpIdle()
{
    return m_oDrp.WaitForDrpIdle();
}

LStatus XDevPixClockXilinx::DrpWrite(unsigned char address, unsigned short mask, unsigned short value)
{
    return m_oDrp.DrpWrite(address, mask, value);
}

// The mask parameter is ignored on a read, so the caller has to pick out the bits it wants.
LStatus XDevPixClockXilinx::DrpRead(unsigned char address, const unsigned short&, unsigned short& value)
{
    return m_oDrp.DrpRead(address, value);
}

LStatus XDevPixClockXilinx::SetControlBit(unsigned char bit, int on)
{
    // The read and the write share one session, and the other bits go back as they were read. This
    // lets the two reset bits be switched independently.
    XI2cDevAuto session(*m_poI2cDev);
    if (!VLN_ASSERT(session.IsOpened()))
        return LStatus_FAIL;
    unsigned char value = 0;
    LStatus status = session.Read(m_uiBase + sc_uiRegControl, value);
    if (!VLN_ASSERT(status >= 0))
        return status;
    value = static_cast<unsigned char>(on != 0 ? (value | bit) : (value & ~bit));
    status = session.Write(m_uiBase + sc_uiRegControl, value);
    VLN_ASSERT(status >= 0);
    return status;
}

LStatus XDevPixClockXilinx::PllGlobalReset(int on)
{
    return SetControlBit(sc_ucGlobalReset, on);
}

LStatus XDevPixClockXilinx::PllReset(int on)
{
    return SetControlBit(sc_ucReset, on);
}

// ---------------------------------------------------------------------------
// Counter calculation (fixed point with 10 fraction bits)

uint32_t XDevPixClockXilinx::RoundFrac(uint32_t value, unsigned int precision)
{
    // Rounds to the given number of fraction bits by adding half a step when the first dropped bit
    // is set. With precision 1, 1.3 is 1331, bit 8 is set, and 1331 + 256 = 1587, which reads as
    // 1.5 after a shift by 9. The lower bits are left as they fall, so callers must shift them
    // away. Precision must be at most 9 or the bit number wraps.
    const unsigned int bit = sc_uiFracPrecision - precision - 1;
    return ((value >> bit) & 1) != 0 ? value + (1u << bit) : value;
}

// The duty cycle is in thousandths of a percent. Divide 5 at 50000 gives dutyFix 512 and temp
// 2560, so high is 2, edge is 1 for the extra half cycle, and low is 3.
int XDevPixClockXilinx::PllDivider(unsigned int divide, unsigned int dutyCycle, fPllCount& count)
{
    if (!VLN_ASSERT(divide >= 1 && divide <= sc_uiMaxDivide && dutyCycle <= 100000))
        return 0;
    count.uiMx = 0;
    // Dividing by one bypasses the counter through the no-count flag; the high and low counts are
    // then just valid fillers.
    if (divide == 1)
    {
        count.ucHighTime = 1;
        count.ucLowTime = 1;
        count.uiEdge = 0;
        count.uiNoCount = 1;
        return 1;
    }
    const uint32_t dutyFix = (dutyCycle << sc_uiFracPrecision) / 100000;
    const uint32_t temp = RoundFrac(dutyFix * divide, 1);
    uint32_t high = (temp >> sc_uiFracPrecision) & 0x7F;
    uint32_t edge = (temp >> (sc_uiFracPrecision - 1)) & 1;
    // A very small duty cycle would round to no high time at all, so one full cycle is the
    // minimum.
    if (high == 0)
    {
        high = 1;
        edge = 0;
    }
    // The low time must not become 0: divide 4 at 100% gives high 4, which is cut to 3 plus the
    // half-cycle edge, leaving low at 1.
    if (high == divide)
    {
        high = divide - 1;
        edge = 1;
    }
    count.ucHighTime = static_cast<uint8_t>(high);
    count.ucLowTime = static_cast<uint8_t>(divide - high);
    count.uiEdge = edge;
    count.uiNoCount = 0;
    return 1;
}

// The phase is in thousandths of a degree, and a negative one is turned into its positive
// equivalent, -90000 becoming 270000. The shift is counted in eighths of an undivided clock cycle:
// 90 degrees at divide 5 gives 1280, or 1.25 cycles, stored as delay 1 and phase mux 2.
int XDevPixClockXilinx::PllPhase(unsigned int divide, int phase, fPllCount& count)
{
    if (!VLN_ASSERT(phase >= -360000 && phase <= 360000 && divide >= 1 && divide <= sc_uiMaxDivide))
        return 0;
    const uint32_t degrees = static_cast<uint32_t>(phase < 0 ? phase + 360000 : phase);
    const uint32_t fixed = (degrees << sc_uiFracPrecision) / 1000;
    const uint32_t cycles = RoundFrac(static_cast<uint32_t>(static_cast<uint64_t>(fixed) * divide / 360), 3);
    count.ucPhaseMux = static_cast<uint8_t>((cycles >> 7) & 0x7);
    count.ucDelayTime = static_cast<uint8_t>((cycles >> 10) & 0x3F);
    return 1;
}

// Clears the result first, so fields the helpers do not set are 0. After a failure the contents
// may be half filled and must not be used.
int XDevPixClockXilinx::PllCountCalc(unsigned int divide, int phase, unsigned int dutyCycle, fPllCount& count)
{
    count = fPllCount();
    return PllDivider(divide, dutyCycle, count) && PllPhase(divide, phase, count) ? 1 : 0;
}

int XDevPixClockXilinx::PllLockLookup(unsigned int multiplier, unsigned long& lock)
{
    if (!VLN_ASSERT(multiplier >= 1 && multiplier <= 64))
        return 0;
    lock = static_cast<unsigned long>(sc_aui64LookUpTable[multiplier - 1]);
    return 1;
}

int XDevPixClockXilinx::PllFilterLookup(unsigned int multiplier, int lowBandwidth, unsigned int& filter)
{
    if (!VLN_ASSERT(multiplier >= 1 && multiplier <= 64))
        return 0;
    filter = lowBandwidth != 0 ? sc_aui16LookUpTableLow[multiplier - 1] : sc_aui16LookUpTableHigh[multiplier - 1];
    return 1;
}

// ---------------------------------------------------------------------------
// Reconfiguration

LStatus XDevPixClockXilinx::RewriteRegister(unsigned char address, unsigned short mask, unsigned short keep,
                                            unsigned short fields)
{
    // Takes the keep bits from the device and the rest from fields. The two must not overlap,
    // because a kept bit that is already 1 cannot be cleared by the OR.
    unsigned short current = 0;
    LStatus status = DrpRead(address, mask, current);
    if (!VLN_ASSERT(status >= 0))
        return status;
    status = DrpWrite(address, mask, static_cast<unsigned short>((current & keep) | fields));
    VLN_ASSERT(status >= 0);
    return status;
}

// An error return after the PLL reset bit has been set leaves it set, since the last statement is
// the one place that clears it. A later successful call releases it.
LStatus XDevPixClockXilinx::SetParam(const SPllParam& param)
{
    // Held in reset from the first step to the last.
    LStatus status = PllGlobalReset(1);
    if (status < 0)
        return status;
    m_roOs.SleepMilliSeconds(1);
    status = PllGlobalReset(0);
    if (status >= 0)
        status = PllReset(1);
    if (status >= 0)
        status = DrpWrite(0x28, 0xFFFF, 0xFFFF);
    if (status < 0)
        return status;

    // The names cross over here: the parameter N is the multiplier m, and the parameter M is the
    // input divider d.
    const unsigned int m = param.uiN;
    const unsigned int d = param.uiM;
    const unsigned int o = param.uiP;
    fPllCount out = {}, out3 = {}, divClk = {}, feedback = {};
    // A setting outside the tables is refused rather than programmed
    // half-way and reported as done.
    if (!PllCountCalc(o, 0, 50000, out) || !PllCountCalc(2 * o, 0, 50000, out3) || !PllCountCalc(d, 0, 50000, divClk) ||
        !PllCountCalc(m, 0, 50000, feedback))
        return LStatus_INVALID_PARAM;
    unsigned long lock = 0;
    unsigned int filter = 0;
    if (!PllLockLookup(m, lock) || !PllFilterLookup(m, 1, filter))
        return LStatus_INVALID_PARAM;

    // Three output counters share one divide and the fourth uses twice that, so it runs at half
    // their frequency. With o = 5, FirstRegister(out) is 0x0083 and SecondRegister(out) is 0x0080.
    // Register 0x16 has its own layout without phase or delay; a divide of 1 gives 0x1041 there.
    const struct
    {
        unsigned char m_ucAddress;
        unsigned short m_usMask;
        unsigned short m_usKeep;
        unsigned short m_usFields;
    } counters[] = {
        {0x09, 0x8000, 0x8000, SecondRegister(out)},
        {0x08, 0x1000, 0x1000, FirstRegister(out)},
        {0x0B, 0x9C00, 0x8000, static_cast<unsigned short>(0x0100 | SecondRegister(out))},
        {0x0A, 0x1000, 0x1000, FirstRegister(out)},
        {0x0D, 0xFC00, 0xFC00, SecondRegister(out)},
        {0x0C, 0x1000, 0x1000, FirstRegister(out)},
        {0x0F, 0xFC00, 0xFC00, SecondRegister(out3)},
        {0x0E, 0x1000, 0x1000, FirstRegister(out3)},
        {0x16, 0xC000, 0xC000,
         static_cast<unsigned short>((divClk.uiEdge & 1) << 13 | (divClk.uiNoCount & 1) << 12 |
                                     (divClk.ucHighTime & 0x3F) << 6 | (divClk.ucLowTime & 0x3F))},
        {0x14, 0x1000, 0x1000, FirstRegister(feedback)},
        {0x15, 0x8000, 0x8000, SecondRegister(feedback)},
    };
    for (const auto& counter : counters)
    {
        status = RewriteRegister(counter.m_ucAddress, counter.m_usMask, counter.m_usKeep, counter.m_usFields);
        if (status < 0)
            return status;
    }

    // Extracts bits high down to low, both included, from the lock word. The three writes below
    // scatter its 40 bits over registers 0x18 to 0x1A.
    const auto bits = [lock](unsigned int high, unsigned int low)
    { return static_cast<unsigned short>((lock >> low) & ((1ul << (high - low + 1)) - 1)); };
    status = DrpWrite(0x18, 0xFC00, bits(29, 20));
    if (status >= 0)
        status = DrpWrite(0x19, 0x8000, static_cast<unsigned short>(bits(34, 30) << 10 | bits(9, 0)));
    if (status >= 0)
        status = DrpWrite(0x1A, 0x8000, static_cast<unsigned short>(bits(39, 35) << 10 | bits(19, 10)));
    if (status < 0)
        return status;

    const auto f = [filter](unsigned int bit) { return static_cast<unsigned short>((filter >> bit) & 1); };
    unsigned short first = 0, second = 0;
    status = DrpRead(0x4E, 0x66FF, first);
    if (status >= 0)
        status = DrpRead(0x4F, 0x666F, second);
    if (status < 0)
        return status;
    // The ten filter bits go to scattered positions. The cleared bits, 0x9900 and 0x9990, are
    // exactly the complements of the masks 0x66FF and 0x666F, so the other bits keep the values
    // just read.
    first = static_cast<unsigned short>((first & ~0x9900) | f(9) << 15 | f(8) << 12 | f(7) << 11 | f(6) << 8);
    second = static_cast<unsigned short>((second & ~0x9990) | f(5) << 15 | f(4) << 12 | f(3) << 11 | f(2) << 8 |
                                         f(1) << 7 | f(0) << 4);
    status = DrpWrite(0x4E, 0x66FF, first);
    if (status >= 0)
        status = DrpWrite(0x4F, 0x666F, second);
    if (status < 0)
        return status;

    return PllReset(0);
}
