// The server object's life: construction of its tables and locks, start-up
// against board 0 and the server channel, the service threads, and the
// shutdown that stops every thread before the tables are freed.
#include "PAVOServer.h"

#include <cstdio>
#include <cstring>
#include <ctime>
#include <new>

#include "OsMemIntf.h"
#include "PavoNetworkStatus.h"
#include "VlnAssert.h"

// Builds, starts and takes down the server object in three separate steps. The constructor only
// records what it could create, Initialize judges that through AllObjectsMade, opens the board
// objects and the client channel, and launches the three service threads last. Each launch passes
// through StartThread and ThreadLauncher, which hand a small start record from one thread to the
// other. TerminateAllThreads has to run before the destructor once threads were started, because
// the destructor frees the tables and locks without joining the service threads itself. Two stop
// flags exist: m_uiStop belongs to the object and is set by TerminateAllThreads, while the static
// flag here merely records a request.
std::atomic<uint32_t> PAVOServer::ms_uiStopRequested(0);

namespace
{
// Supported device-layer versions: major 0, minor up to 21.
const uint32_t sc_uiMaxMinor = 21;
} // namespace

// Reads the monotonic clock, so intervals stay right when the wall clock is set. The result is cut
// to whole microseconds: 12 s and 345678901 ns give 12345678.
uint64_t GetMonoTimeUsec()
{
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<uint64_t>(now.tv_sec) * 1000000u + static_cast<uint64_t>(now.tv_nsec) / 1000u;
}

// Splits the time because nanosleep refuses a nanosecond part of a full second or more: 2500000
// becomes 2 s and 500000000 ns.
void SleepUsec(uint32_t usec)
{
    timespec span;
    span.tv_sec = usec / 1000000u;
    span.tv_nsec = static_cast<long>(usec % 1000000u) * 1000;
    // When a signal interrupts the sleep, nanosleep writes the remaining time back into span, so
    // the loop sleeps only the rest and not the whole span again.
    while (nanosleep(&span, &span) != 0)
    {
    }
}

// The entry owns its payload, so deleting an entry, as DeleteAll does for submissions still queued
// at the end, also ends the life of its bytes.
PAVOServer::SubmissionEntry::~SubmissionEntry()
{
    OsMemIntf::Free(pucPayload);
}

// Valid only for a slot whose input is a video input, because the cast is unchecked; the
// destructor tests bit 53 of the input id first. The record itself stays and is deleted by the
// caller. Clearing the handle at the end makes a second call do nothing.
void PAVOServer::InputStreamInfo::FreeVideoInResources()
{
    VideoInInfo* input = static_cast<VideoInInfo*>(poFrameInput);
    if (input == nullptr || input->poHandle == nullptr)
        return;
    if (input->uiBuffersExist != 0)
    {
        // The buffers go before the handle, since destroying them still needs it.
        LVideoIn_DestroyBuffers(input->poHandle);
        input->uiBuffersExist = 0;
        input->uiNewBuffers = 0;
    }
    LVideoIn_ReleaseHandle(input->poHandle);
    input->poHandle = nullptr;
}

