/*
 * Exposes the eight lines of an I2C port expander as separate pins and turns its one shared
 * interrupt into per-line events. A pin operation on state or direction runs between AcquireIOPin
 * and ReleaseIOPin, over the bus session the acquire stored; the polarity setting opens a session
 * of its own. The expander object creates the pins, registers them and lists the watched ones.
 * When the interrupt pin fires, its callback reads every watched line in turn, compares it with
 * the level last seen and notifies those that changed.
 */
#include "XDevIoAccess_ExpPCA6408.h"

#include "VlnAssert.h"
#include "XEventNotificationMgr.h"
#include "XServicesCore.h"

XIoPinExpPCA6408::XIoPinExpPCA6408(OsServices& os, XEventNotificationMgr& eventMgr, XI2cDev& device,
                                   const CMString& name, unsigned int line, unsigned int mask, unsigned int configReg,
                                   unsigned int outputReg, unsigned int inputReg, unsigned int polarityReg,
                                   EPinMode mode)
    : XIoPin(os, name), m_poEventMgr(&eventMgr), m_poI2cDev(&device), m_uiLine(line), m_uiBusSessionId(0),
      m_uiMask(mask), m_uiConfigReg(configReg), m_uiOutputReg(outputReg), m_uiInputReg(inputReg),
      m_uiPolarityReg(polarityReg), m_eMode(mode), m_bInterruptState(0), m_pfnCallBack(nullptr), m_pvUserData(nullptr),
      m_eLastLevel(eStateLow)
{
}

// Runs on the bus session stored by AcquireIOPin, so the pin must be held. A negative status is a
// failure; it is asserted here, which is why callers just pass it on.
LStatus XIoPinExpPCA6408::ReadReg(unsigned int reg, unsigned char& value) const
{
    LStatus status = m_poI2cDev->m_poI2c->Read(m_uiBusSessionId, m_poI2cDev->m_uiDeviceAddress,
                                               m_poI2cDev->m_uiSubAddressSize, reg, &value, 1);
    VLN_ASSERT(status >= 0);
    return status;
}

LStatus XIoPinExpPCA6408::WriteReg(unsigned int reg, unsigned char value) const
{
    LStatus status = m_poI2cDev->m_poI2c->Write(m_uiBusSessionId, m_poI2cDev->m_uiDeviceAddress,
                                                m_poI2cDev->m_uiSubAddressSize, reg, &value, 1);
    VLN_ASSERT(status >= 0);
    return status;
}

// Takes two things in a fixed order, the bus session and then the line itself, both with the same
// timeout. The caller gets only the line's session; the bus session stays in the pin for ReadReg
// and WriteReg. Returns 0 with neither held, or 1 with both.
int XIoPinExpPCA6408::AcquireIOPin(unsigned int& session, unsigned int timeoutMs)
{
    unsigned int bus = 0;
    if (!VLN_ASSERT(m_poI2cDev->m_poI2c->Open(bus, m_poI2cDev->m_uiFreqInHz, timeoutMs) == LStatus_OK))
        return 0;
    m_uiBusSessionId = bus;
    if (!VLN_ASSERT(XIoPin::AcquireIOPin(session, timeoutMs) != 0))
    {
        // The line is another thread's: give back only the bus session opened here.
        m_poI2cDev->m_poI2c->Close(bus);
        return 0;
    }
    return 1;
}

int XIoPinExpPCA6408::ReleaseIOPin(unsigned int session)
{
    if (!VLN_ASSERT(session != 0 && IsSessionValid(session)))
        return 0;
    // Copied while the line is still held: once it is released, another thread may acquire it and
    // store its own bus session in the member.
    const unsigned int bus = m_uiBusSessionId;
    XIoPin::ReleaseIOPin(session);
    if (!VLN_ASSERT(m_poI2cDev->m_poI2c->Close(bus) == LStatus_OK))
        return 0;
    return 1;
}

