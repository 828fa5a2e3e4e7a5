// Test board of the FPGA video decoders: a board FPGA model with its video
// decoder block (both register maps) and bridge model, the FPGA device of a
// chosen kind and firmware, its bridge, a recording video-input engine, a
// scripted receiver in front and a context with a board record; Make<T>()
// builds the decoder of one member over them.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "FpgaBoardIds.h"
#include "FpgaTestBoard.h"
#include "MessageCapture.h"
#include "SimFpgaBridge.h"
#include "SimFpgaVideoDecoder.h"
#include "SimHwAccess.h"
#include "SimRecordingVin.h"
#include "SimVideoTimings.h"
#include "SimScriptedDecoder.h"
#include "XBoard.h"
#include "XBuffer.h"
#include "XContext.h"
#include "XDevDecoderFpga.h"
#include "XDevFpgaBrg.h"
#include "XFpgaPortKv5.h"
#include "XServices.h"

constexpr uint8_t sc_ucDecFpga = 0x40;
constexpr uint8_t sc_ucDecBridge = 0x64;
constexpr unsigned int sc_uiDecBase = 0x200;

// FPGA kinds (the low half of the FPGA id).
constexpr uint16_t sc_usDaz1Dvo = 2;
constexpr uint16_t sc_usDaz1FpgaPort = 8;
constexpr uint16_t sc_usOstrel40 = 9;

inline uint32_t DecFlags(bool yuv, uint32_t colorSpace, uint32_t chroma, uint32_t depth = 0)
{
    return (yuv ? LVideo_VidParamFlag_YUV : 0u) | colorSpace << LVideo_VidParamFlag_COLOR_SPACE_SHIFT |
           chroma << LVideo_VidParamFlag_CHROMA_SHIFT | depth << LVideo_VidParamFlag_COLOR_DEPTH_SHIFT;
}

// 1080p60 as a receiver reports it.
inline tagLVideo_VidParam Hdmi1080p60(uint32_t flags = 0)
{
    tagLVideo_VidParam timing = SimTiming1080p60();
    timing.uiVRateHz = 60;
    timing.uiHRateKHz = 67;
    timing.uiFlags = flags | LVideo_VidParamFlag_HSYNC_POSITIVE | LVideo_VidParamFlag_VSYNC_POSITIVE;
    return timing;
}

// 720p60 as a receiver reports it.
inline tagLVideo_VidParam Hdmi720p60()
{
    tagLVideo_VidParam timing = {};
    timing.uiHActive = 1280;
    timing.uiVActive = 720;
    timing.uiHFrontPorch = 110;
    timing.uiHSync = 40;
    timing.uiHBackPorch = 220;
    timing.uiVFrontPorch = 5;
    timing.uiVSync = 5;
    timing.uiVBackPorch = 20;
    timing.uiPixelClockKHz = 74250;
    timing.uiVRateHz = 60;
    timing.uiHRateKHz = 45;
    timing.uiFlags = LVideo_VidParamFlag_HSYNC_POSITIVE | LVideo_VidParamFlag_VSYNC_POSITIVE;
    return timing;
}

// A surface of a format with its planes from the code, lines of the given
// width (chroma planes of multi-plane 4:2:x formats half as wide) and its
// chroma kind.
inline void MakeDecSurface(XBuffer& buffer, uint32_t format, uint32_t chromaKind, uint32_t width = 1920,
                           uint32_t height = 1080)
{
    const tagLPixelFormat code = static_cast<tagLPixelFormat>(format);
    const uint32_t count = XBuffer::GetPlaneCount(code);
    XPlane planes[3];
    uint64_t at = 0x1000000;
    for (uint32_t i = 0; i < count && i < 3; ++i)
    {
        const uint32_t w = (i > 0 && chromaKind != 0) ? width / 2 : width;
        planes[i].Init(w, height, 4 * width, at, XBuffer::GetPlaneFormat(code, i), 0);
        at += 0x1000000;
    }
    XBuffer made(planes, count, width, height, code, 0, XBuffer::eVideo, 0x1000000, nullptr, nullptr);
    buffer = made;
    buffer.m_uiChromaKind = chromaKind;
}

class FpgaDecoderBoard : public testing::Test
{
protected:
    FpgaDecoderBoard() : board(sc_ucDecFpga)
    {
        board.m_oBus.Attach(sc_ucDecBridge, bridgeModel);
        receiver.SetKeepsInterleaveMode(true);
    }
    ~FpgaDecoderBoard() override
    {
        decoder.reset();
        brg.reset();
    }

    static int OnSourceChange(void* self)
    {
        ++static_cast<FpgaDecoderBoard*>(self)->sourceChanges;
        return 1;
    }

