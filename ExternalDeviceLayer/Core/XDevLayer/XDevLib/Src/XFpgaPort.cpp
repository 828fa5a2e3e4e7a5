/*
 * Keeps the port index given at construction and hands it back.
 */
#include "XFpgaPort.h"

XFpgaPort::XFpgaPort(unsigned int portIndex) : m_uiPortIndex(portIndex) {}

XFpgaPort::~XFpgaPort() {}

unsigned int XFpgaPort::GetPortIndex() const
{
    return m_uiPortIndex;
}
