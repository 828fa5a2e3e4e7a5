/*
 * Keeps the plane shown in each slot of an FPGA port. SetPlane turns a plane into a surface
 * descriptor and writes it to the slot through ComputeDescriptor and SetDescriptor, and GetPlane
 * returns what was last set.
 */
#include "XFpgaPort.h"

#include "CMArrayTryAdd.h"

XFpgaPort::XFpgaPort(unsigned int portIndex, int slotCount) : m_uiPortIndex(portIndex), m_iSlotCount(slotCount)
{
    // Filling the array with nulls fixes its size, so later indexing needs only the slot check.
    // GetPlane gives null for a slot not yet set.
    for (int slot = 0; slot < m_iSlotCount; ++slot)
    {
        if (!CMArray_TryAdd(m_aopPlanes, nullptr))
        {
            // The slots held are the only ones: SetPlane and GetPlane check them.
            m_iSlotCount = m_aopPlanes.GetCount();
            m_bIsValid = 0;
            return;
        }
    }
}

XFpgaPort::~XFpgaPort() {}

unsigned int XFpgaPort::GetPortIndex() const
{
    return m_uiPortIndex;
}

LStatus XFpgaPort::SetPlane(unsigned int slot, XPlane const* plane)
{
    if (plane == nullptr || slot >= static_cast<unsigned int>(m_iSlotCount))
        return LStatus_INVALID_PARAM;
    tagXFpgaPort_SurfaceDescriptorRawData descriptor = {};
    LStatus status = ComputeDescriptor(plane, &descriptor);
    if (status != LStatus_OK)
        return status;
    status = SetDescriptor(slot, &descriptor);
    if (status != LStatus_OK)
        return status;
    // Recorded only after the descriptor is written, so after a failure GetPlane still returns the
    // earlier plane.
    m_aopPlanes[static_cast<int>(slot)] = plane;
    return status;
}

LStatus XFpgaPort::GetPlane(unsigned int slot, XPlane** plane)
{
    if (plane == nullptr || slot >= static_cast<unsigned int>(m_iSlotCount))
        return LStatus_INVALID_PARAM;
    *plane = const_cast<XPlane*>(m_aopPlanes[static_cast<int>(slot)]);
    return LStatus_OK;
}
