// The capture-engine board: a board FPGA with its bridge and bridge port 0
// on chip FPGA port 0, the interrupt manager over the chip's interrupt block,
// board memory with the interrupt pump and descriptor decoder, four 2-plane
// 3840 x 2160 buffers, a fake capture channel and the Kv5 video-input block
// over it. Rebuild(handler, context, refused, accepted) puts another channel (a real
// video input) behind the block.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "FpgaBoardIds.h"
#include "MessageCapture.h"
#include "RequesterTestStubs.h"
#include "SimBoardFpga.h"
#include "SimBoardMemory.h"
#include "SimClock.h"
#include "SimFpgaBridge.h"
#include "SimFpgaCaptureHarness.h"
#include "SimI2cBus.h"
#include "SimReferenceCnt.h"
#include "XBuffer.h"
#include "XCounterMgr.h"
#include "XDevCoreInit.h"
#include "XDevIoAccess.h"
#include "XDevFpga.h"
#include "XDevFpgaBrg.h"
#include "XDevFpgaBrgPort.h"
#include "XDevFpgaIoMngt.h"
#include "XDevHmcBoard.h"
#include "XDevVinKv5Basic.h"
#include "XEventNotificationMgr.h"
#include "XFpgaPortKv5.h"
#include "XInterruptAlgo_Kv5.h"
#include "XInterruptMgr.h"
#include "XIoPin_Std.h"
#include "XServices.h"

constexpr uint8_t sc_ucBrgAddress = 0x64;
constexpr uint32_t sc_uiPortStatus = 0x2960; // chip FPGA port 0
constexpr uint32_t sc_uiPortGenCtl = 0x2934;
constexpr uint32_t sc_uiLinear32 = 48; // 32 bits per pixel
constexpr uint32_t sc_uiLinear8 = 9;   // 8 bits per pixel

inline tagLPixelFormat MultiPlane(unsigned int planes, uint32_t p0, uint32_t p1, uint32_t p2 = 0)
{
    return static_cast<tagLPixelFormat>(((planes - 1) << 28) | (p2 << 16) | (p1 << 8) | p0);
}

// A buffer of planes of the given format and size, one after the other from address.
inline void MakeBuffer(XBuffer& buffer, uint64_t address, unsigned int planes, uint32_t width, uint32_t height,
                       uint32_t planeFormat, tagLPixelFormat format)
{
    XPlane made[3];
    uint64_t at = address;
    for (unsigned int i = 0; i < planes; ++i)
    {
        made[i].Init(width, height, width, at, static_cast<tagLPixelFormat>(planeFormat), 0);
        at += static_cast<uint64_t>(made[i].m_uiPitchInBytes) * height;
        at = (at + 0xFFFFF) & ~0xFFFFFull;
    }
    XBuffer b(made, planes, width, height, format, 0, XBuffer::eVideo, address, nullptr, nullptr);
    buffer = b;
}

inline tagLVideo_VidParam Timing(bool interlaced)
{
    tagLVideo_VidParam timing = {};
    timing.uiHActive = 3840;
    timing.uiVActive = 2160;
    timing.uiPixelClockKHz = 594000;
    timing.uiFlags = interlaced ? static_cast<uint32_t>(LVideo_VidParamFlag_INTERLACED) : 0u;
    return timing;
}

inline int Count(const std::string& text, const std::string& what)
{
    int count = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++count;
    return count;
}

