// The scripted decoder: its hardware queue answers 0, then -4, then refuses;
// scripted results replace the answers; the counter steps by 16 from its base
// with alternating parity for an interlaced timing; a pin interrupt reaches
// HandleInterrupt through the gate; every call is logged.
#include <gtest/gtest.h>

#include "OsServices.h"
#include "SimIoPin.h"
#include "SimScriptedDecoder.h"
#include "XBuffer.h"
#include "XServices.h"
#include "XServicesCore.h"

namespace
{

// The tests drive a scripted decoder through its surface queue, field counters, source detection
// and interrupt path, and check both its answers and its call log. googletest builds a new fixture
// for each test, so queue contents, scripted results and log entries do not carry over from one
// test to the next. The one piece of state outside the fixture is a counter at namespace scope,
// raised by the source change callback. Queue and detection answers depend on the order of earlier
// calls, so the statements within a test cannot be rearranged freely.
class SimScriptedDecoderTest : public testing::Test
{
protected:
    // Members are built in the order of declaration and destroyed in reverse. Each one here takes
    // a pointer or reference to an earlier one, so this order must stay.
    OsServices os{nullptr};
    XServicesCore core{nullptr, &os, nullptr, nullptr, nullptr, nullptr};
    XServices services{&core, nullptr, nullptr, nullptr};
    SimIoPin pin{os, "DecIrq"};
    SimScriptedDecoder decoder{services, &pin};
    XBuffer a, b, c;
};

TEST_F(SimScriptedDecoderTest, QueueOfSetDepth)
{
    struct SCase
    {
        unsigned int depth;
        std::vector<LStatus> answers;
    };
    // With depth 2 the first buffer is accepted with room left, the second fills the queue and
    // gets LStatus_NO_MORE_DATA, and the third is refused with LStatus_FAIL.
    const SCase cases[] = {
        {1, {LStatus_NO_MORE_DATA, LStatus_FAIL, LStatus_FAIL}},
        {2, {LStatus_OK, LStatus_NO_MORE_DATA, LStatus_FAIL}},
        {3, {LStatus_OK, LStatus_OK, LStatus_NO_MORE_DATA}},
    };
    const XBuffer* buffers[] = {&a, &b, &c};
    for (const SCase& row : cases)
    {
        SCOPED_TRACE(row.depth);
        decoder.SetQueueDepth(row.depth);
        tagLVideo_VidParam timing = {};
        ASSERT_EQ(LStatus_OK, decoder.InitSurface(&a, timing));
        for (size_t i = 0; i < row.answers.size(); ++i)
            EXPECT_EQ(row.answers[i], decoder.SetSurface(buffers[i], 1, 1)) << i;
        // Refused buffers are not kept: three offers at depth 1 leave one entry.
        EXPECT_EQ(std::min<size_t>(row.depth, 3), decoder.GetQueue().size());
    }
    // The queue turns: the oldest buffer leaves for the new one.
    EXPECT_EQ(&a, decoder.Replace(&c));
    // This builds on the last row, depth 3, which left a, b and c queued. The same buffer may be
    // queued twice.
    EXPECT_EQ((std::vector<const XBuffer*>{&b, &c, &c}), decoder.GetQueue());
    EXPECT_EQ(LStatus_OK, decoder.Stop());
    EXPECT_TRUE(decoder.GetQueue().empty());
}

TEST_F(SimScriptedDecoderTest, ScriptedResultsAndLog)
{
    decoder.SetResult(SimScriptedDecoder::eOpStart, LStatus_FAIL);
    decoder.SetResult(SimScriptedDecoder::eOpSetSurface, LStatus_INVALID_PARAM);
    EXPECT_EQ(LStatus_FAIL, decoder.Start());
    EXPECT_FALSE(decoder.IsStarted());
    // A scripted result is returned on each call until it is cleared, and clearing the one for
    // Start leaves this one in place.
    EXPECT_EQ(LStatus_INVALID_PARAM, decoder.SetSurface(&a, 1, 1));
    decoder.ClearResult(SimScriptedDecoder::eOpStart);
    EXPECT_EQ(LStatus_OK, decoder.Start());
    EXPECT_TRUE(decoder.IsStarted());
    // Calls that were scripted to fail are logged as well, hence two entries for Start.
    EXPECT_EQ((std::vector<std::string>{"Start", "SetSurface(1,1)", "Start"}), decoder.GetLog());
    EXPECT_EQ(2, decoder.Count("Start"));
}

TEST_F(SimScriptedDecoderTest, CountersStepBy16WithParity)
{
    tagLVideo_VidParam timing = {};
    timing.uiFlags = LVideo_VidParamFlag_INTERLACED;
    decoder.SetDetected(timing, 1, 1);
    decoder.SetCounterBase(160);
    decoder.SetTimeStep(500);
    ASSERT_EQ(LStatus_OK, decoder.ResetCounters());
    uint64_t counter = 0, time = 0;
    int parity = -1;
    ASSERT_EQ(LStatus_OK, decoder.GetCounters(counter, time, parity));
    // Reading the counters does not step them: the first read after the reset still gives the
    // base, 160.
    EXPECT_EQ(160u, counter);
    EXPECT_EQ(1, parity);
    const int parities[] = {0, 1, 0};
    for (unsigned int i = 0; i < 3; ++i)
    {
        decoder.AdvanceField(counter, time, parity);
        // The three steps give 176, 192 and 208, at times 500, 1000 and 1500.
        EXPECT_EQ(160u + 16u * (i + 1), counter);
        EXPECT_EQ(500u * (i + 1), time);
        EXPECT_EQ(parities[i], parity);
    }
}

int sg_iChanges = 0;
int CountChange(void*)
{
    return ++sg_iChanges;
}

TEST_F(SimScriptedDecoderTest, PinInterruptRunsTheGate)
{
    decoder.SetSourceChangeCallback(CountChange, nullptr);
    decoder.RaiseVideoChange();
    pin.SetInputLevel(XIoPin::eStateLow); // active low by default
    EXPECT_EQ(1, decoder.Count("HandleInterrupt(1,1)"));
    // The counter is never reset, so the exact value relies on this being the one test that
    // registers CountChange.
    EXPECT_EQ(1, sg_iChanges);
    // While ignored the pin is off and delivers nothing.
    EXPECT_EQ(1, decoder.SetIgnoreInterruptState(1));
    int enabled = -1;
    pin.GetInterruptState(enabled);
    EXPECT_EQ(0, enabled);
}

} // namespace

