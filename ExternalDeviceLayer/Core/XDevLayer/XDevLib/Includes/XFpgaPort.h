// A chip FPGA port: the chip's link to one board FPGA, with the surface
// descriptor slots through which the FPGA reaches board memory. The port index
// is fixed at construction; the context keys its ports by it and deletes them
// through the virtual destructor.
#pragma once

#include "LStatus.h"
#include "XObject.h"

class XPlane;

class XFpgaPort : public XObject
{
public:
    // The surface descriptor of one slot; its layout belongs to the port drivers.
    struct tagXFpgaPort_SurfaceDescriptorRawData;

    explicit XFpgaPort(unsigned int portIndex);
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

    XFpgaPort(const XFpgaPort&) = delete;
    XFpgaPort& operator=(const XFpgaPort&) = delete;

protected:
    const unsigned int m_uiPortIndex;
};
