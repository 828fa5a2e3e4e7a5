/*
 * Holds the identity and build registers of a microcontroller and counts logged writes that
 * changed several bits at once.
 */
#include "SimPmcMicroController.h"

#include <bitset>

namespace
{
constexpr uint8_t sc_ucPmcRegIdentity = 0x2A;
constexpr uint8_t sc_ucPmcRegBuild = 0x60;
} // namespace

SimPmcMicroController::SimPmcMicroController()
{
    SetIdentity("PMC_UC");
    SetBuild({0x01, 0x01, 0x00, 0x00});
}

void SimPmcMicroController::SetIdentity(const std::string& text)
{
    // Fills all six bytes: shorter text is padded with 0 and longer text is cut.
    for (unsigned int i = 0; i < 6; ++i)
        Poke(sc_ucPmcRegIdentity + i, i < text.size() ? static_cast<uint8_t>(text[i]) : 0);
}

void SimPmcMicroController::SetBuild(const std::vector<uint8_t>& bytes)
{
    for (unsigned int i = 0; i < 4; ++i)
        Poke(sc_ucPmcRegBuild + i, i < bytes.size() ? bytes[i] : 0);
}

unsigned int SimPmcMicroController::GetMultiBitWrites(uint8_t reg) const
{
    unsigned int count = 0;
    // Changing 0x01 to 0x06 flips three bits and counts once; 0x01 to 0x03 flips one and does not
    // count.
    for (const SAccess& access : GetAccesses())
        if (access.m_bWrite && access.m_ucReg == reg &&
            std::bitset<8>(static_cast<uint8_t>(access.m_ucOld ^ access.m_ucValue)).count() > 1)
            ++count;
    return count;
}
