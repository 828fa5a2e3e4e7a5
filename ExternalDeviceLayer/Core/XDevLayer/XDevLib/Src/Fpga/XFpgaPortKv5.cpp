/*
 * Drives one Kv5 FPGA port through its registers: surface descriptors, pad and timing setup,
 * enabling, and error status. Configure, Enable, Disable and UnConfigure run under the port's
 * mutex and keep the configured flag and enable count in step with the hardware. Enable configures
 * the port when needed, and UnConfigure is refused until every Enable has been matched by a
 * Disable. Registers shared by the ports are changed under a spin lock common to them, always
 * taken inside the mutex where both are held. For protocols other than FPGA, configuring touches
 * no register.
 */
#include "XFpgaPortKv5.h"

#include "OsServices.h"
#include "VlnAssert.h"
#include "XBuffer.h"
#include "XContext.h"
#include "XHwAccess.h"
#include "XKv5Enums.h"
#include "XKv5Regs.h"
#include "XServices.h"
#include "XServicesCore.h"
#include "XTracesReg.h"

namespace
{
// Per-port registers.
constexpr unsigned int sc_uiSrfBase = 0x2800;
constexpr unsigned int sc_uiGenCtl = 0x2934;
constexpr unsigned int sc_uiStatus = 0x2960;
// Distance between the same register of two neighbouring ports: the general control of port 2 is
// at 0x2934 + 0x400 = 0x2D34.
constexpr unsigned int sc_uiPortStride = 0x200;
constexpr unsigned int sc_uiSlotStride = 16;
constexpr unsigned int sc_uiVinCtl2 = 0x244C;
constexpr unsigned int sc_uiVinStride = 0x80;

// Registers shared by the four ports.
constexpr unsigned int sc_uiZqncr0 = 0x208C;
constexpr unsigned int sc_uiDvoPinCtl1 = 0x20AC;
constexpr unsigned int sc_uiDvoPinCtl2 = 0x20B0;

// Six error bits, 0 to 5, in the order of the messages in GetState.
constexpr unsigned int sc_uiStatusErrors = 0x3F;
constexpr unsigned int sc_uiGenCtlFpgaEn = 1u << 6;
constexpr unsigned int sc_uiZqncr0Calibrate = 0x560C1830;
// Both bits are set in sc_uiZqncr0Calibrate, whose top digit is 5; ForceUnConfigure clears them.
constexpr unsigned int sc_uiZqncr0Enables = (1u << 28) | (1u << 30);
// softrst and dbgrst of each DEMIN_CTL byte.
constexpr unsigned int sc_uiDeminResets = 0x30303030;

// VINn_CTL2 bits the port owns: 0, 5-7, 9-18; vinddren is bit 11, vinddrmode bits 12-13.
constexpr unsigned int sc_uiVinCtl2Owned = 0x1u | 0xE0u | 0x7FE00u;
// Comes to 0x2800 and lies within sc_uiVinCtl2Owned, so Configure sets these bits and clears the
// other owned ones.
constexpr unsigned int sc_uiVinCtl2Ddr = (1u << 11) | (2u << 12);

// The process-wide lock of ports built without a context, made once.
SHSpinLock* ProcessSharedRegLock(OsServices& os)
{
    // A static local is initialised once even when several threads arrive together. The os of the
    // first call makes the lock; later calls get the same lock whatever they pass.
    static SHSpinLock* s_poLock = [&os]
    {
        SHSpinLock* lock = nullptr;
        os.SpinLock_Create(lock);
        return lock;
    }();
    return s_poLock;
}
} // namespace

