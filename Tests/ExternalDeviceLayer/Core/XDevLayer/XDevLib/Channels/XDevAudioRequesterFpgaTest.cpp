// The FPGA audio-output requesters, basic (a memory-buffer id's two chip-port
// slots) and extended (two virtual descriptors of the bridge), over the real
// chip port, bridge and bridge ports: the size rule, the model buffer and
// Init, Enable and Disable, the hand-over into the slot just left, the
// buffer-start reports, waits and time stamps, and the take-down of the
// interrupt handlers.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>

#include "AudioFpgaBoard.h"
#include "AudioRefusedConstruction.h"
#include "MFCTypesTestSupport.h"
#include "XInterruptHandler.h"

namespace XDevAudioRequesterFpgaTests
{

class XDevAudioRequesterFpgaTest : public AudioFpgaBoard
{
protected:
    // Model, Init and Enable: state 2, both slots on the model.
    XDevAudioRequesterFpga* Enabled(bool extended)
    {
        XDevAudioRequesterFpga* req = MakeRequester(extended, RequesterSink::Callback, &sink);
        EXPECT_EQ(LStatus_OK, req->SetBuffer(*Linear(0), 0, 0));
        EXPECT_EQ(LStatus_OK, req->Init(4096));
        EXPECT_EQ(LStatus_OK, req->Enable());
        EXPECT_EQ(XDevAudioRequesterFpga::eStateEnabled, req->GetState());
        return req;
    }
    uint64_t Address(unsigned int index) { return Linear(index)->m_aoPlanes[0].m_uiAddress; }
    RequesterSink sink;
};

const bool sc_abVariants[] = {false, true};


TEST_F(XDevAudioRequesterFpgaTest, SupportedBufferSizes)
{
    const struct
    {
        unsigned int size;
        bool supported;
    } cases[] = {{0, false}, {200, false}, {0x8080, false}, {128, true}, {0x8000, true}, {4096, true}};
    for (const auto& row : cases)
    {
        SCOPED_TRACE(row.size);
        EXPECT_EQ(row.supported, XDevAudioRequesterFpga::IsSupportedBufferSize(row.size));
    }
}

TEST_F(XDevAudioRequesterFpgaTest, ConstructionAndHandlers)
{
    testing::internal::CaptureStdout();
    EXPECT_FALSE(MakeRequester(false, nullptr, &sink)->IsValid());
    EXPECT_FALSE(MakeRequester(true, RequesterSink::Callback, nullptr)->IsValid());
    testing::internal::GetCapturedStdout();
    for (bool extended : sc_abVariants)
    {
        SCOPED_TRACE(extended ? "extended" : "basic");
        XDevAudioRequesterFpga* req = MakeRequester(extended, RequesterSink::Callback, &sink);
        ASSERT_TRUE(req->IsValid());
        EXPECT_EQ(XDev::eTypeAudioRequester, req->GetType());
        EXPECT_EQ(XDevAudioRequesterFpga::eStateOff, req->GetState());
        const unsigned int p = BrgPortIndex(extended);
        for (unsigned int i = 0; i < 2; ++i)
        {
            const XInterruptHandler* handler = req->GetHandler(i);
            ASSERT_NE(nullptr, handler);
            EXPECT_EQ(SimFpgaInterruptPump::Type(0), handler->m_eType);
            EXPECT_EQ(2 * p + i, handler->m_uiSource);
            EXPECT_FALSE(handler->m_bIsEnabled);
            const auto* data = static_cast<const XDevAudioRequesterFpga::SInterruptData*>(handler->m_pvUserObject);
            EXPECT_EQ(2 * p + (1 - i), data->m_uiTimeStampIndex); // the other slot's entry
            EXPECT_EQ(i, static_cast<unsigned int>(data->m_eSlot));
            EXPECT_EQ(req, data->m_poRequester);
        }
        uint64_t luid = 0;
        EXPECT_EQ(LStatus_OK, req->GetBufferCounterLUID(luid));
    }
}

// A requester whose construction meets a refused allocation (each in turn,
// the control refusing none) is invalid and leaves the manager as it found
// it: no handler of its sources listed, none leaked with its context.
TEST_F(XDevAudioRequesterFpgaTest, AConstructionWhoseAllocationIsRefusedLeavesNoHandler)
{
    for (bool extended : sc_abVariants)
    {
        // The manager's lists keep what they grew to: one made first, so that
        // every row meets the same allocations.
        MakeRequester(extended, RequesterSink::Callback, &sink);
        DropRequester();
        ASSERT_NO_FATAL_FAILURE(ExpectRefusedConstructionsLeaveNoHandler<XDevAudioRequesterFpga>(
            irqMgr, extended,
            [&]
            {
                return extended ? static_cast<XDevAudioRequesterFpga*>(new XDevAudioRequesterFpgaExtended(
                                      services, *fpga, port, *brg, *masterPort, ioMngt, RequesterSink::Callback, &sink))
                                : new XDevAudioRequesterFpgaBasic(services, *fpga, port, *brg, *brgPort, ioMngt,
                                                                  RequesterSink::Callback, &sink);
            },
            [](XDevAudioRequesterFpga&) {},
            {"CMArray.h", "XCountersVid.cpp", "XDevAudioRequester_Fpga.cpp", "XDevAudioRequester_FpgaBasic.cpp",
             "XDevAudioRequester_FpgaExtended.cpp"}));
    }
}

TEST_F(XDevAudioRequesterFpgaTest, InitNeedsAOnePlaneModelHoldingTheSize)
{
    XBuffer twoPlanes;
    twoPlanes = *Linear(0);
    twoPlanes.m_uiPlaneCount = 2;
    twoPlanes.m_aoPlanes[1] = twoPlanes.m_aoPlanes[0];
    struct SCase
    {
        const char* name;
        const XBuffer* model;
        unsigned int size;
        LStatus result;
        bool played; // a playback whose buffer start took the model, then Disable
    };
    const SCase cases[] = {
        {"no buffer handed over", nullptr, 4096, LStatus_FAIL, false},
        {"two planes", &twoPlanes, 4096, LStatus_FAIL, false},
        {"size beyond the model", Linear(0), 8192, LStatus_FAIL, false},
        {"the model's size", Linear(0), 4096, LStatus_OK, false},
        {"less than the model", Linear(0), 1024, LStatus_OK, false},
        {"nothing queued since the last buffer start", Linear(0), 4096, LStatus_OK, true},
    };
    for (bool extended : sc_abVariants)
    {
        for (const SCase& row : cases)
        {
            SCOPED_TRACE(std::string(extended ? "extended, " : "basic, ") + row.name);
            XDevAudioRequesterFpga* req = MakeRequester(extended, RequesterSink::Callback, &sink);
            if (row.model != nullptr)
            {
                EXPECT_EQ(LStatus_OK, req->SetBuffer(*row.model, 0, 0));
            }
            if (row.played)
            {
                ASSERT_EQ(LStatus_OK, req->Init(row.size));
                ASSERT_EQ(LStatus_OK, req->Enable());
                ASSERT_TRUE(pump.Fire(BrgPortIndex(extended), 1));
                ASSERT_EQ(LStatus_OK, req->Disable());
                sink.Take();
            }
            testing::internal::CaptureStdout();
            EXPECT_EQ(row.result, req->Init(row.size));
            testing::internal::GetCapturedStdout();
            const bool done = row.result == LStatus_OK;
            EXPECT_EQ(done ? XDevAudioRequesterFpga::eStateInitialised : XDevAudioRequesterFpga::eStateOff,
                      req->GetState());
            EXPECT_EQ(done ? LStatus_OK : LStatus_FAIL, req->Enable());
            if (done)
            {
                for (unsigned int i = 0; i < 2; ++i)
                    EXPECT_EQ(Address(0), SlotAddress(extended, req->GetDescriptorIndex(i)));
                if (extended)
                {
                    EXPECT_EQ(64u * sc_uiVirtualStream, req->GetDescriptorIndex(0));
                }
                else
                {
                    EXPECT_EQ(2 * req->GetMemBufId(), req->GetDescriptorIndex(0));
                }
                EXPECT_EQ(req->GetDescriptorIndex(0) + 1, req->GetDescriptorIndex(1));
            }
            EXPECT_EQ(LStatus_OK, req->Disable());
            EXPECT_EQ(0u, req->GetMemBufIdCount());
            DropRequester();
        }
    }
}

TEST_F(XDevAudioRequesterFpgaTest, BufferStartsAndHandOver)
{
    std::unique_ptr<XBuffer> small(XBufferMgr::CreateLinearBuffer(0x900000, 2048, nullptr, nullptr));
    XBuffer otherFormat;
    otherFormat = *Linear(3);
    otherFormat.m_eFormat = static_cast<tagLPixelFormat>(sc_uiLinear32);
    for (bool extended : sc_abVariants)
    {
        SCOPED_TRACE(extended ? "extended" : "basic");
        XDevAudioRequesterFpga* req = MakeRequester(extended, RequesterSink::Callback, &sink);
        const unsigned int p = BrgPortIndex(extended);
        ASSERT_EQ(LStatus_OK, req->SetBuffer(*Linear(0), 0, 0));
        ASSERT_EQ(LStatus_OK, req->Init(4096));
        const unsigned int s0 = req->GetDescriptorIndex(0);
        // Before Enable a buffer start is ignored.
        pump.Fire(p, 1);
        EXPECT_TRUE(sink.Take().empty());
        uint64_t counter = 9, time = 9;
        req->GetCounters(counter, time);
        EXPECT_EQ(0u, counter);
        ASSERT_EQ(LStatus_OK, req->Enable());
        EXPECT_TRUE(req->GetHandler(0)->m_bIsEnabled && req->GetHandler(1)->m_bIsEnabled);

        struct SStep
        {
            const char* name;
            int fire; // bank to fire, -1 none
            int set;  // buffer to hand over after it, -1 none
            LStatus setResult;
            std::vector<unsigned int> events;
            XDevAudioRequesterFpga::EState state;
            uint64_t slot0;
            uint64_t slot1;
        };
        const SStep steps[] = {
            {"first start",
             1,
             -1,
             LStatus_OK,
             {LAudioOut_Event_STARTED},
             XDevAudioRequesterFpga::eStateRunning,
             Address(0),
             Address(0)},
            {"nothing queued",
             0,
             1,
             LStatus_OK,
             {LAudioOut_Event_OUT_OF_BUFFER},
             XDevAudioRequesterFpga::eStateRunning,
             Address(1),
             Address(0)},
            {"second before the next start",
             -1,
             2,
             LStatus_FAIL,
             {},
             XDevAudioRequesterFpga::eStateRunning,
             Address(1),
             Address(0)},
            {"queued buffer started",
             1,
             2,
             LStatus_OK,
             {},
             XDevAudioRequesterFpga::eStateRunning,
             Address(1),
             Address(2)},
            {"nothing queued again",
             0,
             -1,
             LStatus_OK,
             {},
             XDevAudioRequesterFpga::eStateRunning,
             Address(1),
             Address(2)},
            {"out of buffer",
             1,
             -1,
             LStatus_OK,
             {LAudioOut_Event_OUT_OF_BUFFER},
             XDevAudioRequesterFpga::eStateRunning,
             Address(1),
             Address(2)},
        };
        uint64_t starts = 0;
        for (const SStep& step : steps)
        {
            SCOPED_TRACE(step.name);
            if (step.fire >= 0)
            {
                refCnt.SetTicks(500 + starts);
                ASSERT_TRUE(pump.Fire(p, static_cast<unsigned int>(step.fire)));
                ++starts;
                EXPECT_EQ(static_cast<uint32_t>(step.fire), req->GetLastSlot());
            }
            if (step.set >= 0)
            {
                testing::internal::CaptureStdout();
                EXPECT_EQ(step.setResult, req->SetBuffer(*Linear(static_cast<unsigned int>(step.set)), 0, 0));
                testing::internal::GetCapturedStdout();
            }
            EXPECT_EQ(step.events, sink.Take());
            EXPECT_EQ(step.state, req->GetState());
            EXPECT_EQ(step.slot0, SlotAddress(extended, s0));
            EXPECT_EQ(step.slot1, SlotAddress(extended, s0 + 1));
            req->GetCounters(counter, time);
            EXPECT_EQ(starts, counter);
            EXPECT_EQ(starts == 0 ? 0 : 500 + starts - 1, time);
        }

        // Refused before anything is written: a buffer smaller than the
        // size being played, another pixel format.
        ASSERT_TRUE(pump.Fire(p, 0));
        sink.Take();
        testing::internal::CaptureStdout();
        EXPECT_EQ(LStatus_FAIL, req->SetBuffer(*small, 0, 0));
        EXPECT_EQ(LStatus_FAIL, req->SetBuffer(otherFormat, 0, 0));
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(Address(1), SlotAddress(extended, s0));
        EXPECT_EQ(LStatus_OK, req->SetBuffer(*Linear(3), 0, 0)); // the slot is still free to take one
        EXPECT_EQ(Address(3), SlotAddress(extended, s0));

        ASSERT_EQ(LStatus_OK, req->Disable());
        EXPECT_EQ(XDevAudioRequesterFpga::eStateOff, req->GetState());
        EXPECT_EQ(0u, req->GetLastSlot());
        EXPECT_FALSE(req->GetHandler(0)->m_bIsEnabled || req->GetHandler(1)->m_bIsEnabled);
        pump.Fire(p, 1);
        EXPECT_TRUE(sink.Take().empty());
        DropRequester();
    }
}

TEST_F(XDevAudioRequesterFpgaTest, BufferStartWaits)
{
    XDevAudioRequesterFpga* req = MakeRequester(false, RequesterSink::Callback, &sink);
    EXPECT_EQ(LStatus_CANCELED, req->WaitForBufferStart(0xFFFFFFFFu)); // not running: at once
    ASSERT_EQ(LStatus_OK, req->SetBuffer(*Linear(0), 0, 0));
    ASSERT_EQ(LStatus_OK, req->Init(4096));
    EXPECT_EQ(LStatus_CANCELED, req->WaitForBufferStart(0xFFFFFFFFu));
    ASSERT_EQ(LStatus_OK, req->Enable());
    EXPECT_EQ(LStatus_TIMEOUT, req->WaitForBufferStart(0));

    // A waiter is ended by Disable, whether it waits already or only gets
    // there after it.
    LStatus waited = LStatus_OK;
    std::thread waiter([&] { waited = req->WaitForBufferStart(0xFFFFFFFFu); });
    ASSERT_EQ(LStatus_OK, req->Disable());
    waiter.join();
    EXPECT_EQ(LStatus_CANCELED, waited);
}

// A requester destroyed while the manager still lists its handlers (the
// manager refuses removal while enabled) keeps each handler and its context:
// they are disabled, so a later interrupt runs nothing, and freed by whoever
// removes them.
TEST_F(XDevAudioRequesterFpgaTest, DestructionFreesContextsOnlyOnceRemoved)
{
    XDevAudioRequesterFpga* req = Enabled(false);
    XInterruptHandler* handlers[2] = {const_cast<XInterruptHandler*>(req->GetHandler(0)),
                                      const_cast<XInterruptHandler*>(req->GetHandler(1))};
    std::unique_ptr<XDevAudioRequesterFpga> owned(requesters.back().release());
    requesters.pop_back();
    testing::internal::CaptureStdout();
    owned.reset(); // the manager is enabled
    testing::internal::GetCapturedStdout();
    for (XInterruptHandler* handler : handlers)
        EXPECT_FALSE(handler->m_bIsEnabled);
    pump.Fire(0, 1); // reaches no freed context
    EXPECT_TRUE(sink.Take().empty());
    irqMgr.Disable();
    for (XInterruptHandler* handler : handlers)
    {
        EXPECT_EQ(LStatus_OK, irqMgr.RemoveHandler(handler));
        delete static_cast<XDevAudioRequesterFpga::SInterruptData*>(handler->m_pvUserObject);
        delete handler;
    }
    irqMgr.Enable();
}

// With time conversion, the buffer start of slot i is stamped with the bridge
// table's entry 2p + (1 - i): the slot whose buffer has just started. The
// FPGA reads these slots: the bridge writes that entry as it raises the
// interrupt.
class XDevAudioRequesterFpgaTimedTest : public AudioFpgaBoard
{
protected:
    XDevAudioRequesterFpgaTimedTest() : AudioFpgaBoard(true) { pump.SetStampsTheStartedSlot(true); }
    RequesterSink sink;
};

TEST_F(XDevAudioRequesterFpgaTimedTest, SlotZeroReadsTheOtherSlotsEntry)
{
    ASSERT_TRUE(fpga->IsTimeConversionSupported());
    ASSERT_EQ(LStatus_OK, fpga->Reset(1));
    // The sampling thread waits out its first period meanwhile (virtual
    // time): the conversion is fixed by this thread's Reset.
    timedRef.SetRate(1000000);
    timedRef.SetTicks(1000);
    timeCounter.SetRate(2000000);
    timeCounter.SetCount(5000);
    ASSERT_EQ(LStatus_OK, fpga->Reset(1));
    pump.SetBridgeTable(Table());
    pump.SetTimeStamps(9000, 2000);
    XDevAudioRequesterFpga* req = MakeRequester(false, RequesterSink::Callback, &sink);
    ASSERT_EQ(LStatus_OK, req->SetBuffer(*Linear(0), 0, 0));
    ASSERT_EQ(LStatus_OK, req->Init(4096));
    ASSERT_EQ(LStatus_OK, req->Enable());
    // Source 0 stamps entry 1 (slot 1 starts) at 9000; entry 0 holds 0.
    ASSERT_TRUE(pump.Fire(0, 0));
    uint64_t counter = 0, time = 0;
    req->GetCounters(counter, time);
    EXPECT_EQ(1u, counter);
    EXPECT_EQ(fpga->FpgaTime2ReferenceTime(brg->GetTimeStamp(1)), time);
    EXPECT_NE(fpga->FpgaTime2ReferenceTime(brg->GetTimeStamp(0)), time);
    EXPECT_EQ(1000u + (9000 - 5000) / 2, time);
    // Source 1 stamps entry 0 at 11000, entry 1 keeps 9000: slot 1 reads entry 0.
    ASSERT_TRUE(pump.Fire(0, 1));
    req->GetCounters(counter, time);
    EXPECT_EQ(2u, counter);
    EXPECT_EQ(1000u + (11000 - 5000) / 2, time);
    EXPECT_NE(fpga->FpgaTime2ReferenceTime(brg->GetTimeStamp(1)), time);
    ASSERT_EQ(LStatus_OK, req->Disable());
}

// A call for a buffer start already handled (the interrupt read, the handlers
// disabled and enabled again before the call) finds the slot's time-stamp
// entry where the last call left it: no event, no counter step, no missed
// start reported, the last slot kept.
TEST_F(XDevAudioRequesterFpgaTimedTest, ALateCallWithTheSlotsTimeStampUnchangedDoesNothing)
{
    struct SRow
    {
        const char* m_szCase;
        bool m_bRestart;       // Disable, Init and Enable after slot 1's buffer start
        unsigned int m_uiLate; // the slot of the late call
        std::vector<unsigned int> m_auiNextEvents; // at slot 0's next buffer start
    };
    const SRow rows[] = {
        {"late call for the slot just left", false, 1, {LAudioOut_Event_OUT_OF_BUFFER}},
        {"late call after a restart, before its first buffer start", true, 1,
         {LAudioOut_Event_OUT_OF_BUFFER, LAudioOut_Event_STARTED}},
    };
    ASSERT_TRUE(fpga->IsTimeConversionSupported());
    ASSERT_EQ(LStatus_OK, fpga->Reset(1));
    pump.SetBridgeTable(Table());
    for (const SRow& row : rows)
    {
        SCOPED_TRACE(row.m_szCase);
        pump.SetTimeStamps(9000 + 100000ull * static_cast<uint64_t>(&row - rows), 2000);
        XDevAudioRequesterFpga* req = MakeRequester(false, RequesterSink::Callback, &sink);
        ASSERT_EQ(LStatus_OK, req->SetBuffer(*Linear(0), 0, 0));
        ASSERT_EQ(LStatus_OK, req->Init(4096));
        ASSERT_EQ(LStatus_OK, req->Enable());
        ASSERT_TRUE(pump.Fire(0, 1));
        if (row.m_bRestart)
        {
            ASSERT_EQ(LStatus_OK, req->Disable());
            ASSERT_EQ(LStatus_OK, req->Init(4096));
            ASSERT_EQ(LStatus_OK, req->Enable());
        }
        sink.Take();
        const XDevAudioRequesterFpga::EState state = req->GetState();
        const uint32_t slot = req->GetLastSlot();
        uint64_t counter = 0, time = 0;
        ASSERT_EQ(LStatus_OK, req->GetCounters(counter, time));

        testing::internal::CaptureStdout();
        irqMgr.InterruptTypeFlag(SimFpgaInterruptPump::Type(0), SimFpgaInterruptPump::Source(0, row.m_uiLate));
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(std::string::npos, out.find("XDevAudioRequester_Fpga.cpp(")) << out;
        EXPECT_TRUE(sink.Take().empty());
        EXPECT_EQ(state, req->GetState());
        EXPECT_EQ(slot, req->GetLastSlot());
        uint64_t after = 0;
        ASSERT_EQ(LStatus_OK, req->GetCounters(after, time));
        EXPECT_EQ(counter, after);

        // The next buffer start is taken as before.
        ASSERT_TRUE(pump.Fire(0, 0));
        EXPECT_EQ(row.m_auiNextEvents, sink.Take());
        ASSERT_EQ(LStatus_OK, req->GetCounters(after, time));
        EXPECT_EQ(counter + 1, after);
        EXPECT_EQ(0u, req->GetLastSlot());
        ASSERT_EQ(LStatus_OK, req->Disable());
        DropRequester();
    }
}

// A buffer start read by a pass before Disable and dispatched after the next
// Enable, or seen by the requester before this one over the same bridge,
// finds the stamp Enable took: no event, no count; the next start is the
// first. Control: a start after the Enable.
TEST_F(XDevAudioRequesterFpgaTimedTest, ACallForAStartBeforeTheEnableDoesNothing)
{
    enum EHow
    {
        eReadBeforeDisable,
        eRequesterBefore,
        eAfterEnable,
    };
    struct SRow
    {
        const char* m_szCase;
        EHow m_eHow;
    };
    const SRow rows[] = {
        {"read before Disable, dispatched after Enable", eReadBeforeDisable},
        {"started for the requester before this one", eRequesterBefore},
        {"control: started after Enable", eAfterEnable},
    };
    ASSERT_TRUE(fpga->IsTimeConversionSupported());
    ASSERT_EQ(LStatus_OK, fpga->Reset(1));
    pump.SetBridgeTable(Table());
    for (const SRow& row : rows)
    {
        SCOPED_TRACE(row.m_szCase);
        pump.SetTimeStamps(9000 + 100000ull * static_cast<uint64_t>(&row - rows), 2000);
        XDevAudioRequesterFpga* req = MakeRequester(false, RequesterSink::Callback, &sink);
        ASSERT_EQ(LStatus_OK, req->SetBuffer(*Linear(0), 0, 0));
        ASSERT_EQ(LStatus_OK, req->Init(4096));
        ASSERT_EQ(LStatus_OK, req->Enable());
        ASSERT_TRUE(pump.Fire(0, 0));
        if (row.m_eHow == eReadBeforeDisable)
        {
            ASSERT_TRUE(pump.Raise(0, 1));
            TakePending(0, 1);
        }
        else
        {
            ASSERT_TRUE(pump.Fire(0, 1));
        }
        ASSERT_EQ(LStatus_OK, req->Disable());
        if (row.m_eHow == eRequesterBefore)
        {
            DropRequester();
            req = MakeRequester(false, RequesterSink::Callback, &sink);
            ASSERT_EQ(LStatus_OK, req->SetBuffer(*Linear(0), 0, 0));
        }
        ASSERT_EQ(LStatus_OK, req->Init(4096));
        ASSERT_EQ(LStatus_OK, req->Enable());
        sink.Take();
        uint64_t counter = 0, time = 0;
        ASSERT_EQ(LStatus_OK, req->GetCounters(counter, time));

        if (row.m_eHow != eAfterEnable)
        {
            irqMgr.InterruptTypeFlag(SimFpgaInterruptPump::Type(0), SimFpgaInterruptPump::Source(0, 1));
            EXPECT_TRUE(sink.Take().empty());
            EXPECT_EQ(XDevAudioRequesterFpga::eStateEnabled, req->GetState());
            uint64_t after = 0;
            ASSERT_EQ(LStatus_OK, req->GetCounters(after, time));
            EXPECT_EQ(counter, after);
        }
        // The first buffer start of this playback (a new requester has its
        // model queued: no buffer missing).
        ASSERT_TRUE(pump.Fire(0, 1));
        const std::vector<unsigned int> first =
            row.m_eHow == eRequesterBefore
                ? std::vector<unsigned int>{LAudioOut_Event_STARTED}
                : std::vector<unsigned int>{LAudioOut_Event_OUT_OF_BUFFER, LAudioOut_Event_STARTED};
        EXPECT_EQ(first, sink.Take());
        uint64_t after = 0;
        ASSERT_EQ(LStatus_OK, req->GetCounters(after, time));
        EXPECT_EQ(counter + 1, after);
        ASSERT_EQ(LStatus_OK, req->Disable());
        DropRequester();
    }
}

// A bridge whose table buffer was refused gives no stamp: every call in
// state 2 or 3 is a buffer start, stamped with the reference count.
class XDevAudioRequesterFpgaNoTableTest : public AudioFpgaBoard
{
protected:
    XDevAudioRequesterFpgaNoTableTest() : AudioFpgaBoard(true, false) { pump.SetStampsTheStartedSlot(true); }
    RequesterSink sink;
};

TEST_F(XDevAudioRequesterFpgaNoTableTest, EveryCallIsABufferStartWithoutTheBridgeTable)
{
    ASSERT_TRUE(fpga->IsTimeConversionSupported());
    ASSERT_EQ(LStatus_OK, fpga->Reset(1));
    hmcBoard.memory.SetFailure(SimHmcMemory::eFailNullBuffer);
    ASSERT_EQ(LStatus_OK, brg->Reset(0));
    hmcBoard.memory.SetFailure(SimHmcMemory::eFailNone);
    XDevAudioRequesterFpga* req = MakeRequester(false, RequesterSink::Callback, &sink);
    ASSERT_EQ(LStatus_OK, req->SetBuffer(*Linear(0), 0, 0));
    ASSERT_EQ(LStatus_OK, req->Init(4096));
    ASSERT_EQ(LStatus_OK, req->Enable());
    for (unsigned int k = 0; k < 4; ++k)
    {
        SCOPED_TRACE(k);
        refCnt.SetTicks(5000 + 100 * k);
        ASSERT_TRUE(pump.Fire(0, k & 1));
        uint64_t counter = 0, time = 0;
        ASSERT_EQ(LStatus_OK, req->GetCounters(counter, time));
        EXPECT_EQ(k + 1, counter);
        EXPECT_EQ(5000u + 100 * k, time);
    }
    EXPECT_EQ(XDevAudioRequesterFpga::eStateRunning, req->GetState());
    ASSERT_EQ(LStatus_OK, req->Disable());
}

} // namespace XDevAudioRequesterFpgaTests
