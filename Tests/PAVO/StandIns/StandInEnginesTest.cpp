// The stand-in media engines: blits from board memory into client memory
// reached through page descriptors (plain and with an image offset), the
// 4-byte copy and the solid fill, the loud refusal of inverted and
// out-of-buffer rectangles, the work done on the engine's own queue, and the
// scaler-converter's and compositor's runs with their parameters, crop,
// nearest-neighbour scaling and conversion marker.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "AurivoxStandIn.h"

namespace StandInEnginesTests
{
// Runs blits, fills, copies and scaling jobs against a dummy device and compares the resulting
// bytes with values worked out from known patterns. The fixture makes one queue and two blit
// engines and maps the three pages of m_oClient onto the bus, so that buffers can be laid over
// them. A test submits work, calls WaitQueue, and then looks at m_oClient or at a copy from Read;
// before that wait the bytes may still be the old ones. The misuse count, engine log and abort
// setting live outside the fixture, so SetUp resets them and a test that provokes a misuse clears
// it again.
const auto kYuv422 = static_cast<tagLPixelFormat>(0x02000025); // 2 bytes a pixel
const auto kRgb32 = static_cast<tagLPixelFormat>(54);          // 4 bytes a pixel
const uint64_t kPages[] = {0x12345, 0x00777, 0x0ABCD};          // client pages, out of order on the bus

class StandInEnginesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        AurivoxStandIn_SetAbortOnMisuse(true);
        AurivoxStandIn_ClearMisuse();
        AurivoxStandIn_ClearEngineLog();
        tagLDeviceThread_Param param = {0, 1, 0, {'T', 'E', 'S', 'T', 0, 0, 0, 0}};
        ASSERT_EQ(0, LDeviceThread_Create(m_pDevice, &param, &m_poQueue));
        const tagLEngine_Description desc = {{0, 0, 1}};
        ASSERT_EQ(0, LBlit_Create(m_pDevice, m_poQueue, &desc, &m_poBlitter));
        ASSERT_EQ(0, LBlitExt_Create(m_pDevice, m_poQueue, &m_poPcie));
        // 0xCC marks client bytes that no engine has written; the tests look for it around and
        // between the written regions.
        m_oClient.assign(3 * 4096, 0xCC);
        for (int i = 0; i < 3; ++i)
        {
            // A page number becomes a bus address by shifting it 12 bits: 0x12345 gives
            // 0x12345000. The pages are scattered on the bus but adjacent in m_oClient, so image
            // offset 4096 is the first byte behind the second descriptor, at 0x00777000.
            AurivoxStandIn_MapBus(kPages[i] << 12, &m_oClient[i * 4096], 4096);
            m_oDescriptors.push_back({kPages[i] << 12, 4096, 0});
        }
    }
    // Buffers go first, so a test must have waited for its work by now: queued work that finds its
    // buffer destroyed counts as a misuse, and the count has to be 0 here. The pages are unmapped
    // last, once the queue that could reach them is gone.
    void TearDown() override
    {
        for (LBUFFER_OBJECT* b : m_oBuffers)
            LBuffer_Destroy(b);
        EXPECT_EQ(0, LBlit_Destroy(m_poBlitter));
        EXPECT_EQ(0, LBlitExt_Destroy(m_poPcie));
        EXPECT_EQ(0, LDeviceThread_Destroy(m_poQueue));
        for (uint64_t p : kPages)
            AurivoxStandIn_UnmapBus(p << 12);
        EXPECT_EQ(0u, AurivoxStandIn_MisuseCount());
        // A buffer that was not put into m_oBuffers has to be destroyed by the test itself, or it
        // is still counted here.
        EXPECT_EQ(0u, AurivoxStandIn_BufferCount());
    }
    LBUFFER_OBJECT* Video(tagLPixelFormat format, uint32_t width, uint32_t height)
    {
        LBUFFER_OBJECT* b = nullptr;
        EXPECT_EQ(0, LBuffer_CreateVideo(m_pDevice, format, width, height, &b));
        m_oBuffers.push_back(b);
        return b;
    }
    // A video object over the three client pages.
    LBUFFER_OBJECT* OverPages(tagLPixelFormat format, uint32_t pitchInPixels, uint32_t height)
    {
        // The record carries the raw address of the descriptor array. SetUp is the last to add to
        // m_oDescriptors, so that address holds for the whole test. At 128 pixels of 2 bytes and
        // 48 lines the image takes 256 * 48 = 12288 bytes, exactly the three pages.
        tagLBuffer_MemoryDescriptorVideo desc{6, format, pitchInPixels, height, 3, 0,
                                              reinterpret_cast<uint64_t>(m_oDescriptors.data())};
        LBUFFER_OBJECT* b = nullptr;
        EXPECT_EQ(0, LBuffer_Create(m_pDevice, reinterpret_cast<LBuffer_Type*>(&desc), &b));
        m_oBuffers.push_back(b);
        return b;
    }
    // Fills plane 0 with byte (offset * 7 + 3) at each offset; gives the pitch.
    uint32_t Pattern(LBUFFER_OBJECT* b)
    {
        tagLBuffer_PlaneInfo planes = {};
        EXPECT_EQ(0, LBuffer_GetPlaneInfo(b, &planes));
        uint8_t* cpu = nullptr;
        EXPECT_EQ(0, LBuffer_BeginAccess(b, 0, 1, &cpu));
        // The loop covers pitch times height, so any padding at the end of a line is filled too.
        // Values wrap at 256: offset 36 gives 255 and offset 37 gives 6. Callers need the returned
        // pitch to work out which value belongs to a given line and column.
        for (uint32_t i = 0; i < planes.auiPitchInBytes[0] * planes.auiHeight[0]; ++i)
            cpu[i] = static_cast<uint8_t>(i * 7 + 3);
        EXPECT_EQ(0, LBuffer_EndAccess(b));
        return planes.auiPitchInBytes[0];
    }
    // Takes the tag of the latest submission and waits without limit until the queue has completed
    // it. Work submitted after this call is not covered, and on a paused queue the wait would not
    // end, so resume the queue first.
    void WaitQueue()
    {
        uint64_t tag = 0;
        ASSERT_EQ(0, LDeviceThread_GetSubmissionTag(m_poQueue, &tag));
        ASSERT_EQ(0, LDeviceThread_WaitCompletionTag(m_poQueue, ~0ull, tag, 0xFFFFFFFFu));
    }
    // The client byte at an image offset (pages in descriptor order).
    uint8_t Client(uint64_t offset) const { return m_oClient[offset]; }
    // Copies the bytes while the access is open, so the result stays usable after EndAccess. The
    // count runs from the start of plane 0 across line ends, and the caller must wait for the
    // queue first.
    std::vector<uint8_t> Read(LBUFFER_OBJECT* b, uint32_t bytes)
    {
        uint8_t* cpu = nullptr;
        EXPECT_EQ(0, LBuffer_BeginAccess(b, 0, 1, &cpu));
        std::vector<uint8_t> copy(cpu, cpu + bytes);
        EXPECT_EQ(0, LBuffer_EndAccess(b));
        return copy;
    }

    int m_iDeviceDummy = 0;
    // A handle made from the address of an int; there is no device object behind it to look into.
    LDEVICE_OBJECT* m_pDevice = reinterpret_cast<LDEVICE_OBJECT*>(&m_iDeviceDummy);
    LDEVICETHREAD_OBJECT* m_poQueue = nullptr;
    LBLIT_OBJECT* m_poBlitter = nullptr;
    LBLIT_OBJECT* m_poPcie = nullptr;
    std::vector<uint8_t> m_oClient;
    std::vector<tagLBuffer_MemoryDescriptor> m_oDescriptors;
    std::vector<LBUFFER_OBJECT*> m_oBuffers;
};

