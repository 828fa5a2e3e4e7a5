// The video outputs the Kv5 construction object builds from a board
// description: the output per map kind with its name, pipeline and
// capabilities, shared board clocks, the MMCM cascade of newer Brisa output
// firmware, the Daz1-DVO CRTC block, the genlock engine and the external
// pixel clock of a board, and the refusals that stop the construction.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Kv5ConstructionBoard.h"
#include "OsServices.h"
#include "SimBoardFpga.h"
#include "SimCdce913.h"
#include "SimClock.h"
#include "SimDP501.h"
#include "SimFpgaBridge.h"
#include "SimFpgaClientRegs.h"
#include "SimFpgaCrtc.h"
#include "SimKv5Board.h"
#include "SimPci.h"
#include "SimPinsImage.h"
#include "SimTessaro.h"
#include "VlnVxd.h"
#include "XContext.h"
#include "XContextConstruct_Kv5.h"
#include "XContextCreate.h"
#include "XDevCrtcKv5.h"
#include "XDevCrtcRequesterDvo.h"
#include "XDevCrtcRequesterFpga.h"
#include "XDevCrtcRequesterKv5.h"
#include "XDevCrtc_FpgaBrisaOut.h"
#include "XDevCrtc_FpgaDaz1.h"
#include "XDevCursorKv5.h"
#include "XDevDvoFpga.h"
#include "XDevDvoKv5.h"
#include "XDevEncoderDP501.h"
#include "XDevEncoderDummy.h"
#include "XDevEncoderFpga.h"
#include "XDevFpga.h"
#include "XDevGenlockKv5.h"
#include "XDevOverlayKv5.h"
#include "XDevPixClockKv5.h"
#include "XDevPixClockTiCdce913.h"
#include "XDevPixClock_Cascade.h"
#include "XDevPixClock_IDT8T49N283I.h"
#include "XDevPixClock_Xilinx.h"
#include "XDevSelectorFpgaDaz1.h"
#include "XIoPin.h"
#include "XVideoOut.h"

namespace XContextConstructKv5VideoOutTests
{
// These ids tie the records of the description together: a device record carries one, and maps,
// calibrations and other devices refer to it by that number. An id changed in one record must
// change in every record that names it, so the tests go through these constants.
constexpr uint16_t sc_usFpgaId = 10;
constexpr uint16_t sc_usInterruptId = 20;
constexpr uint16_t sc_usPowerId = 21;
// Port element ids count from zero while the maps count ports from one, so a map for port 2 names
// element sc_usFirstPortId + 1 = 31.
constexpr uint16_t sc_usFirstPortId = 30;
constexpr uint16_t sc_usClockId = 40;
constexpr uint16_t sc_usDp501Id = 50;
// The description records and the simulated models both take their addresses from these constants.
// A model attached elsewhere would leave the described device silent on the bus.
constexpr uint8_t sc_ucFpgaAddress = 0x40;
constexpr uint8_t sc_ucFirstPortAddress = 0x64;
constexpr uint8_t sc_ucClockAddress = 0xCA;
// Bus ids inside the description, which are not the numbers of the simulated buses: the main bus
// with id 1 is the one whose models sit on "I2C0".
constexpr uint16_t sc_usMainBus = 1;
constexpr uint16_t sc_usPmBus = 2;
constexpr uint16_t sc_usFpgaI2c2Bus = 3;

// FPGA ids (the low half of the identity) and firmware.
constexpr uint16_t sc_usDaz1Dvo = 2;
constexpr uint16_t sc_usPellDPOut = 4;
constexpr uint16_t sc_usBrisaOut = 5;
// One value serves twice: the FPGA model reports it as part of its identity and the four port
// bridges are constructed with it, so the two sides agree.
constexpr uint32_t sc_uiBridge = 0x020509;

// Port and bridge port are one-based as in the description: port 2 with bridge port 1 comes out as
// "Port#1 - Brg#0" in an output name. Zero stands for a missing number, and whether that is
// accepted depends on the map kind. The DP501 is named in every map, even for the dummy output,
// which builds no encoder for it.
tagPins10Maps Map(uint16_t kind, uint8_t port, uint8_t bridgePort, uint16_t portElement, uint16_t clock = sc_usClockId,
                  uint16_t connector = 1)
{
    // Value initialisation zeroes the fields not set below, so a map differs from another one just
    // in what the test passes.
    tagPins10Maps map{};
    map.usKind = kind;
    map.usDeviceId = sc_usDp501Id;
    map.usDeviceId2 = portElement;
    map.usId4 = clock;
    map.ucFpgaPort = port;
    map.ucBridgePort = bridgePort;
    // The connector number is the key under which the finished output is later found in the
    // construction object's in/out map.
    map.usId5 = connector;
    return map;
}

// Builds a bus record on two neighbouring pins. The callers pass clock pins 16, 18 and 20, which
// leaves 17, 19 and 21 for data, so the three buses share no pin.
tagPins10I2cBus Bus(uint16_t id, const char* name, uint8_t scl)
{
    tagPins10I2cBus bus{};
    bus.usId = id;
    bus.usKind = 2;
    // The copy stops at the end of the field, so a longer name is cut. The terminator is not
    // copied: for a shorter name it comes from the zeroed record, and a name filling the field has
    // none.
    for (size_t i = 0; name[i] != 0 && i < sizeof(bus.szName); ++i)
        bus.szName[i] = name[i];
    bus.ucSclPin = scl;
    bus.ucSdaPin = static_cast<uint8_t>(scl + 1);
    bus.usFreqKHz = 400;
    return bus;
}

// A board description with one board FPGA on hardware master 0, a port
// element per chip FPGA port (id 30 + port index, address 0x64 + 2 x port
// index), a CDCE913 (id 40) and a DP501 (id 50) beside it, and the maps a
// test gives; optionally the buses "PMBUS" (master 1) and "FPGA0_I2C2"
// (master 2). The models answer on the simulated buses.
struct SOutputBoard
{
    // The defaults describe a Brisa output board at 0x020208, the lowest firmware in these tests
    // that gets the MMCM cascade; 0x020207 still gets the plain CDCE913.
    uint16_t m_usFpgaKind = sc_usBrisaOut;
    uint32_t m_uiFirmware = 0x020208;
    std::vector<tagPins10Maps> m_aoMaps;
    // Clearing this drops the FPGA record, its calibration and its model, but the four port
    // elements and their bridges stay.
    bool m_bFpga = true;
    bool m_bPmBus = false;
    bool m_bFpgaI2c2 = false;

    // Used for the description as well as for attaching the bridges, which keeps both in step. The
    // index is zero-based: 0 gives 0x64 and 3 gives 0x6A.
    static uint8_t PortAddress(unsigned int portIndex) { return static_cast<uint8_t>(sc_ucFirstPortAddress + 2 * portIndex); }

