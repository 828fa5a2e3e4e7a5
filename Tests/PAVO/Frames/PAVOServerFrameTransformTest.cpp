// Frame transform processing over the stand-in engines: the engine choice
// and the scaler-converter alternation, the field modes and weaving, crop,
// output size and filter, the colour records and matrices, the compositor
// record, colour adjustment, the fill of packed 4:2:2 columns past the
// output, the direct form, and a same-format crop and scale that lands in
// the client buffer pixel for pixel. The test plays the frame path: it
// takes the entry off the target's queue and calls the transform with a copy
// of the target, as a capture thread does.
#include "PAVOFrameFixture.h"

namespace
{
// The same value serves as the default capture format of the test frames and as the format
// expected in the grey fill's colour. The tests index such pictures at two bytes per pixel.
const tagLPixelFormat kYuv422 = static_cast<tagLPixelFormat>(0x02000025);

// Records are compared as raw bytes, so the layouts below must match the engine's records in field
// order, size and padding. An array binds by reference and keeps its full size: the four 16-byte
// filter entries further down give 64 bytes, not the size of a pointer.
template <typename T> std::vector<uint8_t> Bytes(const T& record)
{
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(&record);
    return std::vector<uint8_t>(bytes, bytes + sizeof(record));
}
// Colour record of 16 bytes. The matrix is the address of a matrix held by the server, unknown
// when the tables are built, so rows leave it at 0 and the test patches it in.
struct Colour
{
    uint32_t uiModel;
    uint32_t uiStandard;
    uint64_t ui64Matrix;
};
// Rectangle record: an enable word, then left, top, right, bottom. The transform parameters list a
// crop as left, right, top, bottom instead, so a crop of {10, 100, 20, 200} is expected here as
// {1, 10, 20, 100, 200}.
struct Area
{
    uint32_t auiWords[5];
};
// The floats are compared bit for bit through Bytes, so an expected value has to be the very float
// the transform writes, not one close to it.
struct Adjustment
{
    uint32_t uiEnable;
    float afValues[4];
};
#pragma pack(push, 4)
// 24 bytes: four words and the matrix address. The last three fields repeat the target's colour
// record.
struct Compositor
{
    uint32_t uiMode;
    // This word is not given a defined value by the transform, so the test clears it in the
    // recorded bytes before comparing.
    uint32_t uiNotSet;
    uint32_t uiModel;
    uint32_t uiStandard;
    uint64_t ui64Matrix;
};
#pragma pack(pop)
} // namespace

class PAVOServerFrameTransformTest : public PAVOFrameFixture
{
protected:
    void TearDown() override
    {
        // The frames were created on the fixture's device, so they are destroyed before the base
        // class takes its own parts down.
        for (LBUFFER_OBJECT* frame : m_oFrames)
            LBuffer_Destroy(frame);
        PAVOFrameFixture::TearDown();
    }

