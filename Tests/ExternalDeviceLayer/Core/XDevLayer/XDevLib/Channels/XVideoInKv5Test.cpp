// The video input end to end behind the Kv5 video-input block on the capture
// board (board FPGA, bridge, chip FPGA port, interrupt pump, board memory),
// through a decoder that forwards its capture slots to the block: every
// buffer the channel hands back lands in the bank just filled, a refused
// buffer keeps channel and block agreeing, and a pump thread against readers,
// discards, stops and starts keeps the counts right and never loans a buffer
// a bank points at.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "CaptureChannelBoard.h"
#include "StepCount.h"
#include "VinKv5Board.h"

namespace XVideoInKv5Tests
{

// A capture decoder whose capture slots are the Kv5 block's (as the FPGA
// decoders forward theirs); detection answers a set timing.
class ForwardingDecoder : public XDevDecoder, public XIDecoderVideo
{
public:
    ForwardingDecoder(XServices& services, std::unique_ptr<XDevVinKv5Basic>& vin, tagLPixelFormat format)
        : XDevDecoder(this, nullptr), XIDecoderVideo(services, nullptr, nullptr, nullptr), m_roVin(vin)
    {
        AddSupportedSignalType(LVideo_SignalType_HDMI);
        AddSupportedPixelFormat(format);
    }
    tagLVideo_VidParam m_oTiming = {};

    LStatus ValidateVideoParameters(const tagLVideo_VidParam&) const override { return LStatus_OK; }
    unsigned int GetMinBuffer() const override { return m_roVin->GetMinBuffer(); }
    LStatus Start() override { return m_roVin->Start(0, 0); }
    LStatus Stop() override { return m_roVin->Stop(); }
    LStatus InitSurface(const XBuffer* buffer, const tagLVideo_VidParam& timing) override
    {
        return m_roVin->InitSurface(buffer, timing);
    }
    LStatus SetSurface(const XBuffer* buffer, int arg1, int arg2) override
    {
        return m_roVin->SetSurface(buffer, arg1, arg2, 0);
    }
    LStatus DetectSource(int& capturable, int& detected, tagLVideo_VidParam& timing) override
    {
        capturable = 1;
        detected = 1;
        timing = m_oTiming;
        return LStatus_OK;
    }
    LStatus GetDetectedVideoParameters(tagLVideo_VidParam& timing) const override
    {
        timing = m_oTiming;
        return LStatus_OK;
    }
    // The block zeroes its counters, then reports the reset refused: the
    // capture board has no controller 1 to reset the FPGA's counters.
    LStatus ResetCounters() override
    {
        m_roVin->ResetCounters();
        return LStatus_OK;
    }
    LStatus GetCounters(uint64_t& counter, uint64_t& time, int& parity) const override
    {
        return m_roVin->GetCounters(counter, time, parity);
    }
    LStatus GetFieldCounterLUID(uint64_t& luid) const override { return m_roVin->GetFieldCounterLUID(luid); }
    LStatus ReadAviInfoFrameHeader(tagLVideoIn_InfoFrameHeader&) override { return LStatus_UNSUPPORTED; }
    LStatus ReadAviInfoFrameData(unsigned int, unsigned char*) override { return LStatus_UNSUPPORTED; }
    bool IsChromaSubSamplingSupported(LVideo_ChromaSubSampling) const override { return true; }
    LStatus HandleInterrupt(int, int, int*, int*) override { return LStatus_OK; }

private:
    std::unique_ptr<XDevVinKv5Basic>& m_roVin;
};

// Hands out copies of the board's four buffers, in order.
class BoardBufferCopies : public PlainSurfaceMgr
{
public:
    explicit BoardBufferCopies(XBuffer* buffers) : m_poBuffers(buffers) {}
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

class VideoInKv5Test : public VinBoard
{
protected:
    VideoInKv5Test()
    {
        decoder.m_oTiming = Timing(false);
        input.AddDecoder(&decoder);
        Rebuild(XVideoIn::DecoderCaptureHandler, &input, XVideoIn::CaptureRefusedHandler,
                XVideoIn::CaptureAcceptedHandler);
    }
    ~VideoInKv5Test() override
    {
        irqMgr.Disable();
        input.StopCapture();
    }

