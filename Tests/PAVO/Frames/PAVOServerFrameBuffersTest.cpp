// Frame buffers over the stand-in board: the request checks, the five kinds
// with their descriptors and buffer objects, the page lists inline and in
// the shared buffer, the planar status page and frame counter, the buffer
// cache on destroy and re-create, the bounded wait for a queued buffer, the
// refusal of an id in use and of sizes past 32 bits, and both commands
// through the client protocol.
#include <thread>

#include "PAVOServerTestPeer.h"

namespace
{
// Both 32-bit halves are non-zero, so an id cut to 32 bits anywhere on its way would show, in the
// log lines as well.
const uint64_t kId = 0x0000000500000007ull;
const uint64_t kClient = 0x7F0000001000ull; // any non-zero client address

// The base of the other requests. With no pages, contiguous address or planar flag it asks for
// board video memory, and the helpers below add the fields that turn it into another kind. The
// pitch is 720 pixels of 2 bytes, so a case that changes the width or the format usually has to
// change the pitch too.
PAVO_Attrib_CreateFrameBuffer_In Request(uint64_t id = kId)
{
    PAVO_Attrib_CreateFrameBuffer_In in;
    std::memset(&in, 0, sizeof(in));
    in.oBase.eType = 25;
    in.uiLogValue = 7;
    in.uiWidth = 720;
    in.uiHeight = 576;
    in.ePixelFormat = 10; // 0x02000025, 2 bytes a pixel
    in.uiPitchInBytes = 1440;
    in.ui64FrameBufferId = id;
    return in;
}

PAVO_Attrib_CreateFrameBuffer_In Contiguous(uint64_t id = kId)
{
    PAVO_Attrib_CreateFrameBuffer_In in = Request(id);
    in.ui64ClientAddress = kClient;
    // The low 12 bits, 0xABC, are set on purpose: the descriptor has to come out at the page
    // start, 0x12345678000.
    in.ui64ContiguousBusAddress = 0x12345678ABCull;
    return in;
}

// Two planes in client memory, the first with its status page.
PAVO_Attrib_CreateFrameBuffer_In PlanarRequest(uint32_t width, uint32_t height, uint32_t format, uint32_t pitch)
{
    PAVO_Attrib_CreateFrameBuffer_In in = Request();
    in.uiWidth = width;
    in.uiHeight = height;
    in.ePixelFormat = format;
    in.uiPitchInBytes = pitch;
    in.ui64ClientAddress = kClient;
    in.uiPlanarFlag = 1;
    in.uiPlaneCount = 2;
    in.aoPlanes[0] = {0x200000, 0x300000};
    in.aoPlanes[1] = {0x280000, 0};
    return in;
}

// A request with an inline list of page numbers after its fixed part.
struct PageListRequest
{
    PAVO_Attrib_CreateFrameBuffer_In oIn;
    uint64_t aui64Pages[300];
};

// The image is 16 lines of 256 bytes, exactly one 4096-byte page, so at any offset above 0 it
// needs a second page. The count may not exceed the 300 entries of the array; cases that want a
// larger one set uiPageCount afterwards.
PageListRequest PageList(uint64_t id, uint64_t firstPage, uint32_t count, uint32_t offsetInPage = 0)
{
    PageListRequest r;
    std::memset(&r, 0, sizeof(r));
    r.oIn = Request(id);
    r.oIn.uiWidth = 64;
    r.oIn.uiHeight = 16;
    r.oIn.uiPitchInBytes = 256;
    // The offset travels in the low 12 bits of the client address. kClient is page aligned, so the
    // OR leaves exactly offsetInPage there, provided that is below 4096.
    r.oIn.ui64ClientAddress = kClient | offsetInPage;
    r.oIn.uiPageCount = count;
    for (uint32_t i = 0; i < count; ++i)
        r.aui64Pages[i] = firstPage + i;
    return r;
}

// The record length in bytes as the server receives it: the fixed part and 8 bytes for each page
// number. The server checks the page count against this length, so a case can announce fewer pages
// than the array really holds.
uint32_t Length(uint32_t pages)
{
    return PAVO_CREATE_FRAME_BUFFER_IN_SIZE + 8 * pages;
}
} // namespace

class PAVOServerFrameBuffersTest : public PAVOServerFixture
{
protected:
    void SetUp() override
    {
        PAVOServerFixture::SetUp();
        ASSERT_EQ(0u, Server().Initialize());
        // Taken after Initialize, so buffers that exist by then are not counted. Buffers() reports
        // only what a case adds to this number.
        m_uiBuffersAtStart = AurivoxStandIn_BufferCount();
        Peer().TakeErrorCodes();
    }
    void TearDown() override
    {
        AurivoxStandIn_FailDescriptorBufferCreates(0);
        for (uint32_t code : {54u, 56u})
            AurivoxStandIn_SetBppOverride(static_cast<tagLPixelFormat>(code), 0);
        PAVOServerFixture::TearDown();
    }
    // The request is taken by value, so setting the reply flag does not touch the caller's copy.
    // Flag and reply record have to agree, since the server answers 3 when only one of them is
    // present; cases that test this call the server directly.
    uint32_t Create(PAVO_Attrib_CreateFrameBuffer_In in, PAVO_Attrib_CreateFrameBuffer_Out* out = nullptr)
    {
        in.oBase.uiReplyWanted = out != nullptr ? 1 : 0;
        return Server().CreateFrameBuffer(&in, out, sizeof(in));
    }
    // For page lists: the caller chooses the length, which may be less than the list needs, and no
    // reply is asked for.
    uint32_t Create(PageListRequest& r, uint32_t length)
    {
        return Server().CreateFrameBuffer(&r.oIn, nullptr, length);
    }
    uint32_t Destroy(uint64_t id, uint32_t tolerate = 0)
    {
        PAVO_Attrib_DestroyFrameBuffer_In in = {{27, 0}, id, tolerate};
        return Server().DestroyFrameBuffer_Wrapper(&in, nullptr);
    }
    uint32_t Buffers() const { return AurivoxStandIn_BufferCount() - m_uiBuffersAtStart; }