    // An input in slot 0 with a target on the client transform (or on the
    // input), and one client buffer in board memory queued on it.
    void MakeTarget(const PAVOServer::SourceDescription& source, const PAVOServer::TransformParams* params,
                    uint32_t width, uint32_t height, tagPAVO_PixelFormat format, uint32_t bytes = 2)
    {
        // With null params the target hangs directly on the input and no transform exists;
        // otherwise the chain is input, transform, target.
        const uint64_t input = AddLiveInput(0, source);
        if (params != nullptr)
        {
            ASSERT_EQ(0u, CreateTransform(input, kTransform));
            ASSERT_EQ(0u, SetTransform(kTransform, *params));
        }
        ASSERT_EQ(0u, CreateTarget(params != nullptr ? kTransform : input, kTarget));
        ASSERT_EQ(0u, CreateBoardBuffer(kBuffer, width, height, format, bytes));
        m_bMadeTransform = params != nullptr;
        // Cleared last, so that the log a test reads holds only work submitted by its own runs.
        AurivoxStandIn_ClearEngineLog();
    }
    // Takes apart what MakeTarget made, so that a table's next row starts
    // from an empty slot 0.
    void DropTarget()
    {
        // The target goes before the transform and the input it was built on. A failed ASSERT only
        // leaves this helper, which is why the callers wrap it in ASSERT_NO_FATAL_FAILURE.
        ASSERT_EQ(0u, DeleteTarget(kTarget));
        if (m_bMadeTransform)
        {
            ASSERT_EQ(0u, DeleteTransform(kTransform));
        }
        ASSERT_EQ(0u, Server().DestroyFrameBuffer(kBuffer, 0));
        Peer().RemoveInput(0);
    }
    // The fixture keeps ownership: callers never destroy a frame, and those made inside a table
    // loop live until TearDown. EXPECT is used because ASSERT cannot appear in a function that
    // returns a value.
    LBUFFER_OBJECT* Frame(uint32_t width, uint32_t height, tagLPixelFormat format = kYuv422)
    {
        LBUFFER_OBJECT* frame = nullptr;
        EXPECT_EQ(0, LBuffer_CreateVideo(Peer().Device(), format, width, height, &frame));
        m_oFrames.push_back(frame);
        return frame;
    }
    // Queues the buffer, takes it off again as the frame path does, and runs
    // the transform with the target as it is now; then waits for the work.
    uint32_t Run(LBUFFER_OBJECT* frame, int field = 0, LBUFFER_OBJECT* held = nullptr, int indirect = 1,
                 uint32_t left = 0, uint32_t right = 0, uint32_t top = 0, uint32_t bottom = 0)
    {
        // The result is the transform's own status, 0 for success. An indirect value of 1 goes
        // through an intermediate buffer and a blit, 0 lets the engine write into the client
        // buffer.
        EXPECT_EQ(0u, AddBuffer(kTarget, kBuffer, left, right, top, bottom));
        PAVOServer::tagFrameTargetInfo* live = Peer().Target(0, kTarget);
        // Popping hands the entry over, so the unique_ptr frees it when Run ends, whatever status
        // the transform gives.
        std::unique_ptr<PAVOServer::FrameBuffersInTargetEntry> entry(
            static_cast<PAVOServer::FrameBuffersInTargetEntry*>(live->poBufferQueue->PopFront()));
        // The popped buffer was the only one queued, so the target is marked as having none to
        // offer.
        Peer().Checker().SetTargetAvailability(live->uiTargetIndex, false);
        // Copied afresh on each call, so a second Run sees what the first left in the live target,
        // such as the advanced weave index.
        const PAVOServer::tagFrameTargetInfo snapshot = *live;
        const uint32_t status = Peer().DoFrameTransform(snapshot, kTarget, entry.get(), Peer().Slot(0), field, indirect,
                                                        nullptr, held, frame, 0, 0);
        // Work can sit on both queues: engine runs on the processing queue, the copy to the client
        // buffer on the blit queue. Waiting for both lets the caller read the bytes and tags right
        // after Run returns.
        for (LDEVICETHREAD_OBJECT* queue : {snapshot.oEngines.poProcessingThread, snapshot.oEngines.poBlitThread})
            EXPECT_EQ(0, LDeviceThread_WaitCompletionTag(queue, ~0ull, ~0ull, 0xFFFFFFFFu));
        // The entry dies with this call, so the queue and tag that mark the client buffer as
        // finished are kept for the test to check.
        m_poEntryThread = entry->poThread;
        m_ui64EntryTag = entry->ui64Tag;
        // No completion handling follows in this test, so the queued count is reset by hand and
        // the next Run can queue the same buffer.
        Peer().FrameBuffer(kBuffer)->uiQueued.store(0);
        return status;
    }
    // A parameter in force at a run, empty when none.
    static std::vector<uint8_t> Param(const AurivoxStandIn_EngineRun& run, uint32_t scope, uint32_t id,
                                      uint32_t source = 0)
    {
        // A missing parameter gives an empty vector, which differs from the bytes of any record,
        // so the comparison fails cleanly. The source index matters for the compositor, which has
        // colour records for two sources.
        for (const AurivoxStandIn_EngineParam& p : run.oParams)
        {
            if (p.uiScope == scope && p.uiId == id && p.uiSourceIndex == source)
                return p.oRecord;
        }
        return {};
    }
    // Read from the input on each call, so slot 0 must still hold its input when a test asks for
    // an engine or a queue.
    const PAVOServer::EngineSet& Engines() { return Input(0)->oEngines; }
    std::vector<uint8_t> ClientBytes(uint64_t id)
    {
        // Copies the whole first plane, pitch times height, while CPU access is open. Only that
        // plane is taken, which is enough for the packed formats used here.
        LBUFFER_OBJECT* image = Peer().FrameBuffer(id)->poImage;
        tagLBuffer_PlaneInfo planes = {};
        EXPECT_EQ(0, LBuffer_GetPlaneInfo(image, &planes));
        uint8_t* cpu = nullptr;
        EXPECT_EQ(0, LBuffer_BeginAccess(image, 0, 1, &cpu));
        std::vector<uint8_t> bytes(cpu, cpu + planes.auiPitchInBytes[0] * planes.auiHeight[0]);
        EXPECT_EQ(0, LBuffer_EndAccess(image));
        return bytes;
    }

    std::vector<LBUFFER_OBJECT*> m_oFrames;
    // For the last Run, the queue and tag on which the client buffer is done: the blit queue in
    // the indirect form, the processing queue in the direct one.
    LDEVICETHREAD_OBJECT* m_poEntryThread = nullptr;
    uint64_t m_ui64EntryTag = 0;
    bool m_bMadeTransform = false;
};

TEST_F(PAVOServerFrameTransformTest, PlainConversionUsesTheCompositorAndEverythingElseTheScalers)
{
    // The adjustment is the record expected on the scaler-converter. Monochrome output needs one
    // even when the caller enables none: the record is switched on and its fourth value forced to
    // 0, while the other three keep the caller's values.
    struct Row
    {
        const char* szCase;
        uint32_t uiAdjust;
        float afAdjust[4];
        uint32_t uiColour;
        const char* szEngine;
        Adjustment oAdjustment;
    };
    const Row rows[] = {
        {"colour, no adjustment", 0, {0.0f, 1.0f, 0.0f, 1.0f}, 1, "LVPC", {}},
        {"monochrome", 0, {0.0f, 1.0f, 0.0f, 1.0f}, 0, "LVPE", {1, {0.0f, 1.0f, 0.0f, 0.0f}}},
        {"adjusted", 1, {0.25f, 0.5f, 0.75f, 0.9f}, 1, "LVPE", {1, {0.25f, 0.5f, 0.75f, 0.9f}}},
        {"adjusted monochrome", 1, {0.25f, 0.5f, 0.75f, 0.9f}, 0, "LVPE", {1, {0.25f, 0.5f, 0.75f, 0.0f}}},
    };
    PAVOServer::TransformParams params = PAVOServer::sc_oDefaultTransformParams;
    MakeTarget(Source1080p(), &params, 64, 16, 1, 4); // an RGB buffer
    LBUFFER_OBJECT* frame = Frame(1920, 1080);
    // Counts scaler runs only, since a compositor run does not advance the alternation. The three
    // rows after the first therefore expect scalers 0, 1 and 0.
    uint32_t scalerRuns = 0;
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.szCase);
        params.uiAdjustEnable = row.uiAdjust;
        std::memcpy(params.afAdjust, row.afAdjust, sizeof(params.afAdjust));
        params.uiColourOutput = row.uiColour;
        // The transform is changed under a live target, and the next run picks the new values up
        // without the target being remade.
        ASSERT_EQ(0u, SetTransform(kTransform, params));
        AurivoxStandIn_ClearEngineLog();
        ASSERT_EQ(0u, Run(frame));
        const std::vector<AurivoxStandIn_EngineRun> runs = AurivoxStandIn_EngineRuns();
        ASSERT_EQ(1u, runs.size());
        EXPECT_EQ(row.szEngine, runs[0].oEngine);
        if (std::string(row.szEngine) == "LVPC")
        {
            EXPECT_EQ(Engines().poCompositor, runs[0].pvEngine);
            continue;
        }
        // The two scaler-converters take turns.
        EXPECT_EQ(Engines().apoScalers[scalerRuns++ % 2], runs[0].pvEngine);
        EXPECT_EQ(Bytes(row.oAdjustment), Param(runs[0], 1, 3));
    }
    // Totals by engine kind across the whole table: index 0 counts the scaler-converters, index 1
    // the compositor.
    EXPECT_EQ(3u, Peer().EngineRuns(0));
    EXPECT_EQ(1u, Peer().EngineRuns(1));
    EXPECT_EQ(0u, DeleteTarget(kTarget));
}

