/*
 * Finds multipliers and dividers for two PLLs in series and programs two pixel clocks with them.
 * The constructor copies both clocks' limits into the solver, which then builds its prime and
 * divisor tables. For a requested frequency, GenFreq searches divider and multiplier pairs, and
 * Balance reshapes each promising pair until both PLLs are within limits. ValidateFreq stops after
 * solving, while SetFreq goes on to write the result to the first clock and then the second. The
 * solver works in MHz, the public methods in kHz.
 */
#include "XDevPixClock_Cascade.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "VlnAssert.h"
#include "XDevFpga.h"
#include "XDevFpgaClient.h"

// The cascade's constructor copies one structure over the other with memcpy, so a change to either
// layout has to stop the build.
static_assert(sizeof(XCascadePllGen::SPll) == sizeof(XDevPixClock::SPllParamLimits),
              "a PLL's limits have the layout of the pixel clock's");

namespace
{

unsigned int RoundToUnsigned(double value)
{
    // Halves round up, so 2.5 gives 3; zero and negative values give 0 instead of an undefined
    // conversion.
    return value <= 0.0 ? 0u : static_cast<unsigned int>(value + 0.5);
}

bool Within(double value, double low, double high)
{
    return value >= low && value <= high;
}

bool Within(uint32_t value, uint32_t low, uint32_t high)
{
    return value >= low && value <= high;
}

unsigned int Ceiling(double value)
{
    return static_cast<unsigned int>(std::ceil(value));
}

} // namespace

// ---------------------------------------------------------------------------
// Solver

XCascadePllGen::XCascadePllGen()
{
    // The table is all zero until InitFreqSynthesizer fills it. GetPrimeDivisor must not run
    // before that, as it would divide by zero.
    std::memset(m_auiPrimes, 0, sizeof(m_auiPrimes));
}

void XCascadePllGen::GenPrimeNumber()
{
    // The leading 1 is not a prime: it lets GenFreq try 1 as the second multiplier. Code that
    // factors numbers starts at index 1 to pass over it.
    m_auiPrimes[0] = 1;
    m_auiPrimes[1] = 2;
    unsigned int count = 2;
    for (uint32_t candidate = 3; count < sc_uiPrimeCount; candidate += 2)
    {
        bool prime = true;
        // Candidates are odd, so the division starts at 3 (index 2) and stops at the candidate's
        // square root.
        for (unsigned int i = 2; i < count && m_auiPrimes[i] * m_auiPrimes[i] <= candidate; ++i)
            if (candidate % m_auiPrimes[i] == 0)
            {
                prime = false;
                break;
            }
        if (prime)
            m_auiPrimes[count++] = candidate;
    }
}

// Lists the prime factors in ascending order after a leading 1, fills the rest with 0 and returns
// the count including that 1: 12 gives 1, 2, 2, 3 and returns 4. Factors beyond the prime table or
// the array size are not listed, so the product can be smaller than n.
unsigned int XCascadePllGen::GetPrimeDivisor(unsigned int n, unsigned int* factors)
{
    factors[0] = 1;
    unsigned int count = 1;
    for (unsigned int i = 1; i < sc_uiPrimeCount && count < sc_uiMaxFactors; ++i)
    {
        const unsigned int prime = m_auiPrimes[i];
        if (n < prime)
            break;
        while (n % prime == 0 && count < sc_uiMaxFactors)
        {
            factors[count++] = prime;
            n /= prime;
        }
    }
    for (unsigned int i = count; i < sc_uiMaxFactors; ++i)
        factors[i] = 0;
    return count;
}

