// Control of the stand-in outside libraries, for tests. A test links
// libAurivox.so.1 and libAurivoxExt.so in place of a real backend, calls the
// server-facing functions of AurivoxServerApi.h, and steers the stand-ins
// here:
//
//   LDEVICETHREAD_OBJECT* q = ...;                    // LDeviceThread_Create
//   AurivoxStandIn_PauseQueue(q, true);               // hold its worker back
//   uint64_t tag = AurivoxStandIn_SubmitWork(q, [&] { ... });
//   AurivoxStandIn_PauseQueue(q, false);
//   LDeviceThread_WaitCompletionTag(q, ~0ull, tag, 0xFFFFFFFF);
//
// Every handle the stand-ins give out is recorded; a call with a handle that
// was never given out or is already destroyed is a misuse: reported on
// stderr and counted, and the process aborts unless the test asked to count
// only (to show that the code under test commits it).
//
// What the stand-ins offer: checked handles; ordered work queues; the server
// channel, in process or, over a Unix-domain socket named by
// AURIVOX_STANDIN_SOCKET, with a remote client in another process and the
// controls it sends (producer hold, frames on request, work queues paused,
// awaited and released by tag); buffer objects of kinds 1, 2, 5 and 6 over a
// fake PCIe address map; the stand-in board from a description (C++, or the
// text file AURIVOX_STANDIN_BOARD names) with board and connector records,
// EDIDs and overrides, custom calls 0 and 1, video inputs with their handles,
// scripted sources and the capture producer, and client memory backed by a
// file the description names; the media engines (copy, scaler-converter,
// compositor) doing real pixel work on their work queue, every call and run
// logged; a scripted H.264 decoder and a network stream receiver that opens
// no socket; pixel-format queries over the device layer's table; the version
// and the decoder trace calls. Tests/Fuzz/StandInFuzz.cpp feeds board
// descriptions and socket chunks.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "AurivoxServerApi.h"

// Misuse reports.
void AurivoxStandIn_SetAbortOnMisuse(bool abortOnMisuse);
uint32_t AurivoxStandIn_MisuseCount();
std::vector<std::string> AurivoxStandIn_MisuseReports();
void AurivoxStandIn_ClearMisuse();

// Work queues. Each queue has one worker that runs its items in submission
// order; an item's submission tag is the queue's submission tag after it was
// queued, and the completion tag takes that value when it has run. Tags
// start at 0 and only grow. LDeviceThread_Destroy ends the completion waits
// under way (they answer -12, cancelled) and frees the queue only once they
// have all returned.
uint64_t AurivoxStandIn_SubmitWork(LDEVICETHREAD_OBJECT* queue, std::function<void()> work);
// A paused queue's worker takes no further item until resumed.
void AurivoxStandIn_PauseQueue(LDEVICETHREAD_OBJECT* queue, bool paused);
// A stalled queue never completes again: its worker takes no item, and a
// completion wait with a finite time-out answers -3 at once.
void AurivoxStandIn_StallQueue(LDEVICETHREAD_OBJECT* queue);
// Real-time pause of the worker before each item (ms); no test asserts it.
void AurivoxStandIn_SetQueueDelay(LDEVICETHREAD_OBJECT* queue, uint32_t delayMs);
// LDeviceThread_GetSubmissionTag and _GetCompletionTag answer -1.
void AurivoxStandIn_FailTagCalls(LDEVICETHREAD_OBJECT* queue, bool fail);
// The settings the queue was created with.
tagLDeviceThread_Param AurivoxStandIn_QueueParam(LDEVICETHREAD_OBJECT* queue);
// Queues alive.
uint32_t AurivoxStandIn_QueueCount();
// Threads blocked in LDeviceThread_WaitCompletionTag on the queue now (a
// hand-off for tests of code that must wait for queued work).
uint32_t AurivoxStandIn_QueueWaiters(LDEVICETHREAD_OBJECT* queue);
// Completion waits that ever blocked on the queue, ended ones included (a
// hand-off for waits that may time out before the test looks).
uint32_t AurivoxStandIn_QueueWaitsBegun(LDEVICETHREAD_OBJECT* queue);
// Blocks until at least count threads are blocked in a completion wait on the
// queue (the hand-off of a test that ends those waits).
void AurivoxStandIn_WaitForQueueWaiters(LDEVICETHREAD_OBJECT* queue, uint32_t count);
// Blocks until at least count completion waits have begun on the queue,
// ended ones included (true), or until the queue is destroyed or timeoutMs
// (a failure bound) has passed (false). The queue may be destroyed before or
// during the call: a destroy waits for the call to leave.
bool AurivoxStandIn_WaitForQueueWaitsBegun(LDEVICETHREAD_OBJECT* queue, uint32_t count, uint32_t timeoutMs);
// Blocks until at least count waits for queued work (the AwaitQueuedWork
// control) have begun in this process, ended ones included.
void AurivoxStandIn_WaitForQueuedWorkAwaits(uint32_t count);
uint32_t AurivoxStandIn_QueuedWorkAwaits();

