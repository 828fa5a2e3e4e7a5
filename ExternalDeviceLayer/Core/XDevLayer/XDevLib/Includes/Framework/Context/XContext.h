// The device context of one Kv5 chip: registry and owner of every device, I2C
// bus, I/O pin, enable pin, channel and FPGA port of its board, holder of the
// shared services (hardware access, trace recorder, event manager, managers
// and service bundles), and member of the process-wide list of live contexts.
//
// Registering an object hands it over: the context deletes it, also when the
// registration refused it. Registrations return -2 for a null argument, -1 for
// a duplicate or an invalid object, 0 for success. The context has no lock;
// its registries are filled on the construction path and only read afterwards.
// The interrupt-latency test hands its time stamp over from the polling thread
// through its XInterruptWait (atomics).
#pragma once

#include <cstdint>

#include "CMArray.h"
#include "CMMap.h"
#include "CMString.h"
#include "LStatus.h"
#include "XDev.h"
#include "XInterruptWait.h"
#include "XObject.h"

class OsServices;
struct SHSpinLock;
class XHwAccess;
class XBufferMgr;
class XCounterMgr;
class XInterruptMgr;
class XInterruptHandler;
class XDevCoreInit;
class XDevReferenceCnt;
class XEventNotificationMgr;
class XTracesMgr;
class XTracesReg;
class XServicesCore;
class XServices;
class XBoard;
class XI2c;
class XIoPin;
class XIoPinCtrl;
class XVideoIn;
class XVideoOut;
class XAudioIn;
class XAudioOut;
class XFpgaPort;
class XIPwrLedCtrl;
class XIResetCtrl;
struct SHEvent;

class XContext : public XObject
{
public:
    // A video channel fed by (or feeding) an FPGA port, under a key.
    struct SFpgaInData
    {
        uint32_t m_uiKey;
        XVideoIn* m_poVideoIn;
    };
    struct SFpgaOutData
    {
        uint32_t m_uiKey;
        XVideoOut* m_poVideoOut;
    };

    static constexpr unsigned int sc_uiNbOfFpgaPorts = 4;
    static constexpr unsigned int sc_uiTraceRingSize = 0x8000;

    typedef CMArray<XContext*, XContext* const&> CContextArray;
    typedef CMMap<unsigned int, XVideoIn*, unsigned int const&, XVideoIn* const&> CVideoInMap;
    typedef CMMap<unsigned int, XVideoOut*, unsigned int const&, XVideoOut* const&> CVideoOutMap;
    typedef CMMap<unsigned int, XAudioOut*, unsigned int const&, XAudioOut* const&> CAudioOutMap;
    typedef CMMap<unsigned int, XAudioIn*, unsigned int const&, XAudioIn* const&> CAudioInMap;
    typedef CMMap<unsigned int, XFpgaPort*, unsigned int const&, XFpgaPort* const&> CFpgaPortMap;

    // Takes ownership of the hardware access at once, whatever the outcome.
    XContext(OsServices* os, XHwAccess* hwAccess);
    // Deletes the FPGA ports, the registered objects newest first, the
    // channels, then the managers, bundles and core services.
    ~XContext() override;

    // Hands over the three managers (owned from then on) and creates the
    // device-services bundle; once only.
    int RegisterDeviceServices(XBufferMgr* bufferMgr, XCounterMgr* counterMgr, XInterruptMgr* interruptMgr);

    // Registrations (see the class comment).
    int RegisterDevice(XDev* device);
    int RegisterI2cBus(XI2c* bus);
    int RegisterEnumerableI2cBus(XI2c* bus);
    int RegisterEnumerableIoPin(XIoPin* pin);
    int RegisterEnableIoPin(XIoPinCtrl* pinCtrl);
    int RegisterVideoIn(XVideoIn* videoIn);
    int RegisterVideoOut(XVideoOut* videoOut);
    int RegisterAudioIn(XAudioIn* audioIn);
    int RegisterAudioOut(XAudioOut* audioOut);
    int RegisterFpgaPort(XFpgaPort* port);
    int RegisterBoard(XBoard* board);

    // Registers the device and, when that succeeds, remembers it.
    int SetRefCntDevice(XDevReferenceCnt* device);
    // Remembers the (already registered) core-initialisation device; -1 for
    // null or when one is set.
    int SetInitDevice(XDevCoreInit* device);
    // Not owned.
    void AddPwrLedCtrl(XIPwrLedCtrl* control);

