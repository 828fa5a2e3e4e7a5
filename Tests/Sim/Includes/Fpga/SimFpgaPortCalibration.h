// What a port phase calibration sees on the Lumetta UHD board: the status
// word of each chip FPGA port (FPGAn_STATUS, 0x2960 + 0x200 n, on the register
// file), the FPGA's write test into board memory, and the read test through
// each port's bridge, whose taps come from the port's delay-tap block.
//
//   SimFpgaPortCalibration calib(regs, memory, clientRegs);   // client: write phase
//   calib.AddPort(0, bridge0, taps0);         // bridge model, delay taps (index 0)
//   calib.SetWritePassWindow(40, 60);         // phases that land the pattern intact
//   bridge0.SetPassTable(...);                // read taps that pass
//   calib.SetStatus(1, 0x07800101);           // a port with an error bit
//
// Write test: a write command on a port's bridge writes the eight 16-byte
// pattern records at 0x30000 of the buffer its FPGAn_SRF0ADDR points at
// (srfbase in 4 KB units), intact when the client's phase lies in the window,
// with every word inverted otherwise. Read test: the bridge's tap is the
// value last written at index 0 of the port's delay-tap block.
//
// Not thread-safe: the test thread drives the calibration.
#pragma once

#include <cstdint>
#include <vector>

class SimRegFile;
class SimBoardMemory;
class SimFpgaBridge;
class SimFpgaClientRegs;
class SimFpgaDelayTaps;

class SimFpgaPortCalibration
{
public:
    static constexpr uint32_t sc_uiStatusIdle = 0x07800100;
    static constexpr uint32_t sc_auiPattern[4] = {0x5555AAAA, 0x0000FFFF, 0xAAAA5555, 0xFFFF0000};
    static constexpr unsigned int sc_uiRecords = 8;
    static constexpr uint32_t sc_uiPatternOffset = 0x30000;

    static uint32_t StatusReg(unsigned int port) { return 0x2960 + 0x200 * port; }
    static uint32_t SurfaceAddressReg(unsigned int port) { return 0x2800 + 0x200 * port; }

    SimFpgaPortCalibration(SimRegFile& regs, SimBoardMemory& memory, SimFpgaClientRegs& client);
    ~SimFpgaPortCalibration();

    // Port n answers through its bridge and delay taps; its status is idle.
    // The status word is read-only to the driver: only SetStatus changes it.
    void AddPort(unsigned int port, SimFpgaBridge& bridge, SimFpgaDelayTaps& taps);
    // Write phases from first to last (both included) pass; none by default.
    void SetWritePassWindow(unsigned int first, unsigned int last);
    void SetStatus(unsigned int port, uint32_t value);
    // The board address of each write test, in order.
    const std::vector<uint64_t>& GetWriteTests() const { return m_aulWrites; }

    SimFpgaPortCalibration(const SimFpgaPortCalibration&) = delete;
    SimFpgaPortCalibration& operator=(const SimFpgaPortCalibration&) = delete;

private:
    void WriteTest(unsigned int port);

    SimRegFile& m_roRegs;
    SimBoardMemory& m_roMemory;
    SimFpgaClientRegs& m_roClient;
    std::vector<SimFpgaBridge*> m_apoBridges;
    unsigned int m_uiFirstPass = 1;
    unsigned int m_uiLastPass = 0;
    std::vector<uint64_t> m_aulWrites;
};