// Checks every client byte after a plain blit and after one with an image offset, so a write
// outside the region fails as surely as a wrong value inside it.
TEST_F(StandInEnginesTest, BlitIntoClientPagesWritesExactlyTheRegionsRows)
{
    // Source 64 x 16 in board memory; destination 128 pixels a line (256
    // bytes), 48 lines over the three client pages.
    LBUFFER_OBJECT* source = Video(kYuv422, 64, 16);
    const uint32_t sourcePitch = Pattern(source);
    LBUFFER_OBJECT* destination = OverPages(kYuv422, 128, 48);
    // The source point equals the rectangle's top left corner, so one line and column pair names
    // the same pixel in both images and the expected value needs no shift.
    const tagLPOS32 point = {8, 4};
    const tagLRECT32 rect = {8, 4, 24, 12};
    struct Row
    {
        const char* szCase;
        uint32_t uiOffset;
    };
    const Row rows[] = {{"plain blit", 0}, {"image 256 bytes into the first page", 256}};
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.szCase);
        // Wipes the previous row's pixels, which would otherwise show up as stray writes in the
        // next row.
        std::fill(m_oClient.begin(), m_oClient.end(), 0xCC);
        if (row.uiOffset == 0)
            ASSERT_EQ(0, LBlit_Blit(m_poBlitter, source, destination, &point, &rect, 0, 12, 0, 0));
        else
            ASSERT_EQ(0, LBlitExt_BlitOverPCIe(m_poPcie, source, destination, row.uiOffset, &point, &rect));
        WaitQueue();
        for (uint32_t i = 0; i < m_oClient.size(); ++i)
        {
            const int64_t image = static_cast<int64_t>(i) - row.uiOffset;
            const int64_t line = image / 256;
            const int64_t column = image % 256;
            // Columns are bytes here: pixels 8 to 24 at 2 bytes each are bytes 16 to 48, with the
            // right and bottom edges left out.
            const bool inside = image >= 0 && line >= 4 && line < 12 && column >= 16 && column < 48;
            const uint8_t expected =
                inside ? static_cast<uint8_t>((line * sourcePitch + column) * 7 + 3) : static_cast<uint8_t>(0xCC);
            ASSERT_EQ(expected, Client(i)) << "byte " << i;
        }
    }
    const std::vector<AurivoxStandIn_BlitCall> calls = AurivoxStandIn_BlitCalls();
    ASSERT_EQ(2u, calls.size());
    EXPECT_EQ("LBlit_Blit", calls[0].oCall);
    // Index 1 of the trailing arguments 0, 12, 0, 0 passed to the blit.
    EXPECT_EQ(12u, calls[0].auiArgs[1]);
    EXPECT_EQ("LBlitExt_BlitOverPCIe", calls[1].oCall);
    EXPECT_EQ(256u, calls[1].uiOffset);
    EXPECT_EQ(24, calls[1].oRect.iRight);
}

