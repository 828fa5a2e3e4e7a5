/*
 * Runs a CDCE913 clock synthesizer on an I2C bus and lets several users share the one frequency it
 * puts out. SetFreq takes settings from a fixed table or else searches for a multiplier and
 * divider, packs them into chip registers and counts a user; Disable and a nonzero Reset give a
 * user back and power the PLL down with the last one. These calls, and the SetParam that takes an
 * SPllParam, hold one mutex that guards the user count and the running frequency. Fine adjustment
 * goes through the FPGA client of a CRTC instead, so RouteOnCrtc has to come first.
 */
#include "XDevPixClockTiCdce913.h"

#include "OsServices.h"
#include "VlnAssert.h"
#include "XDevCrtc.h"
#include "XDevFpga.h"
#include "XDevFpgaClient.h"
#include "XServices.h"

// Settings used instead of the search (frequency, N, R, Q, P, VCO range,
// P divider).
const XDevPixClockTiCdce913::SSettings XDevPixClockTiCdce913::msc_aoHardcodedSettings[3] = {
    {98304, 2119, 37, 29, 2, 3, 2},
    {40000, 5, 0, 20, 2, 1, 18},
    {12288, 512, 23, 27, 2, 3, 15},
};

XDevPixClockTiCdce913::XDevPixClockTiCdce913(XServices& services, XI2c& bus, unsigned int deviceAddress,
                                             int clockSelect)
    : m_roServices(services), m_oI2cDev(bus, deviceAddress, sc_uiRegNumberSize), m_poMutex(nullptr),
      m_iClockSelect(clockSelect), m_uiRefCount(0), m_uiCurrentFreq(0), m_dInputMHz(sc_dInputMHz), m_poCrtc(nullptr)
{
    // Without a mutex the object is marked invalid, and the null pointer tells the destructor that
    // there is nothing to destroy.
    if (!VLN_ASSERT(m_roServices.m_poServicesCore->m_poOs->Mutex_Create(m_poMutex)))
    {
        m_poMutex = nullptr;
        m_bIsValid = 0;
        return;
    }
    InitParamLimits();
}

XDevPixClockTiCdce913::~XDevPixClockTiCdce913()
{
    if (m_poMutex != nullptr)
        m_roServices.m_poServicesCore->m_poOs->Mutex_Destroy(m_poMutex);
}

LStatus XDevPixClockTiCdce913::InitParamLimits()
{
    m_oLimits.dMinInput = 8.0;
    m_oLimits.dMaxInput = 32.0;
    m_oLimits.dMinComparison = 0.0;
    m_oLimits.dMaxComparison = 230.0;
    m_oLimits.dMinVco = 80.0;
    m_oLimits.dMaxVco = 230.0;
    // The lowest output is the slowest VCO through the largest divider, 80 / 127 or about 0.63
    // MHz, so this value has to follow dMinVco and uiMaxP.
    m_oLimits.dMinOutput = 80.0 / 127.0;
    m_oLimits.dMaxOutput = 230.0;
    m_oLimits.uiMinN = 1;
    m_oLimits.uiMaxN = 4095;
    m_oLimits.uiMinM = 1;
    m_oLimits.uiMaxM = 511;
    m_oLimits.uiMinP = 1;
    m_oLimits.uiMaxP = 127;
    m_bLimitsSet = 1;
    return LStatus_OK;
}

// --- Arithmetic ------------------------------------------------------------

uint32_t XDevPixClockTiCdce913::IntLog2(uint32_t value)
{
    // Rounds down by counting shifts: 7 gives 2 and 8 gives 3. Both 0 and 1 give 0, so ComputeP
    // also gets 0 for a ratio below one.
    uint32_t log2 = 0;
    while (value > 1)
    {
        value >>= 1;
        ++log2;
    }
    return log2;
}

// Picks the power of two that scales N up before it is divided by M: the larger the ratio N / M,
// the smaller the exponent. For N = 2119 and M = 291 the whole ratio is 7, its log is 2, the
// division leaves a rest, and the result is 4 - 2 = 2.
uint32_t XDevPixClockTiCdce913::ComputeP(uint32_t m, uint32_t n)
{
    if (m == 0)
        return 0;
    const uint32_t log2 = IntLog2(n / m);
    const uint32_t e = (n % m == 0) ? 5 : 4;
    // The test comes before the subtraction because the values are unsigned: a ratio of 32 with e
    // = 4 would wrap instead of giving 0.
    return log2 >= e ? 0 : e - log2;
}

