// The EDID microcontroller's DDC view and override store: reads and writes
// of the default EDID with their segment selection and load, the override
// size scan, override writes segment by segment, deletion, and the refusals
// of old firmware.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "EdidMicroControllerBoard.h"
#include "MessageCapture.h"
#include "XI2cEdidEepromMC.h"

namespace XI2cEdidEepromMCTests
{

// One entry per command, in the order sent, the command byte first and its arguments after it.
// Comparing two lists therefore checks order, count and every argument at once.
typedef std::vector<std::vector<uint8_t>> CCommands;

// Port 1 tells a port argument from the 0x00 of the default selection, and its hot plug line is
// bit 1: 0x0F without 0x02 is the 0x0D of a load. It has to be constexpr, since braced uint8_t
// lists take an unsigned int only as a constant that fits.
constexpr unsigned int sc_uiPort = 1;

// Bytes that are neither 0x00 nor 0xFF.
std::vector<uint8_t> Pattern(unsigned int size, uint8_t seed)
{
    // Values run from 1 to 254: seed 7 gives 8, 11, 14 and so on. The step of 3 repeats only after
    // 254 bytes, so the two 128-byte halves of a 256-byte pattern differ at each offset and a read
    // of the wrong half shows.
    std::vector<uint8_t> bytes(size);
    for (unsigned int i = 0; i < size; ++i)
        bytes[i] = static_cast<uint8_t>((seed + i * 3) % 254 + 1);
    return bytes;
}

// Both pointers are null until Build() has run, so each test calls it before anything else.
class XI2cEdidEepromMCTest : public EdidMicroControllerBoard
{
protected:
    // The defaults give a store of 2 x 128 = 256 bytes on a build that supports overrides. It
    // returns void because ASSERT_TRUE leaves the function with a plain return.
    void Build(std::vector<uint8_t> build = {0x02, 0x01, 0x05, 0x00}, uint8_t segments = 2, uint16_t size = 128)
    {
        m_oMc.SetBuild(build);
        m_oMc.SetConfig(segments, size);
        m_poMc = Make(sc_uiPort);
        ASSERT_TRUE(m_poMc->IsValid());
        m_poDdc.reset(new XI2cEdidEepromMC(m_oServices, "DDC_I2c1_0", *m_poMc, 0xA0, m_oI2c));
        ASSERT_TRUE(m_poDdc->IsValid());
        // All four lines start high, so a load of port 1 shows up as 0x0D and then 0x0F.
        m_oMc.SetHpdLines(0x0F);
        // Both logs are emptied last, so tests see only the traffic of their own calls.
        m_oMc.ClearLog();
        m_oBus.ClearLog();
    }

    // A load of port 1's segment (hot plug low, load, high).
    static CCommands Load(uint8_t segment) { return {{0x10, 0x0D}, {0x50, sc_uiPort, segment}, {0x10, 0x0F}}; }
    // Joins the parts in order into one flat list. Passing the list built so far as the first part
    // lets a loop append to it.
    static CCommands Concat(std::initializer_list<CCommands> parts)
    {
        CCommands all;
        for (const CCommands& part : parts)
            all.insert(all.end(), part.begin(), part.end());
        return all;
    }

