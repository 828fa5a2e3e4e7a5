/*
 * Builds the objects of a Kv5 board in two phases from a Pins image, a chain of blocks describing
 * buses, pins, chips and channel maps. BuildCoreContext obtains the image, settles the processor
 * placement and creates the buses, pins and FPGAs; BuildDevices needs that phase completed and
 * adds expanders, ports, bridges and channels. The steps are joined by maps keyed by element id:
 * one step files an object, a later one looks it up, so their order matters. Some core steps also
 * replace the image by an extended one, which changes what the steps after them see.
 */
#include "XContextConstruct_Kv5.h"

#include <cstddef>

#include "CMString.h"
#include "OsServices.h"
#include "VlnAssert.h"
#include "VlnTools.h"
#include "XBoard.h"
#include "XContext.h"
#include "XDevCoreInitKv5.h"
#include "XDevEepromKv5.h"
#include "XDevFpga.h"
#include "XDevFpgaClient_BrisaIn.h"
#include "XDevFpgaClient_BrisaOut.h"
#include "XDevFpgaClient_Daz1.h"
#include "XDevFpgaClient_DevKitIn.h"
#include "XDevFpgaClient_DevKitOut.h"
#include "XDevFpgaClient_IpKvmInF0.h"
#include "XDevFpgaClient_IpKvmInF1.h"
#include "XDevFpgaClient_LumettaUHD.h"
#include "XDevFpgaClient_Ostrel40.h"
#include "XDevFpgaTessaro.h"
#include "XDevFpgaBrg.h"
#include "XDevFpgaBrgPort.h"
#include "XDevFpgaIoMngt.h"
#include "XDevHmc.h"
#include "XDevIoAccess_ExpFpga.h"
#include "XDevIoAccess_ExpPCA6408.h"
#include "XDevSplitterLT86102SX.h"
#include "XFpgaPortKv5.h"
#include "XDevIoAccess.h"
#include "XDevPmcMicroController.h"
#include "XDevReferenceCntKv5Crtc.h"
#include "XDevTachometer.h"
#include "XFpgaFlashLumettaUHDInfo.h"
#include "XHwAccess.h"
#include "XI2cFpgaGateway.h"
#include "XI2cStdHw_Kv5.h"
#include "XI2cStdSw.h"
#include "XIoPin_Std.h"
#include "Kv5BuiltInPins.h"
#include "XKv5DefaultPins.h"
#include "XPins10Helper.h"
#include "XServicesCore.h"
#include "XTracesI2c.h"

namespace
{
constexpr uint32_t sc_uiSysEco = 0x26FC;
constexpr uint32_t sc_uiSysEcoOtherDriver = 1u << 29;
constexpr uint32_t sc_uiP2pPcieLinkCtl = 0x5670;
constexpr uint32_t sc_uiDataLinkActive = 1u << 29;
constexpr uint32_t sc_uiCfgCommand = 0x04;
constexpr uint32_t sc_uiCfgSubsystem = 0x2C;
constexpr uint32_t sc_uiCfgLinkControl = 0x70;
constexpr uint32_t sc_uiCommandIoSpace = 1u << 0;
// Subsystem ids are compared as the whole dword read at configuration offset 0x2C: the vendor sits
// in the low 16 bits and the board's own number in the high 16.
constexpr uint32_t sc_uiLumettaUHDSubsystem = (0x4000u << 16) | VLN_PCI_VENDOR_ID;
constexpr uint32_t sc_uiCarrierSubsystem = (0x0040u << 16) | VLN_PCI_VENDOR_ID;
constexpr uint32_t sc_uiTessaroAddress = 0x8C;

// Reverses the wrapping done by RegisterTracedBus for callers that need the concrete bus class or
// the inner bus's name. A bus that is not an XTracesI2c comes back unchanged, and null gives null
// because the cast of a null pointer is null.
XI2c* RawBus(XI2c* wrapper)
{
    XTracesI2c* traced = dynamic_cast<XTracesI2c*>(wrapper);
    return traced != nullptr ? traced->GetWrappedI2c() : wrapper;
}

// Registers a bus, wraps it for the trace recorder and registers the wrapper as
// a bus and an enumerable bus; the wrapper, or null after an assertion report.
XI2c* RegisterTracedBus(XContext& context, XI2c* bus)
{
    if (!VLN_ASSERT(context.RegisterI2cBus(bus) == 0))
        return nullptr;
    if (!VLN_ASSERT(context.m_poTracesMgr != nullptr))
        return nullptr;
    XTracesI2c* wrapper = new XTracesI2c(*context.m_poTracesMgr, *bus);
    if (!VLN_ASSERT(context.RegisterI2cBus(wrapper) == 0))
        return nullptr;
    // The raw bus was registered above but is not made enumerable here, so code that goes through
    // the enumerable buses reaches this one by its traced wrapper.
    if (!VLN_ASSERT(context.RegisterEnumerableI2cBus(wrapper) == 0))
        return nullptr;
    return wrapper;
}
} // namespace

CMString XContextConstructKv5::ElementName(const char (&name)[32])
{
    // The name field may be filled to its last byte without a terminator. The buffer is one byte
    // longer and zeroed, so the string ends after at most 32 characters.
    char text[sizeof(name) + 1] = {};
    VlnTools_memcpy(text, name, sizeof(name));
    return CMString(text);
}

XContextConstructKv5::XContextConstructKv5() : m_pui8Pins(nullptr), m_uiPinsSize(0), m_bCoreContextBuilt(0) {}

XContextConstructKv5::XContextConstructKv5(uint32_t size, const uint8_t* image)
    : m_pui8Pins(nullptr), m_uiPinsSize(0), m_bCoreContextBuilt(0)
{
    // Without an image the member stays null, which is the sign for BuildCoreContext to fetch one
    // from the flash or the built-in tables. A given image is copied, so the caller keeps its own
    // buffer, and it is then used in place of both of those sources.
    if (image == nullptr || size == 0)
        return;
    m_pui8Pins = new uint8_t[size];
    VlnTools_memcpy(m_pui8Pins, image, size);
    m_uiPinsSize = size;
}

XContextConstructKv5::~XContextConstructKv5()
{
    // The image is the one thing deleted here. The buses and pins that the maps refer to were
    // registered with the context and must not be deleted a second time through this object.
    m_oIoPinMap.RemoveAll();
    m_oI2cInfoMap.RemoveAll();
    delete[] m_pui8Pins;
    m_pui8Pins = nullptr;
    m_uiPinsSize = 0;
}

// Takes over image, which must have been allocated with new[] because it is later released with
// delete[]. The old buffer is freed first, so the new one must not be the current buffer or point
// into it; callers therefore combine into a separate buffer and swap afterwards. Pointers into the
// old image are invalid after this call.
void XContextConstructKv5::ReplacePins(unsigned char* image, uint32_t size)
{
    delete[] m_pui8Pins;
    m_pui8Pins = image;
    m_uiPinsSize = size;
}

// Prefers the flash. Its image is merged with the built-in table chosen by the subsystem and the
// board number from the flash header. If no image can be read, the built-in table for the
// subsystem alone is used, with a null board number. Once a flash image has been read there is no
// way back to the default table: a bad header, an unknown board or a failed merge returns 0.
int XContextConstructKv5::BuildPinsImage(XDevEeprom& flash, uint32_t subsystem)
{
    unsigned char* flashImage = nullptr;
    uint32_t flashSize = 0;
    if (XPins10Helper::ReadEepromPins(flash, flashImage, flashSize))
    {
        tagPins10Header header{};
        if (!VLN_ASSERT(XPins10Helper::GetPinsHeader(flashImage, flashSize, &header)))
        {
            delete[] flashImage;
            return 0;
        }
        const uint32_t pcb = header.uiPcbNumber;
        const unsigned char* table = XKv5DefaultPins::GetPinsContent(subsystem, &pcb);
        const uint32_t tableSize = XKv5DefaultPins::GetDefaultPinsSize(subsystem, &pcb);
        if (!VLN_ASSERT(table != nullptr && tableSize != 0))
        {
            delete[] flashImage;
            return 0;
        }
        // The merge works on a private copy, so the built-in table, which is shared by all users
        // of XKv5DefaultPins, cannot be altered by it.
        unsigned char* tableCopy = new unsigned char[tableSize];
        VlnTools_memcpy(tableCopy, table, tableSize);
        unsigned char* merged = nullptr;
        uint32_t mergedSize = 0;
        const int ok = XPins10Helper::MergePinsData(flashImage, flashSize, tableCopy, tableSize, merged, mergedSize);
        // Both inputs are finished with whether or not the merge succeeded, so they are deleted
        // before the result is checked. The merged buffer is separate and passes to ReplacePins.
        delete[] flashImage;
        delete[] tableCopy;
        if (!VLN_ASSERT(ok && merged != nullptr))
            return 0;
        ReplacePins(merged, mergedSize);
        return 1;
    }

    OsServices::WriteErrorMsg("Building core context using default Pins.\n");
    const unsigned char* table = XKv5DefaultPins::GetPinsContent(subsystem, nullptr);
    const uint32_t tableSize = XKv5DefaultPins::GetDefaultPinsSize(subsystem, nullptr);
    if (!VLN_ASSERT(table != nullptr && tableSize != 0))
        return 0;
    unsigned char* copy = new unsigned char[tableSize];
    VlnTools_memcpy(copy, table, tableSize);
    ReplacePins(copy, tableSize);
    return VLN_ASSERT(Pins10Validate(m_pui8Pins, m_uiPinsSize)) ? 1 : 0;
}

