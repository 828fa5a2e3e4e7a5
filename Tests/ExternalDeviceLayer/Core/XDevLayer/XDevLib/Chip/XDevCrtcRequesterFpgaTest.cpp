// The FPGA surface fetch over a simulated board FPGA, bridge and chip FPGA
// port: memory-buffer ids and descriptor banks, the trigger delay and the late
// threshold, banding at once or by the next interrupt, flips that wait for
// the field start, counters and notifications from the port interrupts, and
// Disable racing the interrupts.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "MFCTypesTestSupport.h"
#include "RequesterTestStubs.h"
#include "SimBoardFpga.h"
#include "SimClock.h"
#include "SimFpgaBridge.h"
#include "SimI2cBus.h"
#include "SimReferenceCnt.h"
#include "VideoTimings.h"
#include "XBuffer.h"
#include "XCounterMgr.h"
#include "XDevCoreInit.h"
#include "XDevCrtcRequesterFpga.h"
#include "XDevFpga.h"
#include "XDevFpgaBrg.h"
#include "XDevFpgaBrgPort.h"
#include "XDevFpgaIoMngt.h"
#include "XDevHmcBoard.h"
#include "XDevIoAccess.h"
#include "XEventNotificationMgr.h"
#include "XFpgaPortKv5.h"
#include "XInterruptAlgo_Kv5.h"
#include "XInterruptMgr.h"
#include "XIoPin_Std.h"
#include "XServices.h"

namespace XDevCrtcRequesterFpgaTests
{

constexpr uint8_t sc_ucFpgaAddress = 0x40;
constexpr uint8_t sc_ucBrgAddress = 0x64;
constexpr uint16_t sc_usPellDPOut = 4;
constexpr uint32_t sc_uiFirmware = 0x000397; // 000-003-151: time conversion when a pin and counter exist
constexpr unsigned int sc_uiBrgPort = 1;     // sources 2 (bank 0) and 3 (bank 1)
constexpr uint32_t sc_uiVideo8 = 9;
constexpr uint32_t sc_uiPortStatus = 0x2960; // chip FPGA port 0
constexpr uint32_t sc_uiPinReg = 0x2060;
// Slots of memory-buffer id 1, the first after the bridge table's id 0.
constexpr unsigned int sc_uiSlotBank0 = 2;
constexpr unsigned int sc_uiSlotBank1 = 3;

tagLVideo_VidParam Timing1080i60()
{
    tagLVideo_VidParam t = Mode1080p60();
    t.uiVActive = 1080;
    t.uiVFrontPorch = 2;
    t.uiVBackPorch = 15;
    t.uiFlags = LVideo_VidParamFlag_INTERLACED;
    return t;
}

// A one-plane 8-bit surface.
void MakeSurface(XBuffer& buffer, uint64_t address, uint32_t height = 1080, uint32_t format = sc_uiVideo8)
{
    XPlane plane;
    plane.Init(1920, height, 1920, address, static_cast<tagLPixelFormat>(format), 0);
    XBuffer made(&plane, 1, 1920, height, static_cast<tagLPixelFormat>(format), 0, XBuffer::eVideo, 1, nullptr,
                 nullptr);
    buffer = made;
}

int CountOwnReports(const std::string& out)
{
    int count = 0;
    const std::string what = "XDevCrtcRequesterFpga.cpp(";
    for (size_t at = out.find(what); at != std::string::npos; at = out.find(what, at + 1))
        ++count;
    return count;
}

// A board FPGA (Pell DisplayPort output) with its bridge and one output
// bridge port (index 1, master mode, three streams) behind chip FPGA port 0,
// an interrupt manager over the chip's interrupt block and a reference
// counter the test sets. With time conversion the FPGA gets a time-sample
// pin and the reference counter.
class XDevCrtcRequesterFpgaBoard : public testing::Test
{
protected:
    XDevCrtcRequesterFpgaBoard()
        : m_oEvents(m_oHmcBoard.os), m_oAccess(m_oHmcBoard.core),
          m_oPin(m_oHmcBoard.os, m_oEvents, "TimeSample", m_oAccess, sc_uiPinReg, 0x1, 0x4, 0x2, 0,
                 XIoPinStd::sc_eNoInterrupt, 0)
    {
        m_oHmcBoard.Boot(0, 0x0110, 0x000C);
        m_oHmcBoard.Boot(1, 0x0201, 0x0002);
        m_poHmc = &m_oHmcBoard.Make(1u << 24);
        EXPECT_EQ(LStatus_OK, m_poHmc->Reset(1));
        m_oBus.Attach(sc_ucFpgaAddress, m_oFpgaModel);
        m_oBus.Attach(sc_ucBrgAddress, m_oBridgeModel);
        m_oBus.Attach(SimFpgaTimeCounter::sc_ucAddress, m_oTimeCounter);
        m_oRefCnt.SetTicks(1000000);
    }
    ~XDevCrtcRequesterFpgaBoard() override
    {
        m_oIrqMgr.Disable();
        m_poReq.reset();
        m_poBrg.reset();
        m_poBrgPort.reset();
        m_poFpga.reset();
    }

    void Make(bool timeConversion = false)
    {
        m_oFpgaModel.SetIdentity(sc_usPellDPOut, sc_uiFirmware, 0x20508);
        m_poFpga.reset(new XDevFpga(m_oHmcBoard.core, *m_poHmc, m_oI2c, sc_ucFpgaAddress,
                                    timeConversion ? &m_oRefCnt : nullptr, timeConversion ? &m_oPin : nullptr,
                                    "FPGA0"));
        ASSERT_TRUE(m_poFpga->IsValid());
        ASSERT_EQ(timeConversion, m_poFpga->IsTimeConversionSupported());
        const uint32_t base = m_oBridgeModel.PortBase(sc_uiBrgPort);
        m_oBridgeModel.Poke(base + 0, 0x07);
        m_oBridgeModel.Poke(base + 2, 0xC0);
        m_poBrgPort.reset(new XDevFpgaBrgPort(*m_poFpga, sc_uiBrgPort, 0, m_oI2c, sc_ucBrgAddress, base));
        m_poBrg.reset(new XDevFpgaBrg(m_oServices, *m_poFpga, m_oPort, *m_poHmc, 0, m_oI2c, sc_ucBrgAddress, 0, 0));
        ASSERT_EQ(1, m_poBrg->AddBrgPort(m_poBrgPort.get()));
        ASSERT_EQ(LStatus_OK, m_poBrg->Reset(0));
        m_poReq.reset(new XDevCrtcRequesterFpga(m_oServices, *m_poFpga, m_oPort, *m_poBrg, *m_poBrgPort, m_oIoMngt,
                                                m_oCore, *m_poHmc));
        ASSERT_TRUE(m_poReq->IsValid());
        // Handlers are added while the manager is off.
        m_oIrqMgr.Enable();
    }

