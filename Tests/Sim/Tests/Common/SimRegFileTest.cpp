// The simulated register window and memory aperture.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "SimClock.h"
#include "SimRegFile.h"

namespace
{

// Checks a simulated 64 KiB register window and a memory aperture that must be mapped before use.
// Read and Write take the full path: range check, injected faults, read-only and
// write-one-to-clear bits, hooks and the access log. Peek and Poke reach the stored value directly
// and leave no log entry, so the tests use them to set up and inspect state. Delayed values follow
// a SimClock that the test advances by hand.
TEST(SimRegFileTest, PlainRegistersAreLittleEndianMemory)
{
    SimRegFile regs(3);
    EXPECT_EQ(3u, regs.m_uiRevision);
    EXPECT_EQ(0x10000u, regs.GetSize());

    EXPECT_EQ(LStatus_OK, regs.Write(0x100u, 0x44332211u));
    unsigned char byte = 0;
    // 0x44332211 is stored as 11 22 33 44 from 0x100 up, so offset 0x102 holds 0x33.
    EXPECT_EQ(LStatus_OK, regs.Read(0x102u, byte));
    EXPECT_EQ(0x33, byte);
    EXPECT_EQ(LStatus_OK, regs.Write(0x101u, static_cast<unsigned char>(0xAA)));
    EXPECT_EQ(0x4433AA11u, regs.Peek(0x100));

    // Unaligned 32-bit access spans two registers.
    regs.Poke(0x200, 0x04030201);
    regs.Poke(0x204, 0x08070605);
    unsigned int value = 0;
    // Takes 03 04 from the first register and 05 06 from the second, which gives 0x06050403.
    EXPECT_EQ(LStatus_OK, regs.Read(0x202u, value));
    EXPECT_EQ(0x06050403u, value);

    unsigned char block[6] = {};
    EXPECT_EQ(LStatus_OK, regs.Read(0x201u, block, 6u));
    EXPECT_EQ(std::vector<unsigned char>({2, 3, 4, 5, 6, 7}), std::vector<unsigned char>(block, block + 6));
}

TEST(SimRegFileTest, RangeRulesMatchTheChipAccessor)
{
    SimRegFile regs;
    unsigned char buffer[32] = {};
    unsigned int value = 0;
    unsigned char byte = 0;
    // The accesses run while the table is being built, in row order; the loop below only compares.
    // A single access may end exactly at 0x10000 (0xFFFC + 4), but a block must end below it: 16
    // bytes at 0xFFF0 fail and at 0xFFEF pass. The huge block guards against wrapping, since 0x10
    // + 0xFFFFFFF8 is 8 in 32 bits and would look in range.
    struct
    {
        const char* szWhat;
        LStatus eResult;
        LStatus eExpected;
    } cases[] = {
        {"read32 0xFFFC", regs.Read(0xFFFCu, value), LStatus_OK},
        {"read32 0xFFFD", regs.Read(0xFFFDu, value), LStatus_INVALID_PARAM},
        {"read32 0xFFFFFFFF", regs.Read(0xFFFFFFFFu, value), LStatus_INVALID_PARAM},
        {"read8 0xFFFF", regs.Read(0xFFFFu, byte), LStatus_OK},
        {"read8 0x10000", regs.Read(0x10000u, byte), LStatus_INVALID_PARAM},
        {"block 16 at 0xFFF0", regs.Read(0xFFF0u, buffer, 16u), LStatus_INVALID_PARAM},
        {"block 16 at 0xFFEF", regs.Read(0xFFEFu, buffer, 16u), LStatus_OK},
        {"block huge", regs.Read(0x10u, buffer, 0xFFFFFFF8u), LStatus_INVALID_PARAM},
        {"write32 0xFFFD", regs.Write(0xFFFDu, 1u), LStatus_INVALID_PARAM},
        {"write8 0xFFFF", regs.Write(0xFFFFu, static_cast<unsigned char>(1)), LStatus_OK},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.eExpected, c.eResult) << c.szWhat;
}

TEST(SimRegFileTest, WriteRulesKeepReadOnlyBitsAndClearWrittenOnes)
{
    SimRegFile regs;
    regs.Poke(0x10, 0xF0F0F0F0);
    regs.SetReadOnly(0x10, 0xFF000000);
    regs.SetWriteOneToClear(0x10, 0x000000FF);

    EXPECT_EQ(LStatus_OK, regs.Write(0x10u, 0x0F0F0F30u));
    // RO byte kept, plain bytes replaced, W1C byte: 0x30 cleared from 0xF0.
    EXPECT_EQ(0xF00F0FC0u, regs.Peek(0x10));

    // A byte write to another byte leaves the W1C bits alone.
    EXPECT_EQ(LStatus_OK, regs.Write(0x11u, static_cast<unsigned char>(0xFF)));
    // Only bits 8 to 15 change. Had the byte write been widened to the whole register, writing
    // back 0xC0 would have cleared the low byte to 0.
    EXPECT_EQ(0xF00FFFC0u, regs.Peek(0x10));
}

TEST(SimRegFileTest, ReadSequenceHooksAndDelayedValues)
{
    SimClock clock;
    SimRegFile regs;
    // Each read takes the next value, and the last one repeats once the list is used up.
    regs.SetReadSequence(0x20, {5, 6, 7});
    // The hook changes what the reader gets, not what is stored: Peek still finds 0 afterwards.
    regs.OnRead(0x24, [](SimRegFile&, uint32_t, uint32_t stored) { return stored | 0x100; });
    // The delay is in nanoseconds, 2 ms here, so the value is absent after the first 1 ms step and
    // present after the second.
    regs.OnWrite(0x28,
                 [](SimRegFile& r, uint32_t, uint32_t value, uint32_t) { r.SetValueAfter(0x2C, value, ~0u, 2000000); });

    std::vector<unsigned int> seen;
    for (int i = 0; i < 4; ++i)
    {
        unsigned int value = 0;
        regs.Read(0x20u, value);
        seen.push_back(value);
    }
    EXPECT_EQ(std::vector<unsigned int>({5, 6, 7, 7}), seen);

    unsigned int value = 0;
    regs.Read(0x24u, value);
    EXPECT_EQ(0x100u, value);
    EXPECT_EQ(0u, regs.Peek(0x24));

    regs.Write(0x28u, 0xABCDu);
    clock.AdvanceMs(1);
    regs.Read(0x2Cu, value);
    EXPECT_EQ(0u, value);
    clock.AdvanceMs(1);
    regs.Read(0x2Cu, value);
    EXPECT_EQ(0xABCDu, value);
}

TEST(SimRegFileTest, InjectedFaultsFailWithoutTouchingAndAreLogged)
{
    SimRegFile regs;
    regs.Poke(0x40, 7);
    // The count of 1 limits the fault to one access. It covers the whole register, so the byte
    // write at 0x42 uses it up and the next read succeeds.
    regs.InjectFault(0x40, LStatus_HARDWARE_MALFUNCTION, 1);

    unsigned int value = 99;
    EXPECT_EQ(LStatus_HARDWARE_MALFUNCTION, regs.Write(0x42u, static_cast<unsigned char>(1)));
    EXPECT_EQ(7u, regs.Peek(0x40));
    EXPECT_EQ(LStatus_OK, regs.Read(0x40u, value));
    EXPECT_EQ(7u, value);

    // Without a count the fault stays until ClearFaults; it fails both the read and the write
    // below.
    regs.InjectFault(SimRegFile::sc_uiAnyOffset, LStatus_FAIL);
    // A marker value, to show that a failed read leaves the caller's variable alone.
    value = 99;
    EXPECT_EQ(LStatus_FAIL, regs.Read(0x1000u, value));
    EXPECT_EQ(99u, value);
    EXPECT_EQ(LStatus_FAIL, regs.Write(0x44u, 1u));
    regs.ClearFaults();
    EXPECT_EQ(LStatus_OK, regs.Write(0x44u, 1u));

    // Failed accesses are logged as well, with the offset as passed (0x42, not 0x40). The five are
    // the write at 0x42, the reads at 0x40 and 0x1000, and two writes at 0x44.
    std::vector<SSimRegAccess> log = regs.GetAccessLog();
    ASSERT_EQ(5u, log.size());
    EXPECT_TRUE(log[0].m_bWrite);
    EXPECT_EQ(0x42u, log[0].m_uiOffset);
    EXPECT_EQ(1u, log[0].m_uiLength);
    EXPECT_EQ(LStatus_HARDWARE_MALFUNCTION, log[0].m_eStatus);
    EXPECT_FALSE(log[1].m_bWrite);
    EXPECT_EQ(7u, log[1].m_uiValue);
    EXPECT_EQ(LStatus_OK, log[4].m_eStatus);
    EXPECT_EQ(3u, regs.GetWriteLog().size());
}

TEST(SimRegFileTest, ConcurrentWritersAreAllApplied)
{
    SimRegFile regs;
    // A counter register incremented by its write hook.
    regs.OnWrite(0x0, [](SimRegFile& r, uint32_t, uint32_t, uint32_t) { r.Poke(0x4, r.Peek(0x4) + 1); });
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back(
            [&regs, t]
            {
                for (unsigned int i = 0; i < 500; ++i)
                {
                    regs.Write(0u, i);
                    regs.Write(0x100u + 4u * t, i);
                }
            });
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(2000u, regs.Peek(0x4));
    // 4 threads x 500 rounds x 2 writes; the accesses made inside the hook add nothing.
    EXPECT_EQ(4000u, regs.GetAccessLog().size());
    for (int t = 0; t < 4; ++t)
        EXPECT_EQ(499u, regs.Peek(0x100 + 4 * t));
}

TEST(SimMemApertureTest, AccessNeedsTheMapping)
{
    SimMemAperture aperture(0x80000000ull, 0x1000);
    unsigned int value = 0;
    EXPECT_EQ(nullptr, aperture.GetMappedMemory());
    EXPECT_EQ(LStatus_INVALID_PARAM, aperture.Write(0u, 5u));
    EXPECT_EQ(1, aperture.MapMemory());
    // The last 32-bit slot: 0xFFC + 4 is exactly the size 0x1000, while 0xFFD would run one byte
    // past it.
    EXPECT_EQ(LStatus_OK, aperture.Write(0xFFCu, 5u));
    EXPECT_EQ(LStatus_INVALID_PARAM, aperture.Write(0xFFDu, 5u));
    EXPECT_EQ(LStatus_OK, aperture.Read(0xFFCu, value));
    EXPECT_EQ(5u, value);
    EXPECT_EQ(5, aperture.GetBacking()[0xFFC]);
    EXPECT_EQ(1, aperture.UnMapMemory());
    EXPECT_EQ(LStatus_INVALID_PARAM, aperture.Read(0xFFCu, value));

    // A scripted map failure leaves no mapped pointer, yet the physical address is still reported.
    aperture.SetMapResult(0);
    EXPECT_EQ(0, aperture.MapMemory());
    EXPECT_EQ(nullptr, aperture.GetMappedMemory());
    EXPECT_EQ(0x80000000ull, aperture.GetPhysMemory());
}

} // namespace

TEST(SimRegFileTest, AccessLogCanBeSwitchedOffOrBoundedPerRegister)
{
    SimRegFile regs;
    unsigned int value = 0;
    // Five reads leave two entries for this register; the bound does not touch others, so the
    // write makes three.
    regs.SetAccessLogLimit(0x6FC, 2);
    for (int i = 0; i < 5; ++i)
        regs.Read(0x6FCu, value);
    regs.Write(0x100u, 1u);
    ASSERT_EQ(3u, regs.GetAccessLog().size());
    EXPECT_EQ(0x6FCu, regs.GetAccessLog()[1].m_uiOffset);
    EXPECT_EQ(0x100u, regs.GetAccessLog()[2].m_uiOffset);

    regs.ClearAccessLog(); // the bound counts again
    regs.Read(0x6FCu, value);
    EXPECT_EQ(1u, regs.GetAccessLog().size());

    regs.SetAccessLogEnabled(false);
    regs.Write(0x100u, 2u);
    EXPECT_EQ(1u, regs.GetAccessLog().size());
    EXPECT_EQ(2u, regs.Peek(0x100)); // the access itself still works
}
