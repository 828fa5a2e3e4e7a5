// The connectors the device stage builds from a board description on a
// simulated board: their records with the channels the channel builders left
// under their ids, hot-plug lines and active levels, DDC buses, chunk sizes,
// the splitter's DDC bus, the EEPROM fall-back of an HDMI input on a Brisa
// input board, and the Lumetta UHD clock generator.
//
// The channels and receivers that other builders make are put in place the
// way those builders leave them, by a construction object that the factory
// clones in place of the Kv5 one: it runs the test's hook just before the
// device stage.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Kv5BuiltInPins.h"
#include "Kv5ConstructionBoard.h"
#include "OsServices.h"
#include "SimBoardFpga.h"
#include "SimClock.h"
#include "SimFpgaClientRegs.h"
#include "SimKv5Board.h"
#include "SimPci.h"
#include "SimPinsImage.h"
#include "VlnVxd.h"
#include "XAudioIn.h"
#include "XAudioOut.h"
#include "XBoard.h"
#include "XConnector.h"
#include "XContext.h"
#include "XContextConstruct_Kv5.h"
#include "XContextCreate.h"
#include "XDevClkGenLumettaUHD.h"
#include "XDevDecoderAdv7619.h"
#include "XDevFpga.h"
#include "XDevFpgaClient.h"
#include "XI2cEdidEeprom.h"
#include "XIoVirtPinAdv.h"
#include "XIoPin.h"
#include "XPins10Helper.h"
#include "XVideoIn.h"
#include "XVideoOut.h"

namespace XContextConstructKv5ConnectorTests
{
using testing::HasSubstr;

// Stands in for the Kv5 construction so a test can act between the two stages. The test can't
// reach the instance the factory clones until the build has returned, so the hook is static and
// not a member of the object. The helpers below open the base class's maps to the hook and to
// later checks.
class HookedConstruct : public XContextConstructKv5
{
public:
    typedef std::function<void(HookedConstruct&, XContext&)> CHook;
    // One hook shared by every instance, built on first use. An empty function means no hook, and
    // TearDown empties it so that one row's channels can't leak into the next build.
    static CHook& Hook()
    {
        static CHook s_oHook;
        return s_oHook;
    }

    // Must return this type: a clone of the base type would skip the hook, and the static_cast in
    // Construct() would then be undefined behaviour.
    XContextConstruct* CreateClone() override { return new HookedConstruct(); }
    // The hook comes first because the base call reads the maps it fills. Pins, buses and the FPGA
    // that a hook looks up have to exist already when this is entered.
    LStatus BuildDevices(XContext& context) override
    {
        if (Hook())
            Hook()(*this, context);
        return XContextConstructKv5::BuildDevices(context);
    }

