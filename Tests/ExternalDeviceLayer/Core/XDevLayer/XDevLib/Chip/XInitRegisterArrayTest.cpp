// Register lists: building, look-up, masked writes to the register window and
// one-byte writes over an I2C session.
#include <gtest/gtest.h>

#include <string>

#include "MFCTypesTestSupport.h"
#include "SimI2cBus.h"
#include "SimRegFile.h"
#include "XInitRegisterArray.h"

namespace XInitRegisterArrayTests
{

// Counts how often the assertion text occurs in captured output, giving 0 when there is none. The
// tests use it to tell how many complaints a call raised besides the status it returned.
int CountReports(const std::string& out)
{
    int count = 0;
    // The search resumes one character past the last match, so each occurrence is counted once and
    // the loop ends at npos.
    for (size_t at = out.find("Assertion failed"); at != std::string::npos; at = out.find("Assertion failed", at + 1))
        ++count;
    return count;
}

// A second entry for an address is refused even though its value and mask differ, and the first
// stays untouched. Leaving out the mask gives 0xFFFFFFFF, the whole register.
TEST(XInitRegisterArrayTest, AddKeepsFirstEntryPerAddress)
{
    XInitRegisterArray array;
    EXPECT_EQ(LStatus_OK, array.AddRegister(0x1240, 1));
    EXPECT_EQ(LStatus_FAIL, array.AddRegister(0x1240, 2, 0xF));
    EXPECT_EQ(LStatus_OK, array.AddRegister(0x1244, 3, 0xF0));
    ASSERT_EQ(2, array.GetCount());
    unsigned int value = 0, mask = 0;
    EXPECT_EQ(LStatus_OK, array.GetRegister(0x1240, value, mask));
    EXPECT_EQ(1u, value);
    EXPECT_EQ(0xFFFFFFFFu, mask);
    EXPECT_EQ(LStatus_OK, array.GetRegister(0x1244, value, mask));
    EXPECT_EQ(3u, value);
    EXPECT_EQ(0xF0u, mask);
    EXPECT_EQ(LStatus_FAIL, array.GetRegister(0x1248, value, mask));
    SXInitRegister entry = {};
    EXPECT_FALSE(array.GetInitRegister(0x1248, entry));
}

// A register the list cannot grow for is not taken: LStatus_OUT_OF_MEMORY and
// the list as it was, not LStatus_OK for an entry that would never be written.
TEST(XInitRegisterArrayTest, ARegisterTheListCannotGrowForIsRefused)
{
    XInitRegisterArray array;
    ASSERT_EQ(LStatus_OK, array.AddRegister(0x1000, 0));
    CCountingAllocator allocator;
    // Set only after the first entry is in, so the refusal is met by a list that already holds
    // something.
    allocator.FailFrom(1);
    LStatus status = LStatus_OK;
    unsigned int address = 0x1000;
    int before = 0;
    // The bound ends the loop after at most 1024 additions, should the list never be refused room.
    std::string out;
    // The entries the storage already holds room for go in; the first that
    // needs it to grow is refused.
    while (status == LStatus_OK && address < 0x1000 + 4 * 1024)
    {
        // A fresh address each time: a repeated one would end the loop with LStatus_FAIL instead
        // of the refusal looked for.
        address += 4;
        // Taken ahead of every attempt, so after the loop it is the count just before the refused
        // one.
        before = array.GetCount();
        out = CaptureStdout([&] { status = array.AddRegister(address, 1); });
    }
    EXPECT_EQ(LStatus_OUT_OF_MEMORY, status);
    EXPECT_EQ(1, allocator.m_iFailed);
    EXPECT_EQ(before, array.GetCount());
    SXInitRegister entry = {};
    EXPECT_FALSE(array.GetInitRegister(address, entry));
    // The address one step back is the last one accepted, or 0x1000 itself if the very first
    // attempt was refused.
    EXPECT_TRUE(array.GetInitRegister(address - 4, entry));
    EXPECT_LE(1, CountReports(out));
}

// The size is in bytes and only whole entries are taken: 25 bytes give two entries, 11 give none.
// The third row repeats 0x10, so the full table also yields two.
TEST(XInitRegisterArrayTest, TableConstructionTruncatesAndReports)
{
    const SXInitRegister table[] = {{0x10, 1, 0xFFFFFFFF}, {0x14, 2, 0xFFFFFFFF}, {0x10, 3, 0xFFFFFFFF}};
    // Built before the capture starts, so anything it reports is not part of the total checked
    // below.
    XInitRegisterArray twoOf25(table, 25);
    EXPECT_EQ(2, twoOf25.GetCount());

    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    XInitRegisterArray duplicate(table, sizeof(table));
    XInitRegisterArray small(table, 11);
    XInitRegisterArray null(nullptr, 0);
    const std::string out = testing::internal::GetCapturedStdout() + testing::internal::GetCapturedStderr();
    EXPECT_EQ(2, duplicate.GetCount());
    EXPECT_EQ(0, small.GetCount());
    EXPECT_EQ(0, null.GetCount());
    EXPECT_EQ(1 + 1 + 2, CountReports(out));
}

TEST(XInitRegisterArrayTest, RegisterWindowWrites)
{
    SimRegFile regs;
    regs.Poke(0x1240, 0x12345678);
    regs.Poke(0x1244, 0xFFFFFFFF);
    // Only the bits under the mask change: (0x12345678 & ~0xF) | 0x5 = 0x12345675.
    EXPECT_EQ(LStatus_OK, XInitRegisterArray::WriteRegister(regs, {0x1240, 0x00000005, 0x0000000F}));
    EXPECT_EQ(0x12345675u, regs.Peek(0x1240));

    regs.ClearAccessLog();
    EXPECT_EQ(LStatus_OK, XInitRegisterArray::WriteRegister(regs, {0x1244, 0xA, 0xFFFFFFFF}));
    auto log = regs.GetAccessLog();
    ASSERT_EQ(1u, log.size()); // whole register: no read first
    EXPECT_TRUE(log[0].m_bWrite);
    EXPECT_EQ(0xAu, regs.Peek(0x1244));

    const SXInitRegister table[] = {{0x100, 1, 0xFFFFFFFF}, {0x104, 2, 0xFFFFFFFF}, {0x108, 3, 0xFFFFFFFF}};
    // The fault sits on the middle entry. Entries go out in table order, so 0x100 is already
    // written and stays written, while 0x108 is never reached.
    regs.InjectFault(0x104, LStatus_FAIL);
    EXPECT_EQ(LStatus_FAIL, XInitRegisterArray::WriteRegisters(regs, table, sizeof(table)));
    EXPECT_EQ(1u, regs.Peek(0x100));
    EXPECT_EQ(0u, regs.Peek(0x108)); // stopped at the failure
    regs.ClearFaults();

    // Captured only to keep the expected reports out of the test's output; the text is dropped.
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    EXPECT_EQ(LStatus_FAIL, XInitRegisterArray::WriteRegisters(regs, nullptr, 12));
    EXPECT_EQ(LStatus_FAIL, XInitRegisterArray::WriteRegisters(regs, table, 11));
    testing::internal::GetCapturedStderr();
    testing::internal::GetCapturedStdout();

    XInitRegisterArray array(table, sizeof(table));
    EXPECT_EQ(LStatus_OK, array.WriteRegisters(regs));
    EXPECT_EQ(3u, regs.Peek(0x108));
    regs.ClearAccessLog();
    // An address that is not in the list fails before the register window is touched.
    EXPECT_EQ(LStatus_FAIL, array.WriteRegisterFromAddress(regs, 0x200));
    EXPECT_TRUE(regs.GetAccessLog().empty());
    // An empty list has nothing to write and counts as success.
    EXPECT_EQ(LStatus_OK, XInitRegisterArray().WriteRegisters(regs));

    // A masked entry whose read fails writes nothing.
    regs.InjectFault(0x300, LStatus_FAIL, 1);
    regs.ClearAccessLog();
    EXPECT_EQ(LStatus_FAIL, XInitRegisterArray::WriteRegister(regs, {0x300, 1, 1}));
    EXPECT_TRUE(regs.GetWriteLog().empty());
}

// The session object and the device are built from references to the members above them, so the
// declaration order matters. Each test gets a new fixture, so the open and close counts start
// afresh.
struct I2cFixture : testing::Test
{
    SimI2cBus m_oBus;
    SimI2cRegDevice m_oChip{1};
    SimI2c m_oI2c{m_oBus};
    XI2cDev m_oDev{m_oI2c, 0xCA, 1};

