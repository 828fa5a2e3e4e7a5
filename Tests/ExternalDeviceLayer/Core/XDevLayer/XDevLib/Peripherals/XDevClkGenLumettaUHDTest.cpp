// The Lumetta clock generator on its chip model: the built-in table's known
// rows and its refusal to program a partial configuration, the whole
// sequence on a synthetic complete table (rows by mask, the status waits on
// one budget, the copies), programming once, and retries after a failed
// session, transfer or wait.
#include <gtest/gtest.h>

#include <vector>

#include "FpgaTestBoard.h"
#include "MessageCapture.h"
#include "SimLumettaClockGen.h"
#include "XDevClkGenLumettaUHD.h"
#include "XServices.h"

namespace XDevClkGenLumettaUHDTests
{

// Resets a clock generator device against a simulated chip and checks the logged accesses, the
// final registers, the number of status reads and the messages. The fixture seeds the chip, and
// its helper keeps the messages of the latest Reset. Tests hand the device either its built-in
// table or a filled-in copy, then run Reset. Reset is expected to return LStatus_OK even when
// programming fails, so the outcome is judged by IsProgrammed and the message count.
typedef XDevClkGen_LumettaUHD::SRow SRow;
// The chip model is attached at this address and the devices are created with it, so both sides
// must agree.
constexpr uint8_t sc_ucChip = 0xD0;

// A complete table by the chip's rules: the known rows as they are, the
// others filled to 212 rows of mask 0xFF, 112 of 0x00 and 25 partial.
std::vector<SRow> SyntheticTable()
{
    const SRow* builtIn = XDevClkGen_LumettaUHD::BuiltInTable();
    std::vector<SRow> rows(builtIn, builtIn + XDevClkGen_LumettaUHD::sc_uiRowCount);
    // The known rows are counted first, so that the filled ones bring the totals to 212 + 112 + 25
    // = 349, the size of the table.
    unsigned int full = 0, none = 0, partial = 0;
    for (const SRow& row : rows)
        if (row.m_bKnown)
            (row.m_ucMask == 0xFF ? full : row.m_ucMask == 0 ? none : partial) += 1;
    // Counts filled rows only, so the pattern of masks does not depend on where the known rows
    // lie.
    unsigned int k = 0;
    for (SRow& row : rows)
    {
        if (row.m_bKnown)
            continue;
        row.m_bKnown = true;
        if (k % 14 == 3 && partial < 25)
        {
            row.m_ucMask = 0x1D;
            // The value has bits outside its mask on purpose to be masked off: 0xA5 & 0x1D leaves
            // 0x05.
            row.m_ucValue = 0xA5;
            ++partial;
        }
        else if (k % 3 != 2 && full < 212)
        {
            row.m_ucMask = 0xFF;
            // Deriving the value from the register makes neighbours differ (0x10 gives 0x4A, 0x11
            // gives 0x4B), so a row written with another row's value is noticed.
            row.m_ucValue = static_cast<uint8_t>(row.m_ucReg ^ 0x5A);
            ++full;
        }
        else if (none < 112)
        {
            row.m_ucMask = 0x00;
            ++none;
        }
        else
        {
            // Takes the rows left once the 0x00 rows are used up, without checking the 212 limit;
            // the totals are asserted by the sequence test.
            row.m_ucMask = 0xFF;
            row.m_ucValue = static_cast<uint8_t>(row.m_ucReg ^ 0x5A);
            ++full;
        }
        ++k;
    }
    return rows;
}

class LumettaTest : public testing::Test
{
protected:
    LumettaTest() : services(&hmcBoard.core, nullptr, nullptr, nullptr), i2c(bus)
    {
        bus.Attach(sc_ucChip, chip);
        // Registers 235 to 237 are sources of the copies, and get values that differ from each
        // other and from register 47.
        chip.SetRegister(0, 235, 0x12);
        chip.SetRegister(0, 236, 0x34);
        chip.SetRegister(0, 237, 0xFE);
        chip.SetRegister(0, 47, 0x55);
        chip.SetRegister(0, 49, 0x41);
    }
    LStatus Reset(XDevClkGen_LumettaUHD& device)
    {
        // Starts as a failure, so LStatus_OK can only come from the device. Each call replaces the
        // messages in out.
        LStatus status = LStatus_FAIL;
        out = Captured([&] { status = device.Reset(1); });
        return status;
    }
    // Returns the writes in log order. The page has to be checked because numbers such as 47 exist
    // on both pages, at table rows 47 and 300.
    std::vector<SimLumettaClockGen::SAccess> Page0Writes(uint8_t reg) const
    {
        std::vector<SimLumettaClockGen::SAccess> writes;
        for (const auto& access : chip.GetAccesses())
            if (access.m_bWrite && access.m_ucPage == 0 && access.m_ucReg == reg)
                writes.push_back(access);
        return writes;
    }

