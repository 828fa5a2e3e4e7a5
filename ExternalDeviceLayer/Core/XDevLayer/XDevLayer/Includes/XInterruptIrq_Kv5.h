// Translation of the layer's interrupt types and sources into a host's
// interrupt groups and bits.
#pragma once

#include <cstdint>

#include "XInterruptHandler.h"

#include "LApiTypes.h"

class XInterruptIrq
{
public:
    virtual ~XInterruptIrq() {}
    // 1 translated, 0 refused; group and bits stay as preset for types that
    // have no host group.
    virtual int XInterrupt2IrqInt(XInterruptHandler::EInterruptType type, unsigned int index, tagIntrType& group,
                                  unsigned int& bits) = 0;
};

class XInterruptIrq_Kv5 : public XInterruptIrq
{
public:
    int XInterrupt2IrqInt(XInterruptHandler::EInterruptType type, unsigned int index, tagIntrType& group,
                          unsigned int& bits) override;
};
