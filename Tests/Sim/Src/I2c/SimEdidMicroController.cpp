/*
 * Plays a microcontroller that keeps a default and an override EDID store per port and answers on
 * the bus as two devices: a register file and a memory window. A register command picks port,
 * store and segment, and the window then reads or writes the bytes chosen that way. Commands and
 * window writes go to separate logs. Registers and commands are under m_oDevLock, stores and
 * selection under m_oMemLock; where both are held, the device lock is taken first.
 */
#include "SimEdidMicroController.h"

#include "OsServices.h"

namespace
{
constexpr uint8_t sc_ucRegHpd = 0x10;
constexpr uint8_t sc_ucRegSegment = 0x20;
constexpr uint8_t sc_ucRegIdentity = 0x2A;
constexpr uint8_t sc_ucRegBuild = 0x60;
constexpr uint8_t sc_ucRegConfig = 0xB8;
constexpr uint32_t sc_uiDefaultSize = 256;
} // namespace

SimEdidMicroController::SimEdidMicroController() : m_oEdidMemory(*this)
{
    SetIdentity("VLN_EDID");
    SetBuild({0x02, 0x01, 0x00, 0x00});
    // Two segments of 128 bytes make each override area 256 bytes, the same size as a default
    // store.
    SetConfig(2, 128);
    for (unsigned int port = 0; port < sc_uiPorts; ++port)
        m_aucDefault[port].assign(sc_uiDefaultSize, 0xFF);
}

void SimEdidMicroController::Attach(SimI2cBus& bus, uint8_t address)
{
    bus.Attach(address, *this);
    bus.Attach(sc_ucEdidAddress, m_oEdidMemory);
}

void SimEdidMicroController::SetIdentity(const std::string& text)
{
    // Longer text is cut at eight bytes and shorter text is filled with zeros. Eight characters
    // leave no room for a terminator.
    for (unsigned int i = 0; i < 8; ++i)
        Poke(sc_ucRegIdentity + i, i < text.size() ? static_cast<uint8_t>(text[i]) : 0);
}

void SimEdidMicroController::SetBuild(const std::vector<uint8_t>& bytes)
{
    for (unsigned int i = 0; i < 4; ++i)
        Poke(sc_ucRegBuild + i, i < bytes.size() ? bytes[i] : 0);
}

void SimEdidMicroController::SetConfig(uint8_t segmentCount, uint16_t segmentSize)
{
    Poke(sc_ucRegConfig, 0);
    Poke(sc_ucRegConfig + 1, segmentCount);
    // The size is stored low byte first: 128 becomes 0x80, 0x00 and 256 becomes 0x00, 0x01.
    Poke(sc_ucRegConfig + 2, static_cast<uint8_t>(segmentSize & 0xFF));
    Poke(sc_ucRegConfig + 3, static_cast<uint8_t>(segmentSize >> 8));
    std::lock_guard<std::recursive_mutex> lock(m_oMemLock);
    m_uiSegmentSize = segmentSize;
    m_uiOverrideSize = static_cast<size_t>(segmentCount) * segmentSize;
    // Each area is made anew, erased, when first reached (Memory).
    for (unsigned int port = 0; port < sc_uiPorts; ++port)
    {
        // Swapping with an empty vector gives the storage back, which clear() need not do.
        // References handed out by OverrideArea are no longer valid after this.
        std::vector<uint8_t>().swap(m_aucOverride[port]);
        m_abEraseOnUse[port] = true;
    }
}

void SimEdidMicroController::SetHpdLines(uint8_t lines)
{
    Poke(sc_ucRegHpd, lines);
}

uint8_t SimEdidMicroController::GetHpdLines() const
{
    return Peek(sc_ucRegHpd);
}

void SimEdidMicroController::SetEdidAbsent(bool absent)
{
    std::lock_guard<std::recursive_mutex> lock(m_oMemLock);
    m_bEdidAbsent = absent;
}

std::vector<uint8_t>& SimEdidMicroController::DefaultEdid(unsigned int port)
{
    return m_aucDefault[port % sc_uiPorts];
}

