// The 1080p60 timing the device tests start from, in its two forms: as a
// receiver measures it (no rates, both syncs positive) and as a mode carries
// it (with its rates, no sync flags). A test changes only the fields its case
// is about.
#pragma once

#include "LApiTypes.h"
#include "SimVideoTimings.h"

// 1080p60: 1920 x 1080, 148.5 MHz, both syncs positive.
inline tagLVideo_VidParam Timing1080p60()
{
    tagLVideo_VidParam t = SimTiming1080p60();
    t.uiFlags = LVideo_VidParamFlag_HSYNC_POSITIVE | LVideo_VidParamFlag_VSYNC_POSITIVE;
    return t;
}

// 1080p60 as a mode: 60 Hz, 67 kHz, 148.5 MHz, no sync flags.
inline tagLVideo_VidParam Mode1080p60()
{
    tagLVideo_VidParam t = SimTiming1080p60();
    t.uiVRateHz = 60;
    t.uiHRateKHz = 67;
    return t;
}
