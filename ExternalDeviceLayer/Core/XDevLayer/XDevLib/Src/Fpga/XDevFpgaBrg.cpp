/*
 * Drives one FPGA bridge over I2C: checks its id, picks register addresses by bridge version and
 * model, and switches the bridge on and off for the ports registered with it. Construction leaves
 * the register map chosen; Reset must then run, because it programs the table registers and
 * reserves the memory buffer id the table occupies. The table is memory shared with the FPGA: time
 * stamps and interrupt counters are read through it, and virtual stream descriptors are written
 * into it. A mutex serialises Enable and Disable, while a spin lock guards the id flags, the table
 * slot and the pixel clock sum. Register access goes through a session object opened in each
 * method, or passed in by the caller as for ResetTable.
 */
#include "XDevFpgaBrg.h"

#include "OsServices.h"
#include "CMArrayTryAdd.h"
#include "VlnAssert.h"
#include "XBufferMgr.h"
#include "XDevFpga.h"
#include "XDevFpgaBrgPort.h"
#include "XDevFpgaBrgReg.h"
#include "XDevHmc.h"
#include "XFpgaPort.h"
#include "XKv5Enums.h"
#include "XKv5Regs.h"
#include "XServices.h"

namespace
{
// Bridge versions where the register map or the behaviour changes.
constexpr unsigned int sc_uiLastBrgWithoutA1Options = 0x20501;
// The bounds named Last are inclusive and are tested with <= or >, while the one named First is
// tested with >=. So version 0x20506 still takes the fixed interrupt configuration, and 0x20507
// takes the read-modify-write one.
constexpr unsigned int sc_uiLastBrgWithoutA1Port = 0x20505;
constexpr unsigned int sc_uiLastBrgWithFixedIntCfg = 0x20506;
constexpr unsigned int sc_uiFirstBrgWithVirtualDesc = 0x20508;
constexpr unsigned int sc_uiLastBrgWithOldTableRegs = 0x204FF;
constexpr unsigned int sc_uiLastBrgWithoutTable = 0x20000;
constexpr unsigned int sc_uiLastBrgWithShortIntCfg = 0xFFFF;

// Both ready bits sit in the status register, and Enable waits until the two are set together.
constexpr unsigned char sc_ucStatusReady = 0x01;
constexpr unsigned char sc_ucStatusRxReady = 0x10;
constexpr unsigned char sc_ucCtrlEnable = 0x01;
constexpr unsigned char sc_ucCalibStart = 0x01;
constexpr unsigned char sc_ucCalibPulse = 0x10;
// Done and read-passed share the value 0x80 but belong to different registers: done is polled in
// the calibration control register, read-passed in the read status register.
constexpr unsigned char sc_ucCalibDone = 0x80;
constexpr unsigned char sc_ucCalibReadPassed = 0x80;
} // namespace

