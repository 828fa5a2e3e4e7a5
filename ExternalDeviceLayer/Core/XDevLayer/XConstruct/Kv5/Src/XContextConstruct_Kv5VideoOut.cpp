// The video outputs of a board: one XVideoOut per output map element with its
// display pipeline (pixel clock, CRTC requester, CRTC, DVO, cursor and overlay
// where the chip drives the output, the Daz1 output selector, the FPGA encoder
// and its DP501 transmitter), the board's genlock engine and external pixel
// clock, and the connector link of each output. Where the chip does not drive
// the output, its pipeline is the board clock, the FPGA requester and the
// FPGA's CRTC; board clocks and transmitters that several outputs share are
// built once. XContextConstructKv5VideoOutTest builds outputs from hand-made
// board descriptions.
#include "XContextConstruct_Kv5.h"

#include "CMString.h"
#include "VlnAssert.h"
#include "XContext.h"
#include "XDevCoreInit.h"
#include "XDevCrtcKv5.h"
#include "XDevCrtcRequesterDvo.h"
#include "XDevCrtcRequesterFpga.h"
#include "XDevCrtcRequesterKv5.h"
#include "XDevCrtc_FpgaBrisaOut.h"
#include "XDevCrtc_FpgaDaz1.h"
#include "XDevCrtc_FpgaDevKit.h"
#include "XDevCursorKv5.h"
#include "XDevDvoFpga.h"
#include "XDevDvoKv5.h"
#include "XDevEncoderDP501.h"
#include "XDevEncoderDummy.h"
#include "XDevEncoderFpga.h"
#include "XDevFpga.h"
#include "XDevFpgaBrg.h"
#include "XDevFpgaBrgPort.h"
#include "XDevFpgaIoMngt.h"
#include "XDevFpgaTessaro.h"
#include "XDevGenlockKv5.h"
#include "XDevHmc.h"
#include "XDevOverlayKv5.h"
#include "XDevPixClockKv5.h"
#include "XDevPixClockTiCdce913.h"
#include "XDevPixClock_Cascade.h"
#include "XDevPixClock_IDT8T49N283I.h"
#include "XDevPixClock_Xilinx.h"
#include "XDevSelectorFpgaDaz1.h"
#include "XFpgaPortKv5.h"
#include "XIoPin.h"
#include "XPins10Helper.h"
#include "XServices.h"
#include "XServicesCore.h"
#include "XVideoOut.h"

