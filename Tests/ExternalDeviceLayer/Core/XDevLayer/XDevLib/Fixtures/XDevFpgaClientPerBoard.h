// Test board of the per-board FPGA client tests: a board FPGA model with its
// client registers, SPI flash bridge and EDID buffers on a simulated bus, the
// FPGA device when a client needs one, a bus that can refuse sessions or fail
// a given transfer, and helpers over the bus log.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "FpgaTestBoard.h"
#include "SimFpgaClientRegs.h"
#include "SimFpgaEdidBuffers.h"
#include "SimFpgaSpiBridge.h"
#include "SimSpiNorFlash.h"
#include "XDevFpgaClient_BrisaIn.h"
#include "XDevFpgaClient_BrisaOut.h"
#include "XDevFpgaClient_Daz1.h"
#include "XDevFpgaClient_IpKvmInF0.h"
#include "XDevFpgaClient_IpKvmInF1.h"
#include "XDevFpgaClient_LumettaUHD.h"
#include "XDevFpgaClient_Ostrel40.h"

constexpr uint8_t sc_ucClientAddress = 0x64;

// FPGA kinds (the low half of the id).
constexpr uint16_t sc_usKindDaz1Dvo = 2;
constexpr uint16_t sc_usKindBrisaOut = 5;
constexpr uint16_t sc_usKindDaz1FpgaPort = 8;

// The clients of these tests.
enum EClient
{
    eDaz1,
    eOstrel40,
    eBrisaIn,
    eBrisaOut,
    eIpKvmInF0,
    eIpKvmInF1,
    eLumettaUHD,
};

inline const char* ClientName(EClient client)
{
    static const char* const sc_aszNames[] = {"Daz1",      "Ostrel40",  "BrisaIn",   "BrisaOut",
                                              "IpKvmInF0", "IpKvmInF1", "LumettaUHD"};
    return sc_aszNames[client];
}

inline SimFpgaClientRegs::SLayout LayoutOf(EClient client)
{
    switch (client)
    {
        case eDaz1:
            return SimFpgaClientRegs::Daz1();
        case eOstrel40:
            return SimFpgaClientRegs::Ostrel40();
        case eBrisaIn:
            return SimFpgaClientRegs::BrisaIn();
        case eBrisaOut:
            return SimFpgaClientRegs::BrisaOut();
        case eIpKvmInF0:
        case eIpKvmInF1:
            return SimFpgaClientRegs::IpKvmIn();
        case eLumettaUHD:
            return SimFpgaClientRegs::LumettaUHD();
    }
    return SimFpgaClientRegs::SLayout();
}

// Flash behind the IpKvm FPGAs: a 64 KiB part the flash driver knows.
constexpr uint32_t sc_uiFlashSize = 0x10000;
constexpr uint8_t sc_ucFlashMaker = 0x9D;
constexpr uint8_t sc_ucFlashDevice = 0x12;

// Firmware of the Brisa output FPGA with and without genlock support.
constexpr unsigned int sc_uiBrisaOutGenlock = Version(1, 1, 160);
constexpr unsigned int sc_uiBrisaOutNoGenlock = Version(1, 1, 114);

// An XI2c over the simulated bus adaptor that can refuse sessions or fail the
// n-th transfer (0-based, from the FailTransfer call) with a given status.
class FaultyClientI2c : public XI2c
{
public:
    explicit FaultyClientI2c(SimI2c& inner) : XI2c(inner.GetName(), inner.GetMaxFreqInHz()), m_roInner(inner) {}

    LStatus Open(unsigned int& session, unsigned int frequencyHz, unsigned int timeoutMs) override
    {
        ++m_iOpens;
        if (m_bRefuseOpen)
            return LStatus_TIMEOUT;
        return m_roInner.Open(session, frequencyHz, timeoutMs);
    }
    LStatus Close(unsigned int session) override { return m_roInner.Close(session); }
    LStatus Write(unsigned int session, unsigned int deviceAddress, unsigned int subAddressSize,
                  unsigned int subAddress, unsigned char const* data, unsigned int count) override
    {
        if (m_iTransfers++ == m_iFailAt)
            return m_eFailure;
        if (count > 0)
            m_aoTimedWrites.push_back(STimedWrite{subAddress, data[0], OsServicesTestClock_GetNs()});
        return m_roInner.Write(session, deviceAddress, subAddressSize, subAddress, data, count);
    }
    LStatus Read(unsigned int session, unsigned int deviceAddress, unsigned int subAddressSize, unsigned int subAddress,
                 unsigned char* data, unsigned int count) override
    {
        if (m_iTransfers++ == m_iFailAt)
            return m_eFailure;
        return m_roInner.Read(session, deviceAddress, subAddressSize, subAddress, data, count);
    }