// R is what is left of N' after M times Q. With N' = 8476, M = 291 and Q = 29 the product is 8439
// and R is 37. The product is taken in 64 bits so that it cannot wrap, and a product above N'
// gives 0 rather than a negative rest.
uint32_t XDevPixClockTiCdce913::ComputeR(uint32_t nPrime, uint32_t m, uint32_t q)
{
    const uint64_t mq = static_cast<uint64_t>(m) * q;
    return mq >= nPrime ? 0 : static_cast<uint32_t>(nPrime - mq);
}

double XDevPixClockTiCdce913::ComputeVcoFreq(uint32_t m, uint32_t n)
{
    return m == 0 ? 0.0 : sc_dInputMHz * n / m;
}

// Turns the VCO frequency into the two-bit code for the last PLL register. A limit belongs to the
// range above it: exactly 150 MHz gives 2, not 1.
uint32_t XDevPixClockTiCdce913::ComputeVcoRange(uint32_t m, uint32_t n)
{
    const double vco = ComputeVcoFreq(m, n);
    if (vco < 125.0)
        return 0;
    if (vco < 150.0)
        return 1;
    if (vco < 175.0)
        return 2;
    return 3;
}

// Truncation keeps the output times the divider at or below 200 MHz: 18.432 MHz gives 10, hence
// 184.32 MHz, where 11 would pass 200. Zero or a negative frequency gives 0 instead of a division
// by zero.
uint32_t XDevPixClockTiCdce913::ComputePdiv(double frequencyMHz)
{
    return frequencyMHz > 0.0 ? static_cast<uint32_t>(200.0 / frequencyMHz) : 0;
}

// Rounds halves up. The value must not be negative and must fit in 32 bits, since the cast is
// undefined otherwise.
uint32_t XDevPixClockTiCdce913::Round(double value)
{
    const uint32_t whole = static_cast<uint32_t>(value);
    return value - whole >= 0.5 ? whole + 1 : whole;
}

// --- Settings --------------------------------------------------------------

bool XDevPixClockTiCdce913::GetHardcodedSettings(SSettings& settings)
{
    // The match is on the exact frequency in kHz. A hit overwrites the whole structure, a miss
    // leaves it as it was, so the caller can go on to search with the same structure.
    for (const SSettings& hardcoded : msc_aoHardcodedSettings)
    {
        if (hardcoded.m_uiFrequency == settings.m_uiFrequency)
        {
            settings = hardcoded;
            return true;
        }
    }
    return false;
}

// Tries each M in turn with the N that comes closest to the wanted output, and keeps the pair with
// the smallest error. The outputs are written only on success.
bool XDevPixClockTiCdce913::GetBestParam(unsigned int kHz, uint32_t& m, uint32_t& n, uint32_t& pdiv)
{
    // The output wanted is three sixteenths of the requested frequency.
    const double wanted = kHz / 1000.0 * 3.0 * 0.0625;
    // In terms of the request, this accepts 53334 to 1066666 kHz. The table entries for 40000 and
    // 12288 kHz lie below that, so they work only because the table is consulted before the
    // search.
    if (wanted > 200.0 || wanted < 10.0)
        return false;
    uint32_t bestM = 0;
    uint32_t bestN = 0;
    double bestError = 0.0;
    for (uint32_t tryM = 1; tryM <= sc_uiMaxM; ++tryM)
    {
        const uint16_t tryN = static_cast<uint16_t>(Round(tryM * wanted / sc_dInputMHz));
        const double achieved = tryN * sc_dInputMHz / tryM;
        const double error = GetAbsDiff(wanted, achieved);
        // The first M seeds the best error. After that only a strictly smaller error wins, so
        // among equal results the smallest M is kept.
        if (tryM == 1 || error < bestError)
        {
            bestM = tryM;
            bestN = tryN;
            bestError = error;
        }
        if (error < 1e-6)
            break;
    }
    pdiv = ComputePdiv(wanted);
    m = bestM;
    // The VCO runs pdiv times faster than the output, because the divider brings it down again
    // afterwards. N is scaled here so that N / M describes the VCO.
    n = bestN * pdiv;
    return true;
}

