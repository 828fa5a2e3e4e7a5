// The video-input builder of the Kv5 construction object: one capture channel
// per FPGA video-input map element, with its video-input engine, the FPGA
// decoder chosen by the FPGA's identity (or, on the IpKvm FPGAs, by the input
// module the FPGA reports) and the receiver in front of it.
#include "XContextConstruct_Kv5.h"

#include "CMString.h"
#include "OsServices.h"
#include "VlnAssert.h"
#include "VlnTools.h"
#include "XContext.h"
#include "XDevCoreInit.h"
#include "XDevDecoderAdv7619.h"
#include "XDevDecoderAdv7842.h"
#include "XDevDecoderDpMega.h"
#include "XDevDecoderDpXil.h"
#include "XDevDecoderFpga.h"
#include "XDevDecoder_FpgaLumettaUHD.h"
#include "XDevDecoderStdp4020.h"
#include "XDevFpga.h"
#include "XDevFpgaBrg.h"
#include "XDevFpgaBrgPort.h"
#include "XDevFpgaIoMngt.h"
#include "XDevHmc.h"
#include "XDevVinKv5Basic.h"
#include "XFpgaPortKv5.h"
#include "XI2c.h"
#include "XI2cDev.h"
#include "XIoPin.h"
#include "XPins10Helper.h"
#include "XVideoIn.h"

namespace
{
// Both kinds pass the filter in BuildVideoIn, but a master map fails the build later, after its
// input has been registered.
constexpr uint16_t sc_usMapFpgaSlaveInput = 5;
constexpr uint16_t sc_usMapFpgaMasterInput = 6;
// This kind and the next come from the I2C device element, not from the map element, so their
// values have nothing to do with the two above.
constexpr uint16_t sc_usDeviceAdv7619 = 7;
constexpr uint16_t sc_usDeviceAdv7842 = 10;
constexpr unsigned int sc_uiMaxFpgaPort = 4;
constexpr unsigned int sc_uiFpgaIoTimeoutMs = 20000;

// Returns null both for an unknown id and for an id stored with a null pin. The caller decides
// whether that matters: a reset line must exist, while an interrupt line may be missing.
XIoPin* LookupPin(const XContextConstructKv5::CIoPinMap& pins, uint32_t id)
{
    XIoPin* pin = nullptr;
    return pins.Lookup(id, pin) ? pin : nullptr;
}
} // namespace

// Each row is type, subtype and the size of that module's block, which is the distance to the next
// module's header. GetFpgaIoData cannot step over a module that has no row, so a new module type
// needs one here, and each type and subtype pair may appear only once.
const XContextConstructKv5::SFpgaIoModSize XContextConstructKv5::msc_aoFpgaIoModSizeLookup[11] = {
    {0, 0, 128}, {0, 1, 256}, {0, 2, 256}, {0, 3, 256}, {1, 0, 128}, {1, 1, 128},
    {1, 2, 128}, {1, 3, 128}, {2, 0, 128}, {2, 1, 256}, {3, 0, 128},
};

