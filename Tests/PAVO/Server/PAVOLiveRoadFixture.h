// The fixture of the live-road tests: the frame-path fixture's initialised
// server, with video inputs registered as the client registers them and
// frame buffers over client memory of their own, each mapped on the bus.
//
//   ASSERT_EQ(0u, Register(0, id));                        // input 0, capture thread
//   ASSERT_EQ(0u, MakeClientBuffer(kBuffer, 10, 1920, 1080));
//   ASSERT_EQ(0u, CreateTarget(id, kTarget));
//   ASSERT_EQ(0u, AddBuffer(kTarget, kBuffer));
//   WaitNotices(2, 1);                                     // frame transferred
//   EXPECT_TRUE(HoldsFrame(kBuffer, 1));
//
// Client memory is touched only by the test thread and by the stand-in's
// copies; the test reads it once the server has handed the buffer back.
#pragma once

#include <algorithm>
#include <map>
#include <thread>

#include "PAVOFrameFixture.h"
#include "PAVOFrameRecords.h"

class PAVOLiveRoadFixture : public PAVOFrameFixture
{
protected:
    static constexpr uint64_t kBus = 0x40000000ull;
    // Each client buffer gets its own bus window.
    static constexpr uint64_t kBusWindow = 0x01000000ull;

    struct ClientMemory
    {
        std::vector<uint8_t> oBytes;
        uint64_t ui64Bus = 0;
        uint32_t uiWidth = 0;
        uint32_t uiHeight = 0;
        uint32_t uiPitch = 0;
    };

    void TearDown() override
    {
        if (!m_bTerminated)
            Terminate();
        PAVOFrameFixture::TearDown();
        for (auto& buffer : m_oMemory)
            AurivoxStandIn_UnmapBus(buffer.second.ui64Bus);
    }
    // A present source of the stand-in's 1080p60 4:2:2 timing at another
    // size and rate.
    static AurivoxStandIn_Source SourceOfSize(uint32_t width, uint32_t height, uint32_t rate = 60)
    {
        return StandInSource(width, height, rate, AurivoxStandIn_Timing1080p60().uiFlags);
    }
    // A client transform of the input that passes one frame in two; the
    // first failing command's status, or 0.
    uint32_t MakeThinningTransform(uint64_t input, uint64_t transform)
    {
        const uint32_t made = CreateTransform(input, transform);
        if (made != 0)
            return made;
        PAVOServer::TransformParams params = {};
        params.uiColourOutput = 1;
        params.uiThinningEnable = 1;
        params.uiThinningNumerator = 1;
        params.uiThinningDenominator = 2;
        return SetTransform(transform, params);
    }
    // The client registers video input n under that id; the reply's status.
    uint32_t Register(uint32_t n, uint64_t id)
    {
        PAVO_Attrib_GetVideoInputInfo_In in = {{PAVO_GetVideoInputInfo, 0}, 0, n, id};
        return Server().GetVideoInputInfo(&in, nullptr);
    }
    // A contiguous frame buffer over client memory of its own, zero-filled.
    uint32_t MakeClientBuffer(uint64_t id, tagPAVO_PixelFormat format, uint32_t width, uint32_t height)
    {
        ClientMemory& memory = m_oMemory[id];
        memory.uiWidth = width;
        memory.uiHeight = height;
        memory.uiPitch = width * LPixelFormat_GetBpp(Server().TranslatePixelFormat_PAVOToAurivox(format), 0) / 8;
        memory.oBytes.assign(static_cast<size_t>(memory.uiPitch) * height, 0);
        memory.ui64Bus = kBus + kBusWindow * (m_oMemory.size() - 1);
        AurivoxStandIn_MapBus(memory.ui64Bus, memory.oBytes.data(), memory.oBytes.size());
        return CreateFrameBufferAt(id, width, height, format, memory.uiPitch, 0x7F0000000000ull + (memory.ui64Bus - kBus),
                                   memory.ui64Bus);
    }
    std::vector<uint8_t>& Memory(uint64_t id) { return m_oMemory[id].oBytes; }

    // Notifications of that kind (type 58) the client holds, oldest first.
    std::vector<std::vector<uint8_t>> Notices(uint32_t kind)
    {
        std::vector<std::vector<uint8_t>> notices;
        for (const AurivoxStandIn_Message& m : Messages())
        {
            if (m.oPayload.size() == 72 && U32(m.oPayload, 0) == 58 && U32(m.oPayload, 8) == kind)
                notices.push_back(m.oPayload);
        }
        return notices;
    }
    // The hand-off: waits until the client holds that many notifications of
    // the kind, and returns them.
    std::vector<std::vector<uint8_t>> WaitNotices(uint32_t kind, size_t count)
    {
        std::vector<std::vector<uint8_t>> notices = Notices(kind);
        while (notices.size() < count)
        {
            std::this_thread::yield();
            notices = Notices(kind);
        }
        return notices;
    }
    // The buffer's memory holds that frame of the stand-in's pattern over its
    // top-left width x height pixels (0: the whole buffer).
    bool HoldsFrame(uint64_t id, uint32_t frame, uint32_t width = 0, uint32_t height = 0)
    {
        const ClientMemory& memory = m_oMemory[id];
        width = width == 0 ? memory.uiWidth : width;
        height = height == 0 ? memory.uiHeight : height;
        return AurivoxStandIn_HoldsPattern(memory.oBytes.data(), memory.uiPitch, memory.uiPitch / memory.uiWidth * width,
                                           height, frame);
    }
    // Every byte of the buffer's memory still holds that value.
    bool Holds(uint64_t id, uint8_t value)
    {
        const std::vector<uint8_t>& bytes = m_oMemory[id].oBytes;
        return std::all_of(bytes.begin(), bytes.end(), [value](uint8_t b) { return b == value; });
    }
    bool Untouched(uint64_t id) { return Holds(id, 0); }

    std::map<uint64_t, ClientMemory> m_oMemory;
};