// The copy and the fill overlap on pixel 0, so its final value tells their order. Run the other
// way round, the copy would leave the pattern's 3, 10, 17, 24 there.
TEST_F(StandInEnginesTest, WorkRunsOnTheEnginesQueueInOrder)
{
    LBUFFER_OBJECT* source = Video(kRgb32, 16, 4);
    Pattern(source);
    LBUFFER_OBJECT* destination = OverPages(kRgb32, 16, 4);
    // Paused before anything is submitted; otherwise the copy could already have run when the
    // untouched byte is checked.
    AurivoxStandIn_PauseQueue(m_poQueue, true);
    const tagLPOS32 point = {0, 0};
    const tagLRECT32 rect = {0, 0, 16, 4};
    ASSERT_EQ(0, LBlit_Blit(m_poBlitter, source, destination, &point, &rect, 0, 12, 0, 0));
    const tagLBlit_Colour colour = {54, {0x80, 0x80, 0x80, 0xFF}};
    const tagLRECT32 corner = {0, 0, 1, 1};
    ASSERT_EQ(0, LBlit_SolidFill(m_poBlitter, destination, &colour, &corner, 0, 12, 0));
    EXPECT_EQ(0xCC, Client(0)); // nothing ran yet
    AurivoxStandIn_PauseQueue(m_poQueue, false);
    WaitQueue();
    // The fill came after the copy: pixel 0 filled, pixel 1 copied.
    EXPECT_EQ((std::vector<uint8_t>{0x80, 0x80, 0x80, 0xFF}), std::vector<uint8_t>(&m_oClient[0], &m_oClient[4]));
    EXPECT_EQ(static_cast<uint8_t>(4 * 7 + 3), Client(4));
}

