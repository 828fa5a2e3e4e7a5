// The 1080p60 timing the device tests start from, in its two forms: as a
// receiver measures it (no rates, both syncs positive) and as a mode carries
// it (with its rates, no sync flags). A test changes only the fields its case
// is about.
#pragma once

#include "LApiTypes.h"

// 1080p60: 1920 x 1080, 148.5 MHz, both syncs positive.
inline tagLVideo_VidParam Timing1080p60()
{
    tagLVideo_VidParam t = {};
    t.uiHActive = 1920, t.uiVActive = 1080, t.uiPixelClockKHz = 148500;
    t.uiHFrontPorch = 88, t.uiHSync = 44, t.uiHBackPorch = 148;
    t.uiVFrontPorch = 4, t.uiVSync = 5, t.uiVBackPorch = 36;
    t.uiFlags = LVideo_VidParamFlag_HSYNC_POSITIVE | LVideo_VidParamFlag_VSYNC_POSITIVE;
    return t;
}

// 1080p60 as a mode: 60 Hz, 67 kHz, 148.5 MHz, no sync flags.
inline tagLVideo_VidParam Mode1080p60()
{
    tagLVideo_VidParam t = {};
    t.uiHActive = 1920;
    t.uiVActive = 1080;
    t.uiVRateHz = 60;
    t.uiHRateKHz = 67;
    t.uiPixelClockKHz = 148500;
    t.uiHFrontPorch = 88;
    t.uiHSync = 44;
    t.uiHBackPorch = 148;
    t.uiVFrontPorch = 4;
    t.uiVSync = 5;
    t.uiVBackPorch = 36;
    return t;
}
