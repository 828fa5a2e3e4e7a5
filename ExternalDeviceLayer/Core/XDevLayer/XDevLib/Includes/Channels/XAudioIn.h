// An audio-input channel of a board, known to its context by the index it was
// built with. The context deletes it through the virtual destructor.
#pragma once

#include "LStatus.h"
#include "XObject.h"

class XAudioIn : public XObject
{
public:
    explicit XAudioIn(unsigned int index);
    ~XAudioIn() override;

    unsigned int GetIndex() const { return m_uiIndex; }

    XAudioIn(const XAudioIn&) = delete;
    XAudioIn& operator=(const XAudioIn&) = delete;

protected:
    const unsigned int m_uiIndex;
};
