// The client protocol: reassembly of submissions on the submission thread,
// their execution in arrival order on the main thread, the command table
// with its reply sizes, and the chunked sending of every message.
#include <cstring>
#include <new>

#include "OsMemIntf.h"
#include "PAVOServer.h"
#include "VlnAssert.h"

namespace
{
// Serves both threads, as the wait for a chunk and as the wait for the submission event, so each
// checks for a stop about once a second when idle.
const uint32_t sc_uiWaitMs = 1000;
const uint32_t sc_uiReplyTimeoutMs = 10000;

// Reply sizes of the command types (the _Out record with its head).
struct ReplySize
{
    // The command's own number, not that of its reply, which is one higher.
    uint32_t uiType;
    uint32_t uiSize;
};
// Must list the same types as the table in FindCommand. A command missing here cannot be answered,
// because AllocateMemoryForNotification finds no size for its reply.
const ReplySize sc_aReplySizes[] = {
    {3, 340}, {5, 24},  {7, 88},  {9, 8},   {11, 268}, {13, 8},  {15, 16}, {17, 8},  {19, 8},
    {21, 16}, {23, 8},  {25, 32}, {27, 8},  {29, 8},   {31, 8},  {33, 16}, {35, 8},  {37, 8},
    {39, 8},  {41, 16}, {43, 8},  {45, 40}, {47, 20},  {49, 16}, {51, 676}, {53, 16}, {55, 280},
    {57, 72}, {61, 160}, {63, 16}, {65, 16}, {67, 160}, {69, 8}, {71, 24},
};
} // namespace

// Returns 0 for a type without an entry, which the caller takes as an invalid type.
uint32_t PAVO_ReplySize(uint32_t type)
{
    for (const ReplySize& entry : sc_aReplySizes)
    {
        if (entry.uiType == type)
            return entry.uiSize;
    }
    return 0;
}

