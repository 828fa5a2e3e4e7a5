// DMA engine of one FPGA audio input. The board FPGA sends the captured audio
// through a bridge port and a chip FPGA port into linear buffers in board
// memory, alternating between two descriptor slots: while the hardware fills
// the buffer of one slot the other already holds the next one. Each filled
// slot raises interrupt source 2p + slot (p: the bridge port's index, type
// 10 + chip port index); the engine then steps its buffer counter, stamps the
// buffer, asks its buffer callback for the next buffer and writes it into the
// slot just completed. Where the slots live is the variant's business
// (XDevAinKv5Basic, XDevAinKv5Extended).
//
//   XDevAinKv5Basic ain(services, fpga, port, brg, brgPort, ioMngt,
//                       XAudioIn::DecoderCaptureHandler, channel,
//                       XAudioIn::CaptureRefusedHandler, XAudioIn::CaptureAcceptedHandler);
//   ain.InitBuffer(first);          // descriptors taken, bridge port prepared
//   ain.SetBuffer(first);           // LStatus_OK
//   ain.SetBuffer(second);          // LStatus_NO_MORE_DATA
//   ain.Start();
//   ...                             // interrupts hand filled buffers to the channel
//   ain.Stop();
//
// The engine tells the channel whether each buffer the callback returned went
// into its slot (accepted) or not (refused: the slot still holds the buffer it
// filled, which the hardware fills again), as the video-input block does.
//
// No lock of its own: InitBuffer, the hand-over, Start and Stop run on the
// caller's thread under the channel's mutex; while the transfer runs only the
// interrupt handler (polling thread) writes the slots. The port-fault flag is
// shared by both and atomic.
//
// The interrupt manager may make one call after an enable for an interrupt
// read before it. With time conversion and a bridge table the bridge writes
// the source's time stamp with every slot it fills: a call that finds it
// where the last call left it (or where the creation or the last Start took
// it) steps no counter and hands no buffer back. Each slot's last stamp is
// touched only by its own handler's calls, which the manager makes one at a
// time, and by the creation and Start while the handlers are off. Without
// time conversion or without a table there is no stamp and the engine has
// no state that tells a late call from a real one: every call steps the count.
#pragma once

#include <atomic>
#include <cstdint>

#include "CMArray.h"
#include "LStatus.h"
#include "XBuffer.h"
#include "XCountersVid.h"
#include "XDev.h"
#include "XFpgaPortUser.h"

class XServices;
class XDevFpga;
class XFpgaPortKv5;
class XDevFpgaBrg;
class XDevFpgaBrgPort;
class XDevFpgaIoMngt;
class XInterruptHandler;

class XDevAin : public XDev
{
public:
    // The buffer callback (the channel's capture handler): called once per
    // filled slot from the interrupt polling thread with the context, the new
    // buffer counter and the time stamp; returns the buffer to fill next, or
    // null to let the hardware fill the slot's buffer again.
    typedef XBuffer* (*PFNBufferCallback)(void* context, uint64_t counter, uint64_t timeStamp);
    // Called, with the same context and on the same thread, once the buffer
    // the callback just returned is written into the slot (accepted), or
    // could not be (refused: the slot goes on filling its buffer).
    typedef void (*PFNBufferAnswerCallback)(void* context, const XBuffer* buffer);

    static constexpr unsigned int sc_uiNbSlots = 2;
    static constexpr uint32_t sc_uiMaxWidth = 0xFFFF;

    XDevAin(XServices& services, XDevFpga& fpga, XFpgaPortKv5& port, XDevFpgaBrg& brg, XDevFpgaBrgPort& brgPort,
            XDevFpgaIoMngt& ioMngt, PFNBufferCallback callback, void* context,
            PFNBufferAnswerCallback refused = nullptr, PFNBufferAnswerCallback accepted = nullptr);
    ~XDevAin() override;

