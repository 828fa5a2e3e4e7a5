// The audio channels of a board: playback outputs through a board FPGA's
// audio encoder and the DisplayPort transmitter of the same connector, and
// capture inputs through a board FPGA's audio decoder with the HDMI receiver
// or the ADAU1978 converter in front of it. Both builders run after the video
// channels, whose transmitters and receivers they reuse from the device map.
#include "XContextConstruct_Kv5.h"

#include "CMString.h"
#include "VlnAssert.h"
#include "XAudioIn.h"
#include "XAudioOut.h"
#include "XContext.h"
#include "XDevAin_Kv5Basic.h"
#include "XDevAin_Kv5Extended.h"
#include "XDevAudioRequester_FpgaBasic.h"
#include "XDevAudioRequester_FpgaExtended.h"
#include "XDevDecoder.h"
#include "XDevDecoderAudioAdau1978.h"
#include "XDevDecoderAudioFpga.h"
#include "XDevEncoder.h"
#include "XDevEncoderAudioFpga.h"
#include "XDevFpga.h"
#include "XDevFpgaBrg.h"
#include "XDevFpgaBrgPort.h"
#include "XDevFpgaIoMngt.h"
#include "XDevPixClockTiCdce913.h"
#include "XDevSelectorFpgaDaz1.h"
#include "XFpgaPortKv5.h"
#include "XIoPin.h"
#include "XPins10Helper.h"