// Looks a command type up in a table of handlers and least input sizes. The table is static, so
// the returned pointer stays valid; null means an unknown type.
const PAVOServer::Command* PAVOServer::FindCommand(uint32_t type)
{
    // Where the table gives only the common head's size, the full record's
    // size is checked by Dispatch (a short record reaches its handler as
    // null) or by the handler itself. A type not in the table answers 3.
    static const Command sc_aCommands[] = {
        {3, sizeof(PAVO_Attrib_Base_In),
         &PAVOServer::Dispatch<PAVO_Attrib_GetBoardInfo_In, PAVO_Attrib_GetBoardInfo_Out, &PAVOServer::GetBoardInfo>},
        {5, sizeof(PAVO_Attrib_Base_In),
         &PAVOServer::Dispatch<PAVO_Attrib_GetVideoInputInfo_In, PAVO_Attrib_GetVideoInputInfo_Out,
                               &PAVOServer::GetVideoInputInfo>},
        {7, sizeof(PAVO_Attrib_Base_In),
         &PAVOServer::Dispatch<PAVO_Attrib_GetVideoDetectionResults_In, PAVO_Attrib_GetVideoDetectionResults_Out,
                               &PAVOServer::GetVideoDetectionResults>},
        {9, sizeof(PAVO_Attrib_Base_In), &PAVOServer::OverrideVideoTimingsCommand},
        {11, sizeof(PAVO_Attrib_Base_In),
         &PAVOServer::Dispatch<PAVO_Attrib_GetInputEdid_In, PAVO_Attrib_GetInputEdid_Out, &PAVOServer::GetInputEdid>},
        {13, sizeof(PAVO_Attrib_Base_In),
         &PAVOServer::Dispatch<PAVO_Attrib_SetInputEdid_In, PAVO_Attrib_SetInputEdid_Out, &PAVOServer::SetInputEdid>},
        {15, sizeof(PAVO_Attrib_Base_In),
         &PAVOServer::Dispatch<PAVO_Attrib_CreateFrameTransform_In, PAVO_Attrib_CreateFrameTransform_Out,
                               &PAVOServer::CreateFrameTransform>},
        {17, sizeof(PAVO_Attrib_Base_In),
         &PAVOServer::Dispatch<PAVO_Attrib_SetFrameTransform_In, PAVO_Attrib_SetFrameTransform_Out,
                               &PAVOServer::SetFrameTransform>},
        {19, sizeof(PAVO_Attrib_Base_In),
         &PAVOServer::Dispatch<PAVO_Attrib_DeleteFrameTransform_In, PAVO_Attrib_DeleteFrameTransform_Out,
                               &PAVOServer::DeleteFrameTransform>},
        {21, sizeof(PAVO_Attrib_Base_In),
         &PAVOServer::Dispatch<PAVO_Attrib_CreateFrameTarget_In, PAVO_Attrib_CreateFrameTarget_Out,
                               &PAVOServer::CreateFrameTarget>},
        {23, sizeof(PAVO_Attrib_Base_In),
         &PAVOServer::Dispatch<PAVO_Attrib_DeleteFrameTarget_In, PAVO_Attrib_DeleteFrameTarget_Out,
                               &PAVOServer::DeleteFrameTarget>},
        {25, PAVO_CREATE_FRAME_BUFFER_IN_SIZE, &PAVOServer::CreateFrameBufferCommand},
        {27, PAVO_DESTROY_FRAME_BUFFER_IN_SIZE, &PAVOServer::DestroyFrameBufferCommand},
        {29, sizeof(PAVO_Attrib_Base_In), &PAVOServer::AddFrameBufferCommand},
        {31, sizeof(PAVO_Attrib_Base_In), &PAVOServer::RemoveFrameBufferCommand},
        {33, sizeof(PAVO_Attrib_Base_In),
         &PAVOServer::Dispatch<PAVO_Attrib_CreateIpByteStream_In, PAVO_Attrib_CreateIpByteStream_Out,
                               &PAVOServer::CreateIpByteStream>},
        {35, sizeof(PAVO_Attrib_Base_In),
         &PAVOServer::Dispatch<PAVO_Attrib_DisconnectIpByteStream_In, PAVO_Attrib_DisconnectIpByteStream_Out,
                               &PAVOServer::DisconnectIpByteStream_Wrapper>},
        {37, sizeof(PAVO_Attrib_Base_In),
         &PAVOServer::Dispatch<PAVO_Attrib_DeleteIpByteStream_In, PAVO_Attrib_DeleteIpByteStream_Out,
                               &PAVOServer::DeleteIpByteStream>},
        {39, sizeof(PAVO_Attrib_Base_In),
         &PAVOServer::Dispatch<PAVO_Attrib_SetIpByteStreamAutoRecoveryConfig_In,
                               PAVO_Attrib_SetIpByteStreamAutoRecoveryConfig_Out,
                               &PAVOServer::SetIpByteStreamAutoRecoveryConfig>},
        {41, sizeof(PAVO_Attrib_Base_In),
         &PAVOServer::Dispatch<PAVO_Attrib_CreateDecoder_In, PAVO_Attrib_CreateDecoder_Out,
                               &PAVOServer::CreateDecoder>},
        {43, sizeof(PAVO_Attrib_Base_In),
         &PAVOServer::Dispatch<PAVO_Attrib_DeleteDecoder_In, PAVO_Attrib_DeleteDecoder_Out,
                               &PAVOServer::DeleteDecoder_Wrapper>},
        {45, sizeof(PAVO_Attrib_Base_In),
         &PAVOServer::Dispatch<PAVO_Attrib_GetByteStreamInfo_In, PAVO_Attrib_GetByteStreamInfo_Out,
                               &PAVOServer::GetByteStreamInfo>},
        {47, sizeof(PAVO_Attrib_Base_In),
         &PAVOServer::Dispatch<PAVO_Attrib_GetNetAdapterStatus_In, PAVO_Attrib_GetNetAdapterStatus_Out,
                               &PAVOServer::GetNetAdapterStatus>},
        {49, sizeof(PAVO_Attrib_Base_In),
         &PAVOServer::Dispatch<PAVO_Attrib_SetNetAdapterNetConfig_In, PAVO_Attrib_SetNetAdapterNetConfig_Out,
                               &PAVOServer::SetNetAdapterNetConfig>},
        {51, sizeof(PAVO_Attrib_Base_In),
         &PAVOServer::Dispatch<PAVO_Attrib_GetNetAdapterNetConfig_In, PAVO_Attrib_GetNetAdapterNetConfig_Out,
                               &PAVOServer::GetNetAdapterNetConfig>},
        {53, sizeof(PAVO_Attrib_Base_In),
         &PAVOServer::Dispatch<PAVO_Attrib_SetNetAdapterIpConfig_In, PAVO_Attrib_SetNetAdapterIpConfig_Out,
                               &PAVOServer::SetNetAdapterIpConfig>},
        {55, sizeof(PAVO_Attrib_Base_In),
         &PAVOServer::Dispatch<PAVO_Attrib_GetNetAdapterIpConfig_In, PAVO_Attrib_GetNetAdapterIpConfig_Out,
                               &PAVOServer::GetNetAdapterIpConfig>},
        {57, sizeof(PAVO_Attrib_ActivateNotifications_In), &PAVOServer::ActivateNotificationsCommand},
        {61, sizeof(PAVO_Attrib_GetOldestError_In), &PAVOServer::GetOldestErrorCommand},
        {63, sizeof(PAVO_Attrib_GetSharedBufferBusAddress_In), &PAVOServer::GetSharedBufferBusAddressCommand},
        {65, sizeof(PAVO_Attrib_Base_In),
         &PAVOServer::Dispatch<PAVO_Attrib_GetBoardIpResourceUsage_In, PAVO_Attrib_GetBoardIpResourceUsage_Out,
                               &PAVOServer::GetBoardIpResourceUsage>},
        {67, sizeof(PAVO_Attrib_RebootInMaintenanceMode_In), &PAVOServer::RebootInMaintenanceModeCommand},
        {69, sizeof(PAVO_Attrib_Base_In),
         &PAVOServer::Dispatch<PAVO_Attrib_SyncDateAndTime_In, PAVO_Attrib_SyncDateAndTime_Out,
                               &PAVOServer::SyncDateAndTime>},
        {71, sizeof(PAVO_Attrib_Base_In),
         &PAVOServer::Dispatch<PAVO_Attrib_GetTemperature_In, PAVO_Attrib_GetTemperature_Out,
                               &PAVOServer::GetTemperature>},
    };
    for (const Command& command : sc_aCommands)
    {
        if (command.uiType == type)
            return &command;
    }
    return nullptr;
}