// Derives the remaining PLL fields from M, N and the input clock. The order matters: N' needs P, Q
// needs N', and R needs both N' and Q.
void XDevPixClockTiCdce913::CompleteSettings(uint32_t m, SSettings& settings)
{
    // The SetParam that takes an SPllParam passes the caller's M on unchecked, so zero can arrive
    // here and must not reach a division. R then holds N whole.
    if (m == 0)
    {
        settings.m_uiP = 0;
        settings.m_uiQ = 0;
        settings.m_uiR = settings.m_uiN;
        settings.m_uiVcoRange = 0;
        return;
    }
    settings.m_uiP = ComputeP(m, settings.m_uiN);
    const uint32_t nPrime = ComputeNPrime(settings.m_uiN, settings.m_uiP);
    settings.m_uiQ = ComputeQ(nPrime, m);
    settings.m_uiR = ComputeR(nPrime, m, settings.m_uiQ);
    settings.m_uiVcoRange = ComputeVcoRange(m, settings.m_uiN);
}

// M is not part of the settings: it only serves to derive P, Q, R and the VCO range, which carry
// the ratio to the chip. When the search fails, the settings stay untouched.
bool XDevPixClockTiCdce913::FindBestPllParam(SSettings& settings)
{
    uint32_t m = 0;
    uint32_t n = 0;
    uint32_t pdiv = 0;
    if (!GetBestParam(settings.m_uiFrequency, m, n, pdiv))
        return false;
    settings.m_uiN = n;
    settings.m_uiPdiv = pdiv;
    CompleteSettings(m, settings);
    return true;
}

// Looks in the table and then searches, in the same order as SetFreq, but does not touch the chip,
// the mutex or the user count.
LStatus XDevPixClockTiCdce913::ValidateFreq(unsigned int kHz) const
{
    SSettings settings = {};
    settings.m_uiFrequency = kHz;
    if (GetHardcodedSettings(settings))
        return LStatus_OK;
    return FindBestPllParam(settings) ? LStatus_OK : LStatus_FAIL;
}

// --- Chip access -----------------------------------------------------------

LStatus XDevPixClockTiCdce913::WriteReg(XI2cDevAuto& session, unsigned int reg, unsigned char value)
{
    // Callers pass the bare register offset; the byte-access flag is added here and in ReadReg, so
    // it must not be part of the register constants.
    const LStatus status = session.Write(sc_uiByteAccess | reg, value);
    VLN_ASSERT(LSUCCESS(status));
    return status;
}

LStatus XDevPixClockTiCdce913::ReadReg(XI2cDevAuto& session, unsigned int reg, unsigned char& value)
{
    const LStatus status = session.Read(sc_uiByteAccess | reg, value);
    VLN_ASSERT(LSUCCESS(status));
    return status;
}

// Writes one complete set of settings. The callers in this class hold the mutex. The first failed
// transfer stops the sequence, because each later step is tied to the status, and the PLL is then
// not switched on.
LStatus XDevPixClockTiCdce913::SetParam(const SSettings& settings)
{
    XI2cDevAuto session(m_oI2cDev);
    if (!VLN_ASSERT(session.IsOpened()))
        return LStatus_FAIL;

    // The fields are packed without gaps: N takes 12 bits, R 9, Q 6, P 3 and the VCO range 2. The
    // 98304 kHz table entry (N 2119, R 37, Q 29, P 2, range 3) becomes 0x84, 0x71, 0x2B, 0xAB.
    const unsigned char pll[4] = {
        static_cast<unsigned char>(settings.m_uiN >> 4),
        static_cast<unsigned char>(((settings.m_uiN & 0x0F) << 4) | ((settings.m_uiR >> 5) & 0x0F)),
        static_cast<unsigned char>(((settings.m_uiR & 0x1F) << 3) | ((settings.m_uiQ >> 3) & 0x07)),
        static_cast<unsigned char>(((settings.m_uiQ & 0x07) << 5) | ((settings.m_uiP & 0x07) << 2) |
                                   (settings.m_uiVcoRange & 0x03)),
    };

    // This value includes bit 0x10, which FracPllEnable uses for off, so the PLL stays off while
    // its registers change.
    LStatus status = WriteReg(session, sc_uiRegControl, 0x15);
    if (LSUCCESS(status))
        status = WriteReg(session, sc_uiRegOutputCfg, m_iClockSelect != 0 ? 0x0F : 0x6A);
    const unsigned int pllRegs[4] = {sc_uiRegPll0, sc_uiRegPll1, sc_uiRegPll2, sc_uiRegPll3};
    for (unsigned int i = 0; i < 4 && LSUCCESS(status); ++i)
        status = WriteReg(session, pllRegs[i], pll[i]);

    unsigned char pdivHigh = 0;
    unsigned char pdivLow = 0;
    if (LSUCCESS(status))
        status = ReadReg(session, sc_uiRegPdivHigh, pdivHigh);
    if (LSUCCESS(status))
        status = ReadReg(session, sc_uiRegPdivLow, pdivLow);
    // The divider has ten bits. Its top two share a register with six other bits, which are kept
    // as read. If a read failed this still computes, but the status blocks the writes below.
    pdivHigh = static_cast<unsigned char>((pdivHigh & 0xFC) | ((settings.m_uiPdiv >> 8) & 0x03));
    pdivLow = static_cast<unsigned char>(settings.m_uiPdiv & 0xFF);

    // With the second clock selected, two further dividers get the same value in seven bits, and
    // their top bit is kept as read.
    if (m_iClockSelect != 0)
    {
        const unsigned int others[2] = {sc_uiRegPdiv2, sc_uiRegPdiv3};
        for (unsigned int i = 0; i < 2 && LSUCCESS(status); ++i)
        {
            unsigned char value = 0;
            status = ReadReg(session, others[i], value);
            if (LSUCCESS(status))
                status = WriteReg(session, others[i],
                                  static_cast<unsigned char>((value & 0x80) | (settings.m_uiPdiv & 0x7F)));
        }
    }
    if (LSUCCESS(status))
        status = WriteReg(session, sc_uiRegPdivHigh, pdivHigh);
    if (LSUCCESS(status))
        status = WriteReg(session, sc_uiRegPdivLow, pdivLow);
    // Comes last, so that the PLL starts with its complete settings. FracPllEnable opens its own
    // session while this one is still open, so the device has to accept nested sessions.
    if (LSUCCESS(status))
        status = FracPllEnable(1);
    return status;
}

