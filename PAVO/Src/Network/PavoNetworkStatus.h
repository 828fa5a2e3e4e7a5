// The link test the byte-stream receiver runs before it connects: whether a
// network interface other than the loopback is up and running with an IPv4
// address. The interface list comes through the appliance services
// (PavoAppliance.h). Failed system queries go to the error log under
// "GetNetworkStatus" with code 261.
//
// Any thread may call it; it uses only its own socket.
#pragma once

#include <cstdint>

#include "PAVOErrorLogger.h"

// 1 when such an interface exists, else 0 (PAVOServer::GetNetworkStatus).
uint32_t PavoNetwork_GetStatus(PAVOErrorLogger& errors);
