#include "XDevAudioRequester_Fpga.h"

#include "CMArrayTryAdd.h"
#include "OsServices.h"
#include "VlnAssert.h"
#include "XCountersVidAccess.h"
#include "XDevFpga.h"
#include "XDevFpgaBrg.h"
#include "XDevFpgaBrgPort.h"
#include "XDevFpgaIoMngt.h"
#include "XFpgaPortKv5.h"
#include "XInterruptHandler.h"
#include "XInterruptMgr.h"
#include "XServices.h"
#include "XServicesCore.h"

XDevAudioRequesterFpga::XDevAudioRequesterFpga(XServices& services, XDevFpga& fpga, XFpgaPortKv5& port,
                                               XDevFpgaBrg& brg, XDevFpgaBrgPort& brgPort, XDevFpgaIoMngt& ioMngt,
                                               PFNEventCallback callback, void* context)
    : XDev(eTypeAudioRequester), m_roServices(services), m_roOs(*services.m_poServicesCore->m_poOs), m_roFpga(fpga),
      m_roPort(port), m_roBrg(brg), m_roBrgPort(brgPort), m_roIoMngt(ioMngt),
      m_oCounters(*services.m_poCounterMgr, 1, 0, 2), m_pfnCallback(callback), m_pvContext(context), m_uiLastSlot(0),
      m_oBuffer(), m_bHasModel(0), m_bBufferQueued(0), m_eState(eStateOff), m_uiMemBufId(0), m_uiMemBufIdCount(0),
      m_auiDescriptorIndices(), m_ucIntMask(0), m_bRunning(0), m_poBufferStartSignal(nullptr), m_poSpinLock(nullptr),
      m_bPortFault(0), m_bBrgPortFault(0), m_uiBufferSize(0), m_oPortUser(port, ioMngt)
{
    m_bIsValid = 0;
    if (!VLN_ASSERT(m_roOs.SpinLock_Create(m_poSpinLock) != 0))
        return;
    if (!VLN_ASSERT(callback != nullptr && context != nullptr))
        return;
    // Without its counter ring the requester would count nothing.
    if (!VLN_ASSERT(m_oCounters.IsValid()))
        return;
    ResetCounters();
    XInterruptMgr* manager = m_roServices.m_poInterruptMgr;
    if (!VLN_ASSERT(manager != nullptr))
        return;
    const unsigned int p = m_roBrgPort.GetPortIndex();
    for (unsigned int i = 0; i < sc_uiNbSlots; ++i)
    {
        SInterruptData* data = new SInterruptData{2 * p + (1 - i), static_cast<SurfaceType>(i), this};
        XInterruptHandler* handler = new XInterruptHandler(
            ReceiveInterrupt, data, static_cast<XInterruptHandler::EInterruptType>(m_roPort.GetInterruptType()),
            2 * p + i, 0);
        if (!VLN_ASSERT(manager->AddHandler(handler) >= 0))
        {
            delete handler;
            delete data;
            TakeDownHandlers();
            return;
        }
        // A handler the requester does not list would outlive it in the manager.
        if (!CMArray_TryAdd(m_dapoHandlers, handler))
        {
            if (XFpgaTakeDownHandler(manager, handler))
            {
                delete handler;
                delete data;
            }
            TakeDownHandlers();
            return;
        }
    }
    {
        OsSpinLockGuard lock(m_roOs, m_poSpinLock);
        TakeLastStampsLocked();
    }
    if (!VLN_ASSERT(m_roOs.Signal_Create(m_poBufferStartSignal) != 0))
    {
        TakeDownHandlers();
        return;
    }
    // Waits return LStatus_CANCELED at once until playback is enabled.
    m_roOs.Signal_Cancel(m_poBufferStartSignal);
    m_bIsValid = 1;
}

XDevAudioRequesterFpga::~XDevAudioRequesterFpga()
{
    TakeDownHandlers();
    if (m_poBufferStartSignal != nullptr)
    {
        if (m_bRunning)
            m_roOs.Signal_Cancel(m_poBufferStartSignal);
        m_roOs.Signal_Destroy(m_poBufferStartSignal);
    }
    if (m_poSpinLock != nullptr)
        m_roOs.SpinLock_Destroy(m_poSpinLock);
}