// A board FPGA with its bridge and bridge port 0 (three streams, slave mode)
// on chip FPGA port 0, the interrupt manager over the chip's interrupt block,
// a capture channel of four 2-plane 3840 x 2160 32-bit buffers and the engine.
class VinBoard : public testing::Test
{
protected:
    // timed: a time-converting FPGA (firmware 1.14.112 with its time counter,
    // a time-sample pin and a reference counter on the test clock). Its board
    // then runs on virtual time: the FPGA's sampling thread makes its first
    // pass 100 ms after the board is made, far beyond the waits of a test, so
    // the conversion stays the one the test's own Reset fixes.
    explicit VinBoard(bool resetBridge = true, bool timed = false)
    {
        if (timed)
            virtualTime.reset(new SimClock(SimClock::eVirtualTime));
        hmcBoard.Boot(0, 0x0110, 0x000C);
        hmcBoard.Boot(1, 0x0201, 0x0002);
        hmc = &hmcBoard.Make(1u << 24);
        EXPECT_EQ(LStatus_OK, hmc->Reset(1));
        hmcBoard.regs.SetWriteOneToClear(sc_uiPortStatus, 0x3F);
        fpgaModel.SetIdentity(3, timed ? 0x010E70 : 0x010C02, 0x20508);
        bus.Attach(sc_ucFpgaAddress, fpgaModel);
        bus.Attach(SimFpgaTimeCounter::sc_ucAddress, timeCounter);
        bus.Attach(sc_ucBrgAddress, bridgeModel);
        bridgeModel.Poke(bridgeModel.PortBase(0) + 0, 0x07);
        bridgeModel.Poke(bridgeModel.PortBase(0) + 2, 0x00);
        fpga.reset(new XDevFpga(hmcBoard.core, *hmc, i2c, sc_ucFpgaAddress, timed ? &timedRef : nullptr,
                                timed ? &timePin : nullptr, "FPGA0"));
        brg.reset(new XDevFpgaBrg(services, *fpga, port, *hmc, 0, i2c, sc_ucBrgAddress, 0, 0));
        brgPort.reset(new XDevFpgaBrgPort(*fpga, 0, 0, i2c, sc_ucBrgAddress, bridgeModel.PortBase(0)));
        EXPECT_EQ(1, brg->AddBrgPort(brgPort.get()));
        if (resetBridge)
        {
            EXPECT_EQ(LStatus_OK, brg->Reset(0));
        }
        for (unsigned int i = 0; i < 4; ++i)
        {
            MakeBuffer(buffers[i], 0x1000000 + 0x4000000ull * i, 2, 3840, 2160, sc_uiLinear32,
                       MultiPlane(2, sc_uiLinear32, sc_uiLinear32));
            list.push_back(&buffers[i]);
        }
        channel.reset(new SimCaptureChannel(list));
        vin.reset(new XDevVinKv5Basic(services, *fpga, port, *brg, *brgPort, ioMngt, core, *hmc,
                                      SimCaptureChannel::CaptureHandler, channel.get(),
                                      SimCaptureChannel::RefusedHandler));
        EXPECT_TRUE(vin->IsValid());
        irqMgr.Enable();
        pump.SetBoard(memory.GetBoard(), memory.GetBoardSize());
    }
    ~VinBoard() override
    {
        irqMgr.Disable();
        vin.reset();
        if (heldPin != 0)
            timePin.ReleaseIOPin(heldPin);
    }

    // A new engine over the current channel; handlers change only while the
    // manager is off.
    void Rebuild() { Rebuild(SimCaptureChannel::CaptureHandler, channel.get(), SimCaptureChannel::RefusedHandler); }
    // A new engine calling another capture channel (a real video input).
    void Rebuild(XDevVinKv5Basic::PFNCaptureCallback callback, void* context,
                 XDevVinKv5Basic::PFNCaptureRefusedCallback refused,
                 XDevVinKv5Basic::PFNCaptureAcceptedCallback accepted = nullptr)
    {
        irqMgr.Disable();
        vin.reset();
        vin.reset(new XDevVinKv5Basic(services, *fpga, port, *brg, *brgPort, ioMngt, core, *hmc, callback, context,
                                      refused, accepted));
        ASSERT_TRUE(vin->IsValid());
        irqMgr.Enable();
    }

