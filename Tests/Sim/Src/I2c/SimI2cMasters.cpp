/*
 * Connects different kinds of I2C master to a simulated bus: a controller driven by registers,
 * bare lines decoded edge by edge, the same lines on two I/O pins, and a gateway inside another
 * register device. Each front end turns what the master does into Start, Write, Read and Stop
 * calls on a SimI2cBus and puts the answer where the master looks for it, in a register or on SDA.
 * The line decoder is a state machine that moves on whenever Update finds a changed level. The
 * controller and the gateway run one bus step per command written.
 */
#include "SimI2cMasters.h"

#include "OsServices.h"

namespace
{

const uint32_t sc_auiMaskRev0[4] = {0x200, 0x800, 0x2000, 0x8000};
const uint32_t sc_auiMask[4] = {0x200, 0x400, 0x80, 0x40};
constexpr uint32_t sc_uiMiscStatus = 0x708;
constexpr uint32_t sc_uiMiscClear = 0x748;
constexpr uint32_t sc_uiPridEco = 0x1CFC;
constexpr uint32_t sc_uiI2cDemEco = 0x22FC;

} // namespace

// Masking the index keeps it inside the four-entry mask tables: index 5 uses entry 1. The hooks
// capture this, so the controller must stay in place as long as the register file can call them.
SimKv5I2cController::SimKv5I2cController(SimRegFile& regs, SimI2cBus& bus, unsigned int index)
    : m_roRegs(regs), m_roBus(bus), m_uiIndex(index & 3)
{
    regs.OnWrite(TransCtl(), [this](SimRegFile& r, uint32_t, uint32_t value, uint32_t) { Command(r, value); });
    regs.OnRead(TransCtl(),
                [this](SimRegFile&, uint32_t, uint32_t stored)
                {
                    // Bit 6 reads as set for the next m_iBusyReads reads and as clear from then
                    // on, whatever the stored value holds.
                    if (m_iBusyReads > 0)
                    {
                        --m_iBusyReads;
                        return stored | (1u << 6);
                    }
                    return stored & ~(1u << 6);
                });
    if (regs.m_uiRevision == 0)
    {
        regs.OnWrite(sc_uiMiscClear,
                     [this](SimRegFile& r, uint32_t, uint32_t value, uint32_t)
                     {
                         uint32_t status = r.Peek(sc_uiMiscStatus);
                         // Counts a clear only if it hits a set bit of this controller; writing
                         // another controller's bit does not count.
                         if (value & status & StatusMask())
                             ++m_iClears;
                         // Writing ones clears: status 0xA00 with value 0x200 leaves 0x800.
                         r.Poke(sc_uiMiscStatus, status & ~value);
                         r.Poke(sc_uiMiscClear, 0);
                     });
    }
    else
    {
        regs.OnWrite(sc_uiI2cDemEco,
                     [this](SimRegFile& r, uint32_t, uint32_t value, uint32_t)
                     {
                         // The low seven bits select which controller is cleared: index 2 answers
                         // to 0x49 + 4 = 0x4D and leaves the status alone for other values.
                         if ((value & 0x7F) == 0x49 + 2 * m_uiIndex)
                         {
                             uint32_t status = r.Peek(sc_uiPridEco);
                             if (status & StatusMask())
                                 ++m_iClears;
                             r.Poke(sc_uiPridEco, status & ~StatusMask());
                         }
                     });
    }
}

uint32_t SimKv5I2cController::StatusReg() const
{
    return m_roRegs.m_uiRevision == 0 ? sc_uiMiscStatus : sc_uiPridEco;
}

uint32_t SimKv5I2cController::StatusMask() const
{
    return m_roRegs.m_uiRevision == 0 ? sc_auiMaskRev0[m_uiIndex] : sc_auiMask[m_uiIndex];
}

