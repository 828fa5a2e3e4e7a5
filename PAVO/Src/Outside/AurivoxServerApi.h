// What pavoServer calls in its two outside libraries beyond the board
// function interface (LAurivox.h, LBuffer.h, LVideoIn.h): the server channel
// to the remote client, ordered device work queues, the library version, and
// the media engines (copy, scale-convert, compose, H.264 decode and its
// firmware traces, network stream receiver, pixel-format queries).
//
// The server links only libAurivox.so.1 (board side, LServer_, LDeviceThread_,
// LPixelFormat_) and libAurivoxExt.so (media engines); these declarations are
// the whole contract, so a real backend can replace the stand-ins of
// PAVO/StandIns. Every function returns a signed status (negative: failure)
// unless its comment says otherwise. Record layouts are fixed by the wire and
// checked below at compile time; fields the server never reads are kept as
// reserved bytes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "LAurivox.h"
#include "LBuffer.h"
#include "LVideoIn.h"

// Opaque handles of the outside libraries (LDEVICETHREAD_OBJECT: LBuffer.h).
struct tagLNetStreamer_Private;
struct LSERVER_OBJECT;
struct LBLIT_OBJECT;
struct LVPE_OBJECT;
struct LVPC_OBJECT;
struct LH264D_OBJECT;
struct LH264_TRACEOPTIONS_OBJECT;

#pragma pack(push, 4)

// Client memory reached over PCIe: one page or run of pages.
struct tagLBuffer_MemoryDescriptor
{
    uint64_t ui64BusAddress;
    uint32_t uiSize;
    uint32_t uiReserved;
};

// Buffer description kind 5: linear object over client memory.
struct tagLBuffer_MemoryDescriptorLinear
{
    uint32_t eType; // 5
    uint32_t uiDescriptorCount;
    uint64_t ui64Descriptors; // address of tagLBuffer_MemoryDescriptor[count]
};

// Buffer description kind 6: video object over client memory.
struct tagLBuffer_MemoryDescriptorVideo
{
    uint32_t eType; // 6
    tagLPixelFormat ePixelFormat;
    uint32_t uiWidth;
    uint32_t uiHeight;
    uint32_t uiDescriptorCount;
    uint32_t uiReserved;
    uint64_t ui64Descriptors;
};

// A reply or notification as sent on the channel: the 32-byte head area,
// then the record (flexible: the allocation gives it its size).
struct tagLClientServer_Notification
{
    uint8_t aucHead[32];
    uint8_t aucPayload[1];
};

// Channel creation settings: {1, 0, 0, 0}.
struct tagLServer_Config
{
    uint32_t auiWords[4];
};

// Work-queue creation settings: {0, 1, option, tag zero-padded}.
struct tagLDeviceThread_Param
{
    uint32_t uiWord0;
    uint32_t uiWord1;
    uint32_t uiOption; // 1 for the "PAVOVP" queue, 0 otherwise
    char acTag[8];
};

// Engine description {0, 0, 1} for LBlit_Create, LVPE_Create, LVPC_Create.
struct tagLEngine_Description
{
    uint32_t auiWords[3];
};

// Solid-fill colour: {format, 0x80, 0x80, 0x80, 0xFF}.
struct tagLBlit_Colour
{
    uint32_t eFormat;
    uint32_t auiComponents[4];
};

// Two halves of 80 bytes: YCbCr to RGB, then RGB to YCbCr.
struct tagLVP_MatrixHalf
{
    float afCoefficients[9];
    float afOffsetsA[3];
    float afOffsetsB[3];
    uint32_t uiNotSet0;
    float afGains[3];
    uint32_t uiNotSet1;
};

struct tagLVP_UserDefinedMatrix
{
    tagLVP_MatrixHalf oToRgb;
    tagLVP_MatrixHalf oFromRgb;
};

// Source of LVPC_ExecuteFrame: {1, not set, source buffer}.
struct tagLVPC_Source
{
    uint32_t uiCount;
    uint32_t uiNotSet;
    uint64_t ui64Source; // LBUFFER_OBJECT*
};

