// Records and enumerations of the function interface. Programs exchange these
// with the library by value or by pointer, so every layout here is fixed.
#pragma once

#include "LApiDefs.h"

#ifndef __cplusplus
// C names the records by their tags alone, as C++ does.
typedef struct tagLRECT32 tagLRECT32;
// A record needs its line here before C can use the bare tag. Without it the record's own check,
// such as sizeof(tagLPOS32), would not compile in C, nor would a member or callback parameter that
// names it, such as aoPlanes in tagXMmAlloc. C++ skips this block because a struct tag is already
// a type name there.
typedef struct tagLPOS32 tagLPOS32;
typedef struct tagLVideoOut_Color1024 tagLVideoOut_Color1024;
typedef struct tagLVideoOut_CursorShape tagLVideoOut_CursorShape;
typedef struct tagLVideo_VidParam tagLVideo_VidParam;
typedef struct tagLVideoIn_InfoFrameHeader tagLVideoIn_InfoFrameHeader;
typedef struct tagLAudio_InfoFrameHeader tagLAudio_InfoFrameHeader;
typedef struct tagLBoard_FpgaInfo tagLBoard_FpgaInfo;
typedef struct tagLAudioFormat_Descriptor tagLAudioFormat_Descriptor;
typedef struct tagLBoard_Info tagLBoard_Info;
typedef struct tagLBoard_ConnectorInfo tagLBoard_ConnectorInfo;
typedef struct tagLBoard_MonitorInfo tagLBoard_MonitorInfo;
typedef struct tagLVideoOut_Caps tagLVideoOut_Caps;
typedef struct tagXMmAllocPlane tagXMmAllocPlane;
typedef struct tagXMmAlloc tagXMmAlloc;
typedef struct tagXMmAccess tagXMmAccess;
typedef struct tagXMmInt tagXMmInt;
typedef struct tagXIrqInt tagXIrqInt;
typedef struct tagLBuffer_LinearAttributes tagLBuffer_LinearAttributes;
typedef struct tagLBuffer_VideoAttributes tagLBuffer_VideoAttributes;
typedef struct tagLBuffer_SystemMemoryAttributes tagLBuffer_SystemMemoryAttributes;
typedef struct tagLBuffer_MemoryDescriptorAttributes tagLBuffer_MemoryDescriptorAttributes;
typedef struct tagLBuffer_PlaneInfo tagLBuffer_PlaneInfo;
#endif

// Rectangle; right and bottom lie one past the last column and line.
struct tagLRECT32
{
    int32_t iLeft;
    int32_t iTop;
    int32_t iRight;
    int32_t iBottom;
};
// Four 4-byte members with no padding. The layout checks stop the build when a changed member or a
// different packing setting would alter what programs and the library exchange.
static_assert(sizeof(tagLRECT32) == 16, "tagLRECT32 layout");

struct tagLPOS32
{
    // Signed, so a position left of or above the origin can be expressed, for example to place
    // something partly outside the picture.
    int32_t iX;
    int32_t iY;
};
static_assert(sizeof(tagLPOS32) == 8, "tagLPOS32 layout");

// Colour passed as one 32-bit word of three 10-bit components.
struct tagLVideoOut_Color1024
{
    // The first bit-field takes the lowest bits under the usual little-endian compilers, but the
    // language leaves that order to the compiler, and the size check below proves the total of 4
    // bytes and not the order. With components 1023, 0 and 512 the word is 0x3FF + (512 << 20) =
    // 0x200003FF. A component holds 0 to 1023; a larger number keeps its low 10 bits, so 1024 is
    // stored as 0.
    uint32_t uiComponent0 : 10; // bits 0-9
    uint32_t uiComponent1 : 10; // bits 10-19
    uint32_t uiComponent2 : 10; // bits 20-29
    uint32_t uiReserved : 2;    // bits 30-31, always 0
};
static_assert(sizeof(tagLVideoOut_Color1024) == 4, "tagLVideoOut_Color1024 layout");

// Cursor image: 32-bit pixels, rows uiPitch pixels apart.
struct tagLVideoOut_CursorShape
{
    // Visible size in pixels. It may be smaller than the stored rows, because the step from one
    // row to the next is uiPitch and not this width.
    uint32_t uiWidth;
    uint32_t uiHeight;
    // Counted in pixels, not bytes. The pixel at column x of row y is puiPixels[y * uiPitch + x],
    // so with a pitch of 64 column 3 of row 2 is element 131, at byte 524. The array has to hold
    // at least uiPitch * (uiHeight - 1) + uiWidth pixels for a non-empty image.
    uint32_t uiPitch;
    uint32_t uiHotSpotX;
    uint32_t uiHotSpotY;
    // The five words before it end at byte 20. The alignment moves the pointer to byte 24 in
    // 32-bit builds too, where a 4-byte pointer would otherwise sit at 20. It also rounds the
    // whole record up to 32 bytes for either pointer size.
    alignas(8) uint32_t* puiPixels;
};
// This check looks at the offset of the pointer, which is the one place in the record where builds
// of different pointer size could disagree.
static_assert(offsetof(tagLVideoOut_CursorShape, puiPixels) == 24, "tagLVideoOut_CursorShape layout");

// C sees a plain uint32_t here and accepts any number without a diagnostic, whereas C++ demands a
// cast from an integer. A function that receives such a value by value therefore cannot count on
// it being one of the named constants.
LAPI_ENUM(LVideoOut_FlipType, uint32_t)
{
    LVideoOut_FlipType_IMMEDIATE = 0,       // programmed at once, notification stored at once
    LVideoOut_FlipType_NEXT_FIELD_WAIT = 1, // waits for the next field start
};

LAPI_ENUM(LVideoOut_PowerState, uint32_t)
{
    // The states are separate powers of two and none of them is 0, so a zeroed variable does not
    // read as switched on. STANDBY, SUSPEND and BLANK are described with the same effect on pixel
    // data and syncs but keep different numbers; code that looks for a dark output with running
    // syncs has to test for all three.
    LVideoOut_PowerState_ON = 1,
    LVideoOut_PowerState_STANDBY = 2, // pixel data off, both syncs running
    LVideoOut_PowerState_SUSPEND = 4, // pixel data off, both syncs running
    LVideoOut_PowerState_BLANK = 8,   // pixel data off, both syncs running
    LVideoOut_PowerState_OFF = 16,    // pixel data and both syncs off
};

LAPI_ENUM(LVideoOut_OverlayColorKeyMode, uint32_t)
{
    LVideoOut_OverlayColorKeyMode_0 = 0,
    LVideoOut_OverlayColorKeyMode_1 = 1,
};

LAPI_ENUM(LVideoOut_OverlayAlphaMode, uint32_t)
{
    LVideoOut_OverlayAlphaMode_0 = 0,
    LVideoOut_OverlayAlphaMode_1 = 1,
};

// Each field or frame is counted in 1, 2, 4, 8 or 16 parts.
LAPI_ENUM(LVideo_SubfieldMode, uint32_t)
{
    // The value is the base-2 logarithm of the number of parts, so 1 << mode gives the count: mode
    // 3 gives 8 parts and mode 0 leaves the field or frame whole. Passing the count itself would
    // be wrong, since 4 means 16 parts and not 4.
    LVideo_SubfieldMode_1 = 0,
    LVideo_SubfieldMode_2 = 1,
    LVideo_SubfieldMode_4 = 2,
    LVideo_SubfieldMode_8 = 3,
    LVideo_SubfieldMode_16 = 4,
};

// Timing family; same numbers as CVidParamTiming::EVidParamType.
LAPI_ENUM(LVideo_VidParamFamily, int32_t)
{
    // These numbers must change together with those of CVidParamTiming::EVidParamType, because the
    // two lists are meant to be interchangeable. They jump from 6 to 16, 32 and 255, so they suit
    // a comparison or a switch but not a dense table index. NONE, UNCLASSIFIED and INVALID are
    // three different values; a test for one does not catch the others.
    LVideo_VidParamFamily_NONE = 0,
    LVideo_VidParamFamily_DMT = 1,
    LVideo_VidParamFamily_DMT_REDUCED_BLANKING = 2,
    LVideo_VidParamFamily_CVT = 3,
    LVideo_VidParamFamily_CVT_REDUCED_BLANKING = 4,
    LVideo_VidParamFamily_GTF = 5,
    LVideo_VidParamFamily_CEA861 = 6,
    LVideo_VidParamFamily_SMPTE = 16,
    LVideo_VidParamFamily_UNCLASSIFIED = 32,
    LVideo_VidParamFamily_INVALID = 255,
};

// Colour space, bits 5-8 of the timing record's flag word.
LAPI_ENUM(LVideo_ColorSpace, uint32_t)
{
    // The value needs shifting before it goes into the flag word: LVideo_ColorSpace_YUV_BT709 is 2
    // and becomes 2 << 5 = 0x40, and (0x40 & 0x1E0) >> 5 gives 2 back. The field is four bits
    // wide, so it can hold 6 to 15 as well, which have no name here; a reader needs a default
    // case.
    LVideo_ColorSpace_RGB_FULL = 0,
    LVideo_ColorSpace_RGB_LIMITED = 1,
    LVideo_ColorSpace_YUV_BT709 = 2,
    LVideo_ColorSpace_YUV_BT601 = 3,
    LVideo_ColorSpace_YUV_BT601_FULL = 4,
    LVideo_ColorSpace_YUV_BT2020 = 5,
};

// Chroma subsampling, bits 9-10 of the timing record's flag word.
LAPI_ENUM(LVideo_ChromaSubSampling, uint32_t)
{
    // The numbers do not follow the amount of chroma: 4:2:0 is 1 and 4:2:2 is 2, so ordering
    // comparisons between them mean nothing. In the flag word 4:2:2 becomes 2 << 9 = 0x400. The
    // two-bit field can also hold 3, which has no name.
    LVideo_ChromaSubSampling_444 = 0,
    LVideo_ChromaSubSampling_420 = 1,
    LVideo_ChromaSubSampling_422 = 2,
};

// Colour depth per component, bits 11-12 of the timing record's flag word.
LAPI_ENUM(LVideo_ColorDepth, uint32_t)
{
    // This is an index, not a bit count. The first three steps fit 8 + 2 * index, but index 3
    // means 16 bits and not 14, so convert with a table or a switch. The four constants fill the
    // two-bit field completely; a further depth would not fit without moving or widening the
    // field.
    LVideo_ColorDepth_8 = 0,
    LVideo_ColorDepth_10 = 1,
    LVideo_ColorDepth_12 = 2,
    LVideo_ColorDepth_16 = 3,
};

// Video timing record. Rates are integers (59 stands for 59.94 Hz); interlaced
// timings hold the frame height and frame rate with porches and syncs per field.
struct tagLVideo_VidParam
{
    // The full line is the active width plus front porch, sync and back porch, and the full frame
    // follows the same way from the vertical members. For a progressive 1920 x 1080 timing, 1920 +
    // 88 + 44 + 148 = 2200 pixels and 1080 + 4 + 5 + 36 = 1125 lines; at 60 frames per second that
    // makes 148,500,000 pixels per second, stored as 148500 kHz.
    uint32_t uiHActive;
    uint32_t uiVActive;
    // Being an integer, the rate cannot tell 59.94 Hz from an exact 59 Hz by itself. Code that
    // needs the true rate should work it out from the pixel clock and the totals, not from this
    // member.
    uint32_t uiVRateHz;
    // Also an integer, so a line rate of 67.5 kHz, which is 1125 lines at 60 frames per second,
    // cannot be held exactly. It is good for display or a coarse match but not for deriving other
    // timing values.
    uint32_t uiHRateKHz;
    // The finest of the three rates. A clock of 148352 kHz over 2200 x 1125 = 2,475,000 pixels
    // gives about 59.94 frames per second, the fraction that uiVRateHz has lost.
    uint32_t uiPixelClockKHz;
    uint32_t uiHFrontPorch;
    uint32_t uiHSync;
    uint32_t uiHBackPorch;
    // For interlaced timings the vertical porches and sync count once per field, while uiVActive
    // covers both fields. With 1080 active lines and 2, 5 and 15 lines of porch, sync and porch,
    // the frame has 1080 + 2 * 22 = 1124 lines, and the half line that ends each field adds one
    // more, making 1125. Adding the members as for a progressive timing would give 1102.
    uint32_t uiVFrontPorch;
    uint32_t uiVSync;
    uint32_t uiVBackPorch;
    // One word carries both the single-bit properties and the three small indices for colour
    // space, chroma and depth. A word of 0 is a valid description: progressive, negative syncs,
    // full-range RGB, 4:4:4 and 8 bits per component, since the first constant of each list is 0.
    uint32_t uiFlags;
    // Twelve words come before these two, so the record is 14 * 4 = 56 bytes. Removing them or
    // using only one would change the size that programs and the library share.
    uint32_t auiReserved[2];
};
static_assert(sizeof(tagLVideo_VidParam) == 56, "tagLVideo_VidParam layout");

// Bits of tagLVideo_VidParam::uiFlags.
LAPI_ENUM(LVideo_VidParamFlag, uint32_t)
{
    // Three sorts of constant share this list: single bits, shift counts and masks. A _SHIFT
    // constant must not be ORed into the word; 5 would set bits 0 and 2, the interlace and HSYNC
    // bits. Read an index with (flags & MASK) >> SHIFT and write it with index << SHIFT. Positive
    // syncs, YUV, BT.709, 4:2:2 and 10 bits give 4 + 8 + 16 + 0x40 + 0x400 + 0x800 = 0xC5C. Bits
    // 13 to 31 have no name.
    LVideo_VidParamFlag_INTERLACED = 1u << 0,
    LVideo_VidParamFlag_BOTTOM_FIELD_FIRST = 1u << 1,
    LVideo_VidParamFlag_HSYNC_POSITIVE = 1u << 2,
    LVideo_VidParamFlag_VSYNC_POSITIVE = 1u << 3,
    LVideo_VidParamFlag_YUV = 1u << 4,
    LVideo_VidParamFlag_COLOR_SPACE_SHIFT = 5,
    LVideo_VidParamFlag_COLOR_SPACE_MASK = 0xFu << 5,
    LVideo_VidParamFlag_CHROMA_SHIFT = 9,
    LVideo_VidParamFlag_CHROMA_MASK = 0x3u << 9,
    LVideo_VidParamFlag_COLOR_DEPTH_SHIFT = 11,
    LVideo_VidParamFlag_COLOR_DEPTH_MASK = 0x3u << 11,
};

