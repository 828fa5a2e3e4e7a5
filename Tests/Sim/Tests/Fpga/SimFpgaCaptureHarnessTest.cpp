// The capture harness: descriptor decoding and band lookup, the interrupt
// pump's fill and raise, and the fake capture channel's buffer rotation.
#include <gtest/gtest.h>

#include <vector>

#include "OsServices.h"
#include "SimFpgaCaptureHarness.h"
#include "SimKv5Interrupts.h"
#include "SimRegFile.h"
#include "XInterruptMgr.h"

namespace
{

void MakeBuffer(XBuffer& out, uint64_t address)
{
    XPlane planes[2];
    planes[0].Init(1024, 64, 1024, address, static_cast<tagLPixelFormat>(48), 0);
    planes[1].Init(1024, 64, 1024, address + 0x100000, static_cast<tagLPixelFormat>(48), 0);
    XBuffer buffer(planes, 2, 1024, 64, static_cast<tagLPixelFormat>(0x10003030), 0, XBuffer::eVideo, 1, nullptr,
                   nullptr);
    out = buffer;
}

} // namespace

TEST(SimFpgaCaptureHarnessTest, DescriptorsDecodeAndLocateBands)
{
    SimRegFile regs;
    SimFpgaDescriptors slots(regs, 1);
    EXPECT_TRUE(slots.Read(3).m_bBlank);
    // Plane 1 of the second buffer, from line 32 (4096-byte lines), 32 lines.
    XBuffer a, b;
    MakeBuffer(a, 0x200000);
    MakeBuffer(b, 0x800000);
    const uint64_t address = 0x900000 + 32 * 4096;
    regs.Poke(SimFpgaDescriptors::SlotOffset(1, 3), static_cast<uint32_t>(address >> 12) | (2u << 28));
    regs.Poke(SimFpgaDescriptors::SlotOffset(1, 3) + 4, 1024 | (5u << 17) | (3u << 28));
    regs.Poke(SimFpgaDescriptors::SlotOffset(1, 3) + 8, 32u << 16);
    const SSimFpgaDescriptor d = slots.Read(3);
    EXPECT_EQ(address, d.m_uiAddress);
    EXPECT_EQ(2u, d.m_uiLocation);
    EXPECT_EQ(1024u, d.m_uiPitch);
    EXPECT_EQ(5u, d.m_uiFormat);
    EXPECT_EQ(3u, d.m_uiMode);
    EXPECT_EQ(32u, d.m_uiLines);
    SSimBandRef expected;
    expected.m_iBuffer = 1;
    expected.m_uiPlane = 1;
    expected.m_uiFirstLine = 32;
    expected.m_uiLines = 32;
    EXPECT_EQ(expected, slots.Identify(3, {&a, &b}));
    // Not at a line start, or outside every plane.
    EXPECT_EQ(-1, SimFpgaDescriptors::Locate(address + 8, {&a, &b}).m_iBuffer);
    EXPECT_EQ(-1, SimFpgaDescriptors::Locate(0x10000000, {&a, &b}).m_iBuffer);
}

