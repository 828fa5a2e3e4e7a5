/*
 * Models the write test of a port calibration. When a registered bridge reports a calibration
 * command of kind 0, the pattern is written to board memory at the port's surface address, correct
 * if the client's phase is inside the pass window and inverted if not. The bridges must outlive
 * this object, because its destructor removes the hooks it gave them.
 */
#include "SimFpgaPortCalibration.h"

#include <cstring>

#include "SimBoardMemory.h"
#include "SimFpgaBridge.h"
#include "SimFpgaClientRegs.h"
#include "SimFpgaDelayTaps.h"
#include "SimRegFile.h"

// Indexing the array at run time needs it to have storage, which before C++17 takes this
// definition outside the class.
constexpr uint32_t SimFpgaPortCalibration::sc_auiPattern[4];

SimFpgaPortCalibration::SimFpgaPortCalibration(SimRegFile& regs, SimBoardMemory& memory, SimFpgaClientRegs& client)
    : m_roRegs(regs), m_roMemory(memory), m_roClient(client)
{
}

SimFpgaPortCalibration::~SimFpgaPortCalibration()
{
    for (SimFpgaBridge* bridge : m_apoBridges)
    {
        bridge->SetTapSource(nullptr);
        bridge->SetCalibCommandHook(nullptr);
    }
}

void SimFpgaPortCalibration::AddPort(unsigned int port, SimFpgaBridge& bridge, SimFpgaDelayTaps& taps)
{
    m_apoBridges.push_back(&bridge);
    SetStatus(port, sc_uiStatusIdle);
    // The table is fetched at each query, so later tap changes are seen; a missing entry 0 counts
    // as 0. The taps are captured by reference and must live as long as the hook.
    bridge.SetTapSource(
        [&taps]() -> unsigned int
        {
            const auto table = taps.GetTable();
            const auto entry = table.find(0);
            return entry == table.end() ? 0u : entry->second.m_usValue;
        });
    bridge.SetCalibCommandHook(
        [this, port](const SimFpgaBridge::SCalibCommand& command)
        {
            if (command.m_uiKind == 0)
                WriteTest(port);
        });
}

void SimFpgaPortCalibration::SetWritePassWindow(unsigned int first, unsigned int last)
{
    // Both ends pass. A first above last makes every write test fail.
    m_uiFirstPass = first;
    m_uiLastPass = last;
}

void SimFpgaPortCalibration::SetStatus(unsigned int port, uint32_t value)
{
    // The port shows its state; the driver's writes do not change it.
    m_roRegs.SetReadOnly(StatusReg(port), 0xFFFFFFFF);
    m_roRegs.Poke(StatusReg(port), value);
}

void SimFpgaPortCalibration::WriteTest(unsigned int port)
{
    // The low 28 bits hold the address in 4 KiB units: 0x123 gives 0x123000. Widening before the
    // shift keeps the upper bits.
    const uint64_t base = static_cast<uint64_t>(m_roRegs.Peek(SurfaceAddressReg(port)) & 0x0FFFFFFF) << 12;
    const uint64_t at = base + sc_uiPatternOffset;
    // Logged before the range check, so a test that would run past the board memory still shows up
    // here.
    m_aulWrites.push_back(base);
    if (at + sc_uiRecords * sizeof(sc_auiPattern) > m_roMemory.GetBoardSize())
        return;
    const unsigned int phase = m_roClient.GetPhase();
    const bool pass = phase >= m_uiFirstPass && phase <= m_uiLastPass;
    uint32_t record[4];
    // A failing record differs from the pattern in every bit.
    for (unsigned int i = 0; i < 4; ++i)
        record[i] = pass ? sc_auiPattern[i] : ~sc_auiPattern[i];
    for (unsigned int r = 0; r < sc_uiRecords; ++r)
        std::memcpy(m_roMemory.GetBoard() + at + r * sizeof(record), record, sizeof(record));
}