// Decoder creation parameters: the input and output work queues and the
// stream limits the server passes.
struct tagLH264D_Param
{
    uint32_t uiWord0;
    uint64_t ui64InputQueue;  // LDEVICETHREAD_OBJECT*
    uint64_t ui64OutputQueue; // LDEVICETHREAD_OBJECT*
    uint32_t auiWords[17];    // offsets 20 to 87
    uint32_t uiWord88;
};

struct tagLH264D_DecodeRequest
{
    uint32_t uiWord0;
    uint64_t ui64Data;
    uint64_t ui64Time; // bit 63: the data follows a frame skip
    uint32_t uiOffset;
    uint32_t uiSize;
    uint32_t uiWord28;
};

struct tagLH264D_PictureInfo
{
    uint32_t uiWord0;
    uint32_t uiPictureFlags;
    uint64_t ui64Buffer; // LBUFFER_OBJECT*, non-zero while the picture is lent
    uint64_t ui64Time;   // bit 63: the picture follows a frame skip
    uint8_t aucReserved0[20];
    uint32_t uiInfoFlags;   // bit 2: stream information changed
    uint32_t uiChangeFlags; // bit 0: format, bit 1: frame rate
    uint8_t aucReserved1[68];
};

// Receiver settings of LNetStreamer_Create.
struct tagLNetStreamer_Settings
{
    uint32_t auiWords[3]; // 1, 1, 1
    uint8_t ucWord12;     // 1
    uint8_t aucPad13[3];
    uint64_t ui64Device; // LDEVICE_OBJECT*
    uint32_t uiWord24;   // 8
    uint32_t uiWord28;   // 0x2CE008
    uint8_t aucReserved32[16];
    uint32_t uiFlags;
    uint8_t aucReserved52[12];
    uint64_t ui64Address;
    uint32_t uiAddressLength;
    uint32_t uiPad76;
    uint64_t ui64Multicast;
    uint32_t uiMulticastLength;
    uint8_t aucReserved92[100];
    uint64_t ui64Callback;
    uint64_t ui64Context;
    uint32_t uiPad208;
    uint32_t uiWord212; // 1000
    uint8_t aucReserved216[88];
};

// One received media record of LNetStreamer_GetMedia; the last two u64 are
// the server's own.
struct tagLNetStreamer_Media
{
    uint32_t uiWord0; // 1 before each fetch
    uint32_t uiPad4;
    uint64_t ui64Data; // non-zero while the record holds media
    uint8_t aucReserved16[12];
    uint32_t uiOffset;
    uint32_t uiSize;
    uint32_t uiTime; // ms
    uint8_t aucReserved40[32];
    uint64_t ui64SubmissionTag;
    uint64_t ui64Queue;
};

#pragma pack(pop)

