// The EDID store of an HDMI input kept in a serial EEPROM beside its ADV7619
// receiver, presented as the input's DDC bus: the EDID is read and written at
// 0xA0 while the object reaches the EEPROM at its own address, keeps the
// receiver's internal EDID off, opens the EEPROM for writing through a bit of
// a board-FPGA register, copies every write to a mirror (the receiver's EDID
// map) and drops the hot-plug line around a write so the source reads the
// new EDID.
//
//   XI2cEdidEeprom ddc(fpga, "DDC_I2c1_0", adv, 0, 0xA6, ddcBus, advBus, 0x6C, 100000, fpgaBus, 0xD0);
//   unsigned int session = 0;
//   ddc.Open(session, 100000, 1000);
//   ddc.Write(session, 0xA0, 1, 0, edid, 256);    // mirror, then EEPROM in 8-byte pages
//   ddc.Close(session);
//
// Both hold 256 bytes: a range past byte 255 is refused (-2) before any
// transfer. No lock of its own: the DDC bus, the mirror and the FPGA register
// device serialise their sessions. The open count of the callers' sessions is
// atomic: Close lowers it after giving the DDC bus back, while another
// thread's Open may already have taken the bus and be raising it.
#pragma once

#include <atomic>

#include "XDdcEdid.h"
#include "XI2cDev.h"

class XDevFpga;
class XDevDecoderAdv7619;

class XI2cEdidEeprom : public XDdcEdid
{
public:
    static constexpr unsigned int sc_uiDdcAddress = 0xA0;
    static constexpr unsigned int sc_uiFrequencyHz = 100000;
    static constexpr unsigned int sc_uiSize = 256;
    static constexpr unsigned int sc_uiPage = 8;
    static constexpr unsigned int sc_uiPageWriteUs = 6000;

    XI2cEdidEeprom(const XDevFpga& fpga, const CMString& name, XDevDecoderAdv7619& receiver, unsigned int bitIndex,
                   unsigned int eepromAddress, XI2c& ddcBus, XI2c& mirrorBus, unsigned int mirrorAddress,
                   unsigned int maxFreqHz, XI2c& fpgaBus, unsigned int fpgaAddress);
    ~XI2cEdidEeprom() override;

    LStatus Open(unsigned int& session, unsigned int maxFreqHz, unsigned int timeoutMs) override;
    LStatus Close(unsigned int session) override;
    LStatus Write(unsigned int session, unsigned int deviceAddress, unsigned int subAddressSize,
                  unsigned int subAddress, const unsigned char* data, unsigned int length) override;
    LStatus Read(unsigned int session, unsigned int deviceAddress, unsigned int subAddressSize, unsigned int subAddress,
                 unsigned char* data, unsigned int length) override;
    unsigned int GetSclSessionId(unsigned int session) override { return m_poDdcBus->GetSclSessionId(session); }
    unsigned int GetSdaSessionId(unsigned int session) override { return m_poDdcBus->GetSdaSessionId(session); }
    LStatus GetSclState(unsigned int session, XIoPin::EPinState& state) override
    {
        return m_poDdcBus->GetSclState(session, state);
    }
    LStatus SetSclState(unsigned int session, XIoPin::EPinState state) override
    {
        return m_poDdcBus->SetSclState(session, state);
    }
    LStatus GetSdaState(unsigned int session, XIoPin::EPinState& state) override
    {
        return m_poDdcBus->GetSdaState(session, state);
    }
    LStatus SetSdaState(unsigned int session, XIoPin::EPinState state) override
    {
        return m_poDdcBus->SetSdaState(session, state);
    }

    // The EDID at 0xA0 with one-byte offsets.
    virtual LStatus Read(unsigned int session, unsigned int subAddress, unsigned char* data, unsigned int length);
    virtual LStatus Write(unsigned int session, unsigned int subAddress, const unsigned char* data,
                          unsigned int length);

    LStatus EnableWrite(int enable);

    unsigned int GetWriteEnableRegister() const { return m_uiWriteEnableReg; }
    unsigned int GetEdidOpenCount() const { return m_uiOpenCount.load(); }
    unsigned int GetEepromAddress() const { return m_uiEepromAddress; }
    unsigned int GetBitIndex() const { return m_uiBitIndex; }

    // The FPGA register holding the write-enable bits of an FPGA.
    static unsigned int WriteEnableRegister(const XDevFpga& fpga);

private:
    // Writes the range through an open session of the device in chunks that
    // follow its 8-byte pages (the first up to the end of its page), with the
    // given wait after each.
    static LStatus WritePages(XI2c& bus, unsigned int session, unsigned int address, unsigned int subAddressSize,
                              unsigned int subAddress, const unsigned char* data, unsigned int length,
                              unsigned int waitUs);
    LStatus CloseWrite(LStatus result);

    XDevDecoderAdv7619* m_poReceiver;
    XI2cDev* m_poMirror;
    unsigned int m_uiBitIndex;
    XI2cDev* m_poFpgaReg;
    unsigned int m_uiEepromAddress;
    XI2c* m_poDdcBus;
    // Sessions opened through this object.
    std::atomic<unsigned int> m_uiOpenCount;
    unsigned short m_uiWriteEnableReg;
};
