// Test board of the FPGA-client tests: a board FPGA model with its client
// registers on a plain bus, the FPGA device built over it, an XI2c whose
// sessions never open, and stdout capture for the assertion reports.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "FpgaBoardIds.h"
#include "FpgaTestBoard.h"
#include "SimBoardFpga.h"
#include "SimClock.h"
#include "SimFpgaClientRegs.h"
#include "SimI2cBus.h"
#include "XDevFpga.h"
#include "XDevHmcBoard.h"
#include "XI2c.h"

constexpr uint16_t sc_usPellDPOut = 4;

class FpgaClientBoard
{
public:
    explicit FpgaClientBoard(const SimFpgaClientRegs::SLayout& layout) : m_oI2c(m_oBus, "FpgaBus", 400000)
    {
        m_oBus.Attach(sc_ucFpgaAddress, m_oFpgaModel);
        m_poRegs.reset(new SimFpgaClientRegs(m_oFpgaModel, layout));
    }

    // The FPGA device of a kind and firmware, identity read from the model.
    XDevFpga& MakeFpga(uint16_t kind, unsigned int firmware)
    {
        m_oHmcBoard.Make();
        m_oFpgaModel.SetIdentity(kind, firmware, 0x020508);
        testing::internal::CaptureStdout();
        m_poFpga.reset(
            new XDevFpga(m_oHmcBoard.core, *m_oHmcBoard.hmc, m_oI2c, sc_ucFpgaAddress, nullptr, nullptr, "Fpga0"));
        testing::internal::GetCapturedStdout();
        EXPECT_TRUE(m_poFpga->IsValid());
        return *m_poFpga;
    }

    // Segments sent to the FPGA since the last ClearTraffic.
    size_t Traffic() const { return m_oBus.GetLog().size(); }
    void ClearTraffic()
    {
        m_oBus.ClearLog();
        m_poRegs->ClearLog();
    }

    SimFpgaClientRegs& Regs() { return *m_poRegs; }

    SimClock m_oClock;
    HmcBoard m_oHmcBoard;
    SimI2cBus m_oBus;
    SimBoardFpga m_oFpgaModel;
    SimI2c m_oI2c;
    ClosedI2c m_oClosed;
    std::unique_ptr<SimFpgaClientRegs> m_poRegs;
    std::unique_ptr<XDevFpga> m_poFpga;
};

// Runs a call with stdout captured; returns the number of assertion reports.
template <class F> int Reports(F call)
{
    testing::internal::CaptureStdout();
    call();
    return CountReports(testing::internal::GetCapturedStdout());
}