TEST_F(PAVOServerFrameTransformTest, FieldModesSelectWhichFieldsOfAnInterlacedSourceAreProcessed)
{
    // Selector 4 picks the first field and 3 the second. Mode 0 processes both, mode 2 only the
    // second, mode 3 only the first and mode 1 neither. A skipped field still answers 0, whereas
    // the unknown mode 7 answers 3.
    struct Row
    {
        const char* szCase;
        uint32_t uiMode;
        int iField;
        uint32_t uiStatus;
        uint32_t uiSelector; // 0: nothing submitted
    };
    const Row rows[] = {
        {"mode 0, first field", 0, 0, 0, 4},
        {"mode 0, second field", 0, 1, 0, 3},
        {"mode 1", 1, 0, 0, 0},
        {"mode 1, second field", 1, 1, 0, 0},
        {"mode 2, first field", 2, 0, 0, 0},
        {"mode 2, second field", 2, 1, 0, 3},
        {"mode 3, first field", 3, 0, 0, 4},
        {"mode 3, second field", 3, 1, 0, 0},
        {"mode 5", 5, 1, 0, 0},
        {"mode 7", 7, 1, 3, 0},
    };
    PAVOServer::SourceDescription source = Source1080p();
    source.uiInterlaced = 1;
    // Each field carries half the lines of the 1080-line picture, so both the description and the
    // frame are 540 high.
    source.uiVisibleHeight = source.uiFullHeight = 540;
    PAVOServer::TransformParams params = PAVOServer::sc_oDefaultTransformParams;
    MakeTarget(source, &params, 64, 16, 10);
    LBUFFER_OBJECT* frame = Frame(1920, 540);
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.szCase);
        params.uiFieldMode = row.uiMode;
        // Mode 7 is accepted here too; it is refused only when a frame is transformed.
        ASSERT_EQ(0u, SetTransform(kTransform, params));
        AurivoxStandIn_ClearEngineLog();
        EXPECT_EQ(row.uiStatus, Run(frame, row.iField));
        const std::vector<AurivoxStandIn_EngineRun> runs = AurivoxStandIn_EngineRuns();
        // Checks both directions at once: a processed field must reach the blitter, and a skipped
        // one must leave it untouched.
        EXPECT_TRUE(AurivoxStandIn_BlitCalls().empty() == (row.uiSelector == 0));
        if (row.uiSelector == 0)
        {
            EXPECT_TRUE(runs.empty());
            continue;
        }
        ASSERT_EQ(1u, runs.size());
        EXPECT_EQ("LVPE", runs[0].oEngine);
        EXPECT_EQ(Bytes(row.uiSelector), Param(runs[0], 0, 0));
        EXPECT_EQ(Bytes(0u), Param(runs[0], 0, 4)); // no weaving
    }
    EXPECT_EQ(0u, DeleteTarget(kTarget));
}

TEST_F(PAVOServerFrameTransformTest, WeavingWritesBothFieldsIntoAlternatingFieldBuffers)
{
    PAVOServer::SourceDescription source = Source1080p();
    source.uiInterlaced = 1;
    source.uiVisibleWidth = source.uiFullWidth = 64;
    source.uiVisibleHeight = source.uiFullHeight = 16;
    PAVOServer::TransformParams params = PAVOServer::sc_oDefaultTransformParams;
    // Mode 4 is the weaving mode. Both fields are first written into one field buffer, and that
    // woven frame is then the source of the usual conversion.
    params.uiFieldMode = 4;
    MakeTarget(source, &params, 64, 16, 10);
    LBUFFER_OBJECT* frame = Frame(64, 16);
    LBUFFER_OBJECT* held = Frame(64, 16);
    ASSERT_EQ(0u, Run(frame, 0, held));
    std::vector<AurivoxStandIn_EngineRun> runs = AurivoxStandIn_EngineRuns();
    // This points at the live target, not at Run's copy, so the checks after the second run see
    // its new state through the same pointer.
    const PAVOServer::tagFrameTargetInfo* target = Peer().Target(0, kTarget);
    const PAVOServer::FrameTransformBuf* weave = target->apoWeaveBuffers[0];
    ASSERT_NE(nullptr, weave);
    // The index names the field buffer to use next: it moves from 0 to 1 after this frame and back
    // to 0 after the following one.
    EXPECT_EQ(1u, target->uiWeaveIndex);
    EXPECT_EQ(64u, weave->uiWidth);
    EXPECT_EQ(kYuv422, weave->eFormat);
    EXPECT_EQ(Engines().poProcessingThread, weave->poThread);
    ASSERT_EQ(3u, runs.size());
    // First field from the frame, the other from the held buffer, then the
    // woven frame through the engine.
    EXPECT_EQ(frame, runs[0].poSource);
    EXPECT_EQ(weave->poBuffer, runs[0].poDestination);
    EXPECT_EQ(Bytes(4u), Param(runs[0], 0, 0));
    // The weaving parameter is 1 for the runs that write into a field buffer; the field mode test
    // expects 0 for the ordinary conversion.
    EXPECT_EQ(Bytes(1u), Param(runs[0], 0, 4));
    EXPECT_EQ(held, runs[1].poSource);
    EXPECT_EQ(Bytes(3u), Param(runs[1], 0, 0));
    EXPECT_EQ(weave->poBuffer, runs[2].poSource);

    // The next frame (second field first) goes into the other field buffer.
    AurivoxStandIn_ClearEngineLog();
    // Without a held buffer there is no other field to add, so only two runs follow: one field
    // into the field buffer, then the read of that buffer.
    ASSERT_EQ(0u, Run(frame, 1, nullptr));
    runs = AurivoxStandIn_EngineRuns();
    ASSERT_EQ(2u, runs.size());
    ASSERT_NE(nullptr, target->apoWeaveBuffers[1]);
    EXPECT_EQ(0u, target->uiWeaveIndex);
    EXPECT_EQ(target->apoWeaveBuffers[1]->poBuffer, runs[0].poDestination);
    EXPECT_EQ(Bytes(3u), Param(runs[0], 0, 0));
    EXPECT_EQ(0u, DeleteTarget(kTarget));
}

