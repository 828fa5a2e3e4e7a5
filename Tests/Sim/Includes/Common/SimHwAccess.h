// XHwAccess over simulated accessors: the register window (and optionally the
// configuration space and memory aperture) given by the test. RetrainLink
// succeeds and is counted.
#pragma once

#include "XHwAccess.h"

class SimHwAccess : public XHwAccess
{
public:
    explicit SimHwAccess(XRegAccess* regs, XMemAccess* memory = nullptr, XCfgAccess* config = nullptr)
    {
        m_poRegAccess = regs;
        m_poMemAccess = memory;
        m_poCfgAccess = config;
    }
    LStatus RetrainLink() override
    {
        ++m_iRetrains;
        return LStatus_OK;
    }
    int m_iRetrains = 0;
};
