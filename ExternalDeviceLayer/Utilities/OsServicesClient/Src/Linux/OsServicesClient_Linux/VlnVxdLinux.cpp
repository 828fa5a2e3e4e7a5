// PCI configuration-space access over libpci and physical-memory mapping
// through "/dev/mem". The algorithms above the raw configuration access and
// the timer are in VlnVxdCommon.cpp.

#include "VlnVxd.h"
#include "VlnVxdBackend.h"
#include "VlnVxdTest.h"

extern "C"
{
#include <pci/pci.h>
}

#include <csetjmp>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <string>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

// One node per live mapping; the list is circular with a sentinel.
struct SVlnVxdMapNode
{
    SVlnVxdMapNode* m_poNext;
    SVlnVxdMapNode* m_poPrev;
    void* m_pvAddress; // mapping start + offset of the physical address within its page
    uint32_t m_uiSize; // size the caller asked for
};

pci_access* g_poVlnVxdPciLibAccess = nullptr;
SVlnVxdMapNode g_oVlnVxdMapList = {&g_oVlnVxdMapList, &g_oVlnVxdMapList, nullptr, 0};

namespace
{
const uint64_t sc_ui64PageSize = 4096;
const uint64_t sc_ui64PageMask = sc_ui64PageSize - 1;
const char* const sc_szMemDevicePath = "/dev/mem";

// Guards the access object, every libpci call made through it (libpci keeps
// per-access state such as its cached config file and is not thread-safe),
// the libpci error guard below, the mapping list and the device path.
std::mutex sg_oVlnVxdLock;

std::string sg_strVlnVxdMemDevicePath = sc_szMemDevicePath;

// libpci reports fatal conditions through the access object's error callback
// and expects it not to return (its default handler exits the process). Every
// libpci call of this file runs with sg_bVlnVxdPciLibGuardArmed set, inside a
// function that did setjmp on sg_oVlnVxdPciLibJump and holds no C++ object
// with a destructor between that setjmp and the libpci call; the error
// callback reports the message and jumps back there, and the guarded call
// counts as failed. All of this runs under sg_oVlnVxdLock, so one jump
// buffer is enough. Guarding every call, not only pci_init and pci_scan_bus,
// keeps a late error (a read or write on a device that went away) from
// ending the process as well. An access object whose initialisation failed
// is cleaned up and dropped, and the next access starts afresh; whatever
// libpci had half-built when it jumped out may be lost, which is cheaper
// than the process.
jmp_buf sg_oVlnVxdPciLibJump;
bool sg_bVlnVxdPciLibGuardArmed = false;
} // namespace

// libpci callbacks --------------------------------------------------------------

static void VlnVxdPciLibReport(const char* kind, const char* format, va_list arguments)
{
    char szText[256];
    vsnprintf(szText, sizeof(szText), format, arguments);
    printf("VlnVxd: libpci %s: %s\n", kind, szText);
}

__attribute__((noreturn, format(printf, 1, 2))) static void VlnVxdPciLibError(char* format, ...)
{
    va_list oArguments;
    va_start(oArguments, format);
    VlnVxdPciLibReport("error", format, oArguments);
    va_end(oArguments);
    if (sg_bVlnVxdPciLibGuardArmed)
    {
        sg_bVlnVxdPciLibGuardArmed = false;
        longjmp(sg_oVlnVxdPciLibJump, 1);
    }
    // Every libpci call of this file is guarded, so this is not reached.
    abort();
}

__attribute__((format(printf, 1, 2))) static void VlnVxdPciLibWarning(char* format, ...)
{
    va_list oArguments;
    va_start(oArguments, format);
    VlnVxdPciLibReport("warning", format, oArguments);
    va_end(oArguments);
}

__attribute__((format(printf, 1, 2))) static void VlnVxdPciLibDebug(char*, ...) {}

// Guarded libpci calls (lock held) -----------------------------------------------

