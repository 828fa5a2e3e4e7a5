// Capture through the whole function interface on the hand-made video-input
// board and on the BrisaIn board: the library load builds the board's inputs,
// LBoard_Initialize resets them, and an input detects its source (the ADV7619
// in front and the FPGA's decoder block agreeing), captures the fields the
// FPGA fills and hands them out as buffer objects.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "AurivoxBoardFixture.h"
#include "AurivoxDevice.h"
#include "LAurivox.h"
#include "LBoard.h"
#include "LBuffer.h"
#include "LDevices.h"
#include "LVideoIn.h"
#include "OsServicesTestClock.h"
#include "SimFpgaCaptureHarness.h"
#include "VideoInBoard.h"
#include "SimHmcFirmware.h"
#include "SimVideoTimings.h"
#include "XContext.h"
#include "XDevHmc.h"
#include "XInterruptMgr.h"

namespace
{
// 1080p60 as the source sends it.
tagLVideo_VidParam Source1080p60()
{
    tagLVideo_VidParam timing = SimTiming1080p60();
    timing.uiVRateHz = 60;
    timing.uiHRateKHz = 67;
    timing.uiFlags = LVideo_VidParamFlag_HSYNC_POSITIVE | LVideo_VidParamFlag_VSYNC_POSITIVE;
    return timing;
}

struct LVideoInBoardTest : AurivoxBoardFixture
{
    // Loads the board, initialises it and opens input 0 for read-write.
    void Open(SSimKv5BoardProfile profile)
    {
        profile = profile.WithCoreInitialisation();
        // Management controller 1 keeps the FPGA interrupt counters the
        // capture engine resets at its start.
        profile.m_bHmcFirmware = true;
        profile.m_aoRegisters.push_back({XDevHmc::sc_uiHST0_STRAPING0, (1u << 24) | (1u << 25)});
        m_poBoard = &AddBoard(profile);
        // The test pumps the fields itself.
        m_poBoard->HoldCapture(true);
        // The chip FPGA ports' error bits clear when written with ones.
        for (uint32_t port = 0; port < sc_uiInputs; ++port)
            m_poBoard->m_oRegs.SetWriteOneToClear(0x2960 + 0x200 * port, 0x3F);
        m_poBoard->m_oFlash.Load(XDevHmc::sc_uiBootAddress0, SimHmcFirmware::MakeBootData(0x0110, 0, 0x000C, 0, 0));
        m_poBoard->m_oFlash.Load(XDevHmc::sc_uiBootAddress1, SimHmcFirmware::MakeBootData(0x0201, 0, 0x0000, 0, 0));
        testing::internal::CaptureStdout();
        const LStatus load = Load();
        m_oOut = testing::internal::GetCapturedStdout();
        ASSERT_EQ(LStatus_OK, load) << m_oOut;
        ASSERT_EQ(1u, Aurivox_GetDeviceCount());
        m_poDevice = Aurivox_GetDevice(0);
        ASSERT_NE(nullptr, m_poDevice);
        ASSERT_EQ(LStatus_OK, LDevice_GetDeviceData(0)->eStatus) << m_oOut;
        testing::internal::CaptureStdout();
        const LStatus init = LBoard_Initialize(m_poDevice);
        m_oOut = testing::internal::GetCapturedStdout();
        ASSERT_EQ(LStatus_OK, init) << m_oOut;
        ASSERT_EQ(LStatus_OK, LVideoIn_GetHandle(m_poDevice, 0, LAccessMode_READWRITE, &m_poHandle));
    }

