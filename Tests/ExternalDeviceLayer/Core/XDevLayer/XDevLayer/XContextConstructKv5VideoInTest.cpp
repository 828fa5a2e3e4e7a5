// The Kv5 construction object's video-input builder over a simulated board
// described by hand: one board FPGA on hardware master 0 with four FPGA-port
// endpoints (bridge, I/O delays and video decoder block each), the receivers
// on hardware master 1, and one FPGA video-input map per endpoint. The
// channels, engines, decoders and receivers it builds, the input-module
// directory of the IpKvm FPGAs, and where the build stops.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Kv5ConstructionBoard.h"
#include "OsServices.h"
#include "SimClock.h"
#include "SimKv5Board.h"
#include "SimPci.h"
#include "VideoInBoard.h"
#include "VlnVxd.h"
#include "XContext.h"
#include "XContextConstruct_Kv5.h"
#include "XContextCreate.h"
#include "XDev.h"
#include "XDevDecoderAdv7619.h"
#include "XDevDecoderDpXil.h"
#include "XDevDecoderFpga.h"
#include "XDevFpga.h"
#include "XDevVinKv5Basic.h"
#include "XHwAccess.h"
#include "XI2c.h"
#include "XVideoIn.h"

using testing::HasSubstr;

namespace
{
struct XContextConstructKv5VideoInTest : testing::Test
{
    void SetUp() override
    {
        SimPci_Reset();
        InitVLNLibrary();
        XContextCreate_Init();
    }
    void TearDown() override
    {
        // A failed assertion leaves the loop with its board built.
        Destroy();
        if (g_pdapoConstructionBundle != nullptr)
            XContextCreate_CleanUp();
        SimPci_Reset();
    }

    static tagPciResourceInfo Record(const SimKv5Board& board) { return Kv5BoardRecord(board); }

    // Makes the board, then runs the core build and the device stage: the
    // device stage's status (-2 when the core build failed), with everything
    // printed in out.
    LStatus BuildBoth(const SVideoInBoard& description, std::string& out)
    {
        return BuildBoth(description.Profile(), out);
    }
    LStatus BuildBoth(const SSimKv5BoardProfile& profile, std::string& out)
    {
        m_poBoard.reset(new SimKv5Board(profile));
        m_oInfo = Record(*m_poBoard);
        return Kv5BuildCoreAndDevices(m_oInfo, &m_oOs, m_poContext, out);
    }
    void Destroy()
    {
        if (m_poContext != nullptr)
        {
            EXPECT_EQ(LStatus_OK, XContextDestroy(m_poContext));
        }
        m_poContext = nullptr;
        if (m_oInfo.pucRegisters != nullptr)
            memUnmap(m_oInfo.pucRegisters);
        m_oInfo = tagPciResourceInfo{};
        m_poBoard.reset();
    }

    // The FPGA decoder in front of the engine of input k, or null.
    XDevDecoder* Decoder(unsigned int k, unsigned int n = 0) const
    {
        XVideoIn* input = m_poContext->GetVideoIn(k);
        return input != nullptr ? input->GetDecoder(n) : nullptr;
    }

