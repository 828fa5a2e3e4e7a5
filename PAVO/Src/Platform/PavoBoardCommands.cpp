// The rules of the board commands; see PavoBoardCommands.h.
#include "PavoBoardCommands.h"

#include <cstdio>
#include <cstring>

namespace
{

// Answers the board commands by calling the board through PavoBoardCalls, filling a reply body and
// returning a status code. PavoBoard_GetBoardInfo ends by rebuilding the sensor table, and Read
// resolves a sensor number against that table, so a reading needs an earlier Rebuild. Both accept
// a null body and still make their board calls. The date functions stand apart: they compare two
// clocks through OsServices and use no board call.
const uint32_t sc_uiBoardInfoSize = 344;
const uint32_t sc_uiConnectorInfoSize = 100;
const uint32_t sc_uiFpgaReadingSize = 68;
const uint32_t sc_uiBoardReadingCall = 0;
const uint32_t sc_uiFpgaReadingCall = 1;
const uint32_t sc_uiVersionSize = 64;
const uint8_t sc_ucVideoInputFlag = 0x01;
// 0 degrees Celsius is 273.15 K, here in hundredths.
const int32_t sc_iKelvinOffset = 27315;

} // namespace

PavoTemperatureSensors::PavoTemperatureSensors() : m_aSensors(), m_uiCount(0) {}

void PavoTemperatureSensors::Rebuild(PavoBoardCalls& board)
{
    m_aSensors[0] = {sc_uiBoardSensor, 0};
    m_uiCount = 1;
    // The board sensor takes entry 0 without a call, which leaves room for FPGA numbers 0 to 3 at
    // the capacity of 5.
    for (uint32_t fpga = 0; m_uiCount < sc_uiCapacity; ++fpga)
    {
        uint32_t number = fpga;
        uint8_t reading[sc_uiFpgaReadingSize] = {};
        // A positive result ends the list as well, whereas Read fails only on a negative one.
        if (board.CustomCall(sc_uiFpgaReadingCall, &number, sizeof(number), reading, sizeof(reading)) != 0)
            break;
        m_aSensors[m_uiCount++] = {sc_uiFpgaSensor, fpga};
    }
}

uint32_t PavoTemperatureSensors::Read(PavoBoardCalls& board, uint32_t sensor, tagPavoTemperatureBody* body) const
{
    // The count is 0 until the first Rebuild, so before that even sensor 0 is refused.
    if (sensor >= m_uiCount)
        return sc_uiPavoStatusInvalid;
    const SSensor& entry = m_aSensors[sensor];
    uint32_t value = 0;
    if (entry.uiKind == sc_uiBoardSensor)
    {
        if (board.CustomCall(sc_uiBoardReadingCall, nullptr, 0, &value, sizeof(value)) < 0)
            return sc_uiPavoStatusDeviceCall;
    }
    else
    {
        uint32_t number = entry.uiIndex;
        uint8_t reading[sc_uiFpgaReadingSize] = {};
        if (board.CustomCall(sc_uiFpgaReadingCall, &number, sizeof(number), reading, sizeof(reading)) < 0)
            return sc_uiPavoStatusDeviceCall;
        // The temperature is taken from the first four bytes of the 68-byte reading.
        memcpy(&value, reading, sizeof(value));
    }
    if (body != nullptr)
    {
        body->uiKind = entry.uiKind;
        body->uiIndex = entry.uiKind == sc_uiBoardSensor ? 0 : entry.uiIndex;
        body->iTemperature = ToCentiCelsius(value);
    }
    return sc_uiPavoStatusOk;
}

// The subtraction is unsigned, so a value below the offset wraps and the cast gives the negative
// result: 29815 becomes 2500 (25.00 degrees), 27215 becomes -100.
int32_t PavoTemperatureSensors::ToCentiCelsius(uint32_t centiKelvin)
{
    return static_cast<int32_t>(centiKelvin - static_cast<uint32_t>(sc_iKelvinOffset));
}

uint32_t PavoBoard_GetBoardInfo(PavoBoardCalls& board, PlatformInfo* platform, PavoTemperatureSensors& sensors,
                                tagPavoBoardInfoBody* body)
{
    tagLBoard_Info info;
    memset(&info, 0, sizeof(info));
    info.uiSize = sc_uiBoardInfoSize;
    if (board.GetBoardInformation(&info) < 0)
        return sc_uiPavoStatusDeviceCall;

    // At most 63 characters and the NUL: the field is always terminated.
    char version[sc_uiVersionSize] = {};
    pavoPlatformInfo_GetCompleteVersion(platform, version, sizeof(version));
    if (body != nullptr)
    {
        memcpy(body->szProductName, info.szProductName, sizeof(body->szProductName));
        memcpy(body->szSerialNumber, info.szSerialNumber, sizeof(body->szSerialNumber));
        memcpy(body->szPcbNumber, info.szPcbNumber, sizeof(body->szPcbNumber));
        memcpy(body->szSoftwareVersion, version, sizeof(body->szSoftwareVersion));
        // Cleared first because snprintf writes just the number and its NUL; the rest of the field
        // goes out as zeros.
        memset(body->szAsicRevision, 0, sizeof(body->szAsicRevision));
        snprintf(body->szAsicRevision, sizeof(body->szAsicRevision), "%d", static_cast<int>(info.uiAsicRev));
    }

    uint32_t count = 0;
    if (board.GetConnectorCount(&count) < 0)
        return sc_uiPavoStatusDeviceCall;
    uint32_t videoInputs = 0;
    for (uint32_t n = 0; n < count; ++n)
    {
        tagLBoard_ConnectorInfo connector;
        memset(&connector, 0, sizeof(connector));
        connector.uiSize = sc_uiConnectorInfoSize;
        if (board.GetConnectorInfo(n, &connector) < 0)
            return sc_uiPavoStatusDeviceCall;
        if ((connector.ucLinkFlags & sc_ucVideoInputFlag) != 0)
            ++videoInputs;
    }
    if (body != nullptr)
        body->uiVideoInputConnectors = videoInputs;

    // Done after the calls that can fail, so an early return keeps the sensor numbers of the
    // previous table valid.
    sensors.Rebuild(board);
    if (body != nullptr)
        body->uiTemperatureSensors = sensors.Count();
    return sc_uiPavoStatusOk;
}

bool PavoDate_SyncClock(const tagDateTime& now, const tagDateTime& request)
{
    tagDateTime appliance = now;
    tagDateTime client = request;
    // A difference of exactly 86400 seconds still leaves the clock alone; 86401 goes on to set it.
    if (OsServices::GetDateAndTimeDeltaInSec(&appliance, &client) <= sc_uiPavoClockToleranceSec)
        return false;
    // The outcome of the setting is not reported to the client.
    OsServices::SetDateAndTime(&client);
    return true;
}

uint32_t PavoDate_SyncDateAndTime(const tagDateTime& request)
{
    tagDateTime now = {};
    OsServices::GetDateAndTime(&now);
    PavoDate_SyncClock(now, request);
    return sc_uiPavoStatusOk;
}