namespace
{

TEST_F(SimScriptedDecoderTest, QueuedDetectionsComeFirstAndReceiverStateIsKept)
{
    tagLVideo_VidParam set = {};
    set.uiHActive = 1920;
    tagLVideo_VidParam queued = {};
    queued.uiHActive = 1280;
    decoder.SetDetected(set, 1, 1);
    decoder.QueueDetected(queued, 1, 0);
    int capturable = -1, detected = -1;
    tagLVideo_VidParam timing = {};
    ASSERT_EQ(LStatus_OK, decoder.DetectSource(capturable, detected, timing));
    EXPECT_EQ(1280u, timing.uiHActive);
    // The flags come from the queued entry too: 0 here, then 1 from the set detection once the
    // queue is used up.
    EXPECT_EQ(0, capturable);
    ASSERT_EQ(LStatus_OK, decoder.DetectSource(capturable, detected, timing));
    EXPECT_EQ(1920u, timing.uiHActive);
    EXPECT_EQ(1, capturable);

    // The interface's defaults until the receiver's mode is kept.
    EXPECT_EQ(LStatus_UNSUPPORTED, decoder.SetInterleaveMode(1, 0));
    EXPECT_EQ(0, decoder.IsInterleaveMode());
    decoder.SetKeepsInterleaveMode(true);
    EXPECT_EQ(0, decoder.IsInterleaveMode());
    EXPECT_EQ(LStatus_OK, decoder.SetInterleaveMode(1, 0));
    EXPECT_EQ(1, decoder.IsInterleaveMode());
    EXPECT_EQ(1, decoder.InvalidateCache());
    // The count includes the earlier call that was answered with LStatus_UNSUPPORTED.
    EXPECT_EQ(2, decoder.Count("SetInterleaveMode(1)"));
    EXPECT_EQ(1, decoder.Count("InvalidateCache"));
}

} // namespace
