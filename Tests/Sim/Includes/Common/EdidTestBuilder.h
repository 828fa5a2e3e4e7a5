// Hand-built EDID blocks: the parser tests' inputs and the monitors of the
// simulated DDC buses.
#pragma once

#include <cstring>
#include <vector>

#include "CEdidUtils.h"
#include "LApiTypes.h"

// Sets the last byte so that the 128 bytes sum to 0.
inline void EdidTest_Seal(unsigned char* pucBlock)
{
    pucBlock[127] = CEdidUtils::Compute8BitsChecksum(127, pucBlock);
}

// A base block: header, manufacturer "SAM", version 1.3, given extension count.
inline std::vector<unsigned char> EdidTest_Base(unsigned int uiExtensions = 0)
{
    std::vector<unsigned char> a(128, 0);
    const unsigned char aucHeader[8] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};
    memcpy(a.data(), aucHeader, 8);
    a[0x08] = 0x4C;
    a[0x09] = 0x2D;
    a[0x12] = 1;
    a[0x13] = 3;
    for (unsigned int i = 0; i < 8; i++)
    {
        a[0x26 + 2 * i] = 0x01;
        a[0x27 + 2 * i] = 0x01;
    }
    a[0x7E] = static_cast<unsigned char>(uiExtensions);
    EdidTest_Seal(a.data());
    return a;
}

// The 1920x1080 at 60 Hz detailed descriptor.
inline void EdidTest_Put1080p(unsigned char* d)
{
    const unsigned char auc[18] = {0x02, 0x3A, 0x80, 0x18, 0x71, 0x38, 0x2D, 0x40, 0x58,
                                   0x2C, 0x45, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x1E};
    memcpy(d, auc, 18);
}

// A detailed timing descriptor of a timing record (progressive or interlaced,
// digital separate syncs with the record's polarities).
inline void EdidTest_PutDetailed(unsigned char* d, const tagLVideo_VidParam& t)
{
    const bool interlaced = (t.uiFlags & LVideo_VidParamFlag_INTERLACED) != 0;
    const unsigned int clock = t.uiPixelClockKHz / 10;
    const unsigned int hBlank = t.uiHFrontPorch + t.uiHSync + t.uiHBackPorch;
    const unsigned int vActive = interlaced ? t.uiVActive / 2 : t.uiVActive;
    const unsigned int vBlank = t.uiVFrontPorch + t.uiVSync + t.uiVBackPorch;
    memset(d, 0, 18);
    d[0] = static_cast<unsigned char>(clock & 0xFF);
    d[1] = static_cast<unsigned char>(clock >> 8);
    d[2] = static_cast<unsigned char>(t.uiHActive & 0xFF);
    d[3] = static_cast<unsigned char>(hBlank & 0xFF);
    d[4] = static_cast<unsigned char>(((t.uiHActive >> 8) << 4) | (hBlank >> 8));
    d[5] = static_cast<unsigned char>(vActive & 0xFF);
    d[6] = static_cast<unsigned char>(vBlank & 0xFF);
    d[7] = static_cast<unsigned char>(((vActive >> 8) << 4) | (vBlank >> 8));
    d[8] = static_cast<unsigned char>(t.uiHFrontPorch & 0xFF);
    d[9] = static_cast<unsigned char>(t.uiHSync & 0xFF);
    d[10] = static_cast<unsigned char>(((t.uiVFrontPorch & 0xF) << 4) | (t.uiVSync & 0xF));
    d[11] = static_cast<unsigned char>(((t.uiHFrontPorch >> 8) << 6) | ((t.uiHSync >> 8) << 4) |
                                       ((t.uiVFrontPorch >> 4) << 2) | (t.uiVSync >> 4));
    d[17] = static_cast<unsigned char>(0x18 | (interlaced ? 0x80 : 0) |
                                       ((t.uiFlags & LVideo_VidParamFlag_VSYNC_POSITIVE) ? 0x04 : 0) |
                                       ((t.uiFlags & LVideo_VidParamFlag_HSYNC_POSITIVE) ? 0x02 : 0));
}

// A base block whose detailed descriptors are the given timings (at most
// four) and whose video input definition (byte 20) is the given byte.
inline std::vector<unsigned char> EdidTest_BaseWithDetailed(const std::vector<tagLVideo_VidParam>& aoTimings,
                                                            unsigned char ucInputDefinition = 0x80)
{
    std::vector<unsigned char> a = EdidTest_Base();
    a[20] = ucInputDefinition;
    for (size_t i = 0; i < aoTimings.size() && i < 4; i++)
    {
        EdidTest_PutDetailed(a.data() + 0x36 + 18 * i, aoTimings[i]);
    }
    EdidTest_Seal(a.data());
    return a;
}

// A CEA-861 revision-3 block holding the given data blocks, then the DTDs.
inline std::vector<unsigned char> EdidTest_Cea(const std::vector<unsigned char>& aucDataBlocks, unsigned int uiDtds = 0)
{
    std::vector<unsigned char> a(128, 0);
    a[0] = 0x02;
    a[1] = 3;
    a[2] = static_cast<unsigned char>(4 + aucDataBlocks.size());
    if (!aucDataBlocks.empty())
    {
        memcpy(a.data() + 4, aucDataBlocks.data(), aucDataBlocks.size());
    }
    for (unsigned int i = 0; i < uiDtds; i++)
    {
        EdidTest_Put1080p(a.data() + a[2] + 18 * i);
    }
    EdidTest_Seal(a.data());
    return a;
}

// A DisplayID 1.2 block holding the given data blocks, both checksums set.
inline std::vector<unsigned char> EdidTest_DisplayId(const std::vector<unsigned char>& aucDataBlocks)
{
    std::vector<unsigned char> a(128, 0);
    a[0] = 0x70;
    a[1] = 0x12;
    a[2] = static_cast<unsigned char>(aucDataBlocks.size());
    memcpy(a.data() + 5, aucDataBlocks.data(), aucDataBlocks.size());
    a[5 + a[2]] = CEdidUtils::Compute8BitsChecksum(4u + a[2], a.data() + 1);
    EdidTest_Seal(a.data());
    return a;
}

inline std::vector<unsigned char> EdidTest_Join(std::vector<std::vector<unsigned char>> aoBlocks)
{
    std::vector<unsigned char> a;
    for (auto& b : aoBlocks)
    {
        a.insert(a.end(), b.begin(), b.end());
    }
    return a;
}