TEST(SimFpgaCaptureHarnessTest, PumpFillsTheBankAndRaisesItsSource)
{
    OsServices os(nullptr);
    SimRegFile regs;
    SimKv5Interrupts chip(regs);
    XInterruptMgr manager(os, nullptr);
    SimFpgaInterruptPump pump(chip, manager, regs, 2);
    std::vector<uint8_t> board(0x100000);
    std::vector<uint8_t> table(16384);
    pump.SetBoard(board.data(), board.size());
    pump.SetBridgeTable(table.data());
    pump.SetTimeStamps(0x1122334455ull, 10);
    regs.Poke(SimFpgaDescriptors::SlotOffset(2, 7), 0x20);
    pump.SetBankSlots(1, 1, {7});
    int hooks = 0;
    pump.OnFill([&](unsigned int brgPort, unsigned int bank) { hooks += (brgPort == 1 && bank == 1) ? 1 : 100; });

    ASSERT_TRUE(pump.Raise(1, 1));
    EXPECT_EQ(1, hooks);
    EXPECT_EQ(1u, pump.GetFills());
    EXPECT_EQ(SimFpgaInterruptPump::Marker(1), pump.PeekBoard(0x20000));
    EXPECT_EQ(0x1122334455ull, pump.GetLastTimeStamp());
    EXPECT_EQ(0x55, table[512 + 8 * 3]);
    EXPECT_EQ(0x11, table[512 + 8 * 3 + 4]);
    // Type 12, source 3: bit 3 of the port's group.
    EXPECT_EQ(1u << 3, chip.GetPending(SimKv5Interrupts::eGroupDemIn0 + 2));
    EXPECT_FALSE(pump.Raise(9, 0));
    EXPECT_EQ(1u, pump.GetFills());
}

// On a playback port the raise of source s stamps the slot whose buffer
// starts: entry s XOR 1; the source's own entry is left as it was.
TEST(SimFpgaCaptureHarnessTest, PlaybackPumpStampsTheStartedSlot)
{
    OsServices os(nullptr);
    SimRegFile regs;
    SimKv5Interrupts chip(regs);
    XInterruptMgr manager(os, nullptr);
    SimFpgaInterruptPump pump(chip, manager, regs, 0);
    std::vector<uint8_t> table(16384);
    pump.SetBridgeTable(table.data());
    pump.SetTimeStamps(0x40, 0x10);
    pump.SetStampsTheStartedSlot(true);
    const struct
    {
        unsigned int bank; // raised source 2 + bank
        unsigned int entry;
        uint8_t stamp;
    } rows[] = {{0, 3, 0x40}, {1, 2, 0x50}, {0, 3, 0x60}};
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.entry);
        ASSERT_TRUE(pump.Raise(1, row.bank));
        EXPECT_EQ(row.stamp, table[512 + 8 * row.entry]);
    }
    EXPECT_EQ(0x50, table[512 + 8 * 2]);
    EXPECT_EQ(0x60, table[512 + 8 * 3]);
}

TEST(SimFpgaCaptureHarnessTest, ChannelRotatesBuffers)
{
    XBuffer a, b, c;
    MakeBuffer(a, 0x200000);
    MakeBuffer(b, 0x400000);
    MakeBuffer(c, 0x600000);
    SimCaptureChannel channel({&a, &b, &c});
    EXPECT_EQ(nullptr, SimCaptureChannel::CaptureHandler(nullptr, 16, 1, 1));
    EXPECT_EQ(&a, channel.TakeForEngine());
    EXPECT_EQ(&b, channel.TakeForEngine());
    // Not capturing: null, nothing moves.
    EXPECT_EQ(nullptr, SimCaptureChannel::CaptureHandler(&channel, 16, 1, 1));
    channel.SetCapturing(true);
    EXPECT_EQ(&c, SimCaptureChannel::CaptureHandler(&channel, 32, 2, 1));
    ASSERT_EQ(1u, channel.GetReady().size());
    EXPECT_EQ(&a, channel.GetReady()[0].m_poBuffer);
    EXPECT_EQ(32u, channel.GetReady()[0].m_uiCounter);
    // No free buffer: the oldest ready one is reused and a skip counted.
    EXPECT_EQ(&a, SimCaptureChannel::CaptureHandler(&channel, 48, 3, 0));
    EXPECT_EQ(1, channel.GetSkips());
    // A refusal: the returned buffer is free again, the readied one is filled again.
    SimCaptureChannel::RefusedHandler(&channel, &a);
    EXPECT_EQ(1, channel.GetRefusals());
    EXPECT_EQ((std::vector<const XBuffer*>{&c, &b}), channel.GetFilling());
    EXPECT_EQ((std::vector<const XBuffer*>{&a}), channel.GetFree());
    EXPECT_EQ(nullptr, channel.Loan());
}