LStatus XIoPinExpPCA6408::SetState(unsigned int session, EPinState state)
{
    if (!VLN_ASSERT(m_eMode != eModeInputOnly))
        return LStatus_FAIL;
    if (!IsSessionValid(session))
        return LStatus_FAIL;
    if (!VLN_ASSERT(state == eStateLow || state == eStateHigh))
        return LStatus_FAIL;
    // The output register is shared by all eight lines, so it is read, changed in one bit and
    // written back. With mask 0x08, 0x41 becomes 0x49 for high, and 0x49 becomes 0x41 for low.
    unsigned char value = 0;
    LStatus status = ReadReg(m_uiOutputReg, value);
    if (status < 0)
        return status;
    value = state == eStateHigh ? static_cast<unsigned char>(value | m_uiMask)
                                : static_cast<unsigned char>(value & ~m_uiMask);
    return WriteReg(m_uiOutputReg, value);
}

// Reads the register that matches the line's present direction. The caller's state is written only
// on success.
LStatus XIoPinExpPCA6408::GetState(unsigned int session, EPinState& state) const
{
    if (!IsSessionValid(session))
        return LStatus_FAIL;
    unsigned char value = 0;
    LStatus status;
    switch (m_eMode)
    {
        case eModeConfigurable:
            status = ReadReg(m_uiConfigReg, value);
            if (status < 0)
                return status;
            // A set configuration bit means input, so the level comes from the input register; a
            // clear bit means output, and the level is the one last written to the output
            // register.
            status = ReadReg((value & m_uiMask) != 0 ? m_uiInputReg : m_uiOutputReg, value);
            break;
        case eModeOutputOnly:
            status = ReadReg(m_uiOutputReg, value);
            break;
        case eModeInputOnly:
            status = ReadReg(m_uiInputReg, value);
            break;
        default:
            VLN_ASSERT(false);
            return LStatus_FAIL;
    }
    if (status < 0)
        return status;
    state = (value & m_uiMask) != 0 ? eStateHigh : eStateLow;
    return status;
}

LStatus XIoPinExpPCA6408::SetDirection(unsigned int session, EPinDirection direction)
{
    if (!IsSessionValid(session))
        return LStatus_FAIL;
    // A line with a fixed mode accepts only its own direction and answers without touching the
    // bus.
    if (m_eMode == eModeOutputOnly || m_eMode == eModeInputOnly)
    {
        const EPinDirection fixed = m_eMode == eModeOutputOnly ? eDirectionOutput : eDirectionInput;
        return VLN_ASSERT(direction == fixed) ? LStatus_OK : LStatus_FAIL;
    }
    if (!VLN_ASSERT(direction == eDirectionInput || direction == eDirectionOutput))
        return LStatus_FAIL;
    unsigned char value = 0;
    LStatus status = ReadReg(m_uiConfigReg, value);
    if (status < 0)
        return status;
    // Set is input, clear is output, the reverse of the FPGA pins' direction register. With mask
    // 0x04, turning a line of 0xFF to output writes 0xFB and leaves the other seven as they were.
    value = direction == eDirectionInput ? static_cast<unsigned char>(value | m_uiMask)
                                         : static_cast<unsigned char>(value & ~m_uiMask);
    return WriteReg(m_uiConfigReg, value);
}

LStatus XIoPinExpPCA6408::GetDirection(unsigned int session, EPinDirection& direction) const
{
    if (!IsSessionValid(session))
        return LStatus_FAIL;
    // Fixed modes are answered from the mode alone; only a configurable line needs its register
    // read.
    if (m_eMode == eModeInputOnly)
    {
        direction = eDirectionInput;
        return LStatus_OK;
    }
    if (m_eMode == eModeOutputOnly)
    {
        direction = eDirectionOutput;
        return LStatus_OK;
    }
    unsigned char value = 0;
    LStatus status = ReadReg(m_uiConfigReg, value);
    if (status < 0)
        return status;
    direction = (value & m_uiMask) != 0 ? eDirectionInput : eDirectionOutput;
    return LStatus_OK;
}