    void Begin()
    {
        int capturable = 0, detected = 0;
        unsigned int width = 0, height = 0;
        ASSERT_EQ(LStatus_OK, input.DetectSource(capturable, detected, width, height));
        ASSERT_EQ(1, capturable);
        ASSERT_EQ(LStatus_OK, input.CreateBuffers(3840, 2160, sc_eFormat, 2));
        ASSERT_EQ(4u, input.GetInternalBufferCount());
        ASSERT_EQ(LStatus_OK, input.StartCapture());
        for (unsigned int t = 0; t < 2; ++t)
            pump.SetBankSlots(0, t, BankSlots(t));
    }
    // The index of the buffer the channel gave the hardware last (IN_USE,
    // newest expected counter).
    int Newest(XVideoIn::ECaptureBufferState state)
    {
        int found = -1;
        uint64_t counter = 0;
        const auto records = input.Records();
        for (size_t i = 0; i < records.size(); ++i)
            if (records[i].m_eState == state && records[i].m_uiExpectedCounter >= counter)
            {
                counter = records[i].m_uiExpectedCounter;
                found = static_cast<int>(i);
            }
        return found;
    }
    uint32_t Marker(unsigned int index) const
    {
        return pump.PeekBoard(buffers[index].m_aoPlanes[1].m_uiAddress + 2048ull * 15360);
    }

