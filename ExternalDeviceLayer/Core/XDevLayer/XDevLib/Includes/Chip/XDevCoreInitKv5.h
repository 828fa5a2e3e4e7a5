// Core initialisation of a Kv5 chip: system clocks and frequency synthesizers
// from the board description's clock block, the DDR memory controller and
// PHYs from its memory block, a memory test, the memory arbitration between
// the chip's engines, the chip reset between failed attempts, and the
// initialised marks kept in the spare register SYS_ECO.
#pragma once

#include <cstdint>

#include "OsServices.h"
#include "VlnPciIds.h"
#include "XCascadedPll.h"
#include "XDevCoreInit.h"
#include "XPins10.h"
#include "XServicesCore.h"


// One row of the port arbitration table.
struct SPortConfigMbeArbitration
{
    uint32_t uiKey; // FpgaIn count << 16 | FpgaOut count << 8 | Display count
    uint32_t uiMbeArb0;
    uint32_t uiMbeArb1;
    uint32_t uiDeminCycles;
    uint32_t uiDemoutCycles;
};

extern const SPortConfigMbeArbitration gc_aoPortConfigMbeArbitration[35];

class XDevCoreInitKv5 : public XDevCoreInit
{
public:
    static constexpr uint32_t sc_uiMemLayoutVersion = 0x00000201;
    static constexpr unsigned int sc_uiInitAttempts = 10;
    static constexpr unsigned int sc_uiTolerance = 110;
    static constexpr unsigned int sc_uiPinWaitMs = 1000;

    XDevCoreInitKv5(XServicesCore& services, const tagPins10Clock& clock, const tagPins10Mem_v2& memory,
                    int cpuOnPrimaryBus, int cpuOnBoard);
    ~XDevCoreInitKv5() override;

    LStatus ClearInitialized() override;
    int IsHardwareInitialize() override;
    LStatus InitializeHardware() override;
    int IsDriverRunning() const override;
    LStatus PortArbitration(unsigned int port, EPortConfig config) override;

    int ClockMemInit(unsigned int& mfeKHz, unsigned int& mbeKHz);
    int InitFS(unsigned int ctl0, unsigned int ctl1, unsigned int targetKHz, unsigned int refKHz,
               unsigned int tolerance);
    int TestMemory();

    // Memory controller.
    LStatus InitMctl(unsigned int channelMask);
    int PoolPhysDone(unsigned int channelMask);
    unsigned int ReadIndividualPhyReg(unsigned int channel, unsigned int offset);

    // Chip reset.
    int ResetEngines();
    int HardwareReset();
    void SaveConfigurationData(uint32_t* data);
    void RestoreConfigurationData(const uint32_t* data);

    XDevCoreInitKv5(const XDevCoreInitKv5&) = delete;
    XDevCoreInitKv5& operator=(const XDevCoreInitKv5&) = delete;

private:
    uint32_t ClockWord(unsigned int byteOffset) const;
    uint32_t MemWord(unsigned int byteOffset) const;
    unsigned int Hst(unsigned int hst0Offset) const { return hst0Offset + 0x6800 * m_uiHostIndex; }
    unsigned int Read(unsigned int offset);
    LStatus Write(unsigned int offset, unsigned int value);
    int HardwareResetByGlobalReset();
    int HardwareResetByPins();

    XServicesCore& m_roServices;
    OsServices& m_roOs;
    XCascadedPll* m_poPll;
    unsigned int m_uiHostIndex;
    tagPins10Clock m_oClock;
    tagPins10Mem_v2 m_oMemory;
    int m_bCpuOnBoard;
    EPortConfig m_aePortConfig[4];
    SHMutex* m_poPortMutex;
};
