// The multi-map chip's clear and mask registers written over the bus on a
// board that passes its line lock in: the chip's own write actions and its
// interrupt output run outside the map's lock, in the bus's lock order (line,
// bus, device), so the output and the model's side (line lock, then the map)
// never take the two locks in opposite orders.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "SimAdv7619.h"
#include "SimRegBusFixture.h"

namespace
{

class SimI2cMultiMapChipLockOrderTest : public SimMapBusFixture
{
protected:
    SimAdv7619 m_oChip{m_oBus, 0x98, 0x9A};
    // The board's line lock, as a board profile passes it.
    std::recursive_mutex m_oLine;
    std::atomic<int> m_iLevel{-1};
};

TEST_F(SimI2cMultiMapChipLockOrderTest, ClearAndMaskWritesOverTheBusDriveTheOutputInLockOrder)
{
    m_oChip.SetInterruptOutput([this](bool asserted) { m_iLevel = asserted ? 1 : 0; }, &m_oLine);
    WriteReg(0x98, 0x1B, 0x01); // the IO map moves to 0x9A
    EXPECT_EQ(0, m_iLevel.load());
    // Mask of the cable-detect group (raw 0x6F, latched 0x70, clear 0x71).
    WriteReg(0x9A, 0x73, 0x01);
    // The model's side raises the event on a thread of its own.
    std::thread source([this] { m_oChip.SetRaw(SimAdv7619::eIo, 0x6F, 0x01); });
    source.join();
    EXPECT_EQ(1, m_iLevel.load());
    EXPECT_EQ(0x01, m_oChip.Peek(SimAdv7619::eIo, 0x70));
    WriteReg(0x9A, 0x71, 0x01);
    EXPECT_EQ(0, m_iLevel.load());
    EXPECT_EQ(0x00, m_oChip.Peek(SimAdv7619::eIo, 0x70));
    EXPECT_EQ(0x00, m_oChip.Peek(SimAdv7619::eIo, 0x71)); // reads back 0
    // Masked off: a new latch leaves the output low.
    WriteReg(0x9A, 0x73, 0x00);
    std::thread again([this] { m_oChip.SetRaw(SimAdv7619::eIo, 0x6F, 0x00); });
    again.join();
    EXPECT_EQ(0, m_iLevel.load());
}

} // namespace
