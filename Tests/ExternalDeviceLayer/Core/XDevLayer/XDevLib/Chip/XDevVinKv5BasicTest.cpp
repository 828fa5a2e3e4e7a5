// The Kv5 video-input block over a simulated board FPGA, bridge and chip FPGA
// port: memory-buffer ids and descriptor banks, band cutting, the surface
// sequence, the start order, the capture interrupts with their counters and
// buffer hand-over, refused surfaces, Stop and the chroma plane swap.
#include <gtest/gtest.h>

#include <string>

#include "MFCTypesTestSupport.h"
#include "VinKv5Board.h"

namespace XDevVinKv5BasicTests
{

typedef VinBoard XDevVinKv5BasicTest;


TEST_F(XDevVinKv5BasicTest, InitSurfaceReservesOneRunAndCutsBands)
{
    ASSERT_EQ(LStatus_OK, vin->InitSurface(&buffers[0], Timing(false)));
    // 15360-byte lines allow 1024 lines per id: three bands per plane.
    ASSERT_EQ(6u, vin->GetMemBufIdCount());
    const unsigned int first = vin->GetFirstMemBufId();
    // The run is taken from the bridge: of its 9 ids, the table's and these 6 are used.
    unsigned int other = 0;
    EXPECT_EQ(0, brg->AcquireMemBufId(3, other));
    ASSERT_EQ(1, brg->AcquireMemBufId(2, other));
    EXPECT_EQ(1, brg->ReleaseMemBufId(2, other));
    for (unsigned int t = 0; t < 2; ++t)
        for (unsigned int p = 0; p < 2; ++p)
        {
            const CMArray<unsigned int>& slots = vin->GetSlots(static_cast<XDevVinKv5Basic::ESurfaceType>(t), p);
            ASSERT_EQ(3, slots.GetCount());
            for (unsigned int j = 0; j < 3; ++j)
                EXPECT_EQ(2 * (first + 3 * p + j) + t, slots[static_cast<int>(j)]) << t << p << j;
        }
    EXPECT_EQ(1, ioMngt.Users());

    // Bank 0 points at the first buffer's bands; the last band ends at the
    // plane's last line (2160 - 2048 = 112 lines), so no descriptor reaches
    // past the plane.
    ASSERT_EQ(LStatus_OK, vin->SetSurface(&buffers[0], 0, 0, 0));
    const uint32_t lines[] = {1024, 1024, 112};
    for (unsigned int p = 0; p < 2; ++p)
    {
        const CMArray<unsigned int>& slots = vin->GetSlots(XDevVinKv5Basic::eSurfaceTypeBank0, p);
        for (unsigned int j = 0; j < 3; ++j)
        {
            const SSimBandRef ref = descriptors.Identify(slots[static_cast<int>(j)], list);
            EXPECT_EQ(0, ref.m_iBuffer);
            EXPECT_EQ(p, ref.m_uiPlane);
            EXPECT_EQ(1024u * j, ref.m_uiFirstLine);
            EXPECT_EQ(lines[j], ref.m_uiLines);
        }
        // Bank 1 is not written yet.
        const CMArray<unsigned int>& bank1 = vin->GetSlots(XDevVinKv5Basic::eSurfaceTypeBank1, p);
        for (int j = 0; j < bank1.GetCount(); ++j)
            EXPECT_TRUE(descriptors.Read(bank1[j]).m_bBlank);
    }
}

TEST_F(XDevVinKv5BasicTest, SetSurfaceAnswersOkThenNoMoreDataThenFail)
{
    ASSERT_EQ(LStatus_OK, vin->InitSurface(&buffers[0], Timing(false)));
    EXPECT_EQ(LStatus_OK, vin->SetSurface(&buffers[0], 0, 0, 0));
    EXPECT_EQ(LStatus_NO_MORE_DATA, vin->SetSurface(&buffers[1], 0, 0, 0));
    EXPECT_EQ(0, BankBuffer(0));
    EXPECT_EQ(1, BankBuffer(1));
    hmcBoard.regs.ClearAccessLog();
    EXPECT_EQ(LStatus_FAIL, vin->SetSurface(&buffers[2], 0, 0, 0));
    EXPECT_TRUE(hmcBoard.regs.GetWriteLog().empty());
    EXPECT_EQ(0, BankBuffer(0));
    EXPECT_EQ(1, BankBuffer(1));
    // The next InitSurface starts the count again.
    ASSERT_EQ(LStatus_OK, vin->InitSurface(&buffers[0], Timing(false)));
    EXPECT_EQ(LStatus_OK, vin->SetSurface(&buffers[2], 0, 0, 0));
}

TEST_F(XDevVinKv5BasicTest, InitSurfaceFailuresHoldNothing)
{
    // No planes: no run of 0 ids.
    XBuffer empty;
    EXPECT_EQ(LStatus_FAIL, vin->InitSurface(nullptr, Timing(false)));
    EXPECT_EQ(LStatus_OUT_OF_RESOURCES, vin->InitSurface(&empty, Timing(false)));
    EXPECT_EQ(0u, vin->GetMemBufIdCount());

    // A plane needing four bands.
    XBuffer tall;
    MakeBuffer(tall, 0x1000000, 1, 3840, 3240, sc_uiLinear32, static_cast<tagLPixelFormat>(sc_uiLinear32));
    std::string out = Captured([&] { EXPECT_EQ(LStatus_FAIL, vin->InitSurface(&tall, Timing(false))); });
    EXPECT_GE(Count(out, "Assertion failed"), 1);
    EXPECT_EQ(0u, vin->GetMemBufIdCount());

    // More ids than the bridge has left: nothing is taken.
    unsigned int held = 0;
    ASSERT_EQ(1, brg->AcquireMemBufId(4, held));
    EXPECT_EQ(LStatus_OUT_OF_RESOURCES, vin->InitSurface(&buffers[0], Timing(false)));
    EXPECT_EQ(0u, vin->GetMemBufIdCount());
    EXPECT_EQ(1, brg->ReleaseMemBufId(4, held));

    // A failing step after the ids were taken gives them back.
    bridgeModel.NackNextAddresses(100);
    out = Captured([&] { EXPECT_GT(0, vin->InitSurface(&buffers[0], Timing(false))); });
    bridgeModel.NackNextAddresses(0);
    EXPECT_EQ(0u, vin->GetMemBufIdCount());
    EXPECT_EQ(0, vin->GetSlots(XDevVinKv5Basic::eSurfaceTypeBank0, 0).GetCount());
    ASSERT_EQ(1, brg->AcquireMemBufId(8, held));
    EXPECT_EQ(1, brg->ReleaseMemBufId(8, held));

    // A buffer without planes programs nothing.
    ASSERT_EQ(LStatus_OK, vin->InitSurface(&buffers[0], Timing(false)));
    hmcBoard.regs.ClearAccessLog();
    EXPECT_EQ(LStatus_OK, vin->SetSurface(&empty, 0, 0, 0));
    for (const SSimRegAccess& access : hmcBoard.regs.GetWriteLog())
        EXPECT_FALSE(access.m_uiOffset >= 0x2800 && access.m_uiOffset < 0x2920);
}

// A surface set-up that meets a refused allocation (each in turn, the control
// refusing none) fails with LStatus_OUT_OF_MEMORY and holds nothing: no id,
// no slot. The next set-up gives every band of both planes a slot in each bank.
TEST_F(XDevVinKv5BasicTest, InitSurfaceWhoseAllocationIsRefusedHoldsNothing)
{
    auto takesEveryBand = [&]
    {
        for (unsigned int t = 0; t < 2; ++t)
            for (unsigned int p = 0; p < 2; ++p)
                EXPECT_EQ(3, vin->GetSlots(static_cast<XDevVinKv5Basic::ESurfaceType>(t), p).GetCount())
                    << "bank " << t << ", plane " << p;
        EXPECT_EQ(LStatus_OK, vin->SetSurface(&buffers[2], 0, 0, 0));
        EXPECT_EQ(LStatus_NO_MORE_DATA, vin->SetSurface(&buffers[3], 0, 0, 0));
        EXPECT_EQ(2, BankBuffer(0));
        EXPECT_EQ(3, BankBuffer(1));
    };
    int allocations = 0;
    for (int refused = 0; refused == 0 || refused <= allocations; ++refused)
    {
        SCOPED_TRACE("allocation refused: " + std::to_string(refused));
        LStatus status = LStatus_OK;
        std::string out;
        {
            CCountingAllocator allocator;
            allocator.FailIn(refused);
            out = CaptureStdout([&] { status = vin->InitSurface(&buffers[0], Timing(false)); });
            if (refused == 0)
                allocations = allocator.m_iAllocs;
        }
        if (refused == 0)
        {
            ASSERT_EQ(LStatus_OK, status) << out;
        }
        else
        {
            EXPECT_EQ(LStatus_OUT_OF_MEMORY, status) << out;
            EXPECT_LE(1, CountReports(out, "CMArray.h")) << out; // the refusal, nothing else
            EXPECT_EQ(0u, vin->GetMemBufIdCount());
            for (unsigned int t = 0; t < 2; ++t)
                for (unsigned int p = 0; p < 2; ++p)
                    EXPECT_EQ(0, vin->GetSlots(static_cast<XDevVinKv5Basic::ESurfaceType>(t), p).GetCount());
            // Every id but the table's is free.
            unsigned int first = 0;
            ASSERT_EQ(1, brg->AcquireMemBufId(8, first));
            EXPECT_EQ(1, brg->ReleaseMemBufId(8, first));
            ASSERT_EQ(LStatus_OK, vin->InitSurface(&buffers[0], Timing(false)));
        }
        takesEveryBand();
        EXPECT_EQ(LStatus_OK, vin->Stop());
    }
    EXPECT_GE(allocations, 2);
}

// The line limit comes from the pitch: a pitch past 16 bits (69632 bytes) is
// beyond every limit and is refused, not taken for its low 16 bits (4096).
TEST_F(XDevVinKv5BasicTest, PitchBeyondSixteenBitsIsRefused)
{
    XBuffer narrow;
    MakeBuffer(narrow, 0x1000000, 1, 1024, 1080, sc_uiLinear32, static_cast<tagLPixelFormat>(sc_uiLinear32));
    tagLVideo_VidParam timing = Timing(false);
    timing.uiHActive = 1024;
    timing.uiVActive = 1080;
    ASSERT_EQ(LStatus_OK, vin->InitSurface(&narrow, timing));
    ASSERT_EQ(1u, vin->GetMemBufIdCount());

    XPlane wide;
    ASSERT_EQ(1, wide.Init(1024, 1080, 17408, 0x1000000, static_cast<tagLPixelFormat>(sc_uiLinear32), 0));
    ASSERT_EQ(0x11000u, wide.m_uiPitchInBytes);
    XBuffer pitched(&wide, 1, 1024, 1080, static_cast<tagLPixelFormat>(sc_uiLinear32), 0, XBuffer::eVideo, 0x1000000,
                    nullptr, nullptr);
    hmcBoard.regs.ClearAccessLog();
    std::string out = Captured([&] { EXPECT_EQ(LStatus_FAIL, vin->SetSurface(&pitched, 0, 0, 0)); });
    EXPECT_GE(Count(out, "Assertion failed"), 1);
    for (const SSimRegAccess& access : hmcBoard.regs.GetWriteLog())
        EXPECT_FALSE(access.m_uiOffset >= 0x2800 && access.m_uiOffset < 0x2920);
    EXPECT_EQ(0u, vin->GetSurfacesProgrammed());
    EXPECT_EQ(LStatus_OK, vin->SetSurface(&narrow, 0, 0, 0));
}

TEST_F(XDevVinKv5BasicTest, InitSurfaceRefusesABufferItsBanksCouldNeverTake)
{
    // The ids count bands by the plane's width in bytes, the banks cut them by
    // its pitch: 2048 32-bit pixels (8192 bytes) have a limit of 2048 lines, a
    // pitch of 2176 pixels (8704 bytes) one of 1024.
    struct SCase
    {
        const char* m_szLabel;
        uint32_t m_uiPitch; // pixels
        uint32_t m_uiHeight;
        LStatus m_eResult;
        unsigned int m_uiIds;
    } cases[] = {
        {"width and pitch on one step", 2048, 2048, LStatus_OK, 1},
        {"pitch past the step, one band either way", 2176, 1024, LStatus_OK, 1},
        {"pitch past the step, two bands by the pitch", 2176, 2048, LStatus_FAIL, 0},
    };
    tagLVideo_VidParam timing = Timing(false);
    timing.uiHActive = 2048;
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.m_szLabel);
        timing.uiVActive = c.m_uiHeight;
        XPlane plane;
        ASSERT_EQ(
            1, plane.Init(2048, c.m_uiHeight, c.m_uiPitch, 0x1000000, static_cast<tagLPixelFormat>(sc_uiLinear32), 0));
        XBuffer buffer(&plane, 1, 2048, c.m_uiHeight, static_cast<tagLPixelFormat>(sc_uiLinear32), 0, XBuffer::eVideo,
                       0x1000000, nullptr, nullptr);
        LStatus result = LStatus_OK;
        Captured([&] { result = vin->InitSurface(&buffer, timing); });
        EXPECT_EQ(c.m_eResult, result);
        EXPECT_EQ(c.m_uiIds, vin->GetMemBufIdCount());
        if (result == LStatus_OK)
        {
            EXPECT_EQ(LStatus_OK, vin->SetSurface(&buffer, 0, 0, 0));
            EXPECT_EQ(LStatus_OK, vin->Stop());
        }
        // Nothing held after either answer: every id but the table's is free.
        unsigned int first = 0;
        ASSERT_EQ(1, brg->AcquireMemBufId(8, first));
        EXPECT_EQ(1, brg->ReleaseMemBufId(8, first));
    }
}