    const tagLPixelFormat sc_eFormat = MultiPlane(2, sc_uiLinear32, sc_uiLinear32);
    BoardBufferCopies copies{buffers};
    XServicesCore inCore{nullptr, &hmcBoard.os, &hmcBoard.hw, nullptr, &events, nullptr};
    XServices inServices{&inCore, &irqMgr, &counterMgr, &copies};
    ForwardingDecoder decoder{inServices, vin, MultiPlane(2, sc_uiLinear32, sc_uiLinear32)};
    ProbedVideoIn input{inServices, 0, "In0"};
};


TEST_F(VideoInKv5Test, EveryReturnedBufferLandsInTheBankJustFilled)
{
    Begin();
    ASSERT_EQ(0, BankBuffer(0));
    ASSERT_EQ(1, BankBuffer(1));
    for (unsigned int k = 0; k < 8; ++k)
    {
        SCOPED_TRACE(k);
        const unsigned int bank = k % 2;
        const int filled = BankBuffer(bank);
        ASSERT_GE(filled, 0);
        ASSERT_TRUE(pump.Fire(0, bank));
        // The bank now points at the buffer the channel gave the hardware.
        EXPECT_EQ(Newest(XVideoIn::eCaptureBufferInUse), BankBuffer(bank));
        // The reader gets the buffer the FPGA just wrote, with its counter.
        XBuffer* buffer = nullptr;
        uint64_t counter = 0;
        ASSERT_EQ(LStatus_OK, input.GetNextBuffer(1, 0, &buffer, &counter, nullptr, nullptr));
        ASSERT_EQ(input.GetInternalBuffer(static_cast<unsigned int>(filled)), buffer);
        EXPECT_EQ(16u * (k + 1), counter);
        EXPECT_EQ(SimFpgaInterruptPump::Marker(pump.GetFills()), Marker(static_cast<unsigned int>(filled)));
        EXPECT_EQ(LStatus_OK, input.ReleaseBuffer(buffer));
        EXPECT_EQ("", input.CheckInvariants());
    }
    uint64_t skips = 1;
    input.GetSkipBufferCount(skips);
    EXPECT_EQ(0u, skips);
    EXPECT_EQ(LStatus_OK, input.StopCapture());
}

TEST_F(VideoInKv5Test, RefusedBufferKeepsChannelAndBlockAgreeing)
{
    Begin();
    // Bank 0 cannot be reprogrammed: it keeps buffer 0, and the channel takes
    // back the buffer it returned.
    hmcBoard.regs.Poke(sc_uiPortStatus, 0x01);
    Captured([&] { ASSERT_TRUE(pump.Fire(0, 0)); });
    hmcBoard.regs.Poke(sc_uiPortStatus, 0);
    EXPECT_EQ(0, BankBuffer(0));
    const auto records = input.Records();
    EXPECT_EQ(XVideoIn::eCaptureBufferInUse, records[0].m_eState);
    EXPECT_EQ(XVideoIn::eCaptureBufferInUse, records[1].m_eState);
    EXPECT_EQ(XVideoIn::eCaptureBufferUnused, records[2].m_eState);
    EXPECT_EQ("", input.CheckInvariants());
    // Bank 1 (buffer 1) fills next and takes the oldest free buffer; then
    // bank 0, still on buffer 0, takes the next one.
    for (unsigned int bank : {1u, 0u, 1u, 0u})
    {
        SCOPED_TRACE(bank);
        const int filled = BankBuffer(bank);
        ASSERT_TRUE(pump.Fire(0, bank));
        EXPECT_EQ(Newest(XVideoIn::eCaptureBufferInUse), BankBuffer(bank));
        XBuffer* buffer = nullptr;
        ASSERT_EQ(LStatus_OK, input.GetNextBuffer(1, 0, &buffer, nullptr, nullptr, nullptr));
        EXPECT_EQ(input.GetInternalBuffer(static_cast<unsigned int>(filled)), buffer);
        EXPECT_EQ(SimFpgaInterruptPump::Marker(pump.GetFills()), Marker(static_cast<unsigned int>(filled)));
        input.ReleaseBuffer(buffer);
        EXPECT_EQ("", input.CheckInvariants());
    }
}

TEST_F(VideoInKv5Test, StressNeverLoansABufferABankPointsAt)
{
    Begin();
    std::atomic<bool> done(false);
    std::atomic<int> faults(0);
    std::atomic<int> loans(0);
    // Held while a fill is raised, while a loan is checked and around a stop
    // and start; the FPGA fills bank 0 first after every start.
    std::mutex banks;
    unsigned int nextBank = 0;
    std::mutex faultLock;
    std::string firstFault;
    const auto fault = [&](const std::string& what)
    {
        std::lock_guard<std::mutex> lock(faultLock);
        if (faults++ == 0)
            firstFault = what;
    };
    // The loans meet the fills whatever the threads' timing: every 50th fill
    // is followed by a whole try of the reader, and the last fills come only
    // once the stops, starts and discards have ended, each followed by a try
    // that finds the filled buffer ready.
    constexpr unsigned int sc_uiFills = 1500;
    constexpr unsigned int sc_uiTryEvery = 50;
    constexpr unsigned int sc_uiSettledFills = 8;
    std::atomic<bool> settle(false);
    StepCount tries;
    StepCount controlled;
    const std::string out = Captured(
        [&]
        {
            std::thread fields(
                [&]
                {
                    for (unsigned int k = 0; k < sc_uiFills; ++k)
                    {
                        const bool settled = k >= sc_uiFills - sc_uiSettledFills;
                        if (k == sc_uiFills - sc_uiSettledFills)
                        {
                            settle = true;
                            controlled.WaitBeyond(0);
                        }
                        {
                            std::lock_guard<std::mutex> lock(banks);
                            pump.Fire(0, nextBank);
                            nextBank ^= 1;
                            const std::string broken = input.CheckInvariants();
                            if (!broken.empty())
                                fault("after a fill: " + broken);
                        }
                        if (settled || k % sc_uiTryEvery == 0)
                            tries.WaitForANewStep(1);
                    }
                    done = true;
                });
            std::thread reader(
                [&]
                {
                    for (; !done; tries.Step())
                    {
                        XBuffer* buffer = nullptr;
                        if (input.GetNextBuffer(1, 2, &buffer, nullptr, nullptr, nullptr) != LStatus_OK)
                            continue;
                        ++loans;
                        {
                            std::lock_guard<std::mutex> lock(banks);
                            for (unsigned int t = 0; t < 2; ++t)
                            {
                                const int index = BankBuffer(t);
                                if (index >= 0 && input.GetInternalBuffer(static_cast<unsigned int>(index)) == buffer &&
                                    input.Records()[static_cast<size_t>(index)].m_bLoaned)
                                    fault("bank " + std::to_string(t) + " points at loaned buffer " +
                                          std::to_string(index));
                            }
                        }
                        input.ReleaseBuffer(buffer);
                    }
                });
            std::thread control(
                [&]
                {
                    for (int i = 0; !settle; ++i)
                    {
                        if (i % 2 == 0)
                            input.DiscardReadyBuffers();
                        if (i % 7 == 0)
                        {
                            std::lock_guard<std::mutex> lock(banks);
                            input.StopCapture();
                            if (input.StartCapture() == LStatus_OK)
                            {
                                for (unsigned int t = 0; t < 2; ++t)
                                    pump.SetBankSlots(0, t, BankSlots(t));
                                nextBank = 0;
                            }
                        }
                        std::this_thread::yield();
                    }
                    controlled.Step();
                });
            fields.join();
            reader.join();
            control.join();
        });
    EXPECT_EQ(0, faults.load()) << firstFault;
    EXPECT_GT(loans.load(), 0);
    EXPECT_EQ("", input.CheckInvariants());
}

} // namespace XVideoInKv5Tests
