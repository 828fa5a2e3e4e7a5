// The audio DMA board: the capture-engine board (VinBoard) without its video
// engine, a second bridge port in master mode (port 1, virtual stream 1), the
// bridge's virtual descriptors at the head of its table, four linear buffers of
// 4096 bytes and recording sinks of the engines' callbacks. Engines and
// requesters are made with Make*, while the interrupt manager is off.
//
//   AudioFpgaBoard board;                         // inside a TEST_F
//   auto ain = MakeAin(false, AinSink::Callback, &sink);   // basic, bridge port 0
//   ain->InitBuffer(Linear(0)); ...
//   pump.Fire(0, 1);                              // source 1: slot 1 filled
//   SlotAddress(false, ain->GetDescriptorIndex(1)); // what the slot points at
#pragma once

#include <memory>
#include <mutex>
#include <vector>

#include "VinKv5Board.h"
#include "XAudioOut.h"
#include "XBufferMgr.h"
#include "XDevDecoder.h"
#include "XDevAin_Kv5Basic.h"
#include "XDevAin_Kv5Extended.h"
#include "XDevAudioRequester_FpgaBasic.h"
#include "XDevAudioRequester_FpgaExtended.h"

// Records the engine's buffer callbacks and answers each with the next
// scripted buffer (null once the script is used up).
struct AinSink
{
    struct SCall
    {
        uint64_t m_uiCounter;
        uint64_t m_uiTimeStamp;
    };
    static XBuffer* Callback(void* context, uint64_t counter, uint64_t timeStamp)
    {
        AinSink* sink = static_cast<AinSink*>(context);
        std::lock_guard<std::mutex> lock(sink->m_oLock);
        sink->m_aoCalls.push_back({counter, timeStamp});
        if (sink->m_apoNext.empty())
            return nullptr;
        XBuffer* next = sink->m_apoNext.front();
        sink->m_apoNext.erase(sink->m_apoNext.begin());
        return next;
    }
    std::vector<SCall> Calls()
    {
        std::lock_guard<std::mutex> lock(m_oLock);
        return m_aoCalls;
    }
    void Answer(std::vector<XBuffer*> next)
    {
        std::lock_guard<std::mutex> lock(m_oLock);
        m_apoNext = next;
    }

    std::mutex m_oLock;
    std::vector<SCall> m_aoCalls;
    std::vector<XBuffer*> m_apoNext;
};

// The FPGA audio decoder's forwarding of the buffer and counter operations
// to its engine, for a channel over the engine; one signal type (2), one
// format (16-bit mono at 48 kHz), no source detection.
class EngineDecoder : public XDevDecoder, public XIDecoderAudio
{
public:
    EngineDecoder(OsServices& os, XDevAin& ain) : XDevDecoder(nullptr, this), XIDecoderAudio(os), m_roAin(ain)
    {
        AddSupportedAudioSignalType(static_cast<LAudio_SignalType>(2));
        AddSupportedAudioFormat(LAudioFormat_Pcm_1Ch_16Bit_48000Hz);
    }
    LStatus ValidateAudio(LAudio_SignalType) const override { return LStatus_OK; }
    unsigned int GetMinAudioBuffers() const override { return m_roAin.GetMinBuffer(); }
    LStatus EnumSupportedAudioFormat(unsigned int index, LAudioFormat& format) override
    {
        return GetSupportedAudioFormat(index, format);
    }
    bool IsSourceDetectionSupported() const override { return false; }
    LStatus DetectAudioSource(int& capturable, int& detected) override
    {
        capturable = detected = 1;
        return LStatus_OK;
    }
    LStatus GetDetectedAudioParameters(tagLAudioFormat_Descriptor& descriptor) const override
    {
        descriptor = tagLAudioFormat_Descriptor();
        return LStatus_OK;
    }
    LStatus GetBufferCounterLUID(uint64_t& luid) const override { return m_roAin.GetBufferCounterLUID(luid); }
    LStatus ReadAudioInfoFrameHeader(tagLAudio_InfoFrameHeader&) override { return LStatus_UNSUPPORTED; }
    LStatus ReadAudioInfoFrameData(unsigned int, unsigned char*) override { return LStatus_UNSUPPORTED; }
    LStatus StartAudio() override { return m_roAin.Start(); }
    LStatus StopAudio() override { return m_roAin.Stop(); }
    LStatus InitAudioBuffer(const XBuffer* buffer) override { return m_roAin.InitBuffer(buffer); }
    LStatus SetAudioBuffer(const XBuffer* buffer) override { return m_roAin.SetBuffer(buffer); }
    LStatus ResetAudioCounters() override { return m_roAin.ResetCounters(); }
    LStatus GetAudioCounters(uint64_t& counter, uint64_t& timeStamp) const override
    {
        return m_roAin.GetCounters(counter, timeStamp);
    }

private:
    XDevAin& m_roAin;
};

// Records the requester's event reports.
struct RequesterSink
{
    static void Callback(void* context, LAudioOut_Event event)
    {
        RequesterSink* sink = static_cast<RequesterSink*>(context);
        std::lock_guard<std::mutex> lock(sink->m_oLock);
        sink->m_aeEvents.push_back(event);
    }
    std::vector<unsigned int> Take()
    {
        std::lock_guard<std::mutex> lock(m_oLock);
        std::vector<unsigned int> events(m_aeEvents.begin(), m_aeEvents.end());
        m_aeEvents.clear();
        return events;
    }

