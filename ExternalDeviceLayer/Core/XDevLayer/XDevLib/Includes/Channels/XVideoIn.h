// One video input (capture channel) of a board, the object behind the
// function interface's video-input calls. It keeps the decoders that can feed
// the input and selects one by signal type, runs source detection, keeps the
// timing to capture, owns the capture buffers and rotates them between the
// hardware and the application, and posts the input's events (source: the
// channel). The context knows it by its index and deletes it.
//
//   XVideoIn in(services, 0, "HDMI In 0");
//   in.AddDecoder(&receiver);                     // its first signal type becomes the input's
//   in.DetectSource(capturable, detected, w, h);  // stores the timing to capture
//   in.CreateBuffers(w, h, format, 4);            // 4 + the decoder's minimum
//   in.StartCapture();                            // queues buffers until the decoder is full
//   ... the video-input block calls DecoderCaptureHandler once per field ...
//   in.GetNextBuffer(1, 100, &buffer, &counter, &time, &parity);
//   in.ReleaseBuffer(buffer);
//   in.StopCapture();
//
// Buffers: UNUSED (free), IN_USE (given to the hardware) or READY (filled,
// waiting for the application), and independently loaned to the application
// or not. The oldest buffer of a state is the one with the smallest expected
// field counter (ties: list order). Every expected counter handed out is the
// sequence counter raised by 16, as the hardware's field counter is.
//
// A hand-off (the buffer a field filled, the buffer returned for the next
// one, XCaptureHandOff.h) is open from the handler's return until the block
// answers: accepted (CaptureAccepted) or refused (CaptureRefused, after which
// the bank writes the filled buffer again). While it is open neither of its two buffers is
// loaned and neither the ready event nor the field-start signal is
// triggered: a loaned buffer is never one a bank may write again, and a
// reader told of a field's start can take the field's buffer. A block that
// does not answer leaves the hand-off open until the next field or the stop,
// which close it as accepted.
//
// Locks: the buffer spin lock guards the buffer records, the ready and loaned
// counts, the counters, the buffer attributes (width, height, format, the
// requested and internal counts), the skip count, the interleave flag, the
// current decoder index, the callbacks, the capture timing (written by
// detection and the override, cleared by a source change on the decoder's
// interrupt thread) and the state's changes by start and destroy; the
// capture handler (interrupt thread) takes only it, and calls the decoder's
// GetDetectedVideoParameters under it. The channel mutex (recursive,
// 5000 ms) serialises start, stop and source change. Signal-type selection,
// detection, the override and buffer creation take no channel mutex:
// callers do not run them while capture is started or stopped (a destroy
// meeting a start is refused). The buffer-set claim (XBufferSetClaim, no
// wait) makes creations and destroys one at a time: one met by another
// thread's is refused (-1); the function interface holds it across its own
// change of the set and of the objects over it (its buffer-set lock orders
// the handles' changes before that). GetNextBuffer loans nothing while
// another thread holds it (-3, nothing changed), so no buffer is handed out
// before its object exists.
#pragma once

#include <atomic>
#include <cstdint>

#include "CMArray.h"
#include "CMMap.h"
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
class XIDecoderVideo;
class XEventNotificationMgr;
struct SHEvent;
struct SHSignal;
struct SHMutex;
struct SHSpinLock;

class XVideoIn : public XObject
{
public:
    enum ECallbackType : uint32_t
    {
        eCallbackCaptureStarted = 1,
        eCallbackCaptureStopped = 2,
        eCallbackBufferReady = 3,
    };
    // (user data, parity, buffer, detected timing); the result is ignored.
    typedef int (*PFNCallback)(void* userData, int parity, const XBuffer* buffer, const tagLVideo_VidParam* timing);

    enum ECaptureBufferState : uint32_t
    {
        eCaptureBufferUnused = 0,
        eCaptureBufferInUse = 1,
        eCaptureBufferReady = 2,
    };

    struct CaptureBuffer
    {
        XBuffer* m_poBuffer;
        ECaptureBufferState m_eState;
        uint32_t m_bLoaned;
        uint64_t m_uiExpectedCounter;
        uint64_t m_uiTimeStamp;
        uint32_t m_uiParity;
    };