    // Declared before m_poDdc, so it is destroyed after the object that was built on it.
    std::unique_ptr<XDevEdidMicroController> m_poMc;
    std::unique_ptr<XI2cEdidEepromMC> m_poDdc;
};

TEST_F(XI2cEdidEepromMCTest, ConstructionTakesTheHotPlugPin)
{
    Build();
    EXPECT_EQ(m_poMc->GetHpdOutIo(), m_poDdc->GetHpdOutIoPin());
    EXPECT_EQ(100000u, m_poDdc->GetMaxFreqInHz());
    EXPECT_EQ("DDC_I2c1_0", std::string(m_poDdc->GetName()));
    EXPECT_EQ(LStatus_OK, m_poDdc->IsEdidOverrideSupported());
}

TEST_F(XI2cEdidEepromMCTest, ReadsTheDefaultEdidOfThePort)
{
    Build();
    m_oMc.DefaultEdid(sc_uiPort) = Pattern(256, 7);
    unsigned int session = 0;
    // The request for 400000 Hz is cut to the 100000 Hz maximum.
    ASSERT_EQ(LStatus_OK, m_poDdc->Open(session, 400000, 20000));
    EXPECT_EQ(100000u, m_oI2c.GetLastFrequency());
    EXPECT_EQ(1, m_poDdc->GetDdcOpenCount());
    std::vector<uint8_t> edid(128);
    // Sub-address 128 with 128 bytes is the upper half of the 256-byte pattern. Any status from 0
    // up counts as success.
    EXPECT_LE(0, m_poDdc->Read(session, 0xA0, 1, 128, edid.data(), 128));
    EXPECT_EQ(std::vector<uint8_t>(m_oMc.DefaultEdid(sc_uiPort).begin() + 128, m_oMc.DefaultEdid(sc_uiPort).end()),
              edid);
    // The session is still open here: the port's selection is already undone by the end of the
    // read, not by Close().
    EXPECT_EQ((CCommands{{0x20, sc_uiPort, 0x00}, {0x20, 0x00, 0x00}}), Commands());

    m_oMc.ClearLog();
    // 0xA2 is not the address this object was built with; the read fails without a command, and
    // the session stays usable for Close().
    EXPECT_EQ(LStatus_FAIL, m_poDdc->Read(session, 0xA2, 1, 0, edid.data(), 8));
    EXPECT_TRUE(Commands().empty());
    EXPECT_EQ(LStatus_OK, m_poDdc->Close(session));
    EXPECT_EQ(0, m_poDdc->GetDdcOpenCount());
}

TEST_F(XI2cEdidEepromMCTest, AWriteOutsideOverrideEndsWithTheDefaultSegmentAndALoad)
{
    Build();
    const std::vector<uint8_t> edid = Pattern(128, 3);
    unsigned int session = 0;
    ASSERT_EQ(LStatus_OK, m_poDdc->Open(session, 100000, 20000));
    EXPECT_LE(0, m_poDdc->Write(session, 0xA0, 1, 0, edid.data(), 128));
    EXPECT_EQ(LStatus_OK, m_poDdc->Close(session));
    EXPECT_EQ(edid,
              std::vector<uint8_t>(m_oMc.DefaultEdid(sc_uiPort).begin(), m_oMc.DefaultEdid(sc_uiPort).begin() + 128));
    // The selection goes back to the default before the load, which names port 1 and segment 0
    // itself.
    EXPECT_EQ(Concat({{{0x20, sc_uiPort, 0x00}, {0x20, 0x00, 0x00}}, Load(0x00)}), Commands());
    const auto writes = m_oMc.GetEdidWrites();
    ASSERT_EQ(1u, writes.size());
    EXPECT_FALSE(writes[0].m_bOverride);
}

TEST_F(XI2cEdidEepromMCTest, RefusedWrites)
{
    Build();
    const unsigned char data[4] = {1, 2, 3, 4};
    // Session 0 was never opened. The refusal also prints a message that carries the source file's
    // name.
    std::string out = Captured([&] { EXPECT_EQ(LStatus_FAIL, m_poDdc->Write(0, 0xA0, 1, 0, data, 4)); });
    EXPECT_NE(std::string::npos, out.find("XI2cEdidEepromMC.cpp("));
    unsigned int session = 0;
    ASSERT_EQ(LStatus_OK, m_poDdc->Open(session, 100000, 20000));
    // Drops whatever Open() sent, so the empty log below speaks for the two writes alone.
    m_oBus.ClearLog();
    EXPECT_EQ(LStatus_FAIL, m_poDdc->Write(session, 0xA2, 1, 0, data, 4));
    // A write of no bytes is a success that does not touch the bus.
    EXPECT_EQ(LStatus_OK, m_poDdc->Write(session, 0xA0, 1, 0, data, 0));
    EXPECT_TRUE(m_oBus.GetLog().empty());
    EXPECT_EQ(LStatus_OK, m_poDdc->Close(session));
}

// The size is the offset where the first run of at least 128 blank bytes begins, or the full 256
// if there is none. The run may start anywhere, not just on a segment boundary.
TEST_F(XI2cEdidEepromMCTest, OverrideSizeEndsAtASegmentOfBlankBytes)
{
    // The pattern holds neither blank value, so the only runs are the ones each case plants.
    const std::vector<uint8_t> data = Pattern(256, 9);
    const struct
    {
        const char* m_szCase;
        std::vector<uint8_t> m_aucArea;
        unsigned int m_uiSize;
    } cases[] = {
        {"bytes 128-255 0xFF",
         [&]
         {
             auto a = data;
             // Exactly 128 blank bytes, the shortest run that ends the scan.
             std::fill(a.begin() + 128, a.end(), 0xFF);
             return a;
         }(),
         128},
        {"no blank run", data, 256},
        {"blank from byte 100",
         [&]
         {
             auto a = data;
             // 156 blank bytes of the other blank value, starting inside segment 0.
             std::fill(a.begin() + 100, a.end(), 0x00);
             return a;
         }(),
         100},
        {"run of 127 only",
         [&]
         {
             auto a = data;
             // Bytes 129 to 255 are 127 blanks, one too few, so they count as data.
             std::fill(a.begin() + 129, a.end(), 0xFF);
             return a;
         }(),
         256},
        {"empty store", std::vector<uint8_t>(256, 0xFF), 0},
    };
    Build();
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.m_szCase);
        m_oMc.OverrideArea(sc_uiPort) = c.m_aucArea;
        m_oMc.ClearLog();
        // A start value that no case expects, so an output left unwritten cannot pass, not even
        // for the empty store.
        unsigned int size = 12345;
        EXPECT_EQ(LStatus_OK, m_poDdc->GetEdidOverrideSize(size));
        EXPECT_EQ(c.m_uiSize, size);
        // The override store's segment 0, then the default again.
        EXPECT_EQ((CCommands{{0x20, 0x80 | sc_uiPort, 0x00}, {0x20, 0x00, 0x00}}), Commands());
    }
}

