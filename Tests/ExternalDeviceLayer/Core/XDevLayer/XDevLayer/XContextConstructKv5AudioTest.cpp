// The audio channels the Kv5 construction object builds from a board
// description, over a simulated board with one board FPGA, its port endpoint
// (bridge and audio blocks), a CDCE913 clock and an ADAU1978 converter.
//
// The video builders run before the audio ones and leave, in the construction
// object's maps, the DisplayPort transmitter of an output connector, the HDMI
// receiver of an input and the connector links of the video channels. Here a
// construction object of the test's own puts them there itself just before
// the device stage starts (Leave, LeaveLink), as those builders would.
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
#include "SimFpgaBridge.h"
#include "SimFpgaClientRegs.h"
#include "SimFpgaSpiBridge.h"
#include "SimKv5Board.h"
#include "SimPci.h"
#include "SimPinsImage.h"
#include "SimScriptedAudioDecoder.h"
#include "SimSpiNorFlash.h"
#include "VlnVxd.h"
#include "XAudioIn.h"
#include "XAudioOut.h"
#include "XContext.h"
#include "XContextConstruct_Kv5.h"
#include "XContextCreate.h"
#include "XDevAin_Kv5Basic.h"
#include "XDevDecoderAudioAdau1978.h"
#include "XDevDecoderAudioFpga.h"
#include "XDevEncoderAudioFpga.h"
#include "XDevEncoderDP501.h"
#include "XDevFpga.h"
#include "XDevPixClockTiCdce913.h"
#include "XDevSelectorFpgaDaz1.h"
#include "XIoPin.h"
#include "XServices.h"

