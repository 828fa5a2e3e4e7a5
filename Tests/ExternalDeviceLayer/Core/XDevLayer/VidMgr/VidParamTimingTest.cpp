// Timing record rules: families, unit conversions, totals and rates, effective
// clock, tolerant clock comparison, equality and assignment.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>

#include "CVidParamTiming.h"

namespace VidParamTimingTests
{
// Short name for the family enum; the casts below use it to push numbers into the setter that have
// no enumerator of their own.
typedef CVidParamTiming::EVidParamType EFamily;

// Compares the raw bytes of two records and returns 0 when they match. Reserved words and colour
// bits count here, so it shows changes that operator== is built to ignore.
int RecordCompare(const tagLVideo_VidParam& oA, const tagLVideo_VidParam& oB)
{
    return std::memcmp(&oA, &oB, sizeof(oA));
}

// 1920x1080 at 148,500 kHz, 88/44/148 and 4/5/36.
CLVidParamTiming Make1080p60()
{
    // The porches give totals of 1920 + 88 + 44 + 148 = 2200 pixels and 1080 + 4 + 5 + 36 = 1125
    // lines, and 148,500,000 / (2200 x 1125) = 60 Hz. Many expected values below rest on these
    // numbers.
    CLVidParamTiming oT;
    oT.SetHorizontalActive(1920);
    oT.SetVerticalActive(1080);
    oT.SetPixelClockInKiloHz(148500);
    oT.SetHorizontalFrontPorch(88);
    oT.SetHorizontalSync(44);
    oT.SetHorizontalBackPorch(148);
    oT.SetVerticalFrontPorch(4);
    oT.SetVerticalSync(5);
    oT.SetVerticalBackPorch(36);
    oT.SetVerticalRateInHz(60);
    // The stored rates are set by hand, not derived by the setters. 148,500,000 / 2200 is 67.5
    // kHz, stored rounded up as 68.
    oT.SetHorizontalRateInKiloHz(68);
    return oT;
}

TEST(VidParamTimingTest, RecordLayoutIsFixed)
{
    // Total size and offsets together pin the order of the fields: anything inserted ahead of the
    // clock or the flags shifts an offset. From offset 48 to the end, 8 bytes remain for the
    // reserved words.
    EXPECT_EQ(56u, sizeof(tagLVideo_VidParam));
    EXPECT_EQ(16u, offsetof(tagLVideo_VidParam, uiPixelClockKHz));
    EXPECT_EQ(44u, offsetof(tagLVideo_VidParam, uiFlags));
    EXPECT_EQ(48u, offsetof(tagLVideo_VidParam, auiReserved));
}

TEST(VidParamTimingTest, FamilyFilter)
{
    struct SCase
    {
        int32_t iStored;
        int32_t iRead;
    };
    // 0 to 6, 16 and 32 read back as stored. Numbers between or beyond them, and negative ones,
    // read as 255, so a caller gets a single value for whatever is not a known family.
    const SCase aoCases[] = {{0, 0},   {1, 1},   {2, 2},   {3, 3},    {4, 4},     {5, 5},    {6, 6},
                             {16, 16}, {32, 32}, {7, 255}, {15, 255}, {255, 255}, {-1, 255}, {200, 255}};
    for (const SCase& oCase : aoCases)
    {
        CLVidParamTiming oT;
        oT.SetVideoFamilyType(EFamily(oCase.iStored));
        EXPECT_EQ(oCase.iRead, oT.GetVideoFamilyType()) << "set " << oCase.iStored;

        // The same numbers enter by the second route, the constructor that takes a record and a
        // family, and must read back alike.
        tagLVideo_VidParam oRecord = {};
        CLVidParamTiming oRaw(oRecord, LVideo_VidParamFamily(oCase.iStored));
        EXPECT_EQ(oCase.iRead, oRaw.GetVideoFamilyType()) << "constructed " << oCase.iStored;
    }
    // ClearData has to bring the family back to None as well, not just the record.
    CLVidParamTiming oT;
    oT.SetVideoFamilyType(CVidParamTiming::eVidParamType_Unclassified);
    oT.ClearData();
    EXPECT_EQ(CVidParamTiming::eVidParamType_None, oT.GetVideoFamilyType());
}

TEST(VidParamTimingTest, HzSettersRoundToKiloHz)
{
    struct SCase
    {
        uint64_t uiHz;
        uint32_t uiKHz;
    };
    // Rounding goes to the nearest kHz with halves up: 74,175.824 gives 74,176, 0.5 gives 1 and
    // 0.499 gives 0. The last row does not fit in 32 bits, so the setters must take and divide a
    // 64-bit value.
    const SCase aoCases[] = {{74175824, 74176}, {500, 1}, {499, 0}, {148500000, 148500}, {5000000499ull, 5000000}};
    for (const SCase& oCase : aoCases)
    {
        CLVidParamTiming oT;
        oT.SetPixelClockInHz(oCase.uiHz);
        oT.SetHorizontalRateInHz(oCase.uiHz);
        EXPECT_EQ(oCase.uiKHz, oT.GetPixelClockInKiloHz()) << oCase.uiHz;
        EXPECT_EQ(oCase.uiKHz, oT.GetHorizontalRateInKiloHz()) << oCase.uiHz;
    }
    // Clocks above 4.29 GHz keep their value in Hz.
    CLVidParamTiming oT;
    // 5,000,000 x 1000 exceeds 4,294,967,295, so the getters must widen to 64 bits before they
    // multiply, not after.
    oT.SetPixelClockInKiloHz(5000000);
    oT.SetHorizontalRateInKiloHz(4300000);
    EXPECT_EQ(5000000000ull, oT.GetPixelClockInHz());
    EXPECT_EQ(4300000000ull, oT.GetHorizontalRateInHz());
}

TEST(VidParamTimingTest, FlagSettersUseBitZeroAndKeepOtherBits)
{
    tagLVideo_VidParam oRecord = {};
    oRecord.uiFlags = 0x1FF0; // colour bits 4-12 set by a receiver
    CLVidParamTiming oT(oRecord, LVideo_VidParamFamily_NONE);
    oT.SetInterlaced(1);
    // Only bit 0 of the argument counts: 3 switches the flag on, just as 2 switches one off
    // further down.
    oT.SetBottomFieldFirst(3);
    oT.SetHorizontalPolarityPositive(1);
    oT.SetVerticalPolarityPositive(1);
    EXPECT_EQ(0x1FFFu, oT.GetLVideoVidParam()->uiFlags);
    EXPECT_EQ(1, oT.IsInterlaced());
    EXPECT_EQ(1, oT.GetBottomFieldFirst());
    EXPECT_EQ(1, oT.IsHorizontalPolarityPositive());
    EXPECT_EQ(1, oT.IsVerticalPolarityPositive());
    oT.SetInterlaced(2); // bit 0 clear
    oT.SetHorizontalPolarityPositive(0);
    // Interlaced and horizontal polarity hold the bits 0x1 and 0x4 between them, so clearing both
    // turns 0x1FFF into 0x1FFA. The other two flags and the colour bits stay.
    EXPECT_EQ(0x1FFAu, oT.GetLVideoVidParam()->uiFlags);
    EXPECT_EQ(0u, oT.GetHorizontalOverscan());
    EXPECT_EQ(0u, oT.GetVerticalOverscan());
    EXPECT_EQ(0, oT.IsOverscan());
}

TEST(VidParamTimingTest, TotalsAndRates)
{
    CLVidParamTiming oP = Make1080p60();
    // The Compute and Get forms of the totals must agree; neither total was ever stored in the
    // object, so both come from the active size and the porches.
    EXPECT_EQ(2200u, oP.ComputeHorizontalTotalPixel());
    EXPECT_EQ(1125u, oP.ComputeVerticalTotalLine());
    EXPECT_EQ(2200u, oP.GetHorizontalTotal());
    EXPECT_EQ(1125u, oP.GetVerticalTotal());
    // 148,500,000 / 2200 = 67,500.
    EXPECT_EQ(67500u, oP.ComputeHorizontalRateInHz());
    EXPECT_EQ(68u, oP.ComputeHorizontalRateInKiloHz()); // 67.5 rounds up
    EXPECT_EQ(60u, oP.ComputeVerticalRateInHz());

    CLVidParamTiming oI = Make1080p60();
    // The interlaced case keeps the full frame height of 1080 active lines, while its porches and
    // sync count for one field: 2 + 5 + 15 = 22.
    oI.SetPixelClockInKiloHz(74250);
    oI.SetVerticalFrontPorch(2);
    oI.SetVerticalSync(5);
    oI.SetVerticalBackPorch(15);
    oI.SetInterlaced(1);
    EXPECT_EQ(1125u, oI.ComputeVerticalTotalLine()); // 1080 + 2 x 22 + 1
    EXPECT_EQ(1125u, oI.GetVerticalTotal());
    // This is the frame rate, not the field rate: 74,250,000 / (2200 x 1125) = 30. The line rate
    // is 74,250,000 / 2200 = 33,750 Hz, which rounds to 34 kHz.
    EXPECT_EQ(30u, oI.ComputeVerticalRateInHz());
    EXPECT_EQ(34u, oI.ComputeHorizontalRateInKiloHz());

    // In the static form the last argument selects interlaced counting. Without it the porches are
    // added once, 1080 + 22 = 1102, with neither doubling nor the extra line.
    EXPECT_EQ(1125u, CVidParamTiming::ComputeVerticalTotalLine(1080, 2, 5, 15, 0, 1));
    EXPECT_EQ(1102u, CVidParamTiming::ComputeVerticalTotalLine(1080, 2, 5, 15, 0, 0));
    // The fifth argument is added to the total too: 1920 + 44 + 88 + 148 + 10 = 2210.
    EXPECT_EQ(2210u, CVidParamTiming::ComputeHorizontalTotalPixel(1920, 44, 88, 148, 10));
    // The product of the totals and the clock in Hz do not wrap at 32 bits.
    EXPECT_EQ(1000u, CVidParamTiming::ComputeVerticalRateInHz(100000, 50000, 5000000000000ull));
    // A total of 0 yields a rate of 0 instead of a division by zero.
    EXPECT_EQ(0u, CVidParamTiming::ComputeVerticalRateInHz(0, 1125, 148500000));
    EXPECT_EQ(500000u, CVidParamTiming::ComputeHorizontalRateInHz(10000, 5000000000ull));
}

TEST(VidParamTimingTest, EffectivePixelClock)
{
    struct SCase
    {
        uint32_t uiKHz;
        int i420;
        int i3D;
        uint32_t uiEffectiveKHz;
    };
    // 4:2:0 halves the clock and 3D doubles it, so with both set they cancel out. An odd kHz value
    // is cut when halved: 74,175 / 2 gives 37,087.
    const SCase aoCases[] = {{594000, 1, 0, 297000}, {148500, 0, 1, 297000}, {594000, 1, 1, 594000},
                             {148500, 1, 1, 148500}, {148500, 0, 0, 148500}, {74175, 1, 0, 37087}};
    for (const SCase& oCase : aoCases)
    {
        CLVidParamTiming oT;
        oT.SetPixelClockInKiloHz(oCase.uiKHz);
        oT.Set420ColorSpace(oCase.i420);
        oT.Set3D(oCase.i3D);
        EXPECT_EQ(oCase.uiEffectiveKHz, oT.GetEffectivePixelClockInKiloHz()) << oCase.uiKHz;
        // The Hz result is worked out from the full clock, not from the effective kHz: 74,175 kHz
        // gives 37,087,500 Hz, where 37,087 x 1000 would lose 500 Hz.
        const uint64_t uiHz = uint64_t(oCase.uiKHz) * 1000u;
        const uint64_t uiEffectiveHz = (oCase.i3D && !oCase.i420)   ? uiHz * 2
                                       : (oCase.i420 && !oCase.i3D) ? uiHz / 2
                                                                    : uiHz;
        EXPECT_EQ(uiEffectiveHz, oT.GetEffectivePixelClockInHz()) << oCase.uiKHz;
    }
    // Doubling a 3D clock above 2.1 GHz does not wrap.
    CLVidParamTiming oT;
    // 2,376,000,000 Hz still fits in 32 bits, but its double, 4,752,000,000, does not.
    oT.SetPixelClockInKiloHz(2376000);
    oT.Set3D(1);
    EXPECT_EQ(4752000000ull, oT.GetEffectivePixelClockInHz());
}

TEST(VidParamTimingTest, PixelClockEquivalence)
{
    struct SCase
    {
        uint32_t uiOwnKHz;
        uint64_t uiOtherHz;
        int iEquivalent;
    };
    // r is the difference in kHz x 10000 divided by the larger clock, with the fraction dropped.
    // Up to 75 MHz r may reach 10, above that 50. For 74,250 against 74,170 it is 80 x 10000 /
    // 74,250 = 10.77, cut to 10, which still passes. The Hz argument is truncated to kHz here,
    // whereas SetPixelClockInHz rounds.
    const SCase aoCases[] = {
        {74250, 74176000, 1},   // r = 9
        {74250, 74170000, 1},   // r = 10
        {74250, 74100000, 0},   // r = 20
        {74250, 74330000, 1},   // other larger: r = 80 x 10000 / 74330 = 10
        {74250, 74340000, 0},   // r = 12
        {148500, 147800000, 1}, // r = 47
        {148500, 147700000, 0}, // r = 53
        {75000, 74900000, 0},   // r = 13 > 10 at 75 MHz
        {75001, 74700000, 1},   // r = 40 <= 50 above 75 MHz
        {0, 0, 1},              // equal
        {0, 1000, 0},           // a 0 kHz clock is equivalent only to 0
        {74250, 0, 0},
        {74250, 74250999, 1},        // same kHz after truncation
        {2500000, 2495000000ull, 1}, // above 2^31 Hz: r = 20
        {2500000, 2480000000ull, 0}, // r = 80
        {3000000, 4294967296ull * 1000u, 0},
    };
    for (const SCase& oCase : aoCases)
    {
        CLVidParamTiming oT;
        oT.SetPixelClockInKiloHz(oCase.uiOwnKHz);
        EXPECT_EQ(oCase.iEquivalent, oT.IsPixelClockInHzEquivalent(oCase.uiOtherHz))
            << oCase.uiOwnKHz << " vs " << oCase.uiOtherHz;
    }
    CLVidParamTiming oT;
    // The kHz form follows the same limits: 74,176 gives r = 9 and 74,100 gives r = 20.
    oT.SetPixelClockInKiloHz(74250);
    EXPECT_EQ(1, oT.IsPixelClockInKiloHzEquivalent(74176));
    EXPECT_EQ(0, oT.IsPixelClockInKiloHzEquivalent(74100));
}

TEST(VidParamTimingTest, EqualityIgnoresPolarityFamilyAndColourBits)
{
    const CLVidParamTiming oRef = Make1080p60();
    CLVidParamTiming oOther = Make1080p60();
    oOther.SetHorizontalPolarityPositive(1);
    oOther.SetVerticalPolarityPositive(1);
    oOther.SetBottomFieldFirst(1);
    oOther.SetVideoFamilyType(CVidParamTiming::eVidParamType_Cea861);
    // GetLVideoVidParam hands out the object's own record, so this write changes oOther itself.
    oOther.GetLVideoVidParam()->uiFlags |= 0x1FF0;
    EXPECT_TRUE(oRef == oOther);
    EXPECT_FALSE(oRef != oOther);

    // Line rates may differ by 1 kHz, which absorbs the rounding of values such as 67.5. Against
    // 68, 67 still counts as equal and 66 does not.
    oOther.SetHorizontalRateInKiloHz(67);
    EXPECT_TRUE(oRef == oOther);
    oOther.SetHorizontalRateInKiloHz(66);
    EXPECT_FALSE(oRef == oOther);
    EXPECT_TRUE(oRef != oOther);
}

TEST(VidParamTimingTest, EqualityComparesEachTimingValue)
{
    typedef void (*FnChange)(CLVidParamTiming&);
    // Each entry changes one value just enough to matter. Most move by 1, but the line rate needs
    // 70 because 69 would be within its tolerance, and the clock needs 147,700 because that gives
    // r = 53, over the limit of 50.
    const FnChange afnChanges[] = {
        [](CLVidParamTiming& o) { o.SetHorizontalActive(1921); },
        [](CLVidParamTiming& o) { o.SetVerticalActive(1081); },
        [](CLVidParamTiming& o) { o.SetInterlaced(1); },
        [](CLVidParamTiming& o) { o.SetHorizontalFrontPorch(87); },
        [](CLVidParamTiming& o) { o.SetHorizontalSync(45); },
        [](CLVidParamTiming& o) { o.SetHorizontalBackPorch(147); },
        [](CLVidParamTiming& o) { o.SetVerticalRateInHz(59); },
        [](CLVidParamTiming& o) { o.SetVerticalFrontPorch(3); },
        [](CLVidParamTiming& o) { o.SetVerticalSync(6); },
        [](CLVidParamTiming& o) { o.SetVerticalBackPorch(35); },
        [](CLVidParamTiming& o) { o.Set420ColorSpace(1); },
        [](CLVidParamTiming& o) { o.Set3D(1); },
        [](CLVidParamTiming& o) { o.SetHorizontalRateInKiloHz(70); },
        [](CLVidParamTiming& o) { o.SetPixelClockInKiloHz(147700); },
    };
    const CLVidParamTiming oRef = Make1080p60();
    int iIndex = 0;
    for (FnChange fnChange : afnChanges)
    {
        CLVidParamTiming oOther = Make1080p60();
        fnChange(oOther);
        // Both orders are checked, since the comparison must be symmetric. The index names the
        // failing entry, as the lambdas carry no name.
        EXPECT_FALSE(oRef == oOther) << "change " << iIndex;
        EXPECT_FALSE(oOther == oRef) << "change " << iIndex;
        iIndex++;
    }
    // Within the tolerance the clocks compare equal.
    CLVidParamTiming oOther = Make1080p60();
    // 149 x 10000 / 148,500 gives r = 10, well below 50.
    oOther.SetPixelClockInKiloHz(148351);
    EXPECT_TRUE(oRef == oOther);
}

TEST(VidParamTimingTest, AssignmentCopiesTimingValuesOnly)
{
    // The source carries the values that must arrive together with some that must not: bottom
    // field first, colour bits and a reserved word.
    CLVidParamTiming oSrc = Make1080p60();
    oSrc.SetInterlaced(1);
    oSrc.SetBottomFieldFirst(1);
    oSrc.SetHorizontalPolarityPositive(1);
    oSrc.SetVerticalPolarityPositive(1);
    oSrc.Set420ColorSpace(1);
    oSrc.Set3D(1);
    oSrc.SetVideoFamilyType(CVidParamTiming::eVidParamType_Cea861);
    oSrc.GetLVideoVidParam()->uiFlags |= 0x1FF0;
    oSrc.GetLVideoVidParam()->auiReserved[0] = 7;

    tagLVideo_VidParam oRecord = {};
    oRecord.uiFlags = 0x0A00; // colour bits of the destination
    oRecord.auiReserved[1] = 9;
    CLVidParamTiming oDst(oRecord, LVideo_VidParamFamily_NONE);
    // Assigning through a base reference selects the operator of CVidParamTiming; the assignment
    // to oCleared below goes through the derived type.
    CVidParamTiming& oDstBase = oDst;
    oDstBase = oSrc;

    const tagLVideo_VidParam& oOut = *oDst.GetLVideoVidParam();
    EXPECT_EQ(1920u, oOut.uiHActive);
    EXPECT_EQ(1080u, oOut.uiVActive);
    EXPECT_EQ(60u, oOut.uiVRateHz);
    EXPECT_EQ(68u, oOut.uiHRateKHz);
    EXPECT_EQ(148500u, oOut.uiPixelClockKHz);
    EXPECT_EQ(88u, oOut.uiHFrontPorch);
    EXPECT_EQ(44u, oOut.uiHSync);
    EXPECT_EQ(148u, oOut.uiHBackPorch);
    EXPECT_EQ(4u, oOut.uiVFrontPorch);
    EXPECT_EQ(5u, oOut.uiVSync);
    EXPECT_EQ(36u, oOut.uiVBackPorch);
    EXPECT_EQ(0x0A00u | 0x1u | 0x4u | 0x8u, oOut.uiFlags); // no bottom field first, colour bits kept
    EXPECT_EQ(0u, oOut.auiReserved[0]);
    EXPECT_EQ(9u, oOut.auiReserved[1]);
    // 4:2:0 and 3D arrive although uiFlags above shows no bit for them, so copying that word alone
    // would lose them.
    EXPECT_EQ(1u, oDst.Is420ColorSpace());
    EXPECT_EQ(1u, oDst.Is3D());
    EXPECT_EQ(CVidParamTiming::eVidParamType_Cea861, oDst.GetVideoFamilyType());

    // Between two CLVidParamTiming objects the same rule holds.
    CLVidParamTiming oCleared;
    oCleared = oSrc;
    EXPECT_EQ(0, oCleared.GetBottomFieldFirst());
    // With no colour bits in the destination, just interlaced and the two polarities remain: 0x1 +
    // 0x4 + 0x8 = 0xD.
    EXPECT_EQ(0xDu, oCleared.GetLVideoVidParam()->uiFlags);

    // Self-assignment changes nothing.
    CLVidParamTiming oSelf = oSrc;
    // oSelf was copy-constructed, which unlike assignment takes the whole record. The byte
    // comparison below therefore also covers bottom field first, the colour bits and reserved word
    // 0, none of which self-assignment may drop.
    CVidParamTiming& oSelfBase = oSelf;
    oSelfBase = oSelf;
    EXPECT_EQ(0, RecordCompare(*oSelf.GetLVideoVidParam(), *oSrc.GetLVideoVidParam()));
}

TEST(VidParamTimingTest, ClearDataLeavesNoStaleFlags)
{
    CLVidParamTiming oT = Make1080p60();
    oT.Set420ColorSpace(1);
    oT.Set3D(1);
    oT.SetVideoFamilyType(CVidParamTiming::eVidParamType_Dmt);
    oT.ClearData();
    const tagLVideo_VidParam oZero = {};
    // After ClearData every byte of the record is zero. 4:2:0 and 3D are asked for separately
    // because uiFlags does not show them.
    EXPECT_EQ(0, RecordCompare(oZero, *oT.GetLVideoVidParam()));
    EXPECT_EQ(0u, oT.Is420ColorSpace());
    EXPECT_EQ(0u, oT.Is3D());
    EXPECT_EQ(CVidParamTiming::eVidParamType_None, oT.GetVideoFamilyType());

    // A new object must start in the same state that ClearData leaves.
    CLVidParamTiming oFresh;
    EXPECT_EQ(0, RecordCompare(oZero, *oFresh.GetLVideoVidParam()));
    EXPECT_EQ(0u, oFresh.Is420ColorSpace());
    EXPECT_EQ(0u, oFresh.Is3D());
}

} // namespace VidParamTimingTests
