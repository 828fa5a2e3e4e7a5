// The run command's client session: the streaming server given on the
// command line runs as its own process over the stand-in libraries on a
// stand-in board description, and this program is its remote client over the
// server channel. Each step prints one line (command, status, what came back)
// and what it expected; the first step that gives anything else ends the
// session with status 1.
//
//   pavoClientSession <pavoServer> <folder>
#include <unistd.h>

#include <cinttypes>
#include <cstdio>
#include <string>
#include <vector>

#include "AurivoxStandIn.h"
#include "PAVOFrameRecords.h"
#include "PAVOProtocol.h"
#include "PAVOVideoInRecords.h"
#include "PavoRemoteSession.h"

namespace
{
// Passed to the session as the limit of one wait, for the channel to connect or for the next
// chunk, so the session as a whole may take longer.
constexpr uint32_t kGuardMs = 60000;
constexpr uint64_t kInput = PAVO_INPUT_ID_BIT | 0x1;
constexpr uint64_t kBuffer = 0x99;
constexpr uint64_t kTarget = 0x55;
// Start writes this address into the board description and CreateFrameBuffer sends it again below.
// The two have to agree, or the server's frames would not land in the memory this program checks.
constexpr uint64_t kBus = 0x40000000ull;
constexpr uint32_t kWidth = 1920;
constexpr uint32_t kHeight = 1080;
// Two bytes a pixel, as the board's 16-bit yuv422 source has them: 1920 pixels make 3840 bytes a
// line, with no padding.
constexpr uint32_t kPitch = kWidth * 2;
// Rounded up to whole 4096-byte pages: 3840 x 1080 is 4147200 bytes, or 1012.5 pages, so the file
// gets 1013 pages, 4149248 bytes.
constexpr size_t kMemoryBytes = (static_cast<size_t>(kPitch) * kHeight + 4095) / 4096 * 4096;
constexpr uint32_t kFrames = 3;

// The source line has to match kWidth, kHeight and kPitch, which the checks below rely on. Start
// appends its clientmemory statement directly to this text, so the last line must keep its line
// break.
const char kBoard[] = R"(# the stand-in board of the run command
board Stand-in capture board
connector in 43 0 HDMI In 0
override
videoin HDMI In 0
source 1920 1080 60 p yuv422 16
)";

typedef PavoRemoteSession::Message Message;
using U = PavoRemoteSession;

// Lets Failed reach the session without a parameter. It points at a local of main, so it is valid
// only while main runs.
PavoRemoteSession* g_poSession = nullptr;

// A step gave something else: what it was, then the server is stopped and
// what it printed follows.
int Failed(const char* step, const std::string& what)
{
    std::printf("FAILED: %s: %s\n", step, what.c_str());
    std::string output;
    // The process id is -1 until the server has been spawned and again after a Stop, so a failed
    // spawn or a failure found after the final Stop does not stop it twice.
    if (g_poSession != nullptr && g_poSession->GetPid() > 0)
    {
        const int status = g_poSession->Stop(output);
        std::printf("pavoServer stopped with status %d; it printed:\n%s", status, output.c_str());
    }
    // Returned to main, not passed to exit(), so that the session's destructor still runs and
    // removes its files.
    return 1;
}

// Sends the command and checks that its reply came next with status 0.
template <typename Record>
bool Command(PavoRemoteSession& session, Record record, uint32_t type, Message& reply, std::string& why)
{
    // The session fills in the record's type and reply flag, so callers leave both zero. It takes
    // whichever message comes next, so a notification still waiting would be taken for the reply
    // and fail the step.
    if (!session.Command(record, type, reply))
    {
        why = "no reply";
        return false;
    }
    // A reply's type is its command's plus one, so command 5 is answered by 6. The size is tested
    // first because U32 gives 0 past the end, and a short reply would otherwise read as status 0.
    if (reply.oPayload.size() < 8 || U::U32(reply.oPayload, 0) != type + 1 || U::U32(reply.oPayload, 4) != 0)
    {
        why = "reply type " + std::to_string(U::U32(reply.oPayload, 0)) + " status " +
              std::to_string(U::U32(reply.oPayload, 4)) + ", expected type " + std::to_string(type + 1) + " status 0";
        return false;
    }
    return true;
}
} // namespace

