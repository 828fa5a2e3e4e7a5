/*
 * Controls an FPGA and regulates its fan from a background thread. The constructor writes a
 * starting fan code; Reset steps the phase to its target, pulses the reset register, sets the LED
 * and starts the thread if none is running. The thread then repeats a wait, a temperature reading
 * and, when the temperature has moved far enough, a fan write. The thread and the callers share
 * m_poI2cDev, each operation opening its own session, so the destructor must end the thread before
 * deleting the device.
 */
#include "XDevFpgaClient_LumettaUHD.h"

#include "OsServices.h"
#include "VlnAssert.h"
#include "VlnTools.h"
#include "XI2cDev.h"

namespace
{

constexpr unsigned char sc_ucLedOn = 0x80;
constexpr unsigned char sc_ucLedKeepMask = 0x7C; // bits 6-2
// Bits 1-0 per colour on this board.
constexpr unsigned char sc_aucLedCode[4] = {0x0, 0x2, 0x1, 0x3};

constexpr unsigned char sc_ucResetPulse = 0x02;

// Fan-speed bands: the code holds up to and including the temperature.
struct SFanBand
{
    uint32_t m_uiUpTo;
    unsigned char m_ucCode;
};
// Limits are in hundredths of a kelvin and must stay in rising order, because the first match
// wins. 31499 (314.99 K) gives 15 and 31500 gives 13; hotter bands have lower codes.
constexpr SFanBand sc_aoFanBands[] = {{31499, 15}, {32014, 13}, {32514, 11}, {33014, 9},
                                      {33514, 7},  {34014, 5},  {34514, 3},  {35014, 1}};

// Hysteresis: a new code is written after a move of more than 6 kelvin from
// the last written temperature, or of more than 0.3 kelvin near the top.
constexpr uint32_t sc_uiFanHysteresis = 600;
constexpr uint32_t sc_uiFanHotThreshold = 35015;
constexpr uint32_t sc_uiFanHotHysteresis = 30;

} // namespace

XDevFpgaClientLumettaUHD::XDevFpgaClientLumettaUHD(OsServices& os, XI2c& bus, unsigned int i2cAddress,
                                                   unsigned char phase)
    : m_roOs(os), m_ucPhase(phase), m_poI2cDev(nullptr), m_poFanThread(nullptr), m_oFanStop(&os)
{
    if (!m_bIsValid)
        return;
    m_poI2cDev = CreateI2cDev(bus, i2cAddress);
    // Gives the fan a defined speed until the thread, started by Reset, makes its first reading.
    WriteFanSpeed(sc_ucFanCodeStart);
}

XDevFpgaClientLumettaUHD::~XDevFpgaClientLumettaUHD()
{
    if (m_poFanThread != nullptr)
    {
        // Ends the thread's 2 s wait at once.
        m_oFanStop.Stop();
        // The join must finish before the thread object and the I2C device are destroyed, since
        // FanLoop may still be using the device.
        m_roOs.CpuThread_Join(m_poFanThread);
        m_roOs.CpuThread_Destroy(m_poFanThread);
        m_poFanThread = nullptr;
    }
    delete m_poI2cDev;
}

LStatus XDevFpgaClientLumettaUHD::Reset(int)
{
    // A phase that cannot be reached ends Reset here, before the reset pulse and before the fan
    // thread is started.
    if (LFAILED(WritePhase(m_ucPhase)))
        return LStatus_FAIL;
    {
        // The inner scope closes this session before SetPowerLedState opens its own.
        XI2cDevAuto session(*m_poI2cDev);
        session.Write(sc_uiRegResetControl, sc_ucResetPulse);
        session.Write(sc_uiRegResetControl, 0);
    }
    SetPowerLedState(eLedColor1, eLedBlinkRate0);

    // A repeated Reset keeps the running thread, so there is at most one per object.
    if (m_poFanThread == nullptr)
    {
        if (!VLN_ASSERT(m_roOs.CpuThread_Create(LumettaUHDFanSpeed, this, m_poFanThread)))
        {
            // Left null, so a later Reset can try again and the destructor does not join a thread
            // that was not created.
            m_poFanThread = nullptr;
            return LStatus_FAIL;
        }
    }
    return LStatus_OK;
}

LStatus XDevFpgaClientLumettaUHD::ReadTemperature(uint32_t& temperature)
{
    return ReadTemperatureRegister(*m_poI2cDev, sc_uiRegTemperature, temperature);
}

