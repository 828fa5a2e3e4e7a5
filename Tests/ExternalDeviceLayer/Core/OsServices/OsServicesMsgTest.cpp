// Message channels, their switches and prefix, and the assertion report.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>

#include "OsServices.h"
#include "VlnAssert.h"

namespace OsServicesMsgTests
{

// Checks the exact text that the static message functions and the assertion macro write to stdout
// under different switches and prefixes. Most tests pass a write to Capture, which redirects
// stdout, runs the callback, flushes the stdio buffer and returns the text, so an empty string
// means that nothing was written. The switches and the prefix belong to the whole process; the
// fixture saves them before each test and puts them back afterwards, so a test can change them
// freely.
std::string Capture(const std::function<void()>& write)
{
    testing::internal::CaptureStdout();
    write();
    fflush(stdout);
    return testing::internal::GetCapturedStdout();
}

// Restores the process-wide message state after each test.
class OsServicesMsgTest : public testing::Test
{
protected:
    void SetUp() override
    {
        OsServices::GetMsgLevel(&m_iError, &m_iUser, &m_iDebug);
        m_bPrefixEnabled = OsServices::ms_bIsMessagePrefixEnabled;
        // Copies the whole 64-byte array, terminator included, so the prefix can go back through
        // SetMsgPrefix as a plain string.
        memcpy(m_szPrefix, OsServices::ms_szMsgPrefix, sizeof(m_szPrefix));
    }
    void TearDown() override
    {
        OsServices::SetMsgLevel(m_iError, m_iUser, m_iDebug);
        OsServices::SetMsgPrefixEnable(m_bPrefixEnabled);
        OsServices::SetMsgPrefix(m_szPrefix);
    }

