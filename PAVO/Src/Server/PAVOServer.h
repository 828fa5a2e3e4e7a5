// The streaming server object: every table, lock and thread of pavoServer.
// One instance lives for the whole process. The entry point constructs it,
// reads the command line into its debug flags, calls Initialize and, when
// that succeeded, runs ProcessSubmission on the main thread; then
// TerminateAllThreads and the destructor end it.
//
//   PAVOServer server;
//   ParseCommandLine(argc, argv, server.GetDebugFlags());
//   if (server.Initialize() == 0) server.ProcessSubmission(nullptr);
//   server.TerminateAllThreads();
//
// Threads: the main thread executes submissions one at a time;
// "aWaitSubmission" reassembles them; "aWaitCompletion" and "aMonitorEvents"
// serve the frame and detection paths; per-slot threads serve inputs and
// streams. The submission list is guarded by its spin lock, every message to
// the client by the send spin lock, each directory by its own mutex, each
// input slot by its five mutexes (taken through AutoMutex); the stop flag,
// the stop requests, the client id and the active notification set are
// atomics read without a lock.
#pragma once

#include <atomic>
#include <cstdint>

#include "AurivoxServerApi.h"
#include "BufferCache.h"
#include "PAVOApplianceRecords.h"
#include "NetConfig.h"
#include "OsServices.h"
#include "PAVOErrorLogger.h"
#include "PAVOPerfLogger.h"
#include "PAVOFrameRecords.h"
#include "PAVOProtocol.h"
#include "PAVOIpProtocol.h"
#include "PAVOVideoInRecords.h"
#include "PavoProductInfo.h"
#include "PlatformInfo.h"
#include "TargetBufferChecker.h"
#include "VlnFlatMap.h"
#include "VlnSimpleList.h"
#include "VlnSimpleMap.h"

class PAVOThreadProfile;

// The monotonic clock in microseconds; a sleep of that many microseconds.
uint64_t GetMonoTimeUsec();
void SleepUsec(uint32_t usec);

class PAVOServer
{
public:
    // Four switches, 1 = on: thread profiling, performance logging, logging
    // of non-steady-state and of steady-state entry points.
    struct DebugFlags
    {
        uint32_t uiThreadProfiling;
        uint32_t uiPerformanceLogging;
        uint32_t uiNonSteadyStateLogging;
        uint32_t uiSteadyStateLogging;
    };

    // A per-slot thread: null handle when none runs; stop request 1 = end.
    // Each record has one stopper at a time. A receive thread's record is
    // started and joined by the main thread only; a decoded-picture thread's
    // by the one caller that claimed its stream's tear-down. A delay-buffer
    // thread's record (commands 41 and 43 beside a receive thread's own
    // tear-down) is read and written under its stream's lock: bStopping
    // marks the one caller that joins it (outside the lock), the handle
    // staying until the join is done.
    struct ThreadRecord
    {
        SHCpuThread* poThread;
        uint64_t uiId;
        std::atomic<uint32_t> uiStopRequest;
        bool bStopping;
    };

    struct ByteStreamQueueState
    {
        SHSpinLock* poLock;
        uint32_t uiWord0;
        uint32_t uiWord1;
        uint32_t uiCount;
    };

    // What an input delivers, copied into each transform made on it.
    struct SourceDescription
    {
        uint32_t uiInterlaced;
        uint32_t uiVisibleWidth;
        uint32_t uiVisibleHeight;
        uint32_t uiFullWidth;
        uint32_t uiFullHeight;
        tagLPixelFormat eCaptureFormat;
        uint32_t uiColorSpace; // LVideo_ColorSpace
    };

    // The processing engines of an input, made with its first target and
    // copied into every target of it.
    struct EngineSet
    {
        LDEVICETHREAD_OBJECT* poBlitThread;
        LDEVICETHREAD_OBJECT* poProcessingThread;
        uint64_t ui64ProcessingLuid;
        LVPE_OBJECT* apoScalers[2];
        LVPC_OBJECT* poCompositor;
        LBLIT_OBJECT* poBlitter;           // on the blit thread
        LBLIT_OBJECT* poProcessingBlitter; // on the processing thread
        LBLIT_OBJECT* poPcieBlitter;       // on the blit thread
    };

    // Capture states of an input.
    enum CaptureState : uint32_t
    {
        CAPTURE_IDLE = 0,
        CAPTURE_RUNNING = 1,
        CAPTURE_STOP_REQUESTED = 2,
        CAPTURE_STOPPED = 4,
    };

    // The frame source of an input slot, guarded by the slot mutex; the
    // capture state is also moved by the capture thread.
    class FrameInputInfo
    {
    public:
        FrameInputInfo()
            : ui64InputId(0), uiCaptureState(CAPTURE_IDLE), uiTargetCount(0), uiTransformedTargets(0),
              uiDirectTargets(0), uiSingleTransform(0), ui64SingleTransformId(0), ui64DefaultTransformId(0),
              oSource(), oEngines()
        {
        }
        // A snapshot of the record (the capture thread's, under the locks).
        FrameInputInfo(const FrameInputInfo& other)
            : ui64InputId(other.ui64InputId), uiCaptureState(other.uiCaptureState.load()),
              uiTargetCount(other.uiTargetCount), uiTransformedTargets(other.uiTransformedTargets),
              uiDirectTargets(other.uiDirectTargets), uiSingleTransform(other.uiSingleTransform),
              ui64SingleTransformId(other.ui64SingleTransformId), ui64DefaultTransformId(other.ui64DefaultTransformId),
              oSource(other.oSource), oEngines(other.oEngines)
        {
        }
        FrameInputInfo& operator=(const FrameInputInfo&) = delete;
        virtual ~FrameInputInfo() {}
        uint64_t ui64InputId;
        std::atomic<uint32_t> uiCaptureState;
        uint32_t uiTargetCount;
        uint32_t uiTransformedTargets;
        uint32_t uiDirectTargets;
        uint32_t uiSingleTransform;
        uint64_t ui64SingleTransformId;
        uint64_t ui64DefaultTransformId;
        SourceDescription oSource;
        EngineSet oEngines;
    };

    // A registered live video input, guarded by its slot's input lock. The
    // detection thread refreshes a copy of it without the lock and copies
    // the signal fields back.
    class VideoInInfo : public FrameInputInfo
    {
    public:
        VideoInInfo();
        LHandleVideoIn* poHandle;
        tagLBoard_ConnectorInfo oConnector;
        uint32_t uiConnectorIndex; // the board connector carrying the input, sc_uiNoConnector: none
        uint32_t uiSignalValid;
        uint32_t uiBuffersExist;
        uint32_t uiNewBuffers;
        uint32_t uiFramePeriodUs; // 0: not known
        LVideo_SignalType eSignalType;
        int32_t iCapturable;
        int32_t iDetected;
        uint32_t uiDetectedWidth;
        uint32_t uiDetectedHeight;
        tagLVideo_VidParam oDetectedTiming;
    };
    static const uint32_t sc_uiNoConnector = 0xFFFFFFFFu;

    // One entry of the delay buffer of a decoded stream: the decoder's
    // picture information (a non-zero buffer: the entry holds a picture that
    // must go back) and its time.
    struct DelayPicture
    {
        tagLH264D_PictureInfo oInfo;
        uint64_t ui64TimeMs;
    };