static_assert(sizeof(tagLBuffer_MemoryDescriptor) == 16, "memory descriptor");
static_assert(sizeof(tagLBuffer_MemoryDescriptorLinear) == 16, "kind-5 description");
static_assert(sizeof(tagLBuffer_MemoryDescriptorVideo) == 32, "kind-6 description");
static_assert(offsetof(tagLClientServer_Notification, aucPayload) == 32, "notification head area");
static_assert(sizeof(tagLServer_Config) == 16, "channel settings");
static_assert(sizeof(tagLDeviceThread_Param) == 20, "work-queue settings");
static_assert(sizeof(tagLEngine_Description) == 12, "engine description");
static_assert(sizeof(tagLBlit_Colour) == 20, "fill colour");
static_assert(sizeof(tagLVP_MatrixHalf) == 80, "matrix half");
static_assert(sizeof(tagLVP_UserDefinedMatrix) == 160, "user matrix");
static_assert(sizeof(tagLVPC_Source) == 16, "compositor source");
static_assert(sizeof(tagLH264D_Param) == 92, "decoder parameters");
static_assert(offsetof(tagLH264D_Param, ui64InputQueue) == 4, "decoder input queue");
static_assert(offsetof(tagLH264D_Param, ui64OutputQueue) == 12, "decoder output queue");
static_assert(sizeof(tagLH264D_DecodeRequest) == 32, "decode request");
static_assert(offsetof(tagLH264D_DecodeRequest, ui64Data) == 4, "decode data");
static_assert(offsetof(tagLH264D_DecodeRequest, uiOffset) == 20, "decode offset");
static_assert(sizeof(tagLH264D_PictureInfo) == 120, "picture information");
static_assert(offsetof(tagLH264D_PictureInfo, ui64Buffer) == 8, "picture buffer");
static_assert(offsetof(tagLH264D_PictureInfo, uiInfoFlags) == 44, "picture information flags");
static_assert(offsetof(tagLH264D_PictureInfo, uiChangeFlags) == 48, "picture change flags");
static_assert(sizeof(tagLNetStreamer_Settings) == 304, "receiver settings");
static_assert(offsetof(tagLNetStreamer_Settings, ui64Device) == 16, "receiver device");
static_assert(offsetof(tagLNetStreamer_Settings, uiFlags) == 48, "receiver flags");
static_assert(offsetof(tagLNetStreamer_Settings, ui64Address) == 64, "receiver address");
static_assert(offsetof(tagLNetStreamer_Settings, ui64Multicast) == 80, "receiver group");
static_assert(offsetof(tagLNetStreamer_Settings, uiMulticastLength) == 88, "receiver group length");
static_assert(offsetof(tagLNetStreamer_Settings, ui64Callback) == 192, "receiver callback");
static_assert(offsetof(tagLNetStreamer_Settings, uiWord212) == 212, "receiver word 212");
static_assert(sizeof(tagLNetStreamer_Media) == 88, "media record");
static_assert(offsetof(tagLNetStreamer_Media, ui64Data) == 8, "media data");
static_assert(offsetof(tagLNetStreamer_Media, uiOffset) == 28, "media offset");
static_assert(offsetof(tagLNetStreamer_Media, uiTime) == 36, "media time");
static_assert(offsetof(tagLNetStreamer_Media, ui64SubmissionTag) == 72, "media submission tag");

// Event callback of the network stream receiver, called on the receiver's
// own thread with the event type: 1 starting, 2 stopping, 3 frame skip.
typedef uint32_t LNetStreamer_EventType;
typedef int32_t (*LNetStreamer_EventCallbackFn)(void* context, tagLNetStreamer_Private* receiver,
                                               LNetStreamer_EventType* event);