XFpgaPortKv5::XFpgaPortKv5(XServices& services, unsigned int portIndex, EIoPortProtocolSelection protocol,
                           int waitProtocol, unsigned int clockDelay)
    : XFpgaPort(portIndex, sc_iSlotCount), m_roServices(services), m_roOs(*services.m_poServicesCore->m_poOs),
      m_roTracedRegs(*services.m_poServicesCore->m_poTracesReg),
      m_roRegs(*services.m_poServicesCore->m_poHwAccess->m_poRegAccess), m_poMutex(nullptr), m_eProtocol(protocol),
      m_bWaitProtocol(waitProtocol), m_uiClockDelay(clockDelay),
      m_uiInterruptType(portIndex < sc_uiNbPorts ? 10 + portIndex : 18), m_bIsConfigured(0), m_iEnableCount(0)
{
    m_bIsValid = 1;
    if (!m_roOs.Mutex_Create(m_poMutex))
    {
        m_poMutex = nullptr;
        m_bIsValid = 0;
    }
    if (!VLN_ASSERT(IsPortIndexValid()))
        m_bIsValid = 0;
}

XFpgaPortKv5::~XFpgaPortKv5()
{
    // The forced forms look at neither the enable count nor the configured flag, so the port is
    // shut down even if the callers left it enabled. The mutex is destroyed after them.
    ForceDisable();
    ForceUnConfigure();
    if (m_poMutex != nullptr)
        m_roOs.Mutex_Destroy(m_poMutex);
}

bool XFpgaPortKv5::IsPortIndexValid() const
{
    return m_uiPortIndex < sc_uiNbPorts;
}

// All ports that touch the same shared registers must get the same lock, so it comes from the
// context or, without one, from the process, never from the port.
SHSpinLock* XFpgaPortKv5::SharedLock()
{
    XContext* context = m_roServices.m_poServicesCore->m_poContext;
    return context != nullptr ? context->GetFpgaSharedRegLock() : ProcessSharedRegLock(m_roOs);
}

// Writes (value & keep) | set: a value of 0xF5 with keep 0xF0 and set 0x02 becomes 0xF2. With keep
// ~0u it only sets bits. Nothing is written if the read fails. It takes no lock, so a shared
// register must go through UpdateShared.
LStatus XFpgaPortKv5::Update(unsigned int offset, unsigned int keep, unsigned int set)
{
    unsigned int value = 0;
    LStatus status = m_roTracedRegs.Read(offset, value);
    if (status != LStatus_OK)
        return status;
    return m_roTracedRegs.Write(offset, (value & keep) | set);
}

LStatus XFpgaPortKv5::UpdateShared(unsigned int offset, unsigned int keep, unsigned int set)
{
    OsSpinLockGuard lock(m_roOs, SharedLock());
    return Update(offset, keep, set);
}

LStatus XFpgaPortKv5::ComputeDescriptor(XPlane const* plane, tagXFpgaPort_SurfaceDescriptorRawData* descriptor) const
{
    if (!VLN_ASSERT(plane != nullptr && descriptor != nullptr))
        return LStatus_INVALID_PARAM;
    if (!VLN_ASSERT(plane->m_uiAddress <= sc_ullMaxAddress))
        return LStatus_INVALID_PARAM;
    const unsigned int location = XKv5Enums::GetSrfLoc(plane->m_iLocation);
    // The address is stored in 4 KB units in the low 28 bits, with the location above it: address
    // 0x12345000 at location 1 gives 0x10012345. The low 12 address bits are dropped.
    descriptor->m_uiAddress = static_cast<uint32_t>((plane->m_uiAddress >> 12) & 0x0FFFFFFF) | (location << 28);

    unsigned int format = XKv5Enums::eFpgaSrfFormat_UNUSED;
    unsigned int pitch = plane->m_uiPitch;
    // The format describes the memory word, not the pixel. Where three pixels share a word the
    // pitch is divided by 3 as well, so 1920 becomes 640. Sizes not listed leave the format unused
    // and are refused below.
    switch (plane->GetBitPerPixel())
    {
        case 8:
            format = XKv5Enums::eFpgaSrfFormat_R8_UINT;
            break;
        case 10:
            // Three 10-bit pixels per 32-bit word.
            format = XKv5Enums::eFpgaSrfFormat_R32_UINT;
            pitch /= 3;
            break;
        case 16:
            format = XKv5Enums::eFpgaSrfFormat_R16_UINT;
            break;
        case 20:
            // Three 20-bit pixels per 64-bit word.
            format = XKv5Enums::eFpgaSrfFormat_R32G32_UINT;
            pitch /= 3;
            break;
        case 32:
            format = XKv5Enums::eFpgaSrfFormat_R32_UINT;
            break;
        case 64:
            format = XKv5Enums::eFpgaSrfFormat_R32G32_UINT;
            break;
        default:
            break;
    }
    if (!VLN_ASSERT(format != XKv5Enums::eFpgaSrfFormat_UNUSED))
        return LStatus_INVALID_PARAM;
    const unsigned int mode = XKv5Enums::GetSrfMode(plane->m_eFormat);
    // Pitch is in bits 0 to 15, format from bit 17 and mode in bits 28 to 31. Pitch 640 (0x280), a
    // format value of 3 and mode 1 give 0x10060280. A pitch or height beyond 16 bits loses its
    // upper part.
    descriptor->m_uiControl = (pitch & 0xFFFF) | (format << 17) | ((mode & 0xF) << 28);
    descriptor->m_usLines = static_cast<uint16_t>(plane->m_uiHeight);
    return LStatus_OK;
}