    // The delay buffer of a decoded IP byte stream: the ring of decoded
    // pictures, its fill and rates (input lock). The source description is
    // that of the stream (defaults until the decoder describes it).
    class DelayBufferInfo : public FrameInputInfo
    {
    public:
        DelayBufferInfo();
        // A snapshot of the record (the delay-buffer thread's, under the
        // input lock).
        DelayBufferInfo(const DelayBufferInfo& other);
        // Set by the decoded-picture side once the stream's format is known.
        std::atomic<uint32_t> uiStreamDescriptionKnown;
        DelayPicture aoPictures[PAVO_DELAY_RING];
        uint32_t uiWriteIndex;
        uint32_t uiReadIndex;
        uint32_t uiPrefillCount;
        uint32_t uiFormatState;    // 0 unknown, 1 defaulted, 2 from the stream
        uint32_t uiFrameRateState; // the same
        uint32_t uiFrameRateNumerator;
        uint32_t uiFrameRateDenominator;
        double dMeasuredRate;
        double dNominalRate;
        uint64_t ui64MeasureStart;
        uint64_t ui64MeasuredPictures;
        uint32_t uiFlushRequest;
        LH264D_OBJECT* poDecoder;
        LDEVICETHREAD_OBJECT* poOutputQueue;
    };

    // The client parameters P0-P18 of a transform, in the order of the wire.
    struct TransformParams
    {
        uint32_t uiFieldMode;        // P0: 0-5 for interlaced sources
        uint32_t uiCropEnable;       // P1
        uint32_t uiCropLeft;         // P2
        uint32_t uiCropRight;        // P3
        uint32_t uiCropTop;          // P4
        uint32_t uiCropBottom;       // P5
        uint32_t uiOutputSizeEnable; // P6
        uint32_t uiOutputWidth;      // P7
        uint32_t uiOutputHeight;     // P8
        uint32_t uiScalerFilter;     // P9: 1 or other
        uint32_t uiAdjustEnable;     // P10
        float afAdjust[4];           // P11-P14
        uint32_t uiColourOutput;     // P15: 1 colour, 0 monochrome
        uint32_t uiThinningEnable;   // P16
        uint32_t uiThinningNumerator;   // P17
        uint32_t uiThinningDenominator; // P18
    };

    // P0-P18 of the transform the server makes for targets on an input.
    static const TransformParams sc_oDefaultTransformParams;

    // A frame transform, owned by its input slot's transform map.
    struct tagFrameTransformInfo
    {
        uint64_t ui64InputId;
        SourceDescription oSource;
        TransformParams oParams;
    };

    // An intermediate video buffer of the frame path, with the last device
    // work that reads or writes it (tag 0 and no thread until first used).
    // Written by its input's capture thread: the target's transform run, and
    // each later target's copy of a shared result under the slot mutex.
    struct FrameTransformBuf
    {
        LBUFFER_OBJECT* poBuffer;
        uint32_t uiWidth;
        uint32_t uiHeight;
        tagLPixelFormat eFormat;
        uint64_t ui64Tag;
        LDEVICETHREAD_OBJECT* poThread;
    };

    // One client buffer queued on a target, oldest first.
    struct FrameBuffersInTargetEntry : public VlnListEntry
    {
        FrameBuffersInTargetEntry()
            : poImage(nullptr), poStatusPage(nullptr), poCounterBuffer(nullptr), uiWidth(0), uiHeight(0),
              eFormat(static_cast<tagLPixelFormat>(0)), uiLeft(0), uiRight(0), uiTop(0), uiBottom(0),
              ui64FrameBufferId(0), poThread(nullptr), ui64Tag(~0ull), uiDestroyAfterTransfer(0), uiColorSpace(0),
              uiPageOffset(0), ui64FrameStamp(0), uiPlanarFlag(0)
        {
        }
        LBUFFER_OBJECT* poImage;         // the three objects belong to the frame buffer
        LBUFFER_OBJECT* poStatusPage;
        LBUFFER_OBJECT* poCounterBuffer;
        uint32_t uiWidth;
        uint32_t uiHeight;
        tagLPixelFormat eFormat;
        uint32_t uiLeft;
        uint32_t uiRight;
        uint32_t uiTop;
        uint32_t uiBottom;
        uint64_t ui64FrameBufferId;
        LDEVICETHREAD_OBJECT* poThread; // the delivery's device work
        uint64_t ui64Tag;
        uint32_t uiDestroyAfterTransfer;
        uint32_t uiColorSpace; // 0 RGB, 2 YUV of HD size, 3 smaller YUV
        uint32_t uiPageOffset;
        uint64_t ui64FrameStamp;
        uint32_t uiPlanarFlag;
    };

    // A frame target, owned by its input slot's target map and guarded by
    // the slot mutex; the frame path works on a copy of it.
    struct tagFrameTargetInfo
    {
        uint64_t ui64InputId;
        uint32_t uiTargetIndex; // place in the target table and bit in the checker
        uint32_t uiViaTransform;
        uint64_t ui64TransformId;
        FrameTransformBuf* apoWeaveBuffers[2];
        uint32_t uiWeaveIndex;
        uint32_t uiRateNumerator;
        uint32_t uiRateDenominator;
        uint32_t uiRequestWord;
        VlnSimpleList* poBufferQueue;
        // 1 while the frame path works on the target; while the frame path
        // holds a target's intermediate buffer outside the slot mutex (a
        // shared result), some target of the same input is busy.
        uint32_t uiBusy;
        EngineSet oEngines;
        FrameTransformBuf* apoTransformBuffers[2];
        uint32_t uiTransformIndex;
    };

    // A frame buffer of the client, owned by the frame-buffer map and guarded
    // by the frame-buffer mutex.
    struct tagFrameBufferInfo
    {
        tagFrameBufferInfo();
        // 1 while queued on a target or while a frame is on its way into it.
        std::atomic<uint32_t> uiQueued;
        LBUFFER_OBJECT* poImage;
        LBUFFER_OBJECT* poStatusPage;    // planar kind: over the client's status page
        LBUFFER_OBJECT* poCounterBuffer; // planar kind: 4096 bytes, the frame counter first
        uint32_t uiWidth;
        uint32_t uiHeight;
        uint32_t uiPitchInBytes;
        uint32_t uiPitchInPixels;
        uint64_t ui64TargetId;
        uint32_t uiPlanarFlag;
        tagLPixelFormat eFormat;
        // The descriptors the image was made from (owned, new[]): page and
        // contiguous kinds all of them, planar kind the planes with a count of 1.
        tagLBuffer_MemoryDescriptor* paoDescriptors;
        uint32_t uiDescriptorCount;
        uint32_t uiDestroyAfterTransfer;
        uint32_t uiHandleFlag; // 1: the client's own object, never destroyed or cached here
        uint64_t ui64InputId;
        uint32_t uiPageOffset; // page-list kind: the image's offset in its first page
        // The status page's descriptor, alive as long as its object.
        alignas(8) tagLBuffer_MemoryDescriptor oStatusPageDescriptor;

        tagFrameBufferInfo(const tagFrameBufferInfo&) = delete;
        tagFrameBufferInfo& operator=(const tagFrameBufferInfo&) = delete;
    };

    // One intermediate buffer on the discard list (the entry does not own it).
    struct FrameTransformBufListEntry : public VlnListEntry
    {
        explicit FrameTransformBufListEntry(FrameTransformBuf* buffer) : poBuffer(buffer) {}
        FrameTransformBuf* poBuffer;
    };

    // The records owned by a byte-stream slot (made by the stream commands,
    // PAVOIpRecords.h).
    struct IpByteStreamInfo;
    struct DecoderInInfo;
    struct DecoderOutInfo;

