/*
 * Offers the SPI bridge as an XI2c bus, so that code written for I2C reaches the bridge registers
 * without a simulated device transfer. Write and Read first check session, address and register
 * width in Accepts, then pass each byte to the next register in turn.
 */
#include "SimFpgaSpiBridgeI2c.h"

namespace
{
constexpr unsigned int sc_uiSession = 1;
constexpr unsigned int sc_uiRegisterBytes = 2;
} // namespace

SimFpgaSpiBridgeI2c::SimFpgaSpiBridgeI2c(SimFpgaSpiBridge& bridge, unsigned int deviceAddress)
    : XI2c("SimFpgaSpiBridgeI2c", 400000), m_roBridge(bridge), m_uiDeviceAddress(deviceAddress)
{
}

LStatus SimFpgaSpiBridgeI2c::Open(unsigned int& session, unsigned int, unsigned int)
{
    ++m_iOpenCount;
    // Every opener gets the same session number, and only the count tells them apart. Transfers
    // are accepted until each Open has been matched by a Close.
    session = sc_uiSession;
    return LStatus_OK;
}

LStatus SimFpgaSpiBridgeI2c::Close(unsigned int session)
{
    if (m_iOpenCount == 0 || session != sc_uiSession)
        return LStatus_FAIL;
    --m_iOpenCount;
    return LStatus_OK;
}

bool SimFpgaSpiBridgeI2c::Accepts(unsigned int session, unsigned int deviceAddress,
                                  unsigned int subAddressSize) const
{
    return session == sc_uiSession && m_iOpenCount > 0 && deviceAddress == m_uiDeviceAddress &&
           subAddressSize == sc_uiRegisterBytes;
}

LStatus SimFpgaSpiBridgeI2c::Write(unsigned int session, unsigned int deviceAddress, unsigned int subAddressSize,
                                   unsigned int subAddress, unsigned char const* data, unsigned int count)
{
    // A null buffer is accepted only with count 0, which succeeds without touching the bridge.
    bool ok = Accepts(session, deviceAddress, subAddressSize) && (data != nullptr || count == 0);
    for (unsigned int at = 0; ok && at < count; ++at)
        ok = m_roBridge.WriteRegister(subAddress + at, data[at]);
    return ok ? LStatus_OK : LStatus_FAIL;
}

LStatus SimFpgaSpiBridgeI2c::Read(unsigned int session, unsigned int deviceAddress, unsigned int subAddressSize,
                                  unsigned int subAddress, unsigned char* data, unsigned int count)
{
    bool ok = Accepts(session, deviceAddress, subAddressSize) && (data != nullptr || count == 0);
    for (unsigned int at = 0; ok && at < count; ++at)
    {
        uint8_t value = 0;
        ok = m_roBridge.ReadRegister(subAddress + at, value);
        // Stored even on failure, so the refused position reads as 0.
        data[at] = value;
    }
    return ok ? LStatus_OK : LStatus_FAIL;
}
