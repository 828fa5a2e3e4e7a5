// Inside view of the stand-in buffer objects for the capture producer.
#pragma once

#include <cstdint>
#include <functional>

#include "AurivoxServerApi.h"

namespace StandIn
{
// The memory of one plane of a video board buffer (kind 2) and the buffer's
// plane record; null for any other object.
uint8_t* VideoPlane(LBUFFER_OBJECT* buffer, uint32_t plane, tagLBuffer_PlaneInfo* planes);
// Writes AurivoxStandIn_PatternWord(frame, line, column) to every word of
// every plane of a video board buffer.
void FillPattern(LBUFFER_OBJECT* buffer, uint32_t frame);

// What the engines see of a buffer object: its planes (a linear buffer is one
// line of bytes) at their offsets in the object's memory, and that memory's
// size (board memory, or the descriptors' pages in order).
struct ImageView
{
    uint32_t uiKind = 0;
    tagLPixelFormat eFormat = static_cast<tagLPixelFormat>(0);
    tagLBuffer_PlaneInfo oPlanes{};
    uint64_t aui64PlaneOffset[3] = {};
    uint64_t ui64Size = 0;
    LBUFFER_OBJECT* poBuffer = nullptr;
};
// Calls `use` with the views of up to four buffers, under the buffer mutex;
// false when one is not alive (a misuse reported under the call's name).
bool UseImages(LBUFFER_OBJECT* const* buffers, uint32_t count, const char* call,
               const std::function<void(ImageView*)>& use);
// Bytes of an image's memory, only inside UseImages; false when the range
// leaves the memory or reaches a page nothing is mapped at.
bool ReadImage(const ImageView& image, uint64_t offset, void* to, uint64_t size);
bool WriteImage(const ImageView& image, uint64_t offset, const void* from, uint64_t size);
} // namespace StandIn
