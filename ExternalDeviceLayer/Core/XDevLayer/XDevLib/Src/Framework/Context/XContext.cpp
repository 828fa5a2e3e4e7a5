/*
 * Holds together the parts of one board: devices, I2C buses, I/O pins, video and audio channels,
 * FPGA ports and the managers they work with. The constructor creates tracing, events and core
 * services; RegisterDeviceServices then adds the buffer, counter and interrupt managers, and the
 * Register methods add the rest. Owned devices, buses and pin controls are in a typed list for
 * searching and in m_dapoObjects for deletion, channels and ports are owned by their maps, and
 * enumerable buses and pins are only borrowed. The destructor takes all this down in a fixed
 * order. A static list of contexts allows a search by serial number.
 */
#include "XContext.h"

#include "OsServices.h"
#include "CMArrayTryAdd.h"
#include "VlnAssert.h"
#include "XAudioIn.h"
#include "XAudioOut.h"
#include "XBoard.h"
#include "XBufferMgr.h"
#include "XCounterMgr.h"
#include "XDevCoreInit.h"
#include "XDevReferenceCnt.h"
#include "XEventNotificationMgr.h"
#include "XFpgaPort.h"
#include "XHwAccess.h"
#include "XI2c.h"
#include "XIPwrLedCtrl.h"
#include "XIResetCtrl.h"
#include "XInterruptHandler.h"
#include "XInterruptMgr.h"
#include "XIoPin.h"
#include "XServices.h"
#include "XServicesCore.h"
#include "XTrace.h"
#include "XTracesMgr.h"
#include "XTracesReg.h"
#include "XVideoIn.h"
#include "XVideoOut.h"