// A field buffer's last use is the engine run that reads the woven frame, on
// the processing queue after the weaving: its release once discarded (a new
// source size) waits for that run, not only for the weaving.
TEST_F(PAVOServerFrameTransformTest, AFieldBuffersLastUseIsTheRunThatReadsTheWovenFrame)
{
    PAVOServer::SourceDescription source = Source1080p();
    source.uiInterlaced = 1;
    source.uiVisibleWidth = source.uiFullWidth = 64;
    source.uiVisibleHeight = source.uiFullHeight = 16;
    PAVOServer::TransformParams params = PAVOServer::sc_oDefaultTransformParams;
    params.uiFieldMode = 4;
    MakeTarget(source, &params, 64, 16, 10);
    LDEVICETHREAD_OBJECT* processing = Engines().poProcessingThread;
    LBUFFER_OBJECT* frame = Frame(64, 16);
    LBUFFER_OBJECT* held = Frame(64, 16);
    ASSERT_EQ(0u, Run(frame, 0, held));
    uint64_t last = 0;
    // Run has already waited and nothing was submitted since, so this is the tag of the newest
    // work on the processing queue, the third run.
    ASSERT_EQ(LStatus_OK, LDeviceThread_GetSubmissionTag(processing, &last));
    const std::vector<AurivoxStandIn_EngineRun> runs = AurivoxStandIn_EngineRuns();
    ASSERT_EQ(3u, runs.size());
    const PAVOServer::FrameTransformBuf* weave = Peer().Target(0, kTarget)->apoWeaveBuffers[0];
    ASSERT_NE(nullptr, weave);
    EXPECT_EQ(weave->poBuffer, runs[2].poSource);
    EXPECT_EQ(processing, weave->poThread);
    // A tag taken after the second run would be lower and would let the buffer be released while
    // the third run still reads it.
    EXPECT_EQ(last, weave->ui64Tag);
    EXPECT_EQ(0u, DeleteTarget(kTarget));
}

TEST_F(PAVOServerFrameTransformTest, CropIsCheckedAgainstTheVisibleSizeAndMustNotBeInverted)
{
    // A crop whose size exceeds the source, or that is empty or inverted, answers 3 and submits
    // nothing. One that fits in size but reaches past the edge is cut: {1000, 2000, 100, 1100} is
    // 1000 by 1000, so it passes and ends at 1920 and 1080. With cropping off, a visible part
    // smaller than the full picture still makes a crop, here to 1000 lines.
    struct Row
    {
        const char* szCase;
        uint32_t uiEnable;
        uint32_t auiCrop[4]; // P2 to P5: left, right, top, bottom
        uint32_t uiVisibleHeight;
        uint32_t uiStatus;
        Area oCrop;
    };
    const Row rows[] = {
        {"wider than the source", 1, {0, 2000, 0, 100}, 1080, 3, {}},
        {"left beyond the visible width", 1, {2000, 2100, 0, 100}, 1080, 3, {}},
        {"left past right", 1, {500, 400, 0, 100}, 1080, 3, {}},
        {"top past bottom", 1, {0, 100, 90, 80}, 1080, 3, {}},
        {"empty", 1, {100, 100, 0, 100}, 1080, 3, {}},
        {"inside", 1, {10, 100, 20, 200}, 1080, 0, {{1, 10, 20, 100, 200}}},
        {"limited to the visible size", 1, {1000, 2000, 100, 1100}, 1080, 0, {{1, 1000, 100, 1920, 1080}}},
        {"off, full picture", 0, {0, 0, 0, 0}, 1080, 0, {{0, 0, 0, 0, 0}}},
        {"off, visible part smaller", 0, {0, 0, 0, 0}, 1000, 0, {{1, 0, 0, 1920, 1000}}},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.szCase);
        PAVOServer::SourceDescription source = Source1080p();
        source.uiVisibleHeight = row.uiVisibleHeight;
        PAVOServer::TransformParams params = PAVOServer::sc_oDefaultTransformParams;
        // Monochrome output rules the compositor out, so the crop is checked on the
        // scaler-converter in every accepted row.
        params.uiColourOutput = 0; // the scaler-converter
        params.uiCropEnable = row.uiEnable;
        params.uiCropLeft = row.auiCrop[0];
        params.uiCropRight = row.auiCrop[1];
        params.uiCropTop = row.auiCrop[2];
        params.uiCropBottom = row.auiCrop[3];
        // The visible height belongs to the input, so each row builds its own pipeline and drops
        // it at the end.
        MakeTarget(source, &params, 64, 16, 10);
        LBUFFER_OBJECT* frame = Frame(1920, 1080);
        EXPECT_EQ(row.uiStatus, Run(frame));
        const std::vector<AurivoxStandIn_EngineRun> runs = AurivoxStandIn_EngineRuns();
        if (row.uiStatus == 0)
        {
            ASSERT_EQ(1u, runs.size());
            EXPECT_EQ(Bytes(row.oCrop), Param(runs[0], 0, 2));
        }
        else
        {
            EXPECT_TRUE(runs.empty());
        }
        ASSERT_NO_FATAL_FAILURE(DropTarget());
    }
}

