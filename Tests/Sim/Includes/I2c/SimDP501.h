// DP501 DisplayPort transmitter on the simulated I2C bus, with the sink behind
// it: three register pages, the interrupt status and its active-low line, the
// AUX channel over the sink's DPCD, a link-training script, the sink kinds
// and the monitor's EDID behind the DDC pass-through.
//
//   SimI2cBus bus;  SimDP501 dp(os);
//   dp.Attach(bus);                                  // pages 0x10, 0x12, 0x14; monitor at 0xA0
//   dp.SetSink(SimDP501::eSinkDp, 0x0A, 2);          // DisplayPort sink, 2.7 Gb/s, 2 lanes
//   dp.SetTrainingSuccessAt(3);                      // trains at the third attempt
//   dp.Plug(SimDP501::eSinkHdmi);                    // status bit 6, the line goes low:
//                                                    // the driver's handler runs on this thread
//   dp.GetLog();                                     // every register access, with its thread
//
// Page 0: 0x76 interrupt status (a 1 written clears the bit; the line is low
// while a bit is set); 0x77 plain; 0x78 status bits 0-1 cleared by writing
// them as 1, the other bits kept as written; 0x00 bit 2 reads the DisplayPort
// sink, bit 3 set with a DisplayPort sink copies DPCD 0x001-0x005 into
// 0x51-0x55 and starts the capability read (0x76 bit 0, scripted); 0x0C bit 7
// reads a DVI sink; the AUX engine (0x7D-0x85): 0x83 = 1 runs the transaction
// and sets 0x76 bit 5, with scriptable reply errors and short replies;
// training: 0x5F bits 0-1 going from 0 to 1 starts an attempt that sets 0x76
// bit 1 and fills 0x8D, 0x63/0x64, 0x65 and DPCD 0x100. Page 1 0x7C bit 0:
// a sink is attached. The monitor's EEPROM answers only while the pass-through
// is open (page 0 0x0A bit 0 and 0x00 bit 1 clear).
//
// On a board the line drives the input it is wired to (SetInterruptOutput,
// asserted while low), as SimInterruptOutput.h delivers it.
//
// Thread-safe: the model's state is guarded by page 0's device lock; the line
// is raised after that lock is released, so the handler it runs may use the bus.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <map>
#include <set>
#include <thread>
#include <vector>

#include "SimEdidEeprom.h"
#include "SimI2cBus.h"
#include "SimInterruptOutput.h"
#include "SimIoPin.h"

class SimDP501
{
public:
    enum ESink
    {
        eSinkNone,
        eSinkDvi,
        eSinkHdmi,
        eSinkDp,
    };
    static constexpr int sc_iMonitorPage = 3;

    struct SAccess
    {
        int m_iPage; // 0-2, or sc_iMonitorPage for a byte of the monitor's EEPROM
        uint8_t m_ucReg;
        bool m_bWrite;
        uint8_t m_ucValue;
        std::thread::id m_oThread;
    };
    struct SAuxTransaction
    {
        uint32_t m_uiAddress;
        uint8_t m_ucCommand;
        unsigned int m_uiCount;
    };

    explicit SimDP501(OsServices& os, uint32_t edidSize = 256);

    void Attach(SimI2cBus& bus, uint8_t page0 = 0x10, uint8_t page1 = 0x12, uint8_t page2 = 0x14);

    // The sink; a DisplayPort sink has a maximum rate code, a lane count and
    // a downstream-port byte (DPCD 0x005).
    void SetSink(ESink sink, uint8_t maxRate = 0x0A, uint8_t lanes = 4, uint8_t downstreamPort = 0x00);
    // SetSink, then status bit 6 (4 for Unplug) and the line low.
    void Plug(ESink sink, uint8_t maxRate = 0x0A, uint8_t lanes = 4, uint8_t downstreamPort = 0x00);
    void Unplug();
    // Sets status bits and lowers the line (raising the callback when on).
    void RaiseIrq(uint8_t bits);
    // Status bits set again after every clearing write (a stuck status).
    void SetStuckIrq(uint8_t bits);
    // 0x78 status bits set again after every clearing write.
    void SetStuckHpd2(uint8_t bits);

    // Attempt n of the trainings (counted from the last reset of the count)
    // and every later one succeed; 0: none does. An attempt on 3 or more than
    // 4 lanes, or above the sink's rate, fails.
    void SetTrainingSuccessAt(int attempt);
    // Training attempts that never set the done bit.
    void SetTrainingNoDone(bool noDone);
    int GetTrainingAttempts() const;
    void ResetTrainingAttempts();
    // The rate code of each attempt.
    std::vector<uint8_t> GetTrainedRates() const;

