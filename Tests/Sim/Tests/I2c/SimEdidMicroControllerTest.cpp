// The EDID microcontroller model: identity, build and configuration bytes,
// the command log with its times, and the EDID memory at 0xA0 by selection.
#include <gtest/gtest.h>

#include <vector>

#include "SimClock.h"
#include "SimEdidMicroController.h"

namespace SimEdidMicroControllerTests
{

constexpr uint8_t sc_ucAddress = 0x68;

class SimEdidMicroControllerTest : public testing::Test
{
protected:
    SimEdidMicroControllerTest() { m_oMc.Attach(m_oBus, sc_ucAddress); }

    void Write(uint8_t address, const std::vector<uint8_t>& bytes)
    {
        m_oBus.Start(address);
        for (uint8_t byte : bytes)
            m_oBus.Write(byte);
        m_oBus.Stop();
    }
    std::vector<uint8_t> Read(uint8_t address, uint8_t reg, unsigned int count)
    {
        std::vector<uint8_t> bytes;
        m_oBus.Start(address);
        m_oBus.Write(reg);
        m_oBus.Start(address | 1);
        for (unsigned int i = 0; i < count; ++i)
            bytes.push_back(m_oBus.Read(i + 1 < count));
        m_oBus.Stop();
        return bytes;
    }

    SimClock m_oClock;
    SimI2cBus m_oBus;
    SimEdidMicroController m_oMc;
};

TEST_F(SimEdidMicroControllerTest, IdentityBuildAndConfiguration)
{
    m_oMc.SetBuild({0x02, 0x01, 0x05, 0x00});
    m_oMc.SetConfig(3, 0x0180);
    const std::vector<uint8_t> identity = Read(sc_ucAddress, 0x2A, 8);
    EXPECT_EQ(std::string("VLN_EDID"), std::string(identity.begin(), identity.end()));
    EXPECT_EQ((std::vector<uint8_t>{0x02, 0x01, 0x05, 0x00}), Read(sc_ucAddress, 0x60, 4));
    EXPECT_EQ((std::vector<uint8_t>{0x00, 0x03, 0x80, 0x01}), Read(sc_ucAddress, 0xB8, 4));
    EXPECT_EQ(3u * 0x180u, m_oMc.OverrideArea(0).size());
}

TEST_F(SimEdidMicroControllerTest, CommandsAreLoggedWithTheirTime)
{
    Write(sc_ucAddress, {0x10, 0x05});
    m_oClock.AdvanceMs(1500);
    Write(sc_ucAddress, {0x50, 0x02, 0x00});
    EXPECT_EQ(0x05, m_oMc.GetHpdLines());
    const auto commands = m_oMc.GetCommands();
    ASSERT_EQ(2u, commands.size());
    EXPECT_EQ(0x10, commands[0].m_ucReg);
    EXPECT_EQ(0x50, commands[1].m_ucReg);
    EXPECT_EQ((std::vector<uint8_t>{0x02, 0x00}), commands[1].m_aucData);
    EXPECT_EQ(1500u, commands[1].m_uiTimeMs - commands[0].m_uiTimeMs);
}

TEST_F(SimEdidMicroControllerTest, EdidMemoryFollowsTheSelection)
{
    m_oMc.DefaultEdid(2)[5] = 0x55;
    const struct
    {
        const char* m_szCase;
        std::vector<uint8_t> m_aucSelect;
        bool m_bOverride;
        uint8_t m_ucPort;
        unsigned int m_uiBase;
    } cases[] = {
        {"default of port 2", {0x02, 0x00}, false, 2, 0},
        {"override segment 0 of port 1", {0x81, 0x00}, true, 1, 0},
        {"override segment 1 of port 1", {0x81, 0x01}, true, 1, 128},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.m_szCase);
        m_oMc.ClearLog();
        std::vector<uint8_t> select = {0x20};
        select.insert(select.end(), c.m_aucSelect.begin(), c.m_aucSelect.end());
        Write(sc_ucAddress, select);
        EXPECT_EQ(c.m_aucSelect, m_oMc.GetSelection());
        Write(0xA0, {0x10, 0xAB, 0xCD});
        std::vector<uint8_t>& memory = c.m_bOverride ? m_oMc.OverrideArea(c.m_ucPort) : m_oMc.DefaultEdid(c.m_ucPort);
        EXPECT_EQ(0xAB, memory[c.m_uiBase + 0x10]);
        EXPECT_EQ(0xCD, memory[c.m_uiBase + 0x11]);
        EXPECT_EQ((std::vector<uint8_t>{0xAB, 0xCD}), Read(0xA0, 0x10, 2));
        ASSERT_EQ(1u, m_oMc.GetEdidWrites().size());
        EXPECT_EQ(c.m_bOverride, m_oMc.GetEdidWrites()[0].m_bOverride);
        EXPECT_EQ(c.m_ucPort, m_oMc.GetEdidWrites()[0].m_ucPort);
    }
    // A read runs on across segments of the override area.
    Write(sc_ucAddress, {0x20, 0x81, 0x00});
    m_oMc.OverrideArea(1)[127] = 0x11;
    m_oMc.OverrideArea(1)[128] = 0x22;
    EXPECT_EQ((std::vector<uint8_t>{0x11, 0x22}), Read(0xA0, 127, 2));
}

// A new configuration erases every override area to its new size, whether
// it is reached first at 0xA0 (a read, a write) or by OverrideArea, and
// whatever the area held before; the default EDIDs stay as they were.
TEST_F(SimEdidMicroControllerTest, ConfigurationErasesTheOverrideAreas)
{
    m_oMc.DefaultEdid(3)[0] = 0x33;
    for (unsigned int port = 0; port < SimEdidMicroController::sc_uiPorts; ++port)
        m_oMc.OverrideArea(port).assign(2 * 128, static_cast<uint8_t>(port));
    Write(sc_ucAddress, {0x20, 0x81, 0x01});
    Write(0xA0, {0x00, 0x44});

    m_oMc.SetConfig(4, 0x40);
    EXPECT_EQ((std::vector<uint8_t>{0x00, 0x04, 0x40, 0x00}), Read(sc_ucAddress, 0xB8, 4));
    // Port 1 first at 0xA0 by a read of segment 3, port 2 by a write into
    // segment 1, ports 0 and 3 by OverrideArea.
    Write(sc_ucAddress, {0x20, 0x81, 0x03});
    EXPECT_EQ((std::vector<uint8_t>{0xFF, 0xFF}), Read(0xA0, 0x3E, 2));
    Write(sc_ucAddress, {0x20, 0x82, 0x01});
    Write(0xA0, {0x01, 0x55});
    std::vector<uint8_t> erased(4 * 0x40, 0xFF);
    for (unsigned int port : {0u, 1u, 3u})
    {
        SCOPED_TRACE(port);
        EXPECT_EQ(erased, m_oMc.OverrideArea(port));
    }
    erased[0x41] = 0x55;
    EXPECT_EQ(erased, m_oMc.OverrideArea(2));
    EXPECT_EQ((std::vector<uint8_t>{0x55}), Read(0xA0, 0x01, 1));
    EXPECT_EQ(0x33, m_oMc.DefaultEdid(3)[0]);

    // No override area: nothing to reach, reads answer 0xFF.
    m_oMc.SetConfig(0, 0x80);
    Write(sc_ucAddress, {0x20, 0x82, 0x00});
    EXPECT_EQ((std::vector<uint8_t>{0xFF}), Read(0xA0, 0x01, 1));
    EXPECT_TRUE(m_oMc.OverrideArea(2).empty());
}

} // namespace SimEdidMicroControllerTests
