/*
 * Talks to a power-management microcontroller through byte registers on I2C. Each register access
 * opens a session and first checks the identity string, so nothing is read from or written to a
 * device that does not answer as expected. Getters go through ReadBytes, and most setters reach
 * UpdateRegister, which changes selected bits under a mutex. Several settings share a register,
 * which is why setters pass a mask instead of writing the whole byte.
 */
#include "XDevPmcMicroController.h"

#include <cstring>

#include "OsServices.h"
#include "VlnAssert.h"

// Six characters plus the terminator; the device sends just the six, so the comparison leaves the
// terminator out.
const char XDevPmcMicroController::msc_szIdentity[7] = "PMC_UC";

XDevPmcMicroController::XDevPmcMicroController(XServices* services, XI2c& bus, unsigned int maxFreqHz,
                                               unsigned char address, OsServices& os)
    : XDev(eTypePmcMicroController), m_poServices(services), m_oI2cDev(bus, address, sc_uiRegNumberSize, maxFreqHz),
      m_poBus(&bus), m_roOs(os), m_poUpdateMutex(nullptr)
{
    if (!VLN_ASSERT(os.Mutex_Create(m_poUpdateMutex)))
    {
        // The null pointer tells the destructor that there is no mutex to destroy.
        m_poUpdateMutex = nullptr;
        m_bIsValid = 0;
    }
}

XDevPmcMicroController::~XDevPmcMicroController()
{
    if (m_poUpdateMutex != nullptr)
        m_roOs.Mutex_Destroy(m_poUpdateMutex);
}

// ---------------------------------------------------------------------------
// Access

LStatus XDevPmcMicroController::IsSupportedID(XI2cDevAuto& session) const
{
    // Works in the caller's session, so the check and the access that follows it use the same one.
    if (!session.IsOpened())
        return LStatus_FAIL;
    unsigned char identity[6] = {};
    const LStatus status = session.Read(sc_ucRegIdentity, identity, sizeof(identity));
    if (LFAILED(status))
        return status;
    // On a match the successful read status is passed on; a device that answers with other bytes
    // gives LStatus_UNSUPPORTED.
    return std::memcmp(identity, msc_szIdentity, sizeof(identity)) == 0 ? status : LStatus_UNSUPPORTED;
}

// An identity failure is returned without an assertion even when reportFailure is set; that flag
// covers just the data read itself. The data buffer must hold count bytes.
LStatus XDevPmcMicroController::ReadBytes(unsigned char reg, unsigned char* data, unsigned int count,
                                          bool reportFailure) const
{
    XI2cDevAuto session(m_oI2cDev);
    if (!VLN_ASSERT(session.IsOpened()))
        return LStatus_FAIL;
    const LStatus check = IsSupportedID(session);
    if (LFAILED(check))
        return check;
    const LStatus status = session.Read(reg, data, count);
    if (reportFailure)
        VLN_ASSERT(LSUCCESS(status));
    return status;
}

LStatus XDevPmcMicroController::GetRegisterValue(unsigned char reg, unsigned char& value) const
{
    return ReadBytes(reg, &value, 1);
}

// Replaces the whole byte and does not take the update mutex. To change some bits of a shared
// register, go through UpdateRegister.
LStatus XDevPmcMicroController::SetRegisterValue(unsigned char reg, unsigned char value)
{
    XI2cDevAuto session(m_oI2cDev);
    if (!VLN_ASSERT(session.IsOpened()))
        return LStatus_FAIL;
    const LStatus check = IsSupportedID(session);
    if (LFAILED(check))
        return check;
    const LStatus status = session.Write(reg, value);
    VLN_ASSERT(LSUCCESS(status));
    return status;
}

// The mask is in register position, and bits outside it are ignored. With 0x0B in the register,
// mask 0x0C and bits 0x04 give (0x0B & 0xF3) | 0x04 = 0x07. If the read fails, nothing is written.
LStatus XDevPmcMicroController::UpdateRegister(unsigned char reg, unsigned char mask, unsigned char bits)
{
    // The read and the write are two sessions: the lock keeps another
    // thread's update of the same register from falling between them.
    OsMutexGuard guard(m_roOs, m_poUpdateMutex, OsServices::sc_uiWaitForever);
    if (!VLN_ASSERT(guard.IsAcquired()))
        return LStatus_FAIL;
    unsigned char value = 0;
    const LStatus status = GetRegisterValue(reg, value);
    if (LFAILED(status))
        return status;
    return SetRegisterValue(reg, static_cast<unsigned char>((value & ~mask) | (bits & mask)));
}

// The mask applies after the shift, so it is counted from bit 0, unlike the one UpdateRegister
// takes: byte 0x0C with shift 2 and mask 3 gives 3. On failure value is left untouched.
LStatus XDevPmcMicroController::GetBits(unsigned char reg, unsigned int shift, unsigned int mask,
                                        unsigned int& value) const
{
    unsigned char byte = 0;
    const LStatus status = GetRegisterValue(reg, byte);
    if (LSUCCESS(status))
        value = (byte >> shift) & mask;
    return status;
}

// ---------------------------------------------------------------------------
// Register 0x00

LStatus XDevPmcMicroController::GetAutoRestartBehaviorState(unsigned int& state)
{
    return GetBits(sc_ucRegControl, 0, 0x03, state);
}

LStatus XDevPmcMicroController::SetAutoRestartBehaviorState(unsigned int state)
{
    // Refused before any bus access; masking alone would silently turn 4 into 0.
    if (state > 3)
        return LStatus_FAIL;
    return UpdateRegister(sc_ucRegControl, 0x03, static_cast<unsigned char>(state));
}

