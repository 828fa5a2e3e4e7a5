// Base of the genlock engines, which lock a video output's timing to a
// reference. The video output calls SyncVideoOut(itself) in its enable once
// the CRTC runs, when an engine was set, and ignores the result.
#pragma once

#include "LStatus.h"
#include "XDev.h"

class XVideoOut;

class XDevGenlock : public XDev
{
public:
    XDevGenlock() : XDev(eTypeGenlockEngine) {}
    ~XDevGenlock() override {}

    LStatus Reset(int) override { return LStatus_OK; }
    virtual LStatus SyncVideoOut(XVideoOut& output) = 0;
};