    typedef VlnSimpleMap<unsigned long, tagFrameTransformInfo*> TransformMap;
    typedef VlnSimpleMap<unsigned long, tagFrameTargetInfo*> TargetMap;
    typedef VlnSimpleMap<unsigned long, tagFrameBufferInfo*> FrameBufferMap;
    typedef VlnSimpleMap<LDEVICETHREAD_OBJECT*, bool> DeviceThreadMap;

    // One of the 256 input slots: 0-127 live video inputs, 128-255 decoded
    // IP byte streams.
    struct InputStreamInfo
    {
        SHMutex* poSlotLock;
        IpByteStreamInfo* poByteStream;
        DecoderInInfo* poReceiveSide;
        SHMutex* poDecoderOutputLock;
        DecoderOutInfo* poOutputSide;
        SHMutex* poInputLock;
        FrameInputInfo* poFrameInput;
        TransformMap oTransforms; // the client's transforms of the input
        // The input's default transform (at most one), apart from the client's
        // ids: a client transform numbered like it is a transform of its own.
        TransformMap oDefaultTransforms;
        TargetMap oTargets;
        SHMutex* poCompletionLock;
        VlnSimpleList* poCompletionList;
        SHMutex* poDeviceThreadLock;
        DeviceThreadMap oDeviceThreads;
        std::atomic<uint32_t> uiBuffersQueued; // read by the capture and stream threads
        // 1 while the completion thread hands back an entry it took off the
        // completion list (set and cleared under the completion mutex): the
        // entry still names the input's queues, and its notice may still be
        // put on one. The delete of the input's last target takes the list
        // only while it is 0, then waits for the queues' work.
        std::atomic<uint32_t> uiHandingBack;
        // IP stream slots: true while one caller tears the stream down (set
        // and read under the stream lock). No target, transform or
        // delay-buffer thread is made on the stream meanwhile; a tear-down
        // that fails clears it again.
        bool bTearingDown;

        // Destroys the video input's capture buffers when it has some, then
        // releases its handle.
        void FreeVideoInResources();
    };

    // A reassembled client submission: the tag of its first chunk and the
    // payload (OsMemIntf memory, freed with the entry).
    struct SubmissionEntry : public VlnListEntry
    {
        SubmissionEntry() : ui64ClientTag(0), pucPayload(nullptr), uiTotal(0), uiReceived(0) {}
        ~SubmissionEntry() override;
        uint64_t ui64ClientTag;
        uint8_t* pucPayload;
        uint32_t uiTotal;
        uint32_t uiReceived;
    };

    // Scope lock of a server mutex: each attempt waits 600000 ms and is
    // repeated until the mutex is taken.
    class AutoMutex
    {
    public:
        AutoMutex(PAVOServer& server, SHMutex* mutex) : m_roServer(server), m_poMutex(mutex), m_bHeld(false) {}
        ~AutoMutex() { Unlock(); }
        void Lock();
        void Unlock();
        bool IsHeld() const { return m_bHeld; }

        AutoMutex(const AutoMutex&) = delete;
        AutoMutex& operator=(const AutoMutex&) = delete;

    private:
        PAVOServer& m_roServer;
        SHMutex* m_poMutex;
        bool m_bHeld;
    };

    // The two locks of a slot's frame source, in the server's one order: the
    // input lock, then the slot mutex. The source record's fields (its
    // signal, source description, buffers, capture state, counts and
    // engines) are written under both, so a reader under either sees them
    // whole; the frame path reads them under the slot mutex alone.
    class InputLocks
    {
    public:
        InputLocks(PAVOServer& server, InputStreamInfo& slot)
            : m_oInput(server, slot.poInputLock), m_oSlot(server, slot.poSlotLock)
        {
        }
        void Lock()
        {
            m_oInput.Lock();
            m_oSlot.Lock();
        }
        void Unlock()
        {
            m_oSlot.Unlock();
            m_oInput.Unlock();
        }

    private:
        AutoMutex m_oInput;
        AutoMutex m_oSlot; // released first
    };

    static const uint32_t sc_uiInputSlots = 256;
    static const uint32_t sc_uiPerKindSlots = 128;
    static const uint32_t sc_uiSharedBufferSize = 0x400000;
    static const uint64_t sc_ui64NoBusAddress = 0xFFFFFFFFull;
    static const uint32_t sc_uiMutexAttemptMs = 600000;
    // The commands' wait for a buffer that stays queued (the destroy and the
    // remove): polls 1 ms apart, this many, then 15.
    static const uint32_t sc_uiQueuedPolls = 10000;
    static const uint32_t sc_uiQueuedPollMs = 1;

    PAVOServer();
    ~PAVOServer();

    DebugFlags* GetDebugFlags() { return &m_oDebugFlags; }

    // 0 ready, 282 unsupported device-layer version, 1 any other failure.
    uint32_t Initialize();
    // Stops every thread and the server channel; 0.
    uint32_t TerminateAllThreads();

    // The appliance services the server calls (PavoApplianceServices): the
    // product-information block handed to its own channel (0xFFFFFFFF without
    // the identification file), the maintenance reboot (true when under way),
    // the link test (1 when a non-loopback interface is up with an address).
    uint32_t InitSharedMemoryProductInfo();
    bool RebootInMaintenanceMode();
    uint32_t GetNetworkStatus();

    // The appliance commands: each makes the common checks (a request, of its
    // type, with a reply record exactly when one is wanted; else 3), runs its
    // steps even when no reply is wanted, and returns the reply's status.
    uint32_t GetBoardInfo(PAVO_Attrib_GetBoardInfo_In* in, PAVO_Attrib_GetBoardInfo_Out* out);
    uint32_t GetTemperature(PAVO_Attrib_GetTemperature_In* in, PAVO_Attrib_GetTemperature_Out* out);
    uint32_t SyncDateAndTime(PAVO_Attrib_SyncDateAndTime_In* in, PAVO_Attrib_SyncDateAndTime_Out* out);
    uint32_t GetNetAdapterStatus(PAVO_Attrib_GetNetAdapterStatus_In* in, PAVO_Attrib_GetNetAdapterStatus_Out* out);
    uint32_t SetNetAdapterNetConfig(PAVO_Attrib_SetNetAdapterNetConfig_In* in,
                                    PAVO_Attrib_SetNetAdapterNetConfig_Out* out);
    uint32_t GetNetAdapterNetConfig(PAVO_Attrib_GetNetAdapterNetConfig_In* in,
                                    PAVO_Attrib_GetNetAdapterNetConfig_Out* out);
    uint32_t SetNetAdapterIpConfig(PAVO_Attrib_SetNetAdapterIpConfig_In* in, PAVO_Attrib_SetNetAdapterIpConfig_Out* out);
    uint32_t GetNetAdapterIpConfig(PAVO_Attrib_GetNetAdapterIpConfig_In* in, PAVO_Attrib_GetNetAdapterIpConfig_Out* out);
    // Start routine of every server thread: a heap record {server, argument,
    // routine}, freed when the routine returns.
    static unsigned ThreadLauncher(void* record);

    // Submission thread: reassembles chunks into submissions.
    unsigned WaitSubmission(void* argument);
    // Main thread after start-up: executes submissions until a stop.
    unsigned ProcessSubmission(void* argument);
    // Executes one record of `length` bytes; gives back the reply message and
    // its size when a reply is wanted. 0 when a reply may be sent, else a
    // status and no reply.
    uint32_t ParseSubmission(PAVO_Attrib_Base_In* record, uint32_t length, tagLClientServer_Notification*& message,
                             uint32_t& size);
    // A zeroed message for a record of that type: 0, 2 (no memory) or 3.
    uint32_t AllocateMemoryForNotification(uint32_t type, tagLClientServer_Notification*& message,
                                           PAVO_Attrib_Base_Out*& record, uint32_t& size);
    // Sends the record in chunks of at most 104 bytes; 0 or 265.
    uint32_t SendNotification(tagLClientServer_Notification* message, LDEVICETHREAD_OBJECT* queue,
                              uint32_t timeoutMs, uint32_t size, uint64_t clientTag);

