/*
 * Runs a clock chip at one fixed frequency by writing a constant register image over I2C in two
 * blocks. A request is accepted only if, scaled by multiplier and divisor, it equals that
 * frequency. The first successful SetFreq writes the image and sets a flag; later calls skip the
 * bus until Reset clears the flag. GetFreq answers from the same flag, and RouteOnCrtc selects
 * this clock in the FPGA.
 */
#include "XDevPixClock_IDT8T49N283I.h"

#include "VlnAssert.h"
#include "XDevFpga.h"
#include "XDevFpgaClient.h"

namespace
{

constexpr uint8_t sc_aucFirstBlock[XDevPixClockIdT8T49N283I::sc_uiFirstBlockSize] = {0x09, 0x50, 0x20,
                                                                                     0x60, 0x17, 0xCF};

// The registers of the second block that are not 0: (register, value).
constexpr uint16_t sc_aausSecondBlock[][2] = {
    {0x007, 0x01}, {0x008, 0x03}, {0x009, 0xE4}, {0x00A, 0xE2}, {0x00D, 0xD4}, {0x018, 0x71}, {0x019, 0xDE},
    {0x01A, 0x07}, {0x01D, 0x07}, {0x020, 0x07}, {0x023, 0x37}, {0x024, 0x6D}, {0x02B, 0xFF}, {0x02C, 0xFF},
    {0x02D, 0xFF}, {0x02E, 0xFF}, {0x02F, 0x01}, {0x030, 0x3F}, {0x032, 0x44}, {0x033, 0x18}, {0x036, 0xFF},
    {0x037, 0xFF}, {0x03A, 0xD0}, {0x03B, 0x03}, {0x03C, 0xE4}, {0x03D, 0xE0}, {0x040, 0xD4}, {0x04B, 0x71},
    {0x04C, 0xDE}, {0x04D, 0x07}, {0x050, 0x07}, {0x053, 0x07}, {0x056, 0x37}, {0x057, 0x6D}, {0x05E, 0xFF},
    {0x05F, 0xFF}, {0x060, 0xFF}, {0x061, 0xFF}, {0x062, 0x01}, {0x063, 0x3F}, {0x065, 0x44}, {0x069, 0xFF},
    {0x06A, 0xFF}, {0x06D, 0xD0}, {0x077, 0xF9}, {0x079, 0x66}, {0x07A, 0x66}, {0x07B, 0x62}, {0x07C, 0x26},
    {0x07F, 0x05}, {0x080, 0x02}, {0x085, 0x08}, {0x088, 0x19}, {0x08B, 0x05}, {0x08E, 0x05}, {0x091, 0x05},
    {0x094, 0x05}, {0x0AB, 0xA0}, {0x0AC, 0x8B}, {0x0B0, 0x8B}, {0x0B5, 0x0E}, {0x0B6, 0x10}, {0x0B7, 0x06},
    {0x0B8, 0x0A}, {0x0BB, 0x15}, {0x304, 0xE1}, {0x307, 0x92}, {0x308, 0x01}, {0x309, 0xB4}, {0x30A, 0x02},
    {0x30B, 0x45}, {0x311, 0xC8}, {0x313, 0x04}, {0x314, 0x01}, {0x315, 0x03}, {0x316, 0x88},
};

// Expands the sparse list into the contiguous image that goes out in one write; registers not
// listed are sent as 0. Each listed address must lie inside the block, because the block's start
// is subtracted to get the index.
struct SSecondBlock
{
    uint8_t m_aucBytes[XDevPixClockIdT8T49N283I::sc_uiSecondBlockSize] = {};

    SSecondBlock()
    {
        for (const auto& entry : sc_aausSecondBlock)
            m_aucBytes[entry[0] - XDevPixClockIdT8T49N283I::sc_uiSecondBlockStart] = static_cast<uint8_t>(entry[1]);
    }
};

// Filled by a constructor at program start, so a static initializer in another source file may
// still see zeros here.
const SSecondBlock sc_oSecondBlock;

} // namespace

const uint8_t* XDevPixClockIdT8T49N283I::GetFirstBlock()
{
    return sc_aucFirstBlock;
}

const uint8_t* XDevPixClockIdT8T49N283I::GetSecondBlock()
{
    return sc_oSecondBlock.m_aucBytes;
}

