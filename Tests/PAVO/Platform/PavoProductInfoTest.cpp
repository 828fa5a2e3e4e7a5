// The product-information block built from the identification files under a
// temporary root and handed to the stand-in server channel, and the
// maintenance reboot's marker and hook.
#include "AurivoxStandIn.h"
#include "PavoProductInfo.h"
#include "SimPavoAppliance.h"

#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>
#include <vector>

namespace PavoProductInfoTests
{

using Bytes = std::vector<uint8_t>;

// The block needs this first file; the second is optional, and its lines follow those of the
// first.
const char* const sc_pcFirst = "/etc/device/info1.gg";
const char* const sc_pcSecond = "/rw/firmware/info3.gg";

// These 8 bytes open a block, so the first record starts at offset 8.
Bytes Header()
{
    return {'Q', 'R', 'T', 0x00, '.', 'A', 0x00, 0x09};
}

// Two fixed bytes, a length, the text and a NUL. The length counts the NUL: "A:1" gives 4, and the
// whole record takes 7 bytes. As it is one byte, the text can have at most 254 characters.
Bytes Record(const std::string& text)
{
    Bytes r = {0x01, 0x80, static_cast<uint8_t>(text.size() + 1)};
    for (const char c : text)
        r.push_back(static_cast<uint8_t>(c));
    r.push_back(0x00);
    return r;
}

// Header, records, "TT" and the checksum that makes the bytes add up to 0.
Bytes Block(const std::vector<std::string>& lines)
{
    Bytes b = Header();
    for (const std::string& line : lines)
    {
        Bytes r = Record(line);
        b.insert(b.end(), r.begin(), r.end());
    }
    b.push_back('T');
    b.push_back('T');
    uint8_t sum = 0;
    for (uint8_t byte : b)
        sum = static_cast<uint8_t>(sum + byte);
    // With a sum of 0 this gives 0x100, which the cast turns into 0, so that case needs no branch
    // of its own.
    b.push_back(static_cast<uint8_t>(0x100 - sum));
    return b;
}

// A failed build gives an empty list, which cannot be mistaken for a block, since even one without
// records has a header, "TT" and a checksum.
Bytes Build()
{
    uint8_t block[PavoProductInfo::sc_uiBlockSize];
    uint32_t size = 0;
    if (!PavoProductInfo::BuildBlock(block, size))
        return {};
    return Bytes(block, block + size);
}

// Lines of n characters "L<i>=" padded with 'x' to that length.
std::string Line(int i, size_t n)
{
    // resize would also cut, so n must not be shorter than the "L<i>=" in front.
    std::string line = "L" + std::to_string(i) + "=";
    line.resize(n, 'x');
    return line;
}


TEST(PavoProductInfo, BuildsTheBlockFromBothFiles)
{
    struct SCase
    {
        const char* pcName;
        std::string sFirst;
        const char* pcSecond; // null: no file
        Bytes oBlock;
    };
    // Read in pieces of 254 and 46 characters, which become two records. 254 and the NUL make 255,
    // the largest length one byte can hold.
    const std::string longLine(300, 'a');
    // The first block is spelled out, so the helper Block is not the sole source of expected
    // bytes. Its first ten bytes add up to 535, which is 23 modulo 256, and 256 - 23 = 233 = 0xE9.
    const SCase cases[] = {
        {"an empty first file", "", nullptr, Bytes{'Q', 'R', 'T', 0, '.', 'A', 0, 9, 'T', 'T', 0xE9}},
        {"one line, its first '=' made ':'", "SERIAL=123\n", nullptr, Block({"SERIAL:123"})},
        {"only the first '='", "A=B=C\n", nullptr, Block({"A:B=C"})},
        {"a line starting with '='", "=x\n", nullptr, Block({":x"})},
        {"an empty line", "\n", nullptr, Block({""})},
        {"a last line without line feed", "A=1\nB=2", nullptr, Block({"A:1", "B:2"})},
        {"the second file follows", "A=1\n", "B=2\nC=3\n", Block({"A:1", "B:2", "C:3"})},
        {"a 300-character line in the pieces fgets gives", longLine + "\n", nullptr,
         Block({std::string(254, 'a'), std::string(46, 'a')})},
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.pcName);
        // A new root for each case, so a second file written by one case is not found by the next.
        SimPavoTempRoot root;
        root.Write(sc_pcFirst, c.sFirst);
        if (c.pcSecond != nullptr)
            root.Write(sc_pcSecond, c.pcSecond);
        EXPECT_EQ(c.oBlock, Build());
    }
    // Checks the spelled-out bytes themselves: 535 + 233 = 768, three times 256, so the sum in one
    // byte is 0.
    const Bytes empty = Bytes{'Q', 'R', 'T', 0, '.', 'A', 0, 9, 'T', 'T', 0xE9};
    uint8_t sum = 0;
    for (uint8_t byte : empty)
        sum = static_cast<uint8_t>(sum + byte);
    EXPECT_EQ(0, sum);
}

