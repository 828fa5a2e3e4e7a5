/*
 * Presents the lines of an FPGA's I2C expander as pin objects and services the one interrupt line
 * they share. CreateFpgaIoPin builds and registers a pin and, on request, puts it on the interrupt
 * list. SetInterruptMgr hooks the interrupt line, whose callback reads the expander's 64-bit banks
 * and calls OnInterrupt on the listed lines that are pending. A watchdog thread, started by the
 * constructor but idle until Reset, samples the same line and forces that service when it stays
 * low too long. The service mutex keeps the two paths apart and guards the stall count.
 */
#include "XDevIoAccess_ExpFpga.h"

#include <cstdint>

#include "OsServices.h"
#include "CMArrayTryAdd.h"
#include "VlnAssert.h"
#include "XDevFpga.h"
#include "XEventNotificationMgr.h"
#include "XServicesCore.h"

namespace
{

constexpr unsigned int sc_uiFpgaRegisterSize = 2;
// Firmware versions from which the expander exists.
constexpr unsigned int sc_uiDaz1DvoLastWithout = 0x2006A;
// Both limits are the last version without the expander. IsSupportedVersion compares with
// greater-than, so 0x9F is refused and 0xA0 accepted.
constexpr unsigned int sc_uiPellHdmiInLastWithout = 0x9F;
// Pell HDMI-input firmware whose expander is the HDMI-reset register.
constexpr unsigned int sc_uiPellHdmiInResetOnly = 0xA0;
constexpr unsigned int sc_uiFirstHdmiResetLine = 4;
constexpr unsigned int sc_uiLastHdmiResetLine = 7;

// The line name: pattern with its first "%s" replaced by name and its first
// "%d" (or "%u") by number. The pattern comes from the board description, so
// it is never used as a format; anything else in it is copied as it is.
CMString SubstituteLineName(const char* pattern, const char* name, unsigned int number)
{
    // With the name "EXP" and number 12, "%s_IO%d" becomes "EXP_IO12". Only the first marker of
    // each kind is replaced; a second "%d" stays in the text.
    CMString result;
    bool nameDone = false;
    bool numberDone = false;
    for (const char* p = pattern; *p != '\0'; ++p)
    {
        // Reading p[1] stays inside the string because p[0] is not the terminator. A lone "%" at
        // the end is therefore copied like other text.
        if (p[0] == '%' && p[1] == 's' && !nameDone)
        {
            result += CMString(name);
            nameDone = true;
            ++p;
        }
        else if (p[0] == '%' && (p[1] == 'd' || p[1] == 'u') && !numberDone)
        {
            CMString digits;
            digits.Format("%u", number);
            result += digits;
            numberDone = true;
            ++p;
        }
        else
        {
            result += *p;
        }
    }
    return result;
}

// A bank as the 64-bit word whose bit n is line n.
LStatus ReadBank(XI2cDevAuto& session, unsigned int base, uint64_t& word)
{
    unsigned char bytes[8] = {};
    LStatus status = session.Read(base, bytes, sizeof(bytes));
    if (!VLN_ASSERT(status >= 0))
        return status;
    word = 0;
    for (unsigned int i = 0; i < sizeof(bytes); ++i)
        word |= static_cast<uint64_t>(bytes[i]) << (8 * i);
    return status;
}

} // namespace

XIoPinPellHdmiIn00160_HdmiReset::XIoPinPellHdmiIn00160_HdmiReset(OsServices& os, XI2cDev& device, const CMString& name,
                                                                 unsigned int bit)
    : XIoPin(os, name), m_poI2cDev(&device), m_ucMask(static_cast<unsigned char>(1u << bit)),
      m_uiRegister(sc_uiRegister), m_uiBusSessionId(0)
{
}