    SimClock m_oClock{SimClock::eVirtualTime};
    OsServices m_oOs{nullptr};
    tagPciResourceInfo m_oInfo{};
    XContext* m_poContext = nullptr;
    std::unique_ptr<SimKv5Board> m_poBoard;
};

TEST_F(XContextConstructKv5VideoInTest, EveryMapBecomesAnInputWithItsFpgaDecoderAndReceiver)
{
    SVideoInBoard description;
    std::string out;
    ASSERT_EQ(LStatus_OK, BuildBoth(description, out)) << out;
    EXPECT_THAT(out, testing::Not(HasSubstr("Assertion failed")));

    ASSERT_EQ(sc_uiInputs, m_poContext->GetNbOfVideoIn());
    for (unsigned int k = 0; k < sc_uiInputs; ++k)
    {
        SCOPED_TRACE(k);
        XVideoIn* input = m_poContext->GetVideoIn(k);
        ASSERT_NE(nullptr, input);
        EXPECT_EQ(k, input->GetIndex());
        EXPECT_STREQ(("FPGA slave (Port#" + std::to_string(k) + " - Brg#0)").c_str(),
                     static_cast<const char*>(input->GetName()));
        ASSERT_EQ(2, input->GetDecoderCount());
        XDevDecoderFpgaBrisa* fpgaDecoder = dynamic_cast<XDevDecoderFpgaBrisa*>(input->GetDecoder(0));
        ASSERT_NE(nullptr, fpgaDecoder);
        EXPECT_TRUE(fpgaDecoder->IsValid());
        XDevDecoderAdv7619* receiver = dynamic_cast<XDevDecoderAdv7619*>(input->GetDecoder(1));
        ASSERT_NE(nullptr, receiver);
        EXPECT_EQ(static_cast<XDevDecoder*>(receiver), fpgaDecoder->GetExternalDecoder());
        // The FPGA decoder's signal type is the input's.
        EXPECT_EQ(XDevDecoderFpga::sc_eSignalType, input->GetSignalType());
        // One engine per input, each on its chip FPGA port.
        EXPECT_NE(nullptr, dynamic_cast<XDevVinKv5Basic*>(m_poContext->GetXDevice(XDev::eTypeVin, k)));
    }
    EXPECT_EQ(nullptr, m_poContext->GetXDevice(XDev::eTypeVin, sc_uiInputs));
    Destroy();
}

TEST_F(XContextConstructKv5VideoInTest, BrisaInBoardHasFourHdmiInputs)
{
    // The built-in description of the board: two FPGAs with two ports each,
    // an ADV7619 behind each FPGA's gateway bus in front of every port.
    std::string out;
    ASSERT_EQ(LStatus_OK, BuildBoth(SSimKv5BoardProfile::BrisaIn(), out)) << out;
    ASSERT_EQ(4u, m_poContext->GetNbOfVideoIn());
    for (unsigned int k = 0; k < 4; ++k)
    {
        SCOPED_TRACE(k);
        XVideoIn* input = m_poContext->GetVideoIn(k);
        ASSERT_NE(nullptr, input);
        EXPECT_STREQ(("FPGA slave (Port#" + std::to_string(k) + " - Brg#0)").c_str(),
                     static_cast<const char*>(input->GetName()));
        ASSERT_EQ(2, input->GetDecoderCount());
        XDevDecoderFpgaBrisa* fpgaDecoder = dynamic_cast<XDevDecoderFpgaBrisa*>(input->GetDecoder(0));
        ASSERT_NE(nullptr, fpgaDecoder);
        XDevDecoderAdv7619* receiver = dynamic_cast<XDevDecoderAdv7619*>(input->GetDecoder(1));
        ASSERT_NE(nullptr, receiver);
        EXPECT_EQ(static_cast<XDevDecoder*>(receiver), fpgaDecoder->GetExternalDecoder());
    }
    Destroy();
}

TEST_F(XContextConstructKv5VideoInTest, FpgaDecoderBlockSitsAfterTheBridgeBlock)
{
    // Base (bridge-port index + 1 + 128) << 7: the construction sets the
    // control bit (register 9) of the block at 0x4080 for bridge port 1.
    SVideoInBoard description;
    std::string out;
    ASSERT_EQ(LStatus_OK, BuildBoth(description, out)) << out;
    SimI2cBus* bus = m_poBoard->GetI2cBus("I2C0");
    ASSERT_NE(nullptr, bus);
    unsigned int blockWrites = 0;
    for (const SSimI2cSegment& segment : bus->GetLog())
    {
        if (segment.IsRead() || segment.m_ucAddress != PortAddress(0) || segment.m_aucBytes.size() < 3)
            continue;
        const uint32_t reg = static_cast<uint32_t>(segment.m_aucBytes[0]) << 8 | segment.m_aucBytes[1];
        if (reg == sc_uiFirstModule + XDevDecoderFpga::sc_uiRegControl)
            ++blockWrites;
    }
    EXPECT_LE(1u, blockWrites);
    Destroy();
}

TEST_F(XContextConstructKv5VideoInTest, WhereTheBuildStops)
{
    struct SRow
    {
        const char* m_szName;
        std::function<void(SVideoInBoard&)> m_fnEdit;
        unsigned int m_uiInputs;    // channels registered when the build stopped
        int m_iDecodersOfLast;      // decoders of the last channel registered
        const char* m_szLastName;   // its name
    };
    const SRow rows[] = {
        {"bridge port 0",
         [](SVideoInBoard& d) { d.m_aoMaps[0].ucBridgePort = 0; }, 0, 0, nullptr},
        {"master bridge port map (kind 6)",
         [](SVideoInBoard& d) { d.m_aoMaps[0].usKind = 6; }, 1, 0, "FPGA master (Port#0 - Brg#0)"},
        {"no device in front of the FPGA",
         [](SVideoInBoard& d) { d.m_aoMaps[0].usDeviceId = 0; }, 1, 1, "FPGA slave (Port#0 - Brg#0)"},
        {"device id naming no element",
         [](SVideoInBoard& d) { d.m_aoMaps[0].usDeviceId = 99; }, 1, 1, "FPGA slave (Port#0 - Brg#0)"},
        {"receiver without its reset pin",
         [](SVideoInBoard& d) { d.m_aoDevices[2].usMiscIoId = 98; }, 1, 1, "FPGA slave (Port#0 - Brg#0)"},
    };
    for (const SRow& row : rows)
    {
        SCOPED_TRACE(row.m_szName);
        SimPci_Reset();
        SVideoInBoard description;
        row.m_fnEdit(description);
        std::string out;
        EXPECT_EQ(LStatus_FAIL, BuildBoth(description, out)) << out;
        ASSERT_NE(nullptr, m_poContext) << out;
        EXPECT_THAT(out, HasSubstr("Assertion failed"));
        EXPECT_EQ(row.m_uiInputs, m_poContext->GetNbOfVideoIn());
        if (row.m_uiInputs != 0)
        {
            XVideoIn* last = m_poContext->GetVideoIn(row.m_uiInputs - 1);
            ASSERT_NE(nullptr, last);
            EXPECT_EQ(row.m_iDecodersOfLast, last->GetDecoderCount());
            EXPECT_STREQ(row.m_szLastName, static_cast<const char*>(last->GetName()));
        }
        Destroy();
    }
}

// An IpKvm input FPGA: the decoder comes from the module its directory names
// for the input's bridge port.
struct SDirectoryRow
{
    const char* m_szName;
    unsigned int m_uiBridgePort; // of input 0
    std::vector<std::pair<uint32_t, uint8_t>> m_aoBytes;
    bool m_bBuilt;
    int m_iFound;      // what the directory read alone gives
    uint32_t m_uiBase; // module base of the input (built rows)
};

TEST_F(XContextConstructKv5VideoInTest, IpKvmInputModuleDirectory)
{
    const SDirectoryRow rows[] = {
        {"DisplayPort 1.2 module 0", 1, {{0x4080, 0}, {0x4081, 1}}, true, 1, 0x4080},
        {"module 1 after a 256-byte module", 2, {{0x4080, 0}, {0x4081, 1}, {0x4180, 0}, {0x4181, 1}}, true, 1, 0x4180},
        {"module 1 after a 128-byte module", 2, {{0x4080, 1}, {0x4081, 0}, {0x4100, 0}, {0x4101, 1}}, true, 1, 0x4100},
        {"type 3 subtype 1 is not in the table", 1, {{0x4080, 3}, {0x4081, 1}}, false, 0, 0},
        {"module 1 behind an unknown module 0", 2, {{0x4080, 3}, {0x4081, 1}, {0x4180, 0}, {0x4181, 1}}, false, 0, 0},
        {"a video-input module of no known decoder", 1, {{0x4080, 0}, {0x4081, 3}}, false, 1, 0x4080},
    };
    for (const SDirectoryRow& row : rows)
    {
        SCOPED_TRACE(row.m_szName);
        SimPci_Reset();
        SVideoInBoard description;
        description.m_usFpgaKind = sc_usIpKvmInF0;
        description.m_uiFpgaVersion = 0x000504; // 0.5.4
        description.m_aoMaps.resize(1);
        description.m_aoMaps[0].ucBridgePort = static_cast<uint8_t>(row.m_uiBridgePort);
        description.m_aoPortBytes[0] = row.m_aoBytes;
        std::string out;
        const LStatus status = BuildBoth(description, out);
        ASSERT_NE(nullptr, m_poContext) << out;
        ASSERT_EQ(1u, m_poContext->GetNbOfVideoIn()) << out;
        XVideoIn* input = m_poContext->GetVideoIn(0);
        EXPECT_STREQ(("FPGA slave (Port#0 - Brg#" + std::to_string(row.m_uiBridgePort - 1) + ")").c_str(),
                     static_cast<const char*>(input->GetName()));
        if (row.m_bBuilt)
        {
            EXPECT_EQ(LStatus_OK, status) << out;
            EXPECT_NE(nullptr, dynamic_cast<XDevDecoderDpXil*>(input->GetDecoder(0)));
            // The ADV7619 described in front is still the second decoder.
            EXPECT_NE(nullptr, dynamic_cast<XDevDecoderAdv7619*>(input->GetDecoder(1)));
        }
        else
        {
            EXPECT_EQ(LStatus_FAIL, status) << out;
            EXPECT_EQ(0, input->GetDecoderCount());
        }

        // The directory read alone, over the port's bus.
        XDevFpga* fpga = static_cast<XDevFpga*>(m_poContext->GetXDevice(XDev::eTypeFpga, 0));
        ASSERT_NE(nullptr, fpga);
        XI2c* bus = nullptr;
        for (unsigned int b = 0; b < m_poContext->GetI2cBusCount() && bus == nullptr; ++b)
            if (m_poContext->GetI2cBus(b)->GetName().Compare("H") == 0)
                bus = m_poContext->GetI2cBus(b);
        ASSERT_NE(nullptr, bus);
        uint32_t base = 0;
        XContextConstructKv5::EFpgaIoModType type = XContextConstructKv5::eFpgaIoModType3;
        XContextConstructKv5::EFpgaIoVideoInSubType subtype = XContextConstructKv5::eFpgaIoVideoInSubType3;
        const int found = XContextConstructKv5::GetFpgaIoData(*fpga, *bus, PortAddress(0), row.m_uiBridgePort - 1,
                                                              base, type, subtype);
        EXPECT_EQ(row.m_iFound, found);
        if (found == 1)
        {
            EXPECT_EQ(row.m_uiBase, base);
            EXPECT_EQ(XContextConstructKv5::eFpgaIoModTypeVideoIn, type);
            EXPECT_EQ(row.m_bBuilt ? XContextConstructKv5::eFpgaIoVideoInSubTypeDp12
                                   : XContextConstructKv5::eFpgaIoVideoInSubType3,
                      subtype);
        }
        Destroy();
    }
}

TEST_F(XContextConstructKv5VideoInTest, ModuleSizeTable)
{
    struct SRow
    {
        uint32_t m_uiType, m_uiSubType, m_uiSize;
    };
    const SRow rows[] = {{0, 0, 128}, {0, 1, 256}, {0, 2, 256}, {0, 3, 256}, {1, 0, 128}, {1, 1, 128},
                         {1, 2, 128}, {1, 3, 128}, {2, 0, 128}, {2, 1, 256}, {3, 0, 128}};
    ASSERT_EQ(sizeof(rows) / sizeof(rows[0]), sizeof(XContextConstructKv5::msc_aoFpgaIoModSizeLookup) /
                                                  sizeof(XContextConstructKv5::msc_aoFpgaIoModSizeLookup[0]));
    for (size_t i = 0; i < sizeof(rows) / sizeof(rows[0]); ++i)
    {
        SCOPED_TRACE(i);
        EXPECT_EQ(rows[i].m_uiType, XContextConstructKv5::msc_aoFpgaIoModSizeLookup[i].uiType);
        EXPECT_EQ(rows[i].m_uiSubType, XContextConstructKv5::msc_aoFpgaIoModSizeLookup[i].uiSubType);
        EXPECT_EQ(rows[i].m_uiSize, XContextConstructKv5::msc_aoFpgaIoModSizeLookup[i].uiSize);
    }
}
} // namespace