// Fixes the image first, then the processor placement, and creates most devices after that,
// because their constructors take values derived from both. The order of the build steps further
// down follows the lookups they make in each other's maps.
LStatus XContextConstructKv5::BuildCoreContext(XContext& context)
{
    XServicesCore* services = context.m_poServicesCore;
    if (!VLN_ASSERT(services != nullptr && context.m_poHwAccess != nullptr && context.m_poOs != nullptr))
        return LStatus_FAIL;
    XHwAccess& hw = *context.m_poHwAccess;
    OsServices& os = *context.m_poOs;

    unsigned int eco = 0;
    hw.m_poRegAccess->Read(sc_uiSysEco, eco);
    if ((eco & sc_uiSysEcoOtherDriver) != 0)
    {
        // Another driver runs the chip: only the core-initialisation device,
        // which leaves the chip as it is.
        tagPins10Clock clock{};
        tagPins10Mem_v2 memory{};
        // No image has been read at this point, so the clock record stays zero and the memory
        // record carries its layout word and nothing else.
        memory.uiLayout = 0x0201;
        XDevCoreInitKv5* init = new XDevCoreInitKv5(*services, clock, memory, 1, 1);
        if (!VLN_ASSERT(context.RegisterDevice(init) == 0))
            return LStatus_FAIL;
        if (!VLN_ASSERT(context.SetInitDevice(init) == 0))
            return LStatus_FAIL;
        // The core flag is left at 0 on this path, so a later BuildDevices call on this object
        // stops at its first assertion. The flash, the buses and the board data are not set up
        // either.
        return static_cast<LStatus>(1);
    }

    unsigned int subsystem = 0;
    hw.m_poCfgAccess->Read(sc_uiCfgSubsystem, subsystem);

    XDevEepromKv5* flash = new XDevEepromKv5(hw, os);
    // The flash device may register with any non-negative status, while most registrations in this
    // method insist on 0. A negative status is handed on unchanged as the result of the build.
    const int flashStatus = context.RegisterDevice(flash);
    if (!VLN_ASSERT(flashStatus >= 0))
        return static_cast<LStatus>(flashStatus);

    // From here on a step that stops the build leaves what it built with the
    // context and fails the core build, so the factory deletes the context.
    if (m_pui8Pins == nullptr && !BuildPinsImage(*flash, subsystem))
        return LStatus_FAIL;

    XBoard* board = context.m_poBoard;
    if (!VLN_ASSERT(board != nullptr))
        return LStatus_FAIL;
    if (!VLN_ASSERT(board->ReadPinsData(m_uiPinsSize, m_pui8Pins)))
        return LStatus_FAIL;

    tagPins10Cpu cpu{};
    if (!VLN_ASSERT(XPins10Helper::GetCpuInfo(m_pui8Pins, m_uiPinsSize, &cpu)))
        return LStatus_FAIL;
    // Three flag bits describe the processor: bit 0 on board, bit 1 on the primary bus, bit 2
    // external. Only a value with both bit 0 and bit 2, such as 5 or 7, leaves the placement open
    // and is settled by the hardware test below. Values such as 1, 3 or 4 are taken as described.
    int onBoard = (cpu.usFlags & 1) != 0;
    const int describedOnPrimaryBus = (cpu.usFlags & 2) != 0;
    int onPrimaryBus = describedOnPrimaryBus;
    int external = (cpu.usFlags & 4) != 0;
    if (onBoard && external)
    {
        // The function sits on the primary bus when its I/O-space enable is
        // set or can be set.
        unsigned int command = 0;
        hw.m_poCfgAccess->Read(sc_uiCfgCommand, command);
        bool primary = (command & sc_uiCommandIoSpace) != 0;
        if (!primary)
        {
            // The bit is set merely to see whether it sticks. If it reads back as set, the
            // original command word is written back, so the test leaves I/O space disabled as it
            // was found; if it does not stick, no restoring write is made.
            hw.m_poCfgAccess->Write(sc_uiCfgCommand, command | sc_uiCommandIoSpace);
            unsigned int readBack = 0;
            hw.m_poCfgAccess->Read(sc_uiCfgCommand, readBack);
            if ((readBack & sc_uiCommandIoSpace) != 0)
            {
                primary = true;
                hw.m_poCfgAccess->Write(sc_uiCfgCommand, command);
            }
        }
        // The result of the test is compared with bit 1 of the flags, and a disagreement clears
        // both processor flags. For example, flags 5 with the function found on the primary bus
        // give onPrimaryBus 1, onBoard 0 and external 0, while flags 7 with the same finding keep
        // onBoard and external at 1.
        if (primary)
        {
            onPrimaryBus = 1;
            if (!describedOnPrimaryBus)
            {
                onBoard = 0;
                external = 0;
            }
        }
        else
        {
            onPrimaryBus = 0;
            if (describedOnPrimaryBus)
            {
                onBoard = 0;
                external = 0;
            }
            else
            {
                // The function is off the primary bus, as described. The external processor now
                // counts as available only if bit 29 of the link register reports an active data
                // link, so a described but unconnected one ends up as 0.
                unsigned int link = 0;
                hw.m_poRegAccess->Read(sc_uiP2pPcieLinkCtl, link);
                external = (link & sc_uiDataLinkActive) != 0;
            }
        }
    }
    board->SetSystemProcessorOnBoard(onBoard);
    board->SetSystemProcessorOnPrimaryBus(onPrimaryBus);
    board->SetExternalProcessorAvailable(external);
    if (onBoard)
        board->SetCpuMemSize(XPins10Helper::CalcMemorySizeInMB(cpu.aucMemSizeCodes));

    unsigned int linkControl = 0;
    hw.m_poCfgAccess->Read(sc_uiCfgLinkControl, linkControl);
    // The upper half of this dword is the PCIe link status, with the speed in bits 0 to 3 and the
    // width in bits 4 to 9. A status of 0x1083 gives speed 3 and width 8; the mask 0x3F drops the
    // higher status bits.
    const unsigned int linkStatus = linkControl >> 16;
    board->SetPCIeLinkWidth(static_cast<uint16_t>((linkStatus >> 4) & 0x3F));
    board->SetPCIeLinkSpeed(static_cast<uint16_t>(linkStatus & 0xF));

    tagPins10Mem_v2 memory{};
    tagPins10Clock clock{};
    if (!VLN_ASSERT(XPins10Helper::GetPinsMemoryConfig(m_pui8Pins, m_uiPinsSize, &memory)))
        return LStatus_FAIL;
    if (!VLN_ASSERT(XPins10Helper::GetPinsClock(m_pui8Pins, m_uiPinsSize, &clock)))
        return LStatus_FAIL;

    // The placement is read back from the board rather than from the Pins flags, so this device
    // and the core-initialisation device below are built with the values settled by the test
    // above.
    XDevHmc* hmc = new XDevHmc(*services, board->IsSystemProcessorOnPrimaryBus(), *flash);
    if (!VLN_ASSERT(context.RegisterDevice(hmc) == 0))
        return LStatus_FAIL;
    // The zero version is what the board receives if the query leaves the string untouched.
    CMString version("000.000.000");
    hmc->GetFirmwareVersion(version);
    board->SetFirmwareVersion(static_cast<uint32_t>(version.GetLength()), static_cast<const char*>(version));

    XDevCoreInitKv5* init = new XDevCoreInitKv5(*services, clock, memory, board->IsSystemProcessorOnPrimaryBus(),
                                                board->IsSystemProcessorOnBoard());
    if (!VLN_ASSERT(context.RegisterDevice(init) == 0))
        return LStatus_FAIL;
    if (!VLN_ASSERT(context.SetInitDevice(init) == 0))
        return LStatus_FAIL;
    hmc->AddResetDependancy(*init);
    board->SetMemoryInitialization(init->IsHardwareInitialize());

    if (!VLN_ASSERT(context.SetRefCntDevice(new XDevReferenceCntKv5Crtc(*services, 0, 0)) == 0))
        return LStatus_FAIL;

    XDevIoAccessKv5* ioAccess = new XDevIoAccessKv5(*services);
    if (!VLN_ASSERT(context.RegisterDevice(ioAccess) == 0))
        return LStatus_FAIL;

    // BuildFpga takes its bus from the map filled by BuildI2cBus and its time-sample pin from the
    // one filled by BuildMiscIo, so it has to come last. The chain stops at the first step that
    // fails.
    if (!BuildI2cBus(*ioAccess, context) || !BuildMiscIo(*ioAccess, context) || !BuildFpga(context))
        return LStatus_FAIL;

    // An extension is chosen by the FPGA that was detected, so this has to follow BuildFpga. It
    // has to precede the steps below because they read the image again and should find the buses,
    // devices and maps that an extension brought in.
    if (!BuildExtensions(context))
        return LStatus_FAIL;

    // The select pin is looked up in the context by name. BuildMiscIo names and registers the
    // pins, so this device cannot be created any earlier.
    if (subsystem == sc_uiLumettaUHDSubsystem)
    {
        // The serial flash reached through a board-FPGA pin.
        XDevEeprom_FpgaLumettaUHD* second =
            new XDevEeprom_FpgaLumettaUHD(hw, os, context.GetIoPin(CMString("SPI_MUX_FPGA_SEL")));
        const int status = context.RegisterDevice(second);
        if (!VLN_ASSERT(status >= 0))
            return static_cast<LStatus>(status);
    }

    // This is decided after the extensions are in place, so that an output map supplied by an
    // add-in module counts and no virtual one is added beside it.
    if (subsystem == sc_uiCarrierSubsystem && !AddVirtualOutput())
        return LStatus_FAIL;

    // The gateway buses come first because the microcontroller finds its bus by id, and that id
    // may belong to a bus behind an FPGA.
    if (!BuildFpgaI2cBuses(context) || !BuildPmcMicroController(context))
        return LStatus_FAIL;

    // The image may have been replaced since ReadPinsData by an extension or by the virtual
    // output, so the board is given the final buffer once no core step will change it again.
    if (!VLN_ASSERT(board->StorePinsData(m_uiPinsSize, m_pui8Pins)))
        return LStatus_FAIL;
    m_bCoreContextBuilt = 1;
    return LStatus_OK;
}