// Ignores the result of every creation, as a constructor has no return value to report it with.
// The handles start as null so that AllObjectsMade can later recognise one that was not made.
PAVOServer::PAVOServer()
    : m_oDebugFlags(), m_oOs(), m_oErrorLog(), m_oPerfLog(), m_poNetConfig(nullptr), m_poPlatformInfo(nullptr),
      m_poDevice(nullptr), m_poServer(nullptr), m_poMainDeviceThread(nullptr), m_oSubmissions(),
      m_poSubmissionLock(nullptr), m_poEngineLock(nullptr), m_poSubmissionEvent(nullptr),
      m_poFrameBufferLock(nullptr), m_poSubmissionThread(nullptr), m_poDetectionThread(nullptr),
      m_poDetectionEvent(nullptr), m_apoDetectionHandles(), m_uiDetectionHandles(0), m_poSendLock(nullptr),
      m_uiStop(0), m_uiActiveNotifications(0),
      m_ucClientId(0), m_poCompletionThread(nullptr), m_aui64TargetSlots(), m_auiEngineRuns(),
      m_oTargetBufferChecker(m_oOs), g_uiDefaulTransformID(1), m_aoColourMatrices(), m_oFrameBuffers(),
      m_oBufferCache(m_oOs),
      m_poSharedBuffer(nullptr), m_pucSharedBufferAddress(nullptr), m_ui64SharedBufferBusAddress(sc_ui64NoBusAddress),
      m_bSharedBufferOnBus(false), m_poByteStreamDirectoryLock(nullptr), m_poInputDirectoryLock(nullptr),
      m_poTransformDirectoryLock(nullptr), m_poTargetDirectoryLock(nullptr), m_ui64MeasuredFrameId(0),
      m_poDiscardedBuffersLock(nullptr), m_oTemperatureSensors()
{
    for (std::atomic<uint64_t>& target : m_aui64TargetSlots)
        target.store(0);
    // The four thread tables share the length sc_uiPerKindSlots, so one loop can reset them all. A
    // null poThread marks a free slot, and StopThread relies on that.
    ThreadRecord* kinds[] = {m_aoVideoInThreads, m_aoByteStreamThreads, m_aoDecoderOutputThreads,
                             m_aoDelayBufferThreads};
    for (ThreadRecord* records : kinds)
    {
        for (uint32_t i = 0; i < sc_uiPerKindSlots; ++i)
        {
            records[i].poThread = nullptr;
            records[i].uiId = 0;
            records[i].uiStopRequest.store(0);
            records[i].bStopping = false;
        }
    }
    for (ByteStreamQueueState& queue : m_aoByteStreamQueues)
        queue = ByteStreamQueueState();
    for (InputStreamInfo& slot : m_aoInputs)
    {
        slot.poSlotLock = nullptr;
        slot.poByteStream = nullptr;
        slot.poReceiveSide = nullptr;
        slot.poDecoderOutputLock = nullptr;
        slot.poOutputSide = nullptr;
        slot.poInputLock = nullptr;
        slot.poFrameInput = nullptr;
        slot.poCompletionLock = nullptr;
        slot.poCompletionList = nullptr;
        slot.poDeviceThreadLock = nullptr;
        slot.uiBuffersQueued = 0;
        slot.uiHandingBack = 0;
        slot.bTearingDown = false;
    }
    // Locks are made only after the resets above. Assigning a fresh ByteStreamQueueState later
    // would overwrite poLock and lose the lock.
    for (ByteStreamQueueState& queue : m_aoByteStreamQueues)
        m_oOs.SpinLock_Create(queue.poLock);
    for (InputStreamInfo& slot : m_aoInputs)
    {
        m_oOs.Mutex_Create(slot.poSlotLock);
        m_oOs.Mutex_Create(slot.poDecoderOutputLock);
        m_oOs.Mutex_Create(slot.poInputLock);
        m_oOs.Mutex_Create(slot.poCompletionLock);
        m_oOs.Mutex_Create(slot.poDeviceThreadLock);
    }
    m_oOs.SpinLock_Create(m_poSubmissionLock);
    m_oOs.SpinLock_Create(m_poEngineLock);
    m_oOs.Event_Create(m_poSubmissionEvent);
    m_oOs.SpinLock_Create(m_poSendLock);
    m_oOs.Mutex_Create(m_poDiscardedBuffersLock);
    m_oOs.Mutex_Create(m_poFrameBufferLock);
    m_oOs.Mutex_Create(m_poByteStreamDirectoryLock);
    m_oOs.Mutex_Create(m_poInputDirectoryLock);
    m_oOs.Mutex_Create(m_poTransformDirectoryLock);
    m_oOs.Mutex_Create(m_poTargetDirectoryLock);
    m_poNetConfig = pavoNetConfig_Create();
    m_poPlatformInfo = pavoPlatformInfo_Create();
    m_oTargetBufferChecker.Init();
    PreloadColourMatrices();
    // A creation that failed is found by Initialize, before any thread runs.
}