    // The pointers lose their type here, so the flags must say what they are: 1 video output, 2
    // video input, 4 audio output, 8 audio input. An id holds one entry, so a second call for the
    // same id replaces the first.
    void AddChannels(uint32_t connectorId, void* video, void* audio, uint32_t flags)
    {
        m_oInOutMap[connectorId] = SInOutElem{video, audio, flags};
    }
    void AddDevice(uint32_t id, XDev* device) { m_oDeviceMap[id] = device; }
    // Gives null for an id that has no pin, which lets a test compare or bail out without a
    // separate lookup result.
    XIoPin* Pin(uint32_t id)
    {
        XIoPin* pin = nullptr;
        return m_oIoPinMap.Lookup(id, pin) ? pin : nullptr;
    }
    XI2c* Bus(uint32_t id) { return GetBus(id); }
};

// Misc-IO ids of the chip lines the descriptions name.
constexpr uint16_t sc_usPinHpdLow = 60;   // "HDMI3_OUT_HPDn"
// Differs from the line above by the missing final n, and that alone decides the active level: 60
// is expected active low, 61 active high.
constexpr uint16_t sc_usPinHpdHigh = 61;  // "HDMI3_OUT_HPD"
constexpr uint16_t sc_usPinReset = 62;    // splitter reset
constexpr uint16_t sc_usPinSplitter = 63; // splitter interrupt
constexpr uint16_t sc_usPinPower = 64;    // receiver power

// The tables of one board image, kept as plain elements so a test can add to them before Image()
// turns them into bytes. The elements refer to each other by id, so the order in which a test
// fills the tables is free.
struct SDescription
{
    std::vector<tagPins10I2cBus> m_aoBuses;
    std::vector<tagPins10MiscIo> m_aoMiscIo;
    std::vector<tagPins10DeviceI2c> m_aoDevices;
    std::vector<tagPins10Calibrate_v1> m_aoCalibrations;
    std::vector<tagPins10Maps> m_aoMaps;
    std::vector<tagPins10Connector> m_aoConnectors;
    // Size in bytes given for each connector element in the image. It is the full structure unless
    // a test wants the shorter form, as the virtual output test does with 48.
    uint16_t m_usConnectorSize = sizeof(tagPins10Connector);
};

// The data pin is taken as the one after the clock pin, so callers must space their clock pins by
// two: 16 gives the pair 16 and 17, and the next bus starts at 18.
tagPins10I2cBus Bus(uint16_t id, uint16_t kind, const char* name, uint8_t scl)
{
    tagPins10I2cBus bus{};
    bus.usId = id;
    bus.usKind = kind;
    // A fixed field, NUL-padded (zeroed above); a name of its whole size has no NUL.
    memcpy(bus.szName, name, strnlen(name, sizeof(bus.szName)));
    bus.ucSclPin = scl;
    bus.ucSdaPin = static_cast<uint8_t>(scl + 1);
    bus.usFreqKHz = 100;
    return bus;
}

// A description of its own blocks: hardware bus id 1 ("I2C0"), the chip lines
// above, and what the test adds.
SDescription BaseDescription()
{
    SDescription d;
    d.m_aoBuses.push_back(Bus(1, 2, "I2C0", 16));
    d.m_aoMiscIo.push_back(SimPinsImage::MiscIo(sc_usPinHpdLow, 1, "HDMI3_OUT_HPDn", 40));
    d.m_aoMiscIo.push_back(SimPinsImage::MiscIo(sc_usPinHpdHigh, 1, "HDMI3_OUT_HPD", 41));
    d.m_aoMiscIo.push_back(SimPinsImage::MiscIo(sc_usPinReset, 1, "SPLIT_RSTn", 42));
    d.m_aoMiscIo.push_back(SimPinsImage::MiscIo(sc_usPinSplitter, 1, "SPLIT_INT", 43));
    d.m_aoMiscIo.push_back(SimPinsImage::MiscIo(sc_usPinPower, 1, "ADV_PWR", 44));
    return d;
}

// Serializes the description between a fixed header and the end mark. The bus and misc-IO tables
// are written unconditionally, as BaseDescription fills both; the others depend on the test.
std::vector<uint8_t> Image(const SDescription& d)
{
    SimPinsImage image;
    image.AddHeader("SN9", (5318u << 16) | (2u << 8), "Connector board");
    image.AddCpu(0x0003, {6, 6, 0, 0});
    image.AddClock();
    image.AddMemory({6, 6, 6, 6});
    image.AddArray(ePins10TagI2cBus, d.m_aoBuses);
    image.AddArray(ePins10TagMiscIo, d.m_aoMiscIo);
    // An empty table is left out altogether, not written with zero elements. The same holds for
    // the three tables after it.
    if (!d.m_aoDevices.empty())
        image.AddArray(ePins10TagDeviceI2c, d.m_aoDevices);
    if (!d.m_aoCalibrations.empty())
        image.AddArray(ePins10TagCalibrate, d.m_aoCalibrations);
    if (!d.m_aoMaps.empty())
        image.AddArray(ePins10TagMaps, d.m_aoMaps);
    if (!d.m_aoConnectors.empty())
        image.AddArray(ePins10TagConnector, d.m_aoConnectors, d.m_usConnectorSize);
    image.AddEnd();
    return image.Bytes();
}

// Starts from the default profile and replaces just the subsystem id and the image. The default
// 0x1234 is the id that the clock generator test uses for a board other than the Lumetta UHD.
SSimKv5BoardProfile Profile(const SDescription& d, uint16_t subsystem = 0x1234)
{
    SSimKv5BoardProfile profile = SSimKv5BoardProfile::DefaultPins();
    profile.m_usSubsystemId = subsystem;
    profile.m_aucPins = Image(d);
    return profile;
}

// A Brisa input FPGA with its client registers at 0x40 on "I2C0".
SSimBoardDevice BrisaInFpga()
{
    // The model is made when the board calls this function with its bus, so each board gets a
    // model of its own.
    return {"I2C0", [](SimI2cBus& on)
            {
                // The registers are built on the FPGA model by reference. Members are destroyed in
                // reverse order, so regs goes before fpga and never outlives it; swapping the two
                // would break that.
                struct SModel
                {
                    SimBoardFpga fpga;
                    std::unique_ptr<SimFpgaClientRegs> regs;
                };
                auto model = std::make_shared<SModel>();
                model->fpga.SetIdentity(3, 0x010D35, 0x020501);
                model->regs.reset(new SimFpgaClientRegs(model->fpga, SimFpgaClientRegs::BrisaIn()));
                on.Attach(0x40, model->fpga);
                // The bus was given a reference to a part of the model, so something must keep the
                // model alive. The returned pointer does so, and still runs the destructor of
                // SModel although its type is void.
                return std::shared_ptr<void>(model);
            }};
}

// The FPGA element (id 10) of BrisaInFpga, its interrupt line and calibration.
void AddBrisaInFpga(SDescription& d)
{
    // Misc-IO id 20 ties the FPGA to the interrupt line added below, and the value 10 in the
    // calibration's usReserved is the FPGA's element id. Changing either id in one place alone
    // breaks the link.
    tagPins10DeviceI2c fpga = SimPinsImage::DeviceI2c(10, 5, "FPGA", 1, 0x40);
    fpga.usMiscIoId2 = 20;
    d.m_aoDevices.push_back(fpga);
    d.m_aoMiscIo.push_back(SimPinsImage::MiscIo(20, 6, "FPGA_INTn", 11));
    tagPins10Calibrate_v1 calibration{};
    calibration.uiLayout = 0x101;
    calibration.usReserved = 10;
    calibration.aucIoDelayValues[0] = 3;
    d.m_aoCalibrations.push_back(calibration);
}

// Holds one simulated board and the context built over it. Tests with a table of rows call
// TearDown and SetUp themselves before each row, so both must work repeatedly, and TearDown must
// also cope with a fixture on which nothing was built.
struct XContextConstructKv5ConnectorTest : testing::Test
{
    void SetUp() override
    {
        SimPci_Reset();
        InitVLNLibrary();
        XContextCreate_Init();
        // The first construction bundle is the one these boards are expected to match. Its
        // original object is deleted before the replacement goes in, since the row would otherwise
        // lose the last pointer to it.
        XConstructionBundle& row = (*g_pdapoConstructionBundle)[0];
        delete row.poConstruct;
        row.poConstruct = new HookedConstruct();
    }
    // Runs in the reverse order of Build: the context goes while the registers are still mapped,
    // then the mapping, then the board. Each member is put back to its empty state, so a second
    // call finds nothing left to release.
    void TearDown() override
    {
        if (m_poContext != nullptr)
        {
            // A failed build can leave a context behind, which some rows inspect, so this depends
            // on the pointer and not on the build's status.
            EXPECT_EQ(LStatus_OK, XContextDestroy(m_poContext));
            m_poContext = nullptr;
        }
        if (m_oInfo.pucRegisters != nullptr)
            memUnmap(m_oInfo.pucRegisters);
        m_oInfo = tagPciResourceInfo{};
        m_poBoard.reset();
        HookedConstruct::Hook() = nullptr;
        XContextCreate_CleanUp();
        SimPci_Reset();
    }

