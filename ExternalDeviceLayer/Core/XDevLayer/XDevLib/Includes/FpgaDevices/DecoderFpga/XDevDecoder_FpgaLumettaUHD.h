// The video decoder of one input of the Lumetta UHD board's FPGA. The FPGA
// takes several inputs of different kinds, told by the input kind given at
// construction: 10 an HDMI-and-analogue receiver in front (its driver is the
// external decoder, whose detection is taken as it is), 11 a DisplayPort
// receiver, 12 an SDI port, 13 an HDMI 2.0 port (the last three detected by
// the FPGA alone). The capture pipeline, the budget at the bridge and the
// forwarding to the video-input engine are the FPGA decoders' (XDevDecoderFpga);
// the converter and capture-format bits, the interrupt registers and the
// detection are this board's own.
//
//   XDevDecoderFpgaLumettaUHD sdi(services, fpga, bridge, 0x300, 0x40, bus, &vin, 12, nullptr,
//                                 XVideoIn::ReceiveSourceChange, &input);
//
// Threads: as the FPGA decoders. The detected timing is written by detection
// and read by the capture path under the decoders' cache lock.
#pragma once

#include <cstdint>

#include "XDevDecoderFpga.h"

class XDevDecoderFpgaLumettaUHD : public XDevDecoderFpga
{
public:
    enum EInputKind : unsigned short
    {
        eInputHdmiAnalog = 10,
        eInputDisplayPort = 11,
        eInputSdi = 12,
        eInputHdmi20 = 13,
    };

    // Register numbers from the register base (the rest as the family map).
    static constexpr unsigned int sc_uiRegHdmi20Status = 10;
    static constexpr unsigned int sc_uiRegHdmi20IntStatus = 11;
    static constexpr unsigned int sc_uiRegHdmi20IntEnable = 12;
    static constexpr unsigned int sc_uiRegHdmi20AviCode = 13;
    static constexpr unsigned int sc_uiRegHdmi20ColorFormat = 14;
    static constexpr unsigned int sc_uiRegSdiStatus = 24;
    static constexpr unsigned int sc_uiRegSdiFormat = 25;
    static constexpr unsigned int sc_uiRegSdiIntStatus = 26;
    static constexpr unsigned int sc_uiRegSdiIntEnable = 27;
    static constexpr unsigned int sc_uiRegDpStatus = 29;
    static constexpr unsigned int sc_uiRegDpColorFormat = 30;
    static constexpr unsigned int sc_uiRegDpPixelMode = 31;
    static constexpr unsigned int sc_uiRegDpIntStatus = 33;
    static constexpr unsigned int sc_uiRegDpIntEnable = 34;
    static constexpr unsigned int sc_uiRegVRate = 61;
    static constexpr unsigned int sc_uiRegRxIntStatus = 100;
    static constexpr unsigned int sc_uiRegRxIntEnable = 101;

    static constexpr unsigned int sc_uiLockReads = 20000;
    static const SRules sc_oRules;

    XDevDecoderFpgaLumettaUHD(XServices& services, const XDevFpga& fpga, XDevFpgaBrg& bridge, unsigned int registerBase,
                              unsigned int i2cAddress, XI2c& bus, XDevVin* captureEngine, unsigned short inputKind,
                              XIoPin* interruptPin, int (*sourceChange)(void*), void* sourceChangeData);
    ~XDevDecoderFpgaLumettaUHD() override;

    // No status text of its own.
    CMString GetState() override { return XDevDecoder::GetState(); }

    LStatus Start() override;
    LStatus DetectSource(int& valid, int& detected, tagLVideo_VidParam& timing) override;
    LStatus GetDetectedVideoParameters(tagLVideo_VidParam& timing) const override;
    LStatus ReadAviInfoFrameHeader(tagLVideoIn_InfoFrameHeader& header) override;
    LStatus ReadAviInfoFrameData(unsigned int size, unsigned char* data) override;
    LStatus SetInterleaveMode(int mode, int) override;
    int IsInterleaveMode() override;
    int ReceiveEventInterruptExternal() override { return XIDecoderVideo::ReceiveEventInterruptExternal(); }
    int InvalidateCache() override { return XIDecoderVideo::InvalidateCache(); }
    LStatus HandleInterrupt(int notify, int, int* changed, int* other) override;

    LStatus InitColorSpaceConvertor(const XBuffer& surface, const tagLVideo_VidParam& timing) override;

    // By input kind; -1 for a kind outside 10-13.
    LStatus EnableInterrupts();
    LStatus DisableInterrupts();
    LStatus ClearInterrupts();

    unsigned short GetInputKind() const { return m_usInputKind; }
    // The pixel clock in kHz of a count of pixels in 2^22 periods of the
    // FPGA's 100 MHz reference, at or above 1000 kHz rounded to the nearest
    // multiple of 250 (a remainder of 125 rounds down).
    static uint32_t PixelClockFromCount(uint32_t count);

private:
    LStatus DetectSourceExternal(int& valid, int& detected, tagLVideo_VidParam& timing);
    LStatus DetectSourceOwn(int& valid, int& detected, tagLVideo_VidParam& timing);
    // A read-modify-write of one register in its own session.
    LStatus Update(unsigned int offset, unsigned char keep, unsigned char set);
    unsigned int Reg(unsigned int offset) const { return m_uiBase + offset; }
    const char* PinName() const;

    const unsigned int m_uiBase;
    const unsigned short m_usInputKind;
    SHSpinLock* m_poDetectedLock;
    tagLVideo_VidParam m_oDetected;
};