TEST_F(XI2cEdidEepromMCTest, GetEdidOverrideReadsTheAreaFromTheOverrideStore)
{
    Build();
    m_oMc.OverrideArea(sc_uiPort) = Pattern(256, 5);
    std::vector<uint8_t> got(256);
    EXPECT_EQ(LStatus_OK, m_poDdc->GetEdidOverride(256, got.data()));
    EXPECT_EQ(m_oMc.OverrideArea(sc_uiPort), got);
    // The caller opens no session, so the call has to close the one it uses itself, on success
    // too.
    EXPECT_EQ(0, m_poDdc->GetDdcOpenCount());
    EXPECT_EQ(0, m_oI2c.GetOpenCount());
}

// Sizes that are not whole segments used to lose their tail, and sizes beyond
// the store were written as far as they went.
TEST_F(XI2cEdidEepromMCTest, SetEdidOverrideWritesAndLoadsEverySegment)
{
    // The limit is segments times segment size: 300 bytes fit 3 x 128 = 384 as 128 + 128 + 44, but
    // not 2 x 128 = 256. A short last segment is written at its own length, without padding.
    const struct
    {
        const char* m_szCase;
        uint8_t m_ucSegments;
        unsigned int m_uiSize;
        LStatus m_eResult;
        std::vector<unsigned int> m_auiWritten; // bytes per segment
    } cases[] = {
        {"256 in 2 x 128", 2, 256, LStatus_OK, {128, 128}},
        {"100 in 2 x 128", 2, 100, LStatus_OK, {100}},
        {"300 in 3 x 128: the tail too", 3, 300, LStatus_OK, {128, 128, 44}},
        {"300 in 2 x 128: refused", 2, 300, LStatus_INVALID_PARAM, {}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.m_szCase);
        // A rebuild per case also starts from an empty write record, which the exact count below
        // relies on.
        Build({0x02, 0x01, 0x05, 0x00}, c.m_ucSegments, 128);
        const std::vector<uint8_t> data = Pattern(c.m_uiSize, 1);
        LStatus status = LStatus_OK;
        Captured([&] { status = m_poDdc->SetEdidOverride(c.m_uiSize, data.data()); });
        EXPECT_EQ(c.m_eResult, status);

        CCommands expected;
        const auto writes = m_oMc.GetEdidWrites();
        // Fatal, because the loop indexes writes by the expected count.
        ASSERT_EQ(c.m_auiWritten.size(), writes.size());
        for (uint8_t segment = 0; segment < c.m_auiWritten.size(); ++segment)
        {
            // Each segment is loaded before the next one is selected. Segment 1 gives {0x20, 0x81,
            // 1}, {0x10, 0x0D}, {0x50, 1, 1}, {0x10, 0x0F}: bit 0x80 marks the override store in
            // the selection only, and no return to the default follows.
            expected = Concat({expected, {{0x20, 0x80 | sc_uiPort, segment}}, Load(segment)});
            EXPECT_TRUE(writes[segment].m_bOverride);
            EXPECT_EQ(segment, writes[segment].m_ucSegment);
            EXPECT_EQ(c.m_auiWritten[segment], writes[segment].m_aucData.size());
        }
        EXPECT_EQ(expected, Commands());
        if (LSUCCESS(c.m_eResult))
        {
            EXPECT_EQ(data, std::vector<uint8_t>(m_oMc.OverrideArea(sc_uiPort).begin(),
                                                 m_oMc.OverrideArea(sc_uiPort).begin() + c.m_uiSize));
        }
        else
        {
            // The size is checked before anything is sent, so a refusal leaves no half-written
            // override.
            EXPECT_TRUE(m_oBus.GetLog().empty());
        }
        EXPECT_EQ(0, m_poDdc->GetDdcOpenCount());
    }
}

