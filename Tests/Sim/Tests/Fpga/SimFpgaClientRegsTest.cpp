// The client-register block model: phase movement by the adjust code, the
// write log and read counts, the temperature bytes, and plain registers left
// behind.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "SimFpgaClientRegs.h"
#include "SimI2cBus.h"
#include "SimRegBusFixture.h"

namespace SimFpgaClientRegsTests
{

// Drives a register-block model over the simulated I2C bus and compares bus reads with the model's
// own accessors. The fixture puts a register device on the bus, and a test then builds the model
// on top of that device, so driver-style writes pass through the bus and device into the model.
// The model's setters prepare state directly, without bus traffic. The last test writes after the
// model is gone and expects the device to act as plain storage.
constexpr uint8_t sc_ucAddress = 0x40;

class SimFpgaClientRegsTest : public SimRegBusFixture
{
protected:
    SimFpgaClientRegsTest() : SimRegBusFixture(sc_ucAddress) { m_oBus.Attach(sc_ucAddress, m_oDevice); }

    SimI2cRegDevice m_oDevice{2};
};

TEST_F(SimFpgaClientRegsTest, PhaseMovesByTheAdjustCode)
{
    SimFpgaClientRegs regs(m_oDevice, SimFpgaClientRegs::BrisaIn());
    struct SCase
    {
        uint8_t m_ucStart;
        uint8_t m_ucCode;
        unsigned int m_uiLimit;
        bool m_bSticks;
        uint8_t m_ucEnd;
    };
    // Bit 7 of the code moves the phase up, bit 6 moves it down, and the low six bits are the step
    // count. For 0xA8 that is up 40, which the limit of 10 cuts to 10.
    const SCase cases[] = {
        {3, 0x87, 63, false, 10},    // up 7
        {100, 0x7F, 63, false, 37},  // down 63
        {250, 0x8A, 63, false, 255}, // clamped high
        {5, 0x4A, 63, false, 0},     // clamped low
        {20, 0xC5, 63, false, 20},   // both directions: stays
        {20, 0x05, 63, false, 20},   // no direction: stays
        {20, 0x85, 63, true, 20},    // sticks
        {0, 0xA8, 10, false, 10},    // at most 10 steps per write
    };
    for (const SCase& c : cases)
    {
        regs.SetPhaseSticks(c.m_bSticks);
        regs.SetPhaseStepLimit(c.m_uiLimit);
        regs.SetPhase(c.m_ucStart);
        Write(0x4020, {c.m_ucCode});
        EXPECT_EQ(c.m_ucEnd, regs.GetPhase()) << "code " << int(c.m_ucCode);
        EXPECT_EQ(std::vector<uint8_t>{c.m_ucEnd}, Read(0x4021, 1));
    }
    // Codes that leave the phase unmoved are logged too, so eight rows give eight writes.
    EXPECT_EQ(8u, regs.GetPhaseAdjustWrites().size());
}

TEST_F(SimFpgaClientRegsTest, LogsWritesAndCountsReads)
{
    SimFpgaClientRegs regs(m_oDevice, SimFpgaClientRegs::DevKitOut());
    // The raw value is stored low byte first: 0x4001 holds 0x00 and 0x4002 holds 0xA0. A two-byte
    // read counts once for each register it passes.
    regs.SetTemperatureRaw(0xA000);
    EXPECT_EQ((std::vector<uint8_t>{0x00, 0xA0}), Read(0x4001, 2));
    EXPECT_EQ(1, regs.GetReads(0x4001));
    EXPECT_EQ(1, regs.GetReads(0x4002));

    Write(0x4027, {0x04});
    Write(0x4026, {0xFF});
    Write(0x1234, {0x55}); // outside the layout: stored, not logged
    typedef SimFpgaClientRegs::SWrite SWrite;
    EXPECT_EQ((std::vector<SWrite>{{0x4027, 0x04}, {0x4026, 0xFF}}), regs.GetWrites());
    EXPECT_EQ(0xFF, regs.GetPllValue(3));
    EXPECT_EQ(0x04, regs.GetPllControl(3));
    EXPECT_EQ(0x55, regs.Peek(0x1234));
    regs.ClearLog();
    EXPECT_TRUE(regs.GetWrites().empty());
    EXPECT_EQ(0, regs.GetReads(0x4001));
}

TEST_F(SimFpgaClientRegsTest, LeavesPlainRegistersBehind)
{
    {
        SimFpgaClientRegs regs(m_oDevice, SimFpgaClientRegs::BrisaIn());
        regs.SetPhase(3);
    }
    // With the model alive this code would move the phase from 3 to 10. The phase register must
    // keep 3, and the adjust register must hold the written byte.
    Write(0x4020, {0x87});
    EXPECT_EQ(3, m_oDevice.Peek(0x4021));
    EXPECT_EQ(0x87, m_oDevice.Peek(0x4020));
}


} // namespace SimFpgaClientRegsTests
