/*
 * Translates between CEA-861 codes and full timings by means of one constant table. A lookup by
 * code finds the row index with a linear search, while a lookup by size, rate and scan type leaves
 * the choice of row to VidParam_FindRow; both then pass the row through the same conversion into
 * the caller's timing. The reverse lookup compares a timing with the rows in table order, so that
 * order decides which code is returned when several rows hold the same timing. Beyond the table
 * the functions share no state, and they can be called in any order.
 */
#include "CVidParamTables.h"

#include "OsServices.h"
#include "VlnAssert.h"
#include "VidParamSearch.h"

// CEA-861-F video identification codes, geometry and polarities as listed by
// edid-decode --vic. Where the standard pairs an integer rate with its
// 1000/1001 rate, the VIC row holds the integer rate and its clock (VIC 1 at
// 25,200 kHz, VIC 2 and 3 at 27,027, VIC 14 and 15 at 54,054), except VIC 35,
// 36, 48, 49, 56 and 57, which keep the standard's clock at the integer rate.
// Rows 1000 + VIC hold the same timing at the 1000/1001 rate: the rate minus 1
// and floor(clock x 1000 / 1001) kHz (53,946 kHz for 1014 and 1015).
// Interlaced rows hold the frame rate.
// Columns: code, horizontal and vertical active, rate, clock kHz, horizontal
// front porch, sync, back porch, vertical front porch, sync, back porch, flags.
// clang-format off
const CVidParamCea::SCeaVidParam CVidParamCea::msc_aoCea861FTable[CVidParamCea::msc_uiRowCount] = {
    {   1,  640,  480,  60,  25200,   16,   96,   48, 10,  2, 33, 0x00},
    {   2,  720,  480,  60,  27027,   16,   62,   60,  9,  6, 30, 0x00},
    {   3,  720,  480,  60,  27027,   16,   62,   60,  9,  6, 30, 0x00},
    {   4, 1280,  720,  60,  74250,  110,   40,  220,  5,  5, 20, 0x0C},
    {   5, 1920, 1080,  30,  74250,   88,   44,  148,  2,  5, 15, 0x0D},
    {  14, 1440,  480,  60,  54054,   32,  124,  120,  9,  6, 30, 0x00},
    {  15, 1440,  480,  60,  54054,   32,  124,  120,  9,  6, 30, 0x00},
    {  16, 1920, 1080,  60, 148500,   88,   44,  148,  4,  5, 36, 0x0C},
    {  17,  720,  576,  50,  27000,   12,   64,   68,  5,  5, 39, 0x00},
    {  18,  720,  576,  50,  27000,   12,   64,   68,  5,  5, 39, 0x00},
    {  19, 1280,  720,  50,  74250,  440,   40,  220,  5,  5, 20, 0x0C},
    {  20, 1920, 1080,  25,  74250,  528,   44,  148,  2,  5, 15, 0x0D},
    {  29, 1440,  576,  50,  54000,   24,  128,  136,  5,  5, 39, 0x00},
    {  30, 1440,  576,  50,  54000,   24,  128,  136,  5,  5, 39, 0x00},
    {  31, 1920, 1080,  50, 148500,  528,   44,  148,  4,  5, 36, 0x0C},
    {  32, 1920, 1080,  24,  74250,  638,   44,  148,  4,  5, 36, 0x0C},
    {  33, 1920, 1080,  25,  74250,  528,   44,  148,  4,  5, 36, 0x0C},
    {  34, 1920, 1080,  30,  74250,   88,   44,  148,  4,  5, 36, 0x0C},
    {  35, 2880,  480,  60, 108000,   64,  248,  240,  9,  6, 30, 0x00},
    {  36, 2880,  480,  60, 108000,   64,  248,  240,  9,  6, 30, 0x00},
    {  37, 2880,  576,  50, 108000,   48,  256,  272,  5,  5, 39, 0x00},
    {  38, 2880,  576,  50, 108000,   48,  256,  272,  5,  5, 39, 0x00},
    {  39, 1920, 1080,  25,  72000,   32,  168,  184, 23,  5, 57, 0x05},
    {  40, 1920, 1080,  50, 148500,  528,   44,  148,  2,  5, 15, 0x0D},
    {  41, 1280,  720, 100, 148500,  440,   40,  220,  5,  5, 20, 0x0C},
    {  42,  720,  576, 100,  54000,   12,   64,   68,  5,  5, 39, 0x00},
    {  43,  720,  576, 100,  54000,   12,   64,   68,  5,  5, 39, 0x00},
    {  46, 1920, 1080,  60, 148500,   88,   44,  148,  2,  5, 15, 0x0D},
    {  47, 1280,  720, 120, 148500,  110,   40,  220,  5,  5, 20, 0x0C},
    {  48,  720,  480, 120,  54000,   16,   62,   60,  9,  6, 30, 0x00},
    {  49,  720,  480, 120,  54000,   16,   62,   60,  9,  6, 30, 0x00},
    {  52,  720,  576, 200, 108000,   12,   64,   68,  5,  5, 39, 0x00},
    {  53,  720,  576, 200, 108000,   12,   64,   68,  5,  5, 39, 0x00},
    {  56,  720,  480, 240, 108000,   16,   62,   60,  9,  6, 30, 0x00},
    {  57,  720,  480, 240, 108000,   16,   62,   60,  9,  6, 30, 0x00},
    {  60, 1280,  720,  24,  59400, 1760,   40,  220,  5,  5, 20, 0x0C},
    {  61, 1280,  720,  25,  74250, 2420,   40,  220,  5,  5, 20, 0x0C},
    {  62, 1280,  720,  30,  74250, 1760,   40,  220,  5,  5, 20, 0x0C},
    {  63, 1920, 1080, 120, 297000,   88,   44,  148,  4,  5, 36, 0x0C},
    {  64, 1920, 1080, 100, 297000,  528,   44,  148,  4,  5, 36, 0x0C},
    {  65, 1280,  720,  24,  59400, 1760,   40,  220,  5,  5, 20, 0x0C},
    {  66, 1280,  720,  25,  74250, 2420,   40,  220,  5,  5, 20, 0x0C},
    {  67, 1280,  720,  30,  74250, 1760,   40,  220,  5,  5, 20, 0x0C},
    {  68, 1280,  720,  50,  74250,  440,   40,  220,  5,  5, 20, 0x0C},
    {  69, 1280,  720,  60,  74250,  110,   40,  220,  5,  5, 20, 0x0C},
    {  70, 1280,  720, 100, 148500,  440,   40,  220,  5,  5, 20, 0x0C},
    {  71, 1280,  720, 120, 148500,  110,   40,  220,  5,  5, 20, 0x0C},
    {  72, 1920, 1080,  24,  74250,  638,   44,  148,  4,  5, 36, 0x0C},
    {  73, 1920, 1080,  25,  74250,  528,   44,  148,  4,  5, 36, 0x0C},
    {  74, 1920, 1080,  30,  74250,   88,   44,  148,  4,  5, 36, 0x0C},
    {  75, 1920, 1080,  50, 148500,  528,   44,  148,  4,  5, 36, 0x0C},
    {  76, 1920, 1080,  60, 148500,   88,   44,  148,  4,  5, 36, 0x0C},
    {  77, 1920, 1080, 100, 297000,  528,   44,  148,  4,  5, 36, 0x0C},
    {  78, 1920, 1080, 120, 297000,   88,   44,  148,  4,  5, 36, 0x0C},
    {  79, 1680,  720,  24,  59400, 1360,   40,  220,  5,  5, 20, 0x0C},
    {  80, 1680,  720,  25,  59400, 1228,   40,  220,  5,  5, 20, 0x0C},
    {  81, 1680,  720,  30,  59400,  700,   40,  220,  5,  5, 20, 0x0C},
    {  82, 1680,  720,  50,  82500,  260,   40,  220,  5,  5, 20, 0x0C},
    {  83, 1680,  720,  60,  99000,  260,   40,  220,  5,  5, 20, 0x0C},
    {  84, 1680,  720, 100, 165000,   60,   40,  220,  5,  5, 95, 0x0C},
    {  85, 1680,  720, 120, 198000,   60,   40,  220,  5,  5, 95, 0x0C},
    {  86, 2560, 1080,  24,  99000,  998,   44,  148,  4,  5, 11, 0x0C},
    {  87, 2560, 1080,  25,  90000,  448,   44,  148,  4,  5, 36, 0x0C},
    {  88, 2560, 1080,  30, 118800,  768,   44,  148,  4,  5, 36, 0x0C},
    {  89, 2560, 1080,  50, 185625,  548,   44,  148,  4,  5, 36, 0x0C},
    {  90, 2560, 1080,  60, 198000,  248,   44,  148,  4,  5, 11, 0x0C},
    {  91, 2560, 1080, 100, 371250,  218,   44,  148,  4,  5, 161, 0x0C},
    {  92, 2560, 1080, 120, 495000,  548,   44,  148,  4,  5, 161, 0x0C},
    {  93, 3840, 2160,  24, 297000, 1276,   88,  296,  8, 10, 72, 0x0C},
    {  94, 3840, 2160,  25, 297000, 1056,   88,  296,  8, 10, 72, 0x0C},
    {  95, 3840, 2160,  30, 297000,  176,   88,  296,  8, 10, 72, 0x0C},
    {  96, 3840, 2160,  50, 594000, 1056,   88,  296,  8, 10, 72, 0x0C},
    {  97, 3840, 2160,  60, 594000,  176,   88,  296,  8, 10, 72, 0x0C},
    {  98, 4096, 2160,  24, 297000, 1020,   88,  296,  8, 10, 72, 0x0C},
    {  99, 4096, 2160,  25, 297000,  968,   88,  128,  8, 10, 72, 0x0C},
    { 100, 4096, 2160,  30, 297000,   88,   88,  128,  8, 10, 72, 0x0C},
    { 101, 4096, 2160,  50, 594000,  968,   88,  128,  8, 10, 72, 0x0C},
    { 102, 4096, 2160,  60, 594000,   88,   88,  128,  8, 10, 72, 0x0C},
    { 103, 3840, 2160,  24, 297000, 1276,   88,  296,  8, 10, 72, 0x0C},
    { 104, 3840, 2160,  25, 297000, 1056,   88,  296,  8, 10, 72, 0x0C},
    { 105, 3840, 2160,  30, 297000,  176,   88,  296,  8, 10, 72, 0x0C},
    { 106, 3840, 2160,  50, 594000, 1056,   88,  296,  8, 10, 72, 0x0C},
    { 107, 3840, 2160,  60, 594000,  176,   88,  296,  8, 10, 72, 0x0C},
    {1002,  720,  480,  59,  27000,   16,   62,   60,  9,  6, 30, 0x00},
    {1004, 1280,  720,  59,  74175,  110,   40,  220,  5,  5, 20, 0x0C},
    {1005, 1920, 1080,  29,  74175,   88,   44,  148,  2,  5, 15, 0x0D},
    {1014, 1440,  480,  59,  53946,   32,  124,  120,  9,  6, 30, 0x00},
    {1015, 1440,  480,  59,  53946,   32,  124,  120,  9,  6, 30, 0x00},
    {1016, 1920, 1080,  59, 148351,   88,   44,  148,  4,  5, 36, 0x0C},
    {1032, 1920, 1080,  23,  74175,  638,   44,  148,  4,  5, 36, 0x0C},
    {1034, 1920, 1080,  29,  74175,   88,   44,  148,  4,  5, 36, 0x0C},
    {1035, 2880,  480,  59, 107892,   64,  248,  240,  9,  6, 30, 0x00},
    {1036, 2880,  480,  59, 107892,   64,  248,  240,  9,  6, 30, 0x00},
    {1046, 1920, 1080,  59, 148351,   88,   44,  148,  2,  5, 15, 0x0D},
    {1047, 1280,  720, 119, 148351,  110,   40,  220,  5,  5, 20, 0x0C},
    {1048,  720,  480, 119,  53946,   16,   62,   60,  9,  6, 30, 0x00},
    {1049,  720,  480, 119,  53946,   16,   62,   60,  9,  6, 30, 0x00},
    {1056,  720,  480, 239, 107892,   16,   62,   60,  9,  6, 30, 0x00},
    {1057,  720,  480, 239, 107892,   16,   62,   60,  9,  6, 30, 0x00},
    {1060, 1280,  720,  23,  59340, 1760,   40,  220,  5,  5, 20, 0x0C},
    {1062, 1280,  720,  29,  74175, 1760,   40,  220,  5,  5, 20, 0x0C},
    {1063, 1920, 1080, 119, 296703,   88,   44,  148,  4,  5, 36, 0x0C},
    {1065, 1280,  720,  23,  59340, 1760,   40,  220,  5,  5, 20, 0x0C},
    {1067, 1280,  720,  29,  74175, 1760,   40,  220,  5,  5, 20, 0x0C},
    {1069, 1280,  720,  59,  74175,  110,   40,  220,  5,  5, 20, 0x0C},
    {1071, 1280,  720, 119, 148351,  110,   40,  220,  5,  5, 20, 0x0C},
    {1072, 1920, 1080,  23,  74175,  638,   44,  148,  4,  5, 36, 0x0C},
    {1074, 1920, 1080,  29,  74175,   88,   44,  148,  4,  5, 36, 0x0C},
    {1076, 1920, 1080,  59, 148351,   88,   44,  148,  4,  5, 36, 0x0C},
    {1078, 1920, 1080, 119, 296703,   88,   44,  148,  4,  5, 36, 0x0C},
    {1079, 1680,  720,  23,  59340, 1360,   40,  220,  5,  5, 20, 0x0C},
    {1081, 1680,  720,  29,  59340,  700,   40,  220,  5,  5, 20, 0x0C},
    {1083, 1680,  720,  59,  98901,  260,   40,  220,  5,  5, 20, 0x0C},
    {1085, 1680,  720, 119, 197802,   60,   40,  220,  5,  5, 95, 0x0C},
    {1086, 2560, 1080,  23,  98901,  998,   44,  148,  4,  5, 11, 0x0C},
    {1088, 2560, 1080,  29, 118681,  768,   44,  148,  4,  5, 36, 0x0C},
    {1090, 2560, 1080,  59, 197802,  248,   44,  148,  4,  5, 11, 0x0C},
    {1092, 2560, 1080, 119, 494505,  548,   44,  148,  4,  5, 161, 0x0C},
    {1093, 3840, 2160,  23, 296703, 1276,   88,  296,  8, 10, 72, 0x0C},
    {1095, 3840, 2160,  29, 296703,  176,   88,  296,  8, 10, 72, 0x0C},
    {1097, 3840, 2160,  59, 593406,  176,   88,  296,  8, 10, 72, 0x0C},
    {1098, 4096, 2160,  23, 296703, 1020,   88,  296,  8, 10, 72, 0x0C},
    {1100, 4096, 2160,  29, 296703,   88,   88,  128,  8, 10, 72, 0x0C},
    {1102, 4096, 2160,  59, 593406,   88,   88,  128,  8, 10, 72, 0x0C},
    {1103, 3840, 2160,  23, 296703, 1276,   88,  296,  8, 10, 72, 0x0C},
    {1105, 3840, 2160,  29, 296703,  176,   88,  296,  8, 10, 72, 0x0C},
    {1107, 3840, 2160,  59, 593406,  176,   88,  296,  8, 10, 72, 0x0C},
};
// clang-format on