// Library version (0x00150000 unless set).
void AurivoxStandIn_SetVersion(uint32_t version);

// Decoder firmware trace calls, in call order ("Create", "SetLevel 3",
// "Apply", "Destroy").
std::vector<std::string> AurivoxStandIn_TraceCalls();
void AurivoxStandIn_ClearTraceCalls();

// Server channel, client side. The client submits a record as chunks of at
// most 104 payload bytes, each behind a 24-byte head {u32 0, u32 0, length
// byte = 24 + chunk, 7 zero bytes, u64 total | tag << 32}; the server takes
// them with LServer_WaitSubmission and LServer_GetSubmissionData. What the
// server sends arrives in the client's inbox as chunks, reassembled by tag
// (notifications: tag 0). A send on a work queue is delivered when the
// queue's earlier work has completed.
struct AurivoxStandIn_Chunk
{
    uint8_t aucHead[24];
    std::vector<uint8_t> oPayload;
};
struct AurivoxStandIn_Message
{
    uint32_t uiTag;
    uint32_t uiTotal;
    std::vector<uint8_t> oPayload; // complete when its size is uiTotal
};
// The channel made last (null when none is alive).
LSERVER_OBJECT* AurivoxStandIn_LastChannel();
// Channels alive on that device (at most two are allowed).
uint32_t AurivoxStandIn_ChannelCount(LDEVICE_OBJECT* device);
// Cuts the record into chunks and queues them all at once for the server.
void AurivoxStandIn_ClientSubmit(LSERVER_OBJECT* server, uint8_t clientId, uint32_t tag, const void* record,
                                 uint32_t size);
// Queues one raw chunk as given.
void AurivoxStandIn_ClientInject(LSERVER_OBJECT* server, uint8_t clientId, const AurivoxStandIn_Chunk& chunk);
// Chunks the server sent to that client, in arrival order, and their
// reassembly.
std::vector<AurivoxStandIn_Chunk> AurivoxStandIn_ClientChunks(LSERVER_OBJECT* server, uint8_t clientId);
std::vector<AurivoxStandIn_Message> AurivoxStandIn_ClientMessages(LSERVER_OBJECT* server, uint8_t clientId);
// With immediate time-outs a wait that finds nothing queued answers at once,
// as if its time-out had passed (tests then need no real-time wait).
void AurivoxStandIn_SetImmediateTimeouts(LSERVER_OBJECT* server, bool immediate);
// Queues the chunks as given, all at once.
void AurivoxStandIn_ClientInjectChunks(LSERVER_OBJECT* server, uint8_t clientId,
                                       const std::vector<AurivoxStandIn_Chunk>& chunks);
// Ends the waits under way as if their time-out had passed (-3).
void AurivoxStandIn_ExpireWaits(LSERVER_OBJECT* server);
// Waits that found nothing queued and blocked, since the channel was made,
// and a blocking wait until there have been that many (a hand-off: the
// server has taken everything queued and waits again).
uint32_t AurivoxStandIn_BlockedWaits(LSERVER_OBJECT* server);
void AurivoxStandIn_WaitForBlockedWaits(LSERVER_OBJECT* server, uint32_t count);
// Threads inside LServer_WaitSubmission now (a hand-off for tests that end a
// wait with LServer_Destroy).
uint32_t AurivoxStandIn_ChannelWaiters(LSERVER_OBJECT* server);
// The last product-information block given to the channel.
std::vector<uint8_t> AurivoxStandIn_ProductInfo(LSERVER_OBJECT* server);