    // InitSurface, a clean port status and Enable.
    void Start(const XBuffer& surface, const tagLVideo_VidParam& timing)
    {
        ASSERT_EQ(LStatus_OK, m_poReq->InitSurface(surface, timing));
        m_oHmcBoard.regs.Poke(sc_uiPortStatus, 0);
        testing::internal::CaptureStdout(); // the controllers refuse the counter reset
        const LStatus status = m_poReq->Enable();
        testing::internal::GetCapturedStdout();
        ASSERT_EQ(LStatus_OK, status);
    }

    // One port interrupt, dispatched on this thread. With time conversion the
    // bridge first stamps the bank that starts (entry source XOR 1) in its
    // table, a later FPGA time each interrupt.
    void Interrupt(unsigned int source)
    {
        if (m_poFpga != nullptr && m_poFpga->IsTimeConversionSupported())
            Stamp(source ^ 1u, m_uiNextStamp += 1000);
        m_oHmcBoard.chip.Raise(XInterruptHandler::eFpgaPort0Surface, source);
        m_oIrqMgr.OnInterrupt();
    }

    // Writes time stamp `entry` of the bridge table.
    void Stamp(unsigned int entry, uint64_t stamp)
    {
        uint8_t* table =
            m_oHmcBoard.memory.Translate(static_cast<uint64_t>(m_oBridgeModel.GetTableAddress()) << 12);
        ASSERT_NE(nullptr, table);
        for (unsigned int i = 0; i < 8; ++i)
            table[512 + 8 * entry + i] = static_cast<uint8_t>(stamp >> (8 * i));
    }

    bool SlotShows(unsigned int slot, const XPlane& plane) const
    {
        XFpgaPort::tagXFpgaPort_SurfaceDescriptorRawData got = {}, want = {};
        EXPECT_EQ(LStatus_OK, m_oPort.GetDescriptor(slot, &got));
        EXPECT_EQ(LStatus_OK, m_oPort.ComputeDescriptor(&plane, &want));
        return std::memcmp(&got, &want, sizeof(got)) == 0;
    }

    XCountersVid::SCounterData Counters() const
    {
        XCountersVid::SCounterData c = {};
        int top = 0;
        m_poReq->GetCounters(c.m_uiCounter, c.m_uiWord2, c.m_uiTimeStamp, top);
        c.m_uiWord0 = static_cast<uint64_t>(top);
        return c;
    }

    // Time-stamp origin of the records since Enable.
    uint64_t EnableTicks() const { return Counters().m_uiTimeStamp; }

