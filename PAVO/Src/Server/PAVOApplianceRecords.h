// The records of the appliance commands: the board description (3), the
// network adapter (47 to 55), the maintenance reboot (67, its reply the
// layout of type 62), the clock (69) and the temperature (71). Little-endian,
// naturally aligned; sizes and offsets are those of the wire.
#pragma once

#include <cstddef>
#include <cstdint>

#include "NetConfig.h"
#include "OsServices.h"
#include "PAVOProtocol.h"
#include "PavoBoardCommands.h"

// The command types of these records.
const uint32_t PAVO_GetNetAdapterStatus = 47;
const uint32_t PAVO_SetNetAdapterNetConfig = 49;
const uint32_t PAVO_GetNetAdapterNetConfig = 51;
const uint32_t PAVO_SetNetAdapterIpConfig = 53;
const uint32_t PAVO_GetNetAdapterIpConfig = 55;
const uint32_t PAVO_SyncDateAndTime = 69;
const uint32_t PAVO_GetTemperature = 71;
// The network-adapter event that follows SetNetAdapterNetConfig.
const uint32_t PAVO_NOTIFY_NET_ADAPTER_SET = 0x200;

// Commands whose request carries one u32 argument after the head, shown in
// the entry log line only.
struct PAVO_Attrib_ArgumentOnly_In
{
    PAVO_Attrib_Base_In oBase;
    uint32_t uiArgument;
};

typedef PAVO_Attrib_ArgumentOnly_In PAVO_Attrib_GetBoardInfo_In;
struct PAVO_Attrib_GetBoardInfo_Out
{
    PAVO_Attrib_Base_Out oBase;
    tagPavoBoardInfoBody oBody;
};

struct PAVO_Attrib_GetTemperature_In
{
    PAVO_Attrib_Base_In oBase;
    uint32_t uiArgument;
    uint32_t uiSensor; // index into the sensor table, 0 = the board sensor
};
struct PAVO_Attrib_GetTemperature_Out
{
    PAVO_Attrib_Base_Out oBase;
    tagPavoTemperatureBody oBody;
};

// 22 bytes on the wire: the 14-byte date right after the head, no padding.
#pragma pack(push, 2)
struct PAVO_Attrib_SyncDateAndTime_In
{
    PAVO_Attrib_Base_In oBase;
    tagDateTime oDateTime; // UTC; the seventh word is never read
};
#pragma pack(pop)
struct PAVO_Attrib_SyncDateAndTime_Out
{
    PAVO_Attrib_Base_Out oBase;
};

typedef PAVO_Attrib_ArgumentOnly_In PAVO_Attrib_GetNetAdapterStatus_In;
struct PAVO_Attrib_GetNetAdapterStatus_Out
{
    PAVO_Attrib_Base_Out oBase;
    uint8_t aucReserved[12];
};

struct PAVO_Attrib_SetNetAdapterNetConfig_In
{
    PAVO_Attrib_Base_In oBase;
    uint32_t uiArgument;
    uint8_t aucReserved[676];
    uint64_t ui64Value; // echoed in the network-adapter notification
};
struct PAVO_Attrib_NetAdapterSet_Out
{
    PAVO_Attrib_Base_Out oBase;
    uint8_t aucReserved[8];
};
typedef PAVO_Attrib_NetAdapterSet_Out PAVO_Attrib_SetNetAdapterNetConfig_Out;

typedef PAVO_Attrib_ArgumentOnly_In PAVO_Attrib_GetNetAdapterNetConfig_In;
struct PAVO_Attrib_GetNetAdapterNetConfig_Out
{
    PAVO_Attrib_Base_Out oBase;
    tagPAVO_NetworkConfig oConfig;
};

struct PAVO_Attrib_SetNetAdapterIpConfig_In
{
    PAVO_Attrib_Base_In oBase;
    uint32_t uiArgument;
    tagPAVO_IpAddressConfig oConfig;
};
typedef PAVO_Attrib_NetAdapterSet_Out PAVO_Attrib_SetNetAdapterIpConfig_Out;

typedef PAVO_Attrib_ArgumentOnly_In PAVO_Attrib_GetNetAdapterIpConfig_In;
struct PAVO_Attrib_GetNetAdapterIpConfig_Out
{
    PAVO_Attrib_Base_Out oBase;
    tagPAVO_IpAddressConfig oConfig;
};

typedef PAVO_Attrib_GetOldestError_In PAVO_Attrib_RebootInMaintenanceMode_In;
typedef PAVO_Attrib_GetOldestError_Out PAVO_Attrib_RebootInMaintenanceMode_Out;

static_assert(sizeof(PAVO_Attrib_GetBoardInfo_In) == 12, "type 3");
static_assert(sizeof(PAVO_Attrib_GetBoardInfo_Out) == 340 && offsetof(PAVO_Attrib_GetBoardInfo_Out, oBody) == 8,
              "type 4");
static_assert(sizeof(PAVO_Attrib_GetTemperature_In) == 16, "type 71");
static_assert(sizeof(PAVO_Attrib_GetTemperature_Out) == 24, "type 72");
static_assert(sizeof(PAVO_Attrib_SyncDateAndTime_In) == 22 && offsetof(PAVO_Attrib_SyncDateAndTime_In, oDateTime) == 8,
              "type 69");
static_assert(sizeof(PAVO_Attrib_GetNetAdapterStatus_Out) == 20, "type 48");
static_assert(sizeof(PAVO_Attrib_SetNetAdapterNetConfig_In) == 696 &&
                  offsetof(PAVO_Attrib_SetNetAdapterNetConfig_In, ui64Value) == 688,
              "type 49");
static_assert(sizeof(PAVO_Attrib_NetAdapterSet_Out) == 16, "types 50 and 54");
static_assert(sizeof(PAVO_Attrib_GetNetAdapterNetConfig_Out) == 676, "type 52");
static_assert(sizeof(PAVO_Attrib_SetNetAdapterIpConfig_In) == 284 &&
                  offsetof(PAVO_Attrib_SetNetAdapterIpConfig_In, oConfig) == 12,
              "type 53");
static_assert(sizeof(PAVO_Attrib_GetNetAdapterIpConfig_Out) == 280, "type 56");