namespace
{
// Old Brisa output firmware has no Tessaro FPGA and its own external clock.
constexpr unsigned int sc_uiLastOldBrisaOutVersion = 0x20000;
// From the next firmware on a Brisa output FPGA drives its kind-3 outputs from
// an MMCM behind the board clock.
constexpr unsigned int sc_uiLastBrisaOutWithoutMmcm = 0x20207;
// From the next firmware on the Brisa output encoder has its own phase block.
constexpr unsigned int sc_uiLastBrisaOutOldPhase = 0x2021A;
// This Daz1-DVO firmware has its CRTC one block lower.
constexpr unsigned int sc_uiDaz1DvoLowCrtcVersion = 0x10D3A;
// 27 MHz. The chip's pixel clocks and the cascade of an FPGA clock with its MMCM both take this
// value, so changing it affects both kinds of output.
constexpr unsigned int sc_uiReferenceKHz = 27000;
// 0x4000 equals 128 << 7, the block just below the first one FpgaUnitBase can return (0x4080 for
// index 0). Selector and phase registers therefore do not overlap the unit blocks.
constexpr unsigned int sc_uiSelectorBase = 0x4000;
constexpr unsigned int sc_uiPhaseBase = 0x4000;
constexpr unsigned int sc_uiOtherEncoderBase = 0x4000;
// The probe and the clock built after it both use this address, so the clock talks to the same
// device that answered.
constexpr unsigned int sc_uiExtDevKitAddress = 0xF8;
constexpr unsigned int sc_uiExtBrisaAddress = 0xCA;
// The chip-driven outputs: every flag of the first byte, and bits 0, 1 and 3
// of the second.
constexpr uint8_t sc_ucChipCapsFlags = 0xFF;
constexpr uint8_t sc_ucChipCapsCapabilities = 0x0B;
// Set in a connector link's flags when its video output is filled in. It is or-ed into an existing
// link so that flags already there survive.
constexpr uint32_t sc_uiConnectorVideoOut = 1;

// The register block of FPGA unit n of a bridge port: 128 registers from
// (n + 129) << 7.
unsigned int FpgaUnitBase(unsigned int bridgePortIndex)
{
    // The index counts from zero while map elements count bridge ports from one, so callers
    // subtract one first. Bridge port 1 gives 129 << 7 = 0x4080 and bridge port 2 gives 130 << 7 =
    // 0x4100.
    return (bridgePortIndex + 129u) << 7;
}

// Map elements of other kinds are skipped without an error. Of the kinds accepted here, 1 and 18
// take the chip-driven branch and 3, 4 and 16 the FPGA branch.
bool IsOutputKind(uint16_t kind)
{
    return kind == 1 || kind == 3 || kind == 4 || kind == 16 || kind == 18;
}

// These kinds must also be listed in IsOutputKind, or their elements are dropped before this test
// is reached. They need a bridge port and a port element, which the chip-driven kinds can lack at
// this stage.
bool IsFpgaPathKind(uint16_t kind)
{
    return kind == 3 || kind == 4 || kind == 16;
}

// Map elements number ports from one and the names show them from zero, so FPGA port 1 is printed
// as Port#0. The subtraction is done in int, so an element without a bridge port gives -1 and not
// a huge number; the kind 1 and kind 18 names leave that value out.
CMString OutputName(const tagPins10Maps& map)
{
    const int port = static_cast<int>(map.ucFpgaPort) - 1;
    const int bridgePort = static_cast<int>(map.ucBridgePort) - 1;
    CMString name;
    switch (map.usKind)
    {
    case 1: name.Format("DVO - (Port#%d)", port); break;
    case 3: name.Format("FPGA slave (Port#%d - Brg#%d)", port, bridgePort); break;
    case 4: name.Format("FPGA master (Port#%d - Brg#%d)", port, bridgePort); break;
    case 16: name.Format("FPGA loop back (Input #%d)", port); break;
    default: name.Format("Dummy CRTC (Port#%d)", port); break;
    }
    return name;
}

// Registers a device right after its construction; 1, or 0 after an
// assertion report (the context keeps the device either way).
int Register(XContext& context, XDev* device)
{
    // Turns RegisterDevice's convention, where 0 means success, into the 1-for-success convention
    // of the build methods, so calls can be chained with || and stop at the first failure.
    return VLN_ASSERT(context.RegisterDevice(device) == 0) ? 1 : 0;
}
} // namespace