// Fake PCIe address map: bus addresses of 4 KiB pages resolved to test
// memory. A test maps its client memory; linear board buffers are mapped by
// the stand-in itself.
void AurivoxStandIn_MapBus(uint64_t busAddress, void* memory, uint64_t size);
void AurivoxStandIn_UnmapBus(uint64_t busAddress);
// The memory behind a bus address, null when nothing is mapped there.
uint8_t* AurivoxStandIn_ResolveBus(uint64_t busAddress);
// Buffer objects alive.
uint32_t AurivoxStandIn_BufferCount();

// Board list and call log (StandInBoard.cpp): AurivoxStandIn_SetBoardCount
// describes that many default boards (AurivoxStandIn_DefaultBoard; 0 gives a
// server without board 0); the board-side calls made since the last clear
// ("Aurivox_Load", "Aurivox_GetDevice 0", "LBoard_GetConnectorCount",
// "LVideoIn_DestroyBuffers", "LVideoIn_ReleaseBuffer", ...), and calls that answer a failure while
// asked to: "LBoard_GetConnectorCount", "LH264_CreateFirmwareTraceOptions",
// "LH264_DestroyFirmwareTraceOptions", "LBuffer_BeginAccess",
// "LBuffer_BeginBusAccess".
void AurivoxStandIn_SetBoardCount(uint32_t count);
std::vector<std::string> AurivoxStandIn_BoardCalls();
void AurivoxStandIn_ClearBoardCalls();
void AurivoxStandIn_FailCall(const char* call, bool fail);

// Chunking shared by every client side: a record cut into chunks, and chunks
// reassembled into messages by tag (a chunk continues the open message of
// its tag, else opens one).
std::vector<AurivoxStandIn_Chunk> AurivoxStandIn_CutChunks(uint32_t tag, const void* record, uint32_t size);
std::vector<AurivoxStandIn_Message> AurivoxStandIn_Reassemble(const std::vector<AurivoxStandIn_Chunk>& chunks);

// Server channel between two processes. When the environment variable below
// names a Unix-domain socket, the first channel a process creates connects to
// it and carries the client's chunks from it and the server's chunks to it;
// further channels of that process stay in process. The remote client (a
// test, or the end-to-end harness) listens before it starts the server, so
// the connection needs no retry:
//
//   AurivoxStandIn_RemoteClient* c = AurivoxStandIn_RemoteListen(path);
//   ... start the server process with AURIVOX_STANDIN_SOCKET=path ...
//   AurivoxStandIn_RemoteAccept(c, 60000);
//   AurivoxStandIn_RemoteSubmit(c, 1, tag, record, size);
//   AurivoxStandIn_RemoteReceive(c, 60000, &clientId, &chunk);
//
// On the wire each chunk is {u8 client id, the 24-byte head, u32 payload
// length, payload}; a payload longer than 231 bytes (a length byte past 255)
// ends the link.
#define AURIVOX_STANDIN_SOCKET_VARIABLE "AURIVOX_STANDIN_SOCKET"
struct AurivoxStandIn_RemoteClient;
// Null when the socket cannot be made or bound.
AurivoxStandIn_RemoteClient* AurivoxStandIn_RemoteListen(const char* path);
// True once the server process connected; false after the time-out.
bool AurivoxStandIn_RemoteAccept(AurivoxStandIn_RemoteClient* client, uint32_t timeoutMs);
bool AurivoxStandIn_RemoteSubmit(AurivoxStandIn_RemoteClient* client, uint8_t clientId, uint32_t tag,
                                 const void* record, uint32_t size);
bool AurivoxStandIn_RemoteInject(AurivoxStandIn_RemoteClient* client, uint8_t clientId,
                                 const AurivoxStandIn_Chunk& chunk);
// The next chunk the server sent; false after the time-out or when the link
// ended.
bool AurivoxStandIn_RemoteReceive(AurivoxStandIn_RemoteClient* client, uint32_t timeoutMs, uint8_t* clientId,
                                  AurivoxStandIn_Chunk* chunk);
// Closes the link and removes the socket's path.
void AurivoxStandIn_RemoteClose(AurivoxStandIn_RemoteClient* client);
// Wire form of one chunk, and its decoding from a byte stream: the bytes
// taken, 0 when more are needed, -1 when the bytes are no chunk.
std::vector<uint8_t> AurivoxStandIn_EncodeWireChunk(uint8_t clientId, const AurivoxStandIn_Chunk& chunk);
int32_t AurivoxStandIn_DecodeWireChunk(const uint8_t* bytes, size_t size, uint8_t* clientId,
                                       AurivoxStandIn_Chunk* chunk);

