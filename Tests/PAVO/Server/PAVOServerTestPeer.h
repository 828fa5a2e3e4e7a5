// Test access to a PAVOServer over the stand-in outside libraries, and the
// fixture every server test builds on: the stand-ins reset, the device layer
// loaded with one board, a server constructed (not yet initialised).
//
//   ASSERT_EQ(0u, Server().Initialize());
//   Submit(tag, record);            // the client sends a record
//   ServeOne();                     // the main thread's part: execute it
//   WaitSent(2);                    // two more chunks delivered to the client
//   auto messages = Messages();
//
// The test plays the main thread itself (ServeOne), so every step is an
// explicit hand-off: the submission event, then the main device thread's
// completion tags.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "AurivoxStandIn.h"
#include "OsServicesTestClock.h"
#include "PAVOServer.h"
#include "SimPavoAppliance.h"

class PAVOServerTestPeer
{
public:
    explicit PAVOServerTestPeer(PAVOServer& server) : m_roServer(server) {}

    LSERVER_OBJECT* Channel() const { return m_roServer.m_poServer; }
    LDEVICETHREAD_OBJECT* MainQueue() const { return m_roServer.m_poMainDeviceThread; }
    SHEvent* DetectionEvent() const { return m_roServer.m_poDetectionEvent; }
    OsServices& Os() { return m_roServer.m_oOs; }
    uint64_t BusAddress() const { return m_roServer.m_ui64SharedBufferBusAddress; }
    const uint8_t* SharedAddress() const { return m_roServer.m_pucSharedBufferAddress; }
    uint32_t ActiveNotifications() const { return m_roServer.m_uiActiveNotifications.load(); }
    uint32_t Stop() const { return m_roServer.m_uiStop.load(); }
    PAVOServer::InputStreamInfo& Slot(uint32_t i) { return m_roServer.m_aoInputs[i]; }
    PAVOServer::FrameBufferMap& FrameBuffers() { return m_roServer.m_oFrameBuffers; }
    BufferCache& Cache() { return m_roServer.m_oBufferCache; }
    uint8_t* SharedMemory() { return m_roServer.m_pucSharedBufferAddress; }
    LDEVICE_OBJECT* Device() const { return m_roServer.m_poDevice; }
    // The frame-buffer record of an id, null when absent.
    PAVOServer::tagFrameBufferInfo* FrameBuffer(uint64_t id)
    {
        PAVOServer::FrameBufferMap::Pair* pair = m_roServer.m_oFrameBuffers.Find(id);
        return pair == nullptr ? nullptr : pair->m_oValue;
    }