// Returns 1 when every output element was built, also when there are none, and 0 at the first
// failure. Nothing is rolled back: devices and outputs registered before the failure stay with the
// context. The device, I/O management, pin and bus maps must be filled beforehand, because the
// FPGAs, bridges and buses are looked up here and not created.
int XContextConstructKv5::BuildVideoOut(XContext& context)
{
    XServices* services = context.m_poServices;
    if (!VLN_ASSERT(services != nullptr && context.m_poServicesCore != nullptr))
        return 0;

    // Board-level set-up: the genlock engine and the external pixel clock.
    bool pellDpOut = false;
    bool oldBrisaOut = false;
    // The whole map is scanned before any output is built, since the genlock engine and the
    // external clock must exist when the output loop hands them out. The two flags are
    // independent, so a board can set both.
    for (const CDeviceMap::CMPair* p = m_oDeviceMap.PGetFirstAssoc(); p != nullptr; p = m_oDeviceMap.PGetNextAssoc(p))
    {
        if (!VLN_ASSERT(p->m_value != nullptr))
            return 0;
        // The map holds devices of several types under their element ids, so the type must be
        // checked before the static_cast below.
        if (p->m_value->GetType() != XDev::eTypeFpga)
            continue;
        const XDevFpga& fpga = *static_cast<const XDevFpga*>(p->m_value);
        if (fpga.IsPellDPOut())
            pellDpOut = true;
        if (fpga.IsBrisaOut() && fpga.GetVersion() <= sc_uiLastOldBrisaOutVersion)
            oldBrisaOut = true;
    }
    XDevGenlockKv5* genlock = nullptr;
    XDevPixClock* external = nullptr;
    XI2c* devKitClockBus = nullptr;
    if (pellDpOut)
    {
        XDevFpgaTessaro* tessaro = static_cast<XDevFpgaTessaro*>(context.GetXDevice(XDev::eTypeFpgaTessaro, 0));
        // Without a Tessaro device the board simply has no genlock engine from this branch. The
        // external clock is still probed, because it does not depend on the engine.
        if (tessaro != nullptr)
        {
            genlock = new XDevGenlockKv5(*services, tessaro);
            if (!Register(context, genlock))
                return 0;
        }
        devKitClockBus = ProbeFpgaPixClockExtDevKit();
    }
    if (oldBrisaOut)
    {
        // With both FPGA kinds the second engine and probe win: the first
        // probe's clock is never built.
        genlock = new XDevGenlockKv5(*services, nullptr);
        if (!Register(context, genlock))
            return 0;
        // A null result means that no external clock is used. The dev-kit bus found earlier is not
        // tried as a fallback, because its branch is the else of this one.
        external = BuildFpgaPixClockExtBrisa(context);
    }
    else if (devKitClockBus != nullptr)
        external = new XDevPixClockIdT8T49N283I(*devKitClockBus, sc_uiExtDevKitAddress, 1, 2);
    // One external clock serves the whole board, so it is registered once here and later handed to
    // each FPGA-path output. Null is a normal result of the probes and not an error.
    if (external != nullptr && !Register(context, external))
        return 0;

    // Numbers the outputs actually created, while index counts all map elements. If elements 0 and
    // 2 are outputs and element 1 is of another kind, the outputs get numbers 0 and 1.
    unsigned int outputCount = 0;
    tagPins10Maps map{};
    for (uint32_t index = 0; XPins10Helper::GetPinsMap(m_pui8Pins, m_uiPinsSize, index, &map); ++index)
    {
        if (!IsOutputKind(map.usKind))
            continue;
        const bool fpgaPath = IsFpgaPathKind(map.usKind);
        // Valid ports are 1 to 4, which makes portIndex 0 to 3. The zero check also keeps the
        // unsigned subtraction below from wrapping.
        if (!VLN_ASSERT(map.ucFpgaPort != 0 && map.ucFpgaPort <= 4))
            return 0;
        if (fpgaPath && !VLN_ASSERT(map.ucBridgePort != 0))
            return 0;
        const unsigned int portIndex = map.ucFpgaPort - 1u;

        XVideoOut* output = new XVideoOut(*services, outputCount, OutputName(map));
        // The output is registered while still empty and its pipeline is attached piece by piece
        // afterwards. A failure further down therefore leaves a partly equipped output in the
        // context.
        if (!VLN_ASSERT(context.RegisterVideoOut(output) == 0))
            return 0;
        ++outputCount;

        XDevFpga* fpga = nullptr;
        XI2c* portBus = nullptr;
        XI2c* fpgaBus = nullptr;
        unsigned int portAddress = 0;
        unsigned int fpgaAddress = 0;
        // Zero means that the element names no FPGA port. The FPGA kinds are refused below in that
        // case; kind 18 can go on without one, and kind 1 is stopped later, where it needs the
        // FPGA.
        if (map.usDeviceId2 != 0)
        {
            tagPins10DeviceI2c port{};
            tagPins10DeviceI2c fpgaElement{};
            // Follows a chain of ids: the map element names a port element (kind 4), that names an
            // FPGA element (kind 5 or 16), and the FPGA's id finds the device built for it. The ||
            // order matters, as each lookup uses the result of the one before.
            if (!VLN_ASSERT(XPins10Helper::GetPinsI2cDeviceById(m_pui8Pins, m_uiPinsSize, map.usDeviceId2, &port) &&
                            port.usKind == 4) ||
                !VLN_ASSERT(XPins10Helper::GetPinsI2cDeviceById(m_pui8Pins, m_uiPinsSize, port.usFpgaId,
                                                                &fpgaElement) &&
                            (fpgaElement.usKind == 5 || fpgaElement.usKind == 16)) ||
                !VLN_ASSERT(GetXDevTypeFromMap(m_oDeviceMap, port.usFpgaId, XDev::eTypeFpga, fpga)))
                return 0;
            // This needs the engine created before the loop. Outputs on an FPGA without genlock
            // support are left out of it, and portIndex is the zero-based FPGA port.
            if (genlock != nullptr && fpga->IsGenLockSupported())
                genlock->AddVideoOutInfo(portIndex, output, fpga);
            // Two register paths are kept apart from here on: the CRTC and encoder are reached
            // through the port's bus and address, the selector and MMCM through the FPGA's own.
            portBus = GetBus(port.usBusId);
            fpgaBus = GetBus(fpgaElement.usBusId);
            if (portBus == nullptr || fpgaBus == nullptr)
                return 0;
            portAddress = port.aucAddresses[0];
            fpgaAddress = fpgaElement.aucAddresses[0];
        }
        else if (!VLN_ASSERT(!fpgaPath))
        {
            return 0;
        }

        // Zero-initialised, so an FPGA-path output reports no flags and no capabilities; the
        // chip-driven branch fills them in at its end. The size field is set for both.
        tagLVideoOut_Caps caps{};
        caps.uiSize = sizeof(caps);
        if (fpgaPath)
        {
            XDevPixClock* clock = nullptr;
            // BuildFpgaPixClock also succeeds when the board describes no clock for this element,
            // leaving the pointer null. The separate null check turns that case into a failure
            // here.
            if (!BuildFpgaPixClock(m_oI2cInfoMap, context, *fpga, *fpgaBus, fpgaAddress, clock, map, 0) ||
                !VLN_ASSERT(clock != nullptr) || !VLN_ASSERT(output->SetPixelClock(clock) == 0))
                return 0;
            if (external != nullptr && !VLN_ASSERT(output->SetPixelClockExt(external) == 0))
                return 0;

            const unsigned int bridgePortIndex = map.ucBridgePort - 1u;
            XDevCrtcRequester* requester = nullptr;
            if (map.usKind == 16)
            {
                // A loop-back output takes its picture from an input, so it needs none of the chip
                // port, bridge and I/O management devices that the other FPGA kinds must find.
                requester = new XDevCrtcRequesterDvo(*services);
            }
            else
            {
                XDevCoreInit* init = context.GetInitDevice();
                XFpgaPortKv5* chipPort = dynamic_cast<XFpgaPortKv5*>(context.GetFpgaPort(portIndex));
                XDevFpgaBrg* bridge = nullptr;
                // The bridge is stored under the id of the port element, not of the FPGA. The
                // result is ignored here because a missing bridge stays null and fails the joint
                // check below.
                GetXDevTypeFromMap(m_oDeviceMap, map.usDeviceId2, XDev::eTypeFpgaBrg, bridge);
                XDevFpgaBrgPort* bridgePort = bridge != nullptr ? bridge->GetBrgPort(bridgePortIndex) : nullptr;
                XDevFpgaIoMngt* ioMngt = nullptr;
                // This map is keyed by the one-based port number of the element, unlike
                // GetFpgaPort above, which takes the zero-based index.
                m_oFpgaIoMngtMap.Lookup(map.ucFpgaPort, ioMngt);
                XDevHmc* hmc = static_cast<XDevHmc*>(context.GetXDevice(XDev::eTypeHmc, 0));
                // All six are checked before the requester is constructed, because its constructor
                // takes them by reference and a null pointer must not be dereferenced.
                if (!VLN_ASSERT(init != nullptr) || !VLN_ASSERT(chipPort != nullptr) || !VLN_ASSERT(bridge != nullptr) ||
                    !VLN_ASSERT(bridgePort != nullptr) || !VLN_ASSERT(ioMngt != nullptr) || !VLN_ASSERT(hmc != nullptr))
                    return 0;
                requester = new XDevCrtcRequesterFpga(*services, *fpga, *chipPort, *bridge, *bridgePort, *ioMngt,
                                                      *init, *hmc);
            }
            if (!Register(context, requester) || !VLN_ASSERT(output->SetCrtcRequester(requester) == 0))
                return 0;

            XDevCrtc* crtc = nullptr;
            if (fpga->IsDaz1() && fpga->IsDaz1Dvo())
            {
                // A Daz1-DVO CRTC has a fixed block that does not depend on the bridge port: 132
                // << 7 = 0x4200 for this one firmware version and 133 << 7 = 0x4280 for any other,
                // older or newer.
                const unsigned int base = fpga->GetVersion() == sc_uiDaz1DvoLowCrtcVersion ? (128u + 4u) << 7
                                                                                             : (128u + 5u) << 7;
                crtc = new XDevCrtcFpgaDaz1(*fpga, bridgePortIndex, base, portAddress, *portBus);
            }
            else if (fpga->IsDaz1() && fpga->IsDaz1FpgaPort())
                crtc = new XDevCrtcFpgaDaz1(*fpga, bridgePortIndex, FpgaUnitBase(bridgePortIndex), portAddress,
                                            *portBus);
            else if (fpga->IsBrisaOut())
                crtc = new XDevCrtcFpgaBrisaOut(*fpga, bridgePortIndex, FpgaUnitBase(bridgePortIndex), portAddress,
                                                *portBus);
            else if (fpga->IsPellDPOut())
                crtc = new XDevCrtcFpgaDevKit(*fpga, bridgePortIndex, FpgaUnitBase(bridgePortIndex), portAddress,
                                              *portBus);
            // An FPGA that matches none of the four cases leaves the pointer null and ends the
            // build here, so supporting a new FPGA kind means adding a branch above.
            if (!VLN_ASSERT(crtc != nullptr) || !Register(context, crtc) || !VLN_ASSERT(output->SetCrtc(crtc) == 0))
                return 0;

            XDevDvoFpga* dvo = new XDevDvoFpga();
            if (!Register(context, dvo) || !VLN_ASSERT(output->SetDvo(dvo) == 0))
                return 0;

            if (fpga->IsDaz1())
            {
                // On a Daz1-DVO FPGA the selector is chosen by the output's port; on other Daz1
                // FPGAs index 0 is used whatever the port. The selection type tells the sources
                // apart: type 1 for loop-back, type 3 for the other FPGA-path outputs and type 2
                // for chip-driven ones.
                const unsigned int selectorIndex = fpga->IsDaz1Dvo() ? portIndex : 0;
                const XDevSelectorFpgaDaz1::ESelectionType type =
                    map.usKind == 16 ? XDevSelectorFpgaDaz1::eSelectionType1 : XDevSelectorFpgaDaz1::eSelectionType3;
                XDevSelectorFpgaDaz1* selector =
                    new XDevSelectorFpgaDaz1(sc_uiSelectorBase, *fpga, fpgaAddress, *fpgaBus, selectorIndex, type, 1);
                if (!Register(context, selector) || !VLN_ASSERT(output->SetSelector(selector) == 0))
                    return 0;
                // Applied now, so the FPGA routes this output from the start.
                selector->SetSelector();
            }
        }
        else
        {
            XDevCoreInit* init = context.GetInitDevice();
            if (!VLN_ASSERT(init != nullptr))
                return 0;
            XDevPixClockKv5* clock = new XDevPixClockKv5(*context.m_poServicesCore, portIndex, sc_uiReferenceKHz);
            // The setters in this branch count as successful for any result that is not negative,
            // while the FPGA branch demands exactly 0.
            if (!Register(context, clock) || !VLN_ASSERT(output->SetPixelClock(clock) >= 0))
                return 0;

            XDevFpgaIoMngt* ioMngt = nullptr;
            // Only kind 1 must have an I/O management device. For kind 18 the lookup is skipped by
            // the && and the requester receives a null pointer.
            if (map.usKind == 1 && !VLN_ASSERT(m_oFpgaIoMngtMap.Lookup(map.ucFpgaPort, ioMngt) && ioMngt != nullptr))
                return 0;
            XDevCrtcRequesterKv5* requester = new XDevCrtcRequesterKv5(*services, *init, portIndex, ioMngt);
            if (!Register(context, requester) || !VLN_ASSERT(output->SetCrtcRequester(requester) >= 0))
                return 0;

            XDevCrtcKv5* crtc = new XDevCrtcKv5(*services, portIndex);
            if (!Register(context, crtc) || !VLN_ASSERT(output->SetCrtc(crtc) >= 0))
                return 0;
            XDevCursorKv5* cursor = new XDevCursorKv5(*services, portIndex);
            if (!Register(context, cursor) || !VLN_ASSERT(output->SetCursor(cursor) >= 0))
                return 0;
            // The overlay and the DVO below are numbered by the index the CRTC itself reports,
            // whereas the clock, requester and cursor take the port index.
            const unsigned int crtcIndex = crtc->GetIndex();
            XDevOverlayKv5* overlay = new XDevOverlayKv5(*services, crtcIndex);
            if (!Register(context, overlay) || !VLN_ASSERT(output->SetOverlay(overlay) >= 0))
                return 0;

            if (map.usKind == 1)
            {
                XDevDvoKv5* dvo = new XDevDvoKv5(*services, crtcIndex);
                if (!Register(context, dvo) || !VLN_ASSERT(output->SetDvo(dvo) >= 0))
                    return 0;
                // Reached with null pointers when a kind 1 element names no port element. The
                // selector and the encoder step both need the FPGA, so such an element cannot be
                // completed.
                if (!VLN_ASSERT(fpga != nullptr && fpgaBus != nullptr))
                    return 0;
                if (fpga->IsDaz1Dvo())
                {
                    XDevSelectorFpgaDaz1* selector =
                        new XDevSelectorFpgaDaz1(sc_uiSelectorBase, *fpga, fpgaAddress, *fpgaBus, portIndex,
                                                 XDevSelectorFpgaDaz1::eSelectionType2, 1);
                    if (!Register(context, selector) || !VLN_ASSERT(output->SetSelector(selector) >= 0))
                        return 0;
                }
            }
            else
            {
                XDevDvoFpga* dvo = new XDevDvoFpga();
                if (!Register(context, dvo) || !VLN_ASSERT(output->SetDvo(dvo) >= 0))
                    return 0;
                // Kind 18 skips BuildEncoder further down, so this placeholder is the one encoder
                // its output gets.
                XDevEncoderDummy* encoder = new XDevEncoderDummy();
                if (!Register(context, encoder) || !VLN_ASSERT(output->AddEncoder(encoder) >= 0))
                    return 0;
            }
            caps.ucFlags = sc_ucChipCapsFlags;
            caps.ucCapabilities = sc_ucChipCapsCapabilities;
        }
        if (!VLN_ASSERT(output->SetCaps(caps) >= 0))
            return 0;

        if (map.usKind != 18)
        {
            if (!VLN_ASSERT(portBus != nullptr) ||
                !BuildEncoder(context, portAddress, portBus, map, m_oIoPinMap, m_oI2cInfoMap, *output))
                return 0;
        }

        // Several elements can name the same connector. The first output to arrive creates the
        // link or fills its empty video side; a later output with the same id leaves the link as
        // it is. A link that exists without a video output keeps its other members.
        CInOutMap::CMPair* link = m_oInOutMap.PLookup(map.usId5);
        if (link == nullptr)
            m_oInOutMap[map.usId5] = SInOutElem{output, nullptr, sc_uiConnectorVideoOut};
        else if (link->m_value.poVideo == nullptr)
        {
            link->m_value.poVideo = output;
            link->m_value.uiFlags |= sc_uiConnectorVideoOut;
        }
    }
    return 1;
}

