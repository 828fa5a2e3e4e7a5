// Interrupts, InfoFrames and status text of the FPGA video decoders over the
// decoder block model: lock and loss events with and without notification,
// a stuck status, the stability rule of boards that filter hot-plug events,
// the pin callback, the firmware gates of the interrupt operations, the AVI
// readers behind the detection cache and the error-counter text per member.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "FpgaDecoderBoard.h"
#include "SimIoPin.h"

namespace
{

// Drives one FPGA decoder at a time against a modelled decoder block, raising status bits or
// choosing a firmware version and then checking what the decoder reports. MakeDetected gives the
// usual starting point, a decoder whose detection cache is filled, and Cached tells whether a
// later event has dropped that cache. The effects are read back from the model's status, the bus
// log, the printed text and the fixture's sourceChanges counter. Table-driven tests build a new
// decoder for each case, while the block model stays the same object for the whole test.
class XDevDecoderFpgaInterruptTest : public FpgaDecoderBoard
{
protected:
    // A member with a detected 1080p60 source in its cache.
    XDevDecoderFpga& MakeDetected(EMember member = eDaz1, uint16_t kind = sc_usDaz1FpgaPort,
                                  unsigned int version = 0x1A3)
    {
        XDevDecoderFpga& d = MakeMember(member, kind, version);
        EXPECT_TRUE(d.IsValid()) << made;
        // The block and the receiver are given the same timing before DetectSource runs, so both
        // sources of information describe one signal.
        block.SetTiming(Hdmi1080p60());
        receiver.SetDetected(Hdmi1080p60(), 1, 1);
        int valid = 0, detected = 0;
        tagLVideo_VidParam timing = {};
        EXPECT_EQ(LStatus_OK, Quiet([&] { return d.DetectSource(valid, detected, timing); }));
        EXPECT_EQ(1, valid);
        // Zeroed last, so that a test counts only the notifications that come after the detection.
        sourceChanges = 0;
        return d;
    }
    // Only the status matters here: LStatus_OK means the decoder still holds detected parameters,
    // and the timing itself is dropped.
    bool Cached(XDevDecoderFpga& d)
    {
        tagLVideo_VidParam timing = {};
        return d.GetDetectedVideoParameters(timing) == LStatus_OK;
    }
};

// An event must be cleared and must drop the cache whether or not it is announced; the notify
// argument decides only about the message and the callback.
TEST_F(XDevDecoderFpgaInterruptTest, EventsReportedByNotify)
{
    struct SCase
    {
        const char* name;
        // Taken together with the stuck status test, bits 0 and 1 report a loss and bits 2 and 3 a
        // lock. So 0x05 holds one of each and gives "Unlocked & Locked", while 0x08 gives "Locked"
        // alone.
        uint8_t status;
        int notify;
        // Null when no text may appear. The expected number of source change callbacks is derived
        // from it as well, because text and callback go together.
        const char* message;
        int changed;
    };
    const SCase cases[] = {
        {"lost and locked", 0x05, 1, "Fpga0\t\tVideo source changed (Unlocked & Locked)\n", 1},
        {"locked", 0x08, 1, "Fpga0\t\tVideo source changed (Locked)\n", 1},
        {"lost", 0x02, 1, "Fpga0\t\tVideo source changed (Unlocked)\n", 1},
        {"lost and locked, silent", 0x05, 0, nullptr, 1},
        {"nothing", 0x00, 1, nullptr, 0},
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Built anew for each case, since the previous event may have dropped the cache that the
        // next case must start with.
        XDevDecoderFpga& d = MakeDetected();
        block.RaiseStatus(c.status);
        // Neither -1 is an expected result, so an output that HandleInterrupt fails to write shows
        // up as a failure.
        int changed = -1, other = -1;
        std::string out;
        EXPECT_EQ(LStatus_OK, Run([&] { return d.HandleInterrupt(c.notify, 7, &changed, &other); }, out));
        EXPECT_EQ(c.changed, changed);
        EXPECT_EQ(0, other);
        EXPECT_EQ(0, block.GetStatus());
        // With notify at 0 the cache is still dropped, so the next reader does not get the timing
        // of a signal that has changed.
        EXPECT_EQ(c.changed == 0, Cached(d));
        EXPECT_EQ(c.message != nullptr ? 1 : 0, sourceChanges);
        if (c.message != nullptr)
            EXPECT_NE(std::string::npos, out.find(c.message)) << out;
        else
            EXPECT_EQ(std::string::npos, out.find("Video source changed")) << out;
    }
}

// A status that comes back after every clear must not hold the handler in an endless loop. It
// makes three rounds of read and clear, then returns LStatus_OK and reports the event once, not
// once per round.
TEST_F(XDevDecoderFpgaInterruptTest, StuckStatusIsClearedAtMostThreeTimes)
{
    XDevDecoderFpga& d = MakeDetected();
    block.SetStuckStatus(0x04);
    // Construction and detection use the same status register, so the counts are taken as
    // differences from here.
    const int clears = block.GetStatusClears();
    const int reads = block.GetStatusReads();
    int changed = 0;
    std::string out;
    EXPECT_EQ(LStatus_OK, Run([&] { return d.HandleInterrupt(1, 0, &changed, nullptr); }, out));
    EXPECT_EQ(3, block.GetStatusClears() - clears);
    EXPECT_EQ(3, block.GetStatusReads() - reads);
    EXPECT_EQ(1, changed);
    EXPECT_EQ(1, sourceChanges);
    // Equal first and last positions mean the text is not repeated. They would also be equal if it
    // were absent, which the callback count of 1 above rules out.
    EXPECT_EQ(out.find("(Locked)"), out.rfind("(Locked)")) << out;
    EXPECT_FALSE(Cached(d));
}

TEST_F(XDevDecoderFpgaInterruptTest, HotPlugFilterBoardsWaitForStability)
{
    struct SCase
    {
        const char* name;
        EMember member;
        uint16_t kind;
        unsigned int version;
        const char* pcb;
        // Time put on the simulated clock when the interrupt arrives. The limit lies at exactly
        // 1000 ms: 999 is ignored and 1000 is handled.
        uint64_t nowMs;
        bool handled;
    };
    const SCase cases[] = {
        {"filter board at 999 ms", eDaz1, sc_usDaz1FpgaPort, 0x1A3, "", 999, false},
        {"filter board at 1000 ms", eDaz1, sc_usDaz1FpgaPort, 0x1A3, "", 1000, true},
        {"Brisa at 500 ms", eBrisa, sc_usBrisaIn, 0x10C02, "", 500, false},
        {"Ostrel40 at 500 ms", eOstrel40, sc_usOstrel40, 0x1, "", 500, false},
        {"board without the filter", eDaz1, sc_usDaz1FpgaPort, 0x1A3, "5318-02", 500, true},
        {"DevKit has no stability rule", eDevKit, sc_usPellHdmiIn, 0x101A2, "", 500, true},
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The length passed includes the terminating zero, hence the + 1. The number is set before
        // the decoder is built on that board.
        ASSERT_EQ(LStatus_OK, context.m_poBoard->SetPcbNumber(static_cast<uint32_t>(strlen(c.pcb) + 1), c.pcb));
        XDevDecoderFpga& d = MakeMember(c.member, c.kind, c.version);
        ASSERT_TRUE(d.IsValid()) << made;
        // The clock takes nanoseconds, so 1000 ms becomes 1000000000. It is a named object so that
        // the time holds until the end of the pass.
        SimClock early(c.nowMs * 1000000ull);
        block.RaiseStatus(0x01);
        const int reads = block.GetStatusReads();
        int changed = -1;
        std::string out;
        EXPECT_EQ(LStatus_OK, Run([&] { return d.HandleInterrupt(1, 0, &changed, nullptr); }, out));
        EXPECT_EQ(c.handled ? 1 : 0, d.IsStableState());
        EXPECT_EQ(c.handled ? 1 : 0, changed);
        // An ignored interrupt must not even read the status register.
        EXPECT_EQ(c.handled, block.GetStatusReads() != reads);
        // The ignored event stays pending at 0x01 instead of being lost, so it can still be
        // serviced once the board is stable.
        EXPECT_EQ(c.handled ? 0 : 0x01, block.GetStatus());
        EXPECT_EQ(!c.handled,
                  out.find("Fpga0\t\tExternal decoder not stable (interrupt ignored)\n") != std::string::npos)
            << out;
        // The block serves all the cases, and one that ignored its interrupt ends with 0x01 still
        // pending.
        block.RaiseStatus(0);
        block.SetStuckStatus(0);
    }
}

TEST_F(XDevDecoderFpgaInterruptTest, PinCallbackRunsTheGate)
{
    XDevDecoderFpga& d = MakeDetected();
    SimIoPin pin(board.m_oHmcBoard.os, "DecIrq");
    const XIoPin::EPinState high = XIoPin::eStateHigh;
    // The first argument is the decoder passed as the callback's context. A null one yields 0, and
    // so does a decoder with nothing pending.
    EXPECT_EQ(0, XDevDecoderFpga::ReceiveVinEventInterrupt(nullptr, pin, high));
    EXPECT_EQ(0, XDevDecoderFpga::ReceiveVinEventInterrupt(&d, pin, high));
    block.RaiseStatus(0x04);
    // Quiet is used with callables that yield an LStatus, so the result is cast. Here 1 means that
    // an event was handled and is not a status code.
    EXPECT_EQ(1, Quiet([&] { return static_cast<LStatus>(XDevDecoderFpga::ReceiveVinEventInterrupt(&d, pin, high)); }));
    EXPECT_EQ(1, sourceChanges);
    // Held off while detection runs: the status waits.
    d.SetIgnoreInterruptState(1);
    block.RaiseStatus(0x01);
    EXPECT_EQ(0, XDevDecoderFpga::ReceiveVinEventInterrupt(&d, pin, high));
    EXPECT_EQ(0x01, block.GetStatus());
    // Released: what arrived meanwhile is serviced and notified.
    Quiet([&] { return static_cast<LStatus>(d.SetIgnoreInterruptState(0)); });
    EXPECT_EQ(0, block.GetStatus());
    EXPECT_EQ(2, sourceChanges);
    // The receiver's own report.
    EXPECT_EQ(1, d.ReceiveEventInterruptExternal());
    // This path notifies although the block has no status pending; it was checked to be 0 above.
    EXPECT_EQ(3, sourceChanges);
}

TEST_F(XDevDecoderFpgaInterruptTest, InterruptOperationGates)
{
    struct SCase
    {
        const char* name;
        EMember member;
        uint16_t kind;
        unsigned int version;
        // Kept apart because a Daz1 decoder on another FPGA may clear but not enable. The enable
        // flag also covers DisableInterrupts, which has the same gate.
        bool clear, enable;
    };
    const SCase cases[] = {
        {"DevKit at 0x101A1", eDevKit, sc_usPellHdmiIn, 0x101A1, false, false},
        {"DevKit at 0x101A2", eDevKit, sc_usPellHdmiIn, 0x101A2, true, true},
        {"Daz1-DVO at 0x2006A", eDaz1, sc_usDaz1Dvo, 0x2006A, false, false},
        {"Daz1-DVO at 0x2006B", eDaz1, sc_usDaz1Dvo, 0x2006B, true, true},
        {"Daz1 FPGA port", eDaz1, sc_usDaz1FpgaPort, 0x10, true, true},
        {"Daz1 decoder on another FPGA", eDaz1, sc_usBrisaIn, 0x10C02, true, false},
        {"Ostrel40", eOstrel40, sc_usOstrel40, 0x1, true, true},
        {"Brisa", eBrisa, sc_usBrisaIn, 0x1, true, true},
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        XDevDecoderFpga& d = MakeMember(c.member, c.kind, c.version);
        // Construction clears and then enables the interrupts, so a refusal of either one leaves
        // the decoder invalid. The operations below are still called on such a decoder.
        EXPECT_EQ(c.clear && c.enable, d.IsValid() != 0);
        const struct
        {
            const char* name;
            bool allowed;
            LStatus (XDevDecoderFpga::*call)();
        } operations[] = {{"ClearInterrupts", c.clear, &XDevDecoderFpga::ClearInterrupts},
                          {"EnableInterrupts", c.enable, &XDevDecoderFpga::EnableInterrupts},
                          {"DisableInterrupts", c.enable, &XDevDecoderFpga::DisableInterrupts}};
        for (const auto& op : operations)
        {
            SCOPED_TRACE(op.name);
            // Construction and the previous operation have left entries in the log; without this
            // the last check would count them.
            board.m_oBus.ClearLog();
            std::string out;
            const LStatus status = Run([&] { return (d.*op.call)(); }, out);
            EXPECT_EQ(op.allowed ? LStatus_OK : LStatus_FAIL, status);
            const std::string refusal =
                std::string("Fpga0\t\t(Fpga0) ") + op.name + " should not be call with previous FPGA version !\n";
            EXPECT_EQ(!op.allowed, out.find(refusal) != std::string::npos) << out;
            // A refused operation must stop before it touches the bus, not merely return
            // LStatus_FAIL.
            EXPECT_EQ(op.allowed, !board.m_oBus.GetLog().empty());
        }
    }
}

TEST_F(XDevDecoderFpgaInterruptTest, AviReadersNeedADetectedSource)
{
    XDevDecoderFpga& d = Make<XDevDecoderFpgaDaz1>(sc_usDaz1FpgaPort, 0x1A3);
    // Filled with 9 so that the zeros expected below prove that the reader cleared the type and
    // length itself.
    tagLVideoIn_InfoFrameHeader header{9, 9, 9};
    EXPECT_EQ(LStatus_OK, d.ReadAviInfoFrameHeader(header));
    EXPECT_EQ(0u, header.uiType);
    EXPECT_EQ(0u, header.uiLength);
    unsigned char data[13] = {0x55};
    EXPECT_EQ(LStatus_OK, d.ReadAviInfoFrameData(13, data));
    EXPECT_EQ(0x55, data[0]); // not asked of the receiver

    XDevDecoderFpga& detected = MakeDetected();
    // Type 2 with 13 data bytes identifies an AVI InfoFrame. The data read below replaces the 0x55
    // marker, which shows that the receiver is now asked.
    ASSERT_EQ(LStatus_OK, detected.ReadAviInfoFrameHeader(header));
    EXPECT_EQ(2u, header.uiType);
    EXPECT_EQ(13u, header.uiLength);
    EXPECT_EQ(LStatus_OK, detected.ReadAviInfoFrameData(13, data));
    EXPECT_EQ(0x00, data[0]);

    // Built directly, with null for the last three arguments. Both readers then answer
    // LStatus_UNSUPPORTED, unlike a decoder that merely has no detected source, which answers
    // LStatus_OK.
    XDevDecoderFpgaDaz1 alone(services, *board.m_poFpga, *brg, sc_uiDecBase, sc_ucDecFpga, board.m_oI2c, &vin, nullptr,
                              nullptr, nullptr);
    EXPECT_EQ(LStatus_UNSUPPORTED, Quiet([&] { return alone.ReadAviInfoFrameHeader(header); }));
    EXPECT_EQ(LStatus_UNSUPPORTED, Quiet([&] { return alone.ReadAviInfoFrameData(13, data); }));
}

TEST_F(XDevDecoderFpgaInterruptTest, StateTextPerMemberAndFirmware)
{
    const std::string header = "\nFpga0 |-Bridge [0] \t Timing monitor error counter(s) : ";
    struct SCase
    {
        const char* name;
        EMember member;
        uint16_t kind;
        unsigned int version;
        // Empty where the firmware has no counters to show; in that case GetState must not access
        // the bus either.
        std::string text;
    };
    const SCase cases[] = {
        {"Daz1 at 0x1A2", eDaz1, sc_usDaz1FpgaPort, 0x1A2, ""},
        {"Daz1 at 0x1A3", eDaz1, sc_usDaz1FpgaPort, 0x1A3,
         header + "Horizontal = 001, Vertical = 002, Uncorrectable = 123"},
        {"DevKit at 0x101A1", eDevKit, sc_usPellHdmiIn, 0x101A1, ""},
        {"DevKit at 0x101AE", eDevKit, sc_usPellHdmiIn, 0x101AE, header + "Horizontal = 001"},
        {"DevKit at 0x101AF", eDevKit, sc_usPellHdmiIn, 0x101AF,
         header + "Horizontal = 001, Vertical = 002, Uncorrectable = 123"},
        {"Ostrel40", eOstrel40, sc_usOstrel40, 0x1, header + "Horizontal = 001, Vertical = 001, Uncorrectable = 001"},
        {"Brisa at 0x10E98", eBrisa, sc_usBrisaIn, 0x10E98, ""},
        {"Brisa at 0x10EB2", eBrisa, sc_usBrisaIn, 0x10EB2, header + "Horizontal = 001"},
        {"Brisa at 0x10EB3", eBrisa, sc_usBrisaIn, 0x10EB3,
         header + "Horizontal = 001, Vertical = 002, Uncorrectable = 123"},
    };
    // Three different values, so that swapped counters would show. Ostrel40 prints 001 three times
    // because its three counter addresses are one register.
    block.SetErrorCounters(1, 2, 123);
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        XDevDecoderFpga& d = MakeMember(c.member, c.kind, c.version);
        board.m_oBus.ClearLog();
        EXPECT_EQ(c.text, std::string(static_cast<const char*>(d.GetState())));
        EXPECT_EQ(c.text.empty(), board.m_oBus.GetLog().empty());
    }
}

} // namespace