    static constexpr uint64_t sc_uiCounterStep = 16;
    static constexpr unsigned int sc_uiMutexTimeoutMs = 5000;
    static constexpr unsigned int sc_uiMaxMismatchMessages = 10;

    XVideoIn(XServices& services, unsigned int index, const CMString& name);
    ~XVideoIn() override;

    static const char* CaptureBufferStateToString(ECaptureBufferState state);

    unsigned int GetIndex() const { return m_uiIndex; }
    const CMString& GetName() const { return m_oName; }
    int GetDecoderCount() const { return m_dapoDecoders.GetCount(); }
    XDevDecoder* GetDecoder(unsigned int index) const;
    LVideo_SignalType GetSignalType() const { return m_eSignalType; }

    // -2 for null or a decoder without a video side; else appended, 0.
    int AddDecoder(XDevDecoder* decoder);
    // 0 and the index of the first decoder listing the type, else -1.
    int ValidateSignalType(LVideo_SignalType type, unsigned int& decoderIndex) const;
    LStatus SetSignalType(LVideo_SignalType type);
    virtual LStatus EnumSupportedPixelFormat(unsigned int index, tagLPixelFormat& format) const;

    LStatus DetectSource(int& capturable, int& detected, unsigned int& width, unsigned int& height);
    LStatus GetDetectedVideoParameters(tagLVideo_VidParam& timing) const;
    LStatus SetVideoParametersOverride(const tagLVideo_VidParam& timing);
    LStatus GetVideoParametersOverride(tagLVideo_VidParam& timing) const;
    LStatus GetFieldCounterLUID(uint64_t& luid) const;

    // Refused (-1) while another thread changes the set (the claim).
    LStatus CreateBuffers(unsigned int width, unsigned int height, tagLPixelFormat format, unsigned int count);
    // Refused (-1) while capturing, while a start queues buffers, while a
    // buffer is on loan, or while another thread changes the set (the
    // claim); the checks and the taking of the list are one spin-lock
    // section.
    LStatus DestroyBuffers();
    // The claim a change of the buffer set holds (see above).
    XBufferSetClaim& GetBufferSetClaim() { return m_oBufferSetClaim; }
    LStatus AllocateBuffers(unsigned int width, unsigned int height, tagLPixelFormat format, unsigned int count);
    LStatus GetBufferAttributes(unsigned int& width, unsigned int& height, tagLPixelFormat& format,
                                unsigned int& count) const;
    unsigned int GetInternalBufferCount() const;
    XBuffer* GetInternalBuffer(unsigned int index);
    int GetBufferHandle(unsigned int index, XBuffer* buffer, unsigned int* count);
    LStatus GetCaptureState(LVideoIn_State& state);
    LStatus GetCaptureState(LVideoIn_State& state, unsigned int& requested, unsigned int& ready, unsigned int& loaned,
                            unsigned int& internal);

    // 1 when stored (a null function clears it), 0 for a type outside 1 to 3.
    int SetCallbackFunction(ECallbackType type, PFNCallback function);
    void SetCallBackUserData(void* userData);
    void SetEnableInterleave(int enable);

    // A decoder's source-change callback, with the channel as user data.
    static int ReceiveSourceChange(void* channel);
    int SourceChange();

    LStatus DumpCaptureLog() { return LStatus_UNSUPPORTED; }
    void LogState(const char*) {}

    LStatus StartCapture();
    LStatus StopCapture();

    // The video-input block's per-field callback (the channel as user data):
    // the buffer to fill next, or null.
    static const XBuffer* DecoderCaptureHandler(void* channel, uint64_t fieldCounter, uint64_t timeStamp, int parity);
    const XBuffer* DecoderCaptureHandler(uint64_t fieldCounter, uint64_t timeStamp, int parity);
    // The block programmed the buffer the handler just returned: the buffer
    // the field filled is the application's to take (interrupt thread).
    static void CaptureAcceptedHandler(void* channel, const XBuffer* accepted);
    void CaptureAccepted(const XBuffer* accepted);
    // The block could not program the buffer the handler just returned: that
    // buffer is free again, first in line, and the buffer the field handed
    // off is being filled again, in the refused buffer's place (interrupt
    // thread).
    static void CaptureRefusedHandler(void* channel, const XBuffer* refused);
    void CaptureRefused(const XBuffer* refused);