// The status, control, table and interrupt register addresses start with defaults that the body
// may replace once the version and model are known. Failure is reported through m_bIsValid, so a
// caller has to check it before using the object.
XDevFpgaBrg::XDevFpgaBrg(XServices& services, XDevFpga const& fpga, XFpgaPort& port, XDevHmc& hmc,
                         unsigned int kv5PortIndex, XI2c& bus, unsigned int i2cAddress, int firstA1Option,
                         int secondA1Option)
    : XDev(eTypeFpgaBrg), m_poServices(&services), m_poOs(services.m_poServicesCore->m_poOs), m_poFpga(&fpga),
      m_poFpgaPort(&port), m_poHmc(&hmc), m_uiKv5PortIndex(kv5PortIndex), m_iFirstA1Option(firstA1Option),
      m_iSecondA1Option(secondA1Option), m_poI2c(&bus), m_uiI2cAddress(i2cAddress), m_poI2cDev(nullptr),
      m_poMutex(nullptr), m_poSpinLock(nullptr), m_uiRegStatus(0x06), m_uiRegControl(0x07),
      m_uiRegTableDescriptor(0x10), m_uiRegTableAddress(0x11), m_uiRegTableLocation(0x15), m_uiRegInterrupt(0x88),
      m_poTableBuffer(nullptr), m_pucTable(nullptr), m_ucTableSlot(0), m_uiVirtualDescOffset(0), m_uiPixelClockSumKHz(0)
{
    m_poOs->Mutex_Create(m_poMutex);
    m_poOs->SpinLock_Create(m_poSpinLock);

    m_poI2cDev = new XI2cDev(bus, i2cAddress, 2);
    XI2cDevAuto session(*m_poI2cDev);

    unsigned char id[2] = {0, 0};
    // The id check comes before any other register use, so a device that does not answer or is not
    // the expected bridge is rejected early, with the id flags not yet sized.
    if (!VLN_ASSERT(session.Read(sc_uiRegId, id, 2) == LStatus_OK))
    {
        m_bIsValid = 0;
        return;
    }
    // The id arrives low byte first: bytes 0x34, 0x12 would give 0x1234.
    if (!VLN_ASSERT((id[0] | (id[1] << 8)) == sc_usBridgeId))
    {
        m_bIsValid = 0;
        return;
    }

    m_daiMemBufIds.SetSize(sc_uiNbOfMemBufIds);
    for (unsigned int i = 0; i < sc_uiNbOfMemBufIds; ++i)
        m_daiMemBufIds[static_cast<int>(i)] = 0;

    const unsigned int version = GetBridgeVersion();
    // Old versions keep the three table registers at lower addresses. This test and the model test
    // below are independent, since they replace different registers.
    if (version <= sc_uiLastBrgWithOldTableRegs)
    {
        m_uiRegTableDescriptor = 0x08;
        m_uiRegTableAddress = 0x09;
        m_uiRegTableLocation = 0x0D;
    }
    if (fpga.IsOldBrgModel())
    {
        m_uiRegStatus = 0x15;
        m_uiRegControl = 0x14;
        m_uiRegInterrupt = 0x58;
    }

    // Only these versions report where the virtual descriptors start inside the table. For older
    // ones the offset stays 0, and the virtual descriptor methods refuse to run.
    if (version >= sc_uiFirstBrgWithVirtualDesc)
    {
        unsigned char offset[2] = {0, 0};
        if (!VLN_ASSERT(session.Read(sc_uiRegVirtualDescOffset, offset, 2) == LStatus_OK))
        {
            m_bIsValid = 0;
            return;
        }
        m_uiVirtualDescOffset = static_cast<unsigned int>(offset[0] | (offset[1] << 8));
    }

    AddResetDependancy(fpga);
    AddResetDependancy(hmc);
}

// Only a buffer created by ResetTable is destroyed here. When the table was mapped by the HMC
// object, m_poTableBuffer is null and the mapping is left alone.
XDevFpgaBrg::~XDevFpgaBrg()
{
    if (m_poTableBuffer != nullptr && m_poServices->m_poBufferMgr != nullptr)
        m_poServices->m_poBufferMgr->Destroy(m_poTableBuffer);
    m_poTableBuffer = nullptr;
    delete m_poI2cDev;
    if (m_poSpinLock != nullptr)
        m_poOs->SpinLock_Destroy(m_poSpinLock);
    m_dapoBrgPorts.SetSize(0);
    if (m_poMutex != nullptr)
        m_poOs->Mutex_Destroy(m_poMutex);
}

unsigned int XDevFpgaBrg::GetBridgeVersion() const
{
    return m_poFpga->GetBridgeVersion();
}