LStatus XFpgaPortKv5::SetDescriptor(unsigned int slot, tagXFpgaPort_SurfaceDescriptorRawData const* descriptor)
{
    if (!VLN_ASSERT(descriptor != nullptr && slot < static_cast<unsigned int>(sc_iSlotCount)))
        return LStatus_FAIL;
    if (!VLN_ASSERT(IsPortIndexValid()))
        return LStatus_FAIL;
    // Port 1, slot 2 is at 0x2800 + 0x200 + 0x20 = 0x2A20. The three words of the descriptor
    // follow each other from there.
    const unsigned int base = sc_uiSrfBase + sc_uiPortStride * m_uiPortIndex + sc_uiSlotStride * slot;
    m_roRegs.Write(base, descriptor->m_uiAddress);
    m_roRegs.Write(base + 4, descriptor->m_uiControl);
    // The line count goes in the upper half: 1080 (0x438) is written as 0x04380000, and
    // GetDescriptor shifts it back down.
    m_roRegs.Write(base + 8, static_cast<unsigned int>(descriptor->m_usLines) << 16);
    return LStatus_OK;
}

LStatus XFpgaPortKv5::GetDescriptor(unsigned int slot, tagXFpgaPort_SurfaceDescriptorRawData* descriptor) const
{
    if (slot >= static_cast<unsigned int>(sc_iSlotCount))
        return LStatus_OK;
    if (!VLN_ASSERT(IsPortIndexValid()))
        return LStatus_FAIL;
    const unsigned int base = sc_uiSrfBase + sc_uiPortStride * m_uiPortIndex + sc_uiSlotStride * slot;
    unsigned int address = 0;
    unsigned int control = 0;
    unsigned int param = 0;
    m_roRegs.Read(base, address);
    m_roRegs.Read(base + 4, control);
    m_roRegs.Read(base + 8, param);
    descriptor->m_uiAddress = address;
    descriptor->m_uiControl = control;
    descriptor->m_usLines = static_cast<uint16_t>(param >> 16);
    return LStatus_OK;
}

unsigned int XFpgaPortKv5::GetPortIndex() const
{
    return m_uiPortIndex;
}

// Set by the constructor as 10 plus the port index, so port 2 gives 12; an index out of range
// gives 18.
unsigned int XFpgaPortKv5::GetInterruptType() const
{
    return m_uiInterruptType;
}

LStatus XFpgaPortKv5::Configure()
{
    OsMutexGuard guard(m_roOs, m_poMutex, sc_uiMutexTimeoutMs);
    if (!VLN_ASSERT(guard.IsAcquired()))
        return LStatus_FAIL;
    return ConfigureLocked();
}

