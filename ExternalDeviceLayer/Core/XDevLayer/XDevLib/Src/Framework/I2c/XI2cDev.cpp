/*
 * Holds a bus session open for the lifetime of a scoped object: the constructor opens it with the
 * device's frequency and timeout, and the destructor closes it. Reads and writes in between use
 * the device's address and sub-address size, and fail without touching the bus if the open failed
 * or gave session 0.
 */
#include "XI2cDev.h"

#include "VlnAssert.h"

XI2cDevAuto::XI2cDevAuto(XI2cDev& device) : m_poI2cDev(&device), m_uiSessionId(0), m_bOpened(0)
{
    LStatus status = device.m_poI2c->Open(m_uiSessionId, device.m_uiFreqInHz, device.m_uiTimeoutInMs);
    m_bOpened = status == LStatus_OK ? 1 : 0;
    VLN_ASSERT(m_bOpened);
}

XI2cDevAuto::~XI2cDevAuto()
{
    if (m_bOpened && m_uiSessionId != 0)
        m_poI2cDev->m_poI2c->Close(m_uiSessionId);
}

LStatus XI2cDevAuto::Write(unsigned int subAddress, unsigned char value)
{
    if (!m_bOpened || m_uiSessionId == 0)
        return LStatus_FAIL;
    return m_poI2cDev->m_poI2c->Write(m_uiSessionId, m_poI2cDev->m_uiDeviceAddress, m_poI2cDev->m_uiSubAddressSize,
                                      subAddress, &value, 1);
}

LStatus XI2cDevAuto::Read(unsigned int subAddress, unsigned char& value)
{
    return Read(subAddress, &value, 1);
}

LStatus XI2cDevAuto::Read(unsigned int subAddress, unsigned char* data, unsigned int count)
{
    if (!m_bOpened || m_uiSessionId == 0)
        return LStatus_FAIL;
    return m_poI2cDev->m_poI2c->Read(m_uiSessionId, m_poI2cDev->m_uiDeviceAddress, m_poI2cDev->m_uiSubAddressSize,
                                     subAddress, data, count);
}

// Sends the value low byte first, so 0x1234 with size 2 goes out as 0x34, 0x12. Sizes above 4 are
// refused because they would overrun the local buffer.
LStatus XI2cDevAuto::WriteValue(unsigned int subAddress, unsigned int value, unsigned int size)
{
    if (!m_bOpened || m_uiSessionId == 0 || size == 0 || size > 4)
        return LStatus_FAIL;
    unsigned char bytes[4];
    for (unsigned int i = 0; i < size; ++i)
        bytes[i] = static_cast<unsigned char>(value >> (8 * i));
    return m_poI2cDev->m_poI2c->Write(m_uiSessionId, m_poI2cDev->m_uiDeviceAddress, m_poI2cDev->m_uiSubAddressSize,
                                      subAddress, bytes, size);
}
