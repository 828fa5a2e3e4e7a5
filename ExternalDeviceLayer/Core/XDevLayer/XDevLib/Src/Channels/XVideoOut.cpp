#include "XVideoOut.h"

XVideoOut::XVideoOut(unsigned int index) : m_uiIndex(index) {}

XVideoOut::~XVideoOut() {}

LStatus XVideoOut::Reset()
{
    return LStatus_OK;
}
