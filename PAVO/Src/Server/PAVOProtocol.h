// The client protocol of pavoServer: the message head exchanged with the
// server channel, the common heads of command and reply records, the
// attribute types with their reply sizes, the status codes, the notification
// kinds and the records the server fills itself (types 58, 62, 64, 68).
// Every record is little-endian and naturally aligned; the sizes below are
// those of the wire and checked at compile time.
#pragma once

#include <cstddef>
#include <cstdint>

// Message head: {u32 sender, u32 0, length byte, 7 zero bytes, u64 total |
// tag << 32}; the send buffer holds it in a 32-byte head area.
struct PAVO_MessageHead
{
    uint32_t uiSender; // 0x100 in every message the server sends
    uint32_t uiZero;
    uint8_t ucLength; // payload bytes of this chunk + 24
    uint8_t aucZero[7];
    uint64_t ui64TotalAndTag; // bits 0-31 total payload, bits 32-63 client tag
};
static_assert(sizeof(PAVO_MessageHead) == 24, "message head");

enum
{
    PAVO_HEAD_SIZE = 24,
    PAVO_HEAD_AREA = 32,
    PAVO_MAX_CHUNK = 104,
    PAVO_SENDER_SERVER = 0x100,
    // A submission may announce at most this many bytes; the largest record
    // with an inline page list stays far below.
    PAVO_MAX_SUBMISSION = 1024 * 1024,
};

// Server status codes (reply status and error-log code). Some values serve
// several causes; each cause has its own name, the wire sees the value.
enum PAVO_Status : uint32_t
{
    PAVO_OK = 0,
    PAVO_ERR_INTERNAL = 1,
    PAVO_ERR_NO_MESSAGE_MEMORY = 2, // no memory for a message buffer
    PAVO_ERR_LOW_MEMORY = 2,        // too little free memory for a new byte stream
    PAVO_ERR_TOO_MANY_STREAMS = 2,  // 49 byte streams exist, or no stream thread is free
    PAVO_ERR_INVALID = 3,
    PAVO_ERR_NO_RECORD = 6,        // a record that is not there
    PAVO_ERR_NO_OBJECT_MEMORY = 6, // no memory for an object
    PAVO_ERR_NO_THREAD = 6,        // a thread could not be started
    PAVO_ERR_NO_ADDRESS = 7,
    PAVO_ERR_NO_BOARD = 8,
    PAVO_ERR_PLANE_LAYOUT = 9,
    PAVO_ERR_SHARED_OFFSET = 10,
    PAVO_ERR_OVERGROWN = 11,
    PAVO_ERR_NO_FAMILY = 12,     // a pixel format of no family
    PAVO_ERR_NO_INPUT = 12,      // the input, or a transform's input, is gone or not there
    PAVO_ERR_NO_STREAM = 12,     // no byte stream of that id
    PAVO_ERR_DECODER_STATE = 12, // a decoder output state the thread does not handle
    PAVO_ERR_STILL_QUEUED = 15,  // a frame buffer still queued after the bounded wait
    PAVO_ERR_STILL_BUSY = 15,    // a capture, target or engine work did not end within the waits
    PAVO_ERR_NOT_DESCRIBED = 15, // a decoded stream's format or frame rate still unknown
    PAVO_ERR_NO_CONNECTION = 15, // no network, or the connection attempts or time used up
    PAVO_ERR_JOIN = 256,
    PAVO_ERR_DETECTION_EVENT = 257,
    PAVO_ERR_SEND = 265,
    PAVO_ERR_DEVICE_LAYER = 266,
    PAVO_ERR_CAPTURE_START = 281,
    PAVO_ERR_VERSION = 282,
};

// Odd types 3 to 71 are commands; the reply to command N has type N + 1.
enum PAVO_AttributeType : uint32_t
{
    PAVO_GetBoardInfo = 3,
    PAVO_CreateFrameBuffer = 25,
    PAVO_DestroyFrameBuffer = 27,
    PAVO_ActivateNotifications = 57,
    PAVO_Notification = 58,
    PAVO_GetOldestError = 61,
    PAVO_OldestError = 62,
    PAVO_GetSharedBufferBusAddress = 63,
    PAVO_SharedBufferBusAddress = 64,
    PAVO_RebootInMaintenanceMode = 67,
    PAVO_TypeLimit = 73,
};

