// Frame delivery: the region a copy writes into a client buffer.
#include "PAVOFrameFixture.h"

// The region comes from the entry's edges in three steps: an empty width or height selects the
// whole buffer, left rounds down and right rounds up to a group of 256 / bits-per-pixel pixels,
// then the buffer and the source limit the result. With 1900 to 1919 at 32 bits, the groups of 8
// give 1896 to 1920, and a buffer 1916 wide cuts that to 1916, so a limited right edge need not be
// a multiple of the group.
TEST(PAVOServerDeliveryRegion, AlignsLimitsAndRefusesEmptyRegions)
{
    const uint32_t none = 0xFFFFFFFFu; // no source plane information
    struct Row
    {
        const char* pszCase;
        uint32_t auiEntry[4]; // left, right, top, bottom
        uint32_t uiBpp, uiWidth, uiHeight, uiSourceWidth, uiSourceHeight;
        uint32_t uiStatus;
        // The order here is left, top, right, bottom, while auiEntry runs left, right, top,
        // bottom. A row copied from one to the other without swapping the middle two tests the
        // wrong edges.
        tagLRECT32 oRegion;
    } const rows[] = {
        {"32 bits: right up to 8 pixels", {16, 100, 0, 50}, 32, 1920, 1080, none, none, 0, {16, 0, 104, 50}},
        {"empty region: whole buffer", {5, 5, 0, 10}, 32, 1920, 1080, none, none, 0, {0, 0, 1920, 1080}},
        {"empty height: whole buffer", {5, 9, 10, 10}, 16, 720, 576, none, none, 0, {0, 0, 720, 576}},
        {"8 bits: groups of 32", {33, 40, 2, 3}, 8, 1920, 1080, none, none, 0, {32, 2, 64, 3}},
        {"16 bits: groups of 16", {17, 18, 0, 1}, 16, 1920, 1080, none, none, 0, {16, 0, 32, 1}},
        {"64 bits: groups of 4", {5, 10, 0, 4}, 64, 1920, 1080, none, none, 0, {4, 0, 12, 4}},
        {"limited to the buffer", {1900, 1919, 1000, 2000}, 32, 1916, 1080, none, none, 0, {1896, 1000, 1916, 1080}},
        {"limited to the source", {0, 0, 0, 0}, 32, 1920, 1080, 1280, 720, 0, {0, 0, 1280, 720}},
        {"0 bits a pixel", {0, 8, 0, 8}, 0, 1920, 1080, none, none, 3, {}},
        {"inverted after the limits", {2000, 2100, 0, 10}, 32, 1920, 1080, none, none, 3, {}},
        {"past the source", {1400, 1500, 0, 10}, 32, 1920, 1080, 1280, 720, 3, {}},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.pszCase);
        // No expected region holds -1, so an edge that the call leaves unwritten fails the
        // comparison below.
        tagLRECT32 region = {-1, -1, -1, -1};
        EXPECT_EQ(row.uiStatus,
                  PAVOServerTestPeer::DeliveryRegion(row.auiEntry[0], row.auiEntry[1], row.auiEntry[2],
                                                     row.auiEntry[3], row.uiBpp, row.uiWidth, row.uiHeight,
                                                     row.uiSourceWidth, row.uiSourceHeight, region));
        // A refusal promises only its status. The region is not compared, and the rows with status
        // 3 leave theirs empty.
        if (row.uiStatus != 0)
            continue;
        EXPECT_EQ(row.oRegion.iLeft, region.iLeft);
        EXPECT_EQ(row.oRegion.iTop, region.iTop);
        EXPECT_EQ(row.oRegion.iRight, region.iRight);
        EXPECT_EQ(row.oRegion.iBottom, region.iBottom);
    }
}

namespace
{
const uint64_t kTransform = 0x77;
// The target and the transform in slot 0 must name the same input, so both take it from here.
const uint64_t kInput = (1ull << 54) | 0x1111;
} // namespace

