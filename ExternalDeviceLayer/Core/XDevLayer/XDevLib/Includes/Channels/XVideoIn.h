// A video-input (capture) channel of a board, known to its context by the index it was
// built with. The context deletes it through the virtual destructor.
#pragma once

#include "LStatus.h"
#include "XObject.h"

class XVideoIn : public XObject
{
public:
    explicit XVideoIn(unsigned int index);
    ~XVideoIn() override;

    unsigned int GetIndex() const { return m_uiIndex; }

    XVideoIn(const XVideoIn&) = delete;
    XVideoIn& operator=(const XVideoIn&) = delete;

protected:
    const unsigned int m_uiIndex;
};
