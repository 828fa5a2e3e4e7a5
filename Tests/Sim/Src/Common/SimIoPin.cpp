/*
 * Simulates an I/O pin that keeps its output level, input level and direction apart. Calls that
 * take a session check it first and then count the access; apart from GetDirection, they next
 * return a scripted failure if one is set. Successful writes run the change hook, and
 * SetInputLevel plays the outside world, calling the interrupt callback on the caller's thread.
 */
#include "SimIoPin.h"

SimIoPin::SimIoPin(OsServices& os, const CMString& name)
    : XIoPin(os, name), m_eDirection(eDirectionInput), m_eOutputLevel(eStateLow), m_eInputLevel(eStateHigh),
      m_iAccessCount(0), m_bInterruptEnabled(0), m_iHandlers(0), m_eFailure(LStatus_OK), m_pfnCallBack(nullptr),
      m_pvUser(nullptr)
{
}

void SimIoPin::Changed()
{
    if (m_oChangeHook)
        m_oChangeHook(*this);
}

LStatus SimIoPin::SetState(unsigned int session, EPinState state)
{
    if (!IsSessionValid(session))
        return LStatus_FAIL;
    ++m_iAccessCount;
    if (m_eFailure.load() != LStatus_OK)
        return m_eFailure.load();
    if (state != eStateLow && state != eStateHigh)
        return LStatus_FAIL;
    // Setting a state also makes the pin an output. The level is stored first, so a reader that
    // sees the new direction does not get the level from before.
    m_eOutputLevel = state;
    m_eDirection = eDirectionOutput;
    Changed();
    return LStatus_OK;
}

LStatus SimIoPin::GetState(unsigned int session, EPinState& state) const
{
    if (!IsSessionValid(session))
        return LStatus_FAIL;
    // Counted before the failure check, so attempts that fail by script show up in the count as
    // well.
    const_cast<SimIoPin*>(this)->m_iAccessCount++;
    if (m_eFailure.load() != LStatus_OK)
        return m_eFailure.load();
    // An output reads back what it drives; the input level is kept meanwhile and shows again once
    // the direction returns to input.
    state = m_eDirection.load() == eDirectionOutput ? m_eOutputLevel.load() : m_eInputLevel.load();
    return LStatus_OK;
}

LStatus SimIoPin::SetDirection(unsigned int session, EPinDirection direction)
{
    if (!IsSessionValid(session))
        return LStatus_FAIL;
    ++m_iAccessCount;
    if (m_eFailure.load() != LStatus_OK)
        return m_eFailure.load();
    if (direction != eDirectionInput && direction != eDirectionOutput)
        return LStatus_FAIL;
    m_eDirection = direction;
    Changed();
    return LStatus_OK;
}

LStatus SimIoPin::GetDirection(unsigned int session, EPinDirection& direction) const
{
    if (!IsSessionValid(session))
        return LStatus_FAIL;
    const_cast<SimIoPin*>(this)->m_iAccessCount++;
    direction = m_eDirection.load();
    return LStatus_OK;
}

LStatus SimIoPin::SetInterruptState(int enable)
{
    m_bInterruptEnabled = enable ? 1 : 0;
    return LStatus_OK;
}

LStatus SimIoPin::GetInterruptState(int& enabled) const
{
    enabled = m_bInterruptEnabled.load();
    return LStatus_OK;
}

LStatus SimIoPin::SetInterruptCallBack(PFNInterruptCallBack callback, void* userData, int)
{
    m_pfnCallBack = callback;
    m_pvUser = userData;
    return LStatus_OK;
}

LStatus SimIoPin::AddInterruptHandler(XInterruptMgr&)
{
    ++m_iHandlers;
    return LStatus_OK;
}

LStatus SimIoPin::RemoveInterruptHandler()
{
    --m_iHandlers;
    return LStatus_OK;
}

void SimIoPin::SetInputLevel(EPinState level)
{
    // Stored even when no interrupt follows, so that GetState sees it.
    m_eInputLevel = level;
    if (!m_bInterruptEnabled.load() || m_pfnCallBack == nullptr)
        return;
    EPinsInterruptPolarity polarity = ePolarityActiveLow;
    GetInterruptPolarity(polarity);
    // Decided by the level, not by a change: with active-low polarity, setting low twice calls the
    // callback twice.
    const bool active = polarity == ePolarityBoth || (polarity == ePolarityActiveHigh && level == eStateHigh) ||
                        (polarity == ePolarityActiveLow && level == eStateLow);
    if (active)
        m_pfnCallBack(m_pvUser, *this, level);
}

void SimIoPin::SetChangeHook(std::function<void(SimIoPin&)> hook)
{
    m_oChangeHook = std::move(hook);
}
