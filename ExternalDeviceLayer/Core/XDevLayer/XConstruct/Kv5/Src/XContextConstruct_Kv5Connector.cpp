// The connectors of the board (their records, hot-plug lines, DDC buses and
// the EDID stores of their inputs) and the Lumetta UHD clock generator: the
// last builders of the device stage.
//
// One XConnector per connector element: its record from the element and the
// channels the channel builders attached under its id; its hot-plug line (the
// description's, else the device's virtual pin) with the active level its name
// gives; its DDC bus (the description's, else the device's); the DDC chunk size
// (8 bytes towards a monitor, none otherwise); and, for an HDMI input, the
// EDID store its receiver serves: the EDID microcontroller, on a Brisa input
// board the EEPROM behind the FPGA when no microcontroller answers, or an
// FPGA's EDID buffer for the DisplayPort receivers.
#include "XContextConstruct_Kv5.h"

#include "CMString.h"
#include "OsServices.h"
#include "VlnAssert.h"
#include "VlnTools.h"
#include "XAudioIn.h"
#include "XAudioOut.h"
#include "XBoard.h"
#include "XConnector.h"
#include "XContext.h"
#include "XDdcThruDP501.h"
#include "XDevClkGenLumettaUHD.h"
#include "XDevDecoder.h"
#include "XDevDecoderAdv7619.h"
#include "XDevEdidMicroController.h"
#include "XDevEncoderDP501.h"
#include "XDevFpga.h"
#include "XDevFpgaClient.h"
#include "XDevSplitterLT86102SX.h"
#include "XI2cEdidEeprom.h"
#include "XI2cEdidEepromMC.h"
#include "XIoVirtPinAdv.h"
#include "XIoVirtPinDp.h"
#include "XPins10Helper.h"
#include "XServicesCore.h"
#include "XVideoIn.h"
#include "XVideoOut.h"

namespace
{
// The vendor ID fills the low 16 bits and 0x4000 the high 16, so BuildClockGenLumettaUHD can
// compare the whole 32-bit subsystem ID at once.
constexpr uint32_t sc_uiLumettaUHDBoard = (0x4000u << 16) | VLN_PCI_VENDOR_ID;
constexpr unsigned int sc_uiRecordSize = sizeof(tagLBoard_ConnectorInfo);
// The record's flag bits: the channels a connector carries.
constexpr uint32_t sc_uiFlagVideoIn = 1u << 0;
// These bits are ordered differently from SInOutElem::uiFlags, where 1 is video out, 2 video in, 4
// audio out and 8 audio in. Here 1 is video in and 2 is video out, so the two sets must not be
// mixed; FillConnectorRecord translates between them.
constexpr uint32_t sc_uiFlagVideoOut = 1u << 1;
constexpr uint32_t sc_uiFlagAudioIn = 1u << 2;
constexpr uint32_t sc_uiFlagAudioOut = 1u << 3;
// DDC transfers towards a monitor go in 8-byte chunks.
constexpr int sc_iOutputDdcChunk = 8;
constexpr int sc_iNoDdcChunk = -1;
// The board-FPGA address of an EDID EEPROM's write-enable register.
constexpr unsigned int sc_uiEepromFpgaAddress = 0xD0;
// Where a Brisa input board keeps the EDID EEPROMs of its four HDMI inputs
// when no EDID microcontroller answers.
constexpr uint8_t sc_ucFallBackEepromAddress = 0xA6;

// The name comes from the bus name alone, with a constant 0 at the end: a bus called "I2C4" gives
// "DDC_I2C4_0".
CMString DdcName(const XI2c& bus)
{
    CMString name;
    name.Format("DDC_%s_%d", static_cast<const char*>(bus.GetName()), 0);
    return name;
}

// Only a lower-case final 'n' counts, so "HPD1n" gives 1 and "HPD1N" gives 0. The length test
// comes first because an empty name has no last character to index.
int EndsWithN(const CMString& name)
{
    const int length = name.GetLength();
    return length > 0 && static_cast<const char*>(name)[length - 1] == 'n' ? 1 : 0;
}
} // namespace