// The common check of handlers that are not reached through Dispatch: a known type, a record at
// least as long as its table entry asks for, and a reply that fits the request.
uint32_t PAVOServer::CheckRequest(const PAVO_Attrib_Base_In* record, uint32_t length,
                                  const PAVO_Attrib_Base_Out* reply)
{
    if (record == nullptr || length < sizeof(PAVO_Attrib_Base_In))
        return PAVO_ERR_INVALID;
    const Command* command = FindCommand(record->eType);
    if (command == nullptr || length < command->uiInSize)
        return PAVO_ERR_INVALID;
    // A reply record must be present exactly when the client asked for one. Only the value 1 asks
    // for a reply; 0 or 2 must come with a null reply.
    if ((record->uiReplyWanted == 1) != (reply != nullptr))
        return PAVO_ERR_INVALID;
    return PAVO_OK;
}

uint32_t PAVOServer::ActivateNotificationsCommand(PAVO_Attrib_Base_In* record, uint32_t length,
                                                  PAVO_Attrib_Base_Out* reply)
{
    uint32_t status = CheckRequest(record, length, reply);
    if (status != PAVO_OK || record->eType != PAVO_ActivateNotifications)
        return PAVO_ERR_INVALID;
    // The cast relies on CheckRequest, whose table entry for this type demands the full input
    // record. The status returned here ends up in the reply.
    return ActivateNotifications(reinterpret_cast<PAVO_Attrib_ActivateNotifications_In*>(record)->eMask);
}

