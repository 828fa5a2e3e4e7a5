// The debug print channel: the default sink, the file, memory and callback
// sinks, closing back to the previous sink, and the bounded formatters.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "DebugPrint.h"

namespace DebugPrintTests
{
// Checks that DebugPrint sends its text to whichever sink g_poHandler points at. Most tests open a
// sink, which makes it current and returns the one before it, then print and close back to that
// returned handler. The result is read from the buffer, file or string the sink filled, or from
// captured standard output. The global pointer is the only state the tests share, so it is reset
// after each of them, even one that ended with no sink. The last test calls the bounded formatters
// directly, without a sink.
struct DebugPrintTest : testing::Test
{
    // Every test leaves the default sink current.
    void TearDown() override { g_poHandler = &g_oDebugDefault; }
};

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The sink hands over the unformatted arguments, so the callback formats them itself. The context
// must point to a std::string, and each print adds at most 63 characters because of the local
// buffer.
void Collect(void* context, const char* format, va_list args)
{
    char text[64];
    vsnprintf(text, sizeof(text), format, args);
    *static_cast<std::string*>(context) += text;
}

TEST_F(DebugPrintTest, DefaultSinkWritesToStandardOutput)
{
    testing::internal::CaptureStdout();
    DebugPrint("reg %s 0x%04X\n", "SYS_ECO", 0x26FC);
    EXPECT_EQ("reg SYS_ECO 0x26FC\n", testing::internal::GetCapturedStdout());
}

TEST_F(DebugPrintTest, TwoPrintsIntoMemoryFormOneText)
{
    char buffer[64];
    DebugHandler* previous = DebugOpenMemory(buffer, sizeof(buffer));
    EXPECT_EQ(&g_oDebugDefault, previous);
    DebugPrint("%s", "0x0004  ");
    DebugPrint("%s-%d", "HST0_SRF00ADDR", 7);
    EXPECT_STREQ("0x0004  HST0_SRF00ADDR-7", buffer);
    DebugClose(previous);
    EXPECT_EQ(&g_oDebugDefault, g_poHandler);
}

TEST_F(DebugPrintTest, MemorySinkStopsAtTheEndOfItsBuffer)
{
    // Guard bytes after the buffer stay untouched; the text stays terminated.
    char buffer[16];
    memset(buffer, '#', sizeof(buffer));
    // Only 10 of the 16 bytes are offered: nine characters and the terminator. The first print
    // takes six, the second fits just "ghi", and the third must add nothing.
    DebugHandler* previous = DebugOpenMemory(buffer, 10);
    DebugPrint("%s", "abcdef");
    DebugPrint("%s", "ghijkl");
    DebugPrint("%s", "mnopqr");
    EXPECT_STREQ("abcdefghi", buffer);
    for (size_t i = 10; i < sizeof(buffer); ++i)
        EXPECT_EQ('#', buffer[i]) << i;
    DebugClose(previous);
}

TEST_F(DebugPrintTest, FileSink)
{
    char path[] = "/tmp/DebugPrintTestXXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    // Only the unique name is needed, because the sink opens the file by path itself.
    close(fd);
    DebugHandler* previous = DebugOpenFile(path);
    DebugPrint("%s %d\n", "line", 1);
    DebugPrint("%s %d\n", "line", 2);
    DebugClose(previous);
    // The file is read after the close, when buffered text must have reached it.
    EXPECT_EQ("line 1\nline 2\n", ReadFile(path));
    unlink(path);
}

TEST_F(DebugPrintTest, FileThatCannotBeCreatedDropsAllText)
{
    testing::internal::CaptureStdout();
    DebugHandler* previous = DebugOpenFile("/nonexistent-folder/trace.txt");
    DebugPrint("%s", "dropped");
    DebugClose(previous);
    // The failed open still has to be closed like any other. "after" appearing alone shows that
    // the default sink is back and that "dropped" did not fall through to it.
    DebugPrint("%s", "after");
    EXPECT_EQ("after", testing::internal::GetCapturedStdout());
}

TEST_F(DebugPrintTest, CallbackSinkGetsFormatAndArguments)
{
    std::string collected;
    DebugHandler* previous = DebugOpenCallback(Collect, &collected);
    DebugPrint("%d:%s", 31, "srfbigendian");
    DebugClose(previous);
    EXPECT_EQ("31:srfbigendian", collected);
}

TEST_F(DebugPrintTest, CloseNeverDestroysTheDefaultSink)
{
    // Made current by an open and closed again, twice: a delete of the
    // static object would be reported by the sanitizer.
    for (int i = 0; i < 2; ++i)
    {
        DebugHandler* previous = DebugOpenDefault();
        EXPECT_EQ(&g_oDebugDefault, g_poHandler);
        DebugClose(previous);
    }
    testing::internal::CaptureStdout();
    DebugPrint("%s", "still here");
    EXPECT_EQ("still here", testing::internal::GetCapturedStdout());
}

TEST_F(DebugPrintTest, CloseWithNullPreviousLeavesNoSink)
{
    char buffer[32];
    DebugOpenMemory(buffer, sizeof(buffer));
    DebugClose(nullptr);
    EXPECT_EQ(nullptr, g_poHandler);
    testing::internal::CaptureStdout();
    DebugPrint("%s", "nothing");
    EXPECT_EQ("", testing::internal::GetCapturedStdout());
}

TEST_F(DebugPrintTest, Formatters)
{
    char buffer[8];
    memset(buffer, '#', sizeof(buffer));
    EXPECT_EQ(5, dbgOutputToString(buffer, sizeof(buffer), "%s", "12345"));
    EXPECT_STREQ("12345", buffer);
    // Cut at the buffer's size, terminated, the count of what it holds.
    EXPECT_EQ(7, dbgOutputToString(buffer, sizeof(buffer), "%s", "0123456789"));
    EXPECT_STREQ("0123456", buffer);
    // With no buffer the count is 0, not the length the text would have had, which is what
    // vsnprintf would return.
    EXPECT_EQ(0, dbgOutputToString(nullptr, 0, "%s", "x"));

    // dbgOutput writes to standard error, unlike the default sink of DebugPrint.
    testing::internal::CaptureStderr();
    EXPECT_EQ(4, dbgOutput("%d", 1234));
    EXPECT_EQ("1234", testing::internal::GetCapturedStderr());
}

} // namespace DebugPrintTests