LStatus XDevPixClockTiCdce913::FracPllEnable(int enable)
{
    XI2cDevAuto session(m_oI2cDev);
    if (!VLN_ASSERT(session.IsOpened()))
        return LStatus_FAIL;
    unsigned char control = 0;
    LStatus status = ReadReg(session, sc_uiRegControl, control);
    if (LFAILED(status))
        return status;
    // Keeps the bits in 0x6C, sets bit 0 and uses bit 0x10 as the off switch. A control value of
    // 0x15 becomes 0x05 when enabled, and 0x05 becomes 0x15 when disabled.
    control = static_cast<unsigned char>((control & 0x6C) | 0x01 | (enable ? 0x00 : 0x10));
    return WriteReg(session, sc_uiRegControl, control);
}

// --- Shared use ------------------------------------------------------------

LStatus XDevPixClockTiCdce913::SetFreq(unsigned int kHz)
{
    OsMutexGuard guard(*m_roServices.m_poServicesCore->m_poOs, m_poMutex, OsServices::sc_uiWaitForever);
    if (!VLN_ASSERT(guard.IsAcquired()))
        return LStatus_FAIL;

    // A frequency already running gains a user (0 is no frequency: the chip
    // is off then).
    if (m_uiCurrentFreq != 0 && kHz == m_uiCurrentFreq)
    {
        ++m_uiRefCount;
        return LStatus_OK;
    }
    // The chip gives out one frequency, so a different one is refused until the present users have
    // gone. A frequency of 0 gets past this test when nobody holds the chip, but then fails the
    // search.
    if (!VLN_ASSERT(m_uiRefCount == 0))
        return LStatus_FAIL;

    SSettings settings = {};
    settings.m_uiFrequency = kHz;
    if (!GetHardcodedSettings(settings) && !FindBestPllParam(settings))
    {
        OsServices::WriteMsg("XDevPixClockTiCdce913::%s | Not able to find param for frequency %d KHz \n", "SetFreq",
                             static_cast<int>(kHz));
        VLN_ASSERT(false);
        return LStatus_FAIL;
    }
    const LStatus status = SetParam(settings);
    if (!VLN_ASSERT(LSUCCESS(status)))
        return status;
    // The frequency and the count change only once the chip has taken the settings, so a failed
    // call leaves no user behind.
    m_uiCurrentFreq = kHz;
    ++m_uiRefCount;
    return LStatus_OK;
}

LStatus XDevPixClockTiCdce913::GetFreq(unsigned int&) const
{
    return LStatus_UNSUPPORTED;
}

// Gives back one user taken by SetFreq. Only the last one touches the chip, and a call with no
// user left succeeds without doing anything.
LStatus XDevPixClockTiCdce913::Disable()
{
    OsMutexGuard guard(*m_roServices.m_poServicesCore->m_poOs, m_poMutex, OsServices::sc_uiWaitForever);
    if (!guard.IsAcquired())
        return LStatus_FAIL;
    LStatus status = LStatus_OK;
    if (m_uiRefCount == 1)
    {
        // The last user is gone whether or not the chip took the power-down.
        status = FracPllEnable(0);
        m_uiCurrentFreq = 0;
        m_uiRefCount = 0;
    }
    else if (m_uiRefCount > 1)
    {
        --m_uiRefCount;
    }
    return status;
}

