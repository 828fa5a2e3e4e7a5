#include "XDevAin.h"

#include "CMArrayTryAdd.h"
#include "VlnAssert.h"
#include "XBuffer.h"
#include "XCountersVidAccess.h"
#include "XDevFpga.h"
#include "XDevFpgaBrg.h"
#include "XDevFpgaBrgPort.h"
#include "XDevFpgaBrgPortStream.h"
#include "XDevFpgaIoMngt.h"
#include "XFpgaPortKv5.h"
#include "XInterruptHandler.h"
#include "XInterruptMgr.h"
#include "XServices.h"

XDevAin::XDevAin(XServices& services, XDevFpga& fpga, XFpgaPortKv5& port, XDevFpgaBrg& brg, XDevFpgaBrgPort& brgPort,
                 XDevFpgaIoMngt& ioMngt, PFNBufferCallback callback, void* context,
                 PFNBufferAnswerCallback refused, PFNBufferAnswerCallback accepted)
    : XDev(eTypeAin), m_roServices(services), m_roFpga(fpga), m_roPort(port), m_roBrg(brg), m_roBrgPort(brgPort),
      m_roIoMngt(ioMngt), m_pfnCallback(callback), m_pvContext(context), m_pfnRefused(refused),
      m_pfnAccepted(accepted), m_oCounters(*services.m_poCounterMgr, 1, 0, 2),
      m_ucIntMask(0), m_bPortFault(0), m_aoSlots(), m_uiMemBufIdCount(0), m_uiMemBufId(0), m_iHandOverCount(0),
      m_oPortUser(port, ioMngt)
{
    XInterruptMgr* manager = m_roServices.m_poInterruptMgr;
    // Without its counter ring the engine would count nothing.
    if (!VLN_ASSERT(manager != nullptr) || !VLN_ASSERT(m_oCounters.IsValid()))
    {
        m_bIsValid = 0;
        return;
    }
    const unsigned int type = m_roPort.GetInterruptType();
    for (unsigned int i = 0; i < sc_uiNbSlots; ++i)
    {
        XInterruptHandler* handler =
            new XInterruptHandler(ReceiveInterrupt, this, static_cast<XInterruptHandler::EInterruptType>(type),
                                  2 * m_roBrgPort.GetPortIndex() + i, 0);
        if (!VLN_ASSERT(manager->AddHandler(handler) >= 0))
        {
            delete handler;
            TakeDownHandlers();
            m_bIsValid = 0;
            return;
        }
        // A handler the engine does not list would outlive it in the manager.
        if (!CMArray_TryAdd(m_dapoHandlers, handler))
        {
            if (XFpgaTakeDownHandler(manager, handler))
                delete handler;
            TakeDownHandlers();
            m_bIsValid = 0;
            return;
        }
    }
    TakeLastStamps();
}

void XDevAin::TakeLastStamps()
{
    const unsigned int p = m_roBrgPort.GetPortIndex();
    for (unsigned int i = 0; i < sc_uiNbSlots; ++i)
        XFpgaTakeLastBufferStamp(m_roFpga, m_roBrg, 2 * p + i, m_auiLastStamp[i]);
}

XDevAin::~XDevAin()
{
    TakeDownHandlers();
}

void XDevAin::TakeDownHandlers()
{
    // A handler the manager refuses to give up (it is enabled) stays with it.
    XInterruptMgr* manager = m_roServices.m_poInterruptMgr;
    for (int i = 0; i < m_dapoHandlers.GetCount(); ++i)
        if (XFpgaTakeDownHandler(manager, m_dapoHandlers[i]))
            delete m_dapoHandlers[i];
    m_dapoHandlers.RemoveAll();
}

LStatus XDevAin::Reset(int)
{
    m_bPortFault = 0;
    const LStatus status = m_roPort.Reset();
    // The port's reset forgets every enable.
    m_oPortUser.ForgetPort();
    return status;
}

bool XDevAin::AssignSlots(uint32_t first)
{
    if (m_dapoHandlers.GetCount() != static_cast<int>(sc_uiNbSlots))
        return false;
    for (unsigned int i = 0; i < sc_uiNbSlots; ++i)
    {
        m_aoSlots[i].m_uiDescriptorIndex = first + i;
        m_aoSlots[i].m_poHandler = m_dapoHandlers[static_cast<int>(i)];
    }
    return true;
}

void XDevAin::ClearSlots()
{
    for (SSlot& slot : m_aoSlots)
        slot = SSlot();
}

