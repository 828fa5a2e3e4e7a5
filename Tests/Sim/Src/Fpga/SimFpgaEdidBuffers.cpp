/*
 * Models EDID buffers that share one data register on a simulated I2C device. The registers at the
 * base and the one after it give the byte offset, and bits of the control register open buffers
 * for writing or reading. The constructor hooks the data register, so each bus access goes to
 * OnData or OnDataRead, which look up offset and control again every time. Tests fill and inspect
 * the buffers directly with Load and Dump, while the counters tell refused accesses from served
 * ones. The model's mutex guards buffers, counters and the control log.
 */
#include "SimFpgaEdidBuffers.h"

SimFpgaEdidBuffers::SimFpgaEdidBuffers(SimI2cRegDevice& device, uint32_t base) : m_roDevice(device), m_uiBase(base)
{
    // A byte that was never written therefore dumps as 0xFF, the value OnDataRead also returns for
    // a refused read.
    for (std::vector<uint8_t>& buffer : m_aaucBuffers)
        buffer.assign(sc_uiBufferSize, 0xFF);
    // Hooks run under the device's lock, which is taken before the model's.
    m_roDevice.OnWriteReg(GetDataReg(), [this](uint32_t, uint8_t value) { OnData(value); });
    m_roDevice.OnReadReg(GetDataReg(), [this](uint32_t, uint8_t) { return OnDataRead(); });
    m_roDevice.OnWriteReg(GetControlReg(),
                          [this](uint32_t, uint8_t value)
                          {
                              std::lock_guard<std::mutex> lock(m_oLock);
                              m_aucControlWrites.push_back(value);
                          });
}

SimFpgaEdidBuffers::~SimFpgaEdidBuffers()
{
    // The installed hooks capture this, so they are replaced by ones that no longer touch the
    // model. The device must still exist here.
    m_roDevice.OnWriteReg(GetDataReg(), [](uint32_t, uint8_t) {});
    m_roDevice.OnReadReg(GetDataReg(), [](uint32_t, uint8_t stored) { return stored; });
    m_roDevice.OnWriteReg(GetControlReg(), [](uint32_t, uint8_t) {});
}

uint16_t SimFpgaEdidBuffers::GetOffset() const
{
    // Low byte first: 0x34 at the base and 0x01 after it give offset 0x0134.
    return static_cast<uint16_t>(m_roDevice.Peek(m_uiBase) | (m_roDevice.Peek(m_uiBase + 1) << 8));
}

uint8_t SimFpgaEdidBuffers::GetControl() const
{
    return m_roDevice.Peek(GetControlReg());
}

void SimFpgaEdidBuffers::OnData(uint8_t value)
{
    // Both registers are peeked before m_oLock is taken, so the device is not called with the
    // model's lock held.
    const uint16_t offset = GetOffset();
    const uint8_t control = GetControl();
    std::lock_guard<std::mutex> lock(m_oLock);
    bool open = false;
    for (unsigned int i = 0; i < sc_uiBufferCount; ++i)
    {
        // Write enables start at bit 1, so control 0x02 opens buffer 0. The loop goes on after a
        // hit, because one write lands in every buffer opened for writing.
        if ((control & (1u << (i + 1))) == 0)
            continue;
        open = true;
        if (offset >= sc_uiBufferSize)
            continue;
        m_aaucBuffers[i][offset] = value;
        ++m_aiDataWrites[i];
    }
    // Counted after the loop, so a write adds at most one refusal however many buffers are open.
    if (!open)
        ++m_iUnopened;
    else if (offset >= sc_uiBufferSize)
        ++m_iOutOfRange;
}

uint8_t SimFpgaEdidBuffers::OnDataRead()
{
    const uint16_t offset = GetOffset();
    const uint8_t control = GetControl();
    std::lock_guard<std::mutex> lock(m_oLock);
    for (unsigned int i = 0; i < sc_uiBufferCount; ++i)
    {
        // Read enables start at bit 3, so 0x08 opens buffer 0. The lowest open buffer answers
        // alone, since the return ends the scan.
        if ((control & (1u << (i + 3))) == 0)
            continue;
        if (offset >= sc_uiBufferSize)
        {
            ++m_iOutOfRange;
            return 0xFF;
        }
        ++m_aiDataReads[i];
        return m_aaucBuffers[i][offset];
    }
    ++m_iUnopened;
    return 0xFF;
}

void SimFpgaEdidBuffers::Load(unsigned int index, const std::vector<uint8_t>& bytes)
{
    std::lock_guard<std::mutex> lock(m_oLock);
    if (index >= sc_uiBufferCount)
        return;
    // Surplus bytes are dropped, and a short vector leaves the rest of the buffer as it was.
    for (size_t i = 0; i < bytes.size() && i < sc_uiBufferSize; ++i)
        m_aaucBuffers[index][i] = bytes[i];
}

std::vector<uint8_t> SimFpgaEdidBuffers::Dump(unsigned int index) const
{
    std::lock_guard<std::mutex> lock(m_oLock);
    return index < sc_uiBufferCount ? m_aaucBuffers[index] : std::vector<uint8_t>();
}

std::vector<uint8_t> SimFpgaEdidBuffers::GetControlWrites() const
{
    std::lock_guard<std::mutex> lock(m_oLock);
    return m_aucControlWrites;
}

int SimFpgaEdidBuffers::GetDataWrites(unsigned int index) const
{
    std::lock_guard<std::mutex> lock(m_oLock);
    return index < sc_uiBufferCount ? m_aiDataWrites[index] : 0;
}

int SimFpgaEdidBuffers::GetDataReads(unsigned int index) const
{
    std::lock_guard<std::mutex> lock(m_oLock);
    return index < sc_uiBufferCount ? m_aiDataReads[index] : 0;
}

int SimFpgaEdidBuffers::GetUnopenedAccesses() const
{
    std::lock_guard<std::mutex> lock(m_oLock);
    return m_iUnopened;
}

int SimFpgaEdidBuffers::GetOutOfRangeAccesses() const
{
    std::lock_guard<std::mutex> lock(m_oLock);
    return m_iOutOfRange;
}

void SimFpgaEdidBuffers::ClearLog()
{
    // The buffer contents stay; only the counters and the control log are reset.
    std::lock_guard<std::mutex> lock(m_oLock);
    for (unsigned int i = 0; i < sc_uiBufferCount; ++i)
    {
        m_aiDataWrites[i] = 0;
        m_aiDataReads[i] = 0;
    }
    m_iUnopened = 0;
    m_iOutOfRange = 0;
    m_aucControlWrites.clear();
}
