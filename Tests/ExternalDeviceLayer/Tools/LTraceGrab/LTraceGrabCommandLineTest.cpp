// The trace dump tool's command line and main flow, run in this process over
// simulated boards: help, banner and header, the board loop (initialisation,
// listing, selection by PCI location), the actions and their results.
//
// The boards' chips pass the core initialisation, so -i runs the real one:
// it marks the board memory initialised and its write of the chip-initialised
// flag is in the ring. LBoard_Initialize is wrapped (linker option) only to
// count the tool's calls; the wrapper runs the real one and changes nothing.
// Lines of the layer's message channels ("kv5: ...") are left out of the
// compared output.
#include <gmock/gmock.h>

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "AurivoxBoardFixture.h"
#include "LBoard.h"
#include "LDebug.h"
#include "LDevices.h"
#include "LTraceGrab.h"
#include "LTraceGrabTestHooks.h"
#include "SimPci.h"

using testing::HasSubstr;
using testing::Not;

// Runs the tool's main function inside the test process and compares its status and standard
// output with expected texts. A test adds its simulated boards first, then Run builds the argument
// vector, captures what the tool prints and returns it filtered. The fixture gives every test an
// empty temporary folder as current directory, because dump files are written there and later runs
// read them back by name. A global counter, raised by the wrapped board initialisation, shows how
// often the tool initialised boards. The last tests call the help and terminal functions directly,
// without a board.
int LTraceGrab_Main(int argc, char* argv[]);

namespace
{
int g_iInitializeCalls = 0;
} // namespace

extern "C" LStatus __real_LBoard_Initialize(LDEVICE_OBJECT* device);
// With the linker's wrap option, calls to LBoard_Initialize land here and the __real_ name reaches
// the original. C linkage keeps both names unmangled; the linker could not match them otherwise.
extern "C" LStatus __wrap_LBoard_Initialize(LDEVICE_OBJECT* device)
{
    ++g_iInitializeCalls;
    return __real_LBoard_Initialize(device);
}

namespace
{
// Expected texts are compared byte for byte. sc_oStart is built from this string further down, so
// the banner has to stay defined before it: objects at namespace scope are initialised in the
// order they appear in a file.
const std::string sc_oBanner = "Velanor Trace Grab - Version 1.5.0.129\n";
const std::string sc_oHeader =
    "+-------------+----------------+-----------+--------+----------------------+--------------------+-------------------+-----------------+\n"
    "|             |                |           |        |                      |      Data #1       |      Data #2      |                 |\n"
    "|Event number |   Tick count   | Tick diff | Thread |         Tag          +---------+----------+-------------------+   Translation   |\n"
    "|             |      (ns)      |    (ns)   |        |                      | I2C ID  | Bus |  @ |      Data #2      |                 |\n"
    "+-------------+----------------+-----------+--------+----------------------+---------+----------+-------------------+-----------------+\n";
// Compared as a whole, so the spacing and spelling here have to follow what the tool prints
// exactly.
const std::string sc_oHelp = "LTraceProbe command line options:\n"
                             "================================\n"
                             "-q,    --Quiet             No user intervention is needed to close the application.\n"
                             "-dev,  --Dev               Specify which device to dump the debug trace info from.\n"
                             "-l,    --List              Displays a list of detected devcies.\n"
                             "-ds,   --DispSave          Displays and saves the trace information.\n"
                             "-f,    --File<Filename>    Displays trace information extracted from a specified file.\n"
                             "-s,    --Save              Save trace information without displaying it.\n"
                             "-c,    --Clear             Clears the trace buffer.\n"
                             "\n\n"
                             "Command line examples :\n"
                             "=========================================\n"
                             "LTraceGrab -l \n"
                             "LTraceGrab -dev 100 -ds \n"
                             "LTraceGrab -dev 100 -s \n"
                             "\n\n";

struct SRun
{
    int m_iStatus;
    // Standard output without the lines that begin with "kv5: ".
    std::string m_oOutput;
};

struct LTraceGrabCommandLineTest : AurivoxBoardFixture
{
    void SetUp() override
    {
        AurivoxBoardFixture::SetUp();
        g_iInitializeCalls = 0;
        // mkdtemp replaces the X characters in place, so the template has to be a writable array
        // and not a string literal.
        char folder[] = "/tmp/LTraceGrabCommandLineTestXXXXXX";
        ASSERT_NE(nullptr, mkdtemp(folder));
        m_oFolder = folder;
        char previous[4096];
        ASSERT_NE(nullptr, getcwd(previous, sizeof(previous)));
        m_oPrevious = previous;
        ASSERT_EQ(0, chdir(folder));
    }

