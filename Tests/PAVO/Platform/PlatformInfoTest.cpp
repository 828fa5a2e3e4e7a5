// The version cache over the two version files under a temporary root, and
// the flat entry points the server exports.
#include "PlatformInfo.h"
#include "SimPavoAppliance.h"

#include <gtest/gtest.h>

#include <cstring>
#include <dlfcn.h>
#include <string>

namespace PlatformInfoTests
{

// The files are read in this order, so a key found in both takes its value from the second.
const char* const sc_pcFirst = "/rw/firmware/info1.gg";
const char* const sc_pcSecond = "/rw/firmware/info3.gg";

// The cases below fill this by position: status and text for each of the three versions, then the
// complete text. That last one has no status, because Read expects 0 for it in every case.
struct SVersions
{
    uint32_t uiFirmware;
    std::string sFirmware;
    uint32_t uiPavo;
    std::string sPavo;
    uint32_t uiKelos;
    std::string sKelos;
    std::string sComplete;
};

// Each buffer starts filled with '#', so an untouched buffer shows.
SVersions Read(PlatformInfo* info)
{
    SVersions v;
    char buffer[256];
    memset(buffer, '#', sizeof(buffer));
    // Makes an untouched buffer a string of 255 '#'. The later fills stop at 255 characters to
    // leave this NUL in place.
    buffer[255] = '\0';
    v.uiFirmware = pavoPlatformInfo_GetFirmwareVersion(info, buffer, sizeof(buffer));
    v.sFirmware = buffer;
    memset(buffer, '#', 255);
    v.uiPavo = pavoPlatformInfo_GetPavoVersion(info, buffer, sizeof(buffer));
    v.sPavo = buffer;
    memset(buffer, '#', 255);
    v.uiKelos = pavoPlatformInfo_GetKelosVersion(info, buffer, sizeof(buffer));
    v.sKelos = buffer;
    memset(buffer, '#', 255);
    EXPECT_EQ(0u, pavoPlatformInfo_GetCompleteVersion(info, buffer, sizeof(buffer)));
    v.sComplete = buffer;
    return v;
}


TEST(PlatformInfo, AnswersFromTheTwoVersionFiles)
{
    // Must match the filling in Read: 255 '#' and the NUL.
    const std::string untouched(255, '#');
    struct SCase
    {
        const char* pcName;
        const char* pcFirst;  // null: no file
        const char* pcSecond; // null: no file
        SVersions oExpected;
    };
    // A missing key and an empty value differ. A missing key gives status 0 and "Not Found"; an
    // empty value gives status 9 and leaves the buffer alone. The complete version shows an empty
    // value as nothing between its separators, as in "1; ; 2", and still succeeds.
    const SCase cases[] = {
        {"the second file overrides the first", "KV5_DRIVERS=1.05.00\nPAVO=2.1\n",
         "KV5_DRIVERS=1.06.00\nSTANDARD_FILE_SYSTEM=K3\n",
         {0, "1.06.00", 0, "2.1", 0, "K3", "1.06.00; 2.1; K3"}},
        {"an empty value", "PAVO=\nKV5_DRIVERS=1\nSTANDARD_FILE_SYSTEM=2\n", nullptr,
         {0, "1", 9, untouched, 0, "2", "1; ; 2"}},
        {"no files", nullptr, nullptr,
         {0, "Not Found", 0, "Not Found", 0, "Not Found", "Not Found; Not Found; Not Found"}},
        {"a last line without line feed has an empty value", nullptr, "KV5_DRIVERS=1.0\nPAVO=3.3",
         {0, "1.0", 9, untouched, 0, "Not Found", "1.0; ; Not Found"}},
        {"a carriage return stays in its value", "PAVO=4.0\r\n", nullptr,
         {0, "Not Found", 0, "4.0\r", 0, "Not Found", "Not Found; 4.0\r; Not Found"}},
        {"a second '=' stays in the value", "PAVO=a=b\n", nullptr,
         {0, "Not Found", 0, "a=b", 0, "Not Found", "Not Found; a=b; Not Found"}},
        {"nothing is trimmed and keys are exact", " PAVO=1\npavo=2\nPAVO =3\nKV5_DRIVERS= x \n", nullptr,
         {0, " x ", 0, "Not Found", 0, "Not Found", " x ; Not Found; Not Found"}},
        {"lines without '=' are skipped", "comment\nPAVO=5\n\n", nullptr,
         {0, "Not Found", 0, "5", 0, "Not Found", "Not Found; 5; Not Found"}},
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.pcName);
        SimPavoTempRoot root;
        if (c.pcFirst != nullptr)
            root.Write(sc_pcFirst, c.pcFirst);
        if (c.pcSecond != nullptr)
            root.Write(sc_pcSecond, c.pcSecond);
        // Made after the files are written, so that it finds them.
        PlatformInfo* info = pavoPlatformInfo_Create();
        ASSERT_NE(nullptr, info);
        SVersions v = Read(info);
        EXPECT_EQ(c.oExpected.uiFirmware, v.uiFirmware);
        EXPECT_EQ(c.oExpected.sFirmware, v.sFirmware);
        EXPECT_EQ(c.oExpected.uiPavo, v.uiPavo);
        EXPECT_EQ(c.oExpected.sPavo, v.sPavo);
        EXPECT_EQ(c.oExpected.uiKelos, v.uiKelos);
        EXPECT_EQ(c.oExpected.sKelos, v.sKelos);
        EXPECT_EQ(c.oExpected.sComplete, v.sComplete);
        EXPECT_EQ(0u, pavoPlatformInfo_Destroy(info));
    }
}

