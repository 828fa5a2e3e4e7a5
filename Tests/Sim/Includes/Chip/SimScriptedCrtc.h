// A recording CRTC double (SimCrtcDouble) that also answers the reads a
// program makes of a running output: the vertical count with its status,
// the border colour last set, and vertical-blank waits with a scripted result.
//
//   SimCallLog log;
//   SimScriptedCrtc crtc(log);
//   crtc.m_uiVCount = 540;                   // GetVCount answers 540 ...
//   crtc.m_eVCountResult = LStatus_OK;       // ... with this status
//   crtc.m_eWaitResult = LStatus_TIMEOUT;    // WaitForVerticalBlank answers -3
//   ... drive the output ...
//   crtc.m_uiWaitedMs;                       // the time-out of the last wait
//
// The answers are plain fields a test sets before the call; the calls the
// double records go into the shared log as SimCrtcDouble's do. Not
// thread-safe: one test thread drives it.
#pragma once

#include "SimDisplayDoubles.h"

class SimScriptedCrtc : public SimCrtcDouble
{
public:
    explicit SimScriptedCrtc(SimCallLog& log, const std::string& name = "crtc");

    LStatus GetVCount(unsigned int& count) const override;
    LStatus SetBorderColor(const tagLVideoOut_Color1024& color, int enable) override;
    LStatus GetBorderColor(tagLVideoOut_Color1024& color, int& enabled) const override;
    // Notes the time-out and answers m_eWaitResult at once.
    LStatus WaitForVerticalBlank(unsigned int timeoutMs) const override;

    unsigned int m_uiVCount = 0;
    LStatus m_eVCountResult = LStatus_OK;
    tagLVideoOut_Color1024 m_oBorder = {};
    int m_iBorderEnabled = 0;
    LStatus m_eWaitResult = LStatus_OK;
    mutable unsigned int m_uiWaitedMs = 0;
};