    uint32_t m_uiBuffersAtStart = 0;
};

// Each row starts from a request that would be accepted and spoils one thing, so its status
// belongs to that check. A new row should keep to this, or an earlier check may answer in its
// place.
TEST_F(PAVOServerFrameBuffersTest, RequestsThatFailTheChecksAreRefusedWithNothingMade)
{
    struct Row
    {
        const char* szCase;
        std::function<uint32_t()> oCall;
        uint32_t uiStatus;
    };
    PAVO_Attrib_CreateFrameBuffer_Out out = {};
    const Row rows[] = {
        {"no record", [&] { return Server().CreateFrameBuffer(nullptr, nullptr, 0); }, 3},
        {"wrong type", [&] {
             PAVO_Attrib_CreateFrameBuffer_In in = Contiguous();
             in.oBase.eType = 27;
             return Server().CreateFrameBuffer(&in, nullptr, sizeof(in));
         }, 3},
        {"contiguous address and a page count", [&] {
             PAVO_Attrib_CreateFrameBuffer_In in = Contiguous();
             in.uiPageCount = 1;
             return Create(in);
         }, 3},
        {"reply wanted without a reply record", [&] {
             PAVO_Attrib_CreateFrameBuffer_In in = Contiguous();
             in.oBase.uiReplyWanted = 1;
             return Server().CreateFrameBuffer(&in, nullptr, sizeof(in));
         }, 3},
        {"a reply record without the wish", [&] {
             PAVO_Attrib_CreateFrameBuffer_In in = Contiguous();
             return Server().CreateFrameBuffer(&in, &out, sizeof(in));
         }, 3},
        {"a record shorter than its fixed part", [&] {
             PAVO_Attrib_CreateFrameBuffer_In in = Contiguous();
             return Server().CreateFrameBuffer(&in, nullptr, PAVO_CREATE_FRAME_BUFFER_IN_SIZE - 1);
         }, 3},
        {"a format without whole bytes a pixel (id 26)", [&] {
             PAVO_Attrib_CreateFrameBuffer_In in = Contiguous();
             in.ePixelFormat = 26;
             return Create(in);
         }, 3},
        {"a board video buffer without a format", [&] {
             PAVO_Attrib_CreateFrameBuffer_In in = Request();
             in.ePixelFormat = 0;
             return Create(in);
         }, 3},
        {"a handle the server never issued", [&] {
             PAVO_Attrib_CreateFrameBuffer_In in = Request();
             in.ui64ClientAddress = kClient;
             in.uiHandleFlag = 1;
             return Create(in);
         }, 3},
        {"a planar buffer without its first plane", [&] {
             // Request() leaves the planes zeroed, so bus address 0 is what brings the 6. The next
             // row fills in the first plane so that its count of 4 is the only thing wrong, and
             // that answers 3.
             PAVO_Attrib_CreateFrameBuffer_In in = Request();
             in.uiPlanarFlag = 1;
             in.uiPlaneCount = 1;
             return Create(in);
         }, 6},
        {"a planar buffer of more planes than the record has", [&] {
             PAVO_Attrib_CreateFrameBuffer_In in = Request();
             in.uiPlanarFlag = 1;
             in.uiPlaneCount = 4;
             in.aoPlanes[0].ui64BusAddress = 0x100000;
             return Create(in);
         }, 3},
        // Client memory laid out by a pitch narrower than its width: the
        // engines would write past each line and past the memory.
        {"contiguous, width 1920 at a pitch of 256 bytes", [&] {
             PAVO_Attrib_CreateFrameBuffer_In in = Contiguous();
             in.uiWidth = 1920;
             in.uiHeight = 1080;
             in.uiPitchInBytes = 256;
             return Create(in);
         }, 3},
        {"contiguous, a pitch one byte short of its width", [&] {
             PAVO_Attrib_CreateFrameBuffer_In in = Contiguous();
             in.uiPitchInBytes = 720 * 2 - 1;
             return Create(in);
         }, 3},
        {"page list, a pitch below its width", [&] {
             PageListRequest r = PageList(kId, 0x600, 4);
             // 64 pixels of 2 bytes need 128 bytes a line, and this pitch offers 126.
             r.oIn.uiPitchInBytes = 64 * 2 - 2;
             return Create(r, Length(4));
         }, 3},
        {"page list, pages too few for the image at its offset", [&] {
             // 256 + 16 * 256 = 4352 bytes, 256 more than the single page holds.
             PageListRequest r = PageList(kId, 0x600, 1, 256); // 16 lines of 256 bytes after 256
             return Create(r, Length(1));
         }, 3},
        {"planar, a pitch below the first plane's width",
         [&] { return Create(PlanarRequest(64, 32, 11, 63)); }, 3}, // plane 0 of 1 byte a pixel
        // 0x10002D09: the second plane at full width, 2 bytes a pixel
        {"planar, a pitch below the second plane's width", [&] { return Create(PlanarRequest(64, 32, 13, 64)); }, 3},
        // A plane count other than the format's: every frame would write the
        // planes the record leaves out.
        {"planar, one plane of a two-plane format", [&] {
             PAVO_Attrib_CreateFrameBuffer_In in = PlanarRequest(64, 32, 11, 64);
             in.uiPlaneCount = 1;
             return Create(in);
         }, 3},
        {"planar, two planes of a three-plane format", [&] { return Create(PlanarRequest(64, 32, 17, 64)); }, 3},
        {"planar, three planes of a two-plane format", [&] {
             PAVO_Attrib_CreateFrameBuffer_In in = PlanarRequest(64, 32, 11, 64);
             in.uiPlaneCount = 3;
             in.aoPlanes[2] = {0x2C0000, 0};
             return Create(in);
         }, 3},
        // Bus address 0 is no client memory: every frame would write there.
        {"planar, a second plane at bus address 0", [&] {
             PAVO_Attrib_CreateFrameBuffer_In in = PlanarRequest(64, 32, 11, 64);
             in.aoPlanes[1].ui64BusAddress = 0;
             return Create(in);
         }, 6},
        {"planar, a status page at bus address 0", [&] {
             PAVO_Attrib_CreateFrameBuffer_In in = PlanarRequest(64, 32, 11, 64);
             in.aoPlanes[0].ui64StatusPage = 0;
             return Create(in);
         }, 6},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.szCase);
        // Two separate proofs are taken: an unchanged count of creations shows that no descriptor
        // buffer was even tried, and Buffers() at 0 shows that no buffer of any kind was left
        // behind.
        const uint32_t creates = AurivoxStandIn_DescriptorBufferCreates();
        EXPECT_EQ(row.uiStatus, row.oCall());
        EXPECT_EQ(creates, AurivoxStandIn_DescriptorBufferCreates());
        EXPECT_EQ(0u, Peer().FrameBuffers().GetCount());
        EXPECT_EQ(0u, Buffers());
        const std::vector<int> codes = Peer().TakeErrorCodes();
        ASSERT_FALSE(codes.empty());
        // Only the last code is compared, because a check may record others before the one that is
        // returned.
        EXPECT_EQ(static_cast<int>(row.uiStatus), codes.back());
    }
}