    // Installs the board, then both stages over it; the device stage's
    // status, with everything printed meanwhile in m_oOut. The context goes
    // before the board, at tear-down.
    LStatus Build(const SSimKv5BoardProfile& made)
    {
        m_poBoard.reset(new SimKv5Board(made));
        SimKv5Board& board = *m_poBoard;
        // The record carries the mapped register pointer that TearDown unmaps, so it is kept in
        // the fixture and not in a local.
        m_oInfo = Kv5BoardRecord(board);
        int error = 0, user = 0, debug = 0;
        // The levels are global to the process. They are raised because tests look for printed
        // messages, and put back before returning, on a failed status too, so other tests keep
        // their own levels.
        OsServices::GetMsgLevel(&error, &user, &debug);
        OsServices::SetMsgLevel(1, 1, 1);
        // Fills m_poContext by reference, even on some failures: the rows that expect LStatus_FAIL
        // still read the connector count from it.
        LStatus status = Kv5BuildCoreAndDevices(m_oInfo, &m_oOs, m_poContext, m_oOut);
        OsServices::SetMsgLevel(error, user, debug);
        return status;
    }
    // Valid only after a build that set the context. Tests check the connector count first, then
    // ask for index 0.
    XConnector* Connector(uint32_t index) { return m_poContext->m_poBoard->GetConnector(index); }
    // Returns the clone that built this context, not the object SetUp put in the bundle; only the
    // clone's maps hold the pins, buses and devices of the build.
    HookedConstruct& Construct()
    {
        return *static_cast<HookedConstruct*>(XContext_GetConstructionBundle(*m_poContext)->poConstruct);
    }
    static size_t Count(const std::string& text, const std::string& what)
    {
        return CountOccurrences(text, what);
    }

