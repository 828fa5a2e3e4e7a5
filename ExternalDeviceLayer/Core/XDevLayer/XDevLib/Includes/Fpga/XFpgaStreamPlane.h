// Which buffer plane a bridge stream carries. The bridge sends the chroma
// planes of fifteen three-plane formats the other way round: for them stream 1
// is plane 2 and stream 2 is plane 1 (stream 0 stays plane 0; a stream above 2
// gives plane 0 and false, for the caller to report). For every other format
// stream n is plane n.
#pragma once

#include "LApiTypes.h"

bool XFpgaStreamPlane(tagLPixelFormat format, unsigned int stream, unsigned int& plane);