// Returns 0 at the first element that cannot be served; connectors already added stay with the
// board. The channel and device builders must have run before, since the helpers read m_oInOutMap
// and m_oDeviceMap.
int XContextConstructKv5::BuildConnector(XContext& context, CIoPinMap& pins, CI2cInfoMap& buses)
{
    XBoard* board = context.m_poBoard;
    if (!VLN_ASSERT(board != nullptr))
        return 0;
    tagPins10Connector element{};
    for (uint32_t index = 0; XPins10Helper::GetPinsConnector(m_pui8Pins, m_uiPinsSize, index, &element); ++index)
    {
        tagLBoard_ConnectorInfo record{};
        if (!FillConnectorRecord(element, record))
            return 0;
        const CMString name = ElementName(element.szName);

        tagPins10DeviceI2c first{};
        tagPins10DeviceI2c second{};
        // A failed lookup puts the element back to zero, so its usKind is 0.
        // BuildConnectorDevicePart then falls into its default case, and a connector without a
        // device is still built.
        if (!XPins10Helper::GetPinsI2cDeviceById(m_pui8Pins, m_uiPinsSize, element.usDeviceId, &first))
            first = tagPins10DeviceI2c{};
        if (!XPins10Helper::GetPinsI2cDeviceById(m_pui8Pins, m_uiPinsSize, element.usEdidDeviceId, &second))
            second = tagPins10DeviceI2c{};
        // The helpers and the XConnector constructor dereference these two pointers without
        // testing them again, so the check has to stay ahead of both.
        if (!VLN_ASSERT(context.m_poServices != nullptr && context.m_poServicesCore != nullptr))
            return 0;

        SConnectorParts parts{};
        // The choice follows the record's flag, not the raw description: the bit is set only if a
        // video output is attached and the element declares it. A connector with no channels
        // therefore gets -1. The splitter case may still change the value.
        parts.iChunkSize = (record.ucLinkFlags & sc_uiFlagVideoOut) != 0 ? sc_iOutputDdcChunk : sc_iNoDdcChunk;
        // This must run before the description's bus and line are looked at, because those
        // overwrite what the device supplied.
        if (!BuildConnectorDevicePart(context, element, name, record, first, second, buses, parts))
            return 0;

        // The description's own bus and line take precedence over the device's.
        if (element.usDdcBusId != 0)
        {
            XI2cInfoTag info{};
            if (!VLN_ASSERT(buses.Lookup(element.usDdcBusId, info) && info.poI2c != nullptr))
                return 0;
            // Only the bus is replaced. An override object that the device part stored in
            // poOverride stays and still goes to the connector.
            parts.poDdcBus = info.poI2c;
        }
        // A device's own virtual pin keeps this active-high default; only a line named by the
        // description has its name examined.
        XIoPin::EPinState active = XIoPin::eStateHigh;
        if (element.usHotPlugId != 0)
        {
            // An id that names no line cannot be served: the board is refused
            // rather than given a connector without its hot-plug line.
            XIoPin* pin = nullptr;
            if (!VLN_ASSERT(pins.Lookup(element.usHotPlugId, pin) && pin != nullptr))
                return 0;
            parts.poHotPlug = pin;
            // Both edges are needed, since plugging in and unplugging move the line in opposite
            // directions.
            pin->SetInterruptPolarity(XIoPin::ePolarityBoth);
            active = EndsWithN(pin->GetName()) ? XIoPin::eStateLow : XIoPin::eStateHigh;
        }

        XConnector* connector = new XConnector(record, *context.m_poServicesCore, parts.poHotPlug, parts.poDdcBus,
                                               parts.poOverride, active, parts.iChunkSize);
        // The board takes ownership only when it returns 0. A refused connector is deleted here
        // and the loop goes on with the next element, so a refusal does not fail the build.
        if (board->AddConnector(connector) != 0)
            delete connector;
    }
    return 1;
}

