/*
 * Answers timing calls with scripted results and keeps the border colour so that it can be read
 * back.
 */
#include "SimScriptedCrtc.h"

SimScriptedCrtc::SimScriptedCrtc(SimCallLog& log, const std::string& name) : SimCrtcDouble(log, name) {}

LStatus SimScriptedCrtc::GetVCount(unsigned int& count) const
{
    // The count is filled even when the scripted result is a failure.
    count = m_uiVCount;
    return m_eVCountResult;
}

LStatus SimScriptedCrtc::SetBorderColor(const tagLVideoOut_Color1024& color, int enable)
{
    m_oBorder = color;
    m_iBorderEnabled = enable;
    return LStatus_OK;
}

LStatus SimScriptedCrtc::GetBorderColor(tagLVideoOut_Color1024& color, int& enabled) const
{
    color = m_oBorder;
    enabled = m_iBorderEnabled;
    return LStatus_OK;
}

LStatus SimScriptedCrtc::WaitForVerticalBlank(unsigned int timeoutMs) const
{
    // Notes the timeout and returns at once, without waiting.
    m_uiWaitedMs = timeoutMs;
    return m_eWaitResult;
}