    void SetUp() override { m_oBus.Attach(0xCA, m_oChip); }
};

// Unlike the register window, where a full mask skips the read, the I2C path reads the old byte
// even for 0xFFFFFFFF.
TEST_F(I2cFixture, FullMaskEntryReadsBeforeWriting)
{
    m_oChip.Poke(0x10, 0x3C);
    const SXInitRegister table[] = {{0x10, 0x80, 0xFFFFFFFF}};
    EXPECT_EQ(LStatus_OK, XInitRegisterArray::WriteRegisters(m_oDev, table, sizeof(table)));
    EXPECT_EQ(0x80, m_oChip.Peek(0x10));
    auto log = m_oBus.GetLog();
    // Stops the test here if the log is too short for the indexing that follows.
    ASSERT_GE(log.size(), 3u);
    EXPECT_FALSE(log[0].IsRead()); // register number
    EXPECT_TRUE(log[1].IsRead());  // old value
    EXPECT_FALSE(log.back().IsRead());
    // The register number and the new byte travel in a single transfer.
    EXPECT_EQ((std::vector<uint8_t>{0x10, 0x80}), log.back().m_aucBytes);
    EXPECT_EQ(1, m_oI2c.GetOpenCalls());
    EXPECT_EQ(1, m_oI2c.GetCloseCalls());
}

// Worked through: 0x01 becomes (0xF0 & ~0x0F) | 0x05 = 0xF5. For 0x02 the value 0x1A0 is cut to
// 0xA0, giving (0x0F & ~0xF0) | 0xA0 = 0xAF.
TEST_F(I2cFixture, MaskedListInOneSessionAndStopsAtFailure)
{
    m_oChip.Poke(0x01, 0xF0);
    m_oChip.Poke(0x02, 0x0F);
    XInitRegisterArray array;
    array.AddRegister(0x01, 0x05, 0x0F);
    array.AddRegister(0x02, 0x1A0, 0xF0); // above a byte: reported, low byte written
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    EXPECT_EQ(LStatus_OK, array.WriteRegisters(m_oDev));
    const std::string out = testing::internal::GetCapturedStdout() + testing::internal::GetCapturedStderr();
    EXPECT_EQ(1, CountReports(out));
    EXPECT_EQ(0xF5, m_oChip.Peek(0x01));
    EXPECT_EQ(0xAF, m_oChip.Peek(0x02));
    EXPECT_EQ(1, m_oI2c.GetOpenCalls());

    m_oChip.SetAbsent(true);
    EXPECT_EQ(LStatus_FAIL, array.WriteRegisters(m_oDev));
    // The session is closed on the failure path too, so opens and closes still balance.
    EXPECT_EQ(m_oI2c.GetOpenCalls(), m_oI2c.GetCloseCalls());
}


} // namespace XInitRegisterArrayTests
