// The power-management microcontroller model: identity and build bytes, and
// the write log with the replaced values.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "SimPmcMicroController.h"

namespace SimPmcMicroControllerTests
{

constexpr uint8_t sc_ucAddress = 0x5A;

TEST(SimPmcMicroControllerTest, IdentityBuildAndWriteLog)
{
    SimI2cBus bus;
    SimPmcMicroController pmc;
    bus.Attach(sc_ucAddress, pmc);
    pmc.SetBuild({0x01, 0x02, 0x03, 0x04});
    // Poke sets the starting value without adding to the write log, so the first logged write is
    // compared with 0x10.
    pmc.Poke(0x00, 0x10);

    // Sends the register number, restarts with the read bit and collects count bytes. Read gets
    // true for each byte but the last, so a count of 4 passes true, true, true, false.
    auto read = [&](uint8_t reg, unsigned int count)
    {
        std::vector<uint8_t> bytes;
        bus.Start(sc_ucAddress);
        bus.Write(reg);
        bus.Start(sc_ucAddress | 1);
        for (unsigned int i = 0; i < count; ++i)
            bytes.push_back(bus.Read(i + 1 < count));
        bus.Stop();
        return bytes;
    };
    auto write = [&](uint8_t reg, uint8_t value)
    {
        bus.Start(sc_ucAddress);
        bus.Write(reg);
        bus.Write(value);
        bus.Stop();
    };
    const std::vector<uint8_t> identity = read(0x2A, 6);
    EXPECT_EQ("PMC_UC", std::string(identity.begin(), identity.end()));
    EXPECT_EQ((std::vector<uint8_t>{0x01, 0x02, 0x03, 0x04}), read(0x60, 4));

    write(0x00, 0x14); // one bit changed
    write(0x00, 0x08); // three bits changed
    EXPECT_EQ((std::vector<uint8_t>{0x14, 0x08}), pmc.GetWritesOf(0x00));
    // 0x10 to 0x14 flips only 0x04, while 0x14 to 0x08 flips 0x10, 0x08 and 0x04, so just the
    // second write counts.
    EXPECT_EQ(1u, pmc.GetMultiBitWrites(0x00));
    EXPECT_EQ(0x08, pmc.Peek(0x00));
}


} // namespace SimPmcMicroControllerTests