// Attaches two encoders to the output in signal order, first the one inside the FPGA and then the
// transmitter behind it, and chains them. Returns 0 at the first failure, leaving what was already
// registered or attached in place.
int XContextConstructKv5::BuildEncoder(XContext& context, unsigned int portAddress, XI2c* portBus,
                                       const tagPins10Maps& map, CIoPinMap& pins, CI2cInfoMap& buses,
                                       XVideoOut& output)
{
    XServices* services = context.m_poServices;
    tagPins10DeviceI2c port{};
    XDevFpga* fpga = nullptr;
    if (!VLN_ASSERT(services != nullptr && portBus != nullptr) || !GetPortElement(map, port, fpga))
        return 0;

    // Kind 1 outputs have no bridge port and use unit 0. For the others the port is checked before
    // the subtraction, since 0 - 1 would wrap and give a meaningless register base.
    unsigned int unit = 0;
    if (map.usKind != 1)
    {
        if (!VLN_ASSERT(map.ucBridgePort != 0))
            return 0;
        unit = map.ucBridgePort - 1u;
    }
    const unsigned int base = fpga->IsDaz1FpgaPort() || fpga->IsBrisaOut() || fpga->IsPellDPOut()
                                  ? FpgaUnitBase(unit)
                                  : sc_uiOtherEncoderBase;

    XDevEncoder* encoder = nullptr;
    // The order of the tests decides which encoder is built. A Daz1-DVO FPGA comes first and its
    // encoder takes no register base; the Brisa firmware test must precede the plain Brisa case,
    // which would otherwise catch the newer versions too.
    if (fpga->IsDaz1Dvo())
        encoder = new XDevEncoderFpgaDvo(*fpga, portAddress, *portBus);
    else if (fpga->IsDaz1FpgaPort())
        encoder = new XDevEncoderFpgaDaz1(*services, base, portAddress, *portBus);
    else if (fpga->IsBrisaOut() && fpga->GetVersion() > sc_uiLastBrisaOutOldPhase)
    {
        // The phase block is the FPGA's own, one per output pair.
        tagPins10DeviceI2c fpgaElement{};
        // The port element gives no access to the phase block, so the FPGA element is fetched
        // again for its own bus and address.
        if (!VLN_ASSERT(XPins10Helper::GetPinsI2cDeviceById(m_pui8Pins, m_uiPinsSize, port.usFpgaId, &fpgaElement) &&
                        (fpgaElement.usKind == 5 || fpgaElement.usKind == 16)))
            return 0;
        XI2cInfoTag info{};
        if (!VLN_ASSERT(buses.Lookup(fpgaElement.usBusId, info) && info.poI2c != nullptr) ||
            !VLN_ASSERT(map.ucFpgaPort != 0))
            return 0;
        // The last argument is the output's place in its pair: ports 1 and 3 give 0, ports 2 and 4
        // give 1. For port 2 this is (2 + 1) & 1 = 1.
        encoder = new XDevEncoderFpgaBrisaOut(*services, *fpga, base, portAddress, *portBus, sc_uiPhaseBase,
                                              fpgaElement.aucAddresses[0], *info.poI2c,
                                              (map.ucFpgaPort + 1u) & 1u);
    }
    else if (fpga->IsBrisaOut())
        encoder = new XDevEncoderFpgaBrisaOut(*services, *fpga, base, portAddress, *portBus, base, portAddress,
                                              *portBus, 0);
    else if (fpga->IsPellDPOut())
        encoder = new XDevEncoderFpgaDevKit(*fpga, base, portAddress, *portBus);
    if (!VLN_ASSERT(encoder != nullptr) || !Register(context, encoder) || !VLN_ASSERT(output.AddEncoder(encoder) >= 0))
        return 0;

    XDevEncoder* transmitter = nullptr;
    // Looks for a transmitter that an earlier output built under the same id. If there is one it
    // is attached to this output as well, and no second device is created for the same chip.
    if (!GetXDevTypeFromMap(m_oDeviceMap, map.usDeviceId, XDev::eTypeEncoder, transmitter))
    {
        tagPins10DeviceI2c element{};
        bool found = false;
        for (uint32_t index = 0; XPins10Helper::GetPinsI2cDevice(m_pui8Pins, m_uiPinsSize, index, &element); ++index)
        {
            // Both kind and id must match, so an element of another kind with the same id is
            // passed over. After the break, element still holds the match and is used to build the
            // transmitter.
            if (element.usKind == 6 && element.usId == map.usDeviceId)
            {
                found = true;
                break;
            }
        }
        if (!VLN_ASSERT(found))
            return 0;
        if (!BuildDP501Encoder(context, map, buses, pins, element, *fpga, output, transmitter) ||
            !VLN_ASSERT(transmitter != nullptr))
            return 0;
    }
    if (!VLN_ASSERT(output.AddEncoder(transmitter) >= 0))
        return 0;
    // The FPGA encoder validates, enables and disables the transmitter itself.
    encoder->SetNextEncoder(transmitter);
    return 1;
}