// Takes the pin and the I2C bus together. The bus session is kept in the object, and GetState and
// SetState use it for their transfers, so both need a pin acquired first.
int XIoPinPellHdmiIn00160_HdmiReset::AcquireIOPin(unsigned int& session, unsigned int timeoutMs)
{
    return XIoPinExpBus::AcquireWithBus(*this, *m_poI2cDev, m_uiBusSessionId, session, timeoutMs);
}

int XIoPinPellHdmiIn00160_HdmiReset::ReleaseIOPin(unsigned int session)
{
    // Copied to a local first, so that a later AcquireIOPin writing the member cannot change the
    // id being released.
    const unsigned int bus = m_uiBusSessionId;
    return XIoPinExpBus::ReleaseWithBus(*this, *m_poI2cDev, bus, session);
}

LStatus XIoPinPellHdmiIn00160_HdmiReset::GetState(unsigned int session, EPinState& state) const
{
    if (!IsSessionValid(session))
        return LStatus_FAIL;
    unsigned char value = 0;
    LStatus status = XIoPinExpBus::ReadByte(*m_poI2cDev, m_uiBusSessionId, m_uiRegister, value);
    if (status < 0)
        return status;
    state = (value & m_ucMask) != 0 ? eStateHigh : eStateLow;
    return status;
}

LStatus XIoPinPellHdmiIn00160_HdmiReset::SetState(unsigned int session, EPinState state)
{
    if (!IsSessionValid(session))
        return LStatus_FAIL;
    if (!VLN_ASSERT(state == eStateLow || state == eStateHigh))
        return LStatus_FAIL;
    // The register holds the other reset lines too, so it is read, one bit is changed and the
    // whole byte is written back. If the read fails nothing is written, as the other bits would be
    // unknown.
    unsigned char value = 0;
    LStatus status = XIoPinExpBus::ReadByte(*m_poI2cDev, m_uiBusSessionId, m_uiRegister, value);
    if (status < 0)
        return status;
    return XIoPinExpBus::WriteByte(*m_poI2cDev, m_uiBusSessionId, m_uiRegister,
                                   XIoPinExpBus::SetBit(value, m_ucMask, state == eStateHigh));
}

// These lines are outputs only: the direction cannot be changed, and GetDirection reports output
// without asking the hardware or checking the session.
LStatus XIoPinPellHdmiIn00160_HdmiReset::SetDirection(unsigned int, EPinDirection)
{
    return LStatus_UNSUPPORTED;
}

LStatus XIoPinPellHdmiIn00160_HdmiReset::GetDirection(unsigned int, EPinDirection& direction) const
{
    direction = eDirectionOutput;
    return LStatus_OK;
}

// ---------------------------------------------------------------------------

XDevIoAccessExpFpga::XDevIoAccessExpFpga(XServicesCore& services, const XDevFpga& fpga, XI2c& bus, unsigned int address,
                                         XIoPin& interruptLine, const CMString& name)
    : m_poServices(&services), m_poFpga(&fpga), m_oI2cDev(bus, address, sc_uiFpgaRegisterSize),
      m_poInterruptLine(&interruptLine), m_poInterruptMgr(nullptr), m_strName(name), m_strFpgaName(fpga.GetName()),
      m_hServiceMutex(nullptr), m_poThread(nullptr), m_oStop(services.m_poOs), m_bWatchDogEnabled(false),
      m_bCallBackInstalled(0), m_uiStallCount(0)
{
    if (!IsValid() || !VLN_ASSERT(services.m_poOs != nullptr))
    {
        m_bIsValid = 0;
        return;
    }
    // The mutex and the stop object must be ready before the thread is created, because the thread
    // uses both. Each failure clears the valid flag and leaves its handle null, which the
    // destructor tests.
    OsServices& os = *services.m_poOs;
    if (!VLN_ASSERT(os.Mutex_Create(m_hServiceMutex) != 0))
    {
        m_hServiceMutex = nullptr;
        m_bIsValid = 0;
        return;
    }
    if (!VLN_ASSERT(m_oStop.IsValid()))
    {
        m_bIsValid = 0;
        return;
    }
    // The typed pointer picks the static overload that takes void*; the member function of the
    // same name has another type.
    unsigned (*entry)(void*) = &XDevIoAccessExpFpga::FpgaInterruptWatchDog;
    if (!VLN_ASSERT(os.CpuThread_Create(entry, this, m_poThread) != 0))
    {
        m_poThread = nullptr;
        m_bIsValid = 0;
    }
}

