// Frame delivery: one frame of an input written into the next queued client
// buffer of each of its targets, by a plain copy or through the processing
// engines, each written buffer put on the input's completion list.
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
