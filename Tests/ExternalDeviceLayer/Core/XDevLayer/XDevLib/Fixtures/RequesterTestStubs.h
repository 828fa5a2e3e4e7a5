// Stand-ins of the requester and video-input tests: a delay-tap manager that
// counts its loads and releases, and a core init that records the memory
// arbitration requests.
#pragma once

#include <utility>
#include <vector>

#include "XDevCoreInit.h"
#include "XDevFpgaIoMngt.h"
#include "XServices.h"

// Counts the loads and releases of the delay taps.
class CountingIoMngt : public XDevFpgaIoMngt
{
public:
    explicit CountingIoMngt(XServices& services) : XDevFpgaIoMngt(services) {}
    LStatus DoEnable() override
    {
        ++m_iEnables;
        return LStatus_OK;
    }
    LStatus DoDisable() override
    {
        ++m_iDisables;
        return LStatus_OK;
    }
    int Users() const { return m_iUserCount; }
    int m_iEnables = 0;
    int m_iDisables = 0;
};

// Records the memory-arbitration requests and answers each with m_eResult.
class RecordingCoreInit : public XDevCoreInit
{
public:
    explicit RecordingCoreInit(LStatus result = LStatus_OK) : m_eResult(result) {}
    LStatus ClearInitialized() override { return LStatus_OK; }
    int IsHardwareInitialize() override { return 1; }
    LStatus InitializeHardware() override { return LStatus_OK; }
    int IsDriverRunning() const override { return 0; }
    LStatus PortArbitration(unsigned int port, EPortConfig config) override
    {
        m_aoCalls.emplace_back(port, config);
        return m_eResult;
    }
    std::vector<std::pair<unsigned int, EPortConfig>> m_aoCalls;
    LStatus m_eResult;
};
