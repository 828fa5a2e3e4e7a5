// The E-DDC segment pointer of the monitor EDID model: a segment holds for
// the rest of its transaction only, and every STOP on the bus puts it back
// to 0, as a sink's segment pointer does.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "SimEdidEeprom.h"
#include "SimI2cBus.h"

namespace
{

TEST(SimEdidEepromSegmentTest, TheSegmentHoldsUntilTheNextStop)
{
    struct SCase
    {
        const char* m_szName;
        bool m_bStopAfterSegment;  // the segment write is a transfer of its own
        bool m_bStopAfterOffset;   // so is the offset write
        uint32_t m_uiFirstAddress; // EDID byte the read starts at
    };
    const SCase cases[] = {
        {"one transaction", false, false, 0x100 + 0x10},
        {"segment ended by a STOP", true, false, 0x10},
        {"offset ended by a STOP", false, true, 0x10},
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.m_szName);
        SimI2cBus bus;
        SimEdidEeprom edid(512);
        edid.Attach(bus);
        ASSERT_TRUE(bus.Start(0x60));
        ASSERT_TRUE(bus.Write(1));
        if (c.m_bStopAfterSegment)
            bus.Stop();
        ASSERT_TRUE(bus.Start(0xA0));
        ASSERT_TRUE(bus.Write(0x10));
        if (c.m_bStopAfterOffset)
            bus.Stop();
        ASSERT_TRUE(bus.Start(0xA1));
        std::vector<uint8_t> read;
        for (int i = 0; i < 4; ++i)
            read.push_back(bus.Read(i < 3));
        bus.Stop();
        const std::vector<uint8_t>& memory = edid.Contents();
        EXPECT_EQ(std::vector<uint8_t>(memory.begin() + c.m_uiFirstAddress, memory.begin() + c.m_uiFirstAddress + 4),
                  read);

        // The STOP that ended the read put the segment back to 0.
        ASSERT_TRUE(bus.Start(0xA0));
        ASSERT_TRUE(bus.Write(0x20));
        ASSERT_TRUE(bus.Start(0xA1));
        EXPECT_EQ(memory[0x20], bus.Read(false));
        bus.Stop();
    }
}

} // namespace