    // The order matters: the files are removed by relative name while their folder is still
    // current, then the folder is left, and only then removed, since rmdir takes only an empty
    // one.
    void TearDown() override
    {
        for (const std::string& name : Files())
            unlink(name.c_str());
        EXPECT_EQ(0, chdir(m_oPrevious.c_str()));
        rmdir(m_oFolder.c_str());
        AurivoxBoardFixture::TearDown();
    }

    // Skipping names that start with a dot leaves out "." and "..". The names come in directory
    // order, which is unspecified, so a test that expects several files has to sort them.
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

    // Takes the arguments by value because the program name is put in front and the tool gets
    // writable pointers into the strings. For {"-l"} the tool sees a count of 2, "LTraceGrab",
    // "-l" and a closing null pointer that is not counted.
    SRun Run(std::vector<std::string> arguments)
    {
        arguments.insert(arguments.begin(), "LTraceGrab");
        std::vector<char*> argv;
        // The pointers are taken only after the insertion above, which may move the strings. The
        // vector must not change again before the call.
        for (std::string& argument : arguments)
            argv.push_back(&argument[0]);
        argv.push_back(nullptr);
        testing::internal::CaptureStdout();
        const int status = LTraceGrab_Main(static_cast<int>(arguments.size()), argv.data());
        const std::string output = testing::internal::GetCapturedStdout();
        std::string kept;
        size_t begin = 0;
        while (begin < output.size())
        {
            // A line includes its line end; a last line without one runs to the end of the output.
            // In "kv5: x\nDev" the first line covers bytes 0 to 6 and is dropped, and "Dev" is
            // kept.
            size_t end = output.find('\n', begin);
            end = end == std::string::npos ? output.size() : end + 1;
            if (output.compare(begin, 5, "kv5: ") != 0)
                kept += output.substr(begin, end - begin);
            begin = end;
        }
        return {status, kept};
    }

