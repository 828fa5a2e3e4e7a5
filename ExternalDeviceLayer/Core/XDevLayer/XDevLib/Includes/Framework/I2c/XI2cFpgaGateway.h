// An I2C master inside a board FPGA, commanded through one-byte registers at
// registerBase + offset of the FPGA, itself a device (2-byte register
// numbers) on an upstream bus. The gateway's session is its upstream session.
//
//   offset  register  use
//   0x20    control   1 enables, 0 disables; bit 1 reads 1 while enabled
//   0x22    speed     bits 0-1: 0 50 kHz, 1 100 kHz, 2 200 kHz, 3 400 kHz
//   0x23    port      downstream port
//   0x24    data      address byte (START), data byte (WRITE), 0 ACK / 1 NACK (READ), 0xFF (STOP)
//   0x25    command   0 START, 1 WRITE, 2 READ, 3 STOP; writing it runs the command
//   0x26    status    bit 0 inside a transfer, bit 1 busy
//   0x27    result    after START/WRITE bit 0 set = not acknowledged; after READ the byte
//
// Threads: any thread may open the gateway; the upstream bus's session
// serialises its users, and the gateway takes no lock of its own. The open
// count and the stored upstream session identifier are written only by the
// holder of that session: set after the upstream open, cleared before the
// upstream close (by Close and by an Open that fails), so a thread that
// takes the upstream bus next never has them overwritten.
#pragma once

#include "OsServices.h"
#include "XI2c.h"
#include "XI2cDev.h"

class XI2cFpgaGateway : public XI2c
{
public:
    static constexpr unsigned int sc_uiControl = 0x20;
    static constexpr unsigned int sc_uiSpeed = 0x22;
    static constexpr unsigned int sc_uiPort = 0x23;
    static constexpr unsigned int sc_uiData = 0x24;
    static constexpr unsigned int sc_uiCommand = 0x25;
    static constexpr unsigned int sc_uiStatus = 0x26;
    static constexpr unsigned int sc_uiResult = 0x27;

    enum ECommand : unsigned char
    {
        eCmdStart = 0,
        eCmdWrite = 1,
        eCmdRead = 2,
        eCmdStop = 3,
    };

    XI2cFpgaGateway(OsServices& os, XI2c& upstream, unsigned int fpgaAddress, unsigned int registerBase,
                    const CMString& name, unsigned int maxFrequencyHz, unsigned char port);
    ~XI2cFpgaGateway() override;

    LStatus Open(unsigned int& session, unsigned int frequencyHz, unsigned int timeoutMs) override;
    LStatus Close(unsigned int session) override;
    LStatus Write(unsigned int session, unsigned int deviceAddress, unsigned int subAddressSize,
                  unsigned int subAddress, unsigned char const* data, unsigned int count) override;
    LStatus Read(unsigned int session, unsigned int deviceAddress, unsigned int subAddressSize, unsigned int subAddress,
                 unsigned char* data, unsigned int count) override;

protected:
    LStatus WriteTransfer(unsigned int session, const SSegment* segment, unsigned int deviceAddress,
                          unsigned int subAddressSize, unsigned int subAddress, unsigned char const* data,
                          unsigned int count) override;
    LStatus ReadTransfer(unsigned int session, const SSegment* segment, unsigned int deviceAddress,
                         unsigned int subAddressSize, unsigned int subAddress, unsigned char* data,
                         unsigned int count) override;

private:
    // START, the segment address and the segment (nothing for null); the
    // transfer's START that follows is a repeated START.
    LStatus SendSegment(const SSegment* segment);
    LStatus WriteReg(unsigned int offset, unsigned char value);
    LStatus ReadReg(unsigned int offset, unsigned char& value);
    int WaitForIdle();
    LStatus SendCommand(unsigned char data, ECommand command);
    LStatus CheckAck();
    LStatus CmdStart(unsigned char address);
    LStatus CmdWrite(unsigned char byte);
    LStatus CmdRead(bool last, unsigned char& byte);
    LStatus CmdStop();
    LStatus SendOffset(unsigned int size, unsigned int value);
    LStatus EndFailed(LStatus status);
    // Configures the gateway on the first open; 0 or the failure.
    LStatus EnableGateway(unsigned int frequencyHz);

    [[maybe_unused]] OsServices& m_poOsServicesGtw;
    XI2cDev* m_poUpstreamDev;
    unsigned int m_uiRegisterBase;
    unsigned int m_uiUpstreamSessionId;
    unsigned char m_ucPort;
};