LStatus XDevAin::InitBuffer(const XBuffer* buffer)
{
    if (buffer == nullptr || buffer->m_uiPlaneCount != 1)
        return LStatus_FAIL;

    // Every failure from here on gives back what this call took.
    auto fail = [this](LStatus status)
    {
        ReleaseDescriptors();
        return status;
    };

    LStatus status = InitDescriptors();
    if (!VLN_ASSERT(status >= 0))
        return fail(status);
    status = m_roPort.ClearPortStatus();
    if (!VLN_ASSERT(status >= 0))
        return fail(status);
    m_bPortFault = 0;
    status = m_roBrgPort.Disable();
    if (!VLN_ASSERT(status >= 0))
        return fail(status);
    status = m_roPort.Configure();
    if (!VLN_ASSERT(status >= 0))
        return fail(status);
    // One user of the delay taps per engine, given back by Stop.
    status = m_oPortUser.EnableIoMngt();
    if (!VLN_ASSERT(status >= 0))
        return fail(status);
    // The bridge port takes the line length as 16 bits.
    if (!VLN_ASSERT(buffer->m_uiWidth <= sc_uiMaxWidth))
        return fail(LStatus_FAIL);
    const unsigned char ids[1] = {static_cast<unsigned char>(m_uiMemBufId)};
    status = m_roBrgPort.InitLinearStreams(*buffer, ids, static_cast<unsigned short>(buffer->m_uiWidth));
    if (!VLN_ASSERT(status >= 0))
        return fail(status);
    status = m_roBrg.EnableFpgaPortInterrupt();
    if (!VLN_ASSERT(status >= 0))
        return fail(status);
    m_ucIntMask = static_cast<uint8_t>(m_roBrgPort.ComputeIntMask(buffer->m_uiPlaneCount));
    status = m_roPort.ClearPortStatus();
    if (!VLN_ASSERT(status >= 0))
        return fail(status);
    m_iHandOverCount = 0;
    return LStatus_OK;
}

LStatus XDevAin::WriteSlot(unsigned int slot, const XBuffer* buffer)
{
    if (buffer == nullptr || buffer->m_uiPlaneCount != 1 || slot >= sc_uiNbSlots)
        return LStatus_FAIL;
    // A slot without descriptors (no InitBuffer) has nowhere to go.
    if (m_aoSlots[slot].m_poHandler == nullptr)
        return LStatus_FAIL;
    // The status is printed once when the port turns bad, and that one write
    // fails; later writes with the port still bad go on.
    const int32_t bad = m_roPort.IsStatusOk() ? 0 : 1;
    if (m_bPortFault.exchange(bad) != bad && bad)
    {
        m_roPort.DisplayStatus();
        return LStatus_FAIL;
    }
    // The port keeps a pointer to the plane it was given: keep it here.
    m_aoPlanes[slot] = buffer->m_aoPlanes[0];
    const LStatus status = SetDescriptor(&m_aoPlanes[slot], m_aoSlots[slot].m_uiDescriptorIndex);
    if (!VLN_ASSERT(status >= 0))
        return status;
    return status;
}

LStatus XDevAin::SetBuffer(const XBuffer* buffer)
{
    if (buffer == nullptr || buffer->m_uiPlaneCount != 1)
        return LStatus_FAIL;
    // Both slots are full until the next InitBuffer.
    if (m_iHandOverCount >= static_cast<int32_t>(sc_uiNbSlots))
        return LStatus_FAIL;
    const LStatus status = WriteSlot(static_cast<unsigned int>(m_iHandOverCount), buffer);
    if (status < 0)
        return status;
    ++m_iHandOverCount;
    return m_iHandOverCount == static_cast<int32_t>(sc_uiNbSlots) ? LStatus_NO_MORE_DATA : LStatus_OK;
}

LStatus XDevAin::Start()
{
    XInterruptMgr* manager = m_roServices.m_poInterruptMgr;
    for (const SSlot& slot : m_aoSlots)
        if (slot.m_poHandler == nullptr)
            return LStatus_FAIL;
    // Before the handlers are on: a call for a slot filled before the start
    // (read before the last Stop) finds its stamp taken.
    TakeLastStamps();
    for (const SSlot& slot : m_aoSlots)
        manager->EnableHandler(slot.m_poHandler);

    const LStatus status = StartTransfer();
    if (status < 0)
    {
        // Nothing of a failed start goes on: handlers off, the shared port's
        // enable given back, bridge port and bridge off, as a Stop does; the
        // next capture prepares its buffer again. The start's failure is returned.
        Stop();
    }
    return status;
}

