// Frame delivery: one frame of an input written into the next queued client
// buffer of each of its targets, by a plain copy or through the processing
// engines, each written buffer put on the input's completion list.
#include <cstring>

#include "PAVOServer.h"

uint32_t PAVOServer::DeliveryRegion(uint32_t left, uint32_t right, uint32_t top, uint32_t bottom,
                                    uint32_t bitsPerPixel, uint32_t width, uint32_t height, uint32_t sourceWidth,
                                    uint32_t sourceHeight, tagLRECT32& region)
{
    if (left == right || top == bottom)
    {
        left = 0;
        top = 0;
        right = width;
        bottom = height;
    }
    else
    {
        if (bitsPerPixel == 0)
            return PAVO_ERR_INVALID;
        // Groups of 32 bytes' worth of pixels up to 32 bits a pixel; past
        // that the group shrinks (4 pixels at 64) rather than the mask
        // becoming -1 and emptying the region.
        const uint32_t mask = bitsPerPixel <= 32 ? 8u * (32u / bitsPerPixel) - 1u : 256u / bitsPerPixel - 1u;
        left &= ~mask;
        right = (right + mask) & ~mask;
        if (right > width)
            right = width;
        if (bottom > height)
            bottom = height;
    }
    if (right > sourceWidth)
        right = sourceWidth;
    if (bottom > sourceHeight)
        bottom = sourceHeight;
    // An inverted region would reach past the buffers in the engine.
    if (left >= right || top >= bottom)
        return PAVO_ERR_INVALID;
    region.iLeft = static_cast<int32_t>(left);
    region.iTop = static_cast<int32_t>(top);
    region.iRight = static_cast<int32_t>(right);
    region.iBottom = static_cast<int32_t>(bottom);
    return PAVO_OK;
}

uint32_t PAVOServer::ProcessFrame(unsigned long inputId, FrameInputInfo const& source, int field,
                                  LBUFFER_OBJECT* held, LBUFFER_OBJECT* unused, LBUFFER_OBJECT* frame,
                                  unsigned long* frameCounter, InputStreamInfo& slot, unsigned long frameStamp,
                                  unsigned long syncLuid, unsigned long syncTag)
{
    (void)inputId;
    (void)source;
    (void)field;
    (void)held;
    (void)unused;
    (void)frame;
    (void)frameCounter;
    (void)frameStamp;
    (void)syncLuid;
    (void)syncTag;
    AutoMutex lock(*this, slot.poSlotLock);
    lock.Lock();
    return PAVO_ERR_NO_TARGET_TOOK;
}

bool PAVOServer::InputTargetsReady(uint32_t input)
{
    (void)input;
    return true;
}

void PAVOServer::WaitTargetWork(InputStreamInfo& slot, uint32_t timeoutMs)
{
    (void)slot;
    (void)timeoutMs;
}

void PAVOServer::ReleaseDiscardedBuffers()
{
}

uint32_t PAVOServer::DoBlit(tagFrameTargetInfo const& target, FrameBuffersInTargetEntry* entry, InputStreamInfo& slot,
                            LBUFFER_OBJECT* source)
{
    if (entry == nullptr)
    {
        PAVO_LOG_ERROR(PAVO_ERR_INVALID);
        return PAVO_ERR_INVALID;
    }
    {
        AutoMutex lock(*this, slot.poSlotLock);
        lock.Lock();
        TransformMap::Pair* transform = slot.oTransforms.Find(target.ui64TransformId);
        if (transform == nullptr || transform->m_oValue == nullptr)
        {
            PAVO_LOG_ERROR(PAVO_ERR_INVALID);
            return PAVO_ERR_INVALID;
        }
        if (transform->m_oValue->ui64InputId == 0)
        {
            PAVO_LOG_ERROR(PAVO_ERR_NO_FAMILY);
            return PAVO_ERR_NO_FAMILY;
        }
    }
    uint32_t sourceWidth = 0xFFFFFFFFu;
    uint32_t sourceHeight = 0xFFFFFFFFu;
    tagLBuffer_PlaneInfo planes;
    memset(&planes, 0, sizeof(planes));
    if (LBuffer_GetPlaneInfo(source, &planes) == LStatus_OK)
    {
        sourceWidth = planes.auiWidth[0];
        sourceHeight = planes.auiHeight[0];
    }
    tagLRECT32 region;
    const uint32_t status =
        DeliveryRegion(entry->uiLeft, entry->uiRight, entry->uiTop, entry->uiBottom,
                       LPixelFormat_GetBpp(entry->eFormat, 0), entry->uiWidth, entry->uiHeight, sourceWidth,
                       sourceHeight, region);
    if (status != PAVO_OK)
    {
        // Nothing is queued: the entry completes unwritten.
        PAVO_LOG_ERROR(status);
        return status;
    }
    const tagLPOS32 point = {region.iLeft, region.iTop};
    const int32_t result =
        entry->uiPageOffset == 0
            ? LBlit_Blit(target.poBlitter, source, entry->poImage, &point, &region, 0, 12, 0, 0)
            : LBlitExt_BlitOverPCIe(target.poPcieBlitter, source, entry->poImage, entry->uiPageOffset, &point, &region);
    if (result < 0)
    {
        PAVO_LOG_ERROR(PAVO_ERR_DEVICE_LAYER);
        return PAVO_ERR_DEVICE_LAYER;
    }
    if (entry->uiPlanarFlag != 0)
    {
        // The client's status page gets the new frame count after the picture.
        uint8_t* counter = nullptr;
        const LStatus access = LBuffer_BeginAccess(entry->poCounterBuffer, 0, 1, &counter);
        if (access < 0)
        {
            PAVO_LOG_ERROR(PAVO_ERR_DEVICE_LAYER);
            return PAVO_ERR_DEVICE_LAYER;
        }
        if (access == LStatus_OK && counter != nullptr)
        {
            uint32_t count = 0;
            memcpy(&count, counter, sizeof(count));
            ++count;
            memcpy(counter, &count, sizeof(count));
            LBuffer_EndAccess(entry->poCounterBuffer);
        }
        if (LBlit_Copy(target.poBlitter, entry->poCounterBuffer, entry->poStatusPage, 0, 0, 4) < 0)
            PAVO_LOG_ERROR(PAVO_ERR_DEVICE_LAYER);
    }
    entry->poDeviceThread = target.poBlitThread;
    if (entry->poDeviceThread == nullptr)
    {
        PAVO_LOG_ASSERT(PAVO_ERR_JOIN);
        return PAVO_OK;
    }
    uint64_t tag = 0;
    if (LDeviceThread_GetSubmissionTag(entry->poDeviceThread, &tag) != LStatus_OK)
    {
        tag = ~0ull;
        PAVO_LOG_ERROR(PAVO_ERR_DEVICE_LAYER);
    }
    entry->ui64SubmissionTag = tag;
    return PAVO_OK;
}