// ---------------------------------------------------------------------------
// Video inputs: signal types, capture states and events, InfoFrame headers.
// ---------------------------------------------------------------------------

// Signal type of a video input or output; a decoder or encoder lists the
// types it handles, the first one being its default. -1: none.
LAPI_ENUM(LVideo_SignalType, int32_t)
{
    // The type is signed for the sake of this -1. Zero is neither the marker for none nor a named
    // type, so a variable cleared to 0 does not read as invalid and has to be set explicitly. The
    // numbers are not independent bits either: COMPOSITE is 3 and contains the bit of ANALOG, so
    // compare for equality and do not mask.
    LVideo_SignalType_INVALID = -1,
    LVideo_SignalType_ANALOG = 1,
    LVideo_SignalType_COMPOSITE = 3,
    LVideo_SignalType_HDMI = 16,
    LVideo_SignalType_DISPLAYPORT = 32,
};

// Signal type of an audio input or output; 0: none.
LAPI_ENUM(LAudio_SignalType, uint32_t)
{
    // The marker for none is 0 here but -1 for video, so one test cannot serve both signal types.
    // The real audio types have no constants in this list; they pass through as plain numbers,
    // which the fixed uint32_t type leaves room for.
    LAudio_SignalType_INVALID = 0,
};

// Capture state of a video input.
LAPI_ENUM(LVideoIn_State, uint32_t)
{
    // State numbers and event numbers are separate sets. LVideoIn_State_STOPPED is 4 while
    // LVideoIn_Event_STOPPED is 2, and the number 4 among the events means SOURCE_CHANGED, so a
    // value must not be carried over from one set to the other.
    LVideoIn_State_IDLE = 1,
    LVideoIn_State_CAPTURING = 2,
    LVideoIn_State_STOPPED = 4,
};

// Events a video input posts with itself as source.
LAPI_ENUM(LVideoIn_Event, uint32_t)
{
    // The events other than INVALID are single bits, with 32 and 64 left unused. The audio input
    // uses mostly different numbers for the same names: OUT_OF_BUFFER is 8 here and 32 there,
    // STARTED is 1 here and 2 there. Only SOURCE_DETECTED, 128, agrees. A handler serving both
    // kinds of input has to look at the source of the event before it reads the number.
    LVideoIn_Event_INVALID = 0,
    LVideoIn_Event_STARTED = 1,
    LVideoIn_Event_STOPPED = 2,
    LVideoIn_Event_SOURCE_CHANGED = 4,
    LVideoIn_Event_OUT_OF_BUFFER = 8,
    LVideoIn_Event_ALL_BUFFER_RELEASED = 16,
    LVideoIn_Event_SOURCE_DETECTED = 128,
};

// Header of an InfoFrame received with a source.
struct tagLVideoIn_InfoFrameHeader
{
    // In an HDMI packet the type, version and length are single bytes; here each one has a 32-bit
    // word. The 12-byte record therefore cannot be laid over received packet bytes, and the values
    // have to be copied member by member.
    uint32_t uiType;
    uint32_t uiVersion;
    uint32_t uiLength;
};
static_assert(sizeof(tagLVideoIn_InfoFrameHeader) == 12, "tagLVideoIn_InfoFrameHeader layout");

struct tagLAudio_InfoFrameHeader
{
    // The layout matches the video header exactly, yet the type is separate, so the compiler
    // reports a pointer to one being passed where the other is expected. If one header changes,
    // the other does not follow.
    uint32_t uiType;
    uint32_t uiVersion;
    uint32_t uiLength;
};
static_assert(sizeof(tagLAudio_InfoFrameHeader) == 12, "tagLAudio_InfoFrameHeader layout");

// FPGA description record (84 bytes).
struct tagLBoard_FpgaInfo
{
    // The size lets a caller built against a shorter record state how much room it has. Whoever
    // fills the record must not write past this many bytes. New members therefore belong at the
    // end, where an older caller simply does not receive them.
    uint32_t uiSize; // size of the record as the caller knows it, at most 84
    // Room for 63 characters and a terminating zero, when read as a C string.
    char szName[64];
    // Two 16-bit ids fill bytes 68 to 71, so the 32-bit bus index that follows starts at 72 with
    // no padding. The device id comes before the vendor id, in the same order as in
    // tagLBoard_Info.
    uint16_t uwDeviceId;
    uint16_t uwVendorId;
    uint32_t uiI2cBusIndex; // in the board's enumerable bus list
    uint32_t uiI2cAddress;
    // Two single bytes and a 16-bit build number share the last word, bytes 80 to 83. To compare
    // versions, compare major, then minor, then build; reading the four bytes as one little-endian
    // integer would put the build number first in weight.
    uint8_t ucFirmwareMajor;
    uint8_t ucFirmwareMinor;
    uint16_t uwFirmwareBuild;
};
static_assert(sizeof(tagLBoard_FpgaInfo) == 84, "tagLBoard_FpgaInfo layout");

// ---------------------------------------------------------------------------
// Audio format code.
//
// A code packs, low bits first: the sample-rate index (bits 0-7), the
// sample-size index (bits 8-11), the channel index (bits 12-15) and the kind
// (bits 16-19, see LAudioFormat_Kind). The named codes are the one-plane PCM
// formats, the only ones LAudioFormat_GetAudioFormat produces; 0 and
// LAudioFormat_Force32 are invalid.
// ---------------------------------------------------------------------------

