// The fixture of the frame-path tests: an initialised server with inputs
// made directly as slot records (no capture thread), and the frame commands
// called as the main thread calls them.
//
//   uint64_t in = AddLiveInput(0);                 // 1920 x 1080 4:2:2, BT.709
//   ASSERT_EQ(0u, CreateTarget(in, kTarget));      // engines, default transform
//   ASSERT_EQ(0u, CreateBoardBuffer(kBuffer, 1920, 1080, 10));
//   ASSERT_EQ(0u, AddBuffer(kTarget, kBuffer));
//   ASSERT_EQ(0u, DeleteTarget(kTarget));
#pragma once

#include "PAVOFrameCommands.h"

// Creates a 64 x 16 frame buffer of format 10 (2 bytes a pixel, pitch 128;
// or another format of 2 bytes a pixel) over `pages` client pages numbered
// from `firstPage`, its image `offsetInPage` bytes into the first, the page
// list inline: the status.
inline uint32_t CreatePageListBuffer(PAVOServer& server, uint64_t id, uint64_t firstPage, uint32_t pages,
                                     uint32_t offsetInPage = 0, uint32_t destroyAfterTransfer = 0,
                                     tagPAVO_PixelFormat format = 10)
{
    struct
    {
        PAVO_Attrib_CreateFrameBuffer_In oIn;
        uint64_t aui64Pages[8];
    } request;
    EXPECT_LE(pages, 8u);
    std::memset(&request, 0, sizeof(request));
    request.oIn.oBase.eType = 25;
    request.oIn.uiWidth = 64;
    request.oIn.uiHeight = 16;
    request.oIn.ePixelFormat = format;
    request.oIn.uiPitchInBytes = 128;
    request.oIn.ui64FrameBufferId = id;
    request.oIn.ui64ClientAddress = 0x7F0000001000ull | offsetInPage;
    request.oIn.uiPageCount = pages;
    request.oIn.uiDestroyAfterTransfer = destroyAfterTransfer;
    for (uint32_t i = 0; i < pages && i < 8; ++i)
        request.aui64Pages[i] = firstPage + i;
    return server.CreateFrameBuffer(&request.oIn, nullptr, sizeof(request.oIn) + 8 * pages);
}

class PAVOFrameFixture : public PAVOFrameCommands<PAVOServerFixture>
{
protected:
    static constexpr uint64_t kInputBit = 1ull << 54;
    static constexpr uint64_t kIpBit = 1ull << 53;
    // The ids the frame tests give their targets, frame buffers and client
    // transforms (consecutive ids from these for more than one).
    static constexpr uint64_t kTarget = 0x0000000100000021ull;
    static constexpr uint64_t kBuffer = 0x0000000200000025ull;
    static constexpr uint64_t kTransform = 0x0000000300000015ull;

    void SetUp() override
    {
        PAVOFrameCommands<PAVOServerFixture>::SetUp();
        ASSERT_EQ(0u, Server().Initialize());
        Peer().TakeErrorCodes();
        AurivoxStandIn_ClearEngineLifeCalls();
        AurivoxStandIn_ClearEngineLog();
    }

    // A progressive 1920 x 1080 YUV 4:2:2 source in BT.709 unless changed.
    static PAVOServer::SourceDescription Source1080p()
    {
        return {0, 1920, 1080, 1920, 1080, static_cast<tagLPixelFormat>(0x02000025), LVideo_ColorSpace_YUV_BT709};
    }
    // Input id of slot n: live inputs in slots 0-127, IP inputs above.
    static uint64_t InputId(uint32_t slot) { return kInputBit | (slot >= 128 ? kIpBit : 0) | slot; }

    uint64_t AddLiveInput(uint32_t slot, const PAVOServer::SourceDescription& source = Source1080p())
    {
        PAVOServer::VideoInInfo* input = new PAVOServer::VideoInInfo();
        input->ui64InputId = InputId(slot);
        input->oSource = source;
        Peer().AddInput(slot, input);
        return input->ui64InputId;
    }
    PAVOServer::DelayBufferInfo* AddIpInput(uint32_t slot, bool described)
    {
        PAVOServer::DelayBufferInfo* input = new PAVOServer::DelayBufferInfo();
        input->ui64InputId = InputId(slot);
        input->oSource = Source1080p();
        input->uiStreamDescriptionKnown.store(described ? 1 : 0);
        Peer().AddInput(slot, input);
        return input;
    }
    PAVOServer::FrameInputInfo* Input(uint32_t slot) { return Peer().Slot(slot).poFrameInput; }
    // The error log without the capture starts on the fixture's live inputs,
    // which have no capture buffers: each start logs 281, then 1.
    std::vector<int> ErrorsBesidesCaptureStarts()
    {
        std::vector<int> codes;
        const std::vector<int> all = Peer().TakeErrorCodes();
        for (size_t i = 0; i < all.size(); ++i)
        {
            if (all[i] == 281 && i + 1 < all.size() && all[i + 1] == 1)
                ++i;
            else
                codes.push_back(all[i]);
        }
        return codes;
    }

    uint32_t CreateTransform(uint64_t input, uint64_t transform)
    {
        PAVO_Attrib_CreateFrameTransform_In in = {{PAVO_CreateFrameTransform, 1}, input, transform};
        PAVO_Attrib_CreateFrameTransform_Out out = {};
        const uint32_t status = Server().CreateFrameTransform(&in, &out);
        if (status == 0)
        {
            EXPECT_EQ(transform, out.ui64TransformId);
        }
        return status;
    }
    uint32_t SetTransform(uint64_t transform, const PAVOServer::TransformParams& params)
    {
        PAVO_Attrib_SetFrameTransform_In in = {{PAVO_SetFrameTransform, 0}, transform, {}};
        std::memcpy(in.auiParams, &params, sizeof(in.auiParams));
        return Server().SetFrameTransform(&in, nullptr);
    }
    uint32_t DeleteTransform(uint64_t transform)
    {
        PAVO_Attrib_DeleteFrameTransform_In in = {{PAVO_DeleteFrameTransform, 0}, transform};
        return Server().DeleteFrameTransform(&in, nullptr);
    }
    // The sleeps of the server's own threads are held, so only the caller's
    // sleeps move the test clock.
    void HoldServerThreads()
    {
        OsServicesTestClock_Enable(0);
        OsServicesTestClock_HoldSleeps();
        OsServicesTestClock_WaitForHeldSleeps(1); // the completion thread
    }
};