namespace XContextConstructKv5AudioTests
{
using testing::HasSubstr;

// Board FPGA kinds (the low half of the FPGA id).
constexpr uint16_t sc_usPellHdmiIn = 1;
constexpr uint16_t sc_usBrisaIn = 3;
constexpr uint16_t sc_usPellDPOut = 4;
constexpr uint16_t sc_usBrisaOut = 5;
constexpr uint16_t sc_usDaz1FpgaPort = 8;
constexpr uint16_t sc_usOstrel40 = 9;
constexpr uint16_t sc_usIpKvmInF0 = 0xA;

// Description ids and bus addresses.
constexpr uint16_t sc_usBusId = 1;
constexpr uint16_t sc_usFpgaId = 10;
constexpr uint16_t sc_usPortId = 30;
constexpr uint16_t sc_usDp501Id = 40;
constexpr uint16_t sc_usClockId = 50;
constexpr uint16_t sc_usAdcId = 60;
constexpr uint16_t sc_usHdmiId = 70;
constexpr uint16_t sc_usFpgaInterruptPin = 20;
constexpr uint16_t sc_usDpPowerPin = 21;
constexpr uint16_t sc_usAdcPowerPin = 22;
constexpr uint16_t sc_usAdcInterruptPin0 = 23;
constexpr uint16_t sc_usAdcInterruptPin1 = 24;
constexpr uint8_t sc_ucFpgaAddress = 0x40;
constexpr uint8_t sc_ucPortAddress = 0x64;
constexpr uint8_t sc_ucClockAddress = 0xCA;
constexpr uint8_t sc_ucAdcAddress = 0x22;
// Connector that Map uses by default and the key under which the tests look up the connector link.
constexpr uint16_t sc_usConnector = 5;

// One map entry that ties a channel to its devices. In these tests kind 7 is an output, 8 an input
// and 17 a loop back. Both port numbers count from 1 in the description, while channel names count
// from 0: port 2 with bridge port 1 appears as "Port#1 - Brg#0". The second device is fixed to the
// port endpoint, and ids left at 0 name nothing.
tagPins10Maps Map(uint16_t kind, uint16_t deviceId, uint8_t port, uint8_t bridgePort, uint16_t clockField = 0,
                  uint16_t clockId = 0, uint16_t pinId = 0, uint16_t connector = sc_usConnector)
{
    tagPins10Maps map{};
    map.usKind = kind;
    map.usDeviceId = deviceId;
    map.usDeviceId2 = sc_usPortId;
    map.usId3 = clockField;
    map.usId4 = clockId;
    map.ucFpgaPort = port;
    map.ucBridgePort = bridgePort;
    map.usId5 = connector;
    map.usMiscIoId = pinId;
    return map;
}

// The models on the board's bus.
struct SAudioModels
{
    SimBoardFpga fpga;
    // Created in AudioBoard, since the register layout depends on the FPGA kind.
    std::unique_ptr<SimFpgaClientRegs> regs;
    // The serial flash behind the FPGA (the IpKvm clients keep EDIDs in it):
    // a 64 KiB part the flash driver knows.
    SimSpiNorFlash flash{0x10000, 0x9D, 0x12};
    // Constructed from the two models above, which must therefore stay declared before it.
    SimFpgaSpiBridge spi{fpga, flash};
    SimFpgaBridge bridge{0x20508};
    SimCdce913 clock;
};

// One board FPGA of the given kind and firmware at 0x40 on "I2C0", its port
// endpoint at 0x64 on every chip FPGA port the maps name, a CDCE913, a DP501
// element, an ADAU1978 element with its power line and two interrupt lines.
SSimKv5BoardProfile AudioBoard(uint16_t fpgaKind, uint32_t firmware, const std::vector<tagPins10Maps>& maps,
                               std::shared_ptr<SAudioModels>& models)
{
    // The blocks refer to each other by id: maps name devices, clocks and pins, while devices name
    // their bus, their pins and the FPGA they sit behind. An id changed in one block has to change
    // in the others, which is why the constants are shared.
    SimPinsImage image;
    image.AddHeader("SN38", (5318u << 16) | (2u << 8), "Audio board");
    image.AddCpu(0x0003, {6, 6, 0, 0});
    image.AddClock();
    image.AddMemory({6, 6, 6, 6});
    tagPins10I2cBus bus{};
    bus.usId = sc_usBusId;
    bus.usKind = 2;
    bus.szName[0] = 'H';
    bus.ucSclPin = 16;
    bus.ucSdaPin = 17;
    bus.usFreqKHz = 400;
    image.AddArray(ePins10TagI2cBus, std::vector<tagPins10I2cBus>{bus});
    image.AddArray(ePins10TagMiscIo, std::vector<tagPins10MiscIo>{
                                         SimPinsImage::MiscIo(sc_usFpgaInterruptPin, 6, "FPGA_INTn", 11),
                                         SimPinsImage::MiscIo(sc_usDpPowerPin, 6, "DP_PWR", 12),
                                         SimPinsImage::MiscIo(sc_usAdcPowerPin, 6, "ADC_PWR", 13),
                                         SimPinsImage::MiscIo(sc_usAdcInterruptPin0, 6, "ADC_INT0", 14),
                                         SimPinsImage::MiscIo(sc_usAdcInterruptPin1, 6, "ADC_INT1", 15),
                                     });
    std::vector<tagPins10DeviceI2c> devices;
    devices.push_back(SimPinsImage::DeviceI2c(sc_usFpgaId, 5, "FPGA", sc_usBusId, sc_ucFpgaAddress));
    // The back() lines complete the element just pushed and must follow it directly. The FPGA's
    // interrupt pin goes into the second pin field, while the power pins of the transmitter and
    // the converter go into the first.
    devices.back().usMiscIoId2 = sc_usFpgaInterruptPin;
    devices.push_back(SimPinsImage::DeviceI2c(sc_usPortId, 4, "Port", sc_usBusId, sc_ucPortAddress));
    // Places the port endpoint behind the board FPGA; the maps reach it through their second
    // device id.
    devices.back().usFpgaId = sc_usFpgaId;
    devices.push_back(SimPinsImage::DeviceI2c(sc_usDp501Id, 6, "DP501", sc_usBusId, 0x10));
    devices.back().usMiscIoId = sc_usDpPowerPin;
    devices.push_back(SimPinsImage::DeviceI2c(sc_usClockId, 9, "Clock", sc_usBusId, sc_ucClockAddress));
    devices.push_back(SimPinsImage::DeviceI2c(sc_usAdcId, 17, "ADAU1978", sc_usBusId, sc_ucAdcAddress));
    // Just the power line is set here. The converter's interrupt lines are named by the maps, so
    // that each input can bring its own.
    devices.back().usMiscIoId = sc_usAdcPowerPin;
    devices.push_back(SimPinsImage::DeviceI2c(sc_usHdmiId, 7, "ADV7619", sc_usBusId, 0x98));
    image.AddArray(ePins10TagDeviceI2c, devices);
    std::vector<tagPins10Calibrate_v1> calibrations;
    // One calibration record for each of the ports 1 to 4, so port 5 in the range test has none.
    for (uint8_t port = 1; port <= 4; ++port)
    {
        tagPins10Calibrate_v1 calibration{};
        calibration.uiLayout = 0x101;
        calibration.ucFpgaPort = port;
        calibrations.push_back(calibration);
    }
    image.AddArray(ePins10TagCalibrate, calibrations);
    image.AddArray(ePins10TagMaps, maps);
    image.AddEnd();

    SSimKv5BoardProfile profile = SSimKv5BoardProfile::DefaultPins();
    profile.m_usSubsystemId = 0x1234; // no built-in table adds to the description
    profile.m_aucPins = image.Bytes();
    models = std::make_shared<SAudioModels>();
    models->fpga.SetIdentity(fpgaKind, firmware, 0x20508);
    // The register layout has to match the FPGA kind, because the channels address their audio
    // blocks by it. Kinds not listed fall back to the Brisa input layout.
    const SimFpgaClientRegs::SLayout layout = fpgaKind == sc_usBrisaOut       ? SimFpgaClientRegs::BrisaOut()
                                              : fpgaKind == sc_usPellDPOut    ? SimFpgaClientRegs::DevKitOut()
                                              : fpgaKind == sc_usDaz1FpgaPort ? SimFpgaClientRegs::Daz1()
                                              : fpgaKind == sc_usOstrel40     ? SimFpgaClientRegs::Ostrel40()
                                              : fpgaKind == sc_usIpKvmInF0    ? SimFpgaClientRegs::IpKvmIn()
                                              : fpgaKind == sc_usPellHdmiIn   ? SimFpgaClientRegs::DevKitIn()
                                                                              : SimFpgaClientRegs::BrisaIn();
    models->regs.reset(new SimFpgaClientRegs(models->fpga, layout));
    // The attached models are passed by reference and must live as long as the bus. The lambda
    // holds one share and returns another to the board, while the caller's pointer lets a test
    // read the same models, for example the clock's writes.
    std::shared_ptr<SAudioModels> held = models;
    profile.m_aoDevices.push_back({"I2C0", [held](SimI2cBus& on)
                                   {
                                       // Three models answer on the bus: FPGA, port endpoint and
                                       // clock. The transmitter, converter and HDMI elements exist
                                       // in the description without a model behind their
                                       // addresses.
                                       on.Attach(sc_ucFpgaAddress, held->fpga);
                                       on.Attach(sc_ucPortAddress, held->bridge);
                                       on.Attach(sc_ucClockAddress, held->clock);
                                       return std::shared_ptr<void>(held);
                                   }});
    return profile;
}

// The construction object of these tests: the real one, with what the video
// builders leave put into its maps when the device stage starts.
class AudioConstruct : public XContextConstructKv5
{
public:
    // Work to do just before the real device stage, with access to the construction object and the
    // context.
    typedef std::function<void(AudioConstruct&, XContext&)> CHook;

