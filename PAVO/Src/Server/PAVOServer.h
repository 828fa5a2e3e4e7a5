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
#include "PAVOProtocol.h"
#include "PAVOIpProtocol.h"
#include "PavoProductInfo.h"
#include "PlatformInfo.h"
#include "VlnFlatMap.h"
#include "VlnSimpleList.h"
#include "VlnSimpleMap.h"


// The monotonic clock in microseconds; a sleep of that many microseconds.
uint64_t GetMonoTimeUsec();
void SleepUsec(uint32_t usec);

// Which targets have a client buffer queued (filled by the target commands);
// its spin lock is the innermost lock of the server.
class TargetBufferChecker
{
public:
    TargetBufferChecker() : m_poLock(nullptr), m_poOs(nullptr) {}
    // Creates the spin lock; false when it could not be made.
    bool Init(OsServices& os);
    void Release();
    bool IsReady() const { return m_poLock != nullptr; }

    TargetBufferChecker(const TargetBufferChecker&) = delete;
    TargetBufferChecker& operator=(const TargetBufferChecker&) = delete;

private:
    SHSpinLock* m_poLock;
    OsServices* m_poOs;
};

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
    struct ThreadRecord
    {
        SHCpuThread* poThread;
        uint64_t uiId;
        std::atomic<uint32_t> uiStopRequest;
    };

    struct ByteStreamQueueState
    {
        SHSpinLock* poLock;
        uint32_t uiWord0;
        uint32_t uiWord1;
        uint32_t uiCount;
    };

    // The frame source of an input slot.
    class FrameInputInfo
    {
    public:
        FrameInputInfo() : ui64InputId(0) {}
        virtual ~FrameInputInfo() {}
        uint64_t ui64InputId;
        // The source's picture: state 1 = deliver; the frame and buffer sizes,
        // pixel format and colour space (a decoded stream fills them from its
        // stream information).
        uint32_t uiState = 0;
        uint32_t uiInterlaced = 0;
        uint32_t uiFrameWidth = 0;
        uint32_t uiFrameHeight = 0;
        uint32_t uiBufferWidth = 0;
        uint32_t uiBufferHeight = 0;
        tagLPixelFormat ePixelFormat = static_cast<tagLPixelFormat>(0);
        uint32_t uiColourSpace = 0;
    };

    // A registered live video input.
    class VideoInInfo : public FrameInputInfo
    {
    public:
        VideoInInfo() : poHandle(nullptr), uiBuffersExist(0), uiNewBuffers(0) {}
        LHandleVideoIn* poHandle;
        uint32_t uiBuffersExist;
        uint32_t uiNewBuffers;
    };

    // The delay buffer of a decoded IP byte stream (PAVOIpRecords.h).
    class DelayBufferInfo;
    struct DelayPicture;

    struct tagFrameTransformInfo
    {
        uint64_t ui64Id;
    };

    struct FrameBuffersInTargetEntry : public VlnListEntry
    {
    };

    struct FrameTransformBuf
    {
        LBUFFER_OBJECT* poBuffer;
    };

    struct tagFrameTargetInfo
    {
        uint64_t ui64InputId;
        FrameTransformBuf* apoWeaveBuffers[2];
        VlnSimpleList* poBufferQueue;
        FrameTransformBuf* apoTransformBuffers[2];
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

    struct FrameTransformBufListEntry : public VlnListEntry
    {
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
        TransformMap oTransforms;
        TargetMap oTargets;
        SHMutex* poCompletionLock;
        VlnSimpleList* poCompletionList;
        SHMutex* poDeviceThreadLock;
        DeviceThreadMap oDeviceThreads;
        std::atomic<uint32_t> uiBuffersQueued; // read by the capture and stream threads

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

    static const uint32_t sc_uiInputSlots = 256;
    static const uint32_t sc_uiPerKindSlots = 128;
    static const uint32_t sc_uiSharedBufferSize = 0x400000;
    static const uint64_t sc_ui64NoBusAddress = 0xFFFFFFFFull;
    static const uint32_t sc_uiMutexAttemptMs = 600000;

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
    // Tears a stream down: command 35 (join 1) or its receive thread (join 0).
    uint32_t DisconnectIpByteStream(unsigned long id, int join);
    uint32_t TerminateDecoderOutThreadAndFreeIpInputResources(unsigned long id, unsigned int index);
    uint32_t DeleteDecoder(unsigned int index, unsigned long id);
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
    static int32_t LNetStreamer_EventCallback(void* context, tagLNetStreamer_Private* receiver,
                                              LNetStreamer_EventType* event);

    PAVOServer(const PAVOServer&) = delete;
    PAVOServer& operator=(const PAVOServer&) = delete;

private:
    friend class PAVOServerTestPeer;
    friend class PAVOServerIpTestPeer;

    // IP byte streams: the threads' state and one pass of each loop.
    struct IpStreamCaptureState;
    struct DelayPacing;
    struct DecoderOutputState
    {
        uint32_t uiIndex;
        uint64_t ui64PictureCount;
    };
    void IpStreamCapturePass(IpStreamCaptureState& state);
    // False when the stop request ends the thread.
    bool DecoderOutputPass(DecoderOutputState& state);
    void DelayBufferPass(uint32_t index, DelayPacing& pacing);
    void ReleaseHeldPictures(LH264D_OBJECT* decoder, DelayPacing& pacing);
    // Gives a decoded picture back: -11 retried every 1 ms, at most 100
    // times; 0, or 266 and the picture is counted lost.
    uint32_t ReleaseDecodedPicture(LH264D_OBJECT* decoder, tagLH264D_PictureInfo* picture);
    // The frame path's delivery of one decoded picture (frame processing).
    uint32_t DeliverDecodedPicture(uint32_t index, DelayBufferInfo& copy, LBUFFER_OBJECT* current,
                                   LBUFFER_OBJECT* previous, LBUFFER_OBJECT* picture, uint64_t* frameCounter,
                                   uint64_t dueUs);
    // The receive thread's connection steps.
    void IpStreamConnect(IpStreamCaptureState& state);
    void IpStreamReceive(IpStreamCaptureState& state);
    void IpStreamStoreReceiver(IpStreamCaptureState& state);
    void IpStreamGiveUp(IpStreamCaptureState& state, uint32_t kind, uint32_t status);
    void ReleaseHeldMedia(IpStreamCaptureState& state);
    // Frees every stream's records after its threads were stopped (shutdown).
    void ReleaseIpByteStreams();
    // True when stream index i is free for a new stream; a receive thread
    // that tore its own stream down is joined first.
    bool ReapIpStreamThread(uint32_t index);
    uint32_t SendByteStreamEvent(uint32_t kind, uint64_t id, uint32_t status);
    void SetOutputState(uint32_t slot, uint32_t state);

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
    // LBuffer_Create with one more try; 0, 266 or 6.
    uint32_t CreateBufferObject(void* description, LBUFFER_OBJECT*& buffer, bool clearCacheFirst);
    // A handle value the server issued and still holds.
    bool IsIssuedBufferHandle(uint64_t value) const;
    // Destroys what the record holds (not its image when it is the
    // client's); the record itself stays.
    static void ReleaseFrameBufferObjects(tagFrameBufferInfo& info);
    // A command whose handler comes later: invalid request.
    uint32_t StagedCommand(PAVO_Attrib_Base_In* record, uint32_t length, PAVO_Attrib_Base_Out* reply);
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
    SHSpinLock* m_poSendLock;
    std::atomic<uint32_t> m_uiStop;
    std::atomic<uint32_t> m_uiActiveNotifications;
    std::atomic<uint8_t> m_ucClientId;
    SHCpuThread* m_poCompletionThread;
    uint64_t m_aui64TargetSlots[sc_uiPerKindSlots];
    ThreadRecord m_aoVideoInThreads[sc_uiPerKindSlots];
    ThreadRecord m_aoByteStreamThreads[sc_uiPerKindSlots];
    ByteStreamQueueState m_aoByteStreamQueues[sc_uiPerKindSlots];
    ThreadRecord m_aoDecoderOutputThreads[sc_uiPerKindSlots];
    ThreadRecord m_aoDelayBufferThreads[sc_uiPerKindSlots];
    uint32_t m_auiEngineRuns[2];
    TargetBufferChecker m_oTargetBufferChecker;
    tagLVP_UserDefinedMatrix m_aoColourMatrices[2];
    FrameBufferMap m_oFrameBuffers;
    BufferCache m_oBufferCache;
    LBUFFER_OBJECT* m_poSharedBuffer;
    uint8_t* m_pucSharedBufferAddress;
    uint64_t m_ui64SharedBufferBusAddress;
    bool m_bSharedBufferOnBus;
    InputStreamInfo m_aoInputs[sc_uiInputSlots];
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
#define PAVO_LOG_ASSERT(code) LogAssert(__func__, __FILE__, __LINE__, (code))