// For each kind 5 or 16 element whose FPGA is present, asks for an extension image and combines it
// with the current one: merged for kind 5, added for kind 16. An absent FPGA, an extension size of
// 0 or a failed fill only skips the element. A failed combination ends the build, with the
// previous image still in place.
int XContextConstructKv5::BuildExtensions(XContext&)
{
    tagPins10DeviceI2c element{};
    // The image pointer and size are read from the members on each pass because ReplacePins may
    // have swapped the buffer in the pass before. Keeping a pointer into the image across
    // iterations would leave it dangling.
    for (uint32_t index = 0; XPins10Helper::GetPinsI2cDevice(m_pui8Pins, m_uiPinsSize, index, &element); ++index)
    {
        if (element.usKind != 5 && element.usKind != 16)
            continue;
        XDevFpga* fpga = static_cast<XDevFpga*>(GetXDevTypeFromMap(element.usId, XDev::eTypeFpga));
        if (fpga == nullptr)
            continue;
        const uint32_t size = XKv5DefaultPins::GetExtensionPinsSize(*fpga, element);
        if (size == 0)
            continue;
        unsigned char* extension = new unsigned char[size];
        if (!XKv5DefaultPins::FillExtensionPinsContent(*fpga, element, size, extension))
        {
            delete[] extension;
            continue;
        }
        unsigned char* combined = nullptr;
        uint32_t combinedSize = 0;
        const int ok =
            element.usKind == 5
                ? XPins10Helper::MergePinsData(m_pui8Pins, m_uiPinsSize, extension, size, combined, combinedSize)
                : XPins10Helper::AddPinsData(m_pui8Pins, m_uiPinsSize, extension, size, combined, combinedSize);
        delete[] extension;
        if (!VLN_ASSERT(ok && combined != nullptr))
            return 0;
        ReplacePins(combined, combinedSize);
    }
    return 1;
}

// Leaves the image alone and reports success as soon as it finds a map of kind 1, 3 or 4.
// Otherwise it adds a copy of the built-in virtual output. An image with no maps at all takes the
// second path too.
int XContextConstructKv5::AddVirtualOutput()
{
    tagPins10Maps map{};
    for (uint32_t index = 0; XPins10Helper::GetPinsMap(m_pui8Pins, m_uiPinsSize, index, &map); ++index)
        if (map.usKind == 1 || map.usKind == 3 || map.usKind == 4)
            return 1;
    uint32_t size = 0;
    const unsigned char* output = Kv5BuiltInPinsImage(DefaultPins::msc_oVirtualOutput, &size);
    if (!VLN_ASSERT(output != nullptr && size != 0))
        return 0;
    unsigned char* copy = new unsigned char[size];
    VlnTools_memcpy(copy, output, size);
    unsigned char* combined = nullptr;
    uint32_t combinedSize = 0;
    const int ok = XPins10Helper::AddPinsData(m_pui8Pins, m_uiPinsSize, copy, size, combined, combinedSize);
    delete[] copy;
    if (!VLN_ASSERT(ok && combined != nullptr))
        return 0;
    ReplacePins(combined, combinedSize);
    return 1;
}

// Creates the buses driven from the chip's own pins: kind 1 in software, kinds 2 and 3 by a
// hardware master. Kind 4 buses run through an FPGA and are left to BuildFpgaI2cBuses, which runs
// once the FPGAs are known.
int XContextConstructKv5::BuildI2cBus(XDevIoAccess& ioAccess, XContext& context)
{
    tagPins10I2cBus element{};
    for (uint32_t index = 0; XPins10Helper::GetPinsI2cBus(m_pui8Pins, m_uiPinsSize, index, &element); ++index)
    {
        // Ids have to be unique, since all later lookups go by id. The check stands before the
        // kind filter, so an element that would be skipped still fails the build if it repeats the
        // id of a bus already made.
        if (!VLN_ASSERT(m_oI2cInfoMap.PLookup(element.usId) == nullptr))
            return 0;
        if (element.usKind != 1 && element.usKind != 2 && element.usKind != 3)
            continue;
        XIoPin* scl = ioAccess.GetIoPin(element.ucSclPin);
        XIoPin* sda = ioAccess.GetIoPin(element.ucSdaPin);
        if (!VLN_ASSERT(scl != nullptr && sda != nullptr))
            return 0;
        const CMString name = ElementName(element.szName);
        // The image gives kHz and the buses take Hz: 400 becomes 400000, which no longer fits in
        // 16 bits, so the product is formed as unsigned int.
        const unsigned int frequencyHz = element.usFreqKHz * 1000u;
        XI2c* bus = nullptr;
        uint32_t hardware = 0;
        if (element.usKind == 1)
        {
            bus = new XI2cStdSw(*context.m_poOs, *scl, *sda, name, frequencyHz);
        }
        else
        {
            // The clock pin selects the hardware master: 16, 18, 20 and 22 give 0, 1, 2 and 3,
            // which is (pin - 16) / 2. Any other pin is reported by the assertion and keeps master
            // 0.
            unsigned int master = 0;
            switch (element.ucSclPin)
            {
            case 16: master = 0; break;
            case 18: master = 1; break;
            case 20: master = 2; break;
            case 22: master = 3; break;
            default: VLN_ASSERT(false); break;
            }
            bus = new XI2cStdHwKv5(*context.m_poOs, *context.m_poHwAccess, *scl, *sda, name, frequencyHz, master,
                                   element.usKind == 3);
            hardware = 1;
        }
        XI2c* wrapper = RegisterTracedBus(context, bus);
        if (wrapper == nullptr)
            return 0;
        // The map holds the traced wrapper, so devices that get their bus from it are recorded.
        // The last member notes whether the bus beneath is an XI2cStdHwKv5, which cannot be told
        // from the wrapper's type.
        m_oI2cInfoMap[element.usId] = XI2cInfoTag{element.usKind, wrapper, hardware};
    }
    return 1;
}