    // Waits for the next submission event, then executes what is queued.
    void ServeOne()
    {
        m_roServer.m_oOs.Event_Wait(m_roServer.m_poSubmissionEvent, 0xFFFFFFFFu);
        m_roServer.ServeQueued();
    }
    // ServeOne with the submission wait bounded (a failure bound, never a
    // timing the test relies on); false when no submission came.
    bool ServeOneWithin(unsigned timeoutMs)
    {
        if (m_roServer.m_oOs.Event_Wait(m_roServer.m_poSubmissionEvent, timeoutMs) != LStatus_OK)
            return false;
        m_roServer.ServeQueued();
        return true;
    }
    // Every logged error, oldest first (the log is emptied).
    std::vector<int> TakeErrorCodes()
    {
        std::vector<int> codes;
        unsigned long timeMs = 0;
        unsigned short line = 0;
        int code = 0;
        char function[PAVOErrorLogger::sc_uiFunctionSize];
        while (m_roServer.m_oErrorLog.GetOldestError(&timeMs, &function, &line, &code) != 0)
            codes.push_back(code);
        return codes;
    }
    // Frame inputs, transforms and targets. An input is made directly as a
    // slot record: the record goes into the slot and its id into the input
    // directory.
    void AddInput(uint32_t slot, PAVOServer::FrameInputInfo* input)
    {
        m_roServer.m_aoInputs[slot].poFrameInput = input;
        m_roServer.m_oInputDirectory.Insert(input->ui64InputId, slot);
    }
    // The slot's record leaves it (as when an input goes away).
    void RemoveInput(uint32_t slot)
    {
        PAVOServer::InputStreamInfo& record = m_roServer.m_aoInputs[slot];
        if (record.poFrameInput == nullptr)
            return;
        m_roServer.m_oInputDirectory.Remove(m_roServer.m_oInputDirectory.Find(record.poFrameInput->ui64InputId));
        delete record.poFrameInput;
        record.poFrameInput = nullptr;
    }
    SHMutex* SlotLock(uint32_t slot) { return m_roServer.m_aoInputs[slot].poSlotLock; }
    PAVOServer::tagFrameTargetInfo* Target(uint32_t slot, uint64_t id)
    {
        PAVOServer::TargetMap::Pair* pair = m_roServer.m_aoInputs[slot].oTargets.Find(id);
        return pair == nullptr ? nullptr : pair->m_oValue;
    }
    PAVOServer::tagFrameTransformInfo* Transform(uint32_t slot, uint64_t id)
    {
        PAVOServer::TransformMap::Pair* pair = m_roServer.m_aoInputs[slot].oTransforms.Find(id);
        return pair == nullptr ? nullptr : pair->m_oValue;
    }
    // The input's default transform under its id, null when absent.
    PAVOServer::tagFrameTransformInfo* DefaultTransform(uint32_t slot, uint64_t id)
    {
        PAVOServer::TransformMap::Pair* pair = m_roServer.m_aoInputs[slot].oDefaultTransforms.Find(id);
        return pair == nullptr ? nullptr : pair->m_oValue;
    }
    uint64_t TargetSlot(uint32_t index) const { return m_roServer.m_aui64TargetSlots[index].load(); }
    uint32_t TargetDirectoryCount() const { return m_roServer.m_oTargetDirectory.GetCount(); }
    TargetBufferChecker& Checker() { return m_roServer.m_oTargetBufferChecker; }
    const tagLVP_UserDefinedMatrix& ColourMatrix(uint32_t i) const { return m_roServer.m_aoColourMatrices[i]; }
    uint32_t EngineRuns(uint32_t i) const { return m_roServer.m_auiEngineRuns[i]; }
    // One pass over the discard list; the number of buffers released.
    uint32_t ReleaseDiscardedBatch() { return m_roServer.ReleaseDiscardedBatch(); }
    uint32_t DiscardedCount() const
    {
        uint32_t count = 0;
        for (const VlnListEntry* e = m_roServer.m_oDiscardedBuffers.First();
             e != nullptr && e != m_roServer.m_oDiscardedBuffers.End(); e = e->GetNext())
            ++count;
        return count;
    }
    // The submission tags the discarded buffers wait for, oldest first.
    std::vector<uint64_t> DiscardedTags()
    {
        std::vector<uint64_t> tags;
        m_roServer.m_oOs.Mutex_Acquire(m_roServer.m_poDiscardedBuffersLock, 0xFFFFFFFFu);
        for (const VlnListEntry* e = m_roServer.m_oDiscardedBuffers.First();
             e != nullptr && e != m_roServer.m_oDiscardedBuffers.End(); e = e->GetNext())
        {
            const PAVOServer::FrameTransformBuf* buffer =
                static_cast<const PAVOServer::FrameTransformBufListEntry*>(e)->poBuffer;
            tags.push_back(buffer != nullptr ? buffer->ui64Tag : 0);
        }
        m_roServer.m_oOs.Mutex_Release(m_roServer.m_poDiscardedBuffersLock);
        return tags;
    }
    void LogError(uint32_t code) { m_roServer.LogError("Test", 1, code); }
    // Live video inputs: the id registered for input n, the input directory,
    // the slot's record, the skipped-field rule and one completion pass.
    uint64_t VideoInId(uint32_t n) const { return m_roServer.m_aoVideoInThreads[n].uiId; }
    bool VideoInThreadRuns(uint32_t n) const { return m_roServer.m_aoVideoInThreads[n].poThread != nullptr; }
    uint32_t InputDirectoryCount() const { return m_roServer.m_oInputDirectory.GetCount(); }
    PAVOServer::VideoInInfo* VideoIn(uint32_t n)
    {
        return static_cast<PAVOServer::VideoInInfo*>(m_roServer.m_aoInputs[n].poFrameInput);
    }
    static uint32_t SkippedFields(uint64_t counter, uint64_t last) { return PAVOServer::SkippedFields(counter, last); }
    uint32_t CompletionPass() { return m_roServer.CompletionPass(); }
    // The detection thread's handling of a source change on input n.
    bool HandleSourceChange(uint32_t n) { return m_roServer.HandleSourceChange(n); }
    // Gives the slot a completion list (when it has none) and appends the
    // entry, under the completion mutex as the frame path does.
    void AppendCompletion(uint32_t slot, PAVOServer::FrameBuffersInTargetEntry* entry)
    {
        PAVOServer::InputStreamInfo& record = m_roServer.m_aoInputs[slot];
        m_roServer.m_oOs.Mutex_Acquire(record.poCompletionLock, 0xFFFFFFFFu);
        if (record.poCompletionList == nullptr)
            record.poCompletionList = new VlnSimpleList();
        if (entry != nullptr)
        {
            record.poCompletionList->PushBack(entry);
            m_roServer.MarkCompletionPending(record);
        }
        m_roServer.m_oOs.Mutex_Release(record.poCompletionLock);
    }
    // The completion thread's hand-back of an entry it took off the slot's
    // list, in its two halves: the mark set (the thread is then held between
    // them), then the buffer handed back with its notice on `queue` and the
    // mark cleared, each under the completion mutex as the thread does.
    void BeginHandBack(uint32_t slot)
    {
        PAVOServer::InputStreamInfo& record = m_roServer.m_aoInputs[slot];
        m_roServer.m_oOs.Mutex_Acquire(record.poCompletionLock, 0xFFFFFFFFu);
        record.uiHandingBack.store(1);
        m_roServer.m_oOs.Mutex_Release(record.poCompletionLock);
    }
    void EndHandBack(uint32_t slot, PAVOServer::FrameBuffersInTargetEntry* entry, LDEVICETHREAD_OBJECT* queue)
    {
        PAVOServer::InputStreamInfo& record = m_roServer.m_aoInputs[slot];
        m_roServer.HandBackEntry(entry, queue);
        m_roServer.m_oOs.Mutex_Acquire(record.poCompletionLock, 0xFFFFFFFFu);
        record.uiHandingBack.store(0);
        m_roServer.m_oOs.Mutex_Release(record.poCompletionLock);
    }
    // Entries on the slot's completion list now.
    size_t CompletionCount(uint32_t slot)
    {
        PAVOServer::InputStreamInfo& record = m_roServer.m_aoInputs[slot];
        m_roServer.m_oOs.Mutex_Acquire(record.poCompletionLock, 0xFFFFFFFFu);
        size_t count = 0;
        for (VlnListEntry* e = record.poCompletionList->First(); e != nullptr && e != record.poCompletionList->End();
             e = e->GetNext())
            ++count;
        m_roServer.m_oOs.Mutex_Release(record.poCompletionLock);
        return count;
    }
    uint32_t DoBlit(const PAVOServer::tagFrameTargetInfo& target, PAVOServer::FrameBuffersInTargetEntry* entry,
                    PAVOServer::InputStreamInfo& slot, LBUFFER_OBJECT* source)
    {
        return m_roServer.DoBlit(target, entry, slot, source);
    }
    uint32_t DoFrameTransform(const PAVOServer::tagFrameTargetInfo& target, unsigned long targetId,
                              PAVOServer::FrameBuffersInTargetEntry* entry, PAVOServer::InputStreamInfo& slot,
                              int field, int indirect, LBUFFER_OBJECT* unused, LBUFFER_OBJECT* held,
                              LBUFFER_OBJECT* frame, unsigned long syncLuid, unsigned long syncTag)
    {
        return m_roServer.DoFrameTransform(target, targetId, entry, slot, field, indirect, unused, held, frame,
                                           syncLuid, syncTag);
    }
    // The intermediate buffers of the frame path.
    LStatus CreateFrameTransformBuf(unsigned int width, unsigned int height, tagLPixelFormat format,
                                    PAVOServer::FrameTransformBuf** buffer)
    {
        return m_roServer.CreateFrameTransformBuf(width, height, format, buffer);
    }
    void DiscardFrameTransformBuf(PAVOServer::FrameTransformBuf** buffer)
    {
        m_roServer.DiscardFrameTransformBuf(buffer);
    }
    void ReleaseDiscardedFrameTransformBufs() { m_roServer.ReleaseDiscardedFrameTransformBufs(); }
    // A live input's capture start and capture-buffer refresh.
    uint32_t StartVideoInCapture(PAVOServer::InputStreamInfo& slot) { return m_roServer.StartVideoInCapture(slot); }
    uint32_t UpdateLVideoInBuffers(PAVOServer::InputStreamInfo& slot) { return m_roServer.UpdateLVideoInBuffers(slot); }
    static uint32_t DeliveryRegion(uint32_t left, uint32_t right, uint32_t top, uint32_t bottom, uint32_t bpp,
                                   uint32_t width, uint32_t height, uint32_t sourceWidth, uint32_t sourceHeight,
                                   tagLRECT32& region)
    {
        return PAVOServer::DeliveryRegion(left, right, top, bottom, bpp, width, height, sourceWidth, sourceHeight,
                                          region);
    }
    std::vector<std::string> ErrorFunctions()
    {
        std::vector<std::string> names;
        unsigned long timeMs = 0;
        unsigned short line = 0;
        int code = 0;
        char function[PAVOErrorLogger::sc_uiFunctionSize];
        while (m_roServer.m_oErrorLog.GetOldestError(&timeMs, &function, &line, &code) != 0)
            names.push_back(std::string(function) + ":" + std::to_string(code));
        return names;
    }
    void ClearStopRequest() { PAVOServer::ms_uiStopRequested.store(0); }

private:
    PAVOServer& m_roServer;
};

