/*
 * Drives an external video decoder chip through 16-bit I2C registers that carry the high byte
 * first. ReadRegister and WriteRegister deal with the byte order and a session that did not open,
 * and the other register methods build on them. DetectSource turns the input status and size
 * registers into a timing record, and SetLVDSMode changes the width of the output and restarts it.
 * Reset works through a separate control pin, not through I2C.
 */
#include "XDevDecoderStdp4020.h"

#include "CVidParamTiming.h"
#include "OsServices.h"
#include "VlnAssert.h"
#include "XIoPin.h"
#include "XServices.h"
#include "XServicesCore.h"

namespace
{

// Input status (register 0x1D) bits.
constexpr uint16_t sc_usStable = 0x8000;
constexpr uint16_t sc_usYcbcr = 0x0001;
constexpr uint16_t sc_us422 = 0x0002;
constexpr uint16_t sc_usLimitedRgb = 0x0004;
constexpr uint16_t sc_usBt709 = 0x0008;
// The depth code takes three bits, 6:4, just below the polarity bits.
constexpr unsigned int sc_uiDepthShift = 4;
constexpr uint16_t sc_usHSyncPositive = 0x0080;
constexpr uint16_t sc_usVSyncPositive = 0x0100;
constexpr uint16_t sc_usInterlaced = 0x0200;

constexpr uint16_t sc_usSoftResetBits = 0x2001;
constexpr uint16_t sc_usLvdsOutputMask = 0x003F;
constexpr uint16_t sc_usLvdsRestart = 0x3201;
constexpr uint16_t sc_usLvdsRun = 0x3001;

// The blanking of a size from its total; a total below the active size
// (registers read while the chip retimes) gives 0, never a wrapped count.
uint32_t Blanking(uint16_t total, uint16_t active)
{
    // A total of 2200 with 1920 active gives 280.
    return total > active ? static_cast<uint32_t>(total - active) : 0u;
}

void SetField(uint32_t& flags, uint32_t mask, uint32_t shift, uint32_t value)
{
    // Masking the shifted value keeps an oversized one out of the neighbouring fields. Single
    // flags are passed with shift 0 and the flag itself as value.
    flags = (flags & ~mask) | ((value << shift) & mask);
}

} // namespace

XDevDecoderStdp4020::XDevDecoderStdp4020(XServices& services, CMString name, XI2c& bus, unsigned int busFrequencyHz,
                                         unsigned char i2cAddress, XIoPinCtrl& resetControl)
    : XDev(eTypeDecoderStdp4020), m_roServices(services), m_strName(name),
      m_oI2cDev(bus, i2cAddress, 1, busFrequencyHz), m_roResetControl(resetControl), m_eLvdsMode(eLVDSMode1)
{
}

XDevDecoderStdp4020::~XDevDecoderStdp4020() {}

// Bytes 0x07, 0x80 become 0x0780, which is 1920. The value is 0 after any failure, so callers have
// to look at the status to tell that from a real 0.
LStatus XDevDecoderStdp4020::ReadRegister(XI2cDevAuto& session, unsigned int reg, uint16_t& value)
{
    value = 0;
    if (!session.IsOpened())
        return LStatus_FAIL;
    unsigned char bytes[2] = {0, 0};
    const LStatus status = session.Read(reg, bytes, 2);
    if (status >= 0)
        value = static_cast<uint16_t>(bytes[0] << 8 | bytes[1]);
    return status;
}

// Counterpart of ReadRegister: 0x3201 is swapped to 0x0132, so 0x32 leaves first and 0x01 second.
LStatus XDevDecoderStdp4020::WriteRegister(XI2cDevAuto& session, unsigned int reg, uint16_t value)
{
    if (!session.IsOpened())
        return LStatus_FAIL;
    // WriteValue sends the low byte first: swapped, the high byte goes first.
    return session.WriteValue(reg, SwapWord(value), 2);
}

// Does nothing unless full is set. A full reset blocks the caller for more than a second: 50 ms
// with the control disabled, then 1000 ms after it is enabled again. Pin errors are asserted but
// not returned.
LStatus XDevDecoderStdp4020::Reset(int full)
{
    if (full == 0)
        return LStatus_OK;
    OsServices& os = *m_roServices.m_poServicesCore->m_poOs;
    VLN_ASSERT(m_roResetControl.Disable() >= 0);
    os.SleepMilliSeconds(50);
    VLN_ASSERT(m_roResetControl.Enable() >= 0);
    os.SleepMilliSeconds(1000);
    return LStatus_OK;
}