TEST_F(XDevVinKv5BasicTest, StartEnablesInOrder)
{
    Prepare();
    // One timeline: the chip port's enable is placed by the bridge writes before it.
    size_t portAt = 0;
    hmcBoard.regs.OnWrite(sc_uiPortGenCtl,
                          [&](SimRegFile&, uint32_t, uint32_t value, uint32_t previous)
                          {
                              if ((value & 0x40) && !(previous & 0x40))
                                  portAt = bus.GetLog().size();
                          });
    auto order = [&]()
    {
        const uint32_t base = bridgeModel.PortBase(0);
        const std::vector<SSimI2cSegment> log = bus.GetLog();
        std::vector<std::string> names;
        for (size_t i = 0; i <= log.size(); ++i)
        {
            if (i == portAt && portAt != 0)
                names.push_back("port");
            if (i == log.size() || log[i].m_ucAddress != sc_ucBrgAddress || log[i].m_aucBytes.size() <= 2)
                continue;
            const uint32_t reg = static_cast<uint32_t>(log[i].m_aucBytes[0] << 8 | log[i].m_aucBytes[1]);
            const uint8_t value = log[i].m_aucBytes[2];
            if (reg == base + XDevFpgaBrgPort::sc_uiRegInterrupt)
                names.push_back("interrupt");
            else if (reg == bridgeModel.RegControl() && (value & 1))
                names.push_back("bridge");
            else if (reg == base + XDevFpgaBrgPort::sc_uiRegControl && (value & XDevFpgaBrgPort::sc_ucCtrlEnable))
                names.push_back("bridge port");
            for (unsigned int st = 0; st < 3; ++st)
                if (reg == bridgeModel.StreamBase(0, st) + 2 && (value & 1))
                    names.push_back("stream " + std::to_string(st));
        }
        return names;
    };
    core.m_aoCalls.clear();
    bus.ClearLog();
    ASSERT_EQ(LStatus_OK, vin->Start(0, 0));
    // The bridge port enables its streams from the last one down.
    const std::vector<std::string> expected = {"interrupt", "port", "bridge", "bridge port", "stream 1", "stream 0"};
    EXPECT_EQ(expected, order());
    ASSERT_EQ(1u, core.m_aoCalls.size());
    EXPECT_EQ(XDevCoreInit::ePortConfigFpgaIn, core.m_aoCalls[0].second);
    EXPECT_EQ(0u, core.m_aoCalls[0].first);
    EXPECT_EQ(1u, irqMgr.GetEnableCount(XInterruptHandler::eFpgaPort0Surface, 0));
    EXPECT_EQ(1u, irqMgr.GetEnableCount(XInterruptHandler::eFpgaPort0Surface, 1));

    // An arbitration failure stops the start before any hardware step.
    ASSERT_EQ(LStatus_OK, vin->Stop());
    Prepare();
    core.m_eResult = LStatus_FAIL;
    bus.ClearLog();
    portAt = 0;
    std::string out = Captured([&] { EXPECT_EQ(LStatus_FAIL, vin->Start(0, 0)); });
    EXPECT_EQ(1, Count(out, "XDevVinKv5Basic.cpp("));
    EXPECT_TRUE(order().empty());
    core.m_eResult = LStatus_UNSUPPORTED;
    EXPECT_EQ(LStatus_OK, vin->Start(0, 0));
}