    SimClock m_oClock;
    HmcBoard m_oHmcBoard;
    XDevHmc* m_poHmc = nullptr;
    XEventNotificationMgr m_oEvents;
    XDevIoAccessStd m_oAccess;
    XIoPinStd m_oPin;
    SimReferenceCnt m_oRefCnt;
    XCounterMgr m_oCounterMgr{&m_oRefCnt, nullptr, 0, 0x100};
    XInterruptMgr m_oIrqMgr{m_oHmcBoard.os, new XInterruptAlgo_Kv5(m_oHmcBoard.hw, 1)};
    XServices m_oServices{&m_oHmcBoard.core, &m_oIrqMgr, &m_oCounterMgr, &m_oHmcBoard.memory};
    SimI2cBus m_oBus;
    SimI2c m_oI2c{m_oBus};
    SimBoardFpga m_oFpgaModel;
    SimFpgaBridge m_oBridgeModel{0x20508};
    SimFpgaTimeCounter m_oTimeCounter;
    XFpgaPortKv5 m_oPort{m_oServices, 0, XFpgaPortKv5::eIoPortProtocolSelection_FPGA, 0, 0};
    CountingIoMngt m_oIoMngt{m_oServices};
    RecordingCoreInit m_oCore{LStatus_UNSUPPORTED};
    std::unique_ptr<XDevFpga> m_poFpga;
    std::unique_ptr<XDevFpgaBrgPort> m_poBrgPort;
    std::unique_ptr<XDevFpgaBrg> m_poBrg;
    std::unique_ptr<XDevCrtcRequesterFpga> m_poReq;
    uint64_t m_uiNextStamp = 5000;
};


// ---------------------------------------------------------------------------
// Surface set-up
// ---------------------------------------------------------------------------

TEST_F(XDevCrtcRequesterFpgaBoard, InitSurfaceHoldsIdsAndShowsTheBufferInBothBanks)
{
    Make();
    EXPECT_EQ(XDev::eTypeCrtcRequester, m_poReq->GetType());
    EXPECT_EQ(sc_uiBrgPort, m_poReq->GetDisplayIndex());
    XBuffer surface;
    MakeSurface(surface, 0x1000000);
    ASSERT_EQ(LStatus_OK, m_poReq->InitSurface(surface, Mode1080p60()));
    EXPECT_TRUE(SlotShows(sc_uiSlotBank0, surface.m_aoPlanes[0]));
    EXPECT_TRUE(SlotShows(sc_uiSlotBank1, surface.m_aoPlanes[0]));
    EXPECT_EQ(1, m_oIoMngt.m_iEnables);

    // Id 1 is held: the 7 ids left are 2 to 8.
    unsigned int first = 0;
    EXPECT_EQ(0, m_poBrg->AcquireMemBufId(8, first));
    ASSERT_EQ(1, m_poBrg->AcquireMemBufId(7, first));
    EXPECT_EQ(2u, first);
    m_poBrg->ReleaseMemBufId(7, first);

    // A second InitSurface without Disable gives the first run back.
    ASSERT_EQ(LStatus_OK, m_poReq->InitSurface(surface, Mode1080p60()));
    ASSERT_EQ(1, m_poBrg->AcquireMemBufId(7, first));
    m_poBrg->ReleaseMemBufId(7, first);

    // Disable releases the ids.
    EXPECT_EQ(LStatus_OK, m_poReq->Disable());
    ASSERT_EQ(1, m_poBrg->AcquireMemBufId(8, first));
    EXPECT_EQ(1u, first);
}

TEST_F(XDevCrtcRequesterFpgaBoard, TallPlaneIsCutIntoBandsOfTheLineLimit)
{
    Make();
    XBuffer surface;
    MakeSurface(surface, 0x2000000, 2160);
    tagLVideo_VidParam timing = Mode1080p60();
    timing.uiVActive = 2160;
    timing.uiVRateHz = 30;
    ASSERT_EQ(LStatus_OK, m_poReq->InitSurface(surface, timing));
    // 8-bit lines allow 2048 lines a band: 2048 and 112 lines, ids 1 and 2.
    XPlane first, second;
    first.Init(1920, 2048, 1920, 0x2000000, static_cast<tagLPixelFormat>(sc_uiVideo8), 0);
    second.Init(1920, 112, 1920, 0x2000000 + 2048ull * 1920, static_cast<tagLPixelFormat>(sc_uiVideo8), 0);
    EXPECT_TRUE(SlotShows(2, first));
    EXPECT_TRUE(SlotShows(4, second));
    EXPECT_TRUE(SlotShows(3, first));
    EXPECT_TRUE(SlotShows(5, second));
}

TEST_F(XDevCrtcRequesterFpgaBoard, InitSurfaceFailuresHoldNothing)
{
    Make();
    XBuffer empty;
    testing::internal::CaptureStdout();
    EXPECT_EQ(LStatus_FAIL, m_poReq->InitSurface(empty, Mode1080p60()));
    EXPECT_EQ(1, CountOwnReports(testing::internal::GetCapturedStdout()));

    // Ids exhausted.
    unsigned int first = 0;
    ASSERT_EQ(1, m_poBrg->AcquireMemBufId(8, first));
    XBuffer surface;
    MakeSurface(surface, 0x1000000);
    EXPECT_EQ(LStatus_OUT_OF_RESOURCES, m_poReq->InitSurface(surface, Mode1080p60()));
    m_poBrg->ReleaseMemBufId(8, first);

    // A timing wider than the buffer is refused by the streams: the ids go back.
    tagLVideo_VidParam wide = Mode1080p60();
    wide.uiHActive = 2000;
    testing::internal::CaptureStdout();
    EXPECT_EQ(LStatus_INVALID_PARAM, m_poReq->InitSurface(surface, wide));
    testing::internal::GetCapturedStdout();
    ASSERT_EQ(1, m_poBrg->AcquireMemBufId(8, first));
    m_poBrg->ReleaseMemBufId(8, first);
}

// A surface set-up that meets a refused allocation (each in turn, the control
// refusing none) fails with LStatus_OUT_OF_MEMORY and holds nothing; the next
// set-up shows every band in both banks.
TEST_F(XDevCrtcRequesterFpgaBoard, InitSurfaceWhoseAllocationIsRefusedHoldsNothing)
{
    Make();
    tagLVideo_VidParam timing = Mode1080p60();
    timing.uiVActive = 2160;
    timing.uiVRateHz = 30;
    // Two bands of a tall plane (ids 1 and 2): slots 2 and 4 in bank 0, 3 and
    // 5 in bank 1. Each set-up takes a surface of its own address.
    uint64_t address = 0x2000000;
    auto next = [&](XBuffer& surface)
    {
        address += 0x1000000;
        MakeSurface(surface, address, 2160);
    };
    auto showsEveryBand = [&](uint64_t at)
    {
        XPlane bands[2];
        bands[0].Init(1920, 2048, 1920, at, static_cast<tagLPixelFormat>(sc_uiVideo8), 0);
        bands[1].Init(1920, 112, 1920, at + 2048ull * 1920, static_cast<tagLPixelFormat>(sc_uiVideo8), 0);
        for (unsigned int t = 0; t < 2; ++t)
            for (unsigned int j = 0; j < 2; ++j)
                EXPECT_TRUE(SlotShows(2 + 2 * j + t, bands[j])) << "bank " << t << ", band " << j;
    };
    int allocations = 0;
    for (int refused = 0; refused == 0 || refused <= allocations; ++refused)
    {
        SCOPED_TRACE("allocation refused: " + std::to_string(refused));
        XBuffer surface;
        next(surface);
        LStatus status = LStatus_OK;
        std::string out;
        {
            CCountingAllocator allocator;
            allocator.FailIn(refused);
            out = CaptureStdout([&] { status = m_poReq->InitSurface(surface, timing); });
            if (refused == 0)
                allocations = allocator.m_iAllocs;
        }
        if (refused == 0)
        {
            ASSERT_EQ(LStatus_OK, status) << out;
            showsEveryBand(address);
        }
        else
        {
            EXPECT_EQ(LStatus_OUT_OF_MEMORY, status) << out;
            EXPECT_LE(1, CountReports(out, "CMArray.h")) << out; // the refusal, nothing else
            // Every id but the table's is free.
            unsigned int first = 0;
            EXPECT_EQ(1, m_poBrg->AcquireMemBufId(8, first));
            m_poBrg->ReleaseMemBufId(8, first);
            next(surface);
            ASSERT_EQ(LStatus_OK, m_poReq->InitSurface(surface, timing));
            showsEveryBand(address);
        }
        EXPECT_EQ(LStatus_OK, m_poReq->Disable());
    }
    EXPECT_GE(allocations, 2);
}

TEST_F(XDevCrtcRequesterFpgaBoard, InitSurfaceRefusesABufferItsBanksCouldNeverTake)
{
    // The ids count bands by the plane's width in bytes, the banks cut them by
    // the display window's: 4000 32-bit pixels (16000 bytes) have a limit of
    // 1024 lines, a window of 2048 (8192 bytes) one of 2048.
    constexpr uint32_t linear32 = 48;
    struct SCase
    {
        const char* m_szLabel;
        uint32_t m_uiWidth; // pixels, the pitch too
        uint32_t m_uiHeight;
        bool m_bAccepted;
    } cases[] = {
        {"width and window on one step", 2048, 2048, true},
        {"width past the step, one band either way", 4000, 1024, true},
        {"width past the step, two ids but one band", 4000, 2048, false},
    };
    Make();
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.m_szLabel);
        XPlane plane;
        ASSERT_EQ(1, plane.Init(c.m_uiWidth, c.m_uiHeight, c.m_uiWidth, 0x1000000, static_cast<tagLPixelFormat>(linear32), 0));
        XBuffer surface(&plane, 1, c.m_uiWidth, c.m_uiHeight, static_cast<tagLPixelFormat>(linear32), 0, XBuffer::eVideo,
                        1, nullptr, nullptr);
        tagLVideo_VidParam timing = Mode1080p60();
        timing.uiHActive = 2048;
        timing.uiVActive = c.m_uiHeight;
        timing.uiVRateHz = 30;
        testing::internal::CaptureStdout();
        const LStatus init = m_poReq->InitSurface(surface, timing);
        const LStatus set = init == LStatus_OK ? m_poReq->SetSurface(surface, LVideoOut_FlipType_IMMEDIATE, 1) : init;
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(c.m_bAccepted, init == LStatus_OK) << init << out;
        if (c.m_bAccepted)
        {
            EXPECT_EQ(LStatus_OK, set);
        }
        m_poReq->Disable();
        unsigned int first = 0;
        ASSERT_EQ(1, m_poBrg->AcquireMemBufId(8, first));
        m_poBrg->ReleaseMemBufId(8, first);
    }
}

TEST_F(XDevCrtcRequesterFpgaBoard, ValidationAnswers)
{
    Make();
    XBuffer surface;
    const tagLVideo_VidParam timing = Mode1080p60();
    EXPECT_EQ(LStatus_UNSUPPORTED, m_poReq->Validate(static_cast<tagLPixelFormat>(sc_uiVideo8)));
    EXPECT_EQ(LStatus_OK, m_poReq->Validate(timing));
    EXPECT_EQ(LStatus_OK, m_poReq->ValidateSurface(surface, timing));
    EXPECT_EQ(LStatus_OK, m_poReq->ValidateDisplay(tagLRECT32{0, 0, 16384, 8192}, timing));
    EXPECT_EQ(LStatus_INVALID_PARAM, m_poReq->ValidateDisplay(tagLRECT32{0, 0, 16385, 8192}, timing));
    EXPECT_EQ(LStatus_INVALID_PARAM, m_poReq->ValidateDisplay(tagLRECT32{0, 8193, 100, 100}, timing));
    EXPECT_EQ(LStatus_OK, m_poReq->SetDisplay(tagLRECT32{1, 2, 3, 4}));
    EXPECT_EQ(3u, XDevCrtcRequesterFpga::GetTimeStampIndexFromInterruptIndex(2));
    EXPECT_EQ(4u, XDevCrtcRequesterFpga::GetTimeStampIndexFromInterruptIndex(5));
    EXPECT_EQ(1u, XDevCrtcRequesterFpga::GetSurfaceTypeIndexFromInterruptIndex(5));
}

