// Base of the output selectors, which route a board's video or audio path to
// the output they were built for. The video output calls SetSelector in its
// enable after the DVO, the audio output in its enable after the requester.
#pragma once

#include "LStatus.h"
#include "XDev.h"

class XDevSelector : public XDev
{
public:
    XDevSelector() : XDev(eTypeSelector) {}
    ~XDevSelector() override {}

    LStatus Reset(int) override { return LStatus_OK; }
    // Negative on failure.
    virtual LStatus SetSelector() = 0;
};
