// Shared by the FPGA video decoders' sources: the firmware windows their
// rule rows are written with.
#pragma once

#include <cstdint>

#include "XDevDecoderFpga.h"

namespace XDevDecoderFpgaRules
{

// Versions above the given one.
constexpr XDevDecoderFpga::SVersions Above(int64_t version)
{
    return {version, XDevDecoderFpga::sc_iAnyVersion};
}

// Versions up to the given one.
constexpr XDevDecoderFpga::SVersions UpTo(int64_t version)
{
    return {-1, version};
}

} // namespace XDevDecoderFpgaRules