// Handles the lines of the chip itself: kinds 1 and 6 become named pins and kind 8 a tachometer.
// Kinds 5 and 7 wait for BuildMiscIoFpga and kind 4 for BuildMiscIoExp, because the expander that
// provides them does not exist yet. Other kinds are passed over without a report.
int XContextConstructKv5::BuildMiscIo(XDevIoAccess& ioAccess, XContext& context)
{
    unsigned int tachometer = 0;
    tagPins10MiscIo element{};
    for (uint32_t index = 0; XPins10Helper::GetPinsMiscIo(m_pui8Pins, m_uiPinsSize, index, &element); ++index)
    {
        const CMString name = ElementName(element.szName);
        if (element.usKind == 1 || element.usKind == 6)
        {
            XIoPin* pin = ioAccess.GetIoPin(element.usPin);
            if (!VLN_ASSERT(pin != nullptr))
                return 0;
            // The name is set before registration, so the context does not hold the pin under its
            // earlier name; BuildCoreContext later asks the context for a pin by name.
            pin->SetName(name);
            if (!VLN_ASSERT(context.RegisterEnumerableIoPin(pin) == 0))
                return 0;
            m_oIoPinMap[element.usId] = pin;
        }
        else if (element.usKind == 8)
        {
            // Tachometers are numbered from 0 in the order their elements appear in the image,
            // independent of pin and id. Reordering the elements therefore renumbers them.
            XDevTachometer* device =
                new XDevTachometer(*context.m_poServicesCore, tachometer, element.usOwner, element.usPin, name);
            if (!VLN_ASSERT(context.RegisterDevice(device) == 0))
                return 0;
            ++tachometer;
        }
    }
    return 1;
}

// Compares the name of the inner bus, not that of the trace wrapper, and returns the inner bus. A
// name that is not found is reported by the assertion and gives null. If two buses shared a name,
// the iteration order of the map would decide between them.
XI2c* XContextConstructKv5::FindRawBus(const char* name) const
{
    for (const CI2cInfoMap::CMPair* p = m_oI2cInfoMap.PGetFirstAssoc(); p != nullptr;
         p = m_oI2cInfoMap.PGetNextAssoc(p))
    {
        XI2c* raw = RawBus(p->m_value.poI2c);
        if (raw != nullptr && raw->GetName().Compare(name) == 0)
            return raw;
    }
    VLN_ASSERT(false);
    return nullptr;
}

// Tests for a device by reading a single byte and discarding its value; only the read status
// counts. The session is closed whether or not the read worked, and there is nothing to close when
// opening fails.
int XContextConstructKv5::ProbeRawBus(XI2c& bus, unsigned int address)
{
    unsigned int session = 0;
    if (bus.Open(session, 100000, 20000) != LStatus_OK)
        return 0;
    unsigned char value = 0;
    const LStatus read = bus.Read(session, address, 1, 0, &value, 1);
    bus.Close(session);
    return read == LStatus_OK ? 1 : 0;
}

int XContextConstructKv5::ReportTypeMismatch(bool matches)
{
    return VLN_ASSERT(matches) ? 1 : 0;
}

// Gives null when the lookup does not succeed and leaves the judgement to the caller:
// BuildExtensions skips the element, whereas BuildFpgaI2cBuses treats null as a failure.
XDev* XContextConstructKv5::GetXDevTypeFromMap(uint32_t id, XDev::EType type) const
{
    XDev* device = nullptr;
    return GetXDevTypeFromMap(m_oDeviceMap, id, type, device) ? device : nullptr;
}

// Creates an FPGA object for each element of kind 5 or 16 and keeps those that answer as valid. A
// kind 5 FPGA is mandatory, so its absence fails the build; one of kind 16 sits in an optional
// slot and is dropped without a message. Detected FPGAs get their client at once and are filed by
// element id for the later steps.
int XContextConstructKv5::BuildFpga(XContext& context)
{
    tagPins10DeviceI2c element{};
    for (uint32_t index = 0; XPins10Helper::GetPinsI2cDevice(m_pui8Pins, m_uiPinsSize, index, &element); ++index)
    {
        if (element.usKind != 5 && element.usKind != 16)
            continue;
        XI2cInfoTag info{};
        if (!VLN_ASSERT(m_oI2cInfoMap.Lookup(element.usBusId, info) && info.poI2c != nullptr))
            return 0;

        // Stays null unless the line named by the element is of kind 1, is in the pin map and
        // really is an XIoPinStd. The search ends at the first element with that id, whatever its
        // kind.
        XIoPinStd* timeSample = nullptr;
        tagPins10MiscIo misc{};
        for (uint32_t m = 0; XPins10Helper::GetPinsMiscIo(m_pui8Pins, m_uiPinsSize, m, &misc); ++m)
        {
            if (misc.usId != element.usMiscIoId)
                continue;
            XIoPin* pin = nullptr;
            if (misc.usKind == 1 && m_oIoPinMap.Lookup(misc.usId, pin))
                timeSample = dynamic_cast<XIoPinStd*>(pin);
            break;
        }

        XDevHmc* hmc = static_cast<XDevHmc*>(context.GetXDevice(XDev::eTypeHmc, 0));
        if (!VLN_ASSERT(hmc != nullptr))
            return 0;

        const CMString name = ElementName(element.szName);
        const unsigned int address = element.aucAddresses[0];
        XI2c* raw = RawBus(info.poI2c);
        XDevFpga* fpga = nullptr;
        // The cast needs the inner bus and depends on BuildI2cBus setting this flag only where it
        // made an XI2cStdHwKv5. Storing the flag with another bus class would make the cast
        // invalid.
        if (info.bHardwareI2c)
            fpga = new XDevFpga(*context.m_poServicesCore, *hmc, *static_cast<XI2cStdHwKv5*>(raw), address,
                                context.GetRefCntDevice(), timeSample, name);
        else
            fpga = new XDevFpga(*context.m_poServicesCore, *hmc, *raw, address, context.GetRefCntDevice(), timeSample,
                                name);

        // Looks for the calibration record whose usReserved holds this element's id. The loop
        // leaves calibrationIndex at the match or just past the last record, so the second read
        // succeeds only for a match. With three records and a match at 1 it reads record 1;
        // without a match the index is 3, the read fails and calibration stays null.
        const uint8_t* calibration = nullptr;
        tagPins10Calibrate_v1 record{};
        uint32_t calibrationIndex = 0;
        for (; XPins10Helper::GetPinsCalibration(m_pui8Pins, m_uiPinsSize, calibrationIndex, &record);
             ++calibrationIndex)
            if (record.usReserved == element.usId)
                break;
        // The calibration pointer refers into this local record and is valid only until the end of
        // the iteration. BuildFpgaClient takes the byte out before it returns, and the pointer
        // must not be stored anywhere.
        tagPins10Calibrate_v1 found = record;
        if (XPins10Helper::GetPinsCalibration(m_pui8Pins, m_uiPinsSize, calibrationIndex, &found))
            calibration = found.aucIoDelayValues;

        if (fpga->IsValid())
        {
            if (context.RegisterDevice(fpga) < 0)
                return 0;
            // Presence in this map is how later steps tell that an FPGA was detected:
            // BuildExtensions and BuildFpgaIo take a missing entry of kind 16 for an empty slot.
            // The client below gets the traced wrapper of the bus, while the FPGA itself was given
            // the inner one.
            m_oDeviceMap[element.usId] = fpga;
            if (!VLN_ASSERT(BuildFpgaClient(context, *fpga, *info.poI2c, address, calibration)))
                return 0;
        }
        else if (element.usKind == 5)
        {
            delete fpga;
            OsServices::WriteErrorMsg("FAIL: Cannot detect FPGA\n");
            return 0;
        }
        else
        {
            delete fpga;
        }
    }

    // Runs after all FPGAs are filed, and one that matches is enough, hence the break. The result
    // of BuildFpgaTessaro is not used, so a device that does not answer there does not fail the
    // core build.
    for (const CDeviceMap::CMPair* p = m_oDeviceMap.PGetFirstAssoc(); p != nullptr; p = m_oDeviceMap.PGetNextAssoc(p))
    {
        if (!VLN_ASSERT(p->m_value != nullptr))
            return 0;
        if (p->m_value->GetType() == XDev::eTypeFpga && static_cast<XDevFpga*>(p->m_value)->IsPellDPOut())
        {
            BuildFpgaTessaro(context);
            break;
        }
    }
    return 1;
}

