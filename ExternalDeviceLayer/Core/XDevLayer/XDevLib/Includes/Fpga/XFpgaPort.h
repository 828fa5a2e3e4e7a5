// A chip FPGA port: the chip's link to one board FPGA, with the surface
// descriptor slots through which the FPGA reaches board memory. The port index
// is fixed at construction; the context keys its ports by it and deletes them
// through the virtual destructor.
#pragma once

#include <cstdint>

#include "CMArray.h"
#include "LStatus.h"
#include "XObject.h"

class XPlane;

class XFpgaPort : public XObject
{
public:
#pragma pack(push, 1)
    // The surface descriptor of one slot: 10 bytes, little-endian fields.
    struct tagXFpgaPort_SurfaceDescriptorRawData
    {
        uint32_t m_uiAddress; // srfbase (4 KB units), srfloc, srfbigendian
        uint32_t m_uiControl; // srfpitch, srfformat, srfmode
        uint16_t m_usLines;   // srfheight
    };
#pragma pack(pop)

    explicit XFpgaPort(unsigned int portIndex, int slotCount = 0);
    ~XFpgaPort() override;

    virtual LStatus Configure() = 0;
    virtual LStatus Enable(int enable) = 0;
    virtual LStatus Disable() = 0;
    virtual LStatus Reset() = 0;
    virtual LStatus ComputeDescriptor(XPlane const* plane, tagXFpgaPort_SurfaceDescriptorRawData* descriptor) const = 0;
    virtual LStatus SetDescriptor(unsigned int slot, tagXFpgaPort_SurfaceDescriptorRawData const* descriptor) = 0;
    virtual LStatus GetDescriptor(unsigned int slot, tagXFpgaPort_SurfaceDescriptorRawData* descriptor) const = 0;
    // The index the port was built with; never changes.
    virtual unsigned int GetPortIndex() const;
    virtual unsigned int GetInterruptType() const = 0;
    virtual LStatus ClearPortStatus() = 0;
    virtual int IsStatusOk() const = 0;

    // Computes and writes the plane's descriptor into the slot, then remembers the plane there.
    LStatus SetPlane(unsigned int slot, XPlane const* plane);
    // The plane last written to the slot (null when none).
    LStatus GetPlane(unsigned int slot, XPlane** plane);

    XFpgaPort(const XFpgaPort&) = delete;
    XFpgaPort& operator=(const XFpgaPort&) = delete;

protected:
    const unsigned int m_uiPortIndex;
    int m_iSlotCount;
    CMArray<XPlane const*, XPlane const* const&> m_aopPlanes;
};