namespace
{
// Registration trace codes.
constexpr unsigned short sc_usTraceBoard = 0x1201;
constexpr unsigned short sc_usTraceDevice = 0x1202;
constexpr unsigned short sc_usTraceI2cBus = 0x1203;
constexpr unsigned short sc_usTraceEnumI2cBus = 0x1204;
constexpr unsigned short sc_usTraceEnumIoPin = 0x1205;
constexpr unsigned short sc_usTraceVideoIn = 0x1206;
constexpr unsigned short sc_usTraceVideoOut = 0x1207;
constexpr unsigned short sc_usTraceFpgaPort = 0x120A;
constexpr unsigned short sc_usTraceEnableIoPin = 0x120B;
constexpr unsigned short sc_usTraceAudioIn = 0x120C;
constexpr unsigned short sc_usTraceAudioOut = 0x120D;

// Device kinds are named in traces by code-name table entries 0x200 + type.
constexpr unsigned long sc_ulDeviceTypeNameBase = 0x200;

// The test handler listens to chip software interrupt 21.
constexpr uint32_t sc_uiTestIrqSource = 21;

// Compares plain addresses. Finding a device or bus in the XObject list therefore relies on the
// object having the same address through both types.
template <class TYPE> bool Contains(const CMArray<TYPE*, TYPE* const&>& list, const void* object)
{
    for (int i = 0; i < list.GetCount(); ++i)
    {
        if (static_cast<const void*>(list.GetAt(i)) == object)
            return true;
    }
    return false;
}

// Returns the index of the first object with this name, or -1. Null entries are skipped, and a
// later object with the same name cannot be reached by name.
template <class TYPE> int FindByName(const CMArray<TYPE*, TYPE* const&>& list, const CMString& name)
{
    for (int i = 0; i < list.GetCount(); ++i)
    {
        const TYPE* object = list.GetAt(i);
        if (object != nullptr && object->GetName() == name)
            return i;
    }
    return -1;
}

// A channel goes under its index; a different channel already there refuses
// it (and the context deletes the refused one, having been handed it). The
// trace carries the number of channels of the kind.
template <class TYPE>
int RegisterChannel(CMMap<unsigned int, TYPE*, unsigned int const&, TYPE* const&>& map, TYPE* channel,
                    XTracesMgr* tracesMgr, unsigned short traceCode)
{
    if (!VLN_ASSERT(channel != nullptr))
        return -2;
    unsigned int index = channel->GetIndex();
    TYPE* registered = nullptr;
    if (!VLN_ASSERT(!map.Lookup(index, registered)))
    {
        // If the very same channel is registered twice, the map still owns it, so it must not be
        // deleted here.
        if (registered != channel)
            delete channel;
        return -1;
    }
    map[index] = channel;
    // An invalid channel stays in the map although the result is -1. The caller must not delete it
    // on that result.
    int result = channel->IsValid() ? 0 : -1;
    if (tracesMgr != nullptr)
        tracesMgr->Add(XTrace(traceCode, XTrace::eFmtDec32, static_cast<unsigned long>(map.GetCount())),
                       static_cast<LStatus>(result));
    return result;
}

// Deletes the channel only when it is the one registered under its index.
template <class TYPE>
int UnRegisterChannel(CMMap<unsigned int, TYPE*, unsigned int const&, TYPE* const&>& map, TYPE* channel)
{
    if (!VLN_ASSERT(channel != nullptr))
        return -1;
    unsigned int index = channel->GetIndex();
    TYPE* registered = nullptr;
    if (!VLN_ASSERT(map.Lookup(index, registered)) || !VLN_ASSERT(registered == channel))
        return -1;
    // The entry goes before the channel is deleted, so a lookup made during the deletion cannot
    // find it.
    map.RemoveKey(index);
    delete registered;
    return 0;
}

// Deletes the channels but keeps the entries until the end, so the walk stays valid. Each deleted
// value is set to null, so code that looks into the map meanwhile finds null instead of a dead
// pointer.
template <class TYPE> int UnRegisterAllChannels(CMMap<unsigned int, TYPE*, unsigned int const&, TYPE* const&>& map)
{
    for (auto* node = map.PGetFirstAssoc(); node != nullptr; node = map.PGetNextAssoc(node))
    {
        delete node->m_value;
        node->m_value = nullptr;
    }
    map.RemoveAll();
    return 0;
}

template <class TYPE>
TYPE* LookupChannel(CMMap<unsigned int, TYPE*, unsigned int const&, TYPE* const&>& map, unsigned int index)
{
    // Uses Lookup because the index operator, with which RegisterChannel adds entries, is not
    // meant for a mere query.
    TYPE* channel = nullptr;
    if (!map.Lookup(index, channel))
        return nullptr;
    return channel;
}

// Appends a record to the list of one port and returns 1, or 0 when refused, unlike the register
// functions, where 0 is success. A key may occur once per port; a duplicate leaves the list as it
// was.
template <class RECORD>
int StoreFpgaRecord(CMArray<RECORD, RECORD const&>* lists, unsigned int port, unsigned int key, const void* channel,
                    const RECORD& record)
{
    if (!VLN_ASSERT(port < XContext::sc_uiNbOfFpgaPorts) || !VLN_ASSERT(channel != nullptr))
        return 0;
    CMArray<RECORD, RECORD const&>& list = lists[port];
    for (int i = 0; i < list.GetCount(); ++i)
    {
        if (!VLN_ASSERT(list.GetAt(i).m_uiKey != key))
            return 0;
    }
    return CMArray_TryAdd(list, record) ? 1 : 0;
}
} // namespace

// Created by the first context that passes its argument checks and deleted when the last listed
// one goes.
XContext::CContextArray* XContext::ms_pdapoContexts = nullptr;

// Takes over hwAccess, which the destructor deletes, while os is only borrowed. All pointers start
// as null so that the destructor can run after any early return. Such a return clears m_bIsValid,
// which the creator has to check.
XContext::XContext(OsServices* os, XHwAccess* hwAccess)
    : m_poBoard(nullptr), m_poOs(os), m_poHwAccess(hwAccess), m_poBufferMgr(nullptr), m_poCounterMgr(nullptr),
      m_poInterruptMgr(nullptr), m_poInitDevice(nullptr), m_poRefCntDevice(nullptr), m_poEventMgr(nullptr),
      m_poTracesMgr(nullptr), m_poTracesReg(nullptr), m_poServicesCore(nullptr), m_poServices(nullptr),
      m_poResetCtrl(nullptr), m_oSerialNumber("Unknown"), m_pvConstructRecord(nullptr), m_poTestEvent(nullptr),
      m_poTestHandler(nullptr), m_poFpgaSharedRegLock(nullptr)
{
    if (!VLN_ASSERT(os != nullptr) || !VLN_ASSERT(hwAccess != nullptr))
    {
        m_bIsValid = 0;
        return;
    }

    if (ms_pdapoContexts == nullptr)
        ms_pdapoContexts = new CContextArray;
    // A context missing from the list would outlive the clean-up's search.
    if (!VLN_ASSERT(CMArray_TryAdd(*ms_pdapoContexts, this)))
    {
        m_bIsValid = 0;
        return;
    }

    // Comes first because the register tracing and the core services are built on it.
    m_poTracesMgr = new XTracesMgr(*os, sc_uiTraceRingSize);
    if (!VLN_ASSERT(m_poTracesMgr->IsValid()))
    {
        m_bIsValid = 0;
        return;
    }
    m_poTracesReg = new XTracesReg(*m_poTracesMgr, *hwAccess->m_poRegAccess);
    m_poEventMgr = new XEventNotificationMgr(*os);
    m_poServicesCore = new XServicesCore(this, os, hwAccess, m_poTracesMgr, m_poEventMgr, m_poTracesReg);
    m_poBoard = new XBoard();
    if (!VLN_ASSERT(os->SpinLock_Create(m_poFpgaSharedRegLock) != 0))
    {
        m_bIsValid = 0;
        return;
    }

    if (!VLN_ASSERT(os->Event_Create(m_poTestEvent) != 0))
    {
        m_bIsValid = 0;
        return;
    }
    // The interrupt-latency test handler, received by the context itself.
    m_poTestHandler =
        new XInterruptHandler(ReceiveTestSoftIrq, this, XInterruptHandler::eSoftware, sc_uiTestIrqSource, 0);
}