// The segment size comes from the microcontroller: a segment that a one-byte
// sub-address cannot reach past its first 256 bytes is refused before any
// transfer, never stored wrapped over its first half.
TEST_F(XI2cEdidEepromMCTest, AnOverrideSegmentBeyondTheSubAddressIsRefusedBeforeAnyTransfer)
{
    // 512 bytes fit the 2 x 512 = 1024 of this store, so only the segment size can be the reason
    // for the refusal.
    Build({0x02, 0x01, 0x05, 0x00}, 2, 512);
    const std::vector<uint8_t> before = m_oMc.OverrideArea(sc_uiPort);
    const std::vector<uint8_t> data = Pattern(512, 9);
    LStatus status = LStatus_OK;
    Captured([&] { status = m_poDdc->SetEdidOverride(512, data.data()); });
    EXPECT_EQ(LStatus_INVALID_PARAM, status);
    EXPECT_TRUE(m_oMc.GetEdidWrites().empty());
    EXPECT_TRUE(m_oBus.GetLog().empty());
    EXPECT_EQ(before, m_oMc.OverrideArea(sc_uiPort));
    EXPECT_EQ(0, m_poDdc->GetDdcOpenCount());
}

// An override operation steers only its own transfers: another thread's read
// while the override loads a segment (its hot-plug hold, a sleep the test
// holds) is served the port's default EDID.
TEST_F(XI2cEdidEepromMCTest, AnotherThreadsReadDuringAnOverrideGetsTheDefaultEdid)
{
    Build();
    // Seeds 7 and 1 differ at each offset, so bytes from the wrong store cannot pass for the right
    // ones.
    m_oMc.DefaultEdid(sc_uiPort) = Pattern(256, 7);
    const std::vector<uint8_t> data = Pattern(256, 1);
    // Set before the thread starts, so that it stops at its very first sleep.
    m_oClock.HoldSleeps();
    LStatus overrideStatus = LStatus_FAIL;
    std::thread overrider([&] { overrideStatus = m_poDdc->SetEdidOverride(256, data.data()); });
    m_oClock.WaitForHeldSleeps(1); // the wait after segment 0's write, its session open
    m_oClock.Step();               // session closed, segment 0's load holding the hot plug low

    unsigned int session = 0;
    ASSERT_EQ(LStatus_OK, m_poDdc->Open(session, 100000, 1000));
    std::vector<uint8_t> edid(128);
    const LStatus read = m_poDdc->Read(session, 0xA0, 1, 0, edid.data(), 128);
    m_poDdc->Close(session);
    // Has to come before the join: the other thread still sits in a held sleep and would never
    // finish. Its status is read only after the join.
    m_oClock.ReleaseSleeps();
    overrider.join();
    EXPECT_LE(0, read);
    EXPECT_EQ(std::vector<uint8_t>(m_oMc.DefaultEdid(sc_uiPort).begin(), m_oMc.DefaultEdid(sc_uiPort).begin() + 128),
              edid);
    EXPECT_EQ(LStatus_OK, overrideStatus);
    EXPECT_EQ(data, m_oMc.OverrideArea(sc_uiPort));
}

TEST_F(XI2cEdidEepromMCTest, DeleteServesTheDefaultAgain)
{
    Build();
    EXPECT_EQ(LStatus_OK, m_poDdc->DeleteEdidOverride());
    // Deleting takes a selection of the default and one load; the override store is not even
    // selected.
    EXPECT_EQ(Concat({{{0x20, 0x00, 0x00}}, Load(0x00)}), Commands());
}

TEST_F(XI2cEdidEepromMCTest, OldFirmwareRefusesEveryOverrideOperation)
{
    // The leading 0x01 is enough for a refusal, however high the bytes after it.
    Build({0x01, 0xFF, 0xFF, 0xFF});
    unsigned char data[128] = {};
    unsigned int size = 0;
    EXPECT_EQ(LStatus_FAIL, m_poDdc->IsEdidOverrideSupported());
    EXPECT_EQ(LStatus_FAIL, m_poDdc->GetEdidOverrideSize(size));
    EXPECT_EQ(LStatus_FAIL, m_poDdc->GetEdidOverride(128, data));
    // 128 bytes would fit the 2 x 128 store, so the refusal comes from the build and not from the
    // size.
    EXPECT_EQ(LStatus_FAIL, m_poDdc->SetEdidOverride(128, data));
    EXPECT_EQ(LStatus_FAIL, m_poDdc->DeleteEdidOverride());
    EXPECT_TRUE(m_oBus.GetLog().empty());
}


} // namespace XI2cEdidEepromMCTests