// Notification kinds, one bit each.
enum PAVO_NotificationType : uint32_t
{
    PAVO_NOTIFY_VIDEO_DETECTION = 0x1,
    PAVO_NOTIFY_FRAME_TRANSFERRED = 0x2,
    PAVO_NOTIFY_FRAME_DROPPED = 0x8,
    PAVO_NOTIFY_NET_ADAPTER_MASK = 0xF00,
    PAVO_NOTIFY_BYTE_STREAM_CONNECTION = 0x10000,
    PAVO_NOTIFY_BYTE_STREAM_MASK = 0x1F0000,
    PAVO_NOTIFY_TRANSFER_RATE = 0x80000000u,
};

// Stage that dropped a frame.
enum PAVO_CauseOfDrop : uint32_t
{
    PAVO_DROP_DELIVERY = 1,
    PAVO_DROP_TARGETS_NOT_READY = 2,
    PAVO_DROP_DECODER_OUTPUT = 3,
    PAVO_DROP_BYTE_STREAM_INPUT = 4,
    PAVO_DROP_DELAY_BUFFER_OUTPUT = 5,
};

// Outcome carried by a byte-stream event (0 to 4).
enum PAVO_ByteStreamEventStatus : uint32_t
{
    PAVO_BYTE_STREAM_STATUS_0 = 0,
};

struct PAVO_Attrib_Base_In
{
    uint32_t eType;        // the command number
    uint32_t uiReplyWanted; // 1 = send a reply
};

struct PAVO_Attrib_Base_Out
{
    uint32_t eType; // the command number + 1
    uint32_t uiStatus;
};

struct PAVO_Attrib_ActivateNotifications_In
{
    PAVO_Attrib_Base_In oBase;
    uint32_t eMask; // PAVO_NotificationType bits
};

// Reply of type 58 and every notification (72 bytes).
struct PAVO_Attrib_Notification_Out
{
    PAVO_Attrib_Base_Out oBase;
    uint32_t eKind;
    uint32_t uiZero12;
    uint64_t ui64Value1;
    uint64_t ui64Value2; // a u32 in its low half for the kinds that carry one
    uint32_t uiValue3;
    uint32_t uiZero36;
    uint64_t ui64Zero40;
    uint64_t ui64Zero48;
    uint32_t uiValue4;
    uint8_t aucZero60[12];
};

struct PAVO_Attrib_GetOldestError_In
{
    PAVO_Attrib_Base_In oBase;
};

// Reply of type 62 (and, with its own values, of type 68): 160 bytes.
struct PAVO_Attrib_GetOldestError_Out
{
    PAVO_Attrib_Base_Out oBase;
    uint32_t uiFound;
    uint32_t uiZero12;
    uint64_t ui64TimeMs;
    char szFunction[128];
    uint16_t usLine;
    uint16_t usZero;
    int32_t iCode;
};

struct PAVO_Attrib_GetSharedBufferBusAddress_In
{
    PAVO_Attrib_Base_In oBase;
};

struct PAVO_Attrib_GetSharedBufferBusAddress_Out
{
    PAVO_Attrib_Base_Out oBase;
    uint64_t ui64BusAddress;
};

static_assert(sizeof(PAVO_Attrib_Base_In) == 8, "command head");
static_assert(sizeof(PAVO_Attrib_Base_Out) == 8, "reply head");
static_assert(sizeof(PAVO_Attrib_ActivateNotifications_In) == 12, "type 57");
static_assert(sizeof(PAVO_Attrib_Notification_Out) == 72, "type 58");
static_assert(offsetof(PAVO_Attrib_Notification_Out, ui64Value1) == 16, "type 58 first value");
static_assert(offsetof(PAVO_Attrib_Notification_Out, uiValue3) == 32, "type 58 third value");
static_assert(offsetof(PAVO_Attrib_Notification_Out, uiValue4) == 56, "type 58 fourth value");
static_assert(sizeof(PAVO_Attrib_GetOldestError_Out) == 160, "type 62");
static_assert(offsetof(PAVO_Attrib_GetOldestError_Out, usLine) == 152, "type 62 line");
static_assert(offsetof(PAVO_Attrib_GetOldestError_Out, iCode) == 156, "type 62 code");
static_assert(sizeof(PAVO_Attrib_GetSharedBufferBusAddress_Out) == 16, "type 64");

