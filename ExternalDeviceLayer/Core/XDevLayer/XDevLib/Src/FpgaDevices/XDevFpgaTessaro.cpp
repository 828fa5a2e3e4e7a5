/*
 * Talks to a Tessaro FPGA through 32-bit registers over I2C. Construction reads the device id and
 * version, which the version queries then use without further bus traffic. SendVidRst builds a
 * timed video reset pulse from the same register read and write helpers, which hide the byte order
 * on the bus.
 */
#include "XDevFpgaTessaro.h"

#include "OsServices.h"
#include "VlnAssert.h"
#include "XI2cDev.h"

namespace
{

constexpr uint32_t sc_uiPulseBits = 0xF0000000;
constexpr uint32_t sc_uiSelectorBits = 0x0000FFFF;
constexpr uint32_t sc_auiSlotSelectors[] = {0x4444, 0x5555, 0x6666, 0x7777};
constexpr unsigned int sc_uiPulseMs = 1;

// The register value with its most significant byte first, as the FPGA
// sends and takes it, and back.
uint32_t SwapBytes(uint32_t value)
{
    // Reverses all four bytes, so 0x11223344 becomes 0x44332211; applying it twice gives the value
    // back.
    return (value >> 24) | ((value >> 8) & 0xFF00) | ((value << 8) & 0xFF0000) | (value << 24);
}

} // namespace

XDevFpgaTessaro::XDevFpgaTessaro(OsServices& os, XI2c& bus, unsigned int i2cAddress, const CMString& name)
    : XDev(eTypeFpgaTessaro), m_roOs(os), m_strName(name), m_uiVersion(0), m_uiDeviceId(0),
      m_poI2cDev(new XI2cDev(bus, i2cAddress, 1, sc_uiFreqInHz))
{
    // An FPGA that does not answer leaves the object valid; the discovery
    // decides whether to register it.
    ReadFpgaInfo();
}

XDevFpgaTessaro::~XDevFpgaTessaro()
{
    delete m_poI2cDev;
}

LStatus XDevFpgaTessaro::ReadFpgaInfo()
{
    LStatus status = ReadI2c(sc_uiRegDeviceId, m_uiDeviceId);
    if (!VLN_ASSERT(status >= 0))
        return status;
    uint32_t version = 0;
    status = ReadI2c(sc_uiRegVersion, version);
    if (!VLN_ASSERT(status >= 0))
        return status;
    // Only the low 24 bits count as version. If either read fails the version stays 0, which
    // matches nothing in IsSupported.
    m_uiVersion = version & 0xFFFFFF;
    return status;
}

LStatus XDevFpgaTessaro::ReadI2c(unsigned int reg, uint32_t& value)
{
    XI2cDevAuto session(*m_poI2cDev);
    if (!session.IsOpened())
        return LStatus_FAIL;
    unsigned char bytes[4] = {};
    const LStatus status = session.Read(reg, bytes, 4);
    // The first byte received is the most significant. On a failed read the caller's value is left
    // unchanged.
    if (status >= 0)
        value = static_cast<uint32_t>(bytes[0]) << 24 | static_cast<uint32_t>(bytes[1]) << 16 |
                static_cast<uint32_t>(bytes[2]) << 8 | bytes[3];
    return status;
}

LStatus XDevFpgaTessaro::WriteI2c(unsigned int reg, uint32_t value)
{
    XI2cDevAuto session(*m_poI2cDev);
    if (!session.IsOpened())
        return LStatus_FAIL;
    // WriteValue sends the low byte first.
    return session.WriteValue(reg, SwapBytes(value), 4);
}

LStatus XDevFpgaTessaro::SendVidRst(unsigned int slot)
{
    uint32_t value = 0;
    LStatus status = ReadI2c(sc_uiRegVideoReset, value);
    if (!VLN_ASSERT(status >= 0) || !VLN_ASSERT(slot < 4))
        return status;
    // The slot's selector is written with all pulse bits low, so the selection is in place before
    // the pulse starts.
    value = (value & ~(sc_uiSelectorBits | sc_uiPulseBits)) | sc_auiSlotSelectors[slot];
    status = WriteI2c(sc_uiRegVideoReset, value);
    if (!VLN_ASSERT(status >= 0))
        return status;

    status = ReadI2c(sc_uiRegVideoReset, value);
    if (!VLN_ASSERT(status >= 0))
        return status;
    // Each slot has its own pulse bit from 28 up: slot 0 raises 0x10000000, slot 3 raises
    // 0x80000000.
    value = (value & ~sc_uiPulseBits) | (1u << (28 + slot));
    status = WriteI2c(sc_uiRegVideoReset, value);
    if (!VLN_ASSERT(status >= 0))
        return status;

    if (!VLN_ASSERT(m_roOs.SleepMilliSeconds(sc_uiPulseMs) != 0))
        return LStatus_FAIL;
    // Lowering the bits after the sleep ends the pulse while the selector stays.
    status = WriteI2c(sc_uiRegVideoReset, value & ~sc_uiPulseBits);
    VLN_ASSERT(status >= 0);
    return status;
}

CMString XDevFpgaTessaro::GetVersionStr() const
{
    CMString text;
    // The lowest byte is printed first and in decimal: 0x441901 reads "001-025-068".
    text.Format("%03d-%03d-%03d", static_cast<int>(m_uiVersion & 0xFF), static_cast<int>((m_uiVersion >> 8) & 0xFF),
                static_cast<int>((m_uiVersion >> 16) & 0xFF));
    return text;
}

int XDevFpgaTessaro::IsSupported(int& known) const
{
    static constexpr uint32_t sc_auiSupported[] = {0x441901, 0x442301, 0x442401, 0x443301};
    for (uint32_t version : sc_auiSupported)
    {
        if (version == m_uiVersion)
        {
            known = 1;
            return 1;
        }
    }
    return 0;
}
