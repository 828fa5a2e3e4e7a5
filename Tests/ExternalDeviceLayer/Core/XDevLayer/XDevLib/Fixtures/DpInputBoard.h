// Test board of the DisplayPort input decoders: the capture board (board
// FPGA with its bridge, chip FPGA port, interrupt manager) with the FPGA's
// DisplayPort receiver block at a register base, a recording video-input
// block, an interrupt line and helpers over the bus log, the bridge's
// pixel-clock budget and capture surfaces.
#pragma once

#include <memory>
#include <vector>

#include "MessageCapture.h"
#include "SimFpgaDpReceiver.h"
#include "SimIoPin.h"
#include "SimRecordingVin.h"
#include "SimVideoTimings.h"
#include "VinKv5Board.h"
#include "XBuffer.h"

constexpr unsigned int sc_uiDpBase = 0x200;

inline uint32_t DpFlags(bool yuv, uint32_t colorSpace, uint32_t chroma, uint32_t depth = 0)
{
    return (yuv ? LVideo_VidParamFlag_YUV : 0u) | colorSpace << LVideo_VidParamFlag_COLOR_SPACE_SHIFT |
           chroma << LVideo_VidParamFlag_CHROMA_SHIFT | depth << LVideo_VidParamFlag_COLOR_DEPTH_SHIFT;
}

inline uint32_t ColorFields(const tagLVideo_VidParam& timing)
{
    return timing.uiFlags & (LVideo_VidParamFlag_YUV | LVideo_VidParamFlag_COLOR_SPACE_MASK |
                             LVideo_VidParamFlag_CHROMA_MASK | LVideo_VidParamFlag_COLOR_DEPTH_MASK);
}

inline tagLVideo_VidParam Dp1080p(uint32_t flags = 0)
{
    tagLVideo_VidParam timing = SimTiming1080p60();
    timing.uiVRateHz = 60;
    timing.uiHRateKHz = 68;
    timing.uiFlags = flags;
    return timing;
}

// A surface of a format with planes from its code, 1080 lines of the given
// width at a board address (chroma planes of 4:2:x formats half as wide).
inline void MakeDpSurface(XBuffer& buffer, uint32_t format, uint32_t width = 1920, uint64_t address = 0x1000000)
{
    const tagLPixelFormat code = static_cast<tagLPixelFormat>(format);
    const uint32_t count = XBuffer::GetPlaneCount(code);
    const uint32_t kind = (format >> 24) & 0xF;
    XPlane planes[3];
    uint64_t at = address;
    for (uint32_t i = 0; i < count && i < 3; ++i)
    {
        const uint32_t w = (i > 0 && kind != 0 && count > 1) ? width / 2 : width;
        const uint32_t h = (i > 0 && kind == 1 && count > 1) ? 540 : 1080;
        planes[i].Init(w, h, w, at, XBuffer::GetPlaneFormat(code, i), 0);
        at += (static_cast<uint64_t>(planes[i].m_uiPitchInBytes) * h + 0xFFFFF) & ~0xFFFFFull;
    }
    XBuffer made(planes, count, width, 1080, code, 0, XBuffer::eVideo, address, nullptr, nullptr);
    buffer = made;
}

class DpInputBoard : public VinBoard
{
protected:
    DpInputBoard() { bus.ClearLog(); }

    static int OnSourceChange(void* board)
    {
        ++static_cast<DpInputBoard*>(board)->m_iSourceChanges;
        return 1;
    }

    // Register numbers written on the FPGA, relative to the block's base, in
    // order, with their values.
    std::vector<std::pair<unsigned int, uint8_t>> DpWrites() const
    {
        std::vector<std::pair<unsigned int, uint8_t>> writes;
        for (const SSimI2cSegment& segment : bus.GetLog())
        {
            if (segment.IsRead() || (segment.m_ucAddress & 0xFE) != sc_ucFpgaAddress || segment.m_aucBytes.size() <= 2)
                continue;
            const unsigned int reg = static_cast<unsigned int>(segment.m_aucBytes[0] << 8 | segment.m_aucBytes[1]);
            for (size_t i = 2; i < segment.m_aucBytes.size(); ++i)
                writes.emplace_back(reg + static_cast<unsigned int>(i - 2) - sc_uiDpBase, segment.m_aucBytes[i]);
        }
        return writes;
    }
    std::vector<uint8_t> DpWritesOf(unsigned int offset) const
    {
        std::vector<uint8_t> values;
        for (const auto& write : DpWrites())
            if (write.first == offset)
                values.push_back(write.second);
        return values;
    }
    // The bridge's capture pixel-clock sum, found without changing it.
    unsigned int BookedKHz()
    {
        unsigned int low = 0, high = XDevFpgaBrg::sc_uiPixelClockLimitKHz;
        while (low < high)
        {
            const unsigned int mid = (low + high + 1) / 2;
            if (brg->ReleasePixelClockKHz(mid) != 0)
            {
                brg->RequestPixelClockKHz(mid);
                low = mid;
            }
            else
                high = mid - 1;
        }
        return low;
    }

    SimRecordingVin recVin;
    SimIoPin irqPin{hmcBoard.os, "DpIrq"};
    int m_iSourceChanges = 0;
};
