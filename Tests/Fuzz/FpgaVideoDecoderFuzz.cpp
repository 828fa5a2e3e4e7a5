// The FPGA video decoders' readers of what the FPGA measured on a source:
// the family's timing measurement and the Lumetta UHD decoder's own
// detection of its DisplayPort, SDI and HDMI 2.0 inputs. A 1080p60 source is
// set up on both blocks, the input's bytes overwrite their registers, then
// the detections run; every answer must stay inside what the registers can
// express.
//
// Input: a flag byte (bit 0: the family measures a 4:2:0 source), then
// pairs of register offset (0-127 from a block's base; bit 7 of the offset
// byte picks the Lumetta block) and value. The Lumetta inputs keep their
// lock bits, so no detection waits out its 20000 reads.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "FuzzBoards.h"
#include "SimClock.h"
#include "SimFpgaLumettaDecoder.h"
#include "SimFpgaVideoDecoder.h"
#include "SimRecordingVin.h"
#include "SimVideoTimings.h"
#include "XDevDecoderFpga.h"
#include "XDevDecoder_FpgaLumettaUHD.h"

namespace
{

constexpr unsigned int sc_uiFamilyBase = 0x200;
constexpr unsigned int sc_uiLumettaBase = 0x300;

void Check(bool condition)
{
    if (!condition)
        std::abort();
}

tagLVideo_VidParam Source()
{
    tagLVideo_VidParam t = SimTiming1080p60();
    t.uiVRateHz = 60;
    return t;
}

// A Brisa input FPGA with its bridge, the family's decoder and the Lumetta
// decoders of the three inputs the FPGA measures itself.
struct SBoard : SFuzzFpgaBoard
{
    SBoard()
    {
        // Shared by every input: no model keeps a log that grows with them.
        regs.SetAccessLogEnabled(false);
        model.SetIdentity(3, 0x10F00, 0x020508);
        MakeFpga();
        MakeBridge();
        family.reset(new XDevDecoderFpgaBrisa(services, *fpga, *bridge, sc_uiFamilyBase, 0x40, i2c, &vin, nullptr,
                                              nullptr, nullptr));
        for (unsigned short kind = 11; kind <= 13; ++kind)
            lumetta[kind - 11].reset(new XDevDecoderFpgaLumettaUHD(services, *fpga, *bridge, sc_uiLumettaBase, 0x40,
                                                                   i2c, &vin, kind, nullptr, nullptr, nullptr));
    }

    SimFpgaVideoDecoder block{model, sc_uiFamilyBase};
    SimFpgaLumettaDecoder lumettaBlock{model, sc_uiLumettaBase};
    SimRecordingVin vin;
    std::unique_ptr<XDevDecoderFpgaBrisa> family;
    std::unique_ptr<XDevDecoderFpgaLumettaUHD> lumetta[3];
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    OsServices::SetMsgLevel(0, 0, 0);
    if (size < 1)
        return 0;
    SimClock clock;
    static SBoard* board = new SBoard();
    Check(board->family->IsValid() != 0);

    board->vin.ClearCalls();
    board->block.SetTiming(Source());
    board->block.SetMeasureReads(1);
    board->lumettaBlock.SetTiming(13, Source());
    board->lumettaBlock.SetTiming(11, Source());
    board->lumettaBlock.SetSdi(0x3C, 0x50);
    for (size_t at = 1; at + 2 <= size; at += 2)
    {
        const unsigned int offset = data[at] & 0x7F;
        if (data[at] & 0x80)
            board->lumettaBlock.Set(offset, data[at + 1]);
        else
            board->block.Set(offset, data[at + 1]);
    }
    for (unsigned int kind = 11; kind <= 13; ++kind)
    {
        const uint32_t reg = SimFpgaLumettaDecoder::StatusRegister(kind);
        board->lumettaBlock.Set(
            reg, static_cast<uint8_t>(board->lumettaBlock.Get(reg) | SimFpgaLumettaDecoder::LockBits(kind)));
    }

    const unsigned int chroma = (data[0] & 1) ? LVideo_ChromaSubSampling_420 : LVideo_ChromaSubSampling_444;
    int valid = -1, detected = -1;
    tagLVideo_VidParam timing = {};
    const LStatus measured = board->family->DetectSourceFpga(chroma, 250, valid, detected, timing);
    Check(measured == LStatus_OK);
    if (detected == 1)
    {
        // Accepted vertical values only; a frame of two fields is wider than tall.
        Check(timing.uiVActive != 0 && timing.uiVFrontPorch != 0 && timing.uiVSync != 0);
        Check(timing.uiVActive <= 2 * 0xFFFF && timing.uiHActive <= 0xFFFF);
        if (timing.uiFlags & LVideo_VidParamFlag_INTERLACED)
            Check(timing.uiHActive > timing.uiVActive);
        if (chroma == LVideo_ChromaSubSampling_420)
            Check((timing.uiPixelClockKHz & 1) == 0 && (timing.uiHActive & 1) == 0);
    }
    else
        Check(valid == 0 && timing.uiHActive == 0 && timing.uiPixelClockKHz == 0);

    for (auto& lumetta : board->lumetta)
    {
        valid = detected = -1;
        timing = tagLVideo_VidParam();
        Check(lumetta->DetectSource(valid, detected, timing) >= LStatus_HARDWARE_MALFUNCTION);
        if (detected == 1)
            Check(timing.uiHActive != 0 && timing.uiVActive != 0);
        if (lumetta->GetInputKind() != XDevDecoderFpgaLumettaUHD::eInputSdi && timing.uiPixelClockKHz >= 1000)
            Check(timing.uiPixelClockKHz % 250 == 0);
        const uint32_t chromaOut =
            (timing.uiFlags & LVideo_VidParamFlag_CHROMA_MASK) >> LVideo_VidParamFlag_CHROMA_SHIFT;
        Check(chromaOut <= LVideo_ChromaSubSampling_422);
        tagLVideo_VidParam stored = {};
        Check(lumetta->GetDetectedVideoParameters(stored) == LStatus_OK);
        int changed = -1;
        Check(lumetta->HandleInterrupt(0, 0, &changed, nullptr) == LStatus_OK);
        unsigned char avi[1] = {0};
        lumetta->ReadAviInfoFrameData(sizeof(avi), avi);
        Check(avi[0] <= 0x7F);
    }
    return 0;
}