XDevIoAccessExpFpga::~XDevIoAccessExpFpga()
{
    // No dispatch may reach the expander once it is gone.
    if (m_bCallBackInstalled)
    {
        m_poInterruptLine->SetInterruptState(0);
        m_poInterruptLine->SetInterruptCallBack(nullptr, nullptr, 1);
    }
    // The thread is stopped and joined before anything it uses is taken down. It may be inside a
    // service at this moment, walking the interrupt list with the mutex held.
    m_oStop.Stop();
    if (m_poThread != nullptr)
    {
        m_poServices->m_poOs->CpuThread_Join(m_poThread);
        m_poServices->m_poOs->CpuThread_Destroy(m_poThread);
        m_poThread = nullptr;
    }
    // The list only refers to lines that the access holds, so it is emptied before Clear.
    m_dapoInterruptList.RemoveAll();
    Clear();
    // Goes last, since both the callback and the watchdog lock it.
    if (m_hServiceMutex != nullptr)
        m_poServices->m_poOs->Mutex_Destroy(m_hServiceMutex);
    m_hServiceMutex = nullptr;
}

// Arms the watchdog. Until the first call the thread runs its periods without sampling the
// interrupt line, and the stall count stays 0.
LStatus XDevIoAccessExpFpga::Reset(int)
{
    OsMutexGuard guard(*m_poServices->m_poOs, m_hServiceMutex, XIoPin::sc_uiInfinite);
    m_uiStallCount = 0;
    m_bWatchDogEnabled = true;
    return LStatus_OK;
}

unsigned int XDevIoAccessExpFpga::GetStallCount() const
{
    OsMutexGuard guard(*m_poServices->m_poOs, m_hServiceMutex, XIoPin::sc_uiInfinite);
    return m_uiStallCount;
}

// Boards of other kinds are taken to have the expander whatever their version.
bool XDevIoAccessExpFpga::IsSupportedVersion() const
{
    if (m_poFpga->IsDaz1Dvo())
        return m_poFpga->GetVersion() > sc_uiDaz1DvoLastWithout;
    if (m_poFpga->IsPellHdmiIn())
        return m_poFpga->GetVersion() > sc_uiPellHdmiInLastWithout;
    return true;
}

