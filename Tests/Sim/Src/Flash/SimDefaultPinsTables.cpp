/*
 * Supplies a built pins image as the default pins table while a SimDefaultPinsTables object
 * exists. The constructor builds the image and installs a provider whose callbacks serve the bytes
 * from file-wide state; the destructor puts the previous provider back, so nested objects must end
 * in reverse order.
 */
#include "SimDefaultPinsTables.h"

#include "SimPinsImage.h"
#include "XKv5DefaultPinsProvider.h"

namespace
{
// The one subsystem value for which the provider reports no table: null content and size 0.
constexpr uint32_t sc_uiNoTable = (0x0201u << 16) | VLN_PCI_VENDOR_ID;

uint16_t g_usCpuFlags = 0x5;
std::vector<uint8_t> g_aucImage;

void Rebuild()
{
    SimPinsImage image;
    image.AddHeader("Default", (5318u << 16) | (2u << 8), "Default", 2015, 5, 8);
    image.AddCpu(g_usCpuFlags, {6, 6, 0, 0});
    image.AddClock();
    image.AddMemory({6, 6, 6, 6});
    image.AddArray(ePins10TagMiscIo, std::vector<tagPins10MiscIo>{SimPinsImage::MiscIo(1, 1, "E2P_WP", 28),
                                                                  SimPinsImage::MiscIo(2, 1, "PMBUS_ALERTn", 29),
                                                                  SimPinsImage::MiscIo(3, 8, "Module fan", 32, 2)});
    tagPins10I2cBus bus{};
    bus.usId = 5;
    bus.usKind = 1;
    const char name[] = "PMBUS";
    // sizeof includes the terminating zero, so six bytes are copied for "PMBUS".
    for (size_t i = 0; i < sizeof(name); ++i)
        bus.szName[i] = name[i];
    bus.ucSclPin = 31;
    bus.ucSdaPin = 30;
    bus.usFreqKHz = 400;
    image.AddArray(ePins10TagI2cBus, std::vector<tagPins10I2cBus>{bus});
    image.AddFactoryOptions(0);
    image.AddEnd();
    // Replacing the image invalidates pointers that Content handed out earlier; callers must fetch
    // them again after SetCpuFlags.
    g_aucImage = image.Bytes();
}

const unsigned char* Content(uint32_t subsystem, const uint32_t*)
{
    return subsystem == sc_uiNoTable ? nullptr : SimDefaultPinsTables::Image().data();
}

uint32_t Size(uint32_t subsystem, const uint32_t*)
{
    return subsystem == sc_uiNoTable ? 0 : static_cast<uint32_t>(SimDefaultPinsTables::Image().size());
}

const SKv5DefaultPinsProvider sc_oProvider = {Content, Size, nullptr, nullptr, nullptr};
} // namespace

SimDefaultPinsTables::SimDefaultPinsTables() : m_poPrevious(XContextConstructKv5_GetDefaultPinsProvider())
{
    // The flags outlive each object, so a value set through an earlier one is reset here.
    g_usCpuFlags = 0x5;
    Rebuild();
    XContextConstructKv5_SetDefaultPinsProvider(&sc_oProvider);
}

SimDefaultPinsTables::~SimDefaultPinsTables()
{
    XContextConstructKv5_SetDefaultPinsProvider(m_poPrevious);
}

void SimDefaultPinsTables::SetCpuFlags(uint16_t flags)
{
    g_usCpuFlags = flags;
    Rebuild();
}

const std::vector<uint8_t>& SimDefaultPinsTables::Image()
{
    // Builds on first use, so the image can be had without an object.
    if (g_aucImage.empty())
        Rebuild();
    return g_aucImage;
}
