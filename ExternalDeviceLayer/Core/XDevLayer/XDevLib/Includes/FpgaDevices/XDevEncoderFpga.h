// The FPGA video encoders: the output stage the board FPGAs put between the
// surface fetched from board memory and the display transmitter. A colour-space
// converter, a chroma up-sampler and a plane merger, programmed over the
// FPGA's I2C slave (2-byte register numbers, one byte each), and on the Brisa
// output and development-kit boards a pixel-clock phase brought to a fixed
// target each time the output is enabled.
//
//   XDevEncoderFpgaDaz1 encoder(services, 0x4000, 0x40, bus);
//   encoder.SetNextEncoder(&transmitter);     // validated and driven through it
//   encoder.Configure(surface, timing);       // before the CRTC timing
//   encoder.Enable(type, timing, power);      // last
//
// An encoder heads its chain: the next encoder is validated, enabled,
// disabled and powered through it. No state besides the FPGA registers, no
// lock: each step opens its own I2C session, which serialises the bus with its
// other users for that time.
#pragma once

#include <cstdint>
#include <functional>

#include "LApiTypes.h"
#include "LStatus.h"
#include "XDevEncoder.h"

class XServices;
class XDevFpga;
class XI2c;
class XI2cDev;
class XBuffer;

// The rules the four encoders share: capability lists, validation, the chain
// to the next encoder, and the converter, up-sampler and merger steps.
class XDevEncoderFpga : public XDevEncoder, public XIEncoderVideo
{
public:
    static constexpr unsigned int sc_uiMaxPixelClockKHz = 297000;

    ~XDevEncoderFpga() override;

    LStatus Reset(int) override { return LStatus_OK; }
    // 0, -2 when refused, or the next encoder's negative result.
    LStatus Validate(LVideo_SignalType type, const tagLVideo_VidParam& vidParam,
                     LVideoOut_PowerState powerState) const override;
    // With a next encoder its answer alone; else the pixel clock within 297 MHz.
    int ValidateVidParam(const tagLVideo_VidParam& vidParam) const override;
    // Validate, the phase adjustment where the board has one, the next encoder.
    LStatus Enable(LVideo_SignalType type, const tagLVideo_VidParam& vidParam,
                   LVideoOut_PowerState powerState) override;
    // The next encoder first (its failure leaves the merger on), then the merger.
    LStatus Disable() override;
    LStatus SetPowerState(LVideoOut_PowerState powerState) override;
    // Without a next encoder the argument is left as it is.
    LStatus GetPowerState(LVideoOut_PowerState& powerState) const override;
    // Converter, up-sampler, merger; the first failure is returned.
    LStatus Configure(const XBuffer& surface, const tagLVideo_VidParam& vidParam) override;

    LStatus InitColorSpaceConvertor(const XBuffer& surface, const tagLVideo_VidParam& vidParam);
    LStatus InitChromaUpSampling(const XBuffer& surface, const tagLVideo_VidParam& vidParam);
    LStatus EnablePlaneMerger(const XBuffer& surface, const tagLVideo_VidParam& vidParam);
    LStatus DisablePlaneMerger();

    // Power-state codes 1, 2, 4, 8 and 16.
    static bool ValidatePowerState(LVideoOut_PowerState powerState);
    // Depth fields for a surface colour depth (0 8-bit, 1 10-bit, 2 12-bit):
    // the merger codes 12-bit as 3, the converter and up-sampler as 2.
    // False for a 16-bit (or unknown) depth.
    static bool MergerDepth(uint32_t colorDepth, unsigned char& field);
    static bool ConverterDepth(uint32_t colorDepth, unsigned char& field);

    XDevEncoderFpga(const XDevEncoderFpga&) = delete;
    XDevEncoderFpga& operator=(const XDevEncoderFpga&) = delete;

protected:
    // The merger at first + 0, paddings at first + 1..3, converter at first + 4,
    // up-sampler at first + 5.
    XDevEncoderFpga(XI2c& bus, unsigned int i2cAddress, unsigned int firstBlockReg, bool listPixelFormats);

    XIEncoderVideo* GetNextVideo() const;
    // The next encoder's Disable, its failure reported; 0 without one.
    LStatus DisableNext();
    // Step 2 of Enable, between the validation and the next encoder: the
    // phase adjustment where the board has a phase shifter.
    virtual LStatus EnableStep(const tagLVideo_VidParam&, LVideoOut_PowerState) { return EnablePhase(); }
    // The boards without a phase shifter have none.
    virtual LStatus EnablePhase() { return LStatus_OK; }
    // The merger byte about to be written with the alternate mode set; a
    // firmware without the mode may clear it.
    virtual void GateAlternateMode(unsigned char&) const {}

    // The phase loop of the boards that have one: measures on device and
    // commands shifts until target is read, at most four rounds; wait (when
    // set) follows each command. 0, -1, or a failed transfer's status.
    static LStatus RunPhaseLoop(XI2cDev& device, unsigned int measureReg, unsigned int commandReg,
                                unsigned char target, const std::function<bool()>& wait);

