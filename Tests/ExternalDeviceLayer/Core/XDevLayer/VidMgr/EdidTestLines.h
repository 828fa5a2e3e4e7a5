// Turns a parsed EDID into the fact lines of the expectation files in edid_expect/.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "CEdid.h"
#include "CVidParamTiming.h"

// The height is printed as the timing stores it, the full frame for interlaced modes, so a 1080i
// timing gives "1920x1080i". Two 32-bit numbers, the x, the i and the terminator need at most 23
// bytes, which the buffer holds.
inline std::string EdidTest_Mode(const CVidParamTiming& oTiming)
{
    char sz[64];
    snprintf(sz, sizeof(sz), "%ux%u%s", oTiming.GetHorizontalActive(), oTiming.GetVerticalActive(),
             oTiming.IsInterlaced() ? "i" : "");
    return sz;
}

inline std::string EdidTest_ModeClock(const CVidParamTiming& oTiming)
{
    return EdidTest_Mode(oTiming) + " " + std::to_string(oTiming.GetPixelClockInKiloHz());
}

// Geometry and the nominal rate; an interlaced CEA-861 row holds the frame
// rate, edid-decode shows the field rate.
inline std::string EdidTest_ModeRate(const CVidParamTiming& oTiming)
{
    // An interlaced row stored with 30 frames per second prints 60; a progressive row prints its
    // rate unchanged.
    const unsigned int uiRate = oTiming.GetVerticalRateInHz() * (oTiming.IsInterlaced() ? 2u : 1u);
    return EdidTest_Mode(oTiming) + " " + std::to_string(uiRate);
}

inline std::string EdidTest_ModeClockPorches(const CVidParamTiming& oTiming)
{
    char sz[128];
    // The mode and clock string is a temporary that lives until the snprintf statement ends, so
    // its c_str() stays valid for the call.
    snprintf(sz, sizeof(sz), "%s h %u %u %u %c v %u %u %u %c", EdidTest_ModeClock(oTiming).c_str(),
             oTiming.GetHorizontalFrontPorch(), oTiming.GetHorizontalSync(), oTiming.GetHorizontalBackPorch(),
             oTiming.IsHorizontalPolarityPositive() ? 'P' : 'N', oTiming.GetVerticalFrontPorch(),
             oTiming.GetVerticalSync(), oTiming.GetVerticalBackPorch(),
             oTiming.IsVerticalPolarityPositive() ? 'P' : 'N');
    return sz;
}

// An established or standard timing: clock and porches when it comes from a
// fixed table (DMT, the IBM and Apple timings), geometry only from a formula,
// whose roundings differ from edid-decode's (pinned by the formula tests).
inline std::string EdidTest_TableTiming(const CVidParamTiming& oTiming)
{
    switch (oTiming.GetVideoFamilyType())
    {
        case CVidParamTiming::eVidParamType_Cvt:
        case CVidParamTiming::eVidParamType_CvtReducedBlanking:
        case CVidParamTiming::eVidParamType_Gtf:
            return EdidTest_Mode(oTiming);
        default:
            return EdidTest_ModeClockPorches(oTiming);
    }
}

inline std::vector<std::string> EdidTest_Lines(CEdid& oEdid)
{
    std::vector<std::string> aoLines;
    char sz[256];
    // An empty EDID gives an empty list, and the return comes before the base block pointer is
    // read.
    if (oEdid.GetSize() == 0)
    {
        return aoLines;
    }
    const unsigned char* b = oEdid.GetBaseBlock();
    // The maker's code is a big-endian word of three 5-bit letters where 1 stands for A. Bytes 04
    // 43 give 0x0443, which splits into 1, 2, 3 and prints "ABC".
    const unsigned int uiId = (unsigned(b[8]) << 8) | b[9];
    snprintf(sz, sizeof(sz), "manufacturer %c%c%c", char(((uiId >> 10) & 0x1F) + 0x40),
             char(((uiId >> 5) & 0x1F) + 0x40), char((uiId & 0x1F) + 0x40));
    aoLines.push_back(sz);
    aoLines.push_back(std::string("checksum ") + (oEdid.IsChecksumValid() ? "1" : "0"));
    CLVidParamTiming oTiming;
    for (int i = 0; i < oEdid.GetEstablishedCount(0); i++)
    {
        oEdid.GetEstablished(unsigned(i), &oTiming, 0);
        aoLines.push_back("est " + EdidTest_TableTiming(oTiming));
    }
    // The qualified call asks the base class for its own count. That count splits one index range
    // in two: entries below it print here as "std", and the later loop starts at it and prints the
    // rest as "vic" or "y420".
    const int iBaseStandard = oEdid.CEdidBase::GetStandardCount();
    for (int i = 0; i < iBaseStandard; i++)
    {
        oEdid.GetStandard(unsigned(i), &oTiming, nullptr);
        aoLines.push_back("std " + EdidTest_TableTiming(oTiming));
    }
    for (int i = 0; i < oEdid.GetDetailedCount(); i++)
    {
        // An entry that yields no timing gets no line; printing it would report whatever oTiming
        // held before.
        if (!oEdid.GetDetailed(unsigned(i), &oTiming))
        {
            continue;
        }
        aoLines.push_back("dtd " + EdidTest_ModeClockPorches(oTiming));
    }
    for (int i = iBaseStandard; i < oEdid.GetStandardCount(); i++)
    {
        int iNative = 0;
        if (!oEdid.GetStandard(unsigned(i), &oTiming, &iNative))
        {
            continue;
        }
        // A 4:2:0 entry has its own tag and drops the native flag, so the same mode can appear
        // once under each tag.
        if (oTiming.Is420ColorSpace())
        {
            aoLines.push_back("y420 " + EdidTest_ModeRate(oTiming));
        }
        else
        {
            aoLines.push_back("vic " + EdidTest_ModeRate(oTiming) + " native " + std::to_string(iNative));
        }
    }
    // Descriptor text is at most 13 characters, plus the terminator. Name and serial share the
    // buffer, which is read only after a successful call.
    char szText[14];
    if (oEdid.GetMonitorName(szText, sizeof(szText)))
    {
        aoLines.push_back(std::string("name ") + szText);
    }
    if (oEdid.GetMonitorSerialNumber(szText, sizeof(szText)))
    {
        aoLines.push_back(std::string("serial ") + szText);
    }
    CEdidBase::SRangeLimits oLimits;
    if (oEdid.GetMonitorRangeLimits(oLimits))
    {
        snprintf(sz, sizeof(sz), "range %u %u %u %u %u", oLimits.m_uiMinVRateHz, oLimits.m_uiMaxVRateHz,
                 oLimits.m_uiMinHRateKHz, oLimits.m_uiMaxHRateKHz, oLimits.m_uiMaxPixelClockKHz);
        aoLines.push_back(sz);
    }
    for (unsigned int i = 0; i < oEdid.GetBlockCount(); i++)
    {
        snprintf(sz, sizeof(sz), "ext 0x%02x", oEdid.GetBlock(i)->GetExtensionType());
        aoLines.push_back(sz);
    }
    // These stay uninitialised unless the call succeeds, so they may be read only inside the
    // branch.
    unsigned int h, v, ht, vt, w, hh;
    if (oEdid.GetTopologyDescription(h, v, ht, vt, w, hh))
    {
        snprintf(sz, sizeof(sz), "tile %u %u %u %u %u %u", h, v, ht, vt, w, hh);
        aoLines.push_back(sz);
    }
    return aoLines;
}
