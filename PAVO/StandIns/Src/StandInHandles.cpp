/*
 * Keeps the set of live handles in one process-wide registry, so that a call given a handle that
 * was never added, was already removed or is of another kind is caught. A failed check builds a
 * text and passes it to ReportMisuse, which prints it and then either aborts or stores it. The
 * AurivoxStandIn functions switch the aborting and read or clear the stored logs, handing out
 * copies taken under the registry mutex.
 */
#include "StandInHandles.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <vector>

#include "AurivoxStandIn.h"

namespace
{
struct Registry
{
    std::mutex m_oLock;
    std::map<const void*, std::string> m_oLive;
    std::vector<std::string> m_oReports;
    std::vector<std::string> m_oLifeCalls;
};

Registry& TheRegistry()
{
    // Built on first use, and C++ makes that initialisation thread-safe.
    static Registry registry;
    return registry;
}

std::atomic<bool> g_bAbortOnMisuse{true};
} // namespace

namespace StandIn
{
void AddHandle(const void* handle, const char* kind)
{
    Registry& r = TheRegistry();
    std::lock_guard<std::mutex> lock(r.m_oLock);
    r.m_oLive[handle] = kind;
}

static bool Check(const void* handle, const char* kind, const char* call, bool remove)
{
    Registry& r = TheRegistry();
    std::unique_lock<std::mutex> lock(r.m_oLock);
    auto it = r.m_oLive.find(handle);
    // Lookup and erase share one lock, so of two threads removing the same handle only one gets
    // true. Kinds are compared by text, not by pointer.
    if (it != r.m_oLive.end() && it->second == kind)
    {
        if (remove)
        {
            r.m_oLive.erase(it);
        }
        return true;
    }
    // ReportMisuse takes the same non-recursive mutex, so still holding it here would deadlock.
    lock.unlock();
    char text[160];
    std::snprintf(text, sizeof(text), "%s: %s handle %p is not alive (never made, or destroyed)", call, kind,
                  handle);
    ReportMisuse(text);
    return false;
}

bool CheckHandle(const void* handle, const char* kind, const char* call)
{
    return Check(handle, kind, call, false);
}

bool RemoveHandle(const void* handle, const char* kind, const char* call)
{
    return Check(handle, kind, call, true);
}

void ReportMisuse(const std::string& text)
{
    std::fprintf(stderr, "STAND-IN MISUSE: %s\n", text.c_str());
    // With aborting on, the process ends here, so stored reports grow only while it is off.
    if (g_bAbortOnMisuse.load())
    {
        std::abort();
    }
    Registry& r = TheRegistry();
    std::lock_guard<std::mutex> lock(r.m_oLock);
    r.m_oReports.push_back(text);
}

void RecordLifeCall(const std::string& call)
{
    Registry& r = TheRegistry();
    std::lock_guard<std::mutex> lock(r.m_oLock);
    r.m_oLifeCalls.push_back(call);
}
} // namespace StandIn

void AurivoxStandIn_SetAbortOnMisuse(bool abortOnMisuse)
{
    g_bAbortOnMisuse.store(abortOnMisuse);
}

uint32_t AurivoxStandIn_MisuseCount()
{
    Registry& r = TheRegistry();
    std::lock_guard<std::mutex> lock(r.m_oLock);
    return static_cast<uint32_t>(r.m_oReports.size());
}

std::vector<std::string> AurivoxStandIn_MisuseReports()
{
    Registry& r = TheRegistry();
    std::lock_guard<std::mutex> lock(r.m_oLock);
    return r.m_oReports;
}

void AurivoxStandIn_ClearMisuse()
{
    Registry& r = TheRegistry();
    std::lock_guard<std::mutex> lock(r.m_oLock);
    r.m_oReports.clear();
}

std::vector<std::string> AurivoxStandIn_EngineLifeCalls()
{
    Registry& r = TheRegistry();
    std::lock_guard<std::mutex> lock(r.m_oLock);
    return r.m_oLifeCalls;
}

void AurivoxStandIn_ClearEngineLifeCalls()
{
    Registry& r = TheRegistry();
    std::lock_guard<std::mutex> lock(r.m_oLock);
    r.m_oLifeCalls.clear();
}