// Runs one bus step and stores its result in the same register. The write, read and stop bits are
// tested in that order, so the first one set wins, and bit 0 turns a write into a start. Value
// 0xA009 calls Start(0xA0) and, if acknowledged, leaves 0xA019.
void SimKv5I2cController::Command(SimRegFile& regs, uint32_t value)
{
    const uint8_t data = static_cast<uint8_t>(value >> 8);
    uint32_t result = value & ~((1u << 4) | 0xFF00u);
    if (value & (1u << 3)) // write
    {
        const bool ack = (value & 1u) ? m_roBus.Start(data) : m_roBus.Write(data);
        result = (result & ~0xFF00u) | (static_cast<uint32_t>(data) << 8) | (ack ? (1u << 4) : 0);
    }
    else if (value & (1u << 2)) // read
    {
        // For a read, bit 4 goes the other way: it brings in the master's acknowledge, and it is 0
        // in the result.
        const bool masterAck = (value & (1u << 4)) != 0;
        const uint8_t byte = m_roBus.Read(masterAck);
        result = (result & ~0xFF00u) | (static_cast<uint32_t>(byte) << 8);
    }
    else if (value & (1u << 1)) // stop
    {
        m_roBus.Stop();
    }
    else
    {
        return;
    }
    // The result is stored before the status bit is raised, so a master that sees the completion
    // finds the data and acknowledge in place.
    regs.Poke(TransCtl(), result);
    // A silent controller still runs the bus step and stores the result, but signals no
    // completion, which is how a master's timeout path can be reached.
    if (!m_bSilent)
    {
        regs.Poke(StatusReg(), regs.Peek(StatusReg()) | StatusMask());
        ++m_iCompletions;
    }
}

// ---------------------------------------------------------------------------

SimI2cLineSlave::SimI2cLineSlave(SimI2cBus& bus, std::recursive_mutex* lock)
    : m_roBus(bus), m_roLock(lock != nullptr ? *lock : m_oOwnLock)
{
}

// The hold goes through Update like any other level change, so pulling a high SDA low while SCL is
// high is decoded as a START.
void SimI2cLineSlave::HoldSdaLow(bool hold)
{
    std::lock_guard<std::recursive_mutex> lock(m_roLock);
    m_bHold = hold;
    Update();
}

std::vector<SSimLineChange> SimI2cLineSlave::GetChanges() const
{
    std::lock_guard<std::recursive_mutex> lock(m_roLock);
    return m_aoChanges;
}

void SimI2cLineSlave::ClearChanges()
{
    std::lock_guard<std::recursive_mutex> lock(m_roLock);
    m_aoChanges.clear();
}

int SimI2cLineSlave::GetStarts() const
{
    std::lock_guard<std::recursive_mutex> lock(m_roLock);
    return m_iStarts;
}

int SimI2cLineSlave::GetStops() const
{
    std::lock_guard<std::recursive_mutex> lock(m_roLock);
    return m_iStops;
}

// Sends the most significant bit first. A 0 pulls SDA low and a 1 releases it: for 0x50, bit 0 of
// the count pulls low and the next one releases.
void SimI2cLineSlave::DriveBit()
{
    m_bSlaveLow = ((m_ucByte >> (7 - m_iBits)) & 1) == 0;
}

// Only samples SDA. What the slave drives changes on the falling edge, because a change of SDA
// while SCL is high would mean START or STOP.
void SimI2cLineSlave::OnSclRise(bool sda)
{
    switch (m_eState)
    {
        case eReceive:
            if (m_iBits < 8)
            {
                m_ucByte = static_cast<uint8_t>((m_ucByte << 1) | (sda ? 1 : 0));
                ++m_iBits;
            }
            break;
        case eSend:
            ++m_iBits;
            break;
        case eMasterAckSlot:
            // A low SDA is an acknowledge. The bus hears of it now, but the next byte is fetched
            // only on the falling edge.
            m_bMasterAck = !sda;
            m_roBus.ReadAck(m_bMasterAck);
            break;
        default:
            break;
    }
}

