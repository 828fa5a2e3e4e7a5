// The delay-tap block model: tap sequences of 1- and 2-byte values, control
// writes, and moved control and value registers.
#include <gtest/gtest.h>

#include <vector>

#include "SimFpgaDelayTaps.h"
#include "SimI2cBus.h"
#include "SimRegBusFixture.h"

namespace SimFpgaDelayTapsTests
{

// Exercises a model of an index and value register pair with a control register beside it. Tests
// write an index, then a value, over the bus; the model pairs the two and keeps both the full
// sequence and a table of the latest value per index. Because the index is remembered between
// transfers, it has to be written before the value it belongs to. Control writes are logged
// separately.
constexpr uint8_t sc_ucAddress = 0x64;

class SimFpgaDelayTapsTest : public SimRegBusFixture
{
protected:
    SimFpgaDelayTapsTest() : SimRegBusFixture(sc_ucAddress) { m_oBus.Attach(sc_ucAddress, m_oDevice); }

    SimI2cRegDevice m_oDevice{2};
};

typedef SimFpgaDelayTaps::SValueWrite SWrite;

TEST_F(SimFpgaDelayTapsTest, RecordsTapSequenceAndControlWrites)
{
    SimFpgaDelayTaps taps(m_oDevice, 0x40);
    EXPECT_EQ(0x40u, taps.GetControlReg());
    EXPECT_EQ(0x41u, taps.GetIndexReg());
    EXPECT_EQ(0x42u, taps.GetValueReg());

    Write(0x41, {0x20});
    Write(0x42, {0x11});
    Write(0x41, {0x00});
    Write(0x42, {0x22});
    Write(0x41, {0x20});
    Write(0x42, {0x33});
    Write(0x41, {0x00});
    // The second byte lands on 0x43 directly after the value byte in the same transfer, so the two
    // join as 0x34 + 0x12 * 256 = 0x1234.
    Write(0x42, {0x34, 0x12}); // one 2-byte value
    // Sets the register without a log entry; the bus write of 0x0F that follows is the one entry
    // expected.
    taps.SetControl(0x0C);
    Write(0x40, {0x0F});

    EXPECT_EQ((std::vector<SWrite>{{0x20, 0x11, 1}, {0x00, 0x22, 1}, {0x20, 0x33, 1}, {0x00, 0x1234, 2}}),
              taps.GetValueWrites());
    // Four value writes went to two indexes, so the table has two entries: 0x20 ends at 0x33,
    // replacing 0x11, and 0x00 ends at 0x1234, replacing 0x22.
    auto table = taps.GetTable();
    ASSERT_EQ(2u, table.size());
    EXPECT_EQ((SWrite{0x20, 0x33, 1}), table[0x20]);
    EXPECT_EQ((SWrite{0x00, 0x1234, 2}), table[0x00]);
    EXPECT_EQ((std::vector<uint8_t>{0x20, 0x00, 0x20, 0x00}), taps.GetIndexWrites());
    EXPECT_EQ(std::vector<uint8_t>{0x0F}, taps.GetControlWrites());
    EXPECT_EQ(0x0F, taps.GetControl());

    taps.ClearLog();
    EXPECT_TRUE(taps.GetValueWrites().empty());
    EXPECT_TRUE(taps.GetTable().empty());
    EXPECT_TRUE(taps.GetControlWrites().empty());
}

TEST_F(SimFpgaDelayTapsTest, SeparateWriteAfterValueRegisterIsNoHighByte)
{
    SimFpgaDelayTaps taps(m_oDevice, 0x40);
    Write(0x41, {0x10});
    Write(0x42, {0x55});
    Write(0x41, {0x00});
    Write(0x43, {0x99}); // not right after a value byte
    EXPECT_EQ((std::vector<SWrite>{{0x10, 0x55, 1}}), taps.GetValueWrites());
}

TEST_F(SimFpgaDelayTapsTest, ControlAndValueRegistersCanMove)
{
    // The third argument is the control register's own address, not an offset from the base, and
    // the fourth is that of the value register. The index register stays at base + 1, here 0x11.
    SimFpgaDelayTaps taps(m_oDevice, 0x10, 2, 0x4F);
    taps.SetControl(0x03);
    uint8_t control = 0;
    // A register read by hand: the address goes out high byte first, then a repeated start with
    // bit 0 set turns the transfer to reading. Read(false) takes the single byte as the last one.
    m_oBus.Start(sc_ucAddress);
    m_oBus.Write(0x00);
    m_oBus.Write(0x02);
    m_oBus.Start(sc_ucAddress | 1);
    control = m_oBus.Read(false);
    m_oBus.Stop();
    EXPECT_EQ(0x03, control);

    Write(0x11, {0x30});
    Write(0x4F, {0x0D});
    Write(0x02, {0x00});
    Write(0x12, {0x77}); // B + 2 is no tap register here
    EXPECT_EQ((std::vector<SWrite>{{0x30, 0x0D, 1}}), taps.GetValueWrites());
    EXPECT_EQ(std::vector<uint8_t>{0x00}, taps.GetControlWrites());
}

TEST_F(SimFpgaDelayTapsTest, DeviceOutlivesTheModel)
{
    {
        SimFpgaDelayTaps taps(m_oDevice, 0x40);
    }
    Write(0x40, {0x01, 0x02, 0x03, 0x04});
    EXPECT_EQ(0x04, m_oDevice.Peek(0x43));
}


} // namespace SimFpgaDelayTapsTests