// The caller must hold m_poMutex. It is separate from Configure so that Enable, which already
// holds the mutex, can call it. The configured flag is set only after the last step, so after a
// failure the next call starts again from the first.
LStatus XFpgaPortKv5::ConfigureLocked()
{
    if (m_bIsConfigured)
        return LStatus_OK;
    if (m_eProtocol != eIoPortProtocolSelection_FPGA)
    {
        m_bIsConfigured = 1;
        return LStatus_OK;
    }
    if (!VLN_ASSERT(IsPortIndexValid()))
        return LStatus_FAIL;
    const unsigned int n = m_uiPortIndex;

    LStatus status;
    {
        // The lock covers only this write. The status, general control and VIN registers that
        // follow belong to this port alone and are updated without it.
        OsSpinLockGuard lock(m_roOs, SharedLock());
        status = m_roTracedRegs.Write(sc_uiZqncr0, sc_uiZqncr0Calibrate);
    }
    if (status != LStatus_OK)
        return status;
    // Writes ones to the error bits, as ClearPortStatus does, so that old errors are not taken for
    // new ones.
    status = Update(sc_uiStatus + sc_uiPortStride * n, ~0u, sc_uiStatusErrors);
    if (status != LStatus_OK)
        return status;

    // clksourcesel 1, clkdeladj, clkindeltap 7, dataindeltap 7, cmdfifolimit 6, fpgawaitprotocol, clkindeltap1 7.
    const unsigned int genCtlKeep = (1u << 19) | (0x3Fu << 22);
    // With a clock delay of 3 and the wait protocol on, this is 0x70267707. Bits 19 and 22 to 27
    // keep their value and the rest are replaced. Bit 6, the FPGA enable, is thereby cleared, so
    // the port stays off until Enable sets it.
    const unsigned int genCtl = 1u | ((m_uiClockDelay & 0xF) << 1) | (7u << 8) | (7u << 12) | (6u << 16) |
                                ((m_bWaitProtocol != 0 ? 1u : 0u) << 21) | (7u << 28);
    status = Update(sc_uiGenCtl + sc_uiPortStride * n, genCtlKeep, genCtl);
    if (status != LStatus_OK)
        return status;

    status = Update(sc_uiVinCtl2 + sc_uiVinStride * n, ~sc_uiVinCtl2Owned, sc_uiVinCtl2Ddr);
    if (status != LStatus_OK)
        return status;

    {
        // One lock spans the reads and writes of both registers, since the other ports' bits are
        // in them too. For port 2, bit 6 is cleared in the first and set in the second. A failed
        // step skips the ones after it.
        OsSpinLockGuard lock(m_roOs, SharedLock());
        unsigned int pinCtl1 = 0;
        unsigned int pinCtl2 = 0;
        status = m_roTracedRegs.Read(sc_uiDvoPinCtl1, pinCtl1);
        if (status == LStatus_OK)
            status = m_roTracedRegs.Read(sc_uiDvoPinCtl2, pinCtl2);
        if (status == LStatus_OK)
            status = m_roTracedRegs.Write(sc_uiDvoPinCtl1, pinCtl1 & ~(1u << (4 + n)));
        if (status == LStatus_OK)
            status = m_roTracedRegs.Write(sc_uiDvoPinCtl2, pinCtl2 | (1u << (4 + n)));
    }
    if (status != LStatus_OK)
        return status;

    m_bIsConfigured = 1;
    return LStatus_OK;
}