    // The notification switch and the five senders; 0 when sent or not wanted.
    uint32_t ActivateNotifications(uint32_t mask);
    uint32_t FrameTransferredNotification(LDEVICETHREAD_OBJECT* queue, unsigned long frameBufferId,
                                          unsigned long value);
    uint32_t FrameDropNotification(LDEVICETHREAD_OBJECT* queue, unsigned long inputId, unsigned long targetId,
                                   unsigned int count, PAVO_CauseOfDrop cause);
    uint32_t ByteStreamEventNotification(LDEVICETHREAD_OBJECT* queue, uint32_t kind, unsigned long byteStreamId,
                                         PAVO_ByteStreamEventStatus status);
    uint32_t NetAdapterEventNotification(LDEVICETHREAD_OBJECT* queue, uint32_t kind, unsigned long value);
    uint32_t TransferRateEventNotification(LDEVICETHREAD_OBJECT* queue, unsigned long id, unsigned int rate);

    // Asks ProcessSubmission to end (SIGTERM, SIGINT): only an atomic store,
    // safe in a signal handler.
    static void RequestStop();

    // Node release functions of the directories.
    static void FreeTargetIdFrameTargetInfoNode(VlnSimplePair<unsigned long, tagFrameTargetInfo*>* node);
    static void FreeBufferIdFrameBufferInfoNode(VlnSimplePair<unsigned long, tagFrameBufferInfo*>* node);
    static void FreeTransformIdFrameTransformInfoNode(VlnSimplePair<unsigned long, tagFrameTransformInfo*>* node);
    static void FreeDeviceThreadBoolNode(VlnSimplePair<LDEVICETHREAD_OBJECT*, bool>* node);

    // Pixel formats. Ids outside 1-34 and codes outside the table give 0
    // with an error entry (code 1; the family code 12); the scale factors,
    // the HD rule and the capture format cannot fail. Safe on any thread.
    typedef uint32_t TranslatePixelFormatFlag; // bit 0: the odd id of a shared code
    tagLPixelFormat TranslatePixelFormat_PAVOToAurivox(tagPAVO_PixelFormat format);
    tagPAVO_PixelFormat TranslatePixelFormat_AurivoxToPAVO(tagLPixelFormat format, TranslatePixelFormatFlag flag);
    // 1 RGB, 2 YUV, 0 none (id 34 included).
    uint32_t GetColorSpaceFromPixelFormat(tagPAVO_PixelFormat format);
    // Divisors of the planes after the first: 0 above chroma layout 3.
    uint32_t GetWidthScaleFactorFromPixelFormat(tagLPixelFormat format);
    uint32_t GetHeightScaleFactorFromPixelFormat(tagLPixelFormat format);
    // 1 RGB, 2 YUV, 0 none.
    uint32_t GetPixelFormatFamily(tagLPixelFormat format);
    bool IsSizeHD(unsigned int width, unsigned int height);
    tagLPixelFormat GetCapturePixelFormat(const tagLVideo_VidParam& timing);

    // Frame buffers (commands 25 and 27, main thread). `length` is the
    // received record's size, which bounds its inline page list.
    uint32_t CreateFrameBuffer(PAVO_Attrib_CreateFrameBuffer_In* record, PAVO_Attrib_CreateFrameBuffer_Out* reply,
                               uint32_t length);
    uint32_t DestroyFrameBuffer_Wrapper(PAVO_Attrib_DestroyFrameBuffer_In* record,
                                        PAVO_Attrib_DestroyFrameBuffer_Out* reply);
    // Also called by the completion thread (wait 0). With wait set, a queued
    // buffer is polled every 1 ms, at most 10000 times, then 15 and the
    // buffer stays.
    uint32_t DestroyFrameBuffer(unsigned long id, int wait);

    // IP byte streams (commands 33 to 45 and 65, main thread) and their
    // threads: receive (IpByteStreamCapture), decoded pictures
    // (DecoderOutputCapture), delay buffer (DelayBufferOutCapture).
    uint32_t CreateIpByteStream(PAVO_Attrib_CreateIpByteStream_In* in, PAVO_Attrib_CreateIpByteStream_Out* out);
    uint32_t DisconnectIpByteStream_Wrapper(PAVO_Attrib_DisconnectIpByteStream_In* in,
                                            PAVO_Attrib_DisconnectIpByteStream_Out* out);
    uint32_t DeleteIpByteStream(PAVO_Attrib_DeleteIpByteStream_In* in, PAVO_Attrib_DeleteIpByteStream_Out* out);
    uint32_t SetIpByteStreamAutoRecoveryConfig(PAVO_Attrib_SetIpByteStreamAutoRecoveryConfig_In* in,
                                               PAVO_Attrib_SetIpByteStreamAutoRecoveryConfig_Out* out);
    uint32_t GetByteStreamInfo(PAVO_Attrib_GetByteStreamInfo_In* in, PAVO_Attrib_GetByteStreamInfo_Out* out);
    uint32_t CreateDecoder(PAVO_Attrib_CreateDecoder_In* in, PAVO_Attrib_CreateDecoder_Out* out);
    uint32_t DeleteDecoder_Wrapper(PAVO_Attrib_DeleteDecoder_In* in, PAVO_Attrib_DeleteDecoder_Out* out);
    uint32_t GetBoardIpResourceUsage(PAVO_Attrib_GetBoardIpResourceUsage_In* in,
                                     PAVO_Attrib_GetBoardIpResourceUsage_Out* out);
    // Tears a stream down: command 35 (join 1, main thread) or its receive
    // thread on itself (join 0); one of them claims it (bTearingDown).
    // Command 35 meeting the receive thread's own tear-down joins that
    // thread and looks again. The decoded input's targets go first, with
    // every stream thread still running; then the delay-buffer thread, the
    // receive thread (join 1) and the rest. 0, also for an id that names no
    // stream or a stream another caller tears down; else the status of a
    // target delete that gave up, the stream left whole.
    uint32_t DisconnectIpByteStream(unsigned long id, int join);
    // The decoded input's targets go first; when one of them cannot go, its
    // status is returned and nothing else changes. Then the decoded-picture
    // thread is stopped and the stream's records freed.
    uint32_t TerminateDecoderOutThreadAndFreeIpInputResources(unsigned long id, unsigned int index);
    // Takes the decoded input's targets apart (as their deletes do) and,
    // once none is left, its client transforms: 0, or the first failed
    // delete's status (those that could go are gone).
    uint32_t RemoveDecodedInputTargets(uint32_t slotIndex);
    // Stops stream index's delay-buffer thread (command 43): the record is
    // claimed under the stream lock and joined outside it. A thread another
    // caller is joining is left to it; with `waitForOther` (a tear-down,
    // which frees the ring next) the call returns once that join is done,
    // polling 1 ms apart with no lock held. Always 0.
    uint32_t DeleteDecoder(unsigned int index, unsigned long id);
    uint32_t StopDelayBufferThread(uint32_t index, bool waitForOther);
    unsigned IpByteStreamCapture(void* argument);
    unsigned DecoderOutputCapture(void* argument);
    unsigned DelayBufferOutCapture(void* argument);
    uint32_t ParsePictureInfoFlags(tagLH264D_PictureInfo* picture, const DecoderOutInfo* output, unsigned long inputId,
                                   unsigned int slot, unsigned long pictureCount);
    uint32_t StartIPStreamCapture(DelayBufferInfo& input);
    // 0 connected (or stopped first), 15 no network or attempts used up.
    uint32_t CreateLNetStreamer(char* address, unsigned long id, unsigned int limit, int mode, unsigned int delay,
                                tagLNetStreamer_Private** receiver, int multicast, int checkNetwork,
                                unsigned int* port, int index);
    // The wait of `ms` after a failed connection attempt, on the calling
    // receive thread (record `index`; another index has no stop request):
    // slept in steps of at most sc_uiAttemptWaitStepMs, so that its stop
    // request, set by the main thread before it joins the thread, ends the
    // wait after the current step. It holds no lock and needs none to end, so
    // the joining main thread may hold any. False when the stop was asked
    // for, before or during the wait.
    static const uint32_t sc_uiAttemptWaitStepMs = 10;
    bool WaitAfterFailedAttempt(uint32_t ms, int index);
    static int32_t LNetStreamer_EventCallback(void* context, tagLNetStreamer_Private* receiver,
                                              LNetStreamer_EventType* event);

