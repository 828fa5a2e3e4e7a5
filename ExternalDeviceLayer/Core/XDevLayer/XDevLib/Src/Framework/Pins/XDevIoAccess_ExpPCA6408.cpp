#include "XDevIoAccess_ExpPCA6408.h"

#include "CMArrayTryAdd.h"
#include "VlnAssert.h"
#include "XEventNotificationMgr.h"
#include "XServicesCore.h"

XIoPinExpPCA6408::XIoPinExpPCA6408(OsServices& os, XEventNotificationMgr& eventMgr, XI2cDev& device,
                                   const CMString& name, unsigned int line, unsigned int mask, unsigned int configReg,
                                   unsigned int outputReg, unsigned int inputReg, unsigned int polarityReg,
                                   EPinMode mode)
    : XIoPinExpLine(os, eventMgr, device, name, line, mask, configReg, true, outputReg, inputReg, polarityReg, mode),
      m_bInterruptState(0), m_eLastLevel(eStateLow)
{
}

LStatus XIoPinExpPCA6408::SetInterruptPolarity(EPinsInterruptPolarity polarity)
{
    if (m_uiPolarityReg == 0)
        return LStatus_UNSUPPORTED;
    if (!VLN_ASSERT(m_eMode != eModeOutputOnly))
        return LStatus_FAIL;
    XI2cDevAuto session(*m_poI2cDev);
    if (!session.IsOpened())
        return LStatus_FAIL;
    unsigned char value = 0;
    LStatus status = session.Read(m_uiPolarityReg, value);
    if (!VLN_ASSERT(status >= 0))
        return status;
    if (polarity == ePolarityActiveHigh || polarity == ePolarityActiveLow)
        value = XIoPinExpBus::SetBit(value, m_ucMask, polarity == ePolarityActiveHigh);
    else
        VLN_ASSERT(false);
    status = session.Write(m_uiPolarityReg, value);
    if (!VLN_ASSERT(status >= 0))
        return status;
    XIoPin::SetInterruptPolarity(polarity);
    return LStatus_OK;
}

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

int XIoPinExpPCA6408::IsStateChanged(EPinState& level)
{
    // Bounded wait: the dispatch must not hang on a line someone keeps.
    unsigned int session = 0;
    if (!VLN_ASSERT(AcquireIOPin(session, sc_uiDispatchTimeoutMs) != 0))
        return 0;
    // The last level is compared and kept inside the line's session: the
    // dispatch and a re-arm may serve the expander on two threads.
    EPinState read = eStateLow;
    LStatus status = GetState(session, read);
    int changed = 0;
    if (status >= 0 && read != m_eLastLevel)
    {
        m_eLastLevel = read;
        changed = 1;
    }
    ReleaseIOPin(session);
    if (!VLN_ASSERT(status >= 0))
        return 0;
    level = read;
    return changed;
}

// ---------------------------------------------------------------------------

XDevIoAccessExpPCA6408::XDevIoAccessExpPCA6408(XServicesCore& services, XInterruptMgr* manager, XI2c& bus,
                                               unsigned int address, XIoPin* interruptPin, const CMString& name)
    : m_poServices(&services), m_oI2cDev(bus, address, 1), m_poInterruptPin(interruptPin), m_poInterruptMgr(manager),
      m_oName(name), m_uiConfigReg(3), m_uiOutputReg(1), m_uiInputReg(0), m_uiPolarityReg(2), m_bInterruptAttached(0)
{
    if (!IsValid() || manager == nullptr || interruptPin == nullptr)
        return;
    if (!VLN_ASSERT(interruptPin->AddInterruptHandler(*manager) >= 0))
    {
        m_bIsValid = 0;
        return;
    }
    m_bInterruptAttached = 1;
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
    m_dapoWatched.RemoveAll();
    Clear();
}

void XDevIoAccessExpPCA6408::ArmInterruptPin()
{
    if (!m_bInterruptAttached)
        return;
    m_poInterruptPin->SetInterruptState(1);
    // The expander keeps its interrupt output asserted until its input
    // register is read, and the host's pin interrupt fires on an edge: a
    // change made while the interrupt was off (no run was owed for it) is
    // served here, or no later change would reach the host.
    ReceiveSharedInterrupt();
}

LStatus XDevIoAccessExpPCA6408::Reset(int)
{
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
    for (const char* p = text; *p != '\0'; ++p)
    {
        if (p[0] == '%' && p[1] == 's')
        {
            result += CMString(name);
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
    if (!VLN_ASSERT(Register(pin) == LStatus_OK))
    {
        delete pin;
        return nullptr;
    }
    // A watched pin the list could not take would miss its interrupts: none
    // is given out (the access, which holds it, deletes it).
    if (watched && !VLN_ASSERT(CMArray_TryAdd(m_dapoWatched, pin)))
        return nullptr;
    return pin;
}

int XDevIoAccessExpPCA6408::ReceiveSharedInterrupt(void* expander, XIoPin&, const XIoPin::EPinState&)
{
    if (expander == nullptr)
        return 0;
    return static_cast<XDevIoAccessExpPCA6408*>(expander)->ReceiveSharedInterrupt();
}

int XDevIoAccessExpPCA6408::ReceiveSharedInterrupt()
{
    for (int i = 0; i < m_dapoWatched.GetCount(); ++i)
    {
        XIoPinExpPCA6408* line = static_cast<XIoPinExpPCA6408*>(m_dapoWatched[i]);
        if (!VLN_ASSERT(line != nullptr))
            break;
        XIoPin::EPinState level = XIoPin::eStateLow;
        if (line->IsStateChanged(level))
            line->OnInterrupt(level);
    }
    return 1;
}