TEST_F(PAVOServerFrameBuffersTest, ContiguousBufferGetsOneDescriptorOfItsWholePages)
{
    PAVO_Attrib_CreateFrameBuffer_Out out;
    // Filled with 0xEE so that the zeros expected in the reply must have been written by the call.
    std::memset(&out, 0xEE, sizeof(out));
    ASSERT_EQ(0u, Create(Contiguous(), &out));
    EXPECT_EQ(0u, out.uiZero16);
    EXPECT_EQ(0u, out.ui64Zero24);
    PAVOServer::tagFrameBufferInfo* info = Peer().FrameBuffer(kId);
    ASSERT_NE(nullptr, info);
    EXPECT_EQ(static_cast<tagLPixelFormat>(0x02000025), info->eFormat);
    EXPECT_EQ(720u, info->uiPitchInPixels);
    EXPECT_EQ(1440u, info->uiPitchInBytes);
    ASSERT_EQ(1u, info->uiDescriptorCount);
    // 576 x 720 x 2 = 829440 bytes, in whole pages; the address's low 12 bits cleared.
    EXPECT_EQ(0x12345678000ull, info->paoDescriptors[0].ui64BusAddress);
    // 829440 bytes are 202.5 pages, so the descriptor covers 203 pages, 203 * 4096 = 831488 bytes.
    EXPECT_EQ(831488u, info->paoDescriptors[0].uiSize);
    EXPECT_EQ(0u, info->uiPageOffset);
    EXPECT_EQ(0u, info->uiHandleFlag);
    EXPECT_EQ(0u, info->uiPlanarFlag);
    tagLBuffer_PlaneInfo planes = {};
    ASSERT_EQ(0, LBuffer_GetPlaneInfo(info->poImage, &planes));
    EXPECT_EQ(720u, planes.auiPitch[0]);
    EXPECT_EQ(1u, Buffers());
    EXPECT_TRUE(Peer().TakeErrorCodes().empty());
}

// The bytes a pixel decide the pitch in pixels. At 2880 bytes a line, 4 bytes a pixel give 720
// pixels, while 2 bytes would give 1440.
TEST_F(PAVOServerFrameBuffersTest, Format56CountsFourBytesAPixelWhateverTheBitsPerPixelSay)
{
    // The pixel-format query answers 16 bits for both codes: id 5 (56) keeps
    // its 4 bytes, id 1 (54) takes 2 and then disagrees with the object's
    // pitch.
    for (uint32_t code : {54u, 56u})
        AurivoxStandIn_SetBppOverride(static_cast<tagLPixelFormat>(code), 16);
    PAVO_Attrib_CreateFrameBuffer_In in = Contiguous();
    in.ePixelFormat = 5;
    in.uiPitchInBytes = 720 * 4;
    ASSERT_EQ(0u, Create(in));
    PAVOServer::tagFrameBufferInfo* info = Peer().FrameBuffer(kId);
    ASSERT_NE(nullptr, info);
    EXPECT_EQ(720u, info->uiPitchInPixels);
    EXPECT_EQ((576u * 720u * 4u + 4095u) / 4096u * 4096u, info->paoDescriptors[0].uiSize);

    in.ui64FrameBufferId = kId + 1;
    in.ePixelFormat = 1;
    // The refused request leaves nothing behind: the map and the buffer count still show only the
    // first buffer.
    EXPECT_EQ(9u, Create(in));
    EXPECT_EQ(1u, Peer().FrameBuffers().GetCount());
    EXPECT_EQ(1u, Buffers());
}

