/*
 * Keeps the state of a DVO output in memory: Enable checks and stores the video parameters and
 * power state, and no method here writes a register. SetPowerState passes the stored values to
 * ReEnable, and GetCRC fails whatever the state.
 */
#include "XDevDvoFpga.h"

#include <cstring>

#include "VlnAssert.h"

XDevDvoFpga::XDevDvoFpga() : m_ePowerState(static_cast<LVideoOut_PowerState>(0)), m_oVidParam() {}

LStatus XDevDvoFpga::Validate(const tagLVideo_VidParam& vidParam, LVideoOut_PowerState powerState) const
{
    const uint32_t state = powerState;
    // A power state is 0 or one single bit up to 16, so a combination such as 3 is refused.
    const bool knownState = state == 0 || state == 1 || state == 2 || state == 4 || state == 8 || state == 16;
    if (vidParam.uiPixelClockKHz > sc_uiMaxPixelClockKHz || !knownState)
        return LStatus_INVALID_PARAM;
    return LStatus_OK;
}

LStatus XDevDvoFpga::Enable(const tagLVideo_VidParam& vidParam, LVideoOut_PowerState powerState)
{
    const LStatus status = Validate(vidParam, powerState);
    if (!VLN_ASSERT(status >= 0))
        return status;
    m_ePowerState = powerState;
    m_oVidParam = vidParam;
    return LStatus_OK;
}

LStatus XDevDvoFpga::Disable()
{
    // The video parameters stay, so a later SetPowerState still has them to pass to ReEnable.
    m_ePowerState = static_cast<LVideoOut_PowerState>(0);
    return LStatus_OK;
}

LStatus XDevDvoFpga::SetPowerState(LVideoOut_PowerState powerState)
{
    return ReEnable(m_ePowerState, m_oVidParam, powerState);
}

LStatus XDevDvoFpga::GetPowerState(LVideoOut_PowerState& powerState) const
{
    powerState = m_ePowerState;
    return LStatus_OK;
}

LStatus XDevDvoFpga::GetCRC(uint32_t&)
{
    return LStatus_FAIL;
}

LStatus XDevDvoFpga::Reset(int flag)
{
    m_ePowerState = static_cast<LVideoOut_PowerState>(0);
    std::memset(&m_oVidParam, 0, sizeof(m_oVidParam));
    if (flag != 0 && Disable() < 0)
        return LStatus_FAIL;
    return LStatus_OK;
}
