/*
 * Simulates a clock synthesizer and lets a test check what the driver programmed. Hooks on all 256
 * register numbers log the writes, and the getters decode the PLL fields from the stored bytes and
 * derive the resulting frequencies.
 */
#include "SimCdce913.h"

SimCdce913::SimCdce913() : SimI2cRegDevice(1)
{
    for (uint32_t reg = 0; reg < 0x100; ++reg)
        Hook(static_cast<uint8_t>(reg));
}

void SimCdce913::Hook(uint8_t reg)
{
    OnWriteReg(reg,
               [this](uint32_t number, uint8_t value)
               {
                   std::lock_guard<std::mutex> lock(m_oLogLock);
                   // Numbers without the byte-access flag belong to block transfers. The log keeps
                   // only the low seven bits, so both access forms of a register look alike there.
                   if ((number & sc_ucByteAccess) == 0)
                       ++m_iBlockWrites;
                   m_aoWrites.push_back(SWrite{static_cast<uint8_t>(number & 0x7F), value});
               });
}

void SimCdce913::SetReg(uint8_t reg, uint8_t value)
{
    Poke(sc_ucByteAccess | reg, value);
}

uint8_t SimCdce913::GetReg(uint8_t reg) const
{
    return Peek(sc_ucByteAccess | reg);
}

// N has 12 bits: 0x01 in register 0x18 and 0x60 in 0x19 give 22.
uint32_t SimCdce913::GetN() const
{
    return (static_cast<uint32_t>(GetReg(0x18)) << 4) | (GetReg(0x19) >> 4);
}

uint32_t SimCdce913::GetR() const
{
    return (static_cast<uint32_t>(GetReg(0x19) & 0x0F) << 5) | (GetReg(0x1A) >> 3);
}

uint32_t SimCdce913::GetQ() const
{
    return (static_cast<uint32_t>(GetReg(0x1A) & 0x07) << 3) | (GetReg(0x1B) >> 5);
}

uint32_t SimCdce913::GetP() const
{
    return (GetReg(0x1B) >> 2) & 0x07;
}

uint32_t SimCdce913::GetVcoRange() const
{
    return GetReg(0x1B) & 0x03;
}

uint32_t SimCdce913::GetPdiv() const
{
    return (static_cast<uint32_t>(GetReg(0x02) & 0x03) << 8) | GetReg(0x03);
}

// Recovers M from N * 2^P = M * Q + R: N 22, P 2, Q 22 and R 0 give 88 / 22 = 4. Returns 0 when
// the fields fit no whole M, and the frequencies then read 0 as well.
uint32_t SimCdce913::GetM() const
{
    const uint32_t q = GetQ();
    const uint32_t nPrime = GetN() << GetP();
    const uint32_t r = GetR();
    if (q == 0 || nPrime < r || (nPrime - r) % q != 0)
        return 0;
    return (nPrime - r) / q;
}

double SimCdce913::GetVcoMHz() const
{
    const uint32_t m = GetM();
    return m == 0 ? 0.0 : 27.0 * GetN() / m;
}

// From the 27 MHz input, N 22 and M 4 give a 148.5 MHz VCO; a divider of 2 makes that 74250 kHz.
double SimCdce913::GetOutputKHz() const
{
    const uint32_t pdiv = GetPdiv();
    return pdiv == 0 ? 0.0 : GetVcoMHz() * 1000.0 / pdiv;
}

// Runs only with bit 0 set and bit 4 clear.
bool SimCdce913::IsPllRunning() const
{
    const uint8_t control = GetReg(0x01);
    return (control & 0x01) != 0 && (control & 0x10) == 0;
}

std::vector<SimCdce913::SWrite> SimCdce913::GetWrites() const
{
    std::lock_guard<std::mutex> lock(m_oLogLock);
    return m_aoWrites;
}

int SimCdce913::GetBlockWrites() const
{
    std::lock_guard<std::mutex> lock(m_oLogLock);
    return m_iBlockWrites;
}

void SimCdce913::ClearLog()
{
    std::lock_guard<std::mutex> lock(m_oLogLock);
    m_aoWrites.clear();
    m_iBlockWrites = 0;
}
