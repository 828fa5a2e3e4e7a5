// Serial flash behind a board FPGA, over the FPGA's SPI bridge model and the
// pin-level flash: transfer framing, page programs split at page boundaries,
// erase units, the protection lifted and put back, busy-wait time-outs,
// bounded data-in retries and bus failures.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "SimBoardFpga.h"
#include "SimClock.h"
#include "SimFpgaSpiBridge.h"
#include "SimFpgaSpiBridgeI2c.h"
#include "SimI2cBus.h"
#include "SimSpiNorFlash.h"
#include "XDevEeprom_Fpga.h"
#include "XServicesCore.h"

namespace XDevEeprom_FpgaTests
{

constexpr uint8_t sc_ucAddress = 0x64;
// Bits 0 and 1 are clear, because ExpectRestored masks them out of the value it reads back. Both
// values also have bits set that the lift must clear, so a lift that did nothing would show up in
// the status writes.
constexpr uint8_t sc_ucProtected1 = 0x9C;
constexpr uint8_t sc_ucProtected2 = 0x7B;

typedef SimFpgaSpiBridge::SAccess SAccess;

// The three helpers build expected entries of the bridge's access log: register, value, and true
// for a read. Tests compare whole lists of them, so an extra, missing or reordered register access
// fails the comparison.
SAccess Ctl(uint8_t value)
{
    return {SimFpgaSpiBridge::sc_uiControl, value, false};
}
SAccess Out(uint8_t value)
{
    return {SimFpgaSpiBridge::sc_uiDataOut, value, false};
}
SAccess In(uint8_t value)
{
    return {SimFpgaSpiBridge::sc_uiDataIn, value, true};
}

// Steps of 7 modulo 256 make neighbouring bytes differ, and no value repeats within 256 bytes.
// Seed 0xF0 gives 0xF0, 0xF7, 0xFE, 0x05.
std::vector<uint8_t> Pattern(size_t length, uint8_t seed)
{
    std::vector<uint8_t> bytes(length);
    for (size_t at = 0; at < length; ++at)
        bytes[at] = static_cast<uint8_t>(seed + at * 7);
    return bytes;
}

// An XI2c over the bus adaptor that can refuse sessions, fail reads of one
// register a number of times (-1: always), or fail the n-th write (0-based).
class FaultyI2c : public XI2c
{
public:
    explicit FaultyI2c(XI2c& inner) : XI2c("FaultyI2c", inner.GetMaxFreqInHz()), m_roInner(inner) {}

    LStatus Open(unsigned int& session, unsigned int frequencyHz, unsigned int timeoutMs) override
    {
        // The refusal comes before the inner bus is asked, so no session exists that the caller
        // would have to close.
        if (m_bRefuseOpen)
            return LStatus_TIMEOUT;
        return m_roInner.Open(session, frequencyHz, timeoutMs);
    }
    LStatus Close(unsigned int session) override { return m_roInner.Close(session); }
    LStatus Write(unsigned int session, unsigned int deviceAddress, unsigned int subAddressSize,
                  unsigned int subAddress, unsigned char const* data, unsigned int count) override
    {
        // The counter advances on each write, including those that fail, and starts at 0, so the
        // default of -1 never matches. A failed write is not passed on and leaves no trace in the
        // bridge log.
        if (m_iWrites++ == m_iFailWriteAt)
            return LStatus_FAIL;
        // Only single-byte writes are compared, and the count is tested before data[0] is read.
        if (m_bFailValue && subAddress == m_uiFailValueReg && count == 1 && data[0] == m_ucFailValue)
        {
            // Disarmed before failing, so the same value can pass later in the operation, and the
            // status writes that restore the protection are not disturbed.
            m_bFailValue = false;
            return LStatus_FAIL;
        }
        return m_roInner.Write(session, deviceAddress, subAddressSize, subAddress, data, count);
    }
    LStatus Read(unsigned int session, unsigned int deviceAddress, unsigned int subAddressSize, unsigned int subAddress,
                 unsigned char* data, unsigned int count) override
    {
        if (subAddress == m_uiFailReg)
        {
            // Counts each read of the chosen register, whether it then fails or not. A test that
            // wants the number of tries must zero the counter first.
            ++m_iFailRegReads;
            if (m_iFailReads != 0)
            {
                // A positive count runs down to 0 and the register then answers again. A negative
                // count is left alone, so the failure lasts until the test changes it.
                if (m_iFailReads > 0)
                    --m_iFailReads;
                return LStatus_HARDWARE_MALFUNCTION;
            }
        }
        return m_roInner.Read(session, deviceAddress, subAddressSize, subAddress, data, count);
    }

