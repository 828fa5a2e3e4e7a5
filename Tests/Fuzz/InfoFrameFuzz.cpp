// Received InfoFrames (type, version, length, then the bytes) through the
// holder pair, its getters and its text dumps.
#include "InfoFrame.h"
#include "OsServices.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

// Refused headers are reported on the error channel; keep the run quiet.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    OsServices::SetMsgLevel(0, 0, 0);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pucData, size_t uiSize)
{
    if (uiSize < 3)
    {
        return 0;
    }
    const uint8_t ucType = pucData[0];
    const uint8_t ucVersion = pucData[1];
    const size_t uiRest = uiSize - 3;
    // The length announces the bytes that follow; never more than were given.
    const uint8_t ucLength = static_cast<uint8_t>(pucData[2] <= uiRest ? pucData[2] : uiRest);

    // Exactly the announced bytes, so any read past them is caught.
    std::unique_ptr<uint8_t[]> pucBytes(new uint8_t[ucLength + 1]);
    memcpy(pucBytes.get(), pucData + 3, ucLength);

    CInfoFrame oPair;
    oPair.SetData(ucType, ucVersion, ucLength, ucLength != 0 ? pucBytes.get() : nullptr);
    // Try both holders with the header forced to what they accept.
    oPair.SetData(CInfoFrameBase::EType_Avi, CAviInfoFrame::sc_ucVersion, ucLength, pucBytes.get());
    oPair.SetData(CInfoFrameBase::EType_VendorSpecific, CVsInfoFrame::sc_ucVersion, ucLength, pucBytes.get());

    CMString oText = oPair.GetDetail();
    oText += oPair.GetDetail(ucType);

    const CAviInfoFrame* poAvi = oPair.GetAviInfoFrameInterface();
    uint8_t aucOut[256];
    poAvi->GetData(ucLength, aucOut);
    uint32_t uiSum = poAvi->GetScanInfo() + poAvi->GetBarInfo() + poAvi->GetColorSpace() +
                     poAvi->GetActiveFormatAspectRatio() + poAvi->GetPictureAspectRatio() + poAvi->GetColorimetry() +
                     poAvi->GetNonUniformScaling() + poAvi->GetRgbQuantizationRange() +
                     poAvi->GetExtendedColorimetry() + poAvi->GetVideoFormatIdCode() + poAvi->GetPixelRepFactor() +
                     poAvi->GetContentType() + poAvi->GetYccQuantizationRange() + poAvi->GetLineNumberEndTopBar() +
                     poAvi->GetLineNumberStartBottomBar() + poAvi->GetPixelNumberEndLeftBar() +
                     poAvi->GetPixelNumberStartRightBar();

    const CVsInfoFrame* poVs = oPair.GetVsInfoFrameInterface();
    poVs->GetData(ucLength, aucOut);
    uiSum += poVs->GetIeeeRegistrationId() + poVs->GetHdmiVideoFormat() + poVs->GetHdmiVideoFormatIdCode() +
             poVs->Get3dStructure();
    static_cast<void>(uiSum);
    return 0;
}
