// The fields of a timing's flags (tagLVideo_VidParam::uiFlags), read alike by
// the decoders, encoders and display paths.
//
//   using XVidParamFlags::ChromaOf;
//   if (ChromaOf(timing) == LVideo_ChromaSubSampling_420) ...
#pragma once

#include <cstdint>

#include "LApiTypes.h"

namespace XVidParamFlags
{

// The field of the flags under mask, shifted down by shift.
inline uint32_t Field(const tagLVideo_VidParam& timing, uint32_t mask, uint32_t shift)
{
    return (timing.uiFlags & mask) >> shift;
}

inline uint32_t ChromaOf(const tagLVideo_VidParam& timing)
{
    return Field(timing, LVideo_VidParamFlag_CHROMA_MASK, LVideo_VidParamFlag_CHROMA_SHIFT);
}

inline uint32_t DepthOf(const tagLVideo_VidParam& timing)
{
    return Field(timing, LVideo_VidParamFlag_COLOR_DEPTH_MASK, LVideo_VidParamFlag_COLOR_DEPTH_SHIFT);
}

inline bool IsInterlaced(const tagLVideo_VidParam& timing)
{
    return (timing.uiFlags & LVideo_VidParamFlag_INTERLACED) != 0;
}

inline bool IsYuvSignal(const tagLVideo_VidParam& timing)
{
    return (timing.uiFlags & LVideo_VidParamFlag_YUV) != 0;
}

} // namespace XVidParamFlags