TEST_F(StandInEnginesTest, CopyMovesFourBytesAndFillWritesTheColourComponents)
{
    LBUFFER_OBJECT* counter = nullptr;
    ASSERT_EQ(0, LBuffer_CreateLinear(m_pDevice, 4096, &counter));
    m_oBuffers.push_back(counter);
    uint8_t* cpu = nullptr;
    ASSERT_EQ(0, LBuffer_BeginAccess(counter, 0, 1, &cpu));
    // The fifth byte is there to catch a copy that runs too far: the client byte after the four
    // copied ones must still be 0xCC.
    const uint8_t value[] = {0x11, 0x22, 0x33, 0x44, 0x55};
    std::memcpy(cpu, value, sizeof(value));
    ASSERT_EQ(0, LBuffer_EndAccess(counter));
    tagLBuffer_MemoryDescriptorLinear page = {5, 1, reinterpret_cast<uint64_t>(m_oDescriptors.data())};
    LBUFFER_OBJECT* status = nullptr;
    ASSERT_EQ(0, LBuffer_Create(m_pDevice, reinterpret_cast<LBuffer_Type*>(&page), &status));
    m_oBuffers.push_back(status);
    ASSERT_EQ(0, LBlit_Copy(m_poBlitter, counter, status, 0, 0, 4));

    LBUFFER_OBJECT* packed = OverPages(kYuv422, 128, 48);
    const tagLBlit_Colour colour = {0x02000025, {0x80, 0x80, 0x80, 0xFF}};
    // At 2 bytes a pixel, columns 120 and 121 are bytes 240 to 243 of a line, so the four colour
    // components together cover both pixels once.
    const tagLRECT32 columns = {120, 10, 122, 12}; // two columns of two lines
    ASSERT_EQ(0, LBlit_SolidFill(m_poBlitter, packed, &colour, &columns, 0, 12, 0));
    WaitQueue();
    EXPECT_EQ((std::vector<uint8_t>{0x11, 0x22, 0x33, 0x44, 0xCC}), std::vector<uint8_t>(&m_oClient[0], &m_oClient[5]));
    for (uint32_t line : {9u, 10u, 11u, 12u})
    {
        SCOPED_TRACE(line);
        const uint32_t at = line * 256 + 240;
        const bool filled = line == 10 || line == 11;
        EXPECT_EQ(0xCC, Client(at - 1));
        const uint8_t components[] = {0x80, 0x80, 0x80, 0xFF};
        for (uint32_t i = 0; i < 4; ++i)
            EXPECT_EQ(filled ? components[i] : 0xCC, Client(at + i));
        EXPECT_EQ(0xCC, Client(at + 4));
    }
}

