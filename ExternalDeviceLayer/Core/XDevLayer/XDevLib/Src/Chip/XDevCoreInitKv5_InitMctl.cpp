// Memory controller, arbitration nodes and DDR PHY bring-up of the Kv5 chip.
#include "VlnAssert.h"
#include "XDevCoreInitKv5.h"
#include "XHwAccess.h"
#include "XKv5Regs.h"
#include "XTracesReg.h"

namespace
{
constexpr unsigned int sc_uiMemConfig = 0x5D00;
constexpr unsigned int sc_uiMemCtl0 = 0x5D04;
constexpr unsigned int sc_uiMemWtst0 = 0x5D10;
constexpr unsigned int sc_uiMemPhySelect = 0x5E00;

constexpr unsigned int sc_uiPhyPir = 0x6004;
constexpr unsigned int sc_uiPhyPgcr0 = 0x6008;
constexpr unsigned int sc_uiPhyPgcr1 = 0x600C;
constexpr unsigned int sc_uiPhyPgsr0 = 0x6010;
constexpr unsigned int sc_uiPhyPllcr = 0x6018;
constexpr unsigned int sc_uiPhyDxccr = 0x603C;
constexpr unsigned int sc_uiPhyDsgcr = 0x6040;
constexpr unsigned int sc_uiPhyMr0 = 0x6054;
constexpr unsigned int sc_uiPhyPgcr2 = 0x608C;
constexpr unsigned int sc_uiPhyGpr0 = 0x6178;
constexpr unsigned int sc_uiPhyZq0Cr1 = 0x6184;
constexpr unsigned int sc_uiPhyDxLcdlr0 = 0x61E0;
constexpr unsigned int sc_uiPhyDxGtr = 0x61F0;
// Distance between the registers of neighbouring byte lanes: lane 3 of the register at 0x61F0 is
// at 0x62B0.
constexpr unsigned int sc_uiLaneStride = 0x40;

constexpr uint32_t sc_uiInhVt = 1u << 26;
constexpr uint32_t sc_uiIDone = 1u << 0;
constexpr uint32_t sc_uiTrainingErrors = 0xFFu << 20;

// The poll limits are also rough times in milliseconds, because a failed poll sleeps 1 ms.
constexpr unsigned int sc_uiPhyDonePolls = 51;
constexpr unsigned int sc_uiDdrDonePolls = 49;

struct SFixedRegister
{
    unsigned int uiOffset;
    uint32_t uiValue;
};
// Memory-request nodes and MFE arbitration, in programming order.
const SFixedRegister sc_aoNodes[] = {
    {0x5D60, 0x0F0F0F00}, {0x5D64, 0x0A0F0A00}, {0x5D68, 0x08080800}, {0x5DA0, 0x08080800}, {0x5D6C, 0x060F0600},
    {0x5D70, 0x070F0400}, {0x5D74, 0x070F0400}, {0x5D78, 0x070F0400}, {0x5D7C, 0x070F0400}, {0x5D80, 0x070F0400},
    {0x5D84, 0x0C0F0C00}, {0x5D88, 0x0E0F0E00}, {0x5D8C, 0x040F0400}, {0x5D90, 0x040F0400}, {0x5D94, 0x040F0400},
    {0x5D98, 0x040F0400}, {0x5D9C, 0x040F0400}, {0x5C00, 0},          {0x5C04, 0x00006400}, {0x5C08, 100},
    {0x5C0C, 0x00640064}, {0x5C10, 0x0A100600}, {0x5C14, 0x00101020}, {0x5C18, 0x00080810}};
} // namespace

