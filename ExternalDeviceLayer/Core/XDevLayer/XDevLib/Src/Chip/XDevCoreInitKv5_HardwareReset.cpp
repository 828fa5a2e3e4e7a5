// Engine quiescing and whole-chip reset of the Kv5 chip: the chip's own PCIe
// global reset on revision 1, the board reset lines on revision 0.
#include "CMString.h"
#include "VlnAssert.h"
#include "XContext.h"
#include "XDevCoreInitKv5.h"
#include "XHwAccess.h"
#include "XIoPin.h"
#include "XKv5Regs.h"
#include "XTracesReg.h"

namespace
{
constexpr unsigned int sc_uiArmaCtl = 0x4D00;
// The reset bits are 0-9 and the clock-disable bits are the same ten shifted up to 16-25.
// ResetEngines clears both groups in one write but polls the low ten alone.
constexpr uint32_t sc_uiArmaResets = 0x3FFu;
constexpr uint32_t sc_uiArmaClockDis = 0x3FFu << 16;
constexpr unsigned int sc_uiGpuCfg = 0xA40;
constexpr uint32_t sc_uiGpuSoftRst = 1u << 0;
constexpr uint32_t sc_uiGpuDbgRst = 1u << 1;

// CTL and DMACTL of VPE0..2 then VPC0..1.
const unsigned int sc_auiEngineCtl[] = {0x3000, 0x3400, 0x3800, 0x4000, 0x4400};
const unsigned int sc_auiEngineDmaCtl[] = {0x323C, 0x363C, 0x3A3C, 0x433C, 0x473C};
constexpr uint32_t sc_uiBusy = 1u << 0;
constexpr uint32_t sc_uiStop = 1u << 9;
constexpr uint32_t sc_uiSoftRst = 1u << 31;
constexpr uint32_t sc_uiDmaBusy = 1u << 0;
constexpr uint32_t sc_uiDmaStop = (1u << 1) | (1u << 2); // dmastop, dmastopsel = 1

// Base of three copies of the register, 0x80 apart: 0x80C, 0x88C and 0x90C.
constexpr unsigned int sc_uiCpyPrimCtl = 0x80C;
constexpr uint32_t sc_uiCpyRst = 1u << 2;
constexpr unsigned int sc_uiSysFpgaClkCtl = 0x26A0;
constexpr uint32_t sc_uiAutoKillEn = 1u << 17;
// Adds up to 0xEF: bit 0, bits 1-3 and bits 5-7. Bit 4 is not part of the mask and keeps its
// value.
constexpr uint32_t sc_uiClkDisSelDiv = 0x1u | (0x7u << 1) | (0x7u << 5);
constexpr unsigned int sc_uiFpgaGenCtl = 0x2934;
constexpr uint32_t sc_uiClkSourceSel = 1u << 0;
constexpr uint32_t sc_uiFpgaEn = 1u << 6;

constexpr unsigned int sc_uiHst0Cfg = 0x300;
constexpr unsigned int sc_uiHst0SoftReset = 0x358;

constexpr unsigned int sc_uiCfgDevId = 0x00;
constexpr unsigned int sc_uiCfgDevCtl = 0x04;
} // namespace