// Builds the transmitter with its power control and publishes its DDC bus for enumeration. The
// device map entry is written last, so a later output can find the transmitter only if all the
// steps before succeeded.
int XContextConstructKv5::BuildDP501Encoder(XContext& context, const tagPins10Maps& map, CI2cInfoMap& buses,
                                            CIoPinMap& pins, const tagPins10DeviceI2c& element, XDevFpga& fpga,
                                            XVideoOut& output, XDevEncoder*& encoder)
{
    XServices* services = context.m_poServices;
    XI2cInfoTag info{};
    XIoPin* power = nullptr;
    if (!VLN_ASSERT(services != nullptr) ||
        !VLN_ASSERT(buses.Lookup(element.usBusId, info) && info.poI2c != nullptr) ||
        !VLN_ASSERT(pins.Lookup(element.usMiscIoId, power) && power != nullptr))
        return 0;
    // The hot-plug pin is optional, unlike the power pin above: without one the transmitter is
    // built with a null pointer. The reset to null makes this independent of what a failed lookup
    // leaves behind.
    XIoPin* hotPlug = nullptr;
    if (!pins.Lookup(element.usMiscIoId2, hotPlug))
        hotPlug = nullptr;

    // The Pell DisplayPort-output board powers the transmitter with a high
    // line, the others with a low one.
    XIoPinCtrl* powerCtrl = fpga.IsPellDPOut() ? new XIoPinCtrl(*power, XIoPin::eStateHigh, XIoPin::eStateLow)
                                               : new XIoPinCtrl(*power, XIoPin::eStateLow, XIoPin::eStateHigh);
    // Registered before the transmitter is constructed, because the transmitter receives a
    // reference to this control.
    if (!VLN_ASSERT(context.RegisterEnableIoPin(powerCtrl) == 0))
        return 0;

    XI2c& bus = *info.poI2c;
    XDevEncoderDP501* dp501 =
        new XDevEncoderDP501(*services, bus, bus.GetMaxFreqInHz(), element.aucAddresses[0], element.aucAddresses[1],
                             element.aucAddresses[2], *powerCtrl, hotPlug, &output);
    if (!Register(context, dp501))
        return 0;
    // The DDC bus belongs to the transmitter's video interface, so it exists only once the device
    // does. A missing interface and a missing bus are treated alike, as a failed build.
    XIEncoderVideo* video = dp501->GetVideoInterface();
    XI2c* ddc = video != nullptr ? video->GetDdcBus() : nullptr;
    if (!VLN_ASSERT(ddc != nullptr) || !VLN_ASSERT(context.RegisterEnumerableI2cBus(ddc) == 0))
        return 0;
    m_oDeviceMap[map.usDeviceId] = dp501;
    encoder = dp501;
    return 1;
}