namespace
{
// Map kinds of the audio channels.
constexpr uint16_t sc_usKindAudioOut = 7;
constexpr uint16_t sc_usKindAudioIn = 8;
// Loop back elements are built by BuildAudioOut as well, but without the clock, requester and FPGA
// encoder that a playback output gets.
constexpr uint16_t sc_usKindAudioLoopBack = 17;
// I2C-device kinds the audio builders look at.
constexpr uint16_t sc_usKindPort = 4;
constexpr uint16_t sc_usKindFpga = 5;
constexpr uint16_t sc_usKindFpgaSlot = 16;
// The same numbers recur in different fields: 7 is an audio output in a map element's usKind but
// this receiver in an I2C device's usKind, and 17 is loop back, the converter or the clock field
// value. Compare each constant only with the field of its own structure.
constexpr uint16_t sc_usKindAdv7619 = 7;
constexpr uint16_t sc_usKindAdau1978 = 17;
// An audio input has a board clock only when its clock field holds this.
constexpr uint16_t sc_usClockFieldFpga = 17;
// Channel kinds of a connector link.
constexpr uint32_t sc_uiLinkAudioOut = 4;
// The link flags are separate bits, 4 and 8, so LinkConnector can OR one into a link that already
// carries flags without disturbing them.
constexpr uint32_t sc_uiLinkAudioIn = 8;
// Firmware up to which an FPGA plays no audio.
constexpr unsigned int sc_uiPellDPOutNoAudio = 0x34C;
constexpr unsigned int sc_uiBrisaOutNoAudio = 0x10198;
// Pell HDMI-input firmware above which the FPGA captures audio.
constexpr unsigned int sc_uiPellHdmiInAudio = 0x1010D;
constexpr unsigned int sc_uiAudioSelectorBase = 0x4000;
constexpr unsigned int sc_uiBrisaOutClockBase = 0x4000;
// The first block sits at the same address as AudioBlockBase(0), but the stride here is 256
// instead of 128. Bridge port 1 is therefore at 0x4180 here and at 0x4100 there, so the two
// formulas can't be swapped.
constexpr unsigned int sc_uiIpKvmAudioBase = 0x4080;
constexpr unsigned int sc_uiIpKvmAudioStride = 256;

// Register base of the audio block of a bridge port.
// The chip FPGA port, the bridge and its port, and the FPGA I/O manager an
// audio map element's engine or requester runs over; false when one is missing.
struct SAudioPath
{
    XFpgaPortKv5* poChipPort = nullptr;
    XDevFpgaBrg* poBridge = nullptr;
    XDevFpgaBrgPort* poBrgPort = nullptr;
    XDevFpgaIoMngt* poIoMngt = nullptr;
};
bool FindAudioPath(XContext& context, const XContextConstructKv5::CDeviceMap& devices,
                   const XContextConstructKv5::CFpgaIoMngtMap& ioMngts, const tagPins10Maps& map,
                   unsigned int portIndex, unsigned int brgPortIndex, SAudioPath& path)
{
    // A port of another class makes the cast yield null, which the final test turns into a failure
    // just like an absent port.
    path.poChipPort = dynamic_cast<XFpgaPortKv5*>(context.GetFpgaPort(portIndex));
    // The lookup's result is not tested here. The null check at the end decides instead, which
    // relies on the caller passing a fresh path whose pointers start out null.
    XContextConstructKv5::GetXDevTypeFromMap(devices, map.usDeviceId2, XDev::eTypeFpgaBrg, path.poBridge);
    path.poBrgPort = path.poBridge != nullptr ? path.poBridge->GetBrgPort(brgPortIndex) : nullptr;
    // This map is keyed by the one-based port number straight from the map element, while the chip
    // port above is fetched with the zero-based index.
    if (!ioMngts.Lookup(map.ucFpgaPort, path.poIoMngt))
        path.poIoMngt = nullptr;
    return path.poChipPort != nullptr && path.poBridge != nullptr && path.poBrgPort != nullptr &&
           path.poIoMngt != nullptr;
}

unsigned int AudioBlockBase(unsigned int bridgePortIndex)
{
    // Blocks are 128 registers apart and start at 129 * 128: bridge port 0 gives 0x4080, port 1
    // gives 0x4100. The index is zero-based, so callers subtract one from ucBridgePort first.
    return (bridgePortIndex + 129) << 7;
}

int IsFpgaElementKind(uint16_t kind)
{
    return kind == sc_usKindFpga || kind == sc_usKindFpgaSlot;
}

// Records an audio channel under its connector id: a new link, or the audio
// side of the link a video channel made; a link naming an audio channel
// already stays as it is.
void LinkConnector(XContextConstructKv5::CInOutMap& links, uint32_t connectorId, void* channel, uint32_t flag)
{
    // The lookup returns a pointer to the stored pair, so the changes below edit the link in place
    // and keep its video pointer.
    XContextConstructKv5::CInOutMap::CMPair* pair = links.PLookup(connectorId);
    if (pair == nullptr)
    {
        XContextConstructKv5::SInOutElem made{};
        made.poVideo = nullptr;
        // The channel is stored as an untyped pointer, and the flag is the only thing in the link
        // that tells an XAudioOut (4) from an XAudioIn (8). Pointer and flag must be set together.
        made.poAudio = channel;
        made.uiFlags = flag;
        links[connectorId] = made;
        return;
    }
    XContextConstructKv5::SInOutElem& link = pair->m_value;
    // The first audio channel wins. If an output has claimed the connector, a later input with the
    // same id changes neither the pointer nor the flags, although the input itself stays
    // registered with the context.
    if (link.poAudio == nullptr)
    {
        link.poAudio = channel;
        link.uiFlags |= flag;
    }
}
} // namespace

// The pieces of the FPGA path that outputs and inputs share: the port
// element, its FPGA, the FPGA element with its bus, and the port's bus.
int XContextConstructKv5::GetAudioFpgaElement(const tagPins10DeviceI2c& port, tagPins10DeviceI2c& fpgaElement,
                                              XI2c*& fpgaBus) const
{
    // The lookup fills fpgaElement before its kind is read, so the order of the two conditions
    // matters. The port's usFpgaId has to name an FPGA or an FPGA slot; a reference to another
    // kind of device fails the build.
    if (!VLN_ASSERT(XPins10Helper::GetPinsI2cDeviceById(m_pui8Pins, m_uiPinsSize, port.usFpgaId, &fpgaElement) &&
                    IsFpgaElementKind(fpgaElement.usKind)))
        return 0;
    // This is the bus of the FPGA element, which is looked up separately from the port's own bus.
    // Clock and selector use this one, encoders and decoders the port's.
    fpgaBus = GetBus(fpgaElement.usBusId);
    return fpgaBus != nullptr ? 1 : 0;
}