// Also has to cope with an object whose start-up stopped halfway, which is why the board objects
// are tested before they are given back. No thread may still use the tables, because the locks
// that guard them are destroyed along the way.
PAVOServer::~PAVOServer()
{
    // Held only while no detection thread runs: never started, or joined.
    if (m_poDetectionThread == nullptr)
        ReleaseDetectionHandles();
    ReleaseFrameResources();
    m_oTargetBufferChecker.Release();
    m_oOs.SpinLock_Destroy(m_poSubmissionLock);
    m_oOs.SpinLock_Destroy(m_poEngineLock);
    m_oOs.SpinLock_Destroy(m_poSendLock);
    m_oOs.Event_Destroy(m_poSubmissionEvent);
    m_oSubmissions.DeleteAll();
    for (InputStreamInfo& slot : m_aoInputs)
    {
        // The byte-stream records are made and freed by the stream commands;
        // a live video input gives back its capture buffers and handle.
        if (slot.poFrameInput != nullptr && (slot.poFrameInput->ui64InputId & (1ull << 53)) == 0)
            slot.FreeVideoInResources();
        delete slot.poFrameInput;
        slot.poFrameInput = nullptr;
        // Entries still waiting for completion go with their list.
        if (slot.poCompletionList != nullptr)
            slot.poCompletionList->DeleteAll();
        delete slot.poCompletionList;
        slot.poCompletionList = nullptr;
        m_oOs.Mutex_Destroy(slot.poSlotLock);
        m_oOs.Mutex_Destroy(slot.poDecoderOutputLock);
        m_oOs.Mutex_Destroy(slot.poInputLock);
        m_oOs.Mutex_Destroy(slot.poCompletionLock);
        m_oOs.Mutex_Destroy(slot.poDeviceThreadLock);
        // Empty hands each node to the given function, which frees the node and, for transforms
        // and targets, the record it points to.
        slot.oTransforms.Empty(FreeTransformIdFrameTransformInfoNode);
        slot.oDefaultTransforms.Empty(FreeTransformIdFrameTransformInfoNode);
        slot.oTargets.Empty(FreeTargetIdFrameTargetInfoNode);
        slot.oDeviceThreads.Empty(FreeDeviceThreadBoolNode);
    }
    m_oFrameBuffers.Empty(FreeBufferIdFrameBufferInfoNode);
    m_oOs.Mutex_Destroy(m_poDiscardedBuffersLock);
    m_oOs.Mutex_Destroy(m_poFrameBufferLock);
    m_oOs.Mutex_Destroy(m_poByteStreamDirectoryLock);
    m_oOs.Mutex_Destroy(m_poInputDirectoryLock);
    m_oOs.Mutex_Destroy(m_poTransformDirectoryLock);
    m_oOs.Mutex_Destroy(m_poTargetDirectoryLock);
    // Bus access ends only when start-up obtained a bus address.
    if (m_bSharedBufferOnBus)
        LBuffer_EndBusAccess(m_poSharedBuffer);
    // A non-null address is the mark that CPU access was begun. Both kinds of access are ended
    // before the buffer itself is destroyed.
    if (m_pucSharedBufferAddress != nullptr)
        LBuffer_EndAccess(m_poSharedBuffer);
    if (m_poSharedBuffer != nullptr)
        LBuffer_Destroy(m_poSharedBuffer);
    if (m_poMainDeviceThread != nullptr)
        LDeviceThread_Destroy(m_poMainDeviceThread);
    // The Create functions in PAVOApplianceStaged.cpp return null and AllObjectsMade does not test
    // these two pointers, so both Destroy functions must accept null.
    pavoNetConfig_Destroy(m_poNetConfig);
    pavoPlatformInfo_Destroy(m_poPlatformInfo);
    for (ByteStreamQueueState& queue : m_aoByteStreamQueues)
        m_oOs.SpinLock_Destroy(queue.poLock);
}

// Frees a target from the inside out: queued entries, their list, the intermediate buffers, the
// record, then the node. The null tests allow for a target that was only partly set up.
void PAVOServer::FreeTargetIdFrameTargetInfoNode(VlnSimplePair<unsigned long, tagFrameTargetInfo*>* node)
{
    tagFrameTargetInfo* target = node->m_oValue;
    if (target != nullptr)
    {
        if (target->poBufferQueue != nullptr)
            target->poBufferQueue->DeleteAll();
        delete target->poBufferQueue;
        // Gathers the two weave and two transform entries so that one loop frees them. The four
        // pointers must be null or distinct, since an object entered twice would be deleted twice.
        FrameTransformBuf* intermediates[] = {target->apoWeaveBuffers[0], target->apoWeaveBuffers[1],
                                              target->apoTransformBuffers[0], target->apoTransformBuffers[1]};
        for (FrameTransformBuf* buffers : intermediates)
        {
            if (buffers != nullptr && buffers->poBuffer != nullptr)
                LBuffer_Destroy(buffers->poBuffer);
            delete buffers;
        }
        delete target;
    }
    delete node;
}

