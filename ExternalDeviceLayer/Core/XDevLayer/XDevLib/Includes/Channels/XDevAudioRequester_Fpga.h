// DMA engine of one FPGA audio output: the FPGA reads playback audio from
// linear buffers in board memory through a chip FPGA port and a bridge port.
// It alternates between two descriptor slots; at every buffer start the
// hardware raises the interrupt of the slot it has just left (source 2p + slot,
// p: the bridge port's index, type 10 + chip port index), and the next buffer
// handed over is written into that slot. The first buffer start, and every
// buffer start that found no new buffer, are reported to the owner (the output
// channel) through the event callback. Where the slots live is the variant's
// business (XDevAudioRequesterFpgaBasic, XDevAudioRequesterFpgaExtended).
//
//   XDevAudioRequesterFpgaBasic req(services, fpga, port, brg, brgPort, ioMngt,
//                                   XAudioOut::RequesterEventCallback, output);
//   req.SetBuffer(first, 0, 0);     // state 0: the model of every later buffer
//   req.Init(size);                 // descriptors, bridge port, both slots: state 1
//   req.Enable();                   // state 2; the first buffer start makes it 3
//   req.SetBuffer(next, 0, 1);      // into the slot just left; waits for the next start
//   req.Disable();                  // state 0
//
// States: 0 off, 1 initialised, 2 enabled (waiting for the first buffer
// start), 3 running. Init needs a model; a restart with nothing queued since
// the last buffer start plays the model again. One spin lock guards the
// state, the model buffer and its flag, the queued flag, the last slot and
// the slots' planes and last time stamps; the interrupt handler holds it while it calls the
// callback (lock order: requester, output channel, event manager).
// Buffer-start waits run on the broadcast signal without the lock.
//
// The interrupt manager may make one call after an enable for an interrupt
// read before it. With time conversion and a bridge table the bridge stamps
// the buffer that starts at every slot interrupt: a call that finds that
// entry where the last call of its slot left it (or where the creation or
// the last Enable took it) reports no event, steps no counter, triggers no
// buffer-start signal and is no missed start. Without time conversion or
// without a table there is no stamp and the requester has no state that
// tells a late call from a real one: every call in state 2 or 3 is a buffer
// start.
#pragma once

#include <atomic>
#include <cstdint>

#include "CMArray.h"
#include "LApiTypes.h"
#include "LStatus.h"
#include "XBuffer.h"
#include "XCountersVid.h"
#include "XDev.h"
#include "XFpgaPortUser.h"

class OsServices;
class XServices;
class XDevFpga;
class XFpgaPortKv5;
class XDevFpgaBrg;
class XDevFpgaBrgPort;
class XDevFpgaIoMngt;
class XInterruptHandler;
struct SHSignal;
struct SHSpinLock;

class XDevAudioRequesterFpga : public XDev
{
public:
    // The owner's event report: (context, LAudioOut_Event_STARTED or _OUT_OF_BUFFER).
    typedef void (*PFNEventCallback)(void* context, LAudioOut_Event event);

    enum SurfaceType : uint32_t
    {
        eSurfaceType0 = 0,
        eSurfaceType1 = 1,
    };

    // The context of one interrupt handler: the slot's interrupt reads the
    // time stamp of the other slot, the one whose buffer has just started.
    struct SInterruptData
    {
        uint32_t m_uiTimeStampIndex;
        SurfaceType m_eSlot;
        XDevAudioRequesterFpga* m_poRequester;
    };

    enum EState : int32_t
    {
        eStateOff = 0,
        eStateInitialised = 1,
        eStateEnabled = 2,
        eStateRunning = 3,
    };

    static constexpr unsigned int sc_uiNbSlots = 2;
    static constexpr unsigned int sc_uiMaxBufferSize = 0x8000;
    static constexpr unsigned int sc_uiBufferSizeMultiple = 128;
    static constexpr unsigned int sc_uiSetBufferWaitMs = 1000;

    XDevAudioRequesterFpga(XServices& services, XDevFpga& fpga, XFpgaPortKv5& port, XDevFpgaBrg& brg,
                           XDevFpgaBrgPort& brgPort, XDevFpgaIoMngt& ioMngt, PFNEventCallback callback, void* context);
    ~XDevAudioRequesterFpga() override;

