// I2C bus that records every transfer in the trace ring. Every operation is
// forwarded to the wrapped bus; Write and Read then add one record (code
// 0x1101 write, 0x1102 read) with the transfer's status, and so do their forms
// in a segment, recorded as the transfer at the device with a one-byte
// sub-address:
//
//   argument 1  Hex32  (session << 16) | ((device number & 0xFF) << 8) | (address & 0xFF)
//   argument 2         by sub-address size: 0 Chr8 'N', 1 Hex8, 2 Hex16, 4 Hex32, other Chr8 'E'
//   argument 3         Hex8 first data byte (after a read: the first byte received), Chr8 'N' for null data or a count
//   of 0
//
// Device numbers are taken in construction order, process-wide, across boards.
#pragma once

#include "XI2c.h"
#include "XTracesMgr.h"

class XTracesI2c : public XI2c
{
public:
    static constexpr unsigned short sc_usCodeWrite = 0x1101;
    static constexpr unsigned short sc_usCodeRead = 0x1102;

    XTracesI2c(XTracesMgr& tracesMgr, XI2c& bus);
    ~XTracesI2c() override {}

    void SetMaxFreqInKHz(unsigned int kHz) override { m_poI2c->SetMaxFreqInKHz(kHz); }
    void SetMaxFreqInHz(unsigned int hz) override { m_poI2c->SetMaxFreqInHz(hz); }
    unsigned int GetMaxFreqInKHz() const override { return m_poI2c->GetMaxFreqInKHz(); }
    unsigned int GetMaxFreqInHz() const override { return m_poI2c->GetMaxFreqInHz(); }
    LStatus Open(unsigned int& session, unsigned int frequencyHz, unsigned int timeoutMs) override
    {
        return m_poI2c->Open(session, frequencyHz, timeoutMs);
    }
    LStatus Close(unsigned int session) override { return m_poI2c->Close(session); }
    LStatus Write(unsigned int session, unsigned int deviceAddress, unsigned int subAddressSize,
                  unsigned int subAddress, unsigned char const* data, unsigned int count) override;
    LStatus Read(unsigned int session, unsigned int deviceAddress, unsigned int subAddressSize, unsigned int subAddress,
                 unsigned char* data, unsigned int count) override;
    LStatus WriteInSegment(unsigned int session, unsigned int segmentAddress, unsigned int segment,
                           unsigned int deviceAddress, unsigned int offset, unsigned char const* data,
                           unsigned int count) override;
    LStatus ReadInSegment(unsigned int session, unsigned int segmentAddress, unsigned int segment,
                          unsigned int deviceAddress, unsigned int offset, unsigned char* data,
                          unsigned int count) override;
    unsigned int GetSclSessionId(unsigned int session) override { return m_poI2c->GetSclSessionId(session); }
    unsigned int GetSdaSessionId(unsigned int session) override { return m_poI2c->GetSdaSessionId(session); }
    LStatus GetSclState(unsigned int pinSession, XIoPin::EPinState& state) override
    {
        return m_poI2c->GetSclState(pinSession, state);
    }
    LStatus SetSclState(unsigned int pinSession, XIoPin::EPinState state) override
    {
        return m_poI2c->SetSclState(pinSession, state);
    }
    LStatus GetSdaState(unsigned int pinSession, XIoPin::EPinState& state) override
    {
        return m_poI2c->GetSdaState(pinSession, state);
    }
    LStatus SetSdaState(unsigned int pinSession, XIoPin::EPinState state) override
    {
        return m_poI2c->SetSdaState(pinSession, state);
    }

    unsigned int GetDeviceId() const { return m_uiDeviceId; }
    XI2c* GetWrappedI2c() const { return m_poI2c; }

    // Next trace device number (plain integer: buses are built during board construction).
    static unsigned int m_uiNextDeviceId;

private:
    void Record(unsigned short code, unsigned int session, unsigned int deviceAddress, unsigned int subAddressSize,
                unsigned int subAddress, const unsigned char* data, unsigned int count, LStatus status);

    XI2c* m_poI2c;
    unsigned int m_uiDeviceId;
    XTracesMgr* m_poTracesMgr;
};
