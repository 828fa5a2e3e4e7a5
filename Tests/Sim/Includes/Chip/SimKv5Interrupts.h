// Interrupt block of a simulated Kv5 chip on a SimRegFile: per group k (0 to
// 11) an enable register per host interface (0x6C0 + 4k, and 0x5F80 above it
// on the second interface), a pending-status register (0x700 + 4k) and a
// write-1-to-clear register (0x740 + 4k); the summary PCI_ISTATUS (0x6FC, and
// 0x667C on the second interface) reads bit k set while group k has a pending
// bit that the interface enables; writing GEN_SOFTISET (0x77C) raises the
// software interrupts whose bits are 1.
//
//   SimRegFile regs;
//   SimKv5Interrupts chip(regs);
//   chip.Raise(XInterruptHandler::eCrtcField, 2);   // pending bit 2 of the display-engine group
//   chip.GetPending(SimKv5Interrupts::eGroupDem);   // 0x4 until the algorithm clears it
//
// An on-chip controller that takes interrupt sources over (management
// controller 1, SimHmcFirmware) sees each raise first: a raise it takes sets
// no pending bit. Models whose events fall due on the clock check their time
// at every read of a summary register, before it is computed (the polling
// thread's passes):
//
//   chip.SetController([&](XInterruptHandler::EInterruptType t, uint32_t s) { return firmware.TakeInterrupt(t, s); });
//   chip.AddPollHook([&] { producer.Check(); });
//
// Raises, the controller and the poll hooks run under the register file's
// lock; RaiseAfter lands in the status register as the chip's own pending
// bit (the controller does not see delayed raises).
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "SimRegFile.h"
#include "XInterruptHandler.h"

class SimKv5Interrupts
{
public:
    enum EGroup : uint32_t
    {
        eGroupDem = 0,
        eGroupDem2 = 1,
        eGroupMisc = 2,
        eGroupArma = 3,
        eGroupGpuVp = 4,
        eGroupVc = 5,
        eGroupGen = 6,
        eGroupSoft = 7,
        eGroupDemIn0 = 8, // to eGroupDemIn0 + 3
    };
    static constexpr uint32_t sc_uiNbOfGroups = 12;
    static constexpr uint32_t sc_uiSecondInterface = 0x5F80;

    static uint32_t EnableOffset(uint32_t group, bool primary)
    {
        return 0x6C0 + 4 * group + (primary ? 0 : sc_uiSecondInterface);
    }
    static uint32_t StatusOffset(uint32_t group) { return 0x700 + 4 * group; }
    static uint32_t ClearOffset(uint32_t group) { return 0x740 + 4 * group; }
    static uint32_t SummaryOffset(bool primary) { return 0x6FC + (primary ? 0 : sc_uiSecondInterface); }
    static constexpr uint32_t sc_uiSoftSetOffset = 0x77C;

    explicit SimKv5Interrupts(SimRegFile& regs);
    ~SimKv5Interrupts();

    // Raises (type, source) as the chip would: sets its pending bit. False for
    // a pair the chip does not have.
    bool Raise(XInterruptHandler::EInterruptType type, uint32_t source);
    // The same delayNs from now on the OsServices clock (the test clock under
    // SimClock): the pending bit lands at the first access at or after then.
    bool RaiseAfter(XInterruptHandler::EInterruptType type, uint32_t source, uint64_t delayNs);
    // Group and bit of a (type, source); false when there is none.
    static bool Locate(XInterruptHandler::EInterruptType type, uint32_t source, uint32_t& group, uint32_t& bit);

    // The controller that may take raises (null: none).
    typedef std::function<bool(XInterruptHandler::EInterruptType type, uint32_t source)> Controller;
    void SetController(Controller controller);
    // Runs at every read of a summary register, before it is computed.
    void AddPollHook(std::function<void()> hook);
    void ClearPollHooks();

    // Raw pending bits of a group (the status register).
    void SetPending(uint32_t group, uint32_t bits);
    uint32_t GetPending(uint32_t group) const;
    void SetEnable(uint32_t group, bool primary, uint32_t bits);
    uint32_t GetEnable(uint32_t group, bool primary) const;

    SimKv5Interrupts(const SimKv5Interrupts&) = delete;
    SimKv5Interrupts& operator=(const SimKv5Interrupts&) = delete;

private:
    void Poll();

    SimRegFile& m_roRegs;
    // Guarded by the register file's lock.
    Controller m_oController;
    std::vector<std::function<void()>> m_aoPollHooks;
};
