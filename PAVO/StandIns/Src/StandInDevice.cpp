// The stand-in's board list: Aurivox_Load records zero or more boards (one
// unless a test set another count), Aurivox_GetDevice hands out their device
// objects, and the few board and video-input calls the server makes at start-up
// and shutdown answer as the function interface does. Failures asked for by
// AurivoxStandIn_FailCall are answered with -1. One mutex guards the list and
// the call log.
#include <mutex>
#include <set>

#include "AurivoxStandIn.h"
#include "StandInHandles.h"

// Hands out boards as addresses in a fixed array, so a device pointer is the same again after an
// unload and a new load. The count a test wants becomes the visible count only in Aurivox_Load;
// before that and after Aurivox_UnLoad no board is given out. Most calls append their name to a
// log that the test reads and clears, and a name in g_oFailing makes its call fail until it is
// taken out.
class CAurivoxDevice
{
public:
    uint32_t m_uiIndex = 0;
};

namespace
{
constexpr uint32_t kMaxBoards = 4;
constexpr uint32_t kConnectorCount = 4;

std::mutex g_oLock;
CAurivoxDevice g_aoBoards[kMaxBoards];
// Kept apart from g_uiBoards, so a count set while loaded shows only after an unload and a new
// load.
uint32_t g_uiBoardsWanted = 1;
uint32_t g_uiBoards = 0;
bool g_bLoaded = false;
std::vector<std::string> g_oCalls;
std::set<std::string> g_oFailing;

// The caller holds g_oLock; std::mutex is not recursive, so it cannot be taken again here.
void RecordLocked(const std::string& call)
{
    g_oCalls.push_back(call);
}
} // namespace

LStatus Aurivox_Load(void)
{
    std::lock_guard<std::mutex> lock(g_oLock);
    // A second load without an unload fails and is not logged.
    if (g_bLoaded)
    {
        return LStatus_FAIL;
    }
    RecordLocked("Aurivox_Load");
    g_bLoaded = true;
    g_uiBoards = g_uiBoardsWanted;
    for (uint32_t i = 0; i < kMaxBoards; ++i)
    {
        g_aoBoards[i].m_uiIndex = i;
    }
    return LStatus_OK;
}

LStatus Aurivox_LoadLite(void)
{
    // Appears in the log as Aurivox_Load.
    return Aurivox_Load();
}

LStatus Aurivox_UnLoad(void)
{
    std::lock_guard<std::mutex> lock(g_oLock);
    RecordLocked("Aurivox_UnLoad");
    g_bLoaded = false;
    g_uiBoards = 0;
    // Answers 1 whether or not a load came before.
    return static_cast<LStatus>(1);
}

uint32_t Aurivox_GetDeviceCount(void)
{
    std::lock_guard<std::mutex> lock(g_oLock);
    return g_bLoaded ? g_uiBoards : 0;
}

LDEVICE_OBJECT* Aurivox_GetDevice(uint32_t index)
{
    std::lock_guard<std::mutex> lock(g_oLock);
    RecordLocked("Aurivox_GetDevice " + std::to_string(index));
    // The request is logged even when the index gives null.
    return g_bLoaded && index < g_uiBoards ? &g_aoBoards[index] : nullptr;
}

int32_t Aurivox_GetDeviceState(LDEVICE_OBJECT* device)
{
    return device != nullptr ? 0 : 0x7FFFFFFF;
}

LStatus LBoard_GetConnectorCount(LDEVICE_OBJECT* device, uint32_t* count)
{
    std::lock_guard<std::mutex> lock(g_oLock);
    RecordLocked("LBoard_GetConnectorCount");
    // A null device is reported before a scripted failure is looked at.
    if (device == nullptr)
    {
        return LStatus_INVALID_PARAM;
    }
    if (count == nullptr || g_oFailing.count("LBoard_GetConnectorCount") != 0)
    {
        return LStatus_FAIL;
    }
    *count = kConnectorCount;
    return LStatus_OK;
}

LStatus LVideoIn_DestroyBuffers(LHandleVideoIn* handle)
{
    std::lock_guard<std::mutex> lock(g_oLock);
    RecordLocked("LVideoIn_DestroyBuffers");
    return handle != nullptr ? LStatus_OK : LStatus_INVALID_PARAM;
}

LStatus LVideoIn_ReleaseHandle(LHandleVideoIn* handle)
{
    std::lock_guard<std::mutex> lock(g_oLock);
    RecordLocked("LVideoIn_ReleaseHandle");
    return handle != nullptr ? LStatus_OK : LStatus_INVALID_PARAM;
}

void AurivoxStandIn_SetBoardCount(uint32_t count)
{
    std::lock_guard<std::mutex> lock(g_oLock);
    // A count of 9 becomes 4; 0 is kept and gives a load without boards.
    g_uiBoardsWanted = count < kMaxBoards ? count : kMaxBoards;
}

std::vector<std::string> AurivoxStandIn_BoardCalls()
{
    std::lock_guard<std::mutex> lock(g_oLock);
    return g_oCalls;
}

void AurivoxStandIn_ClearBoardCalls()
{
    std::lock_guard<std::mutex> lock(g_oLock);
    g_oCalls.clear();
}

void AurivoxStandIn_FailCall(const char* call, bool fail)
{
    std::lock_guard<std::mutex> lock(g_oLock);
    if (fail)
    {
        // Names form a set, so one clearing call undoes any number of earlier requests.
        g_oFailing.insert(call);
    }
    else
    {
        g_oFailing.erase(call);
    }
}

// Takes g_oLock itself, so code that already holds it looks in g_oFailing directly.
bool StandIn::ShouldFail(const char* call)
{
    std::lock_guard<std::mutex> lock(g_oLock);
    return g_oFailing.count(call) != 0;
}
