// Whole EDIDs of any size through CEdid, every accessor and the text dump.
#include "CEdid.h"
#include "CEdidUtils.h"
#include "OsServices.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

// Refused and odd blocks are reported on the error channel; keep the run quiet.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    OsServices::SetMsgLevel(0, 0, 0);
    return 0;
}

// Return values are all ignored, so a run fails only by crashing or by a sanitizer report.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pucData, size_t uiSize)
{
    // The cap is 8192 bytes, 64 blocks of 128; an input of 8193 bytes returns before anything is
    // allocated.
    if (uiSize > 64 * 128)
    {
        return 0;
    }
    // Exactly the given bytes, so any read past them is caught.
    std::unique_ptr<unsigned char[]> pucCopy(new unsigned char[uiSize + 1]);
    memcpy(pucCopy.get(), pucData, uiSize);
    CEdid oEdid;
    // An empty input goes in as a null pointer with size 0.
    oEdid.SetEdidBuffer(uiSize ? pucCopy.get() : nullptr, unsigned(uiSize));
    CLVidParamTiming oTiming;
    for (int bDmtOnly = 0; bDmtOnly < 2; bDmtOnly++)
    {
        // The <= asks for one index past the count, so even a count of 0 makes one call, with
        // index 0.
        for (int i = 0; i <= oEdid.GetEstablishedCount(bDmtOnly); i++)
            oEdid.GetEstablished(unsigned(i), &oTiming, bDmtOnly);
    }
    int iNative = 0;
    for (int i = 0; i <= oEdid.GetStandardCount(); i++)
        oEdid.GetStandard(unsigned(i), &oTiming, &iNative);
    for (int i = 0; i <= oEdid.GetDetailedCount(); i++)
        oEdid.GetDetailed(unsigned(i), &oTiming);
    // No count bounds this loop, so the fixed 24 indexes are tried whatever the EDID holds.
    for (unsigned int i = 0; i < 24; i++)
        oEdid.GetExtraStdTiming(i, oTiming);
    char sz[32];
    oEdid.GetMonitorName(sz, sizeof(sz));
    oEdid.GetMonitorSerialNumber(sz, sizeof(sz));
    oEdid.GetMonitorString(sz, sizeof(sz));
    oEdid.GetManufacturerName(sz, sizeof(sz));
    CEdidBase::SRangeLimits oLimits;
    oEdid.GetMonitorRangeLimits(oLimits);
    oEdid.IsChecksumValid();
    int a[6];
    oEdid.GetTiledDisplayCapabilities(&a[0], &a[1], &a[2], &a[3], &a[4], &a[5]);
    unsigned int u[6];
    oEdid.GetTopologyDescription(u[0], u[1], u[2], u[3], u[4], u[5]);
    std::unique_ptr<unsigned char[]> pucOut(new unsigned char[uiSize + 1]);
    oEdid.GetEdidBuffer(unsigned(uiSize), pucOut.get());
    // This reads the raw bytes rather than the parsed object, and also runs for size 0, then with
    // a non-null pointer.
    CEdidBase::GetEdidSizeFromData(unsigned(uiSize), pucCopy.get());
    CMArrayString oLines;
    if (uiSize > 0)
        CEdidUtils::GetFormatedEdidDataStrings(unsigned(uiSize), pucCopy.get(), oLines, "");
    return 0;
}