TEST_F(PAVOServerFrameTransformTest, OutputSizeSetsTheFilterAndARectangleWithinTheBuffer)
{
    // The kind and value are what the filter entries should hold: filter 1 gives kind 4 with 0,
    // filter 2 gives kind 1 with 0.8. A requested size of 100 by 100 is limited to the 64 by 16
    // buffer.
    struct Row
    {
        const char* szCase;
        uint32_t uiEnable;
        uint32_t uiFilter;
        uint32_t auiSize[2];
        Area oOutput;
        uint32_t uiKind;
        float fValue;
    };
    const Row rows[] = {
        {"filter 1", 1, 1, {32, 8}, {{1, 0, 0, 32, 8}}, 4, 0.0f},
        {"other filter, larger than the buffer", 1, 2, {100, 100}, {{1, 0, 0, 64, 16}}, 1, 0.8f},
        {"off", 0, 1, {32, 8}, {{0, 0, 0, 0, 0}}, 0, 0.0f},
    };
    PAVOServer::TransformParams params = PAVOServer::sc_oDefaultTransformParams;
    MakeTarget(Source1080p(), &params, 64, 16, 10);
    LBUFFER_OBJECT* frame = Frame(1920, 1080);
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.szCase);
        params.uiOutputSizeEnable = row.uiEnable;
        params.uiScalerFilter = row.uiFilter;
        params.uiOutputWidth = row.auiSize[0];
        params.uiOutputHeight = row.auiSize[1];
        params.uiColourOutput = 0;
        ASSERT_EQ(0u, SetTransform(kTransform, params));
        AurivoxStandIn_ClearEngineLog();
        ASSERT_EQ(0u, Run(frame));
        const std::vector<AurivoxStandIn_EngineRun> runs = AurivoxStandIn_EngineRuns();
        ASSERT_EQ(1u, runs.size());
        // When the output size is off, the record must still be present, as all zeros; the
        // requested 32 by 8 is ignored.
        EXPECT_EQ(Bytes(row.oOutput), Param(runs[0], 0, 3));
        if (row.uiEnable != 0)
        {
            // Four equal entries form one parameter, so the whole array is compared in one go. The
            // filter is only checked when an output size is set.
            struct Entry
            {
                uint32_t uiKind;
                float fValue;
                uint32_t auiZero[2];
            } filter[4];
            for (Entry& e : filter)
                e = {row.uiKind, row.fValue, {0, 0}};
            EXPECT_EQ(Bytes(filter), Param(runs[0], 0, 7));
        }
    }
    EXPECT_EQ(0u, DeleteTarget(kTarget));
}

TEST_F(PAVOServerFrameTransformTest, ColourRecordsFollowTheSourceAndBufferColourSpaces)
{
    // YUV into RGB gives both records model 3 and the target a matrix, chosen by the source's
    // standard. For YUV output the target's standard follows the buffer size instead: 720 by 576
    // gives 0 and 1280 by 720 gives 1, whatever the source has.
    struct Row
    {
        const char* szCase;
        uint32_t uiSourceSpace;
        uint32_t auiBuffer[3]; // width, height, client format
        uint32_t uiBytes;
        Colour oSource;
        Colour oTarget;
        int iMatrix; // -1 none
    };
    const Row rows[] = {
        {"BT.601 into RGB", LVideo_ColorSpace_YUV_BT601, {64, 16, 1}, 4, {3, 0, 0}, {3, 2, 0}, 0},
        {"BT.709 into RGB", LVideo_ColorSpace_YUV_BT709, {64, 16, 1}, 4, {3, 1, 0}, {3, 2, 0}, 1},
        {"RGB into RGB", LVideo_ColorSpace_RGB_FULL, {64, 16, 1}, 4, {2, 1, 0}, {2, 1, 0}, -1},
        {"BT.709 into SD YUV", LVideo_ColorSpace_YUV_BT709, {720, 576, 10}, 2, {1, 1, 0}, {1, 0, 0}, -1},
        {"BT.601 into HD YUV", LVideo_ColorSpace_YUV_BT601, {1280, 720, 10}, 2, {1, 0, 0}, {1, 1, 0}, -1},
        {"limited RGB into RGB", LVideo_ColorSpace_RGB_LIMITED, {64, 16, 1}, 4, {1, 1, 0}, {2, 1, 0}, -1},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.szCase);
        PAVOServer::SourceDescription source = Source1080p();
        source.uiColorSpace = row.uiSourceSpace;
        PAVOServer::TransformParams params = PAVOServer::sc_oDefaultTransformParams;
        params.uiColourOutput = 0;
        MakeTarget(source, &params, row.auiBuffer[0], row.auiBuffer[1], row.auiBuffer[2], row.uiBytes);
        ASSERT_EQ(0u, Run(Frame(1920, 1080)));
        const std::vector<AurivoxStandIn_EngineRun> runs = AurivoxStandIn_EngineRuns();
        ASSERT_EQ(1u, runs.size());
        Colour target = row.oTarget;
        // The record must hold the address of the server's own matrix, so the reference is used
        // directly; a copy would have another address. Rows with -1 expect the field to stay 0.
        if (row.iMatrix >= 0)
            target.ui64Matrix = reinterpret_cast<uint64_t>(&Peer().ColourMatrix(row.iMatrix));
        EXPECT_EQ(Bytes(row.oSource), Param(runs[0], 0, 1));
        EXPECT_EQ(Bytes(target), Param(runs[0], 1, 1));
        ASSERT_NO_FATAL_FAILURE(DropTarget());
    }
}