// Link flags are the intersection of what the channel map holds and what the element declares. For
// example, map flags 5 (video out and audio out) with declared flags 2 give ucLinkFlags 2: the
// audio index is stored, but its flag is not.
int XContextConstructKv5::FillConnectorRecord(const tagPins10Connector& element, tagLBoard_ConnectorInfo& record)
{
    // The link flags are built with |= further down and the indices are set only for attached
    // channels, so the record has to start from zero.
    VlnTools_memset(&record, 0, sizeof(record));
    record.uiSize = sc_uiRecordSize;
    record.uiKind = element.usKind;
    // This copies a fixed number of bytes, not a string, so the element's name field must be at
    // least as large as the record's.
    VlnTools_memcpy(record.szName, element.szName, sizeof(record.szName));
    record.ucDdcFlags = static_cast<uint8_t>(element.uiDdcFlags & 3u);

    SInOutElem channels{};
    // A connector with no channels under its id is valid: the record goes out with no link flags
    // and zero indices.
    if (!m_oInOutMap.Lookup(element.usId, channels))
        return 1;
    const uint32_t declared = element.uiLinkFlags;
    // Flag 1 is tested first, so an entry marked as both output and input is recorded as an
    // output. The audio pair below works the same way and is independent of the video pair.
    if ((channels.uiFlags & 1u) != 0)
    {
        if (!VLN_ASSERT(channels.poVideo != nullptr))
            return 0;
        // The map holds a base pointer, and only the flag tells which class is behind it. Whoever
        // fills the map must set the flag that matches the object, or this static_cast yields a
        // wrong type.
        record.uiVideoOutIndex = static_cast<XVideoOut*>(channels.poVideo)->GetIndex();
        // The index is stored even when the element does not declare the channel, so readers must
        // test the flag before they use the index.
        record.ucLinkFlags |= static_cast<uint8_t>(declared & sc_uiFlagVideoOut);
    }
    else if ((channels.uiFlags & 2u) != 0)
    {
        if (!VLN_ASSERT(channels.poVideo != nullptr))
            return 0;
        record.uiVideoInIndex = static_cast<XVideoIn*>(channels.poVideo)->GetIndex();
        record.ucLinkFlags |= static_cast<uint8_t>(declared & sc_uiFlagVideoIn);
    }
    if ((channels.uiFlags & 4u) != 0)
    {
        if (!VLN_ASSERT(channels.poAudio != nullptr))
            return 0;
        record.uiAudioOutIndex = static_cast<XAudioOut*>(channels.poAudio)->GetIndex();
        record.ucLinkFlags |= static_cast<uint8_t>(declared & sc_uiFlagAudioOut);
    }
    else if ((channels.uiFlags & 8u) != 0)
    {
        if (!VLN_ASSERT(channels.poAudio != nullptr))
            return 0;
        record.uiAudioInIndex = static_cast<XAudioIn*>(channels.poAudio)->GetIndex();
        record.ucLinkFlags |= static_cast<uint8_t>(declared & sc_uiFlagAudioIn);
    }
    return 1;
}

