// The FPGA's SPI bridge model: framing by the control register, the last-byte
// mark, the read data phase, and the flash behind it.
#include <gtest/gtest.h>

#include <vector>

#include "SimFpgaSpiBridge.h"
#include "SimI2cBus.h"
#include "SimSpiNorFlash.h"

namespace
{

// Drives the SPI bridge with byte-level I2C traffic, as a bus master would, and checks the
// transfers it records and the state of the flash behind it. A control write selects the flash,
// data-out writes then send bytes, and the transfer ends at a byte marked as last or when the
// select is dropped. The bridge and the flash keep their state between calls, so the order of the
// writes within a test matters. The last test builds its own bus and flash because it needs
// another flash identity.
class SimFpgaSpiBridgeTest : public ::testing::Test
{
protected:
    void Control(uint8_t value) { Write(SimFpgaSpiBridge::sc_uiControl, value); }
    void Out(uint8_t value) { Write(SimFpgaSpiBridge::sc_uiDataOut, value); }
    uint8_t In()
    {
        // A read from the register pointer: set it with an empty write, then read.
        m_oBus.Start(0x64);
        m_oBus.Write(static_cast<uint8_t>(SimFpgaSpiBridge::sc_uiDataIn >> 8));
        m_oBus.Write(static_cast<uint8_t>(SimFpgaSpiBridge::sc_uiDataIn));
        // A repeated start with the read bit set (0x64 | 1) keeps the register pointer just
        // written. The single byte is then read without acknowledge, which ends the read.
        m_oBus.Start(0x65);
        const uint8_t value = m_oBus.Read(false);
        m_oBus.Stop();
        return value;
    }
    void Write(uint32_t reg, uint8_t value)
    {
        m_oBus.Start(0x64);
        m_oBus.Write(static_cast<uint8_t>(reg >> 8));
        m_oBus.Write(static_cast<uint8_t>(reg));
        m_oBus.Write(value);
        m_oBus.Stop();
    }

    SimI2cBus m_oBus;
    SimI2cRegDevice m_oFpga{2};
    SimSpiNorFlash m_oFlash{0x10000, 0x9D, 0x12};
    SimFpgaSpiBridge m_oBridge{m_oFpga, m_oFlash};

    // Only the FPGA device goes on the bus: the bridge has no address of its own and is reached
    // through that device's registers.
    void SetUp() override { m_oBus.Attach(0x64, m_oFpga); }
};

TEST_F(SimFpgaSpiBridgeTest, ReadTransferFillsDataIn)
{
    m_oFlash.Load(0x0123, {0xA1, 0xB2});
    Control(0x01);
    for (uint8_t byte : {0x03, 0x00, 0x01, 0x23})
        Out(byte);
    Control(0x11);
    Out(0x00);
    EXPECT_EQ(0xA1, In());
    Control(0x31);
    Out(0x00);
    EXPECT_FALSE(m_oBridge.IsSelected()); // the marked byte ended the transfer
    EXPECT_EQ(0xB2, In());
    // The transfer is already over, so dropping the select must not record a second one.
    Control(0x00);

    const std::vector<SimFpgaSpiBridge::STransfer> transfers = m_oBridge.GetTransfers();
    ASSERT_EQ(1u, transfers.size());
    EXPECT_EQ((std::vector<uint8_t>{0x03, 0x00, 0x01, 0x23, 0x00, 0x00}), transfers[0].m_aucOut);
    EXPECT_EQ((std::vector<uint8_t>{0xA1, 0xB2}), transfers[0].m_aucIn);
    EXPECT_TRUE(transfers[0].m_bEndedByLast);
    // Counted from zero: control, four data-out writes, control, one data-out write, then this
    // read at 7. The empty write that sets the register pointer is not logged.
    EXPECT_EQ((SimFpgaSpiBridge::SAccess{SimFpgaSpiBridge::sc_uiDataIn, 0xA1, true}), m_oBridge.GetAccesses()[7]);
}

TEST_F(SimFpgaSpiBridgeTest, SelectKeepsTransferAndEndWithoutMarkStillEnds)
{
    // Write enable, then a page program whose select is written twice.
    Control(0x01);
    // The mark is set before any byte is sent, so 0x06 is both the first and the last byte of its
    // transfer.
    Control(0x21);
    Out(0x06);
    Control(0x01);
    for (uint8_t byte : {0x02, 0x00, 0x00, 0x10})
        Out(byte);
    // A repeated select must not open a new transfer, or 0x5A would be cut off from its program
    // command and address.
    Control(0x01);
    Out(0x5A);
    // Ends the transfer with no marked byte, which is why m_bEndedByLast is false below.
    Control(0x00);
    Out(0x77); // not selected: dropped

    const std::vector<SimFpgaSpiBridge::STransfer> transfers = m_oBridge.GetTransfers();
    ASSERT_EQ(2u, transfers.size());
    EXPECT_EQ((std::vector<uint8_t>{0x06}), transfers[0].m_aucOut);
    EXPECT_EQ((std::vector<uint8_t>{0x02, 0x00, 0x00, 0x10, 0x5A}), transfers[1].m_aucOut);
    EXPECT_TRUE(transfers[1].m_aucIn.empty());
    EXPECT_FALSE(transfers[1].m_bEndedByLast);
    EXPECT_EQ(0x5A, m_oFlash.Dump(0x10, 1)[0]);
    EXPECT_EQ(1, m_oBridge.GetDroppedBytes());
}

TEST(SimSpiNorFlashStatus2Test, SecondStatusRegisterOnlyWhenPresent)
{
    SimI2cBus bus;
    SimI2cRegDevice fpga(2);
    bus.Attach(0x64, fpga);
    SimSpiNorFlash flash(0x10000, 0xEF, 0x16);
    SimFpgaSpiBridge bridge(fpga, flash);
    // The first element goes to the control register and the rest to data-out, then 0x00 to
    // register 0x4100 closes the command. {0x01, 0x31, 0x42} selects the flash and sends 0x31,
    // 0x42.
    auto command = [&](const std::vector<uint8_t>& bytes)
    {
        for (size_t at = 0; at < bytes.size(); ++at)
        {
            const uint32_t reg = at == 0 ? SimFpgaSpiBridge::sc_uiControl : SimFpgaSpiBridge::sc_uiDataOut;
            bus.Start(0x64);
            bus.Write(static_cast<uint8_t>(reg >> 8));
            bus.Write(static_cast<uint8_t>(reg));
            bus.Write(bytes[at]);
            bus.Stop();
        }
        bus.Start(0x64);
        bus.Write(0x41);
        bus.Write(0x00);
        bus.Write(0x00);
        bus.Stop();
    };
    command({0x01, 0x06});
    command({0x01, 0x31, 0x42});
    EXPECT_EQ(0x00, flash.GetStatus2()); // no second register: ignored
    flash.SetSecondStatus(true);
    // Write disable (0x04) clears the latch, which may still be set after the ignored command.
    // Without it the next write could succeed.
    command({0x01, 0x04});
    command({0x01, 0x31, 0x42});
    EXPECT_EQ(0x00, flash.GetStatus2()); // the latch is still needed
    command({0x01, 0x06});
    command({0x01, 0x31, 0x42});
    EXPECT_EQ(0x42, flash.GetStatus2());
    // 0x35 reads the second status register. Data-in keeps the byte fetched last, the one clocked
    // by the 0x00 filler.
    command({0x11, 0x35, 0x00});
    EXPECT_EQ(0x42, fpga.Peek(SimFpgaSpiBridge::sc_uiDataIn));
}

} // namespace