TEST_F(PAVOServerFrameBuffersTest, PageListsInlineAndInTheSharedBuffer)
{
    // Inline: four pages from 0x500, the image 256 bytes into the first.
    PageListRequest r = PageList(kId, 0x500, 4, 256);
    ASSERT_EQ(0u, Create(r, Length(4)));
    PAVOServer::tagFrameBufferInfo* info = Peer().FrameBuffer(kId);
    ASSERT_NE(nullptr, info);
    ASSERT_EQ(4u, info->uiDescriptorCount);
    for (uint32_t i = 0; i < 4; ++i)
    {
        SCOPED_TRACE(i);
        EXPECT_EQ((0x500ull + i) << 12, info->paoDescriptors[i].ui64BusAddress);
        EXPECT_EQ(4096u, info->paoDescriptors[i].uiSize);
    }
    EXPECT_EQ(256u, info->uiPageOffset);
    // 256 bytes a line at 2 bytes a pixel.
    EXPECT_EQ(128u, info->uiPitchInPixels);

    // In the shared buffer at byte offset 20 (not 8-byte aligned).
    uint8_t* shared = Peer().SharedMemory();
    ASSERT_NE(nullptr, shared);
    // The page numbers are neither consecutive nor sorted, so the descriptors can match only if
    // each entry is read on its own and the order of the list is kept.
    const uint64_t pages[] = {0x900, 0x777, 0x901};
    // Copied bytewise, since offset 20 is no valid alignment for a 64-bit store.
    std::memcpy(shared + 20, pages, sizeof(pages));
    PageListRequest s = PageList(kId + 1, 0, 0);
    s.oIn.uiPageCount = 3;
    s.oIn.uiPageListInSharedBuffer = 1;
    s.oIn.uiSharedBufferOffset = 20;
    // The record carries no pages of its own here. Its length covers only the fixed part, and the
    // count of 3 refers to the shared buffer.
    ASSERT_EQ(0u, Create(s, Length(0)));
    info = Peer().FrameBuffer(kId + 1);
    ASSERT_NE(nullptr, info);
    ASSERT_EQ(3u, info->uiDescriptorCount);
    for (uint32_t i = 0; i < 3; ++i)
        EXPECT_EQ(pages[i] << 12, info->paoDescriptors[i].ui64BusAddress);
    EXPECT_TRUE(Peer().TakeErrorCodes().empty());
}

// Both kinds of list are checked by where they end, not only by where they start. Two entries at
// 0x400000 - 8 begin inside the shared buffer but end 8 bytes past it. The count 0x20000000 times
// 8 bytes is 2^32, which a 32-bit product would turn into 0 and so let through.
TEST_F(PAVOServerFrameBuffersTest, PageListsOutsideTheRecordOrTheSharedBufferAreRefused)
{
    struct Row
    {
        const char* szCase;
        uint32_t uiCount;
        uint32_t uiShared;
        uint32_t uiOffset;
        uint32_t uiLength;
        uint32_t uiStatus;
    };
    const Row rows[] = {
        {"shared offset 0xFFFFFFFF", 1, 1, 0xFFFFFFFFu, Length(0), 10},
        {"shared list past the 4 MiB", 2, 1, 0x400000 - 8, Length(0), 3},
        {"shared list starting past the 4 MiB", 1, 1, 0x400000, Length(0), 3},
        {"inline list past the received record", 3, 0, 0, Length(2), 3},
        {"inline list of more pages than a record can carry", 0x20000000u, 0, 0, Length(4), 3},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.szCase);
        // The array always holds four real pages, so the inline rows are refused for the length
        // they announce and not for what lies in memory.
        PageListRequest r = PageList(kId, 0x600, 4);
        r.oIn.uiPageCount = row.uiCount;
        r.oIn.uiPageListInSharedBuffer = row.uiShared;
        r.oIn.uiSharedBufferOffset = row.uiOffset;
        EXPECT_EQ(row.uiStatus, Create(r, row.uiLength));
        EXPECT_EQ(0u, Peer().FrameBuffers().GetCount());
        EXPECT_EQ(0u, Buffers());
        EXPECT_EQ(std::vector<int>{static_cast<int>(row.uiStatus)}, Peer().TakeErrorCodes());
    }
}