// Brings the bridge to a known configuration. With force set, the ports and then the bridge are
// switched off first, so the registers below are not rewritten while it is enabled. The step that
// follows depends on version: newer bridges continue in ResetTable, older ones have no table and
// just reserve id 0.
LStatus XDevFpgaBrg::Reset(int force)
{
    if (force)
    {
        for (int i = 0; i < m_dapoBrgPorts.GetCount(); ++i)
        {
            if (m_dapoBrgPorts[i] != nullptr)
                m_dapoBrgPorts[i]->Disable();
        }
        // The forced form skips the check for enabled ports, which would otherwise let one port
        // keep the bridge on.
        Disable(1);
    }

    XI2cDevAuto session(*m_poI2cDev);
    const unsigned int version = GetBridgeVersion();

    if (version > sc_uiLastBrgWithoutA1Options)
    {
        unsigned char mode = 0, port = 0, delay = 0;
        if (!VLN_ASSERT(session.Read(sc_uiRegA1Mode, mode) == LStatus_OK) ||
            !VLN_ASSERT(session.Read(sc_uiRegA1Port, port) == LStatus_OK) ||
            !VLN_ASSERT(session.Read(sc_uiRegA1Delay, delay) == LStatus_OK))
            return LStatus_FAIL;
        // A delay that is already non-zero is kept; 10 is written only in place of 0.
        if (delay == 0 && !VLN_ASSERT(session.Write(sc_uiRegA1Delay, 10) == LStatus_OK))
            return LStatus_FAIL;

        // Only the low three bits of the mode change. For example, 0xA8 becomes 0xAD when the
        // first option is set and 0xAB when it is not.
        mode = static_cast<unsigned char>((mode & 0xF8) | (m_iFirstA1Option ? 5 : 3));
        port = static_cast<unsigned char>(port & 0xFC);
        // The low two port bits were just cleared, so bridges up to 0x20505 get 0 there even when
        // the first option is set.
        if (m_iFirstA1Option && version > sc_uiLastBrgWithoutA1Port)
            port |= 1;
        if (!VLN_ASSERT(session.Write(sc_uiRegA1Mode, mode) == LStatus_OK) ||
            !VLN_ASSERT(session.Write(sc_uiRegA1Port, port) == LStatus_OK))
            return LStatus_FAIL;

        // Mask 0x1E covers bits 1 to 4, which leaves the enable bit 0 out of this update.
        if (XDevFpgaBrgReg::Update(session, m_uiRegControl, 0x1E, m_iSecondA1Option ? 2 : 0) != LStatus_OK)
            return LStatus_FAIL;
    }

    if (version > sc_uiLastBrgWithoutTable)
        return ResetTable(session);

    m_poOs->SpinLock_Lock(m_poSpinLock);
    // Without a table m_ucTableSlot keeps its initial 0, so GetTableMemBufId returns 0 and
    // ReleaseMemBufId refuses id 0, in agreement with this reservation.
    m_daiMemBufIds[0] = 1;
    m_poOs->SpinLock_Unlock(m_poSpinLock);
    return LStatus_OK;
}

// Finds the memory for the table, tells the bridge its address and location, binds its plane to
// the reported slot and reserves the matching id. The memory is either mapped through the HMC
// object, when that manages interrupts, or a kernel buffer created here once.
LStatus XDevFpgaBrg::ResetTable(XI2cDevAuto& session)
{
    if (m_poHmc->IsInterruptManage())
    {
        volatile uint8_t* mapped = nullptr;
        if (!VLN_ASSERT(m_poHmc->GetFpgaTable(m_uiKv5PortIndex, m_oTable, mapped) == LStatus_OK))
            return LStatus_FAIL;
        m_pucTable = mapped;
    }
    else if (m_poTableBuffer == nullptr)
    {
        // The table buffer lives as long as the bridge: a later Reset reuses it.
        XBufferMgr* bufferMgr = m_poServices->m_poBufferMgr;
        if (!VLN_ASSERT(bufferMgr != nullptr))
            return LStatus_FAIL;
        unsigned char* cpu = nullptr;
        m_poTableBuffer = bufferMgr->CreateAsKernel(sc_uiTableSize, &cpu, nullptr, nullptr);
        if (m_poTableBuffer != nullptr)
        {
            m_oTable = *m_poTableBuffer;
            m_pucTable = cpu;
        }
    }

    // The bridge reads its table through the descriptor slot it reports:
    // the table goes there, and that slot's id is never handed out.
    unsigned char slot = 0;
    if (!VLN_ASSERT(session.Read(m_uiRegTableDescriptor, slot) == LStatus_OK))
        return LStatus_FAIL;
    // An out-of-range slot is replaced by 0 instead of failing the reset, so the slot used below
    // stays within the descriptor range.
    if (!VLN_ASSERT(slot <= sc_uiMaxDescriptorSlot))
        slot = 0;

    // Without a valid table the address, location and plane steps are skipped, but the slot's id
    // is still reserved below.
    if (m_oTable.m_bIsValid)
    {
        if (!VLN_ASSERT(m_oTable.m_uiPlaneCount > 0))
            return LStatus_FAIL;
        XPlane const& plane = m_oTable.m_aoPlanes[0];
        if (!VLN_ASSERT(plane.m_uiAddress <= sc_ullMaxAddress))
            return LStatus_FAIL;
        // The register takes the address in 4 KB units, so 0x12345000 is written as 0x12345. The
        // range check above comes first because the shifted value is narrowed to 32 bits.
        if (!VLN_ASSERT(session.WriteValue(m_uiRegTableAddress, static_cast<unsigned int>(plane.m_uiAddress >> 12),
                                           4) == LStatus_OK))
            return LStatus_FAIL;
        const unsigned char location = static_cast<unsigned char>(XKv5Enums::GetSrfLoc(plane.m_iLocation) & 7);
        if (!VLN_ASSERT(session.Write(m_uiRegTableLocation, location) == LStatus_OK))
            return LStatus_FAIL;
        if (!VLN_ASSERT(m_poFpgaPort->SetPlane(slot, &plane) == LStatus_OK))
            return LStatus_FAIL;
    }

    m_poOs->SpinLock_Lock(m_poSpinLock);
    m_ucTableSlot = slot;
    // Two consecutive descriptor slots share one memory buffer id, hence the shift: slot 5 belongs
    // to id 2. Slot and flag change under one lock, so a concurrent acquire or release sees them
    // together.
    m_daiMemBufIds[slot >> 1] = 1;
    m_poOs->SpinLock_Unlock(m_poSpinLock);
    return LStatus_OK;
}