// Takes the context down step by step: interrupts off, lists emptied, ports, owned objects and
// channels deleted, and the managers last, since the others may still use them. Each pointer is
// tested or can be null, so a partly built context is handled as well.
XContext::~XContext()
{
    // Devices remove their interrupt handlers when deleted, which the manager
    // refuses while it is enabled.
    if (m_poInterruptMgr != nullptr && m_poInterruptMgr->IsEnabled())
        m_poInterruptMgr->Disable();

    // These lists only hold pointers. Owned objects are deleted through m_dapoObjects below, and
    // buses that are merely enumerable are left alone.
    m_dapoDevices.RemoveAll();
    m_dapoEnumI2cBuses.RemoveAll();
    m_dapoOwnedI2cBuses.RemoveAll();
    m_dapoEnableIoPins.RemoveAll();

    UnregisterAllFpgaPort();

    if (ms_pdapoContexts != nullptr)
    {
        for (int i = 0; i < ms_pdapoContexts->GetCount(); ++i)
        {
            if (ms_pdapoContexts->GetAt(i) == this)
            {
                // Leaving the loop at once matters, because the removal shifts the later entries.
                ms_pdapoContexts->RemoveAt(i, 1);
                break;
            }
        }
        // The next context to be constructed will create the list anew.
        if (ms_pdapoContexts->GetCount() == 0)
        {
            delete ms_pdapoContexts;
            ms_pdapoContexts = nullptr;
        }
    }

    if (m_poOs != nullptr && m_poTestEvent != nullptr)
        m_poOs->Event_Destroy(m_poTestEvent);
    m_poTestEvent = nullptr;
    if (m_poOs != nullptr && m_poFpgaSharedRegLock != nullptr)
        m_poOs->SpinLock_Destroy(m_poFpgaSharedRegLock);
    m_poFpgaSharedRegLock = nullptr;

    // Deletes in reverse order of registration, so a device registered after the bus it uses goes
    // before that bus. The reference lets the loop clear the list entry itself.
    for (int i = m_dapoObjects.GetCount() - 1; i >= 0; --i)
    {
        XObject*& object = m_dapoObjects[i];
        delete object;
        object = nullptr;
    }
    m_dapoObjects.RemoveAll();
    // The reference-count device was registered like any other and has just been deleted, so the
    // shortcuts must not survive the objects.
    m_poInitDevice = nullptr;
    m_poRefCntDevice = nullptr;

    UnRegisterAllVideoIn();
    UnRegisterAllVideoOut();
    UnRegisterAllAudioOut();
    UnRegisterAllAudioIn();

    // Undoes the registration from RegisterDeviceServices. The manager must let go of the handler
    // before it is deleted below.
    if (m_poInterruptMgr != nullptr && m_poTestHandler != nullptr)
    {
        m_poInterruptMgr->DisableHandler(m_poTestHandler);
        m_poInterruptMgr->RemoveHandler(m_poTestHandler);
    }

    delete m_poTestHandler;
    m_poTestHandler = nullptr;
    // The services were built on the three managers, so they are deleted before them.
    delete m_poServices;
    m_poServices = nullptr;
    delete m_poInterruptMgr;
    m_poInterruptMgr = nullptr;
    delete m_poCounterMgr;
    m_poCounterMgr = nullptr;
    delete m_poBoard;
    m_poBoard = nullptr;
    delete m_poBufferMgr;
    m_poBufferMgr = nullptr;
    // Built with the event manager, the register tracing and the trace manager, so it goes before
    // all three.
    delete m_poServicesCore;
    m_poServicesCore = nullptr;
    delete m_poEventMgr;
    m_poEventMgr = nullptr;
    delete m_poTracesReg;
    m_poTracesReg = nullptr;
    delete m_poTracesMgr;
    m_poTracesMgr = nullptr;
    // Comes last because managers may need it in their destructors; XBufferMgr_Simple, for one,
    // unmaps the board memory through it.
    delete m_poHwAccess;
    m_poHwAccess = nullptr;
}