// The objects behind the frame buffer are released while the record that names them still exists;
// a null record leaves only the node to free.
void PAVOServer::FreeBufferIdFrameBufferInfoNode(VlnSimplePair<unsigned long, tagFrameBufferInfo*>* node)
{
    tagFrameBufferInfo* buffer = node->m_oValue;
    if (buffer != nullptr)
        ReleaseFrameBufferObjects(*buffer);
    delete buffer;
    delete node;
}

// Deleting a null record is harmless in C++. The destructor empties both oTransforms and
// oDefaultTransforms with this function, so a record may sit in only one of the two tables.
void PAVOServer::FreeTransformIdFrameTransformInfoNode(VlnSimplePair<unsigned long, tagFrameTransformInfo*>* node)
{
    delete node->m_oValue;
    delete node;
}

// Frees the node alone; the LDEVICETHREAD_OBJECT that serves as its key is not destroyed here.
void PAVOServer::FreeDeviceThreadBoolNode(VlnSimplePair<LDEVICETHREAD_OBJECT*, bool>* node)
{
    delete node;
}

void PAVOServer::LogError(const char* function, int line, uint32_t code)
{
    m_oErrorLog.AddError(OsServices::GetTimeInMs(), function, static_cast<unsigned short>(line),
                         static_cast<int>(code));
}

// Makes two log entries for one event: first the specific code, then PAVO_ERR_INTERNAL with the
// same function and line. A reader of the log therefore meets the cause before the general
// failure.
void PAVOServer::LogAssert(const char* function, const char* file, int line, uint32_t code)
{
    LogError(function, line, code);
    LogError(function, line, PAVO_ERR_INTERNAL);
    VlnAssertReport(file, line);
}

// Needs m_poDevice, so Initialize calls it only after the board was opened. It works through
// m_oProductInfo and not through the free function of the same name in PAVOApplianceStaged.cpp.
uint32_t PAVOServer::InitSharedMemoryProductInfo()
{
    return m_oProductInfo.InitSharedMemory(m_poDevice);
}

// Goes to PavoMaintenance_Reboot, not to the free function of the same name in
// PAVOApplianceStaged.cpp.
bool PAVOServer::RebootInMaintenanceMode()
{
    return PavoMaintenance_Reboot();
}

uint32_t PAVOServer::GetNetworkStatus()
{
    return PavoNetwork_GetStatus(m_oErrorLog);
}

// Mirrors the creations in the constructor, so a lock or event added there needs its test here.
// The detection event is left out because Initialize creates it later and checks it on the spot.
bool PAVOServer::AllObjectsMade() const
{
    if (!m_oOs.IsValid() || !m_oTargetBufferChecker.IsReady() || !m_oBufferCache.IsReady())
        return false;
    const void* handles[] = {m_poSubmissionLock,          m_poEngineLock,          m_poSubmissionEvent,
                             m_poSendLock,                m_poDiscardedBuffersLock, m_poFrameBufferLock,
                             m_poByteStreamDirectoryLock, m_poInputDirectoryLock,  m_poTransformDirectoryLock,
                             m_poTargetDirectoryLock};
    for (const void* handle : handles)
    {
        if (handle == nullptr)
            return false;
    }
    for (const ByteStreamQueueState& queue : m_aoByteStreamQueues)
    {
        if (queue.poLock == nullptr)
            return false;
    }
    for (const InputStreamInfo& slot : m_aoInputs)
    {
        if (slot.poSlotLock == nullptr || slot.poDecoderOutputLock == nullptr || slot.poInputLock == nullptr ||
            slot.poCompletionLock == nullptr || slot.poDeviceThreadLock == nullptr)
            return false;
    }
    return true;
}

