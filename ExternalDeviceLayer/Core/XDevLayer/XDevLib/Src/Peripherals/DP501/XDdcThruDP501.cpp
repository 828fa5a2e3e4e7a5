#include "XDdcThruDP501.h"

#include "VlnAssert.h"
#include "XDevEncoderDP501.h"
#include "XDevEncoderDP501Private.h"

namespace
{

bool IsMonitorAddress(unsigned int deviceAddress)
{
    return (deviceAddress & 0xFE) == 0xA0;
}

} // namespace

XDdcThruDP501::XDdcThruDP501(const CMString& name, XDevEncoderDP501& transmitter)
    : XI2c(name, sc_uiMaxFrequencyHz), m_poTransmitter(&transmitter), m_poBus(&transmitter.GetBus()),
      m_poPage0(&transmitter.GetPage0Dev())
{
}

LStatus XDdcThruDP501::Open(unsigned int& session, unsigned int, unsigned int timeoutMs)
{
    DP501_LOCK(*m_poTransmitter);
    int poweredHere = 0;
    VLN_STEP(m_poTransmitter->PowerPreamble(poweredHere));
    if (poweredHere)
        m_poTransmitter->InitPowerOn(nullptr); // a failure here leaves the pass-through to tell
    if (!VLN_ASSERT(m_poBus->Open(session, m_poPage0->m_uiFreqInHz, timeoutMs) >= 0))
        return LStatus_FAIL;
    const unsigned int device = m_poPage0->m_uiDeviceAddress;
    const unsigned int size = m_poPage0->m_uiSubAddressSize;
    unsigned char value = 0;
    LStatus status = m_poBus->Read(session, device, size, RegDP_P0_TOPCFG4::sc_uiSubAddress, &value, 1);
    if (status >= 0)
    {
        value &= ~0x01;
        status = m_poBus->Write(session, device, size, RegDP_P0_TOPCFG4::sc_uiSubAddress, &value, 1);
    }
    if (status >= 0)
        status = m_poBus->Read(session, device, size, RegDP_P0_TOPCFG0::sc_uiSubAddress, &value, 1);
    if (status >= 0)
    {
        value &= ~0x02;
        status = m_poBus->Write(session, device, size, RegDP_P0_TOPCFG0::sc_uiSubAddress, &value, 1);
    }
    if (!VLN_ASSERT(status >= 0))
    {
        m_poBus->Close(session);
        return status;
    }
    ++m_iOpenCount;
    return LStatus_OK;
}

LStatus XDdcThruDP501::Close(unsigned int session)
{
    const unsigned int device = m_poPage0->m_uiDeviceAddress;
    const unsigned int size = m_poPage0->m_uiSubAddressSize;
    unsigned char value = 0;
    LStatus status = m_poBus->Read(session, device, size, RegDP_P0_TOPCFG0::sc_uiSubAddress, &value, 1);
    if (status >= 0)
    {
        value |= 0x02;
        status = m_poBus->Write(session, device, size, RegDP_P0_TOPCFG0::sc_uiSubAddress, &value, 1);
    }
    if (status >= 0)
        status = m_poBus->Read(session, device, size, RegDP_P0_TOPCFG4::sc_uiSubAddress, &value, 1);
    if (status >= 0)
    {
        value |= 0x01;
        status = m_poBus->Write(session, device, size, RegDP_P0_TOPCFG4::sc_uiSubAddress, &value, 1);
    }
    if (status >= 0)
        status = m_poBus->Read(session, device, size, RegDP_P0_LINK_IRQ::sc_uiSubAddress, &value, 1);
    if (status >= 0 && (value & eDP501IrqAuxError) != 0)
    {
        unsigned char train = 0;
        status = m_poBus->Read(session, device, size, RegDP_P0_SW_TRAIN_CTRL::sc_uiSubAddress, &train, 1);
        if (status >= 0 && (train & 0x01) != 0)
        {
            unsigned char pulse = 0x80;
            status = m_poBus->Write(session, device, size, RegDP_P0_SWRST::sc_uiSubAddress, &pulse, 1);
            pulse = 0x00;
            if (status >= 0)
                status = m_poBus->Write(session, device, size, RegDP_P0_SWRST::sc_uiSubAddress, &pulse, 1);
        }
        unsigned char clear = eDP501IrqAuxError;
        if (status >= 0)
            status = m_poBus->Write(session, device, size, RegDP_P0_LINK_IRQ::sc_uiSubAddress, &clear, 1);
    }
    // Turned off or not, this user's pass-through ends here: a failed close
    // must not leave the bus forwarding transfers with nothing open.
    if (m_iOpenCount > 0)
        --m_iOpenCount;
    if (!VLN_ASSERT(status >= 0))
    {
        // The bus session ends first: the repair takes the driver mutex,
        // which a hot-plug handler waiting for this bus may hold.
        const LStatus closed = m_poBus->Close(session);
        RepairTransmitter();
        return closed < 0 ? LStatus_FAIL : status;
    }
    return m_poBus->Close(session) < 0 ? LStatus_FAIL : status;
}