void XCascadePllGen::InitFreqSynthesizer(SFreqSys& sys)
{
    GenPrimeNumber();
    const unsigned int maxD = sys.sPll2.sMax.uiM;
    m_dauiDivisors.SetSize(static_cast<int>(maxD + 1));
    m_dauiDivisors[0] = 1;
    for (unsigned int i = 1; i <= maxD; ++i)
    {
        unsigned int factors[sc_uiMaxFactors];
        const unsigned int count = GetPrimeDivisor(i, factors);
        // i over its smallest prime factor; 1 for 1 and the primes.
        unsigned int product = 1;
        // Index 1 holds the smallest prime, so the product starts at index 2: 12 gives 2 * 3 = 6,
        // while 7 has only two entries and stays at 1.
        if (count > 2)
            for (unsigned int f = 2; f < count; ++f)
                product *= factors[f];
        m_dauiDivisors[static_cast<int>(i)] = product;
    }
}

unsigned int XCascadePllGen::GetDivisor(unsigned int d) const
{
    return d < static_cast<unsigned int>(m_dauiDivisors.GetCount()) ? m_dauiDivisors[static_cast<int>(d)] : 0u;
}

int XCascadePllGen::CheckPll(const SPll& limits, const XDevPixClock::SPllParam& pll)
{
    return Within(pll.dInput, limits.sMin.dInput, limits.sMax.dInput) &&
                   Within(pll.dComparison, limits.sMin.dComparison, limits.sMax.dComparison) &&
                   Within(pll.dVco, limits.sMin.dVco, limits.sMax.dVco) &&
                   Within(pll.dOutput, limits.sMin.dOutput, limits.sMax.dOutput) &&
                   Within(pll.uiN, limits.sMin.uiN, limits.sMax.uiN) &&
                   Within(pll.uiM, limits.sMin.uiM, limits.sMax.uiM) &&
                   Within(pll.uiP, limits.sMin.uiP, limits.sMax.uiP)
               ? 1
               : 0;
}

// Fills in the derived frequencies and returns the output, or 0.0 if any limit is broken. Input
// 100 with M = 4, N = 40 and P = 2 gives a comparison of 25, a VCO of 1000 and an output of 500.
// The fields are written even on failure, because Balance reads them to choose its correction.
double XCascadePllGen::CalculatePll(const SPll& limits, XDevPixClock::SPllParam& pll)
{
    pll.dComparison = pll.uiM != 0 ? pll.dInput / pll.uiM : 0.0;
    pll.dVco = pll.dComparison * pll.uiN;
    pll.dOutput = pll.uiP != 0 ? pll.dVco / pll.uiP : 0.0;
    return CheckPll(limits, pll) ? pll.dOutput : 0.0;
}

double XCascadePllGen::Calculate(const SFreqSys& sys, SFreqParam& p)
{
    const double first = CalculatePll(sys.sPll1, p.sPll1);
    // The second PLL runs from the first one's output even when that one is
    // out of its limits.
    p.sPll2.dInput = p.sPll1.dOutput;
    const double second = CalculatePll(sys.sPll2, p.sPll2);
    return first != 0.0 && second != 0.0 ? second : 0.0;
}