// Reaching the area here also erases it if SetConfig has run since its last use, so a test can
// fill it before any bus traffic. The reference holds until the next SetConfig.
std::vector<uint8_t>& SimEdidMicroController::OverrideArea(unsigned int port)
{
    std::lock_guard<std::recursive_mutex> lock(m_oMemLock);
    return Memory(true, port);
}

// Takes no lock itself: bus paths and OverrideArea call it with m_oMemLock held, as the first use
// of an override area changes it.
std::vector<uint8_t>& SimEdidMicroController::Memory(bool overrideStore, unsigned int port)
{
    port %= sc_uiPorts;
    if (!overrideStore)
        return m_aucDefault[port];
    if (m_abEraseOnUse[port])
    {
        m_aucOverride[port].assign(m_uiOverrideSize, 0xFF);
        m_abEraseOnUse[port] = false;
    }
    return m_aucOverride[port];
}

uint32_t SimEdidMicroController::SegmentBase() const
{
    const bool overrideStore = (m_ucSelectPort & 0x80) != 0;
    // Bit 7 of the port byte picks the override store. With 128-byte segments, port byte 0x81 and
    // segment 1 start at 128; port byte 0x01 and segment 1 start at 256, just past a default store
    // of 256 bytes.
    return m_ucSelectSegment * (overrideStore ? m_uiSegmentSize : sc_uiDefaultSize);
}

// --- Registers ---------------------------------------------------------------

bool SimEdidMicroController::OnStart(bool read)
{
    std::lock_guard<std::recursive_mutex> lock(m_oDevLock);
    // A repeated start ends the previous write just as STOP does. This must come before the bytes
    // are cleared below, or that command would be lost.
    EndCommand();
    const bool ack = SimI2cLoggedRegDevice::OnStart(read);
    m_bInWrite = ack && !read;
    m_aucSegmentBytes.clear();
    return ack;
}

bool SimEdidMicroController::OnWrite(uint8_t byte)
{
    std::lock_guard<std::recursive_mutex> lock(m_oDevLock);
    const bool ack = SimI2cLoggedRegDevice::OnWrite(byte);
    // Refused bytes stay out of the command. The first byte collected is the register number.
    if (ack && m_bInWrite)
        m_aucSegmentBytes.push_back(byte);
    return ack;
}

void SimEdidMicroController::OnStop()
{
    std::lock_guard<std::recursive_mutex> lock(m_oDevLock);
    EndCommand();
    SimI2cLoggedRegDevice::OnStop();
}

void SimEdidMicroController::EndCommand()
{
    // A register number alone, as sent ahead of a read, is not a command.
    if (!m_bInWrite || m_aucSegmentBytes.size() < 2)
    {
        m_bInWrite = false;
        return;
    }
    // Cleared before the command is logged, so that the STOP after a repeated start does not log
    // it again.
    m_bInWrite = false;
    SCommand command{m_aucSegmentBytes[0], std::vector<uint8_t>(m_aucSegmentBytes.begin() + 1, m_aucSegmentBytes.end()),
                     OsServices::GetTimeInMs()};
    // The bytes 0x20, 0x81, 0x01 select the override store of port 1, segment 1. With one data
    // byte the selection stays as it was, but the command is still logged.
    if (command.m_ucReg == sc_ucRegSegment && command.m_aucData.size() >= 2)
    {
        std::lock_guard<std::recursive_mutex> lock(m_oMemLock);
        m_ucSelectPort = command.m_aucData[0];
        m_ucSelectSegment = command.m_aucData[1];
    }
    m_aoCommands.push_back(command);
}

std::vector<SimEdidMicroController::SCommand> SimEdidMicroController::GetCommands() const
{
    std::lock_guard<std::recursive_mutex> lock(m_oDevLock);
    return m_aoCommands;
}

