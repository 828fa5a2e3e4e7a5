// Test board of the board-FPGA tests: a board FPGA model on a simulated bus
// beside the management controller, the FPGA device made over them, a bus
// adaptor that can refuse sessions or fail a given transfer, one whose
// sessions never open, and the write transfers of the bus log.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <ostream>
#include <vector>

#include "SimBoardFpga.h"
#include "SimClock.h"
#include "SimI2cBus.h"
#include "XDevFpga.h"
#include "XDevHmcBoard.h"

// Firmware and identity versions as the FPGA reports them: major.minor.build.
constexpr unsigned int Version(unsigned int major, unsigned int minor, unsigned int build)
{
    return major << 16 | minor << 8 | build;
}

// An XI2c over the simulated bus adaptor that can refuse the session or fail
// the n-th transfer (0-based) of a session with a given status.
class FaultyI2c : public XI2c
{
public:
    explicit FaultyI2c(SimI2c& inner) : XI2c("FaultyI2c", inner.GetMaxFreqInHz()), m_roInner(inner) {}

    LStatus Open(unsigned int& session, unsigned int frequencyHz, unsigned int timeoutMs) override
    {
        ++m_iOpens;
        m_iTransfers = 0;
        m_uiLastFrequency = frequencyHz;
        m_uiLastTimeout = timeoutMs;
        if (m_bRefuseOpen)
            return LStatus_TIMEOUT;
        return m_roInner.Open(session, frequencyHz, timeoutMs);
    }
    LStatus Close(unsigned int session) override
    {
        ++m_iCloses;
        return m_roInner.Close(session);
    }
    LStatus Write(unsigned int session, unsigned int deviceAddress, unsigned int subAddressSize,
                  unsigned int subAddress, unsigned char const* data, unsigned int count) override
    {
        if (m_iTransfers++ == m_iFailAt)
            return m_eFailure;
        return m_roInner.Write(session, deviceAddress, subAddressSize, subAddress, data, count);
    }
    LStatus Read(unsigned int session, unsigned int deviceAddress, unsigned int subAddressSize, unsigned int subAddress,
                 unsigned char* data, unsigned int count) override
    {
        if (m_iTransfers++ == m_iFailAt)
            return m_eFailure;
        return m_roInner.Read(session, deviceAddress, subAddressSize, subAddress, data, count);
    }

    SimI2c& m_roInner;
    bool m_bRefuseOpen = false;
    int m_iFailAt = -1;
    LStatus m_eFailure = LStatus_TIMEOUT;
    int m_iTransfers = 0;
    int m_iOpens = 0;
    int m_iCloses = 0;
    unsigned int m_uiLastFrequency = 0;
    unsigned int m_uiLastTimeout = 0;
};

// An XI2c whose sessions never open.
class ClosedI2c : public XI2c
{
public:
    ClosedI2c() : XI2c("Closed", 400000) {}
    LStatus Open(unsigned int&, unsigned int, unsigned int) override { return LStatus_FAIL; }
    LStatus Close(unsigned int) override { return LStatus_FAIL; }
    LStatus Write(unsigned int, unsigned int, unsigned int, unsigned int, unsigned char const*, unsigned int) override
    {
        return LStatus_FAIL;
    }
    LStatus Read(unsigned int, unsigned int, unsigned int, unsigned int, unsigned char*, unsigned int) override
    {
        return LStatus_FAIL;
    }
};

// A write transfer as seen on the bus: register number and data.
struct SBusWrite
{
    unsigned int m_uiReg;
    std::vector<uint8_t> m_aucData;
    bool operator==(const SBusWrite& other) const { return m_uiReg == other.m_uiReg && m_aucData == other.m_aucData; }
};

inline std::ostream& operator<<(std::ostream& os, const SBusWrite& write)
{
    os << "reg 0x" << std::hex << write.m_uiReg << ":";
    for (uint8_t byte : write.m_aucData)
        os << " 0x" << static_cast<int>(byte);
    return os << std::dec;
}

// The board FPGA model at one address with the management controller made;
// the FPGA device is built by MakeFpga().
class FpgaTestBoard
{
public:
    explicit FpgaTestBoard(uint8_t fpgaAddress, const char* i2cName = "SimI2c")
        : m_ucFpgaAddress(fpgaAddress), m_oI2c(m_oBus, i2cName)
    {
        m_oHmcBoard.Make();
        m_oBus.Attach(m_ucFpgaAddress, m_oFpgaModel);
    }

    // The FPGA of the given kind and firmware, identity read from the model;
    // the bus log is cleared after.
    XDevFpga& MakeFpga(uint16_t kind, unsigned int firmware, unsigned int version = Version(2, 5, 8))
    {
        m_oFpgaModel.SetIdentity(kind, firmware, version);
        testing::internal::CaptureStdout();
        m_poFpga.reset(
            new XDevFpga(m_oHmcBoard.core, *m_oHmcBoard.hmc, m_oI2c, m_ucFpgaAddress, nullptr, nullptr, "Fpga0"));
        testing::internal::GetCapturedStdout();
        EXPECT_TRUE(m_poFpga->IsValid());
        m_oBus.ClearLog();
        return *m_poFpga;
    }

    // Write transfers with data, in order (the register-number-only segments
    // that begin reads are left out).
    std::vector<SBusWrite> BusWrites() const
    {
        std::vector<SBusWrite> writes;
        for (const SSimI2cSegment& segment : m_oBus.GetLog())
        {
            if (segment.IsRead() || segment.m_aucBytes.size() <= 2)
                continue;
            SBusWrite write{static_cast<unsigned int>(segment.m_aucBytes[0] << 8 | segment.m_aucBytes[1]), {}};
            write.m_aucData.assign(segment.m_aucBytes.begin() + 2, segment.m_aucBytes.end());
            writes.push_back(write);
        }
        return writes;
    }

    const uint8_t m_ucFpgaAddress;
    SimClock m_oClock;
    HmcBoard m_oHmcBoard;
    SimI2cBus m_oBus;
    SimBoardFpga m_oFpgaModel;
    SimI2c m_oI2c;
    std::unique_ptr<XDevFpga> m_poFpga;
};
