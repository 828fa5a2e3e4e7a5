/*
 * Switches the I/O delay taps of several FPGA boards on and off over I2C. The base class counts
 * users under a mutex, so the hardware is touched only for the first Enable and the last Disable,
 * through DoEnable and DoDisable. The taps class below it holds the tap values, the register
 * addresses and the shared steps: write the taps as index and value pairs, then rewrite the
 * control register to turn the delays on. The board classes differ in how many taps they write and
 * in which control form suits their firmware version.
 */
#include "XDevFpgaIoMngt.h"

#include <array>

#include "OsServices.h"
#include "VlnAssert.h"
#include "XDevFpga.h"
#include "XServices.h"

namespace
{

// Firmware versions (major << 16 | minor << 8 | build) where the forms change.
constexpr unsigned int sc_uiDevKitLastFormB = XDevFpga::MakeVersion(1, 1, 150);
constexpr unsigned int sc_uiDevKitOutLastFormB = XDevFpga::MakeVersion(0, 3, 150);
// Each limit is the last version that still uses the older form: 1.14.111 packs to 0x010E6F and is
// included, 1.14.112 is not.
constexpr unsigned int sc_uiBrisaInLastFormB = XDevFpga::MakeVersion(1, 14, 111);
constexpr unsigned int sc_uiBrisaOutLastFormB = XDevFpga::MakeVersion(1, 1, 114);
constexpr unsigned int sc_uiDaz1PortLastOldForm = XDevFpga::MakeVersion(0, 1, 162);
// Daz1 DVO: register placement and control update by firmware.
constexpr unsigned int sc_uiDaz1DvoLastControl2 = XDevFpga::MakeVersion(2, 0, 106);
constexpr unsigned int sc_uiDaz1DvoLastValueWrite = XDevFpga::MakeVersion(2, 3, 72);
constexpr unsigned int sc_uiDaz1DvoLastFormA30 = XDevFpga::MakeVersion(2, 3, 176);

// A fixed register number, whereas the two value offsets below are added to the base.
constexpr unsigned int sc_uiDaz1DvoOldControlReg = 2;
constexpr unsigned int sc_uiDaz1DvoOldValueOffset = 63;
constexpr unsigned int sc_uiDaz1DvoMidValueOffset = 62;
constexpr unsigned char sc_ucDaz1DvoValueWrite = 0x0D;

// The two control bits that DoDisable clears and that the control forms fill in.
constexpr unsigned char sc_ucDelaysOnMask = 0x03;

// Daz1 placement applies to the DVO FPGA only; the FPGA-port kind wins when
// an FPGA reads as both, as in DoEnable.
bool IsDaz1DvoOnly(XDevFpga const& fpga)
{
    return !fpga.IsDaz1FpgaPort() && fpga.IsDaz1Dvo();
}

} // namespace

// ---------------------------------------------------------------------------
// XDevFpgaIoMngt

XDevFpgaIoMngt::XDevFpgaIoMngt(XServices& services)
    : XDev(eTypeFpgaIoMngt), m_roServices(services), m_roOs(*services.m_poServicesCore->m_poOs), m_poMutex(nullptr),
      m_iUserCount(0)
{
    // Without a mutex the object is marked invalid, and the pointer, null from the start, tells
    // the destructor whether there is one to destroy.
    if (!VLN_ASSERT(m_roOs.Mutex_Create(m_poMutex)))
        m_bIsValid = 0;
}

XDevFpgaIoMngt::~XDevFpgaIoMngt()
{
    if (m_poMutex != nullptr)
        m_roOs.Mutex_Destroy(m_poMutex);
}

// Default for boards without a directly writable tap; XDevFpgaIoMngtLumettaUHD overrides it.
LStatus XDevFpgaIoMngt::WriteTapVal(unsigned int)
{
    return LStatus_UNSUPPORTED;
}

// Each successful call must be matched by one Disable. The mutex is held during the I2C traffic,
// so a second caller waits until the first enable has finished, or gives up after the timeout.
LStatus XDevFpgaIoMngt::Enable()
{
    OsMutexGuard guard(m_roOs, m_poMutex, sc_uiMutexTimeoutMs);
    if (!VLN_ASSERT(guard.IsAcquired()))
        return LStatus_HARDWARE_MALFUNCTION;
    if (m_iUserCount > 0)
    {
        ++m_iUserCount;
        return LStatus_OK;
    }
    // If this fails the count stays 0, so the next Enable tries the hardware again.
    LStatus status = DoEnable();
    if (status >= LStatus_OK)
        m_iUserCount = 1;
    return status;
}