    explicit AudioConstruct(const CHook& hook) : m_fnHook(hook) {}

    // A clone has to carry the hook and this class. With the inherited clone the hook would be
    // lost, and the cast in the fixture's Construct would no longer be valid.
    XContextConstruct* CreateClone() override { return new AudioConstruct(m_fnHook); }
    // The hook must run before the base class builds the devices, because the audio builders look
    // up transmitters, receivers, clocks and links in the maps it fills. Pins and buses are
    // already there from the core stage, so the hook can use Pin and Bus. An empty hook is
    // skipped, since calling an empty std::function throws.
    LStatus BuildDevices(XContext& context) override
    {
        if (m_fnHook)
            m_fnHook(*this, context);
        return XContextConstructKv5::BuildDevices(context);
    }

    // A device the video builders made, registered with the context and
    // recorded under its description id.
    void Leave(XContext& context, uint32_t id, XDev* device)
    {
        // Both records are needed: the registration makes the device visible through the context,
        // and the map entry lets a builder find it by its description id.
        EXPECT_EQ(0, context.RegisterDevice(device));
        m_oDeviceMap[id] = device;
    }
    // Writes a link as a video builder would, replacing one already under the connector. In the
    // flags of these tests 2 stands for a video input, 4 for an audio output and 8 for an audio
    // input.
    void LeaveLink(uint32_t connector, void* video, uint32_t flags, void* audio = nullptr)
    {
        SInOutElem link{};
        link.poVideo = video;
        link.poAudio = audio;
        link.uiFlags = flags;
        m_oInOutMap[connector] = link;
    }
    // Null when the description has no pin under the id; the same rule holds for Bus.
    XIoPin* Pin(uint32_t id) const
    {
        XIoPin* pin = nullptr;
        return m_oIoPinMap.Lookup(id, pin) ? pin : nullptr;
    }
    XI2c* Bus(uint32_t id) const
    {
        XI2cInfoTag info{};
        return m_oI2cInfoMap.Lookup(id, info) ? info.poI2c : nullptr;
    }
    // The connector link; false when there is none.
    bool Link(uint32_t connector, SInOutElem& link) const { return m_oInOutMap.Lookup(connector, link) != 0; }

private:
    CHook m_fnHook;
};

// The DP501 transmitter of the output connector, as the video-output builder
// leaves it.
void LeaveTransmitter(AudioConstruct& construct, XContext& context)
{
    // The ASSERT lines leave this helper but do not stop the build that called it, so a failed
    // check here is followed by a construction without a transmitter.
    XIoPin* power = construct.Pin(sc_usDpPowerPin);
    XI2c* bus = construct.Bus(sc_usBusId);
    ASSERT_NE(nullptr, power);
    ASSERT_NE(nullptr, bus);
    // The power line is wrapped in a control with its off and on levels and registered with the
    // context before the transmitter is built on it.
    XIoPinCtrl* control = new XIoPinCtrl(*power, XIoPin::eStateLow, XIoPin::eStateHigh);
    ASSERT_EQ(0, context.RegisterEnableIoPin(control));
    construct.Leave(context, sc_usDp501Id,
                    new XDevEncoderDP501(*context.m_poServices, *bus, bus->GetMaxFreqInHz(), 0x10, 0x12, 0x14, *control,
                                         nullptr, nullptr));
}

// What a channel holds, read through its own members.
struct ChannelPeek : XAudioOut
{
    // Deriving from the channel class gives access to its protected members. The member pointer
    // taken through ChannelPeek has the base class's type, so it applies to a real XAudioOut
    // without a cast, and no ChannelPeek object is ever created.
    static XDevPixClock* Clock(XAudioOut& output) { return output.*(&ChannelPeek::m_poClock); }
    static XDevSelector* Selector(XAudioOut& output) { return output.*(&ChannelPeek::m_poSelector); }
};
// The same access for the clock of an input channel.
struct InputPeek : XAudioIn
{
    static XDevPixClock* Clock(XAudioIn& input) { return input.*(&InputPeek::m_poClock); }
};

// The registered devices of a type that are of class T, in registration order.
template <class T> std::vector<T*> DevicesOf(XContext& context, XDev::EType type)
{
    std::vector<T*> found;
    // The end is the first index without a device. A device of another class is passed over and
    // does not end the walk, so mixed lists are searched completely.
    for (unsigned int n = 0; context.GetXDevice(type, n) != nullptr; ++n)
        if (T* device = dynamic_cast<T*>(context.GetXDevice(type, n)))
            found.push_back(device);
    return found;
}

// Owns what one construction leaves behind: the context, the mapped register window and the
// captured output. A test calls Build, inspects the result and calls Destroy, also after a failed
// construction. Tests with several rows repeat this per row with a new board.
struct XContextConstructKv5AudioTest : testing::Test
{
    void SetUp() override
    {
        // Clears simulated devices left by an earlier test before the library starts, then sets up
        // the construction bundles that Build changes.
        SimPci_Reset();
        InitVLNLibrary();
        XContextCreate_Init();
    }
    void TearDown() override
    {
        // The flag is static and some tests set it, so it is cleared here to keep it from reaching
        // the next test.
        XDevFpga::m_sbForceFpgaSupport = 0;
        // The bundle table is released just when it exists, which covers a setup that did not get
        // that far.
        if (g_pdapoConstructionBundle != nullptr)
            XContextCreate_CleanUp();
        SimPci_Reset();
    }