    XI2c& m_roInner;
    bool m_bRefuseOpen = false;
    unsigned int m_uiFailReg = 0;
    int m_iFailReads = 0;
    int m_iFailRegReads = 0;
    int m_iFailWriteAt = -1;
    int m_iWrites = 0;
    // Fails the next write of this value to this register, once.
    bool m_bFailValue = false;
    unsigned int m_uiFailValueReg = 0;
    unsigned char m_ucFailValue = 0;
};

class XDevEepromFpgaTest : public testing::Test
{
protected:
    // The protection values go in before detection, and the logs are cleared last, so the traffic
    // of DetectEeprom does not appear in what a test compares. Detection has to succeed here
    // because Write needs the page size it finds and the protection steps need to know whether
    // there is a second status register.
    void SetUp() override
    {
        m_oBus.Attach(sc_ucAddress, m_oFpga);
        m_oFlash.SetSecondStatus(true);
        m_oFlash.SetStatus(sc_ucProtected1);
        m_oFlash.SetStatus2(sc_ucProtected2);
        ASSERT_EQ(1, m_oEeprom.DetectEeprom());
        ASSERT_EQ(1, m_oEeprom.HasSecondStatusRegister());
        Clear();
    }

    // The flash and the bridge keep separate logs, and both must start empty. Tests that loop over
    // cases call this for each case, since the fixture and its logs live through the whole loop.
    void Clear()
    {
        m_oFlash.ClearCommands();
        m_oBridge.ClearLog();
    }

    // Opcode and address of every command the flash carried out (programs,
    // erases, status writes).
    std::vector<SSimSpiCommand> Executed() const
    {
        // Commands that were sent but had no effect are left out, which lets a test tell a program
        // that changed the flash from one that was merely transmitted.
        std::vector<SSimSpiCommand> executed;
        for (const SSimSpiCommand& command : m_oFlash.GetCommands())
            if (command.m_bExecuted)
                executed.push_back(command);
        return executed;
    }

    // The bytes of every transfer that starts with one of the status-write instructions.
    std::vector<std::vector<uint8_t>> StatusWrites() const
    {
        // Taken from the bridge's transfers because the written value matters here, not just the
        // opcode. It therefore finds nothing while bridge logging is switched off; tests that do
        // so look at Executed instead.
        std::vector<std::vector<uint8_t>> writes;
        for (const SimFpgaSpiBridge::STransfer& transfer : m_oBridge.GetTransfers())
            if (!transfer.m_aucOut.empty() && (transfer.m_aucOut[0] == 0x01 || transfer.m_aucOut[0] == 0x31))
                writes.push_back(transfer.m_aucOut);
        return writes;
    }

    // The status writes of lifting and restoring the protection.
    static std::vector<std::vector<uint8_t>> LiftAndRestore()
    {
        // The lift clears bits 2 to 5 of the first register and bits 0, 3, 4 and 5 of the second,
        // and keeps the rest: 0x9C & 0xC3 is 0x80, and 0x7B & 0xC6 is 0x42. The restore then
        // writes back the full original values in the same register order.
        return {{0x01, sc_ucProtected1 & 0xC3},
                {0x31, sc_ucProtected2 & 0xC6},
                {0x01, sc_ucProtected1},
                {0x31, sc_ucProtected2}};
    }

    // The mask 0xFC drops the busy bit and the write enable latch, which the part itself changes.
    // The second register is compared whole.
    void ExpectRestored() const
    {
        EXPECT_EQ(sc_ucProtected1, m_oFlash.GetStatus() & 0xFC);
        EXPECT_EQ(sc_ucProtected2, m_oFlash.GetStatus2());
    }

    // Both streams are captured so that a test need not know which one an assertion message goes
    // to. Each start needs its StopCapture before the next start, because googletest allows one
    // capture per stream at a time.
    void StartCapture()
    {
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
    }
    static std::string StopCapture()
    {
        return testing::internal::GetCapturedStdout() + testing::internal::GetCapturedStderr();
    }