    // Capability read after a DisplayPort set-up: 0x76 bit 3 at these reads of
    // 0x76 (counted from the set-up, the first read is 1), bit 0 at doneRead
    // (0: never).
    void SetCapsReadScript(const std::set<int>& auxErrorReads, int doneRead);

    // AUX replies: error bits (0x84 bits 5-7) and bytes missing from a read
    // reply, for every transaction from now on; no done bit at all.
    void SetAuxReply(uint8_t errorBits, unsigned int shortBy);
    void SetAuxNoReply(bool noReply);
    std::vector<SAuxTransaction> GetAuxTransactions() const;
    uint8_t GetDpcd(uint32_t address) const;
    void SetDpcd(uint32_t address, uint8_t value);

    bool IsPassThroughOpen() const;
    SimEdidEeprom& Monitor() { return m_oMonitor; }
    SimIoPin& IrqPin() { return m_oIrqPin; }
    // The line also drives this output (asserted while a status bit is set),
    // under the lock given (the line's side's).
    void SetInterruptOutput(SimInterruptOutput::Callback output, std::recursive_mutex* first = nullptr);
    SimI2cRegDevice& Page(int page) { return m_aoPages[page]; }
    uint8_t GetIrqStatus() const;

    std::vector<SAccess> GetLog() const;
    // A test's marker in the log (page -1, the id as register), on its thread.
    void Mark(uint8_t id) { Log(-1, id, false, 0); }
    void ClearLog();
    // Writes of one register of a page, in order.
    std::vector<uint8_t> Writes(int page, uint8_t reg) const;

    SimDP501(const SimDP501&) = delete;
    SimDP501& operator=(const SimDP501&) = delete;

private:
    class CPage : public SimI2cRegDevice
    {
    public:
        CPage() : SimI2cRegDevice(1) {}
        void Bind(SimDP501& owner, int page) { m_poOwner = &owner, m_iPage = page; }
        bool OnStart(bool read) override;
        bool OnWrite(uint8_t byte) override;
        uint8_t OnRead() override;
        std::recursive_mutex& Lock() { return m_oDevLock; }

    private:
        SimDP501* m_poOwner = nullptr;
        int m_iPage = 0;
        unsigned int m_uiIndex = 0;
        uint8_t m_ucPointer = 0;
    };
    class CMonitorGate : public SimI2cDevice
    {
    public:
        explicit CMonitorGate(SimDP501& owner) : m_roOwner(owner) {}
        bool OnStart(bool read) override;
        bool OnWrite(uint8_t byte) override;
        uint8_t OnRead() override;
        void OnStop() override;

    private:
        SimDP501& m_roOwner;
        bool m_bOpen = false;
    };

    void Log(int page, uint8_t reg, bool write, uint8_t value);
    void InstallHooks();
    void UpdateLine();
    void RunAux();
    void StartTraining();

    bool IsLineAsserted();

    SimIoPin m_oIrqPin;
    SimInterruptOutput m_oOutput;
    SimEdidEeprom m_oMonitor;
    CMonitorGate m_oGate;
    CPage m_aoPages[3];
    mutable std::mutex m_oLogLock;
    std::vector<SAccess> m_aoLog;

    // Guarded by page 0's lock.
    std::atomic<bool> m_bAttachedSink{false};
    ESink m_eSink = eSinkNone;
    std::map<uint32_t, uint8_t> m_oDpcd;
    uint8_t m_ucIrq = 0;
    uint8_t m_ucStuckIrq = 0;
    uint8_t m_ucHpd2 = 0;
    uint8_t m_ucStuckHpd2 = 0;
    uint8_t m_ucTrainingCtl = 0;
    int m_iTrainSuccessAt = 1;
    bool m_bTrainNoDone = false;
    int m_iTrainAttempts = 0;
    std::vector<uint8_t> m_aucTrainedRates;
    std::set<int> m_oCapsErrorReads;
    int m_iCapsDoneRead = 1;
    bool m_bCapsPending = false;
    int m_iCapsReads = 0;
    uint8_t m_ucAuxError = 0;
    unsigned int m_uiAuxShortBy = 0;
    bool m_bAuxNoReply = false;
    std::deque<uint8_t> m_aucAuxWrite;
    std::deque<uint8_t> m_aucAuxRead;
    std::vector<SAuxTransaction> m_aoAux;
};