LStatus XDevFpgaIoMngt::Disable()
{
    OsMutexGuard guard(m_roOs, m_poMutex, sc_uiMutexTimeoutMs);
    if (!VLN_ASSERT(guard.IsAcquired()))
        return LStatus_HARDWARE_MALFUNCTION;
    // A surplus Disable is harmless: the count never goes below zero.
    if (m_iUserCount == 0)
        return LStatus_OK;
    if (m_iUserCount > 1)
    {
        --m_iUserCount;
        return LStatus_OK;
    }
    // On failure the count stays at 1, so the delays are still taken as in use and Disable can be
    // called again.
    LStatus status = DoDisable();
    if (status >= LStatus_OK)
        m_iUserCount = 0;
    return status;
}

// ---------------------------------------------------------------------------
// XDevFpgaIoMngtTaps

XDevFpgaIoMngtTaps::XDevFpgaIoMngtTaps(XServices& services, unsigned int base, XI2c& bus, unsigned int i2cAddress,
                                       unsigned char const* taps, unsigned int tapCount)
    : XDevFpgaIoMngt(services), m_uiBase(base), m_uiRegControl(base), m_uiRegIndex(base + 1),
      m_uiRegValue(base + 2), m_aucTaps{0, 0, 0, 0}, m_poI2cDev(nullptr)
{
    // The values are copied, so the caller's array need not outlive the constructor. At most four
    // are taken, and those not given stay 0.
    for (unsigned int i = 0; i < tapCount && i < 4; ++i)
        m_aucTaps[i] = taps[i];
    // An invalid object gets no device; InSession then fails instead of using a null pointer.
    if (m_bIsValid)
        m_poI2cDev = new XI2cDev(bus, i2cAddress, sc_uiRegNumberSize);
}

XDevFpgaIoMngtTaps::~XDevFpgaIoMngtTaps()
{
    delete m_poI2cDev;
}

// Opens the device, runs the given steps and passes on their status. The session lasts until the
// steps have returned, so a sequence of register accesses shares one session.
template <typename TSteps> LStatus XDevFpgaIoMngtTaps::InSession(TSteps steps)
{
    if (!VLN_ASSERT(m_poI2cDev != nullptr))
        return LStatus_FAIL;
    XI2cDevAuto session(*m_poI2cDev);
    if (!session.IsOpened())
        return LStatus_FAIL;
    return steps(session);
}

// Copies bits 2 and 3 into bits 0 and 1 and keeps the rest: 0x5B becomes 0x58 | 2 = 0x5A. If bits
// 2 and 3 are both clear, the delays end up off.
unsigned char XDevFpgaIoMngtTaps::FormA(unsigned char control)
{
    return static_cast<unsigned char>((control & 0xFC) | ((control >> 2) & 3));
}

// Like FormA but also clears bit 4: 0x5B becomes 0x48 | 2 = 0x4A.
unsigned char XDevFpgaIoMngtTaps::FormB(unsigned char control)
{
    return static_cast<unsigned char>((control & 0xEC) | ((control >> 2) & 3));
}

LStatus XDevFpgaIoMngtTaps::WriteTaps(XI2cDevAuto& session, STap const* taps, unsigned int count)
{
    LStatus status = LStatus_OK;
    for (unsigned int i = 0; i < count && status == LStatus_OK; ++i)
    {
        // The index register selects the tap that the value register then writes, so the order of
        // each pair matters. The first failure ends the loop.
        status = session.Write(m_uiRegIndex, taps[i].m_ucIndex);
        if (status == LStatus_OK)
            status = session.Write(m_uiRegValue, taps[i].m_ucValue);
    }
    return status;
}

LStatus XDevFpgaIoMngtTaps::WriteFourTaps(XI2cDevAuto& session)
{
    // The first two taps go to indexes 0x20 and 0x30 and the last two to 0x00 and 0x10. Boards
    // with two taps differ: their first tap goes to 0x00.
    const STap taps[] = {
        {0x20, m_aucTaps[0]},
        {0x30, m_aucTaps[1]},
        {0x00, m_aucTaps[2]},
        {0x10, m_aucTaps[3]},
    };
    return WriteTaps(session, taps, 4);
}

