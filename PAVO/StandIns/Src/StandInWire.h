// Byte transfers over the channel's Unix-domain socket.
#pragma once

#include <cstddef>
#include <cstdint>

namespace StandIn
{
// Bytes of a channel record's head (aucHead).
constexpr uint32_t kHeadSize = 24;

// The whole buffer sent; false when the link failed.
bool SendAll(int fd, const uint8_t* bytes, size_t size);
} // namespace StandIn
