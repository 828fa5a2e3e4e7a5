/*
 * Models an interrupt controller with status, enable and clear registers per group and two summary
 * registers. Raise turns a type and source into a group and bit through Locate, then offers the
 * interrupt to an installed controller or marks it pending. A driver reads a summary to find
 * groups that are both pending and enabled, and acknowledges through the clear register. State
 * changes that take several steps run under the register file's recursive lock.
 */
#include "SimKv5Interrupts.h"

#include <utility>

SimKv5Interrupts::SimKv5Interrupts(SimRegFile& regs) : m_roRegs(regs)
{
    for (uint32_t group = 0; group < sc_uiNbOfGroups; ++group)
    {
        uint32_t status = StatusOffset(group);
        m_roRegs.OnWrite(ClearOffset(group),
                         [status](SimRegFile& r, uint32_t offset, uint32_t value, uint32_t)
                         {
                             // Writing a one clears that bit: with 1010 pending, writing 0010
                             // leaves 1000. The clear register itself goes back to zero.
                             r.Poke(status, r.Peek(status) & ~value);
                             r.Poke(offset, 0);
                         });
    }
    for (bool primary : {true, false})
    {
        m_roRegs.OnRead(SummaryOffset(primary),
                        [this, primary](SimRegFile& r, uint32_t, uint32_t)
                        {
                            // Poll hooks run before the status is sampled, so an interrupt they
                            // raise shows up in this same read.
                            Poll();
                            uint32_t summary = 0;
                            for (uint32_t group = 0; group < sc_uiNbOfGroups; ++group)
                            {
                                // The two summaries share the status but have their own enables,
                                // so a group can show in one and not in the other. Group 3 sets
                                // bit 3, giving 0x8.
                                if (r.Peek(StatusOffset(group)) & r.Peek(EnableOffset(group, primary)))
                                    summary |= 1u << group;
                            }
                            return summary;
                        });
    }
    uint32_t softStatus = StatusOffset(eGroupSoft);
    m_roRegs.OnWrite(sc_uiSoftSetOffset,
                     [softStatus](SimRegFile& r, uint32_t offset, uint32_t value, uint32_t)
                     {
                         // Sets bits without touching those already pending. The mask keeps the
                         // low 24 bits, the same range Locate accepts for this group.
                         r.Poke(softStatus, r.Peek(softStatus) | (value & 0x00FFFFFF));
                         r.Poke(offset, 0);
                     });
}

SimKv5Interrupts::~SimKv5Interrupts()
{
    for (uint32_t group = 0; group < sc_uiNbOfGroups; ++group)
        m_roRegs.ClearBehaviour(ClearOffset(group));
    m_roRegs.ClearBehaviour(SummaryOffset(true));
    m_roRegs.ClearBehaviour(SummaryOffset(false));
    m_roRegs.ClearBehaviour(sc_uiSoftSetOffset);
}

// Maps a type and source to a status bit. Type 1 with source 2 gives bit 4 + 2 = 6, type 5 with
// source 1 gives 8 + 8 + 1 = 17, and type 15 with source 3 gives 27. Use group and bit only when
// the result is true.
bool SimKv5Interrupts::Locate(XInterruptHandler::EInterruptType type, uint32_t source, uint32_t& group, uint32_t& bit)
{
    int t = static_cast<int>(type);
    uint32_t bound = 4;
    if (t == 0 || t == 1)
        group = eGroupDem2, bit = 4 * static_cast<uint32_t>(t) + source;
    else if (t == 2)
        group = eGroupDem, bit = source;
    else if (t >= 3 && t <= 8)
        group = eGroupDem, bit = 8 + 4 * static_cast<uint32_t>(t - 3) + source;
    else if (t == 9)
        group = eGroupDemIn0 + source, bit = 31;
    else if (t >= 10 && t <= 13)
        group = eGroupDemIn0 + static_cast<uint32_t>(t - 10), bit = source, bound = 18;
    else if (t == 14 || t == 15)
        group = eGroupMisc, bit = (t == 15 ? 24 : 0) + source, bound = 8;
    else if (t == 16)
        group = eGroupSoft, bit = source, bound = 24;
    else
        return false;
    // The source is checked after the sums, so a false result may leave out-of-range values in
    // group and bit.
    return source < bound;
}

bool SimKv5Interrupts::Raise(XInterruptHandler::EInterruptType type, uint32_t source)
{
    uint32_t group = 0;
    uint32_t bit = 0;
    if (!Locate(type, source, group, bit))
        return false;
    std::lock_guard<std::recursive_mutex> guard(m_roRegs.GetLock());
    // A controller that returns true has taken the interrupt and the status stays as it was. If it
    // returns false, the interrupt becomes pending as usual.
    if (m_oController && m_oController(type, source))
        return true;
    // SetPending replaces the whole group word, so the bits already pending are merged in first.
    SetPending(group, GetPending(group) | (1u << bit));
    return true;
}

void SimKv5Interrupts::SetController(Controller controller)
{
    std::lock_guard<std::recursive_mutex> guard(m_roRegs.GetLock());
    m_oController = std::move(controller);
}

void SimKv5Interrupts::AddPollHook(std::function<void()> hook)
{
    std::lock_guard<std::recursive_mutex> guard(m_roRegs.GetLock());
    m_aoPollHooks.push_back(std::move(hook));
}

void SimKv5Interrupts::ClearPollHooks()
{
    std::lock_guard<std::recursive_mutex> guard(m_roRegs.GetLock());
    m_aoPollHooks.clear();
}

void SimKv5Interrupts::Poll()
{
    // Under the register file's lock (a read hook): a hook may raise.
    for (const std::function<void()>& hook : m_aoPollHooks)
        hook();
}

bool SimKv5Interrupts::RaiseAfter(XInterruptHandler::EInterruptType type, uint32_t source, uint64_t delayNs)
{
    uint32_t group = 0;
    uint32_t bit = 0;
    if (!Locate(type, source, group, bit))
        return false;
    // Goes straight to the status register when the delay ends, so an installed controller is not
    // asked. Value and mask are the same single bit.
    m_roRegs.SetValueAfter(StatusOffset(group), 1u << bit, 1u << bit, delayNs);
    return true;
}

void SimKv5Interrupts::SetPending(uint32_t group, uint32_t bits)
{
    m_roRegs.Poke(StatusOffset(group), bits);
}

uint32_t SimKv5Interrupts::GetPending(uint32_t group) const
{
    return m_roRegs.Peek(StatusOffset(group));
}

void SimKv5Interrupts::SetEnable(uint32_t group, bool primary, uint32_t bits)
{
    m_roRegs.Poke(EnableOffset(group, primary), bits);
}

uint32_t SimKv5Interrupts::GetEnable(uint32_t group, bool primary) const
{
    return m_roRegs.Peek(EnableOffset(group, primary));
}