TEST_F(PAVOServerFrameBuffersTest, PlanarBufferGetsItsPlanesAStatusPageAndAZeroCounter)
{
    // 0x11002D09: the second plane at half width and height, 2 bytes a pixel
    PAVO_Attrib_CreateFrameBuffer_In in = PlanarRequest(64, 32, 11, 64);
    in.aoPlanes[1].ui64StatusPage = 0xDEAD000; // the second status-page word is not read
    std::vector<uint8_t> statusPage(4096, 0x55);
    // The address is the status page that PlanarRequest puts into its first plane. It has to be
    // mapped for the read through poStatusPage further down.
    AurivoxStandIn_MapBus(0x300000, statusPage.data(), statusPage.size());
    ASSERT_EQ(0u, Create(in));
    PAVOServer::tagFrameBufferInfo* info = Peer().FrameBuffer(kId);
    ASSERT_NE(nullptr, info);
    EXPECT_EQ(1u, info->uiPlanarFlag);
    // The count stays 1 for a planar buffer although the array holds an entry for each of the two
    // planes. Code that walks the descriptors by this count would not reach the second plane.
    ASSERT_EQ(1u, info->uiDescriptorCount);
    // 32 x 64 x 1 bytes, then 16 x 32 x 2 bytes, each in whole pages.
    EXPECT_EQ(0x200000ull, info->paoDescriptors[0].ui64BusAddress);
    // Plane 0 needs 2048 bytes and plane 1 needs 1024, and each is rounded up to a page by itself.
    EXPECT_EQ(4096u, info->paoDescriptors[0].uiSize);
    EXPECT_EQ(0x280000ull, info->paoDescriptors[1].ui64BusAddress);
    EXPECT_EQ(4096u, info->paoDescriptors[1].uiSize);
    ASSERT_NE(nullptr, info->poImage);
    ASSERT_NE(nullptr, info->poStatusPage);
    ASSERT_NE(nullptr, info->poCounterBuffer);
    EXPECT_EQ(0x300000ull, info->oStatusPageDescriptor.ui64BusAddress);
    EXPECT_EQ(4096u, info->oStatusPageDescriptor.uiSize);
    uint8_t* counter = nullptr;
    ASSERT_EQ(0, LBuffer_BeginAccess(info->poCounterBuffer, 0, 1, &counter));
    // Starts with all bits set, so the zero below must have come from the counter buffer.
    uint32_t first = 0xFFFFFFFFu;
    std::memcpy(&first, counter, sizeof(first));
    EXPECT_EQ(0u, first);
    ASSERT_EQ(0, LBuffer_EndAccess(info->poCounterBuffer));
    // The image, the status page and the counter buffer.
    EXPECT_EQ(3u, Buffers());
    // The status page is reached through its own object.
    uint8_t* page = nullptr;
    ASSERT_EQ(0, LBuffer_BeginAccess(info->poStatusPage, 0, 1, &page));
    // The last byte of the page is read, which shows that the object reaches over the full 4096
    // bytes.
    EXPECT_EQ(0x55, page[4095]);
    ASSERT_EQ(0, LBuffer_EndAccess(info->poStatusPage));

    ASSERT_EQ(0u, Destroy(kId));
    // The image goes to the cache; the status page and the counter are destroyed.
    EXPECT_EQ(1u, Peer().Cache().GetCount());
    EXPECT_EQ(1u, Buffers());
    AurivoxStandIn_UnmapBus(0x300000);
}

TEST_F(PAVOServerFrameBuffersTest, SizesPast32BitsAreRefused)
{
    struct Row
    {
        const char* szCase;
        PAVO_Attrib_CreateFrameBuffer_In oIn;
        uint32_t uiStatus;
    };
    // The width stays at 720 and only height and pitch vary, because the size of client memory is
    // height times pitch. That lets a case reach 2^32 bytes without a large width.
    auto contiguous = [](uint32_t height, uint32_t pitch) {
        PAVO_Attrib_CreateFrameBuffer_In in = Contiguous();
        in.uiHeight = height;
        in.uiPitchInBytes = pitch;
        return in;
    };
    // The pitch equals the width, since plane 0 of this format takes 1 byte a pixel: 0x20000 *
    // 0x10000 is 2^33 bytes.
    auto planar = [](uint32_t width, uint32_t height) { return PlanarRequest(width, height, 11, width); };
    const Row rows[] = {
        // 65536 x 32768 pixels x 2 bytes is 2^32: a 32-bit product would be 0.
        {"contiguous of exactly 4 GiB", contiguous(65536, 65536), 3},
        {"contiguous of 2^34 bytes", contiguous(0x40000, 0x10000), 3},
        {"contiguous rounding up past 32 bits", contiguous(0xFFFF, 0x10002), 3},
        {"contiguous just below 4 GiB", contiguous(0xFFFF, 0x10000), 0},
        {"planar first plane of 2^33 bytes", planar(0x20000, 0x10000), 3},
    };
    uint64_t id = kId;
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.szCase);
        PAVO_Attrib_CreateFrameBuffer_In in = row.oIn;
        // The accepted row leaves its buffer in the map, so each row takes a new id; otherwise the
        // next one would be refused for its id and not for its size.
        in.ui64FrameBufferId = ++id;
        EXPECT_EQ(row.uiStatus, Create(in));
        const bool made = Peer().FrameBuffer(id) != nullptr;
        EXPECT_EQ(row.uiStatus == 0, made);
        if (made)
        {
            // 0xFFFF lines of 0x10000 bytes, which is already a multiple of 4096 and so is not
            // rounded up.
            EXPECT_EQ(0xFFFF0000u, Peer().FrameBuffer(id)->paoDescriptors[0].uiSize);
        }
    }
}