// Walks the whole pins map and builds one output per matching element. Elements that are skipped
// don't count as failures, but the first real failure returns 0 at once, and nothing here undoes
// the outputs already registered. Bridges, I/O managers and transmitters must already be in their
// maps.
int XContextConstructKv5::BuildAudioOut(XContext& context)
{
    tagPins10Maps map{};
    for (uint32_t index = 0; XPins10Helper::GetPinsMap(m_pui8Pins, m_uiPinsSize, index, &map); ++index)
    {
        if (map.usKind != sc_usKindAudioOut && map.usKind != sc_usKindAudioLoopBack)
            continue;
        XServices* services = context.m_poServices;
        if (!VLN_ASSERT(services != nullptr) || !VLN_ASSERT(map.ucFpgaPort != 0 && map.ucFpgaPort <= 4))
            return 0;
        // The pins data counts ports from 1 to 4, the rest of the code from 0. The range check
        // above has to come first, since a 0 would wrap to a huge unsigned index.
        const unsigned int portIndex = map.ucFpgaPort - 1u;
        tagPins10DeviceI2c port{};
        XDevFpga* fpga = nullptr;
        if (!GetPortElement(map, port, fpga))
            return 0;
        // The limits are inclusive: a Pell output at 0x34C is skipped, one at 0x34D is built. The
        // test comes before the channel is created, so a skipped element uses up no output number
        // and leaves no link.
        if ((fpga->IsPellDPOut() && fpga->GetVersion() <= sc_uiPellDPOutNoAudio) ||
            (fpga->IsBrisaOut() && fpga->GetVersion() <= sc_uiBrisaOutNoAudio))
            continue;
        // Only playback runs over a bridge port. A loop back element may leave the field at 0
        // because the code that subtracts one from it is never reached for that kind.
        if (!VLN_ASSERT(map.usKind != sc_usKindAudioOut || map.ucBridgePort != 0))
            return 0;

        CMString name;
        if (map.usKind == sc_usKindAudioOut)
            name.Format("FPGA (Port#%d - Brg#%d)", static_cast<int>(portIndex), map.ucBridgePort - 1);
        else
            name.Format("FPGA audio loop back (Input #%d)", static_cast<int>(portIndex));
        // The output takes the current count as its number, so it must be registered before
        // another one is created, or two outputs would share a number.
        XAudioOut* output = new XAudioOut(*services, context.GetNbOfAudioOut(), name);
        if (!VLN_ASSERT(context.RegisterAudioOut(output) == 0))
            return 0;

        tagPins10DeviceI2c fpgaElement{};
        XI2c* fpgaBus = nullptr;
        if (!GetAudioFpgaElement(port, fpgaElement, fpgaBus))
            return 0;
        const unsigned int fpgaAddress = fpgaElement.aucAddresses[0];

        if (fpga->IsDaz1())
        {
            const XDevSelectorFpgaDaz1::ESelectionType type = map.usKind == sc_usKindAudioOut
                                                                  ? XDevSelectorFpgaDaz1::eSelectionType3
                                                                  : XDevSelectorFpgaDaz1::eSelectionType1;
            // The selector works on the FPGA element's address and bus, not on the port's. It is
            // registered with the context before the output refers to it.
            XDevSelectorFpgaDaz1* selector =
                new XDevSelectorFpgaDaz1(sc_uiAudioSelectorBase, *fpga, fpgaAddress, *fpgaBus, portIndex, type, 0);
            if (!VLN_ASSERT(context.RegisterDevice(selector) == 0) || !VLN_ASSERT(output->SetSelector(selector) >= 0))
                return 0;
        }

        // Stays null for loop back, and for playback on an FPGA that matches none of the encoder
        // tests below. The output then drives the transmitter alone.
        XDevEncoder* fpgaEncoder = nullptr;
        if (map.usKind == sc_usKindAudioOut)
        {
            XDevPixClock* clock = nullptr;
            // A playback output can't do without a clock, so a call that succeeds but leaves the
            // pointer null also fails the build. The last argument is 1 for Brisa outputs only.
            if (!BuildFpgaPixClock(m_oI2cInfoMap, context, *fpga, *fpgaBus, fpgaAddress, clock, map,
                                   fpga->IsBrisaOut() ? 1 : 0) ||
                !VLN_ASSERT(clock != nullptr) || !VLN_ASSERT(output->SetClock(clock) >= 0))
                return 0;

            const unsigned int brgPortIndex = map.ucBridgePort - 1u;
            SAudioPath path;
            if (!VLN_ASSERT(FindAudioPath(context, m_oDeviceMap, m_oFpgaIoMngtMap, map, portIndex, brgPortIndex,
                                          path)))
                return 0;
            XFpgaPortKv5* chipPort = path.poChipPort;
            XDevFpgaBrg* bridge = path.poBridge;
            XDevFpgaBrgPort* brgPort = path.poBrgPort;
            XDevFpgaIoMngt* ioMngt = path.poIoMngt;
            // The bridge port's mode decides between the two requesters. The cast gives both
            // branches a common type, which the conditional operator needs. The output is handed
            // over as the callback's context, so it has to live as long as the requester can call
            // back.
            XDevAudioRequesterFpga* requester =
                brgPort->GetBrgPortMode() != 0
                    ? static_cast<XDevAudioRequesterFpga*>(
                          new XDevAudioRequesterFpgaExtended(*services, *fpga, *chipPort, *bridge, *brgPort, *ioMngt,
                                                             XAudioOut::RequesterEventCallback, output))
                    : new XDevAudioRequesterFpgaBasic(*services, *fpga, *chipPort, *bridge, *brgPort, *ioMngt,
                                                      XAudioOut::RequesterEventCallback, output);
            if (!VLN_ASSERT(context.RegisterDevice(requester) == 0) ||
                !VLN_ASSERT(output->SetRequester(requester) >= 0))
                return 0;

            XI2c* portBus = GetBus(port.usBusId);
            if (portBus == nullptr)
                return 0;
            const unsigned int base = AudioBlockBase(brgPortIndex);
            const unsigned int portAddress = port.aucAddresses[0];
            // The tests run in order and the first match decides. The Brisa encoder is the one
            // that also needs the FPGA's own address and bus, besides those of the port.
            if (fpga->IsDaz1FpgaPort())
                fpgaEncoder = new XDevEncoderAudioFpgaDaz1(*services, base, portAddress, *portBus);
            else if (fpga->IsBrisaOut())
                fpgaEncoder =
                    new XDevEncoderAudioFpgaBrisaOut(*services, base, portAddress, *portBus, sc_uiBrisaOutClockBase,
                                                     fpga->GetI2cAddress(), fpga->GetI2cBus(), portIndex);
            else if (fpga->IsPellDPOut())
                fpgaEncoder = new XDevEncoderAudioFpgaDevKit(*services, base, portAddress, *portBus);
            // Registered at once, so that the context owns it whatever follows.
            if (fpgaEncoder != nullptr && !VLN_ASSERT(context.RegisterDevice(fpgaEncoder) == 0))
                return 0;
        }

        // The DisplayPort transmitter the video output of the connector made.
        XDevEncoder* transmitter = nullptr;
        // Loop back elements need this too: their usDeviceId must also name an encoder in the
        // device map, or the build fails.
        if (!VLN_ASSERT(GetXDevTypeFromMap(m_oDeviceMap, map.usDeviceId, XDev::eTypeEncoder, transmitter)))
            return 0;
        if (fpgaEncoder != nullptr)
        {
            // The FPGA encoder is chained to the transmitter and is also added to the output
            // first, so the output's list follows the signal: FPGA, then transmitter.
            fpgaEncoder->SetNextEncoder(transmitter);
            if (!VLN_ASSERT(output->AddEncoder(fpgaEncoder) >= 0))
                return 0;
        }
        if (!VLN_ASSERT(output->AddEncoder(transmitter) >= 0))
            return 0;

        LinkConnector(m_oInOutMap, map.usId5, output, sc_uiLinkAudioOut);
    }
    return 1;
}