    std::mutex m_oLock;
    std::vector<LAudioOut_Event> m_aeEvents;
};

class AudioFpgaBoard : public VinBoard
{
protected:
    // The bridge model reports its virtual descriptors at the head of its table.
    static constexpr uint32_t sc_uiVirtualDescOffset = 0;
    static constexpr unsigned int sc_uiMasterPort = 1;
    static constexpr unsigned int sc_uiVirtualStream = 1;

    // resetBridge false: the test resets the bridge itself (its table refused, say).
    explicit AudioFpgaBoard(bool timed = false, bool resetBridge = true) : VinBoard(resetBridge, timed)
    {
        irqMgr.Disable();
        vin.reset();
        bridgeModel.Poke(bridgeModel.PortBase(sc_uiMasterPort) + 0, 0x01);
        bridgeModel.Poke(bridgeModel.PortBase(sc_uiMasterPort) + 2, 0x80);
        masterPort.reset(new XDevFpgaBrgPort(*fpga, sc_uiMasterPort, sc_uiVirtualStream, i2c, sc_ucBrgAddress,
                                             bridgeModel.PortBase(sc_uiMasterPort)));
        EXPECT_EQ(1u, masterPort->GetBrgPortMode());
        EXPECT_EQ(1, brg->AddBrgPort(masterPort.get()));
        for (unsigned int i = 0; i < 4; ++i)
            linear[i].reset(XBufferMgr::CreateLinearBuffer(0x100000ull * (i + 1), 4096, nullptr, nullptr));
        irqMgr.Enable();
    }
    ~AudioFpgaBoard() override
    {
        irqMgr.Disable();
        ains.clear();
        requesters.clear();
    }

    XBuffer* Linear(unsigned int index) { return linear[index].get(); }

    XDevAin* MakeAin(bool extended, XDevAin::PFNBufferCallback callback, void* context,
                     XDevAin::PFNBufferAnswerCallback refused = nullptr,
                     XDevAin::PFNBufferAnswerCallback accepted = nullptr)
    {
        irqMgr.Disable();
        XDevAin* made = extended ? static_cast<XDevAin*>(new XDevAinKv5Extended(services, *fpga, port, *brg,
                                                                                 *masterPort, ioMngt, callback,
                                                                                 context, refused, accepted))
                                 : new XDevAinKv5Basic(services, *fpga, port, *brg, *brgPort, ioMngt, callback,
                                                       context, refused, accepted);
        ains.emplace_back(made);
        irqMgr.Enable();
        return made;
    }
    XDevAudioRequesterFpga* MakeRequester(bool extended, XDevAudioRequesterFpga::PFNEventCallback callback,
                                          void* context)
    {
        irqMgr.Disable();
        XDevAudioRequesterFpga* made =
            extended ? static_cast<XDevAudioRequesterFpga*>(new XDevAudioRequesterFpgaExtended(
                           services, *fpga, port, *brg, *masterPort, ioMngt, callback, context))
                     : new XDevAudioRequesterFpgaBasic(services, *fpga, port, *brg, *brgPort, ioMngt, callback,
                                                       context);
        requesters.emplace_back(made);
        irqMgr.Enable();
        return made;
    }
    // Destroys the newest engine or requester (the manager off meanwhile).
    void DropAin()
    {
        irqMgr.Disable();
        ains.pop_back();
        irqMgr.Enable();
    }
    void DropRequester()
    {
        irqMgr.Disable();
        requesters.pop_back();
        irqMgr.Enable();
    }

    // The board address a slot points at: a chip-port descriptor slot of the
    // basic variants, a virtual descriptor of the extended ones; 0 when blank.
    uint64_t SlotAddress(bool extended, unsigned int index)
    {
        if (!extended)
            return descriptors.Read(index).m_uiAddress;
        const uint8_t* table = Table();
        if (table == nullptr)
            return 0;
        const uint8_t* entry = table + sc_uiVirtualDescOffset + 4 * index;
        const uint32_t word = static_cast<uint32_t>(entry[0]) | (static_cast<uint32_t>(entry[1]) << 8) |
                              (static_cast<uint32_t>(entry[2]) << 16) | (static_cast<uint32_t>(entry[3]) << 24);
        return static_cast<uint64_t>(word) << 12;
    }
    // The pending bit of a bridge source taken, as a pass does before it
    // dispatches: the test then makes the dispatch (InterruptTypeFlag).
    void TakePending(unsigned int brgPort, unsigned int bank)
    {
        uint32_t group = 0, bit = 0;
        ASSERT_TRUE(SimKv5Interrupts::Locate(SimFpgaInterruptPump::Type(0), SimFpgaInterruptPump::Source(brgPort, bank),
                                             group, bit));
        hmcBoard.chip.SetPending(group, hmcBoard.chip.GetPending(group) & ~(1u << bit));
    }

    uint8_t* Table()
    {
        return hmcBoard.memory.Translate(static_cast<uint64_t>(bridgeModel.GetTableAddress()) << 12);
    }
    // The bridge port an engine of that variant moves its audio through.
    unsigned int BrgPortIndex(bool extended) const { return extended ? sc_uiMasterPort : 0; }

    std::unique_ptr<XDevFpgaBrgPort> masterPort;
    std::unique_ptr<XBuffer> linear[4];
    std::vector<std::unique_ptr<XDevAin>> ains;
    std::vector<std::unique_ptr<XDevAudioRequesterFpga>> requesters;
};