// Controls of the stand-ins inside a server process, sent by its remote
// client on the same link. A chunk of the control client id carries one
// control record instead of a submission; the channel's reader thread runs
// it on the channel's device before it takes the next chunk (so a control
// acts before any submission sent after it), and answers with a chunk of the
// same client id whose payload is {u32 op, u32 result}:
//
//   AurivoxStandIn_Control pause = {AurivoxStandIn_Control_PauseQueues, 0, 1, "PAVOBLT"};
//   AurivoxStandIn_RemoteControl(c, pause);   // answer: the queues paused
//
//   HoldProducer    value 1 holds input's producer, 0 frees it; result 0
//   ProduceFrames   up to value frames on input now; result the number made
//   PauseQueues     value 1 pauses every queue of tag acTag, and the queues of
//                   that tag made later; 0 resumes them, answered before they
//                   resume (what the server sent meanwhile comes before the
//                   answer); result the queues of that tag alive
//   AwaitQueuedWork answered once the live queues of tag acTag hold value
//                   items not yet taken, or none of that tag is alive; result
//                   the items they hold (the reader takes nothing meanwhile)
//
// A record of another size or op is answered with result 0xFFFFFFFF. An
// answer is one chunk and may fall between the chunks of a longer server
// message: a client sends controls while no such message is under way.
#define AURIVOX_STANDIN_CONTROL_CLIENT 0xFF
enum AurivoxStandIn_ControlOp : uint32_t
{
    AurivoxStandIn_Control_HoldProducer = 1,
    AurivoxStandIn_Control_ProduceFrames = 2,
    AurivoxStandIn_Control_PauseQueues = 3,
    AurivoxStandIn_Control_AwaitQueuedWork = 4,
};
struct AurivoxStandIn_Control
{
    uint32_t uiOp;
    uint32_t uiInput;
    uint32_t uiValue;
    char acTag[8]; // a queue tag, as in tagLDeviceThread_Param
};
bool AurivoxStandIn_RemoteControl(AurivoxStandIn_RemoteClient* client, const AurivoxStandIn_Control& control);
// A bus range of the server process backed by a file both processes map
// (the remote client's frame memory): the board description's clientmemory
// statement. The stand-in maps it at load and unmaps it at unload.
struct AurivoxStandIn_ClientMemory
{
    uint64_t ui64Bus = 0; // page-aligned
    uint64_t ui64Size = 0;
    std::string oPath;    // a file of at least ui64Size bytes
};

