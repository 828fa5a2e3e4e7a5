// The DP501 model: interrupt status and its line, 0x78, the AUX engine over
// the DPCD, the training script, the sink kinds and the monitor gate.
#include <gtest/gtest.h>

#include "OsServices.h"
#include "SimDP501.h"
#include "SimI2cBus.h"
#include "XI2cDev.h"

namespace
{

// Drives the DisplayPort transmitter model through the driver-side I2C classes, with its two
// register pages at 0x10 and 0x12, and scripts the sink side through the chip object. A test first
// chooses a sink, then writes registers and checks what the model reports in its status registers,
// FIFO and interrupt pin. The monitor's EDID memory sits on the same bus at 0xA0, but is reached
// only through the chip's pass-through.
class SimDP501Test : public testing::Test
{
protected:
    SimDP501Test() { m_oChip.Attach(m_oBus); }

    // A failed transfer is reported by EXPECT and the test goes on, so a value check after it may
    // fail as well.
    uint8_t Read(XI2cDev& dev, uint8_t reg)
    {
        XI2cDevAuto session(dev);
        uint8_t value = 0;
        EXPECT_EQ(LStatus_OK, session.Read(reg, value));
        return value;
    }
    void Write(XI2cDev& dev, uint8_t reg, uint8_t value)
    {
        XI2cDevAuto session(dev);
        EXPECT_EQ(LStatus_OK, session.Write(reg, value));
    }