LAPI_ENUM(LAudioFormat, uint32_t)
{
    // Example: 0x0110A has rate index 0x0A, 48000 Hz; size index 1, 16 bits; channel index 1, two
    // channels; kind 0. Rate indices start at 1, which keeps 0 free for Invalid, and run to 0x11,
    // so they need more than four bits. Size indices 0 to 4 mean 8, 16, 20, 24 and 32 bits.
    // Channel indices are not contiguous: 0 to 2 mean 1 to 3 channels, but 5 to 9 mean 4 to 8, so
    // index + 1 works only for the first group and index - 1 for the second. No named code uses 3
    // or 4.
    LAudioFormat_Invalid = 0x00000,
    LAudioFormat_Pcm_1Ch_8Bit_5512Hz = 0x00001,
    LAudioFormat_Pcm_1Ch_8Bit_8000Hz = 0x00002,
    LAudioFormat_Pcm_1Ch_8Bit_11025Hz = 0x00003,
    LAudioFormat_Pcm_1Ch_8Bit_12000Hz = 0x00004,
    LAudioFormat_Pcm_1Ch_8Bit_16000Hz = 0x00005,
    LAudioFormat_Pcm_1Ch_8Bit_22050Hz = 0x00006,
    LAudioFormat_Pcm_1Ch_8Bit_24000Hz = 0x00007,
    LAudioFormat_Pcm_1Ch_8Bit_32000Hz = 0x00008,
    LAudioFormat_Pcm_1Ch_8Bit_44100Hz = 0x00009,
    LAudioFormat_Pcm_1Ch_8Bit_48000Hz = 0x0000A,
    LAudioFormat_Pcm_1Ch_8Bit_64000Hz = 0x0000B,
    LAudioFormat_Pcm_1Ch_8Bit_88200Hz = 0x0000C,
    LAudioFormat_Pcm_1Ch_8Bit_96000Hz = 0x0000D,
    LAudioFormat_Pcm_1Ch_8Bit_176400Hz = 0x0000E,
    LAudioFormat_Pcm_1Ch_8Bit_192000Hz = 0x0000F,
    LAudioFormat_Pcm_1Ch_8Bit_384000Hz = 0x00010,
    LAudioFormat_Pcm_1Ch_8Bit_768000Hz = 0x00011,
    LAudioFormat_Pcm_1Ch_16Bit_5512Hz = 0x00101,
    LAudioFormat_Pcm_1Ch_16Bit_8000Hz = 0x00102,
    LAudioFormat_Pcm_1Ch_16Bit_11025Hz = 0x00103,
    LAudioFormat_Pcm_1Ch_16Bit_12000Hz = 0x00104,
    LAudioFormat_Pcm_1Ch_16Bit_16000Hz = 0x00105,
    LAudioFormat_Pcm_1Ch_16Bit_22050Hz = 0x00106,
    LAudioFormat_Pcm_1Ch_16Bit_24000Hz = 0x00107,
    LAudioFormat_Pcm_1Ch_16Bit_32000Hz = 0x00108,
    LAudioFormat_Pcm_1Ch_16Bit_44100Hz = 0x00109,
    LAudioFormat_Pcm_1Ch_16Bit_48000Hz = 0x0010A,
    LAudioFormat_Pcm_1Ch_16Bit_64000Hz = 0x0010B,
    LAudioFormat_Pcm_1Ch_16Bit_88200Hz = 0x0010C,
    LAudioFormat_Pcm_1Ch_16Bit_96000Hz = 0x0010D,
    LAudioFormat_Pcm_1Ch_16Bit_176400Hz = 0x0010E,
    LAudioFormat_Pcm_1Ch_16Bit_192000Hz = 0x0010F,
    LAudioFormat_Pcm_1Ch_16Bit_384000Hz = 0x00110,
    LAudioFormat_Pcm_1Ch_16Bit_768000Hz = 0x00111,
    LAudioFormat_Pcm_1Ch_20Bit_5512Hz = 0x00201,
    LAudioFormat_Pcm_1Ch_20Bit_8000Hz = 0x00202,
    LAudioFormat_Pcm_1Ch_20Bit_11025Hz = 0x00203,
    LAudioFormat_Pcm_1Ch_20Bit_12000Hz = 0x00204,
    LAudioFormat_Pcm_1Ch_20Bit_16000Hz = 0x00205,
    LAudioFormat_Pcm_1Ch_20Bit_22050Hz = 0x00206,
    LAudioFormat_Pcm_1Ch_20Bit_24000Hz = 0x00207,
    LAudioFormat_Pcm_1Ch_20Bit_32000Hz = 0x00208,
    LAudioFormat_Pcm_1Ch_20Bit_44100Hz = 0x00209,
    LAudioFormat_Pcm_1Ch_20Bit_48000Hz = 0x0020A,
    LAudioFormat_Pcm_1Ch_20Bit_64000Hz = 0x0020B,
    LAudioFormat_Pcm_1Ch_20Bit_88200Hz = 0x0020C,
    LAudioFormat_Pcm_1Ch_20Bit_96000Hz = 0x0020D,
    LAudioFormat_Pcm_1Ch_20Bit_176400Hz = 0x0020E,
    LAudioFormat_Pcm_1Ch_20Bit_192000Hz = 0x0020F,
    LAudioFormat_Pcm_1Ch_20Bit_384000Hz = 0x00210,
    LAudioFormat_Pcm_1Ch_20Bit_768000Hz = 0x00211,
    LAudioFormat_Pcm_1Ch_24Bit_5512Hz = 0x00301,
    LAudioFormat_Pcm_1Ch_24Bit_8000Hz = 0x00302,
    LAudioFormat_Pcm_1Ch_24Bit_11025Hz = 0x00303,
    LAudioFormat_Pcm_1Ch_24Bit_12000Hz = 0x00304,
    LAudioFormat_Pcm_1Ch_24Bit_16000Hz = 0x00305,
    LAudioFormat_Pcm_1Ch_24Bit_22050Hz = 0x00306,
    LAudioFormat_Pcm_1Ch_24Bit_24000Hz = 0x00307,
    LAudioFormat_Pcm_1Ch_24Bit_32000Hz = 0x00308,
    LAudioFormat_Pcm_1Ch_24Bit_44100Hz = 0x00309,
    LAudioFormat_Pcm_1Ch_24Bit_48000Hz = 0x0030A,
    LAudioFormat_Pcm_1Ch_24Bit_64000Hz = 0x0030B,
    LAudioFormat_Pcm_1Ch_24Bit_88200Hz = 0x0030C,
    LAudioFormat_Pcm_1Ch_24Bit_96000Hz = 0x0030D,
    LAudioFormat_Pcm_1Ch_24Bit_176400Hz = 0x0030E,
    LAudioFormat_Pcm_1Ch_24Bit_192000Hz = 0x0030F,
    LAudioFormat_Pcm_1Ch_24Bit_384000Hz = 0x00310,
    LAudioFormat_Pcm_1Ch_24Bit_768000Hz = 0x00311,
    LAudioFormat_Pcm_1Ch_32Bit_5512Hz = 0x00401,
    LAudioFormat_Pcm_1Ch_32Bit_8000Hz = 0x00402,
    LAudioFormat_Pcm_1Ch_32Bit_11025Hz = 0x00403,
    LAudioFormat_Pcm_1Ch_32Bit_12000Hz = 0x00404,
    LAudioFormat_Pcm_1Ch_32Bit_16000Hz = 0x00405,
    LAudioFormat_Pcm_1Ch_32Bit_22050Hz = 0x00406,
    LAudioFormat_Pcm_1Ch_32Bit_24000Hz = 0x00407,
    LAudioFormat_Pcm_1Ch_32Bit_32000Hz = 0x00408,
    LAudioFormat_Pcm_1Ch_32Bit_44100Hz = 0x00409,
    LAudioFormat_Pcm_1Ch_32Bit_48000Hz = 0x0040A,
    LAudioFormat_Pcm_1Ch_32Bit_64000Hz = 0x0040B,
    LAudioFormat_Pcm_1Ch_32Bit_88200Hz = 0x0040C,
    LAudioFormat_Pcm_1Ch_32Bit_96000Hz = 0x0040D,
    LAudioFormat_Pcm_1Ch_32Bit_176400Hz = 0x0040E,
    LAudioFormat_Pcm_1Ch_32Bit_192000Hz = 0x0040F,
    LAudioFormat_Pcm_1Ch_32Bit_384000Hz = 0x00410,
    LAudioFormat_Pcm_1Ch_32Bit_768000Hz = 0x00411,
    LAudioFormat_Pcm_2Ch_8Bit_5512Hz = 0x01001,
    LAudioFormat_Pcm_2Ch_8Bit_8000Hz = 0x01002,
    LAudioFormat_Pcm_2Ch_8Bit_11025Hz = 0x01003,
    LAudioFormat_Pcm_2Ch_8Bit_12000Hz = 0x01004,
    LAudioFormat_Pcm_2Ch_8Bit_16000Hz = 0x01005,
    LAudioFormat_Pcm_2Ch_8Bit_22050Hz = 0x01006,
    LAudioFormat_Pcm_2Ch_8Bit_24000Hz = 0x01007,
    LAudioFormat_Pcm_2Ch_8Bit_32000Hz = 0x01008,
    LAudioFormat_Pcm_2Ch_8Bit_44100Hz = 0x01009,
    LAudioFormat_Pcm_2Ch_8Bit_48000Hz = 0x0100A,
    LAudioFormat_Pcm_2Ch_8Bit_64000Hz = 0x0100B,
    LAudioFormat_Pcm_2Ch_8Bit_88200Hz = 0x0100C,
    LAudioFormat_Pcm_2Ch_8Bit_96000Hz = 0x0100D,
    LAudioFormat_Pcm_2Ch_8Bit_176400Hz = 0x0100E,
    LAudioFormat_Pcm_2Ch_8Bit_192000Hz = 0x0100F,
    LAudioFormat_Pcm_2Ch_8Bit_384000Hz = 0x01010,
    LAudioFormat_Pcm_2Ch_8Bit_768000Hz = 0x01011,
    LAudioFormat_Pcm_2Ch_16Bit_5512Hz = 0x01101,
    LAudioFormat_Pcm_2Ch_16Bit_8000Hz = 0x01102,
    LAudioFormat_Pcm_2Ch_16Bit_11025Hz = 0x01103,
    LAudioFormat_Pcm_2Ch_16Bit_12000Hz = 0x01104,
    LAudioFormat_Pcm_2Ch_16Bit_16000Hz = 0x01105,
    LAudioFormat_Pcm_2Ch_16Bit_22050Hz = 0x01106,
    LAudioFormat_Pcm_2Ch_16Bit_24000Hz = 0x01107,
    LAudioFormat_Pcm_2Ch_16Bit_32000Hz = 0x01108,
    LAudioFormat_Pcm_2Ch_16Bit_44100Hz = 0x01109,
    LAudioFormat_Pcm_2Ch_16Bit_48000Hz = 0x0110A,
    LAudioFormat_Pcm_2Ch_16Bit_64000Hz = 0x0110B,
    LAudioFormat_Pcm_2Ch_16Bit_88200Hz = 0x0110C,
    LAudioFormat_Pcm_2Ch_16Bit_96000Hz = 0x0110D,
    LAudioFormat_Pcm_2Ch_16Bit_176400Hz = 0x0110E,
    LAudioFormat_Pcm_2Ch_16Bit_192000Hz = 0x0110F,
    LAudioFormat_Pcm_2Ch_16Bit_384000Hz = 0x01110,
    LAudioFormat_Pcm_2Ch_16Bit_768000Hz = 0x01111,
    LAudioFormat_Pcm_2Ch_20Bit_5512Hz = 0x01201,
    LAudioFormat_Pcm_2Ch_20Bit_8000Hz = 0x01202,
    LAudioFormat_Pcm_2Ch_20Bit_11025Hz = 0x01203,
    LAudioFormat_Pcm_2Ch_20Bit_12000Hz = 0x01204,
    LAudioFormat_Pcm_2Ch_20Bit_16000Hz = 0x01205,
    LAudioFormat_Pcm_2Ch_20Bit_22050Hz = 0x01206,
    LAudioFormat_Pcm_2Ch_20Bit_24000Hz = 0x01207,
    LAudioFormat_Pcm_2Ch_20Bit_32000Hz = 0x01208,
    LAudioFormat_Pcm_2Ch_20Bit_44100Hz = 0x01209,
    LAudioFormat_Pcm_2Ch_20Bit_48000Hz = 0x0120A,
    LAudioFormat_Pcm_2Ch_20Bit_64000Hz = 0x0120B,
    LAudioFormat_Pcm_2Ch_20Bit_88200Hz = 0x0120C,
    LAudioFormat_Pcm_2Ch_20Bit_96000Hz = 0x0120D,
    LAudioFormat_Pcm_2Ch_20Bit_176400Hz = 0x0120E,
    LAudioFormat_Pcm_2Ch_20Bit_192000Hz = 0x0120F,
    LAudioFormat_Pcm_2Ch_20Bit_384000Hz = 0x01210,
    LAudioFormat_Pcm_2Ch_20Bit_768000Hz = 0x01211,
    LAudioFormat_Pcm_2Ch_24Bit_5512Hz = 0x01301,
    LAudioFormat_Pcm_2Ch_24Bit_8000Hz = 0x01302,
    LAudioFormat_Pcm_2Ch_24Bit_11025Hz = 0x01303,
    LAudioFormat_Pcm_2Ch_24Bit_12000Hz = 0x01304,
    LAudioFormat_Pcm_2Ch_24Bit_16000Hz = 0x01305,
    LAudioFormat_Pcm_2Ch_24Bit_22050Hz = 0x01306,
    LAudioFormat_Pcm_2Ch_24Bit_24000Hz = 0x01307,
    LAudioFormat_Pcm_2Ch_24Bit_32000Hz = 0x01308,
    LAudioFormat_Pcm_2Ch_24Bit_44100Hz = 0x01309,
    LAudioFormat_Pcm_2Ch_24Bit_48000Hz = 0x0130A,
    LAudioFormat_Pcm_2Ch_24Bit_64000Hz = 0x0130B,
    LAudioFormat_Pcm_2Ch_24Bit_88200Hz = 0x0130C,
    LAudioFormat_Pcm_2Ch_24Bit_96000Hz = 0x0130D,
    LAudioFormat_Pcm_2Ch_24Bit_176400Hz = 0x0130E,
    LAudioFormat_Pcm_2Ch_24Bit_192000Hz = 0x0130F,
    LAudioFormat_Pcm_2Ch_24Bit_384000Hz = 0x01310,
    LAudioFormat_Pcm_2Ch_24Bit_768000Hz = 0x01311,
    LAudioFormat_Pcm_2Ch_32Bit_5512Hz = 0x01401,
    LAudioFormat_Pcm_2Ch_32Bit_8000Hz = 0x01402,
    LAudioFormat_Pcm_2Ch_32Bit_11025Hz = 0x01403,
    LAudioFormat_Pcm_2Ch_32Bit_12000Hz = 0x01404,
    LAudioFormat_Pcm_2Ch_32Bit_16000Hz = 0x01405,
    LAudioFormat_Pcm_2Ch_32Bit_22050Hz = 0x01406,
    LAudioFormat_Pcm_2Ch_32Bit_24000Hz = 0x01407,
    LAudioFormat_Pcm_2Ch_32Bit_32000Hz = 0x01408,
    LAudioFormat_Pcm_2Ch_32Bit_44100Hz = 0x01409,
    LAudioFormat_Pcm_2Ch_32Bit_48000Hz = 0x0140A,
    LAudioFormat_Pcm_2Ch_32Bit_64000Hz = 0x0140B,
    LAudioFormat_Pcm_2Ch_32Bit_88200Hz = 0x0140C,
    LAudioFormat_Pcm_2Ch_32Bit_96000Hz = 0x0140D,
    LAudioFormat_Pcm_2Ch_32Bit_176400Hz = 0x0140E,
    LAudioFormat_Pcm_2Ch_32Bit_192000Hz = 0x0140F,
    LAudioFormat_Pcm_2Ch_32Bit_384000Hz = 0x01410,
    LAudioFormat_Pcm_2Ch_32Bit_768000Hz = 0x01411,
    LAudioFormat_Pcm_3Ch_8Bit_5512Hz = 0x02001,
    LAudioFormat_Pcm_3Ch_8Bit_8000Hz = 0x02002,
    LAudioFormat_Pcm_3Ch_8Bit_11025Hz = 0x02003,
    LAudioFormat_Pcm_3Ch_8Bit_12000Hz = 0x02004,
    LAudioFormat_Pcm_3Ch_8Bit_16000Hz = 0x02005,
    LAudioFormat_Pcm_3Ch_8Bit_22050Hz = 0x02006,
    LAudioFormat_Pcm_3Ch_8Bit_24000Hz = 0x02007,
    LAudioFormat_Pcm_3Ch_8Bit_32000Hz = 0x02008,
    LAudioFormat_Pcm_3Ch_8Bit_44100Hz = 0x02009,
    LAudioFormat_Pcm_3Ch_8Bit_48000Hz = 0x0200A,
    LAudioFormat_Pcm_3Ch_8Bit_64000Hz = 0x0200B,
    LAudioFormat_Pcm_3Ch_8Bit_88200Hz = 0x0200C,
    LAudioFormat_Pcm_3Ch_8Bit_96000Hz = 0x0200D,
    LAudioFormat_Pcm_3Ch_8Bit_176400Hz = 0x0200E,
    LAudioFormat_Pcm_3Ch_8Bit_192000Hz = 0x0200F,
    LAudioFormat_Pcm_3Ch_8Bit_384000Hz = 0x02010,
    LAudioFormat_Pcm_3Ch_8Bit_768000Hz = 0x02011,
    LAudioFormat_Pcm_3Ch_16Bit_5512Hz = 0x02101,
    LAudioFormat_Pcm_3Ch_16Bit_8000Hz = 0x02102,
    LAudioFormat_Pcm_3Ch_16Bit_11025Hz = 0x02103,
    LAudioFormat_Pcm_3Ch_16Bit_12000Hz = 0x02104,
    LAudioFormat_Pcm_3Ch_16Bit_16000Hz = 0x02105,
    LAudioFormat_Pcm_3Ch_16Bit_22050Hz = 0x02106,
    LAudioFormat_Pcm_3Ch_16Bit_24000Hz = 0x02107,
    LAudioFormat_Pcm_3Ch_16Bit_32000Hz = 0x02108,
    LAudioFormat_Pcm_3Ch_16Bit_44100Hz = 0x02109,
    LAudioFormat_Pcm_3Ch_16Bit_48000Hz = 0x0210A,
    LAudioFormat_Pcm_3Ch_16Bit_64000Hz = 0x0210B,
    LAudioFormat_Pcm_3Ch_16Bit_88200Hz = 0x0210C,
    LAudioFormat_Pcm_3Ch_16Bit_96000Hz = 0x0210D,
    LAudioFormat_Pcm_3Ch_16Bit_176400Hz = 0x0210E,
    LAudioFormat_Pcm_3Ch_16Bit_192000Hz = 0x0210F,
    LAudioFormat_Pcm_3Ch_16Bit_384000Hz = 0x02110,
    LAudioFormat_Pcm_3Ch_16Bit_768000Hz = 0x02111,
    LAudioFormat_Pcm_3Ch_20Bit_5512Hz = 0x02201,
    LAudioFormat_Pcm_3Ch_20Bit_8000Hz = 0x02202,
    LAudioFormat_Pcm_3Ch_20Bit_11025Hz = 0x02203,
    LAudioFormat_Pcm_3Ch_20Bit_12000Hz = 0x02204,
    LAudioFormat_Pcm_3Ch_20Bit_16000Hz = 0x02205,
    LAudioFormat_Pcm_3Ch_20Bit_22050Hz = 0x02206,
    LAudioFormat_Pcm_3Ch_20Bit_24000Hz = 0x02207,
    LAudioFormat_Pcm_3Ch_20Bit_32000Hz = 0x02208,
    LAudioFormat_Pcm_3Ch_20Bit_44100Hz = 0x02209,
    LAudioFormat_Pcm_3Ch_20Bit_48000Hz = 0x0220A,
    LAudioFormat_Pcm_3Ch_20Bit_64000Hz = 0x0220B,
    LAudioFormat_Pcm_3Ch_20Bit_88200Hz = 0x0220C,
    LAudioFormat_Pcm_3Ch_20Bit_96000Hz = 0x0220D,
    LAudioFormat_Pcm_3Ch_20Bit_176400Hz = 0x0220E,
    LAudioFormat_Pcm_3Ch_20Bit_192000Hz = 0x0220F,
    LAudioFormat_Pcm_3Ch_20Bit_384000Hz = 0x02210,
    LAudioFormat_Pcm_3Ch_20Bit_768000Hz = 0x02211,
    LAudioFormat_Pcm_3Ch_24Bit_5512Hz = 0x02301,
    LAudioFormat_Pcm_3Ch_24Bit_8000Hz = 0x02302,
    LAudioFormat_Pcm_3Ch_24Bit_11025Hz = 0x02303,
    LAudioFormat_Pcm_3Ch_24Bit_12000Hz = 0x02304,
    LAudioFormat_Pcm_3Ch_24Bit_16000Hz = 0x02305,
    LAudioFormat_Pcm_3Ch_24Bit_22050Hz = 0x02306,
    LAudioFormat_Pcm_3Ch_24Bit_24000Hz = 0x02307,
    LAudioFormat_Pcm_3Ch_24Bit_32000Hz = 0x02308,
    LAudioFormat_Pcm_3Ch_24Bit_44100Hz = 0x02309,
    LAudioFormat_Pcm_3Ch_24Bit_48000Hz = 0x0230A,
    LAudioFormat_Pcm_3Ch_24Bit_64000Hz = 0x0230B,
    LAudioFormat_Pcm_3Ch_24Bit_88200Hz = 0x0230C,
    LAudioFormat_Pcm_3Ch_24Bit_96000Hz = 0x0230D,
    LAudioFormat_Pcm_3Ch_24Bit_176400Hz = 0x0230E,
    LAudioFormat_Pcm_3Ch_24Bit_192000Hz = 0x0230F,
    LAudioFormat_Pcm_3Ch_24Bit_384000Hz = 0x02310,
    LAudioFormat_Pcm_3Ch_24Bit_768000Hz = 0x02311,
    LAudioFormat_Pcm_3Ch_32Bit_5512Hz = 0x02401,
    LAudioFormat_Pcm_3Ch_32Bit_8000Hz = 0x02402,
    LAudioFormat_Pcm_3Ch_32Bit_11025Hz = 0x02403,
    LAudioFormat_Pcm_3Ch_32Bit_12000Hz = 0x02404,
    LAudioFormat_Pcm_3Ch_32Bit_16000Hz = 0x02405,
    LAudioFormat_Pcm_3Ch_32Bit_22050Hz = 0x02406,
    LAudioFormat_Pcm_3Ch_32Bit_24000Hz = 0x02407,
    LAudioFormat_Pcm_3Ch_32Bit_32000Hz = 0x02408,
    LAudioFormat_Pcm_3Ch_32Bit_44100Hz = 0x02409,
    LAudioFormat_Pcm_3Ch_32Bit_48000Hz = 0x0240A,
    LAudioFormat_Pcm_3Ch_32Bit_64000Hz = 0x0240B,
    LAudioFormat_Pcm_3Ch_32Bit_88200Hz = 0x0240C,
    LAudioFormat_Pcm_3Ch_32Bit_96000Hz = 0x0240D,
    LAudioFormat_Pcm_3Ch_32Bit_176400Hz = 0x0240E,
    LAudioFormat_Pcm_3Ch_32Bit_192000Hz = 0x0240F,
    LAudioFormat_Pcm_3Ch_32Bit_384000Hz = 0x02410,
    LAudioFormat_Pcm_3Ch_32Bit_768000Hz = 0x02411,
    LAudioFormat_Pcm_4Ch_8Bit_5512Hz = 0x05001,
    LAudioFormat_Pcm_4Ch_8Bit_8000Hz = 0x05002,
    LAudioFormat_Pcm_4Ch_8Bit_11025Hz = 0x05003,
    LAudioFormat_Pcm_4Ch_8Bit_12000Hz = 0x05004,
    LAudioFormat_Pcm_4Ch_8Bit_16000Hz = 0x05005,
    LAudioFormat_Pcm_4Ch_8Bit_22050Hz = 0x05006,
    LAudioFormat_Pcm_4Ch_8Bit_24000Hz = 0x05007,
    LAudioFormat_Pcm_4Ch_8Bit_32000Hz = 0x05008,
    LAudioFormat_Pcm_4Ch_8Bit_44100Hz = 0x05009,
    LAudioFormat_Pcm_4Ch_8Bit_48000Hz = 0x0500A,
    LAudioFormat_Pcm_4Ch_8Bit_64000Hz = 0x0500B,
    LAudioFormat_Pcm_4Ch_8Bit_88200Hz = 0x0500C,
    LAudioFormat_Pcm_4Ch_8Bit_96000Hz = 0x0500D,
    LAudioFormat_Pcm_4Ch_8Bit_176400Hz = 0x0500E,
    LAudioFormat_Pcm_4Ch_8Bit_192000Hz = 0x0500F,
    LAudioFormat_Pcm_4Ch_8Bit_384000Hz = 0x05010,
    LAudioFormat_Pcm_4Ch_8Bit_768000Hz = 0x05011,
    LAudioFormat_Pcm_4Ch_16Bit_5512Hz = 0x05101,
    LAudioFormat_Pcm_4Ch_16Bit_8000Hz = 0x05102,
    LAudioFormat_Pcm_4Ch_16Bit_11025Hz = 0x05103,
    LAudioFormat_Pcm_4Ch_16Bit_12000Hz = 0x05104,
    LAudioFormat_Pcm_4Ch_16Bit_16000Hz = 0x05105,
    LAudioFormat_Pcm_4Ch_16Bit_22050Hz = 0x05106,
    LAudioFormat_Pcm_4Ch_16Bit_24000Hz = 0x05107,
    LAudioFormat_Pcm_4Ch_16Bit_32000Hz = 0x05108,
    LAudioFormat_Pcm_4Ch_16Bit_44100Hz = 0x05109,
    LAudioFormat_Pcm_4Ch_16Bit_48000Hz = 0x0510A,
    LAudioFormat_Pcm_4Ch_16Bit_64000Hz = 0x0510B,
    LAudioFormat_Pcm_4Ch_16Bit_88200Hz = 0x0510C,
    LAudioFormat_Pcm_4Ch_16Bit_96000Hz = 0x0510D,
    LAudioFormat_Pcm_4Ch_16Bit_176400Hz = 0x0510E,
    LAudioFormat_Pcm_4Ch_16Bit_192000Hz = 0x0510F,
    LAudioFormat_Pcm_4Ch_16Bit_384000Hz = 0x05110,
    LAudioFormat_Pcm_4Ch_16Bit_768000Hz = 0x05111,
    LAudioFormat_Pcm_4Ch_20Bit_5512Hz = 0x05201,
    LAudioFormat_Pcm_4Ch_20Bit_8000Hz = 0x05202,
    LAudioFormat_Pcm_4Ch_20Bit_11025Hz = 0x05203,
    LAudioFormat_Pcm_4Ch_20Bit_12000Hz = 0x05204,
    LAudioFormat_Pcm_4Ch_20Bit_16000Hz = 0x05205,
    LAudioFormat_Pcm_4Ch_20Bit_22050Hz = 0x05206,
    LAudioFormat_Pcm_4Ch_20Bit_24000Hz = 0x05207,
    LAudioFormat_Pcm_4Ch_20Bit_32000Hz = 0x05208,
    LAudioFormat_Pcm_4Ch_20Bit_44100Hz = 0x05209,
    LAudioFormat_Pcm_4Ch_20Bit_48000Hz = 0x0520A,
    LAudioFormat_Pcm_4Ch_20Bit_64000Hz = 0x0520B,
    LAudioFormat_Pcm_4Ch_20Bit_88200Hz = 0x0520C,
    LAudioFormat_Pcm_4Ch_20Bit_96000Hz = 0x0520D,
    LAudioFormat_Pcm_4Ch_20Bit_176400Hz = 0x0520E,
    LAudioFormat_Pcm_4Ch_20Bit_192000Hz = 0x0520F,
    LAudioFormat_Pcm_4Ch_20Bit_384000Hz = 0x05210,
    LAudioFormat_Pcm_4Ch_20Bit_768000Hz = 0x05211,
    LAudioFormat_Pcm_4Ch_24Bit_5512Hz = 0x05301,
    LAudioFormat_Pcm_4Ch_24Bit_8000Hz = 0x05302,
    LAudioFormat_Pcm_4Ch_24Bit_11025Hz = 0x05303,
    LAudioFormat_Pcm_4Ch_24Bit_12000Hz = 0x05304,
    LAudioFormat_Pcm_4Ch_24Bit_16000Hz = 0x05305,
    LAudioFormat_Pcm_4Ch_24Bit_22050Hz = 0x05306,
    LAudioFormat_Pcm_4Ch_24Bit_24000Hz = 0x05307,
    LAudioFormat_Pcm_4Ch_24Bit_32000Hz = 0x05308,
    LAudioFormat_Pcm_4Ch_24Bit_44100Hz = 0x05309,
    LAudioFormat_Pcm_4Ch_24Bit_48000Hz = 0x0530A,
    LAudioFormat_Pcm_4Ch_24Bit_64000Hz = 0x0530B,
    LAudioFormat_Pcm_4Ch_24Bit_88200Hz = 0x0530C,
    LAudioFormat_Pcm_4Ch_24Bit_96000Hz = 0x0530D,
    LAudioFormat_Pcm_4Ch_24Bit_176400Hz = 0x0530E,
    LAudioFormat_Pcm_4Ch_24Bit_192000Hz = 0x0530F,
    LAudioFormat_Pcm_4Ch_24Bit_384000Hz = 0x05310,
    LAudioFormat_Pcm_4Ch_24Bit_768000Hz = 0x05311,
    LAudioFormat_Pcm_4Ch_32Bit_5512Hz = 0x05401,
    LAudioFormat_Pcm_4Ch_32Bit_8000Hz = 0x05402,
    LAudioFormat_Pcm_4Ch_32Bit_11025Hz = 0x05403,
    LAudioFormat_Pcm_4Ch_32Bit_12000Hz = 0x05404,
    LAudioFormat_Pcm_4Ch_32Bit_16000Hz = 0x05405,
    LAudioFormat_Pcm_4Ch_32Bit_22050Hz = 0x05406,
    LAudioFormat_Pcm_4Ch_32Bit_24000Hz = 0x05407,
    LAudioFormat_Pcm_4Ch_32Bit_32000Hz = 0x05408,
    LAudioFormat_Pcm_4Ch_32Bit_44100Hz = 0x05409,
    LAudioFormat_Pcm_4Ch_32Bit_48000Hz = 0x0540A,
    LAudioFormat_Pcm_4Ch_32Bit_64000Hz = 0x0540B,
    LAudioFormat_Pcm_4Ch_32Bit_88200Hz = 0x0540C,
    LAudioFormat_Pcm_4Ch_32Bit_96000Hz = 0x0540D,
    LAudioFormat_Pcm_4Ch_32Bit_176400Hz = 0x0540E,
    LAudioFormat_Pcm_4Ch_32Bit_192000Hz = 0x0540F,
    LAudioFormat_Pcm_4Ch_32Bit_384000Hz = 0x05410,
    LAudioFormat_Pcm_4Ch_32Bit_768000Hz = 0x05411,
    LAudioFormat_Pcm_5Ch_8Bit_5512Hz = 0x06001,
    LAudioFormat_Pcm_5Ch_8Bit_8000Hz = 0x06002,
    LAudioFormat_Pcm_5Ch_8Bit_11025Hz = 0x06003,
    LAudioFormat_Pcm_5Ch_8Bit_12000Hz = 0x06004,
    LAudioFormat_Pcm_5Ch_8Bit_16000Hz = 0x06005,
    LAudioFormat_Pcm_5Ch_8Bit_22050Hz = 0x06006,
    LAudioFormat_Pcm_5Ch_8Bit_24000Hz = 0x06007,
    LAudioFormat_Pcm_5Ch_8Bit_32000Hz = 0x06008,
    LAudioFormat_Pcm_5Ch_8Bit_44100Hz = 0x06009,
    LAudioFormat_Pcm_5Ch_8Bit_48000Hz = 0x0600A,
    LAudioFormat_Pcm_5Ch_8Bit_64000Hz = 0x0600B,
    LAudioFormat_Pcm_5Ch_8Bit_88200Hz = 0x0600C,
    LAudioFormat_Pcm_5Ch_8Bit_96000Hz = 0x0600D,
    LAudioFormat_Pcm_5Ch_8Bit_176400Hz = 0x0600E,
    LAudioFormat_Pcm_5Ch_8Bit_192000Hz = 0x0600F,
    LAudioFormat_Pcm_5Ch_8Bit_384000Hz = 0x06010,
    LAudioFormat_Pcm_5Ch_8Bit_768000Hz = 0x06011,
    LAudioFormat_Pcm_5Ch_16Bit_5512Hz = 0x06101,
    LAudioFormat_Pcm_5Ch_16Bit_8000Hz = 0x06102,
    LAudioFormat_Pcm_5Ch_16Bit_11025Hz = 0x06103,
    LAudioFormat_Pcm_5Ch_16Bit_12000Hz = 0x06104,
    LAudioFormat_Pcm_5Ch_16Bit_16000Hz = 0x06105,
    LAudioFormat_Pcm_5Ch_16Bit_22050Hz = 0x06106,
    LAudioFormat_Pcm_5Ch_16Bit_24000Hz = 0x06107,
    LAudioFormat_Pcm_5Ch_16Bit_32000Hz = 0x06108,
    LAudioFormat_Pcm_5Ch_16Bit_44100Hz = 0x06109,
    LAudioFormat_Pcm_5Ch_16Bit_48000Hz = 0x0610A,
    LAudioFormat_Pcm_5Ch_16Bit_64000Hz = 0x0610B,
    LAudioFormat_Pcm_5Ch_16Bit_88200Hz = 0x0610C,
    LAudioFormat_Pcm_5Ch_16Bit_96000Hz = 0x0610D,
    LAudioFormat_Pcm_5Ch_16Bit_176400Hz = 0x0610E,
    LAudioFormat_Pcm_5Ch_16Bit_192000Hz = 0x0610F,
    LAudioFormat_Pcm_5Ch_16Bit_384000Hz = 0x06110,
    LAudioFormat_Pcm_5Ch_16Bit_768000Hz = 0x06111,
    LAudioFormat_Pcm_5Ch_20Bit_5512Hz = 0x06201,
    LAudioFormat_Pcm_5Ch_20Bit_8000Hz = 0x06202,
    LAudioFormat_Pcm_5Ch_20Bit_11025Hz = 0x06203,
    LAudioFormat_Pcm_5Ch_20Bit_12000Hz = 0x06204,
    LAudioFormat_Pcm_5Ch_20Bit_16000Hz = 0x06205,
    LAudioFormat_Pcm_5Ch_20Bit_22050Hz = 0x06206,
    LAudioFormat_Pcm_5Ch_20Bit_24000Hz = 0x06207,
    LAudioFormat_Pcm_5Ch_20Bit_32000Hz = 0x06208,
    LAudioFormat_Pcm_5Ch_20Bit_44100Hz = 0x06209,
    LAudioFormat_Pcm_5Ch_20Bit_48000Hz = 0x0620A,
    LAudioFormat_Pcm_5Ch_20Bit_64000Hz = 0x0620B,
    LAudioFormat_Pcm_5Ch_20Bit_88200Hz = 0x0620C,
    LAudioFormat_Pcm_5Ch_20Bit_96000Hz = 0x0620D,
    LAudioFormat_Pcm_5Ch_20Bit_176400Hz = 0x0620E,
    LAudioFormat_Pcm_5Ch_20Bit_192000Hz = 0x0620F,
    LAudioFormat_Pcm_5Ch_20Bit_384000Hz = 0x06210,
    LAudioFormat_Pcm_5Ch_20Bit_768000Hz = 0x06211,
    LAudioFormat_Pcm_5Ch_24Bit_5512Hz = 0x06301,
    LAudioFormat_Pcm_5Ch_24Bit_8000Hz = 0x06302,
    LAudioFormat_Pcm_5Ch_24Bit_11025Hz = 0x06303,
    LAudioFormat_Pcm_5Ch_24Bit_12000Hz = 0x06304,
    LAudioFormat_Pcm_5Ch_24Bit_16000Hz = 0x06305,
    LAudioFormat_Pcm_5Ch_24Bit_22050Hz = 0x06306,
    LAudioFormat_Pcm_5Ch_24Bit_24000Hz = 0x06307,
    LAudioFormat_Pcm_5Ch_24Bit_32000Hz = 0x06308,
    LAudioFormat_Pcm_5Ch_24Bit_44100Hz = 0x06309,
    LAudioFormat_Pcm_5Ch_24Bit_48000Hz = 0x0630A,
    LAudioFormat_Pcm_5Ch_24Bit_64000Hz = 0x0630B,
    LAudioFormat_Pcm_5Ch_24Bit_88200Hz = 0x0630C,
    LAudioFormat_Pcm_5Ch_24Bit_96000Hz = 0x0630D,
    LAudioFormat_Pcm_5Ch_24Bit_176400Hz = 0x0630E,
    LAudioFormat_Pcm_5Ch_24Bit_192000Hz = 0x0630F,
    LAudioFormat_Pcm_5Ch_24Bit_384000Hz = 0x06310,
    LAudioFormat_Pcm_5Ch_24Bit_768000Hz = 0x06311,
    LAudioFormat_Pcm_5Ch_32Bit_5512Hz = 0x06401,
    LAudioFormat_Pcm_5Ch_32Bit_8000Hz = 0x06402,
    LAudioFormat_Pcm_5Ch_32Bit_11025Hz = 0x06403,
    LAudioFormat_Pcm_5Ch_32Bit_12000Hz = 0x06404,
    LAudioFormat_Pcm_5Ch_32Bit_16000Hz = 0x06405,
    LAudioFormat_Pcm_5Ch_32Bit_22050Hz = 0x06406,
    LAudioFormat_Pcm_5Ch_32Bit_24000Hz = 0x06407,
    LAudioFormat_Pcm_5Ch_32Bit_32000Hz = 0x06408,
    LAudioFormat_Pcm_5Ch_32Bit_44100Hz = 0x06409,
    LAudioFormat_Pcm_5Ch_32Bit_48000Hz = 0x0640A,
    LAudioFormat_Pcm_5Ch_32Bit_64000Hz = 0x0640B,
    LAudioFormat_Pcm_5Ch_32Bit_88200Hz = 0x0640C,
    LAudioFormat_Pcm_5Ch_32Bit_96000Hz = 0x0640D,
    LAudioFormat_Pcm_5Ch_32Bit_176400Hz = 0x0640E,
    LAudioFormat_Pcm_5Ch_32Bit_192000Hz = 0x0640F,
    LAudioFormat_Pcm_5Ch_32Bit_384000Hz = 0x06410,
    LAudioFormat_Pcm_5Ch_32Bit_768000Hz = 0x06411,
    LAudioFormat_Pcm_6Ch_8Bit_5512Hz = 0x07001,
    LAudioFormat_Pcm_6Ch_8Bit_8000Hz = 0x07002,
    LAudioFormat_Pcm_6Ch_8Bit_11025Hz = 0x07003,
    LAudioFormat_Pcm_6Ch_8Bit_12000Hz = 0x07004,
    LAudioFormat_Pcm_6Ch_8Bit_16000Hz = 0x07005,
    LAudioFormat_Pcm_6Ch_8Bit_22050Hz = 0x07006,
    LAudioFormat_Pcm_6Ch_8Bit_24000Hz = 0x07007,
    LAudioFormat_Pcm_6Ch_8Bit_32000Hz = 0x07008,
    LAudioFormat_Pcm_6Ch_8Bit_44100Hz = 0x07009,
    LAudioFormat_Pcm_6Ch_8Bit_48000Hz = 0x0700A,
    LAudioFormat_Pcm_6Ch_8Bit_64000Hz = 0x0700B,
    LAudioFormat_Pcm_6Ch_8Bit_88200Hz = 0x0700C,
    LAudioFormat_Pcm_6Ch_8Bit_96000Hz = 0x0700D,
    LAudioFormat_Pcm_6Ch_8Bit_176400Hz = 0x0700E,
    LAudioFormat_Pcm_6Ch_8Bit_192000Hz = 0x0700F,
    LAudioFormat_Pcm_6Ch_8Bit_384000Hz = 0x07010,
    LAudioFormat_Pcm_6Ch_8Bit_768000Hz = 0x07011,
    LAudioFormat_Pcm_6Ch_16Bit_5512Hz = 0x07101,
    LAudioFormat_Pcm_6Ch_16Bit_8000Hz = 0x07102,
    LAudioFormat_Pcm_6Ch_16Bit_11025Hz = 0x07103,
    LAudioFormat_Pcm_6Ch_16Bit_12000Hz = 0x07104,
    LAudioFormat_Pcm_6Ch_16Bit_16000Hz = 0x07105,
    LAudioFormat_Pcm_6Ch_16Bit_22050Hz = 0x07106,
    LAudioFormat_Pcm_6Ch_16Bit_24000Hz = 0x07107,
    LAudioFormat_Pcm_6Ch_16Bit_32000Hz = 0x07108,
    LAudioFormat_Pcm_6Ch_16Bit_44100Hz = 0x07109,
    LAudioFormat_Pcm_6Ch_16Bit_48000Hz = 0x0710A,
    LAudioFormat_Pcm_6Ch_16Bit_64000Hz = 0x0710B,
    LAudioFormat_Pcm_6Ch_16Bit_88200Hz = 0x0710C,
    LAudioFormat_Pcm_6Ch_16Bit_96000Hz = 0x0710D,
    LAudioFormat_Pcm_6Ch_16Bit_176400Hz = 0x0710E,
    LAudioFormat_Pcm_6Ch_16Bit_192000Hz = 0x0710F,
    LAudioFormat_Pcm_6Ch_16Bit_384000Hz = 0x07110,
    LAudioFormat_Pcm_6Ch_16Bit_768000Hz = 0x07111,
    LAudioFormat_Pcm_6Ch_20Bit_5512Hz = 0x07201,
    LAudioFormat_Pcm_6Ch_20Bit_8000Hz = 0x07202,
    LAudioFormat_Pcm_6Ch_20Bit_11025Hz = 0x07203,
    LAudioFormat_Pcm_6Ch_20Bit_12000Hz = 0x07204,
    LAudioFormat_Pcm_6Ch_20Bit_16000Hz = 0x07205,
    LAudioFormat_Pcm_6Ch_20Bit_22050Hz = 0x07206,
    LAudioFormat_Pcm_6Ch_20Bit_24000Hz = 0x07207,
    LAudioFormat_Pcm_6Ch_20Bit_32000Hz = 0x07208,
    LAudioFormat_Pcm_6Ch_20Bit_44100Hz = 0x07209,
    LAudioFormat_Pcm_6Ch_20Bit_48000Hz = 0x0720A,
    LAudioFormat_Pcm_6Ch_20Bit_64000Hz = 0x0720B,
    LAudioFormat_Pcm_6Ch_20Bit_88200Hz = 0x0720C,
    LAudioFormat_Pcm_6Ch_20Bit_96000Hz = 0x0720D,
    LAudioFormat_Pcm_6Ch_20Bit_176400Hz = 0x0720E,
    LAudioFormat_Pcm_6Ch_20Bit_192000Hz = 0x0720F,
    LAudioFormat_Pcm_6Ch_20Bit_384000Hz = 0x07210,
    LAudioFormat_Pcm_6Ch_20Bit_768000Hz = 0x07211,
    LAudioFormat_Pcm_6Ch_24Bit_5512Hz = 0x07301,
    LAudioFormat_Pcm_6Ch_24Bit_8000Hz = 0x07302,
    LAudioFormat_Pcm_6Ch_24Bit_11025Hz = 0x07303,
    LAudioFormat_Pcm_6Ch_24Bit_12000Hz = 0x07304,
    LAudioFormat_Pcm_6Ch_24Bit_16000Hz = 0x07305,
    LAudioFormat_Pcm_6Ch_24Bit_22050Hz = 0x07306,
    LAudioFormat_Pcm_6Ch_24Bit_24000Hz = 0x07307,
    LAudioFormat_Pcm_6Ch_24Bit_32000Hz = 0x07308,
    LAudioFormat_Pcm_6Ch_24Bit_44100Hz = 0x07309,
    LAudioFormat_Pcm_6Ch_24Bit_48000Hz = 0x0730A,
    LAudioFormat_Pcm_6Ch_24Bit_64000Hz = 0x0730B,
    LAudioFormat_Pcm_6Ch_24Bit_88200Hz = 0x0730C,
    LAudioFormat_Pcm_6Ch_24Bit_96000Hz = 0x0730D,
    LAudioFormat_Pcm_6Ch_24Bit_176400Hz = 0x0730E,
    LAudioFormat_Pcm_6Ch_24Bit_192000Hz = 0x0730F,
    LAudioFormat_Pcm_6Ch_24Bit_384000Hz = 0x07310,
    LAudioFormat_Pcm_6Ch_24Bit_768000Hz = 0x07311,
    LAudioFormat_Pcm_6Ch_32Bit_5512Hz = 0x07401,
    LAudioFormat_Pcm_6Ch_32Bit_8000Hz = 0x07402,
    LAudioFormat_Pcm_6Ch_32Bit_11025Hz = 0x07403,
    LAudioFormat_Pcm_6Ch_32Bit_12000Hz = 0x07404,
    LAudioFormat_Pcm_6Ch_32Bit_16000Hz = 0x07405,
    LAudioFormat_Pcm_6Ch_32Bit_22050Hz = 0x07406,
    LAudioFormat_Pcm_6Ch_32Bit_24000Hz = 0x07407,
    LAudioFormat_Pcm_6Ch_32Bit_32000Hz = 0x07408,
    LAudioFormat_Pcm_6Ch_32Bit_44100Hz = 0x07409,
    LAudioFormat_Pcm_6Ch_32Bit_48000Hz = 0x0740A,
    LAudioFormat_Pcm_6Ch_32Bit_64000Hz = 0x0740B,
    LAudioFormat_Pcm_6Ch_32Bit_88200Hz = 0x0740C,
    LAudioFormat_Pcm_6Ch_32Bit_96000Hz = 0x0740D,
    LAudioFormat_Pcm_6Ch_32Bit_176400Hz = 0x0740E,
    LAudioFormat_Pcm_6Ch_32Bit_192000Hz = 0x0740F,
    LAudioFormat_Pcm_6Ch_32Bit_384000Hz = 0x07410,
    LAudioFormat_Pcm_6Ch_32Bit_768000Hz = 0x07411,
    LAudioFormat_Pcm_7Ch_8Bit_5512Hz = 0x08001,
    LAudioFormat_Pcm_7Ch_8Bit_8000Hz = 0x08002,
    LAudioFormat_Pcm_7Ch_8Bit_11025Hz = 0x08003,
    LAudioFormat_Pcm_7Ch_8Bit_12000Hz = 0x08004,
    LAudioFormat_Pcm_7Ch_8Bit_16000Hz = 0x08005,
    LAudioFormat_Pcm_7Ch_8Bit_22050Hz = 0x08006,
    LAudioFormat_Pcm_7Ch_8Bit_24000Hz = 0x08007,
    LAudioFormat_Pcm_7Ch_8Bit_32000Hz = 0x08008,
    LAudioFormat_Pcm_7Ch_8Bit_44100Hz = 0x08009,
    LAudioFormat_Pcm_7Ch_8Bit_48000Hz = 0x0800A,
    LAudioFormat_Pcm_7Ch_8Bit_64000Hz = 0x0800B,
    LAudioFormat_Pcm_7Ch_8Bit_88200Hz = 0x0800C,
    LAudioFormat_Pcm_7Ch_8Bit_96000Hz = 0x0800D,
    LAudioFormat_Pcm_7Ch_8Bit_176400Hz = 0x0800E,
    LAudioFormat_Pcm_7Ch_8Bit_192000Hz = 0x0800F,
    LAudioFormat_Pcm_7Ch_8Bit_384000Hz = 0x08010,
    LAudioFormat_Pcm_7Ch_8Bit_768000Hz = 0x08011,
    LAudioFormat_Pcm_7Ch_16Bit_5512Hz = 0x08101,
    LAudioFormat_Pcm_7Ch_16Bit_8000Hz = 0x08102,
    LAudioFormat_Pcm_7Ch_16Bit_11025Hz = 0x08103,
    LAudioFormat_Pcm_7Ch_16Bit_12000Hz = 0x08104,
    LAudioFormat_Pcm_7Ch_16Bit_16000Hz = 0x08105,
    LAudioFormat_Pcm_7Ch_16Bit_22050Hz = 0x08106,
    LAudioFormat_Pcm_7Ch_16Bit_24000Hz = 0x08107,
    LAudioFormat_Pcm_7Ch_16Bit_32000Hz = 0x08108,
    LAudioFormat_Pcm_7Ch_16Bit_44100Hz = 0x08109,
    LAudioFormat_Pcm_7Ch_16Bit_48000Hz = 0x0810A,
    LAudioFormat_Pcm_7Ch_16Bit_64000Hz = 0x0810B,
    LAudioFormat_Pcm_7Ch_16Bit_88200Hz = 0x0810C,
    LAudioFormat_Pcm_7Ch_16Bit_96000Hz = 0x0810D,
    LAudioFormat_Pcm_7Ch_16Bit_176400Hz = 0x0810E,
    LAudioFormat_Pcm_7Ch_16Bit_192000Hz = 0x0810F,
    LAudioFormat_Pcm_7Ch_16Bit_384000Hz = 0x08110,
    LAudioFormat_Pcm_7Ch_16Bit_768000Hz = 0x08111,
    LAudioFormat_Pcm_7Ch_20Bit_5512Hz = 0x08201,
    LAudioFormat_Pcm_7Ch_20Bit_8000Hz = 0x08202,
    LAudioFormat_Pcm_7Ch_20Bit_11025Hz = 0x08203,
    LAudioFormat_Pcm_7Ch_20Bit_12000Hz = 0x08204,
    LAudioFormat_Pcm_7Ch_20Bit_16000Hz = 0x08205,
    LAudioFormat_Pcm_7Ch_20Bit_22050Hz = 0x08206,
    LAudioFormat_Pcm_7Ch_20Bit_24000Hz = 0x08207,
    LAudioFormat_Pcm_7Ch_20Bit_32000Hz = 0x08208,
    LAudioFormat_Pcm_7Ch_20Bit_44100Hz = 0x08209,
    LAudioFormat_Pcm_7Ch_20Bit_48000Hz = 0x0820A,
    LAudioFormat_Pcm_7Ch_20Bit_64000Hz = 0x0820B,
    LAudioFormat_Pcm_7Ch_20Bit_88200Hz = 0x0820C,
    LAudioFormat_Pcm_7Ch_20Bit_96000Hz = 0x0820D,
    LAudioFormat_Pcm_7Ch_20Bit_176400Hz = 0x0820E,
    LAudioFormat_Pcm_7Ch_20Bit_192000Hz = 0x0820F,
    LAudioFormat_Pcm_7Ch_20Bit_384000Hz = 0x08210,
    LAudioFormat_Pcm_7Ch_20Bit_768000Hz = 0x08211,
    LAudioFormat_Pcm_7Ch_24Bit_5512Hz = 0x08301,
    LAudioFormat_Pcm_7Ch_24Bit_8000Hz = 0x08302,
    LAudioFormat_Pcm_7Ch_24Bit_11025Hz = 0x08303,
    LAudioFormat_Pcm_7Ch_24Bit_12000Hz = 0x08304,
    LAudioFormat_Pcm_7Ch_24Bit_16000Hz = 0x08305,
    LAudioFormat_Pcm_7Ch_24Bit_22050Hz = 0x08306,
    LAudioFormat_Pcm_7Ch_24Bit_24000Hz = 0x08307,
    LAudioFormat_Pcm_7Ch_24Bit_32000Hz = 0x08308,
    LAudioFormat_Pcm_7Ch_24Bit_44100Hz = 0x08309,
    LAudioFormat_Pcm_7Ch_24Bit_48000Hz = 0x0830A,
    LAudioFormat_Pcm_7Ch_24Bit_64000Hz = 0x0830B,
    LAudioFormat_Pcm_7Ch_24Bit_88200Hz = 0x0830C,
    LAudioFormat_Pcm_7Ch_24Bit_96000Hz = 0x0830D,
    LAudioFormat_Pcm_7Ch_24Bit_176400Hz = 0x0830E,
    LAudioFormat_Pcm_7Ch_24Bit_192000Hz = 0x0830F,
    LAudioFormat_Pcm_7Ch_24Bit_384000Hz = 0x08310,
    LAudioFormat_Pcm_7Ch_24Bit_768000Hz = 0x08311,
    LAudioFormat_Pcm_7Ch_32Bit_5512Hz = 0x08401,
    LAudioFormat_Pcm_7Ch_32Bit_8000Hz = 0x08402,
    LAudioFormat_Pcm_7Ch_32Bit_11025Hz = 0x08403,
    LAudioFormat_Pcm_7Ch_32Bit_12000Hz = 0x08404,
    LAudioFormat_Pcm_7Ch_32Bit_16000Hz = 0x08405,
    LAudioFormat_Pcm_7Ch_32Bit_22050Hz = 0x08406,
    LAudioFormat_Pcm_7Ch_32Bit_24000Hz = 0x08407,
    LAudioFormat_Pcm_7Ch_32Bit_32000Hz = 0x08408,
    LAudioFormat_Pcm_7Ch_32Bit_44100Hz = 0x08409,
    LAudioFormat_Pcm_7Ch_32Bit_48000Hz = 0x0840A,
    LAudioFormat_Pcm_7Ch_32Bit_64000Hz = 0x0840B,
    LAudioFormat_Pcm_7Ch_32Bit_88200Hz = 0x0840C,
    LAudioFormat_Pcm_7Ch_32Bit_96000Hz = 0x0840D,
    LAudioFormat_Pcm_7Ch_32Bit_176400Hz = 0x0840E,
    LAudioFormat_Pcm_7Ch_32Bit_192000Hz = 0x0840F,
    LAudioFormat_Pcm_7Ch_32Bit_384000Hz = 0x08410,
    LAudioFormat_Pcm_7Ch_32Bit_768000Hz = 0x08411,
    LAudioFormat_Pcm_8Ch_8Bit_5512Hz = 0x09001,
    LAudioFormat_Pcm_8Ch_8Bit_8000Hz = 0x09002,
    LAudioFormat_Pcm_8Ch_8Bit_11025Hz = 0x09003,
    LAudioFormat_Pcm_8Ch_8Bit_12000Hz = 0x09004,
    LAudioFormat_Pcm_8Ch_8Bit_16000Hz = 0x09005,
    LAudioFormat_Pcm_8Ch_8Bit_22050Hz = 0x09006,
    LAudioFormat_Pcm_8Ch_8Bit_24000Hz = 0x09007,
    LAudioFormat_Pcm_8Ch_8Bit_32000Hz = 0x09008,
    LAudioFormat_Pcm_8Ch_8Bit_44100Hz = 0x09009,
    LAudioFormat_Pcm_8Ch_8Bit_48000Hz = 0x0900A,
    LAudioFormat_Pcm_8Ch_8Bit_64000Hz = 0x0900B,
    LAudioFormat_Pcm_8Ch_8Bit_88200Hz = 0x0900C,
    LAudioFormat_Pcm_8Ch_8Bit_96000Hz = 0x0900D,
    LAudioFormat_Pcm_8Ch_8Bit_176400Hz = 0x0900E,
    LAudioFormat_Pcm_8Ch_8Bit_192000Hz = 0x0900F,
    LAudioFormat_Pcm_8Ch_8Bit_384000Hz = 0x09010,
    LAudioFormat_Pcm_8Ch_8Bit_768000Hz = 0x09011,
    LAudioFormat_Pcm_8Ch_16Bit_5512Hz = 0x09101,
    LAudioFormat_Pcm_8Ch_16Bit_8000Hz = 0x09102,
    LAudioFormat_Pcm_8Ch_16Bit_11025Hz = 0x09103,
    LAudioFormat_Pcm_8Ch_16Bit_12000Hz = 0x09104,
    LAudioFormat_Pcm_8Ch_16Bit_16000Hz = 0x09105,
    LAudioFormat_Pcm_8Ch_16Bit_22050Hz = 0x09106,
    LAudioFormat_Pcm_8Ch_16Bit_24000Hz = 0x09107,
    LAudioFormat_Pcm_8Ch_16Bit_32000Hz = 0x09108,
    LAudioFormat_Pcm_8Ch_16Bit_44100Hz = 0x09109,
    LAudioFormat_Pcm_8Ch_16Bit_48000Hz = 0x0910A,
    LAudioFormat_Pcm_8Ch_16Bit_64000Hz = 0x0910B,
    LAudioFormat_Pcm_8Ch_16Bit_88200Hz = 0x0910C,
    LAudioFormat_Pcm_8Ch_16Bit_96000Hz = 0x0910D,
    LAudioFormat_Pcm_8Ch_16Bit_176400Hz = 0x0910E,
    LAudioFormat_Pcm_8Ch_16Bit_192000Hz = 0x0910F,
    LAudioFormat_Pcm_8Ch_16Bit_384000Hz = 0x09110,
    LAudioFormat_Pcm_8Ch_16Bit_768000Hz = 0x09111,
    LAudioFormat_Pcm_8Ch_20Bit_5512Hz = 0x09201,
    LAudioFormat_Pcm_8Ch_20Bit_8000Hz = 0x09202,
    LAudioFormat_Pcm_8Ch_20Bit_11025Hz = 0x09203,
    LAudioFormat_Pcm_8Ch_20Bit_12000Hz = 0x09204,
    LAudioFormat_Pcm_8Ch_20Bit_16000Hz = 0x09205,
    LAudioFormat_Pcm_8Ch_20Bit_22050Hz = 0x09206,
    LAudioFormat_Pcm_8Ch_20Bit_24000Hz = 0x09207,
    LAudioFormat_Pcm_8Ch_20Bit_32000Hz = 0x09208,
    LAudioFormat_Pcm_8Ch_20Bit_44100Hz = 0x09209,
    LAudioFormat_Pcm_8Ch_20Bit_48000Hz = 0x0920A,
    LAudioFormat_Pcm_8Ch_20Bit_64000Hz = 0x0920B,
    LAudioFormat_Pcm_8Ch_20Bit_88200Hz = 0x0920C,
    LAudioFormat_Pcm_8Ch_20Bit_96000Hz = 0x0920D,
    LAudioFormat_Pcm_8Ch_20Bit_176400Hz = 0x0920E,
    LAudioFormat_Pcm_8Ch_20Bit_192000Hz = 0x0920F,
    LAudioFormat_Pcm_8Ch_20Bit_384000Hz = 0x09210,
    LAudioFormat_Pcm_8Ch_20Bit_768000Hz = 0x09211,
    LAudioFormat_Pcm_8Ch_24Bit_5512Hz = 0x09301,
    LAudioFormat_Pcm_8Ch_24Bit_8000Hz = 0x09302,
    LAudioFormat_Pcm_8Ch_24Bit_11025Hz = 0x09303,
    LAudioFormat_Pcm_8Ch_24Bit_12000Hz = 0x09304,
    LAudioFormat_Pcm_8Ch_24Bit_16000Hz = 0x09305,
    LAudioFormat_Pcm_8Ch_24Bit_22050Hz = 0x09306,
    LAudioFormat_Pcm_8Ch_24Bit_24000Hz = 0x09307,
    LAudioFormat_Pcm_8Ch_24Bit_32000Hz = 0x09308,
    LAudioFormat_Pcm_8Ch_24Bit_44100Hz = 0x09309,
    LAudioFormat_Pcm_8Ch_24Bit_48000Hz = 0x0930A,
    LAudioFormat_Pcm_8Ch_24Bit_64000Hz = 0x0930B,
    LAudioFormat_Pcm_8Ch_24Bit_88200Hz = 0x0930C,
    LAudioFormat_Pcm_8Ch_24Bit_96000Hz = 0x0930D,
    LAudioFormat_Pcm_8Ch_24Bit_176400Hz = 0x0930E,
    LAudioFormat_Pcm_8Ch_24Bit_192000Hz = 0x0930F,
    LAudioFormat_Pcm_8Ch_24Bit_384000Hz = 0x09310,
    LAudioFormat_Pcm_8Ch_24Bit_768000Hz = 0x09311,
    LAudioFormat_Pcm_8Ch_32Bit_5512Hz = 0x09401,
    LAudioFormat_Pcm_8Ch_32Bit_8000Hz = 0x09402,
    LAudioFormat_Pcm_8Ch_32Bit_11025Hz = 0x09403,
    LAudioFormat_Pcm_8Ch_32Bit_12000Hz = 0x09404,
    LAudioFormat_Pcm_8Ch_32Bit_16000Hz = 0x09405,
    LAudioFormat_Pcm_8Ch_32Bit_22050Hz = 0x09406,
    LAudioFormat_Pcm_8Ch_32Bit_24000Hz = 0x09407,
    LAudioFormat_Pcm_8Ch_32Bit_32000Hz = 0x09408,
    LAudioFormat_Pcm_8Ch_32Bit_44100Hz = 0x09409,
    LAudioFormat_Pcm_8Ch_32Bit_48000Hz = 0x0940A,
    LAudioFormat_Pcm_8Ch_32Bit_64000Hz = 0x0940B,
    LAudioFormat_Pcm_8Ch_32Bit_88200Hz = 0x0940C,
    LAudioFormat_Pcm_8Ch_32Bit_96000Hz = 0x0940D,
    LAudioFormat_Pcm_8Ch_32Bit_176400Hz = 0x0940E,
    LAudioFormat_Pcm_8Ch_32Bit_192000Hz = 0x0940F,
    LAudioFormat_Pcm_8Ch_32Bit_384000Hz = 0x09410,
    LAudioFormat_Pcm_8Ch_32Bit_768000Hz = 0x09411,
    LAudioFormat_Force32 = 0x7FFFFFFF,
};