// Takes the steps in a fixed order, as the later ones use the ids and the pixel format of the
// earlier ones. It returns 0 when all steps pass, 1 from the first that fails and 2 for a wrong
// command line.
int main(int argc, char** argv)
{
    if (argc != 3)
    {
        std::fprintf(stderr, "usage: %s <pavoServer> <folder>\n", argv[0]);
        return 2;
    }
    // Without buffering each line shows as soon as its step is done, also through a pipe, and is
    // not lost if the program dies.
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    // The process id keeps the files of two sessions in the same folder apart.
    const std::string base = std::string(argv[2]) + "/pavo-session-" + std::to_string(::getpid());
    PavoRemoteSession session;
    // Set before Start, so that a server which was spawned but never connected is still stopped
    // and its output shown.
    g_poSession = &session;
    if (!session.Start(argv[1], base, kBoard, kMemoryBytes, kBus, kGuardMs))
        return Failed("start", session.GetError());
    std::printf("pavoServer started as process %d on the stand-in board description %s; its channel connected "
                "(expected: connected)\n",
                static_cast<int>(session.GetPid()), session.GetBoardPath().c_str());

    Message reply;
    std::string why;
    // GetBoardInfo: the product name at byte 8, the video-input connectors at 328.
    if (!session.Submit(1, PavoRemoteSession::Record(PAVO_GetBoardInfo, 1, 12)) || !session.ReceiveAny(reply))
        return Failed("GetBoardInfo", "no reply");
    // The exact size is tested first, which puts the fields at 4 and 328 inside the payload.
    if (reply.oPayload.size() != 340 || U::U32(reply.oPayload, 0) != PAVO_GetBoardInfo + 1 ||
        U::U32(reply.oPayload, 4) != 0 || U::U32(reply.oPayload, 328) != 1)
        return Failed("GetBoardInfo", "expected a 340-byte reply of status 0 naming one video-input connector");
    // The precision of 63 bounds the print even if the name has no closing zero.
    std::printf("GetBoardInfo (3): status 0, board \"%.63s\", %u video-input connector (expected: status 0, one "
                "connector)\n",
                reinterpret_cast<const char*>(reply.oPayload.data()) + 8, U::U32(reply.oPayload, 328));

    // With the producer held, frames are made only when the loop below asks, so their numbers are
    // known. Notifications are still off, so the plain Control can expect its answer next.
    if (session.Control(AurivoxStandIn_Control_HoldProducer, 0, 1) != 0)
        return Failed("hold the producer", "the stand-in control was not answered with 0");
    PAVO_Attrib_GetVideoInputInfo_In input = {{0, 0}, 0, 0, kInput};
    if (!Command(session, input, PAVO_GetVideoInputInfo, reply, why))
        return Failed("GetVideoInputInfo", why);
    if (U::U64(reply.oPayload, 8) != kInput)
        return Failed("GetVideoInputInfo", "the input id did not come back");
    std::printf("GetVideoInputInfo (5): status 0, input 0x%" PRIx64 " registered (expected: status 0, the same id)\n",
                U::U64(reply.oPayload, 8));

    PAVO_Attrib_GetVideoDetectionResults_In detection = {{0, 0}, kInput};
    if (!Command(session, detection, PAVO_GetVideoDetectionResults, reply, why))
        return Failed("GetVideoDetectionResults", why);
    // Points into reply's payload, so it is valid only until the next command refills reply; the
    // pixel format is copied out before that.
    const PAVO_Attrib_GetVideoDetectionResults_Out* detected =
        reinterpret_cast<const PAVO_Attrib_GetVideoDetectionResults_Out*>(reply.oPayload.data());
    if (reply.oPayload.size() != sizeof(*detected) || detected->uiSignalPresent != 1 ||
        detected->auiTiming[0] != kWidth || detected->auiTiming[1] != kHeight || detected->ePixelFormat == 0)
        return Failed("GetVideoDetectionResults", "expected a 1920x1080 signal with a pixel format");
    std::printf("GetVideoDetectionResults (7): status 0, signal present, %ux%u, %s, pixel format %u (expected: "
                "status 0, 1920x1080 present)\n",
                detected->auiTiming[0], detected->auiTiming[1], detected->uiInterlaced ? "interlaced" : "progressive",
                static_cast<uint32_t>(detected->ePixelFormat));

    PAVO_Attrib_CreateFrameBuffer_In buffer = {};
    buffer.uiWidth = kWidth;
    buffer.uiHeight = kHeight;
    // The detected format is used so that the frame needs no conversion on its way; the pattern
    // check below compares the bytes as the input made them.
    buffer.ePixelFormat = detected->ePixelFormat;
    buffer.uiPitchInBytes = kPitch;
    buffer.ui64FrameBufferId = kBuffer;
    // This program never reads through this address. It sees the frames through the mapping that
    // belongs to kBus.
    buffer.ui64ClientAddress = 0x7F0000000000ull;
    buffer.ui64ContiguousBusAddress = kBus;
    if (!Command(session, buffer, PAVO_CreateFrameBuffer, reply, why))
        return Failed("CreateFrameBuffer", why);
    std::printf("CreateFrameBuffer (25): status 0, frame buffer 0x%" PRIx64
                ", %ux%u, pitch %u, in client memory at bus "
                "address 0x%" PRIx64 " (expected: status 0)\n",
                kBuffer, kWidth, kHeight, kPitch, kBus);

    PAVO_Attrib_CreateFrameTarget_In target = {};
    target.ui64SourceId = kInput;
    target.ui64TargetId = kTarget;
    if (!Command(session, target, PAVO_CreateFrameTarget, reply, why))
        return Failed("CreateFrameTarget", why);
    std::printf("CreateFrameTarget (21): status 0, target 0x%" PRIx64 " fed by input 0x%" PRIx64
                " (expected: status 0)\n",
                kTarget, kInput);

    // From here on the server may send messages that no command asked for, which is why the loop
    // uses ControlAmidMessages.
    PAVO_Attrib_ActivateNotifications_In activate = {{0, 0}, PAVO_NOTIFY_FRAME_TRANSFERRED};
    if (!Command(session, activate, PAVO_ActivateNotifications, reply, why))
        return Failed("ActivateNotifications", why);
    std::printf("ActivateNotifications (57): status 0, frame-transferred notifications on (expected: status 0)\n");

    // Each pass queues the one buffer again and takes its notification before it ends, so none is
    // left in front of the next command's reply.
    for (uint32_t frame = 1; frame <= kFrames; ++frame)
    {
        PAVO_Attrib_AddFrameBuffer_In queue = {};
        queue.ui64TargetId = kTarget;
        queue.ui64FrameBufferId = kBuffer;
        if (!Command(session, queue, PAVO_AddFrameBuffer, reply, why))
            return Failed("AddFrameBuffer", why);
        // The input makes the frame; its notification may come before the
        // control's answer.
        const uint32_t produced = session.ControlAmidMessages(AurivoxStandIn_Control_ProduceFrames, 0, 1);
        // The control's result is the number of frames made. A missing answer gives 0xFFFFFFFF and
        // fails here too.
        if (produced != 1)
            return Failed("live frame", "the input did not produce a frame");
        // Takes the kept notification if it overtook the control's answer, else waits for it. A
        // notification has type 58, like the reply to command 57, with its kind at byte 8, the
        // buffer id at 16 and the frame stamp at 24.
        Message notice;
        if (!session.ReceiveAny(notice) || notice.oPayload.size() != 72 || U::U32(notice.oPayload, 0) != 58 ||
            U::U32(notice.oPayload, 8) != PAVO_NOTIFY_FRAME_TRANSFERRED || U::U64(notice.oPayload, 16) != kBuffer)
            return Failed("live frame", "expected a frame-transferred notification for buffer 0x99");
        // The stand-in's frame k carries field counter 16 k and its pattern.
        const uint64_t counter = 16ull * frame;
        // Looked at only after the notification, which tells that the copy is done, and before the
        // next pass overwrites the same buffer. The frame number is part of the check, so what an
        // earlier pass left behind does not count.
        const bool whole = AurivoxStandIn_HoldsPattern(session.GetMemory(), kPitch, kPitch, kHeight, frame);
        std::printf("AddFrameBuffer (29) then live frame %u: status 0, frame-transferred notification for buffer "
                    "0x%" PRIx64 ", frame stamp %" PRIu64 " us, field counter %" PRIu64 ", pattern %s (expected: the "
                    "frame whole in client memory)\n",
                    frame, U::U64(notice.oPayload, 16), U::U64(notice.oPayload, 24), counter,
                    whole ? "whole" : "NOT whole");
        if (!whole)
            return Failed("live frame", "the frame's pattern did not arrive whole");
    }

    PAVO_Attrib_DeleteFrameTarget_In remove = {{0, 0}, kTarget};
    if (!Command(session, remove, PAVO_DeleteFrameTarget, reply, why))
        return Failed("DeleteFrameTarget", why);
    std::printf("DeleteFrameTarget (23): status 0, target 0x%" PRIx64 " deleted (expected: status 0)\n", kTarget);

    std::string output;
    const int status = session.Stop(output);
    std::printf("SIGTERM: pavoServer exited with status %d (expected: 0)\n", status);
    // The text is searched as well as the status tested, so an assertion report fails the step
    // even if the server exits with 0. The output goes into the message because Failed no longer
    // has a running server to collect it from.
    if (status != 0 || output.find("Assertion failed") != std::string::npos)
        return Failed("SIGTERM", "exit status 0 without an assertion report expected; the server printed:\n" + output);
    return 0;
}