LStatus XDevPmcMicroController::GetWakeOnLanState(int& enable)
{
    // Read into a local first, so that enable keeps its old value when the access fails.
    unsigned int bit = 0;
    const LStatus status = GetBits(sc_ucRegControl, 2, 1, bit);
    if (LSUCCESS(status))
        enable = static_cast<int>(bit);
    return status;
}

LStatus XDevPmcMicroController::SetWakeOnLanState(int enable)
{
    return UpdateRegister(sc_ucRegControl, 0x04, enable ? 0x04 : 0x00);
}

LStatus XDevPmcMicroController::GetPowerDownButtonEnableState(int& enable)
{
    unsigned int bit = 0;
    const LStatus status = GetBits(sc_ucRegControl, 3, 1, bit);
    if (LSUCCESS(status))
        enable = static_cast<int>(bit);
    return status;
}

LStatus XDevPmcMicroController::SetPowerDownButtonEnableState(int enable)
{
    return UpdateRegister(sc_ucRegControl, 0x08, enable ? 0x08 : 0x00);
}

LStatus XDevPmcMicroController::RequestShutdown()
{
    // The request is made by clearing bit 4, not by setting it; the other control bits are kept.
    return UpdateRegister(sc_ucRegControl, 0x10, 0x00);
}

// ---------------------------------------------------------------------------
// Register 0x01

LStatus XDevPmcMicroController::ResetOnLan(int enable)
{
    return UpdateRegister(sc_ucRegBoot, 0x01, enable ? 0x01 : 0x00);
}

LStatus XDevPmcMicroController::ClearBootState()
{
    // Clears bit 1 alone. The two-bit code used by GetBootState and SetBootState sits in bits 2-3
    // and is not changed.
    return UpdateRegister(sc_ucRegBoot, 0x02, 0x00);
}

LStatus XDevPmcMicroController::GetBootState(EBootState& state) const
{
    unsigned int code = 0;
    const LStatus status = GetBits(sc_ucRegBoot, 2, 0x03, code);
    // The code is cast straight to the enum, so the enumerators must keep the values 0 to 3 that
    // the register uses.
    if (LSUCCESS(status))
        state = static_cast<EBootState>(code);
    return status;
}

LStatus XDevPmcMicroController::SetBootState(EBootState state)
{
    if (state < eBootState0 || state > eBootState3)
        return LStatus_INVALID_PARAM;
    // State 2 becomes 0x08 here, within the 0x0C mask.
    return UpdateRegister(sc_ucRegBoot, 0x0C, static_cast<unsigned char>(state << 2));
}

// ---------------------------------------------------------------------------
// Registers 0x02, 0x03, 0x0C, 0x60

LStatus XDevPmcMicroController::GetLastShutdownResetCause(unsigned int& cause)
{
    return GetBits(sc_ucRegLastCause, 0, 0xFF, cause);
}

LStatus XDevPmcMicroController::GetPowerLedState(ELedColor& color, ELedBlinkRate& blinkRate)
{
    unsigned char byte = 0;
    const LStatus status = GetRegisterValue(sc_ucRegLed, byte);
    if (LSUCCESS(status))
    {
        // Both fields come from a single read, so colour and blink rate belong to the same moment.
        color = static_cast<ELedColor>((byte >> 4) & 0x03);
        blinkRate = static_cast<ELedBlinkRate>((byte >> 2) & 0x03);
    }
    return status;
}

LStatus XDevPmcMicroController::SetPowerLedState(ELedColor color, ELedBlinkRate blinkRate)
{
    if (color < eLedColor0 || color > eLedColor3 || blinkRate < eLedBlinkRate0 || blinkRate > eLedBlinkRate3)
        return LStatus_INVALID_PARAM;
    // Colour goes to bits 5-4 and blink rate to bits 3-2, in one write, so no mixed state appears
    // between them. Colour 2 with rate 1 gives 0x24.
    return UpdateRegister(sc_ucRegLed, 0x3C, static_cast<unsigned char>(color << 4 | blinkRate << 2));
}

LStatus XDevPmcMicroController::GetErrorLog(unsigned int& log)
{
    unsigned char bytes[4] = {};
    const LStatus status = ReadBytes(sc_ucRegErrorLog, bytes, sizeof(bytes));
    if (LSUCCESS(status))
        log = bytes[0];
    return status;
}

LStatus XDevPmcMicroController::GetBuild(uint32_t& build)
{
    // Zeroed up front, so unlike the other getters this one changes its output on failure as well.
    build = 0;
    unsigned char bytes[4] = {};
    const LStatus status = ReadBytes(sc_ucRegBuild, bytes, sizeof(bytes), true);
    if (LFAILED(status))
        return status;
    // The first byte is the most significant: 01 02 03 04 becomes 0x01020304. Each byte is widened
    // before the shift so that a high bit cannot run into the sign of an int.
    build = static_cast<uint32_t>(bytes[0]) << 24 | static_cast<uint32_t>(bytes[1]) << 16 |
            static_cast<uint32_t>(bytes[2]) << 8 | bytes[3];
    return status;
}

CMString XDevPmcMicroController::GetVersionStr()
{
    CMString text;
    uint32_t build = 0;
    // The top byte of the build is not shown: 0x01020304 prints as 002-003-004. If the build
    // cannot be read, the string is returned as constructed.
    if (LSUCCESS(GetBuild(build)))
        text.Format("%03d-%03d-%03d", static_cast<int>((build >> 16) & 0xFF), static_cast<int>((build >> 8) & 0xFF),
                    static_cast<int>(build & 0xFF));
    return text;
}

LStatus XDevPmcMicroController::GetMicroControllerInfo(tagLBoard_FpgaInfo&) const
{
    return LStatus_UNSUPPORTED;
}
