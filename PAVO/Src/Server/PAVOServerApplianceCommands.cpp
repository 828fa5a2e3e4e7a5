// The appliance commands of the server: the board description, one
// temperature reading, the clock, the network adapter and the maintenance
// reboot. Their rules live with the appliance services (PavoBoardCommands,
// NetConfig, PavoProductInfo); here are the common checks, the log lines and
// the reply fields.
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "PAVOServer.h"
#include "PAVOServerShared.h"

namespace
{
// The board calls of the board commands over the server's device.
class DeviceBoardCalls : public PavoBoardCalls
{
public:
    // Keeps the device pointer without owning it: there is no destructor, and the device must
    // outlive the adapter. Each override passes its arguments straight to the matching LBoard call
    // and hands back that status unchanged, so errors reach the board commands as the board
    // reported them.
    explicit DeviceBoardCalls(LDEVICE_OBJECT* device) : m_poDevice(device) {}
    int32_t GetBoardInformation(tagLBoard_Info* info) override { return LBoard_GetBoardInformation(m_poDevice, info); }
    int32_t GetConnectorCount(uint32_t* count) override { return LBoard_GetConnectorCount(m_poDevice, count); }
    int32_t GetConnectorInfo(uint32_t index, tagLBoard_ConnectorInfo* connector) override
    {
        return LBoard_GetConnectorInfo(m_poDevice, index, connector);
    }
    int32_t CustomCall(uint32_t code, void* in, uint32_t inSize, void* out, uint32_t outSize) override
    {
        return LBoard_CustomCall(m_poDevice, code, in, inSize, out, outSize);
    }

private:
    LDEVICE_OBJECT* m_poDevice;
};

// The reply of type 68: found word 1, line 1034 and the status again.
const uint32_t sc_uiRebootFound = 1;
// A fixed number rather than __LINE__, so the reply stays the same when code in this file moves.
const uint16_t sc_usRebootLine = 1034;

// EndCommand's code argument for a failure logged with its status as code.

} // namespace

// Takes a printf format and its arguments. The steady argument picks which of the two debug flags
// decides, and a zero flag returns before any formatting is done.
void PAVOServer::LogCommandEntry(bool steady, const char* format, ...)
{
    if ((steady ? m_oDebugFlags.uiSteadyStateLogging : m_oDebugFlags.uiNonSteadyStateLogging) == 0)
        return;
    // vsnprintf cuts the text to 255 characters plus the terminator; a longer line also loses its
    // closing newline. The finished text then goes out through "%s", so a percent sign in it is
    // not read as a format again.
    char text[256];
    va_list arguments;
    va_start(arguments, format);
    vsnprintf(text, sizeof(text), format, arguments);
    va_end(arguments);
    OsServices::SysLog("%s", text);
}

// Obeys the same flag choice as LogCommandEntry, so both lines of a command appear or stay away
// together while the flags are unchanged. The status is printed as a signed number.
void PAVOServer::LogCommandResult(bool steady, const char* command, uint32_t status)
{
    if ((steady ? m_oDebugFlags.uiSteadyStateLogging : m_oDebugFlags.uiNonSteadyStateLogging) == 0)
        return;
    if (status == PAVO_OK)
        OsServices::SysLog("        %s completed successfully\n", command);
    else
        OsServices::SysLog("        %s completed with error %d\n", command, static_cast<int>(status));
}

// Ends a command in a single return expression: it logs the outcome, records a failure and gives
// the status back unchanged. Function name and line are parameters because the macros below expand
// __func__ and __LINE__ in the command itself; taken here, they would name EndCommand for every
// failure.
uint32_t PAVOServer::EndCommand(bool steady, const char* command, int line, uint32_t status, uint32_t code)
{
    LogCommandResult(steady, command, status);
    // The debug flags do not hold back LogError; only success skips it. The code changes the
    // logged value, not the returned one: with sc_uiCodeIsStatus a failure is logged under its own
    // status, while the adapter macro has PAVO_ERR_INVALID logged.
    if (status != PAVO_OK)
        LogError(command, line, code == sc_uiCodeIsStatus ? status : code);
    return status;
}

