// The client's requests and replies of the IP byte-stream commands (33 to
// 45) and of the IP usage command (65), with the event kinds and statuses
// of a byte stream.
#pragma once

#include <cstddef>
#include <cstdint>

#include "PAVOProtocol.h"
#include "PAVOVideoInRecords.h"

// Requests have odd numbers, and the reply takes the next one: 33 is answered by 34, 41 by 42, 65
// by 66. The size checks at the end name the types by these numbers.
enum
{
    PAVO_CreateIpByteStream = 33,
    PAVO_DisconnectIpByteStream = 35,
    PAVO_DeleteIpByteStream = 37,
    PAVO_SetIpByteStreamAutoRecoveryConfig = 39,
    PAVO_CreateDecoder = 41,
    PAVO_DeleteDecoder = 43,
    PAVO_GetByteStreamInfo = 45,
    PAVO_GetBoardIpResourceUsage = 65,
};

// Byte-stream event kinds and the statuses they carry.
enum
{
    PAVO_BYTE_STREAM_CONNECTION = 0x10000,
    PAVO_BYTE_STREAM_DISCONNECTION = 0x20000,
    PAVO_BYTE_STREAM_CONNECTION_LOST = 0x40000,
    PAVO_BYTE_STREAM_RECOVERY = 0x80000,
    PAVO_BYTE_STREAM_PICTURE_INFO = 0x100000,
};
enum
{
    PAVO_BYTE_STREAM_LOST = 0,
    PAVO_BYTE_STREAM_RECOVERING = 1,
    PAVO_BYTE_STREAM_CONNECTED = 2,
    PAVO_BYTE_STREAM_FAILED_CONNECTION = 3,
    PAVO_BYTE_STREAM_FAILED = 4,
};

const uint32_t PAVO_ADDRESS_SIZE = 2048;
const uint32_t PAVO_DELAY_RING = 12;

#pragma pack(push, 4)
// The base record takes 8 bytes, so the address starts at 12 and ends at 2060.
struct PAVO_Attrib_CreateIpByteStream_In
{
    PAVO_Attrib_Base_In oBase;
    uint32_t uiArgument; // logged only
    // The server overwrites the last byte with a NUL, so 2047 characters are usable.
    char acAddress[PAVO_ADDRESS_SIZE];
    uint32_t uiConnectionTimeout;
    uint32_t uiMulticastFirst;
    uint32_t uiRecoveryEnable;
    // Zero here means unlimited attempts, and zero in either delay below selects the server's
    // default.
    uint32_t uiAttemptCount;
    uint32_t uiAttemptDelay;
    uint32_t uiStartDelay;
    uint32_t uiReserved;
    uint64_t ui64ByteStreamId;
    // Has to carry both the input-id bit and the decoded-input bit and must not be in use yet.
    uint64_t ui64InputId;
};
struct PAVO_Attrib_IdOut
{
    PAVO_Attrib_Base_Out oBase;
    uint64_t ui64Id;
};
typedef PAVO_Attrib_IdOut PAVO_Attrib_CreateIpByteStream_Out;
// Which id this is depends on the command: 37, 41 and 45 take the byte-stream id, 43 takes the
// input id that command 41 returned.
struct PAVO_Attrib_IdIn
{
    PAVO_Attrib_Base_In oBase;
    uint64_t ui64Id;
};
// The 4-byte packing matters here: 8 + 8 + 4 = 20 bytes, where natural alignment would pad the
// record to 24.
struct PAVO_Attrib_DisconnectIpByteStream_In
{
    PAVO_Attrib_Base_In oBase;
    uint64_t ui64Id;
    uint32_t uiArgument; // logged only
};
typedef PAVO_Attrib_Base_Out PAVO_Attrib_DisconnectIpByteStream_Out;
typedef PAVO_Attrib_IdIn PAVO_Attrib_DeleteIpByteStream_In;
typedef PAVO_Attrib_Base_Out PAVO_Attrib_DeleteIpByteStream_Out;
struct PAVO_Attrib_SetIpByteStreamAutoRecoveryConfig_In
{
    PAVO_Attrib_Base_In oBase;
    uint64_t ui64Id;
    uint32_t uiRecoveryEnable;
    uint32_t uiAttemptCount;
    uint32_t uiAttemptDelay;
    uint32_t uiStartDelay;
};
typedef PAVO_Attrib_Base_Out PAVO_Attrib_SetIpByteStreamAutoRecoveryConfig_Out;
typedef PAVO_Attrib_IdIn PAVO_Attrib_CreateDecoder_In;
typedef PAVO_Attrib_IdOut PAVO_Attrib_CreateDecoder_Out;
typedef PAVO_Attrib_IdIn PAVO_Attrib_DeleteDecoder_In;
typedef PAVO_Attrib_Base_Out PAVO_Attrib_DeleteDecoder_Out;
typedef PAVO_Attrib_IdIn PAVO_Attrib_GetByteStreamInfo_In;
struct PAVO_Attrib_GetByteStreamInfo_Out
{
    PAVO_Attrib_Base_Out oBase;
    // Nine bits, so the value lies in 0 to 511.
    uint32_t uiIdHighBits; // bits 55-63 of the byte-stream id
    uint32_t uiFrameWidth;
    uint32_t uiFrameHeight;
    uint32_t uiFrameRate;
    uint32_t uiInterlaced;
    uint32_t uiWord28; // 2
    uint32_t uiWord32; // 1
    uint32_t uiReceiveRate;
};
struct PAVO_Attrib_GetBoardIpResourceUsage_In
{
    PAVO_Attrib_Base_In oBase;
    char acAddress[2052]; // NUL-terminated before offset 2060
    uint32_t uiMulticastFirst;
    uint64_t ui64StreamId;
};
struct PAVO_Attrib_GetBoardIpResourceUsage_Out
{
    PAVO_Attrib_Base_Out oBase;
    uint32_t uiReachable;
    // The full load is 1990656000 bytes per second; 1920 x 1080 at the same depth and rate is a
    // quarter of it, 250.
    uint32_t uiLoad; // per mille of 3840 x 2160 x 4 bytes at 60 per second
};
#pragma pack(pop)

// Client and server exchange these records as raw bytes, so a field added, resized or moved must
// fail the build here rather than shift what the other side reads.
static_assert(sizeof(PAVO_Attrib_CreateIpByteStream_In) == 2104 &&
                  offsetof(PAVO_Attrib_CreateIpByteStream_In, uiConnectionTimeout) == 2060 &&
                  offsetof(PAVO_Attrib_CreateIpByteStream_In, ui64ByteStreamId) == 2088,
              "type 33");
static_assert(sizeof(PAVO_Attrib_IdOut) == 16, "types 34 and 42");
static_assert(sizeof(PAVO_Attrib_DisconnectIpByteStream_In) == 20, "type 35");
static_assert(sizeof(PAVO_Attrib_SetIpByteStreamAutoRecoveryConfig_In) == 32, "type 39");
static_assert(sizeof(PAVO_Attrib_GetByteStreamInfo_Out) == 40, "type 46");
static_assert(sizeof(PAVO_Attrib_GetBoardIpResourceUsage_In) == 2072 &&
                  offsetof(PAVO_Attrib_GetBoardIpResourceUsage_In, uiMulticastFirst) == 2060 &&
                  offsetof(PAVO_Attrib_GetBoardIpResourceUsage_In, ui64StreamId) == 2064,
              "type 65");
static_assert(sizeof(PAVO_Attrib_GetBoardIpResourceUsage_Out) == 16, "type 66");

