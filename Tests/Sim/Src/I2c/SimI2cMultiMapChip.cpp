/*
 * Simulates one chip that answers at several I2C addresses, with a register map for each and
 * latched interrupt status on top. A data byte from the bus is stored and logged by CMap under the
 * map's lock; Written then moves maps or clears latched bits. Tests change the raw state with
 * SetRaw, Raise and SetStuck, and both sides end in UpdateInterruptOutput. The bus's lock comes
 * before a map's lock. Address registers and status groups belong in the setup, as their lists are
 * read without a lock.
 */
#include "SimI2cMultiMapChip.h"

// Address 0 means that a map is not on the bus, so each map stays unreachable until PlaceMap gives
// it an address.
SimI2cMultiMapChip::SimI2cMultiMapChip(SimI2cBus& bus, int mapCount)
    : m_roBus(bus), m_aucAddresses(static_cast<size_t>(mapCount), 0),
      m_aaucStuck(static_cast<size_t>(mapCount), std::vector<uint8_t>(256, 0))
{
    for (int i = 0; i < mapCount; ++i)
        m_apoMaps.emplace_back(new CMap(*this, i));
}

// The bus must not be left with references to maps that are about to be destroyed.
SimI2cMultiMapChip::~SimI2cMultiMapChip()
{
    std::lock_guard<std::recursive_mutex> guard(m_roBus.GetLock());
    for (size_t i = 0; i < m_aucAddresses.size(); ++i)
        if (m_aucAddresses[i] != 0)
            m_roBus.Detach(m_aucAddresses[i], *m_apoMaps[i]);
}

// Moving a map from 0x30 to 0x32 detaches it from the old address before attaching it at the new
// one; address 0 only detaches it.
void SimI2cMultiMapChip::PlaceMap(int map, uint8_t address)
{
    // The bus's lock guards the placements: a transfer that moves a map
    // already holds it.
    std::lock_guard<std::recursive_mutex> guard(m_roBus.GetLock());
    // A map number out of range throws here, before anything has changed, so the plain indexing
    // below stays in range.
    uint8_t& current = m_aucAddresses.at(static_cast<size_t>(map));
    if (current != 0)
        m_roBus.Detach(current, *m_apoMaps[static_cast<size_t>(map)]);
    current = address;
    if (address != 0)
        m_roBus.Attach(address, *m_apoMaps[static_cast<size_t>(map)]);
}

uint8_t SimI2cMultiMapChip::GetMapAddress(int map) const
{
    std::lock_guard<std::recursive_mutex> guard(m_roBus.GetLock());
    return m_aucAddresses.at(static_cast<size_t>(map));
}

void SimI2cMultiMapChip::AddAddressRegister(int mainMap, uint8_t reg, int map)
{
    m_aoAddressRegisters.push_back({mainMap, reg, map});
}

void SimI2cMultiMapChip::AddStatusGroup(const SStatusGroup& group)
{
    m_aoGroups.push_back(group);
}

// Latches the bits that changed in either direction. With m_ucBits 0x0F, going from 0x01 to 0x03
// latches 0x02. A group whose m_ucRaw is 0 has no raw register and is skipped.
void SimI2cMultiMapChip::SetRaw(int map, uint8_t rawReg, uint8_t value)
{
    CMap& device = *m_apoMaps.at(static_cast<size_t>(map));
    const uint8_t old = device.Peek(rawReg);
    device.Poke(rawReg, value);
    for (const SStatusGroup& group : m_aoGroups)
        if (group.m_iMap == map && group.m_ucRaw == rawReg && group.m_ucRaw != 0)
        {
            const uint8_t changed = static_cast<uint8_t>((old ^ value) & group.m_ucBits);
            if (changed != 0)
                Raise(map, group.m_ucLatched, changed);
        }
}

void SimI2cMultiMapChip::Raise(int map, uint8_t latchedReg, uint8_t bits)
{
    CMap& device = *m_apoMaps.at(static_cast<size_t>(map));
    // Adds to the latched bits, so earlier events stay until they are cleared.
    device.Poke(latchedReg, static_cast<uint8_t>(device.Peek(latchedReg) | bits));
    UpdateInterruptOutput();
}

void SimI2cMultiMapChip::SetStuck(int map, uint8_t latchedReg, uint8_t bits)
{
    // Replaces the earlier stuck bits of this register. Passing 0 lets later clears work again but
    // does not drop what is already latched.
    m_aaucStuck.at(static_cast<size_t>(map))[latchedReg] = bits;
    Raise(map, latchedReg, bits);
}

bool SimI2cMultiMapChip::IsInterruptAsserted() const
{
    // A group asserts the output when a latched bit is also set in its mask register; one whose
    // m_ucMask is 0 takes no part.
    for (const SStatusGroup& group : m_aoGroups)
        if (group.m_ucMask != 0 && (Peek(group.m_iMap, group.m_ucLatched) & Peek(group.m_iMap, group.m_ucMask)) != 0)
            return true;
    return false;
}

void SimI2cMultiMapChip::Poke(int map, uint8_t reg, uint8_t value)
{
    Map(map).Poke(reg, value);
}

uint8_t SimI2cMultiMapChip::Peek(int map, uint8_t reg) const
{
    return Map(map).Peek(reg);
}

SimI2cLoggedRegDevice& SimI2cMultiMapChip::Map(int map)
{
    return *m_apoMaps.at(static_cast<size_t>(map));
}