    // The order of these members matters: they are built from top to bottom, and the later ones
    // keep working with the earlier ones they are given. The flash and the FPGA must exist before
    // the bridge, the bus before its adaptor, and the adaptor before the fault wrapper.
    SimClock m_oClock;
    SimI2cBus m_oBus;
    SimBoardFpga m_oFpga;
    SimSpiNorFlash m_oFlash{0x800000, 0xEF, 0x16}; // W25Q64FV
    SimFpgaSpiBridge m_oBridge{m_oFpga, m_oFlash};
    SimI2c m_oI2c{m_oBus};
    FaultyI2c m_oFaulty{m_oI2c};
    // The long status polls of the busy waits go straight to the bridge.
    SimFpgaSpiBridgeI2c m_oDirect{m_oBridge, sc_ucAddress};
    XServicesCore m_oCore{nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
    // Runs through the fault wrapper, so a test can inject bus errors at any time. With its
    // defaults the wrapper passes everything on.
    XDevEepromFpga m_oEeprom{m_oCore, m_oFaulty, sc_ucAddress};
};

TEST_F(XDevEepromFpgaTest, ReadFramesTheTransferThroughTheBridge)
{
    m_oFlash.Load(0x012345, {0xA1, 0xB2});
    struct SCase
    {
        const char* m_szName;
        unsigned char m_ucInstruction;
        unsigned int m_uiAddressBytes;
        unsigned int m_uiLength;
        std::vector<uint8_t> m_aucData;
        std::vector<SAccess> m_aoAccesses;
    };
    // Control 0x01 selects the part, 0x11 starts the data phase and 0x31 announces the last byte.
    // Each data byte takes a dummy 0x00 written to the data-out register, then a read of data-in.
    // With two bytes, 0x31 comes between them; with one byte it follows 0x11 directly. Control
    // 0x00 ends the transfer.
    const SCase cases[] = {
        {"data read",
         0x03,
         3,
         2,
         {0xA1, 0xB2},
         {Ctl(0x01), Out(0x03), Out(0x01), Out(0x23), Out(0x45), Ctl(0x11), Out(0x00), In(0xA1), Ctl(0x31), Out(0x00),
          In(0xB2), Ctl(0x00)}},
        // No address bytes: the instruction alone before the data phase.
        {"status read",
         0x05,
         0,
         1,
         {sc_ucProtected1},
         {Ctl(0x01), Out(0x05), Ctl(0x11), Ctl(0x31), Out(0x00), In(sc_ucProtected1), Ctl(0x00)}},
        // Length 0 still selects, sends instruction and address and ends.
        {"empty read", 0x03, 3, 0, {}, {Ctl(0x01), Out(0x03), Out(0x01), Out(0x23), Out(0x45), Ctl(0x11), Ctl(0x00)}},
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.m_szName);
        Clear();
        std::vector<uint8_t> data(c.m_uiLength, 0);
        // The address is passed for the status read too. With zero address bytes it must not reach
        // the wire, which the exact access list proves.
        EXPECT_EQ(LStatus_OK,
                  m_oEeprom.Read(c.m_ucInstruction, c.m_uiAddressBytes, 0x012345, data.data(), c.m_uiLength));
        EXPECT_EQ(c.m_aucData, data);
        EXPECT_EQ(c.m_aoAccesses, m_oBridge.GetAccesses());
        EXPECT_FALSE(m_oBridge.IsSelected());
    }
}

TEST_F(XDevEepromFpgaTest, InstructionTransferMarksItsLastByte)
{
    // Without address bytes the instruction is itself the last byte, so control 0x21 has to come
    // before 0x06. In the erase below, the mark moves to just before 0x56, the final address byte.
    EXPECT_EQ(LStatus_OK, m_oEeprom.WriteInst(XDevEeprom::eInstWriteEnable, nullptr, 0));
    EXPECT_EQ((std::vector<SAccess>{Ctl(0x01), Ctl(0x21), Out(0x06), Ctl(0x00)}), m_oBridge.GetAccesses());

    Clear();
    const unsigned char address[3] = {0x12, 0x34, 0x56};
    EXPECT_EQ(LStatus_OK, m_oEeprom.WriteInst(XDevEeprom::eInstSectorErase4K, address, 3));
    EXPECT_EQ((std::vector<SAccess>{Ctl(0x01), Out(0x20), Out(0x12), Out(0x34), Ctl(0x21), Out(0x56), Ctl(0x00)}),
              m_oBridge.GetAccesses());
    // One transfer, ended by the marked byte: instruction and address must stay under a single
    // chip select, or the flash would not see them as one command.
    ASSERT_EQ(1u, m_oBridge.GetTransfers().size());
    EXPECT_TRUE(m_oBridge.GetTransfers()[0].m_bEndedByLast);
}

TEST_F(XDevEepromFpgaTest, StatusRegistersReadAndWritten)
{
    unsigned char status1 = 0;
    unsigned char status2 = 0;
    EXPECT_EQ(1, m_oEeprom.GetStatusRegister(status1, status2));
    EXPECT_EQ(sc_ucProtected1, status1);
    EXPECT_EQ(sc_ucProtected2, status2);

    Clear();
    // These are the values a lift produces from the protected ones. The first register is compared
    // unmasked afterwards, so the busy bit and write enable latch must both be clear again when
    // the call returns.
    EXPECT_EQ(1, m_oEeprom.SetStatusRegister(0x80, 0x42));
    EXPECT_EQ(0x80, m_oFlash.GetStatus());
    EXPECT_EQ(0x42, m_oFlash.GetStatus2());
    std::vector<uint8_t> opcodes;
    for (const SSimSpiCommand& command : m_oFlash.GetCommands())
        opcodes.push_back(command.m_ucOpcode);
    // Each register gets its own round of write enable, status write, write disable and a status
    // read for the busy wait. One write enable cannot serve both, because the part drops the latch
    // when a write completes.
    EXPECT_EQ((std::vector<uint8_t>{0x06, 0x01, 0x04, 0x05, 0x06, 0x31, 0x04, 0x05}), opcodes);
}

TEST_F(XDevEepromFpgaTest, WriteSplitsPageProgramsAtPageBoundaries)
{
    struct SCase
    {
        const char* m_szName;
        unsigned int m_uiAddress;
        unsigned int m_uiLength;
        std::vector<std::pair<uint32_t, uint32_t>> m_aoPrograms; // address, bytes
    };
    // A serial flash wraps inside the page when a program runs past its end, so the driver must
    // cut there. From 0x10F0, 16 bytes reach 0x1100, a full page of 256 follows, and 300 - 272
    // leaves 28 for 0x1200. The cases use separate pages because the flash is not erased between
    // them and programming can only clear bits.
    const SCase cases[] = {
        {"one page at a boundary", 0x2000, 256, {{0x2000, 256}}},
        {"300 bytes 16 before a boundary", 0x10F0, 300, {{0x10F0, 16}, {0x1100, 256}, {0x1200, 28}}},
        {"one byte at a page end", 0x30FF, 1, {{0x30FF, 1}}},
        {"inside one page", 0x4010, 32, {{0x4010, 32}}},
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.m_szName);
        Clear();
        const std::vector<uint8_t> data = Pattern(c.m_uiLength, static_cast<uint8_t>(c.m_uiAddress));
        StartCapture();
        EXPECT_EQ(LStatus_OK, m_oEeprom.Write(3, c.m_uiAddress, data.data(), c.m_uiLength));
        EXPECT_EQ(std::string::npos, StopCapture().find("Assertion failed"));

        std::vector<std::pair<uint32_t, uint32_t>> programs;
        for (const SSimSpiCommand& command : Executed())
            if (command.m_ucOpcode == 0x02)
                programs.emplace_back(command.m_uiAddress, command.m_uiDataLength);
        EXPECT_EQ(c.m_aoPrograms, programs);
        EXPECT_EQ(data, m_oFlash.Dump(c.m_uiAddress, c.m_uiLength));
        // The byte right behind the data must still read as erased, which shows that the last
        // program was not too long.
        EXPECT_EQ(0xFF, m_oFlash.Dump(c.m_uiAddress + c.m_uiLength, 1)[0]);
        EXPECT_EQ(LiftAndRestore(), StatusWrites());
        ExpectRestored();
    }
}