// Chooses a client class by the identity predicates of the FPGA, registers the client, makes it
// depend on the FPGA for resets and links the two. The LED and reset control that some clients
// also provide are given to the context on the way.
int XContextConstructKv5::BuildFpgaClient(XContext& context, XDevFpga& fpga, XI2c& bus, unsigned int i2cAddress,
                                          const uint8_t* calibration)
{
    XServicesCore* services = context.m_poServicesCore;
    if (!VLN_ASSERT(services != nullptr))
        return 0;
    // The record is examined only when a client asks for its byte, so types that take none, such
    // as Daz1, can be built without one. A missing record is reported and yields 0.
    auto calibrationByte = [calibration]() -> unsigned char {
        if (!VLN_ASSERT(calibration != nullptr))
            return 0;
        return calibration[0];
    };

    // The last predicate that holds decides the client.
    XDevFpgaClient* client = nullptr;
    XIPwrLedCtrl* led = nullptr;
    XIResetCtrl* reset = nullptr;
    // The LED and reset pointers are interfaces of the client object itself, so they are replaced
    // together with it. Keeping an earlier one would leave a pointer to a client that has just
    // been deleted.
    auto take = [&](XDevFpgaClient* made, XIPwrLedCtrl* madeLed, XIResetCtrl* madeReset) {
        delete client;
        client = made;
        led = madeLed;
        reset = madeReset;
    };
    if (fpga.IsDaz1())
    {
        XDevFpgaClientDaz1* c = new XDevFpgaClientDaz1(fpga, bus, i2cAddress);
        take(c, c, nullptr);
    }
    if (fpga.IsBrisaIn())
    {
        XDevFpgaClientBrisaIn* c = new XDevFpgaClientBrisaIn(bus, i2cAddress, calibrationByte());
        take(c, c, c);
    }
    if (fpga.IsOstrel40())
        take(new XDevFpgaClientOstrel40(bus, i2cAddress, calibrationByte()), nullptr, nullptr);
    if (fpga.IsBrisaOut())
    {
        XDevFpgaClientBrisaOut* c =
            new XDevFpgaClientBrisaOut(*context.m_poOs, bus, i2cAddress, calibrationByte(), fpga);
        take(c, c, c);
    }
    if (fpga.IsLumettaUHD())
    {
        // The phase stored in the flash comes first; a non-zero status falls back to the
        // calibration byte. Because the byte is fetched only then, a board with a stored phase
        // needs no calibration record here.
        unsigned char phase = 0;
        if (ReadFlashLumettaUHDInfo(context, 0, 1, phase) != 0)
            phase = calibrationByte();
        XDevFpgaClientLumettaUHD* c = new XDevFpgaClientLumettaUHD(*context.m_poOs, bus, i2cAddress, phase);
        take(c, c, nullptr);
    }
    if (fpga.IsIpKvmInF0())
        take(new XDevFpgaClientIpKvmInF0(*services, bus, i2cAddress, calibrationByte()), nullptr, nullptr);
    if (fpga.IsIpKvmInF1())
        take(new XDevFpgaClientIpKvmInF1(*services, bus, i2cAddress, calibrationByte()), nullptr, nullptr);
    if (fpga.IsPellHdmiIn())
    {
        XDevFpgaClientDevKitIn* c = new XDevFpgaClientDevKitIn(fpga.GetVersion(), bus, i2cAddress);
        take(c, c, nullptr);
    }
    if (fpga.IsPellDPOut())
    {
        XDevFpgaClientDevKitOut* c = new XDevFpgaClientDevKitOut(bus, i2cAddress, fpga);
        take(c, c, nullptr);
    }

    if (led != nullptr)
        context.AddPwrLedCtrl(led);
    // Among the FPGA clients the first to offer reset control keeps it. BuildPmcMicroController
    // runs later and assigns the member regardless, so a microcontroller takes precedence over
    // them.
    if (reset != nullptr && context.m_poResetCtrl == nullptr)
        context.m_poResetCtrl = reset;
    if (!VLN_ASSERT(context.RegisterDevice(client) == 0))
        return 0;
    client->AddResetDependancy(fpga);
    fpga.SetFpgaClient(client);
    return 1;
}

// Returns 1 if the device is already registered, if it has been registered now, or if something
// answers at the address but does not prove valid; in that last case the object is deleted. A
// missing PMBUS bus or a failed probe gives 0. Probing first means that no device object is made
// when nothing answers.
int XContextConstructKv5::BuildFpgaTessaro(XContext& context)
{
    if (context.GetXDevice(XDev::eTypeFpgaTessaro, 0) != nullptr)
        return 1;
    XI2c* bus = FindRawBus("PMBUS");
    if (bus == nullptr || !ProbeRawBus(*bus, sc_uiTessaroAddress))
        return 0;

    if (!VLN_ASSERT(context.m_poServicesCore != nullptr))
        return 0;
    XDevFpgaTessaro* tessaro =
        new XDevFpgaTessaro(*context.m_poServicesCore->m_poOs, *bus, sc_uiTessaroAddress, CMString("FPGA Base"));
    if (!tessaro->IsValid())
    {
        delete tessaro;
        return 1;
    }
    return context.RegisterDevice(tessaro) < 0 ? 0 : 1;
}

// Both options need a bridge version above 0x20501 and chip revision 1; without register access
// both stay 0. BrisaOut firmware up to 0x1010B loses the port option alone. So bridge 0x20502 on
// revision 1 with BrisaOut 0x1010B gives portOption 0 and bridgeOption 1, and with firmware
// 0x1010C it gives 1 for both.
void XContextConstructKv5::GetA1OptSupport(XContext& context, XDevFpga& fpga, int& portOption, int& bridgeOption)
{
    portOption = 0;
    bridgeOption = 0;
    const XRegAccess* regs = context.m_poHwAccess != nullptr ? context.m_poHwAccess->m_poRegAccess : nullptr;
    if (fpga.GetBridgeVersion() > 0x20501 && regs != nullptr && regs->m_uiRevision == 1)
    {
        portOption = 1;
        bridgeOption = 1;
        if (fpga.IsBrisaOut() && fpga.GetVersion() <= 0x1010B)
            portOption = 0;
    }
}

// Creates the kind 4 buses, which reach their devices through the FPGA named by usOwner, using
// that FPGA's own bus and address. An owner that was not detected fails the build, so the buses of
// an optional module belong in its extension, which is combined only when the FPGA is present, and
// not in the base image.
int XContextConstructKv5::BuildFpgaI2cBuses(XContext& context)
{
    tagPins10I2cBus element{};
    for (uint32_t index = 0; XPins10Helper::GetPinsI2cBus(m_pui8Pins, m_uiPinsSize, index, &element); ++index)
    {
        if (element.usKind != 4)
            continue;
        XDevFpga* fpga = static_cast<XDevFpga*>(GetXDevTypeFromMap(element.usOwner, XDev::eTypeFpga));
        if (!VLN_ASSERT(fpga != nullptr))
            return 0;
        XI2c* bus = new XI2cFpgaGateway(*context.m_poOs, fpga->GetI2cBus(), fpga->GetI2cAddress(), 0,
                                        ElementName(element.szName),
                                        element.usFreqKHz * 1000u, element.ucFpgaBus);
        XI2c* wrapper = RegisterTracedBus(context, bus);
        if (wrapper == nullptr)
            return 0;
        // The hardware flag is 0 because the bus beneath the wrapper is a gateway; with 1,
        // BuildFpga's cast would take it for an XI2cStdHwKv5.
        m_oI2cInfoMap[element.usId] = XI2cInfoTag{4, wrapper, 0};
    }
    return 1;
}

int XContextConstructKv5::BuildPmcMicroController(XContext& context)
{
    tagPins10DeviceI2c element{};
    for (uint32_t index = 0; XPins10Helper::GetPinsI2cDevice(m_pui8Pins, m_uiPinsSize, index, &element); ++index)
    {
        if (element.usKind != 21)
            continue;
        XI2cInfoTag info{};
        if (!VLN_ASSERT(m_oI2cInfoMap.Lookup(element.usBusId, info) && info.poI2c != nullptr))
            return 0;
        // The service bundle does not exist yet during the core build; the
        // microcontroller keeps the pointer and never uses it.
        XDevPmcMicroController* pmc = new XDevPmcMicroController(
            context.m_poServices, *info.poI2c, info.poI2c->GetMaxFreqInHz(), element.aucAddresses[0], *context.m_poOs);
        if (!VLN_ASSERT(context.RegisterDevice(pmc) == 0))
            return 0;
        m_oDeviceMap[element.usId] = pmc;
        context.AddPwrLedCtrl(pmc);
        // There is no test for an existing reset control here, unlike in BuildFpgaClient. With
        // several kind 21 elements the last one ends up in charge of resets, while each of them is
        // added as an LED control.
        context.m_poResetCtrl = pmc;
    }
    return 1;
}