    XI2cDev* m_poI2cDev;
    uint32_t m_uiMergerReg;
    uint32_t m_uiPaddingReg;
    uint32_t m_uiConverterReg;
    uint32_t m_uiUpSamplingReg;
};

class XDevEncoderFpgaBrisaOut : public XDevEncoderFpga
{
public:
    static constexpr unsigned int sc_uiLastOldPhaseVersion = 131610; // 0x2021A
    static constexpr unsigned int sc_uiLastPhaseBlock32Version = 132160; // 0x20440
    static constexpr unsigned char sc_ucOldTarget = 129;
    static constexpr unsigned char sc_ucNewTarget = 84;
    static constexpr unsigned int sc_uiWaitReads = 4;
    static constexpr unsigned int sc_uiWaitSleepMs = 10;

    XDevEncoderFpgaBrisaOut(XServices& services, XDevFpga& fpga, unsigned int registerBase, unsigned int i2cAddress,
                            XI2c& bus, unsigned int phaseBase, unsigned int phaseI2cAddress, XI2c& phaseBus,
                            unsigned int outputIndex);
    ~XDevEncoderFpgaBrisaOut() override;

    // Brings the measured phase to the target: the old procedure for firmware
    // up to 131610, else the new one. Any time after the output runs, again
    // and again; the genlock engine calls it directly.
    LStatus AdjustPhase();
    LStatus AdjustPhaseOld();
    LStatus AdjustPhaseNew();
    // True once the done bit is read (bit 1 new, bit 3 old), at most four
    // reads 10 ms apart.
    bool WaitPLLPhaseShiftDone();
    bool WaitPLLPhaseShiftDoneOld();

    uint32_t GetPhaseStatusReg() const { return m_uiPhaseStatusReg; }
    uint32_t GetPhaseCommandReg() const { return m_uiPhaseCommandReg; }
    uint32_t GetPhaseMeasureReg() const { return m_uiPhaseMeasureReg; }

protected:
    LStatus EnablePhase() override { return AdjustPhase(); }

private:
    bool WaitDone(XI2cDev& device, unsigned char doneBit);

    XServices& m_roServices;
    XDevFpga& m_roFpga;
    XI2cDev* m_poPhaseI2cDev;
    uint32_t m_uiPhaseStatusReg;
    uint32_t m_uiPhaseCommandReg;
    uint32_t m_uiPhaseMeasureReg;
};

class XDevEncoderFpgaDevKit : public XDevEncoderFpga
{
public:
    static constexpr unsigned char sc_ucTarget = 90;
    static constexpr unsigned int sc_uiFirstAlternateModeVersion = 768; // 0x300

    XDevEncoderFpgaDevKit(const XDevFpga& fpga, unsigned int registerBase, unsigned int i2cAddress, XI2c& bus);
    ~XDevEncoderFpgaDevKit() override {}

    // The phase loop on the encoder's own device, without waiting for the
    // shifter between commands.
    LStatus AdjustPhase();

protected:
    LStatus EnablePhase() override { return AdjustPhase(); }
    void GateAlternateMode(unsigned char& merger) const override;

private:
    const XDevFpga& m_roFpga;
    uint32_t m_uiPhaseCommandReg;
    uint32_t m_uiPhaseMeasureReg;
};

class XDevEncoderFpgaDaz1 : public XDevEncoderFpga
{
public:
    XDevEncoderFpgaDaz1(XServices& services, unsigned int registerBase, unsigned int i2cAddress, XI2c& bus);
    ~XDevEncoderFpgaDaz1() override {}

private:
    [[maybe_unused]] XServices& m_roServices;
};

// The chip's DVO path through a Daz1-DVO FPGA: one output-format nibble, no
// converter, up-sampler or merger.
class XDevEncoderFpgaDvo : public XDevEncoderFpga
{
public:
    static constexpr unsigned int sc_uiRegControl = 0x6001;
    static constexpr unsigned int sc_uiMaxPixelClockKHz = 330000;

    XDevEncoderFpgaDvo(const XDevFpga& fpga, unsigned int i2cAddress, XI2c& bus);
    ~XDevEncoderFpgaDvo() override {}

    // The pixel clock within 330 MHz; the next encoder is never asked.
    int ValidateVidParam(const tagLVideo_VidParam& vidParam) const override;
    // The next encoder's only; the control register is left as it is.
    LStatus Disable() override;
    // Nothing to configure: the output channel skips the step.
    LStatus Configure(const XBuffer& surface, const tagLVideo_VidParam& vidParam) override
    {
        return XIEncoderVideo::Configure(surface, vidParam);
    }
    // Output format 0 for YUV and 8-bit RGB, 1 for 10-bit RGB; 12- and 16-bit
    // RGB are refused with -2 and nothing written.
    LStatus ApplyParam(const tagLVideo_VidParam& vidParam, LVideoOut_PowerState powerState, int);

protected:
    // Enable's own step: ApplyParam in place of a phase adjustment.
    LStatus EnableStep(const tagLVideo_VidParam& vidParam, LVideoOut_PowerState powerState) override
    {
        return ApplyParam(vidParam, powerState, 0);
    }

private:
    [[maybe_unused]] const XDevFpga& m_roFpga;
};
