/*
 * Gives callers a single entry point to the timing sources: the DMT, CEA and SMPTE tables and the
 * CVT and GTF formulas. The narrow functions forward to one source each and pass its result on,
 * while GetTiming chooses the source from a family value. No state is held here.
 */
#include "CVidParamTimingFunc.h"

#include "OsServices.h"
#include "VlnAssert.h"

// Searches normal and reduced blanking modes alike; GetTiming narrows the list by family instead.
int CVidParamTimingFunc::GetDmtTiming(uint32_t uiIndex, CVidParamTiming* poOut, uint32_t uiWidth, uint32_t uiHeight,
                                      uint32_t uiRateHz)
{
    return CVidParamDmt::GetVidParam(uiIndex, poOut, uiWidth, uiHeight, uiRateHz, CVidParamDmt::eModeListType_All);
}

int CVidParamTimingFunc::GetCeaTiming(uint32_t uiIndex, CVidParamTiming* poOut, uint32_t uiWidth, uint32_t uiHeight,
                                      uint32_t uiRateHz)
{
    return CVidParamCea::GetVidParam(uiIndex, poOut, uiWidth, uiHeight, uiRateHz, CVidParamCea::eScanType_All);
}

int CVidParamTimingFunc::GetSmpteTiming(uint32_t uiIndex, CVidParamTiming* poOut, uint32_t uiWidth, uint32_t uiHeight,
                                        uint32_t uiRateHz)
{
    return CVidParamSmpte::GetVidParam(uiIndex, poOut, uiWidth, uiHeight, uiRateHz);
}

int CVidParamTimingFunc::ComputeCvt(uint32_t uiWidth, uint32_t uiHeight, uint32_t uiRateHz, int iReducedBlanking,
                                    CVidParamTiming* poOut)
{
    return CVidParamCvt::GetVidParam(uiWidth, uiHeight, uiRateHz, iReducedBlanking, poOut);
}

int CVidParamTimingFunc::ComputeGft(uint32_t uiWidth, uint32_t uiHeight, uint32_t uiRateHz, CVidParamTiming* poOut)
{
    return CVidParamGtf::GetVidParam(uiWidth, uiHeight, uiRateHz, poOut);
}

// A family without a case leaves iFound at 0 and fails just like a mode its source cannot supply.
// SMPTE rows are numbered from 1, so index 0 names none of them and size and rate have to choose.
int CVidParamTimingFunc::GetTiming(uint32_t uiWidth, uint32_t uiHeight, uint32_t uiRateHz,
                                   CVidParamTiming::EVidParamType eFamily, CVidParamTiming& oOut)
{
    int iFound = 0;
    switch (eFamily)
    {
        case CVidParamTiming::eVidParamType_Dmt:
            iFound = CVidParamDmt::GetVidParam(0, &oOut, uiWidth, uiHeight, uiRateHz,
                                               CVidParamDmt::eModeListType_NormalBlanking);
            break;
        case CVidParamTiming::eVidParamType_DmtReducedBlanking:
            iFound = CVidParamDmt::GetVidParam(0, &oOut, uiWidth, uiHeight, uiRateHz,
                                               CVidParamDmt::eModeListType_ReducedBlanking);
            break;
        case CVidParamTiming::eVidParamType_Cvt:
            // The fourth argument selects the blanking style: 0 for normal here, 1 for reduced in
            // the next case.
            iFound = CVidParamCvt::GetVidParam(uiWidth, uiHeight, uiRateHz, 0, &oOut);
            break;
        case CVidParamTiming::eVidParamType_CvtReducedBlanking:
            iFound = CVidParamCvt::GetVidParam(uiWidth, uiHeight, uiRateHz, 1, &oOut);
            break;
        case CVidParamTiming::eVidParamType_Gtf:
            iFound = CVidParamGtf::GetVidParam(uiWidth, uiHeight, uiRateHz, &oOut);
            break;
        case CVidParamTiming::eVidParamType_Cea861:
            iFound = CVidParamCea::GetVidParam(0, &oOut, uiWidth, uiHeight, uiRateHz, CVidParamCea::eScanType_All);
            break;
        case CVidParamTiming::eVidParamType_Smpte:
            iFound = CVidParamSmpte::GetVidParam(0, &oOut, uiWidth, uiHeight, uiRateHz);
            break;
        default:
            break;
    }
    // Failure also trips the assertion, so this call suits modes expected to exist. To probe for a
    // mode, use the narrow functions, which return 0 without asserting here.
    if (!VLN_ASSERT(iFound != 0))
    {
        return 0;
    }
    return 1;
}
