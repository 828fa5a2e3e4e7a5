// The EDID buffers model: writes and reads through the offset, data and
// control registers, the per-buffer control bits, and refused accesses.
#include <gtest/gtest.h>

#include <vector>

#include "SimBoardFpga.h"
#include "SimFpgaEdidBuffers.h"
#include "SimRegBusFixture.h"

namespace SimFpgaEdidBuffersTests
{

// Tests two 256-byte buffers reached through one small register window. A driver opens a buffer
// with the control register, sets a 16-bit offset and then moves data bytes through the data
// register; the model checks the open state and the range before it touches a buffer. Dump and
// Load go around the window, so results can be compared without adding to the access counts.
constexpr uint8_t sc_ucAddress = 0x64;

class SimFpgaEdidBuffersTest : public SimRegBusFixture
{
protected:
    SimFpgaEdidBuffersTest() : SimRegBusFixture(sc_ucAddress) { m_oBus.Attach(sc_ucAddress, m_oFpga); }

    // Hides the base class Read that takes a byte count, so the call names the base explicitly.
    uint8_t Read(uint16_t reg) { return SimRegBusFixture::Read(reg, 1)[0]; }
    // Offset (low byte first), then one data byte.
    void WriteByte(uint16_t offset, uint8_t value)
    {
        Write(0x4120, {static_cast<uint8_t>(offset), static_cast<uint8_t>(offset >> 8)});
        Write(0x4122, {value});
    }
    uint8_t ReadByte(uint16_t offset)
    {
        Write(0x4120, {static_cast<uint8_t>(offset), static_cast<uint8_t>(offset >> 8)});
        return Read(0x4122);
    }

    SimBoardFpga m_oFpga;
    // Built on the FPGA, so it has to be declared after it.
    SimFpgaEdidBuffers m_oEdid{m_oFpga};
};

TEST_F(SimFpgaEdidBuffersTest, ControlBitsSelectBufferAndDirection)
{
    EXPECT_EQ(0x4123u, m_oEdid.GetControlReg());
    // Each buffer has its own write and read bit: 0x02 and 0x08 for buffer 0, 0x04 and 0x10 for
    // buffer 1.
    Write(0x4123, {0x04}); // buffer 1, write
    WriteByte(0x00, 0x11);
    WriteByte(0xFF, 0x22);
    Write(0x4123, {0x00});
    EXPECT_EQ(0x11, m_oEdid.Dump(1)[0x00]);
    EXPECT_EQ(0x22, m_oEdid.Dump(1)[0xFF]);
    // A buffer that was never written reads as 0xFF.
    EXPECT_EQ(0xFF, m_oEdid.Dump(0)[0x00]);
    EXPECT_EQ(2, m_oEdid.GetDataWrites(1));
    EXPECT_EQ(0, m_oEdid.GetDataWrites(0));

    m_oEdid.Load(0, {0xA0, 0xA1, 0xA2});
    Write(0x4123, {0x08}); // buffer 0, read
    EXPECT_EQ(0xA2, ReadByte(2));
    EXPECT_EQ(0xA0, ReadByte(0));
    Write(0x4123, {0x10}); // buffer 1, read
    EXPECT_EQ(0x22, ReadByte(0xFF));
    Write(0x4123, {0x00});
    EXPECT_EQ(2, m_oEdid.GetDataReads(0));
    EXPECT_EQ(1, m_oEdid.GetDataReads(1));
    EXPECT_EQ((std::vector<uint8_t>{0x04, 0x00, 0x08, 0x10, 0x00}), m_oEdid.GetControlWrites());
    EXPECT_EQ(0, m_oEdid.GetUnopenedAccesses());
    EXPECT_EQ(0, m_oEdid.GetOutOfRangeAccesses());
}

TEST_F(SimFpgaEdidBuffersTest, OffsetIsSixteenBitsLowByteFirst)
{
    Write(0x4120, {0x34, 0x12});
    EXPECT_EQ(0x1234, m_oEdid.GetOffset());
}

TEST_F(SimFpgaEdidBuffersTest, RefusedAccessesChangeNothing)
{
    WriteByte(0x10, 0x55); // closed
    Write(0x4123, {0x08});
    WriteByte(0x10, 0x55); // open for reading only
    EXPECT_EQ(2, m_oEdid.GetUnopenedAccesses());
    Write(0x4123, {0x02});
    // Offset 0x100 tests the high byte as well: if it were dropped, the value would land at offset
    // 0 and show up in the dump.
    WriteByte(0x100, 0x55);          // beyond the buffer
    // The untouched buffer holds 0xFF at this offset too, so the value alone proves nothing. The
    // refusal shows in the unopened count, which goes from 2 to 3.
    EXPECT_EQ(0xFF, ReadByte(0x10)); // open for writing only
    EXPECT_EQ(1, m_oEdid.GetOutOfRangeAccesses());
    EXPECT_EQ(3, m_oEdid.GetUnopenedAccesses());
    EXPECT_EQ(std::vector<uint8_t>(256, 0xFF), m_oEdid.Dump(0));
    EXPECT_EQ(std::vector<uint8_t>(256, 0xFF), m_oEdid.Dump(1));
}


} // namespace SimFpgaEdidBuffersTests