std::vector<SimEdidMicroController::SCommand> SimEdidMicroController::GetCommandsOf(uint8_t reg) const
{
    std::lock_guard<std::recursive_mutex> lock(m_oDevLock);
    std::vector<SCommand> commands;
    for (const SCommand& command : m_aoCommands)
        if (command.m_ucReg == reg)
            commands.push_back(command);
    return commands;
}

std::vector<SimEdidMicroController::SEdidWrite> SimEdidMicroController::GetEdidWrites() const
{
    std::lock_guard<std::recursive_mutex> lock(m_oMemLock);
    return m_aoEdidWrites;
}

std::vector<uint8_t> SimEdidMicroController::GetSelection() const
{
    std::lock_guard<std::recursive_mutex> lock(m_oMemLock);
    return {m_ucSelectPort, m_ucSelectSegment};
}

void SimEdidMicroController::ClearLog()
{
    {
        // The device lock is released before the memory lock is taken, so the two logs are not
        // cleared in one step.
        std::lock_guard<std::recursive_mutex> lock(m_oDevLock);
        SimI2cLoggedRegDevice::ClearLog();
        m_aoCommands.clear();
    }
    std::lock_guard<std::recursive_mutex> lock(m_oMemLock);
    m_aoEdidWrites.clear();
}

// --- EDID memory -------------------------------------------------------------

bool SimEdidMicroController::CEdidMemory::OnStart(bool read)
{
    std::lock_guard<std::recursive_mutex> lock(m_roOwner.m_oMemLock);
    // Files the write run that a repeated start cuts off. It comes before the absent check, so the
    // run is recorded even if the memory has since gone absent.
    OnStop();
    if (m_roOwner.m_bEdidAbsent)
        return false;
    m_bOffsetNext = !read;
    return true;
}

bool SimEdidMicroController::CEdidMemory::OnWrite(uint8_t byte)
{
    std::lock_guard<std::recursive_mutex> lock(m_roOwner.m_oMemLock);
    if (m_bOffsetNext)
    {
        m_bOffsetNext = false;
        // The address is fixed when the offset arrives: base 128 and offset 0x10 give 144. It then
        // counts on past the segment's end.
        m_uiAddress = m_roOwner.SegmentBase() + byte;
        // The selection is copied here, so store, port and record stay the same for the whole run.
        m_oWrite = SEdidWrite{(m_roOwner.m_ucSelectPort & 0x80) != 0,
                              static_cast<uint8_t>(m_roOwner.m_ucSelectPort & 0x7F),
                              m_roOwner.m_ucSelectSegment,
                              byte,
                              {}};
        m_bWriting = true;
        return true;
    }
    std::vector<uint8_t>& memory = m_roOwner.Memory(m_oWrite.m_bOverride, m_oWrite.m_ucPort);
    // Bytes past the end are not stored, yet they are acknowledged and recorded, so the log shows
    // all that was sent.
    if (m_uiAddress < memory.size())
        memory[m_uiAddress] = byte;
    ++m_uiAddress;
    m_oWrite.m_aucData.push_back(byte);
    return true;
}

uint8_t SimEdidMicroController::CEdidMemory::OnRead()
{
    std::lock_guard<std::recursive_mutex> lock(m_roOwner.m_oMemLock);
    // Reads take the store selected now, while the address carries on from the last offset or
    // access; a new selection alone does not move it.
    const std::vector<uint8_t>& memory =
        m_roOwner.Memory((m_roOwner.m_ucSelectPort & 0x80) != 0, m_roOwner.m_ucSelectPort & 0x7F);
    const uint8_t value = m_uiAddress < memory.size() ? memory[m_uiAddress] : 0xFF;
    ++m_uiAddress;
    return value;
}

void SimEdidMicroController::CEdidMemory::OnStop()
{
    std::lock_guard<std::recursive_mutex> lock(m_roOwner.m_oMemLock);
    // A write of only the offset, as done before a read, leaves no record.
    if (m_bWriting && !m_oWrite.m_aucData.empty())
        m_roOwner.m_aoEdidWrites.push_back(m_oWrite);
    m_bWriting = false;
    m_oWrite.m_aucData.clear();
}
