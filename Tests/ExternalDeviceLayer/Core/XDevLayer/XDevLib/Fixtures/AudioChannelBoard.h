// An audio input over the scripted audio decoder, with an event queue that
// records the channel's events and the buffer manager of plain linear
// buffers. The test plays the audio-input engine by calling the channel's
// capture handler (Fill). Audio-input tests build on it and state only what
// differs.
//
//   AudioChannelBoard board;                // decoder: one type, one format, minimum 2, queue 2
//   board.Detect();
//   board.channel.CreateBuffers(AudioChannelBoard::sc_eFormat, 4096, 2);
//   board.channel.StartCapture();
//   board.Fill();                           // the oldest in-hardware buffer is filled
//   board.Events();                         // {128, 2, ...}, drained
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "CaptureChannelBoard.h"
#include "CaptureInvariants.h"
#include "OsServices.h"
#include "SimScriptedAudioDecoder.h"
#include "XAudioIn.h"
#include "XEventNotificationMgr.h"
#include "XEventQueue.h"
#include "XServices.h"
#include "XServicesCore.h"

// The channel with a view of its buffer records and a check of the
// invariants of its counts, both taken under its spin lock.
class ProbedAudioIn : public XAudioIn
{
public:
    using XAudioIn::XAudioIn;

    SHSpinLock* GetSpinLock() const { return m_poSpinLock; }

    std::vector<CaptureBuffer> Records() const
    {
        OsSpinLockGuard lock(m_roOs, m_poSpinLock);
        std::vector<CaptureBuffer> records;
        for (int i = 0; i < m_dapoBuffers.GetCount(); ++i)
            records.push_back(*m_dapoBuffers[i]);
        return records;
    }
    CaptureBuffer Record(unsigned int index) const { return Records().at(index); }
    std::vector<ECaptureBufferState> States() const
    {
        std::vector<ECaptureBufferState> states;
        for (const CaptureBuffer& record : Records())
            states.push_back(record.m_eState);
        return states;
    }
    // Empty when the ready count is the number of ready buffers, the loaned
    // count the number of loaned ones and no two buffers the channel holds
    // share a counter.
    std::string CheckInvariants() const
    {
        OsSpinLockGuard lock(m_roOs, m_poSpinLock);
        uint32_t ready = 0;
        uint32_t loaned = 0;
        std::vector<uint64_t> counters;
        for (int i = 0; i < m_dapoBuffers.GetCount(); ++i)
        {
            const CaptureBuffer& record = *m_dapoBuffers[i];
            ready += record.m_eState == eCaptureBufferReady ? 1 : 0;
            loaned += record.m_bLoaned ? 1 : 0;
            // A buffer a reader still holds keeps the counter of the run it was
            // taken from; a restart numbers from the engine's reset counter again.
            if (record.m_uiCounter != 0 && !record.m_bLoaned)
                counters.push_back(record.m_uiCounter);
        }
        return CaptureInvariantFaults(m_uiReadyCount, ready, m_uiLoanedCount, loaned, counters);
    }
};

class AudioChannelBoard
{
public:
    static constexpr LAudio_SignalType sc_eType = static_cast<LAudio_SignalType>(2);
    static constexpr LAudioFormat sc_eFormat = LAudioFormat_Pcm_1Ch_16Bit_48000Hz;
    static constexpr unsigned int sc_uiSize = 4096;

    AudioChannelBoard()
    {
        events.AddEventQueue(&queue);
        queue.RegisterValidator(new XEventValidator(&channel, 0xFFFFFFFFu));
        decoder.AddSupportedAudioSignalType(sc_eType);
        decoder.AddSupportedAudioFormat(sc_eFormat);
        decoder.SetAudioSourceChangeCallback(XAudioIn::ReceiveSourceChanged, &channel);
        channel.AddDecoder(&decoder);
    }
    ~AudioChannelBoard() { events.RemoveEventQueue(&queue); }

    // The decoder finds a source; the channel detects it.
    void Detect()
    {
        decoder.SetDetected(1, 1);
        int capturable = 0;
        int detected = 0;
        channel.DetectSource(capturable, detected);
    }
    // Detection, `extra` buffers beyond the minimum and the start; the events drained.
    LStatus Start(unsigned int extra)
    {
        Detect();
        const LStatus created = channel.CreateBuffers(sc_eFormat, sc_uiSize, extra);
        if (created < 0)
            return created;
        const LStatus started = channel.StartCapture();
        Events();
        return started;
    }
    // One filled buffer, as the engine reports it: the next counter and a
    // time stamp of 1000 per buffer, and the buffer handed back written into
    // the slot (accepted). That buffer, or null.
    XBuffer* Fill()
    {
        ++m_uiFills;
        XBuffer* next = XAudioIn::DecoderCaptureHandler(&channel, m_uiFills, 1000 * m_uiFills);
        if (next != nullptr)
            XAudioIn::CaptureAcceptedHandler(&channel, next);
        return next;
    }
    uint64_t GetFills() const { return m_uiFills; }

    // The events posted since the last call, oldest first.
    std::vector<unsigned int> Events()
    {
        std::vector<unsigned int> codes;
        const void* source = nullptr;
        unsigned int code = 0;
        while (queue.WaitForNextEvent(0, source, code) == 0)
            codes.push_back(code);
        return codes;
    }

    OsServices os{nullptr};
    XEventNotificationMgr events{os};
    XServicesCore core{nullptr, &os, nullptr, nullptr, &events, nullptr};
    PlainSurfaceMgr buffers;
    XServices services{&core, nullptr, nullptr, &buffers};
    SimScriptedAudioDecoder decoder{services};
    ProbedAudioIn channel{0, services, "AudioIn0"};
    XEventQueue queue{os};

private:
    uint64_t m_uiFills = 0;
};
