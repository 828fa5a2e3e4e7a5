// Hardware initialisation of a context: core initialisation of the chip,
// device reset in dependency order, the interrupt-latency test and the trace
// recorder's self test.
#include "CMMap.h"
#include "OsServices.h"
#include "VlnAssert.h"
#include "XBoard.h"
#include "XBufferMgr.h"
#include "XContext.h"
#include "XCounterMgr.h"
#include "XDevCoreInit.h"
#include "XDevHmc.h"
#include "XHwAccess.h"
#include "XInterruptHandler.h"
#include "XInterruptMgr.h"
#include "XTrace.h"
#include "XTracesMgr.h"
#include "XVideoOut.h"

namespace
{

constexpr uint32_t sc_uiGEN_SOFTICLEAR = 0x75C;
constexpr uint32_t sc_uiGEN_SOFTISET = 0x77C;
constexpr uint32_t sc_uiTestIrqBit = 1u << 21;
constexpr unsigned sc_uiTestIrqTimeoutMs = 200;

// Done-map states: met but not reset yet (its dependencies are being walked),
// and reset.
constexpr int sc_iStateNew = 0;
constexpr int sc_iStateWalking = 2;
constexpr int sc_iStateReset = 1;

} // namespace

typedef CMMap<XDev*, int, XDev* const&, int const&> CXDevDoneMap;

// Resets a device once, after everything it depends on. A device is marked
// before its dependencies are walked, so a dependency cycle ends instead of
// recursing forever (the device met again inside its own walk is skipped).
void ResetXDevDependancies(CXDevDoneMap& done, XDev* device, int mode)
{
    if (!VLN_ASSERT(device != nullptr))
        return;
    if (done.PLookup(device) == nullptr)
        done[device] = sc_iStateNew;
    if (done[device] != sc_iStateNew)
        return;
    done[device] = sc_iStateWalking;

    const XDev::CXDevArray& dependencies = device->GetResetDependancies();
    for (int i = 0; i < dependencies.GetCount(); ++i)
        ResetXDevDependancies(done, dependencies[i], mode);

    LStatus status = device->Reset(mode);
    done[device] = sc_iStateReset;
    VLN_ASSERT(status >= 0);
}

int XContext::ResetDevices(int mode)
{
    CXDevDoneMap done;
    for (int i = 0; i < m_dapoDevices.GetCount(); ++i)
        done[m_dapoDevices[i]] = sc_iStateNew;
    int count = m_dapoDevices.GetCount();
    for (int i = 0; i < count; ++i)
        ResetXDevDependancies(done, m_dapoDevices[i], mode);

    // Video outputs registered under 0 to n-1; a missing index is skipped.
    for (unsigned int i = 0; i < GetNbOfVideoOut(); ++i)
    {
        XVideoOut* output = GetVideoOut(i);
        if (output != nullptr)
            output->Reset();
    }
    return 0;
}

int XContext::InitializeCore()
{
    XDevHmc* hmc = static_cast<XDevHmc*>(GetXDevice(XDev::eTypeHmc, 0));
    if (hmc != nullptr)
        hmc->DeAllocatedData(1);
    if (m_poInitDevice == nullptr)
        return -1;
    LStatus status = m_poInitDevice->InitializeHardware();
    if (status < 0)
        return status;
    if (m_poBoard != nullptr)
        m_poBoard->SetMemoryInitialization(1);
    if (m_poBufferMgr != nullptr)
        m_poBufferMgr->Reset();
    return status;
}

int XContext::ClearInitializeCore()
{
    if (m_poInitDevice == nullptr)
        return -1;
    int result = m_poInitDevice->ClearInitialized();
    if (m_poBoard != nullptr)
        m_poBoard->SetMemoryInitialization(result != 0 ? 1 : 0);
    return result;
}

int XContext::InitializeHardware()
{
    if (m_poInterruptMgr != nullptr && m_poInterruptMgr->IsEnabled())
    {
        int result = m_poInterruptMgr->Disable();
        // Initialising under live interrupts is not an option.
        if (!VLN_ASSERT(!m_poInterruptMgr->IsEnabled()))
            return result < 0 ? result : -1;
    }

    // The core initialisation releases the management controllers' data and
    // their reset allocates it again; a board left without it has lost its
    // controllers, which fails the call.
    XDevHmc* hmc = static_cast<XDevHmc*>(GetXDevice(XDev::eTypeHmc, 0));
    const bool hmcHadData = hmc != nullptr && hmc->IsDataAllocated();

    int status = InitializeCore();
    if (status < 0)
        return status;
    if (ResetDevices(1) < 0)
        status = -1;
    if (hmcHadData && !VLN_ASSERT(hmc->IsDataAllocated()))
        status = LStatus_FAIL;

    if (m_poInterruptMgr != nullptr)
    {
        // The latency-test handler is enabled again after the disable above
        // cleared it.
        if (m_poTestHandler != nullptr && m_poTestHandler->m_poInterruptMgr == m_poInterruptMgr)
            m_poInterruptMgr->EnableHandler(m_poTestHandler);
        int result = m_poInterruptMgr->Enable();
        // The manager clears its enabled flag when a handler could not be enabled.
        if (!VLN_ASSERT(m_poInterruptMgr->IsEnabled()))
            return result < 0 ? result : -1;
    }
    return status;
}