    // InitSurface and both banks from the channel, the pump told the slots.
    void Prepare(bool interlaced = false)
    {
        ASSERT_EQ(LStatus_OK, vin->InitSurface(&buffers[0], Timing(interlaced)));
        ASSERT_EQ(LStatus_OK, vin->SetSurface(channel->TakeForEngine(), 0, 0, 0));
        ASSERT_EQ(LStatus_NO_MORE_DATA, vin->SetSurface(channel->TakeForEngine(), 0, 0, 0));
        for (unsigned int t = 0; t < 2; ++t)
            pump.SetBankSlots(0, t, BankSlots(t));
    }

    std::vector<unsigned int> BankSlots(unsigned int bank) const
    {
        std::vector<unsigned int> slots;
        for (unsigned int p = 0; p < 3; ++p)
        {
            const CMArray<unsigned int>& list = vin->GetSlots(static_cast<XDevVinKv5Basic::ESurfaceType>(bank), p);
            for (int i = 0; i < list.GetCount(); ++i)
                slots.push_back(list[i]);
        }
        return slots;
    }

    // The buffer every slot of the bank points at, with each band where it
    // belongs (plane p band j at line 1024 j); -1 when they disagree.
    int BankBuffer(unsigned int bank) const
    {
        int found = -2;
        for (unsigned int p = 0; p < 2; ++p)
        {
            const CMArray<unsigned int>& slots = vin->GetSlots(static_cast<XDevVinKv5Basic::ESurfaceType>(bank), p);
            for (int j = 0; j < slots.GetCount(); ++j)
            {
                const SSimBandRef ref = descriptors.Identify(slots[j], list);
                if (ref.m_uiPlane != p || ref.m_uiFirstLine != 1024u * static_cast<unsigned int>(j))
                    return -1;
                if (found != -2 && found != ref.m_iBuffer)
                    return -1;
                found = ref.m_iBuffer;
            }
        }
        return found;
    }
    int IndexOf(const XBuffer* buffer) const
    {
        for (int i = 0; i < 4; ++i)
            if (buffer == &buffers[i])
                return i;
        return -1;
    }

    SimClock clock;
    HmcBoard hmcBoard;
    XEventNotificationMgr events{hmcBoard.os};
    XDevIoAccessStd pinAccess{hmcBoard.core};
    XIoPinStd timePin{
        hmcBoard.os, events, "TimeSample", pinAccess, 0x2060, 0x1, 0x4, 0x2, 0, XIoPinStd::sc_eNoInterrupt, 0};
    SimFpgaTimeCounter timeCounter;
    SimClockedReferenceCnt timedRef;
    unsigned int heldPin = 0;
    XDevHmc* hmc = nullptr;
    SimI2cBus bus;
    SimI2c i2c{bus};
    SimBoardFpga fpgaModel;
    SimFpgaBridge bridgeModel{0x20508};
    SimReferenceCnt refCnt;
    XCounterMgr counterMgr{&refCnt, nullptr, 0, 0x100};
    XInterruptMgr irqMgr{hmcBoard.os, new XInterruptAlgo_Kv5(hmcBoard.hw, 1)};
    XServices services{&hmcBoard.core, &irqMgr, &counterMgr, &hmcBoard.memory};
    XFpgaPortKv5 port{services, 0, XFpgaPortKv5::eIoPortProtocolSelection_FPGA, 0, 0};
    CountingIoMngt ioMngt{services};
    RecordingCoreInit core;
    SimBoardMemory memory{0x40000000, 0x1000000}; // 1 GB of board memory
    SimFpgaDescriptors descriptors{hmcBoard.regs, 0};
    SimFpgaInterruptPump pump{hmcBoard.chip, irqMgr, hmcBoard.regs, 0};
    std::unique_ptr<XDevFpga> fpga;
    std::unique_ptr<XDevFpgaBrg> brg;
    std::unique_ptr<XDevFpgaBrgPort> brgPort;
    XBuffer buffers[4];
    std::vector<const XBuffer*> list;
    std::unique_ptr<SimCaptureChannel> channel;
    std::unique_ptr<XDevVinKv5Basic> vin;
    std::unique_ptr<SimClock> virtualTime; // timed boards; ends first
};
