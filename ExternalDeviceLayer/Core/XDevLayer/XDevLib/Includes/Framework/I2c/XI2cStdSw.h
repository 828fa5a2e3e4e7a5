// An I2C master that toggles two I/O pins. A line is driven low by setting
// its pin low and released (pulled high) by making the pin an input; it is
// read by making the pin an input and reading it. Delays are derived from the
// half period h (ns): a half wait is h / 1024 us, a quarter (h / 2) / 1024 us.
#pragma once

#include "XI2cStd.h"

class XI2cStdSw : public XI2cStd
{
public:
    XI2cStdSw(OsServices& os, XIoPin& scl, XIoPin& sda, const CMString& name, unsigned int maxFrequencyHz);
    ~XI2cStdSw() override {}

    LStatus Open(unsigned int& session, unsigned int frequencyHz, unsigned int timeoutMs) override;
    LStatus Close(unsigned int session) override;
    unsigned int GetSclSessionId(unsigned int session) override;
    unsigned int GetSdaSessionId(unsigned int session) override;
    LStatus GetSclState(unsigned int pinSession, XIoPin::EPinState& state) override;
    LStatus SetSclState(unsigned int pinSession, XIoPin::EPinState state) override;
    LStatus GetSdaState(unsigned int pinSession, XIoPin::EPinState& state) override;
    LStatus SetSdaState(unsigned int pinSession, XIoPin::EPinState state) override;

    LStatus I2CFrequencyInit(unsigned int frequencyHz) override;
    LStatus I2cStart() override;
    LStatus I2cStop() override;
    LStatus I2CGetByteSendAck(unsigned char* byte) override;
    LStatus I2CGetByteSendNack(unsigned char* byte) override;
    LStatus I2CSendByteWaitAck(unsigned char byte) override;
    LStatus I2CSendByteWaitNack(unsigned char byte) override;

    unsigned int GetHalfPeriodInNs() const { return m_uiHalfPeriodInNs; }

private:
    void HalfWait() const;
    void QuarterWait() const;
    LStatus SdaLow();
    LStatus SdaHigh();
    LStatus SclLow();
    LStatus SclHigh();
    // eI2cLow or eI2cHigh in level; -1 pin failure, -2 invalid pin state.
    LStatus ReadLine(XIoPin& pin, unsigned int session, EI2cState& level);
    LStatus SendByte(unsigned char byte);
    LStatus ReceiveByte(unsigned char* byte);
    LStatus SendAck();
    LStatus SendNack();
    // wantAck: success when the device acknowledges (else when it does not).
    LStatus WaitAckOrNack(bool wantAck);

    [[maybe_unused]] OsServices& m_poOsServicesSw;
    XIoPin& m_poSclIoPin;
    XIoPin& m_poSdaIoPin;
    unsigned int m_uiSdaPinSessionId;
    unsigned int m_uiSclPinSessionId;
    unsigned int m_uiFrequencyInHz;
    unsigned int m_uiHalfPeriodInNs;
};