TEST_F(XDevEepromFpgaTest, PageProgramSequence)
{
    const unsigned char data[2] = {0x5A, 0xA5};
    // Two bytes from 0x0102FF straddle the boundary at 0x010300, so this short write already needs
    // two page programs of one byte each.
    EXPECT_EQ(LStatus_OK, m_oEeprom.Write(3, 0x0102FF, data, 2));
    std::vector<uint8_t> opcodes;
    for (const SSimSpiCommand& command : m_oFlash.GetCommands())
        opcodes.push_back(command.m_ucOpcode);
    // Status reads, lift (two status writes), then per page: write enable,
    // program, write disable, busy wait; then the restore.
    const std::vector<uint8_t> lift = {0x05, 0x35, 0x06, 0x01, 0x04, 0x05, 0x06, 0x31, 0x04, 0x05};
    const std::vector<uint8_t> page = {0x06, 0x02, 0x04, 0x05};
    // The same eight opcodes as the lift without its two leading reads: the original values are
    // already known, so the restore only writes them.
    const std::vector<uint8_t> restore = {0x06, 0x01, 0x04, 0x05, 0x06, 0x31, 0x04, 0x05};
    std::vector<uint8_t> expected = lift;
    expected.insert(expected.end(), page.begin(), page.end());
    expected.insert(expected.end(), page.begin(), page.end());
    expected.insert(expected.end(), restore.begin(), restore.end());
    EXPECT_EQ(expected, opcodes);

    // The program transfer itself: select written again after the address,
    // last byte marked.
    const std::vector<SAccess> accesses = m_oBridge.GetAccesses();
    // Since the payload is a single byte, control 0x21 follows the repeated 0x01 at once. The
    // sequence is searched for inside the whole log because the status traffic of the lift comes
    // before it.
    const std::vector<SAccess> program = {Ctl(0x01), Out(0x02), Out(0x01), Out(0x02), Out(0xFF),
                                          Ctl(0x01), Ctl(0x21), Out(0x5A), Ctl(0x00)};
    EXPECT_NE(accesses.end(), std::search(accesses.begin(), accesses.end(), program.begin(), program.end()));
    EXPECT_EQ((std::vector<uint8_t>{0x5A, 0xA5}), m_oFlash.Dump(0x0102FF, 2));
}