    LStatus Reset(int mode) override;
    virtual unsigned int GetMinBuffer() { return 2; }
    virtual LStatus InitBuffer(const XBuffer* buffer);
    // Before the start: 0 for the first buffer, LStatus_NO_MORE_DATA for the
    // second; a third before the next InitBuffer has no slot (-1).
    virtual LStatus SetBuffer(const XBuffer* buffer);
    // A failed start is undone as by Stop (the next capture starts with
    // InitBuffer again) and returns its failure.
    virtual LStatus Start();
    virtual LStatus Stop();
    virtual LStatus ResetCounters();
    virtual LStatus GetCounters(uint64_t& counter, uint64_t& timeStamp);
    virtual LStatus GetBufferCounterLUID(uint64_t& luid);
    virtual LStatus InitDescriptors() = 0;
    virtual LStatus ReleaseDescriptors() = 0;
    virtual LStatus SetDescriptor(const XPlane* plane, unsigned int index) = 0;

    // The interrupt callback of both slots; always 0.
    static int32_t ReceiveInterrupt(XInterruptHandler& handler);

    unsigned int GetDescriptorIndex(unsigned int slot) const { return m_aoSlots[slot].m_uiDescriptorIndex; }
    const XInterruptHandler* GetSlotHandler(unsigned int slot) const { return m_aoSlots[slot].m_poHandler; }
    const XInterruptHandler* GetHandler(unsigned int slot) const
    {
        return slot < static_cast<unsigned int>(m_dapoHandlers.GetCount()) ? m_dapoHandlers[static_cast<int>(slot)]
                                                                            : nullptr;
    }
    unsigned int GetMemBufIdCount() const { return m_uiMemBufIdCount; }
    unsigned int GetMemBufId() const { return m_uiMemBufId; }

    XDevAin(const XDevAin&) = delete;
    XDevAin& operator=(const XDevAin&) = delete;

protected:
    struct SSlot
    {
        uint32_t m_uiDescriptorIndex;
        XInterruptHandler* m_poHandler;
    };

    // Start's steps after the handlers are enabled: bridge-port interrupt,
    // the shared port's enable, bridge, bridge port, stream 0.
    LStatus StartTransfer();
    // Writes a buffer into a slot (also from the interrupt handler).
    LStatus WriteSlot(unsigned int slot, const XBuffer* buffer);
    void OnInterrupt(unsigned int source);
    // Takes each source's current table entry as its last stamp (handlers off).
    void TakeLastStamps();
    // Slots i take descriptor index first + i and handler i.
    bool AssignSlots(uint32_t first);
    // Takes every listed handler out of the manager and frees it.
    void TakeDownHandlers();
    void ClearSlots();

    XServices& m_roServices;
    XDevFpga& m_roFpga;
    XFpgaPortKv5& m_roPort;
    XDevFpgaBrg& m_roBrg;
    XDevFpgaBrgPort& m_roBrgPort;
    XDevFpgaIoMngt& m_roIoMngt;
    CMArray<XInterruptHandler*> m_dapoHandlers;
    PFNBufferCallback m_pfnCallback;
    void* m_pvContext;
    PFNBufferAnswerCallback m_pfnRefused;
    PFNBufferAnswerCallback m_pfnAccepted;
    XCountersVid m_oCounters;
    uint8_t m_ucIntMask;
    std::atomic<int32_t> m_bPortFault;
    SSlot m_aoSlots[sc_uiNbSlots];
    // The bridge time stamp of each slot's source the last call acted on.
    uint64_t m_auiLastStamp[sc_uiNbSlots] = {0, 0};
    uint32_t m_uiMemBufIdCount;
    uint32_t m_uiMemBufId;
    int32_t m_iHandOverCount;
    // This engine holds one enable of the chip port (Start) and one user of
    // the delay taps (InitBuffer) until Stop.
    XFpgaPortUser m_oPortUser;
    // The planes last written to each slot (the port keeps pointers to them).
    XPlane m_aoPlanes[sc_uiNbSlots];
};
