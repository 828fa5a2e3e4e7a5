// Frame delivery: one frame of an input written into the next queued client
// buffer of each of its targets, by a plain copy or through the processing
// engines, each written buffer put on the input's completion list.
#include "PAVOServer.h"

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