void XDevAudioRequesterFpga::TakeDownHandlers()
{
    // A handler's context goes only once the manager no longer lists the
    // handler: a dispatch still finds it until then.
    XInterruptMgr* manager = m_roServices.m_poInterruptMgr;
    for (int i = 0; i < m_dapoHandlers.GetCount(); ++i)
    {
        XInterruptHandler* handler = m_dapoHandlers[i];
        if (!XFpgaTakeDownHandler(manager, handler))
            continue;
        delete static_cast<SInterruptData*>(handler->m_pvUserObject);
        delete handler;
    }
    m_dapoHandlers.RemoveAll();
}

bool XDevAudioRequesterFpga::IsSupportedBufferSize(unsigned int size)
{
    return size >= 1 && size <= sc_uiMaxBufferSize && size % sc_uiBufferSizeMultiple == 0;
}

uint64_t XDevAudioRequesterFpga::BufferBytes(const XBuffer& buffer)
{
    if (buffer.m_uiPlaneCount == 0)
        return 0;
    const XPlane& plane = buffer.m_aoPlanes[0];
    return static_cast<uint64_t>(plane.m_uiWidthInBytes) * plane.m_uiHeight;
}

XDevAudioRequesterFpga::EState XDevAudioRequesterFpga::GetState() const
{
    OsSpinLockGuard lock(m_roOs, m_poSpinLock);
    return m_eState;
}

uint32_t XDevAudioRequesterFpga::GetLastSlot() const
{
    OsSpinLockGuard lock(m_roOs, m_poSpinLock);
    return m_uiLastSlot;
}

LStatus XDevAudioRequesterFpga::SetPlaneLocked(const XBuffer& buffer, SurfaceType slot)
{
    if (buffer.m_uiPlaneCount == 0 || slot >= sc_uiNbSlots)
        return LStatus_FAIL;
    // The port keeps a pointer to the plane it was given: keep it here.
    m_aoPlanes[slot] = buffer.m_aoPlanes[0];
    const LStatus status = SetDescriptor(&m_aoPlanes[slot], m_auiDescriptorIndices[slot]);
    VLN_ASSERT(status >= 0);
    return status;
}

LStatus XDevAudioRequesterFpga::SetPlane(const XBuffer& buffer, SurfaceType slot)
{
    OsSpinLockGuard lock(m_roOs, m_poSpinLock);
    return SetPlaneLocked(buffer, slot);
}

LStatus XDevAudioRequesterFpga::Init(unsigned int size)
{
    XBuffer model;
    {
        OsSpinLockGuard lock(m_roOs, m_poSpinLock);
        // Only a requester never given a buffer has nothing to play. With
        // nothing queued since the last buffer start (a restart after a
        // stop), the slots play the model again, as the hardware replays a
        // slot's buffer.
        if (!m_bHasModel)
            return LStatus_FAIL;
        model = m_oBuffer;
    }
    if (!VLN_ASSERT(model.m_bIsValid && model.m_uiPlaneCount == 1))
        return LStatus_FAIL;
    // The FPGA reads `size` bytes of every buffer: the model must hold them.
    if (!VLN_ASSERT(size <= BufferBytes(model)))
        return LStatus_FAIL;

    m_bPortFault = 0;
    m_bBrgPortFault = 0;
    LStatus status = InitDescriptors();
    if (!VLN_ASSERT(status >= 0))
        return status;
    status = m_roBrgPort.Disable();
    if (!VLN_ASSERT(status >= 0))
        return status;
    status = m_roPort.Configure();
    if (!VLN_ASSERT(status >= 0))
        return status;
    // One user of the delay taps per requester, given back by Disable.
    status = m_oPortUser.EnableIoMngt();
    if (!VLN_ASSERT(status >= 0))
        return status;
    const unsigned char ids[1] = {static_cast<unsigned char>(m_uiMemBufId)};
    status = m_roBrgPort.InitLinearStreams(model, ids, static_cast<unsigned short>(size));
    if (!VLN_ASSERT(status >= 0))
        return status;
    m_ucIntMask = static_cast<uint8_t>(m_roBrgPort.ComputeIntMask(model.m_uiPlaneCount));

    OsSpinLockGuard lock(m_roOs, m_poSpinLock);
    for (unsigned int i = 0; i < sc_uiNbSlots; ++i)
    {
        status = SetPlaneLocked(model, static_cast<SurfaceType>(i));
        if (status < 0)
            return status;
    }
    m_uiBufferSize = size;
    m_eState = eStateInitialised;
    return LStatus_OK;
}