LStatus XDevFpgaIoMngtTaps::UpdateControl(XI2cDevAuto& session, int formB)
{
    unsigned char control = 0;
    LStatus status = session.Read(m_uiRegControl, control);
    if (status != LStatus_OK)
        return status;
    return session.Write(m_uiRegControl, formB ? FormB(control) : FormA(control));
}

LStatus XDevFpgaIoMngtTaps::EnableTwoTaps(int formB)
{
    return InSession(
        [&](XI2cDevAuto& session) -> LStatus
        {
            const STap taps[] = {
                {0x00, m_aucTaps[0]},
                {0x10, m_aucTaps[1]},
            };
            // The taps are written before the control register, so the delays are not turned on
            // with values that failed to arrive.
            LStatus status = WriteTaps(session, taps, 2);
            if (status != LStatus_OK)
                return status;
            return UpdateControl(session, formB);
        });
}

LStatus XDevFpgaIoMngtTaps::DoDisable()
{
    return InSession(
        [&](XI2cDevAuto& session) -> LStatus
        {
            unsigned char control = 0;
            LStatus status = session.Read(m_uiRegControl, control);
            // Delays that are already off need no write, and the read status is returned as it is.
            if (status != LStatus_OK || (control & sc_ucDelaysOnMask) == 0)
                return status;
            return session.Write(m_uiRegControl, static_cast<unsigned char>(control & ~sc_ucDelaysOnMask));
        });
}

// ---------------------------------------------------------------------------
// XDevFpgaIoMngtDaz1

XDevFpgaIoMngtDaz1::XDevFpgaIoMngtDaz1(XServices& services, unsigned int base, XI2c& bus, unsigned int i2cAddress,
                                       XDevFpga const& fpga, unsigned char t0, unsigned char t1, unsigned char t2,
                                       unsigned char t3)
    : XDevFpgaIoMngtTaps(services, base, bus, i2cAddress, std::array<unsigned char, 4>{t0, t1, t2, t3}.data(), 4),
      m_roFpga(fpga)
{
    // Overrides the default addresses set by the base class. Up to 2.0.106 both control and value
    // registers move; from 2.0.107 to 2.3.72 only the value register does, and later firmware uses
    // the defaults. The placement is fixed here, while DoEnable asks for the version again.
    if (IsDaz1DvoOnly(fpga))
    {
        const unsigned int version = fpga.GetVersion();
        if (version <= sc_uiDaz1DvoLastControl2)
        {
            m_uiRegControl = sc_uiDaz1DvoOldControlReg;
            m_uiRegValue = base + sc_uiDaz1DvoOldValueOffset;
        }
        else if (version <= sc_uiDaz1DvoLastValueWrite)
        {
            m_uiRegValue = base + sc_uiDaz1DvoMidValueOffset;
        }
    }
}

LStatus XDevFpgaIoMngtDaz1::DoEnable()
{
    return InSession(
        [&](XI2cDevAuto& session) -> LStatus
        {
            LStatus status = WriteFourTaps(session);
            if (status != LStatus_OK)
                return status;

            const unsigned int version = m_roFpga.GetVersion();
            if (m_roFpga.IsDaz1FpgaPort())
            {
                unsigned char control = 0;
                status = session.Read(m_uiRegControl, control);
                if (status != LStatus_OK)
                    return status;
                // For 0x7B this writes 0x7A; the older form below writes 0x4A.
                if (version > sc_uiDaz1PortLastOldForm)
                    return session.Write(m_uiRegControl, FormA(control));
                // Older firmware also clears bits 4 and 5.
                return session.Write(m_uiRegControl,
                                     static_cast<unsigned char>((control & 0xCC) | ((control >> 2) & 3)));
            }
            if (m_roFpga.IsDaz1Dvo())
            {
                // This firmware range is enabled by one fixed value in the value register, and the
                // control register is not touched.
                if (version <= sc_uiDaz1DvoLastValueWrite)
                {
                    status = session.Write(m_uiRegValue, sc_ucDaz1DvoValueWrite);
                    VLN_ASSERT(status == LStatus_OK);
                    return status;
                }
                unsigned char control = 0;
                status = session.Read(m_uiRegControl, control);
                if (!VLN_ASSERT(status == LStatus_OK))
                    return status;
                // Versions 2.3.73 to 2.3.176 also need bits 4 and 5 set, so 0x4B becomes 0x4A and
                // then 0x7A.
                unsigned char update = FormA(control);
                if (version <= sc_uiDaz1DvoLastFormA30)
                    update = static_cast<unsigned char>(update | 0x30);
                status = session.Write(m_uiRegControl, update);
                VLN_ASSERT(status == LStatus_OK);
                return status;
            }
            // An FPGA of neither kind gets its taps written and its control register left alone.
            return LStatus_OK;
        });
}

