// A video output wired to the recording doubles of its devices, all writing
// one call log, with helpers for timings and buffers.
//
//   VideoOutTestBoard board;                  // every device set, one encoder (types 16, 32)
//   board.m_oOut.Enable(Type(16), Timing1080p(), &buffer, LVideoOut_PowerState_ON);
//   board.m_oLog.Take();                      // the calls, in order
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "OsServices.h"
#include "SimDisplayDoubles.h"
#include "XBuffer.h"
#include "XServices.h"
#include "XServicesCore.h"
#include "XVideoOut.h"

inline LVideo_SignalType Type(uint32_t type)
{
    return static_cast<LVideo_SignalType>(type);
}

inline tagLVideo_VidParam Timing1080p()
{
    tagLVideo_VidParam timing = {1920, 1080, 60, 67, 148500, 88, 44, 148, 4, 5, 36, 0, {0, 0}};
    return timing;
}

inline tagLVideo_VidParam Timing1080i()
{
    tagLVideo_VidParam timing = {1920, 1080, 30, 33, 74250, 88, 44, 148, 2, 5, 15, LVideo_VidParamFlag_INTERLACED,
                                 {0, 0}};
    return timing;
}

// A one-plane buffer of the given size; the id names it in the call log.
inline void MakeBuffer(XBuffer& buffer, uint32_t width, uint32_t height, uint64_t id)
{
    buffer.m_uiWidth = width;
    buffer.m_uiHeight = height;
    buffer.m_eFormat = static_cast<tagLPixelFormat>(54);
    buffer.m_uiId = id;
    buffer.m_bIsValid = 1;
    buffer.m_uiPlaneCount = 1;
    buffer.m_aoPlanes[0].m_eFormat = buffer.m_eFormat;
    buffer.m_aoPlanes[0].m_uiWidth = width;
    buffer.m_aoPlanes[0].m_uiHeight = height;
    buffer.m_aoPlanes[0].m_uiPitch = width;
    buffer.m_aoPlanes[0].m_uiAddress = 0x1000000;
    buffer.m_aoPlanes[0].m_bIsValid = 1;
}

struct VideoOutTestBoard
{
    explicit VideoOutTestBoard(bool wire = true, bool optional = true, bool encoder = true)
    {
        if (wire)
        {
            m_oOut.SetPixelClock(&m_oClock);
            m_oOut.SetCrtcRequester(&m_oRequester);
            m_oOut.SetCrtc(&m_oCrtc);
            m_oOut.SetDvo(&m_oDvo);
        }
        if (optional)
        {
            m_oOut.SetCursor(&m_oCursor);
            m_oOut.SetOverlay(&m_oOverlay);
            m_oOut.SetSelector(&m_oSelector);
            m_oOut.SetGenlockMgr(&m_oGenlock);
        }
        if (encoder)
            m_oOut.AddEncoder(&m_oEncoder);
    }

    SimCallLog m_oLog;
    OsServices m_oOs{nullptr};
    XServicesCore m_oCore{nullptr, &m_oOs, nullptr, nullptr, nullptr, nullptr};
    XServices m_oServices{&m_oCore, nullptr, nullptr, nullptr};
    SimPixClockDouble m_oClock{m_oLog};
    SimRequesterDouble m_oRequester{m_oLog};
    SimCrtcDouble m_oCrtc{m_oLog};
    SimDvoDouble m_oDvo{m_oLog};
    SimCursorDouble m_oCursor{m_oLog};
    SimOverlayDouble m_oOverlay{m_oLog};
    SimSelectorDouble m_oSelector{m_oLog};
    SimGenlockDouble m_oGenlock{m_oLog};
    SimEncoderDouble m_oEncoder{m_oLog, "enc0", {16, 32}, {0x100, 0x200}};
    XVideoOut m_oOut{m_oServices, 0, "out0"};
};