// Only the call's own interrupt answers it (XInterruptWait). One that an
// earlier call raised and nobody took (the manager was off, or that call timed
// out) has its pending bit cleared before this call raises its own. The start
// is read before the call waits, so the handler's time stamp comes after it.
int XContext::GetTickPerIrq(unsigned int& ticks)
{
    if (m_poInterruptMgr == nullptr || m_poOs == nullptr || m_poHwAccess == nullptr || m_poCounterMgr == nullptr ||
        m_poTestEvent == nullptr)
        return -1;
    XRegAccess& regs = *m_poHwAccess->m_poRegAccess;
    regs.Write(sc_uiGEN_SOFTICLEAR, sc_uiTestIrqBit);
    uint64_t start = 0;
    m_poCounterMgr->GetReferenceCnt(start);
    const uint32_t call = m_oTestWait.Begin(*m_poOs, m_poTestEvent);
    regs.Write(sc_uiGEN_SOFTISET, sc_uiTestIrqBit);
    uint64_t stamp = 0;
    if (!VLN_ASSERT(m_oTestWait.Wait(*m_poOs, m_poTestEvent, call, sc_uiTestIrqTimeoutMs, stamp)))
        return -1;
    ticks = static_cast<unsigned int>(stamp - start);
    return 0;
}

int XContext::ReceiveTestSoftIrq(XInterruptHandler& handler)
{
    XContext* context = static_cast<XContext*>(handler.m_pvUserObject);
    if (context == nullptr || context->m_poCounterMgr == nullptr || context->m_poOs == nullptr)
        return 1;
    const uint32_t call = context->m_oTestWait.GetWaitingCall();
    if (call == 0)
        return 1;
    uint64_t now = 0;
    context->m_poCounterMgr->GetReferenceCnt(now);
    context->m_oTestWait.Answer(*context->m_poOs, context->m_poTestEvent, call, now);
    return 1;
}

void XContext::TestTraceManager()
{
    if (m_poTracesMgr == nullptr)
        return;
    struct STestTrace
    {
        unsigned short m_usCode;
        XTrace::ArgFmt m_eFormat;
        unsigned long m_aulArgs[3];
    };
    const STestTrace traces[] = {
        {0x2301,
         XTrace::eFmtStr8,
         {XTrace::SetString8("START"), XTrace::SetString8("TRACE"), XTrace::SetString8("MANAGER")}},
        {0x2302, XTrace::eFmtDec8, {12, 34, 56}},
        {0x2303, XTrace::eFmtHex8, {0xA1, 0xB2, 0xC3}},
        {0x2304, XTrace::eFmtChr8, {0x4D, 0x54, 0x58}},
        {0x2305, XTrace::eFmtDec16, {1234, 5678, 9012}},
        {0x2306, XTrace::eFmtHex16, {0xA1B1, 0xC2D2, 0xE3F3}},
        {0x2307, XTrace::eFmtMsg16, {0x101, 0x202, 0x303}},
        {0x2308, XTrace::eFmtDec32, {11223344, 55667788, 99001122}},
        {0x2309, XTrace::eFmtHex32, {0xAA11BB22, 0xCC33DD33, 0xEE44FF55}},
        {0x230A, XTrace::eFmtDec64, {2222333344445555666ul, 3333444455556666777ul, 4444555566667777888ul}},
        {0x230B, XTrace::eFmtHex64, {0x2222222233333333ul, 0x4444444455555555ul, 0x6666666677777777ul}},
        {0x230C,
         XTrace::eFmtStr8,
         {XTrace::SetString8("ABCDEFGH"), XTrace::SetString8("IJKLMNOP"), XTrace::SetString8("QRSTUVWX")}},
    };
    for (const STestTrace& t : traces)
        m_poTracesMgr->Add(
            XTrace(t.m_usCode, t.m_eFormat, t.m_aulArgs[0], t.m_eFormat, t.m_aulArgs[1], t.m_eFormat, t.m_aulArgs[2]),
            LStatus_OK);
}