// Stand-in board. Aurivox_Load makes one device object per board described:
// the boards a test set with AurivoxStandIn_SetBoards, or, when the
// environment variable below names a file, the boards of that file (a server
// run as its own process). Without a description there is no board.
//
//   AurivoxStandIn_Board board = AurivoxStandIn_DefaultBoard(); // 1080p60 4:2:2 HDMI input
//   AurivoxStandIn_SetBoards({board});
//   Aurivox_Load();
//   LDEVICE_OBJECT* device = Aurivox_GetDevice(0);
//   ... LBoard_, LVideoIn_ calls ...
//   AurivoxStandIn_ChangeSource(device, 0, {});                  // source gone: event 4
//   Aurivox_UnLoad();
//
// A source a video input sees: present or not, its timing and signal type.
struct AurivoxStandIn_Source
{
    bool bPresent = false;
    tagLVideo_VidParam oTiming{};
    LVideo_SignalType eSignalType = LVideo_SignalType_HDMI;
};
// A scripted change: the input's source becomes oSource once the input has
// produced uiAtFrame frames since the load.
struct AurivoxStandIn_SourceChange
{
    uint32_t uiAtFrame = 0;
    AurivoxStandIn_Source oSource;
};
struct AurivoxStandIn_VideoInput
{
    std::string oName;
    AurivoxStandIn_Source oSource;
    std::vector<AurivoxStandIn_SourceChange> oChanges; // in frame order
    // Capture pixel formats the input supports (empty: any).
    std::vector<tagLPixelFormat> oFormats;
};
struct AurivoxStandIn_Connector
{
    tagLBoard_ConnectorInfo oInfo{}; // uiSize is set to 100 by the board
    // Input connector: the EDID store's contents (empty: no store). Output
    // connector: the cached monitor EDID (empty: none).
    std::vector<uint8_t> oEdid;
    // Input connector: it has an EDID-override control.
    bool bOverrideControl = false;
};
struct AurivoxStandIn_Fpga
{
    std::string oName;
    uint32_t uiTemperature = 0; // hundredths of a kelvin
    bool bMonitor = true;       // has a temperature monitor
};
struct AurivoxStandIn_Board
{
    tagLBoard_Info oInfo{}; // uiSize is set to 344 by the board
    std::vector<AurivoxStandIn_Connector> oConnectors;
    std::vector<AurivoxStandIn_VideoInput> oVideoInputs;
    int32_t iTemperature = 31315; // custom call 0: hundredths of a kelvin; negative: its failure status
    std::vector<AurivoxStandIn_Fpga> oFpgas;
    std::vector<AurivoxStandIn_ClientMemory> oClientMemory;
};
// The board description file Aurivox_Load reads (unset or empty: the boards
// AurivoxStandIn_SetBoards gave; with none, standard error says
// "AURIVOX_STANDIN_BOARD: not set; no board"). A file that is missing or
// unreadable, a directory, a text that is no description, one that
// describes no board or whose client memory cannot be mapped is named with
// its fault on standard error, "AURIVOX_STANDIN_BOARD: board description
// <path>: <fault>; no board", and the load answers LStatus_FAIL with no
// board. So is one longer than AURIVOX_STANDIN_BOARD_LIMIT bytes (fault "is
// longer than 1048576 bytes"), which is read no further: a description is a
// few kilobytes, and a path such as "/dev/zero" or a fifo whose writer never
// stops must not grow the process without bound.
#define AURIVOX_STANDIN_BOARD_VARIABLE "AURIVOX_STANDIN_BOARD"
#define AURIVOX_STANDIN_BOARD_LIMIT (1024 * 1024)
// One HDMI input connector with a 256-byte EDID store and an override
// control, video input 0 on it seeing 1920 x 1080 at 60 Hz, YUV 4:2:2
// (BT.709), and one HDMI output connector without monitor.
AurivoxStandIn_Board AurivoxStandIn_DefaultBoard();
// The 1920 x 1080, 60 Hz timing of the default board's source.
tagLVideo_VidParam AurivoxStandIn_Timing1080p60();
void AurivoxStandIn_SetBoards(const std::vector<AurivoxStandIn_Board>& boards);
// Parses a board description text (format in StandInBoardFile.cpp); false
// with a message naming the line when it is not one.
bool AurivoxStandIn_ParseBoards(const std::string& text, std::vector<AurivoxStandIn_Board>* boards,
                                std::string* error);

// Video inputs. The capture producer fills a free capture buffer whenever a
// GetNextBuffer finds none ready on a capturing input (frames come as fast as
// they are taken), unless held; a held producer fills buffers only when a
// test asks. Each frame raises the field counter by 16; an interlaced timing
// alternates the field parity (0, 1, 0, ...). Each buffer holds, in every
// plane, the 32-bit word AurivoxStandIn_PatternWord(frame, line, column) at
// each word of each line, frame being the field counter / 16.
void AurivoxStandIn_HoldProducer(LDEVICE_OBJECT* device, uint32_t input, bool hold);
// Produces up to count frames now; the number produced (0 when not capturing).
uint32_t AurivoxStandIn_ProduceFrames(LDEVICE_OBJECT* device, uint32_t input, uint32_t count);
// The input's source changes now: event 4 on every handle, capture stops.
void AurivoxStandIn_ChangeSource(LDEVICE_OBJECT* device, uint32_t input, const AurivoxStandIn_Source& source);
// Waits on the board's inputs that find nothing answer -3 at once.
void AurivoxStandIn_SetBoardImmediateTimeouts(LDEVICE_OBJECT* device, bool immediate);
uint32_t AurivoxStandIn_PatternWord(uint32_t frame, uint32_t line, uint32_t column);
// True when each of `lines` lines, `pitch` bytes apart from `memory` on,
// holds that frame's pattern in its whole words among its first
// `bytesPerLine` bytes (how a test reads a frame in client memory).
bool AurivoxStandIn_HoldsPattern(const uint8_t* memory, uint32_t pitch, uint32_t bytesPerLine, uint32_t lines,
                                 uint32_t frame);
// Video-input handles alive on the input.
uint32_t AurivoxStandIn_VideoInHandleCount(LDEVICE_OBJECT* device, uint32_t input);