// Returns on the first fatal failure and leaves what was already obtained in the members. The
// destructor gives back the shared buffer and the device thread, but a channel, a detection event
// or a thread that already exists takes TerminateAllThreads. Except for the version, the caller
// gets PAVO_ERR_INTERNAL while the error log may hold a more specific code.
uint32_t PAVOServer::Initialize()
{
    const uint32_t version = Aurivox_Version();
    // The top byte is the major and the next byte the minor number; the low 16 bits are ignored.
    // 0x00150000 is 0.21 and passes, 0x00160000 is 0.22 and is refused.
    const uint32_t major = version >> 24;
    const uint32_t minor = (version >> 16) & 0xFFu;
    if (major != 0 || minor > sc_uiMaxMinor)
    {
        OsServices::SysLog("PAVOServer ERROR: Unsupported Aurivox version (major=%d, minor=%d).\n",
                           static_cast<int>(major), static_cast<int>(minor));
        PAVO_LOG_ERROR(PAVO_ERR_VERSION);
        return PAVO_ERR_VERSION;
    }
    // A null lock would make every later wait on it fail or retry forever.
    if (!AllObjectsMade())
    {
        PAVO_LOG_ERROR(PAVO_ERR_NO_OBJECT_MEMORY);
        return PAVO_ERR_INTERNAL;
    }
    m_poDevice = Aurivox_GetDevice(0);
    if (m_poDevice == nullptr)
    {
        PAVO_LOG_ERROR(PAVO_ERR_NO_BOARD);
        return PAVO_ERR_INTERNAL;
    }
    // The result is not looked at, so start-up continues even when the block could not be built.
    InitSharedMemoryProductInfo();

    tagLDeviceThread_Param param = {0, 1, 0, {'P', 'A', 'V', 'O', 'M', 'N', 0, 0}};
    if (LDeviceThread_Create(m_poDevice, &param, &m_poMainDeviceThread) != LStatus_OK ||
        m_poMainDeviceThread == nullptr)
    {
        // A failed creation must not leave a handle behind, because the destructor destroys
        // whatever is not null.
        m_poMainDeviceThread = nullptr;
        PAVO_LOG_ERROR(PAVO_ERR_INTERNAL);
        return PAVO_ERR_INTERNAL;
    }

    uint32_t connectors = 0;
    if (LBoard_GetConnectorCount(m_poDevice, &connectors) != LStatus_OK)
        PAVO_LOG_ERROR(PAVO_ERR_INTERNAL);

    // Tracing is optional, so no failure here stops the start-up. Once made, the options object is
    // destroyed whether or not the level could be set.
    LH264_TRACEOPTIONS_OBJECT* options = nullptr;
    if (LH264_CreateFirmwareTraceOptions(m_poDevice, &options) == LStatus_OK)
    {
        if (LH264_SetFirmwareGlobalTraceLevel(options, 3) == LStatus_OK)
            LH264_ApplyFirmwareTraceOptions(options);
        if (LH264_DestroyFirmwareTraceOptions(options) != LStatus_OK)
            PAVO_LOG_ERROR(PAVO_ERR_INTERNAL);
    }
    else
    {
        PAVO_LOG_ERROR(PAVO_ERR_INTERNAL);
    }

    // A missing shared buffer is logged but not fatal. Code that uses the buffer or its addresses
    // has to expect that they were not obtained.
    if (LBuffer_CreateLinear(m_poDevice, sc_uiSharedBufferSize, &m_poSharedBuffer) != LStatus_OK)
    {
        m_poSharedBuffer = nullptr;
        PAVO_LOG_ERROR(PAVO_ERR_INTERNAL);
    }
    else
    {
        uint8_t* address = nullptr;
        // Access that succeeds but yields no address is ended at once, since the destructor ends
        // it only for a non-null address.
        if (LBuffer_BeginAccess(m_poSharedBuffer, 0, 1, &address) == LStatus_OK && address == nullptr)
            LBuffer_EndAccess(m_poSharedBuffer);
        if (address == nullptr)
            PAVO_LOG_ERROR(PAVO_ERR_NO_ADDRESS);
        m_pucSharedBufferAddress = address;
        // The buffer is cleared before bus access is requested, so its earlier contents are gone
        // by the time a bus address exists.
        if (m_pucSharedBufferAddress != nullptr)
            memset(m_pucSharedBufferAddress, 0, sc_uiSharedBufferSize);
        uint64_t bus = 0;
        if (LBuffer_BeginBusAccess(m_poSharedBuffer, 1, 1, &bus) != LStatus_OK)
        {
            PAVO_LOG_ERROR(PAVO_ERR_INTERNAL);
            // Zero records a refused bus access; the constructor's sc_ui64NoBusAddress remains
            // when the buffer itself could not be made. The destructor goes by
            // m_bSharedBufferOnBus and not by either value.
            m_ui64SharedBufferBusAddress = 0;
        }
        else
        {
            m_ui64SharedBufferBusAddress = bus;
            m_bSharedBufferOnBus = true;
        }
    }

    tagLServer_Config config = {{1, 0, 0, 0}};
    // The channel is opened after the device thread exists and the shared buffer was tried, so
    // clients cannot reach a server that lacks them merely because start-up was not that far yet.
    if (LServer_Create(m_poDevice, &config, &m_poServer) != LStatus_OK || m_poServer == nullptr)
    {
        m_poServer = nullptr;
        PAVO_LOG_ERROR(PAVO_ERR_INTERNAL);
        return PAVO_ERR_INTERNAL;
    }
    if (!m_oOs.Event_Create(m_poDetectionEvent))
    {
        PAVO_LOG_ERROR(PAVO_ERR_INTERNAL);
        return PAVO_ERR_INTERNAL;
    }
    // The event and the handles must be in place before the detection thread starts.
    TakeDetectionHandles();
    // The submission thread comes last, so commands are taken in only once the detection and
    // completion threads were started. A failed start skips the ones after it.
    if (!StartThread(&PAVOServer::MonitorDetectionEvents, 0, m_poDetectionThread) ||
        !StartThread(&PAVOServer::WaitForCompletion, 0, m_poCompletionThread) ||
        !StartThread(&PAVOServer::WaitSubmission, 0, m_poSubmissionThread))
    {
        PAVO_LOG_ERROR(PAVO_ERR_INTERNAL);
        return PAVO_ERR_INTERNAL;
    }
    OsServices::SysLog("PAVOServer initialized successfully.\n");
    return PAVO_OK;
}

