// Root of most device-layer objects: a virtual destructor and the valid flag
// through which a constructor that cannot complete reports failure (nothing in
// the layer throws). Whoever creates an object tests the flag.
#pragma once

class XObject
{
public:
    XObject() : m_bIsValid(1) {}
    virtual ~XObject() {}

    int IsValid() const { return m_bIsValid; }

    // 1 after a successful construction; a derived constructor that fails sets 0.
    int m_bIsValid;
};