    // Core and device stages of the board, with the hook as the video
    // builders; the device stage's status (LStatus_INVALID_PARAM when the
    // core failed), its output in m_oOut.
    LStatus Build(SimKv5Board& board, const AudioConstruct::CHook& hook)
    {
        // Swaps the construction object in the first bundle row before the core build takes it
        // from there. The row owns its object, so the old one is deleted first; calling Build
        // again replaces the test object in the same way.
        XConstructionBundle& row = (*g_pdapoConstructionBundle)[0];
        delete row.poConstruct;
        row.poConstruct = new AudioConstruct(hook);

        // Kept in the fixture because Destroy needs the address of the mapped register window.
        m_oInfo = Kv5BoardRecord(board);
        return Kv5BuildCoreAndDevices(m_oInfo, &m_oOs, m_poContext, m_oOut);
    }
    void Destroy()
    {
        // The context goes first, while the registers its devices work with are still mapped. A
        // null context is accepted, so the window is also released when the core build made none.
        // Clearing both pointers leaves the fixture ready for the next row.
        if (m_poContext != nullptr)
        {
            EXPECT_EQ(LStatus_OK, XContextDestroy(m_poContext));
        }
        m_poContext = nullptr;
        memUnmap(m_oInfo.pucRegisters);
        m_oInfo.pucRegisters = nullptr;
    }
    AudioConstruct& Construct()
    {
        // The cast relies on Build having put an AudioConstruct into the bundle row, so this may
        // be called only after a build that left a context.
        return *static_cast<AudioConstruct*>(XContext_GetConstructionBundle(*m_poContext)->poConstruct);
    }
    // Looks a device up by its description id; null when none was recorded, which tests use to
    // show that a clock was not created.
    XDev* Device(uint32_t id)
    {
        XDev* device = nullptr;
        return Construct().GetDeviceMap().Lookup(id, device) ? device : nullptr;
    }