// Board buffers (kinds 1 and 2) share 256 MiB of board memory: a creation
// past what is left fails (LStatus_FAIL).
// LBuffer_Create calls over memory descriptors (kinds 5 and 6) so far, and a
// number of such calls to come that fail (LStatus_FAIL).
uint32_t AurivoxStandIn_DescriptorBufferCreates();
void AurivoxStandIn_FailDescriptorBufferCreates(uint32_t count);

// LPixelFormat_GetBpp answers bitsPerPixel for every plane of that code (0:
// the table's value again). Buffer objects keep the table's layout.
void AurivoxStandIn_SetBppOverride(tagLPixelFormat format, uint32_t bitsPerPixel);

// Media engines (libAurivoxExt.so). Copy engines, scaler-converters and
// compositors are bound to the work queue they were made on; each call
// checks its rectangles at once (an inverted rectangle, or one reaching
// past either buffer's memory, is a misuse) and queues the pixel work there:
//
//   LBLIT_OBJECT* blitter = nullptr;
//   LBlit_Create(device, queue, &description, &blitter);
//   LBlit_Blit(blitter, source, destination, &point, &rect, 0, 12, 0, 0);
//   uint64_t tag = 0;
//   LDeviceThread_GetSubmissionTag(queue, &tag);
//   LDeviceThread_WaitCompletionTag(queue, ~0ull, tag, 0xFFFFFFFF);  // copied
//
// A blit copies bytes plane by plane, chroma planes at the format's scale;
// the PCIe blit writes its destination `offset` bytes further in. A fill
// repeats the colour's four components over the bytes of each line of the
// rectangle.
// A scaler-converter or compositor run between buffers of one format crops
// (source parameter 2) and scales by nearest neighbour into the output
// rectangle (source parameter 3, else the whole destination); between
// formats it fills the output with the marker byte below, as the engines'
// colour conversion is not modelled. Work finding a buffer destroyed, or a
// page nothing is mapped at, is a misuse.
#define AURIVOX_STANDIN_CONVERSION_MARKER 0xA5
struct AurivoxStandIn_BlitCall
{
    std::string oCall; // "LBlit_Blit", "LBlitExt_BlitOverPCIe", "LBlit_Copy", "LBlit_SolidFill"
    LBLIT_OBJECT* poBlitter = nullptr;
    LBUFFER_OBJECT* poSource = nullptr;
    LBUFFER_OBJECT* poDestination = nullptr;
    uint32_t uiOffset = 0; // PCIe blit: image offset; copy: destination offset
    tagLPOS32 oPoint{};    // copy: {source offset, size}
    tagLRECT32 oRect{};
    tagLBlit_Colour oColour{};
    uint32_t auiArgs[4] = {}; // the trailing constants as passed
};
std::vector<AurivoxStandIn_BlitCall> AurivoxStandIn_BlitCalls();
// One parameter call as made: scope 0 source, 1 target, 2 compositor.
struct AurivoxStandIn_EngineParam
{
    uint32_t uiScope = 0;
    uint32_t uiSourceIndex = 0; // compositor sources
    uint32_t uiId = 0;
    std::vector<uint8_t> oRecord;
};
// One processing run: the engine, its buffers, the call's other arguments and
// every parameter in force, by scope, source index and id.
struct AurivoxStandIn_EngineRun
{
    std::string oEngine; // "LVPE" or "LVPC"
    const void* pvEngine = nullptr;
    LBUFFER_OBJECT* poSource = nullptr;
    LBUFFER_OBJECT* poDestination = nullptr;
    uint32_t auiArgs[3] = {};
    std::vector<AurivoxStandIn_EngineParam> oParams;
    bool bConverted = false; // formats differ: marker fill
};
std::vector<AurivoxStandIn_EngineRun> AurivoxStandIn_EngineRuns();
// The parameter calls made on one engine, in call order.
std::vector<AurivoxStandIn_EngineParam> AurivoxStandIn_EngineParamCalls(const void* engine);
// The engine description the engine or copy engine was created with.
tagLEngine_Description AurivoxStandIn_EngineDescription(const void* engine);
// Clears the blit calls and the runs.
void AurivoxStandIn_ClearEngineLog();
// Work queues and engines made and destroyed, in call order:
// "LDeviceThread_Create PAVOBLT" (with the queue's tag), "LDeviceThread_GetLUID",
// "LDeviceThread_Destroy", "LVPE_Create", "LVPC_Create", "LBlit_Create",
// "LBlitExt_Create" and their "..._Destroy" (made in the test's process since
// the last clear).
std::vector<std::string> AurivoxStandIn_EngineLifeCalls();
void AurivoxStandIn_ClearEngineLifeCalls();

