// The LT86102SX model: the enable line, the status interrupt and its clear,
// scripted reads, and the DDC master's command, FIFO and not-ready answers.
#include <gtest/gtest.h>

#include <vector>

#include "OsServices.h"
#include "SimIoPin.h"
#include "SimLt86102sx.h"

namespace SimLt86102sxTests
{

// Tests the HDMI splitter model over the simulated bus, with an enable pin that gates its answers
// and an interrupt pin that it drives. The fixture attaches the chip and connects both pins before
// each test. Tests set receiver state, status and monitor EDIDs on the model, then read the
// results through registers; the model also records enable changes, register reads and DDC
// commands for checking afterwards.
constexpr uint8_t sc_ucAddress = 0x70;

// The data pointer must be the int given to SetInterruptCallBack; each interrupt adds one to it.
int CountCalls(void* data, XIoPin&, const XIoPin::EPinState&)
{
    ++*static_cast<int*>(data);
    return 1;
}

class SimLt86102sxTest : public testing::Test
{
protected:
    // Runs after all members are built, so the pins can be passed although they are declared after
    // the chip.
    SimLt86102sxTest()
    {
        m_oChip.Attach(m_oBus, sc_ucAddress);
        m_oChip.ConnectPins(&m_oEnable, &m_oInterrupt);
    }

    bool Write(uint8_t reg, uint8_t value)
    {
        // Stops at the first byte not acknowledged. The STOP is sent either way, leaving the bus
        // idle.
        bool ack = m_oBus.Start(sc_ucAddress) && m_oBus.Write(reg) && m_oBus.Write(value);
        m_oBus.Stop();
        return ack;
    }
    std::vector<uint8_t> Read(uint8_t reg, unsigned int count)
    {
        std::vector<uint8_t> bytes;
        m_oBus.Start(sc_ucAddress);
        m_oBus.Write(reg);
        m_oBus.Start(sc_ucAddress | 1);
        // Acknowledges every byte but the last, which tells the device that the read ends there.
        for (unsigned int i = 0; i < count; ++i)
            bytes.push_back(m_oBus.Read(i + 1 < count));
        m_oBus.Stop();
        return bytes;
    }

