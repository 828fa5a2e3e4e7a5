// Adaptors that put a SimI2cBus behind each I2C master of the device layer.
//
// SimKv5I2cController: the chip's I2C controller n as register behaviour on a
// SimRegFile. A command written to the transfer-control register (0x2180 +
// 16n) runs on the bus at once: write (with START when i2cmstart is set:
// the data byte is then the address byte), read (i2cmack = the master's
// answer), stop. The register then shows i2cmack (device acknowledged) and
// the byte read in i2cmdata, and the completion bit is set: revision 0 in
// GEN_MISCISTATUS (0x708, bits 0x200/0x800/0x2000/0x8000), cleared by writing
// it to GEN_MISCICLEAR (0x748); other revisions in PRID_ECO (0x1CFC, bits
// 0x200/0x400/0x80/0x40), cleared by writing 0x49 + 2n to DEM_ECO (0x22FC).
// SetBusyReads(k) makes the next k reads of the register show i2cmbusy;
// SetSilent(true) stops completions.
//
// SimI2cPinSlave: a slave on two SimIoPins (SCL, SDA) of the bit-banged
// master. Each line is the wired AND of the master's drive and the slave's;
// the slave decodes START, STOP, address and data bits, drives ACK and read
// bits, and forwards every byte to the bus. Every line change is logged with
// the OsServices clock (ns), for timing tests. HoldSdaLow(true) models a
// device that keeps SDA low.
//
// SimI2cGatewayDevice: the FPGA gateway's register set (base + 0x20..0x27) on
// a SimI2cRegDevice with 2-byte register numbers, attached to the upstream
// bus; its commands run on a downstream SimI2cBus. SetBusyReads(k) makes the
// next k status reads show busy.
#pragma once

#include <cstdint>
#include <vector>

#include "SimI2cBus.h"
#include "SimIoPin.h"
#include "SimRegFile.h"

class SimKv5I2cController
{
public:
    SimKv5I2cController(SimRegFile& regs, SimI2cBus& bus, unsigned int index);

    void SetBusyReads(int count) { m_iBusyReads = count; }
    void SetSilent(bool silent) { m_bSilent = silent; }
    int GetCompletions() const { return m_iCompletions; }
    // Completion bits cleared through the clear register so far.
    int GetClears() const { return m_iClears; }

    uint32_t TransCtl() const { return 0x2180 + 16 * m_uiIndex; }
    uint32_t StatusReg() const;
    uint32_t StatusMask() const;

private:
    void Command(SimRegFile& regs, uint32_t value);

    SimRegFile& m_roRegs;
    SimI2cBus& m_roBus;
    const unsigned int m_uiIndex;
    std::atomic<int> m_iBusyReads{0};
    std::atomic<bool> m_bSilent{false};
    std::atomic<int> m_iCompletions{0};
    std::atomic<int> m_iClears{0};
};

struct SSimLineChange
{
    uint64_t m_ulTimeNs;
    bool m_bScl; // true: SCL changed, false: SDA
    bool m_bHigh;
};

class SimI2cPinSlave
{
public:
    SimI2cPinSlave(SimI2cBus& bus, SimIoPin& scl, SimIoPin& sda);
    ~SimI2cPinSlave();

    void HoldSdaLow(bool hold);
    std::vector<SSimLineChange> GetChanges() const;
    void ClearChanges();
    int GetStarts() const { return m_iStarts; }
    int GetStops() const { return m_iStops; }

private:
    enum EState
    {
        eIdle,
        eReceive,
        eAckSlot,
        eSend,
        eMasterAckSlot,
        eIgnore,
    };

    void Update();
    void OnSclRise(bool sda);
    void OnSclFall();
    void DriveBit();

    SimI2cBus& m_roBus;
    SimIoPin& m_roScl;
    SimIoPin& m_roSda;
    mutable std::recursive_mutex m_oLock;
    bool m_bScl = true;
    bool m_bSda = true;
    bool m_bSlaveLow = false;
    bool m_bHold = false;
    EState m_eState = eIdle;
    bool m_bAddress = false;
    bool m_bRead = false;
    bool m_bAcked = false;
    bool m_bMasterAck = false;
    int m_iBits = 0;
    uint8_t m_ucByte = 0;
    int m_iStarts = 0;
    int m_iStops = 0;
    std::vector<SSimLineChange> m_aoChanges;
};

class SimI2cGatewayDevice : public SimI2cRegDevice
{
public:
    SimI2cGatewayDevice(SimI2cBus& downstream, uint32_t registerBase);

    void SetBusyReads(int count) { m_iBusyReads = count; }
    // The FPGA never reports itself enabled.
    void SetStuckDisabled(bool stuck) { m_bStuck = stuck; }
    int GetCommandCount() const { return m_iCommands; }

private:
    void RunCommand(uint8_t command);

    SimI2cBus& m_roDownstream;
    const uint32_t m_uiBase;
    std::atomic<int> m_iBusyReads{0};
    std::atomic<bool> m_bStuck{false};
    std::atomic<int> m_iCommands{0};
};