// H.264 decoder (libAurivoxExt.so): a recording fake with scripted answers.
// No picture is ever decoded; a test scripts what the decoder answers:
//
//   LH264D_OBJECT* d = AurivoxStandIn_Decoders()[0];       // made by the server
//   AurivoxStandIn_ScriptDecode(d, {{-11, 100}, {0, 0}});   // busy, then taken
//   AurivoxStandIn_SetStreamFormat(d, format);              // kind 0 answer
//   AurivoxStandIn_QueuePicture(d, picture);                // next GetNextPicture
//
// A decode answer not scripted is 0 with the whole request taken. Each
// answer that is not negative queues one item on the decoder's input work
// queue (its tag is what LH264D_GetDTInputLastSubmissionTag reports) and
// remembers the request's time for the next picture. LH264D_GetNextPicture
// answers the queued scripts in order; with none queued it waits (at most
// its time-out, in real time) until one is queued or the decoder ends. A
// picture with a buffer takes one of the 16 buffers of the decoder's pool
// (none free: -3); LH264D_ReleasePicture gives it back. LH264D_Destroy ends
// the picture waits under way (they answer -3) and frees the decoder only once
// they have returned. Destroying a decoder that still lends a picture is a
// misuse. Scripts for a decoder destroyed
// meanwhile go nowhere.
struct AurivoxStandIn_DecodeAnswer
{
    int32_t iStatus = 0;
    uint32_t uiConsumed = 0; // bytes taken (with a non-negative status: ignored, all)
};
struct AurivoxStandIn_PictureScript
{
    int32_t iStatus = 0;        // negative: answered without a picture
    bool bBuffer = true;        // the picture carries a pool buffer
    uint32_t uiPictureFlags = 0;
    uint32_t uiInfoFlags = 0;   // bit 2: stream information changed
    uint32_t uiChangeFlags = 0; // bit 0 format, bit 1 frame rate
    bool bTimeSet = false;      // else the time of the oldest decoded request not yet shown
    uint64_t ui64Time = 0;
};
struct AurivoxStandIn_StreamFormat
{
    uint32_t uiWidth = 1920;
    uint32_t uiHeight = 1080;
    tagLPixelFormat eFormat = static_cast<tagLPixelFormat>(0);
    uint32_t uiFieldMode = 0; // 1 interlaced
    uint32_t uiFlags = 0;     // bit 0 cropping present
    uint32_t auiCrop[4] = {}; // left, top, right, bottom
};
struct AurivoxStandIn_StreamTiming
{
    bool bPresent = true;
    uint32_t uiUnitsPerTick = 1001;
    uint32_t uiTimeScale = 120000;
};
struct AurivoxStandIn_DecodeCall
{
    uint64_t ui64Data = 0;
    uint64_t ui64Time = 0;
    uint32_t uiOffset = 0;
    uint32_t uiSize = 0;
};
// Decoders alive, in creation order, and the parameters one was made with.
std::vector<LH264D_OBJECT*> AurivoxStandIn_Decoders();
tagLH264D_Param AurivoxStandIn_DecoderParam(LH264D_OBJECT* decoder);
void AurivoxStandIn_ScriptDecode(LH264D_OBJECT* decoder, const std::vector<AurivoxStandIn_DecodeAnswer>& answers);
std::vector<AurivoxStandIn_DecodeCall> AurivoxStandIn_DecodeCalls(LH264D_OBJECT* decoder);
void AurivoxStandIn_QueuePicture(LH264D_OBJECT* decoder, const AurivoxStandIn_PictureScript& picture);
// Scripts not yet answered.
uint32_t AurivoxStandIn_QueuedPictures(LH264D_OBJECT* decoder);
// Waits (a hand-off) until every queued script was answered.
void AurivoxStandIn_WaitPicturesTaken(LH264D_OBJECT* decoder);
// Blocks until at least count threads wait in LH264D_GetNextPicture on the
// decoder, or it is destroyed.
void AurivoxStandIn_WaitForPictureWaiters(LH264D_OBJECT* decoder, uint32_t count);
void AurivoxStandIn_SetStreamFormat(LH264D_OBJECT* decoder, const AurivoxStandIn_StreamFormat& format);
void AurivoxStandIn_SetStreamTiming(LH264D_OBJECT* decoder, const AurivoxStandIn_StreamTiming& timing);
// Pool buffers lent now, and in all decoders alive.
uint32_t AurivoxStandIn_PicturesLent(LH264D_OBJECT* decoder);
uint32_t AurivoxStandIn_AllPicturesLent();
// The next `count` calls answer -11 (ReleasePicture, EndStream) or -1
// (Destroy); 0xFFFFFFFF: every call.
void AurivoxStandIn_FailRelease(LH264D_OBJECT* decoder, uint32_t count);
void AurivoxStandIn_FailEndStream(LH264D_OBJECT* decoder, uint32_t count);
void AurivoxStandIn_FailDestroy(LH264D_OBJECT* decoder, uint32_t count);
// Calls of that name made on the decoder ("LH264D_ReleasePicture", ...).
uint32_t AurivoxStandIn_DecoderCallCount(LH264D_OBJECT* decoder, const char* call);
// From now on each picture with a buffer carries a video buffer of the
// stream format (made on the decoder's device at first use of its pool
// slot) holding AurivoxStandIn_PatternWord(k, line, column), k counting the
// decoder's pictures from 1.
void AurivoxStandIn_DecodeIntoBuffers(LH264D_OBJECT* decoder);
// Bounds LH264D_GetNextPicture's wait for a picture to `ms` (real time),
// whatever time-out the caller asks for; 0xFFFFFFFF (the default): none.
// A stopped decoded-picture thread is joined once its wait ends.
void AurivoxStandIn_CapPictureWait(uint32_t ms);

