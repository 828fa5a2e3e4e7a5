// The FPGA audio-input engines, basic (a memory-buffer id's two chip-port
// slots) and extended (two virtual descriptors of the bridge), over the real
// chip port, bridge and bridge ports: buffer preparation and its refusals,
// the two-slot hand-over, the interrupts of both slots with their counters
// and time stamps, the port-status rule, start and stop.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "AudioFpgaBoard.h"
#include "AudioRefusedConstruction.h"
#include "CaptureChannelBoard.h"
#include "MFCTypesTestSupport.h"
#include "XAudioIn.h"

namespace XDevAinKv5Tests
{

class XDevAinKv5Test : public AudioFpgaBoard
{
protected:
    // InitBuffer and both slots handed over; the pump stamps nothing.
    void Prepare(XDevAin& ain)
    {
        ASSERT_EQ(LStatus_OK, ain.InitBuffer(Linear(0)));
        ASSERT_EQ(LStatus_OK, ain.SetBuffer(Linear(0)));
        ASSERT_EQ(LStatus_NO_MORE_DATA, ain.SetBuffer(Linear(1)));
    }
    AinSink sink;
};

const bool sc_abVariants[] = {false, true};


TEST_F(XDevAinKv5Test, HandOverOfTwoSlots)
{
    for (bool extended : sc_abVariants)
    {
        SCOPED_TRACE(extended ? "extended" : "basic");
        XDevAin* ain = MakeAin(extended, AinSink::Callback, &sink);
        ASSERT_TRUE(ain->IsValid());
        EXPECT_EQ(XDev::eTypeAin, ain->GetType());
        EXPECT_EQ(2u, ain->GetMinBuffer());
        // The handlers: type 10 + chip port, sources 2p and 2p + 1.
        for (unsigned int i = 0; i < 2; ++i)
        {
            ASSERT_NE(nullptr, ain->GetHandler(i));
            EXPECT_EQ(SimFpgaInterruptPump::Type(0), ain->GetHandler(i)->m_eType);
            EXPECT_EQ(2 * BrgPortIndex(extended) + i, ain->GetHandler(i)->m_uiSource);
            EXPECT_FALSE(ain->GetHandler(i)->m_bIsEnabled);
        }
        EXPECT_EQ(LStatus_FAIL, ain->SetBuffer(Linear(0))); // no slots yet
        EXPECT_EQ(LStatus_FAIL, ain->Start());
        ASSERT_EQ(LStatus_OK, ain->InitBuffer(Linear(0)));
        const unsigned int first = ain->GetDescriptorIndex(0);
        if (extended)
        {
            EXPECT_EQ(64u * sc_uiVirtualStream, first);
            EXPECT_EQ(0u, ain->GetMemBufIdCount());
        }
        else
        {
            EXPECT_EQ(1u, ain->GetMemBufIdCount());
            EXPECT_EQ(2 * ain->GetMemBufId(), first);
        }
        EXPECT_EQ(first + 1, ain->GetDescriptorIndex(1));
        EXPECT_EQ(LStatus_OK, ain->SetBuffer(Linear(2)));
        EXPECT_EQ(LStatus_NO_MORE_DATA, ain->SetBuffer(Linear(3)));
        EXPECT_EQ(LStatus_FAIL, ain->SetBuffer(Linear(1))); // no third slot
        EXPECT_EQ(Linear(2)->m_aoPlanes[0].m_uiAddress, SlotAddress(extended, first));
        EXPECT_EQ(Linear(3)->m_aoPlanes[0].m_uiAddress, SlotAddress(extended, first + 1));
        EXPECT_EQ(LStatus_OK, ain->Start());
        EXPECT_TRUE(ain->GetHandler(0)->m_bIsEnabled && ain->GetHandler(1)->m_bIsEnabled);
        EXPECT_EQ(LStatus_OK, ain->Stop());
        EXPECT_FALSE(ain->GetHandler(0)->m_bIsEnabled || ain->GetHandler(1)->m_bIsEnabled);
        EXPECT_EQ(0u, ain->GetMemBufIdCount());
        EXPECT_EQ(LStatus_FAIL, ain->Stop()); // descriptors gone
        DropAin();
    }
}

// An engine whose construction meets a refused allocation (each in turn, the
// control refusing none) is invalid and leaves the manager as it found it: no
// handler of its sources listed, none leaked. The engine made after it works.
TEST_F(XDevAinKv5Test, AConstructionWhoseAllocationIsRefusedLeavesNoHandler)
{
    for (bool extended : sc_abVariants)
    {
        // The manager's lists keep what they grew to: one made first, so that
        // every row meets the same allocations.
        MakeAin(extended, AinSink::Callback, &sink);
        DropAin();
        ASSERT_NO_FATAL_FAILURE(ExpectRefusedConstructionsLeaveNoHandler<XDevAin>(
            irqMgr, extended,
            [&]
            {
                return extended ? static_cast<XDevAin*>(new XDevAinKv5Extended(services, *fpga, port, *brg, *masterPort,
                                                                               ioMngt, AinSink::Callback, &sink,
                                                                               nullptr, nullptr))
                                : new XDevAinKv5Basic(services, *fpga, port, *brg, *brgPort, ioMngt, AinSink::Callback,
                                                      &sink, nullptr, nullptr);
            },
            [&](XDevAin& ain)
            {
                EXPECT_EQ(LStatus_OK, ain.InitBuffer(Linear(0)));
                EXPECT_EQ(LStatus_OK, ain.Stop());
            },
            {"CMArray.h", "XCountersVid.cpp", "XDevAin.cpp", "XDevAin_Kv5Basic.cpp", "XDevAin_Kv5Extended.cpp"}));
    }
}

// A start that fails after its handlers are enabled takes back what it did:
// the handlers off, the chip port's enable given back, the bridge port off;
// the start's failure is returned and a buffer start reaches nobody.
TEST_F(XDevAinKv5Test, FailedStartTakesBackWhatItEnabled)
{
    struct SCase
    {
        const char* name;
        bool bridgeAbsent; // the bridge answers nothing: its port's interrupt enable fails
        LStatus result;
    };
    const SCase cases[] = {{"bridge never ready", false, LStatus_TIMEOUT},
                           {"bridge not answering", true, LStatus_FAIL}};
    for (bool extended : sc_abVariants)
    {
        for (const SCase& row : cases)
        {
            SCOPED_TRACE(std::string(extended ? "extended, " : "basic, ") + row.name);
            sink.m_aoCalls.clear();
            XDevAin* ain = MakeAin(extended, AinSink::Callback, &sink);
            Prepare(*ain);
            const int portEnables = port.GetEnableCount();
            bridgeModel.SetNeverReady();
            bridgeModel.SetAbsent(row.bridgeAbsent);
            LStatus status = LStatus_OK;
            testing::internal::CaptureStdout();
            status = ain->Start();
            bridgeModel.SetAbsent(false);
            testing::internal::GetCapturedStdout();
            EXPECT_LT(status, 0);
            if (!row.bridgeAbsent)
            {
                EXPECT_EQ(row.result, status);
            }
            EXPECT_FALSE(ain->GetHandler(0)->m_bIsEnabled || ain->GetHandler(1)->m_bIsEnabled);
            EXPECT_EQ(portEnables, port.GetEnableCount());
            testing::internal::CaptureStdout();
            pump.Fire(BrgPortIndex(extended), 0);
            testing::internal::GetCapturedStdout();
            EXPECT_TRUE(sink.m_aoCalls.empty());
            bridgeModel.SetReadyAfterReads(0);
            DropAin();
        }
    }
}

TEST_F(XDevAinKv5Test, InitBufferRefusals)
{
    XBuffer twoPlanes;
    twoPlanes = *Linear(0);
    twoPlanes.m_uiPlaneCount = 2;
    twoPlanes.m_aoPlanes[1] = twoPlanes.m_aoPlanes[0];
    std::unique_ptr<XBuffer> wide(XBufferMgr::CreateLinearBuffer(0x800000, 0x10000, nullptr, nullptr));
    struct SCase
    {
        const char* name;
        const XBuffer* buffer;
        LStatus result;
    };
    const SCase cases[] = {
        {"null", nullptr, LStatus_FAIL},
        {"two planes", &twoPlanes, LStatus_FAIL},
        {"0x10000 bytes", wide.get(), LStatus_FAIL},
        {"4096 bytes", Linear(0), LStatus_OK},
    };
    XDevAin* ain = MakeAin(false, AinSink::Callback, &sink);
    for (const SCase& row : cases)
    {
        SCOPED_TRACE(row.name);
        testing::internal::CaptureStdout();
        EXPECT_EQ(row.result, ain->InitBuffer(row.buffer));
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(row.result == LStatus_OK ? 1u : 0u, ain->GetMemBufIdCount());
        EXPECT_EQ(row.result, ain->SetBuffer(row.buffer) < 0 ? LStatus_FAIL : LStatus_OK);
    }

    // Without a free memory-buffer id: -7, and none held afterwards.
    EXPECT_EQ(LStatus_OK, ain->Stop());
    unsigned int taken = 0;
    std::vector<unsigned int> ids;
    unsigned int id = 0;
    while (brg->AcquireMemBufId(1, id))
        ids.push_back(id);
    ASSERT_FALSE(ids.empty());
    testing::internal::CaptureStdout();
    EXPECT_EQ(LStatus_OUT_OF_RESOURCES, ain->InitBuffer(Linear(0)));
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(0u, ain->GetMemBufIdCount());
    for (unsigned int held : ids)
        taken += brg->ReleaseMemBufId(1, held) ? 1 : 0;
    EXPECT_EQ(ids.size(), taken);
    EXPECT_EQ(LStatus_OK, ain->InitBuffer(Linear(0)));
}

TEST_F(XDevAinKv5Test, InterruptsCompleteTheirSlot)
{
    for (bool extended : sc_abVariants)
    {
        SCOPED_TRACE(extended ? "extended" : "basic");
        sink.m_aoCalls.clear();
        XDevAin* ain = MakeAin(extended, AinSink::Callback, &sink);
        Prepare(*ain);
        ASSERT_EQ(LStatus_OK, ain->Start());
        const unsigned int p = BrgPortIndex(extended);
        const unsigned int slot0 = ain->GetDescriptorIndex(0);
        struct SCase
        {
            unsigned int bank;
            int next; // -1: the callback answers null
            uint64_t expected0;
            uint64_t expected1;
        };
        const uint64_t a0 = Linear(0)->m_aoPlanes[0].m_uiAddress;
        const uint64_t a1 = Linear(1)->m_aoPlanes[0].m_uiAddress;
        const uint64_t a2 = Linear(2)->m_aoPlanes[0].m_uiAddress;
        const uint64_t a3 = Linear(3)->m_aoPlanes[0].m_uiAddress;
        const SCase cases[] = {
            {0, 2, a2, a1},  // slot 0 filled, buffer 2 goes in its place
            {1, 3, a2, a3},  // source 2p + 1 completes slot 1
            {0, -1, a2, a3}, // null: both descriptors unchanged
            {1, 0, a2, a0},
        };
        for (unsigned int k = 0; k < 4; ++k)
        {
            SCOPED_TRACE(k);
            const SCase& row = cases[k];
            sink.Answer(row.next < 0 ? std::vector<XBuffer*>{} : std::vector<XBuffer*>{Linear(row.next)});
            refCnt.SetTicks(7000 + 10 * k);
            ASSERT_TRUE(pump.Fire(p, row.bank));
            const auto calls = sink.Calls();
            ASSERT_EQ(k + 1, calls.size());
            EXPECT_EQ(k + 1, calls.back().m_uiCounter);
            EXPECT_EQ(7000u + 10 * k, calls.back().m_uiTimeStamp);
            EXPECT_EQ(row.expected0, SlotAddress(extended, slot0));
            EXPECT_EQ(row.expected1, SlotAddress(extended, slot0 + 1));
            uint64_t counter = 0, time = 0;
            EXPECT_EQ(LStatus_OK, ain->GetCounters(counter, time));
            EXPECT_EQ(calls.back().m_uiCounter, counter);
            EXPECT_EQ(calls.back().m_uiTimeStamp, time);
        }
        // The buffer counter is published under the reserved id.
        uint64_t luid = 0, published = 0;
        ASSERT_EQ(LStatus_OK, ain->GetBufferCounterLUID(luid));
        ASSERT_EQ(1, counterMgr.GetCounterValue(luid, published));
        EXPECT_EQ(4u, published);
        EXPECT_EQ(LStatus_OK, ain->ResetCounters());
        uint64_t counter = 9, time = 9;
        ain->GetCounters(counter, time);
        EXPECT_EQ(0u, counter);
        EXPECT_EQ(0u, time);
        ASSERT_EQ(LStatus_OK, ain->Stop());
        // Disabled handlers take no interrupt.
        pump.Fire(p, 0);
        EXPECT_EQ(4u, sink.Calls().size());
        DropAin();
    }
}

TEST_F(XDevAinKv5Test, BadPortStatusPrintsOnceAndFailsThatWriteOnly)
{
    XDevAin* ain = MakeAin(false, AinSink::Callback, &sink);
    ASSERT_EQ(LStatus_OK, ain->InitBuffer(Linear(0)));
    hmcBoard.regs.Poke(sc_uiPortStatus, 0x08);
    struct SCase
    {
        const char* name;
        uint32_t status;
        LStatus result;
        int printed;
    };
    const SCase cases[] = {
        {"turns bad", 0x08, LStatus_FAIL, 1},
        {"still bad", 0x08, LStatus_OK, 0},
        {"good", 0x00, LStatus_NO_MORE_DATA, 0},
    };
    for (const SCase& row : cases)
    {
        SCOPED_TRACE(row.name);
        hmcBoard.regs.Poke(sc_uiPortStatus, row.status);
        const std::string out = Captured([&] { EXPECT_EQ(row.result, ain->SetBuffer(Linear(1))); });
        EXPECT_EQ(row.printed, Count(out, "Kv5 FPGA Port [0]"));
    }
    // An interrupt write after the port turns bad again is refused: the slot keeps its buffer.
    ASSERT_EQ(LStatus_OK, ain->Start());
    hmcBoard.regs.Poke(sc_uiPortStatus, 0x08);
    const uint64_t before = SlotAddress(false, ain->GetDescriptorIndex(0));
    sink.Answer({Linear(3)});
    const std::string out = Captured([&] { EXPECT_TRUE(pump.Fire(0, 0)); });
    EXPECT_EQ(1, Count(out, "Kv5 FPGA Port [0]"));
    EXPECT_EQ(before, SlotAddress(false, ain->GetDescriptorIndex(0)));
    hmcBoard.regs.Poke(sc_uiPortStatus, 0);
    EXPECT_EQ(LStatus_OK, ain->Stop());
    EXPECT_EQ(LStatus_OK, ain->Reset(0));
}

// The audio input over each engine. When the chip port's status turns bad
// just before a slot write, the write is refused and the slot stays on the
// buffer it filled, which the hardware fills again: the channel lends
// nothing, and at that slot's next fill the buffer it makes ready is the one
// the slot held. The control row's port stays good. Each fill is followed by
// a loan without waiting (given back at once) and a look at the slot.
TEST_F(XDevAinKv5Test, ASlotWriteThePortRefusesLendsNoBufferTheHardwareFillsAgain)
{
    struct SFill
    {
        unsigned int m_uiSlot;
        int m_iLent; // the channel's buffer lent after the fill, -1: none
        uint64_t m_uiCounter;
        unsigned int m_uiInSlot; // the channel's buffer the slot then holds
    };
    struct SRow
    {
        const char* m_szName;
        bool m_bBad; // the port's status turns bad before the first fill's write
        std::vector<SFill> m_aoFills;
    };
    // Buffers 0 and 1 start in slots 0 and 1 (counters 1 and 2), 2 and 3 free.
    const SRow rows[] = {
        {"good port", false, {{0, 0, 1, 2}, {1, 1, 2, 3}, {0, 2, 3, 0}}},
        {"port turned bad", true, {{0, -1, 0, 0}, {1, 1, 2, 2}, {0, 0, 3, 3}}},
    };
    const LAudioFormat format = LAudioFormat_Pcm_1Ch_16Bit_48000Hz;
    for (bool extended : sc_abVariants)
    {
        for (const SRow& row : rows)
        {
            SCOPED_TRACE(std::string(extended ? "extended, " : "basic, ") + row.m_szName);
            PlainSurfaceMgr surfaces;
            XServices channelServices{&hmcBoard.core, nullptr, nullptr, &surfaces};
            XAudioIn channel(0, channelServices, "AudioIn0");
            XDevAin* ain = MakeAin(extended, XAudioIn::DecoderCaptureHandler, &channel, XAudioIn::CaptureRefusedHandler,
                                   XAudioIn::CaptureAcceptedHandler);
            EngineDecoder decoder(hmcBoard.os, *ain);
            ASSERT_EQ(LStatus_OK, channel.AddDecoder(&decoder));
            ASSERT_EQ(LStatus_OK, channel.CreateBuffers(format, 4096, 2));
            ASSERT_EQ(LStatus_OK, channel.StartCapture());
            const unsigned int p = BrgPortIndex(extended);
            auto address = [&](int index) { return channel.GetInternalBuffer(index)->m_aoPlanes[0].m_uiAddress; };
            ASSERT_EQ(address(0), SlotAddress(extended, ain->GetDescriptorIndex(0)));
            ASSERT_EQ(address(1), SlotAddress(extended, ain->GetDescriptorIndex(1)));
            for (size_t k = 0; k < row.m_aoFills.size(); ++k)
            {
                const SFill& fill = row.m_aoFills[k];
                SCOPED_TRACE("fill " + std::to_string(k + 1));
                if (row.m_bBad && k == 0)
                    hmcBoard.regs.Poke(sc_uiPortStatus, 0x08);
                const std::string out = Captured([&] { EXPECT_TRUE(pump.Fire(p, fill.m_uiSlot)); });
                EXPECT_EQ(row.m_bBad && k == 0 ? 1 : 0, Count(out, "Kv5 FPGA Port [0]"));
                hmcBoard.regs.Poke(sc_uiPortStatus, 0);
                XBuffer* lent = nullptr;
                unsigned int size = 0;
                uint64_t counter = 0, time = 0;
                const LStatus status = channel.GetNextBuffer(1, 0, &lent, size, counter, time);
                if (fill.m_iLent < 0)
                {
                    EXPECT_EQ(LStatus_TIMEOUT, status);
                    EXPECT_EQ(nullptr, lent);
                }
                else
                {
                    EXPECT_EQ(LStatus_OK, status);
                    EXPECT_EQ(channel.GetInternalBuffer(fill.m_iLent), lent);
                    EXPECT_EQ(fill.m_uiCounter, counter);
                }
                if (lent != nullptr)
                {
                    EXPECT_EQ(LStatus_OK, channel.ReleaseBuffer(lent));
                }
                EXPECT_EQ(address(static_cast<int>(fill.m_uiInSlot)),
                          SlotAddress(extended, ain->GetDescriptorIndex(fill.m_uiSlot)));
            }
            EXPECT_EQ(LStatus_OK, channel.StopCapture());
            DropAin();
        }
    }
}

// With time conversion, a slot's interrupt stamps its buffer with the bridge
// table's entry of its own source, converted to reference time.
class XDevAinKv5TimedTest : public AudioFpgaBoard
{
protected:
    XDevAinKv5TimedTest() : AudioFpgaBoard(true) {}
    AinSink sink;
};

TEST_F(XDevAinKv5TimedTest, TimeStampsFromTheSourcesEntry)
{
    ASSERT_TRUE(fpga->IsTimeConversionSupported());
    ASSERT_EQ(LStatus_OK, fpga->Reset(1));
    // The sampling thread waits out its first period meanwhile (virtual
    // time): the conversion is fixed by this thread, reference = 1000 +
    // (fpga - 5000) / 2.
    timedRef.SetRate(1000000);
    timedRef.SetTicks(1000);
    timeCounter.SetRate(2000000);
    timeCounter.SetCount(5000);
    ASSERT_EQ(LStatus_OK, fpga->Reset(1));
    pump.SetBridgeTable(Table());
    pump.SetTimeStamps(9000, 2000);
    XDevAin* ain = MakeAin(false, AinSink::Callback, &sink);
    ASSERT_EQ(LStatus_OK, ain->InitBuffer(Linear(0)));
    ASSERT_EQ(LStatus_OK, ain->SetBuffer(Linear(0)));
    ASSERT_EQ(LStatus_NO_MORE_DATA, ain->SetBuffer(Linear(1)));
    ASSERT_EQ(LStatus_OK, ain->Start());
    ASSERT_TRUE(pump.Fire(0, 1)); // source 1 writes entry 1: 9000
    ASSERT_TRUE(pump.Fire(0, 0)); // source 0 writes entry 0: 11000
    const auto calls = sink.Calls();
    ASSERT_EQ(2u, calls.size());
    EXPECT_EQ(1000u + (9000 - 5000) / 2, calls[0].m_uiTimeStamp);
    EXPECT_EQ(1000u + (11000 - 5000) / 2, calls[1].m_uiTimeStamp);
    EXPECT_EQ(fpga->FpgaTime2ReferenceTime(brg->GetTimeStamp(1)), calls[0].m_uiTimeStamp);
    ASSERT_EQ(LStatus_OK, ain->Stop());
}

// A call for a slot the FPGA has not filled since the last call (the
// interrupt read, the handler disabled and enabled again before the call)
// finds the source's time stamp unchanged: the buffer counter stays and no
// buffer goes back to the channel.
TEST_F(XDevAinKv5TimedTest, ALateCallWithTheSlotsTimeStampUnchangedDoesNothing)
{
    struct SRow
    {
        const char* m_szCase;
        bool m_bFillFirst;     // the late call's slot filled once before it
        unsigned int m_uiLate; // the slot of the late call
    };
    const SRow rows[] = {
        {"late call for the slot just filled", true, 1},
        {"late call for a slot not filled yet", false, 0},
    };
    ASSERT_TRUE(fpga->IsTimeConversionSupported());
    ASSERT_EQ(LStatus_OK, fpga->Reset(1));
    pump.SetBridgeTable(Table());
    for (const SRow& row : rows)
    {
        SCOPED_TRACE(row.m_szCase);
        AinSink rowSink;
        pump.SetTimeStamps(9000 + 100000ull * static_cast<uint64_t>(&row - rows), 2000);
        XDevAin* ain = MakeAin(false, AinSink::Callback, &rowSink);
        ASSERT_EQ(LStatus_OK, ain->InitBuffer(Linear(0)));
        ASSERT_EQ(LStatus_OK, ain->SetBuffer(Linear(0)));
        ASSERT_EQ(LStatus_NO_MORE_DATA, ain->SetBuffer(Linear(1)));
        ASSERT_EQ(LStatus_OK, ain->Start());
        if (row.m_bFillFirst)
        {
            ASSERT_TRUE(pump.Fire(0, row.m_uiLate));
        }
        const size_t calls = rowSink.Calls().size();
        uint64_t counter = 0, time = 0;
        ASSERT_EQ(LStatus_OK, ain->GetCounters(counter, time));

        irqMgr.InterruptTypeFlag(SimFpgaInterruptPump::Type(0), SimFpgaInterruptPump::Source(0, row.m_uiLate));
        EXPECT_EQ(calls, rowSink.Calls().size());
        uint64_t after = 0;
        ASSERT_EQ(LStatus_OK, ain->GetCounters(after, time));
        EXPECT_EQ(counter, after);

        // The slot's next fill is reported as before.
        ASSERT_TRUE(pump.Fire(0, row.m_uiLate));
        EXPECT_EQ(calls + 1, rowSink.Calls().size());
        ASSERT_EQ(LStatus_OK, ain->GetCounters(after, time));
        EXPECT_EQ(counter + 1, after);
        ASSERT_EQ(LStatus_OK, ain->Stop());
    }
}

// A call made after the next Start for a fill from before it: read by a pass
// before Stop and dispatched after the Start, or seen by the engine before
// this one over the same bridge. Its stamp is new to no call of this run: no
// count, no buffer back. Control: a fill after the Start.
TEST_F(XDevAinKv5TimedTest, ACallForAFillBeforeTheStartDoesNothing)
{
    enum EHow
    {
        eReadBeforeStop,
        eEngineBefore,
        eAfterStart,
    };
    struct SRow
    {
        const char* m_szCase;
        EHow m_eHow;
    };
    const SRow rows[] = {
        {"read before Stop, dispatched after Start", eReadBeforeStop},
        {"filled for the engine before this one", eEngineBefore},
        {"control: filled after Start", eAfterStart},
    };
    ASSERT_TRUE(fpga->IsTimeConversionSupported());
    ASSERT_EQ(LStatus_OK, fpga->Reset(1));
    pump.SetBridgeTable(Table());
    for (const SRow& row : rows)
    {
        SCOPED_TRACE(row.m_szCase);
        AinSink rowSink;
        pump.SetTimeStamps(9000 + 100000ull * static_cast<uint64_t>(&row - rows), 2000);
        XDevAin* ain = MakeAin(false, AinSink::Callback, &rowSink);
        for (int run = 0; run < 2; ++run)
        {
            if (run == 1 && row.m_eHow == eEngineBefore)
            {
                DropAin();
                ain = MakeAin(false, AinSink::Callback, &rowSink);
            }
            ASSERT_EQ(LStatus_OK, ain->InitBuffer(Linear(0)));
            ASSERT_EQ(LStatus_OK, ain->SetBuffer(Linear(0)));
            ASSERT_EQ(LStatus_NO_MORE_DATA, ain->SetBuffer(Linear(1)));
            ASSERT_EQ(LStatus_OK, ain->Start());
            if (run == 1)
                break;
            ASSERT_TRUE(pump.Fire(0, 0));
            if (row.m_eHow == eReadBeforeStop)
            {
                ASSERT_TRUE(pump.Raise(0, 1));
                TakePending(0, 1);
            }
            else
            {
                ASSERT_TRUE(pump.Fire(0, 1));
            }
            ASSERT_EQ(LStatus_OK, ain->Stop());
        }
        const size_t calls = rowSink.Calls().size();
        uint64_t counter = 0, time = 0;
        ASSERT_EQ(LStatus_OK, ain->GetCounters(counter, time));

        if (row.m_eHow == eAfterStart)
        {
            ASSERT_TRUE(pump.Fire(0, 1));
            EXPECT_EQ(calls + 1, rowSink.Calls().size());
        }
        else
        {
            irqMgr.InterruptTypeFlag(SimFpgaInterruptPump::Type(0), SimFpgaInterruptPump::Source(0, 1));
            EXPECT_EQ(calls, rowSink.Calls().size());
            uint64_t after = 0;
            ASSERT_EQ(LStatus_OK, ain->GetCounters(after, time));
            EXPECT_EQ(counter, after);
            ASSERT_TRUE(pump.Fire(0, 1));
            EXPECT_EQ(calls + 1, rowSink.Calls().size());
        }
        ASSERT_EQ(LStatus_OK, ain->Stop());
    }
}

// A bridge whose table buffer was refused gives no stamp: every call is a
// fill, stamped with the reference count.
class XDevAinKv5NoTableTest : public AudioFpgaBoard
{
protected:
    XDevAinKv5NoTableTest() : AudioFpgaBoard(true, false) {}
    AinSink sink;
};

TEST_F(XDevAinKv5NoTableTest, EveryCallIsAFillWithoutTheBridgeTable)
{
    ASSERT_TRUE(fpga->IsTimeConversionSupported());
    ASSERT_EQ(LStatus_OK, fpga->Reset(1));
    hmcBoard.memory.SetFailure(SimHmcMemory::eFailNullBuffer);
    ASSERT_EQ(LStatus_OK, brg->Reset(0));
    hmcBoard.memory.SetFailure(SimHmcMemory::eFailNone);
    XDevAin* ain = MakeAin(false, AinSink::Callback, &sink);
    ASSERT_EQ(LStatus_OK, ain->InitBuffer(Linear(0)));
    ASSERT_EQ(LStatus_OK, ain->SetBuffer(Linear(0)));
    ASSERT_EQ(LStatus_NO_MORE_DATA, ain->SetBuffer(Linear(1)));
    ASSERT_EQ(LStatus_OK, ain->Start());
    for (unsigned int k = 0; k < 4; ++k)
    {
        SCOPED_TRACE(k);
        refCnt.SetTicks(5000 + 100 * k);
        ASSERT_TRUE(pump.Fire(0, k & 1));
        const auto calls = sink.Calls();
        ASSERT_EQ(k + 1, calls.size());
        EXPECT_EQ(k + 1, calls.back().m_uiCounter);
        EXPECT_EQ(5000u + 100 * k, calls.back().m_uiTimeStamp);
    }
    ASSERT_EQ(LStatus_OK, ain->Stop());
}

} // namespace XDevAinKv5Tests