    // Serialises the current field values into a new image on every call, so a test has to set the
    // fields before it passes the description to Profile().
    std::vector<uint8_t> Description() const
    {
        SimPinsImage image;
        image.AddHeader("SN40", (5330u << 16), "Output board");
        image.AddCpu(0x0003, {6, 6, 0, 0});
        image.AddClock();
        image.AddMemory({6, 6, 6, 6});
        // The main bus is present on every board because the FPGA, the port elements, the clock
        // and the transmitter all sit on it; the optional buses are appended behind it.
        std::vector<tagPins10I2cBus> buses{Bus(sc_usMainBus, "H0", 16)};
        if (m_bPmBus)
            buses.push_back(Bus(sc_usPmBus, "PMBUS", 18));
        if (m_bFpgaI2c2)
            buses.push_back(Bus(sc_usFpgaI2c2Bus, "FPGA0_I2C2", 20));
        image.AddArray(ePins10TagI2cBus, buses);

        // Other records refer to these two lines by id: the FPGA to its interrupt, the DP501 to
        // its power line. The name "DP_PWR" matters too, as the power line test looks the pin up
        // by it.
        std::vector<tagPins10MiscIo> misc{SimPinsImage::MiscIo(sc_usInterruptId, 6, "FPGA_INTn", 11),
                                          SimPinsImage::MiscIo(sc_usPowerId, 1, "DP_PWR", 12)};
        image.AddArray(ePins10TagMiscIo, misc);

        std::vector<tagPins10DeviceI2c> devices;
        std::vector<tagPins10Calibrate_v1> calibrations;
        if (m_bFpga)
        {
            // The FPGA's main bus address must be the one at which Profile() attaches the FPGA
            // model.
            tagPins10DeviceI2c fpga = SimPinsImage::DeviceI2c(sc_usFpgaId, 5, "FPGA", sc_usMainBus, sc_ucFpgaAddress);
            fpga.usMiscIoId2 = sc_usInterruptId;
            devices.push_back(fpga);
            tagPins10Calibrate_v1 calibration{};
            calibration.uiLayout = 0x101;
            // Despite its name this field carries a value here: the id of the FPGA to which the
            // calibration belongs. The port calibrations below leave it zero and identify
            // themselves by port number.
            calibration.usReserved = sc_usFpgaId;
            calibration.aucIoDelayValues[0] = 3;
            calibrations.push_back(calibration);
        }
        // The loop variable is a zero-based port index. It gives the element id and the address
        // directly, while the calibration record needs the one-based number.
        for (unsigned int port = 0; port < 4; ++port)
        {
            tagPins10DeviceI2c element = SimPinsImage::DeviceI2c(static_cast<uint16_t>(sc_usFirstPortId + port), 4,
                                                                 "Port", sc_usMainBus, PortAddress(port));
            // Set even on a board without FPGA, where no device record carries this id. The dummy
            // output test shows that such a description still builds.
            element.usFpgaId = sc_usFpgaId;
            devices.push_back(element);
            tagPins10Calibrate_v1 calibration{};
            calibration.uiLayout = 0x101;
            // One-based like the port of a map: the element with id 30 gets calibration port 1,
            // the one with id 33 gets port 4.
            calibration.ucFpgaPort = static_cast<uint8_t>(port + 1);
            calibrations.push_back(calibration);
        }
        devices.push_back(SimPinsImage::DeviceI2c(sc_usClockId, 9, "CDCE913", sc_usMainBus, sc_ucClockAddress));
        tagPins10DeviceI2c dp501 = SimPinsImage::DeviceI2c(sc_usDp501Id, 6, "DP501", sc_usMainBus, 0x10);
        // The DP501 is described with three addresses, 0x10, 0x12 and 0x14. The first is passed to
        // DeviceI2c() above, the other two are filled in here.
        dp501.aucAddresses[1] = 0x12;
        dp501.aucAddresses[2] = 0x14;
        dp501.usMiscIoId = sc_usPowerId;
        devices.push_back(dp501);
        image.AddArray(ePins10TagDeviceI2c, devices);
        image.AddArray(ePins10TagCalibrate, calibrations);
        // A description without maps gets no map array at all instead of an empty one.
        if (!m_aoMaps.empty())
            image.AddArray(ePins10TagMaps, m_aoMaps);
        // The end marker has to follow the last array, before the bytes are taken.
        image.AddEnd();
        return image.Bytes();
    }
};

// The models of an output board on the simulated buses, kept alive by the board.
struct SOutputModels
{
    // The DP501 model is the one member that needs the OS services, which therefore have to exist
    // before the models are made.
    explicit SOutputModels(OsServices& os) : m_oDp501(os) {}

    SimBoardFpga m_oFpga;
    // Built on top of m_oFpga and declared after it, so the reverse order of destruction removes
    // the client registers while the FPGA model still exists.
    std::unique_ptr<SimFpgaClientRegs> m_poClientRegs;
    // One bridge per port, indexed by the zero-based port. Tests reach a port's registers through
    // it, for example m_aoBridges[2] for map port 3.
    SimFpgaBridge m_aoBridges[4] = {SimFpgaBridge(sc_uiBridge), SimFpgaBridge(sc_uiBridge),
                                    SimFpgaBridge(sc_uiBridge), SimFpgaBridge(sc_uiBridge)};
    SimCdce913 m_oClock;
    SimDP501 m_oDp501;
};

// Holds what one built board needs: the OS services, the PCI record, the context and a reference
// to the models. A test that builds several boards in a row must call Destroy() between them,
// because these members describe one board at a time.
struct XContextConstructKv5VideoOutTest : testing::Test
{
    // The simulated PCI is cleared before the libraries are initialised, so nothing left by an
    // earlier test is there when they start. The forced FPGA support is a static shared by all
    // tests, hence its old value is saved for TearDown().
    void SetUp() override
    {
        SimPci_Reset();
        InitVLNLibrary();
        XContextCreate_Init();
        // Firmware the tables do not list is driven as a known one would be.
        m_iForcedSupport = XDevFpga::m_sbForceFpgaSupport;
        XDevFpga::m_sbForceFpgaSupport = 1;
    }
    // Undoes SetUp() with the board first: the context has to be destroyed while the construction
    // bundle and the simulated PCI are still in place.
    void TearDown() override
    {
        // A test stopped by a failed assertion leaves its board built.
        if (m_poContext != nullptr)
            Destroy();
        // Restores the saved value instead of clearing it, so a setting made before this fixture
        // survives.
        XDevFpga::m_sbForceFpgaSupport = m_iForcedSupport;
        // The cleanup depends on the global bundle, so it is skipped when there is none.
        if (g_pdapoConstructionBundle != nullptr)
            XContextCreate_CleanUp();
        SimPci_Reset();
    }