// Chooses what the slave drives for the next clock. The fall after the eighth data bit passes the
// byte to the bus and drives the acknowledge; the fall after the ninth clock releases it and picks
// the next state.
void SimI2cLineSlave::OnSclFall()
{
    switch (m_eState)
    {
        case eReceive:
            // The first fall after a START comes with no bits collected and must do nothing.
            if (m_iBits == 8)
            {
                if (m_bAddress)
                {
                    // Bit 0 of the address byte gives the direction for the whole transfer: 0xA1
                    // reads, 0xA0 writes.
                    m_bRead = (m_ucByte & 1) != 0;
                    m_bAcked = m_roBus.Start(m_ucByte);
                    m_bAddress = false;
                }
                else
                {
                    m_bAcked = m_roBus.Write(m_ucByte);
                }
                m_bSlaveLow = m_bAcked;
                m_eState = eAckSlot;
            }
            break;
        case eAckSlot:
            m_bSlaveLow = false;
            if (!m_bAcked)
            {
                // After a refused byte the slave stays off the line until the next START or STOP.
                m_eState = eIgnore;
            }
            else if (m_bRead)
            {
                // The first bit has to be on SDA before the next rise, so the byte is fetched as
                // soon as the acknowledge slot ends.
                m_ucByte = m_roBus.ReadByte();
                m_iBits = 0;
                m_eState = eSend;
                DriveBit();
            }
            else
            {
                m_ucByte = 0;
                m_iBits = 0;
                m_eState = eReceive;
            }
            break;
        case eSend:
            if (m_iBits >= 8)
            {
                // SDA must be released here, or the master could not signal a missing acknowledge.
                m_bSlaveLow = false;
                m_eState = eMasterAckSlot;
            }
            else
            {
                DriveBit();
            }
            break;
        case eMasterAckSlot:
            if (m_bMasterAck)
            {
                m_ucByte = m_roBus.ReadByte();
                m_iBits = 0;
                m_eState = eSend;
                DriveBit();
            }
            else
            {
                m_bSlaveLow = false;
                m_eState = eIgnore;
            }
            break;
        default:
            break;
    }
}

// Combines master, slave and hold into the line levels, where one party pulling low wins. An SCL
// edge is handled first, so an SDA change that arrives with it is not taken for START or STOP.
void SimI2cLineSlave::Update()
{
    std::lock_guard<std::recursive_mutex> lock(m_roLock);
    const bool scl = !IsSclDrivenLow();
    bool sda = !IsSdaDrivenLow() && !m_bSlaveLow && !m_bHold;
    if (scl != m_bScl)
    {
        m_aoChanges.push_back({OsServices::GetRawTimeInNs(), true, scl});
        m_bScl = scl;
        if (scl)
            OnSclRise(m_bSda);
        else
            OnSclFall();
        // Worked out again because the edge handler may have changed what the slave drives.
        sda = !IsSdaDrivenLow() && !m_bSlaveLow && !m_bHold;
    }
    else if (sda != m_bSda && m_bScl)
    {
        m_aoChanges.push_back({OsServices::GetRawTimeInNs(), false, sda});
        if (!sda)
        {
            // START (or repeated START): an address byte follows.
            ++m_iStarts;
            m_eState = eReceive;
            m_bAddress = true;
            m_iBits = 0;
            m_ucByte = 0;
            m_bSlaveLow = false;
        }
        else
        {
            ++m_iStops;
            // A STOP on an idle line is counted but not passed to the bus.
            if (m_eState != eIdle)
                m_roBus.Stop();
            m_eState = eIdle;
            m_bSlaveLow = false;
        }
        sda = !IsSdaDrivenLow() && !m_bSlaveLow && !m_bHold;
    }
    else if (sda != m_bSda)
    {
        m_aoChanges.push_back({OsServices::GetRawTimeInNs(), false, sda});
    }
    // Stored before ShowLevels, so an Update that comes back from there compares with the current
    // level.
    m_bSda = sda;
    ShowLevels(scl, sda);
}

SimI2cPinSlave::SimI2cPinSlave(SimI2cBus& bus, SimIoPin& scl, SimIoPin& sda)
    : SimI2cLineSlave(bus), m_roScl(scl), m_roSda(sda)
{
    m_roScl.SetChangeHook([this](SimIoPin&) { Update(); });
    m_roSda.SetChangeHook([this](SimIoPin&) { Update(); });
    Update();
}

// The hooks capture this and must be gone before the object is.
SimI2cPinSlave::~SimI2cPinSlave()
{
    m_roScl.SetChangeHook(nullptr);
    m_roSda.SetChangeHook(nullptr);
}

