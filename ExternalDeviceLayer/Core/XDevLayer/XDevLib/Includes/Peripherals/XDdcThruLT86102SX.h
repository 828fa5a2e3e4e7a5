// The DDC bus of one LT86102SX splitter output: an XI2c whose reads of the
// monitor's EDID (device 0xA0) go out through the chip's DDC master, 32 bytes
// at a time, over the splitter's own I2C device. Writes are refused (-10).
//
//   unsigned int session = 0;
//   XI2c& ddc = *splitter.GetDdcBus(0);
//   if (ddc.Open(session, 100000, 20000) == LStatus_OK)
//   {
//       ddc.Read(session, 0xA0, 1, 0, edid, 128);   // chip offsets 0, 32, 64, 96
//       ddc.Close(session);
//   }
//
// Sessions: one owner thread at a time; its opens nest. Only the owner may
// read, with the open session's id. The bus's session lock guards the open
// count, id and owner; a read holds the splitter's DDC lock throughout, so
// the reads of the splitter's two buses never interleave on the one master.
#pragma once

#include "CMString.h"
#include "XI2c.h"
#include "XI2cOwnerSession.h"

class XDevSplitterLT86102SX;
class OsServices;

class XDdcThruLT86102SX : public XI2c
{
public:
    static constexpr unsigned int sc_uiEdidDevice = 0xA0;
    static constexpr unsigned int sc_uiChunkSize = 32;
    static constexpr unsigned int sc_uiMaxRetries = 5;
    static constexpr unsigned int sc_uiCommandWaitMs = 20;
    static constexpr unsigned int sc_uiRetryWaitMs = 30;
    static constexpr unsigned char sc_ucFifoReady = 0xA0;
    static constexpr unsigned char sc_ucStatusReady = 1;

    // index 0 or 1: the splitter output.
    XDdcThruLT86102SX(const CMString& name, unsigned int maxFrequencyHz, unsigned int index,
                      XDevSplitterLT86102SX& splitter);
    ~XDdcThruLT86102SX() override;

    // The frequency is not used. 0 and the id, or -1 after the time-out.
    LStatus Open(unsigned int& session, unsigned int frequencyHz, unsigned int timeoutMs) override;
    // 0, or -1 for a wrong id or a bus that is not open.
    LStatus Close(unsigned int session) override;
    // -10: the monitor's DDC is read-only through the splitter.
    LStatus Write(unsigned int session, unsigned int deviceAddress, unsigned int subAddressSize,
                  unsigned int subAddress, unsigned char const* data, unsigned int count) override;
    // count bytes of the monitor's EDID from offset (chip offsets wrap at 256):
    // the last FIFO read's status; -1 for a device other than 0xA0 (no
    // report), a bus not open, a session not held by the calling thread, a
    // null buffer, a size of 0, or a chunk that never became ready.
    LStatus Read(unsigned int session, unsigned int deviceAddress, unsigned int subAddressSize, unsigned int subAddress,
                 unsigned char* data, unsigned int count) override;

    unsigned int GetIndex() const { return m_uiIndex; }
    unsigned int GetSessionId() const { return m_oSession.GetSessionId(); }
    int GetSessionOpenCount() const { return m_oSession.GetOpenCount(); }

private:
    LStatus SetUpMaster();
    LStatus ReadChunk(unsigned char offset, unsigned char* chunk);
    LStatus Sleep(unsigned int ms);

    XDevSplitterLT86102SX& m_roSplitter;
    OsServices& m_roOs;
    const unsigned int m_uiIndex;
    XI2cOwnerSession m_oSession;
};
