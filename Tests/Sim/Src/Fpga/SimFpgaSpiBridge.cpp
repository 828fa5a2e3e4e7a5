/*
 * Models a bridge that turns register writes into byte transfers with a SPI NOR flash. A control
 * write must select the flash first; then each write to data-out shifts one byte, and in the read
 * phase the answer is placed in data-in. The transfer ends when select is cleared or after the
 * byte that follows the last flag. The registers are reached through the device's hooks or
 * directly through WriteRegister and ReadRegister, and both paths take the device's lock before
 * m_oLock.
 */
#include "SimFpgaSpiBridge.h"

namespace
{
constexpr uint8_t sc_ucSelect = 0x01;
constexpr uint8_t sc_ucReadPhase = 0x10;
constexpr uint8_t sc_ucLast = 0x20;
} // namespace

SimFpgaSpiBridge::SimFpgaSpiBridge(SimI2cRegDevice& device, SimSpiNorFlash& flash)
    : m_roDevice(device), m_roFlash(flash)
{
    m_roDevice.OnWriteReg(sc_uiControl, [this](uint32_t, uint8_t value) { OnControl(value); });
    m_roDevice.OnWriteReg(sc_uiDataOut, [this](uint32_t, uint8_t value) { OnDataOut(value); });
    m_roDevice.OnReadReg(sc_uiDataIn,
                         [this](uint32_t, uint8_t stored)
                         {
                             // Reading data-in shifts nothing; it returns the byte that the latest
                             // data-out write of a read phase left there.
                             std::lock_guard<std::mutex> lock(m_oLock);
                             if (m_bLogging)
                                 m_aoAccesses.push_back({sc_uiDataIn, stored, true});
                             return stored;
                         });
}

SimFpgaSpiBridge::~SimFpgaSpiBridge()
{
    // The old hooks capture this, so the device gets hooks that do not use the model.
    const SimI2cRegDevice::WriteHook plain = [](uint32_t, uint8_t) {};
    m_roDevice.OnWriteReg(sc_uiControl, plain);
    m_roDevice.OnWriteReg(sc_uiDataOut, plain);
    m_roDevice.OnReadReg(sc_uiDataIn, [](uint32_t, uint8_t stored) { return stored; });
}

void SimFpgaSpiBridge::OnControl(uint8_t value)
{
    std::lock_guard<std::mutex> lock(m_oLock);
    if (m_bLogging)
        m_aoAccesses.push_back({sc_uiControl, value, false});
    // Without select the other flags are ignored and cleared. EndTransfer runs only for an open
    // transfer, so repeated deselects log no empty ones.
    if ((value & sc_ucSelect) == 0)
    {
        m_bReadPhase = false;
        m_bLastPending = false;
        if (m_bSelected)
            EndTransfer(false);
        return;
    }
    // A control write during a transfer changes only the flags; the flash sees one select per
    // transfer.
    if (!m_bSelected)
    {
        m_bSelected = true;
        m_roFlash.SetSelect(true);
    }
    m_bReadPhase = (value & sc_ucReadPhase) != 0;
    // The flag is only armed here: after control 0x21 the next data byte is still shifted, and
    // then the flash is deselected.
    m_bLastPending = (value & sc_ucLast) != 0;
}

void SimFpgaSpiBridge::OnDataOut(uint8_t value)
{
    std::lock_guard<std::mutex> lock(m_oLock);
    if (m_bLogging)
        m_aoAccesses.push_back({sc_uiDataOut, value, false});
    if (!m_bSelected)
    {
        // Dropped bytes are counted even with logging off.
        ++m_iDropped;
        return;
    }
    // The flash takes a byte in both phases; outside the read phase its answer is thrown away.
    const uint8_t in = m_roFlash.ShiftByte(value);
    if (m_bLogging)
        m_oCurrent.m_aucOut.push_back(value);
    if (m_bReadPhase)
    {
        if (m_bLogging)
            m_oCurrent.m_aucIn.push_back(in);
        // Kept twice: this copy serves ReadRegister, the poked register serves reads through the
        // device.
        m_ucDataIn = in;
        m_roDevice.Poke(sc_uiDataIn, in);
    }
    if (m_bLastPending)
    {
        // After the last byte, further data is dropped until a control write selects again.
        m_bLastPending = false;
        m_bReadPhase = false;
        EndTransfer(true);
    }
}

void SimFpgaSpiBridge::EndTransfer(bool byLast)
{
    // The caller holds m_oLock, which is not recursive, so it must not be taken here.
    m_bSelected = false;
    m_roFlash.SetSelect(false);
    m_oCurrent.m_bEndedByLast = byLast;
    if (m_bLogging)
        m_aoTransfers.push_back(m_oCurrent);
    // Cleared, not replaced: the next transfer reuses the buffers.
    m_oCurrent.m_aucOut.clear();
    m_oCurrent.m_aucIn.clear();
    m_oCurrent.m_bEndedByLast = false;
}

bool SimFpgaSpiBridge::WriteRegister(uint32_t reg, uint8_t value)
{
    // The device's lock before the model's, as a transfer through the
    // device takes them (the data-in register is the device's).
    std::lock_guard<std::recursive_mutex> device(m_roDevice.GetLock());
    // The handlers are called directly, so this path does not store the value in the device's own
    // register.
    if (reg == sc_uiControl)
        OnControl(value);
    else if (reg == sc_uiDataOut)
        OnDataOut(value);
    else
        return false;
    return true;
}

bool SimFpgaSpiBridge::ReadRegister(uint32_t reg, uint8_t& value)
{
    // Only data-in can be read this way. On refusal the value is left untouched.
    if (reg != sc_uiDataIn)
        return false;
    std::lock_guard<std::recursive_mutex> device(m_roDevice.GetLock());
    std::lock_guard<std::mutex> lock(m_oLock);
    value = m_ucDataIn;
    if (m_bLogging)
        m_aoAccesses.push_back({sc_uiDataIn, value, true});
    return true;
}

bool SimFpgaSpiBridge::IsSelected() const
{
    std::lock_guard<std::mutex> lock(m_oLock);
    return m_bSelected;
}

std::vector<SimFpgaSpiBridge::SAccess> SimFpgaSpiBridge::GetAccesses() const
{
    std::lock_guard<std::mutex> lock(m_oLock);
    return m_aoAccesses;
}

std::vector<SimFpgaSpiBridge::STransfer> SimFpgaSpiBridge::GetTransfers() const
{
    std::lock_guard<std::mutex> lock(m_oLock);
    return m_aoTransfers;
}

int SimFpgaSpiBridge::GetDroppedBytes() const
{
    std::lock_guard<std::mutex> lock(m_oLock);
    return m_iDropped;
}

void SimFpgaSpiBridge::SetLogging(bool on)
{
    std::lock_guard<std::mutex> lock(m_oLock);
    // Entries already logged are kept. A transfer under way when logging starts is logged with its
    // later bytes only.
    m_bLogging = on;
}

void SimFpgaSpiBridge::ClearLog()
{
    std::lock_guard<std::mutex> lock(m_oLock);
    // An open transfer goes on: selection, flags and its collected bytes are not reset.
    m_aoAccesses.clear();
    m_aoTransfers.clear();
    m_iDropped = 0;
}