// On success the start record belongs to the new thread, which may already have deleted it, so it
// must not be touched here any more. On failure it is freed here and the thread pointer is set to
// null, which means "no thread" throughout.
bool PAVOServer::StartThread(Routine routine, uint64_t argument, SHCpuThread*& thread)
{
    ThreadStart* start = new (std::nothrow) ThreadStart{this, argument, routine};
    if (start == nullptr)
        return false;
    if (!m_oOs.CpuThread_Create(&PAVOServer::ThreadLauncher, start, thread))
    {
        thread = nullptr;
        delete start;
        return false;
    }
    return true;
}

// A static function, because a thread entry point has no object; the record supplies the server,
// the member function to run and its argument. The record is deleted after the routine returns, so
// joining the thread also covers that.
unsigned PAVOServer::ThreadLauncher(void* record)
{
    ThreadStart* start = static_cast<ThreadStart*>(record);
    PAVOServer* server = start->poServer;
    Routine routine = start->pfnRoutine;
    // The 64-bit argument travels inside a pointer, which keeps all its bits only where pointers
    // are 64 bits wide.
    void* argument = reinterpret_cast<void*>(static_cast<uintptr_t>(start->uiArgument));
    (server->*routine)(argument);
    delete start;
    return 0;
}

// Turns true with the first step of TerminateAllThreads; RequestStop alone does not change it.
bool PAVOServer::IsStopping() const
{
    return m_uiStop.load() != 0;
}

// Does nothing for a free slot, so shutdown can run it over whole tables. It must not be called by
// the thread in that slot, which would then wait for itself.
void PAVOServer::StopThread(ThreadRecord& record)
{
    if (record.poThread == nullptr)
        return;
    // The request has to precede the join, otherwise the join could wait for a thread that was
    // never told to end.
    record.uiStopRequest.store(1);
    if (!m_oOs.CpuThread_Join(record.poThread))
        PAVO_LOG_ERROR(PAVO_ERR_JOIN);
    m_oOs.CpuThread_Destroy(record.poThread);
    record.poThread = nullptr;
    record.uiId = 0;
    // Reset only after the thread is gone, so the old thread cannot miss the request and a new
    // thread in this slot does not find a stale one.
    record.uiStopRequest.store(0);
}