TEST_F(XDevVinKv5BasicTest, InterruptsHandFilledBanksToTheChannel)
{
    for (bool interlaced : {false, true})
    {
        SCOPED_TRACE(interlaced);
        Prepare(interlaced);
        ASSERT_EQ(LStatus_OK, vin->Start(0, 0));
        channel->SetCapturing(true);
        const size_t callsBefore = channel->GetCalls().size();
        for (unsigned int k = 0; k < 8; ++k)
        {
            const unsigned int bank = k % 2;
            const int filled = BankBuffer(bank);
            ASSERT_GE(filled, 0);
            refCnt.SetTicks(5000 + 100 * k);
            ASSERT_TRUE(pump.Fire(0, bank));
            const auto calls = channel->GetCalls();
            ASSERT_EQ(callsBefore + k + 1, calls.size());
            const SimCaptureChannel::SCall& call = calls.back();
            EXPECT_EQ(16u * (k + 1), call.m_uiCounter);
            EXPECT_EQ(interlaced ? (bank == 0 ? 1 : 0) : 1, call.m_iTop);
            EXPECT_EQ(5000u + 100 * k, call.m_uiTimeStamp);
            // The FPGA wrote the buffer the channel now calls ready...
            EXPECT_EQ(&buffers[filled], call.m_poReadied);
            EXPECT_EQ(SimFpgaInterruptPump::Marker(pump.GetFills()),
                      pump.PeekBoard(buffers[filled].m_aoPlanes[1].m_uiAddress + 2048ull * 15360));
            // ...and the bank now points at the one it returned.
            EXPECT_EQ(IndexOf(call.m_poReturned), BankBuffer(bank));
            // A reader takes the frame and gives it back.
            const XBuffer* loaned = channel->Loan();
            EXPECT_EQ(call.m_poReadied, loaned);
            channel->GiveBack(loaned);
            uint64_t counter = 0, time = 0;
            int top = 0;
            EXPECT_EQ(LStatus_OK, vin->GetCounters(counter, time, top));
            EXPECT_EQ(call.m_uiCounter, counter);
            EXPECT_EQ(call.m_uiTimeStamp, time);
            EXPECT_EQ(call.m_iTop, top);
        }
        // The published field counter follows.
        uint64_t luid = 0, published = 0;
        ASSERT_EQ(LStatus_OK, vin->GetFieldCounterLUID(luid));
        ASSERT_EQ(1, counterMgr.GetCounterValue(luid, published));
        EXPECT_EQ(16u * 8, published);
        EXPECT_EQ(0, channel->GetSkips());
        channel->SetCapturing(false);
        ASSERT_EQ(LStatus_OK, vin->Stop());
        channel.reset(new SimCaptureChannel(list));
        Rebuild();
    }
}

