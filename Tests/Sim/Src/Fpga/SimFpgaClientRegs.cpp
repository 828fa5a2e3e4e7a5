/*
 * Simulates the board-level registers of several FPGA variants on top of an I2C register device. A
 * layout gives the register address for each function, and the constructor hooks those addresses
 * so that writes and reads are logged for a test to query. A write to the phase adjust register
 * also moves the phase status register. The setters and getters work on the bytes held by the
 * device, through Poke and Peek. One mutex guards the logs and the phase settings.
 */
#include "SimFpgaClientRegs.h"

#include <algorithm>

SimFpgaClientRegs::SLayout SimFpgaClientRegs::DevKitIn()
{
    SLayout layout;
    layout.m_uiTemperature = 0x4001;
    layout.m_uiLed = 0x4005;
    layout.m_uiDipSwitch = 0x4007;
    return layout;
}

SimFpgaClientRegs::SLayout SimFpgaClientRegs::DevKitInOld()
{
    // Builds on DevKitIn, so the LED at 0x4005 and the DIP switch at 0x4007 follow any change made
    // there.
    SLayout layout = DevKitIn();
    layout.m_uiTemperature = 0x1018;
    return layout;
}

SimFpgaClientRegs::SLayout SimFpgaClientRegs::DevKitOut()
{
    SLayout layout;
    layout.m_uiTemperature = 0x4001;
    layout.m_uiLed = 0x4005;
    layout.m_uiDipSwitch = 0x403D;
    layout.m_uiClkSel = 0x4040;
    // The two PLL lists run in parallel and share one index: index 1 has its value at 0x4012 and
    // its control at 0x4013.
    layout.m_auiPllValue = {0x4008, 0x4012, 0x401C, 0x4026};
    layout.m_auiPllControl = {0x4009, 0x4013, 0x401D, 0x4027};
    return layout;
}

SimFpgaClientRegs::SLayout SimFpgaClientRegs::Daz1(uint32_t temperatureReg)
{
    SLayout layout;
    layout.m_uiTemperature = temperatureReg;
    layout.m_uiLed = 0x4009;
    layout.m_uiDipSwitch = 0x400B;
    return layout;
}

SimFpgaClientRegs::SLayout SimFpgaClientRegs::Ostrel40()
{
    SLayout layout;
    layout.m_uiTemperature = 0x4001;
    layout.m_uiPhaseStatus = 0x4016;
    layout.m_uiPhaseAdjust = 0x4015;
    return layout;
}

SimFpgaClientRegs::SLayout SimFpgaClientRegs::BrisaIn()
{
    SLayout layout;
    layout.m_uiTemperature = 0x4001;
    layout.m_uiLed = 0x4005;
    layout.m_uiDipSwitch = 0x4007;
    layout.m_uiPhaseStatus = 0x4021;
    layout.m_uiPhaseAdjust = 0x4020;
    layout.m_uiBoot = 0x4019;
    layout.m_auiResetOnLan = {0x4018, 0x4013, 0x4012};
    return layout;
}

SimFpgaClientRegs::SLayout SimFpgaClientRegs::BrisaOut()
{
    SLayout layout;
    layout.m_uiTemperature = 0x4001;
    layout.m_uiLed = 0x4005;
    layout.m_uiDipSwitch = 0x4006;
    layout.m_uiPhaseStatus = 0x403E;
    layout.m_uiPhaseAdjust = 0x403D;
    layout.m_uiBoot = 0x4036;
    layout.m_uiClkSel = 0x403F;
    layout.m_auiPllValue = {0x4007, 0x4011};
    layout.m_auiPllControl = {0x400D, 0x4017};
    return layout;
}

SimFpgaClientRegs::SLayout SimFpgaClientRegs::IpKvmIn()
{
    SLayout layout = BrisaIn();
    layout.m_uiPhaseStatus = 0x401E;
    layout.m_uiPhaseAdjust = 0x401D;
    return layout;
}

SimFpgaClientRegs::SLayout SimFpgaClientRegs::LumettaUHD()
{
    SLayout layout;
    layout.m_uiTemperature = 0x4001;
    layout.m_uiLed = 0x4005;
    layout.m_uiPhaseStatus = 0x4014;
    layout.m_uiPhaseAdjust = 0x4013;
    layout.m_uiResetControl = 0x4028;
    layout.m_uiFanCode = 0x4008;
    return layout;
}

SimFpgaClientRegs::SimFpgaClientRegs(SimI2cRegDevice& device, const SLayout& layout)
    : m_roDevice(device), m_oLayout(layout)
{
    // The device is held by reference and must outlive this object, because the destructor still
    // calls it.
    for (uint32_t reg : Registers())
        Attach(reg);
}