// The kind of the first device selects the case, and for receivers the kind of the second selects
// the EDID store. Each case writes only the parts it can supply; the rest keep the caller's
// values. A return of 1 with nothing written is a normal result.
int XContextConstructKv5::BuildConnectorDevicePart(XContext& context, const tagPins10Connector& element,
                                                   const CMString& name, const tagLBoard_ConnectorInfo& record,
                                                   const tagPins10DeviceI2c& first, const tagPins10DeviceI2c& second,
                                                   CI2cInfoMap& buses, SConnectorParts& parts)
{
    switch (first.usKind)
    {
        case 6: // DP501 transmitter
        {
            XDevEncoderDP501* encoder = nullptr;
            if (!VLN_ASSERT(GetXDevTypeFromMap(m_oDeviceMap, first.usId, XDev::eTypeEncoder, encoder)))
                return 0;
            parts.poDdcBus = encoder->GetDdc();
            parts.poHotPlug = encoder->GetVirtPin();
            return 1;
        }
        case 7: // ADV7619 receiver
        {
            XDevDecoderAdv7619* receiver = nullptr;
            // BuildVideoIn enters the receiver in m_oDeviceMap under its element id, so the video
            // inputs have to be built before the connectors.
            if (!VLN_ASSERT(GetXDevTypeFromMap(m_oDeviceMap, first.usId, XDev::eTypeDecoder, receiver)))
                return 0;
            // The hot-plug pin is taken before the EDID store is chosen, so a receiver with
            // neither kind of store still supplies it.
            parts.poHotPlug = receiver->GetVirtPin();
            if (second.usKind == 14)
                return BuildEdidMicroController(context, element, name, *receiver, first, second, buses, parts);
            if (second.usKind == 8)
                return BuildEdidEeprom(context, *receiver, first, second, buses, parts);
            return 1;
        }
        case 15: // LT86102SX splitter
        {
            XDevSplitterLT86102SX* splitter = nullptr;
            if (!VLN_ASSERT(GetXDevTypeFromMap(m_oDeviceMap, first.usId, XDev::eTypeSplitter, splitter)))
                return 0;
            parts.poDdcBus = splitter->GetDdcBus(0);
            // This cancels the 8-byte chunk the caller chose for a video output, so transfers
            // through the splitter's bus are not split.
            parts.iChunkSize = sc_iNoDdcChunk;
            // The splitter supplies no hot-plug pin. Without a line in the description the
            // connector is still built, and this message is the only sign of it.
            if (element.usHotPlugId == 0)
                OsServices::WriteMsg("Un supported hpd from lonthium splitter for connector %s\n",
                                     static_cast<const char*>(name));
            return 1;
        }
        case 19:
        case 20: // DisplayPort receivers, with the EDID buffer of an FPGA
            if (second.usKind != 18)
                return 1;
            return BuildFpgaEdidBuffer(context, record, second, parts);
        default: // nothing to take from the device (ADV7842 and the rest)
            return 1;
    }
}

// Registering the controller doubles as the probe for its presence. If it succeeds, one
// XI2cEdidEepromMC serves as DDC bus, override and the receiver's EDID channel; if it fails, the
// work passes to BuildEdidEeprom with a made-up element.
int XContextConstructKv5::BuildEdidMicroController(XContext& context, const tagPins10Connector& element,
                                                   const CMString& name, XDevDecoderAdv7619& receiver,
                                                   const tagPins10DeviceI2c& first, const tagPins10DeviceI2c& second,
                                                   CI2cInfoMap& buses, SConnectorParts& parts)
{
    XI2cInfoTag info{};
    if (!VLN_ASSERT(buses.Lookup(second.usBusId, info) && info.poI2c != nullptr))
        return 0;
    XI2c& bus = *info.poI2c;
    XDevEdidMicroController* controller = new XDevEdidMicroController(*context.m_poServices, bus, bus.GetMaxFreqInHz(),
                                                                      second.usMiscIoId, second.aucAddresses[0]);
    if (context.RegisterDevice(controller) != 0)
    {
        // No microcontroller answers: a Brisa input board keeps the input's
        // EDID in an EEPROM behind its FPGA instead.
        OsServices::WriteMsg("FallBack On Edid Eeprom for Connector %s\n", static_cast<const char*>(name));
        XDevFpga* fpga = static_cast<XDevFpga*>(context.GetXDevice(XDev::eTypeFpga, 0));
        if (!VLN_ASSERT(fpga != nullptr && fpga->IsBrisaIn()))
            return 0;
        // The arithmetic below covers four inputs only, so any other connector id is refused.
        if (!VLN_ASSERT(element.usId >= 1 && element.usId <= 4))
            return 0;
        // Starting from a copy keeps the fields that are not replaced and leaves the description's
        // element untouched.
        tagPins10DeviceI2c eeprom = second;
        eeprom.usKind = 8;
        // Ids 1 and 2 use bus 4, ids 3 and 4 use bus 5, and the next line numbers the two on each
        // bus 0 and 1. Connector 3, for instance, gets bus 5 and usMiscIoId (3 - 1) & 1 = 0.
        eeprom.usBusId = element.usId <= 2 ? 4 : 5;
        eeprom.usMiscIoId = static_cast<uint16_t>((element.usId - 1u) & 1u);
        eeprom.aucAddresses[0] = sc_ucFallBackEepromAddress;
        return BuildEdidEeprom(context, receiver, first, eeprom, buses, parts);
    }
    // The map entry is made only after registration has succeeded, so the fallback path leaves no
    // controller behind under this id.
    m_oDeviceMap[second.usId] = controller;
    unsigned int access = 0;
    if (!VLN_ASSERT(controller->GetEepromAccessRegister(access) >= 0))
        return 0;
    XI2cEdidEepromMC* ddc = new XI2cEdidEepromMC(*context.m_poServices, DdcName(bus), *controller, access, bus);
    if (!VLN_ASSERT(context.RegisterI2cBus(ddc) == 0) || !VLN_ASSERT(context.RegisterEnumerableI2cBus(ddc) == 0))
        return 0;
    receiver.SetEdidChannel(ddc);
    parts.poDdcBus = ddc;
    // Only this path offers an override among the ADV7619 stores; BuildEdidEeprom leaves
    // poOverride as it was.
    parts.poOverride = ddc;
    return 1;
}