int CVidParamCea::GetVidParam(uint32_t uiIndex, CVidParamTiming* poOut, uint32_t uiWidth, uint32_t uiHeight,
                              uint32_t uiRateHz, EScanType eScanType)
{
    // The scan type is not among the plain search arguments of VidParam_FindRow, so it goes in as
    // this row filter. It is captured by value and the filter depends on nothing else but the
    // row's flags.
    auto fnSelect = [eScanType](const SCeaVidParam& oRow)
    {
        const bool bInterlaced = (oRow.uiFlags & eVidParamRowFlag_Interlaced) != 0;
        switch (eScanType)
        {
            case eScanType_All:
                return true;
            case eScanType_Progressive:
                return !bInterlaced;
            case eScanType_Interlaced:
                return bInterlaced;
        }
        // Reached only for a value that equals none of the three enumerators; such a scan type
        // selects no row.
        return false;
    };
    const SCeaVidParam* poRow =
        VidParam_FindRow(msc_aoCea861FTable, msc_uiRowCount, uiIndex, uiWidth, uiHeight, uiRateHz, fnSelect);
    // On failure poOut keeps its previous contents, unlike in GetVidParamFromVic, which clears it
    // first.
    if (poRow == nullptr)
    {
        return 0;
    }
    // A null poOut is allowed here: the call then only reports whether a matching row exists.
    if (poOut != nullptr)
    {
        ConvertVidParam(*poRow, *poOut);
    }
    return 1;
}