TEST(PlatformInfo, NoFilesGiveThirtyOneCharacters)
{
    SimPavoTempRoot root;
    PlatformInfo info;
    char buffer[64];
    EXPECT_EQ(0u, pavoPlatformInfo_GetCompleteVersion(&info, buffer, sizeof(buffer)));
    // Three times the 9 characters of "Not Found" and two separators of 2: 27 + 4 = 31.
    EXPECT_EQ(31u, strlen(buffer));
    EXPECT_STREQ("Not Found", info.GetCacheFileTag("NOTHING").CStr());
}

// A line longer than a piece (254 characters) is read in pieces; the first
// has no line feed, so its key gets an empty value, and the rest of the line
// is a piece of its own.
TEST(PlatformInfo, ALongLineIsReadInPieces)
{
    SimPavoTempRoot root;
    // The line has 5 + 300 = 305 characters. The first piece holds "PAVO=" and 249 of the 'v'; the
    // other 51 form a piece without '=', which is skipped. The next line is read as usual.
    root.Write(sc_pcFirst, "PAVO=" + std::string(300, 'v') + "\nKV5_DRIVERS=1\n");
    PlatformInfo info;
    // An empty text, not "Not Found": the key was seen, but its piece had no line feed.
    EXPECT_STREQ("", info.GetCacheFileTag("PAVO").CStr());
    EXPECT_STREQ("1", info.GetCacheFileTag("KV5_DRIVERS").CStr());
}

// Copies are always terminated: at most size - 1 characters and the NUL.
TEST(PlatformInfo, CopiesAtMostOneLessThanTheBufferAndTheTerminator)
{
    SimPavoTempRoot root;
    root.Write(sc_pcFirst, "KV5_DRIVERS=" + std::string(30, 'k') + "\nPAVO=" + std::string(25, 'p') +
                               "\nSTANDARD_FILE_SYSTEM=abcdefghijk\n");
    PlatformInfo info;
    char buffer[80];
    memset(buffer, '#', sizeof(buffer));
    // The size passed is 64 although the buffer has 80 bytes, so a write past the stated end would
    // show at buffer[64] without leaving the array.
    EXPECT_EQ(0u, pavoPlatformInfo_GetCompleteVersion(&info, buffer, 64));
    std::string complete = std::string(30, 'k') + "; " + std::string(25, 'p') + "; abcdefghijk";
    // 30 + 2 + 25 + 2 + 11 = 70, more than the 63 characters that fit beside the NUL.
    ASSERT_EQ(70u, complete.size());
    EXPECT_EQ(complete.substr(0, 63), std::string(buffer));
    EXPECT_EQ('#', buffer[64]);

    memset(buffer, '#', sizeof(buffer));
    // The value has 11 characters, so a size of 11 loses the last one to the NUL and a size of 12
    // is the first that holds it whole.
    EXPECT_EQ(0u, pavoPlatformInfo_GetKelosVersion(&info, buffer, 11));
    EXPECT_STREQ("abcdefghij", buffer);
    memset(buffer, '#', sizeof(buffer));
    EXPECT_EQ(0u, pavoPlatformInfo_GetKelosVersion(&info, buffer, 12));
    EXPECT_STREQ("abcdefghijk", buffer);
    memset(buffer, '#', sizeof(buffer));
    // With size 0 there is no room even for the NUL: nothing is written, yet the status is 0.
    EXPECT_EQ(0u, pavoPlatformInfo_GetKelosVersion(&info, buffer, 0));
    EXPECT_EQ('#', buffer[0]);
}

TEST(PlatformInfo, EntryPointsAcceptNull)
{
    char buffer[64] = "x";
    EXPECT_EQ(0u, pavoPlatformInfo_Destroy(nullptr));
    // A null object gives the same status 9 as an empty value and leaves the buffer as it was;
    // destroying null succeeds.
    EXPECT_EQ(9u, pavoPlatformInfo_GetFirmwareVersion(nullptr, buffer, sizeof(buffer)));
    EXPECT_STREQ("x", buffer);
}

// Other programs of the appliance find the flat entry points by name in the
// dynamic symbol table of the program that links the services.
TEST(PlatformInfo, EntryPointsAreInTheDynamicSymbolTable)
{
    // These are plain strings, so the compiler does not notice when an entry point is renamed or
    // loses its C linkage. The lookup below does.
    const char* const names[] = {
        "pavoPlatformInfo_Create",          "pavoPlatformInfo_Destroy",        "pavoPlatformInfo_GetFirmwareVersion",
        "pavoPlatformInfo_GetPavoVersion",  "pavoPlatformInfo_GetKelosVersion", "pavoPlatformInfo_GetCompleteVersion",
        "pavoNetConfig_Create",             "pavoNetConfig_Destroy",           "pavoNetConfig_SetIpConfig",
        "pavoNetConfig_GetIpConfig",        "pavoNetConfig_GetNetAdapterNetConfig",
    };
    for (const char* name : names)
    {
        SCOPED_TRACE(name);
        // RTLD_DEFAULT searches the running program and the libraries loaded with it. A function
        // linked into the program is found there if it is exported, so being linked in is not
        // enough.
        EXPECT_NE(nullptr, dlsym(RTLD_DEFAULT, name));
    }
}

} // namespace PlatformInfoTests
