// A DisplayPort source captured end to end: the FPGA receiver model locked on
// a 1080p source, XDevDecoderDpXil behind a video input channel, the Kv5
// video-input block on the capture board (bridge, chip FPGA port, interrupt
// pump, board memory). Detection, buffers, start, fields landing in the
// buffers the channel hands out, and the bridge budget booked while
// capturing.
#include <gtest/gtest.h>

#include "CaptureChannelBoard.h"
#include "DpInputBoard.h"
#include "XDevDecoderDpXil.h"
#include "XVideoIn.h"

namespace XDevDecoderDpXilCaptureTests
{

constexpr uint32_t sc_uiRgb32 = 0x34;

// Hands out copies of the test's buffers, in order.
class DpBufferCopies : public PlainSurfaceMgr
{
public:
    explicit DpBufferCopies(XBuffer* buffers) : m_poBuffers(buffers) {}
    XBuffer* CreateAsVideo(uint32_t, uint32_t, tagLPixelFormat, void*) override
    {
        if (m_uiNext >= 4)
            return nullptr;
        XBuffer* copy = new XBuffer;
        *copy = m_poBuffers[m_uiNext++];
        return copy;
    }
    LStatus Destroy(XBuffer* buffer) override
    {
        delete buffer;
        if (m_uiNext > 0)
            --m_uiNext;
        return LStatus_OK;
    }

private:
    XBuffer* m_poBuffers;
    unsigned int m_uiNext = 0;
};

// The Kv5 block as the decoder sees it. The block zeroes its counters, then
// reports the reset refused: the capture board has no controller 1 to reset
// the FPGA's counters; that refusal is kept from the decoder.
class CaptureBoardVin : public XDevVin
{
public:
    explicit CaptureBoardVin(std::unique_ptr<XDevVinKv5Basic>& vin) : m_roVin(vin) {}
    LStatus Reset(int flag) override { return m_roVin->Reset(flag); }
    unsigned int GetMinBuffer() override { return m_roVin->GetMinBuffer(); }
    LStatus InitSurface(XBuffer const* buffer, tagLVideo_VidParam const& timing) override
    {
        return m_roVin->InitSurface(buffer, timing);
    }
    LStatus SetSurface(XBuffer const* buffer, int arg1, int arg2, unsigned int arg3) override
    {
        return m_roVin->SetSurface(buffer, arg1, arg2, arg3);
    }
    LStatus ValidateVideoParameters(tagLVideo_VidParam const& timing) override
    {
        return m_roVin->ValidateVideoParameters(timing);
    }
    LStatus Start(int arg1, unsigned int arg2) override { return m_roVin->Start(arg1, arg2); }
    LStatus Stop() override { return m_roVin->Stop(); }
    LStatus ResetCounters() override
    {
        m_roVin->ResetCounters();
        return LStatus_OK;
    }
    LStatus GetCounters(uint64_t& fieldCounter, uint64_t& timeStamp, int& topField) override
    {
        return m_roVin->GetCounters(fieldCounter, timeStamp, topField);
    }
    LStatus GetFieldCounterLUID(uint64_t& luid) override { return m_roVin->GetFieldCounterLUID(luid); }

private:
    std::unique_ptr<XDevVinKv5Basic>& m_roVin;
};

class DpXilCaptureTest : public DpInputBoard
{
protected:
    DpXilCaptureTest()
    {
        rx.SetTiming(Dp1080p(LVideo_VidParamFlag_HSYNC_POSITIVE));
        for (unsigned int i = 0; i < 4; ++i)
        {
            MakeDpSurface(surfaces[i], sc_uiRgb32, 1920, 0x1000000 + 0x1000000ull * i);
            surfaceList.push_back(&surfaces[i]);
        }
        Rebuild(XVideoIn::DecoderCaptureHandler, &input, XVideoIn::CaptureRefusedHandler,
                XVideoIn::CaptureAcceptedHandler);
        std::string out = Captured(
            [&]
            {
                decoder.reset(new XDevDecoderDpXil(inServices, *fpga, *brg, sc_uiDpBase, sc_ucFpgaAddress, i2c,
                                                   &boardVin, nullptr, XVideoIn::ReceiveSourceChange, &input));
            });
        EXPECT_TRUE(decoder->IsValid()) << out;
        input.AddDecoder(decoder.get());
    }
    ~DpXilCaptureTest() override
    {
        irqMgr.Disable();
        input.StopCapture();
    }