// Only the first call touches the hardware; nested calls just add to the count, and each needs its
// own Disable. The count becomes 1 after the last step, so a failed Enable needs no Disable.
LStatus XFpgaPortKv5::Enable(int)
{
    OsMutexGuard guard(m_roOs, m_poMutex, sc_uiMutexTimeoutMs);
    if (!VLN_ASSERT(guard.IsAcquired()))
        return LStatus_HARDWARE_MALFUNCTION;
    if (m_iEnableCount > 0)
    {
        ++m_iEnableCount;
        return LStatus_OK;
    }
    LStatus status = LStatus_OK;
    if (!m_bIsConfigured)
    {
        status = ConfigureLocked();
        if (status != LStatus_OK)
            return status;
    }
    if (!VLN_ASSERT(IsPortIndexValid()))
        return LStatus_FAIL;
    // Each port has one byte of the register. For port 1 the shift is 8: the keep mask is
    // 0xFFFF00FF without the reset bits, 0xCFCF00CF, and the protocol goes to bits 14 and 15. The
    // reset bits of all ports are written as 0, not copied back.
    const unsigned int shift = 8 * m_uiPortIndex;
    const unsigned int otherBytes = ~(0xFFu << shift);
    status = UpdateShared(sc_uiDeminCtl, otherBytes & ~sc_uiDeminResets,
                          (static_cast<unsigned int>(m_eProtocol) & 3) << (6 + shift));
    if (status != LStatus_OK)
        return status;
    // The FPGA enable comes last, when the pads are configured and the protocol is selected.
    if (m_eProtocol == eIoPortProtocolSelection_FPGA)
    {
        status = Update(sc_uiGenCtl + sc_uiPortStride * m_uiPortIndex, ~0u, sc_uiGenCtlFpgaEn);
        if (status != LStatus_OK)
            return status;
    }
    m_iEnableCount = 1;
    return LStatus_OK;
}

LStatus XFpgaPortKv5::Disable()
{
    OsMutexGuard guard(m_roOs, m_poMutex, sc_uiMutexTimeoutMs);
    if (!VLN_ASSERT(guard.IsAcquired()))
        return LStatus_HARDWARE_MALFUNCTION;
    LStatus status = LStatus_OK;
    // Only the last Disable shuts the port down. The count drops even if that fails, with the
    // status returned, and a call at count 0 changes nothing.
    if (m_iEnableCount == 1)
        status = ForceDisable();
    if (m_iEnableCount > 0)
        --m_iEnableCount;
    return status;
}

// Undoes Enable in reverse: first the FPGA enable bit, then the port's protocol byte. If the first
// step fails the second is not tried. The enable count is left to Disable.
LStatus XFpgaPortKv5::ForceDisable()
{
    if (m_eProtocol != eIoPortProtocolSelection_FPGA)
        return LStatus_OK;
    if (!VLN_ASSERT(IsPortIndexValid()))
        return LStatus_FAIL;
    const unsigned int shift = 8 * m_uiPortIndex;
    LStatus status = Update(sc_uiGenCtl + sc_uiPortStride * m_uiPortIndex, ~sc_uiGenCtlFpgaEn, 0);
    if (status != LStatus_OK)
        return status;
    return UpdateShared(sc_uiDeminCtl, ~(0xFFu << shift) & ~sc_uiDeminResets, 0);
}

LStatus XFpgaPortKv5::UnConfigure()
{
    OsMutexGuard guard(m_roOs, m_poMutex, sc_uiMutexTimeoutMs);
    if (!guard.IsAcquired())
        return LStatus_FAIL;
    // Taking the pads down under an enabled port is refused.
    if (!VLN_ASSERT(m_iEnableCount == 0))
        return LStatus_FAIL;
    const LStatus status = ForceUnConfigure();
    // The pads are down now: the next Enable must configure them again.
    m_bIsConfigured = 0;
    return status;
}