// There are three outcomes: 0 for a failure, 1 with a clock, and 1 with clock left untouched when
// the board has no element for the id. Callers must therefore set the pointer to null beforehand
// and test it afterwards.
int XContextConstructKv5::BuildFpgaPixClock(CI2cInfoMap& buses, XContext& context, XDevFpga& fpga, XI2c& fpgaBus,
                                            unsigned int fpgaAddress, XDevPixClock*& clock, const tagPins10Maps& map,
                                            int clockSelect)
{
    const uint32_t clockId = map.usId4;
    tagPins10DeviceI2c element{};
    if (!XPins10Helper::GetPinsI2cDeviceById(m_pui8Pins, m_uiPinsSize, clockId, &element))
        return 1;

    // Outputs naming the same clock id share one clock: the first call builds and stores it, later
    // calls return it here. Any MMCM setting thus comes from the map element that was handled
    // first.
    XDev* existing = nullptr;
    if (m_oDeviceMap.Lookup(clockId, existing) && existing != nullptr)
    {
        if (existing->GetType() == XDev::eTypePixClock)
        {
            clock = static_cast<XDevPixClock*>(existing);
            return 1;
        }
        // Another device under the clock's id: reported, and a clock is built all the same.
        VLN_ASSERT(false);
    }

    XServices* services = context.m_poServices;
    XI2cInfoTag info{};
    if (!VLN_ASSERT(services != nullptr) || !VLN_ASSERT(buses.Lookup(element.usBusId, info) && info.poI2c != nullptr))
        return 0;
    XDevPixClockTiCdce913* cdce913 =
        new XDevPixClockTiCdce913(*services, *info.poI2c, element.aucAddresses[0], clockSelect);
    if (!Register(context, cdce913))
        return 0;
    XDevPixClock* built = cdce913;

    // All three conditions must hold. Firmware 0x20207 still uses the board clock alone and
    // 0x20208 is the first with the MMCM; a kind 4 or 16 output on the same FPGA gets the board
    // clock directly.
    if (fpga.IsBrisaOut() && fpga.GetVersion() > sc_uiLastBrisaOutWithoutMmcm && map.usKind == 3)
    {
        if (!VLN_ASSERT(map.ucFpgaPort != 0))
            return 0;
        // MMCM clock 1 serves the even port numbers, 0 the odd ones.
        XDevPixClockXilinx* mmcm =
            new XDevPixClockXilinx(*services, fpga, fpgaBus, fpgaAddress, (map.ucFpgaPort + 1u) & 1u);
        if (!Register(context, mmcm))
            return 0;
        // The cascade refers to both clocks and presents them as one, so each of the three devices
        // is registered with the context on its own.
        XDevPixClockCascade* cascade = new XDevPixClockCascade(sc_uiReferenceKHz, *cdce913, *mmcm);
        if (!Register(context, cascade))
            return 0;
        built = cascade;
    }
    // The end of the chain is stored, not the bare board clock, so an output that shares this id
    // later also gets the MMCM stage.
    m_oDeviceMap[clockId] = built;
    clock = built;
    return 1;
}

// Returns the bus and not a clock, because the caller builds this clock only if no old Brisa
// output FPGA claims the external clock instead. Null means that the bus is absent or the probe
// failed.
XI2c* XContextConstructKv5::ProbeFpgaPixClockExtDevKit()
{
    // The raw bus: the probe and the clock's transfers stay out of the traces.
    XI2c* bus = FindRawBus("PMBUS");
    if (bus == nullptr || !ProbeRawBus(*bus, sc_uiExtDevKitAddress))
        return nullptr;
    return bus;
}

// The returned clock is not yet registered; the caller does that. It is built with clock select 1,
// whereas the board clocks of the outputs are built with 0.
XDevPixClock* XContextConstructKv5::BuildFpgaPixClockExtBrisa(XContext& context)
{
    XI2c* bus = FindRawBus("FPGA0_I2C2");
    if (bus == nullptr || !ProbeRawBus(*bus, sc_uiExtBrisaAddress) || !VLN_ASSERT(context.m_poServices != nullptr))
        return nullptr;
    return new XDevPixClockTiCdce913(*context.m_poServices, *bus, sc_uiExtBrisaAddress, 1);
}