    virtual LStatus InitDescriptors() = 0;
    virtual LStatus ReleaseDescriptors() = 0;
    virtual LStatus SetDescriptor(const XPlane* plane, unsigned int index) = 0;

    // 1 to 0x8000 bytes in multiples of 128.
    static bool IsSupportedBufferSize(unsigned int size);
    LStatus Init(unsigned int size);
    LStatus Enable();
    LStatus Disable();
    LStatus SetBuffer(const XBuffer& buffer, unsigned int unused, int wait);
    LStatus SetPlane(const XBuffer& buffer, SurfaceType slot);
    LStatus WaitForBufferStart(unsigned int timeoutMs);
    LStatus GetCounters(uint64_t& counter, uint64_t& timeStamp);
    LStatus GetBufferCounterLUID(uint64_t& luid);
    LStatus ResetCounters();
    void Notify(LAudioOut_Event event);

    // The interrupt callback of both slots: 1 when the buffer start was taken, else 0.
    static int32_t ReceiveInterrupt(XInterruptHandler& handler);

    EState GetState() const;
    uint32_t GetLastSlot() const;
    unsigned int GetDescriptorIndex(unsigned int slot) const { return m_auiDescriptorIndices[slot]; }
    const XInterruptHandler* GetHandler(unsigned int slot) const
    {
        return slot < static_cast<unsigned int>(m_dapoHandlers.GetCount()) ? m_dapoHandlers[static_cast<int>(slot)]
                                                                            : nullptr;
    }
    unsigned int GetMemBufIdCount() const { return m_uiMemBufIdCount; }
    unsigned int GetMemBufId() const { return m_uiMemBufId; }

    XDevAudioRequesterFpga(const XDevAudioRequesterFpga&) = delete;
    XDevAudioRequesterFpga& operator=(const XDevAudioRequesterFpga&) = delete;

protected:
    int32_t OnBufferStart(const SInterruptData& data);
    // Takes each slot's current table entry as its last stamp; the spin lock
    // is held and the handlers are off.
    void TakeLastStampsLocked();
    // Writes the buffer's plane into a slot; the spin lock is held.
    LStatus SetPlaneLocked(const XBuffer& buffer, SurfaceType slot);
    void CheckPorts();
    // Takes every listed handler out of the manager and frees it with its
    // context (a handler the manager refuses to give up stays with it).
    void TakeDownHandlers();
    static uint64_t BufferBytes(const XBuffer& buffer);

    XServices& m_roServices;
    OsServices& m_roOs;
    XDevFpga& m_roFpga;
    XFpgaPortKv5& m_roPort;
    XDevFpgaBrg& m_roBrg;
    XDevFpgaBrgPort& m_roBrgPort;
    XDevFpgaIoMngt& m_roIoMngt;
    XCountersVid m_oCounters;
    PFNEventCallback m_pfnCallback;
    void* m_pvContext;
    uint32_t m_uiLastSlot;
    // The bridge time stamp each slot's last call acted on (spin lock).
    uint64_t m_auiLastStamp[sc_uiNbSlots] = {0, 0};
    XBuffer m_oBuffer;
    // 1 once a buffer has been handed over as the model.
    int32_t m_bHasModel;
    int32_t m_bBufferQueued;
    EState m_eState;
    CMArray<XInterruptHandler*> m_dapoHandlers;
    uint32_t m_uiMemBufId;
    uint32_t m_uiMemBufIdCount;
    uint32_t m_auiDescriptorIndices[sc_uiNbSlots];
    uint8_t m_ucIntMask;
    std::atomic<int32_t> m_bRunning;
    SHSignal* m_poBufferStartSignal;
    SHSpinLock* m_poSpinLock;
    int32_t m_bPortFault;
    int32_t m_bBrgPortFault;
    // The size Init was given: no later buffer may be smaller.
    uint32_t m_uiBufferSize;
    // This requester holds one enable of the chip port (Enable) and one user
    // of the delay taps (Init) until Disable.
    XFpgaPortUser m_oPortUser;
    // The planes last written to each slot (the port keeps pointers to them).
    XPlane m_aoPlanes[sc_uiNbSlots];
};