    // Live video inputs (commands 5 to 13, main thread): registration,
    // detection results, the refused timing override, the input's EDID.
    uint32_t GetVideoInputInfo(PAVO_Attrib_GetVideoInputInfo_In* in, PAVO_Attrib_GetVideoInputInfo_Out* out);
    uint32_t GetVideoDetectionResults(PAVO_Attrib_GetVideoDetectionResults_In* in,
                                      PAVO_Attrib_GetVideoDetectionResults_Out* out);
    uint32_t OverrideVideoTimings(PAVO_Attrib_Base_In* in, PAVO_Attrib_OverrideVideoTimings_Out* out);
    uint32_t GetInputEdid(PAVO_Attrib_GetInputEdid_In* in, PAVO_Attrib_GetInputEdid_Out* out);
    uint32_t SetInputEdid(PAVO_Attrib_SetInputEdid_In* in, PAVO_Attrib_SetInputEdid_Out* out);

    // Frame transforms (commands 15, 17 and 19, main thread).
    uint32_t CreateFrameTransform(PAVO_Attrib_CreateFrameTransform_In* in, PAVO_Attrib_CreateFrameTransform_Out* out);
    uint32_t SetFrameTransform(PAVO_Attrib_SetFrameTransform_In* in, PAVO_Attrib_SetFrameTransform_Out* out);
    uint32_t DeleteFrameTransform(PAVO_Attrib_DeleteFrameTransform_In* in, PAVO_Attrib_DeleteFrameTransform_Out* out);

    // Frame targets (commands 21, 23, 29 and 31, main thread).
    uint32_t CreateFrameTarget(PAVO_Attrib_CreateFrameTarget_In* in, PAVO_Attrib_CreateFrameTarget_Out* out);
    uint32_t DeleteFrameTarget(PAVO_Attrib_DeleteFrameTarget_In* in, PAVO_Attrib_DeleteFrameTarget_Out* out);
    uint32_t AddFrameBuffer(PAVO_Attrib_AddFrameBuffer_In* in, PAVO_Attrib_AddFrameBuffer_Out* out);
    uint32_t RemoveFrameBuffer(PAVO_Attrib_RemoveFrameBuffer_In* in, PAVO_Attrib_RemoveFrameBuffer_Out* out);

    PAVOServer(const PAVOServer&) = delete;
    PAVOServer& operator=(const PAVOServer&) = delete;

private:
    // The frame path's own steps, which the commands and the threads run:
    // capture signal and buffers, intermediate buffers, the removal of a
    // target, and the transform or copy of a frame into a client buffer.

    // Refreshes the signal fields of a record from its handle; 0 or 266.
    uint32_t UpdateSignalProperties(VideoInInfo* input);
    // Capture buffers of a live input remade for its current signal (0, 12,
    // 15, 266).
    uint32_t UpdateLVideoInBuffers(InputStreamInfo& slot);
    // Intermediate buffers of the frame path: made over board memory, and
    // discarded onto a list that the completion thread drains once their
    // last device work has completed (in batches of 16).
    LStatus CreateFrameTransformBuf(unsigned int width, unsigned int height, tagLPixelFormat format,
                                    FrameTransformBuf** buffer);
    void DiscardFrameTransformBuf(FrameTransformBuf** buffer);
    void ReleaseDiscardedFrameTransformBufs();
    // Fills a user matrix from nine YCbCr-to-RGB and nine RGB-to-YCbCr
    // coefficients.
    static void PreloadVPUserMatrix(tagLVP_UserDefinedMatrix& matrix, float const* toRgb, float const* fromRgb);
    // The delete's steps for one target (also the tear-down of a decoded
    // input's targets): 0, or the failure's status with `line` set to where
    // it was met. Main thread. Its waits, each up to 100 polls of 10 ms with
    // the input's locks released between them: for capture to stop, for the
    // frame path to leave every target of the input (a later target may be
    // copying this one's shared result) and, for the input's last target, for a
    // hand-back of the completion thread under way; then, with the locks
    // held, for the work on the input's two queues (the device's work and
    // notices, which take no server lock).
    uint32_t RemoveFrameTarget(uint64_t targetId, int& line);
    // Moves a live input's capture format towards the target's preferred
    // one (slot mutex held).
    uint32_t ReevaluateOptimalVideoInCaptureFormat(PAVO_Attrib_CreateFrameTarget_In* in, InputStreamInfo& slot);

    // Live capture (capture thread side): starts capture on the slot's
    // input (0, 12 or 281); destroys the input's capture buffers (0 or 266).
    uint32_t StartVideoInCapture(InputStreamInfo& slot);
    uint32_t DestroyVideoBuffers(VideoInInfo* info, InputStreamInfo& slot);
    // Makes `count` capture buffers of the input's visible size and capture
    // format, and marks them made and new; the device layer's status.
    LStatus CreateVideoBuffers(VideoInInfo* input, uint32_t count);

    // Writes one frame into one client buffer through the target's
    // processing engines (a capture thread). Arguments: the target's copy,
    // its id, the entry to fill, the slot, the field indicator, the indirect
    // flag, an unused buffer, the held buffer (second field; may be null),
    // the frame, and a sync LUID and tag (0: none).
    uint32_t DoFrameTransform(tagFrameTargetInfo const& target, unsigned long targetId,
                              FrameBuffersInTargetEntry* entry, InputStreamInfo& slot, int field, int indirect,
                              LBUFFER_OBJECT* unused, LBUFFER_OBJECT* held, LBUFFER_OBJECT* frame,
                              unsigned long syncLuid, unsigned long syncTag);
    // The delivery region of an entry: its rectangle aligned to whole
    // words of its format, limited to its image's own plane and to the
    // source's width x height (0, 3, or 266 when the image cannot be read).
    uint32_t GetDeliveryRegion(const FrameBuffersInTargetEntry& entry, uint32_t width, uint32_t height,
                               tagLRECT32& region);
    // Copies the region of `source` into the entry's image on the target's
    // blit thread (the PCIe blitter for an image inside a page list), then
    // for a planar buffer raises its frame counter and queues the counter's
    // copy into the status page; 0 or 266.
    uint32_t CopyIntoEntry(const tagFrameTargetInfo& target, FrameBuffersInTargetEntry& entry,
                           LBUFFER_OBJECT* source, const tagLRECT32& region);