// Returns null when the firmware has no expander, the line number is out of range or a step fails.
// A returned pin is registered with this access, which deletes it; the caller must not. Only a pin
// whose registration failed, or that was never registered, is deleted here.
XIoPin* XDevIoAccessExpFpga::CreateFpgaIoPin(unsigned int n, const CMString& nameFormat, int interruptList,
                                             XIoPinExpFpga::EPinMode mode)
{
    if (!IsSupportedVersion())
        return nullptr;
    // Line n is bit n of the 64-bit words the service reads.
    if (!VLN_ASSERT(n < sc_uiNbOfLines))
        return nullptr;
    if (!VLN_ASSERT(m_poServices->m_poOs != nullptr && m_poServices->m_poEventMgr != nullptr))
        return nullptr;
    OsServices& os = *m_poServices->m_poOs;
    const CMString name = SubstituteLineName(nameFormat, m_strName, n);

    // This version has only the four reset lines; other numbers give null. The interrupt list
    // request and the mode have no effect on these pins.
    if (m_poFpga->IsPellHdmiIn() && m_poFpga->GetVersion() == sc_uiPellHdmiInResetOnly)
    {
        if (n < sc_uiFirstHdmiResetLine || n > sc_uiLastHdmiResetLine)
            return nullptr;
        XIoPinPellHdmiIn00160_HdmiReset* reset =
            new XIoPinPellHdmiIn00160_HdmiReset(os, m_oI2cDev, name, n - sc_uiFirstHdmiResetLine);
        if (!reset->IsValid() || !VLN_ASSERT(Register(reset) == LStatus_OK))
        {
            delete reset;
            return nullptr;
        }
        return reset;
    }

    const unsigned int byte = n / 8;
    XIoPinExpFpga* line = new XIoPinExpFpga(os, *m_poServices->m_poEventMgr, m_oI2cDev, name, n, 1u << (n % 8),
                                            sc_uiDirectionBase + byte, sc_uiOutputBase + byte, sc_uiInputBase + byte,
                                            sc_uiInterruptEnableBase + byte, sc_uiPolarityBase + byte, mode);
    if (!line->IsValid())
    {
        delete line;
        return nullptr;
    }
    if (!VLN_ASSERT(Register(line) == LStatus_OK))
    {
        delete line;
        return nullptr;
    }
    // A line the interrupt list could not take would miss its interrupts:
    // none is given out (the access, which holds it, deletes it).
    if (interruptList && !VLN_ASSERT(CMArray_TryAdd(m_dapoInterruptList, line)))
        return nullptr;
    return line;
}

// Without an expander there is nothing to hook, and that counts as success. The callback is
// installed before the interrupt is switched on, so that no interrupt arrives without a receiver.
LStatus XDevIoAccessExpFpga::SetInterruptMgr(XInterruptMgr* manager)
{
    if (!IsSupportedVersion())
        return LStatus_OK;
    if (manager != nullptr)
        m_poInterruptLine->AddInterruptHandler(*manager);
    else
        m_poInterruptLine->RemoveInterruptHandler();
    // Deferred: the service runs I2C transfers.
    XIoPin::PFNInterruptCallBack callback = &XDevIoAccessExpFpga::ReceiveFpgaInterrupt;
    m_poInterruptLine->SetInterruptCallBack(callback, this, 1);
    // Tells the destructor that it has a callback to remove.
    m_bCallBackInstalled = 1;
    LStatus status = m_poInterruptLine->SetInterruptState(1);
    m_poInterruptMgr = manager;
    return status;
}

// Entry point with the plain function type the pin expects; the void* is the object that
// SetInterruptMgr passed along with the callback.
int XDevIoAccessExpFpga::ReceiveFpgaInterrupt(void* expander, XIoPin& line, const XIoPin::EPinState& state)
{
    if (expander == nullptr)
        return 0;
    return static_cast<XDevIoAccessExpFpga*>(expander)->ReceiveFpgaInterrupt(line, state);
}