LStatus XDevFpgaClientLumettaUHD::WritePhase(unsigned char target)
{
    XI2cDevAuto session(*m_poI2cDev);
    if (!session.IsOpened())
        return LStatus_FAIL;
    // Each pass reads the status and makes one step towards the target, and only a matching read
    // counts as success. If a step changes the status by one, going from 3 to 5 takes two steps
    // and a third pass to confirm. The pass limit stops a status that never settles.
    for (unsigned int pass = 0; pass < sc_uiPhaseMaxPasses; ++pass)
    {
        unsigned char current = 0;
        LStatus status = session.Read(sc_uiRegPhaseStatus, current);
        if (LFAILED(status))
            return status;
        if (current == target)
            return LStatus_OK;
        status = session.Write(sc_uiRegPhaseAdjust, current < target ? sc_ucPhaseStepUp : sc_ucPhaseStepDown);
        if (LFAILED(status))
            return status;
    }
    return LStatus_TIMEOUT;
}

LStatus XDevFpgaClientLumettaUHD::AdjustPhase()
{
    return WritePhase(m_ucPhase);
}

LStatus XDevFpgaClientLumettaUHD::GetPowerLedState(ELedColor&, ELedBlinkRate&)
{
    VLN_ASSERT(false);
    return LStatus_UNSUPPORTED;
}

LStatus XDevFpgaClientLumettaUHD::SetPowerLedState(ELedColor color, ELedBlinkRate)
{
    const uint32_t colorCode = static_cast<uint32_t>(color);
    // Guards the index into the four-entry colour table.
    if (!VLN_ASSERT(colorCode <= 3))
        return LStatus_INVALID_PARAM;
    XI2cDevAuto session(*m_poI2cDev);
    if (!VLN_ASSERT(session.IsOpened()))
        return LStatus_FAIL;
    unsigned char value = 0;
    LStatus status = session.Read(sc_uiRegPowerLed, value);
    if (!VLN_ASSERT(LSUCCESS(status)))
        return status;
    // Sets bit 7, keeps bits 6-2 and replaces the colour: 0x15 with colour code 1 gives 0x80 |
    // 0x14 | 0x02 = 0x96.
    value = static_cast<unsigned char>(sc_ucLedOn | (value & sc_ucLedKeepMask) | sc_aucLedCode[colorCode]);
    status = session.Write(sc_uiRegPowerLed, value);
    VLN_ASSERT(LSUCCESS(status));
    return status;
}

// Temperatures above the last band, from 35015 up, get sc_ucFanCodeMax.
unsigned char XDevFpgaClientLumettaUHD::FanSpeedCode(uint32_t temperature)
{
    for (const SFanBand& band : sc_aoFanBands)
    {
        if (temperature <= band.m_uiUpTo)
            return band.m_ucCode;
    }
    return sc_ucFanCodeMax;
}

// Thread entry point; the argument is the object pointer that Reset passed to CpuThread_Create.
unsigned int XDevFpgaClientLumettaUHD::LumettaUHDFanSpeed(void* client)
{
    return static_cast<XDevFpgaClientLumettaUHD*>(client)->FanLoop();
}

unsigned int XDevFpgaClientLumettaUHD::FanLoop()
{
    uint32_t last = 0;
    uint32_t temperature = 0;
    for (;;)
    {
        // Paces the loop and also ends it: a true result means stop was requested. Waiting first
        // puts the first reading one period after the start.
        if (m_oFanStop.WaitPeriod(sc_uiFanPeriodMs))
            return 1;

        unsigned char code = 0;
        if (LFAILED(ReadTemperature(temperature)))
        {
            // Without a temperature the fan runs at full speed; the next good
            // read is written whatever its distance.
            code = sc_ucFanCodeMax;
            WriteFanSpeed(code);
            last = 0;
        }
        else
        {
            code = FanSpeedCode(temperature);
            const uint32_t moved = VlnTools_Distance(temperature, last);
            // last is 0 at the start and after a failed read, so the first test forces a write on
            // the next good reading. From 33000, a reading of 33600 is not written but 33601 is;
            // from 35060, a reading of 35100 is written because it is above the hot threshold and
            // moved by 40.
            if (last < sc_uiFanHysteresis || moved > sc_uiFanHysteresis ||
                (temperature > sc_uiFanHotThreshold && moved > sc_uiFanHotHysteresis))
            {
                WriteFanSpeed(code);
                last = temperature;
            }
        }
        OsServices::WriteMsg("LumettaUHD fan speed:%d temp%d\n", static_cast<int>(code), static_cast<int>(temperature));
    }
}

void XDevFpgaClientLumettaUHD::WriteFanSpeed(unsigned char code)
{
    XI2cDevAuto session(*m_poI2cDev);
    session.Write(sc_uiRegFanSpeed, code);
}
