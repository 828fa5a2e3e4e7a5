// DVO of an output whose pins belong to a board FPGA: it only checks and keeps
// the timing and the power state; no hardware is touched.
#pragma once

#include <cstdint>

#include "LApiTypes.h"
#include "LStatus.h"
#include "XDevDvo.h"

class XDevDvoFpga : public XDevDvo
{
public:
    static constexpr uint32_t sc_uiMaxPixelClockKHz = 329999;

    XDevDvoFpga();
    ~XDevDvoFpga() override {}

    LStatus Reset(int flag) override;
    LStatus Validate(const tagLVideo_VidParam& vidParam, LVideoOut_PowerState powerState) const override;
    LStatus Enable(const tagLVideo_VidParam& vidParam, LVideoOut_PowerState powerState) override;
    LStatus Disable() override;
    LStatus SetPowerState(LVideoOut_PowerState powerState) override;
    LStatus GetPowerState(LVideoOut_PowerState& powerState) const override;
    // No CRC behind an FPGA: always LStatus_FAIL.
    LStatus GetCRC(uint32_t& crc) override;

    XDevDvoFpga(const XDevDvoFpga&) = delete;
    XDevDvoFpga& operator=(const XDevDvoFpga&) = delete;

private:
    LVideoOut_PowerState m_ePowerState;
    tagLVideo_VidParam m_oVidParam;
};