// Can succeed only once per context. On success the context owns the three managers; on -1
// (already set) or -2 (a null argument) nothing is stored or deleted, and they stay with the
// caller.
int XContext::RegisterDeviceServices(XBufferMgr* bufferMgr, XCounterMgr* counterMgr, XInterruptMgr* interruptMgr)
{
    if (!VLN_ASSERT(m_poBufferMgr == nullptr) || !VLN_ASSERT(m_poCounterMgr == nullptr) ||
        !VLN_ASSERT(m_poInterruptMgr == nullptr))
        return -1;
    if (!VLN_ASSERT(bufferMgr != nullptr) || !VLN_ASSERT(counterMgr != nullptr) || !VLN_ASSERT(interruptMgr != nullptr))
        return -2;

    m_poBufferMgr = bufferMgr;
    m_poCounterMgr = counterMgr;
    m_poInterruptMgr = interruptMgr;
    m_poServices = new XServices(m_poServicesCore, interruptMgr, counterMgr, bufferMgr);
    if (m_poTestHandler != nullptr)
    {
        // The manager is still disabled: this only marks the handler enabled.
        interruptMgr->AddHandler(m_poTestHandler);
        interruptMgr->EnableHandler(m_poTestHandler);
    }
    return 0;
}

// Takes ownership of the device, whatever the result. It must go into both the device list and the
// object list, or into neither. Returns -2 for null and -1 for a duplicate, a refused growth or an
// invalid device.
int XContext::RegisterDevice(XDev* device)
{
    if (device == nullptr)
        return -2;
    // A device that is already listed is refused but not deleted, since the context still owns it
    // from the first call.
    if (!VLN_ASSERT(!Contains(m_dapoDevices, device)) || !VLN_ASSERT(!Contains(m_dapoObjects, device)))
        return -1;
    if (!CMArray_TryAdd(m_dapoDevices, device))
    {
        // Handed over all the same.
        delete device;
        return -1;
    }
    if (!CMArray_TryAdd(m_dapoObjects, device))
    {
        // Takes back the entry just appended, so the device list does not keep a pointer to the
        // deleted device.
        m_dapoDevices.SetSize(m_dapoDevices.GetCount() - 1);
        delete device;
        return -1;
    }
    // An invalid device stays registered and is deleted with the context; only the result and the
    // trace show its state.
    int result = device->IsValid() ? 0 : -1;
    if (m_poTracesMgr != nullptr)
        m_poTracesMgr->Add(XTrace(sc_usTraceDevice, XTrace::eFmtDec8,
                                  static_cast<unsigned long>(m_dapoDevices.GetCount()), XTrace::eFmtMsg16,
                                  sc_ulDeviceTypeNameBase + device->GetType()),
                           static_cast<LStatus>(result));
    return result;
}

// Takes ownership in the same way as RegisterDevice. The bus cannot be found through GetI2cBus
// until it is also passed to RegisterEnumerableI2cBus.
int XContext::RegisterI2cBus(XI2c* bus)
{
    if (bus == nullptr)
        return -2;
    if (!VLN_ASSERT(!Contains(m_dapoOwnedI2cBuses, bus)) || !VLN_ASSERT(!Contains(m_dapoObjects, bus)))
        return -1;
    if (!CMArray_TryAdd(m_dapoOwnedI2cBuses, bus))
    {
        // Handed over all the same.
        delete bus;
        return -1;
    }
    // The second list is the one the destructor deletes from. A bus missing there would not be
    // freed, so the first entry is undone and the bus deleted at once.
    if (!CMArray_TryAdd(m_dapoObjects, bus))
    {
        m_dapoOwnedI2cBuses.SetSize(m_dapoOwnedI2cBuses.GetCount() - 1);
        delete bus;
        return -1;
    }
    int result = bus->IsValid() ? 0 : -1;
    if (m_poTracesMgr != nullptr)
        m_poTracesMgr->Add(XTrace(sc_usTraceI2cBus, XTrace::eFmtDec8,
                                  static_cast<unsigned long>(m_dapoOwnedI2cBuses.GetCount()), XTrace::eFmtStr8,
                                  XTrace::SetString8(bus->GetName())),
                           static_cast<LStatus>(result));
    return result;
}

