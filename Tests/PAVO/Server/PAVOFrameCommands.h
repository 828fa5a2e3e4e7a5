// The frame commands as the main thread calls them, for fixtures built on
// the server fixture: targets, frame buffers in board or client memory, and
// buffers queued on targets.
//
//   class MyFixture : public PAVOFrameCommands<PAVOServerFixture> {};
//   ASSERT_EQ(0u, CreateTarget(input, kTarget));
//   ASSERT_EQ(0u, CreateClientBuffer(kBuffer, 1920, 1080, format, 1920 * 2, kBus));
//   ASSERT_EQ(0u, AddBuffer(kTarget, kBuffer));
#pragma once

#include <cstring>

#include "PAVOServerTestPeer.h"

template <class Fixture>
class PAVOFrameCommands : public Fixture
{
protected:
    uint32_t CreateTarget(uint64_t source, uint64_t target, tagPAVO_PixelFormat preferred = 0)
    {
        PAVO_Attrib_CreateFrameTarget_In in = {{PAVO_CreateFrameTarget, 1}, source, 0x5A5A, 0, target, preferred};
        PAVO_Attrib_CreateFrameTarget_Out out = {};
        const uint32_t status = this->Server().CreateFrameTarget(&in, &out);
        if (status == 0)
        {
            EXPECT_EQ(target, out.ui64TargetId);
        }
        return status;
    }
    uint32_t DeleteTarget(uint64_t target)
    {
        PAVO_Attrib_DeleteFrameTarget_In in = {{PAVO_DeleteFrameTarget, 0}, target};
        return this->Server().DeleteFrameTarget(&in, nullptr);
    }
    // A frame buffer in board memory.
    uint32_t CreateBoardBuffer(uint64_t id, uint32_t width, uint32_t height, tagPAVO_PixelFormat format,
                               uint32_t bytesPerPixel = 2)
    {
        return CreateFrameBufferAt(id, width, height, format, width * bytesPerPixel, 0, 0);
    }
    // A contiguous frame buffer in client memory at `bus` (0: board memory).
    uint32_t CreateClientBuffer(uint64_t id, uint32_t width, uint32_t height, tagPAVO_PixelFormat format,
                                uint32_t pitch, uint64_t bus)
    {
        return CreateFrameBufferAt(id, width, height, format, pitch, bus != 0 ? 0x7F0000000000ull : 0, bus);
    }
    // A frame buffer at a client address over one contiguous bus region, or
    // in board memory when both are 0.
    uint32_t CreateFrameBufferAt(uint64_t id, uint32_t width, uint32_t height, tagPAVO_PixelFormat format,
                                 uint32_t pitch, uint64_t clientAddress, uint64_t busAddress)
    {
        PAVO_Attrib_CreateFrameBuffer_In in;
        std::memset(&in, 0, sizeof(in));
        in.oBase.eType = PAVO_CreateFrameBuffer;
        in.uiWidth = width;
        in.uiHeight = height;
        in.ePixelFormat = format;
        in.uiPitchInBytes = pitch;
        in.ui64FrameBufferId = id;
        in.ui64ClientAddress = clientAddress;
        in.ui64ContiguousBusAddress = busAddress;
        return this->Server().CreateFrameBuffer(&in, nullptr, sizeof(in));
    }
    uint32_t AddBuffer(uint64_t target, uint64_t buffer, uint32_t left = 0, uint32_t right = 0, uint32_t top = 0,
                       uint32_t bottom = 0)
    {
        PAVO_Attrib_AddFrameBuffer_In in = {{PAVO_AddFrameBuffer, 0}, target, buffer, left, right, top, bottom, 0};
        return this->Server().AddFrameBuffer(&in, nullptr);
    }
    uint32_t RemoveBuffer(uint64_t buffer)
    {
        PAVO_Attrib_RemoveFrameBuffer_In in = {{PAVO_RemoveFrameBuffer, 0}, buffer};
        return this->Server().RemoveFrameBuffer(&in, nullptr);
    }
};