// Sets the enable bit, then polls until the bridge and its receiver both report ready. A failed
// mutex acquisition returns LStatus_HARDWARE_MALFUNCTION before any register is touched.
LStatus XDevFpgaBrg::Enable()
{
    OsMutexGuard guard(*m_poOs, m_poMutex, sc_uiMutexTimeoutMs);
    if (!VLN_ASSERT(guard.IsAcquired()))
        return LStatus_HARDWARE_MALFUNCTION;

    XI2cDevAuto session(*m_poI2cDev);
    unsigned char control = 0;
    LStatus status = session.Read(m_uiRegControl, control);
    if (!VLN_ASSERT(status == LStatus_OK))
        return status;
    // A bridge whose enable bit is already set returns at once, without polling the ready bits.
    if (control & sc_ucCtrlEnable)
        return LStatus_OK;
    status = session.Write(m_uiRegControl, static_cast<unsigned char>(control | sc_ucCtrlEnable));
    if (!VLN_ASSERT(status == LStatus_OK))
        return status;

    const unsigned char ready = sc_ucStatusReady | sc_ucStatusRxReady;
    // Waits one microsecond between polls, up to sc_uiEnablePolls times. On timeout the enable bit
    // is left set, so a later Enable takes the early return above.
    for (unsigned int i = 0; i < sc_uiEnablePolls; ++i)
    {
        unsigned char value = 0;
        status = session.Read(m_uiRegStatus, value);
        if (!VLN_ASSERT(status == LStatus_OK))
            return status;
        if ((value & ready) == ready)
            return LStatus_OK;
        OsServices::WaitMicroSeconds(1);
    }
    VLN_ASSERT(false);
    return LStatus_TIMEOUT;
}

// Without force, this is a request that any enabled port overrides: the method returns LStatus_OK
// and the bridge stays on. A caller must therefore not read LStatus_OK as proof that the bridge is
// off.
LStatus XDevFpgaBrg::Disable(int force)
{
    OsMutexGuard guard(*m_poOs, m_poMutex, sc_uiMutexTimeoutMs);
    if (!VLN_ASSERT(guard.IsAcquired()))
        return LStatus_HARDWARE_MALFUNCTION;

    if (!force)
    {
        for (int i = 0; i < m_dapoBrgPorts.GetCount(); ++i)
        {
            XDevFpgaBrgPort* port = m_dapoBrgPorts[i];
            if (!VLN_ASSERT(port != nullptr))
                return LStatus_FAIL;
            if (port->IsEnable())
                return LStatus_OK;
        }
    }

    XI2cDevAuto session(*m_poI2cDev);
    LStatus status = XDevFpgaBrgReg::Update(session, m_uiRegControl, sc_ucCtrlEnable, 0);
    if (status != LStatus_OK)
        return status;

    // The counters are reset only after the enable bit has been cleared successfully.
    if (m_poHmc->IsInterruptManage())
        m_poHmc->ResetFpgaInterruptCounters(m_uiKv5PortIndex);
    return LStatus_OK;
}