// Makes a bus visible to the search by index and name. An invalid bus is not listed, but the
// attempt is still traced with its failure.
int XContext::RegisterEnumerableI2cBus(XI2c* bus)
{
    if (bus == nullptr)
        return -2;
    if (!VLN_ASSERT(!Contains(m_dapoEnumI2cBuses, bus)))
        return -1;
    int result = bus->IsValid() ? 0 : -1;
    // The bus belongs to whoever registered it: only the listing can fail.
    if (result == 0 && !CMArray_TryAdd(m_dapoEnumI2cBuses, bus))
        result = -1;
    if (m_poTracesMgr != nullptr)
        m_poTracesMgr->Add(
            XTrace(sc_usTraceEnumI2cBus, XTrace::eFmtDec8, static_cast<unsigned long>(m_dapoEnumI2cBuses.GetCount())),
            static_cast<LStatus>(result));
    return result;
}

// The index under which GetIoPin finds a pin is its position in the order of registration. Invalid
// pins are refused, so they take up no index.
int XContext::RegisterEnumerableIoPin(XIoPin* pin)
{
    if (!VLN_ASSERT(pin != nullptr))
        return -2;
    if (!VLN_ASSERT(!Contains(m_dapoIoPins, pin)) || !VLN_ASSERT(pin->IsValid()))
        return -1;
    // The pin belongs to its access: only the listing can fail.
    if (!CMArray_TryAdd(m_dapoIoPins, pin))
        return -1;
    if (m_poTracesMgr != nullptr)
        m_poTracesMgr->Add(
            XTrace(sc_usTraceEnumIoPin, XTrace::eFmtDec8, static_cast<unsigned long>(m_dapoIoPins.GetCount())),
            LStatus_OK);
    return 0;
}

int XContext::RegisterEnableIoPin(XIoPinCtrl* pinCtrl)
{
    if (!VLN_ASSERT(pinCtrl != nullptr))
        return -2;
    if (!VLN_ASSERT(!Contains(m_dapoEnableIoPins, pinCtrl)) || !VLN_ASSERT(!Contains(m_dapoObjects, pinCtrl)))
        return -1;
    // Unlike an invalid device, an invalid pin control is not kept for later. The caller must not
    // use the pointer after a -1 from here.
    if (!VLN_ASSERT(pinCtrl->IsValid()))
    {
        // Handed over all the same.
        delete pinCtrl;
        return -1;
    }
    if (!CMArray_TryAdd(m_dapoEnableIoPins, pinCtrl))
    {
        delete pinCtrl;
        return -1;
    }
    if (!CMArray_TryAdd(m_dapoObjects, pinCtrl))
    {
        m_dapoEnableIoPins.SetSize(m_dapoEnableIoPins.GetCount() - 1);
        delete pinCtrl;
        return -1;
    }
    if (m_poTracesMgr != nullptr)
        m_poTracesMgr->Add(
            XTrace(sc_usTraceEnableIoPin, XTrace::eFmtDec8, static_cast<unsigned long>(m_dapoEnableIoPins.GetCount())),
            LStatus_OK);
    return 0;
}

// The four channel kinds share RegisterChannel and differ in their map and trace code. The context
// takes ownership, so the caller must not delete the channel even if the result is -1.
int XContext::RegisterVideoIn(XVideoIn* videoIn)
{
    return RegisterChannel(m_oVideoIns, videoIn, m_poTracesMgr, sc_usTraceVideoIn);
}

int XContext::RegisterVideoOut(XVideoOut* videoOut)
{
    return RegisterChannel(m_oVideoOuts, videoOut, m_poTracesMgr, sc_usTraceVideoOut);
}

int XContext::RegisterAudioIn(XAudioIn* audioIn)
{
    return RegisterChannel(m_oAudioIns, audioIn, m_poTracesMgr, sc_usTraceAudioIn);
}

int XContext::RegisterAudioOut(XAudioOut* audioOut)
{
    return RegisterChannel(m_oAudioOuts, audioOut, m_poTracesMgr, sc_usTraceAudioOut);
}