    // The board's profile: the description in the flash, the models on "I2C0".
    SSimKv5BoardProfile Profile(const SOutputBoard& description)
    {
        // Starts from the default profile and replaces its description, so everything else about
        // the simulated board stays at the default.
        SSimKv5BoardProfile profile = SSimKv5BoardProfile::DefaultPins();
        profile.m_aucPins = description.Description();
        OsServices* os = &m_oOs;
        // The callback below outlives this call and the caller's description may not, so it
        // captures a copy. The OS services and the model pointer are fixture members and are
        // captured by address; the profile must not be used after the fixture is gone.
        const SOutputBoard copy = description;
        std::shared_ptr<SOutputModels>* models = &m_poModels;
        profile.m_aoDevices.push_back({"I2C0", [os, copy, models](SimI2cBus& on) {
                                           // The models are shared by two owners: the board gets
                                           // the pointer returned at the end, and the fixture
                                           // keeps the other so that a test can look into the FPGA
                                           // registers.
                                           auto made = std::make_shared<SOutputModels>(*os);
                                           if (copy.m_bFpga)
                                           {
                                               // Firmware and kind go into the model as well as
                                               // into the decision of the client register layout
                                               // below, so both describe the same FPGA.
                                               made->m_oFpga.SetIdentity(copy.m_usFpgaKind, copy.m_uiFirmware,
                                                                         sc_uiBridge);
                                               // The register set follows the FPGA kind: Pell
                                               // output takes DevKitOut, Daz1-DVO takes Daz1, and
                                               // any other kind falls through to BrisaOut. A new
                                               // kind in a test needs its own branch here.
                                               made->m_poClientRegs.reset(new SimFpgaClientRegs(
                                                   made->m_oFpga, copy.m_usFpgaKind == sc_usPellDPOut
                                                                      ? SimFpgaClientRegs::DevKitOut()
                                                                  : copy.m_usFpgaKind == sc_usDaz1Dvo
                                                                      ? SimFpgaClientRegs::Daz1()
                                                                      : SimFpgaClientRegs::BrisaOut()));
                                               on.Attach(sc_ucFpgaAddress, made->m_oFpga);
                                           }
                                           // The bridges, the clock and the transmitter answer
                                           // whether or not there is an FPGA, matching the records
                                           // that Description() writes in both cases.
                                           for (unsigned int port = 0; port < 4; ++port)
                                               on.Attach(SOutputBoard::PortAddress(port), made->m_aoBridges[port]);
                                           on.Attach(sc_ucClockAddress, made->m_oClock);
                                           made->m_oDp501.Attach(on);
                                           *models = made;
                                           // Converting to a void pointer keeps the original
                                           // deleter, so the models are still destroyed as
                                           // SOutputModels when the last owner lets go.
                                           return std::shared_ptr<void>(made);
                                       }});
        return profile;
    }

    static tagPciResourceInfo Record(const SimKv5Board& board) { return Kv5BoardRecord(board); }

    // Core build, then the device stage; the device stage's status (-2 when
    // the core build already failed), its output in out.
    LStatus BuildBoth(SimKv5Board& board, std::string& out)
    {
        // Kept in the fixture because the build works on this record and Destroy() later unmaps
        // the registers through it.
        m_oInfo = Record(board);
        LStatus status = LStatus_FAIL;
        // A capture has to be ended before the next one starts, so each stage fetches its text
        // before its status is examined.
        testing::internal::CaptureStdout();
        status = XContextCoreCreate(m_oInfo, &m_oOs, m_poContext);
        out = testing::internal::GetCapturedStdout();
        if (status != LStatus_OK || m_poContext == nullptr)
            return LStatus_INVALID_PARAM;
        testing::internal::CaptureStdout();
        // A failure here leaves m_poContext set. The caller still has to destroy the context, as
        // after a successful build.
        const LStatus devices =
            XContextDevicesCreate(*m_poContext, nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0, 0);
        out = testing::internal::GetCapturedStdout();
        return devices;
    }
    // Takes the context down first, then unmaps the registers it worked on, and lets go of the
    // models last. Tests call it while their SimKv5Board is still in scope.
    void Destroy()
    {
        if (m_poContext != nullptr)
        {
            EXPECT_EQ(LStatus_OK, XContextDestroy(m_poContext));
        }
        // The null pointer tells TearDown() that nothing is left to destroy; without it a finished
        // test would have its context destroyed twice.
        m_poContext = nullptr;
        memUnmap(m_oInfo.pucRegisters);
        // Anything a test wants to read from the models has to be read before this point.
        m_poModels.reset();
    }

    // The construction object of the board built last.
    XContextConstructKv5& Construction()
    {
        return *static_cast<XContextConstructKv5*>(XContext_GetConstructionBundle(*m_poContext)->poConstruct);
    }
    // Counts the devices of a list that are of class T or derived from it. With the default T
    // every entry counts, so comparing CountOf<T>() with Count() shows whether a list holds other
    // classes as well.
    template <class T = XDev>
    unsigned int CountOf(XDev::EType type)
    {
        unsigned int n = 0;
        // The device list has no size query here; the first index that returns null ends it.
        for (unsigned int i = 0; m_poContext->GetXDevice(type, i) != nullptr; ++i)
            if (dynamic_cast<T*>(m_poContext->GetXDevice(type, i)) != nullptr)
                ++n;
        return n;
    }
    unsigned int Count(XDev::EType type) { return CountOf(type); }
    // The output's capability flags and capabilities.
    static void ExpectCaps(XVideoOut& output, unsigned int flags, unsigned int capabilities)
    {
        tagLVideoOut_Caps caps{};
        // The structure's size is filled in before the call, as part of the request to GetCaps().
        caps.uiSize = sizeof(caps);
        ASSERT_EQ(LStatus_OK, output.GetCaps(caps));
        EXPECT_EQ(flags, caps.ucFlags);
        EXPECT_EQ(capabilities, caps.ucCapabilities);
    }