// Bits 16-19 of a code.
LAPI_ENUM(LAudioFormat_Kind, uint32_t)
{
    // Taken from a code with (code >> 16) & 0xF. For 0 to 3 the plane count is the kind plus one,
    // so 0x1110A would be a two-plane relative of 0x0110A. That sum fails from 4 upward, where the
    // names give no planes, no PCM or an invalid kind. LAudioFormat_Force32 yields 15, which is
    // beyond this list, so a switch needs a default.
    LAudioFormat_Kind_Pcm1Plane = 0,
    LAudioFormat_Kind_Pcm2Planes = 1,
    LAudioFormat_Kind_Pcm3Planes = 2,
    LAudioFormat_Kind_Pcm4Planes = 3,
    LAudioFormat_Kind_NoPlane4 = 4,
    LAudioFormat_Kind_NoPlane5 = 5,
    LAudioFormat_Kind_NoPlane6 = 6,
    LAudioFormat_Kind_NotPcm = 7,
    LAudioFormat_Kind_Invalid = 8,
};

// A code taken apart. The channel-layout words are not filled by the helpers.
struct tagLAudioFormat_Descriptor
{
    // Holds the packed code next to its parts, so the two have to be kept in step: changing a part
    // here does not change the code, and a record altered by hand no longer describes its
    // eAudioFormat.
    LAudioFormat eAudioFormat;
    uint32_t uiIsPcm;
    uint32_t uiSampleRate;
    uint32_t uiSampleSize;
    uint32_t uiNumberOfChannel;
    uint32_t uiNumberOfPlan;
    // Because the helpers leave these words alone, they keep whatever the caller's memory held
    // before. Clear the record first if it is going to be compared, copied out or read as a whole.
    uint32_t auiChannelLayout[4];
};
static_assert(sizeof(tagLAudioFormat_Descriptor) == 40, "tagLAudioFormat_Descriptor layout");

