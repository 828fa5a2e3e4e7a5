// Test-only controls of the real PCI and physical-memory library (VlnVxdLinux).
// Nothing outside the tests calls these.
#pragma once

// Makes the physical-memory functions open path in place of "/dev/mem" (a
// file standing in for physical memory); null restores "/dev/mem". The text
// is copied.
void VlnVxd_SetMemDevicePathForTest(const char* path);

// The process-wide libpci access object, or null while there is none.
const void* VlnVxd_GetPciAccessForTest();