LStatus XIoPinExpPCA6408::SetInterruptPolarity(EPinsInterruptPolarity polarity)
{
    // Register number 0 stands for "no polarity register" here, so a real register 0 could not be
    // used for this purpose.
    if (m_uiPolarityReg == 0)
        return LStatus_UNSUPPORTED;
    if (!VLN_ASSERT(m_eMode != eModeOutputOnly))
        return LStatus_FAIL;
    // Opens its own session instead of using the stored one, so the pin need not be acquired for
    // this call.
    XI2cDevAuto session(*m_poI2cDev);
    if (!session.IsOpened())
        return LStatus_FAIL;
    unsigned char value = 0;
    LStatus status = session.Read(m_uiPolarityReg, value);
    if (!VLN_ASSERT(status >= 0))
        return status;
    if (polarity == ePolarityActiveHigh)
        value = static_cast<unsigned char>(value | m_uiMask);
    else if (polarity == ePolarityActiveLow)
        value = static_cast<unsigned char>(value & ~m_uiMask);
    else
        VLN_ASSERT(false);
    status = session.Write(m_uiPolarityReg, value);
    if (!VLN_ASSERT(status >= 0))
        return status;
    // The base class learns the polarity only after the register write succeeded, so a failed
    // transfer leaves its stored value alone.
    XIoPin::SetInterruptPolarity(polarity);
    return LStatus_OK;
}

// Only records the flag that GetInterruptState returns; no register of the expander is written.
LStatus XIoPinExpPCA6408::SetInterruptState(int enable)
{
    m_bInterruptState = enable;
    return LStatus_OK;
}

LStatus XIoPinExpPCA6408::GetInterruptState(int& enabled) const
{
    enabled = m_bInterruptState;
    return LStatus_OK;
}

LStatus XIoPinExpPCA6408::SetInterruptCallBack(PFNInterruptCallBack callback, void* userData, int)
{
    m_pfnCallBack = callback;
    m_pvUserData = userData;
    return LStatus_OK;
}

// Sends the event first and then calls the callback, if one is set, whose result becomes the
// returned status.
LStatus XIoPinExpPCA6408::OnInterrupt(EPinState level)
{
    m_poEventMgr->EventNotification(this, static_cast<unsigned int>(level));
    if (m_pfnCallBack != nullptr)
        return static_cast<LStatus>(m_pfnCallBack(m_pvUserData, *this, level));
    return LStatus_OK;
}

// Acquires the line, reads it once and releases it before judging the result. Returns 1 only if
// the level differs from the one remembered; a failed acquire or read returns 0 and leaves the
// remembered level, so the change can still be found next time.
int XIoPinExpPCA6408::IsStateChanged(EPinState& level)
{
    // Bounded wait: the dispatch must not hang on a line someone keeps.
    unsigned int session = 0;
    if (!VLN_ASSERT(AcquireIOPin(session, sc_uiDispatchTimeoutMs) != 0))
        return 0;
    EPinState read = eStateLow;
    LStatus status = GetState(session, read);
    ReleaseIOPin(session);
    if (!VLN_ASSERT(status >= 0))
        return 0;
    level = read;
    // The remembered level starts as low, so a line that is high at its first read counts as
    // changed, while one that is low does not.
    if (read == m_eLastLevel)
        return 0;
    m_eLastLevel = read;
    return 1;
}

// ---------------------------------------------------------------------------

XDevIoAccessExpPCA6408::XDevIoAccessExpPCA6408(XServicesCore& services, XInterruptMgr* manager, XI2c& bus,
                                               unsigned int address, XIoPin* interruptPin, const CMString& name)
    : m_poServices(&services), m_oI2cDev(bus, address, 1), m_poInterruptPin(interruptPin), m_poInterruptMgr(manager),
      m_oName(name), m_uiConfigReg(3), m_uiOutputReg(1), m_uiInputReg(0), m_uiPolarityReg(2), m_bInterruptAttached(0)
{
    // Without a manager or an interrupt pin the expander remains usable, just with no interrupt
    // attached.
    if (!IsValid() || manager == nullptr || interruptPin == nullptr)
        return;
    if (!VLN_ASSERT(interruptPin->AddInterruptHandler(*manager) >= 0))
    {
        m_bIsValid = 0;
        return;
    }
    // Set only once the handler is added; the destructor and ArmInterruptPin touch the interrupt
    // pin only under this flag.
    m_bInterruptAttached = 1;
    // The callback goes in before the interrupt is enabled, so the first one already finds its
    // receiver. It carries this object as a plain pointer, which is why the destructor must remove
    // it.
    interruptPin->SetInterruptCallBack(&XDevIoAccessExpPCA6408::ReceiveSharedInterrupt, this, 1);
    interruptPin->SetInterruptPolarity(XIoPin::ePolarityActiveLow);
    interruptPin->SetInterruptState(1);
}