// pci_init and pci_scan_bus; 0 when libpci reported an error.
static int VlnVxdPciLibGuardedInit(pci_access* poAccess)
{
    if (setjmp(sg_oVlnVxdPciLibJump) != 0)
        return 0;
    sg_bVlnVxdPciLibGuardArmed = true;
    pci_init(poAccess);
    pci_scan_bus(poAccess);
    sg_bVlnVxdPciLibGuardArmed = false;
    return 1;
}

// pci_read_block or pci_write_block; 0 when libpci failed or reported an error.
static int VlnVxdPciLibGuardedBlock(pci_dev* poDevice, uint32_t offset, uint8_t* buffer, uint32_t length, int write)
{
    if (setjmp(sg_oVlnVxdPciLibJump) != 0)
        return 0;
    sg_bVlnVxdPciLibGuardArmed = true;
    int iResult = write ? pci_write_block(poDevice, static_cast<int>(offset), buffer, static_cast<int>(length))
                        : pci_read_block(poDevice, static_cast<int>(offset), buffer, static_cast<int>(length));
    sg_bVlnVxdPciLibGuardArmed = false;
    return iResult;
}

static void VlnVxdPciLibGuardedCleanUp(pci_access* poAccess)
{
    if (setjmp(sg_oVlnVxdPciLibJump) != 0)
        return;
    sg_bVlnVxdPciLibGuardArmed = true;
    pci_cleanup(poAccess);
    sg_bVlnVxdPciLibGuardArmed = false;
}

// Access object and handles (lock held) -------------------------------------------

static void VlnVxdPciLibCleanUp()
{
    if (g_poVlnVxdPciLibAccess != nullptr)
    {
        VlnVxdPciLibGuardedCleanUp(g_poVlnVxdPciLibAccess);
        g_poVlnVxdPciLibAccess = nullptr;
    }
}

// The libpci device of a handle, creating and scanning the access object on
// first use; null when there is none.
static pci_dev* VlnVxdPciLibConvertHandle(uint64_t handle)
{
    if (g_poVlnVxdPciLibAccess == nullptr)
    {
        pci_access* poAccess = pci_alloc();
        if (poAccess == nullptr)
            return nullptr;
        poAccess->error = VlnVxdPciLibError;
        poAccess->warning = VlnVxdPciLibWarning;
        poAccess->debug = VlnVxdPciLibDebug;
        if (!VlnVxdPciLibGuardedInit(poAccess))
        {
            // Tried again at the next access.
            VlnVxdPciLibGuardedCleanUp(poAccess);
            return nullptr;
        }
        g_poVlnVxdPciLibAccess = poAccess;
    }

    uint32_t uiBus = static_cast<uint32_t>((handle >> 8) & 0xFF);
    uint32_t uiDevice = static_cast<uint32_t>((handle >> 3) & 0x1F);
    uint32_t uiFunction = static_cast<uint32_t>(handle & 7);
    for (pci_dev* poDevice = g_poVlnVxdPciLibAccess->devices; poDevice != nullptr; poDevice = poDevice->next)
    {
        if (poDevice->bus == uiBus && poDevice->dev == uiDevice && poDevice->func == uiFunction)
            return poDevice;
    }
    return nullptr;
}

int csReadWrite(uint64_t handle, uint32_t offset, void* buffer, uint32_t length, int write)
{
    uint8_t* pucBuffer = static_cast<uint8_t*>(buffer);
    if (!write)
        memset(pucBuffer, 0xFF, length);

    std::lock_guard<std::mutex> oGuard(sg_oVlnVxdLock);
    pci_dev* poDevice = VlnVxdPciLibConvertHandle(handle);
    if (poDevice == nullptr)
        return 1;
    if (!VlnVxdPciLibGuardedBlock(poDevice, offset, pucBuffer, length, write) && !write)
    {
        // A failed read may have stored part of the block.
        memset(pucBuffer, 0xFF, length);
    }
    return 1;
}

// Physical memory -------------------------------------------------------------