    // Declaration order is construction order: services needs hmcBoard, and i2c needs bus.
    SimClock clock;
    HmcBoard hmcBoard;
    XServices services;
    SimI2cBus bus;
    SimI2c i2c;
    SimLumettaClockGen chip;
    // Devices receive a bare pointer into this vector; as a fixture member it outlives the devices
    // local to a test.
    std::vector<SRow> table = SyntheticTable();
    std::string out;
};


TEST_F(LumettaTest, BuiltInTableKnowsTheQuotedRowsAndProgramsNothing)
{
    const SRow* rows = XDevClkGen_LumettaUHD::BuiltInTable();
    // 336 of 349 rows are unknown, which leaves 13 known.
    EXPECT_EQ(336u, XDevClkGen_LumettaUHD::CountUnknownRows(rows));
    // Rows 252 and 348 write register 255, the page switch: 1 selects page 1 and 0 goes back. Page
    // 1 therefore starts at row 253, and row 300 is its register 300 - 253 = 47.
    const struct
    {
        unsigned int m_uiIndex;
        SRow m_oRow;
    } quoted[] = {{0, {0x00, 0x00, 0x00, true}},   {5, {0x05, 0x00, 0x00, true}},   {6, {0x06, 0x08, 0x1D, true}},
                  {7, {0x07, 0x00, 0x00, true}},   {47, {0x2F, 0x14, 0x3F, true}},  {49, {0x31, 0x00, 0xFF, true}},
                  {252, {0xFF, 0x01, 0xFF, true}}, {300, {0x2F, 0x00, 0xFF, true}}, {348, {0xFF, 0x00, 0xFF, true}}};
    for (const auto& q : quoted)
    {
        SCOPED_TRACE(q.m_uiIndex);
        EXPECT_EQ(q.m_oRow.m_ucReg, rows[q.m_uiIndex].m_ucReg);
        EXPECT_EQ(q.m_oRow.m_ucValue, rows[q.m_uiIndex].m_ucValue);
        EXPECT_EQ(q.m_oRow.m_ucMask, rows[q.m_uiIndex].m_ucMask);
        EXPECT_TRUE(rows[q.m_uiIndex].m_bKnown);
    }
    // Page 0 leaves out 230, 241 and 246; page 1 ends at 94.
    EXPECT_EQ(229, rows[229].m_ucReg);
    // Each register left out shifts the index by one more: row 230 holds 231, and after three gaps
    // row 251 holds 254.
    EXPECT_EQ(231, rows[230].m_ucReg);
    EXPECT_EQ(254, rows[251].m_ucReg);
    EXPECT_EQ(94, rows[347].m_ucReg);

    XDevClkGen_LumettaUHD device(i2c, sc_ucChip, services);
    EXPECT_EQ(XDev::eTypeClock, device.GetType());
    EXPECT_EQ(LStatus_OK, Reset(device));
    EXPECT_NE(std::string::npos, out.find("clock-generator configuration are missing")) << out;
    EXPECT_TRUE(bus.GetLog().empty());
    EXPECT_FALSE(device.IsProgrammed());
}

TEST_F(LumettaTest, CompleteTableRunsTheWholeSequenceOnce)
{
    unsigned int full = 0, none = 0, partial = 0;
    for (const SRow& row : table)
        (row.m_ucMask == 0xFF ? full : row.m_ucMask == 0 ? none : partial) += 1;
    ASSERT_EQ(212u, full);
    ASSERT_EQ(112u, none);
    ASSERT_EQ(25u, partial);

    // Three reads until bit 2 is seen, then two for the second wait, which makes the five checked
    // below.
    chip.SetStatusScript(3, 2);
    // Sets the top two bits throughout page 0 so that partial rows have bits outside their masks
    // to preserve. Register 255 is left out because it selects the page.
    for (unsigned int reg = 0; reg < 255; ++reg)
        chip.SetRegister(0, static_cast<uint8_t>(reg), chip.GetRegister(0, static_cast<uint8_t>(reg)) | 0xC0);
    const uint8_t before6 = chip.GetRegister(0, 6);
    XDevClkGen_LumettaUHD device(i2c, sc_ucChip, services, table.data());
    EXPECT_EQ(LStatus_OK, Reset(device));
    EXPECT_EQ(0, CountReports(out)) << out;
    EXPECT_TRUE(device.IsProgrammed());

    // Rows by mask: 0xFF written without a read, partial read first, 0x00 untouched.
    const std::vector<SimLumettaClockGen::SAccess> log = chip.GetAccesses();
    // Walks the log in step with the table. Rows of mask 0x00 do not advance it, so an access made
    // for one would put all later comparisons out of step.
    size_t at = 0;
    uint8_t page = 0;
    for (const SRow& row : table)
    {
        SCOPED_TRACE(row.m_ucReg);
        if (row.m_ucMask == 0x00)
            continue;
        ASSERT_LT(at, log.size());
        if (row.m_ucMask != 0xFF)
        {
            EXPECT_FALSE(log[at].m_bWrite);
            EXPECT_EQ(row.m_ucReg, log[at].m_ucReg);
            ++at;
        }
        ASSERT_LT(at, log.size());
        EXPECT_TRUE(log[at].m_bWrite);
        EXPECT_EQ(page, log[at].m_ucPage);
        EXPECT_EQ(row.m_ucReg, log[at].m_ucReg);
        if (row.m_ucMask == 0xFF)
        {
            EXPECT_EQ(row.m_ucValue, log[at].m_ucValue);
        }
        // Updated after the checks because the write to 255 is itself still made on the old page.
        if (row.m_ucReg == 255)
            page = row.m_ucValue & 1;
        ++at;
    }
    // Bits outside 0x1D keep their old state and those inside come from 0x08: a register holding
    // 0xC0 would become 0xC8.
    EXPECT_EQ(static_cast<uint8_t>((before6 & ~0x1D) | (0x08 & 0x1D)), Page0Writes(6).at(0).m_ucValue);
    // Page 0, both waits on one budget (3 + 2 reads), the switches and copies.
    EXPECT_EQ(5, chip.GetStatusReads());
    // Registers 246, 241 and 230 have no table row, so these values must come from the steps
    // around the table.
    EXPECT_EQ(0x02, chip.GetRegister(0, 246));
    EXPECT_EQ(0x65, chip.GetRegister(0, 241));
    EXPECT_EQ(0x00, chip.GetRegister(0, 230));
    EXPECT_EQ(chip.GetRegister(0, 235), chip.GetRegister(0, 45));
    EXPECT_EQ(chip.GetRegister(0, 236), chip.GetRegister(0, 46));
    const std::vector<SimLumettaClockGen::SAccess> reg49 = Page0Writes(49);
    ASSERT_EQ(3u, reg49.size()); // the table row, bit 7 cleared, bit 7 set
    EXPECT_EQ(0, reg49[1].m_ucValue & 0x80);
    EXPECT_EQ(0x80, reg49[2].m_ucValue & 0x80);
    const std::vector<SimLumettaClockGen::SAccess> reg47 = Page0Writes(47);
    // Only the low two bits are taken from register 237; the upper six must equal those of the
    // write before.
    EXPECT_EQ(chip.GetRegister(0, 237) & 0x03, reg47.back().m_ucValue & 0x03);
    EXPECT_EQ(reg47[reg47.size() - 2].m_ucValue & 0xFC, reg47.back().m_ucValue & 0xFC);

    // Programmed: the next Reset makes no access.
    bus.ClearLog();
    EXPECT_EQ(LStatus_OK, Reset(device));
    EXPECT_TRUE(bus.GetLog().empty());
}

TEST_F(LumettaTest, WaitsShareOneBudgetOf500Reads)
{
    struct SCase
    {
        const char* m_pszName;
        int m_iBit2, m_iLow;
        int m_iReads;
    };
    // A count of -1 means the condition never comes. In the second row the first wait uses up all
    // 500 reads, so nothing is left for the other, although its script is 0.
    const SCase cases[] = {
        {"bit 2 at the 100th read, then 400 reads left", 100, -1, 500},
        {"bit 2 never", -1, 0, 500},
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.m_pszName);
        chip.SetStatusScript(c.m_iBit2, c.m_iLow);
        // A new device for each case, since a programmed one would skip the sequence.
        XDevClkGen_LumettaUHD device(i2c, sc_ucChip, services, table.data());
        EXPECT_EQ(LStatus_OK, Reset(device));
        EXPECT_EQ(c.m_iReads, chip.GetStatusReads());
        EXPECT_EQ(1, CountReports(out));
        EXPECT_FALSE(device.IsProgrammed());
        // The next Reset runs the whole sequence again.
        chip.ClearLog();
        chip.SetStatusScript(1, 0);
        EXPECT_EQ(LStatus_OK, Reset(device));
        EXPECT_TRUE(device.IsProgrammed());
        // One read for each wait: the second needs a read of its own even when its condition
        // already holds.
        EXPECT_EQ(2, chip.GetStatusReads());
        EXPECT_FALSE(Page0Writes(6).empty());
    }
}

TEST_F(LumettaTest, FailedSessionOrTransferIsRetried)
{
    // The session cannot be opened here, so the device must report it and stay unprogrammed.
    ClosedI2c closed;
    XDevClkGen_LumettaUHD unopened(closed, sc_ucChip, services, table.data());
    EXPECT_EQ(LStatus_OK, Reset(unopened));
    EXPECT_GE(CountReports(out), 1);
    EXPECT_FALSE(unopened.IsProgrammed());

    XDevClkGen_LumettaUHD device(i2c, sc_ucChip, services, table.data());
    // Only one address is refused, so the second Reset on the same device meets a working chip and
    // must start over, not remember the failure.
    chip.NackNextAddresses(1);
    EXPECT_EQ(LStatus_OK, Reset(device));
    EXPECT_EQ(1, CountReports(out));
    EXPECT_FALSE(device.IsProgrammed());
    EXPECT_EQ(LStatus_OK, Reset(device));
    EXPECT_TRUE(device.IsProgrammed());
}

} // namespace XDevClkGenLumettaUHDTests