// ---------------------------------------------------------------------------
// XDevFpgaIoMngtDevKit, XDevFpgaIoMngtDevKitOut

XDevFpgaIoMngtDevKit::XDevFpgaIoMngtDevKit(XServices& services, unsigned int base, XI2c& bus, unsigned int i2cAddress,
                                           XDevFpga const& fpga, unsigned char t0, unsigned char t1, unsigned char t2,
                                           unsigned char t3)
    : XDevFpgaIoMngtDevKit(services, base, bus, i2cAddress, fpga, t0, t1, t2, t3, sc_uiDevKitLastFormB)
{
}

// Lets a derived board reuse DoEnable with its own version limit; XDevFpgaIoMngtDevKitOut differs
// in nothing else. The temporary array lives until the base constructor returns, which is long
// enough because the taps are copied.
XDevFpgaIoMngtDevKit::XDevFpgaIoMngtDevKit(XServices& services, unsigned int base, XI2c& bus, unsigned int i2cAddress,
                                           XDevFpga const& fpga, unsigned char t0, unsigned char t1, unsigned char t2,
                                           unsigned char t3, unsigned int lastFormBVersion)
    : XDevFpgaIoMngtTaps(services, base, bus, i2cAddress, std::array<unsigned char, 4>{t0, t1, t2, t3}.data(), 4),
      m_roFpga(fpga), m_uiLastFormBVersion(lastFormBVersion)
{
}

LStatus XDevFpgaIoMngtDevKit::DoEnable()
{
    return InSession(
        [&](XI2cDevAuto& session) -> LStatus
        {
            LStatus status = WriteFourTaps(session);
            if (status != LStatus_OK)
                return status;
            // The last version of the range still gets form B; newer ones get form A.
            return UpdateControl(session, m_roFpga.GetVersion() <= m_uiLastFormBVersion);
        });
}

XDevFpgaIoMngtDevKitOut::XDevFpgaIoMngtDevKitOut(XServices& services, unsigned int base, XI2c& bus,
                                                 unsigned int i2cAddress, XDevFpga const& fpga, unsigned char t0,
                                                 unsigned char t1, unsigned char t2, unsigned char t3)
    : XDevFpgaIoMngtDevKit(services, base, bus, i2cAddress, fpga, t0, t1, t2, t3, sc_uiDevKitOutLastFormB)
{
}

// ---------------------------------------------------------------------------
// XDevFpgaIoMngtBrisaIn, XDevFpgaIoMngtBrisaOut

XDevFpgaIoMngtBrisaIn::XDevFpgaIoMngtBrisaIn(XServices& services, unsigned int base, XI2c& bus, unsigned int i2cAddress,
                                             XDevFpga const& fpga, unsigned char t0, unsigned char t1)
    : XDevFpgaIoMngtBrisaIn(services, base, bus, i2cAddress, fpga, t0, t1, sc_uiBrisaInLastFormB)
{
}

// Takes the version limit as a parameter so that XDevFpgaIoMngtBrisaOut can share this class's
// DoEnable.
XDevFpgaIoMngtBrisaIn::XDevFpgaIoMngtBrisaIn(XServices& services, unsigned int base, XI2c& bus, unsigned int i2cAddress,
                                             XDevFpga const& fpga, unsigned char t0, unsigned char t1,
                                             unsigned int lastFormBVersion)
    : XDevFpgaIoMngtTaps(services, base, bus, i2cAddress, std::array<unsigned char, 2>{t0, t1}.data(), 2),
      m_roFpga(fpga), m_uiLastFormBVersion(lastFormBVersion)
{
}

