// The pin-level SPI NOR model: mode-0 bit timing, identification, page
// program wrap, protection and the busy bit.
#include <gtest/gtest.h>

#include <vector>

#include "SimSpiNorFlash.h"

namespace
{

// Mode 0 master: data set while the clock is low, sampled after the rising edge.
uint8_t Transfer(SimSpiNorFlash& flash, uint8_t out)
{
    // Full duplex, most significant bit first: the byte returned is what the flash drove during
    // the same eight clocks that carried out.
    uint8_t in = 0;
    for (int bit = 7; bit >= 0; --bit)
    {
        // The previous bit left the clock high, so without this there would be no rising edge for
        // the next one.
        flash.SetClock(false);
        flash.SetMosi(((out >> bit) & 1) != 0);
        flash.SetClock(true);
        in = static_cast<uint8_t>((in << 1) | (flash.GetMiso() ? 1 : 0));
    }
    return in;
}

// Runs one complete transaction from select to deselect. What the flash answers during the command
// bytes is dropped; then reads more bytes are clocked out by sending zeros. An opcode, its address
// and its data must therefore go in one call.
std::vector<uint8_t> Command(SimSpiNorFlash& flash, const std::vector<uint8_t>& bytes, size_t reads = 0)
{
    flash.SetSelect(true);
    for (uint8_t byte : bytes)
        Transfer(flash, byte);
    std::vector<uint8_t> answer;
    for (size_t at = 0; at < reads; ++at)
        answer.push_back(Transfer(flash, 0));
    flash.SetSelect(false);
    return answer;
}

TEST(SimSpiNorFlashTest, IdentificationAndRead)
{
    SimSpiNorFlash flash(0x10000, 0x9D, 0x12);
    // The two id bytes alternate for as long as the master keeps clocking, so the third byte is
    // the first again.
    EXPECT_EQ((std::vector<uint8_t>{0x9D, 0x12, 0x9D}), Command(flash, {0x90, 0, 0, 0}, 3));
    EXPECT_EQ((std::vector<uint8_t>{0xFF, 0xFF}), Command(flash, {0x15}, 2)); // not answered
    // Load wraps too: 1 and 2 fill the last two bytes, and 3 lands at address 0.
    flash.Load(0xFFFE, {1, 2, 3});
    EXPECT_EQ((std::vector<uint8_t>{1, 2, 3}), Command(flash, {0x03, 0x00, 0xFF, 0xFE}, 3)); // wraps at the end
}

TEST(SimSpiNorFlashTest, ProgramWrapsInPageAndNeedsWriteEnable)
{
    SimSpiNorFlash flash(0x10000, 0xEF, 0x16);
    Command(flash, {0x02, 0x00, 0x01, 0xFE, 0xAA, 0xBB, 0xCC}); // no write enable: refused
    EXPECT_EQ((std::vector<uint8_t>{0xFF, 0xFF}), flash.Dump(0x1FE, 2));
    // Write enable is a transaction of its own and has to come right before the command it
    // unlocks.
    Command(flash, {0x06});
    // The address is 0x0001FE, two bytes before the end of the 256-byte page, so the third data
    // byte goes to 0x100 and not to 0x200.
    Command(flash, {0x02, 0x00, 0x01, 0xFE, 0xAA, 0xBB, 0xCC});
    EXPECT_EQ((std::vector<uint8_t>{0xAA, 0xBB}), flash.Dump(0x1FE, 2));
    EXPECT_EQ(0xCC, flash.Dump(0x100, 1)[0]); // wrapped to the page start
    EXPECT_EQ(0xFF, flash.Dump(0x200, 1)[0]);
    // Bit 1 is the write enable latch. The program used it up, so another one needs a new 0x06.
    EXPECT_EQ(0, flash.GetStatus() & 0x02); // latch cleared
}

TEST(SimSpiNorFlashTest, ProtectionAndBusy)
{
    SimSpiNorFlash flash(0x10000, 0xEF, 0x16);
    Command(flash, {0x06});
    Command(flash, {0x01, 0x9C});
    EXPECT_TRUE(flash.IsProtected());
    Command(flash, {0x06});
    // Write enable was given, so it is the protection alone that refuses this erase. The command
    // is still logged, marked as not executed.
    Command(flash, {0x20, 0, 0, 0});
    EXPECT_FALSE(flash.GetCommands().back().m_bExecuted);
    Command(flash, {0x06});
    Command(flash, {0x01, 0x00});
    // Set only after the status writes, so the busy time counted below belongs to the erase.
    flash.SetBusyPolls(2);
    // Gives the erase something to change, since an erased part already reads 0xFF.
    flash.Load(0, {0});
    Command(flash, {0x06});
    Command(flash, {0x20, 0, 0, 0});
    // The contents change at once; only the status register shows the part as busy.
    EXPECT_EQ(0xFF, flash.Dump(0, 1)[0]);
    // Each status byte counts as one poll, even within a single transaction: two busy, then free.
    EXPECT_EQ((std::vector<uint8_t>{0x01, 0x01, 0x00}), Command(flash, {0x05}, 3));
    // With -1 the busy bit does not run out; all four polls see it set.
    flash.SetBusyPolls(-1);
    Command(flash, {0x06});
    Command(flash, {0x20, 0, 0, 0});
    EXPECT_EQ((std::vector<uint8_t>{0x01, 0x01, 0x01, 0x01}), Command(flash, {0x05}, 4));
}

// Status reads can be left out of the command log; they still count against
// the busy time, and every other command is still recorded.
TEST(SimSpiNorFlashTest, StatusReadsCanBeLeftOutOfTheLog)
{
    SimSpiNorFlash flash(0x10000, 0xEF, 0x16);
    flash.SetSecondStatus(true);
    flash.SetBusyPolls(2);
    flash.SetStatusReadsLogged(false);
    Command(flash, {0x06});
    Command(flash, {0x20, 0, 0, 0});
    EXPECT_EQ((std::vector<uint8_t>{0x01}), Command(flash, {0x05}, 1));
    // Does not use up a busy poll: the 0x05 reads before and after it are the two busy ones, and
    // the third reads free.
    Command(flash, {0x35}, 1);
    EXPECT_EQ((std::vector<uint8_t>{0x01}), Command(flash, {0x05}, 1));
    EXPECT_EQ((std::vector<uint8_t>{0x00}), Command(flash, {0x05}, 1));
    std::vector<uint8_t> opcodes;
    for (const SSimSpiCommand& command : flash.GetCommands())
        opcodes.push_back(command.m_ucOpcode);
    EXPECT_EQ((std::vector<uint8_t>{0x06, 0x20}), opcodes);
    flash.SetStatusReadsLogged(true);
    Command(flash, {0x05}, 1);
    EXPECT_EQ(0x05, flash.GetCommands().back().m_ucOpcode);
}

// A whole byte shifted in one call answers and acts exactly as the same byte
// clocked bit by bit on the pins.
TEST(SimSpiNorFlashTest, ShiftByteMatchesThePinSequence)
{
    // m_aucIn has one byte for each byte of m_aucOut, 0xFF where the flash drives no answer.
    struct SCase
    {
        const char* m_szName;
        std::vector<uint8_t> m_aucOut;
        std::vector<uint8_t> m_aucIn;
    };
    // The rows run in order on the same two parts and build on each other: the program needs the
    // write enable before it, and the status row needs the busy time the program started.
    const SCase cases[] = {
        {"identification", {0x90, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}, {0xFF, 0xFF, 0xFF, 0xFF, 0xEF, 0x16, 0xEF}},
        {"read across the end", {0x03, 0x00, 0xFF, 0xFE, 0x00, 0x00, 0x00}, {0xFF, 0xFF, 0xFF, 0xFF, 1, 2, 3}},
        {"write enable", {0x06}, {0xFF}},
        {"page program", {0x02, 0x00, 0x01, 0xFE, 0xAA, 0xBB, 0xCC}, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
        // Busy for two status reads after the program.
        {"status until free", {0x05, 0x00, 0x00, 0x00}, {0xFF, 0x01, 0x01, 0x00}},
    };
    SimSpiNorFlash byPins(0x10000, 0xEF, 0x16);
    SimSpiNorFlash byBytes(0x10000, 0xEF, 0x16);
    // Both parts must start out the same, or the comparisons below would mean nothing.
    for (SimSpiNorFlash* flash : {&byPins, &byBytes})
    {
        flash->Load(0xFFFE, {1, 2, 3});
        flash->SetBusyPolls(2);
    }
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.m_szName);
        std::vector<uint8_t> pins;
        std::vector<uint8_t> bytes;
        byPins.SetSelect(true);
        byBytes.SetSelect(true);
        for (uint8_t out : c.m_aucOut)
        {
            pins.push_back(Transfer(byPins, out));
            bytes.push_back(byBytes.ShiftByte(out));
        }
        byPins.SetSelect(false);
        byBytes.SetSelect(false);
        EXPECT_EQ(c.m_aucIn, pins);
        EXPECT_EQ(c.m_aucIn, bytes);
        EXPECT_EQ(byPins.GetStatus(), byBytes.GetStatus());
        // Covers the programmed page and the one after it, so a missed wrap would show up.
        EXPECT_EQ(byPins.Dump(0x100, 0x200), byBytes.Dump(0x100, 0x200));
    }
    // Two parts that both ignored the program would also match, so this checks that it really took
    // place.
    EXPECT_EQ((std::vector<uint8_t>{0xAA, 0xBB}), byBytes.Dump(0x1FE, 2));
    const std::vector<SSimSpiCommand> pinCommands = byPins.GetCommands();
    const std::vector<SSimSpiCommand> byteCommands = byBytes.GetCommands();
    // Stops the test on a mismatch, because the loop indexes both lists by the length of the
    // first.
    ASSERT_EQ(pinCommands.size(), byteCommands.size());
    for (size_t at = 0; at < pinCommands.size(); ++at)
    {
        SCOPED_TRACE(at);
        EXPECT_EQ(pinCommands[at].m_ucOpcode, byteCommands[at].m_ucOpcode);
        EXPECT_EQ(pinCommands[at].m_uiAddress, byteCommands[at].m_uiAddress);
        EXPECT_EQ(pinCommands[at].m_uiDataLength, byteCommands[at].m_uiDataLength);
        EXPECT_EQ(pinCommands[at].m_bExecuted, byteCommands[at].m_bExecuted);
    }
}

} // namespace
