/*
 * Reads and writes the 256-byte EDID EEPROM on a receiver's DDC bus and keeps the receiver's own
 * EDID map as a mirror of it. Open brings the receiver up and then opens the DDC bus; the session
 * it hands out is the one Read and Write pass back to that bus. Past their checks, both turn the
 * receiver's internal EDID off, open the EEPROM through one bit of an FPGA register and close it
 * again at the end. Write fills the mirror first, then lowers hot-plug and writes the EEPROM page
 * by page, and leaves through CloseWrite.
 */
#include "XI2cEdidEeprom.h"

#include <cstring>

#include "OsServices.h"
#include "VlnAssert.h"
#include "XDevDecoderAdv7619.h"
#include "XDevFpga.h"

// The register that holds the write-enable bit moved between FPGA versions, and 0x48 is the
// fallback. On a Daz1Dvo board version 0x1093C gives 0x101A, 0x1093D to 0x2006A give 0x101F, and
// 0x2006B gives 0x48 again.
unsigned int XI2cEdidEeprom::WriteEnableRegister(const XDevFpga& fpga)
{
    const unsigned int version = fpga.GetVersion();
    unsigned int reg = 0x48;
    if (fpga.IsPellHdmiIn() && version <= 0x1001A)
        reg = 0x101C;
    if (fpga.IsDaz1Dvo() && version < 0x1093D)
        reg = 0x101A;
    if (fpga.IsDaz1Dvo() && version >= 0x1093D && version <= 0x2006A)
        reg = 0x101F;
    return reg;
}

XI2cEdidEeprom::XI2cEdidEeprom(const XDevFpga& fpga, const CMString& name, XDevDecoderAdv7619& receiver,
                               unsigned int bitIndex, unsigned int eepromAddress, XI2c& ddcBus, XI2c& mirrorBus,
                               unsigned int mirrorAddress, unsigned int maxFreqHz, XI2c& fpgaBus,
                               unsigned int fpgaAddress)
    : XDdcEdid(name, sc_uiFrequencyHz), m_poReceiver(&receiver), m_poMirror(nullptr), m_uiBitIndex(bitIndex),
      m_poFpgaReg(nullptr), m_uiEepromAddress(eepromAddress), m_poDdcBus(&ddcBus), m_uiOpenCount(0),
      m_uiWriteEnableReg(static_cast<unsigned short>(WriteEnableRegister(fpga)))
{
    // An invalid object keeps both device pointers null; EnableWrite and Write test for that and
    // fail.
    if (!IsValid())
        return;
    // The mirror is the receiver's EDID map: one-byte register numbers.
    m_poMirror = new XI2cDev(mirrorBus, mirrorAddress, 1, maxFreqHz);
    m_poFpgaReg = new XI2cDev(fpgaBus, fpgaAddress, 2, maxFreqHz);
    if (!VLN_ASSERT(SetHpdOutIoPin(receiver.GetHotPlugOutPin()) == 0))
        m_bIsValid = 0;
}

XI2cEdidEeprom::~XI2cEdidEeprom()
{
    delete m_poMirror;
    delete m_poFpgaReg;
}

LStatus XI2cEdidEeprom::EnableWrite(int enable)
{
    // Read-modify-write: the register's other bits must keep their values, so a failed read ends
    // here without a write.
    if (m_poFpgaReg == nullptr)
        return LStatus_FAIL;
    XI2cDevAuto fpga(*m_poFpgaReg);
    VLN_ASSERT(fpga.IsOpened());
    unsigned char value = 0;
    LStatus status = fpga.Read(m_uiWriteEnableReg, value);
    if (!VLN_ASSERT(status >= 0))
        return status;
    // Bit index 3 gives mask 0x08: a register value of 0x41 becomes 0x49 when enabling and 0x41
    // again when disabling.
    const unsigned char bit = static_cast<unsigned char>(1u << (m_uiBitIndex % 32));
    value = static_cast<unsigned char>(enable ? (value | bit) : (value & ~bit));
    status = fpga.Write(m_uiWriteEnableReg, value);
    VLN_ASSERT(status >= 0);
    return status;
}

LStatus XI2cEdidEeprom::Open(unsigned int& session, unsigned int, unsigned int timeoutMs)
{
    // Initialised when not initialised or when the supply reads off, by this
    // call or by another thread's under way.
    const LStatus init = m_poReceiver->InitIfNeeded();
    if (!VLN_ASSERT(init >= 0))
        return init;
    const LStatus status = m_poDdcBus->Open(session, sc_uiFrequencyHz, timeoutMs);
    if (!VLN_ASSERT(status >= 0))
        return status;
    // Counted only after the bus has opened, because Write takes a non-zero count as proof of a
    // usable session.
    ++m_uiOpenCount;
    return status;
}

LStatus XI2cEdidEeprom::Close(unsigned int session)
{
    const LStatus status = m_poDdcBus->Close(session);
    // A failed close leaves the count as it was, since the session may still be open.
    if (status >= 0)
        LowerSessionCount(m_uiOpenCount);
    return status;
}

namespace
{

// The range lies inside the 256 bytes of the EEPROM and of the mirror.
bool IsInside(unsigned int subAddress, unsigned int length)
{
    // The first test keeps the subtraction from wrapping, where a sum of address and length could
    // overflow. From 0xF0, 16 bytes fit and 17 do not.
    return subAddress < XI2cEdidEeprom::sc_uiSize && length <= XI2cEdidEeprom::sc_uiSize - subAddress;
}

} // namespace