// Finds module n by walking the FPGA's chain of module headers from the first base and adding each
// module's size. If modules 0 and 1 have the pairs 0/0 and 0/1, module 2 starts 128 + 256 = 384
// past the first base. Returns 0 on a bus error or an unknown header.
template <class TSubType>
int XContextConstructKv5::GetFpgaIoData(const XDevFpga& fpga, XI2c& bus, unsigned int address, unsigned int n,
                                        uint32_t& base, EFpgaIoModType& type, TSubType& subtype)
{
    // The old model has fixed slots 128 apart, so nothing is read: n = 0 gives 0x4000 and n = 1
    // gives 0x4080. Type and subtype are reported as 0.
    if (fpga.IsOldBrgModel())
    {
        base = (n + 128u) << 7;
        type = static_cast<EFpgaIoModType>(0);
        subtype = static_cast<TSubType>(0);
        return 1;
    }
    uint32_t at = sc_uiFpgaIoModFirstBase;
    // The loop has no end condition of its own. It stops when module n is reached, when the bus
    // fails or when a header matches no row.
    for (unsigned int k = 0;; ++k)
    {
        unsigned char header[2] = {};
        unsigned int session = 0;
        // The session is opened anew for each header, so the bus is not held for the whole walk.
        if (bus.Open(session, bus.GetMaxFreqInHz(), sc_uiFpgaIoTimeoutMs) != LStatus_OK)
            return 0;
        const LStatus first = bus.Read(session, address, 2, at, &header[0], 1);
        // The second read is skipped when the first fails and takes over its status. The session
        // is closed before either status is tested, so a failed read does not leave it open.
        const LStatus second = first == LStatus_OK ? bus.Read(session, address, 2, at + 1, &header[1], 1) : first;
        bus.Close(session);
        if (first != LStatus_OK || second != LStatus_OK)
            return 0;
        const SFpgaIoModSize* row = nullptr;
        for (const SFpgaIoModSize& candidate : msc_aoFpgaIoModSizeLookup)
            if (candidate.uiType == header[0] && candidate.uiSubType == header[1])
                row = &candidate;
        // This is tested before the index, so module n itself must also have a known header, even
        // though its size is not needed.
        if (row == nullptr)
            return 0;
        if (k == n)
        {
            base = at;
            type = static_cast<EFpgaIoModType>(header[0]);
            subtype = static_cast<TSubType>(header[1]);
            return 1;
        }
        at += row->uiSize;
    }
}

// The template's body is in this source file, so other source files can link only to the versions
// instantiated here. Use with another subtype needs its own line.
template int XContextConstructKv5::GetFpgaIoData<XContextConstructKv5::EFpgaIoVideoInSubType>(
    const XDevFpga&, XI2c&, unsigned int, unsigned int, uint32_t&, EFpgaIoModType&, EFpgaIoVideoInSubType&);