// The board commands log their failures with the status as code.
#define PAVO_END_BOARD_COMMAND(status) EndCommand(false, __func__, __LINE__, (status), sc_uiCodeIsStatus)
// The adapter commands fail only their common checks, logged with code 3.
#define PAVO_END_ADAPTER_COMMAND(status) EndCommand(false, __func__, __LINE__, (status), PAVO_ERR_INVALID)

uint32_t PAVOServer::GetBoardInfo(PAVO_Attrib_GetBoardInfo_In* in, PAVO_Attrib_GetBoardInfo_Out* out)
{
    // The entry line comes before the request check, so a null request has to be handled here; it
    // is logged as argument 0.
    LogCommandEntry(false, "Calling %s(%u)\n", __func__, in != nullptr ? in->uiArgument : 0);
    if (!IsValidRequest(in, PAVO_GetBoardInfo, out))
        return PAVO_END_BOARD_COMMAND(PAVO_ERR_INVALID);
    // Built only once the request has passed, and lives on the stack until the command returns;
    // the service borrows it by reference for this one call.
    DeviceBoardCalls board(m_poDevice);
    // A null out can get past the check, so the service receives a null body instead of an address
    // computed from a null pointer. The service runs as the macro's argument and has therefore
    // finished before EndCommand logs its status.
    return PAVO_END_BOARD_COMMAND(
        PavoBoard_GetBoardInfo(board, m_poPlatformInfo, m_oTemperatureSensors, out != nullptr ? &out->oBody : nullptr));
}

uint32_t PAVOServer::GetTemperature(PAVO_Attrib_GetTemperature_In* in, PAVO_Attrib_GetTemperature_Out* out)
{
    LogCommandEntry(false, "Calling %s(%u)\n", __func__, in != nullptr ? in->uiArgument : 0);
    if (!IsValidRequest(in, PAVO_GetTemperature, out))
        return PAVO_END_BOARD_COMMAND(PAVO_ERR_INVALID);
    DeviceBoardCalls board(m_poDevice);
    // Reading in->uiSensor relies on IsValidRequest having turned away a null request. The sensor
    // number goes to Read as the client sent it, using the same sensor object that GetBoardInfo
    // hands to its service.
    return PAVO_END_BOARD_COMMAND(
        m_oTemperatureSensors.Read(board, in->uiSensor, out != nullptr ? &out->oBody : nullptr));
}

uint32_t PAVOServer::SyncDateAndTime(PAVO_Attrib_SyncDateAndTime_In* in, PAVO_Attrib_SyncDateAndTime_Out* out)
{
    LogCommandEntry(false, "Calling %s()\n", __func__);
    if (!IsValidRequest(in, PAVO_SyncDateAndTime, out))
        return PAVO_END_BOARD_COMMAND(PAVO_ERR_INVALID);
    // Works on a copy so that the client's record stays as it was. Only whole seconds are passed
    // on: a request with 480 in usMilliseconds reaches the service with 0.
    tagDateTime request = in->oDateTime;
    request.usMilliseconds = 0;
    return PAVO_END_BOARD_COMMAND(PavoDate_SyncDateAndTime(request));
}

uint32_t PAVOServer::GetNetAdapterStatus(PAVO_Attrib_GetNetAdapterStatus_In* in,
                                         PAVO_Attrib_GetNetAdapterStatus_Out* out)
{
    LogCommandEntry(false, "Calling %s(%u)\n", __func__, in != nullptr ? in->uiArgument : 0);
    if (!IsValidRequest(in, PAVO_GetNetAdapterStatus, out))
        return PAVO_END_ADAPTER_COMMAND(PAVO_ERR_INVALID);
    return PAVO_END_ADAPTER_COMMAND(PAVO_OK);
}

// The notification carries the request's ui64Value, and its result is not carried into the status
// given to EndCommand.
uint32_t PAVOServer::SetNetAdapterNetConfig(PAVO_Attrib_SetNetAdapterNetConfig_In* in,
                                            PAVO_Attrib_SetNetAdapterNetConfig_Out* out)
{
    LogCommandEntry(false, "Calling %s(%u)\n", __func__, in != nullptr ? in->uiArgument : 0);
    if (!IsValidRequest(in, PAVO_SetNetAdapterNetConfig, out))
        return PAVO_END_ADAPTER_COMMAND(PAVO_ERR_INVALID);
    // The configuration is not changed; the client hears of the request.
    if (NetAdapterEventNotification(nullptr, PAVO_NOTIFY_NET_ADAPTER_SET, in->ui64Value) != PAVO_OK)
        PAVO_LOG_ASSERT(PAVO_OK);
    return PAVO_END_ADAPTER_COMMAND(PAVO_OK);
}

