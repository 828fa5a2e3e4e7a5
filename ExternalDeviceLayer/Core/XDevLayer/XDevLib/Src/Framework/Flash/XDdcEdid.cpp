#include "XDdcEdid.h"

int XDdcEdid::SetHpdOutIoPin(XIoPin* pin)
{
    const int replaced = m_poHpdOut != nullptr ? 1 : 0;
    m_poHpdOut = pin;
    return replaced;
}

LStatus XDdcEdid::SetHpdOut(XIoPin::EPinState state)
{
    if (m_poHpdOut == nullptr)
        return LStatus_UNSUPPORTED;
    unsigned int session = 0;
    // The pin reports its own time-out; the caller learns it failed.
    if (!m_poHpdOut->AcquireIOPin(session, sc_uiHpdTimeoutMs))
        return LStatus_TIMEOUT;
    const LStatus status = m_poHpdOut->SetState(session, state);
    m_poHpdOut->ReleaseIOPin(session);
    return status;
}