TEST_F(PAVOServerFrameTransformTest, TheCompositorRecordFollowsTheFormatFamilies)
{
    // Here RGB into RGB uses model 0 in both records, where the scaler-converter test expects 2.
    // The record's mode is 1 when the buffer is YUV and 0 when it is RGB.
    struct Row
    {
        const char* szCase;
        uint32_t uiSourceSpace;
        tagLPixelFormat eCapture;
        uint32_t auiBuffer[3];
        uint32_t uiBytes;
        Colour oSource;
        Colour oTarget;
        Compositor oRecord;
        int iMatrix;
    };
    const tagLPixelFormat rgb = static_cast<tagLPixelFormat>(54);
    const Row rows[] = {
        {"BT.601 YUV into RGB",
         LVideo_ColorSpace_YUV_BT601,
         kYuv422,
         {64, 16, 1},
         4,
         {3, 0, 0},
         {3, 2, 0},
         {0, 0, 3, 2, 0},
         0},
        {"RGB into RGB", LVideo_ColorSpace_RGB_FULL, rgb, {64, 16, 1}, 4, {0, 1, 0}, {0, 1, 0}, {0, 0, 0, 1, 0}, -1},
        {"YUV into SD YUV",
         LVideo_ColorSpace_YUV_BT709,
         kYuv422,
         {720, 576, 10},
         2,
         {1, 1, 0},
         {1, 0, 0},
         {1, 0, 1, 0, 0},
         -1},
        {"RGB into HD YUV",
         LVideo_ColorSpace_RGB_FULL,
         rgb,
         {1280, 720, 10},
         2,
         {2, 1, 0},
         {1, 1, 0},
         {1, 0, 1, 1, 0},
         -1},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.szCase);
        PAVOServer::SourceDescription source = Source1080p();
        source.uiColorSpace = row.uiSourceSpace;
        source.eCaptureFormat = row.eCapture;
        // Null params put the target straight on the input, so there is no adjustment, crop or
        // output size and the compositor does the conversion.
        MakeTarget(source, nullptr, row.auiBuffer[0], row.auiBuffer[1], row.auiBuffer[2], row.uiBytes);
        ASSERT_EQ(0u, Run(Frame(1920, 1080, row.eCapture)));
        const std::vector<AurivoxStandIn_EngineRun> runs = AurivoxStandIn_EngineRuns();
        ASSERT_EQ(1u, runs.size());
        EXPECT_EQ("LVPC", runs[0].oEngine);
        Colour target = row.oTarget;
        Compositor record = row.oRecord;
        if (row.iMatrix >= 0)
            target.ui64Matrix = record.ui64Matrix = reinterpret_cast<uint64_t>(&Peer().ColourMatrix(row.iMatrix));
        // Both compositor sources must carry the same colour record, although there is only one
        // picture.
        EXPECT_EQ(Bytes(row.oSource), Param(runs[0], 0, 1, 0));
        EXPECT_EQ(Bytes(row.oSource), Param(runs[0], 0, 1, 1));
        EXPECT_EQ(Bytes(target), Param(runs[0], 1, 1));
        std::vector<uint8_t> compositor = Param(runs[0], 2, 0);
        // The size is asserted first because the next step writes into bytes 4 to 7 of the vector.
        ASSERT_EQ(24u, compositor.size());
        std::memset(&compositor[4], 0, 4); // not set
        EXPECT_EQ(Bytes(record), compositor);
        ASSERT_NO_FATAL_FAILURE(DropTarget());
    }
}

// The buffer is 1928 wide and the output 1920. The expected fill covers columns 1920 and 1921, one
// packed pair of four bytes, not everything up to the buffer's edge.
TEST_F(PAVOServerFrameTransformTest, PackedColumnsPastTheOutputWidthAreFilledGrey)
{
    PAVOServer::SourceDescription source = Source1080p();
    source.uiVisibleHeight = source.uiFullHeight = 8;
    PAVOServer::TransformParams params = PAVOServer::sc_oDefaultTransformParams;
    params.uiOutputSizeEnable = 1;
    params.uiOutputWidth = 1920;
    params.uiOutputHeight = 8;
    MakeTarget(source, &params, 1928, 8, 10);
    ASSERT_EQ(0u, Run(Frame(1920, 8)));
    const std::vector<AurivoxStandIn_BlitCall> calls = AurivoxStandIn_BlitCalls();
    ASSERT_EQ(2u, calls.size());
    EXPECT_EQ("LBlit_SolidFill", calls[0].oCall);
    // The fill goes through the processing queue's blitter and the copy through the other one,
    // with the fill logged first.
    EXPECT_EQ(Engines().poProcessingBlitter, calls[0].poBlitter);
    EXPECT_EQ((std::vector<uint32_t>{0x02000025, 0x80, 0x80, 0x80, 0xFF}),
              (std::vector<uint32_t>{calls[0].oColour.eFormat, calls[0].oColour.auiComponents[0],
                                     calls[0].oColour.auiComponents[1], calls[0].oColour.auiComponents[2],
                                     calls[0].oColour.auiComponents[3]}));
    EXPECT_EQ((std::vector<int32_t>{1920, 0, 1922, 8}),
              (std::vector<int32_t>{calls[0].oRect.iLeft, calls[0].oRect.iTop, calls[0].oRect.iRight,
                                    calls[0].oRect.iBottom}));
    EXPECT_EQ((std::vector<uint32_t>{0, 12, 0}),
              (std::vector<uint32_t>{calls[0].auiArgs[0], calls[0].auiArgs[1], calls[0].auiArgs[2]}));
    EXPECT_EQ("LBlit_Blit", calls[1].oCall);
    EXPECT_EQ(Engines().poBlitter, calls[1].poBlitter);
    const std::vector<uint8_t> client = ClientBytes(kBuffer);
    for (uint32_t line = 0; line < 8; ++line)
    {
        // Each line is 3856 bytes and the first filled column starts 3840 bytes into it. The four
        // bytes checked are the 0x80, 0x80, 0x80, 0xFF of the fill colour.
        const uint8_t* columns = &client[line * 1928 * 2 + 1920 * 2];
        EXPECT_EQ((std::vector<uint8_t>{0x80, 0x80, 0x80, 0xFF}), std::vector<uint8_t>(columns, columns + 4)) << line;
    }
    EXPECT_EQ(Engines().poBlitThread, m_poEntryThread);
    EXPECT_EQ(0u, DeleteTarget(kTarget));
}

