// Registers and limits of the Kv5 chip that more than one of its drivers uses;
// a register that only one driver touches stays in that driver's file.
// Offsets in the chip's register space; the display registers are display
// 0's, display n's are 0x400 x n above.
#pragma once

#include <cstdint>

// Highest address of the chip's 40-bit device address space.
constexpr uint64_t sc_ullMaxAddress = 0xFFFFFFFFFFull;

// Primary surface fetch of display 0.
constexpr unsigned int sc_uiPriCtl = 0x1000;
constexpr unsigned int sc_uiPriCtl2 = 0x1004;
constexpr unsigned int sc_uiPriFieldCnt = 0x1020;
constexpr unsigned int sc_uiPriFieldTimestamp = 0x1024;
constexpr unsigned int sc_uiPriSrfA1Addr = 0x1048;
constexpr unsigned int sc_uiPriSrfA2Addr = 0x104C;
constexpr unsigned int sc_uiPriSrfCtl = 0x1058;

// Host interface.
constexpr unsigned int sc_uiHst0Straping0 = 0x310;
constexpr unsigned int sc_uiHstEepromByp = 0x360;

// Video input demultiplexer control, shared by the four FPGA ports.
constexpr unsigned int sc_uiDeminCtl = 0x2930;

// Memory back end.
constexpr unsigned int sc_uiMbeArb0 = 0x5D20;
constexpr unsigned int sc_uiMbeArb1 = 0x5D24;
constexpr unsigned int sc_uiMemStatus1 = 0x5DE4;
constexpr uint32_t sc_uiDdrInitDone = 1u << 24;