// Goes through the detected FPGAs and stops at the first whose firmware cannot be used, after
// writing a message that tells obsolete from unknown versions. Devices in the map that are not
// FPGAs are passed over.
int XContextConstructKv5::CheckFpgaFirmware(XContext& context)
{
    for (const CDeviceMap::CMPair* p = m_oDeviceMap.PGetFirstAssoc(); p != nullptr; p = m_oDeviceMap.PGetNextAssoc(p))
    {
        if (!VLN_ASSERT(p->m_value != nullptr))
            return 0;
        if (p->m_value->GetType() != XDev::eTypeFpga)
            continue;
        const XDevFpga& fpga = *static_cast<XDevFpga*>(p->m_value);
        const CMString version = fpga.GetVersionStr();
        const CMString bridge = fpga.GetBridgeVersionStr();
        int known = 0;
        if (!fpga.IsSupported(known))
        {
            OsServices::WriteErrorMsg(known ? "ERROR : *** The FPGA firmware version %s (Bridge %s) is flaged as "
                                              "obsolete, please update your FPGA firmware ***\n"
                                            : "ERROR : *** The FPGA firmware version %s (Bridge %s) is unknown, "
                                              "please update your FPGA firmware ***\n",
                                      static_cast<const char*>(version), static_cast<const char*>(bridge));
            return 0;
        }
        XDevHmc* hmc = static_cast<XDevHmc*>(context.GetXDevice(XDev::eTypeHmc, 0));
        // An old bridge is refused only if the HMC manages interrupts; otherwise it is accepted.
        // The version holds one byte per part, so 0x20200 is 002-002-000 and the first version to
        // pass is 0x20201, the 002-002-001 named in the message.
        if (fpga.GetBridgeVersion() <= 0x20200 && hmc != nullptr && hmc->IsInterruptManage())
        {
            OsServices::WriteErrorMsg("ERROR : *** The FPGA firmware version %s (Bridge %s) is not supporting A1 "
                                      "interruption,  please update your FPGA firmware ***\n",
                                      static_cast<const char*>(version), static_cast<const char*>(bridge));
            OsServices::WriteErrorMsg(
                "ERROR : ***  Bridge version lower than 002-002-001 does not support A1 interruption ***\n");
            return 0;
        }
    }
    return 1;
}

LStatus XContextConstructKv5::BuildDevices(XContext& context)
{
    if (!VLN_ASSERT(m_bCoreContextBuilt != 0))
        return LStatus_FAIL;
    // The firmware is checked before anything is built, so an FPGA that needs an update stops this
    // phase without adding devices to the context.
    if (!CheckFpgaFirmware(context))
        return LStatus_FAIL;

    // The reference counter was made in the core build without an interrupt manager and receives
    // it here. A context without a counter is accepted.
    XDevReferenceCnt* refCnt = context.GetRefCntDevice();
    if (refCnt != nullptr)
        refCnt->SetInterruptMgr(context.m_poInterruptMgr);

    // Pins before the devices that use them, FPGA ports before bridges, I/O
    // managers and bridges before the channels, channels before connectors.
    if (!VLN_ASSERT(BuildFpgaIo(context)) || !VLN_ASSERT(BuildIoExp(context)) || !VLN_ASSERT(BuildSplitter(context)) ||
        !VLN_ASSERT(BuildFpgaPort(context)) || !VLN_ASSERT(BuildIoMngt(context)) ||
        !VLN_ASSERT(BuildFpgaBridge(context)) || !VLN_ASSERT(BuildVideoOut(context)) ||
        !VLN_ASSERT(BuildVideoIn(context, m_oIoPinMap, m_oI2cInfoMap)) || !VLN_ASSERT(BuildAudioOut(context)) ||
        !VLN_ASSERT(BuildAudioIn(context, m_oIoPinMap, m_oI2cInfoMap)) ||
        !VLN_ASSERT(BuildConnector(context, m_oIoPinMap, m_oI2cInfoMap)) ||
        !VLN_ASSERT(LSUCCESS(BuildClockGenLumettaUHD(context))))
        return LStatus_FAIL;
    return LStatus_OK;
}

// Returns the traced wrapper filed under the id. A miss has already been reported when null comes
// back, so callers just test for null and give up.
XI2c* XContextConstructKv5::GetBus(uint32_t busId) const
{
    XI2cInfoTag info{};
    if (!VLN_ASSERT(m_oI2cInfoMap.Lookup(busId, info) && info.poI2c != nullptr))
        return nullptr;
    return info.poI2c;
}

// Goes from a map to its FPGA in two steps: usDeviceId2 names the port element, which must be of
// kind 4, and that element's usFpgaId names the FPGA. Either step failing is reported and gives 0.
// The outputs may be partly filled then, so callers use them only after a result of 1.
int XContextConstructKv5::GetPortElement(const tagPins10Maps& map, tagPins10DeviceI2c& port, XDevFpga*& fpga) const
{
    if (!VLN_ASSERT(XPins10Helper::GetPinsI2cDeviceById(m_pui8Pins, m_uiPinsSize, map.usDeviceId2, &port) &&
                    port.usKind == 4))
        return 0;
    fpga = nullptr;
    return VLN_ASSERT(GetXDevTypeFromMap(m_oDeviceMap, port.usFpgaId, XDev::eTypeFpga, fpga)) ? 1 : 0;
}

// Finds a record by port number, unlike BuildFpga, which goes by the FPGA's element id. Ports
// count from 1 here, as in the maps, not from 0 as in the context. The first record for the port
// wins; after a result of 0 the output may hold another port's record and must not be used.
int XContextConstructKv5::GetPortCalibration(unsigned int portNumber, tagPins10Calibrate_v1& calibration) const
{
    for (uint32_t index = 0; XPins10Helper::GetPinsCalibration(m_pui8Pins, m_uiPinsSize, index, &calibration); ++index)
        if (calibration.ucFpgaPort == portNumber)
            return 1;
    return 0;
}

// Gives each detected FPGA an expander object for its own lines and then builds the pins that the
// image assigns to it. An absent FPGA of kind 5 is an error here, since BuildFpga should have
// failed already.
int XContextConstructKv5::BuildFpgaIo(XContext& context)
{
    XServicesCore* services = context.m_poServicesCore;
    if (!VLN_ASSERT(services != nullptr))
        return 0;
    tagPins10DeviceI2c element{};
    for (uint32_t index = 0; XPins10Helper::GetPinsI2cDevice(m_pui8Pins, m_uiPinsSize, index, &element); ++index)
    {
        if (element.usKind != 5 && element.usKind != 16)
            continue;
        XDevFpga* fpga = nullptr;
        if (!GetXDevTypeFromMap(m_oDeviceMap, element.usId, XDev::eTypeFpga, fpga))
        {
            // An empty add-in slot.
            if (element.usKind == 16)
                continue;
            VLN_ASSERT(false);
            return 0;
        }
        // Early Brisa input firmware names its interrupt line two ids lower.
        uint32_t interruptId = element.usMiscIoId2;
        // With usMiscIoId2 at 60, firmware 0x10CED looks for pin 58 and firmware 0x10CEE for pin
        // 60.
        if (fpga->IsBrisaIn() && fpga->GetVersion() <= 0x10CED)
            interruptId -= 2;
        XIoPin* interrupt = nullptr;
        // The interrupt pin must be in the map already, so it has to be one of the chip's own
        // lines or a line of an FPGA handled in an earlier pass.
        if (!VLN_ASSERT(m_oIoPinMap.Lookup(interruptId, interrupt) && interrupt != nullptr))
            return 0;
        XDevIoAccessExpFpga* expander = new XDevIoAccessExpFpga(*services, *fpga, fpga->GetI2cBus(),
                                                                fpga->GetI2cAddress(), *interrupt, CMString(""));
        if (!VLN_ASSERT(context.RegisterDevice(expander) == 0))
            return 0;
        if (!BuildMiscIoFpga(element.usId, *expander, context))
            return 0;
        expander->SetInterruptMgr(context.m_poInterruptMgr);
    }
    return 1;
}

