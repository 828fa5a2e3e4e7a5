// Test access to the IP byte streams of a server, and the fixture of the
// stream tests: an initialised server with the network up, enough free
// memory and every byte-stream notification switched on.
//
//   uint32_t index = CreateQuiet(CreateRecord(kStreamId, kInputId));
//                                    // command 33, the stream's threads
//                                    // stopped: the test drives the passes
//   Ip().DecoderPass(index);         // one pass of the decoded-picture thread
//   Ip().DelayPass(index);           // one pass of the delay-buffer thread
//
// With the threads stopped, every pass runs on the test's thread: the
// service threads are held in their sleeps (HoldServiceThreads) so that
// only the test moves the test clock.
#pragma once

#include <net/if.h>
#include <sys/socket.h>

#include <fstream>
#include <memory>

#include "PAVOIpRecords.h"
#include "PAVOFrameCommands.h"
#include "PAVOServerTestPeer.h"

class PAVOServerIpTestPeer
{
public:
    explicit PAVOServerIpTestPeer(PAVOServer& server) : m_roServer(server) {}

    PAVOServer::InputStreamInfo& Slot(uint32_t index) { return m_roServer.m_aoInputs[128 + index]; }
    PAVOServer::DelayBufferInfo* Delay(uint32_t index)
    {
        return static_cast<PAVOServer::DelayBufferInfo*>(Slot(index).poFrameInput);
    }
    // The delay-buffer thread's delivery of one picture of stream `index`.
    uint32_t Deliver(uint32_t index, LBUFFER_OBJECT* picture, uint64_t* frameCounter, uint64_t dueUs)
    {
        PAVOServer::DelayBufferInfo copy(*Delay(index));
        return m_roServer.DeliverDecodedPicture(index, copy, nullptr, nullptr, picture, frameCounter, dueUs);
    }
    PAVOServer::DecoderOutInfo* Output(uint32_t index) { return Slot(index).poOutputSide; }
    PAVOServer::IpByteStreamInfo* Stream(uint32_t index) { return Slot(index).poByteStream; }
    uint32_t StreamCount() const { return m_roServer.m_oByteStreamDirectory.GetCount(); }
    uint32_t InputCount() const { return m_roServer.m_oInputDirectory.GetCount(); }
    bool ReceiveThread(uint32_t index) const { return m_roServer.m_aoByteStreamThreads[index].poThread != nullptr; }
    bool DecoderThread(uint32_t index) const { return m_roServer.m_aoDecoderOutputThreads[index].poThread != nullptr; }
    bool DelayThread(uint32_t index) const { return m_roServer.m_aoDelayBufferThreads[index].poThread != nullptr; }
    void InsertInput(uint64_t id, uint32_t slot) { m_roServer.m_oInputDirectory.Insert(id, slot); }
    PAVOServer::ByteStreamQueueState& Queue(uint32_t index) { return m_roServer.m_aoByteStreamQueues[index]; }