LStatus XDevFpgaBrg::EnableFpgaPortInterrupt()
{
    XI2cDevAuto session(*m_poI2cDev);
    unsigned char value = 0;
    LStatus status = session.Read(m_uiRegInterrupt, value);
    if (!VLN_ASSERT(status == LStatus_OK))
        return status;

    // Held as 0 or 1 so that it can be placed straight into the configuration bits below.
    const unsigned int managed = m_poHmc->IsInterruptManage() ? 1 : 0;
    const unsigned int version = GetBridgeVersion();
    unsigned int config = 0;
    // The two older ranges write a fixed value and ignore what was read. Up to 0xFFFF the result
    // is 0x17 when interrupts are managed and 0x16 otherwise; up to 0x20506 it is 0x17 or 0x36,
    // because bit 5 marks the unmanaged case.
    if (version <= sc_uiLastBrgWithShortIntCfg)
        config = 0x16 | managed;
    else if (version <= sc_uiLastBrgWithFixedIntCfg)
        config = 0x16 | managed | ((1 - managed) << 5);
    else
    {
        // Bits 3, 4 and 7 are preserved and the others rebuilt. With 0x98 read, managed
        // interrupts, and neither time conversion nor counter reset supported, the result is 0x98
        // | 0x02 | 0x04 = 0x9E.
        config = value & 0x98;
        if (!m_poFpga->IsTimeConversionSupported())
            config |= 0x02;
        config |= 0x04;
        config |= (1 - managed) << 5;
        if (m_poHmc->IsCounterRstSupported())
            config |= 0x40;
    }
    status = session.Write(m_uiRegInterrupt, static_cast<unsigned char>(config));
    VLN_ASSERT(status == LStatus_OK);
    return status;
}

// Mirrors the version split of EnableFpgaPortInterrupt: fixed values for the older ranges, and for
// newer bridges the current value with bit 0 cleared and bits 1, 2 and 5 set, so 0x9E becomes
// 0xBE.
LStatus XDevFpgaBrg::DisableFpgaPortInterrupt()
{
    XI2cDevAuto session(*m_poI2cDev);
    unsigned char value = 0;
    LStatus status = session.Read(m_uiRegInterrupt, value);
    if (!VLN_ASSERT(status == LStatus_OK))
        return status;

    const unsigned int version = GetBridgeVersion();
    unsigned int config = 0;
    if (version <= sc_uiLastBrgWithShortIntCfg)
        config = 0x1F;
    else if (version <= sc_uiLastBrgWithFixedIntCfg)
        config = 0x3F;
    else
        config = (value & ~0x01u) | 0x26;
    status = session.Write(m_uiRegInterrupt, static_cast<unsigned char>(config));
    VLN_ASSERT(status == LStatus_OK);
    return status;
}

// Returns 0 for a null port, for one already in the list, and when the array cannot take it.
// Rejecting null here matters because Disable without force fails on a null entry.
int XDevFpgaBrg::AddBrgPort(XDevFpgaBrgPort* port)
{
    if (port == nullptr)
        return 0;
    for (int i = 0; i < m_dapoBrgPorts.GetCount(); ++i)
    {
        if (!VLN_ASSERT(m_dapoBrgPorts[i] != port))
            return 0;
    }
    return CMArray_TryAdd(m_dapoBrgPorts, port) ? 1 : 0;
}

XDevFpgaBrgPort* XDevFpgaBrg::GetBrgPort(unsigned int n) const
{
    if (n >= GetBrgPortCount())
        return nullptr;
    return m_dapoBrgPorts[static_cast<int>(n)];
}