TEST(XDevCrtcRequesterFpgaPlaneSwap, ChromaStreamsOfTheSwappedFormats)
{
    const tagLPixelFormat swapped = static_cast<tagLPixelFormat>(0x21141312);
    const tagLPixelFormat plain = static_cast<tagLPixelFormat>(0x21141313);
    EXPECT_EQ(0u, XDevCrtcRequesterFpga::AlternateModeSoft(swapped, 0));
    EXPECT_EQ(2u, XDevCrtcRequesterFpga::AlternateModeSoft(swapped, 1));
    EXPECT_EQ(1u, XDevCrtcRequesterFpga::AlternateModeSoft(swapped, 2));
    EXPECT_EQ(1u, XDevCrtcRequesterFpga::AlternateModeSoft(plain, 1));
    EXPECT_EQ(0u, XDevCrtcRequesterFpga::AlternateModeSoft(static_cast<tagLPixelFormat>(sc_uiVideo8), 0));
    testing::internal::CaptureStdout();
    EXPECT_EQ(0u, XDevCrtcRequesterFpga::AlternateModeSoft(swapped, 3));
    EXPECT_EQ(1, CountOwnReports(testing::internal::GetCapturedStdout()));
}

// ---------------------------------------------------------------------------
// Late threshold and banding
// ---------------------------------------------------------------------------

TEST_F(XDevCrtcRequesterFpgaBoard, At1080p60TheTriggerDelayAndThresholdDecideWhenToBand)
{
    Make(true);
    XBuffer a, b, c;
    MakeSurface(a, 0x1000000);
    MakeSurface(b, 0x2000000);
    MakeSurface(c, 0x3000000);
    Start(a, Mode1080p60());
    // t = 10 us, 1 line: 35 lines requested, 32 applied (code 5).
    EXPECT_EQ(5u, m_oBridgeModel.Peek(m_oBridgeModel.PortBase(sc_uiBrgPort) + 3) & 0x07u);

    // Threshold f x 1121 / 67500 = 28025 ticks after the record's time stamp.
    const uint64_t origin = EnableTicks();
    m_oRefCnt.SetTicks(origin + 28025);
    ASSERT_EQ(LStatus_OK, m_poReq->SetSurface(b, LVideoOut_FlipType_IMMEDIATE, 1));
    EXPECT_TRUE(SlotShows(sc_uiSlotBank0, b.m_aoPlanes[0])); // banded at once

    m_oRefCnt.SetTicks(origin + 28026);
    ASSERT_EQ(LStatus_OK, m_poReq->SetSurface(c, LVideoOut_FlipType_IMMEDIATE, 1));
    EXPECT_TRUE(SlotShows(sc_uiSlotBank0, b.m_aoPlanes[0])); // left to the interrupt
    Interrupt(2);
    EXPECT_TRUE(SlotShows(sc_uiSlotBank0, c.m_aoPlanes[0]));
}

TEST_F(XDevCrtcRequesterFpgaBoard, WithoutTimeConversionTheThresholdIsTheFixedShare)
{
    Make();
    XBuffer a, b;
    MakeSurface(a, 0x1000000);
    MakeSurface(b, 0x2000000);
    Start(a, Mode1080p60());
    // f x 1050 / (60 x 1125) = 26250 ticks; the trigger delay is not touched.
    EXPECT_EQ(0u, m_oBridgeModel.Peek(m_oBridgeModel.PortBase(sc_uiBrgPort) + 3) & 0x07u);
    const uint64_t origin = EnableTicks();
    m_oRefCnt.SetTicks(origin + 26251);
    ASSERT_EQ(LStatus_OK, m_poReq->SetSurface(b, LVideoOut_FlipType_IMMEDIATE, 1));
    EXPECT_TRUE(SlotShows(sc_uiSlotBank0, a.m_aoPlanes[0]));
    // A late surface is banded at once when an interrupt came since the record was read.
    Interrupt(3);
    EXPECT_TRUE(SlotShows(sc_uiSlotBank1, b.m_aoPlanes[0]));
    m_oRefCnt.SetTicks(Counters().m_uiTimeStamp + 26250);
    ASSERT_EQ(LStatus_OK, m_poReq->SetSurface(a, LVideoOut_FlipType_IMMEDIATE, 1));
    EXPECT_TRUE(SlotShows(sc_uiSlotBank1, a.m_aoPlanes[0]));
}

TEST_F(XDevCrtcRequesterFpgaBoard, InterlacedFieldsGoToTheirBanks)
{
    Make();
    XBuffer a, top, bottom;
    MakeSurface(a, 0x1000000, 540);
    MakeSurface(top, 0x2000000, 540);
    MakeSurface(bottom, 0x3000000, 540);
    Start(a, Timing1080i60());
    // The FPGA is on bank 0 (top): the bottom field's bank is written at once, late or not.
    m_oRefCnt.SetTicks(EnableTicks() + 1000000);
    ASSERT_EQ(LStatus_OK, m_poReq->SetSurface(bottom, LVideoOut_FlipType_IMMEDIATE, 0));
    EXPECT_TRUE(SlotShows(sc_uiSlotBank1, bottom.m_aoPlanes[0]));
    EXPECT_TRUE(SlotShows(sc_uiSlotBank0, a.m_aoPlanes[0]));

    // Interrupts report top fields on bank 0 and bottom fields on bank 1.
    Interrupt(2);
    EXPECT_EQ(1u, Counters().m_uiWord0);
    EXPECT_EQ(16u, Counters().m_uiCounter);
    Interrupt(3);
    EXPECT_EQ(0u, Counters().m_uiWord0);
    EXPECT_EQ(32u, Counters().m_uiCounter);
    EXPECT_TRUE(SlotShows(sc_uiSlotBank1, bottom.m_aoPlanes[0]));

    // Now on bank 1: the top field's bank takes the new top buffer at once.
    ASSERT_EQ(LStatus_OK, m_poReq->SetSurface(top, LVideoOut_FlipType_IMMEDIATE, 1));
    EXPECT_TRUE(SlotShows(sc_uiSlotBank0, top.m_aoPlanes[0]));
}

