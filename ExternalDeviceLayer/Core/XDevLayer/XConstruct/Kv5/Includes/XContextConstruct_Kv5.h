// The board-construction object of the Kv5 chip family (device ids 0x0550 to
// 0x055F of the chip's vendor, any subsystem id).
//
//   XContextConstructKv5 prototype;              // no board-description image
//   XContextConstruct* clone = prototype.CreateClone();
//   clone->BuildCoreContext(context);            // 0: full core
//   clone->BuildDevices(context);                // once the device services exist
//   delete clone;
//
// The image constructor keeps its own copy of a board-description image, which
// a core build then uses in place of the serial flash's. The two builds do not
// build anything yet and answer 0.
//
// Not thread-safe: one board's creating thread uses its clone.
#pragma once

#include <cstdint>

#include "XContextConstruct.h"

class XContextConstructKv5 : public XContextConstruct
{
public:
    // Device/vendor word of the family with bits 16-19 (low device-id nibble) cleared.
    static constexpr uint32_t sc_uiDeviceVendorMask = 0xFFF0FFFFu;
    static constexpr uint32_t sc_uiDeviceVendor = (0x0550u << 16) | VLN_PCI_VENDOR_ID;

    XContextConstructKv5();
    // Copies size bytes of the image; a null image or size 0 gives no image.
    XContextConstructKv5(uint32_t size, const uint8_t* image);
    ~XContextConstructKv5() override;

    LStatus BuildCoreContext(XContext& context) override;
    LStatus BuildDevices(XContext& context) override;
    int IsSupported(uint32_t deviceVendor, uint32_t subsystem) override;
    // A clone never inherits the prototype's image.
    XContextConstruct* CreateClone() override;

    const uint8_t* GetPins() const { return m_pui8Pins; }
    uint32_t GetPinsSize() const { return m_uiPinsSize; }
    int IsCoreContextBuilt() const { return m_bCoreContextBuilt; }

    XContextConstructKv5(const XContextConstructKv5&) = delete;
    XContextConstructKv5& operator=(const XContextConstructKv5&) = delete;

protected:
    uint8_t* m_pui8Pins; // owned (array)
    uint32_t m_uiPinsSize;
    uint32_t m_bCoreContextBuilt;
};
