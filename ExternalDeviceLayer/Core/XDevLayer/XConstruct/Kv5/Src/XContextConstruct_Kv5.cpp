#include "XContextConstruct_Kv5.h"

#include "VlnTools.h"

XContextConstructKv5::XContextConstructKv5() : m_pui8Pins(nullptr), m_uiPinsSize(0), m_bCoreContextBuilt(0) {}

XContextConstructKv5::XContextConstructKv5(uint32_t size, const uint8_t* image)
    : m_pui8Pins(nullptr), m_uiPinsSize(0), m_bCoreContextBuilt(0)
{
    if (image == nullptr || size == 0)
        return;
    m_pui8Pins = new uint8_t[size];
    VlnTools_memcpy(m_pui8Pins, image, size);
    m_uiPinsSize = size;
}

XContextConstructKv5::~XContextConstructKv5()
{
    delete[] m_pui8Pins;
    m_pui8Pins = nullptr;
    m_uiPinsSize = 0;
}

LStatus XContextConstructKv5::BuildCoreContext(XContext&)
{
    return LStatus_OK;
}

LStatus XContextConstructKv5::BuildDevices(XContext&)
{
    return LStatus_OK;
}

int XContextConstructKv5::IsSupported(uint32_t deviceVendor, uint32_t)
{
    return (deviceVendor & sc_uiDeviceVendorMask) == sc_uiDeviceVendor ? 1 : 0;
}

XContextConstruct* XContextConstructKv5::CreateClone()
{
    return new XContextConstructKv5();
}
