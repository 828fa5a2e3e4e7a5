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
// start at 0 and only grow.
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

// Board list (StandInDevice.cpp): Aurivox_Load records this many boards (1
// unless set; 0 gives a server without board 0), the board-side calls made
// since the last clear ("Aurivox_Load", "Aurivox_GetDevice 0",
// "LBoard_GetConnectorCount", "LVideoIn_DestroyBuffers", ...), and calls
// that answer a failure while asked to: "LBoard_GetConnectorCount",
// "LH264_CreateFirmwareTraceOptions", "LH264_DestroyFirmwareTraceOptions",
// "LBuffer_BeginAccess", "LBuffer_BeginBusAccess".
void AurivoxStandIn_SetBoardCount(uint32_t count);
std::vector<std::string> AurivoxStandIn_BoardCalls();
void AurivoxStandIn_ClearBoardCalls();
void AurivoxStandIn_FailCall(const char* call, bool fail);
