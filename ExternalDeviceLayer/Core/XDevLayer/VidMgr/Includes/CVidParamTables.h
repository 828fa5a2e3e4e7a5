// The standard timing tables: VESA DMT, CEA-861-F and SMPTE 2048x1080, with
// their searches. Rows are constant; interlaced rows hold the frame height and
// frame rate with porches and syncs per field.
#pragma once

#include <cstdint>

#include "CVidParamTiming.h"

// Row flag bits (same bits as the timing record, plus the DMT's reduced blanking).
enum EVidParamRowFlag : uint32_t
{
    eVidParamRowFlag_Interlaced = 1u << 0,
    eVidParamRowFlag_HSyncPositive = 1u << 2,
    eVidParamRowFlag_VSyncPositive = 1u << 3,
    eVidParamRowFlag_ReducedBlanking = 1u << 7,
};

class CVidParamDmt
{
public:
    struct SDmtVidParam
    {
        uint32_t uiHActive;
        uint32_t uiVActive;
        uint32_t uiVRateHz;
        uint32_t uiPixelClockKHz;
        uint32_t uiHFrontPorch;
        uint32_t uiHSync;
        uint32_t uiHBackPorch;
        uint32_t uiVFrontPorch;
        uint32_t uiVSync;
        uint32_t uiVBackPorch;
        uint32_t uiFlags;
    };

    enum EModeListType : int32_t
    {
        eModeListType_All = 1,
        eModeListType_NormalBlanking = 2,
        eModeListType_ReducedBlanking = 3,
    };

    static constexpr uint32_t msc_uiRowCount = 88;

    // The index-th row (from 0) matching every nonzero key and the selector;
    // converted into poOut unless it is null. 1 when found, else 0.
    static int GetVidParam(uint32_t uiIndex, CVidParamTiming* poOut, uint32_t uiWidth, uint32_t uiHeight,
                           uint32_t uiRateHz, EModeListType eListType);
    static void ConvertVidParam(const SDmtVidParam& oRow, CVidParamTiming& oOut);

private:
    CVidParamDmt() = delete;
};

// VESA DMT rows 01h to 58h.
extern const CVidParamDmt::SDmtVidParam g_aoDmtTableV10Rev11[CVidParamDmt::msc_uiRowCount];

class CVidParamCea
{
public:
    struct SCeaVidParam
    {
        uint32_t uiCode; // VIC, or 1000 + VIC for the 1000/1001 rate
        uint32_t uiHActive;
        uint32_t uiVActive;
        uint32_t uiVRateHz;
        uint32_t uiPixelClockKHz;
        uint32_t uiHFrontPorch;
        uint32_t uiHSync;
        uint32_t uiHBackPorch;
        uint32_t uiVFrontPorch;
        uint32_t uiVSync;
        uint32_t uiVBackPorch;
        uint32_t uiFlags;
    };

    enum EScanType : int32_t
    {
        eScanType_All = -1,
        eScanType_Progressive = 1,
        eScanType_Interlaced = 2,
    };

    static constexpr uint32_t msc_uiRowCount = 127;
    static const SCeaVidParam msc_aoCea861FTable[msc_uiRowCount];

    static int GetVidParam(uint32_t uiIndex, CVidParamTiming* poOut, uint32_t uiWidth, uint32_t uiHeight,
                           uint32_t uiRateHz, EScanType eScanType);
    static void ConvertVidParam(const SCeaVidParam& oRow, CVidParamTiming& oOut);
    // Clears poOut, then converts the first row with this code. 1 when found.
    static int GetVidParamFromVic(uint32_t uiCode, CVidParamTiming* poOut);
    // The code of the first row with the timing's geometry, rate, polarities
    // and scan whose clock is equivalent to the timing's effective clock;
    // 1 when found, else 0 with code 0.
    static int GetVicFromVidParam(const CVidParamTiming& oTiming, uint32_t& uiCode);
    static int IsVicSupported(uint32_t uiCode);
    // Row index of the code, or 0xFFFFFFFF.
    static uint32_t GetVicTableIndex(uint32_t uiCode);

private:
    CVidParamCea() = delete;
};

class CVidParamSmpte
{
public:
    // Same layout as the CEA rows; the first word is the row number.
    typedef CVidParamCea::SCeaVidParam SSmpteVidParam;

    static constexpr uint32_t msc_uiRowCount = 10;

    static int GetVidParam(uint32_t uiIndex, CVidParamTiming* poOut, uint32_t uiWidth, uint32_t uiHeight,
                           uint32_t uiRateHz);
    static void ConvertVidParam(const SSmpteVidParam& oRow, CVidParamTiming& oOut);

private:
    CVidParamSmpte() = delete;
};

// SMPTE 2048x1080 progressive rows.
extern const CVidParamSmpte::SSmpteVidParam g_aoSmpteTable[CVidParamSmpte::msc_uiRowCount];
