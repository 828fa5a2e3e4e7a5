/*
 * Supplies the defaults and shared helpers on which concrete FPGA clients build. Optional features
 * answer with LStatus_UNSUPPORTED until a subclass overrides them. The temperature path opens an
 * I2C session, reads two bytes and passes them to ConvertTemperature. EDID pairs are kept in a
 * list and fetched by position, in the order they were added.
 */
#include "XDevFpgaClient.h"

#include "CMArrayTryAdd.h"
#include "VlnAssert.h"
#include "XI2cDev.h"

XDevFpgaClient::XDevFpgaClient() : XDev(eTypeFpgaClient), m_poEeprom(nullptr) {}

XDevFpgaClient::~XDevFpgaClient()
{
    m_daoDdcEdid.SetSize(0);
    m_dapoResetDependancies.SetSize(0);
}

LStatus XDevFpgaClient::Reset(int mode)
{
    return XDev::Reset(mode);
}

LStatus XDevFpgaClient::SetClkSel(EClkSel)
{
    // Any selection is accepted and ignored, so callers see success rather than an unsupported
    // feature.
    return LStatus_OK;
}

LStatus XDevFpgaClient::FineAdjustPll(uint32_t, uint32_t)
{
    // Calling this on a client without the feature is reported by the assertion, unlike the DIP
    // switch and phase defaults, which refuse quietly.
    VLN_ASSERT(false);
    return LStatus_UNSUPPORTED;
}

LStatus XDevFpgaClient::FineAdjustValues(uint32_t, uint32_t&, uint32_t&, uint32_t) const
{
    VLN_ASSERT(false);
    return LStatus_UNSUPPORTED;
}

LStatus XDevFpgaClient::GetDipSwitchValue(unsigned char&)
{
    return LStatus_UNSUPPORTED;
}

LStatus XDevFpgaClient::WritePhase(unsigned char)
{
    return LStatus_UNSUPPORTED;
}

void XDevFpgaClient::AddDdcEdid(XDdcEdid* ddcEdid, XEdidOverrideCtrl* overrideCtrl)
{
    SDdcBus_EdidOverride pair;
    pair.m_poDdcEdid = ddcEdid;
    pair.m_poEdidOverrideCtrl = overrideCtrl;
    // A pair the list could not take is not found by GetDdcEdid (reported).
    VLN_ASSERT(CMArray_TryAdd(m_daoDdcEdid, pair));
}

void XDevFpgaClient::GetDdcEdid(uint32_t n, XDdcEdid*& ddcEdid, XEdidOverrideCtrl*& overrideCtrl) const
{
    // Past the end of the list both outputs keep the caller's values, so set them to null
    // beforehand to detect a miss.
    if (n >= static_cast<uint32_t>(m_daoDdcEdid.GetCount()))
        return;
    const SDdcBus_EdidOverride& pair = m_daoDdcEdid[static_cast<int>(n)];
    ddcEdid = pair.m_poDdcEdid;
    overrideCtrl = pair.m_poEdidOverrideCtrl;
}

uint32_t XDevFpgaClient::ConvertTemperature(unsigned char lowByte, unsigned char highByte)
{
    // The reading sits in the upper 12 bits, low byte first. Bytes 0x50, 0x12 give raw 0x1250,
    // code 0x125 = 293, and 293 * 12304 / 1000 = 3605. Multiplying first keeps precision, and the
    // largest code, 4095, still fits in 32 bits.
    const uint32_t raw = static_cast<uint32_t>(lowByte) + 256u * static_cast<uint32_t>(highByte);
    const uint32_t code = raw >> 4;
    return code * 12304u / 1000u;
}

XI2cDev* XDevFpgaClient::CreateI2cDev(XI2c& bus, unsigned int i2cAddress)
{
    // The caller owns the returned device and must delete it.
    return new XI2cDev(bus, i2cAddress, sc_uiRegNumberSize);
}

LStatus XDevFpgaClient::ReadTemperatureRegister(XI2cDev& device, unsigned int reg, uint32_t& temperature)
{
    XI2cDevAuto session(device);
    if (!VLN_ASSERT(session.IsOpened()))
        return LStatus_FAIL;
    unsigned char raw[2] = {0, 0};
    const LStatus status = session.Read(reg, raw, 2);
    if (!VLN_ASSERT(LSUCCESS(status)))
        return status;
    temperature = ConvertTemperature(raw[0], raw[1]);
    return LStatus_OK;
}

LStatus XDevFpgaClient::PllFineAdjustRange(uint32_t index, uint32_t count, uint32_t maxValue, uint32_t& low,
                                           uint32_t& high)
{
    // Valid indexes run from 0 to count - 1; on failure low and high are not set.
    if (!VLN_ASSERT(index < count))
        return LStatus_FAIL;
    low = 0;
    high = maxValue;
    return LStatus_OK;
}