// A present stand-in source: the 1080p60 timing at that size, rate and
// timing flags.
inline AurivoxStandIn_Source StandInSource(uint32_t width, uint32_t height, uint32_t rate, uint32_t flags)
{
    AurivoxStandIn_Source source;
    source.bPresent = true;
    source.oTiming = AurivoxStandIn_Timing1080p60();
    source.oTiming.uiHActive = width;
    source.oTiming.uiVActive = height;
    source.oTiming.uiVRateHz = rate;
    source.oTiming.uiFlags = flags;
    return source;
}

class PAVOServerFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        SimPavoAppliance::Reset();
        AurivoxStandIn_SetAbortOnMisuse(true);
        AurivoxStandIn_SetVersion(0x00150000);
        AurivoxStandIn_SetBoardCount(1);
        ASSERT_EQ(0, Aurivox_Load());
        AurivoxStandIn_ClearBoardCalls();
        AurivoxStandIn_ClearTraceCalls();
        m_bTerminated = false;
        m_poServer.reset(new PAVOServer());
        ASSERT_NE(nullptr, m_poServer);
        m_poPeer.reset(new PAVOServerTestPeer(*m_poServer));
    }
    void TearDown() override
    {
        if (OsServicesTestClock_IsEnabled())
        {
            OsServicesTestClock_ReleaseSleeps();
            OsServicesTestClock_Disable();
        }
        if (!m_bTerminated)
        {
            // The submission thread's wait ends at once, so shutdown takes no
            // real time.
            if (Peer().Channel() != nullptr)
            {
                AurivoxStandIn_SetImmediateTimeouts(Peer().Channel(), true);
                AurivoxStandIn_ExpireWaits(Peer().Channel());
            }
            m_poServer->TerminateAllThreads();
        }
        m_poPeer.reset();
        m_poServer.reset();
        Aurivox_UnLoad();
        for (const char* call : {"LBoard_GetConnectorCount", "LH264_CreateFirmwareTraceOptions",
                                 "LH264_DestroyFirmwareTraceOptions", "LBuffer_BeginAccess",
                                 "LBuffer_BeginBusAccess"})
            AurivoxStandIn_FailCall(call, false);
        EXPECT_EQ(0u, AurivoxStandIn_MisuseCount());
        EXPECT_EQ(0, OsServicesTestClock_GetRunningThreads());
    }

    PAVOServer& Server() { return *m_poServer; }
    PAVOServerTestPeer& Peer() { return *m_poPeer; }
    void Terminate()
    {
        if (Peer().Channel() != nullptr)
        {
            AurivoxStandIn_SetImmediateTimeouts(Peer().Channel(), true);
            AurivoxStandIn_ExpireWaits(Peer().Channel());
        }
        EXPECT_EQ(0u, m_poServer->TerminateAllThreads());
        m_bTerminated = true;
    }

    // The client sends a record in chunks with that tag.
    template <typename T> void Submit(uint32_t tag, const T& record)
    {
        AurivoxStandIn_ClientSubmit(Peer().Channel(), 0, tag, &record, sizeof(record));
    }
    void SubmitBytes(uint32_t tag, const std::vector<uint8_t>& bytes)
    {
        AurivoxStandIn_ClientSubmit(Peer().Channel(), 0, tag, bytes.data(), static_cast<uint32_t>(bytes.size()));
    }
    // Chunks sent on the main device thread so far.
    uint64_t SentOnMainQueue()
    {
        uint64_t tag = 0;
        LDeviceThread_GetSubmissionTag(Peer().MainQueue(), &tag);
        return tag;
    }
    // Waits until `count` chunks after `from` were delivered.
    void WaitSent(uint64_t from, uint64_t count)
    {
        ASSERT_EQ(0, LDeviceThread_WaitCompletionTag(Peer().MainQueue(), ~0ull, from + count, 0xFFFFFFFFu));
    }
    std::vector<AurivoxStandIn_Message> Messages() { return AurivoxStandIn_ClientMessages(Peer().Channel(), 0); }
    std::vector<AurivoxStandIn_Chunk> Chunks() { return AurivoxStandIn_ClientChunks(Peer().Channel(), 0); }

    static uint32_t U32(const std::vector<uint8_t>& bytes, size_t offset)
    {
        uint32_t value = 0;
        std::memcpy(&value, bytes.data() + offset, sizeof(value));
        return value;
    }
    static uint64_t U64(const std::vector<uint8_t>& bytes, size_t offset)
    {
        uint64_t value = 0;
        std::memcpy(&value, bytes.data() + offset, sizeof(value));
        return value;
    }

    std::unique_ptr<PAVOServer> m_poServer;
    std::unique_ptr<PAVOServerTestPeer> m_poPeer;
    bool m_bTerminated = false;
};
