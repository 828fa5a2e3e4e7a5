// The Lumetta UHD board's clock-generator chip, loaded once with the board's
// configuration before the board FPGA's client is reset: a table of
// (register, value, mask) rows over two register pages, then two status
// waits on one budget of 500 reads and a few copies.
//
//   XDevClkGen_LumettaUHD clockGen(bus, 0xD0, services);   // the built-in table
//   client.AddResetDependancy(clockGen);                    // programmed first
//   clockGen.Reset(1);                                      // always 0
//
// The built-in table holds the rows this project knows and marks the others
// unknown; while any row is unknown the chip is not programmed (a report
// names the missing configuration). Tests pass a complete table.
// Not thread-safe: called by the context's reset.
#pragma once

#include <cstdint>

#include "XDev.h"
#include "XI2cDev.h"

class OsServices;
class XServices;

class XDevClkGen_LumettaUHD : public XDev
{
public:
    struct SRow
    {
        uint8_t m_ucReg;
        uint8_t m_ucValue;
        uint8_t m_ucMask; // 0x00 skipped, 0xFF written as is, else the bits taken from the value
        bool m_bKnown;
    };

    static constexpr unsigned int sc_uiRowCount = 349;
    static constexpr unsigned int sc_uiStatusReads = 500;
    static constexpr unsigned int sc_uiRegPage = 255;
    static constexpr unsigned int sc_uiRegStatus = 218;

    // The table has sc_uiRowCount rows (default: the built-in one).
    XDevClkGen_LumettaUHD(XI2c& bus, unsigned int i2cAddress, XServices& services, const SRow* table = BuiltInTable());
    ~XDevClkGen_LumettaUHD() override;

    // Programs the chip once; 0 whatever happens, so the context's reset goes
    // on. A failure leaves the chip unprogrammed for the next Reset.
    LStatus Reset(int mode) override;

    bool IsProgrammed() const { return m_bProgrammed; }
    static const SRow* BuiltInTable();
    // Rows still unknown in a table.
    static unsigned int CountUnknownRows(const SRow* table);

private:
    LStatus Program(XI2cDevAuto& session);

    XI2cDev* m_poI2cDev;
    OsServices& m_roOs;
    const SRow* m_poTable;
    bool m_bProgrammed;
};
