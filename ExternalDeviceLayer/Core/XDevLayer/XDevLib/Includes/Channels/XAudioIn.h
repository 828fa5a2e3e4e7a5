// One audio input (capture channel) of a board, the object behind the
// function interface's audio-input calls. It keeps the audio decoders that can
// feed the input (the FPGA audio decoder that owns the audio-input engine
// first, then the receiver in front of it) and selects one by signal type,
// runs source detection, owns a pool of linear capture buffers and rotates
// them between the hardware and the application, and posts the input's
// events (source: the channel). The context knows it by its index and
// deletes it.
//
//   XAudioIn in(0, services, "Audio In 0");
//   in.SetClock(&clock);                        // optional
//   in.AddDecoder(&fpgaAudio);                  // its first signal type becomes the input's
//   in.DetectSource(capturable, detected);
//   in.CreateBuffers(format, 4096, 4);          // 4 + the decoder's minimum
//   in.StartCapture();                          // hands buffers over until the decoder is full
//   ... the engine calls DecoderCaptureHandler once per filled buffer ...
//   in.GetNextBuffer(1, 100, &buffer, size, counter, time);
//   in.ReleaseBuffer(buffer);
//   in.StopCapture();
//
// Buffers are free (waiting for the hardware), in hardware (being filled) or
// ready (filled, waiting for the application), and independently on loan to
// the application or not. A buffer's counter is the engine's buffer counter
// once it has been filled; the oldest buffer of a state is the one with the
// smallest counter (ties: list order).
//
// A hand-off (the buffer a fill completed, the buffer returned for the slot,
// XCaptureHandOff.h) is open from the handler's return until the engine
// answers: accepted (CaptureAccepted) or refused (CaptureRefused: the slot
// still holds the filled buffer, which goes back in hardware with the counter
// of the slot's next fill, and the returned buffer goes back where it was).
// While it is open neither of its two buffers is loaned and the ready event
// is not triggered: a loaned buffer is never one a slot may write again. An
// engine that does not answer leaves it open until the next fill or the stop,
// which close it as accepted.
//
// Locks: the spin lock guards the buffer records, the open hand-off, the
// ready, loaned and total counts, the format and size of the buffers, the
// shortage flag, the last captured counter and the state's changes; the
// capture handler and the engine's answers (interrupt thread) take only it,
// and the handler posts its events under it (lock order: channel, event
// manager). The recursive mutex (5000 ms) serialises start, stop and source
// change. Signal-type selection, detection and buffer
// creation take no channel mutex: callers do not run them while capture is
// started or stopped (a destroy meeting a start is refused; a start meeting
// a creation finds no buffer or the whole new set, and sets the clock for
// the format of the set it hands over). The buffer-set claim
// (XBufferSetClaim, no wait) makes creations and destroys one at a time: one
// met by another thread's is refused (-1); the function interface holds it
// across its own change of the set and of the objects over it (its
// buffer-set lock orders the handles' changes before that).
// GetNextBuffer loans nothing while another thread holds it (-3, nothing
// changed), so no buffer is handed out before its object exists.
#pragma once

#include <atomic>
#include <cstdint>

#include "CMArray.h"
#include "CMString.h"
#include "LApiTypes.h"
#include "LStatus.h"
#include "XBufferSetClaim.h"
#include "XCaptureHandOff.h"
#include "XObject.h"

class OsServices;
class XServices;
class XBuffer;
class XBufferMgr;
class XDevDecoder;
class XDevPixClock;
class XIDecoderAudio;
class XEventNotificationMgr;
struct SHEvent;
struct SHMutex;
struct SHSpinLock;

class XAudioIn : public XObject
{
public:
    enum ECaptureBufferState : uint32_t
    {
        eCaptureBufferFree = 0,
        eCaptureBufferInHardware = 1,
        eCaptureBufferReady = 2,
    };

    struct CaptureBuffer
    {
        XBuffer* m_poBuffer;
        ECaptureBufferState m_eState;
        uint32_t m_bLoaned;
        uint64_t m_uiCounter;
        uint64_t m_uiTimeStamp;
        // How often the buffer was reused before the application took it.
        uint32_t m_uiReuseCount;
    };

    static constexpr unsigned int sc_uiMutexTimeoutMs = 5000;

    XAudioIn(unsigned int index, XServices& services, const CMString& name);
    ~XAudioIn() override;

    unsigned int GetIndex() const { return m_uiIndex; }
    const CMString& GetName() const { return m_oName; }
    int GetDecoderCount() const { return m_dapoDecoders.GetCount(); }
    // The index-th decoder in list order, null past the end.
    XDevDecoder* GetDecoder(unsigned int index) const;
    LAudio_SignalType GetSignalType() const { return m_eSignalType; }

    // -2 for null or a decoder without an audio side; else appended, 0.
    LStatus AddDecoder(XDevDecoder* decoder);
    // -2 when already listed.
    LStatus AddSignalType(LAudio_SignalType type);
    LStatus SetClock(XDevPixClock* clock);
    LStatus GetSignalType(unsigned int index, LAudio_SignalType* type) const;
    // 0 and the index of the first decoder listing the type, else -1.
    LStatus ValidateSignalType(LAudio_SignalType type, unsigned int& decoder) const;
    LStatus SetSignalType(LAudio_SignalType type);
    virtual LStatus EnumSupportedAudioFormat(unsigned int index, LAudioFormat& format);

    LStatus DetectSource(int& capturable, int& detected);
    LStatus GetDetectedAudioParameters(tagLAudioFormat_Descriptor& descriptor) const;
    LStatus GetBufferCounterLUID(uint64_t& luid) const;