    std::string m_oFolder;
    std::string m_oPrevious;
};

// The start of every run that loads: line end, banner, line end.
const std::string sc_oStart = "\n\n" + sc_oBanner + "\n\n";
// Besides being compared, its length of 2 is subtracted where a test cuts the table out of the
// output.
const std::string sc_oEnd = "\n\n";

TEST_F(LTraceGrabCommandLineTest, HelpPrintsOnlyTheHelp)
{
    // A board is present so that the unchanged load count below shows that help ends the run
    // before loading, not that there was nothing to load.
    AddBoard(SSimKv5BoardProfile::DefaultPins().WithCoreInitialisation());
    // A help word wins in any position, in either case, and over actions named before or after it.
    // In the last row "x.dat" is taken as the value of "-f", so the "?" after it still counts as a
    // help word.
    const std::vector<std::vector<std::string>> rows = {
        {"-h"}, {"--help"}, {"?"}, {"-?"}, {"--?"}, {"-H"}, {"-l", "--HELP"}, {"-ds", "-dev", "5", "-h", "-c"},
        {"-f", "x.dat", "?"},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(testing::PrintToString(row));
        const int loads = SimPci_GetInitCount();
        const SRun run = Run(row);
        EXPECT_EQ(-1, run.m_iStatus);
        EXPECT_EQ("\n\n" + sc_oHelp + "\n\n", run.m_oOutput);
        // Nothing loaded.
        EXPECT_EQ(loads, SimPci_GetInitCount());
        EXPECT_EQ(0u, Aurivox_GetDeviceCount());
    }
    // A help word as the value of "-dev" or "-f" is that value.
    for (const auto& row : std::vector<std::vector<std::string>>{{"-dev", "-h"}, {"-f", "-h"}})
    {
        SCOPED_TRACE(testing::PrintToString(row));
        const SRun run = Run(row);
        // The banner shows that the run went past the help check.
        EXPECT_THAT(run.m_oOutput, HasSubstr(sc_oBanner));
        EXPECT_THAT(run.m_oOutput, Not(HasSubstr("LTraceProbe command line options:")));
    }
}

TEST_F(LTraceGrabCommandLineTest, NoBoard)
{
    struct SRow
    {
        std::vector<std::string> m_oArguments;
        std::string m_oAfterStart;
    };
    const SRow rows[] = {
        {{"-f", "trace.dat"}, sc_oHeader + "No Velanor device found.\n" + sc_oEnd},
        {{"-c"}, "Clearing trace ...\nNo Velanor device found.\n" + sc_oEnd},
        {{}, sc_oHeader + "No Velanor device found.\n" + sc_oEnd},
    };
    // The file exists, so the message in the first row comes from the lack of a board and not from
    // a missing file.
    std::ofstream("trace.dat") << "not shown";
    for (const SRow& row : rows)
    {
        SCOPED_TRACE(testing::PrintToString(row.m_oArguments));
        const SRun run = Run(row.m_oArguments);
        EXPECT_EQ(-1, run.m_iStatus);
        EXPECT_EQ(sc_oStart + row.m_oAfterStart, run.m_oOutput);
    }
}

TEST_F(LTraceGrabCommandLineTest, BoardLoop)
{
    AddBoard(SSimKv5BoardProfile::DefaultPins().WithCoreInitialisation());
    struct SRow
    {
        const char* m_szName;
        std::vector<std::string> m_oArguments;
        int m_iStatus;
        std::vector<std::string> m_aoHas;
        std::vector<std::string> m_aoHasNot;
        int m_iInitializeCalls;
    };
    const std::string notInitialised = "No trace information because the device is not initialized, \n";
    // Without -i the board stays uninitialised and cannot be selected, so the run ends with -1
    // although a board is there. -l also ends with -1, because listing selects nothing. The
    // unknown option does not stop a run, -I works like -i, and -c replaces the table header with
    // its own message.
    const SRow rows[] = {
        {"no arguments: device 0, no flags", {}, -1, {sc_oStart + sc_oHeader + notInitialised + "No device found for 0.\n" + sc_oEnd}, {}, 0},
        {"not initialised, listed", {"-l"}, -1, {notInitialised + "No device found for 0.\n"}, {"Dev: "}, 0},
        {"list", {"-l", "-i", "-dev", "7"}, -1, {sc_oHeader + "Dev: 256 \t - ", "\nNo device found for 7.\n" + sc_oEnd}, {notInitialised}, 1},
        {"one board is selected whatever -dev says", {"-dev", "999", "-i", "-q", "--unknown"}, 0,
         {sc_oHeader, "SYS_ECO", "0xC0000000"}, {"No device found"}, 1},
        {"clear", {"-c", "-I"}, 0, {sc_oStart + "Clearing trace ...\n" + sc_oEnd}, {sc_oHeader, "SYS_ECO"}, 1},
        {"-dev without a value", {"-i", "-dev"}, 0, {"SYS_ECO"}, {}, 1},
    };
    for (const SRow& row : rows)
    {
        SCOPED_TRACE(row.m_szName);
        // The fixture resets the counter once per test, so each row needs its own reset.
        g_iInitializeCalls = 0;
        const SRun run = Run(row.m_oArguments);
        EXPECT_EQ(row.m_iStatus, run.m_iStatus) << run.m_oOutput;
        for (const std::string& text : row.m_aoHas)
            EXPECT_THAT(run.m_oOutput, HasSubstr(text));
        for (const std::string& text : row.m_aoHasNot)
            EXPECT_THAT(run.m_oOutput, Not(HasSubstr(text)));
        EXPECT_EQ(row.m_iInitializeCalls, g_iInitializeCalls);
        EXPECT_EQ(0u, Aurivox_GetDeviceCount()) << "unloaded at the end";
    }
}

// With more than one board, -dev is compared with the number the list prints: 512 picks the second
// board and 0 matches neither. This differs from a single board, which is taken whatever the
// value.
TEST_F(LTraceGrabCommandLineTest, TwoBoardsSelectedByPciLocation)
{
    AddBoard(SSimKv5BoardProfile::DefaultPins().WithCoreInitialisation());
    AddBoard(SSimKv5BoardProfile::DefaultPins().WithCoreInitialisation().ForSlot(1));
    SRun run = Run({"-i", "-l"});
    EXPECT_EQ(-1, run.m_iStatus);
    const size_t first = run.m_oOutput.find("Dev: 256 \t - ");
    const size_t second = run.m_oOutput.find("Dev: 512 \t - ");
    ASSERT_NE(std::string::npos, first);
    ASSERT_NE(std::string::npos, second);
    EXPECT_LT(first, second);
    EXPECT_EQ(2, g_iInitializeCalls) << "every board, selected or not";

    run = Run({"-i", "-dev", "512"});
    EXPECT_EQ(0, run.m_iStatus);
    EXPECT_THAT(run.m_oOutput, HasSubstr("SYS_ECO"));
    EXPECT_THAT(run.m_oOutput, Not(HasSubstr("No device found")));

    run = Run({"-i", "-dev", "0"});
    EXPECT_EQ(-1, run.m_iStatus);
    EXPECT_THAT(run.m_oOutput, HasSubstr("No device found for 0.\n"));
    EXPECT_THAT(run.m_oOutput, Not(HasSubstr("SYS_ECO")));
}

TEST_F(LTraceGrabCommandLineTest, DumpFileActions)
{
    AddBoard(SSimKv5BoardProfile::DefaultPins().WithCoreInitialisation());
    // -ds prints the table and writes it.
    SRun run = Run({"-i", "-ds"});
    EXPECT_EQ(0, run.m_iStatus);
    std::vector<std::string> files = Files();
    ASSERT_EQ(1u, files.size());
    // The clock is not fixed in this test, so the name is taken from the folder instead of being
    // predicted.
    const std::string file = files[0];
    // Cuts out the table alone: it starts right after the header and stops before the two closing
    // line ends. This text is what reading the dump back has to reproduce.
    const size_t table = run.m_oOutput.find(sc_oHeader) + sc_oHeader.size();
    const std::string printed = run.m_oOutput.substr(table, run.m_oOutput.size() - table - sc_oEnd.size());
    EXPECT_THAT(printed, HasSubstr("SYS_ECO"));

    // -f prints it back (a board initialised is still needed); with -c too,
    // the file comes first.
    for (const auto& arguments : std::vector<std::vector<std::string>>{{"-i", "-f", file}, {"-c", "-i", "-f", file}})
    {
        SCOPED_TRACE(testing::PrintToString(arguments));
        run = Run(arguments);
        EXPECT_EQ(0, run.m_iStatus);
        EXPECT_THAT(run.m_oOutput, HasSubstr(printed));
    }
    run = Run({"-c", "-i", "-f", file});
    // Comparing the whole output also shows that the column header is left out when -c is given,
    // even though a table is printed.
    EXPECT_EQ(sc_oStart + "Clearing trace ...\n" + printed + sc_oEnd, run.m_oOutput);

    // A missing file: the reader's message, -1.
    run = Run({"-i", "-f", "missing.dat"});
    EXPECT_EQ(-1, run.m_iStatus);
    EXPECT_EQ(sc_oStart + sc_oHeader + "ERROR: File not found." + sc_oEnd, run.m_oOutput);

    // -s writes without printing the table.
    unlink(file.c_str());
    run = Run({"-i", "-s"});
    EXPECT_EQ(0, run.m_iStatus);
    EXPECT_THAT(run.m_oOutput, Not(HasSubstr("SYS_ECO")));
    files = Files();
    // The earlier dump was removed before this run, so the single file can only come from -s.
    ASSERT_EQ(1u, files.size());
}

// Two saves within one minute (a fixed clock) leave two dump files, the
// second under the name with "_1" before ".dat".
TEST_F(LTraceGrabCommandLineTest, TwoSavesInOneMinuteLeaveTwoDumps)
{
    AddBoard(SSimKv5BoardProfile::DefaultPins().WithCoreInitialisation());
    // Both saves have to see the same minute. On the real clock the minute could change between
    // them, giving two different names and no "_1".
    CLTraceGrabFixedClock clock(1709647620); // 5 March 2024, 14:07 UTC
    for (const auto& arguments : std::vector<std::vector<std::string>>{{"-i", "-s"}, {"-i", "-ds"}})
    {
        SCOPED_TRACE(testing::PrintToString(arguments));
        EXPECT_EQ(0, Run(arguments).m_iStatus);
    }
    std::vector<std::string> files = Files();
    // In ASCII "." comes before "_", so the plain name sorts ahead of the numbered one.
    std::sort(files.begin(), files.end());
    EXPECT_EQ((std::vector<std::string>{"LTraceGrab_2024_03_05_-_02_07PM.dat", "LTraceGrab_2024_03_05_-_02_07PM_1.dat"}),
              files);
    // Reading both back shows that the second save left the first dump intact.
    for (const std::string& file : files)
    {
        SCOPED_TRACE(file);
        const SRun run = Run({"-i", "-f", file});
        EXPECT_EQ(0, run.m_iStatus);
        EXPECT_THAT(run.m_oOutput, HasSubstr("SYS_ECO"));
    }
}

// A dump cut short, at any length, prints what it holds, then the reader's
// message, and the tool ends with its failure status; so does a file longer
// than the reader can hold.
TEST_F(LTraceGrabCommandLineTest, DumpFileThatCannotBeShownWhole)
{
    AddBoard(SSimKv5BoardProfile::DefaultPins().WithCoreInitialisation());
    SRun run = Run({"-i", "-ds"});
    ASSERT_EQ(0, run.m_iStatus);
    const std::vector<std::string> files = Files();
    ASSERT_EQ(1u, files.size());
    const size_t table = run.m_oOutput.find(sc_oHeader) + sc_oHeader.size();
    const std::string printed = run.m_oOutput.substr(table, run.m_oOutput.size() - table - sc_oEnd.size());
    // Binary mode and a plain byte copy matter here, since the rows below cut the compressed
    // stream at exact offsets.
    std::ifstream in(files[0], std::ios::binary);
    const std::string stream((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A zlib stream has a 2-byte header and a 4-byte check value at its end. More than 6 bytes
    // means there is data between them, so the cuts below fall where their names say.
    ASSERT_GT(stream.size(), 6u);

    // The text expected when the input runs out before the stream's end.
    const std::string cutShort = "ZLIB: Buffer Error";
    struct SRow
    {
        const char* m_szName;
        size_t m_uiLength;
        std::string m_oMessage;
    };
    // An empty file has its own message, as there is nothing to inflate. One byte is already
    // enough to get the message for a stream that stops early.
    const SRow rows[] = {
        {"nothing left", 0, "ERROR: Unable to extract data from file."},
        {"half the header", 1, cutShort},
        {"the header", 2, cutShort},
        {"half the stream", stream.size() / 2, cutShort},
        {"without the check value", stream.size() - 4, cutShort},
        {"without the last byte", stream.size() - 1, cutShort},
    };
    for (const SRow& row : rows)
    {
        SCOPED_TRACE(row.m_szName);
        // The temporary stream is destroyed at the end of this statement, so the file is complete
        // and closed before the tool opens it. Opening it also empties what the previous row
        // wrote.
        std::ofstream("cut.dat", std::ios::binary) << stream.substr(0, row.m_uiLength);
        run = Run({"-i", "-f", "cut.dat"});
        EXPECT_EQ(-1, run.m_iStatus);
        const std::string start = sc_oStart + sc_oHeader;
        const std::string end = row.m_oMessage + sc_oEnd;
        // Guards the subtractions below: the sizes are unsigned, so a shorter output would wrap
        // round to a huge length.
        ASSERT_GE(run.m_oOutput.size(), start.size() + end.size()) << run.m_oOutput;
        EXPECT_EQ(start, run.m_oOutput.substr(0, start.size()));
        EXPECT_EQ(end, run.m_oOutput.substr(run.m_oOutput.size() - end.size()));
        const std::string shown = run.m_oOutput.substr(start.size(), run.m_oOutput.size() - start.size() - end.size());
        // Only the first shown.size() characters of the table are compared, so an empty beginning
        // passes too, as it must when the cut leaves no data.
        EXPECT_EQ(0u, printed.compare(0, shown.size(), shown)) << "a beginning of the table: " << shown;
        // These two rows lose only bytes of the check value. All the compressed data is still
        // there, so the full table has to appear before the message.
        if (row.m_uiLength >= stream.size() - 4)
        {
            EXPECT_EQ(printed, shown) << "the whole table is in the data";
        }
    }

    // 2^32 bytes and more do not fit the reader's 32-bit count (a sparse file).
    {
        // Creates the empty file, and the block closes it, because truncate needs an existing file
        // to lengthen.
        std::ofstream("huge.dat");
    }
    // In 32 bits this length would become 0. The message expected below is not the one for an
    // empty file, so it shows that the size was refused and not cut down.
    ASSERT_EQ(0, truncate("huge.dat", 0x100000000ll));
    run = Run({"-i", "-f", "huge.dat"});
    EXPECT_EQ(-1, run.m_iStatus);
    EXPECT_EQ(sc_oStart + sc_oHeader + "ERROR: Unable to allocate space for file." + sc_oEnd, run.m_oOutput);
}

TEST(LTraceGrabHelpText, Table)
{
    testing::internal::CaptureStdout();
    DisplayCommandLineOptions();
    EXPECT_EQ(sc_oHelp, testing::internal::GetCapturedStdout());
    // Rows count from 0 in the order of the help text, so 4 is the fifth option. Column 0 holds
    // the short form and column 2 the argument text.
    EXPECT_STREQ("-f", poHelpStr[4][0]);
    EXPECT_STREQ("<Filename>", poHelpStr[4][2]);
}

TEST(LTraceGrabTerminal, KeyFromAPipeWithoutWaiting)
{
    int pipeEnds[2];
    ASSERT_EQ(0, pipe(pipeEnds));
    // Keeps the real standard input so that it can be put back after the pipe has taken its
    // descriptor.
    const int saved = dup(STDIN_FILENO);
    ASSERT_EQ(STDIN_FILENO, dup2(pipeEnds[0], STDIN_FILENO));
    // Nothing written yet: no key, at once.
    EXPECT_EQ(EOF, getch());
    // Both keys arrive in one write and are fetched by two calls, so the first call must not
    // swallow the second key.
    ASSERT_EQ(2, write(pipeEnds[1], "qs", 2));
    EXPECT_EQ('q', getch());
    EXPECT_EQ('s', getch());
    // This is the pipe's only write end, so closing it turns "nothing yet" into end of input for
    // the last call.
    close(pipeEnds[1]);
    // End of input is no key.
    EXPECT_EQ(EOF, getch());
    // Standard input is restored before the copies are closed; otherwise later code in this
    // process would read from the finished pipe.
    dup2(saved, STDIN_FILENO);
    close(saved);
    close(pipeEnds[0]);
}

TEST(LTraceGrabTerminal, CurrentDirectoryPath)
{
    testing::internal::CaptureStdout();
    // The result counts the path alone, without the text in front of it. The last check adds the
    // two lengths and so also shows that nothing, not even a line end, follows the path.
    const int length = DisplayCurrentDirectoryPath();
    const std::string printed = testing::internal::GetCapturedStdout();
    ASSERT_GT(length, 0);
    EXPECT_EQ(0u, printed.find("Cu rent Directory path: "));
    // This test has no fixture and so no temporary folder: it expects the process to be started in
    // a directory whose path contains this name.
    EXPECT_THAT(printed, HasSubstr("LTraceGrabCommandLineTest"));
    EXPECT_EQ(std::string("Cu rent Directory path: ").size() + static_cast<size_t>(length), printed.size());
}
} // namespace