    std::vector<unsigned int> Slots(unsigned int bank) const
    {
        const CMArray<unsigned int>& list = vin->GetSlots(static_cast<XDevVinKv5Basic::ESurfaceType>(bank), 0);
        std::vector<unsigned int> slots;
        for (int i = 0; i < list.GetCount(); ++i)
            slots.push_back(list[i]);
        return slots;
    }
    // The buffer the bank's first slot points at (index in the list).
    int BankSurface(unsigned int bank) const { return descriptors.Identify(Slots(bank).at(0), surfaceList).m_iBuffer; }

    XBuffer surfaces[4];
    std::vector<const XBuffer*> surfaceList;
    SimFpgaDpReceiver rx{fpgaModel, sc_uiDpBase, SimFpgaDpReceiver::eFpgaReceiver};
    DpBufferCopies copies{surfaces};
    XServicesCore inCore{nullptr, &hmcBoard.os, &hmcBoard.hw, nullptr, &events, nullptr};
    XServices inServices{&inCore, &irqMgr, &counterMgr, &copies};
    ProbedVideoIn input{inServices, 0, "In0"};
    CaptureBoardVin boardVin{vin};
    std::unique_ptr<XDevDecoderDpXil> decoder;
};


TEST_F(DpXilCaptureTest, DetectedSourceIsCapturedIntoTheBuffers)
{
    int capturable = 0, detected = 0;
    unsigned int width = 0, height = 0;
    std::string out = Captured([&] { ASSERT_EQ(LStatus_OK, input.DetectSource(capturable, detected, width, height)); });
    ASSERT_EQ(1, capturable);
    EXPECT_EQ(1920u, width);
    EXPECT_EQ(1080u, height);
    ASSERT_EQ(LStatus_OK, input.CreateBuffers(1920, 1080, static_cast<tagLPixelFormat>(sc_uiRgb32), 2));
    ASSERT_EQ(4u, input.GetInternalBufferCount());
    out = Captured([&] { ASSERT_EQ(LStatus_OK, input.StartCapture()); });
    // RGB surface of an RGB stream: converter off; one plane on the separator.
    EXPECT_EQ(0x00, rx.Get(XDevDecoderDpXil::sc_uiRegConverter));
    EXPECT_EQ(0x10, rx.Get(XDevDecoderDpXil::sc_uiRegSeparator));
    // (8294400 / 4) x 60 / 1000 x 122 / 100.
    EXPECT_EQ(151787u, BookedKHz());
    for (unsigned int t = 0; t < 2; ++t)
        pump.SetBankSlots(0, t, Slots(t));

    for (unsigned int k = 0; k < 6; ++k)
    {
        SCOPED_TRACE(k);
        const unsigned int bank = k % 2;
        const int filled = BankSurface(bank);
        ASSERT_GE(filled, 0);
        ASSERT_TRUE(pump.Fire(0, bank));
        XBuffer* buffer = nullptr;
        uint64_t counter = 0;
        ASSERT_EQ(LStatus_OK, input.GetNextBuffer(1, 0, &buffer, &counter, nullptr, nullptr));
        EXPECT_EQ(input.GetInternalBuffer(static_cast<unsigned int>(filled)), buffer);
        EXPECT_EQ(16u * (k + 1), counter);
        EXPECT_EQ(SimFpgaInterruptPump::Marker(pump.GetFills()), pump.PeekBoard(buffer->m_aoPlanes[0].m_uiAddress));
        EXPECT_EQ(LStatus_OK, input.ReleaseBuffer(buffer));
        EXPECT_EQ("", input.CheckInvariants());
    }
    out = Captured([&] { EXPECT_EQ(LStatus_OK, input.StopCapture()); });
    EXPECT_EQ(0u, BookedKHz());
    EXPECT_EQ(0x00, rx.Get(XDevDecoderDpXil::sc_uiRegSeparator));
}

} // namespace XDevDecoderDpXilCaptureTests