XDevIoAccessExpPCA6408::~XDevIoAccessExpPCA6408()
{
    // No dispatch may reach the expander once it is gone.
    if (m_bInterruptAttached)
    {
        m_poInterruptPin->SetInterruptState(0);
        m_poInterruptPin->SetInterruptCallBack(nullptr, nullptr, 1);
    }
    // The list holds the same pointers that were registered, so it is emptied before Clear deals
    // with the registered pins.
    m_dapoWatched.RemoveAll();
    Clear();
}

void XDevIoAccessExpPCA6408::ArmInterruptPin()
{
    if (m_bInterruptAttached)
        m_poInterruptPin->SetInterruptState(1);
}

LStatus XDevIoAccessExpPCA6408::Reset(int)
{
    // Enables the shared interrupt pin again; does nothing if none was attached.
    ArmInterruptPin();
    return LStatus_OK;
}

namespace
{

// text with every "%s" replaced by name and every "%d" by the number; nothing
// else in it is interpreted.
CMString SubstituteName(const char* text, const char* name, unsigned int number)
{
    CMString result;
    // One pass over the text, so a "%d" inside the inserted name is not expanded. "%s.P%d" with
    // name "EXP" and number 3 gives "EXP.P3". A lone "%" at the end is copied, since p[1] is then
    // the terminator.
    for (const char* p = text; *p != '\0'; ++p)
    {
        if (p[0] == '%' && p[1] == 's')
        {
            result += CMString(name);
            // Skips the letter after the "%"; the loop's own step skips the "%".
            ++p;
        }
        else if (p[0] == '%' && p[1] == 'd')
        {
            CMString digits;
            digits.Format("%u", number);
            result += digits;
            ++p;
        }
        else
        {
            result += *p;
        }
    }
    return result;
}

} // namespace

XIoPinExpPCA6408* XDevIoAccessExpPCA6408::CreateExpIoPin(unsigned int n, const CMString& name, int watched,
                                                         XIoPinExpPCA6408::EPinMode mode)
{
    if (!VLN_ASSERT(n <= 7))
        return nullptr;
    if (!VLN_ASSERT(m_poServices->m_poOs != nullptr && m_poServices->m_poEventMgr != nullptr))
        return nullptr;
    XIoPinExpPCA6408* pin = new XIoPinExpPCA6408(*m_poServices->m_poOs, *m_poServices->m_poEventMgr, m_oI2cDev,
                                                 SubstituteName(name, m_oName, n), n, 1u << n, m_uiConfigReg,
                                                 m_uiOutputReg, m_uiInputReg, m_uiPolarityReg, mode);
    if (!pin->IsValid())
    {
        delete pin;
        return nullptr;
    }
    // Until the registration succeeds the pin belongs to this method, which deletes it on failure.
    if (!VLN_ASSERT(Register(pin) == LStatus_OK))
    {
        delete pin;
        return nullptr;
    }
    // Added last, so the watch list cannot hold a pin that was deleted above.
    if (watched)
        m_dapoWatched.Add(pin);
    return pin;
}

// Plain function for the interrupt pin's callback: the user data is the expander given in the
// constructor, and the call is passed on to it.
int XDevIoAccessExpPCA6408::ReceiveSharedInterrupt(void* expander, XIoPin&, const XIoPin::EPinState&)
{
    if (expander == nullptr)
        return 0;
    return static_cast<XDevIoAccessExpPCA6408*>(expander)->ReceiveSharedInterrupt();
}

int XDevIoAccessExpPCA6408::ReceiveSharedInterrupt()
{
    // The interrupt does not tell which line caused it, so all watched lines are read. Several may
    // be notified in one pass, or none, and the result is 1 either way.
    for (int i = 0; i < m_dapoWatched.GetCount(); ++i)
    {
        XIoPinExpPCA6408* line = static_cast<XIoPinExpPCA6408*>(m_dapoWatched[i]);
        if (!VLN_ASSERT(line != nullptr))
            break;
        XIoPin::EPinState level = XIoPin::eStateLow;
        // IsStateChanged has released the line by now, so the callback may acquire it.
        if (line->IsStateChanged(level))
            line->OnInterrupt(level);
    }
    return 1;
}