    LStatus GetNextBuffer(int readyOnly, unsigned int timeoutMs, XBuffer** buffer, uint64_t* fieldCounter,
                          uint64_t* timeStamp, int* parity);
    LStatus ReleaseBuffer(XBuffer* buffer);
    LStatus DiscardReadyBuffers();
    LStatus WaitForFieldStart(unsigned int timeoutMs, uint64_t& fieldCounter, uint64_t& timeStamp, int& parity);
    LStatus GetLastCapturedFieldCounter(uint64_t& fieldCounter, uint64_t& timeStamp, int& parity);
    LStatus GetSkipBufferCount(uint64_t& count);

    XVideoIn(const XVideoIn&) = delete;
    XVideoIn& operator=(const XVideoIn&) = delete;

protected:
    typedef CMMap<ECallbackType, PFNCallback, ECallbackType, PFNCallback> CCallbackMap;

    XIDecoderVideo* CurrentVideoSide() const;
    LStatus StartLocked();
    void PostEvent(LVideoIn_Event event);
    PFNCallback GetCallbackLocked(ECallbackType type) const;
    // The oldest buffer of a state (skipping loaned ones when asked), or null.
    CaptureBuffer* OldestLocked(ECaptureBufferState state, bool skipLoaned) const;
    CaptureBuffer* FindLocked(const XBuffer* buffer) const;
    // One of the two buffers of the open hand-off (see above).
    bool IsInHandOffLocked(const CaptureBuffer* record) const;
    // READY, not loaned, and out of the open hand-off: the application may
    // take it now.
    bool IsLoanableReadyLocked(const CaptureBuffer& record) const;
    // The oldest such buffer, or null, and how many there are.
    CaptureBuffer* OldestLoanableReadyLocked() const;
    unsigned int CountLoanableReadyLocked() const;
    void ResetInUseLocked();
    // Empties the list into records and zeroes the counts and attributes.
    void TakeBuffersLocked(CMArray<CaptureBuffer*>& records);
    // Destroys the buffers of records taken out of the list (no lock held).
    void DestroyRecords(const CMArray<CaptureBuffer*>& records);
    bool IsAllReleasedLocked() const;

    XServices& m_roServices;
    const unsigned int m_uiIndex;
    std::atomic<LVideoIn_State> m_eState;
    int m_bCapturable;
    XBufferMgr* m_poBufferMgr;
    OsServices& m_roOs;
    XEventNotificationMgr* m_poEventMgr;
    SHEvent* m_poReadyEvent;
    SHEvent* m_poReleaseEvent;
    SHSignal* m_poFieldStartSignal;
    SHMutex* m_poMutex;
    tagLVideo_VidParam m_oCaptureTiming;
    uint32_t m_uiBufferWidth;
    uint32_t m_uiBufferHeight;
    tagLPixelFormat m_ePixelFormat;
    uint32_t m_uiInternalBufferCount;
    uint32_t m_uiRequestedBufferCount;
    uint32_t m_uiReadyCount;
    uint32_t m_uiLoanedCount;
    uint64_t m_uiSequenceCounter;
    uint64_t m_uiLastReleasedCounter;
    uint64_t m_uiLastFieldCounter;
    uint64_t m_uiLastTimeStamp;
    int m_iLastParity;
    SHSpinLock* m_poSpinLock;
    CMArray<CaptureBuffer*> m_dapoBuffers;
    CMArray<XDevDecoder*> m_dapoDecoders;
    LVideo_SignalType m_eSignalType;
    int m_iCurrentDecoder;
    int m_bInterleave;
    uint32_t m_uiMismatchCount;
    uint32_t m_uiSkipCount;
    void* m_pvCallbackUserData;
    CCallbackMap m_oCallbacks;
    int m_bOutOfBuffer;
    CMString m_oName;
    // The handler's hand-off the block has not answered yet: undone when the
    // block refuses the buffer returned.
    XCaptureHandOff<CaptureBuffer> m_oHandOff;
    XBufferSetClaim m_oBufferSetClaim;
};