// A nonzero mode gives back one user, as Disable does, and does not clear the whole count: with
// three users, two remain and the clock keeps running. Mode 0 does nothing.
LStatus XDevPixClockTiCdce913::Reset(int mode)
{
    if (mode == 0)
        return LStatus_OK;
    OsMutexGuard guard(*m_roServices.m_poServicesCore->m_poOs, m_poMutex, OsServices::sc_uiWaitForever);
    VLN_ASSERT(guard.IsAcquired());
    LStatus status = LStatus_OK;
    if (m_uiRefCount == 1)
    {
        status = FracPllEnable(0);
        m_uiCurrentFreq = 0;
    }
    if (m_uiRefCount != 0)
        --m_uiRefCount;
    return status;
}

// Programs a ratio chosen by the caller, without the table or the search. It counts no user: a
// later SetFreq for the same frequency just joins it, and one for another frequency may reprogram
// the chip.
LStatus XDevPixClockTiCdce913::SetParam(const SPllParam& param)
{
    OsMutexGuard guard(*m_roServices.m_poServicesCore->m_poOs, m_poMutex, OsServices::sc_uiWaitForever);
    if (!VLN_ASSERT(guard.IsAcquired()))
        return LStatus_FAIL;
    // Users hold the running frequency: it is not changed under them.
    if (!VLN_ASSERT(m_uiRefCount == 0))
        return LStatus_FAIL;

    SSettings settings = {};
    settings.m_uiN = param.uiN;
    settings.m_uiPdiv = param.uiP;
    CompleteSettings(param.uiM, settings);
    const LStatus status = SetParam(settings);
    // The output is given in MHz and kept in whole kHz, cut off, since SetFreq compares its
    // request with this value.
    if (LSUCCESS(status))
        m_uiCurrentFreq = static_cast<unsigned int>(param.dOutput * 1000.0);
    return status;
}

// --- Routing and fine adjustment -------------------------------------------

LStatus XDevPixClockTiCdce913::RouteOnCrtc(int enable, XDevCrtc* crtc)
{
    if (!VLN_ASSERT(crtc != nullptr))
        return LStatus_FAIL;
    // Remembered even when routing is switched off or no FPGA client exists, because the fine
    // adjustment methods look up their client through it. The CRTC is not owned and must outlive
    // that use.
    m_poCrtc = crtc;
    if (!enable)
        return LStatus_OK;
    XDevFpgaClient* client = XDevFpga::GetFpgaClient(crtc);
    // Without an FPGA client there is no clock switch to set, which counts as success here, unlike
    // in FineAdjust.
    if (client == nullptr)
        return LStatus_OK;
    const LStatus status = client->SetClkSel(m_iClockSelect != 0 ? XDevFpgaClient::eClkSel1 : XDevFpgaClient::eClkSel0);
    VLN_ASSERT(LSUCCESS(status));
    return status;
}

LStatus XDevPixClockTiCdce913::FineAdjust(unsigned int value)
{
    if (!VLN_ASSERT(m_poCrtc != nullptr))
        return LStatus_FAIL;
    XDevFpgaClient* client = XDevFpga::GetFpgaClient(m_poCrtc);
    if (!VLN_ASSERT(client != nullptr))
        return LStatus_FAIL;
    const LStatus status = client->FineAdjustPll(m_poCrtc->GetIndex(), value);
    VLN_ASSERT(LSUCCESS(status));
    return status;
}

LStatus XDevPixClockTiCdce913::GetFineAdjustValues(unsigned int& low, unsigned int& high, unsigned int& unused) const
{
    if (!VLN_ASSERT(m_poCrtc != nullptr))
        return LStatus_FAIL;
    XDevFpgaClient* client = XDevFpga::GetFpgaClient(m_poCrtc);
    if (!VLN_ASSERT(client != nullptr))
        return LStatus_FAIL;
    // Works on copies so that low and high keep the caller's values if the client fails. The third
    // argument is handed through directly and has no such protection.
    uint32_t lowValue = low;
    uint32_t highValue = high;
    const LStatus status = client->FineAdjustValues(m_poCrtc->GetIndex(), lowValue, highValue, unused);
    if (!VLN_ASSERT(LSUCCESS(status)))
        return status;
    low = lowValue;
    high = highValue;
    return status;
}
