// Records of the frame commands: transforms (types 15 to 20), targets
// (21 to 24) and the queuing of frame buffers on targets (29 to 32). The
// layouts are those of the wire (4-byte packing where a record ends on a
// u32), checked at compile time.
#pragma once

#include <cstddef>
#include <cstdint>

#include "PAVOProtocol.h"

enum
{
    PAVO_CreateFrameTransform = 15,
    PAVO_SetFrameTransform = 17,
    PAVO_DeleteFrameTransform = 19,
    PAVO_CreateFrameTarget = 21,
    PAVO_DeleteFrameTarget = 23,
    PAVO_AddFrameBuffer = 29,
    PAVO_RemoveFrameBuffer = 31,
};

#pragma pack(push, 4)

struct PAVO_Attrib_CreateFrameTransform_In
{
    PAVO_Attrib_Base_In oBase;
    uint64_t ui64InputId;
    uint64_t ui64TransformId;
};

struct PAVO_Attrib_CreateFrameTransform_Out
{
    PAVO_Attrib_Base_Out oBase;
    uint64_t ui64TransformId;
};

// P0 to P18, 4 bytes each; P11 to P14 are f32.
struct PAVO_Attrib_SetFrameTransform_In
{
    PAVO_Attrib_Base_In oBase;
    uint64_t ui64TransformId;
    uint32_t auiParams[19];
};

struct PAVO_Attrib_SetFrameTransform_Out
{
    PAVO_Attrib_Base_Out oBase;
};

struct PAVO_Attrib_DeleteFrameTransform_In
{
    PAVO_Attrib_Base_In oBase;
    uint64_t ui64TransformId;
};

struct PAVO_Attrib_DeleteFrameTransform_Out
{
    PAVO_Attrib_Base_Out oBase;
};

// The source is an input (bit 54 set) or a frame transform.
struct PAVO_Attrib_CreateFrameTarget_In
{
    PAVO_Attrib_Base_In oBase;
    uint64_t ui64SourceId;
    uint32_t uiRequestWord; // kept, not used
    uint32_t uiNotRead20;
    uint64_t ui64TargetId;
    tagPAVO_PixelFormat ePreferredFormat; // 0: none
};

struct PAVO_Attrib_CreateFrameTarget_Out
{
    PAVO_Attrib_Base_Out oBase;
    uint64_t ui64TargetId;
};

struct PAVO_Attrib_DeleteFrameTarget_In
{
    PAVO_Attrib_Base_In oBase;
    uint64_t ui64TargetId;
};

struct PAVO_Attrib_DeleteFrameTarget_Out
{
    PAVO_Attrib_Base_Out oBase;
};

struct PAVO_Attrib_AddFrameBuffer_In
{
    PAVO_Attrib_Base_In oBase;
    uint64_t ui64TargetId;
    uint64_t ui64FrameBufferId;
    uint32_t uiLeft;
    uint32_t uiRight;
    uint32_t uiTop;
    uint32_t uiBottom;
    uint32_t uiNotRead40;
};

struct PAVO_Attrib_AddFrameBuffer_Out
{
    PAVO_Attrib_Base_Out oBase;
};

struct PAVO_Attrib_RemoveFrameBuffer_In
{
    PAVO_Attrib_Base_In oBase;
    uint64_t ui64FrameBufferId;
};

struct PAVO_Attrib_RemoveFrameBuffer_Out
{
    PAVO_Attrib_Base_Out oBase;
};

#pragma pack(pop)

static_assert(sizeof(PAVO_Attrib_CreateFrameTransform_In) == 24, "type 15");
static_assert(sizeof(PAVO_Attrib_CreateFrameTransform_Out) == 16, "type 16");
static_assert(sizeof(PAVO_Attrib_SetFrameTransform_In) == 92, "type 17");
static_assert(offsetof(PAVO_Attrib_SetFrameTransform_In, auiParams) == 16, "type 17 parameters");
static_assert(sizeof(PAVO_Attrib_DeleteFrameTransform_In) == 16, "type 19");
static_assert(sizeof(PAVO_Attrib_CreateFrameTarget_In) == 36, "type 21");
static_assert(offsetof(PAVO_Attrib_CreateFrameTarget_In, ui64TargetId) == 24, "type 21 target");
static_assert(offsetof(PAVO_Attrib_CreateFrameTarget_In, ePreferredFormat) == 32, "type 21 format");
static_assert(sizeof(PAVO_Attrib_CreateFrameTarget_Out) == 16, "type 22");
static_assert(sizeof(PAVO_Attrib_DeleteFrameTarget_In) == 16, "type 23");
static_assert(sizeof(PAVO_Attrib_AddFrameBuffer_In) == 44, "type 29");
static_assert(offsetof(PAVO_Attrib_AddFrameBuffer_In, uiLeft) == 24, "type 29 region");
static_assert(sizeof(PAVO_Attrib_RemoveFrameBuffer_In) == 16, "type 31");
