// The DisplayPort receivers' readers of what their chips measured on a
// source: the FPGA receiver block of XDevDecoderDpXil, the LVDS receiver
// block of XDevDecoderDpMega with its STDP4020 (whose input status and sizes
// XDevDecoderStdp4020 decodes) and clock-manager port. A 1080p60 source is
// set up on every block, the input's bytes overwrite their registers, then
// the detections, the interrupt handlers and the AVI InfoFrame readers run;
// every answer must stay inside what was asked.
//
// Input: triplets of target, register, value:
//   0 the FPGA receiver's register (0-127), 1 the LVDS receiver's, 2 an
//   STDP4020 register (value in both bytes, high byte ^ target), 3 the
//   FPGA receiver's interrupt bits, 4 the LVDS receiver's, 5 the LVDS clock
//   count (register << 8 | value) << 4, 6 the FPGA receiver locked (value
//   bit 0) after register reads, 7 the LVDS receiver's.
// Then the operations run, once each.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "FuzzBoards.h"
#include "FuzzBytes.h"
#include "SimFpgaDpReceiver.h"
#include "SimIoPin.h"
#include "SimMmcmDrp.h"
#include "SimRecordingVin.h"
#include "SimStdp4020.h"
#include "SimVideoTimings.h"
#include "XDevDecoderDpMega.h"
#include "XDevDecoderDpXil.h"
#include "XDevDecoderStdp4020.h"

namespace
{

constexpr uint8_t sc_ucStdp = 0x90;
constexpr unsigned int sc_uiXilBase = 0x200;
constexpr unsigned int sc_uiMegaBase = 0x300;

tagLVideo_VidParam Source()
{
    tagLVideo_VidParam t = SimTiming1080p60();
    t.uiVRateHz = 60, t.uiHRateKHz = 68, t.uiFlags = LVideo_VidParamFlag_HSYNC_POSITIVE;
    return t;
}

int OnSourceChange(void*)
{
    return 1;
}

// A DisplayPort input FPGA with its bridge and both receiver blocks, the
// STDP4020 on the same bus, built for one input.
struct SBoard : SFuzzClock, SFuzzFpgaBoard
{
    SBoard() : SFuzzFpgaBoard(0x20508, FuzzHmcParts())
    {
        model.SetIdentity(3, 0x10F00, 0x020508);
        bus.Attach(sc_ucStdp, stdpChip);
        stdpChip.WatchResetLine(resetPin);
        stdpChip.SetRegister(0x1D, 0x8014);
        stdpChip.SetInput(1920, 1080, 2200, 1125);
        stdpChip.SetRegister(0x3A, 0x000C);
        xilRx.SetTiming(Source());
        megaRx.SetTiming(Source());
        megaRx.SetLvdsClockCount(50688); // 74.25 MHz
        MakeFpga();
        MakeBridge();
        stdp.reset(new XDevDecoderStdp4020(services, "Stdp4020", i2c, 100000, sc_ucStdp, resetControl));
        xil.reset(new XDevDecoderDpXil(services, *fpga, *bridge, sc_uiXilBase, sc_ucFpga, i2c, &vin, nullptr,
                                       OnSourceChange, nullptr));
        mega.reset(new XDevDecoderDpMega(services, *fpga, *bridge, *stdp, sc_uiMegaBase, sc_ucFpga, i2c, &vin,
                                         nullptr, OnSourceChange, nullptr));
    }
    ~SBoard()
    {
        mega.reset();
        xil.reset();
        stdp.reset();
        bridge.reset();
        fpga.reset();
    }