// A bad rectangle is refused by the call itself, with a negative status and one more misuse, and
// leaves no work behind that could write to the client pages.
TEST_F(StandInEnginesTest, InvertedAndOutOfBufferRectanglesAreMisuses)
{
    // With the abort left on, the first row would end the test process.
    AurivoxStandIn_SetAbortOnMisuse(false);
    LBUFFER_OBJECT* source = Video(kYuv422, 64, 16);
    LBUFFER_OBJECT* destination = OverPages(kYuv422, 128, 48);
    LBUFFER_OBJECT* other = Video(kRgb32, 64, 16);
    struct Row
    {
        const char* szCase;
        LBUFFER_OBJECT* poSource;
        tagLPOS32 oPoint;
        tagLRECT32 oRect;
        uint32_t uiOffset;
    };
    // Each row breaks one rule and fits otherwise. From source column 60, 8 pixels would end at 68
    // of 64. In the offset row the last line would end at 512 + 47 * 256 + 128 = 12672, past the
    // 12288 client bytes, while without the offset it would end at 12160.
    const Row rows[] = {
        {"inverted horizontally", source, {0, 0}, {10, 0, 5, 4}, 0},
        {"inverted vertically", source, {0, 0}, {0, 4, 5, 2}, 0},
        {"negative", source, {0, 0}, {-1, 0, 5, 2}, 0},
        {"past the destination's width", source, {0, 0}, {100, 0, 129, 2}, 0},
        {"past the destination's height", source, {0, 0}, {0, 40, 10, 49}, 0},
        {"past the source's width", source, {60, 0}, {0, 0, 8, 2}, 0},
        {"past the source's height", source, {0, 10}, {0, 0, 8, 8}, 0},
        {"past the client memory through the offset", source, {0, 0}, {0, 40, 64, 48}, 512},
        {"buffers of different layouts", other, {0, 0}, {0, 0, 8, 2}, 0},
    };
    uint32_t misuses = 0;
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.szCase);
        const int32_t status = row.uiOffset == 0
            ? LBlit_Blit(m_poBlitter, row.poSource, destination, &row.oPoint, &row.oRect, 0, 12, 0, 0)
            : LBlitExt_BlitOverPCIe(m_poPcie, row.poSource, destination, row.uiOffset, &row.oPoint, &row.oRect);
        EXPECT_GT(0, status);
        // Compared after every row, so a call that reports twice, or not at all, is pinned to its
        // case.
        EXPECT_EQ(++misuses, AurivoxStandIn_MisuseCount());
    }
    const tagLBlit_Colour colour = {54, {0x80, 0x80, 0x80, 0xFF}};
    const tagLRECT32 inverted = {4, 0, 2, 1};
    EXPECT_GT(0, LBlit_SolidFill(m_poBlitter, destination, &colour, &inverted, 0, 12, 0));
    // Four bytes from offset 12286 would end at 12290, two past the end of the client memory.
    EXPECT_GT(0, LBlit_Copy(m_poBlitter, source, destination, 0, 3 * 4096 - 2, 4));
    EXPECT_EQ(misuses + 2, AurivoxStandIn_MisuseCount());
    // Lets any work that was queued in spite of the refusal run before the bytes are checked.
    WaitQueue();
    for (uint8_t byte : m_oClient)
        ASSERT_EQ(0xCC, byte);
    // TearDown expects a count of 0, and later misuses should abort again.
    AurivoxStandIn_ClearMisuse();
    AurivoxStandIn_SetAbortOnMisuse(true);
}

// The blit is accepted while its source exists; the misuse arises when the queue gets to the work.
// The queue still completes the item, so the wait returns, and nothing is written.
TEST_F(StandInEnginesTest, WorkFindingItsBufferDestroyedIsAMisuse)
{
    AurivoxStandIn_SetAbortOnMisuse(false);
    LBUFFER_OBJECT* source = nullptr;
    // Made directly and not through Video, since TearDown would otherwise destroy it a second
    // time.
    ASSERT_EQ(0, LBuffer_CreateVideo(m_pDevice, kYuv422, 64, 16, &source));
    LBUFFER_OBJECT* destination = OverPages(kYuv422, 128, 48);
    AurivoxStandIn_PauseQueue(m_poQueue, true);
    const tagLPOS32 point = {0, 0};
    const tagLRECT32 rect = {0, 0, 8, 2};
    ASSERT_EQ(0, LBlit_Blit(m_poBlitter, source, destination, &point, &rect, 0, 12, 0, 0));
    ASSERT_EQ(0, LBuffer_Destroy(source)); // while the engine still has work on it
    AurivoxStandIn_PauseQueue(m_poQueue, false);
    WaitQueue();
    EXPECT_EQ(1u, AurivoxStandIn_MisuseCount());
    EXPECT_EQ(0xCC, Client(0));
    AurivoxStandIn_ClearMisuse();
    AurivoxStandIn_SetAbortOnMisuse(true);
}

