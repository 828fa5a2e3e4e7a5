// The trace dump file: written from the decoded table of a loaded simulated
// board into a fresh folder, its name (on a fixed clock where it matters),
// saves within one minute, a planted symbolic link, and the
// reader over files made here (chunked inflation, foreign bytes, no file,
// buffers that cannot be allocated, streams cut short).
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <zlib.h>

#include "AurivoxBoardFixture.h"
#include "LDebug.h"
#include "LDevices.h"
#include "LTraceGrabHelper.h"
#include "LTraceGrabTestHooks.h"
#include "XContext.h"
#include "XTrace.h"
#include "XTracesMgr.h"

namespace LTraceGrabDumpFileTests
{
std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

void WriteFile(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

std::string Inflate(const std::string& stream)
{
    std::vector<Bytef> out(stream.size() * 64 + 1024);
    uLongf size = out.size();
    if (uncompress(out.data(), &size, reinterpret_cast<const Bytef*>(stream.data()), stream.size()) != Z_OK)
        return "<not a zlib stream>";
    return std::string(reinterpret_cast<char*>(out.data()), size);
}

// Everything zlib can take out of the bytes, whether or not the stream ends in them.
std::string InflatePrefix(const std::string& stream)
{
    z_stream inflater = {};
    if (inflateInit(&inflater) != Z_OK)
        return "<no inflater>";
    std::string text;
    std::vector<Bytef> out(4096);
    inflater.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(stream.data()));
    inflater.avail_in = static_cast<uInt>(stream.size());
    int code = Z_OK;
    while (code == Z_OK)
    {
        inflater.next_out = out.data();
        inflater.avail_out = static_cast<uInt>(out.size());
        code = inflate(&inflater, Z_NO_FLUSH);
        text.append(reinterpret_cast<char*>(out.data()), out.size() - inflater.avail_out);
    }
    inflateEnd(&inflater);
    return text;
}

std::string Deflate(const std::string& text)
{
    std::vector<Bytef> out(compressBound(text.size()));
    uLongf size = out.size();
    compress(out.data(), &size, reinterpret_cast<const Bytef*>(text.data()), text.size());
    return std::string(reinterpret_cast<char*>(out.data()), size);
}

struct LTraceGrabDumpFileTest : AurivoxBoardFixture
{
    void SetUp() override
    {
        AurivoxBoardFixture::SetUp();
        // Dump files go to the current folder: a fresh one per test.
        char folder[] = "/tmp/LTraceGrabDumpFileTestXXXXXX";
        ASSERT_NE(nullptr, mkdtemp(folder));
        m_oFolder = folder;
        char previous[4096];
        ASSERT_NE(nullptr, getcwd(previous, sizeof(previous)));
        m_oPrevious = previous;
        ASSERT_EQ(0, chdir(folder));

        AddBoard(SSimKv5BoardProfile::DefaultPins());
        ASSERT_EQ(LStatus_OK, Load());
        m_poDevice = Aurivox_GetDevice(0);
        ASSERT_NE(nullptr, m_poDevice);
        m_poTraces = LDevice_GetXContext(m_poDevice)->m_poTracesMgr;
        ASSERT_EQ(LStatus_OK, LDebug_ClearTraceData(m_poDevice));
        m_poTraces->AddTrace(XTrace(0x1004, XTrace::eFmtHex32, 0x26FC, XTrace::eFmtHex32, 0x80000000));
        m_poTraces->AddTrace(XTrace(0x1101, XTrace::eFmtHex8, 0x98, XTrace::eFmtHex8, 0x01));
    }

    void TearDown() override
    {
        for (const std::string& name : Files())
            unlink(name.c_str());
        EXPECT_EQ(0, chdir(m_oPrevious.c_str()));
        rmdir(m_oFolder.c_str());
        AurivoxBoardFixture::TearDown();
    }

    static std::vector<std::string> Files()
    {
        std::vector<std::string> names;
        DIR* dir = opendir(".");
        for (dirent* entry = readdir(dir); entry != nullptr; entry = readdir(dir))
            if (entry->d_name[0] != '.')
                names.push_back(entry->d_name);
        closedir(dir);
        return names;
    }

    // Descriptors open in this process.
    static size_t OpenFiles()
    {
        size_t count = 0;
        DIR* dir = opendir("/proc/self/fd");
        for (dirent* entry = readdir(dir); entry != nullptr; entry = readdir(dir))
            if (entry->d_name[0] != '.')
                ++count;
        closedir(dir);
        return count;
    }