SimFpgaClientRegs::~SimFpgaClientRegs()
{
    // The hooks from Attach capture this, so they are replaced by ones that capture nothing. The
    // read replacement returns the stored byte, which keeps the register readable afterwards.
    const SimI2cRegDevice::WriteHook plainWrite = [](uint32_t, uint8_t) {};
    const SimI2cRegDevice::ReadHook plainRead = [](uint32_t, uint8_t stored) { return stored; };
    for (uint32_t reg : Registers())
    {
        m_roDevice.OnWriteReg(reg, plainWrite);
        m_roDevice.OnReadReg(reg, plainRead);
    }
}

// Lists the addresses in use, each once, leaving out entries equal to sc_uiNone. The constructor
// and the destructor both walk this list, so a new layout field must be added here to be hooked
// and unhooked.
std::vector<uint32_t> SimFpgaClientRegs::Registers() const
{
    std::vector<uint32_t> regs;
    auto add = [&regs](uint32_t reg)
    {
        if (reg != sc_uiNone && std::find(regs.begin(), regs.end(), reg) == regs.end())
            regs.push_back(reg);
    };
    // The temperature takes two registers, for example 0x4001 and 0x4002. Checking out here keeps
    // sc_uiNone + 1 from passing add() as if it were a real address.
    if (m_oLayout.m_uiTemperature != sc_uiNone)
    {
        add(m_oLayout.m_uiTemperature);
        add(m_oLayout.m_uiTemperature + 1);
    }
    add(m_oLayout.m_uiLed);
    add(m_oLayout.m_uiDipSwitch);
    add(m_oLayout.m_uiPhaseStatus);
    add(m_oLayout.m_uiPhaseAdjust);
    add(m_oLayout.m_uiBoot);
    for (uint32_t reg : m_oLayout.m_auiResetOnLan)
        add(reg);
    add(m_oLayout.m_uiResetControl);
    add(m_oLayout.m_uiClkSel);
    for (uint32_t reg : m_oLayout.m_auiPllValue)
        add(reg);
    for (uint32_t reg : m_oLayout.m_auiPllControl)
        add(reg);
    add(m_oLayout.m_uiFanCode);
    return regs;
}

void SimFpgaClientRegs::Attach(uint32_t reg)
{
    m_roDevice.OnWriteReg(reg,
                          [this](uint32_t written, uint8_t value)
                          {
                              {
                                  // The inner block releases this lock before MovePhase runs,
                                  // because MovePhase takes the same non-recursive mutex and would
                                  // deadlock. The write is logged even if the phase then does not
                                  // move.
                                  std::lock_guard<std::mutex> lock(m_oLock);
                                  m_aoWrites.push_back(SWrite{written, value});
                                  if (written == m_oLayout.m_uiPhaseAdjust)
                                      m_aucPhaseAdjustWrites.push_back(value);
                              }
                              if (written == m_oLayout.m_uiPhaseAdjust)
                                  MovePhase(value);
                          });
    m_roDevice.OnReadReg(reg,
                         [this](uint32_t read, uint8_t stored)
                         {
                             std::lock_guard<std::mutex> lock(m_oLock);
                             ++m_oReads[read];
                             return stored;
                         });
}

void SimFpgaClientRegs::MovePhase(uint8_t code)
{
    bool sticks = false;
    unsigned int limit = 0;
    {
        std::lock_guard<std::mutex> lock(m_oLock);
        sticks = m_bPhaseSticks;
        limit = m_uiPhaseStepLimit;
    }
    if (sticks || m_oLayout.m_uiPhaseStatus == sc_uiNone)
        return;
    m_roDevice.Poke(m_oLayout.m_uiPhaseStatus, MovedPhase(m_roDevice.Peek(m_oLayout.m_uiPhaseStatus), code, limit));
}

// Bit 7 of the code means up, bit 6 means down, and the low six bits give the steps, capped by
// limit. From phase 100, code 0x85 gives 105, or 103 with a limit of 3. From phase 5, code 0x4A
// would give -5 and is held at 0. With both direction bits set, or neither, the phase stays.
uint8_t SimFpgaClientRegs::MovedPhase(uint8_t phase, uint8_t code, unsigned int limit)
{
    const bool up = (code & 0x80) != 0;
    const bool down = (code & 0x40) != 0;
    if (up == down)
        return phase;
    const int steps = static_cast<int>(std::min<unsigned int>(code & 0x3Fu, limit));
    int moved = phase + (up ? steps : -steps);
    return static_cast<uint8_t>(std::max(0, std::min(255, moved)));
}

// Low byte first, high byte one register up: 0x0123 is stored as 0x23 and then 0x01. The layout
// must name a temperature register.
void SimFpgaClientRegs::SetTemperatureRaw(uint16_t raw)
{
    m_roDevice.Poke(m_oLayout.m_uiTemperature, static_cast<uint8_t>(raw));
    m_roDevice.Poke(m_oLayout.m_uiTemperature + 1, static_cast<uint8_t>(raw >> 8));
}