// Works in two rounds. The first asks the units to stop and waits 20 ms; the second forces a reset
// on those that still show activity, waits again if it forced any, and then checks the result.
// Returns 1 when the final checks pass and 0 otherwise. The first poll only asserts and does not
// affect the return value.
int XDevCoreInitKv5::ResetEngines()
{
    Write(sc_uiArmaCtl, Read(sc_uiArmaCtl) & ~(sc_uiArmaResets | sc_uiArmaClockDis));
    bool armaIdle = false;
    // At most 200 polls of 10 microseconds, so about 2 ms before the wait is given up.
    for (int poll = 0; poll < 200 && !armaIdle; ++poll)
    {
        OsServices::WaitMicroSeconds(10);
        armaIdle = (Read(sc_uiArmaCtl) & sc_uiArmaResets) == 0;
    }
    VLN_ASSERT(armaIdle);

    Write(sc_uiGpuCfg, Read(sc_uiGpuCfg) | sc_uiGpuSoftRst);
    // For a given engine the DMA stop is requested before the stop of the engine itself.
    for (unsigned int engine = 0; engine < 5; ++engine)
    {
        Write(sc_auiEngineDmaCtl[engine], Read(sc_auiEngineDmaCtl[engine]) | sc_uiDmaStop);
        Write(sc_auiEngineCtl[engine], Read(sc_auiEngineCtl[engine]) | sc_uiStop);
    }
    for (unsigned int copy = 0; copy < 3; ++copy)
        Write(sc_uiCpyPrimCtl + 0x80 * copy, Read(sc_uiCpyPrimCtl + 0x80 * copy) | sc_uiCpyRst);

    // The kept value already contains the auto-kill bit. Writing it back at the end therefore
    // brings back the clock selection and divider fields but leaves auto-kill switched on.
    const unsigned int fpgaClock = Read(sc_uiSysFpgaClkCtl) | sc_uiAutoKillEn;
    Write(sc_uiSysFpgaClkCtl, fpgaClock);
    Write(sc_uiSysFpgaClkCtl, fpgaClock & ~sc_uiClkDisSelDiv);

    bool portReset[4] = {false, false, false, false};
    for (unsigned int port = 0; port < 4; ++port)
    {
        const unsigned int genCtl = Read(sc_uiFpgaGenCtl + 0x200 * port);
        // Ports that are not enabled are left alone. portReset remembers the others, so the second
        // round touches no port that was not asked to reset here.
        if (!(genCtl & sc_uiFpgaEn))
            continue;
        portReset[port] = true;
        Write(sc_uiFpgaGenCtl + 0x200 * port, genCtl & ~sc_uiClkSourceSel);
        // A port owns one byte of this register: bit 4 of the byte is the request and bit 5 the
        // forced reset used later. For port 2 these are bits 20 and 21.
        Write(sc_uiDeminCtl, Read(sc_uiDeminCtl) | (1u << (4 + 8 * port)));
    }
    m_roOs.SleepMilliSeconds(20);

    bool acted = false;
    const unsigned int gpu = Read(sc_uiGpuCfg);
    // The request bit written above reads back as 1 while the soft reset is unfinished, and only
    // then is the second reset bit added.
    if (gpu & sc_uiGpuSoftRst)
    {
        Write(sc_uiGpuCfg, gpu | sc_uiGpuDbgRst);
        acted = true;
    }
    for (unsigned int engine = 0; engine < 5; ++engine)
    {
        const unsigned int ctl = Read(sc_auiEngineCtl[engine]);
        if (ctl & sc_uiBusy)
        {
            Write(sc_auiEngineCtl[engine], ctl | sc_uiSoftRst);
            acted = true;
        }
    }
    // The forced bits of the ports are collected in one value and written once. The write also
    // takes place when no port needed forcing.
    unsigned int demin = Read(sc_uiDeminCtl);
    for (unsigned int port = 0; port < 4; ++port)
    {
        if (portReset[port] && (demin & (1u << (4 + 8 * port))))
        {
            demin |= 1u << (5 + 8 * port);
            acted = true;
        }
    }
    Write(sc_uiDeminCtl, demin);
    // The second wait is spent only if something was forced; otherwise the final checks follow at
    // once.
    if (acted)
        m_roOs.SleepMilliSeconds(20);

    bool ok = VLN_ASSERT((Read(sc_uiGpuCfg) & sc_uiGpuSoftRst) == 0);
    for (unsigned int engine = 0; engine < 5; ++engine)
    {
        // The assertion stands to the left of &&, so it is evaluated and reported even after an
        // earlier check has failed.
        ok = VLN_ASSERT((Read(sc_auiEngineDmaCtl[engine]) & sc_uiDmaBusy) == 0) && ok;
        ok = VLN_ASSERT((Read(sc_auiEngineCtl[engine]) & sc_uiBusy) == 0) && ok;
    }
    demin = Read(sc_uiDeminCtl);
    for (unsigned int port = 0; port < 4; ++port)
        ok = VLN_ASSERT((demin & (1u << (5 + 8 * port))) == 0) && ok;

    if (fpgaClock != 0)
        Write(sc_uiSysFpgaClkCtl, fpgaClock);
    return ok ? 1 : 0;
}