// Follows the order in which the threads depend on shared objects, and must be called from none of
// the threads it joins. Failures are only logged and the work goes on, so the return value 0 says
// nothing about success. After an incomplete start-up, the missing threads and channel are logged
// as errors too.
uint32_t PAVOServer::TerminateAllThreads()
{
    // Set before the first join, so that every loop that checks IsStopping can end.
    m_uiStop.store(1);
    // The submission thread is joined before the channel goes: a receive it
    // begins after the flag check would otherwise reach a destroyed channel.
    if (m_poSubmissionThread == nullptr || !m_oOs.CpuThread_Join(m_poSubmissionThread))
        PAVO_LOG_ERROR(PAVO_ERR_INTERNAL);
    if (m_poSubmissionThread != nullptr)
        m_oOs.CpuThread_Destroy(m_poSubmissionThread);
    m_poSubmissionThread = nullptr;
    {
        // Senders find the channel gone under the send lock (265). The channel
        // is destroyed after the lock is given back: its destroy may wait for
        // the channel's own threads, and senders spin on that lock.
        LockSpin(m_poSendLock);
        LSERVER_OBJECT* channel = m_poServer;
        m_poServer = nullptr;
        m_oOs.SpinLock_Unlock(m_poSendLock);
        if (channel == nullptr || LServer_Destroy(channel) != LStatus_OK)
            PAVO_LOG_ERROR(PAVO_ERR_INTERNAL);
    }
    // The product-information block's channel goes with the main channel.
    m_oProductInfo.DestroyChannel();
    if (m_poCompletionThread == nullptr)
    {
        PAVO_LOG_ERROR(PAVO_ERR_INTERNAL);
    }
    else
    {
        if (!m_oOs.CpuThread_Join(m_poCompletionThread))
            PAVO_LOG_ERROR(PAVO_ERR_JOIN);
        m_oOs.CpuThread_Destroy(m_poCompletionThread);
        m_poCompletionThread = nullptr;
    }
    // The receive threads go first: one that tears its own stream down stops
    // that stream's other threads, so none of them is stopped twice at once.
    for (uint32_t i = 0; i < sc_uiPerKindSlots; ++i)
        StopThread(m_aoByteStreamThreads[i]);
    for (uint32_t i = 0; i < sc_uiPerKindSlots; ++i)
    {
        StopThread(m_aoVideoInThreads[i]);
        StopThread(m_aoDelayBufferThreads[i]);
        StopThread(m_aoDecoderOutputThreads[i]);
    }
    // The streams' records go once none of their threads runs.
    ReleaseIpByteStreams();
    if (m_poDetectionThread != nullptr && m_poDetectionEvent != nullptr)
    {
        // Cancelling an event already cancelled by the notification switch fails
        // harmlessly: its waiter returns at once either way.
        if (!m_oOs.Event_Cancel(m_poDetectionEvent) && (m_uiActiveNotifications.load() & 1u) == 0)
            PAVO_LOG_ERROR(PAVO_ERR_INTERNAL);
        if (!m_oOs.CpuThread_Join(m_poDetectionThread))
            PAVO_LOG_ERROR(PAVO_ERR_INTERNAL);
        m_oOs.CpuThread_Destroy(m_poDetectionThread);
        m_poDetectionThread = nullptr;
        // Handles and event are released after the join because the thread uses them until it
        // ends. The destructor calls ReleaseDetectionHandles again, as the thread pointer is null
        // by then, so a repeated call has to be harmless.
        ReleaseDetectionHandles();
        if (!m_oOs.Event_Destroy(m_poDetectionEvent))
            PAVO_LOG_ERROR(PAVO_ERR_INTERNAL);
        m_poDetectionEvent = nullptr;
    }
    else
    {
        PAVO_LOG_ERROR(PAVO_ERR_INTERNAL);
        // Reached when the detection thread never started. The handles may still have been taken,
        // for example when StartThread failed, and the event may exist without a waiter.
        ReleaseDetectionHandles();
        if (m_poDetectionEvent != nullptr)
            m_oOs.Event_Destroy(m_poDetectionEvent);
        m_poDetectionEvent = nullptr;
    }
    return 0;
}

// Needs no server object and takes no lock: it is one atomic store, which a signal handler may
// also do where that atomic is lock-free. It neither wakes nor joins a thread.
void PAVOServer::RequestStop()
{
    ms_uiStopRequested.store(1);
}
