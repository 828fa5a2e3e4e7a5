/*
 * Programs a clock generator over I2C from a table of register, value and mask rows, at most once
 * successfully per object. Reset is the entry point: it refuses a table with unknown rows, opens a
 * bus session and hands over to Program. Program writes the rows, waits for status bits to clear,
 * restarts the chip and copies a few result registers back. Success is remembered in
 * m_bProgrammed, so later Resets do nothing.
 */
#include "XDevClkGenLumettaUHD.h"

#include "OsServices.h"
#include "VlnAssert.h"
#include "XServices.h"
#include "XServicesCore.h"

namespace
{

typedef XDevClkGen_LumettaUHD::SRow SRow;

// The configuration in the chip's order: page-0 registers 0 to 254 but 230,
// 241 and 246 (the programming sequence writes those), page 1, page-1
// registers 0 to 94, page 0. Only the rows below are known here; the rest
// of the board's configuration is not part of this project.
struct SBuiltInTable
{
    SRow m_aoRows[XDevClkGen_LumettaUHD::sc_uiRowCount];

    // The fill yields 252 page-0 rows, a page switch, 95 page-1 rows and a page switch, 349 in
    // all, so sc_uiRowCount must match that number.
    SBuiltInTable()
    {
        unsigned int n = 0;
        for (unsigned int reg = 0; reg <= 254; ++reg)
            if (reg != 230 && reg != 241 && reg != 246)
                m_aoRows[n++] = SRow{static_cast<uint8_t>(reg), 0, 0, false};
        m_aoRows[n++] = SRow{255, 0x01, 0xFF, true};
        // Row 253 is page-1 register 0, which makes page1 + 47 the row of page-1 register 0x2F.
        const unsigned int page1 = n;
        for (unsigned int reg = 0; reg <= 94; ++reg)
            m_aoRows[n++] = SRow{static_cast<uint8_t>(reg), 0, 0, false};
        m_aoRows[n++] = SRow{255, 0x00, 0xFF, true};
        // Rows with mask 0 count as known but are skipped by Program. Indexing by register number
        // works on page 0 only below 230, where the first register is left out.
        for (unsigned int reg = 0; reg <= 7; ++reg)
            m_aoRows[reg] = SRow{static_cast<uint8_t>(reg), 0x00, 0x00, true};
        m_aoRows[6] = SRow{0x06, 0x08, 0x1D, true};
        m_aoRows[47] = SRow{0x2F, 0x14, 0x3F, true};
        m_aoRows[49] = SRow{0x31, 0x00, 0xFF, true};
        m_aoRows[page1 + 47] = SRow{0x2F, 0x00, 0xFF, true};
    }
};

const SBuiltInTable sc_oBuiltIn;

} // namespace

const XDevClkGen_LumettaUHD::SRow* XDevClkGen_LumettaUHD::BuiltInTable()
{
    return sc_oBuiltIn.m_aoRows;
}

// No length is passed: a table must hold sc_uiRowCount rows.
unsigned int XDevClkGen_LumettaUHD::CountUnknownRows(const SRow* table)
{
    unsigned int unknown = 0;
    for (unsigned int i = 0; i < sc_uiRowCount; ++i)
        unknown += table[i].m_bKnown ? 0 : 1;
    return unknown;
}

// The table is kept by pointer, so a caller's own table must outlive this object; null selects the
// built-in one. The XI2cDev is owned here and deleted in the destructor.
XDevClkGen_LumettaUHD::XDevClkGen_LumettaUHD(XI2c& bus, unsigned int i2cAddress, XServices& services, const SRow* table)
    : XDev(eTypeClock), m_poI2cDev(new XI2cDev(bus, i2cAddress & 0xFF, 1)), m_roOs(*services.m_poServicesCore->m_poOs),
      m_poTable(table != nullptr ? table : BuiltInTable()), m_bProgrammed(false)
{
}

XDevClkGen_LumettaUHD::~XDevClkGen_LumettaUHD()
{
    delete m_poI2cDev;
}