// State of an audio input or output channel. An input takes only 1, 4 and 5.
LAPI_ENUM(LAudio_State, uint32_t)
{
    // These are consecutive numbers, not bits: START_PENDING is 3, the same as IDLE | READY, so
    // test for equality. They also differ from the event numbers, as LAudio_State_STARTED is 4
    // while 4 as an audio event means STOPPED. For an input the sequence jumps from 1 to 4, so a
    // loop that waits for READY on an input would not end.
    LAudio_State_IDLE = 1,
    LAudio_State_READY = 2,
    LAudio_State_START_PENDING = 3,
    LAudio_State_STARTED = 4,
    LAudio_State_STOPPED = 5,
};

// Events an audio input posts with itself as source (1 and 8 are never posted
// by the input).
LAPI_ENUM(LAudioIn_Event, uint32_t)
{
    // Apart from INVALID, each event has a bit of its own. The first four and OUT_OF_BUFFER have
    // the same numbers as in LAudioOut_Event, so code shared between audio inputs and outputs can
    // treat those alike. This does not extend to LVideoIn_Event, where 4 means a changed source
    // and not a stop.
    LAudioIn_Event_INVALID = 0,
    LAudioIn_Event_START_PENDING = 1,
    LAudioIn_Event_STARTED = 2,
    LAudioIn_Event_STOPPED = 4,
    LAudioIn_Event_STATE_CHANGED = 8,
    LAudioIn_Event_SOURCE_CHANGED = 16,
    LAudioIn_Event_OUT_OF_BUFFER = 32,
    LAudioIn_Event_ALL_BUFFER_RELEASED = 64,
    LAudioIn_Event_SOURCE_DETECTED = 128,
};