TEST_F(XDevCrtcRequesterFpgaBoard, SurfaceOfAnotherFormatIsRefused)
{
    Make();
    XBuffer a, other;
    MakeSurface(a, 0x1000000);
    MakeSurface(other, 0x2000000, 1080, 39);
    Start(a, Mode1080p60());
    testing::internal::CaptureStdout();
    EXPECT_EQ(LStatus_FAIL, m_poReq->SetSurface(other, LVideoOut_FlipType_IMMEDIATE, 1));
    // Progressive output has no bottom-field buffer.
    EXPECT_EQ(LStatus_FAIL, m_poReq->SetSurface(a, LVideoOut_FlipType_IMMEDIATE, 0));
    EXPECT_EQ(2, CountOwnReports(testing::internal::GetCapturedStdout()));
    EXPECT_TRUE(SlotShows(sc_uiSlotBank0, a.m_aoPlanes[0]));

    // A refused flip never notifies.
    volatile unsigned int note = 0;
    testing::internal::CaptureStdout();
    EXPECT_EQ(LStatus_FAIL, m_poReq->SetSurface(other, LVideoOut_FlipType_NEXT_FIELD_WAIT, 1, 7, &note));
    EXPECT_EQ(LStatus_FAIL, m_poReq->SetSurface(other, LVideoOut_FlipType_IMMEDIATE, 1, 8, &note));
    testing::internal::GetCapturedStdout();
    Interrupt(2);
    EXPECT_EQ(0u, note);
}

// ---------------------------------------------------------------------------
// Flips, counters and notifications
// ---------------------------------------------------------------------------

