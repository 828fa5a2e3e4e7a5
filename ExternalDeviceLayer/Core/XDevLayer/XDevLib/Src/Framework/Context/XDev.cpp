#include "XDev.h"

#include "CMArrayTryAdd.h"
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
    // A dependency the list could not take is not reset first (reported).
    VLN_ASSERT(CMArray_TryAdd(m_dapoResetDependancies, dependency));
}
