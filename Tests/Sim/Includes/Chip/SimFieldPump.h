// The video-input block's side of a capture for channel tests: each Field()
// captures one field on a SimScriptedDecoder (its counter steps by 16), calls
// the capture handler with the field counter, time stamp and parity, and puts
// the returned buffer in place of the filled one in the decoder's hardware
// queue, or, when told to refuse it, hands it back through the refused
// callback and keeps the filled buffer, which its slot fills again in its
// turn (it moves to the back of the queue, as a bank of the Kv5 block does).
// A buffer it takes is reported through the accepted callback once it is in
// the queue, as the Kv5 block does once it has programmed the bank.
//
//   SimFieldPump pump(decoder, XVideoIn::DecoderCaptureHandler, &channel,
//                     XVideoIn::CaptureRefusedHandler, XVideoIn::CaptureAcceptedHandler);
//   pump.Field();                       // one field; the buffer returned, or null
//   pump.RefuseNext(1);                 // the next returned buffer is refused
//   pump.IsBeingWritten(buffer);        // in the hardware queue now
//
// One std::mutex is held across a whole field (handler call and queue update),
// so IsBeingWritten never sees a half-done field; any thread may pump.
#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

class XBuffer;
class SimScriptedDecoder;

class SimFieldPump
{
public:
    typedef const XBuffer* (*PFNCapture)(void* channel, uint64_t fieldCounter, uint64_t timeStamp, int parity);
    typedef void (*PFNRefused)(void* channel, const XBuffer* refused);
    typedef void (*PFNAccepted)(void* channel, const XBuffer* accepted);

    struct SField
    {
        uint64_t m_uiCounter;
        uint64_t m_uiTimeStamp;
        int m_iParity;
        const XBuffer* m_poFilled;   // the buffer the block was writing
        const XBuffer* m_poReturned; // the handler's answer
        bool m_bRefused;
    };

    SimFieldPump(SimScriptedDecoder& decoder, PFNCapture handler, void* channel, PFNRefused refused = nullptr,
                 PFNAccepted accepted = nullptr);

    const XBuffer* Field();
    void Fields(unsigned int count);
    void RefuseNext(unsigned int count);
    bool IsBeingWritten(const XBuffer* buffer) const;
    std::vector<SField> GetFields() const;

private:
    SimScriptedDecoder& m_roDecoder;
    PFNCapture m_pfnHandler;
    void* m_pvChannel;
    PFNRefused m_pfnRefused;
    PFNAccepted m_pfnAccepted;
    mutable std::mutex m_oLock;
    unsigned int m_uiRefuse = 0;
    std::vector<SField> m_aoFields;
};
