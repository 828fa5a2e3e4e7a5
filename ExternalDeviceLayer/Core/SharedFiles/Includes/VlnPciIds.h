// PCI identity of the Kv5 chip: device ids 0x0550 to 0x055F under the board
// maker's vendor id. The vendor id is a build setting (CMake VLN_PCI_VENDOR_ID),
// so it is defined in one place for every layer.
#pragma once

#ifndef VLN_PCI_VENDOR_ID
#error "VLN_PCI_VENDOR_ID must be set by the build"
#endif