// Three runs on one scaler: the whole image, a crop into an output rectangle, and the same
// rectangles into another format. Parameters stay in force from one run to the next, so the third
// run needs no new ones.
TEST_F(StandInEnginesTest, ScalerConverterCropsAndScalesWithinAFormatAndMarksAConversion)
{
    const tagLEngine_Description desc = {{0, 0, 1}};
    LVPE_OBJECT* scaler = nullptr;
    ASSERT_EQ(0, LVPE_Create(m_pDevice, m_poQueue, &desc, &scaler));
    LBUFFER_OBJECT* source = Video(kRgb32, 16, 8);
    // Pixel (x, y) of the source holds the word x | y << 8 | 0xAB << 24.
    uint8_t* cpu = nullptr;
    ASSERT_EQ(0, LBuffer_BeginAccess(source, 0, 1, &cpu));
    for (uint32_t y = 0; y < 8; ++y)
        for (uint32_t x = 0; x < 16; ++x)
        {
            // Each pixel names its own position, so a scaled image shows which source pixel was
            // picked: (6, 2) holds 0xAB000206.
            const uint32_t word = x | (y << 8) | (0xABu << 24);
            std::memcpy(cpu + (y * 16 + x) * 4, &word, 4);
        }
    ASSERT_EQ(0, LBuffer_EndAccess(source));
    LBUFFER_OBJECT* half = Video(kRgb32, 8, 4);
    LBUFFER_OBJECT* other = Video(static_cast<tagLPixelFormat>(53), 8, 4);
    auto pixel = [&](LBUFFER_OBJECT* b, uint32_t x, uint32_t y) {
        const std::vector<uint8_t> bytes = Read(b, 8 * 4 * 4);
        uint32_t word = 0;
        std::memcpy(&word, &bytes[(y * 8 + x) * 4], 4);
        return word;
    };

    // Half width and height: every second pixel of every second line.
    ASSERT_EQ(0, LVPE_ExecuteFrame(scaler, half, 0, 0, source, 0));
    WaitQueue();
    // Output pixel (3, 1) must hold source pixel (6, 2).
    for (uint32_t y = 0; y < 4; ++y)
        for (uint32_t x = 0; x < 8; ++x)
            ASSERT_EQ((2 * x) | ((2 * y) << 8) | (0xABu << 24), pixel(half, x, y)) << x << ", " << y;

    // Crop {4, 2, 12, 6} into an output rectangle {2, 1, 6, 3} (half again).
    const uint32_t crop[5] = {1, 4, 2, 12, 6};
    // In both records the edges follow the first word as left, top, right, bottom. The crop is 8
    // by 4 and the output 4 by 2, so one output step is two source steps.
    const uint32_t output[5] = {1, 2, 1, 6, 3};
    ASSERT_EQ(0, LVPE_SetSourceParam(scaler, 2, sizeof(crop), crop));
    ASSERT_EQ(0, LVPE_SetSourceParam(scaler, 3, sizeof(output), output));
    const uint32_t colourRecord[4] = {1, 1, 0, 0};
    ASSERT_EQ(0, LVPE_SetTargetParam(scaler, 1, sizeof(colourRecord), colourRecord));
    ASSERT_EQ(0, LVPE_ExecuteFrame(scaler, half, 0, 0, source, 0));
    WaitQueue();
    EXPECT_EQ(4u | (2u << 8) | (0xABu << 24), pixel(half, 2, 1));
    // Output (5, 2) is 3 columns and 1 line into the rectangle, so it takes source (4 + 2 * 3, 2 +
    // 2 * 1) = (10, 4).
    EXPECT_EQ(10u | (4u << 8) | (0xABu << 24), pixel(half, 5, 2));
    EXPECT_EQ(0u | (0u << 8) | (0xABu << 24), pixel(half, 0, 0)); // outside the output: the earlier run's

    // Into another format: the output rectangle gets the marker.
    ASSERT_EQ(0, LVPE_ExecuteFrame(scaler, other, 0, 0, source, 0));
    WaitQueue();
    const std::vector<uint8_t> marked = Read(other, 8 * 4 * 4);
    for (uint32_t y = 0; y < 4; ++y)
        for (uint32_t x = 0; x < 8; ++x)
        {
            const bool inside = x >= 2 && x < 6 && y >= 1 && y < 3;
            // Looks at the first byte of each pixel. The 4 by 2 output rectangle carries the
            // marker, and the rest still has the 0 this buffer held before the run.
            ASSERT_EQ(inside ? AURIVOX_STANDIN_CONVERSION_MARKER : 0, marked[(y * 8 + x) * 4]) << x << ", " << y;
        }

    const std::vector<AurivoxStandIn_EngineRun> runs = AurivoxStandIn_EngineRuns();
    ASSERT_EQ(3u, runs.size());
    EXPECT_EQ("LVPE", runs[0].oEngine);
    EXPECT_EQ(scaler, runs[0].pvEngine);
    EXPECT_EQ(source, runs[0].poSource);
    EXPECT_EQ(half, runs[0].poDestination);
    // The parameters were set after this run, so its record must not show them: a run keeps what
    // was in force when it was submitted.
    EXPECT_TRUE(runs[0].oParams.empty());
    EXPECT_FALSE(runs[1].bConverted);
    EXPECT_TRUE(runs[2].bConverted);
    // Every parameter in force, by scope and id, with its exact record.
    ASSERT_EQ(3u, runs[1].oParams.size());
    EXPECT_EQ(0u, runs[1].oParams[0].uiScope);
    EXPECT_EQ(2u, runs[1].oParams[0].uiId);
    EXPECT_EQ(std::vector<uint8_t>(reinterpret_cast<const uint8_t*>(crop), reinterpret_cast<const uint8_t*>(crop) + 20),
              runs[1].oParams[0].oRecord);
    EXPECT_EQ(3u, runs[1].oParams[1].uiId);
    EXPECT_EQ(1u, runs[1].oParams[2].uiScope);
    EXPECT_EQ(1u, runs[1].oParams[2].uiId);
    EXPECT_EQ(16u, runs[1].oParams[2].oRecord.size());
    EXPECT_EQ(3u, AurivoxStandIn_EngineParamCalls(scaler).size());
    EXPECT_EQ(1u, AurivoxStandIn_EngineDescription(scaler).auiWords[2]);
    EXPECT_EQ(0, LVPE_Destroy(scaler));
}

