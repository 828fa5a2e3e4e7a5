// Stand-in for the library's built-in board descriptions in tests: every
// subsystem word gets a description shaped like the library's default board
// (processor flags 0x5, clock and memory blocks, pins "E2P_WP" on chip line 28
// and "PMBUS_ALERTn" on 29, a fan tachometer on 32, the software bus "PMBUS" on
// chip lines 31 and 30), except (0x0201 << 16) | vendor, which has none.
//
//   SimDefaultPinsTables tables;                 // installs itself
//   SimDefaultPinsTables::Image(0x1234)          // the bytes a board gets
//   // destruction puts back the provider it found
//
// A test changes the processor flags through SetCpuFlags before it builds.
// Not thread-safe: the test's own thread installs and removes it.
#pragma once

#include <cstdint>
#include <vector>

struct SKv5DefaultPinsProvider;

class SimDefaultPinsTables
{
public:
    SimDefaultPinsTables();
    ~SimDefaultPinsTables();

    static void SetCpuFlags(uint16_t flags);
    // The default board's description with the current processor flags.
    static const std::vector<uint8_t>& Image();

    SimDefaultPinsTables(const SimDefaultPinsTables&) = delete;
    SimDefaultPinsTables& operator=(const SimDefaultPinsTables&) = delete;

private:
    const SKv5DefaultPinsProvider* m_poPrevious;
};