// Each path returns LStatus_OK, so the answer lies in stable. A failed status read leaves both
// outputs untouched, which means the caller should set stable beforehand.
LStatus XDevDecoderStdp4020::DetectSource(tagLVideo_VidParam& timing, int& stable)
{
    XI2cDevAuto session(m_oI2cDev);
    uint16_t status = 0;
    if (!VLN_ASSERT(ReadRegister(session, sc_uiRegInputStatus, status) >= 0))
        return LStatus_OK;
    if ((status & sc_usStable) == 0)
    {
        stable = 0;
        return LStatus_OK;
    }
    stable = 1;
    uint16_t hActive = 0, hTotal = 0, vActive = 0, vTotal = 0;
    // All four sizes are read before the record is changed, so it is not left half updated by a
    // failed read.
    if (!VLN_ASSERT(ReadRegister(session, sc_uiRegHActive, hActive) >= 0 &&
                    ReadRegister(session, sc_uiRegHTotal, hTotal) >= 0 &&
                    ReadRegister(session, sc_uiRegVActive, vActive) >= 0 &&
                    ReadRegister(session, sc_uiRegVTotal, vTotal) >= 0))
        return LStatus_OK;

    // The chip gives sizes only: the whole blanking goes into the sync.
    timing.uiHActive = hActive;
    timing.uiVActive = vActive;
    // With a total of 2200 and 1920 active the sync is 280 and both porches are 0, so the sum
    // still gives the right total.
    timing.uiHSync = Blanking(hTotal, hActive);
    timing.uiVSync = Blanking(vTotal, vActive);
    // Clock and rates are zeroed so that values from an earlier source do not stay in the caller's
    // record.
    timing.uiPixelClockKHz = 0;
    timing.uiHRateKHz = 0;
    timing.uiVRateHz = 0;
    timing.uiHFrontPorch = 0;
    timing.uiHBackPorch = 0;
    timing.uiVFrontPorch = 0;
    timing.uiVBackPorch = 0;

    // Starts from the caller's flags and replaces single fields, so flags not named below keep
    // their value.
    uint32_t flags = timing.uiFlags;
    const bool yuv = (status & sc_usYcbcr) != 0;
    SetField(flags, LVideo_VidParamFlag_YUV, 0, yuv ? LVideo_VidParamFlag_YUV : 0u);
    SetField(flags, LVideo_VidParamFlag_CHROMA_MASK, LVideo_VidParamFlag_CHROMA_SHIFT,
             (status & sc_us422) != 0 ? LVideo_ChromaSubSampling_422 : LVideo_ChromaSubSampling_444);
    SetField(flags, LVideo_VidParamFlag_HSYNC_POSITIVE, 0,
             (status & sc_usHSyncPositive) != 0 ? LVideo_VidParamFlag_HSYNC_POSITIVE : 0u);
    SetField(flags, LVideo_VidParamFlag_VSYNC_POSITIVE, 0,
             (status & sc_usVSyncPositive) != 0 ? LVideo_VidParamFlag_VSYNC_POSITIVE : 0u);
    SetField(flags, LVideo_VidParamFlag_INTERLACED, 0,
             (status & sc_usInterlaced) != 0 ? LVideo_VidParamFlag_INTERLACED : 0u);
    LVideo_ColorSpace space = LVideo_ColorSpace_RGB_FULL;
    // The BT.709 bit counts for YUV and the limited-range bit for RGB; each is ignored for the
    // other kind.
    if (yuv)
        space = (status & sc_usBt709) != 0 ? LVideo_ColorSpace_YUV_BT709 : LVideo_ColorSpace_YUV_BT601;
    else if ((status & sc_usLimitedRgb) != 0)
        space = LVideo_ColorSpace_RGB_LIMITED;
    SetField(flags, LVideo_VidParamFlag_COLOR_SPACE_MASK, LVideo_VidParamFlag_COLOR_SPACE_SHIFT, space);
    // A status of 0x8010 gives code 1, 8-bit; 0x8020 gives code 2, 10-bit.
    switch ((status >> sc_uiDepthShift) & 0x7)
    {
        case 1:
            SetField(flags, LVideo_VidParamFlag_COLOR_DEPTH_MASK, LVideo_VidParamFlag_COLOR_DEPTH_SHIFT,
                     LVideo_ColorDepth_8);
            break;
        case 2:
            SetField(flags, LVideo_VidParamFlag_COLOR_DEPTH_MASK, LVideo_VidParamFlag_COLOR_DEPTH_SHIFT,
                     LVideo_ColorDepth_10);
            break;
        default:
            // An unknown depth code leaves the depth as it was.
            OsServices::WriteMsg("%s(%d) Assertion failed\n", "XDevDecoderStdp4020.cpp", __LINE__);
            break;
    }
    timing.uiFlags = flags;
    return LStatus_OK;
}