// Works both for an EEPROM in the description and for the element the fallback makes up. The
// EEPROM sits behind the FPGA, so the FPGA port serving the receiver is found first, through the
// map element that names the receiver.
int XContextConstructKv5::BuildEdidEeprom(XContext& context, XDevDecoderAdv7619& receiver,
                                          const tagPins10DeviceI2c& first, const tagPins10DeviceI2c& eeprom,
                                          CI2cInfoMap& buses, SConnectorParts& parts)
{
    tagPins10Maps map{};
    bool found = false;
    // Testing found before the call keeps the matching map: once it is set, GetPinsMap is not
    // called again and cannot overwrite the element.
    for (uint32_t index = 0; !found && XPins10Helper::GetPinsMap(m_pui8Pins, m_uiPinsSize, index, &map); ++index)
        found = map.usDeviceId == first.usId;
    if (!VLN_ASSERT(found))
        return 0;
    tagPins10DeviceI2c port{};
    XDevFpga* fpga = nullptr;
    if (!GetPortElement(map, port, fpga))
        return 0;
    XI2cInfoTag eepromBus{};
    XI2cInfoTag receiverBus{};
    XI2cInfoTag portBus{};
    // Three buses are involved: the EEPROM's, the receiver's and that of the FPGA port, which is
    // used with the write-enable register address. Each is looked up on its own, as their ids come
    // from different elements.
    if (!VLN_ASSERT(buses.Lookup(eeprom.usBusId, eepromBus) && eepromBus.poI2c != nullptr) ||
        !VLN_ASSERT(buses.Lookup(first.usBusId, receiverBus) && receiverBus.poI2c != nullptr) ||
        !VLN_ASSERT(buses.Lookup(port.usBusId, portBus) && portBus.poI2c != nullptr))
        return 0;
    XI2c& bus = *eepromBus.poI2c;
    XI2cEdidEeprom* ddc = new XI2cEdidEeprom(*fpga, DdcName(bus), receiver, eeprom.usMiscIoId, eeprom.aucAddresses[0],
                                             bus, *receiverBus.poI2c, first.aucAddresses[6], bus.GetMaxFreqInHz(),
                                             *portBus.poI2c, sc_uiEepromFpgaAddress);
    if (!VLN_ASSERT(context.RegisterI2cBus(ddc) == 0) || !VLN_ASSERT(context.RegisterEnumerableI2cBus(ddc) == 0))
        return 0;
    receiver.SetEdidChannel(ddc);
    parts.poDdcBus = ddc;
    return 1;
}