// DoBlit on the stand-in engines: a page-list buffer whose image starts 256
// bytes into its first page is written by the PCIe blitter at that offset,
// a contiguous one by the plain blitter; the entry carries the blit thread
// and its submission tag.
class PAVOServerDoBlitTest : public PAVOServerFixture
{
protected:
    // The queue comes first because both engines are created on it, and the target names that same
    // queue as its blit thread. The transform is put into slot 0's map under kTransform, the id
    // the target asks for, since DoBlit answers 3 when it cannot find it.
    void SetUp() override
    {
        PAVOServerFixture::SetUp();
        ASSERT_EQ(0u, Server().Initialize());
        tagLDeviceThread_Param param = {0, 1, 0, {'P', 'A', 'V', 'O', 'B', 'L', 'T', 0}};
        ASSERT_EQ(0, LDeviceThread_Create(Peer().Device(), &param, &m_poQueue));
        const tagLEngine_Description description = {{0, 0, 1}};
        ASSERT_EQ(0, LBlit_Create(Peer().Device(), m_poQueue, &description, &m_oTarget.oEngines.poBlitter));
        ASSERT_EQ(0, LBlitExt_Create(Peer().Device(), m_poQueue, &m_oTarget.oEngines.poPcieBlitter));
        m_oTarget.oEngines.poBlitThread = m_poQueue;
        m_oTarget.ui64InputId = kInput;
        m_oTarget.uiViaTransform = 1; // on the client transform below
        m_oTarget.ui64TransformId = kTransform;
        auto* pair = new PAVOServer::TransformMap::Pair(kTransform, MakeTransform());
        ASSERT_TRUE(Peer().Slot(0).oTransforms.Assign(pair));
        m_eFormat = Server().TranslatePixelFormat_PAVOToAurivox(10);
        ASSERT_EQ(0, LBuffer_CreateVideo(Peer().Device(), m_eFormat, 64, 16, &m_poSource));
        uint8_t* address = nullptr;
        ASSERT_EQ(0, LBuffer_BeginAccess(m_poSource, 0, 1, &address));
        // 13 is odd, so the pattern runs through 256 different bytes before it repeats, and a copy
        // displaced by fewer than 256 bytes cannot match. The client memory below starts as zeros,
        // which tells written bytes from untouched ones.
        for (uint32_t i = 0; i < 64 * 16 * 2; ++i)
            address[i] = static_cast<uint8_t>(i * 13 + 1);
        LBuffer_EndAccess(m_poSource);
        m_oMemory.assign(4096 * 3, 0);
        // Bus address 0xA00000 is page number 0xA00 shifted left by 12, the first page that
        // MakeBuffer lists. The two must change together, or the copies miss m_oMemory.
        AurivoxStandIn_MapBus(0xA00000, m_oMemory.data(), m_oMemory.size());
        // Cleared as the last step, so a case finds only its own copies in the log.
        AurivoxStandIn_ClearEngineLog();
    }
    static PAVOServer::tagFrameTransformInfo* MakeTransform()
    {
        PAVOServer::tagFrameTransformInfo* transform = new PAVOServer::tagFrameTransformInfo();
        transform->ui64InputId = kInput;
        return transform;
    }
    void TearDown() override
    {
        Terminate();
        // The copies a case queued read the source and write the client
        // buffer: they run to their end before either buffer goes.
        EXPECT_EQ(0, LDeviceThread_WaitCompletionTag(m_poQueue, ~0ull, ~0ull, 0xFFFFFFFFu));
        LBuffer_Destroy(m_poSource);
        LBlit_Destroy(m_oTarget.oEngines.poBlitter);
        LBlitExt_Destroy(m_oTarget.oEngines.poPcieBlitter);
        LDeviceThread_Destroy(m_poQueue);
        PAVOServerFixture::TearDown();
        AurivoxStandIn_UnmapBus(0xA00000);
    }
    // A page-list frame buffer of 64 x 16 pixels over three mapped pages.
    PAVOServer::tagFrameBufferInfo* MakeBuffer(uint64_t id, uint32_t offsetInPage)
    {
        EXPECT_EQ(0u, CreatePageListBuffer(Server(), id, 0xA00, 3, offsetInPage));
        return Peer().FrameBuffer(id);
    }
    // Carries the buffer's record into an entry the way a queued frame would have it. The four
    // region edges are left alone, which selects the whole image unless a case sets them. The tag
    // starts at ~0, and a successful DoBlit replaces it with the tag of its submission.
    static void Fill(PAVOServer::FrameBuffersInTargetEntry& entry, const PAVOServer::tagFrameBufferInfo& buffer)
    {
        entry.poImage = buffer.poImage;
        entry.uiWidth = buffer.uiWidth;
        entry.uiHeight = buffer.uiHeight;
        entry.eFormat = buffer.eFormat;
        entry.uiPageOffset = buffer.uiPageOffset;
        entry.ui64Tag = ~0ull;
    }