// Takes ownership of the port. The port index must be unique; a different port with a used index
// is deleted, while the same port passed again is kept.
int XContext::RegisterFpgaPort(XFpgaPort* port)
{
    if (!VLN_ASSERT(port != nullptr))
        return -2;
    unsigned int index = port->GetPortIndex();
    XFpgaPort* registered = GetFpgaPort(index);
    if (!VLN_ASSERT(registered == nullptr))
    {
        if (registered != port)
            delete port;
        return -1;
    }
    m_oFpgaPorts[index] = port;
    if (m_poTracesMgr != nullptr)
        m_poTracesMgr->Add(XTrace(sc_usTraceFpgaPort), LStatus_OK);
    return 0;
}

int XContext::RegisterBoard(XBoard* board)
{
    if (board == nullptr)
        return -2;
    if (!VLN_ASSERT(m_poBoard == nullptr))
    {
        if (board != m_poBoard)
            delete board;
        return -1;
    }
    m_poBoard = board;
    if (m_poTracesMgr != nullptr)
        m_poTracesMgr->Add(XTrace(sc_usTraceBoard), LStatus_OK);
    return 0;
}

// Registers the device as an owned one and remembers it as a shortcut. The shortcut is set only on
// success, so an invalid device stays in the device list without becoming the reference-count
// device.
int XContext::SetRefCntDevice(XDevReferenceCnt* device)
{
    int result = RegisterDevice(device);
    if (result >= 0)
        m_poRefCntDevice = device;
    return result;
}

// The first device set wins, and later calls return -1. Unlike SetRefCntDevice this does not
// register the device, so the context deletes it only if RegisterDevice is called for it too.
int XContext::SetInitDevice(XDevCoreInit* device)
{
    if (device == nullptr || m_poInitDevice != nullptr)
        return -1;
    m_poInitDevice = device;
    return 0;
}

void XContext::AddPwrLedCtrl(XIPwrLedCtrl* control)
{
    // Not owned; a control the list could not take is not driven (reported).
    VLN_ASSERT(CMArray_TryAdd(m_dapoPwrLedCtrls, control));
}

// The ordinal counts only devices of the given type, in order of registration. With types A, B, A
// the call for type A and ordinal 1 returns the third device. Returns null when there are too few.
XDev* XContext::GetXDevice(XDev::EType type, unsigned int ordinal)
{
    unsigned int found = 0;
    for (int i = 0; i < m_dapoDevices.GetCount(); ++i)
    {
        XDev* device = m_dapoDevices[i];
        if (device->GetType() != type)
            continue;
        if (found == ordinal)
            return device;
        ++found;
    }
    return nullptr;
}

// The index runs over devices of all types. An index out of range is asserted here, in contrast to
// the bus and pin getters, which just return null.
XDev* XContext::GetXDevice(unsigned int index)
{
    if (!VLN_ASSERT(index < static_cast<unsigned int>(m_dapoDevices.GetCount())))
        return nullptr;
    return m_dapoDevices[static_cast<int>(index)];
}

// The cast to a const context selects the const overload, so the range check exists once. Removing
// the const again is sound because this context is not const.
XI2c* XContext::GetI2cBus(unsigned int index)
{
    return const_cast<XI2c*>(static_cast<const XContext*>(this)->GetI2cBus(index));
}

// Covers the enumerable buses only. Returning null past the end lets a caller walk the buses until
// the first null.
const XI2c* XContext::GetI2cBus(unsigned int index) const
{
    if (index >= static_cast<unsigned int>(m_dapoEnumI2cBuses.GetCount()))
        return nullptr;
    return m_dapoEnumI2cBuses.GetAt(static_cast<int>(index));
}

unsigned int XContext::GetI2cBusCount() const
{
    return static_cast<unsigned int>(m_dapoEnumI2cBuses.GetCount());
}

int XContext::FindI2cBusIndex(const CMString& name)
{
    return FindByName(m_dapoEnumI2cBuses, name);
}

int XContext::FindI2cBusIndex(const CMString& name) const
{
    return FindByName(m_dapoEnumI2cBuses, name);
}

XI2c* XContext::GetI2cBus(const CMString& name)
{
    return const_cast<XI2c*>(static_cast<const XContext*>(this)->GetI2cBus(name));
}