// Tries to bring a pair of PLLs within limits without changing the overall ratio: whatever one
// step multiplies in, it also divides out or takes from the other PLL. The steps run in order on
// the frequencies last calculated, and a later recalculation replaces an earlier failure. The
// contents of p are altered even when 0 is returned.
int XCascadePllGen::Balance(const SFreqSys& sys, SFreqParam& p)
{
    double result = Calculate(sys, p);
    if (result != 0.0)
        return 1;
    XDevPixClock::SPllParam& one = p.sPll1;
    XDevPixClock::SPllParam& two = p.sPll2;

    if (one.dVco > sys.sPll1.sMax.dVco)
    {
        // Giving the first PLL the smaller multiplier lowers its VCO: with 40 and 10 exchanged it
        // drops to a quarter.
        if (one.uiN > two.uiN && one.uiN <= sys.sPll2.sMax.uiN)
        {
            const uint32_t swap = one.uiN;
            one.uiN = two.uiN;
            two.uiN = swap;
            result = Calculate(sys, p);
        }
        else
        {
            const unsigned int product = one.uiN * two.uiN;
            unsigned int factors[sc_uiMaxFactors];
            const unsigned int count = GetPrimeDivisor(product, factors);
            const unsigned int hi = static_cast<unsigned int>(two.uiN * one.dVco / sys.sPll1.sMin.dVco);
            const unsigned int lo = static_cast<unsigned int>(two.uiN * one.dVco / sys.sPll1.sMax.dVco);
            bool found = false;
            for (unsigned int i = count - 1; i >= 1; --i)
                if (factors[i] > lo && factors[i] < hi)
                {
                    one.uiN = factors[i];
                    two.uiN = product / factors[i];
                    found = true;
                    break;
                }
            if (found)
                result = Calculate(sys, p);
            else
            {
                // The first PLL gets the largest prime and the second the rest: a product of 60
                // splits into 5 and 12. The rest must lie strictly between lo and hi and below the
                // second PLL's largest multiplier.
                const unsigned int largest = factors[count - 1];
                const unsigned int q = largest != 0 ? product / largest : 0;
                if (lo < q && q < hi)
                {
                    if (q < sys.sPll2.sMax.uiN)
                    {
                        two.uiN = q;
                        one.uiN = largest;
                        result = Calculate(sys, p);
                    }
                    else
                        result = 0.0;
                }
                else if (q >= sys.sPll2.sMax.uiN)
                    result = 0.0;
                else
                {
                    // Smallest whole factor that brings the VCO down to its maximum: 1500 against
                    // 1000 gives 2, so the VCO becomes 750. The second multiplier grows by the
                    // same factor to make up for it, and both limits are checked before either
                    // value changes.
                    const unsigned int c = Ceiling(one.dVco / sys.sPll1.sMax.dVco);
                    if (one.uiM * c > sys.sPll1.sMax.uiM || two.uiN * c > sys.sPll2.sMax.uiN)
                        result = 0.0;
                    else
                    {
                        one.uiM *= c;
                        two.uiN *= c;
                        result = Calculate(sys, p);
                    }
                }
            }
        }
    }
    // The second PLL's input is too slow, so the first multiplier is raised and the last divider
    // takes the same factor back out. An input of 8 with a minimum of 10 gives 2, hence 16.
    if (two.dInput < sys.sPll2.sMin.dInput && two.dInput > 0.0)
    {
        const unsigned int c = Ceiling(sys.sPll2.sMin.dInput / two.dInput);
        one.uiN *= c;
        two.uiP *= c;
        result = Calculate(sys, p);
    }
    // Raising multiplier and output divider together lifts the VCO but leaves this PLL's output,
    // and so the second PLL's input, where it was.
    if (one.dVco < sys.sPll1.sMin.dVco && one.dVco > 0.0)
    {
        const unsigned int c = static_cast<unsigned int>(sys.sPll1.sMin.dVco / one.dVco);
        one.uiP *= c;
        one.uiN *= c;
        result = Calculate(sys, p);
    }
    // Moves the second VCO up towards its maximum by a whole factor at the same output: 300 with a
    // maximum of 1000 gives 3, hence 900.
    if (two.dVco < sys.sPll2.sMax.dVco && two.dVco > 0.0)
    {
        const unsigned int c = static_cast<unsigned int>(sys.sPll2.sMax.dVco / two.dVco);
        two.uiP *= c;
        two.uiN *= c;
        result = Calculate(sys, p);
    }
    return result != 0.0 ? 1 : 0;
}