uint32_t PAVOServer::GetOldestErrorCommand(PAVO_Attrib_Base_In* record, uint32_t length,
                                           PAVO_Attrib_Base_Out* reply)
{
    // Without a reply the entry would be lost: the log is left alone.
    if (CheckRequest(record, length, reply) != PAVO_OK || record->eType != PAVO_GetOldestError ||
        reply == nullptr)
        return PAVO_ERR_INVALID;
    PAVO_Attrib_GetOldestError_Out* out = reinterpret_cast<PAVO_Attrib_GetOldestError_Out*>(reply);
    unsigned long timeMs = 0;
    unsigned short line = 0;
    int code = 0;
    char function[PAVOErrorLogger::sc_uiFunctionSize] = {};
    // When the log is empty the remaining fields keep the zeros from the allocation, and the
    // command still succeeds.
    out->uiFound = m_oErrorLog.GetOldestError(&timeMs, &function, &line, &code);
    if (out->uiFound != 0)
    {
        out->ui64TimeMs = timeMs;
        // The whole field of the reply is copied, so the local array must not be shorter than it.
        // The last byte is then set to zero to end a name that fills the field.
        memcpy(out->szFunction, function, sizeof(out->szFunction));
        out->szFunction[sizeof(out->szFunction) - 1] = '\0';
        out->usLine = line;
        out->iCode = code;
    }
    return PAVO_OK;
}

uint32_t PAVOServer::GetSharedBufferBusAddressCommand(PAVO_Attrib_Base_In* record, uint32_t length,
                                                      PAVO_Attrib_Base_Out* reply)
{
    if (CheckRequest(record, length, reply) != PAVO_OK || record->eType != PAVO_GetSharedBufferBusAddress ||
        reply == nullptr)
        return PAVO_ERR_INVALID;
    reinterpret_cast<PAVO_Attrib_GetSharedBufferBusAddress_Out*>(reply)->ui64BusAddress =
        m_ui64SharedBufferBusAddress;
    return PAVO_OK;
}

// Executes one submission and leaves the reply in message, which the caller must free. PAVO_OK
// means that the command was run, not that it succeeded: a handler's error travels in the reply's
// uiStatus. On an error return message is null and the client gets no answer.
uint32_t PAVOServer::ParseSubmission(PAVO_Attrib_Base_In* record, uint32_t length,
                                     tagLClientServer_Notification*& message, uint32_t& size)
{
    message = nullptr;
    size = 0;
    if (record == nullptr || length < sizeof(PAVO_Attrib_Base_In))
        return PAVO_ERR_INVALID;
    const Command* command = FindCommand(record->eType);
    if (record->uiReplyWanted != 1)
    {
        if (command == nullptr)
            return PAVO_ERR_INVALID;
        (this->*command->pfnHandler)(record, length, nullptr);
        return PAVO_OK;
    }
    PAVO_Attrib_Base_Out* reply = nullptr;
    // The reply is allocated before the handler runs, so a command is not carried out when its
    // answer could not be built.
    uint32_t status = AllocateMemoryForNotification(record->eType + 1, message, reply, size);
    if (status != PAVO_OK)
        return status;
    // Reached only if a type has a reply size but no handler, that is, if the two tables disagree;
    // an unknown type has already failed in the allocation.
    if (command == nullptr)
    {
        OsMemIntf::Free(message);
        message = nullptr;
        size = 0;
        return PAVO_ERR_INVALID;
    }
    reply->uiStatus = (this->*command->pfnHandler)(record, length, reply);
    return PAVO_OK;
}

