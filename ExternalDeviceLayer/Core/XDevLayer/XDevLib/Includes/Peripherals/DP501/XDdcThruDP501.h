// The DDC bus of a DP501 output: the monitor's EDID (device 0xA0/0xA1) read
// through the transmitter's DDC pass-through, over the AUX channel in
// DisplayPort mode. Open powers an unpowered transmitter, opens a session on
// the transmitter's bus and turns the pass-through on; every transfer until
// Close runs in that session; Close turns the pass-through off.
//
//   unsigned int session = 0;
//   ddc.Open(session, 100000, 1000);
//   ddc.Read(session, 0xA0, 1, 0, edid, 128);
//   ddc.Close(session);
//
// Open takes the transmitter's driver mutex before the bus session; Close
// repairs a failed pass-through only after closing its own bus session, so a
// hot-plug handler waiting for the bus never deadlocks with a DDC user, and
// the repair stops the transmitter's interrupt line (waiting for a handling
// in progress) before it takes the driver mutex that handling needs.
#pragma once

#include "XI2c.h"

class XDevEncoderDP501;
class XI2cDev;

class XDdcThruDP501 : public XI2c
{
public:
    static constexpr unsigned int sc_uiMaxFrequencyHz = 100000;

    XDdcThruDP501(const CMString& name, XDevEncoderDP501& transmitter);
    ~XDdcThruDP501() override {}

    LStatus Open(unsigned int& session, unsigned int frequencyHz, unsigned int timeoutMs) override;
    LStatus Close(unsigned int session) override;
    LStatus Write(unsigned int session, unsigned int deviceAddress, unsigned int subAddressSize,
                  unsigned int subAddress, unsigned char const* data, unsigned int count) override;
    LStatus Read(unsigned int session, unsigned int deviceAddress, unsigned int subAddressSize, unsigned int subAddress,
                 unsigned char* data, unsigned int count) override;
    unsigned int GetSclSessionId(unsigned int session) override;
    unsigned int GetSdaSessionId(unsigned int session) override;
    LStatus GetSclState(unsigned int session, XIoPin::EPinState& state) override;
    LStatus SetSclState(unsigned int session, XIoPin::EPinState state) override;
    LStatus GetSdaState(unsigned int session, XIoPin::EPinState& state) override;
    LStatus SetSdaState(unsigned int session, XIoPin::EPinState state) override;

private:
    // After a failed close: the transmitter's power is reset and the timing
    // and power state in force before it are applied again.
    void RepairTransmitter();

    XDevEncoderDP501* m_poTransmitter;
    XI2c* m_poBus;
    XI2cDev* m_poPage0;
};