    // Stops the receive and decoded-picture threads; the records stay. The
    // receive thread goes first, as at the shutdown: one that tears its own
    // stream down stops the decoded-picture thread itself, and no thread is
    // joined by two at once.
    void StopStreamThreads(uint32_t index)
    {
        m_roServer.StopThread(m_roServer.m_aoByteStreamThreads[index]);
        m_roServer.StopThread(m_roServer.m_aoDecoderOutputThreads[index]);
        if (Stream(index) == nullptr)
            return;
        // The receiver the thread connected goes: the test connects its own.
        tagLNetStreamer_Private* receiver = Stream(index)->poReceiver;
        Stream(index)->poReceiver = nullptr;
        if (receiver != nullptr)
            LNetStreamer_Destroy(receiver);
    }
    // The receiver and decoder of a stream, read under the stream lock (null
    // when none).
    tagLNetStreamer_Private* ReceiverOf(uint32_t index)
    {
        PAVOServer::AutoMutex lock(m_roServer, Slot(index).poSlotLock);
        lock.Lock();
        return Stream(index) != nullptr ? Stream(index)->poReceiver : nullptr;
    }
    LH264D_OBJECT* DecoderOf(uint32_t index)
    {
        PAVOServer::AutoMutex lock(m_roServer, Slot(index).poSlotLock);
        lock.Lock();
        return Slot(index).poReceiveSide != nullptr ? Slot(index).poReceiveSide->poDecoder : nullptr;
    }
    // The frame source starts delivering, as the first target does.
    void StartDelivery(uint32_t index)
    {
        PAVOServer::AutoMutex lock(m_roServer, Slot(index).poInputLock);
        lock.Lock();
        if (Delay(index) != nullptr)
            m_roServer.StartIPStreamCapture(*Delay(index));
    }
    // Waits until the decoder has read every media submitted so far.
    void DrainInput(uint32_t index)
    {
        LDEVICETHREAD_OBJECT* queue = Slot(index).poReceiveSide->poInputQueue;
        LDeviceThread_WaitCompletionTag(queue, ~0ull, ~0ull, 0xFFFFFFFFu);
    }
    // Starts the stream's receive thread again, from state 0, as command 33
    // starts it.
    bool StartReceiveThread(uint32_t index)
    {
        PAVOServer::ThreadRecord& record = m_roServer.m_aoByteStreamThreads[index];
        record.uiId = Slot(index).poReceiveSide->ui64ByteStreamId;
        record.uiStopRequest.store(0);
        return m_roServer.StartThread(&PAVOServer::IpByteStreamCapture, index, record.poThread);
    }
    // The slot the input directory gives for the id (0xFFFFFFFF: none).
    uint32_t InputSlotOf(uint64_t id)
    {
        uint32_t slot = 0xFFFFFFFFu;
        return m_roServer.FindInDirectory(m_roServer.m_poInputDirectoryLock, m_roServer.m_oInputDirectory, id, slot)
                   ? slot
                   : 0xFFFFFFFFu;
    }
    // Marks a target of the stream's input busy, as the frame path does
    // while it works on it (false: no such target).
    bool SetTargetBusy(uint32_t index, uint64_t target, bool busy)
    {
        PAVOServer::InputLocks locks(m_roServer, Slot(index));
        locks.Lock();
        PAVOServer::TargetMap::Pair* pair = Slot(index).oTargets.Find(target);
        if (pair == nullptr || pair->m_oValue == nullptr)
            return false;
        pair->m_oValue->uiBusy = busy ? 1 : 0;
        return true;
    }
    // Joins the receive thread (one that gives up tears its stream down first).
    void JoinReceiveThread(uint32_t index) { m_roServer.StopThread(m_roServer.m_aoByteStreamThreads[index]); }
    void JoinDelayThread(uint32_t index) { m_roServer.DeleteDecoder(index, 0); }
    // The receive thread's stop request, as the main thread sets it before
    // it joins the thread (here the test's passes play the thread).
    void AskReceiveStop(uint32_t index, bool stop)
    {
        m_roServer.m_aoByteStreamThreads[index].uiStopRequest.store(stop ? 1 : 0);
    }

    // The decoded-picture thread starts again: its next picture is the first.
    void ResetDecoderPasses() { m_oDecoder = PAVOServer::DecoderOutputState{0, 0, nullptr}; }
    void DecoderPass(uint32_t index)
    {
        m_oDecoder.uiIndex = index;
        m_roServer.m_aoDecoderOutputThreads[index].uiId = Stream(index)->ui64InputId;
        m_roServer.DecoderOutputPass(m_oDecoder);
    }
    // Gives back the pictures the test's delay passes still hold, as the
    // thread does when it ends.
    void ReleaseHeld()
    {
        if (m_uiDelayIndex < 128 && Delay(m_uiDelayIndex) != nullptr)
            m_roServer.ReleaseHeldPictures(Delay(m_uiDelayIndex)->poDecoder, m_oPacing);
        m_oPacing = PAVOServer::DelayPacing{};
    }
    void DelayPass(uint32_t index)
    {
        m_uiDelayIndex = index;
        m_roServer.m_aoDelayBufferThreads[index].uiId = Stream(index)->ui64InputId;
        m_roServer.DelayBufferPass(index, m_oPacing);
    }
    PAVOServer::DelayPacing& Pacing() { return m_oPacing; }
    // The profiles the test's decoded-picture and delay passes keep (null: off).
    void ProfilePasses(PAVOThreadProfile* decoder, PAVOThreadProfile* delay)
    {
        m_oDecoder.poProfile = decoder;
        m_oPacing.poProfile = delay;
    }
    void ResetPacing() { m_oPacing = PAVOServer::DelayPacing{}; }