// Events an audio output posts with itself as source.
LAPI_ENUM(LAudioOut_Event, uint32_t)
{
    // The numbers 16, 64 and 128 are left out because the input list uses them for a changed
    // source, released buffers and a detected source. OUT_OF_BUFFER stays at 32 instead of closing
    // the gap, which keeps it equal to the input's. A new output event should avoid those three
    // numbers.
    LAudioOut_Event_INVALID = 0,
    LAudioOut_Event_START_PENDING = 1,
    LAudioOut_Event_STARTED = 2,
    LAudioOut_Event_STOPPED = 4,
    LAudioOut_Event_STATE_CHANGED = 8,
    LAudioOut_Event_OUT_OF_BUFFER = 32,
};

// ---------------------------------------------------------------------------
// Board record and connector description, handed out by the board functions.
// ---------------------------------------------------------------------------

// Board record (344 bytes). uiSize: the board keeps 344; a caller sets the
// number of bytes it wants copied.
struct tagLBoard_Info
{
    // The caller's size cuts the copy off at a byte position. A size of 84 covers everything up to
    // the end of szProductName, which starts at 20 and is 64 bytes long, while 276 stops just
    // before ucFlags. Set it before the call, and read no member beyond it afterwards. Members can
    // be added only at the end without breaking callers that ask for a shorter copy.
    uint32_t uiSize;
    // The device id stands before the vendor id, the reverse of PCI configuration space, where the
    // vendor id comes first. The two cannot be filled by copying the first configuration dword as
    // it is; its halves have to be split.
    uint16_t usPciDeviceId;
    uint16_t usPciVendorId;
    // A board id of 0x1234 with vendor id 0x5678 gives 0x12345678. This matches the way the
    // subsystem dword reads from PCI configuration space, with the vendor in the low half, unlike
    // the separate pair of ids above.
    uint32_t uiPciSubSystemId; // board id << 16 | vendor id
    uint32_t uiAsicRev;
    // Revision 2 with variant 1 is stored as 0x201; value >> 8 returns the revision and value &
    // 0xFF the variant. Comparing whole words orders by revision first, as long as the variant
    // stays below 256.
    uint32_t uiPcbRev; // revision << 8 | variant
    // The four strings have 64 bytes each and fill bytes 20 to 275. Each has room for 63
    // characters and a terminating zero. Their fixed width is what keeps the numeric members
    // behind them at known offsets.
    char szProductName[64];
    char szSerialNumber[64];
    char szPcbNumber[64];
    char szFirmwareVersion[64];
    uint8_t ucFlags; // see LBoard_InfoFlag
    // Spells out the three bytes between the one-byte flags at 276 and the next 32-bit word at
    // 280. The compiler would leave the same gap, but a named member can be cleared and copied
    // with defined contents.
    uint8_t aucReserved0[3];
    uint32_t uiMemSizeMB;
    uint32_t uiCpuMemSizeMB;
    uint32_t uiApertureSizeMB;
    // Needed for alignment: it brings the first 64-bit address to offset 296, a multiple of 8.
    // Without it that address would fall at 292, where some ABIs would insert padding and others,
    // with 4-byte alignment of 64-bit integers, would not, and the record would differ between
    // builds.
    uint32_t uiReserved1;
    uint64_t ulPciMemAddr;
    uint64_t ulPciRegAddr;
    // Bus, device and function together identify the board on the PCI bus; one of them alone is
    // not unique in a machine with several boards.
    uint32_t uiPciBusNumber;
    uint32_t uiPciDeviceNumber;
    uint32_t uiPciFunctionNumber;
    uint32_t uiPciSlotNumber;
    uint32_t uiChipCount;
    uint32_t uiChipIndex;
    // With the year on top, two values compared as plain integers come out in order of date. Month
    // 3 and day 15 make the low half 0x030F. Day and month have 8 bits each, so neither can spill
    // into the part above it. Extract them with value & 0xFF and (value >> 8) & 0xFF.
    uint32_t uiPinsReleaseDate; // year << 16 | month << 8 | day
    // These two 16-bit members share the last word and end the record at 344, a multiple of 8.
    // There is no tail padding, so the copy of 344 bytes contains named members only.
    uint16_t usPCIeLinkWidth;
    uint16_t usPCIeLinkSpeed;
};
static_assert(sizeof(tagLBoard_Info) == 344, "tagLBoard_Info layout");
// The size check alone would pass if two members of equal width traded places. Pinning the offsets
// catches that and also shows where a shift began: the strings at 20, the flags after four strings
// at 20 + 4 * 64 = 276, the 64-bit addresses at 296 and 304.
static_assert(offsetof(tagLBoard_Info, szProductName) == 20 && offsetof(tagLBoard_Info, szFirmwareVersion) == 212 &&
                  offsetof(tagLBoard_Info, ucFlags) == 276 && offsetof(tagLBoard_Info, uiMemSizeMB) == 280 &&
                  offsetof(tagLBoard_Info, ulPciMemAddr) == 296 && offsetof(tagLBoard_Info, ulPciRegAddr) == 304 &&
                  offsetof(tagLBoard_Info, uiPciBusNumber) == 312 &&
                  offsetof(tagLBoard_Info, uiPinsReleaseDate) == 336 &&
                  offsetof(tagLBoard_Info, usPCIeLinkWidth) == 340 && offsetof(tagLBoard_Info, usPCIeLinkSpeed) == 342,
              "tagLBoard_Info offsets");