    int m_iError = 0;
    int m_iUser = 0;
    int m_iDebug = 0;
    int m_bPrefixEnabled = 0;
    char m_szPrefix[64] = {};
};

TEST_F(OsServicesMsgTest, DefaultsWriteErrorsAndUserMessagesWithPrefix)
{
    // These are the values SetUp saved, so they are the defaults only while each earlier test has
    // left the process-wide state as it found it.
    EXPECT_EQ(1, m_iError);
    EXPECT_EQ(1, m_iUser);
    EXPECT_EQ(0, m_iDebug);
    EXPECT_EQ(1, m_bPrefixEnabled);
    EXPECT_STREQ("kv5", m_szPrefix);

    EXPECT_EQ("kv5: (Error) msg 7\n", Capture([] { OsServices::WriteErrorMsg("msg %d\n", 7); }));
    EXPECT_EQ("kv5: (Info) user x\n", Capture([] { OsServices::WriteUserMsg("user %s\n", "x"); }));
    EXPECT_EQ("", Capture([] { OsServices::WriteMsg("debug\n"); }));
    // The internal write adds neither the prefix nor a channel label.
    EXPECT_EQ("raw 3", Capture([] { OsServices::WriteMsgInternal("raw %u", 3u); }));
}

TEST_F(OsServicesMsgTest, LevelsSwitchEachChannel)
{
    OsServices::SetMsgLevel(0, 1, 1);
    int error = -1, user = -1, debug = -1;
    OsServices::GetMsgLevel(&error, &user, &debug);
    EXPECT_EQ(0, error);
    EXPECT_EQ(1, user);
    EXPECT_EQ(1, debug);

    EXPECT_EQ("", Capture([] { OsServices::WriteErrorMsg("error\n"); }));
    EXPECT_EQ("kv5: (Info) user\n", Capture([] { OsServices::WriteUserMsg("user\n"); }));
    EXPECT_EQ("kv5: (Debug) debug\n", Capture([] { OsServices::WriteMsg("debug\n"); }));

    OsServices::SetMsgLevel(1, 0, 0);
    EXPECT_EQ("", Capture([] { OsServices::WriteUserMsg("user\n"); }));
    EXPECT_EQ("", Capture([] { OsServices::WriteMsg("debug\n"); }));
}

TEST_F(OsServicesMsgTest, GetMsgLevelSkipsNullPointers)
{
    OsServices::GetMsgLevel(nullptr, nullptr, nullptr);
    int user = -1;
    OsServices::GetMsgLevel(nullptr, &user, nullptr);
    // The null arguments on either side must not shift which level is stored: the user level is
    // the one set to 1.
    EXPECT_EQ(1, user);
}

TEST_F(OsServicesMsgTest, PrefixCanBeDisabledAndReplaced)
{
    OsServices::SetMsgPrefixEnable(0);
    // Switching the prefix off drops the channel label as well, not just the name.
    EXPECT_EQ("bare\n", Capture([] { OsServices::WriteErrorMsg("bare\n"); }));
    EXPECT_EQ("bare\n", Capture([] { OsServices::WriteUserMsg("bare\n"); }));

    OsServices::SetMsgPrefixEnable(1);
    EXPECT_EQ(4, OsServices::SetMsgPrefix("card"));
    EXPECT_EQ("card: (Info) x\n", Capture([] { OsServices::WriteUserMsg("x\n"); }));
}

TEST_F(OsServicesMsgTest, LongPrefixKeepsItsFirst63Characters)
{
    std::string longPrefix(100, 'p');
    // The markers sit on both sides of the cut: index 62 is the last character kept and index 63
    // the first one dropped.
    longPrefix[62] = 'L';
    longPrefix[63] = 'X';
    // The return value is the length of the text passed in, 100, not the 63 characters stored.
    EXPECT_EQ(100, OsServices::SetMsgPrefix(longPrefix.c_str()));
    EXPECT_EQ(longPrefix.substr(0, 63), std::string(OsServices::ms_szMsgPrefix));
    EXPECT_EQ(longPrefix.substr(0, 63) + ": (Error) m", Capture([] { OsServices::WriteErrorMsg("m"); }));
}

TEST(OsServicesFileNameTest, KeepsTheTextAfterTheLastSeparator)
{
    struct
    {
        const char* szPath;
        size_t uiOffset;
    } cases[] = {
        {"/work/src/File.cpp", 10},
        {"C:\\src\\File.cpp", 7},
        {"a/b\\c.cpp", 4},
        {"a\\b/c.cpp", 4},
        {"dir/", 4},
        {"dir\\", 4},
        {"plain.cpp", 0},
        {"", 0},
    };
    // The pointers themselves are compared, because the result points into the string passed in.
    // The later separator of either kind wins: in a/b\c.cpp the backslash at index 3 gives offset
    // 4. For a path that ends in a separator, the result is its terminator.
    for (const auto& c : cases)
        EXPECT_EQ(c.szPath + c.uiOffset, OsServices::GetFileNameOnlySubSring(c.szPath)) << c.szPath;
}

TEST_F(OsServicesMsgTest, AssertionReportPrintsFileNameAndLine)
{
    int value = 3;
    bool passed = true;
    int line = 0;
    std::string output = Capture(
        [&]
        {
            // Holds the number of the line just below, where the macro reports from; keep the two
            // statements adjacent.
            line = __LINE__ + 1;
            passed = VLN_ASSERT(value == 4);
        });
    EXPECT_FALSE(passed);
    EXPECT_EQ("kv5: (Error) OsServicesMsgTest.cpp(" + std::to_string(line) + ") Assertion failed\n", output);

    EXPECT_EQ("", Capture([&] { passed = VLN_ASSERT(value == 3); }));
    EXPECT_TRUE(passed);
}

// A check site in the idiom's usual form: report, then its own failure path.
int CheckedIndex(int index)
{
    // The macro yields the condition's result, so one expression both reports and selects the
    // failure path.
    if (!VLN_ASSERT(index < 4))
        return -2;
    return index;
}

TEST_F(OsServicesMsgTest, SilencedAssertionStillTakesTheFailurePath)
{
    // With the error channel off the report disappears, but index 9 must still give -2.
    OsServices::SetMsgLevel(0, 1, 1);
    int result = 0;
    EXPECT_EQ("", Capture([&] { result = CheckedIndex(9); }));
    EXPECT_EQ(-2, result);
    EXPECT_EQ(2, CheckedIndex(2));
}


} // namespace OsServicesMsgTests