    OsServices m_oOs{nullptr};
    SimI2cBus m_oBus;
    SimLt86102sx m_oChip;
    SimIoPin m_oEnable{m_oOs, "Enable"};
    SimIoPin m_oInterrupt{m_oOs, "Int"};
};

TEST_F(SimLt86102sxTest, AnswersOnlyWhileEnabled)
{
    EXPECT_TRUE(Write(0x09, 0x0A)); // pulled up
    unsigned int session = 0;
    ASSERT_TRUE(m_oEnable.AcquireIOPin(session, 1000));
    m_oEnable.SetState(session, XIoPin::eStateLow);
    EXPECT_FALSE(Write(0x09, 0x00));
    m_oEnable.SetState(session, XIoPin::eStateHigh);
    m_oEnable.ReleaseIOPin(session);
    // Still 0x0A: the write made while disabled was not stored, and the value survived the
    // disable.
    EXPECT_EQ((std::vector<uint8_t>{0x0A}), Read(0x09, 1));
    const auto history = m_oChip.GetEnableHistory();
    // Only changes are recorded, so the initial pulled-up level has no entry.
    ASSERT_EQ(2u, history.size());
    EXPECT_EQ(XIoPin::eStateLow, history[0].m_eLevel);
    EXPECT_EQ(XIoPin::eStateHigh, history[1].m_eLevel);
    // Equal counts show that the refused write in between was not counted as an access.
    EXPECT_EQ(history[0].m_uiAccessesBefore, history[1].m_uiAccessesBefore);
}

TEST_F(SimLt86102sxTest, StatusRaisesTheLineUntilCleared)
{
    int calls = 0;
    m_oInterrupt.SetInterruptCallBack(CountCalls, &calls, 1);
    m_oInterrupt.SetInterruptPolarity(XIoPin::ePolarityActiveHigh);
    m_oInterrupt.SetInterruptState(1);
    // Puts the line at its idle level without running the callback, so the count starts from 0.
    m_oInterrupt.SetInputLevelQuietly(XIoPin::eStateLow);

    Write(0x1A, 0xF8); // only bit 2 enabled
    // Bit 3 is set in 0x1A, which holds it back from the line. It is latched all the same, as the
    // 0x0C read below shows.
    m_oChip.RaiseStatus(0x08);
    EXPECT_EQ(0, calls);
    m_oChip.RaiseStatus(0x04);
    EXPECT_EQ(1, calls);
    EXPECT_EQ(XIoPin::eStateHigh, m_oInterrupt.GetInputLevel());
    EXPECT_EQ((std::vector<uint8_t>{0x0C}), Read(0x31, 1));
    Write(0x1E, 0x04);
    // The line drops although 0x08 is still latched, since that bit is masked.
    EXPECT_EQ(XIoPin::eStateLow, m_oInterrupt.GetInputLevel());
    EXPECT_EQ((std::vector<uint8_t>{0x08}), Read(0x31, 1));
}

TEST_F(SimLt86102sxTest, ReceiverStateAndScriptedReads)
{
    m_oChip.SetRxClockCount(0x5A5);
    m_oChip.SetClockPresent(true);
    m_oChip.SetHdmiDetected(true);
    EXPECT_EQ((std::vector<uint8_t>{0x05, 0xA5}), Read(0x6D, 2));
    // Queued values answer first, one per read; after that the register shows its live state
    // again.
    m_oChip.QueueReads(0x6B, {0x00});
    EXPECT_EQ((std::vector<uint8_t>{0x00}), Read(0x6B, 1));
    EXPECT_EQ((std::vector<uint8_t>{0x10}), Read(0x6B, 1));
    EXPECT_EQ((std::vector<uint8_t>{0x01}), Read(0x34, 1));
    EXPECT_EQ(2u, m_oChip.GetReadsOf(0x6B));
}

TEST_F(SimLt86102sxTest, DdcMasterFillsTheFifoFromTheSelectedMonitor)
{
    std::vector<uint8_t> first(256), second(256);
    for (unsigned int i = 0; i < 256; ++i)
    {
        // One EDID counts up and the other down, so the first FIFO byte shows both the output and
        // the offset used.
        first[i] = static_cast<uint8_t>(i);
        second[i] = static_cast<uint8_t>(255 - i);
    }
    m_oChip.SetMonitorEdid(0, first);
    m_oChip.SetMonitorEdid(1, second);
    Write(0xA4, 0xA0);
    // Length of each transfer. With 32 bytes from 0x40 the last is 0x5F; from 0xF0 the offset
    // passes 0xFF and ends at 0x0F.
    Write(0xA7, 32);

    const struct
    {
        const char* m_szCase;
        uint8_t m_ucSelect;
        uint8_t m_ucOffset;
        uint8_t m_ucFirst;
        uint8_t m_ucLast;
    } cases[] = {
        {"output 0", 3 << 1, 0x40, 0x40, 0x5F},
        {"output 1", 1 << 1, 0x00, 0xFF, 0xE0},
        {"wraps at 256", 3 << 1, 0xF0, 0xF0, 0x0F},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.m_szCase);
        Write(0xA3, c.m_ucSelect);
        Write(0xA6, c.m_ucOffset);
        Write(0xA8, 0x01);
        // Each case adds one entry to the offsets checked below, so the two writes to 0xA8 count
        // as a single transfer.
        Write(0xA8, 0x07);
        EXPECT_EQ((std::vector<uint8_t>{0x01}), Read(0xE7, 1));
        EXPECT_EQ((std::vector<uint8_t>{0xA0}), Read(0xF7, 1));
        // The register number does not advance here: all 32 bytes come from the FIFO at 0xF0.
        const std::vector<uint8_t> fifo = Read(0xF0, 32);
        EXPECT_EQ(c.m_ucFirst, fifo.front());
        EXPECT_EQ(c.m_ucLast, fifo.back());
    }
    EXPECT_EQ((std::vector<uint8_t>{0x40, 0x00, 0xF0}), m_oChip.GetDdcOffsets());
    EXPECT_EQ((std::vector<int>{0, 1, 0}), m_oChip.GetDdcOutputs());
    EXPECT_EQ((std::vector<unsigned int>{32, 32, 32}), m_oChip.GetFifoReads());
    EXPECT_EQ(3u, m_oChip.GetReadsOf(0xF7)); // FIFO bytes count for 0xF0 only
}

TEST_F(SimLt86102sxTest, NotReadyAnswersForTheNextCommands)
{
    Write(0xA4, 0xA0);
    Write(0xA7, 32);
    // Applies to one command: 0xE7 then reads 0x00 and 0xF7 reads 0x20. The next command gets the
    // ready answers, 0x01 and 0xA0.
    m_oChip.SetNotReady(1, 0x00, 0x20);
    Write(0xA8, 0x01);
    EXPECT_EQ((std::vector<uint8_t>{0x00}), Read(0xE7, 1));
    EXPECT_EQ((std::vector<uint8_t>{0x20}), Read(0xF7, 1));
    Write(0xA8, 0x01);
    EXPECT_EQ((std::vector<uint8_t>{0x01}), Read(0xE7, 1));
    EXPECT_EQ((std::vector<uint8_t>{0xA0}), Read(0xF7, 1));
}


} // namespace SimLt86102sxTests