    LDEVICETHREAD_OBJECT* m_poQueue = nullptr;
    PAVOServer::tagFrameTargetInfo m_oTarget = {};
    tagLPixelFormat m_eFormat = static_cast<tagLPixelFormat>(0);
    LBUFFER_OBJECT* m_poSource = nullptr;
    std::vector<uint8_t> m_oMemory;
};

TEST_F(PAVOServerDoBlitTest, AnImageInsideItsFirstPageGoesThroughThePcieBlitter)
{
    PAVOServer::tagFrameBufferInfo* buffer = MakeBuffer(1, 256);
    ASSERT_NE(nullptr, buffer);
    ASSERT_EQ(256u, buffer->uiPageOffset);
    PAVOServer::FrameBuffersInTargetEntry entry;
    Fill(entry, *buffer);
    ASSERT_EQ(0u, Peer().DoBlit(m_oTarget, &entry, Peer().Slot(0), m_poSource));
    const std::vector<AurivoxStandIn_BlitCall> calls = AurivoxStandIn_BlitCalls();
    ASSERT_EQ(1u, calls.size());
    EXPECT_EQ("LBlitExt_BlitOverPCIe", calls[0].oCall);
    EXPECT_EQ(256u, calls[0].uiOffset);
    EXPECT_EQ(64, calls[0].oRect.iRight);
    EXPECT_EQ(16, calls[0].oRect.iBottom);
    EXPECT_EQ(m_poQueue, entry.poThread);
    // The copy runs on the queue after DoBlit has returned, so the client memory may be compared
    // only once the entry's own tag has completed.
    ASSERT_EQ(0, LDeviceThread_WaitCompletionTag(m_poQueue, ~0ull, entry.ui64Tag, 0xFFFFFFFFu));
    uint8_t* address = nullptr;
    ASSERT_EQ(0, LBuffer_BeginAccess(m_poSource, 0, 1, &address));
    EXPECT_EQ(0, std::memcmp(address, m_oMemory.data() + 256, 64 * 16 * 2));
    LBuffer_EndAccess(m_poSource);
    // The byte just before the image must still be zero. A copy that ignored the offset would have
    // put source byte 255 here, which is 255 * 13 + 1 = 3316, or 244 in eight bits.
    EXPECT_EQ(0, m_oMemory[255]);
}

TEST_F(PAVOServerDoBlitTest, APageAlignedImageGoesThroughThePlainBlitter)
{
    PAVOServer::tagFrameBufferInfo* buffer = MakeBuffer(2, 0);
    ASSERT_NE(nullptr, buffer);
    PAVOServer::FrameBuffersInTargetEntry entry;
    Fill(entry, *buffer);
    entry.uiLeft = 3;
    entry.uiRight = 20;
    entry.uiTop = 2;
    entry.uiBottom = 5;
    ASSERT_EQ(0u, Peer().DoBlit(m_oTarget, &entry, Peer().Slot(0), m_poSource));
    const std::vector<AurivoxStandIn_BlitCall> calls = AurivoxStandIn_BlitCalls();
    ASSERT_EQ(1u, calls.size());
    EXPECT_EQ("LBlit_Blit", calls[0].oCall);
    EXPECT_EQ(0, calls[0].oRect.iLeft); // 16-bit pixels: groups of 16
    EXPECT_EQ(32, calls[0].oRect.iRight);
    EXPECT_EQ(2, calls[0].oRect.iTop);
    EXPECT_EQ(5, calls[0].oRect.iBottom);
    // The destination point is the region's own top left corner, so a partial copy lands at the
    // position it was read from.
    EXPECT_EQ(0, calls[0].oPoint.iX);
    EXPECT_EQ(2, calls[0].oPoint.iY);
    EXPECT_EQ(12u, calls[0].auiArgs[1]);
}