// Copies the first 256 bytes of configuration space as 64 words, so data must have room for 64
// entries.
void XDevCoreInitKv5::SaveConfigurationData(uint32_t* data)
{
    XCfgAccess& config = *m_roServices.m_poHwAccess->m_poCfgAccess;
    for (unsigned int index = 0; index < 64; ++index)
    {
        unsigned int value = 0;
        config.Read(4 * index, value);
        data[index] = value;
    }
}

// Writes back what SaveConfigurationData stored, in ascending order except for three offsets. 0x48
// and 0x4C are not written at all, and 0x04 is held back to the end.
void XDevCoreInitKv5::RestoreConfigurationData(const uint32_t* data)
{
    XCfgAccess& config = *m_roServices.m_poHwAccess->m_poCfgAccess;
    for (unsigned int index = 0; index < 64; ++index)
    {
        const unsigned int offset = 4 * index;
        if (offset == 0x04 || offset == 0x48 || offset == 0x4C)
            continue;
        config.Write(offset, static_cast<unsigned int>(data[index]));
    }
    // Offset 0x04 is the PCI command and status word. Writing it last means memory decoding and
    // bus mastering come back only after the base addresses are in place.
    config.Write(0x04, static_cast<unsigned int>(data[1]));
}

// An unsupported revision is refused before a register is touched. A failed engine reset is only
// logged, because the chip reset that follows is attempted in either case.
int XDevCoreInitKv5::HardwareReset()
{
    const uint32_t revision = m_roServices.m_poTracesReg->m_uiRevision;
    if (!VLN_ASSERT(revision <= 1))
        return 0;
    if (!ResetEngines())
        OsServices::WriteErrorMsg("Fails to reset engines try to continue normally\n");
    return revision == 1 ? HardwareResetByGlobalReset() : HardwareResetByPins();
}

// Takes the DEVCTL value from before the reset as reference and treats the chip as back when
// configuration space returns the same value again. Reads are 1 ms apart, and after 1000 of them
// the method gives up and returns 0.
int XDevCoreInitKv5::HardwareResetByGlobalReset()
{
    XCfgAccess& config = *m_roServices.m_poHwAccess->m_poCfgAccess;
    unsigned int devCtl = 0;
    config.Read(sc_uiCfgDevCtl, devCtl);

    Write(sc_uiHst0Cfg, Read(sc_uiHst0Cfg) | (1u << 1));
    Write(sc_uiHst0Straping0, Read(sc_uiHst0Straping0) & ~((1u << 24) | (1u << 25)));
    Write(sc_uiHst0SoftReset, Read(sc_uiHst0SoftReset) | (1u << 0) | (1u << 24));

    unsigned int value = 0;
    for (int ms = 1; ms <= 1000; ++ms)
    {
        m_roOs.SleepMilliSeconds(1);
        config.Read(sc_uiCfgDevCtl, value);
        if (value == devCtl)
        {
            OsServices::WriteMsg("DEVCTL was stable (0x%08X) after %d ms\n", value, ms);
            return 1;
        }
    }
    OsServices::WriteErrorMsg("DEVCTL is still unstable (0x%08X) after %d ms\n", value, 1000);
    VLN_ASSERT(false);
    return 0;
}