TEST_F(XDevVinKv5BasicTest, BadPortStatusRefusesSurfacesAndPrintsOnce)
{
    ASSERT_EQ(LStatus_OK, vin->InitSurface(&buffers[0], Timing(false)));
    hmcBoard.regs.Poke(sc_uiPortStatus, 0x08);
    std::string out = Captured(
        [&]
        {
            EXPECT_EQ(LStatus_FAIL, vin->SetSurface(&buffers[0], 0, 0, 0));
            EXPECT_EQ(LStatus_FAIL, vin->SetSurface(&buffers[0], 0, 0, 0));
        });
    EXPECT_EQ(1, Count(out, "Kv5 FPGA Port [0]"));
    EXPECT_EQ(1, Count(out, "FIFO overflow"));
    EXPECT_EQ(0u, vin->GetSurfacesProgrammed());
    // Accepted again once the status is good; a new error is printed again.
    hmcBoard.regs.Poke(sc_uiPortStatus, 0);
    EXPECT_EQ(LStatus_OK, vin->SetSurface(&buffers[0], 0, 0, 0));
    hmcBoard.regs.Poke(sc_uiPortStatus, 0x08);
    out = Captured([&] { EXPECT_EQ(LStatus_FAIL, vin->SetSurface(&buffers[1], 0, 0, 0)); });
    EXPECT_EQ(1, Count(out, "Kv5 FPGA Port [0]"));
}

TEST_F(XDevVinKv5BasicTest, RefusedReprogrammingKeepsChannelAndEngineAgreeing)
{
    struct SCase
    {
        const char* m_szLabel;
        bool m_bBadStatus; // else the returned buffer has another layout
    } cases[] = {{"port status", true}, {"layout", false}};
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.m_szLabel);
        XBuffer odd;
        MakeBuffer(odd, 0x20000000, 2, 3840, 1080, sc_uiLinear32, MultiPlane(2, sc_uiLinear32, sc_uiLinear32));
        std::vector<const XBuffer*> buffersOfCase = list;
        if (!c.m_bBadStatus)
            buffersOfCase[2] = &odd;
        channel.reset(new SimCaptureChannel(buffersOfCase));
        Rebuild();
        Prepare();
        ASSERT_EQ(LStatus_OK, vin->Start(0, 0));
        channel->SetCapturing(true);
        if (c.m_bBadStatus)
            hmcBoard.regs.Poke(sc_uiPortStatus, 0x01);
        hmcBoard.regs.ClearAccessLog();
        Captured([&] { ASSERT_TRUE(pump.Fire(0, 0)); });
        // Nothing was written to the descriptors: the bank keeps buffer 0.
        for (const SSimRegAccess& access : hmcBoard.regs.GetWriteLog())
            EXPECT_FALSE(access.m_uiOffset >= 0x2800 && access.m_uiOffset < 0x2920) << access.m_uiOffset;
        EXPECT_EQ(0, BankBuffer(0));
        EXPECT_EQ(1, channel->GetRefusals());
        // The channel agrees: bank 1 (buffer 1) fills next, then bank 0 (buffer 0).
        const std::vector<const XBuffer*> filling = {&buffers[1], &buffers[0]};
        EXPECT_EQ(filling, channel->GetFilling());
        EXPECT_TRUE(channel->GetReady().empty());
        hmcBoard.regs.Poke(sc_uiPortStatus, 0);
        channel->SetCapturing(false);
        ASSERT_EQ(LStatus_OK, vin->Stop());
    }
}

