// The appliance's product-information block and its maintenance reboot.
//
// At start-up the server collects the identification lines of
// "/etc/device/info1.gg" (required) and "/rw/firmware/info3.gg" (optional)
// into one block of at most 4096 bytes and hands it to a server channel of
// its own, which makes it readable by the client:
//
//   offset 0  "QRT", 0x00, '.', 'A', 0x00, 0x09
//   offset 8  records: 0x01, 0x80 (tag 0x8001), length L, L bytes (the line,
//             its first '=' made ':', and its NUL)
//   then      "TT" and a checksum byte that makes all bytes add up to 0
//
// The channel is kept while the server runs and destroyed at shutdown
// (DestroyChannel, next to the main channel's destroy).
//
// Called from the main thread only.
#pragma once

#include <cstdint>

#include "AurivoxServerApi.h"

class PavoProductInfo
{
public:
    static const uint32_t sc_uiBlockSize = 4096;

    PavoProductInfo() : m_poChannel(nullptr) {}
    ~PavoProductInfo() = default;

    // Builds the block; false, with nothing built, when the first file
    // cannot be opened. size: the bytes in use (at most 4096).
    static bool BuildBlock(uint8_t (&block)[sc_uiBlockSize], uint32_t& size);

    // InitSharedMemoryProductInfo: builds the block and hands it to the
    // channel made for it; 0xFFFFFFFF without the first file (no channel is
    // made), the channel's creation status when negative, else the result of
    // the hand-over.
    uint32_t InitSharedMemory(LDEVICE_OBJECT* device);
    // Destroys the channel when one is kept; its status, 0 when none.
    int32_t DestroyChannel();
    LSERVER_OBJECT* Channel() const { return m_poChannel; }

    PavoProductInfo(const PavoProductInfo&) = delete;
    PavoProductInfo& operator=(const PavoProductInfo&) = delete;

private:
    LSERVER_OBJECT* m_poChannel;
};

// RebootInMaintenanceMode: creates (or truncates) the empty marker
// "/rw/boot/mm" and starts the restart (PavoAppliance_StartReboot), whose
// child flushes the file systems, waits 2 s and restarts the machine. True
// when the restart is under way; false when the marker cannot be made (the
// restart is not asked for) or the child cannot be started (the marker
// stays).
bool PavoMaintenance_Reboot();
