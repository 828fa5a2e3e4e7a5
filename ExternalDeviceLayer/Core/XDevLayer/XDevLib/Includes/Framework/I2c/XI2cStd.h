// The byte-level transfer protocol shared by the standard masters (XI2cStd)
// and the master whose SCL and SDA lines are also I/O pins guarding the bus
// (XI2cStdHw).
//
// Write: START, address & 0xFE, sub-address bytes, data bytes, STOP.
// Read:  START, [address & 0xFE, sub-address bytes, repeated START,]
//        address | 1, count bytes (ACK each but the last, NACK the last), STOP.
// In a segment: START, segment address & 0xFE, segment, then the Write or
// Read above with its START sent as a repeated START.
// The first failing primitive ends the transfer with a STOP (unless it
// returned -2, an invalid line state) and its result is returned.
#pragma once

#include "OsServices.h"
#include "XHwAccess.h"
#include "XI2c.h"
#include "XIoPin.h"

class XI2cStd : public XI2c
{
public:
    // Line levels of the bit-banged master.
    enum EI2cState : int
    {
        eI2cLow = 0,
        eI2cHigh = 1,
    };

    XI2cStd(OsServices& os, const CMString& name, unsigned int maxFrequencyHz);
    ~XI2cStd() override {}

    LStatus Write(unsigned int session, unsigned int deviceAddress, unsigned int subAddressSize,
                  unsigned int subAddress, unsigned char const* data, unsigned int count) override;
    LStatus Read(unsigned int session, unsigned int deviceAddress, unsigned int subAddressSize, unsigned int subAddress,
                 unsigned char* data, unsigned int count) override;

    virtual LStatus I2CFrequencyInit(unsigned int frequencyHz) = 0;
    virtual LStatus I2cStart() = 0;
    virtual LStatus I2cStop() = 0;
    virtual LStatus I2CGetByteSendAck(unsigned char* byte) = 0;
    virtual LStatus I2CGetByteSendNack(unsigned char* byte) = 0;
    virtual LStatus I2CSendByteWaitAck(unsigned char byte) = 0;
    virtual LStatus I2CSendByteWaitNack(unsigned char byte) = 0;

    // A new, nonzero session identifier.
    unsigned int GenerateI2cBusSessionId();
    LStatus I2CSendReadAddress(unsigned int address);
    LStatus I2CSendWriteAddress(unsigned int address);
    LStatus I2CSendOffset(unsigned int size, unsigned int value);

protected:
    // STOP unless the failure was an invalid line state; returns status.
    LStatus EndFailed(LStatus status);

    LStatus WriteTransfer(unsigned int session, const SSegment* segment, unsigned int deviceAddress,
                          unsigned int subAddressSize, unsigned int subAddress, unsigned char const* data,
                          unsigned int count) override;
    LStatus ReadTransfer(unsigned int session, const SSegment* segment, unsigned int deviceAddress,
                         unsigned int subAddressSize, unsigned int subAddress, unsigned char* data,
                         unsigned int count) override;

private:
    // START, the segment address and the segment; the transfer's START that
    // follows is a repeated START.
    LStatus SendSegment(const SSegment& segment);

protected:
    unsigned int m_uiSessionId;
    OsServices* m_poOsServices;
};

class XI2cStdHw : public XI2cStd
{
public:
    XI2cStdHw(OsServices& os, XHwAccess& hwAccess, XIoPin& scl, XIoPin& sda, const CMString& name,
              unsigned int maxFrequencyHz);
    ~XI2cStdHw() override {}

    LStatus Open(unsigned int& session, unsigned int frequencyHz, unsigned int timeoutMs) override;
    LStatus Close(unsigned int session) override;

    LStatus I2CGetByteSendAck(unsigned char* byte) override { return I2CGetByteSendAckOrNack(1, byte); }
    LStatus I2CGetByteSendNack(unsigned char* byte) override { return I2CGetByteSendAckOrNack(0, byte); }
    LStatus I2CSendByteWaitAck(unsigned char byte) override { return I2CSendByteWaitAckOrNack(1, byte); }
    LStatus I2CSendByteWaitNack(unsigned char byte) override { return I2CSendByteWaitAckOrNack(0, byte); }

    virtual LStatus EnableMasterI2c();
    virtual LStatus DisableMasterI2c();
    virtual LStatus MaskMiscInterrupt() = 0;
    virtual LStatus UnMaskMiscInterrupt() = 0;
    virtual LStatus MaskI2cInterrupt() = 0;
    // 1 when the controller signalled completion.
    virtual int WaitForInterrupt() = 0;
    virtual LStatus ClearIntFlag() = 0;
    virtual LStatus EnableI2cModule() = 0;
    virtual LStatus DisableI2cModule() = 0;
    // 1 when idle.
    virtual int WaitForBusIdle() = 0;
    virtual LStatus I2CGetByteSendAckOrNack(int ack, unsigned char* byte) = 0;
    virtual LStatus I2CSendByteWaitAckOrNack(int ack, unsigned char byte) = 0;
    // 1 when ready.
    virtual int WaitForMasterReady() = 0;

    LStatus RestartI2cModule();

protected:
    OsServices& m_poOsServicesHw;
    XHwAccess& m_poHwAccess;
    XIoPin& m_poSclIoPin;
    XIoPin& m_poSdaIoPin;
    unsigned int m_bStartPending;
    unsigned int m_bInTransaction;
    unsigned int m_uiSdaPinSessionId;
    unsigned int m_uiSclPinSessionId;
};