    // Tuesday 5 March 2024, 14:07:00 UTC: the name the dump files take on the fixed clock.
    static constexpr time_t sc_tNow = 1709647620;
    static constexpr const char* sc_szName = "LTraceGrab_2024_03_05_-_02_07PM";

    std::string m_oFolder;
    std::string m_oPrevious;
    LDEVICE_OBJECT* m_poDevice = nullptr;
    XTracesMgr* m_poTraces = nullptr;
};

TEST_F(LTraceGrabDumpFileTest, DisplayAndSaveWritesThePrintedTable)
{
    CTraceGrabHelper helper(m_poDevice);
    testing::internal::CaptureStdout();
    EXPECT_EQ(0, helper.DisplayAndSaveTraceInfo());
    const std::string printed = testing::internal::GetCapturedStdout();
    ASSERT_NE(std::string::npos, printed.find("SYS_ECO"));
    ASSERT_NE(std::string::npos, printed.find("ADV7619: IO #1"));

    const std::vector<std::string> files = Files();
    ASSERT_EQ(1u, files.size());
    EXPECT_TRUE(std::regex_match(files[0], std::regex("LTraceGrab_[0-9]{4}_[0-9]{2}_[0-9]{2}_-_[0-9]{2}_[0-9]{2}(AM|PM)\\.dat")))
        << files[0];
    const std::string stream = ReadFile(files[0]);
    // One zlib stream (RFC 1950 header), nothing before or after it.
    ASSERT_GE(stream.size(), 2u);
    EXPECT_EQ(0x78, static_cast<uint8_t>(stream[0]));
    EXPECT_EQ(printed, Inflate(stream));
}

TEST_F(LTraceGrabDumpFileTest, SaveWithoutPrinting)
{
    CTraceGrabHelper helper(m_poDevice);
    testing::internal::CaptureStdout();
    EXPECT_EQ(0, helper.TraceGrabInfoToFile());
    EXPECT_EQ("", testing::internal::GetCapturedStdout());
    const std::vector<std::string> files = Files();
    ASSERT_EQ(1u, files.size());
    EXPECT_EQ(std::string(static_cast<const char*>(helper.GetText())), Inflate(ReadFile(files[0])));
}

// Saves within one minute share the name; none overwrites another: a taken
// name gets a number before ".dat".
TEST_F(LTraceGrabDumpFileTest, SavesInOneMinuteKeepEveryDump)
{
    CLTraceGrabFixedClock clock(sc_tNow);
    CTraceGrabHelper helper(m_poDevice);
    const std::string base = sc_szName;
    const std::vector<std::pair<std::string, std::string>> saves = {
        {base + ".dat", "first table\n\n"},
        {base + "_1.dat", "second\n\n"},
        {base + "_2.dat", "third\n\n"},
    };
    for (const auto& save : saves)
        EXPECT_EQ(0, helper.SaveTraceInfo(save.second.c_str()));
    std::vector<std::string> files = Files();
    std::sort(files.begin(), files.end());
    ASSERT_EQ(saves.size(), files.size());
    for (size_t i = 0; i < saves.size(); ++i)
    {
        SCOPED_TRACE(saves[i].first);
        EXPECT_EQ(saves[i].first, files[i]);
        EXPECT_EQ(saves[i].second, Inflate(ReadFile(saves[i].first)));
    }
}

// A symbolic link planted under the name is never followed: the dump goes
// under the next name and the link's target stays as it was.
TEST_F(LTraceGrabDumpFileTest, PlantedSymbolicLinkIsNeverFollowed)
{
    CLTraceGrabFixedClock clock(sc_tNow);
    const std::string target = m_oFolder + "-target";
    WriteFile(target, "kept");
    const std::string base = sc_szName;
    ASSERT_EQ(0, symlink(target.c_str(), (base + ".dat").c_str()));
    ASSERT_EQ(0, symlink((m_oFolder + "-nowhere").c_str(), (base + "_1.dat").c_str()));
    CTraceGrabHelper helper(m_poDevice);
    EXPECT_EQ(0, helper.SaveTraceInfo("table\n\n"));
    for (const std::string& link : {base + ".dat", base + "_1.dat"})
    {
        struct stat info = {};
        ASSERT_EQ(0, lstat(link.c_str(), &info));
        EXPECT_TRUE(S_ISLNK(info.st_mode)) << link;
    }
    EXPECT_EQ("kept", ReadFile(target));
    EXPECT_EQ("table\n\n", Inflate(ReadFile(base + "_2.dat")));
    unlink(target.c_str());
}

// A compressed stream without space to go to fails the save; no file is made.
TEST_F(LTraceGrabDumpFileTest, SaveWithoutSpaceForTheStreamFails)
{
    const std::string text(100000, 'r');
    z_stream stream = {};
    ASSERT_EQ(Z_OK, deflateInit(&stream, Z_DEFAULT_COMPRESSION));
    const size_t bound = deflateBound(&stream, text.size());
    deflateEnd(&stream);
    CTraceGrabHelper helper(m_poDevice);
    LTraceGrabTest_FailAllocation(bound);
    EXPECT_EQ(-1, helper.SaveTraceInfo(text.c_str()));
    EXPECT_EQ(0u, LTraceGrabTest_PendingAllocationFailures());
    EXPECT_TRUE(Files().empty());
}

TEST_F(LTraceGrabDumpFileTest, SaveWithoutBoardFails)
{
    CTraceGrabHelper helper(nullptr);
    EXPECT_EQ(-1, helper.SaveTraceInfo("table\n\n"));
    EXPECT_TRUE(Files().empty());
}

TEST_F(LTraceGrabDumpFileTest, Reader)
{
    // Far longer once inflated than stored: printed in several chunks of the
    // file's size, nothing lost or repeated at their edges.
    std::string longText;
    for (int i = 0; i < 4000; ++i)
        longText += "    " + std::to_string(i) + "  row of the table with a repeated tail..........\n";
    longText += "\n\n";
    const std::string longStream = Deflate(longText);
    ASSERT_GT(longText.size(), 4 * longStream.size());

    struct SRow
    {
        const char* m_szName;
        const char* m_szPath;
        const char* m_szBytes; // null: no file
        size_t m_uiSize;
        std::string m_oPrinted;
        int32_t m_iResult;
        unsigned m_uiFailedAllocation = 0; // n: the nth allocation of the file's size fails
    };
    const std::string shortText = "       0  row\n\n\n";
    const std::string shortStream = Deflate(shortText);
    const std::string noSpace = "ERROR: Unable to allocate space for file.";
    const std::string emptyStream = Deflate("");
    const std::string withTail = shortStream + "tail";
    const std::string twoStreams = shortStream + longStream;
    const std::string secondLeft =
        "WARNING: a second dump of " + std::to_string(longStream.size()) + " bytes after the first was left unread.";
    const SRow rows[] = {
        {"chunks", "long.dat", longStream.data(), longStream.size(), longText, 0},
        {"one chunk", "short.dat", shortStream.data(), shortStream.size(), shortText, 0},
        {"not a zlib stream", "foreign.dat", "this is not a zlib stream", 25, "ZLIB: Data Error", -1},
        {"empty file", "empty.dat", "", 0, "ERROR: Unable to extract data from file.", -1},
        // A whole stream that holds no text: nothing printed.
        {"stream of no bytes", "nothing.dat", emptyStream.data(), emptyStream.size(),
         "ERROR: Unable to extract data from file.", -1},
        // Bytes after the stream's end are never printed, and say so.
        {"bytes after the dump", "tail.dat", withTail.data(), withTail.size(),
         shortText + "WARNING: 4 bytes after the end of the dump were left unread.", 0},
        {"two dumps", "two.dat", twoStreams.data(), twoStreams.size(), shortText + secondLeft, 0},
        {"no such file", "missing.dat", nullptr, 0, "ERROR: File not found.", -1},
        // The input and the output buffer are as long as the file.
        {"no space for the input", "long.dat", longStream.data(), longStream.size(), noSpace, -1, 1},
        {"no space for the output", "long.dat", longStream.data(), longStream.size(), noSpace, -1, 2},
        // Cut short: what could be inflated, then the message for inflate's
        // code once the input is used up without the stream's end.
        {"cut in the data", "cut.dat", longStream.data(), longStream.size() / 2,
         InflatePrefix(longStream.substr(0, longStream.size() / 2)) + "ZLIB: Buffer Error", -1},
        {"check value missing", "cut.dat", shortStream.data(), shortStream.size() - 4, shortText + "ZLIB: Buffer Error", -1},
        {"header only", "cut.dat", shortStream.data(), 2, "ZLIB: Buffer Error", -1},
    };
    for (const SRow& row : rows)
    {
        SCOPED_TRACE(row.m_szName);
        if (row.m_szBytes != nullptr)
            WriteFile(row.m_szPath, std::string(row.m_szBytes, row.m_uiSize));
        const size_t openFiles = OpenFiles();
        CTraceGrabHelper helper(m_poDevice);
        testing::internal::CaptureStdout();
        if (row.m_uiFailedAllocation != 0)
            LTraceGrabTest_FailAllocation(row.m_uiSize, row.m_uiFailedAllocation);
        EXPECT_EQ(row.m_iResult, helper.DisplayTraceInfoFromFile(row.m_szPath));
        EXPECT_EQ(0u, LTraceGrabTest_PendingAllocationFailures());
        EXPECT_EQ(row.m_oPrinted, testing::internal::GetCapturedStdout());
        EXPECT_EQ(openFiles, OpenFiles()) << "the file is closed";
    }

    CTraceGrabHelper helper(m_poDevice);
    testing::internal::CaptureStdout();
    EXPECT_EQ(-1, helper.DisplayTraceInfoFromFile(nullptr));
    EXPECT_EQ("", testing::internal::GetCapturedStdout());
}

// A dump cut at any length prints what it holds and fails.
TEST_F(LTraceGrabDumpFileTest, DumpCutAtAnyLength)
{
    CTraceGrabHelper saver(m_poDevice);
    ASSERT_EQ(0, saver.TraceGrabInfoToFile());
    const std::vector<std::string> files = Files();
    ASSERT_EQ(1u, files.size());
    const std::string stream = ReadFile(files[0]);
    const std::string text(static_cast<const char*>(saver.GetText()));
    ASSERT_EQ(text, Inflate(stream));
    for (size_t cut = 0; cut < stream.size(); ++cut)
    {
        SCOPED_TRACE(cut);
        WriteFile("cut.dat", stream.substr(0, cut));
        const std::string partial = InflatePrefix(stream.substr(0, cut));
        EXPECT_EQ(0u, text.compare(0, partial.size(), partial)) << "a beginning of the table";
        CTraceGrabHelper helper(m_poDevice);
        testing::internal::CaptureStdout();
        EXPECT_EQ(-1, helper.DisplayTraceInfoFromFile("cut.dat"));
        EXPECT_EQ(cut == 0 ? "ERROR: Unable to extract data from file." : partial + "ZLIB: Buffer Error",
                  testing::internal::GetCapturedStdout());
    }
}

TEST_F(LTraceGrabDumpFileTest, Dates)
{
    struct SRow
    {
        CTraceGrabHelper::EDateFormat m_eFormat;
        const char* m_szPattern;
    };
    const SRow rows[] = {
        {CTraceGrabHelper::eDateFull, "[0-9]{4}/[0-9]{2}/[0-9]{2}-[0-9]{2}:[0-9]{2}(AM|PM)"},
        {CTraceGrabHelper::eDateYear, "[0-9]{4}"},
        {CTraceGrabHelper::eDateMonth, "(0[1-9]|1[0-2])"},
        {CTraceGrabHelper::eDateDay, "[0-3][0-9]"},
        {CTraceGrabHelper::eDateHour, "(0[1-9]|1[0-2])"},
        {CTraceGrabHelper::eDateMinute, "[0-5][0-9]"},
        {CTraceGrabHelper::eDateAmPm, "(AM|PM)"},
        {CTraceGrabHelper::eDateFileName, "LTraceGrab_[0-9]{4}_[0-9]{2}_[0-9]{2}_-_[0-9]{2}_[0-9]{2}(AM|PM)\\.dat"},
    };
    CTraceGrabHelper helper(nullptr);
    for (const SRow& row : rows)
    {
        SCOPED_TRACE(row.m_eFormat);
        char text[128] = {};
        EXPECT_EQ(1, helper.GetDate(text, sizeof(text), row.m_eFormat));
        EXPECT_TRUE(std::regex_match(text, std::regex(row.m_szPattern))) << text;
    }
    char text[8] = "x";
    EXPECT_EQ(0, helper.GetDate(text, sizeof(text), static_cast<CTraceGrabHelper::EDateFormat>(8)));
    EXPECT_STREQ("x", text);

    // On the fixed clock, the texts themselves.
    CLTraceGrabFixedClock clock(sc_tNow);
    const char* const fixed[] = {
        "2024/03/05-02:07PM", "2024", "03", "05", "02", "07", "PM", "LTraceGrab_2024_03_05_-_02_07PM.dat",
    };
    for (uint32_t format = 0; format < 8; ++format)
    {
        SCOPED_TRACE(format);
        char date[128] = {};
        EXPECT_EQ(1, helper.GetDate(date, sizeof(date), static_cast<CTraceGrabHelper::EDateFormat>(format)));
        EXPECT_STREQ(fixed[format], date);
    }
}

} // namespace LTraceGrabDumpFileTests