// The name is turned into an index first. The -1 must be caught before the conversion to unsigned,
// where it would become the largest index.
const XI2c* XContext::GetI2cBus(const CMString& name) const
{
    int index = FindI2cBusIndex(name);
    if (index == -1)
        return nullptr;
    return GetI2cBus(static_cast<unsigned int>(index));
}

XIoPin* XContext::GetIoPin(unsigned int index)
{
    return const_cast<XIoPin*>(static_cast<const XContext*>(this)->GetIoPin(index));
}

// Has the same limits as GetI2cBus: positions count from 0, and null marks the end.
const XIoPin* XContext::GetIoPin(unsigned int index) const
{
    if (index >= static_cast<unsigned int>(m_dapoIoPins.GetCount()))
        return nullptr;
    return m_dapoIoPins.GetAt(static_cast<int>(index));
}

unsigned int XContext::GetIoPinCount() const
{
    return static_cast<unsigned int>(m_dapoIoPins.GetCount());
}

int XContext::FindIoPinIndex(const CMString& name)
{
    return FindByName(m_dapoIoPins, name);
}

int XContext::FindIoPinIndex(const CMString& name) const
{
    return FindByName(m_dapoIoPins, name);
}

XIoPin* XContext::GetIoPin(const CMString& name)
{
    return const_cast<XIoPin*>(static_cast<const XContext*>(this)->GetIoPin(name));
}

// Returns the first pin with this name in order of registration, or null if there is none.
const XIoPin* XContext::GetIoPin(const CMString& name) const
{
    int index = FindIoPinIndex(name);
    if (index == -1)
        return nullptr;
    return GetIoPin(static_cast<unsigned int>(index));
}

// The index is the one the channel itself reports, not a position. Returns null for an unused
// index.
XVideoIn* XContext::GetVideoIn(unsigned int index)
{
    return LookupChannel(m_oVideoIns, index);
}

XVideoOut* XContext::GetVideoOut(unsigned int index)
{
    return LookupChannel(m_oVideoOuts, index);
}

XAudioIn* XContext::GetAudioIn(unsigned int index)
{
    return LookupChannel(m_oAudioIns, index);
}

XAudioOut* XContext::GetAudioOut(unsigned int index)
{
    return LookupChannel(m_oAudioOuts, index);
}

// This is a count and not an upper bound for the index: two inputs with the indexes 0 and 4 give
// 2, yet GetVideoIn(1) returns null.
unsigned int XContext::GetNbOfVideoIn() const
{
    return static_cast<unsigned int>(m_oVideoIns.GetCount());
}

unsigned int XContext::GetNbOfVideoOut() const
{
    return static_cast<unsigned int>(m_oVideoOuts.GetCount());
}

unsigned int XContext::GetNbOfAudioIn() const
{
    return static_cast<unsigned int>(m_oAudioIns.GetCount());
}

unsigned int XContext::GetNbOfAudioOut() const
{
    return static_cast<unsigned int>(m_oAudioOuts.GetCount());
}

// Walks the map and asks each port for its index. The null test matters because
// UnRegisterAllChannels leaves cleared entries in the map while it deletes the ports.
XFpgaPort* XContext::GetFpgaPort(unsigned int portIndex)
{
    for (auto* node = m_oFpgaPorts.PGetFirstAssoc(); node != nullptr; node = m_oFpgaPorts.PGetNextAssoc(node))
    {
        if (node->m_value != nullptr && node->m_value->GetPortIndex() == portIndex)
            return node->m_value;
    }
    return nullptr;
}

unsigned int XContext::GetFpgaPortCount() const
{
    return static_cast<unsigned int>(m_oFpgaPorts.GetCount());
}

// Returns the port indexes in the order of the map, so callers should not expect them sorted. An
// empty list means either no ports or a refused growth.
CMArray<unsigned int, unsigned int const&> XContext::GetFpgaPortIndex()
{
    CMArray<unsigned int, unsigned int const&> indexes;
    for (auto* node = m_oFpgaPorts.PGetFirstAssoc(); node != nullptr; node = m_oFpgaPorts.PGetNextAssoc(node))
    {
        // A refused growth gives no list rather than part of one.
        if (!VLN_ASSERT(CMArray_TryAdd(indexes, node->m_value->GetPortIndex())))
        {
            indexes.RemoveAll();
            break;
        }
    }
    return indexes;
}

XIPwrLedCtrl* XContext::GetPwrLedCtrl(unsigned int index)
{
    return const_cast<XIPwrLedCtrl*>(static_cast<const XContext*>(this)->GetPwrLedCtrl(index));
}