TEST_F(XDevEepromFpgaTest, WriteOfNothingOrWithoutPageSizeRestoresAndFails)
{
    const unsigned char byte = 0x00;
    // The length is not refused up front: the protection is lifted, nothing is programmed, and the
    // protection is restored before the failure is returned. Erase behaves differently and rejects
    // a zero size before any bus access.
    EXPECT_EQ(LStatus_FAIL, m_oEeprom.Write(3, 0x1000, &byte, 0));
    EXPECT_EQ(LiftAndRestore(), StatusWrites());
    ExpectRestored();

    // An undetected part has no page size: nothing is programmed, the protection comes back.
    XDevEepromFpga undetected(m_oCore, m_oI2c, sc_ucAddress);
    Clear();
    EXPECT_EQ(LStatus_FAIL, undetected.Write(3, 0x1000, &byte, 1));
    for (const SSimSpiCommand& command : Executed())
        EXPECT_NE(0x02, command.m_ucOpcode);
    EXPECT_EQ(sc_ucProtected1, m_oFlash.GetStatus() & 0xFC);
}

TEST_F(XDevEepromFpgaTest, EraseCountsUnits)
{
    struct SCase
    {
        const char* m_szName;
        XDevEeprom::ECommonInst m_eInstruction;
        unsigned int m_uiAddress;
        unsigned int m_uiSize;
        std::vector<std::pair<uint8_t, uint32_t>> m_aoErases; // opcode, address
    };
    // The size is divided by the unit and rounded down: 0x2000 / 0x1000 gives two sectors, while
    // 0xFFF gives none. An erase of no units, or with an instruction that is not handled such as
    // the 32K block, still returns OK after lifting and restoring the protection.
    const SCase cases[] = {
        {"one sector", XDevEeprom::eInstSectorErase4K, 0x3000, 0x1000, {{0x20, 0x3000}}},
        {"two sectors", XDevEeprom::eInstSectorErase4K, 0x3000, 0x2000, {{0x20, 0x3000}, {0x20, 0x4000}}},
        {"less than a sector", XDevEeprom::eInstSectorErase4K, 0x3000, 0xFFF, {}},
        {"two blocks", XDevEeprom::eInstBlockErase64K, 0x10000, 0x20000, {{0xD8, 0x10000}, {0xD8, 0x20000}}},
        {"chip", XDevEeprom::eInstChipErase, 0, 1, {{0xC7, 0}}},
        {"other instruction", XDevEeprom::eInstBlockErase32K, 0x8000, 0x8000, {}},
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.m_szName);
        m_oFlash.Load(0x3000, {0x11});
        m_oFlash.Load(0x4000, {0x22});
        Clear();
        EXPECT_EQ(LStatus_OK, m_oEeprom.Erase(c.m_eInstruction, c.m_uiAddress, c.m_uiSize));
        std::vector<std::pair<uint8_t, uint32_t>> erases;
        // Status writes are executed commands as well, so they are filtered out to leave the
        // erases alone.
        for (const SSimSpiCommand& command : Executed())
            if (command.m_ucOpcode != 0x01 && command.m_ucOpcode != 0x31)
                erases.emplace_back(command.m_ucOpcode, command.m_uiAddress);
        EXPECT_EQ(c.m_aoErases, erases);
        EXPECT_EQ(LiftAndRestore(), StatusWrites());
        ExpectRestored();
    }
    // The two-sector erase waits and enables writing again before the second sector.
    Clear();
    // The last case above loaded 0x11 and 0x22 into these two sectors and erased nothing, so the
    // 0xFF bytes checked at the end can only come from this call.
    EXPECT_EQ(LStatus_OK, m_oEeprom.Erase(XDevEeprom::eInstSectorErase4K, 0x3000, 0x2000));
    std::vector<uint8_t> opcodes;
    for (const SSimSpiCommand& command : m_oFlash.GetCommands())
        opcodes.push_back(command.m_ucOpcode);
    // Write enable (0x06) is repeated for each sector because a finished erase clears the latch,
    // and the status poll (0x05) in between keeps the second erase from being sent to a busy part.
    // Write disable (0x04) comes once, after the last sector.
    const std::vector<uint8_t> middle = {0x06, 0x20, 0x05, 0x06, 0x20, 0x04, 0x05};
    EXPECT_NE(opcodes.end(), std::search(opcodes.begin(), opcodes.end(), middle.begin(), middle.end()));
    EXPECT_EQ((std::vector<uint8_t>{0xFF, 0xFF}),
              (std::vector<uint8_t>{m_oFlash.Dump(0x3000, 1)[0], m_oFlash.Dump(0x4000, 1)[0]}));
}