// First-fit search for count consecutive free ids, marking them taken under the same lock so that
// two callers cannot get the same run. It returns 0 and leaves first untouched when count is 0,
// exceeds the pool or no run is long enough.
int XDevFpgaBrg::AcquireMemBufId(unsigned int count, unsigned int& first)
{
    m_poOs->SpinLock_Lock(m_poSpinLock);
    const unsigned int size = static_cast<unsigned int>(m_daiMemBufIds.GetCount());
    int found = 0;
    if (count != 0 && count <= size)
    {
        unsigned int run = 0;
        for (unsigned int i = 0; i < size; ++i)
        {
            // A taken id restarts the run. With id 0 taken and 1 and 2 free, a request for two
            // reaches run 2 at i = 2, so first = 2 - 2 + 1 = 1.
            run = m_daiMemBufIds[static_cast<int>(i)] ? 0 : run + 1;
            if (run == count)
            {
                first = i - count + 1;
                for (unsigned int j = first; j <= i; ++j)
                    m_daiMemBufIds[static_cast<int>(j)] = 1;
                found = 1;
                break;
            }
        }
    }
    m_poOs->SpinLock_Unlock(m_poSpinLock);
    return found;
}

unsigned int XDevFpgaBrg::GetTableMemBufId() const
{
    m_poOs->SpinLock_Lock(m_poSpinLock);
    const unsigned int tableId = m_ucTableSlot >> 1;
    m_poOs->SpinLock_Unlock(m_poSpinLock);
    return tableId;
}

// Frees a run of ids, all or nothing: the checks come before any flag changes. A count of 0
// succeeds whatever first is. The lock is dropped before messages or assertions are issued.
int XDevFpgaBrg::ReleaseMemBufId(unsigned int count, unsigned int first)
{
    if (count == 0)
        return 1;
    m_poOs->SpinLock_Lock(m_poSpinLock);
    const unsigned int tableId = m_ucTableSlot >> 1;
    // A run that starts before the table's id and reaches over it would free it too.
    if (first == tableId || (first < tableId && count > tableId - first))
    {
        m_poOs->SpinLock_Unlock(m_poSpinLock);
        OsServices::WriteErrorMsg("Try to release table MemBufId %d (force fail)\n", static_cast<int>(tableId));
        return 0;
    }
    const unsigned int size = static_cast<unsigned int>(m_daiMemBufIds.GetCount());
    // Comparing count with size - first avoids computing first + count, which could wrap for large
    // arguments and pass the test.
    if (first > size || count > size - first)
    {
        m_poOs->SpinLock_Unlock(m_poSpinLock);
        VLN_ASSERT(false);
        return 0;
    }
    for (unsigned int i = first; i < first + count; ++i)
        m_daiMemBufIds[static_cast<int>(i)] = 0;
    m_poOs->SpinLock_Unlock(m_poSpinLock);
    return 1;
}

// Reserves part of the clock budget shared by users of this bridge. A total equal to the limit is
// accepted; above it the sum is unchanged and 0 is returned. Each successful request needs a
// matching ReleasePixelClockKHz.
int XDevFpgaBrg::RequestPixelClockKHz(unsigned int clockKHz)
{
    m_poOs->SpinLock_Lock(m_poSpinLock);
    // Added in 64 bits so that a large request cannot wrap to a small total and appear to fit.
    const uint64_t total = static_cast<uint64_t>(m_uiPixelClockSumKHz) + clockKHz;
    const bool fits = total <= sc_uiPixelClockLimitKHz;
    if (fits)
        m_uiPixelClockSumKHz = static_cast<unsigned int>(total);
    m_poOs->SpinLock_Unlock(m_poSpinLock);
    if (!fits)
    {
        OsServices::WriteMsg("WARNING The pixel clock applied [%d KHz] is above the limit [%d KHz]\n",
                             static_cast<int>(total), static_cast<int>(sc_uiPixelClockLimitKHz));
        return 0;
    }
    return 1;
}

int XDevFpgaBrg::ReleasePixelClockKHz(unsigned int clockKHz)
{
    m_poOs->SpinLock_Lock(m_poSpinLock);
    // Giving back more than is reserved is refused with the sum unchanged, which keeps the
    // unsigned sum from wrapping below zero.
    const bool taken = m_uiPixelClockSumKHz >= clockKHz;
    if (taken)
        m_uiPixelClockSumKHz -= clockKHz;
    m_poOs->SpinLock_Unlock(m_poSpinLock);
    return taken ? 1 : 0;
}