// The type is one byte wide to match ucFlags, so 1u << 7 is the last flag that could be added. In
// C++ a flag of 1u << 8 is rejected by the compiler; in C it would compile as an enumerator and
// then be lost when stored in the byte.
LAPI_ENUM(LBoard_InfoFlag, uint8_t)
{
    LBoard_InfoFlag_SYSTEM_PROCESSOR_ON_BOARD = 1u << 0,
    LBoard_InfoFlag_SYSTEM_PROCESSOR_ON_PRIMARY_BUS = 1u << 1,
    LBoard_InfoFlag_EXTERNAL_PROCESSOR_AVAILABLE = 1u << 2,
    LBoard_InfoFlag_MEMORY_INITIALIZED = 1u << 3,
    LBoard_InfoFlag_VPE_ENABLED = 1u << 4,
    LBoard_InfoFlag_VPC_ENABLED = 1u << 5,
    LBoard_InfoFlag_SUBFIELD_ENABLED = 1u << 6,
};

// Description of one board connector (100 bytes).
struct tagLBoard_ConnectorInfo
{
    // The members add up without padding: 8 bytes of size and kind, 32 of name, 32 reserved, two
    // groups of 4 for the flags, and five words, which makes 100.
    uint32_t uiSize; // 100
    // A plain code, not a set of bits, so test it for equality. HDMI and DisplayPort each appear
    // under more than one number, and a check for an HDMI connector has to accept both 43 and 44.
    uint32_t uiKind; // 1 analog video, 43 HDMI, 44 HDMI 2.0, 48/49 DisplayPort, 50 DP input,
                     // 69 SDI, 1024 analog audio, 0xFFFF virtual video output
    char szName[32];
    // Holds the flag bytes at offset 72. The space cannot be dropped or given to a longer name
    // without changing what the offset checks below confirm.
    uint8_t aucReserved0[32];
    // The four bits stand in the same order as the four index members below, so the value 0x0A,
    // bits 1 and 3, goes with uiVideoOutIndex and uiAudioOutIndex. The record defines no index
    // value that means none, so test the bit before using the index.
    uint8_t ucLinkFlags; // bit 0 video input, 1 video output, 2 audio input, 3 audio output
    uint8_t aucReserved1[3];
    // Kept in a byte apart from the link flags because it concerns access to the monitor's EDID
    // and not the signal path. Mask bit 0 instead of comparing the whole byte with 1.
    uint8_t ucDdcFlags; // bit 0: DDC and EDID access through the connector
    uint8_t aucReserved2[3];
    uint32_t uiVideoInIndex;
    uint32_t uiVideoOutIndex;
    uint32_t uiAudioInIndex;
    uint32_t uiAudioOutIndex;
    // The last word of the 100 bytes. The offset checks stop at uiAudioOutIndex, at 92, and the
    // size check covers this one.
    uint32_t uiReserved3;
};
static_assert(sizeof(tagLBoard_ConnectorInfo) == 100, "tagLBoard_ConnectorInfo layout");
static_assert(offsetof(tagLBoard_ConnectorInfo, szName) == 8 && offsetof(tagLBoard_ConnectorInfo, ucLinkFlags) == 72 &&
                  offsetof(tagLBoard_ConnectorInfo, ucDdcFlags) == 76 &&
                  offsetof(tagLBoard_ConnectorInfo, uiVideoInIndex) == 80 &&
                  offsetof(tagLBoard_ConnectorInfo, uiAudioOutIndex) == 92,
              "tagLBoard_ConnectorInfo offsets");

// ---------------------------------------------------------------------------
// Pixel formats
// ---------------------------------------------------------------------------

// 32-bit pixel-format code. Below 0x10000000 the whole value is the format of
// a single plane (bits 24-27: its chroma kind). From 0x10000000 up: bits 28-31
// hold the number of planes minus one, bits 24-27 the chroma layout of every
// plane after the first (1: half width and height, 2: half width, 3: quarter
// width, other: full size), and byte i of the low 24 bits the single-plane
// format of plane i.
// No constants are named, so C, which has no empty enumeration, takes the
// integer alone.
#ifdef __cplusplus
enum tagLPixelFormat : uint32_t
{
};
#else
// Example: 0x11000201 has 1 in bits 28-31, so two planes, and 1 in bits 24-27, so a second plane
// of half width and height. Plane 0 has format 0x01 and plane 1 format 0x02; for a 1920 x 1080
// picture plane 1 is 960 x 540. A layout of 2 gives 960 x 1080 and 3 gives 480 x 1080. The low 24
// bits hold three plane formats at most, which matches the three-entry plane arrays below. C
// assigns integers directly, while C++ needs a cast.
typedef uint32_t tagLPixelFormat;
#endif