    // Lookups: null (indexes: -1) when nothing matches; first match in
    // registration order.
    XDev* GetXDevice(XDev::EType type, unsigned int ordinal);
    XDev* GetXDevice(unsigned int index);
    XI2c* GetI2cBus(unsigned int index);
    const XI2c* GetI2cBus(unsigned int index) const;
    unsigned int GetI2cBusCount() const;
    int FindI2cBusIndex(const CMString& name);
    int FindI2cBusIndex(const CMString& name) const;
    XI2c* GetI2cBus(const CMString& name);
    const XI2c* GetI2cBus(const CMString& name) const;
    XIoPin* GetIoPin(unsigned int index);
    const XIoPin* GetIoPin(unsigned int index) const;
    unsigned int GetIoPinCount() const;
    int FindIoPinIndex(const CMString& name);
    int FindIoPinIndex(const CMString& name) const;
    XIoPin* GetIoPin(const CMString& name);
    const XIoPin* GetIoPin(const CMString& name) const;
    XVideoIn* GetVideoIn(unsigned int index);
    XVideoOut* GetVideoOut(unsigned int index);
    XAudioIn* GetAudioIn(unsigned int index);
    XAudioOut* GetAudioOut(unsigned int index);
    unsigned int GetNbOfVideoIn() const;
    unsigned int GetNbOfVideoOut() const;
    unsigned int GetNbOfAudioIn() const;
    unsigned int GetNbOfAudioOut() const;
    XFpgaPort* GetFpgaPort(unsigned int portIndex);
    unsigned int GetFpgaPortCount() const;
    // Guards the read-modify-writes of the chip registers shared by the FPGA ports.
    // Spin lock over the chip registers that several FPGA ports share; null
    // when it could not be made.
    SHSpinLock* GetFpgaSharedRegLock() { return m_poFpgaSharedRegLock; }
    // The port indexes in the map's iteration order.
    CMArray<unsigned int, unsigned int const&> GetFpgaPortIndex();
    XIPwrLedCtrl* GetPwrLedCtrl(unsigned int index);
    const XIPwrLedCtrl* GetPwrLedCtrl(unsigned int index) const;
    XDevReferenceCnt* GetRefCntDevice();
    XDevCoreInit* GetInitDevice();
    const XDevCoreInit* GetInitDevice() const;

    // Unregistration deletes the channel (or port). A channel is deleted only
    // when it is the one registered under its index; otherwise -1.
    int UnRegisterVideoIn(XVideoIn* videoIn);
    int UnRegisterVideoOut(XVideoOut* videoOut);
    int UnRegisterAudioIn(XAudioIn* audioIn);
    int UnRegisterAudioOut(XAudioOut* audioOut);
    int UnRegisterAllVideoIn();
    int UnRegisterAllVideoOut();
    int UnRegisterAllAudioIn();
    int UnRegisterAllAudioOut();
    int UnRegisterFpgaPort(unsigned int portIndex);
    int UnregisterAllFpgaPort();

    // 1 and the first live context with that serial number in *context; 0
    // when none (or no output).
    static int FindContextBySerialNumber(CMString serialNumber, XContext** context);

    // Records a channel of FPGA port 0 to 3 under a key; 1 stored, 0 refused.
    int StoreFpgaVIn(unsigned int port, unsigned int key, XVideoIn* videoIn);
    int StoreFpgaVOut(unsigned int port, unsigned int key, XVideoOut* videoOut);

    // Hardware initialisation and device reset (XContextInit.cpp).
    int InitializeHardware();
    int InitializeCore();
    int ClearInitializeCore();
    int ResetDevices(int mode);
    int GetTickPerIrq(unsigned int& ticks);
    static int ReceiveTestSoftIrq(XInterruptHandler& handler);
    void TestTraceManager();

    XContext(const XContext&) = delete;
    XContext& operator=(const XContext&) = delete;

protected:
    // Every object owned through registration, in registration order.
    CMArray<XObject*, XObject* const&> m_dapoObjects;
    CMArray<XI2c*, XI2c* const&> m_dapoOwnedI2cBuses;
    CMArray<XI2c*, XI2c* const&> m_dapoEnumI2cBuses; // not owned
    CMArray<XIoPin*, XIoPin* const&> m_dapoIoPins;   // not owned
    CMArray<XIoPinCtrl*, XIoPinCtrl* const&> m_dapoEnableIoPins;
    CMArray<XDev*, XDev* const&> m_dapoDevices;

public:
    XBoard* m_poBoard;

protected:
    CVideoInMap m_oVideoIns;
    CVideoOutMap m_oVideoOuts;
    CAudioOutMap m_oAudioOuts;
    CAudioInMap m_oAudioIns;
    CMArray<SFpgaInData, SFpgaInData const&> m_adaoFpgaVIn[sc_uiNbOfFpgaPorts];
    CMArray<SFpgaOutData, SFpgaOutData const&> m_adaoFpgaVOut[sc_uiNbOfFpgaPorts];
    CFpgaPortMap m_oFpgaPorts;

public:
    OsServices* m_poOs;                 // not owned
    XHwAccess* m_poHwAccess;            // owned
    XBufferMgr* m_poBufferMgr;          // owned
    XCounterMgr* m_poCounterMgr;        // owned
    XInterruptMgr* m_poInterruptMgr;    // owned
    XDevCoreInit* m_poInitDevice;       // owned through the object list
    XDevReferenceCnt* m_poRefCntDevice; // owned through the object list
    XEventNotificationMgr* m_poEventMgr;
    XTracesMgr* m_poTracesMgr;
    XTracesReg* m_poTracesReg;
    XServicesCore* m_poServicesCore;
    XServices* m_poServices;

protected:
    CMArray<XIPwrLedCtrl*, XIPwrLedCtrl* const&> m_dapoPwrLedCtrls; // not owned

public:
    XIResetCtrl* m_poResetCtrl; // not owned
    CMString m_oSerialNumber;
    void* m_pvConstructRecord; // stored and freed by board construction
    SHEvent* m_poTestEvent;
    XInterruptHandler* m_poTestHandler; // owned
    // The latency test's call and the time stamp its handler answers with on
    // the polling thread; an interrupt of an earlier call answers no later one.
    XInterruptWait m_oTestWait;
    SHSpinLock* m_poFpgaSharedRegLock; // owned

    static CContextArray* ms_pdapoContexts;
};