LStatus XDevFpgaIoMngtBrisaIn::DoEnable()
{
    return EnableTwoTaps(m_roFpga.GetVersion() <= m_uiLastFormBVersion);
}

XDevFpgaIoMngtBrisaOut::XDevFpgaIoMngtBrisaOut(XServices& services, unsigned int base, XI2c& bus,
                                               unsigned int i2cAddress, XDevFpga const& fpga, unsigned char t0,
                                               unsigned char t1)
    : XDevFpgaIoMngtBrisaIn(services, base, bus, i2cAddress, fpga, t0, t1, sc_uiBrisaOutLastFormB)
{
}

// ---------------------------------------------------------------------------
// XDevFpgaIoMngtIpKvmInF0, XDevFpgaIoMngtIpKvmInF1

XDevFpgaIoMngtIpKvmInF0::XDevFpgaIoMngtIpKvmInF0(XServices& services, unsigned int base, XI2c& bus,
                                                 unsigned int i2cAddress, XDevFpga const& fpga, unsigned char t0,
                                                 unsigned char t1)
    : XDevFpgaIoMngtTaps(services, base, bus, i2cAddress, std::array<unsigned char, 2>{t0, t1}.data(), 2),
      m_roFpga(fpga)
{
}

LStatus XDevFpgaIoMngtIpKvmInF0::DoEnable()
{
    // Form A for all firmware versions, so bit 4 of the control register is kept.
    // XDevFpgaIoMngtIpKvmInF1 inherits this behaviour.
    return EnableTwoTaps(0);
}

XDevFpgaIoMngtIpKvmInF1::XDevFpgaIoMngtIpKvmInF1(XServices& services, unsigned int base, XI2c& bus,
                                                 unsigned int i2cAddress, XDevFpga const& fpga, unsigned char t0,
                                                 unsigned char t1)
    : XDevFpgaIoMngtIpKvmInF0(services, base, bus, i2cAddress, fpga, t0, t1)
{
}

// ---------------------------------------------------------------------------
// XDevFpgaIoMngtOstrel40

XDevFpgaIoMngtOstrel40::XDevFpgaIoMngtOstrel40(XServices& services, unsigned int base, XI2c& bus,
                                               unsigned int i2cAddress, unsigned char t0, unsigned char t1)
    : XDevFpgaIoMngtTaps(services, base, bus, i2cAddress, std::array<unsigned char, 2>{t0, t1}.data(), 2)
{
}

LStatus XDevFpgaIoMngtOstrel40::DoEnable()
{
    return EnableTwoTaps(0);
}

// ---------------------------------------------------------------------------
// XDevFpgaIoMngtLumettaUHD

XDevFpgaIoMngtLumettaUHD::XDevFpgaIoMngtLumettaUHD(XServices& services, unsigned int base, XI2c& bus,
                                                   unsigned int i2cAddress, unsigned char t0, unsigned char t1)
    : XDevFpgaIoMngtTaps(services, base, bus, i2cAddress, std::array<unsigned char, 2>{t0, t1}.data(), 2)
{
}

// The tap at index 0x00 is 16 bits wide on this board, so WriteTaps, which sends single bytes,
// does not fit. Bits above 16 are dropped.
LStatus XDevFpgaIoMngtLumettaUHD::WriteTapValue(XI2cDevAuto& session, unsigned int value)
{
    LStatus status = session.Write(m_uiRegIndex, 0x00);
    if (status != LStatus_OK)
        return status;
    return session.WriteValue(m_uiRegValue, value & 0xFFFF, 2);
}

// Changes the tap without looking at the user count and leaves the control register alone, so it
// does not turn the delays on. The next Enable that reaches the hardware overwrites the value.
LStatus XDevFpgaIoMngtLumettaUHD::WriteTapVal(unsigned int value)
{
    return InSession([&](XI2cDevAuto& session) { return WriteTapValue(session, value); });
}

LStatus XDevFpgaIoMngtLumettaUHD::DoEnable()
{
    return InSession(
        [&](XI2cDevAuto& session) -> LStatus
        {
            // The second tap is doubled, which can exceed one byte: 0x90 becomes 0x120.
            // WriteTapValue is called directly because a session is already open here.
            LStatus status = WriteTapValue(session, static_cast<unsigned int>(m_aucTaps[1]) * 2);
            if (status != LStatus_OK)
                return status;
            return UpdateControl(session, 0);
        });
}