    // The video-input commands in the command table's form.
    uint32_t OverrideVideoTimingsCommand(PAVO_Attrib_Base_In* record, uint32_t length, PAVO_Attrib_Base_Out* reply);
    // The slot of a registered input id (the directory lock is taken and
    // released); 0 or 3.
    uint32_t FindInputSlot(uint64_t id, uint32_t& slot);
    // The board connector of the live input in the slot, whose input lock
    // the caller holds; sc_uiNoConnector without record or connector.
    uint32_t InputConnector(uint32_t slot) const;
    // The capture thread of live video input n (argument n).
    unsigned VideoInCapture(void* argument);
    // Frame delivery of one frame of an input to its targets; the status of
    // the last copy or transform, 269 when none ran. Capture threads. The
    // targets served and whether they share a transform's run are taken in
    // one hold of the slot mutex, from the input's record as it is then.
    uint32_t ProcessFrame(unsigned long inputId, FrameInputInfo const& source, int field, LBUFFER_OBJECT* held,
                          LBUFFER_OBJECT* unused, LBUFFER_OBJECT* frame, unsigned long* frameCounter,
                          InputStreamInfo& slot, unsigned long frameStamp, unsigned long syncLuid,
                          unsigned long syncTag);
    // A later target's copy of the first one's shared result becomes the
    // shared buffer's last use (the slot mutex is taken).
    void RecordSharedCopy(InputStreamInfo& slot, uint64_t firstId, FrameTransformBuf* shared,
                          const FrameBuffersInTargetEntry& copy);
    // The region a copy writes: the entry's {left, right, top, bottom} with
    // left and right aligned to the engine's pixel groups, limited to the
    // buffer and to the source; the whole buffer for an empty region. 0, or
    // 3 for 0 bits per pixel or a region left empty by the limits.
    static uint32_t DeliveryRegion(uint32_t left, uint32_t right, uint32_t top, uint32_t bottom,
                                   uint32_t bitsPerPixel, uint32_t width, uint32_t height, uint32_t sourceWidth,
                                   uint32_t sourceHeight, tagLRECT32& region);
    // A plain copy of the frame into the entry's buffer on the target's blit
    // thread; 0, 3, 12 or 266.
    uint32_t DoBlit(tagFrameTargetInfo const& target, FrameBuffersInTargetEntry* entry, InputStreamInfo& slot,
                    LBUFFER_OBJECT* source);
    // Skipped fields between two field counters (16 per frame).
    static uint32_t SkippedFields(uint64_t counter, uint64_t last);
    // The live video input of a slot, null when it holds none.
    static VideoInInfo* LiveInput(InputStreamInfo& slot);
    struct CaptureThreadState;
    // One pass of a capture thread; false for an idle pass.
    bool CapturePass(CaptureThreadState& state);
    // The transform a target runs: its client transform, or the input's
    // default one for a target made on the input (slot mutex held); null
    // when it is gone.
    static const tagFrameTransformInfo* TargetTransform(InputStreamInfo& slot, const tagFrameTargetInfo& target);
    // Every target of the input has a client buffer queued.
    bool InputTargetsReady(uint32_t input);
    // Waits for the work queued on the engines' blit and processing queues,
    // up to `attempts` waits of `timeoutMs` on each (sc_uiUntilRun: until it
    // has run); a failed wait is logged unless one attempt was asked. True
    // when the work of both has run.
    static const uint32_t sc_uiUntilRun = 0xFFFFFFFFu;
    bool WaitEngineWork(const EngineSet& engines, uint32_t timeoutMs, uint32_t attempts);
    // Hands a finished entry's buffer back (destroyed after its transfer, or
    // no longer queued), tells the client on `queue` and frees the entry.
    // The caller holds no slot or completion mutex.
    void HandBackEntry(FrameBuffersInTargetEntry* entry, LDEVICETHREAD_OBJECT* queue);
    // Takes off the discard list and destroys the intermediate buffers last
    // used on the engines' queues, whose work has run.
    void ReleaseDiscardedBuffersOf(const EngineSet& engines);
    // Waits until the device work queued on the slot's targets' blit and
    // processing queues has run, in steps of `timeoutMs`.
    void WaitTargetWork(InputStreamInfo& slot, uint32_t timeoutMs);
    // One pass of the completion thread over the slots; the entries handed back.
    uint32_t CompletionPass();
    // Marks the slot as having completion entries: called with the slot's
    // completion mutex held, by whoever appends to its completion list.
    void MarkCompletionPending(const InputStreamInfo& slot);
    // Hands back the oldest entry of the slot's non-empty completion list
    // when its device work has run (lock: the slot's completion mutex, held;
    // released around the hand-back). True when it did.
    bool HandBackOldest(InputStreamInfo& slot, AutoMutex& lock);
    // One round of the detection thread over the watched inputs; an input
    // whose capture stayed busy stays pending for the next round.
    void WatchDetectionRound(LHandleVideoIn** handles, uint32_t count, bool* pending);
    // The source-change handling of one input; false while its capture
    // stays busy.
    bool HandleSourceChange(uint32_t input);

    friend class PAVOServerTestPeer;
    friend class PAVOServerIpTestPeer;

    // IP byte streams: the threads' state and one pass of each loop.
    struct IpStreamCaptureState;
    struct DelayPacing;
    struct DecoderOutputState
    {
        uint32_t uiIndex;
        uint64_t ui64PictureCount;
        PAVOThreadProfile* poProfile; // null while profiling is off
    };
    void IpStreamCapturePass(IpStreamCaptureState& state);
    // False when the stop request ends the thread.
    bool DecoderOutputPass(DecoderOutputState& state);
    void DelayBufferPass(uint32_t index, DelayPacing& pacing);
    void ReleaseHeldPictures(LH264D_OBJECT* decoder, DelayPacing& pacing);
    // Gives a decoded picture back: -11 retried every 1 ms, at most 100
    // times; 0, or 266 and the picture is counted lost.
    uint32_t ReleaseDecodedPicture(LH264D_OBJECT* decoder, tagLH264D_PictureInfo* picture, bool* retried = nullptr);
    // The same, its retries marked on failure bit `retriedBit` of the
    // profile (when not null) and its failure on the bit after.
    void ReleaseProfiledPicture(LH264D_OBJECT* decoder, tagLH264D_PictureInfo* picture, PAVOThreadProfile* profile,
                                uint32_t retriedBit);
    // The frame path's delivery of one decoded picture (frame processing).
    uint32_t DeliverDecodedPicture(uint32_t index, DelayBufferInfo& copy, LBUFFER_OBJECT* current,
                                   LBUFFER_OBJECT* previous, LBUFFER_OBJECT* picture, uint64_t* frameCounter,
                                   uint64_t dueUs);
    // The receive thread's connection steps.
    void IpStreamConnect(IpStreamCaptureState& state);
    void IpStreamReceive(IpStreamCaptureState& state);
    void IpStreamStoreReceiver(IpStreamCaptureState& state);
    void IpStreamGiveUp(IpStreamCaptureState& state, uint32_t kind, uint32_t status);
    void ReleaseHeldMedia(IpStreamCaptureState& state, bool lostConnection = false);
    // Frees every stream's records after its threads were stopped (shutdown).
    void ReleaseIpByteStreams();
    // True when stream index i is free for a new stream; a receive thread
    // that tore its own stream down is joined first.
    bool ReapIpStreamThread(uint32_t index);
    uint32_t SendByteStreamEvent(uint32_t kind, uint64_t id, uint32_t status);
    void SetOutputState(uint32_t slot, uint32_t state);
    // The input slot of byte stream `id`, looked up under the directory lock.
    bool FindByteStreamSlot(uint64_t id, uint32_t& slotIndex);
    // Waits, with the slot's input lock held by `input`, until the decoded
    // stream's picture format and frame rate are known: the stream's record,
    // or null with 15 (still unknown after about 10 s) or 3 (removed).
    DelayBufferInfo* WaitStreamDescribed(InputStreamInfo& slot, AutoMutex& input, uint32_t& status);
    // The stream's frame rate rounded to whole pictures per second, 0 unless
    // the stream itself gave it.
    static uint32_t DecodedFrameRate(const DelayBufferInfo& delay);
    // The detection results of a decoded stream (input lock held).
    uint32_t DecodedDetectionResults(InputStreamInfo& slot, AutoMutex& input,
                                     PAVO_Attrib_GetVideoDetectionResults_Out* out);