TEST_F(PAVOServerFrameBuffersTest, AnIdInUseIsRefusedBeforeAnyObjectIsMade)
{
    ASSERT_EQ(0u, Create(Contiguous()));
    PAVOServer::tagFrameBufferInfo* first = Peer().FrameBuffer(kId);
    const uint32_t creates = AurivoxStandIn_DescriptorBufferCreates();
    const uint32_t buffers = Buffers();
    Peer().TakeErrorCodes();
    // One request of client memory and one of board memory. The descriptor counter would not show
    // a board buffer being made, so the overall buffer count is compared as well.
    for (auto in : {Contiguous(), Request()})
    {
        EXPECT_EQ(3u, Create(in));
        EXPECT_EQ(first, Peer().FrameBuffer(kId));
        EXPECT_EQ(1u, Peer().FrameBuffers().GetCount());
        EXPECT_EQ(creates, AurivoxStandIn_DescriptorBufferCreates());
        EXPECT_EQ(buffers, Buffers());
        EXPECT_EQ(std::vector<int>{3}, Peer().TakeErrorCodes());
    }
}

TEST_F(PAVOServerFrameBuffersTest, BoardVideoBufferIsDestroyedWithoutTheCache)
{
    // The second round uses the same id again, which works only because the destroy in the first
    // round took it out of the map.
    for (uint64_t address : {uint64_t{0}, kClient})
    {
        SCOPED_TRACE(address);
        PAVO_Attrib_CreateFrameBuffer_In in = Request();
        in.ui64ClientAddress = address; // an address alone still means board memory
        ASSERT_EQ(0u, Create(in));
        PAVOServer::tagFrameBufferInfo* info = Peer().FrameBuffer(kId);
        ASSERT_NE(nullptr, info);
        // Board memory has no client pages to describe. Its object is destroyed at once instead of
        // being kept for a later request over the same pages.
        EXPECT_EQ(nullptr, info->paoDescriptors);
        tagLBuffer_PlaneInfo planes = {};
        ASSERT_EQ(0, LBuffer_GetPlaneInfo(info->poImage, &planes));
        EXPECT_EQ(720u, planes.auiWidth[0]);
        EXPECT_EQ(576u, planes.auiHeight[0]);
        EXPECT_EQ(1u, Buffers());
        ASSERT_EQ(0u, Destroy(kId));
        EXPECT_EQ(0u, Peer().Cache().GetCount());
        EXPECT_EQ(0u, Buffers());
        EXPECT_EQ(nullptr, Peer().FrameBuffer(kId));
    }
}

TEST_F(PAVOServerFrameBuffersTest, RecreatingOverTheSamePagesTakesTheCachedObject)
{
    PageListRequest r = PageList(kId, 0x700, 4);
    ASSERT_EQ(0u, Create(r, Length(4)));
    // Remembered only for comparison by address. The frame buffer's record goes with the destroy,
    // while the image object lives on in the cache.
    LBUFFER_OBJECT* object = Peer().FrameBuffer(kId)->poImage;
    ASSERT_EQ(0u, Destroy(kId));
    EXPECT_EQ(1u, Peer().Cache().GetCount());
    EXPECT_EQ(1u, Buffers());

    const uint32_t creates = AurivoxStandIn_DescriptorBufferCreates();
    r.oIn.ui64FrameBufferId = kId + 1;
    ASSERT_EQ(0u, Create(r, Length(4)));
    // An unchanged creation count and the same pointer together prove reuse. Taking the object
    // also removes it from the cache, so two frame buffers cannot be handed the same one.
    EXPECT_EQ(creates, AurivoxStandIn_DescriptorBufferCreates());
    EXPECT_EQ(object, Peer().FrameBuffer(kId + 1)->poImage);
    EXPECT_EQ(0u, Peer().Cache().GetCount());

    // Another geometry over the same pages makes its own object.
    PageListRequest other = PageList(kId + 2, 0x700, 4);
    other.oIn.uiHeight = 8;
    ASSERT_EQ(0u, Create(other, Length(4)));
    EXPECT_EQ(creates + 1, AurivoxStandIn_DescriptorBufferCreates());
    EXPECT_NE(object, Peer().FrameBuffer(kId + 2)->poImage);
}

TEST_F(PAVOServerFrameBuffersTest, AnOfferEqualToACachedEntryIsDestroyed)
{
    PageListRequest a = PageList(kId, 0x800, 2);
    PageListRequest b = PageList(kId + 1, 0x800, 2);
    ASSERT_EQ(0u, Create(a, Length(2)));
    // An object enters the cache only when its frame buffer is destroyed. The first is still in
    // use here, so the second request over the same pages makes its own object.
    ASSERT_EQ(0u, Create(b, Length(2)));
    EXPECT_EQ(2u, Buffers());
    ASSERT_EQ(0u, Destroy(kId));
    EXPECT_EQ(1u, Peer().Cache().GetCount());
    EXPECT_EQ(2u, Buffers());
    ASSERT_EQ(0u, Destroy(kId + 1));
    EXPECT_EQ(1u, Peer().Cache().GetCount());
    // The cache keeps one object for one set of pages and geometry. The first destroy leaves both
    // objects alive, one of them cached; the second finds an equal entry and destroys its own
    // object, so the count falls from 2 to 1.
    EXPECT_EQ(1u, Buffers());
    EXPECT_TRUE(Peer().TakeErrorCodes().empty());
}

