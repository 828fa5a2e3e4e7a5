// Live capture as far as the target commands reach it: the capture start
// and the capture-buffer rebuild stop here until the capture thread exists.
#include "PAVOServer.h"

uint32_t PAVOServer::StartVideoInCapture(InputStreamInfo& slot)
{
    (void)slot;
    return PAVO_OK;
}

uint32_t PAVOServer::DestroyVideoBuffers(VideoInInfo* info, InputStreamInfo& slot)
{
    (void)slot;
    if (info == nullptr || info->poHandle == nullptr)
        return PAVO_OK;
    info->uiBuffersExist = 0;
    info->uiNewBuffers = 0;
    return LVideoIn_DestroyBuffers(info->poHandle) < 0 ? PAVO_ERR_DEVICE_LAYER : PAVO_OK;
}