// The result is LStatus_OK on every path, so a caller cannot tell from it whether the chip was
// programmed.
LStatus XDevClkGen_LumettaUHD::Reset(int)
{
    if (m_bProgrammed)
        return LStatus_OK;
    const unsigned int unknown = CountUnknownRows(m_poTable);
    if (unknown != 0)
    {
        // Programming part of a configuration would leave the clocks wrong.
        OsServices::WriteErrorMsg("Lumetta clock generator: %u of %u rows of the board's clock-generator "
                                  "configuration are missing; the chip is not programmed\n",
                                  unknown, sc_uiRowCount);
        return LStatus_OK;
    }
    XI2cDevAuto session(*m_poI2cDev);
    // An unopened session, a failed transfer or a wait that runs out leaves
    // the chip unprogrammed: the next Reset runs the whole sequence again.
    if (!VLN_ASSERT(session.IsOpened()))
        return LStatus_OK;
    if (Program(session) >= 0)
        m_bProgrammed = true;
    return LStatus_OK;
}

LStatus XDevClkGen_LumettaUHD::Program(XI2cDevAuto& session)
{
    LStatus status = LStatus_OK;
    unsigned char value = 0;
    // Stores the result in status and returns true when it is negative. In the || chains below the
    // first failure stops the remaining transfers, and status holds its code.
    const auto failed = [&status](LStatus result)
    {
        status = result;
        return !VLN_ASSERT(result >= 0);
    };
    for (unsigned int i = 0; i < sc_uiRowCount; ++i)
    {
        const SRow& row = m_poTable[i];
        if (row.m_ucMask == 0x00)
            continue;
        unsigned char written = row.m_ucValue;
        if (row.m_ucMask != 0xFF)
        {
            if (failed(session.Read(row.m_ucReg, value)))
                return status;
            // Bits outside the mask keep the chip's value: with value 0x08, mask 0x1D and 0xFF
            // read back, 0xE2 | 0x08 = 0xEA is written.
            written = static_cast<unsigned char>((value & ~row.m_ucMask) | (row.m_ucValue & row.m_ucMask));
        }
        if (failed(session.Write(row.m_ucReg, written)))
            return status;
    }
    // The registers used from here on are on page 0, whatever page the table's last row selected.
    if (failed(session.Write(sc_uiRegPage, 0x00)))
        return status;

    // One count covers both waits. If the first wait clears on the last permitted read, the second
    // has no reads left and returns LStatus_TIMEOUT.
    unsigned int reads = 0;
    bool clear = false;
    while (!clear && reads < sc_uiStatusReads)
    {
        if (failed(session.Read(sc_uiRegStatus, value)))
            return status;
        ++reads;
        clear = (value & 0x04) == 0;
    }
    if (!VLN_ASSERT(clear))
        return LStatus_TIMEOUT;

    // Bit 7 of register 49 is cleared here and set again near the end, once the result registers
    // have been copied.
    if (failed(session.Read(49, value)) || failed(session.Write(49, static_cast<unsigned char>(value & ~0x80))) ||
        failed(session.Write(246, 0x02)) || failed(session.Write(241, 0x65)))
        return status;
    m_roOs.SleepMilliSeconds(1);

    // The second wait goes on with what is left of the budget.
    clear = false;
    while (!clear && reads < sc_uiStatusReads)
    {
        if (failed(session.Read(sc_uiRegStatus, value)))
            return status;
        ++reads;
        clear = (value & 0x15) == 0;
    }
    if (!VLN_ASSERT(clear))
        return LStatus_TIMEOUT;

    // Registers 235 and 236 are copied whole to 45 and 46. Only the low two bits of 237 go into
    // 47, whose upper six bits stay: 0x14 with source 0x02 becomes 0x16.
    unsigned char source = 0;
    if (failed(session.Read(235, source)) || failed(session.Write(45, source)) || failed(session.Read(236, source)) ||
        failed(session.Write(46, source)) || failed(session.Read(237, source)) || failed(session.Read(47, value)) ||
        failed(session.Write(47, static_cast<unsigned char>((value & 0xFC) | (source & 0x03)))))
        return status;
    if (failed(session.Read(49, value)) || failed(session.Write(49, static_cast<unsigned char>(value | 0x80))) ||
        failed(session.Write(230, 0x00)))
        return status;
    return LStatus_OK;
}