LStatus XDevAudioRequesterFpga::Enable()
{
    unsigned int planes = 0;
    {
        OsSpinLockGuard lock(m_roOs, m_poSpinLock);
        if (m_eState != eStateInitialised)
            return LStatus_FAIL;
        m_eState = eStateEnabled;
        planes = m_oBuffer.m_uiPlaneCount;
        // Before the handlers are on: a call for a buffer start from before
        // (read before the last Disable) finds its stamp taken.
        TakeLastStampsLocked();
    }
    auto fail = [this](LStatus status)
    {
        VLN_ASSERT(false);
        OsSpinLockGuard lock(m_roOs, m_poSpinLock);
        m_eState = eStateInitialised;
        return status;
    };

    XInterruptMgr* manager = m_roServices.m_poInterruptMgr;
    for (int i = 0; i < m_dapoHandlers.GetCount(); ++i)
        manager->EnableHandler(m_dapoHandlers[i]);
    m_bRunning = 1;
    m_roOs.Signal_Activate(m_poBufferStartSignal);
    LStatus status = m_roBrgPort.EnableInterrupt(m_ucIntMask, XDevFpgaBrgPort::eIntSyncType0, 0);
    if (status < 0)
        return fail(status);
    status = m_roBrg.EnableFpgaPortInterrupt();
    if (status < 0)
        return fail(status);
    // One enable of the shared port per playback, given back by Disable.
    status = m_oPortUser.EnablePort();
    if (status < 0)
        return fail(status);
    status = m_roBrg.Enable();
    if (status < 0)
        return fail(status);
    status = m_roBrgPort.Enable();
    if (status < 0)
        return fail(status);
    status = m_roBrgPort.EnableStreams(planes);
    if (status < 0)
        return fail(status);
    return LStatus_OK;
}

LStatus XDevAudioRequesterFpga::Disable()
{
    {
        OsSpinLockGuard lock(m_roOs, m_poSpinLock);
        m_eState = eStateOff;
    }
    // Every step runs even when one fails; the first failure is returned.
    LStatus first = LStatus_OK;
    auto keep = [&first](LStatus status)
    {
        if (status < 0 && first >= 0)
            first = status;
    };

    XInterruptMgr* manager = m_roServices.m_poInterruptMgr;
    if (m_dapoHandlers.GetCount() != static_cast<int>(sc_uiNbSlots))
        keep(LStatus_FAIL);
    for (int i = 0; i < m_dapoHandlers.GetCount(); ++i)
        manager->DisableHandler(m_dapoHandlers[i]);
    m_bRunning = 0;
    m_roOs.Signal_Cancel(m_poBufferStartSignal);

    LStatus status = m_roBrgPort.Disable();
    if (!VLN_ASSERT(status >= 0))
        keep(status);
    status = m_roBrg.Disable(0);
    if (!VLN_ASSERT(status >= 0))
        keep(status);
    // The enables this requester holds go back: the port goes off once no other user holds it.
    keep(m_oPortUser.Release());
    // The descriptors go back only once the bridge port no longer reads through them.
    if (ReleaseDescriptors() < 0)
        keep(LStatus_FAIL);

    OsSpinLockGuard lock(m_roOs, m_poSpinLock);
    m_uiLastSlot = 0;
    return first;
}

LStatus XDevAudioRequesterFpga::SetBuffer(const XBuffer& buffer, unsigned int, int wait)
{
    {
        OsSpinLockGuard lock(m_roOs, m_poSpinLock);
        if (m_eState == eStateOff)
        {
            m_oBuffer = buffer;
            m_bHasModel = 1;
            m_bBufferQueued = 1;
            return LStatus_OK;
        }
        // Every linear buffer has the same pixel format: the size is what
        // tells a buffer the FPGA would play past the end of.
        if (BufferBytes(buffer) < m_uiBufferSize)
            return LStatus_FAIL;
        if (!VLN_ASSERT(buffer.m_uiPlaneCount == m_oBuffer.m_uiPlaneCount && buffer.m_eFormat == m_oBuffer.m_eFormat))
            return LStatus_FAIL;
        // The slot already holds a buffer the hardware has not started: it
        // keeps it, and the caller keeps the new one.
        if (m_bBufferQueued)
            return LStatus_FAIL;
        if (!VLN_ASSERT(SetPlaneLocked(buffer, static_cast<SurfaceType>(m_uiLastSlot)) >= 0))
            return LStatus_FAIL;
        m_bBufferQueued = 1;
    }
    if (wait == 0)
        return LStatus_OK;
    const LStatus waited = WaitForBufferStart(sc_uiSetBufferWaitMs);
    if (waited >= 0)
        return LStatus_OK;
    CheckPorts();
    VLN_ASSERT(false);
    return waited;
}

