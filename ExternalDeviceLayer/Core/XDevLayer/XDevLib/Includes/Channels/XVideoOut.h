// A video-output (display) channel of a board, known to its context by the index it was
// built with. The context deletes it through the virtual destructor.
#pragma once

#include "LStatus.h"
#include "XObject.h"

class XVideoOut : public XObject
{
public:
    explicit XVideoOut(unsigned int index);
    ~XVideoOut() override;

    // Clears the software state (enabled flag, current timing, counters)
    // without touching the hardware; 0.
    virtual LStatus Reset();

    unsigned int GetIndex() const { return m_uiIndex; }

    XVideoOut(const XVideoOut&) = delete;
    XVideoOut& operator=(const XVideoOut&) = delete;

protected:
    const unsigned int m_uiIndex;
};