TEST_F(PAVOServerFrameBuffersTest, AFailedCreationClearsTheCacheAndTriesOnce)
{
    PageListRequest cached = PageList(kId, 0xA00, 1);
    ASSERT_EQ(0u, Create(cached, Length(1)));
    ASSERT_EQ(0u, Destroy(kId));
    ASSERT_EQ(1u, Peer().Cache().GetCount());

    // One failure is used up by the first attempt. The cache is then cleared and the second
    // attempt succeeds, so the one buffer left is the new one. The request names other pages than
    // the cached object, because a cache hit would skip the creation.
    AurivoxStandIn_FailDescriptorBufferCreates(1);
    PageListRequest r = PageList(kId + 1, 0xB00, 1);
    ASSERT_EQ(0u, Create(r, Length(1)));
    EXPECT_EQ(0u, Peer().Cache().GetCount());
    EXPECT_EQ(1u, Buffers());

    // Two failures cover the attempt and its only repeat, so the status reaches the caller. It is
    // recorded once, not once for each attempt, and the buffer still counted belongs to the
    // request before.
    AurivoxStandIn_FailDescriptorBufferCreates(2);
    r.oIn.ui64FrameBufferId = kId + 2;
    EXPECT_EQ(266u, Create(r, Length(1)));
    EXPECT_EQ(nullptr, Peer().FrameBuffer(kId + 2));
    EXPECT_EQ(1u, Buffers());
    EXPECT_EQ(std::vector<int>{266}, Peer().TakeErrorCodes());
}

TEST_F(PAVOServerFrameBuffersTest, DestroyOfAnUnknownIdIsToleratedOnlyWhenAsked)
{
    EXPECT_EQ(0u, Destroy(kId, 1));
    EXPECT_EQ(3u, Destroy(kId, 0));
    // The tolerate flag is set in this record, yet the wrong type is still refused: the flag
    // excuses a missing buffer only, not a malformed request.
    PAVO_Attrib_DestroyFrameBuffer_In in = {{28, 0}, kId, 1};
    EXPECT_EQ(3u, Server().DestroyFrameBuffer_Wrapper(&in, nullptr));
    EXPECT_EQ(3u, Server().DestroyFrameBuffer_Wrapper(nullptr, nullptr));
    PAVO_Attrib_DestroyFrameBuffer_Out out = {};
    in.oBase.eType = 27;
    EXPECT_EQ(3u, Server().DestroyFrameBuffer_Wrapper(&in, &out)); // a reply record without the wish
}

TEST_F(PAVOServerFrameBuffersTest, ADestroyWaitingOnABufferThatStaysQueuedEndsAfterTheBound)
{
    ASSERT_EQ(0u, Create(Contiguous()));
    PAVOServer::tagFrameBufferInfo* info = Peer().FrameBuffer(kId);
    info->uiQueued.store(1);
    Peer().TakeErrorCodes();
    // The server's own threads are held in their sleeps, so only the
    // destroy's polls (on this thread) move the test clock.
    OsServicesTestClock_Enable(0);
    OsServicesTestClock_HoldSleeps();
    OsServicesTestClock_WaitForHeldSleeps(1); // the completion thread
    // Read only after the completion thread is held, so that none of its sleeps count towards the
    // measured time.
    const uint64_t start = OsServicesTestClock_GetNs();
    EXPECT_EQ(15u, Destroy(kId));
    // 10000 polls of 1 ms.
    EXPECT_EQ(10000ull * 1000000ull, OsServicesTestClock_GetNs() - start);
    // Giving up leaves the buffer whole and in the map. The queued frame can still use it, and a
    // later destroy of the same id can succeed.
    EXPECT_EQ(info, Peer().FrameBuffer(kId));
    EXPECT_EQ(1u, Buffers());
    EXPECT_EQ((std::vector<int>{15, 1}), Peer().TakeErrorCodes());
    // Without the wait, or once no longer queued, it goes.
    info->uiQueued.store(0);
    EXPECT_EQ(0u, Destroy(kId));
    EXPECT_EQ(nullptr, Peer().FrameBuffer(kId));
}

// The wait lets go of the mutex while it sleeps, so the buffer can vanish between two polls, and a
// pointer from before a sleep may no longer be valid after it. If the buffer is gone, the result
// depends on its uiDestroyAfterTransfer: 0 when its end after the transfer was asked for, 3
// otherwise.
TEST_F(PAVOServerFrameBuffersTest, ADestroyWaitsForTheQueuedFlagOrTheBuffersEnd)
{
    struct Row
    {
        const char* szCase;
        uint32_t uiDestroyAfterTransfer;
        bool bDestroyedMeanwhile;
        uint32_t uiStatus;
    };
    const Row rows[] = {
        {"the flag clears", 0, false, 0},
        {"destroyed meanwhile after its transfer", 1, true, 0},
        {"destroyed meanwhile otherwise", 0, true, 3},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.szCase);
        PAVO_Attrib_CreateFrameBuffer_In in = Contiguous();
        in.uiDestroyAfterTransfer = row.uiDestroyAfterTransfer;
        ASSERT_EQ(0u, Create(in));
        Peer().FrameBuffer(kId)->uiQueued.store(1);
        OsServicesTestClock_Enable(0);
        OsServicesTestClock_HoldSleeps();
        OsServicesTestClock_WaitForHeldSleeps(1); // the completion thread
        uint32_t status = 0xFFFFFFFFu;
        // The destroy needs a thread of its own, because it stays in its poll until this thread
        // changes the buffer and lets the sleeps pass.
        std::thread main([&] { status = Destroy(kId); });
        OsServicesTestClock_WaitForHeldSleeps(2); // the wait polls with the mutex released
        if (row.bDestroyedMeanwhile)
            EXPECT_EQ(0u, Server().DestroyFrameBuffer(kId, 0)); // as the completion thread does
        else
            Peer().FrameBuffer(kId)->uiQueued.store(0);
        // The buffer is changed before the sleeps pass, so the next poll is certain to see the new
        // state.
        OsServicesTestClock_PassHeldSleeps();
        // The status is written by the other thread without a lock, so it may be read only after
        // the join.
        main.join();
        // The clock is put back at the end of each row because the next one creates its buffer on
        // the running clock and then holds the threads anew.
        OsServicesTestClock_ReleaseSleeps();
        OsServicesTestClock_Disable();
        EXPECT_EQ(row.uiStatus, status);
        EXPECT_EQ(nullptr, Peer().FrameBuffer(kId));
        EXPECT_EQ(0u, Peer().FrameBuffers().GetCount());
        // The image of a contiguous buffer may be waiting in the cache. Clearing it lets the count
        // show leaks only, and keeps the next row from being given this row's object.
        Peer().Cache().Clear();
        EXPECT_EQ(0u, Buffers());
    }
}