TEST_F(XDevVinKv5BasicTest, StopLeavesNothingRunning)
{
    Prepare();
    ASSERT_EQ(LStatus_OK, vin->Start(0, 0));
    ASSERT_EQ(1, port.GetEnableCount());
    core.m_aoCalls.clear();
    ASSERT_EQ(LStatus_OK, vin->Stop());
    EXPECT_EQ(0u, vin->GetMemBufIdCount());
    EXPECT_EQ(0, vin->GetSlots(XDevVinKv5Basic::eSurfaceTypeBank0, 0).GetCount());
    EXPECT_EQ(0u, irqMgr.GetEnableCount(XInterruptHandler::eFpgaPort0Surface, 0));
    EXPECT_EQ(0u, irqMgr.GetEnableCount(XInterruptHandler::eFpgaPort0Surface, 1));
    EXPECT_EQ(0, bridgeModel.GetControl() & SimFpgaBridge::sc_ucCtrlEnable);
    EXPECT_EQ(0, bridgeModel.Peek(bridgeModel.PortBase(0) + XDevFpgaBrgPort::sc_uiRegControl) &
                     XDevFpgaBrgPort::sc_ucCtrlEnable);
    EXPECT_EQ(0, port.GetEnableCount());
    EXPECT_EQ(0, ioMngt.Users());
    ASSERT_EQ(1u, core.m_aoCalls.size());
    EXPECT_EQ(XDevCoreInit::ePortConfigNone, core.m_aoCalls[0].second);
    unsigned int first = 0;
    ASSERT_EQ(1, brg->AcquireMemBufId(8, first));
    EXPECT_EQ(1, brg->ReleaseMemBufId(8, first));
    // No interrupt reaches the channel any more.
    channel->SetCapturing(true);
    const size_t calls = channel->GetCalls().size();
    pump.Fire(0, 0);
    pump.Fire(0, 1);
    EXPECT_EQ(calls, channel->GetCalls().size());
}

TEST_F(XDevVinKv5BasicTest, StopRacingInterrupts)
{
    for (int round = 0; round < 20; ++round)
    {
        Prepare(round % 2 == 1);
        ASSERT_EQ(LStatus_OK, vin->Start(0, 0));
        channel->SetCapturing(true);
        std::atomic<bool> stop(false);
        std::thread fpgaSide(
            [&]
            {
                for (unsigned int k = 0; k < 400 && !stop.load(); ++k)
                    pump.Fire(0, k % 2);
            });
        for (int spin = 0; spin < 50 && pump.GetFills() == 0; ++spin)
            std::this_thread::yield();
        EXPECT_EQ(LStatus_OK, vin->Stop());
        const size_t calls = channel->GetCalls().size();
        stop = true;
        fpgaSide.join();
        // Nothing ran once Stop had returned.
        EXPECT_EQ(calls, channel->GetCalls().size());
        channel->SetCapturing(false);
        channel.reset(new SimCaptureChannel(list));
        Rebuild();
    }
}

TEST_F(XDevVinKv5BasicTest, CountersAndSimpleAnswers)
{
    EXPECT_EQ(XDev::eTypeVin, vin->GetType());
    EXPECT_EQ(2u, vin->GetMinBuffer());
    tagLVideo_VidParam timing = Timing(false);
    EXPECT_EQ(LStatus_OK, vin->ValidateVideoParameters(timing));
    for (uint32_t* field : {&timing.uiPixelClockKHz, &timing.uiHActive, &timing.uiVActive})
    {
        tagLVideo_VidParam bad = Timing(false);
        *(field - &timing.uiHActive + &bad.uiHActive) = 0;
        EXPECT_EQ(LStatus_FAIL, vin->ValidateVideoParameters(bad));
    }
    // Without sub-field support (bridge 002-005-008) the mode stays 0.
    EXPECT_EQ(LVideo_SubfieldMode_1, vin->GetSubFieldMode());
    EXPECT_EQ(LStatus_OK, vin->SetSubFieldMode(LVideo_SubfieldMode_4));
    EXPECT_EQ(LVideo_SubfieldMode_1, vin->GetSubFieldMode());
    // Without controller 1 managing the FPGA counters the reset is refused,
    // and the zeroed record stays.
    Prepare();
    ASSERT_EQ(LStatus_OK, vin->Start(0, 0));
    pump.Fire(0, 0);
    std::string out = Captured([&] { EXPECT_EQ(LStatus_FAIL, vin->ResetCounters()); });
    uint64_t counter = 1, time = 1;
    int top = 1;
    EXPECT_EQ(LStatus_OK, vin->GetCounters(counter, time, top));
    EXPECT_EQ(0u, counter);
    EXPECT_EQ(0u, time);
    EXPECT_EQ(0, top);
    ASSERT_EQ(LStatus_OK, vin->Stop());
}

TEST(XDevVinKv5BasicSwapTest, ChromaPlanesOfTheSwappedFormats)
{
    const uint32_t swapped[] = {0x200B0A09, 0x200E0D0C, 0x20141312, 0x20171615, 0x201A1819,
                                0x20292827, 0x202C2B2A, 0x210B0A09, 0x21141312, 0x21171615,
                                0x21292827, 0x220B0A09, 0x22141312, 0x22171615, 0x22292827};
    for (uint32_t format : swapped)
    {
        const tagLPixelFormat f = static_cast<tagLPixelFormat>(format);
        EXPECT_EQ(0u, XDevVinKv5Basic::AlternateModeSoft(f, 0)) << std::hex << format;
        EXPECT_EQ(2u, XDevVinKv5Basic::AlternateModeSoft(f, 1)) << std::hex << format;
        EXPECT_EQ(1u, XDevVinKv5Basic::AlternateModeSoft(f, 2)) << std::hex << format;
    }
    std::string out = Captured(
        [] { EXPECT_EQ(0u, XDevVinKv5Basic::AlternateModeSoft(static_cast<tagLPixelFormat>(0x21141312), 3)); });
    EXPECT_EQ(1, Count(out, "Assertion failed"));
    // Other formats keep their order, a one-plane one included.
    EXPECT_EQ(0u, XDevVinKv5Basic::AlternateModeSoft(static_cast<tagLPixelFormat>(sc_uiLinear8), 0));
    EXPECT_EQ(1u, XDevVinKv5Basic::AlternateModeSoft(static_cast<tagLPixelFormat>(0x20090909), 1));
    EXPECT_EQ(2u, XDevVinKv5Basic::AlternateModeSoft(static_cast<tagLPixelFormat>(0x20090909), 2));
}

