// Inside view of the stand-in buffer objects for the capture producer.
#pragma once

#include <cstdint>

#include "AurivoxServerApi.h"

namespace StandIn
{
// The memory of one plane of a video board buffer (kind 2) and the buffer's
// plane record; null for any other object.
uint8_t* VideoPlane(LBUFFER_OBJECT* buffer, uint32_t plane, tagLBuffer_PlaneInfo* planes);
} // namespace StandIn