// Takes dTarget and the first PLL's input from p and returns 1 with the best solution found.
// InitFreqSynthesizer must have run for the same limits. On a failed search p keeps the scaled
// target and no usable dividers.
int XCascadePllGen::GenFreq(SFreqSys sys, SFreqParam& p)
{
    const double requested = p.dTarget;
    // A target of 0 (or below) would double for ever.
    if (!(requested > 0.0) || !(p.sPll1.dInput > 0.0))
        return 0;
    double target = requested;
    uint32_t postDivider = 1;
    // Searches at 400 or above and lets the last divider undo the doubling: 148.5 becomes 594 with
    // a divider of 4.
    while (target < 400.0)
    {
        target *= 2.0;
        postDivider *= 2;
    }
    p.dTarget = target;
    // Error in whole parts per million; the loops end as soon as it reaches 0.
    p.iError = 100;
    const double ratio = target / p.sPll1.dInput;
    // Allows 100 parts per million of the ratio at first: a ratio of 4 may be off by less than
    // 0.0004.
    double tolerance = ratio * 100.0 / 1000000.0;
    if (sys.sPll2.sMin.uiM > sys.sPll2.sMax.uiM)
        return 0;

    int result = 0;
    for (uint32_t d2 = sys.sPll2.sMin.uiM; d2 <= sys.sPll2.sMax.uiM && p.iError != 0; ++d2)
    {
        uint32_t d1 = GetDivisor(d2);
        if (d1 > sys.sPll1.sMax.uiM)
            continue;
        // Adding d2 for each step of d1 keeps total equal to d1 * d2, the divider of both stages
        // together.
        for (uint32_t total = d1 * d2; d1 <= sys.sPll1.sMax.uiM && p.iError != 0; total += d2, ++d1)
        {
            const double need = ratio * total;
            // The second multiplier is 1 or a prime, no larger than its limit or the whole
            // multiplier needed; the first one supplies the remainder. A need of 60 with m2 = 5
            // leaves m1 = 12.
            const unsigned int limit = std::min(sys.sPll2.sMax.uiN, RoundToUnsigned(need));
            for (unsigned int i = 0; i < sc_uiPrimeCount && m_auiPrimes[i] <= limit && p.iError != 0; ++i)
            {
                const uint32_t m2 = m_auiPrimes[i];
                uint32_t m1 = RoundToUnsigned(need / m2);
                if (m1 < 1)
                    m1 = 1;
                if (!Within(m1, sys.sPll1.sMin.uiN, sys.sPll1.sMax.uiN))
                    continue;
                const double error = std::fabs(static_cast<double>(m1) * m2 / total - ratio);
                if (!(error < tolerance))
                    continue;
                // Balance alters what it is given, so it works on a copy and the best solution so
                // far survives a failure.
                SFreqParam candidate = p;
                candidate.sPll1.uiN = m1;
                candidate.sPll1.uiM = d1;
                candidate.sPll1.uiP = 1;
                candidate.sPll2.uiN = m2;
                candidate.sPll2.uiM = d2;
                candidate.sPll2.uiP = postDivider;
                candidate.dTarget = requested;
                if (!Balance(sys, candidate))
                    continue;
                // Measured on the balanced output against the original request: 99.95 for a
                // requested 100 is about 500.
                candidate.iError =
                    static_cast<int32_t>(std::fabs(requested - candidate.sPll2.dOutput) * 1000000.0 / requested);
                // From here on only a strictly closer ratio is accepted, so of two equal
                // candidates the earlier one stays.
                tolerance = error;
                p = candidate;
                result = 1;
            }
        }
    }
    return result;
}

// ---------------------------------------------------------------------------
// Cascaded pixel clock