// Saves configuration space, drives the reset lines, waits for the device ID to reappear and
// restores the saved words. Returns 1 only after that restore; without IO pins or without the chip
// reset pin it returns 0 before driving anything.
int XDevCoreInitKv5::HardwareResetByPins()
{
    XContext* context = m_roServices.m_poContext;
    if (context == nullptr || context->GetIoPinCount() == 0)
    {
        OsServices::WriteUserMsg(
            "%s\n", "Kv5 MiscIo pins are not available, hardware reset cannot be initiated, continuing normally!");
        VLN_ASSERT(false);
        return 0;
    }
    for (unsigned int display = 0; display < 4; ++display)
    {
        Write(0x1000 + 0x400 * display, 0x98000018);
        Write(0x2000 + 4 * display, 0x00020001);
    }
    // The copy has to be taken while the chip still answers, since the reset wipes what
    // RestoreConfigurationData must put back.
    uint32_t saved[64];
    SaveConfigurationData(saved);

    XIoPin* resetButton = nullptr;
    XIoPin* chipReset = nullptr;
    // The loop does not stop at a match, so the last pin of a given name wins. A missing button
    // pin is tolerated, a missing chip reset pin is not.
    for (unsigned int index = 0; index < context->GetIoPinCount(); ++index)
    {
        XIoPin* pin = context->GetIoPin(index);
        if (pin == nullptr)
            continue;
        if (pin->GetName() == "PMC_RSTBTNn")
            resetButton = pin;
        if (pin->GetName() == "KV5_SRST")
            chipReset = pin;
    }
    if (chipReset == nullptr)
    {
        OsServices::WriteUserMsg("%s\n",
                                 "Kv5 reset MiscIo pin missing, no hardware reset performed, continuing normally!");
        VLN_ASSERT(false);
        return 0;
    }

    // Holds the pin for one direction and level change and releases it again. Returns false, with
    // the pin unchanged, if it could not be acquired.
    auto drive = [](XIoPin* pin, XIoPin::EPinState state)
    {
        unsigned int session = 0;
        if (!pin->AcquireIOPin(session, sc_uiPinWaitMs))
            return false;
        pin->SetDirection(session, XIoPin::eDirectionOutput);
        pin->SetState(session, state);
        pin->ReleaseIOPin(session);
        return true;
    };

    // False when the pin is absent or could not be acquired; the waits and the release that belong
    // to the button are then skipped too.
    const bool buttonDriven = resetButton != nullptr && drive(resetButton, XIoPin::eStateLow);
    if (buttonDriven)
        m_roOs.SleepMilliSeconds(20);
    drive(chipReset, XIoPin::eStateHigh);
    OsServices::WaitMicroSeconds(100);

    XCfgAccess& config = *m_roServices.m_poHwAccess->m_poCfgAccess;
    unsigned int devId = 0;
    config.Read(sc_uiCfgDevId, devId);
    // A device in reset does not answer, and PCI reads then return all ones. Another value means
    // the chip stayed alive through the reset; this is logged and the sequence goes on.
    if (devId != 0xFFFFFFFF)
        OsServices::WriteMsg("%s\n", "Reset Hardware using Misc39 is not functional (PMB I), continue normally");
    if (buttonDriven)
        m_roOs.SleepMilliSeconds(300);

    int result = 0;
    // 1000 polls with 10 ms between them give the chip about 10 seconds to return.
    for (int poll = 0; poll < 1000; ++poll)
    {
        config.Read(sc_uiCfgDevId, devId);
        // The mask drops the low four bits of the device ID, so 0x0550 to 0x055F are accepted. An
        // ID of 0x0553, for instance, is compared as 0x0550.
        if ((devId & ~0x000F0000u) == ((0x0550u << 16) | VLN_PCI_VENDOR_ID))
        {
            OsServices::WriteMsg("%s\n", "Kv5 Chips recovered from hardware reset");
            RestoreConfigurationData(saved);
            m_roOs.SleepMilliSeconds(5);
            result = 1;
            break;
        }
        m_roOs.SleepMilliSeconds(10);
    }
    if (result == 0)
    {
        OsServices::WriteErrorMsg("%s\n", "Kv5 Chips did not recover from hardware reset");
        VLN_ASSERT(false);
    }
    // The reset-button line is released again once the reset is over.
    if (buttonDriven)
        drive(resetButton, XIoPin::eStateHigh);
    return result;
}
