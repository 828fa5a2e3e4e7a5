// The rules of the server's board commands, apart from their common checks
// and reply framing: the board description with its version text
// (GetBoardInfo), the temperature sensor table and its readings
// (GetTemperature), and the date-sync decision (SyncDateAndTime).
//
// The board is reached through PavoBoardCalls: the server passes one over
// the board function interface of its device, tests a scripted board. A
// command whose client wants no reply still runs every step; only the reply
// body is not written (a null body).
//
// Called from the main thread only, so the sensor table takes no lock.
#pragma once

#include <cstddef>
#include <cstdint>

#include "LApiTypes.h"
#include "OsServices.h"
#include "PlatformInfo.h"

// The board calls of these commands; negative results are failures.
class PavoBoardCalls
{
public:
    virtual ~PavoBoardCalls() = default;
    virtual int32_t GetBoardInformation(tagLBoard_Info* info) = 0;
    virtual int32_t GetConnectorCount(uint32_t* count) = 0;
    virtual int32_t GetConnectorInfo(uint32_t index, tagLBoard_ConnectorInfo* connector) = 0;
    virtual int32_t CustomCall(uint32_t code, void* in, uint32_t inSize, void* out, uint32_t outSize) = 0;
};

#pragma pack(push, 1)

// The reply of GetBoardInfo after its 8-byte head (offsets 8 to 339).
struct tagPavoBoardInfoBody
{
    char szProductName[64];
    char szSerialNumber[64];
    char szPcbNumber[64];
    char szAsicRevision[64];
    char szSoftwareVersion[64];
    uint32_t uiVideoInputConnectors;
    uint32_t uiReserved;
    uint32_t uiTemperatureSensors;
};

// The reply of GetTemperature after its 8-byte head (offsets 8 to 23).
struct tagPavoTemperatureBody
{
    uint32_t uiReserved;
    uint32_t uiKind;  // 1 board sensor, 2 FPGA sensor
    uint32_t uiIndex; // FPGA number for kind 2, 0 for kind 1
    int32_t iTemperature; // hundredths of a degree Celsius
};

#pragma pack(pop)

static_assert(sizeof(tagPavoBoardInfoBody) == 332 && offsetof(tagPavoBoardInfoBody, szAsicRevision) == 192 &&
                  offsetof(tagPavoBoardInfoBody, uiVideoInputConnectors) == 320,
              "board information reply body");
static_assert(sizeof(tagPavoTemperatureBody) == 16, "temperature reply body");

// Status codes of these commands.
const uint32_t sc_uiPavoStatusOk = 0;
const uint32_t sc_uiPavoStatusInvalid = 3;
const uint32_t sc_uiPavoStatusDeviceCall = 266;

// The board's temperature sensors: the board sensor (custom call 0) and up
// to four FPGA sensors (custom call 1 with the FPGA number). Empty until the
// first GetBoardInfo, rebuilt from the start by each.
class PavoTemperatureSensors
{
public:
    static const uint32_t sc_uiCapacity = 5;
    static const uint32_t sc_uiBoardSensor = 1;
    static const uint32_t sc_uiFpgaSensor = 2;

    PavoTemperatureSensors();

    // Entry 0 the board sensor, then every FPGA whose custom call 1 answers
    // exactly 0, in FPGA order, until one does not or the table is full.
    void Rebuild(PavoBoardCalls& board);
    uint32_t Count() const { return m_uiCount; }

    // One reading (GetTemperature): 3 for a sensor number not below the
    // count, 266 when the board call fails, else 0 with the reading.
    uint32_t Read(PavoBoardCalls& board, uint32_t sensor, tagPavoTemperatureBody* body) const;

    // The device layer's hundredths of a kelvin as hundredths of a degree
    // Celsius.
    static int32_t ToCentiCelsius(uint32_t centiKelvin);

private:
    struct SSensor
    {
        uint32_t uiKind;
        uint32_t uiIndex;
    };
    SSensor m_aSensors[sc_uiCapacity];
    uint32_t m_uiCount;
};

// GetBoardInfo: the board record's texts, the ASIC revision as "%d", the
// complete version text, the number of video-input connectors and the
// rebuilt sensor table's size. 266 when a board call fails (a failed
// connector call leaves the texts written and the table as it was), else 0.
uint32_t PavoBoard_GetBoardInfo(PavoBoardCalls& board, PlatformInfo* platform, PavoTemperatureSensors& sensors,
                                tagPavoBoardInfoBody* body);

// The appliance clock is set from the client's only when the two differ by
// more than a day.
const uint32_t sc_uiPavoClockToleranceSec = 86400;
// Sets the clock to the request's UTC fields when they are more than a day
// from `now`; true when it asked for the setting.
bool PavoDate_SyncClock(const tagDateTime& now, const tagDateTime& request);
// SyncDateAndTime: the same against the appliance clock read now; 0.
uint32_t PavoDate_SyncDateAndTime(const tagDateTime& request);