    // The receive thread's passes on the test's thread, from state 0.
    void BeginReceive(uint32_t index, uint64_t id)
    {
        m_poReceive.reset(new PAVOServer::IpStreamCaptureState());
        m_poReceive->uiIndex = index;
        m_poReceive->ui64Id = id;
        m_poReceive->uiNext = 1;
        m_poReceive->ui64LastDataUs = OsServices::GetTimeInUs();
    }
    void ReceivePass() { m_roServer.IpStreamCapturePass(*m_poReceive); }
    // The profile the test's receive passes keep (null: off).
    void ProfileReceive(PAVOThreadProfile* profile) { m_poReceive->poProfile = profile; }
    PAVOServer::IpStreamCaptureState& Receive() { return *m_poReceive; }
    void EndReceive()
    {
        if (m_poReceive != nullptr)
            m_roServer.ReleaseHeldMedia(*m_poReceive);
        m_poReceive.reset();
    }

private:
    PAVOServer& m_roServer;
    PAVOServer::DecoderOutputState m_oDecoder{0, 0, nullptr};
    PAVOServer::DelayPacing m_oPacing{};
    uint32_t m_uiDelayIndex = 128;
    std::unique_ptr<PAVOServer::IpStreamCaptureState> m_poReceive;
};

// A notification the client received: kind, the two values, the count and
// the cause.
struct IpEvent
{
    uint32_t uiKind;
    uint64_t ui64Value1;
    uint64_t ui64Value2;
    uint32_t uiValue3;
    uint32_t uiValue4;
    bool operator==(const IpEvent& o) const
    {
        return uiKind == o.uiKind && ui64Value1 == o.ui64Value1 && ui64Value2 == o.ui64Value2 &&
               uiValue3 == o.uiValue3 && uiValue4 == o.uiValue4;
    }
};

inline std::ostream& operator<<(std::ostream& os, const IpEvent& e)
{
    return os << "{0x" << std::hex << e.uiKind << ", 0x" << e.ui64Value1 << std::dec << ", " << e.ui64Value2 << ", "
              << e.uiValue3 << ", " << e.uiValue4 << "}";
}

class PAVOServerIpFixture : public PAVOFrameCommands<PAVOServerFixture>
{
protected:
    void SetUp() override
    {
        PAVOServerFixture::SetUp();
        AurivoxStandIn_ResetNet();
        m_poRoot.reset(new SimPavoTempRoot());
        m_poRoot->Write("/proc/meminfo", "MemFree: 1048576 kB\nBuffers: 0 kB\nCached: 0 kB\n");
        SimPavoAppliance::SetMemInfoPath(m_poRoot->Path("/proc/meminfo"));
        SimPavoAppliance::SetInterfaces({{"eth0", AF_INET, IFF_UP | IFF_RUNNING, false}});
        ASSERT_EQ(0u, Server().Initialize());
        Server().ActivateNotifications(0x1F0000u | PAVO_NOTIFY_FRAME_DROPPED);
        m_poIp.reset(new PAVOServerIpTestPeer(*m_poServer));
    }
    void TearDown() override
    {
        m_poIp->EndReceive();
        m_poIp->ReleaseHeld();
        PAVOServerFixture::TearDown();
        EXPECT_EQ(0u, AurivoxStandIn_AllPicturesLent());
        EXPECT_EQ(0u, AurivoxStandIn_MediaLent());
        EXPECT_TRUE(AurivoxStandIn_Decoders().empty());
        EXPECT_TRUE(AurivoxStandIn_Receivers().empty());
        m_poIp.reset();
        m_poRoot.reset();
    }