void CVidParamCea::ConvertVidParam(const SCeaVidParam& oRow, CVidParamTiming& oOut)
{
    // Rows carry no standard of their own, so the Cea861 type is supplied here. Both lookups that
    // fill a timing go through this method, which keeps their results alike.
    VidParam_ConvertRow(oRow, oOut, CVidParamTiming::eVidParamType_Cea861);
}

int CVidParamCea::GetVidParamFromVic(uint32_t uiCode, CVidParamTiming* poOut)
{
    // The value of the assert steers the return, so a null pointer ends the call before poOut is
    // used below. Here the output is required, whereas GetVidParam accepts null.
    if (!VLN_ASSERT(poOut != nullptr))
    {
        return 0;
    }
    // Clearing comes before the search so that an unknown code leaves an empty timing and not the
    // one from an earlier call.
    poOut->ClearData();
    // uiCode may also be a 1000 + VIC code: 16 gives 1920x1080 at 60 Hz with 148,500 kHz, and 1016
    // gives the same geometry at 59 Hz with 148,351 kHz.
    const uint32_t uiIndex = GetVicTableIndex(uiCode);
    if (uiIndex == 0xFFFFFFFFu)
    {
        return 0;
    }
    ConvertVidParam(msc_aoCea861FTable[uiIndex], *poOut);
    return 1;
}

