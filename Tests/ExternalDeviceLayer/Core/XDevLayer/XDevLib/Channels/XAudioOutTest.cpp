// The audio output channel: its five-state machine driven through buffer
// attributes, buffers, Enable, Disable and the real FPGA requester's buffer
// starts, with the recording encoder, clock and selector; signal types and
// the refusals.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "AudioFpgaBoard.h"
#include "SimDisplayDoubles.h"
#include "XEventQueue.h"
#include "XServicesCore.h"

namespace XAudioOutTests
{

// Drives one XAudioOut from outside and compares what comes back: the returned status, the state,
// the event codes in the queue and the calls in the log. Control enters through the output's own
// methods or through pump.Fire, which reaches the output by way of the requester's callback. The
// doubles share one log, so it shows the order of calls across devices. Reading the queue or the
// log empties it, so a check covers what happened since the last reading, and leftovers must be
// dropped before a step is measured.
constexpr uint32_t sc_uiFormat = LAudioFormat_Pcm_1Ch_16Bit_48000Hz;

// Doubles that run a hook (a buffer start of the polling thread, say) inside
// the step of Enable they stand for.
struct HookedSelector : SimSelectorDouble
{
    using SimSelectorDouble::SimSelectorDouble;
    LStatus SetSelector() override
    {
        // An empty std::function throws when called, and most tests set no hook. The hook runs
        // before the base call, so its buffer start arrives before this step has logged anything
        // or given its result.
        if (hook)
            hook();
        return SimSelectorDouble::SetSelector();
    }
    // Empty until a test assigns it; the test clears it again before the output is used for
    // anything else.
    std::function<void()> hook;
};

// EnableAudio is the last device call of a successful Enable, so a hook here acts when clock and
// selector are already set.
struct HookedAudioEncoder : SimAudioEncoderDouble
{
    using SimAudioEncoderDouble::SimAudioEncoderDouble;
    LStatus EnableAudio(LAudio_SignalType type, LAudioFormat format) override
    {
        if (hook)
            hook();
        return SimAudioEncoderDouble::EnableAudio(type, format);
    }
    std::function<void()> hook;
};

class XAudioOutTest : public AudioFpgaBoard
{
protected:
    // The queue has to be attached before a test acts, because events are read back from it. The
    // validator's mask has all 32 bits set, so no event bit is masked out.
    XAudioOutTest()
    {
        outEvents.AddEventQueue(&queue);
        queue.RegisterValidator(new XEventValidator(&out, 0xFFFFFFFFu));
    }
    // Runs before the members are destroyed. The queue is declared after out and outEvents and so
    // goes first; without the removal the manager would still refer to it while out is destroyed.
    ~XAudioOutTest() override { outEvents.RemoveEventQueue(&queue); }

    // Returns the waiting event codes in the order they are taken from the queue and leaves it
    // empty; with nothing waiting the result is an empty vector.
    std::vector<unsigned int> Events()
    {
        std::vector<unsigned int> codes;
        const void* source = nullptr;
        unsigned int code = 0;
        // The timeout of 0 means no waiting: an event counts only if it is already queued when the
        // tested call has returned.
        while (queue.WaitForNextEvent(0, source, code) == 0)
            codes.push_back(code);
        return codes;
    }
    // The output with its encoder, clock, selector and, when asked, the
    // basic requester calling it back.
    void Wire(bool withRequester)
    {
        if (withRequester)
        {
            // The callback is a static function, so &out goes along as the context by which it
            // finds this output.
            requester = MakeRequester(false, XAudioOut::RequesterEventCallback, &out);
            // A failing ASSERT in this helper leaves Wire, not the test that called it.
            ASSERT_EQ(LStatus_OK, out.SetRequester(requester));
        }
        ASSERT_EQ(LStatus_OK, out.SetClock(&clock));
        ASSERT_EQ(LStatus_OK, out.SetSelector(&selector));
        ASSERT_EQ(LStatus_OK, out.AddEncoder(&encoder));
    }

