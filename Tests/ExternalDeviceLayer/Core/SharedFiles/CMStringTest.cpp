// Copy-on-write strings: blocks, sharing, locking, editing and searching.
#include <gtest/gtest.h>

#include <string>

#include "CMString.h"
#include "MFCTypesTestSupport.h"

namespace CMStringTests
{

// Checks CMString by its results and by the state of the character blocks behind them. The small
// readers look into the metadata in front of a string's characters, and equal character pointers
// show that two strings share a block. A positive count is the number of holders, while -1 marks a
// locked block and also the constant block on which strings constructed empty sit. Tests that
// write usually keep a second string on the same block, to show that the writer left it alone.
// Where allocations are counted, the strings live in an inner scope, so that they are gone before
// the balance is read.
const CMString::SMetaData* Header(const CMString& s)
{
    return reinterpret_cast<const CMString::SMetaData*>(static_cast<const char*>(s)) - 1;
}
int RefCount(const CMString& s)
{
    return Header(s)->m_iRefCount;
}
int Allocated(const CMString& s)
{
    return Header(s)->m_iAllocLength;
}
const char* Chars(const CMString& s)
{
    // The conversion operator gives the address itself, so EXPECT_EQ on two results compares
    // blocks, whereas EXPECT_STREQ compares text.
    return s;
}

TEST(CMStringTest, EmptyStringsShareTheConstantBlock)
{
    CCountingAllocator oHook;
    {
        const char* pszNull = nullptr;
        // The typed null picks the pointer constructor, and 0, -3 and 0u reach both the signed and
        // the unsigned count; a count of zero or less gives an empty string.
        CMString aEmpty[] = {CMString(),       CMString(pszNull), CMString(""),
                             CMString('x', 0), CMString('x', -3), CMString('x', 0u)};
        for (const CMString& s : aEmpty)
        {
            EXPECT_EQ(CMString::m_pszNil, Chars(s));
            EXPECT_EQ(0, s.GetLength());
            EXPECT_TRUE(s.IsEmpty());
        }
        CMString oCopy(aEmpty[0]);
        CMString oAssigned;
        oAssigned = aEmpty[1];
        EXPECT_EQ(CMString::m_pszNil, Chars(oCopy));
        EXPECT_EQ(CMString::m_pszNil, Chars(oAssigned));
    }
    // Neither copying nor assigning nor destroying an empty string may touch the allocator, hence
    // no frees either.
    EXPECT_EQ(0, oHook.m_iAllocs);
    EXPECT_EQ(0, oHook.m_iFrees);

    EXPECT_EQ(-1, CMString::m_poDataNil->m_iRefCount);
    EXPECT_EQ(0, CMString::m_poDataNil->m_iLength);
    EXPECT_EQ(0, CMString::m_poDataNil->m_iAllocLength);
    EXPECT_EQ(CMString::m_pszNil, Chars(*CMString::m_poEmptyString));
    EXPECT_EQ('\0', CMString::m_pszNil[0]);
}

TEST(CMStringTest, ConstructionMakesExactBlocks)
{
    CMString a("hello");
    EXPECT_STREQ("hello", a);
    EXPECT_EQ(5, a.GetLength());
    EXPECT_EQ(5, Allocated(a));
    EXPECT_EQ(1, RefCount(a));
    EXPECT_STREQ("zzz", CMString('z', 3));
    EXPECT_STREQ("zz", CMString('z', 2u));
}

TEST(CMStringTest, CopyOnWrite)
{
    CMString a("abc");
    CMString b;
    b = a;
    EXPECT_EQ(Chars(a), Chars(b));
    EXPECT_EQ(2, RefCount(a));

    // Self-assignment must not release the block before taking it again; the count stays at 2 for
    // a and b.
    b = b;
    CMString c(a);
    a = c; // same block: nothing changes
    EXPECT_EQ(3, RefCount(a));
    // c leaves the block it shares instead of writing into it, so the count falls from 3 to 2.
    c = "xyz";
    EXPECT_EQ(2, RefCount(a));

    // The write moves b to a private copy, leaving one holder on each block.
    b.SetAt(0, 'Z');
    EXPECT_STREQ("abc", a);
    EXPECT_STREQ("Zbc", b);
    EXPECT_NE(Chars(a), Chars(b));
    EXPECT_EQ(1, RefCount(a));
    EXPECT_EQ(1, RefCount(b));

    CMString d(a);
    d.MakeUpper();
    CMString e(a);
    e.MakeReverse();
    CMString f(d);
    f.MakeLower();
    EXPECT_STREQ("abc", a);
    EXPECT_STREQ("ABC", d);
    EXPECT_STREQ("cba", e);
    EXPECT_STREQ("abc", f);
}

TEST(CMStringTest, SubstringsShareOrCopyExactly)
{
    CMString s("abcdef");
    // A result that covers the whole text shares the block, even if the count asked for runs past
    // the end, as in Left(11).
    EXPECT_EQ(Chars(s), Chars(s.Mid(0, 6)));
    EXPECT_EQ(Chars(s), Chars(s.Mid(0)));
    EXPECT_EQ(Chars(s), Chars(s.Left(6)));
    EXPECT_EQ(Chars(s), Chars(s.Left(11)));
    EXPECT_EQ(Chars(s), Chars(s.Right(6)));
    EXPECT_EQ(Chars(s), Chars(s.Right(100)));

    struct
    {
        CMString m_oResult;
        const char* m_pszExpected;
    } aCases[] = {
        {s.Mid(-4, 2), "ab"},  {s.Mid(2, 3), "cde"}, {s.Mid(4, 100), "ef"}, {s.Mid(3), "def"}, {s.Mid(2, -1), ""},
        {s.Left(2), "ab"},     {s.Left(-1), ""},     {s.Right(2), "ef"},    {s.Right(0), ""},  {s.Mid(6, 1), ""},
        {s.Mid(2u, 2u), "cd"}, {s.Left(3u), "abc"},  {s.Right(1u), "f"},
    };
    for (const auto& oCase : aCases)
    {
        EXPECT_STREQ(oCase.m_pszExpected, oCase.m_oResult);
        // A partial result gets a block of just its length, with no spare room.
        EXPECT_EQ(static_cast<int>(strlen(oCase.m_pszExpected)), Allocated(oCase.m_oResult));
    }

    CMString oMid;
    // A start equal to the length, as in Mid(6, 1) above, quietly gives an empty string; a start
    // beyond it, 8 against 6, is also reported.
    std::string out = CaptureStdout([&] { oMid = s.Mid(8, 1); });
    EXPECT_EQ(1, CountReports(out, "CMString.cpp")) << out;
    EXPECT_EQ(CMString::m_pszNil, Chars(oMid));
}

TEST(CMStringTest, Searching)
{
    CMString s("abcabc");
    EXPECT_EQ(1, s.Find('b'));
    // The result counts from the start of the string, not from the search position: the b at 1 is
    // passed over and the one at 4 found.
    EXPECT_EQ(4, s.Find('b', 2));
    EXPECT_EQ(-1, s.Find('x'));
    EXPECT_EQ(-1, s.Find('a', 6));
    EXPECT_EQ(0, s.Find('a', -3)) << "a negative start searches from 0";
    // A search for NUL finds the terminator, at the index equal to the length.
    EXPECT_EQ(3, CMString("abc").Find('\0', 0));
    EXPECT_EQ(3, s.Find("abc", 1));
    EXPECT_EQ(-1, s.Find("abd"));
    EXPECT_EQ(6, s.Find("", 6));
    EXPECT_EQ(-1, s.Find("", 7));
    EXPECT_EQ(4, s.ReverseFind('b'));
    EXPECT_EQ(-1, s.ReverseFind('z'));

    CMString m("aBcAbC");
    EXPECT_EQ(1, m.FindNoCase('b'));
    EXPECT_EQ(4, m.FindNoCase('B', 2));
    // Matches "cAb" at index 2; the next check but one shows that the search leaves the string's
    // own case alone.
    EXPECT_EQ(2, m.FindNoCase("CaB"));
    EXPECT_EQ(5, m.ReverseFindNoCase('c'));
    EXPECT_STREQ("aBcAbC", m);
    EXPECT_EQ(2, m.CountOf('b') + m.CountOf('B'));
    EXPECT_EQ(1, m.CountOf('b'));
    EXPECT_EQ(2, m.CountOfNoCase('b'));
    EXPECT_EQ(2, m.CountOfNoCase('C'));

    CMString z("a-b");
    // Raises the length to 5 without giving indexes 3 and 4 a meaning, so both are set before
    // counting.
    z.GetBufferSetLength(5);
    z.SetAt(3, '\0');
    z.SetAt(4, '-');
    EXPECT_EQ(2, z.CountOf('-')) << "characters after an embedded NUL count";
    // Only the embedded NUL at index 3 counts; the terminator at index 5 lies outside the length.
    EXPECT_EQ(1, z.CountOf('\0'));

    std::string out = CaptureStdout(
        [&]
        {
            const char* pszNull = nullptr;
            EXPECT_EQ(-1, s.Find(pszNull));
            EXPECT_EQ(-1, s.FindNoCase(pszNull));
        });
    EXPECT_EQ(2, CountReports(out, "CMString.cpp")) << out;
}

TEST(CMStringTest, DeleteAndInsert)
{
    struct SDeleteCase
    {
        int m_iIndex;
        int m_iCount;
        // skip
        const char* m_pszResult;
    } aDeletes[] = {{1, 10, "a"}, {-1, 10, "abc"}, {0, 0, "abc"}, {1, 1, "ac"},
                    {0, 3, ""},   {3, 1, "abc"},   {-1, 2, "c"}};
    for (const SDeleteCase& oCase : aDeletes)
    {
        CMString s("abc");
        // Shares the block of s, so that a deletion done in place would show up here.
        CMString oOther(s);
        // The result is 3 in every row, the length before the deletion and not the one after it.
        EXPECT_EQ(3, s.Delete(oCase.m_iIndex, oCase.m_iCount));
        EXPECT_STREQ(oCase.m_pszResult, s);
        EXPECT_STREQ("abc", oOther);
    }

    CMString s("abc");
    // An index past the end appends and, further down, -5 inserts at the front. Unlike Delete,
    // Insert returns the new length.
    EXPECT_EQ(4, s.Insert(99, 'x'));
    EXPECT_STREQ("abcx", s);
    EXPECT_EQ(4, Allocated(s));
    EXPECT_EQ(6, s.Insert(-5, "12"));
    EXPECT_STREQ("12abcx", s);
    EXPECT_EQ(6, s.Insert(2, ""));
    const char* pszNull = nullptr;
    // A null source counts as no text: the length comes back unchanged at 6.
    EXPECT_EQ(6, s.Insert(2, pszNull));
    EXPECT_EQ(7, s.Insert(2, '-'));
    EXPECT_STREQ("12-abcx", s);

    CMString oShared(s);
    s.Insert(0, "<");
    EXPECT_STREQ("<12-abcx", s);
    EXPECT_STREQ("12-abcx", oShared);

    CMString oEmpty;
    EXPECT_EQ(1, oEmpty.Insert(0, 'q'));
    EXPECT_STREQ("q", oEmpty);
}

TEST(CMStringTest, SourcesInsideTheStringItself)
{
    // Each of these reads from the block that the operation replaces.
    CMString s("abcdef");
    // The source "def" lies in the old block, which has to stay alive until the new one is filled.
    s.Insert(0, Chars(s) + 3);
    EXPECT_STREQ("defabcdef", s);

    CMString t("abcdef");
    // Room for 20 lets the 12 characters of the result fit in place. Shifting the tail "bcdef"
    // would then overwrite part of the source before it is copied.
    t.GetBuffer(20);
    t.Insert(1, Chars(t));
    EXPECT_STREQ("aabcdefbcdef", t);

    CMString a("abcdef");
    // The result fits the present block, so source and target overlap by a shift of two
    // characters.
    a = Chars(a) + 2;
    EXPECT_STREQ("cdef", a);

    CMString b("abcdef");
    CMString oSharer(b);
    // The source is a block shared with oSharer, so it can be neither overwritten nor given up
    // before the text is taken.
    b = Chars(b);
    EXPECT_STREQ("abcdef", b);
    b = Chars(b) + 4;
    EXPECT_STREQ("ef", b);
    EXPECT_STREQ("abcdef", oSharer);

    CMString c("xy");
    // The right-hand side is the string being changed, so its length and characters must be taken
    // as they were before the append.
    c += c;
    EXPECT_STREQ("xyxy", c);
    c.GetBuffer(50);
    c += c; // in place
    EXPECT_STREQ("xyxyxyxy", c);
    c = c + Chars(c);
    EXPECT_STREQ("xyxyxyxyxyxyxyxy", c);

    CMString d("12345");
    // Holds "2345"; after the assignment d shares that block, and the next line reads from it
    // while replacing it.
    CMString oTail(Chars(d) + 1);
    d = oTail;
    d = Chars(d) + 1;
    EXPECT_STREQ("345", d);
}

TEST(CMStringTest, Concatenation)
{
    CMString a("ab");
    CMString b("cd");
    const char* pszNull = nullptr;
    EXPECT_STREQ("abcd", a + b);
    EXPECT_STREQ("abxy", a + "xy");
    EXPECT_STREQ("xyab", "xy" + a);
    EXPECT_STREQ("ab!", a + '!');
    EXPECT_STREQ("!ab", '!' + a);
    // A null pointer on either side counts as empty text.
    EXPECT_STREQ("ab", a + pszNull);
    EXPECT_STREQ("ab", pszNull + a);
    EXPECT_EQ(4, Allocated(a + b));
    EXPECT_EQ(CMString::m_pszNil, Chars(CMString() + CMString()));
    EXPECT_EQ(CMString::m_pszNil, Chars(CMString() + ""));

    CMString c(a);
    c += b;
    c += '!';
    c += CMString();
    EXPECT_STREQ("abcd!", c);
    EXPECT_STREQ("ab", a);
    c += "?";
    EXPECT_STREQ("abcd!?", c);

    EXPECT_TRUE(a == "ab");
    EXPECT_TRUE("ab" == a);
    EXPECT_TRUE(a != b);
    EXPECT_TRUE(a < b);
    EXPECT_TRUE(b > "ca");
    EXPECT_EQ(0, a.Compare("ab"));
    // Only the sign of Compare matters: a negative value means a sorts before the argument.
    EXPECT_GT(0, a.Compare("b"));
}

TEST(CMStringTest, BufferAccess)
{
    CMString a("abc");
    CMString b(a);
    // b shares its block with a, so asking for a buffer gives it a private one, with room for 10
    // and the old text copied in.
    char* psz = b.GetBuffer(10);
    EXPECT_EQ(10, Allocated(b));
    EXPECT_EQ(3, b.GetLength());
    EXPECT_EQ(1, RefCount(a));
    psz[3] = 'd';
    psz[4] = '\0';
    // Direct writes do not update the length; until this call it would still be 3.
    b.ReleaseBuffer();
    EXPECT_STREQ("abcd", b);
    EXPECT_EQ(4, b.GetLength());
    EXPECT_STREQ("abc", a);

    a.GetBuffer(2);
    EXPECT_EQ(3, Allocated(a)) << "a big enough private block is kept";
    a.ReleaseBuffer();
    EXPECT_STREQ("abc", a);
    b.ReleaseBuffer(2);
    EXPECT_STREQ("ab", b);
    b.FreeExtra();
    EXPECT_EQ(2, Allocated(b));

    // FreeExtra left a room of 2, so 40 is reported and cut to 2.
    std::string out = CaptureStdout([&] { b.ReleaseBuffer(40); });
    EXPECT_EQ(1, CountReports(out, "CMString.cpp")) << out;
    EXPECT_EQ(2, b.GetLength()) << "a length beyond the block is cut to it";

    CMString c;
    psz = c.GetBufferSetLength(3);
    psz[0] = 'x';
    psz[1] = 'y';
    psz[2] = 'z';
    EXPECT_STREQ("xyz", c);
    EXPECT_EQ(3, c.GetLength());

    CMString e;
    c.GetBufferSetLength(0);
    e.GetBufferSetLength(0u);
    e.ReleaseBuffer();
    EXPECT_EQ(CMString::m_pszNil, Chars(e));

    CMString f("xyz");
    f.GetBufferSetLength(1);
    f.FreeExtra();
    EXPECT_STREQ("x", f);
    EXPECT_EQ(1, Allocated(f));
    f.GetBufferSetLength(0);
    // With no text left, the private block is given up for the constant one.
    f.FreeExtra();
    EXPECT_EQ(CMString::m_pszNil, Chars(f));
}

TEST(CMStringTest, LockedBuffers)
{
    CCountingAllocator oHook;
    {
        CMString a("ab");
        char* psz = a.LockBuffer();
        EXPECT_EQ(-1, RefCount(a));
        CMString b(a);
        EXPECT_NE(psz, Chars(b)) << "a locked block is never shared";
        EXPECT_EQ(1, RefCount(b));
        CMString c;
        c = a;
        EXPECT_NE(psz, Chars(c));
        // skip
        a = "xy"; // written into the locked block
        EXPECT_EQ(psz, Chars(a));
        EXPECT_EQ(-1, RefCount(a));
        a.UnlockBuffer();
        EXPECT_EQ(1, RefCount(a));

        std::string out = CaptureStdout([&] { a.UnlockBuffer(); });
        EXPECT_EQ(1, CountReports(out, "CMString.cpp")) << out;

        // Embedded NUL: a copy takes the characters up to it.
        CMString d("ab-cd");
        // The length stays 5 with a NUL at index 2, which is why a copy of the locked block comes
        // out shorter than its source.
        d.SetAt(2, '\0');
        d.LockBuffer();
        CMString e(d);
        EXPECT_EQ(2, e.GetLength());
        EXPECT_STREQ("ab", e);

        // Empty() keeps a locked block; on an unlocked string it releases it.
        d.Empty();
        EXPECT_EQ(0, d.GetLength());
        EXPECT_EQ(-1, RefCount(d));
        EXPECT_NE(CMString::m_pszNil, Chars(d));
        e.Empty();
        EXPECT_EQ(CMString::m_pszNil, Chars(e));

        // Growing a locked buffer unlocks it.
        CMString g("lk");
        // The block has room for exactly 2 characters, so asking for 10 must replace it, and the
        // lock does not carry over.
        g.LockBuffer();
        g.GetBuffer(10);
        EXPECT_EQ(1, RefCount(g));
        CMString h("lk");
        h.LockBuffer();
        h += "more";
        EXPECT_EQ(1, RefCount(h));
        EXPECT_STREQ("lkmore", h);

        // The shared empty block is never written.
        CMString n;
        EXPECT_EQ(CMString::m_pszNil, n.LockBuffer());
        n.UnlockBuffer();
        EXPECT_EQ(CMString::m_pszNil, Chars(n));

        CMString k("keep");
        k.LockBuffer(); // destroyed while locked: its block is freed
    }
    EXPECT_EQ(0, oHook.Live());
}

TEST(CMStringTest, Trimming)
{
    struct
    {
        const char* m_pszText;
        const char* m_pszLeft;
        const char* m_pszRight;
        const char* m_pszBoth;
    } aCases[] = {
        {"   ", "", "", ""},          {"a  ", "a  ", "a", "a"}, {"\t a b \t", "a b \t", "\t a b", "a b"},
        {"abc", "abc", "abc", "abc"}, {"", "", "", ""},
    };
    for (const auto& oCase : aCases)
    {
        CMString l(oCase.m_pszText), r(oCase.m_pszText), b(oCase.m_pszText);
        // Shares the block of b, so trimming b must not move characters within it.
        CMString oShared(b);
        EXPECT_STREQ(oCase.m_pszLeft, l.TrimLeft(" \t"));
        EXPECT_STREQ(oCase.m_pszRight, r.TrimRight(" \t"));
        EXPECT_STREQ(oCase.m_pszBoth, b.Trim(" \t"));
        EXPECT_STREQ(oCase.m_pszText, oShared);
    }

    // A run of 300 blanks checks that a long prefix is removed whole and the single character
    // after it kept.
    CMString oBlanks = CMString(' ', 300) + "x";
    oBlanks.TrimLeft(" ");
    EXPECT_STREQ("x", oBlanks);

    CMString u(" a ");
    const char* pszNull = nullptr;
    // A null set of characters trims nothing.
    EXPECT_STREQ(" a ", u.Trim(pszNull));
    EXPECT_STREQ(" a ", u.Trim(""));
    EXPECT_STREQ(" a ", u.TrimLeft(""));
}

TEST(CMStringTest, SetAtChecksItsIndex)
{
    CMString s("abc");
    std::string out = CaptureStdout(
        [&]
        {
            // Valid indexes run from 0 to length - 1. Index 3 is the terminator's place, so the
            // write is refused and reported like the negative one.
            s.SetAt(3, 'x');
            s.SetAt(-1, 'x');
        });
    EXPECT_EQ(2, CountReports(out, "CMString.cpp")) << out;
    EXPECT_STREQ("abc", s);
    s.SetAt(2u, 'x');
    EXPECT_STREQ("abx", s);
}

TEST(CMStringTest, AssignmentForms)
{
    CCountingAllocator oHook;
    {
        CMString s("abcdef");
        s = "xy"; // fits: the block is kept
        EXPECT_STREQ("xy", s);
        // The room stays 6 although the text is now 2 long; a shorter text does not shrink a
        // private block.
        EXPECT_EQ(6, Allocated(s));
        s = 'q';
        EXPECT_STREQ("q", s);
        const char* pszNull = nullptr;
        // Assigning null drops the block and returns to the constant one, instead of keeping the
        // room as the short texts above do.
        s = pszNull;
        EXPECT_EQ(CMString::m_pszNil, Chars(s));
        s = "";
        EXPECT_EQ(CMString::m_pszNil, Chars(s));
    }
    EXPECT_EQ(0, oHook.Live());
}


} // namespace CMStringTests