// Returns 0 both when there is no table and when the index is out of range, so a caller cannot
// tell these cases from a stored 0.
uint64_t XDevFpgaBrg::GetTimeStamp(unsigned int n) const
{
    if (m_pucTable == nullptr)
        return 0;
    // The index comes from the FPGA: stay inside the table.
    if (!VLN_ASSERT(n < (sc_uiTableSize - sc_uiTableTimeStamps) / 8))
        return 0;
    volatile const uint8_t* entry = m_pucTable + sc_uiTableTimeStamps + 8 * n;
    uint64_t value = 0;
    // Entries are eight bytes, least significant first, so the loop starts at the top byte. Bytes
    // 0x34, 0x12 and six zeros give 0x1234.
    for (int i = 7; i >= 0; --i)
        value = (value << 8) | entry[i];
    return value;
}

// Returns a pointer into the live table, not a copy, so it is valid only as long as the table
// memory is. It is null until a table has been set up.
volatile uint8_t* XDevFpgaBrg::GetInterruptCounters()
{
    if (m_pucTable == nullptr)
        return nullptr;
    return m_pucTable + sc_uiTableInterruptCounters;
}

LStatus XDevFpgaBrg::GetVirtualStreamDescriptorIdx(unsigned int masterIndex, unsigned int stream,
                                                   unsigned int& index) const
{
    if (!VLN_ASSERT(GetBridgeVersion() >= sc_uiFirstBrgWithVirtualDesc && masterIndex < 32 && stream < 32))
        return LStatus_FAIL;
    // Each master index spans 64 descriptors and each stream two of them. Master 2, stream 3 gives
    // 2 * 64 + 3 * 2 = 134; the largest result is 31 * 64 + 62 = 2046.
    index = masterIndex * 64 + stream * 2;
    return LStatus_OK;
}

// Writes the plane's address straight into the shared table instead of going through I2C, so
// ResetTable must have provided the table first.
LStatus XDevFpgaBrg::SetVirtualStreamDescriptor(XPlane const* plane, unsigned int n)
{
    if (!VLN_ASSERT(GetBridgeVersion() >= sc_uiFirstBrgWithVirtualDesc && plane != nullptr &&
                    n <= sc_uiMaxVirtualDescriptor && plane->m_uiAddress <= sc_ullMaxAddress))
        return LStatus_INVALID_PARAM;
    if (m_pucTable == nullptr)
        return LStatus_FAIL;
    // The offset comes from the FPGA: the descriptor must lie inside the table.
    const uint64_t at = static_cast<uint64_t>(m_uiVirtualDescOffset) + 4ull * n;
    if (!VLN_ASSERT(at + 4 <= sc_uiTableSize))
        return LStatus_INVALID_PARAM;
    // Stored in 4 KB units as four bytes, least significant first: address 0x12345000 becomes
    // 0x12345, written as 45 23 01 00.
    const uint32_t value = static_cast<uint32_t>(plane->m_uiAddress >> 12);
    volatile uint8_t* entry = m_pucTable + at;
    for (int i = 0; i < 4; ++i)
        entry[i] = static_cast<uint8_t>(value >> (8 * i));
    return LStatus_OK;
}

