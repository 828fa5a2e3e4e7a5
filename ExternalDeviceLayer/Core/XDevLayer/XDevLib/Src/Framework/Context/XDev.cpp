#include "XDev.h"

#include "VlnAssert.h"

LStatus XDev::Reset(int)
{
    return LStatus_OK;
}

void XDev::AddResetDependancy(const XDev& device)
{
    XDev* dependency = const_cast<XDev*>(&device);
    bool listed = false;
    for (int i = 0; i < m_dapoResetDependancies.GetCount() && !listed; ++i)
        listed = m_dapoResetDependancies[i] == dependency;
    VLN_ASSERT(!listed);
    m_dapoResetDependancies.Add(dependency);
}
