// Shared by the ADV7619 driver's sources: the step of its sequences and its
// trace codes.
#pragma once

#include "VlnAssert.h"
#include "VlnStep.h"

enum EAdv7619Trace : unsigned short
{
    eAdv7619TraceDetectSourceStart = 0x1401,
    eAdv7619TraceDetectSourceEnd = 0x1402,
    eAdv7619TraceTimingExtractorStart = 0x1403,
    eAdv7619TraceTimingExtractorEnd = 0x1404,
    eAdv7619TraceConfigureModeStart = 0x1405,
    eAdv7619TraceConfigureModeEnd = 0x1406,
    eAdv7619TraceTmdsClockStart = 0x1407,
    eAdv7619TraceTmdsClockEnd = 0x1408,
    eAdv7619TraceLlcStart = 0x1409,
    eAdv7619TraceLlcEnd = 0x140A,
    eAdv7619TraceInterruptStart = 0x140B,
    eAdv7619TraceInterruptEnd = 0x140C,
};
