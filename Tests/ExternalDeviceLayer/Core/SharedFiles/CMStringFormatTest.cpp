// Formatting into strings and the length estimate of a format.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "CMString.h"
#include "MFCTypesTestSupport.h"

namespace CMStringFormatTests
{

// Not declared as printf-like, so that formats the compiler would flag can be
// handed to the estimate.
int Estimate(const char* pszFormat, ...)
{
    va_list args;
    va_start(args, pszFormat);
    // GetFormattedLength reads the variable arguments itself, so each value passed must have the
    // type its conversion calls for.
    int iLength = CMString::GetFormattedLength(pszFormat, args);
    va_end(args);
    return iLength;
}

// The attribute sits on a declaration of its own because GCC does not accept it in this place on a
// definition. It makes the compiler check the expected side of each comparison.
std::string Printf(const char* pszFormat, ...) __attribute__((format(printf, 1, 2)));
std::string Printf(const char* pszFormat, ...)
{
    va_list args;
    va_start(args, pszFormat);
    // vsnprintf cuts at 8191 characters, so a single expected text must stay below that. The
    // longest one here, 1e4000L under %Lf, needs about 4008 with an 80-bit long double.
    char acBuffer[8192];
    vsnprintf(acBuffer, sizeof(acBuffer), pszFormat, args);
    va_end(args);
    return acBuffer;
}

// A typed pointer, so that a full pointer goes through the variable arguments; its address also
// serves as the %p argument.
const char* const sc_pszNull = nullptr;
const char sc_szLong[] = "0123456789012345678901234567890123456789"; // 40 characters

TEST(CMStringFormatTest, EstimatesOfTheListedConversions)
{
    // A null string counts as 6, the length of "(null)".
    EXPECT_EQ(6, Estimate("%s", sc_pszNull));
    // A field counts the larger of its width and its text, here 20 against 2, plus 1 for the bar.
    EXPECT_EQ(21, Estimate("%-20s|", "ab"));
    EXPECT_EQ(33, Estimate("%d%%", 5));
    EXPECT_EQ(0, Estimate(""));
    EXPECT_EQ(3, Estimate("abc"));
    EXPECT_EQ(1, Estimate("%s", ""));
    EXPECT_EQ(2, Estimate("%c", 'x'));
    EXPECT_EQ(5, Estimate("%5c", 'x'));
    // A precision caps the text: the smaller of 1 and 3 counts here, and the smaller of 9 and 3 in
    // the next line.
    EXPECT_EQ(1, Estimate("%.1s", "abc"));
    EXPECT_EQ(3, Estimate("%.9s", "abc"));
    // The star takes its width from the arguments ahead of the value, and 40 exceeds the flat 32
    // of an integer.
    EXPECT_EQ(40, Estimate("%*d", 40, 1));
    EXPECT_EQ(2, Estimate("%.*s", 2, "abcdef"));
    // The # flag adds 2 to the 32, enough for the 0x prefix.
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
    // %n prints nothing but still takes its pointer argument, so only the letter counts.
    EXPECT_EQ(1, Estimate("a%n", &iCount));
    // A format that ends inside a conversion adds nothing for it: just the two letters count.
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
    // On x86-64 System V a double travels in a vector register. Reading it as an integer would use
    // up the string pointer instead, and %s would then follow garbage.
    EXPECT_EQ(128 + 40, Estimate("%a%s", 1.0, sc_szLong));
    EXPECT_EQ(128 + 40, Estimate("%A%s", 1.0, sc_szLong));
    EXPECT_EQ(312 + 40, Estimate("%F%s", 1.0, sc_szLong));
    // The sum is 160 + 312 + 40 = 512. A long double takes 16 aligned bytes on the x86-64 System V
    // stack, so reading it as a plain double would misplace the string pointer.
    EXPECT_EQ(5 * 32 + 312 + 40, Estimate("%d%d%d%d%d%Lf%s", 1, 2, 3, 4, 5, 1.0L, sc_szLong));
    EXPECT_EQ(5 * 32 + 128 + 40, Estimate("%d%d%d%d%d%Le%s", 1, 2, 3, 4, 5, 1.0L, sc_szLong));
}

TEST(CMStringFormatTest, EstimateReportsUnknownConversions)
{
    int iLength = 0;
    std::string out = CaptureStdout([&] { iLength = Estimate("x%qy"); });
    // CountReports gives -1 if other output is mixed in, so a match also shows that nothing else
    // was printed.
    EXPECT_EQ(1, CountReports(out, "CMString.cpp")) << out;
    // The estimate goes on after the report: x and y count one each and the unknown conversion
    // adds nothing.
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
    // 1e308 prints 309 digits, a point and 6 decimals, 316 characters in all, which is more than
    // the 312 estimated for a plain %f.
    aCases[0].m_oResult.Format("%f", 1e308);
    aCases[0].m_oExpected = Printf("%f", 1e308);
    aCases[1].m_oResult.Format("%400d", 7);
    aCases[1].m_oExpected = Printf("%400d", 7);
    // With an 80-bit long double this text runs to some 4000 characters, so a block sized by the
    // estimate alone would be far too small.
    aCases[2].m_oResult.Format("%Lf", 1e4000L);
    aCases[2].m_oExpected = Printf("%Lf", 1e4000L);
    for (const auto& oCase : aCases)
    {
        EXPECT_EQ(oCase.m_oExpected, std::string(oCase.m_oResult));
        EXPECT_EQ(static_cast<int>(oCase.m_oExpected.size()), oCase.m_oResult.GetLength());
    }
    // Fixed sizes check the expected side too: a cut in Printf would otherwise go unnoticed if
    // both sides lost the same text.
    EXPECT_EQ(316u, aCases[0].m_oExpected.size());
    EXPECT_EQ(400u, aCases[1].m_oExpected.size());

    CMString a("head:");
    a.AppendFormat("%f", 1e308);
    EXPECT_EQ("head:" + Printf("%f", 1e308), std::string(a));
}

TEST(CMStringFormatTest, AppendFormat)
{
    // Declared outside the inner scope, so that the strings are destroyed, and their frees
    // counted, before Live() is read and the previous allocator returns.
    CCountingAllocator oHook;
    {
        CMString s("abc");
        int iAllocs = oHook.m_iAllocs;
        s.AppendFormat("%s", "");
        EXPECT_EQ(iAllocs, oHook.m_iAllocs) << "nothing to append changes nothing";
        EXPECT_STREQ("abc", s);

        // From here both strings hold one block, so the append has to move s to a block of its
        // own.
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
    // The volatile pointer is read at run time, which keeps the compiler from judging or folding
    // the calls by the format's value.
    const char* volatile pszEmpty = "";
    s.AppendFormat(pszEmpty, 0);
    EXPECT_STREQ("abc", s);
    s.Format(pszEmpty, 0);
    EXPECT_STREQ("", s);
}

TEST(CMStringFormatTest, ArgumentsFromTheStringItself)
{
    CMString s("abc");
    // The argument points into the block that the append replaces, so the old block must outlive
    // the formatting.
    s.AppendFormat("%s", static_cast<const char*>(s));
    EXPECT_STREQ("abcabc", s);
    // With room for 100 the result would fit in place. Writing over the old terminator while %s
    // still reads the same characters would then corrupt the text.
    s.GetBuffer(100);
    s.AppendFormat("[%s]", static_cast<const char*>(s));
    EXPECT_STREQ("abcabc[abcabc]", s);
    // Here the output starts where the argument starts, so writing "<" directly into the block
    // would destroy the first source character.
    s.Format("<%s>", static_cast<const char*>(s));
    EXPECT_STREQ("<abcabc[abcabc]>", s);
    s.Format("%s", static_cast<const char*>(s) + 1);
    EXPECT_STREQ("abcabc[abcabc]>", s);
}

TEST(CMStringFormatTest, LockedBufferStaysLockedWhenTheTextFits)
{
    CMString s;
    // An empty string sits on the shared constant block, so a private block with room is needed
    // before there is anything to lock.
    s.GetBuffer(32);
    char* psz = s.LockBuffer();
    s.Format("%d", 123);
    EXPECT_STREQ("123", s);
    // The holder of psz relies on the text being written at this very address.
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
    // One report from each of the two members and one from the estimate; the string stays
    // untouched.
    EXPECT_EQ(3, CountReports(out, "CMString.cpp")) << out;
    EXPECT_STREQ("keep", s);
}

// --- Appending formatted lines ----------------------------------------------

const CMString::SMetaData* Header(const CMString& s)
{
    // The metadata lies directly in front of the characters. Fetch it anew after each change,
    // since an edit may move the string to another block.
    return reinterpret_cast<const CMString::SMetaData*>(static_cast<const char*>(s)) - 1;
}

// One line of a decoded trace table, as the dump tool builds it.
void AppendLine(CMString& s, std::string& expected, unsigned int uiIndex)
{
    // Both sides must get the same format and values. A line comes to 66 characters: 6, 16, 24, 10
    // and 5 for the fields, 4 blanks and the newline.
    s.AppendFormat("%6u %016llx %-24s 0x%08X %s\n", uiIndex, 0x1234567890ull * uiIndex, "XRegisterXDev ",
                   uiIndex * 0x10u, "Write");
    expected += Printf("%6u %016llx %-24s 0x%08X %s\n", uiIndex, 0x1234567890ull * uiIndex, "XRegisterXDev ",
                       uiIndex * 0x10u, "Write");
}

// Twelve doublings take a 66-character block to 270336, enough for the 264000 characters of 4000
// lines, so a limit of 20 allocations leaves some slack.
TEST(CMStringFormatTest, AppendedLinesGrowTheBlockGeometrically)
{
    CCountingAllocator oHook;
    {
        CMString s;
        std::string expected;
        for (unsigned int i = 0; i < 4000; ++i)
            AppendLine(s, expected, i);
        EXPECT_EQ(expected, std::string(s));
        EXPECT_EQ(static_cast<int>(expected.size()), s.GetLength());
        EXPECT_LE(s.GetLength(), Header(s)->m_iAllocLength);
        EXPECT_EQ(1, Header(s)->m_iRefCount);
        // About 280 KB in lines of 70 characters: a block per doubling, not
        // one (or two) per line.
        EXPECT_LE(oHook.m_iAllocs, 20) << "allocations for 4000 appended lines";
    }
    EXPECT_EQ(0, oHook.Live());
}

TEST(CMStringFormatTest, CopiesOfAGrownStringAreCopiedBeforeWrite)
{
    CMString s;
    std::string expected;
    for (unsigned int i = 0; i < 20; ++i)
        AppendLine(s, expected, i);
    // Without spare room the append below would need a new block anyway and would prove nothing
    // about sharing.
    ASSERT_LT(s.GetLength(), Header(s)->m_iAllocLength) << "the grown block has room left";

    CMString oCopy(s);
    EXPECT_EQ(2, Header(s)->m_iRefCount);
    // A single character would fit into the room left, so only the reference count of 2 forces the
    // copy.
    s.AppendFormat("%s", "+");
    EXPECT_EQ(expected + "+", std::string(s));
    EXPECT_EQ(expected, std::string(oCopy)) << "the shared block's room is not written";
    EXPECT_EQ(1, Header(s)->m_iRefCount);
    EXPECT_EQ(1, Header(oCopy)->m_iRefCount);

    CMString oSecond(oCopy);
    oSecond.SetAt(0, 'Z');
    EXPECT_EQ(expected, std::string(oCopy));
    EXPECT_EQ('Z', static_cast<const char*>(oSecond)[0]);
    EXPECT_EQ(oSecond.GetLength(), Header(oSecond)->m_iAllocLength) << "a private copy holds just its text";
}

TEST(CMStringFormatTest, BufferAccessAfterAGrow)
{
    CMString s("ab");
    s.AppendFormat("%s", "cdefgh");
    s.AppendFormat("%s", "ij");
    const int iAllocated = Header(s)->m_iAllocLength;
    ASSERT_STREQ("abcdefghij", s);
    // Indexes 10 and 11 are written below, so the block must hold at least 11 characters besides
    // its terminator.
    ASSERT_LT(10, iAllocated);

    // The room is the block's own: buffer access within it keeps the block.
    char* psz = s.GetBuffer(iAllocated);
    EXPECT_EQ(static_cast<const char*>(s), psz);
    EXPECT_EQ(10, s.GetLength());
    psz[10] = 'k';
    psz[11] = '\0';
    // With -1 the length is measured up to the NUL just written, giving 11; a count of 0 or more,
    // as in the 3 below, sets the length directly.
    s.ReleaseBuffer(-1);
    EXPECT_STREQ("abcdefghijk", s);
    EXPECT_EQ(11, s.GetLength());
    s.ReleaseBuffer(3);
    EXPECT_STREQ("abc", s);
    // The block stays and index 5 gets the terminator, but indexes 3 and 4 are left for the caller
    // to fill. Index 3 still holds the NUL of the cut.
    EXPECT_EQ(psz, s.GetBufferSetLength(5));
    EXPECT_EQ(5, s.GetLength());
    EXPECT_EQ('\0', psz[5]);
    psz[3] = 'D';
    psz[4] = 'E';
    // The text now belongs in a block of exactly 5, so psz must not be used after this call.
    s.FreeExtra();
    EXPECT_EQ(5, Header(s)->m_iAllocLength);
    EXPECT_STREQ("abcDE", s);
}

TEST(CMStringFormatTest, AppendToALockedBuffer)
{
    CMString s;
    s.GetBuffer(8);
    char* psz = s.LockBuffer();
    s.AppendFormat("%d", 1234);
    EXPECT_EQ(psz, static_cast<const char*>(s)) << "a text that fits stays in the locked block";
    EXPECT_EQ(-1, Header(s)->m_iRefCount);
    EXPECT_STREQ("1234", s);

    // 4 + 6 = 10 characters exceed the room of 8, so the string moves to a new block and psz no
    // longer points to its text.
    s.AppendFormat("%s", "5678-9");
    EXPECT_STREQ("12345678-9", s);
    EXPECT_EQ(1, Header(s)->m_iRefCount) << "the replaced block is private and unlocked";
}

TEST(CMStringFormatTest, AppendedTextEndsAtItsFirstNul)
{
    struct SCase
    {
        const char* m_pszName;
        const char* m_pszFormat;
        char m_c;
        const char* m_pszExpected;
    };
    const SCase aCases[] = {
        {"NUL first", "%cxyz", '\0', "ab"},
        {"NUL inside", "x%cyz", '\0', "abx"},
        {"no NUL", "x%cyz", 'Q', "abxQyz"},
    };
    for (const SCase& oCase : aCases)
    {
        SCOPED_TRACE(oCase.m_pszName);
        CMString s("ab");
        s.AppendFormat(oCase.m_pszFormat, oCase.m_c);
        EXPECT_STREQ(oCase.m_pszExpected, s);
        // vsnprintf counts the characters after an embedded NUL as well, 4 for "x%cyz", so the
        // length must come from the text before it: 2 + 1 = 3.
        EXPECT_EQ(static_cast<int>(std::string(oCase.m_pszExpected).size()), s.GetLength());
    }
}

TEST(CMStringFormatTest, TextsLongerThanTheFormattingBufferAreWhole)
{
    CMString s("x");
    std::string expected = "x";
    // The widths step across 512 one character at a time, and 2000 lies well beyond it.
    for (int iWidth : {511, 512, 513, 2000})
    {
        SCOPED_TRACE(iWidth);
        // The star takes iWidth - 1 and the bar adds one, so 511 gives exactly 511 characters.
        s.AppendFormat("%*d|", iWidth - 1, iWidth);
        expected += Printf("%*d|", iWidth - 1, iWidth);
        EXPECT_EQ(expected, std::string(s));
        EXPECT_EQ(static_cast<int>(expected.size()), s.GetLength());

        CMString f;
        f.Format("%*d|", iWidth - 1, iWidth);
        EXPECT_EQ(Printf("%*d|", iWidth - 1, iWidth), std::string(f));
        // Format into a fresh string leaves no spare room, unlike an append that grows a block.
        EXPECT_EQ(f.GetLength(), Header(f)->m_iAllocLength);
    }
    // By now s holds 1 + 511 + 512 + 513 + 2000 = 3537 characters, and they are the source while
    // its own block is being outgrown.
    s.AppendFormat("[%s]", static_cast<const char*>(s));
    expected += "[" + expected + "]";
    EXPECT_EQ(expected, std::string(s)) << "a long argument from the string itself";
}


} // namespace CMStringFormatTests