// Returns 1 after a service, 0 when the interrupt line is not low or a list entry is null, and
// LStatus_FAIL or the read's status on failure. The mutex stays held while the lines' OnInterrupt
// runs.
int XDevIoAccessExpFpga::ReceiveFpgaInterrupt(XIoPin&, const XIoPin::EPinState& state)
{
    // The watchdog and the interrupt line's callback thread never service at once.
    OsMutexGuard guard(*m_poServices->m_poOs, m_hServiceMutex, XIoPin::sc_uiInfinite);
    if (!VLN_ASSERT(guard.IsAcquired()))
        return LStatus_FAIL;

    // Polarity and enable are read once and used for all rounds; only the inputs are read again in
    // each round.
    uint64_t polarity = 0;
    uint64_t enable = 0;
    {
        XI2cDevAuto session(m_oI2cDev);
        // The FPGA's interrupt output is active low.
        if (state != XIoPin::eStateLow)
            return 0;
        // An unreadable expander is no service: the stall count goes on, so
        // that the watchdog keeps reporting a dead bus.
        if (!session.IsOpened())
            return LStatus_FAIL;
        LStatus status = ReadBank(session, sc_uiPolarityBase, polarity);
        if (status < 0)
            return status;
        status = ReadBank(session, sc_uiInterruptEnableBase, enable);
        if (status < 0)
            return status;
    }

    // Lines that become pending while the others are dispatched are taken in
    // the next round.
    for (unsigned int round = 0; round < sc_uiMaxServiceRounds; ++round)
    {
        uint64_t input = 0;
        {
            // The session ends with this block, before the lines are dispatched, so it is not held
            // open across OnInterrupt.
            XI2cDevAuto session(m_oI2cDev);
            if (!session.IsOpened())
                return LStatus_FAIL;
            LStatus status = ReadBank(session, sc_uiInputBase, input);
            if (status < 0)
                return status;
        }
        const uint64_t pending = enable & ~(input ^ polarity);
        for (int i = 0; i < m_dapoInterruptList.GetCount(); ++i)
        {
            XIoPinExpFpga* line = static_cast<XIoPinExpFpga*>(m_dapoInterruptList[i]);
            if (!VLN_ASSERT(line != nullptr))
                return 0;
            // The constant must be 64 bits wide, as line numbers can exceed 31.
            const uint64_t bit = 1ull << line->GetLineNumber();
            if ((pending & bit) != 0)
                line->OnInterrupt((input & bit) != 0 ? XIoPin::eStateHigh : XIoPin::eStateLow);
        }
        // An enabled line that stays pending, or that is not on the list, keeps this from being
        // reached; the round limit then ends the loop.
        if (pending == 0)
            break;
    }
    // Reached when nothing is pending or the rounds are used up. The early returns skip it, so a
    // service that failed does not hide a stall.
    m_uiStallCount = 0;
    return 1;
}

unsigned int XDevIoAccessExpFpga::FpgaInterruptWatchDog(void* expander)
{
    if (expander == nullptr)
        return 0xFFFFFFFF;
    return static_cast<XDevIoAccessExpFpga*>(expander)->FpgaInterruptWatchDog();
}

unsigned int XDevIoAccessExpFpga::FpgaInterruptWatchDog()
{
    if (m_oStop.IsStopping())
        return 0;
    OsServices& os = *m_poServices->m_poOs;
    // Each period takes one sample of the interrupt line. Low adds one to the stall count and high
    // sets it back to 0, so only an unbroken run of low samples, longer than sc_uiStallLimit,
    // counts as a stall.
    while (!m_oStop.IsStopping())
    {
        XIoPin::EPinState state = XIoPin::eStateHigh;
        if (m_bWatchDogEnabled)
        {
            unsigned int session = 0;
            // If the pin cannot be had in time, this period gives no sample and the count keeps
            // its value.
            if (m_poInterruptLine->AcquireIOPin(session, sc_uiWatchDogPinTimeoutMs))
            {
                m_poInterruptLine->GetState(session, state);
                m_poInterruptLine->ReleaseIOPin(session);
                OsMutexGuard guard(os, m_hServiceMutex, XIoPin::sc_uiInfinite);
                m_uiStallCount = state == XIoPin::eStateLow ? m_uiStallCount + 1 : 0;
            }
        }
        // The count is judged under the mutex, but the result is used after its release, because
        // ReceiveFpgaInterrupt takes the same mutex itself.
        bool stalled;
        {
            OsMutexGuard guard(os, m_hServiceMutex, XIoPin::sc_uiInfinite);
            stalled = m_uiStallCount > sc_uiStallLimit;
        }
        if (stalled)
        {
            OsServices::WriteErrorMsg("Fpga Interrupt stall detected on [%s], Force interruption\n",
                                      static_cast<const char*>(m_strFpgaName));
            ReceiveFpgaInterrupt(*m_poInterruptLine, state);
        }
        // The destructor's stop ends the wait, so that an unload does not
        // wait out a period.
        m_oStop.WaitPeriod(sc_uiWatchDogPeriodMs);
    }
    return 0;
}
