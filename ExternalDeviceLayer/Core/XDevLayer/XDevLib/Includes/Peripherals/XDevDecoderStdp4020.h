// The STDP4020 DisplayPort receiver chip in front of a board FPGA: it ends
// the DisplayPort link and sends the pixels to the FPGA over LVDS. The
// driver resets the chip through a board pin, reads the chip's view of the
// incoming stream and sets its LVDS output width (1, 2 or 4 pixels per LVDS
// clock). Only the DisplayPort decoder over it calls it; it implements no
// decoder interface.
//
//   XIoPinCtrl reset(pin, XIoPin::eStateLow, XIoPin::eStateHigh);   // Enable releases
//   XDevDecoderStdp4020 chip(services, "Stdp4020", bus, 400000, 0x90, reset);
//   chip.Reset(1);                                // 50 ms in reset, 1000 ms to start
//   tagLVideo_VidParam timing = {};  int stable = 0;
//   chip.DetectSource(timing, stable);
//
// Registers: one-byte numbers, 16-bit values sent most significant byte
// first. Not thread-safe: called on the caller's thread by its decoder and by
// the context's reset; the bus serialises sessions.
#pragma once

#include <cstdint>

#include "CMString.h"
#include "LApiTypes.h"
#include "LStatus.h"
#include "XDev.h"
#include "XI2cDev.h"

class XServices;
class XIoPinCtrl;

class XDevDecoderStdp4020 : public XDev
{
public:
    enum ELVDSMode : int
    {
        eLVDSMode1 = 1,
        eLVDSMode2 = 2,
        eLVDSMode4 = 4,
    };

    static constexpr unsigned int sc_uiRegControl = 0x01;
    static constexpr unsigned int sc_uiRegInputStatus = 0x1D;
    static constexpr unsigned int sc_uiRegHActive = 0x1E;
    static constexpr unsigned int sc_uiRegVActive = 0x1F;
    static constexpr unsigned int sc_uiRegHTotal = 0x20;
    static constexpr unsigned int sc_uiRegVTotal = 0x21;
    static constexpr unsigned int sc_uiRegLvdsConfig = 0x3A;
    static constexpr unsigned int sc_uiRegLvdsControl = 0x72;

    XDevDecoderStdp4020(XServices& services, CMString name, XI2c& bus, unsigned int busFrequencyHz,
                        unsigned char i2cAddress, XIoPinCtrl& resetControl);
    ~XDevDecoderStdp4020() override;

    // full: 50 ms in reset, then 1000 ms for the chip to start; 0 either way.
    LStatus Reset(int full) override;

    // Stream state into a record the caller zeroed; stable as the caller set
    // it unless read. Always 0: bus failures are only reported.
    LStatus DetectSource(tagLVideo_VidParam& timing, int& stable);
    // The mode the chip reads back (1 after a failure).
    ELVDSMode GetLVDSMode();
    // 0 or more on success, -1 on failure (the recorded mode kept).
    LStatus SetLVDSMode(ELVDSMode mode);
    void SoftReset();
    // The chip's interrupt is not used: -10.
    LStatus HandleInterrupt();

    // Inside an open session: the bus status, or -1 with value 0 when the
    // session is not open.
    static LStatus ReadRegister(XI2cDevAuto& session, unsigned int reg, uint16_t& value);
    static LStatus WriteRegister(XI2cDevAuto& session, unsigned int reg, uint16_t value);
    static uint16_t SwapWord(uint16_t value) { return static_cast<uint16_t>(value << 8 | value >> 8); }

    ELVDSMode GetRecordedLVDSMode() const { return m_eLvdsMode; }
    const CMString& GetName() const { return m_strName; }

private:
    XServices& m_roServices;
    CMString m_strName;
    XI2cDev m_oI2cDev;
    XIoPinCtrl& m_roResetControl;
    ELVDSMode m_eLvdsMode;
};