// Allocates a zeroed message for a reply type and fills in its head. The outputs are cleared
// first, so after a failure the caller holds no stale pointer. The caller frees message, not
// record, which points into the same block.
uint32_t PAVOServer::AllocateMemoryForNotification(uint32_t type, tagLClientServer_Notification*& message,
                                                   PAVO_Attrib_Base_Out*& record, uint32_t& size)
{
    message = nullptr;
    record = nullptr;
    size = 0;
    // Reply types are the command numbers + 1; 58 is also every notification.
    const uint32_t recordSize = (type & 1u) == 0 && type >= 4 ? PAVO_ReplySize(type - 1) : 0;
    if (type >= PAVO_TypeLimit || recordSize == 0)
    {
        PAVO_LOG_ASSERT(PAVO_ERR_INVALID);
        return PAVO_ERR_INVALID;
    }
    void* block = OsMemIntf::Alloc(PAVO_HEAD_AREA + recordSize);
    if (block == nullptr)
    {
        PAVO_LOG_ASSERT(PAVO_ERR_NO_MESSAGE_MEMORY);
        return PAVO_ERR_NO_MESSAGE_MEMORY;
    }
    memset(block, 0, PAVO_HEAD_AREA + recordSize);
    message = static_cast<tagLClientServer_Notification*>(block);
    record = reinterpret_cast<PAVO_Attrib_Base_Out*>(message->aucPayload);
    record->eType = type;
    record->uiStatus = PAVO_OK;
    // Only the record's size is reported; the head area is added again wherever it is needed.
    size = recordSize;
    return PAVO_OK;
}

// Sends a message of any size in chunks straight from its own memory, without a copy. The block
// must start with PAVO_HEAD_AREA writable bytes ahead of the payload. The heads overwrite payload
// on the way, so a message sent in more than one chunk cannot be sent again. A null queue stands
// for the main device thread.
uint32_t PAVOServer::SendNotification(tagLClientServer_Notification* message, LDEVICETHREAD_OBJECT* queue,
                                      uint32_t timeoutMs, uint32_t size, uint64_t clientTag)
{
    if (queue == nullptr)
        queue = m_poMainDeviceThread;
    uint8_t* base = reinterpret_cast<uint8_t*>(message);
    uint32_t status = PAVO_OK;
    // Held across all chunks. The client gets only a total and a tag with each, so chunks of two
    // messages must not mix.
    LockSpin(m_poSendLock);
    for (uint32_t offset = 0; offset < size; offset += PAVO_MAX_CHUNK)
    {
        // If the limit were 200, a record of 340 bytes would go out as 200 and then 140.
        const uint32_t chunk = size - offset < PAVO_MAX_CHUNK ? size - offset : static_cast<uint32_t>(PAVO_MAX_CHUNK);
        // The head area in front of this chunk held the previous chunk's
        // payload, which has been sent.
        uint8_t* head = base + offset;
        memset(head, 0, PAVO_HEAD_AREA);
        PAVO_MessageHead fields = {};
        fields.uiSender = PAVO_SENDER_SERVER;
        // The length counts head and payload together and has to fit in one byte, which limits how
        // large PAVO_MAX_CHUNK may be.
        fields.ucLength = static_cast<uint8_t>(chunk + PAVO_HEAD_SIZE);
        // The size goes in the low 32 bits and the client's tag in the high 32, the layout that
        // ReceiveChunk takes apart. A size of 340 with tag 2 gives 2 * 2^32 + 340.
        fields.ui64TotalAndTag = (clientTag << 32) | size;
        memcpy(head, &fields, sizeof(fields));
        if (m_poServer == nullptr ||
            LServer_SendNotification(m_poServer, m_ucClientId.load(),
                                     reinterpret_cast<tagLClientServer_Notification*>(head), queue,
                                     timeoutMs) != LStatus_OK)
        {
            status = PAVO_ERR_SEND;
            // The rest is not sent after a failure, since the client could not put the message
            // together with a chunk missing.
            break;
        }
    }
    m_oOs.SpinLock_Unlock(m_poSendLock);
    if (status != PAVO_OK)
        PAVO_LOG_ERROR(status);
    return status;
}

