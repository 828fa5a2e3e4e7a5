// Base of an HDMI splitter (device type 30): one input repeated on several
// outputs, each output with the DDC bus of the monitor behind it.
#pragma once

#include "XDev.h"

class XI2c;

class XDevSplitter : public XDev
{
public:
    XDevSplitter() : XDev(eTypeSplitter) {}
    ~XDevSplitter() override {}

    LStatus Reset(int mode) override = 0;
    // Number of outputs' DDC buses; the bus of an output, null past the count.
    virtual unsigned int GetNbOfDdcBus() const { return 0; }
    virtual XI2c* GetDdcBus(unsigned int) const { return nullptr; }
};
