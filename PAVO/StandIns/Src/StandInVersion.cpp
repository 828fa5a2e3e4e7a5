/*
 * Keeps one process-wide version number, read and replaced atomically from any thread.
 */
#include <atomic>

#include "AurivoxStandIn.h"

namespace
{
std::atomic<uint32_t> g_uiVersion{0x00150000};
}

uint32_t Aurivox_Version(void)
{
    return g_uiVersion.load();
}

void AurivoxStandIn_SetVersion(uint32_t version)
{
    g_uiVersion.store(version);
}
