// The records of the video-input commands (types 5 to 14): registration of a
// live input, its detection results, the refused timing override, and the
// EDID an input connector presents. Little-endian and naturally aligned; the
// sizes are those of the wire.
#pragma once

#include <cstddef>
#include <cstdint>

#include "PAVOProtocol.h"

enum PAVO_VideoInAttributeType : uint32_t
{
    PAVO_GetVideoInputInfo = 5,
    PAVO_GetVideoDetectionResults = 7,
    PAVO_OverrideVideoTimings = 9,
    PAVO_GetInputEdid = 11,
    PAVO_SetInputEdid = 13,
};

// Bits of an input id: every input id has bit 54; bit 53 names the decoded
// output of an IP byte stream.
const uint64_t PAVO_INPUT_ID_BIT = 1ull << 54;
const uint64_t PAVO_DECODED_INPUT_BIT = 1ull << 53;

// Frame delivery: no target took the frame.
const uint32_t PAVO_ERR_NO_TARGET_TOOK = 269;

struct PAVO_Attrib_GetVideoInputInfo_In
{
    PAVO_Attrib_Base_In oBase;
    uint32_t uiArgument; // shown only in the entry log
    uint32_t uiVideoInput;
    uint64_t ui64InputId;
};

struct PAVO_Attrib_GetVideoInputInfo_Out
{
    PAVO_Attrib_Base_Out oBase;
    uint64_t ui64InputId;
    uint32_t uiConnectorTypeFlag; // 1: the connector's type is 32 to 44
    uint32_t uiReserved;
};

struct PAVO_Attrib_GetVideoDetectionResults_In
{
    PAVO_Attrib_Base_In oBase;
    uint64_t ui64InputId;
};

struct PAVO_Attrib_GetVideoDetectionResults_Out
{
    PAVO_Attrib_Base_Out oBase;
    uint32_t uiSignalPresent;
    uint32_t uiSignalKind; // 1 HDMI, 2 type 48, 3 decoded stream, 0 other
    uint32_t auiTiming[11]; // active width to vertical back porch
    uint32_t uiTimingFlags; // bits 0-1 scan, 2 horizontal sync positive, 3 vertical
    uint8_t aucReserved64[8];
    uint32_t uiColourModel; // 1 RGB, 2 YUV
    uint32_t uiInterlaced;
    tagPAVO_PixelFormat ePixelFormat;
    uint32_t uiReserved84;
};

struct PAVO_Attrib_OverrideVideoTimings_Out
{
    PAVO_Attrib_Base_Out oBase;
};

enum
{
    PAVO_EDID_AREA = 256,
};

struct PAVO_Attrib_GetInputEdid_In
{
    PAVO_Attrib_Base_In oBase;
    uint64_t ui64InputId;
};

struct PAVO_Attrib_GetInputEdid_Out
{
    PAVO_Attrib_Base_Out oBase;
    uint8_t aucEdid[PAVO_EDID_AREA];
    uint32_t uiEdidSize;
};

struct PAVO_Attrib_SetInputEdid_In
{
    PAVO_Attrib_Base_In oBase;
    uint64_t ui64InputId;
    uint8_t aucEdid[PAVO_EDID_AREA];
    uint32_t uiEdidSize;
    uint32_t uiDelete; // not 0: remove the override
};

struct PAVO_Attrib_SetInputEdid_Out
{
    PAVO_Attrib_Base_Out oBase;
};

static_assert(sizeof(PAVO_Attrib_GetVideoInputInfo_In) == 24, "type 5");
static_assert(sizeof(PAVO_Attrib_GetVideoInputInfo_Out) == 24, "type 6");
static_assert(sizeof(PAVO_Attrib_GetVideoDetectionResults_In) == 16, "type 7");
static_assert(sizeof(PAVO_Attrib_GetVideoDetectionResults_Out) == 88, "type 8");
static_assert(offsetof(PAVO_Attrib_GetVideoDetectionResults_Out, uiTimingFlags) == 60, "type 8 flags");
static_assert(offsetof(PAVO_Attrib_GetVideoDetectionResults_Out, uiColourModel) == 72, "type 8 colour model");
static_assert(sizeof(PAVO_Attrib_OverrideVideoTimings_Out) == 8, "type 10");
static_assert(sizeof(PAVO_Attrib_GetInputEdid_Out) == 268, "type 12");
static_assert(offsetof(PAVO_Attrib_SetInputEdid_In, uiEdidSize) == 272, "type 13 size");
static_assert(sizeof(PAVO_Attrib_SetInputEdid_In) == 280, "type 13");
static_assert(sizeof(PAVO_Attrib_SetInputEdid_Out) == 8, "type 14");