// Source and destination are both 8 by 4, so the scaling is one to one and the client bytes must
// equal the source bytes.
TEST_F(StandInEnginesTest, CompositorScalesTheWholeSourceAndLogsItsParameters)
{
    const tagLEngine_Description desc = {{0, 0, 1}};
    LVPC_OBJECT* compositor = nullptr;
    ASSERT_EQ(0, LVPC_Create(m_pDevice, m_poQueue, &desc, &compositor));
    LBUFFER_OBJECT* source = Video(kRgb32, 8, 4);
    Pattern(source);
    LBUFFER_OBJECT* destination = OverPages(kRgb32, 8, 4);
    const uint32_t colourRecord[4] = {2, 1, 0, 0};
    // Source index 1 is set before index 0 on purpose. The run lists its parameters by index, the
    // call log in the order they were made, and the checks below tell the two apart.
    ASSERT_EQ(0, LVPC_SetSourceParam(compositor, 1, 1, sizeof(colourRecord), colourRecord));
    ASSERT_EQ(0, LVPC_SetSourceParam(compositor, 0, 1, sizeof(colourRecord), colourRecord));
    const uint32_t mode[6] = {0, 0, 0, 1, 0, 0};
    ASSERT_EQ(0, LVPC_SetCompositorParam(compositor, 0, sizeof(mode), mode));
    const tagLVPC_Source sources = {1, 0, reinterpret_cast<uint64_t>(source)};
    ASSERT_EQ(0, LVPC_ExecuteFrame(compositor, destination, 1, &sources));
    WaitQueue();
    const std::vector<uint8_t> expected = Read(source, 8 * 4 * 4);
    EXPECT_EQ(expected, std::vector<uint8_t>(m_oClient.begin(), m_oClient.begin() + 8 * 4 * 4));
    const std::vector<AurivoxStandIn_EngineRun> runs = AurivoxStandIn_EngineRuns();
    ASSERT_EQ(1u, runs.size());
    EXPECT_EQ("LVPC", runs[0].oEngine);
    EXPECT_EQ(source, runs[0].poSource);
    // The record for source index 1 is listed although the frame has a single source; the
    // compositor's own parameter, scope 2 with 6 words or 24 bytes, comes last.
    ASSERT_EQ(3u, runs[0].oParams.size());
    EXPECT_EQ(0u, runs[0].oParams[0].uiSourceIndex);
    EXPECT_EQ(1u, runs[0].oParams[1].uiSourceIndex);
    EXPECT_EQ(2u, runs[0].oParams[2].uiScope);
    EXPECT_EQ(24u, runs[0].oParams[2].oRecord.size());
    const std::vector<AurivoxStandIn_EngineParam> calls = AurivoxStandIn_EngineParamCalls(compositor);
    ASSERT_EQ(3u, calls.size());
    EXPECT_EQ(1u, calls[0].uiSourceIndex); // in call order
    EXPECT_EQ(0, LVPC_Destroy(compositor));
}