// A bridge never reset hands out its table's id 0 and refuses it back: Stop
// still stops everything else and reports the refusal.
class XDevVinKv5BasicUnresetBridgeTest : public VinBoard
{
protected:
    XDevVinKv5BasicUnresetBridgeTest() : VinBoard(false) {}
};

// With time conversion, each report's time stamp is the bridge table's entry
// of the interrupt's source converted to reference time.
class XDevVinKv5BasicTimedTest : public VinBoard
{
protected:
    XDevVinKv5BasicTimedTest() : VinBoard(true, true) {}
};

TEST_F(XDevVinKv5BasicTimedTest, TimeStampsAreConvertedFromTheBridgeTable)
{
    ASSERT_TRUE(fpga->IsTimeConversionSupported());
    ASSERT_EQ(LStatus_OK, fpga->Reset(1));
    // The sampling thread waits out its first period meanwhile (virtual
    // time), so the Reset on this thread fixes the conversion: reference
    // 1 MHz from 1000, FPGA time 2 MHz from 5000, i.e. reference = 1000 +
    // (fpga - 5000) / 2.
    timedRef.SetRate(1000000);
    timedRef.SetTicks(1000);
    timeCounter.SetRate(2000000);
    timeCounter.SetCount(5000);
    ASSERT_EQ(LStatus_OK, fpga->Reset(1));
    ASSERT_EQ(2500u, fpga->FpgaTime2ReferenceTime(8000));

    pump.SetBridgeTable(hmcBoard.memory.Translate(static_cast<uint64_t>(bridgeModel.GetTableAddress()) << 12));
    pump.SetTimeStamps(9000, 2000);
    Prepare();
    ASSERT_EQ(LStatus_OK, vin->Start(0, 0));
    channel->SetCapturing(true);
    const size_t before = channel->GetCalls().size();
    constexpr unsigned int sc_uiFields = 6;
    for (unsigned int k = 0; k < sc_uiFields; ++k)
    {
        SCOPED_TRACE(k);
        const unsigned int bank = k % 2;
        refCnt.SetTicks(777); // the engine's own reference count is not the stamp
        ASSERT_TRUE(pump.Fire(0, bank));
        const uint64_t fpgaTime = 9000 + 2000ull * k;
        ASSERT_EQ(fpgaTime, pump.GetLastTimeStamp());
        const auto calls = channel->GetCalls();
        ASSERT_EQ(before + k + 1, calls.size());
        EXPECT_EQ(16u * (k + 1), calls.back().m_uiCounter);
        EXPECT_EQ(1000 + (fpgaTime - 5000) / 2, calls.back().m_uiTimeStamp);
        EXPECT_EQ(fpga->FpgaTime2ReferenceTime(brg->GetTimeStamp(bank)), calls.back().m_uiTimeStamp);
        uint64_t counter = 0, time = 0;
        int top = 0;
        EXPECT_EQ(LStatus_OK, vin->GetCounters(counter, time, top));
        EXPECT_EQ(calls.back().m_uiTimeStamp, time);
    }
    channel->SetCapturing(false);
    ASSERT_EQ(LStatus_OK, vin->Stop());
}

// A call for a bank the FPGA has not filled since the last call (the
// interrupt read, the handler disabled and enabled again before the call)
// finds the source's time stamp in the bridge table unchanged: no field is
// counted, the channel is not called and the bank keeps its buffer.
TEST_F(XDevVinKv5BasicTimedTest, ALateCallWithTheBanksTimeStampUnchangedDoesNothing)
{
    struct SRow
    {
        const char* m_szCase;
        unsigned int m_uiFilled; // banks filled before the late call (bank 0, then bank 1)
        unsigned int m_uiLate;   // the bank of the late call
    };
    const SRow rows[] = {
        {"late call for the bank just filled", 1, 0},
        {"late call for a bank not filled yet", 1, 1},
        {"late call for bank 1 after both were filled", 2, 1},
    };
    ASSERT_TRUE(fpga->IsTimeConversionSupported());
    ASSERT_EQ(LStatus_OK, fpga->Reset(1));
    pump.SetBridgeTable(hmcBoard.memory.Translate(static_cast<uint64_t>(bridgeModel.GetTableAddress()) << 12));
    for (const SRow& row : rows)
    {
        SCOPED_TRACE(row.m_szCase);
        irqMgr.Disable();
        vin.reset();
        channel.reset(new SimCaptureChannel(list));
        Rebuild();
        pump.SetTimeStamps(9000 + 100000ull * (&row - rows), 2000);
        Prepare();
        ASSERT_EQ(LStatus_OK, vin->Start(0, 0));
        channel->SetCapturing(true);
        for (unsigned int k = 0; k < row.m_uiFilled; ++k)
            ASSERT_TRUE(pump.Fire(0, k));
        const size_t calls = channel->GetCalls().size();
        uint64_t counter = 0, time = 0;
        int top = 0;
        ASSERT_EQ(LStatus_OK, vin->GetCounters(counter, time, top));
        const int buffer = BankBuffer(row.m_uiLate);

        irqMgr.InterruptTypeFlag(SimFpgaInterruptPump::Type(0), SimFpgaInterruptPump::Source(0, row.m_uiLate));
        EXPECT_EQ(calls, channel->GetCalls().size());
        uint64_t after = 0;
        ASSERT_EQ(LStatus_OK, vin->GetCounters(after, time, top));
        EXPECT_EQ(counter, after);
        EXPECT_EQ(buffer, BankBuffer(row.m_uiLate));

        // The bank's next fill is reported as before.
        ASSERT_TRUE(pump.Fire(0, row.m_uiLate));
        EXPECT_EQ(calls + 1, channel->GetCalls().size());
        ASSERT_EQ(LStatus_OK, vin->GetCounters(after, time, top));
        EXPECT_EQ(counter + 16, after);
        channel->SetCapturing(false);
        ASSERT_EQ(LStatus_OK, vin->Stop());
    }
}