void PAVOServer::LockSpin(SHSpinLock* lock)
{
    // Read once, so that a start mark gets its end mark even if the flag changes during the wait.
    // Only the wait for the lock is measured, not the time it is held.
    const bool measure = m_oDebugFlags.uiPerformanceLogging != 0;
    if (measure)
        m_oPerfLog.CheckPointStart(22, 0);
    m_oOs.SpinLock_Lock(lock);
    if (measure)
        m_oPerfLog.CheckPointEnd(22, 0);
}

// Waits for the mutex without an overall limit; each attempt is bounded, and a failed one is
// repeated. A second call while it is held does nothing, and neither does a call on a null mutex.
void PAVOServer::AutoMutex::Lock()
{
    if (m_bHeld || m_poMutex == nullptr)
        return;
    const bool measure = m_roServer.m_oDebugFlags.uiPerformanceLogging != 0;
    if (measure)
        m_roServer.m_oPerfLog.CheckPointStart(20, 0);
    while (!m_roServer.m_oOs.Mutex_Acquire(m_poMutex, sc_uiMutexAttemptMs))
    {
    }
    if (measure)
        m_roServer.m_oPerfLog.CheckPointEnd(20, 0);
    m_bHeld = true;
}

void PAVOServer::AutoMutex::Unlock()
{
    // Covers a null mutex too, since Lock never marks one as held. CapturePass relies on being
    // able to lock the same object again after this.
    if (!m_bHeld)
        return;
    m_roServer.m_oOs.Mutex_Release(m_poMutex);
    m_bHeld = false;
}

// Adds one chunk to the entry. The first chunk fixes the total and the tag; later heads are read
// only for their length. False means that the submission cannot be completed and has to be
// dropped.
bool PAVOServer::ReceiveChunk(SubmissionEntry& entry, const PAVO_MessageHead& head)
{
    if (entry.uiReceived == 0)
    {
        entry.uiTotal = static_cast<uint32_t>(head.ui64TotalAndTag);
        entry.ui64ClientTag = head.ui64TotalAndTag >> 32;
        // The total comes from the client: a size past the cap is never allocated.
        if (entry.uiTotal > PAVO_MAX_SUBMISSION)
        {
            PAVO_LOG_ERROR(PAVO_ERR_OVERGROWN);
            return false;
        }
        // A chunk without payload leaves uiReceived at 0, so the next one passes through here
        // again; the earlier block is freed to keep it from leaking.
        OsMemIntf::Free(entry.pucPayload);
        entry.pucPayload = static_cast<uint8_t*>(OsMemIntf::Alloc(entry.uiTotal));
        if (entry.pucPayload == nullptr)
        {
            PAVO_LOG_ERROR(PAVO_ERR_NO_MESSAGE_MEMORY);
            return false;
        }
    }
    // The subtraction below is unsigned, so a length smaller than the head would turn into a huge
    // chunk.
    if (head.ucLength < PAVO_HEAD_SIZE)
    {
        PAVO_LOG_ERROR(PAVO_ERR_OVERGROWN);
        return false;
    }
    const uint32_t chunk = head.ucLength - PAVO_HEAD_SIZE;
    // The received count never exceeds the capped total and a chunk is under 256 bytes. With 90 of
    // 100 bytes received, a chunk of 10 completes the record and one of 11 is refused before
    // anything is written.
    if (entry.uiReceived + chunk > entry.uiTotal)
    {
        PAVO_LOG_ERROR(PAVO_ERR_OVERGROWN);
        return false;
    }
    if (LServer_GetSubmissionData(m_poServer, m_ucClientId.load(), chunk, entry.pucPayload + entry.uiReceived) !=
        LStatus_OK)
        return false;
    entry.uiReceived += chunk;
    return true;
}

