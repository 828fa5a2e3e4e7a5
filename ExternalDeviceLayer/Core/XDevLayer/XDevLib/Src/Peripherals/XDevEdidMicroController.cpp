/*
 * Talks over I2C to a microcontroller that holds EDID segments and drives hot-plug lines, one bit
 * per port. The constructor accepts the device only if its identity bytes match and its build
 * number can be read, then keeps build and configuration for later use. The register accessors
 * open a session for the length of the call. The pin object checks its own session and forwards
 * state changes to the controller that owns it. LoadEdid wraps the load command in a low pulse on
 * this port's line.
 */
#include "XDevEdidMicroController.h"

#include <cstring>

#include "OsServices.h"
#include "VlnAssert.h"
#include "XServices.h"
#include "XServicesCore.h"

// Eight characters and the terminator; IsValidSignature compares only the eight characters.
const char XDevEdidMicroController::msc_szIdentity[9] = "VLN_EDID";

// ---------------------------------------------------------------------------
// Hot-plug output pin

XIoHpdOutEdidMicroController::XIoHpdOutEdidMicroController(OsServices& os, XDevEdidMicroController& controller)
    : XIoPin(os, ""), m_roController(controller)
{
}

LStatus XIoHpdOutEdidMicroController::SetState(unsigned int session, EPinState state)
{
    // This is the pin's session; SetHpd opens a separate one for the I2C device.
    if (!IsSessionValid(session))
        return LStatus_FAIL;
    // Every state other than eStateHigh drives the line low.
    return m_roController.SetHpd(state == eStateHigh ? 1 : 0);
}

LStatus XIoHpdOutEdidMicroController::GetState(unsigned int, EPinState&) const
{
    VLN_ASSERT(false);
    return LStatus_UNSUPPORTED;
}

LStatus XIoHpdOutEdidMicroController::SetDirection(unsigned int, EPinDirection)
{
    VLN_ASSERT(false);
    return LStatus_UNSUPPORTED;
}

LStatus XIoHpdOutEdidMicroController::GetDirection(unsigned int session, EPinDirection& direction) const
{
    if (!IsSessionValid(session))
        return LStatus_FAIL;
    direction = eDirectionOutput;
    return LStatus_OK;
}

// ---------------------------------------------------------------------------
// Microcontroller

XDevEdidMicroController::XDevEdidMicroController(XServices& services, XI2c& bus, unsigned int maxFreqHz,
                                                 unsigned int portIndex, unsigned char address)
    : XDev(eTypeEdidMicroController), m_poServices(&services), m_uiPortIndex(portIndex),
      m_oI2cDev(bus, address, sc_uiRegNumberSize, maxFreqHz), m_poBus(&bus), m_ucConfig0(0), m_ucSegmentCount(0),
      m_usSegmentSize(0), m_uiBuild(0), m_poHpdOut(nullptr)
{
    // Made before the first bus access and freed by the destructor, also when a later step marks
    // the object invalid.
    m_poHpdOut = new XIoHpdOutEdidMicroController(*services.m_poServicesCore->m_poOs, *this);
    if (!VLN_ASSERT(m_poHpdOut->IsValid()))
    {
        m_bIsValid = 0;
        return;
    }

    // Stays open until the constructor returns, so GetMcBuild and GetEdidCfg open their sessions
    // on the same device while this one is held.
    XI2cDevAuto session(m_oI2cDev);
    // There is no assertion here, unlike for the build number: a device that does not answer, or
    // answers differently, just leaves the object invalid.
    if (!IsValidSignature(session))
    {
        m_bIsValid = 0;
        return;
    }
    uint32_t build = 0;
    if (!VLN_ASSERT(LSUCCESS(GetMcBuild(build))))
    {
        m_bIsValid = 0;
        return;
    }
    m_uiBuild = build;
    // Without a configuration the object stays valid, with no override area.
    GetEdidCfg(&m_ucConfig0, &m_ucSegmentCount, &m_usSegmentSize);
}

XDevEdidMicroController::~XDevEdidMicroController()
{
    delete m_poHpdOut;
}

int XDevEdidMicroController::IsValidSignature(XI2cDevAuto& session)
{
    unsigned char identity[8] = {};
    // A failed open or read gives the same answer as a wrong identity, so the caller cannot tell
    // them apart.
    if (!session.IsOpened() || LFAILED(session.Read(sc_uiRegIdentity, identity, sizeof(identity))))
        return 0;
    return std::memcmp(identity, msc_szIdentity, sizeof(identity)) == 0 ? 1 : 0;
}

LStatus XDevEdidMicroController::GetMcBuild(uint32_t& build)
{
    XI2cDevAuto session(m_oI2cDev);
    if (!VLN_ASSERT(session.IsOpened()))
        return LStatus_FAIL;
    unsigned char bytes[4] = {};
    const LStatus status = session.Read(sc_uiRegBuild, bytes, sizeof(bytes));
    if (LFAILED(status))
        return status;
    // Highest byte first: 01 02 03 04 becomes 0x01020304. The casts keep the shift by 24 out of
    // signed arithmetic.
    build = static_cast<uint32_t>(bytes[0]) << 24 | static_cast<uint32_t>(bytes[1]) << 16 |
            static_cast<uint32_t>(bytes[2]) << 8 | bytes[3];
    return status;
}

