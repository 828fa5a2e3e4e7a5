// Decoder firmware trace options: each call is recorded in order; the
// options handle is checked like every stand-in handle.
#include <mutex>

#include "AurivoxStandIn.h"
#include "StandInHandles.h"

struct LH264_TRACEOPTIONS_OBJECT
{
    uint32_t m_uiLevel = 0;
};

namespace
{
// The same tag goes to AddHandle, CheckHandle and RemoveHandle, so registration and the later
// checks must all keep using this constant.
const char* const kTraceKind = "trace options";
std::mutex g_oTracesLock;
std::vector<std::string> g_oCalls;

// Takes g_oTracesLock itself. The mutex is not recursive, so a caller must not already hold it.
void Record(const std::string& call)
{
    std::lock_guard<std::mutex> lock(g_oTracesLock);
    g_oCalls.push_back(call);
}
} // namespace

int32_t LH264_CreateFirmwareTraceOptions(LDEVICE_OBJECT* device, LH264_TRACEOPTIONS_OBJECT** options)
{
    if (device == nullptr || options == nullptr)
    {
        return LStatus_INVALID_PARAM;
    }
    // The forced failure comes before the allocation, so *options is left untouched and nothing is
    // recorded.
    if (StandIn::ShouldFail("LH264_CreateFirmwareTraceOptions"))
    {
        return LStatus_FAIL;
    }
    *options = new LH264_TRACEOPTIONS_OBJECT;
    StandIn::AddHandle(*options, kTraceKind);
    Record("Create");
    return LStatus_OK;
}

int32_t LH264_SetFirmwareGlobalTraceLevel(LH264_TRACEOPTIONS_OBJECT* options, uint32_t level)
{
    if (!StandIn::CheckHandle(options, kTraceKind, "LH264_SetFirmwareGlobalTraceLevel"))
    {
        return LStatus_INVALID_PARAM;
    }
    options->m_uiLevel = level;
    // Level 3 is recorded as "SetLevel 3". A rejected handle returns earlier and leaves no entry.
    Record("SetLevel " + std::to_string(level));
    return LStatus_OK;
}

int32_t LH264_ApplyFirmwareTraceOptions(LH264_TRACEOPTIONS_OBJECT* options)
{
    if (!StandIn::CheckHandle(options, kTraceKind, "LH264_ApplyFirmwareTraceOptions"))
    {
        return LStatus_INVALID_PARAM;
    }
    Record("Apply");
    return LStatus_OK;
}

int32_t LH264_DestroyFirmwareTraceOptions(LH264_TRACEOPTIONS_OBJECT* options)
{
    // Unregistering comes before the forced-failure test, so both outcomes below leave the handle
    // invalid.
    if (!StandIn::RemoveHandle(options, kTraceKind, "LH264_DestroyFirmwareTraceOptions"))
    {
        return LStatus_INVALID_PARAM;
    }
    if (StandIn::ShouldFail("LH264_DestroyFirmwareTraceOptions"))
    {
        // Even a forced failure frees the object, so the caller must not retry with this pointer.
        // "Destroy" is recorded only on success.
        delete options;
        return LStatus_FAIL;
    }
    delete options;
    Record("Destroy");
    return LStatus_OK;
}

// Returns a copy made under the lock, so later calls do not alter the caller's list.
std::vector<std::string> AurivoxStandIn_TraceCalls()
{
    std::lock_guard<std::mutex> lock(g_oTracesLock);
    return g_oCalls;
}

void AurivoxStandIn_ClearTraceCalls()
{
    std::lock_guard<std::mutex> lock(g_oTracesLock);
    g_oCalls.clear();
}