// Controls are not owned, so a returned pointer is valid only as long as the owner of the control
// keeps it.
const XIPwrLedCtrl* XContext::GetPwrLedCtrl(unsigned int index) const
{
    if (index >= static_cast<unsigned int>(m_dapoPwrLedCtrls.GetCount()))
        return nullptr;
    return m_dapoPwrLedCtrls.GetAt(static_cast<int>(index));
}

// Null until SetRefCntDevice has succeeded.
XDevReferenceCnt* XContext::GetRefCntDevice()
{
    return m_poRefCntDevice;
}

XDevCoreInit* XContext::GetInitDevice()
{
    return m_poInitDevice;
}

const XDevCoreInit* XContext::GetInitDevice() const
{
    return m_poInitDevice;
}

// On 0 the channel has been deleted and the caller's pointer is dead. On -1 it was null or not the
// one registered under its index, and nothing has changed.
int XContext::UnRegisterVideoIn(XVideoIn* videoIn)
{
    return UnRegisterChannel(m_oVideoIns, videoIn);
}

int XContext::UnRegisterVideoOut(XVideoOut* videoOut)
{
    return UnRegisterChannel(m_oVideoOuts, videoOut);
}

int XContext::UnRegisterAudioIn(XAudioIn* audioIn)
{
    return UnRegisterChannel(m_oAudioIns, audioIn);
}

int XContext::UnRegisterAudioOut(XAudioOut* audioOut)
{
    return UnRegisterChannel(m_oAudioOuts, audioOut);
}

// Deletes the inputs still registered. An empty map is fine, so the destructor can call this for
// any context.
int XContext::UnRegisterAllVideoIn()
{
    return UnRegisterAllChannels(m_oVideoIns);
}

int XContext::UnRegisterAllVideoOut()
{
    return UnRegisterAllChannels(m_oVideoOuts);
}

int XContext::UnRegisterAllAudioIn()
{
    return UnRegisterAllChannels(m_oAudioIns);
}

int XContext::UnRegisterAllAudioOut()
{
    return UnRegisterAllChannels(m_oAudioOuts);
}

// Removes and deletes the port with this index, or returns -1 if there is none.
int XContext::UnRegisterFpgaPort(unsigned int portIndex)
{
    for (auto* node = m_oFpgaPorts.PGetFirstAssoc(); node != nullptr; node = m_oFpgaPorts.PGetNextAssoc(node))
    {
        XFpgaPort* port = node->m_value;
        if (port == nullptr || port->GetPortIndex() != portIndex)
            continue;
        // The key is copied first because the node that holds it disappears with RemoveKey. For
        // the same reason the function returns straight away instead of continuing the walk.
        unsigned int key = node->m_key;
        m_oFpgaPorts.RemoveKey(key);
        delete port;
        return 0;
    }
    return -1;
}

int XContext::UnregisterAllFpgaPort()
{
    return UnRegisterAllChannels(m_oFpgaPorts);
}

// Returns 1 and sets the output for the first match; otherwise returns 0 and leaves it untouched.
// Contexts start with the serial number "Unknown", so a search for that text finds the first one
// whose number has not been set.
int XContext::FindContextBySerialNumber(CMString serialNumber, XContext** context)
{
    if (context == nullptr)
        return 0;
    if (!VLN_ASSERT(ms_pdapoContexts != nullptr))
        return 0;
    for (int i = 0; i < ms_pdapoContexts->GetCount(); ++i)
    {
        XContext* candidate = ms_pdapoContexts->GetAt(i);
        if (candidate != nullptr && candidate->m_oSerialNumber == serialNumber)
        {
            *context = candidate;
            return 1;
        }
    }
    return 0;
}

// Returns 1 when stored and 0 when refused. Inputs and outputs have separate lists for each port,
// so an input and an output may use the same key.
int XContext::StoreFpgaVIn(unsigned int port, unsigned int key, XVideoIn* videoIn)
{
    return StoreFpgaRecord(m_adaoFpgaVIn, port, key, videoIn, SFpgaInData{key, videoIn});
}

// The port number is a position in the array of lists and must be below sc_uiNbOfFpgaPorts. No
// FPGA port needs to be registered under it.
int XContext::StoreFpgaVOut(unsigned int port, unsigned int key, XVideoOut* videoOut)
{
    return StoreFpgaRecord(m_adaoFpgaVOut, port, key, videoOut, SFpgaOutData{key, videoOut});
}