// Takes the lines whose usOwner is this FPGA: kind 5 as configurable pins and kind 7 as inputs
// only. If the expander returns no pin, the line is skipped and its id stays out of the map, so a
// device that needs it fails later at its own lookup rather than here.
int XContextConstructKv5::BuildMiscIoFpga(uint32_t deviceId, XDevIoAccessExpFpga& expander, XContext& context)
{
    tagPins10MiscIo element{};
    for (uint32_t index = 0; XPins10Helper::GetPinsMiscIo(m_pui8Pins, m_uiPinsSize, index, &element); ++index)
    {
        if (element.usOwner != deviceId || (element.usKind != 5 && element.usKind != 7))
            continue;
        const CMString name = ElementName(element.szName);
        XIoPin* pin = element.usKind == 5
                          ? expander.CreateFpgaIoPin(element.usPin, name, 0, XIoPinExpFpga::eModeConfigurable)
                          : expander.CreateFpgaIoPin(element.usPin, name, 1, XIoPinExpFpga::eModeInputOnly);
        if (pin == nullptr)
            continue;
        if (!VLN_ASSERT(context.RegisterEnumerableIoPin(pin) >= 0))
            return 0;
        m_oIoPinMap[element.usId] = pin;
    }
    return 1;
}

// Creates an expander for each kind 22 element and then its lines. The bus is mandatory and is
// searched by id, so it may also be one behind an FPGA; those buses exist since the core build.
int XContextConstructKv5::BuildIoExp(XContext& context)
{
    tagPins10DeviceI2c element{};
    for (uint32_t index = 0; XPins10Helper::GetPinsI2cDevice(m_pui8Pins, m_uiPinsSize, index, &element); ++index)
    {
        if (element.usKind != 22)
            continue;
        XI2c* bus = GetBus(element.usBusId);
        if (bus == nullptr || !VLN_ASSERT(context.m_poServicesCore != nullptr))
            return 0;
        // The interrupt line is optional: an id that is not in the map leads to an expander
        // without one. The pointer is set back to null so that nothing a failed lookup left in it
        // is used.
        XIoPin* interrupt = nullptr;
        if (!m_oIoPinMap.Lookup(element.usMiscIoId2, interrupt))
            interrupt = nullptr;
        XDevIoAccessExpPCA6408* expander =
            new XDevIoAccessExpPCA6408(*context.m_poServicesCore, context.m_poInterruptMgr, *bus,
                                       element.aucAddresses[0], interrupt, CMString(""));
        if (!VLN_ASSERT(context.RegisterDevice(expander) == 0))
            return 0;
        if (!BuildMiscIoExp(element.usId, *expander, context))
            return 0;
    }
    return 1;
}

int XContextConstructKv5::BuildMiscIoExp(uint32_t deviceId, XDevIoAccessExpPCA6408& expander, XContext& context)
{
    // Only the existence of the element matters here, as its contents are not used. An unknown id
    // means there are no lines to build and counts as success.
    tagPins10DeviceI2c device{};
    if (!XPins10Helper::GetPinsI2cDeviceById(m_pui8Pins, m_uiPinsSize, deviceId, &device))
        return 1;
    tagPins10MiscIo element{};
    for (uint32_t index = 0; XPins10Helper::GetPinsMiscIo(m_pui8Pins, m_uiPinsSize, index, &element); ++index)
    {
        // An expander takes the expander lines it owns, so that boards with
        // several expanders build every line once.
        if (element.usKind != 4 || element.usOwner != deviceId)
            continue;
        if (!VLN_ASSERT(element.usPin != 0))
            return 0;
        XIoPin* pin = expander.CreateExpIoPin(element.usPin - 1u, ElementName(element.szName),
                                              1, XIoPinExpPCA6408::eModeConfigurable);
        if (pin == nullptr)
            continue;
        if (!VLN_ASSERT(context.RegisterEnumerableIoPin(pin) >= 0))
            return 0;
        m_oIoPinMap[element.usId] = pin;
    }
    return 1;
}

int XContextConstructKv5::BuildSplitter(XContext& context)
{
    tagPins10DeviceI2c element{};
    for (uint32_t index = 0; XPins10Helper::GetPinsI2cDevice(m_pui8Pins, m_uiPinsSize, index, &element); ++index)
    {
        if (element.usKind != 15)
            continue;
        XI2c* bus = GetBus(element.usBusId);
        if (bus == nullptr || !VLN_ASSERT(context.m_poServices != nullptr))
            return 0;
        XIoPin* reset = nullptr;
        XIoPin* interrupt = nullptr;
        // Both pins are required, unlike the expander's interrupt. They may be lines of the chip,
        // of an FPGA or of an expander, which is why BuildFpgaIo and BuildIoExp have to run before
        // this step.
        if (!VLN_ASSERT(m_oIoPinMap.Lookup(element.usMiscIoId, reset) && reset != nullptr &&
                        m_oIoPinMap.Lookup(element.usMiscIoId2, interrupt) && interrupt != nullptr))
            return 0;
        XIoPinCtrl* enable = new XIoPinCtrl(*reset, XIoPin::eStateHigh, XIoPin::eStateLow);
        context.RegisterEnableIoPin(enable);
        XDevSplitterLT86102SX* splitter =
            new XDevSplitterLT86102SX(*context.m_poServices, *bus, bus->GetMaxFreqInHz(), element.aucAddresses[0],
                                      *enable, *interrupt, ElementName(element.szName));
        if (!VLN_ASSERT(context.RegisterDevice(splitter) == 0))
            return 0;
        m_oDeviceMap[element.usId] = splitter;
        // The splitter's DDC buses are made enumerable but get no entry in m_oI2cInfoMap, so
        // GetBus cannot find them and no Pins element can refer to them by id.
        for (unsigned int n = 0; n < splitter->GetNbOfDdcBus(); ++n)
            if (!VLN_ASSERT(context.RegisterEnumerableI2cBus(splitter->GetDdcBus(n)) >= 0))
                return 0;
    }
    return 1;
}

// Makes one port object for each FPGA port named by maps of kind 1 to 8. Kinds 1 and 2 select no
// protocol, kinds 3 to 8 the FPGA protocol. Several maps may share a port: the first creates it
// and the rest are only compared with it.
int XContextConstructKv5::BuildFpgaPort(XContext& context)
{
    tagPins10Maps map{};
    for (uint32_t index = 0; XPins10Helper::GetPinsMap(m_pui8Pins, m_uiPinsSize, index, &map); ++index)
    {
        if (map.usKind < 1 || map.usKind > 8)
            continue;
        const XFpgaPortKv5::EIoPortProtocolSelection protocol =
            map.usKind <= 2 ? XFpgaPortKv5::eIoPortProtocolSelection_NONE : XFpgaPortKv5::eIoPortProtocolSelection_FPGA;
        if (!VLN_ASSERT(context.m_poServices != nullptr && map.ucFpgaPort != 0))
            return 0;
        // Maps count ports from 1 and the context from 0, so port 1 is index 0; the test for zero
        // above keeps the subtraction from wrapping.
        XFpgaPort* existing = context.GetFpgaPort(map.ucFpgaPort - 1u);
        if (existing != nullptr)
        {
            const XFpgaPortKv5* kv5 = dynamic_cast<const XFpgaPortKv5*>(existing);
            // A different protocol is reported but does not stop the build; the port keeps the one
            // chosen by the first map that named it.
            VLN_ASSERT(kv5 == nullptr || kv5->GetProtocol() == protocol);
            continue;
        }
        tagPins10DeviceI2c port{};
        XDevFpga* fpga = nullptr;
        if (!GetPortElement(map, port, fpga))
            return 0;
        int portOption = 0;
        int bridgeOption = 0;
        GetA1OptSupport(context, *fpga, portOption, bridgeOption);
        tagPins10Calibrate_v1 calibration{};
        if (!VLN_ASSERT(GetPortCalibration(map.ucFpgaPort, calibration)))
            return 0;
        XFpgaPortKv5* fpgaPort = new XFpgaPortKv5(*context.m_poServices, map.ucFpgaPort - 1u, protocol, portOption,
                                                  calibration.ucPortValue);
        // An invalid port is dropped without failing this step, and a later map naming the same
        // port tries again. BuildFpgaBridge does fail if it has to make a bridge for a port that
        // is missing from the context.
        if (!fpgaPort->IsValid())
        {
            delete fpgaPort;
            continue;
        }
        if (!VLN_ASSERT(context.RegisterFpgaPort(fpgaPort) == 0))
            return 0;
    }
    return 1;
}