LStatus XDevAin::StartTransfer()
{
    LStatus status = m_roBrgPort.EnableInterrupt(m_ucIntMask, XDevFpgaBrgPort::eIntSyncType0, 0);
    if (!VLN_ASSERT(status >= 0))
        return status;
    // One enable of the shared port per capture, given back by Stop.
    status = m_oPortUser.EnablePort();
    if (!VLN_ASSERT(status >= 0))
        return status;
    status = m_roBrg.Enable();
    if (!VLN_ASSERT(status >= 0))
        return status;
    status = m_roBrgPort.Enable();
    if (!VLN_ASSERT(status >= 0))
        return status;
    XDevFpgaBrgPortStream* stream = m_roBrgPort.GetStreamCfg(0);
    if (!VLN_ASSERT(stream != nullptr))
        return LStatus_FAIL;
    status = stream->Enable();
    if (!VLN_ASSERT(status >= 0))
        return status;
    return status;
}

LStatus XDevAin::Stop()
{
    XInterruptMgr* manager = m_roServices.m_poInterruptMgr;
    for (const SSlot& slot : m_aoSlots)
        if (slot.m_poHandler == nullptr)
            return LStatus_FAIL;
    // No interrupt writes a slot once its handler is disabled (the manager
    // waits for a running callback).
    for (const SSlot& slot : m_aoSlots)
        manager->DisableHandler(slot.m_poHandler);

    // Every step runs even when one fails; the first failure is returned.
    LStatus first = LStatus_OK;
    auto keep = [&first](LStatus status)
    {
        if (status < 0 && first >= 0)
            first = status;
    };
    LStatus status = m_roBrgPort.Disable();
    if (!VLN_ASSERT(status >= 0))
        keep(status);
    status = m_roBrg.Disable(0);
    if (!VLN_ASSERT(status >= 0))
        keep(status);
    // The enables this engine holds go back: the port goes off once no other user holds it.
    keep(m_oPortUser.Release());
    // The descriptors go back only once the bridge port no longer writes through them.
    if (ReleaseDescriptors() < 0)
        keep(LStatus_FAIL);
    return first;
}

LStatus XDevAin::ResetCounters()
{
    const XCountersVid::SCounterData zero = {0, 0, 0, 0};
    m_oCounters.UpdateCounterData(zero, 0);
    return LStatus_OK;
}

LStatus XDevAin::GetCounters(uint64_t& counter, uint64_t& timeStamp)
{
    const XCountersVid::SCounterData record = m_oCounters.GetCurrentCounterData();
    counter = record.m_uiCounter;
    timeStamp = record.m_uiTimeStamp;
    return LStatus_OK;
}

LStatus XDevAin::GetBufferCounterLUID(uint64_t& luid)
{
    return XCountersVidAccess::GetFieldCounterLUID(m_oCounters, luid);
}

int32_t XDevAin::ReceiveInterrupt(XInterruptHandler& handler)
{
    if (!VLN_ASSERT(handler.m_pvUserObject != nullptr))
        return 0;
    static_cast<XDevAin*>(handler.m_pvUserObject)->OnInterrupt(handler.m_uiSource);
    return 0;
}

void XDevAin::OnInterrupt(unsigned int source)
{
    if (!XFpgaIsNewBufferEvent(m_roFpga, m_roBrg, source, m_auiLastStamp[source & 1]))
        return;
    XCountersVid::SCounterData record = m_oCounters.GetCurrentCounterData();
    record.m_uiWord0 = 0;
    record.m_uiCounter += 1;
    record.m_uiTimeStamp = XFpgaBufferTimeStamp(m_roServices, m_roFpga, m_roBrg, source);
    m_oCounters.UpdateCounterData(record, 0);
    if (m_pfnCallback == nullptr)
        return;
    XBuffer* next = m_pfnCallback(m_pvContext, record.m_uiCounter, record.m_uiTimeStamp);
    // Null: the hardware fills the slot's buffer again.
    if (next == nullptr)
        return;
    if (WriteSlot(source & 1, next) < 0)
    {
        // The slot still fills its previous buffer: the channel takes the new
        // one back so that both agree on what is being written.
        if (m_pfnRefused != nullptr)
            m_pfnRefused(m_pvContext, next);
        return;
    }
    // The slot no longer writes the buffer it filled: the channel may lend it.
    if (m_pfnAccepted != nullptr)
        m_pfnAccepted(m_pvContext, next);
}