void XDevAudioRequesterFpga::CheckPorts()
{
    const int32_t portBad = m_roPort.IsStatusOk() ? 0 : 1;
    if (portBad != m_bPortFault)
    {
        m_bPortFault = portBad;
        OsServices::WriteMsg("KV5 FPGA Port: %s\n", portBad ? "FAILURE" : "OK");
    }
    const int32_t brgBad = m_roBrgPort.IsStatusOk() ? 0 : 1;
    if (brgBad != m_bBrgPortFault)
    {
        m_bBrgPortFault = brgBad;
        OsServices::WriteMsg("FPGA Bridge Port: %s\n", brgBad ? "FAILURE" : "OK");
    }
}

LStatus XDevAudioRequesterFpga::WaitForBufferStart(unsigned int timeoutMs)
{
    if (!m_bRunning)
        return LStatus_CANCELED;
    return m_roOs.Signal_Wait(m_poBufferStartSignal, timeoutMs, 0);
}

LStatus XDevAudioRequesterFpga::GetCounters(uint64_t& counter, uint64_t& timeStamp)
{
    const XCountersVid::SCounterData record = m_oCounters.GetCurrentCounterData();
    counter = record.m_uiCounter;
    timeStamp = record.m_uiTimeStamp;
    return LStatus_OK;
}

LStatus XDevAudioRequesterFpga::GetBufferCounterLUID(uint64_t& luid)
{
    return XCountersVidAccess::GetFieldCounterLUID(m_oCounters, luid);
}

LStatus XDevAudioRequesterFpga::ResetCounters()
{
    const XCountersVid::SCounterData zero = {0, 0, 0, 0};
    m_oCounters.UpdateCounterData(zero, 0);
    return LStatus_OK;
}

void XDevAudioRequesterFpga::TakeLastStampsLocked()
{
    // Slot i's calls read the entry of the buffer that starts, 2p + (1 - i).
    const unsigned int p = m_roBrgPort.GetPortIndex();
    for (unsigned int i = 0; i < sc_uiNbSlots; ++i)
        XFpgaTakeLastBufferStamp(m_roFpga, m_roBrg, 2 * p + (1 - i), m_auiLastStamp[i]);
}

void XDevAudioRequesterFpga::Notify(LAudioOut_Event event)
{
    if (m_pfnCallback != nullptr)
        m_pfnCallback(m_pvContext, event);
}

int32_t XDevAudioRequesterFpga::ReceiveInterrupt(XInterruptHandler& handler)
{
    const SInterruptData* data = static_cast<const SInterruptData*>(handler.m_pvUserObject);
    if (!VLN_ASSERT(data != nullptr && data->m_poRequester != nullptr))
        return 0;
    return data->m_poRequester->OnBufferStart(*data);
}

int32_t XDevAudioRequesterFpga::OnBufferStart(const SInterruptData& data)
{
    OsSpinLockGuard lock(m_roOs, m_poSpinLock);
    if (m_eState != eStateEnabled && m_eState != eStateRunning)
        return 0;
    // The entry still holds the stamp the last call of this slot acted on:
    // no buffer has started since, the call is late for one already handled.
    if (!XFpgaIsNewBufferEvent(m_roFpga, m_roBrg, data.m_uiTimeStampIndex, m_auiLastStamp[data.m_eSlot]))
        return 0;
    // The slots alternate: the same slot twice means a buffer start was
    // missed (the first start has no previous one).
    if (m_eState == eStateRunning)
        VLN_ASSERT(data.m_eSlot != m_uiLastSlot);
    m_uiLastSlot = data.m_eSlot;
    // Nothing new: the hardware plays the slot's old buffer again.
    if (!m_bBufferQueued)
        Notify(LAudioOut_Event_OUT_OF_BUFFER);
    m_bBufferQueued = 0;

    XCountersVid::SCounterData record = m_oCounters.GetCurrentCounterData();
    record.m_uiWord0 = 0;
    record.m_uiCounter += 1;
    record.m_uiTimeStamp = XFpgaBufferTimeStamp(m_roServices, m_roFpga, m_roBrg, data.m_uiTimeStampIndex);
    m_oCounters.UpdateCounterData(record, 0);

    m_roOs.Signal_Trigger(m_poBufferStartSignal);
    if (m_eState == eStateEnabled)
    {
        m_eState = eStateRunning;
        Notify(LAudioOut_Event_STARTED);
    }
    return 1;
}