uint32_t PAVOServer::GetNetAdapterNetConfig(PAVO_Attrib_GetNetAdapterNetConfig_In* in,
                                            PAVO_Attrib_GetNetAdapterNetConfig_Out* out)
{
    LogCommandEntry(false, "Calling %s(%u)\n", __func__, in != nullptr ? in->uiArgument : 0);
    if (!IsValidRequest(in, PAVO_GetNetAdapterNetConfig, out))
        return PAVO_END_ADAPTER_COMMAND(PAVO_ERR_INVALID);
    // Without a reply record there is nowhere to put the configuration, so the query is skipped
    // and the command still ends with PAVO_OK. The board commands differ here: they pass the null
    // on to their service.
    if (out != nullptr)
        pavoNetConfig_GetNetAdapterNetConfig(m_poNetConfig, &out->oConfig);
    return PAVO_END_ADAPTER_COMMAND(PAVO_OK);
}

uint32_t PAVOServer::SetNetAdapterIpConfig(PAVO_Attrib_SetNetAdapterIpConfig_In* in,
                                           PAVO_Attrib_SetNetAdapterIpConfig_Out* out)
{
    LogCommandEntry(false, "Calling %s(%u)\n", __func__, in != nullptr ? in->uiArgument : 0);
    if (!IsValidRequest(in, PAVO_SetNetAdapterIpConfig, out))
        return PAVO_END_ADAPTER_COMMAND(PAVO_ERR_INVALID);
    // The outcome reaches the client only through the next query.
    pavoNetConfig_SetIpConfig(m_poNetConfig, &in->oConfig);
    // PAVO_OK says only that the request passed the common checks, not that the new address
    // settings took effect.
    return PAVO_END_ADAPTER_COMMAND(PAVO_OK);
}

uint32_t PAVOServer::GetNetAdapterIpConfig(PAVO_Attrib_GetNetAdapterIpConfig_In* in,
                                           PAVO_Attrib_GetNetAdapterIpConfig_Out* out)
{
    LogCommandEntry(false, "Calling %s(%u)\n", __func__, in != nullptr ? in->uiArgument : 0);
    if (!IsValidRequest(in, PAVO_GetNetAdapterIpConfig, out))
        return PAVO_END_ADAPTER_COMMAND(PAVO_ERR_INVALID);
    // Same rule as in GetNetAdapterNetConfig: a null reply skips the query and is no error.
    if (out != nullptr)
        pavoNetConfig_GetIpConfig(m_poNetConfig, &out->oConfig);
    return PAVO_END_ADAPTER_COMMAND(PAVO_OK);
}

// Works on the base records and a length, unlike the typed commands above, and returns its status
// directly without the entry line or EndCommand.
uint32_t PAVOServer::RebootInMaintenanceModeCommand(PAVO_Attrib_Base_In* record, uint32_t length,
                                                    PAVO_Attrib_Base_Out* reply)
{
    // The order matters: eType is read only after CheckRequest has accepted the record. A rejected
    // request returns here with the reply fields unwritten.
    if (CheckRequest(record, length, reply) != PAVO_OK || record->eType != PAVO_RebootInMaintenanceMode)
        return PAVO_ERR_INVALID;
    // The reboot request is made before the reply is filled in, because the reply reports its
    // result; the call has to return for the client to get an answer.
    const uint32_t status = RebootInMaintenanceMode() ? PAVO_OK : PAVO_ERR_INTERNAL;
    if (reply != nullptr)
    {
        // The cast rests on the eType test above, which ties the reply to this one command.
        PAVO_Attrib_RebootInMaintenanceMode_Out* out = reinterpret_cast<PAVO_Attrib_RebootInMaintenanceMode_Out*>(reply);
        out->uiFound = sc_uiRebootFound;
        out->usLine = sc_usRebootLine;
        // Found word and line are the same for success and failure, so only this field tells them
        // apart: a refused reboot gives 1, 1034 and PAVO_ERR_INTERNAL, a granted one 1, 1034 and
        // PAVO_OK.
        out->iCode = static_cast<int32_t>(status);
    }
    return status;
}