void SimFpgaClientRegs::SetLed(uint8_t value)
{
    m_roDevice.Poke(m_oLayout.m_uiLed, value);
}

uint8_t SimFpgaClientRegs::GetLed() const
{
    return m_roDevice.Peek(m_oLayout.m_uiLed);
}

void SimFpgaClientRegs::SetDipSwitch(uint8_t value)
{
    m_roDevice.Poke(m_oLayout.m_uiDipSwitch, value);
}

void SimFpgaClientRegs::SetBoot(uint8_t value)
{
    m_roDevice.Poke(m_oLayout.m_uiBoot, value);
}

uint8_t SimFpgaClientRegs::GetBoot() const
{
    return m_roDevice.Peek(m_oLayout.m_uiBoot);
}

void SimFpgaClientRegs::SetClkSel(uint8_t value)
{
    m_roDevice.Poke(m_oLayout.m_uiClkSel, value);
}

uint8_t SimFpgaClientRegs::GetClkSel() const
{
    return m_roDevice.Peek(m_oLayout.m_uiClkSel);
}

void SimFpgaClientRegs::SetFanCode(uint8_t value)
{
    m_roDevice.Poke(m_oLayout.m_uiFanCode, value);
}

uint8_t SimFpgaClientRegs::GetFanCode() const
{
    return m_roDevice.Peek(m_oLayout.m_uiFanCode);
}

uint8_t SimFpgaClientRegs::GetPllValue(unsigned int index) const
{
    // An index past the end of the layout's list gives 0, which looks the same as a stored 0.
    return index < m_oLayout.m_auiPllValue.size() ? m_roDevice.Peek(m_oLayout.m_auiPllValue[index]) : 0;
}

void SimFpgaClientRegs::SetPllControl(unsigned int index, uint8_t value)
{
    if (index < m_oLayout.m_auiPllControl.size())
        m_roDevice.Poke(m_oLayout.m_auiPllControl[index], value);
}

uint8_t SimFpgaClientRegs::GetPllControl(unsigned int index) const
{
    return index < m_oLayout.m_auiPllControl.size() ? m_roDevice.Peek(m_oLayout.m_auiPllControl[index]) : 0;
}

void SimFpgaClientRegs::SetPhase(uint8_t phase)
{
    m_roDevice.Poke(m_oLayout.m_uiPhaseStatus, phase);
}

uint8_t SimFpgaClientRegs::GetPhase() const
{
    return m_roDevice.Peek(m_oLayout.m_uiPhaseStatus);
}

// While this is set, adjust writes are still logged but leave the phase status alone.
void SimFpgaClientRegs::SetPhaseSticks(bool sticks)
{
    std::lock_guard<std::mutex> lock(m_oLock);
    m_bPhaseSticks = sticks;
}

// Caps the steps of a single adjust write. With 0 such a write moves nothing, and 63 or more sets
// no real limit, because the code has six step bits.
void SimFpgaClientRegs::SetPhaseStepLimit(unsigned int steps)
{
    std::lock_guard<std::mutex> lock(m_oLock);
    m_uiPhaseStepLimit = steps;
}

std::vector<uint8_t> SimFpgaClientRegs::GetPhaseAdjustWrites() const
{
    std::lock_guard<std::mutex> lock(m_oLock);
    return m_aucPhaseAdjustWrites;
}

void SimFpgaClientRegs::Poke(uint32_t reg, uint8_t value)
{
    m_roDevice.Poke(reg, value);
}

uint8_t SimFpgaClientRegs::Peek(uint32_t reg) const
{
    return m_roDevice.Peek(reg);
}

std::vector<SimFpgaClientRegs::SWrite> SimFpgaClientRegs::GetWrites() const
{
    std::lock_guard<std::mutex> lock(m_oLock);
    return m_aoWrites;
}

std::vector<uint8_t> SimFpgaClientRegs::GetWrites(uint32_t reg) const
{
    std::lock_guard<std::mutex> lock(m_oLock);
    std::vector<uint8_t> values;
    for (const SWrite& write : m_aoWrites)
        if (write.m_uiReg == reg)
            values.push_back(write.m_ucValue);
    return values;
}

int SimFpgaClientRegs::GetReads(uint32_t reg) const
{
    std::lock_guard<std::mutex> lock(m_oLock);
    // A lookup with find() adds no entry, so a register without logged reads reports 0.
    auto it = m_oReads.find(reg);
    return it != m_oReads.end() ? it->second : 0;
}

// Empties the logs and read counts; the sticking flag, the step limit and the register contents
// stay as they are.
void SimFpgaClientRegs::ClearLog()
{
    std::lock_guard<std::mutex> lock(m_oLock);
    m_aoWrites.clear();
    m_aucPhaseAdjustWrites.clear();
    m_oReads.clear();
}