    // Declared first, so the clock exists before the services and the board are made and is
    // destroyed after them.
    SimClock m_oClock{SimClock::eVirtualTime};
    OsServices m_oOs{nullptr};
    tagPciResourceInfo m_oInfo{};
    std::unique_ptr<SimKv5Board> m_poBoard;
    XContext* m_poContext = nullptr;
    // Belongs to the last build alone. The splitter rows expect one message and then none in the
    // same fixture, which would fail if output piled up from row to row.
    std::string m_oOut;
};

// A connector takes its hot-plug pin from the id in its element. Id 0 means no line and still
// builds, while an id that is set but unknown fails the stage.
TEST_F(XContextConstructKv5ConnectorTest, HotPlugLinesAndTheirActiveLevels)
{
    struct SRow
    {
        const char* m_szName;
        uint16_t m_usHotPlugId;
        bool m_bBuilt;
        bool m_bPin;
        XIoPin::EPinState m_eActive;
    };
    // Without a line the active level is expected to stay high, so the third row differs from the
    // second in the missing pin alone.
    const SRow rows[] = {
        {"line named with a final n", sc_usPinHpdLow, true, true, XIoPin::eStateLow},
        {"line named without it", sc_usPinHpdHigh, true, true, XIoPin::eStateHigh},
        {"no line", 0, true, false, XIoPin::eStateHigh},
        {"an id that names no line", 77, false, false, XIoPin::eStateHigh},
    };
    for (const SRow& row : rows)
    {
        SCOPED_TRACE(row.m_szName);
        // The framework has already called SetUp for the first row, so each pass begins by undoing
        // whatever stands.
        TearDown();
        SetUp();
        SDescription d = BaseDescription();
        d.m_aoConnectors.push_back(SimPinsImage::Connector(1, 43, "HDMI1 Output", 2, 1, 0, row.m_usHotPlugId));
        const LStatus status = Build(Profile(d));
        if (!row.m_bBuilt)
        {
            EXPECT_EQ(LStatus_FAIL, status) << m_oOut;
            EXPECT_THAT(m_oOut, HasSubstr("Assertion failed"));
            // The failing connector must not be left on the board half made. There is then no
            // Connector(0) to check, hence the continue.
            EXPECT_EQ(0u, m_poContext->m_poBoard->GetConnectorCount());
            continue;
        }
        ASSERT_EQ(LStatus_OK, status) << m_oOut;
        ASSERT_EQ(1u, m_poContext->m_poBoard->GetConnectorCount());
        XConnector& connector = *Connector(0);
        EXPECT_EQ(row.m_eActive, connector.m_eHotPlugActiveState);
        EXPECT_EQ(row.m_bPin ? Construct().Pin(row.m_usHotPlugId) : nullptr, connector.m_poHotPlug);
        if (row.m_bPin)
        {
            // Starts at a value other than the expected one, so a getter that succeeds without
            // writing its result is caught.
            XIoPin::EPinsInterruptPolarity polarity = XIoPin::ePolarityActiveLow;
            ASSERT_EQ(LStatus_OK, connector.m_poHotPlug->GetInterruptPolarity(polarity));
            // Both edges are expected whatever the active level, since plugging and unplugging
            // each have to raise an interrupt.
            EXPECT_EQ(XIoPin::ePolarityBoth, polarity);
        }
        EXPECT_EQ(nullptr, connector.m_poDdcBus);
        EXPECT_EQ(nullptr, connector.m_poEdidOverride);
    }
}

// The record's flags are the declared channels that are also attached, while the indices follow
// the attached channels alone. In the second row an output is attached but undeclared: its index 2
// is recorded, yet the flags stay 0.
TEST_F(XContextConstructKv5ConnectorTest, RecordFromTheElementAndTheChannels)
{
    struct SRow
    {
        const char* m_szName;
        // Bits here are 1 video input, 2 video output, 4 audio input, 8 audio output. The record's
        // flags use the same order.
        uint32_t m_uiDeclared;  // element channel bits
        // Input and output are swapped against the element's bits: 1 video output, 2 video input,
        // 4 audio output, 8 audio input. So declared 0xC with attached 0x4 leaves the audio output
        // alone, which is 0x8 in the record.
        uint32_t m_uiAttached;  // flags of the channels attached under the connector id
        uint8_t m_ucFlags;      // record flags
        uint32_t m_auiIndex[4]; // video in, video out, audio in, audio out
        // The chunk size is 8 when a video output is both declared and attached, and -1 otherwise;
        // the second row shows that attaching is not enough.
        int m_iChunk;
    };
    // The attached channels have index 1 (video input), 2 (video output),
    // 3 (audio input) and 4 (audio output).
    const SRow rows[] = {
        {"video output declared and attached", 0x2, 0x1, 0x2, {0, 2, 0, 0}, 8},
        {"video output attached, not declared", 0x0, 0x1, 0x0, {0, 2, 0, 0}, -1},
        {"video input and audio input", 0x5, 0xA, 0x5, {1, 0, 3, 0}, -1},
        {"audio output over an audio input", 0xC, 0x4, 0x8, {0, 0, 0, 4}, -1},
        {"declared, nothing attached", 0xF, 0x0, 0x0, {0, 0, 0, 0}, -1},
    };
    for (const SRow& row : rows)
    {
        SCOPED_TRACE(row.m_szName);
        TearDown();
        SetUp();
        SDescription d = BaseDescription();
        d.m_aoConnectors.push_back(SimPinsImage::Connector(7, 44, "Connector seven", row.m_uiDeclared, 0x7));
        // Copied into a local so that the hook, which runs later inside Build, holds its own
        // value.
        const uint32_t attached = row.m_uiAttached;
        HookedConstruct::Hook() = [attached](HookedConstruct& construct, XContext& context)
        {
            XServices& services = *context.m_poServices;
            // There is one video slot and one audio slot, so a row may set at most one of bits 1
            // and 2 and one of bits 4 and 8. With both of a pair set, the input would replace the
            // output.
            void* video = nullptr;
            void* audio = nullptr;
            if (attached & 1)
            {
                XVideoOut* out = new XVideoOut(services, 2, "out2");
                context.RegisterVideoOut(out);
                video = out;
            }
            if (attached & 2)
            {
                XVideoIn* in = new XVideoIn(services, 1, "in1");
                context.RegisterVideoIn(in);
                video = in;
            }
            if (attached & 4)
            {
                XAudioOut* out = new XAudioOut(services, 4, "aout4");
                context.RegisterAudioOut(out);
                audio = out;
            }
            if (attached & 8)
            {
                // The index comes before the services here, unlike in the other three channel
                // constructors.
                XAudioIn* in = new XAudioIn(3, services, "ain3");
                context.RegisterAudioIn(in);
                audio = in;
            }
            // With nothing attached no entry is made at all, so the last row covers an id missing
            // from the map and not an entry with null pointers.
            if (attached != 0)
                construct.AddChannels(7, video, audio, attached);
        };
        ASSERT_EQ(LStatus_OK, Build(Profile(d))) << m_oOut;
        ASSERT_EQ(1u, m_poContext->m_poBoard->GetConnectorCount());
        const XConnector& connector = *Connector(0);
        const tagLBoard_ConnectorInfo& info = connector.m_oInfo;
        EXPECT_EQ(100u, info.uiSize);
        EXPECT_EQ(44u, info.uiKind);
        EXPECT_STREQ("Connector seven", info.szName);
        EXPECT_EQ(row.m_ucFlags, info.ucLinkFlags);
        // The element was given usage 0x7, so bit 2 must have been dropped on the way.
        EXPECT_EQ(0x3, info.ucDdcFlags); // usage bits 0 and 1 only
        EXPECT_EQ(row.m_auiIndex[0], info.uiVideoInIndex);
        EXPECT_EQ(row.m_auiIndex[1], info.uiVideoOutIndex);
        EXPECT_EQ(row.m_auiIndex[2], info.uiAudioInIndex);
        EXPECT_EQ(row.m_auiIndex[3], info.uiAudioOutIndex);
        EXPECT_EQ(row.m_iChunk, connector.m_iDdcChunkSize);
        EXPECT_EQ(0u, info.uiReserved3);
    }
}

TEST_F(XContextConstructKv5ConnectorTest, VirtualOutputConnectorWithTheDummyOutput)
{
    // The built-in virtual output's connector element (48 bytes), with the
    // dummy output the video-output construction attaches under its id.
    uint32_t size = 0;
    const unsigned char* image = Kv5BuiltInPinsImage(DefaultPins::msc_oVirtualOutput, &size);
    ASSERT_NE(nullptr, image);
    tagPins10Connector element{};
    // Reads the first connector element out of the built-in image, so the test follows that image
    // and doesn't keep a copy of its values.
    ASSERT_TRUE(XPins10Helper::GetPinsConnector(image, size, 0, &element));
    SDescription d = BaseDescription();
    d.m_aoConnectors.push_back(element);
    // Writes the element back at its shorter size, so the builder has to read a connector table
    // whose elements are smaller than the structure.
    d.m_usConnectorSize = 48;
    const uint32_t id = element.usId;
    HookedConstruct::Hook() = [id](HookedConstruct& construct, XContext& context)
    {
        XVideoOut* dummy = new XVideoOut(*context.m_poServices, 0, "Virtual");
        context.RegisterVideoOut(dummy);
        // Flag 1 marks the dummy as a video output; there is no audio channel, hence the null.
        construct.AddChannels(id, dummy, nullptr, 1);
    };
    ASSERT_EQ(LStatus_OK, Build(Profile(d))) << m_oOut;
    ASSERT_EQ(1u, m_poContext->m_poBoard->GetConnectorCount());
    const XConnector& connector = *Connector(0);
    EXPECT_STREQ("Virtual VideoOut connector", connector.m_oInfo.szName);
    EXPECT_EQ(0xFFFFu, connector.m_oInfo.uiKind);
    // This is the proof that the dummy was found: its index is 0, the same value an unattached
    // channel leaves in the record.
    EXPECT_EQ(0x2, connector.m_oInfo.ucLinkFlags);
    EXPECT_EQ(0u, connector.m_oInfo.uiVideoOutIndex);
    // The size is set from the attached video output even though this connector has no DDC bus.
    EXPECT_EQ(8, connector.m_iDdcChunkSize);
    EXPECT_EQ(nullptr, connector.m_poDdcBus);
    EXPECT_EQ(nullptr, connector.m_poHotPlug);
    EXPECT_EQ(XIoPin::eStateHigh, connector.m_eHotPlugActiveState);
}

// The bus is found by the id in the element. As with hot-plug lines, an id that is set but names
// nothing fails the build.
TEST_F(XContextConstructKv5ConnectorTest, DdcBusOfTheElement)
{
    struct SRow
    {
        const char* m_szName;
        uint16_t m_usBusId;
        bool m_bBuilt;
    };
    const SRow rows[] = {{"bus id 1", 1, true}, {"an id that names no bus", 9, false}};
    for (const SRow& row : rows)
    {
        SCOPED_TRACE(row.m_szName);
        TearDown();
        SetUp();
        SDescription d = BaseDescription();
        d.m_aoConnectors.push_back(SimPinsImage::Connector(1, 43, "HDMI1 Input", 1, 1, row.m_usBusId, 0));
        const LStatus status = Build(Profile(d));
        EXPECT_EQ(row.m_bBuilt ? LStatus_OK : LStatus_FAIL, status) << m_oOut;
        if (row.m_bBuilt)
        {
            ASSERT_EQ(1u, m_poContext->m_poBoard->GetConnectorCount());
            // Compares addresses: the connector must share the bus the construction already holds,
            // not open a second one on the same hardware.
            EXPECT_EQ(Construct().Bus(1), Connector(0)->m_poDdcBus);
        }
    }
}

// The element names a splitter device and no bus of its own, so the DDC bus can only come from the
// splitter. A missing hot-plug id is reported but does not fail the build.
TEST_F(XContextConstructKv5ConnectorTest, SplitterConnectorKeepsTheSplitterDdcBus)
{
    struct SRow
    {
        const char* m_szName;
        uint16_t m_usHotPlugId;
        size_t m_uiMessages;
    };
    const SRow rows[] = {{"without a hot-plug id", 0, 1}, {"with one", sc_usPinHpdLow, 0}};
    // Must match the printed text letter for letter, including its spelling and the line end, or
    // the count is 0.
    const std::string message = "Un supported hpd from lonthium splitter for connector HDMI Split\n";
    for (const SRow& row : rows)
    {
        SCOPED_TRACE(row.m_szName);
        TearDown();
        SetUp();
        SDescription d = BaseDescription();
        tagPins10DeviceI2c splitter = SimPinsImage::DeviceI2c(30, 15, "Splitter", 1, 0x70);
        splitter.usMiscIoId = sc_usPinReset;
        splitter.usMiscIoId2 = sc_usPinSplitter;
        d.m_aoDevices.push_back(splitter);
        tagPins10Connector element = SimPinsImage::Connector(2, 43, "HDMI Split", 2, 1, 0, row.m_usHotPlugId);
        // Ties the connector to the splitter element with id 30; the bus id passed above is 0.
        element.usDeviceId = 30;
        d.m_aoConnectors.push_back(element);
        ASSERT_EQ(LStatus_OK, Build(Profile(d))) << m_oOut;
        EXPECT_EQ(row.m_uiMessages, Count(m_oOut, message)) << m_oOut;
        ASSERT_EQ(1u, m_poContext->m_poBoard->GetConnectorCount());
        const XConnector& connector = *Connector(0);
        ASSERT_NE(nullptr, connector.m_poDdcBus);
        EXPECT_STREQ("Splitter_0", static_cast<const char*>(connector.m_poDdcBus->GetName()));
        // An output is declared but no channel is attached in this test, so the chunk size stays
        // -1.
        EXPECT_EQ(-1, connector.m_iDdcChunkSize);
        EXPECT_EQ(row.m_usHotPlugId != 0 ? Construct().Pin(row.m_usHotPlugId) : nullptr, connector.m_poHotPlug);
    }
}

// The expected bus and index fit the connector id less one, split into pairs. Id 4 gives 3, so the
// second pair's bus, "I2C2", and index 1; id 2 gives 1, so "I2C1" and index 1. Id 5 gives 4, which
// would need a third pair, and the build fails.
TEST_F(XContextConstructKv5ConnectorTest, BrisaInputFallsBackOnItsEdidEeprom)
{
    // An HDMI input: the ADV7619 (id 40) with an EDID microcontroller (id 41)
    // that does not answer. The EEPROMs of the fall-back sit at 0xA6 on bus
    // ids 4 ("I2C1") and 5 ("I2C2"), the first of each pair at write-enable
    // index 0.
    struct SRow
    {
        const char* m_szName;
        uint16_t m_usConnectorId;
        bool m_bBuilt;
        const char* m_szDdcName; // names the EEPROM's bus
        unsigned int m_uiIndex;
    };
    const SRow rows[] = {
        {"connector id 3", 3, true, "DDC_I2C2_0", 0},
        {"connector id 2", 2, true, "DDC_I2C1_0", 1},
        {"connector id 4", 4, true, "DDC_I2C2_0", 1},
        {"connector id 5", 5, false, nullptr, 0},
    };
    for (const SRow& row : rows)
    {
        SCOPED_TRACE(row.m_szName);
        TearDown();
        SetUp();
        SDescription d = BaseDescription();
        AddBrisaInFpga(d);
        d.m_aoBuses.push_back(Bus(4, 2, "I2C1", 18));
        d.m_aoBuses.push_back(Bus(5, 2, "I2C2", 20));
        tagPins10DeviceI2c receiver = SimPinsImage::DeviceI2c(40, 7, "ADV7619", 1, 0x98);
        // The same 0x6C is passed to the receiver that the hook makes below, so the description
        // and the device agree on it.
        receiver.aucAddresses[6] = 0x6C;
        d.m_aoDevices.push_back(receiver);
        d.m_aoDevices.push_back(SimPinsImage::DeviceI2c(41, 14, "EDID MC", 1, 0x68));
        tagPins10DeviceI2c port = SimPinsImage::DeviceI2c(42, 4, "Port", 1, 0xD2);
        // Completes the chain from connector to FPGA: the connector names receiver 40, the map
        // joins 40 to port 42, and the port names FPGA 10.
        port.usFpgaId = 10;
        d.m_aoDevices.push_back(port);
        // A map kind no channel builder acts on, naming the receiver and its port.
        tagPins10Maps map{};
        map.usKind = 20;
        map.usDeviceId = 40;
        map.usDeviceId2 = 42;
        d.m_aoMaps.push_back(map);
        tagPins10Connector element = SimPinsImage::Connector(row.m_usConnectorId, 43, "HDMI3 Input", 1, 1, 0, 0);
        element.usDeviceId = 40;
        // Names the microcontroller at 0x68. The test adds no simulated device for it, which is
        // what brings on the fall-back.
        element.usEdidDeviceId = 41;
        d.m_aoConnectors.push_back(element);
        SSimKv5BoardProfile profile = Profile(d);
        // Must be added before Build, which creates the board from the profile.
        profile.m_aoDevices.push_back(BrisaInFpga());
        // The receiver as the video-input construction leaves it.
        HookedConstruct::Hook() = [](HookedConstruct& construct, XContext& context)
        {
            XDevFpga* fpga = static_cast<XDevFpga*>(context.GetXDevice(XDev::eTypeFpga, 0));
            XIoPin* powerPin = construct.Pin(sc_usPinPower);
            XI2c* bus = construct.Bus(1);
            // Returns without a receiver if something it needs is missing, so the test fails on
            // its own checks and not by a null dereference inside the hook.
            if (fpga == nullptr || powerPin == nullptr || bus == nullptr)
                return;
            XIoPinCtrl* power = new XIoPinCtrl(*powerPin, XIoPin::eStateHigh, XIoPin::eStateLow);
            context.RegisterEnableIoPin(power);
            XDevDecoderAdv7619* adv =
                new XDevDecoderAdv7619(*context.m_poServices, "Adv", *fpga, *bus, 100000, 0x98, 0x98, 0x80, 0x7C, 0x4C,
                                       0x64, 0x6C, 0x68, 0x44, *power, nullptr, nullptr, nullptr);
            context.RegisterDevice(adv);
            // Filed under 40 because the connector looks its receiver up by the element id;
            // registering it with the context does not put it in this map.
            construct.AddDevice(40, adv);
        };
        const LStatus status = Build(profile);
        // Checked before the rows part, because the fall-back is announced even for connector id
        // 5, where it then fails.
        EXPECT_EQ(1u, Count(m_oOut, "FallBack On Edid Eeprom for Connector HDMI3 Input\n")) << m_oOut;
        if (!row.m_bBuilt)
        {
            EXPECT_EQ(LStatus_FAIL, status);
            EXPECT_EQ(0u, m_poContext->m_poBoard->GetConnectorCount());
            continue;
        }
        ASSERT_EQ(LStatus_OK, status) << m_oOut;
        ASSERT_EQ(1u, m_poContext->m_poBoard->GetConnectorCount());
        XConnector& connector = *Connector(0);
        XI2cEdidEeprom* ddc = dynamic_cast<XI2cEdidEeprom*>(connector.m_poDdcBus);
        ASSERT_NE(nullptr, ddc);
        EXPECT_STREQ(row.m_szDdcName, static_cast<const char*>(ddc->GetName()));
        EXPECT_EQ(nullptr, connector.m_poEdidOverride);
        XDevDecoderAdv7619* adv =
            static_cast<XDevDecoderAdv7619*>(Construct().GetXDevTypeFromMap(40, XDev::eTypeDecoder));
        ASSERT_NE(nullptr, adv);
        // The receiver and the connector must share one EEPROM object. The cast to the base type
        // makes both sides pointers of the same type.
        EXPECT_EQ(static_cast<XI2c*>(ddc), adv->GetEdidChannel());
        // The element has hot-plug id 0, so the connector's line is the receiver's virtual pin and
        // not a pin from the description.
        EXPECT_EQ(static_cast<XIoPin*>(adv->GetVirtPin()), connector.m_poHotPlug);
        EXPECT_EQ(0xA6u, ddc->GetEepromAddress());
        EXPECT_EQ(row.m_uiIndex, ddc->GetBitIndex());
    }
}

// Both conditions are needed for a generator. On another board the clock element is passed over
// and the build succeeds; on the Lumetta UHD a missing clock element is an error.
TEST_F(XContextConstructKv5ConnectorTest, ClockGeneratorOnlyOnTheLumettaUHD)
{
    struct SRow
    {
        const char* m_szName;
        uint16_t m_usSubsystem;
        bool m_bClockElement;
        LStatus m_eResult;
        bool m_bBuilt;
    };
    const SRow rows[] = {
        {"another board with a clock synthesizer element", 0x1234, true, LStatus_OK, false},
        {"the Lumetta UHD", 0x4000, true, LStatus_OK, true},
        {"the Lumetta UHD without its clock element", 0x4000, false, LStatus_FAIL, false},
    };
    for (const SRow& row : rows)
    {
        SCOPED_TRACE(row.m_szName);
        TearDown();
        SetUp();
        // The board's own blocks only: a Lumetta UHD FPGA, the clock element,
        // a map no channel builder acts on and one plain connector, so that
        // the built-in table adds none of its own.
        SDescription d = BaseDescription();
        tagPins10DeviceI2c fpga = SimPinsImage::DeviceI2c(10, 5, "FPGA", 1, 0x40);
        fpga.usMiscIoId2 = 20;
        d.m_aoDevices.push_back(fpga);
        d.m_aoMiscIo.push_back(SimPinsImage::MiscIo(20, 6, "FPGA_INTn", 11));
        d.m_aoMiscIo.push_back(SimPinsImage::MiscIo(21, 1, "SPI_MUX_FPGA_SEL", 45));
        if (row.m_bClockElement)
            d.m_aoDevices.push_back(SimPinsImage::DeviceI2c(50, 9, "Clock", 1, 0xD0));
        tagPins10Maps map{};
        map.usKind = 20;
        d.m_aoMaps.push_back(map);
        // No channels, DDC usage, bus or hot-plug line, so nothing about the connector can affect
        // the result of the build.
        d.m_aoConnectors.push_back(SimPinsImage::Connector(1, 43, "HDMI1", 0, 0, 0, 0));
        SSimKv5BoardProfile profile = Profile(d, row.m_usSubsystem);
        // Built like the model in BrisaInFpga, with the registers declared after the FPGA they
        // refer to and the returned pointer keeping both alive.
        profile.m_aoDevices.push_back({"I2C0", [](SimI2cBus& on) {
                                           struct SModel
                                           {
                                               SimBoardFpga fpga;
                                               std::unique_ptr<SimFpgaClientRegs> regs;
                                           };
                                           auto model = std::make_shared<SModel>();
                                           model->fpga.SetIdentity(0x4000, 0x010000, 0x020501);
                                           model->regs.reset(
                                               new SimFpgaClientRegs(model->fpga, SimFpgaClientRegs::LumettaUHD()));
                                           on.Attach(0x40, model->fpga);
                                           return std::shared_ptr<void>(model);
                                       }});
        EXPECT_EQ(row.m_eResult, Build(profile)) << m_oOut;
        // Needed in the failing row as well, since the checks below read the context whatever the
        // build returned.
        ASSERT_NE(nullptr, m_poContext) << m_oOut;
        XDev* made = Construct().GetXDevTypeFromMap(50, XDev::eTypeClock);
        unsigned int clocks = 0;
        // Walks the context's devices up to the first null. The map lookup above would miss a
        // generator filed under another id or made twice.
        for (unsigned int n = 0; m_poContext->GetXDevice(n) != nullptr; ++n)
            if (dynamic_cast<XDevClkGen_LumettaUHD*>(m_poContext->GetXDevice(n)) != nullptr)
                ++clocks;
        EXPECT_EQ(row.m_bBuilt ? 1u : 0u, clocks);
        EXPECT_EQ(row.m_bBuilt, made != nullptr);
        if (!row.m_bBuilt)
            continue;
        // The map lookup asks for a clock device in general; this confirms it is the Lumetta UHD
        // kind.
        ASSERT_NE(nullptr, dynamic_cast<XDevClkGen_LumettaUHD*>(made));
        // The FPGA's client is reset after the clock chip.
        XDevFpga* board = static_cast<XDevFpga*>(m_poContext->GetXDevice(XDev::eTypeFpga, 0));
        ASSERT_NE(nullptr, board);
        ASSERT_NE(nullptr, board->GetFpgaClient());
        const XDev::CXDevArray& dependencies = board->GetFpgaClient()->GetResetDependancies();
        int found = 0;
        for (int n = 0; n < dependencies.GetCount(); ++n)
            found += dependencies[n] == made ? 1 : 0;
        // Exactly one entry: none would leave the reset order open, and two would mean the
        // dependency was added twice.
        EXPECT_EQ(1, found);
    }
}

} // namespace XContextConstructKv5ConnectorTests