void XDdcThruDP501::RepairTransmitter()
{
    XDevEncoderDP501& dp = *m_poTransmitter;
    // The interrupt line stops before the driver mutex is taken: a hot-plug
    // handling in progress (a monitor pulled out fails the close and
    // interrupts at once) needs that mutex to end.
    LStatus reset = dp.StopInterrupt();
    DP501_LOCK(dp);
    // The power reset forgets the stored timing: the timing and power state
    // in force are kept here, stored again and applied again, so the link
    // is trained at the rate that timing needs.
    const tagLVideo_VidParam vidParam = dp.m_oVidParam;
    const LVideoOut_PowerState powerState = dp.m_ePowerState;
    if (reset >= 0)
        reset = dp.PowerRestart();
    dp.m_oVidParam = vidParam;
    dp.m_ePowerState = powerState;
    if (reset >= 0)
        dp.RestoreState();
}

LStatus XDdcThruDP501::Write(unsigned int session, unsigned int deviceAddress, unsigned int subAddressSize,
                             unsigned int subAddress, unsigned char const* data, unsigned int count)
{
    if (!IsMonitorAddress(deviceAddress))
        return LStatus_FAIL;
    // Without an open pass-through the transfer would reach the bus's other
    // devices: refused.
    if (!VLN_ASSERT(m_iOpenCount > 0))
        return LStatus_FAIL;
    return m_poBus->Write(session, deviceAddress, subAddressSize, subAddress, data, count);
}

LStatus XDdcThruDP501::Read(unsigned int session, unsigned int deviceAddress, unsigned int subAddressSize,
                            unsigned int subAddress, unsigned char* data, unsigned int count)
{
    if (!VLN_ASSERT(m_iOpenCount > 0))
        return LStatus_FAIL;
    if (!IsMonitorAddress(deviceAddress))
        return LStatus_FAIL;
    return m_poBus->Read(session, deviceAddress, subAddressSize, subAddress, data, count);
}

unsigned int XDdcThruDP501::GetSclSessionId(unsigned int session)
{
    return m_poBus->GetSclSessionId(session);
}

unsigned int XDdcThruDP501::GetSdaSessionId(unsigned int session)
{
    return m_poBus->GetSdaSessionId(session);
}

LStatus XDdcThruDP501::GetSclState(unsigned int session, XIoPin::EPinState& state)
{
    return m_poBus->GetSclState(session, state);
}

LStatus XDdcThruDP501::SetSclState(unsigned int session, XIoPin::EPinState state)
{
    return m_poBus->SetSclState(session, state);
}

LStatus XDdcThruDP501::GetSdaState(unsigned int session, XIoPin::EPinState& state)
{
    return m_poBus->GetSdaState(session, state);
}

LStatus XDdcThruDP501::SetSdaState(unsigned int session, XIoPin::EPinState state)
{
    return m_poBus->SetSdaState(session, state);
}
