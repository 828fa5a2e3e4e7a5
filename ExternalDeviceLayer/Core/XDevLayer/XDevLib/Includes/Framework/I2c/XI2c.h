// An I2C bus as every driver sees it. A bus is used inside a session:
//
//   unsigned int session = 0;
//   if (bus.Open(session, 100000, 20000) == LStatus_OK)
//   {
//       bus.Write(session, 0x98, 1, 0x10, data, 2);   // device 0x98, register 0x10
//       bus.Close(session);
//   }
//
// Opens nest on the thread that holds the bus (same id, counted); another
// thread waits up to its time-out. The device address is the 8-bit address in
// write form; the sub-address (register number) is sent most significant
// byte first, subAddressSize (0 to 4) bytes of it.
//
// WriteInSegment and ReadInSegment (session, segmentAddress, segment,
// deviceAddress, offset, data, count) reach a segment above the first 256 bytes
// of an E-DDC sink, whose segment pointer (segmentAddress, 0x60) is back to 0
// at every STOP: the segment write and the transfer are one transaction,
// START, segmentAddress, segment, repeated START, then the transfer as Write
// or Read gives it with a one-byte offset. A bus that cannot join them
// returns LStatus_UNSUPPORTED. The segment pointer is one byte: a segment
// above 0xFF is refused (LStatus_INVALID_PARAM) before any transfer.
#pragma once

#include "CMString.h"
#include "LStatus.h"
#include "XIoPin.h"
#include "XObject.h"

class XI2c : public XObject
{
public:
    XI2c(const CMString& name, unsigned int maxFrequencyHz)
        : m_iOpenCount(0), m_oName(name), m_uiMaxFreqInHz(maxFrequencyHz)
    {
    }
    ~XI2c() override {}

    virtual void SetMaxFreqInKHz(unsigned int kHz) { m_uiMaxFreqInHz = kHz * 1000; }
    virtual void SetMaxFreqInHz(unsigned int hz) { m_uiMaxFreqInHz = hz; }
    virtual unsigned int GetMaxFreqInKHz() const { return m_uiMaxFreqInHz / 1000; }
    virtual unsigned int GetMaxFreqInHz() const { return m_uiMaxFreqInHz; }
    virtual LStatus Open(unsigned int& session, unsigned int frequencyHz, unsigned int timeoutMs) = 0;
    virtual LStatus Close(unsigned int session) = 0;
    virtual LStatus Write(unsigned int session, unsigned int deviceAddress, unsigned int subAddressSize,
                          unsigned int subAddress, unsigned char const* data, unsigned int count) = 0;
    virtual LStatus Read(unsigned int session, unsigned int deviceAddress, unsigned int subAddressSize,
                         unsigned int subAddress, unsigned char* data, unsigned int count) = 0;
    virtual LStatus WriteInSegment(unsigned int session, unsigned int segmentAddress, unsigned int segment,
                                   unsigned int deviceAddress, unsigned int offset, unsigned char const* data,
                                   unsigned int count)
    {
        if (segmentAddress > 0xFF || segment > 0xFF)
            return LStatus_INVALID_PARAM;
        const SSegment selected = {segmentAddress, segment};
        return WriteTransfer(session, &selected, deviceAddress, 1, offset, data, count);
    }
    virtual LStatus ReadInSegment(unsigned int session, unsigned int segmentAddress, unsigned int segment,
                                  unsigned int deviceAddress, unsigned int offset, unsigned char* data,
                                  unsigned int count)
    {
        if (segmentAddress > 0xFF || segment > 0xFF)
            return LStatus_INVALID_PARAM;
        const SSegment selected = {segmentAddress, segment};
        return ReadTransfer(session, &selected, deviceAddress, 1, offset, data, count);
    }
    // Pin sessions of the two lines, for the holder of the bus session.
    virtual unsigned int GetSclSessionId(unsigned int) { return 0; }
    virtual unsigned int GetSdaSessionId(unsigned int) { return 0; }
    virtual LStatus GetSclState(unsigned int, XIoPin::EPinState&) { return LStatus_UNSUPPORTED; }
    virtual LStatus SetSclState(unsigned int, XIoPin::EPinState) { return LStatus_UNSUPPORTED; }
    virtual LStatus GetSdaState(unsigned int, XIoPin::EPinState&) { return LStatus_UNSUPPORTED; }
    virtual LStatus SetSdaState(unsigned int, XIoPin::EPinState) { return LStatus_UNSUPPORTED; }

    const CMString& GetName() const { return m_oName; }
    int GetOpenCount() const { return m_iOpenCount; }

    XI2c(const XI2c&) = delete;
    XI2c& operator=(const XI2c&) = delete;

protected:
    // A segment that a master selects before a transfer, in the same
    // transaction: the segment pointer's address and the segment number.
    struct SSegment
    {
        unsigned int m_uiAddress;
        unsigned int m_uiSegment;
    };
    // Write and Read after the segment (null: none) in the same transaction;
    // a master that can join them overrides both.
    virtual LStatus WriteTransfer(unsigned int, const SSegment*, unsigned int, unsigned int, unsigned int,
                                  unsigned char const*, unsigned int)
    {
        return LStatus_UNSUPPORTED;
    }
    virtual LStatus ReadTransfer(unsigned int, const SSegment*, unsigned int, unsigned int, unsigned int,
                                 unsigned char*, unsigned int)
    {
        return LStatus_UNSUPPORTED;
    }

    int m_iOpenCount;
    CMString m_oName;
    unsigned int m_uiMaxFreqInHz;
};