// Follows the same pattern as BuildAudioOut, including the stop at the first failure. The pin and
// bus maps are only passed on to BuildAudioFrontDecoder, which needs them for the ADAU1978.
int XContextConstructKv5::BuildAudioIn(XContext& context, CIoPinMap& pins, CI2cInfoMap& buses)
{
    tagPins10Maps map{};
    for (uint32_t index = 0; XPins10Helper::GetPinsMap(m_pui8Pins, m_uiPinsSize, index, &map); ++index)
    {
        if (map.usKind != sc_usKindAudioIn)
            continue;
        XServices* services = context.m_poServices;
        if (!VLN_ASSERT(services != nullptr) || !VLN_ASSERT(map.ucFpgaPort != 0 && map.ucFpgaPort <= 4))
            return 0;
        const unsigned int portIndex = map.ucFpgaPort - 1u;
        CMString name;
        name.Format("Audio in (port %d, brg %d)", static_cast<int>(portIndex), map.ucBridgePort - 1);
        XAudioIn* input = new XAudioIn(context.GetNbOfAudioIn(), *services, name);
        if (!VLN_ASSERT(context.RegisterAudioIn(input) == 0))
            return 0;

        tagPins10DeviceI2c port{};
        XDevFpga* fpga = nullptr;
        if (!GetPortElement(map, port, fpga))
            return 0;

        // Unlike on playback outputs, the clock is optional here. An element whose clock field
        // holds another value, or whose usId4 is 0, gets no SetClock call and the build goes on.
        if (map.usId3 == sc_usClockFieldFpga && map.usId4 != 0)
        {
            tagPins10DeviceI2c fpgaElement{};
            XI2c* fpgaBus = nullptr;
            XDevPixClock* clock = nullptr;
            if (!GetAudioFpgaElement(port, fpgaElement, fpgaBus) ||
                !BuildFpgaPixClock(m_oI2cInfoMap, context, *fpga, *fpgaBus, fpgaElement.aucAddresses[0], clock, map,
                                   1) ||
                !VLN_ASSERT(clock != nullptr) || !VLN_ASSERT(input->SetClock(clock) >= 0))
                return 0;
        }

        // There is no loop back case on this side, so every input must name a bridge port, and a 0
        // ends the build before it could wrap in the subtraction.
        if (!VLN_ASSERT(map.ucBridgePort != 0))
            return 0;
        const unsigned int brgPortIndex = map.ucBridgePort - 1u;
        SAudioPath path;
        if (!VLN_ASSERT(FindAudioPath(context, m_oDeviceMap, m_oFpgaIoMngtMap, map, portIndex, brgPortIndex,
                                      path)))
            return 0;
        XFpgaPortKv5* chipPort = path.poChipPort;
        XDevFpgaBrg* bridge = path.poBridge;
        XDevFpgaBrgPort* brgPort = path.poBrgPort;
        XDevFpgaIoMngt* ioMngt = path.poIoMngt;
        // Chosen by bridge port mode, as the requester is for outputs. The engine is created and
        // registered ahead of the decoder because each decoder constructor below takes a reference
        // to it. The input is the context of its callbacks.
        XDevAin* engine =
            brgPort->GetBrgPortMode() != 0
                ? static_cast<XDevAin*>(new XDevAinKv5Extended(
                      *services, *fpga, *chipPort, *bridge, *brgPort, *ioMngt, XAudioIn::DecoderCaptureHandler, input,
                      XAudioIn::CaptureRefusedHandler, XAudioIn::CaptureAcceptedHandler))
                : new XDevAinKv5Basic(*services, *fpga, *chipPort, *bridge, *brgPort, *ioMngt,
                                      XAudioIn::DecoderCaptureHandler, input, XAudioIn::CaptureRefusedHandler,
                                      XAudioIn::CaptureAcceptedHandler);
        if (!VLN_ASSERT(context.RegisterDevice(engine) == 0))
            return 0;

        XI2c* portBus = GetBus(port.usBusId);
        if (portBus == nullptr)
            return 0;
        const unsigned int base = AudioBlockBase(brgPortIndex);
        const unsigned int portAddress = port.aucAddresses[0];
        tagPins10DeviceI2c device{};
        // A missing device is not an error in itself: most FPGA kinds then simply get no front
        // decoder. Only the Ostrel40 branch insists on one.
        const bool hasDevice = XPins10Helper::GetPinsI2cDeviceById(m_pui8Pins, m_uiPinsSize, map.usDeviceId, &device);

        // If no branch matches, for instance a Pell HDMI input at firmware 0x1010D or lower, this
        // stays null. The input is still registered and linked, but has no decoder.
        XDevDecoderAudioFpga* decoder = nullptr;
        if (fpga->IsDaz1())
            decoder = new XDevDecoderAudioFpgaDaz1(*services, *fpga, base, portAddress, *portBus, *engine);
        else if (fpga->IsBrisaIn())
            decoder = new XDevDecoderAudioFpgaBrisa(*services, *fpga, base, portAddress, *portBus, *engine);
        else if (fpga->IsIpKvmInF0())
            decoder = new XDevDecoderAudioFpgaIpKvmF0(*services, *fpga,
                                                      sc_uiIpKvmAudioBase + sc_uiIpKvmAudioStride * brgPortIndex,
                                                      portAddress, *portBus, *engine);
        else if (fpga->IsIpKvmInF1())
            decoder = new XDevDecoderAudioFpgaIpKvmF1(*services, *fpga,
                                                      sc_uiIpKvmAudioBase + sc_uiIpKvmAudioStride * brgPortIndex,
                                                      portAddress, *portBus, *engine);
        else if (fpga->IsOstrel40())
        {
            // Fed by an HDMI receiver or by the converter.
            if (!VLN_ASSERT(hasDevice && (device.usKind == sc_usKindAdv7619 || device.usKind == sc_usKindAdau1978)))
                return 0;
            // The last argument tells the decoder its source: 1 for the converter, 0 for the HDMI
            // receiver.
            decoder = new XDevDecoderAudioFpgaOstrel40(*services, *fpga, base, portAddress, *portBus, *engine,
                                                       device.usKind == sc_usKindAdau1978 ? 1 : 0);
        }
        else if (fpga->IsPellHdmiIn() && fpga->GetVersion() > sc_uiPellHdmiInAudio)
            decoder = new XDevDecoderAudioFpgaDevKit(*services, *fpga, base, portAddress, *portBus, *engine);

        if (decoder != nullptr)
        {
            // The FPGA decoder goes into the input's list before the front decoder, which
            // BuildAudioFrontDecoder adds after it.
            if (!VLN_ASSERT(context.RegisterDevice(decoder) == 0) || !VLN_ASSERT(input->AddDecoder(decoder) >= 0))
                return 0;
            // When the element does name a device, it must be one of the two kinds the helper
            // knows. Any other kind fails the whole build, whatever the FPGA.
            if (hasDevice && !BuildAudioFrontDecoder(context, map, device, pins, buses, *input, *decoder))
                return 0;
        }

        LinkConnector(m_oInOutMap, map.usId5, input, sc_uiLinkAudioIn);
    }
    return 1;
}

