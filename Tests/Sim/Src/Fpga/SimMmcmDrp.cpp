/*
 * Models the reconfiguration port of a clock generator behind an I2C register device. Hooks on the
 * device's status, command and control registers drive the model: a command byte moves data
 * between the device's data and mask registers and a private array of 16-bit registers, while
 * status reads decide when the port reports ready. Hooks and accessors share one non-recursive
 * mutex, so none of them may be called with it already held. The hooks capture this, so the object
 * must outlive their use by the device.
 */
#include "SimMmcmDrp.h"

SimMmcmDrp::SimMmcmDrp(SimI2cRegDevice& device, const SLayout& layout) : m_roDevice(device), m_oLayout(layout)
{
    m_roDevice.OnReadReg(m_oLayout.m_uiStatus,
                         [this](uint32_t, uint8_t stored)
                         {
                             std::lock_guard<std::mutex> lock(m_oLock);
                             ++m_iStatusReads;
                             ++m_iReadsSinceCommand;
                             // With m_iReadyAfterReads at 3, two status reads after a command show
                             // the bit clear and the third shows it set. A negative value keeps
                             // the port busy for good.
                             const bool ready = m_iReadyAfterReads >= 0 && m_iReadsSinceCommand >= m_iReadyAfterReads;
                             const uint8_t bit = m_oLayout.m_ucReadyBit;
                             return static_cast<uint8_t>((stored & ~bit) | (ready ? bit : 0));
                         });
    m_roDevice.OnWriteReg(m_oLayout.m_uiCommand, [this](uint32_t, uint8_t value) { Command(value); });
    m_roDevice.OnWriteReg(m_oLayout.m_uiControl,
                          [this](uint32_t, uint8_t value)
                          {
                              std::lock_guard<std::mutex> lock(m_oLock);
                              const bool reset = (value & m_oLayout.m_ucResetBit) != 0;
                              // Counts entries into reset, not writes: repeating the reset bit
                              // while already held adds nothing.
                              if (reset && !m_bInReset)
                                  ++m_iResetHolds;
                              m_bInReset = reset;
                          });
}

void SimMmcmDrp::Command(uint8_t command)
{
    std::lock_guard<std::mutex> lock(m_oLock);
    // Bits 0-6 select the register and bit 7 the direction: 0x88 reads register 0x08, 0x08 writes
    // it. Both data bytes, and the mask for a write, must be in place before the command byte
    // arrives.
    const uint8_t address = command & 0x7F;
    if ((command & 0x80) != 0)
    {
        m_aucReads.push_back(address);
        m_roDevice.Poke(m_oLayout.m_uiData, static_cast<uint8_t>(m_ausRegs[address]));
        m_roDevice.Poke(m_oLayout.m_uiData + 1, static_cast<uint8_t>(m_ausRegs[address] >> 8));
    }
    else
    {
        const uint16_t data =
            static_cast<uint16_t>(m_roDevice.Peek(m_oLayout.m_uiData) | m_roDevice.Peek(m_oLayout.m_uiData + 1) << 8);
        const uint16_t mask =
            static_cast<uint16_t>(m_roDevice.Peek(m_oLayout.m_uiMask) | m_roDevice.Peek(m_oLayout.m_uiMask + 1) << 8);
        SWrite write{address, mask, data, m_ausRegs[address], 0, m_bInReset};
        // Mask bits set to 1 keep the old value: old 0x1234, mask 0xF000 and data 0x0145 give
        // 0x1145. The data is not masked itself, so a 1 in a kept position is ORed in too.
        m_ausRegs[address] = static_cast<uint16_t>((m_ausRegs[address] & mask) | data);
        write.m_usAfter = m_ausRegs[address];
        m_aoWrites.push_back(write);
    }
    m_iReadsSinceCommand = 0;
}

void SimMmcmDrp::SetReadyAfterReads(int reads)
{
    std::lock_guard<std::mutex> lock(m_oLock);
    m_iReadyAfterReads = reads;
    m_iReadsSinceCommand = 0;
}

uint16_t SimMmcmDrp::Get(uint8_t address) const
{
    std::lock_guard<std::mutex> lock(m_oLock);
    return m_ausRegs[address & 0x7F];
}

void SimMmcmDrp::Set(uint8_t address, uint16_t value)
{
    std::lock_guard<std::mutex> lock(m_oLock);
    m_ausRegs[address & 0x7F] = value;
}

bool SimMmcmDrp::IsHeldInReset() const
{
    std::lock_guard<std::mutex> lock(m_oLock);
    return m_bInReset;
}

std::vector<SimMmcmDrp::SWrite> SimMmcmDrp::GetWrites() const
{
    std::lock_guard<std::mutex> lock(m_oLock);
    return m_aoWrites;
}

std::vector<uint8_t> SimMmcmDrp::GetReads() const
{
    std::lock_guard<std::mutex> lock(m_oLock);
    return m_aucReads;
}

int SimMmcmDrp::GetStatusReads() const
{
    std::lock_guard<std::mutex> lock(m_oLock);
    return m_iStatusReads;
}

int SimMmcmDrp::GetResetHolds() const
{
    std::lock_guard<std::mutex> lock(m_oLock);
    return m_iResetHolds;
}

// Only the records are dropped; register contents, the reset state and the ready countdown carry
// on.
void SimMmcmDrp::ClearLog()
{
    std::lock_guard<std::mutex> lock(m_oLock);
    m_aoWrites.clear();
    m_aucReads.clear();
    m_iStatusReads = 0;
    m_iResetHolds = 0;
}