const SimI2cLoggedRegDevice& SimI2cMultiMapChip::Map(int map) const
{
    return *m_apoMaps.at(static_cast<size_t>(map));
}

void SimI2cMultiMapChip::Logged(int map, uint8_t reg, uint8_t value)
{
    // The log has its own lock, and no other lock is taken while it is held, so logging is
    // possible under a map's lock.
    std::lock_guard<std::mutex> lock(m_oLogLock);
    m_aoWrites.push_back({map, reg, value});
}

std::vector<SimI2cMultiMapChip::SWrite> SimI2cMultiMapChip::GetWrites() const
{
    std::lock_guard<std::mutex> lock(m_oLogLock);
    return m_aoWrites;
}

std::vector<SimI2cLoggedRegDevice::SWrite> SimI2cMultiMapChip::GetWritesOf(int map) const
{
    std::vector<SimI2cLoggedRegDevice::SWrite> writes;
    for (const SWrite& write : GetWrites())
        if (write.m_iMap == map)
            writes.push_back({write.m_ucReg, write.m_ucValue});
    return writes;
}

std::vector<uint8_t> SimI2cMultiMapChip::GetWritesOf(int map, uint8_t reg) const
{
    std::vector<uint8_t> values;
    for (const SWrite& write : GetWrites())
        if (write.m_iMap == map && write.m_ucReg == reg)
            values.push_back(write.m_ucValue);
    return values;
}

// Writes are logged both by the chip and by each map. The chip's log lock is released before the
// maps are cleared, so the two are not nested.
void SimI2cMultiMapChip::ClearLog()
{
    {
        std::lock_guard<std::mutex> lock(m_oLogLock);
        m_aoWrites.clear();
    }
    for (auto& map : m_apoMaps)
        map->ClearLog();
}

bool SimI2cMultiMapChip::CMap::OnStart(bool read)
{
    std::lock_guard<std::recursive_mutex> lock(m_oDevLock);
    const bool ack = SimI2cLoggedRegDevice::OnStart(read);
    // After a write start the next byte is the register pointer; a read start expects none.
    m_bPointerNext = ack && !read;
    return ack;
}

// Under the map's lock: the byte stored (and the hooks of the model on the
// map run), logged before anything the write makes the chip do.
bool SimI2cMultiMapChip::CMap::Store(uint8_t byte)
{
    if (m_bPointerNext)
    {
        m_bPointerNext = false;
        m_ucPointer = byte;
        return SimI2cLoggedRegDevice::OnWrite(byte);
    }
    // Consecutive data bytes go to consecutive registers: after pointer 0x10 they land in 0x10 and
    // then 0x11.
    const uint8_t reg = m_ucPointer++;
    // Logged before the register's hook runs, so a write that moves a map is
    // in the log before anything the moved map receives.
    m_roChip.Logged(m_iIndex, reg, byte);
    return SimI2cLoggedRegDevice::OnWrite(byte);
}

bool SimI2cMultiMapChip::CMap::OnWrite(uint8_t byte)
{
    uint8_t reg = 0;
    bool data = false;
    bool ack = false;
    {
        std::lock_guard<std::recursive_mutex> lock(m_oDevLock);
        // Both values are taken before Store, which clears the flag and advances the pointer.
        data = !m_bPointerNext;
        reg = m_ucPointer;
        ack = Store(byte);
    }
    // The chip's own actions take the bus's lock (a map moved) and the line's
    // (the output): after the map's lock, in the bus's lock order.
    if (data && ack)
        m_roChip.Written(m_iIndex, reg, byte);
    return ack;
}

void SimI2cMultiMapChip::Written(int map, uint8_t reg, uint8_t value)
{
    for (const SAddressRegister& placement : m_aoAddressRegisters)
        if (placement.m_iMainMap == map && placement.m_ucReg == reg)
            PlaceMap(placement.m_iMap, value);
    // A clear or mask register written: the output may change. The clear
    // register reads back 0: it acts on the latched bits only.
    bool output = false;
    for (const SStatusGroup& group : m_aoGroups)
    {
        // Register 0 stands for a clear or mask register that the group does not have, so a write
        // to it is no match.
        if (group.m_iMap != map || reg == 0 || (reg != group.m_ucClear && reg != group.m_ucMask))
            continue;
        output = true;
        if (reg != group.m_ucClear)
            continue;
        CMap& device = *m_apoMaps[static_cast<size_t>(map)];
        std::lock_guard<std::recursive_mutex> lock(device.GetLock());
        const uint8_t stuck = m_aaucStuck[static_cast<size_t>(map)][group.m_ucLatched];
        // Written ones clear latched bits, except stuck ones: latched 0x07, value 0x03 and stuck
        // 0x01 leave 0x05.
        device.Poke(group.m_ucLatched, static_cast<uint8_t>(device.Peek(group.m_ucLatched) & ~(value & ~stuck)));
        device.Poke(group.m_ucClear, 0);
    }
    // Updated once after the loop, when all groups are settled and the map's lock taken there is
    // released.
    if (output)
        UpdateInterruptOutput();
}

void SimI2cMultiMapChip::SetInterruptOutput(InterruptOutput output, std::recursive_mutex* first)
{
    m_oOutput.Set(std::move(output), first, [this] { return IsInterruptAsserted(); });
}

void SimI2cMultiMapChip::UpdateInterruptOutput()
{
    m_oOutput.Update([this] { return IsInterruptAsserted(); });
}