extern "C"
{
    // Board calls of the function interface the server makes at start-up:
    // the number of connectors of the board.
    LStatus LBoard_GetConnectorCount(LDEVICE_OBJECT* device, uint32_t* count);

    // Library version: bits 24-31 major, 16-23 minor. Not a status.
    uint32_t Aurivox_Version(void);

    // Server channel.
    int32_t LServer_Create(LDEVICE_OBJECT* device, const tagLServer_Config* config, LSERVER_OBJECT** server);
    int32_t LServer_Destroy(LSERVER_OBJECT* server);
    int32_t LServer_WaitSubmission(LSERVER_OBJECT* server, uint8_t* clientId, void* head, uint32_t timeoutMs);
    int32_t LServer_GetSubmissionData(LSERVER_OBJECT* server, uint8_t clientId, uint32_t length, void* destination);
    int32_t LServer_SendNotification(LSERVER_OBJECT* server, uint8_t clientId,
                                     tagLClientServer_Notification* message, LDEVICETHREAD_OBJECT* queue,
                                     uint32_t timeoutMs);
    int32_t LServer_FillSharedMemoryProductInfo(LSERVER_OBJECT* server, const void* block, uint32_t size);

    // Ordered device work queues.
    int32_t LDeviceThread_Create(LDEVICE_OBJECT* device, const tagLDeviceThread_Param* param,
                                 LDEVICETHREAD_OBJECT** queue);
    int32_t LDeviceThread_Destroy(LDEVICETHREAD_OBJECT* queue);
    int32_t LDeviceThread_GetLUID(LDEVICETHREAD_OBJECT* queue, uint64_t* luid);
    int32_t LDeviceThread_GetSubmissionTag(LDEVICETHREAD_OBJECT* queue, uint64_t* tag);
    int32_t LDeviceThread_GetCompletionTag(LDEVICETHREAD_OBJECT* queue, uint64_t* tag);
    int32_t LDeviceThread_WaitCompletionTag(LDEVICETHREAD_OBJECT* queue, uint64_t reserved, uint64_t tag,
                                            uint32_t timeoutMs);
    // otherLuid: the LUID of the queue waited on.
    int32_t LDeviceThread_SyncWithSubmission(LDEVICETHREAD_OBJECT* queue, uint64_t otherLuid, uint64_t tag,
                                             uint32_t reserved0, uint32_t reserved1, uint32_t timeoutMs);

    // Copy engines.
    int32_t LBlit_Create(LDEVICE_OBJECT* device, LDEVICETHREAD_OBJECT* queue, const tagLEngine_Description* desc,
                         LBLIT_OBJECT** blitter);
    int32_t LBlit_Destroy(LBLIT_OBJECT* blitter);
    int32_t LBlit_Blit(LBLIT_OBJECT* blitter, LBUFFER_OBJECT* source, LBUFFER_OBJECT* destination,
                       const tagLPOS32* point, const tagLRECT32* rect, uint32_t arg5, uint32_t arg6, uint32_t arg7,
                       uint32_t arg8);
    int32_t LBlit_Copy(LBLIT_OBJECT* blitter, LBUFFER_OBJECT* source, LBUFFER_OBJECT* destination,
                       uint32_t sourceOffset, uint32_t destinationOffset, uint32_t size);
    int32_t LBlit_SolidFill(LBLIT_OBJECT* blitter, LBUFFER_OBJECT* destination, const tagLBlit_Colour* colour,
                            const tagLRECT32* rect, uint32_t arg4, uint32_t arg5, uint32_t arg6);
    int32_t LBlitExt_Create(LDEVICE_OBJECT* device, LDEVICETHREAD_OBJECT* queue, LBLIT_OBJECT** blitter);
    int32_t LBlitExt_Destroy(LBLIT_OBJECT* blitter);
    int32_t LBlitExt_BlitOverPCIe(LBLIT_OBJECT* blitter, LBUFFER_OBJECT* source, LBUFFER_OBJECT* destination,
                                  uint32_t offset, const tagLPOS32* point, const tagLRECT32* rect);

    // Scaler-converter and compositor.
    int32_t LVPE_Create(LDEVICE_OBJECT* device, LDEVICETHREAD_OBJECT* queue, const tagLEngine_Description* desc,
                        LVPE_OBJECT** engine);
    int32_t LVPE_Destroy(LVPE_OBJECT* engine);
    int32_t LVPE_SetSourceParam(LVPE_OBJECT* engine, uint32_t id, uint32_t size, const void* record);
    int32_t LVPE_SetTargetParam(LVPE_OBJECT* engine, uint32_t id, uint32_t size, const void* record);
    int32_t LVPE_ExecuteFrame(LVPE_OBJECT* engine, LBUFFER_OBJECT* destination, uint32_t arg2, uint32_t arg3,
                              LBUFFER_OBJECT* source, uint32_t arg5);
    int32_t LVPC_Create(LDEVICE_OBJECT* device, LDEVICETHREAD_OBJECT* queue, const tagLEngine_Description* desc,
                        LVPC_OBJECT** engine);
    int32_t LVPC_Destroy(LVPC_OBJECT* engine);
    int32_t LVPC_SetSourceParam(LVPC_OBJECT* engine, uint32_t sourceIndex, uint32_t id, uint32_t size,
                                const void* record);
    int32_t LVPC_SetTargetParam(LVPC_OBJECT* engine, uint32_t id, uint32_t size, const void* record);
    int32_t LVPC_SetCompositorParam(LVPC_OBJECT* engine, uint32_t id, uint32_t size, const void* record);
    int32_t LVPC_ExecuteFrame(LVPC_OBJECT* engine, LBUFFER_OBJECT* destination, uint32_t sourceCount,
                              const tagLVPC_Source* sources);

    // H.264 decoder.
    int32_t LH264D_Create(LDEVICE_OBJECT* device, const tagLH264D_Param* param, LH264D_OBJECT** decoder);
    int32_t LH264D_Destroy(LH264D_OBJECT* decoder);
    int32_t LH264D_DecodeNALBlob(LH264D_OBJECT* decoder, const tagLH264D_DecodeRequest* request,
                                 uint32_t* consumed);
    int32_t LH264D_GetDTInputLastSubmissionTag(LH264D_OBJECT* decoder, uint64_t* tag,
                                               LDEVICETHREAD_OBJECT** queue);
    int32_t LH264D_GetNextPicture(LH264D_OBJECT* decoder, tagLH264D_PictureInfo* picture, uint32_t timeoutMs);
    int32_t LH264D_ReleasePicture(LH264D_OBJECT* decoder, tagLH264D_PictureInfo* picture);
    // The first u32 of the record names the kind asked for (0 format, 4 timing).
    int32_t LH264D_GetStreamInfo(LH264D_OBJECT* decoder, void* record);
    int32_t LH264D_EndStream(LH264D_OBJECT* decoder);

    // Decoder firmware traces, called in this order at start-up.
    int32_t LH264_CreateFirmwareTraceOptions(LDEVICE_OBJECT* device, LH264_TRACEOPTIONS_OBJECT** options);
    int32_t LH264_SetFirmwareGlobalTraceLevel(LH264_TRACEOPTIONS_OBJECT* options, uint32_t level);
    int32_t LH264_ApplyFirmwareTraceOptions(LH264_TRACEOPTIONS_OBJECT* options);
    int32_t LH264_DestroyFirmwareTraceOptions(LH264_TRACEOPTIONS_OBJECT* options);

    // Network stream receiver.
    int32_t LNetStreamer_Create(const tagLNetStreamer_Settings* settings, tagLNetStreamer_Private** receiver);
    int32_t LNetStreamer_Destroy(tagLNetStreamer_Private* receiver);
    int32_t LNetStreamer_GetConfigLength(tagLNetStreamer_Private* receiver, uint32_t kind, uint32_t* length);
    int32_t LNetStreamer_GetConfig(tagLNetStreamer_Private* receiver, void* buffer, uint32_t length);
    int32_t LNetStreamer_GetMedia(tagLNetStreamer_Private* receiver, tagLNetStreamer_Media* media);
    int32_t LNetStreamer_ReleaseMedia(tagLNetStreamer_Private* receiver, tagLNetStreamer_Media* media);

    // Pixel-format queries (not statuses): bits per pixel and pixels per
    // colour unit of one plane.
    uint32_t LPixelFormat_GetBpp(tagLPixelFormat format, uint32_t plane);
    uint32_t LPixelFormat_GetNbPixelsPerColorUnit(tagLPixelFormat format, uint32_t plane);
}

