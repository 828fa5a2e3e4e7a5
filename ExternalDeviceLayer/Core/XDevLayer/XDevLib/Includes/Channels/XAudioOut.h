// An audio-output channel of a board, known to its context by the index it was
// built with. The context deletes it through the virtual destructor.
#pragma once

#include "LStatus.h"
#include "XObject.h"

class XAudioOut : public XObject
{
public:
    explicit XAudioOut(unsigned int index);
    ~XAudioOut() override;

    unsigned int GetIndex() const { return m_uiIndex; }

    XAudioOut(const XAudioOut&) = delete;
    XAudioOut& operator=(const XAudioOut&) = delete;

protected:
    const unsigned int m_uiIndex;
};