// The chip in front of an FPGA audio decoder: the HDMI receiver the video
// input made, or the ADAU1978, made by the first input that names it and
// shared by the later ones, each adding its interrupt line.
int XContextConstructKv5::BuildAudioFrontDecoder(XContext& context, const tagPins10Maps& map,
                                                 const tagPins10DeviceI2c& device, CIoPinMap& pins, CI2cInfoMap& buses,
                                                 XAudioIn& input, XDevDecoder& fpgaDecoder)
{
    XDevDecoder* front = nullptr;
    if (device.usKind == sc_usKindAdv7619)
    {
        // The receiver is never created here. If the video channels haven't put it into the device
        // map yet, the build fails, so the order of the builders matters.
        if (!VLN_ASSERT(GetXDevTypeFromMap(m_oDeviceMap, map.usDeviceId, XDev::eTypeDecoder, front)))
            return 0;
    }
    else if (device.usKind == sc_usKindAdau1978)
    {
        XDevDecoderAudioAdau1978* converter = nullptr;
        // Not finding the converter is the normal case for the first input that names it, so this
        // lookup carries no assertion, unlike the receiver's.
        if (GetXDevTypeFromMap(m_oDeviceMap, map.usDeviceId, XDev::eTypeDecoder, front))
        {
            // The map lookup only establishes that the device is a decoder. The cast makes sure it
            // is the converter, since AddInteruptPin is called through that type.
            converter = dynamic_cast<XDevDecoderAudioAdau1978*>(front);
            if (!VLN_ASSERT(converter != nullptr))
                return 0;
        }
        else
        {
            XI2cInfoTag busInfo{};
            XIoPin* power = nullptr;
            // Bus and power pin come from the device element, so they are shared by all inputs on
            // the converter, while the interrupt pin further down comes from each map element.
            if (!VLN_ASSERT(buses.Lookup(device.usBusId, busInfo) && busInfo.poI2c != nullptr) ||
                !VLN_ASSERT(pins.Lookup(device.usMiscIoId, power) && power != nullptr))
                return 0;
            // The converter keeps company with this pin control through a reference, so it is
            // created and registered first.
            XIoPinCtrl* powerControl = new XIoPinCtrl(*power, XIoPin::eStateHigh, XIoPin::eStateLow);
            if (!VLN_ASSERT(context.RegisterEnableIoPin(powerControl) >= 0))
                return 0;
            XI2c& bus = *busInfo.poI2c;
            converter = new XDevDecoderAudioAdau1978(*context.m_poServices, bus, bus.GetMaxFreqInHz(),
                                                     device.aucAddresses[0], *powerControl);
            if (!VLN_ASSERT(context.RegisterDevice(converter) == 0))
                return 0;
            // Entered only after registration has succeeded. This entry is what lets the next
            // input with the same usDeviceId reuse the converter instead of creating a second one
            // on the same address.
            m_oDeviceMap[map.usDeviceId] = converter;
            front = converter;
        }
        XIoPin* interrupt = nullptr;
        // Runs for a new and for a reused converter alike, so each input contributes its own line.
        // The pin is optional: without one the input is built all the same.
        if (pins.Lookup(map.usMiscIoId, interrupt) && interrupt != nullptr)
            converter->AddInteruptPin(interrupt);
    }
    else
    {
        // Reached when the device is neither the receiver nor the converter; the assertion reports
        // it and the caller gives up.
        VLN_ASSERT(false);
        return 0;
    }

    // A front decoder may have no audio side, in which case no source change callback is set and
    // the chip is still added.
    XIDecoderAudio* audio = front->GetAudioSide();
    if (audio != nullptr)
        audio->SetAudioSourceChangeCallback(XAudioIn::ReceiveSourceChanged, &input);
    if (!VLN_ASSERT(input.AddDecoder(front) >= 0))
        return 0;
    // Links the FPGA decoder to the chip that feeds it, the counterpart of SetNextEncoder on the
    // output side. The input knows both decoders, and the FPGA decoder knows its source.
    fpgaDecoder.AddExternalDecoder(front);
    return 1;
}