// Asks the chip and does not use m_eLvdsMode. A failed read or the reserved code 3 comes back as
// eLVDSMode1, so that answer alone does not prove the mode.
XDevDecoderStdp4020::ELVDSMode XDevDecoderStdp4020::GetLVDSMode()
{
    XI2cDevAuto session(m_oI2cDev);
    uint16_t value = 0;
    if (!VLN_ASSERT(ReadRegister(session, sc_uiRegLvdsConfig, value) >= 0))
        return eLVDSMode1;
    switch (value & 0x3)
    {
        case 0:
            return eLVDSMode1;
        case 1:
            return eLVDSMode2;
        case 2:
            return eLVDSMode4;
        default:
            VLN_ASSERT(false);
            return eLVDSMode1;
    }
}

LStatus XDevDecoderStdp4020::SetLVDSMode(ELVDSMode mode)
{
    XI2cDevAuto session(m_oI2cDev);
    uint16_t value = 0;
    if (!VLN_ASSERT(ReadRegister(session, sc_uiRegLvdsConfig, value) >= 0))
        return LStatus_FAIL;
    uint16_t output = 0;
    // The two lowest bits of each code are what GetLVDSMode reads back: 0x0C ends in 0, 0x15 in 1
    // and 0x12 in 2.
    switch (mode)
    {
        case eLVDSMode1:
            output = 0x0C;
            break;
        case eLVDSMode2:
            output = 0x15;
            break;
        case eLVDSMode4:
            output = 0x12;
            break;
        default:
            VLN_ASSERT(false);
            return LStatus_FAIL;
    }
    // Replaces the six lowest bits and keeps the other ten.
    value = static_cast<uint16_t>((value & ~sc_usLvdsOutputMask) | output);
    if (!VLN_ASSERT(WriteRegister(session, sc_uiRegLvdsConfig, value) >= 0))
        return LStatus_FAIL;
    // The LVDS output restarts in the new width.
    if (!VLN_ASSERT(WriteRegister(session, sc_uiRegLvdsControl, sc_usLvdsRestart) >= 0))
        return LStatus_FAIL;
    // Restart and run values differ in bit 0x0200 alone; it stays set for 100 ms before the run
    // value clears it.
    m_roServices.m_poServicesCore->m_poOs->SleepMilliSeconds(100);
    const LStatus status = WriteRegister(session, sc_uiRegLvdsControl, sc_usLvdsRun);
    if (!VLN_ASSERT(status >= 0))
        return LStatus_FAIL;
    // Recorded after all three writes have succeeded, so a failure on the way keeps the former
    // mode here.
    m_eLvdsMode = mode;
    return status;
}

void XDevDecoderStdp4020::SoftReset()
{
    XI2cDevAuto session(m_oI2cDev);
    uint16_t value = 0;
    if (!VLN_ASSERT(ReadRegister(session, sc_uiRegControl, value) >= 0))
        return;
    // The reset bits are added to the value just read, so the rest of the control register is
    // kept. Errors are asserted but cannot reach the caller.
    VLN_ASSERT(WriteRegister(session, sc_uiRegControl, static_cast<uint16_t>(value | sc_usSoftResetBits)) >= 0);
}

LStatus XDevDecoderStdp4020::HandleInterrupt()
{
    // No interrupt is served here; a source change shows up through DetectSource.
    return LStatus_UNSUPPORTED;
}