TEST_F(XDevEepromFpgaTest, EraseRefusesInstructionZeroAndSizeZero)
{
    // Both arguments are checked before the protection is touched, hence the empty access log.
    EXPECT_EQ(LStatus_FAIL, m_oEeprom.Erase(XDevEeprom::eInstChipErase, 0, 0));
    EXPECT_EQ(LStatus_FAIL, m_oEeprom.Erase(static_cast<XDevEeprom::ECommonInst>(0), 0, 0x1000));
    EXPECT_TRUE(m_oBridge.GetAccesses().empty());
}

TEST_F(XDevEepromFpgaTest, PartWithoutSecondStatusRegisterNeverTouchesIt)
{
    SimSpiNorFlash flash(0x10000, 0x9D, 0x12); // IS25WD040
    // The model does have a second register, holding a known value, although the driver reports
    // none for this identification. A stray access would therefore take effect and be noticed
    // instead of being ignored.
    flash.SetSecondStatus(true);
    flash.SetStatus(sc_ucProtected1);
    flash.SetStatus2(sc_ucProtected2);
    // Sits on the same FPGA as the fixture's bridge, and the new device uses the same I2C address,
    // so this flash is the one that answers.
    SimFpgaSpiBridge bridge(m_oFpga, flash);
    XDevEepromFpga eeprom(m_oCore, m_oI2c, sc_ucAddress);
    ASSERT_EQ(1, eeprom.DetectEeprom());
    ASSERT_EQ(0, eeprom.HasSecondStatusRegister());

    const std::vector<uint8_t> data = Pattern(40, 3);
    EXPECT_EQ(LStatus_OK, eeprom.Write(3, 0x20, data.data(), 40));
    EXPECT_EQ(LStatus_OK, eeprom.Erase(XDevEeprom::eInstSectorErase4K, 0x1000, 0x1000));
    for (const SSimSpiCommand& command : flash.GetCommands())
    {
        EXPECT_NE(0x35, command.m_ucOpcode);
        EXPECT_NE(0x31, command.m_ucOpcode);
    }
    EXPECT_EQ(data, flash.Dump(0x20, 40));
    EXPECT_EQ(sc_ucProtected1, flash.GetStatus() & 0xFC);
    EXPECT_EQ(sc_ucProtected2, flash.GetStatus2());
}

TEST_F(XDevEepromFpgaTest, SectorPreservingWriteKeepsTheBytesAround)
{
    const std::vector<uint8_t> before = Pattern(0x2000, 0x40);
    m_oFlash.Load(0x5000, before);
    const std::vector<uint8_t> data = Pattern(12, 0x99);
    // 12 bytes from 0x5FFA end at 0x6005: six in the sector at 0x5000 and six in the one at
    // 0x6000. Both sectors must be read, erased and programmed again, which makes 2 erases and 2 *
    // 16 page programs.
    EXPECT_EQ(LStatus_OK, m_oEeprom.Write(0x5FFA, data.data(), 12, 1));
    std::vector<uint8_t> expected = before;
    std::copy(data.begin(), data.end(), expected.begin() + 0xFFA);
    EXPECT_EQ(expected, m_oFlash.Dump(0x5000, 0x2000));
    int programs = 0;
    int erases = 0;
    for (const SSimSpiCommand& command : Executed())
    {
        programs += command.m_ucOpcode == 0x02;
        erases += command.m_ucOpcode == 0x20;
    }
    EXPECT_EQ(32, programs);
    EXPECT_EQ(2, erases);
    ExpectRestored();
}

