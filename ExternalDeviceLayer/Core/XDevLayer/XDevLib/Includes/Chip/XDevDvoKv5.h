// One of the Kv5 chip's four DVO ports (index 0 to 3): output format from the
// timing's colour description, sync polarities, power states (pixel data and
// syncs on or off), pad enables, board-specific clock-delay settings chosen by
// pixel clock, and a CRC of the output.
//
// The board gives two register lists: the base list, written once before the
// first programming and used up to the pixel-clock threshold, and the
// high-clock list used above it. Each list may carry an entry for the port's
// clock-delay register (only the port's half is taken from it) and one for
// the port's DEM_DVOnCTL.
//
// The clock-delay, pin and bandwidth-status registers are shared by the four
// ports (and the pin registers by the FPGA ports): their read-modify-writes
// run under the context's shared-register spin lock.
#pragma once

#include <cstdint>

#include "LApiTypes.h"
#include "LStatus.h"
#include "XDevDvo.h"
#include "XInitRegisterArray.h"

class XHwAccess;
class XServices;
struct SHSpinLock;

class XDevDvoKv5 : public XDevDvo
{
public:
    static constexpr uint32_t sc_uiNbPorts = 4;
    static constexpr uint32_t sc_uiDefaultThresholdKHz = 100000;
    static constexpr uint32_t sc_uiMaxPixelClockKHz = 499999;

    // Registers.
    static constexpr uint32_t sc_uiDvoClkCtl1 = 0x204C;
    static constexpr uint32_t sc_uiDvoClkCtl2 = 0x2050;
    static constexpr uint32_t sc_uiDvo0Ctl = 0x209C; // + 4 x port
    static constexpr uint32_t sc_uiDvoPinCtl1 = 0x20AC;
    static constexpr uint32_t sc_uiDvoPinCtl2 = 0x20B0;
    static constexpr uint32_t sc_uiDvo0Crc = 0x20B8;     // + 8 x port
    static constexpr uint32_t sc_uiDvo0CrcMskN = 0x20BC; // + 8 x port
    static constexpr uint32_t sc_uiBwFailStatus = 0x22F8;

    XDevDvoKv5(XServices& services, unsigned int portIndex);
    XDevDvoKv5(XServices& services, unsigned int portIndex, const XInitRegisterArray& baseList,
               const XInitRegisterArray& highClockList, unsigned int thresholdKHz);
    ~XDevDvoKv5() override {}

    LStatus Reset(int flag) override;
    LStatus Validate(const tagLVideo_VidParam& vidParam, LVideoOut_PowerState powerState) const override;
    LStatus Enable(const tagLVideo_VidParam& vidParam, LVideoOut_PowerState powerState) override;
    LStatus Disable() override;
    LStatus SetPowerState(LVideoOut_PowerState powerState) override;
    LStatus GetPowerState(LVideoOut_PowerState& powerState) const override;
    // Fails, and clears the port's bandwidth-failure bit, when the port's
    // surface fetch missed its bandwidth since the last call.
    LStatus GetCRC(uint32_t& crc) override;

    bool ValidateVidParam(const tagLVideo_VidParam& vidParam) const;
    bool ValidatePowerState(LVideoOut_PowerState powerState) const;

    unsigned int GetPortIndex() const { return m_uiPortIndex; }

    XDevDvoKv5(const XDevDvoKv5&) = delete;
    XDevDvoKv5& operator=(const XDevDvoKv5&) = delete;

private:
    LStatus ApplyParam(const tagLVideo_VidParam& vidParam, LVideoOut_PowerState powerState);
    // The base list, the clock-delay register's entry limited to the port's half.
    LStatus WriteBaseList();
    uint32_t ClockRegister() const;
    uint32_t ClockHalf() const;
    // Clears the port's primary, overlay and video-input bandwidth-failure bits.
    LStatus ClearBandwidthFailures();
    SHSpinLock* SharedLock() const;
    // dvoformat of a timing's flag word; false for a combination the port
    // cannot send.
    static bool GetDvoFormat(uint32_t flags, uint32_t& format);

    XServices& m_roServices;
    XHwAccess& m_roHwAccess;
    const uint32_t m_uiPortIndex;
    const uint32_t m_uiThresholdKHz;
    XInitRegisterArray m_oBaseList;
    XInitRegisterArray m_oHighClockList;
    uint32_t m_bBaseListWritten;
    LVideoOut_PowerState m_ePowerState;
    tagLVideo_VidParam m_oVidParam;
};