// Makes one I/O manager per FPGA port and files it under the port number counted from 1. Maps of
// kind 2 are left out, so a port named by them alone gets no manager. Further maps of the same
// port find the entry and are skipped.
int XContextConstructKv5::BuildIoMngt(XContext& context)
{
    tagPins10Maps map{};
    for (uint32_t index = 0; XPins10Helper::GetPinsMap(m_pui8Pins, m_uiPinsSize, index, &map); ++index)
    {
        if (map.usKind < 1 || map.usKind > 8 || map.usKind == 2)
            continue;
        XServices* services = context.m_poServices;
        if (!VLN_ASSERT(services != nullptr && map.ucFpgaPort != 0))
            return 0;
        if (m_oFpgaIoMngtMap.PLookup(map.ucFpgaPort) != nullptr)
            continue;
        tagPins10DeviceI2c port{};
        XDevFpga* fpga = nullptr;
        if (!GetPortElement(map, port, fpga))
            return 0;
        XI2c* bus = GetBus(port.usBusId);
        if (bus == nullptr)
            return 0;
        const unsigned int base = fpga->IsOldBrgModel() ? 2 : 0x4000;
        tagPins10Calibrate_v1 calibration{};
        if (!VLN_ASSERT(GetPortCalibration(map.ucFpgaPort, calibration)))
            return 0;
        const unsigned int address = port.aucAddresses[0];
        // Tap n is byte n of the element, counted from its start (the delay
        // values are its bytes 8 to 11).
        static_assert(offsetof(tagPins10Calibrate_v1, aucIoDelayValues) == 8, "calibration element layout");
        // So tap[9] is aucIoDelayValues[1] and tap[11] is aucIoDelayValues[3]. Within each pair
        // the constructors below take the odd byte before the even one, and exchanging them would
        // compile without complaint.
        const uint8_t* tap = reinterpret_cast<const uint8_t*>(&calibration);
        // Here the first predicate that holds decides, the reverse of BuildFpgaClient, so the
        // order of the branches counts if more than one can hold. Types take just the taps they
        // use: BrisaIn bytes 9 and 8, BrisaOut bytes 11 and 10, Daz1 all four.
        XDevFpgaIoMngt* manager = nullptr;
        if (fpga->IsPellHdmiIn())
            manager = new XDevFpgaIoMngtDevKit(*services, base, *bus, address, *fpga, tap[9], tap[8], tap[11], tap[10]);
        else if (fpga->IsPellDPOut())
            manager =
                new XDevFpgaIoMngtDevKitOut(*services, base, *bus, address, *fpga, tap[9], tap[8], tap[11], tap[10]);
        else if (fpga->IsDaz1())
            manager = new XDevFpgaIoMngtDaz1(*services, base, *bus, address, *fpga, tap[9], tap[8], tap[11], tap[10]);
        else if (fpga->IsBrisaIn())
            manager = new XDevFpgaIoMngtBrisaIn(*services, base, *bus, address, *fpga, tap[9], tap[8]);
        else if (fpga->IsBrisaOut())
            manager = new XDevFpgaIoMngtBrisaOut(*services, base, *bus, address, *fpga, tap[11], tap[10]);
        else if (fpga->IsOstrel40())
            manager = new XDevFpgaIoMngtOstrel40(*services, base, *bus, address, tap[11], tap[10]);
        else if (fpga->IsLumettaUHD())
        {
            // The calibration byte is the default, and the flash value replaces it only when the
            // read reports LStatus_OK. The query passes the port number, whereas BuildFpgaClient
            // asks with 0.
            unsigned char phase = tap[10];
            unsigned char read = 0;
            if (ReadFlashLumettaUHDInfo(context, map.ucFpgaPort, 0, read) == LStatus_OK)
                phase = read;
            manager = new XDevFpgaIoMngtLumettaUHD(*services, base, *bus, address, tap[11], phase);
        }
        else if (fpga->IsIpKvmInF0())
            manager = new XDevFpgaIoMngtIpKvmInF0(*services, base, *bus, address, *fpga, tap[9], tap[8]);
        else if (fpga->IsIpKvmInF1())
            manager = new XDevFpgaIoMngtIpKvmInF1(*services, base, *bus, address, *fpga, tap[9], tap[8]);
        // A null manager means that no predicate matched the FPGA, and a port without a manager
        // ends the build.
        if (!VLN_ASSERT(manager != nullptr))
            return 0;
        if (!VLN_ASSERT(context.RegisterDevice(manager) == 0))
            return 0;
        m_oFpgaIoMngtMap[map.ucFpgaPort] = manager;
    }
    return 1;
}

// Serves the maps of kind 3 to 8, each of which names a bridge port. A bridge is filed under the
// id of its port element, so maps sharing that element share one bridge, and each map extends it
// if it needs a higher port number than exists so far.
int XContextConstructKv5::BuildFpgaBridge(XContext& context)
{
    tagPins10Maps map{};
    for (uint32_t index = 0; XPins10Helper::GetPinsMap(m_pui8Pins, m_uiPinsSize, index, &map); ++index)
    {
        if (map.usKind < 3 || map.usKind > 8)
            continue;
        XServices* services = context.m_poServices;
        XDevHmc* hmc = static_cast<XDevHmc*>(context.GetXDevice(XDev::eTypeHmc, 0));
        if (!VLN_ASSERT(services != nullptr && hmc != nullptr))
            return 0;
        XDevFpgaBrg* bridge = nullptr;
        // A miss is normal and marks the first map for this port element; the bridge then stays
        // null and is created below.
        GetXDevTypeFromMap(m_oDeviceMap, map.usDeviceId2, XDev::eTypeFpgaBrg, bridge);
        tagPins10DeviceI2c port{};
        XDevFpga* fpga = nullptr;
        if (!GetPortElement(map, port, fpga))
            return 0;
        if (!VLN_ASSERT(map.ucBridgePort != 0 && map.ucFpgaPort != 0))
            return 0;
        if (bridge == nullptr)
        {
            XI2c* bus = GetBus(port.usBusId);
            if (bus == nullptr)
                return 0;
            int portOption = 0;
            int bridgeOption = 0;
            GetA1OptSupport(context, *fpga, portOption, bridgeOption);
            XFpgaPort* chipPort = context.GetFpgaPort(map.ucFpgaPort - 1u);
            if (!VLN_ASSERT(chipPort != nullptr))
                return 0;
            bridge = new XDevFpgaBrg(*services, *fpga, *chipPort, *hmc, map.ucFpgaPort - 1u, *bus,
                                     port.aucAddresses[0], bridgeOption, portOption);
            if (!VLN_ASSERT(context.RegisterDevice(bridge) == 0))
                return 0;
            m_oDeviceMap[map.usDeviceId2] = bridge;
        }
        // Numbering of masters carries on after the ports the bridge already has, since an earlier
        // map may have made some. Ports of mode 1 with master indices 0 and 1 give 2 as the next
        // index; a new bridge starts at 0.
        unsigned int master = 0;
        for (unsigned int n = 0; n < bridge->GetBrgPortCount(); ++n)
        {
            const XDevFpgaBrgPort* existing = bridge->GetBrgPort(n);
            if (existing != nullptr && existing->GetBrgPortMode() == 1 && existing->GetMasterIndex() + 1 > master)
                master = existing->GetMasterIndex() + 1;
        }
        // Bridge ports are made densely, up to the highest number a map names.
        while (bridge->GetBrgPortCount() < map.ucBridgePort)
        {
            const unsigned int n = bridge->GetBrgPortCount();
            // The register base follows from the port index. A map naming port 3 on a bridge with
            // one port makes indices 1 and 2, with bases 256 and 336 on the old model and 640 and
            // 768 otherwise.
            const unsigned int base = fpga->IsOldBrgModel() ? 176 + 80 * n : 512 + 128 * n;
            XDevFpgaBrgPort* brgPort =
                new XDevFpgaBrgPort(*fpga, n, master, bridge->GetI2cBus(), bridge->GetI2cAddress(), base);
            if (!VLN_ASSERT(context.RegisterDevice(brgPort) == 0))
                return 0;
            // The loop relies on this call raising the port count that its condition tests, so a
            // refused port must end the build; carrying on would make the same index again.
            if (!VLN_ASSERT(bridge->AddBrgPort(brgPort) != 0))
                return 0;
            // Only a port in mode 1 uses up a master index. The others are constructed with the
            // current value too, but leave it for the next port.
            if (brgPort->GetBrgPortMode() == 1)
                ++master;
        }
    }
    return 1;
}

// Compares only the bits selected by the mask, so ids that differ elsewhere are accepted alike.
// The second argument has no influence on the answer.
int XContextConstructKv5::IsSupported(uint32_t deviceVendor, uint32_t)
{
    return (deviceVendor & sc_uiDeviceVendorMask) == sc_uiDeviceVendor ? 1 : 0;
}

// The clone shares no state with this object: it starts without an image and with the core flag at
// 0, so it has to run BuildCoreContext itself and fetches its own image there.
XContextConstruct* XContextConstructKv5::CreateClone()
{
    return new XContextConstructKv5();
}
