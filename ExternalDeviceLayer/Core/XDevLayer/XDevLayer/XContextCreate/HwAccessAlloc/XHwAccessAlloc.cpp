/*
 * Makes the accessor over real PCI resources as a new heap object.
 */
#include "XHwAccessAlloc.h"

#include "XHwAccess_PciResource.h"

XHwAccess* XHwAccessAlloc_Create(OsServices& os, const tagPciResourceInfo& info, uint32_t revision)
{
    return new XHwAccessPciResource(os, info, revision);
}