TEST_F(StandInEnginesTest, MakingAndDestroyingQueuesAndEnginesIsLoggedInCallOrder)
{
    // Drops the fixture's own queue and engine creations, which would otherwise head the list.
    AurivoxStandIn_ClearEngineLifeCalls();
    const tagLEngine_Description description = {{0, 0, 1}};
    tagLDeviceThread_Param param = {0, 1, 1, {'L', 'I', 'F', 'E', 0, 0, 0, 0}};
    LDEVICETHREAD_OBJECT* queue = nullptr;
    ASSERT_EQ(0, LDeviceThread_Create(m_pDevice, &param, &queue));
    uint64_t luid = 0;
    ASSERT_EQ(0, LDeviceThread_GetLUID(queue, &luid));
    LVPE_OBJECT* scaler = nullptr;
    LVPC_OBJECT* compositor = nullptr;
    LBLIT_OBJECT* blitter = nullptr;
    LBLIT_OBJECT* pcie = nullptr;
    ASSERT_EQ(0, LVPE_Create(m_pDevice, queue, &description, &scaler));
    ASSERT_EQ(0, LVPC_Create(m_pDevice, queue, &description, &compositor));
    ASSERT_EQ(0, LBlit_Create(m_pDevice, queue, &description, &blitter));
    ASSERT_EQ(0, LBlitExt_Create(m_pDevice, queue, &pcie));
    EXPECT_EQ(1u, AurivoxStandIn_EngineDescription(blitter).auiWords[2]);
    // The engines go in reverse order of creation, and the queue they were made on goes last.
    EXPECT_EQ(0, LBlitExt_Destroy(pcie));
    EXPECT_EQ(0, LBlit_Destroy(blitter));
    // The pointer serves only as a lookup key here; a destroyed engine's description reads as
    // zeros.
    EXPECT_EQ(0u, AurivoxStandIn_EngineDescription(blitter).auiWords[2]);
    EXPECT_EQ(0, LVPC_Destroy(compositor));
    EXPECT_EQ(0, LVPE_Destroy(scaler));
    EXPECT_EQ(0, LDeviceThread_Destroy(queue));
    const std::vector<std::string> expected = {
        "LDeviceThread_Create LIFE", "LDeviceThread_GetLUID", "LVPE_Create",   "LVPC_Create",
        "LBlit_Create",              "LBlitExt_Create",       "LBlitExt_Destroy", "LBlit_Destroy",
        "LVPC_Destroy",              "LVPE_Destroy",          "LDeviceThread_Destroy"};
    EXPECT_EQ(expected, AurivoxStandIn_EngineLifeCalls());
    AurivoxStandIn_ClearEngineLifeCalls();
    EXPECT_TRUE(AurivoxStandIn_EngineLifeCalls().empty());
}

} // namespace StandInEnginesTests