XDevPixClockIdT8T49N283I::XDevPixClockIdT8T49N283I(XI2c& bus, unsigned int i2cAddress, unsigned int multiplier,
                                                   unsigned int divisor)
    : m_poI2cDev(new XI2cDev(bus, i2cAddress, 2)), m_uiMultiplier(multiplier), m_uiDivisor(divisor),
      m_bProgrammed(false)
{
    // The object still exists after a bad ratio, which is why ComputeRealFreq tests the divisor
    // again.
    if (!VLN_ASSERT(multiplier != 0 && divisor != 0))
        m_bIsValid = 0;
}

XDevPixClockIdT8T49N283I::~XDevPixClockIdT8T49N283I()
{
    delete m_poI2cDev;
}

unsigned int XDevPixClockIdT8T49N283I::ComputeRealFreq(unsigned int kHz) const
{
    if (m_uiDivisor == 0)
        return 0;
    // The product is formed in 64 bits: 594000 * 10000 would not fit in 32. The division cuts off
    // the fraction, so 100 * 1 / 3 gives 33.
    return static_cast<unsigned int>(static_cast<uint64_t>(kHz) * m_uiMultiplier / m_uiDivisor);
}

LStatus XDevPixClockIdT8T49N283I::Reset(int)
{
    // Does not touch the chip; it only makes the next SetFreq write both blocks again.
    m_bProgrammed = false;
    return LStatus_OK;
}

LStatus XDevPixClockIdT8T49N283I::ValidateFreq(unsigned int kHz) const
{
    // The match must be exact after the integer division; there is no tolerance.
    return ComputeRealFreq(kHz) == sc_uiFrequencyKHz ? LStatus_OK : LStatus_FAIL;
}

LStatus XDevPixClockIdT8T49N283I::SetFreq(unsigned int kHz)
{
    // Checked before the flag, so a wrong frequency is refused even when the chip is already
    // programmed.
    if (!VLN_ASSERT(ValidateFreq(kHz) >= 0))
        return LStatus_FAIL;
    if (m_bProgrammed)
        return LStatus_OK;
    XI2cDevAuto session(*m_poI2cDev);
    if (!VLN_ASSERT(session.IsOpened()))
        return LStatus_FAIL;
    // The blocks go straight to the bus, under the session's id and with the same 2-byte register
    // addresses the device was created with.
    XI2c& bus = *m_poI2cDev->m_poI2c;
    const unsigned int address = m_poI2cDev->m_uiDeviceAddress;
    // Register 0x0006 is left as it is.
    LStatus status = bus.Write(session.GetSessionId(), address, 2, 0x0000, sc_aucFirstBlock, sc_uiFirstBlockSize);
    if (!VLN_ASSERT(status >= 0))
        return status;
    status =
        bus.Write(session.GetSessionId(), address, 2, sc_uiSecondBlockStart, GetSecondBlock(), sc_uiSecondBlockSize);
    if (!VLN_ASSERT(status >= 0))
        return status;
    // Set only after both writes succeeded; after a failure in either, the next call starts again
    // with the first block.
    m_bProgrammed = true;
    return status;
}

LStatus XDevPixClockIdT8T49N283I::GetFreq(unsigned int& kHz) const
{
    // Reports what was programmed through this object, or 0 before that; the chip is not read.
    kHz = m_bProgrammed ? sc_uiFrequencyKHz : 0;
    return LStatus_OK;
}

LStatus XDevPixClockIdT8T49N283I::Disable()
{
    // The chip keeps running and the flag stays set, so a later SetFreq needs no bus access.
    return LStatus_OK;
}

LStatus XDevPixClockIdT8T49N283I::RouteOnCrtc(int enable, XDevCrtc* crtc)
{
    if (!VLN_ASSERT(crtc != nullptr))
        return LStatus_FAIL;
    if (enable == 0)
        return LStatus_OK;
    XDevFpgaClient* client = XDevFpga::GetFpgaClient(crtc);
    if (client == nullptr)
        return LStatus_OK;
    // This clock sits on selector input 1, so the FPGA has to be switched to it explicitly.
    const LStatus status = client->SetClkSel(XDevFpgaClient::eClkSel1);
    VLN_ASSERT(status >= 0);
    return status;
}
