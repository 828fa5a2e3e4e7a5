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
// SimI2cLineSlave: the bit-level slave of a bit-banged master, over two open
// drain lines of any kind. Each line is the wired AND of the master's drive
// and the slave's; the slave decodes START, STOP, address and data bits,
// drives ACK and read bits, and forwards every byte to the bus, so the device
// models of the bus answer. Every line change is logged with the OsServices
// clock (ns), for timing tests. HoldSdaLow(true) models a device that keeps
// SDA low. A line kind derives from it: it says whether the master pulls
// each line low, shows the master the resolved levels, and calls Update
// after every change the master makes.
//
// SimI2cPinSlave: that slave on two SimIoPins (SCL, SDA).
//
// SimI2cGateway: the FPGA gateway's register set (base + 0x20..0x27) hooked
// on a register device with 2-byte register numbers (a board FPGA's own map);
// its commands run on the downstream SimI2cBus of the gateway port selected
// in base + 0x23, or on the default bus for a port without one of its own.
// SetBusyReads(k) makes the next k status reads show busy.
//
//   SimBoardFpga fpga;  SimI2cBus side0, side1;
//   SimI2cGateway gateway(fpga, 0);
//   gateway.SetPortBus(0, side0);  gateway.SetPortBus(1, side1);
//
// SimI2cGatewayDevice: the same gateway as a device of its own, attached to
// the upstream bus, every port on one downstream bus.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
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

class SimI2cLineSlave
{
public:
    // lock: the lock that guards the decoder, or null for one of its own; a
    // line kind whose changes arrive under another model's lock passes it,
    // so that the two never take their locks in opposite orders.
    explicit SimI2cLineSlave(SimI2cBus& bus, std::recursive_mutex* lock = nullptr);
    virtual ~SimI2cLineSlave() {}

    void HoldSdaLow(bool hold);
    std::vector<SSimLineChange> GetChanges() const;
    void ClearChanges();
    int GetStarts() const;
    int GetStops() const;

    SimI2cLineSlave(const SimI2cLineSlave&) = delete;
    SimI2cLineSlave& operator=(const SimI2cLineSlave&) = delete;

protected:
    // Decodes the lines after the master changed one, then shows the levels.
    void Update();
    virtual bool IsSclDrivenLow() const = 0;
    virtual bool IsSdaDrivenLow() const = 0;
    virtual void ShowLevels(bool scl, bool sda) = 0;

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

    void OnSclRise(bool sda);
    void OnSclFall();
    void DriveBit();

    SimI2cBus& m_roBus;
    std::recursive_mutex m_oOwnLock;
    std::recursive_mutex& m_roLock;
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

class SimI2cPinSlave : public SimI2cLineSlave
{
public:
    SimI2cPinSlave(SimI2cBus& bus, SimIoPin& scl, SimIoPin& sda);
    ~SimI2cPinSlave() override;

protected:
    bool IsSclDrivenLow() const override { return m_roScl.IsDrivenLow(); }
    bool IsSdaDrivenLow() const override { return m_roSda.IsDrivenLow(); }
    void ShowLevels(bool scl, bool sda) override;

private:
    SimIoPin& m_roScl;
    SimIoPin& m_roSda;
};

class SimI2cGateway
{
public:
    SimI2cGateway(SimI2cRegDevice& device, uint32_t registerBase, SimI2cBus* defaultBus = nullptr);
    // Leaves plain registers behind (the device may outlive the model).
    ~SimI2cGateway();

    // Set up before the first transfer.
    void SetPortBus(uint8_t port, SimI2cBus& bus);
    void SetBusyReads(int count) { m_iBusyReads = count; }
    // The FPGA never reports itself enabled.
    void SetStuckDisabled(bool stuck) { m_bStuck = stuck; }
    int GetCommandCount() const { return m_iCommands; }

    SimI2cGateway(const SimI2cGateway&) = delete;
    SimI2cGateway& operator=(const SimI2cGateway&) = delete;

private:
    void RunCommand(uint8_t command);
    // The bus of the selected port (called under the device's lock).
    SimI2cBus* Downstream() const;

    SimI2cRegDevice& m_roDevice;
    const uint32_t m_uiBase;
    SimI2cBus* const m_poDefault;
    std::map<uint8_t, SimI2cBus*> m_oPorts; // fixed before the first transfer
    std::atomic<int> m_iBusyReads{0};
    std::atomic<bool> m_bStuck{false};
    std::atomic<int> m_iCommands{0};
};

class SimI2cGatewayDevice : public SimI2cRegDevice
{
public:
    SimI2cGatewayDevice(SimI2cBus& downstream, uint32_t registerBase);

    void SetBusyReads(int count) { m_oGateway.SetBusyReads(count); }
    // The FPGA never reports itself enabled.
    void SetStuckDisabled(bool stuck) { m_oGateway.SetStuckDisabled(stuck); }
    int GetCommandCount() const { return m_oGateway.GetCommandCount(); }

private:
    SimI2cGateway m_oGateway;
};