// ---------------------------------------------------------------------------
// Video outputs: signal types, monitor information and capabilities
// ---------------------------------------------------------------------------

// LVideo_SignalType and LAudio_SignalType: see the video-input block above
// (an output that is not enabled reads LVideo_SignalType_INVALID, 0xFFFFFFFF).

// Monitor information of a video output (16 bytes).
struct tagLBoard_MonitorInfo
{
    uint32_t uiSize;      // 16
    // The bits are independent facts. A monitor EDID can have been read while an override EDID
    // supplies the modes, so MONITOR_PRESENT does not show where the modes come from, and DIGITAL
    // describes the EDID in force, which may be the override.
    uint32_t uiFlags;     // see LBoard_MonitorInfoFlag
    // Width and height can come from different modes. With modes of 1920 x 1080 and 1600 x 1200
    // the record reads 1920 and 1200, a size that no mode has. Use the pair as upper bounds, not
    // as a mode to set.
    uint32_t uiMaxWidth;  // largest active width among the EDID modes of the current signal type
    uint32_t uiMaxHeight; // largest active height among them, found independently of the width
};
static_assert(sizeof(tagLBoard_MonitorInfo) == 16, "tagLBoard_MonitorInfo layout");

LAPI_ENUM(LBoard_MonitorInfoFlag, uint32_t)
{
    // Bit 4 is skipped: the list goes from 1u << 3 to 1u << 5. A program that meets bit 4 set has
    // no name for it here and should ignore it.
    LBoard_MonitorInfoFlag_EDID_MODES = 1u << 0,      // EDID modes are in use
    LBoard_MonitorInfoFlag_MONITOR_MODES = 1u << 1,   // the monitor EDID may supply them
    LBoard_MonitorInfoFlag_MONITOR_PRESENT = 1u << 2, // a monitor EDID was read
    LBoard_MonitorInfoFlag_OVERRIDE = 1u << 3,        // an override EDID is in force and supplies them
    LBoard_MonitorInfoFlag_DIGITAL = 1u << 5,         // the EDID in force describes a digital input
};

// Capabilities of a video output (8 bytes). The board sets the four bytes
// after the size; the output keeps and hands them out whole.
struct tagLVideoOut_Caps
{
    // The size fills the first half of the record and the two capability bytes with the two
    // reserved bytes fill the second, which can therefore be handled as a single 32-bit word.
    uint32_t uiSize; // 8
    uint8_t ucFlags;
    uint8_t ucCapabilities;
    uint8_t aucReserved[2]; // 0
};
static_assert(sizeof(tagLVideoOut_Caps) == 8, "tagLVideoOut_Caps layout");

// ---------------------------------------------------------------------------
// Host memory and interrupt interfaces, supplied by a host that owns board
// memory and interrupt delivery itself
// ---------------------------------------------------------------------------

// One host allocation record: allocated by the manager, filled by the host.
struct tagXMmAllocPlane
{
    // A plane's own size, which can be smaller than the picture's where chroma is subsampled; do
    // not use plane 0's size for the later planes.
    uint32_t uiWidth;
    uint32_t uiHeight;
    // At offset 8 after two words, so 64-bit alignment needs no padding. It is a 64-bit integer
    // and not a pointer; the CPU address of a plane comes from pfnMap through tagXMmAccess.
    uint64_t uiAddress;
    uint32_t uiReserved0;
    // In bytes, unlike uiPitch of the cursor record, which counts pixels. Convert with the bytes
    // per pixel of this plane's format before comparing it with uiWidth.
    uint32_t uiPitchInBytes;
    tagLPixelFormat ePixelFormat;
    // Brings the record to 32 bytes, a multiple of 8, so the three entries of aoPlanes follow one
    // another without hidden padding.
    uint32_t uiReserved1;
};

// Travels through the whole life of an allocation: one of the allocation callbacks fills it,
// pfnMap and pfnUnmap receive it to identify the memory, and pfnFree receives it at the end. The
// same record, with its handle intact, has to be kept until then.
struct tagXMmAlloc
{
    // Zero has to be in place before the allocation call; a leftover non-zero value would look
    // like an allocation that the host has made.
    uint64_t uiHandle; // non-zero once the host has allocated
    uint64_t uiId;
    uint64_t uiReserved;
    int32_t iLocation;
    tagLPixelFormat ePixelFormat;
    uint32_t bIsLinear; // 0 video surface, else linear buffer
    // Counts the entries of aoPlanes in use and must not exceed 3. Entries from this index on
    // carry no meaning.
    uint32_t uiPlaneCount;
    tagXMmAllocPlane aoPlanes[3];
    // The only member whose size depends on the pointer width. The members before it have the same
    // offsets in 32-bit and 64-bit builds, up to 136, but bIsAccessed follows at 140 in one and
    // 144 in the other.
    void* pvUserData;
    int32_t bIsAccessed;
};

// What a map callback fills: the number of planes asked for, then the CPU
// address of each plane.
struct tagXMmAccess
{
    uint32_t uiPlaneCount;
    // Addresses are kept as 64-bit integers so that the array has the same size in any build.
    // Convert them to a pointer by way of uintptr_t, and read only as many as uiPlaneCount says.
    // They serve until the matching pfnUnmap.
    uint64_t auiAddresses[3];
};

// The host's table of memory callbacks. The order of use is one of the allocation calls, then
// pfnMap and pfnUnmap as a pair around CPU access, then pfnFree. Callers reach the entries by
// position and the table has no size or version member, so entries must not be reordered or
// removed. The user argument hands the host's own context back to it.
struct tagXMmInt
{
    // Takes up the first slot of the table. Leaving it out would move every other callback one
    // slot forward, and a host and a library that disagree about it would call the wrong
    // functions.
    int (*pfnReserved)(void* user);
    // Differs from the other two allocators in handing back a CPU pointer and a 64-bit address
    // through its last two parameters. The others return their results in the record alone, and
    // their CPU addresses come from pfnMap.
    int (*pfnAllocKernel)(void* user, uint32_t size, tagXMmAlloc* alloc, uint8_t** cpuAddress, uint64_t* address);
    int (*pfnAllocLinear)(void* user, uint32_t size, tagXMmAlloc* alloc);
    // The caller gives only size and format. The pitch and address of each plane are the host's
    // choice and come back in aoPlanes, so they must be read from there and not computed from the
    // width.
    int (*pfnAllocVideo)(void* user, uint32_t width, uint32_t height, tagLPixelFormat format, tagXMmAlloc* alloc);
    // Releases the host's memory; the record itself was allocated by the manager and remains the
    // manager's to free.
    int (*pfnFree)(void* user, tagXMmAlloc* alloc);
    // Neither this callback nor pfnUnmap receives the user pointer. A host that needs its own
    // state here has to find it through the allocation record.
    int (*pfnMap)(tagXMmAlloc* alloc, tagXMmAccess* access);
    int (*pfnUnmap)(tagXMmAlloc* alloc);
};

// The host's interrupt group.
LAPI_ENUM(tagIntrType, uint32_t)
{
    // Despite its name the constant is 11 and not 0, so a zeroed variable does not equal it. The
    // list names no other group.
    eIntrTypeNone = 11,
};

// The host's table of interrupt callbacks. pfnRegister comes first, because it delivers the
// registration number that the other three take in place of the user pointer. The number is usable
// only if the result was non-zero. The host passes context back to receive, so the object behind
// it has to stay alive until the registration has been removed.
struct tagXIrqInt
{
    // The register callback's result tells whether the host took the handler
    // (non-zero); the other three are non-zero on success.
    int (*pfnRegister)(void* user, tagIntrType group, unsigned int bits, void (*receive)(void* context), void* context,
                       uint64_t* registration);
    // After this the number must not be passed to any of the callbacks again, and the context
    // given at registration is no longer needed by the host.
    int (*pfnUnregister)(uint64_t registration);
    // Separate from registration, so delivery can be switched on and off with pfnDisable while
    // handler, context and registration number stay in place.
    int (*pfnEnable)(uint64_t registration);
    int (*pfnDisable)(uint64_t registration);
};

// ---------------------------------------------------------------------------
// Buffer objects: tagged descriptions, plane description, video attributes
// ---------------------------------------------------------------------------

// Kind of a buffer description; a description record starts with it and the
// fields after it depend on it. Functions taking an LBuffer_Type* read the
// record of that kind from there.
LAPI_ENUM(LBuffer_Type, uint32_t)
{
    // Zero is reserved for INVALID, so a cleared record does not pass for any kind. The tag has to
    // be set before the call and has to match the record really supplied: a reader trusts it for
    // the length, and an 8-byte linear record marked MEMORY_DESCRIPTOR would be read as 48 bytes,
    // 40 beyond its end.
    LBuffer_Type_INVALID = 0,
    LBuffer_Type_LINEAR = 1,            // tagLBuffer_LinearAttributes
    LBuffer_Type_VIDEO = 2,             // tagLBuffer_VideoAttributes
    LBuffer_Type_SYSTEM_MEMORY = 4,     // tagLBuffer_SystemMemoryAttributes
    LBuffer_Type_MEMORY_DESCRIPTOR = 8, // tagLBuffer_MemoryDescriptorAttributes
};

// Linear buffer in board memory.
struct tagLBuffer_LinearAttributes
{
    // Has to remain the first member, at offset 0, since a pointer to the record is passed as a
    // pointer to its type. The same holds for eType in the other three description records.
    LBuffer_Type eType; // LBuffer_Type_LINEAR
    uint32_t uiSize;    // bytes
};
static_assert(sizeof(tagLBuffer_LinearAttributes) == 8, "tagLBuffer_LinearAttributes layout");

// Video buffer in board memory; also what LBuffer_GetVideoAttributes fills.
struct tagLBuffer_VideoAttributes
{
    // The same layout serves as a request and as an answer. As a request, eType must be set so
    // that the record is recognised; the record carries no pitch, which is found in
    // tagLBuffer_PlaneInfo instead.
    LBuffer_Type eType; // LBuffer_Type_VIDEO for a video description
    tagLPixelFormat ePixelFormat;
    uint32_t uiWidth;
    uint32_t uiHeight;
};
static_assert(sizeof(tagLBuffer_VideoAttributes) == 16, "tagLBuffer_VideoAttributes layout");

// Caller memory: with a null pointer the library allocates width x height x 4
// bytes and writes size and pointer back into the caller's record.
struct tagLBuffer_SystemMemoryAttributes
{
    LBuffer_Type eType; // LBuffer_Type_SYSTEM_MEMORY
    tagLPixelFormat ePixelFormat;
    uint32_t uiWidth;
    uint32_t uiHeight;
    // For memory that the library allocates, the factor is 4 bytes per pixel whatever the format:
    // 1920 x 1080 gives 8,294,400 bytes. The largest size that this member can express is 2^32 - 1
    // bytes, so 32768 x 32768, which comes to exactly 2^32, is already too large.
    uint32_t uiSize; // bytes
    // The pointer must be set to null deliberately to ask for an allocation, as an uninitialised
    // value would be taken for the caller's own memory. Since the result is written back, the
    // record has to be writable and has to be read again after the call. The alignment keeps the
    // pointer at byte 24 in 32-bit builds too.
    alignas(8) uint8_t* pucMemory;
};
static_assert(sizeof(tagLBuffer_SystemMemoryAttributes) == 32 &&
                  offsetof(tagLBuffer_SystemMemoryAttributes, pucMemory) == 24,
              "tagLBuffer_SystemMemoryAttributes layout");

// A caller's memory descriptor; the words after the height are kept with the
// buffer object and not interpreted.
struct tagLBuffer_MemoryDescriptorAttributes
{
    LBuffer_Type eType; // LBuffer_Type_MEMORY_DESCRIPTOR
    tagLPixelFormat ePixelFormat;
    uint32_t uiWidth;
    uint32_t uiHeight;
    // Starts at offset 16, a multiple of 8, so the four 64-bit words follow the header without
    // padding and end the record at 48 bytes. Their content has a meaning only to the caller that
    // supplied them.
    uint64_t auiDescriptor[4];
};
static_assert(sizeof(tagLBuffer_MemoryDescriptorAttributes) == 48, "tagLBuffer_MemoryDescriptorAttributes layout");

// The planes of a buffer object (at most three); entries of absent planes are 0.
struct tagLBuffer_PlaneInfo
{
    // The number of valid entries in each of the arrays below, which all use the plane number as
    // index. Loop up to this count; an absent plane has a pitch of 0, so dividing by it or
    // stepping by it goes wrong.
    uint32_t uiPlaneCount;
    tagLPixelFormat aePixelFormat[3];
    // With a two-plane picture of 1920 x 1080, one byte per pixel in plane 0 and two bytes per
    // pixel in a plane 1 of half width and height, the widths are 1920 and 960, the widths in
    // bytes 1920 and 1920, and the heights 1080 and 540.
    uint32_t auiWidth[3]; // pixels
    uint32_t auiWidthInBytes[3];
    uint32_t auiHeight[3];
    // Pitch is the distance between row starts and can exceed the width. In pixels it depends on
    // the plane's format: a distance of 2048 bytes is 2048 pixels at one byte per pixel and 1024
    // at two bytes per pixel.
    uint32_t auiPitch[3]; // pixels
    // The value to use for address arithmetic: in a linear layout, row y of a plane starts y *
    // auiPitchInBytes bytes after the plane's start. Copy auiWidthInBytes from each row, not the
    // whole pitch, when the target rows are tighter.
    uint32_t auiPitchInBytes[3];
};
// One count and six arrays of three words make 19 words, 76 bytes. A fourth plane would enlarge
// all six arrays and so change both the size and the offsets that callers were built with.
static_assert(sizeof(tagLBuffer_PlaneInfo) == 76, "tagLBuffer_PlaneInfo layout");
