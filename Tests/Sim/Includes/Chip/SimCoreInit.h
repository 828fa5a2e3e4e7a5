// Fakes for the context's hardware initialisation: a core-initialisation
// device whose result the test chooses and which sets and clears the chip's
// initialised mark (SYS_ECO bit 31) in a register file; devices and video
// outputs that record their resets in a shared log, with reset dependencies
// wired by the test.
//
//   std::vector<std::string> log;
//   SimCoreInit* core = new SimCoreInit(regs, &log);
//   SimResetDev* a = new SimResetDev("a", &log);
//   SimResetDev* b = new SimResetDev("b", &log);
//   b->AddResetDependancy(*a);          // a is reset before b
//   core->SetResult(LStatus_FAIL);      // the next initialisation fails
#pragma once

#include <string>
#include <vector>

#include "SimRegFile.h"
#include "XDevCoreInit.h"
#include "XServices.h"
#include "XVideoOut.h"

class SimCoreInit : public XDevCoreInit
{
public:
    static constexpr uint32_t sc_uiSysEco = 0x26FC;

    SimCoreInit(SimRegFile& regs, std::vector<std::string>* log) : m_roRegs(regs), m_paoLog(log) {}

    LStatus ClearInitialized() override
    {
        ++m_iClears;
        uint32_t value = m_roRegs.Peek(sc_uiSysEco);
        if ((value & (1u << 31)) == 0)
            return LStatus_FAIL;
        m_roRegs.Poke(sc_uiSysEco, value & ~(1u << 31));
        return LStatus_OK;
    }
    int IsHardwareInitialize() override { return (m_roRegs.Peek(sc_uiSysEco) >> 31) & 1; }
    LStatus InitializeHardware() override
    {
        ++m_iInits;
        if (m_paoLog != nullptr)
            m_paoLog->push_back("core");
        if (m_eResult >= 0)
            m_roRegs.Poke(sc_uiSysEco, m_roRegs.Peek(sc_uiSysEco) | (3u << 30));
        return m_eResult;
    }
    int IsDriverRunning() const override { return 0; }
    LStatus PortArbitration(unsigned int, EPortConfig) override { return LStatus_OK; }

    void SetResult(LStatus result) { m_eResult = result; }
    int GetInitCount() const { return m_iInits; }
    int GetClearCount() const { return m_iClears; }

private:
    SimRegFile& m_roRegs;
    std::vector<std::string>* m_paoLog;
    LStatus m_eResult = LStatus_OK;
    int m_iInits = 0;
    int m_iClears = 0;
};

class SimResetDev : public XDev
{
public:
    SimResetDev(const std::string& name, std::vector<std::string>* log, EType type = eTypeCrtc)
        : XDev(type), m_oName(name), m_paoLog(log)
    {
    }
    LStatus Reset(int mode) override
    {
        m_iLastMode = mode;
        ++m_iResets;
        if (m_paoLog != nullptr)
            m_paoLog->push_back(m_oName);
        return m_eResult;
    }
    void SetResult(LStatus result) { m_eResult = result; }
    int GetResetCount() const { return m_iResets; }
    int GetLastMode() const { return m_iLastMode; }

private:
    std::string m_oName;
    std::vector<std::string>* m_paoLog;
    LStatus m_eResult = LStatus_OK;
    int m_iResets = 0;
    int m_iLastMode = -1;
};

class SimResetVideoOut : public XVideoOut
{
public:
    SimResetVideoOut(unsigned int index, std::vector<std::string>* log)
        : XVideoOut(Services(), index, "SimResetVideoOut"), m_paoLog(log)
    {
    }
    LStatus Reset() override
    {
        if (m_paoLog != nullptr)
            m_paoLog->push_back("out" + std::to_string(GetIndex()));
        return LStatus_OK;
    }

private:
    // Reset touches no device: an empty service bundle serves every output.
    static XServices& Services()
    {
        static XServices s_oServices(nullptr, nullptr, nullptr, nullptr);
        return s_oServices;
    }

    std::vector<std::string>* m_paoLog;
};