// Records are taken while their text ends by offset 4093: a line that would
// pass it is skipped, a later shorter one that fits is still taken, and the
// block never passes 4096 bytes.
TEST(PavoProductInfo, TakesLinesUntilTheNextWouldPassTheEnd)
{
    SimPavoTempRoot root;
    // 16 records of 3 + 251 bytes end at offset 8 + 16 * 254 = 4072.
    std::string content;
    std::vector<std::string> kept;
    for (int i = 0; i < 16; ++i)
    {
        content += Line(i, 250) + "\n";
        kept.push_back(Line(i, 250));
    }
    // 4072 + 3 + 20 = 4095 > 4093: skipped. 4072 + 3 + 18 = 4093: taken.
    content += Line(16, 19) + "\n";
    content += Line(17, 17) + "\n";
    kept.push_back(Line(17, 17));
    // Nothing more fits: 4093 + 3 + 1 > 4093.
    content += "\n";
    root.Write(sc_pcFirst, content);
    // Done after the file content is put together: the file keeps its '=', and the expected
    // records get the ':' that the build puts in place of the first one.
    for (std::string& line : kept)
        line[line.find('=')] = ':';
    Bytes block = Build();
    EXPECT_EQ(Block(kept), block);
    // The records end at 4093, and "TT" and the checksum fill the last 3 bytes. That is why 4093
    // is the limit for text.
    EXPECT_EQ(4096u, block.size());
}

TEST(PavoProductInfo, WithoutTheFirstFileNothingReachesTheChannel)
{
    SimPavoTempRoot root;
    root.Write(sc_pcSecond, "B=2\n");
    uint8_t block[PavoProductInfo::sc_uiBlockSize];
    // A value no build would leave by chance, to show that a failed build does not touch size.
    uint32_t size = 77;
    EXPECT_FALSE(PavoProductInfo::BuildBlock(block, size));
    EXPECT_EQ(77u, size);

    // No device object lies behind this address; it is just a value to pass along and to count
    // channels by.
    LDEVICE_OBJECT* device = reinterpret_cast<LDEVICE_OBJECT*>(0x1000);
    PavoProductInfo info;
    // This status means that the block could not be built. It comes before a channel is made, and
    // DestroyChannel without a channel still returns 0.
    EXPECT_EQ(0xFFFFFFFFu, info.InitSharedMemory(device));
    EXPECT_EQ(nullptr, info.Channel());
    EXPECT_EQ(0u, AurivoxStandIn_ChannelCount(device));
    EXPECT_EQ(0, info.DestroyChannel());
}

// The block goes to a channel of its own, which is kept until shutdown and
// then destroyed.
TEST(PavoProductInfo, HandsTheBlockToItsOwnChannelAndKeepsIt)
{
    SimPavoTempRoot root;
    root.Write(sc_pcFirst, "SERIAL=123\n");
    LDEVICE_OBJECT* device = reinterpret_cast<LDEVICE_OBJECT*>(0x2000);
    PavoProductInfo info;
    EXPECT_EQ(0u, info.InitSharedMemory(device));
    // The object holds the channel from here until DestroyChannel, which also clears the pointer.
    ASSERT_NE(nullptr, info.Channel());
    EXPECT_EQ(1u, AurivoxStandIn_ChannelCount(device));
    EXPECT_EQ(Block({"SERIAL:123"}), AurivoxStandIn_ProductInfo(info.Channel()));
    EXPECT_EQ(0, info.DestroyChannel());
    EXPECT_EQ(nullptr, info.Channel());
    EXPECT_EQ(0u, AurivoxStandIn_ChannelCount(device));
}

TEST(PavoProductInfo, AChannelThatCannotBeMadeGivesItsStatus)
{
    SimPavoTempRoot root;
    root.Write(sc_pcFirst, "A=1\n");
    PavoProductInfo info;
    // The file is there, so the block can be built and the null device is what fails. The
    // channel's own status comes back, not the 0xFFFFFFFF of a missing block.
    EXPECT_EQ(static_cast<uint32_t>(LStatus_INVALID_PARAM), info.InitSharedMemory(nullptr));
    EXPECT_EQ(nullptr, info.Channel());
}

// ---------------------------------------------------------------------------
// Maintenance reboot

TEST(PavoMaintenanceReboot, MakesTheMarkerThenStartsTheRestartOnce)
{
    SimPavoTempRoot root;
    // The reboot makes the marker file but not its folder, so the folder has to exist beforehand.
    root.MakeFolder("/rw/boot");
    EXPECT_TRUE(PavoMaintenance_Reboot());
    EXPECT_TRUE(root.Exists("/rw/boot/mm"));
    struct stat info;
    ASSERT_EQ(0, stat(root.Path("/rw/boot/mm").c_str(), &info));
    EXPECT_EQ(0, info.st_size);
    EXPECT_EQ(1u, SimPavoAppliance::RebootCount());
}

TEST(PavoMaintenanceReboot, AnExistingMarkerIsTruncated)
{
    SimPavoTempRoot root;
    root.Write("/rw/boot/mm", "old content");
    EXPECT_TRUE(PavoMaintenance_Reboot());
    struct stat info;
    ASSERT_EQ(0, stat(root.Path("/rw/boot/mm").c_str(), &info));
    // The 11 old bytes are gone: the marker counts by being there and is left empty.
    EXPECT_EQ(0, info.st_size);
}

TEST(PavoMaintenanceReboot, WithoutMarkerNoRestartIsAsked)
{
    SimPavoTempRoot root; // no "/rw/boot" folder: the marker cannot be made
    EXPECT_FALSE(PavoMaintenance_Reboot());
    // The marker comes first, and without it the restart is not even tried.
    EXPECT_EQ(0u, SimPavoAppliance::RebootCount());
}

TEST(PavoMaintenanceReboot, ARestartThatCannotStartIsReportedAndKeepsTheMarker)
{
    SimPavoTempRoot root;
    root.MakeFolder("/rw/boot");
    // The restart is still asked for once, but it reports failure. The marker made before it is
    // not taken back.
    SimPavoAppliance::SetRebootResult(false);
    EXPECT_FALSE(PavoMaintenance_Reboot());
    EXPECT_TRUE(root.Exists("/rw/boot/mm"));
    EXPECT_EQ(1u, SimPavoAppliance::RebootCount());
}

} // namespace PavoProductInfoTests
