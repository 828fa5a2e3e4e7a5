/*
 * Maps the calls that take an active region onto those that take only the video parameters, by
 * accepting just the region that covers the whole active picture. It also checks whether a
 * rectangle is well formed and fits the picture.
 */
#include "XDevCrtc.h"

bool XDevCrtc::IsFullFrame(const tagLVideo_VidParam& vidParam, const tagLRECT32& rect)
{
    // Signs are checked before the casts, since -1 would become 4294967295. For 1920x1080 only 0,
    // 0, 1920, 1080 passes.
    return rect.iLeft == 0 && rect.iTop == 0 && rect.iRight >= 0 && rect.iBottom >= 0 &&
           static_cast<uint32_t>(rect.iRight) == vidParam.uiHActive &&
           static_cast<uint32_t>(rect.iBottom) == vidParam.uiVActive;
}

LStatus XDevCrtc::ValidateVidParam(const tagLVideo_VidParam& vidParam, const tagLRECT32& active) const
{
    if (!IsFullFrame(vidParam, active))
        return LStatus_UNSUPPORTED;
    return ValidateVidParam(vidParam);
}

LStatus XDevCrtc::SetVidParam(const tagLVideo_VidParam& vidParam, const tagLRECT32& active)
{
    if (!IsFullFrame(vidParam, active))
        return LStatus_UNSUPPORTED;
    return SetVidParam(vidParam);
}

int XDevCrtc::IsValidActiveRegion(const tagLRECT32& rect) const
{
    return rect.iLeft >= 0 && rect.iTop >= 0 && rect.iRight >= 0 && rect.iBottom >= 0 && rect.iLeft < rect.iRight &&
                   rect.iTop < rect.iBottom
               ? 1
               : 0;
}

int XDevCrtc::IsRectInVidParm(const tagLVideo_VidParam& vidParam, const tagLRECT32& rect) const
{
    if (!IsValidActiveRegion(rect))
        return 0;
    // Right and bottom may equal the active size, as they lie one past the last pixel.
    return static_cast<uint32_t>(rect.iRight) <= vidParam.uiHActive &&
                   static_cast<uint32_t>(rect.iBottom) <= vidParam.uiVActive
               ? 1
               : 0;
}