TEST_F(PAVOServerDoBlitTest, ARefusedRegionOrTransformWritesNothing)
{
    PAVOServer::tagFrameBufferInfo* buffer = MakeBuffer(3, 0);
    ASSERT_NE(nullptr, buffer);
    PAVOServer::FrameBuffersInTargetEntry entry;
    Fill(entry, *buffer);
    // Left 100 rounds down to 96, and right 120 rounds up to 128 and is then limited to 64. A left
    // edge beyond the right one is refused, not taken as an empty region that would select the
    // whole buffer.
    entry.uiLeft = 100; // past the 64-pixel buffer: inverted after the limits
    entry.uiRight = 120;
    entry.uiBottom = 4;
    EXPECT_EQ(3u, Peer().DoBlit(m_oTarget, &entry, Peer().Slot(0), m_poSource));
    EXPECT_EQ(nullptr, entry.poThread);
    EXPECT_EQ(3u, Peer().DoBlit(m_oTarget, nullptr, Peer().Slot(0), m_poSource));
    PAVOServer::tagFrameTargetInfo other = m_oTarget;
    other.ui64TransformId = kTransform + 1;
    // Equal edges make the region valid again, so the unknown transform id is the only reason left
    // for the refusal.
    entry.uiLeft = 0;
    entry.uiRight = 0;
    EXPECT_EQ(3u, Peer().DoBlit(other, &entry, Peer().Slot(0), m_poSource));
    EXPECT_TRUE(AurivoxStandIn_BlitCalls().empty());
}

// An entry that names more lines or columns than its image holds (its
// record and its object disagree): the copy stays inside the image's own
// plane, never past the client's memory.
TEST_F(PAVOServerDoBlitTest, ACopyIsBoundByTheDestinationImagesOwnExtent)
{
    struct Row
    {
        const char* szCase;
        uint32_t uiOffsetInPage;
        const char* szCall;
    };
    const Row rows[] = {
        {"page aligned, plain blitter", 0, "LBlit_Blit"},
        {"inside its first page, PCIe blitter", 256, "LBlitExt_BlitOverPCIe"},
    };
    // The source is as large as the entry claims, 128 x 32, so it cannot be what limits the copy.
    // The expected 64 x 16 can then only come from the destination image.
    LBUFFER_OBJECT* wide = nullptr;
    ASSERT_EQ(0, LBuffer_CreateVideo(Peer().Device(), m_eFormat, 128, 32, &wide));
    uint64_t id = 10;
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.szCase);
        AurivoxStandIn_ClearEngineLog();
        // Each row needs a new id, because the buffer of the row before is still in the map and an
        // id in use is refused.
        PAVOServer::tagFrameBufferInfo* buffer = MakeBuffer(++id, row.uiOffsetInPage);
        ASSERT_NE(nullptr, buffer);
        PAVOServer::FrameBuffersInTargetEntry entry;
        Fill(entry, *buffer);
        entry.uiWidth = 128; // the image is 64 x 16
        entry.uiHeight = 32;
        ASSERT_EQ(0u, Peer().DoBlit(m_oTarget, &entry, Peer().Slot(0), wide));
        const std::vector<AurivoxStandIn_BlitCall> calls = AurivoxStandIn_BlitCalls();
        ASSERT_EQ(1u, calls.size());
        EXPECT_EQ(row.szCall, calls[0].oCall);
        EXPECT_EQ(64, calls[0].oRect.iRight);
        EXPECT_EQ(16, calls[0].oRect.iBottom);
        // The copy reads the wide source, so it has to finish before that buffer is destroyed
        // after the loop.
        ASSERT_EQ(0, LDeviceThread_WaitCompletionTag(m_poQueue, ~0ull, entry.ui64Tag, 0xFFFFFFFFu));
    }
    LBuffer_Destroy(wide);
}