// Links the FPGA's EDID buffer to the decoder of the connector's video input, so the input and its
// decoders must already exist.
int XContextConstructKv5::BuildFpgaEdidBuffer(XContext& context, const tagLBoard_ConnectorInfo& record,
                                              const tagPins10DeviceI2c& store, SConnectorParts& parts)
{
    XDevFpga* fpga = nullptr;
    if (!VLN_ASSERT(store.usFpgaId != 0 && GetXDevTypeFromMap(m_oDeviceMap, store.usFpgaId, XDev::eTypeFpga, fpga)))
        return 0;
    XDevFpgaClient* client = fpga->GetFpgaClient();
    // Without the video-in flag the index in the zeroed record would be 0 and would silently
    // select the first input.
    if (!VLN_ASSERT(client != nullptr) || !VLN_ASSERT((record.ucLinkFlags & sc_uiFlagVideoIn) != 0))
        return 0;
    XVideoIn* input = context.GetVideoIn(record.uiVideoInIndex);
    // BuildVideoIn adds the FPGA decoder before the external receiver, and decoder 0 is expected
    // to be that one. A missing input or an empty decoder list gives null, which the cast passes
    // on, so one check below covers all these cases.
    XDevDecoder* decoder = input != nullptr && input->GetDecoderCount() > 0 ? input->GetDecoder(0) : nullptr;
    XIDecoderVideo* video = dynamic_cast<XIDecoderVideo*>(decoder);
    if (!VLN_ASSERT(video != nullptr) || !VLN_ASSERT(store.usMiscIoId != 0))
        return 0;
    XIoPin* hotPlugOut = video->GetHotPlugOutPin();
    // The decoder is made dependent on the client in the same way as the client depends on the
    // clock chip in BuildClockGenLumettaUHD, so the client comes first at reset.
    decoder->AddResetDependancy(*client);
    XDdcEdid* ddc = nullptr;
    XEdidOverrideCtrl* control = nullptr;
    // Buffer ids count from 1 in the description: id 1 selects buffer 0. Id 0 was refused above,
    // since subtracting 1u would wrap to the largest unsigned value. Only ddc is checked
    // afterwards; control may come back null.
    client->GetDdcEdid(store.usMiscIoId - 1u, ddc, control);
    if (!VLN_ASSERT(ddc != nullptr))
        return 0;
    ddc->SetHpdOutIoPin(hotPlugOut);
    parts.poDdcBus = ddc;
    parts.poOverride = control;
    return 1;
}

// Any other board returns LStatus_OK with nothing built. On the Lumetta UHD board, a missing
// element, bus or FPGA client is a failure.
LStatus XContextConstructKv5::BuildClockGenLumettaUHD(XContext& context)
{
    if (!VLN_ASSERT(context.m_poBoard != nullptr && context.m_poServices != nullptr))
        return LStatus_FAIL;
    if (context.m_poBoard->GetPciSubSystemId() != sc_uiLumettaUHDBoard)
        return LStatus_OK;
    tagPins10DeviceI2c element{};
    bool found = false;
    // The scan stops at the first element of kind 9 and, because found is tested first, leaves
    // that element in place for the code below.
    for (uint32_t index = 0; !found && XPins10Helper::GetPinsI2cDevice(m_pui8Pins, m_uiPinsSize, index, &element);
         ++index)
        found = element.usKind == 9;
    if (!VLN_ASSERT(found))
        return LStatus_FAIL;
    XI2cInfoTag info{};
    if (!VLN_ASSERT(m_oI2cInfoMap.Lookup(element.usBusId, info) && info.poI2c != nullptr))
        return LStatus_FAIL;
    XDevClkGen_LumettaUHD* clockGen =
        new XDevClkGen_LumettaUHD(*info.poI2c, element.aucAddresses[0], *context.m_poServices);
    if (!VLN_ASSERT(context.RegisterDevice(clockGen) == 0))
        return LStatus_FAIL;
    m_oDeviceMap[element.usId] = clockGen;
    XDevFpga* fpga = static_cast<XDevFpga*>(context.GetXDevice(XDev::eTypeFpga, 0));
    XDevFpgaClient* client = fpga != nullptr ? fpga->GetFpgaClient() : nullptr;
    if (!VLN_ASSERT(client != nullptr))
        return LStatus_FAIL;
    // The client is reset after the clock chip it runs on.
    client->AddResetDependancy(*clockGen);
    return LStatus_OK;
}