    typedef unsigned (PAVOServer::*Routine)(void*);
    struct ThreadStart
    {
        PAVOServer* poServer;
        uint64_t uiArgument;
        Routine pfnRoutine;
    };

    // A command: its type, the size of its _In record, and how it runs.
    typedef uint32_t (PAVOServer::*Handler)(PAVO_Attrib_Base_In*, uint32_t, PAVO_Attrib_Base_Out*);
    struct Command
    {
        uint32_t uiType;
        uint32_t uiInSize;
        Handler pfnHandler;
    };
    static const Command* FindCommand(uint32_t type);

    // The checks every handler makes first: record present, its type, a
    // reply record exactly when one is wanted, the record's length; 0 or 3.
    uint32_t CheckRequest(const PAVO_Attrib_Base_In* record, uint32_t length, const PAVO_Attrib_Base_Out* reply);
    uint32_t ActivateNotificationsCommand(PAVO_Attrib_Base_In* record, uint32_t length, PAVO_Attrib_Base_Out* reply);
    uint32_t GetOldestErrorCommand(PAVO_Attrib_Base_In* record, uint32_t length, PAVO_Attrib_Base_Out* reply);
    uint32_t GetSharedBufferBusAddressCommand(PAVO_Attrib_Base_In* record, uint32_t length,
                                              PAVO_Attrib_Base_Out* reply);
    // The frame-buffer commands in the command table's form.
    uint32_t CreateFrameBufferCommand(PAVO_Attrib_Base_In* record, uint32_t length, PAVO_Attrib_Base_Out* reply);
    uint32_t DestroyFrameBufferCommand(PAVO_Attrib_Base_In* record, uint32_t length, PAVO_Attrib_Base_Out* reply);
    // The steps of CreateFrameBuffer after its entry line; the record in
    // `info` gets the objects and descriptors made.
    uint32_t MakeFrameBuffer(const PAVO_Attrib_CreateFrameBuffer_In& record, uint32_t length,
                             tagFrameBufferInfo& info);
    uint32_t MakePlanarImage(const PAVO_Attrib_CreateFrameBuffer_In& record, tagFrameBufferInfo& info);
    uint32_t MakeDescribedImage(const PAVO_Attrib_CreateFrameBuffer_In& record, uint32_t length,
                                uint32_t bytesPerPixel, tagFrameBufferInfo& info);
    // The request's pitch holds a line of each plane of the format (the first
    // plane at `bytesPerPixel`).
    bool PitchHoldsLines(const PAVO_Attrib_CreateFrameBuffer_In& record, tagLPixelFormat format,
                         uint32_t bytesPerPixel);
    // LBuffer_Create with one more try; 0, 266 or 6.
    uint32_t CreateBufferObject(void* description, LBUFFER_OBJECT*& buffer, bool clearCacheFirst);
    // A handle value the server issued and still holds.
    bool IsIssuedBufferHandle(uint64_t value) const;
    // Destroys what the record holds (not its image when it is the
    // client's); the record itself stays.
    static void ReleaseFrameBufferObjects(tagFrameBufferInfo& info);
    // A command handler of the form Handler(In*, Out*) in the table: a record
    // shorter than its _In record reaches the handler as no request.
    template <typename In, typename Out, uint32_t (PAVOServer::*Handler)(In*, Out*)>
    uint32_t Dispatch(PAVO_Attrib_Base_In* record, uint32_t length, PAVO_Attrib_Base_Out* reply);
    // Type 67: the maintenance reboot, whose reply has the layout of type 62.
    uint32_t RebootInMaintenanceModeCommand(PAVO_Attrib_Base_In* record, uint32_t length, PAVO_Attrib_Base_Out* reply);
    // The entry line of a command, written to the system log while the
    // steady-state (steady) or non-steady-state switch is on.
    void LogCommandEntry(bool steady, const char* format, ...) __attribute__((format(printf, 3, 4)));
    // The result line of a command under the same switch.
    void LogCommandResult(bool steady, const char* command, uint32_t status);
    // The end of a command: its result line under the same switch, and a
    // failure into the error log under the command's name with `code`
    // (0xFFFFFFFF: the status itself).
    uint32_t EndCommand(bool steady, const char* command, int line, uint32_t status, uint32_t code);
    // The common checks of a command record: present, of the command's type,
    // with a reply record exactly when one is wanted.
    template <typename In> static bool IsValidRequest(const In* in, uint32_t type, const void* out)
    {
        return in != nullptr && in->oBase.eType == type && (in->oBase.uiReplyWanted == 1) == (out != nullptr);
    }
    // An input fed by an IP stream's decoder (bit 53 of its id).
    static bool IsIpInput(uint64_t id) { return (id & PAVO_DECODED_INPUT_BIT) != 0; }
    // The input slot an id directory holds for `id`, read under the
    // directory's mutex; with `remove` the entry goes too. False when the
    // directory has no entry for the id.
    template <typename Directory>
    bool FindInDirectory(SHMutex* lock, Directory& directory, uint64_t id, uint32_t& slotIndex, bool remove = false)
    {
        AutoMutex guard(*this, lock);
        guard.Lock();
        auto* entry = directory.Find(id);
        if (entry == nullptr)
            return false;
        slotIndex = entry->value;
        if (remove)
            directory.Remove(entry);
        return true;
    }

    // Removes the directory's entry for `id` only while it still names
    // `slotIndex`: an owner that waited since it looked the id up leaves an
    // entry a new owner has taken alone.
    template <typename Directory>
    void RemoveDirectoryEntryOf(SHMutex* lock, Directory& directory, uint64_t id, uint32_t slotIndex)
    {
        AutoMutex guard(*this, lock);
        guard.Lock();
        auto* entry = directory.Find(id);
        if (entry != nullptr && entry->value == slotIndex)
            directory.Remove(entry);
    }

    // The frame commands in the command table's form.
    uint32_t AddFrameBufferCommand(PAVO_Attrib_Base_In* record, uint32_t length, PAVO_Attrib_Base_Out* reply);
    uint32_t RemoveFrameBufferCommand(PAVO_Attrib_Base_In* record, uint32_t length, PAVO_Attrib_Base_Out* reply);
    // Fills the two colour matrices (construction).
    void PreloadColourMatrices();
    // Frees what the frame tables still hold at destruction: the engines of
    // every input and the discarded intermediate buffers.
    void ReleaseFrameResources();
    // Makes the input's engines in their fixed order (0 or 266; nothing is
    // left on failure) and destroys them.
    uint32_t CreateInputEngines(EngineSet& engines);
    void DestroyInputEngines(InputStreamInfo& slot, EngineSet& engines);
    // Waits with the slot mutex released between 10 ms sleeps until an IP
    // input's stream description is known: 0, 3 (input gone) or 15 (bound).
    uint32_t WaitForStreamDescription(InputLocks& locks, InputStreamInfo& slot);
    // One pass over the discard list: releases up to 16 buffers whose work
    // has completed; the number released.
    uint32_t ReleaseDiscardedBatch();
    // Destroys an intermediate buffer's object now (code 266 on failure).
    void DestroyFrameTransformBuf(FrameTransformBuf*& buffer);
    // Has the processing thread wait for the buffer's earlier use (0 or 266).
    uint32_t WaitForBufferUse(LDEVICETHREAD_OBJECT* processing, const FrameTransformBuf& buffer);
    // Puts a new intermediate buffer into the live target under the slot
    // mutex and discards the one it replaces; false (and the new buffer
    // destroyed) when the target is gone.
    bool StoreTargetBuffer(InputStreamInfo& slot, unsigned long targetId, bool weave, uint32_t index,
                           FrameTransformBuf* buffer);
    // Moves the live target to its other field buffer; false when it is gone.
    bool AdvanceWeaveIndex(InputStreamInfo& slot, unsigned long targetId, uint32_t index);