// Network stream receiver (libAurivoxExt.so): opens no socket; addresses are
// only text. Each LNetStreamer_Create attempt succeeds or fails as scripted
// per mode; a receiver runs its own event thread, joined by its destroy.
//
//   AurivoxStandIn_ScriptConnect(false, {false, true}, true); // unicast: fail once
//   LNetStreamer_Create(&settings, &r);                       // -1, then 0
//   AurivoxStandIn_PushMedia(r, {0, 0, 0, 1, ...}, 40);       // next GetMedia
//   AurivoxStandIn_SendNetEvent(r, 3);                        // callback ran
//
// LNetStreamer_GetMedia answers the pushed media in order (-3 when none).
// The configuration read back holds the port (offset 52). Media and events
// for a receiver destroyed meanwhile go nowhere (the server destroys its
// receivers on its own threads).
struct AurivoxStandIn_ReceiverInfo
{
    std::string oAddress;
    std::string oGroup; // multicast only
    uint32_t uiFlags = 0;
    tagLNetStreamer_Settings oSettings{};
};
void AurivoxStandIn_ScriptConnect(bool multicast, const std::vector<bool>& attempts, bool thereafter);
// Create calls so far per mode, and the settings of the last one.
uint32_t AurivoxStandIn_ConnectAttempts(bool multicast);
AurivoxStandIn_ReceiverInfo AurivoxStandIn_LastConnectAttempt();
std::vector<tagLNetStreamer_Private*> AurivoxStandIn_Receivers();
AurivoxStandIn_ReceiverInfo AurivoxStandIn_Receiver(tagLNetStreamer_Private* receiver);
// Waits (a hand-off) until that many receivers were made since the reset.
void AurivoxStandIn_WaitForReceiversMade(uint32_t count);
uint32_t AurivoxStandIn_ReceiversMade();
void AurivoxStandIn_PushMedia(tagLNetStreamer_Private* receiver, const std::vector<uint8_t>& bytes, uint32_t timeMs);
// Media pushed and not yet fetched, and fetched and not yet given back.
uint32_t AurivoxStandIn_MediaQueued(tagLNetStreamer_Private* receiver);
uint32_t AurivoxStandIn_MediaLent();
// Waits (a hand-off) until the receiver's pushed media were all fetched.
void AurivoxStandIn_WaitMediaFetched(tagLNetStreamer_Private* receiver);
// Delivers the event (1 starting, 2 stopping, 3 frame skip) on the
// receiver's thread; returns once the callback returned.
void AurivoxStandIn_SendNetEvent(tagLNetStreamer_Private* receiver, uint32_t type);
void AurivoxStandIn_SetNetPort(uint32_t port);
// Forgets the scripts, counts and media; the default is connecting in both modes.
void AurivoxStandIn_ResetNet();