TEST_F(XDevCrtcRequesterFpgaBoard, FlipWaitsForTheNextField)
{
    Make();
    XBuffer a, b;
    MakeSurface(a, 0x1000000);
    MakeSurface(b, 0x2000000);
    Start(a, Mode1080p60());
    std::atomic<bool> done(false);
    LStatus result = LStatus_FAIL;
    std::thread flipper(
        [&]
        {
            result = m_poReq->SetSurface(b, LVideoOut_FlipType_NEXT_FIELD_WAIT, 1);
            done = true;
        });
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_FALSE(done.load());
    // The field counter reaches +16 with the next interrupt.
    while (!done.load())
    {
        Interrupt(2);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    flipper.join();
    EXPECT_EQ(LStatus_OK, result);
    EXPECT_GE(Counters().m_uiCounter, 16u);
}

TEST_F(XDevCrtcRequesterFpgaBoard, FlipWithoutInterruptsFailsAfterOneSecondAndPrintsTheStatusOnce)
{
    Make();
    XBuffer a, b;
    MakeSurface(a, 0x1000000);
    MakeSurface(b, 0x2000000);
    Start(a, Mode1080p60());
    m_oHmcBoard.regs.Poke(sc_uiPortStatus, 0x08); // FIFO overflow

    int error = 0, user = 0, debug = 0;
    OsServices::GetMsgLevel(&error, &user, &debug);
    OsServices::SetMsgLevel(1, 1, 1);
    testing::internal::CaptureStdout();
    for (int round = 0; round < 2; ++round)
    {
        SCOPED_TRACE(round);
        std::atomic<bool> done(false);
        LStatus result = LStatus_OK;
        std::thread flipper(
            [&]
            {
                result = m_poReq->SetSurface(b, LVideoOut_FlipType_NEXT_FIELD_WAIT, 1);
                done = true;
            });
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        m_oClock.AdvanceMs(990);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_FALSE(done.load());
        m_oClock.AdvanceMs(20);
        // A flipper that started late still ends: time goes on for it too.
        while (!done.load())
        {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            if (!done.load())
                m_oClock.AdvanceMs(100);
        }
        flipper.join();
        EXPECT_EQ(LStatus_HARDWARE_MALFUNCTION, result);
    }
    const std::string out = testing::internal::GetCapturedStdout();
    OsServices::SetMsgLevel(error, user, debug);
    EXPECT_EQ(2, CountOwnReports(out));
    size_t count = 0;
    for (size_t at = out.find("FIFO overflow"); at != std::string::npos; at = out.find("FIFO overflow", at + 1))
        ++count;
    EXPECT_EQ(1u, count);
}

TEST_F(XDevCrtcRequesterFpgaBoard, FlipOfAStoppedRequesterIsCanceled)
{
    Make();
    XBuffer a;
    MakeSurface(a, 0x1000000);
    ASSERT_EQ(LStatus_OK, m_poReq->InitSurface(a, Mode1080p60()));
    EXPECT_EQ(LStatus_CANCELED, m_poReq->WaitForFieldStart(10));
    testing::internal::CaptureStdout();
    EXPECT_EQ(LStatus_CANCELED, m_poReq->SetSurface(a, LVideoOut_FlipType_NEXT_FIELD_WAIT, 1));
    EXPECT_EQ(1, CountOwnReports(testing::internal::GetCapturedStdout()));
}

TEST_F(XDevCrtcRequesterFpgaBoard, InterruptsCountFieldsAndFlipsAndSignalTheFieldStart)
{
    Make();
    XBuffer a, b;
    MakeSurface(a, 0x1000000);
    MakeSurface(b, 0x2000000);
    Start(a, Mode1080p60());
    uint64_t luid = 0;
    EXPECT_EQ(LStatus_OK, m_poReq->GetFieldCounterLUID(luid));

    // Two flips between interrupts add 32.
    ASSERT_EQ(LStatus_OK, m_poReq->SetSurface(b, LVideoOut_FlipType_IMMEDIATE, 1));
    ASSERT_EQ(LStatus_OK, m_poReq->SetSurface(a, LVideoOut_FlipType_IMMEDIATE, 1));
    m_oRefCnt.SetTicks(5555555);
    Interrupt(2);
    XCountersVid::SCounterData c = Counters();
    EXPECT_EQ(16u, c.m_uiCounter);
    EXPECT_EQ(32u, c.m_uiWord2);
    EXPECT_EQ(1u, c.m_uiWord0);
    EXPECT_EQ(5555555u, c.m_uiTimeStamp);
    Interrupt(3);
    c = Counters();
    EXPECT_EQ(32u, c.m_uiCounter);
    EXPECT_EQ(32u, c.m_uiWord2);
    // The shared counter carries the field counter.
    uint64_t shared = 0;
    ASSERT_EQ(1, m_oCounterMgr.GetCounterValue(luid, shared));
    EXPECT_EQ(32u, shared);

    // A waiter wakes at the next field start.
    std::atomic<bool> done(false);
    LStatus result = LStatus_FAIL;
    std::thread waiter(
        [&]
        {
            result = m_poReq->WaitForFieldStart(20000);
            done = true;
        });
    while (!done.load())
    {
        Interrupt(2);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    waiter.join();
    EXPECT_EQ(LStatus_OK, result);
}

TEST_F(XDevCrtcRequesterFpgaBoard, NotificationIsDeliveredOnceAtTheNextInterrupt)
{
    Make();
    XBuffer a, b;
    MakeSurface(a, 0x1000000);
    MakeSurface(b, 0x2000000);
    Start(a, Mode1080p60());
    volatile unsigned int note = 0;
    ASSERT_EQ(LStatus_OK, m_poReq->SetSurface(b, LVideoOut_FlipType_NEXT_FIELD_WAIT, 1, 41, &note));
    EXPECT_EQ(0u, note);
    Interrupt(2);
    EXPECT_EQ(41u, note);
    note = 0;
    Interrupt(3);
    EXPECT_EQ(0u, note);

    // Without waiting the value is stored at once.
    ASSERT_EQ(LStatus_OK, m_poReq->SetSurface(a, LVideoOut_FlipType_IMMEDIATE, 1, 42, &note));
    EXPECT_EQ(42u, note);
}

// A call for a field start already handled (the interrupt read, the handler
// disabled and enabled again before the call) finds the started bank's time
// stamp where the last call of its bank left it: no field or flip is counted
// and a pending notification stays pending until the next real interrupt.
TEST_F(XDevCrtcRequesterFpgaBoard, ALateCallWithTheBanksTimeStampUnchangedDoesNothing)
{
    Make(true);
    XBuffer a, b;
    MakeSurface(a, 0x1000000);
    MakeSurface(b, 0x2000000);
    Start(a, Mode1080p60());
    Interrupt(2);
    // Well before the late threshold: banded at once, shown from the next field.
    m_oRefCnt.SetTicks(Counters().m_uiTimeStamp);
    volatile unsigned int note = 0;
    ASSERT_EQ(LStatus_OK, m_poReq->SetSurface(b, LVideoOut_FlipType_NEXT_FIELD_WAIT, 1, 41, &note));
    struct SStep
    {
        const char* m_szCase;
        unsigned int m_uiSource;
        bool m_bLate;             // raised without a new stamp
        unsigned int m_uiNote;    // the notification after the call
        uint64_t m_uiFields;      // field counter after the call
    };
    const SStep steps[] = {
        {"late call for bank 0, just handled", 2, true, 0, 16},
        {"late call for bank 1, never started", 3, true, 0, 16},
        {"bank 1 starts", 3, false, 41, 32},
        {"late call for bank 1 again", 3, true, 41, 32},
        {"bank 0 starts", 2, false, 41, 48},
    };
    for (const SStep& step : steps)
    {
        SCOPED_TRACE(step.m_szCase);
        const XCountersVid::SCounterData before = Counters();
        if (step.m_bLate)
        {
            m_oHmcBoard.chip.Raise(XInterruptHandler::eFpgaPort0Surface, step.m_uiSource);
            m_oIrqMgr.OnInterrupt();
        }
        else
        {
            Interrupt(step.m_uiSource);
        }
        const XCountersVid::SCounterData after = Counters();
        EXPECT_EQ(step.m_uiFields, after.m_uiCounter);
        EXPECT_EQ(step.m_uiNote, note);
        if (step.m_bLate)
        {
            EXPECT_EQ(before.m_uiWord2, after.m_uiWord2);
            EXPECT_EQ(before.m_uiTimeStamp, after.m_uiTimeStamp);
        }
    }
}

// A field that started before a NEXT_FIELD_WAIT flip was armed (its bank
// stamped and its interrupt read before the flip, dispatched after it) is
// counted but does not show the new surface: the notification waits for the
// field after. Control: a field after the flip delivers it.
TEST_F(XDevCrtcRequesterFpgaBoard, AFieldThatStartedBeforeTheFlipDeliversNoNotification)
{
    Make(true);
    XBuffer a, b;
    MakeSurface(a, 0x1000000);
    MakeSurface(b, 0x2000000);
    for (bool before : {true, false})
    {
        SCOPED_TRACE(before ? "field before the flip, dispatched after it" : "control: field after the flip");
        Start(a, Mode1080p60());
        Interrupt(2);
        const uint64_t fields = Counters().m_uiCounter;
        // Well before the late threshold: banded at once, shown from the next field.
        m_oRefCnt.SetTicks(Counters().m_uiTimeStamp);
        if (before)
        {
            Stamp(2, m_uiNextStamp += 1000); // bank 1 starts; a pass reads its interrupt
            m_oHmcBoard.chip.Raise(XInterruptHandler::eFpgaPort0Surface, 3);
        }
        volatile unsigned int note = 0;
        ASSERT_EQ(LStatus_OK, m_poReq->SetSurface(b, LVideoOut_FlipType_NEXT_FIELD_WAIT, 1, 41, &note));
        if (before)
        {
            m_oIrqMgr.OnInterrupt();
            EXPECT_EQ(fields + 16, Counters().m_uiCounter);
            EXPECT_EQ(0u, note);
        }
        Interrupt(before ? 2 : 3);
        EXPECT_EQ(41u, note);
        EXPECT_EQ(fields + (before ? 32 : 16), Counters().m_uiCounter);
        ASSERT_EQ(LStatus_OK, m_poReq->Disable());
    }
}

// A field whose interrupt was read before Disable and is dispatched after the
// next Enable finds the stamp Enable took: no field is counted, the next field
// is the first. An FPGA bridge whose table buffer was refused gives no stamp:
// every call is a field start.
TEST_F(XDevCrtcRequesterFpgaBoard, EnableTakesTheStampsAndABridgeWithoutATableCountsEveryCall)
{
    XBuffer a;
    MakeSurface(a, 0x1000000);
    {
        SCOPED_TRACE("a field read before Disable, dispatched after Enable");
        Make(true);
        Start(a, Mode1080p60());
        Interrupt(2);
        Interrupt(3);
        Stamp(3, m_uiNextStamp += 1000); // bank 0 starts; a pass reads its interrupt
        m_oHmcBoard.chip.Raise(XInterruptHandler::eFpgaPort0Surface, 2);
        ASSERT_EQ(LStatus_OK, m_poReq->Disable());
        Start(a, Mode1080p60());
        m_oIrqMgr.OnInterrupt();
        EXPECT_EQ(0u, Counters().m_uiCounter);
        Interrupt(3);
        EXPECT_EQ(16u, Counters().m_uiCounter);
        ASSERT_EQ(LStatus_OK, m_poReq->Disable());
        m_oIrqMgr.Disable();
        m_poReq.reset();
    }
    {
        SCOPED_TRACE("the table buffer refused");
        m_oHmcBoard.memory.SetFailure(SimHmcMemory::eFailNullBuffer);
        Make(true);
        m_oHmcBoard.memory.SetFailure(SimHmcMemory::eFailNone);
        Start(a, Mode1080p60());
        for (unsigned int k = 0; k < 4; ++k)
        {
            SCOPED_TRACE(k);
            m_oRefCnt.SetTicks(2000000 + 100 * k);
            m_oHmcBoard.chip.Raise(XInterruptHandler::eFpgaPort0Surface, 2 + (k & 1));
            m_oIrqMgr.OnInterrupt();
            EXPECT_EQ(16u * (k + 1), Counters().m_uiCounter);
            EXPECT_EQ(2000000u + 100 * k, Counters().m_uiTimeStamp);
        }
        ASSERT_EQ(LStatus_OK, m_poReq->Disable());
    }
}

// The notification comes with the interrupt at which the new surface is on
// screen: a flip left to the next interrupt (past the late threshold) is
// banded there and shown from the interrupt after it, when the blocking flip
// returns too.
TEST_F(XDevCrtcRequesterFpgaBoard, NotificationWaitsForTheFieldThatShowsTheSurface)
{
    struct SCase
    {
        const char* m_szName;
        uint64_t m_ulAfterRecord; // ticks since the record's time stamp
        int m_iInterrupts;        // interrupts until the notification
    };
    // f x 1050 / (60 x 1125) = 26250 ticks.
    const SCase cases[] = {
        {"in time: banded at once", 26250, 1},
        {"late: banded by the next interrupt", 26251, 2},
    };
    Make();
    XBuffer a, b;
    MakeSurface(a, 0x1000000);
    MakeSurface(b, 0x2000000);
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.m_szName);
        Start(a, Mode1080p60());
        m_oRefCnt.SetTicks(EnableTicks() + c.m_ulAfterRecord);
        volatile unsigned int note = 0;
        ASSERT_EQ(LStatus_OK, m_poReq->SetSurface(b, LVideoOut_FlipType_NEXT_FIELD_WAIT, 1, 77, &note));
        for (int i = 1; i <= c.m_iInterrupts; ++i)
        {
            SCOPED_TRACE(i);
            EXPECT_EQ(0u, note);
            Interrupt(2 + (i & 1));
        }
        EXPECT_EQ(77u, note);
        EXPECT_TRUE(SlotShows(sc_uiSlotBank0, b.m_aoPlanes[0]) || SlotShows(sc_uiSlotBank1, b.m_aoPlanes[0]));
        ASSERT_EQ(LStatus_OK, m_poReq->Disable());
    }
}