    // The decoder of member T over an FPGA of that kind and firmware; the
    // bus log is cleared before the decoder is built (its construction
    // traffic stays in it). Stdout of the construction is kept in made.
    template <class T> T& Make(uint16_t kind, unsigned int version, bool withEngine = true)
    {
        decoder.reset();
        brg.reset();
        XDevFpga& fpga = board.MakeFpga(kind, version);
        brg.reset(
            new XDevFpgaBrg(plainServices, fpga, port, *board.m_oHmcBoard.hmc, 0, board.m_oI2c, sc_ucDecBridge, 0, 0));
        board.m_oBus.ClearLog();
        T* made_ = nullptr;
        made = Captured(
            [&]
            {
                made_ = new T(services, fpga, *brg, sc_uiDecBase, sc_ucDecFpga, board.m_oI2c,
                              withEngine ? &vin : nullptr, nullptr, OnSourceChange, this);
            });
        decoder.reset(made_);
        decoder->AddExternalDecoder(&receiver);
        return *made_;
    }

    enum EMember
    {
        eDevKit,
        eDaz1,
        eOstrel40,
        eBrisa,
    };
    XDevDecoderFpga& MakeMember(EMember member, uint16_t kind, unsigned int version, bool withEngine = true)
    {
        switch (member)
        {
            case eDevKit:
                return Make<XDevDecoderFpgaDevKit>(kind, version, withEngine);
            case eDaz1:
                return Make<XDevDecoderFpgaDaz1>(kind, version, withEngine);
            case eOstrel40:
                return Make<XDevDecoderFpgaOstrel40>(kind, version, withEngine);
            default:
                return Make<XDevDecoderFpgaBrisa>(kind, version, withEngine);
        }
    }

    // A call's result with what it printed (gtest's own output stays out of
    // the capture: expectations go outside).
    template <class F> LStatus Run(F f, std::string& out)
    {
        LStatus status = LStatus_OK;
        out = Captured([&] { status = f(); });
        return status;
    }
    template <class F> LStatus Quiet(F f)
    {
        std::string ignored;
        return Run(f, ignored);
    }

    // A decoder's Start with the board FPGA no longer answering once the
    // capture engine has started.
    template <class D> LStatus StartLosingTheFpga(D& d)
    {
        vin.OnStart([&] { board.m_oFpgaModel.SetAbsent(true); });
        const LStatus status = Quiet([&] { return d.Start(); });
        vin.OnStart(nullptr);
        board.m_oFpgaModel.SetAbsent(false);
        return status;
    }

    uint8_t Reg(unsigned int offset) const { return board.m_oFpgaModel.Peek(sc_uiDecBase + offset); }
    void SetReg(unsigned int offset, uint8_t value) { board.m_oFpgaModel.Poke(sc_uiDecBase + offset, value); }
    // Values written to one register of the block, in order.
    std::vector<uint8_t> WritesOf(unsigned int offset) const
    {
        std::vector<uint8_t> values;
        for (const SBusWrite& write : board.BusWrites())
            for (size_t i = 0; i < write.m_aucData.size(); ++i)
                if (write.m_uiReg + i == sc_uiDecBase + offset)
                    values.push_back(write.m_aucData[i]);
        return values;
    }
    // The bridge's capture pixel-clock sum, found without changing it.
    unsigned int BookedKHz()
    {
        unsigned int low = 0, high = XDevFpgaBrg::sc_uiPixelClockLimitKHz;
        while (low < high)
        {
            const unsigned int mid = (low + high + 1) / 2;
            if (brg->ReleasePixelClockKHz(mid) != 0)
            {
                brg->RequestPixelClockKHz(mid);
                low = mid;
            }
            else
                high = mid - 1;
        }
        return low;
    }

    FpgaTestBoard board;
    SimFpgaBridge bridgeModel{0x20508};
    SimFpgaVideoDecoder block{board.m_oFpgaModel, sc_uiDecBase};
    SimFpgaVideoDecoder oldBlock{board.m_oFpgaModel, sc_uiDecBase, SimFpgaVideoDecoder::eOldMap};
    XServices plainServices{&board.m_oHmcBoard.core, nullptr, nullptr, nullptr};
    XContext context{&board.m_oHmcBoard.os, new SimHwAccess(&board.m_oHmcBoard.regs)};
    XServicesCore core{&context, &board.m_oHmcBoard.os,       &board.m_oHmcBoard.hw, &board.m_oHmcBoard.traces,
                       nullptr,  &board.m_oHmcBoard.tracesReg};
    XServices services{&core, nullptr, nullptr, nullptr};
    XFpgaPortKv5 port{plainServices, 0, XFpgaPortKv5::eIoPortProtocolSelection_FPGA, 0, 0};
    SimRecordingVin vin;
    SimScriptedDecoder receiver{plainServices};
    std::unique_ptr<XDevFpgaBrg> brg;
    std::unique_ptr<XDevDecoderFpga> decoder;
    std::string made;
    int sourceChanges = 0;
};
