// The server's flat entry points that other programs of the appliance find in
// its dynamic symbol table (pavoNetConfig_*, pavoPlatformInfo_*).
#pragma once

#define PAVO_EXPORT extern "C" __attribute__((visibility("default")))