// A part that stays busy past the wait: the operation fails with a time-out
// and the protection still goes back on once the part is free again.
TEST_F(XDevEepromFpgaTest, BusyWaitTimeOutRestoresProtectionAndFails)
{
    struct SCase
    {
        const char* m_szName;
        bool m_bErase;
    };
    const SCase cases[] = {{"program", false}, {"erase between sectors", true}};
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.m_szName);
        Clear();
        // Busy for as many polls as the driver is willing to make, so the wait after the first
        // program or erase runs out.
        m_oFlash.SetBusyPolls(XDevEepromFpga::sc_uiBusyPolls);
        const std::vector<uint8_t> data = Pattern(300, 1);
        // A device of its own on the direct adaptor, because the fixture's one is tied to the
        // simulated bus. It has to be detected again, as the page size belongs to the object.
        XDevEepromFpga eeprom(m_oCore, m_oDirect, sc_ucAddress);
        ASSERT_EQ(1, eeprom.DetectEeprom());
        // The polls would otherwise fill the logs. With bridge logging off StatusWrites stays
        // empty, so the check below relies on the executed opcodes.
        m_oBridge.SetLogging(false);
        m_oFlash.SetStatusReadsLogged(false);
        StartCapture();
        // Both requests need more than one unit: three page programs for 300 bytes from 0x70F0, or
        // two sectors. A driver that carried on after the time-out would leave extra opcodes in
        // the list.
        const LStatus status = c.m_bErase ? eeprom.Erase(XDevEeprom::eInstSectorErase4K, 0x6000, 0x2000)
                                          : eeprom.Write(3, 0x70F0, data.data(), 300);
        const std::string out = StopCapture();
        EXPECT_EQ(LStatus_TIMEOUT, status);
        EXPECT_NE(std::string::npos, out.find("XDevEeprom_Fpga.cpp"));
        EXPECT_NE(std::string::npos, out.find("Assertion failed"));

        // The operation stopped at the first unit, and the protection came back.
        std::vector<uint8_t> executed;
        for (const SSimSpiCommand& command : Executed())
            executed.push_back(command.m_ucOpcode);
        EXPECT_EQ((std::vector<uint8_t>{0x01, 0x31, c.m_bErase ? uint8_t(0x20) : uint8_t(0x02), 0x01, 0x31}), executed);
        ExpectRestored();
        m_oFlash.SetBusyPolls(0);
    }
}

TEST_F(XDevEepromFpgaTest, BusyPartFailsTheProtectionStep)
{
    // Busy for ever: the status write of the lift never completes.
    m_oFlash.SetStatus(sc_ucProtected1 | 0x01);
    const unsigned char byte = 0x00;
    XDevEepromFpga eeprom(m_oCore, m_oDirect, sc_ucAddress);
    ASSERT_EQ(1, eeprom.DetectEeprom());
    m_oBridge.SetLogging(false);
    m_oFlash.SetStatusReadsLogged(false);
    StartCapture();
    // The wait runs out here as well, but during the lift, and this is reported as LStatus_FAIL;
    // LStatus_TIMEOUT belongs to the wait after a program or erase.
    EXPECT_EQ(LStatus_FAIL, eeprom.Write(3, 0x1000, &byte, 1));
    EXPECT_NE(std::string::npos, StopCapture().find("Assertion failed"));
    // Looks at all logged commands, not just the executed ones: the program must not even be sent.
    for (const SSimSpiCommand& command : m_oFlash.GetCommands())
        EXPECT_NE(0x02, command.m_ucOpcode);
}

TEST_F(XDevEepromFpgaTest, DataInReadRetriesAreBounded)
{
    m_oFlash.Load(0x100, {0x3C});
    m_oFaulty.m_uiFailReg = XDevEepromFpga::sc_uiRegDataIn;

    // Failures the retries absorb.
    m_oFaulty.m_iFailReads = static_cast<int>(XDevEepromFpga::sc_uiDataInTries) - 1;
    unsigned char byte = 0;
    // One failure fewer than the allowed tries, so the final try delivers the byte. The wrapper
    // fails a read before it reaches the bridge, and the value must still be the one the flash
    // holds.
    EXPECT_EQ(LStatus_OK, m_oEeprom.Read(0x03, 3, 0x100, &byte, 1));
    EXPECT_EQ(0x3C, byte);

    // A register that never answers: the read fails after the bounded tries,
    // with the chip select released.
    m_oFaulty.m_iFailReads = -1;
    m_oFaulty.m_iFailRegReads = 0;
    StartCapture();
    // The status of the failing bus read comes back unchanged. Write and Erase below turn the same
    // failure into LStatus_FAIL.
    EXPECT_EQ(LStatus_HARDWARE_MALFUNCTION, m_oEeprom.Read(0x03, 3, 0x100, &byte, 1));
    EXPECT_NE(std::string::npos, StopCapture().find("Assertion failed"));
    EXPECT_EQ(static_cast<int>(XDevEepromFpga::sc_uiDataInTries), m_oFaulty.m_iFailRegReads);
    EXPECT_FALSE(m_oBridge.IsSelected());

    // The status read of a lift fails the same way: program and erase fail
    // without touching the flash.
    Clear();
    StartCapture();
    EXPECT_EQ(LStatus_FAIL, m_oEeprom.Write(3, 0x100, &byte, 1));
    EXPECT_EQ(LStatus_FAIL, m_oEeprom.Erase(XDevEeprom::eInstSectorErase4K, 0, 0x1000));
    StopCapture();
    EXPECT_TRUE(Executed().empty());
}

