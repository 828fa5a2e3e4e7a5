// Token iteration over strings and the array of strings.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CMString.h"
#include "MFCTypesTestSupport.h"

namespace
{

// Walks strings token by token and checks the string array that is filled and joined in the same
// terms. Begin takes a set of delimiter characters and stands on the first token; each increment
// moves on until the iterator equals End. Runs of delimiters, also at either end, yield no empty
// tokens.
std::vector<std::string> Tokens(const CMString& s, const char* pszDelimiters)
{
    std::vector<std::string> aTokens;
    for (CMString::CIterator it = s.Begin(pszDelimiters); it != s.End(); ++it)
        aTokens.push_back(std::string(*it));
    return aTokens;
}

TEST(CMStringTokenTest, SplitsAtRunsOfDelimiters)
{
    CCountingAllocator oHook;
    {
        struct
        {
            const char* m_pszText;
            std::vector<std::string> m_aExpected;
        } aCases[] = {
            {",a,,b;c;", {"a", "b", "c"}}, {"abc", {"abc"}}, {"", {}}, {",;,;", {}}, {";x", {"x"}},
        };
        for (const auto& oCase : aCases)
        {
            CMString s(oCase.m_pszText);
            EXPECT_EQ(oCase.m_aExpected, Tokens(s, ",;")) << oCase.m_pszText;
            EXPECT_STREQ(oCase.m_pszText, s) << "the string itself is never changed";
        }

        CMString s(",a,,b;c;");
        CMString::CIterator it = s.Begin(",;");
        EXPECT_TRUE(it != s.End());
        EXPECT_STREQ("a", *it);
        ++it;
        EXPECT_STREQ("b", *it);
        ++it;
        EXPECT_STREQ("c", *it);
        ++it;
        EXPECT_TRUE(it == s.End());
        // Reading an iterator at the end is allowed and gives an empty string.
        EXPECT_STREQ("", *it);
        ++it; // past the end stays at the end
        EXPECT_TRUE(it == CMString::CIterator());
    }
    EXPECT_EQ(0, oHook.Live());
}

TEST(CMStringTokenTest, CopiesAdvanceIndependently)
{
    CMString s("a b c");
    CMString::CIterator it = s.Begin(" ");
    // The postfix form returns the state before the step, so oCopy stays on "a" while it moves to
    // "b".
    CMString::CIterator oCopy = it++;
    EXPECT_STREQ("a", *oCopy);
    EXPECT_STREQ("b", *it);
    ++it;
    EXPECT_STREQ("c", *it);
    ++it;
    EXPECT_TRUE(it == s.End());

    // The copy was taken at the first token and still yields the rest.
    ++oCopy;
    EXPECT_STREQ("b", *oCopy);
    ++oCopy;
    EXPECT_STREQ("c", *oCopy);
    CMString::CIterator oOther;
    oOther = oCopy;
    EXPECT_TRUE(oOther == oCopy);
    ++oCopy;
    EXPECT_TRUE(oCopy == s.End());
    // Advancing oCopy must leave oOther on "c", so the two cannot share a position.
    EXPECT_FALSE(oOther == oCopy);
    oOther = oOther;
    EXPECT_STREQ("c", *oOther);
}

TEST(CMArrayStringTest, InitFromStringAppendsAndJoinJoins)
{
    CCountingAllocator oHook;
    {
        CMArrayString a;
        a.SetAtGrow(0, CMString("first"));
        // The result is the size of the whole array, the element already there plus two new
        // tokens, not the number of tokens added.
        EXPECT_EQ(3, a.InitFromString("x y", " "));
        ASSERT_EQ(3, a.GetCount());
        EXPECT_STREQ("first", a[0]);
        EXPECT_STREQ("x", a[1]);
        EXPECT_STREQ("y", a[2]);
        EXPECT_STREQ("first+x+y", a.Join("+"));

        CMArrayString b;
        EXPECT_EQ(3, b.InitFromString(",a,,b;c;", ",;"));
        EXPECT_STREQ("a-b-c", b.Join("-"));
        EXPECT_STREQ("abc", b.Join(""));

        CMArrayString c;
        EXPECT_EQ(CMString::m_pszNil, static_cast<const char*>(c.Join("-")));
        EXPECT_EQ(0, c.InitFromString("", " "));
        a.SetSize(0);
    }
    EXPECT_EQ(0, oHook.Live());
}

} // namespace