LStatus XDevEdidMicroController::GetEdidCfg(unsigned char* config0, unsigned char* segmentCount,
                                            unsigned short* segmentSize)
{
    XI2cDevAuto session(m_oI2cDev);
    if (!VLN_ASSERT(session.IsOpened()))
        return LStatus_FAIL;
    unsigned char bytes[4] = {};
    const LStatus status = session.Read(sc_uiRegConfig, bytes, sizeof(bytes));
    if (LFAILED(status))
        return status;
    // Null skips a value the caller does not want. After a failed read no output is touched, which
    // is why the constructor's zeros survive a missing configuration.
    if (config0 != nullptr)
        *config0 = bytes[0];
    if (segmentCount != nullptr)
        *segmentCount = bytes[1];
    // Lowest byte first, the reverse of the build number: bytes[2] = 0x00 and bytes[3] = 0x01 give
    // 256.
    if (segmentSize != nullptr)
        *segmentSize = static_cast<unsigned short>(bytes[3] << 8 | bytes[2]);
    return status;
}

LStatus XDevEdidMicroController::GetEepromAccessRegister(unsigned int& address) const
{
    address = sc_uiEdidAddress;
    return LStatus_OK;
}

CMString XDevEdidMicroController::GetVersionStr() const
{
    CMString text;
    // The top byte of the build is left out: 0x01020304 prints as "002-003-004".
    text.Format("%03d-%03d-%03d", static_cast<int>((m_uiBuild >> 16) & 0xFF), static_cast<int>((m_uiBuild >> 8) & 0xFF),
                static_cast<int>(m_uiBuild & 0xFF));
    return text;
}

LStatus XDevEdidMicroController::GetEdidMicroControllerInfo(tagLBoard_FpgaInfo&) const
{
    return LStatus_UNSUPPORTED;
}

LStatus XDevEdidMicroController::GetHpdState(int& state)
{
    XI2cDevAuto session(m_oI2cDev);
    if (!VLN_ASSERT(session.IsOpened()))
    {
        state = 0;
        return LStatus_FAIL;
    }
    unsigned char lines = 0;
    const LStatus status = session.Read(sc_uiRegHpd, lines);
    // The remainder keeps the shift count below the width of the operand. If the read fails, state
    // keeps the caller's value, whereas an unopened session sets it to 0.
    if (LSUCCESS(status))
        state = (lines >> (m_uiPortIndex % 32)) & 1;
    return status;
}

LStatus XDevEdidMicroController::SetHpd(int high)
{
    XI2cDevAuto session(m_oI2cDev);
    if (!VLN_ASSERT(session.IsOpened()))
        return LStatus_FAIL;
    // Read, change one bit and write back, so the other ports keep their levels. For port 2,
    // raising the line turns 0x01 into 0x05.
    unsigned char lines = 0;
    LStatus status = session.Read(sc_uiRegHpd, lines);
    if (LFAILED(status))
        return status;
    const unsigned char bit = static_cast<unsigned char>(1u << (m_uiPortIndex % 32));
    lines = static_cast<unsigned char>(high ? (lines | bit) : (lines & ~bit));
    return session.Write(sc_uiRegHpd, lines);
}

LStatus XDevEdidMicroController::SetAllHpd(int high)
{
    XI2cDevAuto session(m_oI2cDev);
    if (!VLN_ASSERT(session.IsOpened()))
        return LStatus_FAIL;
    // Sets the four low lines in one write without reading first; the upper four bits are written
    // as 0.
    return session.Write(sc_uiRegHpd, high ? 0x0F : 0x00);
}

// The first byte goes into the low half of the value: 0x12 and 0x34 are passed as 0x3412.
LStatus XDevEdidMicroController::WriteTwo(unsigned int reg, unsigned char first, unsigned char second)
{
    XI2cDevAuto session(m_oI2cDev);
    if (!VLN_ASSERT(session.IsOpened()))
        return LStatus_FAIL;
    // One transfer, first byte first.
    return session.WriteValue(reg, static_cast<unsigned int>(first) | static_cast<unsigned int>(second) << 8, 2);
}

LStatus XDevEdidMicroController::SetActiveSegment(unsigned int segment, int overrideStore)
{
    // One byte carries both the port number and the flag that selects the override store; the
    // segment follows in the second byte.
    const unsigned char port = static_cast<unsigned char>(m_uiPortIndex | (overrideStore ? sc_ucOverrideStore : 0x00));
    return WriteTwo(sc_uiRegSegment, port, static_cast<unsigned char>(segment));
}

LStatus XDevEdidMicroController::SetDefaultSegment()
{
    // Writes zero for the port as well, whatever m_uiPortIndex is.
    return WriteTwo(sc_uiRegSegment, 0x00, 0x00);
}

LStatus XDevEdidMicroController::LoadEdid(int segment)
{
    LStatus status = SetHpd(0);
    if (VLN_ASSERT(LSUCCESS(status)))
    {
        OsServices& os = *m_poServices->m_poServicesCore->m_poOs;
        // Taken once the line is already low, so the time spent on the load command counts towards
        // the hold.
        const uint64_t start = OsServices::GetTimeInMs();
        status = WriteTwo(sc_uiRegLoad, static_cast<unsigned char>(m_uiPortIndex),
                          static_cast<unsigned char>(segment < 0 ? 0 : segment));
        // The source sees the line low for at least the whole hold time.
        const uint64_t elapsed = OsServices::GetTimeInMs() - start;
        // The test also protects the unsigned subtraction, which would wrap to a huge sleep if the
        // load took longer than the hold.
        if (elapsed < sc_uiHpdLowMs)
            os.SleepMilliSeconds(static_cast<unsigned>(sc_uiHpdLowMs - elapsed));
    }
    // Raised even when lowering the line or loading failed, so that the port is not left low. The
    // result of this call is dropped; status reports the earlier steps.
    SetHpd(1);
    return status;
}
