// The core service bundle of one simulated Kv5 chip: a register file of the
// given revision with the chip behaviour model, the hardware access over it,
// a trace ring and the traced register access that drivers write through.
//
//   SimKv5Services chip(1);
//   XDevPixClockKv5 clock(chip.m_oServices, 0, 27000);
//   chip.m_oModel.EnableSynthesizers();
#pragma once

#include "OsServices.h"
#include "SimHwAccess.h"
#include "SimKv5Chip.h"
#include "SimRegFile.h"
#include "XServicesCore.h"
#include "XTracesMgr.h"
#include "XTracesReg.h"

struct SimKv5Services
{
    explicit SimKv5Services(uint32_t revision = 1)
        : m_oOs(nullptr), m_oRegs(revision), m_oModel(m_oRegs), m_oHw(&m_oRegs), m_oRing(m_oOs, 0x10000),
          m_oTraced(m_oRing, m_oRegs), m_oServices(nullptr, &m_oOs, &m_oHw, &m_oRing, nullptr, &m_oTraced)
    {
    }

    OsServices m_oOs;
    SimRegFile m_oRegs;
    SimKv5Chip m_oModel;
    SimHwAccess m_oHw;
    XTracesMgr m_oRing;
    XTracesReg m_oTraced;
    XServicesCore m_oServices;
};
