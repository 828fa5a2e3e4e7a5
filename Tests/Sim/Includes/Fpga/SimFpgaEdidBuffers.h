// The two 256-byte EDID buffers of a board FPGA on the FPGA's register
// device: offset at B and B + 1 (16 bits, low byte first), data at B + 2,
// access control at B + 3 (B = 0x4120 by default). Control bit (i + 1) opens
// buffer i for writing, bit (i + 3) for reading; 0 closes both.
//
//   SimBoardFpga fpga;
//   SimFpgaEdidBuffers edid(fpga);
//   edid.Load(0, bytes);                   // what the FPGA serves on input 0
//   ... driver writes ...
//   edid.Dump(1);                          // the 256 bytes of buffer 1
//   edid.GetControlWrites();               // {0x04, 0x00}
//
// A data write lands in every buffer open for writing at the offset; a data
// read comes from the lowest buffer open for reading. The data register does
// not move the offset. Accesses with no buffer open in their direction, or at
// an offset of 256 or more, change nothing (reads give 0xFF) and are counted.
// The model's hooks replace any others on its registers.
#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

#include "SimI2cBus.h"

class SimFpgaEdidBuffers
{
public:
    static constexpr uint32_t sc_uiDefaultBase = 0x4120;
    static constexpr unsigned int sc_uiBufferCount = 2;
    static constexpr unsigned int sc_uiBufferSize = 256;

    explicit SimFpgaEdidBuffers(SimI2cRegDevice& device, uint32_t base = sc_uiDefaultBase);
    // Leaves plain registers behind (the device may outlive the model).
    ~SimFpgaEdidBuffers();

    uint32_t GetOffsetReg() const { return m_uiBase; }
    uint32_t GetDataReg() const { return m_uiBase + 2; }
    uint32_t GetControlReg() const { return m_uiBase + 3; }

    // Sets buffer contents from byte 0 (no log entry); the rest keeps its bytes.
    void Load(unsigned int index, const std::vector<uint8_t>& bytes);
    std::vector<uint8_t> Dump(unsigned int index) const;

    // The control register's value now, and every byte written into it.
    uint8_t GetControl() const;
    std::vector<uint8_t> GetControlWrites() const;
    // The offset register's value now.
    uint16_t GetOffset() const;
    // Data bytes written into, and read from, each buffer.
    int GetDataWrites(unsigned int index) const;
    int GetDataReads(unsigned int index) const;
    // Data accesses refused: no buffer open in their direction, or offset out of range.
    int GetUnopenedAccesses() const;
    int GetOutOfRangeAccesses() const;
    void ClearLog();

    SimFpgaEdidBuffers(const SimFpgaEdidBuffers&) = delete;
    SimFpgaEdidBuffers& operator=(const SimFpgaEdidBuffers&) = delete;

private:
    void OnData(uint8_t value);
    uint8_t OnDataRead();

    SimI2cRegDevice& m_roDevice;
    const uint32_t m_uiBase;

    mutable std::mutex m_oLock;
    std::vector<uint8_t> m_aaucBuffers[sc_uiBufferCount];
    int m_aiDataWrites[sc_uiBufferCount] = {0, 0};
    int m_aiDataReads[sc_uiBufferCount] = {0, 0};
    int m_iUnopened = 0;
    int m_iOutOfRange = 0;
    std::vector<uint8_t> m_aucControlWrites;
};