    // Declared ahead of the OS services, so it is constructed before them and destroyed after
    // them.
    SimClock m_oClock{SimClock::eVirtualTime};
    OsServices m_oOs{nullptr};
    tagPciResourceInfo m_oInfo{};
    XContext* m_poContext = nullptr;
    // Filled by the "I2C0" callback of Profile(). The carrier tests use their own profiles, so it
    // stays empty there and must not be dereferenced.
    std::shared_ptr<SOutputModels> m_poModels;
    int m_iForcedSupport = 0;
};

// Map kind 18 builds a pipeline from the chip's own blocks and needs no FPGA. Port number 2
// becomes index 1, which the pixel clock, CRTC requester, CRTC, cursor and overlay must all share.
TEST_F(XContextConstructKv5VideoOutTest, DummyCrtcOutputOnTheChipPath)
{
    SOutputBoard description;
    description.m_bFpga = false;
    // Bridge port, port element and clock are all zero, which this kind accepts; the FPGA
    // loop-back kind refuses each of them in the refusal test.
    description.m_aoMaps = {Map(18, 2, 0, 0, 0, 1)};
    SimKv5Board board(Profile(description));
    std::string out;
    ASSERT_EQ(LStatus_OK, BuildBoth(board, out)) << out;

    ASSERT_EQ(1u, m_poContext->GetNbOfVideoOut());
    XVideoOut* output = m_poContext->GetVideoOut(0);
    ASSERT_NE(nullptr, output);
    EXPECT_STREQ("Dummy CRTC (Port#1)", static_cast<const char*>(output->GetName()));
    EXPECT_EQ(0u, output->GetIndex());

    XDevPixClockKv5* clock = dynamic_cast<XDevPixClockKv5*>(output->GetPixelClock());
    ASSERT_NE(nullptr, clock);
    EXPECT_EQ(1u, clock->GetIndex());
    XDevCrtcRequesterKv5* requester = dynamic_cast<XDevCrtcRequesterKv5*>(output->GetCrtcRequester());
    ASSERT_NE(nullptr, requester);
    EXPECT_EQ(1u, requester->GetDisplayIndex());
    XDevCrtcKv5* crtc = dynamic_cast<XDevCrtcKv5*>(output->GetCrtc());
    ASSERT_NE(nullptr, crtc);
    EXPECT_EQ(1u, crtc->GetIndex());
    XDevCursorKv5* cursor = dynamic_cast<XDevCursorKv5*>(output->GetCursor());
    ASSERT_NE(nullptr, cursor);
    EXPECT_EQ(1u, cursor->GetDisplayIndex());
    XDevOverlayKv5* overlay = dynamic_cast<XDevOverlayKv5*>(output->GetOverlay());
    ASSERT_NE(nullptr, overlay);
    EXPECT_EQ(1u, overlay->GetDisplayIndex());
    // The two counts together say that there is a single DVO and that it is the FPGA class,
    // although the board has no FPGA.
    EXPECT_EQ(1u, CountOf<XDevDvoFpga>(XDev::eTypeDvo));
    EXPECT_EQ(1u, Count(XDev::eTypeDvo));
    // The dummy encoder alone: no board encoder, no transmitter, no selector.
    ASSERT_EQ(1u, output->GetEncoders().GetCount());
    EXPECT_NE(nullptr, dynamic_cast<XDevEncoderDummy*>(output->GetEncoders()[0]));
    EXPECT_EQ(1u, Count(XDev::eTypeEncoder));
    EXPECT_EQ(0u, Count(XDev::eTypeSelector));
    EXPECT_EQ(nullptr, output->GetPixelClockExt());

    // The same values are expected from the chip DVO output, while the Brisa output, which has
    // neither cursor nor overlay, reports zero for both.
    ASSERT_NO_FATAL_FAILURE(ExpectCaps(*output, 0xFF, 0x0B));

    // The output is linked to its connector.
    XContextConstructKv5::SInOutElem link{};
    // The key is the connector number, the last argument of Map() above.
    ASSERT_TRUE(Construction().GetInOutMap().Lookup(1, link));
    EXPECT_EQ(static_cast<void*>(output), link.poVideo);
    EXPECT_EQ(nullptr, link.poAudio);
    EXPECT_EQ(1u, link.uiFlags);
    Destroy();
}
// On the FPGA path the clock, CRTC requester, CRTC and first encoder come from the FPGA classes,
// and the chip's cursor and overlay are absent. The test follows the chain from the output's name
// down to the bus behind the transmitter.
TEST_F(XContextConstructKv5VideoOutTest, BrisaOutputPipelineOnTheFpgaPath)
{
    SOutputBoard description;
    description.m_uiFirmware = 0x02030C; // above both MMCM and phase-block limits
    description.m_aoMaps = {Map(3, 2, 1, sc_usFirstPortId + 1)};
    SimKv5Board board(Profile(description));
    std::string out;
    ASSERT_EQ(LStatus_OK, BuildBoth(board, out)) << out;
    // A good status alone does not rule out a reported assertion, so the captured text is checked
    // too.
    EXPECT_THAT(out, testing::Not(testing::HasSubstr("Assertion failed")));

    ASSERT_EQ(1u, m_poContext->GetNbOfVideoOut());
    XVideoOut* output = m_poContext->GetVideoOut(0);
    EXPECT_STREQ("FPGA slave (Port#1 - Brg#0)", static_cast<const char*>(output->GetName()));
    EXPECT_NE(nullptr, dynamic_cast<XDevPixClockCascade*>(output->GetPixelClock()));
    EXPECT_NE(nullptr, dynamic_cast<XDevCrtcRequesterFpga*>(output->GetCrtcRequester()));
    EXPECT_NE(nullptr, dynamic_cast<XDevCrtcFpgaBrisaOut*>(output->GetCrtc()));
    EXPECT_EQ(nullptr, output->GetCursor());
    EXPECT_EQ(nullptr, output->GetOverlay());
    EXPECT_EQ(1u, CountOf<XDevDvoFpga>(XDev::eTypeDvo));
    EXPECT_EQ(0u, Count(XDev::eTypeSelector));
    // No genlock engine or external clock on a board without old Brisa or
    // Pell output firmware.
    EXPECT_EQ(0u, Count(XDev::eTypeGenlockEngine));
    EXPECT_EQ(nullptr, output->GetPixelClockExt());

    // The FPGA encoder heads the chain; the DP501 follows it.
    ASSERT_EQ(2u, output->GetEncoders().GetCount());
    XDevEncoderFpgaBrisaOut* encoder = dynamic_cast<XDevEncoderFpgaBrisaOut*>(output->GetEncoders()[0]);
    ASSERT_NE(nullptr, encoder);
    XDevEncoderDP501* dp501 = dynamic_cast<XDevEncoderDP501*>(output->GetEncoders()[1]);
    ASSERT_NE(nullptr, dp501);
    // The order in the encoder list and the link between the encoders are separate facts, so both
    // are checked. The cast brings the two pointers to the same base type for the comparison.
    EXPECT_EQ(static_cast<XDevEncoder*>(dp501), encoder->GetNextEncoder());
    XDev* mapped = nullptr;
    // The transmitter is registered under the id from the description, which is how a second
    // output naming the same id can find it instead of building another.
    ASSERT_TRUE(Construction().GetDeviceMap().Lookup(sc_usDp501Id, mapped));
    EXPECT_EQ(static_cast<XDev*>(dp501), mapped);
    // The transmitter's pass-through bus is an enumerable bus of the board.
    XI2c* ddc = dp501->GetVideoInterface()->GetDdcBus();
    ASSERT_NE(nullptr, ddc);
    // The position of the bus in the board's list does not matter, so the whole list is searched.
    bool listed = false;
    for (unsigned int i = 0; i < m_poContext->GetI2cBusCount(); ++i)
        listed = listed || m_poContext->GetI2cBus(i) == ddc;
    EXPECT_TRUE(listed);

    ASSERT_NO_FATAL_FAILURE(ExpectCaps(*output, 0, 0));
    Destroy();
}

// Both maps name port element 31, clock 40 and transmitter 50 and differ in bridge port and
// connector. The second output must reuse the devices made for the first, on either side of the
// firmware limit for the cascade.
TEST_F(XContextConstructKv5VideoOutTest, OutputsNamingOneClockIdShareTheClock)
{
    struct SRow
    {
        const char* m_szName;
        uint32_t m_uiFirmware;
        bool m_bCascade;
    };
    const SRow rows[] = {
        {"one CDCE913", 0x020207, false},
        {"one cascade", 0x020208, true},
    };
    for (const SRow& row : rows)
    {
        SCOPED_TRACE(row.m_szName);
        // Every row builds a complete board, so the simulated PCI is cleared before the next one
        // is made.
        SimPci_Reset();
        SOutputBoard description;
        description.m_uiFirmware = row.m_uiFirmware;
        description.m_aoMaps = {Map(3, 2, 1, sc_usFirstPortId + 1, sc_usClockId, 1),
                                Map(3, 2, 2, sc_usFirstPortId + 1, sc_usClockId, 2)};
        SimKv5Board board(Profile(description));
        std::string out;
        ASSERT_EQ(LStatus_OK, BuildBoth(board, out)) << out;
        ASSERT_EQ(2u, m_poContext->GetNbOfVideoOut());
        XVideoOut* first = m_poContext->GetVideoOut(0);
        XVideoOut* second = m_poContext->GetVideoOut(1);
        EXPECT_EQ(1u, second->GetIndex());
        EXPECT_STREQ("FPGA slave (Port#1 - Brg#1)", static_cast<const char*>(second->GetName()));
        ASSERT_NE(nullptr, first->GetPixelClock());
        EXPECT_EQ(first->GetPixelClock(), second->GetPixelClock());
        // One CDCE913 is expected in both rows: with the cascade it remains in the list beside the
        // cascade, so a count of two would mean that the second output built its own.
        EXPECT_EQ(1u, CountOf<XDevPixClockTiCdce913>(XDev::eTypePixClock));
        EXPECT_EQ(row.m_bCascade ? 1u : 0u, CountOf<XDevPixClockCascade>(XDev::eTypePixClock));
        // One transmitter too, under its id.
        EXPECT_EQ(first->GetEncoders()[1], second->GetEncoders()[1]);
        EXPECT_EQ(1u, CountOf<XDevEncoderDP501>(XDev::eTypeEncoder));
        Destroy();
    }
}

// The cascade needs both firmware 0x020208 or newer and map kind 3. The rows change one condition
// at a time: 0x020207 with kind 3 and 0x020208 with kind 4 each fall back to the CDCE913.
TEST_F(XContextConstructKv5VideoOutTest, BrisaOutputClockByFirmwareAndPort)
{
    // The MMCM blocks of this firmware lie at (index + 521) x 32.
    struct SRow
    {
        const char* m_szName;
        uint32_t m_uiFirmware;
        uint16_t m_usKind;
        uint8_t m_ucPort;
        int m_iMmcmIndex; // -1: the CDCE913 alone
    };
    const SRow rows[] = {
        {"0x20208, kind 3, port 2", 0x020208, 3, 2, 1},
        {"0x20208, kind 3, port 1", 0x020208, 3, 1, 0},
        {"0x20207, kind 3, port 2", 0x020207, 3, 2, -1},
        {"0x20208, kind 4, port 2", 0x020208, 4, 2, -1},
    };
    for (const SRow& row : rows)
    {
        SCOPED_TRACE(row.m_szName);
        SimPci_Reset();
        SOutputBoard description;
        description.m_uiFirmware = row.m_uiFirmware;
        // The port element has to belong to the map's port, so its id is derived from it: port 2
        // gives 30 + 2 - 1 = 31.
        description.m_aoMaps = {
            Map(row.m_usKind, row.m_ucPort, 1, static_cast<uint16_t>(sc_usFirstPortId + row.m_ucPort - 1))};
        SimKv5Board board(Profile(description));
        std::string out;
        ASSERT_EQ(LStatus_OK, BuildBoth(board, out)) << out;
        XVideoOut* output = m_poContext->GetVideoOut(0);
        ASSERT_NE(nullptr, output);
        XDev* mapped = nullptr;
        // The clock id leads to the clock that the output really uses. With a cascade that is the
        // cascade itself and not the CDCE913 that the id describes.
        ASSERT_TRUE(Construction().GetDeviceMap().Lookup(sc_usClockId, mapped));
        EXPECT_EQ(static_cast<XDev*>(output->GetPixelClock()), mapped);
        // Without an MMCM the remaining checks do not apply, so this branch destroys the board
        // itself before going on to the next row.
        if (row.m_iMmcmIndex < 0)
        {
            EXPECT_NE(nullptr, dynamic_cast<XDevPixClockTiCdce913*>(output->GetPixelClock()));
            EXPECT_EQ(0u, CountOf<XDevPixClockXilinx>(XDev::eTypePixClock));
            Destroy();
            continue;
        }
        EXPECT_NE(nullptr, dynamic_cast<XDevPixClockCascade*>(output->GetPixelClock()));
        ASSERT_EQ(1u, CountOf<XDevPixClockXilinx>(XDev::eTypePixClock));
        XDevPixClockXilinx* mmcm = nullptr;
        // The MMCM's place among the pixel clocks is not fixed by the test, so the list is
        // searched by class. The count above has established that there is exactly one.
        for (unsigned int i = 0; mmcm == nullptr && m_poContext->GetXDevice(XDev::eTypePixClock, i) != nullptr; ++i)
            mmcm = dynamic_cast<XDevPixClockXilinx*>(m_poContext->GetXDevice(XDev::eTypePixClock, i));
        ASSERT_NE(nullptr, mmcm);
        // Port 2 has MMCM index 1, so its block starts at (1 + 521) x 32 = 0x4140; port 1 has
        // index 0 and starts at 0x4120.
        EXPECT_EQ((static_cast<unsigned int>(row.m_iMmcmIndex) + 521u) * 32u, mmcm->GetBlockBase());
        Destroy();
    }
}

TEST_F(XContextConstructKv5VideoOutTest, Daz1DvoLoopBackOutput)
{
    // A loop-back output on a Daz1-DVO FPGA: the CRTC block by firmware, the
    // selection (type 1, the port index) applied once at construction.
    struct SRow
    {
        uint32_t m_uiFirmware;
        uint32_t m_uiCrtcBase;
        SimFpgaCrtc::ELayout m_eLayout;
        uint32_t m_uiSelectionReg;
    };
    // The firmware moves three things at once: the CRTC base from 132 << 7 = 0x4200 to 133 << 7 =
    // 0x4280, the register layout, and the register that holds the selection.
    const SRow rows[] = {
        {0x010D3A, 132u << 7, SimFpgaCrtc::eLayout6, 0x1000},
        {0x02006B, 133u << 7, SimFpgaCrtc::eLayout5, 0x4005},
    };
    for (const SRow& row : rows)
    {
        SCOPED_TRACE(testing::Message() << std::hex << row.m_uiFirmware);
        SimPci_Reset();
        SOutputBoard description;
        description.m_usFpgaKind = sc_usDaz1Dvo;
        description.m_uiFirmware = row.m_uiFirmware;
        // Port 3 is index 2 everywhere below: in the name "Input #2", in the selection value, and
        // in the bridge that carries the CRTC block.
        description.m_aoMaps = {Map(16, 3, 1, sc_usFirstPortId + 2)};
        SimKv5Board board(Profile(description));
        std::string out;
        ASSERT_EQ(LStatus_OK, BuildBoth(board, out)) << out;
        ASSERT_EQ(1u, m_poContext->GetNbOfVideoOut());
        XVideoOut* output = m_poContext->GetVideoOut(0);
        EXPECT_STREQ("FPGA loop back (Input #2)", static_cast<const char*>(output->GetName()));
        EXPECT_NE(nullptr, dynamic_cast<XDevCrtcRequesterDvo*>(output->GetCrtcRequester()));
        EXPECT_NE(nullptr, dynamic_cast<XDevPixClockTiCdce913*>(output->GetPixelClock()));
        ASSERT_EQ(2u, output->GetEncoders().GetCount());
        EXPECT_NE(nullptr, dynamic_cast<XDevEncoderFpgaDvo*>(output->GetEncoders()[0]));
        EXPECT_NE(nullptr, dynamic_cast<XDevEncoderDP501*>(output->GetEncoders()[1]));

        XDevSelectorFpgaDaz1* selector =
            dynamic_cast<XDevSelectorFpgaDaz1*>(m_poContext->GetXDevice(XDev::eTypeSelector, 0));
        ASSERT_NE(nullptr, selector);
        EXPECT_EQ(2, selector->GetSelectorCode());
        // The output has not been enabled yet, so the value in the register must come from the
        // construction. The chip DVO test checks the opposite for its selection.
        EXPECT_EQ(2, m_poModels->m_oFpga.Peek(row.m_uiSelectionReg));

        // The CRTC drives the block at its base on the port endpoint.
        SimFpgaCrtc block(m_poModels->m_aoBridges[2], row.m_uiCrtcBase, row.m_eLayout);
        XDevCrtcFpgaDaz1* crtc = dynamic_cast<XDevCrtcFpgaDaz1*>(output->GetCrtc());
        ASSERT_NE(nullptr, crtc);
        // The CRTC index stays 0 although the port index is 2, so it must not be taken for the
        // port.
        EXPECT_EQ(0u, crtc->GetIndex());
        EXPECT_EQ(LStatus_OK, crtc->Enable());
        EXPECT_TRUE(block.IsEnabled());
        Destroy();
    }
}

// Each row uses different port and bridge numbers so that a swapped pair or a missing one-based to
// zero-based step shows in the text. For example port 4 with bridge port 3 reads "Port#3 - Brg#2".
// The loop-back and dummy names leave the bridge port out.
TEST_F(XContextConstructKv5VideoOutTest, OutputNamesByKind)
{
    struct SRow
    {
        tagPins10Maps m_oMap;
        const char* m_szName;
    };
    const SRow rows[] = {
        {Map(3, 1, 2, sc_usFirstPortId), "FPGA slave (Port#0 - Brg#1)"},
        {Map(4, 4, 3, sc_usFirstPortId + 3), "FPGA master (Port#3 - Brg#2)"},
        {Map(16, 2, 4, sc_usFirstPortId + 1), "FPGA loop back (Input #1)"},
        {Map(18, 4, 0, 0), "Dummy CRTC (Port#3)"},
    };
    for (const SRow& row : rows)
    {
        SCOPED_TRACE(row.m_szName);
        SimPci_Reset();
        SOutputBoard description;
        description.m_aoMaps = {row.m_oMap};
        SimKv5Board board(Profile(description));
        std::string out;
        ASSERT_EQ(LStatus_OK, BuildBoth(board, out)) << out;
        ASSERT_EQ(1u, m_poContext->GetNbOfVideoOut());
        EXPECT_STREQ(row.m_szName, static_cast<const char*>(m_poContext->GetVideoOut(0)->GetName()));
        Destroy();
    }
}

// A refusal must come from the device stage, with a reported assertion, and must leave a context
// that can still be destroyed.
TEST_F(XContextConstructKv5VideoOutTest, InvalidNumbersFailTheConstruction)
{
    struct SRow
    {
        const char* m_szName;
        tagPins10Maps m_oMap;
    };
    // Each row spoils one number of a map that would otherwise build. Ports run from 1 to 4, so 0
    // and 5 lie just outside on either side, and an id of 0 means that the map names no device.
    const SRow rows[] = {
        {"port number 5", Map(18, 5, 0, 0)},
        {"port number 0", Map(18, 0, 0, 0)},
        {"loop back on bridge port 0", Map(16, 2, 0, sc_usFirstPortId + 1)},
        {"FPGA output without port element", Map(16, 2, 1, 0)},
        {"FPGA output without clock", Map(16, 2, 1, sc_usFirstPortId + 1, 0)},
    };
    for (const SRow& row : rows)
    {
        SCOPED_TRACE(row.m_szName);
        SimPci_Reset();
        SOutputBoard description;
        description.m_aoMaps = {row.m_oMap};
        SimKv5Board board(Profile(description));
        std::string out;
        // LStatus_FAIL is the device stage's answer; a failed core build would give
        // LStatus_INVALID_PARAM and fail this check. The check is not fatal, so the board is
        // normally still destroyed at the end of the row.
        EXPECT_EQ(LStatus_FAIL, BuildBoth(board, out)) << out;
        // The core stage succeeded, so the context exists despite the refusal and has to be
        // cleaned up like any other.
        ASSERT_NE(nullptr, m_poContext);
        EXPECT_THAT(out, testing::HasSubstr("Assertion failed"));
        Destroy();
    }
}

TEST_F(XContextConstructKv5VideoOutTest, GenlockEngineAndExternalClockOfABoard)
{
    // A Pell DisplayPort-output FPGA probes 0xF8 on "PMBUS" and takes a
    // genlock engine only with a Tessaro FPGA; an old Brisa output FPGA (up to
    // 0x20000) always takes one, without Tessaro, and probes 0xCA on
    // "FPGA0_I2C2". A silent probe leaves the board without external clock.
    enum EExternal
    {
        eNone,
        eIdt,
        eCdce913
    };
    struct SRow
    {
        const char* m_szName;
        uint16_t m_usFpgaKind;
        uint32_t m_uiFirmware;
        bool m_bProbeAnswers;
        bool m_bTessaro;
        EExternal m_eExternal;
        bool m_bGenlock;
    };
    // The last row is the telling one for Brisa: a CDCE913 does answer at 0xCA, yet 0x020001 lies
    // just above the limit, so neither the clock nor the genlock engine may appear.
    const SRow rows[] = {
        {"Pell, 0xF8 answers", sc_usPellDPOut, 0x0003E3, true, false, eIdt, false},
        {"Pell, 0xF8 silent", sc_usPellDPOut, 0x0003E3, false, false, eNone, false},
        {"Pell with Tessaro", sc_usPellDPOut, 0x0003E3, true, true, eIdt, true},
        {"old Brisa, 0xCA answers", sc_usBrisaOut, 0x010173, true, false, eCdce913, true},
        {"old Brisa, 0xCA silent", sc_usBrisaOut, 0x010173, false, false, eNone, true},
        {"newer Brisa", sc_usBrisaOut, 0x020001, true, false, eNone, false},
    };
    for (const SRow& row : rows)
    {
        SCOPED_TRACE(row.m_szName);
        SimPci_Reset();
        SOutputBoard description;
        description.m_usFpgaKind = row.m_usFpgaKind;
        description.m_uiFirmware = row.m_uiFirmware;
        // Both optional buses are described in every row, so a missing external clock cannot be
        // explained by a missing bus.
        description.m_bPmBus = true;
        description.m_bFpgaI2c2 = true;
        description.m_aoMaps = {Map(3, 2, 1, sc_usFirstPortId + 1)};
        SSimKv5BoardProfile profile = Profile(description);
        // The callbacks are kept in the profile, so they capture their own copy of the row.
        const SRow copy = row;
        // "PMBUS" is master 1, "FPGA0_I2C2" master 2.
        profile.m_aoDevices.push_back({"I2C1", [copy](SimI2cBus& on) {
                                           // Bundles both models of this bus in one object, so the
                                           // single pointer returned to the board keeps them alive
                                           // together.
                                           struct SModels
                                           {
                                               SimI2cRegDevice m_oResponder{1};
                                               SimTessaro m_oTessaro;
                                           };
                                           auto models = std::make_shared<SModels>();
                                           // The responder is attached for Pell rows alone. On a
                                           // Brisa row the address stays silent even when the row
                                           // says that its probe answers, as that concerns the
                                           // other bus.
                                           if (copy.m_bProbeAnswers && copy.m_usFpgaKind == sc_usPellDPOut)
                                               on.Attach(0xF8, models->m_oResponder);
                                           // The identity registers are filled before the model is
                                           // attached, so a probe of the bus finds them already
                                           // set.
                                           models->m_oTessaro.SetRegister(SimTessaro::sc_uiRegDeviceId, 0xCAFE0123);
                                           models->m_oTessaro.SetRegister(SimTessaro::sc_uiRegVersion, 0x00442301);
                                           if (copy.m_bTessaro)
                                               on.Attach(0x8C, models->m_oTessaro);
                                           return std::shared_ptr<void>(models);
                                       }});
        profile.m_aoDevices.push_back({"I2C2", [copy](SimI2cBus& on) {
                                           // The clock model is created and kept in every row, but
                                           // it can be reached on the bus only when it is attached
                                           // below.
                                           auto clock = std::make_shared<SimCdce913>();
                                           if (copy.m_bProbeAnswers && copy.m_usFpgaKind == sc_usBrisaOut)
                                               on.Attach(0xCA, *clock);
                                           return std::shared_ptr<void>(clock);
                                       }});
        SimKv5Board board(profile);
        std::string out;
        ASSERT_EQ(LStatus_OK, BuildBoth(board, out)) << out;
        XVideoOut* output = m_poContext->GetVideoOut(0);
        ASSERT_NE(nullptr, output);

        XDevPixClock* external = output->GetPixelClockExt();
        switch (row.m_eExternal)
        {
        case eNone: EXPECT_EQ(nullptr, external); break;
        case eIdt: EXPECT_NE(nullptr, dynamic_cast<XDevPixClockIdT8T49N283I*>(external)); break;
        case eCdce913:
            EXPECT_NE(nullptr, dynamic_cast<XDevPixClockTiCdce913*>(external));
            // The board's own CDCE913 on the main bus is of the same class, so the type alone
            // would not show that a second clock was built.
            EXPECT_NE(output->GetPixelClock(), external);
            break;
        }
        if (external != nullptr)
        {
            // Registered with the board, once.
            unsigned int registered = 0;
            // Compares pointers instead of classes, because the output's own clock is in the same
            // list.
            for (unsigned int i = 0; m_poContext->GetXDevice(XDev::eTypePixClock, i) != nullptr; ++i)
                registered += m_poContext->GetXDevice(XDev::eTypePixClock, i) == external ? 1 : 0;
            EXPECT_EQ(1u, registered);
        }

        // A dynamic_cast of a null pointer gives null, so a missing engine needs no separate test
        // here.
        XDevGenlockKv5* genlock =
            dynamic_cast<XDevGenlockKv5*>(m_poContext->GetXDevice(XDev::eTypeGenlockEngine, 0));
        EXPECT_EQ(row.m_bGenlock, genlock != nullptr);
        EXPECT_EQ(nullptr, m_poContext->GetXDevice(XDev::eTypeGenlockEngine, 1));
        if (genlock != nullptr)
        {
            // The output joins the group of its FPGA port.
            EXPECT_EQ(output, genlock->GetVideoOut(0));
        }
        EXPECT_EQ(row.m_bTessaro, m_poContext->GetXDevice(XDev::eTypeFpgaTessaro, 0) != nullptr);
        Destroy();
    }
}

// Map kind 1 takes its clock, CRTC, cursor and overlay from the chip and sends the picture through
// the FPGA, whose DVO encoder precedes the DP501. Bridge port 0 is accepted here, unlike for the
// loop-back kind.
TEST_F(XContextConstructKv5VideoOutTest, ChipDvoOutputThroughADaz1DvoFpga)
{
    SOutputBoard description;
    description.m_usFpgaKind = sc_usDaz1Dvo;
    description.m_uiFirmware = 0x02006B;
    description.m_aoMaps = {Map(1, 2, 0, sc_usFirstPortId + 1)};
    SimKv5Board board(Profile(description));
    std::string out;
    ASSERT_EQ(LStatus_OK, BuildBoth(board, out)) << out;
    ASSERT_EQ(1u, m_poContext->GetNbOfVideoOut());
    XVideoOut* output = m_poContext->GetVideoOut(0);
    EXPECT_STREQ("DVO - (Port#1)", static_cast<const char*>(output->GetName()));
    XDevPixClockKv5* clock = dynamic_cast<XDevPixClockKv5*>(output->GetPixelClock());
    ASSERT_NE(nullptr, clock);
    EXPECT_EQ(1u, clock->GetIndex());
    EXPECT_NE(nullptr, dynamic_cast<XDevCrtcRequesterKv5*>(output->GetCrtcRequester()));
    EXPECT_NE(nullptr, dynamic_cast<XDevCrtcKv5*>(output->GetCrtc()));
    EXPECT_NE(nullptr, dynamic_cast<XDevCursorKv5*>(output->GetCursor()));
    EXPECT_NE(nullptr, dynamic_cast<XDevOverlayKv5*>(output->GetOverlay()));
    // This path uses the chip's DVO class; the dummy and Brisa outputs use XDevDvoFpga instead.
    XDevDvoKv5* dvo = dynamic_cast<XDevDvoKv5*>(m_poContext->GetXDevice(XDev::eTypeDvo, 0));
    ASSERT_NE(nullptr, dvo);
    EXPECT_EQ(1u, dvo->GetPortIndex());
    ASSERT_EQ(2u, output->GetEncoders().GetCount());
    EXPECT_NE(nullptr, dynamic_cast<XDevEncoderFpgaDvo*>(output->GetEncoders()[0]));
    EXPECT_NE(nullptr, dynamic_cast<XDevEncoderDP501*>(output->GetEncoders()[1]));

    // Selection type 2 with the port index; applied only when the output is enabled.
    XDevSelectorFpgaDaz1* selector =
        dynamic_cast<XDevSelectorFpgaDaz1*>(m_poContext->GetXDevice(XDev::eTypeSelector, 0));
    ASSERT_NE(nullptr, selector);
    // Codes of the two tests agree with (type - 1) x 4 + port index: here (2 - 1) x 4 + 1 = 5, and
    // for the loop back of type 1 on port index 2 it is 2.
    EXPECT_EQ(5, selector->GetSelectorCode());
    // This is the selection register that the loop-back test reads for the same firmware. Zero
    // shows that the construction has not written code 5 yet.
    EXPECT_EQ(0, m_poModels->m_oFpga.Peek(0x4005));

    ASSERT_NO_FATAL_FAILURE(ExpectCaps(*output, 0xFF, 0x0B));
    Destroy();
}

TEST_F(XContextConstructKv5VideoOutTest, TransmitterPowerLineByFpga)
{
    // The Pell DisplayPort-output board powers the DP501 with a high line,
    // the others with a low one.
    struct SRow
    {
        const char* m_szName;
        uint16_t m_usFpgaKind;
        uint32_t m_uiFirmware;
        XIoPin::EPinState m_eEnabled;
    };
    const SRow rows[] = {
        {"Pell", sc_usPellDPOut, 0x0003E3, XIoPin::eStateHigh},
        {"Brisa", sc_usBrisaOut, 0x020208, XIoPin::eStateLow},
    };
    for (const SRow& row : rows)
    {
        SCOPED_TRACE(row.m_szName);
        SimPci_Reset();
        SOutputBoard description;
        description.m_usFpgaKind = row.m_usFpgaKind;
        description.m_uiFirmware = row.m_uiFirmware;
        description.m_aoMaps = {Map(3, 2, 1, sc_usFirstPortId + 1)};
        SimKv5Board board(Profile(description));
        std::string out;
        ASSERT_EQ(LStatus_OK, BuildBoth(board, out)) << out;
        // The pin is found by the name given in the description's misc I/O records, and the DP501
        // record refers to the same line by id.
        XIoPin* power = m_poContext->GetIoPin(CMString("DP_PWR"));
        ASSERT_NE(nullptr, power);
        // The transmitter is the second encoder because the FPGA encoder comes first on both
        // boards.
        XDevEncoderDP501* dp501 = dynamic_cast<XDevEncoderDP501*>(m_poContext->GetVideoOut(0)->GetEncoders()[1]);
        ASSERT_NE(nullptr, dp501);
        ASSERT_EQ(LStatus_OK, dp501->PowerEnable());
        // The starting value equals the level expected for Brisa, so the status of GetState() is
        // asserted to keep an unread value from passing as a result.
        XIoPin::EPinState state = XIoPin::eStateLow;
        ASSERT_EQ(LStatus_OK, power->GetState(state));
        EXPECT_EQ(row.m_eEnabled, state);
        Destroy();
    }
}

TEST_F(XContextConstructKv5VideoOutTest, CarrierBuildsItsVirtualOutput)
{
    // Empty slots: the carrier's virtual-output description gives one
    // dummy-CRTC output on chip display 1.
    SimKv5Board board(SSimKv5BoardProfile::Carrier());
    std::string out;
    ASSERT_EQ(LStatus_OK, BuildBoth(board, out)) << out;
    ASSERT_EQ(1u, m_poContext->GetNbOfVideoOut());
    XVideoOut* output = m_poContext->GetVideoOut(0);
    EXPECT_STREQ("Dummy CRTC (Port#1)", static_cast<const char*>(output->GetName()));
    XDevCrtcKv5* crtc = dynamic_cast<XDevCrtcKv5*>(output->GetCrtc());
    ASSERT_NE(nullptr, crtc);
    EXPECT_EQ(1u, crtc->GetIndex());
    ASSERT_EQ(1u, output->GetEncoders().GetCount());
    EXPECT_NE(nullptr, dynamic_cast<XDevEncoderDummy*>(output->GetEncoders()[0]));
    EXPECT_EQ(nullptr, output->GetPixelClockExt());
    EXPECT_EQ(0u, Count(XDev::eTypeGenlockEngine));
    XContextConstructKv5::SInOutElem link{};
    // The virtual output is linked to connector 1, just like the dummy output built from a board
    // description.
    ASSERT_TRUE(Construction().GetInOutMap().Lookup(1, link));
    EXPECT_EQ(static_cast<void*>(output), link.poVideo);
    Destroy();
}

TEST_F(XContextConstructKv5VideoOutTest, CarrierWithPellOutputModuleProbesItsExternalClock)
{
    // The same module is built with and without a device at 0xF8, so the external clock can depend
    // on the probe's answer and not on the module's presence.
    for (bool answers : {true, false})
    {
        SCOPED_TRACE(answers ? "0xF8 answers" : "0xF8 silent");
        SimPci_Reset();
        SSimKv5BoardProfile profile = SSimKv5BoardProfile::Carrier().WithPellDPOut(1, 0x0003E3);
        if (answers)
            profile = profile.WithDevice("PMBUS", [](SimI2cBus& on) {
                // The callback's return value is what keeps the responder alive after the callback
                // ends.
                auto responder = std::make_shared<SimI2cRegDevice>(1);
                on.Attach(0xF8, *responder);
                return std::shared_ptr<void>(responder);
            });
        SimKv5Board board(profile);
        std::string out;
        // The module's audio outputs are not built yet, which stops the
        // board after its video outputs; those must build without a report.
        const LStatus status = BuildBoth(board, out);
        ASSERT_NE(nullptr, m_poContext) << out;
        // A failure is accepted if the report names the main construction source. That name is not
        // part of the video output source's name, so this search and the next one cannot match the
        // same text by accident.
        EXPECT_TRUE(status == LStatus_OK || out.find("XContextConstruct_Kv5.cpp") != std::string::npos) << out;
        EXPECT_EQ(std::string::npos, out.find("XContextConstruct_Kv5VideoOut.cpp")) << out;
        // Without at least one output the loop below would check nothing and the test would pass
        // empty.
        ASSERT_LT(0u, m_poContext->GetNbOfVideoOut());
        for (unsigned int n = 0; n < m_poContext->GetNbOfVideoOut(); ++n)
        {
            XVideoOut* output = m_poContext->GetVideoOut(n);
            // Adds the output's name to a failure message, since several outputs go through the
            // same checks.
            SCOPED_TRACE(static_cast<const char*>(output->GetName()));
            if (answers)
                EXPECT_NE(nullptr, dynamic_cast<XDevPixClockIdT8T49N283I*>(output->GetPixelClockExt()));
            else
                EXPECT_EQ(nullptr, output->GetPixelClockExt());
        }
        // No Tessaro FPGA on this carrier: no genlock engine.
        EXPECT_EQ(0u, Count(XDev::eTypeGenlockEngine));
        Destroy();
    }
}


} // namespace XContextConstructKv5VideoOutTests