    // The order of declaration matters from here on: the core takes os and outEvents, the services
    // take the core, and out takes the services. The log likewise comes before the doubles that
    // receive it.
    OsServices& os = hmcBoard.os;
    XEventNotificationMgr outEvents{os};
    XServicesCore outCore{nullptr, &os, nullptr, nullptr, &outEvents, nullptr};
    XServices outServices{&outCore, nullptr, nullptr, nullptr};
    XAudioOut out{outServices, 0, "AudioOut0"};
    XEventQueue queue{os};
    SimCallLog log;
    // The frequency 6144999 shows how the output converts to the clock's unit: the clock is given
    // 6144, so the division by 1000 drops the remainder, where rounding would give 6145. Type 2
    // stands first and is the one Enable takes when none was chosen.
    HookedAudioEncoder encoder{log, "aenc", {2, 3}, {sc_uiFormat}, 6144999};
    SimPixClockDouble clock{log};
    HookedSelector selector{log};
    // Stays null after Wire(false).
    XDevAudioRequesterFpga* requester = nullptr;
};

// The encoder goes off before the clock. An Enable refused in the idle state makes these calls
// too, while a Disable in the stopped state makes none.
const std::vector<std::string> sc_aoDisableCalls = {"aenc.DisableAudio", "clock.Disable"};


// The rows run on one output, each from the state the row before left, so a row can't be moved or
// removed without checking those after it.
TEST_F(XAudioOutTest, StateMachine)
{
    Wire(true);
    const LAudioFormat format = static_cast<LAudioFormat>(sc_uiFormat);
    // The encoder names its frequency before the clock is set, and it is enabled last, once clock
    // and selector are ready. 0x10A is sc_uiFormat as the doubles log it.
    const std::vector<std::string> enableCalls = {"aenc.GetClockFreq 0x10A", "clock.SetFreq 6144",
                                                  "selector.SetSelector", "aenc.EnableAudio 2 0x10A"};
    // Holds an action and what must be seen after it. An empty events or calls list is an
    // expectation too: the step must cause none.
    struct SStep
    {
        const char* name;
        std::function<LStatus()> run;
        LStatus result;
        LAudio_State state;
        std::vector<unsigned int> events;
        std::vector<std::string> calls;
    };
    // Follow the buffers to see the expected events. Linear(0) is used up by the first start, so
    // the next one reports OUT_OF_BUFFER. Linear(1), queued while playing, survives the stop, the
    // same-size attributes and a Disable, so the later restart reports STARTED alone. The restart
    // after that has nothing new and reports OUT_OF_BUFFER before STARTED. With the requester,
    // size 200 is refused; 4096 again keeps the stopped state, and 2048 falls back to idle.
    const std::vector<SStep> steps = {
        {"buffer before the attributes", [&] { return out.SetBuffer(*Linear(0), 0, 0); }, LStatus_OK,
         LAudio_State_IDLE, {}, {}},
        {"size refused by the requester", [&] { return out.SetBufferAttributes(format, 200); },
         LStatus_INVALID_PARAM, LAudio_State_IDLE, {}, {}},
        {"attributes: the earlier buffer does not count", [&] { return out.SetBufferAttributes(format, 4096); },
         LStatus_OK, LAudio_State_IDLE, {}, {}},
        {"Enable while idle", [&] { return out.Enable(); }, LStatus_FAIL, LAudio_State_IDLE, {}, sc_aoDisableCalls},
        {"buffer: ready", [&] { return out.SetBuffer(*Linear(0), 0, 0); }, LStatus_OK, LAudio_State_READY,
         {LAudioOut_Event_STATE_CHANGED}, {}},
        {"Enable: start pending", [&] { return out.Enable(); }, LStatus_OK, LAudio_State_START_PENDING,
         {LAudioOut_Event_START_PENDING, LAudioOut_Event_STATE_CHANGED}, enableCalls},
        {"first buffer start: playing", [&] { return pump.Fire(0, 1) ? LStatus_OK : LStatus_FAIL; }, LStatus_OK,
         LAudio_State_STARTED, {LAudioOut_Event_STARTED, LAudioOut_Event_STATE_CHANGED}, {}},
        {"buffer start with nothing queued", [&] { return pump.Fire(0, 0) ? LStatus_OK : LStatus_FAIL; },
         LStatus_OK, LAudio_State_STARTED, {LAudioOut_Event_OUT_OF_BUFFER}, {}},
        {"buffer queued", [&] { return out.SetBuffer(*Linear(1), 0, 0); }, LStatus_OK, LAudio_State_STARTED, {}, {}},
        {"attributes while playing", [&] { return out.SetBufferAttributes(format, 4096); }, LStatus_FAIL,
         LAudio_State_STARTED, {}, {}},
        {"Enable while playing stops", [&] { return out.Enable(); }, LStatus_FAIL, LAudio_State_STOPPED,
         {LAudioOut_Event_STOPPED, LAudioOut_Event_STATE_CHANGED}, sc_aoDisableCalls},
        {"same size keeps stopped", [&] { return out.SetBufferAttributes(format, 4096); }, LStatus_OK,
         LAudio_State_STOPPED, {}, {}},
        {"Enable again", [&] { return out.Enable(); }, LStatus_OK, LAudio_State_START_PENDING,
         {LAudioOut_Event_START_PENDING, LAudioOut_Event_STATE_CHANGED}, enableCalls},
        {"Disable while pending", [&] { return out.Disable(); }, LStatus_OK, LAudio_State_STOPPED,
         {LAudioOut_Event_STOPPED, LAudioOut_Event_STATE_CHANGED}, sc_aoDisableCalls},
        {"Disable while stopped", [&] { return out.Disable(); }, LStatus_OK, LAudio_State_STOPPED, {}, {}},
        {"Enable with the buffer still queued", [&] { return out.Enable(); }, LStatus_OK,
         LAudio_State_START_PENDING, {LAudioOut_Event_START_PENDING, LAudioOut_Event_STATE_CHANGED}, enableCalls},
        {"its buffer start: playing", [&] { return pump.Fire(0, 1) ? LStatus_OK : LStatus_FAIL; }, LStatus_OK,
         LAudio_State_STARTED, {LAudioOut_Event_STARTED, LAudioOut_Event_STATE_CHANGED}, {}},
        {"Disable while playing", [&] { return out.Disable(); }, LStatus_OK, LAudio_State_STOPPED,
         {LAudioOut_Event_STOPPED, LAudioOut_Event_STATE_CHANGED}, sc_aoDisableCalls},
        {"same size with nothing queued keeps stopped", [&] { return out.SetBufferAttributes(format, 4096); },
         LStatus_OK, LAudio_State_STOPPED, {}, {}},
        // No new buffer since the last buffer start: the slots play the
        // buffer handed over first again.
        {"Enable without a new buffer", [&] { return out.Enable(); }, LStatus_OK, LAudio_State_START_PENDING,
         {LAudioOut_Event_START_PENDING, LAudioOut_Event_STATE_CHANGED}, enableCalls},
        {"its buffer start finds nothing new: playing", [&] { return pump.Fire(0, 1) ? LStatus_OK : LStatus_FAIL; },
         LStatus_OK, LAudio_State_STARTED,
         {LAudioOut_Event_OUT_OF_BUFFER, LAudioOut_Event_STARTED, LAudioOut_Event_STATE_CHANGED}, {}},
        {"Disable after the restart", [&] { return out.Disable(); }, LStatus_OK, LAudio_State_STOPPED,
         {LAudioOut_Event_STOPPED, LAudioOut_Event_STATE_CHANGED}, sc_aoDisableCalls},
        {"another size: idle", [&] { return out.SetBufferAttributes(format, 2048); }, LStatus_OK,
         LAudio_State_IDLE, {LAudioOut_Event_STATE_CHANGED}, {}},
    };
    for (const SStep& step : steps)
    {
        SCOPED_TRACE(step.name);
        // Googletest allows one capture of standard output at a time, so it is closed again within
        // the same row.
        testing::internal::CaptureStdout();
        EXPECT_EQ(step.result, step.run());
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(step.state, out.GetState());
        // Order counts as well: the specific event, such as STARTED, comes before STATE_CHANGED.
        EXPECT_EQ(step.events, Events());
        EXPECT_EQ(step.calls, log.Take());
        // After every Disable the next Enable takes the default type again.
        if (step.state == LAudio_State_STOPPED || step.state == LAudio_State_IDLE)
        {
            EXPECT_EQ(LAudio_SignalType_INVALID, out.GetSignalType());
        }
        else if (step.state == LAudio_State_START_PENDING)
        {
            // No test step chose a type, so 2 comes from Enable itself. Rows ending ready or
            // playing check no type.
            EXPECT_EQ(2u, static_cast<uint32_t>(out.GetSignalType()));
        }
    }
    EXPECT_EQ(XDevAudioRequesterFpga::eStateOff, requester->GetState());
}

// The requester starts reading the first buffer as soon as it is enabled: its
// first buffer start may come while the selector and encoder are still being
// set up, from the ready and from the stopped state.
TEST_F(XAudioOutTest, FirstBufferStartDuringEnableStartsPlaying)
{
    Wire(true);
    const LAudioFormat format = static_cast<LAudioFormat>(sc_uiFormat);
    ASSERT_EQ(LStatus_OK, out.SetBufferAttributes(format, 4096));
    // Called from inside Enable on the same thread, so the output gets its callback before Enable
    // has returned.
    const auto bufferStart = [&] { EXPECT_TRUE(pump.Fire(0, 1)); };
    // Points at the hook member of a double, so the loop can set and clear it without knowing
    // which double it is.
    struct SCase
    {
        const char* name;
        std::function<void()>* hook;
    };
    const SCase cases[] = {{"during the selector step", &selector.hook},
                           {"during the encoder step", &encoder.hook},
                           {"during the selector step, restarting", &selector.hook},
                           {"during the encoder step, restarting", &encoder.hook}};
    for (const SCase& row : cases)
    {
        SCOPED_TRACE(row.name);
        // A fresh buffer for each row: without it the start would report OUT_OF_BUFFER ahead of
        // STARTED and the event list below would not match.
        ASSERT_EQ(LStatus_OK, out.SetBuffer(*Linear(0), 0, 0));
        // Drops what SetBuffer posted, such as the change to ready in the first row.
        Events();
        *row.hook = bufferStart;
        // Checked after the capture, since a failure message printed during it would end up in the
        // captured text. The failing start value shows up if Enable did not run.
        LStatus result = LStatus_FAIL;
        Captured([&] { result = out.Enable(); });
        EXPECT_EQ(LStatus_OK, result);
        *row.hook = nullptr;
        // Enable finishes after the buffer start here, so it must not put the state back to
        // START_PENDING.
        EXPECT_EQ(LAudio_State_STARTED, out.GetState());
        // The pending pair must come first although the start arrived in the middle of Enable. The
        // extra parentheses keep the commas in the braces from splitting the macro's arguments.
        EXPECT_EQ((std::vector<unsigned int>{LAudioOut_Event_START_PENDING, LAudioOut_Event_STATE_CHANGED,
                                             LAudioOut_Event_STARTED, LAudioOut_Event_STATE_CHANGED}),
                  Events());
        // Later buffer starts keep it playing and report only what is missing.
        EXPECT_TRUE(pump.Fire(0, 0));
        EXPECT_EQ(LAudio_State_STARTED, out.GetState());
        // The hook's start used up the row's one buffer, so this start finds none.
        EXPECT_EQ(std::vector<unsigned int>{LAudioOut_Event_OUT_OF_BUFFER}, Events());
        EXPECT_EQ(LStatus_OK, out.Disable());
        EXPECT_EQ(LAudio_State_STOPPED, out.GetState());
        log.Take();
    }
}

// A failed Enable switches off what it started (encoder, requester, clock)
// whatever state it started from, leaves that state with no event and returns
// the first failure; a later buffer start reports nothing.
TEST_F(XAudioOutTest, FailedEnableSwitchesOffWhatItStarted)
{
    Wire(true);
    const LAudioFormat format = static_cast<LAudioFormat>(sc_uiFormat);
    ASSERT_EQ(LStatus_OK, out.SetBufferAttributes(format, 4096));
    ASSERT_EQ(LStatus_OK, out.SetBuffer(*Linear(0), 0, 0));
    // Names the double and the operation that is made to fail, with the calls expected up to and
    // after that failure.
    struct SCase
    {
        const char* name;
        bool fromStopped;
        SimRecorder* device;
        const char* operation;
        std::vector<std::string> calls;
    };
    // The three lists are the normal enable sequence cut off after the failing call, then the same
    // two switch-off calls. DisableAudio is expected even here, where EnableAudio was not reached.
    const std::vector<std::string> selectorFails = {"aenc.GetClockFreq 0x10A", "clock.SetFreq 6144",
                                                    "selector.SetSelector", "aenc.DisableAudio", "clock.Disable"};
    const std::vector<std::string> encoderFails = {"aenc.GetClockFreq 0x10A", "clock.SetFreq 6144",
                                                   "selector.SetSelector", "aenc.EnableAudio 2 0x10A",
                                                   "aenc.DisableAudio", "clock.Disable"};
    const std::vector<std::string> clockFails = {"aenc.GetClockFreq 0x10A", "clock.SetFreq 6144",
                                                 "aenc.DisableAudio", "clock.Disable"};
    // The ready rows must come first: a failed Enable leaves the output ready for the second row,
    // but once it has been stopped nothing here makes it ready again.
    const SCase cases[] = {
        {"selector, from ready", false, &selector, "SetSelector", selectorFails},
        {"encoder, from ready", false, &encoder, "EnableAudio", encoderFails},
        {"selector, from stopped", true, &selector, "SetSelector", selectorFails},
        {"encoder, from stopped", true, &encoder, "EnableAudio", encoderFails},
        {"clock, from stopped", true, &clock, "SetFreq", clockFails},
    };
    for (const SCase& row : cases)
    {
        SCOPED_TRACE(row.name);
        // Taken by the third row alone; the later rows find the output still stopped, because the
        // failed Enable left it so.
        if (row.fromStopped && out.GetState() != LAudio_State_STOPPED)
        {
            LStatus enabled = LStatus_FAIL;
            LStatus disabled = LStatus_FAIL;
            Captured([&] {
                enabled = out.Enable();
                disabled = out.Disable();
            });
            EXPECT_EQ(LStatus_OK, enabled);
            EXPECT_EQ(LStatus_OK, disabled);
        }
        const LAudio_State before = out.GetState();
        // The detour through Enable and Disable leaves events and calls behind, which would
        // otherwise count against the failing Enable.
        Events();
        log.Take();
        // Set after the detour, whose own Enable has to succeed.
        row.device->SetResult(row.operation, LStatus_HARDWARE_MALFUNCTION);
        LStatus result = LStatus_OK;
        Captured([&] { result = out.Enable(); });
        EXPECT_EQ(LStatus_HARDWARE_MALFUNCTION, result);
        // Restored so that the next row meets just its own failure.
        row.device->SetResult(row.operation, LStatus_OK);
        EXPECT_EQ(row.calls, log.Take());
        EXPECT_EQ(before, out.GetState());
        EXPECT_EQ(XDevAudioRequesterFpga::eStateOff, requester->GetState());
        EXPECT_EQ(LAudio_SignalType_INVALID, out.GetSignalType());
        // The requester no longer plays: its buffer starts report nothing.
        Captured([&] {
            // Both values of the second argument are fired, and the results are ignored; what
            // matters is that no event follows.
            pump.Fire(0, 1);
            pump.Fire(0, 0);
        });
        EXPECT_TRUE(Events().empty());
    }
}

// Covers the output with no requester: size 200, refused in StateMachine, is accepted here, while
// the format is still checked.
TEST_F(XAudioOutTest, WithoutRequesterAnySizeAndDeviceFailures)
{
    Wire(false);
    const LAudioFormat format = static_cast<LAudioFormat>(sc_uiFormat);
    // The format is the reason for this refusal: the same size passes in the next call with the
    // format the encoder lists.
    EXPECT_EQ(LStatus_INVALID_PARAM, out.SetBufferAttributes(LAudioFormat_Pcm_1Ch_16Bit_44100Hz, 200));
    EXPECT_EQ(LStatus_OK, out.SetBufferAttributes(format, 200));
    EXPECT_EQ(LStatus_OK, out.SetBuffer(*Linear(0), 0, 0));
    EXPECT_EQ(LAudio_State_READY, out.GetState());
    LAudioFormat got = LAudioFormat_Invalid;
    unsigned int size = 0;
    EXPECT_EQ(LStatus_OK, out.GetBufferAttributes(got, size));
    EXPECT_EQ(format, got);
    EXPECT_EQ(200u, size);
    // Removes the events of becoming ready, so the emptiness check below speaks for the failed
    // Enable alone.
    Events();

    // A failing device leaves the output disabled with its own failure.
    encoder.SetResult("EnableAudio", LStatus_HARDWARE_MALFUNCTION);
    testing::internal::CaptureStdout();
    EXPECT_EQ(LStatus_HARDWARE_MALFUNCTION, out.Enable());
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(LAudio_State_READY, out.GetState());
    EXPECT_EQ((std::vector<std::string>{"aenc.GetClockFreq 0x10A", "clock.SetFreq 6144", "selector.SetSelector",
                                        "aenc.EnableAudio 2 0x10A", "aenc.DisableAudio", "clock.Disable"}),
              log.Take());
    EXPECT_TRUE(Events().empty());

    // Requester reports outside 2 and 32 change nothing.
    const std::string printed = Captured([&] { XAudioOut::RequesterEventCallback(&out, LAudioOut_Event_STOPPED); });
    // The number at the end is LAudioOut_Event_STOPPED, the code just passed in.
    EXPECT_NE(std::string::npos, printed.find("XAudioOut: Unhandled event from audio requester: 4"));
    // A null context must be tolerated; the event check below also shows that it posted no
    // STARTED.
    XAudioOut::RequesterEventCallback(nullptr, LAudioOut_Event_STARTED);
    XAudioOut::RequesterEventCallback(&out, LAudioOut_Event_OUT_OF_BUFFER);
    // One event from three reports: STOPPED was merely printed, the null context had no output to
    // report to, and OUT_OF_BUFFER is passed on without a change of state.
    EXPECT_EQ(std::vector<unsigned int>{LAudioOut_Event_OUT_OF_BUFFER}, Events());
    EXPECT_EQ(LAudio_State_READY, out.GetState());
}

// Connects the encoders by hand instead of calling Wire, because the first checks need an output
// that has none.
TEST_F(XAudioOutTest, SignalTypesAndEncoders)
{
    EXPECT_EQ(LStatus_FAIL, out.SetSignalType(XAudioOut::sc_eDefaultSignalType)); // no encoder
    EXPECT_EQ(LStatus_FAIL, out.SetBufferAttributes(static_cast<LAudioFormat>(sc_uiFormat), 4096));
    LAudioFormat format = LAudioFormat_Invalid;
    EXPECT_EQ(LStatus_FAIL, out.EnumSupportedAudioFormat(0, format));
    EXPECT_EQ(LStatus_INVALID_PARAM, out.AddEncoder(nullptr));
    // Not an audio encoder, so AddEncoder must refuse it just as it refuses null.
    SimEncoderDouble videoOnly(log, "venc", {1});
    EXPECT_EQ(LStatus_INVALID_PARAM, out.AddEncoder(&videoOnly));
    EXPECT_EQ(LStatus_INVALID_PARAM, out.SetRequester(nullptr));
    EXPECT_EQ(LStatus_INVALID_PARAM, out.SetClock(nullptr));
    EXPECT_EQ(LStatus_INVALID_PARAM, out.SetSelector(nullptr));
    // Shares type 3 with the first encoder, to show how the joined list treats a duplicate.
    SimAudioEncoderDouble second(log, "aenc2", {3, 7}, {sc_uiFormat});
    ASSERT_EQ(LStatus_OK, out.AddEncoder(&encoder));
    ASSERT_EQ(LStatus_OK, out.AddEncoder(&second));
    EXPECT_EQ(LAudio_SignalType_INVALID, out.GetSignalType()); // adding chooses none
    // 2 and 3 come from the first encoder and 7 from the second, whose 3 is not listed again;
    // index 3 is therefore already past the end.
    const uint32_t listed[] = {2, 3, 7};
    for (unsigned int i = 0; i < 3; ++i)
    {
        LAudio_SignalType type = LAudio_SignalType_INVALID;
        EXPECT_EQ(LStatus_OK, out.GetSignalType(i, &type));
        EXPECT_EQ(listed[i], static_cast<uint32_t>(type));
    }
    LAudio_SignalType type = LAudio_SignalType_INVALID;
    EXPECT_EQ(LStatus_NO_MORE_DATA, out.GetSignalType(3, &type));
    EXPECT_EQ(LStatus_INVALID_PARAM, out.GetSignalType(0, nullptr));
    // 7 is already in the list, at index 2, when it is offered again.
    EXPECT_EQ(LStatus_INVALID_PARAM, out.AddSignalType(static_cast<LAudio_SignalType>(7)));

    // current is the type expected after the call, so a refused row also shows that the earlier
    // choice stands.
    struct SCase
    {
        uint32_t type;
        LStatus result;
        uint32_t current;
    };
    // 9 belongs to neither encoder and leaves 7 in place. 1 is accepted but does not become the
    // current type itself: it resolves to 2, the first in the list.
    const SCase cases[] = {{7, LStatus_OK, 7}, {9, LStatus_FAIL, 7}, {3, LStatus_OK, 3}, {1, LStatus_OK, 2}};
    for (const SCase& row : cases)
    {
        SCOPED_TRACE(row.type);
        EXPECT_EQ(row.result, out.SetSignalType(static_cast<LAudio_SignalType>(row.type)));
        EXPECT_EQ(row.current, static_cast<uint32_t>(out.GetSignalType()));
    }
    // Starts at a value the call must overwrite. The expected 1 is not the place of type 7 in the
    // joined list, which is 2.
    unsigned int index = 9;
    EXPECT_EQ(LStatus_OK, out.ValidateSignalType(static_cast<LAudio_SignalType>(7), index));
    EXPECT_EQ(1u, index);
    // Both encoders list the same single format, so this result does not depend on which of them
    // is current.
    EXPECT_EQ(LStatus_OK, out.EnumSupportedAudioFormat(0, format));
    EXPECT_EQ(sc_uiFormat, static_cast<uint32_t>(format));
}

} // namespace XAudioOutTests