    // Declared first, so the simulated clock is in place before the other members and outlives
    // them.
    SimClock m_oClock{SimClock::eVirtualTime};
    OsServices m_oOs{nullptr};
    tagPciResourceInfo m_oInfo{};
    XContext* m_poContext = nullptr;
    std::string m_oOut;
};

// The output-config byte a CDCE913 writes when it is programmed: 0x0F for
// clock select 1, 0x6A for 0.
int ClockSelectOf(XDevPixClock& clock, SimCdce913& chip)
{
    // Programming the clock makes the select visible, since it shows in the bytes written to the
    // chip. The first write to the output register decides. A failed SetFreq, another value or no
    // such write gives -1, which matches neither select. The log must belong to this clock alone,
    // hence the new models for each row.
    if (!LSUCCESS(clock.SetFreq(98304)))
        return -1;
    for (const SimCdce913::SWrite& write : chip.GetWrites())
        if (write.m_ucReg == XDevPixClockTiCdce913::sc_uiRegOutputCfg)
            return write.m_ucValue == 0x0F ? 1 : write.m_ucValue == 0x6A ? 0 : -1;
    return -1;
}

// Goes through the FPGA kinds that play audio and checks the whole output: encoder chain, clock,
// selector and connector link. Rows on either side of a firmware limit show where audio starts,
// for example 0x10198 without and 0x10199 with a channel.
TEST_F(XContextConstructKv5AudioTest, OutputsOfTheFpgaKinds)
{
    enum EEncoder
    {
        eNone,
        eBrisaOut,
        eDaz1,
        eDevKit,
    };
    struct SRow
    {
        const char* m_szName;
        uint16_t m_usFpga;
        uint32_t m_uiFirmware;
        uint16_t m_usKind;
        uint8_t m_ucPort;
        bool m_bBuilt;
        const char* m_szChannel;
        // With eNone the transmitter is the sole encoder; otherwise the chain has two.
        EEncoder m_eEncoder; // the FPGA encoder ahead of the transmitter
        int m_iClockSelect;  // -1: no clock
        int m_iSelectorCode; // -1: no selector
    };
    const SRow rows[] = {
        {"Brisa output up to 0x10198 plays no audio", sc_usBrisaOut, 0x010198, 7, 1, false, nullptr, eNone, -1, -1},
        {"Brisa output above", sc_usBrisaOut, 0x010199, 7, 1, true, "FPGA (Port#0 - Brg#0)", eBrisaOut, 1, -1},
        {"Pell DisplayPort output up to 0x34C plays no audio", sc_usPellDPOut, 0x000327, 7, 1, false, nullptr, eNone,
         -1, -1},
        {"Pell DisplayPort output above", sc_usPellDPOut, 0x0003F1, 7, 1, true, "FPGA (Port#0 - Brg#0)", eDevKit, 0,
         -1},
        {"Daz1 output: selection type 3", sc_usDaz1FpgaPort, 0x00011C, 7, 2, true, "FPGA (Port#1 - Brg#0)", eDaz1, 0,
         9},
        {"Daz1 loop back: selection type 1, the transmitter alone", sc_usDaz1FpgaPort, 0x00011C, 17, 2, true,
         "FPGA audio loop back (Input #1)", eNone, -1, 1},
    };
    for (const SRow& row : rows)
    {
        SCOPED_TRACE(row.m_szName);
        // Removes the previous row's board from the simulated bus before a new one is created.
        SimPci_Reset();
        // 0x10198 is no listed Brisa firmware: the configuration lets it in.
        XDevFpga::m_sbForceFpgaSupport = 1;
        std::shared_ptr<SAudioModels> models;
        SimKv5Board board(AudioBoard(row.m_usFpga, row.m_uiFirmware,
                                     {Map(row.m_usKind, sc_usDp501Id, row.m_ucPort, 1, 0, sc_usClockId)}, models));
        ASSERT_EQ(LStatus_OK, Build(board, LeaveTransmitter)) << m_oOut;
        if (!row.m_bBuilt)
        {
            // A firmware without audio is not an error: the build succeeds, but neither a channel
            // nor its clock is created.
            EXPECT_EQ(0u, m_poContext->GetNbOfAudioOut());
            EXPECT_EQ(nullptr, Device(sc_usClockId));
            Destroy();
            continue;
        }
        ASSERT_EQ(1u, m_poContext->GetNbOfAudioOut());
        XAudioOut* output = m_poContext->GetAudioOut(0);
        ASSERT_NE(nullptr, output);
        EXPECT_STREQ(row.m_szChannel, static_cast<const char*>(output->GetName()));
        XDev* transmitter = Device(sc_usDp501Id);

        // The transmitter is the last encoder in both cases: index 0 when it stands alone, index 1
        // behind an FPGA encoder.
        const unsigned int encoders = row.m_eEncoder == eNone ? 1u : 2u;
        ASSERT_EQ(encoders, output->GetEncoderCount());
        EXPECT_EQ(transmitter, output->GetEncoder(encoders - 1));
        if (row.m_eEncoder != eNone)
        {
            XDevEncoder* first = output->GetEncoder(0);
            // Each line compares an expectation with a cast, so the one matching class must be
            // found and the other two must not.
            EXPECT_EQ(row.m_eEncoder == eBrisaOut, dynamic_cast<XDevEncoderAudioFpgaBrisaOut*>(first) != nullptr);
            EXPECT_EQ(row.m_eEncoder == eDaz1, dynamic_cast<XDevEncoderAudioFpgaDaz1*>(first) != nullptr);
            EXPECT_EQ(row.m_eEncoder == eDevKit, dynamic_cast<XDevEncoderAudioFpgaDevKit*>(first) != nullptr);
            // The FPGA encoder has to pass on to the transmitter. Its register block follows from
            // the bridge port index: (0 + 129) << 7 = 0x4080, with the control register 8 above at
            // 0x4088.
            EXPECT_EQ(transmitter, first->GetNextEncoder());
            // The block of bridge port 0.
            EXPECT_EQ((0u + 129u) << 7, static_cast<XDevEncoderAudioFpga*>(first)->GetControlReg() - 8);
            EXPECT_NE(nullptr, output->GetRequester());
        }
        else
        {
            EXPECT_EQ(nullptr, output->GetRequester());
        }

        XDevPixClock* clock = ChannelPeek::Clock(*output);
        if (row.m_iClockSelect < 0)
        {
            EXPECT_EQ(nullptr, clock);
        }
        else
        {
            ASSERT_NE(nullptr, clock);
            // The channel's clock must be the very object recorded under the clock's id, so that a
            // later user of the id finds it.
            EXPECT_EQ(static_cast<XDev*>(clock), Device(sc_usClockId));
            EXPECT_EQ(row.m_iClockSelect, ClockSelectOf(*clock, models->clock));
        }

        // Just the Daz1 rows have a selector. Both use port 2, so the different codes 9 and 1 come
        // from the selection type of the map kind.
        XDevSelector* selector = ChannelPeek::Selector(*output);
        if (row.m_iSelectorCode < 0)
        {
            EXPECT_EQ(nullptr, selector);
        }
        else
        {
            XDevSelectorFpgaDaz1* daz1 = dynamic_cast<XDevSelectorFpgaDaz1*>(selector);
            ASSERT_NE(nullptr, daz1);
            EXPECT_EQ(row.m_iSelectorCode, daz1->GetSelectorCode());
        }

        // No video channel left a link here, so the output creates one with its own flag 4 and an
        // empty video side.
        XContextConstructKv5::SInOutElem link{};
        ASSERT_TRUE(Construct().Link(sc_usConnector, link));
        EXPECT_EQ(nullptr, link.poVideo);
        EXPECT_EQ(static_cast<void*>(output), link.poAudio);
        EXPECT_EQ(4u, link.uiFlags);
        Destroy();
    }
}

// The hook is empty, so the map names a transmitter that nobody made. The device stage must fail,
// yet the context survives with what was built up to then, and it still has to be destroyed.
TEST_F(XContextConstructKv5AudioTest, OutputWithoutItsTransmitterFailsTheConstruction)
{
    std::shared_ptr<SAudioModels> models;
    SimKv5Board board(AudioBoard(sc_usBrisaOut, 0x010199, {Map(7, sc_usDp501Id, 1, 1, 0, sc_usClockId)}, models));
    EXPECT_EQ(LStatus_FAIL, Build(board, nullptr));
    ASSERT_NE(nullptr, m_poContext) << m_oOut;
    EXPECT_THAT(m_oOut, HasSubstr("Assertion failed"));
    // The output and its FPGA encoder stay with the context.
    EXPECT_EQ(1u, m_poContext->GetNbOfAudioOut());
    EXPECT_EQ(1u, DevicesOf<XDevEncoderAudioFpgaBrisaOut>(*m_poContext, XDev::eTypeEncoder).size());
    Destroy();
}

// Checks which decoder class an input gets for its FPGA kind and where its registers lie. The
// device id in the maps is 0, so no converter or receiver stands in front of the FPGA.
TEST_F(XContextConstructKv5AudioTest, InputDecodersOfTheFpgaKinds)
{
    enum EDecoder
    {
        eNone,
        eIpKvmF0,
        eBrisa,
        eDevKit,
    };
    struct SRow
    {
        const char* m_szName;
        uint16_t m_usFpga;
        uint32_t m_uiFirmware;
        uint8_t m_ucBridgePort;
        uint16_t m_usClockField;
        EDecoder m_eDecoder;
        // Start of the audio block; status lies 16 and control 8 above it. The Brisa and Pell rows
        // use (index + 129) << 7, so index 0 gives 0x4080 and index 1 gives 0x4100. The IpKvm
        // blocks are spaced twice as far: 0x4080 and 0x4180.
        unsigned int m_uiBase;
        int m_iClockSelect; // -1: no clock
        const char* m_szChannel;
    };
    // A clock id is passed in each row, but a clock is built just where the clock field is 17. The
    // two Pell rows sit on either side of the firmware limit 0x1010D.
    const SRow rows[] = {
        {"IpKvm input on bridge port 2", sc_usIpKvmInF0, 0x000413, 2, 0, eIpKvmF0, 0x4180, -1,
         "Audio in (port 0, brg 1)"},
        {"IpKvm input on bridge port 1", sc_usIpKvmInF0, 0x000413, 1, 0, eIpKvmF0, 0x4080, -1,
         "Audio in (port 0, brg 0)"},
        {"Brisa input on bridge port 2", sc_usBrisaIn, 0x010D35, 2, 0, eBrisa, (1u + 129u) << 7, -1,
         "Audio in (port 0, brg 1)"},
        {"clock field 17: a board clock of select 1", sc_usBrisaIn, 0x010D35, 1, 17, eBrisa, (0u + 129u) << 7, 1,
         "Audio in (port 0, brg 0)"},
        {"Pell HDMI input above 0x1010D", sc_usPellHdmiIn, 0x01010E, 1, 0, eDevKit, (0u + 129u) << 7, -1,
         "Audio in (port 0, brg 0)"},
        {"Pell HDMI input up to 0x1010D: the engine alone", sc_usPellHdmiIn, 0x01010D, 1, 0, eNone, 0, -1,
         "Audio in (port 0, brg 0)"},
    };
    for (const SRow& row : rows)
    {
        SCOPED_TRACE(row.m_szName);
        SimPci_Reset();
        XDevFpga::m_sbForceFpgaSupport = 1; // some of these firmware versions are not listed
        std::shared_ptr<SAudioModels> models;
        SimKv5Board board(AudioBoard(row.m_usFpga, row.m_uiFirmware,
                                     {Map(8, 0, 1, row.m_ucBridgePort, row.m_usClockField, sc_usClockId)}, models));
        ASSERT_EQ(LStatus_OK, Build(board, nullptr)) << m_oOut;
        ASSERT_EQ(1u, m_poContext->GetNbOfAudioIn());
        XAudioIn* input = m_poContext->GetAudioIn(0);
        ASSERT_NE(nullptr, input);
        EXPECT_STREQ(row.m_szChannel, static_cast<const char*>(input->GetName()));
        // One capture engine exists per input, with or without an FPGA decoder.
        EXPECT_EQ(1u, DevicesOf<XDevAinKv5Basic>(*m_poContext, XDev::eTypeAin).size());

        if (row.m_eDecoder == eNone)
        {
            // An older Pell firmware still gets its input channel; it merely has no decoder.
            EXPECT_EQ(0, input->GetDecoderCount());
        }
        else
        {
            ASSERT_EQ(1, input->GetDecoderCount());
            XDevDecoder* decoder = input->GetDecoder(0);
            EXPECT_EQ(row.m_eDecoder == eIpKvmF0, dynamic_cast<XDevDecoderAudioFpgaIpKvmF0*>(decoder) != nullptr);
            EXPECT_EQ(row.m_eDecoder == eBrisa, dynamic_cast<XDevDecoderAudioFpgaBrisa*>(decoder) != nullptr);
            EXPECT_EQ(row.m_eDecoder == eDevKit, dynamic_cast<XDevDecoderAudioFpgaDevKit*>(decoder) != nullptr);
            XDevDecoderAudioFpga* fpgaDecoder = dynamic_cast<XDevDecoderAudioFpga*>(decoder);
            ASSERT_NE(nullptr, fpgaDecoder);
            EXPECT_EQ(row.m_uiBase + 16, fpgaDecoder->GetStatusReg());
            EXPECT_EQ(row.m_uiBase + 8, fpgaDecoder->GetControlReg());
            // Device id 0 in the map means that nothing is attached ahead of the FPGA decoder.
            EXPECT_EQ(nullptr, fpgaDecoder->GetExternalDecoder());
        }

        XDevPixClock* clock = InputPeek::Clock(*input);
        if (row.m_iClockSelect < 0)
        {
            EXPECT_EQ(nullptr, clock);
        }
        else
        {
            ASSERT_NE(nullptr, clock);
            EXPECT_EQ(static_cast<XDev*>(clock), Device(sc_usClockId));
            EXPECT_EQ(row.m_iClockSelect, ClockSelectOf(*clock, models->clock));
        }
        Destroy();
    }
}

// Two map entries name the same converter id with different bridge ports, interrupt pins and
// connectors. The second input must find the converter made for the first in the device map and
// add its interrupt pin, because a second object would drive the same chip at the same address.
TEST_F(XContextConstructKv5AudioTest, InputsNamingOneConverterShareIt)
{
    std::shared_ptr<SAudioModels> models;
    SimKv5Board board(AudioBoard(sc_usOstrel40, 0x000013,
                                 {Map(8, sc_usAdcId, 1, 1, 0, 0, sc_usAdcInterruptPin0, 5),
                                  Map(8, sc_usAdcId, 1, 2, 0, 0, sc_usAdcInterruptPin1, 6)},
                                 models));
    ASSERT_EQ(LStatus_OK, Build(board, nullptr)) << m_oOut;
    ASSERT_EQ(2u, m_poContext->GetNbOfAudioIn());

    const std::vector<XDevDecoderAudioAdau1978*> converters =
        DevicesOf<XDevDecoderAudioAdau1978>(*m_poContext, XDev::eTypeDecoder);
    ASSERT_EQ(1u, converters.size());
    XDevDecoderAudioAdau1978* converter = converters[0];
    EXPECT_EQ(static_cast<XDev*>(converter), Device(sc_usAdcId));
    // One pin from each of the two map entries.
    EXPECT_EQ(2, converter->GetInterruptPinCount());
    // Its source changes reach an audio input.
    EXPECT_EQ(1, converter->NotifyAudioSourceChange());

    for (unsigned int n = 0; n < 2; ++n)
    {
        SCOPED_TRACE(n);
        XAudioIn* input = m_poContext->GetAudioIn(n);
        ASSERT_NE(nullptr, input);
        // The FPGA decoder comes first and the shared converter second, in both inputs.
        ASSERT_EQ(2, input->GetDecoderCount());
        XDevDecoderAudioFpgaOstrel40* fpgaDecoder = dynamic_cast<XDevDecoderAudioFpgaOstrel40*>(input->GetDecoder(0));
        ASSERT_NE(nullptr, fpgaDecoder);
        // Reads 1 for the converter as source; with an HDMI receiver ahead of the FPGA the same
        // value is 0.
        EXPECT_EQ(1, fpgaDecoder->GetConverterInput());
        EXPECT_EQ(static_cast<XDevDecoder*>(converter), fpgaDecoder->GetExternalDecoder());
        EXPECT_EQ(static_cast<XDevDecoder*>(converter), input->GetDecoder(1));
        XContextConstructKv5::SInOutElem link{};
        // The maps name connectors 5 and 6, so input n has its link under 5 + n. Sharing a
        // converter does not merge the links.
        ASSERT_TRUE(Construct().Link(5 + n, link));
        EXPECT_EQ(static_cast<void*>(input), link.poAudio);
        EXPECT_EQ(8u, link.uiFlags);
    }
    Destroy();
}

// An input can take its audio from the HDMI receiver of a video input. The audio builder does not
// create that receiver, it expects it under the id, so the construction fails when the video
// builder left none.
TEST_F(XContextConstructKv5AudioTest, ReceiverInFrontOfTheFpga)
{
    struct SRow
    {
        const char* m_szName;
        bool m_bLeft; // the video-input builder left a receiver under the id
        bool m_bBuilt;
    };
    const SRow rows[] = {
        {"receiver of the video input", true, true},
        {"no receiver under the id", false, false},
    };
    for (const SRow& row : rows)
    {
        SCOPED_TRACE(row.m_szName);
        SimPci_Reset();
        std::shared_ptr<SAudioModels> models;
        SimKv5Board board(AudioBoard(sc_usOstrel40, 0x000013, {Map(8, sc_usHdmiId, 1, 1)}, models));
        SimScriptedAudioDecoder* receiver = nullptr;
        // The flag is captured by value. The receiver pointer is captured by reference, because
        // the device is created during Build and compared afterwards.
        const bool left = row.m_bLeft;
        const LStatus status = Build(board,
                                     [left, &receiver](AudioConstruct& construct, XContext& context)
                                     {
                                         if (!left)
                                             return;
                                         receiver = new SimScriptedAudioDecoder(*context.m_poServices);
                                         construct.Leave(context, sc_usHdmiId, receiver);
                                     });
        // The context is checked before the status because the failing row must leave one too.
        ASSERT_NE(nullptr, m_poContext) << m_oOut;
        EXPECT_EQ(row.m_bBuilt ? LStatus_OK : LStatus_FAIL, status) << m_oOut;
        ASSERT_EQ(1u, m_poContext->GetNbOfAudioIn());
        XAudioIn* input = m_poContext->GetAudioIn(0);
        XDevDecoderAudioFpgaOstrel40* fpgaDecoder = dynamic_cast<XDevDecoderAudioFpgaOstrel40*>(input->GetDecoder(0));
        ASSERT_NE(nullptr, fpgaDecoder);
        // Holds in both rows, since the FPGA decoder is built before the receiver is looked up and
        // stays with the input when the lookup fails.
        EXPECT_EQ(0, fpgaDecoder->GetConverterInput());
        if (row.m_bBuilt)
        {
            ASSERT_EQ(2, input->GetDecoderCount());
            EXPECT_EQ(static_cast<XDevDecoder*>(receiver), input->GetDecoder(1));
            EXPECT_EQ(static_cast<XDevDecoder*>(receiver), fpgaDecoder->GetExternalDecoder());
            // A result of 1 shows that the receiver reaches the audio input, so a change of its
            // source is passed on.
            EXPECT_EQ(1, receiver->NotifyAudioSourceChange());
        }
        else
        {
            EXPECT_EQ(1, input->GetDecoderCount());
            EXPECT_THAT(m_oOut, HasSubstr("Assertion failed"));
        }
        Destroy();
    }
}

// An audio channel adds itself to the link its connector already has. The video side is kept and
// the flags are combined: 2 | 8 = 10. A link that already names an audio channel is left as it is,
// so the first one wins.
TEST_F(XContextConstructKv5AudioTest, AudioChannelsJoinTheConnectorLinksOfTheVideoChannels)
{
    struct SRow
    {
        const char* m_szName;
        bool m_bVideo;      // a video input left the link
        bool m_bOtherAudio; // the link names an audio channel already
        uint32_t m_uiFlags; // the link left by the video builder
        uint32_t m_uiExpectedFlags;
    };
    const SRow rows[] = {
        {"no link yet", false, false, 0, 8},
        {"the video input's link", true, false, 2, 10},
        {"a link with an audio channel stays", true, true, 2 | 8, 2 | 8},
    };
    for (const SRow& row : rows)
    {
        SCOPED_TRACE(row.m_szName);
        SimPci_Reset();
        std::shared_ptr<SAudioModels> models;
        SimKv5Board board(AudioBoard(sc_usBrisaIn, 0x010D35, {Map(8, 0, 1, 1)}, models));
        static int s_iVideo = 0;
        static int s_iAudio = 0;
        const SRow copy = row;
        ASSERT_EQ(LStatus_OK, Build(board,
                                    [copy](AudioConstruct& construct, XContext&)
                                    {
                                        if (copy.m_bVideo)
                                            construct.LeaveLink(sc_usConnector, &s_iVideo, copy.m_uiFlags,
                                                                copy.m_bOtherAudio ? &s_iAudio : nullptr);
                                    }))
            << m_oOut;
        XContextConstructKv5::SInOutElem link{};
        ASSERT_TRUE(Construct().Link(sc_usConnector, link));
        EXPECT_EQ(row.m_bVideo ? static_cast<void*>(&s_iVideo) : nullptr, link.poVideo);
        // In the last row the new input exists in the context but is not entered in the link.
        EXPECT_EQ(row.m_bOtherAudio ? static_cast<void*>(&s_iAudio) : static_cast<void*>(m_poContext->GetAudioIn(0)),
                  link.poAudio);
        EXPECT_EQ(row.m_uiExpectedFlags, link.uiFlags);
        Destroy();
    }
}

// Port numbers from the description must be checked before they become indexes counted from 0:
// bridge port 0 would turn into -1, and port 5 lies beyond the four calibrated ports. An output
// must also name a clock, so clock id 0 fails as well.
TEST_F(XContextConstructKv5AudioTest, NumbersOutsideTheirRangesFailTheConstruction)
{
    struct SRow
    {
        const char* m_szName;
        tagPins10Maps m_oMap;
    };
    const SRow rows[] = {
        {"output on port 5", Map(7, sc_usDp501Id, 5, 1, 0, sc_usClockId)},
        {"output on bridge port 0", Map(7, sc_usDp501Id, 1, 0, 0, sc_usClockId)},
        {"output without its clock", Map(7, sc_usDp501Id, 1, 1, 0, 0)},
        {"input on port 5", Map(8, 0, 5, 1)},
    };
    for (const SRow& row : rows)
    {
        SCOPED_TRACE(row.m_szName);
        SimPci_Reset();
        std::shared_ptr<SAudioModels> models;
        SimKv5Board board(AudioBoard(sc_usBrisaOut, 0x010199, {row.m_oMap}, models));
        // The transmitter is in place, so the failure is due to the row's number and not to an
        // absent device.
        EXPECT_EQ(LStatus_FAIL, Build(board, LeaveTransmitter));
        ASSERT_NE(nullptr, m_poContext) << m_oOut;
        EXPECT_THAT(m_oOut, HasSubstr("Assertion failed"));
        Destroy();
    }
}

// Checks what the audio output does when the clock's id is already taken. A clock of the right
// kind is reused; another kind of device must not be used as a clock.
TEST_F(XContextConstructKv5AudioTest, ClockIdOfAVideoOutputNamesTheSameClock)
{
    struct SRow
    {
        const char* m_szName;
        bool m_bClockLeft; // else another kind of device under the clock id
    };
    const SRow rows[] = {
        {"the video output's clock is shared", true},
        {"another device under the id: a clock of its own", false},
    };
    for (const SRow& row : rows)
    {
        SCOPED_TRACE(row.m_szName);
        SimPci_Reset();
        std::shared_ptr<SAudioModels> models;
        SimKv5Board board(AudioBoard(sc_usBrisaOut, 0x010199, {Map(7, sc_usDp501Id, 1, 1, 0, sc_usClockId)}, models));
        XDev* left = nullptr;
        const bool clockLeft = row.m_bClockLeft;
        ASSERT_EQ(LStatus_OK, Build(board,
                                    [clockLeft, &left](AudioConstruct& construct, XContext& context)
                                    {
                                        // The transmitter is needed in both rows, otherwise the
                                        // construction would fail before the clock could be
                                        // compared.
                                        LeaveTransmitter(construct, context);
                                        XI2c* bus = construct.Bus(sc_usBusId);
                                        ASSERT_NE(nullptr, bus);
                                        left = clockLeft ? static_cast<XDev*>(new XDevPixClockTiCdce913(
                                                               *context.m_poServices, *bus, sc_ucClockAddress, 0))
                                                         : new SimScriptedAudioDecoder(*context.m_poServices);
                                        construct.Leave(context, sc_usClockId, left);
                                    }))
            << m_oOut;
        XAudioOut* output = m_poContext->GetAudioOut(0);
        ASSERT_NE(nullptr, output);
        XDevPixClock* clock = ChannelPeek::Clock(*output);
        ASSERT_NE(nullptr, clock);
        // Counts the clocks in the context: one in both rows, either the one left by the hook or
        // the one the audio builder made.
        const size_t clocks = DevicesOf<XDevPixClockTiCdce913>(*m_poContext, XDev::eTypePixClock).size();
        if (row.m_bClockLeft)
        {
            EXPECT_EQ(left, static_cast<XDev*>(clock));
            EXPECT_EQ(1u, clocks);
        }
        else
        {
            // The output gets a new clock, which takes over the map entry. An assertion is
            // reported, but the build still succeeds, unlike the one without a transmitter.
            EXPECT_NE(left, static_cast<XDev*>(clock));
            EXPECT_EQ(static_cast<XDev*>(clock), Device(sc_usClockId));
            EXPECT_EQ(1u, clocks);
            EXPECT_THAT(m_oOut, HasSubstr("Assertion failed"));
        }
        Destroy();
    }
}

} // namespace XContextConstructKv5AudioTests
