// Formatting into strings and the length estimate of a format.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "CMString.h"
#include "MFCTypesTestSupport.h"

namespace
{

// Not declared as printf-like, so that formats the compiler would flag can be
// handed to the estimate.
int Estimate(const char* pszFormat, ...)
{
    va_list args;
    va_start(args, pszFormat);
    int iLength = CMString::GetFormattedLength(pszFormat, args);
    va_end(args);
    return iLength;
}

std::string Printf(const char* pszFormat, ...) __attribute__((format(printf, 1, 2)));
std::string Printf(const char* pszFormat, ...)
{
    va_list args;
    va_start(args, pszFormat);
    char acBuffer[8192];
    vsnprintf(acBuffer, sizeof(acBuffer), pszFormat, args);
    va_end(args);
    return acBuffer;
}

const char* const sc_pszNull = nullptr;
const char sc_szLong[] = "0123456789012345678901234567890123456789"; // 40 characters

TEST(CMStringFormatTest, EstimatesOfTheListedConversions)
{
    EXPECT_EQ(6, Estimate("%s", sc_pszNull));
    EXPECT_EQ(21, Estimate("%-20s|", "ab"));
    EXPECT_EQ(33, Estimate("%d%%", 5));
    EXPECT_EQ(0, Estimate(""));
    EXPECT_EQ(3, Estimate("abc"));
    EXPECT_EQ(1, Estimate("%s", ""));
    EXPECT_EQ(2, Estimate("%c", 'x'));
    EXPECT_EQ(5, Estimate("%5c", 'x'));
    EXPECT_EQ(1, Estimate("%.1s", "abc"));
    EXPECT_EQ(3, Estimate("%.9s", "abc"));
    EXPECT_EQ(40, Estimate("%*d", 40, 1));
    EXPECT_EQ(2, Estimate("%.*s", 2, "abcdef"));
    EXPECT_EQ(34, Estimate("%#x", 255));
    EXPECT_EQ(32, Estimate("%lld", 1ll));
    EXPECT_EQ(32, Estimate("%hd", 1));
    EXPECT_EQ(32, Estimate("%p", &sc_pszNull));
    EXPECT_EQ(128, Estimate("%e", 1.0));
    EXPECT_EQ(200, Estimate("%150.50g", 1.0));
    EXPECT_EQ(314, Estimate("%10.2f", 1.0));
    EXPECT_EQ(6, Estimate("%ls", static_cast<const wchar_t*>(nullptr)));
    EXPECT_EQ(3, Estimate("%ls", L"abc"));
    EXPECT_EQ(3, Estimate("%S", L"abc"));
    EXPECT_EQ(3, Estimate("%hS", "abc"));
    int iCount = 0;
    EXPECT_EQ(1, Estimate("a%n", &iCount));
    EXPECT_EQ(2, Estimate("ab%"));
    EXPECT_EQ(2, Estimate("ab%-"));
}

TEST(CMStringFormatTest, EstimateReadsEveryArgumentWithItsOwnSize)
{
    // Each conversion is followed by a string whose length would be wrong (or
    // whose pointer would be garbage) if the conversion's argument were
    // skipped or read with another size. Five integers first fill the
    // argument registers so that what follows is read from memory.
    EXPECT_EQ(32 + 40, Estimate("%hhd%s", 1, sc_szLong));
    EXPECT_EQ(32 + 40, Estimate("%jd%s", INTMAX_C(1), sc_szLong));
    EXPECT_EQ(32 + 40, Estimate("%zu%s", sizeof(int), sc_szLong));
    EXPECT_EQ(32 + 40, Estimate("%td%s", static_cast<ptrdiff_t>(1), sc_szLong));
    EXPECT_EQ(128 + 40, Estimate("%a%s", 1.0, sc_szLong));
    EXPECT_EQ(128 + 40, Estimate("%A%s", 1.0, sc_szLong));
    EXPECT_EQ(312 + 40, Estimate("%F%s", 1.0, sc_szLong));
    EXPECT_EQ(5 * 32 + 312 + 40, Estimate("%d%d%d%d%d%Lf%s", 1, 2, 3, 4, 5, 1.0L, sc_szLong));
    EXPECT_EQ(5 * 32 + 128 + 40, Estimate("%d%d%d%d%d%Le%s", 1, 2, 3, 4, 5, 1.0L, sc_szLong));
}

TEST(CMStringFormatTest, EstimateReportsUnknownConversions)
{
    int iLength = 0;
    std::string out = CaptureStdout([&] { iLength = Estimate("x%qy"); });
    EXPECT_EQ(1, CountReports(out, "CMString.cpp")) << out;
    EXPECT_EQ(2, iLength);

    out = CaptureStdout([&] { iLength = Estimate("%llc", 'a'); });
    EXPECT_EQ(1, CountReports(out, "CMString.cpp")) << out;
    EXPECT_EQ(0, iLength);
}

TEST(CMStringFormatTest, FormatReplacesTheText)
{
    CMString s("old text");
    s.Format("%-20s|", "ab");
    EXPECT_STREQ("ab                  |", s);
    s.Format("%d%%", 5);
    EXPECT_STREQ("5%", s);
    EXPECT_EQ(2, s.GetLength());
    s.Format("%s:%d", "Kv5", 51);
    EXPECT_STREQ("Kv5:51", s);
}

TEST(CMStringFormatTest, LongTextsAreNeverCut)
{
    struct
    {
        CMString m_oResult;
        std::string m_oExpected;
    } aCases[3];
    aCases[0].m_oResult.Format("%f", 1e308);
    aCases[0].m_oExpected = Printf("%f", 1e308);
    aCases[1].m_oResult.Format("%400d", 7);
    aCases[1].m_oExpected = Printf("%400d", 7);
    aCases[2].m_oResult.Format("%Lf", 1e4000L);
    aCases[2].m_oExpected = Printf("%Lf", 1e4000L);
    for (const auto& oCase : aCases)
    {
        EXPECT_EQ(oCase.m_oExpected, std::string(oCase.m_oResult));
        EXPECT_EQ(static_cast<int>(oCase.m_oExpected.size()), oCase.m_oResult.GetLength());
    }
    EXPECT_EQ(316u, aCases[0].m_oExpected.size());
    EXPECT_EQ(400u, aCases[1].m_oExpected.size());

    CMString a("head:");
    a.AppendFormat("%f", 1e308);
    EXPECT_EQ("head:" + Printf("%f", 1e308), std::string(a));
}

TEST(CMStringFormatTest, AppendFormat)
{
    CCountingAllocator oHook;
    {
        CMString s("abc");
        int iAllocs = oHook.m_iAllocs;
        s.AppendFormat("%s", "");
        EXPECT_EQ(iAllocs, oHook.m_iAllocs) << "nothing to append changes nothing";
        EXPECT_STREQ("abc", s);

        CMString oShared(s);
        s.AppendFormat("-%d", 12);
        EXPECT_STREQ("abc-12", s);
        EXPECT_STREQ("abc", oShared);

        CMString e;
        e.AppendFormat("%c%c", 'o', 'k');
        EXPECT_STREQ("ok", e);
    }
    EXPECT_EQ(0, oHook.Live());
}

TEST(CMStringFormatTest, EmptyFormatAppendsNothing)
{
    CMString s("abc");
    const char* volatile pszEmpty = "";
    s.AppendFormat(pszEmpty, 0);
    EXPECT_STREQ("abc", s);
    s.Format(pszEmpty, 0);
    EXPECT_STREQ("", s);
}

TEST(CMStringFormatTest, ArgumentsFromTheStringItself)
{
    CMString s("abc");
    s.AppendFormat("%s", static_cast<const char*>(s));
    EXPECT_STREQ("abcabc", s);
    s.GetBuffer(100);
    s.AppendFormat("[%s]", static_cast<const char*>(s));
    EXPECT_STREQ("abcabc[abcabc]", s);
    s.Format("<%s>", static_cast<const char*>(s));
    EXPECT_STREQ("<abcabc[abcabc]>", s);
    s.Format("%s", static_cast<const char*>(s) + 1);
    EXPECT_STREQ("abcabc[abcabc]>", s);
}

TEST(CMStringFormatTest, LockedBufferStaysLockedWhenTheTextFits)
{
    CMString s;
    s.GetBuffer(32);
    char* psz = s.LockBuffer();
    s.Format("%d", 123);
    EXPECT_STREQ("123", s);
    EXPECT_EQ(psz, static_cast<const char*>(s));
    s.UnlockBuffer();
}

TEST(CMStringFormatTest, NullFormatIsReported)
{
    CMString s("keep");
    const char* volatile pszFormat = nullptr;
    std::string out = CaptureStdout(
        [&]
        {
            s.Format(pszFormat);
            s.AppendFormat(pszFormat);
            (void)Estimate(pszFormat);
        });
    EXPECT_EQ(3, CountReports(out, "CMString.cpp")) << out;
    EXPECT_STREQ("keep", s);
}

} // namespace