// Board functions of the function interface that the server calls (the same
// shapes as the device layer's): board record, connectors, EDIDs and their
// overrides, and the custom calls (code 0: board temperature, u32 hundredths
// of a kelvin, output size 4; code 1: input u32 FPGA number, output 68 bytes
// {u32 temperature, char[64] name}).
extern "C"
{
    LStatus LBoard_GetBoardInformation(LDEVICE_OBJECT* device, tagLBoard_Info* info);
    LStatus LBoard_GetConnectorCount(LDEVICE_OBJECT* device, uint32_t* count);
    LStatus LBoard_GetConnectorInfo(LDEVICE_OBJECT* device, uint32_t connector, tagLBoard_ConnectorInfo* info);
    LStatus LBoard_GetEdid(LDEVICE_OBJECT* device, uint32_t connector, uint32_t size, uint8_t* data);
    LStatus LBoard_GetEdidSize(LDEVICE_OBJECT* device, uint32_t connector, uint32_t* size);
    LStatus LBoard_GetEdidOverride(LDEVICE_OBJECT* device, uint32_t connector, uint32_t size, uint8_t* data);
    LStatus LBoard_GetEdidOverrideSize(LDEVICE_OBJECT* device, uint32_t connector, uint32_t* size);
    LStatus LBoard_SetEdidOverride(LDEVICE_OBJECT* device, uint32_t connector, uint32_t size, const uint8_t* data);
    LStatus LBoard_DeleteEdidOverride(LDEVICE_OBJECT* device, uint32_t connector);
    LStatus LBoard_CustomCall(LDEVICE_OBJECT* device, uint32_t code, const void* input, uint32_t inputSize,
                              void* output, uint32_t outputSize);
}
