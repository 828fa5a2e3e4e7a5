/*
 * Reads and writes 16-bit DRP registers of a clock block through byte-wide I2C registers whose
 * positions come from a layout. Each access first polls the status register until the ready bit is
 * set, then opens a session, passes the data bytes and uses the command register to start the
 * transfer. Bit 7 of the command tells a read from a write.
 */
#include "XMmcmDrpBridge.h"

#include "OsServices.h"
#include "VlnAssert.h"
#include "XI2cDev.h"

XMmcmDrpBridge::XMmcmDrpBridge(XI2cDev* device, OsServices& os, const SLayout& layout)
    : m_poDevice(device), m_roOs(os), m_oLayout(layout)
{
}

// Returns 1 once the ready bit is seen, and 0 on a read error or after sc_uiIdleLimitMs. A missing
// device or unopened session leaves read at its failure value and ends the wait too, so callers
// may use m_poDevice after a result of 1.
int XMmcmDrpBridge::WaitForDrpIdle()
{
    const uint64_t start = OsServices::GetTimeInMs();
    for (;;)
    {
        unsigned char status = 0;
        LStatus read = LStatus_FAIL;
        if (m_poDevice != nullptr)
        {
            // The session lives only for this block, so the bus is released during the sleep.
            XI2cDevAuto session(*m_poDevice);
            if (session.IsOpened())
                read = session.Read(m_oLayout.m_uiStatus, status);
        }
        if (!VLN_ASSERT(read >= 0))
            return 0;
        if ((status & m_oLayout.m_ucReadyBit) != 0)
            return 1;
        m_roOs.SleepMilliSeconds(1);
        if (OsServices::GetTimeInMs() - start > sc_uiIdleLimitMs)
            return 0;
    }
}

// Words go low byte first: data 0x1234 puts 0x34 at m_uiData and 0x12 at the next register. The
// command must stay last in the list, as it uses the mask and data already written.
LStatus XMmcmDrpBridge::DrpWrite(unsigned char address, unsigned short mask, unsigned short data)
{
    if (!VLN_ASSERT(WaitForDrpIdle() != 0))
        return LStatus_FAIL;
    XI2cDevAuto session(*m_poDevice);
    if (!VLN_ASSERT(session.IsOpened()))
        return LStatus_FAIL;
    const struct
    {
        unsigned int m_uiReg;
        unsigned char m_ucValue;
    } writes[] = {
        {m_oLayout.m_uiMask, static_cast<unsigned char>(mask & 0xFF)},
        {m_oLayout.m_uiMask + 1, static_cast<unsigned char>(mask >> 8)},
        {m_oLayout.m_uiData, static_cast<unsigned char>(data & 0xFF)},
        {m_oLayout.m_uiData + 1, static_cast<unsigned char>(data >> 8)},
        // The command write starts the access.
        {m_oLayout.m_uiCommand, static_cast<unsigned char>(address & 0x7F)},
    };
    LStatus status = LStatus_OK;
    for (const auto& write : writes)
    {
        status = session.Write(write.m_uiReg, write.m_ucValue);
        if (!VLN_ASSERT(status >= 0))
            return status;
    }
    return status;
}

LStatus XMmcmDrpBridge::DrpRead(unsigned char address, unsigned short& value)
{
    value = 0;
    if (!VLN_ASSERT(WaitForDrpIdle() != 0))
        return LStatus_FAIL;
    XI2cDevAuto session(*m_poDevice);
    if (!VLN_ASSERT(session.IsOpened()))
        return LStatus_FAIL;
    // Bit 7 marks a read: address 0x28 is sent as 0xA8, where DrpWrite sends 0x28.
    LStatus status = session.Write(m_oLayout.m_uiCommand, static_cast<unsigned char>((address & 0x7F) | 0x80));
    if (!VLN_ASSERT(status >= 0))
        return status;
    unsigned char bytes[2] = {0, 0};
    // With this layout flag the two mask bytes are read first and dropped; the data read then
    // overwrites them.
    if (m_oLayout.m_bReadSkipsMask)
    {
        status = session.Read(m_oLayout.m_uiMask, bytes, 2);
        if (!VLN_ASSERT(status >= 0))
            return status;
    }
    status = session.Read(m_oLayout.m_uiData, bytes, 2);
    if (!VLN_ASSERT(status >= 0))
        return status;
    value = static_cast<unsigned short>(bytes[0] | bytes[1] << 8);
    return status;
}
