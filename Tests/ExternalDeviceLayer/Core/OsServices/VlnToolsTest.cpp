// String, memory and integer tool functions.
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstring>
#include <string>

#include "VlnTools.h"

namespace
{

// Checks the division, square root, string and memory helpers of VlnTools against fixed expected
// values. The numeric tests run through tables of inputs and results, while the string tests work
// on local buffers and check both the return value and the text left behind. Format turns a
// variable argument list into the va_list that VlnTools_vsprintf_s takes, so the formatter can be
// called like printf. The tests share no state and can run in any order.
TEST(VlnToolsDivisionTest, RoundsAsNamed)
{
    // A zero divisor gives 0 in all three roundings, and exact halves go up in the nearest one
    // (5/2 gives 3). The last two rows sit at the top of the 32-bit range, where adding to the
    // dividend first would wrap: 0xFFFFFFFF + 1 is 0, yet half of 0xFFFFFFFF rounded up must be
    // 0x80000000.
    struct
    {
        uint32_t a, b, down, up, nearest;
    } cases[] = {
        {7, 2, 3, 4, 4},
        {5, 2, 2, 3, 3},
        {4, 3, 1, 2, 1},
        {5, 3, 1, 2, 2},
        {9, 4, 2, 3, 2},
        {8, 4, 2, 2, 2},
        {0, 5, 0, 0, 0},
        {1, 0, 0, 0, 0},
        {0, 0, 0, 0, 0},
        {0xFFFFFFFFu, 0xFFFFFFFEu, 1, 2, 1},
        {0xFFFFFFFFu, 2, 0x7FFFFFFFu, 0x80000000u, 0x80000000u},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(c.down, VlnTools_RoundedDownDivision(c.a, c.b)) << c.a << "/" << c.b;
        EXPECT_EQ(c.up, VlnTools_RoundedUpDivision(c.a, c.b)) << c.a << "/" << c.b;
        EXPECT_EQ(c.nearest, VlnTools_RoundedDivision(c.a, c.b)) << c.a << "/" << c.b;
    }
}

TEST(VlnToolsSquareRootTest, RoundsDown)
{
    // Neighbours of perfect squares pin the rounding: 15 gives 3 and 16 gives 4. The largest input
    // gives 65535, because 65536 squared no longer fits in 32 bits.
    struct
    {
        uint32_t a, root;
    } cases[] = {
        {0, 0}, {1, 1}, {2, 1}, {3, 1}, {4, 2}, {8, 2}, {9, 3}, {15, 3}, {16, 4}, {1000000, 1000}, {0xFFFFFFFFu, 65535},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.root, VlnTools_SquareRoot(c.a)) << c.a;
}

TEST(VlnToolsStringTest, BoundedCopyTruncatesAndReportsSourceLength)
{
    char buffer[8];
    // The filler is not NUL, so the text comparison holds only if the copy itself writes the
    // terminator at index 7.
    memset(buffer, 'z', sizeof(buffer));
    EXPECT_EQ(20, VlnTools_strcpy_s(buffer, sizeof(buffer), "abcdefghijklmnopqrst"));
    EXPECT_STREQ("abcdefg", buffer);

    buffer[0] = 'q';
    // With size 0 not even a terminator may be written, but the source length is still returned.
    EXPECT_EQ(3, VlnTools_strcpy_s(buffer, 0, "abc"));
    EXPECT_EQ('q', buffer[0]);
}

int Format(char* destination, uint32_t size, const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    int result = VlnTools_vsprintf_s(destination, size, format, arguments);
    va_end(arguments);
    return result;
}

TEST(VlnToolsStringTest, FormattedCopyIsBounded)
{
    char buffer[6];
    // The result is the length of the full text "1234-abcd", although only five characters and the
    // NUL fit.
    EXPECT_EQ(9, Format(buffer, sizeof(buffer), "%d-%s", 1234, "abcd"));
    EXPECT_STREQ("1234-", buffer);
}

TEST(VlnToolsStringTest, CaseInsensitiveCompareFoldsOnlyLetters)
{
    EXPECT_EQ(-1, VlnTools_stricmp("ABC", "abd"));
    EXPECT_EQ(0, VlnTools_stricmp("abc", "ABC"));
    // '[' lies between the upper and lower case letters. The difference of -6 shows that letters
    // fold to lower case; folding 'A' to upper case would give 26.
    EXPECT_EQ('[' - 'a', VlnTools_stricmp("[", "A"));
    EXPECT_LT(VlnTools_stricmp("ab", "abc"), 0);
    EXPECT_GT(VlnTools_stricmp("abc", "AB"), 0);
    // Characters compare as signed 8-bit values.
    EXPECT_LT(VlnTools_stricmp("\x80", "a"), 0);
}

TEST(VlnToolsStringTest, CaseChangeIsBoundedBySizeAndNul)
{
    char text[] = "ab1z";
    EXPECT_EQ(text, VlnTools_strupr_s(text, 2));
    EXPECT_STREQ("AB1z", text);
    EXPECT_EQ(text, VlnTools_strupr_s(text, 100));
    EXPECT_STREQ("AB1Z", text);
    EXPECT_EQ(text, VlnTools_strlwr_s(text, 3));
    EXPECT_STREQ("ab1Z", text);
    EXPECT_EQ(text, VlnTools_strlwr_s(text, 0));
    EXPECT_STREQ("ab1Z", text);
    EXPECT_EQ(nullptr, VlnTools_strupr_s(nullptr, 4));
    EXPECT_EQ(nullptr, VlnTools_strlwr_s(nullptr, 4));
}

TEST(VlnToolsStringTest, ReverseInPlace)
{
    char even[] = "abcd";
    char odd[] = "abc";
    char one[] = "x";
    char empty[] = "";
    EXPECT_STREQ("dcba", VlnTools_strrev(even));
    EXPECT_STREQ("cba", VlnTools_strrev(odd));
    EXPECT_STREQ("x", VlnTools_strrev(one));
    EXPECT_EQ(empty, VlnTools_strrev(empty));
    EXPECT_EQ(nullptr, VlnTools_strrev(nullptr));
}

TEST(VlnToolsStringTest, StandardWrappers)
{
    EXPECT_EQ(-42, VlnTools_atoi("  -42xyz"));
    EXPECT_EQ(17, VlnTools_atoi("+17"));
    EXPECT_EQ(0, VlnTools_atoi("abc"));
    EXPECT_NE(0, VlnTools_isDigit('7'));
    EXPECT_EQ(0, VlnTools_isDigit('a'));

    char text[] = "a,b;;c";
    char* context = nullptr;
    std::string tokens;
    // The context carries the position between calls, so later calls pass null as text. Adjacent
    // delimiters count as one, and ";;" yields no empty token.
    for (char* token = VlnTools_strtok_s(text, ",;", &context); token != nullptr;
         token = VlnTools_strtok_s(nullptr, ",;", &context))
        tokens += std::string(token) + "|";
    EXPECT_EQ("a|b|c|", tokens);

    EXPECT_EQ(3u, VlnTools_strlen("abc"));
    EXPECT_EQ(2u, VlnTools_wcslen(L"ab"));
    const char* hay = "abcabc";
    EXPECT_EQ(hay + 2, VlnTools_strchr(hay, 'c'));
    EXPECT_EQ(hay + 5, VlnTools_strrchr(hay, 'c'));
    EXPECT_EQ(hay + 1, VlnTools_strstr(hay, "bc"));
    EXPECT_EQ(0, VlnTools_strncmp("abcx", "abcy", 3));
    EXPECT_LT(VlnTools_strcmp("abc", "abd"), 0);

    char buffer[6] = "abcde";
    // Source and destination overlap. A plain forward byte copy would smear the first 'a' and
    // leave "aaaae".
    VlnTools_memmove(buffer + 1, buffer, 3);
    EXPECT_STREQ("aabce", buffer);
    VlnTools_memset(buffer, 'x', 2);
    VlnTools_memcpy(buffer + 4, "y", 1);
    EXPECT_STREQ("xxbcy", buffer);
    EXPECT_EQ(0, VlnTools_memcmp(buffer, "xxbcy", 5));
}

} // namespace
