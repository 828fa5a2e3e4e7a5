/*
 * Models a phase shifter with a command register, a measured phase and an optional status register
 * with a done bit. A command is logged, restarts the count of status reads and moves the measured
 * phase at once, while the done bit follows only after the set number of reads. The phase itself
 * lives in the device register; the log, counters and settings are guarded by m_oLock.
 */
#include "SimFpgaPhaseShifter.h"

#include "SimFpgaClientRegs.h"

SimFpgaPhaseShifter::SimFpgaPhaseShifter(SimI2cRegDevice& device, const SLayout& layout)
    : m_roDevice(device), m_oLayout(layout)
{
    m_roDevice.OnWriteReg(m_oLayout.m_uiCommand,
                          [this](uint32_t, uint8_t code)
                          {
                              unsigned int limit = 0;
                              {
                                  // This inner scope frees m_oLock before the device is peeked and
                                  // poked, so the limit is copied out for use after it.
                                  std::lock_guard<std::mutex> lock(m_oLock);
                                  m_aucCommands.push_back(code);
                                  m_iReadsSinceCommand = 0;
                                  limit = m_uiStepLimit;
                              }
                              m_roDevice.Poke(m_oLayout.m_uiMeasure,
                                              SimFpgaClientRegs::MovedPhase(m_roDevice.Peek(m_oLayout.m_uiMeasure),
                                                                            code, limit));
                          });
    // A layout without a status register gets no read hook, so its status read count does not
    // move.
    if (m_oLayout.m_uiStatus == sc_uiNone)
        return;
    m_roDevice.OnReadReg(m_oLayout.m_uiStatus,
                         [this](uint32_t, uint8_t stored)
                         {
                             std::lock_guard<std::mutex> lock(m_oLock);
                             ++m_iStatusReads;
                             ++m_iReadsSinceCommand;
                             // With 3, the first two reads after a command show the done bit clear
                             // and the third shows it set. Zero and 1 both finish at the first
                             // read, and a negative number never finishes.
                             const bool done = m_iDoneAfterReads >= 0 && m_iReadsSinceCommand >= m_iDoneAfterReads;
                             return static_cast<uint8_t>(done ? stored | m_oLayout.m_ucDoneBit
                                                              : stored & ~m_oLayout.m_ucDoneBit);
                         });
}

void SimFpgaPhaseShifter::SetPhase(uint8_t phase)
{
    m_roDevice.Poke(m_oLayout.m_uiMeasure, phase);
}

uint8_t SimFpgaPhaseShifter::GetPhase() const
{
    return m_roDevice.Peek(m_oLayout.m_uiMeasure);
}

void SimFpgaPhaseShifter::SetDoneAfterReads(int reads)
{
    std::lock_guard<std::mutex> lock(m_oLock);
    // The running count is kept, so a new value also applies to a command already under way.
    m_iDoneAfterReads = reads;
}

void SimFpgaPhaseShifter::SetStepLimit(unsigned int steps)
{
    std::lock_guard<std::mutex> lock(m_oLock);
    // Applies from the next command on; a phase already reached is not moved back.
    m_uiStepLimit = steps;
}

std::vector<uint8_t> SimFpgaPhaseShifter::GetCommands() const
{
    std::lock_guard<std::mutex> lock(m_oLock);
    return m_aucCommands;
}

int SimFpgaPhaseShifter::GetStatusReads() const
{
    std::lock_guard<std::mutex> lock(m_oLock);
    return m_iStatusReads;
}