void SimI2cPinSlave::ShowLevels(bool scl, bool sda)
{
    m_roScl.SetInputLevel(scl ? XIoPin::eStateHigh : XIoPin::eStateLow);
    m_roSda.SetInputLevel(sda ? XIoPin::eStateHigh : XIoPin::eStateLow);
}

// ---------------------------------------------------------------------------

SimI2cGateway::SimI2cGateway(SimI2cRegDevice& device, uint32_t registerBase, SimI2cBus* defaultBus)
    : m_roDevice(device), m_uiBase(registerBase), m_poDefault(defaultBus)
{
    // Writing a value with bit 0 set leaves 0x03 in the register, or 0x00 while the gateway is
    // stuck.
    m_roDevice.OnWriteReg(m_uiBase + 0x20, [this](uint32_t reg, uint8_t value)
                          { m_roDevice.Poke(reg, static_cast<uint8_t>((value & 1) && !m_bStuck ? 0x03 : 0x00)); });
    m_roDevice.OnWriteReg(m_uiBase + 0x25, [this](uint32_t, uint8_t value) { RunCommand(value); });
    m_roDevice.OnReadReg(m_uiBase + 0x26,
                         [this](uint32_t, uint8_t stored)
                         {
                             if (m_iBusyReads > 0)
                             {
                                 --m_iBusyReads;
                                 return static_cast<uint8_t>(stored | 2);
                             }
                             return static_cast<uint8_t>(stored & ~2);
                         });
}

SimI2cGateway::~SimI2cGateway()
{
    // Replaces the hooks with ones that do not use this, since the device can outlive the gateway.
    m_roDevice.OnWriteReg(m_uiBase + 0x20, [](uint32_t, uint8_t) {});
    m_roDevice.OnWriteReg(m_uiBase + 0x25, [](uint32_t, uint8_t) {});
    m_roDevice.OnReadReg(m_uiBase + 0x26, [](uint32_t, uint8_t stored) { return stored; });
}

void SimI2cGateway::SetPortBus(uint8_t port, SimI2cBus& bus)
{
    // Keeps only a pointer, so the bus must outlive its use here; setting a port again replaces
    // its bus.
    m_oPorts[port] = &bus;
}

// The port register is looked up anew for each command. An unlisted port falls back to the default
// bus, which may be null.
SimI2cBus* SimI2cGateway::Downstream() const
{
    auto found = m_oPorts.find(m_roDevice.Peek(m_uiBase + 0x23));
    return found != m_oPorts.end() ? found->second : m_poDefault;
}

// Port and data must be written before the command, which runs at once. Offset 0x27 receives 0 for
// an acknowledge and 1 for none, or the byte read; without a bus it receives 1 or 0xFF.
void SimI2cGateway::RunCommand(uint8_t command)
{
    ++m_iCommands;
    SimI2cBus* downstream = Downstream();
    const uint8_t data = m_roDevice.Peek(m_uiBase + 0x24);
    uint8_t status = m_roDevice.Peek(m_uiBase + 0x26);
    switch (command)
    {
        case 0:
            m_roDevice.Poke(m_uiBase + 0x27, downstream != nullptr && downstream->Start(data) ? 0 : 1);
            // Bit 0 marks the transfer as open even if the start was refused; only command 3
            // clears it.
            status |= 1;
            break;
        case 1:
            m_roDevice.Poke(m_uiBase + 0x27, downstream != nullptr && downstream->Write(data) ? 0 : 1);
            break;
        case 2:
            // A data register of 0 asks for the byte to be acknowledged.
            m_roDevice.Poke(m_uiBase + 0x27, downstream != nullptr ? downstream->Read(data == 0) : 0xFF);
            break;
        case 3:
            if (downstream != nullptr)
                downstream->Stop();
            status &= ~1;
            break;
        default:
            break;
    }
    m_roDevice.Poke(m_uiBase + 0x26, status);
}

// The base class is built before m_oGateway and destroyed after it, so the gateway can set and
// replace hooks on this device.
SimI2cGatewayDevice::SimI2cGatewayDevice(SimI2cBus& downstream, uint32_t registerBase)
    : SimI2cRegDevice(2), m_oGateway(*this, registerBase, &downstream)
{
}
