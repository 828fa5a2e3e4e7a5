/*
 * Stores the FPGA calibration values in a fixed record in flash and reads single values back. Both
 * functions first create an XRecordFlashAccess, which switches the mux pin for as long as the
 * object lives and supplies the flash device, or null if any step failed. Writing is a read,
 * change, erase and write of the record within that one hold of the pin.
 */
#include "XFpgaFlashLumettaUHDInfo.h"

#include "CMString.h"
#include "VlnAssert.h"
#include "XContext.h"
#include "XDev.h"
#include "XDevEeprom.h"
#include "XIoPin.h"

namespace
{

// The record's flash seen through the mux pin: the pin acquired (no time
// limit) and set high for the object's life, then set low and released.
class XRecordFlashAccess
{
public:
    explicit XRecordFlashAccess(XContext& context)
        : m_poPin(context.GetIoPin(CMString(SFpgaCalibRecord::sc_pszMuxPin))), m_uiSession(0), m_bAcquired(false),
          m_poFlash(nullptr)
    {
        if (!VLN_ASSERT(m_poPin != nullptr))
            return;
        if (!VLN_ASSERT(m_poPin->AcquireIOPin(m_uiSession, 0xFFFFFFFFu) != 0))
            return;
        // Set before the flash lookup, so that the destructor lowers and releases the pin even
        // when no flash device is found.
        m_bAcquired = true;
        m_poPin->SetState(m_uiSession, XIoPin::eStateHigh);
        m_poFlash = static_cast<XDevEeprom*>(context.GetXDevice(XDev::eTypeEeprom, 0));
        VLN_ASSERT(m_poFlash != nullptr);
    }
    ~XRecordFlashAccess()
    {
        if (!m_bAcquired)
            return;
        m_poPin->SetState(m_uiSession, XIoPin::eStateLow);
        m_poPin->ReleaseIOPin(m_uiSession);
    }

    // Null while the pin is not held or the board has no flash device.
    XDevEeprom* GetFlash() const { return m_poFlash; }

    // A copy would lower and release the same pin session a second time.
    XRecordFlashAccess(const XRecordFlashAccess&) = delete;
    XRecordFlashAccess& operator=(const XRecordFlashAccess&) = delete;

private:
    XIoPin* m_poPin;
    unsigned int m_uiSession;
    bool m_bAcquired;
    XDevEeprom* m_poFlash;
};

} // namespace

LStatus WriteFlashLumettaUHDInfo(XContext* context, unsigned char writePhase, uint16_t readTap0, uint16_t readTap1,
                                 uint16_t readTap2, uint16_t readTap3)
{
    if (!VLN_ASSERT(context != nullptr && context->m_poBoard != nullptr))
        return LStatus_FAIL;
    XRecordFlashAccess access(*context);
    XDevEeprom* flash = access.GetFlash();
    if (flash == nullptr)
        return LStatus_FAIL;

    unsigned char record[SFpgaCalibRecord::sc_uiSize] = {};
    // The old record is read first, so that the bytes not set below survive the erase.
    LStatus status = flash->Read(SFpgaCalibRecord::sc_uiAddress, record, SFpgaCalibRecord::sc_uiSize);
    if (!VLN_ASSERT(status >= 0))
        return status;
    record[SFpgaCalibRecord::sc_uiWritePhase] = writePhase;
    const uint16_t taps[] = {readTap0, readTap1, readTap2, readTap3};
    // A tap is stored halved to fit one byte: 508 becomes 254. The lowest bit is lost, so 117 is
    // stored as 58.
    for (unsigned int i = 0; i < 4; ++i)
        record[SFpgaCalibRecord::sc_uiFirstReadTap + i] = static_cast<unsigned char>(taps[i] >> 1);

    // Flash writes can only clear bits, so the sector has to be erased before the new record goes
    // in.
    status =
        flash->Erase(XDevEeprom::eInstSectorErase4K, SFpgaCalibRecord::sc_uiAddress, SFpgaCalibRecord::sc_uiSectorSize);
    if (!VLN_ASSERT(status >= 0))
        return status;
    status = flash->Write(SFpgaCalibRecord::sc_uiAddress, record, SFpgaCalibRecord::sc_uiSize, 0);
    VLN_ASSERT(status >= 0);
    return status;
}

// With writePhaseFlag set, portNumber is ignored. Otherwise it counts from 1, so port 1 yields the
// first tap. Taps come back as stored, at half their value, and the caller has to double them.
LStatus ReadFlashLumettaUHDInfo(XContext& context, unsigned int portNumber, int writePhaseFlag, unsigned char& value)
{
    if (!VLN_ASSERT(context.m_poBoard != nullptr))
        return LStatus_FAIL;
    XRecordFlashAccess access(context);
    XDevEeprom* flash = access.GetFlash();
    if (flash == nullptr)
        return LStatus_FAIL;

    unsigned char record[SFpgaCalibRecord::sc_uiSize] = {};
    const LStatus status = flash->Read(SFpgaCalibRecord::sc_uiAddress, record, SFpgaCalibRecord::sc_uiSize);
    if (!VLN_ASSERT(status >= 0))
        return status;
    if (writePhaseFlag != 0)
        value = record[SFpgaCalibRecord::sc_uiWritePhase];
    else if (VLN_ASSERT(portNumber >= 1 && portNumber <= 4))
        value = record[SFpgaCalibRecord::sc_uiFirstReadTap + portNumber - 1];
    return status;
}