static uint64_t VlnVxdMapLength(uint64_t pageOffset, uint32_t size)
{
    // In 64 bits: a size near 4 GB must not wrap to a short mapping.
    return (static_cast<uint64_t>(size) + pageOffset + sc_ui64PageMask) & ~sc_ui64PageMask;
}

// Lock held.
static void* VlnVxdMapMemoryLinux(uint64_t physical, uint32_t size)
{
    SVlnVxdMapNode* poNode = new (std::nothrow) SVlnVxdMapNode;
    if (poNode == nullptr)
        return nullptr;

    int iFile = open(sg_strVlnVxdMemDevicePath.c_str(), O_RDWR);
    if (iFile < 0)
    {
        delete poNode;
        return nullptr;
    }

    uint64_t ui64PageOffset = physical & sc_ui64PageMask;
    uint64_t ui64Length = VlnVxdMapLength(ui64PageOffset, size);
    uint64_t ui64FileOffset = physical & ~sc_ui64PageMask;
    void* pvStart = mmap(nullptr, static_cast<size_t>(ui64Length), PROT_READ | PROT_WRITE, MAP_SHARED, iFile,
                         static_cast<off_t>(ui64FileOffset));
    if (pvStart == MAP_FAILED)
    {
        close(iFile);
        delete poNode;
        return nullptr;
    }

    poNode->m_pvAddress = static_cast<uint8_t*>(pvStart) + ui64PageOffset;
    poNode->m_uiSize = size;
    poNode->m_poNext = g_oVlnVxdMapList.m_poNext;
    poNode->m_poPrev = &g_oVlnVxdMapList;
    g_oVlnVxdMapList.m_poNext->m_poPrev = poNode;
    g_oVlnVxdMapList.m_poNext = poNode;

    close(iFile);
    return poNode->m_pvAddress;
}

// Lock held.
static int VlnVxdUnmapMemoryLinux(void* address)
{
    for (SVlnVxdMapNode* poNode = g_oVlnVxdMapList.m_poNext; poNode != &g_oVlnVxdMapList; poNode = poNode->m_poNext)
    {
        if (poNode->m_pvAddress != address)
            continue;

        poNode->m_poPrev->m_poNext = poNode->m_poNext;
        poNode->m_poNext->m_poPrev = poNode->m_poPrev;

        uintptr_t uiAddress = reinterpret_cast<uintptr_t>(address);
        uint64_t ui64PageOffset = uiAddress & sc_ui64PageMask;
        munmap(reinterpret_cast<void*>(uiAddress & ~static_cast<uintptr_t>(sc_ui64PageMask)),
               static_cast<size_t>(VlnVxdMapLength(ui64PageOffset, poNode->m_uiSize)));
        delete poNode;
        return 1;
    }
    return 0;
}

void* memMap64(uint64_t physical, uint32_t size, uint32_t /*kind: nothing to select on Linux*/)
{
    std::lock_guard<std::mutex> oGuard(sg_oVlnVxdLock);
    return VlnVxdMapMemoryLinux(physical, size);
}

int memUnmap(void* address)
{
    std::lock_guard<std::mutex> oGuard(sg_oVlnVxdLock);
    return VlnVxdUnmapMemoryLinux(address);
}

// Library -----------------------------------------------------------------------

int InitVLNLibrary()
{
    return 1;
}

int ReleaseVLNLibrary()
{
    std::lock_guard<std::mutex> oGuard(sg_oVlnVxdLock);
    VlnVxdPciLibCleanUp();
    return 1;
}

// Test-only controls ------------------------------------------------------------

void VlnVxd_SetMemDevicePathForTest(const char* path)
{
    std::lock_guard<std::mutex> oGuard(sg_oVlnVxdLock);
    sg_strVlnVxdMemDevicePath = path != nullptr ? path : sc_szMemDevicePath;
}

const void* VlnVxd_GetPciAccessForTest()
{
    std::lock_guard<std::mutex> oGuard(sg_oVlnVxdLock);
    return g_poVlnVxdPciLibAccess;
}
