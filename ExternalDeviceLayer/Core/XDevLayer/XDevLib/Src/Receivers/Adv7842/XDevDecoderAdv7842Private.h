// Shared by the ADV7842 driver's sources: the step of its sequences and the
// read-modify-write of one register in an open session.
#pragma once

#include "VlnAssert.h"
#include "VlnStep.h"
#include "OsServices.h"
#include "XI2cDev.h"
#include "XServices.h"
#include "XServicesCore.h"

// The board's OS services: sleeps run on its clock.
inline OsServices& Adv7842Os(XServices& services)
{
    return *services.m_poServicesCore->m_poOs;
}

// Reads the register, keeps the bits of keep, ors in set, writes it back.
template <class LAYOUT> LStatus Adv7842Modify(XI2cDevAuto& session, unsigned char keep, unsigned char set)
{
    XRegs<LAYOUT::sc_uiReg, LAYOUT> reg;
    const LStatus read = session.Read(reg);
    if (read < 0)
        return read;
    reg.m_ucValue = static_cast<unsigned char>((reg.m_ucValue & keep) | set);
    return session.Write(reg);
}

// The same for a register known by number only.
inline LStatus Adv7842Modify(XI2cDevAuto& session, unsigned int reg, unsigned char keep, unsigned char set)
{
    unsigned char value = 0;
    const LStatus read = session.Read(reg, value);
    if (read < 0)
        return read;
    return session.Write(reg, static_cast<unsigned char>((value & keep) | set));
}
