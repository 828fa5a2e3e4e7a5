/*
 * Keeps a 128-bit mask of the targets that have a buffer and one such mask per input of the
 * targets it feeds; an input is ready when its mask is contained in the first. Init has to succeed
 * before the setters have an effect: without the lock they return silently and IsInputReady
 * answers false. Release destroys the lock but leaves the masks as they were.
 */
#include "TargetBufferChecker.h"

TargetBufferChecker::TargetBufferChecker(OsServices& os)
    : m_roOs(os), m_poLock(nullptr), m_oAvailable(), m_aoInputTargets()
{
}

bool TargetBufferChecker::Init()
{
    // A repeated call keeps the lock already made instead of leaking it.
    if (m_poLock != nullptr)
        return true;
    if (m_roOs.SpinLock_Create(m_poLock) == 0)
    {
        m_poLock = nullptr;
        return false;
    }
    return true;
}

void TargetBufferChecker::Release()
{
    if (m_poLock != nullptr)
        m_roOs.SpinLock_Destroy(m_poLock);
    m_poLock = nullptr;
}

void TargetBufferChecker::AddTargetToInput(unsigned int input, unsigned int target)
{
    if (m_poLock == nullptr || input >= sc_uiInputs || target >= sc_uiTargets)
        return;
    m_roOs.SpinLock_Lock(m_poLock);
    // Target 70 is bit 6 of word 1 (70 / 64 = 1, 70 % 64 = 6). The constant is 64 bits wide
    // because the shift goes up to 63.
    m_aoInputTargets[input].aui64Words[target / 64] |= 1ull << (target % 64);
    m_roOs.SpinLock_Unlock(m_poLock);
}

void TargetBufferChecker::RemoveTargetFromInput(unsigned int input, unsigned int target)
{
    if (m_poLock == nullptr || input >= sc_uiInputs || target >= sc_uiTargets)
        return;
    m_roOs.SpinLock_Lock(m_poLock);
    m_aoInputTargets[input].aui64Words[target / 64] &= ~(1ull << (target % 64));
    m_roOs.SpinLock_Unlock(m_poLock);
}

void TargetBufferChecker::ClearInputTargets(unsigned int input)
{
    if (m_poLock == nullptr || input >= sc_uiInputs)
        return;
    m_roOs.SpinLock_Lock(m_poLock);
    m_aoInputTargets[input] = Mask();
    m_roOs.SpinLock_Unlock(m_poLock);
}

void TargetBufferChecker::SetTargetAvailability(unsigned int target, bool available)
{
    if (m_poLock == nullptr || target >= sc_uiTargets)
        return;
    const uint64_t bit = 1ull << (target % 64);
    m_roOs.SpinLock_Lock(m_poLock);
    if (available)
        m_oAvailable.aui64Words[target / 64] |= bit;
    else
        m_oAvailable.aui64Words[target / 64] &= ~bit;
    m_roOs.SpinLock_Unlock(m_poLock);
}

bool TargetBufferChecker::IsInputReady(unsigned int input) const
{
    if (m_poLock == nullptr || input >= sc_uiInputs)
        return false;
    m_roOs.SpinLock_Lock(m_poLock);
    bool ready = true;
    for (uint32_t w = 0; w < 2; ++w)
    {
        const uint64_t wanted = m_aoInputTargets[input].aui64Words[w];
        // Wanted 0b101 against available 0b100 leaves 0b100, which differs from the wanted bits,
        // so the input is not ready.
        if ((wanted & m_oAvailable.aui64Words[w]) != wanted)
            ready = false;
    }
    m_roOs.SpinLock_Unlock(m_poLock);
    return ready;
}