    // The order of these members matters: each is built from ones declared above it.
    OsServices m_oOs{nullptr};
    SimI2cBus m_oBus;
    SimI2c m_oI2c{m_oBus};
    SimDP501 m_oChip{m_oOs};
    XI2cDev m_oP0{m_oI2c, 0x10, 1};
    XI2cDev m_oP1{m_oI2c, 0x12, 1};
};

TEST_F(SimDP501Test, StatusClearsByOnesAndTheLineFollows)
{
    m_oChip.SetSink(SimDP501::eSinkHdmi);
    m_oChip.RaiseIrq(0x50);
    EXPECT_EQ(XIoPin::eStateLow, m_oChip.IrqPin().GetInputLevel());
    EXPECT_EQ(0x50, Read(m_oP0, 0x76));
    // Clears one of the two raised bits. The line is active low and stays low until the last one,
    // 0x10, is cleared too.
    Write(m_oP0, 0x76, 0x40);
    EXPECT_EQ(0x10, Read(m_oP0, 0x76));
    EXPECT_EQ(XIoPin::eStateLow, m_oChip.IrqPin().GetInputLevel());
    Write(m_oP0, 0x76, 0x10);
    EXPECT_EQ(XIoPin::eStateHigh, m_oChip.IrqPin().GetInputLevel());
    EXPECT_EQ(0x01, Read(m_oP1, 0x7C) & 0x01);

    // 0x78: status bits cleared by ones, control bits kept as written.
    m_oChip.SetStuckHpd2(0x00);
    Write(m_oP0, 0x78, 0x30);
    EXPECT_EQ(0x30, Read(m_oP0, 0x78));
}

TEST_F(SimDP501Test, SinkKinds)
{
    struct SRow
    {
        SimDP501::ESink m_eSink;
        // Expected bits: sink present (page 0x12, 0x7C bit 0), DisplayPort (0x00 bit 2) and DVI
        // (0x0C bit 7). One chip serves all rows, so each SetSink must also take back what the
        // previous kind set.
        uint8_t m_ucStatus3, m_ucTop, m_ucCadet;
    } rows[] = {{SimDP501::eSinkNone, 0, 0, 0},
                {SimDP501::eSinkDvi, 1, 0, 0x80},
                {SimDP501::eSinkHdmi, 1, 0, 0},
                {SimDP501::eSinkDp, 1, 0x04, 0}};
    for (const SRow& row : rows)
    {
        SCOPED_TRACE(row.m_eSink);
        m_oChip.SetSink(row.m_eSink);
        EXPECT_EQ(row.m_ucStatus3, Read(m_oP1, 0x7C) & 0x01);
        EXPECT_EQ(row.m_ucTop, Read(m_oP0, 0x00) & 0x04);
        EXPECT_EQ(row.m_ucCadet, Read(m_oP0, 0x0C) & 0x80);
    }
}

TEST_F(SimDP501Test, DpSetUpCopiesCapabilitiesAndAuxReadsDpcd)
{
    m_oChip.SetSink(SimDP501::eSinkDp, 0x0A, 2, 0x03);
    // This write starts the set-up that copies the sink's capabilities into 0x51, 0x52 and 0x55
    // and raises bit 0 of 0x76.
    Write(m_oP0, 0x00, 0x08);
    EXPECT_EQ(0x0A, Read(m_oP0, 0x51));
    EXPECT_EQ(0x02, Read(m_oP0, 0x52));
    EXPECT_EQ(0x03, Read(m_oP0, 0x55));
    EXPECT_EQ(0x01, Read(m_oP0, 0x76) & 0x01);

    m_oChip.SetDpcd(0x600, 0x02);
    m_oChip.SetDpcd(0x601, 0x07);
    // 0x7D and 0x7E take the DPCD address low byte first, 0x600 here. The 9 in 0x7F is the native
    // AUX read command, and 0x80 holds the length less one, so 1 asks for two bytes.
    Write(m_oP0, 0x7D, 0x00);
    Write(m_oP0, 0x7E, 0x06);
    Write(m_oP0, 0x7F, 0x90);
    Write(m_oP0, 0x80, 0x01);
    // Starts the transfer. The address and length stay set, so the later cases only write this
    // register again.
    Write(m_oP0, 0x83, 0x01);
    EXPECT_EQ(0x20, Read(m_oP0, 0x76) & 0x20);
    // 0x84 gives the number of bytes received, and each read of 0x82 takes the next one from the
    // FIFO.
    EXPECT_EQ(0x02, Read(m_oP0, 0x84));
    EXPECT_EQ(0x02, Read(m_oP0, 0x82));
    EXPECT_EQ(0x07, Read(m_oP0, 0x82));

    m_oChip.SetAuxReply(0, 1); // short by one byte
    Write(m_oP0, 0x83, 0x01);
    EXPECT_EQ(0x01, Read(m_oP0, 0x84));
    m_oChip.SetAuxReply(0x01, 0); // reply error
    Write(m_oP0, 0x83, 0x01);
    EXPECT_EQ(0x20, Read(m_oP0, 0x84));
}

TEST_F(SimDP501Test, TrainingSucceedsAtTheScriptedAttempt)
{
    m_oChip.SetSink(SimDP501::eSinkDp, 0x0A, 2);
    m_oChip.SetTrainingSuccessAt(2);
    Write(m_oP0, 0x5D, 0x0A);
    Write(m_oP0, 0x5E, 0x82);
    for (int attempt = 1; attempt <= 2; ++attempt)
    {
        SCOPED_TRACE(attempt);
        // Clears the done bit left by the attempt before; otherwise the check below could pass on
        // the old one.
        Write(m_oP0, 0x76, 0x02);
        Write(m_oP0, 0x5F, 0x00);
        Write(m_oP0, 0x5F, 0x01);
        EXPECT_EQ(0x02, Read(m_oP0, 0x76) & 0x02);
        EXPECT_EQ(attempt == 2 ? 0x40 : 0x10, Read(m_oP0, 0x8D));
        // One hex digit per lane: 7 means clock recovery, equalisation and symbol lock are all
        // done, so 0x77 covers both lanes.
        EXPECT_EQ(attempt == 2 ? 0x77 : 0x00, Read(m_oP0, 0x63));
    }
    EXPECT_EQ(0x0A, m_oChip.GetDpcd(0x100));
    EXPECT_EQ(2, m_oChip.GetTrainingAttempts());
}

TEST_F(SimDP501Test, MonitorAnswersOnlyThroughTheOpenPassThrough)
{
    // The two bytes differ, and byte starts at 0, so 0xFF can only come from offset 1 of the
    // monitor.
    m_oChip.Monitor().Contents()[0] = 0x00;
    m_oChip.Monitor().Contents()[1] = 0xFF;
    m_oChip.SetSink(SimDP501::eSinkDp);
    // 1 closes the pass-through and 0 opens it.
    Write(m_oP0, 0x0A, 0x01);
    unsigned char byte = 0;
    unsigned int session = 0;
    ASSERT_EQ(LStatus_OK, m_oI2c.Open(session, 100000, 100));
    EXPECT_EQ(LStatus_FAIL, m_oI2c.Read(session, 0xA0, 1, 1, &byte, 1));
    m_oI2c.Close(session);
    Write(m_oP0, 0x0A, 0x00);
    ASSERT_EQ(LStatus_OK, m_oI2c.Open(session, 100000, 100));
    EXPECT_EQ(LStatus_OK, m_oI2c.Read(session, 0xA0, 1, 1, &byte, 1));
    m_oI2c.Close(session);
    EXPECT_EQ(0xFF, byte);
    // The monitor lies behind the sink: unplugged, the open pass-through reaches nothing.
    m_oChip.SetSink(SimDP501::eSinkNone);
    ASSERT_EQ(LStatus_OK, m_oI2c.Open(session, 100000, 100));
    EXPECT_EQ(LStatus_FAIL, m_oI2c.Read(session, 0xA0, 1, 1, &byte, 1));
    m_oI2c.Close(session);
}

} // namespace