    SimStdp4020 stdpChip;
    SimFpgaDpReceiver xilRx{model, sc_uiXilBase, SimFpgaDpReceiver::eFpgaReceiver};
    SimFpgaDpReceiver megaRx{model, sc_uiMegaBase, SimFpgaDpReceiver::eLvdsReceiver};
    SimMmcmDrp drp{model, SimMmcmDrp::DisplayPortInput(sc_uiMegaBase)};
    SimRecordingVin vin;
    SimIoPin resetPin{os, "StdpReset"};
    XIoPinCtrl resetControl{resetPin, XIoPin::eStateLow, XIoPin::eStateHigh};
    std::unique_ptr<XDevDecoderStdp4020> stdp;
    std::unique_ptr<XDevDecoderDpXil> xil;
    std::unique_ptr<XDevDecoderDpMega> mega;
};

// What any receiver reports must fit what it was asked for.
void CheckDetected(LStatus status, int capturable, int detected, const tagLVideo_VidParam& timing)
{
    if (status < 0)
        return;
    Check(capturable == 0 || capturable == 1);
    Check(detected == 0 || detected == 1);
    const uint32_t chroma = (timing.uiFlags & LVideo_VidParamFlag_CHROMA_MASK) >> LVideo_VidParamFlag_CHROMA_SHIFT;
    Check(chroma <= LVideo_ChromaSubSampling_422);
}

void RunDecoder(XDevDecoderDpXil& decoder)
{
    int capturable = -1, detected = -1;
    tagLVideo_VidParam timing = {};
    // The detection runs before its results are read: the order in which a
    // call's arguments are evaluated is unspecified.
    const LStatus status = decoder.DetectSource(capturable, detected, timing);
    CheckDetected(status, capturable, detected, timing);
    tagLVideo_VidParam stored = {};
    decoder.GetDetectedVideoParameters(stored);
    int videoChanged = -1, audioChanged = -1;
    decoder.HandleInterrupt(1, 1, &videoChanged, &audioChanged);
    tagLVideoIn_InfoFrameHeader header = {};
    decoder.ReadAviInfoFrameHeader(header);
    // Guard bytes after the size asked for stay untouched.
    unsigned char avi[40];
    for (unsigned char& byte : avi)
        byte = 0x5A;
    decoder.ReadAviInfoFrameData(32, avi);
    for (unsigned int i = 32; i < sizeof(avi); ++i)
        Check(avi[i] == 0x5A);
    int yuv = -1;
    LVideo_ColorDepth depth = LVideo_ColorDepth_8;
    LVideo_ColorSpace space = LVideo_ColorSpace_RGB_FULL;
    LVideo_ChromaSubSampling chroma = LVideo_ChromaSubSampling_444;
    decoder.GetColorSpaceData(yuv, depth, space, chroma);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    OsServices::SetMsgLevel(0, 0, 0);
    CFuzzBytes in(data, size);
    SBoard board;
    Check(board.xil->IsValid() != 0);
    for (int writes = 0; in.Left() >= 3 && writes < 128; ++writes)
    {
        const uint8_t target = in.Byte();
        const uint8_t reg = in.Byte();
        const uint8_t value = in.Byte();
        switch (target % 8)
        {
        case 0:
            board.xilRx.Set(reg & 0x7F, value);
            break;
        case 1:
            board.megaRx.Set(reg & 0x7F, value);
            break;
        case 2:
            board.stdpChip.SetRegister(reg, static_cast<uint16_t>((value ^ target) << 8 | value));
            break;
        case 3:
            board.xilRx.RaiseInterrupt(value);
            break;
        case 4:
            board.megaRx.RaiseInterrupt(value);
            break;
        case 5:
            board.megaRx.SetLvdsClockCount((static_cast<uint32_t>(reg) << 8 | value) << 4);
            break;
        case 6:
            board.xilRx.SetLocked((value & 1) != 0);
            board.xilRx.SetLockAfterReads(reg & 7);
            break;
        case 7:
            board.megaRx.SetLocked((value & 1) != 0);
            board.megaRx.SetLockAfterReads(reg & 7);
            break;
        default:
            break;
        }
    }

    int stable = -1;
    tagLVideo_VidParam timing = {};
    if (board.stdp->DetectSource(timing, stable) >= 0)
        Check(stable == 0 || stable == 1);
    board.stdp->GetLVDSMode();
    board.stdp->HandleInterrupt();
    RunDecoder(*board.xil);
    board.mega->Reset(0);
    RunDecoder(*board.mega);
    return 0;
}