    PAVOServerIpTestPeer& Ip() { return *m_poIp; }

    // Holds the service threads in their sleeps on the test clock.
    void HoldServiceThreads()
    {
        OsServicesTestClock_Enable(0);
        OsServicesTestClock_HoldSleeps();
        OsServicesTestClock_WaitForHeldSleeps(1); // the completion thread
    }

    static PAVO_Attrib_CreateIpByteStream_In CreateRecord(uint64_t id, uint64_t input)
    {
        PAVO_Attrib_CreateIpByteStream_In in{};
        in.oBase.eType = PAVO_CreateIpByteStream;
        std::strcpy(in.acAddress, "10.1.2.3:5000");
        in.uiConnectionTimeout = 60000;
        in.uiStartDelay = 0xFFFFFFFFu;
        in.ui64ByteStreamId = id;
        in.ui64InputId = input;
        return in;
    }
    // Command 33 as the client sends it (no reply wanted); the stream's
    // index, or 128 when it was refused.
    uint32_t Create(const PAVO_Attrib_CreateIpByteStream_In& record)
    {
        PAVO_Attrib_CreateIpByteStream_In in = record;
        const uint32_t before = Ip().StreamCount();
        EXPECT_EQ(0u, Server().CreateIpByteStream(&in, nullptr));
        if (Ip().StreamCount() == before)
            return 128;
        for (uint32_t i = 0; i < 128; ++i)
        {
            if (Ip().Stream(i) != nullptr && Ip().Slot(i).poReceiveSide->ui64ByteStreamId == record.ui64ByteStreamId)
                return i;
        }
        return 128;
    }
    uint32_t CreateStream(uint64_t id, uint64_t input) { return Create(CreateRecord(id, input)); }
    // Command 33 for a stream whose threads are stopped at once, so that the
    // test drives its passes: its index, or 128 when it was refused. Until
    // the stop its receive thread runs free, on real time or on a test clock
    // that the other threads' sleeps move (a row before left it running):
    // with a connection time-out of about 50 days, which no such run uses
    // up, it never gives up and tears the stream down beside the stop. The
    // stream then keeps the record's own time-out.
    uint32_t CreateQuiet(const PAVO_Attrib_CreateIpByteStream_In& record)
    {
        PAVO_Attrib_CreateIpByteStream_In created = record;
        created.uiConnectionTimeout = 0xFFFFFFFFu;
        const uint32_t index = Create(created);
        if (index >= 128u)
            return index;
        Ip().StopStreamThreads(index);
        EXPECT_NE(nullptr, Ip().Stream(index)) << "the stream tore itself down before its threads were stopped";
        if (Ip().Stream(index) != nullptr)
            Ip().Stream(index)->uiConnectionTimeout = record.uiConnectionTimeout;
        return index;
    }

    typedef IpEvent Event;
    // The notifications the client received, in order.
    std::vector<Event> Events()
    {
        std::vector<Event> events;
        for (const AurivoxStandIn_Message& m : Messages())
        {
            if (m.oPayload.size() < sizeof(PAVO_Attrib_Notification_Out) || U32(m.oPayload, 0) != PAVO_Notification)
                continue;
            events.push_back({U32(m.oPayload, 8), U64(m.oPayload, 16), U64(m.oPayload, 24), U32(m.oPayload, 32),
                              U32(m.oPayload, 56)});
        }
        return events;
    }
    // Waits until `count` more notifications were delivered.
    void WaitEvents(uint64_t from, uint64_t count) { WaitSent(from, count); }
    std::vector<std::string> LogLines()
    {
        std::vector<std::string> lines;
        for (const SimPavoAppliance::SLogLine& line : SimPavoAppliance::SysLogLines())
            lines.push_back(line.sText);
        return lines;
    }
    bool Logged(const std::string& text)
    {
        for (const std::string& line : LogLines())
        {
            if (line == text)
                return true;
        }
        return false;
    }

    std::unique_ptr<SimPavoTempRoot> m_poRoot;
    std::unique_ptr<PAVOServerIpTestPeer> m_poIp;
};