TEST_F(PAVOServerFrameBuffersTest, BothCommandsThroughTheClientProtocolWithTheirLogLines)
{
    // The case compares the Calling and completed lines, so this logging is switched on before the
    // first command, and the log is emptied right after.
    Server().GetDebugFlags()->uiSteadyStateLogging = 1;
    SimPavoAppliance::Reset();
    PAVO_Attrib_CreateFrameBuffer_In in = Contiguous();
    in.oBase.uiReplyWanted = 1;
    // Messages sent before this point are left out. The counts given to WaitSent add up from here,
    // which is why they run 1, 2 and then 4 after two commands served in a row.
    const uint64_t from = SentOnMainQueue();
    Submit(3, in);
    Peer().ServeOne();
    WaitSent(from, 1);
    PAVO_Attrib_DestroyFrameBuffer_In destroy = {{27, 1}, kId, 0};
    Submit(4, destroy);
    Peer().ServeOne();
    WaitSent(from, 2);
    // Without the tolerate flag a second destroy answers 3; with it, 0.
    Submit(5, destroy);
    Peer().ServeOne();
    destroy.uiTolerateMissing = 1;
    Submit(6, destroy);
    Peer().ServeOne();
    WaitSent(from, 4);

    const std::vector<AurivoxStandIn_Message> messages = Messages();
    ASSERT_EQ(4u, messages.size());
    struct Row
    {
        uint32_t uiTag;
        uint32_t uiType;
        uint32_t uiSize;
        uint32_t uiStatus;
    };
    // The columns are tag, reply type, size and status. A reply repeats the tag of its command and
    // has the command's type plus one, 25 to 26 and 27 to 28. A failed destroy is answered with a
    // full reply too, carrying its status at offset 4.
    const Row rows[] = {{3, 26, 32, 0}, {4, 28, 8, 0}, {5, 28, 8, 3}, {6, 28, 8, 0}};
    for (size_t i = 0; i < 4; ++i)
    {
        SCOPED_TRACE(i);
        EXPECT_EQ(rows[i].uiTag, messages[i].uiTag);
        // The size has to be asserted, since the reads below take fixed offsets from the payload.
        ASSERT_EQ(rows[i].uiSize, messages[i].oPayload.size());
        EXPECT_EQ(rows[i].uiType, U32(messages[i].oPayload, 0));
        EXPECT_EQ(rows[i].uiStatus, U32(messages[i].oPayload, 4));
    }
    // Offsets 16 and 24 are the two fields that stay zero in the create reply. The destroy replies
    // end after 8 bytes and have neither.
    EXPECT_EQ(0u, U32(messages[0].oPayload, 16));
    EXPECT_EQ(0u, U64(messages[0].oPayload, 24));

    std::vector<std::string> lines;
    for (const SimPavoAppliance::SLogLine& line : SimPavoAppliance::SysLogLines())
    {
        // Keeps the lines of the two commands by their beginnings, the word Calling or eight
        // spaces, so that other log output cannot disturb the comparison.
        if (line.sText.compare(0, 7, "Calling") == 0 || line.sText.compare(0, 8, "        ") == 0)
            lines.push_back(line.sText);
    }
    // The create line prints the log value, width, height, format, pitch and id, and the destroy
    // line the id and the tolerate flag. The comparison is exact, so a change to the wording, the
    // indentation or the 16-digit id has to be made here too.
    const std::vector<std::string> expected = {
        "Calling CreateFrameBuffer(7, 720, 576, 10, 1440, 0x0000000500000007)\n",
        "        CreateFrameBuffer completed successfully\n",
        "Calling DestroyFrameBuffer_Wrapper(0x0000000500000007, 0)\n",
        "        DestroyFrameBuffer_Wrapper completed successfully\n",
        "Calling DestroyFrameBuffer_Wrapper(0x0000000500000007, 0)\n",
        "        DestroyFrameBuffer_Wrapper completed with error 3\n",
        "Calling DestroyFrameBuffer_Wrapper(0x0000000500000007, 1)\n",
        "        DestroyFrameBuffer_Wrapper completed successfully\n",
    };
    EXPECT_EQ(expected, lines);
}
