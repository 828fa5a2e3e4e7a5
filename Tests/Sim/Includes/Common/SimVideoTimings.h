// The 1080p60 frame (1920 x 1080, 148.5 MHz) the simulated sources send and
// the tests start from: its geometry and pixel clock only, no rates and no
// flags. A user adds the rates and sync flags its case is about.
#pragma once

#include "LApiTypes.h"

inline tagLVideo_VidParam SimTiming1080p60()
{
    tagLVideo_VidParam timing = {};
    timing.uiHActive = 1920;
    timing.uiVActive = 1080;
    timing.uiHFrontPorch = 88;
    timing.uiHSync = 44;
    timing.uiHBackPorch = 148;
    timing.uiVFrontPorch = 4;
    timing.uiVSync = 5;
    timing.uiVBackPorch = 36;
    timing.uiPixelClockKHz = 148500;
    return timing;
}