LStatus XI2cEdidEeprom::Read(unsigned int session, unsigned int deviceAddress, unsigned int subAddressSize,
                             unsigned int subAddress, unsigned char* data, unsigned int length)
{
    // Callers name the EDID by its DDC address; the transfer below goes to m_uiEepromAddress
    // instead.
    if (deviceAddress != sc_uiDdcAddress)
    {
        EnableWrite(0);
        return LStatus_FAIL;
    }
    if (!IsInside(subAddress, length) || (length != 0 && data == nullptr))
        return LStatus_INVALID_PARAM;
    LStatus result = m_poReceiver->EnableDdcAccessToEdid(0);
    if (result < 0)
    {
        EnableWrite(0);
        return result;
    }
    // The enable bit is set for reading too, not just for writing.
    result = EnableWrite(1);
    if (VLN_ASSERT(result >= 0))
    {
        for (unsigned int done = 0; done < length && result >= 0; done += sc_uiPage)
        {
            const unsigned int count = length - done < sc_uiPage ? length - done : sc_uiPage;
            unsigned char chunk[sc_uiPage] = {};
            result = m_poDdcBus->Read(session, m_uiEepromAddress, subAddressSize, subAddress + done, chunk, count);
            // Each chunk goes through a local buffer, so a failed transfer leaves its part of the
            // caller's data unchanged, while earlier chunks stay delivered.
            if (result >= 0)
                std::memcpy(data + done, chunk, count);
        }
    }
    // Runs even when enabling or reading failed. A read error takes precedence over the status of
    // this step.
    const LStatus closing = EnableWrite(0);
    return result >= 0 ? closing : result;
}

LStatus XI2cEdidEeprom::WritePages(XI2c& bus, unsigned int session, unsigned int address,
                                   unsigned int subAddressSize, unsigned int subAddress, const unsigned char* data,
                                   unsigned int length, unsigned int waitUs)
{
    // Chunks follow the EEPROM's pages, not the range: a page write that ran
    // past its page would wrap inside it on the device.
    LStatus result = LStatus_OK;
    unsigned int count = 0;
    for (unsigned int done = 0; done < length && result >= 0; done += count)
    {
        // Were a page 8 bytes, 20 bytes from address 5 would go out as 3, 8, 8 and 1: the first
        // chunk reaches the page end and the rest start on a boundary.
        const unsigned int toPageEnd = sc_uiPage - (subAddress + done) % sc_uiPage;
        count = length - done < toPageEnd ? length - done : toPageEnd;
        result = bus.Write(session, address, subAddressSize, subAddress + done, data + done, count);
        // The EEPROM needs time to store a page before it takes the next one; the mirror is
        // written with a wait of 0.
        if (result >= 0 && waitUs != 0)
            OsServices::WaitMicroSeconds(waitUs);
    }
    return result;
}

LStatus XI2cEdidEeprom::CloseWrite(LStatus result)
{
    // Between operations the internal EDID is off, the EEPROM closed for
    // writing and the hot-plug line high.
    m_poReceiver->EnableDdcAccessToEdid(0);
    // The statuses of these restoring steps are dropped so that the caller gets the result of the
    // operation itself.
    EnableWrite(0);
    m_poReceiver->SetHPD(1);
    return result;
}

LStatus XI2cEdidEeprom::Write(unsigned int session, unsigned int deviceAddress, unsigned int subAddressSize,
                              unsigned int subAddress, const unsigned char* data, unsigned int length)
{
    if (deviceAddress != sc_uiDdcAddress || m_poMirror == nullptr)
        return CloseWrite(LStatus_FAIL);
    if (length == 0)
        return LStatus_OK;
    if (!IsInside(subAddress, length) || data == nullptr)
        return LStatus_INVALID_PARAM;
    // Without a session opened through this object the EEPROM cannot be
    // written: refused before the mirror is touched, so both stay equal.
    if (!VLN_ASSERT(m_uiOpenCount.load() != 0))
        return CloseWrite(LStatus_FAIL);
    LStatus result = m_poReceiver->EnableDdcAccessToEdid(0);
    if (result < 0)
        return CloseWrite(result);

    {
        // This block ends the mirror's session object before CloseWrite runs.
        XI2cDevAuto mirror(*m_poMirror);
        if (!VLN_ASSERT(mirror.IsOpened()))
            result = LStatus_FAIL;
        else
            result = WritePages(*m_poMirror->m_poI2c, mirror.GetSessionId(), m_poMirror->m_uiDeviceAddress,
                                m_poMirror->m_uiSubAddressSize, subAddress, data, length, 0);
        // Each step runs only if the one before succeeded, so a mirror failure leaves the EEPROM
        // unwritten. Hot-plug goes low before the first page, and its rise in CloseWrite tells the
        // source to read the EDID again.
        if (result >= 0)
            result = EnableWrite(1);
        if (result >= 0)
            result = m_poReceiver->SetHPD(0);
        if (result >= 0)
            result = WritePages(*m_poDdcBus, session, m_uiEepromAddress, subAddressSize, subAddress, data, length,
                                sc_uiPageWriteUs);
    }
    return CloseWrite(result);
}

LStatus XI2cEdidEeprom::Read(unsigned int session, unsigned int subAddress, unsigned char* data, unsigned int length)
{
    // The short forms supply the DDC address that the full forms demand and a one-byte
    // sub-address, enough for 256 bytes.
    return Read(session, sc_uiDdcAddress, 1, subAddress, data, length);
}

LStatus XI2cEdidEeprom::Write(unsigned int session, unsigned int subAddress, const unsigned char* data,
                              unsigned int length)
{
    return Write(session, sc_uiDdcAddress, 1, subAddress, data, length);
}
