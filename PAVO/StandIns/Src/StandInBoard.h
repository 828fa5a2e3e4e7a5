// Inside of the stand-in board: the device object behind LDEVICE_OBJECT, its
// video inputs and their handles. One mutex per board guards everything of
// it (records, overrides, inputs, handles, event queues, capture buffers);
// one condition variable wakes the board's waiters.
#pragma once

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

#include "AurivoxStandIn.h"

namespace StandIn
{
extern const char* const kDeviceKind;
extern const char* const kVideoInKind;

struct CaptureBuffer
{
    LBUFFER_OBJECT* m_pBuffer = nullptr;
    bool m_bReady = false; // filled, waiting for the program; else free
    bool m_bLoaned = false;
    uint64_t m_ui64Counter = 0;
    uint64_t m_ui64Stamp = 0;
    int32_t m_iParity = 0;
};

struct VideoInput
{
    AurivoxStandIn_VideoInput m_oDesc;
    AurivoxStandIn_Source m_oSource;
    size_t m_uiNextChange = 0;
    tagLVideo_VidParam m_oDetected{};
    LVideoIn_State m_eState = LVideoIn_State_IDLE;
    std::vector<CaptureBuffer> m_oBuffers;
    uint32_t m_uiWidth = 0;
    uint32_t m_uiHeight = 0;
    tagLPixelFormat m_eFormat = static_cast<tagLPixelFormat>(0);
    uint32_t m_uiRequested = 0;
    uint64_t m_ui64Sequence = 0; // field counter of the last frame produced
    uint64_t m_ui64LastStamp = 0;
    int32_t m_iLastParity = 0;
    uint32_t m_uiFrames = 0; // frames produced since the load
    bool m_bHold = false;
    std::vector<LHandleVideoIn*> m_oHandles;
};
} // namespace StandIn

class CAurivoxDevice
{
public:
    AurivoxStandIn_Board m_oBoard;
    std::vector<std::vector<uint8_t>> m_oOverrides; // per connector; empty: none
    std::vector<std::unique_ptr<StandIn::VideoInput>> m_oInputs;
    bool m_bImmediate = false;
    std::mutex m_oLock;
    std::condition_variable m_oChanged;
};

class LHandleVideoIn
{
public:
    CAurivoxDevice* m_pDevice = nullptr;
    uint32_t m_uiInput = 0;
    LAccessMode m_eMode = 0;
    std::deque<uint32_t> m_oEvents;
};

namespace StandIn
{
// Builds the board's video inputs (at load) and frees them with their
// handles and capture buffers (at unload).
void CreateVideoInputs(CAurivoxDevice& device);
void DestroyVideoInputs(CAurivoxDevice& device);
} // namespace StandIn