    // The source offered to input 0 (its receiver and its FPGA decoder block
    // agree on 1080p60): detection, buffers, capture of four fields the FPGA
    // fills in bank turns on the chip's FPGA port 0, then an unload while the
    // FPGA keeps filling.
    void DetectCaptureAndUnload(SimAdv7619& receiver, SimFpgaVideoDecoder& decoder)
    {
        const tagLVideo_VidParam source = Source1080p60();
        receiver.SetSource(SimAdv7619::Hdmi(source, 148500));
        decoder.SetTiming(source);

        int32_t capturable = 0;
        int32_t detected = 0;
        uint32_t width = 0;
        uint32_t height = 0;
        testing::internal::CaptureStdout();
        const LStatus detect = LVideoIn_DetectSource(m_poHandle, &capturable, &detected, &width, &height);
        m_oOut = testing::internal::GetCapturedStdout();
        ASSERT_EQ(LStatus_OK, detect) << m_oOut;
        EXPECT_EQ(1, capturable) << m_oOut;
        EXPECT_EQ(1, detected);
        EXPECT_EQ(1920u, width);
        EXPECT_EQ(1080u, height);

        tagLVideo_VidParam timing = {};
        ASSERT_EQ(LStatus_OK, LVideoIn_GetDetectedVideoParameters(m_poHandle, &timing));
        // The FPGA's own measure of the pixel clock.
        EXPECT_NEAR(148500.0, timing.uiPixelClockKHz, 10.0);
        EXPECT_EQ(60u, timing.uiVRateHz);

        tagLPixelFormat format = static_cast<tagLPixelFormat>(0);
        ASSERT_EQ(LStatus_OK, LVideoIn_EnumSupportedPixelFormat(m_poHandle, 0, &format));
        ASSERT_EQ(LStatus_OK, LVideoIn_CreateBuffers(m_poHandle, width, height, format, 4));
        testing::internal::CaptureStdout();
        const LStatus start = LVideoIn_StartCapture(m_poHandle);
        m_oOut = testing::internal::GetCapturedStdout();
        ASSERT_EQ(LStatus_OK, start) << m_oOut;

        // The FPGA fills the banks of bridge port 0 in turn; the polling thread
        // hands each field to the input while the reader waits.
        XContext* context = LDevice_GetXContext(m_poDevice);
        ASSERT_NE(nullptr, context);
        SimFpgaInterruptPump pump(m_poBoard->m_oInterrupts, *context->m_poInterruptMgr, m_poBoard->m_oRegs, 0);
        uint64_t previous = 0;
        for (unsigned int field = 0; field < 4; ++field)
        {
            SCOPED_TRACE(field);
            ASSERT_TRUE(pump.Raise(0, field % 2));
            LBUFFER_OBJECT* buffer = nullptr;
            uint64_t counter = 0;
            uint64_t stamp = 0;
            int32_t parity = 0;
            ASSERT_EQ(LStatus_OK, LVideoIn_GetNextBuffer(m_poHandle, 1, 1000, &buffer, &counter, &stamp, &parity));
            ASSERT_NE(nullptr, buffer);
            if (field != 0)
            {
                EXPECT_EQ(previous + 16, counter);
            }
            previous = counter;
            EXPECT_EQ(LStatus_OK, LVideoIn_ReleaseBuffer(m_poHandle, buffer));
        }

        // The FPGA keeps filling while the library unloads.
        std::atomic<bool> stop(false);
        std::thread filler(
            [&]
            {
                for (unsigned int k = 0; !stop.load(); ++k)
                {
                    pump.Raise(0, k % 2);
                    std::this_thread::yield();
                }
            });
        EXPECT_EQ(1, UnLoad());
        stop.store(true);
        filler.join();
        EXPECT_EQ(0u, Aurivox_GetDeviceCount());
        EXPECT_EQ(0, OsServicesTestClock_GetRunningThreads());
    }

    SVideoInBoard m_oDescription;
    SimKv5Board* m_poBoard = nullptr;
    LDEVICE_OBJECT* m_poDevice = nullptr;
    LHandleVideoIn* m_poHandle = nullptr;
    std::string m_oOut;
};

TEST_F(LVideoInBoardTest, DetectCaptureAndHandOutFields)
{
    ASSERT_NO_FATAL_FAILURE(Open(m_oDescription.Profile()));
    std::shared_ptr<SVideoInModels> models = m_oDescription.Models();
    ASSERT_NE(nullptr, models);
    DetectCaptureAndUnload(*models->m_apoReceivers[0], *models->m_apoDecoders[0]);
}

TEST_F(LVideoInBoardTest, DetectCaptureAndHandOutFieldsOnBrisaIn)
{
    // HDMI1: the first receiver behind FPGA 0, in front of its first port.
    ASSERT_NO_FATAL_FAILURE(Open(SSimKv5BoardProfile::BrisaIn()));
    SimKv5BoardFpga* fpga = m_poBoard->GetFpga(0);
    ASSERT_NE(nullptr, fpga);
    DetectCaptureAndUnload(*fpga->GetReceiver(0), *fpga->GetDecoder(0));
}
} // namespace