    // Takes every queued submission off the list and executes it.
    void ServeQueued();
    // Takes a spin lock; with performance logging on the wait is check point 22.
    void LockSpin(SHSpinLock* lock);
    // Receives one submission (queued when complete); false when nothing arrived.
    bool ReceiveSubmission();
    // One chunk into the entry being received; false drops the entry.
    bool ReceiveChunk(SubmissionEntry& entry, const PAVO_MessageHead& head);

    // The staged service threads: name themselves, then wait for the stop flag.
    unsigned MonitorDetectionEvents(void* argument);
    unsigned WaitForCompletion(void* argument);
    // The detection thread's handles: taken by Initialize before the thread
    // starts, released only while no detection thread runs.
    void TakeDetectionHandles();
    void ReleaseDetectionHandles();

    bool StartThread(Routine routine, uint64_t argument, SHCpuThread*& thread);
    // Stops and joins one per-slot thread.
    void StopThread(ThreadRecord& record);
    // Every lock, event and the services object were made.
    bool AllObjectsMade() const;
    // Allocates, fills and sends one notification record.
    uint32_t SendNotificationRecord(LDEVICETHREAD_OBJECT* queue, uint32_t kind, uint64_t value1, uint64_t value2,
                                    uint32_t value3, uint32_t value4);
    bool IsStopping() const;

    void LogError(const char* function, int line, uint32_t code);
    // The code, then code 1 and the assertion line of a failed mandatory step.
    void LogAssert(const char* function, const char* file, int line, uint32_t code);

    DebugFlags m_oDebugFlags;
    OsServices m_oOs;
    PAVOErrorLogger m_oErrorLog;
    PAVOPerfLogger m_oPerfLog;
    NetConfig* m_poNetConfig;
    PlatformInfo* m_poPlatformInfo;
    PavoProductInfo m_oProductInfo;
    LDEVICE_OBJECT* m_poDevice;
    LSERVER_OBJECT* m_poServer;
    LDEVICETHREAD_OBJECT* m_poMainDeviceThread;
    VlnSimpleList m_oSubmissions;
    SHSpinLock* m_poSubmissionLock;
    SHSpinLock* m_poEngineLock;
    SHEvent* m_poSubmissionEvent;
    SHMutex* m_poFrameBufferLock;
    SHCpuThread* m_poSubmissionThread;
    SHCpuThread* m_poDetectionThread;
    SHEvent* m_poDetectionEvent;
    // The detection thread's input handles: taken by Initialize before the
    // thread starts, so a source change the moment the server is up is still
    // seen; released once the thread has been joined.
    LHandleVideoIn* m_apoDetectionHandles[sc_uiPerKindSlots];
    uint32_t m_uiDetectionHandles;
    SHSpinLock* m_poSendLock;
    std::atomic<uint32_t> m_uiStop;
    std::atomic<uint32_t> m_uiActiveNotifications;
    std::atomic<uint8_t> m_ucClientId;
    SHCpuThread* m_poCompletionThread;
    // The target table: each input's frame path reads all of it under its
    // own slot mutex while the main thread writes under another's, so its
    // entries are atomics (0: free).
    std::atomic<uint64_t> m_aui64TargetSlots[sc_uiPerKindSlots];
    ThreadRecord m_aoVideoInThreads[sc_uiPerKindSlots];
    ThreadRecord m_aoByteStreamThreads[sc_uiPerKindSlots];
    ByteStreamQueueState m_aoByteStreamQueues[sc_uiPerKindSlots];
    ThreadRecord m_aoDecoderOutputThreads[sc_uiPerKindSlots];
    ThreadRecord m_aoDelayBufferThreads[sc_uiPerKindSlots];
    uint32_t m_auiEngineRuns[2];
    TargetBufferChecker m_oTargetBufferChecker;
    // The next default transform id: starts at 1 and only grows.
    uint64_t g_uiDefaulTransformID;
    tagLVP_UserDefinedMatrix m_aoColourMatrices[2];
    FrameBufferMap m_oFrameBuffers;
    BufferCache m_oBufferCache;
    LBUFFER_OBJECT* m_poSharedBuffer;
    uint8_t* m_pucSharedBufferAddress;
    uint64_t m_ui64SharedBufferBusAddress;
    bool m_bSharedBufferOnBus;
    InputStreamInfo m_aoInputs[sc_uiInputSlots];
    // One bit per input slot, set when an entry is appended to the slot's
    // completion list and cleared by the completion pass when it finds the
    // list empty, both under the slot's completion mutex: a pass visits only
    // the slots whose bit it sees, so an idle pass reads these words alone.
    std::atomic<uint64_t> m_aui64CompletionPending[sc_uiInputSlots / 64] = {};
    SHMutex* m_poByteStreamDirectoryLock;
    VlnFlatMap<unsigned long, unsigned int, 128u> m_oByteStreamDirectory;
    SHMutex* m_poInputDirectoryLock;
    VlnFlatMap<unsigned long, unsigned int, 256u> m_oInputDirectory;
    SHMutex* m_poTransformDirectoryLock;
    VlnFlatMap<unsigned long, unsigned int, 128u> m_oTransformDirectory;
    SHMutex* m_poTargetDirectoryLock;
    VlnFlatMap<unsigned long, unsigned int, 128u> m_oTargetDirectory;
    uint64_t m_ui64MeasuredFrameId;
    VlnSimpleList m_oDiscardedBuffers;
    SHMutex* m_poDiscardedBuffersLock;
    PavoTemperatureSensors m_oTemperatureSensors;

    static std::atomic<uint32_t> ms_uiStopRequested;
};

template <typename In, typename Out, uint32_t (PAVOServer::*Handler)(In*, Out*)>
uint32_t PAVOServer::Dispatch(PAVO_Attrib_Base_In* record, uint32_t length, PAVO_Attrib_Base_Out* reply)
{
    In* in = record != nullptr && length >= sizeof(In) ? reinterpret_cast<In*>(record) : nullptr;
    return (this->*Handler)(in, reinterpret_cast<Out*>(reply));
}

// Reads the debug switches of the command line ("-d <bits>", repeated).
void ParseCommandLine(int argc, char** argv, PAVOServer::DebugFlags* flags);

#define PAVO_LOG_ERROR(code) LogError(__func__, __LINE__, (code))
// The path an assertion line names: the server part the source belongs to,
// set per file by the build.
#ifndef PAVO_SOURCE_PATH
#define PAVO_SOURCE_PATH "PAVO/Src/pavoServer"
#endif
#define PAVO_LOG_ASSERT(code) LogAssert(__func__, PAVO_SOURCE_PATH, __LINE__, (code))