TEST_F(PAVOServerFrameTransformTest, ASameFormatCropAndScaleLandsInTheClientBufferPixelForPixel)
{
    PAVOServer::SourceDescription source = Source1080p();
    source.uiVisibleWidth = source.uiFullWidth = 64;
    source.uiVisibleHeight = source.uiFullHeight = 32;
    PAVOServer::TransformParams params = PAVOServer::sc_oDefaultTransformParams;
    // The crop is 32 by 16 and the output 16 by 8, an exact 2 to 1 reduction, so each output pixel
    // can be traced to one source pixel.
    params.uiCropEnable = 1;
    params.uiCropLeft = 16;
    params.uiCropRight = 48;
    params.uiCropTop = 8;
    params.uiCropBottom = 24;
    params.uiOutputSizeEnable = 1;
    params.uiOutputWidth = 16;
    params.uiOutputHeight = 8;
    MakeTarget(source, &params, 16, 8, 10);
    LBUFFER_OBJECT* frame = Frame(64, 32);
    // Pixel (x, y) of the frame holds the bytes {x, y}.
    uint8_t* cpu = nullptr;
    ASSERT_EQ(0, LBuffer_BeginAccess(frame, 0, 1, &cpu));
    for (uint32_t y = 0; y < 32; ++y)
    {
        for (uint32_t x = 0; x < 64; ++x)
        {
            // Both coordinates fit in a byte, since x stays below 64 and y below 32. A line is
            // taken to be 64 times 2 bytes, without padding.
            cpu[(y * 64 + x) * 2] = static_cast<uint8_t>(x);
            cpu[(y * 64 + x) * 2 + 1] = static_cast<uint8_t>(y);
        }
    }
    ASSERT_EQ(0, LBuffer_EndAccess(frame));
    ASSERT_EQ(0u, Run(frame));
    const std::vector<uint8_t> client = ClientBytes(kBuffer);
    for (uint32_t y = 0; y < 8; ++y)
    {
        for (uint32_t x = 0; x < 16; ++x)
        {
            // Output pixel (3, 2) comes from source pixel (16 + 6, 8 + 4), so its bytes are {22,
            // 12}. The last one, (15, 7), comes from (46, 22), still inside the crop.
            ASSERT_EQ(16 + 2 * x, client[(y * 16 + x) * 2]) << x << ", " << y;
            ASSERT_EQ(8 + 2 * y, client[(y * 16 + x) * 2 + 1]) << x << ", " << y;
        }
    }
    // The intermediate buffer belongs to the blit queue's last copy now.
    const PAVOServer::FrameTransformBuf* buffer = Peer().Target(0, kTarget)->apoTransformBuffers[0];
    ASSERT_NE(nullptr, buffer);
    EXPECT_EQ(Engines().poBlitThread, buffer->poThread);
    // The intermediate buffer and the client buffer share one tag because the same copy is the
    // last use of both.
    EXPECT_EQ(m_ui64EntryTag, buffer->ui64Tag);
    // The next frame reuses it.
    const uint32_t objects = AurivoxStandIn_BufferCount();
    ASSERT_EQ(0u, Run(frame));
    EXPECT_EQ(buffer, Peer().Target(0, kTarget)->apoTransformBuffers[0]);
    // An unchanged object count shows that nothing was allocated, which the equal pointer alone
    // would not prove.
    EXPECT_EQ(objects, AurivoxStandIn_BufferCount());
    EXPECT_EQ(0u, DeleteTarget(kTarget));
}

TEST_F(PAVOServerFrameTransformTest, TheDirectFormRunsTheEngineStraightIntoTheClientBuffer)
{
    PAVOServer::TransformParams params = PAVOServer::sc_oDefaultTransformParams;
    params.uiColourOutput = 0;
    MakeTarget(Source1080p(), &params, 64, 16, 10);
    // The last argument selects the direct form. With no copy to make, there is no intermediate
    // buffer, no blitter call, and the entry completes on the processing queue.
    ASSERT_EQ(0u, Run(Frame(1920, 1080), 0, nullptr, 0));
    const std::vector<AurivoxStandIn_EngineRun> runs = AurivoxStandIn_EngineRuns();
    ASSERT_EQ(1u, runs.size());
    EXPECT_EQ(Peer().FrameBuffer(kBuffer)->poImage, runs[0].poDestination);
    EXPECT_TRUE(AurivoxStandIn_BlitCalls().empty());
    EXPECT_EQ(Engines().poProcessingThread, m_poEntryThread);
    EXPECT_EQ(nullptr, Peer().Target(0, kTarget)->apoTransformBuffers[0]);
    EXPECT_EQ(0u, DeleteTarget(kTarget));
}