// A call made after the next Start for a fill from before the Stop: the
// pass's status read and its dispatch (the manager's InterruptTypeFlag) with
// the application's steps between them, or a raise before the Stop whose pass
// comes after the Start, or a fill seen by the engine before this one over
// the same bridge. The stamp is new to no call of this capture: nothing is
// counted, the channel is not called and the bank keeps its buffer; the
// bank's next fill is the first field of the capture.
TEST_F(XDevVinKv5BasicTimedTest, ACallForAFillBeforeTheStartDoesNothing)
{
    enum EHow
    {
        eReadBeforeStop,   // the pass read the status before Stop and dispatches after Start
        eRaisedBeforeStop, // the pass after Start finds the raise from before Stop
        eEngineBefore,     // the engine before this one over the bridge saw the fill
        eAfterStart,       // control: a fill after the Start
    };
    struct SRow
    {
        const char* m_szCase;
        EHow m_eHow;
        unsigned int m_uiBank;
    };
    const SRow rows[] = {
        {"read before Stop, dispatched after Start, bank 0", eReadBeforeStop, 0},
        {"read before Stop, dispatched after Start, bank 1", eReadBeforeStop, 1},
        {"raised before Stop, its pass after Start", eRaisedBeforeStop, 0},
        {"filled for the engine before this one", eEngineBefore, 1},
        {"control: filled after Start", eAfterStart, 0},
    };
    ASSERT_TRUE(fpga->IsTimeConversionSupported());
    ASSERT_EQ(LStatus_OK, fpga->Reset(1));
    pump.SetBridgeTable(hmcBoard.memory.Translate(static_cast<uint64_t>(bridgeModel.GetTableAddress()) << 12));
    const XInterruptHandler::EInterruptType type = SimFpgaInterruptPump::Type(0);
    for (const SRow& row : rows)
    {
        SCOPED_TRACE(row.m_szCase);
        const uint32_t source = SimFpgaInterruptPump::Source(0, row.m_uiBank);
        channel.reset(new SimCaptureChannel(list));
        Rebuild();
        pump.SetTimeStamps(9000 + 100000ull * (&row - rows), 2000);
        Prepare();
        ASSERT_EQ(LStatus_OK, vin->Start(0, 0));
        channel->SetCapturing(true);
        ASSERT_TRUE(pump.Fire(0, 0));
        ASSERT_TRUE(pump.Fire(0, 1));
        if (row.m_eHow != eAfterStart)
        {
            ASSERT_TRUE(pump.Raise(0, row.m_uiBank));
        }
        if (row.m_eHow == eReadBeforeStop)
        {
            // The pass has taken the pending bit; its dispatch is held.
            uint32_t group = 0, bit = 0;
            ASSERT_TRUE(SimKv5Interrupts::Locate(type, source, group, bit));
            hmcBoard.chip.SetPending(group, hmcBoard.chip.GetPending(group) & ~(1u << bit));
        }
        channel->SetCapturing(false);
        ASSERT_EQ(LStatus_OK, vin->Stop());
        // The application takes the frames; they are the next capture's buffers.
        while (const XBuffer* frame = channel->Loan())
            channel->GiveBack(frame);
        if (row.m_eHow == eEngineBefore)
            Rebuild();
        Prepare();
        ASSERT_EQ(LStatus_OK, vin->Start(0, 0));
        channel->SetCapturing(true);
        const int buffer = BankBuffer(row.m_uiBank);
        ASSERT_GE(buffer, 0);
        const size_t before = channel->GetCalls().size();

        if (row.m_eHow == eReadBeforeStop)
        {
            irqMgr.InterruptTypeFlag(type, source);
        }
        else if (row.m_eHow == eAfterStart)
        {
            ASSERT_TRUE(pump.Raise(0, row.m_uiBank));
        }
        pump.Dispatch();
        uint64_t counter = 0, time = 0;
        int top = 0;
        ASSERT_EQ(LStatus_OK, vin->GetCounters(counter, time, top));
        if (row.m_eHow != eAfterStart)
        {
            EXPECT_EQ(before, channel->GetCalls().size());
            EXPECT_EQ(0u, counter);
            EXPECT_EQ(buffer, BankBuffer(row.m_uiBank));
            // The bank's next fill is the capture's first field.
            ASSERT_TRUE(pump.Fire(0, row.m_uiBank));
        }
        const auto calls = channel->GetCalls();
        ASSERT_EQ(before + 1, calls.size());
        EXPECT_EQ(16u, calls.back().m_uiCounter);
        EXPECT_EQ(IndexOf(calls.back().m_poReturned), BankBuffer(row.m_uiBank));
        EXPECT_NE(buffer, BankBuffer(row.m_uiBank));
        channel->SetCapturing(false);
        ASSERT_EQ(LStatus_OK, vin->Stop());
    }
}

// A bridge whose table buffer the buffer manager refused (its Reset still
// succeeds) writes no time stamp: as with an FPGA that converts no time,
// every call is a fill, stamped with the reference count. Control: the same
// board with its table.
class XDevVinKv5BasicTimedNoTableTest : public VinBoard
{
protected:
    XDevVinKv5BasicTimedNoTableTest() : VinBoard(false, true) {}
};