// The client's pixel formats, ids 1 to 34; 0 is no format.
typedef uint32_t tagPAVO_PixelFormat;

// Command 25: a frame buffer in board memory, in client memory reached over
// PCIe (contiguous, a page list, or up to three planes with a status page),
// or a buffer-object handle. The inline page list (u64 page numbers) follows
// the fixed part.
struct PAVO_Attrib_CreateFrameBuffer_In
{
    PAVO_Attrib_Base_In oBase;
    uint32_t uiLogValue; // shown only in the entry log
    uint32_t uiWidth;
    uint32_t uiHeight;
    tagPAVO_PixelFormat ePixelFormat;
    uint32_t uiPitchInBytes;
    uint32_t uiNotRead28;
    uint64_t ui64FrameBufferId;
    uint64_t ui64ClientAddress; // 0: board buffer; page list: low 12 bits the page offset; handle kind: the handle
    uint64_t ui64NotRead48;
    uint64_t ui64ContiguousBusAddress;
    uint32_t uiPageCount;
    uint32_t uiPageListInSharedBuffer;
    uint32_t uiSharedBufferOffset; // 0xFFFFFFFF is invalid
    uint32_t uiDestroyAfterTransfer;
    uint64_t ui64NotRead80;
    uint64_t ui64TargetId; // not 0: queue the new buffer on this target
    uint32_t uiLeft;
    uint32_t uiRight;
    uint32_t uiTop;
    uint32_t uiBottom;
    uint32_t uiHandleFlag;
    uint32_t uiPlanarFlag;
    struct Plane
    {
        uint64_t ui64BusAddress;
        uint64_t ui64StatusPage; // read in the first entry only
    } aoPlanes[3];
    uint32_t uiPlaneCount;
    uint8_t aucNotRead172[12];
};

struct PAVO_Attrib_CreateFrameBuffer_Out
{
    PAVO_Attrib_Base_Out oBase;
    uint64_t ui64NotWritten8;
    uint32_t uiZero16;
    uint32_t uiNotWritten20;
    uint64_t ui64Zero24;
};

// Command 27.
struct PAVO_Attrib_DestroyFrameBuffer_In
{
    PAVO_Attrib_Base_In oBase;
    uint64_t ui64FrameBufferId;
    uint32_t uiTolerateMissing; // 1: an id not in use is no error
};

struct PAVO_Attrib_DestroyFrameBuffer_Out
{
    PAVO_Attrib_Base_Out oBase;
};

enum
{
    // The fixed part of command 25 and the part of command 27 a client sends.
    PAVO_CREATE_FRAME_BUFFER_IN_SIZE = 184,
    PAVO_DESTROY_FRAME_BUFFER_IN_SIZE = 20,
};

static_assert(sizeof(PAVO_Attrib_CreateFrameBuffer_In) == PAVO_CREATE_FRAME_BUFFER_IN_SIZE, "type 25");
static_assert(offsetof(PAVO_Attrib_CreateFrameBuffer_In, ui64FrameBufferId) == 32, "type 25 id");
static_assert(offsetof(PAVO_Attrib_CreateFrameBuffer_In, ui64ContiguousBusAddress) == 56, "type 25 contiguous");
static_assert(offsetof(PAVO_Attrib_CreateFrameBuffer_In, uiSharedBufferOffset) == 72, "type 25 shared offset");
static_assert(offsetof(PAVO_Attrib_CreateFrameBuffer_In, ui64TargetId) == 88, "type 25 target");
static_assert(offsetof(PAVO_Attrib_CreateFrameBuffer_In, uiHandleFlag) == 112, "type 25 handle flag");
static_assert(offsetof(PAVO_Attrib_CreateFrameBuffer_In, aoPlanes) == 120, "type 25 planes");
static_assert(offsetof(PAVO_Attrib_CreateFrameBuffer_In, uiPlaneCount) == 168, "type 25 plane count");
static_assert(sizeof(PAVO_Attrib_CreateFrameBuffer_Out) == 32, "type 26");
static_assert(offsetof(PAVO_Attrib_DestroyFrameBuffer_In, uiTolerateMissing) == 16, "type 27 flag");
static_assert(sizeof(PAVO_Attrib_DestroyFrameBuffer_Out) == 8, "type 28");

// The reply size of a command type (the _Out record with its head), 0 for a
// type that is not a command.
uint32_t PAVO_ReplySize(uint32_t type);