TEST_F(XDevEepromFpgaTest, FailedInstructionAfterTheLiftStillRestoresProtection)
{
    struct SCase
    {
        const char* m_szName;
        bool m_bErase;
    };
    const SCase cases[] = {{"erase instruction", true}, {"program instruction", false}};
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.m_szName);
        Clear();
        // Armed anew for each case, since it fires once. The opcodes 0x20 and 0x02 do not occur
        // among the bytes the lift sends (0x05, 0x35, 0x06, 0x01, 0x80, 0x04, 0x31, 0x42 and dummy
        // zeros), so the failure hits the erase or program instruction itself.
        m_oFaulty.m_bFailValue = true;
        m_oFaulty.m_uiFailValueReg = XDevEepromFpga::sc_uiRegDataOut;
        m_oFaulty.m_ucFailValue = c.m_bErase ? 0x20 : 0x02;
        const std::vector<uint8_t> data(16, 0x55);
        StartCapture();
        const LStatus status = c.m_bErase ? m_oEeprom.Erase(XDevEeprom::eInstSectorErase4K, 0x9000, 0x2000)
                                          : m_oEeprom.Write(3, 0x9000, data.data(), 16);
        EXPECT_NE(std::string::npos, StopCapture().find("XDevEeprom_Fpga.cpp"));
        EXPECT_EQ(LStatus_FAIL, status);
        for (const SSimSpiCommand& command : Executed())
            EXPECT_TRUE(command.m_ucOpcode == 0x01 || command.m_ucOpcode == 0x31);
        EXPECT_EQ(LiftAndRestore(), StatusWrites());
        ExpectRestored();
    }
}

TEST_F(XDevEepromFpgaTest, BusFailuresStopTheTransfer)
{
    // The third register write of a read (the first address byte) fails.
    m_oFaulty.m_iWrites = 0;
    // Counted from 0: write 0 is control 0x01, write 1 the instruction 0x03, write 2 the first
    // address byte. The counter was reset just before because detection in SetUp had already
    // advanced it.
    m_oFaulty.m_iFailWriteAt = 2;
    unsigned char byte = 0;
    StartCapture();
    EXPECT_EQ(LStatus_FAIL, m_oEeprom.Read(0x03, 3, 0x100, &byte, 1));
    std::string out = StopCapture();
    EXPECT_NE(std::string::npos, out.find("XDevEeprom_Fpga.cpp"));
    EXPECT_EQ((std::vector<SAccess>{Ctl(0x01), Out(0x03)}), m_oBridge.GetAccesses());
    m_oFaulty.m_iFailWriteAt = -1;

    // No session: every operation fails and nothing reaches the FPGA.
    Clear();
    m_oFaulty.m_bRefuseOpen = true;
    const unsigned char data[1] = {0x00};
    StartCapture();
    // The refused Open returns LStatus_TIMEOUT, yet callers see LStatus_FAIL from all four
    // operations.
    EXPECT_EQ(LStatus_FAIL, m_oEeprom.Read(0x03, 3, 0x100, &byte, 1));
    EXPECT_EQ(LStatus_FAIL, m_oEeprom.WriteInst(XDevEeprom::eInstWriteEnable, nullptr, 0));
    EXPECT_EQ(LStatus_FAIL, m_oEeprom.Write(3, 0x100, data, 1));
    EXPECT_EQ(LStatus_FAIL, m_oEeprom.Erase(XDevEeprom::eInstChipErase, 0, 1));
    EXPECT_NE(std::string::npos, StopCapture().find("Assertion failed"));
    EXPECT_TRUE(m_oBridge.GetAccesses().empty());
}

TEST_F(XDevEepromFpgaTest, DeviceOnTheFpgaAddressWithTwoByteRegisters)
{
    EXPECT_EQ(XDev::eTypeEeprom, m_oEeprom.GetType());
    // The bus keeps a log of its own, which Clear does not empty.
    m_oBus.ClearLog();
    EXPECT_EQ(LStatus_OK, m_oEeprom.WriteInst(XDevEeprom::eInstWriteDisable, nullptr, 0));
    const std::vector<SSimI2cSegment> log = m_oBus.GetLog();
    // A write disable without address makes four register writes: control 0x01, control 0x21,
    // data-out 0x04 and control 0x00. Each segment carries the register number high byte first, so
    // 0x41, 0x01 is data-out at 0x4101, one above the control register.
    ASSERT_EQ(4u, log.size());
    EXPECT_EQ(sc_ucAddress, log[0].m_ucAddress);
    EXPECT_EQ((std::vector<uint8_t>{0x41, 0x00, 0x01}), log[0].m_aucBytes);
    EXPECT_EQ((std::vector<uint8_t>{0x41, 0x01, 0x04}), log[2].m_aucBytes);
    EXPECT_EQ(m_oI2c.GetMaxFreqInHz(), m_oI2c.GetLastFrequency());
}


} // namespace XDevEeprom_FpgaTests