TEST_F(XDevVinKv5BasicTimedNoTableTest, EveryCallIsAFillWithoutTheBridgeTable)
{
    for (bool refused : {true, false})
    {
        SCOPED_TRACE(refused ? "table buffer refused" : "control: table mapped");
        ASSERT_TRUE(fpga->IsTimeConversionSupported());
        ASSERT_EQ(LStatus_OK, fpga->Reset(1));
        hmcBoard.memory.SetFailure(refused ? SimHmcMemory::eFailNullBuffer : SimHmcMemory::eFailNone);
        ASSERT_EQ(LStatus_OK, brg->Reset(0));
        hmcBoard.memory.SetFailure(SimHmcMemory::eFailNone);
        if (!refused)
            pump.SetBridgeTable(
                hmcBoard.memory.Translate(static_cast<uint64_t>(bridgeModel.GetTableAddress()) << 12));
        pump.SetTimeStamps(9000, 2000);
        channel.reset(new SimCaptureChannel(list));
        Rebuild();
        Prepare();
        ASSERT_EQ(LStatus_OK, vin->Start(0, 0));
        channel->SetCapturing(true);
        for (unsigned int k = 0; k < 4; ++k)
        {
            SCOPED_TRACE(k);
            const unsigned int bank = k % 2;
            const int filled = BankBuffer(bank);
            ASSERT_GE(filled, 0);
            refCnt.SetTicks(5000 + 100 * k);
            ASSERT_TRUE(pump.Fire(0, bank));
            const auto calls = channel->GetCalls();
            ASSERT_EQ(k + 1, calls.size());
            EXPECT_EQ(16u * (k + 1), calls.back().m_uiCounter);
            EXPECT_EQ(&buffers[filled], calls.back().m_poReadied);
            EXPECT_EQ(IndexOf(calls.back().m_poReturned), BankBuffer(bank));
            const uint64_t stamp = refused ? 5000u + 100 * k : fpga->FpgaTime2ReferenceTime(9000 + 2000ull * k);
            EXPECT_EQ(stamp, calls.back().m_uiTimeStamp);
        }
        channel->SetCapturing(false);
        ASSERT_EQ(LStatus_OK, vin->Stop());
    }
}

TEST_F(XDevVinKv5BasicUnresetBridgeTest, StopGoesOnWhenTheReleaseIsRefused)
{
    Prepare();
    ASSERT_EQ(0u, vin->GetFirstMemBufId());
    ASSERT_EQ(LStatus_OK, vin->Start(0, 0));
    std::string out = Captured([&] { EXPECT_EQ(LStatus_FAIL, vin->Stop()); });
    EXPECT_EQ(1, Count(out, "Try to release table MemBufId 0 (force fail)"));
    EXPECT_EQ(0u, irqMgr.GetEnableCount(XInterruptHandler::eFpgaPort0Surface, 0));
    EXPECT_EQ(0u, irqMgr.GetEnableCount(XInterruptHandler::eFpgaPort0Surface, 1));
    EXPECT_EQ(0, bridgeModel.Peek(bridgeModel.PortBase(0) + XDevFpgaBrgPort::sc_uiRegControl) &
                     XDevFpgaBrgPort::sc_ucCtrlEnable);
    EXPECT_EQ(0, port.GetEnableCount());
    EXPECT_EQ(0, vin->GetSlots(XDevVinKv5Basic::eSurfaceTypeBank0, 0).GetCount());
    EXPECT_EQ(0u, vin->GetMemBufIdCount());
    // The run's other five ids went back; only id 0 stays taken.
    unsigned int first = 0;
    ASSERT_EQ(1, brg->AcquireMemBufId(5, first));
    EXPECT_EQ(1u, first);
    EXPECT_EQ(1, brg->ReleaseMemBufId(5, first));
}

} // namespace XDevVinKv5BasicTests

namespace XDevVinKv5BasicTests
{
// A bank raise latched in the chip while the capture is stopped (the FPGA's
// raise for a field written between the handlers' disable and the port's)
// is seen by the first pass after the next Start. Without buffer stamps the
// engine cannot tell it from a fill: it hands the channel a bank the FPGA has
// not written in this capture, and every later hand-off comes one field
// early (a lent buffer the FPGA writes next). Disabled until the engine's
// start drops what its banks latched before it.
TEST_F(XDevVinKv5BasicTest, DISABLED_ARaiseLatchedWhileStoppedIsNoFieldOfTheNextCapture)
{
    Prepare();
    ASSERT_EQ(LStatus_OK, vin->Start(0, 0));
    channel->SetCapturing(true);
    ASSERT_TRUE(pump.Fire(0, 0));
    ASSERT_TRUE(pump.Fire(0, 1));
    ASSERT_TRUE(pump.Raise(0, 0));
    channel->SetCapturing(false);
    ASSERT_EQ(LStatus_OK, vin->Stop());
    while (const XBuffer* frame = channel->Loan())
        channel->GiveBack(frame);
    Prepare();
    ASSERT_EQ(LStatus_OK, vin->Start(0, 0));
    channel->SetCapturing(true);
    const int buffer = BankBuffer(0);
    ASSERT_GE(buffer, 0);
    const size_t before = channel->GetCalls().size();
    pump.Dispatch();
    EXPECT_EQ(before, channel->GetCalls().size());
    EXPECT_EQ(buffer, BankBuffer(0));
    // The bank's next fill is the capture's first field.
    ASSERT_TRUE(pump.Fire(0, 0));
    const auto calls = channel->GetCalls();
    ASSERT_EQ(before + 1, calls.size());
    EXPECT_EQ(16u, calls.back().m_uiCounter);
    EXPECT_NE(buffer, BankBuffer(0));
    channel->SetCapturing(false);
    ASSERT_EQ(LStatus_OK, vin->Stop());
}
} // namespace XDevVinKv5BasicTests