// Programs the controller and arbitration, sets up the PHYs of the selected channels, starts them,
// waits, and then loads the lane delays. After a PHY or training error it carries on through the
// remaining steps, and the failure is kept in result until the end.
LStatus XDevCoreInitKv5::InitMctl(unsigned int channelMask)
{
    unsigned int interleave = 0;
    // The interleave code is the base-2 logarithm of the number of channels: mask 8 gives 0, mask
    // 10 gives 1, mask 15 gives 2. Zero, three-channel masks such as 7 and masks above 15 are
    // refused before a register is written.
    switch (channelMask)
    {
        case 1:
        case 2:
        case 4:
        case 8:
            interleave = 0;
            break;
        case 3:
        case 5:
        case 6:
        case 9:
        case 10:
        case 12:
            interleave = 1;
            break;
        case 15:
            interleave = 2;
            break;
        default:
            VLN_ASSERT(false);
            return LStatus_FAIL;
    }

    // Channel mask 5 with interleave 1 adds 0x15 to the configuration word.
    Write(sc_uiMemConfig, MemWord(8) | (channelMask << 2) | interleave);
    Write(sc_uiMemPhySelect, channelMask);
    for (const SFixedRegister& node : sc_aoNodes)
        Write(node.uiOffset, node.uiValue);
    Write(sc_uiMbeArb0, MemWord(12));
    Write(sc_uiMbeArb1, 0x08601060);
    for (unsigned int index = 0; index < 4; ++index)
        Write(sc_uiMemWtst0 + 4 * index, MemWord(20 + 4 * index));

    // With the whole mask selected, the PHY writes below are issued once for the selected
    // channels. Where a PHY register is read back, a single channel is selected first.
    Write(sc_uiMemPhySelect, channelMask);
    Write(sc_uiPhyPllcr, MemWord(56));
    Write(sc_uiPhyDxccr, MemWord(60));
    Write(sc_uiPhyZq0Cr1, MemWord(88));
    Write(sc_uiPhyMr0, MemWord(68));
    Write(sc_uiPhyMr0 + 4, MemWord(72));
    Write(sc_uiPhyMr0 + 8, MemWord(76));
    Write(sc_uiPhyDsgcr, MemWord(64));
    Write(sc_uiPhyPgcr1, MemWord(52));
    Write(sc_uiPhyPgcr0, MemWord(48));
    // Bit 0 is forced on only for the duration of the bring-up; the plain word is written again
    // near the end.
    Write(sc_uiPhyGpr0, MemWord(84) | 1u);

    for (unsigned int channel = 0; channel < 4; ++channel)
    {
        if (!(channelMask & (1u << channel)))
            continue;
        Write(sc_uiMemPhySelect, 1u << channel);
        const unsigned int pgcr0 = Read(sc_uiPhyPgcr0);
        const unsigned int pgcr1 = Read(sc_uiPhyPgcr1);
        // This bit stays set through PHY start and the loading of the lane delays, and is cleared
        // per channel in the last loop.
        Write(sc_uiPhyPgcr1, pgcr1 | sc_uiInhVt);
        Write(sc_uiPhyPgcr0, (pgcr0 & ~0x3Fu) | 0x31u);
    }

    Write(sc_uiMemPhySelect, channelMask);
    Write(sc_uiPhyPgcr2, MemWord(80));
    // Written last, when the other PHY settings are in place; the done bit is polled right after
    // it.
    Write(sc_uiPhyPir, MemWord(44));

    LStatus result = LStatus_OK;
    if (!PoolPhysDone(channelMask))
    {
        OsServices::WriteErrorMsg(
            "Memory initialization fail, Phys stay busy (may occur when memory is already initialized)\n");
        VLN_ASSERT(false);
        result = LStatus_FAIL;
    }
    for (unsigned int channel = 0; channel < 4; ++channel)
    {
        if (!(channelMask & (1u << channel)))
            continue;
        Write(sc_uiMemPhySelect, 1u << channel);
        if (!VLN_ASSERT((Read(sc_uiPhyPgsr0) & sc_uiTrainingErrors) == 0))
            result = LStatus_FAIL;
    }

    // The loop above left a single channel selected, so the full mask has to be set again before
    // the lane values are written.
    Write(sc_uiMemPhySelect, channelMask);
    const unsigned int laneBases[] = {sc_uiPhyDxLcdlr0, sc_uiPhyDxLcdlr0 + 4, sc_uiPhyDxLcdlr0 + 8, sc_uiPhyDxGtr};
    // The 16 words lie at 92 to 152, four lanes per group. Group 1, lane 2 takes word 116 and goes
    // to 0x61E4 + 0x80 = 0x6264.
    for (unsigned int group = 0; group < 4; ++group)
        for (unsigned int lane = 0; lane < 4; ++lane)
            Write(laneBases[group] + sc_uiLaneStride * lane, MemWord(92 + 16 * group + 4 * lane));

    bool ready = false;
    for (unsigned int poll = 0; poll < sc_uiDdrDonePolls && !ready; ++poll)
    {
        ready = (Read(sc_uiMemStatus1) & sc_uiDdrInitDone) != 0;
        if (!ready)
            m_roOs.SleepMilliSeconds(1);
    }
    if (!ready)
        result = LStatus_FAIL;

    Write(sc_uiPhyGpr0, MemWord(84));
    Write(sc_uiMemCtl0, MemWord(16));
    for (unsigned int channel = 0; channel < 4; ++channel)
    {
        if (!(channelMask & (1u << channel)))
            continue;
        Write(sc_uiMemPhySelect, 1u << channel);
        Write(sc_uiPhyPgcr1, Read(sc_uiPhyPgcr1) & ~sc_uiInhVt);
    }
    return result;
}

// Polls the selected channels from 3 down to 0 and stops at the first one that does not finish
// within 51 polls. An empty mask returns 1. The last polled channel stays selected, so callers
// must select again before further PHY writes.
int XDevCoreInitKv5::PoolPhysDone(unsigned int channelMask)
{
    for (int channel = 3; channel >= 0; --channel)
    {
        if (!(channelMask & (1u << channel)))
            continue;
        Write(sc_uiMemPhySelect, 1u << channel);
        bool done = false;
        for (unsigned int poll = 0; poll < sc_uiPhyDonePolls && !done; ++poll)
        {
            done = (Read(sc_uiPhyPgsr0) & sc_uiIDone) != 0;
            if (!done)
                m_roOs.SleepMilliSeconds(1);
        }
        if (!done)
            return 0;
    }
    return 1;
}

// Selects one channel and reads one of its registers; a channel number above 3 selects none. The
// selection is not put back afterwards.
unsigned int XDevCoreInitKv5::ReadIndividualPhyReg(unsigned int channel, unsigned int offset)
{
    XRegAccess& regs = *m_roServices.m_poHwAccess->m_poRegAccess;
    regs.Write(sc_uiMemPhySelect, channel < 4 ? (1u << channel) : 0u);
    unsigned int value = 0;
    regs.Read(offset, value);
    return value;
}