    // The new set joins the channel whole, in one spin-lock section; a
    // creation that fails partway destroys the buffers it made. Refused (-1)
    // while another thread changes the set (the claim).
    LStatus CreateBuffers(LAudioFormat format, unsigned int size, unsigned int count);
    // Refused (-1) while capturing, while a start hands buffers to the
    // decoder, while a buffer is on loan, or while another thread changes
    // the set (the claim); the checks and the taking of the list are one
    // spin-lock section.
    LStatus DestroyBuffers();
    // The claim a change of the buffer set holds (see above).
    XBufferSetClaim& GetBufferSetClaim() { return m_oBufferSetClaim; }
    // The count is the buffers beyond the decoder's minimum (0 when fewer).
    LStatus GetBufferAttributes(LAudioFormat& format, unsigned int& size, unsigned int& count) const;
    unsigned int GetInternalBufferCount() const;
    XBuffer* GetInternalBuffer(unsigned int index);

    LStatus StartCapture();
    LStatus StopCapture();

    LStatus GetNextBuffer(int wait, unsigned int timeoutMs, XBuffer** buffer, unsigned int& size, uint64_t& counter,
                          uint64_t& timeStamp);
    // -1 for a buffer not on loan from this input (another input's included).
    LStatus ReleaseBuffer(XBuffer* buffer);
    LStatus DiscardReadyBuffers();
    LStatus GetCaptureState(LAudio_State& state);
    // extra: buffers beyond the minimum; total: every buffer.
    LStatus GetCaptureState(LAudio_State& state, unsigned int& extra, unsigned int& ready, unsigned int& loaned,
                            unsigned int& total);
    LStatus GetLastCapturedBufferCounter(uint64_t& counter, uint64_t& timeStamp);

    // The engine's per-buffer callback (the channel as context): the buffer
    // to fill next, or null.
    static XBuffer* DecoderCaptureHandler(void* channel, uint64_t counter, uint64_t timeStamp);
    XBuffer* DecoderCaptureHandler(uint64_t counter, uint64_t timeStamp);
    // The engine wrote the buffer the handler just returned into its slot:
    // the buffer the fill completed is the application's to take (interrupt
    // thread).
    static void CaptureAcceptedHandler(void* channel, const XBuffer* accepted);
    void CaptureAccepted(const XBuffer* accepted);
    // The engine could not write the buffer the handler just returned: the
    // hand-off is undone (see above; interrupt thread).
    static void CaptureRefusedHandler(void* channel, const XBuffer* refused);
    void CaptureRefused(const XBuffer* refused);

    // A receiver's audio source-change callback, with the channel as context.
    static int ReceiveSourceChanged(void* channel);
    // 1 when handled, 0 when the mutex was not obtained.
    int SourceChange();

    XAudioIn(const XAudioIn&) = delete;
    XAudioIn& operator=(const XAudioIn&) = delete;

protected:
    XIDecoderAudio* CurrentAudioSide() const;
    LStatus StartLocked();
    // With a clock: the decoder's frequency for the format, set on the clock
    // in kHz (under the mutex); the first failure. 0 without a clock.
    LStatus SetClockLocked(XIDecoderAudio& audio, LAudioFormat format);
    void PostEvent(LAudioIn_Event event);
    // The oldest buffer of a state (skipping loaned ones when asked), or null.
    CaptureBuffer* OldestLocked(ECaptureBufferState state, bool skipLoaned) const;
    // The oldest buffer of a state that is neither loaned nor in the open
    // hand-off: one the application may take now.
    CaptureBuffer* OldestLoanableLocked(ECaptureBufferState state) const;
    // The ready count without the open hand-off's filled buffer.
    uint32_t LoanableReadyCountLocked() const;
    CaptureBuffer* FindLocked(const XBuffer* buffer) const;
    // Every in-hardware buffer free again; the open hand-off closed.
    void FreeInHardwareLocked();
    // Empties the list into records and zeroes the counts.
    void TakeBuffersLocked(CMArray<CaptureBuffer*>& records);
    // Destroys the buffers of records taken out of the list (no lock held).
    void DestroyRecords(const CMArray<CaptureBuffer*>& records);
    unsigned int ExtraCountLocked() const;

    const unsigned int m_uiIndex;
    std::atomic<LAudio_State> m_eState;
    int m_bSourceDetected;
    XServices& m_roServices;
    XBufferMgr* m_poBufferMgr;
    OsServices& m_roOs;
    XEventNotificationMgr* m_poEventMgr;
    SHEvent* m_poReadyEvent;
    SHEvent* m_poReleaseEvent;
    CMString m_oName;
    CMArray<XDevDecoder*> m_dapoDecoders;
    LAudio_SignalType m_eSignalType;
    int m_iCurrentDecoder;
    CMArray<LAudio_SignalType> m_daeSignalTypes;
    uint32_t m_uiBufferSize;
    LAudioFormat m_eFormat;
    uint32_t m_uiTotalCount;
    uint32_t m_uiMinimumCount;
    uint32_t m_uiReadyCount;
    uint32_t m_uiLoanedCount;
    uint64_t m_uiLastCounter;
    uint64_t m_uiLastCapturedCounter;
    uint64_t m_uiLastCapturedTime;
    SHSpinLock* m_poSpinLock;
    CMArray<CaptureBuffer*> m_dapoBuffers;
    XDevPixClock* m_poClock;
    int m_bShortage;
    // The handler's hand-off the engine has not answered yet.
    XCaptureHandOff<CaptureBuffer> m_oHandOff;
    SHMutex* m_poMutex;
    XBufferSetClaim m_oBufferSetClaim;
};