// Finds the code whose row agrees with the timing in active size, rate, porches, sync widths, scan
// type and polarities, all compared exactly, and in pixel clock, compared with tolerance. The
// result can be a 1000 + VIC code, for example 1004 for 1280x720 at 59 Hz, so a caller that needs
// the plain VIC must allow for that.
int CVidParamCea::GetVicFromVidParam(const CVidParamTiming& oTiming, uint32_t& uiCode)
{
    // Only these three bits of a row take part in the comparison; a further flag added to the
    // table would not affect the match.
    const uint32_t uiRowFlags =
        eVidParamRowFlag_Interlaced | eVidParamRowFlag_HSyncPositive | eVidParamRowFlag_VSyncPositive;
    // Rebuilds the timing's scan type and polarities in the bit layout of the rows, so that one
    // masked comparison covers all three properties. A timing that differs from a row in a single
    // sync polarity is therefore not a match.
    const uint32_t uiTimingFlags =
        (oTiming.IsInterlaced() ? uint32_t(eVidParamRowFlag_Interlaced) : 0u) |
        (oTiming.IsHorizontalPolarityPositive() ? uint32_t(eVidParamRowFlag_HSyncPositive) : 0u) |
        (oTiming.IsVerticalPolarityPositive() ? uint32_t(eVidParamRowFlag_VSyncPositive) : 0u);
    const uint32_t uiClockKHz = oTiming.GetEffectivePixelClockInKiloHz();
    // No row uses code 0, so a caller can recognise a failed search from uiCode as well as from
    // the return value.
    uiCode = 0;
    for (uint32_t i = 0; i < msc_uiRowCount; i++)
    {
        const SCeaVidParam& oRow = msc_aoCea861FTable[i];
        // The rate has to be equal to the hertz, and this is what separates a VIC from its 1000 +
        // VIC row: 16 and 1016 have the same geometry, and their clocks are only about 0.1 percent
        // apart. For interlaced modes the timing must report the frame rate, as the rows do: VIC 5
        // matches at 30, not at 60.
        if (oRow.uiHActive != oTiming.GetHorizontalActive() || oRow.uiVActive != oTiming.GetVerticalActive() ||
            oRow.uiVRateHz != oTiming.GetVerticalRateInHz() ||
            oRow.uiHFrontPorch != oTiming.GetHorizontalFrontPorch() || oRow.uiHSync != oTiming.GetHorizontalSync() ||
            oRow.uiHBackPorch != oTiming.GetHorizontalBackPorch() ||
            oRow.uiVFrontPorch != oTiming.GetVerticalFrontPorch() || oRow.uiVSync != oTiming.GetVerticalSync() ||
            oRow.uiVBackPorch != oTiming.GetVerticalBackPorch() || (oRow.uiFlags & uiRowFlags) != uiTimingFlags)
        {
            continue;
        }
        // The rows keep the integer-rate clocks of their codes: a timing at
        // the standard's own clock matches through the tolerant comparison.
        CLVidParamTiming oRowClock;
        // The tolerant comparison is a method of a timing object, so the row's clock is first
        // loaded into a temporary one. Only rows that passed the exact comparisons above get this
        // far.
        oRowClock.SetPixelClockInKiloHz(oRow.uiPixelClockKHz);
        // The clock still matters after all the other fields agree. A 1920x1080 interlaced timing
        // with VIC 5 geometry that reports 60 Hz and 74,250 kHz gets past the field comparison at
        // VIC 46, but that row's clock is 148,500 kHz, twice as high.
        if (oRowClock.IsPixelClockInKiloHzEquivalent(uiClockKHz))
        {
            // The first matching row wins. VIC 2 and 3 have identical rows, so 720x480 at 60 Hz
            // gives 2 and never 3; likewise 1280x720 at 60 Hz gives 4, not 69. CEA-861 tells such
            // codes apart by picture aspect ratio, which is not compared here. Reordering the
            // table would change these answers.
            uiCode = oRow.uiCode;
            return 1;
        }
    }
    return 0;
}

// Supported means that the table has a row for the code, so 1000 + VIC codes count too: 1016 gives
// 1, while 6 and 1001 give 0 because they have no row.
int CVidParamCea::IsVicSupported(uint32_t uiCode)
{
    return (GetVicTableIndex(uiCode) != 0xFFFFFFFFu) ? 1 : 0;
}

// The index cannot be computed from the code because the table has gaps: VIC 5 is at index 4, but
// VIC 14 follows directly at index 5. The codes in the table are unique, so the first hit is the
// only one.
uint32_t CVidParamCea::GetVicTableIndex(uint32_t uiCode)
{
    // The bound is the declared row count, not the number of rows written out. Adding or removing
    // a row means changing msc_uiRowCount too: with fewer rows than the count, the rest of the
    // array is filled with zeros and a search for code 0 would succeed.
    for (uint32_t i = 0; i < msc_uiRowCount; i++)
    {
        if (msc_aoCea861FTable[i].uiCode == uiCode)
        {
            return i;
        }
    }
    // This value cannot be a real index, since the loop only returns numbers below a 32-bit count.
    // The callers compare with the same literal, so it has to be changed in all of these places
    // together.
    return 0xFFFFFFFFu;
}