TEST_F(XDevCrtcRequesterFpgaBoard, DisableAndResetDropAPendingNotification)
{
    Make();
    XBuffer a, b;
    MakeSurface(a, 0x1000000);
    MakeSurface(b, 0x2000000);
    for (int useReset = 0; useReset < 2; ++useReset)
    {
        SCOPED_TRACE(useReset);
        Start(a, Mode1080p60());
        volatile unsigned int note = 0;
        ASSERT_EQ(LStatus_OK, m_poReq->SetSurface(b, LVideoOut_FlipType_NEXT_FIELD_WAIT, 1, 9, &note));
        if (useReset)
        {
            EXPECT_EQ(LStatus_OK, m_poReq->Reset(0));
        }
        ASSERT_EQ(LStatus_OK, m_poReq->Disable());
        Start(a, Mode1080p60());
        Interrupt(2);
        EXPECT_EQ(0u, note);
        EXPECT_EQ(16u, Counters().m_uiCounter);
        ASSERT_EQ(LStatus_OK, m_poReq->Disable());
    }
}

TEST_F(XDevCrtcRequesterFpgaBoard, SourceCheckAcceptsTheEighteenSlots)
{
    Make();
    XBuffer a;
    MakeSurface(a, 0x1000000);
    Start(a, Mode1080p60());
    XInterruptHandler last(&XDevCrtcRequesterFpga::ReceiveFpgaVOutInterrupt, m_poReq.get(),
                           XInterruptHandler::eFpgaPort0Surface, 17, 0);
    EXPECT_EQ(1, XDevCrtcRequesterFpga::ReceiveFpgaVOutInterrupt(last));
    XInterruptHandler beyond(&XDevCrtcRequesterFpga::ReceiveFpgaVOutInterrupt, m_poReq.get(),
                             XInterruptHandler::eFpgaPort0Surface, 18, 0);
    XInterruptHandler orphan(&XDevCrtcRequesterFpga::ReceiveFpgaVOutInterrupt, nullptr,
                             XInterruptHandler::eFpgaPort0Surface, 2, 0);
    testing::internal::CaptureStdout();
    EXPECT_EQ(0, XDevCrtcRequesterFpga::ReceiveFpgaVOutInterrupt(beyond));
    EXPECT_EQ(0, XDevCrtcRequesterFpga::ReceiveFpgaVOutInterrupt(orphan));
    EXPECT_EQ(2, CountOwnReports(testing::internal::GetCapturedStdout()));
    EXPECT_EQ(16u, Counters().m_uiCounter);
}

// ---------------------------------------------------------------------------
// Enable and Disable
// ---------------------------------------------------------------------------

TEST_F(XDevCrtcRequesterFpgaBoard, EnableStartsThePathAndDisableStopsIt)
{
    Make();
    XBuffer a;
    MakeSurface(a, 0x1000000);
    Start(a, Mode1080p60());
    const uint32_t base = m_oBridgeModel.PortBase(sc_uiBrgPort);
    EXPECT_EQ(0x80u, m_oBridgeModel.Peek(base + 3) & 0x80u); // port enabled
    EXPECT_EQ(0x01u, m_oBridgeModel.Peek(base + 4) & 0x07u); // interrupt mask of one stream
    EXPECT_EQ(1, m_oPort.GetEnableCount());
    ASSERT_EQ(1u, m_oCore.m_aoCalls.size());
    EXPECT_EQ(0u, m_oCore.m_aoCalls[0].first);
    EXPECT_EQ(XDevCoreInit::ePortConfigFpgaOut, m_oCore.m_aoCalls[0].second);

    ASSERT_EQ(LStatus_OK, m_poReq->Disable());
    EXPECT_EQ(0u, m_oBridgeModel.Peek(base + 3) & 0x80u);
    EXPECT_EQ(XDevCoreInit::ePortConfigNone, m_oCore.m_aoCalls.back().second);
    // Interrupts no longer reach it.
    Interrupt(2);
    EXPECT_EQ(0u, Counters().m_uiCounter);
}

TEST_F(XDevCrtcRequesterFpgaBoard, DisableStopsEverythingWhenTheBridgeRefusesTheRelease)
{
    Make();
    XBuffer a;
    MakeSurface(a, 0x1000000, 2160);
    tagLVideo_VidParam timing = Mode1080p60();
    timing.uiVActive = 2160;
    timing.uiVRateHz = 30;
    Start(a, timing); // ids 1 and 2
    // The bridge table moves onto id 1: the run's release is refused.
    m_oBridgeModel.SetTableDescriptor(2);
    ASSERT_EQ(LStatus_OK, m_poBrg->Reset(0));

    testing::internal::CaptureStdout();
    EXPECT_EQ(LStatus_FAIL, m_poReq->Disable());
    // The refused table id is not tried again on its own.
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string refusal = "Try to release table MemBufId 1 (force fail)\n";
    const size_t at = out.find(refusal);
    EXPECT_NE(std::string::npos, at) << out;
    EXPECT_EQ(std::string::npos, out.find(refusal, at + 1)) << out;
    EXPECT_EQ(0u, m_oBridgeModel.Peek(m_oBridgeModel.PortBase(sc_uiBrgPort) + 3) & 0x80u);
    EXPECT_EQ(XDevCoreInit::ePortConfigNone, m_oCore.m_aoCalls.back().second);
    Interrupt(2);
    EXPECT_EQ(0u, Counters().m_uiCounter);
    EXPECT_EQ(LStatus_CANCELED, m_poReq->WaitForFieldStart(10));
    // Id 2 went back; ids 0 and 1 stay the tables'.
    unsigned int first = 0;
    EXPECT_EQ(0, m_poBrg->AcquireMemBufId(8, first));
    ASSERT_EQ(1, m_poBrg->AcquireMemBufId(7, first));
    EXPECT_EQ(2u, first);
}

