// Translation between the client's pixel formats and the device layer's
// codes, with colour spaces, chroma scale factors, colour families, the HD
// rule and the capture format of a detected signal. Pure functions of their
// arguments; a value outside a table is logged in the error log.
#include "PAVOServer.h"

#include "VlnAssert.h"

namespace
{
struct FormatRow
{
    tagPAVO_PixelFormat uiId;
    uint32_t uiCode;
    // 1 RGB, 2 YUV, 0 none.
    uint32_t uiColorSpace;
};

// Ids 1 to 34 in order. Four codes stand for two ids each: the odd id when
// the translation flag's bit 0 is set, the even one when it is clear.
const FormatRow sc_aFormats[] = {
    {1, 54, 1},          {2, 54, 1},          {3, 52, 1},          {4, 52, 1},          {5, 56, 2},
    {6, 56, 2},          {7, 53, 2},          {8, 53, 2},          {9, 0x02000024, 2},  {10, 0x02000025, 2},
    {11, 0x11002D09, 2}, {12, 0x12002D09, 2}, {13, 0x10002D09, 2}, {14, 0x210B0A09, 2}, {15, 0x210A0B09, 2},
    {16, 0x220B0A09, 2}, {17, 0x200B0A09, 2}, {18, 57, 1},         {19, 61, 1},         {20, 59, 1},
    {21, 63, 1},         {22, 58, 2},         {23, 62, 2},         {24, 60, 2},         {25, 64, 2},
    {26, 0x10002E15, 2}, {27, 0x12002E15, 2}, {28, 0x11002E15, 2}, {29, 0x13002E15, 2}, {30, 0x10002F12, 2},
    {31, 0x12002F12, 2}, {32, 0x11002F12, 2}, {33, 0x13002F12, 2}, {34, 0x200E0D0C, 0},
};
const uint32_t sc_uiFormatCount = sizeof(sc_aFormats) / sizeof(sc_aFormats[0]);

struct FamilyRow
{
    uint32_t uiCode;
    uint32_t uiFamily; // 1 RGB, 2 YUV
};

const FamilyRow sc_aFamilies[] = {
    {52, 1},          {54, 1},          {57, 1},          {59, 1},          {61, 1},          {63, 1},
    {0x200E0D0C, 1},  {53, 2},          {56, 2},          {58, 2},          {62, 2},          {0x02000024, 2},
    {0x02000025, 2},  {0x10002D09, 2},  {0x11002D09, 2},  {0x12002D09, 2},  {0x13002D09, 2},  {0x10002E15, 2},
    {0x11002E15, 2},  {0x12002E15, 2},  {0x13002E15, 2},  {0x10002F12, 2},  {0x11002F12, 2},  {0x12002F12, 2},
    {0x13002F12, 2},  {0x200B0A09, 2},  {0x200A0B09, 2},  {0x210B0A09, 2},  {0x210A0B09, 2},  {0x220B0A09, 2},
    {0x220A0B09, 2},  {0x230B0A09, 2},  {0x230A0B09, 2},
};

// Bits 24-27 of a code: the size of the planes after the first.
uint32_t ChromaLayout(tagLPixelFormat format)
{
    return (static_cast<uint32_t>(format) >> 24) & 0xFu;
}
} // namespace

tagLPixelFormat PAVOServer::TranslatePixelFormat_PAVOToAurivox(tagPAVO_PixelFormat format)
{
    if (format == 0 || format > sc_uiFormatCount)
    {
        PAVO_LOG_ERROR(PAVO_ERR_INTERNAL);
        VlnAssertReport(PAVO_SOURCE_PATH, __LINE__);
        return static_cast<tagLPixelFormat>(0);
    }
    return static_cast<tagLPixelFormat>(sc_aFormats[format - 1].uiCode);
}

tagPAVO_PixelFormat PAVOServer::TranslatePixelFormat_AurivoxToPAVO(tagLPixelFormat format,
                                                                   TranslatePixelFormatFlag flag)
{
    for (const FormatRow& row : sc_aFormats)
    {
        if (row.uiCode != static_cast<uint32_t>(format))
            continue;
        // The first row of a shared code is the odd id.
        const bool shared = row.uiId < 8;
        if (shared && (flag & 1u) == 0)
            return row.uiId + 1;
        return row.uiId;
    }
    PAVO_LOG_ERROR(PAVO_ERR_INTERNAL);
    VlnAssertReport(PAVO_SOURCE_PATH, __LINE__);
    return 0;
}

uint32_t PAVOServer::GetColorSpaceFromPixelFormat(tagPAVO_PixelFormat format)
{
    const uint32_t space = format == 0 || format > sc_uiFormatCount ? 0 : sc_aFormats[format - 1].uiColorSpace;
    if (space == 0)
    {
        PAVO_LOG_ERROR(PAVO_ERR_INTERNAL);
        VlnAssertReport(PAVO_SOURCE_PATH, __LINE__);
    }
    return space;
}

uint32_t PAVOServer::GetWidthScaleFactorFromPixelFormat(tagLPixelFormat format)
{
    static const uint32_t sc_auiFactors[] = {1, 2, 2, 4};
    const uint32_t layout = ChromaLayout(format);
    return layout < 4 ? sc_auiFactors[layout] : 0;
}

uint32_t PAVOServer::GetHeightScaleFactorFromPixelFormat(tagLPixelFormat format)
{
    static const uint32_t sc_auiFactors[] = {1, 2, 1, 1};
    const uint32_t layout = ChromaLayout(format);
    return layout < 4 ? sc_auiFactors[layout] : 0;
}

uint32_t PAVOServer::GetPixelFormatFamily(tagLPixelFormat format)
{
    for (const FamilyRow& row : sc_aFamilies)
    {
        if (row.uiCode == static_cast<uint32_t>(format))
            return row.uiFamily;
    }
    PAVO_LOG_ERROR(PAVO_ERR_NO_FAMILY);
    VlnAssertReport(PAVO_SOURCE_PATH, __LINE__);
    return 0;
}

bool PAVOServer::IsSizeHD(unsigned int width, unsigned int height)
{
    return height > 576 || width > 768;
}

tagLPixelFormat PAVOServer::GetCapturePixelFormat(const tagLVideo_VidParam& timing)
{
    const uint32_t flags = timing.uiFlags;
    const bool yuv = (flags & LVideo_VidParamFlag_YUV) != 0;
    const uint32_t chroma = (flags & LVideo_VidParamFlag_CHROMA_MASK) >> LVideo_VidParamFlag_CHROMA_SHIFT;
    const uint32_t depth = (flags & LVideo_VidParamFlag_COLOR_DEPTH_MASK) >> LVideo_VidParamFlag_COLOR_DEPTH_SHIFT;
    uint32_t code = 0x02000025;
    if (depth != 0)
        code = yuv ? 58 : 61;
    else if (!yuv)
        code = 0x200E0D0C;
    else if (chroma == 0)
        code = 0x200B0A09;
    else if (chroma == 1)
        code = 0x11002D09;
    return static_cast<tagLPixelFormat>(code);
}