    // Fails the n-th transfer from now on (-1: none).
    void FailTransfer(int n, LStatus failure = LStatus_TIMEOUT)
    {
        m_iTransfers = 0;
        m_iFailAt = n;
        m_eFailure = failure;
    }

    // Register, first data byte and test-clock time of each write passed on.
    struct STimedWrite
    {
        unsigned int m_uiReg;
        uint8_t m_ucValue;
        uint64_t m_ulNs;
    };

    SimI2c& m_roInner;
    std::vector<STimedWrite> m_aoTimedWrites;
    bool m_bRefuseOpen = false;
    int m_iFailAt = -1;
    LStatus m_eFailure = LStatus_TIMEOUT;
    int m_iTransfers = 0;
    int m_iOpens = 0;
};

inline std::ostream& operator<<(std::ostream& os, const SimFpgaClientRegs::SWrite& write)
{
    return os << "reg 0x" << std::hex << write.m_uiReg << " = 0x" << static_cast<int>(write.m_ucValue) << std::dec;
}

// The board: the FPGA model at sc_ucClientAddress with the client registers
// of a layout, the flash bridge and EDID buffers, the plain bus adaptor and
// its faulty wrapper.
class FpgaClientLayoutBoard : public FpgaTestBoard
{
public:
    explicit FpgaClientLayoutBoard(const SimFpgaClientRegs::SLayout& layout)
        : FpgaTestBoard(sc_ucClientAddress, "I2cFpga0"), m_oRegs(m_oFpgaModel, layout)
    {
    }
    // The FPGA device goes before the models it talks to.
    ~FpgaClientLayoutBoard() { m_poFpga.reset(); }

    // The FPGA device of a kind and firmware, identity read from the model.
    XDevFpga& MakeFpga(uint16_t kind, unsigned int firmware)
    {
        FpgaTestBoard::MakeFpga(kind, firmware);
        ClearLogs();
        return *m_poFpga;
    }

    // A client of a kind on bus (the plain adaptor by default), with the
    // FPGA device the kind needs; the construction's messages are kept in
    // m_strConstructionOut and the logs cleared.
    std::unique_ptr<XDevFpgaClient> MakeClient(EClient client, unsigned char phase = 0, XI2c* bus = nullptr)
    {
        if (client == eDaz1 && !m_poFpga)
            MakeFpga(sc_usKindDaz1FpgaPort, Version(0, 1, 163));
        if (client == eBrisaOut && !m_poFpga)
            MakeFpga(sc_usKindBrisaOut, sc_uiBrisaOutGenlock);
        XI2c& i2c = bus != nullptr ? *bus : static_cast<XI2c&>(m_oI2c);
        const unsigned int a = sc_ucClientAddress;
        testing::internal::CaptureStdout();
        std::unique_ptr<XDevFpgaClient> made;
        switch (client)
        {
            case eDaz1:
                made.reset(new XDevFpgaClientDaz1(*m_poFpga, i2c, a));
                break;
            case eOstrel40:
                made.reset(new XDevFpgaClientOstrel40(i2c, a, phase));
                break;
            case eBrisaIn:
                made.reset(new XDevFpgaClientBrisaIn(i2c, a, phase));
                break;
            case eBrisaOut:
                made.reset(new XDevFpgaClientBrisaOut(m_oHmcBoard.os, i2c, a, phase, *m_poFpga));
                break;
            case eIpKvmInF0:
                made.reset(new XDevFpgaClientIpKvmInF0(m_oHmcBoard.core, i2c, a, phase));
                break;
            case eIpKvmInF1:
                made.reset(new XDevFpgaClientIpKvmInF1(m_oHmcBoard.core, i2c, a, phase));
                break;
            case eLumettaUHD:
                made.reset(new XDevFpgaClientLumettaUHD(m_oHmcBoard.os, i2c, a, phase));
                break;
        }
        m_strConstructionOut = testing::internal::GetCapturedStdout();
        ClearLogs();
        return made;
    }

    void ClearLogs()
    {
        m_oBus.ClearLog();
        m_oRegs.ClearLog();
    }

    SimFpgaClientRegs m_oRegs;
    FaultyClientI2c m_oFaulty{m_oI2c};
    SimSpiNorFlash m_oFlash{sc_uiFlashSize, sc_ucFlashMaker, sc_ucFlashDevice};
    SimFpgaSpiBridge m_oSpiBridge{m_oFpgaModel, m_oFlash};
    SimFpgaEdidBuffers m_oEdidBuffers{m_oFpgaModel};
    std::string m_strConstructionOut;
};