XDevPixClockCascade::XDevPixClockCascade(unsigned int referenceKHz, XDevPixClock& first, XDevPixClock& second)
    : m_uiReferenceKHz(referenceKHz), m_roFirst(first), m_roSecond(second), m_poGen(new XCascadePllGen)
{
    // The two clocks are only referenced and must outlive this object; the generator is owned and
    // is freed by the destructor even if a check below fails.
    std::memset(&m_oSys, 0, sizeof(m_oSys));
    SPllParamLimits limits;
    // A clock that gives no limits cannot be solved for.
    if (!VLN_ASSERT(first.GetParamLimits(limits) == 0))
    {
        m_bIsValid = 0;
        return;
    }
    std::memcpy(&m_oSys.sPll1, &limits, sizeof(limits));
    if (!VLN_ASSERT(second.GetParamLimits(limits) == 0))
    {
        m_bIsValid = 0;
        return;
    }
    std::memcpy(&m_oSys.sPll2, &limits, sizeof(limits));
    // Needs both sets of limits, since the second PLL's largest M sets the size of the divisor
    // table.
    m_poGen->InitFreqSynthesizer(m_oSys);
}

XDevPixClockCascade::~XDevPixClockCascade()
{
    delete m_poGen;
}

LStatus XDevPixClockCascade::Reset(int mode)
{
    // Both clocks are reset even if the first one fails; the first one's error takes precedence.
    const LStatus first = m_roFirst.Reset(mode);
    const LStatus second = m_roSecond.Reset(mode);
    return first < 0 ? first : second;
}

LStatus XDevPixClockCascade::Disable()
{
    const LStatus first = m_roFirst.Disable();
    const LStatus second = m_roSecond.Disable();
    return first < 0 ? first : second;
}

LStatus XDevPixClockCascade::GetFreq(unsigned int&) const
{
    return LStatus_UNSUPPORTED;
}

LStatus XDevPixClockCascade::Solve(unsigned int kHz, XCascadePllGen::SFreqParam& p) const
{
    // Cleared before the checks, so the caller gets defined contents on an early failure too.
    std::memset(&p, 0, sizeof(p));
    if (!VLN_ASSERT(IsValid()))
        return LStatus_INVALID_PARAM;
    // No clock of 0 kHz: the search would never end.
    if (kHz == 0)
        return LStatus_INVALID_PARAM;
    p.sPll1.dInput = m_uiReferenceKHz / 1000.0;
    p.dTarget = kHz / 1000.0;
    if (!m_poGen->GenFreq(m_oSys, p))
        return LStatus_INVALID_PARAM;
    // Back to whole kHz, with the fraction cut off, to confirm that the output really lies within
    // sc_uiToleranceKHz of the request.
    const long long made = static_cast<long long>(p.sPll2.dOutput * 1000.0);
    if (!VLN_ASSERT(std::llabs(made - static_cast<long long>(kHz)) <= sc_uiToleranceKHz))
        return LStatus_INVALID_PARAM;
    return LStatus_OK;
}

LStatus XDevPixClockCascade::ValidateFreq(unsigned int kHz) const
{
    // Runs the full search and discards the result; neither clock is touched.
    XCascadePllGen::SFreqParam p;
    return Solve(kHz, p);
}

LStatus XDevPixClockCascade::SetFreq(unsigned int kHz)
{
    XCascadePllGen::SFreqParam p;
    if (Solve(kHz, p) < 0)
        return LStatus_FAIL;
    // The first PLL feeds the second, so it is set first. If the second call fails, the first
    // clock keeps its new parameters.
    LStatus status = m_roFirst.SetParam(p.sPll1);
    if (status < 0)
        return status;
    status = m_roSecond.SetParam(p.sPll2);
    return status < 0 ? status : LStatus_OK;
}

LStatus XDevPixClockCascade::RouteOnCrtc(int enable, XDevCrtc* crtc)
{
    if (!VLN_ASSERT(crtc != nullptr))
        return LStatus_FAIL;
    // Switching off changes nothing: the clock selection stays as it was.
    if (enable == 0)
        return LStatus_OK;
    XDevFpgaClient* client = XDevFpga::GetFpgaClient(crtc);
    // Without an FPGA client there is no selector to set, which counts as success.
    if (client == nullptr)
        return LStatus_OK;
    const LStatus status = client->SetClkSel(XDevFpgaClient::eClkSel0);
    VLN_ASSERT(status >= 0);
    return status;
}
