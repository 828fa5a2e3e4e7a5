// The one configuration-space primitive a backend of the PCI functions
// provides. Everything above it (typed reads and writes, bus scan,
// capability walk, BAR sizing, location record) and the microsecond timer
// live in VlnVxdCommon.cpp, compiled into every backend, so the real library
// and the simulated one run the same algorithms.
//
// A backend also defines memMap64, memUnmap, InitVLNLibrary and
// ReleaseVLNLibrary of VlnVxd.h.
#pragma once

#include <cstdint>

// Block read (write == 0) or write (write != 0) of length bytes at offset of
// the function named by handle. A read of an absent or unreachable function,
// or one that fails, fills the buffer with 0xFF bytes; a write there changes
// nothing. Returns 1.
int csReadWrite(uint64_t handle, uint32_t offset, void* buffer, uint32_t length, int write);