// For each matching map element the order is input, capture engine, FPGA decoder, receiver, then
// the entry in the channel map. Each step takes objects made by the earlier ones. The first
// failure returns 0, and what was registered until then stays in the context.
int XContextConstructKv5::BuildVideoIn(XContext& context, CIoPinMap& pins, CI2cInfoMap& buses)
{
    // Counts only the video-input maps, so inputs are numbered from 0 without gaps, whatever other
    // kinds of map lie between them.
    unsigned int built = 0;
    tagPins10Maps map{};
    for (uint32_t index = 0; XPins10Helper::GetPinsMap(m_pui8Pins, m_uiPinsSize, index, &map); ++index)
    {
        if (map.usKind != sc_usMapFpgaSlaveInput && map.usKind != sc_usMapFpgaMasterInput)
            continue;
        XServices* services = context.m_poServices;
        // Port numbers in the map count from 1 and 0 is refused, because the subtractions below
        // would wrap. The names and lookups then use the zero-based values: FPGA port 1 with
        // bridge port 2 becomes "Port#0 - Brg#1".
        if (!VLN_ASSERT(map.ucFpgaPort != 0 && map.ucFpgaPort <= sc_uiMaxFpgaPort && map.ucBridgePort != 0 &&
                        services != nullptr))
            return 0;
        const unsigned int portIndex = map.ucFpgaPort - 1u;
        const unsigned int bridgePortIndex = map.ucBridgePort - 1u;

        CMString name;
        if (map.usKind == sc_usMapFpgaSlaveInput)
            name.Format("FPGA slave (Port#%d - Brg#%d)", static_cast<int>(portIndex), static_cast<int>(bridgePortIndex));
        else
            name.Format("FPGA master (Port#%d - Brg#%d)", static_cast<int>(portIndex),
                        static_cast<int>(bridgePortIndex));
        XVideoIn* input = new XVideoIn(*services, built, name);
        if (!VLN_ASSERT(context.RegisterVideoIn(input) == 0))
            return 0;
        ++built;

        XDevCoreInit* coreInit = context.GetInitDevice();
        XFpgaPortKv5* chipPort = dynamic_cast<XFpgaPortKv5*>(context.GetFpgaPort(portIndex));
        XDevFpgaBrg* bridge = nullptr;
        // The result is not tested here. The bridge pointer starts as null, and a null bridge
        // gives a null bridgePort, so the check below also covers the bridge that is dereferenced
        // later.
        GetXDevTypeFromMap(m_oDeviceMap, map.usDeviceId2, XDev::eTypeFpgaBrg, bridge);
        XDevFpgaBrgPort* bridgePort = bridge != nullptr ? bridge->GetBrgPort(bridgePortIndex) : nullptr;
        if (!VLN_ASSERT(coreInit != nullptr && chipPort != nullptr && bridgePort != nullptr))
            return 0;
        tagPins10DeviceI2c port{};
        XDevFpga* fpga = nullptr;
        if (!GetPortElement(map, port, fpga))
            return 0;

        // Capture through a master bridge port is not supported.
        if (!VLN_ASSERT(map.usKind == sc_usMapFpgaSlaveInput))
            return 0;
        XDevFpgaIoMngt* ioMngt = nullptr;
        // This map is keyed by the port number counted from 1, unlike GetFpgaPort above, which
        // takes the zero-based index.
        m_oFpgaIoMngtMap.Lookup(map.ucFpgaPort, ioMngt);
        XDevHmc* hmc = static_cast<XDevHmc*>(context.GetXDevice(XDev::eTypeHmc, 0));
        if (!VLN_ASSERT(ioMngt != nullptr && hmc != nullptr))
            return 0;
        // The engine gets static XVideoIn handlers with the input as their context pointer, so the
        // input must outlive it. It is made before the decoders because their constructors take
        // it.
        XDevVinKv5Basic* engine =
            new XDevVinKv5Basic(*services, *fpga, *chipPort, *bridge, *bridgePort, *ioMngt, *coreInit, *hmc,
                                XVideoIn::DecoderCaptureHandler, input, XVideoIn::CaptureRefusedHandler,
                                XVideoIn::CaptureAcceptedHandler);
        if (!VLN_ASSERT(context.RegisterDevice(engine) == 0))
            return 0;

        XI2cInfoTag portBus{};
        if (!VLN_ASSERT(buses.Lookup(port.usBusId, portBus) && portBus.poI2c != nullptr))
            return 0;
        XI2c& bus = *portBus.poI2c;
        const unsigned int address = port.aucAddresses[0];
        // A missing pin is not an error here; the decoders that take it may receive null.
        XIoPin* pin = LookupPin(pins, map.usMiscIoId);

        // Slots are 128 apart, and on newer models they start one later: bridge port 0 lies at
        // 0x4000 on the old model and at 0x4080 on the others. The IpKvm branch ignores this value
        // and uses the base found by GetFpgaIoData.
        const unsigned int base =
            fpga->IsOldBrgModel() ? (bridgePortIndex + 128u) << 7 : (bridgePortIndex + 1u + 128u) << 7;
        XDevDecoder* decoder = nullptr;
        XIDecoderVideo* videoSide = nullptr;
        // Sets both pointers from the same object: decoder for registration, videoSide as the
        // target for source changes from an ADV7619.
        auto family = [&](XDevDecoderFpga* made) {
            decoder = made;
            videoSide = made;
        };
        if (fpga->IsPellHdmiIn())
            family(new XDevDecoderFpgaDevKit(*services, *fpga, *bridge, base, address, bus, engine, nullptr,
                                             XVideoIn::ReceiveSourceChange, input));
        else if (fpga->IsDaz1())
            family(new XDevDecoderFpgaDaz1(*services, *fpga, *bridge, base, address, bus, engine, nullptr,
                                           XVideoIn::ReceiveSourceChange, input));
        else if (fpga->IsBrisaIn())
            family(new XDevDecoderFpgaBrisa(*services, *fpga, *bridge, base, address, bus, engine, nullptr,
                                            XVideoIn::ReceiveSourceChange, input));
        else if (fpga->IsOstrel40())
            family(new XDevDecoderFpgaOstrel40(*services, *fpga, *bridge, base, address, bus, engine, nullptr,
                                               XVideoIn::ReceiveSourceChange, input));
        else if (fpga->IsLumettaUHD())
        {
            // Stays 0 when the map names no device; otherwise the decoder is told which kind of
            // receiver stands in front of it.
            unsigned short inputKind = 0;
            if (map.usDeviceId != 0)
            {
                tagPins10DeviceI2c front{};
                if (!VLN_ASSERT(
                        XPins10Helper::GetPinsI2cDeviceById(m_pui8Pins, m_uiPinsSize, map.usDeviceId, &front)))
                    return 0;
                inputKind = front.usKind;
            }
            XDevDecoderFpgaLumettaUHD* made =
                new XDevDecoderFpgaLumettaUHD(*services, *fpga, *bridge, base, address, bus, engine, inputKind, pin,
                                              XVideoIn::ReceiveSourceChange, input);
            decoder = made;
            videoSide = made;
        }
        else if (fpga->IsIpKvmInF0() || fpga->IsIpKvmInF1())
        {
            uint32_t moduleBase = 0;
            EFpgaIoModType type = eFpgaIoModTypeVideoIn;
            EFpgaIoVideoInSubType subtype = eFpgaIoVideoInSubType0;
            if (!VLN_ASSERT(GetFpgaIoData(*fpga, bus, address, bridgePortIndex, moduleBase, type, subtype)))
                return 0;
            // Only two subtypes have a decoder. With any other, the pointer stays null and the
            // check after the chain fails the build.
            if (subtype == eFpgaIoVideoInSubTypeDp12)
            {
                decoder = new XDevDecoderDpXil(*services, *fpga, *bridge, moduleBase, address, bus, engine, pin,
                                               XVideoIn::ReceiveSourceChange, input);
            }
            else if (subtype == eFpgaIoVideoInSubTypeStdp4020)
            {
                tagPins10DeviceI2c element{};
                XI2cInfoTag elementBus{};
                XIoPin* power = nullptr;
                // The terms are evaluated left to right, each relying on the one before: the bus
                // lookup needs the element, and so does the power pin, which is assigned inside
                // the condition itself.
                if (!VLN_ASSERT(
                        XPins10Helper::GetPinsI2cDeviceById(m_pui8Pins, m_uiPinsSize, map.usDeviceId, &element) &&
                        buses.Lookup(element.usBusId, elementBus) && elementBus.poI2c != nullptr &&
                        (power = LookupPin(pins, element.usMiscIoId)) != nullptr))
                    return 0;
                XIoPinCtrl* powerCtrl = new XIoPinCtrl(*power, XIoPin::eStateLow, XIoPin::eStateHigh);
                context.RegisterEnableIoPin(powerCtrl);
                XDevDecoderStdp4020* stdp =
                    new XDevDecoderStdp4020(*services, ElementName(element.szName), *elementBus.poI2c,
                                            elementBus.poI2c->GetMaxFreqInHz(), element.aucAddresses[0], *powerCtrl);
                // The chip is registered before the decoder that holds a reference to it, and the
                // reset dependency below keeps the same order at reset.
                if (!VLN_ASSERT(context.RegisterDevice(stdp) == 0))
                    return 0;
                decoder = new XDevDecoderDpMega(*services, *fpga, *bridge, *stdp, moduleBase, address, bus, engine,
                                                pin, XVideoIn::ReceiveSourceChange, input);
                decoder->AddResetDependancy(*stdp);
            }
            if (decoder != nullptr)
                videoSide = decoder->GetVideoSide();
        }
        if (!VLN_ASSERT(decoder != nullptr))
            return 0;
        // The FPGA decoder goes into the input before the receiver does. BuildFpgaEdidBuffer
        // relies on this when it asks the input for decoder 0.
        if (!VLN_ASSERT(context.RegisterDevice(decoder) == 0) || !VLN_ASSERT(input->AddDecoder(decoder) == 0))
            return 0;

        // The receiver in front of the FPGA.
        tagPins10DeviceI2c front{};
        XI2cInfoTag frontBus{};
        // Every input needs a device element with a known bus, even if its kind is not one of the
        // two receivers built below. Such other kinds pass through without a receiver.
        if (!VLN_ASSERT(map.usDeviceId != 0 &&
                        XPins10Helper::GetPinsI2cDeviceById(m_pui8Pins, m_uiPinsSize, map.usDeviceId, &front) &&
                        buses.Lookup(front.usBusId, frontBus) && frontBus.poI2c != nullptr))
            return 0;
        XDevDecoder* receiver = nullptr;
        if (front.usKind == sc_usDeviceAdv7619 || front.usKind == sc_usDeviceAdv7842)
        {
            XIoPin* reset = LookupPin(pins, front.usMiscIoId);
            if (!VLN_ASSERT(reset != nullptr))
                return 0;
            // Unlike the reset line, this one is not checked, so the receiver may be built with a
            // null interrupt pin.
            XIoPin* interrupt = LookupPin(pins, front.usMiscIoId2);
            // The Pell HDMI-input board and the ADV7842 boards hold the
            // receiver in reset with the line high.
            const bool resetHigh = front.usKind == sc_usDeviceAdv7842 || fpga->IsPellHdmiIn();
            // The first state holds the receiver in reset and the second releases it, so swapping
            // them would reverse the line's meaning.
            XIoPinCtrl* power = resetHigh ? new XIoPinCtrl(*reset, XIoPin::eStateHigh, XIoPin::eStateLow)
                                          : new XIoPinCtrl(*reset, XIoPin::eStateLow, XIoPin::eStateHigh);
            if (!VLN_ASSERT(context.RegisterEnableIoPin(power) == 0))
                return 0;
            XI2c& receiverBus = *frontBus.poI2c;
            // The addresses are passed by position, nine for the ADV7619 and twelve for the
            // ADV7842. BuildEdidEeprom picks entry 6 of the same array, so the order must stay the
            // same in both places.
            const uint8_t* a = front.aucAddresses;
            // The two receivers report source changes to different places: the ADV7619 to the FPGA
            // decoder's video side, the ADV7842 straight to the input.
            if (front.usKind == sc_usDeviceAdv7619)
                receiver = new XDevDecoderAdv7619(*services, ElementName(front.szName), *fpga, receiverBus,
                                                  receiverBus.GetMaxFreqInHz(), a[0], a[1], a[2], a[3], a[4], a[5],
                                                  a[6], a[7], a[8], *power, interrupt,
                                                  XIDecoderVideo::ReceiveSourceChange, videoSide);
            else
                receiver = new XDevDecoderAdv7842(*services, *fpga, receiverBus, receiverBus.GetMaxFreqInHz(), a[0],
                                                  a[1], a[2], a[3], a[4], a[5], a[6], a[7], a[8], a[9], a[10], a[11],
                                                  *power, interrupt, XVideoIn::ReceiveSourceChange, input);
            if (!VLN_ASSERT(context.RegisterDevice(receiver) == 0) || !VLN_ASSERT(input->AddDecoder(receiver) == 0))
                return 0;
            // BuildConnectorDevicePart later finds the receiver under this id to take its hot-plug
            // pin and attach the EDID store.
            m_oDeviceMap[map.usDeviceId] = receiver;
            if (!VLN_ASSERT(decoder->AddExternalDecoder(receiver) == 0))
                return 0;
        }

        // The connector this input serves.
        CInOutMap::CMPair* link = m_oInOutMap.PLookup(map.usId5);
        // Flag 2 marks a video input, as FillConnectorRecord reads it. An entry that already
        // exists without video keeps its other flags: 8 for audio in becomes 10. If a video
        // channel is already attached, the entry stays as it is and the first one wins.
        if (link == nullptr)
            m_oInOutMap[map.usId5] = SInOutElem{input, nullptr, 2};
        else if (link->m_value.poVideo == nullptr)
        {
            link->m_value.poVideo = input;
            link->m_value.uiFlags |= 2;
        }
    }
    // A description without any video-input map also ends here, so having no inputs counts as
    // success.
    return 1;
}