// Collects the chunks of one submission and queues the finished entry for the main thread. Returns
// whether any chunk arrived at all, not whether a submission was completed.
bool PAVOServer::ReceiveSubmission()
{
    SubmissionEntry* entry = new (std::nothrow) SubmissionEntry();
    if (entry == nullptr)
        return false;
    bool arrived = false;
    while (!IsStopping())
    {
        PAVO_MessageHead head = {};
        head.ucLength = PAVO_HEAD_SIZE;
        uint8_t client = m_ucClientId.load();
        // Nothing within the wait (also a pause between two chunks) drops
        // what was received so far.
        if (LServer_WaitSubmission(m_poServer, &client, &head, sc_uiWaitMs) != LStatus_OK)
            break;
        arrived = true;
        // Stored before the payload is fetched, because ReceiveChunk and every later send use the
        // stored id.
        m_ucClientId.store(client);
        if (!ReceiveChunk(*entry, head))
            break;
        if (entry->uiReceived < entry->uiTotal)
            continue;
        // A record shorter than its head cannot be executed.
        if (entry->uiTotal >= sizeof(PAVO_Attrib_Base_In))
        {
            LockSpin(m_poSubmissionLock);
            // The entry is in the list before the event is triggered, so the main thread finds it
            // when it wakes.
            m_oSubmissions.PushBack(entry);
            m_oOs.SpinLock_Unlock(m_poSubmissionLock);
            m_oOs.Event_Trigger(m_poSubmissionEvent);
            // The queue owns the entry now, and ServeQueued deletes it. With the pointer cleared
            // the delete below does nothing; on every other path it discards the unfinished entry.
            entry = nullptr;
        }
        break;
    }
    delete entry;
    return arrived;
}

unsigned PAVOServer::WaitSubmission(void* argument)
{
    char name[] = "aWaitSubmission";
    OsServices::CpuThread_SetName(name);
    // No argument is expected; one that is passed is logged and otherwise ignored.
    if (argument != nullptr)
        PAVO_LOG_ERROR(PAVO_ERR_INVALID);
    while (!IsStopping())
    {
        ReceiveSubmission();
        m_oOs.SleepMilliSeconds(0);
    }
    return 0;
}

// Executes queued submissions in the order in which they were completed, until none is left. A
// single event can stand for several entries, so stopping after one would leave the others
// waiting.
void PAVOServer::ServeQueued()
{
    for (;;)
    {
        SubmissionEntry* entry = nullptr;
        LockSpin(m_poSubmissionLock);
        entry = static_cast<SubmissionEntry*>(m_oSubmissions.PopFront());
        // The lock covers only the removal, so the submission thread can go on queueing while a
        // command runs.
        m_oOs.SpinLock_Unlock(m_poSubmissionLock);
        if (entry == nullptr)
            return;
        PAVO_Attrib_Base_In* record = reinterpret_cast<PAVO_Attrib_Base_In*>(entry->pucPayload);
        tagLClientServer_Notification* message = nullptr;
        uint32_t size = 0;
        // ReceiveSubmission has already refused totals shorter than the common input record, so
        // its fields can be read here.
        if (ParseSubmission(record, entry->uiTotal, message, size) == PAVO_OK && record->uiReplyWanted == 1)
        {
            uint32_t status = SendNotification(message, m_poMainDeviceThread, sc_uiReplyTimeoutMs, size,
                                               entry->ui64ClientTag);
            if (status != PAVO_OK)
                PAVO_LOG_ERROR(status);
        }
        // Message is null when no reply was built, and the free is reached in that case too.
        OsMemIntf::Free(message);
        // The record points into the entry's payload, so the entry has to outlive both the handler
        // and the send.
        delete entry;
    }
}

// Main thread loop: every client command is run from here, one after another, so two handlers
// reached through the queue never overlap.
unsigned PAVOServer::ProcessSubmission(void* argument)
{
    (void)argument;
    while (!IsStopping() && ms_uiStopRequested.load() == 0)
    {
        // The result of the wait does not matter: the queue is served after a timeout as well, so
        // an entry whose event was missed is delayed by about a second at most and not lost.
        m_oOs.Event_Wait(m_poSubmissionEvent, sc_uiWaitMs);
        ServeQueued();
        m_oOs.SleepMilliSeconds(0);
    }
    return 0;
}