TEST_F(XDevCrtcRequesterFpgaBoard, DisableGivesTheIdsBackOnlyOnceThePortAndInterruptsAreOff)
{
    Make();
    XBuffer a;
    MakeSurface(a, 0x1000000, 2160);
    tagLVideo_VidParam timing = Mode1080p60();
    timing.uiVActive = 2160;
    timing.uiVRateHz = 30;
    Start(a, timing); // ids 1 and 2; the table keeps id 0

    // When the bridge port is switched off, another user must still find the
    // requester's ids taken, and after Disable it must find them free.
    struct SSeen
    {
        bool m_bPortOff = false;
        bool m_bIdsFreeWhilePortOn = false;
        bool m_bInterruptCounted = false;
    } seen;
    const uint32_t control = m_oBridgeModel.PortBase(sc_uiBrgPort) + 3;
    m_oBridgeModel.OnWriteReg(control,
                              [&](uint32_t, uint8_t value)
                              {
                                  if ((value & 0x80) != 0 || seen.m_bPortOff)
                                      return;
                                  seen.m_bPortOff = true;
                                  unsigned int first = 0;
                                  // Ids 1 to 8 free means the requester's went back already.
                                  if (m_poBrg->AcquireMemBufId(8, first))
                                  {
                                      seen.m_bIdsFreeWhilePortOn = true;
                                      m_poBrg->ReleaseMemBufId(8, first);
                                  }
                              });
    const uint64_t before = Counters().m_uiCounter;
    EXPECT_EQ(LStatus_OK, m_poReq->Disable());
    m_oBridgeModel.OnWriteReg(control, [](uint32_t, uint8_t) {});
    Interrupt(2);
    seen.m_bInterruptCounted = Counters().m_uiCounter != before;

    EXPECT_TRUE(seen.m_bPortOff);
    EXPECT_FALSE(seen.m_bIdsFreeWhilePortOn);
    EXPECT_FALSE(seen.m_bInterruptCounted);
    unsigned int first = 0;
    ASSERT_EQ(1, m_poBrg->AcquireMemBufId(8, first));
    EXPECT_EQ(1u, first);
}

TEST_F(XDevCrtcRequesterFpgaBoard, DisableRacingInterruptsIsSafe)
{
    Make();
    XBuffer a, b;
    MakeSurface(a, 0x1000000);
    MakeSurface(b, 0x2000000);
    std::atomic<bool> stop(false);
    std::atomic<uint64_t> rounds(0);
    // The polling thread's part: raise and dispatch port interrupts of both banks.
    std::thread pump(
        [&]
        {
            unsigned int source = 2;
            while (!stop.load())
            {
                m_oHmcBoard.chip.Raise(XInterruptHandler::eFpgaPort0Surface, source);
                m_oIrqMgr.OnInterrupt();
                source ^= 1u;
                ++rounds;
            }
        });
    uint64_t seen = 0;
    testing::internal::CaptureStdout();
    for (int i = 0; i < 40; ++i)
    {
        ASSERT_EQ(LStatus_OK, m_poReq->InitSurface(a, Mode1080p60()));
        m_poReq->Enable();
        // Hand-off: two whole rounds (both banks) dispatched while enabled,
        // however late the pump is scheduled.
        const uint64_t from = rounds.load();
        while (rounds.load() < from + 3)
            std::this_thread::yield();
        volatile unsigned int note = 0;
        for (int n = 0; n < 5; ++n)
            m_poReq->SetSurface((n & 1) ? a : b, LVideoOut_FlipType_NEXT_FIELD_WAIT, 1, 1u + n, &note);
        seen += Counters().m_uiCounter;
        EXPECT_EQ(LStatus_OK, m_poReq->Disable());
    }
    testing::internal::GetCapturedStdout();
    stop = true;
    pump.join();
    EXPECT_GT(seen, 0u); // the interrupts did reach the requester
}

// The requester holds one enable of the chip port and one user of the delay
// taps while it runs: Enable/Disable cycles leave the counts where they were,
// and a port shared with another user stays on until that user lets go.
TEST_F(XDevCrtcRequesterFpgaBoard, DisableGivesBackThePortAndTheDelayTaps)
{
    constexpr uint32_t portGenCtl = 0x2934, portOn = 0x40; // chip FPGA port 0
    Make();
    XBuffer a;
    MakeSurface(a, 0x1000000);
    for (int cycle = 0; cycle < 3; ++cycle)
    {
        SCOPED_TRACE(cycle);
        Start(a, Mode1080p60());
        EXPECT_EQ(1, m_oPort.GetEnableCount());
        EXPECT_EQ(1, m_oIoMngt.Users());
        EXPECT_EQ(portOn, m_oHmcBoard.regs.Peek(portGenCtl) & portOn);
        // A second Enable while running holds no second port enable.
        testing::internal::CaptureStdout();
        EXPECT_EQ(LStatus_OK, m_poReq->Enable());
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(1, m_oPort.GetEnableCount());
        ASSERT_EQ(LStatus_OK, m_poReq->Disable());
        EXPECT_EQ(0, m_oPort.GetEnableCount());
        EXPECT_EQ(0, m_oIoMngt.Users());
        EXPECT_EQ(0u, m_oHmcBoard.regs.Peek(portGenCtl) & portOn);
    }
    // A Disable with nothing held gives nothing back.
    ASSERT_EQ(LStatus_OK, m_poReq->Disable());
    EXPECT_EQ(0, m_oPort.GetEnableCount());
    EXPECT_EQ(0, m_oIoMngt.Users());

    // Another user of the port keeps it on across the requester's Disable.
    ASSERT_EQ(LStatus_OK, m_oPort.Enable(0));
    ASSERT_EQ(LStatus_OK, m_oIoMngt.Enable());
    Start(a, Mode1080p60());
    EXPECT_EQ(2, m_oPort.GetEnableCount());
    EXPECT_EQ(2, m_oIoMngt.Users());
    ASSERT_EQ(LStatus_OK, m_poReq->Disable());
    EXPECT_EQ(1, m_oPort.GetEnableCount());
    EXPECT_EQ(1, m_oIoMngt.Users());
    EXPECT_EQ(portOn, m_oHmcBoard.regs.Peek(portGenCtl) & portOn);
    ASSERT_EQ(LStatus_OK, m_oPort.Disable());
    ASSERT_EQ(LStatus_OK, m_oIoMngt.Disable());
    EXPECT_EQ(0u, m_oHmcBoard.regs.Peek(portGenCtl) & portOn);

    // The port's reset clears its count; after the hardware-initialisation
    // Reset the requester no longer counts the enable it had, so its Disable
    // cannot take away the enable of the port's next user.
    Start(a, Mode1080p60());
    ASSERT_EQ(LStatus_OK, m_oPort.Reset());
    ASSERT_EQ(0, m_poReq->Reset(1));
    ASSERT_EQ(LStatus_OK, m_oPort.Enable(0));
    ASSERT_EQ(LStatus_OK, m_poReq->Disable());
    EXPECT_EQ(1, m_oPort.GetEnableCount());
    EXPECT_EQ(0, m_oIoMngt.Users());
    ASSERT_EQ(LStatus_OK, m_oPort.Disable());
}

} // namespace XDevCrtcRequesterFpgaTests
