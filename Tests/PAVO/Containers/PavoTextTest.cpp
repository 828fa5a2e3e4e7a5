// The server's text: search, parts, trimming and a failed allocation.
#include "OsMemIntf.h"
#include "PavoText.h"

#include <gtest/gtest.h>

TEST(PavoText, TrimDropsTheSetOfBlankCharactersAtBothEnds)
{
    struct SCase
    {
        const char* pcName;
        const char* pcIn;
        const char* pcOut;
    };
    // In the second row the letters a and b must stay although \a and \b are trimmed. The last row
    // splits its literal because "\x01a" would be read as one hex escape.
    const SCase cases[] = {
        {"nothing to trim", "a b", "a b"},
        {"every blank kind", " \t\n\v\f\r\a\ba b\b\a\r\f\v\n\t ", "a b"},
        {"only blanks", " \t\r\n\a\b", ""},
        {"empty", "", ""},
        {"other control characters stay", "\x01" "a\x1b", "\x01" "a\x1b"},
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.pcName);
        PavoText text(c.pcIn);
        text.Trim();
        EXPECT_STREQ(c.pcOut, text.CStr());
        EXPECT_EQ(strlen(c.pcOut), text.Length());
    }
}

TEST(PavoText, FindsAndCutsParts)
{
    // Offsets used below: "Method=" starts at 9 and is 7 long, so its value starts at 16; the
    // comma is at 20, and the address value starts at 30.
    PavoText text("IPv4 = [ Method=dhcp, Address=1.2.3.4 ]");
    EXPECT_EQ(9, text.Find("Method="));
    EXPECT_EQ(-1, text.Find("Netmask="));
    EXPECT_EQ(-1, text.Find("IPv4", 1));
    EXPECT_EQ(20, text.FindOneOf(",]", 16));
    EXPECT_STREQ("dhcp", text.Mid(16, 4).CStr());
    EXPECT_STREQ("1.2.3.4 ]", text.Mid(30).CStr());
    EXPECT_TRUE(text.Mid(500).IsEmpty());
    EXPECT_TRUE(PavoText("dhcp").Equals("dhcp"));
    EXPECT_FALSE(PavoText("dhcp").Equals("DHCP"));
    PavoText copy = text;
    copy.Append(" more");
    // Compared with the length of `text` after the append, so it fails if the copy shared its
    // characters with the source.
    EXPECT_EQ(text.Length() + 5, copy.Length());
}

TEST(PavoText, AFailedAllocationKeepsTheTextAndMarksIt)
{
    PavoText text("kept");
    const std::string more(100, 'x');
    OsMemIntfTest_FailNextAllocations(1);
    text.Append(more.c_str());
    EXPECT_TRUE(text.IsFailed());
    EXPECT_STREQ("kept", text.CStr());

    PavoTextLines lines;
    // Built before the failure is armed, so the one failing allocation falls in Add and not in
    // this constructor.
    PavoText lost("line");
    OsMemIntfTest_FailNextAllocations(1);
    EXPECT_FALSE(lines.Add(static_cast<PavoText&&>(lost)));
    // The single armed failure is used up by now, and the refused line left no entry behind: this
    // one lands at index 0.
    EXPECT_TRUE(lines.Add(PavoText("line")));
    EXPECT_EQ(1u, lines.Count());
    EXPECT_STREQ("line", lines.At(0)->CStr());
    EXPECT_EQ(nullptr, lines.At(1));
}