// Issues one calibration command: toggle the pulse bit low then high, load pattern, size and
// value, clear, set the command kind, then start. A write command is waited for; any other kind
// returns once started, and GetIoCalibReadCmdStatus fetches a read's outcome.
LStatus XDevFpgaBrg::SendIoCalibCmd(EIoCalibCmdType kind, EIoCalibCmdSize size, EIoCalibPattern pattern,
                                    unsigned char value)
{
    XI2cDevAuto session(*m_poI2cDev);
    unsigned char control = 0;
    LStatus status = session.Read(sc_uiRegIoCalibCtrl, control);
    if (!VLN_ASSERT(status == LStatus_OK))
        return status;
    status = session.Write(sc_uiRegIoCalibCtrl, static_cast<unsigned char>(control & ~sc_ucCalibPulse));
    if (!VLN_ASSERT(status == LStatus_OK))
        return status;
    status = session.Write(sc_uiRegIoCalibCtrl, static_cast<unsigned char>(control | sc_ucCalibPulse));
    if (!VLN_ASSERT(status == LStatus_OK))
        return status;

    // Pattern goes in the high nibble and size in the low one, so pattern 1 with size 2 would give
    // 0x12.
    status = session.Write(sc_uiRegIoCalibPattern, static_cast<unsigned char>(((pattern & 0xF) << 4) |
                                                                              (static_cast<unsigned int>(size) & 0xF)));
    if (!VLN_ASSERT(status == LStatus_OK))
        return status;
    status = session.Write(sc_uiRegIoCalibValue, value);
    if (!VLN_ASSERT(status == LStatus_OK))
        return status;
    status = session.Write(sc_uiRegIoCalibClear, 0);
    if (!VLN_ASSERT(status == LStatus_OK))
        return status;

    status = session.Read(sc_uiRegIoCalibCtrl, control);
    if (!VLN_ASSERT(status == LStatus_OK))
        return status;
    // The kind occupies bits 1 to 3, which mask 0xF1 clears first; a kind of 2 adds 0x04. The
    // register is written once with the kind and again with the start bit, so the kind is in place
    // before the start.
    control = static_cast<unsigned char>((control & 0xF1) | ((kind & 7) << 1) | 0x30);
    status = session.Write(sc_uiRegIoCalibCtrl, control);
    if (!VLN_ASSERT(status == LStatus_OK))
        return status;
    status = session.Write(sc_uiRegIoCalibCtrl, static_cast<unsigned char>(control | sc_ucCalibStart));
    if (!VLN_ASSERT(status == LStatus_OK))
        return status;

    if (kind == eIoCalibCmdType_Write)
    {
        for (unsigned int i = 0; i < sc_uiCalibPolls; ++i)
        {
            OsServices::WaitMicroSeconds(1);
            status = session.Read(sc_uiRegIoCalibCtrl, control);
            if (!VLN_ASSERT(status == LStatus_OK))
                return status;
            if (control & sc_ucCalibDone)
                return LStatus_OK;
        }
        VLN_ASSERT(false);
        return LStatus_TIMEOUT;
    }
    return LStatus_OK;
}

LStatus XDevFpgaBrg::SendIoCalibCmd(int write)
{
    if (write)
        return SendIoCalibCmd(eIoCalibCmdType_Write, eIoCalibCmdSize_128, eIoCalibPattern_1, 0x40);
    return SendIoCalibCmd(eIoCalibCmdType_Read, eIoCalibCmdSize_128, eIoCalibPattern_1, 0xFF);
}

LStatus XDevFpgaBrg::GetIoCalibReadCmdStatus()
{
    XI2cDevAuto session(*m_poI2cDev);
    unsigned char value = 0;
    LStatus status = session.Read(sc_uiRegIoCalibReadStatus, value);
    if (!VLN_ASSERT(status == LStatus_OK))
        return status;
    // A clear bit is the normal outcome of a failing tap, not an error.
    return (value & sc_ucCalibReadPassed) ? LStatus_OK : LStatus_FAIL;
}

// Builds a readable report and carries on past failures: an unreadable control register is noted
// in the text, and an unreadable status register just leaves its part out.
CMString XDevFpgaBrg::GetState()
{
    CMString text;
    text.AppendFormat("\n%s :", static_cast<const char*>(m_poFpga->GetName()));
    text.AppendFormat("\n-Bridge [%d]\t\t", static_cast<int>(m_uiKv5PortIndex));
    {
        XI2cDevAuto session(*m_poI2cDev);
        unsigned char control = 0;
        if (session.Read(m_uiRegControl, control) != LStatus_OK)
            text += "| Cannot read state ";
        else if (control & sc_ucCtrlEnable)
            text += "| ON  ";
        else
            text += "| OFF ";

        unsigned char status = 0;
        if (session.Read(m_uiRegStatus, status) == LStatus_OK)
        {
            text += "| ";
            if ((status & sc_ucStatusReady) && (status & sc_ucStatusRxReady))
                text += "OK";
            else
            {
                if (!(status & sc_ucStatusReady))
                    text += "Not ready";
                if (!(status & sc_ucStatusRxReady))
                    text += "Rx not ready";
            }
        }
    }
    text += "\n";
    for (int i = 0; i < m_dapoBrgPorts.GetCount(); ++i)
    {
        XDevFpgaBrgPort* port = m_dapoBrgPorts[i];
        if (!VLN_ASSERT(port != nullptr))
            continue;
        text += port->GetState();
    }
    return text;
}