TEST_F(PAVOServerFrameTransformTest, ATargetWhoseTransformIsGoneOrMissingAnswers3)
{
    PAVOServer::TransformParams params = PAVOServer::sc_oDefaultTransformParams;
    MakeTarget(Source1080p(), &params, 64, 16, 10);
    LBUFFER_OBJECT* frame = Frame(1920, 1080);
    // The target survives its transform and keeps the stale id, so the lookup fails when the frame
    // arrives, not before.
    ASSERT_EQ(0u, DeleteTransform(kTransform));
    EXPECT_EQ(3u, Run(frame));
    PAVOServer::tagFrameTargetInfo snapshot = *Peer().Target(0, kTarget);
    PAVOServer::FrameBuffersInTargetEntry entry;
    EXPECT_EQ(3u,
              Peer().DoFrameTransform(snapshot, kTarget, nullptr, Peer().Slot(0), 0, 1, nullptr, nullptr, frame, 0, 0));
    EXPECT_EQ(
        3u, Peer().DoFrameTransform(snapshot, kTarget, &entry, Peer().Slot(0), 0, 1, nullptr, nullptr, nullptr, 0, 0));
    // Only the copy is changed; the live target keeps its id and can be deleted normally below.
    snapshot.ui64TransformId = 0;
    EXPECT_EQ(3u,
              Peer().DoFrameTransform(snapshot, kTarget, &entry, Peer().Slot(0), 0, 1, nullptr, nullptr, frame, 0, 0));
    EXPECT_TRUE(AurivoxStandIn_EngineRuns().empty());
    EXPECT_EQ(0u, DeleteTarget(kTarget));
}

TEST_F(PAVOServerFrameTransformTest, ABufferOfAnotherGeometryReplacesTheIntermediateWhichWaitsForItsWork)
{
    // The completion thread, parked in its sleep, releases nothing meanwhile.
    HoldServerThreads();
    PAVOServer::TransformParams params = PAVOServer::sc_oDefaultTransformParams;
    params.uiColourOutput = 0;
    MakeTarget(Source1080p(), &params, 64, 16, 10);
    LBUFFER_OBJECT* frame = Frame(1920, 1080);
    ASSERT_EQ(0u, Run(frame));
    const PAVOServer::FrameTransformBuf* first = Peer().Target(0, kTarget)->apoTransformBuffers[0];
    ASSERT_NE(nullptr, first);
    ASSERT_EQ(0u, Server().DestroyFrameBuffer(kBuffer, 0));
    ASSERT_EQ(0u, CreateBoardBuffer(kBuffer, 32, 8, 10));
    // Counted after the client buffer has been swapped, so that later differences come from the
    // intermediate buffers alone. The count already includes the first one.
    const uint32_t objects = AurivoxStandIn_BufferCount();
    ASSERT_EQ(0u, Run(frame));
    const PAVOServer::FrameTransformBuf* second = Peer().Target(0, kTarget)->apoTransformBuffers[0];
    ASSERT_NE(nullptr, second);
    EXPECT_EQ(32u, second->uiWidth);
    // The first waits on the discard list; its work has run, so the next
    // completion pass frees it.
    EXPECT_EQ(1u, Peer().DiscardedCount());
    EXPECT_EQ(objects + 1, AurivoxStandIn_BufferCount());
    // Called by hand in place of the parked completion thread. The first buffer is gone
    // afterwards, so its pointer must not be followed any more.
    Peer().ReleaseDiscardedFrameTransformBufs();
    EXPECT_EQ(0u, Peer().DiscardedCount());
    EXPECT_EQ(objects, AurivoxStandIn_BufferCount());
    EXPECT_EQ(0u, DeleteTarget(kTarget));
}

TEST_F(PAVOServerFrameTransformTest, ATargetGoneBeforeItsNewBufferIsStoredLosesOnlyThatBuffer)
{
    PAVOServer::TransformParams params = PAVOServer::sc_oDefaultTransformParams;
    params.uiColourOutput = 0;
    MakeTarget(Source1080p(), &params, 64, 16, 10);
    LBUFFER_OBJECT* frame = Frame(1920, 1080);
    // Run cannot be used here, because the target has to disappear between the moment the entry is
    // taken off and the transform.
    ASSERT_EQ(0u, AddBuffer(kTarget, kBuffer));
    PAVOServer::tagFrameTargetInfo* live = Peer().Target(0, kTarget);
    std::unique_ptr<PAVOServer::FrameBuffersInTargetEntry> entry(
        static_cast<PAVOServer::FrameBuffersInTargetEntry*>(live->poBufferQueue->PopFront()));
    // Taken while the target still exists; the transform later works from this copy and finds the
    // live target missing only when it tries to store the new buffer.
    const PAVOServer::tagFrameTargetInfo snapshot = *live;
    Peer().FrameBuffer(kBuffer)->uiQueued.store(0);
    // Another target keeps the input's engines.
    ASSERT_EQ(0u, CreateTarget(kTransform, kTarget + 1));
    ASSERT_EQ(0u, DeleteTarget(kTarget));
    const uint32_t objects = AurivoxStandIn_BufferCount();
    // Drains codes left by the setup, so the list read below holds only what this transform
    // reports.
    Peer().TakeErrorCodes();
    // The new buffer finds no target to go into: it is destroyed at once,
    // before any work reads it, and nothing else is submitted.
    EXPECT_EQ(0u, Peer().DoFrameTransform(snapshot, kTarget, entry.get(), Peer().Slot(0), 0, 1, nullptr, nullptr, frame,
                                          0, 0));
    // The loss shows up as error code 1 while the call itself still answers 0. The object count
    // and the empty discard list confirm that the buffer was destroyed directly, with no wait on a
    // queue.
    EXPECT_EQ(std::vector<int>{1}, Peer().TakeErrorCodes());
    EXPECT_EQ(objects, AurivoxStandIn_BufferCount());
    EXPECT_EQ(0u, Peer().DiscardedCount());
    EXPECT_TRUE(AurivoxStandIn_EngineRuns().empty());
    EXPECT_EQ(0u, DeleteTarget(kTarget + 1));
}
