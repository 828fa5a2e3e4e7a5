// Allocation of the hardware access of one board over its PCI resource record,
// with the register revision the system uses. One function in a target of its
// own, so that an executable on the simulated PCI backend can hand out
// simulated accessors in its place.
#pragma once

#include <cstdint>

#include "PciResourceInfo.h"

class OsServices;
class XHwAccess;

XHwAccess* XHwAccessAlloc_Create(OsServices& os, const tagPciResourceInfo& info, uint32_t revision);