// Undoes ConfigureLocked for this port: pads first, then the VIN control, then the shared enables.
// It stops at the first failure and leaves the configured flag to UnConfigure.
LStatus XFpgaPortKv5::ForceUnConfigure()
{
    if (m_eProtocol != eIoPortProtocolSelection_FPGA)
        return LStatus_OK;
    if (!VLN_ASSERT(IsPortIndexValid()))
        return LStatus_FAIL;
    const unsigned int n = m_uiPortIndex;
    LStatus status;
    {
        OsSpinLockGuard lock(m_roOs, SharedLock());
        unsigned int pinCtl1 = 0;
        unsigned int pinCtl2 = 0;
        status = m_roTracedRegs.Read(sc_uiDvoPinCtl1, pinCtl1);
        if (status == LStatus_OK)
            status = m_roTracedRegs.Read(sc_uiDvoPinCtl2, pinCtl2);
        // For port 1 this clears bits 9, 13, 18 and 19 of the first register and sets bit 5; in
        // the second it clears bits 1, 5 and 16 to 19. The values are worked out even after a
        // failed read, but the status checks below then keep them from being written.
        pinCtl1 &= ~((1u << (8 + n)) | (1u << (12 + n)) | (3u << (16 + 2 * n)));
        pinCtl1 |= 1u << (4 + n);
        pinCtl2 &= ~((1u << n) | (1u << (4 + n)) | (0xFu << (12 + 4 * n)));
        if (status == LStatus_OK)
            status = m_roTracedRegs.Write(sc_uiDvoPinCtl1, pinCtl1);
        if (status == LStatus_OK)
            status = m_roTracedRegs.Write(sc_uiDvoPinCtl2, pinCtl2);
    }
    if (status != LStatus_OK)
        return status;
    status = Update(sc_uiVinCtl2 + sc_uiVinStride * n, ~sc_uiVinCtl2Owned, 0);
    if (status != LStatus_OK)
        return status;
    return UpdateShared(sc_uiZqncr0, ~sc_uiZqncr0Enables, 0);
}

// Forgets the software state and writes no register. The next Enable then goes through the whole
// configuration again, as if the port were new.
LStatus XFpgaPortKv5::Reset()
{
    m_iEnableCount = 0;
    m_bIsConfigured = 0;
    return LStatus_OK;
}

LStatus XFpgaPortKv5::ClearPortStatus()
{
    return Update(sc_uiStatus + sc_uiPortStride * m_uiPortIndex, ~0u, sc_uiStatusErrors);
}

// A status that cannot be read counts as not OK, and so does one that reads as all ones.
int XFpgaPortKv5::IsStatusOk() const
{
    unsigned int value = 0;
    if (m_roRegs.Read(sc_uiStatus + sc_uiPortStride * m_uiPortIndex, value) != LStatus_OK)
        return 0;
    return (value & sc_uiStatusErrors) == 0 ? 1 : 0;
}

CMString XFpgaPortKv5::GetState()
{
    // The index is the bit number in the status register, so the order must not change. A value of
    // 0x09 lists the first and fourth messages.
    static const char* const sc_apszErrors[] = {
        "\n - Command FIFO is full",
        "\n - Write FIFO is full",
        "\n - Incoming illegal command is detected",
        "\n - FIFO overflow",
        "\n - Incoming read access is outside the window as defined by the surface descriptor",
        "\n - Incoming write access is outside the window as defined by the surface descriptor",
    };
    m_oState.Format("Kv5 FPGA Port [%d] | ", static_cast<int>(m_uiPortIndex));
    unsigned int value = 0;
    if (m_roTracedRegs.Read(sc_uiStatus + sc_uiPortStride * m_uiPortIndex, value) != LStatus_OK)
    {
        m_oState.AppendFormat("%s", "Cannot read the status\n");
        return m_oState;
    }
    // Tested before the error bits, because a read of all ones would otherwise list all six
    // errors.
    if (value == 0xFFFFFFFF)
        m_oState.AppendFormat("%s", "\n - Read FPGA port 0xFFFFFFFF");
    else if ((value & sc_uiStatusErrors) == 0)
        m_oState.AppendFormat("%s", "OK");
    else
        for (unsigned int bit = 0; bit < 6; ++bit)
            if (value & (1u << bit))
                m_oState.AppendFormat("%s", sc_apszErrors[bit]);
    m_oState.AppendFormat("%s", "\n");
    return m_oState;
}

void XFpgaPortKv5::DisplayStatus()
{
    const CMString state = GetState();
    // The text is passed as an argument, not as the format, so a percent sign in it would be
    // printed as it is.
    OsServices::WriteMsg("%s", static_cast<const char*>(state));
}
